// The Photoshop parser: composites of grey and RGB files at 8 and 16 bits,
// layers with their blend modes, flat files written, and refusals.
#include "still_test_support.h"

#include "qt_test_app.h"
#include "ui/export_compression.h"
#include "ui/parser_dialogs.h"

#include <corbel/coord_converter.h>
#include <corbel/file_sequence.h>
#include <harlen/parser_classes.h>
#include <harlen/unread_kind.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>

#include <cmath>
#include <regex>
#include <sstream>

using namespace harlen_test;

namespace {

// Builds Photoshop files byte by byte, has the parser read them and compares the pixels, then has
// it write files and checks their bytes. Sample is what both sides share: PlaneRows turns it into
// rows, Composite and LayerChannel wrap the rows, Psd and LayerSection add the records around
// them, and the tests compute their expected values from Sample again. Tests that damage a file
// patch bytes at fixed offsets, so a change to the layout in Psd, PackRow or LayerSection moves
// those offsets too. Alpha for writing is set before a file is opened, because the parser refuses
// it afterwards.
const GUID kPsdClass = CLSID_KQPhotoshopFileParser;
// Passed as the stream kind to HasStream and GetStreamParser. For this kind HasStream puts the
// number of layers in its BOOL, not just TRUE or FALSE.
constexpr ULONG kLayers = static_cast<ULONG>(-2);

// Stores the low 16 bits with the high byte first, the byte order of PSD files. Higher bits are
// dropped, so a channel id of -1 cast to 16 bits goes out as FF FF.
void Put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
void Append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// The sample of channel c at (x, y) of the fixtures, 8 or 16 bits.
std::uint32_t Sample(int c, LONG x, LONG y, int depth)
{
    // The three steps differ so that a swapped channel, column or row shows up as a wrong value.
    // Channel 1 at (2, 1) gives 50 + 14 + 13 = 77.
    const std::uint32_t v = (c * 50 + x * 7 + y * 13) & 0xFF;
    // The high byte of a 16-bit sample equals the 8-bit sample at the same place, so a shift by 8
    // gives the expected 8-bit value. The low byte varies on its own: channel 1 at (2, 1) is 77 *
    // 256 + 75 = 19787.
    return depth == 8 ? v : v * 256 + ((x * 37 + y) & 0xFF);
}

// A PSD file: header, empty colour data and resources, the given layer section (its length field included).
Bytes Psd(std::uint16_t channels, std::uint32_t width, std::uint32_t height, std::uint16_t depth, std::uint16_t mode,
          const Bytes& layerSection, const Bytes& image)
{
    Bytes b = {'8', 'B', 'P', 'S'};
    // The version takes bytes 4 and 5. The refusal test patches byte 5 to claim version 2 or 0.
    Put16(b, 1);
    b.insert(b.end(), 6, 0);
    Put16(b, channels);
    // Height comes before width in the header, the reverse of this function's parameters. The
    // header ends after the mode at 26 bytes, with the channel count in bytes 12 and 13 and the
    // depth in 22 and 23.
    Put32(b, height);
    Put32(b, width);
    Put16(b, depth);
    Put16(b, mode);
    Put32(b, 0);
    // This length sits at offset 30, after the 26-byte header and the 4-byte empty colour data.
    // Three bytes of content make a reader that ignores the length land in the wrong place.
    Put32(b, 3); // resources skipped by their length
    b.insert(b.end(), {1, 2, 3});
    // An empty section still needs its zero length field, otherwise the start of the composite
    // would be taken for that length.
    if (layerSection.empty())
        Put32(b, 0);
    Append(b, layerSection);
    Append(b, image);
    return b;
}

// PackBits of one row: literal runs of up to 3 bytes and repeats where bytes repeat, so both kinds occur.
Bytes PackRow(const Bytes& row)
{
    // Neighbouring 8-bit fixture samples differ by 7, so 8-bit rows become literals only. Repeats
    // come from 16-bit rows whose high and low bytes agree, such as 00 00 for channel 0 at (0, 0).
    Bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        // A run stops at 128 because its code would otherwise pass -127 and reach 0x80, which
        // PackBits reserves as a no-op.
        while (i + run < row.size() && row[i + run] == row[i] && run < 128)
            ++run;
        if (run >= 2) {
            // A repeat of n bytes is coded as 1 - n in two's complement, so a run of 3 becomes -2,
            // stored as 0xFE, followed by the byte once.
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(run)));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal of n bytes is coded as n - 1. It may take in the first byte of a later repeat,
        // which costs space but decodes to the same row. Four different bytes become 02 a b c 00
        // d.
        const std::size_t n = std::min<std::size_t>(3, row.size() - i);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + i, row.begin() + i + n);
        i += n;
    }
    // The no-op is part of the packed row and counted in its table entry, so a decoder must accept
    // it after the row is already full. With it, four different bytes take 7 bytes.
    out.push_back(0x80); // a no-op code between rows
    return out;
}

// A plane's rows (raw or PackBits) of the fixture samples, without compression field or table.
Bytes PlaneRows(int c, LONG width, LONG height, int depth, bool packed, Bytes* table)
{
    // Each row is packed by itself, so no run crosses into the next row. The table receives one
    // 16-bit length per row, appended to what it already holds, which lets Composite gather the
    // rows of all channels in one table.
    Bytes all;
    for (LONG y = 0; y < height; ++y) {
        Bytes row;
        for (LONG x = 0; x < width; ++x) {
            const std::uint32_t v = Sample(c, x, y, depth);
            if (depth == 16)
                Put16(row, v);
            else
                row.push_back(static_cast<std::uint8_t>(v));
        }
        if (packed)
            row = PackRow(row);
        if (table)
            Put16(*table, static_cast<std::uint32_t>(row.size()));
        Append(all, row);
    }
    return all;
}

