// A video HAL for the project-load tests: its one class is a video control
// whose DVE filters, formats, working resolutions and storages the test sets.
#include <tovaline_testing/fake_video_control.h>

#include <corbel/dve_filters.h>
#include <corbel/hal_records.h>
#include <kestral/family_version.h>

#include <platform/com.h>

#include "dve_video_hal_ids.h"

KQ_FAMILY_VERSION_BLOCK(L"dovrik test video HAL")

namespace {

// The control lives as long as the process; its references are only counted.
tovaline_test::FakeVideoControl& Control()
{
    static auto* control = new tovaline_test::FakeVideoControl;
    return *control;
}

class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return Control().QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_DovrikTestVideoHal)
        return CLASS_E_CLASSNOTAVAILABLE;
    static Factory factory;
    return factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE;
}

extern "C" __attribute__((visibility("default"))) void DveVideoHalSetFilters(const tagKQHwDVEFilter* filters,
                                                                             ULONG count, BOOL offered)
{
    Control().offersDveFilters = offered != FALSE;
    Control().dveFilters.assign(filters, filters + count);
}

extern "C" __attribute__((visibility("default"))) void DveVideoHalSetFormats(const tagKQHwVideoFormat* formats,
                                                                             ULONG count,
                                                                             const tagKQHwVideoFormat* working,
                                                                             ULONG workingCount,
                                                                             const tagKQHwVideoStorageFormat* current)
{
    Control().current = current ? *current : tagKQHwVideoStorageFormat{};
    Control().formats.assign(formats, formats + count);
    Control().workingResolutions.assign(working, working + workingCount);
}

extern "C" __attribute__((visibility("default"))) void DveVideoHalSetStorages(const wchar_t* const* roots,
                                                                              const BOOL* excluded, ULONG count)
{
    static auto* stores = new tovaline_test::FakeStorages;
    stores->storages.clear();
    for (ULONG i = 0; i < count; ++i)
        stores->storages.push_back({roots[i], L"Storage", 0x7, excluded[i]});
    Control().stores = count ? stores : nullptr;
}
