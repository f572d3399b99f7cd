// The log engine: records the steps of a long operation as a tree of entries,
// each nested under the calling thread's current entry. While the operation
// runs every entry is appended at once to a real-time HTML file in a local
// folder (the recovery log, which survives a crash); at the end that file is
// moved to the target folder and the whole tree is written there as a second
// HTML file. A window shows the tree while the operation runs.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

// {46ED0E4B-01B7-4613-8E22-58CF3B6223F0}
DEFINE_GUID(CLSID_KQLogEngine, 0x46ED0E4B, 0x01B7, 0x4613, 0x8E, 0x22, 0x58, 0xCF, 0x3B, 0x62, 0x23, 0xF0);
// {A9224938-660F-42F7-A333-B5E9918EE299}
DEFINE_GUID(IID_IKQLogEngine, 0xA9224938, 0x660F, 0x42F7, 0xA3, 0x33, 0xB5, 0xE9, 0x91, 0x8E, 0xE2, 0x99);

// An entry of the tree.
using KQLOGITEM = struct KQLogItem__*;

// Entry flags.
constexpr DWORD KQLOG_INFORMATION = 0x1;
constexpr DWORD KQLOG_SUCCESS = 0x2;
constexpr DWORD KQLOG_WARNING = 0x4;
constexpr DWORD KQLOG_ERROR = 0x8;
constexpr DWORD KQLOG_UNDER_CURRENT = 0x40; // insert under the thread's current entry
constexpr DWORD KQLOG_OPEN_GROUP = 0x80;    // insert and make it the thread's current entry
constexpr DWORD KQLOG_RETURN_ITEM = 0x100;  // insert and return it
constexpr DWORD KQLOG_UPDATE = 0x200;       // update the given entry instead
constexpr DWORD KQLOG_CLOSE_GROUP = 0x2000; // afterwards the parent becomes current
constexpr DWORD KQLOG_WITH_CODE = 0x10000;  // the code argument carries a result
constexpr DWORD KQLOG_BOX_IF_HIDDEN = 0x400000;
constexpr DWORD KQLOG_BOX = 0x800000;
// Start flags.
constexpr DWORD KQLOG_SHOW_WINDOW = 0x100000;
constexpr DWORD KQLOG_WARN_AT_END = 0x200000;

struct IKQLogEngine : IUnknown {
    STDMETHOD(AddLogEntry)
    (const wchar_t* source, const wchar_t* message, DWORD flags, KQLOGITEM* item, HRESULT code) PURE;
    // E_INVALIDARG when either folder is missing or empty.
    STDMETHOD(BeginLog)
    (const wchar_t* targetFolder, const wchar_t* localFolder, const wchar_t* prefix, DWORD startFlags,
     KQLOGITEM* root) PURE;
    // Always S_OK; problems are shown to the user.
    STDMETHOD(EndLog)() PURE;
    STDMETHOD_(KQLOGITEM, GetCurrentLogItem)() PURE;

protected:
    ~IKQLogEngine() = default;
};