// The picture stored after the layer section: one compression field for all channels, then the row
// lengths of every channel, then the planes one after another. For 3 packed channels of 2 rows the
// table takes 12 bytes, so the first PackBits code is at offset 14.
Bytes Composite(int channels, LONG width, LONG height, int depth, bool packed)
{
    Bytes image, table, planes;
    Put16(image, packed ? 1 : 0);
    for (int c = 0; c < channels; ++c)
        Append(planes, PlaneRows(c, width, height, depth, packed, packed ? &table : nullptr));
    Append(image, table);
    Append(image, planes);
    return image;
}

// One layer as the file records it. Right and bottom are exclusive, so the size is right - left by
// bottom - top; each channel's data must fit that size except for a user mask, id -2. The key must
// have exactly four characters, padded with a space as in "mul ", because it is written without a
// length.
struct LayerSpec {
    std::int32_t top, left, bottom, right;
    std::vector<std::pair<std::int16_t, Bytes>> channels; // id, data with its compression field
    std::string key;
    std::uint8_t opacity, flags;
    std::string name;
};

// A channel of a layer: compression field, row table for PackBits, rows.
Bytes LayerChannel(int c, LONG width, LONG height, bool packed)
{
    Bytes b, table;
    Put16(b, packed ? 1 : 0);
    // Unlike in a composite, every layer channel has its own compression field and table.
    // PlaneRows fills the table for raw rows too, but it is written only when the rows are packed.
    const Bytes rows = PlaneRows(c, width, height, 8, packed, &table);
    if (packed)
        Append(b, table);
    Append(b, rows);
    return b;
}

// Writes all layer records first and then all channel data in the same order, so a reader finds a
// channel by adding up the lengths of those before it. The count is a separate parameter because
// the format allows it to be negative, with the absolute value giving the number of layers, and
// because tests can state it independently of the list.
Bytes LayerSection(const std::vector<LayerSpec>& layers, std::int16_t count)
{
    Bytes info;
    Put16(info, static_cast<std::uint16_t>(count));
    for (const auto& l : layers) {
        for (std::int32_t edge : {l.top, l.left, l.bottom, l.right})
            Put32(info, static_cast<std::uint32_t>(edge));
        Put16(info, static_cast<std::uint32_t>(l.channels.size()));
        for (const auto& [id, data] : l.channels) {
            Put16(info, static_cast<std::uint16_t>(id));
            // The length includes the 2-byte compression field and any row table. It is taken from
            // the data as given, so a test that shortens the data also shortens the claimed
            // length.
            Put32(info, static_cast<std::uint32_t>(data.size()));
        }
        info.insert(info.end(), {'8', 'B', 'I', 'M'});
        info.insert(info.end(), l.key.begin(), l.key.end());
        info.insert(info.end(), {l.opacity, 0, l.flags, 0});
        Bytes extra;
        // The mask and blending blocks hold filler bytes, so the name is found only by stepping
        // over both by their lengths.
        Put32(extra, 20); // a layer mask block
        extra.insert(extra.end(), 20, 0xEE);
        Put32(extra, 8); // blending ranges
        extra.insert(extra.end(), 8, 0xDD);
        extra.push_back(static_cast<std::uint8_t>(l.name.size()));
        extra.insert(extra.end(), l.name.begin(), l.name.end());
        // The blocks before the name take 36 bytes, a multiple of 4, so padding the whole is the
        // same as padding the length byte and name. "One" needs no padding; "Back" takes 5 bytes
        // and gets 3 more.
        while (extra.size() % 4 != 0)
            extra.push_back(0);
        Put32(info, static_cast<std::uint32_t>(extra.size()));
        Append(info, extra);
    }
    for (const auto& l : layers)
        for (const auto& channel : l.channels)
            Append(info, channel.second);
    Bytes section;
    // The section length leaves itself out but counts the layer info's own length field and the
    // global mask field, 4 bytes each.
    Put32(section, static_cast<std::uint32_t>(info.size() + 4 + 4));
    Put32(section, static_cast<std::uint32_t>(info.size()));
    Append(section, info);
    Put32(section, 0); // global mask info
    return section;
}

