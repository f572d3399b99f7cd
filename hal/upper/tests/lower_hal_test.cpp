/*
 * Drives CLowHalControl over made-to-order lower HALs and, in the last test, over the software one
 * registered in a registry of its own. The control orders its lower HALs and hands out proxies
 * that forward to the current one, to the one serving a format, or to all of them. Each fake fails
 * with a code of its own, so the code that comes back shows who was reached. The CLowHalManager
 * calls name no control, so a test keeps at most one alive at a time.
 */
#include "low_hal_proxies.h"
#include "lower_hal_fakes.h"

#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace fennix;
using namespace lower_hal_fakes;

namespace lower_hal_test {

// Width and attributes are the only parts that vary; the rest is constant, so that formats in
// these tests differ in nothing else.
tagKQHwVideoFormat Format(DWORD width, DWORD flags)
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.videoConfig = 64;
    f.dFrameRate = 25.0;
    f.dwWidth = width;
    f.dwHeight = 1080;
    f.fieldDominance = 2;
    f.dwAttributes = flags;
    return f;
}

// Stands for a class the tests give no special role: it serves as a second lower HAL, as an
// unknown resource kind and as a class that a cast must refuse.
const GUID kOtherClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// A control over fakes made from specs, in the order given.
struct Fixture {
    // Takes the specs by value, so moving them into the fakes leaves a caller's table intact for
    // its next use.
    explicit Fixture(std::vector<FakeSpec> specs)
    {
        control = new CLowHalControl;
        for (FakeSpec& spec : specs) {
            auto* fake = new FakeLowerHal(std::move(spec));
            fakes.push_back(fake);
            // A fake starts with one reference and this adds a second, which is the fixture's own.
            // The entries of `fakes` can thus be read even after the control has dropped a lower
            // HAL.
            fake->AddRef();
            control->AdoptLowerHAL(fake);
        }
    }
    ~Fixture()
    {
        // The control goes first, so that whatever it still calls on its lower HALs while closing
        // meets living fakes.
        control->Release();
        for (FakeLowerHal* fake : fakes)
            fake->Release();
    }
    CLowHalControl* control;
    std::vector<FakeLowerHal*> fakes;
};

} // namespace lower_hal_test

using namespace lower_hal_test;

