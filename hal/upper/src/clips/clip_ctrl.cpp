// Opening, creating and caching clips and their media files.
#include "clips/clip_ctrl.h"

#include "clips/video_clip.h"
#include "stores/stores.h"

#include <corbel/content.h>
#include <corbel/file_operations.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/time_value.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>

#include <cwchar>
#include <new>

namespace fennix {

namespace {

// Open mode bit for creating a file. CreateClip cuts the mode down to this bit and bit 0, and the
// file cache keeps bit 0 alone.
constexpr DWORD kCreate = 0x1000;

// Sets the outer size, the nested image format's size and the compression format's size.
// CreateClip calls it after the whole structure was filled by a caller or by the owner, so the
// sizes are right whatever those left there.
void SetSizes(tagKQHwVideoStorageFormat* format)
{
    format->dwSize = sizeof *format;
    format->format.dwSize = sizeof format->format;
    format->dwHalFields[0] = sizeof(tagKQHwVideoCompressionFormat);
}

} // namespace

CFENNIXVideoClipCtrl::CFENNIXVideoClipCtrl(CFENNIXStores* stores) : m_stores(stores)
{
    CountLiveObject();
    // The clearing image is a convenience of appends with extra lines; without it they go uncleared.
    qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&m_clearing));
}

CFENNIXVideoClipCtrl::~CFENNIXVideoClipCtrl()
{
    ReleaseWorkImages();
    if (m_clearing)
        m_clearing->Release();
    m_pool.Destroy();
    // An entry holds the one reference AddMediaFile took, however high its use count is, so one
    // Release per entry is enough.
    for (auto& [path, entry] : m_files) {
        if (entry.file)
            entry.file->Release();
    }
    m_files.clear();
    UncountLiveObject();
}

// Null when the control was made without stores. Opening then fails with E_NOINTERFACE, while the
// transfer mode and error clearing just skip the owner.
CFENNIXStoreOwner* CFENNIXVideoClipCtrl::Owner() const
{
    return m_stores ? m_stores->Owner() : nullptr;
}

size_t CFENNIXVideoClipCtrl::CachedClipCount()
{
    std::lock_guard hold(m_clipLock);
    return m_clipCache.size();
}

size_t CFENNIXVideoClipCtrl::CachedFileCount()
{
    std::lock_guard hold(m_fileLock);
    return m_files.size();
}

// Returns S_OK on a hit and 1 on a miss. Both are success codes, so callers must compare with
// S_OK. A hit with a file pointer raises the use count and adds a reference, and the caller owes a
// ReleaseMediaFile and a Release for them. With a null file it is a plain probe that changes
// nothing. Pass FALSE for lock only while m_fileLock is already held, as CreateClip does.
STDMETHODIMP CFENNIXVideoClipCtrl::FindMediaFile(const wchar_t* path, IKQHwFileParser** file, BOOL lock, DWORD openMode)
{
    if (!path)
        return E_POINTER;
    std::unique_lock hold(m_fileLock, std::defer_lock);
    if (lock)
        hold.lock();
    const auto it = m_files.find(path);
    if (it == m_files.end()) {
        if (file)
            *file = nullptr;
        return 1;
    }
    if (file) {
        FileEntry& entry = it->second;
        ++entry.count;
        // The entry remembers bit 0 of the mode it was opened with. Once it is asked for with the
        // other value it becomes 2 and stays so: an entry of mode 0 found with open mode 1 turns
        // to 2, and a later find with 0 leaves it at 2.
        if (entry.mode != (openMode & 1) && entry.mode != 2)
            entry.mode = 2;
        *file = entry.file;
        (*file)->AddRef();
    }
    return S_OK;
}

// Gives back one use of a cached file. Null, empty and unknown paths return S_OK, so cleanup code
// can call it without checking first.
STDMETHODIMP CFENNIXVideoClipCtrl::ReleaseMediaFile(const wchar_t* path)
{
    if (!path || !*path)
        return S_OK;
    std::lock_guard hold(m_fileLock);
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return S_OK;
    if (--it->second.count <= 0) {
        // The pointer is read before the erase, which invalidates the iterator.
        IKQHwFileParser* file = it->second.file;
        m_files.erase(it);
        if (file)
            file->Release();
    }
    return S_OK;
}

