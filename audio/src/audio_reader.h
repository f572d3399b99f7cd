// The audio source operator: one audio channel of one media source of the
// source-model service, delivered on its output port. It binds to its
// source through a consumer record, keeps its span on the project's sample
// grid, follows the project's rate, bit depth and frame rate and the
// application's state, and saves itself in a chunk of its own.
#pragma once

#include "bg_renderer.h"

#include <sonvar/audio_source.h>
#include <sonvar/audio_dsp.h>

#include <corbel/alias_enumerator.h>
#include <corbel/data_alias.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <kestral/collections/int32_array.h>
#include <kestral/time_span.h>
#include <ovt/channels.h>
#include <pendra/base_oper.h>
#include <pendra/me_oper.h>
#include <pendra/mf_nodes.h>

#include <atomic>
#include <string>
#include <vector>

struct IAliasManager;
struct tagVUSKChannelEvent;

namespace sonvar {

// The media-management identity of the reader's channel (its source's
// identifier and the channel field), as the media cache names it.
struct KQReaderChannel {
    GUID id;
    LONG type;
};

// A project opens: the content's activation.
inline constexpr const GUID& KQEVENT_ProjectOpen = KQEVENT_ACTIVATE;
inline constexpr GUID KQEVENT_ProjectClose = KQEVENT_DEACTIVATE;
// A complete audio block: asked for by the block's display face.
inline constexpr const GUID& KQDATATYPE_AudioBlock = IID_IAudioDisplay;
// {1297BE50-5197-4204-BA78-C61C61C7BBAB}: the object request the reader answers as its own
inline constexpr GUID KQGRAPHREQ_OBJECTVARIANT = {0x1297BE50, 0x5197, 0x4204, {0xBA, 0x78, 0xC6, 0x1C, 0x61, 0xC7, 0xBB, 0xAB}};
// Forget the data aliases
inline constexpr GUID KQGRAPHREQ_DROPALIASES = KQREQUEST_MEInvalidate;
// The reader itself.
inline constexpr const GUID& KQGRAPHREQ_SOURCEOBJECT = KQREQUEST_SELF;

// The audio request the media cache's audio qualities read: the graph's
// request with the rate, bit depth and frame-rate family asked for.
struct KQReaderAudioRequest : tagKQGRAPHPARAM {
    double sampleRate;
    ULONG bitsPerSample;
    ULONG videoFormat;
};

// Stretches of the consumer's source covered by media, in source seconds.
struct KQCoveredSpan {
    double start;
    double stop;
};

constexpr ULONG KQCHUNK_POSA = 0x41534F50;     // "POSA"
constexpr ULONG KQVERSION_1030 = 0x30333031;   // "1030"
inline constexpr wchar_t kAudioOutputPort[] = L"Audio Output";

class CAudioReader : public CBaseOper, public CATBGRequestSink {
public:
    CAudioReader();
    // A copy of the other's window, layout, conversion mode and source-length
    // flag; `bind` also copies its consumer and binds the source.
    CAudioReader(CAudioReader& other, bool bind);
    ~CAudioReader() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CBaseOper::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CBaseOper::Release(); }

    // The renderer's hold on a waiting reader.
    ULONG ExternalAddRef() override { return AddRef(); }
    ULONG ExternalRelease() override { return Release(); }
    // Tells downstream operators that the output changed; `invalidate`
    // makes the reader look for its media again.
    HRESULT NotifyOutputChanged(BOOL invalidate) override;

