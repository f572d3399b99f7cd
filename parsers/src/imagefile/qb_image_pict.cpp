/*
 * Reads PICT files by walking their opcodes until a pixel map or, for pictures of lines, the end
 * opcode is met, and writes version 2 files that hold one pixel map. ReadHeader leaves the stream
 * at the first row of a pixel map, so ReadRow decodes straight on from there; lines are drawn into
 * a one-bit canvas while the header is read, and ReadRow then takes its pixels from that. The
 * reading steps rest on Byte, whose m_eof flag the loops and their callers test. For writing,
 * WriteHeader comes first, the first WriteRow adds the colour table of an indexed picture, and
 * Close adds the end opcode and the size.
 */
#include "imagefile/qb_image_pict.h"

#include "still/still_files.h"

#include <platform/declared_field.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace harlen::imagefile {

namespace {

// Reading jumps over these bytes and writing fills them with zeros. The count is even, so an even
// file offset is also an even offset within the picture, which the alignment of version 2 opcodes
// relies on.
constexpr long kPictFileHeader = 512;
// Met as one byte in version 1 and as a word in version 2; the value is the same in both, so one
// comparison ends either walk.
constexpr int kPictEnd = 0x00FF;

// An opcode as the words of a refusal give it ("0x00A1").
std::wstring PictOpcodeName(int op)
{
    wchar_t text[16];
    // The mask keeps the number to four hex digits, so the text is six characters and its
    // terminator.
    std::swprintf(text, sizeof text / sizeof text[0], L"0x%04X", static_cast<unsigned>(op) & 0xFFFFu);
    return text;
}

// Data lengths of the opcodes up to 0xA1 that carry a fixed amount.
int PictFixedLength(int op)
{
    switch (op) {
    case 0x02:
    case 0x09:
    case 0x0A:
    case 0x10: return 8;
    case 0x03:
    case 0x05:
    case 0x08:
    case 0x0D:
    case 0x15:
    case 0x16:
    case 0xA0: return 2;
    case 0x04:
    case 0x11: return 1;
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x0F: return 4;
    case 0x1A:
    case 0x1B:
    case 0x1D:
    case 0x1F: return 6;
    default: break;
    }
    if (op == 0x00 || (op >= 0x17 && op <= 0x19) || op == 0x1C || op == 0x1E)
        return 0;
    if ((op >= 0x30 && op <= 0x37) || (op >= 0x40 && op <= 0x47) || (op >= 0x50 && op <= 0x57))
        return 8;
    if ((op >= 0x38 && op <= 0x3F) || (op >= 0x48 && op <= 0x4F) || (op >= 0x58 && op <= 0x5F))
        return 0;
    if (op >= 0x60 && op <= 0x67)
        return 12;
    if (op >= 0x68 && op <= 0x6F)
        return 4;
    if ((op >= 0x78 && op <= 0x7F) || (op >= 0x88 && op <= 0x8F))
        return 0;
    // -1 says only that the length is not fixed: SkipOpcode still has to tell an opcode that
    // stores its own length from one it cannot pass over. An opcode without data gives 0 instead.
    return -1;
}

} // namespace

QB_ImagePICT::QB_ImagePICT()
{
    m_formatName = "PICT";
    m_sampleLayout = 1;
    // ReadPixelMap and DrawLine change this to what the file holds.
    m_compression = kQBPackBits;
    m_rowOrder = kQBTopRowFirst;
}

QB_ImagePICT::~QB_ImagePICT()
{
    // Within a destructor this call resolves to this class's Close, so a picture still being
    // written gets its end opcode and size here.
    Close();
}

bool QB_ImagePICT::SetSampleLayout(int layout)
{
    return (layout == 0 || layout == 1) && QB_ImageFile::SetSampleLayout(layout);
}

bool QB_ImagePICT::SetCompression(int compression)
{
    if (compression != kQBNoCompression && compression != kQBPackBits)
        return false;
    // No compression is accepted as a request but not kept, since PutPackedRow packs each row of 8
    // row bytes or more in any case.
    m_compression = kQBPackBits;
    return true;
}

void QB_ImagePICT::GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)
{
    // An index outside the table, or a picture without one, gives black rather than a failure.
    // Each output pointer may be null.
    std::uint16_t c[3] = {0, 0, 0};
    if (index >= 0 && static_cast<std::size_t>(index) * 3 < m_colourTable.size())
        std::copy_n(&m_colourTable[3 * static_cast<std::size_t>(index)], 3, c);
    // Scales 16 bits to 8, so 65535 gives 255 and 32896, which is 128 * 257 as WriteRow stores it,
    // gives 128 again.
    if (r)
        *r = static_cast<std::uint8_t>(c[0] * 255u / 65535u);
    if (g)
        *g = static_cast<std::uint8_t>(c[1] * 255u / 65535u);
    if (b)
        *b = static_cast<std::uint8_t>(c[2] * 255u / 65535u);
}

// Reading: an end of file is remembered, and the opcode walk stops on it; the
// step that meets it names it in the reader's words.
int QB_ImagePICT::Byte()
{
    const int c = std::fgetc(m_stream);
    if (c == EOF) {
        // The flag stays set until a caller clears it, and the 0 returned looks like data, so
        // values read must not be trusted before m_eof is tested.
        m_eof = true;
        return 0;
    }
    return c;
}

int QB_ImagePICT::Word()
{
    // The high byte is read in a statement of its own because the operands of | have no fixed
    // order of evaluation; two calls in one expression could swap the bytes.
    const int hi = Byte();
    return (hi << 8) | Byte();
}

std::uint32_t QB_ImagePICT::Long()
{
    const std::uint32_t hi = static_cast<std::uint32_t>(Word());
    return (hi << 16) | static_cast<std::uint32_t>(Word());
}

