// Doubles of the current-properties manager and the process notifier for the
// control library's tests: the manager keeps values by name and, given a
// notifier, has it tell the sinks registered under a name when its value changes.
#pragma once

#include <corbel/cpm.h>
#include <corbel/notifier.h>

#include <platform/variant.h>

#include <tovaline_testing/com_doubles.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wickel_test {

class Notifier final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    using GenericObjectDouble::Init;
    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.push_back(name);
        sinks.push_back({sink, name});
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink* sink, const wchar_t* name) override
    {
        unregistered.push_back(name);
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (it->first == sink && it->second == name) {
                sinks.erase(it);
                break;
            }
        return S_OK;
    }
    // Tells every sink registered under `name`, as the process notifier does.
    void Deliver(const std::wstring& name, const VARIANT* value)
    {
        const auto targets = sinks;
        for (const auto& [sink, registeredName] : targets)
            if (registeredName == name)
                sink->Notify(name.c_str(), 1, value);
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t*, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo*) override
    {
        return S_OK;
    }
    std::vector<std::wstring> registered, unregistered;
    std::vector<std::pair<IKqNotifySink*, std::wstring>> sinks;
};

class CurrentProperties final
    : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    ~CurrentProperties() override
    {
        for (auto& [name, value] : values)
            VariantClear(&value);
    }
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override
    {
        ++writes;
        VARIANT& slot = values[name];
        // Whole numbers are compared; any other value counts as a change.
        const bool changed = slot.vt != value->vt || value->vt != VT_I4 || slot.lVal != value->lVal;
        VariantClear(&slot);
        const HRESULT hr = VariantCopy(&slot, value);
        if (changed && notifier)
            notifier->Deliver(name, value);
        return hr;
    }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        auto it = values.find(name);
        if (it == values.end())
            return S_FALSE;
        VariantClear(value);
        return VariantCopy(value, &it->second);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override { return SetValue(name, value); }
    std::wstring Text(const std::wstring& name)
    {
        auto it = values.find(name);
        return it != values.end() && it->second.vt == VT_BSTR ? it->second.bstrVal : L"";
    }
    std::map<std::wstring, VARIANT> values;
    int writes = 0;
    // Told of every change of a stored value, when set.
    Notifier* notifier = nullptr;
};

} // namespace wickel_test
