// The undo client of changes of what animates a property: before the change
// the event keeps a copy of each current source, and undo and redo swap the
// live source with the kept one, on property containers or on component
// hierarchies.
#pragma once

#include "undo/base_undo.h"

#include <dovrik/anim_undo.h>

#include <corbel/anim_hierarchy.h>
#include <corbel/anim_object.h>

namespace dovrik {

// One COM object that serves two undo interfaces through member faces, while the event bookkeeping
// stays in the base class. The interfaces' OpenEvent methods take different arguments and end in
// the two create methods below.
class CKQAnimationUndo final : public CKQBaseUndo {
public:
    CKQAnimationUndo();
    ~CKQAnimationUndo() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    // Both create methods return E_POINTER for a null argument, E_UNEXPECTED while an event is
    // open and E_OUTOFMEMORY when the event can't be allocated. Past the pointer check, `out` is
    // null until an event is stored.
    HRESULT CreatePropertyEvent(ULONG count, IKQAnimation** objects, const GUID* property, const KQPARAMS* params,
                                tagKqUndoEvent** out);
    HRESULT CreateHierarchyEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent* component,
                                 tagKqUndoEvent** out);

private:
    // Forwards the calls that both interfaces share. Reference counting goes to the owner too, so
    // a pointer to either face keeps the whole object alive.
    template <class Interface> struct Face : Interface {
        explicit Face(CKQAnimationUndo* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP OpenComplexEvent() override { return m_owner->OpenComplexEvent(nullptr); }
        STDMETHODIMP CloseComplexEvent() override { return m_owner->CloseComplexEvent(); }
        STDMETHODIMP SetEventAltName(tagKqUndoEvent* event, const wchar_t* name) override
        {
            return m_owner->SetEventAltName(event, name);
        }
        STDMETHODIMP SetEventName(tagKqUndoEvent* event, const wchar_t* name) override
        {
            return m_owner->SetEventName(event, name);
        }
        STDMETHODIMP SetEventFlags(tagKqUndoEvent* event, ULONG flags) override
        {
            return m_owner->SetEventFlags(event, flags);
        }
        STDMETHODIMP CloseEvent(tagKqUndoEvent* event) override { return m_owner->CloseEvent(event); }
        STDMETHODIMP CancelEvent(tagKqUndoEvent* event) override { return m_owner->CancelEvent(event); }
        STDMETHODIMP FlushEvents() override { return m_owner->FlushEvents(); }
        // Not referenced: the face is a member of its owner, and a reference here would be a cycle
        // that never lets the count reach zero.
        CKQAnimationUndo* m_owner;
    };
    // Adds the OpenEvent for properties; `property` arrives as a reference and is passed on by
    // address.
    struct XAnimationUndo : Face<IKQAnimationUndo> {
        using Face::Face;
        STDMETHODIMP OpenEvent(ULONG count, IKQAnimation** objects, REFGUID property, const KQPARAMS* params,
                               tagKqUndoEvent** out) override
        {
            return m_owner->CreatePropertyEvent(count, objects, &property, params, out);
        }
    };
    struct XAnimHierarchyUndo : Face<IKQAnimHierarchyUndo> {
        using Face::Face;
        STDMETHODIMP OpenEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent* component,
                               tagKqUndoEvent** out) override
        {
            return m_owner->CreateHierarchyEvent(count, hierarchies, component, out);
        }
    };

    // The faces only store `this` during construction and don't call through it.
    XAnimationUndo m_animation{this};
    XAnimHierarchyUndo m_hierarchy{this};
    BOOL m_moduleLocked;
};

} // namespace dovrik
