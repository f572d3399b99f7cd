// The AAF-backed bases of everything inside a mob (mob objects, components,
// segments, slots), the timeline and event slots, and the enumerators of
// slots, segments and components.
#pragma once

#include "tessel/aaf/object.h"

#include <vector>

namespace KA {

// Any object owned by a mob: it knows the timeline slot whose segment tree
// holds it and the component that directly contains it.
class MobObject : public virtual HJ::MobObjectIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT SetOwnerSlot(HJ::TimelineSlotIF* slot) override;
    HRESULT GetOwnerSlot(HJ::TimelineSlotIF** out) override;
    HRESULT SetParentComponent(HJ::ComponentIF* component) override;
    HRESULT GetParentComponent(HJ::ComponentIF** out) override;

protected:
    MobObject() = default;
    ~MobObject() override = default;

private:
    // Declared in this order so that the parent goes first.
    HJ::IFPtr<HJ::TimelineSlotIF> m_ownerSlot;
    HJ::IFPtr<HJ::ComponentIF> m_parentComponent;
};

class Component : public virtual HJ::ComponentIF, public virtual MobObject {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs an IAAFComponent.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;
    const aafUID_t* GetAttributeListPropertyID() const override;

    HRESULT GetLengthTimecode(int fps, HJ::TimeCode* out) override;
    HRESULT GetDataKind(LONG* out) override;
    HRESULT GetAttributeData(const wchar_t* name, ULONG size, BYTE* buffer) override;
    HRESULT GetListAttributeData(const wchar_t* list, const wchar_t* name, ULONG size, BYTE* buffer) override;
    HRESULT GetAttributeDataSize(const wchar_t* name, ULONG* out) override;
    HRESULT GetListAttributeDataSize(const wchar_t* list, const wchar_t* name, ULONG* out) override;
    HRESULT SetAttributeData(const wchar_t* name, ULONG size, const BYTE* data) override;
    HRESULT SetListAttributeData(const wchar_t* list, const wchar_t* name, ULONG size, const BYTE* data) override;

    IAAFComponent* AAFComponent() const { return m_component.get(); }

protected:
    Component() = default;
    ~Component() override = default;

private:
    // The named entry of a list: S_FALSE (entry null) when the list or the entry is missing.
    HRESULT FindListEntry(const wchar_t* list, const wchar_t* name, platform::ComPtr<IAAFTaggedValue>& entry);

    platform::ComPtr<IAAFComponent> m_component;
};

class Segment : public virtual HJ::SegmentIF, public virtual Component {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs an IAAFSegment.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

protected:
    Segment() = default;
    ~Segment() override = default;

private:
    platform::ComPtr<IAAFSegment> m_segment;
};

// A mob slot; it is not a mob object, and it holds the mob that holds it.
class Slot : public virtual HJ::SlotIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // The wrapper base first, then IAAFMobSlot.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;
    const aafUID_t* GetAttributeListPropertyID() const override;

    HRESULT GetSegment(HJ::SegmentIF** out) override;
    HRESULT GetLengthTimecode(HJ::TimeCode* out) override;
    HRESULT GetSlotID(ULONG* out) override;
    HRESULT GetPhysicalNumber(ULONG* out) override;
    HRESULT GetTrackNumber(ULONG* out) override;
    HRESULT SetPhysicalNumberAndName(ULONG number, LONG kind) override;
    HRESULT SetPhysicalNumber(ULONG number) override;
    bool IsPicture() override;
    bool IsSound() override;
    HRESULT AppendComponent(HJ::ComponentIF* component) override;
    HRESULT GetName(std::wstring* out) override;
    HRESULT SetName(const wchar_t* name) override;
    HRESULT SetMob(HJ::MobIF* mob) override;
    HRESULT GetMob(HJ::MobIF** out) override;

    IAAFMobSlot* AAFSlot() const { return m_slot.get(); }

protected:
    Slot() = default;
    ~Slot() override = default;

private:
    // Declared in this order so that the mob goes first.
    platform::ComPtr<IAAFMobSlot> m_slot;
    HJ::IFPtr<HJ::MobIF> m_mob;
};

class TimelineSlot : public virtual HJ::TimelineSlotIF, public virtual Slot {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs an IAAFTimelineMobSlot2; then the slot's initialisation.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

