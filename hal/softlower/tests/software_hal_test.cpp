/*
 * Tests the software lower HAL from both sides: through the module's entry points and COM
 * interfaces, and through the node classes behind them, reached by ClassCast. A test makes the
 * control, asks it for input, output and resizer resources, gives these back and releases the
 * control last. Tests that depend on the clock install a ManualTime first, then move it by hand
 * while the output's own thread follows, so they poll for that thread's progress. Helper nodes
 * stand in the graph as a tap or as an end point to record frames or to steer format matching.
 */
#include "enumerators.h"
#include "format_table.h"
#include "manual_time.h"
#include "nodes.h"
#include "time_source.h"
#include "video_control.h"

#include <corbel/hal.h>
#include <druvel/shown_frames.h>
#include <oskel/oskel.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

// The tests call the entry points directly, so a class factory can be had without the HAL being
// registered first.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

namespace druvel {
// The id and value pairs that registration has to write; the first test compares them one by one
// with what the registry then holds.
std::vector<std::pair<DWORD, DWORD>> CodecProperties();
}

using namespace druvel;

namespace {

using druvel_test::ManualTime;

// Gives a test its own registry file in its own folder, so what one test registers is not there
// for the next.
class SoftwareHal : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The running test's name becomes part of the folder's name. Removing and creating the
        // folder again makes it start empty even if an earlier run ended before TearDown.
        m_folder = tovaline_test::MakeTempFolder(std::string("druvel_") + info->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // This has to come before a test registers the HAL, since the registry calls in the test
        // body are meant to reach this file.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
    }
    void TearDown() override
    {
        // A ManualTime is a local of the test body and is gone by now, so the pointer to it must
        // not stay set for the next test.
        SetTimeSource(nullptr);
        std::filesystem::remove_all(m_folder);
    }

    // Goes through the class factory as a client would. The caller owns the returned reference and
    // must release it. The checks are EXPECT because ASSERT returns without a value and so
    // compiles only in functions that return void.
    static IKQLHwVideoControl* CreateControl()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(DllGetClassObject(CLSID_SoftwareLowerHAL, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        IKQLHwVideoControl* control = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQLHwVideoControl, reinterpret_cast<void**>(&control)), S_OK);
        factory->Release();
        return control;
    }

    // Wraps a plain format in the record that SetFormat takes. Fields not set here are zero from
    // the initialiser, and dwSize must hold the size of the outer record, not that of the format
    // inside it.
    static tagKQHwVideoStorageFormat Storage(const tagKQHwVideoFormat& format)
    {
        tagKQHwVideoStorageFormat s{};
        s.dwSize = sizeof s;
        s.format = format;
        s.dwHalFields[0] = 288;
        s.vcid = 1;
        s.dRatio = 1.0;
        return s;
    }

    // Returns the first table entry that fits all three values. The rate is compared exactly,
    // which suits whole rates such as 25 or 48; a fractional rate would have to be given as the
    // very double in the table. Without a match the test is marked as failed but goes on with a
    // zeroed record.
    static tagKQHwVideoFormat FindEntry(DWORD configuration, double rate, const GUID& image)
    {
        for (const FormatEntry& e : FormatTable())
            if (e.configuration == configuration && e.rate == rate && *e.imageFormat == image)
                return MakeFormatRecord(e);
        ADD_FAILURE() << "no entry";
        return {};
    }

    std::filesystem::path m_folder;
};

