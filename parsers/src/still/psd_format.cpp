/*
 * Walks a Photoshop file front to back, section by section, and unpacks PackBits rows. ReadHeader
 * checks the fixed header, then passes the colour mode data, the image resources and, through
 * ReadLayerSection, the layer table; the place where that walk stops becomes imageOffset, from
 * which ReadCompositeCoding takes the coding. A Cursor carries the position and a limit, which is
 * narrowed to a section or record while that is read and widened again afterwards, so a wrong
 * inner length stays inside its parent. UnpackRow and PlaneRows do not touch the file: they work
 * on bytes the caller has loaded.
 */
#include "still/psd_format.h"

#include "still/still_files.h"
#include "still/still_image_parser.h"

#include <harlen/frame_limits.h>

#include <harlen/unread_kind.h>
#include <platform/declared_field.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace harlen::psd {

namespace {

// Sequential reads of an open file that never pass a limit (the file's end, or
// the end of the section being read).
class Cursor {
public:
    // The position counts from 0 without asking the file, so the file has to stand at its start
    // here; ReadHeader rewinds it first.
    Cursor(FILE* file, std::uint64_t fileBytes) : m_file(file), m_limit(fileBytes) {}

    std::uint64_t Position() const { return m_at; }
    std::uint64_t Limit() const { return m_limit; }
    // The limit may move either way but must not fall below the position: the checks subtract m_at
    // from m_limit as unsigned numbers, and a smaller limit would wrap to a huge remainder.
    void SetLimit(std::uint64_t limit) { m_limit = limit; }

