// The R3D parser over a fake R3D kit: opening, rates, names, timecode,
// metadata, decode settings and their stored forms, frames and sound.
#include "audio_block.h"
#include "fake_r3d_kit.h"
#include "parser_objects.h"
#include "red/r3d_parser.h"
#include "red/red_decode_settings.h"
#include "red/red_process_helper.h"
#include "test_files.h"

#include <tovaline_testing/lut_manager_env.h>

#include <harlen/parser_classes.h>
#include <harlen/red_settings.h>

#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <oskel/oskel.h>
#include <platform/debug_output.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

using namespace harlen_test;
using harlen::red::kRecordBytes;

// OpenFile takes this mode, while the neighbouring value 0x30000002 is refused with E_INVALIDARG,
// as OpensOnlyForReadingAndKeepsThePathOnNoOpenFlags checks.
constexpr ULONG kReadMode = 0x30000001;
// The expected clip name A001_C002_0815XY comes from this file name less its _001 part and
// extension, so changing the path also changes what ClipSourceAndReelNames must expect.
const wchar_t* const kClipPath = L"/media/A001_C002_0815XY_001.R3D";

// Shared by captureDebug and the test that installs it. The handler is a plain function with no
// context argument, so the text has to be gathered in a global and cleared before use.
std::string g_r3dDebugText;
void captureDebug(const char* text)
{
    g_r3dDebugText += text;
}

Com<IKQMediaFileParser> NewRedParser()
{
    return CreateParser(CLSID_KQMediaFileParserR3D);
}

// Order and value types both matter here. camera_id must stay first, because one test erases the
// first item to remove it and another expects the description to list it straight after the file
// name. The C++ type of each value decides the type number the parser reports: float gives 0,
// uint32 gives 1 and string gives 2.
std::vector<FakeMetadata> NamedClip()
{
    return {{"camera_id", std::string("A")},
            {"reel_id", std::string("001")},
            {"clip_id", std::string("002")},
            {"local_date", std::string("20150815")},
            {"framerate_numerator", std::uint32_t{24000}},
            {"framerate_denominator", std::uint32_t{1001}},
            {"iso", std::uint32_t{800}},
            {"white_balance_kelvin", 3200.0f},
            {"pixel_aspect_ratio", 1.0f},
            {"sensor_name", std::string("MYSTERIUM-X")}};
}

// Fixture for a parser on top of the fake kit. SetUp describes a clip but does not open it, so a
// test can still change FakeClip() before it calls Open().
class RedParser : public ScratchTest {
protected:
    // The base SetUp runs first, then the registry is pointed at a file under the test's own
    // scratch path, which keeps stored settings apart from those of the machine.
    void SetUp() override
    {
        ScratchTest::SetUp();
        platform::SetRegistryPath(Wide(Path("registry.db")));
        FakeClip().metadata = NamedClip();
    }
    // Teardown runs in reverse order of use: the parser is let go while the generic objects still
    // exist, and the base fixture finishes last.
    void TearDown() override
    {
        m_parser.reset();
        KQTermGenericObjects();
        ScratchTest::TearDown();
    }
    // Replaces the parser with a new one, so interfaces taken through Face() before a second
    // Open() still belong to the old parser and must be queried again. A failed ASSERT marks the
    // test as failed but returns from this function alone.
    void Open(const wchar_t* path = kClipPath)
    {
        m_parser = NewRedParser();
        ASSERT_TRUE(m_parser);
        ASSERT_EQ(m_parser->OpenFile(path, kReadMode), S_OK);
    }
    template <typename T> Com<T> Face(REFIID iid) { return Query<T>(m_parser.get(), iid); }
    // The size field has to be filled in before the call, since GetStreamFormat checks it and
    // refuses a holder whose size is 40. EXPECT is used because ASSERT cannot appear in a function
    // that returns a value.
    tagKQImageStreamFormat ImageFormat()
    {
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        EXPECT_EQ(m_parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format), S_OK);
        return format;
    }

    // Declared before m_parser so that it is constructed first and destroyed last; the fake kit
    // therefore outlives a parser that is still held when the fixture is destroyed.
    FakeKitScope m_kit;
    Com<IKQMediaFileParser> m_parser;
};

// A plain TEST without the RedParser fixture, so no FakeKitScope is in place and the open meets
// the kit as the build provides it.
TEST(RedParserShippedKit, SaysR3DIsNotAvailableAndStaysClosed)
{
    g_r3dDebugText.clear();
    const auto previous = platform::SetDebugOutputHandler(captureDebug);
    Com<IKQMediaFileParser> parser = NewRedParser();
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->OpenFile(kClipPath, kReadMode), E_FAIL);
    // The earlier handler goes back before the checks below, so later output no longer reaches the
    // capture string.
    platform::SetDebugOutputHandler(previous);
    EXPECT_NE(g_r3dDebugText.find("R3D not available"), std::string::npos) << g_r3dDebugText;
    // Starts as TRUE to show that HasStream clears the flag even when it returns an error.
    BOOL present = TRUE;
    EXPECT_EQ(parser->HasStream(KQ_STREAM_IMAGE, &present), E_UNEXPECTED);
    EXPECT_FALSE(present);
}

// Each case rewrites the clip and opens a new parser. The rate comes from numerator over
// denominator, halved when it is above thirty, and from the kit's own rate when the metadata gives
// no usable fraction.
TEST_F(RedParser, RatesAboveThirtyPlayAtHalfRate)
{
    struct Case {
        std::uint32_t numerator, denominator;
        float kitRate;
        double expected;
    };
    // 60000/1001 is about 59.94 and is halved to 29.97, while 24000/1001 is about 23.98 and stays.
    // Both have a kit rate of 0, so the result can come from the metadata alone. The 0/0 case
    // would divide by zero and takes the kit's 25 instead.
    const Case cases[] = {{48, 1, 24.0f, 24.0},
                          {24000, 1001, 0.0f, 24000.0 / 1001.0},
                          {60, 1, 30.0f, 30.0},
                          {60000, 1001, 0.0f, 30000.0 / 1001.0},
                          {0, 0, 25.0f, 25.0}};
    for (const Case& c : cases) {
        FakeClip().metadata = {{"framerate_numerator", c.numerator}, {"framerate_denominator", c.denominator}};
        FakeClip().kitRate = c.kitRate;
        Open();
        EXPECT_NEAR(ImageFormat().frameRate, c.expected, 1e-6) << c.numerator << "/" << c.denominator;
    }
}

