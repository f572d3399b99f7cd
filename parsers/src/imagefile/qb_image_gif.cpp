/*
 * Decodes the first image of a GIF through giflib and hands its pixels on as colour indexes or as
 * 8-bit colours. ReadHeader has to succeed first: it opens giflib on the class's stream, walks the
 * blocks to the first image descriptor, and sets the sizes, tables and row counters that the row
 * readers use. ReadImage then clears whatever the image does not cover and calls ReadRow once per
 * image row, and each call takes the next line of a code stream that moves forward only. Failures
 * in ReadHeader close both the decoder and the stream, while a failed row leaves them open until
 * Close.
 */
#include "imagefile/qb_image_gif.h"

#include "still/still_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include <gif_lib.h>

#include <platform/declared_field.h>
#include <platform/text.h>

namespace harlen::imagefile {

namespace {

// The header holds the library's file as void*, so including it does not pull in gif_lib.h.
GifFileType* Gif(void* file)
{
    return static_cast<GifFileType*>(file);
}

// giflib reads through the class's stream.
int GifReadStream(GifFileType* gif, GifByteType* bytes, int count)
{
    auto* stream = static_cast<FILE*>(gif->UserData);
    // A negative count cast to size_t would ask for a huge read, so it yields 0. A short count is
    // how giflib learns that the data has run out.
    return count <= 0 ? 0 : static_cast<int>(std::fread(bytes, 1, static_cast<std::size_t>(count), stream));
}

void GifLoadTable(QBPalette& palette, const ColorMapObject* map)
{
    // The table is emptied before the map is looked at, so a null map serves as a reset: limit -1
    // (no highest index) and count 0.
    palette.entries.fill(0);
    palette.limit = -1;
    palette.count = 0;
    if (!map || !map->Colors || map->ColorCount <= 0)
        return;
    const int count = map->ColorCount > 256 ? 256 : map->ColorCount;
    for (int i = 0; i < count; ++i) {
        palette.entries[3 * i] = map->Colors[i].Red;
        palette.entries[3 * i + 1] = map->Colors[i].Green;
        palette.entries[3 * i + 2] = map->Colors[i].Blue;
    }
    // The limit is the highest index and the count is one more: a map of 4 colours gives limit 3
    // and count 4.
    palette.limit = count - 1;
    palette.count = count;
}

// Skips the sub-blocks of an extension up to its zero-length block.
bool GifSkipExtension(GifFileType* gif, GifByteType* block)
{
    // giflib sets block to null at the terminator. The sub-blocks must be read to that point, or
    // the next record type would be taken from the middle of the extension's data.
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// The words for giflib's failure to read `part`: a file that ends there, or
// the library's own words for what it found.
std::wstring GifFailure(int error, const wchar_t* part)
{
    // giflib reports a descriptor it could not read whole as missing.
    if (error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON || error == D_GIF_ERR_NO_SCRN_DSCR ||
        error == D_GIF_ERR_NO_IMAG_DSCR)
        return std::wstring(L"it ends inside its ") + part;
    if (error == D_GIF_ERR_WRONG_RECORD)
        return L"a block's first byte is none of GIF's (an image, an extension or the trailer)";
    // GifErrorString returns null for a code it has no words for, hence the fallback text below.
    const char* words = GifErrorString(error);
    return std::wstring(L"its GIF reader found in its ") + part + L": " +
           platform::FromUtf8(words ? words : "an error");
}

} // namespace

QB_ImageGIF::QB_ImageGIF()
{
    m_formatName = "GIF";
    m_channels = 1;
    m_bitsPerChannel = 8;
    m_colourModel = kQBColourMapped;
    m_compression = kQBLZW;
    m_rowOrder = kQBTopRowFirst;
    m_global.limit = -1;
    m_local.limit = -1;
}

QB_ImageGIF::~QB_ImageGIF()
{
    Close();
}

QBPalette& QB_ImageGIF::TableOfFile()
{
    // Before a header is read this gives the local table, which the constructor marks as empty.
    return m_hasGlobal ? m_global : m_local;
}

void QB_ImageGIF::GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)
{
    TableOfFile().Get(index, r, g, b);
}

void QB_ImageGIF::SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    if (index < 0 || index > 255)
        return;
    QBPalette& table = TableOfFile();
    // Writing past the end grows the table: with limit 3, setting index 7 makes the limit 7 and
    // the count 8, and entries 4 to 6 keep the bytes they held.
    if (index > table.limit) {
        table.limit = index;
        table.count = index + 1;
    }
    table.Set(index, r, g, b);
}

