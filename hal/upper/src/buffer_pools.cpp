// The process's frame-buffer pools and the fair share of in-flight buffers.
#include <fennix/buffer_pools.h>

#include <corbel/content.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>

#include <algorithm>
#include <new>

namespace {

// Packs a client or requirement kind and its index into one map key: the kind fills the low 16
// bits, the index the high 16. Key(2, 3) gives 0x00030002. A kind above 0xFFFF would spill into
// the index half, and index bits above 16 are shifted out, so both must fit 16 bits to keep keys
// distinct.
constexpr ULONG Key(ULONG kind, ULONG index)
{
    return kind | index << 16;
}
constexpr ULONG KindOfKey(ULONG key)
{
    return key & 0xFFFF;
}

// Uncompressed pictures larger than this (720 x 576) read ahead with fixed counts.
constexpr uint64_t kStandardDefinitionPixels = 414720;
// Pictures up to 2048 x 1556 at 10 bits or less get 8 read-ahead buffers; larger ones 2.
constexpr uint64_t kFilmPixels = 3186688;
// A format offered only as a second choice: kept at the stream reader's full count.
constexpr DWORD kSecondChoiceFlag = 0x1000;
// Buffer attributes of lower-HAL memory that every participant needs one of.
constexpr ULONG kPerClientAttributes = 0x4 | 0x8;
// Requirements of encoder buffers allot nothing.
constexpr ULONG kEncoderRequirement = 7;
// The multiplier of a stream reader that takes whatever the others leave.
constexpr ULONG kWhateverIsLeft = 0xFFFFFFFF;

// True for RGB formats with one byte per channel; SetFormat uses it to swap such formats for a
// deeper one.
bool Is8BitRgb(const GUID& format)
{
    return vemtIsFormatRGB(format) && vemtGetChannelSizeFromFormat(format) == 1;
}

} // namespace

// The function-local static is built on the first call, and C++ makes that construction
// thread-safe.
CFENNIXBufferPools& CFENNIXBufferPools::Instance()
{
    static CFENNIXBufferPools pools;
    return pools;
}

CFENNIXBufferPools::CFENNIXBufferPools()
{
    m_sequencePool.SetName(L"Sequence Pool");
    m_workingPool.SetName(L"Working Pool");
    m_streamReaderPool.SetName(L"Stream Reader Pool");
}

// Passes 0 so that teardown gives back the three pools' buffers but leaves the GPU pool alone.
CFENNIXBufferPools::~CFENNIXBufferPools()
{
    Reset(0);
}

// Waits until no GetWorkingResolutionFormat call is still inside the old source, so once this
// returns no EnumWorkingResolutions call on it is running. The pointer is stored without AddRef,
// so the source must outlive its registration. Calling this from within EnumWorkingResolutions
// would wait forever for that very call to end.
void CFENNIXBufferPools::SetWorkingResolutions(IKQHwWorkingResolutions* source)
{
    std::unique_lock hold(m_resolutionsLock);
    m_resolutionsIdle.wait(hold, [this] { return m_resolutionCalls == 0; });
    m_resolutions = source;
}

// Asks the registered source for working formats matching the given one and takes the first it
// enumerates. S_FALSE means no source, no list or an empty list, and `out` is then left untouched;
// callers must test for S_OK rather than for success.
HRESULT CFENNIXBufferPools::GetWorkingResolutionFormat(const tagKQHwVideoFormat& format, tagKQHwVideoFormat* out)
{
    if (!out)
        return E_POINTER;
    if (format.dwSize == 1) {
        *out = format;
        return S_OK;
    }
    IKQHwWorkingResolutions* source = nullptr;
    {
        std::lock_guard hold(m_resolutionsLock);
        if (!m_resolutions)
            return S_FALSE;
        source = m_resolutions;
        // The call count, not the lock, keeps the source registered during the enumeration, so the
        // foreign call runs without m_resolutionsLock held.
        ++m_resolutionCalls;
    }
    tagKQHwVideoStorageFormat storage{};
    storage.dwSize = sizeof storage;
    storage.format = format;
    storage.vcid = 1;
    storage.dRatio = 1.0;
    IEnumKQHwVideoFormat* list = nullptr;
    const HRESULT hr = source->EnumWorkingResolutions(&storage, &list);
    {
        std::lock_guard hold(m_resolutionsLock);
        --m_resolutionCalls;
    }
    // Wakes a SetWorkingResolutions call that may be waiting for the count to reach zero.
    m_resolutionsIdle.notify_all();
    if (FAILED(hr) || !list)
        return FAILED(hr) ? hr : S_FALSE;
    tagKQHwVideoFormat first{};
    first.dwSize = sizeof first;
    ULONG fetched = 0;
    list->Next(1, &first, &fetched);
    list->Release();
    if (fetched != 1)
        return S_FALSE;
    *out = first;
    return S_OK;
}

