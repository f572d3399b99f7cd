// The global error manager: per-thread brackets of error, warning and
// information entries. Entries of an inner bracket move to the outermost open
// bracket of the same thread when the inner one closes.
#pragma once

#include <platform/com.h>

// {D9FD1F7A-D582-11D2-8CE2-00609419FCAF}
DEFINE_GUID(CLSID_KQGlobalErrorManager, 0xD9FD1F7A, 0xD582, 0x11D2, 0x8C, 0xE2, 0x00, 0x60, 0x94, 0x19, 0xFC, 0xAF);
// {D9FD1F79-D582-11D2-8CE2-00609419FCAF}
DEFINE_GUID(IID_IKQGlobalErrorManager, 0xD9FD1F79, 0xD582, 0x11D2, 0x8C, 0xE2, 0x00, 0x60, 0x94, 0x19, 0xFC, 0xAF);

// Severity bits of an entry.
constexpr ULONG KQGEM_FATAL = 1;
constexpr ULONG KQGEM_ERROR = 2;
constexpr ULONG KQGEM_WARNING = 4;
constexpr ULONG KQGEM_INFORMATION = 8;
constexpr ULONG KQGEM_VERBOSE = 16;

struct IKQGlobalErrorManager : IUnknown {
    STDMETHOD(SetDialogDisplay)(ULONG mask) PURE;
    STDMETHOD(GetDialogDisplay)(ULONG* mask) PURE;
    STDMETHOD(SetStatusbarDisplay)(ULONG mask) PURE;
    STDMETHOD(GetStatusbarDisplay)(ULONG* mask) PURE;
    // Into the first open bracket of the thread; E_FAIL when it has none.
    STDMETHOD(AddEntry)
    (ULONG thread, ULONG helpId, ULONG severity, const wchar_t* text, const wchar_t* solution, ULONG* bracketId) PURE;
    // The strings are CoTaskMemAlloc copies that the caller frees.
    STDMETHOD(GetEntry)
    (ULONG bracketId, ULONG index, ULONG* thread, ULONG* helpId, ULONG* severity, wchar_t** text,
     wchar_t** solution) PURE;
    STDMETHOD(GetEntryCount)(ULONG bracketId, ULONG* count) PURE;
    STDMETHOD(OpenBracket)(ULONG thread, ULONG* bracketId) PURE;
    STDMETHOD(CloseBracket)(ULONG bracketId) PURE;
    STDMETHOD(IsNested)(ULONG bracketId, BOOL* nested) PURE;

protected:
    ~IKQGlobalErrorManager() = default;
};