class PsdTest : public ScratchTest {
protected:
    Com<IKQMediaFileParser> Open(const std::filesystem::path& path, ULONG mode = 1)
    {
        Com<IKQMediaFileParser> parser = CreateParser(kPsdClass);
        // Opening is expected to succeed even for damaged files, because the parser reports bad
        // contents only when the format or the pixels are asked for. The check does not stop the
        // test, as this function has to return the parser.
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
    static Com<IKQPhotoshopLayerStreamParser> LayerFace(IKQMediaFileParser* parser)
    {
        Com<IKQPhotoshopLayerStreamParser> layers;
        EXPECT_EQ(parser->GetStreamParser(kLayers, 0, IID_IKQPhotoshopLayerStreamParser, layers.put_void()), S_OK);
        return layers;
    }
};

TEST_F(PsdTest, CompositesOfGreyAndRgbFilesReadAtTheirDepthWithAndWithoutAlpha)
{
    const LONG width = 9, height = 4;
    const struct {
        std::uint16_t mode, channels, depth;
        bool packed;
    } cases[] = {
        {3, 3, 8, false},  {3, 4, 8, false},  {3, 4, 8, true},   {1, 1, 8, false},  {1, 2, 8, true},
        {3, 3, 16, false}, {3, 4, 16, false}, {1, 1, 16, false}, {1, 2, 16, false}, {3, 4, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " channels " << c.channels << " depth " << c.depth
                                        << (c.packed ? " PackBits" : " raw"));
        WriteAll(Path("art_1.psd"), Psd(c.channels, width, height, c.depth, c.mode, {},
                                        Composite(c.channels, width, height, c.depth, c.packed)));
        auto parser = Open(Path("art_[1..2].psd"));
        // Alpha is one plane more than the colours need: a fourth for RGB, mode 3, and a second
        // for grey, mode 1.
        const bool alpha = c.channels == (c.mode == 3 ? 4 : 2);
        const int colours = c.mode == 3 ? 3 : 1;
        HRESULT hr = E_FAIL;
        const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        // The pattern names two files and only art_1.psd exists, so the frame count comes from the
        // pattern and not from the folder.
        EXPECT_EQ(format.frames, 2);
        EXPECT_EQ(format.width, width);
        EXPECT_EQ(format.height, height);
        // Grey files are reported as three components like RGB ones. A grey file with alpha at 8
        // bits therefore gives 4 components and 32 bits per pixel.
        EXPECT_EQ(format.components, alpha ? 4 : 3);
        EXPECT_EQ(format.bitsPerPixel, (alpha ? 4 : 3) * c.depth);
        EXPECT_EQ(format.hasAlpha, alpha ? 1 : 0);
        EXPECT_EQ(format.layout, 1u);
        EXPECT_EQ(format.frameRate, -1.0);
        EXPECT_EQ(format.pixelAspect, 1.0);

        // The native 8-bit picture holds the bottom line first; 16-bit samples give their high byte.
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        auto native = EmptyImage();
        native->SetFormat(MFIF_RGBA_RAW_32);
        ASSERT_EQ(stream->ReadImage(native.get(), 0), S_OK);
        void* pixels = nullptr;
        native->GetPixels(&pixels);
        const auto* bytes = static_cast<const std::uint8_t*>(pixels);
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                const std::uint8_t* p = bytes + ((height - 1 - y) * width + x) * 4;
                // A grey file repeats its single plane in red, green and blue. The shift is 0 at 8
                // bits and 8 at 16 bits, which leaves the high byte.
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(p[k], Sample(colours == 3 ? k : 0, x, y, c.depth) >> (c.depth - 8)) << x << "," << y;
                // The alpha plane directly follows the colour planes, so its channel number equals
                // the number of colours. Without such a plane the picture is opaque.
                ASSERT_EQ(p[3], alpha ? Sample(colours, x, y, c.depth) >> (c.depth - 8) : 255u);
            }
        double aspectX = 0, aspectY = 0;
        native->GetAspect(&aspectX, &aspectY);
        EXPECT_EQ(aspectX, width);
        EXPECT_EQ(aspectY, height);

        // An image without format gets floats from a 16-bit file, top line first, every bit kept.
        if (c.depth == 16) {
            Picture p;
            ASSERT_EQ(ReadFloat(parser.get(), 0, &p), S_OK);
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x) {
                    ASSERT_FLOAT_EQ(p.At(x, y)[2], Sample(colours == 3 ? 2 : 0, x, y, 16) / 65535.0f);
                    ASSERT_FLOAT_EQ(p.At(x, y)[3], alpha ? Sample(colours, x, y, 16) / 65535.0f : 1.0f);
                }
        }
        Picture missing;
        EXPECT_NE(ReadFloat(parser.get(), 1, &missing), S_OK); // the second frame's file is not there
    }
}

TEST_F(PsdTest, SixteenBitSamplesReadInVideoRange)
{
    Bytes image;
    Put16(image, 0);
    // 4112 and 60395 are the 8-bit video levels 16 and 235 times 257. Planes are stored one after
    // another, so red is 4112 and 60395, green 0 and 65535, blue 4112 twice.
    for (std::uint32_t v : {4112u, 60395u, 0u, 65535u, 4112u, 4112u}) // red, green, blue planes of 2 pixels
        Put16(image, v);
    WriteAll(Path("v.psd"), Psd(3, 2, 1, 16, 3, {}, image));
    auto parser = Open(Path("v.psd"));
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    // The option is set on the stream face but must also act on the read through the parser below,
    // so the two share their state.
    ASSERT_EQ(stream->SetOption(0, TRUE), S_OK);
    Picture p;
    ASSERT_EQ(ReadFloat(parser.get(), 0, &p), S_OK);
    EXPECT_FLOAT_EQ(p.At(0, 0)[0], 0.0f);
    EXPECT_FLOAT_EQ(p.At(1, 0)[0], 1.0f);
    // Values above the video white are kept and not clamped: (65535 - 4112) / 56283 is about 1.09.
    EXPECT_FLOAT_EQ(p.At(1, 0)[1], (65535.0f - 4112) / 56283);
}

