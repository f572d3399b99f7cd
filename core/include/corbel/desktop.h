// The desktop host: the editing system's main object (views, inspectors,
// focus, status bar, message loops, wait cursor, command maps, rooms). It
// lies outside this system; the modules reach it as the generic object
// CLSID_KQDesktop through KQQueryGenericObject, ask for one interface, call
// one operation and release it. The programs of this system register the
// class with an empty entry, so every query fails and each caller takes its
// failure path.
#pragma once

#include <corbel/generic_objects.h>

#include <platform/com.h>

// {75477B70-E9FB-11CE-80EB-00AA006297E2}
DEFINE_GUID(CLSID_KQDesktop, 0x75477B70, 0xE9FB, 0x11CE, 0x80, 0xEB, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xE2);
// {4754EDE0-1607-11CE-8B28-00AA005FEF81}
DEFINE_GUID(IID_IKQDesktop, 0x4754EDE0, 0x1607, 0x11CE, 0x8B, 0x28, 0x00, 0xAA, 0x00, 0x5F, 0xEF, 0x81);
// {5F829B31-8E53-11D0-B9DE-00A024191B70}
DEFINE_GUID(IID_IKQViewMgr, 0x5F829B31, 0x8E53, 0x11D0, 0xB9, 0xDE, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {05DF1D90-7A13-11D0-B9DB-00A024191B70}
DEFINE_GUID(IID_IKQStatusbar, 0x05DF1D90, 0x7A13, 0x11D0, 0xB9, 0xDB, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {B6172C00-FCFB-11CF-B662-00A024191AE0}
DEFINE_GUID(IID_IKQNavigation, 0xB6172C00, 0xFCFB, 0x11CF, 0xB6, 0x62, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {9C31C7CF-860A-11D2-8D79-00A0C982A75A}
DEFINE_GUID(IID_IKQMenuBarMgr, 0x9C31C7CF, 0x860A, 0x11D2, 0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);
// {E07785F1-BCC5-11CF-B979-00A024191B70}
DEFINE_GUID(IID_IKQRoom, 0xE07785F1, 0xBCC5, 0x11CF, 0xB9, 0x79, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

struct IKQView;
struct IKQSelectionProvider;

// The desktop's main interface. Its operations are fixed by position
// (QueryInterface counting 0); the positions this system never calls are
// kept as reserved slots so that the others stay in place.
struct IKQDesktop : IUnknown {
    STDMETHOD(CreateView)(REFGUID view, IUnknown** created, BOOL flag) PURE; // 3
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(FindView)(REFGUID view, IUnknown** found) PURE; // 5
    STDMETHOD(BringViewToTop)(REFGUID view) PURE;             // 6
    STDMETHOD(DisplayInspector)
    (REFCLSID inspector, HWND parent, DWORD flags, IUnknown** objects, const wchar_t* title,
     IKQSelectionProvider* provider, DWORD extra, DWORD mode,
     long* number) PURE;                                // 7
    STDMETHOD(CloseInspector)(long number) PURE;        // 8
    STDMETHOD(ClearInspector)(REFCLSID inspector) PURE; // 9
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(GetInspector)(long number, IUnknown** found) PURE; // 11
    STDMETHOD(BringInspectorToTop)(long number) PURE;            // 12
    // 13: notify `sink` when the kernel object is signalled; a null sink unregisters.
    STDMETHOD(NotifyOnHandle)(HANDLE handle, IUnknown* sink) PURE;
    STDMETHOD(Reserved14)() PURE;
    STDMETHOD(Reserved15)() PURE;
    STDMETHOD(Reserved16)() PURE;
    STDMETHOD(Reserved17)() PURE;
    STDMETHOD(Reserved18)() PURE;
    STDMETHOD(Reserved19)() PURE;
    STDMETHOD(Reserved20)() PURE;
    // 21: 0 before a modal dialog, 1 after it.
    STDMETHOD(SetModalDialogState)(DWORD state) PURE;
    STDMETHOD(Reserved22)() PURE;
    // 23: the status bar (an IKQStatusBarEntry), with a reference.
    STDMETHOD(GetStatusBar)(IUnknown** bar) PURE;
    STDMETHOD(Reserved24)() PURE;
    STDMETHOD(Reserved25)() PURE;
    STDMETHOD(Reserved26)() PURE;
    STDMETHOD(Reserved27)() PURE;
    STDMETHOD(BeginWaitCursor)() PURE; // 28
    STDMETHOD(EndWaitCursor)() PURE;   // 29
    STDMETHOD(Reserved30)() PURE;
    STDMETHOD(Reserved31)() PURE;
    STDMETHOD(Reserved32)() PURE;
    STDMETHOD(RunMessageLoop)(DWORD flags) PURE;                                        // 33
    STDMETHOD(ExecuteScript)(const wchar_t* script) PURE;                               // 34
    STDMETHOD(SetFocus)(IKQView* view, HWND window, REFGUID context, BOOL flag) PURE;   // 35
    STDMETHOD(CreateContainedView)(REFGUID view, HWND parent, IUnknown** created) PURE; // 36
    STDMETHOD(DestroyContainedView)(IUnknown* view) PURE;                               // 37
    STDMETHOD(GetUserPreferencesFolder)(wchar_t* buffer, UINT size) PURE;               // 38
    STDMETHOD(Reserved39)() PURE;
    // 40: the shortcut text of a command; 0 on success.
    STDMETHOD(GetCommandShortcut)(REFGUID commandMap, REFGUID command, UINT capacity, wchar_t* buffer) PURE;
    STDMETHOD(ExecuteCompositeViewCmd)(const wchar_t* command, int argument, long* result) PURE; // 41
    STDMETHOD_(BOOL, HasFocus)(HWND window) PURE;                                                // 42
    STDMETHOD(RunCaptureMessageLoop)(DWORD flags, HWND window) PURE;                             // 43

protected:
    ~IKQDesktop() = default;
};

// The status bar's typed entry: a field is opened, then takes characters
// (field 9 collects the digits typed for the viewers).
struct IKQStatusBarEntry : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(Reserved13)() PURE;
    STDMETHOD(OpenEntry)(ULONG field) PURE;                         // 14
    STDMETHOD(EnterCharacter)(ULONG field, wchar_t character) PURE; // 15

protected:
    ~IKQStatusBarEntry() = default;
};