// Without float users the format passes through unchanged. With at least one, the source's offer
// replaces it when there is one, and the pixel format becomes RGBA float either way. Because it
// may call the external source, SetFormat and AllocateBuffers both run it before they take m_lock.
tagKQHwVideoFormat CFENNIXBufferPools::WorkingFormatFor(const tagKQHwVideoFormat& format)
{
    tagKQHwVideoFormat working = format;
    if (m_floatUsers.load() > 0) {
        tagKQHwVideoFormat offered{};
        if (GetWorkingResolutionFormat(format, &offered) == S_OK)
            working = offered;
        working.idImageFormat = MFIF_RGBA_FLOAT;
    }
    return working;
}

// Stores the sequence format and resizes the pools it affects. S_OK means something changed,
// S_FALSE that nothing did. Only pixel format, width, height and videoConfig are compared: a
// difference in another field alone, such as field dominance, leaves the stored format as it was.
HRESULT CFENNIXBufferPools::SetFormat(const tagKQHwVideoFormat* format, ULONG vcid)
{
    if (!format)
        return E_POINTER;
    tagKQHwVideoFormat copy = *format;
    // Done before the comparison, so setting the same 8-bit RGB format twice counts as no change
    // the second time.
    if (Is8BitRgb(copy.idImageFormat))
        copy.idImageFormat = MFIF_RGBA_S2_14;
    const tagKQHwVideoFormat working = WorkingFormatFor(copy);
    std::lock_guard hold(m_lock);
    const bool formatChanged = copy.idImageFormat != m_format.idImageFormat || copy.dwWidth != m_format.dwWidth ||
                               copy.dwHeight != m_format.dwHeight || copy.videoConfig != m_format.videoConfig;
    // A new compression matters only if the old or the new one is packed. A switch between two
    // unpacked ones returns S_FALSE and keeps the old m_vcid.
    const bool compressionChanged = vcid != m_vcid && (KSIsVcIDPacked(vcid) || KSIsVcIDPacked(m_vcid));
    if (formatChanged) {
        m_format = copy;
        m_vcid = vcid;
        m_streamReaderPool.SetBufferSize(&m_format, 1, vcid);
        m_sequencePool.SetBufferSize(&m_format, 1, 0);
        // With no working clients the pool is left unsized here; AllocateBuffers sizes it once
        // there are some.
        if (!m_workingClients.empty())
            m_workingPool.SetBufferSize(&working, 1, 0);
        return S_OK;
    }
    if (compressionChanged) {
        m_format = copy;
        m_vcid = vcid;
        // Only the stream reader pool is sized by compression; the sequence pool is always sized
        // with 0 in its place and needs no change.
        m_streamReaderPool.SetBufferSize(&m_format, 1, vcid);
        return S_OK;
    }
    return S_FALSE;
}

tagKQHwVideoFormat CFENNIXBufferPools::CurrentFormat(ULONG* vcid)
{
    std::lock_guard hold(m_lock);
    if (vcid)
        *vcid = m_vcid;
    return m_format;
}