    bool Read(void* out, std::size_t bytes)
    {
        // Compared by subtraction, so no sum can wrap. With the limit at 100 and the position at
        // 96, 4 bytes pass and 5 are refused before the file is touched.
        if (bytes > m_limit - m_at)
            return false;
        if (std::fread(out, 1, bytes, m_file) != bytes)
            return false;
        // After a short read the file has moved but m_at has not. Callers then give up or go to a
        // known place with MoveTo, whose absolute seek brings the two together again.
        m_at += bytes;
        return true;
    }
    // A field of two or four bytes; one the reader believes is recorded by its `declared` name at its place.
    bool Read16(std::uint16_t* v, std::string_view declared = {})
    {
        std::uint8_t b[2];
        // Taken before Read moves on, so the recorded place is that of the field's first byte.
        const std::uint64_t at = m_at;
        if (!Read(b, 2))
            return false;
        *v = declared.empty() ? still::Load16(b, true) : platform::DeclaredBE16(declared, b, at);
        return true;
    }
    bool Read32(std::uint32_t* v, std::string_view declared = {})
    {
        std::uint8_t b[4];
        const std::uint64_t at = m_at;
        if (!Read(b, 4))
            return false;
        *v = declared.empty() ? still::Load32(b, true) : platform::DeclaredBE32(declared, b, at);
        return true;
    }
    // A length of one byte the reader believes, recorded by `declared`.
    bool Read8(std::uint8_t* v, std::string_view declared)
    {
        const std::uint64_t at = m_at;
        if (!Read(v, 1))
            return false;
        *v = platform::DeclaredU8(declared, v, at);
        return true;
    }
    // Moves to `position`, which must lie within the limit.
    bool MoveTo(std::uint64_t position)
    {
        if (position > m_limit || fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0)
            return false;
        m_at = position;
        return true;
    }
    // The length is held against what is left before it is added, so a length from the file cannot
    // wrap the target position.
    bool Skip(std::uint64_t bytes) { return bytes <= m_limit - m_at && MoveTo(m_at + bytes); }
    // Reads a 4-byte length, recorded by `name`, and moves past the data it counts.
    bool SkipBlock(std::string_view name)
    {
        std::uint32_t length = 0;
        return Read32(&length, name) && Skip(length);
    }

private:
    FILE* m_file;
    std::uint64_t m_limit;
    std::uint64_t m_at = 0;
};

// Five bytes hold the four characters and the literal's closing zero. BlendModeOf compares the
// four alone, so the blank in "hue " is part of the key.
struct BlendKey {
    char key[5];
    LONG mode;
};
const BlendKey kBlendKeys[] = {{"dark", 1},  {"lite", 2},  {"hue ", 3},  {"sat ", 4},  {"colr", 5},  {"lum ", 6},
                               {"mul ", 7},  {"scrn", 8},  {"diss", 9},  {"over", 10}, {"hLit", 11}, {"sLit", 12},
                               {"diff", 13}, {"smud", 14}, {"div ", 15}, {"idiv", 16}};

// One layer record; false when it cannot be read within the cursor's limit.
bool ReadLayerRecord(Cursor& in, PSD_LAYER_INFO* layer)
{
    std::uint32_t rect[4] = {};
    const char* const edges[4] = {"layer top", "layer left", "layer bottom", "layer right"};
    for (int e = 0; e < 4; ++e)
        if (!in.Read32(&rect[e], edges[e]))
            return false;
    // The edges are signed, since a layer may begin above or left of the canvas: 0xFFFFFFF6 is
    // -10.
    layer->top = static_cast<std::int32_t>(rect[0]);
    layer->left = static_cast<std::int32_t>(rect[1]);
    layer->bottom = static_cast<std::int32_t>(rect[2]);
    layer->right = static_cast<std::int32_t>(rect[3]);
    std::uint16_t count = 0;
    // Each channel takes 6 bytes in the record, 2 of id and 4 of length, so the count is held
    // against the bytes left before the vector grows. A count of 65535 would need 393210 bytes.
    if (!in.Read16(&count, "layer channels") || std::uint64_t(count) * 6 > in.Limit() - in.Position())
        return false;
    layer->channels.resize(count);
    for (auto& channel : layer->channels) {
        std::uint16_t id = 0;
        if (!in.Read16(&id) || !in.Read32(&channel.length, "layer channel length"))
            return false;
        // Signed again: 0xFFFF becomes -1, which ReadLayer takes as transparency, and 0xFFFE
        // becomes -2, which it passes over.
        channel.id = static_cast<std::int16_t>(id);
    }
    // Four bytes of signature, four of blend key, then opacity at 8 and flags at 10. The signature
    // also shows that the channel list before it was stepped over correctly.
    std::uint8_t blend[12];
    if (!in.Read(blend, sizeof blend) || std::memcmp(blend, "8BIM", 4) != 0)
        return false;
    layer->blendMode = BlendModeOf(blend + 4);
    layer->opacity = blend[8];
    const std::uint8_t flags = blend[10];
    // A set bit hides the layer, so the test is for zero.
    layer->visible = (flags & 2) == 0;
    layer->flagBit4 = (flags & 8) != 0 && (flags & 0x16) != 0;
    std::uint32_t extra = 0;
    if (!in.Read32(&extra, "layer extra data length") || extra > in.Limit() - in.Position())
        return false;
    // The extra data's own length fixes where the next record starts. Narrowing the limit to that
    // point keeps a wrong mask, range or name length from running into the next record.
    const std::uint64_t recordEnd = in.Position() + extra;
    const std::uint64_t sectionLimit = in.Limit();
    in.SetLimit(recordEnd);
    std::uint8_t length = 0;
    std::uint8_t text[255];
    const bool read = in.SkipBlock("layer mask data length") && in.SkipBlock("layer blending ranges length") &&
                      in.Read8(&length, "layer name length") && in.Read(text, length);
    // Put back before the result is tested, so that a failed record too leaves the cursor with the
    // section's limit.
    in.SetLimit(sectionLimit);
    if (!read)
        return false;
    // Names are single-byte text; each byte is its own character.
    layer->name.assign(text, text + length);
    // Whatever follows the name in the extra data is passed over by going straight to its end, so
    // the next record is found without knowing those parts.
    return in.MoveTo(recordEnd);
}

// The layer table of the section whose length field the cursor is at.
HRESULT ReadLayerSection(Cursor& in, std::vector<PSD_LAYER_INFO>* layers)
{
    // Taken before the length field, hence the 4 added below: a section starting at 34 with a
    // length of 0 ends at 38.
    const std::uint64_t start = in.Position();
    std::uint32_t length = 0;
    if (!in.Read32(&length, "layer section length"))
        return RefuseDamaged(L"it ends before its layer section");
    const std::uint64_t end = start + 4 + length;
    if (end > in.Limit())
        return RefuseDamaged(L"its layer section claims " + GroupedDigits(length) + L" bytes, more than the " +
                             GroupedDigits(in.Limit() - in.Position()) + L" left in the file");
    // Null `layers` means the caller wants only the composite, so the section is stepped over
    // unread.
    if (length == 0 || !layers)
        return in.MoveTo(end) ? S_OK : E_FAIL;

    const std::uint64_t fileLimit = in.Limit();
    in.SetLimit(end);
    std::uint32_t infoLength = 0;
    std::uint16_t rawCount = 0;
    // An empty layer info part has no count (files that keep their layers elsewhere).
    if (in.Read32(&infoLength, "layer info length") && infoLength >= 2 && in.Read16(&rawCount, "layer count")) {
        // The count is signed and its size is the number of layers: 0xFFFD is -3 and gives 3. It
        // is widened to int before the sign is turned, so -32768 becomes 32768 without overflow.
        const int signedCount = static_cast<std::int16_t>(rawCount);
        const int count = signedCount < 0 ? -signedCount : signedCount;
        // A record takes at least 34 bytes: no count beyond what the section can hold is believed.
        layers->reserve(std::min<std::uint64_t>(count, (end - in.Position()) / 34));
        // Carried from the record loop into the data loop below, because channel data can be
        // located only if the records before it were all read.
        bool whole = true;
        for (int i = 0; i < count && whole; ++i) {
            PSD_LAYER_INFO layer;
            whole = ReadLayerRecord(in, &layer);
            if (whole)
                layers->push_back(std::move(layer));
        }
        // The channel data follows the records, layer after layer, all of it
        // within the section. After a broken record (or once the data leaves
        // the section) where it lies is not known: those layers keep no data.
        for (auto& layer : *layers) {
            std::uint64_t sum = 0;
            for (const auto& channel : layer.channels)
                sum += channel.length;
            whole = whole && in.Skip(sum);
            if (whole) {
                // Skip has already moved past the data, so its start is found by going back: from
                // 500 with a sum of 120 the cursor stands at 620 and the offset is 500.
                layer.dataOffset = in.Position() - sum;
                layer.dataLength = sum;
            }
        }
    }
    in.SetLimit(fileLimit);
    // A broken table is no failure here. The section's end follows from its own length, so the
    // composite behind it can still be reached.
    return in.MoveTo(end) ? S_OK : E_FAIL;
}

} // namespace

