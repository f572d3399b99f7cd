/*
 * Keeps the undo history as a ring of entries and drives it from commands, setting changes and
 * clients' recordings. A recorded event goes into the innermost open group, or through Store into
 * the ring when none is open; a group becomes one entry when the outermost level closes. m_cursor
 * is the slot the next recording takes, with undoable entries before it and redoable ones from it
 * up to m_end. Both are equal when nothing is undone and also when a full ring is undone entirely;
 * m_lastAction tells these apart. Recording, undo and redo finish in UpdateCommands, which sends
 * out command states and names.
 */
#include "undo/undo_manager.h"

#include "class_table.h"
#include "module.h"
#include "undo/complex_undo.h"

#include <corbel/app_shell.h>
#include <dovrik/notifier.h>

#include <corbel/command_state.h>
#include <corbel/cpm_helper.h>

#include <platform/resource.h>

#include <algorithm>
#include <new>
#include <string>

namespace dovrik {

namespace {

constexpr const wchar_t* kUndoAppStateChange = L"KQAPP_STATE_CHANGE";
constexpr ULONG kUndoCommandKind = 25;
constexpr LONG kProjectLoading = 3;

} // namespace

CKqUndoManager::CKqUndoManager() : m_moduleLocked(UndoManagerFactory::LockModule())
{
    // Without a shell, Init and Term refuse and ShowResult does nothing.
    if (FAILED(KQQueryGenericObject(CLSID_KqAppShell, IID_IKqFramework, reinterpret_cast<void**>(&m_shell))))
        m_shell = nullptr;
    // The count and the four names must match the Unregister call in the destructor; Notify has a
    // branch for each of them.
    m_notifier.Register(&m_notifySink, nullptr, 4, kKQNumberOfUndoLevels, kKQBusyStateChange, kUndoAppStateChange,
                        kKQProjectLoadState);
}

CKqUndoManager::~CKqUndoManager()
{
    // Open groups go first, because Term refuses while one is on the stack.
    FreeComplexStack();
    m_notifier.Unregister(&m_notifySink, 4, kKQNumberOfUndoLevels, kKQBusyStateChange, kUndoAppStateChange,
                          kKQProjectLoadState);
    if (m_initialised)
        Term();
    // Released after Term, which refuses to run without m_shell.
    platform::SafeRelease(m_shell);
    // The ring can hold slots even if Init never ran, since a change of the level setting sizes it
    // through Notify.
    for (CUndoEntry* entry : m_ring)
        FreeEntry(entry);
    m_ring.clear();
    if (m_server)
        platform::SafeRelease(m_server);
    if (m_moduleLocked)
        UndoManagerFactory::UnlockModule();
}

// ---- IUnknown ----------------------------------------------------------------

STDMETHODIMP CKqUndoManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKqUndoManager || riid == IID_IKQGeneric)
        *ppv = static_cast<IKqUndoManager*>(this);
    else if (riid == IID_IKQCmdMapClient2)
        *ppv = static_cast<IKQCmdMapClient2*>(&m_cmdMap);
    else if (riid == IID_IKqUndoManagerInfo)
        *ppv = static_cast<IKqUndoManagerInfo*>(&m_info);
    else
        return E_NOINTERFACE;
    // The command map and information faces are members, so the reference is counted on the
    // manager.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKqUndoManager::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKqUndoManager::Release()
{
    return UndoManagerFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CKqUndoManager::XKqNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqNotifySink*>(this);
    // No reference is added: the sink is a member, and its pointer lasts as long as the manager
    // does.
    return S_OK;
}

// ---- Entries -------------------------------------------------------------------

void CKqUndoManager::FreeEntry(CUndoEntry* entry)
{
    // Drops one reference. DoRepeat puts the same entry into a second slot, so the last holder
    // does the freeing. Null is accepted, which lets callers pass empty slots.
    if (!entry || --entry->refs > 0)
        return;
    // The event is given back through its client, so this must come before the client's own
    // release.
    if (entry->client && entry->event)
        entry->client->ReleaseEvent(entry->event);
    if (entry->complex)
        entry->complex->Release();
    if (entry->client)
        entry->client->Release();
    delete entry;
}

