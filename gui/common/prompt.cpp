#include "common/prompt.h"

#include <QDialog>
#include <QFileDialog>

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

QMessageBox::StandardButton PromptService::Message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString PromptService::SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                                    const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, file, filter, nullptr, QFileDialog::DontUseNativeDialog);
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




int PromptService::Exec(QDialog* dialog)
{
    return dialog->exec();
}

PromptService& Prompts()
{
    return *g_prompts;
}

void SetPrompts(PromptService* service)
{
    g_prompts = service ? service : &g_boxPrompts;
}
