/*
 * Reads and writes Windows and OS/2 bitmaps one row at a time over the stream its base class
 * holds. Reading starts with ReadHeader, which checks the header, loads the masks or palette and
 * leaves the stream at the pixels. ReadRow then takes the file row counted by m_rowsRead, through
 * PlainRow or from the indexes ReadRuns decoded, and turns it into pixels of the target image;
 * SeekRow moves that counter. Writing goes through WriteHeader, WriteRow with the bottom row
 * first, then Close, which fills in the sizes not known at the start. m_writing tells the two
 * directions apart.
 */
#include "imagefile/qb_image_bmp.h"

#include "imagefile/byte_fields.h"
#include "still/still_files.h"

#include <platform/declared_field.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace harlen::imagefile {

namespace {

constexpr std::size_t kBmpHeaderBytes = 54; // file header 14, information header 40
// Bounds widths on reading and writing at 1,048,576 pixels, so a 32-bit row takes at most 4 MiB
// and int offsets such as 4 * x in ReadRow stay far from overflow.
constexpr int kBmpMaxWidth = 1 << 20;
// The codings of the information header.
constexpr std::uint32_t kBmpNone = 0, kBmpRunLength8 = 1, kBmpRunLength4 = 2, kBmpBitFields = 3, kBmpAlphaBitFields = 6;

} // namespace

QB_ImageBMP::QB_ImageBMP()
{
    m_formatName = "BMP";
}

// Inside a destructor this call resolves to this class's own Close, so a written file still gets
// its sizes patched. The result is dropped here; a caller who needs it calls Close first.
QB_ImageBMP::~QB_ImageBMP()
{
    Close();
}

bool QB_ImageBMP::SetChannels(int channels)
{
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    m_channels = channels;
    return true;
}

// A depth of 4 is accepted under any colour model, but WriteHeader takes it for colour-mapped
// pictures alone.
bool QB_ImageBMP::SetBitsPerChannel(int bits)
{
    if (bits != 4 && bits != 8)
        return false;
    m_bitsPerChannel = bits;
    return true;
}

// One byte becomes 8 bits and passes; 2 becomes 16 and fails with the old depth kept. A 4-bit map
// has to be asked for through SetBitsPerChannel.
bool QB_ImageBMP::SetBytesPerChannel(int bytes)
{
    return SetBitsPerChannel(8 * bytes);
}

bool QB_ImageBMP::SetColourModel(int model)
{
    switch (model) {
    case kQBRGB:
        m_channels = 3;
        m_bitsPerChannel = 8;
        break;
    case kQBRGBA:
        m_channels = 4;
        m_bitsPerChannel = 8;
        break;
    // The depth is left as it was, so 4 bits set before this call still hold, whereas the
    // direct-colour models reset it to 8.
    case kQBColourMapped: m_channels = 1; break;
    default:
        m_colourModel = kQBRGB;
        m_channels = 3;
        m_bitsPerChannel = 8;
        return false;
    }
    m_colourModel = model;
    return true;
}

bool QB_ImageBMP::SetSampleLayout(int layout)
{
    // The test comes first, so a layout other than 0 fails before the base class is asked to store
    // it.
    return layout == 0 && QB_ImageFile::SetSampleLayout(layout);
}

bool QB_ImageBMP::SetCompression(int compression)
{
    return (compression == kQBNoCompression || compression == kQBRunLength) &&
           QB_ImageFile::SetCompression(compression);
}

void QB_ImageBMP::GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)
{
    m_palette.Get(index, r, g, b);
}

void QB_ImageBMP::SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    m_palette.Set(index, r, g, b);
}

int QB_ImageBMP::GetPaletteCount()
{
    return m_palette.count;
}

// The limit is the highest index the depth allows, not the number of colours stored: a 4-bit file
// that uses 10 colours reads as limit 15 and count 10.
int QB_ImageBMP::GetPaletteLimit()
{
    return m_palette.limit;
}

void QB_ImageBMP::SetPaletteLimit(int limit)
{
    m_palette.limit = limit;
}

