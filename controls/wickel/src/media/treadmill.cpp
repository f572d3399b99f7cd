// The treadmill slider.
#include "wickel/treadmill.h"

#include "wickel/colour_faces.h"

#include "wickel/image_list.h"
#include "wickel/module.h"
#include "wickel/track_ctrl.h"

#include <platform/gdi.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

// One skin serves all treadmill sliders. The count goes up in each constructor and down in each
// destructor; the first slider builds the skin and the last one frees it.
struct TreadmillShared {
    int live = 0;
    std::unique_ptr<CKqImageList> skin;
};

TreadmillShared& TreadShared()
{
    static TreadmillShared shared;
    return shared;
}

// Draws the pictures in code and registers them under the ids by which the constructor and
// OnCreate load them, so it has to run before either. The static makes later calls do nothing.
void RegisterTreadmillSkins()
{
    static const bool registered = [] {
        HINSTANCE module = KQCtlGetModuleInstance();
        auto slot = [](QColor fill, QColor rim) {
            QImage image(100, 22, QImage::Format_RGB32);
            image.fill(QColor(171, 168, 166));
            QPainter painter(&image);
            painter.setPen(rim);
            painter.setBrush(fill);
            painter.drawRoundedRect(1, 3, 97, 15, 4, 4);
            return image;
        };
        // The order matters: Render picks state 0 for an enabled slider and state 1 for a disabled
        // one.
        KQCtlRegisterSkinImage(module, KQTREAD_SKIN_IDS[0], slot(QColor(40, 38, 40), QColor(20, 20, 20)));
        KQCtlRegisterSkinImage(module, KQTREAD_SKIN_IDS[1], slot(QColor(120, 118, 120), QColor(90, 90, 90)));
        QImage marker(9, 5, QImage::Format_RGB32);
        marker.fill(QColor(0, 255, 0));
        // Each row loses one pixel at both ends, giving a triangle that points down: row 0 covers
        // x 0 to 8, row 2 covers 2 to 6 and row 4 only 4. Its outline is black, its inside grey,
        // and the rest stays green.
        for (int y = 0; y < 5; ++y)
            for (int x = y; x <= 8 - y; ++x)
                marker.setPixelColor(x, y, (x == y || x == 8 - y || y == 0) ? QColor(0, 0, 0) : QColor(160, 160, 160));
        KQCtlRegisterBitmapImage(module, KQTREAD_MARKER_BITMAP, marker);
        return true;
    }();
    (void)registered;
}

bool TreadContains(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

CKqWintab& KQCtlTreadmillTablet()
{
    return KQCtlModuleTablet();
}

// HideMouseCursor has a GUID of its own, by which OnMenuCommand sets it.
KQ_BEGIN_CTLPROPMAP(CTreadmillSlider, CKqBase)
    KQ_CTLPROP(CTreadmillSlider, L"Horizontal", VT_BOOL, &GUID_NULL, m_bHorizontal)
    KQ_CTLPROP(CTreadmillSlider, L"TickValue", VT_R8, &GUID_NULL, m_dTickValue)
    KQ_CTLPROP(CTreadmillSlider, L"HideMouseCursor", VT_BOOL, &KQTREADPROP_HideMouseCursor, m_bHideMouseCursor)
KQ_END_CTLPROPMAP()

CTreadmillSlider::CTreadmillSlider()
{
    m_xTreadmillSlider.m_pThis = this;
    SetValueType(VT_R8);
    VARIANT zero;
    VariantInit(&zero);
    zero.vt = VT_R8;
    zero.dblVal = 0;
    // Stored straight through the base, since the clamp and repaint of this class's SetValue have
    // no use before there is a widget.
    CKqBase::SetValue(&zero);
    m_nNotifyTime = 50;
    m_bNotifyCancel = FALSE;
    m_bSyncScrub = TRUE;
    if (TreadShared().live++ == 0) {
        RegisterTreadmillSkins();
        TreadShared().skin = std::make_unique<CKqImageList>();
        const RECT repeat{19, 0, 75, 0};
        TreadShared().skin->Create(2, KQTREAD_SKIN_IDS, &repeat, KQCtlGetModuleInstance());
    }
}

CTreadmillSlider::~CTreadmillSlider()
{
    // Only the skin goes with the last slider. The registered pictures stay, so a slider created
    // later can build the skin again from the same ids.
    if (--TreadShared().live == 0)
        TreadShared().skin.reset();
}

IUnknown* CTreadmillSlider::GetControlFace(REFIID riid)
{
    return riid == IID_IKQTreadmillSlider ? &m_xTreadmillSlider : nullptr;
}

QWidget* CTreadmillSlider::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Tells Qt not to clear the background before painting; Render therefore has to cover the
    // whole widget, which it does by filling the picture first.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setMouseTracking(true);
    return widget;
}

