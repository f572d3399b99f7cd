// A composition-parser output that writes every callback as a line, with the
// current position for the components, and answers results set per callback.
#pragma once

#include "tessel/interfaces.h"

#include <map>
#include <string>
#include <vector>

namespace parsetest {

using namespace HJ;

// Writes every callback as a line; results can be set per callback name.
class RecordingOutput : public ParserOutputIF {
public:
    // Keeps a plain pointer without adding a reference, so the parser must stay alive while
    // callbacks arrive. Until this is called, the lines carry no position.
    HRESULT SetParser(ParserIF* p) override
    {
        parser = p;
        return S_OK;
    }
    // Builds one line per callback and looks up the answer. The component only switches the
    // position on: the number comes from the parser, so a filler met at frame 48 is written as
    // "StartFiller @48".
    HRESULT note(const std::string& name, ComponentIF* component = nullptr)
    {
        std::string line = name;
        if (component && parser)
            line += " @" + std::to_string(parser->GetCurrentTimecode().Position());
        // The line is stored before the result is looked up, so a callback that is set to fail
        // still appears in the list.
        calls.push_back(line);
        // The lookup uses the name without the " @" part, so a result is set for "StartFiller"
        // whatever the position.
        auto found = results.find(name);
        return found == results.end() ? S_OK : found->second;
    }
// The stringized method name serves as both the line and the results key. No component is passed
// on, so these callbacks never show a position.
#define REC(NAME, TYPE)                                                                                                \
    HRESULT NAME(TYPE) override                                                                                        \
    {                                                                                                                  \
        return note(#NAME);                                                                                            \
    }
    REC(StartFileElement, FileElementIF*)
    REC(EndFileElement, FileElementIF*)
    REC(StartProjectElement, ProjectElementIF*)
    REC(EndProjectElement, ProjectElementIF*)
    REC(StartBinElement, BinElementIF*)
    REC(EndBinElement, BinElementIF*)
    REC(StartMobElement, MobElementIF*)
    REC(EndMobElement, MobElementIF*)
    REC(StartMasterMob, MasterMobIF*)
    REC(EndMasterMob, MasterMobIF*)
    REC(StartCompositionMob, CompositionMobIF*)
    REC(EndCompositionMob, CompositionMobIF*)
    REC(EndSlot, SlotIF*)
    REC(StartSequence, SequenceIF*)
    REC(EndSequence, SequenceIF*)
    REC(EndSourceClip, SourceClipIF*)
    REC(EndTransition, TransitionIF*)
    REC(EndFiller, FillerIF*)
    REC(EndOperationGroup, OperationGroupIF*)
    REC(StartScopeRef, ScopeRefIF*)
    REC(EndScopeRef, ScopeRefIF*)
    REC(StartNestedScope, NestedScopeIF*)
    REC(EndNestedScope, NestedScopeIF*)
    REC(EndSelector, SelectorIF*)
    REC(StartAlternateSegments, SelectorIF*)
    REC(EndAlternateSegments, SelectorIF*)
    REC(EndComponent, ComponentIF*)
#undef REC
    HRESULT StartSlot(SlotIF*, ULONG layer) override
    {
        // The number is part of the name, so a result can be set for one layer alone, under a key
        // such as "StartSlot 2".
        return note("StartSlot " + std::to_string(layer), nullptr);
    }
    HRESULT StartSourceClip(SourceClipIF* c) override
    {
        return note("StartSourceClip", c);
    }
    HRESULT StartTransition(TransitionIF* t) override
    {
        return note("StartTransition", t);
    }
    HRESULT StartFiller(FillerIF* f) override
    {
        return note("StartFiller", f);
    }
    HRESULT StartOperationGroup(OperationGroupIF* g) override
    {
        return note("StartOperationGroup", g);
    }
    HRESULT StartOperationInput(ULONG i, OperationGroupIF* g) override
    {
        return note("StartOperationInput " + std::to_string(i), g);
    }
    HRESULT EndOperationInput(ULONG i, OperationGroupIF*) override
    {
        return note("EndOperationInput " + std::to_string(i));
    }
    HRESULT StartSelector(SelectorIF* s) override
    {
        // Without the override the call is noted without a position, any result set for
        // "StartSelector" is dropped by the comma operator, and the base class decides the return
        // value. With it, both position and set result apply.
        return overrideSelector ? note("StartSelector", s) : (note("StartSelector"), ParserOutputIF::StartSelector(s));
    }
    HRESULT StartSelectedSegment(SelectorIF*, SegmentIF*) override
    {
        return note("StartSelectedSegment");
    }
    HRESULT EndSelectedSegment(SelectorIF*, SegmentIF*) override
    {
        return note("EndSelectedSegment");
    }
    HRESULT StartEssenceChoice(EssenceGroupIF*, ULONG i, SegmentIF* c) override
    {
        // The line carries a position only when the choice is not null.
        return note("StartEssenceChoice " + std::to_string(i), c);
    }
    HRESULT EndEssenceChoice(EssenceGroupIF*, ULONG i, SegmentIF*) override
    {
        return note("EndEssenceChoice " + std::to_string(i));
    }
    HRESULT StartComponent(ComponentIF* c) override
    {
        return note("StartComponent", c);
    }

    // Not owned; null until SetParser runs.
    ParserIF* parser = nullptr;
    bool overrideSelector = false;
    std::vector<std::string> calls;
    // Keys must match the noted name exactly, including any number after it; a name without an
    // entry answers S_OK.
    std::map<std::string, HRESULT> results;
};

} // namespace parsetest
