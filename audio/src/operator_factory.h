// The class factories of the module's operators and hosts: each makes its
// object afresh for every CreateInstance (no aggregation) and updates the
// registry entries of its class.
#pragma once

#include "module_instance.h"

#include <platform/com.h>
#include <platform/sync.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace sonvar {

LONG* ModuleLockCount();

// A new object of T answering riid; the failure of its construction when
// its ports could not be made (for a class that reports one).
template <class T> HRESULT KQCreateOperator(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T* object = new (std::nothrow) T();
    if (!object)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    if constexpr (requires { object->ConstructionResult(); })
        hr = object->ConstructionResult();
    if (SUCCEEDED(hr))
        hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
}

class COperatorFactory : public IClassFactory {
public:
    using Creator = HRESULT (*)(REFIID, void**);
    explicit COperatorFactory(Creator creator) : m_creator(creator) { InterlockedIncrement(ModuleLockCount()); }
    virtual ~COperatorFactory() { InterlockedDecrement(ModuleLockCount()); }
    COperatorFactory(const COperatorFactory&) = delete;
    COperatorFactory& operator=(const COperatorFactory&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_creator(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(ModuleLockCount());
        else
            InterlockedDecrement(ModuleLockCount());
        return S_OK;
    }

private:
    Creator m_creator;
    std::atomic<LONG> m_refs{1};
};

// A class the module serves through its class table: identifier, ProgID, the
// maker of its factory (null while the module does not make the class yet)
// and the hook that writes (true) or removes (false) its registry entries.
struct ServedClass {
    const GUID* clsid;
    const wchar_t* progId;
    IClassFactory* (*makeFactory)();
    HRESULT (*updateRegistry)(bool reg);
};
// The table in lookup and registration order.
const ServedClass* ServedClasses(std::size_t* count);

// Every row's registration hook in table order: registering stops at the
// first failure, removal runs every hook and returns the first failure.
HRESULT KQUpdateOperatorRegistry(bool reg);

} // namespace sonvar
