// A clip's frame reads and appends, its counts of readers and appenders and
// the record forms in which it describes its media.
#include "clips/video_clip.h"

#include "clips/clip_ctrl.h"

#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>
#include <oskel/header_footer.h>
#include <oskel/oskel.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace fennix {

namespace {

// Message numbers passed to the store owner's AddErrorMessage. ReadImage and AppendImage post the
// general one first and the more specific disk-full or corrupt one after it.
constexpr UINT kErrorAppend = 43;
constexpr UINT kErrorRead = 44;
constexpr UINT kErrorDiskFull = 49;
constexpr UINT kErrorCorrupt = 53;
// A full disk can arrive under two facilities, storage (0x8003) and Win32 (0x8007), both with the
// low word 0x70. Code that reacts to a full disk has to test both.
constexpr HRESULT kDiskFullStorage = static_cast<HRESULT>(0x80030070);
constexpr HRESULT kDiskFullSystem = static_cast<HRESULT>(0x80070070);
constexpr HRESULT kDataError = static_cast<HRESULT>(0x80070017);

// 100-nanosecond intervals between 1601 and 1970.
constexpr ULONGLONG kFileTimeEpoch = 116444736000000000ull;

// A record passed as void* starts with a DWORD holding its own size, filled in by the caller. The
// copy through memcpy reads it without assuming the record's type or alignment.
DWORD RecordSize(const void* record)
{
    DWORD size = 0;
    std::memcpy(&size, record, sizeof size);
    return size;
}

} // namespace

// The format is copied and its size fields are rewritten, so the sizes in the caller's record
// don't matter. The clip holds a reference on the control until its destructor; a null control is
// accepted, and methods that need one check for it or rely on File().
CFENNIXVideoClip::CFENNIXVideoClip(CFENNIXVideoClipCtrl* control, DWORD storeIndex,
                                   const tagKQHwVideoStorageFormat& format)
    : m_control(control), m_format(format), m_storeIndex(storeIndex)
{
    m_format.dwSize = sizeof m_format;
    m_format.format.dwSize = sizeof m_format.format;
    m_format.dwHalFields[0] = sizeof(tagKQHwVideoCompressionFormat);
    if (m_control)
        m_control->AddRef();
    CountLiveObject();
}

// The parsers go first, then the control is told that both paths are free, and the control's own
// reference goes last because the two ReleaseMediaFile calls still need it.
CFENNIXVideoClip::~CFENNIXVideoClip()
{
    if (m_video)
        m_video->Release();
    if (m_alpha)
        m_alpha->Release();
    if (m_control) {
        m_control->ReleaseMediaFile(m_videoPath.c_str());
        m_control->ReleaseMediaFile(m_alphaPath.c_str());
        m_control->Release();
    }
    UncountLiveObject();
}

// Null when the clip has no control, so callers test the result. They use the pointer without
// releasing it.
CFENNIXStoreOwner* CFENNIXVideoClip::Owner() const
{
    return m_control ? m_control->Owner() : nullptr;
}

// Takes a reference on each parser it stores, which the destructor gives back. The video's raster
// becomes the clip's size; the matte's raster is used only when there is no video. On failure it
// returns at once, leaving what was already stored in place for the destructor.
HRESULT CFENNIXVideoClip::AttachFiles(BOOL, const wchar_t* videoPath, IKQHwFileParser* video, const wchar_t* alphaPath,
                                      IKQHwFileParser* alpha)
{
    HRESULT hr = S_OK;
    if (video) {
        hr = video->QueryInterface(IID_IKQHwFileParser, reinterpret_cast<void**>(&m_video));
        if (FAILED(hr))
            return hr;
        m_videoPath = videoPath ? videoPath : L"";
        video->GetRaster(&m_width, &m_height);
    }
    const std::wstring matte = alphaPath ? alphaPath : L"";
    // The suffix test ignores case, so "key.MXF" and "key.omf" both count as matte files. The
    // length test comes first because substr with a start before the string's beginning would wrap
    // round and throw.
    const bool matteFile =
        matte.size() >= 4 && (platform::CompareNoCase(matte.substr(matte.size() - 4), L".mxf") == 0 ||
                              platform::CompareNoCase(matte.substr(matte.size() - 4), L".omf") == 0);
    if (matteFile && m_video) {
        // With only a path given, a parser is created and opened here and handed to the video
        // parser as its companion. This branch returns early, so m_alpha and m_alphaPath stay
        // unset and the clip's own alpha branches do not run for such a matte.
        if (!alpha) {
            CFENNIXStoreOwner* owner = Owner();
            if (!owner)
                return E_NOINTERFACE;
            IKQHwFileParser* parser = nullptr;
            hr = owner->CreateFileParser(&parser);
            if (FAILED(hr))
                return hr;
            hr = parser->Open(matte.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0);
            // A matte that cannot be opened leaves the clip without one: a clip that
            // asked for it must not read as if it had none.
            if (SUCCEEDED(hr))
                hr = m_video->SetCompanionParser(parser);
            // Drops the reference from CreateFileParser whether or not the open succeeded.
            parser->Release();
            return hr;
        }
        hr = m_video->SetCompanionParser(alpha);
        if (FAILED(hr))
            return hr;
    }
    if (alpha) {
        hr = alpha->QueryInterface(IID_IKQHwFileParser, reinterpret_cast<void**>(&m_alpha));
        if (FAILED(hr))
            return hr;
        m_alphaPath = matte;
        DWORD width = 0;
        DWORD height = 0;
        hr = m_alpha->GetRaster(&width, &height);
        if (FAILED(hr))
            return hr;
        // A clip with only a matte takes its size from the matte. With a video present the matte's
        // raster is still read, so a matte that cannot give one fails the attach.
        if (!m_video) {
            m_width = width;
            m_height = height;
        }
    }
    return S_OK;
}

