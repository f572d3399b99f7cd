// A video HAL for the format-text tests: its one class is a video control that
// lists two compressions, one named with a ratio and one with a bare name.
#include <tovaline_testing/fake_video_control.h>

#include <corbel/hal_records.h>
#include <kestral/family_version.h>

#include <platform/com.h>

#include <atomic>
#include <new>

#include "test_video_hal_ids.h"

KQ_FAMILY_VERSION_BLOCK(L"ovt test video HAL")

namespace {

// The control lives as long as the process; its references are only counted.
tovaline_test::FakeVideoControl& Control()
{
    static tovaline_test::FakeVideoControl* control = [] {
        auto* c = new tovaline_test::FakeVideoControl;
        c->compressions = {
            tovaline_test::MakeCompression(kRatioCodecId, KQHWCOMP_RATIO, 1, L"Test codec", L"", 4.0),
            tovaline_test::MakeCompression(kPlainCodecId, 0, 1, L"Plain codec", L"", 0.0),
        };
        return c;
    }();
    return *control;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    static tovaline_test::VideoControlFactory factory(CLSID_OvtTestVideoHal, &Control);
    return factory.Serve(clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE;
}
