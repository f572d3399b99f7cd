// The selection family's interfaces as the selection manager and the
// mark-parameter manager use them. The shared header names only the
// operations its helpers call; these views keep the positions of every
// operation the managers call or serve.
#pragma once

#include <corbel/desktop_accessors.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>

#include <platform/com.h>
#include <platform/guid.h>

namespace dovrik::view {

// A provider of a selection, in full.
struct IKQSelectionProvider : IUnknown {
    STDMETHOD(GetSelectionKind)(GUID* kind) PURE;                      // 3
    STDMETHOD(AcceptActivation)(::IKQSelectionProvider* current) PURE; // 4: S_OK takes the role
    STDMETHOD(OnActivated)(::IKQSelectionProvider* previous) PURE;     // 5
    STDMETHOD(OnDeactivated)(::IKQSelectionProvider* next) PURE;       // 6
    STDMETHOD(Reserved7)() PURE;                                       // 7
    STDMETHOD(Reserved8)() PURE;                                       // 8
    STDMETHOD(AdviseConsumer)(IKQSelectionConsumer* consumer) PURE;    // 9
    STDMETHOD(UnadviseConsumer)(IKQSelectionConsumer* consumer) PURE;  // 10
    STDMETHOD(Reserved11)() PURE;                                      // 11
    STDMETHOD(GetSelectedObjects)(REFGUID kind, int flags, REFIID iid, ULONG* count, void** objects) PURE; // 12

protected:
    ~IKQSelectionProvider() = default;
};

inline IKQSelectionProvider* Full(::IKQSelectionProvider* provider)
{
    return reinterpret_cast<IKQSelectionProvider*>(provider);
}

// The selection manager, in full.
struct IKQSelectionManager : IUnknown {
    STDMETHOD(RegisterProvider)(::IKQSelectionProvider* provider) PURE;    // 3
    STDMETHOD(UnregisterProvider)(::IKQSelectionProvider* provider) PURE;  // 4
    STDMETHOD(ActivateProvider)(::IKQSelectionProvider* provider) PURE;    // 5
    STDMETHOD(DeactivateProvider)(::IKQSelectionProvider* provider) PURE;  // 6
    STDMETHOD(GetCurrentProvider)(::IKQSelectionProvider** provider) PURE; // 7
    STDMETHOD(Reserved8)(void* argument) PURE;                             // 8
    STDMETHOD(GetProviders)
    (ULONG count, const GUID* kinds, ULONG* found, ::IKQSelectionProvider*** providers) PURE;       // 9
    STDMETHOD(AdviseConsumer)(IKQSelectionConsumer* consumer, ULONG count, const GUID* kinds) PURE; // 10
    STDMETHOD(UnadviseConsumer)(IKQSelectionConsumer* consumer) PURE;                               // 11

protected:
    ~IKQSelectionManager() = default;
};

// The parent walk of a provider's place in the selection hierarchy.
struct IKQSelectionParent : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    // 4: the parent as its own hierarchy face; S_FALSE when there is none.
    STDMETHOD(GetParent)(IUnknown** parent, ULONG flags) PURE;

protected:
    ~IKQSelectionParent() = default;
};

} // namespace dovrik::view
