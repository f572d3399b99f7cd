// The gradient slider.
#include "wickel/gradient_slider.h"

#include "wickel/colour_models.h"
#include "colour_util.h"
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <kestral/colour.h>

#include <platform/gdi.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace {

// Layout applies these as fixed sizes: the thickness of a horizontal strip and the width of a
// vertical one. The length follows the widget.
constexpr int kStripThickness = 12;
constexpr int kVerticalWidth = 18;
constexpr int kMarkerWidth = 9;
constexpr int kMarkerHeight = 5;

// Our own marker: a small dark triangle pointing up, green where it is clear.
void RegisterGradientBitmaps()
{
    // The static initialiser runs its lambda once per process, so calling this from each control's
    // OnCreate registers the bitmap a single time.
    static const bool registered = [] {
        QImage marker(kMarkerWidth, kMarkerHeight, QImage::Format_RGB32);
        marker.fill(QColor(0, 255, 0));
        // Row y covers x from 4 - y to 4 + y, so the last row, y = 4, runs from 0 to 8 and just
        // fits the nine-pixel width. The literal 4 is tied to kMarkerWidth and kMarkerHeight;
        // change one without the others and pixels fall outside the image or off centre. The edge
        // and bottom row are black, the inside nearly white.
        for (int y = 0; y < kMarkerHeight; ++y)
            for (int x = 4 - y; x <= 4 + y; ++x)
                marker.setPixelColor(x, y, y == kMarkerHeight - 1 || x == 4 - y || x == 4 + y ? QColor(0, 0, 0)
                                                                                              : QColor(240, 240, 240));
        KQCtlRegisterBitmapImage(KQCtlGetModuleInstance(), KQGRADIENT_MARKER_BITMAP, marker);
        return true;
    }();
    (void)registered;
}

// One channel of the integer stepper: n steps from start to end.
struct Stepper {
    // Integer error-stepping: inc is the whole part of each step and rem the remainder left to
    // spread out. n is a divisor and must not be zero; BuildGradient sees to that by returning
    // early for strips under two pixels.
    Stepper(int start, int end, int n) : value(start), n(n), inc((end - start) / n), rem(std::abs((end - start) % n)),
                                         sign(end >= start ? 1 : -1)
    {
    }
    // Returns the present value, then advances. From 0 to 10 with n = 4, inc is 2 and rem is 2, so
    // five calls give 0, 2, 5, 7, 10: the end is hit exactly on call n + 1. From 10 to 0 they give
    // 10, 8, 5, 3, 0.
    int Next()
    {
        const int out = value;
        value += inc;
        acc += rem;
        // acc gathers remainders in units of 1/n. Once it reaches n a whole unit is owed, paid in
        // the direction of travel, hence sign rather than a plain increment.
        if (acc >= n) {
            acc -= n;
            value += sign;
        }
        return out;
    }
    int value;
    int n;
    int inc;
    int rem;
    int sign;
    int acc = 0;
};

// Keeps the low eight bits of each channel, so a value of 256 wraps to 0 rather than clamping to
// 255. qRgb makes the pixel opaque.
QRgb Rgb(int r, int g, int b)
{
    return qRgb(r & 0xFF, g & 0xFF, b & 0xFF);
}



} // namespace

KQ_BEGIN_CTLPROPMAP(CGradientSlider, CKqBase)
    KQ_CTLPROP(CGradientSlider, L"Horizontal", VT_BOOL, &GUID_NULL, m_bHorizontal)
    KQ_CTLPROP(CGradientSlider, L"Type", VT_I4, &GUID_NULL, m_nType)
KQ_END_CTLPROPMAP()

CGradientSlider::CGradientSlider()
{
    // The nested face object holds no state of its own; it reaches the control through this
    // pointer, so it must be set before a caller can get the interface.
    m_xGradientSlider.m_pThis = this;
    SetValueType(VT_R8);
    const VARIANT zero = ColourR8(0);
    CKqBase::SetValue(&zero);
    m_nNotifyTime = 50;
    m_bSyncScrub = TRUE;
}