TEST_F(RedParser, OpensOnlyForReadingAndKeepsThePathOnNoOpenFlags)
{
    m_parser = NewRedParser();
    EXPECT_EQ(m_parser->OpenFile(kClipPath, 0x30000002), E_INVALIDARG);
    BOOL present = FALSE;
    EXPECT_EQ(m_parser->HasStream(KQ_STREAM_IMAGE, &present), E_UNEXPECTED);
    EXPECT_EQ(m_parser->OpenFile(L"/media/missing.R3D", kReadMode), E_FAIL);
    // With UI flag 16 set, OpenFile returns S_FALSE and leaves the clip closed. S_FALSE passes
    // SUCCEEDED(), so a caller has to compare with S_OK to know that streams are available.
    Face<IKQColorManagedParser>(IID_IKQColorManagedParser)->SetUIFlags(16);
    EXPECT_EQ(m_parser->OpenFile(kClipPath, kReadMode), S_FALSE);
    EXPECT_EQ(m_parser->HasStream(KQ_STREAM_IMAGE, &present), E_UNEXPECTED);
    // The kit is given the path's bytes as they are, backslashes and all.
    Open(L"/media/Card\\A001/A001_C002_0815XY_001.R3D");
    EXPECT_EQ(FakeClip().openedPath, "/media/Card\\A001/A001_C002_0815XY_001.R3D");
}

TEST_F(RedParser, ClipSourceAndReelNames)
{
    Open();
    wchar_t names[4][64] = {};
    auto red = Face<IKQRedParser>(IID_IKQRedParser);
    // The first name comes from the file name and the others from metadata. Camera A and reel 001
    // give A001, clip 002 adds C002, and local_date 20150815 loses its century to give 150815.
    ASSERT_EQ(red->GetClipStrings(64, names[0], 64, names[1], 64, names[2], 64, names[3]), S_OK);
    EXPECT_STREQ(names[0], L"A001_C002_0815XY");
    EXPECT_STREQ(names[1], L"A001_C002_150815");
    EXPECT_STREQ(names[2], L"A001");
    EXPECT_STREQ(names[3], L"A001C002");
    // Room for eight characters including the terminator, so A001_C002_0815XY is cut to its first
    // seven and the call still returns S_OK.
    wchar_t source[8] = {};
    EXPECT_EQ(Face<IKQParserSourceInfo>(IID_IKQParserSourceInfo)->GetSourceName(8, source), S_OK);
    EXPECT_STREQ(source, L"A001_C0");

    FakeClip().metadata.erase(FakeClip().metadata.begin()); // no camera_id
    Open();
    EXPECT_EQ(Face<IKQParserSourceInfo>(IID_IKQParserSourceInfo)->GetSourceName(64, source), E_FAIL);
}

TEST_F(RedParser, TimecodeFromEachSource)
{
    // The two timecodes differ in every field, so the result shows which one was read. The
    // absolute one has a dot before its frames, which must parse just like a colon.
    FakeClip().edgeTimecode = "10:00:00:00";
    FakeClip().absoluteTimecode = "01:02:03.04";
    // Added last so that the pop_back further down removes exactly this item.
    FakeClip().metadata.push_back({"user_timecode_preference", std::uint32_t{1}});
    Open();
    auto info = Face<IKQParserSourceInfo>(IID_IKQParserSourceInfo);
    auto red = Face<IKQRedParser>(IID_IKQRedParser);
    LONG h = 0, m = 0, s = 0, f = 0;
    double rate = 0;
    // Starts at 1 so that the check for 0 proves GetTimecode wrote the flag.
    BYTE drop = 1;
    tagKQRedDecodeSettings settings{};
    // Source 0 is the edge timecode and 1 the absolute one. Source 2 follows the clip's
    // user_timecode_preference, which is 1 here and so gives the absolute timecode again.
    const std::pair<LONG, std::array<LONG, 4>> cases[] = {{0, {10, 0, 0, 0}}, {1, {1, 2, 3, 4}}, {2, {1, 2, 3, 4}}};
    for (const auto& [source, expected] : cases) {
        // The settings are read, changed in one field and written back, because SetDecodeSettings
        // takes the whole structure.
        red->GetDecodeSettings(&settings);
        settings.timecodeSource = source;
        red->SetDecodeSettings(&settings);
        ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK) << source;
        EXPECT_EQ((std::array<LONG, 4>{h, m, s, f}), expected) << source;
        EXPECT_EQ(drop, 0);
        EXPECT_NEAR(rate, 24000.0 / 1001.0, 1e-9);
    }
    // Source 2 without the clip's preference, and a clip without that timecode.
    FakeClip().metadata.pop_back();
    FakeClip().absoluteTimecode.clear();
    Open();
    // Open() made a new parser, so both interfaces are fetched again; the old ones would still
    // answer for the earlier clip.
    info = Face<IKQParserSourceInfo>(IID_IKQParserSourceInfo);
    red = Face<IKQRedParser>(IID_IKQRedParser);
    red->GetDecodeSettings(&settings);
    settings.timecodeSource = 2;
    red->SetDecodeSettings(&settings);
    // The clip still has its edge timecode at this point, so the failure shows that source 2 does
    // not fall back to it.
    EXPECT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), E_FAIL);
    settings.timecodeSource = 1;
    red->SetDecodeSettings(&settings);
    EXPECT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), E_FAIL);
}

