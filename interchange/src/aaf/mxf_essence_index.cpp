/*
 * Answers where the edit units of MXF essence lie, from the index held in a property of an AAF
 * object. Each of the four queries binds the object and property, opens a reader, asks it and
 * drops it again. The reader is either the library's own index or a parser that walks the index
 * table segments in the property's stream. That parser and its segment records share one stream
 * position, so a method seeks before it reads, and Load puts back the position it found. The BER
 * length, key and fill helpers at the end work on the same kind of stream and are what the parser
 * advances with.
 */
#include "tessel/aaf/mxf_essence_index.h"

#include "tessel/aaf/mxf_labels.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>
#include <aafsdk/klv.h>
#include <platform/com.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// Held apart from the rest of the AAF layer, which the unity build compiles beside it.
namespace essence_index {
namespace {

using platform::ComPtr;

constexpr HRESULT kNullArgument = aafres::kNullParameter;
constexpr HRESULT kRangeTooLarge = static_cast<HRESULT>(0x8012016Cu);
constexpr HRESULT kMalformedSegment = static_cast<HRESULT>(0x801200CBu);
constexpr HRESULT kEndOfStream = aafres::kEndOfStream;
constexpr HRESULT kKeyCutShort = aafres::kBadFile;
constexpr HRESULT kOutOfMemory = aafres::kOutOfMemory;

// Exclusive limit on the edit units asked for at once: a smaller count fits the 32-bit count of
// the library's index and can be cast to a signed 64-bit value.
constexpr std::uint64_t kRangeLimit = std::uint64_t{1} << 32;
// 1 + 1 + 1 + 8 bytes. An entry may be longer, and ReadEntry then passes over the rest.
constexpr std::uint32_t kMinimumEntryLength = 11; // temporal offset, key-frame offset, flags, stream offset

const aafUID_t kFillItemKey = {0x03010210, 0x0100, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}};

// Fill is registered under two versions of the dictionary (byte 7 of the key
// 01 or 02); writers use both, so both are fill.
bool IsFillItem(const aafUID_t& key)
{
    // The AUID form keeps the leading eight bytes of the key in Data4, so byte 7 of the key is
    // Data4[7]. Overwriting it in a copy leaves the other 15 bytes to decide.
    aafUID_t anyVersion = key;
    anyVersion.Data4[7] = kFillItemKey.Data4[7];
    return KA::SameAUID(anyVersion, kFillItemKey);
}

// Leaves `*position` alone on failure, and goes through an aafInt64 because that need not be the
// same type as std::int64_t.
HRESULT StreamPosition(IAAFTypeDefStream* type, IAAFPropertyValue* value, std::int64_t* position)
{
    aafInt64 at = 0;
    const HRESULT hr = type->GetPosition(value, &at);
    if (SUCCEEDED(hr))
        *position = at;
    return hr;
}

// One value of a type of the dictionary, in host order.
HRESULT ReadTyped(IAAFTypeDefStream* type, IAAFPropertyValue* value, IAAFTypeDef* element, void* out,
                  std::uint32_t size)
{
    aafUInt32 read = 0;
    const HRESULT hr = type->ReadElements(value, element, size, static_cast<aafMemPtr_t>(out), &read);
    if (FAILED(hr))
        return hr;
    // A short read counts as the end of the stream, so callers never take a partly filled value
    // for a whole one.
    return read == size ? S_OK : kEndOfStream;
}

// The types an index entry is read with.
struct EntryTypes {
    ComPtr<IAAFTypeDef> int8;
    ComPtr<IAAFTypeDef> uint8;
    ComPtr<IAAFTypeDef> uint64;
};

// ---- readers ------------------------------------------------------------------------------------

class MvAIndexTableImpl {
public:
    MvAIndexTableImpl() = default;
    MvAIndexTableImpl(const MvAIndexTableImpl&) = delete;
    MvAIndexTableImpl& operator=(const MvAIndexTableImpl&) = delete;
    virtual ~MvAIndexTableImpl() = default;
    // Must return S_OK before the other methods are asked; both readers fill the state they answer
    // from here.
    virtual HRESULT Load() = 0;
    virtual std::int64_t GetEditUnitCount() = 0;
    virtual std::uint32_t GetEditUnitByteCount() = 0;
    // Both add what they write to *number.
    virtual HRESULT GetStreamOffsets(const std::int64_t* start, const std::uint64_t* count, std::uint64_t* offsets,
                                     std::uint64_t* number) = 0;
    virtual HRESULT GetIndexEntries(const std::int64_t* start, const std::uint64_t* count, AafMxfIndexEntry* entries,
                                    std::uint64_t* number) = 0;
};

// Asks the essence data of the AAF library for its index.
class MvAIndexTableViaEssenceData final : public MvAIndexTableImpl {
public:
    explicit MvAIndexTableViaEssenceData(IAAFEssenceIndexMXF* index) : m_index(index) {}

