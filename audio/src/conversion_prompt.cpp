/*
 * Works out the speed ratio for bringing audio from one video frame rate to another, asking the
 * user when wanted. PromptAudioConversion looks up a preset from the two time-format codes, lets a
 * dialog or an installed runner change it, and turns the final choice into a numerator and
 * denominator. The dialog works directly on the ConversionDialogState it is given, so its result
 * is read from that state once the dialog has ended. The installed runner is shared by all callers
 * and guarded by a mutex.
 */
#include "conversion_prompt.h"

#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <platform/winuser.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>
#include <mutex>
#include <utility>

namespace sonvar {
namespace {

// Source family by row, target family by column.
constexpr ConversionChoice kDefaults[5][5] = {
    {{0, 0}, {0, 3}, {2, 4}, {2, 0}, {0, 4}}, {{0, 6}, {0, 0}, {2, 5}, {2, 6}, {0, 5}},
    {{1, 1}, {1, 2}, {0, 0}, {0, 1}, {1, 0}}, {{1, 0}, {1, 3}, {0, 4}, {0, 0}, {1, 4}},
    {{0, 1}, {0, 2}, {2, 0}, {2, 1}, {0, 0}},
};

// Reference codes with their ratios, and the order of their buttons.
constexpr int kReferenceRatios[7][2] = {{1, 1}, {24, 30}, {25, 30}, {25, 24}, {30, 24}, {30, 25}, {24, 25}};
// The code is both the button's id in its group and the row of kReferenceRatios; the list order
// only sets how the buttons are stacked.
struct ReferenceEntry {
    int code;
    const char* text;
};
constexpr ReferenceEntry kReferenceButtons[7] = {{0, "None"},    {6, "24 / 25"}, {1, "24 / 30"}, {2, "25 / 30"},
                                                  {3, "25 / 24"}, {4, "30 / 24"}, {5, "30 / 25"}};
constexpr const char* kDropFrameTexts[3] = {"None", "1001 / 1000", "1000 / 1001"};

std::mutex g_runnerLock;
ConversionDialogRunner g_runner;

std::wstring Format(const wchar_t* format, double value)
{
    wchar_t text[64] = {};
    std::swprintf(text, 64, format, value);
    return text;
}

// The window itself; without a user interface the dialog cannot run.
int RunWindow(ConversionDialogState& state)
{
    // Widgets need a QApplication; a plain QCoreApplication, or none, makes the cast null, and the
    // 0 answered here becomes E_UNEXPECTED in PromptAudioConversion.
    if (KQIsAppRunningWithoutUI() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    CAudioConvDialog dialog(state);
    return dialog.exec();
}

QLineEdit* ReadOnly(const std::wstring& text)
{
    auto* edit = new QLineEdit(QString::fromStdWString(text));
    edit->setReadOnly(true);
    return edit;
}

QGroupBox* RatesGroup(const char* title, const std::wstring& rate, const std::wstring& frameRate)
{
    auto* group = new QGroupBox(QString::fromLatin1(title));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Sample Rate")), 0, 0);
    grid->addWidget(ReadOnly(rate), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Video Frame Rate")), 1, 0);
    grid->addWidget(ReadOnly(frameRate), 1, 1);
    return group;
}

} // namespace

// Several codes fold into one family. The result is also the row and column index of kDefaults, so
// it must stay within 0 to 4, or be -1 for a code without a family.
int ConversionFamily(int code)
{
    switch (code) {
    case 7:
    case 22:
        return 0;
    case 8:
    case 24:
        return 1;
    case 10:
    case 26:
        return 2;
    case 14:
        return 3;
    case 19:
    case 30:
        return 4;
    default:
        return -1;
    }
}

double ConversionFamilyRate(int family)
{
    // Rounded values for display; the ratios use the exact 1001 / 1000 factors instead. A family
    // out of range shows as "1.00 Fps".
    constexpr double kRates[5] = {24.0, 25.0, 29.97, 23.97, 30.0};
    return family >= 0 && family < 5 ? kRates[family] : 1.0;
}

ConversionChoice DefaultConversion(int sourceFormat, int targetFormat)
{
    const int source = ConversionFamily(sourceFormat), target = ConversionFamily(targetFormat);
    // A code without a family on either side gives the zero choice, a ratio of 1 / 1. Codes 7 and
    // 8 are families 0 and 1 and read {0, 3}: no drop-frame factor, reference 25 / 24.
    return source < 0 || target < 0 ? ConversionChoice{} : kDefaults[source][target];
}

bool ConversionReferenceRatio(int reference, int* numerator, int* denominator)
{
    if (reference < 0 || reference > 6)
        return false;
    *numerator = kReferenceRatios[reference][0];
    *denominator = kReferenceRatios[reference][1];
    return true;
}

// Multiplies the drop-frame factor by the reference ratio without reducing the result. The preset
// from family 3 to family 4, {1, 4}, gives 1001 * 30 over 1000 * 24, so 30030 / 24000 or 1.25125.
void ConversionRatio(const ConversionChoice& choice, int* numerator, int* denominator)
{
    *numerator = choice.dropFrame == 1 ? 1001 : choice.dropFrame == 2 ? 1000 : 1;
    *denominator = choice.dropFrame == 1 ? 1000 : choice.dropFrame == 2 ? 1001 : 1;
    int n = 1, d = 1;
    if (ConversionReferenceRatio(choice.reference, &n, &d)) {
        *numerator *= n;
        *denominator *= d;
    }
}

ConversionDialogRunner SetConversionDialogRunner(ConversionDialogRunner runner)
{
    std::lock_guard lock(g_runnerLock);
    // Hands back the former runner so that the caller can restore it; an empty runner brings back
    // the real window.
    return std::exchange(g_runner, std::move(runner));
}

HRESULT PromptAudioConversion(const wchar_t* sourceFile, DWORD sourceRate, int sourceFormat, DWORD targetRate,
                              int targetFormat, int* numerator, int* denominator, int* ask, int* includeReference)
{
    if (!numerator || !denominator || !ask || !includeReference)
        return E_POINTER;
    *numerator = 1;
    *denominator = 1;
    // With *ask at 0 no dialog appears and this file's own preset is used, which is how later
    // files are answered after "Yes To All".
    ConversionChoice choice = DefaultConversion(sourceFormat, targetFormat);
    if (*ask) {
        ConversionDialogState state;
        state.sourceFile = sourceFile ? sourceFile : L"";
        state.sourceRate = Format(L"%.1f KHz", sourceRate / 1000.0);
        state.targetRate = Format(L"%.1f KHz", targetRate / 1000.0);
        state.sourceFrameRate = Format(L"%.2f Fps", ConversionFamilyRate(ConversionFamily(sourceFormat)));
        state.targetFrameRate = Format(L"%.2f Fps", ConversionFamilyRate(ConversionFamily(targetFormat)));
        state.includeReference = *includeReference != 0;
        // Both start at the preset: defaults is what the dialog returns to, choice is what the
        // user may change.
        state.choice = state.defaults = choice;
        ConversionDialogRunner runner;
        {
            // Copied under the lock and called outside it, so a runner may stay open for long or
            // install another runner without a deadlock.
            std::lock_guard lock(g_runnerLock);
            runner = g_runner;
        }
        const int outcome = runner ? runner(state) : RunWindow(state);
        switch (outcome) {
        case IDCANCEL:
            return S_FALSE;
        case kConversionCancel:
            return E_ABORT;
        case kConversionYesToAll:
            *ask = 0;
            // Besides silencing later questions, this answer counts as a plain "Yes" for the
            // current file.
            [[fallthrough]];
        case IDOK:
            choice = state.choice;
            *includeReference = state.includeReference ? 1 : 0;
            break;
        default:
            return E_UNEXPECTED;
        }
    }
    // Without a reference change the ratio stays 1 / 1, whatever was chosen.
    if (!*includeReference)
        return S_OK;
    ConversionRatio(choice, numerator, denominator);
    return S_OK;
}

CAudioConvDialog::CAudioConvDialog(ConversionDialogState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    setWindowTitle(QStringLiteral("Audio Media Conversion"));
    setFont(QFont(QStringLiteral("Arial"), 11));
    auto* layout = new QVBoxLayout(this);
    auto* source = new QHBoxLayout();
    source->addWidget(new QLabel(QStringLiteral("Source File")));
    source->addWidget(ReadOnly(state.sourceFile));
    layout->addLayout(source);
    auto* rates = new QHBoxLayout();
    rates->addWidget(RatesGroup("Source", state.sourceRate, state.sourceFrameRate));
    rates->addWidget(RatesGroup("Target", state.targetRate, state.targetFrameRate));
    layout->addLayout(rates);

    auto* reference = new QGroupBox(QStringLiteral("Video Reference"));
    auto* referenceLayout = new QVBoxLayout(reference);
    m_include = new QCheckBox(QStringLiteral("Conversion Includes Reference Change"));
    m_defaults = new QCheckBox(QStringLiteral("Use Default Reference Conversion Parameters"));
    referenceLayout->addWidget(m_include);
    referenceLayout->addWidget(m_defaults);
    auto* dropGroup = new QGroupBox(QStringLiteral("Drop Frame Conversion"));
    auto* dropLayout = new QVBoxLayout(dropGroup);
    // A group of its own keeps these buttons exclusive among themselves and gives each its choice
    // value as id.
    m_dropFrame = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(kDropFrameTexts[i]));
        m_dropFrame->addButton(button, i);
        dropLayout->addWidget(button);
    }
    auto* rateGroup = new QGroupBox(QStringLiteral("Frame Rate Reference Conversion"));
    auto* rateLayout = new QVBoxLayout(rateGroup);
    m_reference = new QButtonGroup(this);
    for (const ReferenceEntry& entry : kReferenceButtons) {
        auto* button = new QRadioButton(QString::fromLatin1(entry.text));
        m_reference->addButton(button, entry.code);
        rateLayout->addWidget(button);
    }
    referenceLayout->addWidget(dropGroup);
    referenceLayout->addWidget(rateGroup);
    layout->addWidget(reference);

