/*
 * Filters float audio blocks in place, one second-order section per channel, and exposes its five
 * parameters as persistent properties. The setters go through SetParameter, which redesigns
 * section 0 and copies its coefficients to the other sections. ProcessAudio takes those
 * coefficients into a private section and pairs them with each channel's stored history. Two locks
 * divide the state: the property lock covers parameters and coefficients, m_processLock covers the
 * histories. Where both are held together, m_processLock is taken first.
 */
#include "eq_op.h"

#include "module_instance.h"

#include <corbel/kq_audio.h>

#include <cmath>
#include <cwchar>
#include <type_traits>

namespace sonvar {

namespace {

template <auto Get> HRESULT GetDouble(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, (static_cast<CATEqOp&>(self).*Get)());
}

// Reads dblVal without looking at the type tag, so the value has to arrive as the VT_R8 that the
// property table declares.
template <auto Set> HRESULT SetDouble(COleComponentEx& self, const VARIANT& value)
{
    return (static_cast<CATEqOp&>(self).*Set)(value.dblVal);
}

HRESULT GetFilterTypeEntry(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<CATEqOp&>(self).GetFilterType());
}

HRESULT SetFilterTypeEntry(COleComponentEx& self, const VARIANT& value)
{
    return static_cast<CATEqOp&>(self).SetFilterType(value.iVal);
}

} // namespace

const KQ_DISPATCH_ENTRY CATEqOp::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY_DESC(KQDISPID_EQ_FILTERTYPE, L"Filter Type", VT_I2, &GetFilterTypeEntry, &SetFilterTypeEntry,
                          IDS_EQ_FILTER_TYPE, KQPROP_PERSIST),
    KQ_DISP_PROPERTY_DESC(KQDISPID_EQ_PASSBANDGAIN, L"PassBand Gain", VT_R8, &GetDouble<&CATEqOp::GetPassBandGain>,
                          &SetDouble<&CATEqOp::SetPassBandGain>, IDS_EQ_GAIN, KQPROP_PERSIST),
    KQ_DISP_PROPERTY_DESC(KQDISPID_EQ_FREQUENCY, L"Frequency", VT_R8, &GetDouble<&CATEqOp::GetFrequency>,
                          &SetDouble<&CATEqOp::SetFrequency>, IDS_EQ_FREQUENCY, KQPROP_PERSIST),
    KQ_DISP_PROPERTY_DESC(KQDISPID_EQ_Q, L"Q", VT_R8, &GetDouble<&CATEqOp::GetQ>, &SetDouble<&CATEqOp::SetQ>,
                          IDS_EQ_Q, KQPROP_PERSIST),
    KQ_DISP_PROPERTY_DESC(KQDISPID_EQ_OUTPUTGAIN, L"Output Gain", VT_R8, &GetDouble<&CATEqOp::GetOutputGain>,
                          &SetDouble<&CATEqOp::SetOutputGain>, IDS_EQ_OUTPUT_GAIN, KQPROP_PERSIST),
    KQ_DISP_END(),
};
KQ_IMPLEMENT_PROPERTIES_MAP(CATEqOp, &CATMonadicOp::GetThisKqPropertiesMap)

CATEqOp::CATEqOp() : CATMonadicOp(IDS_EQ_NAME, CLSID_ATEqOp)
{
    for (CAudioIirFilter& section : m_sections)
        section.Create(2);
    // A virtual call in a constructor reaches this class's own version, so an override in a
    // derived class takes no part here.
    UpdateCoefficients();
}

CATEqOp::~CATEqOp() = default;

const GUID* CATEqOp::GetPropPageIDs(ULONG& count)
{
    static const GUID pages[] = {CLSID_ATEqOpPropPage};
    count = 1;
    return pages;
}

HRESULT CATEqOp::OnInitialize(void* data)
{
    const HRESULT hr = CFilter::OnInitialize(data);
    if (FAILED(hr))
        return hr;
    PropLock();
    m_dQ = 1.0;
    m_dPassBandGain = 0.0;
    m_dOutputGain = 0.0;
    m_dFrequency = 500.0;
    m_nFilterType = 0;
    PropUnLock();
    // The design must follow the new defaults, and the histories are cleared so that no earlier
    // signal rings on through it.
    UpdateCoefficients();
    ResetFilters();
    return S_OK;
}

// The angle w0 is in radians per sample: 500 Hz at a rate of 48000 gives 500 * 2 * pi / 48000,
// about 0.0654. Q and the output gain reach only the peaking design of type 0; the two shelves use
// just the pass-band gain and w0. An unknown type designs nothing, so the present coefficients
// stay and the result is S_OK.
HRESULT CATEqOp::UpdateCoefficients()
{
    PropLock();
    const double w0 = m_dFrequency * 2.0 * M_PI / m_dSampleRate;
    HRESULT hr = S_OK;
    switch (m_nFilterType) {
    case 0:
        hr = m_sections[0].DesignPeakingEq(m_dQ, KQDbToLinear(m_dPassBandGain), w0, KQDbToLinear(m_dOutputGain));
        break;
    case 1:
        m_sections[0].DesignLowShelf(KQDbToLinear(m_dPassBandGain), w0);
        break;
    case 2:
        m_sections[0].DesignHighShelf(KQDbToLinear(m_dPassBandGain), w0);
        break;
    default:
        break;
    }
    for (int i = 1; i < kSections; ++i)
        m_sections[i].CopyCoefficients(m_sections[0]);
    PropUnLock();
    return hr;
}

