// The undo client of one property changed on a set of property containers:
// beginning an event records each container's value, closing it applies the
// new value(s) to every container and hands the event to the undo manager.
#pragma once

#include "undo/base_undo.h"
#include "undo/temporary_marks.h"

#include <corbel/property_container.h>

#include <memory>
#include <vector>

namespace dovrik {

class CKQPropertiesUndo final : public CKQBaseUndo, public IKQPropertiesUndo {
public:
    CKQPropertiesUndo();
    ~CKQPropertiesUndo() override;

    DOVRIK_UNDO_CLIENT_UNKNOWN()

    STDMETHODIMP OpenComplexEvent() override { return CKQBaseUndo::OpenComplexEvent(); }
    STDMETHODIMP CloseComplexEvent() override { return CKQBaseUndo::CloseComplexEvent(); }
    STDMETHODIMP BeginEvent(ULONG count, IKQProperties** containers, REFGUID property, const KQPARAMS* params,
                            tagKqUndoEvent** out) override;
    STDMETHODIMP SetEventAltName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        return CKQBaseUndo::SetEventAltName(event, name);
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        return CKQBaseUndo::SetEventName(event, name);
    }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent* event, ULONG flags) override
    {
        return CKQBaseUndo::SetEventFlags(event, flags);
    }
    STDMETHODIMP CloseEvent(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) override;
    STDMETHODIMP CancelEvent(tagKqUndoEvent* event) override { return CKQBaseUndo::CancelEvent(event); }
    STDMETHODIMP FlushEvents() override { return CKQBaseUndo::FlushEvents(); }

private:
    BOOL m_moduleLocked;
};

// The event of a property change. It also watches the temporary values that
// its containers held when the change was applied.
class CPropertiesUndoEvent final : public CKQBaseUndo::CUndoEvent {
public:
    static constexpr ULONG kSize = 108;

    CPropertiesUndoEvent(ULONG count, IKQProperties** containers, REFGUID property, const KQPARAMS* params);
    CPropertiesUndoEvent(const CPropertiesUndoEvent& other);

    void Complete() override;
    HRESULT Undo() override;
    HRESULT Redo() override;
    HRESULT IsNecessary() override;
    BOOL IsEmpty() override { return m_containers.empty(); }
    HRESULT Clone(tagKqUndoEvent** out) override;

    HRESULT SetNewValues(ULONG count, const KQVARIANT* values);
    HRESULT WatchTemporaryValues();
    // Every container held a temporary value: the event is dropped from the history.
    void TemporaryValuesEnded(bool all);

private:
    ~CPropertiesUndoEvent() override;

    const CKQVariant& NewValue(std::size_t i) const { return m_newValues[m_newValues.size() == 1 ? 0 : i]; }

    CKQParams m_params;
    GUID m_property;
    std::vector<CKQVariant> m_oldValues;
    std::vector<CKQVariant> m_newValues; // none, one for all, or one per container
    std::vector<IKQProperties*> m_containers;
    CTemporaryMarks<CPropertiesUndoEvent> m_temporary{this};
};

} // namespace dovrik
