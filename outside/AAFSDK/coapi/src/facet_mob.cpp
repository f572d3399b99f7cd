// Mobs, slots and the source search.
#include "facets.h"

#include <chrono>
#include <ctime>
#include <random>

namespace aafimpl {
namespace {

// Required mob properties that a new mob starts with.
HRESULT InitMob(ObjNode* n)
{
    // One clock reading serves both stamps, so a newly initialised mob has equal creation and
    // modification times. Initialising the same mob again moves both stamps to the later time.
    aafTimeStamp_t now = NowStamp();
    SetPlain(n, kAAFPropID_Mob_LastModified, &now, sizeof now);
    SetPlain(n, kAAFPropID_Mob_CreationTime, &now, sizeof now);
    // The slot list is put in only when absent, so initialising a mob that already has slots keeps
    // them. The empty value makes the required property present even before the first slot is
    // appended.
    if (!n->Find(kAAFPropID_Mob_Slots))
        n->Put(kAAFPropID_Mob_Slots, MakeValue(PropOf(n, kAAFPropID_Mob_Slots)->type));
    return S_OK;
}

// Scans the slots in stored order and returns the first whose ID matches, so with duplicate IDs
// the earlier slot wins. A slot whose ID cannot be read is passed over. An empty Ref means no
// match, which the callers in this namespace turn into kSlotNotFound.
Ref<ObjNode> SlotById(const ObjNode* mob, aafSlotID_t id)
{
    for (auto& s : RefsOf(mob, kAAFPropID_Mob_Slots)) {
        std::int64_t sid = 0;
        if (SUCCEEDED(GetInt(s.get(), kAAFPropID_MobSlot_SlotID, sid)) && static_cast<aafSlotID_t>(sid) == id)
            return s;
    }
    return Ref<ObjNode>();
}

// Holds no data of its own: each method reads or writes properties of the node n, so other facets
// of the same mob see a change at once.
struct MobFacet final : Facet<IAAFMob, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GETSET(MobID, aafMobID_t, aafMobID_constref, kAAFPropID_Mob_MobID)
    AAF_TEXT_GETSET(Name, kAAFPropID_Mob_Name)
    AAF_PLAIN_GETSET(ModTime, aafTimeStamp_t, const aafTimeStamp_t&, kAAFPropID_Mob_LastModified)
    AAF_PLAIN_GETSET(CreateTime, aafTimeStamp_t, const aafTimeStamp_t&, kAAFPropID_Mob_CreationTime)
    STDMETHODIMP CountSlots(aafNumSlots_t* out) override { return CountRefs(n, kAAFPropID_Mob_Slots, out); }
    STDMETHODIMP GetSlotAt(aafUInt32 i, IAAFMobSlot** out) override { return RefAtAs(n, kAAFPropID_Mob_Slots, i, out); }
    STDMETHODIMP GetSlots(IEnumAAFMobSlots** out) override { return EnumRefs<IAAFMobSlot>(n, kAAFPropID_Mob_Slots, out); }
    STDMETHODIMP LookupSlot(aafSlotID_t id, IAAFMobSlot** out) override
    {
        // The out pointer is cleared before the lookup, so a caller that ignores the result of a
        // failed lookup finds null and not a stale pointer.
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        Ref<ObjNode> s = SlotById(n, id);
        return s ? s->Give(out) : aafres::kSlotNotFound;
    }
    STDMETHODIMP AppendSlot(IAAFMobSlot* slot) override { return AppendRef(n, kAAFPropID_Mob_Slots, slot); }
    STDMETHODIMP CountComments(aafUInt32* out) override { return CountRefs(n, kAAFPropID_Mob_UserComments, out); }
    STDMETHODIMP GetComments(IEnumAAFTaggedValues** out) override
    {
        return EnumRefs<IAAFTaggedValue>(n, kAAFPropID_Mob_UserComments, out);
    }
    // A comment is a tagged value named by its category holding the text as a String.
    STDMETHODIMP AppendComment(aafCharacter_constptr category, aafCharacter_constptr comment) override
    {
        // Both strings are checked before anything is created. The tagged value joins the mob only
        // at the final AppendRef, so a failure on the way leaves the mob's comments as they were.
        if (!category || !comment)
            return aafres::kNullParameter;
        Ref<ObjNode> tv;
        if (HRESULT hr = CreateObject(n->ctx, kAAFClassID_TaggedValue, tv); FAILED(hr))
            return hr;
        const Text text = TextOf(comment);
        Bytes bytes;
        // The loop runs one step past the text to write a terminating zero character. "Hi" has
        // size 2, so i takes 0, 1 and 2 and the bytes are 48 00 69 00 00 00.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const aafCharacter c = i < text.size() ? text[i] : 0;
            // The low byte goes first, and splitting by mask and shift gives the same byte order
            // on any host.
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        // The value has two types: the declared type of the property, given here, and the type of
        // its contents, set in actual. Without actual, the tagged value's GetTypeDefinition would
        // answer kPropertyNotPresent and its SetValue kNotInitialized.
        auto v = MakeValue(PropOf(tv.get(), kAAFPropID_TaggedValue_Value)->type);
        v->actual = n->ctx->dict.Type(kAAFTypeID_String);
        v->bytes = std::move(bytes);
        tv->Put(kAAFPropID_TaggedValue_Value, v);
        if (HRESULT hr = SetText(tv.get(), kAAFPropID_TaggedValue_Name, category); FAILED(hr))
            return hr;
        // AppendRef takes an interface, so one is obtained from the node just for the call. That
        // reference is released once, whether or not the append worked, and only then is the
        // result returned.
        IAAFTaggedValue* face = nullptr;
        if (HRESULT hr = tv->Give(&face); FAILED(hr))
            return hr;
        HRESULT hr = AppendRef(n, kAAFPropID_Mob_UserComments, face);
        face->Release();
        return hr;
    }
};

struct Mob2Facet final : Facet<IAAFMob2, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GETSET(UsageCode, aafUID_t, aafUID_constref, kAAFPropID_Mob_UsageCode)
};

