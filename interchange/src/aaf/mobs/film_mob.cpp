#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"

namespace KA {

namespace {

class FilmMobObject final : public FilmMob {};

} // namespace

HRESULT FilmMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<FilmMobObject>(iid, out);
}

HRESULT FilmMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_FilmMobIF) {
        *out = static_cast<HJ::FilmMobIF*>(this);
        AddRef();
        return S_OK;
    }
    return Mob::QueryInterface(iid, out);
}

HRESULT FilmMob::Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    // Everything a film mob tells comes from its slots; the descriptor only names its kind.
    return Mob::Initialize(aafMob, context, container);
}

HRESULT FilmMob::GetEdgeCode(HJ::EdgeCode* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> ids;
    HRESULT hr = GetEdgecodeSlotIDs(&ids);
    if (FAILED(hr))
        return hr;
    if (ids.empty())
        return E_FAIL;
    HJ::IFPtr<HJ::SlotIF> slot;
    {
        HJ::SlotIF* raw = nullptr;
        if (FAILED(hr = LookupSlotByID(ids.front(), &raw)))
            return hr;
        slot = raw;
        static_cast<HJ::UnknownIF*>(raw)->Release();
    }
    HJ::IFPtr<HJ::SegmentIF> segment;
    {
        HJ::SegmentIF* raw = nullptr;
        if (FAILED(hr = slot->GetSegment(&raw)))
            return hr;
        segment = raw;
        static_cast<HJ::UnknownIF*>(raw)->Release();
    }
    auto edge = AskFor<HJ::EdgecodeIF>(segment.get(), HJ::IID_EdgecodeIF);
    if (!edge)
        return E_NOINTERFACE;
    return edge->GetEdgeCode(out);
}

HRESULT FilmMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 7;
    return S_OK;
}

// Film is counted in edge codes: it has no start timecode to set or read.
HRESULT FilmMob::SetPosition(const HJ::TimeCode&)
{
    return E_FAIL;
}

HRESULT FilmMob::GetPositionTimecode(LONG, LONG, HJ::TimeCode*)
{
    return E_FAIL;
}

} // namespace KA
