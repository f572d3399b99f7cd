// The last node of a capture graph: it queues the captured buffers its input
// hands it and writes them, frame by frame, on a writer thread of its own
// into a media file or into the items of a record clip list, keeping to a
// record range, checking the frame sequence and the disk's free space, and
// telling an advise sink about progress, segments and errors.
#pragma once

#include "capture/record_items.h"
#include "fennix_node.h"
#include "graph_ctrl.h"

#include <fennix/video_clip.h>
#include <vintrel/exec_node.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fennix {

// Statuses the sink hands its advise sink.
constexpr HRESULT KQHW_S_DROPPED_SAMPLES = static_cast<HRESULT>(0x562E3402);
constexpr HRESULT KQHW_S_CAPTURE_STATUS = static_cast<HRESULT>(0x562E3401);
constexpr HRESULT KQHW_S_SEGMENT_STARTED = static_cast<HRESULT>(0x562E2C02);
constexpr HRESULT KQHW_S_SEGMENT_DONE = static_cast<HRESULT>(0x562E2C03);
constexpr HRESULT KQHW_S_BUFFER_DROPPED = static_cast<HRESULT>(0x562E2C01);
constexpr HRESULT KQHW_E_NO_CAPTURE_BUFFER = static_cast<HRESULT>(0xD62E3406);
constexpr HRESULT KQHW_E_INVALID_CAPTURE_DATA = static_cast<HRESULT>(0xD62E3412);
constexpr HRESULT KQHW_E_COMMAND_TIMEOUT = static_cast<HRESULT>(0xD62E3403);
// The progress report: one more frame written.
constexpr HRESULT KQHW_PROGRESS = 259;
// No range: every bit but the sign set.
constexpr int64_t kNoFirstSample = 0x7FFFFFFFFFFFFFFF;
constexpr int64_t kUnlimitedFrames = 0x7FFFFFFF;

// What the node needs of the HAL control and graph control around it.
class DiskSinkOwner {
public:
    virtual HRESULT AddErrorMessage(UINT id, HRESULT code) = 0;
    // The buffer domain the node asks of its input for a media path (3 when
    // the path's store tells nothing).
    virtual LONG BufferDomainOf(const wchar_t* path) = 0;
    // The shared writer of a graph key, and giving it back.
    virtual HRESULT AcquireWriter(DWORD key, IKQHwFileParser** writer) = 0;
    virtual void ReleaseWriter(DWORD key, IKQHwFileParser** writer) = 0;
    // The free bytes of the folder; all ones when they cannot be read.
    virtual ULONGLONG FreeBytes(const std::wstring& folder) = 0;
    // The statistics report for the registered message object.
    virtual void PostMessage(const std::wstring& text) = 0;
    virtual int64_t TicksPerSecond() = 0;
    virtual int64_t Now() = 0;

protected:
    ~DiskSinkOwner() = default;
};

// What Initialize takes.
struct tagFENNIXDiskSinkParameters {
    const tagKQHwVideoStorageFormat* format = nullptr;
    const wchar_t* mediaPath = nullptr; // a file of its own; null with a record target
    IKQHwEnumRecordClipListItemsEx* target = nullptr;
};

class CFENNIXDiskSinkNode final : public ExecNode, public CFENNIXNode {
public:
    // Commands of the writer thread.
    static constexpr LONG kCommandStop = 1;
    static constexpr LONG kCommandRun = 8;
    static constexpr LONG kCommandExit = 16;

    explicit CFENNIXDiskSinkNode(DiskSinkOwner* owner);
    ~CFENNIXDiskSinkNode() override;