// Returns false so that callers can end with "return Fail()". Clearing m_writing keeps a later
// Close from patching sizes into a header that was given up.
bool QB_ImageBMP::Fail()
{
    CloseStream();
    m_writing = false;
    return false;
}

// The sizes go to fixed header places: the whole file's length at byte 2, the pixel bytes counted
// by WriteRow at byte 34. Any failed step sends the stream to CloseStream instead of CommitStream;
// a stream that was only read skips the patching.
bool QB_ImageBMP::Close()
{
    bool ok = true;
    if (m_stream && m_writing) {
        unsigned char field[4];
        long length = -1;
        if (std::fflush(m_stream) == 0 && std::fseek(m_stream, 0, SEEK_END) == 0)
            length = std::ftell(m_stream);
        ok = length >= 0 && length <= static_cast<long>(UINT32_MAX);
        if (ok) {
            PutLE32(field, static_cast<std::uint32_t>(length));
            ok = std::fseek(m_stream, 2, SEEK_SET) == 0 && std::fwrite(field, 1, 4, m_stream) == 4;
        }
        if (ok) {
            PutLE32(field, m_pixelBytes);
            ok = std::fseek(m_stream, 34, SEEK_SET) == 0 && std::fwrite(field, 1, 4, m_stream) == 4;
        }
        // The flush stands on the left so that it runs even after an earlier step failed.
        ok = std::fflush(m_stream) == 0 && ok;
    }
    m_writing = false;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    return ok;
}

// Bytes of one written row, rounded up to a multiple of 4. Five 24-bit pixels take 15 bytes,
// stored as 16; five 4-bit pixels divide down to 2, gain one for the odd pixel, and 3 is stored as
// 4.
std::size_t QB_ImageBMP::RowBytes(int channels) const
{
    std::size_t bytes = static_cast<std::size_t>(m_bitsPerChannel) * channels * m_width / 8;
    if (m_bitsPerChannel == 4 && (m_width & 1))
        ++bytes;
    return (bytes + 3) & ~std::size_t{3};
}

