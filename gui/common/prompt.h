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
};

// The service in use: Qt's message boxes unless another one was installed.
PromptService& Prompts();
// Installs a service (the caller keeps it alive); null goes back to Qt's boxes.
void SetPrompts(PromptService* service);