// Files an opened parser under its path. The cache takes its own reference, so the caller still
// owns the one it came with. A path already present gives E_FAIL and keeps the existing entry; the
// caller then has no cache use to give back.
HRESULT CFENNIXVideoClipCtrl::AddMediaFile(const wchar_t* path, DWORD openMode, IKQHwFileParser* file)
{
    if (!path || !file)
        return E_POINTER;
    std::lock_guard hold(m_fileLock);
    if (m_files.count(path))
        return E_FAIL;
    FileEntry entry;
    entry.mode = openMode & 1;
    entry.file = file;
    file->AddRef();
    m_files.emplace(path, entry);
    return S_OK;
}

// Opens or creates one file without looking at the cache; finding and filing it is CreateClip's
// work. On success the caller owns the parser's single reference, on failure the pointer stays
// null. The format is read only when creating.
HRESULT CFENNIXVideoClipCtrl::OpenMediaFile(const wchar_t* path, DWORD openMode,
                                            const tagKQHwVideoStorageFormat* format, LONG option,
                                            IKQHwFileParser** file)
{
    *file = nullptr;
    CFENNIXStoreOwner* owner = Owner();
    if (!owner)
        return E_NOINTERFACE;
    const bool create = (openMode & kCreate) != 0;
    BOOL compressed = FALSE;
    BOOL fixedSize = FALSE;
    GUID codec{};
    DWORD id = 0;
    double ratio = 0;
    tagKQHwVideoStorageFormat storage{};
    if (create) {
        if (!format)
            return E_POINTER;
        storage = *format;
        id = storage.vcid;
        ratio = storage.dRatio;
        // Compression id 1 stands for uncompressed storage; it leaves the codec GUID empty and the
        // fixed size flag off.
        compressed = id != 1;
        if (compressed) {
            if (storage.dwFromProject & KQHWCOMP_DATARATE)
                KQHWRatioFromDatarate(&storage.format, storage.dRatio, &ratio);
            codec = KSGuidFromVcID(id);
            fixedSize = owner->IsFixedSizeCodec(codec);
        }
        // The folders are made before the parser exists, so a failure here has nothing to release.
        const HRESULT made = KQCreateDirectories(path, TRUE);
        if (FAILED(made))
            return made;
    }
    IKQHwFileParser* parser = nullptr;
    HRESULT hr = owner->CreateFileParser(&parser);
    if (FAILED(hr))
        return hr;
    // Transfers here are synchronous: the parser is opened without overlapped I/O.
    hr = parser->Open(path, openMode, create ? &storage.format : nullptr, compressed, fixedSize, codec, 0, id, ratio,
                      -1, FALSE, option);
    // Headroom is set only for new files whose frames share one size: uncompressed ones, or those
    // of a fixed size codec.
    if (SUCCEEDED(hr) && create && !(compressed && !fixedSize)) {
        DWORD headroom = 0;
        const GUID& pixels = storage.format.idImageFormat;
        if (vemtIsFormatAlternateYUV(pixels) && !vemtIsFormatSplitField(pixels) && !vemtIsFormatMono(pixels)) {
            DWORD alignment = 0;
            DWORD size = 0;
            DWORD second = 0;
            if (SUCCEEDED(parser->GetAlignment(&alignment)) &&
                SUCCEEDED(parser->GetFrameSizeWithExtraLines(&size, &second)) && alignment > 1 && size % alignment)
                headroom = alignment - size % alignment;
        }
        hr = parser->SetHeadroom(headroom);
        // Refusing a headroom of 0 does no harm, as no padding was needed. Refusing any other
        // value fails the open, and the parser is released below.
        if (FAILED(hr) && headroom == 0)
            hr = S_OK;
    }
    if (FAILED(hr)) {
        parser->Release();
        return hr;
    }
    *file = parser;
    return S_OK;
}

