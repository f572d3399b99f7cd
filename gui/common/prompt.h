// The questions the program asks the user pass through one service, so that a
// test can answer them without a dialog on screen.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class PromptService {
public:
    virtual ~PromptService() = default;
    virtual QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    // File choosers; an empty result means the user cancelled. By default Qt's own dialogs.
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter, QFileDialog::Options options);
    virtual QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                                      QFileDialog::Options options);
    // Runs a dialog the caller built (a message box with its own buttons, a form)
    // modally and returns its result; the caller reads the answer from the dialog.
    virtual int Exec(QDialog& dialog);
    // A message with the single button OK (critical, warning or information icon).
    virtual void Message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
};

// The service in use: Qt's message boxes unless another one was installed.
PromptService& Prompts();
// Installs a service (the caller keeps it alive); null goes back to Qt's boxes.
void SetPrompts(PromptService* service);