struct MasterMobFacet final : Facet<IAAFMasterMob, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize() override { return InitMob(n); }
};

struct CompositionMobFacet final : Facet<IAAFCompositionMob, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafCharacter_constptr name) override
    {
        // The name is checked before InitMob runs, so a null name leaves the stamps and the slot
        // list untouched.
        if (!name)
            return aafres::kNullParameter;
        InitMob(n);
        return SetText(n, kAAFPropID_Mob_Name, name);
    }
};

struct SourceMobFacet final : Facet<IAAFSourceMob, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize() override { return InitMob(n); }
    STDMETHODIMP GetEssenceDescriptor(IAAFEssenceDescriptor** out) override
    {
        return GetRefAs(n, kAAFPropID_SourceMob_EssenceDescription, out);
    }
    // The descriptor decides which kind a source mob counts as in KindOf. Replacing it can
    // therefore change at which mob SearchSource stops and which mobs a search by kind returns.
    STDMETHODIMP SetEssenceDescriptor(IAAFEssenceDescriptor* d) override
    {
        return SetRef(n, kAAFPropID_SourceMob_EssenceDescription, d);
    }
};

// ---- source search -----------------------------------------------------------

class FindInfoNode final : public Node {
public:
    // The Ref keeps the found mob alive for as long as the caller holds the result. The other
    // fields are plain copies taken when the search ends, so later edits to the clips do not
    // change them.
    Ref<ObjNode> mob;
    aafSourceRef_t ref{};
    aafLength_t length = 0;
    aafRational_t rate{0, 1};