TEST_F(PsdTest, LayersGiveTheirNamesBlendModesOpacityVisibilityPixelsAndPlace)
{
    const LONG docWidth = 16, docHeight = 12;
    // Layer 1: RGB with transparency, raw. Layer 2: one grey channel in PackBits with a
    // user mask of another size beside it. Layer 3: a single transparency channel.
    Bytes mask = {0, 0};
    // Five mask bytes do not fill the layer's 3 x 2 pixels. The reader has to step over them by
    // the recorded length, or the data of the third layer would start in the wrong place.
    mask.insert(mask.end(), 5, 0x55);
    const std::vector<LayerSpec> layers = {
        {1,
         2,
         4,
         7,
         {{-1, LayerChannel(3, 5, 3, false)},
          {0, LayerChannel(0, 5, 3, false)},
          {1, LayerChannel(1, 5, 3, false)},
          {2, LayerChannel(2, 5, 3, false)}},
         "norm",
         255,
         0,
         "Back"},
        {0, 0, 2, 3, {{0, LayerChannel(1, 3, 2, true)}, {-2, mask}}, "mul ", 128, 2, "Shade"},
        {5, 6, 6, 8, {{-1, LayerChannel(2, 2, 1, true)}}, "scrn", 7, 8 | 16, "Glow layer"},
    };
    WriteAll(Path("layers.psd"),
             Psd(3, docWidth, docHeight, 8, 3, LayerSection(layers, -3), Composite(3, docWidth, docHeight, 8, false)));
    auto parser = Open(Path("layers.psd"));
    BOOL count = 0;
    ASSERT_EQ(parser->HasStream(kLayers, &count), S_OK);
    ASSERT_EQ(count, 3);
    auto face = LayerFace(parser.get());
    const char* names[] = {"Back", "Shade", "Glow layer"};
    // Each row gives the blend mode number, opacity, visibility and a last flag. Layer flag 2
    // hides a layer, so "Shade" has visibility 0; flags 8 and 16 together set the last entry, as
    // for "Glow layer".
    const LONG expected[3][4] = {{0, 255, 1, 0}, {7, 128, 0, 0}, {8, 7, 1, 1}};
    for (LONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        CString name;
        ASSERT_EQ(face->GetLayerName(static_cast<ULONG>(i), &name), S_OK);
        EXPECT_EQ(name, Wide(names[i]));
        auto image = EmptyImage();
        // The -5 matches no expected value, also not in its low byte of 251, so an entry that
        // ReadLayer leaves unwritten is noticed.
        LONG info[4] = {-5, -5, -5, -5};
        ASSERT_EQ(face->ReadLayer(i, image.get(), info), S_OK);
        EXPECT_EQ(info[0], expected[i][0]);
        // Only the low byte is compared, so the higher bits of this entry are left open here.
        EXPECT_EQ(info[1] & 0xFF, expected[i][1]);
        EXPECT_EQ(info[2], expected[i][2]);
        EXPECT_EQ(info[3], expected[i][3]);
        const LayerSpec& spec = layers[static_cast<std::size_t>(i)];
        const LONG w = spec.right - spec.left, h = spec.bottom - spec.top;
        GUID format{};
        image->GetFormat(&format);
        EXPECT_EQ(format, MFIF_RGBA_RAW_32);
        LONG iw = 0, ih = 0;
        image->GetSize(&iw, &ih);
        ASSERT_EQ(iw, w);
        ASSERT_EQ(ih, h);
        void* pixels = nullptr;
        image->GetPixels(&pixels);
        const auto* bytes = static_cast<const std::uint8_t*>(pixels);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                const std::uint8_t* p = bytes + ((h - 1 - y) * w + x) * 4;
                // One row per layer: all four channels by id; a single colour channel repeated in
                // red, green and blue with full opacity; and black with only the transparency
                // read.
                const std::uint8_t want[3][4] = {{std::uint8_t(Sample(0, x, y, 8)), std::uint8_t(Sample(1, x, y, 8)),
                                                  std::uint8_t(Sample(2, x, y, 8)), std::uint8_t(Sample(3, x, y, 8))},
                                                 {std::uint8_t(Sample(1, x, y, 8)), std::uint8_t(Sample(1, x, y, 8)),
                                                  std::uint8_t(Sample(1, x, y, 8)), 255},
                                                 {0, 0, 0, std::uint8_t(Sample(2, x, y, 8))}};
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(p[k], want[i][k]) << x << "," << y << " byte " << k;
            }
        double px = -1, py = -1;
        image->GetPosition(&px, &py);
        KQCoordConverter converter;
        EXPECT_DOUBLE_EQ(px, converter.R2WSizeX(spec.left));
        // The position is the layer's lower left corner measured from the bottom of the document,
        // while the file counts rows from the top. The first layer ends at row 4 of 12, so it sits
        // 8 rows up.
        EXPECT_DOUBLE_EQ(py, converter.R2WSizeY(docHeight - spec.bottom));
    }
    CString name;
    EXPECT_EQ(face->GetLayerName(3, &name), E_INVALIDARG);
    auto image = EmptyImage();
    LONG info[4];
    EXPECT_EQ(face->ReadLayer(3, image.get(), info), E_INVALIDARG);
    EXPECT_EQ(face->ReadLayer(0, nullptr, info), E_POINTER);

    // The composite still reads while the layers' file is kept open.
    HRESULT hr = E_FAIL;
    ReadNativeBytes(parser.get(), 0, MFIF_RGBA_RAW_32, &hr);
    EXPECT_EQ(hr, S_OK);
}

