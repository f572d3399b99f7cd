// Monikers, bind contexts and running-object tables as the modules implement
// and use them. There is no system table here: a module that needs one keeps
// its own.
#pragma once

#include "platform/persist_stream.h"

// {0000000F-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000000E-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000010-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IRunningObjectTable, 0x00000010, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000102-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// {0000011A-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IParseDisplayName, 0x0000011A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000011B-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IOleContainer, 0x0000011B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000011C-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IOleItemContainer, 0x0000011C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000303-0000-0000-C000-000000000046}
DEFINE_GUID(CLSID_FileMoniker, 0x00000303, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000305-0000-0000-C000-000000000046}
DEFINE_GUID(CLSID_AntiMoniker, 0x00000305, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000309-0000-0000-C000-000000000046}
DEFINE_GUID(CLSID_CompositeMoniker, 0x00000309, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

constexpr HRESULT MK_S_REDUCED_TO_SELF = static_cast<HRESULT>(0x000401E2);
constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = static_cast<HRESULT>(0x000401E7);
constexpr HRESULT MK_E_NEEDGENERIC = static_cast<HRESULT>(0x800401E2);
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3);
constexpr HRESULT MK_E_NOOBJECT = static_cast<HRESULT>(0x800401E5);
constexpr HRESULT MK_E_NOTBOUND = static_cast<HRESULT>(0x800401E9);

// What IMoniker::IsSystemMoniker answers.
constexpr DWORD MKSYS_NONE = 0;
constexpr DWORD MKSYS_GENERICCOMPOSITE = 1;
constexpr DWORD MKSYS_FILEMONIKER = 2;
constexpr DWORD MKSYS_ANTIMONIKER = 3;

// How long IOleItemContainer::GetObject may take.
constexpr DWORD BINDSPEED_INDEFINITE = 1;

// Registration flag: the table holds a reference to the object.
constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;

struct IMoniker;
struct IRunningObjectTable;
struct IEnumString;

struct BIND_OPTS {
    DWORD cbStruct;
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
};

struct IEnumMoniker : IUnknown {
    STDMETHOD(Next)(ULONG count, IMoniker** monikers, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMoniker** out) PURE;

protected:
    ~IEnumMoniker() = default;
};

struct IBindCtx : IUnknown {
    STDMETHOD(RegisterObjectBound)(IUnknown* object) PURE;
    STDMETHOD(RevokeObjectBound)(IUnknown* object) PURE;
    STDMETHOD(ReleaseBoundObjects)() PURE;
    STDMETHOD(SetBindOptions)(BIND_OPTS* options) PURE;
    STDMETHOD(GetBindOptions)(BIND_OPTS* options) PURE;
    STDMETHOD(GetRunningObjectTable)(IRunningObjectTable** table) PURE;
    STDMETHOD(RegisterObjectParam)(LPOLESTR key, IUnknown* object) PURE;
    STDMETHOD(GetObjectParam)(LPOLESTR key, IUnknown** object) PURE;
    STDMETHOD(EnumObjectParam)(IEnumString** keys) PURE;
    STDMETHOD(RevokeObjectParam)(LPOLESTR key) PURE;

protected:
    ~IBindCtx() = default;
};

struct IMoniker : IPersistStream {
    STDMETHOD(BindToObject)(IBindCtx* context, IMoniker* left, REFIID riid, void** result) PURE;
    STDMETHOD(BindToStorage)(IBindCtx* context, IMoniker* left, REFIID riid, void** result) PURE;
    STDMETHOD(Reduce)(IBindCtx* context, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) PURE;
    STDMETHOD(ComposeWith)(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) PURE;
    STDMETHOD(Enum)(BOOL forward, IEnumMoniker** monikers) PURE;
    STDMETHOD(IsEqual)(IMoniker* other) PURE;
    STDMETHOD(Hash)(DWORD* hash) PURE;
    STDMETHOD(IsRunning)(IBindCtx* context, IMoniker* left, IMoniker* newlyRunning) PURE;
    STDMETHOD(GetTimeOfLastChange)(IBindCtx* context, IMoniker* left, FILETIME* time) PURE;
    STDMETHOD(Inverse)(IMoniker** inverse) PURE;
    STDMETHOD(CommonPrefixWith)(IMoniker* other, IMoniker** prefix) PURE;
    STDMETHOD(RelativePathTo)(IMoniker* other, IMoniker** relative) PURE;
    STDMETHOD(GetDisplayName)(IBindCtx* context, IMoniker* left, LPOLESTR* name) PURE;
    STDMETHOD(ParseDisplayName)(IBindCtx* context, IMoniker* left, LPOLESTR name, ULONG* eaten, IMoniker** out) PURE;
    STDMETHOD(IsSystemMoniker)(DWORD* kind) PURE;

protected:
    ~IMoniker() = default;
};

