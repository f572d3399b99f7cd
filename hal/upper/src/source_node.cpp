// The source node: the stream described once by Init, then per frame a
// buffer read, placed in the downstream node's buffer where needed, and
// handed on.
#include "source_node.h"

#include "lut_proxy_nodes.h"

#include <corbel/file_parsers.h>
#include <fennix/buffer_pools.h>

#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace fennix {
namespace {

// Effects whose settings carry the LUT of what they show.
const CLSID kLutCarryingEffect = CLSID_KQDPXFileParser;
// {32D3C216-0E3B-11CF-AFA9-00AA00926284}
const CLSID kLutCarryingEffect2 = {0x32D3C216, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x92, 0x62, 0x84}};
// A downstream domain that takes stored 8-bit pictures straight from the store.
constexpr LONG kDirectReadDomain = 6;

} // namespace

// Feeds frames of one stream into the execution graph. Init opens the stream and settles the
// format, compression, storage domain and LUT that the CanProduce and GetOutput overloads later
// report during negotiation. For each frame ReadyResources reads a buffer and either keeps it or
// copies it into one lent by the next node, then Execute hands the result downstream and drops it.
// The two steps are tied by the prepared time, so Execute refuses a time that was not made ready.
// The reader and pools are borrowed and must outlive the node, while the effect is reference
// counted.
SourceNode::SourceNode(ULONG level, LONG streamIndex, LONG openArgument, const FENNIXStreamRequest& request,
                       StreamReaderFace* reader, CFENNIXBufferPools* pools, bool alphaPremultiplied,
                       bool overlaysNotRendered, LONG extra, IFENNIXStreamEffect* effect)
    : ExecNode(0, level), m_streamIndex(streamIndex), m_reader(reader), m_pools(pools),
      m_alphaPremultiplied(alphaPremultiplied), m_overlaysNotRendered(overlaysNotRendered), m_extra(extra),
      m_lut(LUTID_Unset), m_request(request), m_name(request.name ? request.name : L""),
      m_secondName(request.secondName ? request.secondName : L""), m_openArgument(openArgument), m_effect(effect)
{
    // The request points at the node's own copies of the names from now on.
    m_request.name = m_name.c_str();
    m_request.secondName = m_secondName.c_str();
    if (m_effect)
        m_effect->AddRef();
}

SourceNode::~SourceNode()
{
    // Buffers go back before the stream they were read from is closed.
    ReleaseBuffers();
    if (m_reader)
        m_reader->CloseStream(m_streamIndex, m_openArgument, m_request.closeValues);
    if (m_effect)
        m_effect->Release();
}

STDMETHODIMP_(void*) SourceNode::ClassCast(const GUID& classId)
{
    if (classId == CLSID_SourceNode)
        return this;
    return ExecNode::ClassCast(classId);
}

void SourceNode::DumpDottyLabel(std::ostream& os)
{
    os << "Source Node";
    if (m_request.outputsAlpha)
        os << "\\nOutputs Alpha";
    if (m_alphaPremultiplied)
        os << "\\nAlpha Premultiplied";
    if (m_overlaysNotRendered)
        os << "\\nOverlays 'Not Rendered'";
    os << "\\nStreamIndex = " << m_streamIndex;
}

GUID SourceNode::ResolveLut()
{
    // This tests the image format, so Init must have fetched it first. Formats that are not colour
    // managed carry no LUT.
    if (!KQHWIsColorManaged(m_imageFormat))
        return GUID{};
    GUID lut{};
    if (FAILED(m_reader->GetLut(m_name.c_str(), &lut)))
        lut = GUID{};
    CLSID kind{};
    // For the two LUT-carrying effect classes the effect's LUT replaces the reader's. If such an
    // effect cannot give one, the result is empty and does not fall back to the reader's.
    if (m_effect && SUCCEEDED(m_effect->GetClassID(&kind)) &&
        (kind == kLutCarryingEffect || kind == kLutCarryingEffect2) && FAILED(m_effect->GetLut(&lut)))
        lut = GUID{};
    return lut;
}

