/*
 * Turns index table records into packets of tagged items and back. Serialise splits the entries
 * into packets whose entry item fits a 16-bit length, measures each packet, allocates one buffer,
 * then writes with the same walk that measured. Parsing goes through an item reader that counts
 * down the bytes left in the set, and the table parser joins consecutive segments into the first
 * by moving their entries across. The parsers attach the record to the caller's pointer before its
 * items are read, so a failed parse can leave a partial record for MxfIndexSegmentFree.
 */
#include "tessel/mxf_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A 16-byte key plus a length that is written in nine bytes whatever its value. Serialise
// subtracts these 25 bytes from a measured packet to get its value length.
constexpr std::size_t kIndexHeaderBytes = 16 + 9;
// Three single-byte fields and the eight-byte stream offset: 1 + 1 + 1 + 8 = 11.
constexpr std::uint32_t kIndexBaseEntrySize = 11;
constexpr std::uint32_t kFirstRunMinimum = 1234567;

std::uint32_t IndexEntryFileSize(const MxfIndexTableSegment& s)
{
    // One slice and no pos-table gives 11 + 4 = 15 bytes. Both counts are single bytes, so the
    // largest result is 11 + 1,020 + 2,040 = 3,071, which still lets 21 entries share one item.
    return kIndexBaseEntrySize + 4u * s.sliceCount + 8u * s.posTableCount;
}

// One packet of a serialised segment: a run of its entries with the start
// position and duration that run covers.
struct IndexPacketView {
    std::uint32_t firstEntry;
    std::uint32_t entryCount;
    std::int64_t startPosition;
    std::int64_t duration;
    // Borrowed: it points into the segment for the first packet and into Serialise's own UID
    // buffer for later ones, so a view must not outlive either.
    const std::uint8_t* instanceUID;
};

// Keeps the first error in rc and turns later calls into no-ops, which lets the walk list its
// fields without a check after each one.
struct IndexItemWriter {
    MxfCursor* cursor;
    MxfFieldRoutine field;
    int mode;
    int rc = kMxfOk;

    // Callers pass swap as 1 for multi-byte numbers and 0 for single bytes and raw byte strings.
    void Put(const void* value, std::size_t size, int swap)
    {
        if (rc == kMxfOk)
            rc = field(cursor, const_cast<void*>(value), size, swap);
    }
    void Item(std::uint16_t tag, std::uint16_t length)
    {
        if (rc == kMxfOk)
            rc = MxfPutTag(cursor, &tag, mode);
        Put(&length, 2, 1);
    }
};