// Readies the pools for the registered clients, then records how many buffers now exist and shares
// them out. Readying must come first, because the in-flight count and the memory total are read
// from what the pools really allocated.
HRESULT CFENNIXBufferPools::AllocateBuffers(int ready)
{
    const tagKQHwVideoFormat working = WorkingFormatFor(CurrentFormat(nullptr));
    std::lock_guard hold(m_lock);
    if (m_workingClients.empty()) {
        m_workingPool.DeallocateBuffers(0);
    } else {
        m_workingPool.SetBufferSize(&working, 1, 0);
        m_workingPool.RegisterClient(kPoolClientSequence, 0, m_sequenceBuffers);
        // Plain memory: an image-backed buffer has no room for the head room
        // beside a full picture of the working format.
        m_workingPool.ReadyBuffers(ready, 0);
    }
    m_sequencePool.ReadyBuffers(0, 0);
    m_streamReaderPool.ReadyBuffers(0, 0);
    const int64_t inFlight =
        static_cast<int64_t>(m_streamReaderPool.NbrAllocatedBuffers()) + m_sequencePool.NbrAllocatedBuffers();
    // The process's own entry, and the only one stored with allClients TRUE, so clients that do
    // not participate elsewhere are counted in it. With 20 stream reader and 12 sequence buffers
    // allocated, its count is 32.
    m_requirements[Key(1, 1)] = {1, 1, m_sequencePool.GetBufferAttributes(), inFlight, TRUE};
    uint64_t total = 0;
    for (CHwBufferPool* pool : {&m_sequencePool, &m_workingPool, &m_streamReaderPool})
        total += static_cast<uint64_t>(pool->GetBufferSize()) * pool->NbrAllocatedBuffers();
    m_peakMemory = std::max(m_peakMemory, total);
    Distribute();
    return S_OK;
}

// Keeps the largest count asked for, unless `force` lets a smaller one replace it. The pools do
// not change until AllocateBuffers registers the count with the working pool.
void CFENNIXBufferPools::RequireSequenceBuffers(ULONG count, int force)
{
    std::lock_guard hold(m_lock);
    if (force || count > m_sequenceBuffers)
        m_sequenceBuffers = count;
}

// Registers a client with its pool and works out its share: the pool count, the number wanted and
// the minimum. A wanted value of -1 takes what the others leave, and 0 means no share at all,
// which is what an unlisted client kind gets along with one pool buffer. A share that is new or
// altered triggers a new distribution.
HRESULT CFENNIXBufferPools::RequireClient(ULONG client, ULONG index, ULONG count, ULONG multiplier)
{
    // The whole step runs under the lock: a client half registered must not be
    // seen by another thread's distribution.
    std::lock_guard hold(m_lock);
    const ULONG key = Key(client, index);
    m_requiredClients[key] = 1;
    uint64_t poolCount = 1;
    int64_t wanted = 0;
    int64_t minimum = 0;
    bool fixed = false;
    bool participates = true;
    switch (client) {
    case kPoolClientStreamReader: {
        const uint64_t pixels = static_cast<uint64_t>(m_format.dwWidth) * m_format.dwHeight;
        // Large uncompressed or second-choice pictures ignore `count` and `multiplier`. 1920 x
        // 1080 is 2073600 pixels, above the first limit and below the second, so it gets 8 buffers
        // at 10 bits and 2 at 12 bits. 720 x 576 is exactly the first limit and does not come
        // here.
        if ((m_format.videoConfig == 1 || (m_format.dwAttributes & kSecondChoiceFlag)) &&
            pixels > kStandardDefinitionPixels) {
            ULONG bits = 0;
            KQHWGetNumOfBitsPerChannel(m_format.idImageFormat, m_vcid, &bits);
            const int64_t n = pixels <= kFilmPixels && bits <= 10 ? 8 : 2;
            poolCount = static_cast<uint64_t>(n);
            wanted = minimum = n;
        } else if (multiplier == kWhateverIsLeft) {
            minimum = count;
            poolCount = count;
            wanted = -1;
        } else {
            minimum = count;
            // Widened to 64 bits so the product cannot wrap; it is clamped to 32 bits only when
            // handed to the pool. A count of 4 with multiplier 3 registers and wants 12, with a
            // minimum of 4.
            poolCount = static_cast<uint64_t>(count) * multiplier;
            wanted = static_cast<int64_t>(poolCount);
            if (poolCount == 0)
                return S_OK;
        }
        break;
    }
    case kPoolClientImageSource:
        poolCount = wanted = minimum = 1;
        fixed = true;
        break;
    case kPoolClientDisplay:
        poolCount = wanted = minimum = 1;
        fixed = true;
        // The display still gets its pool buffer, but counts only in requirements that cover all
        // clients.
        participates = false;
        break;
    case kPoolClientDecoder:
        poolCount = wanted = minimum = 8;
        fixed = true;
        break;
    case kPoolClientEncoder:
        poolCount = wanted = minimum = 4;
        fixed = true;
        break;
    default: break;
    }
    CHwBufferPool& pool = client == kPoolClientStreamReader ? m_streamReaderPool : m_sequencePool;
    pool.RegisterClient(client, index, static_cast<ULONG>(std::min<uint64_t>(poolCount, 0xFFFFFFFF)));
    if (wanted == 0)
        return S_OK;
    // An unchanged share keeps its allotments and spares the redistribution.
    auto found = m_shares.find(key);
    if (found != m_shares.end() && found->second.minimum == minimum && found->second.wanted == wanted &&
        found->second.participates == participates)
        return S_OK;
    m_shares[key] = Share{client, index, fixed, minimum, wanted, participates, {}};
    Distribute();
    return S_OK;
}

