// The high-dynamic-range still parser: run-length scanlines, exposure,
// colour steps, writing and refusals.
#include "still_test_support.h"

#include "still/hdr_parser.h"

#include <tovaline_testing/lut_manager_env.h>

#include <corbel/lut_helpers.h>
#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>

#include <cmath>

using namespace harlen_test;

namespace {

const GUID kHdrClass = CLSID_KQHDRFileParser;

Bytes BytesOfText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Two run-length lines of 8 pixels. Line 0: red 128 everywhere, green 0..7 x 16,
// blue a run then literals, exponent 129. Line 1: exponents alternate 0 and 130.
Bytes RunLengthFile(const std::string& resolution = "-Y 2 +X 8\n", const Bytes& marker = {2, 2, 0, 8})
{
    Bytes file = BytesOfText("#?RADIANCE\nFORMAT=32-bit_rle_xyze\nEXPOSURE=1\n\n" + resolution);
    auto append = [&](const Bytes& b) { file.insert(file.end(), b.begin(), b.end()); };
    append(marker);
    append({0x88, 128});
    append({8, 0, 16, 32, 48, 64, 80, 96, 112});
    append({0x84, 32, 4, 1, 2, 3, 4});
    append({0x88, 129});
    append(marker);
    append({0x88, 200});
    append({0x88, 100});
    append({0x88, 50});
    append({8, 0, 130, 0, 130, 0, 130, 0, 130});
    return file;
}

class HdrTest : public ScratchTest {
protected:
    Com<IKQMediaFileParser> Open(const std::filesystem::path& path, ULONG mode = 1)
    {
        Com<IKQMediaFileParser> parser = CreateParser(kHdrClass);
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
    static Com<IKQColorManagedParser> Colour(IKQMediaFileParser* parser)
    {
        Com<IKQColorManagedParser> colour;
        EXPECT_EQ(parser->QueryInterface(IID_IKQColorManagedParser, colour.put_void()), S_OK);
        return colour;
    }
};

TEST_F(HdrTest, RunLengthLinesReadWithTheExposureFactor)
{
    WriteAll(Path("sky_7.hdr"), RunLengthFile());
    auto parser = Open(Path("sky_[7..8].hdr"));
    Colour(parser.get())->SetLUTPreset(3); // linear: no colour step

    HRESULT hr = E_FAIL;
    tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 2);
    EXPECT_EQ(format.width, 8);
    EXPECT_EQ(format.height, 2);
    EXPECT_EQ(format.components, 3);
    EXPECT_EQ(format.bitsPerPixel, 96);
    EXPECT_EQ(format.hasAlpha, 0);
    EXPECT_EQ(format.pixelAspect, -1.0);
    EXPECT_EQ(parser->GetStreamFormat(2, 0, &format), E_FAIL);

