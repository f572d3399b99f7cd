/*
 * Draws the router grid, the surround pad and the row of level meters, and turns mouse input on
 * the first two into changed state and a signal. Router and pad both render into an image at
 * client size which the paint event copies; rendering also refreshes what the mouse code relies
 * on, the router's cell size and the pad's hit rectangle. A toggled cell or a moved point is
 * stored, then repainted, then signalled. The meter row holds window handles and looks up the
 * widget or meter interface behind each at every use. The free functions read meter preferences
 * and show them on a single preview meter.
 */
#include "views/mixer_controls.h"

#include "module_instance.h"

#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <platform/resource.h>
#include <wickel/control_base.h>
#include <wickel/image_list.h>
#include <wickel/module.h>
#include <wickel/vu_meter.h>

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <string>

namespace sonvar {

namespace {

// The surround pad's background: a dark recessed panel with a lighter rim.
void RegisterPadPicture()
{
    // The static's initialiser runs once per process, so each further pad finds the picture
    // already registered.
    static const bool registered = [] {
        QImage picture(42, 40, QImage::Format_ARGB32);
        picture.fill(QColor(112, 108, 107));
        QPainter painter(&picture);
        painter.setPen(QColor(70, 68, 67));
        // With a one pixel pen the outline is one pixel larger than the size given, so 41 by 39
        // reaches the last pixels of the 42 by 40 picture.
        painter.drawRect(0, 0, 41, 39);
        painter.setPen(QColor(150, 148, 146));
        painter.drawLine(1, 38, 40, 38);
        painter.drawLine(40, 1, 40, 38);
        // The painter has to let go of the picture before it is handed on.
        painter.end();
        KQCtlRegisterBitmapImage(ModuleInstance(), IDB_SURROUND_PAD, picture);
        return true;
    }();
    (void)registered;
}

// Limits a value to 0..1. Both tests are written negated so that NaN, which fails every
// comparison, comes out as 1 instead of passing through; 1.7 gives 1 and -0.2 gives 0.
float Clamp01(float value)
{
    if (!(value < 1.0f))
        value = 1.0f;
    if (!(value > 0.0f))
        value = 0.0f;
    return value;
}

// A RECT's right and bottom lie just outside the area, while a QRect built from two points
// includes both. Taking one off keeps the size: {0, 0, 10, 10} becomes 10 by 10.
QRect FromRect(const RECT& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

HRESULT KQReadVuSettings(VuSettings* out, const wchar_t* prefix)
{
    if (!out)
        return E_POINTER;
    CKQCPMHelper cpm;
    const wchar_t* names[7] = {L"VU Peak Level", L"VU Scale", L"VU HeadRoom", L"VU Alignment",
                               L"VU Graduations", L"VU Peak Hold", L"VU Max Hold"};
    // Values collect in locals and reach `out` only after all seven were read, which is what keeps
    // it untouched on failure.
    double numbers[5] = {};
    BOOL flags[2] = {};
    for (int i = 0; i < 7; ++i) {
        // The first five names are numbers and the last two are flags; the order of `names` and
        // this split must change together.
        const VARTYPE type = i < 5 ? VT_R8 : VT_BOOL;
        VARIANT value;
        VariantInit(&value);
        value.vt = type;
        const std::wstring name = std::wstring(prefix ? prefix : L"") + names[i];
        HRESULT hr = cpm.GetAmbientValue(name.c_str(), value);
        // S_FALSE counts as success for SUCCEEDED, so it is turned into a real failure before the
        // tests below.
        if (hr == S_FALSE)
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = VariantChangeType(&value, &value, 0, type);
        if (FAILED(hr)) {
            VariantClear(&value);
            return hr;
        }
        // Names 5 and 6 land in flags 0 and 1. A VARIANT_BOOL is -1 when true, so it is brought to
        // TRUE here.
        if (i < 5)
            numbers[i] = value.dblVal;
        else
            flags[i - 5] = value.boolVal ? TRUE : FALSE;
        VariantClear(&value);
    }
    *out = VuSettings{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], flags[0], flags[1]};
    return S_OK;
}

QWidget* KQCreatePreviewMeter(QWidget* parent, QRect rect)
{
    HWND window = KQCtlCreateWindow(L"static", L";class=kqnewvuctrl", KQ_WS_CHILD | KQ_WS_VISIBLE, 0, parent);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    if (!widget)
        return nullptr;
    widget->setGeometry(rect);
    // The control object is told its size separately from the widget's geometry.
    if (CKqBase* control = CKqBase::FromHandle(window))
        control->OnSize(rect.width(), rect.height());
    return widget;
}

// A null meter and a widget without the meter interface get the same answer, E_NOINTERFACE. The
// scale is set before the value, and the result is that of setting the value.
HRESULT KQShowPreviewMeter(QWidget* meter, const VuSettings& settings, double value)
{
    auto* face = meter ? static_cast<IKQVuMeter*>(KQCtlQueryControl(KQCtlFindWindow(meter), IID_IKQVuMeter)) : nullptr;
    if (!face)
        return E_NOINTERFACE;
    face->SetMeterScale(settings.peak, settings.scale, settings.headroom, settings.alignment, settings.graduations,
                        settings.peakHold, settings.maxHold);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return face->SetValue(&v);
}

HRESULT KQPreviewMeterSettings(QWidget* meter, VuSettings* out)
{
    auto* face = meter ? static_cast<IKQVuMeter*>(KQCtlQueryControl(KQCtlFindWindow(meter), IID_IKQVuMeter)) : nullptr;
    if (!face || !out)
        return E_NOINTERFACE;
    return face->GetMeterScale(&out->peak, &out->scale, &out->headroom, &out->alignment, &out->graduations,
                               &out->peakHold, &out->maxHold);
}

QColor ColourOf(COLORREF colour)
{
    // A COLORREF keeps red in its lowest byte, unlike Qt's packed colours, so the channels are
    // taken out one by one.
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// ---- the router ----

CRouterCtrl::CRouterCtrl(QWidget* parent, int id) : QWidget(parent), m_id(id)
{
    // The starting routing is straight through: channel i goes to output i alone, so masks[0] is 1
    // and masks[3] is 8.
    for (int i = 0; i < 8; ++i)
        m_routing.masks[i] = 1u << i;
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setFamily(QStringLiteral("Sans Serif"));
    // Cell size is measured from this font, so a change here also resizes the grid and the areas
    // that clicks hit.
    m_font.setPixelSize(8);
    m_font.setWeight(QFont::Normal);
    m_font.setStyleStrategy(QFont::NoAntialias);
}

CRouterCtrl::~CRouterCtrl() = default;

// Null leaves the routing as it is. No signal is sent, so an owner may call this from its own
// routingChanged handler without being called again.
void CRouterCtrl::SetRouting(const TrackRoutingBlock* routing)
{
    if (!routing)
        return;
    m_routing = *routing;
    repaint();
}

std::vector<std::wstring> CRouterCtrl::ChannelLabels(int formatCode)
{
    UINT id = 0;
    switch (formatCode) {
    case 1:
        id = IDS_LABELS_MONO;
        break;
    case 2:
        id = IDS_LABELS_STEREO;
        break;
    case 3:
        id = IDS_LABELS_QUAD;
        break;
    case 4:
        id = IDS_LABELS_LCRS;
        break;
    case 5:
        id = IDS_LABELS_4STREAMS;
        break;
    case 6:
        id = IDS_LABELS_51;
        break;
    case 7:
        id = IDS_LABELS_61;
        break;
    case 8:
        id = IDS_LABELS_71;
        break;
    case 9:
        id = IDS_LABELS_8STREAMS;
        break;
    default:
        return {};
    }
    // The buffer starts zeroed, so a string that fails to load yields no labels; a text of more
    // than 63 characters is cut off.
    wchar_t text[64] = {};
    LoadStringW(ModuleInstance(), id, text, 64);
    std::vector<std::wstring> labels;
    std::wstring token;
    // The text is split at each bar. An empty piece between two bars is kept, so the labels after
    // it stay at their channel's index.
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L'|') {
            labels.push_back(token);
            token.clear();
        } else {
            token.push_back(*p);
        }
    }
    // The last piece has no bar after it and is added here; a text that ends in a bar adds no
    // empty label.
    if (!token.empty())
        labels.push_back(token);
    return labels;
}

QImage CRouterCtrl::Render()
{
    // A painter cannot work on an empty image, so a widget without size still gets one pixel. The
    // image starts uninitialised and relies on Paint filling the background first.
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter painter(&image);
    Paint(painter);
    return image;
}

void CRouterCtrl::Paint(QPainter& painter)
{
    painter.fillRect(QRect(0, 0, width(), height()), ColourOf(KQGetBackgroundColor()));
    const QColor line = isEnabled() ? QColor(105, 104, 103) : QColor(120, 120, 120);
    painter.setPen(QPen(line, 0));
    painter.setFont(m_font);
    // One cell is as large as the text "LFE" in the grid's font. The 1000 by 1000 area only gives
    // the measurement room.
    const QRect measured = QFontMetrics(m_font).boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignCenter, "LFE");
    m_cellWidth = measured.width();
    m_cellHeight = measured.height();
    const int w = m_cellWidth;
    const int h = m_cellHeight;
    // Rows stop at 32 because each output is one bit of a 32 bit mask, and columns at 8, the
    // number of masks the constructor fills. ClickAt repeats both limits.
    const int rows = static_cast<int>(std::min<std::uint32_t>(m_routing.output.m_channels, 32));
    const int columns = static_cast<int>(std::min<std::uint32_t>(m_routing.postPan.m_channels, 8));
    const std::vector<std::wstring> rowLabels = ChannelLabels(m_routing.output.GetTrackFormat());
    const std::vector<std::wstring> columnLabels = ChannelLabels(m_routing.postPan.GetTrackFormat());

