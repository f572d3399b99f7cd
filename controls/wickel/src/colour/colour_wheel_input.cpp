// The colour wheel's input: presses and relative drags with the cursor
// hidden, region grabs, the tablet, the context menu and the mode buttons'
// tooltips.
#include "wickel/colour_wheel.h"

#include "colour_util.h"
#include "wickel/windows.h"

#include <platform/variant.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <utility>

namespace {

// The function-local static holds one runner for the whole process, and the returned reference
// lets KQCtlSetWheelMenuRunner replace it in place.
KQWheelMenuFn& MenuRunner()
{
    // The default runner blocks in exec until the menu closes. It returns the id kept in the
    // chosen action's data, or 0 when the menu is dismissed, so no command may use 0 as its id.
    static KQWheelMenuFn runner = [](QMenu& menu, POINT screen) -> UINT {
        QAction* chosen = menu.exec(QPoint(screen.x, screen.y));
        return chosen ? chosen->data().toUInt() : 0;
    };
    return runner;
}

// Maps a mode to the index of its button, the inverse of kModes in WindowProc: mode 4 belongs to
// button 1, and modes 1 to 3 sit one place further on, at 2 to 4.
constexpr int kButtonOfMode[5] = {0, 2, 3, 4, 1};

} // namespace

// Hands back the previous runner so that a caller can restore it. With an empty runner ContextMenu
// behaves as if nothing had been chosen.
KQWheelMenuFn KQCtlSetWheelMenuRunner(KQWheelMenuFn runner)
{
    KQWheelMenuFn previous = MenuRunner();
    MenuRunner() = std::move(runner);
    return previous;
}

// Client point where the cursor belongs for the current grab. DragStep moves the cursor here and
// MouseMoved measures the next step from here, so both must use this same result.
POINT CColorWheelCtrl::HotPoint() const
{
    // In modes 0 and 4 the marker is an offset from the wheel's centre: with the area's left at
    // 10, a radius of 50 and marker x of -20, the result is x = 40. In the other modes m_marker is
    // returned as it stands.
    if (m_nMode == 0 || m_nMode == 4) {
        // A missing current region counts as being on the marker, which is what lets the switch
        // below dereference m_pCurrent.
        const bool onMarker = m_bClassicMode || m_nGrab == KQWHEEL_GRAB_COLOUR || m_nGrab == KQWHEEL_GRAB_CENTRE || !m_pCurrent;
        if (onMarker)
            return POINT{m_rcArea.left + m_marker.x + m_nRadius, m_rcArea.top + m_marker.y + m_nRadius};
        switch (m_nGrab) {
        case KQWHEEL_GRAB_INNER: return ClientOfUnit(m_pCurrent->m_inner);
        case KQWHEEL_GRAB_OUTER: return ClientOfUnit(m_pCurrent->m_outer);
        case KQWHEEL_GRAB_MINUS: return ClientOfUnit(m_pCurrent->m_minus);
        default: return ClientOfUnit(m_pCurrent->m_plus);
        }
    }
    return m_marker;
}

