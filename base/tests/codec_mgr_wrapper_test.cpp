/*
 * Runs the codec manager wrapper end to end: compression information by identifier and back, data
 * format lookup, names, enumeration and one pass through a codec channel. The wrapper gets its
 * codecs from the console host singleton, so the fixture builds a fresh host over the spare
 * plug-in folder before the test body runs, and a wrapper is made after that. Interface pointers
 * come back through void** outputs and carry a reference that the caller must release. The last
 * test swaps in a host without plug-ins to separate what the wrapper answers by itself from what
 * needs a codec component.
 */
#include <kestral/codec_mgr_wrapper.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/zmb_console_host.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>
#include <tovaline_testing/temp_folder.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Deleter for interface pointers: it drops one reference instead of deleting, because the object
// decides itself when its count has reached zero.
template <typename T> struct Released {
    void operator()(T* p) const
    {
        if (p)
            p->Release();
    }
};
// Takes over the reference that a successful getter hands out. Wrap a raw pointer once, since two
// holders of one reference would release it twice.
template <typename T> using Held = std::unique_ptr<T, Released<T>>;

// The wrapper works through the uncompressed codec plug-in alone, which the
// build keeps in its spare plug-in folder.
class CodecManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into the folder name, so two tests of this fixture do not
        // share a registry file or an empty plug-in folder.
        m_folder = tovaline_test::MakeTempFolder(
            "codec_manager_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removes what an aborted earlier run may have left, as TearDown would not have run then.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "empty");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        // The host is a process-wide singleton. Dropping the old one first ensures that the next
        // instance is built from the folders given here.
        CKSZMBConsoleHost::DeleteInstance();
        std::string folder = (fs::path(TOVALINE_BIN_DIR) / "spare_plug-ins").string();
        // The folder lists end with a null pointer instead of having a count. The first entry
        // points into the local string, which therefore has to live through the CreateInstance
        // call.
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        // A fatal failure here makes gtest skip the test body but still call TearDown.
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
    }
    void TearDown() override
    {
        // The host goes before its folder, which holds the registry file and, after emptyHost, the
        // plug-in folder as well.
        CKSZMBConsoleHost::DeleteInstance();
        fs::remove_all(m_folder);
    }

    // A host whose plug-in folder holds nothing.
    void emptyHost()
    {
        // Replaces the host that SetUp made. Call this before constructing the wrapper under test.
        // TearDown deletes the replacement in the same way.
        CKSZMBConsoleHost::DeleteInstance();
        std::string folder = (m_folder / "empty").string();
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
    }

    fs::path m_folder;
};

// One row of the table below: vcid and rate are inputs, and result and the fields after it are the
// expected answer.
struct InfoCase {
    const char* what;
    unsigned long vcid;
    double rate;
    HRESULT result;
    std::uint32_t type;
    double amount;
    std::uint32_t flags;
};

