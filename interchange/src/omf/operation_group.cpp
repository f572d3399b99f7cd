/*
 * Presents an effect in the file as an operation group with countable inputs, a name, an
 * identifier and a time-warp flag. Initialize must succeed first, since it finds the effect
 * definition that the last three are read from. Inputs are stored in one of two ways, as tracks or
 * as effect slots, and the count and the indexed access choose by the same test so that their
 * positions agree. A fetched input goes through CreateSegment, which resolves and links it.
 */
#include "tessel/omf/operation_group.h"

#include "aaf/aaf_query.h"

namespace KO {

namespace {

// The concrete type that CreateAndQuery instantiates for CreateInstance.
class OperationGroupInstance final : public OperationGroup {};

// Effect names and identifiers are kept in fields of this many bytes.
constexpr omfInt32 kEffectTextSize = 64;

} // namespace

HRESULT OperationGroup::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<OperationGroupInstance>(iid, out);
}

HRESULT OperationGroup::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_OperationGroupIF) {
        *out = static_cast<HJ::OperationGroupIF*>(this);
        AddRef();
        return S_OK;
    }
    // Interfaces not handled here are left to the base class, which also covers the segment
    // interface CreateSegment asks for.
    return Segment::QueryInterface(iid, out);
}

HRESULT OperationGroup::Initialize(IUnknown* wrapper, HJ::ContainerIF* container)
{
    // The base has to run first: File() and Handle() depend on the container and handle it stores.
    HRESULT hr = Segment::Initialize(wrapper, container);
    if (FAILED(hr))
        return hr;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // Only the definition object is wanted, so the other outputs are passed as null.
    if (omfiEffectGetInfo(file, Handle(), nullptr, nullptr, &m_effectDefObject) != OM_ERR_NONE)
        return E_UNEXPECTED;
    return hr;
}

HRESULT OperationGroup::AppendInputSegment(HJ::SegmentIF*)
{
    return E_NOTIMPL;
}

HRESULT OperationGroup::CountInputSegments(ULONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfInt32 count = 0;
    if (KeepsEffectInputsAsTracks(file)) {
        count = omfsLengthObjRefArray(file, Handle(), OMTRKGTracks);
    } else if (omfiEffectGetNumSlots(file, Handle(), &count) != OM_ERR_NONE) {
        return E_UNEXPECTED;
    }
    // A negative count would turn into a huge unsigned one, -1 becoming 4294967295, so it is
    // refused before the cast.
    if (count < 0)
        return E_UNEXPECTED;
    *out = static_cast<ULONG>(count);
    return S_OK;
}

// Takes an index from 0. An index past the last input gives E_UNEXPECTED in either storage form,
// with *out null.
HRESULT OperationGroup::GetInputSegmentAt(ULONG index, HJ::SegmentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfSegObj_t segment = nullptr;
    if (KeepsEffectInputsAsTracks(file)) {
        omfObject_t track = nullptr;
        // The toolkit counts from 1, so index 0 reads entry 1. The bound keeps the addition in
        // range: 0x7FFFFFFE still becomes 0x7FFFFFFF, the largest 32-bit value.
        if (index >= 0x7FFFFFFF ||
            omfsGetNthObjRefArray(file, Handle(), OMTRKGTracks, &track, static_cast<omfInt32>(index) + 1) !=
                OM_ERR_NONE ||
            omfsReadObjRef(file, track, OMTRAKTrackComponent, &segment) != OM_ERR_NONE)
            return E_UNEXPECTED;
    } else {
        omfIterHdl_t iterator = nullptr;
        if (omfiIteratorAlloc(file, &iterator) != OM_ERR_NONE)
            return E_UNEXPECTED;
        omfESlotObj_t slot = nullptr;
        bool failed = false;
        // Slots can only be walked in order, so index 2 takes three steps. The first failed step
        // ends the walk, and the disposal comes first in the condition below so that a failure
        // cannot skip it.
        for (ULONG i = 0; i <= index && !failed; ++i)
            failed = omfiEffectGetNextSlot(iterator, Handle(), nullptr, &slot) != OM_ERR_NONE;
        // The iterator goes on every path.
        if (omfiIteratorDispose(file, iterator) != OM_ERR_NONE || failed ||
            omfiEffectSlotGetInfo(file, slot, nullptr, &segment) != OM_ERR_NONE)
            return E_UNEXPECTED;
    }
    // The input may come back as a different class from the stored one, since a sequence of one
    // component is replaced by that component.
    return CreateSegment(segment, out);
}

HRESULT OperationGroup::IsTimeWarp(BOOL* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfBool warp = 0;
    // Zero sizes with null buffers leave out the identifier, name and description, so only the
    // flag is fetched.
    if (omfiEffectDefGetInfo(file, m_effectDefObject, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &warp) !=
        OM_ERR_NONE)
        return E_FAIL;
    *out = warp ? TRUE : FALSE;
    return S_OK;
}

HRESULT OperationGroup::GetEffectName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    char name[kEffectTextSize] = {};
    if (omfiEffectDefGetInfo(file, m_effectDefObject, 0, nullptr, kEffectTextSize, name, 0, nullptr, nullptr,
                             nullptr) != OM_ERR_NONE)
        return E_FAIL;
    // Ends the text inside the buffer whatever the toolkit wrote, so at most 63 bytes are
    // converted.
    name[kEffectTextSize - 1] = '\0';
    *out = FromToolkitText(name);
    return S_OK;
}

HRESULT OperationGroup::GetEffectID(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    char id[kEffectTextSize] = {};
    // The same call as for the name, with the buffer in the identifier's place and the name left
    // out.
    if (omfiEffectDefGetInfo(file, m_effectDefObject, kEffectTextSize, id, 0, nullptr, 0, nullptr, nullptr, nullptr) !=
        OM_ERR_NONE)
        return E_FAIL;
    id[kEffectTextSize - 1] = '\0';
    *out = FromToolkitText(id);
    return S_OK;
}

} // namespace KO