// Counts registrations per key. While the count lasts, SelectPool sends this client to the working
// pool.
HRESULT CFENNIXBufferPools::AddClient(ULONG client, ULONG index)
{
    std::lock_guard hold(m_lock);
    ++m_workingClients[Key(client, index)];
    return S_OK;
}

// Undoes one AddClient, or all of them with `force`. The working pool keeps its buffers until a
// later AllocateBuffers finds no working clients left, or until Reset.
HRESULT CFENNIXBufferPools::RemoveClient(ULONG client, ULONG index, int force)
{
    std::lock_guard hold(m_lock);
    auto found = m_workingClients.find(Key(client, index));
    if (found == m_workingClients.end())
        return S_FALSE;
    if (found->second < 2 || force)
        m_workingClients.erase(found);
    else
        --found->second;
    return S_OK;
}

// A working registration wins over a RequireClient one, so a client in both maps draws from the
// working pool. Null means the client is in neither. The caller must hold m_lock.
CHwBufferPool* CFENNIXBufferPools::SelectPool(ULONG key)
{
    if (m_workingClients.count(key))
        return &m_workingPool;
    if (m_requiredClients.count(key))
        return KindOfKey(key) == kPoolClientStreamReader ? &m_streamReaderPool : &m_sequencePool;
    return nullptr;
}

HRESULT CFENNIXBufferPools::GetHwBuffer(ULONG client, ULONG index, IKQLHwBuffer** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    CHwBufferPool* pool = SelectPool(Key(client, index));
    if (!pool)
        return E_FAIL;
    return pool->GetHwBuffer(out);
}

ULONG CFENNIXBufferPools::RegisteredCount(ULONG client, ULONG index)
{
    std::lock_guard hold(m_lock);
    CHwBufferPool* pool = SelectPool(Key(client, index));
    return pool ? pool->GetClientCount(client, index) : 0;
}

ULONG CFENNIXBufferPools::NbrFreeBuffers(ULONG client, ULONG index)
{
    std::lock_guard hold(m_lock);
    CHwBufferPool* pool = SelectPool(Key(client, index));
    return pool ? pool->NbrFreeBuffers() : 0;
}

// The pool is chosen by client kind alone, so a working client's callback still goes to the
// sequence or stream reader pool. RequireClient must have been called first, or this fails.
HRESULT CFENNIXBufferPools::RegisterCallback(ULONG client, ULONG index, tagKQBufferPoolCallbackInfo* info)
{
    std::lock_guard hold(m_lock);
    if (!m_requiredClients.count(Key(client, index)))
        return E_FAIL;
    return (client == kPoolClientStreamReader ? m_streamReaderPool : m_sequencePool).RegisterCallback(info);
}

HRESULT CFENNIXBufferPools::UnregisterCallback(ULONG client, ULONG, tagKQBufferPoolCallbackInfo* info)
{
    std::lock_guard hold(m_lock);
    (client == kPoolClientStreamReader ? m_streamReaderPool : m_sequencePool).UnregisterCallback(info);
    return S_OK;
}

// Forgets clients, shares and requirements and frees the buffers. The format, the compression and
// the peak memory figure survive.
void CFENNIXBufferPools::Reset(int resetGpu)
{
    std::lock_guard hold(m_lock);
    m_requirements.clear();
    m_shares.clear();
    for (CHwBufferPool* pool : {&m_sequencePool, &m_workingPool, &m_streamReaderPool}) {
        pool->DeallocateBuffers(0);
        pool->UnregisterClients();
    }
    m_requiredClients.clear();
    m_workingClients.clear();
    m_sequenceBuffers = 0;
    m_floatUsers = 0;
    if (resetGpu)
        CKQImageMemoryUsage::ResetGPUPool();
}