// Writes or measures one packet; write and measure walk the same layout.
int WalkIndexPacket(MxfCursor* cursor, int mode, MxfIndexTableSegment& s, const IndexPacketView& view)
{
    IndexItemWriter w{cursor, MxfFieldCodec(mode), mode};
    w.Put(s.key, 16, 0);
    // Copies s.length as it stands, so the caller must encode this packet's length there before a
    // write. While measuring, only the nine bytes count, not their content.
    w.Put(s.length, 9, 0);
    w.Item(0x3C0A, 16);
    w.Put(view.instanceUID, 16, 0);
    w.Item(0x3F0B, 8);
    w.Put(&s.indexEditRate.numerator, 4, 1);
    w.Put(&s.indexEditRate.denominator, 4, 1);
    w.Item(0x3F0C, 8);
    w.Put(&view.startPosition, 8, 1);
    w.Item(0x3F0D, 8);
    w.Put(&view.duration, 8, 1);
    w.Item(0x3F05, 4);
    w.Put(&s.editUnitByteCount, 4, 1);
    w.Item(0x3F06, 4);
    w.Put(&s.indexSID, 4, 1);
    w.Item(0x3F07, 4);
    w.Put(&s.bodySID, 4, 1);
    w.Item(0x3F08, 1);
    w.Put(&s.sliceCount, 1, 0);
    // Left out when zero, which loses nothing because a parsed record starts with zero counts.
    // Both counts precede the entry item because ReadIndexEntries checks the entry size against
    // them.
    if (s.posTableCount != 0) {
        w.Item(0x3F0E, 1);
        w.Put(&s.posTableCount, 1, 0);
    }
    if (s.deltaEntryCount != 0) {
        if (s.deltaEntrySize != 6 || !s.deltaEntries)
            return kMxfLayout;
        // The 8 covers the count and size fields ahead of the array. At most 10,921 delta entries
        // fit (6 * 10,921 + 8 = 65,534); one more is refused, since only index entries are divided
        // among packets.
        const std::uint64_t bytes = 6ull * s.deltaEntryCount + 8;
        if (bytes > 0xFFFF)
            return kMxfLayout;
        w.Item(0x3F09, static_cast<std::uint16_t>(bytes));
        w.Put(&s.deltaEntryCount, 4, 1);
        w.Put(&s.deltaEntrySize, 4, 1);
        for (std::uint32_t i = 0; i < s.deltaEntryCount; ++i) {
            MxfDeltaEntry& d = s.deltaEntries[i];
            w.Put(&d.posTableIndex, 1, 0);
            w.Put(&d.slice, 1, 0);
            w.Put(&d.elementDelta, 4, 1);
        }
    }
    if (view.entryCount != 0) {
        // Derived from the counts rather than taken from s.indexEntrySize, so the declared size
        // matches the bytes the loop below puts out.
        std::uint32_t entrySize = IndexEntryFileSize(s);
        const std::uint64_t bytes = std::uint64_t{entrySize} * view.entryCount + 8;
        // Views built by Serialise stay within 65,535, because it sizes packets with
        // MxfIndexEntriesPerSegment; the cap matters only for a larger view.
        w.Item(0x3F0A, static_cast<std::uint16_t>(std::min<std::uint64_t>(bytes, 0xFFFF)));
        std::uint32_t count = view.entryCount;
        w.Put(&count, 4, 1);
        w.Put(&entrySize, 4, 1);
        const std::uint32_t zero32 = 0;
        for (std::uint32_t i = 0; i < view.entryCount; ++i) {
            MxfIndexEntry& e = s.indexEntries[view.firstEntry + i];
            w.Put(&e.temporalOffset, 1, 0);
            w.Put(&e.keyFrameOffset, 1, 0);
            w.Put(&e.flags, 1, 0);
            w.Put(&e.streamOffset, 8, 1);
            // The declared entry size covers every slice and pos-table value,
            // so an entry without its arrays writes zeros in their place.
            for (std::uint8_t k = 0; k < s.sliceCount; ++k)
                w.Put(e.sliceOffsets ? &e.sliceOffsets[k] : &zero32, 4, 1);
            for (std::uint8_t k = 0; k < s.posTableCount; ++k) {
                w.Put(e.posTable ? static_cast<const void*>(&e.posTable[k].numerator) : &zero32, 4, 1);
                w.Put(e.posTable ? static_cast<const void*>(&e.posTable[k].denominator) : &zero32, 4, 1);
            }
        }
    }
    return w.rc;
}

// The count must match the array, since each entry's two inner arrays are freed through it. Inner
// arrays that were never allocated must be null, as calloc leaves them in ReadIndexEntries.
void FreeIndexEntries(MxfIndexEntry* entries, std::uint32_t count)
{
    if (!entries)
        return;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::free(entries[i].sliceOffsets);
        std::free(entries[i].posTable);
    }
    std::free(entries);
}

// Picture-group runs over the entries: a picture start is an entry without
// prediction bits, and the entry right after one never opens a new run.
void MeasurePictureRuns(MxfIndexEntry* entries, std::uint32_t count, std::uint32_t* minRun, std::uint32_t* maxRun)
{
    std::uint32_t run = 0;
    std::uint32_t runStart = 0;
    bool afterStart = false;
    bool first = true;
    std::uint32_t maximum = 0;
    std::uint32_t minimum = kFirstRunMinimum;
    auto setRun = [&](std::uint32_t from, std::uint32_t to, std::uint32_t value) {
        // Stored lengths stop at one byte's range: a run of 300 is stamped as 255, while the
        // maximum still reports 300.
        for (std::uint32_t k = from; k < to; ++k)
            entries[k].runLength = static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((entries[i].flags & 0x30) != 0 || afterStart) {
            first = false;
            afterStart = false;
            ++run;
            continue;
        }
        afterStart = true;
        // A start at entry 0 has no run before it to close; without this test a run of zero would
        // enter the minimum.
        if (first) {
            ++run;
            continue;
        }
        const std::uint32_t t = run;
        if (t > maximum)
            maximum = t;
        else if (t < minimum)
            minimum = t;
        setRun(runStart, i, t);
        run = 1;
        runStart = i;
    }
    // The last run is still open here, so it is stamped but takes no part in the minimum and
    // maximum. If no run was closed, those come back as 1,234,567 and 0.
    if (run != 0)
        setRun(runStart, count, run);
    *minRun = minimum;
    *maxRun = maximum;
}