TEST_F(SoftwareHal, RegistersAsALowerVideoHalWithItsCodecProperties)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(KQOpenHALRegKey(0, L"Hardware\\Lower Video\\SW", KEY_READ, &key), S_OK);
    wchar_t clsid[64] = {};
    // RegGetValueW takes the room in bytes and writes back the size it used, so size is set again
    // before each read.
    DWORD size = sizeof clsid;
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Clsid", RRF_RT_REG_SZ, nullptr, clsid, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(clsid), L"{740AE0E1-5AE0-11D1-9181-00A0243E367D}");
    // A start value other than the expected 0 shows that the call really wrote the result.
    DWORD alpha = 9;
    size = sizeof alpha;
    EXPECT_EQ(RegGetValueW(key, nullptr, L"SampleHasAlpha", RRF_RT_REG_DWORD, nullptr, &alpha, &size), ERROR_SUCCESS);
    EXPECT_EQ(alpha, 0u);
    HKEY codecs = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key, L"CodecProperties", 0, KEY_READ, &codecs), ERROR_SUCCESS);
    const auto expected = CodecProperties();
    ASSERT_EQ(expected.size(), 236u);
    DWORD count = 0;
    // Counts the pairs that were both found and equal, so a missing id and a wrong value both
    // lower the count below 236. The 99 set afresh in each round keeps an earlier value from
    // passing for this one.
    for (const auto& [id, value] : expected) {
        DWORD stored = 99;
        size = sizeof stored;
        if (RegGetValueW(codecs, nullptr, std::to_wstring(id).c_str(), RRF_RT_REG_DWORD, nullptr, &stored, &size) ==
                ERROR_SUCCESS &&
            stored == value)
            ++count;
    }
    EXPECT_EQ(count, 236u);
    // The two ends pin the list itself, as the loop above would accept wrong pairs so long as the
    // registry held the same ones.
    EXPECT_EQ(expected.front(), (std::pair<DWORD, DWORD>{2000, 3}));
    EXPECT_EQ(expected.back(), (std::pair<DWORD, DWORD>{3419, 2}));
    RegCloseKey(codecs);
    RegCloseKey(key);

    GUID found[8] = {};
    // Goes in as the room in the array and comes back as the number of HALs found, which is 1
    // because the registry file belongs to this test.
    ULONG n = 8;
    ASSERT_EQ(KQHWGetLowerVideoHALCLSIDs(found, &n), S_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(found[0], CLSID_SoftwareLowerHAL);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

// Walks the table once entry by entry and once in a single large request, and checks that both
// ways give the same number of entries.
TEST_F(SoftwareHal, FormatTableHas696EntriesAndTheFirstIsTheDefault)
{
    auto* formats = new CLHALEnumVideoFormats(false, nullptr);
    tagKQHwVideoFormat record{};
    ULONG fetched = 0;
    ASSERT_EQ(formats->Next(1, &record, &fetched), S_OK);
    EXPECT_EQ(record.dwSize, 88u);
    EXPECT_EQ(record.dwVersion, 3u);
    EXPECT_EQ(record.videoConfig, 2);
    EXPECT_EQ(record.dwWidth, 720u);
    EXPECT_EQ(record.dwHeight, 486u);
    // The cast cuts off the fraction, so a rate of 30000/1001 passes: a hundred times it is about
    // 2997.003, which becomes 2997.
    EXPECT_EQ(static_cast<LONG>(record.dFrameRate * 100), 2997);
    EXPECT_EQ(record.idImageFormat, MFIF_CbYCrY_16);
    // The number above bit 20 is 1 for this entry, with the flags 0x6C below it. A later test
    // changes just that upper number to get a format the table does not hold.
    EXPECT_EQ(record.dwAttributes, (1u << 20) | 0x6Cu);
    EXPECT_EQ(record.dwAncillaryLines, 10u);
    EXPECT_EQ(record.dwAspectNumerator, 4u);
    // Starts at 1 because the first record was fetched above. The call that ends the loop must
    // also set fetched to 0.
    ULONG total = 1;
    while (formats->Next(1, &record, &fetched) == S_OK)
        ++total;
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(total, 696u);
    // Only one entry of configuration 1 is the default.
    int defaults = 0;
    // The condition is a bool that adds 0 or 1 to the count.
    for (const FormatEntry& e : FormatTable())
        defaults += (e.flags & 0x8) && e.configuration == 1;
    EXPECT_EQ(defaults, 1);
    formats->Reset();
    // Four more than the table holds, so the request can be met only in part: S_FALSE together
    // with the 696 records that were there.
    tagKQHwVideoFormat many[700];
    EXPECT_EQ(formats->Next(700, many, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 696u);
    EXPECT_EQ(formats->Clone(nullptr), E_NOTIMPL);
    formats->Release();
}

// The connector enumerator has two interfaces, one for inputs and one for outputs, on one object
// with one reference count.
TEST_F(SoftwareHal, ConnectorsAreFour)
{
    auto* io = new CLHALEnumVideoIo;
    tagKQHwVideoConnector records[10] = {};
    ULONG fetched = 0;
    // Asking for no records is an error, while asking for more than there are is a partial success
    // with S_FALSE.
    EXPECT_EQ(io->Next(0, records, &fetched), E_INVALIDARG);
    EXPECT_EQ(io->Next(10, records, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 4u);
    EXPECT_EQ(records[0].dwId, 5u);
    EXPECT_EQ(std::u16string(records[0].szName), u"Serial Digital");
    EXPECT_EQ(std::u16string(records[3].szName), u"S-Video");
    // One count serves both faces; a null out-pointer is an invalid argument.
    EXPECT_EQ(io->QueryInterface(IID_IKQHwEnumVideoInputs, nullptr), E_INVALIDARG);
    // Not null at the start, so the check below proves that a refused QueryInterface clears the
    // pointer.
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(io->QueryInterface(IID_IKQLHwIOCodec, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    // COM tells objects apart by their IUnknown pointer, so it has to be the same one each time;
    // here it is the inputs face.
    ASSERT_EQ(io->QueryInterface(IID_IUnknown, &face), S_OK);
    EXPECT_EQ(face, static_cast<IKQHwEnumVideoInputs*>(io));
    ASSERT_EQ(io->QueryInterface(IID_IKQHwEnumVideoOutputs, &face), S_OK);
    EXPECT_EQ(face, static_cast<IKQHwEnumVideoOutputs*>(io));
    // The object starts with one reference and the two successful queries add two, so this AddRef
    // gives 4. The four releases then go through both faces and must count down to 0 without a
    // gap.
    EXPECT_EQ(static_cast<IKQHwEnumVideoOutputs*>(io)->AddRef(), 4u);
    EXPECT_EQ(static_cast<IKQHwEnumVideoOutputs*>(io)->Release(), 3u);
    EXPECT_EQ(static_cast<IKQHwEnumVideoOutputs*>(io)->Release(), 2u);
    EXPECT_EQ(static_cast<IKQHwEnumVideoInputs*>(io)->Release(), 1u);
    EXPECT_EQ(static_cast<IKQHwEnumVideoInputs*>(io)->Release(), 0u);
}

// Follows the control's life from creation to the point where the module may unload, with the
// limits on its resources in between.
TEST_F(SoftwareHal, ControlHandsOutItsResources)
{
    IKQLHwVideoControl* control = CreateControl();
    IKQLHwVideoControl* again = CreateControl();
    // While one reference is held the factory hands out the same control again, so the second
    // pointer needs a Release of its own.
    EXPECT_EQ(control, again);
    again->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_SoftwareLowerHAL, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
    factory->Release();

    tagKQLHwDescription description{};
    ASSERT_EQ(control->GetDescription(&description), S_OK);
    EXPECT_EQ(description.dwSize, 164u);
    EXPECT_EQ(description.clsidHal, CLSID_SoftwareLowerHAL);
    EXPECT_EQ(std::u16string(description.szName), u"Software Lower HAL");

    // The two refused calls below differ from a good one in one argument each: the 2 gives
    // E_INVALIDARG, the unknown resource GUID gives E_FAIL.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(control->CreateResource(RESOURCE_VideoOut, IID_IKQIdentify, 2, &out), E_INVALIDARG);
    EXPECT_EQ(control->CreateResource(GUID_NULL, IID_IKQIdentify, 1, &out), E_FAIL);
    DWORD count = 0;
    EXPECT_EQ(control->GetAvailableResources(GUID_NULL, &count), E_FAIL);
    IUnknown* out1 = nullptr;
    IUnknown* out2 = nullptr;
    IUnknown* out3 = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoOut, IID_IKQIdentify, 1, reinterpret_cast<void**>(&out1)), S_OK);
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoOut2, IID_IKQLHwVideoOut, 1, reinterpret_cast<void**>(&out2)),
              S_OK);
    // Two outputs are handed out at this point, so one more is refused and its pointer stays null.
    // After out2 is given back the same request succeeds.
    EXPECT_EQ(control->CreateResource(RESOURCE_VideoOut, IID_IKQIdentify, 1, reinterpret_cast<void**>(&out3)), E_FAIL);
    EXPECT_EQ(out3, nullptr);
    // The output was made as RESOURCE_VideoOut2 and through another interface, yet is given back
    // as RESOURCE_VideoOut. ReleaseResource sets the caller's pointer to null.
    ASSERT_EQ(control->ReleaseResource(RESOURCE_VideoOut, &out2), S_OK);
    EXPECT_EQ(out2, nullptr);
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoOut, IID_IKQIdentify, 1, reinterpret_cast<void**>(&out3)), S_OK);
    // No sync source, output converter or GPU support in this lower HAL.
    void* face = nullptr;
    EXPECT_EQ(out1->QueryInterface(IID_IKQLHwSyncSource, &face), E_NOINTERFACE);
    EXPECT_EQ(out1->QueryInterface(IID_IKQLHwOutputConverter, &face), E_NOINTERFACE);
    EXPECT_EQ(out1->QueryInterface(IID_IKQLHwOutputGPUSupport, &face), E_NOINTERFACE);

    IUnknown* in1 = nullptr;
    IUnknown* in2 = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQLHwVideoIn, 1, reinterpret_cast<void**>(&in1)), S_OK);
    // There is one input: a second request fails, even for another interface, until the first is
    // given back.
    EXPECT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQIdentify, 1, reinterpret_cast<void**>(&in2)), E_FAIL);
    ASSERT_EQ(control->ReleaseResource(RESOURCE_VideoIn, &in1), S_OK);
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQIdentify, 1, reinterpret_cast<void**>(&in2)), S_OK);

    IUnknown* resizer = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_Resizer, IID_IKQIdentify, 1, reinterpret_cast<void**>(&resizer)), S_OK);
    EXPECT_EQ(resizer->QueryInterface(IID_IKQLHwEditDisplayResizer, &face), E_NOINTERFACE);

    DWORD capabilities = 0;
    ASSERT_EQ(control->GetStorageCapabilities(&capabilities, nullptr), S_OK);
    EXPECT_EQ(capabilities, 387u); // the default format has flag 0x4

    IUnknown* mill = nullptr;
    ASSERT_EQ(control->GetNodeMill(&mill), S_OK);
    // The static_cast relies on GetNodeMill returning the IKQIdentify face as its IUnknown.
    // ClassCast leads to the implementing class, and the test releases just the one reference it
    // got from GetNodeMill.
    auto* identify = static_cast<IKQIdentify*>(mill);
    auto* asMill = static_cast<nodeMill*>(identify->ClassCast(CLSID_nodeMill));
    ASSERT_NE(asMill, nullptr);
    AttrTypePixelFormat tag;
    EXPECT_FALSE(asMill->Cvtr(tag, nullptr, nullptr, 0));
    mill->Release();

    // Every chain the upper HAL builds plays here.
    DWORD flag = 7;
    tagKQHwVideoFormat format{};
    EXPECT_EQ(control->CheckChain(&flag, nullptr, &format, 0, 10, 0), S_OK);
    EXPECT_EQ(flag, 0u);

    // The resources go back before the control. Its Release must then report 0, and only after
    // that does DllCanUnloadNow change from S_FALSE to S_OK.
    control->ReleaseResource(RESOURCE_Resizer, &resizer);
    control->ReleaseResource(RESOURCE_VideoIn, &in2);
    control->ReleaseResource(RESOURCE_VideoOut, &out1);
    control->ReleaseResource(RESOURCE_VideoOut, &out3);
    EXPECT_EQ(control->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(SoftwareHal, FormatsOutsideTheTableAreRefusedAndTheOldOneKept)
{
    IKQLHwVideoControl* control = CreateControl();
    IKQLHwVideoIn* in = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQLHwVideoIn, 1, reinterpret_cast<void**>(&in)), S_OK);
    tagKQHwVideoStorageFormat before{};
    in->GetFormat(&before);
    tagKQHwVideoFormat wrong = FindEntry(2, 25, MFIF_CbYCrY_16);
    // Keeps the low 20 bits of a valid entry and puts 99 above them, so the record differs from
    // the table in this one number and nothing else can cause the refusal.
    wrong.dwAttributes = (99u << 20) | (wrong.dwAttributes & 0xFFFFF);
    const tagKQHwVideoStorageFormat request = Storage(wrong);
    // The literal does not fit a signed 32-bit value, hence the cast; its top bit is set, which
    // makes it a failure code.
    EXPECT_EQ(in->SetFormat(&request), static_cast<HRESULT>(0xD62E2C06));
    tagKQHwVideoStorageFormat after{};
    in->GetFormat(&after);
    EXPECT_EQ(after.format.dwAttributes, before.format.dwAttributes);
    EXPECT_EQ(after.format.dwWidth, 720u);
    EXPECT_EQ(after.format.dwHeight, 486u);
    // The same entry without the change is accepted. The height going from 486 to 576 shows that a
    // good SetFormat does take effect.
    const tagKQHwVideoStorageFormat good = Storage(FindEntry(2, 25, MFIF_CbYCrY_16));
    EXPECT_EQ(in->SetFormat(&good), S_OK);
    in->GetFormat(&after);
    EXPECT_EQ(after.format.dwHeight, 576u);
    // ReleaseResource wants the address of an IUnknown pointer and clears that one, so the typed
    // pointer is left as it was and must not be used after the call.
    IUnknown* unknown = in;
    control->ReleaseResource(RESOURCE_VideoIn, &unknown);
    control->Release();
}

