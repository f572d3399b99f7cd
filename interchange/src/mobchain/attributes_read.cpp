// Filling attributes from the essence descriptors of a read container.
#include "mobchain/mob_chain.h"
#include "tessel/aaf/object.h"

#include <kestral/codec_mgr_wrapper.h>
#include <kestral/video_compression_id.h>

namespace HJ {

namespace {

// Component widths 16 and 32 are stored as these codes.
LONG decodedWidth(LONG stored)
{
    // Any other value is already a width in bits and passes unchanged: 253 gives 16, 254 gives 32,
    // while 8 or 10 come back as they are.
    return stored == 254 ? 32 : stored == 253 ? 16 : stored;
}

// The largest compressed frame that the codec catalogue gives for the compression.
bool catalogueFrameSize(ULONG compression, LONG& size)
{
    // Leaves size untouched unless the catalogue has both a format for the compression and a
    // maximum frame size for it, so the caller's starting value survives a miss.
    CKSCodecMgrWrapper codecs;
    IDataFormat* format = nullptr;
    if (FAILED(codecs.GetCompDataFormat(reinterpret_cast<void**>(&format), compression)) || !format)
        return false;
    std::uint32_t value = 0;
    const bool found = format->GetUInt32(DF_ATTR_MAXFRAMESIZE, &value) == ZMB_OK;
    // The format is released before the result is looked at, so the found and the not-found path
    // both give the reference back.
    format->Release();
    if (found)
        size = static_cast<LONG>(value);
    return found;
}

} // namespace

// An optional property the descriptor lacks, or an operation its layer does
// not offer (E_NOTIMPL), leaves the value absent; other failures count.
static HRESULT Offered(HRESULT hr)
{
    return hr == E_NOTIMPL || hr == KA::kPropertyNotPresent ? S_OK : hr;
}

// Reads the properties common to all images first, then asks the descriptor for its CDCI,
// run-length and RGBA interfaces in that order; the first that answers decides how m_pixel is
// filled. A descriptor with none of them gives E_NOTIMPL. A failure part way returns at once, and
// members read before it keep their new values.
HRESULT MobChainVideoAttributes::InitializeFromDescriptor(DigitalImageDescriptorIF* d)
{
    if (!d)
        return E_POINTER;
    HRESULT hr = S_OK;
    // The views are read into zeroed locals and copied to the members only after the whole group
    // of reads has succeeded.
    LONG stored[2] = {0, 0};
    LONG sampled[4] = {0, 0, 0, 0};
    LONG display[4] = {0, 0, 0, 0};
    // Cleared before the reads because a zero further down means that the descriptor gave no size
    // and one has to be found.
    m_imageSize = 0;
    if (FAILED(hr = Offered(d->GetAlignmentFactor(&m_alignment))) ||
        FAILED(hr = Offered(d->GetAspectRatio(&m_aspect))) ||
        FAILED(hr = Offered(d->GetStoredView(&stored[0], &stored[1]))) ||
        FAILED(hr = Offered(d->GetSampledView(&sampled[0], &sampled[1], &sampled[2], &sampled[3]))) ||
        FAILED(hr = Offered(d->GetDisplayView(&display[0], &display[1], &display[2], &display[3]))) ||
        FAILED(hr = Offered(d->GetFramePadding(&m_framePadding))) ||
        FAILED(hr = Offered(d->GetCompressionID(&m_compressionID))) ||
        FAILED(hr = Offered(d->GetImageSize(&m_imageSize))) ||
        FAILED(hr = Offered(d->GetLength(&m_descriptorLength))) ||
        FAILED(hr = Offered(d->GetFrameLayout(&m_frameLayout))) ||
        FAILED(hr = Offered(d->GetVideoLineMapCount(&m_lineMapCount))))
        return hr;
    // The descriptor keeps field-sized geometry, as these attributes do.
    std::copy(stored, stored + 2, m_stored);
    std::copy(sampled, sampled + 4, m_sampled);
    std::copy(display, display + 4, m_display);
    // The count is capped before it is passed on as the number of entries to fetch: a descriptor
    // that claims 5 line map entries is asked for 2.
    if (m_lineMapCount > 2)
        m_lineMapCount = 2;
    if (m_lineMapCount != 0 && FAILED(hr = Offered(d->GetVideoLineMap(m_lineMapCount, m_lineMap))))
        return hr;
    // Unlike the reads above, a failure here does not stop the method; dominance falls back to 0
    // and reading goes on.
    if (FAILED(Offered(d->GetFieldDominance(&m_dominance))))
        m_dominance = 0;

    Received<CDCIDescriptorIF> cdci;
    Received<VornRLEDescriptorIF> rle;
    Received<RGBADescriptorIF> rgba;
    if (SUCCEEDED(d->QueryInterface(IID_CDCIDescriptorIF, cdci.putVoid()))) {
        m_pixel.pixelKind = 2;
        LONG width = 0;
        if (FAILED(hr = Offered(cdci->GetLayoutCode(&m_pixel.layoutCode))) ||
            FAILED(hr = Offered(cdci->GetComponentWidth(&width))))
            return hr;
        // The width arrives as a stored code, so it is decoded before makeDescriptor later
        // compares it with 16 and 32.
        m_pixel.componentWidth = decodedWidth(width);
        // Tested without Offered, so a missing property also counts as a failure here and gives a
        // vertical subsampling of 1.
        if (FAILED(cdci->GetVerticalSubsampling(&m_pixel.verticalSubsampling)))
            m_pixel.verticalSubsampling = 1;
        if (FAILED(hr = Offered(cdci->GetHorizontalSubsampling(&m_pixel.horizontalOrMaximum))) ||
            FAILED(hr = Offered(cdci->GetAlphaSampleWidth(&m_pixel.alpha))) ||
            FAILED(hr = Offered(cdci->GetFurtherValues(&m_pixel.further1, &m_pixel.further2))) ||
            FAILED(hr = Offered(cdci->GetColourSiting(&m_colourSiting))) ||
            FAILED(hr = Offered(cdci->GetCodingValues(&m_coding[0], &m_coding[1]))))
            return hr;
    } else if (SUCCEEDED(d->QueryInterface(IID_VornRLEDescriptorIF, rle.putVoid()))) {
        // Depends on m_compressionID having been read above. The sample depth comes from the
        // compression alone: a 16-bit variant gets width 16 and maximum 65535, any other gets 8
        // and 255.
        const bool deep = KSIsVcIDRLE16Bit(m_compressionID) != 0;
        m_pixel.pixelKind = 1;
        m_pixel.layoutCode = 2;
        m_pixel.further2 = 4;
        m_pixel.verticalSubsampling = 0;
        m_pixel.componentWidth = deep ? 16 : 8;
        m_pixel.horizontalOrMaximum = deep ? 65535 : 255;
        LONGLONG frameIndex = 0;
        if (FAILED(hr = Offered(rle->GetFrameIndexOffset(&frameIndex))))
            return hr;
        m_coding[0] = static_cast<LONG>(frameIndex);
    } else if (SUCCEEDED(d->QueryInterface(IID_RGBADescriptorIF, rgba.putVoid()))) {
        m_pixel.pixelKind = 1;
        std::vector<std::pair<char, LONG>> layout;
        if (FAILED(hr = Offered(rgba->GetPixelLayout(&layout))))
            return hr;
        // Indexed by component letter, with 256 entries so that every unsigned char value fits. A
        // component the layout lacks reads as depth 0, and one listed twice keeps its last depth.
        LONG depth[256] = {};
        for (const auto& [code, bits] : layout)
            depth[static_cast<unsigned char>(code)] = bits;
        // Red is the reference for the other two. A layout of 5, 6 and 5 bits leaves the method
        // early with success, pixelKind set to 1 and the image size step skipped.
        const LONG colour = depth[static_cast<unsigned char>('R')];
        // Components of unequal depth cannot be described by one width.
        if (depth[static_cast<unsigned char>('G')] != colour || depth[static_cast<unsigned char>('B')] != colour)
            return S_OK;
        m_pixel.layoutCode = 1;
        m_pixel.componentWidth = decodedWidth(colour);
        // Set before GetLastMember is called below, which writes the same member, so this 2 serves
        // as a default.
        if (colour == 8)
            m_pixel.further2 = 2;
        // The maximum is tested on the stored code, not on the decoded width. Codes 253 and 254
        // get a maximum of 1; a plain depth gives all bits set, so 8 gives 255 and 10 gives 1023.
        // The bound of 31 keeps the shift within a signed 32-bit value.
        if (colour == 253 || colour == 254)
            m_pixel.horizontalOrMaximum = 1;
        else if (colour > 0 && colour < 31)
            m_pixel.horizontalOrMaximum = (1 << colour) - 1;
        const LONG alpha = depth[static_cast<unsigned char>('A')];
        // Alpha takes the colour maximum only when it is present at the same depth; otherwise
        // m_pixel.alpha is not written here.
        if (alpha != 0 && alpha == colour)
            m_pixel.alpha = m_pixel.horizontalOrMaximum;
        if (FAILED(hr = Offered(rgba->GetReferenceLevels(m_referenceLevels))) ||
            FAILED(hr = Offered(rgba->GetLastMember(&m_pixel.further2))))
            return hr;
    } else {
        return E_NOTIMPL;
    }

    // A size from the descriptor wins. Only without one is it taken from the catalogue, for the
    // two compression families tested here, or computed by DeriveImageSize from what was read
    // above.
    if (m_imageSize == 0) {
        if (KSIsVcIDVORN_HD(m_compressionID) || KSIsVcIDAVCIntra(m_compressionID)) {
            catalogueFrameSize(m_compressionID, m_imageSize);
            if (KSIsVcIDAVCIntra(m_compressionID) && m_pixel.layoutCode == 1024)
                m_pixel.layoutCode = 2048;
        } else {
            DeriveImageSize();
        }
    }
    return S_OK;
}

// The reads are not wrapped in Offered, so a single missing property makes the whole call fail, in
// contrast to the video attributes.
HRESULT MobChainAudioAttributes::InitializeFromCodedSoundDescriptor(SoundDescriptorIF* d)
{
    if (!d)
        return E_POINTER;
    HRESULT hr = S_OK;
    LONG bitRate = 0;
    if (FAILED(hr = d->GetCodingID(&m_codingID)) || FAILED(hr = d->GetChannelCount(&m_channelCount)) ||
        FAILED(hr = d->GetSamplingRate(&m_samplingRate)) || FAILED(hr = d->GetChannelLayoutCode(&m_channelLayout)) ||
        FAILED(hr = d->GetLevels(&m_levels[0], &m_levels[1])) ||
        FAILED(hr = d->GetQuantizationBits(&m_quantizationBits)) || FAILED(hr = d->GetAverageBitRate(&bitRate)))
        return hr;
    // The descriptor gives bits per second and the member holds bytes: 128000 becomes 16000.
    m_averageBytesPerSecond = bitRate / 8;
    m_sampleRate = m_samplingRate;
    m_bitsPerSample = m_quantizationBits;
    // These two have no counterpart among the reads above, so they are cleared rather than left at
    // values from an earlier use of the object.
    m_pcmByte = 0;
    m_blockAlign = 0;
    m_descriptorFlag = 1;
    return S_OK;
}

HRESULT MobChainAudioAttributes::InitializeFromPCMDescriptor(PCMDescriptorIF* d)
{
    if (!d)
        return E_POINTER;
    HRESULT hr = S_OK;
    LONG blockAlign = 0;
    if (FAILED(hr = d->GetSamplingRate(&m_samplingRate)) || FAILED(hr = d->GetQuantizationBits(&m_quantizationBits)) ||
        FAILED(hr = d->GetChannelCount(&m_channelCount)) ||
        FAILED(hr = d->GetAverageBytesPerSecond(&m_averageBytesPerSecond)) ||
        FAILED(hr = d->GetBlockAlign(&blockAlign)) || FAILED(hr = d->GetPCMByte(&m_pcmByte)) ||
        FAILED(hr = d->GetCodingID(&m_codingID)) || FAILED(hr = d->GetChannelLayoutCode(&m_channelLayout)) ||
        FAILED(hr = d->GetLevels(&m_levels[0], &m_levels[1])))
        return hr;
    // The getter fills a LONG, while the member is a SHORT, hence the local variable.
    m_blockAlign = static_cast<SHORT>(blockAlign);
    m_sampleRate = m_samplingRate;
    m_bitsPerSample = m_quantizationBits;
    return S_OK;
}

// Members are assigned only after the whole record has been fetched, so a failed call leaves the
// attributes as they were.
HRESULT MobChainAudioAttributes::InitializeFromWaveFormat(WaveDescriptorIF* source)
{
    if (!source)
        return E_POINTER;
    WaveFormatRecord format;
    HRESULT hr = source->GetWaveFormat(&format);
    if (FAILED(hr))
        return hr;
    m_channelCount = format.channels;
    m_averageBytesPerSecond = static_cast<LONG>(format.averageBytesPerSecond);
    m_blockAlign = static_cast<SHORT>(format.blockAlign);
    m_quantizationBits = format.bitsPerSample;
    m_bitsPerSample = format.bitsPerSample;
    // The record holds whole samples per second, which become a ratio over one: 48000 is kept as
    // 48000/1.
    m_samplingRate = {static_cast<LONG>(format.samplesPerSecond), 1};
    m_sampleRate = m_samplingRate;
    // From here on the values are fixed ones, not taken from the wave record, so that nothing from
    // an earlier descriptor remains.
    m_channelLayout = 2;
    m_pcmByte = 0;
    m_codingID = GUID{};
    m_levels[0] = m_levels[1] = 0;
    return S_OK;
}

} // namespace HJ