TEST_F(PsdTest, BrokenLayerRecordsEndTheTableAndChannelsStayWithinTheirLength)
{
    const LONG doc = 8;
    const std::vector<LayerSpec> layers = {
        {0, 0, 2, 2, {{0, LayerChannel(0, 2, 2, false)}}, "norm", 255, 0, "One"},
        {0, 0, 2, 2, {{0, LayerChannel(1, 2, 2, false)}}, "norm", 255, 0, "Two"},
    };
    const Bytes composite = Composite(3, doc, doc, 8, false);
    const Bytes section = LayerSection(layers, 2);
    // Offset of the second record: section length, info length and count take 10 bytes, and the
    // first record takes 80, with one channel entry of 6 and a padded name of 4. The sum is 90 and
    // holds only for one channel and a name of three letters.
    const std::size_t firstRecord = 4 + 4 + 2 + 16 + 2 + 6 + 12 + 4 + 4 + 20 + 4 + 8 + 4;
    {
        // The section ends inside the second record: one layer, whose data is not known.
        Bytes cut(section.begin(), section.begin() + static_cast<long>(firstRecord + 10));
        // The section's own length is corrected to the 96 bytes that are left, which lets the
        // reader find the composite. The inner info length keeps its old, larger value.
        cut[0] = cut[1] = cut[2] = 0, cut[3] = static_cast<std::uint8_t>(cut.size() - 4);
        WriteAll(Path("cut.psd"), Psd(3, doc, doc, 8, 3, cut, composite));
        auto parser = Open(Path("cut.psd"));
        BOOL count = 0;
        ASSERT_EQ(parser->HasStream(kLayers, &count), S_OK);
        EXPECT_EQ(count, 1);
        CString name;
        EXPECT_EQ(LayerFace(parser.get())->GetLayerName(0, &name), S_OK);
        EXPECT_EQ(name, L"One");
        auto image = EmptyImage();
        LONG info[4];
        // Channel data starts after the last record, so with the second record broken off the
        // place of the first layer's pixels cannot be worked out.
        EXPECT_EQ(LayerFace(parser.get())->ReadLayer(0, image.get(), info), E_FAIL);
        HRESULT hr = E_FAIL;
        ReadNativeBytes(parser.get(), 0, MFIF_RGBA_RAW_32, &hr);
        EXPECT_EQ(hr, S_OK); // the composite after the section is still found
    }
    {
        // A wrong blend signature in the second record: the table holds the first layer.
        Bytes bad = section;
        // Skips the edges, the channel count and one channel entry of the second record to reach
        // the first byte of its "8BIM".
        bad[firstRecord + 16 + 2 + 6] = 'X';
        WriteAll(Path("sig.psd"), Psd(3, doc, doc, 8, 3, bad, composite));
        auto parser = Open(Path("sig.psd"));
        BOOL count = 0;
        ASSERT_EQ(parser->HasStream(kLayers, &count), S_OK);
        EXPECT_EQ(count, 1);
    }
    {
        // A PackBits channel whose runs need more than its own length fails, though bytes follow it.
        std::vector<LayerSpec> packed = {
            {0, 0, 2, 4, {{0, LayerChannel(0, 4, 2, true)}, {1, LayerChannel(1, 4, 2, false)}}, "norm", 255, 0, "P"}};
        // Two bytes go because the very last one is only the no-op; dropping that alone would
        // leave every sample in place. The channel shrinks from 20 to 18 bytes, and the raw
        // channel behind it supplies bytes that must not be used to fill the gap.
        packed[0].channels[0].second.resize(packed[0].channels[0].second.size() - 2);
        WriteAll(Path("short.psd"), Psd(3, doc, doc, 8, 3, LayerSection(packed, 1), composite));
        auto parser = Open(Path("short.psd"));
        auto image = EmptyImage();
        LONG info[4];
        EXPECT_EQ(LayerFace(parser.get())->ReadLayer(0, image.get(), info), E_FAIL);
    }
    {
        // No layer section: no layers, and no name to give.
        WriteAll(Path("flat.psd"), Psd(3, doc, doc, 8, 3, {}, composite));
        auto parser = Open(Path("flat.psd"));
        BOOL count = 7;
        ASSERT_EQ(parser->HasStream(kLayers, &count), S_OK);
        EXPECT_EQ(count, 0);
        CString name;
        EXPECT_EQ(LayerFace(parser.get())->GetLayerName(0, &name), E_INVALIDARG);
    }
}

