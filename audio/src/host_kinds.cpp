// The two effect hosts: the time-based host, whose effect writes output from
// input it pulls, and the filter host, whose effect processes its input in place.
#include "audio_data.h"
#include "effect_host.h"
#include "module_instance.h"

#include <corbel/node_queries.h>
#include <pendra/base_oper.h>
#include <pendra/expression.h>
#include <pendra/mf_nodes.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace sonvar {

namespace {

// The invalidation kind of property 1
const GUID kCurrentFrameChanged = KQNOTIFY_CurrentFrame;

// Copy-constructs the host and returns it through riid. QueryInterface takes the caller's
// reference, so the construction reference is dropped on success and failure alike. Lack of memory
// is an error, while a copy that failed to build or does not offer the interface gives S_FALSE.
template <class Host> HRESULT CloneHost(const Host& host, REFIID riid, IUnknown** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    auto* copy = new (std::nothrow) Host(host);
    if (!copy)
        return E_OUTOFMEMORY;
    if (FAILED(copy->ConstructionResult()) || FAILED(copy->QueryInterface(riid, reinterpret_cast<void**>(out)))) {
        copy->Release();
        return S_FALSE;
    }
    copy->Release();
    return S_OK;
}

double Seconds(const tagKQTIME& time)
{
    return time.seconds;
}

HRESULT GetDouble(IKQTimeSpan* span, double& value, bool duration)
{
    return duration ? span->GetDuration(&value) : span->GetStart(&value);
}

} // namespace

// ---------------------------------------------------------------- time-based host

HRESULT TBGetFixedSpeed(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<CAudioTBHost&>(self).GetFixedSpeed());
}

HRESULT TBSetFixedSpeed(COleComponentEx& self, const VARIANT& value)
{
    return static_cast<CAudioTBHost&>(self).SetFixedSpeed(value.dblVal);
}

HRESULT TBGetForward(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPutBool(value, static_cast<CAudioTBHost&>(self).GetForward());
}

// Any value other than VARIANT_FALSE counts as forward, so 1 and -1 mean the same.
HRESULT TBSetForward(COleComponentEx& self, const VARIANT& value)
{
    return static_cast<CAudioTBHost&>(self).SetForward(value.boolVal != VARIANT_FALSE);
}

HRESULT TBGetDuration(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<CAudioTBHost&>(self).GetEffectDuration());
}

HRESULT TBSetDuration(COleComponentEx& self, const VARIANT& value)
{
    return static_cast<CAudioTBHost&>(self).SetEffectDuration(value.dblVal);
}

const KQ_DISPATCH_ENTRY CAudioTBHost::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY(KQDISPID_FIXEDSPEED, L"FixedSpeed", VT_R8, &TBGetFixedSpeed, &TBSetFixedSpeed),
    KQ_DISP_PROPERTY(KQDISPID_FORWARD, L"Forward", VT_BOOL, &TBGetForward, &TBSetForward),
    KQ_DISP_PROPERTY(KQDISPID_HOSTDURATION, L"Duration", VT_R8, &TBGetDuration, &TBSetDuration),
    KQ_DISP_END(),
};
KQ_IMPLEMENT_PROPERTIES_MAP(CAudioTBHost, &CAtBaseHost::GetThisKqPropertiesMap)

CAudioTBHost::CAudioTBHost(const CAudioTBHost& other) : CAtBaseHost(other) {}

CAudioTBHost::~CAudioTBHost()
{
    if (m_pTBEffect)
        m_pTBEffect->Release();
}

HRESULT CAudioTBHost::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_AudioTBHost;
    return S_OK;
}

double CAudioTBHost::GetHostDuration()
{
    return GetDuration();
}

// The base host takes the effect first; the old time mapping is then dropped whatever the outcome.
// If the base refuses the effect, m_pTBEffect stays null, and effect is not touched again, so a
// null argument that the base rejects does no harm here.
HRESULT CAudioTBHost::SetEffect(IUnknown* effect)
{
    HRESULT hr = CAtBaseHost::SetEffect(effect);
    PropLock();
    if (m_pTBEffect) {
        m_pTBEffect->Release();
        m_pTBEffect = nullptr;
    }
    // An effect without time mappings (the placeholder of a missing one)
    // leaves every time unchanged.
    if (SUCCEEDED(hr) && FAILED(effect->QueryInterface(IID_IKQAudioTBEffect, reinterpret_cast<void**>(&m_pTBEffect))))
        m_pTBEffect = nullptr;
    PropUnLock();
    return hr;
}