// Outside classic mode a press has three outcomes: it grabs a handle or the body of the region
// already current and drags, it selects another region without dragging, or it hits none and
// clears the selection. Classic mode drags from any point inside the area.
void CColorWheelCtrl::Press(POINT p, Qt::KeyboardModifiers keys)
{
    // Nothing to pick on a wheel under one pixel of radius.
    if (m_bDragging || m_nRadius < 1 || !ColourInside(m_rcArea, p))
        return;
    if (m_bClassicMode)
        NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    m_nGrab = KQWHEEL_GRAB_COLOUR;
    POINT at = p;
    // With Shift held the regions are not tested at all, so the selection stays and, outside
    // classic mode, no drag starts.
    if (!(keys & Qt::ShiftModifier) && !m_bClassicMode && m_nRadius > 0) {
        KQFPOINT unit = UnitOfClient(p);
        CColorWheelRegion* before = m_pCurrent;
        // HitRegions may change m_pCurrent and may move unit onto the grabbed handle, which is why
        // the old pointer is saved first and the client point is worked out again from unit
        // afterwards.
        const int grab = HitRegions(unit);
        if (before && m_pCurrent == before && grab != KQWHEEL_GRAB_COLOUR) {
            m_nGrab = grab;
            at = ClientOfUnit(unit);
            NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
        } else if (m_pCurrent && m_pCurrent != before) {
            // A region selected by a click gives the wheel its colour, as SelectRegion does,
            // rather than jumping to the colour the wheel had.
            TakeColourFromRegion();
        }
    }
    if (m_nGrab == KQWHEEL_GRAB_COLOUR || m_nGrab == KQWHEEL_GRAB_CENTRE)
        ColourToMarker();
    // Both ways of getting true here have already sent KQCTLN_BEGINSCRUB, so each drag that starts
    // has its begin notice, to be matched by the end notice in CancelDrag.
    const bool drags = m_bClassicMode || (m_pCurrent && m_nGrab != KQWHEEL_GRAB_COLOUR);
    if (drags) {
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
        // A handle's press keeps the colour at the region's centre.
        if (m_bClassicMode || m_nGrab == KQWHEEL_GRAB_CENTRE) {
            PointToColour(at);
            ColourToMarker();
        }
    }
    if (QWidget* widget = GetWidget())
        widget->update();
    if (!drags)
        return;
    SliderUpdate(false);
    QWidget* widget = GetWidget();
    // The press may have landed a few pixels off the handle. Moving the cursor onto the handle's
    // own point makes the first step start from there and not from the miss.
    if (!m_bClassicMode && widget) {
        const QPoint screen = widget->mapToGlobal(QPoint(at.x, at.y));
        KQCtlColourSetCursorPos(POINT{screen.x(), screen.y()});
    }
    m_anchor = at;
    KQCtlColourShowCursor(FALSE);
    // m_bDragging makes a further Press return early, so the cursor is hidden once per drag and
    // CancelDrag shows it once.
    m_bDragging = TRUE;
    m_bButtonDown = TRUE;
}

// Shared by mouse and tablet. Colour and centre grabs use only the difference between the points:
// from (100,100) to (110,105) is a move of 10 and 5, with a factor of 0.1 when fine. Handle grabs
// use the absolute end point and ignore both from and fine.
void CColorWheelCtrl::DragStep(POINT from, POINT to, bool fine)
{
    if (m_bClassicMode || m_nGrab == KQWHEEL_GRAB_CENTRE) {
        RelativeMove(to.x - from.x, to.y - from.y, fine ? 0.1 : 1.0);
    } else if (m_pCurrent) {
        const KQFPOINT unit = UnitOfClient(to);
        if (m_nGrab == KQWHEEL_GRAB_INNER || m_nGrab == KQWHEEL_GRAB_OUTER)
            m_pCurrent->DragRadial(unit, m_nGrab == KQWHEEL_GRAB_INNER);
        else
            m_pCurrent->DragAngular(unit, m_nGrab == KQWHEEL_GRAB_PLUS);
        TakeColourFromRegion();
    }
    SliderUpdate(false);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    // The marker has to be brought up to date before HotPoint is asked below, since for these
    // grabs HotPoint is computed from it.
    if (m_nGrab == KQWHEEL_GRAB_COLOUR || m_nGrab == KQWHEEL_GRAB_CENTRE)
        ColourToMarker();
    QWidget* widget = GetWidget();
    if (widget) {
        widget->update();
        const POINT hot = HotPoint();
        const QPoint screen = widget->mapToGlobal(QPoint(hot.x, hot.y));
        KQCtlColourSetCursorPos(POINT{screen.x(), screen.y()});
    }
}

// Ignored while the pen is in proximity, because Packet then drives the drag and the same movement
// would otherwise count twice.
void CColorWheelCtrl::MouseMoved(POINT p, Qt::KeyboardModifiers keys)
{
    if (m_bPenInProximity || !m_bButtonDown)
        return;
    const POINT hot = HotPoint();
    // Moving the cursor in DragStep can itself raise a move event at the hot point. Dropping it
    // here keeps a step from triggering another one.
    if (p.x == hot.x && p.y == hot.y)
        return;
    DragStep(m_anchor, p, (keys & Qt::ShiftModifier) != 0);
    m_anchor = HotPoint();
}