    virtual HRESULT RegisterContentProperties();
    virtual HRESULT UnregisterContentProperties();
    // Asks the project's media cache to tell the reader when the media of
    // its channel change; the caller holds the reader lock.
    virtual HRESULT RegisterChannelListener();
    virtual HRESULT UnregisterChannelListener();
    // The identities of the media the reader plays over `span` (timeline
    // time): one alias per piece, or one placeholder alias without media.
    virtual HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out);
    // A source has no inputs: what it is given changes nothing.
    virtual HRESULT OnSetInputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    // The media cache's news: media of these contents changed.
    HRESULT OnChannelEvents(ULONG count, const tagVUSKChannelEvent* events);
    BOOL ListenerRegistered() const { return m_bListenerRegistered; }
    // Notifications of a changed output sent so far.
    ULONG OutputNotices() const { return m_nOutputNotices.load(); }

    HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values) override;
    HRESULT OnNewSampleRate() override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnLoadState(IStream* stream) override;
    HRESULT OnSaveState(IStream* stream, BOOL clearDirty) override;
    HRESULT OnGetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT OnRender() override { return E_NOTIMPL; }
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnHandleEvent(REFGUID eventId, void* data) override;
    // Reads the span [start, stop] (rounded out to samples) as one block.
    HRESULT ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out);
    // The parts of [start, start + duration] (source seconds) that media at
    // `rate` cover: mode 0 any media, 1 media with a stream, 2 streams short
    // enough to show without a waveform file (0xD62E3001 for a longer one).
    // A failing match is answered as it is.
    HRESULT GetCoveredRegion(double start, double duration, double rate, int mode, std::vector<KQCoveredSpan>& region);
    HRESULT IsAvailableAtRate(double rate);
    HRESULT ConvertToRate(double rate);
    HRESULT IsWaveformAvailable();
    // Asks for the waveform files of the pieces too long to show without one:
    // S_OK when it asked for one, 1 when none was needed.
    HRESULT GenerateWaveform();
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_AudioReader;
        return S_OK;
    }

    // The faces' operations.
    HRESULT GetFormat(CAudioChannelConfig* layout);
    HRESULT SetFormat(const CAudioChannelConfig* layout);
    HRESULT GetSpan(tagKQTIMESPAN* span);
    // The output aliases over the two days of the timeline.
    HRESULT GetAliases(IKQEnumGraphDataAliases** out);
    HRESULT SetTimeWindow(const tagKQTIMESPAN* span);
    HRESULT GetMaxTimeWindow(tagKQTIMESPAN* span);
    HRESULT SetConsumer(const OVT_CONSUMER* consumer);
    HRESULT GetConsumer(OVT_CONSUMER* consumer);
    HRESULT GetMediaSource(IOvtTCMediaSource** source);
    HRESULT MapTime(double in, double* out, bool up);
    // Tells the media cache the stretch of the channel the window uses
    // (source time); 0 without a media cache.
    HRESULT ReportChannelRange();
    // The frame-rate conversion mode (an exchange; a change drops the aliases).
    LONG SetConversionMode(LONG mode);
    LONG GetConversionMode();
    // E_INVALIDARG unless the format is media based.
    HRESULT SetSourceFrameRate(tagKQTIMEFORMAT format);
    double GetSourceFrameRate();

    // The failure of port creation, which leaves the reader unusable.
    HRESULT ConstructionResult() const { return m_pOutput ? S_OK : E_OUTOFMEMORY; }

    // The name of the converted media of `source` at `rate` in `buffer`
    // (`capacity` characters): the project's folder, else the source's own,
    // the name with "@" the rate in kHz, "-" four hex digits from the clock
    // (stepped on while a file of that name exists) and, unless
    // `withoutExtension`, the source's extension. A name that does not fit
    // is refused (STG_E_INVALIDNAME) and the buffer left empty.
    static HRESULT MakeConversionPath(const wchar_t* source, double rate, wchar_t* buffer, size_t capacity,
                                      BOOL withoutExtension);
    // The clock the names' digits come from; null restores the system's.
    static void SetConversionClock(void (*clock)(FILETIME* now));
    // The tail of a converted file's name, "@<kHz>-<hash>": the rate in kHz
    // and 16 bits of the conversion clock's time.
    static std::wstring ConversionTail(double rate);
    // The folder for converted media of the project; empty: the source's.
    static void SetConversionFolder(const wchar_t* folder);
    // Withdraws the reader from every background request it made.
    void CancelRenderRequests();
    // Takes the final statuses of the reader's requests of `kind` out of its
    // list: the last failure or success code walked, 0x562E3001 while one is
    // pending, 0 when none is listed.
    HRESULT ReapRequests(LONG kind);
    // Adds a background request with the reader as its sink and lists it.
    HRESULT AddRenderRequest(tagATBGRequest& request);
    int PendingRequestCount();
    void SetRenderer(CATBGRenderer* renderer) { m_pRenderer = renderer; }

    // For the tests and the jobs: what the reader holds now.
    double ProjectRate();
    BOOL Failed() const { return m_bFailed.load(); }
    BOOL AliasesValid();
    // The frame-rate family the source aliases were built for (12 while no
    // piece named one).
    int AliasFamily();
    void SetSourceLength(BOOL value);
    const KQReaderChannel& MediaChannel() const { return m_channel; }
    ULONG CaptureBitDepth();