// The pointer is cleared under the lock but released outside it, so the effect's teardown does not
// run while the property lock is held. The mapping interface goes before the base host lets go of
// the effect itself.
HRESULT CAudioTBHost::ReleaseEffect()
{
    PropLock();
    IKQAudioTBEffect* effect = m_pTBEffect;
    m_pTBEffect = nullptr;
    PropUnLock();
    if (effect)
        effect->Release();
    return CAtBaseHost::ReleaseEffect();
}

// Fails with E_UNEXPECTED both without an effect and with one that has no properties. The getters
// below turn such a failure into their defaults.
HRESULT CAudioTBHost::GetEffectValue(REFGUID id, KQVARIANT& value)
{
    platform::ComPtr<IKQProperties> properties;
    if (!m_pEffect || FAILED(m_pEffect->QueryInterface(IID_IKQProperties, properties.put_void())))
        return E_UNEXPECTED;
    return properties->GetValue(id, &value, nullptr);
}

HRESULT CAudioTBHost::SetEffectValue(REFGUID id, const KQVARIANT& value)
{
    platform::ComPtr<IKQProperties> properties;
    if (!m_pEffect)
        return E_UNEXPECTED;
    const HRESULT hr = m_pEffect->QueryInterface(IID_IKQProperties, properties.put_void());
    return FAILED(hr) ? hr : properties->SetValue(id, &value, nullptr, nullptr);
}

// The effect stores a time ratio, the host shows a percentage, and each is 100 divided by the
// other: a stored 0.5 reads as 200 percent. A missing, wrongly typed or zero value reads as 100,
// which also avoids a division by zero.
double CAudioTBHost::GetFixedSpeed()
{
    KQVARIANT value{};
    if (FAILED(GetEffectValue(KQPROPID_AudioSpeed, value)) || value.vt != VT_R8 || value.dblVal == 0.0)
        return 100.0;
    return 100.0 / value.dblVal;
}

// Setting 200 percent stores 100 / 200 = 0.5. Zero and values that are not finite have no usable
// ratio and are refused; negative percentages pass on to the effect.
HRESULT CAudioTBHost::SetFixedSpeed(double percent)
{
    if (percent == 0.0 || !std::isfinite(percent))
        return E_INVALIDARG;
    KQVARIANT value{};
    value.vt = VT_R8;
    value.dblVal = 100.0 / percent;
    return SetEffectValue(KQPROPID_AudioSpeed, value);
}

// The effect holds the opposite flag, reverse, so the answer is inverted. An effect without that
// property plays forward.
BOOL CAudioTBHost::GetForward()
{
    KQVARIANT value{};
    if (FAILED(GetEffectValue(KQPROPID_AudioReverse, value)) || value.vt != VT_BOOL)
        return TRUE;
    return value.boolVal ? FALSE : TRUE;
}

HRESULT CAudioTBHost::SetForward(BOOL forward)
{
    KQVARIANT value{};
    value.vt = VT_BOOL;
    value.boolVal = forward ? FALSE : TRUE;
    return SetEffectValue(KQPROPID_AudioReverse, value);
}

double CAudioTBHost::GetEffectDuration()
{
    KQVARIANT value{};
    if (FAILED(GetEffectValue(KQPROPID_AudioDuration, value)) || value.vt != VT_R8)
        return 0.0;
    return value.dblVal;
}

HRESULT CAudioTBHost::SetEffectDuration(double seconds)
{
    KQVARIANT value{};
    value.vt = VT_R8;
    value.dblVal = seconds;
    return SetEffectValue(KQPROPID_AudioDuration, value);
}

// The effect may settle on another duration than the one asked for, so it is read back after being
// set. If 10 seconds are asked for and the effect reports 6, the host keeps 10 as requested and 6
// as the effect's, and passes on the larger, 10. An effect that has no time span or refuses the
// value leaves both at 10.
HRESULT CAudioTBHost::OnSetDuration(double duration)
{
    double effectDuration = duration;
    platform::ComPtr<IKQTimeSpan> span;
    if (m_pEffect && SUCCEEDED(m_pEffect->QueryInterface(IID_IKQTimeSpan, span.put_void())) &&
        SUCCEEDED(span->SetDuration(duration))) {
        if (FAILED(GetDouble(span.get(), effectDuration, true)))
            effectDuration = duration;
    }
    // Both are stored under one lock. Reversed spans are mirrored within the requested duration,
    // while output ranges use the effect's.
    PropLock();
    m_dRequestedDuration = duration;
    m_dEffectDuration = effectDuration;
    PropUnLock();
    return CFilter::OnSetDuration(std::max(duration, effectDuration));
}

