// The compact colour picker a colour chip drops below itself: a colour
// wheel, a comparison chip, four channel fields in the application's colour
// display mode, an eyedropper, the 16-colour popup, the full editor and Close.
// While it is open it sends its colour to the chip at most every 250 ms,
// framed as one scrub.
#pragma once

#include <wickel/windows.h>

#include <kestral/colour.h>

#include <QDialog>

#include <memory>

class QLabel;
class QTimer;

class CKQColorPopup : public QDialog {
public:
    enum : int {
        kClose = 1,
        kEdit = 3,
        kPick = 100,
        kWheel = 1066,
        kChip = 1023,
        kMenu = 1075,
        kPalette = 1076,
        kField0 = 1067,
        kLabel0 = 1071,
    };
    // Menu commands of the colour areas.
    enum : UINT { kCmdWheel = 32776, kCmdValue = 32777, kCmdHue = 32778, kCmdSaturation = 32779, kCmdScope = 32783 };
    static constexpr UINT kModeCommandBase = 100;
    static constexpr int kPushMilliseconds = 250;

    // `chip` is the widget of the chip that opens the popup (its target).
    explicit CKQColorPopup(QWidget* chip);
    ~CKQColorPopup() override;

    void SetColour(const qbILColor& colour) { m_colour = colour; }
    const qbILColor& Colour() const { return m_colour; }
    // Places the popup, reads the display mode, starts the push timer and opens the scrub.
    void Open();
    // Runs the popup until it closes (OK, or a press outside when nothing holds it open).
    void Run();
    // With a scrub open: stops the push timer and sends end scrub to the target.
    void EndScrub();
    void Push();
    void OnChildNotify(int id, UINT code);
    void RunMenuCommand(UINT command);
    void OnPaletteChosen(COLORREF colour);
    void OnPaletteCancelled();
    void OnEdit();
    void OnOk();
    void StartPicking();
    // A press (or double click, in the client area or the frame) that may end the popup: none
    // while the popup is dragging or holds itself open.
    bool IsClickMessage(const QEvent* event) const;
    // Such a press outside the popup, at a global point, while it is shown.
    bool ClosesOnPress(QPoint global) const;

    HWND Item(int id) const;
    QString Label(int channel) const;
    LONG DisplayMode() const { return m_nDisplayMode; }
    BOOL IsHeldOpen() const { return m_bHoldOpen; }
    BOOL IsPicking() const { return m_bPicking; }
    BOOL IsChanged() const { return m_bChanged; }
    BOOL IsScrubOpen() const { return m_bScrubOpen; }
    QTimer* PushTimer() const { return m_timer.get(); }

    // The colour-area mode every popup of the process shares (3 at load).
    static int SharedAreaMode();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Build();
    void ApplyDisplayMode();
    void Refresh(int source);
    void EndPicking();
    void NotifyTarget(UINT code);
    void ShowMenu();
    void ShowPalette();

    HWND m_hWindow = nullptr;
    HWND m_hTarget = nullptr;
    qbILColor m_colour;
    qbILColor m_beforePick;
    BOOL m_bCapturing = FALSE;
    BOOL m_bPicking = FALSE;
    BOOL m_bHoldOpen = FALSE;
    BOOL m_bChanged = FALSE;
    BOOL m_bScrubbing = FALSE;
    BOOL m_bScrubOpen = FALSE;
    LONG m_nDisplayMode = 0;
    std::unique_ptr<QTimer> m_timer;
    QLabel* m_labels[4] = {};
};