    HRESULT GetEditRate(HJ::Rational* out) override;
    HRESULT GetEditRateTimecode(HJ::TimeCode* out) override;
    HRESULT GetOrigin(LONGLONG* out) override;
    HRESULT LocateSourceClip(const HJ::TimeCode& position, HJ::TimeCode* overlapStart, HJ::TimeCode* offsetInClip,
                             HJ::TimeCode* length) override;
    HRESULT GetComponentChainAt(const HJ::TimeCode& position, LONGLONG tolerance,
                                std::vector<HJ::ComponentIF*>* chain, HJ::TimeCode* componentStart) override;
    HRESULT GetMarkIn(LONGLONG* out) override;
    HRESULT SetMarkIn(LONGLONG value) override;
    HRESULT GetMarkOut(LONGLONG* out) override;
    HRESULT SetMarkOut(LONGLONG value) override;
    HRESULT MapCompositionPosition(const HJ::TimeCode& original, HJ::TimeCode* position, LONG, LONG) override;

protected:
    TimelineSlot() = default;
    ~TimelineSlot() override = default;

private:
    // The component of a sequence that covers a position (relative to the sequence).
    HRESULT WalkSequence(HJ::SequenceIF* sequence, HJ::TimeCode position, int depth, HJ::ComponentIF** out,
                         HJ::TimeCode* start);
    // A mark of the slot; -1 and S_FALSE when it has none.
    template <typename Method> HRESULT ReadMark(Method get, LONGLONG* out);

    platform::ComPtr<IAAFTimelineMobSlot2> m_timeline;
};

class EventSlot : public virtual HJ::EventSlotIF, public virtual Slot {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs an IAAFEventMobSlot; then the slot's initialisation.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

protected:
    EventSlot() = default;
    ~EventSlot() override = default;

private:
    platform::ComPtr<IAAFEventMobSlot> m_event;
};

// A mob's timeline slots; other slots are passed over.
class EnumSlots : public virtual HJ::EnumSlotsIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

    HRESULT Reset() override;
    HRESULT NextOne(HJ::SlotIF** out) override;
    HRESULT SetMob(HJ::MobIF* mob) override;
    HRESULT GetMob(HJ::MobIF** out) override;

protected:
    EnumSlots() = default;
    ~EnumSlots() override = default;

private:
    platform::ComPtr<IEnumAAFMobSlots> m_enum;
    HJ::IFPtr<HJ::MobIF> m_mob;
};

class EnumSegments : public virtual HJ::EnumSegmentsIF, public virtual MobObject {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

    HRESULT Reset() override;
    HRESULT NextOne(HJ::SegmentIF** out) override;

protected:
    EnumSegments() = default;
    ~EnumSegments() override = default;

private:
    platform::ComPtr<IEnumAAFSegments> m_enum;
};

class EnumComponents : public virtual HJ::EnumComponentsIF, public virtual MobObject {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

    HRESULT Reset() override;
    HRESULT NextOne(HJ::ComponentIF** out) override;

protected:
    EnumComponents() = default;
    ~EnumComponents() override = default;

private:
    platform::ComPtr<IEnumAAFComponents> m_enum;
};

// The wrappers of AAF objects met inside mobs. Each new wrapper is bound to
// the creator's container and gets its owner links from the creator: the
// owner slot is the creator's own (or the creator, when it is a timeline
// slot), the parent the creator when it is a component, else the creator's parent.
HRESULT SetOwnerLinks(HJ::ObjectIF* creator, HJ::MobObjectIF* child);
// A segment in the class of its kind; with `unwrap`, a sequence of exactly one
// component gives that component's wrapper.
HRESULT CreateSegment(Object* creator, IUnknown* segment, HJ::SegmentIF** out, bool unwrap = true);
// A component: segments as above (unwrapped), transitions as transitions.
HRESULT CreateComponent(Object* creator, IUnknown* component, HJ::ComponentIF** out);
// A timeline slot, or an event slot for any other slot.
HRESULT WrapSlot(Object* creator, IUnknown* slot, HJ::SlotIF** out);
HRESULT WrapEnumSlots(Object* creator, IUnknown* slots, HJ::EnumSlotsIF** out);
HRESULT WrapEnumSegments(Object* creator, IUnknown* segments, HJ::EnumSegmentsIF** out);
HRESULT WrapEnumComponents(Object* creator, IUnknown* components, HJ::EnumComponentsIF** out);

// An edit rate as whole frames a second, rounded up; E_UNEXPECTED for a
// denominator of 0 or less or a rate that is not positive.
HRESULT WholeFrameRate(const aafRational_t& rate, int* fps);
// 00:00:00:00 at a whole frame rate, without drop frame.
HJ::TimeCode ZeroTimecode(int fps);

} // namespace KA