std::wstring KindNotRead(const Header& header)
{
    // Tested first because ReadHeader returns for a large document before it fills mode and depth;
    // those fields may still be a previous file's.
    if (header.version == kLargeDocument)
        return L"Photoshop large documents (version 2) are not read";
    const std::uint32_t mode = header.mode;
    const std::uint16_t depth = header.depth;
    static const wchar_t* const kModes[] = {L"bitmap", L"grey",   L"indexed",      L"RGB",     L"CMYK",
                                            L"mode 5", L"mode 6", L"multichannel", L"duotone", L"Lab"};
    // Modes of 10 and above lie outside the table and are named by their number.
    const std::wstring name = mode < 10 ? kModes[mode] : L"mode " + std::to_wstring(mode);
    return L"Photoshop " + name + L" pictures of " + std::to_wstring(depth) + L"-bit samples are not read";
}

LONG BlendModeOf(const std::uint8_t key[4])
{
    for (const auto& entry : kBlendKeys)
        if (std::memcmp(entry.key, key, 4) == 0)
            return entry.mode;
    return 0;
}

// The header is filled step by step, so after a failure it can hold a mix of new and earlier
// values. Only S_OK promises an imageOffset that belongs to this file.
HRESULT ReadHeader(FILE* file, std::uint64_t fileBytes, Header* header, std::vector<PSD_LAYER_INFO>* layers)
{
    if (layers)
        layers->clear();
    if (!file || std::fseek(file, 0, SEEK_SET) != 0)
        return E_FAIL;
    Cursor in(file, fileBytes);
    std::uint8_t b[kHeaderBytes];
    if (!in.Read(b, sizeof b))
        return RefuseDamaged(HeaderCutShort(fileBytes, kHeaderBytes));
    if (std::memcmp(b, "8BPS", 4) != 0)
        return RefuseDamaged(NotOfFormat(L"a Photoshop"));
    // A large document's sections and rows are counted in wider fields than
    // these: read as a version 1 file its bytes would become another picture.
    header->version = still::Load16(b + 4, true);
    if (header->version == kLargeDocument)
        return KQ_E_KIND_NOT_READ;
    if (header->version != 1)
        return RefuseDamaged(L"its version field holds " + GroupedDigits(header->version) + L", not 1");
    header->channels = platform::DeclaredBE16("channels", b + 12, 12);
    header->height = platform::DeclaredBE32("height", b + 14, 14);
    header->width = platform::DeclaredBE32("width", b + 18, 18);
    header->depth = platform::DeclaredBE16("depth", b + 22, 22);
    header->mode = still::Load16(b + 24, true);
    // Reset because one Header may serve several files in turn; an index left from an earlier
    // picture would clear pixels in this one.
    header->transparentIndex = -1;
    const bool known = (header->mode == kBitmap && header->depth == 1) ||
                       (header->mode == kIndexed && header->depth == 8) ||
                       ((header->mode == kGrey || header->mode == kRgb) &&
                        (header->depth == 8 || header->depth == 16 || header->depth == 32));
    if (!known)
        return KQ_E_KIND_NOT_READ;
    // The colour mode data: an indexed picture's 256 colours.
    std::uint32_t modeData = 0;
    if (!in.Read32(&modeData, "colour mode data length"))
        return RefuseDamaged(HeaderCutShort(fileBytes, kHeaderBytes + 4));
    const auto sectionTooLong = [&](const wchar_t* section, std::uint64_t length) {
        return RefuseDamaged(L"its " + std::wstring(section) + L" claims " + GroupedDigits(length) +
                             L" bytes, more than the " + GroupedDigits(in.Limit() - in.Position()) +
                             L" left in the file");
    };
    if (header->mode == kIndexed) {
        // 768 is three tables of 256 bytes. A longer section is accepted and its tail skipped: of
        // 772 bytes, 4 are passed over.
        if (modeData < sizeof header->palette)
            return RefuseDamaged(L"its colour table holds " + GroupedDigits(modeData) + L" bytes, not 768");
        // The whole claim is tested before the palette is read, so that the refusal gives the
        // bytes left as counted from the section's start.
        if (modeData > in.Limit() - in.Position() || !in.Read(header->palette, sizeof header->palette) ||
            !in.Skip(modeData - sizeof header->palette))
            return sectionTooLong(L"colour table", modeData);
    } else if (!in.Skip(modeData)) {
        return sectionTooLong(L"colour mode data", modeData);
    }
    // The image resources, of which the transparency index is read.
    std::uint32_t resources = 0;
    if (!in.Read32(&resources, "image resources length"))
        return RefuseDamaged(L"it ends before its image resources");
    if (resources > in.Limit() - in.Position())
        return sectionTooLong(L"image resources", resources);
    const std::uint64_t resourcesEnd = in.Position() + resources;
    const std::uint64_t fileLimit = in.Limit();
    // A block's length is now checked against the resources alone and cannot lead into the layer
    // section.
    in.SetLimit(resourcesEnd);
    std::uint8_t block[6];
    // 12 bytes make the smallest block: 6 of signature and id, 2 for an empty name and 4 of
    // length. Fewer bytes or another signature end the search for the transparency index, not the
    // reading of the file.
    while (in.Limit() - in.Position() >= 12 && in.Read(block, 6) && std::memcmp(block, "8BIM", 4) == 0) {
        const std::uint16_t id = still::Load16(block + 4, true);
        std::uint8_t nameLength = 0;
        std::uint32_t length = 0;
        // The name's length byte and its text together fill an even number of bytes: a name of 4
        // characters is followed by one filler byte, a name of 5 by none, and an empty name takes
        // 2 in all.
        if (!in.Read8(&nameLength, "resource name length") || !in.Skip(nameLength + ((nameLength & 1) ? 0 : 1)) ||
            !in.Read32(&length, "resource length") || length > in.Limit() - in.Position())
            break;
        std::uint16_t index = 0;
        if (id == 1047 && length >= 2 && header->mode == kIndexed && in.Read16(&index)) {
            // An index such as 300 names no palette entry and counts as none. The two bytes just
            // read come off the length, which leaves it odd or even as before, so the filler below
            // still comes out right.
            header->transparentIndex = index < 256 ? index : -1;
            length -= 2;
        }
        // Data of odd length is followed by one filler byte: 5 bytes take up 6.
        if (!in.Skip(length + (length & 1)))
            break;
    }
    in.SetLimit(fileLimit);
    // Goes to the end given by the section's length wherever the loop stopped, so a damaged block
    // costs at most the transparency index.
    if (!in.MoveTo(resourcesEnd))
        return E_FAIL;
    HRESULT hr = ReadLayerSection(in, layers);
    if (FAILED(hr))
        return hr;
    // Whether the layers were read or skipped, the cursor now stands at the end of their section,
    // where the composite begins.
    header->imageOffset = in.Position();
    return S_OK;
}

