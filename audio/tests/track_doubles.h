// The notification manager as the audio tracks' tests stand it in: the names
// registered, unregistered and fired.
#pragma once

#include <corbel/notifier.h>

#include <tovaline_testing/com_doubles.h>

#include <string>
#include <vector>

namespace sonvar_test {

// Keeps the names in three lists in order of arrival, repeats included. The sinks are neither
// stored nor called: Notify records a name and delivers nothing, so a test that needs a sink's
// reaction has to call the sink itself.
class NotifierDouble final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.emplace_back(name);
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        unregistered.emplace_back(name);
        return S_OK;
    }
    // Answers S_FALSE even for a name that was registered; look in registered instead.
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo*) override
    {
        fired.emplace_back(name);
        return S_OK;
    }
    // Counts exact matches, case included: after "A", "B", "A" the count for "A" is 2, and 0 for a
    // name that was not fired.
    int Fired(const std::wstring& name) const
    {
        int count = 0;
        for (const auto& n : fired)
            count += n == name ? 1 : 0;
        return count;
    }
    std::vector<std::wstring> registered, unregistered, fired;
};

} // namespace sonvar_test
