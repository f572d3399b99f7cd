/*
 * Reads, measures and writes the metadata sets and partition packs of an MXF header, and manages
 * the memory behind them. Sets are described by tables of rows that tie a tag to a field's type
 * and offset, and MxfSetCodec and MxfSetRelease walk those tables instead of having code per set.
 * A mode picks the field routine: measuring runs the same item walk as writing, which is how a
 * length is known before its items are written. Reading zeroes the record first, so what it owns
 * must be released before it is read again, and also after a read that failed partway.
 */
#include "tessel/mxf_header.h"
#include "tessel/mxf_index.h"

#include <platform/text.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The types from kItemU8 to kItemLineMap have a fixed size and own no memory; kItemString and
// kItemBatch point to heap memory and are handled apart in reading, writing and release.
enum SetItemKind : std::uint8_t {
    kItemU8,
    kItemU16,
    kItemU32,
    kItemU64,
    kItemRational,
    kItemUID,
    kItemUMID,
    kItemTimestamp,
    kItemVersion,
    kItemLineMap,
    kItemString,
    kItemBatch,
};

// Ties one item of a set to a field, with offset counted in bytes from the start of the record.
// The order of rows in a table is the order items are written in; reading accepts items in
// whatever order they come.
struct SetItemRow {
    std::uint16_t tag;
    SetItemKind kind;
    std::size_t offset;
    std::uint32_t requiredCount; // batches: 0 = any count
    int countCode;               // result when the count breaks the rule
};

constexpr std::size_t kSetHeadBytes = 16 + 4;

#define ROW(type, tag, kind, field)                                                                                    \
    {                                                                                                                  \
        tag, kind, offsetof(type, field), 0, 0                                                                         \
    }
#define BATCH(type, tag, field, count, code)                                                                           \
    {                                                                                                                  \
        tag, kItemBatch, offsetof(type, field), count, code                                                            \
    }

// A preface whose essenceContainers batch has other than one entry fails with
// kMxfBatchSingleContainer in reading, measuring and writing alike. In reading, the rule is
// applied when the item is met.
const SetItemRow kPrefaceRows[] = {
    ROW(MxfPreface, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfPreface, 0x3B02, kItemTimestamp, lastModified),
    ROW(MxfPreface, 0x3B05, kItemU16, version),
    ROW(MxfPreface, 0x3B07, kItemU32, objectModelVersion),
    ROW(MxfPreface, 0x3B08, kItemUID, primaryPackage),
    BATCH(MxfPreface, 0x3B06, identifications, 0, 0),
    ROW(MxfPreface, 0x3B03, kItemUID, contentStorage),
    ROW(MxfPreface, 0x3B09, kItemUID, operationalPattern),
    BATCH(MxfPreface, 0x3B0A, essenceContainers, 1, kMxfBatchSingleContainer),
    BATCH(MxfPreface, 0x3B0B, dmSchemes, 0, 0),
};

const SetItemRow kIdentificationRows[] = {
    ROW(MxfIdentification, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfIdentification, 0x3C09, kItemUID, thisGenerationUID),
    ROW(MxfIdentification, 0x3C01, kItemString, companyName),
    ROW(MxfIdentification, 0x3C02, kItemString, productName),
    ROW(MxfIdentification, 0x3C03, kItemVersion, productVersion),
    ROW(MxfIdentification, 0x3C04, kItemString, versionString),
    ROW(MxfIdentification, 0x3C05, kItemUID, productUID),
    ROW(MxfIdentification, 0x3C06, kItemTimestamp, modificationDate),
    ROW(MxfIdentification, 0x3C07, kItemVersion, toolkitVersion),
    ROW(MxfIdentification, 0x3C08, kItemString, platform),
};

// The packages batch must name exactly three packages, the same number as the material, file and
// tape package slots of the header description.
const SetItemRow kContentStorageRows[] = {
    ROW(MxfContentStorage, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfContentStorage, 0x0102, kItemUID, generationUID),
    BATCH(MxfContentStorage, 0x1901, packages, 3, kMxfBatchPackages),
    BATCH(MxfContentStorage, 0x1902, essenceContainerData, 1, kMxfBatchSingleContainer),
};

// Shared by material and source packages, which use the same MxfPackage record. Exactly two tracks
// are required in both.
const SetItemRow kPackageRows[] = {
    ROW(MxfPackage, 0x3C0A, kItemUID, instanceUID),        ROW(MxfPackage, 0x4401, kItemUMID, packageUID),
    ROW(MxfPackage, 0x0102, kItemUID, generationUID),      ROW(MxfPackage, 0x4402, kItemString, name),
    ROW(MxfPackage, 0x4405, kItemTimestamp, creationDate), ROW(MxfPackage, 0x4404, kItemTimestamp, modifiedDate),
    BATCH(MxfPackage, 0x4403, tracks, 2, kMxfBatchTracks),
};
// Appended for source packages only; in a material package the tag 0x4701 finds no row and is
// skipped.
const SetItemRow kSourcePackageRows[] = {ROW(MxfPackage, 0x4701, kItemUID, descriptor)};

const SetItemRow kTrackRows[] = {
    ROW(MxfTrack, 0x3C0A, kItemUID, instanceUID), ROW(MxfTrack, 0x0102, kItemUID, generationUID),
    ROW(MxfTrack, 0x4801, kItemU32, trackID),     ROW(MxfTrack, 0x4804, kItemU32, trackNumber),
    ROW(MxfTrack, 0x4802, kItemString, name),     ROW(MxfTrack, 0x4B01, kItemRational, editRate),
    ROW(MxfTrack, 0x4B02, kItemU64, origin),      ROW(MxfTrack, 0x4803, kItemUID, sequence),
};

