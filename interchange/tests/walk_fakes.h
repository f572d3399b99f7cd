// A small in-memory composition for the tests of the composition parser and
// the playlist builder: mobs, slots, segments of every kind, elements and a
// container, each built in a line, and a conform log that records its calls.
#pragma once

#include "fake_container.h"

#include <memory>
#include <string>
#include <vector>

namespace walk {

using namespace HJ;

// Declared early because a segment points at its mob, while the members that use the mob are
// defined after it.
class Mob;

// Segments and transitions of every kind, told apart by `type`.
class Segment final : public virtual SequenceIF,
                      public virtual SourceClipIF,
                      public virtual FillerIF,
                      public virtual OperationGroupIF,
                      public virtual ScopeRefIF,
                      public virtual NestedScopeIF,
                      public virtual SelectorIF,
                      public virtual EssenceGroupIF,
                      public virtual TimecodeIF,
                      public virtual TransitionIF,
                      public virtual Unknown {
public:
    // The type string is matched exactly in QueryInterface; an unknown string yields an object
    // that answers as a bare component and segment.
    Segment(std::string type, LONGLONG length) : type(std::move(type)), length(length) {}
    // The class inherits all the interfaces, so a C++ cast would always succeed; the type string
    // limits which of them a query admits to. The order of the tests matters: the component comes
    // first for all types, and transitions and "Other" leave before SegmentIF is reached.
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Casting by way of SequenceIF picks one path to the ComponentIF base, so the same pointer
        // comes back whatever the type.
        if (iid == IID_ComponentIF) {
            *out = static_cast<ComponentIF*>(static_cast<SequenceIF*>(this));
            AddRef();
            return S_OK;
        }
        // A transition is a component but not a segment, so asking it for SegmentIF falls through
        // to Unknown.
        if (type == "Transition") {
            TESSEL_ANSWER(TransitionIF)
            return Unknown::QueryInterface(iid, out);
        }
        // This type stands for a component that is neither a segment nor a transition.
        if (type == "Other")
            return Unknown::QueryInterface(iid, out);
        if (iid == IID_SegmentIF) {
            *out = static_cast<SegmentIF*>(static_cast<SequenceIF*>(this));
            AddRef();
            return S_OK;
        }
// Tests the type before the interface, so a "Filler" asked for SequenceIF goes on to Unknown.
#define WALK_KIND(NAME, IFACE)                                                                                         \
    if (type == NAME) {                                                                                                \
        TESSEL_ANSWER(IFACE)                                                                                           \
    }
        WALK_KIND("Sequence", SequenceIF)
        WALK_KIND("SourceClip", SourceClipIF)
        WALK_KIND("Filler", FillerIF)
        WALK_KIND("OperationGroup", OperationGroupIF)
        WALK_KIND("ScopeRef", ScopeRefIF)
        WALK_KIND("NestedScope", NestedScopeIF)
        WALK_KIND("Selector", SelectorIF)
        WALK_KIND("EssenceGroup", EssenceGroupIF)
        WALK_KIND("Timecode", TimecodeIF)
#undef WALK_KIND
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT GetLengthTimecode(int fps, TimeCode* out) override
    {
        // On failure the output is left untouched. Otherwise length is taken as a frame count at
        // whatever rate the caller names: 50 is two seconds at 25.
        if (failLength)
            return E_FAIL;
        *out = TimeCode(fps, false, 0, 0, 0, 0) + length;
        return S_OK;
    }
    HRESULT AppendComponent(ComponentIF*) override
    {
        return E_NOTIMPL;
    }
    HRESULT AppendInputSegment(SegmentIF*) override
    {
        return E_NOTIMPL;
    }
    // These three are defined below Enumerator, since they create one.
    HRESULT GetComponents(EnumComponentsIF** out) override;
    HRESULT GetSegments(EnumSegmentsIF** out) override;
    HRESULT GetAlternateSegments(EnumSegmentsIF** out) override;
    // The first child is the selected one; GetAlternateSegments hands out the rest. With no
    // children, at() throws std::out_of_range instead of returning a failure.
    HRESULT GetSelectedSegment(SegmentIF** out) override
    {
        return give(children.at(0), out);
    }
    HRESULT CountChoices(ULONG* out) override
    {
        return count(out);
    }
    // Indexes start at zero, and one past the end throws from at().
    HRESULT GetChoiceAt(ULONG i, SegmentIF** out) override
    {
        return give(children.at(i), out);
    }
    HRESULT CountInputSegments(ULONG* out) override
    {
        return count(out);
    }
    HRESULT GetInputSegmentAt(ULONG i, SegmentIF** out) override
    {
        return give(children.at(i), out);
    }
    HRESULT GetRender(SourceClipIF** out) override
    {
        *out = nullptr;
        // A group without a render reports failure and leaves a null pointer, so both cases can be
        // set up through the render field.
        if (!render)
            return E_FAIL;
        render->AddRef();
        *out = render.get();
        return S_OK;
    }
    HRESULT GetOperationGroup(OperationGroupIF** out) override
    {
        // The effect field must be set before this call; there is no branch for a missing one.
        effect->AddRef();
        *out = effect.get();
        return S_OK;
    }
    HRESULT ResolveRef(MobIF** out) override;
    HRESULT GetSourcePosition(SourcePosition* out) override
    {
        *out = reference;
        return S_OK;
    }

    // Adds the reference that the caller must release. It casts without asking QueryInterface, so
    // a child of type "Transition" would also be handed out as a segment. The pointer must not be
    // null.
    static HRESULT give(Segment* s, SegmentIF** out)
    {
        s->AddRef();
        *out = static_cast<SegmentIF*>(static_cast<SequenceIF*>(s));
        return S_OK;
    }
    HRESULT count(ULONG* out) const
    {
        *out = static_cast<ULONG>(children.size());
        return S_OK;
    }

    // Chooses the interface that QueryInterface reveals; the other methods do not look at it.
    std::string type;
    LONGLONG length;
    bool failLength = false;
    // The meaning depends on the type: components of a sequence, inputs of an operation, choices
    // of an essence group, or the selected segment followed by its alternates.
    std::vector<IFPtr<Segment>> children;
    IFPtr<Segment> render;
    IFPtr<Segment> effect;
    // Not counted as a reference, so the test must keep the mob alive as long as the segment is
    // used.
    Mob* target = nullptr;
    // Filled in by Clip and read by both GetSourcePosition and Mob::FindSource.
    SourcePosition reference;
};

// Children are moved in, so nested calls can build a whole tree in one expression.
inline IFPtr<Segment> Make(std::string type, LONGLONG length, std::vector<IFPtr<Segment>> children = {})
{
    IFPtr<Segment> s(new Segment(std::move(type), length));
    s->children = std::move(children);
    return s;
}

// Hands out the children of a segment, one at a time.
class Enumerator final : public virtual EnumComponentsIF, public virtual EnumSegmentsIF, public virtual Unknown {
public:
    // Holds its own list, so later changes to the segment's children do not affect a walk already
    // under way.
    explicit Enumerator(std::vector<IFPtr<Segment>> items) : items(std::move(items)) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        TESSEL_ANSWER(EnumComponentsIF)
        TESSEL_ANSWER(EnumSegmentsIF)
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT Reset() override
    {
        // Both NextOne overloads share this position, so a reset restarts either kind of walk.
        next = 0;
        return S_OK;
    }
    // Uses QueryInterface, which adds the caller's reference and works for transitions too. The
    // end of the list is E_FAIL with the output untouched.
    HRESULT NextOne(ComponentIF** out) override
    {
        if (next >= items.size())
            return E_FAIL;
        return items[next++]->QueryInterface(IID_ComponentIF, reinterpret_cast<void**>(out));
    }
    // Goes through give instead of a query, so the type string is not consulted here.
    HRESULT NextOne(SegmentIF** out) override
    {
        if (next >= items.size())
            return E_FAIL;
        return Segment::give(items[next++].get(), out);
    }
    std::vector<IFPtr<Segment>> items;
    std::size_t next = 0;
};

// Returns the concrete class so that each caller can convert it to the enumerator interface it
// needs. The reference added here belongs to whoever receives the pointer.
inline HRESULT GiveEnumerator(std::vector<IFPtr<Segment>> items, Enumerator** out)
{
    *out = new Enumerator(std::move(items));
    (*out)->AddRef();
    return S_OK;
}

inline HRESULT Segment::GetComponents(EnumComponentsIF** out)
{
    // The concrete pointer is needed first because the address of an interface pointer cannot be
    // passed as Enumerator**; the conversion happens in the assignment below.
    Enumerator* e = nullptr;
    GiveEnumerator(children, &e);
    *out = e;
    return S_OK;
}

inline HRESULT Segment::GetSegments(EnumSegmentsIF** out)
{
    Enumerator* e = nullptr;
    GiveEnumerator(children, &e);
    *out = e;
    return S_OK;
}

inline HRESULT Segment::GetAlternateSegments(EnumSegmentsIF** out)
{
    Enumerator* e = nullptr;
    // Skips the selected child: of three children, the last two are handed out. There must be at
    // least one child; with exactly one the list is empty and the first NextOne fails.
    GiveEnumerator(std::vector<IFPtr<Segment>>(children.begin() + 1, children.end()), &e);
    *out = e;
    return S_OK;
}

// Kinds: 0 picture, 1 sound, 2 timecode.
class Slot final : public virtual TimelineSlotIF, public virtual Unknown {
public:
    // Kind is stored unchecked; any value other than 0 or 1 makes both IsPicture and IsSound
    // false.
    Slot(ULONG id, LONG kind, ULONG physical, Rational rate, IFPtr<Segment> segment)
        : id(id), kind(kind), physical(physical), rate(rate), segment(std::move(segment))
    {
    }
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        TESSEL_ANSWER(TimelineSlotIF)
        TESSEL_ANSWER(SlotIF)
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT GetSegment(SegmentIF** out) override { return Segment::give(segment.get(), out); }
    HRESULT GetSlotID(ULONG* out) override
    {
        *out = id;
        return S_OK;
    }
    HRESULT GetPhysicalNumber(ULONG* out) override
    {
        *out = physical;
        return S_OK;
    }
    bool IsPicture() override { return kind == 0; }
    bool IsSound() override { return kind == 1; }
    // Building calls are refused, since tests fill the slot through its constructor.
    HRESULT SetPhysicalNumberAndName(ULONG, LONG) override { return E_NOTIMPL; }
    HRESULT AppendComponent(ComponentIF*) override { return E_NOTIMPL; }
    HRESULT SetName(const wchar_t*) override { return E_NOTIMPL; }
    HRESULT GetEditRate(Rational* out) override
    {
        *out = rate;
        return S_OK;
    }
    // The origin is fixed at zero, so no slot shifts its positions.
    HRESULT GetOrigin(LONGLONG* out) override
    {
        *out = 0;
        return S_OK;
    }
    ULONG id;
    LONG kind;
    ULONG physical;
    Rational rate;
    IFPtr<Segment> segment;
};

// Carries a sample rate of its own, so a test can make it differ from the edit rate of the mob.
class Descriptor final : public virtual FileDescriptorIF, public virtual Unknown {
public:
    explicit Descriptor(Rational rate) : rate(rate) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        TESSEL_ANSWER(FileDescriptorIF)
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT GetSampleRate(Rational* out) override
    {
        *out = rate;
        return S_OK;
    }
    HRESULT SetLength(LONGLONG) override { return E_NOTIMPL; }
    HRESULT SetContainerFormatAAFKLV() override { return E_NOTIMPL; }
    HRESULT GetLength(LONGLONG*) override { return E_NOTIMPL; }
    Rational rate;
};

// Types: "Master", "Composition", "File".
class Mob final : public virtual fake::UnrecordedMob, public virtual Unknown {
public:
    // The rate given here is also handed to every slot that AddSlot creates.
    Mob(std::string type, ULONG id, Rational rate) : type(std::move(type)), id(id), rate(rate) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        // Every type answers MobIF, by one fixed path through MasterMobIF; the specific interfaces
        // below depend on the type string.
        if (iid == IID_MobIF) {
            *out = static_cast<MobIF*>(static_cast<MasterMobIF*>(this));
            AddRef();
            return S_OK;
        }
        if (type == "Master") {
            TESSEL_ANSWER(MasterMobIF)
        }
        if (type == "Composition") {
            TESSEL_ANSWER(CompositionMobIF)
        }
        if (type == "File") {
            TESSEL_ANSWER(FileMobIF)
        }
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    Slot* AddSlot(ULONG slotID, LONG kind, ULONG physical, IFPtr<Segment> segment)
    {
        // The slot gets the mob's rate as it is now; changing the mob's rate later does not reach
        // slots already added.
        slots.emplace_back(new Slot(slotID, kind, physical, rate, std::move(segment)));
        // The mob keeps ownership. The pointer stays valid when the vector grows, because the
        // slots themselves are separate heap objects.
        return slots.back().get();
    }
    // Appends in the order the slots were added and does not clear the list first. Finding none is
    // still S_OK.
    HRESULT idsOf(LONG kind, std::vector<ULONG>* out)
    {
        for (auto& s : slots)
            if (s->kind == kind)
                out->push_back(s->id);
        return S_OK;
    }
    HRESULT GetVideoSlotIDs(std::vector<ULONG>* out) override { return idsOf(0, out); }
    HRESULT GetAudioSlotIDs(std::vector<ULONG>* out) override { return idsOf(1, out); }
    HRESULT GetTimecodeSlotIDs(std::vector<ULONG>* out) override { return idsOf(2, out); }
    HRESULT GetMediaSlotIDs(std::vector<ULONG>*) override { return E_NOTIMPL; }
    HRESULT LookupSlotByID(ULONG slotID, SlotIF** out) override
    {
        // If two slots share an ID, the first one added is returned.
        for (auto& s : slots)
            if (s->id == slotID) {
                s->AddRef();
                *out = s.get();
                return S_OK;
            }
        *out = nullptr;
        return E_FAIL;
    }
    HRESULT LookupSlotByPhysicalNumber(ULONG, LONG, SlotIF**) override { return E_NOTIMPL; }
    HRESULT GetMobID(MobID* out) override
    {
        *out = MobID(id);
        return S_OK;
    }
    HRESULT GetEditRate(LONG* n, LONG* d) override
    {
        *n = rate.numerator;
        *d = rate.denominator;
        return S_OK;
    }
    // Position zero at the rounded rate: 30000/1001 gives a TimeCode at 30.
    HRESULT GetEditRateTimecode(TimeCode* out) override
    {
        *out = TimeCode(rate, false, 0, 0, 0, 0);
        return S_OK;
    }
    // The start is counted at the rate the caller asks for, without conversion: 90000 start frames
    // are one hour at 25. The second argument is ignored.
    HRESULT GetPositionTimecode(LONG fps, LONG, TimeCode* out) override
    {
        *out = TimeCode(static_cast<int>(fps), false, 0, 0, 0, 0) + startFrames;
        return S_OK;
    }
    // A negative value means that no mark is set. Zero is a valid mark, and the value is written
    // even when the call fails.
    HRESULT GetMarkIn(LONGLONG* out) override
    {
        *out = markIn;
        return markIn >= 0 ? S_OK : E_FAIL;
    }
    HRESULT GetMarkOut(LONGLONG* out) override
    {
        *out = markOut;
        return markOut >= 0 ? S_OK : E_FAIL;
    }
    // One step down: the single source clip of the slot names the next mob.
    HRESULT FindSource(TimeCode* position, ULONG* slotID, MobIF** out, TimeCode*) override
    {
        *out = nullptr;
        // Position 10 in a clip that starts at 100 becomes 110, at the rate of the clip's start.
        // The slot ID is an input and an output: it is overwritten only after the match, and the
        // immediate return keeps the new ID from being compared with the remaining slots.
        for (auto& s : slots)
            if (s->id == *slotID && s->segment->type == "SourceClip" && s->segment->target) {
                Segment* clip = s->segment.get();
                *position = clip->reference.start + *position;
                *slotID = clip->reference.slotID;
                return clip->ResolveRef(out);
            }
        // With no clip to follow, the mob is null and position and slot ID keep their values,
        // which marks the end of a chain.
        return S_FALSE;
    }
    HRESULT GetFileDescriptor(FileDescriptorIF** out) override
    {
        // The descriptor must be set first; FileMob does this, the constructor does not.
        descriptor->AddRef();
        *out = descriptor.get();
        return S_OK;
    }
    HRESULT GetFilePath(std::wstring* out) override
    {
        *out = path;
        return S_OK;
    }
    HRESULT SetName(const wchar_t*) override { return E_NOTIMPL; }
    HRESULT SetMobID(const MobID&) override { return E_NOTIMPL; }
    HRESULT AppendSlot(SlotIF*) override { return E_NOTIMPL; }
    bool IsFilmMob() override { return false; }
    HRESULT SetMobUsage(LONG) override { return E_NOTIMPL; }
    HRESULT SetStringAttribute(const wchar_t*, const wchar_t*) override { return E_NOTIMPL; }
    HRESULT GetStringAttribute(const wchar_t*, std::wstring*) override { return E_NOTIMPL; }
    HRESULT SetImportPictSeq(LONG) override { return E_NOTIMPL; }
    HRESULT SetIgnoreAlpha(LONG) override { return E_NOTIMPL; }
    HRESULT SetAutoDither(LONG) override { return E_NOTIMPL; }
    HRESULT SetFitToFrame(LONG) override { return E_NOTIMPL; }
    HRESULT SetPreserveAspect(LONG) override { return E_NOTIMPL; }
    HRESULT SetCenterImage(LONG) override { return E_NOTIMPL; }
    HRESULT SetCvtFrameRate(LONG) override { return E_NOTIMPL; }
    HRESULT SetURL(std::wstring) override { return E_NOTIMPL; }
    HRESULT SetSourceSettings(BOOL, Rational, LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT SetCacheValues(LONG, LONG, BOOL) override { return E_NOTIMPL; }

    std::string type;
    ULONG id;
    Rational rate;
    // Frame count that GetPositionTimecode adds to zero, whatever rate is asked for.
    LONGLONG startFrames = 0;
    // Both marks start out unset, so GetMarkIn and GetMarkOut fail until a test gives them values.
    LONGLONG markIn = -1;
    LONGLONG markOut = -1;
    std::vector<IFPtr<Slot>> slots;
    IFPtr<Descriptor> descriptor;
    std::wstring path;
};

inline HRESULT Segment::ResolveRef(MobIF** out)
{
    *out = nullptr;
    // A clip without a target stands for a reference that cannot be resolved.
    if (!target)
        return E_FAIL;
    // The query adds the reference for the caller, and it succeeds for every mob type.
    return target->QueryInterface(IID_MobIF, reinterpret_cast<void**>(out));
}

// A source clip of `length` naming `slotID` of `target` from `start` frames.
inline IFPtr<Segment> Clip(Mob* target, ULONG slotID, LONGLONG start, LONGLONG length, int fps = 25)
{
    auto clip = Make("SourceClip", length);
    // The target must not be null, since its ID is read next; a clip with no target is built with
    // Make instead.
    clip->target = target;
    clip->reference.mobID = MobID(target->id);
    clip->reference.slotID = slotID;
    // The start is counted at fps, which need not match the mob's rate: start 30 at the default
    // rate is 00:00:01:05.
    clip->reference.start = TimeCode(fps, false, 0, 0, 0, 0) + start;
    return clip;
}

// Builds the end of a source chain: picture slot 1 holds a filler, not a clip, so FindSource on it
// returns S_FALSE. Mob, slot and descriptor all get the same rate.
inline IFPtr<Mob> FileMob(ULONG id, Rational rate, const wchar_t* path)
{
    IFPtr<Mob> file(new Mob("File", id, rate));
    file->descriptor = IFPtr<Descriptor>(new Descriptor(rate));
    file->path = path;
    file->AddSlot(1, 0, 1, Make("Filler", 1000));
    return file;
}

// Elements: "File" (children), "Mob" (a mob), "Bin", "Project", "Other".
class Element final : public virtual FileElementIF,
                      public virtual MobElementIF,
                      public virtual BinElementIF,
                      public virtual ProjectElementIF,
                      public virtual Unknown {
public:
    // Only stores the type; a "Mob" element still needs its mob field set, which MobElement does.
    explicit Element(std::string type) : type(std::move(type)) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        // Answered for every type by one fixed path. An "Other" element answers this and none of
        // the specific element interfaces.
        if (iid == IID_ElementIF) {
            *out = static_cast<ElementIF*>(static_cast<FileElementIF*>(this));
            AddRef();
            return S_OK;
        }
        if (type == "File") {
            TESSEL_ANSWER(FileElementIF)
        }
        if (type == "Mob") {
            TESSEL_ANSWER(MobElementIF)
        }
        if (type == "Bin") {
            TESSEL_ANSWER(BinElementIF)
        }
        if (type == "Project") {
            TESSEL_ANSWER(ProjectElementIF)
        }
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT GetAttribute(const std::wstring&, std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetColumnTimecode(ULONG, TimeCode*) override { return E_NOTIMPL; }
    HRESULT GetColumnText(ULONG, std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetViewSettings(ViewSettingsIF**) override { return E_NOTIMPL; }
    HRESULT EnumChildren(EnumElementsIF** out) override;
    // Reports that there is no parent, a plain failure instead of E_NOTIMPL.
    HRESULT GetParent(ElementIF**) override { return E_FAIL; }
    HRESULT GetFile(IUnknown**) override { return E_NOTIMPL; }
    HRESULT Initialize(IUnknown*, ElementIF*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT Initialize(IUnknown*, IUnknown*, IUnknown*, ElementIF*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT Initialize(IUnknown*, IUnknown*, ElementIF*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT GetBin(BinIF**) override { return E_NOTIMPL; }
    HRESULT GetProject(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetName(std::wstring* out) override
    {
        *out = name;
        return S_OK;
    }
    // The mob field must be set before this call.
    HRESULT GetMob(MobIF** out) override { return mob->QueryInterface(IID_MobIF, reinterpret_cast<void**>(out)); }
    std::string type;
    std::wstring name = L"element";
    IFPtr<Mob> mob;
    std::vector<IFPtr<Element>> children;
};

// Walks a copied list of elements once, forward only, since Reset, Skip and Clone are refused.
class Elements final : public virtual EnumElementsIF, public virtual Unknown {
public:
    explicit Elements(std::vector<IFPtr<Element>> items) : items(std::move(items)) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        TESSEL_ANSWER(EnumElementsIF)
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT Initialize(ElementIF*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(EnumElementsIF**) override { return E_NOTIMPL; }
    // Any failure ends the list for the parser; this one ends with a plain E_FAIL.
    HRESULT Next(ULONG, ElementIF** out, ULONG* fetched) override
    {
        // One element is handed out per call, however many are requested. At the end neither the
        // output nor the fetched count is written.
        if (next >= items.size())
            return E_FAIL;
        *out = static_cast<ElementIF*>(static_cast<FileElementIF*>(items[next++].get()));
        (*out)->AddRef();
        // The count is optional, so a caller may pass null.
        if (fetched)
            *fetched = 1;
        return S_OK;
    }
    std::vector<IFPtr<Element>> items;
    std::size_t next = 0;
};

inline HRESULT Element::EnumChildren(EnumElementsIF** out)
{
    *out = nullptr;
    // A mob element is a leaf: S_FALSE with a null enumerator. Every other type gets an enumerator
    // even when it has no children, and its first Next then fails.
    if (type == "Mob")
        return S_FALSE;
    *out = new Elements(children);
    (*out)->AddRef();
    return S_OK;
}

// Makes an element that GetMob can answer at once, with a default name for tests that do not care
// about it.
inline IFPtr<Element> MobElement(Mob* mob, const wchar_t* name = L"clip")
{
    IFPtr<Element> e(new Element("Mob"));
    e->mob = mob;
    e->name = name;
    return e;
}

// A conform log that writes each call as a line.
class RecordingLog final : public ParserLogIF {
public:
    void BeginSection(const wchar_t* text, int level) override
    {
        // Text and level are joined by spaces, so a section "Clips" at level 1 reads "BeginSection
        // Clips 1". The text must not be null.
        calls.push_back(L"BeginSection " + std::wstring(text) + L" " + std::to_wstring(level));
    }
    void SetStepCount(int count) override { calls.push_back(L"SetStepCount " + std::to_wstring(count)); }
    int Step(const wchar_t* text) override
    {
        // Null is accepted here and written as "(null)", because building a std::wstring from a
        // null pointer is undefined.
        calls.push_back(L"Step " + std::wstring(text ? text : L"(null)"));
        return stepResult;
    }
    HRESULT AddEntry(const wchar_t* text, unsigned int severity) override
    {
        // Entries go to their own list with their severity, so their order relative to the lines
        // in calls is not kept.
        entries.emplace_back(text, severity);
        return S_OK;
    }
    void SetPosition(const wchar_t* text) override { calls.push_back(L"SetPosition " + std::wstring(text)); }
    void Reserved() override {}
    void EndSection() override { calls.push_back(L"EndSection"); }
    void BeginComponent() override { calls.push_back(L"BeginComponent"); }
    int ErrorLogged() override { return 0; }
    int ContinueOnError() override { return continueOnError; }
    // Scopes are only counted, not written as lines; depth is back at zero when each push had its
    // pop.
    void PushScope() override { ++depth; }
    void PopScope() override { --depth; }
    int GetScopeEntryCount() override { return 1; }

    std::vector<std::wstring> calls;
    std::vector<std::pair<std::wstring, unsigned>> entries;
    // Returned by every Step call, so a test can choose the answer the caller gets.
    int stepResult = 0;
    // Returned as it stands by ContinueOnError; zero unless a test changes it.
    int continueOnError = 0;
    int depth = 0;
};

} // namespace walk