int QB_ImageGIF::GetPaletteCount()
{
    return TableOfFile().limit;
}

int QB_ImageGIF::GetPaletteLimit()
{
    return TableOfFile().limit;
}

void QB_ImageGIF::EndDecoding()
{
    if (m_gif) {
        int error = 0;
        // A file opened with a read function leaves the stream to its owner, so this frees the
        // decoder and CloseStream still has a stream to close. Clearing m_gif lets Close, Fail and
        // ReadHeader call this repeatedly.
        DGifCloseFile(Gif(m_gif), &error);
        m_gif = nullptr;
    }
}

bool QB_ImageGIF::Fail()
{
    EndDecoding();
    CloseStream();
    return false;
}

bool QB_ImageGIF::Damaged(const std::wstring& why)
{
    NoteDamage(why);
    return Fail();
}

bool QB_ImageGIF::Close()
{
    EndDecoding();
    CloseStream();
    return true;
}

bool QB_ImageGIF::ReadHeader()
{
    if (!m_stream)
        return false;
    EndDecoding();
    // An object can read several files in turn, so everything that is set only when a block turns
    // up goes back to its default here.
    m_hasGlobal = m_hasLocal = m_interlaced = m_graphicControl = false;
    m_transparentIndex = -1;
    m_colourModel = kQBColourMapped; // a previous file's grey does not carry over
    GifLoadTable(m_global, nullptr);
    GifLoadTable(m_local, nullptr);
    // The signature and the logical screen descriptor.
    constexpr std::uint64_t kGifHeaderBytes = 13;
    const std::uint64_t fileBytes = still::FileBytes(m_stream);
    unsigned char signature[6];
    if (std::fseek(m_stream, 0, SEEK_SET) != 0 || std::fread(signature, 1, 6, m_stream) != 6)
        return Damaged(HeaderCutShort(fileBytes, kGifHeaderBytes));
    // The signature is tested before the length: 10 bytes of other data are reported as not a GIF,
    // 10 bytes starting with GIF89a as a header cut short. The seek back is needed because giflib
    // reads the signature again itself.
    if ((std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0) ||
        std::fseek(m_stream, 0, SEEK_SET) != 0)
        return Damaged(NotOfFormat(L"a GIF"));
    if (fileBytes < kGifHeaderBytes)
        return Damaged(HeaderCutShort(fileBytes, kGifHeaderBytes));
    // giflib reads the logical screen descriptor's fields: the screen's size and
    // its colour table's (three bits of the flags byte).
    platform::DeclaredElsewhere("screen width", 6, "u16le");
    platform::DeclaredElsewhere("screen height", 8, "u16le");
    platform::DeclaredElsewhere("screen flags and colour table size", 10, "u8");
    int error = 0;
    // The stream becomes UserData, which GifReadStream reads from. This call already consumes the
    // screen descriptor and the global colour table.
    GifFileType* gif = DGifOpen(m_stream, GifReadStream, &error);
    if (!gif)
        return Damaged(GifFailure(error, L"global colour table"));
    // Stored at once, so that the failure returns below free the decoder through EndDecoding.
    m_gif = gif;
    m_hasGlobal = gif->SColorMap != nullptr;
    GifLoadTable(m_global, gif->SColorMap);
    const int globalDepth = gif->SColorMap ? gif->SColorMap->BitsPerPixel : 1;

    // The first image descriptor, past any extensions before it.
    for (;;) {
        // Each turn handles one record: an extension is read and the loop continues, the first
        // image descriptor leaves it, and anything else fails.
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return Damaged(gif->Error == D_GIF_ERR_READ_FAILED ? std::wstring(L"it ends before its first image")
                                                               : GifFailure(gif->Error, L"blocks"));
        if (record == TERMINATE_RECORD_TYPE)
            return Damaged(L"its trailer comes before any image");
        if (record == EXTENSION_RECORD_TYPE) {
            int label = 0;
            GifByteType* block = nullptr;
            // The introducer byte has been read, so the label stands here and its block's length
            // one byte on: an introducer at 13 puts the label at 14 and the length at 15.
            const long labelAt = std::ftell(m_stream);
            if (DGifGetExtension(gif, &label, &block) == GIF_ERROR)
                return Damaged(GifFailure(gif->Error, L"extension"));
            if (label == GRAPHICS_EXT_FUNC_CODE) {
                // giflib reads the block's length after the label.
                if (labelAt >= 0)
                    platform::DeclaredElsewhere("graphic control block size", std::uint64_t(labelAt) + 1, "u8");
                // block[0] is the length and the data starts at block[1], so at least 4 bytes are
                // needed for block[4], the transparent index, to belong to the block.
                if (!block || block[0] < 4)
                    return Damaged(L"its graphic control extension holds " + std::to_wstring(block ? block[0] : 0) +
                                   L" bytes, not 4");
                m_graphicControl = true;
                m_transparentIndex = block[4];
            } else if (label != PLAINTEXT_EXT_FUNC_CODE && label != COMMENT_EXT_FUNC_CODE &&
                       label != APPLICATION_EXT_FUNC_CODE) {
                return Damaged(L"its extension label holds " + std::to_wstring(label) + L", of 1, 249, 254 and 255");
            }
            if (!GifSkipExtension(gif, block))
                return Damaged(GifFailure(gif->Error, L"extension"));
            continue;
        }
        // giflib reads the image descriptor's place, size and colour table's size.
        if (const long descriptor = std::ftell(m_stream); record == IMAGE_DESC_RECORD_TYPE && descriptor >= 0) {
            // The position is taken before DGifGetImageDesc moves the stream past the descriptor.
            const auto at = static_cast<std::uint64_t>(descriptor);
            platform::DeclaredElsewhere("image left", at, "u16le");
            platform::DeclaredElsewhere("image top", at + 2, "u16le");
            platform::DeclaredElsewhere("image width", at + 4, "u16le");
            platform::DeclaredElsewhere("image height", at + 6, "u16le");
            platform::DeclaredElsewhere("image flags and colour table size", at + 8, "u8");
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
            return Damaged(GifFailure(gif->Error, L"image descriptor"));
        break;
    }
    const GifImageDesc& image = gif->Image;
    if (image.Width <= 0 || image.Height <= 0 || image.Left < 0 || image.Top < 0)
        return Damaged(L"its image descriptor claims a picture of " + std::to_wstring(image.Width) + L" x " +
                       std::to_wstring(image.Height) + L" pixels");
    // The picture is the logical screen, the image placed on it at its
    // offset; an image reaching past the screen widens it.
    const int width = std::max(gif->SWidth, image.Left + image.Width);
    // A screen of 100 rows with a 20-row image at top 90 gives 110. The fields are 16-bit in the
    // file, so the sums fit an int.
    const int height = std::max(gif->SHeight, image.Top + image.Height);
    // The whole screen is the frame: its pixels, at the depth of the image's
    // colours and coded as the image is, must be ones the file can hold.
    const int depth = image.ColorMap ? image.ColorMap->BitsPerPixel : globalDepth;
    // Rows are rounded up to whole bytes: 10 pixels at 3 bits are 30 bits, so 4 bytes. The 64-bit
    // casts keep the products from overflowing int.
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                          (static_cast<std::uint64_t>(width) * depth + 7) / 8 * static_cast<std::uint64_t>(height),
                          true, std::ftell(m_stream)))
        return Fail();
    m_width = width;
    m_height = height;
    m_left = image.Left;
    m_top = image.Top;
    m_frameWidth = image.Width;
    m_frameHeight = image.Height;
    m_background = gif->SBackGroundColor;
    m_channels = 1;
    if (image.ColorMap) {
        m_hasLocal = true;
        GifLoadTable(m_local, image.ColorMap);
        m_bitsPerChannel = image.ColorMap->BitsPerPixel;
    } else {
        m_bitsPerChannel = globalDepth;
        // A limit above 0 means at least two global entries; with fewer the picture counts as
        // grey.
        m_colourModel = m_global.limit > 0 ? kQBColourMapped : kQBGrey;
    }
    m_interlaced = image.Interlace;
    m_imageCount = 1;
    m_rowsDone = 0;
    m_pass = 0;
    m_passRow = 0;
    return true;
}