TEST_F(CodecManager, CompressionInformationThroughTheCodecPlugIn)
{
    CKSCodecMgrWrapper wrapper;
    // The ratio row depends on this: its uncompressed size is 1920 x 1080 pixels at 4 bytes.
    ASSERT_EQ(vemtGetPixelSizeFromFormat(VEMTUID_BGRA_RAW_32), 4u);
    const InfoCase cases[] = {
        {"uncompressed", 1, 25, S_OK, 4096, 1, 0},
        {"packed RGB", 2500, 25, S_OK, 0x80000, 1, 0},
        // 25 x 1920 x 4 x 1080 x 8 / 1,500,000
        {"MPEG-4 as a ratio", 1500, 25, S_OK, 0x40, 1105.92, KS_COMPRESSION_RATIO},
        {"MPEG-4 without a rate", 1500, 0, S_OK, 0x40, 1500000, KS_COMPRESSION_DATARATE},
        {"4000 without a rate", 4000, 0, S_OK, 0x100, 50000000, KS_COMPRESSION_DATARATE},
        {"JFIF ratio", 78, 25, S_OK, 0x10, 3, KS_COMPRESSION_RATIO},
        {"alternative data rate", 160, 0, S_OK, 0x200, 50000000, KS_COMPRESSION_DATARATE},
        {"no data format", 999, 25, ZMB_E_UNEXPECTED, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new zeroed structure for each row keeps values from the previous row out, so the 999
        // row proves that a refused identifier ends with zeros.
        _tagKSVideoCompressionInfo info{};
        EXPECT_EQ(wrapper.GetCompressionInfoFromVcID(c.vcid, &info, c.rate, VEMTUID_BGRA_RAW_32, 1920, 1080), c.result);
        EXPECT_EQ(info.type, c.type);
        // 1105.92 has no exact binary form, hence a tolerance instead of equality.
        EXPECT_NEAR(info.amount, c.amount, 1e-6);
        EXPECT_EQ(info.flags, c.flags);
    }
    EXPECT_EQ(wrapper.GetCompressionInfoFromVcID(1, nullptr, 25, VEMTUID_BGRA_RAW_32, 1, 1), ZMB_E_POINTER);
}

// The wrapper's own step that turns the HD family's largest frame into a data rate.
class HDRates : public CKSCodecMgrWrapper {
public:
    // Gives the test a public way to the wrapper's internal step, without pixel format or frame
    // dimensions in the call.
    HRESULT Internal(unsigned long vcid, _tagKSVideoCompressionInfo* info, double rate)
    {
        return GetCompressionInfoFromVcIDInternal(vcid, info, rate);
    }
};

TEST_F(CodecManager, HDDataRatesAreRoundedToFiveMegabits)
{
    HDRates wrapper;
    _tagKSVideoCompressionInfo info{};
    // 917,504 x 29.97 x 8 = 219,980,759.04 -> 220,000,000; the format's rate control is constant.
    ASSERT_EQ(wrapper.Internal(1235, &info, 29.97), S_OK);
    // Exact comparison works because the rounded rates are whole numbers that a double holds
    // exactly. In units of five megabits, 219.98 / 5 = 43.996 becomes 44, and 44 x 5 = 220.
    EXPECT_EQ(info.amount, 220000000.0);
    EXPECT_EQ(info.flags, KS_COMPRESSION_DATARATE | KS_COMPRESSION_CONSTANT);
    EXPECT_EQ(info.family, 5);
    // 458,752 x 29.97 x 8 = 109,990,379.52 -> 110,000,000 at 720 lines, 8-bit as 10-bit.
    ASSERT_EQ(wrapper.Internal(1251, &info, 29.97), S_OK);
    // The same structure is used again, so the second call has to overwrite the 220,000,000 left
    // by the first: 109.99 / 5 = 21.998 becomes 22, which gives 110.
    EXPECT_EQ(info.amount, 110000000.0);
    EXPECT_EQ(info.flags, KS_COMPRESSION_DATARATE | KS_COMPRESSION_CONSTANT);
}

TEST_F(CodecManager, TheIdentifierOfACompressionInformation)
{
    CKSCodecMgrWrapper wrapper;
    // Starts as a failure so that the S_OK expected below must have been written by the call.
    HRESULT result = E_FAIL;
    // Type 0x10, amount 3 and the ratio flag are the answer for 78 in the first test, so this
    // lookup is its inverse.
    _tagKSVideoCompressionInfo info{2, 0x10, 3, KS_COMPRESSION_RATIO};
    EXPECT_EQ(wrapper.GetVcIDFromCompressionInfo(&info, &result), 78u);
    EXPECT_EQ(result, S_OK);
    // The amount takes part in the match: with 7 no identifier fits. The answer is then 0, and the
    // reason comes through the second parameter.
    info.amount = 7;
    EXPECT_EQ(wrapper.GetVcIDFromCompressionInfo(&info, &result), 0u);
    EXPECT_EQ(result, ZMB_E_FAIL);
    EXPECT_EQ(wrapper.GetVcIDFromCompressionInfo(nullptr, &result), 0u);
    EXPECT_EQ(result, ZMB_E_POINTER);
}

TEST_F(CodecManager, DataFormatsAndTheLargestFrame)
{
    CKSCodecMgrWrapper wrapper;
    unsigned long size = 0;
    // The limit depends on the signal standard. At the nominal 25 and 30 frames a second both come
    // to the same byte rate: 144,000 x 25 = 120,000 x 30 = 3,600,000.
    EXPECT_EQ(wrapper.GetMaxCompressedFrameSizeFromVcid(140, DF_SignalStandard_625, &size), S_OK);
    EXPECT_EQ(size, 144000u);
    EXPECT_EQ(wrapper.GetMaxCompressedFrameSizeFromVcid(140, DF_SignalStandard_525, &size), S_OK);
    EXPECT_EQ(size, 120000u);
    // An unknown identifier gives ZMB_E_FAIL here, whereas GetCompressionInfoFromVcID reports
    // ZMB_E_UNEXPECTED for the same 999.
    EXPECT_EQ(wrapper.GetMaxCompressedFrameSizeFromVcid(999, DF_SignalStandard_525, &size), ZMB_E_FAIL);
    EXPECT_EQ(wrapper.GetMaxCompressedFrameSizeFromVcid(140, DF_SignalStandard_525, nullptr), ZMB_E_POINTER);

    IDataFormat* raw = nullptr;
    ASSERT_EQ(wrapper.GetCompDataFormat(reinterpret_cast<void**>(&raw), 1, DF_SignalStandard_1080), S_OK);
    Held<IDataFormat> compressed(raw);
    // Pairs of accepted and refused layouts for one compressed format. RGB passes with 4:4:4 but
    // not with 4:2:2, and an unknown component type is refused even with a valid chroma layout.
    struct Layout {
        DF_ComponentType_t component;
        DF_ColorSpace_t colorSpace;
        DF_ChromaSubSampling_t chroma;
        HRESULT result;
    } layouts[] = {
        {DF_ComponentType_10Bit, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422, S_OK},
        {DF_ComponentType_16Bit, DF_ColorSpace_RGB, DF_ChromaSubSampling_444, S_OK},
        {DF_ComponentType_8Bit, DF_ColorSpace_RGB, DF_ChromaSubSampling_422, ZMB_E_FAIL},
        {DF_ComponentType_Unknown, DF_ColorSpace_RGB, DF_ChromaSubSampling_444, ZMB_E_FAIL},
    };
    for (const auto& l : layouts) {
        IDataFormat* found = nullptr;
        EXPECT_EQ(wrapper.GetUncompDataFormat(reinterpret_cast<void**>(&found), compressed.get(), l.component,
                                              l.colorSpace, l.chroma, DF_SignalStandard_1080),
                  l.result);
        // Takes ownership before the checks, so a format that was found is released at the end of
        // the pass. On failure it holds null.
        Held<IDataFormat> holder(found);
        EXPECT_EQ(found != nullptr, l.result == S_OK);
        if (found) {
            DF_SignalStandard_t standard = DF_SignalStandard_Unknown;
            // The standard passed to the lookup must reappear as an attribute of the format found.
            found->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &standard);
            EXPECT_EQ(standard, DF_SignalStandard_1080);
        }
    }
    // A test for a match needs no output.
    EXPECT_EQ(wrapper.GetUncompDataFormat(nullptr, compressed.get(), DF_ComponentType_8Bit, DF_ColorSpace_YCbCr601,
                                          DF_ChromaSubSampling_422, DF_SignalStandard_1080),
              S_OK);
    EXPECT_EQ(wrapper.GetUncompDataFormat(nullptr, nullptr, DF_ComponentType_8Bit, DF_ColorSpace_YCbCr601,
                                          DF_ChromaSubSampling_422, DF_SignalStandard_1080),
              ZMB_E_POINTER);

    ASSERT_EQ(wrapper.GetCompDataFormat(reinterpret_cast<void**>(&raw), 1237), S_OK);
    Held<IDataFormat> hd(raw);
    std::uint32_t vcid = 0;
    hd->GetUInt32(DF_ATTR_VCID, &vcid);
    EXPECT_EQ(vcid, 1237u);
    // A dummy address that is not dereferenced. It makes the null check below prove that a failed
    // lookup clears its output; the earlier format is already owned by hd.
    raw = reinterpret_cast<IDataFormat*>(1);
    EXPECT_EQ(wrapper.GetCompDataFormat(reinterpret_cast<void**>(&raw), 999), ZMB_E_FAIL);
    EXPECT_EQ(raw, nullptr);
}

