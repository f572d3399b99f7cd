/*
 * Opens and creates video media through the HAL's media store and keeps one output description
 * that settings, codec dialog and file creation share. OpenFile takes a clip from the store and an
 * image stream parser from the clip; frames are then served through those two objects, not through
 * this class. For writing, SetStreamFormat supplies the raster and SetSettings or EditSettings the
 * codec, and both have to come before OpenFile, which merges them with the project's current video
 * format. For reading, GetStreamFormat fills m_format and m_description back from the open clip.
 */
#include "video/video_hal_parser.h"

#include "ui/parser_dialogs.h"
#include "video/video_nohal_parser.h"

#include <platform/text.h>

#include <harlen/video_storage_format.h>

#include <corbel/hal.h>
#include <corbel/hw_file_parser.h>
#include <corbel/media_stores.h>
#include <corbel/pixel_formats.h>
#include <corbel/storage_descriptors.h>
#include <corbel/video_compression.h>
#include <corbel/video_formats.h>
#include <kestral/video_compression_id.h>
#include <ovt/aspect_ratio.h>
#include <pirvel/mob_chain.h>

#include <QApplication>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

namespace {

// A HAL file's video storage format.
constexpr const GUID& kStorageFormatProperty = KQHW_CLIPINFO_FILE_FORMAT;
// The write value is the read value plus bit 0x20.
constexpr ULONG kCapabilitiesRead = 0x1019B;
constexpr ULONG kCapabilitiesWrite = 0x101BB;
constexpr DWORD kCreateFlags = 0x08001000;
constexpr ULONG kUncompressedVcid = 1;
// Both codes have the top bit set, so FAILED() is true for them. EditSettings returns one after it
// has already filled the caller's block, so a caller must tell them apart from a real failure.
constexpr HRESULT kRasterOfCompressedOutput = static_cast<HRESULT>(0xD62E4402);
constexpr HRESULT kRasterOfTenBitOutput = static_cast<HRESULT>(0xD62E4403);

// Nulling the pointer makes a second call harmless, which lets Close, the failure path of OpenFile
// and the destructor release the same members without tracking who came first.
template <typename T> void ReleaseRef(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

} // namespace

CKQMediaFileParserVideoHal::CKQMediaFileParserVideoHal()
{
    // OpenFile in write mode takes codec and ratio from m_description, so it has to hold usable
    // values even when no settings are ever given.
    ResetDescription();
}

CKQMediaFileParserVideoHal::~CKQMediaFileParserVideoHal()
{
    Close();
    ReleaseRef(m_service);
}

// The open stream parser answers for the other interfaces, so they can be had between a successful
// OpenFile and the next Close; outside that span the answer is E_NOINTERFACE.
STDMETHODIMP CKQMediaFileParserVideoHal::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IKQMediaFileParser) {
        *ppv = static_cast<IKQMediaFileParser*>(this);
        AddRef();
        return S_OK;
    }
    return m_stream ? m_stream->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

// Fetches the store on first need and keeps it across Close, so reopening files does not ask for
// it again. The destructor gives it back.
HRESULT CKQMediaFileParserVideoHal::EnsureService()
{
    if (m_service)
        return S_OK;
    platform::ComPtr<IKQHwMediaStores> stores;
    HRESULT hr = KQHWGetHwVideoControl(IID_IKQHwStorage, stores.put_void());
    if (FAILED(hr) || !stores)
        return FAILED(hr) ? hr : E_FAIL;
    hr = stores->GetStore(0, &m_service);
    // A success code with a null store counts as a failure, so callers need to test the result
    // alone before using m_service.
    if (FAILED(hr) || !m_service) {
        m_service = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

void CKQMediaFileParserVideoHal::ResetDescription()
{
    // The call fills a local record, so a failure cannot leave m_description half written. Outer
    // and nested records each carry their own size, and both are set before the call.
    tagKQHwVideoStorageFormat project{};
    project.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoStorageFormat));
    project.format.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoFormat));
    if (SUCCEEDED(KQContentGetCurrentVideoStorageFormat(&project)))
        m_description = project;
    else {
        // Without a project format the description is all zero except for its sizes and the
        // uncompressed codec, so CheckRaster then compares against a 0 x 0 raster.
        m_description = tagKQHwVideoStorageFormat{};
        m_description.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoStorageFormat));
        m_description.format.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoFormat));
        m_description.vcid = kUncompressedVcid;
    }
    // The dialog starts from m_compression while files are created from m_description, so both are
    // set to the same codec and ratio here.
    m_compression = tagKQHwVideoCompressionFormat{};
    m_compression.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoCompressionFormat));
    m_compression.vcid = m_description.vcid;
    m_compression.dValue = m_description.dRatio;
}

