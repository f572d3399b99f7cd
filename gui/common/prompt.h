// The questions the program asks the user pass through one service, so that a
// test can answer them without a dialog on screen.
#pragma once

#include <QMessageBox>
#include <QString>

class PromptService {
public:
    virtual ~PromptService() = default;
    virtual QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    // A warning box; Qt's by default.
    virtual QMessageBox::StandardButton Warning(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);
    // The file to save to, empty when the user cancelled; Qt's own file dialog by default.
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                                 const QString& filter);
};

// The service in use: Qt's message boxes unless another one was installed.
PromptService& Prompts();
// Installs a service (the caller keeps it alive); null goes back to Qt's boxes.
void SetPrompts(PromptService* service);
