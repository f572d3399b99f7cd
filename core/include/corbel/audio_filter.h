// The bases of audio effect plug-ins. A host sets the sample rate and the
// sample format, hands over input and output audio blocks, checks the setup
// with Verify and asks for a range of samples with Execute; the derived
// filter does the processing. Both bases report the data aliases of their
// output, and CKQAudioTBEffect maps times between its output and its input.
#pragma once

#include <corbel/image_effect.h>

struct WAVEFORMATEX;
struct IKQAudio;

// {EC816081-B895-11CF-82E2-00A024191BAD}
DEFINE_GUID(IID_IKQAudioFilter, 0xEC816081, 0xB895, 0x11CF, 0x82, 0xE2, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {4B2B775F-12B4-11D2-8D7B-00A0C9615DAF}
DEFINE_GUID(IID_IKQAudioExecutionMode, 0x4B2B775F, 0x12B4, 0x11D2, 0x8D, 0x7B, 0x00, 0xA0, 0xC9, 0x61, 0x5D, 0xAF);
// {EE69CC30-C317-11D0-83BC-00A024191A84}
DEFINE_GUID(IID_IKQAudioTBEffect, 0xEE69CC30, 0xC317, 0x11D0, 0x83, 0xBC, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);

struct IKQAudioFilter : IKQEffect {
    STDMETHOD(SetDefaults)() PURE;
    STDMETHOD(Setup)(WAVEFORMATEX* format, ULONG value) PURE;
    STDMETHOD(Cleanup)() PURE;
    STDMETHOD(SetInput)(IUnknown* data) PURE;
    STDMETHOD(SetOutput)(IUnknown* data) PURE;
    STDMETHOD(Verify)() PURE;
    STDMETHOD(Execute)(LONGLONG start, LONGLONG count) PURE;
    STDMETHOD(SetBypass)(int bypass) PURE;

protected:
    ~IKQAudioFilter() = default;
};

struct IKQAudioExecutionMode : IUnknown {
    STDMETHOD(IsModeSupported)(REFGUID mode) PURE;
    STDMETHOD(GetMode)(GUID* mode) PURE;
    STDMETHOD(SetMode)(REFGUID mode) PURE;

protected:
    ~IKQAudioExecutionMode() = default;
};

// The same four time mappings as an image time-based effect's.
struct IKQAudioTBEffect : IUnknown {
    STDMETHOD(TransformToInputTimeSpan)(double start, double stop, double* inStart, double* inStop) PURE;
    STDMETHOD(TransformToOutputTimeSpan)(double start, double stop, double* outStart, double* outStop) PURE;
    STDMETHOD(TransformToInputTime)(double time, double* inTime) PURE;
    STDMETHOD(TransformToOutputTime)(double time, double* outTime) PURE;

protected:
    ~IKQAudioTBEffect() = default;
};

class CKQAudioFilter : public CKQPlugInEffect,
                       public IKQAudioFilter,
                       public IKQAudioExecutionMode,
                       public IKQGraphDataAliases {
public:
    // At most this many channels are processed.
    static constexpr ULONG k_ulMaxChannels = 8;

    CKQAudioFilter() = default;
    // Shares the input; the output, the setup value and the bypass start afresh.
    CKQAudioFilter(const CKQAudioFilter& other);
    ~CKQAudioFilter() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQPlugInEffect::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQPlugInEffect::Release(); }

    // IKQEffect and IKQAudioFilter
    STDMETHODIMP GetInfo(tagKQFxInfo*) override { return E_NOTIMPL; }
    // Every call drops the cached state aliases.
    STDMETHODIMP SetSampleRate(double rate) override;
    STDMETHODIMP SetDefaults() override { return S_OK; }
    STDMETHODIMP Setup(WAVEFORMATEX* format, ULONG value) override;
    STDMETHODIMP Cleanup() override;
    // S_FALSE for null; E_FAIL, with the pair empty, unless the object gives both faces.
    STDMETHODIMP SetInput(IUnknown* data) override;
    STDMETHODIMP SetOutput(IUnknown* data) override;
    // E_FAIL without an input; E_UNEXPECTED when the input holds no samples.
    STDMETHODIMP Verify() override;
    STDMETHODIMP Execute(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHODIMP SetBypass(int bypass) override;

    // IKQAudioExecutionMode: no modes.
    STDMETHODIMP IsModeSupported(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetMode(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMode(REFGUID) override { return E_NOTIMPL; }

    // IKQGraphDataAliases
    STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override;
    STDMETHODIMP SetInputAliases(IUnknown*, double, double, IKQEnumGraphDataAliases*) override { return S_OK; }

protected:
    IKQAudio* m_pInput = nullptr;
    IUnknown* m_pInputDSP = nullptr;
    IKQAudio* m_pOutput = nullptr;
    IUnknown* m_pOutputDSP = nullptr;
    ULONG m_ulChannels = 1;
    ULONG m_ulChannelMask = 0;
    ULONG m_ulSetupValue = 0;
    BOOL m_bBypass = FALSE;

private:
    static HRESULT TakeData(IUnknown* data, IKQAudio*& audio, IUnknown*& dsp);
    static void Drop(IKQAudio*& audio, IUnknown*& dsp);
};

class CKQAudioTBEffect : public CKQAudioFilter, public IKQAudioTBEffect {
public:
    CKQAudioTBEffect() = default;
    CKQAudioTBEffect(const CKQAudioTBEffect& other) : CKQAudioFilter(other) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQAudioFilter::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQAudioFilter::Release(); }

    // Every derived filter maps its own times.
    STDMETHODIMP TransformToInputTimeSpan(double, double, double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP TransformToOutputTimeSpan(double, double, double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP TransformToInputTime(double, double*) override { return E_NOTIMPL; }
    STDMETHODIMP TransformToOutputTime(double, double*) override { return E_NOTIMPL; }
};
