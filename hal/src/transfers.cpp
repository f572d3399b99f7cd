// Frame transfers between callers' buffers and the file: sector-aligned
// reads and writes, the overlapped plumbing and the staging of byte-exact
// frames into whole-block writes.
#include "byte_fields.h"
#include "video_file_parser.h"

#include <corbel/pixel_formats.h>
#include <kestral/video_compression_id.h>
#include <platform/debug_output.h>
#include <platform/sync.h>

#include <algorithm>
#include <cstring>

namespace zandor {
namespace {

// Milliseconds: StartTransfer gives the event up to thirty seconds when it completes a transfer
// itself.
constexpr DWORD kInternalWait = 30000;

// The bytes of [from, to) that fall in [windowStart, windowEnd).
DWORD Overlap(ULONGLONG from, ULONGLONG to, ULONGLONG windowStart, ULONGLONG windowEnd)
{
    // The later start and the earlier end bound the shared part: [100, 300) against [256, 512)
    // gives 256 to 300, so 44 bytes.
    const ULONGLONG a = std::max(from, windowStart);
    const ULONGLONG b = std::min(to, windowEnd);
    // Ranges that do not meet would make the unsigned difference wrap, hence the comparison first.
    return b > a ? static_cast<DWORD>(b - a) : 0;
}

} // namespace

// ---- overlapped plumbing ----

HANDLE CFENNIXVideoFileParser::TakeEvent()
{
    // The atomic exchange empties the cache as it reads it, so two threads cannot walk away with
    // the same event.
    HANDLE event = m_cachedEvent.exchange(nullptr);
    if (!event)
        return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A returned event may still be signaled from its last transfer; without the reset the next
    // wait would end at once.
    ResetEvent(event);
    return event;
}

void CFENNIXVideoFileParser::GiveEvent(HANDLE event)
{
    if (!event)
        return;
    // The cache holds a single event. If another thread has put one back in the meantime, that one
    // is displaced and closed here.
    HANDLE previous = m_cachedEvent.exchange(event);
    if (previous)
        CloseHandle(previous);
}

HRESULT CFENNIXVideoFileParser::StartTransfer(bool write, const IoPiece* pieces, int count, ULONGLONG offset, BOOL wait,
                                              tagKQHwIORequest* request, DWORD* done)
{
    *done = 0;
    // Without overlapped mode the transfer finishes inside this call, and the caller's request
    // block is left untouched.
    if (!m_overlappedOn)
        return m_file->Transfer(write, pieces, count, offset, nullptr, done);
    tagKQHwIORequest local;
    // A caller without a request has nothing to wait on later, so the local block serves for this
    // call and the transfer is completed below whatever `wait` says.
    tagKQHwIORequest* r = request ? request : &local;
    r->pending = 0;
    r->segments = nullptr;
    r->overlapped = tagKQHwOverlapped{};
    r->overlapped.Internal = kStatusPending;
    // The 64-bit offset is split into halves, which WaitForRead later joins to find where the
    // window began. An offset of 0x120000000 becomes 0x20000000 and 1.
    r->overlapped.Offset = static_cast<DWORD>(offset);
    r->overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    r->overlapped.hEvent = TakeEvent();
    if (!r->overlapped.hEvent)
        return E_HANDLE;
    HRESULT hr = m_file->Transfer(write, pieces, count, offset, &r->overlapped, done);
    if (hr == KQHW_IO_PENDING) {
        // WaitForRead and WaitForWrite refuse a request whose pending mark is not set, so it is
        // set before the request can reach the caller.
        r->pending = 1;
        if (!wait && request)
            return KQHW_IO_PENDING;
        // The caller waits (or gave no request): complete it here.
        hr = WaitRequest(r, kInternalWait, done);
        return hr;
    }
    // The transfer ended or failed at once, so nothing will signal this event any more and it can
    // be used again.
    GiveEvent(r->overlapped.hEvent);
    r->overlapped.hEvent = nullptr;
    return hr;
}

HRESULT CFENNIXVideoFileParser::WaitRequest(tagKQHwIORequest* r, DWORD timeout, DWORD* done)
{
    *done = 0;
    const DWORD waited = WaitForSingleObject(r->overlapped.hEvent, timeout);
    // A timeout leaves the event, the segments and the pending mark as they are, so the same
    // request can be waited on again.
    if (waited == WAIT_TIMEOUT)
        return KQHW_IO_PENDING;
    if (waited != WAIT_OBJECT_0)
        return STG_E_READFAULT;
    HRESULT hr = m_file->Result(&r->overlapped, done);
    if (hr == KQHW_IO_PENDING)
        return hr;
    // The event goes back only after Result has reported an end, good or bad. Any sooner, another
    // transfer could take and reset an event that this one still has to signal.
    GiveEvent(r->overlapped.hEvent);
    r->overlapped.hEvent = nullptr;
    // CoTaskMemFree accepts null, so requests without segments need no test.
    CoTaskMemFree(r->segments);
    r->segments = nullptr;
    r->pending = 0;
    return hr;
}

// ---- reads ----

void CFENNIXVideoFileParser::DistributeRead(tagKQHwFrameDesc* frames, DWORD count, ULONGLONG windowStart, DWORD got)
{
    // The descriptors' windows follow one another from the start of the transfer.
    ULONGLONG pos = windowStart;
    // Windows are laid out by the planned lengths in `transferred`, while `left` tracks what
    // really arrived. Two windows of 4096 bytes with 5000 received get 4096 and 904.
    ULONGLONG left = got;
    for (DWORD i = 0; i < count; ++i) {
        tagKQHwFrameDesc& d = frames[i];
        const ULONGLONG length = std::min<ULONGLONG>(d.transferred, left);
        // Raw blocks have no frame layout applied to them: whatever arrived for the window is
        // reported as payload.
        if (d.flags & KQHW_FD_RAW_BLOCK) {
            d.payload = static_cast<DWORD>(length);
        } else {
            HalIndexEntry layout;
            if (FrameLayout(d.frame, &layout)) {
                // Take a window at 4096 of 4096 bytes and a frame at 4608 with lead 512, payload
                // 3000 and tail 88. The frame starts 512 bytes into the buffer, its lead and
                // payload arrive whole, and 72 tail bytes fit before the window ends at 8192.
                const ULONGLONG end = pos + length;
                const ULONGLONG payloadStart = layout.offset + layout.lead;
                const ULONGLONG payloadEnd = payloadStart + layout.payload;
                d.lead = layout.offset >= pos ? static_cast<DWORD>(layout.offset - pos) : 0;
                d.leadDelivered = Overlap(layout.offset, payloadStart, pos, end);
                d.payload = Overlap(payloadStart, payloadEnd, pos, end);
                d.tailDelivered = Overlap(payloadEnd, payloadEnd + layout.tail, pos, end);
            }
        }
        // Advances by the planned length even after a short read, so that the next descriptor is
        // still measured against its own place in the file.
        pos += d.transferred;
        left -= length;
    }
}

STDMETHODIMP CFENNIXVideoFileParser::ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD, DWORD,
                                                DWORD, BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request)
{
    if (!frames || count == 0)
        return E_POINTER;
    // The count is compared with the frames left after `frame`; adding the two first could
    // overflow.
    if (frame < 0 || static_cast<ULONGLONG>(frame) >= m_header.frameCount ||
        count > m_header.frameCount - static_cast<ULONGLONG>(frame))
        return E_INVALIDARG;
    if (!m_file)
        return STG_E_INVALIDHANDLE;
    if (m_indexed && static_cast<ULONGLONG>(frame) + count > m_index.size())
        return E_POINTER;

    const DWORD align = ReadAlignment(m_scatterAllowed != FALSE);
    // A scatter read needs buffers that start on a page, so the memory alignment rises to the page
    // size when scatter is allowed.
    const size_t memAlign = std::max<size_t>(m_file->MemoryAlignment(), m_scatterAllowed ? PageSize() : 1);
    const DWORD sectorUnit = std::max<DWORD>(m_volumeSector, SectorSize());

    // Plan every descriptor: its aligned window and whether it can go straight into the caller's buffer.
    std::vector<IoPiece> pieces;
    std::vector<ULONGLONG> starts(count);
    std::vector<bool> stripped(count, false);
    // These two flags start true and are cleared by the first descriptor that breaks the rule.
    // Only if both survive can the whole call become a single transfer.
    bool direct = true;
    bool contiguous = true;
    ULONGLONG next = 0;
    for (DWORD i = 0; i < count; ++i) {
        tagKQHwFrameDesc& d = frames[i];
        if (!d.buffer)
            return E_POINTER;
        // `lead` carries a request in and a result out, so the caller's value is saved before it
        // is overwritten.
        const DWORD askedLead = d.lead;
        d.frame = static_cast<ULONGLONG>(frame) + i;
        d.payload = d.leadDelivered = d.tailDelivered = 0;
        d.transferred = d.firstBytes = d.pageSize = 0;
        HalIndexEntry layout;
        if (!FrameLayout(d.frame, &layout))
            return E_POINTER;
        // The prefix is stripped only when the frame has one and the caller did not ask for a
        // starting point of its own through `lead`.
        bool strip = stripPrefix && layout.lead != 0 && askedLead == 0;
        d.leadRounded = static_cast<DWORD>(RoundDownTo(askedLead, sectorUnit));
        const ULONGLONG stored =
            m_byteExact ? static_cast<ULONGLONG>(layout.lead) + layout.payload + layout.tail
                        : RoundUpTo(static_cast<ULONGLONG>(layout.lead) + layout.payload + layout.tail, SectorSize());
        // A requested lead beyond the stored frame is held at the frame's end, which keeps the
        // length computed below from wrapping.
        const ULONGLONG from = layout.offset + std::min<ULONGLONG>(d.leadRounded, stored);
        const ULONGLONG windowStart = RoundDownTo(from, align);
        // A byte-exact frame at 5000 with 3000 stored bytes and an alignment of 4096 gives a
        // window from 4096 of 4096 bytes, and the frame starts 904 bytes into it.
        ULONGLONG want = RoundUpTo(layout.offset + stored - windowStart, align);
        if (strip) {
            // Read the window into a bounce block and hand over the bytes after the prefix.
            PoolBlock bounce(static_cast<size_t>(want));
            if (!bounce)
                return E_OUTOFMEMORY;
            size_t got = 0;
            HRESULT hr = ReadRange(bounce.get(), static_cast<size_t>(want), windowStart, &got);
            if (FAILED(hr))
                return hr;
            const ULONGLONG dataAt = layout.offset + layout.lead - windowStart;
            const ULONGLONG dataEnd = std::min<ULONGLONG>(got, dataAt + layout.payload + layout.tail);
            // The payload has to be there in full; a tail cut off by the end of the data is
            // tolerated and just shortens the delivery.
            if (got == 0 || dataEnd <= dataAt || dataEnd < dataAt + layout.payload)
                return STG_E_READFAULT;
            // A small buffer cuts the tail first and then the payload. With payload 3000, tail 88
            // and capacity 3050, the caller gets 3000 and 50.
            const DWORD deliver = static_cast<DWORD>(std::min<ULONGLONG>(dataEnd - dataAt, d.capacity));
            std::memcpy(d.buffer, bounce.get() + dataAt, deliver);
            d.lead = 0;
            d.payload = std::min(deliver, layout.payload);
            d.tailDelivered = deliver - d.payload;
            d.transferred = deliver;
            stripped[i] = true;
            // This descriptor adds no piece, so pieces and descriptors no longer match one to one
            // and the single transfer is ruled out.
            direct = false;
            contiguous = false;
            continue;
        }
        d.lead = static_cast<DWORD>(from - windowStart);
        if (want > d.capacity) {
            want = d.capacity; // cut to what the caller can hold
        }
        d.transferred = static_cast<DWORD>(want);
        starts[i] = windowStart;
        // Cutting to the capacity can leave a length that is no multiple of the alignment; such a
        // piece goes through ReadRange in the loop at the end.
        const bool fits =
            want % align == 0 && want <= kMaxSystemTransfer && reinterpret_cast<uintptr_t>(d.buffer) % memAlign == 0;
        direct = direct && fits;
        // One transfer has one file offset, so each window must begin exactly where the one before
        // it ended.
        if (i > 0 && windowStart != next)
            contiguous = false;
        next = windowStart + want;
        pieces.push_back(IoPiece{d.buffer, static_cast<size_t>(want)});
    }
    if (pieces.empty())
        return S_OK; // every descriptor was stripped and delivered

    if (direct && contiguous && (pieces.size() == 1 || m_scatterAllowed)) {
        // One system transfer for the whole call: scatter over the descriptors' buffers.
        DWORD got = 0;
        HRESULT hr =
            StartTransfer(false, pieces.data(), static_cast<int>(pieces.size()), starts[0], wait, request, &got);
        // The descriptors already hold their planned lengths in `transferred`. WaitForRead divides
        // the data by these, so the caller must keep them unchanged and pass the same descriptors.
        if (hr == KQHW_IO_PENDING)
            return hr;
        if (FAILED(hr))
            return hr;
        ULONGLONG total = 0;
        for (const IoPiece& p : pieces)
            total += p.length;
        // A caller that waits gets the full windows or an error. Without `wait`, a transfer that
        // ends at once may be short, and DistributeRead then reports less for the later
        // descriptors.
        if (got == 0 || (wait && got < total))
            return STG_E_READFAULT;
        DistributeRead(frames, count, starts[0], got);
        return S_OK;
    }
    // Descriptor by descriptor, synchronously; unaligned parts through bounce blocks.
    for (DWORD i = 0; i < count; ++i) {
        tagKQHwFrameDesc& d = frames[i];
        if (stripped[i])
            continue; // delivered above
        size_t got = 0;
        HRESULT hr = ReadRange(d.buffer, d.transferred, starts[i], &got);
        if (FAILED(hr))
            return hr;
        if (got == 0 || got < d.transferred)
            return STG_E_READFAULT;
        DistributeRead(&d, 1, starts[i], static_cast<DWORD>(got));
    }
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::WaitForRead(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count,
                                                 DWORD timeout)
{
    if (!request || !frames || count == 0)
        return E_INVALIDARG;
    if (!request->overlapped.hEvent || !request->pending || !m_file)
        return E_HANDLE;
    DWORD got = 0;
    HRESULT hr = WaitRequest(request, timeout, &got);
    // On a timeout the request stays pending and the descriptors are untouched, so the call can be
    // repeated.
    if (hr == KQHW_IO_PENDING || FAILED(hr))
        return hr;
    // WaitRequest gives up the event but leaves the offset fields alone, so the window's start can
    // still be rebuilt here.
    const ULONGLONG windowStart = static_cast<ULONGLONG>(request->overlapped.Offset) |
                                  static_cast<ULONGLONG>(request->overlapped.OffsetHigh) << 32;
    if (got == 0)
        return STG_E_READFAULT;
    DistributeRead(frames, count, windowStart, got);
    return S_OK;
}

// ---- writes ----

STDMETHODIMP CFENNIXVideoFileParser::WriteFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count,
                                                 BOOL prefixIncluded, BOOL wait, tagKQHwIORequest* request)
{
    if (StagingUsed()) {
        // The block is made at the first staged write, when m_writePos says where in the file it
        // has to begin.
        if (!m_staging.block) {
            HRESULT hr = PrepareStaging(m_writePos);
            if (FAILED(hr))
                return hr;
        }
        return WriteFramesStaged(frame, frames, count, request);
    }
    return WriteFramesDirect(frame, frames, count, prefixIncluded, wait, request);
}

