// The command toolbar: its items, its dictionary, command execution and
// state, and its saved layout.
#include "command_texts.h"
#include "toolbar_support.h"

#include <ctrl/command_toolbar.h>
#include <ctrl/module.h>
#include <ctrl/toolbar_drag_drop.h>

#include <corbel/command_state.h>
#include <corbel/complex_commands.h>
#include <corbel/generic_objects.h>
#include <corbel/message_box.h>
#include <corbel/stream_helper.h>

#include <wickel/edit.h>

#include <platform/cstring.h>
#include <platform/winuser.h>

#include <QEvent>
#include <QToolTip>

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

namespace {

// UpdateCmdVisual tests the two bits separately, so a button can be disabled and still show as
// checked. A state of 0 means enabled and unchecked.
constexpr DWORD kDisabled = KQCMDSTATE_DISABLED;
constexpr DWORD kPushed = KQCMDSTATE_CHECKED;

// The stream's position and the bytes after it; false when it cannot seek.
bool StreamPlace(IStream* stream, ULONGLONG* position, ULONGLONG* left)
{
    // The end is found by moving there, so the position must be put back before returning; callers
    // go on reading or writing where they were. With the position at 40 and the end at 100 the
    // answers are 40 and 60. Both outputs are set after the last seek has succeeded, so a false
    // return leaves them as the caller had them.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER here{};
    ULARGE_INTEGER end{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here)) || FAILED(stream->Seek(zero, STREAM_SEEK_END, &end)))
        return false;
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    if (FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr)))
        return false;
    *position = here.QuadPart;
    *left = end.QuadPart > here.QuadPart ? end.QuadPart - here.QuadPart : 0;
    return true;
}

// Returns to a position taken earlier with StreamPlace: OnSave uses it to patch the item count and
// go back to the end, OnOldLoad to rewind to the start of a record's data.
HRESULT SeekTo(IStream* stream, ULONGLONG position)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    return stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

// Classes of the older layout form and the complex commands they stand for.
// Their command map is KQCMDMAP_ComplexToolbar.
constexpr GUID kOldSimpleClass = {0xFA066891, 0x329C, 0x11D0, {0xB9, 0xB0, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}};
// A record of this class carries one more GUID after the class. OnOldLoad reads and drops it, so
// the stream stands behind it when the control is created.
constexpr GUID kOldClassWithGuid = {0x88AEE3C3, 0x5F80, 0x11D2, {0x8D, 0x78, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A}};
constexpr const GUID& kOldLookAheadMark = KQOLDTOOLBAR_LookAheadMark;

// One row of the translation from an old record's class to the complex command created in its
// place.
struct OldClass {
    GUID classId;
    GUID command; // null: chosen by the look-ahead
};

// OnOldLoad takes the first row whose class matches. A null command here is not an error but a
// promise about the data: the record goes on with a flag and a text, and those decide the command.
// A new row with a null command must therefore describe a record of that shape.
const OldClass kOldClasses[] = {
    {kOldClassWithGuid, KQCMD_ScriptButton},
    {{0x4510E120, 0x6B27, 0x11D0, {0xB9, 0xCE, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70}}, KQCMD_PresetButton},
    {KQOLDTOOLBAR_Complex1, {0xDD2AE891, 0xC157, 0x41D5, {0xA7, 0x40, 0x35, 0xC9, 0x5C, 0x83, 0x10, 0x8D}}},
    {KQOLDTOOLBAR_Complex2, {0x826A8C9D, 0x60F6, 0x4CF1, {0x8C, 0x5C, 0x88, 0xDF, 0xE8, 0xD3, 0x17, 0x0D}}},
    {KQOLDTOOLBAR_Complex3, {0xB512D23F, 0xFF54, 0x4B18, {0xA7, 0xE2, 0xBE, 0x5B, 0xF5, 0x88, 0xD2, 0x81}}},
    {KQOLDTOOLBAR_LookAhead, {}},
    {kOldLookAheadMark, {}},
    {KQOLDTOOLBAR_LookAhead2, {}},
};
// The results of the look-ahead: this one for a zero flag, the next for a non-zero flag followed
// by the mark GUID, the last for a non-zero flag followed by some other GUID.
constexpr GUID kLookAheadNoFlag = {0xE983B2BB, 0x6B06, 0x431F, {0x86, 0x61, 0xF3, 0x8F, 0x0E, 0x5F, 0x82, 0x7E}};
constexpr GUID kLookAheadMarked = {0xA797D30E, 0xB24C, 0x4075, {0x8D, 0xEB, 0xA7, 0x6B, 0x1E, 0x0C, 0xAA, 0x02}};
constexpr GUID kLookAheadOther = {0x6D1A9ABB, 0xBB11, 0x4DBC, {0xAA, 0xC3, 0x9E, 0x69, 0x5F, 0x3F, 0xA3, 0x98}};

// Reads one GUID with a helper of its own, so that a failed read leaves the caller's helper usable.
HRESULT ReadGuid(IStream* stream, GUID& value)
{
    CKQStreamHelper reader(stream);
    return KQLoadGUID(reader, value);
}

} // namespace

// ---- Construction --------------------------------------------------------------------------

CKQCommandToolbar::CKQCommandToolbar()
{
    // The interface parts are members of the toolbar and reach it through this plain pointer,
    // which holds no reference. Their methods use it without a check, so it must be set before an
    // interface is handed out.
    m_xCommandToolbar.owner = this;
    m_xDictionary.owner = this;
    m_xPersistStream.owner = this;
    m_xNotifySink.owner = this;
    m_xStartDragParent.owner = this;
    m_xDropTarget.owner = this;
    // The mode is stored directly, while the size goes through its setter because that also fills
    // the unit, minimum and maximum sizes. There are no items yet, so the setter has nothing to
    // update.
    m_preferredMode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON;
    OnSetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_THIN);
    // Without the registry the toolbar exists but cannot add commands.
    if (FAILED(KQQueryGenericObject(CLSID_KQComplexCmdMgr, IID_IKQComplexCmdMgr, reinterpret_cast<void**>(&m_registry))))
        m_registry = nullptr;
}

// The order matters. The installed window procedure captures this object, so the previous one is
// put back first. Layout stays suppressed to the end, which keeps the removal of items from
// measuring or repainting a toolbar that is going away. The items go while the notify sink still
// exists, because DestroyItem passes it on when it ends subscriptions.
CKQCommandToolbar::~CKQCommandToolbar()
{
    if (const HWND window = GetSafeHwnd())
        KQCtlSetWindowProc(window, m_baseProc);
    m_bLayoutSuppressed = true;
    OnDragLeave();
    DestroyAllItems();
    if (m_pMenuItemHandler)
        m_pMenuItemHandler->Release();
    if (m_registry)
        m_registry->Release();
}

// The new object starts with a reference of its own, and the release below gives it up in both
// cases. After a successful query the caller's reference remains; after a failed one nothing keeps
// the toolbar alive and *out stays null.
HRESULT CKQCommandToolbar::CreateInstance(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* toolbar = new (std::nothrow) CKQCommandToolbar();
    if (!toolbar)
        return E_OUTOFMEMORY;
    const HRESULT hr = toolbar->InternalQueryInterface(iid, out);
    toolbar->InternalRelease(); // the caller's pointer now carries the reference
    return hr;
}

