// Components: segments, sequences, clips, timecode and the composite segments.
#include "facets.h"

namespace aafimpl {
namespace {

// The data definition and length every component starts with.
HRESULT InitComponent(ObjNode* n, IAAFDataDef* def, aafLength_t length)
{
    // Both arguments are tested before the first write, so a null definition or a negative length
    // leaves the node as it was. A length of 0 is legal, and sequences and scope references start
    // with it.
    if (!def)
        return aafres::kNullParameter;
    if (length < 0)
        return aafres::kIllegalValue;
    // The definition goes in first and its failure ends the call, so the length is written only to
    // a node that has accepted its definition.
    if (HRESULT hr = SetDefRef(n, kAAFPropID_Component_DataDefinition, DefKind::Data, def); FAILED(hr))
        return hr;
    return SetInt(n, kAAFPropID_Component_Length, length);
}

// Stores a freshly made value of the property's own type when none is there yet; a vector that is
// already present is left alone, so a repeated call drops nothing. The property must be one that
// PropOf finds for this node, because its result is dereferenced at once.
HRESULT InitEmptyVector(ObjNode* n, const aafUID_t& pid)
{
    if (!n->Find(pid))
        n->Put(pid, MakeValue(PropOf(n, pid)->type));
    return S_OK;
}

// Works on the same node as the facet of the concrete segment kind, so the length and definition
// handled here are the very properties that InitComponent fills.
struct ComponentFacet final : Facet<IAAFComponent, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP SetLength(aafLength_t length) override
    {
        // The bound is the same as in InitComponent: 0 passes, -1 is refused before anything is
        // stored. The call writes to its own node; a sequence takes a component's length at the
        // moment AppendComponent runs.
        if (length < 0)
            return aafres::kIllegalValue;
        return SetInt(n, kAAFPropID_Component_Length, length);
    }
    AAF_INT_GET(GetLength, aafLength_t, kAAFPropID_Component_Length)
    STDMETHODIMP SetDataDef(IAAFDataDef* def) override
    {
        return SetDefRef(n, kAAFPropID_Component_DataDefinition, DefKind::Data, def);
    }
    STDMETHODIMP GetDataDef(IAAFDataDef** out) override
    {
        return GetDefAs(n, kAAFPropID_Component_DataDefinition, DefKind::Data, out);
    }
};

// The result of GetInt is dropped on purpose of a simple signature: callers get a number and no
// error, with 0 as the starting value.
std::int64_t ComponentLength(const ObjNode* c)
{
    std::int64_t len = 0;
    GetInt(c, kAAFPropID_Component_Length, len);
    return len;
}

// Component_Length of a sequence is a running total. Initialize sets it to 0, AppendComponent
// adjusts it, and no method here recounts the vector. SetLength of ComponentFacet on the same node
// overwrites that total, and later appends carry on from the new number.
struct SequenceFacet final : Facet<IAAFSequence, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFDataDef* def) override
    {
        // The length starts at 0 because it is built up by the appends.
        if (HRESULT hr = InitComponent(n, def, 0); FAILED(hr))
            return hr;
        return InitEmptyVector(n, kAAFPropID_Sequence_Components);
    }
    // The sequence grows by each segment's length; a transition overlaps its neighbours and takes its length back.
    STDMETHODIMP AppendComponent(IAAFComponent* comp) override
    {
        if (!comp)
            return aafres::kNullParameter;
        // OwnObject turns the interface back into a node that belongs with this file's context.
        // The steps below need the node's class and properties, so a component without one is
        // refused.
        ObjNode* c = OwnObject(comp, n->ctx);
        if (!c)
            return aafres::kWrongObjectKind;
        const std::int64_t len = ComponentLength(c);
        std::int64_t total = ComponentLength(n);
        const bool transition = c->cls->IsA(kAAFClassID_Transition);
        // A transition needs a predecessor that is not itself a transition and is at least as long
        // as the overlap. After a clip of 50 a transition of 50 is accepted and one of 51 refused;
        // as the first component it is refused at any length.
        if (transition) {
            auto comps = RefsOf(n, kAAFPropID_Sequence_Components);
            if (comps.empty() || comps.back()->cls->IsA(kAAFClassID_Transition) || ComponentLength(comps.back().get()) < len)
                return aafres::kIllegalValue;
        }
        // The append comes before the new total is stored, so a component that AppendRef refuses
        // does not change the sequence's length.
        if (HRESULT hr = AppendRef(n, kAAFPropID_Sequence_Components, comp); FAILED(hr))
            return hr;
        // With a clip of 100, a transition of 10 and a clip of 50 the total runs 0, 100, 90, 140.
        return SetInt(n, kAAFPropID_Component_Length, transition ? total - len : total + len);
    }
    STDMETHODIMP CountComponents(aafUInt32* out) override { return CountRefs(n, kAAFPropID_Sequence_Components, out); }
    STDMETHODIMP GetComponentAt(aafUInt32 i, IAAFComponent** out) override
    {
        return RefAtAs(n, kAAFPropID_Sequence_Components, i, out);
    }
    STDMETHODIMP GetComponents(IEnumAAFComponents** out) override
    {
        return EnumRefs<IAAFComponent>(n, kAAFPropID_Sequence_Components, out);
    }
};

