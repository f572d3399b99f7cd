// The application shell of the editing system, as the content module's undo
// manager, sync helper and context manager reach it. The shell lies outside
// this system: its generic-object entry is registered empty, so lookups find
// nothing and every caller takes its path for a missing shell. Only the
// operations those callers use are named; the other positions are kept so
// that the named ones sit where callers expect them.
#pragma once

#include <corbel/command_maps.h>      // the shell's command-map server, IKQCmdMapServer2
#include <corbel/desktop.h>           // the shell is the desktop's generic object
#include <corbel/host_framework.h>    // the framework face of that object
#include <corbel/transport_helpers.h> // the sync ports and the framework's event service
#include <platform/com.h>

// The shell object and its sync-port manager (generic objects).
inline constexpr const GUID& CLSID_KqAppShell = CLSID_KQDesktop;
inline constexpr const GUID& CLSID_KqSyncPortManager = CLSID_KQSyncManager;

// The shell's framework face is the host framework's.
using corbel_host::IID_IKqFramework;
// {31433350-A846-11CF-BE2C-00A024197C03}
DEFINE_GUID(IID_IKqStatusLine, 0x31433350, 0xA846, 0x11CF, 0xBE, 0x2C, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03);
// The shell's rooms are the desktop's room interface.
inline constexpr const GUID& IID_IKqRooms = IID_IKQRoom;
// The sync ports, the sync-port manager and the sink of the framework's event
// service are those the core's sync-port helper uses.
using corbel_host::IID_IKQNTEventNotifySync;
using corbel_host::IID_IKqSyncPortManager;
using corbel_host::IKQNTEventNotifySync;
using corbel_host::IKQSyncPort;
using corbel_host::IKqSyncPortManager;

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
    STDMETHOD(Unused7)() PURE;
    STDMETHOD(Unused8)() PURE;
    STDMETHOD(Unused9)() PURE;
    STDMETHOD(Unused10)() PURE;
    STDMETHOD(Unused11)() PURE;
    STDMETHOD(Unused12)() PURE;
    // The event service: the sink (answering IKQNTEventNotifySync) is called
    // once the event is signalled; a null sink removes the registration.
    STDMETHOD(SetHandleNotifySink)(HANDLE event, IUnknown* sink) PURE;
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
