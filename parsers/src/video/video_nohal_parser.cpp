/*
 * Reads and writes video media through two HAL file parsers, one for the picture and one for a
 * companion file holding the alpha matte. OpenFile derives both paths, opens the files and makes
 * codec channels; stream format and settings for a new file must be given before it. Writing a
 * frame has two halves: PrepareFrame converts and codes, StoreFrame puts the bytes in the file.
 * After BeginOrderedWrites several threads may prepare at once while stores follow frame order.
 * m_writeLock guards the files and the turn, m_channelLock the codec channels and kept blocks.
 */
#include "video/video_nohal_parser.h"

#include "audio/audio_common.h"
#include "server/class_table.h"

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <kestral/colour.h>
#include <kestral/image_ids.h>
#include <kestral/line_planar_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <platform/file.h>
#include <platform/thread.h>
#include <ovt/aspect_ratio.h>
#include <pendra/codec_manager.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>


namespace {

// The compression GUID of media handed to clients undecoded.
// {30B31DA1-B6BE-11D2-91F2-00A0243E367D}
const GUID kPassThroughCompression = {0x30B31DA1, 0xB6BE, 0x11D2, {0x91, 0xF2, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D}};

constexpr DWORD kVideoHalCreateVisible = KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE;
constexpr DWORD kVideoPageBytes = 4096;
// Coded-frame blocks kept for the next frames: as many as frame threads code at once.
constexpr std::size_t kKeptCodedBlocks = 8;
constexpr ULONG kVideoCapabilities = 0x18B;
// The descriptor kinds of frame transfers.
constexpr DWORD kVideoKindAncillaryBlock = KQHW_FD_NOT_A_FRAME;
constexpr DWORD kVideoKindBehindAncillary = KQHW_FD_OWN_LEAD;

using harlen::VideoBlock;

// Page-aligned memory of at least `bytes`, zeroed unless the caller writes all it hands on; the HAL
// moves such blocks without bouncing.
VideoBlock NewVideoBlock(std::size_t bytes, bool zeroed = true)
{
    // std::aligned_alloc wants a size that is a multiple of the alignment, so 5000 bytes become
    // 8192 and 0 bytes become one page. A failed allocation gives an empty block, which callers
    // have to test.
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kVideoPageBytes - 1) / kVideoPageBytes * kVideoPageBytes;
    auto* p = static_cast<BYTE*>(std::aligned_alloc(kVideoPageBytes, rounded));
    if (p && zeroed)
        std::memset(p, 0, rounded);
    return VideoBlock(p);
}

// Works for alignments that are powers of two: 5000 on a 512 grid is (4999 | 511) + 1 = 5120, and
// 5120 stays 5120. Zero wraps around and comes back as 0. Alignment 0 means no grid.
ULONGLONG RoundUpToVideoGrid(ULONGLONG s, DWORD alignment)
{
    return alignment ? ((s - 1) | (alignment - 1)) + 1 : s;
}

// The counterpart of rounding up: 5000 on a 512 grid gives 4608, and the difference of 392 is what
// StoreFrame calls the tail.
ULONGLONG RoundDownToVideoGrid(ULONGLONG s, DWORD alignment)
{
    return alignment ? s / alignment * alignment : s;
}

bool VideoEndsWithNoCase(const std::wstring& text, const wchar_t* ending)
{
    const std::size_t n = std::wcslen(ending);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::towlower(text[text.size() - n + i]) != std::towlower(ending[i]))
            return false;
    return true;
}

// The caller must know that the text is at least `length` long, or the subtraction wraps.
// Replacing 5 characters of "clipa.gen" with "cmp.gen" gives "clipcmp.gen".
std::wstring ReplaceVideoEnding(const std::wstring& text, std::size_t length, const wchar_t* ending)
{
    return text.substr(0, text.size() - length) + ending;
}

using harlen::VideoPathExtension;

template <typename T> void ReleaseVideoRef(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The image's pixel memory and its size; `missing` when it has none.
HRESULT VideoPixelsOf(IKQImage* image, BYTE** pixels, ULONG* bytes, HRESULT missing)
{
    *pixels = nullptr;
    *bytes = 0;
    HRESULT hr = image->GetPixels(reinterpret_cast<void**>(pixels));
    if (SUCCEEDED(hr))
        hr = image->GetBufferSize(bytes);
    if (FAILED(hr))
        return hr;
    return *pixels ? S_OK : missing;
}

HRESULT NewVideoImageOf(const GUID& format, LONG width, LONG height, IKQImage** out)
{
    return qbILCreateAndAllocImage(IID_IKQImage, width, height, format, 0, reinterpret_cast<void**>(out));
}

} // namespace

CKQMediaFileParserVideoNoHal::CKQMediaFileParserVideoNoHal()
{
    // A wrapper that cannot be made leaves its reference null and its failure kept:
    // the operations then fail with it (a server library that could not be mapped
    // for want of memory is that want, not a call out of turn).
    for (IKQHwFileParser** wrapper : {&m_picture, &m_companion}) {
        const HRESULT hr =
            KQCoCreateInstance(CLSID_FENNIXFileParserWrapper, IID_IKQHwFileParser, reinterpret_cast<void**>(wrapper));
        if (FAILED(hr) || !*wrapper) {
            *wrapper = nullptr;
            // The first failure is the one kept; a second wrapper failing as well does not replace
            // it.
            if (SUCCEEDED(m_unmade))
                m_unmade = FAILED(hr) ? hr : E_NOINTERFACE;
        }
    }
}

CKQMediaFileParserVideoNoHal::~CKQMediaFileParserVideoNoHal()
{
    // Close still talks to the wrappers, so they are released after it.
    Close();
    ReleaseVideoRef(m_picture);
    ReleaseVideoRef(m_companion);
}

// One AddRef at the end serves the faces of this object. IID_IKQHwFileParser is different: the
// picture's wrapper answers it with its own reference, so that branch returns directly.
STDMETHODIMP CKQMediaFileParserVideoNoHal::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IKQMediaFileParser)
        *out = static_cast<IKQMediaFileParser*>(this);
    else if (iid == IID_IKQImageStreamParser)
        *out = static_cast<IKQImageStreamParser*>(this);
    else if (iid == IID_IKQHwAudioClip)
        *out = static_cast<IKQHwClip*>(this);
    else if (iid == IID_IKQColorManagedParser)
        *out = static_cast<IKQColorManagedParser*>(this);
    else if (iid == IID_IKQOrderedImageWriter)
        *out = static_cast<IKQOrderedImageWriter*>(this);
    else if (iid == IID_IKQHwFileParser)
        return m_picture ? m_picture->QueryInterface(iid, out) : E_NOINTERFACE;
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// ---- file parser face ----