// Reaches the same two properties that SourceClipFacet packs into aafSourceRef_t, so a change made
// through one interface shows through the other. The start time is missing here because it is a
// property of the source clip.
struct SourceReferenceFacet final : Facet<IAAFSourceReference, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GETSET(SourceID, aafMobID_t, aafMobID_constref, kAAFPropID_SourceReference_SourceID)
    AAF_INT_GETSET(SourceMobSlotID, aafSlotID_t, kAAFPropID_SourceReference_SourceMobSlotID)
};

// The source reference is not stored as one record: its three fields go to three properties, two
// of them shared with SourceReferenceFacet, and are put together again on reading.
struct SourceClipFacet final : Facet<IAAFSourceClip, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFDataDef* def, const aafLength_t& length, aafSourceRef_t ref) override
    {
        if (HRESULT hr = InitComponent(n, def, length); FAILED(hr))
            return hr;
        return SetSourceReference(ref);
    }
    STDMETHODIMP GetSourceReference(aafSourceRef_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // The answer is gathered in a zeroed local and copied out at the end, so a failed call
        // leaves the caller's structure untouched.
        aafSourceRef_t r{};
        std::int64_t slot = 0;
        if (HRESULT hr = GetInt(n, kAAFPropID_SourceReference_SourceMobSlotID, slot); FAILED(hr))
            return hr;
        // The slot number read above decides whether the call succeeds; the results of these two
        // reads are not looked at.
        GetPlain(n, kAAFPropID_SourceReference_SourceID, &r.sourceID, sizeof r.sourceID);
        GetInt(n, kAAFPropID_SourceClip_StartTime, r.startTime);
        r.sourceSlotID = static_cast<aafSlotID_t>(slot);
        *out = r;
        return S_OK;
    }
    STDMETHODIMP SetSourceReference(aafSourceRef_t ref) override
    {
        // The three fields are written one after another and the first failure ends the call, with
        // the fields before it already stored.
        if (HRESULT hr = SetPlain(n, kAAFPropID_SourceReference_SourceID, &ref.sourceID, sizeof ref.sourceID);
            FAILED(hr))
            return hr;
        if (HRESULT hr = SetInt(n, kAAFPropID_SourceReference_SourceMobSlotID, ref.sourceSlotID); FAILED(hr))
            return hr;
        return SetInt(n, kAAFPropID_SourceClip_StartTime, ref.startTime);
    }
    // One lookup in the clip's file; walking a chain is the caller's, bounded by SearchSource.
    STDMETHODIMP ResolveRef(IAAFMob** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        // The local reference holds the mob until Give has handed its interface to the caller.
        Ref<ObjNode> mob;
        if (HRESULT hr = ResolveMobRef(n, mob); FAILED(hr))
            return hr;
        return mob->Give(out);
    }
};