// Each interface listed here is a separate member object, so the answer is the address of that
// part, while the reference is counted on the toolbar as a whole. Other ids, IUnknown among them,
// go to the base class; that path returns before InternalAddRef, so the base must count its own
// reference.
HRESULT CKQCommandToolbar::InternalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IKQCommandToolbar)
        *out = static_cast<IKQCommandToolbar*>(&m_xCommandToolbar);
    else if (iid == IID_IKQDictionary)
        *out = static_cast<IKQDictionary*>(&m_xDictionary);
    else if (iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IPersistStream*>(&m_xPersistStream);
    else if (iid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(&m_xNotifySink);
    else if (iid == IID_IKQStartDragParent)
        *out = static_cast<IKQStartDragParent*>(&m_xStartDragParent);
    else if (iid == IID_IDropTarget)
        *out = static_cast<IDropTarget*>(&m_xDropTarget);
    else
        return CKQBaseToolbar::InternalQueryInterface(iid, out);
    InternalAddRef();
    return S_OK;
}

HRESULT CKQCommandToolbar::OnCreate(HWND parent, DWORD style, DWORD toolbarStyle, const RECT& rect, HWND* created)
{
    HWND window = nullptr;
    const HRESULT hr = CKQBaseToolbar::OnCreate(parent, style, toolbarStyle, rect, &window);
    if (FAILED(hr))
        return hr;
    // The previous procedure is kept for the messages WindowProc does not handle itself. Since the
    // exchange follows the base's creation, messages sent while the window is being created do not
    // pass through WindowProc. The lambda holds a bare this pointer, which is why the destructor
    // has to undo the exchange.
    m_baseProc = KQCtlSetWindowProc(window, [this](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(w, message, wParam, lParam);
    });
    if (created)
        *created = window;
    return S_OK;
}

LRESULT CKQCommandToolbar::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQ_WM_COMMAND)
        return OnCommand(wParam, lParam);
    // This message number and the two below are held in variables and may be 0 while not set up.
    // Without the test against 0, a message numbered 0 (WM_NULL) would then be taken for a complex
    // command or a mouse event.
    if (message != 0 && message == KqCtrlGetGlobals().msgComplexCommand)
        return OnComplexCommand(wParam, lParam);
    if (message != 0 && message == CKQToolbarButton::s_WM_KQTOOLBAR_CONTROL_MOUSEENTER)
        return OnKQToolbarControlMouseEnter(wParam, lParam);
    if (message != 0 && message == CKQToolbarButton::s_WM_KQTOOLBAR_CONTROL_MOUSELEAVE)
        return OnKQToolbarControlMouseLeave(wParam, lParam);
    // There is no return here: the base procedure must see the destruction as well, after the
    // items are gone.
    if (message == KQ_WM_DESTROY)
        OnDestroy();
    return m_baseProc ? m_baseProc(window, message, wParam, lParam) : 0;
}

// With layout suppressed, DestroyItem skips its repaint and PosControls returns at once, so the
// toolbar is not laid out again for each item that goes. The flag is reset because the object can
// outlive its window.
void CKQCommandToolbar::OnDestroy()
{
    m_bLayoutSuppressed = true;
    DestroyAllItems();
    m_bLayoutSuppressed = false;
}

void CKQCommandToolbar::changeEvent(QEvent* event)
{
    // Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new
    // value.
    CKQBaseToolbar::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        OnEnable(isEnabled());
}

void CKQCommandToolbar::OnEnable(BOOL enable)
{
    // Enabling does not simply enable the children: the state of each command is asked again, so a
    // button whose command is unavailable stays disabled. Disabling needs no query and turns off
    // the item windows directly.
    if (enable)
        UpdateAllCmdVisual();
    else
        for (const auto& [id, item] : m_items)
            if (QWidget* widget = KQCtlWidgetFromWindow(ItemWindow(item)))
                widget->setEnabled(false);
    update();
}

// ---- Items ---------------------------------------------------------------------------------

HWND CKQCommandToolbar::ItemWindow(const CKQCommandToolbarItem* item)
{
    // A null item falls through both casts and gives a null window, so callers can pass the result
    // of a failed lookup.
    if (auto* button = dynamic_cast<const CKQCommandToolbarButtonItem*>(item))
        return button->GetWindow();
    if (auto* complex = dynamic_cast<const CKQCommandToolbarComplexItem*>(item))
        return complex->GetWindow();
    return nullptr;
}

CKQCommandToolbarItem* CKQCommandToolbar::GetItem(UINT id) const
{
    // The id is also the control id of the item's window, which is how OnRemoveControl and OnSave
    // get from a window back to its item.
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second;
}

HRESULT CKQCommandToolbar::OnAddCommand(REFGUID map, REFGUID command, IKQExecContext* context, int index,
                                        IStream* stream)
{
    // The registry decides which kind of item is made, so without it neither kind can be added by
    // this route. OnOldLoad already knows the kind from the record and calls the two methods below
    // directly.
    if (!m_registry)
        return E_UNEXPECTED;
    if (m_registry->HasCommand(&map, &command))
        return AddComplexCommand(map, command, context, index, stream);
    return AddSimpleCommand(map, command, context, index, stream);
}

HRESULT CKQCommandToolbar::AddSimpleCommand(REFGUID map, REFGUID command, IKQExecContext* context, int index,
                                            IStream*)
{
    // The id is taken before the item exists because the item's window is created with it.
    // Counting restarts from 1000 when the toolbar is empty, so the first item then gets 1001. A
    // failed attempt uses up its number unless the toolbar holds no items.
    const UINT id = static_cast<UINT>(++m_lastItemId);
    CKQCommandToolbarButtonItem* item = nullptr;
    HRESULT hr = CreateButtonItem(GetSafeHwnd(), id, map, command, context, &item);
    // Ownership passes to m_items only when the insertion succeeds; until then the item belongs to
    // this method and has to be deleted here. From then on DestroyItem frees it.
    if (SUCCEEDED(hr) && FAILED(hr = InsertToolbarItem(id, item, index)))
        delete item;
    if (FAILED(hr) && m_items.empty())
        m_lastItemId = 1000;
    return hr;
}

HRESULT CKQCommandToolbar::AddComplexCommand(REFGUID map, REFGUID command, IKQExecContext*, int index,
                                             IStream* stream)
{
    // Works as for a simple command, but the execution context is not used: a complex control
    // supplies the arguments itself through GetCmdArguments. The stream goes to the creation of
    // the item, and is null when the command is added by a call rather than a load.
    const UINT id = static_cast<UINT>(++m_lastItemId);
    CKQCommandToolbarComplexItem* item = nullptr;
    HRESULT hr = CreateComplexItem(GetSafeHwnd(), id, map, command, stream, &item, m_bLoadingForCopy);
    if (SUCCEEDED(hr) && FAILED(hr = InsertToolbarItem(id, item, index)))
        delete item;
    if (FAILED(hr) && m_items.empty())
        m_lastItemId = 1000;
    return hr;
}