STDMETHODIMP CKQMediaFileParserVideoHal::Open(LPCWSTR path, ULONG mode, ULONG)
{
    return OpenFile(path, mode);
}

STDMETHODIMP CKQMediaFileParserVideoHal::OpenFileList(IKQFileList* list, ULONG)
{
    return list ? E_NOTIMPL : E_POINTER;
}

// Bits per pixel is bits per channel times channels: 10 bits in 3 channels give 30, whatever
// padding the pixel has in memory. When the lookup fails, the three fields keep their former
// values.
void CKQMediaFileParserVideoHal::FillFromImageFormat(const GUID& format, ULONG vcid)
{
    ULONG pixelSize = 0, bits = 0, channels = 0;
    vemtChannelType channelType{};
    vemtColorModel model{};
    DWORD space = 0;
    if (SUCCEEDED(KQHWGetImageGuidInfo(format, vcid, &pixelSize, &bits, &channels, &channelType, &model, &space))) {
        m_format.components = static_cast<USHORT>(channels);
        m_format.bitsPerPixel = static_cast<USHORT>(bits * channels);
        m_format.layout = static_cast<ULONG>(model);
    }
}

// Mode 1 opens an existing file and mode 2 creates one. The extension picks the HAL file kind, and
// any other extension or mode is E_INVALIDARG.
STDMETHODIMP CKQMediaFileParserVideoHal::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    HRESULT hr = EnsureService();
    if (FAILED(hr))
        return hr;
    // The former file is closed before extension and mode are checked, so a call that fails on
    // either still leaves nothing open.
    Close();
    // These two bits are dropped before the mode is compared, so 0x20000002 is handled as plain
    // mode 2.
    mode &= ~0x30000000u;
    const std::wstring extension = Lower(harlen::VideoPathExtension(path));
    GUID kind{};
    m_omf = FALSE;
    if (extension == L".gen") {
        kind = KQHW_FILE_FORMAT_GEN;
    } else if (extension == L".omf") {
        kind = KQHW_FILE_FORMAT_OMF;
        m_omf = TRUE;
    } else if (extension == L".mxf") {
        kind = KQHW_FILE_FORMAT_MXF_PAIR;
    } else {
        return E_INVALIDARG;
    }
    DWORD planes = 0;
    if (mode == 1) {
        hr = m_service->OpenMediaFile(path, 0, KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_ALPHA, &planes, nullptr,
                                      &m_file, kind);
    } else if (mode == 2) {
        DWORD flags = KQHW_MEDIA_PLANES_PICTURE;
        // An alpha plane is requested when the stream format has alpha, except for OMF, which is
        // created with the picture plane alone.
        if (m_format.hasAlpha && !m_omf)
            flags |= KQHW_MEDIA_PLANES_ALPHA;
        tagKQHwVideoStorageFormat project{};
        project.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoStorageFormat));
        project.format.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoFormat));
        KQContentGetCurrentVideoStorageFormat(&project);
        // Frame rate and field dominance come from the project and replace what SetStreamFormat
        // was given; width, height, alpha and pixel aspect are kept from the caller.
        m_format.frameRate = project.format.dFrameRate;
        m_format.writerValue = static_cast<ULONG>(project.format.fieldDominance);
        // The output: the project's video at the stream's raster.
        tagKQHwVideoStorageFormat output = project;
        output.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoStorageFormat));
        output.format.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoFormat));
        output.format.dwWidth = static_cast<DWORD>(m_format.width);
        output.format.dwHeight = static_cast<DWORD>(m_format.height);
        KQHWFindAssociateImageFormatWithAlpha(output.format.idImageFormat, &output.format.idImageFormatAlpha);
        output.format.fieldDominance = static_cast<LONG>(m_format.writerValue);
        output.format.dwAncillaryLines = static_cast<DWORD>(
            KQHWGetAncillaryDataHeight(m_format.width, m_format.height, output.format.idImageFormat));
        // This undoes the pixel aspect formula of GetStreamFormat. For 720 x 576 with a pixel
        // aspect of 1.0667 the world height is 576 / 1.0667 = 540, and 720 : 540 gives 4:3. An
        // unknown aspect, 0 or -1.0, keeps the height and so means square pixels.
        double worldHeight = m_format.height;
        if (m_format.pixelAspect > 0)
            worldHeight = m_format.height / m_format.pixelAspect;
        int x = 0, y = 0;
        OvtGetAspectRatioFromWorldSize(m_format.width, worldHeight, x, y);
        output.format.dwAspectNumerator = static_cast<DWORD>(x);
        output.format.dwAspectDenominator = static_cast<DWORD>(y);
        // The codec chosen by SetSettings or EditSettings lives in m_description, so it has to be
        // copied out before the next assignment overwrites that record.
        output.vcid = m_description.vcid;
        output.dRatio = m_description.dRatio;
        m_description = output;
        FillFromImageFormat(output.format.idImageFormat, output.vcid);
        hr = m_service->OpenMediaFile(path, kCreateFlags, flags, &planes, &m_description, &m_file, kind);
    } else {
        return E_INVALIDARG;
    }
    // A clip is of use only with its image stream parser, so a clip that lacks one, or a success
    // without a clip, ends in the failure path below.
    if (SUCCEEDED(hr) && m_file)
        hr = m_file->QueryInterface(IID_IKQImageStreamParser, reinterpret_cast<void**>(&m_stream));
    else if (SUCCEEDED(hr))
        hr = E_FAIL;
    // m_format is left alone here, so after a failed open the caller can try another path without
    // setting the stream format again.
    if (FAILED(hr)) {
        ReleaseRef(m_stream);
        ReleaseRef(m_file);
        m_path.clear();
        m_mode = 0;
        return hr;
    }
    m_mode = mode;
    m_path = path;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoHal::Close()
{
    const bool wasOpen = m_file != nullptr;
    ReleaseRef(m_stream);
    ReleaseRef(m_file);
    // OpenFile calls Close first. Clearing the format with no file open would wipe what
    // SetStreamFormat had just stored for the file about to be created.
    if (wasOpen) {
        m_path.clear();
        m_mode = 0;
        m_format = tagKQImageStreamFormat{};
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoHal::CanOpen(LPCWSTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQMediaFileParserVideoHal::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = type == 1;
    return type == 1 ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMediaFileParserVideoHal::SetStreamFormat(ULONG, ULONG count, void* format)
{
    if (count != 1)
        return E_INVALIDARG;
    // The format is fixed while a file is open; it has to be set after Close and before OpenFile.
    if (m_file)
        return E_ACCESSDENIED;
    if (!format)
        return E_POINTER;
    // Just the leading size field is read at first. A record of another size is refused before the
    // full copy could read past its end.
    tagKQImageStreamFormat given{};
    std::memcpy(&given, format, sizeof given.size);
    if (given.size != sizeof(tagKQImageStreamFormat))
        return E_INVALIDARG;
    std::memcpy(&m_format, format, sizeof m_format);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoHal::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (index != 0 || type != 1)
        return E_INVALIDARG;
    if (!format)
        return E_POINTER;
    // A failure clears m_format, so no values of an earlier query remain to be mistaken for this
    // file's.
    auto fail = [&](HRESULT hr) {
        m_format = tagKQImageStreamFormat{};
        return hr;
    };
    if (!m_file || !m_service)
        return fail(E_FAIL);
    tagKQHwVideoStorageFormat description{};
    description.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoStorageFormat));
    description.format.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoFormat));
    HRESULT hr = m_file->GetClipFormat(&kStorageFormatProperty, &description);
    LONGLONG frames = 0;
    if (SUCCEEDED(hr))
        hr = m_file->GetClipLength(&frames);
    WORD count = 0;
    tagKQHwMediaFileRecord** tracks = nullptr;
    if (SUCCEEDED(hr))
        hr = m_service->EnumMediaFiles(m_path.c_str(), &count, &tracks);
    if (FAILED(hr))
        return fail(hr);
    BOOL alpha = FALSE;
    // The records, their paths and the array are the caller's to free. The loop therefore runs to
    // the end even after alpha is found; leaving early would leak the remaining records.
    for (WORD i = 0; tracks && i < count; ++i) {
        if (!tracks[i])
            continue;
        if (tracks[i]->planes & KQHW_MEDIA_PLANES_ALPHA)
            alpha = TRUE;
        CoTaskMemFree(tracks[i]->path);
        CoTaskMemFree(tracks[i]);
    }
    CoTaskMemFree(tracks);
    m_description = description;
    const tagKQHwVideoFormat& video = description.format;
    m_format = tagKQImageStreamFormat{};
    m_format.size = sizeof m_format;
    m_format.frames = static_cast<LONG>(frames);
    m_format.width = static_cast<LONG>(video.dwWidth);
    m_format.height = static_cast<LONG>(video.dwHeight);
    m_format.hasAlpha = alpha;
    m_format.frameRate = video.dFrameRate;
    // A still picture has no rate: its stream information says so.
    platform::ComPtr<IMobChainInfo> information;
    // If the owner cannot be had or does not answer, the frame rate from the file stands.
    BOOL still = FALSE;
    if (SUCCEEDED(m_file->GetClipOwner(information.put())) && information &&
        SUCCEEDED(information->IsStillImage(&still)) && still)
        m_format.frameRate = -1.0;
    // Pixel aspect is display aspect times height over width: 16:9 at 1920 x 1080 gives 1.7778 x
    // 0.5625 = 1.0. It is -1.0 when the ratio is marked unknown or a divisor would be zero.
    m_format.pixelAspect =
        video.dwAspectNumerator == 0xFFFFFFFFu || video.dwAspectDenominator == 0 || video.dwWidth == 0
            ? -1.0
            : (static_cast<double>(video.dwAspectNumerator) / video.dwAspectDenominator) *
                  (static_cast<double>(video.dwHeight) / video.dwWidth);
    m_format.writerValue = static_cast<ULONG>(video.fieldDominance);
    FillFromImageFormat(video.idImageFormat, description.vcid);
    std::memcpy(format, &m_format, sizeof m_format);
    return S_OK;
}