STDMETHODIMP CKQMediaFileParserVideoNoHal::Open(LPCWSTR path, ULONG mode, ULONG)
{
    return OpenFile(path, mode);
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::OpenFileList(IKQFileList* list, ULONG)
{
    return list ? E_NOTIMPL : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::CanOpen(LPCWSTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = type == KQ_STREAM_IMAGE;
    return type == KQ_STREAM_IMAGE ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::SetStreamFormat(ULONG, ULONG count, void* format)
{
    if (count != 1)
        return E_INVALIDARG;
    if (!HaveParsers())
        return ParsersMissing();
    // m_mode is non-zero while a file is open. The file's layout was made from this format, so it
    // cannot be changed until Close.
    if (m_mode != 0)
        return E_ACCESSDENIED;
    if (!format)
        return E_POINTER;
    const auto* given = static_cast<const tagKQImageStreamFormat*>(format);
    if (given->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
        return E_INVALIDARG;
    m_format = *given;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (index != 0 || type != KQ_STREAM_IMAGE)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // This object is its own stream parser, so the interface handed out shares its lifetime and
    // its open file.
    return QueryInterface(riid, out);
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetCapabilities(ULONG, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == KQ_STREAM_IMAGE ? kVideoCapabilities : 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::EditSettings(ULONG, void**, ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    // The block must have exactly the storage format's size. It is kept as raw bytes and is first
    // interpreted by OpenForWriting.
    if (size != harlen::kVideoStorageFormatBytes)
        return E_FAIL;
    std::memcpy(m_description.data(), blob, harlen::kVideoStorageFormatBytes);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetCompressionName(LPWSTR, LONG)
{
    return E_NOTIMPL;
}

// Works out both file names from whichever one is given. "clip.mxf", "clipy.mxf" and "clipcmp.mxf"
// all lead to the matte "clipy.mxf"; the first two have the picture "clip.mxf", the third is its
// own picture. For ".gen" the matte "clipa.gen" leads to the picture "clipcmp.gen".
HRESULT harlen::DeriveVideoMediaPaths(const std::wstring& given, ULONG mode, std::wstring* picture,
                                      std::wstring* companion, BOOL* omf)
{
    // A partial file is named after its final path; the names follow from that,
    // and the files are written as partial files of the same run.
    const std::wstring path = platform::FinalPathOf(given);
    // The names are derived from the final path, then turned back into partial names. The nested
    // call takes the normal route as soon as FinalPathOf returns its argument unchanged.
    if (path != given) {
        HRESULT hr = DeriveVideoMediaPaths(path, mode, picture, companion, omf);
        if (SUCCEEDED(hr)) {
            *picture = platform::CompanionPathOf(given, *picture);
            if (!companion->empty())
                *companion = platform::CompanionPathOf(given, *companion);
        }
        return hr;
    }
    const std::wstring extension = VideoPathExtension(path);
    struct Kind {
        const wchar_t* extension;
        const wchar_t* matte;     // the companion's ending
        const wchar_t* picture;   // the picture's ending when the matte is given
        const wchar_t* companion; // an ending that names the picture itself
    };
    // The row order matters: the OMF flag is set by comparing with the address of the second row.
    static const Kind kinds[] = {
        {L".gen", L"a.gen", L"cmp.gen", L"cmp.gen"},
        {L".omf", L"a.omf", L".omf", L"cmp.omf"},
        {L".mxf", L"y.mxf", L".mxf", L"cmp.mxf"},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (VideoEndsWithNoCase(extension, k.extension) && extension.size() == std::wcslen(k.extension))
            kind = &k;
    if (!kind)
        return E_INVALIDARG;
    *omf = kind == &kinds[1];
    *picture = path;
    companion->clear();
    // With this flag the path is used as it stands and no companion is named, so "data.gen", which
    // ends like a matte, opens as itself.
    if (mode & KQ_OPEN_EXACT_PATH)
        return S_OK;
    if (VideoEndsWithNoCase(path, kind->matte)) {
        *picture = ReplaceVideoEnding(path, std::wcslen(kind->matte), kind->picture);
        *companion = path;
    } else if (VideoEndsWithNoCase(path, kind->companion)) {
        *companion = ReplaceVideoEnding(path, std::wcslen(kind->companion), kind->matte);
    } else {
        *companion = ReplaceVideoEnding(path, std::wcslen(kind->extension), kind->matte);
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    if (!HaveParsers())
        return ParsersMissing();
    // Close has to run before the paths are filled in, because it clears the picture path and the
    // codecs of the former file.
    Close();
    HRESULT hr = harlen::DeriveVideoMediaPaths(path, mode, &m_picturePath, &m_companionPath, &m_omf);
    if (FAILED(hr)) {
        m_picturePath.clear();
        m_companionPath.clear();
        m_omf = FALSE;
        return hr;
    }
    // These flags record which files this call has created. A failure deletes just those, so a
    // file that was already there and could not be opened is left alone.
    m_madePicture = m_madeCompanion = false;
    const ULONG access = mode & KQ_OPEN_FLAGS_MASK;
    if (access == KQ_OPEN_READ)
        hr = OpenForReading();
    else if (access == KQ_OPEN_WRITE)
        hr = OpenForWriting();
    else
        hr = E_INVALIDARG;
    // Codec channels are built from the header of the open file, so this step cannot come before
    // the opening.
    if (SUCCEEDED(hr))
        hr = SetUpCodecChannels(access);
    // m_mode is still 0, so Close() would return at once; parsers, paths and codecs are undone by
    // hand instead. Stream format and settings stay for another try.
    if (FAILED(hr)) {
        // Nothing stays open, and no file this call created stays behind.
        m_picture->Close();
        m_companion->Close();
        if (m_madePicture)
            DeleteFileW(m_picturePath.c_str());
        if (m_madeCompanion)
            DeleteFileW(m_companionPath.c_str());
        m_madePicture = m_madeCompanion = false;
        m_picturePath.clear();
        m_companionPath.clear();
        m_mode = 0;
        m_omf = FALSE;
        m_passThrough = FALSE;
        ReleaseCodecs();
        return hr;
    }
    m_madePicture = m_madeCompanion = false;
    // Set last, because Close, WriteImage and SetStreamFormat take a non-zero mode to mean that
    // the file is fully open.
    m_mode = access;
    return hr;
}

HRESULT CKQMediaFileParserVideoNoHal::EnsureCodecManager()
{
    if (m_codecs)
        return S_OK;
    m_codecs = new (std::nothrow) SWCodecManager();
    if (!m_codecs)
        return E_OUTOFMEMORY;
    HRESULT hr = m_codecs->Initialize();
    // A manager that failed to start is dropped, so the next call makes a new one instead of
    // taking this one as ready.
    if (FAILED(hr))
        ReleaseVideoRef(m_codecs);
    return hr;
}

void CKQMediaFileParserVideoNoHal::ReleaseCodecs()
{
    {
        const std::lock_guard<std::mutex> hold(m_channelLock);
        // A spare channel comes with a manager of its own. The channel goes first, then its
        // manager is cleaned up and released.
        for (auto& [codecs, channel] : m_spareChannels) {
            ReleaseVideoRef(channel);
            codecs->Cleanup();
            ReleaseVideoRef(codecs);
        }
        m_spareChannels.clear();
        // The idle lists hold plain pointers to channels owned by m_spareChannels, so they are
        // emptied without releasing anything.
        m_idleChannels.clear();
        m_idlePlanesChannels.clear();
        m_spareCount[0] = m_spareCount[1] = 0;
        m_pictureChannelBusy = false;
        m_planesChannelBusy = false;
        m_keptCodedBlocks.clear();
        m_keptCodedBytes = 0;
    }
    // InLinePlanes tests this value. Left set, it would send frames to a planes channel that no
    // longer exists.
    m_linePlanes = GUID_NULL;
    ReleaseVideoRef(m_planesChannel);
    ReleaseVideoRef(m_pictureChannel);
    ReleaseVideoRef(m_companionChannel);
    // The manager is cleaned up after the three channels it made have been released.
    if (m_codecs) {
        m_codecs->Cleanup();
        ReleaseVideoRef(m_codecs);
    }
}

// The record starts zeroed, so GetStreamFormat may copy fields out of it before it looks at the
// result. The size must be set before the parser is asked to fill it.
HRESULT CKQMediaFileParserVideoNoHal::ReadFileFormat(IKQHwFileParser* parser, tagKQHwFileHeader* header)
{
    *header = tagKQHwFileHeader{};
    header->dwSize = KQHW_FILE_HEADER_SIZE;
    return parser->GetInfoRecord(header);
}

HRESULT CKQMediaFileParserVideoNoHal::OpenForReading()
{
    HRESULT hr = m_picture->Open(m_picturePath.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 1, 0.0,
                                 -1, 0, 0);
    if (FAILED(hr))
        return hr;
    if (!m_companionPath.empty()) {
        // A missing matte file is no error: the picture is read without alpha.
        if (FAILED(m_companion->Open(m_companionPath.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 1,
                                     0.0, -1, 0, 0)))
            m_companionPath.clear();
    }
    // Either file being compressed calls for a codec manager, even if the picture itself is stored
    // plain.
    if (m_picture->IsCompressed() || (!m_companionPath.empty() && m_companion->IsCompressed())) {
        BOOL compressed = FALSE;
        GUID compression{};
        DWORD kind = 0, id = 0;
        double ratio = 0;
        hr = m_picture->GetCompression(&compressed, &compression, &kind, &id, &ratio);
        // Pass-through media is handed on as stored. No manager is made, SetUpCodecChannels
        // returns at once and ReadImage skips decoding.
        if (SUCCEEDED(hr) && kind == 2 && compression == kPassThroughCompression) {
            m_passThrough = TRUE;
        } else {
            hr = EnsureCodecManager();
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// Builds the file's video format from the stream format when no settings block was given. It also
// writes a default layout back into m_format if the caller left it at -1.
tagKQHwVideoFormat CKQMediaFileParserVideoNoHal::VideoFormatFromStream()
{
    tagKQHwVideoFormat f{};
    f.dwSize = static_cast<DWORD>(harlen::kVideoFormatBytes);
    f.dwVersion = 3;
    f.videoConfig = m_format.height == 486 ? KQVC_NTSC : (m_format.height == 576 ? KQVC_PAL : 0);
    f.dFrameRate = m_format.frameRate;
    f.dwWidth = static_cast<DWORD>(m_format.width);
    f.dwHeight = static_cast<DWORD>(m_format.height);
    if (static_cast<LONG>(m_format.layout) == -1)
        m_format.layout = KQCM_UYVY601;
    GUID format{};
    if (SUCCEEDED(KQHWColorModelToImageGuid(static_cast<KQColorModel>(m_format.layout), m_format.hasAlpha,
                                            static_cast<KQHwVideoFrameSetupDesc>(3), &format))) {
        // For a YCC format the alpha lies in the companion file, so picture and alpha formats are
        // stored apart. Other formats keep alpha within the one image format.
        if (vemtIsFormatYCC(format)) {
            KQHWFindAssociateImageFormatWithoutAlpha(format, &f.idImageFormat);
            KQHWFindAssociateImageFormatWithAlpha(format, &f.idImageFormatAlpha);
        } else {
            f.idImageFormat = format;
        }
    }
    f.fieldDominance = static_cast<LONG>(m_format.writerValue);
    // Dividing by the pixel aspect gives the height in square pixels: 720 x 486 at 0.9 becomes 720
    // x 540, which is 4:3. A value of 0 or below is taken as square.
    double worldHeight = m_format.height;
    if (m_format.pixelAspect > 0)
        worldHeight = m_format.height / m_format.pixelAspect;
    int x = 0, y = 0;
    OvtGetAspectRatioFromWorldSize(m_format.width, worldHeight, x, y);
    f.dwAspectNumerator = static_cast<DWORD>(x);
    f.dwAspectDenominator = static_cast<DWORD>(y);
    // Rows above the picture exist for two rasters: 486 lines get 10, 576 lines get 16, other
    // heights none.
    f.dwAncillaryLines = m_format.height == 486 ? 10 : (m_format.height == 576 ? 16 : 0);
    return f;
}

HRESULT CKQMediaFileParserVideoNoHal::OpenForWriting()
{
    tagKQHwVideoFormat format{};
    // After Close the block is zeroed and reports size 0, which means that no settings were given
    // and the stream format decides.
    if (harlen::StorageSize(m_description) == 0)
        format = VideoFormatFromStream();
    else
        format = harlen::ReadVideoFormat(m_description.data() + harlen::kVsfVideoFormat);

    BOOL compressed = FALSE, fixedSize = FALSE;
    double ratio = 0.0;
    GUID compression = GUID_NULL;
    DWORD id = 0;
    const DWORD givenId = harlen::StorageCompressionId(m_description);
    // Compression id 1 stands for uncompressed, so neither a codec manager nor the compressed flag
    // is needed for it.
    if (harlen::StorageCompressionSize(m_description) != 0 && givenId != 1) {
        HRESULT hr = EnsureCodecManager();
        if (FAILED(hr))
            return hr;
        compressed = TRUE;
        fixedSize = m_codecs->IsFixedSizeCompression(givenId);
        ratio = harlen::StorageCompressionRatio(m_description);
        compression = KSGuidFromVcID(givenId);
        id = givenId;
    }
    const bool ycc = vemtIsFormatYCC(format.idImageFormat) != 0;
    // OMF takes YCC pictures alone, so other pixel formats are refused before a file is created.
    if (m_omf && !ycc)
        return E_INVALIDARG;
    // A separate matte file is written just for YCC pictures with alpha. From here on an empty
    // companion path is the sign, tested throughout the class, that there is no matte.
    if (!(m_format.hasAlpha && ycc))
        m_companionPath.clear();

    HRESULT hr = m_picture->Open(m_picturePath.c_str(), kVideoHalCreateVisible, &format, compressed, fixedSize, compression,
                                 0, id, ratio, -1, 1, 0);
    if (FAILED(hr))
        return hr;
    // Set directly after the successful open, so that a failure in the steps below lets OpenFile
    // delete the new file.
    m_madePicture = true;
    if (ycc) {
        DWORD alignment = 0;
        hr = m_picture->GetAlignment(&alignment);
        ULONG pictureBytes = 0;
        if (SUCCEEDED(hr))
            hr = KQHWComputeBufferSize(m_format.width, m_format.height, format.idImageFormat, &pictureBytes);
        ULONG ancillaryBytes = 0;
        // Compressed files get no ancillary rows, so their ancillary size stays 0 in StoreFrame
        // too.
        if (SUCCEEDED(hr) && !compressed && format.dwAncillaryLines != 0)
            hr = KQHWComputeBufferSize(m_format.width, static_cast<LONG>(format.dwAncillaryLines),
                                       format.idImageFormat, &ancillaryBytes);
        if (SUCCEEDED(hr)) {
            // The headroom fills a frame up to the file's grid. With 720 x 576 at 2 bytes per
            // pixel, the ancillary rows take 23040 bytes and the picture 829440, together 852480;
            // on a 4096 grid that needs 3584 more to reach 856064.
            const ULONGLONG s = static_cast<ULONGLONG>(ancillaryBytes) + pictureBytes;
            hr = m_picture->SetHeadroom(static_cast<DWORD>(RoundUpToVideoGrid(s, alignment) - s));
        }
        if (SUCCEEDED(hr))
            hr = m_picture->SetExtraSize(ancillaryBytes);
        if (FAILED(hr))
            return hr;
    }
    if (!m_companionPath.empty()) {
        // The matte shares raster and rate with the picture but is 8-bit mono, uncompressed and
        // without ancillary rows, hence no headroom and no extra size.
        tagKQHwVideoFormat matte = format;
        matte.idImageFormat = MFIF_MONO_RAW_8_TD;
        matte.idImageFormatAlpha = GUID_NULL;
        matte.dwAncillaryLines = 0;
        hr = m_companion->Open(m_companionPath.c_str(), kVideoHalCreateVisible, &matte, FALSE, FALSE, GUID_NULL, 0, 1, 0.0,
                               -1, 1, 0);
        m_madeCompanion = SUCCEEDED(hr);
        if (SUCCEEDED(hr))
            hr = m_companion->SetHeadroom(0);
        if (SUCCEEDED(hr))
            hr = m_companion->SetExtraSize(0);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKQMediaFileParserVideoNoHal::SetUpCodecChannels(ULONG mode)
{
    if (m_passThrough)
        return S_OK;
    IKQHwFileParser* parsers[2] = {m_picture, m_companionPath.empty() ? nullptr : m_companion};
    CodecChannel** channels[2] = {&m_pictureChannel, &m_companionChannel};
    for (int i = 0; i < 2; ++i) {
        // A channel is made for compressed files alone. A null channel later tells the write path
        // that the bytes go to the file as they are.
        if (!parsers[i] || !parsers[i]->IsCompressed())
            continue;
        ReleaseVideoRef(*channels[i]);
        HRESULT hr = EnsureCodecManager();
        if (FAILED(hr))
            return hr;
        hr = MakeCodecChannel(m_codecs, parsers[i], mode, channels[i]);
        if (FAILED(hr))
            return hr;
    }
    // A codec that reads the line planes of the picture's packed 2.14 pixels gets
    // frames in them as they lie; any other frame is packed for it as before.
    m_linePlanes = GUID_NULL;
    tagKQHwFileHeader header;
    GUID planes{};
    // The extra channel is a shortcut: if any condition fails, m_linePlanes stays null and frames
    // use the picture channel, with no error. It needs an open for writing, no alpha, an even
    // width and a codec that accepts the planar format.
    if (mode != KQ_OPEN_READ && m_pictureChannel && !m_format.hasAlpha && SUCCEEDED(ReadFileFormat(m_picture, &header)) &&
        SUCCEEDED(vemtFindAssociateLinePlanarFormat(header.pixelFormat, &planes)) && header.dwWidth % 2 == 0 &&
        m_codecs->IsUncFormatSupported(header.compressionId, planes) &&
        SUCCEEDED(MakeCodecChannel(m_codecs, m_picture, mode, &m_planesChannel, planes)))
        m_linePlanes = planes;
    return S_OK;
}

// Describes the open file's frames to the manager and asks for a matching channel. A format
// argument other than GUID_NULL replaces the header's pixel format, which is how the line planes
// channel is made.
HRESULT CKQMediaFileParserVideoNoHal::MakeCodecChannel(SWCodecManager* codecs, IKQHwFileParser* parser, ULONG mode,
                                                       CodecChannel** channel, const GUID& format)
{
    tagKQHwFileHeader header;
    HRESULT hr = ReadFileFormat(parser, &header);
    if (FAILED(hr))
        return hr;
    CompressionScheme scheme(mode == KQ_OPEN_READ ? 1 : 0);
    scheme.SetCompressionType(header.compressionId);
    scheme.SetUncImageFormat(format != GUID_NULL ? format : header.pixelFormat);
    scheme.SetUncImageSize(header.dwWidth, static_cast<LONG>(header.dwHeight));
    scheme.SetVideoConfig(static_cast<KQVideoConfig>(header.videoStandard));
    scheme.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(header.fieldDominance));
    hr = codecs->GetCodecChannel(&scheme, channel);
    if (FAILED(hr))
        return hr;
    // Success without a channel is turned into an error, so callers can use the channel after
    // testing the result alone.
    return *channel ? S_OK : E_OUTOFMEMORY;
}

namespace {

// How many channels of a kind ordered writers may code in at once. A codec with
// threads codes each frame on all of them, so three such channels in turn keep
// every processor busy through each one's steps on a single thread (its rate
// control between passes); a further one would only add a codec's memory, some
// 66 MB for 1080 10-bit frames. Codecs on fewer threads get more channels, up to
// twice the processors' work.
int MostChannels(const CodecChannel* first)
{
    // Counted once, from the processors this process may run on. If the mask cannot be read, 1 is
    // assumed.
    static const int processors = [] {
        DWORD_PTR process = 0, system = 0;
        return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0
                   ? std::popcount(static_cast<std::uint64_t>(process))
                   : 1;
    }();
    // The lower bound of 1 keeps the division below from dividing by zero. With 16 processors, a
    // codec on 16 threads gets 3 channels, one on 4 threads gets 8, and a single-threaded one gets
    // 32.
    const int threads = std::clamp(static_cast<int>(first->GetThreads()), 1, processors);
    return std::max(3, 2 * processors / threads);
}

} // namespace

// Hands out a channel in order of cost: the first one, then an idle spare, then a newly made
// spare. The caller must give it back through ReturnPictureChannel, also when coding fails, or
// other writers may wait for good.
HRESULT CKQMediaFileParserVideoNoHal::AcquirePictureChannel(bool planes, CodecChannel** channel)
{
    *channel = nullptr;
    std::unique_lock<std::mutex> hold(m_channelLock);
    CodecChannel* first = planes ? m_planesChannel : m_pictureChannel;
    bool& firstBusy = planes ? m_planesChannelBusy : m_pictureChannelBusy;
    std::vector<CodecChannel*>& idle = planes ? m_idlePlanesChannels : m_idleChannels;
    // Without a channel of this kind the file is uncompressed or passed through; success with a
    // null channel tells PrepareFrame to leave the pixels uncoded.
    if (!first)
        return S_OK;
    // A channel is held only while its frame is coded, never across a write's turn,
    // so one always comes back.
    const int most = MostChannels(first);
    int& spares = m_spareCount[planes ? 1 : 0];
    // The 1 counts the first channel, which is not among the spares. A writer waits when the first
    // is busy, no spare is idle and the limit is reached.
    m_channelBack.wait(hold, [&] { return !firstBusy || !idle.empty() || 1 + spares < most; });
    if (!firstBusy) {
        firstBusy = true;
        *channel = first;
        return S_OK;
    }
    if (!idle.empty()) {
        *channel = idle.back();
        idle.pop_back();
        return S_OK;
    }
    // The spare gets its own manager and is made under m_channelLock, so the count cannot pass the
    // limit. Here m_writeLock is taken inside m_channelLock, so no code may take them the other
    // way round.
    SWCodecManager* codecs = new (std::nothrow) SWCodecManager();
    if (!codecs)
        return E_OUTOFMEMORY;
    CodecChannel* made = nullptr;
    HRESULT hr = codecs->Initialize();
    if (SUCCEEDED(hr)) {
        // The files are read for their format under the write lock, which a store may hold.
        const std::lock_guard<std::mutex> files(m_writeLock);
        hr = MakeCodecChannel(codecs, m_picture, KQ_OPEN_WRITE, &made, planes ? m_linePlanes : GUID_NULL);
    }
    if (FAILED(hr)) {
        codecs->Cleanup();
        ReleaseVideoRef(codecs);
        return hr;
    }
    // The spare is entered and counted only once it works, so a failed attempt does not use up a
    // place. This list owns it until ReleaseCodecs.
    m_spareChannels.emplace_back(codecs, made);
    ++spares;
    *channel = made;
    return S_OK;
}

void CKQMediaFileParserVideoNoHal::ReturnPictureChannel(bool planes, CodecChannel* channel)
{
    // Null arrives for uncompressed files and after a failed acquire.
    if (!channel)
        return;
    {
        const std::lock_guard<std::mutex> hold(m_channelLock);
        if (channel == m_pictureChannel)
            m_pictureChannelBusy = false;
        else if (channel == m_planesChannel)
            m_planesChannelBusy = false;
        else
            (planes ? m_idlePlanesChannels : m_idleChannels).push_back(channel);
    }
    // Writers waiting for planes channels and for ordinary ones share this condition, so waking a
    // single one could pick a thread that this channel does not help.
    m_channelBack.notify_all();
}

bool CKQMediaFileParserVideoNoHal::InLinePlanes(IKQImage* image) const
{
    GUID format{};
    // GUID_NULL is tested first, so that an image without a format does not match an unset
    // m_linePlanes.
    return m_linePlanes != GUID_NULL && SUCCEEDED(image->GetFormat(&format)) && format == m_linePlanes;
}

// Starts a run in which frames are stored in number order from firstFrame, whichever thread
// finishes first. WriteImage reads m_ordered and the facts without the lock, so this call must be
// complete before writer threads start.
STDMETHODIMP CKQMediaFileParserVideoNoHal::BeginOrderedWrites(LONG firstFrame)
{
    if (firstFrame < 0)
        return E_INVALIDARG;
    const std::lock_guard<std::mutex> hold(m_writeLock);
    if (!HaveParsers())
        return ParsersMissing();
    if (m_mode != KQ_OPEN_WRITE)
        return E_UNEXPECTED;
    WriteFacts facts;
    if (const HRESULT hr = ReadWriteFacts(facts); FAILED(hr))
        return hr;
    m_facts = facts;
    m_factsKnown = true;
    m_nextOrdered = firstFrame;
    // An abort or failure of an earlier run is forgotten here, so the writer can be used again
    // without reopening the file.
    m_writeBroken = S_OK;
    m_ordered = true;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::AbortOrderedWrites(HRESULT reason)
{
    {
        const std::lock_guard<std::mutex> hold(m_writeLock);
        // The first reason stays: an abort that follows a failed write does not hide its error. A
        // success code given as reason becomes E_ABORT, because the waits end on a failure code.
        if (SUCCEEDED(m_writeBroken))
            m_writeBroken = FAILED(reason) ? reason : E_ABORT;
    }
    WakeEveryTurn();
    return S_OK;
}

// Stores frames that are ready and next in line on behalf of their waiting threads; the caller
// must hold m_writeLock. With 5 as the next number and 7, 5 and 6 waiting, it stores 5, 6 and 7 as
// far as the bound allows.
void CKQMediaFileParserVideoNoHal::StoreWaitingFrames()
{
    // Bounded, so that the thread storing for others gets back to its own work.
    for (int stored = 0; stored < kMostStoredForOthers && SUCCEEDED(m_writeBroken); ++stored) {
        const auto next = std::find_if(m_waiting.begin(), m_waiting.end(),
                                       [&](const WaitingFrame* waiting) { return waiting->frame == m_nextOrdered; });
        if (next == m_waiting.end())
            return;
        WaitingFrame& waiting = **next;
        // The entry is taken off the list before the store. It lives on the stack of the waiting
        // thread, which cannot leave before this lock is released, so the reference stays valid.
        m_waiting.erase(next);
        waiting.result = StoreFrame(waiting.frame, *waiting.prepared);
        waiting.stored = true;
        // The number advances on success alone. A failure breaks the run, which also ends this
        // loop.
        if (SUCCEEDED(waiting.result))
            ++m_nextOrdered;
        else
            m_writeBroken = waiting.result;
        TurnQueueOf(waiting.frame).notify_all();
    }
}

void CKQMediaFileParserVideoNoHal::WakeEveryTurn()
{
    for (std::condition_variable& turn : m_writeTurns)
        turn.notify_all();
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::Close()
{
    // OpenFile calls Close first, so with no file open this must return without touching the
    // stream format and settings given for the next file.
    if (m_mode == 0)
        return S_OK;
    // Both parsers are closed even if the first fails, and the first failure is the one reported.
    HRESULT hr = m_picture ? m_picture->Close() : S_OK;
    if (m_companion) {
        const HRESULT second = m_companion->Close();
        if (SUCCEEDED(hr) && FAILED(second))
            hr = second;
    }
    m_passThrough = FALSE;
    m_omf = FALSE;
    m_ordered = false;
    m_factsKnown = false;
    m_writeBroken = S_OK;
    m_picturePath.clear();
    m_mode = 0;
    m_format = tagKQImageStreamFormat{};
    m_description = harlen::VideoStorageBytes{};
    // After the files are closed the channels go as well, since they were made for this file's
    // format.
    ReleaseCodecs();
    // The HAL parsers answer S_FALSE for a closing that had nothing to finish.
    return FAILED(hr) ? hr : S_OK;
}

// ---- stream format ----

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (index != 0 || type != KQ_STREAM_IMAGE)
        return E_INVALIDARG;
    if (!HaveParsers())
        return ParsersMissing();
    if (!format)
        return E_POINTER;
    tagKQHwFileHeader header;
    HRESULT hr = ReadFileFormat(m_picture, &header);
    GUID image = header.pixelFormat;
    BOOL alpha = FALSE;
    if (SUCCEEDED(hr)) {
        // With a matte file at hand the stream is reported in the with-alpha variant of the
        // picture's format, though the picture file itself holds no alpha.
        if (!m_companionPath.empty()) {
            hr = KQHWFindAssociateImageFormatWithAlpha(header.pixelFormat, &image);
            alpha = TRUE;
        } else {
            alpha = vemtIsFormatWithAlpha(image) != 0;
        }
    }
    ULONG pixelSize = 0, bits = 0, channels = 0;
    vemtChannelType channelType{};
    vemtColorModel model{};
    DWORD space = 0;
    if (SUCCEEDED(hr))
        hr = KQHWGetImageGuidInfo(image, header.compressionGuid, &pixelSize, &bits, &channels, &channelType, &model,
                                  &space);
    // A failure clears m_format, so values of an earlier call are not mistaken for this file's.
    if (FAILED(hr)) {
        m_format = tagKQImageStreamFormat{};
        return hr;
    }
    m_format = tagKQImageStreamFormat{};
    m_format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    m_format.frames = static_cast<LONG>(header.frameCount);
    m_format.width = static_cast<LONG>(header.dwWidth);
    m_format.height = static_cast<LONG>(header.dwHeight);
    m_format.components = static_cast<USHORT>(channels);
    m_format.bitsPerPixel = static_cast<USHORT>(bits * channels);
    m_format.layout = static_cast<ULONG>(model);
    m_format.hasAlpha = alpha;
    m_format.frameRate = header.frameRate;
    // Display aspect times height over width: 16:9 at 1440 x 1080 gives 1.7778 x 0.75 = 1.3333.
    // Zero means unknown and avoids dividing by a zero ratio or width.
    m_format.pixelAspect = header.aspectY && header.dwWidth
                               ? (static_cast<double>(header.aspectX) / header.aspectY) *
                                     (static_cast<double>(header.dwHeight) / header.dwWidth)
                               : 0.0;
    m_format.writerValue = static_cast<ULONG>(header.fieldDominance);
    *static_cast<tagKQImageStreamFormat*>(format) = m_format;
    return S_OK;
}

// ---- writing ----

struct CKQMediaFileParserVideoNoHal::PreparedFrame {
    DWORD alignment = 0;
    GUID fileFormat{};
    GUID clientFormat{};
    DWORD width = 0, height = 0, ancillaryLines = 0, ancillaryBytes = 0;
    ULONG frameBytes = 0;
    // Holds the reference that keeps `pixels` valid. For an uncoded frame `data` points into the
    // same image, so it has to live until the store is done.
    platform::ComPtr<IKQImage> converted;
    BYTE* pixels = nullptr;
    ULONG convertedBytes = 0;
    // For a coded frame `data` points into this block, possibly at an offset, so the block may go
    // back to the pool only after StoreFrame.
    VideoBlock encoded;
    const BYTE* data = nullptr;
    ULONG payload = 0;
    // The coded size, which sets the prefix of the next frame; only for coded frames.
    bool coded = false;
    ULONG codedSize = 0;
};

STDMETHODIMP CKQMediaFileParserVideoNoHal::WriteImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    if (!HaveParsers())
        return ParsersMissing();
    if (m_mode != KQ_OPEN_WRITE)
        return E_UNEXPECTED;
    const bool planes = InLinePlanes(image);
    // Outside an ordered run no lock is taken around the files and the first channel is used
    // directly, so such calls must not overlap.
    if (!m_ordered) {
        PreparedFrame prepared;
        HRESULT hr = PrepareFrame(image, planes ? m_planesChannel : m_pictureChannel, planes, prepared);
        if (SUCCEEDED(hr))
            hr = StoreFrame(frame, prepared);
        KeepCodedBlock(prepared);
        return hr;
    }
    PreparedFrame prepared;
    CodecChannel* channel = nullptr;
    HRESULT hr = S_OK;
    {
        // An early look at the run's state, so that a frame is not coded for a run that has
        // already failed.
        const std::lock_guard<std::mutex> hold(m_writeLock);
        hr = m_writeBroken;
    }
    if (SUCCEEDED(hr))
        hr = AcquirePictureChannel(planes, &channel);
    // Coding happens outside m_writeLock, which is what lets several frames be prepared while
    // another is being stored.
    if (SUCCEEDED(hr))
        hr = PrepareFrame(image, channel, planes, prepared);
    // The channel goes back before the wait below. If frames waiting for their turn kept theirs,
    // the very frame they wait for might find none left.
    ReturnPictureChannel(planes, channel);
    std::unique_lock<std::mutex> hold(m_writeLock);
    // A frame ahead of its turn puts itself on the list and sleeps. Three things wake it: another
    // thread has stored it, the run has broken, or its number has come up.
    if (SUCCEEDED(hr) && frame > m_nextOrdered && SUCCEEDED(m_writeBroken)) {
        WaitingFrame waiting{frame, &prepared};
        m_waiting.push_back(&waiting);
        TurnQueueOf(frame).wait(hold,
                                [&] { return waiting.stored || FAILED(m_writeBroken) || frame <= m_nextOrdered; });
        if (waiting.stored) {
            // Its store took it off the list and answered for it.
            hold.unlock();
            KeepCodedBlock(prepared);
            return waiting.result;
        }
        // Not stored, so the entry is still on the list. It points to this stack frame and has to
        // be removed before the function goes on.
        m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), &waiting));
    }
    if (SUCCEEDED(hr) && FAILED(m_writeBroken))
        return m_writeBroken;
    // A frame number already written, or given twice, can never take its turn.
    if (SUCCEEDED(hr) && frame != m_nextOrdered)
        hr = E_INVALIDARG;
    if (SUCCEEDED(hr))
        hr = StoreFrame(frame, prepared);
    // A failure here breaks the whole run, even if it came from preparing a frame out of turn: its
    // number would never be stored, so later frames would wait forever.
    if (SUCCEEDED(hr))
        ++m_nextOrdered;
    else if (SUCCEEDED(m_writeBroken))
        m_writeBroken = hr;
    // This store may have unlocked frames that are already waiting, so they are served while the
    // lock is held.
    StoreWaitingFrames();
    const LONG next = m_nextOrdered;
    const bool broken = FAILED(m_writeBroken);
    // Released before KeepCodedBlock, which takes m_channelLock. AcquirePictureChannel takes the
    // two locks in the opposite order, so holding both here could deadlock.
    hold.unlock();
    // A broken run has to release all the waiting threads; otherwise just the queue of the next
    // frame needs a signal.
    if (broken)
        WakeEveryTurn();
    else
        TurnQueueOf(next).notify_all();
    KeepCodedBlock(prepared);
    return hr;
}

// A block for a coded frame: one kept from an earlier frame of this size, else a
// new one, whose pages are then mapped in as the codec first writes them.
harlen::VideoBlock CKQMediaFileParserVideoNoHal::TakeCodedBlock(ULONG bytes)
{
    {
        const std::lock_guard<std::mutex> hold(m_channelLock);
        // The kept blocks share one size, so comparing a single number is enough. After a change
        // of frame size the pool does not match and a new block is made.
        if (m_keptCodedBytes == bytes && !m_keptCodedBlocks.empty()) {
            harlen::VideoBlock block = std::move(m_keptCodedBlocks.back());
            m_keptCodedBlocks.pop_back();
            return block;
        }
    }
    return NewVideoBlock(bytes, false);
}

void CKQMediaFileParserVideoNoHal::KeepCodedBlock(PreparedFrame& prepared)
{
    // The transfers wait for their bytes to be taken, so a stored frame's block is free again.
    if (!prepared.encoded)
        return;
    const std::lock_guard<std::mutex> hold(m_channelLock);
    // Blocks of another size are dropped before this one is kept, so the pool holds one size at a
    // time. Beyond kKeptCodedBlocks the block is freed instead.
    if (m_keptCodedBytes != prepared.frameBytes) {
        m_keptCodedBlocks.clear();
        m_keptCodedBytes = prepared.frameBytes;
    }
    if (m_keptCodedBlocks.size() < kKeptCodedBlocks)
        m_keptCodedBlocks.push_back(std::move(prepared.encoded));
    prepared.encoded.reset();
}

// Does the part of a write that does not depend on the frame's place in the file: it brings the
// image to the file's format and size and codes it if needed. On success `data` and `payload` name
// the bytes StoreFrame is to write.
HRESULT CKQMediaFileParserVideoNoHal::PrepareFrame(IKQImage* image, CodecChannel* channel, bool planes,
                                                   PreparedFrame& p)
{
    // The picture file's layout is fixed once it is open for writing; ordered writes
    // take the facts read when they began, so that no frame waits here for the lock
    // that a store holds through its transfer.
    WriteFacts facts;
    HRESULT hr = S_OK;
    if (m_ordered && m_factsKnown) {
        facts = m_facts;
    } else {
        std::unique_lock<std::mutex> files(m_writeLock, std::defer_lock);
        if (m_ordered)
            files.lock();
        hr = ReadWriteFacts(facts);
    }
    if (FAILED(hr))
        return hr;
    const GUID lut = facts.lut;
    p.alignment = facts.alignment;
    p.fileFormat = facts.fileFormat;
    p.width = facts.width;
    p.height = facts.height;
    p.ancillaryLines = facts.ancillaryLines;
    p.ancillaryBytes = facts.ancillaryBytes;
    const GUID fileFormat = p.fileFormat;
    const DWORD width = p.width, height = p.height;

    hr = KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), fileFormat, &p.frameBytes);
    if (FAILED(hr))
        return hr;
    const ULONG frameBytes = p.frameBytes;
    void* clientPixels = nullptr;
    if (FAILED(image->GetPixels(&clientPixels)) || !clientPixels)
        return E_INVALIDARG;
    LONG clientWidth = 0, clientHeight = 0;
    hr = image->GetFormat(&p.clientFormat);
    if (SUCCEEDED(hr))
        hr = image->GetSize(&clientWidth, &clientHeight);
    if (FAILED(hr))
        return hr;
    const GUID clientFormat = p.clientFormat;
    // Starts as the file's own format, so it stays usable if the lookup finds no variant with
    // alpha.
    GUID withAlpha = fileFormat;
    KQHWFindAssociateImageFormatWithAlpha(fileFormat, &withAlpha);
    // Line planes come first, since their channel takes nothing else. With alpha the image is
    // converted to the variant that carries it, so that StoreFrame can take the matte from behind
    // the colour data.
    const GUID target = planes ? m_linePlanes : m_format.hasAlpha ? withAlpha : fileFormat;

    platform::ComPtr<IKQImage>& converted = p.converted;
    if (clientFormat != target || clientWidth != static_cast<LONG>(width) ||
        clientHeight != static_cast<LONG>(height)) {
        hr = NewVideoImageOf(target, static_cast<LONG>(width), static_cast<LONG>(height), converted.put());
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IKQImage> source;
        // A lookup table is applied when the file is colour managed, the client's image is not,
        // and the file names a table. YCC images go through preset 0 joined with that table,
        // others through its reverse.
        if (KQHWIsColorManaged(fileFormat) && !KQHWIsColorManaged(clientFormat) && lut != GUID_NULL) {
            if (vemtIsFormatYCC(clientFormat))
                hr = KQLUTHelperApplyConcatenatedLut(KQGetPresetLUTId(static_cast<LutPreset>(0)), lut, image,
                                                     source.put());
            else
                hr = KQLUTHelperApplyReverseLut(lut, image, source.put(), 1.0f);
            if (FAILED(hr))
                return hr;
        }
        hr = qbILConvertImage(source ? source.get() : image, converted.get(), GUID_NULL, qbILGetAllFlags(), nullptr,
                              nullptr, 15);
        if (FAILED(hr))
            return hr;
    } else {
        // A matching image is used in place without a copy. attach takes over a reference, so one
        // is added first to leave the caller's count unchanged.
        image->AddRef();
        converted.attach(image);
    }
    hr = VideoPixelsOf(converted.get(), &p.pixels, &p.convertedBytes, E_INVALIDARG);
    if (FAILED(hr))
        return hr;
    // The client's own buffer goes to the HAL only when it holds a whole frame.
    if (p.convertedBytes < frameBytes)
        return E_INVALIDARG;

    p.data = p.pixels;
    p.payload = frameBytes;
    const bool pictureCompressed = m_picture->IsCompressed() != FALSE;
    if (pictureCompressed && channel) {
        // Only the coded bytes the codec writes are handed to the HAL.
        p.encoded = TakeCodedBlock(frameBytes);
        if (!p.encoded)
            return E_OUTOFMEMORY;
        ULONG offset = 0, size = 0, flags = 0;
        // The output block is as large as an uncompressed frame, so the coded frame has to fit in
        // that.
        hr = channel->EncodeBuffer(p.pixels, frameBytes, p.encoded.get(), frameBytes, &offset, &size, &flags);
        if (FAILED(hr))
            return hr;
        p.coded = true;
        p.codedSize = size;
        // Written as a subtraction so that the sum cannot overflow. With 1000 bytes, offset 900
        // and size 200, the test 200 > 100 refuses a result that runs past the block.
        if (offset > frameBytes || size > frameBytes - offset)
            return E_FAIL;
        p.data = p.encoded.get() + offset;
        p.payload = size;
    } else if (pictureCompressed && !m_passThrough) {
        // A compressed file without a channel would otherwise receive raw pixels marked as coded
        // data. Pass-through files may do this, because their bytes arrive already coded.
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CKQMediaFileParserVideoNoHal::ReadWriteFacts(WriteFacts& facts)
{
    LONG dominance = 0;
    HRESULT hr = m_picture->GetAlignment(&facts.alignment);
    if (SUCCEEDED(hr))
        hr = m_picture->GetPixelFormat(&facts.fileFormat, &dominance);
    if (SUCCEEDED(hr))
        hr = m_picture->GetLUTId(&facts.lut);
    if (SUCCEEDED(hr))
        hr = m_picture->GetRaster(&facts.width, &facts.height);
    if (SUCCEEDED(hr))
        hr = m_picture->GetExtraSizes(&facts.ancillaryLines, &facts.ancillaryBytes);
    return hr;
}

// Writes a prepared frame as up to three transfers: ancillary rows, picture, matte. In an ordered
// run the caller holds m_writeLock and the frame is next in line, since the padding read here
// depends on the frame before.
HRESULT CKQMediaFileParserVideoNoHal::StoreFrame(LONG frame, PreparedFrame& p)
{
    const LONGLONG index = frame;
    // The padding ahead of a frame follows the frame before it (a coded frame sets
    // it from its size), so it is read when the frame's turn has come.
    DWORD frameBytesStored = 0, padding = 0;
    if (const HRESULT sized = m_picture->GetFrameSize(-1, &frameBytesStored, &padding); FAILED(sized))
        return sized;
    const DWORD ancillaryBytes = p.ancillaryBytes, width = p.width, height = p.height;
    // Following the 720 x 576 case: padding 3584 plus 23040 ancillary bytes is 26624. On a 4096
    // grid `lower` is 24576 and `tail` 2048. The tail plus the picture's 829440 bytes is 831488,
    // exactly 203 grid units.
    const ULONGLONG s = static_cast<ULONGLONG>(padding) + ancillaryBytes;
    const ULONGLONG lower = RoundDownToVideoGrid(s, p.alignment);
    const ULONGLONG tail = s - lower;
    HRESULT hr = S_OK;

    VideoBlock ancillary;
    if (ancillaryBytes != 0) {
        const ULONGLONG upper = RoundUpToVideoGrid(s, p.alignment);
        ancillary = NewVideoBlock(static_cast<std::size_t>(upper));
        if (!ancillary)
            return E_OUTOFMEMORY;
        // The rows are painted through a temporary image laid over the block behind the padding,
        // because black in a YCC format is not made of zero bytes.
        platform::ComPtr<IKQImage> scratch;
        hr = qbILCreateImage(IID_IKQImage, scratch.put_void());
        if (SUCCEEDED(hr))
            hr = scratch->SetFormat(p.fileFormat);
        if (SUCCEEDED(hr))
            hr = scratch->SetSize(static_cast<LONG>(width), static_cast<LONG>(p.ancillaryLines));
        if (SUCCEEDED(hr))
            hr = scratch->AttachMemory(ancillary.get() + padding, ancillaryBytes);
        if (SUCCEEDED(hr))
            hr = qbILFillImageWithColor(scratch.get(), qbILColor(0, 0, 0, 0), 7, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        // The HAL counts a transfer's bytes after its prefix area, which the block begins with.
        tagKQHwFrameDesc d{};
        d.buffer = ancillary.get();
        // In the same example the transfer carries 24576 - 3584 = 20992 bytes, which equals 23040
        // - 2048. It ends on the grid, and the tail is left for the picture's transfer.
        d.capacity = static_cast<DWORD>(lower > padding ? lower - padding : 0);
        d.flags = kVideoKindAncillaryBlock;
        d.payload = static_cast<DWORD>(ancillaryBytes - tail);
        hr = m_picture->WriteFrames(index, &d, 1, TRUE, TRUE, nullptr);
        if (FAILED(hr))
            return hr;
    }
    if (p.coded) {
        // The prefix that keeps the next frame on the grid follows the coded size; a
        // variable-size file keeps none, and its parser says so.
        const ULONGLONG coded_s = static_cast<ULONGLONG>(p.codedSize) + ancillaryBytes;
        // Must come after this frame's padding was read, since it replaces that value for the next
        // frame. A coded size of 100000 on a 4096 grid needs 2400 bytes to reach 102400.
        m_picture->SetHeadroom(static_cast<DWORD>(RoundUpToVideoGrid(coded_s, p.alignment) - coded_s));
    }

    // The ancillary block's last bytes that did not fill a whole grid unit travel in
    // front of the picture, in a block of our own so that no caller memory is overrun.
    const BYTE* data = p.data;
    const ULONG payload = p.payload;
    VideoBlock merged;
    DWORD prefix = 0;
    BOOL mergedFlag = FALSE;
    // With no tail the picture starts on the grid and is written straight from its own buffer,
    // saving the copy.
    if (ancillaryBytes != 0 && tail != 0) {
        merged = NewVideoBlock(static_cast<std::size_t>(tail) + payload);
        if (!merged)
            return E_OUTOFMEMORY;
        std::memcpy(merged.get(), ancillary.get() + lower, static_cast<std::size_t>(tail));
        std::memcpy(merged.get() + tail, data, payload);
        data = merged.get() + tail;
        prefix = static_cast<DWORD>(tail);
        mergedFlag = TRUE;
    }
    tagKQHwFrameDesc d{};
    // The buffer starts at the tail bytes and `lead` tells how many there are; `payload` counts
    // the picture alone. Without a tail the prefix is 0 and the buffer is the picture itself.
    d.buffer = const_cast<BYTE*>(data) - prefix;
    d.capacity = payload;
    d.flags = ancillaryBytes != 0 ? kVideoKindBehindAncillary : 0;
    d.lead = prefix;
    d.payload = payload;
    hr = m_picture->WriteFrames(index, &d, 1, mergedFlag, TRUE, nullptr);
    if (FAILED(hr))
        return hr;

    const bool companionCompressed = !m_companionPath.empty() && m_companion->IsCompressed() != FALSE;
    const ULONG frameBytes = p.frameBytes;
    // A matte is written when the stream has alpha, the picture is YCC, a companion file is open
    // and this image really came with alpha.
    if (m_format.hasAlpha && vemtIsFormatYCC(p.fileFormat) && vemtIsFormatWithAlpha(p.clientFormat) &&
        !m_companionPath.empty()) {
        DWORD matteAlignment = 0, matteBytes = 0, mattePadding = 0;
        hr = m_companion->GetAlignment(&matteAlignment);
        if (SUCCEEDED(hr))
            hr = m_companion->GetFrameSize(-1, &matteBytes, &mattePadding);
        if (FAILED(hr))
            return hr;
        // The matte plane follows the colour plane in an image with separate alpha.
        const ULONG planeBytes = static_cast<ULONG>(width) * height;
        // The matte plane has one byte per pixel, 414720 bytes for 720 x 576, and must lie wholly
        // behind the colour data. Testing the first size beforehand keeps the subtraction from
        // wrapping.
        if (p.convertedBytes < frameBytes || p.convertedBytes - frameBytes < planeBytes)
            return E_INVALIDARG;
        // The block covers the larger of the file's frame size and the plane, rounded up to the
        // matte file's own grid. The spare bytes are zero.
        const ULONGLONG rounded = RoundUpToVideoGrid(std::max<ULONG>(matteBytes, planeBytes), matteAlignment);
        VideoBlock matte = NewVideoBlock(static_cast<std::size_t>(rounded));
        if (!matte)
            return E_OUTOFMEMORY;
        ULONG mattePayload = planeBytes;
        ULONG offset = 0;
        if (companionCompressed && m_companionChannel) {
            ULONG flags = 0;
            hr = m_companionChannel->EncodeBuffer(p.pixels + frameBytes, planeBytes, matte.get(),
                                                  static_cast<ULONG>(rounded), &offset, &mattePayload, &flags);
            if (FAILED(hr))
                return hr;
        } else {
            std::memcpy(matte.get(), p.pixels + frameBytes, planeBytes);
        }
        tagKQHwFrameDesc m{};
        m.buffer = matte.get() + offset;
        m.capacity = static_cast<DWORD>(rounded - offset);
        m.payload = mattePayload;
        hr = m_companion->WriteFrames(index, &m, 1, FALSE, TRUE, nullptr);
    }
    // Other success codes are folded into S_OK, so callers see one value for a stored frame.
    return FAILED(hr) ? hr : S_OK;
}

// ---- reading ----

STDMETHODIMP CKQMediaFileParserVideoNoHal::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    if (!HaveParsers())
        return ParsersMissing();
    tagKQHwFileHeader header;
    HRESULT hr = ReadFileFormat(m_picture, &header);
    if (FAILED(hr))
        return hr;
    const GUID fileFormat = header.pixelFormat;
    const LONG width = static_cast<LONG>(header.dwWidth);
    const LONG height = static_cast<LONG>(header.dwHeight);

    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    // An image without a format takes the file's format and size. One without a size or pixels is
    // completed in the same way below, so a caller may pass an empty image.
    if (clientFormat == GUID_NULL) {
        hr = image->SetFormat(fileFormat);
        if (SUCCEEDED(hr))
            hr = image->SetSize(width, height);
        if (FAILED(hr))
            return hr;
        clientFormat = fileFormat;
    }
    LONG clientWidth = 0, clientHeight = 0;
    image->GetSize(&clientWidth, &clientHeight);
    if (clientWidth == 0 || clientHeight == 0) {
        hr = image->SetSize(width, height);
        if (FAILED(hr))
            return hr;
        clientWidth = width;
        clientHeight = height;
    }
    void* clientPixels = nullptr;
    image->GetPixels(&clientPixels);
    if (!clientPixels) {
        hr = image->Allocate(clientWidth, clientHeight);
        if (FAILED(hr) || FAILED(image->GetPixels(&clientPixels)) || !clientPixels)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    GUID fileWithAlpha = fileFormat;
    KQHWFindAssociateImageFormatWithAlpha(fileFormat, &fileWithAlpha);
    const bool wantsMatte = vemtIsFormatWithAlpha(clientFormat) && !m_companionPath.empty();
    // The with-alpha variant counts as the same format only when there is a matte file to fill its
    // alpha plane.
    const bool sameFormat = clientFormat == fileFormat || (wantsMatte && clientFormat == fileWithAlpha);
    const bool needsConversion = !sameFormat || clientWidth != width || clientHeight != height;
    const bool compressed = header.compressed && !m_passThrough;

    // The frame: as stored, then decoded when the file is compressed.
    DWORD stored = 0, skew = 0, ancillaryLines = 0, ancillaryBytes = 0, alignment = 0;
    hr = m_picture->GetFrameSize(frame, &stored, &skew);
    if (SUCCEEDED(hr))
        hr = m_picture->GetExtraSizes(&ancillaryLines, &ancillaryBytes);
    if (SUCCEEDED(hr))
        hr = m_picture->GetAlignment(&alignment);
    if (FAILED(hr))
        return hr;
    // Room for the stored frame, its skew and the ancillary rows, plus two grid units for the lead
    // the parser may place in front, rounded up to whole pages.
    const ULONGLONG capacity =
        RoundUpToVideoGrid(static_cast<ULONGLONG>(stored) + skew + ancillaryBytes + 2ull * std::max<DWORD>(alignment, 1),
                           kVideoPageBytes);
    // The descriptor's capacity has 32 bits; a larger sum would be cut to a small number that no
    // longer matches the block.
    if (capacity > 0xFFFFFFFFull)
        return E_FAIL;
    VideoBlock bytes = NewVideoBlock(static_cast<std::size_t>(capacity));
    if (!bytes)
        return E_OUTOFMEMORY;
    tagKQHwFrameDesc d{};
    d.buffer = bytes.get();
    d.capacity = static_cast<DWORD>(capacity);
    hr = m_picture->ReadFrames(frame, &d, 1, 0, 0, 1, ancillaryBytes == 0, TRUE, nullptr);
    if (FAILED(hr))
        return hr;
    // The stored payload holds the ancillary lines in front of the picture.
    const ULONGLONG dataAt = static_cast<ULONGLONG>(d.lead) + d.leadDelivered + ancillaryBytes;
    // The order of the tests matters: a payload smaller than the ancillary rows, or a start beyond
    // the block, has to be refused before the subtractions that would wrap.
    if (d.payload < ancillaryBytes || dataAt > capacity || d.payload - ancillaryBytes > capacity - dataAt)
        return E_FAIL;
    const BYTE* data = bytes.get() + dataAt;
    const ULONG pictureBytes = d.payload - ancillaryBytes;

    ULONG frameBytes = 0;
    hr = KQHWComputeBufferSize(width, height, fileFormat, &frameBytes);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQImage> work;
    // A plain frame that already matches goes straight into the client's image. Decoding or
    // conversion uses an image in the file's format first, even for a compressed frame whose
    // format matches.
    IKQImage* destination = image;
    if (needsConversion || compressed) {
        hr = NewVideoImageOf(fileFormat, width, height, work.put());
        if (FAILED(hr))
            return hr;
        destination = work.get();
    }
    BYTE* out = nullptr;
    ULONG outBytes = 0;
    hr = VideoPixelsOf(destination, &out, &outBytes, E_OUTOFMEMORY);
    if (FAILED(hr))
        return hr;
    if (compressed) {
        // The channel was made when the file was opened; without it compressed bytes cannot be
        // turned into pixels.
        if (!m_pictureChannel)
            return E_UNEXPECTED;
        hr = m_pictureChannel->DecodeBuffer(const_cast<BYTE*>(data), pictureBytes, out,
                                            std::min(outBytes, frameBytes), FALSE);
        if (FAILED(hr))
            return hr;
    } else {
        // A stored frame is copied only as far as the destination holds.
        std::memcpy(out, data, std::min<ULONGLONG>({pictureBytes, outBytes, frameBytes}));
    }

    // ReadMatte writes behind the colour data of the client's own buffer, so it runs when the
    // frame was copied there directly.
    if (wantsMatte && !needsConversion && !compressed) {
        hr = ReadMatte(frame, out, outBytes, frameBytes, width, height);
        if (FAILED(hr))
            return hr;
    }

    if (work) {
        const GUID presetLut = KQGetPresetLUTId(static_cast<LutPreset>(0));
        platform::ComPtr<IKQImage> source;
        // A managed file with its own table uses that table forward for a non-YCC client with a
        // preset set, else joined with preset 0. An unmanaged YCC file shown as non-YCC gets
        // preset 0 alone, and only when a preset is set.
        if (KQHWIsColorManaged(fileFormat) && !KQHWIsColorManaged(clientFormat) && header.lutId != GUID_NULL) {
            if (!vemtIsFormatYCC(clientFormat) && m_lutPreset != 0)
                hr = KQLUTHelperApplyForwardLut(header.lutId, work.get(), source.put());
            else
                hr = KQLUTHelperApplyConcatenatedLut(presetLut, header.lutId, work.get(), source.put());
        } else if (vemtIsFormatYCC(fileFormat) && !vemtIsFormatYCC(clientFormat) && m_lutPreset != 0 &&
                   presetLut != GUID_NULL) {
            hr = KQLUTHelperApplyForwardLut(presetLut, work.get(), source.put());
        }
        if (FAILED(hr))
            return hr;
        hr = qbILConvertImage(source ? source.get() : work.get(), image, GUID_NULL, qbILGetAllFlags(), nullptr,
                              nullptr, 15);
        if (FAILED(hr))
            return hr;
    }
    // The height that gives the file's aspect at the client's width: 16:9 at 1920 gives 9 x 1920 /
    // 16 = 1080. The product is formed in 64 bits and the division drops fractions.
    if (header.aspectX != 0)
        image->SetAspect(clientWidth, static_cast<double>(static_cast<LONGLONG>(header.aspectY) * clientWidth /
                                                          header.aspectX));
    return S_OK;
}

// Reads the companion's frame into the alpha plane that follows `frameBytes` bytes of colour. A
// matte in another pixel format, or a buffer without room for the plane, leaves the alpha as it
// was and still returns S_OK.
HRESULT CKQMediaFileParserVideoNoHal::ReadMatte(LONG frame, BYTE* out, ULONG outBytes, ULONG frameBytes, LONG width,
                                                LONG height)
{
    GUID matteFormat{};
    LONG dominance = 0;
    HRESULT hr = m_companion->GetPixelFormat(&matteFormat, &dominance);
    if (FAILED(hr))
        return hr;
    // Only a single-channel matte goes straight into the alpha plane.
    if (matteFormat != MFIF_MONO_RAW_8_TD)
        return S_OK;
    DWORD stored = 0, skew = 0;
    hr = m_companion->GetFrameSize(frame, &stored, &skew);
    if (FAILED(hr))
        return hr;
    const ULONGLONG capacity = RoundUpToVideoGrid(static_cast<ULONGLONG>(stored) + skew + 2 * kVideoPageBytes, kVideoPageBytes);
    VideoBlock bytes = NewVideoBlock(static_cast<std::size_t>(capacity));
    if (!bytes)
        return E_OUTOFMEMORY;
    tagKQHwFrameDesc d{};
    d.buffer = bytes.get();
    d.capacity = static_cast<DWORD>(capacity);
    hr = m_companion->ReadFrames(frame, &d, 1, 0, 0, 1, TRUE, TRUE, nullptr);
    if (FAILED(hr))
        return hr;
    const ULONGLONG plane = static_cast<ULONGLONG>(width) * height;
    if (outBytes < frameBytes || outBytes - frameBytes < plane)
        return S_OK;
    const ULONGLONG dataAt = static_cast<ULONGLONG>(d.lead) + d.leadDelivered;
    if (dataAt > capacity)
        return E_FAIL;
    // The copy is limited by three sizes: the plane, the bytes delivered, and what is left of the
    // block behind the start. A short matte frame leaves the rest of the plane untouched.
    std::memcpy(out + frameBytes, bytes.get() + dataAt, std::min<ULONGLONG>({plane, d.payload, capacity - dataAt}));
    return S_OK;
}

// ---- clip face ----

STDMETHODIMP CKQMediaFileParserVideoNoHal::SetClipOwner(IMobChainInfo* owner)
{
    // The chain goes to both files so that picture and matte name the same owner. The companion is
    // written only if the picture accepted it.
    HRESULT hr = S_OK;
    if (m_picture)
        hr = m_picture->SetMobChainInfo(owner);
    if ((SUCCEEDED(hr) || !m_picture) && !m_companionPath.empty() && m_companion)
        hr = m_companion->SetMobChainInfo(owner);
    return hr;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::QueryClipPair(ULONG, ULONG, ULONG* x, ULONG* y)
{
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetClipOwner(IMobChainInfo** owner)
{
    return m_picture ? m_picture->GetMobChainInfo(owner) : S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetClipStreamOffset(LONGLONG* offset)
{
    if (!m_picture)
        return S_OK;
    ULONGLONG start = 0;
    HRESULT hr = m_picture->GetDataStart(&start);
    // The offset is that of the picture file, and it is stored only on success.
    if (SUCCEEDED(hr) && offset)
        *offset = static_cast<LONGLONG>(start);
    return hr;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetClipFileTime(FILETIME* time)
{
    if (!time)
        return E_POINTER;
    return harlen::ClipFileTime(m_picturePath, time);
}

// ---- colour-managed face ----

STDMETHODIMP CKQMediaFileParserVideoNoHal::GetColorSpace(GUID* id)
{
    if (!id)
        return E_POINTER;
    if (!m_picture)
        return E_FAIL;
    GUID lut{};
    // The table named in the file wins. Without one a default is chosen from pixel format, raster
    // and video standard.
    HRESULT hr = m_picture->GetLUTId(&lut);
    if (SUCCEEDED(hr) && lut != GUID_NULL) {
        *id = lut;
        return hr;
    }
    tagKQHwFileHeader header;
    hr = ReadFileFormat(m_picture, &header);
    // With an unreadable header there is nothing to choose from, so preset 3 is returned with
    // S_FALSE to tell a fallback from a real answer.
    if (FAILED(hr)) {
        *id = KQGetPresetLUTId(static_cast<LutPreset>(3));
        return S_FALSE;
    }
    *id = KQGetDefaultRGBALUTId(header.pixelFormat, header.dwWidth, header.dwHeight,
                                static_cast<KQVideoConfig>(header.videoStandard), 0);
    return hr;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::SetLUTPreset(LONG preset)
{
    // Takes effect at the next ReadImage, where a non-zero value turns on the forward lookup
    // tables for non-YCC images.
    m_lutPreset = preset;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoNoHal::SetLUTOption(LONG option)
{
    m_lutOption = option;
    return S_OK;
}

namespace harlen {

IUnknown* CreateVideoNoHalParser()
{
    return static_cast<IKQMediaFileParser*>(new (std::nothrow) CKQMediaFileParserVideoNoHal());
}

} // namespace harlen

namespace harlen {

// Returns the extension with its dot: "clip.old.mxf" gives ".mxf". A dot that belongs to a folder
// name does not count, so a name without a dot in a folder called "a.b" gives an empty string.
std::wstring VideoPathExtension(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(platform::kPathSeparator);
    const std::size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    return path.substr(dot);
}

// The choice is made at this call; a parser made before the HAL came up keeps its kind.
IUnknown* CreateVideoMediaParser()
{
    // With the video HAL in the process its own file parsers serve the media.
    if (KQHWIsVideoHALInstantiated())
        return CreateVideoHalParser();
    return CreateVideoNoHalParser();
}

} // namespace harlen
