/*
 * Shows an animation state word as two child buttons divided into clickable regions, and turns
 * clicks and menu choices into messages for the parent window. The owner supplies the word through
 * SetAnimState, and the compact and wide controls translate it into bitmap sets, check marks and
 * enabled regions. Clicks travel the other way: a child notifies OnMessage, the derived
 * OnRegionClicked maps child and region to a message, and OnAnimCommand posts it with the
 * control's interface pointer. The context menu is built from the same word and returns its choice
 * through OnMessage. The auto-key toggle is written to a stored setting rather than sent to the
 * parent.
 */
#include "ctrl/animation_ctrl.h"

#include "ctrl/module.h"

#include <corbel/cpm_helper.h>
#include <corbel/kq_menu.h>
#include <corbel/os_access_helper.h>
#include <platform/resource.h>
#include <wickel/edit.h>
#include <wickel/faces.h>
#include <wickel/module.h>
#include <wickel/region_button.h>
#include <wickel/values.h>
#include <wickel/windows.h>

#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>

#include <algorithm>
#include <cstddef>

namespace anim_ctrl {

constexpr const wchar_t* kAutoKeySetting = L"Set Automatic Key Mode";
constexpr DWORD kHelpContext = 951;
constexpr UINT kHelpCommand = 1000;

// The compact control's key part starts here; the wide control's second child at kWideSplit + 1.
constexpr int kCompactSplit = 40;
// The last column of the wide control's first child, so that child is 81 pixels wide.
// kCompactSplit counts differently: it is the first column of the second child, which leaves 40
// pixels for the first.
constexpr int kWideSplit = 80;

// The id is the number that later reaches OnRegionClicked and HitTest's result. The rectangle is
// in the child's own coordinates, and fields not set here stay zero.
KQRSINFO Region(int id, LONG left, LONG top, LONG right, LONG bottom)
{
    KQRSINFO info{};
    info.id = id;
    info.rect = RECT{left, top, right, bottom};
    return info;
}

// AddRegions gets a bare pointer without a count, so each region array has to finish with this
// entry.
KQRSINFO EndOfRegions()
{
    KQRSINFO info{};
    info.id = -1;
    info.state = static_cast<DWORD>(-1);
    return info;
}

CString LoadText(UINT id)
{
    // Room for 127 characters and the terminator. The buffer starts zeroed, so an id without a
    // string gives an empty text.
    wchar_t text[128] = {};
    LoadStringW(KqCtrlGetModuleInstance(), id, text, 128);
    return CString(text);
}

// The key part's bitmap set for the state, by the first rule that holds.
const wchar_t* KeySet(DWORD state, bool wide)
{
    // The order of the tests is the priority: a word with both KQANIMUI_TEMPVALUE and
    // KQANIMUI_ONKEY gives the changed set, not the on-key one. KeyButtonClick also tests the
    // temporary value first, so picture and click agree.
    if (state & KQANIMUI_TEMPVALUE)
        return wide ? L"KEY_CHANGED_" : L"ANIMONKEYCHANGED_";
    if (state & KQANIMUI_ONKEY)
        return wide ? L"KEY_ONKEY_" : L"ANIMONKEY_";
    if (state & KQANIMUI_ANIMATED)
        return wide ? L"KEY_ANIMATED_" : L"ANIMATED_";
    return wide ? L"KEY_ANIMATABLE_" : L"ANIMATABLE_";
}

// A curve kind is checked only when it is the one kind shown.
bool OnlyKind(DWORD state, DWORD kind)
{
    // The word can hold several kinds at once. With KQANIMUI_CONSTANT and KQANIMUI_LINEAR both
    // set, the masked value equals neither, so no curve item gets a check mark.
    constexpr DWORD kinds = KQANIMUI_CONSTANT | KQANIMUI_LINEAR | KQANIMUI_BEZIER;
    return (state & kinds) == kind;
}

} // namespace anim_ctrl

// ---- Base ---------------------------------------------------------------------------------

