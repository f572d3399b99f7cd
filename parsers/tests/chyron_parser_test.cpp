// The title-still parser: header fields, pixel order, writing and refusals.
#include "still_test_support.h"

#include "still/chyron_parser.h"
#include <harlen/parser_classes.h>

using namespace harlen_test;

namespace {

// Checks a title-still parser through its COM-style interface, using small files built byte by
// byte in a scratch folder. One helper lays out a 166-byte header followed by the pixels, and the
// fixture opens a parser on a path, mode 1 for reading and 2 for writing. Tests then read frames
// as raw RGBA or write one and inspect the bytes on disk. Opening is expected to succeed even on a
// missing or damaged file, so refusals are looked for in the later read or write calls.
const GUID kChyronClass = CLSID_KQChyronFileParser;

// A title still of width x height whose pixel bytes follow the header as given.
Bytes TitleFile(int width, int height, const Bytes& pixels)
{
    // Offsets follow from the order of the appends: 8 bytes of leading fields, 130 zeros up to
    // 138, seven 16-bit values up to 152, the pixel byte count there, then width at 162 and height
    // at 164.
    ByteImage h(true);
    h.U32(714).U32(0xFFFFFFFFu).Raw(Bytes(130, 0)).U16(0xABCD).U16(0xABCD).U16(8);
    for (int i = 0; i < 4; ++i)
        h.U16(0xABCD);
    // The byte count comes from the dimensions, not from the pixels passed in, so callers must
    // keep the two in step; 2 x 2 needs 16 bytes.
    h.U32(static_cast<std::uint32_t>(width * height * 4)).U16(0).U16(0).U16(0).U16(width).U16(height);
    EXPECT_EQ(h.size(), 166u);
    return h.Raw(pixels).bytes();
}

Bytes NativePixels(IKQMediaFileParser* parser, LONG frame, HRESULT* hr, LONG* width = nullptr, LONG* height = nullptr)
{
    return ReadNativeBytes(parser, frame, MFIF_RGBA_RAW_32, hr, width, height);
}

class ChyronTest : public ScratchTest {
protected:
    Com<IKQMediaFileParser> Open(const std::filesystem::path& path, ULONG mode = 1)
    {
        Com<IKQMediaFileParser> parser = CreateParser(kChyronClass);
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in
        // a function that returns a value.
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
};

TEST_F(ChyronTest, PixelsAreByteReversedAndTheFirstFileRowIsTheLastImageRow)
{
    WriteAll(Path("title_01.chr"), TitleFile(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    WriteAll(Path("title_02.chr"), TitleFile(1, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
    // The pattern covers title_01 and title_02 as frames 0 and 1. Their sizes differ, and the
    // stream format reports the first one's 2 x 1.
    auto parser = Open(Path("title_[1..2;2].chr"));

    HRESULT hr = E_FAIL;
    tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 2);
    EXPECT_EQ(format.width, 2);
    EXPECT_EQ(format.height, 1);
    EXPECT_EQ(format.components, 4);
    EXPECT_EQ(format.bitsPerPixel, 32);
    EXPECT_EQ(format.layout, 1u);
    EXPECT_EQ(format.hasAlpha, 1);
    EXPECT_EQ(format.frameRate, -1.0);
    EXPECT_EQ(format.pixelAspect, 0.0);
    EXPECT_EQ(parser->GetStreamFormat(2, 0, &format), E_FAIL);

    LONG width = 0, height = 0;
    EXPECT_EQ(NativePixels(parser.get(), 0, &hr, &width, &height), (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // With one pixel per row, flipping the rows and reversing each pixel's bytes together reverse
    // the whole run; frame 0 has a single row and shows the byte reversal alone.
    EXPECT_EQ(NativePixels(parser.get(), 1, &hr), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    ASSERT_EQ(hr, S_OK);

    // Starts at a value neither call should return, so an untouched output fails.
    ULONG caps = 99;
    EXPECT_EQ(parser->GetCapabilities(1, 1, &caps), S_OK);
    EXPECT_EQ(caps, 2u);
    EXPECT_EQ(parser->GetCapabilities(1, 2, &caps), S_OK);
    EXPECT_EQ(caps, 0u);
}

TEST_F(ChyronTest, AWrittenFrameHoldsTheHeaderAndReadsBackUnchanged)
{
    const LONG width = 720, height = 486;
    auto source = NewImage(MFIF_RGBA_RAW_32, width, height);
    void* px = nullptr;
    source->GetPixels(&px);
    auto* s = static_cast<std::uint8_t*>(px);
    // A row is 2880 bytes, so each starts 193 higher than the last, modulo 256. Without the second
    // term the rows would repeat every four, and some misplaced rows would go unnoticed.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * 4; ++i)
        s[i] = static_cast<std::uint8_t>(i * 7 + i / 2880);

    auto writer = Open(Path("out.chr"), 2);
    HRESULT hr = E_FAIL;
    StreamFormat(writer.get(), &hr);
    EXPECT_EQ(hr, E_NOTIMPL);
    ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);

    const Bytes file = ReadAll(Path("out.chr"));
    ASSERT_EQ(file.size(), 166u + 720u * 486u * 4u);
    auto be16 = [&](std::size_t at) { return (file[at] << 8) | file[at + 1]; };
    auto be32 = [&](std::size_t at) { return (std::uint32_t(be16(at)) << 16) | std::uint32_t(be16(at + 2)); };
    EXPECT_EQ(be32(0), 714u);
    EXPECT_EQ(be32(4), 0xFFFFFFFFu);
    EXPECT_EQ(be16(138), 0xABCD);
    EXPECT_EQ(be16(142), 8);
    EXPECT_EQ(be16(150), 0xABCD);
    EXPECT_EQ(be32(152), 1399680u);
    EXPECT_EQ(be16(162), 720);
    EXPECT_EQ(be16(164), 486);
    // Reads up to the first zero byte, so the name field must be terminated before its end.
    const std::string name(reinterpret_cast<const char*>(&file[8]));
    const std::string path = Path("out.chr").string();
    EXPECT_EQ(name, path.substr(0, 59));
    // The file's first row is the picture's last, each pixel's bytes reversed.
    const std::size_t lastRow = static_cast<std::size_t>(height - 1) * width * 4;
    EXPECT_EQ(Bytes(file.begin() + 166, file.begin() + 170),
              (Bytes{s[lastRow + 3], s[lastRow + 2], s[lastRow + 1], s[lastRow]}));

    Bytes back = NativePixels(Open(Path("out.chr")).get(), 0, &hr);
    ASSERT_EQ(hr, S_OK);
    // The size check matters: a short read would still equal its own prefix of the source.
    EXPECT_TRUE(back == Bytes(s, s + back.size()) && back.size() == file.size() - 166);
}

TEST(ChyronName, ThePathIsCutBetweenCharactersTo59Bytes)
{
    // 58 ASCII bytes then a two-byte character: the character does not fit whole.
    const std::wstring path = std::wstring(58, L'a') + L"\u00e9xyz";
    EXPECT_EQ(harlen::chyron::NameField(path), std::string(58, 'a'));
    // 57 + 2 bytes fill the 59 exactly, so the character stays and only the x is dropped.
    EXPECT_EQ(harlen::chyron::NameField(std::wstring(57, L'a') + L"\u00e9x"), std::string(57, 'a') + "\xc3\xa9");
    EXPECT_EQ(harlen::chyron::NameField(L"/short"), "/short");
}

TEST_F(ChyronTest, ShortAndTruncatedFilesAreRefused)
{
    // A complete file of 182 bytes; the cases cut it inside the header and one byte before the
    // end. The zero-width case has a full header and a matching count of 0, leaving its dimensions
    // as the ground for refusal.
    const Bytes whole = TitleFile(2, 2, Bytes(16, 9));
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"header cut", Bytes(whole.begin(), whole.begin() + 100)},
        {"pixels cut", Bytes(whole.begin(), whole.end() - 1)},
        {"no pixels at all", TitleFile(0, 5, {})},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        WriteAll(Path("bad.chr"), c.bytes);
        auto parser = Open(Path("bad.chr"));
        HRESULT hr = S_OK;
        NativePixels(parser.get(), 0, &hr);
        EXPECT_EQ(hr, E_FAIL) << c.what;
    }
    auto missing = Open(Path("none.chr"));
    HRESULT hr = S_OK;
    StreamFormat(missing.get(), &hr);
    EXPECT_EQ(hr, E_FAIL);
    NativePixels(missing.get(), 0, &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(ChyronTest, AWriteThatCannotBeMadeLeavesNoFile)
{
    // The folder does not exist, yet opening succeeds; the write must fail without creating it.
    auto writer = Open(Path("gone/out.chr"), 2);
    auto source = NewImage(MFIF_RGBA_RAW_32, 4, 4);
    EXPECT_EQ(Write(writer.get(), source.get(), 0), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(Path("gone")));
    EXPECT_EQ(Write(writer.get(), nullptr, 0), E_POINTER);
}

} // namespace