    // Exposure 1 from construction doubles every value; no block sets the factor to 1.
    for (float factor : {2.0f, 1.0f}) {
        Picture p;
        ASSERT_EQ(ReadFloat(parser.get(), 0, &p), S_OK);
        ASSERT_EQ(p.width, 8);
        ASSERT_EQ(p.height, 2);
        const float unit = std::ldexp(1.0f, 129 - 136) * factor;
        const int blue[8] = {32, 32, 32, 32, 1, 2, 3, 4};
        for (int x = 0; x < 8; ++x) {
            EXPECT_FLOAT_EQ(p.At(x, 0)[0], 128.5f * unit) << x;
            EXPECT_FLOAT_EQ(p.At(x, 0)[1], (16 * x + 0.5f) * unit) << x;
            EXPECT_FLOAT_EQ(p.At(x, 0)[2], (blue[x] + 0.5f) * unit) << x;
            const float second = x % 2 ? factor : 0.0f; // exponent 130 on odd pixels, black on even ones
            EXPECT_FLOAT_EQ(p.At(x, 1)[0], second * 200.5f / 64) << x;
            EXPECT_FLOAT_EQ(p.At(x, 1)[2], second * 50.5f / 64) << x;
        }
        ASSERT_EQ(parser->SetSettings(nullptr, 0), S_OK);
    }
    Picture p;
    EXPECT_EQ(ReadFloat(parser.get(), 1, &p), E_FAIL); // the second frame is missing
}

TEST(HdrCoding, PlanesAreCodedInRunsOfFourOrMoreAndLiterals)
{
    const struct {
        Bytes plane, coded;
    } cases[] = {
        {{5, 5, 5, 5, 5, 1, 2, 7, 7, 9, 9, 9, 9}, {133, 5, 4, 1, 2, 7, 7, 132, 9}},
        {{3, 3, 6, 6, 6, 6}, {130, 3, 132, 6}},
        {Bytes(300, 9), {255, 9, 255, 9, 174, 9}},
        {{1, 2, 3}, {3, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out;
        harlen::hdr::CodePlane(c.plane.data(), c.plane.size(), &out);
        EXPECT_EQ(out, c.coded);
    }
    Bytes distinct(130);
    for (int i = 0; i < 130; ++i)
        distinct[i] = static_cast<std::uint8_t>(i * 3);
    std::vector<std::uint8_t> out;
    harlen::hdr::CodePlane(distinct.data(), distinct.size(), &out);
    ASSERT_EQ(out.size(), 132u);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[129], 2);

    std::uint8_t rgbe[4];
    const float tiny[3] = {1e-33f, 0.0f, 5e-33f};
    harlen::hdr::ToRgbe(tiny, rgbe);
    EXPECT_EQ(Bytes(rgbe, rgbe + 4), (Bytes{0, 0, 0, 0}));
    const float one[3] = {1.0f, 0.5f, -3.0f};
    harlen::hdr::ToRgbe(one, rgbe);
    EXPECT_EQ(Bytes(rgbe, rgbe + 4), (Bytes{127, 63, 0, 129}));
}

TEST_F(HdrTest, AWrittenFrameReadsBackWithinTheQuantisation)
{
    const LONG width = 64, height = 36;
    auto source = FloatImage(width, height, [](LONG x, LONG y, float* px) {
        px[0] = 0.01f + x * 0.5f;
        px[1] = y < 18 ? 0.25f : 1000.0f + y;
        px[2] = (x + y) % 7 * 0.125f;
        px[3] = 1.0f;
        if (x == 3 && y == 4)
            px[0] = px[1] = px[2] = 1e-33f;
    });
    auto writer = Open(Path("out.hdr"), 2);
    Colour(writer.get())->SetLUTOption(1); // the client's values as they are
    ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
    EXPECT_EQ(Write(writer.get(), source.get(), 1), E_INVALIDARG);

    const Bytes file = ReadAll(Path("out.hdr"));
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 36 +X 64\n";
    ASSERT_GT(file.size(), head.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + head.size()), head);
    EXPECT_EQ(Bytes(file.begin() + head.size(), file.begin() + head.size() + 4), (Bytes{2, 2, 0, 64}));
    EXPECT_LT(file.size(), head.size() + width * height * 4u); // the planes are run-length coded

    auto reader = Open(Path("out.hdr"));
    Colour(reader.get())->SetLUTPreset(3);
    reader->SetSettings(nullptr, 0);
    Picture back;
    ASSERT_EQ(ReadFloat(reader.get(), 0, &back), S_OK);
    const Picture original = PictureOf(source.get());
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const float* a = original.At(x, y);
            const float* b = back.At(x, y);
            const float largest = std::max({a[0], a[1], a[2]});
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(b[c], a[c], std::max(largest / 128, 1e-30f)) << x << "," << y << " " << c;
        }
    EXPECT_EQ(std::vector<float>(back.At(3, 4), back.At(3, 4) + 3), (std::vector<float>{0, 0, 0}));
}

TEST_F(HdrTest, CapabilitiesAndSettings)
{
    auto parser = Open(Path("a.hdr"));
    const struct {
        ULONG mode, type, caps;
    } cases[] = {{1, 1, 0x28}, {2, 1, 0x08}, {2, 2, 0}, {1, 2, 0}};
    for (const auto& c : cases) {
        ULONG caps = 99;
        EXPECT_EQ(parser->GetCapabilities(c.mode, c.type, &caps), S_OK);
        EXPECT_EQ(caps, c.caps) << c.mode << " " << c.type;
    }
    auto* hdr = dynamic_cast<CKQHdrFileParser*>(static_cast<IKQMediaFileParser*>(parser.get()));
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->Exposure(), 1.0);
    // Without a user the block comes back with the words and exposure it holds.
    const double stops = -1.5;
    ByteImage block(false);
    block.U32(1).U32(0).F64(stops);
    ASSERT_EQ(parser->SetSettings(block.bytes().data(), 16), S_OK);
    EXPECT_EQ(hdr->Exposure(), -1.5);
    EXPECT_EQ(parser->SetSettings(block.bytes().data(), 15), S_OK);
    EXPECT_EQ(hdr->Exposure(), 0.0);
    // A writer hands its block back without storing it for later readers.
    auto writer = Open(Path("w.hdr"), 2);
    writer->SetSettings(block.bytes().data(), 16);
    void* out = nullptr;
    ULONG size = 0;
    ASSERT_EQ(writer->EditSettings(0, &out, &size), S_OK);
    ASSERT_EQ(size, 16u);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + 16), block.bytes());
    CoTaskMemFree(out);
}

