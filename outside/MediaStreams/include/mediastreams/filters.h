// Media-stream filters: samples and their allocator, input and output pins
// that agree on a media type, filters with stopped, paused and running
// states, push sources whose worker thread fills and delivers samples, the
// seeking of a source, and a graph that connects, pauses, runs and stops.
#pragma once

#include "mediastreams/media_types.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A lock a thread may take again while holding it.
class CCritSec {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : m_lock(lock) { m_lock->Lock(); }
    ~CAutoLock() { m_lock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_lock;
};

// ---- samples ------------------------------------------------------------------

constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x1;
constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x8;

// What a receiving pin reads of a sample.
struct AM_SAMPLE2_PROPERTIES {
    DWORD dwSampleFlags;
    const AM_MEDIA_TYPE* pMediaType; // the new type when the type changed
    BYTE* pbBuffer;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
};

class CMediaSample {
public:
    // A buffer of the size; a size of 0 gives a sample without data.
    explicit CMediaSample(LONG size);
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // The data, or null for a sample without data.
    BYTE* GetPointer() { return m_buffer.empty() ? nullptr : m_buffer.data(); }
    LONG GetSize() const { return static_cast<LONG>(m_buffer.size()); }
    LONG GetActualDataLength() const { return m_actual; }
    // E_INVALIDARG beyond the buffer.
    HRESULT SetActualDataLength(LONG length);
    // VFW_E_SAMPLE_TIME_NOT_SET without times.
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) const;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop);
    HRESULT IsSyncPoint() const { return m_sync ? S_OK : S_FALSE; }
    void SetSyncPoint(bool sync) { m_sync = sync; }
    // Marks the sample as carrying a new type (null clears the mark).
    void SetMediaType(const AM_MEDIA_TYPE* type);
    const CMediaType* GetMediaType() const { return m_typeChanged ? &m_type : nullptr; }
    AM_SAMPLE2_PROPERTIES GetProperties();
    // Back to no times, no type change and no data length, as a fresh buffer.
    void Reset();

private:
    std::vector<BYTE> m_buffer;
    LONG m_actual = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    DWORD m_timeFlags = 0;
    bool m_sync = false;
    bool m_typeChanged = false;
    CMediaType m_type;
};

constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249);

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

// A fixed set of equal buffers. Delivery is synchronous, so a buffer is free
// again once the sample it went out in has been received.
class CMemAllocator {
public:
    // Buffers above this size are refused: a size comes from a media type.
    static constexpr LONG kLargestBuffer = 256 << 20;

    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual);
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* out) const;
    HRESULT Commit();
    HRESULT Decommit();
    // VFW_E_NOT_COMMITTED before Commit or after Decommit.
    HRESULT GetBuffer(CMediaSample** sample);

private:
    ALLOCATOR_PROPERTIES m_props{};
    bool m_committed = false;
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    size_t m_next = 0;
};

// ---- seeking ----------------------------------------------------------------

constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;

constexpr DWORD AM_SEEKING_NoPositioning = 0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;
constexpr DWORD AM_SEEKING_RelativePositioning = 2;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 3;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 3;
constexpr DWORD AM_SEEKING_ReturnTime = 8;

// {7B785574-8C82-11CF-BC0C-00AA00AC74F6}
DEFINE_GUID(TIME_FORMAT_MEDIA_TIME, 0x7B785574, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);

struct IMediaSeeking {
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat) = 0;
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;

protected:
    ~IMediaSeeking() = default;
};

// Start, stop and rate of a source, in 100-ns units; the hooks run when one changes.
class CSourceSeeking : public IMediaSeeking {
public:
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

protected:
    explicit CSourceSeeking(CCritSec* lock) : m_pLock(lock) {}
    virtual ~CSourceSeeking() = default;
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    REFERENCE_TIME m_rtDuration = 0;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    double m_dRateSeeking = 1.0;
    DWORD m_dwSeekingCaps = AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                            AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    CCritSec* m_pLock;
};

// ---- pins and filters ---------------------------------------------------------

enum PIN_DIRECTION { PINDIR_INPUT, PINDIR_OUTPUT };
enum FILTER_STATE { State_Stopped, State_Paused, State_Running };

constexpr long EC_COMPLETE = 0x01;
constexpr long EC_ERRORABORT = 0x03;

class CBaseFilter;
class CFilterGraph;

class CBasePin {
public:
    CBasePin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name, PIN_DIRECTION direction);
    virtual ~CBasePin() = default;
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;

    // S_OK when the type is acceptable, else a failure.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The position-th preferred type; VFW_S_NO_MORE_ITEMS past the list.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CompleteConnect(CBasePin* peer);
    virtual HRESULT BreakConnect();
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }
    // The seeking that this pin's filter offers downstream pins, if any.
    virtual IMediaSeeking* GetSeeking() { return nullptr; }

    // The type both sides agreed on; VFW_E_NOT_CONNECTED without a connection.
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type);
    bool IsConnected() const { return m_Connected != nullptr; }
    CBasePin* GetConnected() const { return m_Connected; }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    const std::wstring& Name() const { return m_name; }
    PIN_DIRECTION Direction() const { return m_dir; }
    CBaseFilter* Filter() const { return m_pFilter; }
    HRESULT Disconnect();
    bool IsStopped() const;

protected:
    friend class CBaseOutputPin;
    CBaseFilter* m_pFilter;
    CCritSec* m_pLock;
    CBasePin* m_Connected = nullptr;
    CMediaType m_mt;
    std::wstring m_name;
    PIN_DIRECTION m_dir;
};

