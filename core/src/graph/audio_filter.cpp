/*
 * Holds one input and one output block for an audio filter, each as a pair of references to the
 * same object: its IKQAudio face and its DSP face. SetInput and SetOutput both go through
 * TakeData, which fills a pair completely or leaves it null, while Cleanup and the destructor
 * empty the pairs through Drop. Setup records the channel layout, and Verify looks at the input
 * pair alone. CKQAudioTBEffect answers one more interface and leaves other requests to the filter.
 */
#include "corbel/audio_filter.h"

#include <corbel/kq_audio.h>

#include <algorithm>

namespace {

constexpr const GUID& kAudioDspIid = IID_IKQAudioDSP;

template <class T> T* SharedReference(T* p)
{
    if (p)
        p->AddRef();
    return p;
}

} // namespace

// The copy shares the other filter's input blocks, so each pointer gets its own reference here to
// balance the Release in the destructor.
CKQAudioFilter::CKQAudioFilter(const CKQAudioFilter& other)
    : CKQPlugInEffect(other), IKQAudioFilter(), IKQAudioExecutionMode(), IKQGraphDataAliases(),
      m_pInput(SharedReference(other.m_pInput)), m_pInputDSP(SharedReference(other.m_pInputDSP)),
      m_ulChannels(other.m_ulChannels), m_ulChannelMask(other.m_ulChannelMask)
{
}

CKQAudioFilter::~CKQAudioFilter()
{
    Drop(m_pInput, m_pInputDSP);
    Drop(m_pOutput, m_pOutputDSP);
}

STDMETHODIMP CKQAudioFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    // The cast picks the base whose vtable the caller expects; with several interface bases these
    // addresses differ, so a plain "this" would not do.
    if (riid == IID_IKQEffect || riid == IID_IKQAudioFilter)
        face = static_cast<IKQAudioFilter*>(this);
    else if (riid == IID_IKQAudioExecutionMode)
        face = static_cast<IKQAudioExecutionMode*>(this);
    else if (riid == IID_IKQGraphDataAliases)
        face = static_cast<IKQGraphDataAliases*>(this);
    if (!face)
        return CKQPlugInEffect::QueryInterface(riid, ppv);
    *ppv = face;
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQAudioFilter::SetSampleRate(double rate)
{
    m_dCurveAliasParam = rate;
    ReleaseStateAliases();
    return S_OK;
}

STDMETHODIMP CKQAudioFilter::Setup(WAVEFORMATEX* format, ULONG value)
{
    if (!format)
        return E_POINTER;
    // A format with more channels than k_ulMaxChannels is accepted, but only that many are
    // recorded.
    m_ulChannels = std::min<ULONG>(format->nChannels, k_ulMaxChannels);
    m_ulChannelMask = 0;
    // Only the extensible record carries a channel mask behind its base, and
    // only when its size says the caller's record reaches that far.
    constexpr WORD kExtensionSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    // The extension is 22 bytes (40 less 18), so a cbSize of 0 leaves the mask at 0.
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= kExtensionSize)
        m_ulChannelMask = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format)->dwChannelMask;
    m_ulSetupValue = value;
    return S_OK;
}

STDMETHODIMP CKQAudioFilter::Cleanup()
{
    m_ulSetupValue = 0;
    Drop(m_pInput, m_pInputDSP);
    Drop(m_pOutput, m_pOutputDSP);
    return S_OK;
}

// Takes the pointers by reference and nulls them, so that Cleanup followed by the destructor
// releases each block once.
void CKQAudioFilter::Drop(IKQAudio*& audio, IUnknown*& dsp)
{
    if (audio)
        audio->Release();
    if (dsp)
        dsp->Release();
    audio = nullptr;
    dsp = nullptr;
}

HRESULT CKQAudioFilter::TakeData(IUnknown* data, IKQAudio*& audio, IUnknown*& dsp)
{
    // The old pair goes first, so null data (S_FALSE) and a failed query (E_FAIL) both leave the
    // slot empty.
    Drop(audio, dsp);
    if (!data)
        return S_FALSE;
    IKQAudio* block = nullptr;
    IUnknown* processing = nullptr;
    if (FAILED(data->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(&block))))
        block = nullptr;
    if (FAILED(data->QueryInterface(kAudioDspIid, reinterpret_cast<void**>(&processing))))
        processing = nullptr;
    // One face without the other is of no use here, so the half that was obtained is released
    // again.
    if (!block || !processing) {
        Drop(block, processing);
        return E_FAIL;
    }
    audio = block;
    dsp = processing;
    return S_OK;
}

STDMETHODIMP CKQAudioFilter::SetInput(IUnknown* data)
{
    return TakeData(data, m_pInput, m_pInputDSP);
}

STDMETHODIMP CKQAudioFilter::SetOutput(IUnknown* data)
{
    return TakeData(data, m_pOutput, m_pOutputDSP);
}

STDMETHODIMP CKQAudioFilter::Verify()
{
    if (!m_pInput || !m_pInputDSP)
        return E_FAIL;
    return m_pInput->GetChannelBuffer(0) ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CKQAudioFilter::SetBypass(int bypass)
{
    m_bBypass = bypass;
    return S_OK;
}

STDMETHODIMP CKQAudioFilter::GetOutputAliases(IUnknown*, double start, double stop, IKQEnumGraphDataAliases** out)
{
    return OutputAliases(start, stop, out);
}

STDMETHODIMP CKQAudioTBEffect::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IKQAudioTBEffect)
        return CKQAudioFilter::QueryInterface(riid, ppv);
    *ppv = static_cast<IKQAudioTBEffect*>(this);
    AddRef();
    return S_OK;
}
