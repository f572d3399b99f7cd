// The node that owns the disk readers of a node graph: one stream reader per
// stream number, the read sizes they work with, the media files their
// segments share, and the pictures that stand in for missing media.
#pragma once

#include "streams/stream_reader.h"
#include "streams/stream_segments.h"

#include <corbel/hal_records.h>
#include <corbel/hw_file_parser.h>
#include <vintrel/hal_buffer.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CFENNIXBufferPools;
struct IKQImage;

namespace fennix {

class CFENNIXStores;

// What the stream code asks of the HAL control that owns it.
class CFENNIXStreamOwner {
public:
    virtual HRESULT AddErrorMessage(UINT id, HRESULT code) = 0;
    virtual HRESULT ClearErrors() = 0;
    virtual HRESULT FirstErrorCode() = 0;
    virtual HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) = 0;
    virtual ULONG CurrentRow() = 0;
    // The output flags of the current output format: flag 2 makes every read one frame long.
    virtual DWORD OutputFlags() = 0;
    // The root folders of the storages in use for media, for the block-size probe.
    virtual std::vector<std::wstring> StorageRoots() = 0;
    virtual HRESULT CreateFileParser(IKQHwFileParser** parser) = 0;
    // Opens a media file through the store of a storage row, and gives it back.
    virtual HRESULT OpenMediaFileIn(const wchar_t* name, LONG storageIndex, IKQHwFileParser** file,
                                    BOOL* registered) = 0;
    virtual HRESULT ReleaseMediaFileIn(const wchar_t* name, LONG storageIndex) = 0;
    virtual CFENNIXBufferPools& Pools() = 0;
    // The store set of the HAL control, or null before it has one.
    virtual CFENNIXStores* MediaStores() = 0;

protected:
    ~CFENNIXStreamOwner() = default;
};

// One prepared variant of a placeholder picture: a picture in memory (or a
// one-frame media file read through its parser) at one stream format.
struct CFENNIXBitmapEntry {
    DWORD publicType = 0;
    BOOL valid = FALSE;
    CKQHALHwBuffer* buffer = nullptr; // owned, over `memory`
    std::vector<unsigned char> memory;
    IKQHwFileParser* parser = nullptr;
    std::wstring fileName;
    LONG index = 0;
    ULONG uses = 0;
};

// Frames per disk read and pool chunks per stream.
struct FENNIXReadSizes {
    ULONG chunks;
    ULONG frames;
};
// The read sizes of a video configuration and width for the storages' block size.
FENNIXReadSizes ReadSizesFor(LONG videoConfig, DWORD width, ULONGLONG blockSize, DWORD chunkSetting,
                             DWORD sampleSetting, BOOL serverMode);

class CFENNIXStreamMngr final : public CFENNIXSegmentHost {
public:
    explicit CFENNIXStreamMngr(CFENNIXStreamOwner* owner, DWORD key = 0);
    ~CFENNIXStreamMngr();
    CFENNIXStreamMngr(const CFENNIXStreamMngr&) = delete;
    CFENNIXStreamMngr& operator=(const CFENNIXStreamMngr&) = delete;