    // Outputs run down the grid with labels to its right; the channels after the pan stage run
    // across with labels below. A row or column beyond the label list is drawn without one.
    for (int r = 0; r < rows; ++r) {
        painter.drawLine(0, r * h, columns * w, r * h);
        if (static_cast<std::size_t>(r) < rowLabels.size())
            painter.drawText(QRect(columns * w + 2, r * h, w, h), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdWString(rowLabels[static_cast<std::size_t>(r)]));
    }
    // The loop draws the top edge of each row, so the bottom edge is still to be drawn; the right
    // edge after the column loop is the same case.
    painter.drawLine(0, rows * h, columns * w, rows * h);
    for (int c = 0; c < columns; ++c) {
        painter.drawLine(c * w, 0, c * w, rows * h);
        if (static_cast<std::size_t>(c) < columnLabels.size())
            painter.drawText(QRect(c * w, rows * h, w, h), Qt::AlignCenter,
                             QString::fromStdWString(columnLabels[static_cast<std::size_t>(c)]));
    }
    painter.drawLine(columns * w, 0, columns * w, rows * h);

    // The mark is sized by the shorter cell side. For a 14 by 8 cell m is 8, so the mark is 7 by 5
    // pixels, set 4 in from the left and 2 from the top.
    const int m = std::min(w, h);
    painter.setBrush(ColourOf(KQGetForegroundColor()));
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            if (m_routing.masks[c] & (1u << r))
                painter.drawRoundedRect(QRect(c * w + (w - m + 3) / 2, r * h + 2, m - 1, m - 3), 1.5, 1.5);
}

void CRouterCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render());
}

// Finds the cell by integer division: with 14 by 8 cells, (30, 17) is column 2, row 2. Negative
// points are refused first, because division rounds towards zero and -3 would count as column 0.
void CRouterCtrl::ClickAt(QPoint point)
{
    // Before the first paint there is no cell size to hit.
    if (m_cellWidth <= 0 || m_cellHeight <= 0 || point.x() < 0 || point.y() < 0)
        return;
    const int column = point.x() / m_cellWidth;
    const int row = point.y() / m_cellHeight;
    // A click on the labels falls outside these limits and changes nothing; the row limit also
    // keeps the shift below within 32 bits.
    if (column >= static_cast<int>(std::min<std::uint32_t>(m_routing.postPan.m_channels, 8)) ||
        row >= static_cast<int>(std::min<std::uint32_t>(m_routing.output.m_channels, 32)))
        return;
    m_routing.masks[column] ^= 1u << row;
    repaint();
    // The receiver gets a pointer to the control's own block, which later clicks change, so it
    // must copy what it wants to keep.
    Q_EMIT routingChanged(m_id, &m_routing);
}

void CRouterCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ClickAt(event->position().toPoint());
    // QWidget's handler ignores the event, which lets the press travel on to the parent.
    QWidget::mousePressEvent(event);
}

void CRouterCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        repaint();
}

// ---- the surround pad ----

CSurroundPan::CSurroundPan(QWidget* parent, int id) : QWidget(parent), m_id(id)
{
    // Registration comes first because the image list below asks for the picture by its id.
    RegisterPadPicture();
    m_background = new CKqImageList();
    const int ids[1] = {static_cast<int>(IDB_SURROUND_PAD)};
    const RECT repeat{9, 9, 32, 32};
    m_background->Create(1, ids, &repeat, ModuleInstance());
    // This is the grey the picture itself is filled with; the two should be changed together.
    m_background->SetFillColour(RGB(112, 108, 107));
}

CSurroundPan::~CSurroundPan()
{
    // The header only declares the image list's class, so the deletion has to stand here, where
    // the full type is known.
    delete m_background;
}

// The top left corner stays and the longer side shrinks: 60 by 40 at (5, 5) becomes 40 by 40 at
// (5, 5).
void CSurroundPan::PreCreateWindow(QRect& rect)
{
    const int side = std::min(rect.width(), rect.height());
    rect.setSize(QSize(side, side));
}

void CSurroundPan::Create(QRect rect)
{
    PreCreateWindow(rect);
    setGeometry(rect);
}

void CSurroundPan::SetPoint(float x, float y, float divergence)
{
    // The raw arguments are compared with the clamped stored values, so x = 1.5 repaints again
    // even when 1.0 is already stored.
    if (x == m_x && y == m_y && divergence == m_divergence)
        return;
    m_x = Clamp01(x);
    m_y = Clamp01(y);
    m_divergence = Clamp01(divergence);
    // No signal is sent; panChanged reports only the mouse.
    RepaintNow();
}

// Each pointer may be null when the caller does not want that value.
void CSurroundPan::GetPoint(float* x, float* y, float* divergence) const
{
    if (x)
        *x = m_x;
    if (y)
        *y = m_y;
    if (divergence)
        *divergence = m_divergence;
}

QImage CSurroundPan::Render()
{
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter painter(&image);
    Paint(painter);
    return image;
}

void CSurroundPan::Paint(QPainter& painter)
{
    ++m_paints;
    const RECT client{0, 0, width(), height()};
    m_background->Draw(painter, client, 0, 0x1C00);
    // Clipping four pixels in keeps the dot and the ring off the rim when the point is near an
    // edge.
    painter.setClipRect(QRect(4, 4, width() - 8, height() - 8));
    const QColor colour = isEnabled() ? QColor(189, 188, 186) : QColor(120, 120, 120);
    painter.setPen(QPen(colour, 0));
    // W and H are the last pixel's index, not the size, so a coordinate of 1 falls on the last
    // pixel.
    const int W = width() - 1;
    const int H = height() - 1;
    painter.drawLine(W / 2, 8, W / 2, H - 8);
    painter.drawLine(8, H / 2, W - 8, H / 2);
    const int cx = static_cast<int>(std::trunc(W * m_x));
    const int cy = static_cast<int>(std::trunc(H * m_y));
    const int d = static_cast<int>(std::trunc(0.15 * W));
    painter.setBrush(colour);
    painter.drawEllipse(FromRect(RECT{cx - d / 2, cy - d / 2, cx + d / 2, cy + d / 2}));
    // The ring's diameter is the divergence as a share of the width, at least a tenth so that it
    // stays visible at 0. In a pad 101 wide with x = 0.5, a divergence of 0.4 gives 40 and a ring
    // from 30 to 70; 0 gives 45 to 55.
    const double s = m_divergence > 0.1f ? m_divergence : 0.1;
    const int outline = static_cast<int>(std::trunc(s * W));
    // Both sides use the same halved number, so the average of the edges is exactly the centre.
    // ButtonDown depends on that.
    m_hitRect = RECT{cx - outline / 2, cy - outline / 2, cx + outline / 2, cy + outline / 2};
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(FromRect(m_hitRect));
}