HRESULT CFENNIXVideoClipCtrl::GetFileInfo(IKQHwFileParser* file, tagKQHwFileHeader* info)
{
    if (!file || !info)
        return E_POINTER;
    *info = tagKQHwFileHeader{};
    info->dwSize = KQHW_FILE_HEADER_SIZE;
    const HRESULT hr = file->GetInfoRecord(info);
    // Files older than version 3 carry no rate of their own: they play at the project's.
    tagKQTIMEFORMAT rate{};
    // If the project's rate cannot be read, the header keeps the rate it came with and the call
    // still succeeds.
    if (SUCCEEDED(hr) && info->dwVersion < 3 && SUCCEEDED(KQContentGetFrameRate(&rate)))
        info->frameRate = CKQTime(rate, 0.0).GetTicksPerSecond();
    return hr;
}

// Looks for a cached clip by video path, then compares store, mask and alpha path. There are three
// outcomes: S_OK with the use count raised, E_FAIL when the path is not cached, and 1 when it is
// cached with other properties. For example, a clip cached without an alpha path gives 1 when
// asked for with one. OpenClip relies on telling 1 from E_FAIL.
STDMETHODIMP CFENNIXVideoClipCtrl::FindOpenClip(DWORD storeIndex, DWORD* mask, const wchar_t* videoPath,
                                                const wchar_t* alphaPath, tagKQHwVideoStorageFormat* format,
                                                IKQHwVideoClip** clip)
{
    if (!videoPath || !mask)
        return E_POINTER;
    std::lock_guard hold(m_clipLock);
    const auto it = m_clipCache.find(videoPath);
    if (it == m_clipCache.end())
        return E_FAIL;
    ClipEntry& entry = it->second;
    bool matches = entry.storeIndex == storeIndex && entry.mask == *mask;
    if (matches) {
        if (!alphaPath || !*alphaPath)
            matches = entry.alphaPath.empty();
        else
            matches = !entry.alphaPath.empty() && entry.alphaPath == alphaPath;
    }
    if (!matches)
        return 1;
    ++entry.count;
    if (clip) {
        // The cache keeps its own reference; this one belongs to the caller.
        entry.clip->AddRef();
        *clip = entry.clip;
    }
    if (format && entry.clip) {
        format->dwSize = sizeof *format;
        entry.clip->GetClipFormat(&GUID_NULL, format);
    }
    return S_OK;
}

// Returns a cached clip when one matches, else makes a new one and caches it. Only open mode 0
// with a video path that is not empty uses the cache; clips opened otherwise belong to their
// caller alone.
STDMETHODIMP CFENNIXVideoClipCtrl::OpenClip(DWORD storeIndex, DWORD openMode, LONG videoOption, LONG alphaOption,
                                            DWORD* mask, const wchar_t* videoPath, const wchar_t* alphaPath,
                                            tagKQHwVideoStorageFormat* format, IKQHwVideoClip** clip)
{
    if (!mask || !clip)
        return E_POINTER;
    *clip = nullptr;
    // The video-only flag is taken out of the caller's mask before the lookup, because it is not
    // part of what the cache compares.
    const bool videoOnly = (*mask & KQHW_CLIP_CACHE_VIDEO_ONLY) == KQHW_CLIP_CACHE_VIDEO_ONLY;
    *mask &= ~KQHW_CLIP_CACHE_VIDEO_ONLY;
    bool cachedOtherwise = false;
    if (openMode == 0 && videoPath && *videoPath) {
        const HRESULT found = FindOpenClip(storeIndex, mask, videoPath, alphaPath, format, clip);
        if (found == S_OK)
            return S_OK;
        // The path is taken by a clip with other properties. The cache has one entry per video
        // path, so the new clip is handed out uncached.
        cachedOtherwise = found == 1;
    }
    CFENNIXVideoClip* made = nullptr;
    const HRESULT hr =
        CreateClip(storeIndex, openMode, videoOption, alphaOption, *mask, videoPath, alphaPath, format, &made);
    if (FAILED(hr))
        return hr;
    if (openMode == 0 && !cachedOtherwise && videoPath && *videoPath) {
        std::lock_guard hold(m_clipLock);
        // m_clipLock is not held while the clip is made, so another thread may have cached the
        // same path by now. Its entry stays and this clip goes out uncached.
        if (!m_clipCache.count(videoPath)) {
            ClipEntry entry;
            entry.storeIndex = storeIndex;
            // A video-only clip is filed without the alpha bit and alpha path, so later it matches
            // only requests that name neither.
            entry.mask = videoOnly ? (*mask & ~KQHW_CLIP_ALPHA) : *mask;
            entry.videoPath = videoPath;
            if (!videoOnly && alphaPath)
                entry.alphaPath = alphaPath;
            entry.clip = made;
            made->AddRef();
            // ReleaseCachedClip tests this mark before it drops the cache's reference.
            made->SetHeldByCache(true, videoPath);
            m_clipCache.emplace(videoPath, entry);
        }
    }
    *clip = made;
    return hr;
}

