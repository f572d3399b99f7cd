// The conversion question: the preset choices of each pair of frame-rate
// families, the ratios they give, the answers of the dialog and its controls.
#include "conversion_prompt.h"

#include <platform/winuser.h>

#include <tovaline_testing/offscreen_app.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace {

using sonvar::ConversionChoice;
using sonvar::ConversionDialogState;
using sonvar::PromptAudioConversion;

// One time-format code of each family: 24, 25, 29.97, 23.97, 30.
constexpr int kCodes[5] = {7, 8, 10, 14, 19};

// Answers every dialog with `outcome`, after `edit` changed the state.
class ScriptedDialog {
public:
    // Puts its runner in place and keeps the one before, which the destructor restores. The runner
    // holds this object's address, so the object must stay where it is until then.
    ScriptedDialog(int outcome, std::function<void(ConversionDialogState&)> edit = {})
    {
        m_previous = sonvar::SetConversionDialogRunner([this, outcome, edit](ConversionDialogState& state) {
            ++shown;
            // Saved before the edit, so a test sees what the prompt offered and not what the
            // script made of it.
            last = state;
            if (edit)
                edit(state);
            return outcome;
        });
    }
    ~ScriptedDialog() { sonvar::SetConversionDialogRunner(m_previous); }
    int shown = 0;
    ConversionDialogState last;

private:
    sonvar::ConversionDialogRunner m_previous;
};

TEST(ConversionPrompt, TheFamilyMatrixGivesThePresetRatios)
{
    // Target speed over source speed for each (source, target) pair with the reference change.
    const int ratios[5][5][2] = {
        {{1, 1}, {25, 24}, {1000 * 30, 1001 * 24}, {1000, 1001}, {30, 24}},
        {{24, 25}, {1, 1}, {1000 * 30, 1001 * 25}, {1000 * 24, 1001 * 25}, {30, 25}},
        {{1001 * 24, 1000 * 30}, {1001 * 25, 1000 * 30}, {1, 1}, {24, 30}, {1001, 1000}},
        {{1001, 1000}, {1001 * 25, 1000 * 24}, {30, 24}, {1, 1}, {1001 * 30, 1000 * 24}},
        {{24, 30}, {25, 30}, {1000, 1001}, {1000 * 24, 1001 * 30}, {1, 1}},
    };
    for (int s = 0; s < 5; ++s)
        for (int t = 0; t < 5; ++t) {
            // With ask at 0 no dialog appears, and include at 1 applies the pair's default.
            int n = 0, d = 0, ask = 0, include = 1;
            ASSERT_EQ(PromptAudioConversion(L"take1", 48000, kCodes[s], 48000, kCodes[t], &n, &d, &ask, &include),
                      S_OK);
            // Both parts are compared as they stand, so the ratio must come unreduced: 24 into 30
            // gives 30 over 24, not 5 over 4.
            EXPECT_EQ(n, ratios[s][t][0]) << s << "," << t;
            EXPECT_EQ(d, ratios[s][t][1]) << s << "," << t;
        }
    // Codes of the same family and codes without one.
    EXPECT_EQ(sonvar::ConversionFamily(22), 0);
    // A family is an index into the matrix above; a code without one gives -1.
    EXPECT_EQ(sonvar::ConversionFamily(26), 2);
    EXPECT_EQ(sonvar::ConversionFamily(30), 4);
    EXPECT_EQ(sonvar::ConversionFamily(12), -1);
    // One code without a family is enough to leave the pair without a preset.
    const ConversionChoice none = sonvar::DefaultConversion(12, 7);
    EXPECT_EQ(none.dropFrame, 0);
    EXPECT_EQ(none.reference, 0);
}