// Gives the item's window the toolbar's current mode, tooltip and size, enters it in m_items and
// lets the base place it at the index. Failures before the item enters the map need no undoing;
// later ones are rolled back below. In both cases the item still belongs to the caller.
HRESULT CKQCommandToolbar::InsertToolbarItem(UINT id, CKQCommandToolbarItem* item, int index)
{
    if (!item)
        return E_POINTER;
    HWND window = nullptr;
    if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
        CKQCommandButton* button = buttonItem->GetButton();
        if (!button)
            return E_UNEXPECTED;
        window = button->GetSafeHwnd();
        button->SetDisplayMode(m_preferredMode);
        CString tip;
        button->GetToolTip(tip);
        button->setToolTip(QString::fromWCharArray(tip.c_str()));
    } else if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item)) {
        window = complex->GetWindow();
        if (!complex->GetControl())
            return E_UNEXPECTED;
        // The buffer starts zeroed and its length is passed along; when the control has no text to
        // give, the widget's tooltip is left as it was.
        wchar_t tip[256] = {};
        if (SUCCEEDED(complex->GetControl()->GetTooltip(tip, 256)))
            if (QWidget* widget = KQCtlWidgetFromWindow(window))
                widget->setToolTip(QString::fromWCharArray(tip));
        complex->GetControl()->SetPreferredButtonMode(m_preferredMode);
    } else {
        return E_UNEXPECTED;
    }
    // The item enters the map before its window is placed, so a lookup by id or window during the
    // placement can find it. UpdateCmdVisual at the end depends on this too, as it ignores an item
    // that is not in the map.
    m_items[id] = item;
    HRESULT hr = SetPreferredButtonSize(item, m_preferredSize);
    if (SUCCEEDED(hr))
        hr = CKQBaseToolbar::OnAddControl(window, index);
    if (FAILED(hr)) {
        // Nothing is left behind: the caller deletes the item, which destroys its window.
        DetachControl(window);
        m_items.erase(id);
        return hr;
    }
    // Loading passes through here as well and so marks the toolbar changed with each item; OnLoad
    // and OnOldLoad set the flag anew when they finish.
    m_bDirty = TRUE;
    UpdateCmdVisual(item);
    return S_OK;
}

// Takes the item out of the map, ends the state subscriptions nobody else needs, detaches the
// window from the layout and deletes the item. E_FAIL reports an item without a button or of an
// unknown kind, but even then the item is removed and deleted.
HRESULT CKQCommandToolbar::DestroyItem(UINT id)
{
    const auto found = m_items.find(id);
    if (found == m_items.end())
        return E_INVALIDARG;
    CKQCommandToolbarItem* item = found->second;
    // This must come before the HasCommand calls below, which would otherwise find the item being
    // removed and keep its subscription. With two buttons for the same command, removing the first
    // leaves the subscription in place and removing the second ends it.
    m_items.erase(found);
    HRESULT hr = S_OK;
    if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
        if (!HasCommand(item->m_map, item->m_command))
            KQUnregisterForCommandStateNotification(item->m_map, item->m_command, &m_xNotifySink);
        if (!buttonItem->GetButton())
            hr = E_FAIL;
        else
            DetachControl(buttonItem->GetWindow());
    } else if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item)) {
        // A complex item is subscribed through its sub-commands, so each pair is checked by
        // itself: some may still be used by a remaining item while others are not.
        for (const auto& [number, pair] : complex->SubCommands())
            if (!HasCommand(pair.first, pair.second))
                KQUnregisterForCommandStateNotification(pair.first, pair.second, &m_xNotifySink);
        DetachControl(complex->GetWindow());
    } else {
        hr = E_FAIL;
    }
    delete item; // a button goes with its item; a complex control with its last reference
    if (m_items.empty())
        m_lastItemId = 1000;
    if (!m_bLayoutSuppressed)
        update();
    return hr;
}

HRESULT CKQCommandToolbar::DestroyAllItems()
{
    // The ids are copied first because DestroyItem erases from m_items, which would invalidate the
    // iterator of a loop running over the map itself.
    std::vector<UINT> ids;
    for (const auto& [id, item] : m_items)
        ids.push_back(id);
    for (UINT id : ids)
        DestroyItem(id);
    m_items.clear();
    m_lastItemId = 1000;
    return S_OK;
}

// Removes a single control by its window. A control id is not proof enough, since a window that is
// not one of these items may carry the same number; when the windows differ, the base class
// handles the control.
HRESULT CKQCommandToolbar::OnRemoveControl(HWND control)
{
    const UINT id = static_cast<UINT>(KQCtlGetDlgCtrlID(control));
    CKQCommandToolbarItem* item = GetItem(id);
    if (!item || ItemWindow(item) != control)
        return CKQBaseToolbar::OnRemoveControl(control);
    // The control has to hear of this before DestroyItem lets go of it. DestroyItem does not send
    // the notice itself, so clearing the toolbar for a reload or on window destruction is not
    // reported as a removal by the user.
    if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item); complex && complex->GetControl())
        complex->GetControl()->RemovedByUser();
    return DestroyItem(id);
}

HRESULT CKQCommandToolbar::OnRemovedByUser()
{
    // The toolbar as a whole is being removed: the complex controls are told, but the items stay
    // in place until they are destroyed in the usual way.
    for (const auto& [id, item] : m_items)
        if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item); complex && complex->GetControl())
            complex->GetControl()->RemovedByUser();
    return S_OK;
}

BOOL CKQCommandToolbar::HasCommand(REFGUID map, REFGUID command) const
{
    // Buttons are compared by their own command, complex items by their sub-commands. The command
    // that created a complex item therefore does not count unless the control also lists it as a
    // sub-command.
    for (const auto& [id, item] : m_items) {
        if (dynamic_cast<const CKQCommandToolbarButtonItem*>(item)) {
            if (item->m_map == map && item->m_command == command)
                return TRUE;
        } else if (auto* complex = dynamic_cast<const CKQCommandToolbarComplexItem*>(item)) {
            if (complex->HasSubCommand(map, command))
                return TRUE;
        }
    }
    return FALSE;
}

BOOL CKQCommandToolbar::IsItemInMap(const CKQCommandToolbarItem* item) const
{
    if (!item)
        return FALSE;
    // Only addresses are compared and the item is not dereferenced, so the question may be asked
    // about an item that has been deleted in the meantime. ExecuteCommand and
    // OnCommandStateChanged rely on this.
    for (const auto& [id, held] : m_items)
        if (held == item)
            return TRUE;
    return FALSE;
}