// Works in stages: settle the storage format, open or find the video file, read its format, do the
// same for a separate alpha file, choose the clip's pixel format, then build the clip. Once a file
// may have been taken, each failure must leave through undo, or cache counts and references leak.
HRESULT CFENNIXVideoClipCtrl::CreateClip(DWORD storeIndex, DWORD openMode, LONG videoOption, LONG alphaOption,
                                         DWORD mask, const wchar_t* videoPath, const wchar_t* alphaPath,
                                         tagKQHwVideoStorageFormat* format, CFENNIXVideoClip** clip)
{
    if (!clip || !videoPath)
        return E_POINTER;
    *clip = nullptr;
    CFENNIXStoreOwner* owner = Owner();
    if (!owner)
        return E_NOINTERFACE;
    const DWORD mode = openMode & 0x1001;
    const bool create = mode == kCreate;
    // True when bit 0 is the only one set among the bits 0x3801. A mask of 0x0001 is alpha only,
    // while 0x3801 is not.
    const bool alphaOnly = (mask & 0x3801) == 1;
    tagKQHwVideoStorageFormat video{};
    if (create) {
        if (!format)
            return E_POINTER;
        video = *format;
        SetSizes(&video);
        // Uncompressed storage has its ratio forced to 1.0 whatever the caller gave. An id of 0
        // names no compression and is refused before any file is touched.
        if (video.vcid == 1) {
            video.dRatio = 1.0;
        } else if (video.vcid == 0) {
            return KQHW_E_NO_COMPRESSION;
        } else if (video.dwFromProject & KQHWCOMP_DATARATE) {
            double ratio = 0;
            if (SUCCEEDED(KQHWRatioFromDatarate(&video.format, video.dRatio, &ratio)))
                video.dRatio = ratio;
            // The mark changes along with the value; otherwise OpenMediaFile would take the ratio
            // for a data rate and convert it again.
            video.dwFromProject = KQHWCOMP_RATIO;
        }
    }
    IKQHwFileParser* videoFile = nullptr;
    IKQHwFileParser* alphaFile = nullptr;
    // These hold the paths whose cache count this call must give back on failure; empty means
    // none.
    std::wstring addedVideo;
    std::wstring addedAlpha;
    bool videoFromCache = false;
    HRESULT hr = S_OK;
    // Gives back the cache uses and, separately, this call's own parser references. It returns the
    // failure code it was given, so an error exit is one statement.
    auto undo = [&](HRESULT failure) {
        if (!addedVideo.empty())
            ReleaseMediaFile(addedVideo.c_str());
        if (!addedAlpha.empty())
            ReleaseMediaFile(addedAlpha.c_str());
        if (videoFromCache)
            ReleaseMediaFile(videoPath);
        if (videoFile)
            videoFile->Release();
        if (alphaFile)
            alphaFile->Release();
        return failure;
    };
    {
        // Held across lookup, open and add, so two threads cannot both open the same path.
        // AddMediaFile and undo's ReleaseMediaFile lock m_fileLock again on this thread, so it has
        // to be a recursive mutex.
        std::lock_guard hold(m_fileLock);
        if (create) {
            if (!alphaOnly) {
                // A file that is open in the cache must not be created over. Nothing has been
                // taken yet, so a plain return is enough.
                if (FindMediaFile(videoPath, nullptr, FALSE, mode) == S_OK)
                    return E_UNEXPECTED;
                hr = OpenMediaFile(videoPath, openMode, &video, videoOption, &videoFile);
                if (FAILED(hr))
                    return undo(hr);
                if (SUCCEEDED(AddMediaFile(videoPath, mode, videoFile)))
                    addedVideo = videoPath;
            }
        } else if (*videoPath) {
            // An empty video path is allowed when opening: no video file is opened and videoFile
            // stays null.
            if (FindMediaFile(videoPath, &videoFile, FALSE, mode) == S_OK) {
                videoFromCache = true;
            } else {
                hr = OpenMediaFile(videoPath, openMode, nullptr, videoOption, &videoFile);
                if (FAILED(hr))
                    return undo(hr);
                // For an alpha-only clip the video file serves just to read the format. It is not
                // added to the cache and is let go at the end.
                if (!alphaOnly && SUCCEEDED(AddMediaFile(videoPath, mode, videoFile)))
                    addedVideo = videoPath;
            }
        }
    }
    GUID videoPixels{};
    if (mode == 0 || mode == 1) {
        // The store's format supplies the defaults and the file's header then overrides them. The
        // pixel formats are cleared first, so that without a file the store's are not mistaken for
        // the clip's.
        owner->GetStorageFormat(&video);
        SetSizes(&video);
        video.format.idImageFormat = GUID_NULL;
        video.format.idImageFormatAlpha = GUID_NULL;
        if (videoFile) {
            tagKQHwFileHeader info;
            hr = GetFileInfo(videoFile, &info);
            if (FAILED(hr))
                return undo(hr);
            LONG dominance = 0;
            videoFile->GetPixelFormat(&video.format.idImageFormat, &dominance);
            video.format.fieldDominance = dominance;
            video.format.dwWidth = info.dwWidth;
            video.format.dwHeight = info.dwHeight;
            // Headers up to version 2 leave the store's frame rate, video standard and aspect
            // ratio in place.
            if (info.dwVersion > 2) {
                video.format.dFrameRate = info.frameRate;
                video.format.videoConfig = info.videoStandard;
                video.format.dwAspectNumerator = info.aspectX;
                video.format.dwAspectDenominator = info.aspectY;
            }
            video.vcid = info.compressionId;
            video.dRatio = info.compressionRatio;
        }
        // Reached only when opening, so a creating caller's format is left as it was. What comes
        // out describes the video file, before the clip's own pixel format is chosen below.
        if (format)
            *format = video;
    }
    videoPixels = video.format.idImageFormat;

    // Pixels that carry their own alpha need no second file, even when the mask asks for alpha.
    const bool wantAlphaFile = !vemtIsFormatWithAlpha(videoPixels) && (mask & KQHW_CLIP_ALPHA);
    if (wantAlphaFile) {
        if (!alphaPath || !*alphaPath)
            return undo(E_POINTER);
        tagKQHwVideoStorageFormat alpha = video;
        if (create) {
            alpha.format.idImageFormatAlpha = GUID_NULL;
            vemtFindAssociateSeparateAlphaFormat(videoPixels, &alpha.format.idImageFormat);
            // The alpha file is uncompressed unless a case below finds a codec. Attribute bit
            // 0x200 takes the video's own id, a packed id looks up a packed one for the alpha
            // format, and the VORN_HD and DV_100 families look up an RLE one. A failed lookup
            // leaves 1.
            ULONG alphaId = 1;
            if (video.format.dwAttributes & 0x200) {
                alphaId = video.vcid;
            } else if (KSIsVcIDPacked(video.vcid)) {
                ULONG packed = 0;
                if (SUCCEEDED(KQHWGetPackedVcID(&alpha.format, &packed, FALSE)))
                    alphaId = packed;
            } else if (KSIsVcIDVORN_HD(video.vcid) || KSIsVcIDDV_100(video.vcid)) {
                ULONG rle = 0;
                if (SUCCEEDED(KQHWGetRLEVcID(&alpha.format, &rle)))
                    alphaId = rle;
            }
            alpha.vcid = alphaId;
            // The video's ratio does not carry over, not even when the alpha shares its codec.
            alpha.dRatio = 1.0;
            alpha.dwFromProject = KQHWCOMP_RATIO;
        }
        std::lock_guard hold(m_fileLock);
        if (FindMediaFile(alphaPath, &alphaFile, FALSE, mode) != S_OK) {
            // When opening an existing file the format passed here is ignored.
            hr = OpenMediaFile(alphaPath, openMode, &alpha, alphaOption, &alphaFile);
            if (FAILED(hr))
                return undo(hr);
            if (SUCCEEDED(AddMediaFile(alphaPath, mode, alphaFile)))
                addedAlpha = alphaPath;
        } else {
            addedAlpha = alphaPath; // the cache's count was raised for this clip
        }
    }

    // The clip's format differs from the video file's in the pixel format alone, which depends on
    // the parts the mask asks for.
    tagKQHwVideoStorageFormat clipFormat = video;
    // Colour and alpha together: the clip shows a format with alpha, even if the two are stored in
    // separate files.
    if ((mask & 0x3801) == 0x3801) {
        if (!vemtIsFormatWithAlpha(videoPixels))
            KQHWFindAssociateImageFormatWithAlpha(videoPixels, &clipFormat.format.idImageFormat);
    } else if (mask & KQHW_CLIP_COLOUR) {
        if (vemtIsFormatWithSeparateAlpha(videoPixels))
            KQHWFindAssociateImageFormatWithoutAlpha(videoPixels, &clipFormat.format.idImageFormat);
    } else if (alphaFile && (mask & KQHW_CLIP_ALPHA)) {
        // An alpha-only clip takes the pixel format of the alpha file.
        LONG dominance = 0;
        alphaFile->GetPixelFormat(&clipFormat.format.idImageFormat, &dominance);
    } else {
        // Reached when the mask asks for neither part, or for alpha alone from a video whose
        // pixels already include it, since then no alpha file was opened.
        return undo(E_INVALIDARG);
    }

    auto* made = new (std::nothrow) CFENNIXVideoClip(this, storeIndex, clipFormat);
    if (!made)
        return undo(E_OUTOFMEMORY);
    // An alpha-only clip is given no video file or path, so it does not answer for the video's
    // cache entry.
    hr = made->AttachFiles(mode == 0, alphaOnly ? nullptr : videoPath, alphaOnly ? nullptr : videoFile,
                           wantAlphaFile ? alphaPath : nullptr, alphaFile);
    if (FAILED(hr)) {
        made->Release();
        return undo(hr);
    }
    // The clip holds its own references and releases both cache entries when it goes.
    if (alphaOnly && videoFromCache)
        ReleaseMediaFile(videoPath);
    // Drops the references this call got from opening or finding the files.
    if (videoFile)
        videoFile->Release();
    if (alphaFile)
        alphaFile->Release();
    *clip = made;
    return S_OK;
}

