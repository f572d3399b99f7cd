/*
 * Checks what the still-image parser does alike for its formats: patterns and single files, open
 * modes, error codes, capabilities, and writing followed by reading. Most tests create a parser by
 * class id, open a path and go through ReadFrame, which asks for the stream, reads one frame and
 * copies out its pixels. A hand-built 4-bit BMP gives known colours for the reads, while the round
 * trips use a gradient and compare every byte. For writing, the stream format must be set before
 * the file is opened, and Close comes before the files are read.
 */
#include "still_test_support.h"

#include "imagefile/byte_fields.h"
#include "imagefile/image_file_parser.h"
#include "server/class_table.h"

#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>
#include <platform/text.h>

#include <string>

using namespace harlen_test;

namespace {

const GUID kBmpClass = CLSID_KQBMPFileParser;
const GUID kPcxClass = CLSID_KQPCXFileParser;

// A 4-bit BMP of 2 x 2 pixels over a 16-entry palette whose entry i is
// (red 16i, green 8i, blue 4i); the bottom row holds indexes 1, 2 and the top row 3, 4.
Bytes FourBitBmp()
{
    // 14 bytes of file header and 40 of picture header.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Two pixels of 4 bits fill one byte, padded to 4 per row, so the 8 bytes are both rows
    // together. The pixels start at 54 + 64 = 118 and the file is 126 bytes long.
    const std::uint32_t paletteBytes = 16 * 4, rowBytes = 8;
    harlen::imagefile::PutLE32(&b[2], 54 + paletteBytes + rowBytes);
    harlen::imagefile::PutLE32(&b[10], 54 + paletteBytes);
    harlen::imagefile::PutLE32(&b[14], 40);
    harlen::imagefile::PutLE32(&b[18], 2);
    // A positive height means that the bottom row is stored first.
    harlen::imagefile::PutLE32(&b[22], 2);
    harlen::imagefile::PutLE16(&b[26], 1);
    harlen::imagefile::PutLE16(&b[28], 4);
    harlen::imagefile::PutLE32(&b[34], rowBytes);
    // Palette entries are stored blue, green, red and a spare byte, the reverse of the RGBA order
    // the tests expect back.
    for (int i = 0; i < 16; ++i)
        b.insert(b.end(), {static_cast<std::uint8_t>(4 * i), static_cast<std::uint8_t>(8 * i),
                           static_cast<std::uint8_t>(16 * i), 0});
    // The high half of a byte is the left pixel, so 0x12 holds index 1 and then 2.
    b.insert(b.end(), {0x12, 0, 0, 0, 0x34, 0, 0, 0});
    return b;
}

// The 8-bit RGBA bytes of an image read into one of `format` (the null format lets the parser choose).
struct Frame {
    HRESULT hr = E_FAIL;
    GUID format{};
    LONG width = 0, height = 0;
    Bytes rgba;
};

Frame ReadFrame(IKQMediaFileParser* parser, LONG frame, const GUID& format = VEMTUID_NULL)
{
    Frame out;
    Com<IKQImageStreamParser> stream;
    out.hr = parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void());
    if (FAILED(out.hr))
        return out;
    Com<IKQImage> image = EmptyImage();
    // With the null format the image is left without one, which lets the parser deliver its own
    // form.
    if (format != VEMTUID_NULL)
        image->SetFormat(format);
    out.hr = stream->ReadImage(image.get(), frame);
    if (FAILED(out.hr))
        return out;
    image->GetFormat(&out.format);
    image->GetSize(&out.width, &out.height);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    // The byte count holds only for 4 bytes per pixel, so for other formats rgba stays empty while
    // hr still reports success.
    if (out.format == MFIF_RGBA_RAW_32 || out.format == MFIF_RGBA_RAW_32_VIDEO) {
        const auto* p = static_cast<const std::uint8_t*>(pixels);
        out.rgba.assign(p, p + static_cast<std::size_t>(out.width) * out.height * 4);
    }
    return out;
}