STDMETHODIMP CFENNIXVideoClip::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // IUnknown is answered through the same base as IKQHwVideoClip. The class has several
    // interface bases, and COM needs one fixed address for an object's identity.
    if (iid == IID_IUnknown || iid == IID_IKQHwClip || iid == IID_IKQHwVideoClip) {
        *out = static_cast<IKQHwVideoClip*>(this);
    } else if (iid == IID_IKQImageStreamParser) {
        *out = static_cast<IKQImageStreamParser*>(this);
    } else if (iid == IID_IKQColorManagedParser) {
        *out = static_cast<IKQColorManagedParser*>(this);
    } else if (m_video) {
        // Interfaces the clip lacks are asked of the video parser. The pointer is then the
        // parser's and so is the reference, which is why this path skips the clip's AddRef.
        return m_video->QueryInterface(iid, out);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CFENNIXVideoClip::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

// The clip may be held by the control's cache under m_cacheKey. When the count falls to 1 for such
// a clip, the remaining reference is taken to be the cache's, and the control decides whether the
// clip leaves the cache.
STDMETHODIMP_(ULONG) CFENNIXVideoClip::Release()
{
    const LONG n = --m_refs;
    if (n == 1 && m_heldByCache && m_control) {
        ULONG count = 0;
        // When the control takes over the release, its count is returned and no member is touched
        // afterwards. Otherwise the normal path continues with n still 1, so nothing is deleted.
        if (m_control->ReleaseCachedClip(this, m_cacheKey.c_str(), &count))
            return count;
    }
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

// The kind selects the record. GUID_NULL answers from the format stored in the clip and works
// without a file or a control; the other kinds read the file's header or parser. Each branch
// checks the size the caller wrote in the record's first DWORD before writing anything, and an
// unknown kind gives E_INVALIDARG.
STDMETHODIMP CFENNIXVideoClip::GetClipFormat(const GUID* kind, void* record)
{
    if (!record)
        return E_POINTER;
    if (!kind)
        return E_INVALIDARG;
    const DWORD size = RecordSize(record);
    if (*kind == GUID_NULL) {
        if (size < sizeof(tagKQHwVideoStorageFormat))
            return E_INVALIDARG;
        tagKQHwVideoStorageFormat answer = m_format;
        HRESULT hr = S_OK;
        const GUID own = m_format.format.idImageFormat;
        // A format with alpha is reported as a pair: the associated format without alpha as the
        // image format, and the clip's own as the alpha format. If no associated format is found,
        // the own format fills both fields, the record is still written and the failure code is
        // returned with it.
        if (vemtIsFormatWithAlpha(own)) {
            GUID without{};
            hr = KQHWFindAssociateImageFormatWithoutAlpha(own, &without);
            answer.format.idImageFormat = SUCCEEDED(hr) ? without : own;
            answer.format.idImageFormatAlpha = own;
        } else {
            answer.format.idImageFormatAlpha = GUID_NULL;
        }
        std::memcpy(record, &answer, sizeof answer);
        return hr;
    }
    IKQHwFileParser* file = File();
    if (!file || !m_control)
        return E_NOINTERFACE;
    tagKQHwFileHeader info;
    GUID pixels{};
    LONG dominance = 0;
    if (*kind == KQHW_CLIPINFO_HEADER) {
        if (size < 32)
            return E_INVALIDARG;
        HRESULT hr = m_control->GetFileInfo(file, &info);
        if (FAILED(hr))
            return hr;
        // The answer is bytes 8 to 39 of the header, so the caller's size in the first DWORD is
        // overwritten. The layout of tagKQHwFileHeader is therefore part of this record's
        // contract.
        std::memcpy(record, reinterpret_cast<const BYTE*>(&info) + 8, 32);
        return S_OK;
    }
    // Both kinds build the same video format from the header and the parser's pixel format. The
    // file kind then wraps it in a storage format with the compression id and ratio, which is why
    // its size requirement is larger.
    if (*kind == KQHW_CLIPINFO_VIDEO_FORMAT || *kind == KQHW_CLIPINFO_FILE_FORMAT) {
        const bool storage = *kind == KQHW_CLIPINFO_FILE_FORMAT;
        if (size < (storage ? sizeof(tagKQHwVideoStorageFormat) : sizeof(tagKQHwVideoFormat)))
            return E_INVALIDARG;
        HRESULT hr = m_control->GetFileInfo(file, &info);
        if (FAILED(hr))
            return hr;
        file->GetPixelFormat(&pixels, &dominance);
        tagKQHwVideoFormat video{};
        video.dwSize = sizeof video;
        video.dwVersion = info.dwVersion;
        video.videoConfig = info.videoStandard;
        video.dFrameRate = info.frameRate;
        video.dwWidth = info.dwWidth;
        video.dwHeight = info.dwHeight;
        video.idImageFormat = pixels;
        video.fieldDominance = dominance;
        video.dwAspectNumerator = info.aspectX;
        video.dwAspectDenominator = info.aspectY;
        video.dwAncillaryLines = info.extraLines;
        if (!storage) {
            std::memcpy(record, &video, sizeof video);
            return S_OK;
        }
        tagKQHwVideoStorageFormat answer{};
        answer.dwSize = sizeof answer;
        answer.format = video;
        answer.format.dwAttributes = 0;
        answer.dwHalFields[0] = sizeof(tagKQHwVideoCompressionFormat);
        answer.vcid = info.compressionId;
        answer.dwFromProject = KQHWCOMP_RATIO;
        answer.dRatio = info.compressionRatio;
        std::memcpy(record, &answer, sizeof answer);
        return S_OK;
    }
    if (*kind == KQHW_CLIPINFO_ALPHA) {
        if (size < 12)
            return E_INVALIDARG;
        // Three DWORDs: the record size 12, a zero, and 1 when the file reports its alpha as
        // uncompressed, otherwise 0.
        const DWORD words[3] = {12, 0, file->IsAlphaCompressed() == 0 ? 1u : 0u};
        std::memcpy(record, words, sizeof words);
        return S_OK;
    }
    return E_INVALIDARG;
}

// A missing file and a failed count both give 0 frames with S_OK, so a caller cannot tell them
// from an empty clip.
STDMETHODIMP CFENNIXVideoClip::GetClipLength(LONGLONG* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = 0;
    IKQHwFileParser* file = File();
    ULONGLONG count = 0;
    if (file && SUCCEEDED(file->GetFrameCount(&count)))
        *frames = static_cast<LONGLONG>(count);
    return S_OK;
}

// Only kind 1 is accepted. The matte is written even when the video failed, and the first failure
// is the one returned.
STDMETHODIMP CFENNIXVideoClip::SetClipMetadata(ULONG kind, const void* data, ULONG length)
{
    if (kind != 1)
        return E_UNEXPECTED;
    if (!m_video)
        return E_NOINTERFACE;
    HRESULT hr = m_video->SetMetadata(kind, static_cast<const BYTE*>(data), length);
    if (m_alpha) {
        const HRESULT alpha = m_alpha->SetMetadata(kind, static_cast<const BYTE*>(data), length);
        if (SUCCEEDED(hr))
            hr = alpha;
    }
    return hr;
}

STDMETHODIMP CFENNIXVideoClip::GetClipMetadata(ULONG kind, void** data, ULONG* length)
{
    if (kind != 1)
        return E_UNEXPECTED;
    if (!m_video)
        return E_NOINTERFACE;
    DWORD bytes = 0;
    const HRESULT hr = m_video->GetMetadata(kind, reinterpret_cast<BYTE**>(data), &bytes);
    if (length)
        *length = bytes;
    // A positive success code from the parser becomes E_FAIL, so a caller that tests only with
    // SUCCEEDED does not take it for found data.
    return hr > 0 ? E_FAIL : hr;
}

// Both parsers get the same chain info. A failure on the video does not keep the matte from being
// set, and the video's error takes precedence.
STDMETHODIMP CFENNIXVideoClip::SetClipOwner(IMobChainInfo* owner)
{
    IKQHwFileParser* file = File();
    if (!file)
        return E_NOINTERFACE;
    HRESULT hr = m_video ? m_video->SetMobChainInfo(owner) : S_OK;
    if (m_alpha) {
        const HRESULT alpha = m_alpha->SetMobChainInfo(owner);
        if (SUCCEEDED(hr))
            hr = alpha;
    }
    return hr;
}

// Treats the first argument as a frame number and answers that frame's byte size in x and its skew
// in y. A clip without a file gives E_NOINTERFACE even when the pointers are null too. Both
// outputs are written even if the parser fails, and then hold what it left in the locals.
STDMETHODIMP CFENNIXVideoClip::QueryClipPair(ULONG a, ULONG, ULONG* x, ULONG* y)
{
    IKQHwFileParser* file = File();
    if (!file || !x || !y)
        return file ? E_POINTER : E_NOINTERFACE;
    DWORD bytes = 0;
    DWORD skew = 0;
    const HRESULT hr = file->GetFrameSize(static_cast<LONG>(a), &bytes, &skew);
    *x = bytes;
    *y = skew;
    return hr;
}

STDMETHODIMP CFENNIXVideoClip::GetClipOwner(IMobChainInfo** owner)
{
    IKQHwFileParser* file = File();
    return file ? file->GetMobChainInfo(owner) : E_NOINTERFACE;
}

STDMETHODIMP CFENNIXVideoClip::GetClipStreamOffset(LONGLONG* offset)
{
    IKQHwFileParser* file = m_video;
    if (!file || !offset)
        return file ? E_POINTER : E_NOINTERFACE;
    ULONGLONG start = 0;
    const HRESULT hr = file->GetDataStart(&start);
    *offset = static_cast<LONGLONG>(start);
    return hr;
}

// Runs under the module lock so that no read or append that takes the same lock is using the
// parsers while the control closes their files.
STDMETHODIMP CFENNIXVideoClip::FlushClip()
{
    if (!m_control)
        return E_NOINTERFACE;
    std::lock_guard hold(HalModuleLock());
    return m_control->CloseMediaFiles(m_video, m_videoPath.c_str(), m_alpha, m_alphaPath.c_str());
}

// Gives the video file's creation time as a FILETIME. A clip with only a matte has no video path
// and gets E_FAIL.
STDMETHODIMP CFENNIXVideoClip::GetClipFileTime(FILETIME* time)
{
    if (!time)
        return E_POINTER;
    std::string native;
    DWORD error = 0;
    if (m_videoPath.empty() || !platform::ToNativePath(m_videoPath, native, error))
        return E_FAIL;
    struct statx info {};
    if (::statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return E_FAIL;
    // A file system without birth times gives its last change as the creation.
    const statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    // FILETIME counts 100 ns steps, so seconds are multiplied by 10,000,000 and nanoseconds
    // divided by 100. A stamp of 2 s and 500 ns gives the epoch constant plus 20,000,005. The
    // 64-bit sum is then split into two 32-bit halves.
    const ULONGLONG ticks = kFileTimeEpoch + static_cast<ULONGLONG>(stamp.tv_sec) * 10000000ull + stamp.tv_nsec / 100;
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return S_OK;
}

// Tells whether an image and the clip store their fields in different orders, which
// ReadImageLocked and AppendImageLocked refuse. Only two different YCC formats can differ; for
// identical formats, or when either is not YCC, the answer is false.
bool CFENNIXVideoClip::FieldLayoutDiffers(const GUID& imageFormat) const
{
    const GUID& clip = m_format.format.idImageFormat;
    if (imageFormat == clip || !vemtIsFormatYCC(imageFormat) || !vemtIsFormatYCC(clip))
        return false;
    const bool a = vemtIsFormatSplitField(imageFormat) != 0;
    const bool b = vemtIsFormatSplitField(clip) != 0;
    if (a != b)
        return true;
    // Reached when both are split or neither is. Two unsplit formats match; two split ones differ
    // when one puts the even field first and the other does not.
    return a && (vemtIsFormatSplitFieldEven(imageFormat) != 0) != (vemtIsFormatSplitFieldEven(clip) != 0);
}

// Answers 1 for a different layout and 0 for the same one. Both are success codes, so the value
// itself has to be compared.
STDMETHODIMP CFENNIXVideoClip::IsFieldLayoutDifferent(REFGUID format, DWORD, DWORD, DWORD, BOOL)
{
    std::lock_guard hold(HalModuleLock());
    return FieldLayoutDiffers(format) ? 1 : 0;
}

// Enlarges the image's header and footer margins so that a whole stored frame, lead bytes
// included, fits around its pixels. S_FALSE means nothing was changed, also when the image has no
// margins or the layout is unknown; as a success code it lets the read go on. Only the new
// allocation can return a failure.
HRESULT CFENNIXVideoClip::FitImageToFrame(LONGLONG frame, IKQImage* image)
{
    platform::ComPtr<IKQImageHeaderFooter> margins;
    if (FAILED(image->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void())) || !margins)
        return S_FALSE;
    LONG width = 0;
    LONG height = 0;
    image->GetSize(&width, &height);
    DWORD headroom = 0;
    DWORD data = 0;
    DWORD trailing = 0;
    if (FAILED(GetFrameLayout(frame, 0, 0, &headroom, &data, &trailing)))
        return S_FALSE;
    ULONG imageBytes = 0;
    ULONG header = 0;
    ULONG footer = 0;
    image->GetBufferSize(&imageBytes);
    margins->GetHeaderSize(&header);
    margins->GetFooterSize(&footer);
    bool grew = false;
    if (header < headroom && SUCCEEDED(margins->SetHeaderSize(headroom)))
        grew = true;
    // The sums are 64-bit so that large sizes cannot wrap. With 1000 image bytes, no footer and a
    // wanted 1200, the footer becomes 200; on the next frame of that size 200 + 1000 is no longer
    // below 1200 and the image keeps its memory.
    const ULONGLONG wanted = ULONGLONG{data} + trailing;
    if (ULONGLONG{footer} + imageBytes < wanted &&
        SUCCEEDED(margins->SetFooterSize(static_cast<ULONG>(wanted - imageBytes))))
        grew = true;
    if (!grew)
        return S_FALSE;
    // The margins belong to the memory: the image takes new memory of its own
    // when it had some, so the frame can land in it at once.
    void* pixels = nullptr;
    // Whether the image had memory must be asked before SetSize(0, 0). The width and height read
    // earlier are then put back, and an image that had no memory is left without any.
    const bool hadPixels = SUCCEEDED(image->GetPixels(&pixels)) && pixels;
    image->SetSize(0, 0);
    image->SetSize(width, height);
    if (hadPixels && width > 0 && height > 0)
        return image->Allocate(width, height);
    return S_OK;
}

// The caller holds the module lock and has checked m_control, which is used here without a test.
HRESULT CFENNIXVideoClip::ReadImageLocked(LONGLONG frame, REFGUID lut, IKQImage* image)
{
    if (!image)
        return E_POINTER;
    if (!File())
        return E_NOINTERFACE;
    GUID format{};
    image->GetFormat(&format);
    if (FieldLayoutDiffers(format))
        return E_INVALIDARG;
    IKQHwFileParser* file = File();
    GUID fileFormat{};
    LONG dominance = 0;
    file->GetPixelFormat(&fileFormat, &dominance);
    // When the clip has a matte and the image wants alpha, the file's format is replaced by its
    // counterpart with alpha before the comparison below. Without this, an image that matches
    // video plus matte would not count as matching.
    GUID withAlpha{};
    if (m_alpha && vemtIsFormatWithAlpha(format) &&
        SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(fileFormat, &withAlpha)) && withAlpha != GUID_NULL)
        fileFormat = withAlpha;
    // Margins matter only when the image has the same format as the stored frame; for any other
    // format the image goes to ReadFrame as it is.
    if (format == fileFormat) {
        const HRESULT fitted = FitImageToFrame(frame, image);
        if (FAILED(fitted))
            return fitted;
    }
    return m_control->ReadFrame(m_storeIndex, m_video, m_alpha, frame, m_lutPreset, lut, image);
}

// Wraps ReadImageLocked with the lock and the error messages. KQHW_E_READ_QUIET is returned to the
// caller but posts no message.
STDMETHODIMP CFENNIXVideoClip::ReadImage(LONGLONG frame, REFGUID lut, IKQImage* image, DWORD, DWORD)
{
    std::lock_guard hold(HalModuleLock());
    const HRESULT hr = m_control ? ReadImageLocked(frame, lut, image) : E_NOINTERFACE;
    if (FAILED(hr) && hr != KQHW_E_READ_QUIET) {
        if (CFENNIXStoreOwner* owner = Owner()) {
            owner->AddErrorMessage(kErrorRead, hr);
            if (hr == kDiskFullStorage || hr == kDiskFullSystem)
                owner->AddErrorMessage(kErrorDiskFull, E_FAIL);
            else if (hr == kDataError)
                owner->AddErrorMessage(kErrorCorrupt, 23);
        }
    }
    return hr;
}

// The caller holds the module lock and has checked m_control. The time-change state and flags
// handed to AppendFrame are those recorded by the outermost BeginAppend.
HRESULT CFENNIXVideoClip::AppendImageLocked(LONGLONG frame, IKQImage* image)
{
    if (!image)
        return E_POINTER;
    if (!File())
        return E_NOINTERFACE;
    GUID format{};
    image->GetFormat(&format);
    if (FieldLayoutDiffers(format))
        return E_INVALIDARG;
    return m_control->AppendFrame(m_storeIndex, m_video, m_alpha, frame, image, m_timeChangeHeld, m_appendFlags);
}

// Each failure is posted to the owner as an append error, and a full disk adds a second message
// after it.
STDMETHODIMP CFENNIXVideoClip::AppendImage(LONGLONG frame, IKQImage* image, DWORD, DWORD, DWORD)
{
    std::lock_guard hold(HalModuleLock());
    const HRESULT hr = m_control ? AppendImageLocked(frame, image) : E_NOINTERFACE;
    if (FAILED(hr)) {
        if (CFENNIXStoreOwner* owner = Owner()) {
            owner->AddErrorMessage(kErrorAppend, hr);
            if (hr == kDiskFullStorage || hr == kDiskFullSystem)
                owner->AddErrorMessage(kErrorDiskFull, E_FAIL);
        }
    }
    return hr;
}

// Success is reported as 1, not S_OK, so a caller that compares with S_OK would take it for a
// failure.
STDMETHODIMP CFENNIXVideoClip::GetSize(DWORD, DWORD* width, DWORD* height)
{
    if (!width || !height)
        return E_POINTER;
    *width = m_width;
    *height = m_height;
    return 1;
}

// Fills in the clip's size whether or not it matches; either pointer may be null. A mismatch gives
// 1, which is still a success code.
STDMETHODIMP CFENNIXVideoClip::CheckSize(DWORD width, DWORD height, DWORD* currentWidth, DWORD* currentHeight)
{
    if (currentWidth)
        *currentWidth = m_width;
    if (currentHeight)
        *currentHeight = m_height;
    return width == m_width && height == m_height ? S_OK : 1;
}

// Calls nest: only the first one registers a reader with the control, and the flags of the inner
// ones are ignored. Each successful call needs its own EndRead.
STDMETHODIMP CFENNIXVideoClip::BeginRead(LONGLONG, LONGLONG, DWORD, DWORD, DWORD flags)
{
    std::lock_guard hold(HalModuleLock());
    if (!File())
        return E_NOINTERFACE;
    if (m_readCount++ > 0)
        return S_OK;
    HRESULT hr = S_OK;
    m_transferEntered = false;
    if (flags & 0x4) {
        hr = m_control->SetClipTransferMode(TRUE);
        m_transferEntered = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr))
        hr = m_control->RegisterReader();
    // Undoes what this call did, so a failed first BeginRead leaves the count at 0 and needs no
    // EndRead.
    if (FAILED(hr)) {
        if (m_transferEntered)
            m_control->SetClipTransferMode(FALSE);
        m_transferEntered = false;
        --m_readCount;
    }
    return hr;
}