struct FillerFacet final : Facet<IAAFFiller, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFDataDef* def, aafLength_t length) override { return InitComponent(n, def, length); }
};

// Timecode segments take the timecode data definition of the file.
HRESULT InitWithKind(ObjNode* n, const aafUID_t& kind, aafLength_t length)
{
    // Serves edgecode as well as timecode. The definition of the given kind must already be in the
    // dictionary of the file the node belongs to; otherwise the call ends before the node is
    // touched.
    auto& defs = n->ctx->dict.Defs(DefKind::Data);
    auto it = defs.find(kind);
    if (it == defs.end())
        return aafres::kNoSuchDefinition;
    // InitComponent takes an interface, not a node, so the definition found is asked for one, and
    // that reference has to be given back below.
    IAAFDataDef* def = nullptr;
    if (HRESULT hr = it->second->Give(&def); FAILED(hr))
        return hr;
    // The result is kept in a variable and not returned directly, so that the definition is
    // released on failure too.
    HRESULT hr = InitComponent(n, def, length);
    def->Release();
    return hr;
}

struct TimecodeFacet final : Facet<IAAFTimecode, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafLength_t length, aafTimecode_t* tc) override
    {
        // SetTimecode makes the same test, but only after the component properties are written;
        // testing here keeps a null timecode from leaving a half-filled segment.
        if (!tc)
            return aafres::kNullParameter;
        if (HRESULT hr = InitWithKind(n, kAAFDataDef_Timecode, length); FAILED(hr))
            return hr;
        return SetTimecode(tc);
    }
    STDMETHODIMP GetTimecode(aafTimecode_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        std::int64_t start = 0, fps = 0, drop = 0;
        // The start frame must be readable for the call to succeed, and nothing is written to the
        // caller's structure before that is known.
        if (HRESULT hr = GetInt(n, kAAFPropID_Timecode_Start, start); FAILED(hr))
            return hr;
        GetInt(n, kAAFPropID_Timecode_FPS, fps);
        GetInt(n, kAAFPropID_Timecode_Drop, drop);
        out->startFrame = start;
        out->fps = static_cast<aafUInt16>(fps);
        // Any stored number other than 0 reads as drop-frame.
        out->drop = drop ? kAAFTcDrop : kAAFTcNonDrop;
        return S_OK;
    }
    STDMETHODIMP SetTimecode(aafTimecode_t* tc) override
    {
        if (!tc)
            return aafres::kNullParameter;
        // Only the two known values pass, and the test comes before the first write, so a bad
        // value leaves the stored timecode as it was.
        if (tc->drop != kAAFTcDrop && tc->drop != kAAFTcNonDrop)
            return aafres::kIllegalValue;
        SetInt(n, kAAFPropID_Timecode_Start, tc->startFrame);
        SetInt(n, kAAFPropID_Timecode_FPS, tc->fps);
        // Stored as 1 or 0, whatever numbers the enumeration uses; GetTimecode maps it back.
        return SetInt(n, kAAFPropID_Timecode_Drop, tc->drop == kAAFTcDrop ? 1 : 0);
    }
};

