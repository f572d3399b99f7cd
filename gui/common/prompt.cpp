#include "common/prompt.h"

#include <QFileDialog>

QMessageBox::StandardButton PromptService::Warning(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::warning(parent, title, text, buttons, defaultButton);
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

PromptService& Prompts()
{
    return *g_prompts;
}

void SetPrompts(PromptService* service)
{
    g_prompts = service ? service : &g_boxPrompts;
}