int QB_ImagePICT::DeclaredWord(std::string_view name)
{
    // The offset is taken before the read, so that it names the field's first byte. When nothing
    // is recorded, or ftell fails, the word is still read as usual.
    if (const long at = platform::DeclaredFieldsRecorded() ? std::ftell(m_stream) : -1; at >= 0)
        platform::DeclaredElsewhere(name, static_cast<std::uint64_t>(at), "u16be");
    return Word();
}

std::uint32_t QB_ImagePICT::DeclaredLong(std::string_view name)
{
    if (const long at = platform::DeclaredFieldsRecorded() ? std::ftell(m_stream) : -1; at >= 0)
        platform::DeclaredElsewhere(name, static_cast<std::uint64_t>(at), "u32be");
    return Long();
}

int QB_ImagePICT::DeclaredByte(std::string_view name)
{
    if (const long at = platform::DeclaredFieldsRecorded() ? std::ftell(m_stream) : -1; at >= 0)
        platform::DeclaredElsewhere(name, static_cast<std::uint64_t>(at), "u8");
    return Byte();
}

std::uint32_t QB_ImagePICT::OpcodeLength(int op, const char* width)
{
    if (const long at = platform::DeclaredFieldsRecorded() ? std::ftell(m_stream) : -1; at >= 0) {
        char name[40];
        std::snprintf(name, sizeof name, "length of opcode 0x%04X", static_cast<unsigned>(op) & 0xFFFFu);
        platform::DeclaredElsewhere(name, static_cast<std::uint64_t>(at), width);
    }
    // The second character of the width picks the read: "u8" takes a byte, "u16be" a word and
    // "u32be" a long. A new width text has to keep to this pattern.
    return width[1] == '8'   ? static_cast<std::uint32_t>(Byte())
           : width[1] == '1' ? static_cast<std::uint32_t>(Word())
                             : Long();
}

void QB_ImagePICT::Skip(std::uint64_t count)
{
    // Reads instead of seeking, because fseek can move past the end of a file without an error. A
    // length field of 4,000,000,000 in a short file thus stops at the file's end with m_eof set,
    // and does not send the walk on from a place that is not there.
    for (; count > 0 && !m_eof; --count)
        Byte();
}

// Passes over the data of an opcode that has already been read. False means the opcode's length is
// not known, and the walk cannot go on, as the next opcode cannot be found; a file that ends
// within the data still gives true, and the caller's loop stops on m_eof.
bool QB_ImagePICT::SkipOpcode(int op)
{
    if (op <= 0xA1) {
        const int fixed = PictFixedLength(op);
        if (fixed >= 0) {
            Skip(static_cast<std::uint64_t>(fixed));
            return true;
        }
        if (op == 0x01 || (op >= 0x70 && op <= 0x77) || (op >= 0x80 && op <= 0x87)) {
            // This size counts its own two bytes: a region of size 10 has 8 bytes left to skip. A
            // size of 0 or 1 skips nothing, where a plain subtraction would go negative and turn
            // into a huge unsigned count.
            const auto size = static_cast<int>(OpcodeLength(op, "u16be"));
            Skip(size >= 2 ? static_cast<std::uint64_t>(size - 2) : 0);
        } else if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
                   (op >= 0x9B && op <= 0x9F)) {
            // Here the length counts only the bytes that follow it, so nothing is taken off.
            Skip(OpcodeLength(op, "u16be"));
        } else if (op == 0x28) {
            Skip(4);
            Skip(OpcodeLength(op, "u8"));
        } else if (op == 0x29 || op == 0x2A) {
            Skip(1);
            Skip(OpcodeLength(op, "u8"));
        } else if (op == 0x2B) {
            Skip(2);
            Skip(OpcodeLength(op, "u8"));
        } else if (op == 0xA1) {
            Skip(2);
            Skip(OpcodeLength(op, "u16be"));
        } else {
            return false;
        }
        return true;
    }
    // The tests run in rising order and each relies on the ones before it. Opcodes 0x00B0 to
    // 0x00CF and 0x8000 to 0x80FF carry no data. From 0x0100 to 0x7FFF the length is twice the
    // high byte: 0x0200 >> 7 is 4, so four bytes are skipped.
    if (op == 0x0C00)
        Skip(24);
    else if (op <= 0x00AF)
        Skip(OpcodeLength(op, "u16be"));
    else if (op <= 0x00CF)
        ;
    else if (op <= 0x00FE)
        Skip(OpcodeLength(op, "u32be"));
    else if (op <= 0x7FFF)
        Skip(static_cast<std::uint64_t>((op >> 7) & 0xFF));
    else if (op > 0x80FF)
        Skip(OpcodeLength(op, "u32be"));
    return true;
}

// Reads the part that indexed and direct maps share, starting after the row bytes, which the
// callers read themselves because their flag bits differ. The fields skipped must still add up to
// their full length, or whatever follows the record is read from the wrong place.
bool QB_ImagePICT::ReadPixMapRecord(PixMap& map)
{
    // Through int16_t, 0xFFFF becomes -1; the bounds are signed, so width and height can come out
    // zero or negative and the callers test for that.
    map.top = static_cast<std::int16_t>(DeclaredWord("pixel map top"));
    map.left = static_cast<std::int16_t>(DeclaredWord("pixel map left"));
    map.bottom = static_cast<std::int16_t>(DeclaredWord("pixel map bottom"));
    map.right = static_cast<std::int16_t>(DeclaredWord("pixel map right"));
    Word(); // version
    map.packType = Word();
    Skip(4 + 4 + 4 + 2); // pack size, resolutions, pixel type
    map.pixelSize = DeclaredWord("pixel map bits a pixel");
    map.componentCount = DeclaredWord("pixel map components");
    map.componentSize = DeclaredWord("pixel map bits a component");
    Skip(12); // plane bytes, colour-table handle, reserved
    return !m_eof;
}