struct EdgecodeFacet final : Facet<IAAFEdgecode, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafLength_t length, aafEdgecode_t ec) override
    {
        if (HRESULT hr = InitWithKind(n, kAAFDataDef_Edgecode, length); FAILED(hr))
            return hr;
        if (HRESULT hr = SetInt(n, kAAFPropID_Edgecode_FilmKind, ec.filmKind); FAILED(hr))
            return hr;
        if (HRESULT hr = SetInt(n, kAAFPropID_Edgecode_CodeFormat, ec.codeFormat); FAILED(hr))
            return hr;
        SetInt(n, kAAFPropID_Edgecode_Start, ec.startFrame);
        // The whole fixed-size array is stored, including bytes behind a shorter text, so the
        // property has the size of the structure's field.
        return SetBytes(n, kAAFPropID_Edgecode_Header, ec.header, sizeof ec.header);
    }
    STDMETHODIMP GetEdge(aafEdgecode_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        aafEdgecode_t ec{};
        std::int64_t x = 0;
        if (HRESULT hr = GetInt(n, kAAFPropID_Edgecode_Start, x); FAILED(hr))
            return hr;
        ec.startFrame = x;
        GetInt(n, kAAFPropID_Edgecode_FilmKind, x);
        ec.filmKind = static_cast<aafFilmType_t>(x);
        GetInt(n, kAAFPropID_Edgecode_CodeFormat, x);
        ec.codeFormat = static_cast<aafEdgeType_t>(x);
        // The copy is cut at the size of the structure's field. A stored header that is shorter
        // leaves the remaining bytes at zero, because ec was zeroed at the start.
        Bytes header;
        if (SUCCEEDED(GetBytes(n, kAAFPropID_Edgecode_Header, header)))
            std::copy_n(header.begin(), std::min<std::size_t>(header.size(), sizeof ec.header), ec.header);
        *out = ec;
        return S_OK;
    }
};

// The input segment is held by reference, while the kind, direction and phase are plain integers
// that the generated accessors convert to and from 64 bits.
struct PulldownFacet final : Facet<IAAFPulldown, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP GetInputSegment(IAAFSegment** out) override { return GetRefAs(n, kAAFPropID_Pulldown_InputSegment, out); }
    STDMETHODIMP SetInputSegment(IAAFSegment* seg) override { return SetRef(n, kAAFPropID_Pulldown_InputSegment, seg); }
    AAF_INT_GETSET(PulldownKind, aafUInt32, kAAFPropID_Pulldown_PulldownKind)
    AAF_INT_GETSET(PulldownDirection, aafUInt32, kAAFPropID_Pulldown_PulldownDirection)
    AAF_INT_GETSET(PhaseFrame, aafPhaseFrame_t, kAAFPropID_Pulldown_PhaseFrame)
};

// The segments form one ordered vector that this facet can only extend, so an index obtained
// through it stays with its segment as long as nothing else edits the property.
struct NestedScopeFacet final : Facet<IAAFNestedScope, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP AppendSegment(IAAFSegment* seg) override { return AppendRef(n, kAAFPropID_NestedScope_Slots, seg); }
    STDMETHODIMP CountSegments(aafUInt32* out) override { return CountRefs(n, kAAFPropID_NestedScope_Slots, out); }
    STDMETHODIMP GetSegmentAt(aafUInt32 i, IAAFSegment** out) override { return RefAtAs(n, kAAFPropID_NestedScope_Slots, i, out); }
    STDMETHODIMP GetSegments(IEnumAAFSegments** out) override
    {
        return EnumRefs<IAAFSegment>(n, kAAFPropID_NestedScope_Slots, out);
    }
};

struct ScopeReferenceFacet final : Facet<IAAFScopeReference, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFDataDef* def, aafUInt32 scope, aafUInt32 slot) override
    {
        // The length starts at 0, since the signature has no length; a caller that needs another
        // one sets it through IAAFComponent.
        if (HRESULT hr = InitComponent(n, def, 0); FAILED(hr))
            return hr;
        SetInt(n, kAAFPropID_ScopeReference_RelativeScope, scope);
        return SetInt(n, kAAFPropID_ScopeReference_RelativeSlot, slot);
    }
    AAF_INT_GET(GetRelativeScope, aafUInt32, kAAFPropID_ScopeReference_RelativeScope)
    AAF_INT_GET(GetRelativeSlot, aafUInt32, kAAFPropID_ScopeReference_RelativeSlot)
};

