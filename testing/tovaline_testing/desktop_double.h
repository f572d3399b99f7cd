// A desktop host for tests: records the calls made to it and answers what
// each test sets.
#pragma once

#include <corbel/desktop.h>
#include <corbel/generic_objects.h>

#include <tovaline_testing/com_doubles.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tovaline_test {

// Answers the host's desktop interface from public fields that a test sets beforehand, and logs
// what the code under test asked for. Calls such as wait cursors and message loops go as short
// texts into the one list `calls`, which keeps their order, while inspectors, view ids and handle
// watches have lists of their own. Objects lent by the test are plain pointers and must stay alive
// as long as the double may hand them out. The numbered slots made by this macro only refuse.
#define TOVALINE_DESKTOP_RESERVED(n)                                                                                   \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

class DesktopDouble final : public OwnedDouble<IKQDesktop, IKQGeneric> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown is answered through the IKQGeneric base each time. COM compares objects by that
        // pointer, so answering it through IKQDesktop in one place and IKQGeneric in another would
        // make one object look like two.
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IKQDesktop)
            *out = static_cast<IKQDesktop*>(this);
        else if (iid == IID_IKQMenuBarMgr && menuBar) {
            // The menu bar is a separate object, so the reference is added to it and the method
            // returns before the AddRef below, which would count the desktop instead. The pointer
            // is handed out as it was set, without a query, so it must already point to the
            // menu-bar manager's face.
            menuBar->AddRef();
            *out = menuBar;
            return S_OK;
        } else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // A caller that wants no view back passes a null `created`.
    STDMETHODIMP CreateView(REFGUID view, IUnknown** created, BOOL) override
    {
        // Noted before any check, so refused views are listed here too; "create view" enters
        // `calls` only when the request succeeds.
        createdViewIds.push_back(view);
        if (created)
            *created = nullptr;
        // With a null `created` the id alone decides, and the call succeeds even when
        // `createdView` is not set. With a place for the view, both the id and the object are
        // needed.
        if (view != createdViewId || (created && !createdView))
            return E_NOTIMPL;
        calls.push_back("create view");
        if (created) {
            createdView->AddRef();
            *created = createdView;
        }
        return S_OK;
    }
    // The view of `foundViewId` when set (not held: the finder adds the reference).
    STDMETHODIMP FindView(REFGUID view, IUnknown** found) override
    {
        if (!found)
            return E_POINTER;
        *found = foundView && view == foundViewId ? foundView : nullptr;
        // A matching id with no `foundView` set counts as not found, just like an unknown id.
        return *found ? S_OK : E_NOTIMPL;
    }
    STDMETHODIMP BringViewToTop(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP DisplayInspector(REFCLSID family, HWND, DWORD, IUnknown** objects, const wchar_t* title,
                                  IKQSelectionProvider* provider, DWORD, DWORD, long*) override
    {
        // Only the first object is kept, and a null title is stored as an empty string so that it
        // can be compared without a check. The caller still gets E_NOTIMPL and no inspector
        // number, so a test sees the request and also the caller's handling of a refusal.
        inspectors.push_back({family, objects ? objects[0] : nullptr, title ? title : L"", provider});
        return E_NOTIMPL;
    }
    STDMETHODIMP CloseInspector(long) override { return E_NOTIMPL; }
    STDMETHODIMP ClearInspector(REFCLSID) override { return E_NOTIMPL; }
    // The inspector `inspector` of number `inspectorId`, with a reference.
    STDMETHODIMP GetInspector(long id, IUnknown** found) override
    {
        *found = inspector && id == inspectorId ? inspector : nullptr;
        if (!*found)
            return E_NOTIMPL;
        inspector->AddRef();
        return S_OK;
    }
    STDMETHODIMP BringInspectorToTop(long) override { return E_NOTIMPL; }
    STDMETHODIMP NotifyOnHandle(HANDLE handle, IUnknown* sink) override
    {
        // The full history and the present state are kept apart. Watching a handle and then
        // passing a null sink for it leaves two entries in `handleCalls` and none in `watched`; a
        // second sink for the same handle replaces the first.
        handleCalls.emplace_back(handle, sink);
        if (sink)
            watched[handle] = sink;
        else
            watched.erase(handle);
        // The lists are updated whatever this result is, so a test that sets a failure still finds
        // the request in them.
        return notifyResult;
    }
    STDMETHODIMP SetModalDialogState(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP BeginWaitCursor() override
    {
        calls.push_back("begin wait");
        return S_OK;
    }
    STDMETHODIMP EndWaitCursor() override
    {
        calls.push_back("end wait");
        return S_OK;
    }
    STDMETHODIMP RunMessageLoop(DWORD flags) override
    {
        calls.push_back("loop " + std::to_string(flags));
        // The top bit is clear, so SUCCEEDED accepts this value although it differs from S_OK. The
        // capture loop returns another such value, which lets a test tell whose result was passed
        // on. Neither loop waits or dispatches messages.
        return 0x00040010;
    }
    STDMETHODIMP ExecuteScript(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFocus(IKQView*, HWND, REFGUID, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CreateContainedView(REFGUID, HWND, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP DestroyContainedView(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetUserPreferencesFolder(wchar_t*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP GetCommandShortcut(REFGUID, REFGUID, UINT capacity, wchar_t* buffer) override
    {
        calls.push_back("shortcut " + std::to_string(capacity));
        // Fills the whole capacity when the text is long, as a careless host might.
        for (UINT i = 0; i < capacity && i < shortcut.size(); ++i)
            buffer[i] = shortcut[i];
        // No terminator is written. With the default text of 7 characters, a capacity of 4
        // receives the tab and "Ctr", and a capacity of 16 leaves the last 9 places as the caller
        // had them.
        return shortcutResult;
    }
    STDMETHODIMP ExecuteCompositeViewCmd(const wchar_t*, int, long*) override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) HasFocus(HWND) override { return FALSE; }
    STDMETHODIMP RunCaptureMessageLoop(DWORD flags, HWND window) override
    {
        // The window is noted only as present or absent: flags 2 give "capture 2 window" with one
        // and "capture 2" without.
        calls.push_back("capture " + std::to_string(flags) + (window ? " window" : ""));
        return 0x00040011;
    }
    TOVALINE_DESKTOP_RESERVED(4)
    TOVALINE_DESKTOP_RESERVED(10)
    TOVALINE_DESKTOP_RESERVED(14)
    TOVALINE_DESKTOP_RESERVED(15)
    TOVALINE_DESKTOP_RESERVED(16)
    TOVALINE_DESKTOP_RESERVED(17)
    TOVALINE_DESKTOP_RESERVED(18)
    TOVALINE_DESKTOP_RESERVED(19)
    TOVALINE_DESKTOP_RESERVED(20)
    TOVALINE_DESKTOP_RESERVED(22)
    STDMETHODIMP GetStatusBar(IUnknown** bar) override
    {
        if (!bar)
            return E_POINTER;
        *bar = statusBar;
        if (statusBar)
            statusBar->AddRef();
        // The out pointer has been written by now, so a test without a status bar gives the caller
        // null along with E_NOTIMPL.
        return statusBar ? S_OK : E_NOTIMPL;
    }
    TOVALINE_DESKTOP_RESERVED(24)
    TOVALINE_DESKTOP_RESERVED(25)
    TOVALINE_DESKTOP_RESERVED(26)
    TOVALINE_DESKTOP_RESERVED(27)
    TOVALINE_DESKTOP_RESERVED(30)
    TOVALINE_DESKTOP_RESERVED(31)
    TOVALINE_DESKTOP_RESERVED(32)
    TOVALINE_DESKTOP_RESERVED(39)

    std::vector<std::string> calls;
    // Each inspector asked for: its family, first object, title and provider.
    struct Inspector {
        GUID family;
        // Null when the caller passed no array. Like `provider`, it is stored without a reference
        // and may outlive the object it names.
        IUnknown* object;
        std::wstring title;
        IKQSelectionProvider* provider;
    };
    std::vector<Inspector> inspectors;
    // Handle notifications asked for, and the handles being watched.
    std::vector<std::pair<HANDLE, IUnknown*>> handleCalls;
    // Holds the sinks without references; a test that calls one to play the host must know that it
    // is still alive.
    std::map<HANDLE, IUnknown*> watched;
    HRESULT notifyResult = S_OK;
    // Answered for the menu-bar manager when set (not held).
    IUnknown* menuBar = nullptr;
    // Handed out (with a reference) for CreateView of `createdViewId` when set (not held).
    IUnknown* createdView = nullptr;
    GUID createdViewId = GUID_NULL;
    std::vector<GUID> createdViewIds; // every view asked for
    IUnknown* inspector = nullptr; // not counted: the test holds it
    long inspectorId = 0;
    IUnknown* foundView = nullptr;
    GUID foundViewId = GUID_NULL;
    // Answered for the status bar when set (not held).
    IUnknown* statusBar = nullptr;
    std::wstring shortcut = L"\tCtrl+K";
    HRESULT shortcutResult = 0;
};

} // namespace tovaline_test