const SetItemRow kSequenceRows[] = {
    ROW(MxfSequence, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfSequence, 0x0102, kItemUID, generationUID),
    ROW(MxfSequence, 0x0201, kItemUID, dataDefinition),
    ROW(MxfSequence, 0x0202, kItemU64, duration),
    BATCH(MxfSequence, 0x1001, components, 1, kMxfBatchComponents),
};

const SetItemRow kSourceClipRows[] = {
    ROW(MxfSourceClip, 0x3C0A, kItemUID, instanceUID),    ROW(MxfSourceClip, 0x0102, kItemUID, generationUID),
    ROW(MxfSourceClip, 0x0201, kItemUID, dataDefinition), ROW(MxfSourceClip, 0x1201, kItemU64, startPosition),
    ROW(MxfSourceClip, 0x0202, kItemU64, duration),       ROW(MxfSourceClip, 0x1101, kItemUMID, sourcePackageID),
    ROW(MxfSourceClip, 0x1102, kItemU32, sourceTrackID),
};

const SetItemRow kTimecodeRows[] = {
    ROW(MxfTimecodeComponent, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfTimecodeComponent, 0x0102, kItemUID, generationUID),
    ROW(MxfTimecodeComponent, 0x0201, kItemUID, dataDefinition),
    ROW(MxfTimecodeComponent, 0x0202, kItemU64, duration),
    ROW(MxfTimecodeComponent, 0x1502, kItemU16, roundedBase),
    ROW(MxfTimecodeComponent, 0x1501, kItemU64, startTimecode),
    ROW(MxfTimecodeComponent, 0x1503, kItemU8, dropFrame),
};

// Leading part of both picture and sound descriptors. It holds the row for locators, the one item
// with owned memory in the descriptor tables, so release finds it whatever rows come after.
const SetItemRow kFileDescriptorRows[] = {
    ROW(MxfDescriptor, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfDescriptor, 0x0102, kItemUID, generationUID),
    ROW(MxfDescriptor, 0x3006, kItemU32, linkedTrackID),
    ROW(MxfDescriptor, 0x3001, kItemRational, sampleRate),
    ROW(MxfDescriptor, 0x3002, kItemU64, containerDuration),
    ROW(MxfDescriptor, 0x3004, kItemUID, essenceContainer),
    ROW(MxfDescriptor, 0x3005, kItemUID, codec),
    BATCH(MxfDescriptor, 0x2F01, locators, 0, 0),
};

const SetItemRow kPictureRows[] = {
    ROW(MxfDescriptor, 0x3215, kItemU8, signalStandard),
    ROW(MxfDescriptor, 0x320C, kItemU8, frameLayout),
    ROW(MxfDescriptor, 0x3203, kItemU32, storedWidth),
    ROW(MxfDescriptor, 0x3202, kItemU32, storedHeight),
    ROW(MxfDescriptor, 0x3216, kItemU32, storedF2Offset),
    ROW(MxfDescriptor, 0x3205, kItemU32, sampledWidth),
    ROW(MxfDescriptor, 0x3204, kItemU32, sampledHeight),
    ROW(MxfDescriptor, 0x3206, kItemU32, sampledXOffset),
    ROW(MxfDescriptor, 0x3207, kItemU32, sampledYOffset),
    ROW(MxfDescriptor, 0x3208, kItemU32, displayHeight),
    ROW(MxfDescriptor, 0x3209, kItemU32, displayWidth),
    ROW(MxfDescriptor, 0x320A, kItemU32, displayXOffset),
    ROW(MxfDescriptor, 0x320B, kItemU32, displayYOffset),
    ROW(MxfDescriptor, 0x3217, kItemU32, displayF2Offset),
    ROW(MxfDescriptor, 0x320E, kItemRational, aspectRatio),
    ROW(MxfDescriptor, 0x3218, kItemU8, activeFormatDescriptor),
    ROW(MxfDescriptor, 0x320D, kItemLineMap, videoLineMap),
    ROW(MxfDescriptor, 0x320F, kItemU8, alphaTransparency),
    ROW(MxfDescriptor, 0x3210, kItemUID, transferCharacteristic),
    ROW(MxfDescriptor, 0x3211, kItemU32, imageAlignmentOffset),
    ROW(MxfDescriptor, 0x3213, kItemU32, imageStartOffset),
    ROW(MxfDescriptor, 0x3214, kItemU32, imageEndOffset),
    ROW(MxfDescriptor, 0x3212, kItemU8, fieldDominance),
    ROW(MxfDescriptor, 0x3201, kItemUID, pictureCoding),
};

const SetItemRow kCDCIRows[] = {
    ROW(MxfDescriptor, 0x3301, kItemU32, componentDepth),
    ROW(MxfDescriptor, 0x3302, kItemU32, horizontalSubsampling),
    ROW(MxfDescriptor, 0x3308, kItemU32, verticalSubsampling),
    ROW(MxfDescriptor, 0x3303, kItemU8, colorSiting),
    ROW(MxfDescriptor, 0x3307, kItemU16, paddingBits),
    ROW(MxfDescriptor, 0x3309, kItemU32, alphaSampleDepth),
    ROW(MxfDescriptor, 0x3304, kItemU32, blackRefLevel),
    ROW(MxfDescriptor, 0x3305, kItemU32, whiteRefLevel),
    ROW(MxfDescriptor, 0x3306, kItemU32, colorRange),
};

