// The question a transcode run asks when an output file is already there, or is
// the output of another transcode of the same run: overwrite, rename or skip, for
// this file or for every later conflict of the run, or cancel the run.
#pragma once

#include <QMessageBox>

class OverwriteMsgBox : public QMessageBox {
    Q_OBJECT

public:
    OverwriteMsgBox();
    ~OverwriteMsgBox() override;

    // For a path that another transcode of the run claims, overwriting is no
    // answer: the box then offers rename and skip only.
    void OfferOverwrite(bool offer);

    QPushButton* m_pOverwriteButton;
    QPushButton* m_pOverwriteAllButton;
    QPushButton* m_pAutoRenameButton;
    QPushButton* m_pAutoRenameAllButton;
    QPushButton* m_pSkipButton;
    QPushButton* m_pSkipAllButton;
    QPushButton* m_pCancelButton;
};