// Fields are taken in the order later steps depend on: the header's size decides where the others
// lie, the coding decides masks or palette, and the stream must stand at the pixels before RowsFit
// measures what is left.
bool QB_ImageBMP::ReadHeader()
{
    if (!m_stream)
        return false;
    m_writing = false;
    // State of an earlier picture is cleared, or ReadRow would serve its decoded runs or its held
    // block of rows for this one.
    m_runs.clear();
    m_rowsRead = 0;
    m_firstRowAt = -1;
    m_blockFirst = m_blockRows = m_lastPlainRow = 0;
    // The file header, the information header's size and the largest header read (a V5 one).
    unsigned char h[14 + 124] = {};
    const std::uint64_t fileBytes = still::FileBytes(m_stream);
    if (std::fseek(m_stream, 0, SEEK_SET) != 0 || std::fread(h, 1, 18, m_stream) != 18)
        return Damaged(HeaderCutShort(fileBytes, 18));
    // The letters B and M, read as one little-endian number.
    if (LE16(h) != 0x4D42)
        return Damaged(NotOfFormat(L"a BMP"));
    // Each field the reader believes is taken at its place in the file, which `h` starts at.
    const auto take16 = [&h](std::string_view name, std::size_t at) { return platform::DeclaredLE16(name, h + at, at); };
    const auto take32 = [&h](std::string_view name, std::size_t at) { return platform::DeclaredLE32(name, h + at, at); };
    const std::uint32_t headerBytes = take32("size of the information header", 14);
    if (headerBytes != 12 && headerBytes != 16 && headerBytes != 40 && headerBytes != 52 && headerBytes != 56 &&
        headerBytes != 64 && headerBytes != 108 && headerBytes != 124)
        return Damaged(L"its information header's size field holds " + GroupedDigits(headerBytes) +
                       L", of 12, 16, 40, 52, 56, 64, 108 and 124");
    // Four of the header's bytes came with the first 18. The largest accepted size, 124, exactly
    // fills the array, which is why the size is checked before this read.
    if (std::fread(h + 18, 1, headerBytes - 4, m_stream) != headerBytes - 4)
        return Damaged(HeaderCutShort(fileBytes, 14 + headerBytes));
    const std::uint32_t dataOffset = take32("offset of the pixel data", 10);
    // OS/2 1.x headers hold 16-bit sizes and 3-byte palette entries.
    const bool os2 = headerBytes == 12;
    const std::int32_t width = os2 ? take16("width", 18) : static_cast<std::int32_t>(take32("width", 18));
    const std::int32_t height = os2 ? take16("height", 20) : static_cast<std::int32_t>(take32("height", 22));
    const int bits = os2 ? take16("bits a pixel", 24) : take16("bits a pixel", 28);
    // Headers shorter than 40 bytes have no coding field, so they count as uncompressed.
    const std::uint32_t compression = headerBytes >= 40 ? LE32(h + 30) : 0;
    const std::uint32_t coloursUsed = headerBytes >= 40 ? take32("colours used", 46) : 0;
    // A size the rows could never be held in is refused before anything is allocated.
    if (width <= 0 || width > kBmpMaxWidth || height == 0 || height == INT32_MIN)
        return Damaged(PictureSizeClaim(width, height));
    // INT32_MIN has been turned away by now; its absolute value would not fit an int.
    const int rows = std::abs(height);
    const bool fields = compression == kBmpBitFields || compression == kBmpAlphaBitFields;
    const bool runs = compression == kBmpRunLength8 || compression == kBmpRunLength4;
    const bool known =
        (compression == kBmpNone && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
        (compression == kBmpRunLength8 && bits == 8) || (compression == kBmpRunLength4 && bits == 4) ||
        (fields && (bits == 16 || bits == 32));
    // RefuseCoding sorts out the reason afterwards. A 64-byte header gives codes above 2 meanings
    // of its own, and run lengths are taken with the bottom row first only.
    if (!known || (headerBytes == 64 && compression > kBmpRunLength4) || (runs && height < 0))
        return RefuseCoding(headerBytes, bits, compression);
    m_pixelBytes = headerBytes >= 40 ? take32("size of the pixel data", 34) : 0;
    m_width = width;
    m_height = rows;
    m_fileBits = bits;
    // A negative height stores the top row first.
    m_rowOrder = height < 0 ? kQBTopRowFirst : kQBBottomRowFirst;
    m_compression = runs ? kQBRunLength : kQBNoCompression;
    // Uncompressed 16-bit pixels go the same way as masked ones, with the default masks below.
    // Uncompressed 32-bit pixels do not: they are read as plain blue, green, red, alpha bytes.
    m_bitFields = fields || bits == 16;
    if (m_bitFields) {
        // Masks in the header from 52 bytes on, else after it; 16-bit pictures without them are 5-5-5.
        std::uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
        if (fields) {
            unsigned char outside[16];
            const unsigned char* at = h + 14 + 40;
            // Only the 40-byte header gets here, as shorter ones carry no coding. Its masks follow
            // it in the file: three, or four with the coding that adds alpha.
            if (headerBytes < 52) {
                const std::size_t count = compression == kBmpAlphaBitFields ? 16 : 12;
                if (std::fread(outside, 1, count, m_stream) != count)
                    return Damaged(L"it ends inside its bit-field masks");
                at = outside;
            }
            for (int c = 0; c < 3; ++c)
                masks[c] = LE32(at + 4 * c);
            if (headerBytes >= 56 || compression == kBmpAlphaBitFields)
                masks[3] = LE32(at + 12);
        }
        for (int c = 0; c < 4; ++c) {
            // Each mask is split into a shift and a mask starting at bit 0: 0x7C00 becomes shift
            // 10 and 0x1F. An unbroken run is then one less than a power of two, so 0x1F & 0x20 is
            // 0, while a broken 0x1B & 0x1C leaves 0x18 and is refused.
            m_shifts[c] = masks[c] ? std::countr_zero(masks[c]) : 0;
            m_masks[c] = masks[c] >> m_shifts[c];
            // A mask's bits must run together, within the pixel.
            if ((m_masks[c] & (m_masks[c] + 1)) != 0 || (bits == 16 && masks[c] > 0xFFFF))
                return Refuse(L"BMP pictures with bit-field masks of broken runs are not read");
        }
        // One or two empty colour masks are accepted, and ReadRow gives those channels 0.
        if (m_masks[0] == 0 && m_masks[1] == 0 && m_masks[2] == 0)
            return Damaged(L"its bit-field masks hold no bits of red, green or blue");
        m_colourModel = m_masks[3] ? kQBRGBA : kQBRGB;
        m_channels = m_masks[3] ? 4 : 3;
        m_bitsPerChannel = 8;
    } else if (bits <= 8) {
        m_colourModel = kQBColourMapped;
        m_channels = 1;
        m_bitsPerChannel = bits;
    } else {
        m_colourModel = bits == 24 ? kQBRGB : kQBRGBA;
        m_channels = bits / 8;
        m_bitsPerChannel = 8;
    }
    m_imageCount = 1;
    if (m_colourModel == kQBColourMapped) {
        // A palette of more entries than the indexes reach is a damaged header,
        // as every other reader takes it.
        const std::uint32_t entries = 1u << bits;
        if (coloursUsed > entries)
            return Damaged(L"its colours-used field claims " + GroupedDigits(coloursUsed) + L" colours, more than the " +
                           GroupedDigits(entries) + L" its " + std::to_wstring(bits) +
                           (bits == 1 ? L" bit a pixel indexes" : L" bits a pixel index"));
        // A count of 0 stands for a full palette: 256 entries at 8 bits, 16 at 4, 2 at 1.
        const std::uint32_t kept = coloursUsed != 0 ? coloursUsed : entries;
        const std::size_t entryBytes = os2 ? 3 : 4;
        m_palette.limit = static_cast<int>(entries) - 1;
        m_palette.count = static_cast<int>(kept);
        m_palette.entries.fill(0);
        unsigned char quad[4];
        for (std::uint32_t i = 0; i < kept; ++i) {
            if (std::fread(quad, 1, entryBytes, m_stream) != entryBytes)
                return Damaged(L"it ends inside its colour table, after " + GroupedDigits(i) + L" of " +
                               GroupedDigits(kept) + L" entries");
            // The file keeps blue, green, red, and from 40-byte headers on a fourth byte that is
            // read but not used; the palette here keeps red first.
            m_palette.entries[3 * i] = quad[2];
            m_palette.entries[3 * i + 1] = quad[1];
            m_palette.entries[3 * i + 2] = quad[0];
        }
    }
    // The pixels start where the file header says, past any gap or unused
    // palette; an offset short of the tables read (or none) means right after them.
    const long here = std::ftell(m_stream);
    if (here < 0)
        return Fail();
    // The stream moves forward only. An offset at or before the current place leaves it right
    // after the tables just read.
    if (dataOffset > static_cast<std::uint64_t>(here)) {
        if (dataOffset > fileBytes || std::fseek(m_stream, static_cast<long>(dataOffset), SEEK_SET) != 0)
            return Damaged(L"its pixel data offset " + GroupedDigits(dataOffset) + L" lies past its end at " +
                           GroupedDigits(fileBytes) + L" bytes");
    }
    // Runs give no length of their own, but the header gives theirs (the
    // image size, or the file size where that is 0): a cut copy is named here.
    if (runs) {
        // Mirrors the seek above: the runs start at whichever lies later, the stated offset or the
        // end of the tables.
        const std::uint64_t start = std::max<std::uint64_t>(dataOffset, static_cast<std::uint64_t>(here));
        const std::uint64_t end = m_pixelBytes != 0 ? start + m_pixelBytes : take32("size of the file", 2);
        if (end > fileBytes)
            return Damaged(PixelDataCutShort(fileBytes, end));
    }
    return RowsFit();
}

// Marks a kind of picture that is not supported, where Damaged marks a file that contradicts
// itself. The reason is noted before the stream is closed.
bool QB_ImageBMP::Refuse(const std::wstring& why)
{
    NoteRefusal(why);
    return Fail();
}

bool QB_ImageBMP::Damaged(const std::wstring& why)
{
    NoteDamage(why);
    return Fail();
}

// Called after ReadHeader has found the combination unreadable, so it picks a message and fails on
// each path. The order matters: the 64-byte header's codes 3 and 4 must be caught before the same
// numbers are taken as bit fields and JPEG.
bool QB_ImageBMP::RefuseCoding(std::uint32_t headerBytes, int bits, std::uint32_t compression)
{
    const std::wstring depth = std::to_wstring(bits) + L" bits a pixel";
    // An OS/2 2.x header gives codes 3 and 4 to its own Huffman and 24-bit run-length codings.
    if (headerBytes == 64 && compression == 3)
        return Refuse(L"OS/2 2.x BMP pictures in Huffman coding are not read");
    if (headerBytes == 64 && compression == 4)
        return Refuse(L"OS/2 2.x BMP pictures in 24-bit run-length coding are not read");
    if (compression == 4 || compression == 5)
        return Refuse(std::wstring(L"BMP pictures coded as ") + (compression == 4 ? L"JPEG" : L"PNG") +
                      L" are not read");
    if (compression > kBmpAlphaBitFields)
        return Damaged(L"its compression field holds " + GroupedDigits(compression) + L", of 0 to 6");
    if (compression == kBmpRunLength8 || compression == kBmpRunLength4) {
        const int runBits = compression == kBmpRunLength8 ? 8 : 4;
        if (bits != runBits)
            return Damaged(L"its " + std::to_wstring(runBits) + L"-bit run-length coding is given " + depth);
        // With coding and depth in agreement, a negative height is what remains to have brought a
        // run-length picture here.
        return Refuse(L"BMP pictures run-length coded with the top row first are not read");
    }
    if (compression != kBmpNone)
        return Damaged(L"its bit-field coding is given " + depth + L", not 16 or 32");
    if (bits == 2 || bits == 64)
        return Refuse(L"BMP pictures of " + depth + L" are not read");
    return Damaged(L"its bits-a-pixel field holds " + std::to_wstring(bits) + L", of 1, 4, 8, 16, 24 and 32");
}

// Needs the stream at the first pixel byte, since its position is passed on as the start of the
// rows. The product is formed in 64 bits, so a large height cannot wrap it.
bool QB_ImageBMP::RowsFit()
{
    // Uncompressed rows must all be in the file, run-length rows as many as
    // their codes can give; the runs themselves are checked as they are read.
    const std::uint64_t rows = static_cast<std::uint64_t>(FileRowBytes()) * static_cast<std::uint64_t>(m_height);
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(m_width), static_cast<std::uint64_t>(m_height), rows,
                          m_compression == kQBRunLength, std::ftell(m_stream)))
        return Fail();
    return true;
}