// The answer is cached in the entry, so the client is not asked again until RemoveMatching resets
// it to kUnknown. A cancelled entry counts as not necessary whatever its client would say.
bool CKqUndoManager::EntryNecessary(CUndoEntry* entry)
{
    if (entry->necessity == kNecessary)
        return true;
    if (entry->necessity == kNotNecessary || entry->necessity == kCancelled)
        return false;
    // Set before the client is asked, so a nested call for the same entry answers true instead of
    // asking again.
    entry->necessity = kNecessary;
    if (entry->client && ((entry->event && (entry->event->dwFlags & KQUNDO_ALWAYSNECESSARY)) ||
                          entry->client->IsNecessary(entry->event) == S_OK))
        return true;
    entry->necessity = kNotNecessary;
    return false;
}

// The flags are prohibitions: a set bit, on the event or reported by the group, means no.
bool CKqUndoManager::EntryAllows(CUndoEntry* entry, ULONG flag)
{
    if (entry->event && (entry->event->dwFlags & flag))
        return false;
    return !(entry->complex && entry->complex->AnyHasCapability(flag));
}

// 0 picks the name shown in the command texts, 1 the one shown in the status line. An event's own
// text wins over a group's name, even when it is empty.
std::wstring CKqUndoManager::EntryName(CUndoEntry* entry, int which)
{
    if (!entry)
        return {};
    if (entry->event) {
        const wchar_t* text = which == 0 ? entry->event->pszName : entry->event->pszAltName;
        return text ? text : L"";
    }
    if (entry->complex) {
        wchar_t buffer[255];
        if (entry->complex->GetName(which, buffer, 255) == S_OK)
            return buffer;
    }
    return {};
}

// ---- The ring ------------------------------------------------------------------

bool CKqUndoManager::CanUndo() const
{
    if (!m_complexStack.empty() || Levels() == 0)
        return false;
    // After an undo, a cursor that has come back to m_end has passed the whole ring. With 3 full
    // levels and both at 0, three undos move the cursor to 2, 1 and 0, and nothing is left.
    if (m_cursor == m_end && m_lastAction == kUndone)
        return false;
    return m_ring[Prev(m_cursor)] != nullptr;
}

bool CKqUndoManager::CanRedo() const
{
    // Equal positions mean nothing to redo, unless the last action was an undo. Then the whole
    // ring is undone, and its oldest entry, at the cursor, is redone first.
    if (Levels() == 0 || (m_lastAction != kUndone && m_cursor == m_end))
        return false;
    CUndoEntry* entry = m_ring[m_cursor];
    return entry && EntryAllows(entry, KQUNDO_NOREDO);
}

bool CKqUndoManager::CanRepeat() const
{
    // Repeat concerns the newest entry and needs it to be in its done state, so a preceding undo
    // or a remaining redo tail rules it out.
    if (!m_complexStack.empty() || Levels() == 0 || m_lastAction == kUndone || m_cursor != m_end)
        return false;
    CUndoEntry* entry = m_ring[Prev(m_cursor)];
    return entry && EntryAllows(entry, KQUNDO_NOREPEAT);
}

// Every entry beyond the cursor goes, also those that cannot be redone: a new
// recording makes them unreachable.
void CKqUndoManager::DiscardRedoTail()
{
    if (Levels() == 0 || (m_lastAction != kUndone && m_cursor == m_end))
        return;
    // The body runs before the test because equal positions here mean a fully undone ring. With 3
    // levels and both at 0, m_end goes to 2, 1 and 0, and three slots are freed.
    do {
        m_end = Prev(m_end);
        FreeEntry(m_ring[m_end]);
        m_ring[m_end] = nullptr;
    } while (m_end != m_cursor);
}