void CATEqOp::ResetFilters()
{
    // Waits for a block in progress. Without it, ProcessAudio could write an old history back
    // after the reset.
    std::lock_guard hold(m_processLock);
    PropLock();
    for (CAudioIirFilter& section : m_sections)
        section.ResetState();
    PropUnLock();
}

// Stores the value first and designs with it, then rolls back on a refusal. The property lock is
// held across the whole trial, so a getter cannot see a value that is about to be withdrawn.
// UpdateCoefficients takes the same lock again inside, so the lock has to be re-entrant.
template <class T> HRESULT CATEqOp::SetParameter(T& member, T value, DISPID dispid)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return E_INVALIDARG;
    }
    PropLock();
    const T previous = member;
    member = value;
    HRESULT hr = UpdateCoefficients();
    if (hr == E_INVALIDARG) {
        // The section kept its coefficients; the parameter goes back with them.
        member = previous;
        PropUnLock();
        return hr;
    }
    MarkChanged();
    PropUnLock();
    // Listeners are told after the lock is released, so a handler can wait on another thread that
    // needs the properties.
    OnPropertyChange(dispid, 3);
    return S_OK;
}

double CATEqOp::GetQ()
{
    PropLock();
    const double value = m_dQ;
    PropUnLock();
    return value;
}

double CATEqOp::GetPassBandGain()
{
    PropLock();
    const double value = m_dPassBandGain;
    PropUnLock();
    return value;
}

double CATEqOp::GetOutputGain()
{
    PropLock();
    const double value = m_dOutputGain;
    PropUnLock();
    return value;
}

double CATEqOp::GetFrequency()
{
    PropLock();
    const double value = m_dFrequency;
    PropUnLock();
    return value;
}

SHORT CATEqOp::GetFilterType()
{
    PropLock();
    const SHORT value = m_nFilterType;
    PropUnLock();
    return value;
}

HRESULT CATEqOp::SetQ(double q)
{
    return SetParameter(m_dQ, q, KQDISPID_EQ_Q);
}

HRESULT CATEqOp::SetPassBandGain(double db)
{
    return SetParameter(m_dPassBandGain, db, KQDISPID_EQ_PASSBANDGAIN);
}

HRESULT CATEqOp::SetOutputGain(double db)
{
    return SetParameter(m_dOutputGain, db, KQDISPID_EQ_OUTPUTGAIN);
}

HRESULT CATEqOp::SetFrequency(double hz)
{
    return SetParameter(m_dFrequency, hz, KQDISPID_EQ_FREQUENCY);
}

HRESULT CATEqOp::SetFilterType(SHORT type)
{
    return SetParameter(m_nFilterType, type, KQDISPID_EQ_FILTERTYPE);
}

CAudioIirFilter CATEqOp::CoefficientsSnapshot()
{
    CAudioIirFilter copy(2);
    PropLock();
    copy.CopyFrom(m_sections[0]);
    PropUnLock();
    return copy;
}

HRESULT CATEqOp::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    // The angle w0 depends on the rate, so a rate change needs a new design even though no
    // parameter moved.
    const double before = GetSampleRate();
    const HRESULT hr = CATMonadicOp::OnPropertyChanged(name, count, values);
    if (GetSampleRate() != before)
        UpdateCoefficients();
    return hr;
}

HRESULT CATEqOp::OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (param && param->idRequest == KQGRAPHREQ_RESET)
        ResetFilters();
    return CATMonadicOp::OnRequestData(sender, param, data);
}

HRESULT CATEqOp::ProcessAudio(IKQAudioDSP* block, double)
{
    if (!block)
        return E_POINTER;
    CAudioIirFilter work;
    if (FAILED(work.Create(2)))
        return E_OUTOFMEMORY;
    platform::ComPtr<IKQAudio> audio;
    HRESULT hr = block->QueryInterface(IID_IKQAudio, audio.put_void());
    if (FAILED(hr))
        return hr;
    int channels = 0;
    void** buffers = audio->GetChannelBuffers(&channels);
    const ULONG count = audio->GetCount();
    const ULONG tag = audio->GetFormatTag();
    // Blocks of another format or with more than eight channels pass through untouched; S_FALSE
    // tells the caller that nothing was filtered.
    if (tag != WAVE_FORMAT_IEEE_FLOAT || channels <= 0 || channels > kSections || !buffers)
        return S_FALSE;
    PropLock();
    // One copy serves the whole block, so a parameter changed meanwhile takes effect from the next
    // block and all channels stay alike.
    work.CopyCoefficients(m_sections[0]);
    PropUnLock();
    // Render threads may filter blocks at once; the histories are one chain.
    std::lock_guard hold(m_processLock);
    for (int i = 0; i < channels; ++i) {
        if (!buffers[i] || !count)
            continue;
        // The history belongs to the channel index. It is loaded before filtering and stored
        // afterwards, so the next block continues without a break.
        work.CopyState(m_sections[i]);
        work.FilterBiquadInPlace(static_cast<float*>(buffers[i]), count);
        m_sections[i].CopyState(work);
    }
    return S_OK;
}

} // namespace sonvar