struct IRunningObjectTable : IUnknown {
    STDMETHOD(Register)(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) PURE;
    STDMETHOD(Revoke)(DWORD cookie) PURE;
    STDMETHOD(IsRunning)(IMoniker* name) PURE;
    STDMETHOD(GetObject)(IMoniker* name, IUnknown** object) PURE;
    STDMETHOD(NoteChangeTime)(DWORD cookie, FILETIME* time) PURE;
    STDMETHOD(GetTimeOfLastChange)(IMoniker* name, FILETIME* time) PURE;
    STDMETHOD(EnumRunning)(IEnumMoniker** monikers) PURE;

protected:
    ~IRunningObjectTable() = default;
};

struct IParseDisplayName : IUnknown {
    STDMETHOD(ParseDisplayName)(IBindCtx* context, LPOLESTR name, ULONG* eaten, IMoniker** out) PURE;

protected:
    ~IParseDisplayName() = default;
};

struct IOleContainer : IParseDisplayName {
    STDMETHOD(EnumObjects)(DWORD flags, IUnknown** enumerator) PURE;
    STDMETHOD(LockContainer)(BOOL lock) PURE;

protected:
    ~IOleContainer() = default;
};

// An object that holds named objects of its own, reached through it by the
// rest of a composite moniker after the part that names the container.
struct IOleItemContainer : IOleContainer {
    STDMETHOD(GetObject)(LPOLESTR item, DWORD speed, IBindCtx* context, REFIID riid, void** out) PURE;
    STDMETHOD(GetObjectStorage)(LPOLESTR item, IBindCtx* context, REFIID riid, void** out) PURE;
    STDMETHOD(IsRunning)(LPOLESTR item) PURE;

protected:
    ~IOleItemContainer() = default;
};

// The system's own monikers, as far as the modules use them.
//
// A file moniker names a file by its full path. Its display name is the path;
// it equals another file moniker of the same path (compared exactly: names are
// case-sensitive here); binding it makes an object of the file's class
// (GetClassFile), loads the file through IPersistFile with the bind
// context's mode and hands out the asked interface; binding it to storage
// opens the compound file (IStorage only) with the bind context's mode. It is not persistent
// (Load and Save answer E_NOTIMPL). E_INVALIDARG for null arguments.
HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** out);

// A generic composite: `left` followed by `right`, flattened so that its
// forward enumeration gives every non-composite part from the left. Its
// display name joins the parts' names, it equals a composite of equal parts,
// and binding it binds the rightmost part with the rest as the left moniker.
// An anti-moniker at the start of `right` cancels the last part of `left`.
// E_INVALIDARG for null arguments.
HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** composite);

// The inverse of a single part: composed after a part it cancels it. Display
// name "\..". E_INVALIDARG for a null out-pointer.
HRESULT CreateAntiMoniker(IMoniker** out);

namespace platform {

// A bind context: it holds the objects bound through it until it goes (or
// ReleaseBoundObjects), keeps the bind options (at first read-write,
// exclusive) and named object parameters, and answers `table` as its
// running-object table (MK_E_UNAVAILABLE without one). E_INVALIDARG for a
// null out-pointer.
HRESULT CreateBindContext(IRunningObjectTable* table, IBindCtx** out);

} // namespace platform