// Hidden partial files a failed write could leave beside its frames.
int FilesIn(const std::filesystem::path& folder)
{
    // Counts each entry directly in the folder, finished frames as well as leftovers, and does not
    // descend into subfolders.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

class ImageFileParser : public ScratchTest {
protected:
    Com<IKQMediaFileParser> Open(const GUID& clsid, const std::filesystem::path& path, ULONG mode = 1)
    {
        Com<IKQMediaFileParser> parser = CreateParser(clsid);
        // An ASSERT can't be used in a function that returns a value, so the parser is returned
        // even when opening failed and the calls after it then fail too.
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
};

TEST_F(ImageFileParser, APatternTakesTheFirstExistingFrameAndDeliversPaletteColours)
{
    // The first file of the pattern is absent on purpose: the format must come from shot_0002.bmp,
    // while frames still counts all three numbers.
    WriteAll(Path("shot_0002.bmp"), FourBitBmp());
    auto parser = Open(kBmpClass, Path("shot_[1..3;4].bmp"));
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.size, 56u);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, 2);
    EXPECT_EQ(format.height, 2);
    EXPECT_EQ(format.layout, 1u);
    EXPECT_EQ(format.hasAlpha, 0);
    EXPECT_EQ(format.frameRate, -1.0);
    EXPECT_EQ(format.pixelAspect, -1.0);

    // The parser's own form: palette colours, opaque, the bottom row first.
    Frame frame = ReadFrame(parser.get(), 1);
    ASSERT_EQ(frame.hr, S_OK);
    EXPECT_EQ(frame.format, MFIF_RGBA_RAW_32);
    // Indexes 1, 2, 3, 4 through the palette; index 3, for example, gives 3 * 16 = 48, 3 * 8 = 24
    // and 3 * 4 = 12.
    const Bytes expected = {16, 8, 4, 255, 32, 16, 8, 255, 48, 24, 12, 255, 64, 32, 16, 255};
    EXPECT_EQ(frame.rgba, expected);
    EXPECT_EQ(ReadFrame(parser.get(), 0).hr, E_FAIL); // shot_0001.bmp is missing
    EXPECT_EQ(ReadFrame(parser.get(), 1).hr, S_OK);   // the failure left nothing open

    // Through a conversion: a float image receives the same colours, the top line first.
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    // Starts at 1 x 1, so the read must resize it to 2 x 2 and still keep the float format it was
    // given.
    Com<IKQImage> floats = NewImage(MFIF_RGBA_FLOAT, 1, 1);
    ASSERT_EQ(stream->ReadImage(floats.get(), 1), S_OK);
    const Picture picture = PictureOf(floats.get());
    ASSERT_EQ(picture.width, 2);
    ASSERT_EQ(picture.height, 2);
    // The two forms run in opposite row order: y = 0 here is compared with the second row of
    // expected, so its first red is 48 / 255, about 0.188. The tolerance is well below one 8-bit
    // step of about 0.0039.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(picture.At(x, y)[c], expected[((1 - y) * 2 + x) * 4 + c] / 255.0f, 1e-3f) << x << y << c;

    // Option 0: the video-range form.
    ASSERT_EQ(stream->SetOption(0, TRUE), S_OK);
    // ReadFrame asks the parser for a stream again, so the option has to hold beyond the request
    // it was set through.
    frame = ReadFrame(parser.get(), 1);
    ASSERT_EQ(frame.hr, S_OK);
    EXPECT_EQ(frame.format, MFIF_RGBA_RAW_32_VIDEO);
    // Only the format id changes; the bytes are the same and are not scaled to another range.
    EXPECT_EQ(frame.rgba, expected);
    EXPECT_EQ(stream->SetOption(1, TRUE), E_NOTIMPL);
}

