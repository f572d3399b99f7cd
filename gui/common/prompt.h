// The questions the program asks the user pass through one service, so that a
// test can answer them without a dialog on screen.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class QDialog;

class PromptService {
public:
    virtual ~PromptService() = default;
    virtual QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    // File choosers; an empty result means the user cancelled. By default Qt's own
    // dialogs, but the folder chooser is the program's (FolderChooser).
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter, QFileDialog::Options options = QFileDialog::DontUseNativeDialog);
    virtual QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                                      QFileDialog::Options options);
    // An information, warning or critical box.
    virtual QMessageBox::StandardButton Message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // What the project library said, one note a line, in a box that scrolls (ShowNotes).
    virtual void Notes(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& notes);
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& file, const QString& filter);
    // Runs a dialog of the program modally and gives the result of exec.
    virtual int Exec(QDialog* dialog);
};

// The service in use: Qt's message boxes unless another one was installed.
PromptService& Prompts();
// Installs a service (the caller keeps it alive); null goes back to Qt's boxes.
void SetPrompts(PromptService* service);