// Takes the pending flags and clears them in one locked step, so each change is reported once.
// After a speed change the flags are 0x4028 | 8, which is still 0x4028 because that bit is already
// set; with nothing pending they are just 8.
HRESULT CAudioTBHost::OnNotifyInvalidateProperty(ULONG index)
{
    tagKQGRAPHNOTIFICATION notification;
    PropLock();
    const ULONG pending = m_ulPendingFlags;
    m_ulPendingFlags = 0;
    PropUnLock();
    KQGraphNotifyDirtyInit(&notification, HostSpan(), pending | 8);
    if (index == 1)
        notification.idNotification = kCurrentFrameChanged;
    return OnNotify(nullptr, &notification);
}

// Only the start is translated to the timeline; the duration stays the effect's own. Without an
// owner the untranslated start is returned with S_FALSE, and a failed translation leaves that
// start in place too.
HRESULT CAudioTBHost::OnGetGlobalTimeSpan(double* start, double* duration)
{
    if (!start || !duration)
        return E_POINTER;
    *start = GetStartTime();
    PropLock();
    *duration = m_dEffectDuration;
    PropUnLock();
    platform::ComPtr<IUnknown> owner;
    HRESULT hr = KQNodeGetOwner(GetControllingUnknown(), IID_IUnknown, owner.put());
    if (FAILED(hr) || !owner)
        return FAILED(hr) ? hr : S_FALSE;
    CKQTime time(*start);
    hr = MFNodeTranslateToTimelineTime(owner.get(), time);
    if (SUCCEEDED(hr))
        *start = time.GetSeconds();
    return hr;
}

// The span is mapped from input to output time before the base host passes it on. The mapping's
// result is not checked: on failure MapSpan leaves the span as it was, and the notification still
// goes out.
HRESULT CAudioTBHost::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    OnTransformToOutputTimeSpan(0, &notification->tsSpan);
    return CAtBaseHost::OnNotify(sender, notification);
}

HRESULT CAudioTBHost::OnClone(REFIID riid, IUnknown** out)
{
    return CloneHost(*this, riid, out);
}

// Works on local copies and writes the span only on success, so a failure leaves it whole. With
// shift, the effect sees times relative to the host's start: for a host at 10, a span of 12 to 14
// reaches the effect as 2 to 4, and if that maps to 4 to 8 the caller gets 14 to 18. Without an
// effect the span stays as it is.
HRESULT CAudioTBHost::MapSpan(bool toInput, tagKQTIMESPAN* span, bool shift)
{
    if (!span)
        return E_POINTER;
    PropLock();
    IKQAudioTBEffect* effect = m_pTBEffect;
    // This reference keeps the effect alive during the mapping call, which runs outside the lock
    // and may overlap ReleaseEffect on another thread.
    if (effect)
        effect->AddRef();
    PropUnLock();
    if (!effect)
        return S_OK;
    const double offset = shift ? GetStartTime() : 0.0;
    double start = Seconds(span->start) - offset;
    double stop = Seconds(span->stop) - offset;
    const HRESULT hr = toInput ? effect->TransformToInputTimeSpan(start, stop, &start, &stop)
                               : effect->TransformToOutputTimeSpan(start, stop, &start, &stop);
    effect->Release();
    if (FAILED(hr))
        return hr;
    span->start.seconds = start + offset;
    span->stop.seconds = stop + offset;
    return hr;
}

HRESULT CAudioTBHost::OnTransformToInputTimeSpan(ULONG, tagKQTIMESPAN* span)
{
    return MapSpan(true, span, true);
}

HRESULT CAudioTBHost::OnTransformToOutputTimeSpan(ULONG, tagKQTIMESPAN* span)
{
    return MapSpan(false, span, true);
}

// The time goes to the effect as given; unlike the span version, this takes no host start off
// first.
HRESULT CAudioTBHost::OnTransformToInputTime(ULONG, tagKQTIME* time)
{
    if (!time)
        return E_POINTER;
    if (!m_pTBEffect)
        return S_OK;
    return m_pTBEffect->TransformToInputTime(time->seconds, &time->seconds);
}