// Rounds the row's bits up to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 = 2
// words, 8 bytes.
std::size_t QB_ImageBMP::FileRowBytes() const
{
    return (static_cast<std::size_t>(m_fileBits) * m_width + 31) / 32 * 4;
}

// Codes come in byte pairs. A first byte above 0 repeats the second; after a 0, the second byte
// ends the row (0), ends the picture (1), moves ahead (2) or counts the literal pixels that
// follow. Decoding also stops once y passes the last row, without an end code. A read that falls
// short returns false.
bool QB_ImageBMP::ReadRuns()
{
    // Indexes of every pixel, the file's first row first; pixels a jump or an
    // early end passes over keep index 0.
    m_runs.assign(static_cast<std::size_t>(m_width) * m_height, 0);
    const bool nibbles = m_fileBits == 4;
    std::size_t x = 0, y = 0;
    // Pixels outside the picture are dropped but still move x, so a run longer than its row
    // neither spills into the next one nor writes past the buffer.
    auto put = [&](unsigned index) {
        if (x < static_cast<std::size_t>(m_width) && y < static_cast<std::size_t>(m_height))
            m_runs[y * m_width + x] = static_cast<std::uint8_t>(index);
        ++x;
    };
    unsigned char pair[2];
    while (y < static_cast<std::size_t>(m_height)) {
        if (std::fread(pair, 1, 2, m_stream) != 2)
            return false;
        if (pair[0] > 0) {
            // At 4 bits the two halves of the byte alternate, high half first: count 5 with 0x12
            // gives 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < pair[0]; ++i)
                put(nibbles ? (i & 1 ? pair[1] & 0x0F : pair[1] >> 4) : pair[1]);
            continue;
        }
        if (pair[1] == 0) {
            x = 0;
            ++y;
        } else if (pair[1] == 1) {
            return true;
        } else if (pair[1] == 2) {
            unsigned char delta[2];
            if (std::fread(delta, 1, 2, m_stream) != 2)
                return false;
            // The jump adds to both positions and may leave the picture; put and the loop
            // condition check the result.
            x += delta[0];
            y += delta[1];
        } else {
            // An absolute run, padded to 16 bits.
            const std::size_t bytes = nibbles ? (pair[1] + 1u) / 2 : pair[1];
            // Large enough for the longest run: 255 bytes plus one of padding. Five 4-bit pixels
            // take 3 bytes and are read as 4.
            unsigned char literal[256];
            if (std::fread(literal, 1, bytes + (bytes & 1), m_stream) != bytes + (bytes & 1))
                return false;
            for (unsigned i = 0; i < pair[1]; ++i)
                put(nibbles ? (i & 1 ? literal[i / 2] & 0x0F : literal[i / 2] >> 4) : literal[i]);
        }
    }
    return true;
}

