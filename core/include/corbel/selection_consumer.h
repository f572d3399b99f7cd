// What a consumer of the selection hears, and the faces through which the
// selection's providers name, change and step through what they hold. The
// providers, hierarchies and editors are served by the content module and by
// the host; these views name the operations their callers use.
#pragma once

#include <corbel/selection_helpers.h>

#include <platform/com.h>
#include <platform/guid.h>

// {57020D02-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(IID_IKQSelectionProvider, 0x57020D02, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {57020D03-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(IID_IKQSelectionConsumer, 0x57020D03, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {57020D04-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(IID_IKQSelectionEditor, 0x57020D04, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// The kind that stands for every kind.
// {57020D05-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(KQSELECTION_KIND_ANY, 0x57020D05, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// Selected objects as component hierarchies.
// {57020D0C-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(KQSELECTION_KIND_HIERARCHY, 0x57020D0C, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// Selected objects as their innermost effects.
// {57020D0D-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(KQSELECTION_KIND_EFFECT, 0x57020D0D, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// The timeline face of a provider.
// {68EB4C40-BFD7-11CF-BE3B-00A024197C03}
DEFINE_GUID(IID_IKQTimeline, 0x68EB4C40, 0xBFD7, 0x11CF, 0xBE, 0x3B, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03);
// How an editor steps: plain, with Control held, with Control and Alt held.
// {A0F44966-2CF1-4747-B658-6973914C0B92}
DEFINE_GUID(KQNAVIGATE_PLAIN, 0xA0F44966, 0x2CF1, 0x4747, 0xB6, 0x58, 0x69, 0x73, 0x91, 0x4C, 0x0B, 0x92);
// {1FBC8019-48A0-4EBB-BED5-18DD02A04120}
DEFINE_GUID(KQNAVIGATE_CONTROL, 0x1FBC8019, 0x48A0, 0x4EBB, 0xBE, 0xD5, 0x18, 0xDD, 0x02, 0xA0, 0x41, 0x20);
// {97D907B1-DD9C-488F-A08E-5795AF0F3039}
DEFINE_GUID(KQNAVIGATE_CONTROL_ALT, 0x97D907B1, 0xDD9C, 0x488F, 0xA0, 0x8E, 0x57, 0x95, 0xAF, 0x0F, 0x30, 0x39);

// {D82C2486-6B3F-486E-9AE0-D559FE4801D3}
DEFINE_GUID(IID_IKQSelectionIdentifier, 0xD82C2486, 0x6B3F, 0x486E, 0x9A, 0xE0, 0xD5, 0x59, 0xFE, 0x48, 0x01, 0xD3);
// An entry of a provider's selection hierarchy; only its identity is used.
struct IKQSelectionIdentifier : IUnknown {
protected:
    ~IKQSelectionIdentifier() = default;
};

// The arrays are the provider's and are passed on untouched.
struct IKQSelectionConsumer : IUnknown {
    STDMETHOD(OnSelectionChanged)(IKQSelectionProvider* provider, ULONG count, IKQSelectionIdentifier** ids) PURE;
    STDMETHOD(OnAddedToSelection)(IKQSelectionProvider* provider, ULONG count, IKQSelectionIdentifier** ids) PURE;
    STDMETHOD(OnRemovedFromSelection)(IKQSelectionProvider* provider, ULONG count, IKQSelectionIdentifier** ids) PURE;
    STDMETHOD(OnCurrentProviderChanged)(IKQSelectionProvider* oldProvider, IKQSelectionProvider* newProvider) PURE;
    STDMETHOD(OnProviderDetached)(IKQSelectionProvider* provider) PURE;

protected:
    ~IKQSelectionConsumer() = default;
};

// Changes a provider's selection.
struct IKQSelectionEditor : IUnknown {
    STDMETHOD(Select)(ULONG count, IKQSelectionIdentifier** ids) PURE;
    // Selects the item after (or before) `from` in the way `kind` names.
    STDMETHOD(Navigate)(IKQSelectionIdentifier* from, const GUID* kind, const GUID* reserved, BOOL forward) PURE;
    STDMETHOD(ClearSelection)() PURE;

protected:
    ~IKQSelectionEditor() = default;
};
