#include "common/prompt.h"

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