// A zero count is ignored, so it cannot remove an earlier entry; a non-zero one replaces the entry
// of the same kind and index. The new entry reaches the shares only at the next distribution.
void CFENNIXBufferPools::AddRequirement(const FENNIXPoolRequirement& entry)
{
    if (entry.count == 0)
        return;
    std::lock_guard hold(m_lock);
    FENNIXPoolRequirement stored = entry;
    stored.allClients = FALSE;
    m_requirements[Key(entry.kind, entry.index)] = stored;
}

// The shares themselves stay, so GetAllotment answers 0 until the next distribution fills them
// again.
void CFENNIXBufferPools::ClearAllocations()
{
    std::lock_guard hold(m_lock);
    m_requirements.clear();
    for (auto& [key, share] : m_shares)
        share.allotments.clear();
}

bool CFENNIXBufferPools::HasRequirements()
{
    std::lock_guard hold(m_lock);
    return !m_requirements.empty();
}

// Splits each requirement's count among the shares: fixed clients first where the attributes call
// for it, then the proportional ones, then the rest to the -1 clients. Callers already hold m_lock
// when they come here, so that lock has to be recursive.
void CFENNIXBufferPools::Distribute()
{
    std::lock_guard hold(m_lock);
    for (auto& [key, share] : m_shares)
        share.allotments.clear();
    for (const auto& requirement : m_requirements) {
        const auto& r = requirement.second;
        int64_t n = r.count;
        int64_t minusOnes = 0, fixedSum = 0, proportional = 0, participants = 0;
        auto considered = [&](const Share& e) { return e.participates || r.allClients; };
        for (const auto& [key, e] : m_shares) {
            if (!considered(e))
                continue;
            if (e.wanted == -1) {
                ++minusOnes;
            } else if (e.fixed) {
                fixedSum += e.wanted;
            } else {
                proportional += e.wanted;
                if (e.wanted != 0)
                    ++participants;
            }
        }
        int64_t share = 0;
        auto proportionalShare = [&] {
            // The split is even, not weighted by what each one wants. With wants of 12 and 4, a
            // count of 20 gives 16 / 2 = 8 each and leaves 4; a count of 10 gives 5 each and
            // leaves nothing. With fewer buffers than participants the share is 0 and each falls
            // back to its minimum.
            if (n >= participants && participants > 0) {
                share = std::min(n, proportional) / participants;
                n = n >= proportional ? n - proportional : 0;
            } else {
                share = 0;
            }
        };
        if (r.kind != kEncoderRequirement) {
            if (r.attributes & kPerClientAttributes) {
                // One buffer per proportional participant is set aside first, except in the
                // process's own in-flight entry. A count of 30 with one participant wanting 12 and
                // a fixed decoder wanting 8 goes 30, 29, 21, then 9 left over for the -1 clients.
                if (!(r.index == 1 && r.kind == 1) && n >= participants)
                    n -= participants;
                // When the fixed wants do not fit, both sums become 0, which sends fixed and
                // proportional clients alike to their minimum.
                if (n < fixedSum) {
                    fixedSum = 0;
                    share = 0;
                } else {
                    n -= fixedSum;
                    proportionalShare();
                }
            } else {
                fixedSum = 0;
                proportionalShare();
            }
        }
        // Every share receives an entry for every requirement; clients left out, and all clients
        // of an encoder requirement, get a count of 0.
        for (auto& [key, e] : m_shares) {
            int64_t allotted = 0;
            if (considered(e) && r.kind != kEncoderRequirement) {
                if (e.wanted == -1)
                    allotted = n && minusOnes ? n / minusOnes : 0;
                else if (!e.fixed)
                    allotted = share ? share : e.minimum;
                else
                    allotted = fixedSum ? e.wanted : e.minimum;
            }
            FENNIXPoolRequirement allotment = r;
            allotment.count = allotted;
            e.allotments[requirement.first] = allotment;
        }
    }
}

// Answers in one of three ways: the first all-clients entry, the entry of one requirement, or, for
// kind 0 or 8, the largest count over all entries. An unknown client gets 0, and the last two ways
// skip a stored count of -1.
int64_t CFENNIXBufferPools::GetAllotment(ULONG client, ULONG index, ULONG requirementKind, ULONG requirementIndex,
                                         int firstAllClients)
{
    std::lock_guard hold(m_lock);
    auto found = m_shares.find(Key(client, index));
    if (found == m_shares.end())
        return 0;
    const auto& allotments = found->second.allotments;
    if (firstAllClients) {
        for (const auto& [key, a] : allotments)
            if (a.allClients)
                return a.count;
        return 0;
    }
    if (requirementKind != 0 && requirementKind != 8) {
        auto a = allotments.find(Key(requirementKind, requirementIndex));
        return a == allotments.end() || a->second.count == -1 ? 0 : a->second.count;
    }
    int64_t largest = 0;
    for (const auto& [key, a] : allotments)
        if (a.count != -1)
            largest = std::max(largest, a.count);
    return largest;
}