// Reads the items of one segment's value; left is what remains of it.
struct IndexItemReader {
    MxfCursor* cursor;
    std::int64_t left;

    // Checks the set's remaining bytes first, so a field crossing the end of the set reports
    // kMxfPastSet without moving the cursor. Because of that check left cannot go negative, which
    // Skip relies on when it casts left to unsigned.
    int Get(void* field, std::size_t size, int swap)
    {
        if (left < static_cast<std::int64_t>(size))
            return kMxfPastSet;
        const int rc = MxfReadField(cursor, field, size, swap);
        if (rc == kMxfOk)
            left -= static_cast<std::int64_t>(size);
        return rc;
    }
    // Skips what an item holds beyond the bytes read from it.
    int Skip(std::uint64_t bytes)
    {
        if (bytes > static_cast<std::uint64_t>(left))
            return kMxfPastSet;
        if (bytes > cursor->size - cursor->pos)
            return kMxfNeedMore;
        cursor->pos += static_cast<std::size_t>(bytes);
        left -= static_cast<std::int64_t>(bytes);
        return kMxfOk;
    }
};

// The sizes in fields must add up to valueSize, because the final skip is computed from it. A
// longer item is accepted: an edit rate declared as 12 bytes has its two 4-byte halves read and
// the other four skipped. A shorter one is refused before any field is touched.
int ReadFixedItem(IndexItemReader& r, std::uint16_t itemLength, std::size_t valueSize,
                  std::initializer_list<std::pair<void*, std::size_t>> fields, int swap)
{
    if (itemLength < valueSize)
        return kMxfLayout;
    if (itemLength > r.left)
        return kMxfPastSet;
    for (const auto& f : fields) {
        const int rc = r.Get(f.first, f.second, swap);
        if (rc != kMxfOk)
            return rc;
    }
    return r.Skip(itemLength - valueSize);
}

int ReadDeltaEntries(IndexItemReader& r, MxfIndexTableSegment& s, std::uint16_t itemLength)
{
    if (itemLength < 8 || itemLength > r.left)
        return itemLength < 8 ? kMxfLayout : kMxfPastSet;
    int rc = r.Get(&s.deltaEntryCount, 4, 1);
    if (rc == kMxfOk)
        rc = r.Get(&s.deltaEntrySize, 4, 1);
    if (rc != kMxfOk)
        return rc;
    if (s.deltaEntryCount == 0)
        return r.Skip(itemLength - 8u);
    if (s.deltaEntrySize != 6) {
        // The refusals from here to the allocation clear the count, since deltaEntries is still
        // null and the two must agree.
        s.deltaEntryCount = 0;
        return kMxfLayout;
    }
    const std::uint64_t bytes = 6ull * s.deltaEntryCount;
    // Checked before calloc, so the item bounds the allocation: an item of 20 bytes has room for
    // two entries, and a count of three is refused.
    if (bytes > itemLength - 8u) {
        s.deltaEntryCount = 0;
        return kMxfPastSet;
    }
    s.deltaEntries = static_cast<MxfDeltaEntry*>(std::calloc(s.deltaEntryCount, sizeof(MxfDeltaEntry)));
    if (!s.deltaEntries) {
        s.deltaEntryCount = 0;
        return kMxfNoMemory;
    }
    for (std::uint32_t i = 0; i < s.deltaEntryCount && rc == kMxfOk; ++i) {
        MxfDeltaEntry& d = s.deltaEntries[i];
        rc = r.Get(&d.posTableIndex, 1, 0);
        if (rc == kMxfOk)
            rc = r.Get(&d.slice, 1, 0);
        if (rc == kMxfOk)
            rc = r.Get(&d.elementDelta, 4, 1);
    }
    return rc == kMxfOk ? r.Skip(itemLength - 8u - bytes) : rc;
}

