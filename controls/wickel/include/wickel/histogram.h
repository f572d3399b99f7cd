// The histogram display: one or more curves (the channels of a histogram)
// over a dark background, each filled down to the zero line or drawn as a
// line. The bins are resampled to pixel columns once, when the data is set.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <QImage>

#include <vector>

class QMenu;

// {9CCA1BED-5BCB-4C19-923F-904019BF3592}
DEFINE_GUID(IID_IKQHistogramControl, 0x9CCA1BED, 0x5BCB, 0x4C19, 0x92, 0x3F, 0x90, 0x40, 0x19, 0xBF, 0x35, 0x92);

// The code that switches the first curve between filled and line.
constexpr WPARAM KQHISTO_TOGGLE = 56;
constexpr UINT KQHISTO_CMD_FILLED = 32821;
constexpr int KQHISTO_R2_COPYPEN = 13;
constexpr int KQHISTO_R2_XORPEN = 7;
// The most bins one call takes.
constexpr int KQHISTO_MAXBINS = 65535;

struct IKQHistogramControl : IKQControl {
    STDMETHOD(SetHistogramData)(const float* values, int count, int row) PURE;
    STDMETHOD(SetCurveColour)(COLORREF colour, int row) PURE;
    STDMETHOD(SetCurveStyle)(int rasterOperation, int lineMode, int row) PURE;
    STDMETHOD(SetHistogramScale)(double xMinimum, double xMaximum, double yMinimum, double yMaximum,
                                 double binWidth) PURE;
    STDMETHOD(RedrawHistogram)() PURE;

protected:
    ~IKQHistogramControl() = default;
};

struct KQHISTOCURVE {
    std::vector<int> columns;
    COLORREF colour = 0;
    int lineMode = 0;
    int rasterOperation = KQHISTO_R2_COPYPEN;
};

class CHistoControl : public CKqBase {
public:
    CHistoControl();

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    // The toggle arrives as "KQCTLNOTIFY" with wParam 56.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // S_FALSE for no data; E_INVALIDARG for a negative row or a count
    // outside 1 to 65535, before anything grows.
    HRESULT SetHistogramData(const float* values, int count, int row);
    HRESULT SetCurveColour(COLORREF colour, int row);
    HRESULT SetCurveStyle(int rasterOperation, int lineMode, int row);
    // E_FAIL, the old scale kept, for an empty range on either axis.
    HRESULT SetHistogramScale(double xMinimum, double xMaximum, double yMinimum, double yMaximum, double binWidth);
    void Toggle();
    // The context menu's item, checked while the first curve is filled; nothing without curves.
    bool BuildMenu(QMenu& menu) const;
    void OnMenuCommand(UINT command);
    QImage Render() const;
    void Redraw();

    const std::vector<KQHISTOCURVE>& Curves() const { return m_curves; }
    int ZeroRow() const;
    int Left() const { return m_nLeft; }
    int Top() const { return m_nTop; }
    int Right() const { return m_nRight; }
    int Bottom() const { return m_nBottom; }

    class XHistogramControl : public IKQHistogramControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetHistogramData(const float* values, int count, int row) override;
        STDMETHODIMP SetCurveColour(COLORREF colour, int row) override;
        STDMETHODIMP SetCurveStyle(int rasterOperation, int lineMode, int row) override;
        STDMETHODIMP SetHistogramScale(double xMinimum, double xMaximum, double yMinimum, double yMaximum,
                                       double binWidth) override;
        STDMETHODIMP RedrawHistogram() override;
        CHistoControl* m_pThis = nullptr;
    };
    XHistogramControl m_xHistogramControl;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    int ClampColumn(double z) const;
    KQHISTOCURVE* Row(int row);
    void DeriveScale();

    std::vector<KQHISTOCURVE> m_curves;
    double m_dXMin = 0;
    double m_dXMax = 0;
    double m_dYMin = 0;
    double m_dYMax = 0;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = 0;
    int m_nBottom = 0;
    double m_dYScale = 1.0;
    double m_dXScale = 1.0;
    double m_dYOffset = 0;
    double m_dXOffset = 0;
    double m_dBinWidth = 0;
    QImage m_shown;
};

// Registers the histogram class.
void KQCtlRegisterHistogramClass();