HRESULT ReadCompositeCoding(FILE* file, std::uint64_t fileBytes, const Header& header, std::uint16_t* compression)
{
    std::uint8_t field[2];
    // Once this holds, callers can subtract imageOffset + 2 from the file size without wrapping
    // below zero.
    if (fileBytes < header.imageOffset + 2)
        return RefuseDamaged(L"it ends before its composite picture");
    if (fseeko(file, static_cast<off_t>(header.imageOffset), SEEK_SET) != 0 || std::fread(field, 1, 2, file) != 2)
        return E_FAIL;
    *compression = still::Load16(field, true);
    if (*compression == 2 || *compression == 3)
        return still::RefuseKind(std::wstring(L"Photoshop composites coded with zip") +
                                 (*compression == 3 ? L" and prediction" : L"") + L" are not read");
    if (*compression > 1)
        return RefuseDamaged(L"its composite's compression field holds " + std::to_wstring(*compression) +
                             L", of 0 to 3");
    return S_OK;
}

HRESULT UnpackRow(const std::uint8_t* data, std::size_t size, std::size_t* at, std::uint8_t* row, std::size_t rowBytes)
{
    // Works on a copy of the position, so *at moves only when a whole row came out. A failed row
    // leaves it at the row's start, with `row` possibly filled in part.
    std::size_t p = *at, filled = 0;
    while (filled < rowBytes) {
        if (p >= size)
            return E_FAIL;
        const auto n = static_cast<std::int8_t>(data[p++]);
        // -128 uses up its byte and yields nothing. One that stands after a full row is left for
        // the next call, since the loop ends as soon as the row is full.
        if (n == -128)
            continue;
        if (n >= 0) {
            // A code of 2 copies the next 3 bytes as they are. Both the room in the row and the
            // bytes left are checked before anything is written.
            const std::size_t count = static_cast<std::size_t>(n) + 1;
            if (count > rowBytes - filled || count > size - p)
                return E_FAIL;
            std::memcpy(row + filled, data + p, count);
            p += count;
            filled += count;
        } else {
            // A negative code repeats one byte: -3 gives 4 copies and -127 gives 128, the longest
            // run.
            const std::size_t count = static_cast<std::size_t>(1 - n);
            if (count > rowBytes - filled || p >= size)
                return E_FAIL;
            std::memset(row + filled, data[p++], count);
            filled += count;
        }
    }
    *at = p;
    return S_OK;
}

PlaneRows::PlaneRows(const std::uint8_t* data, std::size_t size, std::size_t at, bool packed, std::size_t rowBytes)
    : m_data(data), m_size(size), m_at(at), m_packed(packed), m_rowBytes(rowBytes)
{
    // Raw rows are handed out in place, so the buffer exists for packed planes only.
    if (packed)
        m_row.resize(rowBytes);
}

// A raw row points into the caller's data, which must outlive it. A packed row points into m_row,
// which the next call overwrites, so a row has to be used before the next is asked for.
const std::uint8_t* PlaneRows::Next()
{
    if (!m_packed) {
        // The start may already lie past the data, so it is tested before the subtraction, which
        // would otherwise wrap.
        if (m_at > m_size || m_rowBytes > m_size - m_at)
            return nullptr;
        const std::uint8_t* row = m_data + m_at;
        m_at += m_rowBytes;
        return row;
    }
    return SUCCEEDED(UnpackRow(m_data, m_size, &m_at, m_row.data(), m_rowBytes)) ? m_row.data() : nullptr;
}

} // namespace harlen::psd
