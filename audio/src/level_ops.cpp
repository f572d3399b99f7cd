/*
 * Two audio operators that shape a block's level: a fade whose curve runs from 0 to 1, and a gain
 * in decibels with optional phase inversion. ProcessAudio follows one path in both: get the
 * block's bounds, evaluate the curve into envelope points under the property lock, release the
 * lock, then have the block apply them. The typed setters, which the dispatch setters call, ignore
 * a value equal to the current one and send their notice only after leaving the lock. XCrossFade
 * is an embedded object that reaches its fade through Owner.
 */
#include "level_ops.h"

#include "module_instance.h"

#include <corbel/kq_audio.h>
#include <corbel/stream_helper.h>

#include <cmath>
#include <cstddef>

namespace sonvar {

namespace {

// The block's first and end positions, or the failure of asking for them.
HRESULT BlockBounds(IKQAudioDSP* block, LONGLONG& first, LONGLONG& end)
{
    if (!block)
        return E_POINTER;
    platform::ComPtr<IKQAudio> audio;
    const HRESULT hr = block->QueryInterface(IID_IKQAudio, audio.put_void());
    if (FAILED(hr))
        return hr;
    first = audio->GetStart();
    end = audio->GetEnd();
    return S_OK;
}

HRESULT ApplyEnvelope(IKQAudioDSP* block, const std::vector<tagKQAudioEnvelopePoint>& points)
{
    // Having no points is a failure of its own, so the caller can tell that no gain was applied.
    if (points.empty())
        return E_UNEXPECTED;
    return block->ApplyGainEnvelope(points.data(), static_cast<DWORD>(points.size()));
}

} // namespace

// ---------------------------------------------------------------- fade

STDMETHODIMP CATFadeOp::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IKQXFade)
        return CATMonadicOp::QueryInterface(riid, ppv);
    // COM wants the reference counted on the pointer handed out, here the embedded m_xCrossFade.
    m_xCrossFade.AddRef();
    *ppv = static_cast<IKQXFade*>(&m_xCrossFade);
    return S_OK;
}

// Fade-in has no setter, so the table offers the curve for reading; replacing it goes through
// SetCurveSource.
const KQ_DISPATCH_ENTRY CATFadeOp::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY(KQDISPID_FADE_IN, L"Fade-in", VT_UNKNOWN, &CATFadeOp::DispGetFadeIn, nullptr),
    KQ_DISP_PROPERTY_DESC(KQDISPID_FADE_AMOUNT, L"Fade Amount", VT_R8, &CATFadeOp::DispGetAmount,
                          &CATFadeOp::DispSetAmount, IDS_FADE_CURVE, KQPROP_PERSIST | KQPROP_TREE | KQPROP_ANIMATED),
    KQ_DISP_END(),
};
KQ_IMPLEMENT_PROPERTIES_MAP(CATFadeOp, &CATMonadicOp::GetThisKqPropertiesMap)

CATFadeOp* CATFadeOp::XCrossFade::Owner() const
{
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<
        CATFadeOp*>(reinterpret_cast<char*>(const_cast<XCrossFade*>(this)) - offsetof(CATFadeOp, m_xCrossFade));
    _Pragma("GCC diagnostic pop")
}

STDMETHODIMP CATFadeOp::XCrossFade::SetCurveSource(IUnknown* source)
{
    if (!source)
        return E_POINTER;
    platform::ComPtr<IKQMediaNode> node;
    HRESULT hr = source->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (FAILED(hr))
        return hr;
    hr = Owner()->m_fade.SetSource(node.get());
    if (FAILED(hr))
        return hr;
    // OnPropertyChange treats KQDISPID_IGNORED like an edit of the amount, so a new curve marks
    // the fade changed as well.
    Owner()->OnPropertyChange(KQDISPID_IGNORED, 0);
    return S_OK;
}