// Uses repaint() and not update(), because it paints before returning and so m_hitRect follows the
// point without delay.
void CSurroundPan::RepaintNow()
{
    if (isVisible()) {
        repaint();
    } else {
        // A hidden pad still keeps its drawn outline for the next hit.
        Render();
    }
}

void CSurroundPan::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render());
}

// Keeps the distance from the press to the drawn centre so the point does not jump to the cursor.
// With the centre at 50 and a press at 54, m_dx is -4, and a move to 60 puts the centre at 56. A
// press anywhere on the pad starts a drag.
void CSurroundPan::ButtonDown(QPoint point)
{
    m_dx = (m_hitRect.left + m_hitRect.right) / 2 - point.x();
    m_dy = (m_hitRect.top + m_hitRect.bottom) / 2 - point.y();
    m_dragging = TRUE;
    Q_EMIT panChanged(m_id, 1);
}

void CSurroundPan::MouseMove(QPoint point)
{
    if (!m_dragging)
        return;
    // The same span that Paint uses, so a position maps back to where it is drawn; the minimum of
    // 1 prevents a division by zero.
    const int w = std::max(1, width() - 1);
    const int h = std::max(1, height() - 1);
    m_x = Clamp01(static_cast<float>(point.x() + m_dx) / static_cast<float>(w));
    m_y = Clamp01(static_cast<float>(point.y() + m_dy) / static_cast<float>(h));
    RepaintNow();
    Q_EMIT panChanged(m_id, 0);
}

// Does not ask whether a drag is on. Qt sends press, release, double click, release for a double
// click, so the owner sees phases 1, 2, 0, 2.
void CSurroundPan::ButtonUp()
{
    m_dx = m_dy = 0;
    m_dragging = FALSE;
    RepaintNow();
    Q_EMIT panChanged(m_id, 2);
}

// The point stays where the last move put it. Nothing in the picture depends on the drag, so there
// is no repaint.
void CSurroundPan::OnCancelMode()
{
    m_dx = m_dy = 0;
    m_dragging = FALSE;
}

// Goes to the middle of the top edge, not to the (0.5, 0.5) a new pad starts with, and keeps the
// divergence.
void CSurroundPan::DoubleClick()
{
    m_x = 0.5f;
    m_y = 0.0f;
    RepaintNow();
    Q_EMIT panChanged(m_id, 0);
}

void CSurroundPan::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ButtonDown(event->position().toPoint());
}

void CSurroundPan::mouseMoveEvent(QMouseEvent* event)
{
    // Qt also sends moves while another button is held; MouseMove drops them because no drag is
    // on.
    MouseMove(event->position().toPoint());
}

void CSurroundPan::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ButtonUp();
}

void CSurroundPan::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        DoubleClick();
}

void CSurroundPan::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        RepaintNow();
    else if (event->type() == QEvent::WindowDeactivate && m_dragging)
        OnCancelMode();
}

// ---- the VU row ----

CVuCtrl::CVuCtrl(QWidget* parent, int id) : QWidget(parent), m_id(id) {}

CVuCtrl::~CVuCtrl()
{
    // The meters are child widgets and end with this one.
    m_meters.clear();
}