    HRESULT Load() override
    {
        // Both numbers are fetched once and kept, since the getters have no way to report a
        // failure.
        const HRESULT hr = m_index->GetEditUnitCount(&m_editUnitCount);
        if (FAILED(hr))
            return hr;
        return m_index->GetEditUnitByteCount(&m_editUnitByteCount);
    }
    std::int64_t GetEditUnitCount() override { return m_editUnitCount; }
    std::uint32_t GetEditUnitByteCount() override { return m_editUnitByteCount; }

    HRESULT GetIndexEntries(const std::int64_t* start, const std::uint64_t* count, AafMxfIndexEntry* entries,
                            std::uint64_t* number) override
    {
        if (*count >= kRangeLimit)
            return kRangeTooLarge;
        aafUInt32 read = 0;
        const HRESULT hr = m_index->GetIndexEntries(*start, static_cast<aafUInt32>(*count), entries, &read);
        // Callers start `*number` at zero, which makes this assignment equal to the sum the stream
        // reader builds.
        if (SUCCEEDED(hr))
            *number = read;
        return hr;
    }

    // Entries go through a bounded buffer, so that a large count asks for no large allocation.
    HRESULT GetStreamOffsets(const std::int64_t* start, const std::uint64_t* count, std::uint64_t* offsets,
                             std::uint64_t* number) override
    {
        if (*count >= kRangeLimit)
            return kRangeTooLarge;
        constexpr std::uint32_t kBlock = 4096;
        std::unique_ptr<AafMxfIndexEntry[]> block(new (std::nothrow) AafMxfIndexEntry[kBlock]);
        if (!block)
            return kOutOfMemory;
        std::uint64_t done = 0;
        // Asks block by block until the count is met or the index gives less than was asked. A
        // count of 10000 is asked as 4096, 4096 and 1808.
        while (done < *count) {
            const auto ask = static_cast<aafUInt32>(std::min<std::uint64_t>(*count - done, kBlock));
            aafUInt32 read = 0;
            // Tested before the addition below, which would otherwise overflow for a start near
            // the largest position. What was read so far still counts.
            if (*start > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(done))
                break; // past every edit unit an index can describe
            const HRESULT hr =
                m_index->GetIndexEntries(*start + static_cast<std::int64_t>(done), ask, block.get(), &read);
            // Offsets of earlier blocks are already in the caller's array by now, but `*number` is
            // not set, so the caller must go by the result.
            if (FAILED(hr))
                return hr;
            // Bounded by `ask` as well as `read`, so that a count larger than the request cannot
            // run past the block or the caller's array.
            for (aafUInt32 i = 0; i < read && i < ask; ++i)
                offsets[done + i] = block[i].streamOffset;
            done += std::min(read, ask);
            if (read < ask)
                break;
        }
        *number = done;
        return S_OK;
    }

private:
    ComPtr<IAAFEssenceIndexMXF> m_index;
    aafInt64 m_editUnitCount = 0;
    aafUInt32 m_editUnitByteCount = 0;
};

// One index table segment of a stream, found by the generic reader. It reads
// its entries only when asked.
class MvAIndexSegmentRecord {
public:
    // The record uses the same value and type as its reader and the other records. Reading from
    // one of them therefore moves the position for all of them.
    MvAIndexSegmentRecord(IAAFDictionary* dictionary, IAAFPropertyValue* value, IAAFTypeDefStream* type)
        : m_dictionary(dictionary), m_value(value), m_type(type)
    {
    }

    HRESULT Parse();
    // Goes to the first byte behind the segment, wherever the stream stands now. It needs a
    // successful Parse, which sets the start and the total size.
    HRESULT MoveAfter()
    {
        const HRESULT hr = m_type->SetPosition(m_value.get(), m_segmentPosition);
        return FAILED(hr) ? hr : Skip(m_totalSize);
    }
    // `first` counts entries within this segment, while `offsets` is filled from its element 0;
    // the caller has already advanced the pointer to the place this segment starts at.
    HRESULT ReadStreamOffsets(std::uint64_t first, std::int64_t count, std::uint64_t* offsets, std::uint64_t* number)
    {
        return ReadEntries(first, count, number,
                           [offsets](std::int64_t i, const AafMxfIndexEntry& e) { offsets[i] = e.streamOffset; });
    }
    HRESULT ReadIndexEntries(std::uint64_t first, std::int64_t count, AafMxfIndexEntry* entries, std::uint64_t* number)
    {
        return ReadEntries(first, count, number,
                           [entries](std::int64_t i, const AafMxfIndexEntry& e) { entries[i] = e; });
    }

