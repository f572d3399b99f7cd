// The clip control of a store set: it opens and creates clips, caches open
// clips and open media files, and moves single frames between a clip's
// files and images.
#pragma once

#include "clips/frame_pool.h"
#include "stores/store_owner.h"

#include <fennix/video_clip.h>
#include <platform/simple_object.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

struct IKQImage;
class CompressionScheme;

namespace fennix {

class CFENNIXStores;
class CFENNIXVideoClip;

class CFENNIXVideoClipCtrl final
    : public platform::CountedObject<E_INVALIDARG, IKQHwVideoClipCtrl, IID_IKQHwVideoClipCtrl> {
public:
    explicit CFENNIXVideoClipCtrl(CFENNIXStores* stores);
    CFENNIXVideoClipCtrl(const CFENNIXVideoClipCtrl&) = delete;
    CFENNIXVideoClipCtrl& operator=(const CFENNIXVideoClipCtrl&) = delete;
    STDMETHOD(OpenClip)
    (DWORD storeIndex, DWORD openMode, LONG videoOption, LONG alphaOption, DWORD* mask, const wchar_t* videoPath,
     const wchar_t* alphaPath, tagKQHwVideoStorageFormat* format, IKQHwVideoClip** clip) override;
    STDMETHOD(FindOpenClip)
    (DWORD storeIndex, DWORD* mask, const wchar_t* videoPath, const wchar_t* alphaPath,
     tagKQHwVideoStorageFormat* format, IKQHwVideoClip** clip) override;
    STDMETHOD(FindMediaFile)(const wchar_t* path, IKQHwFileParser** file, BOOL lock, DWORD openMode) override;
    STDMETHOD(ReleaseMediaFile)(const wchar_t* path) override;

    HRESULT Init() { return S_OK; }
    HRESULT AddMediaFile(const wchar_t* path, DWORD openMode, IKQHwFileParser* file);
    HRESULT OpenMediaFile(const wchar_t* path, DWORD openMode, const tagKQHwVideoStorageFormat* format, LONG option,
                          IKQHwFileParser** file);
    HRESULT GetFileInfo(IKQHwFileParser* file, tagKQHwFileHeader* info);
    // The pixel formats of a frame's colour and matte files; a compressed
    // matte's format, and the codec it is coded with, come from its file's record.
    struct FrameFileFormats {
        GUID video{};
        GUID alpha{};
        tagKQHwFileHeader alphaInfo{};
        bool alphaCompressed = false;
    };
    HRESULT GetFrameFileFormats(IKQHwFileParser* video, IKQHwFileParser* alpha, FrameFileFormats* formats);
    // 1 when the cache held the clip and has let it go (the release's count in `count`).
    BOOL ReleaseCachedClip(CFENNIXVideoClip* clip, const wchar_t* videoPath, ULONG* count);
    HRESULT CloseMediaFiles(IKQHwFileParser* video, const wchar_t* videoPath, IKQHwFileParser* alpha,
                            const wchar_t* alphaPath);
    HRESULT SetClipTransferMode(BOOL enter);
    HRESULT RegisterReader();
    HRESULT RegisterAppender();
    HRESULT UnregisterReader();
    HRESULT UnregisterAppender();
    HRESULT CreateWorkImages();
    void ReleaseWorkImages();

    // One frame of a clip into an image in the image's own format.
    HRESULT ReadFrame(DWORD storeIndex, IKQHwFileParser* video, IKQHwFileParser* alpha, LONGLONG frame, LONG rgbLut,
                      REFGUID lut, IKQImage* image);
    // One image as frame `frame` of a clip.
    HRESULT AppendFrame(DWORD storeIndex, IKQHwFileParser* video, IKQHwFileParser* alpha, LONGLONG frame,
                        IKQImage* image, BOOL show, DWORD appendFlags);

    // Converts raw pixels of a combined format into the target image.
    HRESULT ConvertToTarget(const GUID& format, LONG width, LONG height, BYTE* data, ULONG size, IKQImage* target,
                            REFGUID lut, LONG rgbLut);
    HRESULT MergeYCCAndAlpha(const GUID& videoFormat, const GUID& alphaFormat, const GUID& outputFormat, LONG width,
                             LONG height, BYTE* video, BYTE* alpha, BYTE* output);

    // What the transfers need to know of a clip's two files.
    struct ClipFormats {
        bool videoCompressed = false;
        bool alphaCompressed = false;
        bool hasAlpha = false;
        GUID videoFormat{};
        LONG dominance = 0;
        GUID alphaFormat{};
        GUID combinedFormat{};
        tagKQHwFileHeader videoInfo{};
        tagKQHwFileHeader alphaInfo{};
    };
    HRESULT AnalyzeClipFormats(IKQHwFileParser* video, IKQHwFileParser* alpha, ClipFormats* formats);
    // The scheme of a codec channel for the uncompressed side of a file.
    static void FillCompressionScheme(const GUID& uncompressed, DWORD compressionId, LONG width, LONG height,
                                      LONG dominance, LONG videoConfig, CompressionScheme* scheme);
    HRESULT EncodeFrame(const GUID& format, BYTE* source, ULONG sourceSize, BYTE* target, ULONG capacity,
                        const tagKQHwFileHeader& info, ULONG* offset, ULONG* size, ULONG* extra);
    HRESULT DecodeFrame(const tagKQHwFileHeader& info, BYTE* data, ULONG length, BYTE* target, ULONG targetSize,
                        const GUID& targetFormat);
    // Converts between two raw buffers, dithering when the project asks for it.
    HRESULT ConvertWithDithering(const GUID& sourceFormat, BYTE* source, ULONG sourceSize, const GUID& targetFormat,
                                 BYTE* target, ULONG targetSize, LONG width, LONG height);
    // The image library's conversion flags for that conversion under the current project.
    static DWORD DitheringConversionFlags();

    CFENNIXStoreOwner* Owner() const;
    CFENNIXStores* Stores() const { return m_stores; }
    CFrameMemoryPool& Pool() { return m_pool; }
    DWORD Readers() const { return m_readers; }
    DWORD Appenders() const { return m_appenders; }
    DWORD TransferMode() const { return m_transferMode; }
    size_t CachedClipCount();
    size_t CachedFileCount();

private:
    ~CFENNIXVideoClipCtrl();
    HRESULT CreateClip(DWORD storeIndex, DWORD openMode, LONG videoOption, LONG alphaOption, DWORD mask,
                       const wchar_t* videoPath, const wchar_t* alphaPath, tagKQHwVideoStorageFormat* format,
                       CFENNIXVideoClip** clip);

    struct FileEntry {
        LONG count = 1;
        DWORD mode = 0;
        IKQHwFileParser* file = nullptr;
    };
    struct ClipEntry {
        LONG count = 1;
        std::wstring videoPath;
        std::wstring alphaPath;
        DWORD storeIndex = 0;
        DWORD mask = 0;
        CFENNIXVideoClip* clip = nullptr;
    };

    CFENNIXStores* m_stores;
    IKQImage* m_work[3] = {};
    IKQImage* m_clearing = nullptr;
    std::recursive_mutex m_fileLock;
    std::map<std::wstring, FileEntry> m_files;
    std::recursive_mutex m_clipLock;
    std::map<std::wstring, ClipEntry> m_clipCache;
    DWORD m_readers = 0;
    DWORD m_appenders = 0;
    CFrameMemoryPool m_pool;
    DWORD m_transferMode = 0;
};

// Buffer helpers of the HAL's format conversions. Two fields stored one after
// the other are interleaved into a frame (the first field on even rows with
// the flag); no row is written past the last one.
void MergeFieldsIntoFrame(BOOL firstFieldEven, const BYTE* source, BYTE* target, LONG width, LONG rows,
                          LONG pixelBytes);
// Every other row of `rows`, packed one after the other.
void ExtractFieldRows(const BYTE* source, ULONG rowBytes, LONG rows, BYTE* target);
HRESULT ConvertRawImage(const GUID& sourceFormat, const GUID& targetFormat, LONG width, LONG height, BYTE* sourceData,
                        BYTE* targetData);

} // namespace fennix
