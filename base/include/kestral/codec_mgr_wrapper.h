// Access to the framework's codecs: every instance shares one component
// factory (from the component-framework host) and one data-format
// enumerator, and offers the lookups the modules need by video compression
// identifier (VcID): data formats, matching uncompressed formats, compression
// information, the largest compressed frame, and new empty data formats,
// buffer descriptors and codec channels.
#pragma once

#include <zmb/codec.h>

#include <platform/sync.h>

// Flags of the compression information.
constexpr std::uint32_t KS_COMPRESSION_RATIO = 1;    // the amount is a compression ratio
constexpr std::uint32_t KS_COMPRESSION_DATARATE = 4; // the amount is a data rate in bits per second
constexpr std::uint32_t KS_COMPRESSION_CONSTANT = 8; // the format's rate control is constant (4)

// The wrapper has no component factory or enumerator.
constexpr HRESULT KS_E_CODECMGR_NOTVALID = static_cast<HRESULT>(0xA0000068u);

struct _tagKSVideoCompressionInfo {
    std::uint8_t family;
    std::uint32_t type; // 4096 uncompressed, 0x80000 packed RGB
    double amount;      // ratio or bits per second, as the flags say
    std::uint32_t flags;
};

class CKSCodecMgrWrapper {
public:
    CKSCodecMgrWrapper();
    CKSCodecMgrWrapper(const CKSCodecMgrWrapper&) = delete;
    CKSCodecMgrWrapper& operator=(const CKSCodecMgrWrapper&) = delete;
    virtual ~CKSCodecMgrWrapper();

    // The compression information of a VcID; a data rate is turned into the
    // ratio of a frame of that rate, pixel format and size when the rate is
    // not 0.
    virtual HRESULT GetCompressionInfoFromVcID(unsigned long vcid, _tagKSVideoCompressionInfo* info, double rate,
                                               const GUID& pixelFormat, unsigned long width, unsigned long height);
    // The VcID of the first compressed format with the info's family, type and
    // ratio; 0 when none matches or the lookup fails (the reason in *result).
    virtual unsigned long GetVcIDFromCompressionInfo(const _tagKSVideoCompressionInfo* info, HRESULT* result = nullptr);
    virtual HRESULT GetMaxCompressedFrameSizeFromVcid(unsigned long vcid, DF_SignalStandard_t standard,
                                                      unsigned long* size);
    virtual HRESULT GetCompDataFormat(void** out, unsigned long vcid, DF_SignalStandard_t standard);
    virtual HRESULT GetCompDataFormat(void** out, unsigned long vcid);
    // The first uncompressed format of the compressed one with these four values.
    // `out` may be null to test for one.
    virtual HRESULT GetUncompDataFormat(void** out, void* compressedFormat, DF_ComponentType_t component,
                                        DF_ColorSpace_t colorSpace, DF_ChromaSubSampling_t chroma,
                                        DF_SignalStandard_t standard);
    virtual HRESULT GetCompressedDataFormat(void** out);
    virtual HRESULT GetUncompressedDataFormat(void** out);
    virtual HRESULT GetEnumDataFormat(void** out);
    virtual HRESULT GetBufferDescriptor(void** out);
    virtual HRESULT GetChannel(void** out);

protected:
    virtual HRESULT Initialize();
    virtual BOOL Valid();
    virtual HRESULT GetCompressionInfoFromVcIDInternal(unsigned long vcid, _tagKSVideoCompressionInfo* info,
                                                       double rate);

    // Live wrapper instances; the first sets the shared state up, the last releases it.
    static volatile LONG m_cRefs;
    // Serialises every use of the factory and of the enumerator's cursor.
    static CRITICAL_SECTION m_oLock;
    static IZMBComponentFactory* m_pComponentFactory;
    static IDataFormatEnumerator* m_pIDataFormatEnum;

private:
    HRESULT newComponent(const _zmbUID& clsid, const _zmbUID& iid, void** out);
};
