// The composition parser, what it reports to and its conform log.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

// Receives what the composition parser walks. Not reference counted: the caller
// owns it and hands it to every walk. From a Start callback 1 means "do not
// descend"; a negative result stops the walk.
class ParserOutputIF {
public:
    virtual ~ParserOutputIF() = default;
    virtual HRESULT SetParser(ParserIF* parser) = 0;
    virtual HRESULT StartFileElement(FileElementIF* element) = 0;
    virtual HRESULT EndFileElement(FileElementIF* element) = 0;
    virtual HRESULT StartProjectElement(ProjectElementIF* element) = 0;
    virtual HRESULT EndProjectElement(ProjectElementIF* element) = 0;
    virtual HRESULT StartBinElement(BinElementIF* element) = 0;
    virtual HRESULT EndBinElement(BinElementIF* element) = 0;
    virtual HRESULT StartMobElement(MobElementIF* element) = 0;
    virtual HRESULT EndMobElement(MobElementIF* element) = 0;
    virtual HRESULT StartMasterMob(MasterMobIF* mob) = 0;
    virtual HRESULT EndMasterMob(MasterMobIF* mob) = 0;
    virtual HRESULT StartCompositionMob(CompositionMobIF* mob) = 0;
    virtual HRESULT EndCompositionMob(CompositionMobIF* mob) = 0;
    virtual HRESULT StartSlot(SlotIF* slot, ULONG layer) = 0;
    virtual HRESULT EndSlot(SlotIF* slot) = 0;
    virtual HRESULT StartSequence(SequenceIF* sequence) = 0;
    virtual HRESULT EndSequence(SequenceIF* sequence) = 0;
    virtual HRESULT StartSourceClip(SourceClipIF* clip) = 0;
    virtual HRESULT EndSourceClip(SourceClipIF* clip) = 0;
    virtual HRESULT StartTransition(TransitionIF* transition) = 0;
    virtual HRESULT EndTransition(TransitionIF* transition) = 0;
    virtual HRESULT StartFiller(FillerIF* filler) = 0;
    virtual HRESULT EndFiller(FillerIF* filler) = 0;
    virtual HRESULT StartOperationGroup(OperationGroupIF* group) = 0;
    virtual HRESULT EndOperationGroup(OperationGroupIF* group) = 0;
    virtual HRESULT StartOperationInput(ULONG index, OperationGroupIF* group) = 0;
    virtual HRESULT EndOperationInput(ULONG index, OperationGroupIF* group) = 0;
    virtual HRESULT StartScopeRef(ScopeRefIF* scopeRef) = 0;
    virtual HRESULT EndScopeRef(ScopeRefIF* scopeRef) = 0;
    virtual HRESULT StartNestedScope(NestedScopeIF* scope) = 0;
    virtual HRESULT EndNestedScope(NestedScopeIF* scope) = 0;
    // Selectors are skipped unless a derived class asks for them.
    virtual HRESULT StartSelector(SelectorIF* selector);
    virtual HRESULT EndSelector(SelectorIF* selector);
    virtual HRESULT StartSelectedSegment(SelectorIF* selector, SegmentIF* segment);
    virtual HRESULT EndSelectedSegment(SelectorIF* selector, SegmentIF* segment);
    virtual HRESULT StartAlternateSegments(SelectorIF* selector);
    virtual HRESULT EndAlternateSegments(SelectorIF* selector);
    virtual HRESULT StartEssenceChoice(EssenceGroupIF* group, ULONG index, SegmentIF* choice) = 0;
    virtual HRESULT EndEssenceChoice(EssenceGroupIF* group, ULONG index, SegmentIF* choice) = 0;
    virtual HRESULT StartComponent(ComponentIF* component) = 0;
    virtual HRESULT EndComponent(ComponentIF* component) = 0;
};

// The conform log the parser writes to. Not reference counted: whoever sets it
// keeps it alive while it is set.
class ParserLogIF {
public:
    virtual ~ParserLogIF() = default;
    virtual void BeginSection(const wchar_t* text, int level) = 0;
    virtual void SetStepCount(int count) = 0;
    // 1 stops the walk.
    virtual int Step(const wchar_t* text) = 0;
    virtual HRESULT AddEntry(const wchar_t* text, unsigned int severity) = 0;
    virtual void SetPosition(const wchar_t* text) = 0;
    virtual void Reserved() = 0;
    virtual void EndSection() = 0;
    virtual void BeginComponent() = 0;
    // 0 when the failure of the current component has not been logged yet.
    virtual int ErrorLogged() = 0;
    // Non-zero turns the failure of a component into success.
    virtual int ContinueOnError() = 0;
    virtual void PushScope() = 0;
    virtual void PopScope() = 0;
    virtual int GetScopeEntryCount() = 0;
};

// The composition parser: walks an opened container and reports to a ParserOutputIF.
class ParserIF : public virtual Unknown {
public:
    virtual HRESULT InitializeFrom(ParserIF* other) = 0;
    virtual HRESULT Initialize(ContainerIF* container) = 0;
    virtual HRESULT Initialize(const wchar_t* path) = 0;
    virtual HRESULT ExtractElements(EnumElementsIF* elements, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractElements(ParserOutputIF* out) = 0;
    virtual HRESULT ExtractMob(MobElementIF* element, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractCompMobSlots(CompositionMobIF* mob, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractCompMobSlot(SlotIF* slot, ULONG layer, SegmentIF* segment, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractMasterMobSlots(MasterMobIF* mob, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractMasterMobSlot(SlotIF* slot, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractComponent(ComponentIF* component, ParserOutputIF* out) = 0;
    virtual HRESULT ExtractSegment(SegmentIF* segment, ParserOutputIF* out) = 0;
    virtual TimeCode& GetCurrentTimecode() = 0;
    virtual void SetCurrentTimecode(TimeCode& value) = 0;
    virtual HRESULT GetMob(MobID id, MobIF** out) = 0;
    virtual HRESULT GetContainer(ContainerIF** out) = 0;
};

} // namespace HJ
