// corbel's sink for a media-stream graph. A client sets the type it expects,
// puts the renderer at the end of a graph, runs it and waits on the event:
// for video the renderer keeps one decoded frame as an image and asks the
// upstream filters to stop; for audio it collects the samples, as 32-bit
// float, until the span asked for through seeking is reached. In signal-only
// mode it sets the event at each sample and keeps nothing.
#pragma once

#include <mediastreams/filters.h>

#include <platform/sync.h>

struct IKQAudio;
struct IKQImage;
class CKQRenderer;

// {BEBE8023-2684-11D4-A2E6-080036043475}
DEFINE_GUID(CLSID_KQRendererFilter, 0xBEBE8023, 0x2684, 0x11D4, 0xA2, 0xE6, 0x08, 0x00, 0x36, 0x04, 0x34, 0x75);

class CKQRendererFilter final : public CBaseFilter {
public:
    CKQRendererFilter(CKQRenderer* renderer, CCritSec* lock);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // The current state at once; the timeout is not used.
    HRESULT GetState(DWORD timeout, FILTER_STATE* state) override;

private:
    CKQRenderer* m_pRenderer;
};

class CKQRendererInputPin final : public CBaseInputPin {
public:
    CKQRendererInputPin(CKQRenderer* renderer, CKQRendererFilter* filter, CCritSec* filterLock, CCritSec* receiveLock);

    HRESULT CheckMediaType(const CMediaType* offered) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT Receive(CMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT Active() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT BreakConnect() override;
    HRESULT NotifyAllocator(CMemAllocator* allocator, BOOL readOnly) override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // The sample being received: data, actual length, start time.
    const AM_SAMPLE2_PROPERTIES& SampleProps() const { return m_SampleProps; }

private:
    void NotifyComplete();

    CKQRenderer* m_pRenderer;
    CCritSec* m_pReceiveLock;
    int m_bEndOfStream = 0;
    int m_bCompleteNotified = 0;
};

class CKQRenderer : public IMediaSeeking {
public:
    explicit CKQRenderer(int signalOnly);
    virtual ~CKQRenderer();
    CKQRenderer(const CKQRenderer&) = delete;
    CKQRenderer& operator=(const CKQRenderer&) = delete;

    CKQRendererFilter* Filter() { return m_pFilter.get(); }
    CKQRendererInputPin* Pin() { return m_pPin.get(); }

    void SetRes(int width, int height);
    void ForceRefresh();
    HANDLE GetEvent() const { return m_hEvent; }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    // The connection's type, its format block copied into the caller's type.
    HRESULT GetConnectedMediaType(CMediaType* type);
    const GUID& GetImageFormat() const { return m_guidImageFormat; }
    const CMediaType& ExpectedMediaType() const { return m_MediaType; }

    // The kept frame copied into dst; VFW_E_WRONG_STATE before one was kept.
    HRESULT GetCurrentImage(IKQImage* dst);
    // As much of the collected audio as dst is long (all of it for a dst of
    // greater length); what dst did not take stays for the next fetch.
    HRESULT GetCurrentAudio(IKQAudio* dst);
    // The sample being received into the kept image.
    HRESULT FillImage();
    // Interleaved samples of the connection's format into the planar buffers
    // of the audio object (16-bit integer or 32-bit float).
    HRESULT FillAudio(IKQAudio* audio, ULONG frames, const BYTE* data);

    // IMediaSeeking: the positions are kept here, everything else is the
    // upstream filter's; E_NOTIMPL without one.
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

private:
    friend class CKQRendererFilter;
    friend class CKQRendererInputPin;

    HRESULT Write(CMediaSample* sample);
    HRESULT OpenFile();
    HRESULT CloseFile();
    HRESULT GetPeerSeeking(IMediaSeeking** seeking);
    HRESULT SetMaxBuffers(int) { return S_OK; }

    CCritSec m_FilterLock;
    CCritSec m_ReceiveLock;
    std::unique_ptr<CKQRendererFilter> m_pFilter;
    std::unique_ptr<CKQRendererInputPin> m_pPin;
    CMediaType m_MediaType;
    HANDLE m_hEvent = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    REFERENCE_TIME m_rtCurrent = 0;
    REFERENCE_TIME m_rtStopOffset = 0;
    IKQAudio* m_pAudio = nullptr;
    IKQImage* m_pImage = nullptr;
    GUID m_guidImageFormat;
    int m_bSignalOnly;
};