CKqAnimationCtrlBase::CKqAnimationCtrlBase(QWidget* parent, int id, const wchar_t* windowClass) : QWidget(parent)
{
    KQCtlRegisterRegionButtonClass();
    m_hwnd = KQCtlWindowFromWidget(this);
    KQCtlSetClassName(m_hwnd, windowClass);
    KQCtlSetDlgCtrlID(m_hwnd, id);
    // The property holds a void pointer, so the object is stored as IUnknown*, the type
    // RegionButton casts such a property back to. No reference is added here; the destructor takes
    // the property off again.
    if (!KQCtlGetProp(m_hwnd, L"KQCTLIFACE"))
        KQCtlSetProp(m_hwnd, L"KQCTLIFACE", static_cast<IUnknown*>(static_cast<IKQAnimationUI*>(this)));
    KQCtlSetWindowProc(m_hwnd, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        return OnMessage(message, wParam, lParam);
    });
}

CKqAnimationCtrlBase::~CKqAnimationCtrlBase()
{
    // Without this, a lookup on the window could still find the interface of an object that is
    // being destroyed.
    if (KQCtlGetProp(m_hwnd, L"KQCTLIFACE"))
        KQCtlRemoveProp(m_hwnd, L"KQCTLIFACE");
}

STDMETHODIMP CKqAnimationCtrlBase::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Both accepted ids get the same IKQAnimationUI pointer. On refusal the caller's pointer has
    // already been cleared.
    if (riid != IID_IUnknown && riid != IID_IKQAnimationUI)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQAnimationUI*>(this);
    return S_OK;
}

// Stores the word and nothing more. The derived versions also refresh their children, and return
// early when the word has not changed.
STDMETHODIMP_(void) CKqAnimationCtrlBase::SetAnimState(DWORD state)
{
    m_dwAnimState = state;
}

// Maps '1'..'9' to entries 0..8 of the message table and 'A'..'N' to 9..22; 'C', for example, is 9
// + 2 = 11. Another character gives 0 instead of reading outside that range.
UINT CKqAnimationCtrlBase::AnimMessage(char letter)
{
    const int index = letter >= '1' && letter <= '9' ? letter - '1' : letter >= 'A' && letter <= 'N' ? 9 + letter - 'A' : -1;
    return index < 0 ? 0 : KqCtrlGetGlobals().msgAnim[static_cast<std::size_t>(index)];
}

// True when there is an earlier key to go to. Standing on a key with keys only after it means this
// key is itself the first, so the answer is false; between keys or before them, a key after is
// enough. On a lone key both this and HasLastKey are false.
bool CKqAnimationCtrlBase::HasFirstKey(DWORD state)
{
    return (state & KQANIMUI_ANIMATED) &&
           ((state & KQANIMUI_KEYBEFORE) || ((state & KQANIMUI_KEYAFTER) && !(state & KQANIMUI_ONKEY)));
}

bool CKqAnimationCtrlBase::HasLastKey(DWORD state)
{
    return (state & KQANIMUI_ANIMATED) &&
           ((state & KQANIMUI_KEYAFTER) || ((state & KQANIMUI_KEYBEFORE) && !(state & KQANIMUI_ONKEY)));
}

// Posted, not sent, so the click or menu handler finishes before the parent acts. The interface
// pointer travels without a reference of its own, so the control has to be alive when the parent
// reads the message.
void CKqAnimationCtrlBase::OnAnimCommand(UINT message)
{
    KQCtlPostMessage(KQCtlGetParent(m_hwnd), message,
                     reinterpret_cast<WPARAM>(static_cast<IKQAnimationUI*>(this)), 0);
}

// A value that can't be read counts as off, so the first toggle then writes 1. m_dwAnimState is
// left alone: the auto-key region changes its check mark when the owner passes a new word to
// SetAnimState.
void CKqAnimationCtrlBase::OnToggleAutoKey()
{
    CKQCPMHelper settings;
    long on = 0;
    if (FAILED(settings.GetAmbientValue(anim_ctrl::kAutoKeySetting, on)))
        on = 0;
    settings.SetValue(anim_ctrl::kAutoKeySetting, static_cast<long>(on ? 0 : 1));
}

void CKqAnimationCtrlBase::OnAnimHelp()
{
    KQDisplayHelp(nullptr, anim_ctrl::kHelpContext, anim_ctrl::kHelpCommand);
}

