/*
 * Hands out equally sized video buffers cut from anonymous mappings or backed by images.
 * SetBufferSize fixes the size, RegisterClient records how many each client wants, and
 * ReadyBuffers allocates the sum. GetHwBuffer then moves a buffer from m_free to m_inUse, and
 * ReturnBuffer, called as references drop, moves it back. The pool keeps one reference to each
 * buffer it manages. Buffers still out when the pool is rebuilt go to m_retired, and their memory
 * is kept until the last of them ends.
 */
#include <vintrel/buffer_pool.h>

#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <platform/debug_output.h>
#include <platform/text.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

constexpr ULONG kHeadroom = 8192;

// The next multiple of 8192 strictly above the size.
ULONG PastNextPage(ULONG size)
{
    return (size / kHeadroom + 1) * kHeadroom;
}

// Unlike PastNextPage, leaves an exact multiple alone: 8192 stays 8192 here but becomes 16384
// there, and 0 stays 0.
ULONG UpToPage(ULONG size)
{
    return (size + kHeadroom - 1) / kHeadroom * kHeadroom;
}

} // namespace

CHwBufferPool::CHwBufferPool() = default;

CHwBufferPool::~CHwBufferPool()
{
    DeallocateBuffers(0);
    // Buffers still out outlive the pool: they keep their memory and no longer call back.
    // Their callbacks are cleared with the pool's lock let go, since a release calls back
    // into the pool under the buffer's own lock; one that is calling back now finds the
    // retired set empty and leaves the pool alone.
    std::vector<CKQHALHwBuffer*> outliving;
    {
        std::lock_guard guard(m_lock);
        outliving.assign(m_retired.begin(), m_retired.end());
        m_retired.clear();
        m_retiredBlocks.clear();
    }
    for (CKQHALHwBuffer* buffer : outliving)
        buffer->ClearCallback();
}

void CHwBufferPool::SetName(const wchar_t* name)
{
    if (!name)
        return;
    platform::CopyTextToField(name, m_name, platform::FieldFit::Cut);
}

// Works out the bytes per buffer and, if that differs from the current size, drops the old buffers
// but keeps the clients. ReadyBuffers then finds none allocated and makes new ones.
HRESULT CHwBufferPool::SetBufferSize(const tagKQHwVideoFormat* format, int separateAlpha, ULONG vcid)
{
    if (!format)
        return E_POINTER;
    GUID f = format->idImageFormat;
    GUID withAlpha{};
    // Sized for the variant with alpha where one exists, so that pictures with and without alpha
    // fit the same buffer.
    if (!vemtIsFormatWithAlpha(f) && SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(f, &withAlpha)))
        f = withAlpha;
    GUID a = GUID_NULL;
    // A format with its alpha in a separate plane is sized as two parts: the picture without alpha
    // and, if requested, the alpha plane.
    if (vemtIsFormatWithSeparateAlpha(f)) {
        GUID without{};
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(f, &without)))
            f = without;
        if (separateAlpha) {
            GUID alphaPlane{};
            if (SUCCEEDED(vemtFindAssociateSeparateAlphaFormat(f, &alphaPlane)))
                a = alphaPlane;
        }
    }
    const BOOL packed = KSIsVcIDPacked(vcid) || KSIsVcIDVORN_HD_X(vcid);
    const auto width = static_cast<LONG>(format->dwWidth);
    const auto height = static_cast<LONG>(format->dwHeight);
    const auto ancillary = static_cast<LONG>(format->dwAncillaryLines);
    ULONG main = 0;
    KQHWComputeBufferSize(width, height, ancillary, f, packed, &main);
    main = PastNextPage(main);
    ULONG alpha = 0;
    if (a != GUID_NULL) {
        // Ancillary lines belong to the picture alone, so the alpha plane is sized without them.
        KQHWComputeBufferSize(width, height, 0, a, FALSE, &alpha);
        alpha = UpToPage(alpha);
    }
    // The extra 8192 bytes pay for the head room each buffer is given. A picture of 100000 bytes
    // without alpha pads to 106496 and makes a buffer of 114688.
    const ULONG size = main + alpha + kHeadroom;
    bool changed = false;
    {
        std::lock_guard guard(m_lock);
        changed = size != m_bufferSize;
    }
    // Buffers are let go without the pool's lock (see DeallocateBuffers).
    if (changed)
        DeallocateBuffers(1);
    std::lock_guard guard(m_lock);
    if (changed) {
        GUID poolFormat = f;
        if (a != GUID_NULL) {
            GUID associate{};
            if (SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(f, &associate)))
                poolFormat = associate;
        }
        m_imageFormat = poolFormat;
        m_width = format->dwWidth;
        m_height = format->dwHeight + format->dwAncillaryLines;
        m_bufferSize = size;
    }
    return S_OK;
}