HRESULT CAudioTBHost::OnTransformToOutputTime(ULONG, tagKQTIME* time)
{
    if (!time)
        return E_POINTER;
    if (!m_pTBEffect)
        return S_OK;
    return m_pTBEffect->TransformToOutputTime(time->seconds, &time->seconds);
}

// Played backwards, the wanted input lies at the other end of the clip, so the mapped span is
// mirrored within the requested duration. For a host at 0 with duration 10, a mapped span of 2 to
// 4 becomes 6 to 8.
HRESULT CAudioTBHost::OnGetInputTimeSpan(ULONG input, tagKQTIMESPAN* span)
{
    HRESULT hr = OnTransformToInputTimeSpan(input, span);
    if (FAILED(hr) || GetForward())
        return hr;
    PropLock();
    const double duration = m_dRequestedDuration;
    PropUnLock();
    // Kept because the next line overwrites the start that the new stop still needs.
    const double start = span->start.seconds;
    span->start.seconds = duration - span->stop.seconds;
    span->stop.seconds = duration - start;
    return hr;
}

// The mirror here is the end of the whole clip in output time, so the full extent is mapped as
// well. For a host at 0, duration 10 and an effect that halves times, the extent ends at 5 and a
// span of 2 to 4 maps to 1 to 2, mirrored to 3 to 4.
HRESULT CAudioTBHost::OnGetOutputTimeSpan(tagKQTIMESPAN* span)
{
    HRESULT hr = OnTransformToOutputTimeSpan(0, span);
    if (FAILED(hr) || GetForward())
        return hr;
    PropLock();
    const double duration = m_dRequestedDuration;
    PropUnLock();
    tagKQTIMESPAN extent = CKQTimeSpan(0.0, duration);
    hr = OnTransformToOutputTimeSpan(0, &extent);
    if (FAILED(hr))
        return hr;
    const double start = span->start.seconds;
    span->start.seconds = extent.stop.seconds - span->stop.seconds;
    span->stop.seconds = extent.stop.seconds - start;
    return hr;
}

// Has the effect write a new block for the requested span. Bypassed, disabled, or asked for
// something other than 16-bit or float audio, the host hands the request to its input unchanged.
// Once processing starts, a failure leaves an earlier result in data untouched.
HRESULT CAudioTBHost::ProcessAudio(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    if (!m_pEffect) {
        if (data->pUnkResult)
            data->pUnkResult->Release();
        data->pUnkResult = nullptr;
        return E_UNEXPECTED;
    }
    const bool floats = param->idDataType == KQDATATYPE_AudioFloat;
    if ((!floats && param->idDataType != KQDATATYPE_Audio16) || GetBypass() || IsDisabled())
        return InputRequest(param, data);
    const double rate = GetSampleRate();
    // Both ends are rounded separately and the count is their difference, so neighbouring requests
    // meet without a gap or an overlap. At 48000, a span of 1.0 to 1.5 gives frames 48000 to
    // 72000; for a host starting at frame 24000 the effect is run from local frame 24000 for 24000
    // frames.
    const LONGLONG absolute = static_cast<LONGLONG>(std::llround(param->tsSpan.start.seconds * rate));
    const LONGLONG end = static_cast<LONGLONG>(std::llround(param->tsSpan.stop.seconds * rate));
    const LONGLONG local = absolute - HostStartFrames();
    const LONGLONG count = end - absolute;
    if (count <= 0 || count > 0x7FFFFFFF)
        return E_INVALIDARG;
    platform::ComPtr<IKQAudio> buffer;
    HRESULT hr = NewBlock(floats ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, m_ulChannels, 0, local, buffer.put());
    if (SUCCEEDED(hr))
        hr = buffer->ExtendTo(local, static_cast<DWORD>(count));
    int savedChannels = 0;
    DWORD savedMask = 0;
    // The effect works in the host's own channel layout. The block's layout is noted first and put
    // back after the run.
    if (SUCCEEDED(hr)) {
        savedMask = buffer->GetChannelMask(&savedChannels);
        hr = buffer->SetChannelLayout(m_ulChannels, m_ulChannelMask);
    }
    if (SUCCEEDED(hr))
        hr = m_pEffect->SetOutput(buffer.get());
    if (SUCCEEDED(hr))
        hr = m_pEffect->Verify();
    if (SUCCEEDED(hr))
        hr = m_pEffect->Execute(local, count);
    // Done on failure too, so the effect does not keep pointing at a block that this call is about
    // to release or hand over.
    m_pEffect->SetOutput(nullptr);
    if (SUCCEEDED(hr))
        hr = buffer->SetChannelLayout(static_cast<DWORD>(savedChannels), savedMask);
    // The effect ran in host time; the caller expects the block at its timeline position.
    if (SUCCEEDED(hr))
        hr = buffer->SetStart(absolute);
    if (FAILED(hr))
        return hr;
    if (data->pUnkResult)
        data->pUnkResult->Release();
    data->pUnkResult = static_cast<IUnknown*>(buffer.detach());
    return S_OK;
}

