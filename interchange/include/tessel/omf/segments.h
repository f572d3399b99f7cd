// The segments of OMF compositions and source chains: source clips, pulldowns,
// sequences, selectors and fillers. They read the file and write nothing.
#pragma once

#include "tessel/omf/components.h"

namespace KO {

class Pulldown : public virtual HJ::PulldownIF, public virtual Segment {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Each answers E_NOTIMPL for a pulldown effect that is not a frame mask.
    HRESULT GetInputSegment(HJ::SegmentIF** out) override;
    HRESULT GetPhaseFrame(LONG* out) override;
    HRESULT GetInputEditRate(HJ::TimeCode* out) override;

protected:
    Pulldown() = default;
    ~Pulldown() override = default;

private:
    HRESULT FirstInput(omfObject_t* out);
};

class Sequence : public virtual HJ::SequenceIF, public virtual Segment {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT GetComponents(HJ::EnumComponentsIF** out) override;
    // E_FAIL for an index at or past the count.
    HRESULT GetComponentAt(ULONG index, HJ::ComponentIF** out) override;
    HRESULT CountComponents(ULONG* out) override;
    HRESULT AppendComponent(HJ::ComponentIF* component) override;

protected:
    Sequence() = default;
    ~Sequence() override = default;
};

class Selector : public virtual HJ::SelectorIF, public virtual Segment {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT GetSelectedSegment(HJ::SegmentIF** out) override;

protected:
    Selector() = default;
    ~Selector() override = default;
};

class Filler : public virtual HJ::FillerIF, public virtual Segment {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

protected:
    Filler() = default;
    ~Filler() override = default;
};

class SourceClip : public virtual HJ::SourceClipIF, public virtual Segment {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    bool IsPicture() override;
    bool IsSound() override;
    // The referenced mob, the identifier of its track the reference names by
    // physical number, and the start at the clip's frame base.
    HRESULT GetSourcePosition(HJ::SourcePosition* out) override;
    HRESULT GetMasterMob(HJ::MasterMobIF** out) override;
    // The deepest mob the chain reaches.
    HRESULT GetPhysicalSourceMob(HJ::MobIF** out) override;
    // At `fps`: the timecodes the clip covers at the first master mob, or mob
    // whose application code is 2, down the chain.
    HRESULT GetSourceTimecodes(int fps, HJ::TimeCode* start, HJ::TimeCode* end) override;
    // At `fps`: the offset range the clip covers in the first master mob down the chain.
    HRESULT GetSourceRange(int fps, HJ::TimeCode* in, HJ::TimeCode* out) override;
    HRESULT GetFades(int fps, HJ::TimeCode* fadeIn, HJ::TimeCode* fadeOut) override;
    // E_FAIL for a mob not in the file or a film mob; E_NOTIMPL for a composition.
    HRESULT ResolveRef(HJ::MobIF** out) override;
    // One step down: the referenced mob, the clip its track holds at the position,
    // and the position (offset, length) carried there and back into the caller's
    // frame base. A position of base 0 starts at the referenced track's start.
    HRESULT FollowReference(HJ::TimeCode* position, HJ::TimeCode* offset, HJ::TimeCode* length, HJ::MobIF** mob,
                            HJ::SourceClipIF** next) override;
    HRESULT SetEditRate(LONG, LONG) override { return S_OK; }

protected:
    SourceClip() = default;
    ~SourceClip() override = default;

private:
    HRESULT ReadReference(omfUID_t* id, omfTrackID_t* track, omfPosition_t* start, omfMobObj_t* mob);
    // Walks the chain from the referenced mob until `stop` accepts a mob; the last one reached.
    template <typename Stop> HRESULT Walk(Stop stop, HJ::MobIF** out);
    // Follows the references from this clip, carrying position, offset and
    // length, until `stop` accepts a reached mob; E_FAIL when the chain ends first.
    template <typename Stop>
    HRESULT FollowUntil(Stop stop, HJ::TimeCode* position, HJ::TimeCode* offset, HJ::TimeCode* length,
                        HJ::IFPtr<HJ::MobIF>* reached);
};

// Wraps a mob found in the owning container's file: a tape mob or another
// source mob; E_NOTIMPL for master and composition mobs.
HRESULT WrapMob(Object* creator, omfMobObj_t mob, omfObject_t auxiliary, HJ::MobIF** out);

} // namespace KO
