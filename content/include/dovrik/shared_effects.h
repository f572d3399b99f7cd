// Shared source effects: one effect per source, held in an effect holder that
// every use of the source pulls through its shared shell, changed with undo
// and kept in the project's "system/sharedfx.db".
#pragma once

#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/selection_helpers.h>

#include <kestral/collections/list.h>
#include <pendra/base_oper.h>
#include <pendra/component.h>
#include <pendra/effects.h>

#include <platform/com.h>

// {6FF6C14C-A3B3-4E79-8B04-C71604539215}
DEFINE_GUID(CLSID_KQSharedEffectManager, 0x6FF6C14C, 0xA3B3, 0x4E79, 0x8B, 0x04, 0xC7, 0x16, 0x04, 0x53, 0x92, 0x15);
// {8168338D-8FB7-4879-93E7-338747039798}
DEFINE_GUID(IID_IKQSharedEffectManager, 0x8168338D, 0x8FB7, 0x4879, 0x93, 0xE7, 0x33, 0x87, 0x47, 0x03, 0x97, 0x98);
// {DCB30D2F-45B7-43DF-9F54-040DF9AFD508}
DEFINE_GUID(CLSID_KQSharedShell, 0xDCB30D2F, 0x45B7, 0x43DF, 0x9F, 0x54, 0x04, 0x0D, 0xF9, 0xAF, 0xD5, 0x08);
// {9EE4F172-6A7D-45EC-8B29-0925A47AFAF2}
DEFINE_GUID(IID_IKQSharedEffectStack, 0x9EE4F172, 0x6A7D, 0x45EC, 0x8B, 0x29, 0x09, 0x25, 0xA4, 0x7A, 0xFA, 0xF2);
// The node that holds a source's effect: the filter wrapper's class, whose
// unwrapping the inspectors already know.
inline constexpr const GUID& CLSID_KQEffectHolder = CLSID_KQFilterWrapper;
// The holder's face shares its identifier with the nested-graph wrapper's.
inline constexpr const GUID& IID_IKQEffectHolder = IID_IKQNestedGraph;
// Generic events sent to a holder: attached (with a pointer to the value 3, so
// that the caching mode's two lowest bits go off) and detached.
inline constexpr const GUID& KQEVENT_SHARED_ATTACH = KQEVENT_CachingModeOff;
inline constexpr const GUID& KQEVENT_SHARED_DETACH = KQEVENT_DEACTIVATE;
// A notification kind a shell never passes on: an operator's leaving its content.
inline constexpr const GUID& KQNOTIFY_SharedShellPrivate = KQNOTIFY_ContentDetached;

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
