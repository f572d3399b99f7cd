// The class factories of the module's operators and hosts: each makes its
// object afresh for every CreateInstance (no aggregation) and updates the
// registry entries of its class.
#pragma once

#include "module_instance.h"

#include <platform/class_factory.h>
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

class COperatorFactory : public platform::ClassFactory<COperatorFactory, platform::FactoryCount::OwnLocking> {
public:
    using Creator = HRESULT (*)(REFIID, void**);
    explicit COperatorFactory(Creator creator) : ClassFactory(ModuleLockCount()), m_creator(creator) {}
    virtual ~COperatorFactory() = default;
    HRESULT Make(IUnknown*, REFIID riid, void** ppv) { return m_creator(riid, ppv); }

private:
    Creator m_creator;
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