    HRESULT Initialize(DWORD key, const tagKQHwVideoStorageFormat* format);
    HRESULT Shutdown();
    HRESULT SetGraphKey(DWORD key);
    HRESULT ReleaseResource(DWORD kind, DWORD reserved);
    HRESULT SetClient(void* object, LONG a, LONG b, LONG c);
    HRESULT SetState(LONG state, LONG a, LONG b);
    HRESULT SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage, BOOL force);
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* out);
    HRESULT GetSample(LONG stream, int64_t position, IKQLHwBuffer** buffer, int64_t* positionOut);
    HRESULT GetDroppedCount(ULONG* out);
    HRESULT GetFillLevel(ULONG* out, LONG reserved);

    HRESULT CreateFirstStream();
    HRESULT AddStreams(ULONG count);
    HRESULT RemoveStream(LONG stream);
    HRESULT GetState(LONG* out);
    HRESULT AddSegment(LONG stream, ULONG row, const tagKQHwStreamSegment* description);
    HRESULT CommitSegments();
    HRESULT RemoveRange(ULONG row, int64_t start, int64_t length);
    HRESULT SelectRow(ULONG row);
    HRESULT SetPosition(int64_t position);
    HRESULT RemoveSegment(LONG stream, ULONG row, int64_t start, int64_t length);

    BOOL AreAllStreamsCommitted();
    BOOL IsRowPending(ULONG row);
    void MarkAllUncommitted();
    HRESULT FindMedia(const wchar_t* name, IKQHwFileParser** out);
    HRESULT GetCompressionGuids(const wchar_t* videoName, const wchar_t* alphaName, GUID* video, GUID* alpha);
    HRESULT GetImageFormat(const wchar_t* name, GUID* format);
    HRESULT GetColorId(const wchar_t* name, GUID* colour);
    // The storage-media answer of the named file's parser (without a name, of
    // the missing-media picture's file); 0 when there is none to ask.
    BOOL HasStorageIndex(const wchar_t* name);
    ULONG CreatedStreams() const { return m_created; }
    FENNIXReadSizes ReadSizes() const { return m_sizes; }
    HRESULT ComputeReadSizes(const tagKQHwVideoStorageFormat* format);
    CFENNIXStreamReader* Reader(LONG stream);

    // The segments' side.
    std::recursive_mutex& MainLock() override { return m_lock; }
    HRESULT OpenSegmentMedia(CFENNIXStreamSegment* segment, IKQHwFileParser** video,
                             IKQHwFileParser** alpha) override;
    HRESULT RegisterSegmentMedia(CFENNIXStreamSegment* segment) override;
    HRESULT ReleaseSegmentMedia(CFENNIXStreamSegment* segment) override;
    HRESULT ReleaseStoreMedia(const wchar_t* name, LONG storageIndex) override;
    HRESULT GetBitmapStream(LONG kind, IKQLHwBuffer** buffer, IKQHwFileParser** parser,
                            std::wstring* fileName = nullptr) override;
    GUID StreamImageFormat() override;

    CFENNIXStreamOwner* Owner() const { return m_owner; }

    // The placeholder pictures.
    CFENNIXBitmapEntry* ChooseBitmapEntry(LONG kind);
    // Fills the image with the placeholder picture of a public type (0, 1, 2, 3, 5, 6).
    HRESULT FillImageWithBitmap(DWORD publicType, IKQImage* image);
    // Paints the "not rendered" band into the image.
    HRESULT DrawOverlay(IKQImage* image);
    void ReleaseAllBitmapEntries();
    const CFENNIXBitmapEntry& BitmapEntry(LONG kind, int index) const;
    // The first storage above the system's that takes video media, and its
    // folder: E_POINTER without stores, E_FAIL without any storage, S_FALSE
    // when none takes video.
    HRESULT FindPlaceholderStorage(LONG* index, std::wstring* folder);
    LONG PlaceholderStorage() const { return m_placeholderStorage; }

private:
    struct OpenMedia {
        IKQHwFileParser* file;
        ULONG uses;
    };
    HRESULT CreateStream(LONG number);
    void DestroyReader(CFENNIXStreamReader* reader);
    void ReleasePlaceholders() { ReleaseAllBitmapEntries(); }
    HRESULT BuildBitmapStream(const tagKQHwVideoStorageFormat& format, CFENNIXBitmapEntry& entry);
    HRESULT LoadBitmapIntoBuffer(const wchar_t* path, const tagKQHwVideoStorageFormat& format, const GUID& target,
                                 CFENNIXBitmapEntry& entry);
    // The one-frame media file of the entry's picture on the placeholder
    // storage, reused when its stored format matches; S_FALSE without a
    // storage for it.
    HRESULT BuildBitmapMediaFile(const wchar_t* path, CFENNIXBitmapEntry& entry,
                                 const tagKQHwVideoStorageFormat& format, LONG* storageIndex, const GUID& target);
    void InitBitmaps();
    // Frame 0 of a placeholder's media file read into the image.
    HRESULT FillImageFromBitmapFile(const std::wstring& fileName, IKQImage* image);
    GUID PictureFormatFor(const tagKQHwVideoStorageFormat& format);
    void ReleaseBitmapImages();
    HRESULT RecreateScratchImage();
    void ReleaseBitmapEntry(CFENNIXBitmapEntry& entry);

    CFENNIXStreamOwner* m_owner;
    DWORD m_key;
    LONG m_state = 1;
    std::vector<std::pair<LONG, CFENNIXStreamReader*>> m_streams;
    ULONG m_created = 0;
    std::unordered_map<std::wstring, OpenMedia> m_media;
    int64_t m_reprimeTicks = 0;
    tagKQHwVideoStorageFormat m_format{};
    tagKQHwVideoFormat m_video{};
    FENNIXReadSizes m_sizes{5, 3};
    // Two prepared variants per placeholder kind, the tables in the order of kBitmapKinds.
    std::array<std::array<CFENNIXBitmapEntry, 2>, 6> m_bitmaps;
    LONG m_placeholderStorage = -1;
    // The image that bitmaps load into, the overlay band and the band in the last target's format.
    IKQImage* m_scratch = nullptr;
    IKQImage* m_overlay = nullptr;
    IKQImage* m_overlayConverted = nullptr;
    std::recursive_mutex m_lock;
};

} // namespace fennix