TEST_F(PsdTest, FilesThatAreNotGreyOrRgbAtEightOrSixteenBitsOrWhosePixelsAreDamagedAreRefused)
{
    const Bytes rgb = Composite(3, 4, 2, 8, false);
    Bytes packedRun = Composite(3, 4, 2, 8, true);
    // Skips the compression field and the table of 3 channels times 2 rows at 2 bytes each.
    packedRun[2 + 12] = 0x7F; // the first row's first code now asks for 128 literal bytes
    Bytes zip = rgb;
    // Changes the low byte of the compression field to 2, one of the format's zip methods.
    zip[1] = 2;
    Bytes wrongSignature = Psd(3, 4, 2, 8, 3, {}, rgb);
    wrongSignature[3] = 'X';
    Bytes largeDocument = Psd(3, 4, 2, 8, 3, {}, rgb);
    largeDocument[5] = 2;
    Bytes versionZero = Psd(3, 4, 2, 8, 3, {}, rgb);
    versionZero[5] = 0;
    Bytes resourcesPastTheEnd = Psd(3, 4, 2, 8, 3, {}, rgb);
    // Hits the third byte of the resources length, turning 3 into 0x7F03 = 32515, far more than
    // the file holds.
    resourcesPastTheEnd[26 + 4 + 2] = 0x7F;
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"CMYK", Psd(4, 4, 2, 8, 4, {}, Composite(4, 4, 2, 8, false))},
        {"Lab", Psd(3, 4, 2, 8, 9, {}, rgb)},
        {"indexed", Psd(1, 4, 2, 8, 2, {}, Composite(1, 4, 2, 8, false))},
        {"32-bit claim over 8-bit pixels", Psd(3, 4, 2, 32, 3, {}, rgb)},
        {"1-bit", Psd(1, 4, 2, 1, 1, {}, rgb)},
        {"signature", wrongSignature},
        {"large document", largeDocument},
        {"version 0", versionZero},
        {"resources past the end", resourcesPastTheEnd},
        {"PackBits run past the row", Psd(3, 4, 2, 8, 3, {}, packedRun)},
        {"zip composite", Psd(3, 4, 2, 8, 3, {}, zip)},
        {"pixels cut short", Psd(3, 4, 2, 8, 3, {}, Bytes(rgb.begin(), rgb.end() - 1))},
        {"RGB of two channels", Psd(2, 4, 2, 8, 3, {}, Composite(2, 4, 2, 8, false))},
        {"a huge claim", Psd(3, 60000, 60000, 8, 3, {}, rgb)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path("bad.psd"), c.file);
        auto parser = Open(Path("bad.psd"));
        Picture p;
        // Any failure code will do for the pixels, in both the float and the native read; exact
        // codes are checked only for the format query below.
        EXPECT_TRUE(FAILED(ReadFloat(parser.get(), 0, &p)));
        HRESULT hr = S_OK;
        ReadNativeBytes(parser.get(), 0, MFIF_RGBA_RAW_32, &hr);
        EXPECT_TRUE(FAILED(hr));
    }
    // The format query refuses a colour mode not read with its reason, a
    // damaged header (an indexed one without its colours) as damaged.
    for (const auto& [what, expected] :
         {std::pair{"CMYK", harlen::KQ_E_KIND_NOT_READ}, std::pair{"Lab", harlen::KQ_E_KIND_NOT_READ},
          std::pair{"indexed", E_FAIL}, std::pair{"signature", E_FAIL},
          std::pair{"large document", harlen::KQ_E_KIND_NOT_READ}, std::pair{"version 0", E_FAIL}}) {
        SCOPED_TRACE(what);
        for (const auto& c : cases)
            if (std::string(c.what) == what)
                WriteAll(Path("bad.psd"), c.file);
        auto parser = Open(Path("bad.psd"));
        HRESULT hr = S_OK;
        StreamFormat(parser.get(), &hr);
        EXPECT_EQ(hr, expected);
    }
}

TEST_F(PsdTest, TheFacesAnswerAsTheyShould)
{
    Com<IKQMediaFileParser> parser = CreateParser(kPsdClass);
    ULONG caps = 0;
    EXPECT_EQ(parser->GetCapabilities(2, 1, &caps), S_OK);
    EXPECT_EQ(caps, 0x2Au);
    EXPECT_EQ(parser->GetCapabilities(1, 1, &caps), S_OK);
    EXPECT_EQ(caps, 0x0Au);
    EXPECT_EQ(parser->GetCapabilities(2, 2, &caps), S_OK);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(parser->GetCapabilities(3, 1, &caps), E_INVALIDARG);

    tagKQImageStreamFormat format{};
    format.size = 56;
    format.hasAlpha = 1;
    // The alpha choice is accepted at index 1 only, and only while no file is open, whether opened
    // by name or as a list.
    EXPECT_EQ(parser->SetStreamFormat(1, 0, &format), E_INVALIDARG);
    EXPECT_EQ(parser->SetStreamFormat(1, 1, nullptr), E_POINTER);
    EXPECT_EQ(parser->SetStreamFormat(1, 1, &format), S_OK);
    EXPECT_EQ(parser->Close(), S_FALSE);
    ASSERT_EQ(parser->OpenFile(Wide(Path("x.psd")).c_str(), 2), S_OK);
    EXPECT_EQ(parser->SetStreamFormat(1, 1, &format), E_ACCESSDENIED);
    // No such file exists, so this answer does not depend on the file being there.
    EXPECT_EQ(parser->CanOpen(Wide(Path("nothing.psd")).c_str()), S_OK);
    // A null name is turned down without closing x.psd, which is why the first Close below still
    // returns S_OK and only the second S_FALSE.
    EXPECT_EQ(parser->OpenFile(nullptr, 1), E_POINTER);
    EXPECT_EQ(parser->Close(), S_OK);
    EXPECT_EQ(parser->Close(), S_FALSE);

    Com<IKQPhotoshopLayerStreamParser> layers;
    EXPECT_EQ(parser->QueryInterface(IID_IKQPhotoshopLayerStreamParser, layers.put_void()), S_OK);
    Com<IKQImageStreamParser> stream;
    EXPECT_EQ(layers->QueryInterface(IID_IKQImageStreamParser, stream.put_void()), S_OK);
    // Starts as a non-null pointer so that the check below proves the failed call cleared it.
    void* out = &format;
    EXPECT_EQ(parser->GetStreamParser(2, 0, IID_IKQImageStreamParser, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(parser->GetStreamFormat(2, 0, &format), E_INVALIDARG);
    BOOL present = FALSE;
    EXPECT_EQ(parser->HasStream(1, &present), S_OK);
    EXPECT_TRUE(present);

    // A list given whole: its count is the frame count and frame 0 is its first name.
    WriteAll(Path("list_07.psd"), Psd(3, 2, 1, 8, 3, {}, Composite(3, 2, 1, 8, false)));
    EXPECT_EQ(parser->OpenFileList(nullptr, 1), E_POINTER);
    // The 2 after the semicolon pads the numbers to two digits, giving list_07 to list_09. Only
    // the first exists, which is enough for the format.
    IKQFileList* list = KQGetFileListFromPattern(Wide(Path("list_[7..9;2].psd")).c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(parser->OpenFileList(list, 0x10000001), S_OK);
    // The caller gives up its reference before the format is read, so the parser must keep the
    // list alive by itself.
    list->Release();
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat listed = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(listed.frames, 3);
    EXPECT_EQ(listed.width, 2);
    EXPECT_EQ(parser->SetStreamFormat(1, 1, &format), E_ACCESSDENIED);
}

// Gives the parser the settings block of a depth, uncompressed.
void ChooseDepth(IKQMediaFileParser* parser, DWORD depth)
{
    harlen::CExportCompression settings;
    settings.pixelFormat = depth;
    std::uint8_t block[harlen::kExportBlockBytes] = {};
    ULONG size = sizeof block;
    ASSERT_EQ(settings.WriteBlock(block, &size), S_OK);
    ASSERT_EQ(parser->SetSettings(block, size), S_OK);
}

// Pixels of each file as oiiotool prints them (one run of oiiotool for all):
// per file, per pixel, the integer samples of its channels in order.
std::vector<std::vector<std::vector<long>>> OiioPixels(const std::vector<std::filesystem::path>& paths)
{
    std::string command = "oiiotool --dumpdata";
    for (const auto& path : paths)
        command += " '" + path.string() + "'";
    std::string out;
    EXPECT_TRUE(RunCommand(command + " 2>&1", &out)) << out;
    std::vector<std::vector<std::vector<long>>> files;
    std::istringstream lines(out);
    // Takes the integer samples between the colon and the next bracket.
    const std::regex pixel(R"(^\s*Pixel \((\d+), (\d+)\): ([0-9 ]+) \()");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, pixel)) {
            // Every line that is not a pixel starts a new file, so the result has one entry per
            // path only if oiiotool prints exactly one other line for each. A warning, merged in
            // by 2>&1, would add an entry and fail the count check in the caller.
            files.emplace_back(); // a file's heading
            continue;
        }
        std::vector<long> values;
        std::istringstream in(m[3].str());
        for (long v; in >> v;)
            values.push_back(v);
        if (!files.empty())
            files.back().push_back(values);
    }
    return files;
}