STDMETHODIMP CATFadeOp::XCrossFade::GetCurve(IUnknown** curve)
{
    if (!curve)
        return E_POINTER;
    const HRESULT hr = Owner()->GetFadeCurve(curve);
    // GetFadeCurve nulls the pointer first, so the pointer decides: a success code without a curve
    // becomes E_FAIL.
    return *curve ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

CATFadeOp::CATFadeOp() : CATMonadicOp(IDS_FADE_NAME, CLSID_ATFadeOp)
{
    m_fade.SetValConstraint(0.0, 1.0);
    BindDispidToVariable(KQDISPID_FADE_AMOUNT, &m_fade);
}

CATFadeOp::~CATFadeOp() = default;

const GUID* CATFadeOp::GetPropPageIDs(ULONG& count)
{
    static const GUID pages[] = {CLSID_ATFadeOpPropPage};
    count = 1;
    return pages;
}

HRESULT CATFadeOp::OnInitialize(void* data)
{
    const HRESULT hr = CFilter::OnInitialize(data);
    if (FAILED(hr))
        return hr;
    m_fade.SetDefaultSegmentType(3);
    // A rising ramp over the operator's first second.
    m_fade.SetKey(0.0, 0.0, 0, 0.0);
    m_fade.SetKey(1.0, 1.0, 0, 0.0);
    m_fade.SetValConstraint(0.0, 1.0);
    // The curve and the operator get the same length, matching the key at 1.0.
    m_fade.SetDuration(1.0);
    OnSetDuration(1.0);
    return S_OK;
}

HRESULT CATFadeOp::OnPropertyChange(DISPID dispid, ULONG flags)
{
    // The mark is made under the lock; the thumbnail notice follows once it is released, ahead of
    // the notice for the property itself. During loading both are left out.
    if (dispid == KQDISPID_IGNORED || dispid == KQDISPID_GAIN || dispid == KQDISPID_FADE_AMOUNT) {
        if (!IsLoading()) {
            PropLock();
            MarkChanged();
            PropUnLock();
            CATMonadicOp::OnPropertyChange(KQDISPID_THUMBNAIL, flags);
        }
    }
    return CATMonadicOp::OnPropertyChange(dispid, flags);
}

double CATFadeOp::GetAmount(double time)
{
    // Preset so that Eval gets the caller's time should the conversion write nothing.
    double local = time;
    ConvertToLocalTime(time, &local);
    return m_fade.Eval(local);
}

HRESULT CATFadeOp::SetAmount(double time, double value)
{
    if (!std::isfinite(value))
        return E_INVALIDARG;
    double local = time;
    ConvertToLocalTime(time, &local);
    if (m_fade.Eval(local) == value)
        return S_OK;
    // Only an animated curve needs the local time; the other call sets the value without one.
    HRESULT hr = m_fade.IsAnimated() ? m_fade.SetVal(local, value, FALSE) : m_fade.SetVal(value);
    if (FAILED(hr))
        return hr;
    PropLock();
    SetDirtyState(TRUE);
    PropUnLock();
    OnPropertyChange(KQDISPID_FADE_AMOUNT, 0);
    return S_OK;
}

// The pointer is nulled before the request, since DispGetFadeIn ignores the result and goes by the
// pointer alone.
HRESULT CATFadeOp::GetFadeCurve(IUnknown** curve)
{
    *curve = nullptr;
    return m_fade.GetFCurve(IID_IUnknown, reinterpret_cast<void**>(curve), FALSE);
}

HRESULT CATFadeOp::DispGetAmount(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value)
{
    return KQDispPut(value, static_cast<CATFadeOp&>(self).GetAmount(KQDispTimeArgument(args)));
}

HRESULT CATFadeOp::DispSetAmount(COleComponentEx& self, const VARIANT& value)
{
    // Reading dblVal rests on the VT_R8 declared in the property table. No time comes with the
    // value, so it is set at 0.0.
    return static_cast<CATFadeOp&>(self).SetAmount(0.0, value.dblVal);
}

HRESULT CATFadeOp::DispGetFadeIn(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    IUnknown* curve = nullptr;
    static_cast<CATFadeOp&>(self).GetFadeCurve(&curve);
    value.vt = VT_UNKNOWN;
    value.punkVal = curve; // the reference passes to the variant
    return S_OK;
}

HRESULT CATFadeOp::ProcessAudio(IKQAudioDSP* block, double)
{
    LONGLONG first = 0;
    LONGLONG end = 0;
    HRESULT hr = BlockBounds(block, first, end);
    if (FAILED(hr))
        return hr;
    // The envelope is built under the property lock, so that the user's
    // edits and other render threads never see the curve half changed.
    PropLock();
    const double rate = m_dSampleRate;
    const double start = GetStartTime();
    // p / rate is in seconds, and subtracting start makes it local to the operator: at 48000,
    // position 72000 with a start of 1.0 evaluates the curve at 0.5.
    const auto points =
        KQBuildGainEnvelope(first, end, rate, [&](LONGLONG p) { return m_fade.Eval(static_cast<double>(p) / rate - start); });
    PropUnLock();
    // The points are a local copy, so the block is processed without holding the lock.
    return ApplyEnvelope(block, points);
}

HRESULT CATFadeOp::OnLoadState(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // Only a load without KQPERSIST_ASCHANGE raises the loading flag; both exits after this point
    // clear it.
    const bool asChange = (GetPersistenceFlags() & KQPERSIST_ASCHANGE) != 0;
    if (!asChange)
        m_lLoading = 1;
    HRESULT hr = CATMonadicOp::OnLoadState(stream);
    if (FAILED(hr)) {
        m_lLoading = 0;
        return hr;
    }
    // Raised again so that it holds during the chunk read, whatever the base class did with it.
    if (!asChange)
        m_lLoading = 1;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    // A stream without the chunk, or with another version in it, keeps the current curve and is
    // not an error. The chunk is closed even when Load fails, and that failure is returned after
    // the cleanup below.
    if (SUCCEEDED(helper.ChunkReadOpen(CLSID_ATFadeOp, &version))) {
        HRESULT loaded = S_OK;
        if (version == KQFADE_CHUNK_VERSION)
            loaded = m_fade.Load(stream);
        helper.ChunkReadClose();
        if (FAILED(loaded))
            hr = loaded;
    }
    PropLock();
    // Set again so that the range from 0 to 1 holds for the curve just loaded.
    m_fade.SetValConstraint(0.0, 1.0);
    m_lLoading = 0;
    PropUnLock();
    OnPropertyChange(KQDISPID_FADE_AMOUNT, 3);
    return hr;
}

HRESULT CATFadeOp::OnSaveState(IStream* stream, BOOL clearDirty)
{
    // Base state first, fade chunk second: OnLoadState reads in that order, so the two methods
    // must change together.
    HRESULT hr = CATMonadicOp::OnSaveState(stream, clearDirty);
    if (FAILED(hr))
        return hr;
    // The curve goes into the chunk loading reads, so that a saved fade
    // reloads with the curve it had.
    CKQStreamHelper helper(stream);
    hr = helper.ChunkWriteOpen(CLSID_ATFadeOp, KQFADE_CHUNK_VERSION);
    if (SUCCEEDED(hr))
        hr = m_fade.Save(stream, clearDirty);
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    return hr;
}

HRESULT CATFadeOp::OnGetSizeMax(ULARGE_INTEGER* size)
{
    HRESULT hr = CATMonadicOp::OnGetSizeMax(size);
    if (FAILED(hr))
        return hr;
    // The total has to cover the curve chunk that OnSaveState adds to the base state, so it must
    // grow with anything more written there.
    size->QuadPart += m_fade.GetSize() + 12;
    return S_OK;
}

// ---------------------------------------------------------------- gain

const KQ_DISPATCH_ENTRY CATGainOp::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY_DESC(KQDISPID_GAIN, L"Gain", VT_R8, &CATGainOp::DispGetGain, &CATGainOp::DispSetGain,
                          IDS_GAIN_PROPERTY, KQPROP_PERSIST | KQPROP_TREE | KQPROP_ANIMATED),
    KQ_DISP_PROPERTY_DESC(KQDISPID_INVERTPHASE, L"Invert phase", VT_BOOL, &CATGainOp::DispGetInvert,
                          &CATGainOp::DispSetInvert, IDS_INVERT_PHASE, KQPROP_PERSIST),
    KQ_DISP_END(),
};
KQ_IMPLEMENT_PROPERTIES_MAP(CATGainOp, &CATMonadicOp::GetThisKqPropertiesMap)