// Registering the same client and stream again replaces the count instead of adding to it.
HRESULT CHwBufferPool::RegisterClient(FairShareClient client, ULONG stream, ULONG count)
{
    std::lock_guard guard(m_lock);
    // The stream sits above the low 16 bits: client 3 on stream 2 has key 131075. Clients must
    // stay below 65536 for keys to be distinct. GetClientCount builds the same key.
    const ULONG key = client + stream * 65536;
    m_clients[key] = ClientRecord{client, stream, count};
    m_streams = std::max(m_streams, stream + 1);
    return S_OK;
}

ULONG CHwBufferPool::GetClientCount(FairShareClient client, ULONG stream)
{
    std::lock_guard guard(m_lock);
    const auto it = m_clients.find(client + stream * 65536);
    return it == m_clients.end() ? 0 : it->second.count;
}

HRESULT CHwBufferPool::UnregisterClients()
{
    std::lock_guard guard(m_lock);
    m_clients.clear();
    m_streams = 0;
    return S_OK;
}

// Rebuilds the pool if forced or if the registered counts no longer add up to the buffers free and
// in use; otherwise it leaves things as they are.
HRESULT CHwBufferPool::ReadyBuffers(int force, int useImageMemory)
{
    ULONG sum = 0;
    bool create = false;
    {
        std::lock_guard guard(m_lock);
        for (const auto& [key, record] : m_clients)
            sum += record.count;
        create = force || sum != NbrAllocatedBuffers();
    }
    // Made afresh outside the lock: the old buffers are let go first (see DeallocateBuffers).
    return create ? CreateBuffers(sum, useImageMemory) : S_OK;
}

HRESULT CHwBufferPool::GetHwBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard guard(m_lock);
    if (m_free.empty())
        return KQHW_E_NO_FREE_BUFFER;
    // Taken from the front while ReturnBuffer adds at the back, so the buffer idle longest is
    // reused first.
    CKQHALHwBuffer* buffer = m_free.front();
    m_free.erase(m_free.begin());
    m_inUse.insert(buffer);
    // The last user may have changed content and head room, so both are reset before the buffer
    // goes out again.
    buffer->DeleteContent();
    buffer->SetHeadroomSize(kHeadroom);
    // QueryInterface adds the caller's reference to the pool's own. When the count falls back to
    // one, ReturnBuffer knows the users are done.
    return buffer->QueryInterface(IID_IKQLHwBuffer, reinterpret_cast<void**>(out));
}

// An entry is identified by callback and both arguments together; a duplicate gives S_FALSE.
// Registration lasts for one DeallocateBuffers, which empties the list.
HRESULT CHwBufferPool::RegisterCallback(tagKQBufferPoolCallbackInfo* info)
{
    if (!info || !info->callback)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    for (const auto& entry : m_callbacks)
        if (entry.callback == info->callback && entry.first == info->first && entry.second == info->second)
            return S_FALSE;
    m_callbacks.push_back(*info);
    return S_OK;
}

void CHwBufferPool::UnregisterCallback(tagKQBufferPoolCallbackInfo* info)
{
    if (!info)
        return;
    std::lock_guard guard(m_lock);
    const auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const auto& entry) {
        return entry.callback == info->callback && entry.first == info->first && entry.second == info->second;
    });
    if (it != m_callbacks.end())
        m_callbacks.erase(it);
}

