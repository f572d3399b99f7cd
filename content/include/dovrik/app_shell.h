// The application shell of the editing system, as the content module's undo
// manager, sync helper and context manager reach it. The shell lies outside
// this system: its generic-object entry is registered empty, so lookups find
// nothing and every caller takes its path for a missing shell. Only the
// operations those callers use are named; the other positions are kept so
// that the named ones sit where callers expect them.
#pragma once

#include <corbel/command_maps.h> // the shell's command-map server, IKQCmdMapServer2
#include <platform/com.h>

// The shell object and its sync-port manager (generic objects).
// {75477B70-E9FB-11CE-80EB-00AA006297E2}
DEFINE_GUID(CLSID_KqAppShell, 0x75477B70, 0xE9FB, 0x11CE, 0x80, 0xEB, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xE2);
// {7C607920-8022-11CE-85B7-00AA006294A2}
DEFINE_GUID(CLSID_KqSyncPortManager, 0x7C607920, 0x8022, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);

// {4754EDE0-1607-11CE-8B28-00AA005FEF81}
DEFINE_GUID(IID_IKqFramework, 0x4754EDE0, 0x1607, 0x11CE, 0x8B, 0x28, 0x00, 0xAA, 0x00, 0x5F, 0xEF, 0x81);
// {31433350-A846-11CF-BE2C-00A024197C03}
DEFINE_GUID(IID_IKqStatusLine, 0x31433350, 0xA846, 0x11CF, 0xBE, 0x2C, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03);
// {B5B7D2C0-165B-11CF-8F26-0020AF9E1C86}
DEFINE_GUID(IID_IKQNTEventNotifySync, 0xB5B7D2C0, 0x165B, 0x11CF, 0x8F, 0x26, 0x00, 0x20, 0xAF, 0x9E, 0x1C, 0x86);
// {E07785F1-BCC5-11CF-B979-00A024191B70}
DEFINE_GUID(IID_IKqRooms, 0xE07785F1, 0xBCC5, 0x11CF, 0xB9, 0x79, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {0C62C412-7F62-11CE-85B7-00AA006294A2}
DEFINE_GUID(IID_IKqSyncPortManager, 0x0C62C412, 0x7F62, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);

// Called when a shell event the caller registered for is signalled.
struct IKQNTEventNotifySync : IUnknown {
    STDMETHOD(EventSignalled)(HANDLE event) PURE;

protected:
    ~IKQNTEventNotifySync() = default;
};

// The one-line status text of the shell.
struct IKqStatusLine : IUnknown {
    STDMETHOD(Unused3)() PURE;
    STDMETHOD(Unused4)() PURE;
    STDMETHOD(SetStatusText)(const wchar_t* text) PURE;

protected:
    ~IKqStatusLine() = default;
};

struct IKqFramework : IUnknown {
    STDMETHOD(CreateTool)(REFCLSID tool, IUnknown** out, DWORD reserved) PURE;
    STDMETHOD(Unused4)() PURE;
    STDMETHOD(ToolExists)(REFCLSID tool, BOOL* exists) PURE;
    STDMETHOD(ActivateTool)(REFCLSID tool) PURE;
    // Registers a sink called when the event is signalled.
    STDMETHOD(RegisterEventNotify)(HANDLE event, IKQNTEventNotifySync* sink) PURE;
    STDMETHOD(Unused8)() PURE;
    STDMETHOD(Unused9)() PURE;
    STDMETHOD(Unused10)() PURE;
    STDMETHOD(Unused11)() PURE;
    STDMETHOD(Unused12)() PURE;
    STDMETHOD(Unused13)() PURE;
    STDMETHOD(Unused14)() PURE;
    STDMETHOD(Unused15)() PURE;
    STDMETHOD(Unused16)() PURE;
    STDMETHOD(Unused17)() PURE;
    STDMETHOD(Unused18)() PURE;
    STDMETHOD(Unused19)() PURE;
    STDMETHOD(Unused20)() PURE;
    STDMETHOD(Unused21)() PURE;
    STDMETHOD(Unused22)() PURE;
    // An object that answers IID_IKqStatusLine.
    STDMETHOD(GetStatusLine)(IUnknown** out) PURE;

protected:
    ~IKqFramework() = default;
};

struct IKqRooms : IUnknown {
    STDMETHOD(GetCurrentRoom)(GUID* room) PURE;
    STDMETHOD(Unused4)() PURE;
    STDMETHOD(Unused5)() PURE;
    STDMETHOD(Unused6)() PURE;
    STDMETHOD(SwitchRoom)(REFGUID room) PURE;

protected:
    ~IKqRooms() = default;
};

// A sync port: the current time of a timeline and notifications of its state.
struct IKQSyncPort : IUnknown {
    STDMETHOD(GetCurrentTime)(double* seconds) PURE;
    STDMETHOD(SetNotificationEvent)(HANDLE event) PURE;
    STDMETHOD(SetNotifyStates)(ULONG mask) PURE;
    STDMETHOD(NotifyIn)(double seconds) PURE;

protected:
    ~IKQSyncPort() = default;
};

struct IKqSyncPortManager : IUnknown {
    STDMETHOD(OpenSyncPort)(const wchar_t* name, IKQSyncPort** out) PURE;

protected:
    ~IKqSyncPortManager() = default;
};