// The getters share one convention: S_OK when the item has the type asked for, S_FALSE when it was
// converted, and E_INVALIDARG when it cannot be converted or is absent. Type number 3 means there
// is no such item.
TEST_F(RedParser, TypedMetadata)
{
    Open();
    auto meta = Face<IKQMetaDataParser>(IID_IKQMetaDataParser);
    EXPECT_EQ(meta->HasMetadata(L"sensor_name"), 1);
    EXPECT_EQ(meta->HasMetadata(L"nothing"), 0);
    EXPECT_EQ(meta->GetMetadataType(L"white_balance_kelvin"), 0);
    EXPECT_EQ(meta->GetMetadataType(L"iso"), 1);
    EXPECT_EQ(meta->GetMetadataType(L"sensor_name"), 2);
    EXPECT_EQ(meta->GetMetadataType(L"nothing"), 3);
    double value = 0;
    EXPECT_EQ(meta->GetMetadataFloat(L"white_balance_kelvin", &value), S_OK);
    EXPECT_EQ(value, 3200.0);
    // The integer 800 is delivered as 800.0, and S_FALSE tells the caller that the stored type was
    // another one.
    EXPECT_EQ(meta->GetMetadataFloat(L"iso", &value), S_FALSE);
    EXPECT_EQ(value, 800.0);
    EXPECT_EQ(meta->GetMetadataFloat(L"sensor_name", &value), E_INVALIDARG);
    LONG number = 0;
    EXPECT_EQ(meta->GetMetadataInt(L"iso", &number), S_OK);
    EXPECT_EQ(number, 800);
    EXPECT_EQ(meta->GetMetadataInt(L"white_balance_kelvin", &number), S_FALSE);
    EXPECT_EQ(number, 3200);
    // Filled with x beforehand so that a missing terminator would show up in the comparison.
    wchar_t text[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', L'x'};
    EXPECT_EQ(meta->GetMetadataString(L"sensor_name", text, 8), S_OK);
    EXPECT_STREQ(text, L"MYSTER"); // size - 2 characters and a terminator
    EXPECT_EQ(meta->GetMetadataString(L"iso", text, 8), S_FALSE);
    EXPECT_STREQ(text, L"800");
    EXPECT_EQ(meta->GetMetadataString(L"nothing", text, 8), E_INVALIDARG);
    LONG frames = 0, iso = 0, count = 0;
    EXPECT_EQ(meta->GetClipCount(&frames), S_OK);
    EXPECT_EQ(frames, 48);
    EXPECT_EQ(meta->GetISOCount(&count), S_OK);
    EXPECT_EQ(count, 21);
    // Index 20 is the last of the 21 entries; 21 and -1 lie just outside the range and are
    // refused.
    EXPECT_EQ(meta->GetISOValue(20, &iso), S_OK);
    EXPECT_EQ(iso, 6400);
    EXPECT_EQ(meta->GetISOValue(21, &iso), E_INVALIDARG);
    EXPECT_EQ(meta->GetISOValue(-1, &iso), E_INVALIDARG);
    // The interface is still held after Close, and its calls must remain usable. An item lookup
    // now reports nothing, and a getter returns E_FAIL, not the E_INVALIDARG it gives for an
    // unknown item of an open clip.
    m_parser->Close();
    EXPECT_EQ(meta->HasMetadata(L"sensor_name"), 0);
    EXPECT_EQ(meta->GetMetadataInt(L"iso", &number), E_FAIL);
}

// Opening takes the look from the clip, ResetDecodeSettings goes back to fixed defaults that
// ignore the clip, and SetDecodeOptions changes a subset of the fields.
TEST_F(RedParser, ClipLookMetadataAndDecodeOptions)
{
    Open();
    auto red = Face<IKQRedParser>(IID_IKQRedParser);
    tagKQRedDecodeSettings settings{};
    red->GetDecodeSettings(&settings);
    EXPECT_EQ(settings.values.iso, 800);
    EXPECT_EQ(settings.values.kelvin, 3200.0f);
    EXPECT_EQ(settings.timecodeSource, 0); // no preference item
    EXPECT_EQ(settings.signature[0], KQ_RED_SETTINGS_V3);
    EXPECT_EQ(red->ResetDecodeSettings(), S_OK);
    red->GetDecodeSettings(&settings);
    // The clip says 800, so 320 shows that the reset does not read the metadata again.
    EXPECT_EQ(settings.values.iso, 320);
    EXPECT_EQ(settings.blackLevel, 850.0f);
    EXPECT_EQ(settings.timecodeSource, 1);

    tagKQRedDecodeOptions options{};
    // The options are fetched first so that the fields left alone below hold current values. Of
    // the four changed ones, resolution and colour version take effect, while timecode source and
    // ISO keep what the reset gave them.
    ASSERT_EQ(red->GetDecodeOptions(&options), S_OK);
    options.timecodeSource = 2; // never taken
    options.resolution = 3;
    options.iso = 1600;       // never taken
    options.colorVersion = 0; // raised to the clip's minimum
    ASSERT_EQ(red->SetDecodeOptions(&options, 0), S_OK);
    red->GetDecodeSettings(&settings);
    EXPECT_EQ(settings.timecodeSource, 1);
    EXPECT_EQ(settings.resolution, 3);
    EXPECT_EQ(settings.values.iso, 320);
    EXPECT_EQ(settings.values.colorVersion, 1);
    // Resolution 3 on a 4096 x 2160 clip decodes a quarter of it.
    const tagKQImageStreamFormat format = ImageFormat();
    // Each side is a quarter of the clip's: 4096 / 4 = 1024 and 2160 / 4 = 540.
    EXPECT_EQ(format.width, 1024);
    EXPECT_EQ(format.height, 540);
    EXPECT_EQ(format.frames, 48);
    EXPECT_EQ(format.components, 4);
    // Four components of 16 bits each.
    EXPECT_EQ(format.bitsPerPixel, 64);
    EXPECT_EQ(format.pixelAspect, 1.0);
    EXPECT_EQ(format.writerValue, 2u);
    tagKQImageStreamFormat small{};
    small.size = 40;
    EXPECT_EQ(m_parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &small), E_INVALIDARG);
}

