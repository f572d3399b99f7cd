// The frame memory pool: committed page-aligned regions kept for reuse while
// clips are open and released when the last user leaves.
#include "clips/frame_pool.h"

#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_association.h>

#include <algorithm>
#include <sys/mman.h>

namespace fennix {

namespace {

// Hands out frame-sized blocks of anonymously mapped memory and keeps them for later requests.
// Allocate works out a size from the files or from a pixel format, then takes the first free block
// that is large enough or maps a new one. Users are counted: each RemoveUser makes the unpinned
// blocks free again, and the last one unmaps everything. A data pointer is therefore good only
// while its user is registered, and a block that must outlast another user's departure has to be
// pinned.
constexpr ULONG kDefaultAlignment = 8192;

ULONG RoundUpTo(ULONG value, ULONG unit)
{
    // Works for any unit, not just powers of two: 10000 with unit 8192 gives 18191 / 8192 = 2
    // units, so 16384. Units 0 and 1 return the value unchanged.
    return unit > 1 ? (value + unit - 1) / unit * unit : value;
}

ULONG AlignmentOf(IKQHwFileParser* file)
{
    DWORD alignment = 0;
    // A missing file, a failed query and a zero answer all give the default, so callers get a
    // nonzero unit.
    if (!file || FAILED(file->GetAlignment(&alignment)) || alignment == 0)
        return kDefaultAlignment;
    return alignment;
}

} // namespace

void CFrameMemoryPool::Release(Block& block)
{
    if (block.base)
        ::munmap(block.base, block.size);
    // Clearing the record makes a second Release of the same block do nothing.
    block = Block{};
}

void CFrameMemoryPool::RemoveUser()
{
    // A surplus call is ignored; the unsigned count would otherwise wrap round.
    if (m_users == 0)
        return;
    --m_users;
    for (Block& block : m_blocks) {
        // While users remain, pinned blocks stay taken. The last departure overrides pins too,
        // since the memory is unmapped just below.
        if (!block.pinned || m_users == 0) {
            block.inUse = false;
            if (m_users == 0)
                block.pinned = false;
        }
    }
    if (m_users == 0) {
        for (Block& block : m_blocks)
            Release(block);
        m_blocks.clear();
    }
}

void CFrameMemoryPool::Pin(const BYTE* data)
{
    for (Block& block : m_blocks) {
        // Only the block's own data start matches; any other address changes nothing.
        if (block.data == data) {
            block.pinned = true;
            return;
        }
    }
}

void CFrameMemoryPool::Free(const BYTE* data)
{
    for (Block& block : m_blocks) {
        if (block.data == data) {
            block.inUse = false;
            block.pinned = false;
            return;
        }
    }
}

void CFrameMemoryPool::Destroy()
{
    // Sets the count to one so that RemoveUser takes its last-user path whatever the count was
    // before.
    m_users = 1;
    RemoveUser();
    m_blocks.clear();
}

HRESULT CFrameMemoryPool::ComputeReadSizes(IKQHwFileParser* video, IKQHwFileParser* alpha, LONGLONG frame, ULONG* total,
                                           ULONG* offset)
{
    *total = 0;
    *offset = 0;
    DWORD videoSize = 0;
    DWORD skew = 0;
    // A size that cannot be read counts as zero and the call still succeeds. Allocate turns a
    // total of zero into an error when memory is wanted. The offset stays zero here.
    if (video && FAILED(video->GetFrameSize(frame, &videoSize, &skew)))
        videoSize = 0;
    ULONG alphaSize = 0;
    if (alpha) {
        DWORD slot = 0;
        if (FAILED(alpha->GetFrameSize(frame, &slot, &skew)))
            slot = 0;
        GUID videoFormat{};
        GUID separate{};
        LONG dominance = 0;
        if (video)
            video->GetPixelFormat(&videoFormat, &dominance);
        vemtFindAssociateSeparateAlphaFormat(videoFormat, &separate);
        DWORD width = 0;
        DWORD height = 0;
        alpha->GetRaster(&width, &height);
        ULONG oneFrame = 0;
        if (separate != GUID_NULL &&
            SUCCEEDED(KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), separate, &oneFrame)))
            oneFrame = RoundUpTo(oneFrame, AlignmentOf(alpha));
        // The larger of the two wins: a separate plane of 2073600 bytes rounds up to 2080768 at
        // alignment 8192 and beats a slot of 1000000.
        alphaSize = std::max<ULONG>(slot, oneFrame);
    }
    *total = videoSize + alphaSize;
    return S_OK;
}