// The clip itself is asked here, whereas QueryInterface asks the clip's stream parser.
STDMETHODIMP CKQMediaFileParserVideoHal::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (index != 0 || type != 1)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return m_file ? m_file->QueryInterface(riid, out) : E_NOINTERFACE;
}

STDMETHODIMP CKQMediaFileParserVideoHal::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == 1 ? (mode == 2 ? kCapabilitiesWrite : kCapabilitiesRead) : 0;
    return S_OK;
}

// Copies a whole settings block, so callers must have checked its size. If the HAL lists no
// acceptable entry for the wanted codec, the description keeps the project's codec and ratio.
void CKQMediaFileParserVideoHal::SelectCompression(const void* blob)
{
    harlen::VideoStorageBytes bytes{};
    std::memcpy(bytes.data(), blob, bytes.size());
    const DWORD wanted = harlen::StorageCompressionId(bytes);
    platform::ComPtr<IKQHwVideoControl> control;
    if (FAILED(KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void())) || !control)
        return;
    platform::ComPtr<IEnumKQHwVideoCompressionFormat> entries;
    if (FAILED(control->EnumCompressionFormats(&m_description.format, entries.put(), m_description.format.dFrameRate, 0)) ||
        !entries)
        return;
    ULONG projectBits = 0;
    KQHWGetNumOfBitsPerChannel(m_description.format.idImageFormat, m_description.vcid, &projectBits);
    const bool projectPacked = KSIsVcIDPacked(m_description.vcid) != 0;
    tagKQHwVideoCompressionFormat entry{};
    entry.dwSize = sizeof entry;
    ULONG fetched = 0;
    while (entries->Next(1, &entry, &fetched) == S_OK && fetched == 1) {
        // Two kinds of entry are passed over: uncompressed when the project's own codec is packed,
        // and packed ones when the project's format is not 10 bits per channel. Asking for codec 1
        // in a packed project thus leaves the packed codec in place.
        const bool skip =
            (entry.vcid == kUncompressedVcid && projectPacked) || (KSIsVcIDPacked(entry.vcid) && projectBits != 10);
        if (!skip && entry.vcid == wanted) {
            m_compression = entry;
            // The ratio comes from the settings block and not from the list entry. Compression and
            // description are updated together so that the dialog and file creation agree.
            m_compression.dValue = harlen::StorageCompressionRatio(bytes);
            m_description.vcid = entry.vcid;
            m_description.dRatio = m_compression.dValue;
            return;
        }
        // Next writes into the same record, so it is cleared and its size set again before it is
        // reused.
        entry = tagKQHwVideoCompressionFormat{};
        entry.dwSize = sizeof entry;
    }
}

