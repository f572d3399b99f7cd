/*
 * Ties a container's essence data to its place in the MXF file: labels, stream offset, length,
 * operational pattern and sample index. GetEssenceOffset finds the start of the first frame and
 * keeps it in m_essenceOffset, from which SetEssenceLength, WriteIndexTable and GetIndexEntries
 * count. WriteIndexTable refuses to run before that offset is known, while GetIndexEntries fetches
 * it itself. SetEssenceLabels stores the element key that WriteIndexTable later turns into a track
 * number. WriteIndexTable makes an index segment from frame records, and GetIndexEntries makes
 * frame records from a segment.
 */
#include "tessel/aaf/container.h"

#include "aaf/aaf_query.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/aaf/mob.h"
#include "tessel/aaf/mxf_labels.h"
#include "tessel/aaf/sound_descriptors.h"
#include "tessel/mxf_index.h"

#include <kestral/video_compression_id.h>
#include <platform/byte_fields.h>
#include <platform/com.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace KA {

namespace {

// The essence stream and the sample index of the essence data.
constexpr aafUID_t kEssenceStreamProperty = {
    0x04070200, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
constexpr aafUID_t kIndexStreamProperty = {
    0x06010102, 0x0100, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
constexpr std::uint8_t kDescriptiveScheme[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                 0x0D, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x00};
// A template: BuildOperationalPattern works on a copy and sets byte 13 by the slots it finds.
constexpr std::uint8_t kOPAtom[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02,
                                      0x0D, 0x01, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
constexpr std::uint8_t kIndexSegmentKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                               0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
// One frame record as exchanged with callers: bytes 0 to 7 hold the frame's absolute offset and
// bytes 8 to 11 its size, both little-endian. The other 20 bytes are not read here and are zero in
// records made here.
constexpr std::size_t kFrameRecordSize = 32;

// A 16-byte label as the caller's four 32-bit words hold it in memory (little-endian words).
void LabelFromWords(const ULONG* words, std::uint8_t* label)
{
    // Shifts take the lowest byte of each word first whatever the host's byte order: 0x342B0E06
    // becomes 06 0E 2B 34.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            label[w * 4 + b] = static_cast<std::uint8_t>((words[w] >> (8 * b)) & 0xFF);
}

// Writes byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p. It is the counterpart of platform::LoadLE64.
void WriteLE64(BYTE* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

void WriteLE32(BYTE* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

// These deleters let the early returns below give memory back through the function that matches
// its allocator.
struct SegmentFree {
    void operator()(MxfIndexTableSegment* s) const { MxfIndexSegmentFree(s); }
};
struct MxfBufferFree {
    void operator()(std::uint8_t* p) const { MxfFree(p); }
};
struct TaskMemFree {
    void operator()(void* p) const { CoTaskMemFree(p); }
};

// The digital image descriptor behind an essence descriptor wrapper, or null.
DigitalImageDescriptor* ImageDescriptorOf(HJ::FileDescriptorIF* descriptor)
{
    // Sound descriptors give null here, and callers branch on that. No reference is added, so the
    // result is usable only while the descriptor itself is held.
    return dynamic_cast<DigitalImageDescriptor*>(descriptor);
}

} // namespace

// The first four words are the essence container label, the last four the key of the essence
// element.
HRESULT Container::SetEssenceLabels(const ULONG values[8])
{
    if (!values)
        return E_POINTER;
    if (!m_header)
        return E_FAIL;
    // Comes before the essence check, so a header without essence data gets the scheme too,
    // although the call then returns E_FAIL.
    AafMxfAddDescriptiveScheme(m_header.get(), kDescriptiveScheme);
    if (!m_essenceData)
        return E_FAIL;
    HJ::FileMobIF* file = nullptr;
    HRESULT hr = GetEssenceFileMob(&file);
    if (FAILED(hr))
        return hr;
    HJ::FileDescriptorIF* descriptor = nullptr;
    hr = file->GetFileDescriptor(&descriptor);
    file->Release();
    if (FAILED(hr))
        return hr;
    // The descriptor is let go unused: fetching it serves as a check, and a file mob that cannot
    // give one stops the call before the labels below are set.
    descriptor->Release();
    std::uint8_t containerLabel[16];
    std::uint8_t elementKey[16];
    LabelFromWords(values, containerLabel);
    LabelFromWords(values + 4, elementKey);
    if (FAILED(hr = AafMxfRegisterHeaderLabel(m_header.get(), containerLabel)))
        return hr;
    auto object = QueryAAF<IAAFObject>(m_essenceData.get(), &hr);
    if (FAILED(hr))
        return hr;
    // Kept for WriteIndexTable, which builds the track number from the last four bytes.
    std::memcpy(m_essenceElementKey.data(), elementKey, 16);
    return AafMxfSetPropertyLabel(object.get(), kEssenceStreamProperty, elementKey);
}

// Has the essence stream placed, reads its position back from the stream property and adds the
// first frame's offset for pictures. The sum is cached, so later calls return without touching the
// file.
HRESULT Container::GetEssenceOffset(ULONGLONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_essenceData)
        return E_FAIL;
    // 0 stands for "not found yet", here and in WriteIndexTable and GetIndexEntries.
    if (m_essenceOffset != 0) {
        *out = m_essenceOffset;
        return S_OK;
    }
    HRESULT hr = S_OK;
    auto object = QueryAAF<IAAFObject>(m_essenceData.get(), &hr);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = AafMxfSetPropertyNumber(object.get(), kEssenceStreamProperty, 8192)))
        return hr;
    // Without a raw storage there is nothing to write or synchronize, and the position is taken as
    // the property gives it.
    if (m_rawStorage) {
        // One byte written at position 0 makes the file place the essence stream.
        auto data2 = QueryAAF<IAAFEssenceData2>(m_essenceData.get(), &hr);
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IAAFEssenceData> plain;
        if (SUCCEEDED(data2->GetPlainEssenceData(0, plain.put())) && plain) {
            aafUInt8 zero = 0;
            aafUInt32 written = 0;
            // A byte that did not reach the file would leave the stream unplaced.
            if (FAILED(hr = plain->SetPosition(0)) || FAILED(hr = plain->Write(1, &zero, &written)) ||
                FAILED(hr = plain->SetPosition(0)))
                return hr;
            if (written != 1)
                return aafres::kShortWrite;
        }
        auto raw = QueryAAF<IAAFRawStorage>(m_rawStorage.get(), &hr);
        if (FAILED(hr))
            return hr;
        // The storage is synchronized before the position is read back below, so the order of
        // these two steps matters.
        if (FAILED(hr = raw->Synchronize()))
            return hr;
    }
    std::uint32_t count = 0;
    if (FAILED(hr = AafMxfGetPropertyCount(object.get(), kEssenceStreamProperty, &count)))
        return hr;
    // A property without items holds no position. Failing here keeps a meaningless start out of
    // the cache.
    if (count == 0)
        return E_FAIL;
    std::uint64_t start = 0;
    std::uint32_t read = 0;
    if (FAILED(hr = AafMxfReadPropertyItems(object.get(), kEssenceStreamProperty, &start, 1, &read)))
        return hr;
    if (read == 0)
        return E_FAIL;
    HJ::FileMobIF* file = nullptr;
    if (FAILED(hr = GetEssenceFileMob(&file)))
        return hr;
    HJ::FileDescriptorIF* descriptor = nullptr;
    hr = file->GetFileDescriptor(&descriptor);
    file->Release();
    if (FAILED(hr))
        return hr;
    LONG firstFrameOffset = 0;
    // For essence other than pictures firstFrameOffset stays 0 and the stream start is the answer.
    if (DigitalImageDescriptor* image = ImageDescriptorOf(descriptor)) {
        hr = image->GetFirstFrameOffset(&firstFrameOffset);
        if (FAILED(hr)) {
            descriptor->Release();
            return hr;
        }
    }
    descriptor->Release();
    // The offset is widened as a signed number first, so a negative one subtracts: a start of
    // 65536 with -512 gives 65024.
    m_essenceOffset = start + static_cast<ULONGLONG>(static_cast<std::int64_t>(firstFrameOffset));
    *out = m_essenceOffset;
    return S_OK;
}

// Makes the essence stream reach the given length by writing its last byte over itself, which
// leaves the content as it was. With m_essenceOffset at 4096 and a length of 1000, the byte is
// read at storage position 5095 and written at stream position 999. The offset must have been
// found before.
HRESULT Container::SetEssenceLength(LONGLONG length)
{
    if (!m_essenceData)
        return E_POINTER;
    // An empty essence has no last byte, and without a raw storage there is none to read; both
    // count as done.
    if (length <= 0 || !m_rawStorage)
        return S_OK;
    aafUInt8 last = 0;
    aafUInt32 read = 0;
    HRESULT hr = m_rawStorage->ReadAt(m_essenceOffset + static_cast<ULONGLONG>(length) - 1, &last, 1, &read);
    if (FAILED(hr))
        return hr;
    auto data2 = QueryAAF<IAAFEssenceData2>(m_essenceData.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFEssenceData> plain;
    if (FAILED(hr = data2->GetPlainEssenceData(0, plain.put())) || FAILED(hr = plain->SetPosition(length - 1)))
        return hr;
    aafUInt32 written = 0;
    return plain->Write(1, &last, &written);
}

// Derives byte 13 of the label from the master mob: 0 for at most one media slot, 2 for more, plus
// 1 if some slot holds anything but a plain source clip. Two slots, one of them with an effect,
// give 3.
HRESULT Container::BuildOperationalPattern()
{
    HJ::MasterMobIF* master = nullptr;
    HRESULT hr = GetMasterMob(&master);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::MasterMobIF> held(master);
    // The smart pointer holds a reference of its own, so the one that came from GetMasterMob is
    // given back at once. The same pattern recurs below.
    master->Release();
    std::vector<ULONG> media;
    if (FAILED(hr = held->GetMediaSlotIDs(&media)))
        return hr;
    std::uint8_t label[16];
    std::memcpy(label, kOPAtom, 16);
    label[13] = media.size() > 1 ? 2 : 0;
    platform::ComPtr<IUnknown> internal;
    if (FAILED(hr = held->GetInternalObject(internal.put())))
        return hr;
    auto mob = QueryAAF<IAAFMob>(internal.get(), &hr);
    if (FAILED(hr))
        return hr;
    bool plainClips = true;
    for (ULONG id : media) {
        platform::ComPtr<IAAFMobSlot> slot;
        platform::ComPtr<IAAFSegment> segment;
        if (FAILED(hr = mob->LookupSlot(id, slot.put())) || FAILED(hr = slot->GetSegment(segment.put())))
            return hr;
        // Once one segment is no source clip the query is skipped, but the loop still looks up the
        // remaining slots, so a missing slot fails the call in either case.
        plainClips = plainClips && QueryAAF<IAAFSourceClip>(segment.get());
    }
    if (!plainClips)
        label[13] += 1;
    return AafMxfSetOperationalPattern(m_header.get(), label);
}

// Writes the operational pattern, the index segment and the track number of the essence. `entries`
// holds `count` frame records for essence with frames of varying size; null means that the frames
// share one size, given by a byte count instead.
HRESULT Container::WriteIndexTable(const BYTE* entries, ULONG count)
{
    if (!m_essenceData)
        return E_POINTER;
    HRESULT hr = BuildOperationalPattern();
    if (FAILED(hr))
        return hr;
    MxfIndexTableSegment* made = nullptr;
    // The index stores offsets relative to the essence start, so GetEssenceOffset must have
    // succeeded first.
    if (m_essenceOffset == 0 || MxfIndexSegmentCreate(&made) != kMxfOk)
        return E_FAIL;
    std::unique_ptr<MxfIndexTableSegment, SegmentFree> segment(made);

    HJ::FileMobIF* file = nullptr;
    if (FAILED(hr = GetEssenceFileMob(&file)))
        return hr;
    HJ::IFPtr<HJ::FileMobIF> fileMob(file);
    file->Release();
    LONG numerator = 0, denominator = 1;
    if (FAILED(hr = fileMob->GetEditRate(&numerator, &denominator)))
        return hr;
    HJ::FileDescriptorIF* descriptor = nullptr;
    if (FAILED(hr = fileMob->GetFileDescriptor(&descriptor)))
        return hr;
    HJ::IFPtr<HJ::FileDescriptorIF> heldDescriptor(descriptor);
    descriptor->Release();
    // Stays 0 when neither branch below applies or the descriptor records no size.
    std::uint32_t unitBytes = 0;
    if (DigitalImageDescriptor* image = ImageDescriptorOf(descriptor)) {
        LONG size = 0;
        if (FAILED(hr = image->GetFrameSampleSize(&size)))
            return hr;
        unitBytes = static_cast<std::uint32_t>(size);
    } else if (auto* pcm = dynamic_cast<PCMDescriptor*>(descriptor)) {
        LONG bits = 0;
        if (FAILED(hr = pcm->GetQuantizationBits(&bits)))
            return hr;
        // 24 bits give 3 bytes; the division drops a remainder.
        unitBytes = static_cast<std::uint32_t>(bits / 8);
    }
    // A picture without a recorded frame sample size and without a frame array is
    // constant-size essence: its edit unit is the essence divided evenly by the
    // count. Left at 0, the footer would index nothing and readers could not find
    // a single frame.
    if (unitBytes == 0 && !entries && count > 0 && ImageDescriptorOf(descriptor)) {
        // An essence of 10000000 bytes with a count of 100 gives 100000 per edit unit. A failed
        // call or an uneven division is no error here: unitBytes just stays 0.
        auto data2 = QueryAAF<IAAFEssenceData2>(m_essenceData.get(), &hr);
        platform::ComPtr<IAAFEssenceData> plain;
        aafLength_t essenceBytes = 0;
        if (data2 && SUCCEEDED(data2->GetPlainEssenceData(0, plain.put())) &&
            SUCCEEDED(plain->GetSize(&essenceBytes)) && essenceBytes > 0 && essenceBytes % count == 0 &&
            essenceBytes / count <= 0xFFFFFFFFu)
            unitBytes = static_cast<std::uint32_t>(essenceBytes / count);
    }
    segment->indexEditRate = {numerator, denominator};
    segment->editUnitByteCount = unitBytes;
    segment->indexStartPosition = 0;
    segment->indexDuration = count;
    segment->indexSID = 2;
    segment->bodySID = 1;
    segment->deltaEntryCount = 0;
    segment->deltaEntrySize = 6;
    if (entries && count > 0) {
        // One entry more than there are frames: a frame's size is the distance to the next entry,
        // so the last frame needs a closing one. Frames of 100 and 150 bytes give the offsets 0,
        // 100 and 250.
        segment->indexEntryCount = count + 1;
        segment->indexEntrySize = 11;
        // calloc clears the entry fields that the code below does not set.
        segment->indexEntries = static_cast<MxfIndexEntry*>(std::calloc(count + 1, sizeof(MxfIndexEntry)));
        if (!segment->indexEntries)
            return E_OUTOFMEMORY;
        for (ULONG i = 0; i < count; ++i) {
            const BYTE* record = entries + static_cast<std::size_t>(i) * kFrameRecordSize;
            const std::uint64_t offset = platform::LoadLE64(record);
            // An offset before the essence start would wrap round to a huge value in the unsigned
            // subtraction below.
            if (offset < m_essenceOffset)
                return E_INVALIDARG;
            segment->indexEntries[i].flags = 0x80;
            segment->indexEntries[i].streamOffset = offset - m_essenceOffset;
        }
        // The closing entry is the end of the last frame: offset 5000 and size 300 with the
        // essence at 4096 give 1204.
        const BYTE* last = entries + static_cast<std::size_t>(count - 1) * kFrameRecordSize;
        segment->indexEntries[count].flags = 0x80;
        segment->indexEntries[count].streamOffset =
            platform::LoadLE64(last) + platform::LoadLE32(last + 8) - m_essenceOffset;
    } else {
        // Without frame records the segment has no entries, and editUnitByteCount is all that
        // locates a frame.
        segment->indexEntryCount = 0;
    }
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (MxfIndexSegmentSerialize(segment.get(), &bytes, &size) != kMxfOk)
        return E_FAIL;
    std::unique_ptr<std::uint8_t, MxfBufferFree> serialised(bytes);
    // WriteSampleIndex takes a 32-bit count, so a larger segment is refused rather than cut.
    if (size > 0xFFFFFFFFu)
        return E_FAIL;
    auto object = QueryAAF<IAAFObject>(m_essenceData.get(), &hr);
    if (FAILED(hr))
        return hr;
    // The index stream property gets its label first, and its number only if the label was
    // accepted.
    if (SUCCEEDED(hr = AafMxfSetPropertyLabel(object.get(), kIndexStreamProperty, kIndexSegmentKey)))
        AafMxfSetPropertyNumber(object.get(), kIndexStreamProperty, 512);
    if (FAILED(hr))
        return hr;
    auto dataEx = QueryAAF<IAAFEssenceDataEx>(m_essenceData.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafUInt32 written = 0;
    if (FAILED(hr = dataEx->WriteSampleIndex(static_cast<aafUInt32>(size), bytes, &written)))
        return hr;
    // The essence track carries the MXF track number of its essence element.
    platform::ComPtr<IUnknown> internal;
    if (FAILED(hr = fileMob->GetInternalObject(internal.put())))
        return hr;
    auto mob = QueryAAF<IAAFMob>(internal.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFMobSlot> first;
    if (FAILED(hr = mob->GetSlotAt(0, first.put())))
        return hr;
    // The last four key bytes, most significant first: 15 01 05 01 become 0x15010501. They come
    // from SetEssenceLabels, which therefore has to run before this method.
    const std::uint32_t track = static_cast<std::uint32_t>(m_essenceElementKey[12]) << 24 |
                                static_cast<std::uint32_t>(m_essenceElementKey[13]) << 16 |
                                static_cast<std::uint32_t>(m_essenceElementKey[14]) << 8 | m_essenceElementKey[15];
    return first->SetPhysicalNum(track);
}

// Decides whether frames need an index entry each. Whatever cannot be determined, and essence that
// is no picture, answers false, so the callers treat it as having no frame index.
bool Container::IsVariableSizeEssence()
{
    HJ::FileMobIF* file = nullptr;
    if (FAILED(GetEssenceFileMob(&file)))
        return false;
    HJ::FileDescriptorIF* descriptor = nullptr;
    const HRESULT hr = file->GetFileDescriptor(&descriptor);
    file->Release();
    if (FAILED(hr))
        return false;
    HJ::IFPtr<HJ::FileDescriptorIF> held(descriptor);
    descriptor->Release();
    DigitalImageDescriptor* image = ImageDescriptorOf(descriptor);
    LONG id = 0;
    if (!image || FAILED(image->GetResolutionID(&id)))
        return false;
    const auto vcid = static_cast<ULONG>(id);
    // Lists the families with frames of constant size; an ID outside them counts as variable. A
    // new constant-size family has to be added here, or its index would be read frame by frame.
    return !(KSIsVcIDUncompressed(vcid) || KSIsVcIDDV(vcid) || KSIsVcIDVORN_HD(vcid) || KSIsVcIDVORN_HD_X(vcid) ||
             KSIsVcIDVORN_HD_Interlaced(vcid) || KSIsVcIDMPEGIMX(vcid) || KSIsVcIDPacked(vcid) ||
             KSIsVcIDAVCIntra(vcid));
}

// Gives the sample index as frame records with absolute offsets. S_OK with a null *out means that
// there is no usable index, which covers constant-size essence and an index that cannot be read or
// parsed. Otherwise the caller owns the array and frees it with CoTaskMemFree.
HRESULT Container::GetIndexEntries(BYTE** out)
{
    if (!out || !m_essenceData)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    // The records hold absolute positions, so the essence start must be known before any is built.
    if (m_essenceOffset == 0) {
        ULONGLONG offset = 0;
        if (FAILED(hr = GetEssenceOffset(&offset)))
            return hr;
    }
    if (!IsVariableSizeEssence())
        return S_OK;
    auto dataEx = QueryAAF<IAAFEssenceDataEx>(m_essenceData.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafLength_t size = 0;
    if (FAILED(dataEx->GetSampleIndexSize(&size)) || size <= 0 || size > 0xFFFFFFFF)
        return S_OK;
    std::unique_ptr<std::uint8_t, TaskMemFree> buffer(
        static_cast<std::uint8_t*>(CoTaskMemAlloc(static_cast<std::size_t>(size))));
    if (!buffer)
        return E_OUTOFMEMORY;
    aafUInt32 read = 0;
    if (FAILED(dataEx->SetSampleIndexPosition(0)) ||
        FAILED(dataEx->ReadSampleIndex(static_cast<aafUInt32>(size), buffer.get(), &read)))
        return S_OK;
    MxfIndexTableSegment* parsed = nullptr;
    std::size_t consumed = 0;
    const int status = MxfIndexTableParse(buffer.get(), read, &parsed, &consumed);
    // Takes ownership before the status is looked at, so a segment handed back along with an error
    // is freed as well.
    std::unique_ptr<MxfIndexTableSegment, SegmentFree> segment(parsed);
    if (status != kMxfOk || !segment)
        return S_OK;
    const std::uint32_t n = segment->indexEntryCount;
    if (n == 0 || !segment->indexEntries)
        return S_OK;
    auto* records = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<std::size_t>(n) * kFrameRecordSize));
    if (!records)
        return E_OUTOFMEMORY;
    // The loop fills one record fewer than there are entries. The last record stays all zero and
    // marks the end, as the count is not returned.
    std::memset(records, 0, static_cast<std::size_t>(n) * kFrameRecordSize);
    // Sizes come from neighbouring entries. Offsets 0, 100 and 250 with the essence at 4096 give
    // two records: 4096 with size 100, then 4196 with size 150.
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        const std::uint64_t here = segment->indexEntries[i].streamOffset;
        const std::uint64_t next = segment->indexEntries[i + 1].streamOffset;
        WriteLE64(records + static_cast<std::size_t>(i) * kFrameRecordSize, m_essenceOffset + here);
        WriteLE32(records + static_cast<std::size_t>(i) * kFrameRecordSize + 8,
                  static_cast<std::uint32_t>(next - here));
    }
    *out = records;
    return S_OK;
}

// S_FALSE with *out at 0 means that there is no index to measure, either because the frames share
// one size or because the property has no items.
HRESULT Container::GetIndexByteSpan(LONGLONG* out)
{
    if (!out || !m_essenceData)
        return E_POINTER;
    *out = 0;
    if (!IsVariableSizeEssence())
        return S_FALSE;
    HRESULT hr = S_OK;
    auto object = QueryAAF<IAAFObject>(m_essenceData.get(), &hr);
    if (FAILED(hr))
        return hr;
    std::uint32_t count = 0;
    if (FAILED(hr = AafMxfGetPropertyCount(object.get(), kIndexStreamProperty, &count)))
        return hr;
    if (count == 0)
        return S_FALSE;
    std::uint64_t item = 0;
    std::int32_t extended = 0;
    std::uint32_t read = 0, readEx = 0;
    // Two numbers belong to the same property, and the span is the first less the second: 9000 and
    // 1000 give 8000. If either is missing there is no result.
    if (FAILED(hr = AafMxfReadPropertyItems(object.get(), kIndexStreamProperty, &item, 1, &read)) ||
        FAILED(hr = AafMxfReadPropertyItemsEx(object.get(), kIndexStreamProperty, &extended, 1, &readEx)))
        return hr;
    if (read == 0 || readEx == 0)
        return E_FAIL;
    *out = static_cast<LONGLONG>(item) - static_cast<LONGLONG>(extended);
    return S_OK;
}

} // namespace KA
