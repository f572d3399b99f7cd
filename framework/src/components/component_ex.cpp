// Edit braces, preset name and property pages of components.
#include <pendra/component_ex.h>

#include <platform/thread.h>

#include <cstring>

BOOL CKQComponentEx::OnIsIntrinsicallyDynamic()
{
    return FALSE;
}

HRESULT CKQComponentEx::OnNotifyInvalidateProperty(ULONG)
{
    return S_OK;
}

// A component without property pages keeps this default, and OnGetPages then reports an empty list
// with S_OK.
const GUID* CKQComponentEx::GetPropPageIDs(ULONG& count)
{
    count = 0;
    return nullptr;
}

HRESULT CKQComponentEx::OnGetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    ULONG count = 0;
    const GUID* ids = GetPropPageIDs(count);
    if (count == 0 || !ids)
        return S_OK;
    // The caller frees the list with CoTaskMemFree, so the IDs are copied out of the component's
    // own array. The count is set only after the copy is complete, and on failure the list stays
    // empty.
    auto* copy = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * count));
    if (!copy)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i)
        copy[i] = ids[i];
    pages->pElems = copy;
    pages->cElems = count;
    return S_OK;
}

// Without a critical section, Lock and Unlock do nothing.
void CKQComponentEx::Lock()
{
    if (CRITICAL_SECTION* lock = GetLock())
        EnterCriticalSection(lock);
}

void CKQComponentEx::Unlock()
{
    if (CRITICAL_SECTION* lock = GetLock())
        LeaveCriticalSection(lock);
}

HRESULT CKQComponentEx::OnOpenEditBrace(ULONG mode)
{
    Lock();
    std::vector<ULONG>& stack = m_EditBraces[GetCurrentThreadId()];
    // Each entry includes the modes of those below it, so the top alone tells a thread's whole
    // mode. Opening 1 and then 2 stores 1 and 3, and closing the second leaves 1 again.
    stack.push_back(mode | (stack.empty() ? 0u : stack.back()));
    Unlock();
    return S_OK;
}

// Counts the open braces of all threads. A null count is allowed, as OnCloseEditBrace wants just
// the S_OK or S_FALSE.
HRESULT CKQComponentEx::OnGetNumEditBraces(ULONG* count)
{
    Lock();
    ULONG total = 0;
    for (const auto& [thread, stack] : m_EditBraces)
        total += static_cast<ULONG>(stack.size());
    Unlock();
    if (count)
        *count = total;
    return total ? S_OK : S_FALSE;
}

ULONG CKQComponentEx::OnGetEditBraceModes()
{
    Lock();
    ULONG modes = 0;
    for (const auto& [thread, stack] : m_EditBraces)
        if (!stack.empty())
            modes |= stack.back();
    Unlock();
    return modes;
}

HRESULT CKQComponentEx::OnCloseEditBrace()
{
    ULONG delivered = 0;
    Lock();
    auto it = m_EditBraces.find(GetCurrentThreadId());
    if (it != m_EditBraces.end()) {
        const ULONG popped = it->second.back();
        it->second.pop_back();
        // Empty stacks are removed from the map, and this is what lets back() above run without a
        // check.
        if (it->second.empty())
            m_EditBraces.erase(it);
        // The lock is recursive, so the combined mode is read under it.
        const ULONG remaining = OnGetEditBraceModes();
        // Held invalidations go out when the closed brace was holding them and no brace left on
        // any thread still does.
        if (m_ulPendingInvalidation && (popped & KQEDITBRACE_HOLD_INVALIDATION) &&
            !(remaining & KQEDITBRACE_HOLD_INVALIDATION)) {
            delivered = m_ulPendingInvalidation;
            m_ulPendingInvalidation = 0;
        }
    }
    Unlock();
    // The notification runs after Unlock, so its handler is not called with the lock held by this
    // method.
    if (delivered)
        OnNotifyInvalidateProperty(delivered);
    return OnGetNumEditBraces(nullptr);
}
