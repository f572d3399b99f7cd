/*
 * Reads and writes PNG files through libpng, with 8-bit RGBA or float RGBA as the working format
 * on the image side. GetStreamFormat first walks the chunks itself to name damage, then rewinds
 * and lets libpng parse the header. ReadImage sets up libpng's transforms so that each row arrives
 * as four samples a pixel, and delivers them in converted bands or as one whole frame. WriteImage
 * converts a copy of the image and writes it row by row. libpng's errors arrive through PngError,
 * which jumps back to the setjmp of the running method; objects needing destruction must therefore
 * be created before that point.
 */
#include "still/png_parser.h"

#include "still/image_target.h"
#include "still/row_converters.h"
#include "still/still_files.h"

#include <harlen/frame_limits.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/declared_field.h>
#include <platform/text.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace harlen;

namespace {

const ExportChoice kPngChoices[] = {{kExport8Bit, kExportZIP}, {kExport16Bit, kExportZIP}};

// libpng requires that its error handler does not return. The message is stored, and the temporary
// strings are gone, before the jump, since a long jump runs no destructors.
void PngError(png_structp png, png_const_charp message)
{
    // libpng's words say which chunk or check failed.
    SayWhyRefused(L"its PNG reader found: " + platform::FromUtf8(message ? message : "an error"));
    png_longjmp(png, 1);
}

// Warnings are dropped in silence, and libpng carries on with the file.
void PngWarning(png_structp, png_const_charp)
{
}

// A file being read, with its read structure and info, destroyed with the call.
struct PngReader {
    still::File file;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader()
    {
        // The destructor's body runs before the members are destroyed, so libpng's structures go
        // while the file they read from is still open. `info` may be null if only the first half
        // of Create succeeded.
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    bool Create()
    {
        // Half a success, a read structure without an info structure, returns false and is cleaned
        // up by the destructor.
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png)
            info = png_create_info_struct(png);
        return png && info;
    }
    bool Open(const std::wstring& path)
    {
        file = still::OpenRead(path);
        if (!file || !Create())
            return false;
        // libpng sizes a chunk's buffer by the length the chunk claims before it reads
        // it; no chunk holds more than the file does.
        const std::uint64_t fileBytes = still::FileBytes(file.get());
        // A limit of zero means no limit to libpng, so an empty file is given a limit of one byte.
        png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(std::max<std::uint64_t>(fileBytes, 1)));
        return true;
    }
};

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    bool Create()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png)
            info = png_create_info_struct(png);
        return png && info;
    }
};

// True when the check value after the chunk at `at` of `length` data bytes is
// the CRC of its type and data, which the stream is left after.
bool CrcHolds(FILE* file, std::uint64_t at, std::uint64_t length)
{
    // Reads in blocks, so that the memory used does not grow with the length a chunk claims.
    std::uint8_t block[8192];
    uLong crc = crc32(0, nullptr, 0);
    // `at` is the position of the chunk's length field, which the CRC leaves out. For an IHDR at
    // byte 8 with 13 data bytes, reading starts at 12 and covers 17 bytes, and the stored CRC is
    // at byte 29.
    if (::fseeko(file, static_cast<off_t>(at + 4), SEEK_SET) != 0)
        return false;
    for (std::uint64_t left = length + 4; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof block));
        if (std::fread(block, 1, n, file) != n)
            return false;
        crc = crc32(crc, block, static_cast<uInt>(n));
        left -= n;
    }
    // The stored value is big-endian and is put together byte by byte, whatever the machine's own
    // byte order.
    std::uint8_t stored[4];
    return std::fread(stored, 1, 4, file) == 4 && (std::uint32_t{stored[0]} << 24 | std::uint32_t{stored[1]} << 16 |
                                                   std::uint32_t{stored[2]} << 8 | stored[3]) == crc;
}

