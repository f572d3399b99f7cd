// Objects of the module's classes made inside an aggregate.
#pragma once

#include <platform/com.h>

#include <new>
#include <utility>

namespace vusk {

// An object of class T inside an aggregate: every interface of the object
// answers for the outer object, and only the inner unknown that the outer
// holds reaches the object's own identity and count. T's IUnknown methods and
// its destructor must be virtual, as its own Release deletes it.
template <class T> class Aggregated final : public T {
public:
    template <class... Args>
    explicit Aggregated(IUnknown* outer, Args&&... args) : T(std::forward<Args>(args)...), m_outer(outer), m_inner(this)
    {
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_outer->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

    IUnknown* Inner() { return &m_inner; }

private:
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(Aggregated* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override
        {
            if (!out)
                return E_POINTER;
            if (iid == IID_IUnknown) {
                *out = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            // The object's own search; the interface it hands out counts on the outer.
            return m_owner->T::QueryInterface(iid, out);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->T::AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->T::Release(); }

    private:
        Aggregated* m_owner;
    };

    IUnknown* m_outer;
    InnerUnknown m_inner;
};

// Makes an object of class T, alone or as the inner object of `outer` (then
// only IUnknown may be asked for, and the answer is the inner unknown).
template <class T, class... Args> HRESULT CreateAggregatable(IUnknown* outer, REFIID iid, void** out, Args&&... args)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer) {
        if (iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) Aggregated<T>(outer, std::forward<Args>(args)...);
        if (!object)
            return E_OUTOFMEMORY;
        // The object's first reference is the inner unknown's.
        *out = object->Inner();
        return S_OK;
    }
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

} // namespace vusk