TEST_F(RedParser, CapabilitiesAndTheInnerHelperFace)
{
    Open();
    ULONG caps = 0;
    EXPECT_EQ(m_parser->GetCapabilities(1, KQ_STREAM_IMAGE, &caps), S_OK);
    EXPECT_EQ(caps, 0xA1u);
    EXPECT_EQ(m_parser->GetCapabilities(1, KQ_STREAM_AUDIO, &caps), S_OK);
    EXPECT_EQ(caps, 1u);
    // A stream kind the parser does not know is not an error; it has no capabilities.
    EXPECT_EQ(m_parser->GetCapabilities(1, 7, &caps), S_OK);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(m_parser->GetCompressionName(nullptr, 0), E_NOTIMPL);

    // The helper face is reached from inside the parser only.
    auto* parser = new harlen::CKQMediaFileParserR3D();
    // Nothing else holds this raw pointer, so the reference taken here is given back by the
    // Release at the end of the test.
    parser->AddRef();
    ASSERT_EQ(parser->OpenFile(L"/media/A001_C002_0815XY_001.R3D", kReadMode), S_OK);
    IKQRemoteParserHelper* helper = parser->RemoteHelper();
    LONG w = 0, h = 0, frames = 0, items = 0;
    ASSERT_EQ(helper->GetRemoteClipInfo(&w, &h, &frames, &items), S_OK);
    // The remote clip info gives the full frame width, independent of the decode mode set further
    // down.
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(items, static_cast<LONG>(NamedClip().size()));
    wchar_t text[512] = {};
    ASSERT_EQ(helper->GetRemoteDescription(text, 512), S_OK);
    // A find result of 0 means the description begins with this text: the path first, then the
    // metadata in its stored order.
    EXPECT_EQ(std::wstring(text).find(L"File name: /media/A001_C002_0815XY_001.R3D\r\ncamera_id: A\r\n"), 0u);
    wchar_t small[16] = {};
    // Too little room gives E_ABORT, yet the buffer still receives as much as fits: 15 characters
    // and a terminator.
    EXPECT_EQ(helper->GetRemoteDescription(small, 16), E_ABORT);
    EXPECT_EQ(std::wstring(small).size(), 15u);
    ULONG dw = 0, dh = 0;
    EXPECT_EQ(helper->SetRemoteOption(static_cast<LONG>(harlen::red::kModeSixteenthGood)), S_OK);
    ASSERT_EQ(helper->GetRemoteFrameSize(0, &dw, &dh), S_OK);
    // A sixteenth of each side: 4096 / 16 = 256 and 2160 / 16 = 135.
    EXPECT_EQ(dw, 256u);
    EXPECT_EQ(dh, 135u);
    EXPECT_EQ(helper->GetRemoteFrameSize(1, &dw, &dh), E_INVALIDARG);
    void* out = nullptr;
    const GUID unknown = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(parser->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    parser->Release();
}

// A blob of one older record form followed by a (new-form) LUT part.
harlen_test::Bytes OldBlob(int version)
{
    // The sizes checked in OlderSettingsFormsLoad follow from the words written here. Version 0
    // has 3 header words, 10 primaries, the ISO, 10 curve values and 5 closing words: 29 words or
    // 116 bytes. Version 1 puts 3 signature words in front, giving 128. Version 2 adds one header
    // word and two floats, giving 140. The LUT part adds two bytes to each.
    Bytes blob;
    // Least significant byte first, built by shifting, so the blob is the same whatever the byte
    // order of the host.
    auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            blob.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto real = [&](float f) { word(std::bit_cast<std::uint32_t>(f)); };
    auto primaries = [&] {
        // The first value is read back as kelvin and the last as drx; checking both ends shows
        // that the whole run was read at the right offset.
        for (float f : {4300.f, 5.f, 1.5f, 1.1f, 1.2f, 1.3f, 0.9f, 0.2f, 0.3f, 0.4f})
            real(f);
    };
    auto curve = [&] {
        for (int i = 0; i < 10; ++i)
            real(static_cast<float>(i) / 10.0f);
    };
    // Version 0 has no signature and begins directly with the timecode source, so a reader has to
    // recognise it by the absence of the signature words.
    if (version == 0) {
        word(0); // edge timecode
        real(900.f);
        word(2);
        primaries();
        word(640);
        curve();
        word(1), word(2), word(3), word(6), word(1);
    } else {
        word(version == 1 ? KQ_RED_SETTINGS_V1 : KQ_RED_SETTINGS_V2);
        word(KQ_RED_SIGNATURE_1);
        word(KQ_RED_SIGNATURE_2);
        word(0), real(900.f), word(2);
        if (version == 2)
            word(2);
        primaries();
        word(640);
        curve();
        word(1), word(2), word(3);
        if (version == 2)
            real(1.5f), real(-3.f);
        word(4), word(1);
    }
    blob.push_back(6); // a LUT part of the newer form
    blob.push_back(0);
    return blob;
}

TEST_F(RedParser, OlderSettingsFormsLoad)
{
    Open();
    auto red = Face<IKQRedParser>(IID_IKQRedParser);
    const std::pair<int, std::size_t> forms[] = {{0, 116}, {1, 128}, {2, 140}};
    for (auto [version, length] : forms) {
        // Puts the defaults back before each form, so values left by the previous pass cannot
        // satisfy the checks. The defaults differ from the blob, for example ISO 320 against 640
        // and black level 850 against 900.
        red->ResetDecodeSettings();
        const Bytes blob = OldBlob(version);
        // Checks the builder before the parser: a wrong length here means OldBlob is at fault and
        // not the loading.
        ASSERT_EQ(blob.size(), length + 2) << version;
        ASSERT_EQ(m_parser->SetSettings(blob.data(), static_cast<ULONG>(blob.size())), S_OK) << version;
        tagKQRedDecodeSettings s{};
        red->GetDecodeSettings(&s);
        EXPECT_EQ(s.timecodeSource, 0) << version;
        EXPECT_EQ(s.blackLevel, 900.f);
        EXPECT_EQ(s.resolution, 2);
        EXPECT_EQ(s.values.kelvin, 4300.f);
        EXPECT_EQ(s.values.drx, 0.4f);
        EXPECT_EQ(s.values.iso, 640);
        EXPECT_FLOAT_EQ(s.values.lumaCurve[9], 0.9f);
        EXPECT_EQ(s.values.debayerDetail, 1);
        EXPECT_EQ(s.values.denoise, 3);
        // Version 1 takes the clip's minimum colour version, version 0 keeps its own.
        EXPECT_EQ(s.values.colorVersion, version == 0 ? 2 : version == 1 ? 1 : 2) << version;
        // A version-0 gamma above 4 waits for the LUT; no LUT manager answers here.
        EXPECT_EQ(s.values.gammaCurve, version == 0 ? 0 : 4) << version;
        // Version 2 is the one older form that carries these two fields, so they are not checked
        // for the others.
        if (version == 2) {
            EXPECT_EQ(s.values.shadow, 1.5f);
            EXPECT_EQ(s.values.flut, -3.f);
        }
    }
    // The current form written by the record writer loads back whole.
    tagKQRedDecodeSettings before{};
    red->GetDecodeSettings(&before);
    // Moves one of the lift, gamma and gain values, which the older forms do not carry, off its
    // earlier value, so the comparison below also covers that part of the record.
    before.values.liftGammaGain[2][1] = 3.5f;
    Bytes blob(kRecordBytes + 2, 0);
    harlen::red::WriteRecord(before, blob.data());
    blob[kRecordBytes] = 6;
    red->ResetDecodeSettings();
    ASSERT_EQ(m_parser->SetSettings(blob.data(), static_cast<ULONG>(blob.size())), S_OK);
    tagKQRedDecodeSettings after{};
    red->GetDecodeSettings(&after);
    // memcmp compares whole structures, padding included, which is why both are zero-initialised
    // before they are filled.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(RedParser, EditSettingsHandsOutTheCurrentFormThatLoadsBack)
{
    // The parser is never opened in this test: settings can be edited, written out and loaded
    // without a clip.
    m_parser = NewRedParser();
    auto red = Face<IKQRedParser>(IID_IKQRedParser);
    tagKQRedDecodeSettings before{};
    red->GetDecodeSettings(&before);
    before.values.kelvin = 3900.f;
    red->SetDecodeSettings(&before);
    void* blob = nullptr;
    ULONG size = 0;
    ASSERT_EQ(m_parser->EditSettings(0, &blob, &size), S_OK);
    // Two bytes after the record are the smallest LUT part used in these tests; a larger size
    // shows that EditSettings wrote a fuller one.
    ASSERT_GT(size, kRecordBytes + 2);
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    // Puts the first word together from single bytes. The top byte is widened to unsigned first,
    // because shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24,
              KQ_RED_SETTINGS_V3);
    // The kelvin of 3900 is wiped here, so finding it again afterwards shows that it came from the
    // blob.
    red->ResetDecodeSettings();
    EXPECT_EQ(m_parser->SetSettings(blob, size), S_OK);
    // The blob belongs to the caller, who frees it with the COM task allocator once SetSettings is
    // done with it.
    CoTaskMemFree(blob);
    tagKQRedDecodeSettings after{};
    red->GetDecodeSettings(&after);
    EXPECT_EQ(after.values.kelvin, 3900.f);
    EXPECT_EQ(m_parser->EditSettings(0, nullptr, &size), E_POINTER);
}

TEST_F(RedParser, BlobsShorterThanTheirFormAreRefused)
{
    Open();
    auto red = Face<IKQRedParser>(IID_IKQRedParser);
    tagKQRedDecodeSettings before{};
    red->GetDecodeSettings(&before);
    // Zero-filled and 200 bytes long. With the signature written in below it is recognised as the
    // current form, yet it is too short for one, so it must be refused on length.
    Bytes v3(200, 0);
    harlen::red::WriteRecord(before, Bytes(kRecordBytes).data()); // the signature alone
    const std::uint32_t signature[3] = {KQ_RED_SETTINGS_V3, KQ_RED_SIGNATURE_1, KQ_RED_SIGNATURE_2};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i)
            v3[4 * w + i] = static_cast<std::uint8_t>(signature[w] >> (8 * i));
    EXPECT_EQ(m_parser->SetSettings(v3.data(), 200), E_INVALIDARG);
    Bytes v0 = OldBlob(0);
    // 117 is the 116-byte record plus one byte, while a LUT part needs two. The 40-byte call ends
    // inside the record itself.
    EXPECT_EQ(m_parser->SetSettings(v0.data(), 117), E_INVALIDARG); // one byte of LUT part
    EXPECT_EQ(m_parser->SetSettings(v0.data(), 40), E_INVALIDARG);
    EXPECT_EQ(m_parser->SetSettings(nullptr, 40), E_POINTER);
    tagKQRedDecodeSettings after{};
    red->GetDecodeSettings(&after);
    // A refused blob must leave no trace: the settings are byte for byte what they were before the
    // four failed calls.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// Fixes the byte offsets of a serialised frame request. Whatever reads these bytes depends on the
// positions, so a field that moves should fail here. The chosen values differ from each other
// where possible, so that swapped fields are noticed.
TEST(RedFrameRequest, MatchesItsGoldenLayout)
{
    tagKQRedDecodeSettings s{};
    harlen::red::SetDefaultsAtOpen(s);
    s.values.kelvin = 4300.f;
    s.values.drx = 0.5f;
    s.values.gammaCurve = 3;
    s.values.lumaCurve[9] = 0.75f;
    s.values.flut = 2.f;
    s.values.liftGammaGain[0][0] = -0.25f;
    s.values.liftGammaGain[2][2] = 1.5f;
    // The ISO is passed as a separate argument, already resolved; offset 572 must hold this 800
    // and not the value in the settings.
    const tagKQRedInstruct request =
        harlen::red::FrameRequest(s, L"/m/A.R3D", 7, harlen::red::kModeQuarterGood, 1, true, 800);
    std::uint8_t bytes[688];
    harlen::WriteRedInstruct(request, bytes);
    auto u32 = [&](int at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                          static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    auto f32 = [&](int at) { return std::bit_cast<float>(u32(at)); };
    EXPECT_EQ(u32(0), 2u);    // colour version
    EXPECT_EQ(bytes[4], '/'); // path, UTF-16LE
    EXPECT_EQ(bytes[5], 0);
    // The path has eight characters, so its last is number 7, two bytes apiece after offset 4. The
    // zero word that follows it covers the terminator.
    EXPECT_EQ(bytes[4 + 2 * 7], 'D');
    EXPECT_EQ(u32(4 + 2 * 8), 0u);    // terminated
    // The path field is 520 bytes, or 260 UTF-16 units, however short the path is: 4 + 520 = 524.
    EXPECT_EQ(u32(524), 7u);          // frame
    EXPECT_EQ(u32(528), 0x44515247u); // DQRG
    EXPECT_EQ(f32(532), 4300.f);      // kelvin
    EXPECT_EQ(f32(556), 1.f);         // saturation
    EXPECT_EQ(f32(568), 0.5f);        // DRX
    EXPECT_EQ(u32(572), 800u);        // resolved ISO
    EXPECT_EQ(u32(576), 3u);          // gamma curve
    EXPECT_EQ(u32(580), 3u);          // colour space
    EXPECT_EQ(f32(584 + 36), 0.75f);  // luma white y
    EXPECT_EQ(u32(624), 0u);          // debayer detail
    EXPECT_EQ(f32(640), 2.f);         // FLUT
    EXPECT_EQ(u32(644), 1u);          // layout
    EXPECT_EQ(bytes[648], 1);         // decode ahead
    EXPECT_EQ(f32(652), -0.25f);      // red lift
    // The nine lift, gamma and gain floats are stored row by row, so entry [2][2] is number 8 and
    // lies 8 * 4 = 32 bytes after the first.
    EXPECT_EQ(f32(652 + 32), 1.5f);   // blue gain
}

TEST(RedDecodeModes, EffectiveModeTable)
{
    using namespace harlen::red;
    const DWORD requested[] = {kModeFullPremium, kModeHalfPremium, kModeHalfGood, kModeQuarterGood, kModeEighthGood};
    // Rows are the current mode, columns the requested one. The current mode limits the size: at
    // quarter, a request for full or half gives quarter, while an eighth is granted. Half good
    // limits size but not quality, so a full request becomes half premium. An unknown current mode
    // sets no limit, and at a sixteenth a request for an eighth still gives an eighth.
    const struct {
        DWORD current;
        DWORD expected[5];
    } rows[] = {
        {kModeFullPremium, {kModeFullPremium, kModeHalfPremium, kModeHalfGood, kModeQuarterGood, kModeEighthGood}},
        {0x12345678, {kModeFullPremium, kModeHalfPremium, kModeHalfGood, kModeQuarterGood, kModeEighthGood}},
        {kModeHalfGood, {kModeHalfPremium, kModeHalfPremium, kModeHalfGood, kModeQuarterGood, kModeEighthGood}},
        {kModeQuarterGood, {kModeQuarterGood, kModeQuarterGood, kModeQuarterGood, kModeQuarterGood, kModeEighthGood}},
        {kModeEighthGood, {kModeEighthGood, kModeEighthGood, kModeEighthGood, kModeEighthGood, kModeEighthGood}},
        {kModeSixteenthGood,
         {kModeSixteenthGood, kModeSixteenthGood, kModeSixteenthGood, kModeSixteenthGood, kModeEighthGood}},
    };
    // The shift pointer may be null when the caller wants just the mode.
    for (const auto& row : rows)
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(EffectiveMode(row.current, requested[r], nullptr), row.expected[r]) << row.current << " " << r;
    int shift = 0;
    EffectiveMode(kModeSixteenthGood, kModeFullPremium, &shift);
    // The shift is the power of two each side is divided by: 1 << 4 = 16.
    EXPECT_EQ(shift, 4);
    // A resolution number outside the known range falls back to the full mode.
    EXPECT_EQ(ModeOfResolution(9), kModeFullPremium);
}

// A decoding helper that answers every frame with a ramp of 16-bit RGB pixels
// and keeps the last request.
class FakeDecoder final : public IKQRedProcessHelper, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        // Both bases derive from IUnknown, so a plain cast to it would be ambiguous. IUnknown is
        // answered through one fixed base, which also keeps the pointer the same for each query,
        // as COM identity requires.
        if (riid == IID_IUnknown || riid == IID_IKQRedProcessHelper)
            *out = static_cast<IKQRedProcessHelper*>(this);
        else if (riid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied out first, because the member is gone once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP_(LONG) DecodeFrame(const tagKQRedInstruct* request, void** buffer) override
    {
        // Recorded and counted before the failure check, so a test can also see requests that were
        // turned down, and a count of 0 proves that the parser never asked.
        last = *request;
        ++decodes;
        // Decoding without Lock fails just like a broken decoder, which makes every successful
        // read in these tests a check that the parser took the lock.
        if (failing || !locked)
            return -1;
        // The buffer has the size of the decoded picture. A 64 x 32 clip in a half mode has shift
        // 1, so 32 * 16 = 512 pixels, at 6 bytes each for 16-bit RGB or 4 for layout 2.
        const int shift = harlen::RedModeShift(request->mode);
        const std::size_t pixels = (FakeClip().width >> shift) * (FakeClip().height >> shift);
        const std::size_t bytes = request->outputLayout == 2 ? 4 : 6;
        m_pixels.assign(pixels * bytes, 0);
        for (std::size_t i = 0; i < m_pixels.size(); ++i)
            m_pixels[i] = static_cast<std::uint8_t>(i * 37);
        // This answer looks like a success, with a valid frame number and buffer. The parser can
        // recognise the refusal by the first eight bytes alone.
        if (refusing)
            std::memcpy(m_pixels.data(), "NODECODE", 8); // what the stand-in decoder answers
        *buffer = m_pixels.data();
        // The buffer stays the decoder's own and is refilled by the next decode. The flag lets a
        // test see whether ReleaseFrame was called for it.
        held = true;
        return request->frame;
    }
    STDMETHODIMP ReleaseFrame(LONG) override
    {
        held = false;
        return S_OK;
    }
    STDMETHODIMP Lock() override
    {
        locked = true;
        return S_OK;
    }
    STDMETHODIMP Unlock() override
    {
        locked = false;
        return S_OK;
    }
    STDMETHODIMP_(LONG) IsRocketMode() override { return 0; }
    STDMETHODIMP Reserved(ULONG_PTR, ULONG_PTR) override { return S_FALSE; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    tagKQRedInstruct last{};
    int decodes = 0;
    bool failing = false;
    bool refusing = false;
    bool locked = false;
    bool held = false;

private:
    // Starts at 1 for the creator; RedFrames::TearDown gives that reference back.
    ULONG m_refs = 1;
    std::vector<std::uint8_t> m_pixels;
};

// Adds a running LUT manager, the fake decoder and an image stream to the opened parser.
class RedFrames : public RedParser {
protected:
    void SetUp() override
    {
        RedParser::SetUp();
        // A small picture keeps decoding quick. The size is set before Open(), as is the decoder's
        // registration, so the parser sees both from the start.
        FakeClip().width = 64;
        FakeClip().height = 32;
        ASSERT_TRUE(m_lutManager.Start(m_folder));
        m_decoder = new FakeDecoder();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQRedProcessHelper, FALSE, static_cast<IKQRedProcessHelper*>(m_decoder)),
                  S_OK);
        Open();
        ASSERT_EQ(m_parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, m_stream.put_void()), S_OK);
    }
    // The stream and parser go before the LUT manager they may still use. The decoder is tested
    // for null because gtest runs TearDown even when an ASSERT ended SetUp early.
    void TearDown() override
    {
        m_stream.reset();
        m_parser.reset();
        m_lutManager.Stop();
        if (m_decoder)
            m_decoder->Release();
        RedParser::TearDown();
    }
    // The format set on the image tells ReadImage what to deliver, so each test chooses its
    // conversion path through this argument.
    Com<IKQImage> NewImage(const GUID& format)
    {
        Com<IKQImage> image;
        EXPECT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
        image->SetFormat(format);
        return image;
    }

    tovaline_test::LutManagerOfBuild m_lutManager;
    FakeDecoder* m_decoder = nullptr;
    Com<IKQImageStreamParser> m_stream;
};

