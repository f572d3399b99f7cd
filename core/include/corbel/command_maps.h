// Commands of the media-core user interface. A command is named by two
// GUIDs: its command map (a group registered by the module that implements
// it) and the command inside the map. The command-map server, which executes
// commands and answers their state, is the desktop host's generic object; it
// lies outside this system, so every helper here that needs it takes its
// failure path unless a host supplies one.
//
// Modules implement commands in classes derived from CKQBaseCmdMapClient2 or
// CKQBaseCmdMapClient3, which route an executed command to a member function
// through a static table of KQCMDENTRY2 rows.
#pragma once

#include <corbel/component_hierarchy.h>
#include <corbel/content.h>
#include <corbel/desktop.h>
#include <corbel/variant.h>
#include <kestral/collections/map_guid_to_ptr.h>

#include <platform/com.h>
#include <platform/gdi.h>
#include <platform/variant.h>

// The command-map server is the desktop host object.
inline constexpr GUID CLSID_KQCmdMapServer = CLSID_KQDesktop;
// {2D38C931-FAB7-11CF-B999-00A024191B70}
DEFINE_GUID(IID_IKQCmdMapServer, 0x2D38C931, 0xFAB7, 0x11CF, 0xB9, 0x99, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {E1C58294-2714-11D2-8115-00A0C906818F}
DEFINE_GUID(IID_IKQCmdMapServer2, 0xE1C58294, 0x2714, 0x11D2, 0x81, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x8F);
// {D97E6825-1041-4CE9-8180-2EF7D7392FF4}
DEFINE_GUID(IID_IKQCmdMapServer3, 0xD97E6825, 0x1041, 0x4CE9, 0x81, 0x80, 0x2E, 0xF7, 0xD7, 0x39, 0x2F, 0xF4);
// {A663CF60-1CD0-11D2-8114-00A0C906818F}
DEFINE_GUID(IID_IKQCmdMapClient2, 0xA663CF60, 0x1CD0, 0x11D2, 0x81, 0x14, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x8F);
// {0B637BC2-29A1-4B0A-8A4F-62209AC69C31}
DEFINE_GUID(IID_IKQCmdMapClient3, 0x0B637BC2, 0x29A1, 0x4B0A, 0x8A, 0x4F, 0x62, 0x20, 0x9A, 0xC6, 0x9C, 0x31);
// The execution context a value change is reported through.
// {55B8CC58-472F-11D2-BC7A-00A0C982CE5D}
DEFINE_GUID(IID_IKQExecContext, 0x55B8CC58, 0x472F, 0x11D2, 0xBC, 0x7A, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);

// The kind of the current container that hands out set-value proxies.
// {3DBA4750-D568-11D2-A960-00A024190119}
DEFINE_GUID(IID_IKQSetValueProxyContainer, 0x3DBA4750, 0xD568, 0x11D2, 0xA9, 0x60, 0x00, 0xA0, 0x24, 0x19, 0x01, 0x19);

// Format of tagKQCMDENTRY: {4FD70200-A654-11D0-B99B-00A024191B70}.
DEFINE_GUID(KQFMTID_CmdEntry, 0x4FD70200, 0xA654, 0x11D0, 0xB9, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// Format of tagKQCACMDGUIDPAIR: {914F8B48-FC72-11D0-B06D-00A0C90640EC}.
DEFINE_GUID(KQFMTID_CACmdGuidPair, 0x914F8B48, 0xFC72, 0x11D0, 0xB0, 0x6D, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xEC);

// Components of a property hierarchy are named by 24-byte records.
struct tagKQComponent;

// An execution context of the server: the arguments handed to a command.
// Positions count QueryInterface as 0.
struct IKQExecContext : IUnknown {
    // 3: a positional argument (the transport's clock name at 0, its values at 1 and 2).
    STDMETHOD(SetParam)(ULONG index, const KQVARIANT* value) PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    // 10: how many positional arguments the context holds.
    STDMETHOD(GetArgumentCount)(ULONG* count) PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(SetValue)(const wchar_t* name, const KQVARIANT* value) PURE; // 12
    // 13: a copy of the named argument; an empty value when there is none.
    STDMETHOD(GetValue)(const wchar_t* name, KQVARIANT* value) PURE;

protected:
    ~IKQExecContext() = default;
};

// An execution context's arguments by position, each a variant (an object
// argument is VT_UNKNOWN). The context answers no identifier of its own for
// this face: a command that knows its context reads through it.
struct IKQExecArguments : IKQExecContext {
    STDMETHOD(Reserved14)() PURE;
    STDMETHOD(Reserved15)() PURE;
    STDMETHOD(GetArgument)(ULONG index, KQVARIANT* value) PURE; // 16

protected:
    ~IKQExecArguments() = default;
};

// The current container of that kind.
struct IKQSetValueProxyContainer : IUnknown {
    STDMETHOD(GetSetValueProxy)(REFIID riid, void** ppv) PURE; // 3

protected:
    ~IKQSetValueProxyContainer() = default;
};

// The object-access face of an execution context: the objects it holds, by
// interface. It is the clone face under another name: the same first
// operation (iid, out) and the same identifier.
inline constexpr const GUID& IID_IKQObjectAccess = IID_IKQMasterClipFactory;
struct IKQObjectAccess : IUnknown {
    STDMETHOD(GetObject)(REFIID riid, void** ppv) PURE; // 3

protected:
    ~IKQObjectAccess() = default;
};

// The argument dictionary an execution context holds: the named values a
// command reads. {F6BD55C6-169A-11D2-8114-00A0C906818F}
DEFINE_GUID(IID_IKQArgumentDictionary, 0xF6BD55C6, 0x169A, 0x11D2, 0x81, 0x14, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x8F);
struct IKQArgumentDictionary : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(SetValue)(const wchar_t* name, const KQVARIANT* value) PURE; // 12

protected:
    ~IKQArgumentDictionary() = default;
};

// The description of a command: its texts and images.
// {0B88A0B4-FBDD-401C-A6BB-748D27B812F2}
DEFINE_GUID(IID_IKQCmdEntry2, 0x0B88A0B4, 0xFBDD, 0x401C, 0xA6, 0xBB, 0x74, 0x8D, 0x27, 0xB8, 0x12, 0xF2);
constexpr UINT KQCMDTEXT_NAME = 0;
constexpr UINT KQCMDTEXT_TOOLTIP = 3;
constexpr UINT KQCMDIMAGE_PLAIN = 0;
constexpr UINT KQCMDIMAGE_ICON = 1;
constexpr UINT KQCMDIMAGE_STYLISH = 2; // six state cells side by side
struct IKQCmdEntry2 : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    // 11: the text of an index, owned by the entry (null when it has none).
    STDMETHOD(GetText)(UINT index, const wchar_t** text) PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(Reserved13)() PURE;
    STDMETHOD(Reserved14)() PURE;
    STDMETHOD(Reserved15)() PURE;
    STDMETHOD(Reserved16)() PURE;
    STDMETHOD(Reserved17)() PURE;
    STDMETHOD(Reserved18)() PURE;
    STDMETHOD(Reserved19)() PURE;
    STDMETHOD(Reserved20)() PURE;
    STDMETHOD(Reserved21)() PURE;
    STDMETHOD(Reserved22)() PURE;
    STDMETHOD(Reserved23)() PURE;
    STDMETHOD(Reserved24)() PURE;
    STDMETHOD(Reserved25)() PURE;
    STDMETHOD(Reserved26)() PURE;
    STDMETHOD(Reserved27)() PURE;
    STDMETHOD(Reserved28)() PURE;
    STDMETHOD(Reserved29)() PURE;
    STDMETHOD(Reserved30)() PURE;
    STDMETHOD(Reserved31)() PURE;
    STDMETHOD(Reserved32)() PURE;
    STDMETHOD(Reserved33)() PURE;
    STDMETHOD(Reserved34)() PURE;
    STDMETHOD(Reserved35)() PURE;
    // 36: a new bitmap of an image index that the caller owns; null when none.
    STDMETHOD(GetImage)(UINT index, HBITMAP* bitmap) PURE;

protected:
    ~IKQCmdEntry2() = default;
};