TEST(ConversionPrompt, WithoutTheReferenceChangeTheRatioIsOne)
{
    ScriptedDialog dialog(IDOK, [](ConversionDialogState& state) {
        state.includeReference = false;
        state.choice = {2, 4}; // what the buttons show does not count
    });
    int n = 0, d = 0, ask = 1, include = 1;
    // The sample rates differ here, yet the ratio stays 1: they appear in the dialog's texts and
    // do not enter the speed change.
    EXPECT_EQ(PromptAudioConversion(L"take1", 44100, 8, 48000, 7, &n, &d, &ask, &include), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(include, 0);
    EXPECT_EQ(ask, 1);
    EXPECT_EQ(dialog.last.sourceRate, L"44.1 KHz");
    EXPECT_EQ(dialog.last.targetRate, L"48.0 KHz");
    EXPECT_EQ(dialog.last.sourceFrameRate, L"25.00 Fps");
    EXPECT_EQ(dialog.last.targetFrameRate, L"24.00 Fps");
    EXPECT_EQ(dialog.last.sourceFile, L"take1");
    // The value passed in, before the script switched it off; the switched-off value comes back in
    // include.
    EXPECT_TRUE(dialog.last.includeReference);
    EXPECT_EQ(dialog.last.defaults.reference, 6);
}

TEST(ConversionPrompt, YesToAllAnswersTheNextFilesWithTheirDefaults)
{
    ScriptedDialog dialog(sonvar::kConversionYesToAll, [](ConversionDialogState& state) { state.includeReference = true; });
    int n = 0, d = 0, ask = 1, include = 0;
    EXPECT_EQ(PromptAudioConversion(L"take1", 48000, 8, 48000, 7, &n, &d, &ask, &include), S_OK);
    // The caller hands this 0 to the next call, which then shows no dialog. The answer on the
    // reference change is carried along in include the same way.
    EXPECT_EQ(ask, 0);
    EXPECT_EQ(include, 1);
    EXPECT_EQ(n, 24);
    EXPECT_EQ(d, 25);
    // 23.97 into 29.97: no dialog, its own pair's default.
    EXPECT_EQ(PromptAudioConversion(L"take2", 48000, 14, 48000, 10, &n, &d, &ask, &include), S_OK);
    EXPECT_EQ(dialog.shown, 1);
    // The factors of 1000 and 1001 cancel between 23.97 and 29.97, which leaves 30 over 24.
    EXPECT_EQ(n, 30);
    EXPECT_EQ(d, 24);
}

TEST(ConversionPrompt, NoCancelAndAFailedDialog)
{
    // IDCANCEL is the answer No and not an abort, which has its own code. Any of these outcomes
    // leaves the ratio at 1 and ask at 1, so the next file is asked about again.
    const std::pair<int, HRESULT> cases[] = {{IDCANCEL, S_FALSE}, {sonvar::kConversionCancel, E_ABORT}, {0, E_UNEXPECTED}};
    for (const auto& [outcome, expected] : cases) {
        ScriptedDialog dialog(outcome);
        int n = 0, d = 0, ask = 1, include = 1;
        EXPECT_EQ(PromptAudioConversion(L"take1", 48000, 8, 48000, 7, &n, &d, &ask, &include), expected) << outcome;
        EXPECT_EQ(n, 1);
        EXPECT_EQ(d, 1);
        EXPECT_EQ(ask, 1);
    }
    int n = 0, d = 0, ask = 1;
    // No scripted dialog is in place any more, so the null pointer has to be refused before a
    // dialog is shown.
    EXPECT_EQ(PromptAudioConversion(L"take1", 48000, 8, 48000, 7, &n, &d, &ask, nullptr), E_POINTER);
}

class ConversionDialog : public tovaline_test::OffscreenApplicationTest {};

TEST_F(ConversionDialog, TheChecksEnableTheChoices)
{
    ConversionDialogState state;
    state.defaults = {2, 4}; // 24 into 29.97
    sonvar::CAudioConvDialog dialog(state);
    // No reference change: nothing to choose, the defaults shown.
    EXPECT_FALSE(dialog.UseDefaults()->isEnabled());
    EXPECT_FALSE(dialog.DropFrameButton(0)->isEnabled());
    EXPECT_TRUE(dialog.DropFrameButton(2)->isChecked());
    EXPECT_TRUE(dialog.ReferenceButton(4)->isChecked());
    EXPECT_TRUE(dialog.YesToAll()->isEnabled());
    // Only the choice between defaults and own values opens up; the single buttons stay disabled
    // while the defaults are in use.
    dialog.IncludeReference()->click();
    EXPECT_TRUE(dialog.UseDefaults()->isEnabled());
    EXPECT_FALSE(dialog.ReferenceButton(1)->isEnabled());
    dialog.UseDefaults()->click(); // own choices
    EXPECT_TRUE(dialog.ReferenceButton(1)->isEnabled());
    EXPECT_FALSE(dialog.YesToAll()->isEnabled());
    // A click goes straight into the state, without waiting for the dialog to be accepted.
    dialog.ReferenceButton(1)->click();
    dialog.DropFrameButton(1)->click();
    EXPECT_EQ(state.choice.reference, 1);
    EXPECT_EQ(state.choice.dropFrame, 1);
    // Returning to the defaults overwrites the choices just made, 1 and 1, with 4 and 2.
    dialog.UseDefaults()->click(); // back to the defaults
    EXPECT_EQ(state.choice.reference, 4);
    EXPECT_EQ(state.choice.dropFrame, 2);
    EXPECT_TRUE(dialog.ReferenceButton(4)->isChecked());
}

TEST_F(ConversionDialog, TheWindowAnswersYesToAll)
{
    // Arranged before the prompt, which does not return until the dialog has been answered. No
    // runner is scripted here, so the real window appears.
    whenShown<sonvar::CAudioConvDialog>([](sonvar::CAudioConvDialog& dialog) {
        dialog.IncludeReference()->click();
        dialog.YesToAll()->click();
    });
    int n = 0, d = 0, ask = 1, include = 0;
    EXPECT_EQ(PromptAudioConversion(L"take1", 48000, 10, 48000, 7, &n, &d, &ask, &include), S_OK);
    EXPECT_EQ(ask, 0);
    EXPECT_EQ(include, 1);
    // From 29.97 to 24 the ratio is 24 over 30000 / 1001, that is 24024 over 30000.
    EXPECT_EQ(n, 1001 * 24);
    EXPECT_EQ(d, 1000 * 30);
}

} // namespace