// The values are kept as well as applied, so meters that SetMeterCount makes later start with
// them.
int CVuCtrl::Configure(double peak, double scale, double headroom, double alignment, double graduations,
                       BOOL peakHold, BOOL maxHold)
{
    m_peak = peak;
    m_scale = scale;
    m_headroom = headroom;
    m_alignment = alignment;
    m_graduations = graduations;
    m_peakHold = peakHold;
    m_maxHold = maxHold;
    ApplyConfiguration();
    return 0;
}

void CVuCtrl::ApplyConfiguration()
{
    const std::size_t n = m_meters.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto* meter = static_cast<IKQVuMeter*>(KQCtlQueryControl(m_meters[i], IID_IKQVuMeter));
        if (!meter)
            continue;
        // Only the last meter carries the scale's graduations.
        meter->SetMeterScale(m_peak, m_scale, m_headroom, m_alignment, i + 1 == n ? m_graduations : 0.0, m_peakHold,
                             m_maxHold);
        // Layout comes through here too, so resizing the row or changing its meter count also
        // clears held peaks.
        meter->ResetPeak(0);
    }
}

int CVuCtrl::SetLevels(const float* levels, int count)
{
    if (!levels)
        return 0;
    // Meters past `count` keep what they last showed, and a negative count changes none.
    for (int i = 0; i < count && i < MeterCount(); ++i) {
        auto* meter = static_cast<IKQVuMeter*>(KQCtlQueryControl(Meter(i), IID_IKQVuMeter));
        if (!meter)
            continue;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        value.dblVal = levels[i];
        meter->SetValue(&value);
    }
    return 0;
}

void CVuCtrl::Reset()
{
    for (HWND window : m_meters)
        if (auto* meter = static_cast<IKQVuMeter*>(KQCtlQueryControl(window, IID_IKQVuMeter)))
            meter->ResetPeak(0);
}

int CVuCtrl::SetMeterCount(int n)
{
    n = std::max(0, n);
    while (MeterCount() > n) {
        // The widget is looked up through the handle, so it must be deleted before the handle
        // leaves the list.
        delete KQCtlWidgetFromWindow(m_meters.back());
        m_meters.pop_back();
    }
    while (MeterCount() < n) {
        HWND window =
            KQCtlCreateWindow(L"static", L";class=kqnewvuctrl", KQ_WS_CHILD | KQ_WS_VISIBLE, MeterCount(), this);
        QWidget* widget = KQCtlWidgetFromWindow(window);
        auto* meter = static_cast<IKQVuMeter*>(KQCtlQueryControl(window, IID_IKQVuMeter));
        if (!meter) {
            delete widget;
            // Stops at the first meter that cannot be made, since trying again could loop forever.
            // The result is still 0, so MeterCount() tells how many there are.
            break;
        }
        KQCtlSetWindowInstance(window, ModuleInstance());
        widget->setGeometry(0, 0, 10, 100);
        // Each new meter gets the graduations at first; the Layout call below takes them from all
        // but the last.
        meter->SetMeterScale(m_peak, m_scale, m_headroom, m_alignment, m_graduations, m_peakHold, m_maxHold);
        m_meters.push_back(window);
    }
    Layout();
    return 0;
}

void CVuCtrl::Layout()
{
    // Adding or removing meters changes which one is last, so the settings are applied again
    // before placing.
    ApplyConfiguration();
    const int n = MeterCount();
    for (int i = 0; i < n; ++i) {
        QWidget* widget = KQCtlWidgetFromWindow(Meter(i));
        if (!widget)
            continue;
        // Meters stand 11 pixels apart, and the last is 33 wide to leave room for its graduations.
        // Three meters start at 0, 11 and 22 and take 55 pixels in all.
        widget->setGeometry(11 * i, 0, i + 1 == n ? 33 : 11, std::max(0, height() - 5));
        if (auto* control = CKqBase::FromHandle(Meter(i)))
            control->OnSize(widget->width(), widget->height());
        // Qt keeps a child added to a parent already on screen hidden until it is shown.
        widget->show();
    }
}

void CVuCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

} // namespace sonvar