HRESULT CKQCommandToolbar::GetItemFromPoint(POINT point, CKQCommandToolbarItem** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    // childAt gives the innermost widget, which may lie inside a complex control, such as an edit
    // field within a combo box. The climb stops at the direct child of the toolbar, since that is
    // the window an item is known by. A point on the bare toolbar ends with E_INVALIDARG.
    QWidget* child = childAt(point.x, point.y);
    while (child && child->parentWidget() != this)
        child = child->parentWidget();
    if (!child)
        return E_INVALIDARG;
    const HWND window = KQCtlFindWindow(child);
    // The test for a null window keeps a child without a handle from matching an item that has no
    // window either.
    for (const auto& [id, held] : m_items)
        if (window && ItemWindow(held) == window) {
            *item = held;
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT CKQCommandToolbar::EnableItem(CKQCommandToolbarItem* item, BOOL enable)
{
    const HWND window = ItemWindow(item);
    if (!window)
        return E_UNEXPECTED;
    if (QWidget* widget = KQCtlWidgetFromWindow(window)) {
        widget->setEnabled(enable != FALSE);
        widget->update();
    }
    return S_OK;
}

// ---- Sizes and modes -----------------------------------------------------------------------

HRESULT CKQCommandToolbar::OnSetButtonSize(UINT minWidth, UINT minHeight, UINT maxWidth, UINT maxHeight)
{
    // Both sizes are counted in units, not pixels. They are checked, and adjusted where needed, on
    // local copies, so a rejected call leaves the stored sizes and the buttons unchanged.
    CKQButtonSize minimum(minWidth, minHeight);
    CKQButtonSize maximum(maxWidth, maxHeight);
    if (minWidth > maxWidth || minHeight > maxHeight ||
        FAILED(CKQToolbarButton::VerifyAndFixButtonSize(&minimum)) ||
        FAILED(CKQToolbarButton::VerifyAndFixButtonSize(&maximum)))
        return E_INVALIDARG;
    m_minButtonSize = minimum;
    m_maxButtonSize = maximum;
    HRESULT result = S_OK;
    // One failing button does not stop the others: the loop goes on and the last failure is
    // returned. The new sizes stay stored in that case too. Complex controls are not told of sizes
    // set this way.
    for (const auto& [id, item] : m_items) {
        if (!item) {
            result = E_FAIL;
            continue;
        }
        if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
            if (!buttonItem->GetButton())
                result = E_FAIL;
            else if (const HRESULT hr = buttonItem->GetButton()->SetButtonSize(minimum, maximum); FAILED(hr))
                result = hr;
        }
    }
    return result;
}

HRESULT CKQCommandToolbar::OnSetButtonUnitSize(UINT width, UINT height)
{
    // The limit is applied before the conversion to a signed LONG: a width of 0xFFFFFFFF becomes
    // 2147483647 here, where a plain cast would give -1.
    SIZE size{static_cast<LONG>(std::min<UINT>(width, 0x7FFFFFFF)), static_cast<LONG>(std::min<UINT>(height, 0x7FFFFFFF))};
    if (FAILED(CKQToolbarButton::VerifyAndFixUnitSize(&size)))
        return E_INVALIDARG;
    m_unitSize = size;
    HRESULT result = S_OK;
    for (const auto& [id, item] : m_items)
        if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item); buttonItem && buttonItem->GetButton())
            if (const HRESULT hr = buttonItem->GetButton()->SetButtonUnitSize(size); FAILED(hr))
                result = hr;
    return result;
}

HRESULT CKQCommandToolbar::OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode)
{
    // The range test relies on TEXT being the lowest and STYLISH the highest value of the
    // enumeration. The accepted mode is stored for items added later and then passed to those
    // already there.
    if (mode < KQCOMMANDTOOLBAR_BUTTONMODE_TEXT || mode > KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH)
        return E_INVALIDARG;
    m_preferredMode = mode;
    HRESULT result = S_OK;
    for (const auto& [id, item] : m_items) {
        if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item); buttonItem && buttonItem->GetButton()) {
            if (const HRESULT hr = buttonItem->GetButton()->SetDisplayMode(mode); FAILED(hr))
                result = hr;
        } else if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item); complex && complex->GetControl()) {
            complex->GetControl()->SetPreferredButtonMode(mode);
        }
    }
    return result;
}

HRESULT CKQCommandToolbar::OnSetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    // The named sizes replace the unit, minimum and maximum sizes together, as the three are
    // multiplied with each other in the layout. An unknown value returns before anything is
    // stored.
    switch (size) {
    case KQCOMMANDTOOLBAR_BUTTONSIZE_THIN:
        m_unitSize = CKQToolbarButton::KQBUTTON_SMALL_UNITSIZE;
        m_minButtonSize = CKQToolbarButton::KQBUTTON_SMALL_MINBUTTONSIZE;
        m_maxButtonSize = CKQToolbarButton::KQBUTTON_SMALL_MAXBUTTONSIZE;
        break;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL:
        m_unitSize = CKQToolbarButton::KQBUTTON_MEDIUM_UNITSIZE;
        m_minButtonSize = CKQToolbarButton::KQBUTTON_MEDIUM_MINBUTTONSIZE;
        m_maxButtonSize = CKQToolbarButton::KQBUTTON_MEDIUM_MAXBUTTONSIZE;
        break;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE:
        m_unitSize = CKQToolbarButton::KQBUTTON_LARGE_UNITSIZE;
        m_minButtonSize = CKQToolbarButton::KQBUTTON_LARGE_MINBUTTONSIZE;
        m_maxButtonSize = CKQToolbarButton::KQBUTTON_LARGE_MAXBUTTONSIZE;
        break;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM:
        break; // the current sizes stay
    default:
        return E_INVALIDARG;
    }
    m_preferredSize = size;
    HRESULT result = S_OK;
    for (const auto& [id, item] : m_items)
        if (const HRESULT hr = SetPreferredButtonSize(item, size); FAILED(hr))
            result = hr;
    return result;
}

// Applies the size to one item, for InsertToolbarItem with a new item and for the toolbar's setter
// with the existing ones. Success codes other than S_OK are folded into S_OK.
HRESULT CKQCommandToolbar::SetPreferredButtonSize(CKQCommandToolbarItem* item, KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    if (!item)
        return E_POINTER;
    if (size < KQCOMMANDTOOLBAR_BUTTONSIZE_THIN || size > KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM)
        return E_INVALIDARG;
    if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
        if (!buttonItem->GetButton())
            return E_UNEXPECTED;
        const HRESULT hr = buttonItem->GetButton()->SetButtonSize(size);
        return FAILED(hr) ? hr : S_OK;
    }
    if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item)) {
        if (!complex->GetControl())
            return E_UNEXPECTED;
        const HRESULT hr = complex->GetControl()->SetPreferredButtonSize(size);
        // A control may leave this method unimplemented. E_NOTIMPL must not count as a failure
        // here, because InsertToolbarItem would otherwise refuse to add such a control.
        return FAILED(hr) && hr != E_NOTIMPL ? hr : S_OK;
    }
    return S_OK;
}

HRESULT CKQCommandToolbar::OnSetButtonMinRegionSize(double width, double height)
{
    // The new region takes effect at once through a fresh layout, unless layout is suppressed.
    m_minRegionWidth = width;
    m_minRegionHeight = height;
    PosControls();
    return S_OK;
}

// Rounds the width up to whole units and keeps it at or above the minimum button width; the height
// is not touched. With a unit of 8 and a minimum of 3 units, a width of 50 becomes (50 + 7) / 8 =
// 7 units, or 56, and a width of 10 is raised from 16 to 24. A negative width counts as 0, and a
// unit of 0 is turned away before the division.
void CKQCommandToolbar::AdjustSize(SIZE* size)
{
    if (!size || m_unitSize.cx <= 0)
        return;
    const LONG unit = m_unitSize.cx;
    LONG width = ((std::max<LONG>(size->cx, 0) + unit - 1) / unit) * unit;
    width = std::max<LONG>(width, static_cast<LONG>(m_minButtonSize.x) * unit);
    size->cx = width;
}