int QB_ImageGIF::NextInterlacedRow()
{
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    // A loop, since a low image can have empty passes. Ten rows come out as 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9, and then -1; a single row gives 0 and skips the other three passes.
    while (m_pass < 4 && m_passRow >= m_frameHeight) {
        ++m_pass;
        if (m_pass < 4)
            m_passRow = kStart[m_pass];
    }
    if (m_pass >= 4)
        return -1;
    const int y = m_passRow;
    m_passRow += kStep[m_pass];
    return y;
}

bool QB_ImageGIF::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_gif || m_rowsDone >= m_frameHeight || image.GetWidth() < m_width || image.GetHeight() < m_height ||
        row < 0 || row >= image.GetHeight())
        return false;
    if (m_interlaced) {
        const int y = NextInterlacedRow();
        if (y < 0)
            return false;
        // The caller's row is replaced here. Image rows count from the bottom and interlace rows
        // from the top, so the row is flipped within the screen's height.
        row = m_height - 1 - (m_top + y);
    }
    m_line.resize(static_cast<std::size_t>(m_frameWidth));
    if (DGifGetLine(Gif(m_gif), m_line.data(), m_frameWidth) == GIF_ERROR) {
        NoteDamage(GifFailure(Gif(m_gif)->Error, L"pixel data"));
        return false;
    }
    ++m_rowsDone;
    const bool indexes = image.GetColourModel() == kQBColourMapped;
    // A local table takes precedence over the global one for the pixels, the reverse of
    // TableOfFile's choice.
    const QBPalette& colours = m_hasLocal ? m_local : m_global;
    for (int i = 0; i < m_frameWidth; ++i) {
        const int x = m_left + i;
        int code = m_line[static_cast<std::size_t>(i)];
        // GIF codes one-bit pictures with a minimum code size of 2, so values 2 and 3 can occur;
        // they become 1 to stay within two colours.
        if (m_bitsPerChannel == 1 && code != 0)
            code = 1;
        if (indexes) {
            image.SetIndex(x, row, code);
        } else {
            const std::uint8_t* c = colours.Colour(code);
            // Pixels of the image are written opaque; the transparent index is not applied here
            // but is available through GetTransparentIndex.
            image.SetPixel8(x, row, c[0], c[1], c[2], 255);
        }
    }
    return true;
}

