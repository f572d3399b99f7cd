// The toggle and multi-command controls of command toolbars.
#include <ctrl/toggle_controls.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/menu.h>

#include <QMouseEvent>

namespace {

QWidget* CreateToggle(QWidget* parent)
{
    // With a parent, Qt deletes the control together with that parent; without one the caller has
    // to delete it.
    return new CKQToggleCtrl(parent);
}

QWidget* CreateMultiCommand(QWidget* parent)
{
    return new CKQMultiCmdCtrl(parent);
}

// The classes are known by name once the library is loaded, as window classes registered at load are.
[[maybe_unused]] const bool kClassesRegistered = (CKQToggleCtrl::Register(), true);

} // namespace

// Sub-commands collect in m_entries, and m_current is the index of the one on show. A click posts
// an index to the toolbar and leaves m_current alone; the face follows when OnCommandStateChanged
// reports a sub-command as checked.
CKQToggleCtrl::CKQToggleCtrl(QWidget* parent) : CKQBaseCplxButton(parent)
{
}

// Runs while static objects are initialised, so it must not create a widget: it pairs each class
// name with its factory function.
void CKQToggleCtrl::Register()
{
    KQRegisterComplexControlClass(L"KQTOGGLECCtrl", &CreateToggle);
    KQRegisterComplexControlClass(L"KQMultiCmdCCtrl", &CreateMultiCommand);
}

HRESULT CKQToggleCtrl::GetCtrlState(REFGUID group, REFGUID command, DWORD* state)
{
    if (!state)
        return E_POINTER;
    *state = 0;
    // A failure before the query leaves the caller with state 0, which has neither the checked nor
    // the disabled bit.
    platform::ComPtr<IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr))
        return hr;
    if (!server)
        return E_UNEXPECTED;
    return server->QueryCommandState(group, command, state);
}

HRESULT CKQToggleCtrl::OnAddSubCommand(REFGUID group, REFGUID command, UINT* index)
{
    if (!index)
        return E_POINTER;
    const UINT n = static_cast<UINT>(m_entries.size());
    // The index handed out is the position in m_entries, so entries must keep their order: menu
    // ids and the saved choice count on it.
    m_entries.push_back({group, command, 0});
    DWORD state = 0;
    HRESULT hr = GetCtrlState(group, command, &state);
    // The first sub-command shows until the command system reports another as checked.
    if ((SUCCEEDED(hr) && (state & KQCMDSTATE_CHECKED)) || n == 0) {
        hr = SetCtrlUI(group, command);
        m_current = n;
    }
    *index = n;
    return hr;
}

HRESULT CKQToggleCtrl::OnGetCmdArguments(REFGUID group, REFGUID command, IKQExecContext** arguments)
{
    if (arguments)
        *arguments = nullptr;
    platform::ComPtr<IKQCmdMapServer2> server;
    // A missing command map is no error here: the caller gets S_FALSE and a null context.
    if (FAILED(KQGetIKQCmdMapServer2(server.put())) || !server)
        return S_FALSE;
    return server->GetCommandArguments(group, command, arguments);
}