bool QB_ImagePICT::ReadColourTable(std::vector<std::uint16_t>& table)
{
    Long(); // seed
    const int flags = Word();
    const int size = DeclaredWord("colour table size");
    // Tested before the table is sized, so that a word cut off by the end of the file does not
    // decide how much is allocated.
    if (m_eof)
        return false;
    // The stored size is the highest index, one less than the number of entries: 255 makes 256
    // entries and 768 values. Entries that the file does not set stay black.
    table.assign(3 * (static_cast<std::size_t>(size) + 1), 0);
    for (int i = 0; i <= size && !m_eof; ++i) {
        const int value = Word();
        const int r = Word(), g = Word(), b = Word();
        // With the top flag bit set, entries count by their place and the stored value is ignored;
        // otherwise the value says which entry the colour belongs to. Such a value may be anything
        // up to 65535, so it is checked against the size before it indexes the table.
        const int at = (flags & 0x8000) ? i : value;
        if (at > size) {
            std::fputs("pixel value greater than colour table size\n", stderr);
            continue;
        }
        table[3 * static_cast<std::size_t>(at)] = static_cast<std::uint16_t>(r);
        table[3 * static_cast<std::size_t>(at) + 1] = static_cast<std::uint16_t>(g);
        table[3 * static_cast<std::size_t>(at) + 2] = static_cast<std::uint16_t>(b);
    }
    return !m_eof;
}

bool PictCountIsWord(std::size_t rowBytes)
{
    // 200 row bytes still take a byte count, 201 a word. The reader and WriteRow share this rule,
    // and both must give it the row bytes of the pixel map, not the number of bytes that are
    // packed.
    return rowBytes > 200;
}

// Reads a count and that many bytes of packets into m_packed, which is padded with zeros to n
// bytes. True means that no packet ran past the count or the row and that exactly `whole` bytes
// came out. Only a trial turns back early on an unlikely count; without `trial` the caller keeps
// whatever could be unpacked, even when the answer is false.
bool QB_ImagePICT::UnpackRow(bool wide, int unit, std::size_t n, std::size_t whole, bool trial)
{
    m_packed.assign(n, 0);
    std::size_t count = static_cast<std::size_t>(wide ? Word() : Byte());
    // No PackBits row takes more than a flag a 128 bytes beyond its own: a trial
    // count past that is the wrong reading of the count, and is not followed.
    if (trial && count > n + n / 64 + 4)
        return false;
    std::size_t at = 0;
    bool exact = true;
    while (count > 0 && !m_eof) {
        const int flag = Byte();
        --count;
        if (flag & 0x80) {
            // A flag of 0xFE repeats the next unit 257 - 254 = 3 times. For 16-bit pixels the unit
            // is two bytes, so the same flag fills six.
            const std::size_t repeat = static_cast<std::size_t>(257 - flag);
            std::uint8_t value[2] = {static_cast<std::uint8_t>(Byte()), 0};
            if (unit == 2)
                value[1] = static_cast<std::uint8_t>(Byte());
            exact = exact && count >= static_cast<std::size_t>(unit);
            // count is unsigned, so it is taken down by no more than it holds; a packet cut short
            // would otherwise wrap it round and keep the loop running.
            count -= std::min<std::size_t>(count, unit);
            for (std::size_t i = 0; i < repeat; ++i)
                for (int u = 0; u < unit; ++u)
                    if (at < n)
                        m_packed[at++] = value[u];
                    else
                        exact = false;
        } else {
            // A flag of 2 is followed by three units as they stand: 3 bytes, or 6 for 16-bit
            // pixels. The loop below also ends with the count, so a literal run cannot eat into
            // the next row.
            const std::size_t bytes = static_cast<std::size_t>(flag + 1) * unit;
            exact = exact && count >= bytes;
            for (std::size_t i = 0; i < bytes && count > 0 && !m_eof; ++i, --count) {
                const auto v = static_cast<std::uint8_t>(Byte());
                // Bytes past the row are read but dropped, which keeps the stream in step while
                // marking the row as not exact.
                if (at < n)
                    m_packed[at++] = v;
                else
                    exact = false;
            }
        }
    }
    // A row that unpacks short is refused as well, which is how a count read at the wrong width
    // shows itself.
    return exact && at == whole;
}