CATGainOp::CATGainOp() : CATMonadicOp(IDS_GAIN_NAME, CLSID_ATGainOp), m_gain(0.0, KQSEGMENT_CUBIC)
{
    // The curve holds decibels, which ProcessAudio turns into a factor. The same range is set
    // again after initialising and after a successful load.
    m_gain.SetValConstraint(-60.0, 20.0);
    BindDispidToVariable(KQDISPID_GAIN, &m_gain);
}

CATGainOp::~CATGainOp() = default;

const GUID* CATGainOp::GetPropPageIDs(ULONG& count)
{
    static const GUID pages[] = {CLSID_ATGainOpPropPage};
    count = 1;
    return pages;
}

HRESULT CATGainOp::OnInitialize(void* data)
{
    const HRESULT hr = CFilter::OnInitialize(data);
    if (FAILED(hr))
        return hr;
    // Animation goes first, so that the SetVal without a time then applies to a plain value of 0
    // dB.
    m_gain.RemoveAnimation();
    m_gain.SetVal(0.0);
    PropLock();
    m_bInvertPhase = FALSE;
    PropUnLock();
    m_gain.SetValConstraint(-60.0, 20.0);
    return S_OK;
}

double CATGainOp::GetGain(double time)
{
    double local = time;
    ConvertToLocalTime(time, &local);
    return m_gain.Eval(local);
}