// Narrows the request to the part the effect covers, asks the input for its expression and wraps
// that in one of the host's own. The span in param is changed on the way, so the caller learns
// which part the answer holds for.
HRESULT CAudioTBHost::OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    PropLock();
    const double effectDuration = m_dEffectDuration;
    PropUnLock();
    const double start = GetStartTime();
    const CKQTimeSpan requested(param->tsSpan);
    const CKQTimeSpan common = requested & CKQTimeSpan(start, start + effectDuration);
    if (common.IsEmpty())
        return S_FALSE;
    // The request begins before the host does. It is cut to the gap in front: with a host from 4
    // to 8, a request for 0 to 10 comes back as 0 to 4 with S_FALSE.
    if (common.GetStart() > requested.GetStart()) {
        param->tsSpan.stop = common.GetStart();
        return S_FALSE;
    }
    param->tsSpan = common;
    // The input is asked in its own time. It may shorten the span, so param is mapped back to
    // output time afterwards.
    HRESULT hr = MapSpan(true, &param->tsSpan, false);
    if (SUCCEEDED(hr))
        hr = InputRequest(param, data);
    if (SUCCEEDED(hr))
        hr = MapSpan(false, &param->tsSpan, false);
    IKQExpression* own = nullptr;
    if (SUCCEEDED(hr) && data->pUnkResult && !IsDisabled()) {
        hr = CreateExpression(&own);
        platform::ComPtr<IKQExpression> sub;
        if (SUCCEEDED(hr))
            hr = data->pUnkResult->QueryInterface(IID_IKQExpression, sub.put_void());
        if (SUCCEEDED(hr))
            hr = AddSubExpression(own, sub.get());
        // A half-built expression is not handed out; own becomes null, and so does the result.
        if (FAILED(hr) && own) {
            own->Release();
            own = nullptr;
        }
    }
    // The input's expression is given up here in every case. With no input expression, or a
    // disabled host, the result is null although the call succeeds.
    if (data->pUnkResult)
        data->pUnkResult->Release();
    data->pUnkResult = own;
    return hr;
}

HRESULT CAudioTBHost::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* aliases = new (std::nothrow) CKQEnumDataAliases;
    if (!aliases)
        return E_POINTER;
    // The mapping lambda uses the effect without a reference of its own. Holding the lock across
    // GetOutput keeps ReleaseEffect from clearing and freeing it meanwhile.
    PropLock();
    const double start = GetStartTime();
    IKQAudioTBEffect* effect = m_pTBEffect;
    const HRESULT hr = m_aliases.GetOutput(
        span << start, *aliases, [this](CKQDataAliasArray& state) { return OnGenerateStateAliases(state); },
        [effect](CKQDataAliasArray& input) {
            if (!effect)
                return;
            // The mapped aliases are gathered first and then replace the whole list, so the array
            // is not altered while it is being walked.
            std::vector<tagKQGRAPHDATAALIAS> mapped;
            for (ULONG i = 0; i < input.GetNumAliases(); ++i) {
                tagKQGRAPHDATAALIAS alias = input.GetAlias(i);
                effect->TransformToOutputTime(alias.dStart, &alias.dStart);
                effect->TransformToOutputTime(alias.dStop, &alias.dStop);
                effect->TransformToOutputTime(alias.dSource, &alias.dSource);
                mapped.push_back(alias);
            }
            input.RemoveAllAliases();
            input.AddAliases(mapped.data(), static_cast<ULONG>(mapped.size()));
        });
    PropUnLock();
    if (FAILED(hr)) {
        aliases->Release();
        return hr;
    }
    aliases->OffsetAliases(start);
    *out = aliases;
    return S_OK;
}

// A speed change leaves extra flags for the next OnNotifyInvalidateProperty. They are set before
// the base handler runs, so a notification raised from there already carries them.
HRESULT CAudioTBHost::OnEffectPropertyChanged(REFGUID id, const KQVARIANT* value)
{
    if (id == KQPROPID_AudioSpeed) {
        PropLock();
        m_ulPendingFlags |= 0x4028;
        PropUnLock();
    }
    return CAtBaseHost::OnEffectPropertyChanged(id, value);
}

