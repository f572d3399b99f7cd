// The data-format enumerator and the catalogue of formats it describes: the
// uncompressed format this plug-in codes, with its uncompressed layouts, and
// the compressed formats of the family that the system names, so that their
// figures (ratio, data rate, largest frame) can be looked up before a codec
// for them is installed.
#include "codec_objects.h"

#include <new>

namespace uncompressed_codec {

namespace {

constexpr std::uint32_t kNone = 0;

struct CompressedEntry {
    std::uint32_t vcid;
    std::int32_t standards; // a mask of DF_SignalStandard_t; Unknown: any standard
    std::uint8_t family;
    std::uint32_t type;
    std::uint32_t ratio;
    std::uint32_t dataRate;
    std::uint32_t altDataRate;
    std::uint32_t maxFrameSize; // kNone: not declared
    std::uint32_t rateControl;  // kNone: not declared
};

constexpr CompressedEntry kCompressed[] = {
    {kUncompressedVcID, DF_SignalStandard_Unknown, 0, 4096, 1, kNone, kNone, kNone, kNone},
    {77, DF_SignalStandard_Unknown, 2, 0x10, 2, kNone, kNone, kNone, kNone},
    {78, DF_SignalStandard_Unknown, 2, 0x10, 3, kNone, kNone, kNone, kNone},
    {140, DF_SignalStandard_525, 3, 0x20, kNone, 25000000, kNone, 120000, 4},
    {140, DF_SignalStandard_625, 3, 0x20, kNone, 25000000, kNone, 144000, 4},
    {160, DF_SignalStandard_Unknown, 7, 0x200, kNone, kNone, 50000000, kNone, kNone},
    {1235, DF_SignalStandard_1080 | DF_SignalStandard_1080p, 5, 0x80, kNone, kNone, kNone, 917504, 4},
    {1237, DF_SignalStandard_1080 | DF_SignalStandard_1080p, 5, 0x80, kNone, kNone, kNone, 606208, 4},
    {1251, DF_SignalStandard_720, 5, 0x80, kNone, kNone, kNone, kNone, kNone},
    {1500, DF_SignalStandard_Unknown, 4, 0x40, kNone, kNone, kNone, kNone, kNone},
    {4000, DF_SignalStandard_Unknown, 6, 0x100, kNone, kNone, kNone, kNone, kNone},
};

// The layouts the uncompressed codec turns its format into.
constexpr Layout kUncompressedLayouts[] = {
    {DF_ComponentType_8Bit, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422},
    {DF_ComponentType_10Bit, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422},
    {DF_ComponentType_8Bit, DF_ColorSpace_YCbCr601, DF_ChromaSubSampling_422},
    {DF_ComponentType_8Bit, DF_ColorSpace_RGB, DF_ChromaSubSampling_444},
    {DF_ComponentType_16Bit, DF_ColorSpace_RGB, DF_ChromaSubSampling_444},
};

zmbResult fillCompressed(const CompressedEntry& e, DF_SignalStandard_t standard, IDataFormat* format)
{
    format->Prepare();
    // Uncompressed frames and constant-rate formats code every frame to one size.
    format->SetUInt32(DF_ATTR_FIXEDSIZE, e.vcid == kUncompressedVcID || e.rateControl == 4 ? 1 : 0);
    format->SetUInt32(DF_ATTR_VCID, e.vcid);
    format->SetUInt8(DF_ATTR_FAMILY, e.family);
    format->SetUInt32(DF_ATTR_TYPE, e.type);
    format->SetSignalStandard(DF_ATTR_SIGNALSTANDARD, standard);
    if (e.ratio)
        format->SetUInt32(DF_ATTR_RATIO, e.ratio);
    if (e.dataRate)
        format->SetUInt32(DF_ATTR_DATARATE, e.dataRate);
    if (e.altDataRate)
        format->SetUInt32(DF_ATTR_ALTDATARATE, e.altDataRate);
    if (e.maxFrameSize)
        format->SetUInt32(DF_ATTR_MAXFRAMESIZE, e.maxFrameSize);
    if (e.rateControl)
        format->SetUInt32(DF_ATTR_RATECONTROL, e.rateControl);
    return ZMB_OK;
}

// The first standard of a mask, as a listed format names one standard; a
// format of any standard is listed with the catch-all one.
DF_SignalStandard_t lowestStandard(std::int32_t standards)
{
    return standards ? static_cast<DF_SignalStandard_t>(standards & -standards) : DF_SignalStandard_Other;
}

class Enumerator final : public Counted<IDataFormatEnumerator> {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        return answer(iid, IID_IDataFormatEnumerator, out);
    }

    zmbResult FindCompressedFormat(std::uint32_t vcid, DF_SignalStandard_t standard, IDataFormat* format) override
    {
        if (!format)
            return ZMB_E_POINTER;
        for (const CompressedEntry& e : kCompressed) {
            if (e.vcid == vcid && ((e.standards & standard) != 0 || e.standards == DF_SignalStandard_Unknown))
                return fillCompressed(e, standard, format);
        }
        return ZMB_E_FAIL;
    }

    zmbResult NextUncompressedFormat(IDataFormat* compressed, IDataFormat* format, std::uint32_t) override
    {
        if (!compressed)
            return ZMB_E_POINTER;
        std::lock_guard lock(m_lock);
        if (!format) {
            m_nextLayout = 0;
            return ZMB_OK;
        }
        std::uint32_t vcid = 0;
        if (compressed->GetUInt32(DF_ATTR_VCID, &vcid) != ZMB_OK)
            return ZMB_FALSE;
        std::span<const Layout> layouts =
            vcid == kUncompressedVcID ? std::span<const Layout>(kUncompressedLayouts) : FurtherLayouts(vcid);
        if (m_nextLayout >= layouts.size())
            return ZMB_FALSE;
        DF_SignalStandard_t standard = DF_SignalStandard_Unknown;
        compressed->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &standard);
        const Layout& layout = layouts[m_nextLayout++];
        format->Prepare();
        format->SetUInt32(DF_ATTR_VCID, kUncompressedVcID);
        format->SetComponentType(DF_ATTR_COMPONENTTYPE, layout.component);
        format->SetColorSpace(DF_ATTR_COLORSPACE, layout.colorSpace);
        format->SetChromaSubSampling(DF_ATTR_CHROMASUBSAMPLING, layout.chroma);
        format->SetSignalStandard(DF_ATTR_SIGNALSTANDARD, standard);
        return ZMB_OK;
    }

    zmbResult NextCompressedFormat(IDataFormat* format) override
    {
        std::lock_guard lock(m_lock);
        if (!format) {
            m_nextCompressed = 0;
            return ZMB_OK;
        }
        if (m_nextCompressed >= std::size(kCompressed))
            return ZMB_FALSE;
        const CompressedEntry& e = kCompressed[m_nextCompressed++];
        return fillCompressed(e, lowestStandard(e.standards), format);
    }

private:
    std::mutex m_lock;
    std::size_t m_nextCompressed = 0;
    std::size_t m_nextLayout = 0;
};

} // namespace

IDataFormatEnumerator* NewEnumerator()
{
    return new (std::nothrow) Enumerator();
}

} // namespace uncompressed_codec
