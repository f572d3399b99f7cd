// The reader of one stream: a worker thread reads chunks of frames from the
// stream's segments into pool buffers ahead of playback, and callers take
// the frame of a field position from that cache or wait for it.
#pragma once

#include "streams/stream_segments.h"

#include <corbel/hal_records.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace fennix {

class CFENNIXStreamMngr;

// HAL statuses of the stream code.
constexpr HRESULT kStreamPoolFull = static_cast<HRESULT>(0xD62E3405);
constexpr HRESULT kStreamNoAcknowledge = static_cast<HRESULT>(0xD62E3403);
constexpr HRESULT kStreamNotStopped = static_cast<HRESULT>(0xD62E340B);
constexpr HRESULT kStreamBufferTooSmall = static_cast<HRESULT>(0xD62E341A);
constexpr HRESULT kStreamNoResources = static_cast<HRESULT>(0x800705AA);

// Reader thread commands.
enum : LONG { kReaderIdle = 1, kReaderRunAlias = 4, kReaderRun = 8, kReaderExit = 16 };

struct CFENNIXSampleNode {
    uint64_t attributes = 0;
    int64_t frame = 0;
    DWORD bufferKey = 0;
    LONG state = 2; // 2 not yet delivered, 1 delivered or passed
    IKQLHwBuffer* buffer = nullptr;
};

// One read of the thread, reused from read to read: the transfer entries of
// the video and alpha parts and the pool buffers they land in.
struct CFENNIXReadRequest {
    std::vector<tagKQHwFrameDesc> video;
    std::vector<tagKQHwFrameDesc> alpha;
    std::vector<IKQLHwBuffer*> buffers; // one reference each
    // Header mode: each buffer's headroom holds its sample's offset inside the
    // disk page, so a transfer starts on the page and the sample lands at the
    // buffer's data start.
    bool headerMode = false;
    DWORD headerOffset = 0;
    std::vector<ULONG> headrooms; // per buffer
    // The completion records of overlapped video and alpha transfers.
    tagKQHwIORequest videoTransfer;
    tagKQHwIORequest alphaTransfer;
    void Clear();
};

// The reading statistics that profiling asks for.
struct FENNIXReaderStats {
    ULONG chunks = 0;
    ULONG frames = 0;
    ULONG totalMs = 0;
    ULONG minMs = 0xFFFFFFFFu;
    ULONG maxMs = 0;
    LONG minFrame = 0;
    LONG maxFrame = 0;
    ULONG waits = 0;
    LONG firstWaitFrame = 0;
    ULONG maxChunk = 0;
    ULONG occupationMin = 0xFFFFFFFFu;
    ULONG occupationMax = 0;
    ULONG occupationTotal = 0;
    ULONG occupationCount = 0;
};

class CFENNIXStreamReader {
public:
    CFENNIXStreamReader(LONG stream, CFENNIXStreamMngr* manager, ULONG framesPerRead);
    virtual ~CFENNIXStreamReader();
    CFENNIXStreamReader(const CFENNIXStreamReader&) = delete;
    CFENNIXStreamReader& operator=(const CFENNIXStreamReader&) = delete;

