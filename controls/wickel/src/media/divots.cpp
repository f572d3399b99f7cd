// The animation divot and the user-default-value divot.
#include "wickel/divots.h"

#include "wickel/module.h"

#include <corbel/cpm_helper.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>

#include <platform/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The list carries no count, so the closing nullptr is what marks its end; keep it last when
// states are added. Both divots pass this same list with their own prefix.
const LPCWSTR kSixStates[] = {L"U", L"D", L"HU", L"HD", L"XU", L"XD", nullptr};
// Edge length in pixels for both the button and the hit test on mouse release, so a click counts
// exactly while the pointer is over the divot.
constexpr int kAnimSize = 21;
constexpr int kUdvSize = 16;
// The library's strings the tips are.
constexpr UINT kUdvTipId = 2;
constexpr UINT kAnimTipId = 3;

// The drag threshold: the system's, at least 5 pixels.
int DragThreshold()
{
    // Read once, on the first drag check, and kept for the process: a later change of the system
    // setting isn't seen. A system value of 3 gives 5, one of 10 stays 10.
    static const int threshold = std::max(5, QApplication::startDragDistance());
    return threshold;
}

} // namespace

// Animation divot -----------------------------------------------------------

CKqAnimDivot::CKqAnimDivot() = default;

QWidget* CKqAnimDivot::CreateWidget(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->resize(kAnimSize, kAnimSize);
    return button;
}

int CKqAnimDivot::OnCreate(const KQCTLCREATESTRUCT& create)
{
    // The base has to succeed before the control window is used to find the skin's module. With no
    // flags the prefix is "ANIMATABLE_". These first images are loaded here because SetAnimState
    // loads only on a change of flags.
    if (CKqButton::OnCreate(create) < 0)
        return -1;
    m_strPrefix = SkinPrefix(0);
    LoadSkinImageList(m_strPrefix, kSixStates, nullptr, KQCtlGetWindowInstance(GetCtlWindow()));
    return 0;
}

LRESULT CKqAnimDivot::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the module and string id are filled in, not a text. The message stops here; without a
    // structure in lParam it goes on to the base.
    if (message == KQCtlTooltipMessage() && lParam) {
        auto* info = reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam);
        info->instance = KQCtlGetModuleInstance();
        info->resourceId = kAnimTipId;
        return 1;
    }
    return CKqPushButton::WindowProc(message, wParam, lParam);
}

CString CKqAnimDivot::SkinPrefix(DWORD flags)
{
    // The expression part comes first and the key state is appended, so the two combine:
    // EXPRESSION, NONREVERSIBLE and ANIMATED together give "EXPR_NONREVERSIBLE_ANIMATED_".
    // NONREVERSIBLE without EXPRESSION changes nothing in the name.
    CString prefix;
    if (flags & KQANIM_EXPRESSION)
        prefix = (flags & KQANIM_NONREVERSIBLE) ? L"EXPR_NONREVERSIBLE_" : L"EXPR_REVERSIBLE_";
    // The order ranks the states: a changed key hides a plain key, and a key hides mere animation.
    // Exactly one of the four parts is appended, whatever the flags.
    if (flags & KQANIM_CHANGEDONKEY)
        prefix += L"ANIMONKEYCHANGED_";
    else if (flags & KQANIM_ONKEY)
        prefix += L"ANIMONKEY_";
    else if (flags & KQANIM_ANIMATED)
        prefix += L"ANIMATED_";
    else
        prefix += L"ANIMATABLE_";
    return prefix;
}

void CKqAnimDivot::SetAnimState(DWORD flags)
{
    // Skips reloading the images when nothing changed. The flags stored below also steer the menu,
    // the notification codes and the mouse handling, not just the picture.
    if (flags == m_dwFlags)
        return;
    m_dwFlags = flags;
    m_strPrefix = SkinPrefix(flags);
    LoadSkinImageList(m_strPrefix, kSixStates, nullptr, KQCtlGetWindowInstance(GetCtlWindow()));
}

// Turns a menu command into the notification code for the parent, where 0 means that nothing is
// sent. The editor entry sends 30 for an expression and 16 otherwise, matching the text BuildMenu
// gives it.
UINT CKqAnimDivot::CodeOf(UINT command) const
{
    const bool expression = (m_dwFlags & KQANIM_EXPRESSION) != 0;
    switch (command) {
    case KQANIM_CMD_EDITOR: return expression ? 30 : 16;
    case KQANIM_CMD_EXPRESSION: return expression ? 0 : 31;
    case KQANIM_CMD_REMOVEKEY: return 18;
    case KQANIM_CMD_REMOVEANIMATION: return 19;
    case KQANIM_CMD_FIRSTKEY: return 20;
    case KQANIM_CMD_LASTKEY: return 21;
    case KQANIM_CMD_PREVIOUSKEY: return 22;
    case KQANIM_CMD_NEXTKEY: return 23;
    case KQANIM_CMD_AUTOKEY: return 24;
    case KQANIM_CMD_CONSTANT: return 25;
    case KQANIM_CMD_LINEAR: return 26;
    case KQANIM_CMD_BEZIER: return 27;
    case KQANIM_CMD_HELP: return 28;
    default: return 0;
    }
}