// Changes only the counter; the pools see it when SetFormat or AllocateBuffers next works out the
// working format. Each add needs its matching removal.
void CFENNIXBufferPools::AddFloatUser(bool add)
{
    if (add)
        ++m_floatUsers;
    else
        --m_floatUsers;
}

ULONG CFENNIXBufferPools::NbrFreeSequenceBuffers()
{
    return m_sequencePool.NbrFreeBuffers();
}

ULONG CFENNIXBufferPools::NbrInUseBuffers()
{
    std::lock_guard hold(m_lock);
    return m_sequencePool.NbrInUseBuffers();
}

// The highest total seen at the end of any AllocateBuffers call, not the present usage.
uint64_t CFENNIXBufferPools::PeakMemory()
{
    std::lock_guard hold(m_lock);
    return m_peakMemory;
}

// Takes over the creation reference of `buffer` and drops it on every path, so on success the
// caller holds just the reference from QueryInterface. Null stands for a failed nothrow
// allocation. Size and field order come from the current sequence format, copied under the lock.
HRESULT CFENNIXBufferPools::FinishGpuBuffer(CKQHALGPUBuffer* buffer, const GUID& format, IKQLHwBuffer** out)
{
    if (!buffer)
        return E_OUTOFMEMORY;
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    {
        std::lock_guard hold(m_lock);
        KQHWGetContentAndTopnessFromDominance(static_cast<KQVideoFieldDominance>(m_format.fieldDominance), &content,
                                              &topness);
        width = m_format.dwWidth;
        height = m_format.dwHeight;
    }
    HRESULT hr = buffer->SetImageFormat(format, content, topness, width, height);
    void* data = nullptr;
    if (SUCCEEDED(hr))
        hr = buffer->GetIACData(&data);
    if (data)
        static_cast<IUnknown*>(data)->Release();
    if (SUCCEEDED(hr))
        hr = buffer->QueryInterface(IID_IKQLHwBuffer, reinterpret_cast<void**>(out));
    buffer->Release();
    return hr;
}

// Finds the format with the wanted attributes in the same colour standard, 709 or not, as the
// current sequence format.
HRESULT CFENNIXBufferPools::FormatFor(AttrColorModel model, AttrComponentFormat component, AttrPixelFormat pixelFormat,
                                      GUID* out)
{
    GUID current{};
    {
        std::lock_guard hold(m_lock);
        current = m_format.idImageFormat;
    }
    return FindImageGuidFromAttributes(model, pixelFormat, component, vemtIsFormat709(current) ? 1 : 0, out);
}

HRESULT CFENNIXBufferPools::CreatePBOBuffer(int flag, const GUID& format, IKQLHwBuffer** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return FinishGpuBuffer(new (std::nothrow) CKQHALPBOBuffer(flag != 0, nullptr), format, out);
}

HRESULT CFENNIXBufferPools::CreatePBOBufferFor(int flag, AttrColorModel model, AttrComponentFormat component,
                                               AttrPixelFormat pixelFormat, IKQLHwBuffer** out)
{
    GUID format{};
    if (const HRESULT hr = FormatFor(model, component, pixelFormat, &format); FAILED(hr))
        return hr;
    return CreatePBOBuffer(flag, format, out);
}

HRESULT CFENNIXBufferPools::CreateGPUBuffer(const GUID& format, IKQLHwBuffer** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return FinishGpuBuffer(new (std::nothrow) CKQHALGPUBuffer(nullptr), format, out);
}

HRESULT CFENNIXBufferPools::CreateGPUBufferFor(AttrColorModel model, AttrComponentFormat component,
                                               AttrPixelFormat pixelFormat, IKQLHwBuffer** out)
{
    GUID format{};
    if (const HRESULT hr = FormatFor(model, component, pixelFormat, &format); FAILED(hr))
        return hr;
    return CreateGPUBuffer(format, out);
}
