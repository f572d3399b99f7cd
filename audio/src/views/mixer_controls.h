// The three small controls a track strip places on its dialog: the router, a
// grid that sends each channel after the pan stage to a set of output
// channels; the surround pad, on which a point places a mono source in the
// surround field; and the VU row, one library level meter per channel. They
// paint themselves and tell their owner of user changes by signal; none of
// them talks to the track.
#pragma once

#include "views/view_strings.h"

#include <sonvar/audio_track.h>

#include <platform/gdi_text.h>

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

class CKqImageList;

namespace sonvar {

// The level meter preferences every meter of the mixer follows.
struct VuSettings {
    double peak = 0;
    double scale = -60.0;
    double headroom = 0;
    double alignment = 0;
    double graduations = 4.0;
    BOOL peakHold = TRUE;
    BOOL maxHold = TRUE;
};
// Reads "VU Peak Level", "VU Scale", "VU HeadRoom", "VU Alignment", "VU
// Graduations", "VU Peak Hold" and "VU Max Hold" in this order; the first
// that cannot be read is the answer, and `out` is then untouched. The input
// monitor's meters read the same names after "Monitor ".
HRESULT KQReadVuSettings(VuSettings* out, const wchar_t* prefix = L"");

// A level meter of the control library as a plain widget (a preview), and
// showing settings and a value on it.
QWidget* KQCreatePreviewMeter(QWidget* parent, QRect rect);
HRESULT KQShowPreviewMeter(QWidget* meter, const VuSettings& settings, double value);
// The settings a preview meter shows.
HRESULT KQPreviewMeterSettings(QWidget* meter, VuSettings* out);

// The surround pad's background picture (42 x 40).
constexpr UINT IDB_SURROUND_PAD = 191;

// Colours as QColor.
QColor ColourOf(COLORREF colour);

class CRouterCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CRouterCtrl(QWidget* parent = nullptr, int id = 0);
    ~CRouterCtrl() override;

    // Copies the block and repaints at once.
    void SetRouting(const TrackRoutingBlock* routing);
    const TrackRoutingBlock& Routing() const { return m_routing; }
    int ControlId() const { return m_id; }
    // The cell size the last paint measured; 0 before the first paint.
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    // What the control shows, painted at its client size (measures the cells).
    QImage Render();
    // The labels of a track format code's channels; none for a code without labels.
    static std::vector<std::wstring> ChannelLabels(int formatCode);
    // A click at a client point: flips the cell under it.
    void ClickAt(QPoint point);

Q_SIGNALS:
    // After every toggled cell: the control id and the routing block.
    void routingChanged(int id, const TrackRoutingBlock* routing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Paint(QPainter& painter);

    TrackRoutingBlock m_routing{};
    QFont m_font;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_id = 0;
};

class CSurroundPan : public QWidget {
    Q_OBJECT
public:
    explicit CSurroundPan(QWidget* parent = nullptr, int id = 0);
    ~CSurroundPan() override;

    // Places the pad at `rect` made square (both sides the smaller one).
    void Create(QRect rect);
    static void PreCreateWindow(QRect& rect);

    // Nothing when all three are the stored values; else each is clamped to
    // 0..1 and the pad repaints.
    void SetPoint(float x, float y, float divergence);
    void GetPoint(float* x, float* y, float* divergence) const;
    int ControlId() const { return m_id; }
    const RECT& HitRect() const { return m_hitRect; }
    BOOL IsDragging() const { return m_dragging; }
    // How many times the pad was painted.
    int PaintCount() const { return m_paints; }
    QImage Render();

    // The mouse, in client points.
    void ButtonDown(QPoint point);
    void MouseMove(QPoint point);
    void ButtonUp();
    void DoubleClick();
    // The system took the mouse away: the drag ends without a report.
    void OnCancelMode();

Q_SIGNALS:
    // 1 when a drag begins, 0 for every move (and a reset), 2 at the release.
    void panChanged(int id, int phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Paint(QPainter& painter);
    void RepaintNow();

    RECT m_hitRect{0, 0, 20, 20};
    int m_dx = 0;
    int m_dy = 0;
    BOOL m_dragging = FALSE;
    float m_x = 0.5f;
    float m_y = 0.5f;
    float m_divergence = 0.0f;
    CKqImageList* m_background = nullptr;
    int m_id = 0;
    int m_paints = 0;
};

class CVuCtrl : public QWidget {
public:
    explicit CVuCtrl(QWidget* parent = nullptr, int id = 4000);
    ~CVuCtrl() override;

    // Stores the seven values and configures every meter.
    int Configure(double peak, double scale, double headroom, double alignment, double graduations, BOOL peakHold,
                  BOOL maxHold);
    // Meter i shows levels[i] (dB) for i below both counts.
    int SetLevels(const float* levels, int count);
    // Clears every meter's held peaks.
    void Reset();
    // Makes or destroys meters until there are n, then lays them out.
    int SetMeterCount(int n);
    int MeterCount() const { return static_cast<int>(m_meters.size()); }
    HWND Meter(int index) const { return m_meters[static_cast<std::size_t>(index)]; }
    double PeakLevel() const { return m_peak; }
    int ControlId() const { return m_id; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyConfiguration();
    void Layout();

    std::vector<HWND> m_meters;
    // The strip reads the peak level from the preferences before the first
    // configuration; until then the meters light red at 0 dB.
    double m_peak = 0.0;
    double m_scale = -60.0;
    double m_headroom = 0.0;
    double m_alignment = 0.0;
    double m_graduations = 4.0;
    BOOL m_peakHold = TRUE;
    BOOL m_maxHold = TRUE;
    int m_id = 4000;
};

} // namespace sonvar
