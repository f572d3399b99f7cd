// The clip operator of audio tracks: places an audio source at a position of
// its track, keeps the clip's channel format and sample rate and answers the
// audio-source and cache questions about its source.
#pragma once

#include "audio_cache.h"
#include "operator_factory.h"

#include <sonvar/audio_source.h>

#include <corbel/notifier.h>

#include <pendra/tl_opers.h>

namespace sonvar {

constexpr ULONG KQCHUNK_ACLP = 0x41434C50;   // "ACLP"
constexpr ULONG KQVERSION_1020 = 0x30313032; // the layout-code form with a time warp
// The current form: a channel count and, after the rest, the speaker mask.
constexpr ULONG KQVERSION_1030_CLIP = 0x30313033;

class CAudioClip : public CClipOper {
public:
    CAudioClip();
    // A clone: the source's clip state, the clip's own services and flags.
    CAudioClip(const CAudioClip& source);
    CAudioClip& operator=(const CAudioClip&) = delete;
    ~CAudioClip() override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnIsDirty() override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetFormat(CAudioChannelConfig* layout);
    HRESULT SetFormat(const CAudioChannelConfig* layout);
    LONG GetCacheStatus();
    double SampleRate() const { return m_dSampleRate; }
    const CAudioChannelConfig& StoredFormat() const { return m_format; }

    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

    // The cache plug is the first of caches C, B and A; other faces are the source's.
    HRESULT OnGetSource(REFIID riid, IUnknown** source) override;
    // A nested timeline gets cache A, and with its time warp the warp and
    // cache B, before the user's effects; any other source gets none.
    HRESULT OnSetSource(IUnknown* source) override;
    // User effects go after the clip's own nodes and take the clip's layout.
    HRESULT OnInsertFilter(ULONG index, IUnknown* filter) override;
    // The audio carries outer sample positions: the clip's start is added.
    HRESULT OnRequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnRenderData(const CKQTimeSpan& span) override;
    HRESULT OnSetStart(double start) override;
    HRESULT OnSetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnHandleEvent(REFGUID event, void* context) override;
    // Cross-fade nodes share one layer above the clip's effects and read the
    // clip's source; the layer goes with its last node.
    HRESULT InsertCrossFadeNode(IUnknown* node);
    HRESULT RemoveCrossFadeNode(IUnknown* node);
    ULONG CrossFadeUsers() const { return m_ulCrossFadeUsers; }
    // The hardware cache on a layer of its own above everything, fed from the source.
    HRESULT MakeHardwareCache();
    HRESULT RemoveHardwareCache();
    HRESULT OnRebuild() override;
    // The project's rate and the application's state, as the notifier tells them.
    HRESULT OnPropertyNotify(const wchar_t* name, ULONG count, const VARIANT* values);
    BOOL ApplicationActive() const { return m_bAppActive; }
    // The clip's start on its track in whole samples at the clip's rate.
    LONGLONG OffsetSamples();
    ULONG InternalNodeCount() const { return m_ulInternalNodes; }
    ULONG RenderFlags() const { return m_ulRenderFlags; }

private:
    // Cache B, else cache A, else the source's audio face (with a reference).
    IKQAudioSource* AudioTarget();
    // A cache made, initialised and put in as the next internal filter.
    HRESULT InsertCache(IUnknown** cache);
    HRESULT InsertInternal(IUnknown* node);
    void RemoveInternal(IUnknown** node);
    // The project's rate and the application's state read, and the notifier told.
    void Listen();
    // Gives the caches the span of the source, through the warp for cache B.
    void SpanCaches();

    class XKqAudioSource final : public MENestedFace<CAudioClip, IKQAudioSource> {
    public:
        using MENestedFace::MENestedFace;
        STDMETHODIMP GetFormat(CAudioChannelConfig* layout) override { return m_outer->GetFormat(layout); }
        STDMETHODIMP SetFormat(const CAudioChannelConfig* layout) override { return m_outer->SetFormat(layout); }
        STDMETHODIMP IsAvailableAtRate(double rate) override;
        STDMETHODIMP ConvertToRate(double rate) override;
        STDMETHODIMP IsWaveformAvailable() override;
        STDMETHODIMP GenerateWaveform() override;
        STDMETHODIMP ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out) override;
        STDMETHODIMP GetSpan(tagKQTIMESPAN* span) override;
        STDMETHODIMP GetAliases(IKQEnumGraphDataAliases**) override { return E_NOTIMPL; }
    };
    class XCachePlug final : public MENestedFace<CAudioClip, IKQAudioCachePlug> {
    public:
        using MENestedFace::MENestedFace;
        STDMETHODIMP GetStatus() override { return m_outer->GetCacheStatus(); }
        STDMETHODIMP SetSpan(const tagKQTIMESPAN*) override { return E_NOTIMPL; }
        STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
        STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
        STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    };

    class XKqNotifySink final : public MENestedFace<CAudioClip, IKqNotifySink> {
    public:
        using MENestedFace::MENestedFace;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
        {
            return m_outer->OnPropertyNotify(name, count, values);
        }
    };

    XKqAudioSource m_xKqAudioSource{this};
    XKqNotifySink m_xNotifySink{this};
    BOOL m_bAppActive = TRUE;
    bool m_bListening = false;
    XCachePlug m_xCachePlug{this};
    double m_dSampleRate = 48000.0;
    CAudioChannelConfig m_format;
    ULONG m_ulRenderFlags = 1;
    IUnknown* m_pCacheA = nullptr;
    IUnknown* m_pCacheB = nullptr;
    IUnknown* m_pCacheC = nullptr;
    IUnknown* m_pTimeWarp = nullptr;
    ULONG m_ulInternalNodes = 0;
    ULONG m_ulCrossFadeUsers = 0;
};

class CAudioClipFactory final : public COperatorFactory {
public:
    CAudioClipFactory() : COperatorFactory(&KQCreateOperator<CAudioClip>) {}
};

} // namespace sonvar