    struct InfoFacet final : Facet<IAAFFindSourceInfo, FindInfoNode> {
        using Facet::Facet;
        STDMETHODIMP GetMob(IAAFMob** out) override { return GiveRef(n->mob, out); }
        STDMETHODIMP GetSourceReference(aafSourceRef_t* out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = n->ref;
            return S_OK;
        }
        STDMETHODIMP GetLength(aafLength_t* out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = n->length;
            return S_OK;
        }
        STDMETHODIMP GetEditRate(aafRational_t* out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = n->rate;
            return S_OK;
        }
    };

protected:
    FacetBase* MakeFacet(REFIID iid) override
    {
        // A result object answers for its own interface and IUnknown; a request for another
        // interface gets no facet.
        return iid == IID_IAAFFindSourceInfo || iid == IID_IUnknown ? new InfoFacet(this) : nullptr;
    }
};

// Timeline and event slots store their rate in different properties, and a failure to read it goes
// back to the caller. A slot of another class gets 1/1, so that positions in it can still be
// converted.
HRESULT EditRateOf(const ObjNode* slot, aafRational_t& rate)
{
    if (slot->cls->IsA(kAAFClassID_TimelineMobSlot))
        return GetPlain(slot, kAAFPropID_TimelineMobSlot_EditRate, &rate, sizeof rate);
    if (slot->cls->IsA(kAAFClassID_EventMobSlot))
        return GetPlain(slot, kAAFPropID_EventMobSlot_EditRate, &rate, sizeof rate);
    rate = {1, 1};
    return S_OK;
}

// A position from one edit rate to another, rounded down.
HRESULT ConvertPosition(std::int64_t pos, const aafRational_t& from, const aafRational_t& to, std::int64_t& out)
{
    // Checks the values that could make the divisor zero. A zero numerator in the target rate is
    // allowed and simply converts every position to 0.
    if (!from.denominator || !to.denominator || !from.numerator)
        return aafres::kZeroDivide;
    __extension__ using Wide = __int128;
    // The result is pos * to / from, done in one division so that rounding happens once. Position
    // 100 at 25/1 becomes 100 * 48000 / 25 = 192000 at 48000/1. A 64-bit position times two 32-bit
    // terms does not fit 64 bits, hence the wide type.
    Wide num = static_cast<Wide>(pos) * to.numerator * from.denominator;
    Wide den = static_cast<Wide>(to.denominator) * from.numerator;
    Wide q = num / den;
    // C++ division drops the fraction towards zero, so a negative result with a remainder is
    // lowered by one. Position -1 from 50/1 to 25/1 gives -25 / 50, which truncates to 0 and
    // becomes -1. Positive results are already rounded down.
    if ((num % den != 0) && ((num < 0) != (den < 0)))
        --q;
    out = static_cast<std::int64_t>(q);
    return S_OK;
}

// A component without a readable length counts as length 0, which relies on GetInt leaving len
// alone when it fails. ClipAt then finds no position inside such a component.
std::int64_t LengthOf(const ObjNode* c)
{
    std::int64_t len = 0;
    GetInt(c, kAAFPropID_Component_Length, len);
    return len;
}