// Follows the picture rows in place of kCDCIRows when byte 14 of the key is 0x29.
const SetItemRow kRGBARows[] = {
    ROW(MxfDescriptor, 0x3406, kItemU32, componentMaxRef),  ROW(MxfDescriptor, 0x3407, kItemU32, componentMinRef),
    ROW(MxfDescriptor, 0x3408, kItemU32, alphaMaxRef),      ROW(MxfDescriptor, 0x3409, kItemU32, alphaMinRef),
    ROW(MxfDescriptor, 0x3405, kItemU8, scanningDirection), ROW(MxfDescriptor, 0x3401, kItemUID, pixelLayout),
};

const SetItemRow kSoundRows[] = {
    ROW(MxfDescriptor, 0x3D03, kItemRational, audioSamplingRate),
    ROW(MxfDescriptor, 0x3D02, kItemU8, locked),
    ROW(MxfDescriptor, 0x3D04, kItemU8, audioRefLevel),
    ROW(MxfDescriptor, 0x3D05, kItemU8, electroSpatial),
    ROW(MxfDescriptor, 0x3D07, kItemU32, channelCount),
    ROW(MxfDescriptor, 0x3D01, kItemU32, quantizationBits),
    ROW(MxfDescriptor, 0x3D0C, kItemU8, dialNorm),
    ROW(MxfDescriptor, 0x3D06, kItemUID, soundCompression),
};

const SetItemRow kTapeDescriptorRows[] = {
    ROW(MxfTapeDescriptor, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfTapeDescriptor, 0x0102, kItemUID, generationUID),
};

const SetItemRow kEssenceContainerDataRows[] = {
    ROW(MxfEssenceContainerData, 0x3C0A, kItemUID, instanceUID),
    ROW(MxfEssenceContainerData, 0x2701, kItemUMID, linkedPackageUID),
    ROW(MxfEssenceContainerData, 0x3F06, kItemU32, indexSID),
    ROW(MxfEssenceContainerData, 0x3F07, kItemU32, bodySID),
};

#undef ROW
#undef BATCH

struct RowSpan {
    const SetItemRow* rows;
    std::size_t count;
};

template <std::size_t N> RowSpan Span(const SetItemRow (&rows)[N])
{
    return {rows, N};
}

// The rows of a set in write order, in up to three parts.
struct SetLayout {
    // Parts a layout does not name are zero-filled, so their count is 0 and the loops pass over
    // them.
    RowSpan parts[3];
    std::uint8_t keyByte; // byte 14 of the set key
};

// The key matters only for picture descriptors, where byte 14 selects the RGBA rows for 0x29 and
// the CDCI rows for everything else, a zeroed key included. That is why a descriptor's key has to
// be in place before it is measured or written.
SetLayout LayoutFor(int kind, const std::uint8_t* key)
{
    switch (kind) {
    case kMxfSetPreface: return {{Span(kPrefaceRows)}, 0x2f};
    case kMxfSetIdentification: return {{Span(kIdentificationRows)}, 0x30};
    case kMxfSetContentStorage: return {{Span(kContentStorageRows)}, 0x18};
    case kMxfSetMaterialPackage: return {{Span(kPackageRows)}, 0x36};
    case kMxfSetSourcePackage: return {{Span(kPackageRows), Span(kSourcePackageRows)}, 0x37};
    case kMxfSetTrack: return {{Span(kTrackRows)}, 0x3b};
    case kMxfSetSequence: return {{Span(kSequenceRows)}, 0x0f};
    case kMxfSetSourceClip: return {{Span(kSourceClipRows)}, 0x11};
    case kMxfSetTimecode: return {{Span(kTimecodeRows)}, 0x14};
    case kMxfSetPictureDescriptor:
        if (key[14] == 0x29)
            return {{Span(kFileDescriptorRows), Span(kPictureRows), Span(kRGBARows)}, 0x29};
        return {{Span(kFileDescriptorRows), Span(kPictureRows), Span(kCDCIRows)}, 0x28};
    case kMxfSetSoundDescriptor: return {{Span(kFileDescriptorRows), Span(kSoundRows)}, 0x42};
    case kMxfSetTapeDescriptor: return {{Span(kTapeDescriptorRows)}, 0x2e};
    case kMxfSetEssenceContainerData: return {{Span(kEssenceContainerDataRows)}, 0x23};
    default: return {{}, 0};
    }
}

// Relies on the set kinds being consecutive numbers with these two as the ends; a kind added
// outside them would be refused.
bool KnownSetKind(int kind)
{
    return kind >= kMxfSetPreface && kind <= kMxfSetEssenceContainerData;
}

// Bytes the value takes in the file, not in memory: a timestamp is 2 + 6 = 8 and a version 5 times
// 2 = 10. These sums must agree with what FixedValue moves, because the item length is written
// from here and the value from there. Strings and batches get 0, as they carry their own length.
std::size_t FixedItemSize(SetItemKind kind)
{
    switch (kind) {
    case kItemU8: return 1;
    case kItemU16: return 2;
    case kItemU32: return 4;
    case kItemU64: return 8;
    case kItemRational: return 8;
    case kItemUID: return 16;
    case kItemUMID: return 32;
    case kItemTimestamp: return 8;
    case kItemVersion: return 10;
    case kItemLineMap: return 16;
    default: return 0;
    }
}