HRESULT CATGainOp::SetGain(double time, double db)
{
    if (!std::isfinite(db))
        return E_INVALIDARG;
    double local = time;
    ConvertToLocalTime(time, &local);
    if (m_gain.Eval(local) == db)
        return S_OK;
    // Asked before SetVal and kept, since it picks both the call here and the way the notice is
    // sent.
    const BOOL animated = m_gain.IsAnimated();
    HRESULT hr = animated ? m_gain.SetVal(local, db, FALSE) : m_gain.SetVal(db);
    if (FAILED(hr))
        return hr;
    PropLock();
    MarkChanged();
    PropUnLock();
    // A change to an animated curve outside automatic key mode is wrapped in an edit brace, which
    // must be closed after the notice. The comma drops OnPropertyChange's result: the value is
    // already set, so the answer is S_OK.
    if (GetAutomaticKeyMode() || !animated)
        return OnPropertyChange(KQDISPID_GAIN, 3), S_OK;
    OnOpenEditBrace(2);
    OnPropertyChange(KQDISPID_GAIN, 3);
    OnCloseEditBrace();
    return S_OK;
}

BOOL CATGainOp::GetInvertPhase()
{
    PropLock();
    const BOOL invert = m_bInvertPhase;
    PropUnLock();
    return invert;
}

HRESULT CATGainOp::SetInvertPhase(BOOL invert)
{
    // Reduced to TRUE or FALSE so that the comparison works: 5 against a stored TRUE would
    // otherwise count as a change.
    invert = invert ? TRUE : FALSE;
    PropLock();
    const bool changed = m_bInvertPhase != invert;
    if (changed) {
        m_bInvertPhase = invert;
        MarkChanged();
    }
    PropUnLock();
    // Goes by the local flag, because the member may be changed by another thread once the lock is
    // released.
    if (changed)
        OnPropertyChange(KQDISPID_INVERTPHASE, 3);
    return S_OK;
}

HRESULT CATGainOp::DispGetGain(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value)
{
    return KQDispPut(value, static_cast<CATGainOp&>(self).GetGain(KQDispTimeArgument(args)));
}

HRESULT CATGainOp::DispSetGain(COleComponentEx& self, const VARIANT& value)
{
    return static_cast<CATGainOp&>(self).SetGain(0.0, value.dblVal);
}

HRESULT CATGainOp::DispGetInvert(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPutBool(value, static_cast<CATGainOp&>(self).GetInvertPhase());
}

HRESULT CATGainOp::DispSetInvert(COleComponentEx& self, const VARIANT& value)
{
    // VARIANT_TRUE is -1, so the value is tested against VARIANT_FALSE rather than compared with
    // TRUE.
    return static_cast<CATGainOp&>(self).SetInvertPhase(value.boolVal != VARIANT_FALSE);
}

HRESULT CATGainOp::ProcessAudio(IKQAudioDSP* block, double)
{
    LONGLONG first = 0;
    LONGLONG end = 0;
    HRESULT hr = BlockBounds(block, first, end);
    if (FAILED(hr))
        return hr;
    PropLock();
    const double rate = m_dSampleRate;
    const double start = GetStartTime();
    // A negative factor turns the waveform over without altering its level: 0 dB inverted gives
    // -1.
    const double sign = m_bInvertPhase ? -1.0 : 1.0;
    const auto points = KQBuildGainEnvelope(first, end, rate, [&](LONGLONG p) {
        const double db = m_gain.Eval(static_cast<double>(p) / rate - start);
        return sign * KQDbToLinear(db);
    });
    PropUnLock();
    return ApplyEnvelope(block, points);
}

HRESULT CATGainOp::OnLoadState(IStream* stream)
{
    // Reset ahead of the base load, so that a stream holding no phase setting ends up not
    // inverted.
    PropLock();
    m_bInvertPhase = FALSE;
    PropUnLock();
    const HRESULT hr = CATMonadicOp::OnLoadState(stream);
    if (SUCCEEDED(hr))
        m_gain.SetValConstraint(-60.0, 20.0);
    // Sent after a failed load too, as the phase flag has been reset by then.
    OnPropertyChange(-1, KQCHANGE_FLAGS);
    return hr;
}

} // namespace sonvar