TEST_F(CodecManager, FormatsCarryTheirNamesAsTexts)
{
    CKSCodecMgrWrapper wrapper;
    IDataFormat* raw = nullptr;
    ASSERT_EQ(wrapper.GetCompDataFormat(reinterpret_cast<void**>(&raw), 1235, DF_SignalStandard_1080p), S_OK);
    Held<IDataFormat> hd(raw);
    char name[64] = {};
    // The display name is a different text from the codec name, which is read further down as
    // "Vorn HD 1080 10-bit".
    ASSERT_EQ(hd->GetString(DF_ATTR_DISPLAYNAME, name, sizeof name), ZMB_OK);
    EXPECT_STREQ(name, "Vorn HD 10-bit");
    // A short buffer takes the start of the text and its terminating zero.
    char shortName[5] = {'x', 'x', 'x', 'x', 'x'};
    // Five characters hold four letters and the zero. Truncation still returns ZMB_OK, so the
    // result does not tell a caller that text was cut.
    ASSERT_EQ(hd->GetString(DF_ATTR_CODECNAME, shortName, sizeof shortName), ZMB_OK);
    EXPECT_STREQ(shortName, "Vorn");
    EXPECT_EQ(hd->GetString(DF_ATTR_CODECNAME, nullptr, 8), ZMB_E_POINTER);
    EXPECT_EQ(hd->GetString(DF_ATTR_CODECNAME, name, 0), ZMB_E_POINTER);
    // Two different refusals: the identifier exists but is a number, while the next attribute is
    // not set on this format.
    EXPECT_EQ(hd->GetString(DF_ATTR_VCID, name, sizeof name), ZMB_E_ATTRIBUTETYPE);
    EXPECT_EQ(hd->GetString(DF_ATTR_FIGUREKIND, name, sizeof name), ZMB_E_UNKNOWNATTRIBUTE);

    // Texts travel with the other attributes.
    ASSERT_EQ(wrapper.GetCompressedDataFormat(reinterpret_cast<void**>(&raw)), S_OK);
    Held<IDataFormat> copy(raw);
    ASSERT_EQ(hd->CopyAttributesTo(copy.get()), ZMB_OK);
    ASSERT_EQ(copy->GetString(DF_ATTR_CODECNAME, name, sizeof name), ZMB_OK);
    EXPECT_STREQ(name, "Vorn HD 1080 10-bit");
}