// Moves a fixed-size value field by field (numbers swapped, bytes as they are).
int FixedValue(MxfCursor* c, MxfFieldRoutine field, SetItemKind kind, std::uint8_t* at)
{
    int rc = kMxfOk;
    // Once a field fails the rest do nothing, so rc keeps the first error.
    auto put = [&](void* p, std::size_t n, int swap) {
        if (rc == kMxfOk)
            rc = field(c, p, n, swap);
    };
    switch (kind) {
    case kItemU8: put(at, 1, 0); break;
    case kItemU16: put(at, 2, 1); break;
    case kItemU32: put(at, 4, 1); break;
    case kItemU64: put(at, 8, 1); break;
    case kItemRational: {
        auto* r = reinterpret_cast<MxfRationalValue*>(at);
        put(&r->numerator, 4, 1);
        put(&r->denominator, 4, 1);
        break;
    }
    case kItemUID: put(at, 16, 0); break;
    case kItemUMID: put(at, 32, 0); break;
    case kItemTimestamp: {
        auto* t = reinterpret_cast<MxfTimestamp*>(at);
        put(&t->year, 2, 1);
        for (std::uint8_t* b : {&t->month, &t->day, &t->hour, &t->minute, &t->second, &t->quarterMs})
            put(b, 1, 0);
        break;
    }
    case kItemVersion: {
        auto* v = reinterpret_cast<MxfVersionRecord*>(at);
        for (std::uint16_t* p : {&v->major, &v->minor, &v->patch, &v->build, &v->release})
            put(p, 2, 1);
        break;
    }
    case kItemLineMap: {
        auto* m = reinterpret_cast<std::uint32_t*>(at);
        for (int i = 0; i < 4; ++i)
            put(&m[i], 4, 1);
        break;
    }
    default: rc = kMxfLayout; break;
    }
    return rc;
}

int WriteItemHead(MxfCursor* c, MxfFieldRoutine field, int mode, std::uint16_t tag, std::uint64_t length)
{
    // An item's length has two bytes in the file, so 65535 is the most it can say.
    if (length > 0xFFFF)
        return kMxfLayout;
    int rc = MxfPutTag(c, &tag, mode);
    auto l = static_cast<std::uint16_t>(length);
    return rc == kMxfOk ? field(c, &l, 2, 1) : rc;
}

// Serves both measuring and writing, with the routine from MxfFieldCodec making the difference.
// Because the walk is the same, the measured length is the written one as long as the record is
// not changed in between. Strings and batches without content are still written, as empty items.
int WriteSetItems(MxfCursor* c, int mode, const SetLayout& layout, std::uint8_t* record)
{
    const MxfFieldRoutine field = MxfFieldCodec(mode);
    for (const RowSpan& part : layout.parts)
        for (std::size_t i = 0; i < part.count; ++i) {
            const SetItemRow& row = part.rows[i];
            std::uint8_t* at = record + row.offset;
            int rc = kMxfOk;
            if (row.kind == kItemString) {
                auto* s = reinterpret_cast<MxfString*>(at);
                const std::uint16_t n = s->bytes ? s->byteLength : 0;
                rc = WriteItemHead(c, field, mode, row.tag, n);
                if (rc == kMxfOk && n)
                    rc = field(c, s->bytes, n, 0);
            } else if (row.kind == kItemBatch) {
                auto* b = reinterpret_cast<MxfBatch*>(at);
                const std::uint32_t count = b->items ? b->count : 0;
                std::uint16_t tag = row.tag;
                rc = MxfPutTag(c, &tag, mode);
                // count is 0 for a batch without items, so a batch that needs one entry fails here
                // when it was never filled.
                if (rc == kMxfOk && row.requiredCount && count != row.requiredCount)
                    return row.countCode;
                std::uint32_t size = 16;
                if (rc == kMxfOk && count && b->itemSize != 16)
                    return kMxfLayout;
                // Count and entry size take 8 bytes ahead of the entries: three packages give 3
                // times 16 + 8 = 56. The two-byte length allows at most 4095 entries, 65528 bytes.
                const std::uint64_t length = 16ull * count + 8;
                if (length > 0xFFFF)
                    return kMxfLayout;
                auto l = static_cast<std::uint16_t>(length);
                std::uint32_t n = count;
                if (rc == kMxfOk)
                    rc = field(c, &l, 2, 1);
                if (rc == kMxfOk)
                    rc = field(c, &n, 4, 1);
                if (rc == kMxfOk)
                    rc = field(c, &size, 4, 1);
                if (rc == kMxfOk && count)
                    rc = field(c, b->items, 16ull * count, 0);
            } else {
                rc = WriteItemHead(c, field, mode, row.tag, FixedItemSize(row.kind));
                if (rc == kMxfOk)
                    rc = FixedValue(c, field, row.kind, at);
            }
            if (rc != kMxfOk)
                return rc;
        }
    return kMxfOk;
}

const SetItemRow* FindRow(const SetLayout& layout, std::uint16_t tag)
{
    for (const RowSpan& part : layout.parts)
        for (std::size_t i = 0; i < part.count; ++i)
            if (part.rows[i].tag == tag)
                return &part.rows[i];
    return nullptr;
}

// Leaves the string or batch null and empty after freeing, so a second release of the same record
// does nothing. Fixed-size fields are left as they are.
void ReleaseRow(const SetItemRow& row, std::uint8_t* record)
{
    std::uint8_t* at = record + row.offset;
    if (row.kind == kItemString) {
        MxfStringFree(reinterpret_cast<MxfString*>(at));
    } else if (row.kind == kItemBatch) {
        auto* b = reinterpret_cast<MxfBatch*>(at);
        std::free(b->items);
        *b = MxfBatch{};
    }
}