    std::int64_t IndexStartPosition() const { return m_indexStartPosition; }
    std::uint32_t EntryCount() const { return m_entryCount; }
    std::uint32_t EditUnitByteCount() const { return m_editUnitByteCount; }
    // Whether the segment holds the edit unit, or holds no entries at all.
    bool Covers(std::int64_t unit) const
    {
        // The first test makes the unsigned difference the distance from the start, without the
        // overflow a signed subtraction could have. With start 100 and 50 entries, unit 149 gives
        // 49 and is covered, unit 150 gives 50 and is not.
        return unit >= m_indexStartPosition &&
               (m_entryCount == 0 ||
                static_cast<std::uint64_t>(unit) - static_cast<std::uint64_t>(m_indexStartPosition) < m_entryCount);
    }

private:
    // Moves relative to the present position. Zero returns without touching the stream, and a sum
    // beyond the signed 64-bit range is refused before it is formed.
    HRESULT Skip(std::int64_t bytes)
    {
        if (bytes == 0)
            return S_OK;
        std::int64_t at = 0;
        const HRESULT hr = StreamPosition(m_type.get(), m_value.get(), &at);
        if (FAILED(hr))
            return hr;
        if (bytes > 0 && at > std::numeric_limits<std::int64_t>::max() - bytes)
            return kMalformedSegment;
        return m_type->SetPosition(m_value.get(), at + bytes);
    }
    HRESULT LookupType(const aafUID_t& id, ComPtr<IAAFTypeDef>& out)
    {
        return m_dictionary->LookupTypeDef(id, out.put());
    }
    HRESULT Read(IAAFTypeDef* element, void* out, std::uint32_t size)
    {
        return ReadTyped(m_type.get(), m_value.get(), element, out, size);
    }
    HRESULT ReadEntry(const EntryTypes& types, AafMxfIndexEntry* entry);
    template <typename Store>
    HRESULT ReadEntries(std::uint64_t first, std::int64_t count, std::uint64_t* number, Store store);

    ComPtr<IAAFDictionary> m_dictionary;
    ComPtr<IAAFPropertyValue> m_value;
    ComPtr<IAAFTypeDefStream> m_type;
    // Stream position of the first byte of the segment's key.
    std::int64_t m_segmentPosition = 0;
    // Bytes of key, length field and value together, which is the distance to whatever follows the
    // segment.
    std::int64_t m_totalSize = 0;
    // Position of the entry count. The entries themselves begin 8 bytes later, after the count and
    // the entry length.
    std::int64_t m_entryArrayPosition = 0;
    std::uint32_t m_entryCount = 0;
    // Distance in bytes from one entry to the next, and at least kMinimumEntryLength whenever
    // there are entries.
    std::uint32_t m_entryLength = 0;
    std::int64_t m_indexStartPosition = 0;
    std::int64_t m_indexDuration = 0;
    // Size shared by all edit units of the segment, or 0 when the sizes vary and the entries give
    // the offsets.
    std::uint32_t m_editUnitByteCount = 0;
};

// Reads the fixed facts of one segment and notes where its entries lie without reading them.
// Behind the 16-byte key and the BER length comes a run of items, each a two-byte tag, a two-byte
// length and a value. The stream must stand on the key. Once the scan has begun, the position
// returns there on success and failure alike, so the caller moves on with MoveAfter.
HRESULT MvAIndexSegmentRecord::Parse()
{
    ComPtr<IAAFTypeDef> tagType, lengthType, uint32Type, positionType, lengthOfType;
    HRESULT hr = LookupType(kAAFTypeID_UInt16, tagType);
    if (SUCCEEDED(hr))
        hr = LookupType(kAAFTypeID_UInt16, lengthType);
    if (SUCCEEDED(hr))
        hr = LookupType(kAAFTypeID_UInt32, uint32Type);
    if (SUCCEEDED(hr))
        hr = LookupType(kAAFTypeID_PositionType, positionType);
    if (SUCCEEDED(hr))
        hr = LookupType(kAAFTypeID_LengthType, lengthOfType);
    if (SUCCEEDED(hr))
        hr = StreamPosition(m_type.get(), m_value.get(), &m_segmentPosition);
    if (FAILED(hr))
        return hr;

    bool sawEntries = false, sawStart = false, sawDuration = false;
    // In Load, AafMxfSkipFillItems has just read a whole key here and stepped back, so these 16
    // bytes exist.
    Skip(16); // the key, which the scan does not test
    std::uint32_t counter = 0;
    std::uint64_t length = 0;
    hr = AafMxfReadBerLength(m_value.get(), m_type.get(), &length, &counter);
    const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - m_segmentPosition);
    if (SUCCEEDED(hr) && length > room - 16 - counter)
        hr = kMalformedSegment; // a length no stream can hold
    // A segment at 1000 whose length field takes 4 bytes and says 200 ends at 1000 + 16 + 4 + 200
    // = 1220, and its total size is 220.
    const std::int64_t end = SUCCEEDED(hr) ? m_segmentPosition + 16 + counter + static_cast<std::int64_t>(length) : 0;
    // A segment cut short by the end of the stream is refused whole, rather than read as if its length were true.
    aafInt64 streamSize = 0;
    if (SUCCEEDED(hr) && SUCCEEDED(hr = m_type->GetSize(m_value.get(), &streamSize)) && end > streamSize)
        hr = kMalformedSegment;
    if (SUCCEEDED(hr))
        m_totalSize = end - m_segmentPosition;

