// The three process-wide values the project library keeps for transcodes and RED
// clips: the thread counts for local and remote source files, the minimum RED
// colour-science switch and how a RED clip's tape name is formed. Read from the
// library when the dialog opens, written back only when the user accepts.
#pragma once

#include <QButtonGroup>
#include <QDialog>

class QCheckBox;
class QLabel;
class QRadioButton;
class QSpinBox;

class Options : public QDialog {
    Q_OBJECT

public:
    explicit Options(QWidget* parent = nullptr);

private Q_SLOTS:
    void on_buttonBox_accepted();

private:
    void SetupForm();

    QButtonGroup m_TapeNameStyleGroup;
    QSpinBox* m_pInputLocal = nullptr;
    QSpinBox* m_pInputRemote = nullptr;
    QLabel* m_pDefaultLocal = nullptr;
    QLabel* m_pLocalMinMax = nullptr;
    QLabel* m_pDefaultRemote = nullptr;
    QLabel* m_pRemoteMinMax = nullptr;
    QCheckBox* m_pForceMinColorVersion = nullptr;
    QRadioButton* m_pTapeNameButtons[4] = {};
};
