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
    const char* codecName;
    const char* displayName;
};

// The figure of a format described by its compression ratio rather than by a data rate.
constexpr std::uint32_t kFigureIsRatio = 2;

// The family of the HD intermediate formats.
constexpr std::uint8_t kHdFamily = 5;

constexpr std::int32_t kAny1080 = DF_SignalStandard_1080 | DF_SignalStandard_1080p;

// An alpha-only run-length format: lossless, so its figure is a ratio of 1.
// Its samples are 16-bit from 3035 on.
constexpr CompressedEntry alphaRunLength(std::uint32_t vcid)
{
    const char* name = vcid < 3035 ? "Alpha RLE 8-bit" : "Alpha RLE 16-bit";
    return {vcid, DF_SignalStandard_Unknown, 8, 0x400, 1, kNone, kNone, kNone, kNone, name, "Alpha RLE"};
}

constexpr CompressedEntry kCompressed[] = {
    {kUncompressedVcID, DF_SignalStandard_Unknown, 0, 4096, 1, kNone, kNone, kNone, kNone, "Uncompressed",
     "Uncompressed"},
    {77, DF_SignalStandard_Unknown, 2, 0x10, 2, kNone, kNone, kNone, kNone, "JFIF 2:1", "JFIF 2:1"},
    {78, DF_SignalStandard_Unknown, 2, 0x10, 3, kNone, kNone, kNone, kNone, "JFIF 3:1", "JFIF 3:1"},
    {140, DF_SignalStandard_525, 3, 0x20, kNone, 25000000, kNone, 120000, 4, "DV 25", "DV 25"},
    {140, DF_SignalStandard_625, 3, 0x20, kNone, 25000000, kNone, 144000, 4, "DV 25", "DV 25"},
    {160, DF_SignalStandard_Unknown, 7, 0x200, kNone, kNone, 50000000, kNone, kNone, "MPEG IMX 50", "MPEG IMX"},
    {1235, kAny1080, 5, 0x80, kNone, kNone, kNone, 917504, 4, "Vorn HD 1080 10-bit", "Vorn HD 10-bit"},
    {1237, kAny1080, 5, 0x80, kNone, kNone, kNone, 606208, 4, "Vorn HD 1080 8-bit", "Vorn HD"},
    {1250, DF_SignalStandard_720, 5, 0x80, kNone, kNone, kNone, 458752, 4, "Vorn HD 720 10-bit", "Vorn HD 10-bit"},
    {1251, DF_SignalStandard_720, 5, 0x80, kNone, kNone, kNone, 458752, 4, "Vorn HD 720 8-bit", "Vorn HD"},
    {1500, DF_SignalStandard_Unknown, 4, 0x40, kNone, kNone, kNone, kNone, kNone, "MPEG-4", "MPEG-4"},
    {4000, DF_SignalStandard_Unknown, 6, 0x100, kNone, kNone, kNone, kNone, kNone, "Codec 4000", "Codec 4000"},
    // Alpha-only run-length planes, 8-bit then 16-bit; the code depends on no
    // raster, so each is listed for any standard.
    alphaRunLength(3028),
    alphaRunLength(3029),
    alphaRunLength(3030),
    alphaRunLength(3031),
    alphaRunLength(3032),
    alphaRunLength(3033),
    alphaRunLength(3034),
    alphaRunLength(3035),
    alphaRunLength(3036),
    alphaRunLength(3037),
    alphaRunLength(3038),
    alphaRunLength(3039),
    alphaRunLength(3040),
    alphaRunLength(3041),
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
    format->SetString(DF_ATTR_CODECNAME, e.codecName);
    format->SetString(DF_ATTR_DISPLAYNAME, e.displayName);
    if (e.ratio) {
        format->SetUInt32(DF_ATTR_RATIO, e.ratio);
        format->SetUInt32(DF_ATTR_FIGUREKIND, kFigureIsRatio);
    }
    if (e.dataRate)
        format->SetUInt32(DF_ATTR_DATARATE, e.dataRate);
    if (e.altDataRate)
        format->SetUInt32(DF_ATTR_ALTDATARATE, e.altDataRate);
    if (e.maxFrameSize)
        format->SetUInt32(DF_ATTR_MAXFRAMESIZE, e.maxFrameSize);
    if (e.rateControl)
        format->SetUInt32(DF_ATTR_RATECONTROL, e.rateControl);
    // The HD family codes an interlaced 1080-line picture as its two fields, one
    // after the other in the coded frame: its files hold separate fields, the
    // first starting at line 21 and the second at line 584.
    if (e.family == kHdFamily && standard == DF_SignalStandard_1080) {
        format->SetUInt32(DF_ATTR_LAYOUTKIND, kLayoutSeparateFields);
        format->SetUInt32(DF_ATTR_LINEMAPFIRST, 21);
        format->SetUInt32(DF_ATTR_LINEMAPSECOND, 584);
    }
    return ZMB_OK;
}

// The standard of one listing of an entry: the k-th standard of its mask; a
// format of any standard is listed once, with the catch-all standard.
DF_SignalStandard_t nthStandard(std::int32_t standards, std::size_t k)
{
    if (!standards)
        return k == 0 ? DF_SignalStandard_Other : DF_SignalStandard_Unknown;
    for (std::int32_t bit = 1; bit != 0 && bit <= standards; bit <<= 1) {
        if ((standards & bit) && k-- == 0)
            return static_cast<DF_SignalStandard_t>(bit);
    }
    return DF_SignalStandard_Unknown;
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
        std::span<const Layout> layouts = vcid == kUncompressedVcID ? std::span<const Layout>(kUncompressedLayouts)
                                          : IsAlphaRunLength(vcid)  ? AlphaRunLengthLayouts(vcid)
                                                                    : FurtherLayouts(vcid);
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
            m_nextStandard = 0;
            return ZMB_OK;
        }
        // A format of several standards is listed once per standard, as codecs
        // are chosen by the one standard of the picture they code.
        while (m_nextCompressed < std::size(kCompressed)) {
            const CompressedEntry& e = kCompressed[m_nextCompressed];
            DF_SignalStandard_t standard = nthStandard(e.standards, m_nextStandard++);
            if (standard != DF_SignalStandard_Unknown)
                return fillCompressed(e, standard, format);
            ++m_nextCompressed;
            m_nextStandard = 0;
        }
        return ZMB_FALSE;
    }

private:
    std::mutex m_lock;
    std::size_t m_nextCompressed = 0;
    std::size_t m_nextStandard = 0; // the listing of the current entry's standards
    std::size_t m_nextLayout = 0;
};

} // namespace

IDataFormatEnumerator* NewEnumerator()
{
    return new (std::nothrow) Enumerator();
}

} // namespace uncompressed_codec
