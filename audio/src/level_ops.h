// The fade and gain operators: one animatable level each, sampled every
// 10 ms of the block into a gain envelope that the block applies.
#pragma once

#include "monadic_op.h"

#include <pendra/kq_var.h>

#include <vector>

// {B56DAFF0-65B8-11CF-A289-00AA005C0CC3}
DEFINE_GUID(CLSID_ATFadeOp, 0xB56DAFF0, 0x65B8, 0x11CF, 0xA2, 0x89, 0x00, 0xAA, 0x00, 0x5C, 0x0C, 0xC3);
// {B56DAFF1-65B8-11CF-A289-00AA005C0CC3}
DEFINE_GUID(CLSID_ATFadeOpPropPage, 0xB56DAFF1, 0x65B8, 0x11CF, 0xA2, 0x89, 0x00, 0xAA, 0x00, 0x5C, 0x0C, 0xC3);
// {CE40EEF0-CC49-11CE-A267-00AA005C0CC3}
DEFINE_GUID(CLSID_ATGainOp, 0xCE40EEF0, 0xCC49, 0x11CE, 0xA2, 0x67, 0x00, 0xAA, 0x00, 0x5C, 0x0C, 0xC3);
// {CE766A80-CC49-11CE-A267-00AA005C0CC3}
DEFINE_GUID(CLSID_ATGainOpPropPage, 0xCE766A80, 0xCC49, 0x11CE, 0xA2, 0x67, 0x00, 0xAA, 0x00, 0x5C, 0x0C, 0xC3);
// {F2370461-6F0A-11D0-A565-00A02419032E}
DEFINE_GUID(IID_IKQXFade, 0xF2370461, 0x6F0A, 0x11D0, 0xA5, 0x65, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);

struct IKQXFade : IUnknown {
    STDMETHOD(SetCurveSource)(IUnknown* source) PURE;
    STDMETHOD(GetCurve)(IUnknown** curve) PURE;

protected:
    ~IKQXFade() = default;
};

namespace sonvar {

constexpr DISPID KQDISPID_FADE_IN = 2022;
constexpr DISPID KQDISPID_FADE_AMOUNT = 2024;
constexpr DISPID KQDISPID_GAIN = 2001;
constexpr DISPID KQDISPID_INVERTPHASE = 2043;
// The fade's own chunk after the operator's state: version "0010".
constexpr ULONG KQFADE_CHUNK_VERSION = 0x30313030;

// The envelope of one block from S to E: a point every 10 * trunc(R / 1000)
// samples from S, and one at E unless the last falls on it. `value` gives the
// gain at a sample position. R must be at least 1000.
template <class Value>
std::vector<tagKQAudioEnvelopePoint> KQBuildGainEnvelope(LONGLONG first, LONGLONG end, double rate, Value value)
{
    std::vector<tagKQAudioEnvelopePoint> points;
    const auto step = static_cast<LONGLONG>(10 * static_cast<LONGLONG>(rate / 1000.0));
    if (step <= 0)
        return points;
    const LONGLONG span = end - first;
    const LONGLONG steps = span > 0 ? static_cast<LONGLONG>(static_cast<std::int32_t>(std::min<LONGLONG>(span, 0x7FFFFFFF)) / step) : 0;
    points.reserve(static_cast<std::size_t>(steps) + 2);
    for (LONGLONG i = 0; i <= steps; ++i) {
        const LONGLONG position = first + i * step;
        points.push_back({position, static_cast<float>(value(position)), 0});
    }
    if (points.back().position < end)
        points.push_back({end, static_cast<float>(value(end)), 0});
    return points;
}

class CATFadeOp : public CATMonadicOp {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    CATFadeOp();
    ~CATFadeOp() override;

    // The cross-fade face, then the operator's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    const GUID* GetPropPageIDs(ULONG& count) override;
    HRESULT OnInitialize(void* data) override;
    HRESULT OnPropertyChange(DISPID dispid, ULONG flags) override;
    HRESULT ProcessAudio(IKQAudioDSP* block, double start) override;
    HRESULT OnLoadState(IStream* stream) override;
    HRESULT OnSaveState(IStream* stream, BOOL clearDirty) override;
    HRESULT OnGetSizeMax(ULARGE_INTEGER* size) override;

    // The curve's value at a timeline time.
    double GetAmount(double time);
    HRESULT SetAmount(double time, double value);
    // The curve's F-curve object (null and S_FALSE without one).
    HRESULT GetFadeCurve(IUnknown** curve);
    CKqDoubleVar& Variable() { return m_fade; }

    static HRESULT DispGetAmount(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value);
    static HRESULT DispSetAmount(COleComponentEx& self, const VARIANT& value);
    static HRESULT DispGetFadeIn(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value);

private:
    class XCrossFade final : public IKQXFade {
    public:
        CATFadeOp* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP SetCurveSource(IUnknown* source) override;
        STDMETHODIMP GetCurve(IUnknown** curve) override;
    };

    XCrossFade m_xCrossFade;
    CKqDoubleVar m_fade{KQSEGMENT_CUBIC};
};

class CATGainOp : public CATMonadicOp {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    CATGainOp();
    ~CATGainOp() override;

    const GUID* GetPropPageIDs(ULONG& count) override;
    HRESULT OnInitialize(void* data) override;
    HRESULT ProcessAudio(IKQAudioDSP* block, double start) override;
    HRESULT OnLoadState(IStream* stream) override;

    // dB at a timeline time.
    double GetGain(double time);
    HRESULT SetGain(double time, double db);
    BOOL GetInvertPhase();
    HRESULT SetInvertPhase(BOOL invert);
    CKqDoubleVar& Variable() { return m_gain; }

    static HRESULT DispGetGain(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value);
    static HRESULT DispSetGain(COleComponentEx& self, const VARIANT& value);
    static HRESULT DispGetInvert(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value);
    static HRESULT DispSetInvert(COleComponentEx& self, const VARIANT& value);

private:
    CKqDoubleVar m_gain{KQSEGMENT_CUBIC};
    BOOL m_bInvertPhase = FALSE;
};

} // namespace sonvar
