// The audio cache operator: keeps the rendered audio of its input in a cache
// media channel named after the input's content identity, and answers
// requests from that channel through an embedded audio reader once the
// channel holds the whole cached span at the project rate.
#pragma once

#include "bg_renderer.h"
#include "monadic_op.h"
#include "operator_factory.h"
#include "render_manager.h"

#include <sonvar/audio_source.h>

#include <pendra/graph_codes.h>

#include <kestral/time_span.h>
#include <ovt/channels.h>
#include <platform/sync.h>

#include <atomic>

namespace sonvar {

// {6E0C7A51-3B2D-4E8F-9A61-2C5D7B1E4F30}: the audio cache's own plug (status
// and cached span); the image operators' plug of the same role has other slots.
DEFINE_GUID(IID_IKQAudioCachePlug, 0x6E0C7A51, 0x3B2D, 0x4E8F, 0x9A, 0x61, 0x2C, 0x5D, 0x7B, 0x1E, 0x4F, 0x30);
// The cache's completeness changed.
inline constexpr const GUID& KQGRAPHNOTIFY_CACHECOMPLETE = KQNOTIFY_CACHECOMPLETE;

struct IKQAudioCachePlug : IUnknown {
    // 1 empty span, 0 no media, 2 complete, 8 hardware render pending, 4 not complete.
    STDMETHOD(GetStatus)() PURE;
    // S_FALSE when the span is the cached one already.
    STDMETHOD(SetSpan)(const tagKQTIMESPAN* span) PURE;
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;

protected:
    ~IKQAudioCachePlug() = default;
};

// The states of the cache's channel.
enum : LONG {
    KQCACHE_NOMEDIA = 0,
    KQCACHE_INCOMPLETE = 1,
    KQCACHE_RENDERING = 2,
    KQCACHE_COMPLETE = 3,
    KQCACHE_DETACHED = 4,
};

constexpr ULONG KQCHUNK_ACHO = 0x4143484F; // "ACHO"
constexpr ULONG KQVERSION_1010 = 0x30313031;

class CAudioCache : public CATMonadicOp {
public:
    explicit CAudioCache(BOOL hardware = FALSE);
    ~CAudioCache() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // Creates the embedded reader (nothing when it exists) and starts it.
    HRESULT Attach();
    void Detach();

    LONG GetStatus();
    HRESULT SetSpan(const tagKQTIMESPAN* span);
    HRESULT GetFormat(CAudioChannelConfig* layout);
    HRESULT SetFormat(const CAudioChannelConfig* layout);
    HRESULT IsAvailableAtRate(double rate);
    HRESULT IsWaveformAvailable();
    HRESULT GenerateWaveform();
    HRESULT ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out);
    HRESULT GetSpan(tagKQTIMESPAN* span);
    HRESULT GetAliases(IKQEnumGraphDataAliases** aliases);

    void Invalidate(bool force);
    LONG Evaluate();
    // Asks the audio control to render the input into the channel: state 2 on success.
    HRESULT StartHardwareRender();
    void FlushNotifications();
    LONG State();
    const GUID& ContentIdentity() const { return m_identity; }
    // The background renderer whose queued conversions hold media back.
    void SetRenderer(CATBGRenderer* renderer) { m_pRenderer = renderer; }

    HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out) override;
    HRESULT OnSetInputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases* aliases) override;
    HRESULT ProcessAudio(IKQAudioDSP*, double) override { return S_OK; }
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnHandleEvent(REFGUID eventId, void* data) override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnNewSampleRate() override;
    HRESULT OnLoadState(IStream* stream) override;
    HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values) override;
    void OnFinalRelease() override;

private:
    IKQAudioSource* Reader();

    class XCachePlug final : public IKQAudioCachePlug {
    public:
        CAudioCache* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetStatus() override { return Owner()->GetStatus(); }
        STDMETHODIMP SetSpan(const tagKQTIMESPAN* span) override { return Owner()->SetSpan(span); }
        STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
        STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
        STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    };
    class XKqAudioSource final : public IKQAudioSource {
    public:
        CAudioCache* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetFormat(CAudioChannelConfig* layout) override { return Owner()->GetFormat(layout); }
        STDMETHODIMP SetFormat(const CAudioChannelConfig* layout) override { return Owner()->SetFormat(layout); }
        STDMETHODIMP IsAvailableAtRate(double rate) override { return Owner()->IsAvailableAtRate(rate); }
        STDMETHODIMP ConvertToRate(double) override { return E_NOTIMPL; }
        STDMETHODIMP IsWaveformAvailable() override { return Owner()->IsWaveformAvailable(); }
        STDMETHODIMP GenerateWaveform() override { return Owner()->GenerateWaveform(); }
        STDMETHODIMP ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out) override
        {
            return Owner()->ReadAudio(ratio, times, out);
        }
        STDMETHODIMP GetSpan(tagKQTIMESPAN* span) override { return Owner()->GetSpan(span); }
        STDMETHODIMP GetAliases(IKQEnumGraphDataAliases** aliases) override { return Owner()->GetAliases(aliases); }
    };
    class XKqRenderNotify final : public IKQRenderNotify {
    public:
        CAudioCache* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP First(ULONG) override { return S_FALSE; }
        STDMETHODIMP Second(int*) override { return S_FALSE; }
        STDMETHODIMP Third(GUID* out) override
        {
            if (!out)
                return E_POINTER;
            *out = GUID{};
            return S_OK;
        }
        STDMETHODIMP ClipRendered(HRESULT, const wchar_t*, ULONG, ULONG, const tagKQTIMESPAN*, IKQHwClip*) override
        {
            Owner()->Invalidate(true);
            return S_OK;
        }
    };
    class XOvtConsumer final : public IOvtConsumer {
    public:
        CAudioCache* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP SetConsumer(const OVT_CONSUMER*) override { return E_NOTIMPL; }
        STDMETHODIMP GetConsumer(OVT_CONSUMER* consumer) override;
        STDMETHODIMP GetMediaSource(IOvtTCMediaSource** source) override;
    };

    XCachePlug m_xCachePlug;
    XKqAudioSource m_xKqAudioSource;
    XKqRenderNotify m_xKqRenderNotify;
    XOvtConsumer m_xOvtConsumer;

    CRITICAL_SECTION m_lock;
    CKQTimeSpan m_span;
    GUID m_identity{};
    CAudioChannelConfig m_format{0, 0};
    OVT_CONSUMER m_consumer{};
    LONG m_state = KQCACHE_DETACHED;
    BOOL m_bHardware;
    BOOL m_bSuspended = FALSE;
    std::atomic<LONG> m_bDirtyPending{0};
    std::atomic<LONG> m_bCompletePending{0};
    BOOL m_bLastComplete = FALSE;
    BOOL m_bPropertyRegistered = FALSE;
    IKQAudioSource* m_pReader = nullptr;
    CATBGRenderer* m_pRenderer = nullptr;
    CKQDataAliasArray m_inputAliases;
};

// A new cache attached to its reader, as the class factory makes it.
HRESULT KQCreateAudioCache(REFIID riid, void** out);

class CAudioCacheFactory final : public COperatorFactory {
public:
    CAudioCacheFactory() : COperatorFactory(&KQCreateAudioCache) {}
};

// The class identifier of the reader the cache embeds; tests point it at a fake.
void KQSetCacheReaderClass(const GUID* clsid);

} // namespace sonvar