HRESULT CFENNIXVideoFileParser::CountFrame(LONGLONG frame, const tagKQHwFrameDesc& d, ULONGLONG offset, DWORD bytes,
                                           DWORD lead)
{
    // The index entry comes first because it is the step that can run out of memory; if it does,
    // the frame count and byte total have not moved.
    if (m_indexed) {
        try {
            m_index.push_back(HalIndexEntry{offset, bytes, lead, 0});
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    if (!(d.flags & KQHW_FD_NOT_A_FRAME)) {
        // A negative frame number means the next one in line, so the count is read before it is
        // raised: with 10 frames counted, the new one gets number 10.
        const LONGLONG number = frame >= 0 ? frame : static_cast<LONGLONG>(m_header.frameCount);
        ++m_header.frameCount;
        MarkFrameWritten(number);
    }
    // The lead is left out of this total, while blocks marked as not being frames are included.
    m_header.totalBytes += bytes;
    return S_OK;
}

// Shared gate of the direct and the staged path. Both write the first descriptor of a call, and
// its `capacity` is the number of bytes to store.
HRESULT CFENNIXVideoFileParser::BeginWrite(tagKQHwFrameDesc* frames, DWORD count)
{
    if (!frames || count == 0)
        return E_INVALIDARG;
    if (m_writeLocked)
        return E_FAIL;
    if (!m_file)
        return E_HANDLE;
    tagKQHwFrameDesc& d = frames[0];
    if (d.capacity && !d.buffer)
        return E_INVALIDARG;
    d.firstBytes = d.capacity;
    // The first counted frame of a fixed-stride file sets its frame size.
    if (!m_indexed && !(d.flags & KQHW_FD_NOT_A_FRAME) && m_header.dwFrameBufferBytes == 0)
        m_header.dwFrameBufferBytes = d.payload;
    return S_OK;
}

HRESULT CFENNIXVideoFileParser::WriteFramesDirect(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count,
                                                  BOOL prefixIncluded, BOOL wait, tagKQHwIORequest* request)
{
    HRESULT begun = BeginWrite(frames, count);
    if (FAILED(begun))
        return begun;
    tagKQHwFrameDesc& d = frames[0];
    const DWORD bytes = d.capacity;
    if (m_indexed)
        prefixIncluded = FALSE;
    // A descriptor may bring its own lead length. Otherwise indexed files get none, as their
    // entries record the lead per frame, and fixed-stride files use the header's prefix for each
    // frame.
    const DWORD prefix = (d.flags & KQHW_FD_OWN_LEAD) ? d.lead : (m_indexed ? 0 : m_header.prefixBytes);
    const DWORD sector = std::max<DWORD>(SectorSize(), m_file->Direct() ? m_volumeSector : 1);

    // With the prefix included the caller's buffer begins with the prefix area; otherwise the
    // prefix is composed as zero padding ahead of the caller's bytes.
    const ULONGLONG stored = static_cast<ULONGLONG>(prefix) + bytes;
    // With prefix 16, 1000 bytes and a sector of 512, `stored` is 1016 and `rounded` 1024.
    const ULONGLONG rounded = RoundUpTo(stored, sector);
    const ULONGLONG at = m_writePos;
    HRESULT hr = S_OK;
    DWORD done = 0;
    const BYTE* source = d.buffer;
    const bool sourceAligned =
        reinterpret_cast<uintptr_t>(source) % std::max<size_t>(m_file->MemoryAlignment(), 1) == 0;
    const ULONGLONG whole = RoundDownTo(stored, sector);
    // The direct route needs an aligned buffer and a length of whole sectors within the transfer
    // limit; anything else goes through WriteRange.
    if ((prefixIncluded || prefix == 0) && sourceAligned && whole == stored && stored <= kMaxSystemTransfer &&
        stored > 0) {
        // Every byte goes straight from the caller's buffer in one transfer, overlapped when asked.
        IoPiece piece{const_cast<BYTE*>(source), static_cast<size_t>(stored)};
        hr = StartTransfer(true, &piece, 1, at, wait, request, &done);
        // A pending transfer has no byte count yet, so only a finished one is tested for being
        // short.
        if (SUCCEEDED(hr) && hr != KQHW_IO_PENDING && done < stored)
            hr = STG_E_WRITEFAULT;
    } else if (prefixIncluded || prefix == 0) {
        // This reads prefix plus `capacity` bytes from the caller's buffer, so with the prefix
        // included the buffer must be larger than `capacity` by the prefix.
        hr = WriteRange(source, static_cast<size_t>(stored), at);
    } else {
        PoolBlock composed(static_cast<size_t>(rounded));
        if (!composed)
            return E_OUTOFMEMORY;
        if (bytes)
            std::memcpy(composed.get() + prefix, source, bytes);
        hr = WriteRange(composed.get(), static_cast<size_t>(rounded), at);
    }
    if (FAILED(hr))
        return hr;
    d.transferred = static_cast<DWORD>(std::min<ULONGLONG>(rounded, 0xFFFFFFFFull));
    // The frame is counted now even if its transfer is still pending, so that the next write gets
    // the right number and position.
    HRESULT counted = CountFrame(frame, d, at, bytes, prefix);
    if (FAILED(counted))
        return counted;
    // Byte-exact files continue right after the last stored byte, the others at the next sector:
    // from 0, the 1016 bytes above lead to 1016 or 1024.
    m_writePos = at + (m_byteExact ? stored : rounded);
    return hr;
}

STDMETHODIMP CFENNIXVideoFileParser::WaitForWrite(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count,
                                                  DWORD timeout)
{
    if (!request || !frames || count == 0)
        return E_INVALIDARG;
    if (!request->overlapped.hEvent || !request->pending || !m_file)
        return E_HANDLE;
    DWORD done = 0;
    HRESULT hr = WaitRequest(request, timeout, &done);
    if (hr == KQHW_IO_PENDING || FAILED(hr))
        return hr;
    // This is the byte count of the whole transfer, so a prefix written with the frame is part of
    // it.
    frames[0].payload = done;
    return S_OK;
}

// ---- staging ----

bool CFENNIXVideoFileParser::StagingUsed()
{
    // Zero means undecided, 1 staged and 2 direct. Without a path or an open file the answer is
    // true but is not stored, so the question is asked again next time.
    if (m_stagingDecision == 0) {
        if (m_path.empty() || !m_file)
            return true;
        // Byte-exact frames do not fill sectors: they are gathered into whole blocks. No drive
        // here is a shared storage, so nothing else is staged.
        m_stagingDecision = m_byteExact ? 1 : 2;
    }
    return m_stagingDecision == 1;
}

HRESULT CFENNIXVideoFileParser::PrepareStaging(ULONGLONG offset)
{
    const size_t page = PageSize();
    // Without a configured cache size the block is 2 MiB; either size is rounded up to whole pages
    // so that full blocks begin and end on a page.
    const size_t capacity = static_cast<size_t>(RoundUpTo(m_storageCache ? m_storageCache : 0x200000, page));
    if (!m_staging.block || m_staging.capacity != capacity) {
        m_staging.block = std::make_unique<PoolBlock>(capacity);
        if (!*m_staging.block) {
            m_staging.block.reset();
            return E_OUTOFMEMORY;
        }
    }
    m_staging.capacity = capacity;
    std::memset(m_staging.block->get(), 0, capacity);
    // The block starts at a page of the file; bytes already there ahead of the offset are read back.
    m_staging.blockOffset = RoundDownTo(offset, page);
    m_staging.fill = static_cast<size_t>(offset - m_staging.blockOffset);
    m_staging.appended = 0;
    m_staging.broken = false;
    if (m_staging.fill) {
        size_t got = 0;
        // The block is later written from its start, so without this read the bytes between the
        // page boundary and the offset would be replaced by zeros.
        HRESULT hr = ReadRange(m_staging.block->get(), m_staging.fill, m_staging.blockOffset, &got);
        if (FAILED(hr))
            return hr;
    }
    // The checkpoint records the counts and the position that the file itself backs. FlushStaging
    // returns to it when a write fails.
    m_staging.checkpointCount = m_header.frameCount;
    m_staging.checkpointTotal = m_header.totalBytes;
    m_staging.checkpointIndex = m_index.size();
    m_staging.checkpointPos = offset;
    return S_OK;
}

HRESULT CFENNIXVideoFileParser::FlushStaging()
{
    if (!m_staging.block || m_staging.fill == 0)
        return S_OK;
    // A fill of 5000 with pages of 4096 writes 8192 bytes, the last 3192 of them zeros. Block and
    // fill stay as they are, so later frames continue at 5000 and the next write covers the same
    // pages again.
    const size_t page = PageSize();
    const size_t bytes = static_cast<size_t>(RoundUpTo(m_staging.fill, page));
    // The tail of the last page is zeroed: it must not carry bytes of an earlier block.
    std::memset(m_staging.block->get() + m_staging.fill, 0, bytes - m_staging.fill);
    HRESULT hr = WriteRange(m_staging.block->get(), bytes, m_staging.blockOffset);
    if (FAILED(hr)) {
        // The frames whose bytes never reached the file are not counted.
        m_header.frameCount = m_staging.checkpointCount;
        m_header.totalBytes = m_staging.checkpointTotal;
        if (m_index.size() > m_staging.checkpointIndex)
            m_index.resize(m_staging.checkpointIndex);
        m_writePos = m_staging.checkpointPos;
        // If the checkpoint lies in the current block, its bytes are still in memory and moving
        // the fill back is enough. If it lies before the block, staging is set up again at that
        // position.
        if (m_writePos >= m_staging.blockOffset)
            m_staging.fill = static_cast<size_t>(m_writePos - m_staging.blockOffset);
        else
            PrepareStaging(m_writePos);
        return hr;
    }
    // The write took in everything staged so far, so the checkpoint can move up to the present
    // counts.
    m_staging.checkpointCount = m_header.frameCount;
    m_staging.checkpointTotal = m_header.totalBytes;
    m_staging.checkpointIndex = m_index.size();
    m_staging.checkpointPos = m_writePos;
    return S_OK;
}

void CFENNIXVideoFileParser::ReleaseStaging()
{
    // Drops the block without writing it; staged bytes that must survive need a FlushStaging
    // before this.
    m_staging.block.reset();
    m_staging.capacity = m_staging.fill = 0;
    m_staging.blockOffset = m_staging.appended = 0;
    m_staging.broken = false;
}

HRESULT CFENNIXVideoFileParser::WriteFramesStaged(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count,
                                                  tagKQHwIORequest* request)
{
    HRESULT begun = BeginWrite(frames, count);
    if (FAILED(begun))
        return begun;
    // Once a frame has been left half written, staging stays closed until PrepareStaging or
    // ReleaseStaging clears the mark.
    if (!m_staging.block || m_staging.broken)
        return E_FAIL;
    tagKQHwFrameDesc& d = frames[0];
    const DWORD bytes = d.capacity;
    // Only a lead given by the descriptor itself is stored here; the header's prefix length plays
    // no part on this path.
    const DWORD prefix = (d.flags & KQHW_FD_OWN_LEAD) ? d.lead : 0;
    const ULONGLONG at = m_staging.blockOffset + m_staging.fill;
    // Position and fill are saved because a failed append must know whether a block boundary was
    // crossed.
    const ULONGLONG savedOffset = m_staging.blockOffset;
    const size_t savedFill = m_staging.fill;

    // Appends `n` bytes (zeros when `src` is null), writing each block as it fills.
    auto append = [&](const BYTE* src, ULONGLONG n) -> HRESULT {
        // With 2097152 bytes of capacity and a fill of 2097000, a 500-byte frame puts 152 bytes in
        // this block, which is then written, and 348 in the next.
        while (n > 0) {
            const size_t room = m_staging.capacity - m_staging.fill;
            const size_t take = static_cast<size_t>(std::min<ULONGLONG>(room, n));
            BYTE* dst = m_staging.block->get() + m_staging.fill;
            if (src) {
                std::memcpy(dst, src, take);
                src += take;
            } else {
                std::memset(dst, 0, take);
            }
            m_staging.fill += take;
            n -= take;
            // Writing as soon as the block is full keeps the fill below the capacity between
            // frames, so there is room at the start of each append.
            if (m_staging.fill == m_staging.capacity) {
                HRESULT hr = WriteRange(m_staging.block->get(), m_staging.capacity, m_staging.blockOffset);
                if (FAILED(hr))
                    return hr;
                m_staging.blockOffset += m_staging.capacity;
                m_staging.fill = 0;
            }
        }
        return S_OK;
    };
    HRESULT hr = append(nullptr, prefix);
    if (SUCCEEDED(hr))
        hr = append(d.buffer, bytes);
    if (FAILED(hr)) {
        // An unchanged block offset means that no block was completed, so putting the fill back
        // removes the partial frame, and the next one overwrites its bytes.
        if (m_staging.blockOffset == savedOffset)
            m_staging.fill = savedFill; // nothing of this frame reached the file
        else
            m_staging.broken = true; // part of it did: later frames would land in the wrong place
        return hr;
    }
    const bool blockWritten = m_staging.blockOffset != savedOffset;
    hr = CountFrame(frame, d, at, bytes, prefix);
    if (FAILED(hr))
        return hr;
    if (blockWritten) {
        // Frames wholly before the block now in memory are on disk.
        m_staging.checkpointCount = m_header.frameCount;
        m_staging.checkpointTotal = m_header.totalBytes;
        m_staging.checkpointIndex = m_index.size();
        m_staging.checkpointPos = m_staging.blockOffset + m_staging.fill;
        // A fill of 0 means that the frame ended exactly on the block boundary and is on disk as
        // well, so the checkpoint may include it.
        if (m_staging.fill > 0) {
            m_staging.checkpointPos = at;
            // The current frame spans into the new block: only the frames before it are durable.
            m_staging.checkpointCount -= (d.flags & KQHW_FD_NOT_A_FRAME) ? 0 : 1;
            m_staging.checkpointTotal -= bytes;
            if (m_indexed)
                --m_staging.checkpointIndex;
        }
    }
    m_staging.appended += static_cast<ULONGLONG>(prefix) + bytes;
    // Kept in step with the staged bytes, not with what has been written, so it may run ahead of
    // the file until the next flush.
    m_writePos = m_staging.blockOffset + m_staging.fill;
    d.transferred = prefix + bytes;
    // The data is already copied or written, so nothing is left to wait for and the caller may
    // reuse its buffer.
    if (request)
        request->pending = 0;
    return S_OK;
}

} // namespace zandor