TEST_F(HdrTest, BadFilesAndWidthsAreRefused)
{
    Bytes truncated = RunLengthFile();
    truncated.resize(truncated.size() - 3);
    Bytes zeroCount = RunLengthFile();
    zeroCount[zeroCount.size() - 9] = 0;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"bottom-up", RunLengthFile("+Y 2 +X 8\n")},
        {"x first", RunLengthFile("+X 8 -Y 2\n")},
        {"marker of another width", RunLengthFile("-Y 2 +X 8\n", {2, 2, 0, 9})},
        {"flat line", RunLengthFile("-Y 2 +X 8\n", {1, 1, 1, 1})},
        {"no magic", BytesOfText("RADIANCE\n\n-Y 1 +X 8\n")},
        {"unended header", BytesOfText("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n")},
        {"no width", BytesOfText("#?RADIANCE\n\n-Y 2 +X 0\n")},
        {"too wide", BytesOfText("#?RADIANCE\n\n-Y 1 +X 40000\n")},
        {"truncated", truncated},
        {"zero count", zeroCount},
        {"run past the line", RunLengthFile("-Y 1 +X 7\n", {2, 2, 0, 7})},
    };
    for (const auto& c : cases) {
        WriteAll(Path("bad.hdr"), c.bytes);
        auto parser = Open(Path("bad.hdr"));
        Colour(parser.get())->SetLUTPreset(3);
        Picture p;
        EXPECT_EQ(ReadFloat(parser.get(), 0, &p), E_FAIL) << c.what;
    }

    for (LONG width : {7, 32768}) {
        auto writer = Open(Path("narrow.hdr"), 2);
        Colour(writer.get())->SetLUTOption(1);
        auto image = FloatImage(width, 1, [](LONG, LONG, float* px) { px[0] = px[1] = px[2] = px[3] = 1; });
        EXPECT_EQ(Write(writer.get(), image.get(), 0), E_FAIL) << width;
        EXPECT_FALSE(std::filesystem::exists(Path("narrow.hdr"))) << width;
    }
}