    auto* buttons = new QHBoxLayout();
    auto* yes = new QPushButton(QStringLiteral("Yes"));
    yes->setDefault(true);
    m_yesToAll = new QPushButton(QStringLiteral("Yes To All"));
    auto* no = new QPushButton(QStringLiteral("No"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* help = new QPushButton(QStringLiteral("Help"));
    for (QPushButton* button : {yes, m_yesToAll, no, cancel, help})
        buttons->addWidget(button);
    layout->addLayout(buttons);

    connect(yes, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(no, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_yesToAll, &QPushButton::clicked, this, [this] { done(kConversionYesToAll); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(kConversionCancel); });
    connect(help, &QPushButton::clicked, this, [this] { KQDisplayHelp(reinterpret_cast<HWND>(static_cast<quintptr>(winId())), 7046, 1000); });
    connect(m_include, &QCheckBox::clicked, this, [this] { OnIncludeReference(); });
    connect(m_defaults, &QCheckBox::clicked, this, [this] { OnUseDefaults(); });
    // idClicked fires for user clicks, not for setChecked, so ShowChoices does not come back
    // through here.
    connect(m_dropFrame, &QButtonGroup::idClicked, this, [this](int id) { m_state.choice.dropFrame = id; });
    connect(m_reference, &QButtonGroup::idClicked, this, [this](int id) { m_state.choice.reference = id; });

    // The dialog opens on the preset choices.
    m_state.choice = m_state.defaults;
    m_include->setChecked(m_state.includeReference);
    m_defaults->setChecked(m_state.useDefaults);
    // The setChecked calls emit no clicked signal, so the handler is called by hand afterwards to
    // set the enabled states. The buttons are set first, because the handler reads them back into
    // the state.
    ShowChoices();
    OnIncludeReference();
}

QAbstractButton* CAudioConvDialog::DropFrameButton(int choice) const { return m_dropFrame->button(choice); }

QAbstractButton* CAudioConvDialog::ReferenceButton(int code) const { return m_reference->button(code); }

void CAudioConvDialog::ReadControls()
{
    m_state.includeReference = m_include->isChecked();
    m_state.useDefaults = m_defaults->isChecked();
    // checkedId is -1 while no button of the group is checked; the stored choice then stands.
    if (m_dropFrame->checkedId() >= 0)
        m_state.choice.dropFrame = m_dropFrame->checkedId();
    if (m_reference->checkedId() >= 0)
        m_state.choice.reference = m_reference->checkedId();
}

void CAudioConvDialog::OnIncludeReference()
{
    ReadControls();
    m_defaults->setEnabled(m_state.includeReference);
    // The enabled states of the radio buttons depend on both boxes, so the second handler finishes
    // the job.
    OnUseDefaults();
}

void CAudioConvDialog::OnUseDefaults()
{
    ReadControls();
    // The radio buttons open only when a reference change is wanted and the defaults are not.
    const bool free = m_state.includeReference && !m_state.useDefaults;
    for (QAbstractButton* button : m_dropFrame->buttons())
        button->setEnabled(free);
    for (QAbstractButton* button : m_reference->buttons())
        button->setEnabled(free);
    // Offered only with the defaults, because the remaining files get their own presets, not the
    // values picked here.
    m_yesToAll->setEnabled(m_state.useDefaults);
    if (m_state.useDefaults) {
        // Overwrites what ReadControls has just taken from the buttons, then moves the buttons
        // back to the preset.
        m_state.choice = m_state.defaults;
        ShowChoices();
    }
}

void CAudioConvDialog::ShowChoices()
{
    if (QAbstractButton* button = m_dropFrame->button(m_state.choice.dropFrame))
        button->setChecked(true);
    if (QAbstractButton* button = m_reference->button(m_state.choice.reference))
        button->setChecked(true);
}

} // namespace sonvar