// For a 1280 x 720 stream in a 1920 x 1080 project, 10-bit output gives the ten-bit code even if
// it is also compressed, 8-bit compressed output gives the other code, and 8-bit uncompressed
// output passes. A stream whose raster is not set yet passes too.
HRESULT CKQMediaFileParserVideoHal::CheckRaster() const
{
    if (m_format.width == 0 || m_format.height == 0)
        return S_OK;
    if (static_cast<DWORD>(m_format.width) == m_description.format.dwWidth &&
        static_cast<DWORD>(m_format.height) == m_description.format.dwHeight)
        return S_OK;
    ULONG bits = 0;
    KQHWGetNumOfBitsPerChannel(m_description.format.idImageFormat, m_description.vcid, &bits);
    if (bits == 10)
        return kRasterOfTenBitOutput;
    return m_description.vcid != kUncompressedVcid ? kRasterOfCompressedOutput : S_OK;
}

STDMETHODIMP CKQMediaFileParserVideoHal::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    // A shorter block holds no whole output description.
    if (size < harlen::kVideoStorageFormatBytes)
        return E_FAIL;
    // Starting from the project again makes the result depend on the project and this block, not
    // on a codec picked by an earlier call.
    ResetDescription();
    SelectCompression(blob);
    return CheckRaster();
}