// Reads the output's status under its lock.
struct Status {
    DWORD dropped = 0, shown = 0, queued = 0;
    int64_t time = 0;
};
// One call fills the four values, so they belong to the same moment. Separate calls could straddle
// a period and give counts that do not fit together.
Status ReadStatus(IKQLHwVideoOut* out)
{
    Status s;
    out->GetStatus(&s.dropped, &s.shown, &s.queued, &s.time);
    return s;
}

// A picture told by its bytes without keeping them.
uint64_t Digest(const unsigned char* bytes, size_t size)
{
    // Works in the manner of FNV-1a: xor a byte in, then multiply by the prime, with wrap-around
    // modulo 2^64. The order of the bytes therefore counts. A null pointer skips the loop and
    // leaves a value that depends on the size alone.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; bytes && i < size; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h ^ size;
}

// Checks each frame's picture before it goes to the output.
class FrameCheck final : public SoftNode {
public:
    // One input, so the node can sit between the HAL's input and the resizer.
    FrameCheck() : SoftNode(1, 0) {}
    void DumpDottyLabel(std::ostream& os) override { os << "check"; }
    // Hands on the buffer of the node below, so the input writes straight into what the output
    // will get and this node needs no pool.
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override { return OutputNode()->GetOutputBuffer(out); }
    // Records the frame first and passes it on last, while its bytes are still as the input left
    // them. Stamp, format, digest and time are added for each frame, so the same index in those
    // lists means the same frame.
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t time) override
    {
        GUID format{};
        ULONG w = 0, h = 0;
        buffer->GetImageFormat(&format, nullptr, nullptr, &w, &h);
        IKQImage* image = nullptr;
        uint64_t stamp = 0;
        buffer->GetTimeStamp(&stamp);
        stamps.push_back(static_cast<int64_t>(stamp));
        // A colour is added only when both the image and its conversion succeed. A failure would
        // make this list shorter than the others, which the test catches by asking for exactly 50.
        if (SUCCEEDED(buffer->GetIKQImage(reinterpret_cast<void**>(&image)))) {
            // The first pixel pair is enough to tell the colour.
            IKQImage* rgb = nullptr;
            if (SUCCEEDED(
                    qbILCreateAndAllocImage(IID_IKQImage, 2, 1, MFIF_RGB_RAW_24, 0, reinterpret_cast<void**>(&rgb)))) {
                // Two pixels wide because neighbouring pixels share their colour samples in 4:2:2
                // video.
                const qbILBox corner{0, 0, 2, 1};
                if (SUCCEEDED(qbILConvertImage(image, rgb, VEMTUID_NULL, qbILGetAllFlags(), &corner, nullptr, 15))) {
                    void* pixels = nullptr;
                    rgb->GetPixels(&pixels);
                    const auto* p = static_cast<const unsigned char*>(pixels);
                    colours.push_back({p[0], p[1], p[2]});
                }
                rgb->Release();
            }
            image->Release();
        }
        formats.push_back(format);
        unsigned char* bytes = nullptr;
        ULONG size = 0;
        buffer->GetImageData(&bytes, &size);
        digests.push_back(Digest(bytes, size));
        times.push_back(time);
        return OutputNode()->AcceptBuffer(buffer, 0, time);
    }
    // Agrees to everything, so the formats are settled between its neighbours as if this node were
    // not there.
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool CanProduce(AttrDomain) override { return true; }
    bool CanProduce(AttrPixelFormat) override { return true; }
    std::vector<std::array<unsigned char, 3>> colours;
    std::vector<int64_t> stamps;
    std::vector<GUID> formats;
    std::vector<uint64_t> digests;
    std::vector<int64_t> times;
};