CGradientSlider::~CGradientSlider() = default;

// Any other interface id gives null. No reference is added here.
IUnknown* CGradientSlider::GetControlFace(REFIID riid)
{
    return riid == IID_IKQGradientSlider ? &m_xGradientSlider : nullptr;
}

QWidget* CGradientSlider::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Render fills a picture of the widget's full size, so Qt need not erase the background before
    // painting.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setMouseTracking(true);
    return widget;
}

int CGradientSlider::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // Has to come before the load below, which looks the marker up by the key registered here.
    RegisterGradientBitmaps();
    if (QImage marker = KQCtlLoadKeyedBitmap(KQGRADIENT_MARKER_BITMAP); !marker.isNull())
        m_marker = marker;
    m_hContext = KQCtlModuleTablet().OpenControlContext(GetCtlWindow(), L"Color wheel control");
    if (QWidget* widget = GetWidget())
        Layout(widget->width(), widget->height());
    return 0;
}

// The drag is ended first, so the cursor comes back and the parent gets its end-of-scrub notice
// before the base class tears down. Clearing the context handle afterwards turns the tablet
// branches elsewhere into no-ops.
void CGradientSlider::OnDestroy()
{
    CancelDrag();
    CKqBase::OnDestroy();
    const CKqWintab& tablet = KQCtlModuleTablet();
    if (m_hContext && !tablet.IsUnavailable())
        tablet.Entries().WTClose(m_hContext);
    m_hContext = nullptr;
}

void CGradientSlider::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    Layout(width, height);
}

// Places the strip and makes a fresh image for it. A horizontal strip hugs the bottom edge: at
// height 30 it covers rows 18 to 29. A vertical one hugs the left edge over the full height.
void CGradientSlider::Layout(int width, int height)
{
    m_rcStrip = m_bHorizontal ? RECT{0, height - kStripThickness, width, height} : RECT{0, 0, kVerticalWidth, height};
    // The type can also arrive through the property map, which does not pass SetGradientType's
    // check. The cast to UINT turns a negative number into a huge one, so one comparison rejects
    // both ends. The strip rectangle is set even then, but no image is made.
    if (static_cast<UINT>(m_nType) > KQGRADIENT_ALPHA)
        return;
    const int w = m_rcStrip.right - m_rcStrip.left;
    const int h = m_rcStrip.bottom - m_rcStrip.top;
    // An empty strip gets a null image, which BuildGradient and Render both test for. A new QImage
    // has undefined pixels, so the dirty flag must follow.
    m_gradient = w > 0 && h > 0 ? QImage(w, h, QImage::Format_RGB32) : QImage();
    m_bDirty = TRUE;
}

// Either property can change the strip's shape or whether it has an image at all, so the layout is
// redone in full and not just the colours.
void CGradientSlider::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    CKqBase::OnCtlPropertyChanged(name, id, index);
    if (QWidget* widget = GetWidget()) {
        Layout(widget->width(), widget->height());
        widget->update();
    }
}

HRESULT CGradientSlider::SetGradientType(UINT type)
{
    if (type > KQGRADIENT_ALPHA)
        return E_INVALIDARG;
    // Must be read before m_nType is overwritten. While the type was out of range Layout made no
    // image, so the first valid type needs a full layout; a switch between valid types can refill
    // the image already there.
    const bool wasNone = static_cast<UINT>(m_nType) > KQGRADIENT_ALPHA;
    m_nType = static_cast<LONG>(type);
    QWidget* widget = GetWidget();
    if (wasNone && widget)
        Layout(widget->width(), widget->height());
    else
        m_bDirty = TRUE;
    Redraw();
    return S_OK;
}

// Like the other colour setters, this only records its input and marks the image stale. The
// rebuild waits for Gradient() at the next render, so several calls before one repaint cost a
// single rebuild.
void CGradientSlider::SetEndColors(COLORREF start, COLORREF end)
{
    m_start = start;
    m_end = end;
    m_bDirty = TRUE;
    Redraw();
}