STDMETHODIMP CKQMediaFileParserVideoHal::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    ResetDescription();
    // A block that is large enough preselects the dialog's codec; a null or short one leaves the
    // project's codec as the starting point.
    if (*blob && *size >= harlen::kVideoStorageFormatBytes)
        SelectCompression(*blob);
    // The codec is asked only of a user who can answer; otherwise the
    // description stays as given.
    if (harlen::UserCanAnswerDialogs()) {
        harlen::CDialogGenFile dialog(static_cast<IKQMediaFileParser*>(this), QApplication::activeWindow());
        dialog.SetCompressionFormat(m_compression);
        // Cancelling returns S_FALSE with the caller's block and size untouched.
        if (dialog.exec() != QDialog::Accepted)
            return S_FALSE;
        tagKQHwVideoCompressionFormat chosen = m_compression;
        if (!dialog.GetCompressionFormat(&chosen))
            return S_FALSE;
        m_compression = chosen;
        m_description.vcid = chosen.vcid;
        m_description.dRatio = chosen.dValue;
    }
    if (!*blob) {
        *blob = CoTaskMemAlloc(harlen::kVideoStorageFormatBytes);
        if (!*blob) {
            *size = 0;
            return E_OUTOFMEMORY;
        }
    } else if (*size < harlen::kVideoStorageFormatBytes) {
        // The larger block is allocated before the old one is freed, so running out of memory
        // leaves the caller's block valid. Both belong to the COM task allocator.
        void* larger = CoTaskMemAlloc(harlen::kVideoStorageFormatBytes);
        if (!larger)
            return E_OUTOFMEMORY;
        CoTaskMemFree(*blob);
        *blob = larger;
    }
    *size = static_cast<ULONG>(harlen::kVideoStorageFormatBytes);
    const harlen::VideoStorageBytes bytes =
        harlen::MakeVideoStorageFormat(m_description.format, m_description.vcid, m_description.dRatio);
    std::memcpy(*blob, bytes.data(), bytes.size());
    return CheckRaster();
}