int CTreadmillSlider::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    if (QImage marker = KQCtlLoadKeyedBitmap(KQTREAD_MARKER_BITMAP); !marker.isNull())
        m_marker = marker;
    // Opening the tablet context needs the window handle, so it comes after the base's OnCreate.
    // Every later use tests m_hContext, as a slider without a tablet works by mouse alone.
    m_hContext = KQCtlTreadmillTablet().OpenControlContext(GetCtlWindow(), L"Treadmill slider control");
    if (QWidget* widget = GetWidget())
        Layout(widget->width(), widget->height());
    return 0;
}

void CTreadmillSlider::OnDestroy()
{
    CKqBase::OnDestroy();
    const CKqWintab& tablet = KQCtlTreadmillTablet();
    // The context is closed only while the tablet interface is available, and the handle is
    // cleared in either case, so that later tooltip or release calls leave it alone.
    if (m_hContext && !tablet.IsUnavailable())
        tablet.Entries().WTClose(m_hContext);
    m_hContext = nullptr;
}

// Returns an odd count in every branch, so at phase 0 no tick falls on the exact middle. Above 100
// pixels it is one tick per 20 pixels, at least 9: 110 gives 5 and is raised to 9, while 200 gives
// 10 and becomes 11.
int CTreadmillSlider::TickCountFor(int length)
{
    if (length <= 15)
        return 3;
    if (length <= 30)
        return 5;
    if (length <= 100)
        return 9;
    int count = length / 20;
    if (count % 2 == 0)
        ++count;
    return std::max(count, 9);
}

void CTreadmillSlider::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    Layout(width, height);
}

// Places a track 10 pixels high, centred vertically: a 120 by 22 widget gives {5, 6, 114, 16}, 109
// long with 9 ticks. A widget that is too small keeps its previous track.
void CTreadmillSlider::Layout(int width, int height)
{
    if (height < 10 || width < 6)
        return;
    const RECT track{5, (height - 10) / 2, width - 6, (height - 10) / 2 + 10};
    // The drum is built pixel by pixel, so an unchanged track keeps the one it has.
    if (track.left == m_rcTrack.left && track.top == m_rcTrack.top && track.right == m_rcTrack.right &&
        track.bottom == m_rcTrack.bottom)
        return;
    m_rcTrack = track;
    m_nTicks = TickCountFor(track.right - track.left);
    BuildDrum();
}

// Shades the drum from dark ends to a bright middle, in whole numbers. Each column adds rise / d
// and carries the remainder, adding one more whenever it reaches d. With length 109, d is 54 and
// red climbs from 44 by 3 with 25 left over: 47, 50, 54, up to 231 at column 54, then back to 44
// at the last column.
void CTreadmillSlider::BuildDrum()
{
    const int length = m_rcTrack.right - m_rcTrack.left;
    const int height = m_rcTrack.bottom - m_rcTrack.top;
    if (length < 2 || height < 2) {
        m_drum = QImage();
        return;
    }
    const QWidget* widget = GetWidget();
    const bool enabled = !widget || widget->isEnabled();
    const int start[3] = {enabled ? 44 : 28, enabled ? 41 : 25, enabled ? 44 : 28};
    const int rise[3] = {enabled ? 187 : 124, enabled ? 188 : 124, enabled ? 187 : 123};
    // When disabled, the ramp would reach 152 at its peak, so this cap flattens the middle at 128.
    const int cap = enabled ? 255 : 128;
    const int d = std::max(1, (length - 1) / 2);
    QImage drum(length, height, QImage::Format_RGB32);
    int value[3] = {start[0], start[1], start[2]};
    int remainder[3] = {0, 0, 0};
    for (int x = 0; x < length; ++x) {
        const QColor colour(std::clamp(value[0], 0, cap), std::clamp(value[1], 0, cap), std::clamp(value[2], 0, cap));
        for (int y = 0; y < height; ++y)
            drum.setPixelColor(x, y, colour);
        const int sign = x < length / 2 ? 1 : -1;
        for (int c = 0; c < 3; ++c) {
            value[c] += sign * (rise[c] / d);
            remainder[c] += rise[c] % d;
            if (remainder[c] >= d) {
                remainder[c] -= d;
                value[c] += sign;
            }
        }
    }
    m_drum = drum;
}

