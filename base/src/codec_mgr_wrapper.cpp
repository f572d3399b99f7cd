/*
 * Shares one component factory and one data format enumerator among the wrapper instances and
 * answers questions about compressed and uncompressed formats with them. The first instance
 * obtains the two pointers and the last one lets them go, counted by m_cRefs. Lookups create a
 * format object, have the enumerator fill it, and read its attributes; the compression queries
 * build on those lookups. The enumerator is shared, so m_oLock is held for a whole walk, and it
 * has to be initialised before the first instance is constructed.
 */
#include <kestral/codec_mgr_wrapper.h>
#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <kestral/zmb_console_host.h>

#include <cstdint>

volatile LONG CKSCodecMgrWrapper::m_cRefs = 0;
CRITICAL_SECTION CKSCodecMgrWrapper::m_oLock;
IZMBComponentFactory* CKSCodecMgrWrapper::m_pComponentFactory = nullptr;
IDataFormatEnumerator* CKSCodecMgrWrapper::m_pIDataFormatEnum = nullptr;

namespace {

constexpr HRESULT kNullPointer = ZMB_E_POINTER;
constexpr HRESULT kNotFound = ZMB_E_FAIL;
constexpr HRESULT kUnexpected = ZMB_E_UNEXPECTED;
constexpr std::uint32_t kUncompressedType = 4096;
constexpr std::uint32_t kPackedRGBType = 0x80000;
constexpr std::uint32_t kConstantRateControl = 4;
// Stands in for the frame size when the format does not supply DF_ATTR_MAXFRAMESIZE.
constexpr std::uint32_t kDefaultHDFrameSize = 0x33000;
constexpr double kMPEG4DataRate = 1500000.0;
constexpr double kWideDataRate = 50000000.0;
constexpr std::int64_t kHDRateStep = 5000000;

// Holds the section for a scope, so early returns leave it too. A critical section may be entered
// again by the thread that owns it, which matters here: GetCompDataFormat holds the lock while it
// calls newComponent, which takes it once more.
class Guard {
public:
    explicit Guard(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~Guard() { LeaveCriticalSection(&m_section); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

// Clearing the pointer makes a second call harmless and lets Valid see that the component is gone.
template <typename T> void releaseAndClear(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// The result code of GetUInt32 is not looked at: if the call leaves the value untouched, the
// preset is the answer.
std::uint32_t readUInt32(IDataFormat* format, const _zmbUID& key, std::uint32_t preset)
{
    std::uint32_t value = preset;
    format->GetUInt32(key, &value);
    return value;
}

// Rounds to the nearest multiple of 5,000,000; a remainder of half a step rounds up.
std::int64_t roundToRateStep(std::int64_t bits)
{
    // With 12,500,000 the remainder is 2,500,000 and the result 15,000,000; 12,499,999 goes down
    // to 10,000,000.
    std::int64_t remainder = bits % kHDRateStep;
    return bits - remainder + (remainder >= kHDRateStep / 2 ? kHDRateStep : 0);
}

// Walks the enumerator's compressed formats (the caller holds the lock) and
// hands out the first that `matches`; ZMB_E_FAIL when none does.
template <typename Matches>
HRESULT firstCompressedFormat(IZMBComponentFactory* factory, IDataFormatEnumerator* enumerator, Matches matches,
                              IDataFormat** found)
{
    *found = nullptr;
    // One object serves the whole walk and is filled anew at each step, so a predicate has to read
    // what it needs before it returns.
    IDataFormat* format = nullptr;
    factory->CreateInstance(CLSID_CompressedDataFormat, nullptr, IID_IDataFormat, reinterpret_cast<void**>(&format));
    if (!format)
        return kNotFound;
    enumerator->NextCompressedFormat(nullptr);
    while (enumerator->NextCompressedFormat(format) == ZMB_OK) {
        if (matches(format)) {
            *found = format;
            // The reference from CreateInstance passes to the caller, who must release it.
            return ZMB_OK;
        }
    }
    format->Release();
    return kNotFound;
}

} // namespace

// The outcome of Initialize is dropped here; users learn of a failure through Valid or
// KS_E_CODECMGR_NOTVALID.
CKSCodecMgrWrapper::CKSCodecMgrWrapper()
{
    if (InterlockedIncrement(&m_cRefs) == 1)
        Initialize();
}

// The decrement comes before the lock, so instances other than the last return without waiting for
// it.
CKSCodecMgrWrapper::~CKSCodecMgrWrapper()
{
    if (InterlockedDecrement(&m_cRefs) != 0)
        return;
    Guard lock(m_oLock);
    // Without a host the components are gone already; only the pointers are left to clear.
    if (CKSZMBConsoleHost::CanCleanupZMBComponent()) {
        // The enumerator goes before the factory that created it.
        releaseAndClear(m_pIDataFormatEnum);
        releaseAndClear(m_pComponentFactory);
    }
    m_pIDataFormatEnum = nullptr;
    m_pComponentFactory = nullptr;
}

// Leaves either both pointers set or both null. It fills in just what is missing, so a call with
// both in place changes nothing and succeeds.
HRESULT CKSCodecMgrWrapper::Initialize()
{
    Guard lock(m_oLock);
    if (!m_pComponentFactory)
        CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, reinterpret_cast<void**>(&m_pComponentFactory));
    if (m_pComponentFactory && !m_pIDataFormatEnum)
        m_pComponentFactory->CreateInstance(CLSID_DataFormatEnumerator, nullptr, IID_IDataFormatEnumerator,
                                            reinterpret_cast<void**>(&m_pIDataFormatEnum));
    if (m_pComponentFactory && m_pIDataFormatEnum)
        return ZMB_OK;
    // Reached with at most one component obtained; it is given back so that no half-ready state
    // remains.
    releaseAndClear(m_pIDataFormatEnum);
    releaseAndClear(m_pComponentFactory);
    return kNotFound;
}

// Takes no lock itself. The methods here call it with m_oLock held and keep the lock while they
// use the pointers, so the answer cannot go stale in between.
BOOL CKSCodecMgrWrapper::Valid()
{
    return m_pComponentFactory && m_pIDataFormatEnum ? TRUE : FALSE;
}

// The common way to create components: a null out and a missing manager have their own codes, and
// otherwise the factory's result is returned as it is.
HRESULT CKSCodecMgrWrapper::newComponent(const _zmbUID& clsid, const _zmbUID& iid, void** out)
{
    if (!out)
        return kNullPointer;
    *out = nullptr;
    Guard lock(m_oLock);
    if (!Valid())
        return KS_E_CODECMGR_NOTVALID;
    return m_pComponentFactory->CreateInstance(clsid, nullptr, iid, out);
}

HRESULT CKSCodecMgrWrapper::GetCompDataFormat(void** out, unsigned long vcid, DF_SignalStandard_t standard)
{
    if (!out)
        return kNullPointer;
    *out = nullptr;
    Guard lock(m_oLock);
    IDataFormat* format = nullptr;
    HRESULT r = newComponent(CLSID_CompressedDataFormat, IID_IDataFormat, reinterpret_cast<void**>(&format));
    // Only this failure is passed on; other creation failures show up as a null format and become
    // kNotFound.
    if (r == KS_E_CODECMGR_NOTVALID)
        return r;
    if (!format)
        return kNotFound;
    // On success the caller takes over the creation reference; otherwise it is released below.
    if (m_pIDataFormatEnum->FindCompressedFormat(static_cast<std::uint32_t>(vcid), standard, format) == ZMB_OK) {
        *out = format;
        return ZMB_OK;
    }
    format->Release();
    return kNotFound;
}

// Without a signal standard the first format in enumeration order with this identifier wins.
HRESULT CKSCodecMgrWrapper::GetCompDataFormat(void** out, unsigned long vcid)
{
    if (!out)
        return kNullPointer;
    *out = nullptr;
    Guard lock(m_oLock);
    if (!Valid())
        return KS_E_CODECMGR_NOTVALID;
    return firstCompressedFormat(
        m_pComponentFactory, m_pIDataFormatEnum,
        [vcid](IDataFormat* format) { return readUInt32(format, DF_ATTR_VCID, 0) == vcid; },
        reinterpret_cast<IDataFormat**>(out));
}

// Looks for an uncompressed format that goes with the compressed one and agrees in all four
// properties. A null out turns the call into a plain test for existence. A null compressedFormat
// is refused before out is written.
HRESULT CKSCodecMgrWrapper::GetUncompDataFormat(void** out, void* compressedFormat, DF_ComponentType_t component,
                                                DF_ColorSpace_t colorSpace, DF_ChromaSubSampling_t chroma,
                                                DF_SignalStandard_t standard)
{
    if (!compressedFormat)
        return kNullPointer;
    if (out)
        *out = nullptr;
    Guard lock(m_oLock);
    if (!Valid())
        return KS_E_CODECMGR_NOTVALID;
    // A zero criterion is refused; it does not act as a wildcard.
    if (!component || !colorSpace || !chroma || !standard)
        return kNotFound;
    IDataFormat* format = nullptr;
    m_pComponentFactory->CreateInstance(CLSID_UncompressedDataFormat, nullptr, IID_IDataFormat,
                                        reinterpret_cast<void**>(&format));
    if (!format)
        return kNotFound;
    auto* compressed = static_cast<IDataFormat*>(compressedFormat);
    HRESULT result = kNotFound;
    m_pIDataFormatEnum->NextUncompressedFormat(compressed, nullptr, 1);
    while (m_pIDataFormatEnum->NextUncompressedFormat(compressed, format, 1) == ZMB_OK) {
        // Reset on each pass, so that a getter which writes nothing cannot leave the previous
        // format's value to be matched.
        DF_ComponentType_t c = DF_ComponentType_Unknown;
        DF_ColorSpace_t s = DF_ColorSpace_Unknown;
        DF_SignalStandard_t t = DF_SignalStandard_Unknown;
        DF_ChromaSubSampling_t h = DF_ChromaSubSampling_Unknown;
        format->GetComponentType(DF_ATTR_COMPONENTTYPE, &c);
        format->GetColorSpace(DF_ATTR_COLORSPACE, &s);
        format->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &t);
        format->GetChromaSubSampling(DF_ATTR_CHROMASUBSAMPLING, &h);
        if (c == component && s == colorSpace && t == standard && h == chroma) {
            result = ZMB_OK;
            if (out) {
                // The caller gets a reference of its own, because the Release after the loop gives
                // up the creation reference on both paths.
                format->AddRef();
                *out = format;
            }
            break;
        }
    }
    format->Release();
    return result;
}

HRESULT CKSCodecMgrWrapper::GetCompressedDataFormat(void** out)
{
    HRESULT r = newComponent(CLSID_CompressedDataFormat, IID_IDataFormat, out);
    // newComponent refuses a null out, so out has to be tested again here before it is read.
    if (out && *out)
        static_cast<IDataFormat*>(*out)->Prepare();
    return r;
}

HRESULT CKSCodecMgrWrapper::GetUncompressedDataFormat(void** out)
{
    HRESULT r = newComponent(CLSID_UncompressedDataFormat, IID_IDataFormat, out);
    if (out && *out)
        static_cast<IDataFormat*>(*out)->Prepare();
    return r;
}

HRESULT CKSCodecMgrWrapper::GetEnumDataFormat(void** out)
{
    return newComponent(CLSID_DataFormatEnumerator, IID_IDataFormatEnumerator, out);
}

HRESULT CKSCodecMgrWrapper::GetBufferDescriptor(void** out)
{
    return newComponent(CLSID_BufferDescriptor, IID_IBufferDescriptor, out);
}

HRESULT CKSCodecMgrWrapper::GetChannel(void** out)
{
    return newComponent(CLSID_CodecChannel, IID_ICodecChannel, out);
}

// The size is written only when the attribute was read successfully; on failure the caller's value
// stays.
HRESULT CKSCodecMgrWrapper::GetMaxCompressedFrameSizeFromVcid(unsigned long vcid, DF_SignalStandard_t standard,
                                                              unsigned long* size)
{
    if (!size)
        return kNullPointer;
    IDataFormat* format = nullptr;
    HRESULT r = GetCompDataFormat(reinterpret_cast<void**>(&format), vcid, standard);
    if (ZMBFailed(r) || !format)
        return r;
    std::uint32_t value = 0;
    r = format->GetUInt32(DF_ATTR_MAXFRAMESIZE, &value);
    if (r == ZMB_OK)
        *size = value;
    format->Release();
    return r;
}

HRESULT CKSCodecMgrWrapper::GetCompressionInfoFromVcIDInternal(unsigned long vcid, _tagKSVideoCompressionInfo* info,
                                                               double rate)
{
    *info = {};
    // These two groups are answered from the identifier alone, so they work without a codec
    // manager. No flag is set, which also keeps the caller from converting the amount of 1.
    if (KSIsVcIDUncompressed(vcid)) {
        info->amount = 1;
        info->type = kUncompressedType;
        return ZMB_OK;
    }
    if (KSIsVcIDRGBPacked(vcid)) {
        info->amount = 1;
        info->type = kPackedRGBType;
        return ZMB_OK;
    }

    Guard lock(m_oLock);
    if (!Valid())
        return KS_E_CODECMGR_NOTVALID;
    // The lookup's own code is not kept: with the manager known to be valid, a null format is
    // reported as kUnexpected.
    IDataFormat* format = nullptr;
    GetCompDataFormat(reinterpret_cast<void**>(&format), vcid);
    if (!format)
        return kUnexpected;

    std::uint8_t family = 0;
    format->GetUInt8(DF_ATTR_FAMILY, &family);
    info->family = family;
    info->type = readUInt32(format, DF_ATTR_TYPE, 0);
    if (readUInt32(format, DF_ATTR_RATECONTROL, 0) == kConstantRateControl)
        info->flags |= KS_COMPRESSION_CONSTANT;

    // The order decides: identifiers with a fixed or computed rate come before the format's
    // attributes, and of those the first non-zero one is used, ratio ahead of the data rates.
    HRESULT result = ZMB_OK;
    if (KSIsVcIDMPEG4(vcid)) {
        info->flags |= KS_COMPRESSION_DATARATE;
        info->amount = kMPEG4DataRate;
    } else if (vcid == 4000 || vcid == 4001) {
        info->flags |= KS_COMPRESSION_DATARATE;
        info->amount = kWideDataRate;
    } else if (KSIsVcIDVORN_HD(vcid) && rate != 0) {
        double frameSize = readUInt32(format, DF_ATTR_MAXFRAMESIZE, kDefaultHDFrameSize);
        // Bytes per frame times frames per second times 8 gives bits per second. The default frame
        // size at rate 25 gives 208896 * 25 * 8 = 41,779,200, which rounds to 40,000,000.
        auto bits = static_cast<std::int64_t>(frameSize * rate * 8.0);
        info->flags |= KS_COMPRESSION_DATARATE;
        info->amount = static_cast<double>(roundToRateStep(bits));
    } else if (std::uint32_t ratio = readUInt32(format, DF_ATTR_RATIO, 0)) {
        info->flags |= KS_COMPRESSION_RATIO;
        info->amount = ratio;
    } else if (std::uint32_t dataRate = readUInt32(format, DF_ATTR_DATARATE, 0)) {
        info->flags |= KS_COMPRESSION_DATARATE;
        info->amount = dataRate;
    } else if (std::uint32_t altRate = readUInt32(format, DF_ATTR_ALTDATARATE, 0)) {
        info->flags |= KS_COMPRESSION_DATARATE;
        info->amount = altRate;
    } else {
        // Family, type and the constant-rate flag remain filled in although the call fails.
        result = kNotFound;
    }
    format->Release();
    return result;
}

// Turns a data rate into a compression ratio when the frame rate is known: uncompressed bits per
// second divided by the compressed ones. For 1920 by 1080 at 2 bytes a pixel and rate 25 that is
// 829,440,000 / 50,000,000 = 16.5888.
HRESULT CKSCodecMgrWrapper::GetCompressionInfoFromVcID(unsigned long vcid, _tagKSVideoCompressionInfo* info,
                                                       double rate, const GUID& pixelFormat, unsigned long width,
                                                       unsigned long height)
{
    if (!info)
        return kNullPointer;
    HRESULT r = GetCompressionInfoFromVcIDInternal(vcid, info, rate);
    // Without a data rate, or with a frame rate of 0, the internal answer stands unconverted.
    if (ZMBFailed(r) || !(info->flags & KS_COMPRESSION_DATARATE) || rate == 0)
        return r;
    // Caught ahead of the division below; the flags already say ratio when the error is returned.
    if (info->amount == 0) {
        info->flags = (info->flags & ~KS_COMPRESSION_DATARATE) | KS_COMPRESSION_RATIO;
        return kUnexpected;
    }
    if (info->amount != 1) {
        double frameBytes = static_cast<double>(width) * vemtGetPixelSizeFromFormat(pixelFormat) * height;
        info->amount = rate * frameBytes * 8.0 / info->amount;
        info->flags = (info->flags & ~KS_COMPRESSION_DATARATE) | KS_COMPRESSION_RATIO;
    }
    return r;
}

// Finds the identifier for a family, type and ratio. The ratio has to equal the stored whole
// number exactly, so a converted amount such as 16.5888 matches no format. Zero means no
// identifier, and the optional result says why.
unsigned long CKSCodecMgrWrapper::GetVcIDFromCompressionInfo(const _tagKSVideoCompressionInfo* info, HRESULT* result)
{
    HRESULT dummy = ZMB_OK;
    HRESULT& status = result ? *result : dummy;
    if (!info) {
        status = kNullPointer;
        return 0;
    }
    Guard lock(m_oLock);
    // The failure is reported beside the answer: as the answer it would pass for an identifier.
    if (!Valid()) {
        status = KS_E_CODECMGR_NOTVALID;
        return 0;
    }
    IDataFormat* format = nullptr;
    firstCompressedFormat(
        m_pComponentFactory, m_pIDataFormatEnum,
        [info](IDataFormat* candidate) {
            std::uint8_t family = 0;
            candidate->GetUInt8(DF_ATTR_FAMILY, &family);
            return family == info->family && readUInt32(candidate, DF_ATTR_TYPE, 0) == info->type &&
                   static_cast<double>(readUInt32(candidate, DF_ATTR_RATIO, 0)) == info->amount;
        },
        &format);
    // A matching format whose identifier reads as 0 is reported as not found as well.
    unsigned long vcid = format ? readUInt32(format, DF_ATTR_VCID, 0) : 0;
    if (format)
        format->Release();
    status = vcid ? ZMB_OK : kNotFound;
    return vcid;
}