// Runs a whole graph, from input through check and resizer to output, for two seconds of manual
// time, then lets it run dry and looks at what the output kept.
TEST_F(SoftwareHal, InputResizerOutputGraphRunsOnTheClock)
{
    // Installed before the control creates an output, so the output's thread measures its periods
    // on this time from the beginning.
    ManualTime time;
    SetTimeSource(&time);
    IKQLHwVideoControl* control = CreateControl();
    IUnknown *inUnknown = nullptr, *outUnknown = nullptr, *resizerUnknown = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQIdentify, 1, reinterpret_cast<void**>(&inUnknown)),
              S_OK);
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoOut, IID_IKQIdentify, 1, reinterpret_cast<void**>(&outUnknown)),
              S_OK);
    ASSERT_EQ(control->CreateResource(RESOURCE_Resizer, IID_IKQIdentify, 1, reinterpret_cast<void**>(&resizerUnknown)),
              S_OK);
    // These resources were requested as IKQIdentify, which makes the inner cast valid. ClassCast
    // returns an untyped pointer, so the class named in the outer cast must be the one its CLSID
    // stands for. The test does not release these node pointers.
    auto node = [](IUnknown* u) {
        return static_cast<ExecNode*>(static_cast<IKQIdentify*>(u)->ClassCast(CLSID_ExecNode));
    };
    ExecNode* in = node(inUnknown);
    ExecNode* out = node(outUnknown);
    ExecNode* resizer = node(resizerUnknown);
    IKQLHwVideoIn* inFace = nullptr;
    IKQLHwVideoOut* outFace = nullptr;
    ASSERT_EQ(inUnknown->QueryInterface(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&inFace)), S_OK);
    ASSERT_EQ(outUnknown->QueryInterface(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&outFace)), S_OK);

    // 720 x 576 at 25 frames a second in 10-bit YCbCr: filled in 8 bits and converted.
    const tagKQHwVideoStorageFormat format = Storage(FindEntry(2, 25, MFIF_CbYCrY_10_6));
    ASSERT_EQ(inFace->SetFormat(&format), S_OK);
    ASSERT_EQ(outFace->SetFormat(&format), S_OK);
    DWORD free = 0;
    outFace->GetFreeBuffers(&free);
    EXPECT_EQ(free, 30u);

    auto* check = new FrameCheck;
    ASSERT_EQ(Connect(in, check, 0), S_OK);
    ASSERT_EQ(Connect(check, resizer, 0), S_OK);
    // A wrong input number is refused, and the proper connection right after it must still work.
    ASSERT_EQ(out->Connect(2, resizer, 0), E_INVALIDARG);
    ASSERT_EQ(Connect(resizer, out, 0), S_OK);

    tagKQHwVideoStorageFormat unused{};
    int64_t t = 0;
    // Prime the queue so that the clock starts on the first frame.
    auto produce = [&] {
        // The input answers busy on every second request for a new time, so one more try is
        // enough; a second busy answer would be a real failure.
        HRESULT hr = in->ReadyResources(t, nullptr, nullptr);
        if (hr == KQHW_E_NODE_BUSY)
            hr = in->ReadyResources(t, nullptr, nullptr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(in->Execute(0, t, unused), S_OK);
        // Frame times go up by 2, so the 50 frames made below have the times 0 to 98.
        t += 2;
    };
    auto* output = static_cast<CVideoOutNode*>(static_cast<IKQIdentify*>(out)->ClassCast(CLSID_CVideoOutNode));
    ASSERT_NE(output, nullptr);
    // Each period ends when the output thread has handled it and pulsed its clock.
    auto period = [&] {
        // Time may move only while the output thread is inside WaitFor. It takes its deadline from
        // the time at which it enters, so moving on earlier would push the deadline out and lose a
        // period. The loop gives up after 50000 short sleeps, about five seconds or more, so a
        // stuck thread ends in a failed check and not in a hang.
        for (int i = 0; i < 50000 && time.waiting == 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // One frame period at 25 frames a second.
        time.Advance(40);
        for (int i = 0; i < 50000 && output->Clock().LastPulse() != time.Now(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Read only to show the clock's state if the check below fails.
        int64_t f = 0;
        const uint64_t m = output->Clock().CurrentFrame(&f);
        ASSERT_EQ(output->Clock().LastPulse(), time.Now()) << f << " " << m;
    };
    IKQLHwShownFrames* kept = nullptr;
    ASSERT_EQ(outUnknown->QueryInterface(IID_IKQLHwShownFrames, reinterpret_cast<void**>(&kept)), S_OK);
    ASSERT_EQ(kept->KeepShownFrames(5), S_OK);
    period(); // one period with the clock stopped
    produce();
    ASSERT_EQ(outFace->Start(), S_OK);
    // The start lets the first frame go at once.
    for (int i = 0; i < 50000 && ReadStatus(outFace).shown == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(ReadStatus(outFace).shown, 1u);
    // Two seconds: one frame made and one frame period passed at a time.
    for (int n = 1; n <= 50; ++n) {
        // The frame for the first round was made before the start, so the loop makes 49 more and
        // the total is 50.
        if (n > 1)
            produce();
        period();
    }
    Status s = ReadStatus(outFace);
    // The start already showed the first frame, so the first period can find the queue empty. That
    // accounts for the one drop allowed here and for the range instead of a fixed number.
    EXPECT_GE(s.shown, 49u);
    EXPECT_LE(s.shown, 50u);
    EXPECT_LE(s.dropped, 1u);
    const DWORD droppedWhileRunning = s.dropped;
    // Without frames every period is a drop.
    for (int n = 1; n <= 10; ++n)
        period();
    s = ReadStatus(outFace);
    EXPECT_EQ(s.dropped, droppedWhileRunning + 10);
    EXPECT_EQ(s.queued, 0u);

    // The output kept the last five frames it showed, in the order shown, as they reached it.
    DWORD keptCount = 0;
    ASSERT_EQ(kept->GetShownFrameCount(&keptCount), S_OK);
    ASSERT_EQ(keptCount, 5u);
    std::vector<unsigned char> picture;
    for (DWORD k = 0; k < keptCount; ++k) {
        tagKQLHwShownFrame record{};
        // Asks first without a buffer to learn the size of the picture, then again with that much
        // room.
        ASSERT_EQ(kept->GetShownFrame(k, &record, nullptr, 0), S_OK);
        EXPECT_EQ(record.idImageFormat, MFIF_CbYCrY_10_6);
        EXPECT_EQ(record.dwWidth, 720u);
        EXPECT_EQ(record.dwHeight, 576u);
        // Kept frames run from oldest to newest, 2 apart. If the last shown time is 98, the frame
        // at k = 0 must have 98 - 2 * 4 = 90 and the one at k = 4 has 98.
        EXPECT_EQ(record.time, s.time - 2 * static_cast<int64_t>(keptCount - 1 - k));
        picture.assign(record.cbImage, 0);
        ASSERT_EQ(kept->GetShownFrame(k, &record, picture.data(), record.cbImage), S_OK);
        // Finds the frame by its time in the check node's list; the same position in the digests
        // then tells whether the kept picture is the one that was sent.
        const auto sent = std::find(check->times.begin(), check->times.end(), record.time);
        ASSERT_NE(sent, check->times.end());
        EXPECT_EQ(Digest(picture.data(), picture.size()),
                  check->digests[static_cast<size_t>(sent - check->times.begin())])
            << "kept frame " << k;
    }
    tagKQLHwShownFrame record{};
    ASSERT_GT(picture.size(), 1u);
    // One byte too little must be refused with an error, not answered with a cut-off picture.
    EXPECT_EQ(kept->GetShownFrame(0, &record, picture.data(), static_cast<ULONG>(picture.size() - 1)),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(kept->GetShownFrame(keptCount, &record, nullptr, 0), E_INVALIDARG);
    // A smaller count lets the oldest go.
    ASSERT_EQ(kept->GetShownFrame(4, &record, nullptr, 0), S_OK);
    const int64_t newest = record.time;
    ASSERT_EQ(kept->KeepShownFrames(2), S_OK);
    ASSERT_EQ(kept->GetShownFrameCount(&keptCount), S_OK);
    EXPECT_EQ(keptCount, 2u);
    // With two frames left, index 1 is the newest, so an equal time shows that the older ones were
    // let go.
    ASSERT_EQ(kept->GetShownFrame(1, &record, nullptr, 0), S_OK);
    EXPECT_EQ(record.time, newest);
    ASSERT_EQ(kept->ClearShownFrames(), S_OK);
    ASSERT_EQ(kept->GetShownFrameCount(&keptCount), S_OK);
    EXPECT_EQ(keptCount, 0u);
    kept->Release();

    // One colour for each produced frame, whether or not the output later dropped it, since the
    // check node sits before the output.
    ASSERT_EQ(check->colours.size(), 50u);
    // The eight colours the input steps through, one for each frame, in RGB; 204 is 80 percent of
    // 255.
    const int expected[8][3] = {{204, 204, 204}, {204, 204, 0}, {0, 204, 204}, {0, 204, 0},
                                {204, 0, 204},   {204, 0, 0},   {0, 0, 204},   {0, 0, 0}};
    // The test does not fix which colour comes first: it looks up the first frame's colour and
    // counts on from there. No match gives 8, which the next check stops before it can be used.
    const int first = static_cast<int>(std::find_if(std::begin(expected), std::end(expected),
                                                    [&](const int* c) {
                                                        return std::abs(c[0] - check->colours[0][0]) <= 3 &&
                                                               std::abs(c[1] - check->colours[0][1]) <= 3 &&
                                                               std::abs(c[2] - check->colours[0][2]) <= 3;
                                                    }) -
                                       std::begin(expected));
    ASSERT_LT(first, 8);
    for (size_t i = 0; i < check->colours.size(); ++i) {
        // The cycle wraps after eight: with first = 2, frame 7 is compared with entry (2 + 7) % 8
        // = 1. The tolerance of 3 leaves room for rounding in the conversions to YCbCr and back.
        const int* c = expected[(first + static_cast<int>(i)) % 8];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(check->colours[i][static_cast<size_t>(k)], c[k], 3) << "frame " << i;
        EXPECT_EQ(check->formats[i], MFIF_CbYCrY_10_6);
        if (i > 0) {
            // 1/25 of a second in nanoseconds, so the stamps follow the frame rate and not the
            // frame times, which go up by 2.
            EXPECT_EQ(check->stamps[i] - check->stamps[i - 1], 40000000) << "frame " << i;
        }
    }

    // The output stops before the graph is taken apart, so its thread shows no more frames while
    // the links are being cut.
    ASSERT_EQ(outFace->Stop(), S_OK);
    in->DisconnectAtInput(0);
    check->DisconnectAtInput(0);
    resizer->DisconnectAtInput(0);
    out->DisconnectAtInput(0);
    // Released after its own input and the resizer's are cut, when the graph no longer leads
    // through it. The faces from QueryInterface are released as well before the resources go back.
    check->Release();
    inFace->Release();
    outFace->Release();
    control->ReleaseResource(RESOURCE_VideoIn, &inUnknown);
    control->ReleaseResource(RESOURCE_VideoOut, &outUnknown);
    control->ReleaseResource(RESOURCE_Resizer, &resizerUnknown);
    EXPECT_EQ(control->Release(), 0u);
}

// A node that produces only what it is told and takes buffers from its own pool.
class Stub final : public SoftNode {
public:
    // A small picture is enough here. The pool is given its buffer size, then its client and is
    // then made ready, so GetOutputBuffer can serve from it at once.
    Stub(ULONG inputs, AttrPixelFormat pixel) : SoftNode(inputs, 0), m_pixel(pixel)
    {
        tagKQHwVideoFormat f{};
        f.dwSize = sizeof f;
        f.dwWidth = 64;
        f.dwHeight = 36;
        f.idImageFormat = MFIF_CbYCrY_16;
        m_pool.SetBufferSize(&f, 0, 0);
        m_pool.RegisterClient(1, 0, 4);
        m_pool.ReadyBuffers(0, 0);
    }
    void DumpDottyLabel(std::ostream& os) override { os << "stub"; }
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override { return m_pool.GetHwBuffer(out); }
    HRESULT AcceptBuffer(IKQLHwBuffer*, int, int64_t) override
    {
        ++accepted;
        return S_OK;
    }
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool CanProduce(AttrDomain) override { return true; }
    // The one answer that can be no: it lets a test decide which pixel format a neighbour is able
    // to match.
    bool CanProduce(AttrPixelFormat value) override { return value == m_pixel; }
    bool CanProduce(AttrColorModel) override { return true; }
    bool CanProduce(AttrComponentFormat) override { return true; }
    int accepted = 0;

private:
    AttrPixelFormat m_pixel;
    CHwBufferPool m_pool;
};

// Shows the rhythm that a caller of ReadyResources has to cope with, as the graph test does with
// its second try.
TEST_F(SoftwareHal, InputAnswersBusyEverySecondCall)
{
    IKQLHwVideoControl* control = CreateControl();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQIdentify, 1, reinterpret_cast<void**>(&unknown)), S_OK);
    auto* in = static_cast<ExecNode*>(static_cast<IKQIdentify*>(unknown)->ClassCast(CLSID_ExecNode));
    // Without a node at its output the input has nowhere to get a buffer from.
    EXPECT_EQ(in->ReadyResources(1, nullptr, nullptr), E_UNEXPECTED);
    auto* sink = new Stub(1, AttrPF_YCC422);
    ASSERT_EQ(Connect(in, sink, 0), S_OK);
    EXPECT_EQ(in->ReadyResources(2, nullptr, nullptr), S_OK);
    EXPECT_EQ(in->ReadyResources(2, nullptr, nullptr), S_OK); // the pending buffer is for this time
    // A new time after a success is answered with busy once and the next request succeeds: 2 is
    // ready, 3 busy, 4 ready, 5 busy. Asking again for the time 2 did not count as a new request.
    EXPECT_EQ(in->ReadyResources(3, nullptr, nullptr), KQHW_E_NODE_BUSY);
    EXPECT_EQ(in->ReadyResources(4, nullptr, nullptr), S_OK);
    EXPECT_EQ(in->ReadyResources(5, nullptr, nullptr), KQHW_E_NODE_BUSY);
    // Comes while the sink still exists, because the buffer the input holds came from the sink's
    // pool.
    in->Cleanup();
    sink->DisconnectAtInput(0);
    sink->Release();
    control->ReleaseResource(RESOURCE_VideoIn, &unknown);
    control->Release();
}

// Covers the limits of the queue: disabled it takes nothing, at 30 frames it reports busy, and a
// stop empties it.
TEST_F(SoftwareHal, OutputQueueHoldsBackAtThirtyAndRefusesWhenDisabled)
{
    ManualTime time;
    SetTimeSource(&time);
    IKQLHwVideoControl* control = CreateControl();
    IKQLHwVideoOut* out = nullptr;
    IKQLHwVideoIn* in = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoOut, IID_IKQLHwVideoOut, 1, reinterpret_cast<void**>(&out)), S_OK);
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQLHwVideoIn, 1, reinterpret_cast<void**>(&in)), S_OK);
    const tagKQHwVideoStorageFormat format = Storage(FindEntry(3, 50, MFIF_CbYCrY709_16));
    ASSERT_EQ(out->SetFormat(&format), S_OK);
    IUnknown* asUnknown = out;
    IKQIdentify* identify = nullptr;
    ASSERT_EQ(asUnknown->QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&identify)), S_OK);
    auto* outNode = static_cast<CVideoOutNode*>(identify->ClassCast(CLSID_CVideoOutNode));
    // The node stays valid after this because the output resource is still held through out.
    identify->Release();
    ASSERT_NE(outNode, nullptr);

    std::vector<unsigned char> memory(64);
    // The buffer lies over the test's own memory and starts with one reference, so memory has to
    // outlive its time in the queue.
    auto* buffer = new CKQHALHwBuffer(memory.data(), 64, 0, static_cast<lhBufferFormat>(1), static_cast<HW_Domain>(1),
                                      GUID_NULL, nullptr, 0, 0, 0);
    // Disabling the input makes the output refuse frames too. The S_FALSE is not a failure code,
    // so a caller that tests only with FAILED would not notice that the frame was not queued.
    ASSERT_EQ(in->Disable(), S_OK);
    EXPECT_EQ(out->SendBuffer(buffer, 0, nullptr), S_FALSE);
    DWORD queued = 9;
    out->GetStatus(nullptr, nullptr, &queued, nullptr);
    EXPECT_EQ(queued, 0u);
    ASSERT_EQ(in->Enable(), S_OK);
    // A stopped output queues frames and lets none go.
    for (int i = 0; i < 29; ++i)
        ASSERT_EQ(out->SendBuffer(buffer, i, nullptr), S_OK);
    // With 29 frames queued there is room for one more; the 30th makes the same call answer busy.
    EXPECT_EQ(outNode->ReadyResources(0, nullptr, nullptr), S_OK);
    ASSERT_EQ(out->SendBuffer(buffer, 29, nullptr), S_OK);
    EXPECT_EQ(outNode->ReadyResources(0, nullptr, nullptr), KQHW_E_NODE_BUSY);
    // Five frame periods at 50 frames a second, which must not take a frame from the queue of an
    // output that was not started.
    time.Advance(100);
    out->GetStatus(nullptr, nullptr, &queued, nullptr);
    EXPECT_EQ(queued, 30u);
    ASSERT_EQ(out->Stop(), S_OK);
    out->GetStatus(nullptr, nullptr, &queued, nullptr);
    EXPECT_EQ(queued, 0u);
    // The same buffer was queued 30 times. A count of 0 here means that the stop released each of
    // those references and that only the test's own was left.
    EXPECT_EQ(buffer->Release(), 0u); // the queue gave back every reference
    EXPECT_EQ(out->Op9(3), E_INVALIDARG);

    IUnknown* u = out;
    control->ReleaseResource(RESOURCE_VideoOut, &u);
    u = in;
    control->ReleaseResource(RESOURCE_VideoIn, &u);
    control->Release();
}