bool CKQCommandToolbar::PosControls(SIZE& size, int measureOnly)
{
    // Answers true without touching the size, so callers must not take the size for a measured one
    // while layout is suppressed.
    if (m_bLayoutSuppressed)
        return true;
    if (!CKQBaseToolbar::PosControls(size, measureOnly))
        return false;
    // Even an empty toolbar keeps room for one button of minimum size plus 2 pixels. A unit width
    // of 8 and a minimum of 3 units give at least 26.
    size.cx = std::max<LONG>(size.cx, m_unitSize.cx * static_cast<LONG>(m_minButtonSize.x) + 2);
    size.cy = std::max<LONG>(size.cy, m_unitSize.cy * static_cast<LONG>(m_minButtonSize.y) + 2);
    return true;
}

// ---- The dictionary ------------------------------------------------------------------------

HRESULT CKQCommandToolbar::OnSetProperty(const wchar_t* name, const CKQVariant& value)
{
    // The value is stored before anyone is told, so controls that read the dictionary during the
    // notice, and the state queries that copy it into the arguments, already see the new value.
    const HRESULT hr = m_dictionary.SetProperty(name, value);
    if (FAILED(hr))
        return hr;
    HRESULT result = hr;
    // The loop runs over a copy because the calls made in it go out to controls and commands, and
    // a change to m_items during one of them would invalidate an iterator over the map.
    const std::vector<std::pair<UINT, CKQCommandToolbarItem*>> items(m_items.begin(), m_items.end());
    for (const auto& [id, item] : items) {
        if (!item) {
            result = E_FAIL;
            continue;
        }
        // The control hears of the property first, so it can adapt its arguments before
        // UpdateCmdVisual asks for them to query the command states.
        if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item); complex && complex->GetControl())
            complex->GetControl()->ParentPropertyChanged(&m_xDictionary);
        UpdateCmdVisual(item);
    }
    return result;
}

HRESULT CKQCommandToolbar::OnGetNextAssociation(KQPOSITION& position, wchar_t** name, CKQVariant& value)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    CKQROString text;
    // The position is advanced by the dictionary, and its result code is passed on unchanged when
    // the name can be allocated.
    const HRESULT hr = m_dictionary.GetNextAssociation(position, text, value);
    if (FAILED(hr))
        return hr;
    *name = SysAllocString(static_cast<const wchar_t*>(text));
    return *name ? hr : E_FAIL;
}

// ---- Commands and their state ----------------------------------------------------------------

HRESULT CKQCommandToolbar::GetCmdState(REFGUID map, REFGUID command, IUnknown* context, DWORD* state)
{
    // Asks the command server for a state, using the arguments held by the context after the
    // toolbar's properties have been copied into them. Callers have to check the result: failures
    // before the query leave a state of 0, which read by itself would mean enabled.
    if (!state || !context)
        return E_POINTER;
    *state = 0;
    platform::ComPtr<IKQCmdMapServer3> server;
    HRESULT hr = KQGetIKQCmdMapServer3(server.put());
    if (FAILED(hr))
        return hr;
    if (!server)
        return E_UNEXPECTED;
    platform::ComPtr<IUnknown> arguments;
    if (FAILED(hr = GetExecArguments(context, arguments.put())))
        return hr;
    if (!arguments)
        return E_UNEXPECTED;
    // The properties go in before the query because a command's state may depend on them. Unlike
    // in ExecuteCommand, an entry that cannot be read ends the call.
    if (FAILED(hr = CopyDictionaryToArguments(&m_dictionary, arguments.get())))
        return hr;
    // The argument object is preferred when it is an execution context itself, since it is the one
    // that has just received the properties. The original context is the fallback.
    platform::ComPtr<IKQExecContext> exec;
    arguments->QueryInterface(IID_IKQExecContext, exec.put_void());
    platform::ComPtr<IKQExecContext> own;
    if (!exec)
        context->QueryInterface(IID_IKQExecContext, own.put_void());
    hr = server->QueryCommandStateEx(map, command, exec ? exec.get() : own.get(), state);
    if (FAILED(hr))
        *state = kDisabled;
    return hr;
}

HRESULT CKQCommandToolbar::UpdateCmdVisual(CKQCommandToolbarItem* item)
{
    if (!item)
        return E_POINTER;
    // The address is checked before the first cast, which would read the object: the item may have
    // been deleted by the command that ExecuteCommand has just run. S_FALSE then means there was
    // nothing to update.
    if (!IsItemInMap(item))
        return S_FALSE;
    if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item))
        return OnAllSubCmdStateChanged(complex);
    auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item);
    if (!buttonItem)
        return E_UNEXPECTED;
    CKQCommandButton* button = buttonItem->GetButton();
    if (!button)
        return E_POINTER;
    // The text is refreshed along with the state, whether or not the state query succeeds.
    button->UpdateText();
    DWORD state = 0;
    // Without a server or arguments the item shows disabled and unchecked.
    if (!buttonItem->GetContext() || FAILED(GetCmdState(item->m_map, item->m_command, buttonItem->GetContext(), &state)))
        state = kDisabled;
    EnableItem(item, (state & kDisabled) ? FALSE : TRUE);
    button->SetPushedState((state & kPushed) ? TRUE : FALSE);
    return S_OK;
}

HRESULT CKQCommandToolbar::UpdateAllCmdVisual()
{
    // A copy, since refreshing an item calls out to other code that may change the map.
    // UpdateCmdVisual skips an entry that has been removed meanwhile.
    const std::vector<std::pair<UINT, CKQCommandToolbarItem*>> items(m_items.begin(), m_items.end());
    for (const auto& [id, item] : items)
        UpdateCmdVisual(item);
    return S_OK;
}

// Brings a complex control up to date by querying its sub-commands one after another and handing
// each state over under the sub-command's number. A sub-command without arguments or with a failed
// query is passed over, and the control keeps what it last knew of it.
HRESULT CKQCommandToolbar::OnAllSubCmdStateChanged(CKQCommandToolbarComplexItem* item)
{
    if (!item || !item->GetControl())
        return E_POINTER;
    IKQComplexCommandControl* control = item->GetControl();
    // The widget follows the toolbar alone. One disabled sub-command must not disable the whole
    // control, so the individual states are left to the control.
    if (QWidget* widget = KQCtlWidgetFromWindow(item->GetWindow()))
        widget->setEnabled(isEnabled());
    // This is a copy of the list, so a control that changes its sub-commands while being told of a
    // state does not disturb the loop.
    const auto subCommands = item->SubCommands();
    for (const auto& [number, pair] : subCommands) {
        platform::ComPtr<IKQExecContext> context;
        if (FAILED(control->GetCmdArguments(pair.first, pair.second, context.put())) || !context)
            continue;
        DWORD state = 0;
        if (SUCCEEDED(GetCmdState(pair.first, pair.second, context.get(), &state)))
            control->CommandStateChanged(number, state);
    }
    return S_OK;
}