// The caller has checked that length bytes are there, so the allocations below are bounded by the
// item's 16-bit length and not by the count found in the item.
int ReadSetItem(MxfCursor* c, const SetItemRow& row, std::uint16_t length, std::uint8_t* record)
{
    std::uint8_t* at = record + row.offset;
    const std::size_t itemEnd = c->pos + length;
    ReleaseRow(row, record); // a repeated item replaces the earlier one
    if (row.kind == kItemString) {
        auto* s = reinterpret_cast<MxfString*>(at);
        if (length == 0)
            return kMxfOk;
        s->bytes = static_cast<std::uint8_t*>(std::malloc(length));
        if (!s->bytes)
            return kMxfNoMemory;
        s->byteLength = length;
        return MxfReadField(c, s->bytes, length, 0);
    }
    if (row.kind == kItemBatch) {
        auto* b = reinterpret_cast<MxfBatch*>(at);
        std::uint32_t count = 0;
        std::uint32_t size = 0;
        if (length < 8)
            return kMxfLayout;
        int rc = MxfReadField(c, &count, 4, 1);
        if (rc == kMxfOk)
            rc = MxfReadField(c, &size, 4, 1);
        if (rc != kMxfOk)
            return rc;
        if (row.requiredCount && count != row.requiredCount)
            return row.countCode;
        if (count && size != 16)
            return kMxfLayout;
        // Room is checked before allocating. With length 40 a count of 2 fits exactly, 32 bytes
        // after the first 8; a count of 3 needs 48 and gives kMxfPastSet.
        if (16ull * count > length - 8u)
            return kMxfPastSet;
        b->count = count;
        b->itemSize = 16;
        if (count) {
            b->items = static_cast<std::uint8_t*>(std::malloc(16ull * count));
            if (!b->items) {
                b->count = 0;
                return kMxfNoMemory;
            }
            rc = MxfReadField(c, b->items, 16ull * count, 0);
            if (rc != kMxfOk)
                return rc;
        }
    } else {
        const std::size_t size = FixedItemSize(row.kind);
        // Too short is an error, longer is accepted: a 4-byte number in a 6-byte item is read and
        // the other 2 bytes are passed over at the end.
        if (length < size)
            return kMxfLayout;
        const int rc = FixedValue(c, MxfReadField, row.kind, at);
        if (rc != kMxfOk)
            return rc;
    }
    c->pos = itemEnd; // what an item holds beyond its known value is skipped
    return kMxfOk;
}

// Reads a key and any BER length form; valueLength is checked against the bytes left.
int ReadPackHead(MxfCursor* c, std::uint8_t* key, std::uint32_t* length, std::uint64_t* valueLength)
{
    int rc = MxfReadField(c, key, 16, 0);
    if (rc != kMxfOk)
        return rc;
    std::size_t lengthSize = 0;
    rc = MxfBerDecode(c->base + c->pos, c->size - c->pos, valueLength, &lengthSize);
    if (rc != kMxfOk)
        return rc;
    c->pos += lengthSize;
    if (*valueLength > c->size - c->pos)
        return kMxfNeedMore;
    // The record keeps the length in the four-byte form used for writing, 0x83 and three bytes,
    // which sets this limit. A value of 120 bytes is stored as 0x83000078 whatever form was read.
    if (*valueLength > 0xFFFFFF)
        return kMxfLayout;
    *length = 0x83000000u | static_cast<std::uint32_t>(*valueLength);
    return kMxfOk;
}

int WritePackHead(MxfCursor* c, int mode, std::uint8_t* key, std::uint64_t valueLength)
{
    const MxfFieldRoutine field = MxfFieldCodec(mode);
    int rc = field(c, key, 16, 0);
    if (rc != kMxfOk)
        return rc;
    // Measuring counts the four length bytes without a value. With the key that makes the 20 bytes
    // which MxfSetMeasure and MxfPartitionPackMeasure take off again as kSetHeadBytes.
    if (mode == kMxfMeasure)
        return field(c, nullptr, 4, 0);
    // MxfBerEncode writes straight into the buffer and not through field, so the room is checked
    // and the position moved by hand.
    if (c->size - c->pos < 4)
        return kMxfNeedMore;
    rc = MxfBerEncode(c->base + c->pos, 4, 4, valueLength);
    if (rc == kMxfOk)
        c->pos += 4;
    return rc;
}

// Must match the record type behind each kind, because MxfSetCodec clears this many bytes before
// reading. Picture and sound descriptors fall to the default, as they share MxfDescriptor.
std::size_t SetRecordSize(int kind)
{
    switch (kind) {
    case kMxfSetPreface: return sizeof(MxfPreface);
    case kMxfSetIdentification: return sizeof(MxfIdentification);
    case kMxfSetContentStorage: return sizeof(MxfContentStorage);
    case kMxfSetMaterialPackage:
    case kMxfSetSourcePackage: return sizeof(MxfPackage);
    case kMxfSetTrack: return sizeof(MxfTrack);
    case kMxfSetSequence: return sizeof(MxfSequence);
    case kMxfSetSourceClip: return sizeof(MxfSourceClip);
    case kMxfSetTimecode: return sizeof(MxfTimecodeComponent);
    case kMxfSetTapeDescriptor: return sizeof(MxfTapeDescriptor);
    case kMxfSetEssenceContainerData: return sizeof(MxfEssenceContainerData);
    default: return sizeof(MxfDescriptor);
    }
}