HRESULT SourceNode::Init()
{
    if (!m_reader || !m_pools)
        return E_NOINTERFACE;
    HRESULT hr = m_reader->OpenStream(m_streamIndex, m_openArgument, m_request);
    if (FAILED(hr) || FAILED(hr = m_reader->GetImageFormat(m_name.c_str(), &m_imageFormat)))
        return hr;
    m_lut = ResolveLut();
    GUID associate{};
    // The format is matched to the request: an alpha variant when alpha is wanted, a variant
    // without the plane when separate alpha is not. Where no associate exists the format stays as
    // read.
    if (m_request.outputsAlpha && !vemtIsFormatWithAlpha(m_imageFormat)) {
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(m_imageFormat, &associate)) && associate != GUID{})
            m_imageFormat = associate;
    } else if (!m_request.outputsAlpha && vemtIsFormatWithSeparateAlpha(m_imageFormat)) {
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(m_imageFormat, &associate)) && associate != GUID{})
            m_imageFormat = associate;
    }
    if (FAILED(hr = m_reader->GetCompressions(m_name.c_str(), m_secondName.c_str(), &m_colourCompression,
                                              &m_alphaCompression)))
        return hr;

    m_storageDomain = kStorageDomainLocal;
    std::vector<wchar_t> stored(kStoredPathCharacters, L'\0');
    const wchar_t* path = m_name.c_str();
    HRESULT pathResult = S_OK;
    // With selector -1 the file to look up is the clip's stored one, not the request's name.
    if (m_request.storageSelector == -1) {
        pathResult = m_reader->GetStoredPath(m_request.clip, stored.data(), kStoredPathCharacters);
        // Ends the string even if the reader filled the whole buffer.
        stored.back() = L'\0';
        // With no stored file the stream is described as uncompressed, whatever the compressions
        // read above were.
        if (stored[0] == L'\0') {
            m_colourCompression = GUID{};
            m_alphaCompression = GUID{};
        }
        path = stored.data();
    }
    if (SUCCEEDED(pathResult) && m_reader->IsInMediaStore(path)) {
        LONG domain = kStorageDomainLocal;
        hr = m_reader->GetStorageDomain(m_request.storageSelector, path, &domain);
        if (FAILED(hr))
            return hr;
        // Only S_OK carries a domain; any other success code keeps the local one.
        if (hr == S_OK)
            m_storageDomain = domain;
    }
    if (FAILED(pathResult))
        return pathResult;

    ULONG count = 0, multiplier = 0;
    m_reader->GetBufferFigures(&count, &multiplier);
    // A refusal here does not stop Init: the lower-quality format below is still settled, and this
    // result is returned at the end.
    const HRESULT required =
        m_pools->RequireClient(kPoolClientStreamReader, static_cast<ULONG>(m_streamIndex), count, multiplier);

    if (SUCCEEDED(m_reader->GetReadFormat(m_streamIndex, &m_storedFormat))) {
        BOOL flagged = FALSE;
        // When the reader delivers a format that counts as an acceptable lower-quality read, the
        // node advertises that format instead. The alpha variant is then looked up again, since
        // the replacement undid the earlier choice.
        if (KQHWCanReadAtLowerQuality(m_imageFormat, KSVcIDFromGuid(m_colourCompression), m_storedFormat, &flagged) &&
            !flagged) {
            m_lowerQuality = true;
            m_imageFormat = m_storedFormat;
            if (m_request.outputsAlpha && SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(m_imageFormat, &associate)) &&
                associate != GUID{})
                m_imageFormat = associate;
        }
    }
    return required;
}

