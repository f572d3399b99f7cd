// The VU meter: a vertical bar lit from the bottom up to the level it is
// given, in colour zones, with a decibel scale, an optional peak line and an
// optional clip lamp. The owner does the metering; a click resets the peak
// and the lamp.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <QImage>

// {1EC2AC1B-BA1A-11D2-8A17-00A0C982DE3B}
DEFINE_GUID(IID_IKQVuMeter, 0x1EC2AC1B, 0xBA1A, 0x11D2, 0x8A, 0x17, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);

// The meter's skins by state 0 to 8 (12 x 220 strips, the lamp in the top 15 rows).
constexpr int KQVU_SKIN_IDS[9] = {312, 310, 311, 309, 312, 313, 314, 315, 316};
constexpr int KQVU_LAMP_ROWS = 15;
// The row of the maximum; the rows above hold the lamp.
constexpr int KQVU_TOP_ROW = 19;

struct IKQVuMeter : IKQControl {
    STDMETHOD(SetMeterScale)(double red, double minimum, double yellowDepth, double blueDepth, double step,
                             BOOL clipHold, BOOL peakHold) PURE;
    STDMETHOD(GetMeterScale)(double* red, double* minimum, double* yellowDepth, double* blueDepth, double* step,
                             BOOL* clipHold, BOOL* peakHold) PURE;
    STDMETHOD(ResetPeak)(int unused) PURE;

protected:
    ~IKQVuMeter() = default;
};

class CKqVuCtrl : public CKqBase {
public:
    CKqVuCtrl();
    ~CKqVuCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // The value converted to a double by its type; one that does not convert
    // is refused (FALSE, nothing changes).
    BOOL SetValue(const VARIANT* value) override;
    // Both bounds VT_R8, else FALSE.
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    void OnSize(int width, int height) override;
    // Answers the tooltip request with the level under the cursor.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void SetMeterScale(double red, double minimum, double yellowDepth, double blueDepth, double step, BOOL clipHold,
                       BOOL peakHold);
    void ResetPeak();
    // The row of a level; 0 above the maximum.
    int RowOf(double db) const;
    // The tooltip text for a row ("%d db", empty above the maximum).
    CString TipForRow(int row) const;
    // The labels the scale shows, top down.
    std::vector<int> ScaleLabels() const;

    double GetPeak() const { return m_dPeak; }
    BOOL IsClipped() const { return m_bClipped; }
    int LastLevelRow() const { return m_nLastRow; }
    // How many copies the draws made so far (an unchanged row makes none).
    int CopyCount() const { return m_nCopies; }
    // What the window shows.
    const QImage& Screen() const { return m_screen; }
    const QImage& LitImage() const { return m_lit; }
    const QImage& UnlitImage() const { return m_unlit; }

    class XKqVuMeter : public IKQVuMeter {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetMeterScale(double red, double minimum, double yellowDepth, double blueDepth, double step,
                                   BOOL clipHold, BOOL peakHold) override;
        STDMETHODIMP GetMeterScale(double* red, double* minimum, double* yellowDepth, double* blueDepth, double* step,
                                   BOOL* clipHold, BOOL* peakHold) override;
        STDMETHODIMP ResetPeak(int unused) override;
        CKqVuCtrl* m_pThis = nullptr;
    };
    XKqVuMeter m_xKqVuMeter;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    double Level() const;
    void RebuildMeter();
    void Compose(QImage& target, const int states[4]);
    void Draw(bool incremental, bool painting = false);
    void Copy(const QImage& source, int top, int bottom);
    void Overlays();

    double m_dMinimum = -60.0;
    double m_dMaximum = 0.0;
    double m_dRed = 0.0;
    double m_dYellow = 0.0;
    double m_dBlue = -18.0;
    double m_dStep = 4.0;
    BOOL m_bClipHold = FALSE;
    BOOL m_bPeakHold = FALSE;
    BOOL m_bClipped = FALSE;
    QImage m_lit;
    QImage m_unlit;
    QImage m_screen;
    int m_nLastRow = 0;
    double m_dPeak = -60.0;
    int m_nStripWidth = 0;
    int m_nStripHeight = 0;
    int m_nCopies = 0;
    CString m_strTipText;
};

// Registers the VU meter class.
void KQCtlRegisterVuClass();