double CTreadmillSlider::CurrentValue() const
{
    return (!IsValueUndefined() && m_value.vt == VT_R8) ? m_value.dblVal : 0;
}

// The drum's turn since the press, in degrees, reduced to less than one tick spacing, since a turn
// by a whole spacing looks the same. With length 180, 9 ticks and normal speed, a drag of 100
// pixels gives -35, which wraps at 20 to -15. The minus sign makes the ticks follow the pointer,
// because a smaller angle lies further right.
double CTreadmillSlider::Phase() const
{
    const int length = m_rcTrack.right - m_rcTrack.left;
    if (length <= 0 || m_nTicks == 0)
        return 0;
    const int p = m_bHorizontal ? m_current.x - m_press.x : m_current.y - m_press.y;
    const double a = -(180.0 / length) * p * (m_dSpeed * 0.35);
    const double s = 180.0 / m_nTicks;
    return a - std::trunc(a / s) * s;
}

// Projects evenly spaced angles on a half cylinder onto a line, so ticks crowd together towards
// the ends. With length 180, 9 ticks and phase 0, the first columns are 180 and 174, six pixels
// apart, while spacing near the middle is about 31.
std::vector<int> CTreadmillSlider::TickColumns() const
{
    std::vector<int> columns;
    const int length = m_rcTrack.right - m_rcTrack.left;
    if (length <= 1 || m_nTicks == 0)
        return columns;
    const double s = 180.0 / m_nTicks;
    const double phase = Phase();
    for (int k = 0; k <= m_nTicks; ++k)
        columns.push_back(static_cast<int>((std::cos((k * s + phase) * kPi / 180) + 1) * length / 2));
    return columns;
}