    // The execution-graph side.
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    void DumpDottyLabel(std::ostream& os) override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    HRESULT ReadyToRun(int64_t) override { return 0; }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return 0; }
    bool Match(AttrTypeDomain&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeAncillaryData&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorCompression&, ExecNode* upstream, int input) override;
    bool CanProduce(AttrDomain) override { return false; }
    bool CanProduce(AttrLookUpTable) override { return false; }
    bool CanProduce(AttrPixelFormat) override { return false; }
    bool CanProduce(AttrComponentFormat) override { return false; }
    bool CanProduce(AttrColorModel) override { return false; }
    bool CanProduce(AttrAncillaryData) override { return false; }
    bool CanProduce(AttrAlphaCompression) override { return false; }
    bool CanProduce(AttrColorCompression) override { return false; }
    void GetOutput(AttrComponentFormat* out) override;
    const wchar_t* DbgNameTchar() override { return L"CFENNIXDiskSinkNode"; }

    // The control face. Initialize takes a tagFENNIXDiskSinkParameters.
    HRESULT Initialize(DWORD key, void* parameters) override;
    HRESULT Shutdown() override;
    HRESULT SetGraphKey(DWORD key) override;
    HRESULT ReleaseResource(LONG kind, LONG reserved) override;
    // The client is an IKQHwAdviseSink; the value is the notification period in frames.
    HRESULT SetClient(IUnknown* client, int64_t period, DWORD cookie) override;
    HRESULT SetState(LONG state, LONG reserved1, LONG reserved2) override;
    HRESULT SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage,
                       BOOL force) override;
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) override;
    HRESULT GetSample(int64_t, int64_t, void*, void*, void*) override { return E_NOTIMPL; }
    HRESULT GetDroppedCount(DWORD* count) override;
    HRESULT GetFillLevel(DWORD* percent, DWORD* segment) override;
    void* GetObject() override { return static_cast<ExecNode*>(this); }

    // The capture player's calls.
    void SetRecordRange(int64_t firstSampleTime, int64_t frames, double rateMultiplier);
    void ClearRecordRange(BOOL noWait);
    void GetWriteStatistics(BOOL dump, LONG* writes, LONG* averageMs);

    // The key whose shared writer the node holds; 0 when it holds none.
    DWORD SharedWriterKey();
    LONG BufferDomain() const { return m_domain; }
    int64_t FramesWritten() const { return m_frameCount; }
    const wchar_t* DriveRoot() const { return m_root.c_str(); }

private:
    struct StatEntry {
        DWORD tick;
        DWORD ms;
        DWORD ready;
        DWORD notReady;
    };

    void ThreadMain(HANDLE started);
    HRESULT SendCommand(LONG command);
    HRESULT StartRecording();
    void FinishRecording();
    HRESULT OpenWriter();
    // Opening a new segment keeps the media path; finishing forgets it.
    void CloseWriter(bool keepPath = false);
    HRESULT WriteOneBuffer();
    HRESULT WriteFrame(IKQLHwBuffer* buffer, int64_t number);
    // The head of the queue once ready; null when none came in time.
    IKQLHwBuffer* TakeBuffer();
    void Notify(HRESULT code);
    void RefreshFreeBytes();
    void ResetStatistics();
    void CountBuffers(DWORD* ready, DWORD* notReady);
    double FramePeriodMs();
    void StopThread();

    DiskSinkOwner* m_owner;
    std::recursive_mutex m_lock;
    std::deque<IKQLHwBuffer*> m_queue;
    HANDLE m_command = nullptr;
    HANDLE m_commandDone = nullptr;
    HANDLE m_bufferEvent = nullptr;
    std::thread m_thread;
    bool m_threadRuns = false;
    LONG m_currentCommand = kCommandStop;
    std::atomic<LONG> m_request{1};
    bool m_running = false; // writer thread's own: recording is on

    IKQHwAdviseSink* m_sink = nullptr;
    DWORD m_cookie = 0;
    int64_t m_period = 0;

    std::wstring m_root;
    std::atomic<ULONGLONG> m_freeBytes{~0ull};
    int64_t m_ticksPerFrame = 1;
    double m_rateMultiplier = 1.0;
    int64_t m_firstSample = kNoFirstSample;
    int64_t m_framesToWrite = 0;
    std::atomic<bool> m_noWait{false};
    DWORD m_expected = 0;
    bool m_expectedSet = false;
    bool m_expectedWrapped = false;
    std::atomic<int64_t> m_frameCount{0};

    std::wstring m_mediaPath;
    IKQHwFileParser* m_writer = nullptr;
    std::atomic<bool> m_writerOpen{false};
    std::atomic<bool> m_writingStarted{false};
    IKQHwEnumRecordClipListItemsEx* m_target = nullptr;
    tagFENNIXRecordItem m_item;
    bool m_segmentOpen = false;
    int64_t m_segmentFirst = 0;
    int64_t m_segmentCount = 0;

    LONG m_domain = -1;
    DWORD m_key = 0;
    bool m_sharedWriter = false;
    tagKQHwVideoStorageFormat m_format{};
    ULONG m_frameBytes = 0;

    LONG m_writes = 0;
    int64_t m_totalMs = 0;
    LONG m_averageMs = 0;
    LONG m_ringIndex = -1;
    StatEntry m_ring[50] = {};
};

} // namespace fennix
