// Asks for the name under which a preset is saved: 1 to 32 ASCII letters and digits.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class SavePresetDialog : public QDialog {
    Q_OBJECT

public:
    SavePresetDialog(const QString& in_qsPresetName, QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // Offers the name again and runs the dialog; 1 when accepted.
    int exec() override;
    QString GetName() const { return m_qsPresetName; }

    // The longest name the dialog admits.
    static constexpr int kMaximumNameLength = 32;

private Q_SLOTS:
    void onTextChanged(const QString& in_qsPresetName);

private:
    void Reset();

    QString m_qsPresetName;
    QLineEdit* m_pEdit = nullptr;
    QPushButton* m_pOkButton = nullptr;
};