bool CKqAnimationCtrlBase::IsControlDown() const
{
    // Asks for the keyboard as it is at this moment. QGuiApplication::keyboardModifiers would give
    // the state of the last event Qt received, and this runs from a child's notification.
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

void CKqAnimationCtrlBase::KeyButtonClick()
{
    // Control outranks the state, and a temporary value outranks the key. '2' is chosen when
    // everything has a key here: KQANIMUI_ONKEY together with KQANIMUI_SOMEWITHOUTKEY falls
    // through to '1'. 'M' and 'L' are not among the command letters OnMessage forwards.
    const DWORD state = m_dwAnimState;
    if (IsControlDown())
        OnAnimCommand(AnimMessage('M'));
    else if (state & KQANIMUI_TEMPVALUE)
        OnAnimCommand(AnimMessage('L'));
    else if ((state & KQANIMUI_ONKEY) && !(state & KQANIMUI_SOMEWITHOUTKEY))
        OnAnimCommand(AnimMessage('2'));
    else
        OnAnimCommand(AnimMessage('1'));
}

// Ids count from 1 and the arrays from 0. Both left and right belong to the child, hence the + 1:
// 0 to 39 makes 40 pixels. The handle is put in its slot before RegionButton and LoadBitmapSet
// look the child up by id.
void CKqAnimationCtrlBase::CreateChild(int id, int left, int right, const KQRSINFO* regions, const wchar_t* set)
{
    HWND child = KQCtlCreateWindow(L"kqnewregionbutton", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, id, this);
    m_children[id - 1] = child;
    if (QWidget* widget = KQCtlWidgetFromWindow(child))
        widget->setGeometry(left, 0, right - left + 1, height());
    if (IKQRegionButton* button = RegionButton(id))
        button->AddRegions(regions);
    LoadBitmapSet(id, set);
}

// Gives a borrowed pointer: callers must not release it or keep it longer than the child window.
// It is null when the window, its property or the interface is missing, so each caller tests it
// before use.
IKQRegionButton* CKqAnimationCtrlBase::RegionButton(int child) const
{
    HWND window = GetChild(child);
    auto* object = window ? static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE")) : nullptr;
    IKQRegionButton* button = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IKQRegionButton, reinterpret_cast<void**>(&button))) || !button)
        return nullptr;
    button->Release(); // the child's window keeps it
    return button;
}

void CKqAnimationCtrlBase::LoadBitmapSet(int child, const wchar_t* set)
{
    m_bitmapSets[child - 1] = set;
    if (IKQRegionButton* button = RegionButton(child))
        button->LoadSkin(set, 0, KqCtrlGetModuleInstance());
}

void CKqAnimationCtrlBase::SetRegionChecked(int child, int region, BOOL checked)
{
    if (IKQRegionButton* button = RegionButton(child))
        button->SetCheck(region, checked);
}

void CKqAnimationCtrlBase::EnableRegion(int child, int region, BOOL enable)
{
    if (IKQRegionButton* button = RegionButton(child))
        button->EnableRegion(region, enable);
}

void CKqAnimationCtrlBase::BuildContextMenu(HMENU menu)
{
    using anim_ctrl::LoadText;
    const DWORD state = m_dwAnimState;
    // The item's command id is the animation message itself, which lets OnMessage recognise the
    // choice by comparing it with AnimMessage of the same letter.
    auto item = [&](UINT textId, char letter, bool enabled, bool checked = false) {
        AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED) | (checked ? MF_CHECKED : MF_UNCHECKED),
                    AnimMessage(letter), LoadText(textId).c_str());
    };
    auto separator = [&] { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); };
    long autoKey = 0;
    // The check mark of the auto-key item comes from the stored setting, the one OnToggleAutoKey
    // writes, and not from KQANIMUI_AUTOKEY in the state word.
    if (FAILED(CKQCPMHelper().GetAmbientValue(anim_ctrl::kAutoKeySetting, autoKey)))
        autoKey = 0;

    item(14009, 'A', m_bAnimEditor != FALSE);
    separator();
    item(14008, '2', (state & KQANIMUI_ONKEY) != 0);
    item(14006, '9', (state & KQANIMUI_ANIMATED) != 0);
    item(14079, 'N', (state & KQANIMUI_EXPRESSION) != 0);
    separator();
    // The same two tests enable regions 4 and 5 of the wide control, so menu and buttons offer
    // these steps under the same conditions.
    item(14001, '7', HasFirstKey(state));
    item(14002, '8', HasLastKey(state));
    separator();
    item(14022, 'H', (state & KQANIMUI_CANCOPY) != 0);
    item(14021, 'I', (state & KQANIMUI_CANCOPY) != 0);
    item(14037, 'J', (state & KQANIMUI_CANPASTE) != 0);
    separator();
    item(14012, 'C', true, autoKey != 0);
    separator();
    item(14016, 'D', true, anim_ctrl::OnlyKind(state, KQANIMUI_CONSTANT));
    item(14017, 'E', true, anim_ctrl::OnlyKind(state, KQANIMUI_LINEAR));
    item(14018, 'F', true, anim_ctrl::OnlyKind(state, KQANIMUI_BEZIER));
    separator();
    item(14019, 'G', true);
}

