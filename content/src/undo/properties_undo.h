// The undo client of one property changed on a set of property containers:
// beginning an event records each container's value, closing it applies the
// new value(s) to every container and hands the event to the undo manager.
#pragma once

#include "undo/base_undo.h"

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

private:
    ~CPropertiesUndoEvent() override;

    struct TemporaryPart : IKQTemporaryValue {
        explicit TemporaryPart(CPropertiesUndoEvent* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP SetTempValue(double, double) override { return E_NOTIMPL; }
        STDMETHODIMP RemoveTempValue(IUnknown* sender) override;
        STDMETHODIMP HasTempValue(BOOL*) override { return E_NOTIMPL; }
        STDMETHODIMP Eval(double, double*) override { return E_NOTIMPL; }
        STDMETHODIMP CommitTempValue() override { return E_NOTIMPL; }
        STDMETHODIMP GetFCurve(ULONG, IFCurve**) override { return E_NOTIMPL; }
        STDMETHODIMP SetFCurve(IFCurve*) override { return E_NOTIMPL; }
        STDMETHODIMP Clone(IKQTemporaryValue**) override { return E_NOTIMPL; }
        CPropertiesUndoEvent* m_owner;
    };

    const CKQVariant& NewValue(std::size_t i) const { return m_newValues[m_newValues.size() == 1 ? 0 : i]; }
    bool Skipped(std::size_t i) const { return m_temporaryFinished && !m_marks.empty() && m_marks[i]; }

    CKQParams m_params;
    GUID m_property;
    std::vector<CKQVariant> m_oldValues;
    std::vector<CKQVariant> m_newValues; // none, one for all, or one per container
    std::vector<IKQProperties*> m_containers;
    std::vector<BYTE> m_marks; // made on the first mark
    bool m_temporaryFinished = false;
    TemporaryPart m_temporary{this};
};

} // namespace dovrik