TEST_F(PsdTest, FlatFilesWrittenReadBackHereAndInOiiotoolWithTheSamePixels)
{
    const LONG width = 64, height = 36;
    auto source = FloatImage(width, height, [](LONG x, LONG y, float* p) {
        p[0] = x / 63.0f;
        p[1] = y / 35.0f;
        p[2] = ((x * 5 + y * 3) % 17) / 16.0f;
        p[3] = (x + y) % 2 ? 1.0f : 0.25f;
    });
    const Picture original = PictureOf(source.get());
    std::vector<std::filesystem::path> written;
    std::vector<Picture> readBack;
    std::vector<float> scales;
    for (bool deep : {false, true})
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << (deep ? "16-bit" : "8-bit") << (alpha ? " with alpha" : ""));
            Com<IKQMediaFileParser> parser = CreateParser(kPsdClass);
            ChooseDepth(parser.get(), deep ? harlen::kExport16Bit : harlen::kExport8Bit);
            tagKQImageStreamFormat format{};
            format.size = 56;
            format.hasAlpha = alpha;
            ASSERT_EQ(parser->SetStreamFormat(1, 1, &format), S_OK);
            const std::string stem = std::string("flat_") + (deep ? "16" : "8") + (alpha ? "a" : "");
            ASSERT_EQ(parser->OpenFile(Wide(Path(stem + "_[1..1].psd")).c_str(), 2), S_OK);
            ASSERT_EQ(Write(parser.get(), source.get(), 0), S_OK);
            written.push_back(Path(stem + "_1.psd"));
            const Bytes file = ReadAll(written.back());
            const int channels = alpha ? 4 : 3, sampleBytes = deep ? 2 : 1;
            // The fixed part is 40 bytes: the header, three empty sections of 4 bytes each and the
            // compression field. Raw planes follow, so 64 x 36 in three 8-bit channels gives 40 +
            // 6912 = 6952 bytes.
            ASSERT_EQ(file.size(), 26u + 12 + 2 + std::size_t(channels) * width * height * sampleBytes);
            EXPECT_EQ(file[13], channels);

            auto reader = Open(written.back());
            Picture back;
            ASSERT_EQ(ReadFloat(reader.get(), 0, &back), S_OK);
            HRESULT hr = E_FAIL;
            const tagKQImageStreamFormat read = StreamFormat(reader.get(), &hr);
            EXPECT_EQ(read.hasAlpha, alpha ? 1 : 0);
            const float step = deep ? 1.0f / 65535 : 1.0f / 255;
            for (std::size_t i = 0; i < back.rgba.size(); ++i) {
                // The source alpha varies between 1 and 0.25, so a file written without alpha must
                // read back as 1 and not as the source value.
                const float want = i % 4 == 3 && !alpha ? 1.0f : original.rgba[i];
                // Rounding to the nearest code is off by at most half a step; the small extra
                // allows for float error.
                ASSERT_NEAR(back.rgba[i], want, step / 2 + 1e-6f) << i;
            }
            readBack.push_back(back);
            scales.push_back(deep ? 65535.0f : 255.0f);
        }
    // The read-back checks above have already run by now, so only the comparison with oiiotool is
    // left out.
    if (!HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool is not installed";
    // oiiotool sees the same samples. It shows the colour channels of a flat
    // file (the fourth plane of a file without layers is not taken as alpha).
    const auto files = OiioPixels(written);
    ASSERT_EQ(files.size(), written.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(written[f].filename().string());
        ASSERT_EQ(files[f].size(), std::size_t(width) * height);
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                const auto& values = files[f][static_cast<std::size_t>(y) * width + x];
                ASSERT_GE(values.size(), 3u);
                // Multiplying by the scale and rounding recovers the stored code, for example 85 /
                // 255 back to 85.
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(values[k], std::lround(readBack[f].At(x, y)[k] * scales[f])) << x << "," << y << " " << k;
            }
    }
}