TEST_F(RedFrames, FloatPicturesGetTheFirstPresetLut)
{
    // With no format asked for, the parser makes its own choice, which is float RGBA.
    Com<IKQImage> image = NewImage(VEMTUID_NULL);
    ASSERT_EQ(m_stream->ReadImage(image.get(), 1), S_OK);
    GUID format{};
    image->GetFormat(&format);
    EXPECT_EQ(format, MFIF_RGBA_FLOAT);
    LONG width = 0, height = 0;
    image->GetSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    // The decoder delivers three channels, so an opaque alpha has to be added by the parser.
    EXPECT_EQ(static_cast<const float*>(pixels)[3], 1.0f); // alpha
    GUID lut{};
    Query<IKQColorManagedParser>(m_parser.get(), IID_IKQColorManagedParser)->GetColorSpace(&lut);
    EXPECT_EQ(lut, KQGetPresetLUTId(static_cast<LutPreset>(0)));
}

TEST_F(RedFrames, FramesOutOfRangeAndDecodeFailures)
{
    Com<IKQImage> image = NewImage(MFIF_CbYCrY_V210);
    // The clip has frames 0 to 47, so 48 is the first one past the end. The decode count below
    // shows that bad arguments are turned away before the decoder is reached.
    EXPECT_EQ(m_stream->ReadImage(image.get(), 48), E_INVALIDARG);
    EXPECT_EQ(m_stream->ReadImage(image.get(), -1), E_INVALIDARG);
    EXPECT_EQ(m_stream->ReadImage(nullptr, 0), E_POINTER);
    EXPECT_EQ(m_decoder->decodes, 0);
    m_decoder->refusing = true; // a decoder that cannot decode delivers no picture
    EXPECT_EQ(m_stream->ReadImage(image.get(), 2), E_FAIL);
    // The refused frame was handed out as a buffer, so it has to be released even though the read
    // fails.
    EXPECT_FALSE(m_decoder->held);
    m_decoder->refusing = false;
    m_decoder->failing = true;
    EXPECT_EQ(m_stream->ReadImage(image.get(), 3), E_UNEXPECTED);
    EXPECT_FALSE(m_decoder->locked); // the lock is always left
}

