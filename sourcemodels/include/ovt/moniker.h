// The project moniker: names a project document by its project (a project
// link, null for the current project) and a name relative to it, so the name
// stays valid when the project folder moves. A name is either a path relative
// to the project folder (kind 1) or, for a source model (".StdSrcMdl" or
// ".TapeSrcMdl"), the model's file name inside the project's source-model
// folder (kind 2). It becomes a full path only when displayed or bound:
//   kind 1: <project folder>\<name>
//   kind 2: <project folder>\system\sourcemodels/<project id>/<name>
//
// Stream form (the chunk format of CKQStreamHelper): one chunk 0x8AE89451,
// version "0200": kind (UInt32), the project link as the project manager
// saves it, the name as a BSTR. Version "0100" has no kind; its names are
// full paths, and one that holds "system" and "sourcemodels" loads as kind 2
// with its file name only.
//
// Binding loads the document through its class's IPersistFile with recovery
// from the rolling backups (see document_recovery.h).
#pragma once

#include <ovt/cfx.h>
#include <ovt/server.h>

#include <corbel/cpm.h>

#include <platform/moniker.h>

// {A367CDD1-C726-11D0-B0A1-00AA0062942D}
DEFINE_GUID(IID_IOvtMoniker, 0xA367CDD1, 0xC726, 0x11D0, 0xB0, 0xA1, 0x00, 0xAA, 0x00, 0x62, 0x94, 0x2D);

constexpr DWORD OVT_MONIKER_RELATIVE_PATH = 1;
constexpr DWORD OVT_MONIKER_SOURCE_MODEL = 2;

struct IOvtMoniker : IUnknown {
    // Once only (E_UNEXPECTED after); a copy of the link is kept (null: the
    // current project). E_INVALIDARG for a null path.
    STDMETHOD(Init)(const tagKQProjectLinkStruct* link, const wchar_t* path) PURE;
    // A copy of the link, to be given back through FreeProjectLink; null for
    // the current project. E_INVALIDARG for a null out, E_FAIL before Init.
    STDMETHOD(GetProjectLink)(tagKQProjectLinkStruct** link) PURE;
    STDMETHOD(FreeProjectLink)(tagKQProjectLinkStruct* link) PURE;
    // A copy of the name. E_INVALIDARG for a null out, E_FAIL before Init.
    STDMETHOD(GetName)(BSTR* name) PURE;
    // S_OK when the link names the same project (both null, or the project
    // manager's comparison), the kind is the same and the paths are equal;
    // S_FALSE for another kind or name; the comparison's answer otherwise.
    STDMETHOD(IsEqualTo)(const tagKQProjectLinkStruct* link, const wchar_t* path, DWORD kind) PURE;

protected:
    ~IOvtMoniker() = default;
};

// The class factory's creation function; null when memory is exhausted.
CCfxObject* OvtNewMoniker(IUnknown* outer);

// A project moniker of `name` in the project of `link` (null: the current
// project); a media source's identifier in text form stands for its model's
// file. E_INVALIDARG for a null out or name; the identifier's lookup failure.
HRESULT OvtCreateMonikerFromProjLink(const tagKQProjectLinkStruct* link, const wchar_t* name, IMoniker** out);

// A project moniker of the file at `path`, in whichever project's folder
// holds it (the project manager's answer). E_INVALIDARG for nulls.
HRESULT OvtCreateMoniker(const wchar_t* path, IMoniker** out);

// Opens the document at `path` when it or one of its backups exists (through
// its project moniker, else a file moniker, bound with OvtBindMoniker);
// otherwise, or when that binding fails for a reason other than access,
// sharing, locks or memory, opens or creates it as a compound file of
// `classId` (KQOpenOrCreateCompoundFile). E_INVALIDARG for a null path or out.
HRESULT OvtBindToOrCreateDocument(const wchar_t* path, DWORD bindFlags, DWORD mode, CLSID classId, IID iid, void** out);