void CKqAnimationCtrlBase::OnContextMenu()
{
    // The owner ORs its clipboard and auto-key bits into the word before the menu is built.
    KQCtlSendMessage(KQCtlGetParent(m_hwnd), AnimMessage('K'), reinterpret_cast<WPARAM>(&m_dwAnimState), 0);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    // The owner's changes are already in the word here, because the 'K' message was sent and not
    // posted. Building the menu before it would show outdated items.
    BuildContextMenu(menu);
    // At the lower-left corner of the control, wherever the mouse is.
    const QPoint corner = mapToGlobal(QPoint(0, height()));
    const UINT chosen = KQTrackPopupMenu(menu, POINT{corner.x(), corner.y()}, this);
    DestroyMenu(menu);
    // Zero means the menu was dismissed. A choice takes the same path as a command message, so the
    // dispatch exists once.
    if (chosen)
        OnMessage(KQ_WM_COMMAND, chosen, 0);
}

void CKqAnimationCtrlBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void CKqAnimationCtrlBase::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // isEnabled takes the parents into account, so this also runs when an ancestor is enabled or
    // disabled.
    if (event->type() == QEvent::EnabledChange)
        OnEnable(isEnabled() ? TRUE : FALSE);
}

void CKqAnimationCtrlBase::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    OnContextMenu();
}

LRESULT CKqAnimationCtrlBase::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const KqCtrlGlobals& globals = KqCtrlGetGlobals();
    // A child's click comes with the region it was on.
    if (message == globals.msgCtlNotifyComp) {
        // wParam is the child's id, and lParam packs the notification code with the region number.
        // Other codes and other ids are swallowed.
        if (KQCtlNotifyCompCode(lParam) == KQCTLN_CHANGED && (wParam == 1 || wParam == 2))
            OnRegionClicked(static_cast<int>(wParam), static_cast<int>(KQCtlNotifyCompValue(lParam)));
        return 0;
    }
    if (message == globals.msgCtlToolTip)
        return OnToolTip(reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam));
    if (message != KQ_WM_COMMAND)
        return 0;
    // A command carries its id in the low word of wParam. The messages are cut to a WORD as well,
    // so both sides of the comparisons below have the same width.
    const UINT command = static_cast<WORD>(wParam);
    if (command == static_cast<WORD>(AnimMessage('C'))) {
        OnToggleAutoKey();
        return 0;
    }
    if (command == static_cast<WORD>(AnimMessage('G'))) {
        OnAnimHelp();
        return 0;
    }
    // '4', 'B', 'K', 'L' and 'M' are missing from the list, and commands with those ids are
    // ignored. 'C' and 'G' were handled above without involving the parent.
    for (char letter : {'1', '2', '3', '5', '6', '7', '8', '9', 'A', 'D', 'E', 'F', 'H', 'I', 'J', 'N'}) {
        if (command == static_cast<WORD>(AnimMessage(letter))) {
            OnAnimCommand(AnimMessage(letter));
            return 0;
        }
    }
    return 0;
}

// ---- Compact --------------------------------------------------------------------------