TEST_F(RedFrames, VideoLevelPicturesAtTheDecodedSize)
{
    auto red = Query<IKQRedParser>(m_parser.get(), IID_IKQRedParser);
    tagKQRedDecodeSettings settings{};
    red->GetDecodeSettings(&settings);
    settings.resolution = 1;
    // A negative ISO stands for the clip's value. The request must carry the resolved 800 from the
    // metadata, not the -1.
    settings.values.iso = -1; // the clip's own
    red->SetDecodeSettings(&settings);
    Com<IKQImage> image = NewImage(MFIF_CbYCrY_V210);
    ASSERT_EQ(m_stream->ReadImage(image.get(), 5), S_OK);
    // After a good read both the lock and the frame have been given back.
    EXPECT_FALSE(m_decoder->locked);
    EXPECT_FALSE(m_decoder->held);
    EXPECT_EQ(m_decoder->last.frame, 5);
    EXPECT_EQ(m_decoder->last.mode, harlen::red::kModeHalfPremium);
    EXPECT_EQ(m_decoder->last.outputLayout, 1u);
    EXPECT_EQ(m_decoder->last.settings[10], 800u); // ISO resolved from the clip
    // Decoding ahead is on by default; SetPrefetch(FALSE) on the stream turns it off for the reads
    // that follow.
    EXPECT_EQ(m_decoder->last.readAhead, 1);
    EXPECT_STREQ(m_decoder->last.path, kClipPath);
    LONG width = 0, height = 0;
    image->GetSize(&width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    Query<IKQParserPrefetchOptimisation>(m_stream.get(), IID_IKQParserPrefetchOptimisation)->SetPrefetch(FALSE);
    ASSERT_EQ(m_stream->ReadImage(image.get(), 6), S_OK);
    EXPECT_EQ(m_decoder->last.readAhead, 0);
}

TEST_F(RedFrames, EightBitVideoComesAsBgra)
{
    Com<IKQImage> image = NewImage(MFIF_CbYCrY_16);
    ASSERT_EQ(m_stream->ReadImage(image.get(), 0), S_OK);
    // For an 8-bit target the parser asks for layout 2, four bytes per pixel, where the 10-bit
    // V210 target uses layout 1.
    EXPECT_EQ(m_decoder->last.outputLayout, 2u);
    GUID format{};
    image->GetFormat(&format);
    EXPECT_EQ(format, MFIF_CbYCrY_16);
}

// Audio blocks of 32-bit big-endian samples, channel-interleaved.
std::vector<std::uint8_t> AudioBlockBytes(std::int32_t first, int frames, int channels)
{
    // Sample n is stored as n * 65536, which at a full scale of 2^31 reads back as n / 32768. Each
    // value therefore names its own position, and the second channel is negated so that swapped
    // channels are noticed.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const auto v = static_cast<std::uint32_t>((first + i) * 65536 * (c ? -1 : 1));
            // Most significant byte first, to give big-endian samples.
            for (int k = 3; k >= 0; --k)
                bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        }
    return bytes;
}