// One stored row into `row`: its bytes for direct maps, one byte a pixel
// for indexed maps.
bool QB_ImagePICT::ReadPackedRow(const PixMap& map, int storedBits, int width, std::vector<std::uint8_t>& row)
{
    const int unit = storedBits == 16 ? 2 : 1;
    std::size_t n = static_cast<std::size_t>(map.rowBytes);
    // Row bytes of 0 mean that the width decides: 100 pixels take 200 bytes at 16 bits, 400 at 32,
    // and 100 at the other depths.
    if (n == 0)
        n = static_cast<std::size_t>(width) * (storedBits == 16 ? 2 : storedBits == 32 ? 4 : 1);
    m_packed.assign(n, 0);
    // The bytes a row's packets unpack to: a direct map of 32 bits packed as
    // planes stores its components without the unused one.
    const std::size_t whole = storedBits == 32 && map.packType == 4
                                  ? static_cast<std::size_t>(width) * static_cast<std::size_t>(map.componentCount)
                                  : n;
    if (map.packType != 1 && n < 8) {
        // A row of fewer than 8 bytes is stored unpacked, but some writers pack it
        // as any other: a row whose packets, a byte counting them, make it whole is taken so.
        const long start = std::ftell(m_stream);
        if (start < 0 || !UnpackRow(false, unit, n, whole, true)) {
            // The trial may have run into the end of the file, above all on the last rows. The
            // flag is cleared so that the second reading, from the same start, is judged by
            // itself.
            m_eof = false;
            m_packed.assign(n, 0);
            if (start >= 0 && std::fseek(m_stream, start, SEEK_SET) != 0)
                return false;
            for (std::size_t i = 0; i < n && !m_eof; ++i)
                m_packed[i] = static_cast<std::uint8_t>(Byte());
        }
    } else if (map.packType == 1) {
        // Pack type 1 stores no count at all, just the n bytes of each row.
        for (std::size_t i = 0; i < n && !m_eof; ++i)
            m_packed[i] = static_cast<std::uint8_t>(Byte());
    } else {
        const long start = std::ftell(m_stream);
        const bool wide = PictCountIsWord(n);
        // A row whose packets do not make it whole with the count read so is tried
        // with a count of the other size, as pictures written with the other rule store it.
        if (start >= 0 && !UnpackRow(wide, unit, n, whole, true)) {
            m_eof = false;
            if (std::fseek(m_stream, start, SEEK_SET) == 0 && !UnpackRow(!wide, unit, n, whole, true)) {
                m_eof = false;
                // Neither width made the row whole, so the expected one is read once more without
                // the trial limit, and its bytes are kept however many there are. A damaged row
                // then costs its own pixels and not the whole picture.
                if (std::fseek(m_stream, start, SEEK_SET) == 0)
                    UnpackRow(wide, unit, n, whole, false);
                else
                    m_eof = true;
            }
        } else if (start < 0) {
            // Without a known position there is no going back for a second try, so the expected
            // width is used at once.
            UnpackRow(wide, unit, n, whole, false);
        }
    }
    if (m_eof)
        return false;
    if (storedBits >= 8) {
        // Rows of 8 bits and more go out as stored, so the length is n and not the width; ReadRow
        // guards its indexing for that reason.
        row = m_packed;
        return true;
    }
    if (storedBits != 1 && storedBits != 2 && storedBits != 4) {
        NoteDamage(L"its pixel map claims " + std::to_wstring(storedBits) + L" bits a pixel, of 1, 2, 4, 8 and more");
        return false;
    }
    // Pixels of 1, 2 or 4 bits, most significant first.
    row.assign(static_cast<std::size_t>(width), 0);
    // With 2 bits a pixel, four pixels share a byte and the mask is 3. Pixel 5 lies in byte 1 as
    // its second pixel, so the shift is 8 - 2 * 2 = 4.
    const int perByte = 8 / storedBits, mask = (1 << storedBits) - 1;
    for (int x = 0; x < width; ++x) {
        const std::size_t byte = static_cast<std::size_t>(x / perByte);
        // Pixels beyond the stored bytes keep the index 0 they were given by assign.
        if (byte >= n)
            break;
        const int shift = 8 - storedBits * (x % perByte + 1);
        row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((m_packed[byte] >> shift) & mask);
    }
    return true;
}

// Passes over a pattern, whose length follows from its contents. For type 1 the pixel map has to
// be read and its rows unpacked, since only the row counts tell where it ends.
bool QB_ImagePICT::ReadPattern()
{
    const int type = Word();
    if (type == 2) {
        Skip(13);
        return !m_eof;
    }
    if (type != 1) {
        std::fputs("unknown pattern type in read_pattern\n", stderr);
        return !m_eof;
    }
    Skip(8);
    PixMap map;
    map.rowBytes = DeclaredWord("pattern row bytes") & 0x7FFF;
    // A table of its own, so that a pattern's colours do not end up in m_colourTable, which
    // belongs to the picture.
    std::vector<std::uint16_t> table;
    if (!ReadPixMapRecord(map) || !ReadColourTable(table))
        return false;
    const int width = map.right - map.left, height = map.bottom - map.top;
    if (width <= 0 || height <= 0 || width > 0x7FFF)
        return !m_eof;
    std::vector<std::uint8_t> row;
    for (int y = 0; y < height; ++y)
        if (!ReadPackedRow(map, map.pixelSize, width, row))
            return false;
    return true;
}