class CBaseInputPin : public CBasePin {
public:
    CBaseInputPin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name);

    // The checks of a sample's arrival: a stopped filter (VFW_E_WRONG_STATE), a
    // flush (S_FALSE), a new type the pin refuses; the sample's properties
    // are kept in m_SampleProps for the pin's own receive step.
    virtual HRESULT Receive(CMediaSample* sample);
    virtual HRESULT EndOfStream() { return CheckStreaming(); }
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }
    virtual HRESULT NotifyAllocator(CMemAllocator* allocator, BOOL readOnly);
    virtual HRESULT ReceiveCanBlock() { return S_OK; }
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }
    HRESULT Active() override;
    HRESULT Inactive() override;
    // VFW_E_WRONG_STATE while stopped, S_FALSE while flushing, else S_OK.
    HRESULT CheckStreaming();

protected:
    // Set by the caller's thread, read by the streaming thread.
    std::atomic<bool> m_bFlushing{false};
    std::atomic<bool> m_bRunTimeError{false};
    BOOL m_bReadOnly = FALSE;
    CMemAllocator* m_pAllocator = nullptr;
    AM_SAMPLE2_PROPERTIES m_SampleProps{};
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name);
    ~CBaseOutputPin() override;

    // Agrees on a type with the input pin (the given one, else this pin's
    // types in order, then the input pin's), then on buffers.
    HRESULT Connect(CBaseInputPin* receiver, const AM_MEDIA_TYPE* type);
    virtual HRESULT DecideBufferSize(CMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    HRESULT CompleteConnect(CBasePin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT GetDeliveryBuffer(CMediaSample** sample);
    HRESULT Deliver(CMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();

protected:
    CBaseInputPin* m_pInputPin = nullptr;
    std::unique_ptr<CMemAllocator> m_pAllocator;

private:
    HRESULT TryType(CBaseInputPin* receiver, const CMediaType& type);
};

class CBaseFilter {
public:
    CBaseFilter(CCritSec* lock, REFCLSID clsid) : m_pLock(lock), m_clsid(clsid) {}
    virtual ~CBaseFilter() = default;
    CBaseFilter(const CBaseFilter&) = delete;
    CBaseFilter& operator=(const CBaseFilter&) = delete;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int index) = 0;
    virtual HRESULT Stop();
    virtual HRESULT Pause();
    virtual HRESULT Run(REFERENCE_TIME start);
    virtual HRESULT GetState(DWORD timeout, FILTER_STATE* state);
    HRESULT GetClassID(CLSID* clsid) const;
    FILTER_STATE State() const { return m_State; }
    // Passes an event to the graph the filter is in; S_FALSE outside a graph.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    void JoinFilterGraph(CFilterGraph* graph) { m_pGraph = graph; }
    CCritSec* Lock() const { return m_pLock; }

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped}; // read by streaming threads
    REFERENCE_TIME m_tStart = 0;
    CCritSec* m_pLock;
    CLSID m_clsid;
    CFilterGraph* m_pGraph = nullptr;
};

// Filters in the order added; each filter belongs to its caller.
class CFilterGraph {
public:
    ~CFilterGraph();
    HRESULT AddFilter(CBaseFilter* filter);
    HRESULT ConnectDirect(CBaseOutputPin* output, CBaseInputPin* input, const AM_MEDIA_TYPE* type);
    // Downstream filters change state first, so they are ready for what comes.
    HRESULT Pause();
    HRESULT Run();
    // Sources stop first, so no sample arrives at a stopped filter.
    HRESULT Stop();
    // Waits for completion (EC_COMPLETE) or an abort and takes it; E_ABORT on timeout.
    HRESULT WaitForCompletion(DWORD milliseconds, long* code);
    void Notify(long code, LONG_PTR param1, LONG_PTR param2);

private:
    std::vector<CBaseFilter*> m_filters;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_lastCode = 0;
};

// ---- push sources -------------------------------------------------------------

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(REFCLSID clsid) : CBaseFilter(&m_cStateLock, clsid) {}
    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    void AddPin(CSourceStream* stream) { m_streams.push_back(stream); }
    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    CCritSec m_cStateLock;
    std::vector<CSourceStream*> m_streams;
};

// An output stream whose worker thread fills samples and delivers them from
// the moment the filter pauses, until a fill answers S_FALSE (end of stream)
// or fails (end of stream and an abort event), or the downstream pin answers
// anything but S_OK.
class CSourceStream : public CBaseOutputPin {
public:
    CSourceStream(CSource* source, const wchar_t* pinName);
    ~CSourceStream() override;

    virtual HRESULT FillBuffer(CMediaSample* sample) = 0;
    // Delivery again from the stream's current position, after a flush of
    // what downstream holds; nothing to do while the stream is inactive.
    HRESULT Restart();
    HRESULT Active() override;
    HRESULT Inactive() override;
    bool ThreadExists() const { return m_worker.joinable(); }

protected:
    enum Command { CMD_NONE, CMD_RUN, CMD_STOP, CMD_EXIT };
    // Sends a command to the worker and waits until the worker takes it.
    void CallWorker(Command command);
    CSource* m_pFilter;

private:
    void ThreadProc();
    void DoBufferProcessingLoop();
    bool CheckRequest(Command* command);

    std::thread m_worker;
    std::mutex m_commandLock;
    std::condition_variable m_commandChanged;
    Command m_command = CMD_NONE;
};