// Finds the source clip at a position inside a segment. Sequences place their
// components end to end (transitions overlap their neighbours), essence groups
// give their last choice, and the single-input kinds pass through.
HRESULT ClipAt(Ref<ObjNode> seg, std::int64_t pos, Ref<ObjNode>& clip, std::int64_t& offsetInClip)
{
    // Each pass goes one level down into the segment. The bound ends the walk with
    // kSearchStepLimit if the nesting is too deep or leads back to itself.
    for (int depth = 0; depth < kMaxSearchSteps; ++depth) {
        const ClassDef* c = seg->cls;
        if (c->IsA(kAAFClassID_SourceClip)) {
            // The range excludes its end: a clip of length 10 holds positions 0 to 9.
            if (pos < 0 || pos >= LengthOf(seg.get()))
                return aafres::kTraversalNotPossible;
            clip = seg;
            offsetInClip = pos;
            return S_OK;
        }
        if (c->IsA(kAAFClassID_Sequence)) {
            std::int64_t start = 0;
            Ref<ObjNode> next;
            for (auto& comp : RefsOf(seg.get(), kAAFPropID_Sequence_Components)) {
                const std::int64_t len = LengthOf(comp.get());
                if (comp->cls->IsA(kAAFClassID_Transition)) {
                    // A transition pulls the next component back over the previous one and is
                    // never chosen itself. With a clip of 100, a transition of 10 and a clip of
                    // 50, start goes from 100 to 90, so the second clip covers 90 to 139.
                    start -= len;
                    continue;
                }
                // The first component that holds the position wins. In the example with the
                // transition, 95 lies in both clips and goes to the first, while 100 goes to the
                // second at offset 10.
                if (pos >= start && pos < start + len) {
                    next = comp;
                    break;
                }
                start += len;
            }
            if (!next)
                return aafres::kTraversalNotPossible;
            // The position must become relative to the chosen component before going down, since
            // the next pass measures from that component's own beginning.
            pos -= start;
            seg = next;
            continue;
        }
        std::vector<Ref<ObjNode>> inner;
        if (c->IsA(kAAFClassID_EssenceGroup))
            inner = RefsOf(seg.get(), kAAFPropID_EssenceGroup_Choices);
        else if (c->IsA(kAAFClassID_NestedScope))
            inner = RefsOf(seg.get(), kAAFPropID_NestedScope_Slots);
        // Leaves one empty for an empty group or scope, an unset reference, or a segment kind with
        // no case here. The search then ends with kTraversalNotPossible. Where one is found, the
        // position is carried into it unchanged.
        Ref<ObjNode> one;
        if (!inner.empty())
            one = inner.back();
        else if (c->IsA(kAAFClassID_Selector))
            GetRef(seg.get(), kAAFPropID_Selector_Selected, one);
        else if (c->IsA(kAAFClassID_Pulldown))
            GetRef(seg.get(), kAAFPropID_Pulldown_InputSegment, one);
        if (!one)
            return aafres::kTraversalNotPossible;
        seg = one;
    }
    return aafres::kSearchStepLimit;
}

Ref<ObjNode> MobById(const std::shared_ptr<FileCtx>& ctx, const aafMobID_t& id)
{
    // A file without a header or without content storage is treated like one that lacks the mob:
    // the caller gets an empty Ref.
    if (!ctx->header)
        return Ref<ObjNode>();
    Ref<ObjNode> content;
    GetRef(ctx->header.get(), kAAFPropID_Header_Content, content);
    if (!content)
        return Ref<ObjNode>();
    return FindByMobID(RefsOf(content.get(), kAAFPropID_ContentStorage_Mobs), kAAFPropID_Mob_MobID, id);
}

bool IsNullMobID(const aafMobID_t& id)
{
    return id == aafMobID_t{};
}