// First 14 of the 16 key bytes; byte 14 then tells the sets apart and byte 15 is written as 0.
const std::uint8_t kSetKeyPrefix[14] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01,
                                        0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01};

// One list of fields for reading, measuring and writing, so the order here is the order in the
// file. They add up to 80 bytes; the caller handles the 8 bytes of label count and size, which
// gives the 88 used in MxfPartitionPackCodec.
int PartitionFields(MxfCursor* c, MxfFieldRoutine field, MxfPartitionPack* p)
{
    int rc = kMxfOk;
    auto put = [&](void* v, std::size_t n, int swap) {
        if (rc == kMxfOk)
            rc = field(c, v, n, swap);
    };
    put(&p->majorVersion, 2, 1);
    put(&p->minorVersion, 2, 1);
    put(&p->kagSize, 4, 1);
    put(&p->thisPartition, 8, 1);
    put(&p->previousPartition, 8, 1);
    put(&p->footerPartition, 8, 1);
    put(&p->headerByteCount, 8, 1);
    put(&p->indexByteCount, 8, 1);
    put(&p->indexSID, 4, 1);
    put(&p->bodyOffset, 8, 1);
    put(&p->bodySID, 4, 1);
    put(p->operationalPattern, 16, 0);
    return rc;
}

} // namespace

// Records are taken to start with an MxfSetHead, which lets one function handle them through a
// void pointer. When reading, kind has to fit the key in the bytes, as it decides the record's
// size and rows; ReadHeaderPacket picks it from the key.
int MxfSetCodec(MxfCursor* cursor, int mode, int kind, void* record)
{
    if (!cursor || !record)
        return kMxfNullArgument;
    if (!KnownSetKind(kind) || !MxfFieldCodec(mode))
        return kMxfLayout;
    auto* bytes = static_cast<std::uint8_t*>(record);
    auto* head = static_cast<MxfSetHead*>(record);
    if (mode != kMxfRead) {
        const SetLayout layout = LayoutFor(kind, head->key);
        std::uint64_t valueLength = 0;
        if (mode == kMxfWrite) {
            // The length written is always the one the items take now.
            MxfCursor measure = MxfCursorForMeasure();
            // This pass also brings count and size errors to light before the key is written, so
            // they leave the output untouched.
            const int rc = WriteSetItems(&measure, kMxfMeasure, layout, bytes);
            if (rc != kMxfOk)
                return rc;
            valueLength = measure.pos;
        }
        const int rc = WritePackHead(cursor, mode, head->key, valueLength);
        return rc == kMxfOk ? WriteSetItems(cursor, mode, layout, bytes) : rc;
    }

    // Pointers owned by the record are lost here, so it has to be released first. Starting from
    // zero also means that after a failed read MxfSetRelease frees just what was allocated so far.
    std::memset(record, 0, SetRecordSize(kind));
    std::uint64_t valueLength = 0;
    int rc = ReadPackHead(cursor, head->key, &head->length, &valueLength);
    if (rc != kMxfOk)
        return rc;
    const SetLayout layout = LayoutFor(kind, head->key);
    MxfCursor value = MxfCursorForRead(cursor->base + cursor->pos, static_cast<std::size_t>(valueLength));
    // The outer cursor passes the whole set before its items are read, so an item error still
    // leaves it at the next packet.
    cursor->pos += static_cast<std::size_t>(valueLength);
    std::int64_t left = static_cast<std::int64_t>(valueLength);
    while (left > 0) {
        const std::size_t itemStart = value.pos;
        std::uint16_t tag = 0;
        std::uint16_t length = 0;
        // One to three bytes left cannot hold a tag and a length. After this check the two reads
        // below have their 4 bytes, which is why their results are not looked at.
        if (left < 4)
            return kMxfPastSet;
        MxfReadField(&value, &tag, 2, 1);
        MxfReadField(&value, &length, 2, 1);
        if (length > value.size - value.pos)
            return kMxfPastSet;
        const SetItemRow* row = FindRow(layout, tag);
        if (row) {
            rc = ReadSetItem(&value, *row, length, bytes);
            if (rc != kMxfOk)
                return rc;
        } else {
            value.pos += length;
        }
        // Takes off what the item used, tag and length included: a 4-byte number takes 8 off left.
        left -= static_cast<std::int64_t>(value.pos - itemStart);
    }
    return kMxfOk;
}

// Stores the length in the record's head as well as returning it; 300 bytes become 0x8300012C.
// Writing does not depend on this call, since MxfSetCodec measures again.
int MxfSetMeasure(int kind, void* record, std::uint32_t* valueLength)
{
    if (!record || !valueLength)
        return kMxfNullArgument;
    MxfCursor measure = MxfCursorForMeasure();
    const int rc = MxfSetCodec(&measure, kMxfMeasure, kind, record);
    if (rc != kMxfOk)
        return rc;
    const std::size_t value = measure.pos - kSetHeadBytes;
    if (value > 0xFFFFFF)
        return kMxfTooSmall;
    static_cast<MxfSetHead*>(record)->length = 0x83000000u | static_cast<std::uint32_t>(value);
    *valueLength = static_cast<std::uint32_t>(value);
    return kMxfOk;
}