// Positions above the removed index move down with their entries. With keepLevels an empty slot
// goes back in at m_end, which leaves the order of the entries unbroken: [A, B, C, -] with both
// positions at 3 loses B and becomes [A, C, -, -] with both at 2.
void CKqUndoManager::RemoveSlot(int index, bool keepLevels)
{
    FreeEntry(m_ring[index]);
    m_ring.erase(m_ring.begin() + index);
    if (index < m_cursor)
        --m_cursor;
    if (index < m_end)
        --m_end;
    if (!keepLevels)
        return;
    m_ring.insert(m_ring.begin() + m_end, nullptr);
    // The slot inserted below the cursor pushed its entry up by one, so the cursor follows.
    if (m_end < m_cursor)
        m_cursor = Next(m_cursor);
}

// Takes over one reference to the entry, which ends up in the ring or is freed.
HRESULT CKqUndoManager::Store(CUndoEntry* entry)
{
    if (EntryNecessary(entry)) {
        DiscardRedoTail();
        // In a full ring this slot holds the oldest entry, which gives way to the new one;
        // otherwise it is empty.
        FreeEntry(m_ring[m_cursor]);
        m_ring[m_cursor] = entry;
        m_cursor = Next(m_cursor);
        // With the redo tail gone m_end equals m_cursor. Both advance together, so there is still
        // nothing to redo.
        m_end = Next(m_end);
        m_lastAction = kRecorded;
        SendCode(KQUNDO_NOTIFY_STORED);
    } else {
        FreeEntry(entry);
    }
    return UpdateCommands();
}

// ---- IKqUndoManager ------------------------------------------------------------

STDMETHODIMP CKqUndoManager::Init()
{
    // Init leaves m_enabled alone; application state 1 or the end of a project load sets it.
    if (m_initialised || !m_shell || !m_complexStack.empty())
        return E_UNEXPECTED;
    m_initialised = true;
    HRESULT hr = KQGetIKQCmdMapServer2(&m_server);
    if (SUCCEEDED(hr))
        hr = KQRegisterCmdMapClientNotifySink2(KQCMDSET_Undo, &m_cmdMap);
    if (SUCCEEDED(hr)) {
        m_server->RegisterCmdSetClient(kUndoCommandKind, KQCMDSET_Undo, 0);
        CKQCPMHelper cpm;
        long levels = 0;
        if (cpm.GetAmbientValue(kKQNumberOfUndoLevels, levels) == S_OK)
            hr = SetNumLevels(static_cast<int>(levels));
        else // the change notification of the new setting sets the levels
            hr = cpm.SetValue(kKQNumberOfUndoLevels, 50L);
    }
    // A failed step takes the registration back and clears the flag, so that Init can be tried
    // again.
    if (FAILED(hr)) {
        KQUnRegisterCmdMapClientNotifySink(KQCMDSET_Undo);
        platform::SafeRelease(m_server);
        m_initialised = false;
    }
    return hr;
}

STDMETHODIMP CKqUndoManager::Term()
{
    if (!m_initialised || !m_shell || !m_complexStack.empty())
        return E_UNEXPECTED;
    Disable();
    for (CUndoEntry* entry : m_ring)
        FreeEntry(entry);
    m_ring.clear();
    m_cursor = m_end = 0;
    SendCode(KQUNDO_NOTIFY_TERMINATED);
    KQUnRegisterCmdMapClientNotifySink(KQCMDSET_Undo);
    HRESULT hr = S_OK;
    if (m_server) {
        hr = m_server->UnregisterCmdSetClient(kUndoCommandKind, KQCMDSET_Undo);
        platform::SafeRelease(m_server);
    }
    m_initialised = false;
    return hr;
}