    // One item a pass. Landing exactly on `end` finishes the set; landing beyond it means that an
    // item claimed more bytes than the segment has, and the segment is refused.
    while (SUCCEEDED(hr)) {
        std::int64_t at = 0;
        if (FAILED(hr = StreamPosition(m_type.get(), m_value.get(), &at)))
            break;
        if (at > end) {
            hr = kMalformedSegment;
            break;
        }
        if (at == end)
            break;
        aafUInt16 tag = 0, localLength = 0;
        if (FAILED(hr = Read(tagType.get(), &tag, 2)))
            break;
        if (tag == 0) {
            hr = kMalformedSegment;
            break;
        }
        if (FAILED(hr = Read(lengthType.get(), &localLength, 2)))
            break;
        // A `break` in these cases leaves the switch and not the loop. A failure travels in `hr`,
        // which the loop condition tests next.
        switch (tag) {
        case 0x3F0A:
            // The array's position is taken before its count is read, because ReadEntries counts
            // its 8 header bytes from there.
            if (FAILED(hr = StreamPosition(m_type.get(), m_value.get(), &m_entryArrayPosition)) ||
                FAILED(hr = Read(uint32Type.get(), &m_entryCount, 4)) ||
                FAILED(hr = Read(uint32Type.get(), &m_entryLength, 4)))
                break;
            sawEntries = true;
            // Entries shorter than their fixed fields, or more of them than the segment holds,
            // are refused here, before any caller sizes an array by the count.
            if (const std::int64_t left = end - m_entryArrayPosition - 8;
                m_entryCount != 0 && (m_entryLength < kMinimumEntryLength || left < 0 ||
                                      std::uint64_t{m_entryCount} * m_entryLength > static_cast<std::uint64_t>(left))) {
                // `left` is the room behind the 8 header bytes. With 100 bytes left, 9 entries of
                // 11 bytes (99) pass and 10 (110) are refused. The product is formed in 64 bits,
                // where two 32-bit factors cannot overflow.
                hr = kMalformedSegment;
                break;
            }
            // The array's size comes from its own header and not from `localLength`, whose two
            // bytes could express no more than 65535.
            hr = Skip(static_cast<std::int64_t>(std::uint64_t{m_entryCount} * m_entryLength));
            break;
        case 0x3F0C:
            if (SUCCEEDED(hr = Read(positionType.get(), &m_indexStartPosition, 8)))
                sawStart = true;
            break;
        case 0x3F0D:
            if (SUCCEEDED(hr = Read(lengthOfType.get(), &m_indexDuration, 8)))
                sawDuration = true;
            break;
        // The one field here that may be missing without a flag to say so: it then stays 0, which
        // stands for sizes that vary.
        case 0x3F05: hr = Read(uint32Type.get(), &m_editUnitByteCount, 4); break;
        // Items the index has no use for are passed over by their stated length, so further tags
        // do no harm.
        default: hr = Skip(localLength); break;
        }
    }
    // The stream ending inside the segment ends its set.
    if (hr == kEndOfStream)
        hr = S_OK;
    // Start and duration are required in either case. A segment without an entry array passes if
    // it states a size for its edit units, as constant-size essence needs no entries.
    if (SUCCEEDED(hr))
        hr = (sawEntries || m_editUnitByteCount != 0) && sawStart && sawDuration ? S_OK : kMalformedSegment;
    m_type->SetPosition(m_value.get(), m_segmentPosition);
    return hr;
}

HRESULT MvAIndexSegmentRecord::ReadEntry(const EntryTypes& types, AafMxfIndexEntry* entry)
{
    // A short field of the first three is left cleared; the stream offset is required.
    std::int64_t consumed = 0;
    if (SUCCEEDED(Read(types.int8.get(), &entry->temporalOffset, 1)))
        consumed += 1;
    if (SUCCEEDED(Read(types.int8.get(), &entry->keyFrameOffset, 1)))
        consumed += 1;
    if (SUCCEEDED(Read(types.uint8.get(), &entry->flags, 1)))
        consumed += 1;
    // A failure here, the end of the stream included, drops the entry: ReadEntries stores and
    // counts it after this method has succeeded.
    const HRESULT hr = Read(types.uint64.get(), &entry->streamOffset, 8);
    if (FAILED(hr))
        return hr;
    // Only fields that were read count as consumed, so the skip ends at the next entry. With
    // entries of 15 bytes, 11 are read and 4 skipped; with 11, nothing is skipped.
    consumed += 8;
    // Slice offsets and the pos table of the entry are passed over.
    return Skip(static_cast<std::int64_t>(m_entryLength) - consumed);
}

