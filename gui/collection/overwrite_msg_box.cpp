/*
 * Builds the question's buttons once and keeps their pointers, so that a caller can show the same
 * box repeatedly and tell the answer by comparing clickedButton() with them.
 */
#include "collection/overwrite_msg_box.h"

#include <QPushButton>

OverwriteMsgBox::OverwriteMsgBox() : QMessageBox(nullptr)
{
    setWindowTitle(QStringLiteral("Overwrite Output?"));
    setIcon(QMessageBox::Question);
    m_pOverwriteButton = addButton(QMessageBox::tr("Overwrite"), QMessageBox::ActionRole);
    m_pOverwriteAllButton = addButton(QMessageBox::tr("Overwrite All"), QMessageBox::ActionRole);
    m_pAutoRenameButton = addButton(QMessageBox::tr("Auto-Rename"), QMessageBox::ActionRole);
    m_pAutoRenameAllButton = addButton(QMessageBox::tr("Auto-Rename All"), QMessageBox::ActionRole);
    m_pSkipButton = addButton(QMessageBox::tr("Skip"), QMessageBox::ActionRole);
    m_pSkipAllButton = addButton(QMessageBox::tr("Skip All"), QMessageBox::ActionRole);
    m_pCancelButton = addButton(QMessageBox::Cancel);
}

OverwriteMsgBox::~OverwriteMsgBox() = default;

void OverwriteMsgBox::OfferOverwrite(bool offer)
{
    // The visibility lasts until the next call, so a caller that reuses the box sets it before
    // each question.
    m_pOverwriteButton->setVisible(offer);
    m_pOverwriteAllButton->setVisible(offer);
}