// No bytes are read here. It records where the rows begin, if that is not yet known, and sets the
// counter that the next ReadRow starts from. The start has to be taken before a row is read,
// because PlainRow moves the stream.
bool QB_ImageBMP::SeekRow(int fileRow)
{
    if (!m_stream || m_writing || fileRow < 0 || fileRow >= m_height)
        return false;
    // The stream lies at the first plain row until a row is read: its place is kept.
    if (m_compression != kQBRunLength && m_firstRowAt < 0 &&
        (m_rowsRead != 0 || (m_firstRowAt = std::ftell(m_stream)) < 0))
        return false;
    m_rowsRead = fileRow;
    return true;
}

// The pointer leads into m_block and holds until the next call that reads another block.
const unsigned char* QB_ImageBMP::PlainRow(int fileRow)
{
    // The stream lies at the first row until a row is read.
    if (m_firstRowAt < 0 && (m_rowsRead != 0 || (m_firstRowAt = std::ftell(m_stream)) < 0))
        return nullptr;
    const std::size_t rowBytes = FileRowBytes();
    if (fileRow < m_blockFirst || fileRow - m_blockFirst >= m_blockRows) {
        // Rows asked for from the last one down (a band of a picture stored from
        // its bottom) are read in blocks that end at the row asked for.
        const bool down = fileRow + 1 == m_lastPlainRow;
        // With row 100 read last, a request for 99 loads rows 36 to 99, so the next 63 steps down
        // need no read. Any other request loads forward, cut at the picture's end: row 100 of 120
        // loads 20 rows.
        const int first = down ? std::max(0, fileRow - (kBlockRows - 1)) : fileRow;
        const int rows = down ? fileRow - first + 1 : std::min(kBlockRows, m_height - fileRow);
        m_block.resize(rowBytes * static_cast<std::size_t>(rows));
        m_blockFirst = first;
        // No rows are claimed until the read has succeeded, so a failed seek cannot leave old
        // bytes passing for the new block.
        m_blockRows = 0;
        if (std::fseek(m_stream, m_firstRowAt + static_cast<long>(rowBytes) * first, SEEK_SET) != 0)
            return nullptr;
        // A row cut off by the end of the file is not counted. A short block still serves the rows
        // it holds, and the call fails only when the requested one is missing.
        m_blockRows = static_cast<int>(std::fread(m_block.data(), 1, m_block.size(), m_stream) / rowBytes);
        if (fileRow - first >= m_blockRows)
            return nullptr;
    }
    m_lastPlainRow = fileRow;
    return m_block.data() + rowBytes * static_cast<std::size_t>(fileRow - m_blockFirst);
}