int ReadIndexEntries(IndexItemReader& r, MxfIndexTableSegment& s, std::uint16_t itemLength)
{
    if (itemLength < 8)
        return kMxfLayout;
    std::uint32_t count = 0;
    int rc = r.Get(&count, 4, 1);
    if (rc == kMxfOk)
        rc = r.Get(&s.indexEntrySize, 4, 1);
    if (rc != kMxfOk)
        return rc;
    if (count == 0)
        return r.Skip(itemLength - 8u);
    // The slice and pos-table counts must already have been read. With one slice the entry size is
    // 15, but if the slice count item came after this one, the expected size would still be 11 and
    // the table would be refused.
    if (s.indexEntrySize != IndexEntryFileSize(s))
        return kMxfLayout;
    // A table longer than a local item can say was written with its length
    // capped at 65,535; the count then decides, bounded by the set's bytes.
    const std::uint64_t bytes = std::uint64_t{s.indexEntrySize} * count;
    // 5,000 entries of 15 bytes need 75,008 bytes with the two leading fields, so a length of
    // 65,535 is taken as capped. 5,957 entries of 11 bytes need exactly 65,535, which is a true
    // length and gets the ordinary check.
    const bool capped = itemLength == 0xFFFF && bytes + 8 > 0xFFFF;
    if (!capped && bytes > itemLength - 8u)
        return kMxfPastSet;
    // Covers the capped case too, and comes before calloc so that a huge count cannot ask for more
    // entries than the set has bytes for.
    if (bytes > static_cast<std::uint64_t>(r.left))
        return kMxfPastSet;
    s.indexEntries = static_cast<MxfIndexEntry*>(std::calloc(count, sizeof(MxfIndexEntry)));
    if (!s.indexEntries)
        return kMxfNoMemory;
    // Set before the entries are read, so that after a failure partway MxfIndexSegmentFree can
    // walk the zeroed array and release what was filled.
    s.indexEntryCount = count;
    for (std::uint32_t i = 0; i < count && rc == kMxfOk; ++i) {
        MxfIndexEntry& e = s.indexEntries[i];
        // Stays 1 unless the caller asks for run limits, which is when MeasurePictureRuns replaces
        // it.
        e.runLength = 1;
        rc = r.Get(&e.temporalOffset, 1, 0);
        if (rc == kMxfOk)
            rc = r.Get(&e.keyFrameOffset, 1, 0);
        if (rc == kMxfOk)
            rc = r.Get(&e.flags, 1, 0);
        if (rc == kMxfOk)
            rc = r.Get(&e.streamOffset, 8, 1);
        if (rc == kMxfOk && s.sliceCount != 0) {
            e.sliceOffsets = static_cast<std::uint32_t*>(std::calloc(s.sliceCount, sizeof(std::uint32_t)));
            if (!e.sliceOffsets)
                return kMxfNoMemory;
            for (std::uint8_t k = 0; k < s.sliceCount && rc == kMxfOk; ++k)
                rc = r.Get(&e.sliceOffsets[k], 4, 1);
        }
        if (rc == kMxfOk && s.posTableCount != 0) {
            e.posTable = static_cast<MxfRational*>(std::calloc(s.posTableCount, sizeof(MxfRational)));
            if (!e.posTable)
                return kMxfNoMemory;
            for (std::uint8_t k = 0; k < s.posTableCount && rc == kMxfOk; ++k) {
                rc = r.Get(&e.posTable[k].numerator, 4, 1);
                if (rc == kMxfOk)
                    rc = r.Get(&e.posTable[k].denominator, 4, 1);
            }
        }
    }
    // For a capped table this subtraction would wrap, and the item length does not say where the
    // data ends.
    if (rc == kMxfOk && !capped)
        rc = r.Skip(itemLength - 8u - bytes);
    return rc;
}