// Reads up to `count` entries from entry `first` on and passes each to `store` with its index in
// this run. The end of the stream is a success with fewer entries, so the caller learns from
// `*number` how many it got. Other failures are returned, with the entries before them already
// stored and counted.
template <typename Store>
HRESULT MvAIndexSegmentRecord::ReadEntries(std::uint64_t first, std::int64_t count, std::uint64_t* number, Store store)
{
    HRESULT hr = m_type->SetPosition(m_value.get(), m_entryArrayPosition);
    // The 8 bytes are the count and the entry length. For entry 5 of 11 bytes each, the stream
    // goes to 8 + 55 = 63 bytes past the array's position.
    if (FAILED(hr) || FAILED(hr = Skip(static_cast<std::int64_t>(8 + std::uint64_t{m_entryLength} * first))))
        return hr;
    if (count <= 0)
        return S_OK;
    EntryTypes types;
    if (FAILED(hr = LookupType(kAAFTypeID_Int8, types.int8)) ||
        FAILED(hr = LookupType(kAAFTypeID_UInt8, types.uint8)) ||
        FAILED(hr = LookupType(kAAFTypeID_UInt64, types.uint64)))
        return hr;
    for (std::int64_t i = 0; i < count; ++i) {
        // Made afresh for each entry, so a field that ReadEntry leaves unread is zero and not the
        // value of the entry before.
        AafMxfIndexEntry entry{};
        if (FAILED(hr = ReadEntry(types, &entry)))
            break;
        store(i, entry);
        ++*number;
    }
    return hr == kEndOfStream ? S_OK : hr;
}

// Reads the index table segments itself from the bytes of a stream property.
class MvAIndexTableViaGenericStream final : public MvAIndexTableImpl {
public:
    MvAIndexTableViaGenericStream(IAAFDictionary* dictionary, IAAFPropertyValue* value)
        : m_dictionary(dictionary), m_value(value)
    {
    }
    // The value's type as a stream: fails for a property that is no stream.
    HRESULT TakeStreamType()
    {
        // Has to succeed before Load, which uses the stream type without testing it.
        ComPtr<IAAFTypeDef> type;
        HRESULT hr = m_value->GetType(type.put());
        if (FAILED(hr))
            return hr;
        m_type = KA::QueryAAF<IAAFTypeDefStream>(type.get(), &hr);
        return hr;
    }

    HRESULT Load() override;
    std::int64_t GetEditUnitCount() override
    {
        // Counts entries, so a segment that gives just a size for its edit units adds nothing.
        std::int64_t count = 0;
        for (const auto& s : m_segments)
            count += s->EntryCount();
        return count;
    }
    std::uint32_t GetEditUnitByteCount() override
    {
        // The first segment speaks for the whole index, and an index without segments gives 0, the
        // same as one with varying sizes.
        return m_segments.empty() ? 0 : m_segments.front()->EditUnitByteCount();
    }
    HRESULT GetStreamOffsets(const std::int64_t* start, const std::uint64_t* count, std::uint64_t* offsets,
                             std::uint64_t* number) override
    {
        // `place` is the number of offsets already written by earlier segments, so the runs of
        // successive segments join in the caller's array without a gap.
        return ReadRange(
            start, count, number,
            [offsets](MvAIndexSegmentRecord& s, std::uint64_t h, std::int64_t n, std::uint64_t place,
                      std::uint64_t* written) { return s.ReadStreamOffsets(h, n, offsets + place, written); });
    }
    HRESULT GetIndexEntries(const std::int64_t* start, const std::uint64_t* count, AafMxfIndexEntry* entries,
                            std::uint64_t* number) override
    {
        return ReadRange(
            start, count, number,
            [entries](MvAIndexSegmentRecord& s, std::uint64_t h, std::int64_t n, std::uint64_t place,
                      std::uint64_t* written) { return s.ReadIndexEntries(h, n, entries + place, written); });
    }

private:
    template <typename ReadSome>
    HRESULT ReadRange(const std::int64_t* start, const std::uint64_t* count, std::uint64_t* number, ReadSome read);

    ComPtr<IAAFDictionary> m_dictionary;
    ComPtr<IAAFPropertyValue> m_value;
    ComPtr<IAAFTypeDefStream> m_type;
    // Kept in the order of the stream; they are not sorted by start position.
    std::vector<std::unique_ptr<MvAIndexSegmentRecord>> m_segments;
};

// Walks the stream from its beginning and keeps a record of each segment, with fill passed over.
// An empty stream, or one of nothing but fill, loads successfully as an index without segments.
HRESULT MvAIndexTableViaGenericStream::Load()
{
    std::int64_t kept = 0;
    HRESULT hr = StreamPosition(m_type.get(), m_value.get(), &kept);
    if (FAILED(hr))
        return hr;
    hr = m_type->SetPosition(m_value.get(), 0);
    while (SUCCEEDED(hr)) {
        // This is also how the walk ends: with no byte left to read as a key, the result is
        // kEndOfStream. A key cut short gives another code and fails the load.
        if ((hr = AafMxfSkipFillItems(m_value.get(), m_type.get())) != S_OK)
            break;
        std::unique_ptr<MvAIndexSegmentRecord> record(
            new (std::nothrow) MvAIndexSegmentRecord(m_dictionary.get(), m_value.get(), m_type.get()));
        if (!record) {
            hr = kOutOfMemory;
            break;
        }
        if (FAILED(hr = record->Parse()))
            break;
        m_segments.push_back(std::move(record));
        // Parse has gone back to the segment's key; without this step the loop would read the same
        // segment again.
        hr = m_segments.back()->MoveAfter();
    }
    // The loop runs until something stops it, so the end of the stream is the good outcome. After
    // anything else the segments found so far are dropped, and no partial index remains.
    if (hr == kEndOfStream)
        hr = S_OK;
    else
        m_segments.clear();
    m_type->SetPosition(m_value.get(), kept);
    return hr;
}