bool QB_ImageGIF::ReadImage(QB_ImageMem& image)
{
    if (!m_gif || image.GetWidth() != m_width || image.GetHeight() != m_height || !image.GetData())
        return false;
    // The counters restart but giflib does not rewind, so reading the picture again takes a new
    // ReadHeader.
    m_rowsDone = 0;
    m_pass = 0;
    m_passRow = 0;
    // The screen outside the image is clear: transparent black, or the
    // background index for a destination of indexes.
    const bool indexes = image.GetColourModel() == kQBColourMapped;
    // Equal sizes imply an offset of 0, so the rows will cover the whole screen and the clearing
    // can be skipped. Rows that then fail to decode keep what the destination held.
    if (m_frameWidth != m_width || m_frameHeight != m_height) {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                if (indexes)
                    image.SetIndex(x, y, m_background);
                else
                    image.SetPixel8(x, y, 0, 0, 0, 0);
            }
    }
    // Growing m_line in ReadRow can throw when memory runs out; that becomes a plain failure here.
    try {
        // On a screen 10 rows high with the image at top 2, the first line goes to row 7.
        for (int i = 0; i < m_frameHeight; ++i)
            if (!ReadRow(image, m_height - 1 - (m_top + i)))
                return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool QB_ImageGIF::WriteHeader()
{
    return false;
}

bool QB_ImageGIF::WriteRow(QB_ImageMem&, int)
{
    return false;
}

} // namespace harlen::imagefile