STDMETHODIMP CKqUndoManager::Clear()
{
    if (!m_initialised)
        return E_UNEXPECTED;
    // Open groups are dropped even when the ring has no levels and S_FALSE follows.
    FreeComplexStack();
    if (Levels() == 0)
        return S_FALSE;
    // Freeing entries calls ReleaseEvent on the clients. A Clear made from there stops here
    // instead of emptying the ring under the loop below.
    if (m_resizing)
        return E_UNEXPECTED;
    m_resizing = true;
    // The level count is the ring's size, so it is read before the ring is emptied. With 50
    // levels, SetNumLevels then puts 50 empty slots back.
    const int levels = Levels();
    for (CUndoEntry* entry : m_ring)
        FreeEntry(entry);
    m_ring.clear();
    m_cursor = m_end = 0;
    m_lastAction = kNone;
    HRESULT hr = SetNumLevels(levels);
    if (SUCCEEDED(hr))
        SendCode(KQUNDO_NOTIFY_CLEARED);
    m_resizing = false;
    return hr;
}

// Once the client is known to be non-null, the event is the manager's: paths that do not keep it
// give it back through ReleaseEvent, so the caller must not release it after an error.
STDMETHODIMP CKqUndoManager::AddEvent(IKqUndoClient* client, tagKqUndoEvent* event)
{
    if (!client)
        return E_POINTER;
    if (!Enabled()) {
        client->ReleaseEvent(event);
        return KQ_S_UNDO_DISABLED;
    }
    auto* entry = new (std::nothrow) CUndoEntry;
    if (!entry) {
        client->ReleaseEvent(event);
        return E_OUTOFMEMORY;
    }
    entry->client = client;
    client->AddRef();
    entry->event = event;
    if (!m_complexStack.empty()) {
        HRESULT hr = m_complexStack.back()->complex->AddTailChild(client, event);
        // The group has the event now, and clearing the pointer keeps FreeEntry from releasing it.
        // After a failure the pointer stays, and FreeEntry does release it.
        if (SUCCEEDED(hr))
            entry->event = nullptr;
        FreeEntry(entry);
        return hr;
    }
    return Store(entry);
}

// The callers set either client or type, and the null one selects the kind of match. A group is
// not matched itself: its children are stripped, and it goes when what remains is not necessary.
HRESULT CKqUndoManager::RemoveMatching(IKqUndoClient* client, const GUID* type)
{
    // A removal leaves i as it is. The loop still ends, because the slot that RemoveSlot puts back
    // is empty and does not match.
    for (int i = Levels() - 1; i >= 0;) {
        CUndoEntry* entry = m_ring[i];
        bool match = false;
        if (entry && entry->complex) {
            const HRESULT stripped =
                type ? entry->complex->RemoveChildren(type) : entry->complex->RemoveChildren(client);
            if (stripped == S_OK) {
                // The cached answer predates the loss of the children, so the group is asked
                // again. A cancelled one keeps its state and is removed.
                if (entry->necessity != kCancelled)
                    entry->necessity = kUnknown;
                match = !EntryNecessary(entry);
            }
        } else if (entry) {
            match = type ? entry->event && entry->event->type == *type : entry->client == client;
        }
        if (match) {
            RemoveSlot(i, true);
            continue; // the same index holds the next slot now
        }
        --i;
    }
    return UpdateCommands();
}

STDMETHODIMP CKqUndoManager::RemoveClientEvents(IKqUndoClient* client)
{
    if (!client)
        return E_INVALIDARG;
    return RemoveMatching(client, nullptr);
}

STDMETHODIMP CKqUndoManager::RemoveEventsOfType(const GUID* type)
{
    if (!type)
        return E_POINTER;
    return RemoveMatching(nullptr, type);
}

