// The colour wheel: layout, the area's images, the slider and the faces.
#include "wickel/colour_wheel.h"

#include "wickel/colour_models.h"
#include "colour_util.h"
#include "wickel/gradient_slider.h"
#include "wickel/module.h"
#include "wickel/notify.h"
#include "wickel/windows.h"

#include <platform/variant.h>

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Draws a colour picker whose square area shows two of hue, saturation and value while a child
// slider carries the third. Hue, saturation and value are the master state, and the marker and
// slider are derived from them. Layout sizes the area and requests a repaint level, UpToDate later
// rebuilds what that level asks for, and Render composes the picture. Colours set through the
// interfaces pass through UpdateColour, while slider changes come back through the notification
// sink to OnSliderChanged and are then passed on to the parent. The same mode number decides the
// picture, the marker's coordinate system and the slider's meaning, so a new mode has to be
// handled in all of these switches.
constexpr double kTwoPi = 6.283185307179586;
constexpr int kWheelSliderId = 100;
constexpr int kSliderWidth = 18;
constexpr int kEdge = 2;

struct ModeButton {
    int id;
    const wchar_t* tip;
    int mode;
};
// The order matters twice: outside classic mode just the first two entries become buttons, and
// ButtonOfMode returns positions in this table. The mode values are therefore not in index order;
// the vectorscope is mode 4 at index 1.
constexpr ModeButton kButtons[5] = {{101, L"Color Wheel", 0}, {102, L"Vectorscope", 4}, {103, L"Hue", 1},
                                    {104, L"Saturation", 2},  {105, L"Value", 3}};

// Inverse of the mode column in kButtons, to be kept in step with it. An unknown mode gives -1,
// which CheckModeButton treats as no button.
int ButtonOfMode(int mode)
{
    switch (mode) {
    case 0: return 0;
    case 4: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return -1;
    }
}

// c x k / 255 for every byte pair, built once.
const unsigned char* Products()
{
    // The row is the channel and the column the scale, so a lookup is c * 256 + k with both in
    // 0..255. Division truncates: 200 scaled by 127 gives 25400 / 255 = 99. The largest product,
    // 255 * 255 / 255, still fits a byte.
    static const std::vector<unsigned char> table = [] {
        std::vector<unsigned char> t(256 * 256);
        for (int c = 0; c < 256; ++c)
            for (int k = 0; k < 256; ++k)
                t[static_cast<std::size_t>(c * 256 + k)] = static_cast<unsigned char>(c * k / 255);
        return t;
    }();
    return table.data();
}

// Rounds to nearest with halves going up, for negative values too: 2.5 gives 3 and -2.5 gives -2.
// Marker offsets from the centre can be negative, where a plain cast would round towards zero.
LONG Round(double v)
{
    return static_cast<LONG>(std::floor(v + 0.5));
}

// COLORREF keeps red in the low byte while the image wants it in the third, so the ends are
// swapped: 0x0000FF (red) becomes 0xFF0000. The top byte stays 0 and the caller adds the alpha.
DWORD Pixel(COLORREF c)
{
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace

// Each row ties a property name, type and id to the member that holds it. The ids are what
// OnCtlPropertyChanged compares to decide which parts to refresh.
KQ_BEGIN_CTLPROPMAP(CColorWheelCtrl, CKqBase)
    KQ_CTLPROP(CColorWheelCtrl, L"slidervisible", VT_BOOL, &KQWHEELPROP_SliderVisible, m_bSliderVisible)
    KQ_CTLPROP(CColorWheelCtrl, L"type", VT_I4, &KQWHEELPROP_Type, m_nMode)
    KQ_CTLPROP(CColorWheelCtrl, L"alwaysbright", VT_BOOL, &KQWHEELPROP_AlwaysBright, m_bAlwaysBright)
    KQ_CTLPROP(CColorWheelCtrl, L"modebuttonsvisibles", VT_BOOL, &KQWHEELPROP_ModeButtonsVisible, m_bButtonsVisible)
    KQ_CTLPROP(CColorWheelCtrl, L"monochromeslider", VT_BOOL, &KQWHEELPROP_MonochromeSlider, m_bMonochromeSlider)
    KQ_CTLPROP(CColorWheelCtrl, L"modebuttonslocation", VT_I4, &KQWHEELPROP_ModeButtonsLocation, m_nButtonLocation)
    KQ_CTLPROP(CColorWheelCtrl, L"classicmode", VT_BOOL, &KQWHEELPROP_ClassicMode, m_bClassicMode)
KQ_END_CTLPROPMAP()

CColorWheelCtrl::CColorWheelCtrl()
{
    // The interface faces are members of the control and reach it through these back pointers, so
    // they must be set before a face is handed out.
    m_xColorWheel.m_pThis = this;
    m_xColorWheelRegion.m_pThis = this;
    m_xKQCtlNotifyComp.m_pThis = this;
    SetValueType(VT_R4);
    m_nNotifyTime = 50;
    m_bSyncScrub = TRUE;
}

CColorWheelCtrl::~CColorWheelCtrl() = default;

// Returns the address of an embedded face without adding a reference here. An interface this class
// does not implement gives null.
IUnknown* CColorWheelCtrl::GetControlFace(REFIID riid)
{
    if (riid == IID_IKQColorWheelControl)
        return &m_xColorWheel;
    if (riid == IID_IKQCtlNotifyComp)
        return &m_xKQCtlNotifyComp;
    if (riid == IID_IKQColorWheelControlRegion)
        return &m_xColorWheelRegion;
    return nullptr;
}

QWidget* CColorWheelCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt will not erase the background for an opaque widget, so painting has to cover every pixel;
    // Render does so by filling the whole picture first.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt delivers move events only while a button is held.
    widget->setMouseTracking(true);
    return widget;
}

int CColorWheelCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    QWidget* widget = GetWidget();
    // The slider may fail to be created; the handle is then null and the methods that use it test
    // for that. It stays one pixel in size until Layout places it.
    m_hSlider = KQCtlCreateWindow(L"KqGradientSlider", L";type=0", KQ_WS_CHILD | KQ_WS_VISIBLE, kWheelSliderId, widget);
    if (QWidget* s = m_hSlider ? KQCtlWidgetFromWindow(m_hSlider) : nullptr)
        s->resize(1, 1);
    // Classic mode at creation decides the buttons: all five, else the wheel and the vectorscope.
    m_nButtonCount = m_bClassicMode ? 5 : 2;
    for (int i = 0; i < m_nButtonCount; ++i) {
        auto* button = new QPushButton(widget);
        button->setCheckable(true);
        // Auto-exclusive buttons under one parent uncheck each other, so CheckModeButton only has
        // to check the new one.
        button->setAutoExclusive(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->hide();
        HWND handle = KQCtlWindowFromWidget(button);
        KQCtlSetDlgCtrlID(handle, kButtons[i].id);
        m_buttonTips[i] = kButtons[i].tip;
        const int id = kButtons[i].id;
        // A click is turned into the command message a native button would send, carrying the
        // button's id. The button is also the connection's context object, so the connection ends
        // with it. The id is captured by value because the loop moves on.
        QObject::connect(button, &QPushButton::clicked, button, [this, id] { WindowProc(KQ_WM_COMMAND, id, 0); });
        m_buttons[i] = handle;
    }
    m_hContext = KQCtlModuleTablet().OpenControlContext(GetCtlWindow(), L"Color wheel control");
    // Remembers the mode the regions' angles currently belong to; OnCtlPropertyChanged needs it
    // because m_nMode already holds the new value by then.
    m_nShownMode = m_nMode;
    // From here on OnSize and property changes may touch the children. A size that arrived earlier
    // skipped Layout, which is why OnSize is called by hand below.
    m_bChildrenMade = TRUE;
    if (widget)
        OnSize(widget->width(), widget->height());
    return 0;
}

void CColorWheelCtrl::OnDestroy()
{
    // A running drag is ended first, while the slider, the regions and the base class are still
    // intact.
    CancelDrag();
    const CKqWintab& tablet = KQCtlModuleTablet();
    // The context is closed through the tablet library's function table, so the call is made only
    // while that library is available. The handle is cleared either way, so a second pass does not
    // close it again.
    if (m_hContext && !tablet.IsUnavailable())
        tablet.Entries().WTClose(m_hContext);
    m_hContext = nullptr;
    if (m_hSlider)
        KQCtlUnadvise(m_hSlider);
    // The current region is dropped before the list is emptied, so the pointer does not outlive
    // the regions.
    m_pCurrent = nullptr;
    m_regions.clear();
    CKqBase::OnDestroy();
}

void CColorWheelCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    if (m_bChildrenMade)
        Layout();
}

// Layout --------------------------------------------------------------------------