// The selected segment and the alternates are two separate properties. Selecting does not take a
// segment out of the alternates, nor does it put the previous choice back among them.
struct SelectorFacet final : Facet<IAAFSelector, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP GetSelectedSegment(IAAFSegment** out) override { return GetRefAs(n, kAAFPropID_Selector_Selected, out); }
    STDMETHODIMP SetSelectedSegment(IAAFSegment* seg) override { return SetRef(n, kAAFPropID_Selector_Selected, seg); }
    STDMETHODIMP AppendAlternateSegment(IAAFSegment* seg) override { return AppendRef(n, kAAFPropID_Selector_Alternates, seg); }
    STDMETHODIMP GetNumAlternateSegments(aafInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // The interface counts in a signed type and CountRefs in an unsigned one, so the count
        // passes through a local. It starts at 0, which gives the caller a defined number to read.
        aafUInt32 count = 0;
        HRESULT hr = CountRefs(n, kAAFPropID_Selector_Alternates, &count);
        *out = static_cast<aafInt32>(count);
        return hr;
    }
    STDMETHODIMP EnumAlternateSegments(IEnumAAFSegments** out) override
    {
        return EnumRefs<IAAFSegment>(n, kAAFPropID_Selector_Alternates, out);
    }
};

struct EssenceGroupFacet final : Facet<IAAFEssenceGroup, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP AppendChoice(IAAFSegment* seg) override { return AppendRef(n, kAAFPropID_EssenceGroup_Choices, seg); }
    STDMETHODIMP CountChoices(aafUInt32* out) override { return CountRefs(n, kAAFPropID_EssenceGroup_Choices, out); }
    STDMETHODIMP GetChoiceAt(aafUInt32 i, IAAFSegment** out) override
    {
        return RefAtAs(n, kAAFPropID_EssenceGroup_Choices, i, out);
    }
};

// The operation is a reference to a definition in the dictionary, looked up by kind, while the
// rendering, parameters and input segments are objects referenced from the group itself.
struct OperationGroupFacet final : Facet<IAAFOperationGroup, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFDataDef* def, aafLength_t length, IAAFOperationDef* op) override
    {
        // Tested ahead of InitComponent, so a missing operation leaves the node untouched.
        if (!op)
            return aafres::kNullParameter;
        if (HRESULT hr = InitComponent(n, def, length); FAILED(hr))
            return hr;
        return SetDefRef(n, kAAFPropID_OperationGroup_Operation, DefKind::Operation, op);
    }
    STDMETHODIMP GetOperationDefinition(IAAFOperationDef** out) override
    {
        return GetDefAs(n, kAAFPropID_OperationGroup_Operation, DefKind::Operation, out);
    }
    STDMETHODIMP GetRender(IAAFSourceReference** out) override { return GetRefAs(n, kAAFPropID_OperationGroup_Rendering, out); }
    STDMETHODIMP SetRender(IAAFSourceReference* ref) override { return SetRef(n, kAAFPropID_OperationGroup_Rendering, ref); }
    STDMETHODIMP IsATimeWarp(aafBoolean_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // The flag belongs to the operation's definition, not to the group, so the definition has
        // to be resolved first and a failure there is returned. The result of reading the flag
        // itself is not looked at.
        Ref<ObjNode> op;
        if (HRESULT hr = GetDefRef(n, kAAFPropID_OperationGroup_Operation, DefKind::Operation, op); FAILED(hr))
            return hr;
        std::int64_t x = 0;
        GetInt(op.get(), kAAFPropID_OperationDefinition_IsTimeWarp, x);
        *out = x ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP AddParameter(IAAFParameter* p) override { return AppendRef(n, kAAFPropID_OperationGroup_Parameters, p); }
    STDMETHODIMP GetParameters(IEnumAAFParameters** out) override
    {
        return EnumRefs<IAAFParameter>(n, kAAFPropID_OperationGroup_Parameters, out);
    }
    STDMETHODIMP CountParameters(aafUInt32* out) override { return CountRefs(n, kAAFPropID_OperationGroup_Parameters, out); }
    STDMETHODIMP LookupParameter(aafUID_constref id, IAAFParameter** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        // A linear search in stored order that hands out the first match. Parameters whose
        // definition cannot be read are passed over, and an empty list ends in the same error as
        // an identifier that matches nothing.
        for (auto& p : RefsOf(n, kAAFPropID_OperationGroup_Parameters)) {
            aafUID_t pid{};
            if (SUCCEEDED(GetPlain(p.get(), kAAFPropID_Parameter_Definition, &pid, sizeof pid)) && pid == id)
                return p->Give(out);
        }
        return aafres::kPropertyNotPresent;
    }
    STDMETHODIMP AppendInputSegment(IAAFSegment* seg) override
    {
        return AppendRef(n, kAAFPropID_OperationGroup_InputSegments, seg);
    }
    STDMETHODIMP CountSourceSegments(aafUInt32* out) override
    {
        return CountRefs(n, kAAFPropID_OperationGroup_InputSegments, out);
    }
    STDMETHODIMP GetInputSegmentAt(aafUInt32 i, IAAFSegment** out) override
    {
        return RefAtAs(n, kAAFPropID_OperationGroup_InputSegments, i, out);
    }
};

