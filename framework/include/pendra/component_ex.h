// The edit braces, preset name and property pages that every component of
// the framework carries. Braces are kept per calling thread; counts and
// modes span all threads. The class has no lock of its own: the deriving
// class names the critical section that guards the braces.
#pragma once

#include <platform/property_pages.h>
#include <platform/sync.h>

#include <map>
#include <string>
#include <vector>

// Brace mode bit under which invalidations are held back until the brace closes.
constexpr ULONG KQEDITBRACE_HOLD_INVALIDATION = 0x4;

class CKQComponentEx {
public:
    CKQComponentEx() = default;
    CKQComponentEx(const CKQComponentEx&) = delete;
    CKQComponentEx& operator=(const CKQComponentEx&) = delete;
    virtual ~CKQComponentEx() = default;

    // False: a component's output changes only when its properties do.
    virtual BOOL OnIsIntrinsicallyDynamic();
    // The pages of GetPropPageIDs, copied into task memory the caller frees.
    virtual HRESULT OnGetPages(CAUUID* pages);
    // No pages: count 0 and null.
    virtual const GUID* GetPropPageIDs(ULONG& count);
    // S_OK while any thread holds a brace, S_FALSE when none is open.
    virtual HRESULT OnGetNumEditBraces(ULONG* count);
    virtual HRESULT OnOpenEditBrace(ULONG mode);
    // Pops the calling thread's brace and, when no brace holding invalidations
    // stays open, hands the pending flags to OnNotifyInvalidateProperty
    // outside the lock. Answers as OnGetNumEditBraces.
    virtual HRESULT OnCloseEditBrace();
    // The OR of every thread's innermost mode.
    virtual ULONG OnGetEditBraceModes();
    virtual HRESULT OnNotifyInvalidateProperty(ULONG flags);
    // The critical section guarding the braces, or null for none.
    virtual CRITICAL_SECTION* GetLock() = 0;

protected:
    // Thread identifier to its stack of modes, innermost last.
    std::map<DWORD, std::vector<ULONG>> m_EditBraces;
    std::wstring m_strPresetName;
    // Raised by the deriving class while a brace holding invalidations is open.
    ULONG m_ulPendingInvalidation = 0;

private:
    void Lock();
    void Unlock();
};