// Sets what stays constant along a hue strip; the hue itself comes from the pixel's position.
void CGradientSlider::SetHueSV(double saturation, double value)
{
    m_hueSaturation = static_cast<float>(saturation);
    m_hueValue = static_cast<float>(value);
    m_bDirty = TRUE;
    Redraw();
}

// Sets what stays constant along a lightness strip. These remain doubles because BuildGradient
// hands their addresses to SetColorAsHLSA.
void CGradientSlider::SetHueSaturation(double hue, double saturation)
{
    m_lightHue = hue;
    m_lightSaturation = saturation;
    m_bDirty = TRUE;
    Redraw();
}

void CGradientSlider::SetAlphaColor(COLORREF colour)
{
    m_alphaColour = colour;
    m_bDirty = TRUE;
    Redraw();
}

// Leaves the dirty flag alone: the marker is painted over the cached gradient in Render, so a new
// value needs a repaint but no rebuild.
void CGradientSlider::SetSliderValue(const VARIANT* value)
{
    CKqBase::SetValue(value);
    Redraw();
}

void CGradientSlider::Redraw()
{
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Converts into a local variant, leaving m_value as stored, and falls back to 0 when the
// conversion fails. The result may lie outside 0 to 1; callers that need the range clamp it
// themselves.
double CGradientSlider::Value() const
{
    VARIANT v;
    VariantInit(&v);
    if (FAILED(VariantChangeType(&v, &m_value, 0, VT_R8)))
        return 0;
    return v.dblVal;
}

void CGradientSlider::StoreValue(double value)
{
    const VARIANT v = ColourR8(value);
    CKqBase::SetValue(&v);
}

// Maps the value to a pixel, the inverse of PositionValue apart from truncation. On a strip 101
// long, 0.25 is 25 pixels from the left when horizontal, and 75 from the top when vertical, as 0
// sits at the bottom. The other coordinate is the middle of the strip.
POINT CGradientSlider::MarkerPosition() const
{
    const double v = std::clamp(Value(), 0.0, 1.0);
    const int w = m_rcStrip.right - m_rcStrip.left;
    const int h = m_rcStrip.bottom - m_rcStrip.top;
    if (m_bHorizontal)
        return POINT{static_cast<LONG>(v * (w - 1) + m_rcStrip.left), m_rcStrip.top + h / 2};
    return POINT{m_rcStrip.left + w / 2, static_cast<LONG>((h - 1) * (1 - v) + m_rcStrip.top)};
}

void CGradientSlider::BuildGradient()
{
    if (m_gradient.isNull() || static_cast<UINT>(m_nType) > KQGRADIENT_ALPHA)
        return;
    const int w = m_gradient.width();
    const int h = m_gradient.height();
    // Nothing to blend across fewer than two pixels.
    if ((m_bHorizontal ? w : h) < 2)
        return;
    const UINT type = static_cast<UINT>(m_nType);
    if (m_bHorizontal) {
        // Apart from the alpha type, the colours depend on x alone, so one row is worked out and
        // copied to every line.
        std::vector<QRgb> row(static_cast<std::size_t>(w));
        if (type == KQGRADIENT_LINEAR) {
            // There are w - 1 steps between w pixels, so the last pixel gets the end colour
            // exactly. Red from 0 to 255 over five pixels gives 0, 63, 127, 191, 255.
            Stepper r(GetRValue(m_start), GetRValue(m_end), w - 1);
            Stepper g(GetGValue(m_start), GetGValue(m_end), w - 1);
            Stepper b(GetBValue(m_start), GetBValue(m_end), w - 1);
            for (int i = 0; i < w; ++i)
                row[static_cast<std::size_t>(i)] = Rgb(r.Next(), g.Next(), b.Next());
        } else if (type == KQGRADIENT_HUE) {
            // Dividing by w keeps the hue below 1, which would be the same red as 0; at w = 360
            // the last pixel is 359/360.
            for (int i = 0; i < w; ++i)
                row[static_cast<std::size_t>(i)] =
                    0xFF000000u | HsvToPixel(static_cast<float>(i) / w, m_hueSaturation, m_hueValue);
        } else if (type == KQGRADIENT_LIGHTNESS) {
            for (int i = 0; i < w; ++i) {
                qbILColor c;
                const double lightness = static_cast<double>(i) / w;
                const double alpha = 1;
                c.SetColorAsHLSA(&m_lightHue, &lightness, &m_lightSaturation, &alpha);
                row[static_cast<std::size_t>(i)] = Rgb(static_cast<int>(c.GetRed() * 255),
                                                       static_cast<int>(c.GetGreen() * 255),
                                                       static_cast<int>(c.GetBlue() * 255));
            }
        }
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_gradient.scanLine(y));
            if (type != KQGRADIENT_ALPHA) {
                std::copy(row.begin(), row.end(), line);
                continue;
            }
            // A checkerboard of 12 x 6 cells seen through the colour.
            const int band = (y / 6) % 2;
            for (int i = 0; i < w; ++i) {
                // Cells alternate along both axes. At y = 7 the band is 1, so x = 5 gives an odd
                // sum and black, while x = 13 gives an even sum and grey 128.
                const int grey = ((i / 12) % 2 + band) % 2 == 0 ? 128 : 0;
                const double a = static_cast<double>(i) / w;
                // Blends one channel over the checkerboard, with opacity rising from the left.
                // With a = 0.25, channel 200 and grey 128, it is 50 + 96 = 146.
                auto mix = [&](int channel) { return static_cast<int>(a * channel + static_cast<int>((1 - a) * grey)); };
                line[i] = Rgb(mix(GetRValue(m_alphaColour)), mix(GetGValue(m_alphaColour)), mix(GetBValue(m_alphaColour)));
            }
        }
        return;
    }
    // Vertical: rows counted from the bottom, a two-pixel margin either side.
    const COLORREF back = KQCtlGetBackgroundColor();
    const QRgb background = Rgb(GetRValue(back), GetGValue(back), GetBValue(back));
    const COLORREF from = type == KQGRADIENT_ALPHA ? m_alphaColour : m_start;
    Stepper r(GetRValue(m_start), GetRValue(m_end), h - 1);
    Stepper g(GetGValue(m_start), GetGValue(m_end), h - 1);
    Stepper b(GetBValue(m_start), GetBValue(m_end), h - 1);
    r.value = GetRValue(from);
    g.value = GetGValue(from);
    b.value = GetBValue(from);
    for (int row = 0; row < h; ++row) {
        QRgb colour = 0;
        if (type == KQGRADIENT_HUE) {
            colour = 0xFF000000u | HsvToPixel(static_cast<float>(row) / h, m_hueSaturation, m_hueValue);
        } else {
            const int cr = r.Next();
            const int cg = g.Next();
            const int cb = b.Next();
            colour = Rgb(cr, cg, cb);
        }
        // Row 0 goes to the lowest scan line, which puts the start of the gradient at the bottom,
        // where MarkerPosition places the value 0.
        auto* line = reinterpret_cast<QRgb*>(m_gradient.scanLine(h - 1 - row));
        for (int x = 0; x < w; ++x)
            line[x] = x < 2 || x >= 16 ? background : colour;
    }
}

