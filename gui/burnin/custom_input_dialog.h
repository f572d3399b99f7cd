// A modal one-line input with a whole-text pattern; every change of the text is
// copied into the caller's string at once.
#pragma once

#include <QDialog>
#include <QRegularExpression>

class QLineEdit;

class CustomInputDlg : public QDialog {
    Q_OBJECT
public:
    CustomInputDlg(QWidget* parent, const QString& title, const QString& label, const QRegularExpression& pattern,
                   QString& text);

private Q_SLOTS:
    void on_lineEdit_textChanged(const QString& text);

private:
    QString& m_Text;
};