// Reads a pixel map's description and stops at its first row. The stored values are checked before
// the picture's size and m_hasPixelMap are set, so ReadRow does not start on a map that was turned
// down.
bool QB_ImagePICT::ReadPixelMap(int op)
{
    PixMap map;
    if (op == 0x9A) {
        Skip(4); // base address
        // The low 14 bits count the bytes, the top bits are flags; but a row of
        // 4,096 pixels or more needs the 15th, which writers of such rows set.
        const int rowWord = DeclaredWord("pixel map row bytes");
        map.rowBytes = rowWord & 0x3FFF;
        if (!ReadPixMapRecord(map))
            return false;
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(std::max(map.right - map.left, 0)) *
                                         static_cast<std::uint64_t>(map.pixelSize) / 8;
        // A row of 5,000 pixels at 32 bits takes 20,000 bytes, 0x4E20. Its low 14 bits give
        // 0x0E20, 3,616, which is too few, while 15 bits give 20,000, so the 15th bit is taken as
        // part of the count. Where 14 bits suffice, it stays a flag.
        if (static_cast<std::uint64_t>(map.rowBytes) < pixelBytes &&
            static_cast<std::uint64_t>(rowWord & 0x7FFF) >= pixelBytes)
            map.rowBytes = rowWord & 0x7FFF;
        Skip(8 + 8 + 2); // source and destination rectangles, mode
        // Direct pixels have no table; clearing it keeps GetPaletteEntry from answering with
        // colours of an earlier map.
        m_colourTable.clear();
        m_storedBits = map.pixelSize;
        if (m_storedBits != 16 && m_storedBits != 32 && !m_eof) {
            NoteDamage(L"its direct pixel map claims " + std::to_wstring(m_storedBits) +
                       L" bits a pixel, of 16 and 32");
            return false;
        }
    } else {
        const int rowBytes = DeclaredWord("pixel map row bytes");
        // In these opcodes the top bit marks a pixel map; without it the data is a plain bitmap
        // with a different layout. At the end of the file the word is 0, which must not be
        // reported as a bitmap, hence the test of m_eof.
        if (!(rowBytes & 0x8000) && !m_eof) {
            NoteRefusal(L"PICT bitmaps of one bit a pixel are not read");
            return false;
        }
        map.rowBytes = rowBytes & 0x7FFF;
        if (!ReadPixMapRecord(map) || !ReadColourTable(m_colourTable))
            return false;
        Skip(8 + 8 + 2);
        if (op == 0x91 || op == 0x99) {
            // The mask region's size counts its own two bytes, as in SkipOpcode. The region is
            // skipped and does not clip the picture.
            const int size = DeclaredWord("mask region size");
            Skip(size >= 2 ? static_cast<std::uint64_t>(size - 2) : 0);
        }
        m_storedBits = map.pixelSize;
        if (m_storedBits != 1 && m_storedBits != 2 && m_storedBits != 4 && m_storedBits != 8 && !m_eof) {
            NoteDamage(L"its indexed pixel map claims " + std::to_wstring(m_storedBits) +
                       L" bits a pixel, of 1, 2, 4 and 8");
            return false;
        }
    }
    if (m_eof)
        return false;
    switch (map.componentCount) {
    case 1: m_colourModel = kQBColourMapped; break;
    case 3: m_colourModel = kQBRGB; break;
    case 4: m_colourModel = kQBRGBA; break;
    default:
        NoteDamage(L"its pixel map claims " + std::to_wstring(map.componentCount) + L" components, of 1, 3 and 4");
        return false;
    }
    const int width = map.right - map.left, height = map.bottom - map.top;
    m_compression = map.packType == 1 ? kQBNoCompression : kQBPackBits;
    // Each row takes its pixels' bytes, whatever the row bytes say.
    const std::uint64_t rowBytes =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(map.rowBytes),
                                (static_cast<std::uint64_t>(std::max(width, 0)) * m_storedBits + 7) / 8);
    if (width <= 0 || height <= 0) {
        NoteDamage(L"its pixel map claims a picture of " + std::to_wstring(width) + L" x " + std::to_wstring(height) +
                   L" pixels");
        return false;
    }
    // Row bytes under a row's pixels would lay each row from too few bytes (0 lets the width count them).
    if (const std::uint64_t pixelBytes = (static_cast<std::uint64_t>(width) * m_storedBits + 7) / 8;
        map.rowBytes != 0 && static_cast<std::uint64_t>(map.rowBytes) < pixelBytes) {
        NoteDamage(L"its pixel map's row bytes field holds " + GroupedDigits(static_cast<std::uint64_t>(map.rowBytes)) +
                   L", under the " + GroupedDigits(pixelBytes) + L" bytes of its " +
                   GroupedDigits(static_cast<std::uint64_t>(width)) + L" pixels a row");
        return false;
    }
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                          rowBytes * static_cast<std::uint64_t>(height), m_compression == kQBPackBits,
                          std::ftell(m_stream)))
        return false;
    // The size of the pixel map replaces that of the frame, which was set first and may differ.
    m_width = width;
    m_height = height;
    m_bitsPerChannel = map.componentSize;
    m_channels = map.componentCount;
    m_map = map;
    m_hasPixelMap = true;
    return true;
}