void CHwBufferPool::FreeBlocks(std::vector<Block>& blocks)
{
    for (Block& block : blocks) {
        // A block is either an image, which owns its pixels, or a mapping made by AllocateMemory;
        // each has its own way of being freed.
        if (block.image)
            block.image->Release();
        else if (block.memory)
            munmap(block.memory, block.bytes);
    }
    blocks.clear();
}

// Gives up all buffers after telling the registered callbacks, which may use the chance to return
// theirs. Call it without m_lock held.
HRESULT CHwBufferPool::DeallocateBuffers(int keepClients)
{
    std::unique_lock guard(m_lock);
    const std::vector<tagKQBufferPoolCallbackInfo> callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (const auto& entry : callbacks) {
        if (!entry.callback)
            continue;
        // Callbacks run unlocked, as returning a buffer from one takes the lock, possibly through
        // another thread.
        guard.unlock();
        entry.callback(entry.first, entry.second);
        guard.lock();
    }
    if (!m_inUse.empty()) {
        OutputDebugStringA("FENNIX::CHwBufferPool::DeallocateBuffers() In-use buffers!!!\n");
        char name[64];
        // Narrows the wide name for the debug text; characters outside ASCII become question
        // marks.
        for (int i = 0; i < 64; ++i)
            name[i] = static_cast<char>(m_name[i] < 128 ? m_name[i] : '?');
        for (CKQHALHwBuffer* buffer : m_inUse) {
            char line[160];
            std::snprintf(line, sizeof line, "Buffer Pool %s buffer 0x%llX still in use \n", name,
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(buffer)));
            OutputDebugStringA(line);
        }
    }
    // The pool's references are given up after its lock is let go: a buffer's release
    // calls back into the pool while it holds the buffer's own lock, so releasing under
    // the pool's lock would take the two locks in the other order.
    std::vector<CKQHALHwBuffer*> release = std::move(m_free);
    m_free.clear();
    std::vector<Block> unused;
    if (m_inUse.empty()) {
        unused = std::move(m_blocks);
    } else {
        // Their users still write into this memory: it goes when the last of them comes back.
        std::vector<CKQHALHwBuffer*> out(m_inUse.begin(), m_inUse.end());
        m_inUse.clear();
        for (CKQHALHwBuffer* buffer : out)
            m_retired.insert(buffer);
        // All blocks are kept, even if just one buffer is out, because a single mapping can hold
        // both free and used buffers.
        for (Block& block : m_blocks)
            m_retiredBlocks.push_back(block);
        // The pool gives up its own reference; the user's last release ends the buffer.
        release.insert(release.end(), out.begin(), out.end());
    }
    m_blocks.clear();
    m_imageMemory = 0;
    if (!keepClients)
        m_clients.clear();
    guard.unlock();
    for (CKQHALHwBuffer* buffer : release)
        buffer->Release();
    // Freed after the releases above, since the buffers point into these blocks.
    FreeBlocks(unused);
    return S_OK;
}

void CHwBufferPool::ReturnBuffer(ULONG remaining, int64_t user1, int64_t user2, int64_t)
{
    auto* pool = reinterpret_cast<CHwBufferPool*>(static_cast<intptr_t>(user1));
    auto* buffer = reinterpret_cast<CKQHALHwBuffer*>(static_cast<intptr_t>(user2));
    if (!pool)
        return;
    std::lock_guard guard(pool->m_lock);
    // One reference left is the pool's own, so the buffer is free again. A retired buffer also
    // passes through here when the pool drops its reference while one user remains; it is no
    // longer in m_inUse, so nothing happens.
    if (remaining == 1) {
        if (pool->m_inUse.erase(buffer))
            pool->m_free.push_back(buffer);
        return;
    }
    // The last retired buffer to end takes the retired memory with it. A free buffer released by
    // the pool also arrives with zero, but is not in m_retired and is ignored.
    if (remaining == 0 && pool->m_retired.erase(buffer) && pool->m_retired.empty())
        FreeBlocks(pool->m_retiredBlocks);
}