TEST_F(ImageFileParser, OpenModesFramesAndStreamsAreChecked)
{
    WriteAll(Path("one.bmp"), FourBitBmp());
    Com<IKQMediaFileParser> parser = CreateParser(kBmpClass);
    // Starts as TRUE so that the failing call is seen to clear it.
    BOOL present = TRUE;
    EXPECT_EQ(parser->HasStream(1, &present), E_UNEXPECTED);
    EXPECT_FALSE(present);
    tagKQImageStreamFormat format{};
    format.size = 56;
    EXPECT_EQ(parser->GetStreamFormat(1, 0, &format), E_UNEXPECTED);
    EXPECT_EQ(parser->OpenFile(nullptr, 1), E_POINTER);
    EXPECT_EQ(parser->OpenFile(Wide(Path("one.bmp")).c_str(), 3), E_INVALIDARG);
    EXPECT_EQ(parser->OpenFileList(nullptr, 1), E_POINTER);
    EXPECT_EQ(parser->CanOpen(Wide(Path("one.bmp")).c_str()), E_NOTIMPL);

    // Mode 1 reads and mode 2 writes; the tests add 0x10000000 where the path names one file and
    // not a pattern.
    ASSERT_EQ(parser->OpenFile(Wide(Path("one.bmp")).c_str(), 0x10000001), S_OK);
    EXPECT_EQ(parser->HasStream(1, &present), S_OK);
    EXPECT_TRUE(present);
    // Asking whether a missing stream exists is a valid question and succeeds with FALSE, while
    // asking for its format is an argument error.
    EXPECT_EQ(parser->HasStream(2, &present), S_OK);
    EXPECT_FALSE(present);
    EXPECT_EQ(parser->GetStreamFormat(2, 0, &format), E_INVALIDARG);
    EXPECT_EQ(parser->GetStreamFormat(1, 1, &format), E_INVALIDARG);
    EXPECT_EQ(parser->SetStreamFormat(1, 1, &format), E_ACCESSDENIED);
    // Frames count from 0, so a single file has frame 0 and nothing else.
    EXPECT_EQ(ReadFrame(parser.get(), 1).hr, E_INVALIDARG);
    const Frame frame = ReadFrame(parser.get(), 0);
    EXPECT_EQ(frame.hr, S_OK);
    EXPECT_EQ(frame.width, 2);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQImage> image = NewImage(MFIF_RGBA_RAW_32, 2, 2);
    EXPECT_EQ(stream->WriteImage(image.get(), 0), E_ACCESSDENIED);
    EXPECT_EQ(parser->Close(), S_OK);
    // After Close the parser answers as it did before it was first opened.
    EXPECT_EQ(parser->HasStream(1, &present), E_UNEXPECTED);

    // A damaged file fails the read and the stream query as damaged files do, naming what is wrong.
    Bytes truncated = FourBitBmp();
    // 60 - 54 leaves 6 bytes of colour table: one whole entry of 4 bytes and half of the next,
    // hence 1 of 16 in the message.
    truncated.resize(60);
    WriteAll(Path("short.bmp"), truncated);
    // Opening does not look at the contents far enough to notice the damage; that comes with the
    // first read or format query.
    ASSERT_EQ(parser->OpenFile(Wide(Path("short.bmp")).c_str(), 0x10000001), S_OK);
    EXPECT_EQ(ReadFrame(parser.get(), 0).hr, E_FAIL);
    EXPECT_EQ(harlen::TakeWhyRefused(), L"it ends inside its colour table, after 1 of 16 entries");
    // Starts as success so that the error checked below must come from the query itself.
    HRESULT hr = S_OK;
    StreamFormat(parser.get(), &hr);
    EXPECT_EQ(hr, E_FAIL);
    // The reason was already taken once above, so the query has to state it anew.
    EXPECT_EQ(harlen::TakeWhyRefused(), L"it ends inside its colour table, after 1 of 16 entries");
}

