// The software codec manager: turns a compression scheme (which compression,
// encode or decode, and the uncompressed image on the other side) into an
// initialised codec channel that codes one frame buffer per call. Channels are
// cached per scheme for the life of the manager.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/pixel_formats.h>
#include <kestral/codec_mgr_wrapper.h>

#include <platform/com.h>
#include <platform/sync.h>

#include <cstdint>
#include <map>

using DF_BufferFieldOrder_t = LONG;

class CompressionScheme {
public:
    // Leaves every field to its user.
    CompressionScheme() = default;
    explicit CompressionScheme(LONG decoding);

    BOOL IsDecoding() const { return m_decoding; }
    BOOL IsEncoding() const { return !m_decoding; }
    void SetCompressionType(ULONG type) { m_compressionType = type; }
    ULONG GetCompressionType() const { return m_compressionType; }
    void SetUncImageFormat(const GUID& format) { m_imageFormat = format; }
    const GUID& GetUncImageFormat() const { return m_imageFormat; }
    void SetUncImageFieldDominance(KQVideoFieldDominance dominance);
    KQVideoFieldDominance GetUncImageFieldDominance() const { return m_dominance; }
    void SetUncImageSize(ULONG width, LONG height);
    ULONG GetUncImageWidth() const { return m_width; }
    LONG GetUncImageHeight() const { return m_height; }
    void SetVideoConfig(ULONG width, LONG height);
    void SetVideoConfig(KQVideoConfig configuration);
    KQVideoConfig GetVideoConfig() const { return m_configuration; }
    void SetFieldOrder(DF_BufferFieldOrder_t order) { m_fieldOrder = order; }
    DF_BufferFieldOrder_t GetFieldOrder() const { return m_fieldOrder; }

    // Every field but the buffer field order.
    void Copy(const CompressionScheme* other);
    bool operator==(const CompressionScheme& other) const;

    // The 32-bit digest of the scheme that names its cached channel.
    ULONG CreateKey() const;

private:
    LONG m_decoding;
    ULONG m_compressionType;
    GUID m_imageFormat;
    KQVideoFieldDominance m_dominance;
    ULONG m_width;
    LONG m_height;
    KQVideoConfig m_configuration;
    DF_BufferFieldOrder_t m_fieldOrder;
};

class SWCodecManager;

// One initialised codec at work. Answers only IUnknown.
class CodecChannel {
public:
    explicit CodecChannel(SWCodecManager* manager);
    CodecChannel(const CodecChannel&) = delete;
    CodecChannel& operator=(const CodecChannel&) = delete;

    virtual HRESULT QueryInterface(REFIID iid, void** out);
    virtual ULONG AddRef();
    virtual ULONG Release();

    HRESULT Init(CompressionScheme* scheme);
    // Codes `source` into `destination`; the compressed data lies at
    // destination + *dataOffset for *dataSize bytes.
    HRESULT EncodeBuffer(void* source, ULONG sourceSize, void* destination, ULONG destinationSize, ULONG* dataOffset,
                         ULONG* dataSize, ULONG* extra);
    HRESULT DecodeBuffer(void* source, ULONG sourceSize, void* destination, ULONG destinationSize, BOOL flag);
    DF_BufferFieldOrder_t GetFieldOrder() const { return m_scheme.GetFieldOrder(); }
    ULONG GetKey() const { return m_key; }
    // The threads the codec was given to code each frame on (1 for a codec without threads).
    std::uint32_t GetThreads() const { return m_threads; }
    const CompressionScheme& GetScheme() const { return m_scheme; }

    // Fills an uncompressed data format with the scheme's image attributes.
    static HRESULT GetUncDataFormat(CompressionScheme* scheme, IDataFormat* format);

    // The mapping of the system's image description onto the framework's attributes.
    static DF_SignalStandard_t GetSignalStandard(const CompressionScheme* scheme);
    static DF_ColorSpace_t GetColorSpace(const GUID& format);
    static ULONG GetColorComponentOrder(const GUID& format);
    static DF_ChromaSubSampling_t GetChromaSubSampling(const GUID& format);
    static DF_ComponentType_t GetComponentType(const GUID& format);
    static ULONG GetResolution(KQVideoConfig configuration, ULONG width);
    static ULONG GetSampledTopness(KQVideoConfig configuration);
    static DF_BufferFieldOrder_t GetBufferFieldOrder(KQVideoFieldDominance dominance, const GUID& format,
                                                     DF_BufferFieldOrder_t order);
    static BOOL GetAlphaPresent(const GUID& format);
    static ULONG GetBufferLineOrientation(const GUID& format);

protected:
    virtual ~CodecChannel();

private:
    HRESULT SetInOutFormats();

    CKSCodecMgrWrapper m_wrapper;
    SWCodecManager* m_manager;
    ICodecChannel* m_channel = nullptr;
    IBufferDescriptor* m_compressed = nullptr;
    IBufferDescriptor* m_uncompressed = nullptr;
    ICodecErrorInfo* m_errorInfo = nullptr;
    ULONG m_key = 0xFFFFFFFFu;
    std::uint32_t m_threads = 1;
    CompressionScheme m_scheme{0};
    volatile LONG m_refs = 1;
};

class SWCodecManager {
public:
    SWCodecManager();
    SWCodecManager(const SWCodecManager&) = delete;
    SWCodecManager& operator=(const SWCodecManager&) = delete;

    ULONG AddRef();
    ULONG Release();
    HRESULT Initialize();
    HRESULT GetCodecChannel(CompressionScheme* scheme, CodecChannel** channel);
    HRESULT Cleanup();
    HRESULT FindCompressedDF(CompressionScheme* scheme, BOOL withSignalStandard, IDataFormat* target);
    HRESULT GetCompressedDataFormat(void** out);
    HRESULT GetUncompressedDataFormat(void** out);
    HRESULT GetEnumDataFormat(void** out);
    HRESULT ComputeDataRate(IDataFormat* format, double rate, double* bitsPerSecond);
    BOOL IsFixedSizeCompression(ULONG compressionType);
    BOOL IsUncFormatSupported(ULONG compressionType, const GUID& imageFormat);

    // The use count of the cached channel of a scheme; 0 when none is cached.
    LONG CachedUseCount(const CompressionScheme& scheme) const;
    size_t CachedChannelCount() const { return m_cache.size(); }

protected:
    virtual ~SWCodecManager();
    friend class CodecChannel;
    // A holder of the channel let it go.
    HRESULT FreeCodecChannel(ULONG key, const CodecChannel* channel);

private:
    struct CacheEntry {
        LONG uses = 0;
        CodecChannel* channel = nullptr;
    };
    // Entries sharing a key are told apart by their raster, so schemes of
    // different sizes never share a channel.
    CacheEntry* findEntry(ULONG key, ULONG width, LONG height);

    CKSCodecMgrWrapper m_wrapper;
    std::multimap<ULONG, CacheEntry> m_cache;
    volatile LONG m_refs = 1;
    CRITICAL_SECTION m_lock;
};