// Does nothing without a drag, so KQCTLN_ENDSCRUB goes out once per drag even though ReleaseButton
// calls this again after a cancel. m_nGrab is left for ReleaseButton to reset.
void CColorWheelCtrl::CancelDrag()
{
    if (!m_bDragging)
        return;
    m_bDragging = FALSE;
    m_bButtonDown = FALSE;
    KQCtlColourShowCursor(TRUE);
    NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
}

void CColorWheelCtrl::ReleaseButton()
{
    CancelDrag();
    SliderUpdate(false);
    m_bButtonDown = FALSE;
    if (m_nGrab == KQWHEEL_GRAB_COLOUR || m_nGrab == KQWHEEL_GRAB_CENTRE)
        ColourToMarker();
    // Reset only after the test above, which still needs to know what was grabbed.
    m_nGrab = KQWHEEL_GRAB_COLOUR;
    if (QWidget* widget = GetWidget())
        widget->update();
    const CKqWintab& tablet = KQCtlModuleTablet();
    // Carries out the tablet shutdown that HideToolTip put off because a drag was running.
    if (m_bTabletDisablePending && m_hContext && !tablet.IsUnavailable()) {
        tablet.Entries().WTOverlap(m_hContext, FALSE);
        tablet.Entries().WTEnable(m_hContext, FALSE);
        m_bTabletDisablePending = FALSE;
    }
}

// Enables the tablet context and raises it in the overlap order while the control's tooltip is up.
// It also withdraws a pending disable, which would otherwise switch the context off at the next
// release.
void CColorWheelCtrl::ShowToolTip()
{
    const CKqWintab& tablet = KQCtlModuleTablet();
    if (m_hContext && !tablet.IsUnavailable()) {
        tablet.Entries().WTEnable(m_hContext, TRUE);
        tablet.Entries().WTOverlap(m_hContext, TRUE);
    }
    m_bTabletDisablePending = FALSE;
    CKqBase::ShowToolTip();
}

void CColorWheelCtrl::HideToolTip()
{
    const CKqWintab& tablet = KQCtlModuleTablet();
    // Disabling the context now would cut off the packets that feed the drag, so the work is left
    // to ReleaseButton.
    if (m_bDragging) {
        m_bTabletDisablePending = TRUE;
    } else if (m_hContext && !tablet.IsUnavailable()) {
        tablet.Entries().WTOverlap(m_hContext, FALSE);
        tablet.Entries().WTEnable(m_hContext, FALSE);
    }
    CKqBase::HideToolTip();
}