TEST_F(ImageFileParser, CapabilitiesOfEachFormatCode)
{
    using namespace harlen::imagefile;
    // In every row the write flags are the read flags with 0x20 added. SGI, Wavefront, PICT and
    // MAP also carry 0x02 in both.
    struct Case {
        int code;
        ULONG read, write;
    } cases[] = {{kCeilSGI, 0x82, 0xA2},  {kCeilWavefront, 0x82, 0xA2}, {kCeilPICT, 0x82, 0xA2},
                 {kCeilPCX, 0x80, 0xA0},  {kCeilBMP, 0x80, 0xA0},       {kCeilPPM, 0x80, 0xA0},
                 {kCeilPGM, 0x80, 0xA0},  {kCeilGIF, 0x80, 0xA0},       {kCeilAlias, 0x80, 0xA0},
                 {kCeilJPEG, 0x80, 0xA0}, {kCeilMAP, 0x82, 0xA2}};
    for (const Case& c : cases) {
        auto* parser = new CKQMediaFileParserCEIL(c.code);
        // This reference is given back by Release at the end of the loop body. The checks between
        // are EXPECTs, which don't leave the test early, so Release is reached.
        parser->AddRef();
        ULONG flags = 0;
        EXPECT_EQ(parser->GetCapabilities(1, 1, &flags), S_OK);
        EXPECT_EQ(flags, c.read) << c.code;
        EXPECT_EQ(parser->GetCapabilities(2, 1, &flags), S_OK);
        EXPECT_EQ(flags, c.write) << c.code;
        // A stream that does not exist yields no flags but is not an error, unlike the null
        // pointer below.
        EXPECT_EQ(parser->GetCapabilities(2, 2, &flags), S_OK);
        EXPECT_EQ(flags, 0u) << c.code;
        EXPECT_EQ(parser->GetCapabilities(1, 1, nullptr), E_POINTER);
        parser->Release();
    }
    // A code without a file class answers queries but opens nothing.
    Com<IKQMediaFileParser> none;
    none.attach(static_cast<IKQMediaFileParser*>(harlen::CreateImageFileParser(3)));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->OpenFile(L"/tmp/x.bmp", 1), E_POINTER);
}

