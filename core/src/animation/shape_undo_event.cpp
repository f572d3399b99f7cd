/*
 * Records a shape edit with the undo manager and exchanges the live wrapper's contents with a
 * stored clone. The constructor takes the clone, so the event has to be made before the edit is
 * applied. Register then hands the manager a heap record, which ReleaseEvent frees. Undo and Redo
 * both run the same Swap, because each exchange leaves in the clone what the next one needs.
 */
#include "shape_undo_event.h"

#include <corbel/generic_objects.h>

#include <algorithm>
#include <new>

using platform::ComPtr;

namespace {

// A heap copy of a name for the record handed to the undo manager.
wchar_t* CopyName(const std::wstring& name)
{
    // The extra element holds the terminator. When memory runs out the result is null, and the
    // record then carries a null name.
    auto* copy = new (std::nothrow) wchar_t[name.size() + 1];
    if (copy)
        std::copy(name.c_str(), name.c_str() + name.size() + 1, copy);
    return copy;
}

std::wstring Widen(const char* text)
{
    std::wstring wide;
    // A null text gives an empty string. The step through unsigned char stops sign extension: byte
    // 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; text && *text; ++text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return wide;
}

// What a wrapper holds: its keyed path when animated, else its path without animation.
struct WrapperState {
    bool animated = false;
    RaskMipPath2fProp1d mip;
    RaskPath2fProp1d still;

    explicit WrapperState(IKQMipWrapper* wrapper) : animated(wrapper->IsAnimated() == S_OK)
    {
        if (animated)
            wrapper->GetMipPath(&mip);
        else
            wrapper->GetPathWithoutAnimation(&still);
    }
    void WriteInto(IKQMipWrapper* wrapper) const
    {
        if (animated) {
            wrapper->SetMipPath(mip);
            return;
        }
        double smallest = 0.0, largest = 0.0;
        // Old keys go before the still path is written, because this state is one without
        // animation. If either bound is not found, no keys are removed.
        if (wrapper->GetSmallestKeyParameter(&smallest) == S_OK && wrapper->GetLargestKeyParameter(&largest) == S_OK)
            wrapper->RemoveKeys(smallest, largest, 0, 0);
        wrapper->SetPathWithoutAnimation(still.Clone());
    }
};

} // namespace

CShapeMetaUndoEvent::CShapeMetaUndoEvent(CKQShapeMetaCurve* curve, const char* name, const char* alternateName)
    : RefCounted(0), m_name(Widen(name)), m_alternateName(Widen(alternateName))
{
    if (FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(&m_manager))))
        m_manager = nullptr;
    // Without a curve or a wrapper, m_curve and m_snapshot stay null and Swap later does nothing.
    if (!curve)
        return;
    ComPtr<IKQMipWrapper> wrapper(curve->HoldWrapper(), false);
    if (!wrapper)
        return;
    m_curve = curve;
    m_curve->AddRef();
    if (FAILED(wrapper->Clone(&m_snapshot)))
        m_snapshot = nullptr;
}

CShapeMetaUndoEvent::~CShapeMetaUndoEvent()
{
    if (m_manager)
        m_manager->Release();
    if (m_curve)
        m_curve->Release();
    if (m_snapshot)
        m_snapshot->Release();
}

STDMETHODIMP CShapeMetaUndoEvent::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IKqUndoClient) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IKqUndoClient*>(this);
    AddRef();
    return S_OK;
}

HRESULT CShapeMetaUndoEvent::Register(const GUID* type)
{
    if (!m_manager)
        return E_UNEXPECTED;
    if (m_manager->IsBusy())
        return S_FALSE;
    auto* record = new (std::nothrow) tagKqUndoEvent{};
    if (!record)
        return E_OUTOFMEMORY;
    record->cbSize = sizeof(tagKqUndoEvent);
    record->type = type ? *type : GUID_NULL;
    record->pszName = CopyName(m_name);
    record->pszAltName = CopyName(m_alternateName);
    record->dwFlags = 2;
    // The manager keeps this client with a reference; a refused event is
    // given back through ReleaseEvent.
    const HRESULT hr = m_manager->AddEvent(this, record);
    // A disabled manager needs its own test, since its answer is not a failure code.
    m_registered = SUCCEEDED(hr) && hr != KQ_S_UNDO_DISABLED;
    return hr;
}

STDMETHODIMP CShapeMetaUndoEvent::Undo(tagKqUndoEvent*)
{
    Swap();
    return S_OK;
}

STDMETHODIMP CShapeMetaUndoEvent::Redo(tagKqUndoEvent*)
{
    Swap();
    return S_OK;
}

STDMETHODIMP CShapeMetaUndoEvent::ReleaseEvent(tagKqUndoEvent* event)
{
    // Only a record with the size that Register wrote is freed; any other is left untouched.
    if (!event || event->cbSize != sizeof(tagKqUndoEvent))
        return S_OK;
    delete[] event->pszName;
    delete[] event->pszAltName;
    delete event;
    return S_OK;
}

void CShapeMetaUndoEvent::Swap()
{
    if (!m_curve || !m_snapshot)
        return;
    ComPtr<IKQMipWrapper> live(m_curve->HoldWrapper(), false);
    if (!live)
        return;
    // Both states are read before either is written. Reading the snapshot after the first write
    // would only give the live state back to itself.
    const WrapperState liveState(live.get());
    const WrapperState snapState(m_snapshot);
    liveState.WriteInto(m_snapshot);
    snapState.WriteInto(live.get());
}
