// The colour editor: the colour wheel or the palette as colour area, a chip
// with the edited and the reference colour, an eyedropper and number fields
// for RGBA, HSV and CMYK that all follow each other. It runs its own loop
// and closes on OK, Cancel or a press outside it.
#pragma once

#include <wickel/windows.h>

#include <kestral/colour.h>

#include <QDialog>

class QPushButton;

class CClrEditorDlg : public QDialog {
public:
    enum : int {
        kWheel = 1020,
        kPalette = 1037,
        kAreaWheel = 1035,
        kAreaVectorscope = 1102,
        kAreaHue = 1038,
        kAreaSaturation = 1040,
        kAreaValue = 1036,
        kAreaPalette = 1042,
        kEyedropper = 5,
        kChip = 1023,
        kToReference = 1039,
        kFromReference = 1041,
        kRed = 1043,
        kAlpha = 1046,
        kHue = 1047,
        kCyan = 1050,
        kBlack = 1053,
    };

    explicit CClrEditorDlg(QWidget* parent);
    ~CClrEditorDlg() override;

    BOOL SetColor(const qbILColor& colour, BOOL reference);
    BOOL GetColor(qbILColor* colour) const;
    void SetTarget(HWND target) { m_hTarget = target; }
    // Shows the editor and runs it: 1 after OK, 2 otherwise, -1 without a parent.
    int Track();

    HWND Item(int id) const;
    // A child's notification (what "KQCTLNOTIFY" from a child does).
    void OnChildNotify(int id, UINT code);
    void OnOk();
    void OnCancel();
    void OnArea(int id);
    void OnArrow(int id);
    void StartPicking();
    BOOL IsPicking() const { return m_bPicking; }
    BOOL IsScrubbing() const { return m_bScrubbing; }
    BOOL IsChanged() const { return m_bChanged; }
    // Every part from the current colour (what opening the editor does first).
    void RefreshAll();
    // Sends a changed colour to the target (also what a timer tick does).
    void Push();
    // Where a press would end the loop: outside the editor and nothing under way.
    bool ClosesOnPress(QPoint global) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Build();
    void RefreshFields(int except);
    void ApplyGroup(int group);
    void PickAt(QPoint global);
    void EndPicking();
    void NotifyTarget(UINT code);
    double FieldValue(int id) const;
    void SetField(int id, double value);

    HWND m_hWindow = nullptr;
    HWND m_hTarget = nullptr;
    qbILColor m_current;
    qbILColor m_reference;
    LONG m_nDisplayMode = 0;
    BOOL m_bPicking = FALSE;
    BOOL m_bChanged = FALSE;
    BOOL m_bScrubbing = FALSE;
    BOOL m_bCapturing = FALSE;
    int m_nResult = -1;
    bool m_bBuilt = false;
};