void CKqAnimDivot::BuildMenu(QMenu& menu) const
{
    const DWORD f = m_dwFlags;
    const bool expression = (f & KQANIM_EXPRESSION) != 0;
    // The command travels in the action's data, where the context menu handler reads it back for
    // CodeOf. One argument sets both checkable and checked, so an entry without a tick is a plain
    // one.
    auto add = [&menu](UINT command, const char* text, bool enabled, bool checked = false) {
        QAction* action = menu.addAction(QString::fromUtf8(text));
        action->setData(command);
        action->setEnabled(enabled);
        action->setCheckable(checked);
        action->setChecked(checked);
    };
    add(KQANIM_CMD_EDITOR, expression ? "Expression Editor..." : "&Animation Editor...", true);
    if (!expression && !(f & KQANIM_NOEXPRESSIONS))
        add(KQANIM_CMD_EXPRESSION, "Create E&xpression", true);
    menu.addSeparator();
    add(KQANIM_CMD_REMOVEKEY, "&Remove Key", (f & KQANIM_ONKEY) && !expression);
    add(KQANIM_CMD_REMOVEANIMATION, expression ? "Remove Expression" : "Rem&ove Animation",
        (f & (KQANIM_ANIMATED | KQANIM_EXPRESSION)) != 0);
    menu.addSeparator();
    // Moving between keys needs an animated property and neither of the two blocking flags; this
    // gates all four entries below.
    const bool n = !(f & (KQANIM_NONREVERSIBLE | KQANIM_NONAVIGATION)) && (f & KQANIM_ANIMATED);
    const bool before = f & KQANIM_KEYBEFORE, after = f & KQANIM_KEYAFTER, onKey = f & KQANIM_ONKEY;
    // First and last stay usable between keys. With keys at 10 and 20 and the time at 5, only
    // KEYAFTER holds: first, last and next are enabled, previous is not. At 10, on the first key,
    // first is disabled as there is nowhere to go.
    add(KQANIM_CMD_FIRSTKEY, "&First Key", n && (before || (after && !onKey)));
    add(KQANIM_CMD_LASTKEY, "&Last Key", n && (after || (before && !onKey)));
    add(KQANIM_CMD_PREVIOUSKEY, "&Previous Key", n && before);
    add(KQANIM_CMD_NEXTKEY, "&Next Key", n && after);
    menu.addSeparator();
    // Starts at 0, so AutoKey shows no tick unless the container's ambient value puts something
    // else here. It is asked each time the menu is built.
    long autoKey = 0;
    CKQCPMHelper().GetAmbientValue(L"Set Automatic Key Mode", autoKey);
    add(KQANIM_CMD_AUTOKEY, "Auto&Key", true, autoKey != 0);
    menu.addSeparator();
    // A tick appears only when exactly one kind is set: LINEAR with BEZIER, as for a mixed
    // selection, ticks none of the three.
    const bool constant = f & KQANIM_CONSTANT, linear = f & KQANIM_LINEAR, bezier = f & KQANIM_BEZIER;
    add(KQANIM_CMD_CONSTANT, "Constant", !expression, constant && !linear && !bezier);
    add(KQANIM_CMD_LINEAR, "Linear", !expression, linear && !constant && !bezier);
    add(KQANIM_CMD_BEZIER, "Bezier", !expression, bezier && !constant && !linear);
    menu.addSeparator();
    add(KQANIM_CMD_HELP, "&Help", true);
}

bool CKqAnimDivot::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // The base sees the press first, then the start point is kept for the drag test. Any
        // button starts tracking.
        const bool handled = CKqPushButton::OnWidgetEvent(event);
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        m_press = POINT{p.x(), p.y()};
        return handled;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool handled = CKqPushButton::OnWidgetEvent(event);
        // Remember whether the press was still live before clearing it. An x of -1 means no press,
        // which is also what a finished drag leaves, so the release ending a drag isn't taken for
        // a click.
        const bool tracked = m_press.x != -1;
        m_press = POINT{-1, -1};
        if (mouse->button() != Qt::LeftButton || !tracked || (m_dwFlags & KQANIM_NONREVERSIBLE))
            return handled;
        const QPoint p = mouse->position().toPoint();
        // On an unchanged key the click sends 18, the same code as Remove Key in the menu; in
        // other states, a changed key included, it sends 17.
        if (p.x() >= 0 && p.y() >= 0 && p.x() < kAnimSize && p.y() < kAnimSize)
            NotifyParent((m_dwFlags & KQANIM_ONKEY) && !(m_dwFlags & KQANIM_CHANGEDONKEY) ? 18 : 17, 0, TRUE);
        return handled;
    }
    case QEvent::MouseMove: {
        CKqBase::OnWidgetEvent(event);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move with neither button held means the press has ended, even if its release never
        // arrived here.
        if (!(mouse->buttons() & (Qt::LeftButton | Qt::RightButton)))
            m_press = POINT{-1, -1};
        if (m_press.x == -1)
            return false;
        if (m_dwFlags & KQANIM_NODRAG) {
            m_press = POINT{-1, -1};
            return false;
        }
        const QPoint p = mouse->position().toPoint();
        // Either axis alone is enough, and the distance must exceed the threshold: with 5, a move
        // of 5 pixels does nothing and 6 starts the drag. The press is cleared before notifying,
        // so one drag sends 29 once.
        if (std::abs(p.x() - m_press.x) > DragThreshold() || std::abs(p.y() - m_press.y) > DragThreshold()) {
            m_press = POINT{-1, -1};
            NotifyParent(29, 0, TRUE);
        }
        return false;
    }
    case QEvent::ContextMenu: {
        QMenu menu;
        BuildMenu(menu);
        // The chosen action belongs to the local menu, so its data is read before the menu goes
        // out of scope. A dismissed menu yields null and sends nothing.
        if (QAction* chosen = menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos()))
            if (const UINT code = CodeOf(chosen->data().toUInt()))
                NotifyParent(code, 0, TRUE);
        return true;
    }
    default: return CKqPushButton::OnWidgetEvent(event);
    }
}