struct SearchSourceFacet final : Facet<IAAFSearchSource, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP SearchSource(aafSlotID_t slotID, aafPosition_t offset, aafMobKind_t kind, aafMediaCriteria_t*,
                              aafOperationChoice_t*, IAAFFindSourceInfo** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        if (kind < kAAFCompMob || kind > kAAFPhysicalMob)
            return aafres::kIllegalValue;
        Ref<ObjNode> slot = SlotById(n, slotID);
        if (!slot)
            return aafres::kSlotNotFound;
        // The position is in edit units of the current slot and counts from that slot's origin.
        // Both slot and pos are replaced together at the end of each step to keep this true.
        std::int64_t pos = offset;
        // Each step crosses one clip into the next mob; a damaged file may loop, so the walk is bounded.
        for (int step = 0; step < kMaxSearchSteps; ++step) {
            aafRational_t rate{};
            if (HRESULT hr = EditRateOf(slot.get(), rate); FAILED(hr))
                return hr;
            Ref<ObjNode> seg;
            if (HRESULT hr = GetRef(slot.get(), kAAFPropID_MobSlot_Segment, seg); FAILED(hr))
                return aafres::kTraversalNotPossible;
            // The origin is added because the segment counts from its first unit: offset 5 with
            // origin 10 looks at unit 15. A slot without an origin keeps the preset 0.
            std::int64_t origin = 0;
            GetInt(slot.get(), kAAFPropID_TimelineMobSlot_Origin, origin);
            Ref<ObjNode> clip;
            std::int64_t within = 0;
            if (HRESULT hr = ClipAt(seg, pos + origin, clip, within); FAILED(hr))
                return hr;
            aafMobID_t refId{};
            std::int64_t refSlotId = 0, start = 0;
            // These reads are not checked one by one, because the preset values stand in for
            // missing properties. A missing source ID stays null and ends the search at the test
            // below.
            GetPlain(clip.get(), kAAFPropID_SourceReference_SourceID, &refId, sizeof refId);
            GetInt(clip.get(), kAAFPropID_SourceReference_SourceMobSlotID, refSlotId);
            GetInt(clip.get(), kAAFPropID_SourceClip_StartTime, start);
            if (IsNullMobID(refId))
                return aafres::kTraversalNotPossible;
            Ref<ObjNode> next = MobById(n->ctx, refId);
            if (!next)
                return aafres::kMobNotFound;
            Ref<ObjNode> nextSlot = SlotById(next.get(), static_cast<aafSlotID_t>(refSlotId));
            if (!nextSlot)
                return aafres::kSlotNotFound;
            aafRational_t nextRate{};
            if (HRESULT hr = EditRateOf(nextSlot.get(), nextRate); FAILED(hr))
                return hr;
            std::int64_t nextPos = 0, nextLen = 0;
            // The start and the offset inside the clip are in this slot's units, and the next slot
            // may run at another rate. With start 10 and offset 15, position 25 at 25/1 becomes
            // 48000 at 48000/1.
            if (HRESULT hr = ConvertPosition(start + within, rate, nextRate, nextPos); FAILED(hr))
                return hr;
            // What is left of the clip from the found position, not its whole length. A clip of
            // 100 entered at 15 leaves 85 units, or 163200 when going from 25/1 to 48000/1.
            if (HRESULT hr = ConvertPosition(LengthOf(clip.get()) - within, rate, nextRate, nextLen); FAILED(hr))
                return hr;
            // The kind is tested only after crossing a clip, so the mob the search starts from is
            // never its own answer. With kAAFAllMob the first mob reached is returned.
            if (kind == kAAFAllMob || MobKindOf(next.get()) == kind) {
                Ref<FindInfoNode> info(new FindInfoNode);
                info->mob = next;
                info->ref = {refId, static_cast<aafSlotID_t>(refSlotId), nextPos};
                info->length = nextLen;
                info->rate = nextRate;
                return info->Give(out);
            }
            // No origin is added to nextPos here, because the next pass adds the origin of the
            // slot it enters.
            slot = nextSlot;
            pos = nextPos;
        }
        return aafres::kSearchStepLimit;
    }
};

// ---- slots ---------------------------------------------------------------------

struct MobSlotFacet final : Facet<IAAFMobSlot, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP GetSegment(IAAFSegment** out) override { return GetRefAs(n, kAAFPropID_MobSlot_Segment, out); }
    STDMETHODIMP SetSegment(IAAFSegment* seg) override { return SetRef(n, kAAFPropID_MobSlot_Segment, seg); }
    STDMETHODIMP GetName(aafCharacter* p, aafUInt32 size) override { return GetText(n, kAAFPropID_MobSlot_SlotName, p, size); }
    STDMETHODIMP GetNameBufLen(aafUInt32* p) override { return GetTextLen(n, kAAFPropID_MobSlot_SlotName, p); }
    STDMETHODIMP SetName(aafCharacter_constptr p) override { return SetText(n, kAAFPropID_MobSlot_SlotName, p); }
    AAF_INT_GET(GetPhysicalNum, aafUInt32, kAAFPropID_MobSlot_PhysicalTrackNumber)
    AAF_INT_SET(SetPhysicalNum, aafUInt32, kAAFPropID_MobSlot_PhysicalTrackNumber)
    AAF_INT_GETSET(SlotID, aafSlotID_t, kAAFPropID_MobSlot_SlotID)
    STDMETHODIMP GetDataDef(IAAFDataDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        // The slot stores no data definition; it is the one of its segment, so a slot without a
        // segment gives the error of the failed GetRef.
        Ref<ObjNode> seg;
        if (HRESULT hr = GetRef(n, kAAFPropID_MobSlot_Segment, seg); FAILED(hr))
            return hr;
        return GetDefAs(seg.get(), kAAFPropID_Component_DataDefinition, DefKind::Data, out);
    }
};

