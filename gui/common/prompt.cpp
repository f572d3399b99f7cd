#include "common/prompt.h"

QString PromptService::OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter, QFileDialog::Options options)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr, options);
}

QString PromptService::ExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                                         QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder, options);
}

int PromptService::Exec(QDialog& dialog)
{
    return dialog.exec();
}

void PromptService::Message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

namespace {

class BoxPrompts : public PromptService {
public:
    QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    }
};

BoxPrompts g_boxPrompts;
PromptService* g_prompts = &g_boxPrompts;

} // namespace

PromptService& Prompts()
{
    return *g_prompts;
}

void SetPrompts(PromptService* service)
{
    g_prompts = service ? service : &g_boxPrompts;
}