void QB_ImagePICT::Plot(int x, int y)
{
    // Lines may leave the frame, and what lies outside is dropped; the canvas has no room for it.
    if (x < 0 || y < 0 || x >= m_frameWidth || y >= m_frameHeight)
        return;
    // Rows follow one another without padding, lowest bit first: at a width of 10, the point (3,
    // 1) is bit 13, bit 5 of byte 1. ReadRow takes the canvas apart by the same formula, so the
    // two must change together.
    const std::size_t bit = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m_frameWidth;
    m_canvas[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

// Draws one line and moves the pen to its end, from where 0x21 and 0x23 start. 0x20 and 0x22 bring
// their own starting point, and 0x22 and 0x23 give the end as an offset of one signed byte each
// way, at most 127 forwards or 128 back.
bool QB_ImagePICT::DrawLine(int op)
{
    int x0 = m_penX, y0 = m_penY, x1 = 0, y1 = 0;
    if (op == 0x20 || op == 0x22) {
        // Points are stored with the vertical coordinate first, whereas the short offsets below
        // have the horizontal one first.
        y0 = static_cast<std::int16_t>(Word());
        x0 = static_cast<std::int16_t>(Word());
    }
    if (op == 0x20 || op == 0x21) {
        y1 = static_cast<std::int16_t>(Word());
        x1 = static_cast<std::int16_t>(Word());
    } else {
        const int dh = static_cast<std::int8_t>(Byte());
        const int dv = static_cast<std::int8_t>(Byte());
        x1 = x0 + dh;
        y1 = y0 + dv;
    }
    if (m_eof)
        return false;
    // Done once, at the first line; later lines add to the same canvas. The picture becomes one of
    // line art, with the size of the frame.
    if (!m_lineArt) {
        // The lines are drawn on a canvas of a bit a pixel, which the file's drawing must be able to cover.
        if (m_frameWidth <= 0 || m_frameHeight <= 0) {
            NoteDamage(PictureSizeClaim(m_frameWidth, m_frameHeight));
            return false;
        }
        if (!HoldClaimedFrame(
                static_cast<std::uint64_t>(m_frameWidth), static_cast<std::uint64_t>(m_frameHeight),
                (static_cast<std::uint64_t>(m_frameWidth) * static_cast<std::uint64_t>(m_frameHeight) + 7) / 8, true,
                std::ftell(m_stream)))
            return false;
        m_canvas.assign((static_cast<std::size_t>(m_frameWidth) * m_frameHeight + 7) / 8, 0);
        m_lineArt = true;
        m_bitsPerChannel = 1;
        m_channels = 1;
        m_colourModel = kQBLineArt;
        m_compression = kQBNoCompression;
        m_width = m_frameWidth;
        m_height = m_frameHeight;
    }
    // A digital differential analyser along the longer axis, the other
    // coordinate in fixed point with 13 fractional bits from half a pixel in.
    const int dx = x1 - x0, dy = y1 - y0;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // Start and end coincide: one point is plotted, and the division by steps is avoided.
    if (steps == 0) {
        Plot(x0, y0);
    } else if (std::abs(dx) >= std::abs(dy)) {
        const long slope = (static_cast<long>(dy) << 13) / steps;
        long y = (static_cast<long>(y0) << 13) + (1 << 12);
        for (int i = 0, x = x0; i <= steps; ++i, x += dx > 0 ? 1 : -1, y += slope)
            Plot(x, static_cast<int>(y >> 13));
    } else {
        const long slope = (static_cast<long>(dx) << 13) / steps;
        long x = (static_cast<long>(x0) << 13) + (1 << 12);
        for (int i = 0, y = y0; i <= steps; ++i, y += dy > 0 ? 1 : -1, x += slope)
            Plot(static_cast<int>(x >> 13), y);
    }
    m_penX = x1;
    m_penY = y1;
    return true;
}

bool QB_ImagePICT::ReadHeader()
{
    if (!m_stream)
        return false;
    m_writing = false;
    m_eof = false;
    // What an earlier header left is dropped first; a remaining canvas or pixel map would decide
    // how ReadRow takes its rows.
    m_hasPixelMap = m_lineArt = false;
    m_canvas.clear();
    m_colourTable.clear();
    m_penX = m_penY = 0;
    m_rowCounter = 0;
    m_map = {};
    if (!ReadOpcodes()) {
        // What a step that failed did not name: a file that ends, or an opcode not passed over.
        if (GetRefusalCause() == Refusal::None && m_eof)
            NoteDamage(L"it ends before its end opcode");
        else if (GetRefusalCause() == Refusal::None && m_failedOpcode >= 0)
            NoteDamage(L"its opcode " + PictOpcodeName(m_failedOpcode) + L" cannot be passed over");
        return false;
    }
    return true;
}

bool QB_ImagePICT::ReadOpcodes()
{
    m_failedOpcode = -1;
    // The file header, the picture size and the frame.
    const std::uint64_t fileBytes = still::FileBytes(m_stream);
    // 512 bytes of header, 2 of picture size and 8 of frame make 522, the least that the reads
    // below need.
    if (fileBytes < kPictFileHeader + 10) {
        NoteDamage(HeaderCutShort(fileBytes, kPictFileHeader + 10));
        return false;
    }
    if (std::fseek(m_stream, kPictFileHeader, SEEK_SET) != 0)
        return false;
    Word(); // picture size
    const int top = static_cast<std::int16_t>(DeclaredWord("frame top"));
    const int left = static_cast<std::int16_t>(DeclaredWord("frame left"));
    const int bottom = static_cast<std::int16_t>(DeclaredWord("frame bottom"));
    const int right = static_cast<std::int16_t>(DeclaredWord("frame right"));
    m_frameWidth = right - left;
    m_frameHeight = bottom - top;
    m_width = m_frameWidth;
    m_height = m_frameHeight;
    int c = 0;
    // Version 1 gives the version opcode as the byte 0x11, version 2 as the word 0x0011. Skipping
    // zero bytes brings both to the same 0x11.
    while ((c = Byte()) == 0 && !m_eof) {
    }
    if (m_eof)
        return false;
    if (c != 0x11) {
        NoteDamage(L"its frame is followed by opcode " + PictOpcodeName(c) + L", not by the version opcode 0x0011");
        return false;
    }
    const int version = Byte();
    if (version == 2) {
        if (const int subcode = Byte(); subcode != 0xFF && !m_eof) {
            NoteDamage(L"its version 2 opcode is followed by " + PictOpcodeName(subcode) + L", not by 0x00FF");
            return false;
        }
    } else if (version != 1 && !m_eof) {
        NoteDamage(L"its version opcode gives version " + std::to_wstring(version) + L", of 1 and 2");
        return false;
    }
    m_version = version;
    // An end of file before the end opcode fails the header rather than
    // walking on forever; so does a picture with nothing to show.
    while (!m_eof) {
        // Version 2 opcodes start at even offsets, so data of odd length is followed by a filler
        // byte. Without this step the next word would be put together from halves of two others.
        if (m_version == 2 && (std::ftell(m_stream) & 1))
            Byte();
        const int op = m_version == 2 ? Word() : Byte();
        if (m_eof)
            return false;
        if (op == kPictEnd && !m_lineArt)
            NoteDamage(L"its end opcode comes before any picture");
        // A picture of lines is complete only here, as more lines may follow each one; a pixel map
        // has already returned below.
        if (op == kPictEnd)
            return m_lineArt;
        // Noted before the opcode is handled, so that ReadHeader can name it if the step fails
        // without giving a cause.
        m_failedOpcode = op;
        if (op >= 0x20 && op <= 0x23) {
            if (!DrawLine(op))
                return false;
        } else if (op == 0x90 || op == 0x91 || op == 0x98 || op == 0x99 || op == 0x9A) {
            if (m_lineArt) {
                NoteRefusal(L"PICT pictures of lines and a pixel map together are not read");
                return false;
            }
            // The walk ends at the first pixel map, with the stream at its rows; opcodes after it
            // are not looked at.
            return ReadPixelMap(op);
        } else if (op >= 0x12 && op <= 0x14) {
            if (!ReadPattern())
                return false;
        } else if (!SkipOpcode(op)) {
            return false;
        }
    }
    return false;
}

// Gives the next row of the file; `row` says only where in the image it goes. The stream must not
// be moved between calls, since packed rows have no fixed length and each starts where the last
// one ended.
bool QB_ImagePICT::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || m_writing || m_rowCounter >= m_height || image.GetWidth() < m_width || row < 0 ||
        row >= image.GetHeight() || (!m_hasPixelMap && !m_lineArt))
        return false;
    // Counted before decoding, so a row that fails is used up too.
    const int counter = m_rowCounter++;
    if (!m_hasPixelMap) {
        for (int x = 0; x < m_width; ++x) {
            const std::size_t bit = static_cast<std::size_t>(x) + static_cast<std::size_t>(counter) * m_width;
            const std::uint8_t v = (m_canvas[bit / 8] >> (bit % 8)) & 1 ? 255 : 0;
            image.SetPixel8(x, row, v, v, v, 255);
        }
        return true;
    }
    if (!ReadPackedRow(m_map, m_storedBits, m_width, m_row))
        return false;
    const auto width = static_cast<std::size_t>(m_width);
    const std::size_t size = m_row.size();
    // Row bytes can come out fewer than the pixels ask for; what is missing reads as 0 instead of
    // past the end of m_row.
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? m_row[i] : 0; };
    for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t r = 0, g = 0, b = 0, a = 255;
        if (m_storedBits <= 8) {
            const std::size_t i = 3 * static_cast<std::size_t>(at(x));
            // An index without an entry in the table shows as black.
            if (i + 2 < m_colourTable.size()) {
                r = static_cast<std::uint8_t>(m_colourTable[i] >> 8);
                g = static_cast<std::uint8_t>(m_colourTable[i + 1] >> 8);
                b = static_cast<std::uint8_t>(m_colourTable[i + 2] >> 8);
            }
        } else if (m_storedBits == 16) {
            // Five bits a colour, the top bit unused: 0x7C00 gives red 31, stored as 31 << 3 =
            // 248, with green and blue 0.
            const int p = (at(2 * x) << 8) | at(2 * x + 1);
            r = static_cast<std::uint8_t>(((p >> 10) & 31) << 3);
            g = static_cast<std::uint8_t>(((p >> 5) & 31) << 3);
            b = static_cast<std::uint8_t>((p & 31) << 3);
        } else if (m_map.packType == 1) {
            // Unpacked 32-bit rows keep the four bytes of a pixel together, with the first one for
            // alpha.
            a = at(4 * x);
            r = at(4 * x + 1);
            g = at(4 * x + 2);
            b = at(4 * x + 3);
        } else {
            // Packed rows hold one plane after another. With four components alpha comes first, so
            // at a width of 100 red begins at byte 100, green at 200 and blue at 300; with three,
            // red begins at 0.
            const std::size_t first = m_channels == 4 ? 1 : 0;
            if (m_channels == 4)
                a = at(x);
            r = at((first)*width + x);
            g = at((first + 1) * width + x);
            b = at((first + 2) * width + x);
        }
        image.SetPixel8(static_cast<int>(x), row, r, g, b, m_channels == 4 ? a : 255);
    }
    return true;
}

