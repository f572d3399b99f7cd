// The components of OMF mobs: the component and segment bases, the timecode
// clip, and the enumeration of a sequence's components.
#pragma once

#include "tessel/omf/mob.h"

namespace KO {

class Component : public virtual HJ::ComponentIF, public virtual MobObject {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* wrapper, HJ::ContainerIF* container) override;

    // The length at `fps`, counted on from the owning slot's edit rate and capped
    // one frame under a day; 00:00:00:00 at `fps` without owning slot.
    HRESULT GetLengthTimecode(int fps, HJ::TimeCode* out) override;
    // The length in edit units.
    HRESULT GetLength(omfLength_t* out);

protected:
    Component() = default;
    ~Component() override = default;
};

class Segment : public virtual HJ::SegmentIF, public virtual Component {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

protected:
    Segment() = default;
    ~Segment() override = default;
};

class Timecode : public virtual HJ::TimecodeIF, public virtual Segment {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // The clip's start; E_UNEXPECTED (out untouched) for a clip the toolkit
    // cannot read or one of 25 frames a second marked drop frame.
    HRESULT GetTimecode(HJ::TimeCode* out) override;

protected:
    Timecode() = default;
    ~Timecode() override = default;
};

// The components of a sequence in order; NextOne answers E_UNEXPECTED past the
// last one and E_NOTIMPL at a transition.
class EnumComponents : public virtual HJ::EnumComponentsIF, public virtual MobObject {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* wrapper, HJ::ContainerIF* container) override;

    HRESULT Reset() override;
    HRESULT NextOne(HJ::ComponentIF** out) override;

protected:
    EnumComponents() = default;
    ~EnumComponents() override;

private:
    omfIterHdl_t m_iterator = nullptr;
    omfHdl_t m_iteratorFile = nullptr;
};

// A new enumerator over the sequence, linked to `creator`'s owners.
HRESULT WrapEnumComponents(Object* creator, omfSegObj_t sequence, HJ::EnumComponentsIF** out);

} // namespace KO