// Each handler must consume its whole item, as the next tag is read wherever the last one stopped.
// Unknown tags are skipped by their length.
int ReadIndexItems(IndexItemReader& r, MxfIndexTableSegment& s)
{
    while (r.left > 0) {
        std::uint16_t tag = 0;
        std::uint16_t itemLength = 0;
        int rc = r.Get(&tag, 2, 1);
        if (rc == kMxfOk)
            rc = r.Get(&itemLength, 2, 1);
        if (rc != kMxfOk)
            return rc;
        switch (tag) {
        case 0x3C0A: rc = ReadFixedItem(r, itemLength, 16, {{s.instanceUID, 16}}, 0); break;
        case 0x3F0B:
            rc = ReadFixedItem(r, itemLength, 8, {{&s.indexEditRate.numerator, 4}, {&s.indexEditRate.denominator, 4}},
                               1);
            break;
        case 0x3F0C: rc = ReadFixedItem(r, itemLength, 8, {{&s.indexStartPosition, 8}}, 1); break;
        case 0x3F0D: rc = ReadFixedItem(r, itemLength, 8, {{&s.indexDuration, 8}}, 1); break;
        case 0x3F05: rc = ReadFixedItem(r, itemLength, 4, {{&s.editUnitByteCount, 4}}, 1); break;
        case 0x3F06: rc = ReadFixedItem(r, itemLength, 4, {{&s.indexSID, 4}}, 1); break;
        case 0x3F07: rc = ReadFixedItem(r, itemLength, 4, {{&s.bodySID, 4}}, 1); break;
        case 0x3F08:
        case 0x3F0E: {
            // The entries' arrays were sized by the counts read before them;
            // a count that changes afterwards would no longer describe them.
            std::uint8_t& held = tag == 0x3F08 ? s.sliceCount : s.posTableCount;
            std::uint8_t count = 0;
            rc = ReadFixedItem(r, itemLength, 1, {{&count, 1}}, 0);
            // Repeating the same count after the entries is accepted; only a different one is
            // refused.
            if (rc == kMxfOk && s.indexEntries && count != held)
                rc = kMxfLayout;
            if (rc == kMxfOk)
                held = count;
            break;
        }
        case 0x3F09:
            // A second array would overwrite the pointer and leak the first. An earlier item with
            // a count of zero allocated nothing, so it does not block a later one.
            if (s.deltaEntries)
                return kMxfLayout;
            rc = ReadDeltaEntries(r, s, itemLength);
            break;
        case 0x3F0A:
            if (s.indexEntries)
                return kMxfLayout;
            rc = ReadIndexEntries(r, s, itemLength);
            break;
        default: rc = r.Skip(itemLength); break;
        }
        if (rc != kMxfOk)
            return rc;
    }
    return kMxfOk;
}

} // namespace

std::uint32_t MxfIndexEntriesPerSegment(std::uint32_t entrySize)
{
    // The 8 is the count and size fields that lead the item. Entries of 15 bytes give 65,527 / 15
    // = 4,368 per packet.
    return entrySize == 0 ? 0 : (0xFFFF - 8) / entrySize;
}

int MxfIndexSegmentCreate(MxfIndexTableSegment** segment)
{
    if (!segment)
        return kMxfNullArgument;
    auto* s = static_cast<MxfIndexTableSegment*>(std::calloc(1, sizeof(MxfIndexTableSegment)));
    if (!s)
        return kMxfNoMemory;
    std::memcpy(s->key, kMxfIndexSegmentKey, 16);
    MxfNewInstanceUID(s->instanceUID);
    s->deltaEntrySize = 6;
    // Serialise does not read this value; it works the size out from the slice and pos-table
    // counts.
    s->indexEntrySize = 15;
    *segment = s;
    return kMxfOk;
}