// Builds the whole picture anew on each call, from back to front: background, skin, drum, ticks,
// marker. Only the drum is cached. A missing or empty widget gives a null image.
QImage CTreadmillSlider::Render() const
{
    const QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    const COLORREF back = KQCtlGetBackgroundColor();
    picture.fill(QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    QPainter painter(&picture);
    // A disabled parent also selects the grey look here.
    const bool enabled = widget->isEnabled() && (!widget->parentWidget() || widget->parentWidget()->isEnabled());
    if (TreadShared().skin)
        TreadShared().skin->Draw(painter, RECT{0, 0, widget->width(), 22}, enabled ? 0 : 1, KQIL_FILL);
    if (!m_drum.isNull()) {
        painter.drawImage(m_rcTrack.left, m_rcTrack.top, m_drum);
        const int length = m_rcTrack.right - m_rcTrack.left;
        const QColor main = enabled ? QColor(0, 0, 0) : QColor(64, 60, 64);
        const QColor after = enabled ? QColor(234, 228, 234) : QColor(165, 158, 156);
        // The line before a tick: the background with red and blue exchanged.
        const QColor before = enabled ? QColor(GetBValue(back), GetGValue(back), GetRValue(back)) : QColor(165, 158, 165);
        painter.setPen(main);
        painter.drawLine(m_rcTrack.left, m_rcTrack.top - 1, m_rcTrack.right - 1, m_rcTrack.top - 1);
        painter.drawLine(m_rcTrack.left, m_rcTrack.bottom, m_rcTrack.right - 1, m_rcTrack.bottom);
        painter.save();
        painter.setClipRect(QRect(m_rcTrack.left, m_rcTrack.top, length, m_rcTrack.bottom - m_rcTrack.top));
        // Each tick is three lines side by side, a dark one between two of other colours, which
        // makes it look like a groove in the drum.
        for (int x : TickColumns()) {
            painter.setPen(main);
            painter.drawLine(x, m_rcTrack.top, x, m_rcTrack.bottom - 1);
            if (x + 1 <= m_rcTrack.right) {
                painter.setPen(after);
                painter.drawLine(x + 1, m_rcTrack.top, x + 1, m_rcTrack.bottom - 1);
            }
            if (x - 1 >= m_rcTrack.left) {
                painter.setPen(before);
                painter.drawLine(x - 1, m_rcTrack.top + 1, x - 1, m_rcTrack.bottom - 1);
            }
        }
        // The tick clip has to go before the marker is drawn, because the marker starts above the
        // track, two rows up for a height of 5.
        painter.restore();
        if (!m_marker.isNull())
            painter.drawImage(length / 2, m_rcTrack.top - m_marker.height() / 2, m_marker);
    }
    // The painter must be finished before the picture it draws on is handed out.
    painter.end();
    return picture;
}

BOOL CTreadmillSlider::SetValue(const VARIANT* value)
{
    // Converted by its type: another type's payload is never read as a double.
    VARIANT v;
    VariantInit(&v);
    // A null pointer or a value that does not convert is refused, and the current value stays. An
    // integer 3 arrives as 3.0.
    if (!value || FAILED(VariantChangeType(&v, value, 0, VT_R8)))
        return FALSE;
    BOOL clamped = FALSE;
    v.dblVal = ClampToRange(v.dblVal, &m_minimum, &m_maximum, &clamped);
    const BOOL changed = CKqBase::SetValue(&v);
    if (QWidget* widget = GetWidget())
        widget->update();
    return changed;
}

// Starts a drag only inside the track and only if none is running. All three points are set to the
// same place, so Phase starts again from 0. The value does not move yet, but a change is reported
// all the same.
void CTreadmillSlider::Press(POINT point)
{
    if (m_bDragging || !TreadContains(m_rcTrack, point))
        return;
    NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    if (m_bHideMouseCursor)
        GetWidget()->setCursor(Qt::BlankCursor);
    m_bDragging = TRUE;
    m_press = m_current = m_last = point;
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    GetWidget()->update();
}

// Turns a movement into ticks and ticks into value. With length 180, 9 ticks, normal speed and a
// tick value of 0.5, 10 pixels are half a tick and add 0.25; Shift makes it 0.025 and Ctrl 2.5.
// Steps build on the stored, clamped value, so turning back at a limit takes effect at once.
void CTreadmillSlider::Step(int delta)
{
    const int length = m_rcTrack.right - m_rcTrack.left;
    if (m_nTicks == 0 || length <= 0)
        return;
    const double step = (180.0 / length) * delta * m_dSpeed / (180.0 / m_nTicks) * m_dTickValue;
    BOOL clamped = FALSE;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = ClampToRange(CurrentValue() + step, &m_minimum, &m_maximum, &clamped);
    CKqBase::SetValue(&v);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Mouse moves are dropped while the tablet is in control, because OnPacket already steps for the
// same motion and it would count twice. If both keys are held, Shift wins over Ctrl.
void CTreadmillSlider::Move(POINT point, Qt::KeyboardModifiers keys)
{
    if (m_bTabletInControl || (point.x == m_current.x && point.y == m_current.y) || !m_bDragging)
        return;
    m_current = point;
    m_dSpeed = (keys & Qt::ShiftModifier) ? 0.1 : ((keys & Qt::ControlModifier) ? 10.0 : 1.0);
    Step(m_bHorizontal ? point.x - m_last.x : point.y - m_last.y);
    // Advanced only after the step, which needs the distance from the previous point.
    m_last = point;
}

// Ends the drag and keeps the value reached; nothing is restored. Without a drag it sends nothing.
void CTreadmillSlider::Cancel()
{
    if (!m_bDragging)
        return;
    if (m_bHideMouseCursor)
        GetWidget()->unsetCursor();
    NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
    m_bDragging = FALSE;
}

void CTreadmillSlider::EndPress(POINT point, Qt::KeyboardModifiers keys)
{
    if (m_bDragging) {
        // The release point may differ from the last move, so the remaining distance is stepped
        // before the drag ends.
        Move(point, keys);
        Cancel();
    }
    const CKqWintab& tablet = KQCtlTreadmillTablet();
    // Carries out the switch-off that HideToolTip postponed while the pen was down.
    if (m_bTabletDisablePending && !tablet.IsUnavailable() && m_hContext) {
        tablet.Entries().WTOverlap(m_hContext, FALSE);
        tablet.Entries().WTEnable(m_hContext, FALSE);
    }
    m_dSpeed = 1.0;
}

// The tablet context is switched on and raised together with the tooltip, and a switch-off still
// waiting is called off.
void CTreadmillSlider::ShowToolTip()
{
    const CKqWintab& tablet = KQCtlTreadmillTablet();
    if (!tablet.IsUnavailable() && m_hContext) {
        tablet.Entries().WTEnable(m_hContext, TRUE);
        tablet.Entries().WTOverlap(m_hContext, TRUE);
    }
    m_bTabletDisablePending = FALSE;
    CKqBase::ShowToolTip();
}

void CTreadmillSlider::HideToolTip()
{
    const CKqWintab& tablet = KQCtlTreadmillTablet();
    // Disabling the context now would cut off the packets of a pen still pressing, so EndPress
    // does it later.
    if (m_bPenDown) {
        m_bTabletDisablePending = TRUE;
    } else if (!tablet.IsUnavailable() && m_hContext) {
        tablet.Entries().WTOverlap(m_hContext, FALSE);
        tablet.Entries().WTEnable(m_hContext, FALSE);
    }
    CKqBase::HideToolTip();
}

// Packets carry screen positions, while the track and the drag points are in widget coordinates.
// Without a widget the point is returned unchanged.
POINT CTreadmillSlider::ToClient(LONG x, LONG y) const
{
    const QWidget* widget = GetWidget();
    const QPoint p = widget ? widget->mapFromGlobal(QPoint(x, y)) : QPoint(x, y);
    return POINT{p.x(), p.y()};
}

// Handles the pen tip and pen movement. The tip only records the press point and m_bPenDown; the
// drag itself starts in Press, and packets move the value only while m_bDragging is set. Packets
// that cannot be read for this slider's context are ignored.
void CTreadmillSlider::OnPacket(UINT serial, HCTX context)
{
    const CKqWintab& tablet = KQCtlTreadmillTablet();
    KQTABLETPACKET packet{};
    if (!tablet.ReadPacket(m_hContext, context, serial, &packet))
        return;
    if (packet.pkChanged & PK_BUTTONS) {
        if (packet.pkButtons & 1) {
            m_press = ToClient(packet.pkX, packet.pkY);
            m_bPenDown = TRUE;
        } else {
            // Puts the mouse cursor where the pen was lifted, so that mouse input goes on from
            // that place.
            QCursor::setPos(packet.pkX, packet.pkY);
            m_current = ToClient(packet.pkX, packet.pkY);
            m_bPenDown = FALSE;
        }
    }
    if ((packet.pkChanged & (PK_X | PK_Y)) && m_bDragging) {
        m_current = ToClient(packet.pkX, packet.pkY);
        // A packet has no Qt event to take the modifiers from, so the keyboard is asked directly.
        const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
        m_dSpeed = (keys & Qt::ShiftModifier) ? 0.1 : ((keys & Qt::ControlModifier) ? 10.0 : 1.0);
        Step(m_bHorizontal ? m_current.x - m_last.x : m_current.y - m_last.y);
        m_last = m_current;
    }
}

void CTreadmillSlider::BuildMenu(QMenu& menu) const
{
    QAction* hide = menu.addAction(QStringLiteral("&Hide Mouse Cursor"));
    // The command number travels in the action's data, from which OnWidgetEvent passes it to
    // OnMenuCommand.
    hide->setData(KQTREAD_CMD_HIDECURSOR);
    hide->setCheckable(true);
    hide->setChecked(m_bHideMouseCursor != FALSE);
}

void CTreadmillSlider::OnMenuCommand(UINT command)
{
    if (command != KQTREAD_CMD_HIDECURSOR)
        return;
    // Through the property setter, so that the change is reported like any property set.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // A VT_BOOL variant uses VARIANT_TRUE, which is -1, so the BOOL member is translated while
    // being inverted.
    v.boolVal = m_bHideMouseCursor ? VARIANT_FALSE : VARIANT_TRUE;
    m_xKqBaseUI.SetProperty(&KQTREADPROP_HideMouseCursor, &v);
}

LRESULT CTreadmillSlider::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KQ_WM_CANCELMODE: Cancel(); return 0;
    case WT_PACKET: OnPacket(static_cast<UINT>(wParam), reinterpret_cast<HCTX>(lParam)); return 0;
    case WT_PROXIMITY:
        // Entering this slider's context gives the tablet control. Otherwise control ends only if
        // the high word is set, so a message with both words zero, the pen merely leaving the
        // context, changes nothing.
        if (reinterpret_cast<HCTX>(wParam) == m_hContext && m_hContext && (lParam & 0xFFFF) != 0)
            m_bTabletInControl = TRUE;
        else if ((lParam >> 16) & 0xFFFF)
            m_bTabletInControl = FALSE;
        return 0;
    case WT_CTXOVERLAP:
        // Once another context covers this one, the mouse has to work again, so Move must no
        // longer be blocked.
        if (reinterpret_cast<HCTX>(wParam) == m_hContext && m_hContext && lParam == CXS_OBSCURED)
            m_bTabletInControl = FALSE;
        return 0;
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CTreadmillSlider::OnWidgetEvent(QEvent* event)
{
    KQMOUSEROUTE route;
    route.render = [this] { return Render(); };
    route.press = [this](POINT p, Qt::KeyboardModifiers) { Press(p); };
    route.move = [this](POINT p, Qt::KeyboardModifiers keys) { Move(p, keys); };
    route.release = [this](POINT p, Qt::KeyboardModifiers keys) { EndPress(p, keys); };
    // The router gets the event first and reaches this class through the four callbacks; only what
    // it does not take goes on to the switch and the base class.
    if (RouteMouse(event, route))
        return true;
    switch (event->type()) {
    case QEvent::ContextMenu: {
        QMenu menu;
        BuildMenu(menu);
        // The menu runs until it is closed, and a null result means that nothing was chosen.
        if (QAction* chosen = menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos()))
            OnMenuCommand(chosen->data().toUInt());
        return true;
    }
    // The drum's colours depend on the enabled state, so the cached image has to be rebuilt; the
    // base class still sees the event.
    case QEvent::EnabledChange: BuildDrum(); break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

KQ_FORWARD_UNKNOWN(CTreadmillSlider, XTreadmillSlider)
STDMETHODIMP CTreadmillSlider::XTreadmillSlider::SetValue(const VARIANT* value)
{
    m_pThis->SetValue(value);
    if (QWidget* widget = m_pThis->GetWidget())
        widget->update();
    return S_OK;
}
STDMETHODIMP CTreadmillSlider::XTreadmillSlider::GetValue(VARIANT* value)
{
    m_pThis->CKqBase::GetValue(value);
    return S_OK;
}
STDMETHODIMP CTreadmillSlider::XTreadmillSlider::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    // No clamp happens at this point; SetValue and Step apply the limits whenever they store a
    // value.
    m_pThis->CKqBase::SetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CTreadmillSlider::XTreadmillSlider::SetTickValue(double value)
{
    // The amount the value changes per tick spacing at normal speed. It scales later steps and
    // leaves the present value alone.
    m_pThis->m_dTickValue = value;
    if (QWidget* widget = m_pThis->GetWidget())
        widget->update();
    return S_OK;
}

void KQCtlRegisterTreadmillClass()
{
    // The static's initialiser runs on the first call only, so repeated calls register the class
    // once.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CTreadmillSlider", []() -> CKqBase* { return new CTreadmillSlider; });
        return true;
    }();
    (void)registered;
}