// Two BeginRead calls followed by two EndRead calls unregister once, at the second EndRead. A call
// without an open read does nothing and returns S_OK, so the count cannot go below zero.
STDMETHODIMP CFENNIXVideoClip::EndRead()
{
    std::lock_guard hold(HalModuleLock());
    if (m_readCount == 0)
        return S_OK;
    if (--m_readCount > 0)
        return S_OK;
    const HRESULT hr = m_control->UnregisterReader();
    m_control->SetClipTransferMode(FALSE);
    m_transferEntered = false;
    return hr;
}

// Nests like BeginRead. Flag 0x1 on the outermost call also starts a time change on the owner,
// recorded in m_timeChangeHeld so that EndAppend ends just what was started here.
STDMETHODIMP CFENNIXVideoClip::BeginAppend(LONGLONG, LONGLONG, DWORD, DWORD, DWORD flags)
{
    std::lock_guard hold(HalModuleLock());
    if (!File())
        return E_NOINTERFACE;
    CFENNIXStoreOwner* owner = Owner();
    if (!owner)
        return E_POINTER;
    if (m_appendCount++ > 0)
        return S_OK;
    m_appendFlags = flags;
    HRESULT hr = S_OK;
    if (flags & 0x1) {
        hr = owner->BeginTimeChange();
        m_timeChangeHeld = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr))
        hr = m_control->RegisterAppender();
    // A failed registration must give back the time change begun above and the count, because the
    // caller will not call EndAppend after an error.
    if (FAILED(hr)) {
        if (m_timeChangeHeld)
            owner->EndTimeChange();
        m_timeChangeHeld = false;
        --m_appendCount;
    }
    return hr;
}