// Uses the group object given, or creates one. The entry has no event of its own; undo and redo go
// to the group's client interface with a null event.
STDMETHODIMP CKqUndoManager::OpenComplexEvent(const wchar_t* name, IKQUndoClientComplex* complex)
{
    if (!Enabled())
        return KQ_S_UNDO_DISABLED;
    auto* entry = new (std::nothrow) CUndoEntry;
    if (!entry)
        return E_OUTOFMEMORY;
    if (complex) {
        complex->AddRef();
        entry->complex = complex;
    } else if (HRESULT hr = KQCreateComplexUndo(&entry->complex); FAILED(hr)) {
        delete entry;
        return hr;
    }
    entry->complex->SetName(name);
    if (HRESULT hr = entry->complex->QueryInterface(IID_IKqUndoClient, reinterpret_cast<void**>(&entry->client));
        FAILED(hr)) {
        FreeEntry(entry);
        return hr;
    }
    if (m_complexStack.empty()) {
        m_complexStack.push_back(entry);
    } else if (SUCCEEDED(m_complexStack.back()->complex->AddTailChild(entry->client, nullptr))) {
        // A nested group becomes a child of its parent on opening, so closing it later stores
        // nothing in the ring.
        m_complexStack.push_back(entry);
    } else {
        FreeEntry(entry);
    }
    // UpdateCommands does nothing while a group is open, so the commands are switched off
    // directly.
    SetCommandStates(FALSE, FALSE, FALSE);
    SendCode(KQUNDO_NOTIFY_COMPLEX_OPENED);
    return S_OK;
}

STDMETHODIMP CKqUndoManager::CloseComplexEvent()
{
    if (m_complexStack.empty())
        return Enabled() ? E_UNEXPECTED : KQ_S_UNDO_DISABLED;
    SendCode(KQUNDO_NOTIFY_COMPLEX_CLOSING);
    CUndoEntry* entry = m_complexStack.back();
    // Popped first, since whether a parent remains decides what follows, and UpdateCommands does
    // nothing until the stack is empty.
    m_complexStack.pop_back();
    if (m_complexStack.empty()) {
        if (EntryNecessary(entry)) {
            entry->complex->Commit();
            return Store(entry);
        }
        FreeEntry(entry);
        const HRESULT hr = UpdateCommands();
        // UpdateCommands answers S_FALSE while the application is busy; the group was closed all
        // the same, so success is reported as S_OK.
        return FAILED(hr) ? hr : S_OK;
    }
    if (EntryNecessary(entry)) {
        entry->complex->Commit();
    } else {
        if (entry->necessity == kCancelled)
            entry->complex->Cancel();
        // The parent took this group in when it was opened, so one that is cancelled or not
        // necessary has to be taken out again.
        m_complexStack.back()->complex->RemoveChild(entry->client, entry->event);
    }
    FreeEntry(entry);
    return S_OK;
}

// Cancels the innermost group but leaves it on the stack. CloseComplexEvent must still be called,
// and it discards the group because of the kCancelled mark.
STDMETHODIMP CKqUndoManager::CancelComplexEvent()
{
    if (m_complexStack.empty())
        return Enabled() ? E_UNEXPECTED : KQ_S_UNDO_DISABLED;
    CUndoEntry* entry = m_complexStack.back();
    entry->complex->Cancel();
    entry->necessity = kCancelled;
    return S_OK;
}

STDMETHODIMP_(BOOL) CKqUndoManager::IsBusy()
{
    return (m_undoDepth || m_redoDepth || m_repeatDepth || m_resizing) ? TRUE : FALSE;
}

STDMETHODIMP CKqUndoManager::DiscardRedo()
{
    DiscardRedoTail();
    // Without this, kUndone would outlive the tail. With 3 full levels and one undo the cursor is
    // at 2, and discarding brings m_end to 2 as well; CanUndo would then take the two remaining
    // entries for undone.
    m_lastAction = kNone;
    return UpdateCommands();
}

void CKqUndoManager::FreeComplexStack()
{
    while (!m_complexStack.empty()) {
        FreeEntry(m_complexStack.back());
        m_complexStack.pop_back();
    }
}

// ---- Commands ------------------------------------------------------------------