// The only way Render gets the image, and where the dirty flag is cleared. Code that changes
// anything BuildGradient reads must set the flag, or the old picture stays.
const QImage& CGradientSlider::Gradient()
{
    if (m_bDirty) {
        BuildGradient();
        m_bDirty = FALSE;
    }
    return m_gradient;
}

// Builds the whole widget picture afresh: background, cached gradient, then marker. Without a
// widget or with an empty one it returns a null image; with an invalid type, just the background.
QImage CGradientSlider::Render()
{
    const QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(ColourQ(KQCtlGetBackgroundColor()));
    const QImage& gradient = Gradient();
    if (static_cast<UINT>(m_nType) > KQGRADIENT_ALPHA || gradient.isNull())
        return picture;
    QPainter painter(&picture);
    const bool enabled = widget->isEnabled() && (!widget->parentWidget() || widget->parentWidget()->isEnabled());
    const QRect strip(m_rcStrip.left, m_rcStrip.top, m_rcStrip.right - m_rcStrip.left, m_rcStrip.bottom - m_rcStrip.top);
    // A disabled strip is flat grey with no marker, so the value is not shown.
    if (!enabled) {
        painter.fillRect(strip, QColor(0xC0, 0xC0, 0xC0));
        return picture;
    }
    painter.drawImage(m_rcStrip.left, m_rcStrip.top, gradient);
    const POINT at = MarkerPosition();
    // At either end of the range the marker reaches past the strip; at value 0 a horizontal one
    // starts four pixels left of it. The clip cuts that off.
    painter.setClipRect(strip);
    if (m_bHorizontal) {
        if (!m_marker.isNull())
            painter.drawImage(at.x - 4, m_rcStrip.bottom - kMarkerHeight, m_marker);
    } else {
        // Inverted outline: drawn twice it is gone.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QColor(0, 0, 0));
        // A one-pixel pen draws one pixel beyond the given width and height, hence the - 1. The
        // outline spans five rows, centred on the marker position.
        painter.drawRect(m_rcStrip.left, at.y - 2, m_rcStrip.right - m_rcStrip.left - 1, 4);
    }
    return picture;
}

