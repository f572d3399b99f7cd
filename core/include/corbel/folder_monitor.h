// The folder monitor: watches one folder (optionally with all of its
// subfolders) or one file and tells its listeners when a file is added,
// removed, changed or renamed, and when watching fails. Media management makes
// one per indexed root (KQCoCreateInstance with CLSID_KQFolderMonitor).
//
// Reports arrive on the monitor's own thread. A listener may call Advise,
// Unadvise, AddFilter, RemoveFilter, GetPath, GetStatus and EnableScanning
// from within a report; Open, Close, Start and Stop from within a report of
// the same monitor answer E_UNEXPECTED.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

// {52894D93-E8CC-11D4-B4D3-009027BC382E}
DEFINE_GUID(CLSID_KQFolderMonitor, 0x52894D93, 0xE8CC, 0x11D4, 0xB4, 0xD3, 0x00, 0x90, 0x27, 0xBC, 0x38, 0x2E);
// {52894D91-E8CC-11D4-B4D3-009027BC382E}
DEFINE_GUID(IID_IKQFolderListener, 0x52894D91, 0xE8CC, 0x11D4, 0xB4, 0xD3, 0x00, 0x90, 0x27, 0xBC, 0x38, 0x2E);
// {52894D92-E8CC-11D4-B4D3-009027BC382E}
DEFINE_GUID(IID_IKQFolderMonitor, 0x52894D92, 0xE8CC, 0x11D4, 0xB4, 0xD3, 0x00, 0x90, 0x27, 0xBC, 0x38, 0x2E);

// What Open watches for: the change-notification filter bits.
constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x2;
constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4;
constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x8;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x20;
constexpr DWORD FILE_NOTIFY_CHANGE_CREATION = 0x40;
constexpr DWORD FILE_NOTIFY_CHANGE_SECURITY = 0x100;
constexpr DWORD KQ_FOLDER_MONITOR_CHANGE_ALL = 0x17F;
// A folder monitor of the local kind keeps no file tables: it passes on what
// the system reports and never rescans.
constexpr DWORD KQ_FOLDER_MONITOR_NO_SNAPSHOT = 0x08000000;

// Receives the reports of a monitor. Paths are whole paths under the path
// the monitor was opened on.
struct IKQFolderListener : IUnknown {
    // A file or folder appeared, or (after a rescan) has a later last-write time than before.
    STDMETHOD(OnFileAdded)(BSTR path) PURE;
    STDMETHOD(OnFileRemoved)(BSTR path) PURE;
    STDMETHOD(OnFileChanged)(BSTR path) PURE;
    STDMETHOD(OnFileRenamed)(BSTR oldPath, BSTR newPath) PURE;
    // A step failed (`result`) or, with S_OK, the monitor lost track and
    // rescans. `fatal` TRUE: the monitor's thread ends after this report.
    STDMETHOD(OnError)(BSTR root, BOOL fatal, HRESULT result, BSTR place) PURE;
};

struct IKQFolderMonitor : IUnknown {
    // E_INVALIDARG for flags outside KQ_FOLDER_MONITOR_CHANGE_ALL |
    // KQ_FOLDER_MONITOR_NO_SNAPSHOT (none of the filter bits means all of
    // them); S_FALSE when open; STG_E_FILENOTFOUND when nothing is at the
    // path; E_FAIL when no monitor suits the path. Does not start watching.
    STDMETHOD(Open)(BSTR path, LONG subtree, LONG flags) PURE;
    // Ends the monitor's thread and releases the listeners; S_FALSE when closed.
    STDMETHOD(Close)() PURE;
    // Every call below answers E_FAIL while the monitor is closed.
    STDMETHOD(Start)() PURE;
    // Asks the thread to end and returns without waiting for a report in progress.
    STDMETHOD(Stop)() PURE;
    // Wildcard specifications ("*.mov"; several joined by ';'), compared
    // without regard to case. With none, every path passes; errors always do.
    STDMETHOD(AddFilter)(BSTR spec) PURE;
    STDMETHOD(RemoveFilter)(BSTR spec) PURE;
    // S_FALSE when already (or, for Unadvise, not) registered.
    STDMETHOD(Advise)(IKQFolderListener* listener) PURE;
    STDMETHOD(Unadvise)(IKQFolderListener* listener) PURE;
    STDMETHOD(GetPath)(BSTR* path) PURE;
    // S_OK before the start and while watching (S_FALSE for a network folder
    // watched by rescans); E_ABORT once the thread has ended, when the owner
    // should replace the monitor.
    STDMETHOD(GetStatus)() PURE;
    // With 0, rescans wait until scanning is enabled again.
    STDMETHOD(EnableScanning)(LONG enable) PURE;
};
