/*
 * Shows the text its owner wrote into Buffer() in a read-only editor; the text is copied over at
 * each show, so the buffer has to be filled before exec().
 */
#include "ui/dialog_text_view.h"

#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextCursor>

#include <algorithm>

// The buffer starts all zero and holds at least one character, so showEvent, which reads up to the
// first zero, finds an end even when nothing was written.
CDialogTextView::CDialogTextView(QWidget* parent, std::size_t capacity)
    : QDialog(parent), m_text(std::max<std::size_t>(capacity, 1), L'\0'), m_edit(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("File Information"));
    setModal(true);
    m_edit->setObjectName(QStringLiteral("1093"));
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    resize(681, 678); // 454 x 417 dialog units of an 8-point font
}

void CDialogTextView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_edit->setPlainText(QString::fromWCharArray(m_text.data()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_edit->setFocus();
    m_edit->moveCursor(QTextCursor::Start);
    m_edit->ensureCursorVisible();
}

void CDialogTextView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_edit->setGeometry(10, 10, std::max(20, width() - 20), std::max(20, height() - 20));
}