// An oiiotool picture cut anywhere in its header or its pixel data is named at
// the scan, with where it ends; the whole file is listed and read.
TEST_F(HdrTest, ACutFileIsNamedWhereItsPixelDataEnds)
{
    if (!HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool is needed";
    // Noise, which the run-length coding keeps at about its size: 4.7 MB, more than
    // one window of the walk.
    std::string said;
    ASSERT_TRUE(RunCommand("oiiotool --pattern noise:type=uniform:min=0:max=4 1700x800 3 -o '" +
                               Path("whole.hdr").string() + "' 2>&1",
                           &said) &&
                said.empty())
        << said;
    const Bytes whole = ReadAll(Path("whole.hdr"));
    harlen::hdr::Header header;
    ASSERT_GT(whole.size(), std::size_t(4) << 20);
    ASSERT_EQ(harlen::hdr::ReadHeader(whole.data(), whole.size(), &header), S_OK);
    // Cut inside its header's lines, after them, or inside its size line.
    const auto text = [&](std::size_t from, std::size_t to) {
        return std::string(whole.begin() + static_cast<std::ptrdiff_t>(from),
                           whole.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const std::size_t sizeLine = text(0, header.dataStart).rfind("\n-Y") + 1;
    ASSERT_LT(sizeLine, header.dataStart);
    const struct {
        std::size_t keep;
        std::wstring words;
    } headerCuts[] = {
        {1, L"it ends inside its header: 1 of 2 bytes"},
        {5, L"it ends inside its header, after 5 bytes, before the empty line that ends its header's lines"},
        {sizeLine - 1, L"it ends inside its header, after " + harlen::GroupedDigits(sizeLine - 1) +
                           L" bytes, before the empty line that ends its header's lines"},
        {sizeLine, L"it ends after its header's lines, at byte " + harlen::GroupedDigits(sizeLine) +
                       L", before its size line"},
        {sizeLine + 4, L"it ends inside its size line, at byte " + harlen::GroupedDigits(sizeLine + 4)},
        {header.dataStart - 1, L"it ends inside its size line, at byte " + harlen::GroupedDigits(header.dataStart - 1)},
    };
    for (const auto& cut : headerCuts) {
        SCOPED_TRACE(cut.keep);
        WriteAll(Path("cut.hdr"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.keep)));
        auto parser = Open(Path("cut.hdr"));
        SetErrorInfo(0, nullptr);
        HRESULT hr = S_OK;
        StreamFormat(parser.get(), &hr);
        EXPECT_EQ(hr, E_FAIL);
        Com<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        BSTR words = nullptr;
        ASSERT_EQ(info->GetDescription(&words), S_OK);
        EXPECT_EQ(std::wstring(words), cut.words);
        SysFreeString(words);
    }
    for (const int percent : {100, 99, 90, 50, 10}) {
        SCOPED_TRACE(percent);
        const std::size_t keep =
            percent == 100 ? whole.size() : header.dataStart + (whole.size() - header.dataStart) * percent / 100;
        WriteAll(Path("cut.hdr"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
        auto parser = Open(Path("cut.hdr"));
        Colour(parser.get())->SetLUTPreset(3);
        SetErrorInfo(0, nullptr);
        HRESULT hr = E_FAIL;
        const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
        if (percent == 100) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(format.width, 1700);
            Picture p;
            EXPECT_EQ(ReadFloat(parser.get(), 0, &p), S_OK);
            continue;
        }
        EXPECT_EQ(hr, E_FAIL);
        Com<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        BSTR text = nullptr;
        ASSERT_EQ(info->GetDescription(&text), S_OK);
        EXPECT_EQ(std::wstring(text), L"its pixel data ends at byte " + harlen::GroupedDigits(keep) +
                                          L", the end of the file, before its picture is whole");
        SysFreeString(text);
    }
}

// The LUT manager of the build, for the colour steps.
class HdrColour : public HdrTest {
protected:
    void SetUp() override
    {
        HdrTest::SetUp();
        ASSERT_TRUE(m_lutManager.Start(m_folder));
    }
    void TearDown() override
    {
        m_lutManager.Stop();
        HdrTest::TearDown();
    }
    tovaline_test::LutManagerOfBuild m_lutManager;
};

TEST_F(HdrColour, TheDefaultReadGoesThroughTheVideoPresetInReverse)
{
    WriteAll(Path("a.hdr"), RunLengthFile());
    auto parser = Open(Path("a.hdr"));
    GUID space{};
    ASSERT_EQ(Colour(parser.get())->GetColorSpace(&space), S_OK);
    EXPECT_EQ(space, KQGetPresetLUTId(LutPreset_ITU601_709));
    EXPECT_NE(space, GUID{});
    EXPECT_EQ(Colour(parser.get())->GetColorSpace(nullptr), E_POINTER);

    Picture converted;
    ASSERT_EQ(ReadFloat(parser.get(), 0, &converted), S_OK);
    Colour(parser.get())->SetLUTPreset(3);
    Com<IKQImage> linear = EmptyImage();
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    ASSERT_EQ(stream->ReadImage(linear.get(), 0), S_OK);
    const Picture raw = PictureOf(linear.get());
    IKQImage* result = linear.get();
    ASSERT_EQ(KQLUTHelperApplyReverseLut(KQGetPresetLUTId(LutPreset_ITU601_709), linear.get(), &result, 1.0f), S_OK);
    const Picture expected = PictureOf(linear.get());
    ASSERT_EQ(expected.rgba.size(), converted.rgba.size());
    EXPECT_NE(raw.rgba, expected.rgba); // the step changes the values
    for (std::size_t i = 0; i < expected.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(converted.rgba[i + c], expected.rgba[i + c], 1e-5f) << i;
        }
}

} // namespace