CKQHALHwBuffer* CHwBufferPool::MakeBuffer(unsigned char* data, ULONG size, HRESULT* result)
{
    auto* buffer =
        new CKQHALHwBuffer(data, size, m_nextBufferId++, m_bufferFormat, m_domain, KQHW_ALLOCATOR_POOL,
                           &CHwBufferPool::ReturnBuffer, static_cast<int64_t>(reinterpret_cast<intptr_t>(this)), -1, 0);
    *result = buffer->SetHeadroomSize(kHeadroom);
    buffer->GetBufferAttributes(&m_bufferAttributes);
    return buffer;
}

HRESULT CHwBufferPool::CreateBuffers(ULONG count, int useImageMemory)
{
    DeallocateBuffers(1);
    std::lock_guard guard(m_lock);
    HRESULT hr = S_OK;
    // Succeeds without making anything if no size is set or no buffers are wanted.
    if (m_inUse.empty() && m_bufferSize != 0 && count != 0) {
        m_imageMemory = useImageMemory;
        m_nextBufferId = 0;
        hr = useImageMemory ? AllocateILMemory(count) : AllocateMemory(count);
    }
    m_free.erase(std::find(m_free.begin(), m_free.end(), nullptr), m_free.end());
    return hr;
}

// Tries to map all missing buffers in one block, asking for one fewer after each failure, and
// repeats for the rest. If 10 are wanted and 6 fit, the next round asks for 4. It fails when not
// even one can be mapped; buffers already made stay in the pool.
HRESULT CHwBufferPool::AllocateMemory(ULONG count)
{
    while (m_free.size() < count) {
        ULONG n = count - static_cast<ULONG>(m_free.size());
        void* memory = MAP_FAILED;
        size_t bytes = 0;
        for (; n > 0; --n) {
            bytes = static_cast<size_t>(n) * m_bufferSize;
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory != MAP_FAILED)
                break;
        }
        if (memory == MAP_FAILED)
            return E_OUTOFMEMORY;
        m_blocks.push_back(Block{memory, bytes, nullptr});
        for (ULONG i = 0; i < n; ++i) {
            HRESULT hr = S_OK;
            CKQHALHwBuffer* buffer = MakeBuffer(
                static_cast<unsigned char*>(memory) + static_cast<size_t>(i) * m_bufferSize, m_bufferSize, &hr);
            // Added before the result is checked, so a buffer that failed its setup still belongs
            // to the pool and is released with it.
            m_free.push_back(buffer);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// Makes one image per buffer, and the buffer's size is what the image reports, not m_bufferSize.
HRESULT CHwBufferPool::AllocateILMemory(ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        IKQImage* image = nullptr;
        HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image));
        if (FAILED(hr))
            return hr;
        hr = image->SetFormat(m_imageFormat);
        if (SUCCEEDED(hr))
            hr = image->Allocate(static_cast<LONG>(m_width), static_cast<LONG>(m_height));
        void* pixels = nullptr;
        ULONG bytes = 0;
        if (SUCCEEDED(hr))
            image->GetPixels(&pixels);
        if (SUCCEEDED(hr))
            image->GetBufferSize(&bytes);
        if (FAILED(hr) || !pixels) {
            // The image is not yet in m_blocks, so it has to be released here.
            image->Release();
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        m_blocks.push_back(Block{nullptr, 0, image});
        HRESULT made = S_OK;
        m_free.push_back(MakeBuffer(static_cast<unsigned char*>(pixels), bytes, &made));
        if (FAILED(made))
            return made;
    }
    return S_OK;
}

ULONG CHwBufferPool::NbrFreeBuffers()
{
    std::lock_guard guard(m_lock);
    return static_cast<ULONG>(m_free.size());
}

ULONG CHwBufferPool::NbrInUseBuffers()
{
    std::lock_guard guard(m_lock);
    return static_cast<ULONG>(m_inUse.size());
}

// Retired buffers are not counted, so ReadyBuffers makes a full new set while old ones are still
// out.
ULONG CHwBufferPool::NbrAllocatedBuffers()
{
    std::lock_guard guard(m_lock);
    return static_cast<ULONG>(m_free.size() + m_inUse.size());
}

ULONG CHwBufferPool::GetBufferSize()
{
    std::lock_guard guard(m_lock);
    return m_bufferSize;
}
