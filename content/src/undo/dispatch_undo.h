// Undoable changes of automation properties. Changes nest under one another
// as a tree (a group holds the changes of several properties and is recorded
// as one step), and a change can be held open during an interactive edit,
// taking new values until it is finished.
#pragma once

#include <corbel/undo.h>
#include <platform/simple_object.h>

#include <kestral/time_value.h>

#include <atomic>
#include <vector>

namespace dovrik {

class CKqDispatchUndo final : public platform::SimpleObject<IKqDispatchUndo, IID_IKqDispatchUndo> {
public:
    static constexpr ULONG kEventSize = 160;

    CKqDispatchUndo();
    ~CKqDispatchUndo();
    CKqDispatchUndo(const CKqDispatchUndo&) = delete;
    CKqDispatchUndo& operator=(const CKqDispatchUndo&) = delete;
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    STDMETHODIMP RecordValue(ULONG count, IDispatch** objects, DISPID dispid, VARIANT* value, LONG userValue) override;
    STDMETHODIMP SetEventAltName(const wchar_t* name) override;
    STDMETHODIMP SetEventName(const wchar_t* name) override;
    STDMETHODIMP HasCurrentEvent(LONG unused) override;
    STDMETHODIMP SetEventText(const wchar_t* text) override;
    STDMETHODIMP SetEventFlags(ULONG flags) override;
    STDMETHODIMP SetEventTime(double seconds) override;
    STDMETHODIMP SetEventIndex(LONG index) override;
    STDMETHODIMP CloseEvent(ULONG kind) override;
    STDMETHODIMP FlushEvents() override;
    STDMETHODIMP OpenGroup(LONG unused) override;
    STDMETHODIMP CloseGroup() override;

    class CKqDispatchUndoEvent;

private:
    // The client face handed to the undo manager; not in the interface map.
    struct XKqUndoClient : IKqUndoClient {
        explicit XKqUndoClient(CKqDispatchUndo* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP Undo(tagKqUndoEvent* event) override;
        STDMETHODIMP Redo(tagKqUndoEvent* event) override;
        STDMETHODIMP Repeat(tagKqUndoEvent* event) override;
        STDMETHODIMP CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* event) override;
        STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override;
        STDMETHODIMP IsNecessary(tagKqUndoEvent* event) override;
        CKqDispatchUndo* m_owner;
    };

    BOOL m_moduleLocked;
    XKqUndoClient m_client{this};
    CKqDispatchUndoEvent* m_current = nullptr;
    IKqUndoManager* m_manager = nullptr;
};

} // namespace dovrik
