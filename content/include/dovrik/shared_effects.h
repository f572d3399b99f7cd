// Shared source effects: one effect per source, held in an effect holder that
// every use of the source pulls through its shared shell, changed with undo
// and kept in the project's "system/sharedfx.db".
#pragma once

#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/selection_helpers.h>

#include <kestral/collections/list.h>

#include <platform/com.h>

// {6FF6C14C-A3B3-4E79-8B04-C71604539215}
DEFINE_GUID(CLSID_KQSharedEffectManager, 0x6FF6C14C, 0xA3B3, 0x4E79, 0x8B, 0x04, 0xC7, 0x16, 0x04, 0x53, 0x92, 0x15);
// {8168338D-8FB7-4879-93E7-338747039798}
DEFINE_GUID(IID_IKQSharedEffectManager, 0x8168338D, 0x8FB7, 0x4879, 0x93, 0xE7, 0x33, 0x87, 0x47, 0x03, 0x97, 0x98);
// {DCB30D2F-45B7-43DF-9F54-040DF9AFD508}
DEFINE_GUID(CLSID_KQSharedShell, 0xDCB30D2F, 0x45B7, 0x43DF, 0x9F, 0x54, 0x04, 0x0D, 0xF9, 0xAF, 0xD5, 0x08);
// {9EE4F172-6A7D-45EC-8B29-0925A47AFAF2}
DEFINE_GUID(IID_IKQSharedEffectStack, 0x9EE4F172, 0x6A7D, 0x45EC, 0x8B, 0x29, 0x09, 0x25, 0xA4, 0x7A, 0xFA, 0xF2);
// The node that holds a source's effect.
// {863AEE10-8D44-11D1-94A3-00A0C911C625}
DEFINE_GUID(CLSID_KQEffectHolder, 0x863AEE10, 0x8D44, 0x11D1, 0x94, 0xA3, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);
// The holder's face shares its identifier with the nested-graph wrapper's.
inline constexpr const GUID& IID_IKQEffectHolder = IID_IKQNestedGraph;
// Generic events sent to a holder: attached (with a pointer to the value 3) and detached.
// {BE335383-0B24-47D5-9A22-8AF1DD860B71}
DEFINE_GUID(KQEVENT_SHARED_ATTACH, 0xBE335383, 0x0B24, 0x47D5, 0x9A, 0x22, 0x8A, 0xF1, 0xDD, 0x86, 0x0B, 0x71);
// {A232CD31-2B16-11D1-A5DF-00A02419032E}
inline constexpr const GUID& KQEVENT_SHARED_DETACH = KQEVENT_DEACTIVATE;
// A notification kind a shell never passes on.
// {5DB97FAE-E8F9-4770-AD25-2D350341FBF3}
DEFINE_GUID(KQNOTIFY_SharedShellPrivate, 0x5DB97FAE, 0xE8F9, 0x4770, 0xAD, 0x25, 0x2D, 0x35, 0x03, 0x41, 0xFB, 0xF3);

inline constexpr const wchar_t* kKQSourceFxChange = L"Source FX Change";

struct IKQEffectHolder : IUnknown {
    // The held effect; a failure or null when there is none.
    STDMETHOD(GetEffect)(REFIID riid, void** out) PURE;
    STDMETHOD(SetEffect)(IUnknown* effect) PURE;

protected:
    ~IKQEffectHolder() = default;
};

// Names a source for the editing title; S_OK when it knows the source.
struct IKQSourceNameProvider : IUnknown {
    STDMETHOD(GetSourceName)(REFGUID source, wchar_t* buffer, ULONG capacity) PURE;

protected:
    ~IKQSourceNameProvider() = default;
};

using CKQGuidList = CKQList<GUID>;

struct IKQSharedEffectManager : IUnknown {
    // Recorded for undo as "Add Source Effect" or "Remove Source Effect".
    STDMETHOD(SetSourceEffect)(REFGUID source, IUnknown* effect) PURE;
    // The source's holder as `riid`; with `choose` set a source without an
    // effect lets the user choose one.
    STDMETHOD(GetSourceEffect)(REFGUID source, LONG choose, REFIID riid, void** out) PURE;
    STDMETHOD(EditSourceEffect)(REFGUID source, IUnknown* requester) PURE;
    STDMETHOD(RemoveSource)(REFGUID source) PURE;
    // S_OK when the source's holder holds an effect.
    STDMETHOD(HasSourceEffect)(REFGUID source) PURE;
    STDMETHOD(SetSourceIdentifiers)(REFGUID source, const CKQGuidList& identifiers) PURE;
    STDMETHOD(GetSourceIdentifiers)(REFGUID source, CKQGuidList& identifiers) PURE;
    STDMETHOD(AddNameProvider)(IKQSourceNameProvider* provider) PURE;
    STDMETHOD(RemoveNameProvider)(IKQSourceNameProvider* provider) PURE;
    // Routes the calling thread's holder pulls to the target.
    STDMETHOD(SetThreadRequestTarget)(IUnknown* target) PURE;
    STDMETHOD(ClearThreadRequestTarget)(IUnknown* target) PURE;
    STDMETHOD(SetRequestTarget)(REFGUID source, IUnknown* target, BOOL overwrite) PURE;
    STDMETHOD(RemoveRequestTarget)(IUnknown* target) PURE;

protected:
    ~IKQSharedEffectManager() = default;
};

// One entry of a shell's stack; only its source is read.
struct tagKQSharedEffectEntry {
    GUID source;
};

struct IKQSharedEffectStack : IUnknown {
    STDMETHOD(InsertEffect)(LONG position, const tagKQSharedEffectEntry* entry) PURE;
    STDMETHOD(RemoveEffect)(LONG position, const tagKQSharedEffectEntry* entry) PURE;
    STDMETHOD_(LONG, GetEffectCount)() PURE;
    STDMETHOD(QueryStack)(REFIID riid, void** out) PURE;

protected:
    ~IKQSharedEffectStack() = default;
};