// Refreshes the items that show the given command: buttons through UpdateCmdVisual, complex
// controls through the matching sub-command numbers. Other items are left alone, which makes this
// cheaper than UpdateAllCmdVisual for a single change.
HRESULT CKQCommandToolbar::OnCommandStateChanged(REFGUID map, REFGUID command)
{
    HRESULT result = S_OK;
    const std::vector<std::pair<UINT, CKQCommandToolbarItem*>> items(m_items.begin(), m_items.end());
    for (const auto& [id, item] : items) {
        if (!item) {
            result = E_FAIL;
            continue;
        }
        if (!IsItemInMap(item))
            continue; // an earlier refresh removed it
        if (dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
            if (item->m_map == map && item->m_command == command)
                if (const HRESULT hr = UpdateCmdVisual(item); FAILED(hr))
                    result = hr;
        } else if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item)) {
            if (!complex->HasSubCommand(map, command) || !complex->GetControl())
                continue;
            // The arguments are asked from the control for each notification, as they may depend
            // on what it currently shows or has selected.
            platform::ComPtr<IKQExecContext> context;
            HRESULT hr = complex->GetControl()->GetCmdArguments(map, command, context.put());
            if (SUCCEEDED(hr) && !context)
                hr = E_UNEXPECTED;
            DWORD state = 0;
            if (SUCCEEDED(hr))
                hr = GetCmdState(map, command, context.get(), &state);
            if (FAILED(hr))
                return hr;
            // A control may list the same command under several numbers; one query serves them
            // all, and each number is told.
            for (const auto& [number, pair] : complex->SubCommands())
                if (pair.first == map && pair.second == command)
                    complex->GetControl()->CommandStateChanged(number, state);
        } else {
            return E_UNEXPECTED;
        }
    }
    return result;
}

HRESULT CKQCommandToolbar::OnPropertyChanged(const wchar_t* name)
{
    // The notification carries no separate ids: the property name itself encodes the map and the
    // command, and they are parsed back out of it here.
    GUID map{};
    GUID command{};
    // A name that is not exactly a state notification is ignored.
    if (!name || FAILED(KQGetGUIDsFromCommandStateNotificationString(name, &map, &command)))
        return E_INVALIDARG;
    return OnCommandStateChanged(map, command);
}

// Runs the command of an item. The number selects the sub-command of a complex item and has no
// meaning for a button. Arguments are obtained first and the toolbar's properties copied into
// them; then the command runs and the item is refreshed.
HRESULT CKQCommandToolbar::ExecuteCommand(UINT id, UINT number)
{
    const auto found = m_items.find(id);
    if (found == m_items.end())
        return E_INVALIDARG;
    CKQCommandToolbarItem* item = found->second;
    if (!item)
        return E_UNEXPECTED;
    GUID map{};
    GUID command{};
    platform::ComPtr<IUnknown> arguments;
    platform::ComPtr<IKQExecContext> context;
    if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
        map = item->m_map;
        command = item->m_command;
        if (!buttonItem->GetContext())
            return E_UNEXPECTED; // without a server the item has no arguments: the click does nothing
        // The smart pointer releases what it holds at the end, while the item keeps its own
        // reference; the extra AddRef pays for that release. It also keeps the context alive if
        // the command removes the item.
        buttonItem->GetContext()->AddRef();
        *context.put() = buttonItem->GetContext();
        const HRESULT hr = GetExecArguments(context.get(), arguments.put());
        if (FAILED(hr))
            return hr;
        if (!arguments)
            return E_UNEXPECTED;
    } else if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item)) {
        // A number the control does not list leaves both GUIDs null, and the control is then asked
        // for the arguments of that null pair.
        const auto entry = complex->SubCommands().find(number);
        if (entry != complex->SubCommands().end()) {
            map = entry->second.first;
            command = entry->second.second;
        }
        if (!complex->GetControl())
            return E_UNEXPECTED;
        // The result code is not looked at; a missing context is what counts as failure.
        complex->GetControl()->GetCmdArguments(map, command, context.put());
        if (!context)
            return E_UNEXPECTED;
        const HRESULT hr = GetExecArguments(context.get(), arguments.put());
        if (FAILED(hr))
            return hr;
        if (!arguments)
            return E_UNEXPECTED;
    } else {
        return E_UNEXPECTED;
    }
    // The copy is made for each execution, so the command sees the current properties. The result
    // is not used: an entry that cannot be read does not stop the command.
    CopyDictionaryToArguments(&m_dictionary, arguments.get());
    platform::ComPtr<IKQCmdMapServer2> server;
    if (FAILED(KQGetIKQCmdMapServer2(server.put())) || !server)
        return E_UNEXPECTED;
    // The same choice as in GetCmdState: the argument object if it is an execution context, else
    // the context obtained above.
    platform::ComPtr<IKQExecContext> exec;
    arguments->QueryInterface(IID_IKQExecContext, exec.put_void());
    // The command may release the toolbar's host: the toolbar lives until the call ends.
    InternalAddRef();
    // The command's own result is dropped. S_OK from this method means that the command was handed
    // to the server, not that it succeeded.
    server->ExecCommand(map, command, exec ? exec.get() : context.get());
    arguments.reset();
    UpdateCmdVisual(item); // nothing when the command removed the item
    KQNotifyKQViewOfCommandExecuted(GetSafeHwnd());
    // This may be the last reference, so no member may be used after it.
    InternalRelease();
    return S_OK;
}

LRESULT CKQCommandToolbar::OnComplexCommand(WPARAM wParam, LPARAM lParam)
{
    // The item id is in the low word of wParam and the sub-command number in the low word of
    // lParam. A wParam of 0x000103E9 gives 0x03E9, item 1001; the high word is ignored.
    return static_cast<LRESULT>(ExecuteCommand(static_cast<UINT>(wParam & 0xFFFF), static_cast<UINT>(lParam & 0xFFFF)));
}

BOOL CKQCommandToolbar::OnCommand(WPARAM wParam, LPARAM)
{
    QToolTip::hideText(); // a click closes an open tooltip
    const UINT command = static_cast<UINT>(wParam & 0xFFFF);
    // Menu commands and item ids arrive through the same message, so the menu ids have to be
    // sorted out first; whatever remains is looked up as an item. The host range counts as menu
    // commands only when the toolbar has a parent window, otherwise those numbers are treated as
    // item ids too.
    if (command == KQ_ID_TOOLBAR_REMOVEITEM || command == KQ_ID_TOOLBAR_CUSTOMIZE ||
        command == KQ_ID_TOOLBAR_SHOWHIDDEN ||
        (command >= KQ_ID_TOOLBAR_HOST_FIRST && command <= KQ_ID_TOOLBAR_HOST_LAST &&
         KQCtlGetParent(GetSafeHwnd())) ||
        (command >= KQ_ID_TOOLBAR_CONTROL_FIRST && command <= KQ_ID_TOOLBAR_CONTROL_LAST))
        return OnMenuCommand(command);
    return SUCCEEDED(ExecuteCommand(command, 0)) ? TRUE : FALSE;
}

// ---- Persistence ---------------------------------------------------------------------------