struct TimelineSlotFacet final : Facet<IAAFTimelineMobSlot, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize() override
    {
        // Sets the origin only when it is absent, so initialising again does not reset an origin
        // already chosen.
        return n->Find(kAAFPropID_TimelineMobSlot_Origin) ? S_OK : SetInt(n, kAAFPropID_TimelineMobSlot_Origin, 0);
    }
    AAF_PLAIN_GETSET(EditRate, aafRational_t, const aafRational_t&, kAAFPropID_TimelineMobSlot_EditRate)
    AAF_INT_GETSET(Origin, aafPosition_t, kAAFPropID_TimelineMobSlot_Origin)
};

struct TimelineSlot2Facet final : Facet<IAAFTimelineMobSlot2, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GET(GetEditRate, aafRational_t, kAAFPropID_TimelineMobSlot_EditRate)
    AAF_INT_GET(GetOrigin, aafPosition_t, kAAFPropID_TimelineMobSlot_Origin)
    AAF_INT_GETSET(MarkIn, aafPosition_t, kAAFPropID_TimelineMobSlot_MarkIn)
    AAF_INT_GETSET(MarkOut, aafPosition_t, kAAFPropID_TimelineMobSlot_MarkOut)
};

struct EventSlotFacet final : Facet<IAAFEventMobSlot, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GETSET(EditRate, aafRational_t, const aafRational_t&, kAAFPropID_EventMobSlot_EditRate)
};

} // namespace

// Resolves a clip's reference to the mob it names, in the clip's file.
HRESULT ResolveMobRef(const ObjNode* clip, Ref<ObjNode>& out)
{
    aafMobID_t id{};
    // A clip with no source ID and one with a null ID both answer kMobNotFound, as does an ID no
    // mob in the clip's file has. Other read errors are passed on unchanged.
    if (HRESULT hr = GetPlain(clip, kAAFPropID_SourceReference_SourceID, &id, sizeof id); FAILED(hr))
        return hr == aafres::kPropertyNotPresent ? aafres::kMobNotFound : hr;
    out = IsNullMobID(id) ? Ref<ObjNode>() : MobById(clip->ctx, id);
    return out ? S_OK : aafres::kMobNotFound;
}

// Each row ties an interface to the class an object must have and to the facet made for it.
// ObjNode::MakeFacet searches these rows, so a new facet cannot be reached through this table
// until it has a row.
const ObjFacetEntry kMobFacets[] = {
    AAF_FACET(IAAFMob, Mob, MobFacet),
    AAF_FACET(IAAFMob2, Mob, Mob2Facet),
    AAF_FACET(IAAFMasterMob, MasterMob, MasterMobFacet),
    AAF_FACET(IAAFCompositionMob, CompositionMob, CompositionMobFacet),
    AAF_FACET(IAAFSourceMob, SourceMob, SourceMobFacet),
    AAF_FACET(IAAFSearchSource, Mob, SearchSourceFacet),
    AAF_FACET(IAAFMobSlot, MobSlot, MobSlotFacet),
    AAF_FACET(IAAFTimelineMobSlot, TimelineMobSlot, TimelineSlotFacet),
    AAF_FACET(IAAFTimelineMobSlot2, TimelineMobSlot, TimelineSlot2Facet),
    AAF_FACET(IAAFEventMobSlot, EventMobSlot, EventSlotFacet),
};
const std::size_t kMobFacetCount = std::size(kMobFacets);

} // namespace aafimpl