// Takes a clip out of the cache and drops the cache's reference. FALSE means that nothing changed.
// The entry must point to this very clip: an uncached clip on the same path must not remove
// another clip's entry. After TRUE, a caller without a reference of its own must not use the clip
// again.
BOOL CFENNIXVideoClipCtrl::ReleaseCachedClip(CFENNIXVideoClip* clip, const wchar_t* videoPath, ULONG* count)
{
    std::unique_lock hold(m_clipLock);
    if (!clip || !clip->HeldByCache() || !videoPath)
        return FALSE;
    const auto it = m_clipCache.find(videoPath);
    if (it == m_clipCache.end() || it->second.clip != clip)
        return FALSE;
    m_clipCache.erase(it);
    clip->SetHeldByCache(false);
    // The release below may destroy the clip, so it runs outside m_clipLock.
    hold.unlock();
    const ULONG n = clip->Release();
    if (count)
        *count = n;
    return TRUE;
}

// Closes both files before looking at either result, so a failed video close does not leave the
// alpha file open. If closing failed, neither file is shown to the stores. A missing parser counts
// as S_OK.
HRESULT CFENNIXVideoClipCtrl::CloseMediaFiles(IKQHwFileParser* video, const wchar_t* videoPath, IKQHwFileParser* alpha,
                                              const wchar_t* alphaPath)
{
    const HRESULT videoClosed = video ? video->Close() : S_OK;
    const HRESULT alphaClosed = alpha ? alpha->Close() : S_OK;
    const HRESULT deciding = videoClosed != S_OK ? videoClosed : alphaClosed;
    if (FAILED(deciding))
        return deciding;
    HRESULT videoShown = S_OK;
    HRESULT alphaShown = S_OK;
    if (m_stores && video && videoPath && *videoPath)
        videoShown = m_stores->ShowMediaFile(video, videoPath, TRUE);
    if (m_stores && alpha && alphaPath && *alphaPath)
        alphaShown = m_stores->ShowMediaFile(alpha, alphaPath, TRUE);
    // The video's failure wins; otherwise the alpha's result is returned.
    return FAILED(videoShown) ? videoShown : alphaShown;
}