// Only the outermost call does the work. Every step runs even after a failure, so the
// registration, both files and the time change are all wound up, and the first error is returned.
STDMETHODIMP CFENNIXVideoClip::EndAppend()
{
    std::lock_guard hold(HalModuleLock());
    if (m_appendCount == 0)
        return S_OK;
    if (--m_appendCount > 0)
        return S_OK;
    HRESULT hr = m_control->UnregisterAppender();
    // The appended frames become part of the file only when its writing ends.
    if (m_video) {
        const HRESULT finished = m_video->FinishWrite(FALSE);
        if (SUCCEEDED(hr))
            hr = finished;
    }
    if (m_alpha) {
        const HRESULT finished = m_alpha->FinishWrite(FALSE);
        if (SUCCEEDED(hr))
            hr = finished;
    }
    // Ended only after both files have finished writing, so the time change spans the whole
    // append.
    if (m_timeChangeHeld && Owner())
        Owner()->EndTimeChange();
    m_timeChangeHeld = false;
    m_appendFlags = 0;
    return hr;
}

// Splits a stored frame into lead bytes and data. With a frame of 1000 bytes, a lead of 100 and a
// matching matte frame of 500, it answers a headroom of 100 and a data size of 1400. A lead larger
// than the frame gives 0 data, as the unsigned subtraction would otherwise wrap.
STDMETHODIMP CFENNIXVideoClip::GetFrameLayout(LONGLONG frame, DWORD, DWORD, DWORD* headroom, DWORD* dataSize,
                                              DWORD* trailing)
{
    if (!headroom || !dataSize || !trailing)
        return E_POINTER;
    if (!File())
        return E_NOINTERFACE;
    *headroom = *dataSize = *trailing = 0;
    DWORD size = 0;
    DWORD skew = 0;
    // Past the File() test a clip without a video must have a matte, so m_alpha is used directly
    // and its frame has no headroom.
    if (!m_video) {
        const HRESULT hr = m_alpha->GetFrameSize(frame, &size, &skew);
        *dataSize = size;
        return hr;
    }
    DWORD lead = 0;
    DWORD tail = 0;
    m_video->GetFrameFill(frame, &lead, &tail);
    HRESULT hr = m_video->GetFrameSize(frame, &size, &skew);
    if (FAILED(hr))
        return hr;
    // The matte's bytes are added only for uncompressed video whose separate alpha format is the
    // one the matte is stored in. The GUID_NULL test keeps two unknown formats from counting as a
    // match.
    if (m_alpha && !m_video->IsCompressed()) {
        GUID videoFormat{};
        GUID alphaFormat{};
        GUID separate{};
        LONG dominance = 0;
        m_video->GetPixelFormat(&videoFormat, &dominance);
        m_alpha->GetPixelFormat(&alphaFormat, &dominance);
        vemtFindAssociateSeparateAlphaFormat(videoFormat, &separate);
        DWORD alphaSize = 0;
        if (alphaFormat != GUID_NULL && alphaFormat == separate &&
            SUCCEEDED(m_alpha->GetFrameSize(frame, &alphaSize, &skew)))
            size += alphaSize;
    }
    *headroom = lead;
    *dataSize = size > lead ? size - lead : 0;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoClip::GetBufferLayout(DWORD, DWORD* headroom, DWORD* dataSize, DWORD* trailing)
{
    if (!headroom || !dataSize || !trailing)
        return E_POINTER;
    if (!m_video)
        return E_NOINTERFACE;
    DWORD total = 0;
    DWORD second = 0;
    HRESULT hr = m_video->GetFrameSizeWithExtraLines(&total, &second);
    if (FAILED(hr))
        return hr;
    tagKQHwFileHeader info;
    m_control->GetFileInfo(m_video, &info);
    *headroom = info.compressionParameter != 0 ? 0 : info.prefixBytes;
    *trailing = 0;
    GUID videoFormat{};
    LONG dominance = 0;
    m_video->GetPixelFormat(&videoFormat, &dominance);
    if (m_alpha && vemtIsFormatAlternateYUV(videoFormat) && info.compressionParameter == 0) {
        GUID separate{};
        GUID alphaFormat{};
        vemtFindAssociateSeparateAlphaFormat(videoFormat, &separate);
        m_alpha->GetPixelFormat(&alphaFormat, &dominance);
        DWORD alphaTotal = 0;
        if (alphaFormat == separate && SUCCEEDED(m_alpha->GetFrameSizeWithExtraLines(&alphaTotal, &second)))
            total = total - *headroom + alphaTotal;
    }
    *dataSize = total > *headroom ? total - *headroom : 0;
    return S_OK;
}

// Writes four DWORDs (video standard, frame bytes, skew, 0), the owner pointer and the LUT id one
// after the other, which is 16 + 8 + 16 = 40 bytes with 8-byte pointers. The caller must supply
// that room. Nothing is written on failure.
HRESULT MakeReadInfo(IKQHwFileParser* file, const void* owner, BYTE* record)
{
    DWORD bytes = 0;
    DWORD skew = 0;
    HRESULT hr = file->GetFrameSize(-1, &bytes, &skew);
    LONG standard = 0;
    if (SUCCEEDED(hr))
        hr = file->GetVideoStandard(&standard);
    GUID lut{};
    if (SUCCEEDED(hr))
        hr = file->GetLUTId(&lut);
    // A later step overwrites an earlier success code, so a positive value here comes from
    // GetLUTId. It is turned into a failure.
    if (hr > 0)
        return E_FAIL;
    if (FAILED(hr))
        return hr;
    const DWORD words[4] = {static_cast<DWORD>(standard), bytes, skew, 0};
    std::memcpy(record, words, sizeof words);
    std::memcpy(record + sizeof words, &owner, sizeof owner);
    std::memcpy(record + sizeof words + sizeof owner, &lut, sizeof lut);
    return S_OK;
}

STDMETHODIMP CFENNIXVideoClip::GetReadInfo(BYTE* record)
{
    if (!record)
        return E_POINTER;
    if (!m_video)
        return E_NOINTERFACE;
    // The conversion fixes which base address goes into the record. Passing this directly would
    // store the class pointer, which need not equal the IKQHwVideoClip one.
    IKQHwVideoClip* self = this;
    return MakeReadInfo(m_video, self, record);
}

// Completes the read before it returns and keeps the result in m_lastRead for WaitForRead.
// BeginRead, ReadImage and EndRead take the module lock again, so that lock must allow re-entry by
// the same thread.
STDMETHODIMP CFENNIXVideoClip::ReadImageAsync(LONGLONG frame, REFGUID lut, IKQImage* image, void**)
{
    std::lock_guard hold(HalModuleLock());
    const bool opened = m_readCount == 0;
    // Without an open read, one is opened for this frame alone and closed afterwards. A caller
    // reading many frames avoids registering a reader per frame by calling BeginRead first.
    if (opened) {
        const HRESULT hr = BeginRead(0, 1, 0, 0, 0x4);
        if (FAILED(hr))
            return m_lastRead = hr;
    }
    m_lastRead = ReadImage(frame, lut, image, 0, 0);
    if (opened)
        EndRead();
    return m_lastRead;
}

STDMETHODIMP CFENNIXVideoClip::WaitForRead(void*, DWORD, HRESULT* result)
{
    // Every read completes within its call: waiting answers what that call gave.
    if (result)
        *result = m_lastRead;
    return S_OK;
}

// Appends at once and keeps the result for WaitForAppend. It opens no append of its own, so the
// flags and time-change state are those of a surrounding BeginAppend.
STDMETHODIMP CFENNIXVideoClip::AppendImageAsync(LONGLONG frame, IKQImage* image, void**)
{
    std::lock_guard hold(HalModuleLock());
    m_lastAppend = AppendImage(frame, image, 0, 0, 0);
    return m_lastAppend;
}

STDMETHODIMP CFENNIXVideoClip::WaitForAppend(void*, DWORD, HRESULT* result)
{
    if (result)
        *result = m_lastAppend;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoClip::GetStoreIndex(DWORD* index)
{
    if (!index)
        return E_POINTER;
    *index = m_storeIndex;
    return S_OK;
}

// The answer reads like S_OK and S_FALSE: 0 means the matte is run-length encoded, 1 means it is
// not, is absent or its header could not be read. Using it as a boolean would invert it.
STDMETHODIMP_(LONG) CFENNIXVideoClip::IsAlphaRLE()
{
    if (!m_alpha || !m_control)
        return 1;
    tagKQHwFileHeader info;
    if (FAILED(m_control->GetFileInfo(m_alpha, &info)))
        return 1;
    return KSIsVcIDRLE(info.compressionId) ? 0 : 1;
}

// Prepares an image of any state for a read: format first, then size, then memory, because the
// allocation depends on the other two. It then goes through the locked ReadImage, which also posts
// the error messages.
STDMETHODIMP CFENNIXVideoClip::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    GUID format{};
    image->GetFormat(&format);
    // An image without a format gets the file's own, or its counterpart with alpha when the clip
    // has both a video and a matte.
    if (format == GUID_NULL) {
        IKQHwFileParser* file = File();
        LONG dominance = 0;
        if (file)
            file->GetPixelFormat(&format, &dominance);
        GUID withAlpha{};
        if (m_alpha && m_video && SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(format, &withAlpha)) &&
            withAlpha != GUID_NULL)
            format = withAlpha;
        image->SetFormat(format);
    }
    // An image whose field order cannot be read into is switched to the associated RGB format,
    // whose channels are changed to VEMT_CT_S16 when their type is 2. The second test rejects a
    // replacement that still differs.
    if (FieldLayoutDiffers(format)) {
        GUID rgb{};
        vemtFindAssociateRGBImageFormat(format, &rgb);
        if (vemtGetChannelTypeFromFormat(rgb) == 2)
            vemtConvertFormatBasedOnChannelType(rgb, VEMT_CT_S16, &rgb);
        format = rgb;
        if (FieldLayoutDiffers(format))
            return E_INVALIDARG;
        image->SetFormat(format);
    }
    LONG width = 0;
    LONG height = 0;
    image->GetSize(&width, &height);
    // Each dimension grows on its own and neither shrinks: for a 1920x1080 clip, a 2048x540 image
    // becomes 2048x1080.
    if (width < static_cast<LONG>(m_width) || height < static_cast<LONG>(m_height))
        image->SetSize(std::max<LONG>(width, static_cast<LONG>(m_width)),
                       std::max<LONG>(height, static_cast<LONG>(m_height)));
    void* pixels = nullptr;
    // Memory is allocated only when the image has none. The size is read again first because
    // SetSize may have changed it.
    if (FAILED(image->GetPixels(&pixels)) || !pixels) {
        image->GetSize(&width, &height);
        if (FAILED(image->Allocate(width, height)) || FAILED(image->GetPixels(&pixels)) || !pixels)
            return E_UNEXPECTED;
    }
    return ReadImage(frame, GUID_NULL, image, 0, 0);
}

