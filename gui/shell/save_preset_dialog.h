// Asks for the name under which a preset is saved: 1 to 32 ASCII letters and digits.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

class SavePresetDialog : public QDialog {
    Q_OBJECT

public:
    SavePresetDialog(const QString& in_qsPresetName, QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // Builds the dialog's contents afresh and runs it; 1 when accepted.
    int exec() override;
    QString GetName() const { return m_qsPresetName; }

    // The longest name the dialog admits.
    static constexpr int kMaximumNameLength = 32;

private Q_SLOTS:
    void onTextChanged(const QString& in_qsPresetName);

private:
    QString m_qsPresetName;
    QPushButton* m_pOkButton = nullptr;
};