HRESULT CKQToggleCtrl::SetCtrlUI(REFGUID group, REFGUID command)
{
    platform::ComPtr<IKQCmdEntry2> entry;
    const HRESULT hr = KQGetCmdEntry(group, command, entry.put());
    if (FAILED(hr) || !entry) {
        // The old caption and icon stay; only the enabled look is refreshed.
        UpdateState();
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Caption, strip and icon each ask for a repaint, so updates are held back until all three are
    // in place.
    setUpdatesEnabled(false);
    const wchar_t* name = nullptr;
    if (FAILED(entry->GetText(KQCMDTEXT_NAME, &name)) || !name)
        name = L"<Unknown>";
    setText(QString::fromWCharArray(name));
    HBITMAP strip = nullptr;
    // The button takes over the strip and deletes it when it is replaced or the button is
    // destroyed, so it must not be deleted here.
    if (SUCCEEDED(entry->GetImage(KQCMDIMAGE_STYLISH, &strip)) && strip)
        SetStylishBitmap(strip);
    else
        SetStylishBitmap(nullptr);
    HBITMAP bitmap = nullptr;
    if (FAILED(entry->GetImage(KQCMDIMAGE_ICON, &bitmap)) || !bitmap)
        entry->GetImage(KQCMDIMAGE_PLAIN, &bitmap);
    HICON icon = nullptr;
    if (bitmap) {
        // The icon gets its own copy of the pixels, so the bitmap is deleted right after; the icon
        // then belongs to the button.
        CKQToolbarButton::GetIconFromBitmap(bitmap, &icon);
        DeleteObject(bitmap);
    }
    SetButtonIcon(icon);
    setUpdatesEnabled(true);
    UpdateState();
    return S_OK;
}

HRESULT CKQToggleCtrl::SwitchToCommand(UINT index)
{
    if (index >= m_entries.size())
        return E_INVALIDARG;
    // The index moves only after the face is set, so a failed lookup keeps the old choice.
    // SetCtrlUI has by then refreshed the state for the old index, which is why
    // OnCommandStateChanged calls UpdateState again afterwards.
    const HRESULT hr = SetCtrlUI(m_entries[index].group, m_entries[index].command);
    if (FAILED(hr))
        return hr;
    m_current = index;
    return S_OK;
}

HRESULT CKQToggleCtrl::UpdateCommandState(UINT index, DWORD state)
{
    if (index >= m_entries.size())
        return E_INVALIDARG;
    m_entries[index].state = state;
    return S_OK;
}

void CKQToggleCtrl::UpdateState()
{
    // Before the first sub-command there is no entry to ask, and the control counts as enabled.
    const bool disabled = m_current < m_entries.size() && (m_entries[m_current].state & KQCMDSTATE_DISABLED);
    if (disabled)
        ModifyStyle(0, KQ_WS_DISABLED);
    else
        ModifyStyle(KQ_WS_DISABLED, 0);
    setEnabled(!disabled);
    update();
}

HRESULT CKQToggleCtrl::OnCommandStateChanged(UINT index, DWORD state)
{
    HRESULT hr = UpdateCommandState(index, state);
    if (FAILED(hr))
        return hr;
    // Unchecking the shown sub-command does not move the choice; it stays until another one
    // reports checked.
    if (state & KQCMDSTATE_CHECKED)
        hr = SwitchToCommand(index);
    UpdateState();
    return hr;
}

HRESULT CKQToggleCtrl::OnGetTooltip(wchar_t* buffer, UINT capacity)
{
    if (m_current >= m_entries.size())
        return KQCopyTextToBuffer(L"", buffer, capacity); // nothing to describe before the first sub-command
    return KQGetCmdToolTip(m_entries[m_current].group, m_entries[m_current].command, buffer, capacity);
}

HRESULT CKQToggleCtrl::OnGetStatusBarText(POINT, wchar_t* buffer, UINT capacity)
{
    return OnGetTooltip(buffer, capacity);
}

HRESULT CKQToggleCtrl::OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT, POINT, int, UINT* lastUsed)
{
    if (!lastUsed)
        return E_POINTER;
    m_firstMenuId = firstId;
    // Ids follow the entry index even when an entry without a name is skipped. With firstId 100
    // and three entries, the second nameless, the menu shows ids 100 and 102 and lastUsed is 102,
    // so id minus firstId still gives the right entry.
    for (UINT i = 0; i < m_entries.size(); ++i) {
        platform::ComPtr<IKQCmdEntry2> entry;
        const wchar_t* name = nullptr;
        if (FAILED(KQGetCmdEntry(m_entries[i].group, m_entries[i].command, entry.put())) || !entry ||
            FAILED(entry->GetText(KQCMDTEXT_NAME, &name)) || !name || !*name)
            continue;
        InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING | (i == m_current ? MF_CHECKED : MF_UNCHECKED),
                    firstId + i, name);
        ++position;
    }
    *lastUsed = firstId + static_cast<UINT>(m_entries.size()) - 1;
    return S_OK;
}

HRESULT CKQToggleCtrl::OnInvokeMenuCommand(UINT id)
{
    return SendMsgtoParent(id - m_firstMenuId);
}