// Unlike the read, this never alters the image: a differing field layout or missing pixels is
// refused. These refusals come before AppendImage and so post no message to the owner.
STDMETHODIMP CFENNIXVideoClip::WriteImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    GUID format{};
    image->GetFormat(&format);
    if (FieldLayoutDiffers(format))
        return E_INVALIDARG;
    void* pixels = nullptr;
    if (FAILED(image->GetPixels(&pixels)) || !pixels)
        return E_UNEXPECTED;
    return AppendImage(frame, image, 0, 0, 0);
}

// Passes its integer arguments on to VerifyFrames; the fourth must hold an IKQHwVerifySink pointer
// or 0.
STDMETHODIMP CFENNIXVideoClip::Reserved1(ULONG_PTR wholeRange, ULONG_PTR end, ULONG_PTR interval, ULONG_PTR sink,
                                         ULONG_PTR)
{
    return VerifyFrames(wholeRange != 0, static_cast<LONGLONG>(end), static_cast<DWORD>(interval),
                        reinterpret_cast<IKQHwVerifySink*>(sink));
}

// Checks the headers and then reads frames to prove they can be read, reporting to an optional
// sink. The lock is held throughout, so other users of the module lock wait until it ends. A
// header failure is reported to the sink before it is returned.
HRESULT CFENNIXVideoClip::VerifyFrames(BOOL wholeRange, LONGLONG end, DWORD interval, IKQHwVerifySink* sink)
{
    // An interval of 0 would divide by nothing: every frame is reported instead.
    if (interval == 0)
        interval = 1;
    std::lock_guard hold(HalModuleLock());
    if (!m_control || !File())
        return E_NOINTERFACE;
    HRESULT check = S_OK;
    ULONGLONG videoLength = 0;
    ULONGLONG alphaLength = 0;
    // With both files present their lengths must agree and not be 0. A clip with a single empty
    // file passes, since the loop below skips it.
    if (m_video && m_alpha) {
        m_video->GetFrameCount(&videoLength);
        m_alpha->GetFrameCount(&alphaLength);
        if (videoLength != alphaLength || videoLength == 0)
            check = E_FAIL;
    }
    if (SUCCEEDED(check) && m_video) {
        tagKQHwFileHeader info;
        check = m_control->GetFileInfo(m_video, &info);
        // An uncompressed file of a current version names the sector size its frames
        // are laid out in; the sector sizes of this system's disks vary, so only a
        // missing one marks a damaged header.
        if (SUCCEEDED(check) && info.dwVersion >= 8 && !info.compressed && info.sectorSize == 0)
            check = E_FAIL;
        if (SUCCEEDED(check) && m_alpha)
            check = m_control->GetFileInfo(m_video, &info);
    }
    if (FAILED(check)) {
        if (sink)
            sink->Progress(check, 0, 0x10000, 0);
        return check;
    }
    HRESULT result = S_OK;
    for (IKQHwFileParser* file : {m_video, m_alpha}) {
        if (!file)
            continue;
        ULONGLONG length = 0;
        file->GetFrameCount(&length);
        if (length == 0)
            continue;
        LONGLONG last = static_cast<LONGLONG>(length);
        if (end > 0 && end < last)
            last = end;
        // Without wholeRange only the last frame is read and end is ignored: a length of 100 reads
        // frame 99. With wholeRange and an end of 40, frames 0 to 39 are read; an end of 0 or
        // beyond the length means the whole file.
        const LONGLONG first = wholeRange ? 0 : static_cast<LONGLONG>(length) - 1;
        if (!wholeRange)
            last = static_cast<LONGLONG>(length);
        DWORD width = 0;
        DWORD height = 0;
        file->GetRaster(&width, &height);
        IKQImage* image = nullptr;
        HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, static_cast<LONG>(width), static_cast<LONG>(height),
                                             VEMTUID_RGBA_RAW_32, 0, reinterpret_cast<void**>(&image));
        if (FAILED(hr))
            return hr;
        BeginRead(first, last, 0, 0, 0);
        for (LONGLONG n = first; n < last; ++n) {
            hr = ReadImage(n, GUID_NULL, image, 0, 0);
            if (FAILED(hr)) {
                result = hr;
                break;
            }
            // The sink gets frame numbers counted from 1: with an interval of 10 it is called
            // after frames 0, 10 and 20 with 1, 11 and 21. A failure it returns stops the run, is
            // reported back to it once and becomes the result.
            if (sink && n % interval == 0) {
                const HRESULT told = sink->Progress(hr, n + 1, 0x10000, 0);
                if (FAILED(told)) {
                    sink->Progress(told, n + 1, 0x10000, 0);
                    result = told;
                    break;
                }
            }
        }
        // Reached after a break as well, so the read is closed and the image released on each way
        // out of the loop.
        EndRead();
        image->Release();
        if (FAILED(result))
            break;
    }
    return result;
}