// Overwrites s.length while working, so two calls must not share a segment at the same time. On
// success the caller owns *buffer and releases it with free; on failure neither output is set.
int MxfIndexSegmentSerialize(MxfIndexTableSegment* segment, std::uint8_t** buffer, std::size_t* size)
{
    if (!segment || !buffer || !size)
        return kMxfNullArgument;
    MxfIndexTableSegment& s = *segment;
    const std::uint32_t entries = s.indexEntries ? s.indexEntryCount : 0;
    const std::uint32_t perPacket = MxfIndexEntriesPerSegment(IndexEntryFileSize(s));
    // Rounds up: 10,000 entries of 15 bytes give (10,000 + 4,367) / 4,368 = 3 packets. Without
    // entries, one packet is still written to carry the other items.
    const std::uint32_t packets = entries == 0 ? 1 : (entries + perPacket - 1) / perPacket;

    // Sized once and not resized later, because the views keep pointers into it.
    std::vector<std::uint8_t> extraUIDs(16u * (packets - 1));
    std::vector<IndexPacketView> views(packets);
    std::vector<std::uint64_t> valueLengths(packets);
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < packets; ++k) {
        IndexPacketView& v = views[k];
        v.firstEntry = k * perPacket;
        v.entryCount = std::min(entries - v.firstEntry, perPacket);
        v.startPosition = s.indexStartPosition + v.firstEntry;
        v.duration = s.indexDuration;
        if (packets > 1) {
            // Each packet covers its own entries; the last keeps what the
            // duration leaves (the closing entry adds none).
            const bool last = k + 1 == packets;
            // With 10,000 entries and a duration of 9,999, the first two packets cover 4,368 each
            // and the last 9,999 - 8,736 = 1,263, so MxfIndexTableParse adds them back to 9,999.
            // The floor of 0 covers a duration that ends before the last packet starts.
            v.duration = last ? std::max<std::int64_t>(0, s.indexDuration - v.firstEntry) : v.entryCount;
        }
        if (k == 0) {
            v.instanceUID = s.instanceUID;
        } else {
            MxfNewInstanceUID(&extraUIDs[16u * (k - 1)]);
            v.instanceUID = &extraUIDs[16u * (k - 1)];
        }
        // Measuring first gives each packet's length, which has to be written ahead of its value,
        // and the exact size for a single allocation.
        MxfCursor measure = MxfCursorForMeasure();
        const int rc = WalkIndexPacket(&measure, kMxfMeasure, s, v);
        if (rc != kMxfOk)
            return rc;
        valueLengths[k] = measure.pos - kIndexHeaderBytes;
        total += measure.pos;
    }

    auto* out = static_cast<std::uint8_t*>(std::malloc(total));
    if (!out)
        return kMxfNoMemory;
    MxfCursor cursor = MxfCursorForWrite(out, total);
    for (std::uint32_t k = 0; k < packets; ++k) {
        // Must come before the walk, which copies s.length into the packet.
        int rc = MxfBerEncode(s.length, sizeof s.length, 9, valueLengths[k]);
        if (rc == kMxfOk)
            rc = WalkIndexPacket(&cursor, kMxfWrite, s, views[k]);
        if (rc != kMxfOk) {
            std::free(out);
            return rc;
        }
    }
    // The record keeps the length of its first packet.
    MxfBerEncode(s.length, sizeof s.length, 9, valueLengths[0]);
    *buffer = out;
    *size = cursor.pos;
    return kMxfOk;
}

// The caller passes *segment as null and *consumed already initialised, because the bytes read are
// added to it. minRun and maxRun are given together or not at all. An error after the allocation
// leaves *segment set, and the caller must free it.
int MxfIndexSegmentParse(const std::uint8_t* bytes, std::size_t byteCount, MxfIndexTableSegment** segment,
                         std::size_t* consumed, std::uint32_t* minRun, std::uint32_t* maxRun)
{
    if (!bytes || !segment || !consumed || (minRun == nullptr) != (maxRun == nullptr))
        return kMxfNullArgument;
    if (*segment)
        return kMxfOutputInUse;
    if (byteCount < kMxfKeySize)
        return kMxfNeedMore;
    if (MxfClassifyKey(bytes, byteCount) != kMxfKeyIndexSegment)
        return kMxfNotIndexSegment;
    auto* s = static_cast<MxfIndexTableSegment*>(std::calloc(1, sizeof(MxfIndexTableSegment)));
    if (!s)
        return kMxfNoMemory;
    *segment = s;
    std::memcpy(s->key, bytes, 16);

    std::uint64_t valueLength = 0;
    std::size_t lengthSize = 0;
    const int berRc = MxfBerDecode(bytes + 16, byteCount - 16, &valueLength, &lengthSize);
    if (berRc != kMxfOk) {
        // A refused length still counts its first byte as read.
        *consumed += byteCount > 16 ? 17 : 16;
        return berRc;
    }
    MxfBerEncode(s->length, sizeof s->length, 9, valueLength);
    const std::size_t header = 16 + lengthSize;
    // With an incomplete value only the header counts as consumed, and the record holds just its
    // key and length.
    if (valueLength > byteCount - header) {
        *consumed += header;
        return kMxfNeedMore;
    }
    MxfCursor cursor = MxfCursorForRead(bytes + header, static_cast<std::size_t>(valueLength));
    IndexItemReader reader{&cursor, static_cast<std::int64_t>(valueLength)};
    const int rc = ReadIndexItems(reader, *s);
    *consumed += header + cursor.pos;
    if (rc == kMxfOk && minRun)
        MeasurePictureRuns(s->indexEntries, s->indexEntryCount, minRun, maxRun);
    return rc;
}

