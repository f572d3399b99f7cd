#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"
#include "aaf/mobs/mob_helpers.h"

namespace KA {

namespace {

class CompositionMobObject final : public CompositionMob {};

constexpr LONG kSubclipUsage = 2;

} // namespace

HRESULT CompositionMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CompositionMobObject>(iid, out);
}

HRESULT CompositionMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_CompositionMobIF) {
        *out = static_cast<HJ::CompositionMobIF*>(this);
        AddRef();
        return S_OK;
    }
    return Mob::QueryInterface(iid, out);
}

HRESULT CompositionMob::Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    if (!aafMob)
        return E_POINTER;
    HRESULT hr = Mob::Initialize(aafMob, context, container);
    if (FAILED(hr))
        return hr;
    m_compositionMob = QueryAAF<IAAFCompositionMob>(aafMob, &hr);
    if (FAILED(hr))
        return hr;
    SetIntAttribute(L"_VERSION", 2);
    return hr;
}

HRESULT CompositionMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 4;
    return S_OK;
}

HRESULT CompositionMob::GetTapeID(std::wstring* out)
{
    return GetListStringAttribute(*GetAttributeListPropertyID(), L"_USER", L"TapeID", out);
}

HRESULT CompositionMob::SetTapeID(const std::wstring& text)
{
    return SetListStringAttribute(*GetAttributeListPropertyID(), L"_USER", L"TapeID", text);
}

HRESULT CompositionMob::GetFirstSlotLengthTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    LONG usage = 0;
    GetMobUsage(&usage);
    if (usage != kSubclipUsage)
        return Mob::GetFirstSlotLengthTimecode(out);
    HJ::TimeCode rate;
    const HRESULT rateResult = GetEditRateTimecode(&rate);
    if (FAILED(rateResult))
        return rateResult;
    HJ::TimeCode start = rate, end = rate;
    const HRESULT hr = GetStartEndTimecodes(rate.GetFPS(), 1, &start, &end);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK)
        return Mob::GetFirstSlotLengthTimecode(out);
    *out = end - start;
    return rateResult;
}

HRESULT CompositionMob::GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    LONG usage = 0;
    GetMobUsage(&usage);
    HRESULT result = S_OK;
    if (usage != kSubclipUsage) {
        const HJ::TimeCode zero(static_cast<int>(frameRate), false, 0, 0, 0, 0);
        if (FAILED(GetTimecodeAt(zero, out)))
            *out = zero;
        result = alternate ? S_FALSE : S_OK;
    } else {
        HJ::TimeCode position;
        ULONG slotID = 0;
        HJ::IFPtr<HJ::MobIF> source;
        HRESULT hr = FindFirstMediaSource(*this, &position, &slotID, &source);
        if (hr == S_FALSE)
            return E_UNEXPECTED;
        if (FAILED(hr))
            return hr;
        if (auto master = AskFor<HJ::MasterMobIF>(source, HJ::IID_MasterMobIF)) {
            if (FAILED(hr = master->SetPosition(position)))
                return hr;
            if (FAILED(result = master->GetPositionTimecode(frameRate, alternate, out)))
                return result;
            if (alternate && result == S_FALSE) {
                if (FAILED(hr = master->SetPosition(HJ::TimeCode(static_cast<int>(frameRate), false, 0, 0, 0, 0))))
                    return hr;
                if (FAILED(result = master->GetPositionTimecode(frameRate, alternate, out)))
                    return result;
                if (FAILED(hr = out->MapOffset(position.GetFPS(), 0, HJ::Rational{1, 1})))
                    return hr;
                *out += position;
            }
        } else if (auto nested = AskFor<HJ::CompositionMobIF>(source, HJ::IID_CompositionMobIF)) {
            if (FAILED(hr = nested->SetPosition(position)) ||
                FAILED(hr = nested->GetPositionTimecode(frameRate, alternate, out)))
                return hr;
            result = S_OK;
        } else {
            return E_UNEXPECTED;
        }
    }
    const HRESULT mapped = out->MapOffset(static_cast<int>(frameRate), 0, HJ::Rational{1, 1});
    return FAILED(mapped) ? mapped : result;
}

} // namespace KA