void CColorWheelCtrl::Packet(WPARAM serial, LPARAM context)
{
    const CKqWintab& tablet = KQCtlModuleTablet();
    KQTABLETPACKET packet{};
    if (!tablet.ReadPacket(m_hContext, reinterpret_cast<HCTX>(context), static_cast<UINT>(serial), &packet))
        return;
    // The anchor is kept in tablet output coordinates and is recorded even before a drag begins,
    // so the first movement packet has a start point.
    if ((packet.pkChanged & PK_BUTTONS) && (packet.pkButtons & 1))
        m_tabletAnchor = POINT{packet.pkX, packet.pkY};
    if (!(packet.pkChanged & (PK_X | PK_Y)) || !m_bDragging)
        return;
    LOGCONTEXTW info{};
    tablet.Entries().WTInfoW(WTI_DEFSYSCTX, 0, &info);
    // Tablet y grows upwards and screen y downwards, so y is flipped by the output extent: with an
    // extent of 1080, a packet y of 1000 is screen y 80. The anchor is flipped back the same way
    // at the end.
    const LONG ext = info.lcOutExtY;
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    const QPoint to = widget->mapFromGlobal(QPoint(packet.pkX, ext - packet.pkY));
    const QPoint from = widget->mapFromGlobal(QPoint(m_tabletAnchor.x, ext - m_tabletAnchor.y));
    // A tablet packet is no Qt input event and brings no modifiers, so the live keyboard state is
    // queried.
    DragStep(POINT{from.x(), from.y()}, POINT{to.x(), to.y()},
             (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0);
    const POINT hot = HotPoint();
    const QPoint screen = widget->mapToGlobal(QPoint(hot.x, hot.y));
    m_tabletAnchor = POINT{screen.x(), ext - screen.y()};
}

void CColorWheelCtrl::ContextMenu(POINT screen)
{
    if (!m_bContextMenu)
        return;
    QMenu menu;
    // Stores the command id as the action's data, which is where the default runner reads it back.
    auto add = [](QMenu* into, const char* text, UINT id, bool checked) {
        QAction* action = into->addAction(QString::fromUtf8(text));
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };
    QMenu* modes = menu.addMenu(QStringLiteral("&Mode"));
    const char* const names[5] = {"  Standard", "  SB with Hue slider", "  HB with Saturation slider",
                                  "  HS with Brightness slider", "  Vectorscope"};
    for (int i = 0; i < 5; ++i)
        add(modes, names[i], KQWHEEL_CMD_MODE0 + static_cast<UINT>(i), m_nMode == i);
    menu.addSeparator();
    add(&menu, "&Always Bright", KQWHEEL_CMD_ALWAYSBRIGHT, m_bAlwaysBright != FALSE);
    add(&menu, "&Slider Visible", KQWHEEL_CMD_SLIDERVISIBLE, m_bSliderVisible != FALSE);
    add(&menu, "M&onochrome Slider", KQWHEEL_CMD_MONOCHROME, m_bMonochromeSlider != FALSE);
    menu.addSeparator();
    add(&menu, "&Classic Mode", KQWHEEL_CMD_CLASSIC, m_bClassicMode != FALSE);
    menu.addSeparator();
    add(&menu, "Buttons V&isible", KQWHEEL_CMD_BUTTONSVISIBLE, m_bButtonsVisible != FALSE);
    QMenu* location = menu.addMenu(QStringLiteral("Buttons &Location"));
    const struct {
        const char* text;
        UINT id;
        LONG where;
    } places[4] = {{"  Le&ft", KQWHEEL_CMD_LEFT, 1}, {"  &Right", KQWHEEL_CMD_RIGHT, 2}, {"  &Top", KQWHEEL_CMD_TOP, 3},
                   {"  &Bottom", KQWHEEL_CMD_BOTTOM, 0}};
    for (const auto& place : places)
        add(location, place.text, place.id, m_nButtonLocation == place.where)->setEnabled(m_bButtonsVisible != FALSE);
    const UINT chosen = MenuRunner() ? MenuRunner()(menu, screen) : 0;
    if (!chosen)
        return;
    // Changes go through SetProperty and not straight into the members, so a menu choice takes the
    // same path as a property set through the interface. The value written is the opposite of the
    // current one.
    auto flip = [this](const GUID& id, BOOL current) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BOOL;
        v.boolVal = current ? VARIANT_FALSE : VARIANT_TRUE;
        m_xKqBaseUI.SetProperty(&id, &v);
    };
    auto number = [this](const GUID& id, LONG value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        m_xKqBaseUI.SetProperty(&id, &v);
    };
    // The five mode commands are consecutive, so KQWHEEL_CMD_MODE0 + 3 selects mode 3.
    if (chosen >= KQWHEEL_CMD_MODE0 && chosen < KQWHEEL_CMD_MODE0 + 5)
        number(KQWHEELPROP_Type, static_cast<LONG>(chosen - KQWHEEL_CMD_MODE0));
    else if (chosen == KQWHEEL_CMD_ALWAYSBRIGHT)
        flip(KQWHEELPROP_AlwaysBright, m_bAlwaysBright);
    else if (chosen == KQWHEEL_CMD_SLIDERVISIBLE)
        flip(KQWHEELPROP_SliderVisible, m_bSliderVisible);
    else if (chosen == KQWHEEL_CMD_MONOCHROME)
        flip(KQWHEELPROP_MonochromeSlider, m_bMonochromeSlider);
    else if (chosen == KQWHEEL_CMD_CLASSIC)
        flip(KQWHEELPROP_ClassicMode, m_bClassicMode);
    else if (chosen == KQWHEEL_CMD_BUTTONSVISIBLE)
        flip(KQWHEELPROP_ModeButtonsVisible, m_bButtonsVisible);
    else
        for (const auto& place : places)
            if (chosen == place.id)
                number(KQWHEELPROP_ModeButtonsLocation, place.where);
    Layout();
}