// Finds the segments that cover the first and last edit unit and reads from one through the other.
// With segments for units 0 to 99 and 100 to 199, a start of 90 and a count of 20 take 10 entries
// from entry 90 of the first segment and 10 from entry 0 of the second, placed at 0 and 10.
template <typename ReadSome>
HRESULT MvAIndexTableViaGenericStream::ReadRange(const std::int64_t* start, const std::uint64_t* count,
                                                 std::uint64_t* number, ReadSome read)
{
    if (*count >= kRangeLimit)
        return kRangeTooLarge;
    if (*count == 0)
        return S_OK;
    if (*start > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(*count - 1))
        return S_OK; // past every edit unit an index can describe
    const std::int64_t last = *start + static_cast<std::int64_t>(*count - 1);
    // Both begin past the last segment, which means different things: if no segment covers the
    // start, nothing is read, but if none covers the last unit, reading runs on through the final
    // segment and yields what there is. Asking for 20 units from 190 in an index that ends at 199
    // gives 10.
    std::size_t first = m_segments.size(), end = m_segments.size();
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i]->Covers(*start))
            first = i;
        if (m_segments[i]->Covers(last))
            end = i + 1;
    }
    // Not an error: the caller sees S_OK and an unchanged `*number`.
    if (first == m_segments.size() || end <= first)
        return S_OK;
    std::uint64_t remaining = *count, place = 0;
    HRESULT hr = S_OK;
    for (std::size_t i = first; i < end; ++i) {
        MvAIndexSegmentRecord& segment = *m_segments[i];
        // Entries of this segment that lie before the wanted start. It is 0 for a segment that
        // begins at the start or after it.
        const std::uint64_t h =
            *start > segment.IndexStartPosition()
                ? static_cast<std::uint64_t>(*start) - static_cast<std::uint64_t>(segment.IndexStartPosition())
                : 0;
        // Never more than the segment has left or the caller's array has room for, and 0 for a
        // segment without entries.
        const std::int64_t n =
            h >= segment.EntryCount()
                ? 0
                : static_cast<std::int64_t>(std::min<std::uint64_t>(segment.EntryCount() - h, remaining));
        std::uint64_t written = 0;
        hr = read(segment, h, n, place, &written);
        *number += written;
        remaining -= written;
        place += written;
    }
    return hr;
}

// ---- the binding of one object and one property to a reader -----------------------------------------

class AafMxfEssenceIndex {
public:
    AafMxfEssenceIndex(IAAFObject* object, const aafUID_t& property) : m_object(object), m_property(property) {}

    HRESULT Open();
    // With no reader, as before a successful Open, the counts are 0 and the range queries below
    // succeed without writing.
    std::int64_t GetEditUnitCount() { return m_reader ? m_reader->GetEditUnitCount() : 0; }
    std::uint32_t GetEditUnitByteCount() { return m_reader ? m_reader->GetEditUnitByteCount() : 0; }
    HRESULT GetStreamOffsets(const std::int64_t* start, const std::uint64_t* count, std::uint64_t* offsets,
                             std::uint64_t* number)
    {
        return m_reader ? m_reader->GetStreamOffsets(start, count, offsets, number) : S_OK;
    }
    HRESULT GetIndexEntries(const std::int64_t* start, const std::uint64_t* count, AafMxfIndexEntry* entries,
                            std::uint64_t* number)
    {
        return m_reader ? m_reader->GetIndexEntries(start, count, entries, number) : S_OK;
    }

private:
    ComPtr<IAAFObject> m_object;
    aafUID_t m_property;
    std::unique_ptr<MvAIndexTableImpl> m_reader;
};