// Entering sets mode 2 once, and repeated calls do not reach the owner. Leaving takes effect only
// when no reader or appender is registered, so the last one must unregister before it calls this
// with FALSE.
HRESULT CFENNIXVideoClipCtrl::SetClipTransferMode(BOOL enter)
{
    CFENNIXStoreOwner* owner = Owner();
    if (enter) {
        if (m_transferMode != 2) {
            m_transferMode = 2;
            return owner ? owner->SetTransferMode(2) : S_OK;
        }
        return S_OK;
    }
    if (m_readers == 0 && m_appenders == 0 && m_transferMode == 2) {
        m_transferMode = 0;
        return owner ? owner->SetTransferMode(0) : S_OK;
    }
    return S_OK;
}

HRESULT CFENNIXVideoClipCtrl::RegisterReader()
{
    m_pool.AddUser();
    // Errors are cleared only when the first user of either kind arrives, so a later one does not
    // wipe what a running transfer has reported. The test must come before the count goes up.
    if (m_readers == 0 && m_appenders == 0 && Owner())
        Owner()->ClearErrors();
    ++m_readers;
    return S_OK;
}

HRESULT CFENNIXVideoClipCtrl::RegisterAppender()
{
    m_pool.AddUser();
    if (m_readers == 0 && m_appenders == 0 && Owner())
        Owner()->ClearErrors();
    ++m_appenders;
    return S_OK;
}