bool QB_ImagePICT::PutWord(int value)
{
    unsigned char b[2];
    still::Store16(b, static_cast<std::uint16_t>(value), true);
    return std::fwrite(b, 1, 2, m_stream) == 2;
}

bool QB_ImagePICT::PutLong(std::uint32_t value)
{
    unsigned char b[4];
    still::Store32(b, value, true);
    return std::fwrite(b, 1, 4, m_stream) == 4;
}

bool QB_ImagePICT::PutRect(int top, int left, int bottom, int right)
{
    return PutWord(top) && PutWord(left) && PutWord(bottom) && PutWord(right);
}

// Writes all that comes before the rows, apart from an indexed picture's colour table. Each &&
// stops at the first failed write, and m_writing is set only when all went out, so WriteRow and
// Close leave a failed header alone.
bool QB_ImagePICT::WriteHeader()
{
    const bool indexed = m_colourModel == kQBColourMapped;
    const int channels = indexed ? 1 : (m_colourModel == kQBRGBA || m_channels == 4) ? 4 : 3;
    // Row bytes must fit their field (14 bits for direct pixels).
    if (!m_stream || m_width <= 0 || m_height <= 0 || m_height > 0x7FFF || m_width > (indexed ? 0x7FFF : 0x3FFF / 4))
        return false;
    // Resolutions are fixed-point numbers with 16 fractional bits, so the 72 sits in the high
    // word.
    const std::uint32_t kDpi72 = 72u << 16;
    std::vector<unsigned char> zeros(kPictFileHeader, 0);
    // The first word after the header is the picture size, not known yet; Close comes back to fill
    // it in. The six longs after 0x0C00 are the 24 bytes that SkipOpcode passes over, and the 10
    // after 0x0001 counts itself and one rectangle.
    bool ok = std::fwrite(zeros.data(), 1, zeros.size(), m_stream) == zeros.size() && PutWord(0) &&
              PutRect(0, 0, m_height, m_width) && PutWord(0x0011) && PutWord(0x02FF) && PutWord(0x0C00) &&
              PutLong(0xFFFFFFFF) && PutLong(0) && PutLong(0) && PutLong(static_cast<std::uint32_t>(m_width) << 16) &&
              PutLong(static_cast<std::uint32_t>(m_height) << 16) && PutLong(0) && PutWord(0x0001) && PutWord(10) &&
              PutRect(0, 0, m_height, m_width);
    if (indexed) {
        ok = ok && PutWord(0x0098) && PutWord(m_width | 0x8000) && PutRect(0, 0, m_height, m_width) && PutWord(0) &&
             PutWord(0) && PutLong(0) && PutLong(kDpi72) && PutLong(kDpi72) && PutWord(0) && PutWord(8) && PutWord(1) &&
             PutWord(8) && PutLong(0) && PutLong(0) && PutLong(0);
    } else {
        ok = ok && PutWord(0x009A) && PutLong(0x000000FF) && PutWord((m_width * 4) | 0x8000) &&
             PutRect(0, 0, m_height, m_width) && PutWord(0) && PutWord(4) && PutLong(0) && PutLong(kDpi72) &&
             PutLong(kDpi72) && PutWord(16) && PutWord(32) && PutWord(channels) && PutWord(8) && PutLong(0) &&
             PutLong(0) && PutLong(0) && PutRect(0, 0, m_height, m_width) && PutRect(0, 0, m_height, m_width) &&
             PutWord(64);
    }
    if (!ok)
        return false;
    m_channels = channels;
    // The colours belong to the image, which is first seen in WriteRow, so the table waits until
    // then.
    m_tablePending = indexed;
    m_writing = true;
    m_rowCounter = 0;
    return true;
}