// Tries the library's index first, for the sample index property, and otherwise reads the
// property's stream itself. `m_reader` is set after a load has returned S_OK, so a failed Open
// leaves no half-loaded reader behind.
HRESULT AafMxfEssenceIndex::Open()
{
    // The library's own index of the essence data answers for the sample index when it can.
    if (auto index = KA::QueryAAF<IAAFEssenceIndexMXF>(m_object.get());
        index && KA::SameAUID(m_property, kAAFPropID_EssenceData_SampleIndex)) {
        std::unique_ptr<MvAIndexTableImpl> reader(new (std::nothrow) MvAIndexTableViaEssenceData(index.get()));
        // A failure here is not reported; the stream reader below gets its turn instead.
        if (reader && reader->Load() == S_OK) {
            m_reader = std::move(reader);
            return S_OK;
        }
    }
    ComPtr<IAAFClassDef> classDef;
    ComPtr<IAAFPropertyDef> propertyDef;
    ComPtr<IAAFPropertyValue> value;
    ComPtr<IAAFDictionary> dictionary;
    // Each step needs the result of an earlier one or the object itself, and the first failure is
    // what the caller gets, for example when the object does not have the property.
    HRESULT hr = m_object->GetDefinition(classDef.put());
    if (SUCCEEDED(hr))
        hr = classDef->LookupPropertyDef(m_property, propertyDef.put());
    if (SUCCEEDED(hr))
        hr = m_object->GetPropertyValue(propertyDef.get(), value.put());
    if (SUCCEEDED(hr))
        hr = m_object->GetDictionary(dictionary.put());
    if (FAILED(hr))
        return hr;
    std::unique_ptr<MvAIndexTableViaGenericStream> reader(
        new (std::nothrow) MvAIndexTableViaGenericStream(dictionary.get(), value.get()));
    if (!reader)
        return kOutOfMemory;
    if (FAILED(hr = reader->TakeStreamType()))
        return hr;
    if ((hr = reader->Load()) == S_OK)
        m_reader = std::move(reader);
    return hr;
}

HRESULT AafMxfCreateEssenceIndex(IAAFObject* object, const aafUID_t& property, std::unique_ptr<AafMxfEssenceIndex>* out)
{
    if (!object || !out)
        return kNullArgument;
    // Replaces whatever `*out` held, and leaves it empty when memory runs out.
    out->reset(new (std::nothrow) AafMxfEssenceIndex(object, property));
    return *out ? S_OK : kOutOfMemory;
}

// Binds, opens, asks; the binding is gone when the call returns.
template <typename Query> HRESULT WithEssenceIndex(IAAFObject* object, const aafUID_t& property, Query query)
{
    // Nothing is kept between calls, so the index is loaded anew for every query. One call for a
    // range costs far less than one call for each edit unit in it.
    std::unique_ptr<AafMxfEssenceIndex> index;
    HRESULT hr = AafMxfCreateEssenceIndex(object, property, &index);
    if (FAILED(hr) || FAILED(hr = index->Open()))
        return hr;
    return query(*index);
}

} // namespace
} // namespace essence_index

HRESULT AafMxfGetEditUnitCount(IAAFObject* object, const aafUID_t& property, std::int64_t* count)
{
    using namespace essence_index;
    if (!object || !count)
        return kNullArgument;
    return WithEssenceIndex(object, property, [count](AafMxfEssenceIndex& index) {
        *count = index.GetEditUnitCount();
        return S_OK;
    });
}

HRESULT AafMxfGetEditUnitByteCount(IAAFObject* object, const aafUID_t& property, std::uint32_t* bytes)
{
    using namespace essence_index;
    if (!object || !bytes)
        return kNullArgument;
    return WithEssenceIndex(object, property, [bytes](AafMxfEssenceIndex& index) {
        *bytes = index.GetEditUnitByteCount();
        return S_OK;
    });
}

HRESULT AafMxfGetIndexEntries(IAAFObject* object, const aafUID_t& property, const std::int64_t* start,
                              const std::uint64_t* count, AafMxfIndexEntry* entries, std::uint64_t* written)
{
    using namespace essence_index;
    // A count of zero is refused as an argument error here, whereas AafMxfGetEditUnitOffsets lets
    // it through.
    if (!object || !start || !count || !entries || !written || *count == 0)
        return kNullArgument;
    return WithEssenceIndex(object, property, [&](AafMxfEssenceIndex& index) {
        std::uint64_t number = 0;
        const HRESULT hr = index.GetIndexEntries(start, count, entries, &number);
        // May be less than `*count` when the index ends early; on failure `*written` keeps its old
        // value.
        if (SUCCEEDED(hr))
            *written = number;
        return hr;
    });
}

// Gives the offset of each edit unit in the range and, when `sizes` is not null, its size.
// Constant sizes are computed and varying ones are taken from the entries. `*number` is set on
// success alone and says how many elements are valid.
HRESULT AafMxfGetEditUnitOffsets(IAAFObject* object, const aafUID_t& property, const std::int64_t* start,
                                 const std::uint64_t* count, std::uint64_t* offsets, std::uint64_t* sizes,
                                 std::uint64_t* number)
{
    using namespace essence_index;
    if (!object || !start || !count || !offsets || !number)
        return kNullArgument;
    return WithEssenceIndex(object, property, [&](AafMxfEssenceIndex& index) {
        // Constant-size edit units lie at whole multiples of their size.
        if (const std::uint32_t bytes = index.GetEditUnitByteCount(); bytes != 0) {
            if (*count >= kRangeLimit)
                return kRangeTooLarge;
            for (std::uint64_t i = 0; i < *count; ++i) {
                // With edit units of 1000 bytes, a start of 3 gives 3000, 4000 and so on. The
                // entries are not consulted.
                offsets[i] = (static_cast<std::uint64_t>(*start) + i) * bytes;
                if (sizes)
                    sizes[i] = bytes;
            }
            *number = *count;
            return S_OK;
        }
        std::uint64_t found = 0;
        HRESULT hr = index.GetStreamOffsets(start, count, offsets, &found);
        if (FAILED(hr))
            return hr;
        if (sizes && found > 0) {
            // An entry holds no size, so each is the distance to the next offset: 0, 500 and 900
            // give 500 and 400, and leave the third open.
            for (std::uint64_t i = 0; i + 1 < found; ++i)
                sizes[i] = offsets[i + 1] - offsets[i];
            // The last size reaches to the next edit unit's offset, when the index has one.
            const std::uint64_t one = 1;
            std::uint64_t following = 0, got = 0;
            if (*start <= std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(found)) {
                // With a start of 10 and 3 offsets found, this asks for unit 13. If that lies at
                // 1400 and unit 12 at 900, the last size is 500.
                const std::int64_t next = *start + static_cast<std::int64_t>(found);
                if (FAILED(hr = index.GetStreamOffsets(&next, &one, &following, &got)))
                    return hr;
            }
            // 0 stands for a last size that is not known because the index has no further entry.
            sizes[found - 1] = got == 1 ? following - offsets[found - 1] : 0;
        }
        *number = found;
        return S_OK;
    });
}