// User-default-value divot ----------------------------------------------------

CKQUDVDivot::CKQUDVDivot() = default;

QWidget* CKQUDVDivot::CreateWidget(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->resize(kUdvSize, kUdvSize);
    return button;
}

int CKQUDVDivot::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqButton::OnCreate(create) < 0)
        return -1;
    // One prefix serves every state here: SetUDVState changes the look through the button's
    // enabled and down flags, so the images load once.
    LoadSkinImageList(L"UDV_USER_", kSixStates, nullptr, KQCtlGetWindowInstance(GetCtlWindow()));
    return 0;
}

LRESULT CKQUDVDivot::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQCtlTooltipMessage() && lParam) {
        // One text for every divot, read the first time any is asked.
        static const std::wstring tip = [] {
            wchar_t buffer[256];
            // A failed load returns 0, which makes the tip an empty string instead of reading the
            // unset buffer.
            const int length = LoadStringW(KQCtlGetModuleInstance(), kUdvTipId, buffer, 256);
            return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
        }();
        // The structure receives a bare pointer; the static string keeps it valid after this call
        // returns.
        reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam)->text = tip.c_str();
        return 1;
    }
    return CKqPushButton::WindowProc(message, wParam, lParam);
}

void CKQUDVDivot::SetUDVState(SHORT state)
{
    if (state == m_nState)
        return;
    m_nState = state;
    QAbstractButton* button = Button();
    if (!button)
        return;
    // The lowest set bit wins: 3 disables the button as 1 does, and 6 holds it down as 2 does.
    // With none of the three bits set the button stays as it is.
    if (state & 1) {
        button->setEnabled(false);
        button->setDown(false);
    } else if (state & 2) {
        button->setEnabled(true);
        button->setDown(true);
    } else if (state & 4) {
        button->setEnabled(true);
        button->setDown(false);
    }
}

bool CKQUDVDivot::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool handled = CKqPushButton::OnWidgetEvent(event);
        if (mouse->button() != Qt::LeftButton)
            return handled;
        const QPoint p = mouse->position().toPoint();
        QAbstractButton* button = Button();
        // The Qt button lifts itself on this release: held down again afterwards.
        auto holdDown = [button] {
            // The zero timer runs once the current event is done. Naming the button as context
            // makes Qt drop the call if the button is destroyed first.
            if (button)
                QTimer::singleShot(0, button, [button] { button->setDown(true); });
        };
        if (p.x() >= 0 && p.y() >= 0 && p.x() < kUdvSize && p.y() < kUdvSize) {
            // Modifiers outrank the state: Ctrl sends 50, Ctrl+Shift 51, Shift 52. A plain click
            // sends 49 when bit 4 is set and 48 otherwise.
            const bool ctrl = mouse->modifiers().testFlag(Qt::ControlModifier);
            const bool shift = mouse->modifiers().testFlag(Qt::ShiftModifier);
            if (ctrl)
                NotifyParent(shift ? 51 : 50, 0, TRUE);
            else if (shift)
                NotifyParent(52, 0, TRUE);
            else if (m_nState & 4) {
                NotifyParent(49, 0, TRUE);
                holdDown();
            } else {
                NotifyParent(48, 0, TRUE);
            }
        } else if (m_nState == 2) {
            // Released outside, no click is reported, but state 2 is shown as a pressed button and
            // has to be pressed again.
            holdDown();
        }
        return handled;
    }
    case QEvent::EnabledChange:
        // A divot without a user default value stays disabled.
        if (QWidget* widget = GetWidget(); widget && widget->isEnabled() && (m_nState & 1)) {
            // Deferred so that the widget isn't switched again inside its own change event. The
            // disabling raises a second EnabledChange, which finds the widget disabled and stops
            // there.
            QTimer::singleShot(0, widget, [widget] { widget->setEnabled(false); });
        }
        return CKqPushButton::OnWidgetEvent(event);
    case QEvent::ContextMenu: return false;
    default: return CKqPushButton::OnWidgetEvent(event);
    }
}
