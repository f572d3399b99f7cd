#include <pendra/codec_manager.h>

#include <kestral/video_compression_id.h>

#include <cstdint>
#include <new>

namespace {

constexpr std::int64_t kRateStep = 5000000;

class SectionGuard {
public:
    explicit SectionGuard(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~SectionGuard() { LeaveCriticalSection(&m_section); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace

SWCodecManager::SWCodecManager()
{
    InitializeCriticalSection(&m_lock);
}

SWCodecManager::~SWCodecManager()
{
    Cleanup();
    DeleteCriticalSection(&m_lock);
}

ULONG SWCodecManager::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

ULONG SWCodecManager::Release()
{
    LONG left = InterlockedDecrement(&m_refs);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT SWCodecManager::Initialize()
{
    return S_OK;
}

SWCodecManager::CacheEntry* SWCodecManager::findEntry(ULONG key, ULONG width, LONG height)
{
    auto [first, last] = m_cache.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const CompressionScheme& cached = it->second.channel->GetScheme();
        if (cached.GetUncImageWidth() == width && cached.GetUncImageHeight() == height)
            return &it->second;
    }
    return nullptr;
}

HRESULT SWCodecManager::GetCodecChannel(CompressionScheme* scheme, CodecChannel** channel)
{
    if (!scheme || !channel)
        return E_INVALIDARG;
    *channel = nullptr;
    ULONG key = scheme->CreateKey();
    if (CacheEntry* entry = findEntry(key, scheme->GetUncImageWidth(), scheme->GetUncImageHeight())) {
        ++entry->uses;
        entry->channel->AddRef();
        *channel = entry->channel;
        return S_OK;
    }
    CodecChannel* made = new (std::nothrow) CodecChannel(this);
    if (!made)
        return E_OUTOFMEMORY;
    if (FAILED(made->Init(scheme))) {
        made->Release();
        return E_FAIL;
    }
    made->AddRef(); // the cache's reference
    m_cache.emplace(key, CacheEntry{1, made});
    *channel = made;
    return S_OK;
}

HRESULT SWCodecManager::FreeCodecChannel(ULONG key, const CodecChannel* channel)
{
    auto [first, last] = m_cache.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second.channel == channel && it->second.uses > 0)
            --it->second.uses;
    return S_OK;
}

LONG SWCodecManager::CachedUseCount(const CompressionScheme& scheme) const
{
    auto [first, last] = m_cache.equal_range(scheme.CreateKey());
    for (auto it = first; it != last; ++it) {
        const CompressionScheme& cached = it->second.channel->GetScheme();
        if (cached.GetUncImageWidth() == scheme.GetUncImageWidth() &&
            cached.GetUncImageHeight() == scheme.GetUncImageHeight())
            return it->second.uses;
    }
    return 0;
}

HRESULT SWCodecManager::Cleanup()
{
    while (!m_cache.empty()) {
        CodecChannel* channel = m_cache.begin()->second.channel;
        // Removed first, so that the release finds no entry to count down.
        m_cache.erase(m_cache.begin());
        channel->Release();
    }
    return S_OK;
}

HRESULT SWCodecManager::FindCompressedDF(CompressionScheme* scheme, BOOL withSignalStandard, IDataFormat* target)
{
    if (!scheme || !target)
        return E_POINTER;
    SectionGuard lock(m_lock);
    IDataFormat* found = nullptr;
    if (withSignalStandard)
        m_wrapper.GetCompDataFormat(reinterpret_cast<void**>(&found), scheme->GetCompressionType(),
                                    CodecChannel::GetSignalStandard(scheme));
    else
        m_wrapper.GetCompDataFormat(reinterpret_cast<void**>(&found), scheme->GetCompressionType());
    if (!found)
        return E_FAIL;
    found->CopyAttributesTo(target);
    found->Release();
    return S_OK;
}

HRESULT SWCodecManager::GetCompressedDataFormat(void** out)
{
    return m_wrapper.GetCompressedDataFormat(out);
}

HRESULT SWCodecManager::GetUncompressedDataFormat(void** out)
{
    return m_wrapper.GetUncompressedDataFormat(out);
}

HRESULT SWCodecManager::GetEnumDataFormat(void** out)
{
    return m_wrapper.GetEnumDataFormat(out);
}

HRESULT SWCodecManager::ComputeDataRate(IDataFormat* format, double rate, double* bitsPerSecond)
{
    if (!format || !bitsPerSecond)
        return E_POINTER;
    std::uint32_t type = 0;
    format->GetUInt32(DF_ATTR_VCID, &type);
    if (KSIsVcIDVORN_HD(type)) {
        std::uint32_t bytes = 0;
        format->GetUInt32(DF_ATTR_MAXFRAMESIZE, &bytes);
        auto bits = static_cast<std::int64_t>(rate * static_cast<double>(bytes) * 8.0);
        std::int64_t remainder = bits % kRateStep;
        std::int64_t rounded = bits - remainder + (remainder >= kRateStep / 2 ? kRateStep : 0);
        // The family's 35 Mb/s format is known by its nominal 36 Mb/s.
        if (rounded == 35000000)
            rounded = 36000000;
        *bitsPerSecond = static_cast<double>(rounded);
    } else {
        std::uint32_t dataRate = 0;
        format->GetUInt32(DF_ATTR_DATARATE, &dataRate);
        *bitsPerSecond = dataRate;
    }
    return S_OK;
}

BOOL SWCodecManager::IsFixedSizeCompression(ULONG compressionType)
{
    std::uint32_t fixed = 1;
    IDataFormat* format = nullptr;
    m_wrapper.GetCompDataFormat(reinterpret_cast<void**>(&format), compressionType);
    if (format) {
        format->GetUInt32(DF_ATTR_FIXEDSIZE, &fixed);
        format->Release();
    }
    return fixed == 1 ? TRUE : FALSE;
}

BOOL SWCodecManager::IsUncFormatSupported(ULONG compressionType, const GUID& imageFormat)
{
    SectionGuard lock(m_lock);
    IDataFormat* compressed = nullptr;
    m_wrapper.GetCompressedDataFormat(reinterpret_cast<void**>(&compressed));
    if (!compressed)
        return FALSE;
    CompressionScheme scheme(1);
    scheme.SetCompressionType(compressionType);
    BOOL supported = FALSE;
    if (SUCCEEDED(FindCompressedDF(&scheme, FALSE, compressed))) {
        DF_SignalStandard_t standard = DF_SignalStandard_Unknown;
        compressed->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &standard);
        supported =
            SUCCEEDED(m_wrapper.GetUncompDataFormat(nullptr, compressed, CodecChannel::GetComponentType(imageFormat),
                                                    CodecChannel::GetColorSpace(imageFormat),
                                                    CodecChannel::GetChromaSubSampling(imageFormat), standard))
                ? TRUE
                : FALSE;
    }
    compressed->Release();
    return supported;
}