void CColorWheelCtrl::Layout()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    const int W = widget->width();
    const int H = widget->height();
    // Strips along the four edges start with no thickness. The button location widens one of them,
    // and the slider and the wheel share what is left between them.
    RECT& bottom = m_rcStrips[0];
    RECT& left = m_rcStrips[1];
    RECT& right = m_rcStrips[2];
    RECT& top = m_rcStrips[3];
    bottom = RECT{0, H, W, H};
    left = RECT{0, 0, 0, H};
    right = RECT{W, 0, W, H};
    top = RECT{0, 0, W, 0};
    m_buttonSize = SIZE{24, 26};
    POINT first{0, 0};
    if (m_bButtonsVisible) {
        // The slider takes 18 pixels of width; when it is hidden they are given back to the
        // estimate of the room.
        const int hidden = m_bSliderVisible ? 0 : 18;
        const bool side = m_nButtonLocation == 1 || m_nButtonLocation == 2;
        // Estimates the wheel's side if big buttons were used: 64 is the slider's 18 plus a
        // 46-pixel button strip, and 50 is a button's 49 plus one. With W = 300, H = 200, side
        // buttons and a visible slider, room is min(236, 200) = 200, below 249, so the small
        // buttons stay.
        const int room = side ? std::min(W + hidden - 64, H) : std::min(W + hidden - 18, H - 50);
        const bool shortRoom = side ? room < 249 : room < 229;
        if (!shortRoom)
            m_buttonSize = SIZE{45, 49};
        switch (m_nButtonLocation) {
        case 1:
            // A strip is one pixel thicker than its buttons, which leaves a gap beside the wheel.
            left.right += m_buttonSize.cx + 1;
            first = POINT{0, 0};
            break;
        case 2:
            first = POINT{right.left - m_buttonSize.cx, 0};
            right.left -= m_buttonSize.cx + 1;
            break;
        case 3:
            top.bottom += m_buttonSize.cy + 1;
            first = POINT{0, 1};
            break;
        default:
            bottom.top -= m_buttonSize.cy + 1;
            first = POINT{0, bottom.top};
            break;
        }
    } else {
        for (HWND button : m_buttons)
            if (QWidget* b = button ? KQCtlWidgetFromWindow(button) : nullptr)
                b->hide();
    }
    // The slider's column starts with no width against the right strip. Hidden, it stays that way,
    // so the wheel can use the full width.
    m_rcSlider = RECT{right.left, top.bottom, right.left, bottom.top};
    if (m_bSliderVisible)
        m_rcSlider.left -= kSliderWidth;
    // The wheel's frame is the largest square that fits, anchored at the top left of the free
    // space. The floor of 0 covers a window smaller than its strips.
    const int side = std::max<LONG>(0, std::min(m_rcSlider.left - left.right, bottom.top - top.bottom));
    m_rcFrame = RECT{left.right, top.bottom, left.right + side, top.bottom + side};
    m_rcArea = RECT{m_rcFrame.left + kEdge, m_rcFrame.top + kEdge, m_rcFrame.right - kEdge, m_rcFrame.bottom - kEdge};
    const int d = std::max<LONG>(0, std::min(m_rcArea.right - m_rcArea.left, m_rcArea.bottom - m_rcArea.top));
    // The area gets an odd side, 2 * radius + 1, so that one pixel is the exact centre. A
    // 182-pixel frame leaves 178 inside its edges, giving radius 88 and side 177. With no room the
    // radius is -1, so users of it must test for at least 1.
    m_nRadius = d / 2 - 1;
    const int areaSide = m_nRadius >= 1 ? 2 * m_nRadius + 1 : 0;
    const int cutX = (m_rcArea.right - m_rcArea.left) - areaSide;
    const int cutY = (m_rcArea.bottom - m_rcArea.top) - areaSide;
    m_rcArea.right = m_rcArea.left + areaSide;
    m_rcArea.bottom = m_rcArea.top + areaSide;
    // The frame shrinks by what the area lost in rounding, which keeps the edge equally wide on
    // all sides; in the example above it goes from 182 to 181.
    m_rcFrame.right -= std::max(0, cutX);
    m_rcFrame.bottom -= std::max(0, cutY);
    // Compact layout moves the slider, and a button strip on the right, up against the wheel
    // instead of leaving them at the window's edge. It has to follow the final trimming of the
    // frame.
    if (m_bCompact) {
        const int width = m_rcSlider.right - m_rcSlider.left;
        m_rcSlider.left = m_rcFrame.right;
        m_rcSlider.right = m_rcSlider.left + width;
        if (m_bButtonsVisible && m_nButtonLocation == 2) {
            const int strip = right.right - right.left;
            right.left = m_rcSlider.right;
            right.right = right.left + strip;
            first.x = right.left + 1;
        }
    }
    if (QWidget* slider = m_hSlider ? KQCtlWidgetFromWindow(m_hSlider) : nullptr) {
        if (m_bSliderVisible) {
            // The slider is made as tall as the trimmed frame, so its ends line up with the wheel.
            m_rcSlider.bottom = m_rcFrame.bottom;
            slider->setGeometry(m_rcSlider.left, m_rcSlider.top, m_rcSlider.right - m_rcSlider.left,
                                std::max<LONG>(0, m_rcSlider.bottom - m_rcSlider.top));
            if (CKqBase* control = CKqBase::FromHandle(m_hSlider))
                control->OnSize(slider->width(), slider->height());
            // The gradient type is chosen before the colours and the value are sent. On the first
            // layout this also happens before the wheel starts listening to the slider.
            SliderType();
            SliderUpdate(true);
            KQCtlAdvise(m_hSlider, &m_xKQCtlNotifyComp);
            slider->show();
        } else {
            slider->hide();
            // A hidden slider is no longer listened to; showing it again goes through the branch
            // above and advises anew.
            KQCtlUnadvise(m_hSlider);
        }
    }
    if (m_bButtonsVisible) {
        const bool side = m_nButtonLocation == 1 || m_nButtonLocation == 2;
        const int frameH = m_rcFrame.bottom - m_rcFrame.top;
        const int frameW = m_rcFrame.right - m_rcFrame.left;
        POINT at = first;
        // Five slots are spread over the frame, so the spacing is the spare length divided by the
        // four gaps. For a 181-pixel frame and 24-pixel buttons the gap is (181 - 120) / 4 = 15,
        // and the slots start at 0, 39, 78, 117 and 156. Slots without a button still advance the
        // position.
        for (int i = 0; i < 5; ++i) {
            if (QWidget* b = m_buttons[i] ? KQCtlWidgetFromWindow(m_buttons[i]) : nullptr) {
                b->setGeometry(at.x, at.y, m_buttonSize.cx, m_buttonSize.cy);
                b->show();
            }
            if (side)
                at.y += m_buttonSize.cy + (frameH - 5 * m_buttonSize.cy) / 4;
            else
                at.x += m_buttonSize.cx + (frameW - 5 * m_buttonSize.cx) / 4;
        }
    }
    const int w = m_rcArea.right - m_rcArea.left;
    const int h = m_rcArea.bottom - m_rcArea.top;
    // With no area the image becomes null, and Shade and Render return early on that. m_base
    // always has one entry per image pixel.
    m_image = w > 0 && h > 0 ? QImage(w, h, QImage::Format_RGB32) : QImage();
    m_base.assign(static_cast<std::size_t>(std::max(0, w)) * static_cast<std::size_t>(std::max(0, h)), 0);
    if (!m_image.isNull()) {
        // The new buffers hold no picture yet, so both the base and the shading must be rebuilt
        // before the next drawing.
        Invalidate(2);
        CheckModeButton();
    }
    // The marker's position depends on the area and the radius, so it is recomputed after any
    // resize although the colour is the same.
    ColourToMarker();
}

void CColorWheelCtrl::CheckModeButton()
{
    const int index = ButtonOfMode(m_nMode);
    if (index >= 0 && m_buttons[index])
        if (auto* button = qobject_cast<QPushButton*>(KQCtlWidgetFromWindow(m_buttons[index])))
            button->setChecked(true);
}