HRESULT CKqUndoManager::DoUndo()
{
    if (!CanUndo())
        return E_UNEXPECTED;
    ++m_undoDepth;
    // The cursor is one past the entry to undo, so it steps back before the entry is read.
    m_cursor = Prev(m_cursor);
    CUndoEntry* entry = m_ring[m_cursor];
    HRESULT hr = entry->client ? entry->client->Undo(entry->event) : S_OK;
    --m_undoDepth;
    if (FAILED(hr)) {
        // The entry stays undoable: nothing says how far the client got.
        m_cursor = Next(m_cursor);
        UpdateCommands();
        return hr;
    }
    SendCode(KQUNDO_NOTIFY_UNDONE);
    ShowResult(entry, LoadModuleText(IDS_UNDO_RESULT).c_str());
    // Must precede UpdateCommands, whose checks use it to tell a fully undone ring from one with
    // nothing undone.
    m_lastAction = kUndone;
    return UpdateCommands();
}

HRESULT CKqUndoManager::DoRedo()
{
    // A redo inside an open group is ignored with S_OK, while undo and repeat answer E_UNEXPECTED
    // there through their own checks.
    if (!m_complexStack.empty())
        return S_OK;
    if (!CanRedo())
        return E_UNEXPECTED;
    ++m_redoDepth;
    CUndoEntry* entry = m_ring[m_cursor];
    HRESULT hr = !EntryAllows(entry, KQUNDO_NOREDO) ? E_UNEXPECTED
                 : entry->client                    ? entry->client->Redo(entry->event)
                                                    : S_OK;
    --m_redoDepth;
    if (FAILED(hr)) {
        UpdateCommands();
        return hr;
    }
    // The cursor moves after success, so a failed redo leaves the entry where it can be redone.
    m_cursor = Next(m_cursor);
    SendCode(KQUNDO_NOTIFY_REDONE);
    ShowResult(entry, LoadModuleText(IDS_REDO_RESULT).c_str());
    m_lastAction = kRedone;
    return UpdateCommands();
}

HRESULT CKqUndoManager::DoRepeat()
{
    if (!CanRepeat())
        return E_UNEXPECTED;
    ++m_repeatDepth;
    CUndoEntry* entry = m_ring[Prev(m_cursor)];
    HRESULT hr = entry->client ? entry->client->Repeat(entry->event) : S_OK;
    --m_repeatDepth;
    if (SUCCEEDED(hr)) {
        // The entry will sit in two slots, so it needs a second reference before Store runs. With
        // a single level, Store frees the slot holding this very entry: the count goes from 2 to 1
        // and the entry survives to be written back.
        ++entry->refs;
        Store(entry);
        ShowResult(entry, LoadModuleText(IDS_REPEAT_RESULT).c_str());
        // Replaces the kRecorded that Store has just set.
        m_lastAction = kRepeated;
    }
    return UpdateCommands();
}

// Feedback is optional: if the shell or its status line is not available, the command's result
// stands and no error is returned.
void CKqUndoManager::ShowResult(CUndoEntry* entry, const wchar_t* suffix)
{
    if (!m_shell)
        return;
    platform::ComPtr<IKqFramework> framework;
    if (FAILED(m_shell->QueryInterface(IID_IKqFramework, framework.put_void())))
        return;
    platform::ComPtr<IUnknown> object;
    if (FAILED(framework->GetStatusLine(object.put())) || !object)
        return;
    platform::ComPtr<IKqStatusLine> status;
    if (FAILED(object->QueryInterface(IID_IKqStatusLine, status.put_void())))
        return;
    const std::wstring text = EntryName(entry, 1) + suffix;
    status->SetStatusText(text.c_str());
}

HRESULT CKqUndoManager::UpdateCommands()
{
    if (!m_complexStack.empty() || m_busy)
        return S_FALSE;
    if (Levels() == 0)
        return SetCommandStates(FALSE, FALSE, FALSE);
    const BOOL undo = CanUndo();
    // Redo and repeat exclude each other, since repeat needs an empty redo tail.
    if (CanRedo())
        return SetCommandStates(undo, TRUE, FALSE);
    return SetCommandStates(undo, FALSE, CanRepeat());
}