HRESULT SourceNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ExecNode* next = OutputNode();
    if (!next)
        return E_UNEXPECTED;
    IKQLHwBuffer* lent = nullptr;
    if (m_useDownstreamBuffers) {
        AttrDomain theirs{};
        next->GetOutput(&theirs);
        // 1 is the answer for "no buffer of mine". Starting with it means the direct-read case, a
        // local 8-bit picture going to that domain, takes the same path as a refusal without
        // asking the next node.
        HRESULT hr = 1;
        if (!(m_storageDomain == kStorageDomainLocal && theirs == kDirectReadDomain &&
              vemtGetChannelTypeFromFormat(m_storedFormat) == VEMT_CT_U8))
            hr = next->GetOutputBuffer(&lent);
        if (hr < 0) {
            if (lent)
                lent->Release();
            return hr;
        }
        if (hr == 1) {
            // The refusal is remembered, so later calls go straight to the pool.
            m_useDownstreamBuffers = false;
            if (lent)
                lent->Release();
            lent = nullptr;
        } else if (lent) {
            ULONG attributes = 0;
            lent->GetBufferAttributes(&attributes);
            // The cast tests the top bit: 0x80000000 becomes negative and the lent buffer is kept,
            // while 0x00000001 is not negative, so the buffer is returned and downstream buffers
            // are given up for good.
            if (static_cast<LONG>(attributes) >= 0) {
                lent->Release();
                lent = nullptr;
                m_useDownstreamBuffers = false;
            }
        }
    }
    // Also reached when the next node succeeded but lent nothing; the flag then stays set and the
    // next call asks it again. The pool's outcome is judged by the pointer alone.
    if (!lent && m_pools)
        m_pools->GetHwBuffer(kPoolClientStreamReader, static_cast<ULONG>(m_streamIndex), &lent);
    *out = lent;
    return lent ? 0 : KQHW_E_NO_FREE_BUFFER;
}

void SourceNode::ReleaseBuffers()
{
    if (m_input) {
        m_input->Release();
        m_input = nullptr;
    }
    if (m_output) {
        m_output->Release();
        m_output = nullptr;
    }
}

HRESULT SourceNode::ReadyResources(int64_t time, BandwidthControl*, CFENNIXNode*)
{
    if (!m_reader)
        return E_POINTER;
    // Buffers prepared for another time are stale and dropped. An input left over from a busy
    // attempt at the same time is kept, so the retry below skips the read.
    if ((m_input || m_output) && m_preparedTime != time)
        ReleaseBuffers();
    if (m_output && m_preparedTime == time)
        return 0;
    HRESULT hr = S_OK;
    if (!m_input) {
        hr = m_reader->ReadFrame(m_streamIndex, time, &m_input, &m_preparedTime);
        if (FAILED(hr))
            return hr;
        // A success code other than S_OK can come with a buffer whose status is not zero. That
        // buffer is dropped; a negative status is returned as the error, and a positive one falls
        // through to return the read's own code with nothing prepared.
        if (hr != S_OK && m_input && m_input->GetStatus() != 0) {
            const HRESULT status = m_input->GetStatus();
            ReleaseBuffers();
            if (status < 0)
                return status;
        }
        if (!m_input)
            return hr;
    }
    ExecNode* next = OutputNode();
    if (!next)
        return E_UNEXPECTED;
    IKQLHwBuffer* lent = nullptr;
    hr = next->GetOutputBuffer(&lent);
    // The next node has no buffer to lend, so the one that was read is passed on itself and
    // ownership moves from input to output.
    if (hr == 1 || (hr == 0 && !lent)) {
        m_output = m_input;
        m_input = nullptr;
        hr = 0;
    } else if (hr == 0) {
        lhBufferFormat a{}, b{};
        HW_Domain da{}, db{};
        m_input->GetBufferFormat(&a, &da);
        lent->GetBufferFormat(&b, &db);
        // With equal format and domain a copy would gain nothing, so the lent buffer is returned
        // and the read one is used.
        if (a == b && da == db) {
            lent->Release();
            m_output = m_input;
            m_input = nullptr;
        } else {
            hr = CopyBuffer(m_input, lent);
            m_input->Release();
            m_input = nullptr;
            if (FAILED(hr)) {
                lent->Release();
                return hr;
            }
            m_output = lent;
        }
    } else if (lent) {
        lent->Release();
    }
    // Running out of downstream buffers is reported as busy. The input and its time stay in place
    // for another attempt.
    return hr == KQHW_E_NO_FREE_BUFFER ? KQHW_E_NODE_BUSY : hr;
}

