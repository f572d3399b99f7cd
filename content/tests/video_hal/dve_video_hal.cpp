// A video HAL for the project-load tests: its one class is a video control
// whose DVE filters, formats, working resolutions and storages the test sets.
#include <tovaline_testing/fake_video_control.h>

#include <corbel/dve_filters.h>
#include <corbel/hal_records.h>
#include <kestral/family_version.h>

#include <platform/com.h>

#include "dve_video_hal_ids.h"

// Serves one process-wide fake video control through a COM class factory and exports plain C
// functions that change what that same control reports. The setters reach the object through
// Control() rather than through COM, so a test can call them before or after it creates the class.
// Each call replaces what the previous call of the same setter left; nothing accumulates between
// them.
KQ_FAMILY_VERSION_BLOCK(L"dovrik test video HAL")

namespace {

// The control lives as long as the process; its references are only counted.
tovaline_test::FakeVideoControl& Control()
{
    static auto* control = new tovaline_test::FakeVideoControl;
    return *control;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    static tovaline_test::VideoControlFactory factory(CLSID_DovrikTestVideoHal, &Control);
    return factory.Serve(clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    // S_FALSE keeps the module loaded. The control is never freed, so unloading would leave an
    // object whose code is gone.
    return S_FALSE;
}

extern "C" __attribute__((visibility("default"))) void DveVideoHalSetFilters(const tagKQHwDVEFilter* filters,
                                                                             ULONG count, BOOL offered)
{
    Control().offersDveFilters = offered != FALSE;
    // The range is copied into the control's own list; a count of 0 empties it.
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
    // One list is made on the first call and refilled later, so a control already pointing at it
    // sees the new entries.
    static auto* stores = new tovaline_test::FakeStorages;
    stores->storages.clear();
    // roots and excluded run in parallel, so both need count entries.
    for (ULONG i = 0; i < count; ++i)
        stores->storages.push_back({roots[i], L"Storage", 0x7, excluded[i]});
    Control().stores = count ? stores : nullptr;
}