// The argument row is the place in the image; the file row comes from m_rowsRead. A caller reading
// in file order therefore chooses the image rows by m_rowOrder.
bool QB_ImageBMP::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || row < 0 || row >= m_height || row >= image.GetHeight() || image.GetWidth() < m_width ||
        !image.GetData())
        return false;
    const unsigned char* bytes = nullptr;
    if (m_compression == kQBRunLength) {
        // The first row asked for decodes the whole picture; later ones are served from memory.
        if (m_runs.empty() && !ReadRuns())
            return false;
        // Plain rows need no such test: past the last row PlainRow finds 0 rows to load and
        // returns null.
        if (m_rowsRead >= m_height)
            return false;
        bytes = m_runs.data() + static_cast<std::size_t>(m_rowsRead) * m_width;
    } else if (!(bytes = PlainRow(m_rowsRead))) {
        return false;
    }
    ++m_rowsRead;
    // An 8-bit RGBA image takes the row's pixels laid out at once.
    auto* direct = dynamic_cast<QBImage8Bit*>(&image);
    std::uint8_t* out = direct ? direct->RgbaRow(row) : nullptr;
    if (m_colourModel == kQBColourMapped) {
        const bool indexes = image.GetColourModel() == kQBColourMapped;
        // Decoded runs hold one index to a byte, even for a 4-bit picture.
        const int bits = m_compression == kQBRunLength ? 8 : m_fileBits;
        for (int x = 0; x < m_width; ++x) {
            // Indexes of fewer bits than a byte are packed from its most significant bit.
            const std::size_t bit = static_cast<std::size_t>(x) * bits;
            // At 4 bits, pixel 3 starts at bit 12: byte 1, shift 0, the low half. At 1 bit, pixel
            // 3 lies in byte 0, shifted down by 4.
            const int index = (bytes[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            // A colour-mapped target takes the index itself, with no colour lookup; its map has to
            // be filled separately.
            if (indexes)
                image.SetIndex(x, row, index);
            else if (out) {
                std::memcpy(out + 4 * static_cast<std::size_t>(x), m_palette.Colour(index), 3);
                out[4 * static_cast<std::size_t>(x) + 3] = 255;
            } else {
                const std::uint8_t* c = m_palette.Colour(index);
                image.SetPixel8(x, row, c[0], c[1], c[2], 255);
            }
        }
        return true;
    }
    if (m_bitFields) {
        const bool wide = m_fileBits == 32;
        for (int x = 0; x < m_width; ++x) {
            const std::uint32_t v = wide ? LE32(bytes + 4 * x) : LE16(bytes + 2 * x);
            // Channels without a mask keep these values: black for a colour, opaque for alpha. The
            // others are stretched to 0 to 255 and rounded, so 16 under a 5-bit mask gives 131.6
            // and is stored as 132.
            std::uint8_t c[4] = {0, 0, 0, 255};
            for (int i = 0; i < 4; ++i)
                if (m_masks[i])
                    c[i] = static_cast<std::uint8_t>(((v >> m_shifts[i]) & m_masks[i]) * 255.0 / m_masks[i] + 0.5);
            image.SetPixel8(x, row, c[0], c[1], c[2], c[3]);
        }
        return true;
    }
    if (out) {
        const unsigned char* p = bytes;
        const std::size_t channels = static_cast<std::size_t>(m_channels);
        for (int x = 0; x < m_width; ++x, p += channels, out += 4)
            out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = channels == 4 ? p[3] : 255;
        return true;
    }
    for (int x = 0; x < m_width; ++x) {
        const unsigned char* p = bytes + static_cast<std::size_t>(x) * m_channels;
        image.SetPixel8(x, row, p[2], p[1], p[0], m_channels == 4 ? p[3] : 255);
    }
    return true;
}

// Writes the fixed header with the file size and pixel size still 0, for Close to fill in.
// Settings that do not fit together fail before anything is written and leave the stream open.
bool QB_ImageBMP::WriteHeader()
{
    if (!m_stream)
        return false;
    const bool mapped = m_colourModel == kQBColourMapped && m_channels == 1;
    const bool direct = m_bitsPerChannel == 8 &&
                        ((m_colourModel == kQBRGB && m_channels == 3) || (m_colourModel == kQBRGBA && m_channels == 4));
    if ((!mapped && !direct) || m_width <= 0 || m_width > kBmpMaxWidth || m_height <= 0)
        return false;
    const std::uint32_t entries = mapped ? 1u << m_bitsPerChannel : 0;
    // RGBA is stored as 24 bits unless m_writeAlpha is set. WriteRow makes the same choice for its
    // channels, and the two must agree or the rows will not match the header.
    int bitsPerPixel = m_bitsPerChannel * m_channels;
    if (bitsPerPixel == 32 && !m_writeAlpha)
        bitsPerPixel = 24;
    unsigned char h[kBmpHeaderBytes] = {};
    h[0] = 'B';
    h[1] = 'M';
    // The pixels follow the header and a full palette of 4-byte entries: byte 54 for direct
    // colour, 118 for 4-bit maps, 1078 for 8-bit ones.
    PutLE32(h + 10, static_cast<std::uint32_t>(kBmpHeaderBytes + 4 * entries));
    PutLE32(h + 14, 40);
    PutLE32(h + 18, static_cast<std::uint32_t>(m_width));
    PutLE32(h + 22, static_cast<std::uint32_t>(m_height));
    PutLE16(h + 26, 1);
    PutLE16(h + 28, static_cast<std::uint32_t>(bitsPerPixel));
    PutLE32(h + 46, entries);
    PutLE32(h + 50, entries);
    if (std::fwrite(h, 1, kBmpHeaderBytes, m_stream) != kBmpHeaderBytes)
        return Fail();
    m_rowOrder = kQBBottomRowFirst;
    m_pixelBytes = 0;
    // The palette belongs to the image, which is first seen in WriteRow, so writing it waits until
    // then.
    m_palettePending = true;
    m_writing = true;
    return true;
}

// Rows are appended in the order of the calls, and row only picks the line of the image. As the
// header declares the bottom row first, the caller has to start there.
bool QB_ImageBMP::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || !m_writing || row < 0 || row >= image.GetHeight() || image.GetWidth() < m_width ||
        !image.GetData())
        return false;
    const int channels = m_channels == 4 && !m_writeAlpha ? 3 : m_channels;
    const bool mapped = m_colourModel == kQBColourMapped;
    if (mapped && m_palettePending) {
        const int entries = 1 << m_bitsPerChannel;
        std::vector<unsigned char> palette(4 * static_cast<std::size_t>(entries), 0);
        // The palette has the full size the header announced. Entries past the image's limit stay
        // black, as do those GetMapEntry leaves untouched.
        const int last = std::min(image.GetMapLimit(), entries - 1);
        for (int i = 0; i <= last; ++i) {
            std::uint8_t r = 0, g = 0, b = 0;
            image.GetMapEntry(i, &r, &g, &b);
            palette[4 * i] = b;
            palette[4 * i + 1] = g;
            palette[4 * i + 2] = r;
        }
        if (std::fwrite(palette.data(), 1, palette.size(), m_stream) != palette.size())
            return false;
        m_palettePending = false;
    }
    // Zero filling matters twice: the padding bytes are written out as they are, and 4-bit indexes
    // are merged in with OR.
    std::vector<unsigned char> bytes(RowBytes(channels), 0);
    for (int x = 0; x < m_width; ++x) {
        if (mapped) {
            const int index = image.GetIndex(x, row);
            // The even pixel takes the high half, so indexes 3 and 10 make 0x3A. Higher index bits
            // are cut off.
            if (m_bitsPerChannel == 4)
                bytes[x / 2] |= static_cast<unsigned char>(x & 1 ? index & 0x0F : (index & 0x0F) << 4);
            else
                bytes[x] = static_cast<unsigned char>(index);
            continue;
        }
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        image.GetPixel8(x, row, &r, &g, &b, &a);
        unsigned char* p = bytes.data() + static_cast<std::size_t>(x) * channels;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        if (channels == 4)
            p[3] = a;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_stream) != bytes.size())
        return false;
    // Counts row bytes with their padding but not the palette, as the header's pixel-size field
    // expects.
    m_pixelBytes += static_cast<std::uint32_t>(bytes.size());
    return true;
}

} // namespace harlen::imagefile
