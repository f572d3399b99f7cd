// The current-properties manager as a test double holding values by name,
// installed as the process's generic object for the fixture's life.
#pragma once

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

// Both interfaces share one reference count, and Release never deletes, so the fixture that owns
// the object decides its lifetime.
class AmbientValues final : public IKqCurrentProperties, public IKQGeneric {
public:
    ~AmbientValues()
    {
        // A VARIANT does not free what it holds by itself, so strings and references must be
        // cleared by hand.
        for (auto& [name, value] : values)
            VariantClear(&value);
    }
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
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override { return SetRuntimeValue(name, value); }
    // An unknown name gives S_FALSE and leaves value untouched. Otherwise the caller gets its own
    // copy, to clear itself.
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        const auto it = values.find(name);
        if (it == values.end())
            return S_FALSE;
        return VariantCopy(value, &it->second);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override
    {
        // Indexing creates the slot when the name is new. A null value leaves it empty but
        // present, so QueryProperty still answers S_OK for that name.
        VARIANT& slot = values[name];
        VariantClear(&slot);
        return value ? VariantCopy(&slot, value) : S_OK;
    }
    // Installs the double in a fresh generic-object table.
    void Install()
    {
        // The old table is ended first, so objects set by an earlier test do not remain.
        KQTermGenericObjects();
        KQInitGenericObjects();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKqCurrentProperties*>(this)), S_OK);
    }
    ULONG refs = 1;
    std::map<std::wstring, VARIANT> values;
};