// Divides by the strip length less one, so the strip must be at least two pixels long; PressAt
// checks this before calling. The result is not clamped, but a point inside the strip stays within
// 0 to 1.
double CGradientSlider::PositionValue(POINT p) const
{
    const int w = m_rcStrip.right - m_rcStrip.left;
    const int h = m_rcStrip.bottom - m_rcStrip.top;
    if (m_bHorizontal)
        return static_cast<double>(p.x - m_rcStrip.left) / (w - 1);
    return 1 - static_cast<double>(p.y - m_rcStrip.top) / (h - 1);
}

void CGradientSlider::PressAt(POINT p, Qt::KeyboardModifiers keys)
{
    if (m_bDragging || p.x < m_rcStrip.left || p.x >= m_rcStrip.right || p.y < m_rcStrip.top || p.y >= m_rcStrip.bottom)
        return;
    // A strip under two pixels long has no positions to drag over.
    if ((m_bHorizontal ? m_rcStrip.right - m_rcStrip.left : m_rcStrip.bottom - m_rcStrip.top) < 2)
        return;
    // The begin notice goes out before the value changes, so the parent can still read the old
    // value. Both it and the hidden cursor are undone in CancelDrag.
    NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    KQCtlColourShowCursor(FALSE);
    m_bDragging = TRUE;
    // With Shift held the press leaves the value where it is and only starts a fine relative drag;
    // without it the value jumps to the pointer.
    if (!(keys & Qt::ShiftModifier))
        StoreValue(PositionValue(p));
    m_reference = p;
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    Redraw();
}

// Works from the distance moved since m_reference, not the absolute position. On a strip 101 long,
// 20 pixels to the right takes 0.40 to 0.60, or to 0.42 with Shift. While the pen is in proximity
// mouse moves are dropped, as Packet drives the value then and both would count the motion twice.
void CGradientSlider::MoveTo(POINT p, Qt::KeyboardModifiers keys)
{
    if (m_bPenInProximity || !m_bDragging || (p.x == m_reference.x && p.y == m_reference.y))
        return;
    const double factor = (keys & Qt::ShiftModifier) ? 0.1 : 1.0;
    double value = Value();
    if (m_bHorizontal)
        value += factor * (p.x - m_reference.x) / (m_rcStrip.right - m_rcStrip.left - 1);
    else
        value -= factor * (p.y - m_reference.y) / (m_rcStrip.bottom - m_rcStrip.top - 1);
    StoreValue(std::clamp(value, 0.0, 1.0));
    // The hidden cursor is put back on the marker and that point becomes the new reference. The
    // move event caused by the warp then equals m_reference and is ignored by the test at the top.
    m_reference = MarkerPosition();
    if (QWidget* widget = GetWidget()) {
        const QPoint screen = widget->mapToGlobal(QPoint(m_reference.x, m_reference.y));
        KQCtlColourSetCursorPos(POINT{screen.x(), screen.y()});
    }
    if (keys & Qt::ControlModifier) {
        // At once, past the scrub timer's hold.
        const BOOL inTimer = m_bInTimer;
        // The former value is put back afterwards rather than FALSE, so a call made with the flag
        // already set leaves it set.
        m_bInTimer = TRUE;
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
        m_bInTimer = inTimer;
    } else {
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
        Redraw();
    }
}