TEST_F(CodecManager, AFormatOfTwoStandardsIsListedForEach)
{
    CKSCodecMgrWrapper wrapper;
    IDataFormatEnumerator* rawEnumerator = nullptr;
    ASSERT_EQ(wrapper.GetEnumDataFormat(reinterpret_cast<void**>(&rawEnumerator)), S_OK);
    Held<IDataFormatEnumerator> enumerator(rawEnumerator);
    IDataFormat* raw = nullptr;
    ASSERT_EQ(wrapper.GetCompressedDataFormat(reinterpret_cast<void**>(&raw)), S_OK);
    // One format object is refilled by each enumerator call, so its attributes must be read before
    // the next call.
    Held<IDataFormat> format(raw);
    std::vector<DF_SignalStandard_t> standards;
    enumerator->NextCompressedFormat(nullptr);
    while (enumerator->NextCompressedFormat(format.get()) == ZMB_OK) {
        std::uint32_t vcid = 0;
        format->GetUInt32(DF_ATTR_VCID, &vcid);
        DF_SignalStandard_t standard = DF_SignalStandard_Unknown;
        format->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &standard);
        if (vcid == 1235)
            standards.push_back(standard);
    }
    // Both order and count matter: 1235 has to appear once per standard, 1080 first.
    EXPECT_EQ(standards, (std::vector<DF_SignalStandard_t>{DF_SignalStandard_1080, DF_SignalStandard_1080p}));
}