HRESULT CKQToggleCtrl::SendMsgtoParent(UINT index)
{
    const HWND window = GetSafeHwnd();
    if (!KQCtlGetParent(window) || KQCtlGetDlgCtrlID(window) == 0)
        return E_FAIL;
    return KQPostComplexCommand(window, index) ? S_OK : E_FAIL;
}

UINT CKQToggleCtrl::ClickedIndex() const
{
    // Clicks step through the sub-commands and wrap: of three entries, current 0 gives 1 and
    // current 2 gives 0. An empty list gives 0.
    const UINT next = m_current + 1;
    return next >= m_entries.size() ? 0 : next;
}

void CKQToggleCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        CKQToolbarButton::mouseReleaseEvent(event);
        return;
    }
    // The control's own click: it asks its toolbar for a sub-command instead of sending WM_COMMAND.
    const POINT point{event->position().toPoint().x(), event->position().toPoint().y()};
    // The press is read before the drag starter hears of the release. A release outside the button
    // does nothing.
    const bool pressed = m_dragStarter.GetLButtonDown() && PointInButton(point);
    m_dragStarter.OnLButtonUp(0, point);
    if (FlipsOnClick() && pressed)
        SetPushedState(!GetPushedState());
    // The base release handler is not called, so the down state set by the press has to be cleared
    // by hand.
    setDown(false);
    LoseFocus();
    if (pressed)
        SendMsgtoParent(ClickedIndex());
    event->accept();
}

// ---- The multi-command control ----------------------------------------------------------------

CKQMultiCmdCtrl::CKQMultiCmdCtrl(QWidget* parent) : CKQToggleCtrl(parent)
{
    SetToggleStateButton(TRUE);
}

HRESULT CKQMultiCmdCtrl::OnCommandStateChanged(UINT index, DWORD state)
{
    const HRESULT hr = UpdateCommandState(index, state);
    if (FAILED(hr))
        return hr;
    // Unlike in the base class, a checked bit does not switch to the reporting sub-command.
    if (index == m_current)
        UpdateState(); // the choice stays; only its look follows the state
    return S_OK;
}

void CKQMultiCmdCtrl::UpdateState()
{
    // The pushed look mirrors the checked bit of the chosen sub-command, so this has to run again
    // whenever m_current or that entry's state changes.
    if (m_current < m_entries.size())
        SetPushedState((m_entries[m_current].state & KQCMDSTATE_CHECKED) ? TRUE : FALSE);
    CKQToggleCtrl::UpdateState();
}

HRESULT CKQMultiCmdCtrl::OnInvokeMenuCommand(UINT id)
{
    // The subtraction is unsigned: with m_firstMenuId 100, id 99 becomes 4294967295, which
    // SwitchToCommand refuses as out of range.
    const UINT index = id - m_firstMenuId;
    if (index == m_current)
        return S_OK;
    const HRESULT hr = SwitchToCommand(index);
    if (FAILED(hr))
        return hr;
    UpdateState();
    m_bDirty = true;
    return S_OK;
}

HRESULT CKQMultiCmdCtrl::OnSave(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    helper.ChunkWriteOpen(KQMULTICMD_CHUNK, KQMULTICMD_VERSION);
    helper.PutUInt32(m_current);
    helper.ChunkWriteClose();
    // The status is asked for once, after the chunk is closed, and the dirty mark is dropped only
    // if it reports success.
    const HRESULT hr = helper.GetStatus();
    if (SUCCEEDED(hr) && clearDirty)
        m_bDirty = false;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKQMultiCmdCtrl::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQMULTICMD_CHUNK, &version);
    if (FAILED(hr))
        return hr;
    if (version == KQMULTICMD_VERSION) {
        ULONG index = 0;
        // Sub-commands must be added before loading, since the index is checked against the list
        // as it stands now.
        if (SUCCEEDED(helper.GetUInt32(&index)) && index < m_entries.size())
            SwitchToCommand(index); // a saved index out of range is ignored
    }
    helper.ChunkReadClose();
    if (FAILED(hr = helper.GetStatus()))
        return hr;
    UpdateState();
    m_bDirty = false;
    return S_OK;
}