struct IKQCmdMapServer : IUnknown {
protected:
    ~IKQCmdMapServer() = default;
};

// {94CE68E0-58DE-11CF-BA0B-00AA004A7916}
DEFINE_GUID(IID_IKQCommandMap, 0x94CE68E0, 0x58DE, 0x11CF, 0xBA, 0x0B, 0x00, 0xAA, 0x00, 0x4A, 0x79, 0x16);
// {535E6D21-AA7D-11CF-A4D7-00A02419032E}: the Help command of a view's command map
DEFINE_GUID(KQCMD_ViewHelp, 0x535E6D21, 0xAA7D, 0x11CF, 0xA4, 0xD7, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {0EEF8F51-210C-450F-9A25-024393F53903}: applying a preset, in the context set and in the
// command-preset map alike
DEFINE_GUID(KQCMD_ApplyPreset, 0x0EEF8F51, 0x210C, 0x450F, 0x9A, 0x25, 0x02, 0x43, 0x93, 0xF5, 0x39, 0x03);
// The command map of KQCMD_ApplyPreset; the viewer's pointer modes are asked in it too.
// {7BA6C800-572C-11D2-806F-00A0C96E63E1}
DEFINE_GUID(KQCMDMAP_ApplyPreset, 0x7BA6C800, 0x572C, 0x11D2, 0x80, 0x6F, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// The family the viewer registers for its property control; the toolbars apply presets
// of this family through KQCMD_ApplyPreset.
// {D2A2FEC5-BFA1-11D2-804F-00A024191B70}
DEFINE_GUID(KQFAMILY_ViewerProperties, 0xD2A2FEC5, 0xBFA1, 0x11D2, 0x80, 0x4F, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

// The viewer's pointer modes (the viewer controller serves them): zoom, then pan, each
// under two commands.
// {CD0B50E2-A62D-11D0-945B-00A0C911C625}
DEFINE_GUID(KQCMD_PanZoomZoom, 0xCD0B50E2, 0xA62D, 0x11D0, 0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);
// {CD0B50E6-A62D-11D0-945B-00A0C911C625}
DEFINE_GUID(KQCMD_PanZoomZoom2, 0xCD0B50E6, 0xA62D, 0x11D0, 0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);
// {CD0B50E3-A62D-11D0-945B-00A0C911C625}
DEFINE_GUID(KQCMD_PanZoomPan, 0xCD0B50E3, 0xA62D, 0x11D0, 0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);
// {CD0B50E7-A62D-11D0-945B-00A0C911C625}
DEFINE_GUID(KQCMD_PanZoomPan2, 0xCD0B50E7, 0xA62D, 0x11D0, 0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);

// The viewer command set, which the viewer controller serves, and its channel commands,
// which the toolbars' channel control shows as its three buttons.
// {D1CABBE5-1E31-11D1-B69F-00A024191AE0}
DEFINE_GUID(KQCMDSET_Viewer, 0xD1CABBE5, 0x1E31, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {D1CABBE1-1E31-11D1-B69F-00A024191AE0}
DEFINE_GUID(KQCMD_RedChannel, 0xD1CABBE1, 0x1E31, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {D1CABBE2-1E31-11D1-B69F-00A024191AE0}
DEFINE_GUID(KQCMD_GreenChannel, 0xD1CABBE2, 0x1E31, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {D1CABBE3-1E31-11D1-B69F-00A024191AE0}
DEFINE_GUID(KQCMD_BlueChannel, 0xD1CABBE3, 0x1E31, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// What a view or tool answers for the commands the shell sends it.
struct IKQCommandMap : IUnknown {
    STDMETHOD(DoCommand)(REFGUID command) PURE;

protected:
    ~IKQCommandMap() = default;
};

// Bits of a command's state word; the other bits are passed on unchanged.
constexpr DWORD KQCMDSTATE_DISABLED = 0x1;
constexpr DWORD KQCMDSTATE_CHECKED = 0x2;

// The server's second interface: the one declaration every module, double
// and fake uses. Positions count QueryInterface as 0; the positions nobody
// here calls are kept as reserved slots.
struct IKQCmdMapServer2 : IUnknown {
    // 3: an object for the command that is both its execution context and its
    // command entry (it answers IKQObjectAccess and IKQCmdEntry2).
    STDMETHOD(GetCommandArguments)(REFGUID cmdMap, REFGUID cmd, IKQExecContext** arguments) PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    // 6: runs the command; the arguments may be null.
    STDMETHOD(ExecCommand)(REFGUID cmdMap, REFGUID cmd, IKQExecContext* arguments) PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    // 12: the command's state bits (KQCMDSTATE_DISABLED, KQCMDSTATE_CHECKED).
    STDMETHOD(QueryCommandState)(REFGUID cmdMap, REFGUID cmd, DWORD* state) PURE;
    // 13: sets (a non-zero value) or clears (0) the state bits of a command
    // that `kind` names as a mask (KQCMDSTATE_DISABLED, KQCMDSTATE_CHECKED);
    // later queries read them back.
    STDMETHOD(SetCommandState)(REFGUID commandSet, REFGUID command, ULONG kind, LONG value) PURE;
    STDMETHOD(EnableCmd)(REFGUID commandSet, REFGUID command, BOOL enable) PURE; // 14
    STDMETHOD(Reserved15)() PURE;
    STDMETHOD(Reserved16)() PURE;
    STDMETHOD(Reserved17)() PURE;
    // 18, 19: the kind is the server's own (25 undo commands, 13 context
    // commands, 27 the viewer's set, 29 the audio control's set).
    STDMETHOD(RegisterCmdSetClient)(ULONG kind, REFGUID commandSet, DWORD reserved) PURE;
    STDMETHOD(UnregisterCmdSetClient)(ULONG kind, REFGUID commandSet) PURE;
    STDMETHOD(Reserved20)() PURE;
    STDMETHOD(Reserved21)() PURE;
    STDMETHOD(Reserved22)() PURE;
    // 23, 24: held around a series of state queries.
    STDMETHOD(Lock)() PURE;
    STDMETHOD(Unlock)() PURE;
    STDMETHOD(Reserved25)() PURE;
    STDMETHOD(Reserved26)() PURE;
    STDMETHOD(Reserved27)() PURE;
    STDMETHOD(SetCmdText)(REFGUID commandSet, REFGUID command, DWORD reserved, const wchar_t* text) PURE; // 28
    STDMETHOD(Reserved29)() PURE;
    // 30: S_OK when the command is currently selected.
    STDMETHOD(GetCmdState)(REFGUID cmdMap, REFGUID cmd) PURE;
    STDMETHOD(Reserved31)() PURE;
    // 32: S_OK when the command map applies to objects of the type.
    STDMETHOD(IsCmdMapApplicable)(REFGUID objectType, REFGUID cmdMap) PURE;
    STDMETHOD(Reserved33)() PURE;
    STDMETHOD(Reserved34)() PURE;
    // 35: the families of a command; a null buffer only sets the count.
    STDMETHOD(GetCmdFamilies)(REFGUID cmdMap, REFGUID cmd, GUID* families, ULONG* count) PURE;

protected:
    ~IKQCmdMapServer2() = default;
};

struct IKQCmdMapServer3 : IKQCmdMapServer2 {
    // 36: the command's state word in an execution context.
    STDMETHOD(QueryCommandStateEx)(REFGUID cmdMap, REFGUID cmd, IKQExecContext* arguments, DWORD* state) PURE;
    // 37: told the command map whose client was just registered.
    STDMETHOD(CmdMapClientRegistered)(REFGUID cmdMap) PURE;
    // 38: claims virtual keys for a set's commands; S_OK when they are its.
    STDMETHOD(ClaimKeys)(const UINT* virtualKeys, ULONG count, REFGUID commandSet) PURE;
    // 39: whether a viewer is the active one.
    STDMETHOD(SetViewerActive)(BOOL active) PURE;
    // 40: registers a script command of the language whose action is the
    // file; answers the file name it keeps (a new string) and the command.
    STDMETHOD(CreateScriptCommand)
    (const wchar_t* language, const wchar_t* text, const wchar_t* file, BSTR* keptFile, GUID* command) PURE;
    // 41: forgets a script command made by slot 40.
    STDMETHOD(RemoveScriptCommand)(REFGUID command) PURE;

protected:
    ~IKQCmdMapServer3() = default;
};

// The first client interface; only passed through here.
struct IKQCmdMapClient : IUnknown {
protected:
    ~IKQCmdMapClient() = default;
};

struct IKQCmdMapClient2 : IUnknown {
    STDMETHOD(ExecuteCmd)(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) PURE;
    STDMETHOD(GetCmdEnableState)(REFGUID cmdMap, REFGUID cmd, WORD* state) PURE;

protected:
    ~IKQCmdMapClient2() = default;
};

struct IKQCmdMapClient3 : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(GetCmdStateWithContext)(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context, ULONG* state) PURE;

protected:
    ~IKQCmdMapClient3() = default;
};

// ---- Records ---------------------------------------------------------------

// Flags of the names present in a command entry.
constexpr ULONG KQCMDENTRY_NAME1 = 0x1;
constexpr ULONG KQCMDENTRY_NAME2 = 0x2;
constexpr ULONG KQCMDENTRY_NAME3 = 0x4;
constexpr ULONG KQCMDENTRY_NAME4 = 0x8;
constexpr ULONG KQCMDENTRY_NAME5 = 0x1000;

// A command entry, exchanged in memory with the server and other modules
// (never stored). The size field holds sizeof this record. The entry owns its
// six BSTRs and its VARIANT.
struct tagKQCMDENTRY {
    ULONG cbSize;
    GUID fmtid;
    ULONG dwFlags;
    ULONG dwWord1;
    BSTR bstrText;
    ULONG dwWord2;
    BSTR bstrName1;
    BSTR bstrName2;
    BSTR bstrName3;
    BSTR bstrName4;
    ULONG dwWords[7];
    VARIANT varValue;
    BSTR bstrName5;
    ULONG dwFinal; // never written by the helpers
};

// Pairs of GUIDs with one object each; the record owns its three task-memory
// arrays and one reference per object. The size field holds sizeof this record.
struct tagKQCACMDGUIDPAIR {
    ULONG cbSize;
    GUID fmtid;
    ULONG cElems;
    GUID* pFirst;
    GUID* pSecond;
    VARIANT* pObjects; // each VT_UNKNOWN
};

// S_FALSE for a null entry; zeroes every field but the last.
HRESULT KQCmdEntryInitialize(tagKQCMDENTRY* entry);
// E_INVALIDARG for a null entry; stores a copy of each non-null name and sets its flag.
HRESULT KQCmdEntryFillAllNames(tagKQCMDENTRY* entry, const wchar_t* name1, const wchar_t* name2, const wchar_t* name3,
                               const wchar_t* name4, const wchar_t* name5);
// Frees the strings and clears the VARIANT; the flags stay. S_FALSE for null.
HRESULT KQCmdEntryClear(tagKQCMDENTRY* entry);
// E_OUTOFMEMORY unless all six strings could be copied (a null string in the
// source counts as a failure); a failed copy leaves `dst` as it was.
// E_INVALIDARG for a source whose size field is neither 0 nor this record's.
HRESULT KQCmdEntryCopy(tagKQCMDENTRY* dst, const tagKQCMDENTRY* src);
// Clears an entry allocated with CoTaskMemAlloc and frees it. S_FALSE for null.
HRESULT KQCmdEntryFree(tagKQCMDENTRY* entry);

HRESULT KQCmdCAGuidPairInitialize(tagKQCACMDGUIDPAIR* pairs);
HRESULT KQCmdCAGuidPairClear(tagKQCACMDGUIDPAIR* pairs);
// `out` receives `a` with `b` inserted before `index` (appended when the
// index is past `a`, 0xFFFFFFFF or `b` is empty); null arrays count as
// empty. `out` may be `a` or `b`: it is replaced only once the new arrays
// are whole.
HRESULT KQCmdCAGuidPairInsertAt(const tagKQCACMDGUIDPAIR* a, const tagKQCACMDGUIDPAIR* b, ULONG index,
                                tagKQCACMDGUIDPAIR* out);

// ---- Server access, registration, queries ----------------------------------

HRESULT KQGetIKQCmdMapServer(IKQCmdMapServer** server);
HRESULT KQGetIKQCmdMapServer2(IKQCmdMapServer2** server);
HRESULT KQGetIKQCmdMapServer3(IKQCmdMapServer3** server);

// The module's "Desktop CmdMap\{map}" key with "CommandMap Name".
HRESULT KQRegisterCmdMap(REFGUID cmdMap, const wchar_t* name, HINSTANCE module);
HRESULT KQUnRegisterCmdMap(REFGUID cmdMap, HINSTANCE module);
// The module's "Desktop CmdMap\PSetCmdMapAssoc\{set}" key with "CmdMap".
HRESULT KQRegisterCmdMapPSetAssoc(REFGUID propertySet, REFGUID cmdMap, HINSTANCE module);
HRESULT KQUnregisterCmdMapPSetAssoc(REFGUID propertySet, HINSTANCE module);

// The editing of a component's value as three commands of the component's
// command map; E_FAIL without a server that takes them.
HRESULT KQCommandBeginValueChange(IUnknown* object, IKQComponentHierarchy* hierarchy, const tagKQComponent& component);
HRESULT KQCommandValueChange(IUnknown* object, IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                             double time, const KQVARIANT* oldValue, const KQVARIANT* newValue);
HRESULT KQCommandEndValueChange(IUnknown* object, IKQComponentHierarchy* hierarchy, const tagKQComponent& component);
// S_OK when one of the viewer's pan and zoom modes is selected, S_FALSE when none is.
HRESULT KQCmdPanZoomModeSelected();
HRESULT KQGetSetValueProxy(IKQComponentHierarchy* hierarchy, REFGUID riid, void** ppv);

// ---- Client classes ----------------------------------------------------------

class CKQBaseCmdMapClient2;
using KQCMDHANDLER2 = HRESULT (CKQBaseCmdMapClient2::*)(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context);

// One row of a client's static command table; a row with a null handler ends
// it. A derived class's member is stored with static_cast<KQCMDHANDLER2>.
struct KQCMDENTRY2 {
    const GUID* pCmdMap;
    const GUID* pCmd;
    KQCMDHANDLER2 pfnHandler;
};

class CKQBaseCmdMapClient2 : public IKQCmdMapClient2 {
public:
    CKQBaseCmdMapClient2();
    CKQBaseCmdMapClient2(const CKQBaseCmdMapClient2& other);
    CKQBaseCmdMapClient2& operator=(const CKQBaseCmdMapClient2& other);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // The handler of the pair, or E_FAIL when the map or the command is unknown.
    STDMETHODIMP ExecuteCmd(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override;
    STDMETHODIMP GetCmdEnableState(REFGUID cmdMap, REFGUID cmd, WORD* state) override;
    virtual ~CKQBaseCmdMapClient2();
    virtual const KQCMDENTRY2* GetCmdEntries();

    // Builds the table from GetCmdEntries(); a later row for the same pair
    // replaces an earlier one. Called once the derived table is reachable.
    void InitializeCmdCollection();

private:
    void CopyTable(const CKQBaseCmdMapClient2& other);
    void DeleteTable();

    // Command map -> inner table (command -> row of the static table).
    CKQMapGUIDToPtr m_cmdMaps;
};

class CKQBaseCmdMapClient3 : public CKQBaseCmdMapClient2, public IKQCmdMapClient3 {
public:
    CKQBaseCmdMapClient3();
    CKQBaseCmdMapClient3(const CKQBaseCmdMapClient3& other);
    CKQBaseCmdMapClient3& operator=(const CKQBaseCmdMapClient3& other);
    ~CKQBaseCmdMapClient3() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetCmdStateWithContext(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context, ULONG* state) override;
};