    virtual HRESULT Initialize(const tagKQHwVideoStorageFormat* format);
    virtual HRESULT Shutdown();
    virtual HRESULT SetGraphKey(DWORD key);
    virtual HRESULT ReleaseResource(DWORD kind, DWORD reserved);
    virtual HRESULT SetClient(void* object, LONG a, LONG b, LONG c);
    virtual HRESULT SetState(LONG state, LONG a, LONG b);
    virtual HRESULT SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage, BOOL force);
    virtual HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* out);
    virtual HRESULT GetState(LONG* out);
    virtual HRESULT SelectRow(ULONG row);
    virtual HRESULT AddSegment(ULONG row, const tagKQHwStreamSegment* description);
    virtual HRESULT RemoveRange(ULONG row, int64_t start, int64_t length);
    virtual HRESULT CommitSegments();
    virtual HRESULT SetBitmap(DWORD publicType, IKQHwFileParser* parser, IKQLHwBuffer* buffer, LONG storageIndex);
    virtual HRESULT GetSample(int64_t position, IKQLHwBuffer** buffer, int64_t* positionOut, LONG* storageIndex);
    virtual HRESULT Prefetch(int64_t position);
    virtual HRESULT SetPosition(int64_t position);
    virtual HRESULT RemoveSegment(ULONG row, int64_t start, int64_t length);

    HRESULT GetFillLevel(ULONG* percent);
    bool IsCommitted() const { return m_rows.IsCommitted(); }
    void MarkUncommitted() { m_rows.MarkUncommitted(); }
    bool IsRowPending(ULONG row) { return m_rows.IsRowPending(row); }
    int64_t PendingPosition();
    LONG StreamNumber() const { return m_stream; }
    // The statistics text that stopping reports (empty without statistics).
    std::wstring StatisticsReport();
    const std::wstring& LastReport() const { return m_lastReport; }
    void SetProfiling(bool on) { m_profiling = on; }
    // Frames per read the reader works with now.
    ULONG FramesPerRead() const { return m_framesPerRead; }

private:
    using Group = std::vector<CFENNIXSampleNode>;

    static unsigned ThreadMain(void* self);
    void ThreadLoop();
    HRESULT SendCommand(LONG command);
    HRESULT ReadNext(int64_t position);
    ULONG ChunkLength(CFENNIXStreamSegment* segment, int64_t frame, int64_t* sourceFrame);
    HRESULT AcquireChunkBuffers(CFENNIXStreamSegment* segment, int64_t sourceFrame, ULONG* n, bool requested);
    HRESULT PlaceSample(CFENNIXStreamSegment* segment, IKQLHwBuffer* buffer, int64_t sourceFrame);
    HRESULT LayoutChunk(CFENNIXStreamSegment* segment, int64_t sourceFrame, bool placeholder);
    HRESULT ReadChunk(CFENNIXStreamSegment* segment, int64_t sourceFrame);
    HRESULT CopyPlaceholder(CFENNIXStreamSegment* segment);
    static HRESULT PlaceholderPicture(CFENNIXStreamSegment* segment, unsigned char** data, ULONG* size);
    HRESULT BuildNodes(int64_t frame, CFENNIXStreamSegment* segment, uint64_t attributes);
    void DescribeBuffer(CFENNIXStreamSegment* segment, IKQLHwBuffer* buffer, const tagKQHwFrameDesc& video,
                        const tagKQHwFrameDesc* alpha);
    void EmptyCache();
    void FreeGroup(std::list<Group>::iterator it);
    ULONG CachedFrames() const;
    ULONG RegisteredBuffers();
    CFENNIXSampleNode* FindCached(int64_t frame, uint64_t attributes, DWORD key);
    void StopStatistics();

    LONG m_stream;
    CFENNIXStreamMngr* m_manager;
    CFENNIXStreamRows m_rows;

    HANDLE m_thread = nullptr;
    HANDLE m_command = nullptr;
    HANDLE m_acknowledged = nullptr;
    HANDLE m_request = nullptr;
    HANDLE m_sampleReady = nullptr;
    HANDLE m_readAhead = nullptr;
    std::atomic<LONG> m_commandWord{kReaderIdle};
    std::atomic<LONG> m_mode{kReaderIdle};

    LONG m_state = 1;
    bool m_readingEnabled = false;
    bool m_scrub = false;
    bool m_forward = true;
    int64_t m_pending = -1;
    int64_t m_next = -1;
    int64_t m_requested = -1;
    int64_t m_lastRequestedFrame = -1;
    bool m_notifyWaiter = false;
    bool m_reading = false;
    ULONG m_framesPerRead;
    ULONG m_managerFramesPerRead;

    std::list<Group> m_cache; // newest first
    CFENNIXReadRequest m_read;
    tagKQHwVideoStorageFormat m_format{};

    bool m_profiling = false;
    bool m_statsRunning = false;
    FENNIXReaderStats m_stats;
    std::wstring m_lastReport;

    std::recursive_mutex m_lock;
};

} // namespace fennix
