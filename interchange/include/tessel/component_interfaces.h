// The objects inside a mob: slots, components, segments and their enumerators.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

// Interfaces of the objects inside a mob. Operations a layer does not offer
// answer E_NOTIMPL, which callers take as "not available"; the AAF layer
// implements all of them, other layers and test stand-ins only what they use.
class MobObjectIF : public virtual ObjectIF {
public:
    // The timeline slot whose segment tree holds the object, and the component
    // that directly contains it; both counted, both may be null.
    virtual HRESULT SetOwnerSlot(TimelineSlotIF*) { return E_NOTIMPL; }
    virtual HRESULT GetOwnerSlot(TimelineSlotIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT SetParentComponent(ComponentIF*) { return E_NOTIMPL; }
    virtual HRESULT GetParentComponent(ComponentIF** out) { return out ? E_NOTIMPL : E_POINTER; }

protected:
    ~MobObjectIF() = default;
};

// Data kinds of components and slots: 0 picture, 1 sound, 2 timecode, 3 edge code.
class ComponentIF : public virtual MobObjectIF {
public:
    // The length as a timecode at `fps`.
    virtual HRESULT GetLengthTimecode(int, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetDataKind(LONG*) { return E_NOTIMPL; }
    // Byte attributes: the object's own list, or a named list ("_ALL_OBJECT_ATTRS" is the own list).
    virtual HRESULT GetAttributeData(const wchar_t*, ULONG, BYTE*) { return E_NOTIMPL; }
    virtual HRESULT GetListAttributeData(const wchar_t*, const wchar_t*, ULONG, BYTE*) { return E_NOTIMPL; }
    virtual HRESULT GetAttributeDataSize(const wchar_t*, ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetListAttributeDataSize(const wchar_t*, const wchar_t*, ULONG*) { return E_NOTIMPL; }
    virtual HRESULT SetAttributeData(const wchar_t*, ULONG, const BYTE*) { return E_NOTIMPL; }
    virtual HRESULT SetListAttributeData(const wchar_t*, const wchar_t*, ULONG, const BYTE*) { return E_NOTIMPL; }

protected:
    ~ComponentIF() = default;
};

class SegmentIF : public virtual ComponentIF {
protected:
    ~SegmentIF() = default;
};

class SlotIF : public virtual ObjectIF {
public:
    virtual HRESULT GetSegment(SegmentIF**) { return E_NOTIMPL; }
    // The segment's length at the slot's edit rate.
    virtual HRESULT GetLengthTimecode(TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetSlotID(ULONG* out) = 0;
    virtual HRESULT GetPhysicalNumber(ULONG*) { return E_NOTIMPL; }
    // The 1-based place of the slot among its mob's slots of its data kind.
    virtual HRESULT GetTrackNumber(ULONG*) { return E_NOTIMPL; }
    // Sets the physical track number and names the slot "V", "A", "TC", "EC"
    // (or "XX") by the data kind, followed by the number.
    virtual HRESULT SetPhysicalNumberAndName(ULONG number, LONG kind) = 0;
    virtual HRESULT SetPhysicalNumber(ULONG) { return E_NOTIMPL; }
    virtual bool IsPicture() { return false; }
    virtual bool IsSound() { return false; }
    // The first component becomes the slot's segment; later ones go after it in a sequence.
    virtual HRESULT AppendComponent(ComponentIF* component) = 0;
    virtual HRESULT GetName(std::wstring*) { return E_NOTIMPL; }
    virtual HRESULT SetName(const wchar_t* name) = 0;
    // The mob that holds the slot, counted.
    virtual HRESULT SetMob(MobIF*) { return E_NOTIMPL; }
    virtual HRESULT GetMob(MobIF** out) { return out ? E_NOTIMPL : E_POINTER; }

protected:
    ~SlotIF() = default;
};

class TimelineSlotIF : public virtual SlotIF {
public:
    virtual HRESULT GetEditRate(Rational* out) = 0;
    // 00:00:00:00 at the edit rate rounded up to whole frames a second.
    virtual HRESULT GetEditRateTimecode(TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetOrigin(LONGLONG* out) = 0;
    // Where a position (and an optional length) meets the slot's first source clip.
    virtual HRESULT LocateSourceClip(const TimeCode&, TimeCode*, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    // The component that covers a position, then those it resolves to; one reference each.
    virtual HRESULT GetComponentChainAt(const TimeCode&, LONGLONG, std::vector<ComponentIF*>*, TimeCode*)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT GetMarkIn(LONGLONG*) { return E_NOTIMPL; }
    virtual HRESULT SetMarkIn(LONGLONG) { return E_NOTIMPL; }
    virtual HRESULT GetMarkOut(LONGLONG*) { return E_NOTIMPL; }
    virtual HRESULT SetMarkOut(LONGLONG) { return E_NOTIMPL; }
    // Adjusts `position` (a copy of which is `original`) on a group composition's slot.
    virtual HRESULT MapCompositionPosition(const TimeCode&, TimeCode*, LONG, LONG) { return E_NOTIMPL; }

protected:
    ~TimelineSlotIF() = default;
};

class EventSlotIF : public virtual SlotIF {
protected:
    ~EventSlotIF() = default;
};

// A mob's timeline slots, in order; NextOne fails at the end.
class EnumSlotsIF : public virtual ObjectIF {
public:
    virtual HRESULT Reset() = 0;
    virtual HRESULT NextOne(SlotIF** out) = 0;
    virtual HRESULT SetMob(MobIF* mob) = 0;
    virtual HRESULT GetMob(MobIF** out) = 0;

protected:
    ~EnumSlotsIF() = default;
};

class TransitionIF : public virtual ComponentIF {
public:
    virtual HRESULT GetOperationGroup(OperationGroupIF** out) = 0;

protected:
    ~TransitionIF() = default;
};

class SequenceIF : public virtual SegmentIF {
public:
    virtual HRESULT GetComponents(EnumComponentsIF**) { return E_NOTIMPL; }
    virtual HRESULT GetComponentAt(ULONG, ComponentIF**) { return E_NOTIMPL; }
    virtual HRESULT CountComponents(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT AppendComponent(ComponentIF* component) = 0;

protected:
    ~SequenceIF() = default;
};

class SourceClipIF : public virtual SegmentIF {
public:
    virtual bool IsPicture() { return false; }
    virtual bool IsSound() { return false; }
    virtual HRESULT GetSourcePosition(SourcePosition*) { return E_NOTIMPL; }
    // The master mob, or the tape mob (else the deepest mob), down the chain.
    virtual HRESULT GetMasterMob(MasterMobIF**) { return E_NOTIMPL; }
    virtual HRESULT GetPhysicalSourceMob(MobIF**) { return E_NOTIMPL; }
    // At `fps`: the source timecodes, and the offset range, where the chain ends.
    virtual HRESULT GetSourceTimecodes(int, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetSourceRange(int, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT GetFades(int, TimeCode*, TimeCode*) { return E_NOTIMPL; }
    virtual HRESULT ResolveRef(MobIF**) { return E_NOTIMPL; }
    // One step down the chain: position, offset and length travel in and out.
    virtual HRESULT FollowReference(TimeCode*, TimeCode*, TimeCode*, MobIF**, SourceClipIF**) { return E_NOTIMPL; }
    virtual HRESULT SetFxTree(const MobID&) { return E_NOTIMPL; }
    virtual HRESULT GetFxTree(MobID*) { return E_NOTIMPL; }
    // An edit rate that replaces the slot's (1/1: none); not written to the file.
    virtual HRESULT SetEditRate(LONG, LONG) { return E_NOTIMPL; }

protected:
    ~SourceClipIF() = default;
};

class SourceRefIF : public virtual SegmentIF {
public:
    virtual HRESULT LookupSourceMob(MobIF**) { return E_NOTIMPL; }
    virtual HRESULT GetSourcePosition(SourcePosition*) { return E_NOTIMPL; }

protected:
    ~SourceRefIF() = default;
};

class FillerIF : public virtual SegmentIF {
public:
    virtual HRESULT SetFxTree(const MobID&) { return E_NOTIMPL; }
    virtual HRESULT GetFxTree(MobID*) { return E_NOTIMPL; }

protected:
    ~FillerIF() = default;
};

class TimecodeIF : public virtual SegmentIF {
public:
    virtual HRESULT GetTimecode(TimeCode*) { return E_NOTIMPL; }

protected:
    ~TimecodeIF() = default;
};

class EdgecodeIF : public virtual SegmentIF {
public:
    // Binds a new AAF edge-code segment of `*length` edit units and writes the edge code into it.
    virtual HRESULT InitializeEdgecode(IUnknown*, ContainerIF*, const LONGLONG*, const EdgeCode&) { return E_NOTIMPL; }
    virtual HRESULT GetEdgeCode(EdgeCode*) { return E_NOTIMPL; }

protected:
    ~EdgecodeIF() = default;
};

class PulldownIF : public virtual SegmentIF {
public:
    virtual HRESULT GetInputSegment(SegmentIF**) { return E_NOTIMPL; }
    virtual HRESULT GetPhaseFrame(LONG*) { return E_NOTIMPL; }
    virtual HRESULT GetInputEditRate(TimeCode*) { return E_NOTIMPL; }

protected:
    ~PulldownIF() = default;
};

class SelectorIF : public virtual SegmentIF {
public:
    virtual HRESULT GetSelectedSegment(SegmentIF**) { return E_NOTIMPL; }
    virtual HRESULT SetSelectedSegment(SegmentIF*) { return E_NOTIMPL; }
    virtual HRESULT AppendAlternateSegment(SegmentIF*) { return E_NOTIMPL; }
    virtual HRESULT GetNumAlternateSegments(LONG*) { return E_NOTIMPL; }
    virtual HRESULT GetAlternateSegments(EnumSegmentsIF**) { return E_NOTIMPL; }
    virtual HRESULT RemoveAlternateSegment(SegmentIF*) { return E_NOTIMPL; }

protected:
    ~SelectorIF() = default;
};

class EssenceGroupIF : public virtual SegmentIF {
public:
    virtual HRESULT CountChoices(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetChoiceAt(ULONG, SegmentIF**) { return E_NOTIMPL; }
    virtual HRESULT AppendChoice(SegmentIF*) { return E_NOTIMPL; }

protected:
    ~EssenceGroupIF() = default;
};

class NestedScopeIF : public virtual SegmentIF {
public:
    virtual HRESULT GetSegments(EnumSegmentsIF**) { return E_NOTIMPL; }
    virtual HRESULT AppendSegment(SegmentIF*) { return E_NOTIMPL; }

protected:
    ~NestedScopeIF() = default;
};

class ScopeRefIF : public virtual SegmentIF {
public:
    virtual HRESULT GetRelativeScope(ULONG*) { return E_NOTIMPL; }
    virtual HRESULT GetRelativeSlot(ULONG*) { return E_NOTIMPL; }

protected:
    ~ScopeRefIF() = default;
};

class OperationGroupIF : public virtual SegmentIF {
public:
    virtual HRESULT AppendInputSegment(SegmentIF* segment) = 0;
    virtual HRESULT CountInputSegments(ULONG*) { return E_NOTIMPL; }
    // The effect's rendered clip; a failure when it has none.
    virtual HRESULT GetRender(SourceClipIF**) { return E_NOTIMPL; }
    // What a walk down a segment tree asks of an effect.
    virtual HRESULT IsTimeWarp(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT GetInputSegmentAt(ULONG, SegmentIF**) { return E_NOTIMPL; }
    // The effect as a number of the effect-number map (0 for one it lacks), as
    // its operation definition and as the effect library's display name.
    virtual HRESULT GetEffectNumber(LONG*) { return E_NOTIMPL; }
    virtual HRESULT GetOperationDefID(GUID*) { return E_NOTIMPL; }
    virtual HRESULT GetEffectName(std::wstring*) { return E_NOTIMPL; }
    // A parameter by its definition; a packed field is cut out of its stored parent.
    virtual HRESULT LookupParameter(const GUID&, ParameterIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT AddParameter(ParameterIF*) { return E_NOTIMPL; }
    // The maker's effect identifier text; S_FALSE, text kept, when the effect has none.
    virtual HRESULT GetEffectID(std::wstring*) { return E_NOTIMPL; }
    // The maker's stamps, each a constant parameter made by the owning container.
    virtual HRESULT SetEffectID(const wchar_t*) { return E_NOTIMPL; }
    virtual HRESULT SetSelected(LONG) { return E_NOTIMPL; }
    virtual HRESULT SetParamByteOrder(WORD) { return E_NOTIMPL; }
    virtual HRESULT SetEnableKeyFlag(BYTE) { return E_NOTIMPL; }
    virtual HRESULT SetGlobalKeyFrame() { return E_NOTIMPL; }
    virtual HRESULT SetLevel(Rational) { return E_NOTIMPL; }
    // A matte key over fill and matte clips of tracks 1 and 2 of one source, alike in start and length.
    virtual bool IsAlphaMatteKey() { return false; }
    virtual HRESULT GetParameters(EnumParametersIF** out) { return out ? E_NOTIMPL : E_POINTER; }

protected:
    ~OperationGroupIF() = default;
};

class EnumComponentsIF : public virtual MobObjectIF {
public:
    virtual HRESULT Reset() = 0;
    virtual HRESULT NextOne(ComponentIF** out) = 0;

protected:
    ~EnumComponentsIF() = default;
};

class EnumSegmentsIF : public virtual MobObjectIF {
public:
    virtual HRESULT Reset() = 0;
    virtual HRESULT NextOne(SegmentIF** out) = 0;

protected:
    ~EnumSegmentsIF() = default;
};

} // namespace HJ