// Gathers a table that was split over several segments. Fill items between them are stepped over;
// any other key ends the table without error and is not counted in *consumed. The first segment
// supplies everything except the added entries, the entry size and the summed duration.
int MxfIndexTableParse(const std::uint8_t* bytes, std::size_t byteCount, MxfIndexTableSegment** segment,
                       std::size_t* consumed)
{
    if (!bytes || !segment || !consumed)
        return kMxfNullArgument;
    if (*segment)
        return kMxfOutputInUse;
    std::size_t at = 0;
    int rc = MxfIndexSegmentParse(bytes, byteCount, segment, &at, nullptr, nullptr);
    MxfIndexTableSegment* joined = *segment;
    while (rc == kMxfOk && at < byteCount) {
        const int kind = MxfClassifyKey(bytes + at, byteCount - at);
        if (kind == kMxfKeyFill) {
            MxfCursor c = MxfCursorForRead(bytes + at, byteCount - at);
            rc = MxfSkipItem(&c, 1, nullptr);
            at += c.pos;
            continue;
        }
        if (kind != kMxfKeyIndexSegment)
            break;
        MxfIndexTableSegment* next = nullptr;
        rc = MxfIndexSegmentParse(bytes + at, byteCount - at, &next, &at, nullptr, nullptr);
        // One joined record describes the inner arrays of all entries, so the counts must agree;
        // otherwise the writer could read past the end of a shorter array.
        if (rc == kMxfOk && (next->indexSID != joined->indexSID || next->bodySID != joined->bodySID ||
                             next->sliceCount != joined->sliceCount || next->posTableCount != joined->posTableCount))
            rc = kMxfLayout;
        if (rc == kMxfOk && next->indexEntryCount != 0) {
            const std::uint64_t count = std::uint64_t{joined->indexEntryCount} + next->indexEntryCount;
            if (count > std::numeric_limits<std::uint32_t>::max()) {
                rc = kMxfLayout;
            } else {
                // joined may have no entries yet, in which case realloc allocates afresh. If it
                // fails, the old block still belongs to joined.
                auto* grown = static_cast<MxfIndexEntry*>(
                    std::realloc(joined->indexEntries, static_cast<std::size_t>(count) * sizeof(MxfIndexEntry)));
                if (!grown) {
                    rc = kMxfNoMemory;
                } else {
                    // The entries' arrays move to the joined record.
                    std::memcpy(grown + joined->indexEntryCount, next->indexEntries,
                                next->indexEntryCount * sizeof(MxfIndexEntry));
                    std::free(next->indexEntries);
                    // Without this, MxfIndexSegmentFree would free the array a second time, along
                    // with the inner arrays joined now owns.
                    next->indexEntries = nullptr;
                    joined->indexEntries = grown;
                    joined->indexEntryCount = static_cast<std::uint32_t>(count);
                    joined->indexEntrySize = next->indexEntrySize;
                    next->indexEntryCount = 0;
                }
            }
        }
        // Durations a table sums past what its record holds describe no real essence.
        std::int64_t duration = 0;
        // Also applies to a segment without entries. The sum goes to a local so that joined keeps
        // its old duration on overflow.
        if (rc == kMxfOk && __builtin_add_overflow(joined->indexDuration, next->indexDuration, &duration))
            rc = kMxfLayout;
        if (rc == kMxfOk)
            joined->indexDuration = duration;
        // Runs on failure too, when next may be null or partly filled. After a join it releases
        // the emptied record and that segment's own delta entries.
        MxfIndexSegmentFree(next);
    }
    *consumed += at;
    return rc;
}

// The caller's pointer is not reset, which matters when it is reused, because both parsers refuse
// a non-null *segment.
void MxfIndexSegmentFree(MxfIndexTableSegment* segment)
{
    if (!segment)
        return;
    std::free(segment->deltaEntries);
    FreeIndexEntries(segment->indexEntries, segment->indexEntryCount);
    std::free(segment);
}