CKqAnimationCtrl::CKqAnimationCtrl(QWidget* parent, int id) : CKqAnimationCtrlBase(parent, id, L"KqAnimationCtrl")
{
    using anim_ctrl::Region;
    // Region 6 covers the upper part of the child, with 2 and 3 side by side beneath it. Here
    // child 1 holds the auto-key part and child 2 the key; in the wide control it is the reverse.
    const KQRSINFO autoRegions[] = {Region(2, 0, 20, 20, 42), Region(3, 20, 20, 40, 42), Region(6, 0, 0, 40, 20),
                                    anim_ctrl::EndOfRegions()};
    const KQRSINFO keyRegions[] = {Region(1, 0, 0, 39, 42), anim_ctrl::EndOfRegions()};
    // The std::max below keeps the second child at least one pixel wide when the control is
    // narrower than the split. At a width of 100 it spans 40 to 99, which is 60 pixels.
    CreateChild(1, 0, anim_ctrl::kCompactSplit - 1, autoRegions, L"ANIMAUTO_");
    CreateChild(2, anim_ctrl::kCompactSplit, std::max(width() - 1, anim_ctrl::kCompactSplit), keyRegions,
                L"ANIMATABLE_");
}

STDMETHODIMP_(void) CKqAnimationCtrl::SetAnimState(DWORD state)
{
    // An unchanged word skips reloading the bitmaps and repainting.
    if (state == m_dwAnimState)
        return;
    m_dwAnimState = state;
    SetRegionChecked(1, 6, (state & KQANIMUI_AUTOKEY) ? TRUE : FALSE);
    LoadBitmapSet(2, anim_ctrl::KeySet(state, false));
    update();
}

// Region numbers lead to the same action in both controls, such as 2 to '6' and 3 to '5', but the
// child that holds a region differs. Both ids therefore have to be tested.
void CKqAnimationCtrl::OnRegionClicked(int child, int region)
{
    if (child == 1 && region == 2)
        OnAnimCommand(AnimMessage('6'));
    else if (child == 1 && region == 3)
        OnAnimCommand(AnimMessage('5'));
    else if (child == 1 && region == 6)
        OnToggleAutoKey();
    else if (child == 2 && region == 1)
        KeyButtonClick();
}

BOOL CKqAnimationCtrl::OnToolTip(KQCTLTOOLTIPINFO* info)
{
    if (!info || (info->controlId != 1 && info->controlId != 2))
        return FALSE;
    if (info->controlId == 2) {
        info->resourceId = 14020;
    } else {
        // The first child starts at the control's left edge, so the point needs no shifting. If no
        // region is hit, resourceId keeps what the caller put there, and the answer is still TRUE.
        int region = -1;
        if (IKQRegionButton* button = RegionButton(1))
            button->HitTest(info->point.x, info->point.y, &region);
        if (region == 2)
            info->resourceId = 14003;
        else if (region == 3)
            info->resourceId = 14004;
        else if (region == 6)
            info->resourceId = 14012;
    }
    info->instance = KqCtrlGetModuleInstance();
    return TRUE;
}

void CKqAnimationCtrl::OnSize(int cx, int cy)
{
    if (QWidget* first = KQCtlWidgetFromWindow(GetChild(1)))
        first->resize(anim_ctrl::kCompactSplit, cy);
    if (QWidget* second = KQCtlWidgetFromWindow(GetChild(2)))
        second->resize(std::max(cx - anim_ctrl::kCompactSplit, 0), cy);
}

void CKqAnimationCtrl::OnEnable(BOOL enable)
{
    // A Qt child disabled explicitly stays disabled when its parent is enabled again, so enabling
    // has to be passed on as well as disabling.
    for (int child : {1, 2})
        if (QWidget* widget = KQCtlWidgetFromWindow(GetChild(child)))
            widget->setEnabled(enable != FALSE);
}

// ---- Wide -----------------------------------------------------------------------------

CKqGlobalAnimCtrl::CKqGlobalAnimCtrl(QWidget* parent, int id) : CKqAnimationCtrlBase(parent, id, L"KqGlobalAnimCtrl")
{
    using anim_ctrl::Region;
    const KQRSINFO keyRegions[] = {Region(4, 0, 0, 21, 22), Region(2, 21, 0, 39, 22), Region(1, 39, 0, 87, 22),
                                   anim_ctrl::EndOfRegions()};
    // Coordinates start again at 0 in the second child: region 3 begins at 24 here, which is 24 +
    // 81 = 105 in the control.
    const KQRSINFO autoRegions[] = {Region(6, 0, 0, 24, 22), Region(3, 24, 0, 42, 22), Region(5, 42, 0, 63, 22),
                                    anim_ctrl::EndOfRegions()};
    // The two children meet without overlapping: 0..80 and 81..the right edge.
    CreateChild(1, 0, anim_ctrl::kWideSplit, keyRegions, L"KEY_ANIMATABLE_");
    CreateChild(2, anim_ctrl::kWideSplit + 1, std::max(width() - 1, anim_ctrl::kWideSplit + 1), autoRegions,
                L"AUTO_");
}

