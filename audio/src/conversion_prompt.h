// The question asked when audio media of another sample rate or video
// reference rate is brought into a project: the user picks a drop-frame
// correction and a frame-rate reference conversion, which become the speed
// ratio of the conversion. "Yes To All" answers the remaining files with
// their defaults.
#pragma once

#include <platform/com.h>

#include <QDialog>

#include <functional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QPushButton;

namespace sonvar {

// The frame-rate family of a project time-format code: 0 for 24, 1 for 25,
// 2 for 29.97, 3 for 23.97, 4 for 30, -1 for none.
int ConversionFamily(int timeFormatCode);
// The frames per second a family shows (1 for none).
double ConversionFamilyRate(int family);

struct ConversionChoice {
    int dropFrame = 0; // 0 none, 1 "1001 / 1000", 2 "1000 / 1001"
    int reference = 0; // the reference codes of ConversionReferenceRatio
};
// The preset choice for a source and a target time-format code.
ConversionChoice DefaultConversion(int sourceFormat, int targetFormat);
// The ratio of a reference code (0 to 6); false for another code.
bool ConversionReferenceRatio(int reference, int* numerator, int* denominator);
// Target speed over source speed for a choice.
void ConversionRatio(const ConversionChoice& choice, int* numerator, int* denominator);

// What the dialog shows and what the user chose in it.
struct ConversionDialogState {
    std::wstring sourceFile;
    std::wstring sourceRate, sourceFrameRate; // "%.1f KHz", "%.2f Fps"
    std::wstring targetRate, targetFrameRate;
    bool includeReference = false;
    bool useDefaults = true;
    ConversionChoice choice;
    ConversionChoice defaults;
};

// The dialog's ends: IDOK "Yes", IDCANCEL "No", and these two.
constexpr int kConversionYesToAll = 3;
constexpr int kConversionCancel = 4;

// Runs the dialog on a state and answers how it ended (0 when it could not
// run). Tests put their own in place of the window.
using ConversionDialogRunner = std::function<int(ConversionDialogState&)>;
ConversionDialogRunner SetConversionDialogRunner(ConversionDialogRunner runner);

// S_OK, S_FALSE for "No", E_ABORT for "Cancel", E_UNEXPECTED when the dialog
// could not run; the ratio is always written. `ask` and `includeReference`
// are kept by the caller across the files of one import.
HRESULT PromptAudioConversion(const wchar_t* sourceFile, DWORD sourceRate, int sourceFormat, DWORD targetRate,
                              int targetFormat, int* numerator, int* denominator, int* ask, int* includeReference);

class CAudioConvDialog final : public QDialog {
public:
    explicit CAudioConvDialog(ConversionDialogState& state, QWidget* parent = nullptr);

    // The state the controls hold now.
    void ReadControls();
    QCheckBox* IncludeReference() const { return m_include; }
    QCheckBox* UseDefaults() const { return m_defaults; }
    QPushButton* YesToAll() const { return m_yesToAll; }
    QAbstractButton* DropFrameButton(int choice) const;
    QAbstractButton* ReferenceButton(int code) const;

private:
    void OnIncludeReference();
    void OnUseDefaults();
    void ShowChoices();

    ConversionDialogState& m_state;
    QCheckBox* m_include = nullptr;
    QCheckBox* m_defaults = nullptr;
    QPushButton* m_yesToAll = nullptr;
    QButtonGroup* m_dropFrame = nullptr;
    QButtonGroup* m_reference = nullptr;
};

} // namespace sonvar
