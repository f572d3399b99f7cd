// The undo client of edits made through component hierarchies: the value of
// one component on several hierarchies, an attribute of a component, and the
// state of user-defined values. Complex events opened through one client nest
// by a depth count, so that only the outermost open and close reach the
// undo manager.
#pragma once

#include "undo/base_undo.h"

#include <corbel/component_hierarchy.h>

#include <vector>

namespace dovrik {

class CKQComponentHierarchyUndo final : public CKQBaseUndo {
public:
    CKQComponentHierarchyUndo();
    ~CKQComponentHierarchyUndo() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    HRESULT OpenComplexEvent(const wchar_t* name = nullptr) override;
    HRESULT CloseComplexEvent() override;
    HRESULT CancelComplexEvent();

    HRESULT BeginComponentEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component,
                                const double* time, tagKqUndoEvent** out);
    HRESULT CloseComponentEvent(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values);
    HRESULT BeginAttributeEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component,
                                REFGUID attribute, tagKqUndoEvent** out);
    HRESULT CloseAttributeEvent(tagKqUndoEvent* event, const KQVARIANT* value);
    HRESULT BeginUDVEvent(ULONG count, IUnknown** objects, SHORT udvIndex, tagKqUndoEvent** out);
    HRESULT CloseUDVEvent(tagKqUndoEvent* event, const BYTE* previous, ULONG length, USHORT newState);

private:
    // The three faces; each forwards to the object.
    template <class Interface> struct Face : Interface {
        explicit Face(CKQComponentHierarchyUndo* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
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
        STDMETHODIMP CancelEvent(tagKqUndoEvent* event) override { return m_owner->CancelEvent(event); }
        STDMETHODIMP FlushEvents() override { return m_owner->FlushEvents(); }
        CKQComponentHierarchyUndo* m_owner;
    };
    struct XComponentUndo : Face<IKQComponentUndo> {
        using Face::Face;
        STDMETHODIMP OpenComplexEvent() override { return m_owner->OpenComplexEvent(nullptr); }
        STDMETHODIMP CloseEvent(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) override
        {
            return m_owner->CloseComponentEvent(event, count, values);
        }
        STDMETHODIMP BeginEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component,
                                const double* time, tagKqUndoEvent** out) override
        {
            return m_owner->BeginComponentEvent(count, hierarchies, component, time, out);
        }
    };
    struct XAttributeUndo : Face<IKQAttributeUndo> {
        using Face::Face;
        STDMETHODIMP OpenComplexEvent(const wchar_t* name) override { return m_owner->OpenComplexEvent(name); }
        STDMETHODIMP CloseEvent(tagKqUndoEvent* event, const KQVARIANT* value) override
        {
            return m_owner->CloseAttributeEvent(event, value);
        }
        STDMETHODIMP CloseComponentEvent(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) override
        {
            return m_owner->CloseComponentEvent(event, count, values);
        }
        STDMETHODIMP BeginEvent(ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component,
                                REFGUID attribute, tagKqUndoEvent** out) override
        {
            return m_owner->BeginAttributeEvent(count, hierarchies, component, attribute, out);
        }
        STDMETHODIMP CancelComplexEvent() override { return m_owner->CancelComplexEvent(); }
    };
    struct XUDVUndo : Face<IKQUDVUndo> {
        using Face::Face;
        STDMETHODIMP OpenComplexEvent(const wchar_t* name) override { return m_owner->OpenComplexEvent(name); }
        STDMETHODIMP CloseComponentEvent(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) override
        {
            return m_owner->CloseComponentEvent(event, count, values);
        }
        STDMETHODIMP BeginEvent(ULONG count, IUnknown** objects, SHORT udvIndex, tagKqUndoEvent** out) override
        {
            return m_owner->BeginUDVEvent(count, objects, udvIndex, out);
        }
        STDMETHODIMP CloseEvent(tagKqUndoEvent* event, const BYTE* previous, ULONG length, USHORT newState) override
        {
            return m_owner->CloseUDVEvent(event, previous, length, newState);
        }
    };

    BOOL m_moduleLocked;
    LONG m_complexDepth = 0;
    XComponentUndo m_component{this};
    XAttributeUndo m_attribute{this};
    XUDVUndo m_udv{this};
};

} // namespace dovrik