void CGradientSlider::ReleaseAt(POINT p, Qt::KeyboardModifiers keys)
{
    if (m_bDragging) {
        // The last stretch of movement has to be applied before CancelDrag, because MoveTo does
        // nothing once m_bDragging is clear.
        MoveTo(p, keys);
        CancelDrag();
    }
    const CKqWintab& tablet = KQCtlModuleTablet();
    // Carries out the tablet shutdown that HideToolTip put off while the pen was pressed.
    if (m_bTabletDisablePending && !tablet.IsUnavailable() && m_hContext) {
        tablet.Entries().WTOverlap(m_hContext, FALSE);
        tablet.Entries().WTEnable(m_hContext, FALSE);
    }
}

// Shared by release, destruction and the cancel message. The flag test keeps the cursor and the
// end notice paired with one PressAt. The value reached so far is kept, not rolled back.
void CGradientSlider::CancelDrag()
{
    if (!m_bDragging)
        return;
    KQCtlColourShowCursor(TRUE);
    NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
    m_bDragging = FALSE;
}

// Showing the tip also switches the tablet context on and raises it, and drops any shutdown still
// waiting.
void CGradientSlider::ShowToolTip()
{
    const CKqWintab& tablet = KQCtlModuleTablet();
    if (!tablet.IsUnavailable() && m_hContext) {
        tablet.Entries().WTEnable(m_hContext, TRUE);
        tablet.Entries().WTOverlap(m_hContext, TRUE);
        m_bTabletDisablePending = FALSE;
    }
    CKqBase::ShowToolTip();
}

void CGradientSlider::HideToolTip()
{
    const CKqWintab& tablet = KQCtlModuleTablet();
    if (!tablet.IsUnavailable() && m_hContext) {
        // Switching the context off in mid-stroke would stop the packets that drive the drag, so
        // it is left to ReleaseAt.
        if (m_bPenButtonDown) {
            m_bTabletDisablePending = TRUE;
        } else {
            tablet.Entries().WTOverlap(m_hContext, FALSE);
            tablet.Entries().WTEnable(m_hContext, FALSE);
        }
    }
    CKqBase::HideToolTip();
}

void CGradientSlider::Packet(WPARAM serial, LPARAM context)
{
    const CKqWintab& tablet = KQCtlModuleTablet();
    KQTABLETPACKET packet{};
    if (!tablet.ReadPacket(m_hContext, reinterpret_cast<HCTX>(context), static_cast<UINT>(serial), &packet))
        return;
    if (packet.pkChanged & PK_BUTTONS) {
        if (packet.pkButtons & 1) {
            // The starting point for later differences. If the same packet also reports movement,
            // the difference below comes out as zero and the value does not jump.
            m_lastTablet = POINT{packet.pkX, packet.pkY};
            m_bPenButtonDown = TRUE;
        } else {
            // MoveTo does not move the cursor while the pen is near, so on lifting the tip it is
            // brought to the marker. Only the coordinate along the strip changes; the other keeps
            // its place from m_reference.
            POINT at = m_reference;
            const POINT marker = MarkerPosition();
            if (m_bHorizontal)
                at.x = marker.x;
            else
                at.y = marker.y;
            if (QWidget* widget = GetWidget()) {
                const QPoint screen = widget->mapToGlobal(QPoint(at.x, at.y));
                KQCtlColourSetCursorPos(POINT{screen.x(), screen.y()});
            }
            m_bPenButtonDown = FALSE;
        }
    }
    if (!(packet.pkChanged & (PK_X | PK_Y)) || !m_bDragging)
        return;
    // A tablet packet carries no Qt modifiers, so Shift is asked for at this moment.
    const double factor = (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) ? 0.1 : 1.0;
    double value = Value();
    if (m_bHorizontal)
        value += factor * (packet.pkX - m_lastTablet.x) / (m_rcStrip.right - m_rcStrip.left - 1);
    else
        value += factor * (packet.pkY - m_lastTablet.y) / (m_rcStrip.bottom - m_rcStrip.top - 1);
    StoreValue(std::clamp(value, 0.0, 1.0));
    m_lastTablet = POINT{packet.pkX, packet.pkY};
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    Redraw();
}