// Reads a BER length at the present position and leaves the stream behind it. The bytes 83 00 01
// 00 give a length of 256 and add 4 to `*counter`. The counter is added to and not reset, so
// callers set it to 0 first; they need it to work out where the value begins and ends.
HRESULT AafMxfReadBerLength(IAAFPropertyValue* value, IAAFTypeDefStream* type, std::uint64_t* length,
                            std::uint32_t* counter)
{
    using namespace essence_index;
    if (!value || !type || !length || !counter)
        return kNullArgument;
    // The stream is read a byte at a time, each counted as it comes.
    HRESULT failure = S_OK;
    const auto take = [&](std::uint8_t* bytes, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            aafUInt32 read = 0;
            const HRESULT hr = type->Read(value, 1, bytes + i, &read);
            *counter += read;
            if (FAILED(hr) || read != 1) {
                // Kept outside the lambda, since the BER reader learns no more from it than true
                // or false, and the caller should get the stream's own code.
                failure = FAILED(hr) ? hr : kEndOfStream;
                return false;
            }
        }
        return true;
    };
    // 0x80, the indefinite form, reads as 0; longer forms keep their low 64 bits.
    unsigned used = 0;
    return aafsdk::klv::ReadBERFrom(take, {.indefiniteReadsZero = true, .keepLow64 = true}, *length, used) ==
                   aafsdk::klv::BERRead::Ok
               ? S_OK
               : failure;
}

// Reads 16 bytes as a key and leaves the stream behind them. When the read fails or falls short,
// the stream goes back to where it was. kEndOfStream means that not one byte was left, which Load
// relies on to tell a finished stream from a damaged one.
HRESULT AafMxfReadKey(IAAFPropertyValue* value, IAAFTypeDefStream* type, aafUID_t* key)
{
    using namespace essence_index;
    if (!value || !type || !key)
        return kNullArgument;
    std::int64_t at = 0;
    HRESULT hr = StreamPosition(type, value, &at);
    if (FAILED(hr))
        return hr;
    std::uint8_t ul[16] = {};
    aafUInt32 read = 0;
    hr = type->Read(value, sizeof ul, ul, &read);
    if (SUCCEEDED(hr) && read == sizeof ul)
        return AafMxfULToAUID(ul, key);
    // A short read is the end of the stream too; bytes before it are a key cut short.
    if (SUCCEEDED(hr) || hr == kEndOfStream)
        hr = read > 0 ? kKeyCutShort : kEndOfStream;
    type->SetPosition(value, at);
    return hr;
}

// Leaves the stream on the key of the first item that is not fill. With no such item left, it
// returns the kEndOfStream of AafMxfReadKey.
HRESULT AafMxfSkipFillItems(IAAFPropertyValue* value, IAAFTypeDefStream* type)
{
    using namespace essence_index;
    if (!value || !type)
        return kNullArgument;
    for (;;) {
        std::int64_t at = 0;
        aafUID_t key{};
        HRESULT hr = StreamPosition(type, value, &at);
        if (FAILED(hr) || FAILED(hr = AafMxfReadKey(value, type, &key)))
            return hr;
        // The key has been read to test it, so the stream steps back and the caller finds the item
        // whole.
        if (!IsFillItem(key))
            return type->SetPosition(value, at);
        std::uint32_t counter = 0;
        std::uint64_t length = 0;
        if (FAILED(hr = AafMxfReadBerLength(value, type, &length, &counter)))
            return hr;
        // Room left for the value behind key and length field; a longer value would overflow the
        // sum below.
        const std::uint64_t room =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - at) - 16 - counter;
        if (length > room)
            return kMalformedSegment;
        // Fill at position 0 with a 4-byte length field that says 100 puts the next key at 0 + 16
        // + 4 + 100 = 120.
        if (FAILED(hr = type->SetPosition(value, at + 16 + counter + static_cast<std::int64_t>(length))))
            return hr;
    }
}