// Frees what the record owns but not the record, and leaves the key and fixed-size fields alone. A
// zeroed or already released record passes through without effect.
void MxfSetRelease(int kind, void* record)
{
    if (!record || !KnownSetKind(kind))
        return;
    auto* bytes = static_cast<std::uint8_t*>(record);
    // Owned items (strings, batches, the locators of every descriptor) are
    // the same whatever the descriptor's key says.
    const SetLayout layout = LayoutFor(kind, static_cast<MxfSetHead*>(record)->key);
    for (const RowSpan& part : layout.parts)
        for (std::size_t i = 0; i < part.count; ++i)
            ReleaseRow(part.rows[i], bytes);
}

int MxfPartitionPackCodec(MxfCursor* cursor, int mode, MxfPartitionPack* pack)
{
    if (!cursor || !pack)
        return kMxfNullArgument;
    const MxfFieldRoutine field = MxfFieldCodec(mode);
    if (!field)
        return kMxfLayout;
    if (mode == kMxfRead) {
        // The old label list goes first, so pack must be zeroed or hold a valid list on entry.
        std::free(pack->essenceContainers.items);
        std::memset(pack, 0, sizeof *pack);
        std::uint64_t valueLength = 0;
        int rc = ReadPackHead(cursor, pack->key, &pack->length, &valueLength);
        if (rc != kMxfOk)
            return rc;
        MxfCursor value = MxfCursorForRead(cursor->base + cursor->pos, static_cast<std::size_t>(valueLength));
        cursor->pos += static_cast<std::size_t>(valueLength);
        rc = PartitionFields(&value, field, pack);
        std::uint32_t count = 0;
        std::uint32_t size = 0;
        if (rc == kMxfOk)
            rc = MxfReadField(&value, &count, 4, 1);
        if (rc == kMxfOk)
            rc = MxfReadField(&value, &size, 4, 1);
        // The value is complete at this point, so running out of bytes inside it means the pack is
        // too short for its fields, and more input from the caller would not help.
        if (rc != kMxfOk)
            return rc == kMxfNeedMore ? kMxfPastSet : rc;
        if (count && size != 16)
            return kMxfLayout;
        if (16ull * count > value.size - value.pos)
            return kMxfPastSet;
        pack->essenceContainers.itemSize = 16;
        if (count) {
            pack->essenceContainers.items = static_cast<std::uint8_t*>(std::malloc(16ull * count));
            if (!pack->essenceContainers.items)
                return kMxfNoMemory;
            // Set only once the list exists, so a failed allocation leaves an empty batch.
            pack->essenceContainers.count = count;
            MxfReadField(&value, pack->essenceContainers.items, 16ull * count, 0);
        }
        return kMxfOk;
    }
    MxfBatch& labels = pack->essenceContainers;
    const std::uint32_t count = labels.items ? labels.count : 0;
    if (count && labels.itemSize != 16)
        return kMxfLayout;
    // 80 bytes of fixed fields, 8 for count and entry size, then the labels: one label gives 104.
    const std::uint64_t valueLength = 88ull + 16ull * count;
    int rc = WritePackHead(cursor, mode, pack->key, valueLength);
    if (rc == kMxfOk)
        rc = PartitionFields(cursor, field, pack);
    std::uint32_t n = count;
    std::uint32_t size = 16;
    if (rc == kMxfOk)
        rc = field(cursor, &n, 4, 1);
    if (rc == kMxfOk)
        rc = field(cursor, &size, 4, 1);
    if (rc == kMxfOk && count)
        rc = field(cursor, labels.items, 16ull * count, 0);
    return rc;
}

// Stores the length in pack->length too, in the four-byte form; a pack with one label gets
// 0x83000068.
int MxfPartitionPackMeasure(MxfPartitionPack* pack, std::uint32_t* valueLength)
{
    if (!pack || !valueLength)
        return kMxfNullArgument;
    MxfCursor measure = MxfCursorForMeasure();
    const int rc = MxfPartitionPackCodec(&measure, kMxfMeasure, pack);
    if (rc != kMxfOk)
        return rc;
    *valueLength = static_cast<std::uint32_t>(measure.pos - kSetHeadBytes);
    pack->length = 0x83000000u | *valueLength;
    return kMxfOk;
}

// Frees the pack itself as well, so it is for packs that were allocated on their own. Those
// embedded in MxfHeaderDescription have only their label lists freed.
void MxfPartitionPackFree(MxfPartitionPack* pack)
{
    if (!pack)
        return;
    std::free(pack->essenceContainers.items);
    std::free(pack);
}

// For a picture descriptor the current byte 14 decides: 0x29 is kept, anything else becomes 0x28.
// key must therefore be initialised for that kind.
void MxfSetKey(int kind, std::uint8_t key[16])
{
    if (!key || !KnownSetKind(kind))
        return;
    const std::uint8_t byte14 = LayoutFor(kind, key).keyByte;
    std::memcpy(key, kSetKeyPrefix, 14);
    key[14] = byte14;
    key[15] = 0x00;
}

// kind does not go through LayoutFor here: 0 gives 0x29, 3 gives 0x42 and the rest 0x28. Set the
// key before measuring or writing a picture descriptor, as LayoutFor reads byte 14.
void MxfDescriptorKey(std::uint8_t key[16], int kind)
{
    if (!key)
        return;
    std::memcpy(key, kSetKeyPrefix, 14);
    key[14] = kind == 0 ? 0x29 : kind == 3 ? 0x42 : 0x28;
    key[15] = 0x00;
}