// ---------------------------------------------------------------- filter host

const KQ_DISPATCH_ENTRY CAtFilterHost::m_aKqPropertyEntries[] = {
    KQ_DISP_END(),
};
// The table above is empty, so property lookups go on to the base host's map.
KQ_IMPLEMENT_PROPERTIES_MAP(CAtFilterHost, &CAtBaseHost::GetThisKqPropertiesMap)

HRESULT CAtFilterHost::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_AtFilterHost;
    return S_OK;
}

HRESULT CAtFilterHost::OnClone(REFIID riid, IUnknown** out)
{
    return CloneHost(*this, riid, out);
}

// Fetches the input's block and lets the effect alter it in place. On every error path the result
// is released and nulled, so a half-processed block does not reach the caller. Bypassed or
// disabled, the input is returned as it came.
HRESULT CAtFilterHost::ProcessAudio(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    auto drop = [data] {
        if (data->pUnkResult)
            data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    };
    if (!m_pInput || !m_pEffect) {
        drop();
        return E_UNEXPECTED;
    }
    HRESULT hr = InputRequest(param, data);
    if (FAILED(hr)) {
        drop();
        return hr;
    }
    if (GetBypass() || IsDisabled())
        return hr;
    // Computed after InputRequest, because the input may have changed the span. A length of zero
    // is accepted here, unlike in the time-based host.
    const double rate = GetSampleRate();
    const LONGLONG first = static_cast<LONGLONG>(std::llround(param->tsSpan.start.seconds * rate));
    const LONGLONG length = static_cast<LONGLONG>(std::llround(param->tsSpan.stop.seconds * rate)) - first;
    if (length < 0 || length > 0x7FFFFFFF) {
        drop();
        return E_INVALIDARG;
    }
    platform::ComPtr<IKQAudio> buffer;
    // With no block from the input, the effect still runs, on a new one. A float request may name
    // its own layout of one to eight channels; otherwise the host's channel count is used.
    if (data->pUnkResult) {
        hr = data->pUnkResult->QueryInterface(IID_IKQAudio, buffer.put_void());
    } else {
        const bool floats = param->idDataType == KQDATATYPE_AudioFloat;
        DWORD channels = m_ulChannels;
        DWORD mask = 0;
        DWORD asked = 0;
        DWORD askedMask = 0;
        if (floats && KQAudioRequestLayout(param, asked, askedMask) && asked >= 1 && asked <= 8) {
            channels = asked;
            mask = askedMask;
        }
        hr = NewBlock(floats ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, channels, mask, first, buffer.put());
        // The temporary pointer adds a second reference: one goes to data, the other stays with
        // buffer for the rest of this call.
        if (SUCCEEDED(hr))
            data->pUnkResult = static_cast<IUnknown*>(platform::ComPtr<IKQAudio>(buffer).detach());
    }
    int savedChannels = 0;
    DWORD savedMask = 0;
    if (SUCCEEDED(hr)) {
        savedMask = buffer->GetChannelMask(&savedChannels);
        hr = buffer->SetChannelLayout(m_ulChannels, m_ulChannelMask);
    }
    if (SUCCEEDED(hr))
        hr = buffer->ExtendTo(first, static_cast<DWORD>(length));
    LONGLONG position = 0;
    // The effect counts frames from the host's start. A block at 72000 in a host starting at 48000
    // is moved to 24000 for the run and put back at 72000 afterwards.
    if (SUCCEEDED(hr)) {
        position = buffer->GetStart();
        hr = buffer->SetStart(position - HostStartFrames());
    }
    if (SUCCEEDED(hr))
        hr = m_pEffect->SetInput(buffer.get());
    if (SUCCEEDED(hr))
        hr = m_pEffect->Verify();
    // Runs over the whole block, which may be larger than the requested range if the input
    // delivered more.
    if (SUCCEEDED(hr))
        hr = m_pEffect->Execute(buffer->GetStart(), buffer->GetCount());
    // The effect must let go of the block whether or not the run succeeded.
    m_pEffect->SetInput(nullptr);
    if (SUCCEEDED(hr))
        hr = buffer->SetChannelLayout(static_cast<DWORD>(savedChannels), savedMask);
    if (SUCCEEDED(hr))
        hr = buffer->SetStart(position);
    if (FAILED(hr))
        drop();
    return hr;
}

} // namespace sonvar