HRESULT CFrameMemoryPool::ComputeMaxSizes(IKQHwFileParser* video, IKQHwFileParser* alpha, ULONG* total, ULONG* headroom)
{
    *total = 0;
    *headroom = 0;
    for (IKQHwFileParser* file : {video, alpha}) {
        DWORD size = 0;
        DWORD second = 0;
        if (file && SUCCEEDED(file->GetFrameSizeWithExtraLines(&size, &second)))
            *total += size;
    }
    // The headroom comes from the video's record alone and becomes the offset of the data pointer
    // in Allocate.
    if (video) {
        tagKQHwFileHeader header;
        if (SUCCEEDED(video->GetInfoRecord(&header)))
            *headroom = header.prefixBytes;
    }
    return S_OK;
}

HRESULT CFrameMemoryPool::Allocate(Request* request, bool wantData)
{
    request->data = nullptr;
    request->size = request->offset = request->extraSize = 0;
    ULONG size = 0;
    ULONG offset = 0;
    if (request->extraLinesOnly) {
        DWORD lines = 0;
        DWORD bytes = 0;
        // A file without extra lines is no error: the call succeeds with null data and size zero,
        // so the caller must check the pointer.
        if (!request->video || FAILED(request->video->GetExtraSizes(&lines, &bytes)) || lines == 0)
            return S_OK;
        ULONG extra = 0;
        if (FAILED(KQHWComputeBufferSize(request->width, static_cast<LONG>(lines), request->format, &extra)))
            return E_UNEXPECTED;
        request->extraSize = extra;
        const ULONG alignment = AlignmentOf(request->video);
        // One whole alignment unit is added to the rounded size: 10000 bytes at alignment 4096
        // need 4096 + 12288 = 16384.
        size = alignment + RoundUpTo(extra, alignment);
    } else if (request->filesSizes) {
        if (request->thisFrame)
            ComputeReadSizes(request->video, request->alpha, request->frame, &size, &offset);
        else
            ComputeMaxSizes(request->video, request->alpha, &size, &offset);
    } else {
        // Sized from the format: the picture with the video file's extra lines, then a separate
        // alpha plane if the request names an alpha file. Each part is rounded to its own file's
        // alignment.
        DWORD lines = 0;
        DWORD bytes = 0;
        if (request->video)
            request->video->GetExtraSizes(&lines, &bytes);
        ULONG video = 0;
        KQHWComputeBufferSize(request->width, request->height + static_cast<LONG>(lines), request->format, &video);
        size = RoundUpTo(video, AlignmentOf(request->video));
        GUID separate{};
        vemtFindAssociateSeparateAlphaFormat(request->format, &separate);
        ULONG alpha = 0;
        if (request->alpha && separate != GUID_NULL &&
            SUCCEEDED(KQHWComputeBufferSize(request->width, request->height, separate, &alpha)))
            size += RoundUpTo(alpha, AlignmentOf(request->alpha));
    }
    // The reported size leaves out the slack and the lead; a caller that reads into the slack adds
    // kSlack itself.
    request->size = size;
    request->offset = offset;
    if (!wantData)
        return S_OK;
    if (size == 0)
        return E_UNEXPECTED;
    const size_t needed = static_cast<size_t>(size) + offset + kSlack;
    Block* tooSmall = nullptr;
    for (Block& block : m_blocks) {
        if (block.inUse)
            continue;
        // A size of 1000000 at offset 0 needs 1016384 bytes with the slack and 1024576 with the
        // lead. A reused block still holds its old contents, whereas a new mapping starts zeroed.
        if (block.size >= needed + kLead) {
            block.inUse = true;
            block.pinned = false;
            request->data = block.data + offset;
            return S_OK;
        }
        tooSmall = &block;
    }
    if (tooSmall) {
        // The largest request so far does not fit: the last free block makes room for it.
        Release(*tooSmall);
        // The pointer difference gives the index for the erase. Only the records move; the mapped
        // memory stays put, so addresses already handed out remain good.
        m_blocks.erase(m_blocks.begin() + (tooSmall - m_blocks.data()));
    }
    const size_t bytes = needed + kLead;
    void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return E_OUTOFMEMORY;
    Block block;
    block.inUse = true;
    block.base = static_cast<BYTE*>(base);
    block.size = bytes;
    block.data = block.base + kLead;
    m_blocks.push_back(block);
    request->data = block.data + offset;
    return S_OK;
}

} // namespace fennix