// Walks the chunks from the signature to the end chunk by their lengths: a file
// cut short, as a partial copy leaves it, is named before a read fails in its pixels.
HRESULT CheckChunksReachTheEnd(FILE* file)
{
    // The walk ends at IEND or at the first fault. Among whole chunks only the critical ones have
    // their CRC checked: bit 0x20 of the first type letter is clear in `IHDR` and set in `pHYs`.
    // Each step moves on by at least 12 bytes, so the loop cannot stay in place.
    const std::uint64_t fileBytes = still::FileBytes(file);
    constexpr std::uint64_t kSignatureBytes = 8;
    // A file of another kind is left to libpng, whose words name it.
    std::uint8_t signature[kSignatureBytes];
    if (::fseeko(file, 0, SEEK_SET) != 0 || std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return S_OK;
    for (std::uint64_t at = kSignatureBytes;;) {
        std::uint8_t head[8];
        // 12 bytes are the least a chunk can take: length, type and CRC of four bytes each.
        // Passing this test also keeps `fileBytes - at - 12` below from wrapping.
        if (at + 12 > fileBytes)
            return RefuseDamaged(L"it ends after " + GroupedDigits(fileBytes) +
                                 L" bytes, before its end chunk: the rest of it is missing");
        // Seeks to an absolute position each time, because the CRC check leaves the stream
        // somewhere else.
        if (::fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0 ||
            std::fread(head, 1, sizeof head, file) != sizeof head)
            return E_FAIL;
        const std::string id(reinterpret_cast<const char*>(head + 4), 4);
        const std::uint64_t length = platform::DeclaredBE32("length of chunk " + id, head, at);
        // libpng takes the header's fields and the pixels' aspect for the reader.
        if (platform::DeclaredFieldsRecorded() && (id == "IHDR" || id == "pHYs")) {
            const char* const names[] = {"width of IHDR", "height of IHDR", "x pixels a unit of pHYs",
                                         "y pixels a unit of pHYs"};
            // Chunk data begins at `at + 8`, so the two 32-bit fields sit at `at + 8` and `at +
            // 12`, for IHDR and pHYs alike. IHDR's bit depth follows at `at + 16`.
            for (int i = 0; i < 2; ++i)
                platform::DeclaredElsewhere(names[(id == "pHYs" ? 2 : 0) + i], at + 8 + 4 * i, "u32be");
            if (id == "IHDR")
                platform::DeclaredElsewhere("bit depth of IHDR", at + 16, "u8");
        }
        const std::wstring type =
            platform::FromUtf8(platform::EscapedName(std::string_view(reinterpret_cast<const char*>(head + 4), 4)));
        // The length is a 32-bit value widened to 64 bits, so even the largest claim cannot
        // overflow this sum.
        if (at + 12 + length > fileBytes)
            return RefuseDamaged(L"its chunk \"" + type + L"\" at byte " + GroupedDigits(at) + L" claims " +
                                 GroupedDigits(length) + L" bytes, more than the " +
                                 GroupedDigits(fileBytes - at - 12) + L" left in the file");
        // A critical chunk whose check value is wrong fails libpng's read, in these words.
        if ((head[4] & 0x20) == 0 && !CrcHolds(file, at, length))
            return RefuseDamaged(L"its PNG reader found: " + type + L": CRC error");
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return S_OK;
        // From the IHDR at byte 8 with 13 data bytes the next chunk is at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
}

// The frame the header claims, held to the ceiling and to what the file's
// compressed rows can give, before anything is allocated for it.
HRESULT CheckClaim(PngReader& reader, png_uint_32 width, png_uint_32 height, int depth)
{
    // The sides are later cast to LONG, so larger values must be refused before that.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return KQ_E_FRAME_TOO_LARGE;
    // Needs png_read_info to have run, as the channel count comes from the parsed header. Rows are
    // rounded up to whole bytes: 10 pixels of one 1-bit channel are 10 bits and take 2 bytes.
    const std::uint64_t rowBits = std::uint64_t(width) * png_get_channels(reader.png, reader.info) * depth;
    const std::uint64_t fileBytes = still::FileBytes(reader.file.get());
    return CheckClaimedFrameInFile(width, height, (rowBits + 7) / 8 * height, fileBytes, true, fileBytes);
}

} // namespace

// The 2 is the number of entries in kPngChoices and has to change with that table.
CKQPNGFileParser::CKQPNGFileParser() : CKQCompressedStillParser(kPngChoices, 2, 0x82, 0xA2, kExportZIP)
{
}

STDMETHODIMP CKQPNGFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    tagKQImageStreamFormat* record = nullptr;
    HRESULT hr = BeginStreamFormat(type, format, true, &record);
    if (FAILED(hr))
        return hr;
    PngReader reader;
    if (!reader.Open(CurrentPath()))
        return E_FAIL;
    // The chunks are walked first, so that a length past the file's end is named
    // before libpng takes it for what it has to hold.
    if (HRESULT checked = CheckChunksReachTheEnd(reader.file.get()); FAILED(checked))
        return checked;
    // The walk has moved the stream, while libpng expects to begin at the signature.
    if (::fseeko(reader.file.get(), 0, SEEK_SET) != 0)
        return E_FAIL;
    // `reader` exists before this point, so the return taken after a libpng error still destroys
    // it and closes the file.
    if (setjmp(png_jmpbuf(reader.png)))
        return E_FAIL;
    png_init_io(reader.png, reader.file.get());
    png_read_info(reader.png, reader.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(reader.png, reader.info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    if (HRESULT checked = CheckClaim(reader, width, height, depth); FAILED(checked))
        return checked;
    // 16-bit files are read as float unless the client wants 8-bit pixels, so they must also pass
    // the check for a float frame.
    if (HRESULT checked = depth == 16 ? still::CheckFloatFrame(width, height) : S_OK; FAILED(checked))
        return checked;
    // Bit 4 of the colour type marks an alpha channel: types 4 and 6 have it, types 0, 2 and 3 do
    // not.
    const bool alpha = (colour & 4) != 0;
    record->frames = FrameCount();
    record->width = static_cast<LONG>(width);
    record->height = static_cast<LONG>(height);
    record->layout = 1;
    record->hasAlpha = alpha;
    record->components = alpha ? 4 : 3;
    // Grey and palette files are counted as three components, since they are expanded to colour on
    // reading. An 8-bit file without alpha gives 24, a 16-bit one with alpha gives 64.
    record->bitsPerPixel = static_cast<USHORT>(record->components * depth);
    record->frameRate = -1.0;
    record->pixelAspect = 1.0;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(reader.png, reader.info, &x, &y, &unit) == PNG_INFO_pHYs && y != 0) {
        // Without a unit, x and y are taken as the shape of the whole picture, so the pixel's
        // shape is found by dividing out the sides. For 16 and 9 on 1440 by 1080 it is (16 * 1080)
        // / (9 * 1440) = 1.33.
        if (unit == 0 && width != 0)
            record->pixelAspect = (static_cast<double>(x) * height) / (static_cast<double>(y) * width);
        else if (unit == 1)
            record->pixelAspect = static_cast<double>(x) / y;
    }
    return S_OK;
}

STDMETHODIMP CKQPNGFileParser::ReadImage(IKQImage* image, LONG frame)
{
    HRESULT hr = SelectImageFile(image, frame);
    if (FAILED(hr))
        return hr;
    PngReader reader;
    if (!reader.Open(CurrentPath()))
        return E_FAIL;
    // Everything that outlives a libpng error lives outside the jump.
    still::ImageTarget target;
    still::RowBands bands;
    std::vector<png_bytep> rows;
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(reader.png)))
        return E_FAIL;
    png_init_io(reader.png, reader.file.get());
    png_read_info(reader.png, reader.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(reader.png, reader.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // Square pixels are the default: the picture's shape is then simply its width to its height.
    double aspectX = width, aspectY = height;
    if (png_get_pHYs(reader.png, reader.info, &x, &y, &unit) == PNG_INFO_pHYs && unit == 0 && x && y)
        aspectX = x, aspectY = y;

    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    const GUID& native8 = still::NativeRgba8(m_videoRange);
    // 16-bit samples are kept, as floats, unless the client's image is already in the native 8-bit
    // format; then libpng reduces them.
    const bool sixteen = depth == 16 && clientFormat != native8;
    const GUID& working = sixteen ? MFIF_RGBA_FLOAT : native8;
    // Must come before Begin or Prepare below, which are given the claimed sides.
    hr = CheckClaim(reader, width, height, depth);
    if (FAILED(hr))
        return hr;
    // A client of another format takes the rows a band at a time, converted
    // from a band of the working format into its place, so that no frame of
    // the working format is held beside it; an interlaced file's passes need
    // the whole frame.
    constexpr png_uint_32 kBandLines = 64;
    // A client with the null format, or with the working format itself, needs no conversion and
    // takes the whole-frame path.
    const bool banded = interlace == PNG_INTERLACE_NONE && clientFormat != VEMTUID_NULL && clientFormat != working;
    const png_uint_32 bandLines = std::min(height, kBandLines);
    if (banded) {
        hr = bands.Begin(image, working, static_cast<LONG>(width), static_cast<LONG>(height),
                         static_cast<LONG>(bandLines));
    } else {
        hr = target.Prepare(image, working, static_cast<LONG>(width), static_cast<LONG>(height));
    }
    if (FAILED(hr))
        return hr;

    // All these transforms have to be requested before png_read_update_info, which works out the
    // new row layout from them. Together they bring palette, grey, low-depth and opaque files to
    // four samples a pixel.
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(reader.png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) {
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(reader.png);
        png_set_gray_to_rgb(reader.png);
    }
    if (png_get_valid(reader.png, reader.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(reader.png);
    if (depth < 8)
        png_set_packing(reader.png);
    // Used when the file has 16 bits but the client takes 8, so that rows fit the 8-bit buffer.
    if (depth == 16 && !sixteen)
        png_set_strip_16(reader.png);
    // Files without an alpha channel get an opaque one after the colour, at the full value of the
    // sample size in use.
    if (!(colour & PNG_COLOR_MASK_ALPHA))
        png_set_filler(reader.png, sixteen ? 65535 : 255, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    // Guards the buffers: rows go straight into memory laid out as 4 bytes a pixel, or into `row`
    // at 8 bytes a pixel, so any other row size would overrun or misplace them.
    if (png_get_rowbytes(reader.png, reader.info) != static_cast<png_size_t>(width) * (sixteen ? 8 : 4))
        return E_FAIL;

    if (banded) {
        auto* pixels = static_cast<png_byte*>(bands.Pixels());
        if (!pixels)
            return E_UNEXPECTED;
        // Room for four 16-bit samples a pixel; only the 16-bit path reads into it.
        row.resize(static_cast<std::size_t>(width) * 8);
        // The client may take fewer rows a band than the reader makes.
        const auto bandRows = static_cast<png_uint_32>(bands.BandRows());
        // The last band may be shorter: with 150 rows and 64 to a band, the tops are 0, 64 and 128
        // and the line counts 64, 64 and 22.
        for (png_uint_32 top = 0; top < height; top += bandRows) {
            const png_uint_32 lines = std::min(bandRows, height - top);
            for (png_uint_32 i = 0; i < lines; ++i) {
                // 8-bit images keep the bottom line first, float images the top line.
                if (!sixteen) {
                    // The flip is within the band and counts from its full height, so a short last
                    // band fills the buffer from its end: 22 lines go to rows 63 down to 42.
                    png_read_row(reader.png, pixels + static_cast<std::size_t>(bandRows - 1 - i) * width * 4, nullptr);
                    continue;
                }
                png_read_row(reader.png, row.data(), nullptr);
                still::Row16ToRgbaFloat(row.data(), true, 4, m_videoRange, width,
                                        reinterpret_cast<float*>(pixels) + static_cast<std::size_t>(i) * width * 4);
            }
            hr = bands.Put(static_cast<LONG>(top), static_cast<LONG>(lines));
            if (FAILED(hr))
                return hr;
        }
        image->SetAspect(aspectX, aspectY);
        return S_OK;
    }
    auto* pixels = static_cast<png_byte*>(target.Pixels());
    if (!pixels)
        return E_UNEXPECTED;
    if (!sixteen) {
        // An array of row pointers does the flip: the file's top row points at the last row in
        // memory, and no second copy of the picture is made.
        rows.resize(height);
        for (png_uint_32 i = 0; i < height; ++i)
            rows[i] = pixels + static_cast<std::size_t>(height - 1 - i) * width * 4;
        png_read_image(reader.png, rows.data());
    } else {
        row.resize(static_cast<std::size_t>(width) * 8);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 i = 0; i < height; ++i) {
                png_read_row(reader.png, row.data(), nullptr);
                still::Row16ToRgbaFloat(row.data(), true, 4, m_videoRange, width,
                                        reinterpret_cast<float*>(pixels) + static_cast<std::size_t>(i) * width * 4);
            }
    }
    // Called only after all rows are in place; an error before this returns without it.
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    image->SetAspect(aspectX, aspectY);
    return S_OK;
}

STDMETHODIMP CKQPNGFileParser::WriteImage(IKQImage* image, LONG frame)
{
    HRESULT hr = SelectImageFile(image, frame);
    if (FAILED(hr))
        return hr;
    // With no depth chosen, the image's channel size decides: 1 byte gives 8-bit and 2 bytes give
    // 16-bit. Any other size leaves zero, which is written as 8-bit. The result stays in
    // m_compression after the call.
    if (m_compression.pixelFormat == 0) {
        GUID format{};
        image->GetFormat(&format);
        const ULONG channel = vemtGetChannelSizeFromFormat(format);
        m_compression.pixelFormat = channel == 1 ? kExport8Bit : channel == 2 ? kExport16Bit : 0;
    }
    const bool sixteen = m_compression.pixelFormat == kExport16Bit;
    platform::ComPtr<IKQImage> copy;
    // `copy` has to live until the last row is written, because `pixels` points into it.
    hr = still::ConvertedCopy(image, sixteen ? MFIF_RGBA_FLOAT : still::NativeRgba8(m_videoRange), &copy);
    if (FAILED(hr))
        return hr;
    LONG width = 0, height = 0;
    copy->GetSize(&width, &height);
    double aspectX = 0, aspectY = 0;
    copy->GetAspect(&aspectX, &aspectY);
    void* raw = nullptr;
    copy->GetPixels(&raw);
    const auto* pixels = static_cast<const std::uint8_t*>(raw);
    if (!pixels || width < 1 || height < 1)
        return E_UNEXPECTED;

    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_FAIL;
    // Declared after `out`, so it is destroyed first, while the stream libpng was given still
    // exists.
    PngWriter writer;
    if (!writer.Create())
        return E_FAIL;
    // Allocated before the jump point so that it is freed after an error. A 16-bit row with alpha
    // takes 8 bytes a pixel, an 8-bit one without alpha takes 3.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * (m_alpha ? 4 : 3) * (sixteen ? 2 : 1));
    if (setjmp(png_jmpbuf(writer.png)))
        return E_FAIL;
    // Taken after the jump point, so no register copy of it lives across a long jump.
    const int channels = m_alpha ? 4 : 3;
    png_init_io(writer.png, out.Stream());
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 sixteen ? 16 : 8, m_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG stores these as whole numbers up to 2147483647, and the cast drops fractions, so a value
    // under 1 would become zero. The unknown unit marks them as a shape only, the case in which
    // ReadImage takes them for the picture's aspect.
    if (aspectX >= 1.0 && aspectY >= 1.0 && aspectX < 2147483647.0 && aspectY < 2147483647.0)
        png_set_pHYs(writer.png, writer.info, static_cast<png_uint_32>(aspectX), static_cast<png_uint_32>(aspectY),
                     PNG_RESOLUTION_UNKNOWN);
    png_write_info(writer.png, writer.info);
    // PNG rows go from the top down. Float images already have the top row first, while 8-bit ones
    // start with the bottom row and are read from the end.
    for (LONG i = 0; i < height; ++i) {
        if (sixteen) {
            const float* source = reinterpret_cast<const float*>(pixels) + static_cast<std::size_t>(i) * width * 4;
            still::RgbaFloatToRow16(source, true, channels, m_videoRange, static_cast<std::uint32_t>(width),
                                    row.data());
        } else {
            const std::uint8_t* source = pixels + static_cast<std::size_t>(height - 1 - i) * width * 4;
            // The source always has four bytes a pixel; with three channels the fourth, alpha, is
            // skipped.
            for (LONG x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    row[static_cast<std::size_t>(x) * channels + c] = source[4 * x + c];
        }
        png_write_row(writer.png, row.data());
    }
    // Writes the end chunk. An error up to here jumps back and returns E_FAIL, so Commit is
    // reached only with a complete file.
    png_write_end(writer.png, nullptr);
    return out.Commit();
}

namespace harlen {
IUnknown* CreatePngParser()
{
    return still::NewParser<CKQPNGFileParser>();
}
} // namespace harlen