// A LUT id stored in the file wins. If it is null, the default follows from the header's pixel
// format, size and video standard. If the header cannot be read either, a fixed preset is given
// and the return value is 1.
STDMETHODIMP CFENNIXVideoClip::GetColorSpace(GUID* lut)
{
    if (!lut)
        return E_POINTER;
    if (!m_video)
        return E_FAIL;
    HRESULT hr = m_video->GetLUTId(lut);
    if (SUCCEEDED(hr) && *lut == GUID_NULL) {
        // A file without a LUT of its own gets the default one of its picture.
        tagKQHwFileHeader info;
        if (FAILED(m_control->GetFileInfo(m_video, &info))) {
            *lut = KQGetPresetLUTId(static_cast<LutPreset>(3));
            return 1;
        }
        *lut = KQGetDefaultRGBALUTId(info.pixelFormat, info.dwWidth, info.dwHeight,
                                     static_cast<KQVideoConfig>(info.videoStandard), 0);
    }
    return hr;
}

// Takes effect from the next read, since ReadImageLocked passes m_lutPreset to each ReadFrame
// call.
STDMETHODIMP CFENNIXVideoClip::SetLUTPreset(LONG preset)
{
    m_lutPreset = preset;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoClip::SetLUTOption(LONG option)
{
    m_lutOption = option;
    return S_OK;
}

// Holds a reference on the owner for its whole life, so the owner outlasts it; a null owner is
// accepted. The live-object count is raised here and lowered in the destructor.
CFENNIXClipDisplay::CFENNIXClipDisplay(CFENNIXStoreOwner* owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->OwnerAddRef();
    CountLiveObject();
}

CFENNIXClipDisplay::~CFENNIXClipDisplay()
{
    if (m_owner)
        m_owner->OwnerRelease();
    UncountLiveObject();
}

} // namespace fennix
