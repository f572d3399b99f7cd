// The modal dialog in which a user picks and edits an RGB LUT while looking
// at its curves, with a box to stop the file parsers from asking again for
// the remaining captures.
//
// The dialog edits copies of the caller's LUTs: the caller's LUT objects take
// the edits only when the dialog ends with OK. Without a user who can answer
// (KQUserCanAnswerDialogs) nothing is shown and the dialog answers IDCANCEL.
#pragma once

#include <tamsk/rgb_lut_settings.h>

#include <QDialog>

#include <utility>
#include <vector>

class CKQHistogramControl;
class CRGBLUTControls;
class QCheckBox;
class QEventLoop;

// Control numbers of the dialog (found with tamsk::FindControl).
enum RGBLUTDialogControlId : int {
    IDC_RGBLUT_HISTOGRAM = 1089,
    IDC_RGBLUT_PLACEHOLDER = 1130,
    IDC_RGBLUT_KEEP_SETTINGS = 1078,
    IDC_RGBLUT_HELP = 9,
};

class CRGBLUTDialog final : public QDialog {
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    explicit CRGBLUTDialog(QWidget* parent = nullptr);
    ~CRGBLUTDialog() override;

    // The dialog works on copies of the LUTs of `settings`.
    void SetSettings(const CRGBLUTSettings& settings);
    // After OK the choice made, over the caller's own LUT objects (which hold
    // the edits); otherwise the settings as they were given.
    void GetSettings(CRGBLUTSettings& out) const;
    void SetReadOnlyMode();
    void HideKeepSettings(bool hide);
    // kIdOk, kIdCancel, or -1 when the dialog could not run.
    int MyDoModal();
    // The nested loop that runs until the exit message arrives; the dialog's result.
    int MyRunModalLoop(unsigned long flags);

    CRGBLUTControls* Controls() const { return m_controls; }
    CKQHistogramControl* Histogram() const { return m_histogram; }

    // Escape, the close box and Cancel.
    void reject() override;

protected:
    bool event(QEvent* event) override;
    // Enter is OK and Escape Cancel wherever the focus is (a number box
    // leaves both keys to its parents).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildDialog();
    void OnInitDialog();
    void SettingsToUI();
    void Refresh();
    void OnKqNotify(int id, int code);
    void UIToSettings(bool refresh);
    void OnHelp();
    void OnOK();
    void OnCancel();
    // True when the focus was in one of the panel's controls: the key was given
    // to it and the dialog stays open.
    bool CommitFocusedControl(int key);
    void Term();
    void End(int result);
    void Commit();

    CRGBLUTSettings m_given;    // what the caller handed in
    CRGBLUTSettings m_settings; // the copies the panel edits
    // Each copy with the caller's LUT it stands for; `local` when the
    // caller's LUT is one of its local LUTs.
    struct Copy {
        ZMBPtr<ILUT> original;
        ZMBPtr<ILUT> copy;
        bool local;
    };
    std::vector<Copy> m_copies;
    bool m_bReadOnly = false;
    bool m_bHideKeepSettings = false;
    bool m_committed = false;
    bool m_givingKey = false;
    int m_result = -1;
    QEventLoop* m_loop = nullptr;
    CRGBLUTControls* m_controls = nullptr;
    CKQHistogramControl* m_histogram = nullptr;
    QCheckBox* m_keep = nullptr;
};