STDMETHODIMP CKQMediaFileParserVideoHal::GetCompressionName(LPWSTR buffer, LONG length)
{
    if (!buffer || length < 1)
        return E_POINTER;
    // For a file open for reading the codec is taken from the file, so the name is right even if
    // GetStreamFormat was not called first.
    if (m_mode == 1 && m_file) {
        tagKQHwVideoStorageFormat description{};
        description.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoStorageFormat));
        description.format.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoFormat));
        const HRESULT hr = m_file->GetClipFormat(&kStorageFormatProperty, &description);
        if (FAILED(hr))
            return hr;
        m_description = description;
        // With the codec unchanged the old record is kept, since it carries the name used further
        // down. Another codec's name must not survive, so the record is then rebuilt.
        if (m_compression.vcid != description.vcid) {
            m_compression = tagKQHwVideoCompressionFormat{};
            m_compression.dwSize = static_cast<DWORD>(sizeof(tagKQHwVideoCompressionFormat));
            m_compression.vcid = description.vcid;
        }
        m_compression.dValue = description.dRatio;
    }
    // With a ratio above 1.0 the HAL words the name from codec and ratio; the text below serves
    // the remaining cases.
    if (m_description.dRatio > 1.0) {
        tagKQHwVideoCompressionFormat codec = m_compression;
        codec.vcid = m_description.vcid;
        codec.dValue = m_description.dRatio;
        return KQHWGetUICodecName(&codec, buffer, static_cast<ULONG>(length));
    }
    std::wstring text;
    if (KSIsVcIDPacked(m_description.vcid) || m_description.vcid == kUncompressedVcid) {
        text = L"Uncompressed";
    } else {
        wchar_t name[65] = {};
        platform::CopyTextToField(platform::TextOfField(m_compression.szName, std::size(m_compression.szName)), name,
                                  platform::FieldFit::Cut);
        text = L" " + std::wstring(name) + L" ";
    }
    // The text is cut to leave room for the terminator: with length 8, "Uncompressed" becomes
    // "Uncompr" and a zero.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return S_OK;
}

namespace harlen {

// Failed allocation yields null instead of an exception, so the caller has to test the pointer.
IUnknown* CreateVideoHalParser()
{
    return static_cast<IKQMediaFileParser*>(new (std::nothrow) CKQMediaFileParserVideoHal());
}

} // namespace harlen