// The specs are given with the software lower HAL first, and the control puts the preferred one
// ahead. Indices therefore cross over: control index 0 is fakes[1], which answers E_ABORT, and
// control index 1 is fakes[0], which answers E_ACCESSDENIED.
TEST(LowerHals, SortByPreferenceAndRouteByFormat)
{
    const tagKQHwVideoFormat shared = Format(1920, 0);
    const tagKQHwVideoFormat swOnly = Format(1280, 0);
    Fixture f({{CLSID_SoftwareLowerVideoHAL, {shared, swOnly}, true, E_ACCESSDENIED},
               {CLSID_PreferredLowerHAL0, {Format(1920, 0x1000)}, true, E_ABORT}});
    tagKQLHwDescription description{};
    ASSERT_EQ(f.control->GetDescription(&description), S_OK);
    EXPECT_EQ(description.clsidHal, CLSID_PreferredLowerHAL0);
    EXPECT_EQ(f.control->LowerHAL(1), f.fakes[0]);

    IKQLHwVideoOut* out = nullptr;
    // One request gives one proxy, behind which each lower HAL has made an output; the release
    // counts at the end confirm it.
    ASSERT_EQ(f.control->CreateResource(LHRES_VideoOut, IID_IKQLHwVideoOut, 1, reinterpret_cast<void**>(&out)), S_OK);
    // The preferred lower HAL offers 1920 only as a second choice: the software one serves it.
    EXPECT_EQ(CLowHalManager::FindLowerHalForFormat(&shared), 1);
    EXPECT_EQ(CLowHalManager::FindLowerHalForFormat(&swOnly), 1);
    const tagKQHwVideoFormat nobody = Format(640, 0);
    // No lower HAL lists width 640, and -1 says so; converter->Op6 below turns the same case into
    // E_UNEXPECTED instead of falling back to the current lower HAL.
    EXPECT_EQ(CLowHalManager::FindLowerHalForFormat(&nobody), -1);

    IKQLHwOutputConverter* converter = nullptr;
    ASSERT_EQ(out->QueryInterface(IID_IKQLHwOutputConverter, reinterpret_cast<void**>(&converter)), S_OK);
    EXPECT_EQ(converter->Op1(nullptr, nullptr, &shared), E_ACCESSDENIED); // the software lower HAL's converter
    // Without a format there is nothing to route by, so the call goes to the current lower HAL,
    // still the preferred one.
    EXPECT_EQ(converter->Op5(1, nullptr, nullptr), E_ABORT);              // the current one's
    EXPECT_EQ(converter->Op6(0, nullptr, &nobody), E_UNEXPECTED);
    EXPECT_EQ(out->Start(), E_ABORT);

    // Selecting the format moves the current lower HAL and the proxy with it.
    EXPECT_EQ(f.control->SelectForFormat(&shared), S_OK);
    // S_FALSE means that the right lower HAL is already current. The refused format on the next
    // line must not move it either, which the E_ACCESSDENIED from Start then proves.
    EXPECT_EQ(f.control->SelectForFormat(&shared), S_FALSE);
    EXPECT_EQ(f.control->SelectForFormat(&nobody), E_INVALIDARG);
    EXPECT_EQ(out->Start(), E_ACCESSDENIED);
    EXPECT_EQ(converter->Op7(0, nullptr, nullptr), E_ACCESSDENIED);
    // The 19th operation reaches every lower HAL, the value only the current one.
    f.control->Op19(7);
    // The software lower HAL is current by now and gets the 7. The other gets 0, which differs
    // from the 0xFFFF it held before, so it was called as well.
    EXPECT_EQ(f.fakes[0]->op19, 7u);
    EXPECT_EQ(f.fakes[1]->op19, 0u);

    IKQHwEnumVideoFormats* formats = nullptr;
    ASSERT_EQ(out->EnumFormats(&formats), S_OK);
    tagKQHwVideoFormat got[4]{};
    ULONG fetched = 0;
    // The current lower HAL offers two formats, so asking for four fills two records and ends with
    // S_FALSE.
    EXPECT_EQ(formats->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    // The format list answers its own face and IUnknown, and a null out-pointer with E_INVALIDARG.
    EXPECT_EQ(formats->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    const GUID other = {0x5d1e0a7c, 0x2b4f, 0x4c11, {0x9a, 0x3e, 0x61, 0x07, 0xc2, 0x88, 0x4f, 0x19}};
    // Starts as a non-null value, so that the null found after the refused query shows that the
    // list cleared it.
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(formats->QueryInterface(other, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(formats->QueryInterface(IID_IKQHwEnumVideoFormats, &face), S_OK);
    EXPECT_EQ(face, static_cast<void*>(formats));
    // The list began with one reference and the successful query added another; the two releases
    // count down from 2 to 1 and then 0.
    EXPECT_EQ(formats->Release(), 1u);
    EXPECT_EQ(formats->Release(), 0u);
    // The converter is a face of the proxy and holds a reference to it, so it is given back before
    // the proxy itself.
    converter->Release();
    IUnknown* unknown = out;
    EXPECT_EQ(f.control->ReleaseResource(LHRES_VideoOut, &unknown), S_OK);
    EXPECT_EQ(f.fakes[0]->released, 1);
    EXPECT_EQ(f.fakes[1]->released, 1);
}

TEST(LowerHals, ResourcesAreSharedFanOutProxies)
{
    Fixture f({{CLSID_SoftwareLowerVideoHAL, {}, false, S_OK}, {kOtherClass, {}, false, S_OK}});
    void* out = reinterpret_cast<void*>(1);
    // Three refusals, each with its own code: a count other than 1, an unknown resource kind and a
    // missing out-pointer.
    EXPECT_EQ(f.control->CreateResource(LHRES_Resizer, IID_IUnknown, 2, &out), E_INVALIDARG);
    EXPECT_EQ(f.control->CreateResource(kOtherClass, IID_IUnknown, 1, &out), E_FAIL);
    EXPECT_EQ(f.control->CreateResource(LHRES_Resizer, IID_IUnknown, 1, nullptr), E_POINTER);

    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(f.control->CreateResource(LHRES_Resizer, IID_IUnknown, 1, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(f.control->CreateResource(LHRES_Resizer, IID_IUnknown, 1, reinterpret_cast<void**>(&second)), S_OK);
    // The second request gives the same proxy, so two releases are needed before the lower HALs
    // get their resizers back: the sum stays 0 after the first and each count is 1 after the
    // second.
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.control->ReleaseResource(LHRES_Resizer, &first), S_OK);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(f.fakes[0]->released + f.fakes[1]->released, 0);
    EXPECT_EQ(f.control->ReleaseResource(LHRES_Resizer, &second), S_OK);
    EXPECT_EQ(f.fakes[0]->released, 1);
    EXPECT_EQ(f.fakes[1]->released, 1);
    EXPECT_EQ(f.control->ReleaseResource(LHRES_Resizer, nullptr), E_POINTER);
}

TEST(LowerHals, ResizerFanOutReportsTheFirstFailure)
{
    // `first` and `second` are the expected results of Op1 and Op2. With E_ABORT and
    // E_ACCESSDENIED behind the proxy both give E_ABORT, the first in order. When one resizer
    // lacks the face, Op1 reports E_NOTIMPL while Op2 passes over it and succeeds.
    const struct {
        std::vector<FakeSpec> specs;
        HRESULT first;
        HRESULT second;
        bool hasFace;
    } cases[] = {
        {{{CLSID_SoftwareLowerVideoHAL, {}, false, E_ABORT}, {kOtherClass, {}, false, E_ACCESSDENIED}},
         E_ABORT,
         E_ABORT,
         true},
        {{{CLSID_SoftwareLowerVideoHAL, {}, false, S_OK, false}, {kOtherClass, {}, false, S_OK}},
         E_NOTIMPL,
         S_OK,
         false},
        {{{CLSID_SoftwareLowerVideoHAL, {}, false, S_OK}, {kOtherClass, {}, false, S_OK}}, S_OK, S_OK, true},
    };
    for (const auto& c : cases) {
        Fixture f(c.specs);
        IUnknown* resizer = nullptr;
        ASSERT_EQ(f.control->CreateResource(LHRES_Resizer, IID_IUnknown, 1, reinterpret_cast<void**>(&resizer)), S_OK);
        // Cast rather than queried, because the proxy refuses the face in the second case and its
        // operations must still be callable there.
        auto* face = static_cast<IKQLHwEditDisplayResizer*>(resizer);
        EXPECT_EQ(face->Op1(), c.first);
        EXPECT_EQ(face->Op2(), c.second);
        void* same = nullptr;
        EXPECT_EQ(resizer->QueryInterface(IID_IKQLHwEditDisplayResizer, &same), c.hasFace ? S_OK : E_NOINTERFACE);
        if (same)
            static_cast<IUnknown*>(same)->Release();
        else
            EXPECT_EQ(face->SetFieldMode(2), E_NOTIMPL);
        EXPECT_EQ(f.control->ReleaseResource(LHRES_Resizer, &resizer), S_OK);
    }
}

TEST(LowerHals, EmptyProxiesFallBack)
{
    // A proxy with no lower HAL behind it must answer by itself: the resizer with S_FALSE, the
    // output's Start with E_UNEXPECTED, and the sync source with -1 or E_NOTIMPL.
    auto* resizer = new CLowHalResizer;
    EXPECT_EQ(resizer->Op1(), S_FALSE);
    resizer->Release();

    auto* out = new CLowHalVideoOut;
    EXPECT_EQ(out->ClassCast(CLSID_LowHalVideoOut), static_cast<void*>(out));
    EXPECT_EQ(out->ClassCast(kOtherClass), nullptr);
    IKQLHwSyncSource* sync = nullptr;
    ASSERT_EQ(out->QueryInterface(IID_IKQLHwSyncSource, reinterpret_cast<void**>(&sync)), S_OK);
    EXPECT_EQ(sync->Op1(), -1);
    EXPECT_EQ(sync->Op2(1, nullptr), E_NOTIMPL);
    EXPECT_EQ(sync->Op5(nullptr), E_NOTIMPL);
    sync->Release();
    EXPECT_EQ(out->Start(), E_UNEXPECTED);
    EXPECT_EQ(out->QueryInterface(IID_IKQHwEnumVideoFormats, reinterpret_cast<void**>(&sync)), E_NOINTERFACE);
    out->Release();
}

TEST(LowerHals, FailedInitialisationDropsThatLowerHal)
{
    // The sixth value of a spec is the answer to Initialize.
    Fixture f({{CLSID_SoftwareLowerVideoHAL, {}, false, S_OK, true, S_OK},
               {CLSID_PreferredLowerHAL0, {}, false, S_OK, true, E_ABORT}});
    // The preferred lower HAL fails first; the later success is the answer.
    EXPECT_EQ(f.control->Initialize(), S_OK);
    EXPECT_EQ(CLowHalManager::LowerHalCount(), 1);
    tagKQLHwDescription description{};
    ASSERT_EQ(f.control->GetDescription(&description), S_OK);
    EXPECT_EQ(description.clsidHal, CLSID_SoftwareLowerVideoHAL);
    // GPU bit cleared unless the GPU can be used.
    EXPECT_EQ(f.control->GetFlags() & 1u, 1u);
}

TEST(LowerHals, WithoutUserInterfaceOnlyTheSoftwareLowerHalIsCreated)
{
    const auto folder = tovaline_test::MakeTempFolder("fennix_lower_hals");
    // A folder left by an earlier run is removed first, so that the registry starts out empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string bin = TOVALINE_BIN_DIR;
    const std::filesystem::path db = folder / "registry.db";
    platform::SetRegistryPath(platform::FromUtf8(db.string()));
    KQTermGenericObjects();
    setenv("BRAMELPATH", bin.c_str(), 1);
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + db.string() + "' install '" + bin +
                                "' register '" + bin + "/libDruvel.so' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    KQSetRunningMode(KQRUNMODE_NOUI);
    {
        // The inner block ends with the control released, before the generic objects that its
        // lower HAL came from are taken down.
        auto* control = new CLowHalControl;
        ASSERT_EQ(control->CreateLowerHALs(), S_OK);
        // A second creation is answered with S_FALSE and adds nothing: the count stays 1.
        EXPECT_EQ(control->CreateLowerHALs(), S_FALSE);
        EXPECT_EQ(CLowHalManager::LowerHalCount(), 1);
        tagKQLHwDescription description{};
        description.dwSize = sizeof description;
        ASSERT_EQ(control->GetDescription(&description), S_OK);
        EXPECT_EQ(description.clsidHal, CLSID_SoftwareLowerVideoHAL);
        ASSERT_EQ(control->Initialize(), S_OK);

        // The software lower HAL's output has no sync source.
        IKQLHwVideoOut* video = nullptr;
        ASSERT_EQ(control->CreateResource(LHRES_VideoOut, IID_IKQLHwVideoOut, 1, reinterpret_cast<void**>(&video)),
                  S_OK);
        IKQLHwSyncSource* sync = nullptr;
        ASSERT_EQ(video->QueryInterface(IID_IKQLHwSyncSource, reinterpret_cast<void**>(&sync)), S_OK);
        EXPECT_EQ(sync->Op1(), -1);
        EXPECT_EQ(sync->Op3(0, nullptr), E_NOTIMPL);
        IKQHwEnumVideoFormats* formats = nullptr;
        ASSERT_EQ(video->EnumFormats(&formats), S_OK);
        tagKQHwVideoFormat first{};
        ULONG fetched = 0;
        // S_OK for a count of 1 shows that the list is not empty, so the lookup below uses a
        // format really on offer. Its index is 0 because there is a single lower HAL.
        EXPECT_EQ(formats->Next(1, &first, &fetched), S_OK);
        EXPECT_EQ(CLowHalManager::FindLowerHalForFormat(&first), 0);
        formats->Release();
        sync->Release();
        IUnknown* unknown = video;
        EXPECT_EQ(control->ReleaseResource(LHRES_VideoOut, &unknown), S_OK);
        control->Release();
    }
    // The running mode is process-wide and is put back for the tests that follow.
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    KQTermGenericObjects();
    std::filesystem::remove_all(folder);
}
