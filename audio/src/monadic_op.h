// The base of the module's one-input, one-output audio operators (EQ, fade,
// gain): a filter operator that pulls each block from its input and lets the
// concrete operator process the samples in place, wraps its input's
// expression, passes notifications on, keeps the data aliases of its input,
// state and output and follows the project sample rate.
#pragma once

#include "alias_state.h"

#include <sonvar/audio_dsp.h>
#include <sonvar/audio_graph.h>

#include <corbel/alias_enumerator.h>
#include <corbel/audio_filter.h>
#include <pendra/filter_oper.h>

#include <atomic>

struct IKQImage;

namespace sonvar {

constexpr DISPID KQDISPID_THUMBNAIL = 5300;
constexpr DISPID KQDISPID_EXECUTIONMODE = 2045;

// The lowest project rate the operators take: below it the envelope step
// (ten samples per millisecond) would be zero.
constexpr double kMinimumSampleRate = 1000.0;

class CATMonadicOp : public CFilter {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    CATMonadicOp(UINT nameId, REFGUID effectId);
    ~CATMonadicOp() override;

    // The execution-mode and data-alias faces, then the filter's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // The class the operator was made as (its effect identifier).
    HRESULT GetClassID(CLSID* clsid) override;

    virtual HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out);
    virtual HRESULT OnSetInputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    virtual HRESULT OnRequestExpr(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT RegisterContentProperties();
    virtual HRESULT UnregisterContentProperties();
    // S_FALSE here: the concrete operators process.
    virtual HRESULT ProcessAudio(IKQAudioDSP* block, double start);
    virtual HRESULT GetThumbnail(IKQImage* image);

    BOOL OnIsIntrinsicallyDynamic() override { return TRUE; }
    HRESULT GetUserNameW(wchar_t** name) override;
    HRESULT OnPropertyChange(DISPID dispid, ULONG flags) override;
    HRESULT OnNewSampleRate() override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnRender() override { return E_NOTIMPL; }
    HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // The rate processing uses; a rate below 1000 is refused and the
    // previous one kept (E_INVALIDARG).
    HRESULT SetSampleRate(double rate);
    double GetSampleRate();
    // Only 3 asks the audio hardware whether it executes the effect.
    void SetExecutionContext(ULONG context);
    LONG GetExecutionModeValue();
    BOOL GetAutomaticKeyMode() const { return m_bAutoKeyMode.load(); }
    BOOL GetChangesPending() const { return m_bChangesPending.load(); }
    BOOL GetHardwareExecution() const { return m_bHardwareExecution.load(); }

    static HRESULT DispGetExecutionMode(COleComponentEx& self, const DISPPARAMS&, VARIANT& value);
    static HRESULT DispSetExecutionMode(COleComponentEx&, const VARIANT&) { return S_OK; }
    static HRESULT DispThumbnail(COleComponentEx& self, const VARIANT* args, UINT count, VARIANT& result);

protected:
    // Raised by the setters of the concrete operators unless a load runs.
    void MarkChanged();
    // The operator's span [start, start + duration] in seconds.
    CKQTimeSpan OperatorSpan();
    HRESULT SendDirty(ULONG extraFlags);
    void RunHardwareCheck();

    class XExecutionMode final : public IKQAudioExecutionMode {
    public:
        CATMonadicOp* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP IsModeSupported(REFGUID mode) override;
        STDMETHODIMP GetMode(GUID* mode) override;
        STDMETHODIMP SetMode(REFGUID mode) override;
    };
    class XKQGraphDataAliases final : public IKQGraphDataAliases {
    public:
        CATMonadicOp* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop,
                                      IKQEnumGraphDataAliases** out) override
        {
            return Owner()->OnGetOutputAliases(port, CKQSpan(start, stop), out);
        }
        STDMETHODIMP SetInputAliases(IUnknown* port, double start, double stop,
                                     IKQEnumGraphDataAliases* aliases) override
        {
            return Owner()->OnSetInputAliases(port, CKQSpan(start, stop), aliases);
        }
    };

    XExecutionMode m_xExecutionMode;
    XKQGraphDataAliases m_xKQGraphDataAliases;
    CAudioAliasState m_aliases;
    CKQPortIn* m_pInput = nullptr;
    CKQPortOut* m_pOutput = nullptr;
    UINT m_nNameId;
    const GUID m_classId;
    std::atomic<BOOL> m_bChangesPending{FALSE};
    std::atomic<BOOL> m_bExecutionMode{FALSE};
    std::atomic<BOOL> m_bAutoKeyMode{FALSE};
    std::atomic<BOOL> m_bHardwareExecution{FALSE};
    ULONG m_ulExecutionContext = 0;
    double m_dSampleRate = 48000.0;
    HRESULT m_hrConstruct = S_OK;

public:
    // The failure of port creation, which leaves the operator unusable.
    HRESULT ConstructionResult() const { return m_hrConstruct; }
};

// 10^(dB/20) above -144.5 dB, else 0.
double KQDbToLinear(double db);

// Reads a double-typed argument (the time of an animated property).
double KQDispTimeArgument(const DISPPARAMS& args);

} // namespace sonvar