HRESULT CKqUndoManager::SetCommandStates(BOOL undo, BOOL redo, BOOL repeat)
{
    if (m_busy)
        return S_FALSE;
    if (!m_shell)
        return E_UNEXPECTED;
    if (!m_server)
        return S_FALSE;
    const GUID* commands[3] = {&KQCMD_Undo, &KQCMD_Redo, &KQCMD_Repeat};
    const UINT prefixes[3] = {IDS_UNDO_PREFIX, IDS_REDO_PREFIX, IDS_REPEAT_PREFIX};
    const BOOL states[3] = {undo, redo, repeat};
    for (int i = 0; i < 3; ++i) {
        // A command that is off and was last sent as off is skipped. An enabled one is sent again,
        // because the entry named in its text may have changed.
        if (!states[i] && !m_sentStates[i])
            continue;
        std::wstring text = LoadModuleText(prefixes[i]);
        if (states[i]) {
            // Redo concerns the entry at the cursor, undo and repeat the one before it. TRUE is
            // passed by UpdateCommands alone, after it has ruled out an empty ring.
            CUndoEntry* entry = i == 1 ? m_ring[m_cursor] : m_ring[Prev(m_cursor)];
            text += EntryName(entry, 0);
        }
        m_server->SetCmdText(KQCMDSET_Undo, *commands[i], 0, text.c_str());
        m_server->EnableCmd(KQCMDSET_Undo, *commands[i], states[i]);
        m_sentStates[i] = states[i];
    }
    return S_OK;
}