// Follows three queued frames through start, steady running and an empty queue, checking the
// counts after each period.
TEST_F(SoftwareHal, AStartedOutputLetsTheOldestFrameGoAtOnceAndOneFramePerPeriodAfterIt)
{
    ManualTime time;
    SetTimeSource(&time);
    IKQLHwVideoControl* control = CreateControl();
    IUnknown* outUnknown = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoOut, IID_IKQIdentify, 1, reinterpret_cast<void**>(&outUnknown)),
              S_OK);
    auto* output = static_cast<CVideoOutNode*>(static_cast<IKQIdentify*>(outUnknown)->ClassCast(CLSID_CVideoOutNode));
    ASSERT_NE(output, nullptr);
    // Plain conversions to base classes take no reference, so neither of these two pointers is
    // released.
    IKQLHwVideoOut* out = output;
    IKQLHwShownFrames* kept = output;
    const tagKQHwVideoStorageFormat format = Storage(FindEntry(2, 25, MFIF_CbYCrY_10_6));
    ASSERT_EQ(out->SetFormat(&format), S_OK);
    ASSERT_EQ(kept->KeepShownFrames(5), S_OK);
    // Polls because the output works on its own thread. After 50000 short sleeps it gives up, and
    // the last call of done decides the result.
    auto waitUntil = [](const std::function<bool()>& done) {
        for (int i = 0; i < 50000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return done();
    };
    auto keptCount = [&] {
        DWORD count = 0;
        kept->GetShownFrameCount(&count);
        return count;
    };
    // Periods pass with the clock stopped while three frames wait.
    std::vector<unsigned char> memory(65536);
    auto* buffer = new CKQHALHwBuffer(memory.data(), ULONG(memory.size()), 0, static_cast<lhBufferFormat>(0),
                                      static_cast<HW_Domain>(0), GUID_NULL, nullptr, 0, 0, 0);
    ASSERT_EQ(buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 8, 2), S_OK);
    // Three frames with the times 10, 12 and 14, all of them the same buffer, so the queue holds
    // three references to it.
    for (int64_t t = 10; t <= 14; t += 2)
        ASSERT_EQ(out->SendBuffer(buffer, t, nullptr), S_OK);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(waitUntil([&] { return time.waiting > 0; }));
        // The steps are shorter than the 40 ms period: three make 90 ms, or two periods and 10 ms,
        // so the start is not lined up with whole periods.
        time.Advance(30);
    }
    // The start lets the oldest frame go at the start frame, before any time passes.
    ASSERT_EQ(out->Start(), S_OK);
    // No time has been moved since the start, so the first frame must have gone without waiting
    // for a period to end.
    ASSERT_TRUE(waitUntil([&] { return keptCount() == 1; }));
    // Then one frame each period, in order and without a drop, until the queue runs dry.
    for (DWORD shown = 2; shown <= 4; ++shown) {
        // Both conditions are needed: the pulse shows that the current period has been handled,
        // and the count shows that the thread is waiting again and has its next deadline set.
        ASSERT_TRUE(waitUntil([&] { return time.waiting > 0 && output->Clock().LastPulse() == time.Now(); }));
        time.Advance(40);
        ASSERT_TRUE(waitUntil([&] { return output->Clock().LastPulse() == time.Now(); }));
        Status s = ReadStatus(out);
        // The rounds 2 and 3 show the remaining two frames without a drop. Round 4 finds the queue
        // empty, so shown stays at 3 and dropped becomes 1.
        EXPECT_EQ(s.shown, std::min<DWORD>(shown, 3)) << shown;
        EXPECT_EQ(s.dropped, shown <= 3 ? 0u : 1u) << shown;
    }
    // The period without a frame added nothing to the kept ones.
    ASSERT_EQ(keptCount(), 3u);
    uint64_t first = 0;
    for (DWORD k = 0; k < 3; ++k) {
        tagKQLHwShownFrame record{};
        ASSERT_EQ(kept->GetShownFrame(k, &record, nullptr, 0), S_OK);
        EXPECT_EQ(record.time, 10 + 2 * int64_t{k});
        // The first number is taken as it comes; what matters is that the numbers after it go up
        // by one without a gap.
        if (k == 0)
            first = record.number;
        EXPECT_EQ(record.number, first + k);
    }
    ASSERT_EQ(out->Stop(), S_OK);
    // The kept frames were not cleared by the test, yet no reference to the buffer may remain once
    // the output has stopped.
    EXPECT_EQ(buffer->Release(), 0u);
    control->ReleaseResource(RESOURCE_VideoOut, &outUnknown);
    control->Release();
}