private:
    void Setup();
    // True when the region covers the consumer's whole span.
    bool CoversConsumer(const std::vector<KQCoveredSpan>& region);
    KQReaderAudioRequest MakeRequest(double start, double stop, double rate);
    // Frees the listener and callback faces (at destruction).
    void DestroyChannelListener();
    // The face the media cache calls back when it wants the used stretches;
    // E_NOINTERFACE for any other interface.
    HRESULT QueryAliasCallback(REFIID riid, void** ppv);
    // Detaches from and releases the media cache of the project.
    void DropAliasManager();
    // Finds the pieces of media that cover the consumer's span and keeps one
    // alias per piece, preferring media of the project's frame-rate family;
    // nothing is done while the aliases are valid. The caller holds the lock.
    HRESULT BuildSourceAliases();
    // The frame-rate family of the quality a lookup named (12 for none).
    static HRESULT QualityFamily(const GUID& quality, int& family);
    // The object walk over the media pieces; the caller holds the lock.
    HRESULT ReadPieces(const tagKQGRAPHPARAM* param, DWORD sampleType, tagKQGRAPHDATA* data);
    // Binds the source of the stored consumer; the caller holds the lock.
    HRESULT BindSource();
    void ReadRate(double& rate);

    class XKQAudioSource final : public IKQAudioSource {
    public:
        CAudioReader* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetFormat(CAudioChannelConfig* layout) override { return Owner()->GetFormat(layout); }
        STDMETHODIMP SetFormat(const CAudioChannelConfig* layout) override { return Owner()->SetFormat(layout); }
        STDMETHODIMP IsAvailableAtRate(double rate) override { return Owner()->IsAvailableAtRate(rate); }
        STDMETHODIMP ConvertToRate(double rate) override { return Owner()->ConvertToRate(rate); }
        STDMETHODIMP IsWaveformAvailable() override { return Owner()->IsWaveformAvailable(); }
        STDMETHODIMP GenerateWaveform() override { return Owner()->GenerateWaveform(); }
        STDMETHODIMP ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out) override
        {
            return Owner()->ReadAudio(ratio, times, out);
        }
        STDMETHODIMP GetSpan(tagKQTIMESPAN* span) override { return Owner()->GetSpan(span); }
        STDMETHODIMP GetAliases(IKQEnumGraphDataAliases** out) override { return Owner()->GetAliases(out); }
    };
    class XOvtConsumer final : public IOvtConsumer {
    public:
        CAudioReader* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP SetConsumer(const OVT_CONSUMER* consumer) override { return Owner()->SetConsumer(consumer); }
        STDMETHODIMP GetConsumer(OVT_CONSUMER* consumer) override { return Owner()->GetConsumer(consumer); }
        STDMETHODIMP GetMediaSource(IOvtTCMediaSource** source) override { return Owner()->GetMediaSource(source); }
    };
    class XMFTimeWindow final : public IKQSourceWindow {
    public:
        CAudioReader* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetWindowSpan(tagKQTIMESPAN* span) override { return Owner()->GetSpan(span); }
        STDMETHODIMP SetWindowSpan(const tagKQTIMESPAN* span) override { return Owner()->SetTimeWindow(span); }
        STDMETHODIMP GetRenderingSpan(tagKQTIMESPAN* span) override { return Owner()->GetMaxTimeWindow(span); }
    };
    class XKQGraphDataAliases final : public IKQGraphDataAliases {
    public:
        CAudioReader* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override
        {
            return Owner()->OnGetOutputAliases(port, CKQSpan(start, stop), out);
        }
        STDMETHODIMP SetInputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases* aliases) override
        {
            return Owner()->OnSetInputAliases(port, CKQSpan(start, stop), aliases);
        }
    };
    class XSourceMediaInfo final : public IKQSourceMediaInfo {
    public:
        CAudioReader* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP MapTimeUp(double in, double* out) override { return Owner()->MapTime(in, out, true); }
        STDMETHODIMP MapTimeDown(double in, double* out) override { return Owner()->MapTime(in, out, false); }
    };

    XKQAudioSource m_xKQAudioSource;
    XOvtConsumer m_xOvtConsumer;
    XMFTimeWindow m_xMFTimeWindow;
    XKQGraphDataAliases m_xKQGraphDataAliases;
    XSourceMediaInfo m_xSourceMediaInfo;

    CRITICAL_SECTION m_lock;
    CKQTimeSpan m_window{0.0, CKQTimeSpan::HugePositive.GetStop().GetSeconds()};
    CAudioChannelConfig m_layout;
    OVT_CONSUMER m_consumer{};
    bool m_bConsumerSet = false;
    IOvtTCMediaSource* m_pSource = nullptr;
    CKQPortOut* m_pOutput = nullptr;
    KQReaderChannel m_channel{};
    IAliasManager* m_pAliasManager = nullptr;
    BOOL m_bListenerRegistered = FALSE;
    std::atomic<ULONG> m_nOutputNotices{0};
    // The reader's listener face for the media cache; its count is the reader's.
    IUnknown* m_pChannelListener = nullptr;
    // The reader's callback face for the media cache; its count is the reader's.
    IUnknown* m_pAliasCallback = nullptr;
    BOOL m_bAliasesValid = FALSE;
    // One alias per piece of media over the consumer's span, in timeline time.
    CKQDataAliasArray m_aliases;
    int m_nAliasFamily = KQTF_AUDIO_SAMPLES;
    int m_nProjectFamily = KQTF_AUDIO_SAMPLES;
    int m_nSourceFamily = KQTF_AUDIO_SAMPLES;
    std::atomic<LONG> m_nConversionMode{1};
    ULONG m_nBitDepth = 24;
    ULONG m_nCaptureBitDepth = 24;
    std::atomic<BOOL> m_bFailed{FALSE};
    BOOL m_bSourceLength = FALSE;
    double m_dRate = 48000.0;
    CKQInt32Array m_requests;
    CATBGRenderer* m_pRenderer = nullptr;
};

HRESULT CreateAudioReader(REFIID riid, void** out);

} // namespace sonvar