bool QB_ImagePICT::PutPackedRow(const std::vector<std::uint8_t>& bytes, bool wide)
{
    // Rows whose row bytes are fewer than 8 are stored unpacked, as readers expect.
    const std::size_t rowBytes = static_cast<std::size_t>(m_colourModel == kQBColourMapped ? m_width : 4 * m_width);
    if (rowBytes < 8) {
        std::vector<std::uint8_t> raw(bytes);
        // Zeros bring the row up to its row bytes, the length at which an unpacked row is read
        // back.
        raw.resize(rowBytes, 0);
        return std::fwrite(raw.data(), 1, raw.size(), m_stream) == raw.size();
    }
    QBPackByteRuns(bytes.data(), bytes.size(), m_packed, QBRunForm::PackBits);
    // The count has to fit its field; a larger one would be cut off and leave the reader out of
    // step for the rest of the file.
    if (wide ? m_packed.size() > 0xFFFF : m_packed.size() > 0xFF)
        return false;
    if (wide ? !PutWord(static_cast<int>(m_packed.size()))
             : std::fputc(static_cast<int>(m_packed.size()), m_stream) == EOF)
        return false;
    return std::fwrite(m_packed.data(), 1, m_packed.size(), m_stream) == m_packed.size();
}

// Appends one row of the image as the next row of the file, so the calls themselves set the order.
// For an indexed picture the first call also completes the header.
bool QB_ImagePICT::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || !m_writing || m_rowCounter >= m_height || image.GetWidth() < m_width || row < 0 ||
        row >= image.GetHeight())
        return false;
    ++m_rowCounter;
    const auto width = static_cast<std::size_t>(m_width);
    if (m_tablePending) {
        // At most 256 entries, as many as a byte can index. The size goes out as the count less
        // one, which is how ReadColourTable takes it.
        const int entries = std::min(image.GetMapLimit() + 1, 256);
        if (entries < 1 || !PutLong(0) || !PutWord(0) || !PutWord(entries - 1))
            return false;
        for (int i = 0; i < entries; ++i) {
            std::uint8_t r = 0, g = 0, b = 0;
            image.GetMapEntry(i, &r, &g, &b);
            // Multiplying by 257 repeats the byte in both halves of the word: 0x80 becomes 0x8080
            // and 255 becomes 65535, so the high byte gives the colour back exactly.
            if (!PutWord(i) || !PutWord(r * 257) || !PutWord(g * 257) || !PutWord(b * 257))
                return false;
        }
        // Source rectangle, destination rectangle and mode, the 18 bytes ReadPixelMap skips after
        // the table. A direct map had its own from WriteHeader.
        if (!PutRect(0, 0, m_height, m_width) || !PutRect(0, 0, m_height, m_width) || !PutWord(0))
            return false;
        m_tablePending = false;
    }
    m_row.assign(width * static_cast<std::size_t>(m_channels), 0);
    if (m_colourModel == kQBColourMapped) {
        for (std::size_t x = 0; x < width; ++x)
            m_row[x] = static_cast<std::uint8_t>(image.GetIndex(static_cast<int>(x), row));
    } else {
        // The planes are laid out as ReadRow expects them, with alpha first if there is any.
        const std::size_t first = m_channels == 4 ? 1 : 0;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t a = 255;
            image.GetPixel8(static_cast<int>(x), row, &m_row[first * width + x], &m_row[(first + 1) * width + x],
                            &m_row[(first + 2) * width + x], &a);
            if (m_channels == 4)
                m_row[x] = a;
        }
    }
    // The declared row bytes choose the count's width, even with three planes. 60 pixels pack 180
    // bytes, but their row bytes are 240, so the count is a word.
    return PutPackedRow(m_row, PictCountIsWord(m_colourModel == kQBColourMapped ? width : 4 * width));
}

// Finishes a picture being written, then commits the stream if all went well or merely closes it
// if not. A picture that was read skips the ending, as m_writing is false.
bool QB_ImagePICT::Close()
{
    bool ok = true;
    if (m_stream && m_writing) {
        ok = std::fseek(m_stream, 0, SEEK_END) == 0;
        long at = std::ftell(m_stream);
        // The end opcode is a version 2 word and must start at an even offset, which packed rows
        // do not ensure.
        if (ok && at >= 0 && (at & 1)) {
            ok = std::fputc(0, m_stream) != EOF;
            ++at;
        }
        ok = ok && at >= 0 && PutWord(kPictEnd);
        if (ok) {
            // The size runs from the end of the file header through the end opcode: with the
            // opcode at 1000 it is 1000 + 2 - 512 = 490. The field has 16 bits, so a larger
            // picture keeps just the low ones; ReadOpcodes does not use the value.
            const long size = at + 2 - kPictFileHeader;
            ok = std::fseek(m_stream, kPictFileHeader, SEEK_SET) == 0 && PutWord(static_cast<int>(size & 0xFFFF));
        }
    }
    // Flushed before the choice below, since a write held in the buffer may fail only now, and
    // such a file must not be committed.
    if (m_stream && std::fflush(m_stream) != 0)
        ok = false;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    m_writing = false;
    m_tablePending = false;
    m_canvas.clear();
    m_row.clear();
    m_packed.clear();
    return ok;
}

} // namespace harlen::imagefile