// Sets the input to an RGB format before the resizer is made and checks that the resizer then
// matches RGB and turns down YCbCr.
TEST_F(SoftwareHal, ResizerMatchesTheCurrentColourModel)
{
    IKQLHwVideoControl* control = CreateControl();
    IKQLHwVideoIn* in = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_VideoIn, IID_IKQLHwVideoIn, 1, reinterpret_cast<void**>(&in)), S_OK);
    const tagKQHwVideoStorageFormat rgb = Storage(FindEntry(31, 48, MFIF_RGB_10LE));
    ASSERT_EQ(in->SetFormat(&rgb), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(control->CreateResource(RESOURCE_Resizer, IID_IKQIdentify, 1, reinterpret_cast<void**>(&unknown)), S_OK);
    // ClassCast returns an untyped pointer to the ExecNode part, so it has to become an ExecNode
    // first. Going straight to CResizerNode would give a wrong address if that base does not lie
    // at the start of the object.
    auto* resizer = static_cast<CResizerNode*>(
        static_cast<ExecNode*>(static_cast<IKQIdentify*>(unknown)->ClassCast(CLSID_ExecNode)));
    // Has no inputs, as it plays the node above the resizer, and can produce RGB alone.
    auto* up = new Stub(0, AttrPF_RGB);
    AttrTypeColorModel model;
    AttrTypePixelFormat pixel;
    EXPECT_TRUE(resizer->Match(model, up, 0));
    EXPECT_TRUE(resizer->Match(pixel, up, 0));
    EXPECT_EQ(resizer->MatchedPixelFormat(), AttrPF_RGB);
    EXPECT_TRUE(resizer->CanProduce(AttrCM_RGB));
    auto* yccOnly = new Stub(0, AttrPF_YCC422);
    // This node agrees to every colour model but can produce only YCC422, so the pixel format is
    // what makes the match fail.
    EXPECT_FALSE(resizer->Match(pixel, yccOnly, 0));
    std::ostringstream label;
    resizer->DumpDottyLabel(label);
    // rfind with position 0 can match only at the beginning, which makes this a test for the
    // prefix. The label goes on with a hexadecimal value that is left out of the comparison, and
    // the doubled backslash stands for the two characters that DOT reads as a line break.
    EXPECT_EQ(label.str().rfind("Software LHAL Resizer Node\\n0x", 0), 0u);
    up->Release();
    yccOnly->Release();
    control->ReleaseResource(RESOURCE_Resizer, &unknown);
    IUnknown* u = in;
    control->ReleaseResource(RESOURCE_VideoIn, &u);
    control->Release();
} // namespace
} // namespace