HRESULT CFENNIXVideoClipCtrl::UnregisterReader()
{
    // A surplus call stops here, so the pool's user count stays in step with the readers and
    // appenders.
    if (m_readers == 0)
        return S_OK;
    --m_readers;
    m_pool.RemoveUser();
    // Readers and appenders share the work images, so these go only when both counts are 0.
    if (m_readers == 0 && m_appenders == 0)
        ReleaseWorkImages();
    return S_OK;
}

HRESULT CFENNIXVideoClipCtrl::UnregisterAppender()
{
    if (m_appenders == 0)
        return S_OK;
    --m_appenders;
    m_pool.RemoveUser();
    if (m_readers == 0 && m_appenders == 0)
        ReleaseWorkImages();
    return S_OK;
}

// Fills only the empty slots. After a failure the images already made stay, and a later call
// carries on with the rest.
HRESULT CFENNIXVideoClipCtrl::CreateWorkImages()
{
    for (IKQImage*& image : m_work) {
        if (image)
            continue;
        const HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CFENNIXVideoClipCtrl::ReleaseWorkImages()
{
    for (IKQImage*& image : m_work) {
        if (image)
            image->Release();
        // Cleared so that CreateWorkImages can fill the slot again and a second release, as from
        // the destructor, finds nothing to do.
        image = nullptr;
    }
}

} // namespace fennix
