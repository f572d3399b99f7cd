// The shell browser component: a folder view with its own navigation,
// address line and file list that a modal explorer hosts above its bar. It
// is created in-process by its class identifier; its faces name folders and
// items by absolute POSIX path, which stand in for item identifier lists.
#pragma once

#include <corbel/kq_view.h>
#include <platform/com.h>

class QWidget;

// {F1651B9E-D0C4-4F25-B77F-7D16D5F78986}
DEFINE_GUID(CLSID_KQShellBrowser, 0xF1651B9E, 0xD0C4, 0x4F25, 0xB7, 0x7F, 0x7D, 0x16, 0xD5, 0xF7, 0x89, 0x86);
// {5E0B7C31-2F4A-4B8E-9D61-0C7A3E5F8B12}
DEFINE_GUID(IID_IKQShellBrowser, 0x5E0B7C31, 0x2F4A, 0x4B8E, 0x9D, 0x61, 0x0C, 0x7A, 0x3E, 0x5F, 0x8B, 0x12);
// {5E0B7C32-2F4A-4B8E-9D61-0C7A3E5F8B12}
DEFINE_GUID(IID_IKQShellView, 0x5E0B7C32, 0x2F4A, 0x4B8E, 0x9D, 0x61, 0x0C, 0x7A, 0x3E, 0x5F, 0x8B, 0x12);
// {6CA4AB18-D3DD-4483-B5EC-41BA0343014B}
DEFINE_GUID(IID_IKQShellBrowserOptions, 0x6CA4AB18, 0xD3DD, 0x4483, 0xB5, 0xEC, 0x41, 0xBA, 0x03, 0x43, 0x01, 0x4B);
// {0FCA89DF-A44B-4B9D-8D2E-5264F6C9B99F}
DEFINE_GUID(IID_IKQShellBrowserEvents, 0x0FCA89DF, 0xA44B, 0x4B9D, 0x8D, 0x2E, 0x52, 0x64, 0xF6, 0xC9, 0xB9, 0x9F);
// {02291AD0-8C96-4BDF-88DA-2B009AF93E35}
DEFINE_GUID(IID_IKQSHEventSink, 0x02291AD0, 0x8C96, 0x4BDF, 0x88, 0xDA, 0x2B, 0x00, 0x9A, 0xF9, 0x3E, 0x35);

// The events the component raises. The view's selection changed:
// {024F840B-28C0-4242-8F44-B8DD52FFFBA1}
DEFINE_GUID(KQSHEVENT_SelectionChanged, 0x024F840B, 0x28C0, 0x4242, 0x8F, 0x44, 0xB8, 0xDD, 0x52, 0xFF, 0xFB, 0xA1);
// The view shows another folder: {3240639F-FBCF-435B-9B47-CDA453D90CEE}
DEFINE_GUID(KQSHEVENT_FolderChanged, 0x3240639F, 0xFBCF, 0x435B, 0x9B, 0x47, 0xCD, 0xA4, 0x53, 0xD9, 0x0C, 0xEE);
// An item was activated (double click or Enter in the list):
// {458512D9-93F1-475B-8A5B-ED1C03CB2C5E}
DEFINE_GUID(KQSHEVENT_ItemActivated, 0x458512D9, 0x93F1, 0x475B, 0x8A, 0x5B, 0xED, 0x1C, 0x03, 0xCB, 0x2C, 0x5E);

// A sink's answer to an activation that it handled itself: the component
// then does not open the item.
constexpr HRESULT KQSH_S_HANDLED = static_cast<HRESULT>(0x562E0005);

// Option bits: the list shows files as well as folders; one item at a time.
constexpr DWORD KQSB_OPTION_FILES = 0x200;
constexpr DWORD KQSB_OPTION_SINGLESEL = 0x40;

// SelectItem flags.
constexpr UINT KQSVSI_SELECT = 1;
constexpr UINT KQSVSI_DESELECTOTHERS = 4;
constexpr UINT KQSVSI_ENSUREVISIBLE = 8;

// The window is the view face's (IKQView): Create(parent, 3) makes it as the
// parent's child, Activate shows it with KQSB_WINDOW_SHOW after creation and
// hides it with KQSB_WINDOW_HIDE before Destroy ends it.
constexpr UINT KQSB_WINDOW_HIDE = 3;
constexpr UINT KQSB_WINDOW_SHOW = 4;

// The listener of the component's events. The three further arguments are
// 0: the component gives them no meaning.
struct IKQSHEventSink : IUnknown {
    STDMETHOD(OnShellEvent)(const GUID* event, DWORD arg1, DWORD arg2, DWORD arg3) PURE;

protected:
    ~IKQSHEventSink() = default;
};

// The folder shown and its selection.
struct IKQShellView : IUnknown {
    // The folder shown, an absolute path; E_POINTER for a null output.
    STDMETHOD(GetCurrentFolder)(BSTR* folder) PURE;
    // The selected items' full paths, each followed by a null character and
    // the whole by one more (an empty selection is one null), and their count.
    STDMETHOD(GetSelection)(BSTR* paths, ULONG* count) PURE;
    // KQSVSI_SELECT (with KQSVSI_ENSUREVISIBLE to scroll to it) selects the
    // item of the shown folder at `path`, S_FALSE when the list has none;
    // KQSVSI_DESELECTOTHERS first clears the selection (a null path only clears).
    STDMETHOD(SelectItem)(LPCWSTR path, UINT flags) PURE;

protected:
    ~IKQShellView() = default;
};

// Navigation.
struct IKQShellBrowser : IUnknown {
    // Shows the folder at the absolute `folder`; null or empty shows the
    // root of the computer. HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) for a
    // path that is not a folder; `flags` is 0.
    STDMETHOD(BrowseObject)(LPCWSTR folder, UINT flags) PURE;
    // The view of the folder shown; E_FAIL before the first navigation.
    STDMETHOD(QueryActiveShellView)(IKQShellView** view) PURE;

protected:
    ~IKQShellBrowser() = default;
};

struct IKQShellBrowserOptions : IUnknown {
    STDMETHOD(SetOptions)(DWORD options) PURE;
    STDMETHOD(GetOptions)(DWORD* options) PURE;
    // "EXT|" with a ";"-separated list of extensions, each with its dot (".*"
    // for every file), or "PRESET|" with a family expression (preset files,
    // ".Preset"); a null or empty filter lists every file.
    STDMETHOD(SetFilter)(LPCWSTR filter) PURE;

protected:
    ~IKQShellBrowserOptions() = default;
};

struct IKQShellBrowserEvents : IUnknown {
    // A sink is called, on the user-interface thread, until it is unadvised.
    STDMETHOD(AdviseSink)(IKQSHEventSink* sink) PURE;
    STDMETHOD(UnadviseSink)(IKQSHEventSink* sink) PURE;

protected:
    ~IKQShellBrowserEvents() = default;
};