struct TransitionFacet final : Facet<IAAFTransition, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFDataDef* def, aafLength_t length, aafPosition_t cut, IAAFOperationGroup* group) override
    {
        // The group is tested before the component part is written, so a null one changes nothing
        // on the node.
        if (!group)
            return aafres::kNullParameter;
        if (HRESULT hr = InitComponent(n, def, length); FAILED(hr))
            return hr;
        if (HRESULT hr = SetRef(n, kAAFPropID_Transition_OperationGroup, group); FAILED(hr))
            return hr;
        return SetInt(n, kAAFPropID_Transition_CutPoint, cut);
    }
    AAF_INT_GET(GetCutPoint, aafPosition_t, kAAFPropID_Transition_CutPoint)
    STDMETHODIMP GetOperationGroup(IAAFOperationGroup** out) override
    {
        return GetRefAs(n, kAAFPropID_Transition_OperationGroup, out);
    }
};

} // namespace

// The facet types above are local to this source file, so a row here is what makes one reachable
// from outside: interface, class and maker. IAAFSegment has no methods of its own and gets the
// plain marker facet.
const ObjFacetEntry kSegmentFacets[] = {
    AAF_FACET(IAAFComponent, Component, ComponentFacet),
    AAF_FACET(IAAFSegment, Segment, MarkerFacet<IAAFSegment>),
    AAF_FACET(IAAFSequence, Sequence, SequenceFacet),
    AAF_FACET(IAAFSourceReference, SourceReference, SourceReferenceFacet),
    AAF_FACET(IAAFSourceClip, SourceClip, SourceClipFacet),
    AAF_FACET(IAAFFiller, Filler, FillerFacet),
    AAF_FACET(IAAFTimecode, Timecode, TimecodeFacet),
    AAF_FACET(IAAFEdgecode, Edgecode, EdgecodeFacet),
    AAF_FACET(IAAFPulldown, Pulldown, PulldownFacet),
    AAF_FACET(IAAFNestedScope, NestedScope, NestedScopeFacet),
    AAF_FACET(IAAFScopeReference, ScopeReference, ScopeReferenceFacet),
    AAF_FACET(IAAFSelector, Selector, SelectorFacet),
    AAF_FACET(IAAFEssenceGroup, EssenceGroup, EssenceGroupFacet),
    AAF_FACET(IAAFOperationGroup, OperationGroup, OperationGroupFacet),
    AAF_FACET(IAAFTransition, Transition, TransitionFacet),
};
// Counted from the table itself, so a new row needs no second edit. Users of the header see the
// array without its bound and depend on this number.
const std::size_t kSegmentFacetCount = std::size(kSegmentFacets);

} // namespace aafimpl