HRESULT CKQCommandToolbar::OnIsDirty()
{
    // Follows the IPersistStream convention: S_OK means there are changes to save and S_FALSE
    // means there are none, so the result must not be tested with SUCCEEDED. The toolbar's own
    // flag covers added items; the items are asked for changes of their own.
    if (m_bDirty)
        return S_OK;
    for (const auto& [id, item] : m_items)
        if (IsToolbarItemDirty(item) == S_OK)
            return S_OK;
    return S_FALSE;
}

// Writes one chunk holding the number of records and then the records. The number is known only at
// the end, since controls that are not items are skipped, so its place is remembered and filled in
// afterwards. This needs a stream that can seek.
HRESULT CKQCommandToolbar::OnSave(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper chunk(stream);
    HRESULT hr = chunk.ChunkWriteOpen(KQCOMMANDTOOLBAR_CHUNK, KQCOMMANDTOOLBAR_VERSION);
    ULONGLONG countAt = 0;
    ULONGLONG left = 0;
    if (SUCCEEDED(hr) && !StreamPlace(stream, &countAt, &left))
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = chunk.PutUInt32(0); // the number of records written is filled in after them
    if (FAILED(hr))
        return hr;
    ULONG written = 0;
    HRESULT failure = S_OK;
    // The loop goes by position in the toolbar rather than through m_items, so the records have
    // the order in which OnLoad will append them again. The first item that fails ends the loop.
    for (int i = 0; i < GetControlCount() && SUCCEEDED(failure); ++i) {
        HWND control = nullptr;
        OnGetControlAt(i, &control);
        CKQCommandToolbarItem* item = GetItem(static_cast<UINT>(KQCtlGetDlgCtrlID(control)));
        // Windows that did not come from an item of this toolbar have no record, and an equal id
        // alone does not make them one.
        if (!item || ItemWindow(item) != control)
            continue;
        failure = SaveToolbarItem(item, stream, clearDirty);
        if (SUCCEEDED(failure))
            ++written;
    }
    ULONGLONG end = 0;
    // The end has to be noted before going back to the count, because the chunk is closed from
    // there.
    if (!StreamPlace(stream, &end, &left))
        return FAILED(failure) ? failure : E_FAIL;
    // With no records the 0 written at the start is already right. After three records the 0 is
    // overwritten with 3, and the stream returns to the end before the chunk is closed.
    if (written) {
        if (FAILED(hr = SeekTo(stream, countAt)))
            return hr;
        CKQStreamHelper patch(stream);
        if (FAILED(hr = patch.PutUInt32(written)))
            return hr;
        if (FAILED(hr = SeekTo(stream, end)))
            return hr;
    }
    hr = chunk.ChunkWriteClose();
    // The chunk is closed before an item's failure is reported, and that failure takes precedence
    // over one from closing. The changed flag is cleared only when both went well.
    if (FAILED(failure))
        return failure;
    if (FAILED(hr))
        return hr;
    if (clearDirty)
        m_bDirty = FALSE;
    return S_OK;
}

void CKQCommandToolbar::ReportLostItems()
{
    // The loaders call this once after reading, however many items were lost. The window text lets
    // the user tell which toolbar is meant.
    const std::wstring name = KQCtlGetWindowText(GetSafeHwnd());
    const std::wstring text = L"One or more controls on the '" + name +
                              L"' toolbar cannot be loaded. This can be caused by a command that does not exist "
                              L"anymore, a preset file that has been deleted or renamed, a scripting command that "
                              L"does not exist anymore, etc.\n\nThese controls have been removed from the toolbar.";
    KQMessageBox(text.c_str(), MB_ICONEXCLAMATION);
}

// Replaces the items with those of a saved layout. Each record holds a map and a command, followed
// by whatever a complex control reads for itself from the same stream. An item that cannot be made
// is dropped and reported at the end, and the load still returns S_OK.
HRESULT CKQCommandToolbar::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper chunk(stream);
    ULONG id = 0;
    ULONG version = 0;
    // The header is only peeked at because the older form has none: it starts directly with its
    // count, which OnOldLoad must still find in the stream. The id stays 0 if nothing could be
    // read.
    chunk.ChunkPeekHeader(&id, &version);
    if (id != KQCOMMANDTOOLBAR_CHUNK)
        return OnOldLoad(stream);
    // The old items go before the chunk is opened, so a chunk that fails to open leaves an empty
    // toolbar.
    DestroyAllItems();
    HRESULT hr = chunk.ChunkReadOpen(KQCOMMANDTOOLBAR_CHUNK, &version);
    if (FAILED(hr))
        return hr;
    bool lossy = false;
    if (version <= KQCOMMANDTOOLBAR_VERSION) {
        ULONG count = 0;
        CKQStreamHelper reader(stream);
        if (SUCCEEDED(reader.GetUInt32(&count))) {
            // Two limits apply, the count and the end of the chunk, so a count that is too high
            // does not lead the loop into data that follows the chunk.
            for (ULONG i = 0; i < count && chunk.EndOfChunk() == S_FALSE; ++i) {
                GUID map{};
                GUID command{};
                if (FAILED(ReadGuid(stream, map)) || FAILED(ReadGuid(stream, command)))
                    break;
                // The index -1 appends, which keeps the saved order, and the null context leaves
                // the arguments to the item's creation. The failure of one item does not end the
                // loop.
                if (FAILED(OnAddCommand(map, command, nullptr, -1, stream)))
                    lossy = true;
            }
        }
    }
    chunk.ChunkReadClose();
    if (lossy)
        ReportLostItems();
    // Adding the items has set the flag, though a toolbar that matches its saved layout is
    // unchanged. After losses it stays set, because the items now differ from what was saved.
    m_bDirty = lossy ? TRUE : FALSE;
    return S_OK;
}