// Only records the work and asks Qt for a repaint; UpToDate does it later. Level 1 redoes the
// shading, level 2 the base image as well. Taking the maximum stops a weaker request from
// cancelling a stronger one still waiting.
void CColorWheelCtrl::Invalidate(int level)
{
    m_nRepaint = std::max(m_nRepaint, level);
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Images ----------------------------------------------------------------------------

void CColorWheelCtrl::BuildOctants()
{
    // Computes radius and hue for one eighth of the disc, 0 to 45 degrees; BuildBaseImage mirrors
    // it into the other seven. Hue is stored in turns, so the diagonal i == j has 0.125.
    m_octants.clear();
    const int n = m_nRadius;
    if (n < 1)
        return;
    // The pairs with i <= j number (n + 1)(n + 2) / 2; for n = 2 that is 6.
    m_octants.reserve(static_cast<std::size_t>((n + 2) * (n + 1) / 2));
    for (int i = 0; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            const double x = static_cast<double>(j) / n;
            const double y = static_cast<double>(i) / n;
            const float r = static_cast<float>(std::sqrt(x * x + y * y));
            // Points outside the circle are stored with hue -1 rather than left out, because the
            // reader walks this list with a running index and would otherwise lose its place.
            if (r > 1)
                m_octants.emplace_back(r, -1.0f);
            else if (j == 0)
                m_octants.emplace_back(r, 0.0f);
            else
                m_octants.emplace_back(r, static_cast<float>(std::atan2(y, x) / kTwoPi));
        }
}

void CColorWheelCtrl::BuildBaseImage()
{
    // Zero means "not painted" to Shade. Modes 1 and 2 leave the whole buffer at zero, since Shade
    // computes their pixels directly from the current colour.
    std::fill(m_base.begin(), m_base.end(), 0);
    const int w = m_image.width();
    const int h = m_image.height();
    if (w <= 0 || h <= 0)
        return;
    auto at = [&](int x, int y) -> DWORD& { return m_base[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; };
    // Each stored point is painted at its eight mirror positions around the centre (n, n). The
    // loops must match those in BuildOctants exactly, as e is the only link to the stored values.
    // On the diagonals two positions coincide and the later write stays.
    if (m_nMode == 0) {
        const int n = m_nRadius;
        std::size_t e = 0;
        for (int i = 0; i <= n; ++i)
            for (int j = i; j <= n; ++j, ++e) {
                const float r = m_octants[e].first;
                const float hue = m_octants[e].second;
                if (hue == -1.0f)
                    continue;
                // The mirrored hues are k/4 - 1/360 - h, as the wheel has always drawn them.
                at(n + j, n - i) = HsvToPixel(hue, r, 1);
                at(n + i, n - j) = HsvToPixel(0.2472222f - hue, r, 1);
                at(n - i, n - j) = HsvToPixel(hue + 0.25f, r, 1);
                at(n - j, n - i) = HsvToPixel(0.4972222f - hue, r, 1);
                at(n - j, n + i) = HsvToPixel(hue + 0.5f, r, 1);
                at(n - i, n + j) = HsvToPixel(0.7472222f - hue, r, 1);
                at(n + i, n + j) = HsvToPixel(hue + 0.75f, r, 1);
                at(n + j, n + i) = HsvToPixel(0.9972222f - hue, r, 1);
            }
    } else if (m_nMode == 3) {
        // Hue runs from left to right and saturation from bottom to top, at full value. Saturation
        // ends at 1/h in the last row.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = HsvToPixel(static_cast<float>(x) / w, static_cast<float>(h - y) / h, 1);
    } else if (m_nMode == 4) {
        QImage graticule(w, h, QImage::Format_RGB32);
        const QColor purple(102, 68, 110);
        const QColor dark(33, 33, 33);
        graticule.fill(dark);
        QPainter painter(&graticule);
        painter.setBrush(dark);
        painter.setPen(QPen(purple, 2));
        painter.drawEllipse(QRectF(1, 1, w - 2, h - 2));
        // Integer division is intended to land on the centre pixel: the side is 2 * radius + 1, so
        // a width of 177 gives 88, the radius itself.
        const double cx = w / 2;
        const double cy = h / 2;
        const double n = m_nRadius;
        painter.setPen(QPen(purple, 1));
        // Turns a radius and an angle into a pixel. The sine is subtracted because image rows
        // count downwards while angles run anticlockwise.
        auto point = [&](double radius, double angle) {
            return QPointF(Round(cx + radius * std::cos(angle)), Round(cy - radius * std::sin(angle)));
        };
        // One short tick on the rim for every ten degrees, covering the outer tenth of the radius.
        for (int k = 0; k < 36; ++k)
            painter.drawLine(point(0.9 * n, k * kTwoPi / 36), point(n, k * kTwoPi / 36));
        // Draws two crosses with gaps along their arms: an upright one, and one turned by the
        // vectorscope's rotation on which the degree labels lie.
        for (int k = 0; k < 4; ++k) {
            const double a = k * kTwoPi / 4;
            painter.drawLine(point(n, a), point(0.15 * n, a));
            painter.drawLine(point(0.1 * n, a), point(0, a));
            const double b = kTwoPi * KQWHEEL_ROTATION + k * kTwoPi / 4;
            painter.drawLine(point(0.8 * n, b), point(0.3 * n, b));
        }
        graticule.setPixel(static_cast<int>(cx), static_cast<int>(cy), purple.rgb());
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(12);
        font.setStyleStrategy(QFont::NoAntialias); // the labels keep their exact colours
        painter.setFont(font);
        // Opaque text background wipes the lines under a label, so the text stays readable where
        // it crosses the graticule.
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(dark);
        auto label = [&](const QString& text, double radius, double turns, QColor colour) {
            const QPointF p = point(radius, turns * kTwoPi);
            const QSize size = QFontMetrics(font).size(Qt::TextSingleLine, text);
            painter.setPen(colour);
            painter.drawText(QRectF(p.x() - size.width() / 2.0, p.y() - size.height() / 2.0, size.width(), size.height()),
                             Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
        };
        const QString degrees[4] = {QStringLiteral("0\u00BA"), QStringLiteral("90\u00BA"), QStringLiteral("180\u00BA"),
                                    QStringLiteral("-90\u00BA")};
        for (int k = 0; k < 4; ++k)
            label(degrees[k], 0.57 * n, k / 4.0 + KQWHEEL_ROTATION, purple);
        const char* const names[6] = {"R", "YL", "G", "CY", "B", "MG"};
        for (int j = 0; j < 6; ++j)
            label(QString::fromLatin1(names[j]), 0.75 * n, j / 6.0 + KQWHEEL_ROTATION, QColor(142, 95, 153));
        // Painting must be finished before the pixels are read back. The mask then drops the alpha
        // byte, which Shade adds again.
        painter.end();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = graticule.pixel(x, y) & 0xFFFFFF;
    }
}

void CColorWheelCtrl::Shade()
{
    // Guards against Shade being entered again while it runs. Being static, the flag is shared by
    // all wheels, not kept per control.
    static bool shading = false;
    if (shading || m_image.isNull())
        return;
    shading = true;
    const int w = m_image.width();
    const int h = m_image.height();
    const DWORD background = Pixel(KQCtlGetBackgroundColor());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        const DWORD* base = m_base.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        switch (m_nMode) {
        case 0:
        case 3: {
            // The base holds colours at full value, so a change of value only needs a scaling of
            // each channel, not new HSV conversions. A value of 0.5 gives k = 127. m_v must lie in
            // 0..1, or the table index would leave its row.
            const int k = m_bAlwaysBright ? 255 : static_cast<int>(255 * m_v);
            const unsigned char* table = Products();
            for (int x = 0; x < w; ++x) {
                const DWORD c = base[x];
                // An unpainted pixel shows the control's background. A painted one cannot be
                // mistaken for it, because at full value its strongest channel is 255.
                if (c == 0) {
                    line[x] = 0xFF000000u | background;
                    continue;
                }
                const DWORD r = table[((c >> 16) & 0xFF) * 256 + k];
                const DWORD g = table[((c >> 8) & 0xFF) * 256 + k];
                const DWORD b = table[(c & 0xFF) * 256 + k];
                line[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
            break;
        }
        // Hue is fixed by the slider; saturation runs to the right and value upwards.
        case 1:
            for (int x = 0; x < w; ++x)
                line[x] = 0xFF000000u | HsvToPixel(m_h, static_cast<float>(x) / w, 1 - static_cast<float>(y) / h);
            break;
        // Saturation is the slider's component here, so "always bright" shows the area at full
        // saturation instead of full value.
        case 2:
            for (int x = 0; x < w; ++x)
                line[x] = 0xFF000000u |
                          HsvToPixel(static_cast<float>(x) / w, m_bAlwaysBright ? 1.0f : m_s, 1 - static_cast<float>(y) / h);
            break;
        // The vectorscope's picture does not depend on the colour and is copied as it stands,
        // which is why Compare never asks for shading in mode 4.
        default:
            for (int x = 0; x < w; ++x)
                line[x] = 0xFF000000u | base[x];
            break;
        }
    }
    shading = false;
}

// Brings the image up to the requested level. The octants come first because the base reads them,
// and the shading last because it reads the base. The request is cleared once the work is done.
void CColorWheelCtrl::UpToDate()
{
    if (m_nRepaint >= 2) {
        BuildOctants();
        BuildBaseImage();
    }
    if (m_nRepaint >= 1)
        Shade();
    m_nRepaint = 0;
}

// The reference is to the control's own image, so a later layout or shading changes what the
// caller sees.
const QImage& CColorWheelCtrl::AreaImage()
{
    UpToDate();
    return m_image;
}

QImage CColorWheelCtrl::Render()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(ColourQ(KQCtlGetBackgroundColor()));
    // A wheel under one pixel of radius has nothing to show.
    if (m_nRadius < 1 || m_image.isNull())
        return picture;
    UpToDate();
    QPainter painter(&picture);
    const QRect frame(m_rcFrame.left, m_rcFrame.top, m_rcFrame.right - m_rcFrame.left, m_rcFrame.bottom - m_rcFrame.top);
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(frame.topLeft(), frame.topRight());
    painter.drawLine(frame.topLeft(), frame.bottomLeft());
    painter.setPen(QColor(255, 255, 255));
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomRight());
    painter.drawImage(m_rcArea.left, m_rcArea.top, m_image);
    DrawMarkers(painter);
    return picture;
}

void CColorWheelCtrl::DrawMarkers(QPainter& painter)
{
    painter.save();
    // The clip is set in widget coordinates, so it must come before the translation below. It
    // keeps a marker near the rim from drawing over the frame.
    painter.setClipRect(QRect(m_rcArea.left, m_rcArea.top, m_rcArea.right - m_rcArea.left, m_rcArea.bottom - m_rcArea.top));
    // With a black pen this operation inverts the pixels beneath: a channel of 0x20 becomes 0xDF.
    // The marker's contrast therefore comes from the picture, not from a chosen colour.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter.setPen(QColor(0, 0, 0));
    painter.setBrush(Qt::NoBrush);
    const bool centred = m_nMode == 0 || m_nMode == 4;
    // In modes 0 and 4 the marker is stored relative to the centre, in the others in widget
    // coordinates. This must agree with ColourToMarker.
    if (centred)
        painter.translate(m_rcArea.left + m_nRadius, m_rcArea.top + m_nRadius);
    if (m_bClassicMode) {
        const QPoint corners[4] = {QPoint(m_marker.x - 3, m_marker.y - 3), QPoint(m_marker.x + 3, m_marker.y - 3),
                                   QPoint(m_marker.x + 3, m_marker.y + 3), QPoint(m_marker.x - 3, m_marker.y + 3)};
        painter.drawPolygon(corners, 4);
    } else {
        DrawRegions(painter);
    }
    painter.restore();
}

// Colour ----------------------------------------------------------------------------

void CColorWheelCtrl::Compare(float h, float s, float v, bool* reshade, bool* moves) const
{
    // Compares a new colour with the stored one, so it must be called before the fields are
    // overwritten. "reshade" means the area's pixels change, "moves" that the marker does. In mode
    // 0 a new value alone reshades without moving the marker, and with "always bright" it does
    // neither.
    switch (m_nMode) {
    case 0:
    case 3:
        *reshade = v != m_v && !m_bAlwaysBright;
        *moves = h != m_h || s != m_s;
        break;
    case 1:
        *reshade = h != m_h;
        *moves = s != m_s || v != m_v;
        break;
    case 2:
        *reshade = s != m_s && !m_bAlwaysBright;
        *moves = h != m_h || v != m_v;
        break;
    case 4:
        *reshade = false;
        *moves = h != m_h || s != m_s;
        break;
    default: *reshade = *moves = true; break;
    }
}

// The common path for colours set from outside. It clamps, compares with the old colour, stores,
// and then refreshes only what changed. The marker is computed after storing because
// ColourToMarker reads the fields. The parent is not notified here.
void CColorWheelCtrl::UpdateColour(float h, float s, float v)
{
    h = std::clamp(h, 0.0f, 1.0f);
    s = std::clamp(s, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
    bool reshade = false;
    bool moves = false;
    Compare(h, s, v, &reshade, &moves);
    m_h = h;
    m_s = s;
    m_v = v;
    if (moves) {
        ColourToMarker();
        if (QWidget* widget = GetWidget())
            widget->update();
    }
    if (reshade)
        Invalidate(1);
    // Done even if the area needs nothing, since the slider's end colours and position depend on
    // all three components.
    SliderUpdate(true);
}

void CColorWheelCtrl::SetHSVColour(float h, float s, float v)
{
    UpdateColour(h, s, v);
}

COLORREF CColorWheelCtrl::GetColour() const
{
    return HsvToColorref(m_h, m_s, m_v);
}

// A COLORREF is converted to HSV first, so GetColour may return a slightly different value after
// rounding.
void CColorWheelCtrl::SetColour(COLORREF colour)
{
    KQHSV hsv{};
    RgbToHsv(hsv, colour);
    UpdateColour(hsv.hue, hsv.saturation, hsv.value);
}

// Sets the two components the area shows from a point in widget coordinates and leaves the third
// alone. It changes just the fields; marker, slider and repaint are left to the caller.
void CColorWheelCtrl::PointToColour(POINT p)
{
    const int L = m_rcArea.left, T = m_rcArea.top, R = m_rcArea.right, B = m_rcArea.bottom;
    const int N = m_nRadius;
    // Also protects the divisions below: a radius of 1 means a side of 3, so R - L - 1 is at least
    // 2.
    if (N < 1)
        return;
    if (m_nMode >= 1 && m_nMode <= 3) {
        const float u = static_cast<float>(p.x - L) / (R - L - 1);
        const float v = static_cast<float>(B - p.y - 1) / (B - T - 1);
        if (m_nMode == 1)
            m_s = u, m_v = v;
        else if (m_nMode == 2)
            m_h = u, m_v = v;
        else
            m_h = u, m_s = v;
        m_h = std::clamp(m_h, 0.0f, 1.0f);
        m_s = std::clamp(m_s, 0.0f, 1.0f);
        m_v = std::clamp(m_v, 0.0f, 1.0f);
        return;
    }
    // Offsets from the centre pixel, with dy positive upwards. For L = T = 2, N = 88 and B = 179,
    // the point (134, 90) gives dx = 44 and dy = 0, thus saturation 0.5 and hue 0.
    const double dx = p.x - L - N;
    const double dy = B - p.y - N - 1;
    // Beyond the rim the saturation stops at 1 while the hue still follows the direction.
    m_s = static_cast<float>(std::min(std::sqrt(dx * dx + dy * dy) / N, 1.0));
    double a = std::atan2(dy, dx);
    // atan2 returns -pi to pi; a full turn is added to the negative half so that the hue falls in
    // 0..1.
    if (a < 0)
        a += kTwoPi;
    float h = static_cast<float>(a / kTwoPi);
    if (m_nMode == 4) {
        // The vectorscope draws hues turned by m_rotation. Taking it off can go below zero, so the
        // hue wraps: with a rotation of r, an angle of 0 becomes 1 - r.
        h -= m_rotation;
        if (h < 0)
            h += 1;
    }
    m_h = h;
}

// The inverse of PointToColour: derives the marker from the stored colour. The wheel modes give an
// offset from the centre with y downwards, so N = 88, hue 0.25 and saturation 0.5 yield (0, -44).
// The other modes give a widget position, with the vertical component flipped so that 1 is at the
// top.
void CColorWheelCtrl::ColourToMarker()
{
    const int L = m_rcArea.left, T = m_rcArea.top, R = m_rcArea.right, B = m_rcArea.bottom;
    const int N = m_nRadius;
    switch (m_nMode) {
    case 0:
    case 4: {
        double a = kTwoPi * m_h;
        if (m_nMode == 4) {
            a = kTwoPi * (m_h + m_rotation);
            if (a >= kTwoPi)
                a -= kTwoPi;
        }
        m_marker = POINT{Round(N * std::cos(a) * m_s), Round(-N * std::sin(a) * m_s)};
        break;
    }
    case 1: m_marker = POINT{Round((R - L - 1) * m_s + L), Round((B - T - 1) * (1 - m_v) + T)}; break;
    case 2: m_marker = POINT{Round((R - L - 1) * m_h + L), Round((B - T - 1) * (1 - m_v) + T)}; break;
    case 3: m_marker = POINT{Round((R - L - 1) * m_h + L), Round((B - T - 1) * (1 - m_s) + T)}; break;
    default: break;
    }
    // The current region follows the marker, its centre expressed in units of the radius so that
    // it does not depend on the window size. The test on N prevents a division by zero; the
    // handles are recomputed from the new centre.
    if (m_pCurrent && N > 0) {
        m_pCurrent->SetCentre(static_cast<float>(m_marker.x) / N, static_cast<float>(m_marker.y) / N);
        m_pCurrent->ComputeHandles();
    }
}

// Moves the colour by a scaled mouse distance. It works from the stored fractions, not from the
// rounded marker, so small scaled steps add up instead of vanishing. Like PointToColour it updates
// only the fields.
void CColorWheelCtrl::RelativeMove(double dx, double dy, double scale)
{
    const int L = m_rcArea.left, T = m_rcArea.top, R = m_rcArea.right, B = m_rcArea.bottom;
    const double e = dx * scale;
    const double d = dy * scale;
    if (m_nMode >= 1 && m_nMode <= 3) {
        if (R - L - 1 <= 0 || B - T - 1 <= 0)
            return;
        const double du = e / (R - L - 1);
        // dy grows downwards but the vertical component grows upwards, hence the subtractions.
        const double dv = d / (B - T - 1);
        if (m_nMode == 1)
            m_s += static_cast<float>(du), m_v -= static_cast<float>(dv);
        else if (m_nMode == 2)
            m_h += static_cast<float>(du), m_v -= static_cast<float>(dv);
        else
            m_h += static_cast<float>(du), m_s -= static_cast<float>(dv);
        m_h = std::clamp(m_h, 0.0f, 1.0f);
        m_s = std::clamp(m_s, 0.0f, 1.0f);
        m_v = std::clamp(m_v, 0.0f, 1.0f);
        return;
    }
    const double N = m_nRadius;
    if (N < 1)
        return;
    // Converts the colour to a point, adds the movement and converts back. With N = 100, hue 0,
    // saturation 0.5 and a movement of (0, 50), the point becomes (50, -50): the angle of -45
    // degrees wraps to 315, giving hue 0.875 and saturation about 0.71.
    const double a = kTwoPi * (m_nMode == 4 ? m_h + m_rotation : m_h);
    const double x = N * m_s * std::cos(a) + e;
    const double y = N * m_s * std::sin(a) - d;
    m_s = static_cast<float>(std::min(std::sqrt(x * x + y * y) / N, 1.0));
    double angle = std::atan2(y, x);
    if (angle < 0)
        angle += kTwoPi;
    if (m_nMode == 4) {
        // The rotation added before the move is removed again, with a wrap if the angle turns
        // negative.
        angle -= kTwoPi * m_rotation;
        if (angle < 0)
            angle += kTwoPi;
    }
    m_h = static_cast<float>(angle / kTwoPi);
}

// The slider --------------------------------------------------------------------------

void CColorWheelCtrl::SliderType()
{
    auto* slider = m_hSlider ? static_cast<IKQGradientSlider*>(KQCtlQueryControl(m_hSlider, IID_IKQGradientSlider)) : nullptr;
    // Only in mode 1 does the slider carry the hue, which needs the full hue range; elsewhere a
    // run between two end colours is enough.
    if (slider)
        slider->SetGradientType(m_nMode == 1 ? KQGRADIENT_HUE : KQGRADIENT_LINEAR);
}

// Gives the slider the component the area does not show: hue in mode 1, saturation in mode 2,
// value otherwise. Its end colours are the current colour with that component at 0 and at 1.
// Passing false refreshes the colours without setting the value.
void CColorWheelCtrl::SliderUpdate(bool withValue)
{
    auto* slider = m_hSlider ? static_cast<IKQGradientSlider*>(KQCtlQueryControl(m_hSlider, IID_IKQGradientSlider)) : nullptr;
    if (!slider)
        return;
    double value = m_v;
    // A monochrome slider runs from black to white whatever the colour. Mode 1 is exempt because
    // its gradient is the hues themselves.
    if (m_bMonochromeSlider && m_nMode != 1) {
        slider->SetEndColors(0, 0xFFFFFF);
        value = m_nMode == 2 ? m_s : m_v;
    } else {
        switch (m_nMode) {
        case 1:
            value = m_h;
            // The hue gradient takes no end colours, so the slider is just repainted.
            if (QWidget* s = KQCtlWidgetFromWindow(m_hSlider))
                s->update();
            break;
        case 2:
            slider->SetEndColors(HsvToColorref(m_h, 0, m_v), HsvToColorref(m_h, 1, m_v));
            value = m_s;
            break;
        case 4:
            slider->SetEndColors(0, 0xFFFFFF);
            value = m_v;
            break;
        default:
            slider->SetEndColors(HsvToColorref(m_h, m_s, 0), HsvToColorref(m_h, m_s, 1));
            value = m_v;
            break;
        }
    }
    if (withValue) {
        const VARIANT v = ColourR8(value);
        slider->SetValue(&v);
    }
}

// Takes the slider's value into the colour. It does not go through UpdateColour, which would set
// the value on the slider that has just reported it.
void CColorWheelCtrl::OnSliderChanged()
{
    auto* slider = m_hSlider ? static_cast<IKQGradientSlider*>(KQCtlQueryControl(m_hSlider, IID_IKQGradientSlider)) : nullptr;
    if (!slider)
        return;
    VARIANT v;
    VariantInit(&v);
    // The result is read from dblVal without checking the type, so it must come back as a double.
    v.vt = VT_R8;
    slider->GetValue(&v);
    const float value = static_cast<float>(v.dblVal);
    float h = m_h, s = m_s, b = m_v;
    if (m_nMode == 1)
        h = value;
    else if (m_nMode == 2)
        s = value;
    else
        b = value;
    h = std::clamp(h, 0.0f, 1.0f);
    s = std::clamp(s, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    bool reshade = false;
    bool moves = false;
    Compare(h, s, b, &reshade, &moves);
    m_h = h;
    m_s = s;
    m_v = b;
    // "moves" needs no handling: in each of the five modes the slider's component is one the
    // marker's position does not depend on.
    if (reshade)
        Invalidate(1);
}

// Properties and modes ------------------------------------------------------------------

void CColorWheelCtrl::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    CKqBase::OnCtlPropertyChanged(name, id, index);
    // Before the children exist the new value is simply kept in its member; OnCreate and its first
    // layout pick it up.
    if (!m_bChildrenMade || !id)
        return;
    if (*id == KQWHEELPROP_SliderVisible || *id == KQWHEELPROP_ModeButtonsVisible) {
        Layout();
        NotifyParent(KQCTLN_SETTINGSCHANGED, 0, TRUE);
    } else if (*id == KQWHEELPROP_Type) {
        // Regions keep their hues across the vectorscope's rotation.
        if ((m_nShownMode == 4) != (m_nMode == 4))
            RotateRegions(m_nMode == 4 ? -m_rotation : m_rotation);
        m_nShownMode = m_nMode;
        // The base image differs per mode, so shading alone would not do. The slider's type is set
        // before its colours, and the marker is recomputed because its coordinate system may have
        // changed.
        Invalidate(2);
        SliderType();
        SliderUpdate(true);
        CheckModeButton();
        ColourToMarker();
        NotifyParent(KQCTLN_SETTINGSCHANGED, 0, TRUE);
    } else if (*id == KQWHEELPROP_AlwaysBright) {
        // The base is stored at full brightness either way, so only the shading has to be redone.
        Invalidate(1);
        NotifyParent(KQCTLN_SETTINGSCHANGED, 0, TRUE);
    }
}

// Goes through the property interface instead of writing m_nMode, because the refresh a new mode
// needs is in OnCtlPropertyChanged.
void CColorWheelCtrl::SetMode(int mode)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = mode;
    m_xKqBaseUI.SetProperty(&KQWHEELPROP_Type, &v);
}

void CColorWheelCtrl::SetCompactLayout(BOOL compact)
{
    m_bCompact = compact;
    Layout();
}

// Faces --------------------------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CColorWheelCtrl, XColorWheel)

STDMETHODIMP CColorWheelCtrl::XColorWheel::GetColor(COLORREF* colour)
{
    if (!colour)
        return E_INVALIDARG;
    *colour = m_pThis->GetColour();
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::SetColor(COLORREF colour)
{
    m_pThis->SetColour(colour);
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::GetHSV(double* hsv)
{
    if (!hsv)
        return E_INVALIDARG;
    // The caller's array must hold three elements, in the order hue, saturation, value, each in
    // 0..1.
    hsv[0] = m_pThis->Hue();
    hsv[1] = m_pThis->Saturation();
    hsv[2] = m_pThis->Brightness();
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::GetHSVFloat(float* hsv)
{
    if (!hsv)
        return E_INVALIDARG;
    hsv[0] = m_pThis->Hue();
    hsv[1] = m_pThis->Saturation();
    hsv[2] = m_pThis->Brightness();
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::SetHSV(const double* hsv)
{
    if (!hsv)
        return E_INVALIDARG;
    // Clamped while still double, before the narrowing to float. The float variant passes its
    // numbers on as they are and relies on the clamp in UpdateColour.
    m_pThis->SetHSVColour(static_cast<float>(std::clamp(hsv[0], 0.0, 1.0)), static_cast<float>(std::clamp(hsv[1], 0.0, 1.0)),
                          static_cast<float>(std::clamp(hsv[2], 0.0, 1.0)));
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::SetHSVFloat(const float* hsv)
{
    if (!hsv)
        return E_INVALIDARG;
    m_pThis->SetHSVColour(hsv[0], hsv[1], hsv[2]);
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::SetMode(int mode)
{
    m_pThis->SetMode(mode);
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::GetMode(int* mode)
{
    // A null pointer is accepted here and still returns S_OK, unlike in the colour getters.
    if (mode)
        *mode = m_pThis->Mode();
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::EnableContextMenu(BOOL enable)
{
    m_pThis->m_bContextMenu = enable;
    return S_OK;
}
STDMETHODIMP CColorWheelCtrl::XColorWheel::SetCompactLayout(BOOL compact)
{
    m_pThis->SetCompactLayout(compact);
    return S_OK;
}

KQ_FORWARD_UNKNOWN(CColorWheelCtrl, XKQCtlNotifyComp)
STDMETHODIMP CColorWheelCtrl::XKQCtlNotifyComp::OnCtlNotifyComp(UINT, LPARAM, IKQControl*, UINT code)
{
    // The wheel takes over the slider's value before telling its own parent, so a parent that
    // reads the colour during the notification gets the new one.
    if (code == KQCTLN_CHANGED) {
        m_pThis->OnSliderChanged();
        m_pThis->NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    } else if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE) {
        m_pThis->NotifyParent(code, 0, TRUE);
    }
    return S_OK;
}

void KQCtlRegisterColorWheelClass()
{
    // The static initialiser runs once, so calling this function repeatedly registers the class a
    // single time.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CColorWheelCtrl", []() -> CKqBase* { return new CColorWheelCtrl; });
        return true;
    }();
    (void)registered;
}