HRESULT SourceNode::CopyBuffer(IKQLHwBuffer* source, IKQLHwBuffer* destination)
{
    if (!source || !destination)
        return E_POINTER;
    const HRESULT status = source->GetStatus();
    if (status < 0)
        return status;
    destination->DeleteContent();
    HRESULT hr = S_OK;
    if (source->IsCompressed()) {
        GUID codec{}, alphaCodec{};
        ULONG size = 0, alphaSize = 0;
        source->GetCodec(&codec);
        source->GetCompositeSize(&size);
        source->GetAlphaCodec(&alphaCodec);
        source->GetAlphaSize(&alphaSize);
        hr = destination->SetCodec(codec, size);
        if (SUCCEEDED(hr))
            hr = destination->SetAlphaCodec(alphaCodec, alphaSize);
    } else {
        // The codecs are cleared explicitly so that an uncompressed picture does not inherit those
        // of the buffer's previous use.
        hr = destination->SetCodec(GUID{}, 0);
        if (SUCCEEDED(hr))
            hr = destination->SetAlphaCodec(GUID{}, 0);
    }
    GUID format{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    if (SUCCEEDED(hr))
        hr = source->GetImageFormat(&format, &content, &topness, &width, &height);
    bool alphaDropped = false;
    if (SUCCEEDED(hr) && GetLevel() == 0 && vemtIsFormatYCC(format) && vemtIsFormatWithAlpha(format)) {
        // The bottom layer shows no alpha.
        GUID without{};
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(format, &without)) && without != GUID{}) {
            format = without;
            alphaDropped = true;
        }
    }
    // A picture the destination cannot describe or hold is not copied at all.
    if (SUCCEEDED(hr))
        hr = destination->SetImageFormat(format, content, topness, width, height);
    unsigned char* from = nullptr;
    unsigned char* to = nullptr;
    ULONG fromSize = 0, toSize = 0;
    if (SUCCEEDED(hr))
        hr = source->GetImageData(&from, &fromSize);
    if (SUCCEEDED(hr))
        hr = destination->GetImageData(&to, &toSize);
    // Without its alpha the picture is the part before the alpha plane.
    if (SUCCEEDED(hr) && alphaDropped)
        fromSize = std::min(fromSize, toSize);
    // Only a dropped alpha plane allows a shorter copy. For example, 3000 source bytes and room
    // for 2000 copy 2000 bytes after an alpha drop, but otherwise give E_INVALIDARG.
    if (SUCCEEDED(hr) && toSize < fromSize)
        hr = E_INVALIDARG;
    // The source comes first here, the reverse of memcpy.
    if (SUCCEEDED(hr))
        hr = qbILMemCopy(from, to, fromSize);
    if (FAILED(hr))
        return hr;
    ULONG attributes = 0;
    source->GetImageAttributes(&attributes);
    destination->SetImageAttributes(attributes);
    unsigned char* ancillary = nullptr;
    ULONG ancillarySize = 0;
    // Ancillary data is optional: a failed size query or a size of 0 skips it. The destination's
    // size has to be set before its pointer is fetched.
    if (SUCCEEDED(source->GetAncillaryDataSize(&ancillarySize)) && ancillarySize) {
        unsigned char* target = nullptr;
        ULONG targetSize = 0;
        if (FAILED(hr = destination->SetAncillaryDataSize(ancillarySize)) ||
            FAILED(hr = source->GetAncillaryData(&ancillary, &ancillarySize)) ||
            FAILED(hr = destination->GetAncillaryData(&target, &targetSize)))
            return hr;
        if (targetSize < ancillarySize)
            return E_INVALIDARG;
        qbILMemCopy(ancillary, target, ancillarySize);
    }
    // Done last, so a copy that failed part way is never marked full. The source's status, which
    // may be a positive code, travels with the picture.
    destination->SetFull(status);
    return S_OK;
}