STDMETHODIMP_(void) CKqGlobalAnimCtrl::SetAnimState(DWORD state)
{
    if (state == m_dwAnimState)
        return;
    m_dwAnimState = state;
    // Without KQANIMUI_VALID the whole key child is disabled, but of the second child just regions
    // 3 and 5. Region 6 stays usable, because the auto-key setting doesn't depend on the state
    // shown.
    const BOOL valid = (state & KQANIMUI_VALID) ? TRUE : FALSE;
    if (QWidget* first = KQCtlWidgetFromWindow(GetChild(1)))
        first->setEnabled(valid != FALSE);
    LoadBitmapSet(1, anim_ctrl::KeySet(state, true));
    EnableRegion(1, 4, valid && HasFirstKey(state) ? TRUE : FALSE);
    SetRegionChecked(2, 6, (state & KQANIMUI_AUTOKEY) ? TRUE : FALSE);
    EnableRegion(2, 3, valid);
    EnableRegion(2, 5, valid && HasLastKey(state) ? TRUE : FALSE);
    update();
}

void CKqGlobalAnimCtrl::OnRegionClicked(int child, int region)
{
    if (child == 1 && region == 1)
        KeyButtonClick();
    else if (child == 1 && region == 2)
        OnAnimCommand(AnimMessage('6'));
    else if (child == 1 && region == 4)
        OnAnimCommand(AnimMessage('7'));
    else if (child == 2 && region == 3)
        OnAnimCommand(AnimMessage('5'));
    else if (child == 2 && region == 5)
        OnAnimCommand(AnimMessage('8'));
    else if (child == 2 && region == 6)
        OnToggleAutoKey();
}

BOOL CKqGlobalAnimCtrl::OnToolTip(KQCTLTOOLTIPINFO* info)
{
    if (!info || (info->controlId != 1 && info->controlId != 2))
        return FALSE;
    const int child = static_cast<int>(info->controlId);
    // The point is in this control's coordinates; the second child starts at 81.
    const int x = child == 2 ? info->point.x - (anim_ctrl::kWideSplit + 1) : info->point.x;
    // An x of 110 in the control has become 110 - 81 = 29, which lies in region 3 of the second
    // child. If nothing is hit, -1 matches no case below and resourceId stays as it was.
    int region = -1;
    if (IKQRegionButton* button = RegionButton(child))
        button->HitTest(x, info->point.y, &region);
    if (child == 1 && region == 4)
        info->resourceId = 14001;
    else if (child == 1 && region == 2)
        info->resourceId = 14003;
    else if (child == 1 && region == 1)
        info->resourceId = 14020;
    else if (child == 2 && region == 5)
        info->resourceId = 14002;
    else if (child == 2 && region == 3)
        info->resourceId = 14004;
    else if (child == 2 && region == 6)
        info->resourceId = 14012;
    info->instance = KqCtrlGetModuleInstance();
    return TRUE;
}

void CKqGlobalAnimCtrl::OnSize(int cx, int cy)
{
    // The first child keeps its 81 pixels and the second takes the rest: a width of 150 leaves it
    // 69, and a width below 81 leaves 0 rather than a negative size.
    if (QWidget* first = KQCtlWidgetFromWindow(GetChild(1)))
        first->resize(anim_ctrl::kWideSplit + 1, cy);
    if (QWidget* second = KQCtlWidgetFromWindow(GetChild(2)))
        second->resize(std::max(cx - (anim_ctrl::kWideSplit + 1), 0), cy);
}

void CKqGlobalAnimCtrl::OnEnable(BOOL enable)
{
    if (QWidget* first = KQCtlWidgetFromWindow(GetChild(1)))
        first->setEnabled(enable != FALSE);
}
