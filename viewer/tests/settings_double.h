// The user's settings and the runtime values as the current-properties
// manager answers them: numbers by name, and objects (not held) by name.
#pragma once

#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <platform/com.h>
#include <platform/variant.h>

#include <map>
#include <string>

namespace glaver_test {

// Tests fill the two maps and call Install, after which lookups through the process's
// current-properties object are answered from here. An object entry wins over a number of the same
// name, and an unknown name gives S_FALSE with the VARIANT untouched. Release counts down without
// deleting, so the test owns the instance and has to keep it alive while it is installed.
class Settings final : public IKqCurrentProperties, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IUnknown || riid == IID_IKqCurrentProperties)
            *ppv = static_cast<IKqCurrentProperties*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        if (const auto it = objects.find(name); it != objects.end()) {
            value->vt = VT_UNKNOWN;
            value->punkVal = it->second;
            // A VARIANT owns the interface it carries, and VariantClear will release it. This
            // reference belongs to the caller.
            it->second->AddRef();
            return S_OK;
        }
        const auto it = values.find(name);
        if (it == values.end())
            return S_FALSE;
        value->vt = VT_I4;
        value->lVal = it->second;
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override
    {
        return values.count(name) || objects.count(name) ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    // The manager of the process while the test runs.
    HRESULT Install()
    {
        // The cast picks one of the two IUnknown bases; without it the conversion would be
        // ambiguous.
        return KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKqCurrentProperties*>(this));
    }

    ULONG refs = 1;
    std::map<std::wstring, LONG> values;
    // Plain pointers without a reference: the test keeps the objects alive while they are listed.
    std::map<std::wstring, IUnknown*> objects;
};

} // namespace glaver_test
