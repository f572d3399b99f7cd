// The composition parser: walks an opened container's elements, mobs, slots
// and components and reports each to a ParserOutputIF, keeping the position
// of the component being reported.
#pragma once

#include "tessel/interfaces.h"

namespace HJ {

// Opens a log scope for the conform log, when one is set, for its lifetime.
class CParserLogScopeHlpr {
public:
    CParserLogScopeHlpr();
    ~CParserLogScopeHlpr();
    CParserLogScopeHlpr(const CParserLogScopeHlpr&) = delete;
    CParserLogScopeHlpr& operator=(const CParserLogScopeHlpr&) = delete;

private:
    ParserLogIF* m_log;
};

class Parser final : public virtual ParserIF, public virtual Unknown {
public:
    Parser();
    ~Parser() override;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT InitializeFrom(ParserIF* other) override;
    HRESULT Initialize(ContainerIF* container) override;
    HRESULT Initialize(const wchar_t* path) override;
    HRESULT ExtractElements(EnumElementsIF* elements, ParserOutputIF* out) override;
    HRESULT ExtractElements(ParserOutputIF* out) override;
    HRESULT ExtractMob(MobElementIF* element, ParserOutputIF* out) override;
    HRESULT ExtractCompMobSlots(CompositionMobIF* mob, ParserOutputIF* out) override;
    HRESULT ExtractCompMobSlot(SlotIF* slot, ULONG layer, SegmentIF* segment, ParserOutputIF* out) override;
    HRESULT ExtractMasterMobSlots(MasterMobIF* mob, ParserOutputIF* out) override;
    HRESULT ExtractMasterMobSlot(SlotIF* slot, ParserOutputIF* out) override;
    HRESULT ExtractComponent(ComponentIF* component, ParserOutputIF* out) override;
    HRESULT ExtractSegment(SegmentIF* segment, ParserOutputIF* out) override;
    TimeCode& GetCurrentTimecode() override { return m_current; }
    void SetCurrentTimecode(TimeCode& value) override { m_current = value; }
    HRESULT GetMob(MobID id, MobIF** out) override;
    HRESULT GetContainer(ContainerIF** out) override;

private:
    // The mob's start timecode at its edit rate, from which each of its slots is walked.
    static HRESULT startOf(MobIF* mob, TimeCode* out);
    HRESULT advance(ComponentIF* component);
    HRESULT extractSequence(SequenceIF* sequence, ParserOutputIF* out);
    HRESULT extractOperationGroup(OperationGroupIF* group, ParserOutputIF* out);
    HRESULT extractNestedScope(NestedScopeIF* scope, ParserOutputIF* out);
    HRESULT extractSelector(SelectorIF* selector, ParserOutputIF* out);
    HRESULT extractEssenceGroup(EssenceGroupIF* group, ParserOutputIF* out);

    ContainerIF* m_container = nullptr;
    TimeCode m_current;
    IUnknown* m_header = nullptr;
};

HRESULT CreateParserObject(const GUID& iid, void** out);

} // namespace HJ