TEST_F(ImageFileParser, FramesWrittenThroughTheParserReadBack)
{
    // A 64 x 36 picture with a gradient in every channel.
    Com<IKQImage> source = NewImage(MFIF_RGBA_RAW_32, 64, 36);
    void* pixels = nullptr;
    source->GetPixels(&pixels);
    auto* p = static_cast<std::uint8_t*>(pixels);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x, p += 4) {
            // Red ends at 252 and green at 245. Blue does wrap, as 63 * 35 = 2205 becomes 157,
            // which is harmless here because these formats keep every byte exactly.
            p[0] = static_cast<std::uint8_t>(4 * x);
            p[1] = static_cast<std::uint8_t>(7 * y);
            p[2] = static_cast<std::uint8_t>(x * y);
            p[3] = 255;
        }
    // A copy of the source bytes, kept apart from the image that is handed to the writers.
    const Bytes expected(static_cast<std::uint8_t*>(pixels), static_cast<std::uint8_t*>(pixels) + 64 * 36 * 4);

    struct Case {
        const GUID* clsid;
        const char* pattern;
        const char* first;
        BOOL alpha;
    } cases[] = {{&kBmpClass, "out_[1..2;2].bmp", "out_01.bmp", FALSE},
                 {&kBmpClass, "alpha_[1..2;2].bmp", "alpha_01.bmp", TRUE},
                 {&kPcxClass, "out_[1..2;2].pcx", "out_01.pcx", TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Com<IKQMediaFileParser> writer = CreateParser(*c.clsid);
        tagKQImageStreamFormat format{};
        format.size = 56;
        format.frames = 2;
        format.width = 64;
        format.height = 36;
        format.hasAlpha = c.alpha;
        format.pixelAspect = 1.0;
        ASSERT_EQ(writer->SetStreamFormat(1, 1, &format), S_OK);
        // The same record is refused for another format index and leaves the accepted one in
        // force.
        EXPECT_EQ(writer->SetStreamFormat(1, 2, &format), E_INVALIDARG);
        ASSERT_EQ(writer->OpenFile(Wide(Path(c.pattern)).c_str(), 2), S_OK);
        // Once the file is open for writing, the format is fixed.
        EXPECT_EQ(writer->SetStreamFormat(1, 1, &format), E_ACCESSDENIED);
        ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
        // A float image is converted into the writer's form first.
        Com<IKQImage> floats = NewImage(MFIF_RGBA_FLOAT, 64, 36);
        // Fills the float image from the same source, so both frames must come back with the same
        // bytes.
        ASSERT_EQ(qbILConvertImage(source.get(), floats.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
                  S_OK);
        ASSERT_EQ(Write(writer.get(), floats.get(), 1), S_OK);
        // The writer is closed before the reader opens the same pattern.
        ASSERT_EQ(writer->Close(), S_OK);

        auto reader = Open(*c.clsid, Path(c.pattern));
        HRESULT hr = E_FAIL;
        const tagKQImageStreamFormat read = StreamFormat(reader.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(read.frames, 2);
        // Neither writer stores alpha (PCX refuses 4 channels, BMP writes 24 bits): the files are RGB.
        EXPECT_EQ(read.components, 3);
        EXPECT_EQ(read.hasAlpha, 0);
        // Frame 1 went through float and back, and its 8-bit values must still be exact.
        for (LONG frame = 0; frame < 2; ++frame) {
            const Frame back = ReadFrame(reader.get(), frame);
            ASSERT_EQ(back.hr, S_OK);
            EXPECT_EQ(back.rgba, expected) << frame;
        }
        // Frame 0 takes the first number of the pattern, padded to two digits: out_01 and not
        // out_00.
        EXPECT_TRUE(std::filesystem::exists(Path(c.first)));
    }
}

TEST_F(ImageFileParser, AFailedWriteLeavesNoFileAndLongPathsAreHeldWhole)
{
    Com<IKQMediaFileParser> writer = CreateParser(kBmpClass);
    tagKQImageStreamFormat format{};
    format.size = 56;
    format.width = 8; // the image below is 2 x 2: the rows cannot be moved
    format.height = 8;
    ASSERT_EQ(writer->SetStreamFormat(1, 1, &format), S_OK);
    ASSERT_EQ(writer->OpenFile(Wide(Path("bad.bmp")).c_str(), 0x10000002), S_OK);
    Com<IKQImage> image = NewImage(MFIF_RGBA_RAW_32, 2, 2);
    EXPECT_EQ(Write(writer.get(), image.get(), 0), E_UNEXPECTED);
    // No frame count was set and the path names one file, so frame 1 is out of range. It is
    // refused as an argument, unlike frame 0, whose write was tried and failed.
    EXPECT_EQ(Write(writer.get(), image.get(), 1), E_INVALIDARG);
    // The scratch folder must be empty, which rules out a half-written bad.bmp as well as a
    // temporary file beside it.
    EXPECT_EQ(FilesIn(m_folder), 0);
    EXPECT_EQ(writer->Close(), S_OK);

    // A path well past 260 characters opens and reads as a single file.
    std::filesystem::path folder = m_folder;
    // Four folders of 80 characters and a separator add 324, and the file name 10 more. The length
    // is split up because a single name of that size would exceed the usual limit of 255.
    for (int i = 0; i < 4; ++i)
        folder /= std::string(80, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "frame.bmp";
    ASSERT_GT(path.string().size(), 330u);
    WriteAll(path, FourBitBmp());
    auto reader = Open(kBmpClass, path, 0x10000001);
    const Frame frame = ReadFrame(reader.get(), 0);
    EXPECT_EQ(frame.hr, S_OK);
    EXPECT_EQ(frame.width, 2);
}

} // namespace