TEST_F(PsdTest, SixteenBitWritesClampAndRoundAndFailedWritesLeaveNoFile)
{
    Com<IKQMediaFileParser> parser = CreateParser(kPsdClass);
    ASSERT_EQ(parser->OpenFile(Wide(Path("deep.psd")).c_str(), 2), S_OK);
    // A float picture with no depth chosen is written at 8 bits (its channels are not 2 bytes).
    auto source = FloatImage(2, 1, [](LONG x, LONG, float* p) {
        p[0] = x ? 1.5f : 0.5f;
        p[1] = x ? -0.25f : 1.0f / 65535;
        // Not a number has to be written as 0, as the last four bytes of the expected samples
        // show.
        p[2] = std::nanf("");
        p[3] = 1;
    });
    ASSERT_EQ(Write(parser.get(), source.get(), 0), S_OK);
    EXPECT_EQ(ReadAll(Path("deep.psd"))[23], 8);
    ChooseDepth(parser.get(), harlen::kExport16Bit);
    ASSERT_EQ(Write(parser.get(), source.get(), 0), S_OK);
    const Bytes file = ReadAll(Path("deep.psd"));
    ASSERT_EQ(file.size(), 40u + 3 * 2 * 2);
    EXPECT_EQ(file[23], 16);
    const Bytes samples(file.begin() + 40, file.end());
    // Planes in order, high byte first. Red 0.5 is 32767.5 and rounds up to 0x8000, and 1.5 clamps
    // to 0xFFFF; green 1 / 65535 gives 0x0001, and -0.25 clamps to 0; blue is 0 twice.
    EXPECT_EQ(samples, (Bytes{0x80, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

    // The video range turns 0 into 4112 and 1 into 60395.
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    ASSERT_EQ(stream->SetOption(0, TRUE), S_OK);
    auto levels = FloatImage(2, 1, [](LONG x, LONG, float* p) { p[0] = p[1] = p[2] = x ? 1.0f : 0.0f, p[3] = 1; });
    ASSERT_EQ(stream->WriteImage(levels.get(), 0), S_OK);
    const Bytes video = ReadAll(Path("deep.psd"));
    // The first four samples bytes are the red plane of both pixels: 4112 is 0x1010 and 60395 is
    // 0xEBEB.
    EXPECT_EQ(Bytes(video.begin() + 40, video.begin() + 44), (Bytes{0x10, 0x10, 0xEB, 0xEB}));

    // Too wide for the format, or a folder that cannot take the file: nothing appears.
    auto wide = FloatImage(30001, 1, [](LONG, LONG, float* p) { p[0] = p[1] = p[2] = p[3] = 0; });
    // PSD allows at most 30000 pixels a side, so 30001 is the first width to fail. Opening for
    // writing succeeds in both cases here, and the error comes from the write.
    ASSERT_EQ(parser->OpenFile(Wide(Path("wide.psd")).c_str(), 2), S_OK);
    EXPECT_EQ(Write(parser.get(), wide.get(), 0), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(Path("wide.psd")));
    ASSERT_EQ(parser->OpenFile(Wide(Path("no_folder/x.psd")).c_str(), 2), S_OK);
    EXPECT_EQ(Write(parser.get(), source.get(), 0), E_ACCESSDENIED);
    EXPECT_FALSE(std::filesystem::exists(Path("no_folder")));
}

using PsdSettings = tovaline_test::OffscreenApplicationTest;

TEST_F(PsdSettings, TheDialogOffersEightAndSixteenBitsUncompressed)
{
    Com<IKQMediaFileParser> parser = CreateParser(kPsdClass);
    wchar_t name[64] = {};
    // The handler has to be in place before EditSettings shows the dialog, since that call returns
    // its block only after the handler has clicked Ok.
    whenShown<harlen::CDialogGeneric>([](harlen::CDialogGeneric& d) {
        QStringList depths;
        for (int i = 0; i < d.pixelFormats->count(); ++i)
            depths << d.pixelFormats->itemText(i);
        EXPECT_EQ(depths, (QStringList{QStringLiteral("8-Bit RGB(A)"), QStringLiteral("16-Bit RGB(A)")}));
        d.pixelFormats->setCurrentIndex(1);
        EXPECT_EQ(d.compressions->count(), 1);
        EXPECT_EQ(d.compressions->currentText(), QStringLiteral("None"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    });
    void* block = nullptr;
    ULONG size = 0;
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    ASSERT_EQ(size, harlen::kExportBlockBytes);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size),
              (Bytes{4, 0, 2, 0, 0, 0, 1, 0, 0, 0, 80}));
    // EditSettings hands the block over to the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(block);
    // The parser has also taken over the choice made in the dialog, since no SetSettings call
    // comes between.
    ASSERT_EQ(parser->GetCompressionName(name, 64), S_OK);
    EXPECT_STREQ(name, L"16-Bit RGB(A) Uncompressed");
}

} // namespace