HRESULT SourceNode::Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat)
{
    HRESULT hr = S_OK;
    // A source has no inputs, and the time must be the one ReadyResources prepared; after Cleanup
    // that time is -1.
    if (NumInputs() != 0 || time != m_preparedTime)
        hr = E_UNEXPECTED;
    else if (!m_output)
        hr = E_POINTER;
    if (SUCCEEDED(hr)) {
        // Bit 2 marks premultiplied alpha and bit 1 a picture without alpha output: premultiplied
        // with no alpha output gives 3, plain alpha output gives 0. This replaces attributes
        // copied earlier.
        ULONG attributes = (m_alphaPremultiplied ? 2u : 0u) | (m_request.outputsAlpha ? 0u : 1u);
        m_output->SetImageAttributes(attributes);
        // The overlay is applied only to pictures taken as uncompressed, which includes
        // lower-quality reads whose nominal compression is still set.
        if (m_overlaysNotRendered && (m_colourCompression == GUID{} || m_lowerQuality)) {
            lhBufferFormat format{};
            HW_Domain domain{};
            m_output->GetBufferFormat(&format, &domain);
            if (format == 1 || format == 4 || format == 5)
                m_reader->ApplyNotRenderedOverlay(m_output);
        }
        m_output->SetLUT(m_lut == LUTID_Unset ? GUID{} : m_lut);
        ExecNode* next = OutputNode();
        hr = next ? next->AcceptBuffer(m_output, OutputNodePort(), time) : E_UNEXPECTED;
    }
    // Runs on failure too, so each prepared frame gets one attempt and must be made ready again
    // afterwards.
    Cleanup();
    return hr;
}

HRESULT SourceNode::Cleanup()
{
    m_preparedTime = -1;
    ReleaseBuffers();
    return ExecNode::Cleanup();
}

bool SourceNode::CanProduce(AttrDomain value)
{
    // Domain 0 is accepted whatever the storage domain is. Accepting a value also records it, so
    // GetOutput reports the last domain accepted here; a refusal leaves the record alone.
    if (value == 0) {
        m_outputDomain = 0;
        return true;
    }
    if (value != m_storageDomain)
        return false;
    m_outputDomain = value;
    return true;
}

bool SourceNode::CanProduce(AttrLookUpTable value)
{
    return value.value == (m_lut == LUTID_Unset ? GUID{} : m_lut);
}

bool SourceNode::CanProduce(AttrPixelFormat value)
{
    return value == GetAttrPixelFormat(m_imageFormat);
}

bool SourceNode::CanProduce(AttrComponentFormat value)
{
    // Stored before the comparison, so even a refused question sets what GetOutput reports for the
    // component format.
    m_component = static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(m_imageFormat));
    return value == m_component;
}

bool SourceNode::CanProduce(AttrColorModel value)
{
    return value == GetAttrColorModel(m_imageFormat);
}

bool SourceNode::CanProduce(AttrAlphaCompression value)
{
    // A lower-quality read of a packed codec may also be offered as uncompressed, so both the
    // codec and the empty GUID are accepted. The colour overload follows the same rule.
    return value.value == m_alphaCompression ||
           (value.value == GUID{} && m_lowerQuality && KSIsGuidCodecPacked(m_alphaCompression));
}

bool SourceNode::CanProduce(AttrColorCompression value)
{
    return value.value == m_colourCompression ||
           (value.value == GUID{} && m_lowerQuality && KSIsGuidCodecPacked(m_colourCompression));
}

void SourceNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(m_outputDomain);
}

void SourceNode::GetOutput(AttrLookUpTable* out)
{
    // The unset marker is turned into an empty GUID, as in CanProduce and Execute, so negotiation
    // and the buffer agree on the LUT.
    if (out)
        out->value = m_lut == LUTID_Unset ? GUID{} : m_lut;
}

void SourceNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = GetAttrPixelFormat(m_imageFormat);
}

void SourceNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_component;
}

void SourceNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = GetAttrColorModel(m_imageFormat);
}

void SourceNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        out->value = m_alphaCompression;
}

void SourceNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        out->value = m_colourCompression;
}

} // namespace fennix