// Returns 1 when the tool is recognised and 0 otherwise. The text handed out points into
// m_buttonTips, so it lasts only while that string is unchanged.
LRESULT CColorWheelCtrl::ToolTip(WPARAM id, LPARAM info)
{
    if (!m_bButtonsVisible)
        return 0;
    auto* request = reinterpret_cast<KQCTLTOOLTIPINFO*>(info);
    for (int i = 0; i < 5; ++i)
        if (m_buttons[i] && static_cast<int>(id) == KQCtlGetDlgCtrlID(m_buttons[i])) {
            // A button with an empty tip still counts as recognised, but the request's text is
            // left as the caller had it.
            if (request && !m_buttonTips[i].empty())
                request->text = m_buttonTips[i].c_str();
            return 1;
        }
    // Over the wheel itself the tip is that of the current mode's button: mode 1 shows the tip of
    // button 2.
    if (static_cast<int>(id) == GetCtlId()) {
        const int index = m_nMode >= 0 && m_nMode < 5 ? kButtonOfMode[m_nMode] : -1;
        if (index < 0 || !m_buttons[index])
            return 0;
        if (request)
            request->text = m_buttonTips[index].c_str();
        return 1;
    }
    return 0;
}

LRESULT CColorWheelCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message number comes from a function call, so it cannot be a case label in the switch.
    if (message == KQCtlTooltipMessage())
        return ToolTip(wParam, lParam);
    switch (message) {
    case KQ_WM_COMMAND: {
        // Command ids 101 to 105 follow the button order, not the mode order: 102 selects mode 4
        // and 103 selects mode 1.
        static constexpr int kModes[5] = {0, 4, 1, 2, 3};
        const int id = static_cast<int>(LOWORD(wParam));
        if (id >= 101 && id <= 105) {
            SetMode(kModes[id - 101]);
            return 0;
        }
        break;
    }
    case KQ_WM_CONTEXTMENU:
        // The casts to SHORT keep the sign, so a point on a monitor left of the primary one
        // survives: 0xFFF6 becomes -10 and not 65526.
        ContextMenu(POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
        return 0;
    case kColourCancelMode: CancelDrag(); return 0;
    case WT_PACKET: Packet(wParam, lParam); return 0;
    case WT_PROXIMITY:
        if (m_hContext && reinterpret_cast<HCTX>(wParam) == m_hContext) {
            // A non-zero low word sets the flag, and a non-zero high word clears it only when the
            // low word is zero. With both zero the flag stays as it was.
            if (LOWORD(lParam))
                m_bPenInProximity = TRUE;
            else if (HIWORD(lParam))
                m_bPenInProximity = FALSE;
        }
        return 0;
    case WT_CTXOVERLAP:
        // An obscured context no longer counts as having the pen near. If the flag stayed set,
        // MouseMoved would go on ignoring the mouse.
        if (m_hContext && reinterpret_cast<HCTX>(wParam) == m_hContext && lParam == CXS_OBSCURED)
            m_bPenInProximity = FALSE;
        return 0;
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

// Mouse events go to the route first, and what it does not take falls through to the context menu
// and then to the base class. ContextMenu expects screen coordinates, hence globalPos.
bool CColorWheelCtrl::OnWidgetEvent(QEvent* event)
{
    KQMOUSEROUTE route;
    route.render = [this] { return Render(); };
    route.press = [this](POINT p, Qt::KeyboardModifiers keys) { Press(p, keys); };
    route.move = [this](POINT p, Qt::KeyboardModifiers keys) { MouseMoved(p, keys); };
    route.release = [this](POINT, Qt::KeyboardModifiers) { ReleaseButton(); };
    if (RouteMouse(event, route))
        return true;
    switch (event->type()) {
    case QEvent::ContextMenu: {
        const QPoint p = static_cast<QContextMenuEvent*>(event)->globalPos();
        ContextMenu(POINT{p.x(), p.y()});
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}