// Reads the older form: a count, then records that begin with a class GUID. The class decides
// whether a simple or a complex command is added, and for some classes the data that follows must
// be examined to choose the command.
HRESULT CKQCommandToolbar::OnOldLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    DestroyAllItems();
    bool lossy = false;
    LONG count = 0;
    {
        CKQStreamHelper reader(stream);
        if (FAILED(reader.GetInt32(&count)))
            count = 0;
    }
    ULONGLONG position = 0;
    ULONGLONG left = 0;
    // Every record holds at least its class: a count beyond the bytes left cannot be right.
    if (count < 0 || !StreamPlace(stream, &position, &left))
        count = 0;
    // The limit uses the 16 bytes of a class GUID: with 100 bytes left, a count of 1000 is reduced
    // to 6. A stream that cannot tell its position gives a count of 0 and so an empty toolbar.
    count = static_cast<LONG>(std::min<ULONGLONG>(static_cast<ULONGLONG>(count), left / 16));
    for (LONG i = 0; i < count; ++i) {
        GUID classId{};
        if (FAILED(ReadGuid(stream, classId)))
            break;
        // This default serves the complex classes, whose records do not name a map. A simple
        // record overwrites both values with its own.
        GUID map = KQCMDMAP_ComplexToolbar;
        GUID command{};
        bool simple = false;
        bool known = false;
        bool readFailed = false;
        if (classId == kOldSimpleClass) {
            simple = known = true;
            readFailed = FAILED(ReadGuid(stream, map)) || FAILED(ReadGuid(stream, command));
        } else {
            for (const OldClass& entry : kOldClasses) {
                if (entry.classId != classId)
                    continue;
                known = true;
                command = entry.command;
                if (classId == kOldClassWithGuid) {
                    GUID ignored{};
                    readFailed = FAILED(ReadGuid(stream, ignored));
                } else if (command == GUID_NULL) {
                    // The position is noted before the flag is read, so that the marked form can
                    // be rewound to it. In the other two forms the stream stays behind what was
                    // read here, and the control continues from there.
                    ULONGLONG mark = 0;
                    ULONGLONG rest = 0;
                    KQStreamHelper lookAhead(stream);
                    LONG flag = 0;
                    CString text;
                    readFailed = !StreamPlace(stream, &mark, &rest) || FAILED(lookAhead.GetLong(&flag)) ||
                                 FAILED(lookAhead.GetCString(text));
                    if (!readFailed && flag == 0) {
                        command = kLookAheadNoFlag;
                    } else if (!readFailed) {
                        // This GUID is present only after a non-zero flag; reading it for a zero
                        // flag would take bytes that belong to what follows.
                        GUID g{};
                        readFailed = FAILED(KQLoadGUID(lookAhead, g));
                        if (!readFailed && g == kOldLookAheadMark) {
                            command = kLookAheadMarked;
                            readFailed = FAILED(SeekTo(stream, mark)); // the control reads the whole record
                        } else {
                            command = kLookAheadOther;
                        }
                    }
                }
                break;
            }
        }
        if (readFailed)
            break; // a damaged record ends the reading
        if (!known) {
            lossy = true; // nothing is skipped: the next 16 bytes are the next record's class
            continue;
        }
        // The kind is settled by the record, so the registry is not asked as it is in
        // OnAddCommand. The stream is passed on for the complex control to read the rest of its
        // record; the next class is expected where it stops.
        const HRESULT hr = simple ? AddSimpleCommand(map, command, nullptr, -1, stream)
                                  : AddComplexCommand(map, command, nullptr, -1, stream);
        if (FAILED(hr))
            lossy = true;
    }
    if (lossy)
        ReportLostItems();
    // As in OnLoad, this replaces the flag set by adding the items and keeps it only when
    // something was lost.
    m_bDirty = lossy ? TRUE : FALSE;
    return S_OK;
}

// ---- Interface parts -----------------------------------------------------------------------

KQ_PART_FORWARDS_UNKNOWN(CKQCommandToolbar, XKQCommandToolbar, Internal)
KQ_PART_FORWARDS_UNKNOWN(CKQCommandToolbar, XKQDictionary, Internal)
KQ_PART_FORWARDS_UNKNOWN(CKQCommandToolbar, XPersistStream, Internal)
KQ_PART_FORWARDS_UNKNOWN(CKQCommandToolbar, XKQNotifySink, Internal)
KQ_PART_FORWARDS_UNKNOWN(CKQCommandToolbar, XKQStartDragParent, Internal)
KQ_PART_FORWARDS_UNKNOWN(CKQCommandToolbar, XDropTarget, Internal)

STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::AddCommand(REFGUID map, REFGUID command, IKQExecContext* context)
{
    // Without an index the command is appended, and the null stream means that there is no saved
    // data to read.
    return owner->OnAddCommand(map, command, context, -1, nullptr);
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::AddCommandAt(REFGUID map, REFGUID command,
                                                                IKQExecContext* context, int index)
{
    return owner->OnAddCommand(map, command, context, index, nullptr);
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::RemoveCommand(REFGUID, REFGUID)
{
    // A command may appear on the toolbar more than once, so a map and command do not name a
    // single item. Items are removed by their window through OnRemoveControl.
    return E_NOTIMPL;
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::SetButtonSize(UINT minWidth, UINT minHeight, UINT maxWidth,
                                                                 UINT maxHeight)
{
    return owner->OnSetButtonSize(minWidth, minHeight, maxWidth, maxHeight);
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::SetButtonUnitSize(UINT width, UINT height)
{
    return owner->OnSetButtonUnitSize(width, height);
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode)
{
    return owner->OnSetPreferredButtonMode(mode);
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::SetUserCustomizable(BOOL customizable)
{
    return owner->OnSetUserCustomizable(customizable);
}
STDMETHODIMP_(BOOL) CKQCommandToolbar::XKQCommandToolbar::IsUserCustomizable()
{
    return owner->OnIsUserCustomizable();
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::SetButtonMinRegionSize(double width, double height)
{
    return owner->OnSetButtonMinRegionSize(width, height);
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    return owner->OnSetPreferredButtonSize(size);
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::RemovedByUser()
{
    return owner->OnRemovedByUser();
}
STDMETHODIMP CKQCommandToolbar::XKQCommandToolbar::SetLoadingForCopy(BOOL copying)
{
    return owner->OnSetLoadingForCopy(copying);
}

STDMETHODIMP CKQCommandToolbar::XKQDictionary::SetProperty(const wchar_t* name, const CKQVariant& value)
{
    return owner->OnSetProperty(name, value);
}
STDMETHODIMP CKQCommandToolbar::XKQDictionary::GetProperty(const wchar_t* name, CKQVariant& value)
{
    return owner->OnGetProperty(name, value);
}
STDMETHODIMP CKQCommandToolbar::XKQDictionary::RemoveProperty(const wchar_t* name)
{
    return owner->OnRemoveProperty(name);
}
STDMETHODIMP_(KQPOSITION) CKQCommandToolbar::XKQDictionary::GetStartPosition()
{
    return owner->OnGetStartPosition();
}
STDMETHODIMP CKQCommandToolbar::XKQDictionary::GetNextName(KQPOSITION& position, wchar_t** name)
{
    return owner->OnGetNextName(position, name);
}
STDMETHODIMP CKQCommandToolbar::XKQDictionary::GetNextAssociation(KQPOSITION& position, wchar_t** name,
                                                                  CKQVariant& value)
{
    return owner->OnGetNextAssociation(position, name, value);
}

STDMETHODIMP CKQCommandToolbar::XPersistStream::GetClassID(CLSID* id)
{
    // The id names the toolbar's class, so that code storing the object can create the same kind
    // again before calling Load.
    if (!id)
        return E_POINTER;
    *id = CLSID_KQCommandToolbar;
    return S_OK;
}
STDMETHODIMP CKQCommandToolbar::XPersistStream::IsDirty()
{
    return owner->OnIsDirty();
}
STDMETHODIMP CKQCommandToolbar::XPersistStream::Load(IStream* stream)
{
    return owner->OnLoad(stream);
}
STDMETHODIMP CKQCommandToolbar::XPersistStream::Save(IStream* stream, BOOL clearDirty)
{
    return owner->OnSave(stream, clearDirty);
}
STDMETHODIMP CKQCommandToolbar::XPersistStream::GetSizeMax(ULARGE_INTEGER*)
{
    // The size cannot be told in advance, as complex controls write data of their own; callers
    // need a stream that can grow.
    return E_NOTIMPL;
}

STDMETHODIMP CKQCommandToolbar::XKQNotifySink::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    // Only the name is used. The new state is not taken from the notification but queried again
    // from the command server with the item's own arguments.
    return owner->OnPropertyChanged(name);
}