TEST_F(CodecManager, AChannelCodesOneBufferPerCall)
{
    CKSCodecMgrWrapper wrapper;
    IDataFormat* raw = nullptr;
    ASSERT_EQ(wrapper.GetCompDataFormat(reinterpret_cast<void**>(&raw), 1, DF_SignalStandard_1080), S_OK);
    Held<IDataFormat> compressed(raw);
    ASSERT_EQ(wrapper.GetUncompDataFormat(reinterpret_cast<void**>(&raw), compressed.get(), DF_ComponentType_8Bit,
                                          DF_ColorSpace_RGB, DF_ChromaSubSampling_444, DF_SignalStandard_1080),
              S_OK);
    Held<IDataFormat> uncompressed(raw);

    ICodecChannel* channelRaw = nullptr;
    IBufferDescriptor* inRaw = nullptr;
    IBufferDescriptor* outRaw = nullptr;
    ASSERT_EQ(wrapper.GetChannel(reinterpret_cast<void**>(&channelRaw)), S_OK);
    ASSERT_EQ(wrapper.GetBufferDescriptor(reinterpret_cast<void**>(&inRaw)), S_OK);
    ASSERT_EQ(wrapper.GetBufferDescriptor(reinterpret_cast<void**>(&outRaw)), S_OK);
    Held<ICodecChannel> channel(channelRaw);
    Held<IBufferDescriptor> in(inRaw);
    Held<IBufferDescriptor> out(outRaw);

    unsigned char frame[16];
    unsigned char coded[16] = {};
    // Values run from 0 to 105 without repeating, so a shifted or swapped byte would show in the
    // comparison.
    for (int i = 0; i < 16; ++i)
        frame[i] = static_cast<unsigned char>(i * 7);
    in->SetBuffer(frame, sizeof frame, 0);
    out->SetBuffer(coded, sizeof coded, 0);
    EXPECT_EQ(channel->Process(in.get(), out.get()), ZMB_E_UNEXPECTED); // no formats yet
    // The argument order sets the direction: uncompressed in, compressed out.
    ASSERT_EQ(channel->SetFormats(uncompressed.get(), compressed.get()), ZMB_OK);
    ASSERT_EQ(channel->Process(in.get(), out.get()), ZMB_OK);
    // The uncompressed codec passes these bytes through unchanged. The 16-byte buffers are
    // accepted although the formats describe 1080 lines.
    EXPECT_EQ(std::memcmp(frame, coded, sizeof frame), 0);

    unsigned char small[8];
    // The input still has 16 bytes, so an output of 8 must be refused, not filled in part.
    out->SetBuffer(small, sizeof small, 0);
    EXPECT_EQ(channel->Process(in.get(), out.get()), ZMB_E_BUFFERTOOSMALL);
    std::uint32_t threads = 0;
    EXPECT_EQ(channel->GetUInt32(DF_ATTR_MAXTHREADS, &threads), ZMB_OK);
    EXPECT_EQ(threads, 1u);

    // New formats come prepared and empty.
    ASSERT_EQ(wrapper.GetCompressedDataFormat(reinterpret_cast<void**>(&raw)), S_OK);
    Held<IDataFormat> empty(raw);
    EXPECT_EQ(empty->GetUInt32(DF_ATTR_VCID, &threads), ZMB_E_UNKNOWNATTRIBUTE);
    IDataFormatEnumerator* enumerator = nullptr;
    ASSERT_EQ(wrapper.GetEnumDataFormat(reinterpret_cast<void**>(&enumerator)), S_OK);
    enumerator->Release();
    EXPECT_EQ(wrapper.GetChannel(nullptr), ZMB_E_POINTER);
}

TEST_F(CodecManager, WithoutCodecComponentsOnlyTheFixedAnswersRemain)
{
    emptyHost();
    CKSCodecMgrWrapper wrapper;
    _tagKSVideoCompressionInfo info{};
    // Identifier 1 is answered without any codec component, while 1500 below needs one.
    EXPECT_EQ(wrapper.GetCompressionInfoFromVcID(1, &info, 25, VEMTUID_BGRA_RAW_32, 1920, 1080), S_OK);
    EXPECT_EQ(info.type, 4096u);
    EXPECT_EQ(info.amount, 1.0);
    EXPECT_EQ(wrapper.GetCompressionInfoFromVcID(1500, &info, 25, VEMTUID_BGRA_RAW_32, 1920, 1080),
              KS_E_CODECMGR_NOTVALID);
    void* out = nullptr;
    EXPECT_EQ(wrapper.GetChannel(&out), KS_E_CODECMGR_NOTVALID);
    EXPECT_EQ(wrapper.GetCompDataFormat(&out, 1), KS_E_CODECMGR_NOTVALID);
    // The failure is told beside the answer, which stays "none".
    HRESULT result = S_OK;
    // The same query gives 78 when the plug-in is loaded, so the failure here comes from the host
    // and not from the values.
    _tagKSVideoCompressionInfo query{2, 0x10, 3, KS_COMPRESSION_RATIO};
    EXPECT_EQ(wrapper.GetVcIDFromCompressionInfo(&query, &result), 0u);
    EXPECT_EQ(result, KS_E_CODECMGR_NOTVALID);
}

} // namespace