LRESULT CGradientSlider::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WT_PACKET: Packet(wParam, lParam); return 0;
    case WT_PROXIMITY:
        if (m_hContext && reinterpret_cast<HCTX>(wParam) == m_hContext) {
            // The low word is set when the pen enters the context, the high word when the change
            // is in hardware proximity. A pen that leaves the context but stays near the tablet
            // has both clear, and the flag keeps its state.
            if (LOWORD(lParam))
                m_bPenInProximity = TRUE;
            else if (HIWORD(lParam))
                m_bPenInProximity = FALSE;
        }
        return 0;
    case WT_CTXOVERLAP:
        // Once the context is covered, the flag is dropped so that mouse moves can drive the
        // slider again.
        if (m_hContext && reinterpret_cast<HCTX>(wParam) == m_hContext && lParam == CXS_OBSCURED)
            m_bPenInProximity = FALSE;
        return 0;
    case kColourCancelMode: CancelDrag(); return 0;
    default: return CKqBase::WindowProc(message, wParam, lParam);
    }
}

bool CGradientSlider::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: KQCtlColourNoteKeys(static_cast<QMouseEvent*>(event)->modifiers()); break;
    default: break;
    }
    KQMOUSEROUTE route;
    route.render = [this] { return Render(); };
    route.press = [this](POINT p, Qt::KeyboardModifiers keys) { PressAt(p, keys); };
    route.move = [this](POINT p, Qt::KeyboardModifiers keys) { MoveTo(p, keys); };
    route.release = [this](POINT p, Qt::KeyboardModifiers keys) { ReleaseAt(p, keys); };
    // The second press of a quick double click arrives as a double-click event; treating it as a
    // press lets it start a drag too.
    route.pressOnDoubleClick = true;
    return RouteMouse(event, route) || CKqBase::OnWidgetEvent(event);
}

// The face ----------------------------------------------------------------------

KQ_FORWARD_UNKNOWN(CGradientSlider, XGradientSlider)
STDMETHODIMP CGradientSlider::XGradientSlider::SetValue(const VARIANT* value)
{
    m_pThis->SetSliderValue(value);
    return S_OK;
}
STDMETHODIMP CGradientSlider::XGradientSlider::GetValue(VARIANT* value)
{
    m_pThis->CKqBase::GetValue(value);
    return S_OK;
}
STDMETHODIMP CGradientSlider::XGradientSlider::SetGradientType(UINT type)
{
    // Hands back E_INVALIDARG when the type is above KQGRADIENT_ALPHA, in which case the control
    // is unchanged.
    return m_pThis->SetGradientType(type);
}
STDMETHODIMP CGradientSlider::XGradientSlider::SetEndColors(COLORREF start, COLORREF end)
{
    m_pThis->SetEndColors(start, end);
    return S_OK;
}
STDMETHODIMP CGradientSlider::XGradientSlider::SetHueSV(double saturation, double value)
{
    m_pThis->SetHueSV(saturation, value);
    return S_OK;
}
STDMETHODIMP CGradientSlider::XGradientSlider::SetHueSaturation(double hue, double saturation)
{
    m_pThis->SetHueSaturation(hue, saturation);
    return S_OK;
}
STDMETHODIMP CGradientSlider::XGradientSlider::SetAlphaColor(COLORREF colour)
{
    m_pThis->SetAlphaColor(colour);
    return S_OK;
}

void KQCtlRegisterGradientSliderClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CGradientSlider", []() -> CKqBase* { return new CGradientSlider; });
        return true;
    }();
    (void)registered;
}