// out must be zeroed or hold a valid string, which is replaced only on success; after an error
// result it keeps its old text.
int MxfToUtf16BE(const char* text, MxfString* out)
{
    if (!text || !out)
        return kMxfNullArgument;
    const std::wstring wide = platform::FromUtf8(text);
    std::u16string units;
    for (wchar_t ch : wide) {
        auto cp = static_cast<std::uint32_t>(ch);
        // Code points past the 16-bit range become a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    // Two zero bytes, left by calloc, end the string and count in its length, so "AB" takes 6
    // bytes. The length has to fit 16 bits, which allows 32766 units.
    const std::size_t bytes = 2 * units.size() + 2;
    if (bytes > 0xFFFF)
        return kMxfTooSmall;
    auto* buffer = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (!buffer)
        return kMxfNoMemory;
    for (std::size_t i = 0; i < units.size(); ++i) {
        buffer[2 * i] = static_cast<std::uint8_t>(units[i] >> 8);
        buffer[2 * i + 1] = static_cast<std::uint8_t>(units[i]);
    }
    MxfStringFree(out);
    out->bytes = buffer;
    out->byteLength = static_cast<std::uint16_t>(bytes);
    return kMxfOk;
}

// Stops at a zero unit or at the end of the bytes, whichever is first; an odd last byte is
// ignored.
std::string MxfFromUtf16BE(const MxfString& text)
{
    std::wstring wide;
    if (!text.bytes)
        return {};
    for (std::size_t i = 0; i + 1 < text.byteLength; i += 2) {
        std::uint32_t unit = (std::uint32_t{text.bytes[i]} << 8) | text.bytes[i + 1];
        if (unit == 0)
            break;
        // A high surrogate is joined only with a low one right after it: 0xD83D and 0xDE00 give
        // U+1F600. An unpaired one is passed on as it is.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.byteLength) {
            const std::uint32_t low = (std::uint32_t{text.bytes[i + 2]} << 8) | text.bytes[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        wide.push_back(static_cast<wchar_t>(unit));
    }
    return platform::ToUtf8(wide);
}

void MxfStringFree(MxfString* text)
{
    if (!text)
        return;
    std::free(text->bytes);
    text->bytes = nullptr;
    text->byteLength = 0;
}

// The time is in UTC. quarterMs counts steps of 4 ms, so 999 ms becomes 249 and the value fits one
// byte.
MxfTimestamp MxfNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    MxfTimestamp out{};
    out.year = static_cast<std::uint16_t>(utc.tm_year + 1900);
    out.month = static_cast<std::uint8_t>(utc.tm_mon + 1);
    out.day = static_cast<std::uint8_t>(utc.tm_mday);
    out.hour = static_cast<std::uint8_t>(utc.tm_hour);
    out.minute = static_cast<std::uint8_t>(utc.tm_min);
    out.second = static_cast<std::uint8_t>(utc.tm_sec);
    out.quarterMs = static_cast<std::uint8_t>(ms / 4);
    return out;
}

// The zero fill is relied on: a key of zeros marks a slot as free for ReadHeaderPacket, and null
// pointers let MxfHeaderDescriptionFree run on a description that was only partly filled. Returns
// null when out of memory.
MxfHeaderDescription* MxfHeaderDescriptionNew()
{
    return static_cast<MxfHeaderDescription*>(std::calloc(1, sizeof(MxfHeaderDescription)));
}

void MxfHeaderDescriptionFree(MxfHeaderDescription* d)
{
    if (!d)
        return;
    std::free(d->headerPartition.essenceContainers.items);
    std::free(d->bodyPartition.essenceContainers.items);
    MxfSetRelease(kMxfSetPreface, &d->preface);
    MxfSetRelease(kMxfSetContentStorage, &d->contentStorage);
    MxfSetRelease(kMxfSetMaterialPackage, &d->materialPackage);
    MxfSetRelease(kMxfSetSourcePackage, &d->filePackage);
    MxfSetRelease(kMxfSetSourcePackage, &d->tapePackage);
    MxfSetRelease(kMxfSetTrack, &d->firstTrack);
    MxfSetRelease(kMxfSetTrack, &d->secondTrack);
    MxfSetRelease(kMxfSetSequence, &d->firstSequence);
    MxfSetRelease(kMxfSetSequence, &d->secondSequence);
    MxfSetRelease(kMxfSetSourceClip, &d->sourceClip);
    MxfSetRelease(kMxfSetTimecode, &d->timecode);
    // Sound and picture descriptors share this slot. The first call frees the locators, and the
    // second then finds nothing to free.
    MxfSetRelease(kMxfSetSoundDescriptor, &d->descriptor);
    MxfSetRelease(kMxfSetPictureDescriptor, &d->descriptor);
    for (std::uint32_t i = 0; i < d->identificationCount; ++i)
        MxfSetRelease(kMxfSetIdentification, &d->identifications[i]);
    std::free(d->identifications);
    MxfIndexSegmentFree(d->indexSegment);
    std::free(d->carry);
    std::free(d);
}

// Copies the struct and not the strings behind it, so on success the description owns them and the
// caller must not release its copy. On failure nothing changes hands and the existing list stays
// valid.
int MxfAppendIdentification(MxfHeaderDescription* d, const MxfIdentification* identification)
{
    if (!d || !identification)
        return kMxfNullArgument;
    auto* grown = static_cast<MxfIdentification*>(
        std::realloc(d->identifications, (d->identificationCount + 1ull) * sizeof(MxfIdentification)));
    if (!grown)
        return kMxfNoMemory;
    d->identifications = grown;
    d->identifications[d->identificationCount++] = *identification;
    return kMxfOk;
}