// Shrinking drops the oldest entries first; the newest are kept in order.
HRESULT CKqUndoManager::SetNumLevels(int levels)
{
    if (levels < 0)
        return E_INVALIDARG;
    levels = std::min(levels, kMaxLevels);
    // Once the tail is gone the two positions meet, and the slot there is either empty or the
    // oldest entry.
    if (Levels() > 0)
        DiscardRedoTail();
    try {
        while (levels < Levels()) {
            // Empty slots go before entries. Shrinking [A, B, C, -, -] with the cursor at 3 to 2
            // levels first removes the two empty slots; the cursor then equals the size and wraps
            // to 0, where A is removed, leaving [B, C].
            RemoveSlot(m_cursor == Levels() ? 0 : m_cursor, false);
            if (m_cursor == Levels())
                m_cursor = m_end = 0;
        }
        // New slots go in at the meeting point of newest and oldest, so they are filled before an
        // old entry is overwritten: [E, B, C, D] with the cursor at 1 becomes [E, -, B, C, D].
        while (levels > Levels())
            m_ring.insert(m_ring.begin() + m_end, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (Levels() == 0)
        m_cursor = m_end = 0;
    return UpdateCommands();
}

HRESULT CKqUndoManager::Enable()
{
    if (m_enabled)
        return S_FALSE;
    m_enabled = true;
    return S_OK;
}

// The recorded history stays in the ring. An open group must be closed or dropped first.
HRESULT CKqUndoManager::Disable()
{
    if (!m_complexStack.empty())
        return E_UNEXPECTED;
    if (!m_enabled)
        return S_FALSE;
    m_enabled = false;
    return S_OK;
}

void CKqUndoManager::SendCode(LONG code)
{
    m_notifier.PropertyChanged(kKQUndoEventNotification, code);
}

// ---- Command-map client ----------------------------------------------------------

STDMETHODIMP CKqUndoManager::XKQCmdMap::ExecuteCmd(REFGUID, REFGUID cmd, IKQExecContext*)
{
    if (cmd == KQCMD_Undo)
        return m_owner->DoUndo();
    if (cmd == KQCMD_Redo)
        return m_owner->DoRedo();
    if (cmd == KQCMD_Repeat)
        return m_owner->DoRepeat();
    return S_FALSE;
}

STDMETHODIMP CKqUndoManager::XKQCmdMap::GetCmdEnableState(REFGUID, REFGUID, WORD*)
{
    // States are pushed to the command map by SetCommandStates, so a query gets no answer here.
    return E_NOTIMPL;
}

// ---- Information -------------------------------------------------------------------

STDMETHODIMP CKqUndoManager::XKqUndoManagerInfo::GetNumLevels(int* count)
{
    if (!count)
        return E_POINTER;
    *count = m_owner->Levels();
    return S_OK;
}

// Level 0 is the entry the next undo takes. A level inside the ring but beyond the last undoable
// entry gives S_OK with null names; one outside the ring gives E_INVALIDARG.
STDMETHODIMP CKqUndoManager::XKqUndoManagerInfo::GetEventNames(int levelsBack, BSTR* name, BSTR* secondName)
{
    CKqUndoManager& self = *m_owner;
    if (levelsBack < 0 || levelsBack >= self.Levels())
        return E_INVALIDARG;
    if (name)
        *name = nullptr;
    if (secondName)
        *secondName = nullptr;
    if (!name && !secondName)
        return E_INVALIDARG;
    // Only undoable entries are named: counting back stops where the redoable ones begin.
    int undoable = 0;
    if (!(self.m_lastAction == kUndone && self.m_cursor == self.m_end)) {
        // With 5 full levels, the cursor at 2 and m_end at 4, (4 - 2 + 5) % 5 gives 2 redoable
        // entries. Counting back visits slots 1, 0 and 4 and stops at 3; an empty slot would stop
        // it earlier.
        const int redoable = (self.m_end - self.m_cursor + self.Levels()) % self.Levels();
        for (int i = self.Prev(self.m_cursor); undoable < self.Levels() - redoable && self.m_ring[i]; i = self.Prev(i))
            ++undoable;
    }
    if (levelsBack >= undoable)
        return S_OK;
    // In that example, level 2 gives 1 - 2 = -1, which wraps to slot 4.
    int slot = self.Prev(self.m_cursor) - levelsBack;
    if (slot < 0)
        slot += self.Levels();
    CUndoEntry* entry = self.m_ring[slot];
    if (name)
        *name = SysAllocString(EntryName(entry, 0).c_str());
    if (secondName)
        *secondName = SysAllocString(EntryName(entry, 1).c_str());
    // The caller gets the names it asked for or none, so a lone string is freed when the other
    // could not be allocated.
    if ((name && !*name) || (secondName && !*secondName)) {
        if (name)
            SysFreeString(*name), *name = nullptr;
        if (secondName)
            SysFreeString(*secondName), *secondName = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---- Notifications -------------------------------------------------------------------

STDMETHODIMP CKqUndoManager::XKqNotifySink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name || !values || count == 0)
        return E_POINTER;
    CKqUndoManager& self = *m_owner;
    const std::wstring_view text(name);
    if (text == kKQBusyStateChange) {
        if (values[0].vt != VT_I4)
            return E_INVALIDARG;
        if (values[0].lVal != 0) {
            // Must come before m_busy is set, because SetCommandStates does nothing while busy.
            // For the same reason the flag is cleared before UpdateCommands on the way out.
            self.SetCommandStates(FALSE, FALSE, FALSE);
            self.m_busy = true;
            return S_OK;
        }
        self.m_busy = false;
        return self.UpdateCommands();
    }
    if (text == kKQNumberOfUndoLevels) {
        if (values[0].vt != VT_I4)
            return E_INVALIDARG;
        return self.SetNumLevels(values[0].lVal);
    }
    if (text == kUndoAppStateChange) {
        const SHORT state = values[0].iVal;
        if (state == 1) {
            self.Enable();
        } else if (state == 2 || state == 8) {
            // Clear comes first because it drops open groups, and Disable refuses while one is
            // open.
            self.Clear();
            self.Disable();
        }
        return S_OK;
    }
    if (text == kKQProjectLoadState) {
        const LONG state = values[0].lVal;
        // Recording resumes on leaving the loading state, not on other changes: after 3, the next
        // different state enables it, and later ones leave it alone.
        if (state == kProjectLoading)
            self.Disable();
        else if (self.m_lastProjectLoadState == kProjectLoading)
            self.Enable();
        self.m_lastProjectLoadState = state;
        return S_OK;
    }
    return E_INVALIDARG;
}

} // namespace dovrik