class RedSound : public RedParser {
protected:
    void SetUp() override
    {
        RedParser::SetUp();
        // Replaces the whole list from the base fixture, so there is no frame rate in the metadata
        // and the kit's 24 is used. Two frames at 24 per second and 48000 samples per second give
        // 2 / 24 * 48000 = 4000 samples, which matches the blocks: 1000 + 1500 + 1500.
        FakeClip().metadata = {{"channel_mask", std::uint32_t{0x3}},
                               {"samplerate", std::uint32_t{48000}},
                               {"sample_size", std::uint32_t{24}}};
        FakeClip().frames = 2;
        FakeClip().kitRate = 24.0f; // 4000 samples
        FakeClip().audioBlocks = {AudioBlockBytes(0, 1000, 2), AudioBlockBytes(1000, 1500, 2),
                                  AudioBlockBytes(2500, 1500, 2)};
        Open();
        ASSERT_EQ(m_parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, m_sound.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The sound stream is let go before the base fixture releases the parser it came from.
        m_sound.reset();
        RedParser::TearDown();
    }
    Com<IKQAudioStreamParser> m_sound;
};

TEST_F(RedSound, FormatLengthAndTheBlockWalk)
{
    LONGLONG length = 0;
    EXPECT_EQ(m_sound->GetLength(&length), S_OK);
    EXPECT_EQ(length, 4000);
    BYTE format[40] = {};
    LONG size = 16;
    // A buffer that is too small still receives the part that fits, and size returns the 40 bytes
    // needed: an 18-byte WAVEFORMATEX and its 22-byte extension.
    EXPECT_EQ(m_sound->GetFormat(format, &size), KQ_E_AUDIO_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(format[0] | format[1] << 8, 0xFFFE);
    EXPECT_EQ(format[16], 0); // not copied
    size = 40;
    EXPECT_EQ(m_sound->GetFormat(format, &size), S_OK);
    EXPECT_EQ(format[2], 2);  // channels
    // Two channels of 24-bit samples take 2 * 3 = 6 bytes, although the kit's blocks hold 32 bits
    // per sample.
    EXPECT_EQ(format[12], 6); // block align
    EXPECT_EQ(format[16], 22);

    // The audio format holder gets a PCM format when it has no room for the extension.
    WAVEFORMATEX wave{};
    tagKQAudioStreamFormat holder{KQ_AUDIO_STREAM_FORMAT_SIZE, &wave};
    ASSERT_EQ(m_parser->GetStreamFormat(KQ_STREAM_AUDIO, 0, &holder), S_OK);
    EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave.cbSize, 0);
    EXPECT_EQ(wave.nSamplesPerSec, 48000u);

    AudioBlock block;
    ULONG count = 600;
    // Asks for samples 900 to 1499: 100 from the end of block 0 and 500 from block 1. Indexes 99
    // and 100 checked below are the two sides of that seam.
    ASSERT_EQ(m_sound->ReadSamples(&block, 900, &count), S_OK); // crosses blocks 0 and 1
    EXPECT_EQ(count, 600u);
    const auto* left = static_cast<const float*>(block.GetChannelBuffer(0));
    const auto* right = static_cast<const float*>(block.GetChannelBuffer(1));
    for (ULONG i : {0u, 99u, 100u, 599u}) {
        EXPECT_FLOAT_EQ(left[i], static_cast<float>(900 + i) / 32768.0f) << i;
        EXPECT_FLOAT_EQ(right[i], -static_cast<float>(900 + i) / 32768.0f) << i;
    }
    // A seek backwards walks from the first block again; the end is clipped.
    count = 10;
    ASSERT_EQ(m_sound->ReadSamples(&block, 3995, &count), S_OK);
    // 3995 + 10 would pass the end at 4000, so five samples remain and the last, at index 4, is
    // number 3999.
    EXPECT_EQ(count, 5u);
    EXPECT_FLOAT_EQ(static_cast<const float*>(block.GetChannelBuffer(0))[4], 3999.0f / 32768.0f);
    count = 10;
    // Reading right at the end is not an error: S_FALSE with a count of 0 tells the caller that
    // the sound is over.
    EXPECT_EQ(m_sound->ReadSamples(&block, 4000, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
}

TEST_F(RedSound, AFailedBlockReportsOnlyTheSamplesCopied)
{
    FakeClip().failingBlock = 1;
    AudioBlock block;
    ULONG count = 600;
    ASSERT_EQ(m_sound->ReadSamples(&block, 900, &count), S_OK);
    // Block 0 supplies samples 900 to 999 before block 1 fails. The read still succeeds with a
    // shortened count, so a caller has to use the returned count and not the one it asked for.
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(block.GetCount(), 100u);
    count = 10;
    // This start lies inside the failing block, so nothing can be copied and the failure itself is
    // reported.
    EXPECT_EQ(m_sound->ReadSamples(&block, 1200, &count), E_FAIL);
    EXPECT_EQ(count, 0u);
}

TEST_F(RedParser, SoundWithoutChannelsFailsTheOpen)
{
    // The clip has a sound block, but this mask yields no channels. The open then fails as a
    // whole, so the image stream is not available either.
    FakeClip().metadata = {{"channel_mask", std::uint32_t{0x10}}};
    FakeClip().audioBlocks = {AudioBlockBytes(0, 10, 1)};
    m_parser = NewRedParser();
    EXPECT_EQ(m_parser->OpenFile(kClipPath, kReadMode), E_UNEXPECTED);
    BOOL present = TRUE;
    EXPECT_EQ(m_parser->HasStream(KQ_STREAM_IMAGE, &present), E_UNEXPECTED);
}

} // namespace
