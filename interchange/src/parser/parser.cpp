/*
 * Turns a container into paired Start and End calls on a ParserOutputIF. One of the Initialize
 * calls or InitializeFrom has to supply the container before ExtractElements(out) runs; the walk
 * then recurses from elements through mobs and slots to components. Where something lies inside, a
 * Start call returning S_FALSE skips it, yet the matching End is still sent. A failure unwinds the
 * walk unless the log asks to continue. All levels share m_current: leaf segments move it on by
 * their length, and parallel branches are each walked from a saved start.
 */
#include "parser/parser.h"

#include "interface_query.h"
#include "tessel/module_entry.h"

#include <new>
#include <string>
#include <vector>

namespace HJ {

namespace {

constexpr wchar_t kComponentError[] = L"Error while importing component.";

} // namespace

// The log pointer is fetched once and kept, so that the push here and the pop in the destructor
// reach the same log even if the conform log changes in between.
CParserLogScopeHlpr::CParserLogScopeHlpr() : m_log(GetConformLog())
{
    if (m_log)
        m_log->PushScope();
}

// Runs on every early return of the methods that hold a scope, so they can leave halfway without
// popping it by hand.
CParserLogScopeHlpr::~CParserLogScopeHlpr()
{
    if (!m_log)
        return;
    // The entry count is read before PopScope, while the scope it is asked about is still open.
    if (m_log->GetScopeEntryCount() <= 0)
        m_log->EndSection();
    m_log->PopScope();
}

Parser::Parser() = default;

// Both members hold a counted reference of their own; either may be null if nothing was opened or
// extracted.
Parser::~Parser()
{
    if (m_header)
        m_header->Release();
    if (m_container)
        m_container->Release();
}

// The output is cleared first, so a failed allocation leaves the caller with null. On success the
// caller owns the reference taken by QueryInterface; a failed query takes none, so the object is
// deleted directly.
HRESULT CreateParserObject(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* parser = new (std::nothrow) Parser();
    if (!parser)
        return E_OUTOFMEMORY;
    const HRESULT hr = parser->QueryInterface(iid, out);
    if (FAILED(hr))
        delete parser;
    return hr;
}

HRESULT Parser::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // The cast matters: ParserIF is a virtual base, so its address can differ from that of the
    // Parser object, and the caller reads the void pointer back as a ParserIF.
    if (iid == IID_ParserIF) {
        *out = static_cast<ParserIF*>(this);
        AddRef();
        return S_OK;
    }
    return Unknown::QueryInterface(iid, out);
}

// Shares the other parser's container and header, each with a reference of its own, and copies its
// position.
HRESULT Parser::InitializeFrom(ParserIF* other)
{
    // Casting down from a virtual base needs dynamic_cast. It gives null both for a null argument
    // and for another implementation of ParserIF, and this parser is then left unchanged.
    auto* source = dynamic_cast<Parser*>(other);
    if (!source)
        return E_UNEXPECTED;
    m_current = source->m_current;
    // The new reference is taken before the old one is dropped. If both parsers hold the same
    // container, or other is this parser, the reverse order could destroy it while it is still
    // needed.
    if (source->m_container)
        source->m_container->AddRef();
    if (m_container)
        m_container->Release();
    m_container = source->m_container;
    if (source->m_header)
        source->m_header->AddRef();
    if (m_header)
        m_header->Release();
    m_header = source->m_header;
    return S_OK;
}

// Null is accepted and leaves the parser without a container, after which ExtractElements(out) and
// GetMob return E_POINTER.
HRESULT Parser::Initialize(ContainerIF* container)
{
    if (container)
        container->AddRef();
    if (m_container)
        m_container->Release();
    m_container = container;
    return S_OK;
}

HRESULT Parser::Initialize(const wchar_t* path)
{
    // The old container goes first, so any failure below, even a null path, leaves the parser
    // without one. The member must also be null by the time OpenContainer writes into it, or the
    // old reference would be lost.
    if (m_container) {
        m_container->Release();
        m_container = nullptr;
    }
    if (!path)
        return E_POINTER;
    HelperIF* rawHelper = nullptr;
    HRESULT hr = CreateHelper(std::wstring(path), &rawHelper);
    // Adopt takes the raw pointer before the result is tested, so the error returns need no
    // release of their own. The same pattern recurs throughout the walk.
    auto helper = Adopt(rawHelper);
    if (FAILED(hr))
        return hr;
    if (!helper)
        return E_UNEXPECTED;
    return helper->OpenContainer(path, 1, 0, 0, &m_container);
}

// Walks one level of elements and calls itself for the children of files, bins and projects. The
// return value is that of the last End call, or S_OK if there was none.
HRESULT Parser::ExtractElements(EnumElementsIF* elements, ParserOutputIF* out)
{
    if (!elements || !out)
        return E_POINTER;
    HRESULT result = S_OK;
    for (;;) {
        ElementIF* raw = nullptr;
        ULONG fetched = 0;
        HRESULT hr = elements->Next(1, &raw, &fetched);
        auto element = Adopt(raw);
        // The end of the list and a failed Next are handled alike: the walk stops and the result
        // so far is returned.
        if (FAILED(hr) || !element)
            return result;

        if (auto mobElement = Ask<MobElementIF>(element, IID_MobElementIF)) {
            if (FAILED(hr = out->StartMobElement(mobElement)))
                return hr;
            // Only failures count here, so an S_FALSE from ExtractMob, as after a stopped slot
            // walk, still leads to EndMobElement.
            if (hr != S_FALSE && FAILED(hr = ExtractMob(mobElement, out)))
                return hr;
            result = out->EndMobElement(mobElement);
        } else {
            // Each later query is made only if the earlier ones found nothing, so at most one of
            // the three pointers is set and the choices below are unambiguous. An element of none
            // of these kinds is skipped without a call.
            auto file = Ask<FileElementIF>(element, IID_FileElementIF);
            auto bin = file ? IFPtr<BinElementIF>() : Ask<BinElementIF>(element, IID_BinElementIF);
            auto project =
                file || bin ? IFPtr<ProjectElementIF>() : Ask<ProjectElementIF>(element, IID_ProjectElementIF);
            if (!file && !bin && !project)
                continue;
            hr = file  ? out->StartFileElement(file)
                 : bin ? out->StartBinElement(bin)
                       : out->StartProjectElement(project);
            if (FAILED(hr))
                return hr;
            if (hr != S_FALSE) {
                EnumElementsIF* rawChildren = nullptr;
                hr = element->EnumChildren(&rawChildren);
                auto children = Adopt(rawChildren);
                if (FAILED(hr))
                    return hr;
                if (children && FAILED(hr = ExtractElements(children, out)))
                    return hr;
            }
            result = file ? out->EndFileElement(file) : bin ? out->EndBinElement(bin) : out->EndProjectElement(project);
        }
        // S_FALSE from an End call stops the remaining siblings. It does not stop the levels
        // above, because the recursive call is tested only for failure: the parent still gets its
        // End call.
        if (FAILED(result) || result == S_FALSE)
            return result;
    }
}

// The output pointer is not tested here but in the overload called last, after the container has
// been read.
HRESULT Parser::ExtractElements(ParserOutputIF* out)
{
    if (!m_container)
        return E_POINTER;
    EnumElementsIF* rawElements = nullptr;
    HRESULT hr = m_container->GetElements(&rawElements);
    auto elements = Adopt(rawElements);
    if (FAILED(hr))
        return hr;
    // GetHeader writes straight into the member, so the reference from an earlier run has to be
    // released first.
    if (m_header) {
        m_header->Release();
        m_header = nullptr;
    }
    if (FAILED(hr = m_container->GetHeader(&m_header)))
        return hr;
    if (!elements)
        return E_UNEXPECTED;
    return ExtractElements(elements, out);
}

// A mob that is neither a master nor a composition mob produces no output calls and gives S_OK.
HRESULT Parser::ExtractMob(MobElementIF* element, ParserOutputIF* out)
{
    if (!element || !out)
        return E_POINTER;
    CParserLogScopeHlpr scope;
    if (ParserLogIF* log = GetConformLog()) {
        // The result of GetName is ignored; the placeholder stands if the call leaves the string
        // untouched.
        std::wstring name = L"[unknown mob]";
        element->GetName(&name);
        log->BeginSection(name.c_str(), 0);
    }
    MobIF* rawMob = nullptr;
    HRESULT hr = element->GetMob(&rawMob);
    auto mob = Adopt(rawMob);
    if (FAILED(hr))
        return hr;
    if (!mob)
        return E_UNEXPECTED;
    HRESULT result = S_OK;
    if (auto master = Ask<MasterMobIF>(mob, IID_MasterMobIF)) {
        if (FAILED(hr = out->StartMasterMob(master)))
            return hr;
        if (hr != S_FALSE && FAILED(hr = ExtractMasterMobSlots(master, out)))
            return hr;
        if (FAILED(result = out->EndMasterMob(master)))
            return result;
    } else if (auto composition = Ask<CompositionMobIF>(mob, IID_CompositionMobIF)) {
        if (FAILED(hr = out->StartCompositionMob(composition)))
            return hr;
        // A stopped slot walk returns S_FALSE, which passes this test, so EndCompositionMob is
        // still called and its code becomes the result.
        if (hr != S_FALSE && FAILED(hr = ExtractCompMobSlots(composition, out)))
            return hr;
        if (FAILED(result = out->EndCompositionMob(composition)))
            return result;
    }
    if (ParserLogIF* log = GetConformLog())
        log->EndSection();
    return result;
}

// The edit rate is read only for its frame rate, in which the start position is then requested.
// Success codes are folded into S_OK. The mob must not be null; callers test it.
HRESULT Parser::startOf(MobIF* mob, TimeCode* out)
{
    TimeCode rate;
    HRESULT hr = mob->GetEditRateTimecode(&rate);
    if (FAILED(hr))
        return hr;
    hr = mob->GetPositionTimecode(rate.GetFPS(), 1, out);
    return FAILED(hr) ? hr : S_OK;
}

// Walks picture slots, then sound slots. The sound IDs are read only after the picture slots have
// been reported, so a failure there comes when the output has already received calls.
HRESULT Parser::ExtractMasterMobSlots(MasterMobIF* mob, ParserOutputIF* out)
{
    if (!mob || !out)
        return E_POINTER;
    std::vector<ULONG> picture;
    HRESULT hr = mob->GetVideoSlotIDs(&picture);
    if (FAILED(hr))
        return hr;
    TimeCode start;
    if (FAILED(hr = startOf(mob, &start)))
        return hr;
    // Slots run side by side in time, so each begins at the mob's start, not where the previous
    // one ended. The code of the last slot walked lands in result; S_FALSE from a slot does not
    // stop the loop.
    auto walk = [&](const std::vector<ULONG>& ids, HRESULT& result) {
        for (ULONG id : ids) {
            m_current = start;
            IFPtr<SlotIF> slot;
            HRESULT step = LookupSlot(mob, id, &slot);
            if (FAILED(step) || FAILED(step = ExtractMasterMobSlot(slot, out)))
                return step;
            result = step;
        }
        return S_OK;
    };
    HRESULT result = hr;
    if (FAILED(hr = walk(picture, result)))
        return hr;
    std::vector<ULONG> sound;
    if (FAILED(result = mob->GetAudioSlotIDs(&sound)))
        return result;
    if (FAILED(hr = walk(sound, result)))
        return hr;
    return result;
}

// Reports the slot as layer 0 and walks its segment from the current position, which the caller
// has set.
HRESULT Parser::ExtractMasterMobSlot(SlotIF* slot, ParserOutputIF* out)
{
    if (!slot || !out)
        return E_POINTER;
    CParserLogScopeHlpr outer;
    ParserLogIF* log = GetConformLog();
    if (log) {
        ULONG number = 0;
        slot->GetPhysicalNumber(&number);
        const wchar_t* type = slot->IsPicture() ? L"Video" : slot->IsSound() ? L"Audio" : L"Unknown Type";
        // For a sound slot with physical number 3 the heading reads "Slot: Audio 3". The number
        // stays 0 if the ignored call above does not set it.
        const std::wstring heading = std::wstring(L"Slot: ") + type + L" " + std::to_wstring(number);
        log->BeginSection(heading.c_str(), 0);
    }
    HRESULT hr = S_OK;
    {
        // The inner scope lives only for this block, so it is popped before the slot's section is
        // ended below.
        CParserLogScopeHlpr inner;
        if (FAILED(hr = out->StartSlot(slot, 0)))
            return hr;
        if (hr != S_FALSE) {
            IFPtr<SegmentIF> segment;
            if (FAILED(hr = SegmentOf(slot, &segment)) || FAILED(hr = ExtractComponent(segment, out)))
                return hr;
        }
        if (FAILED(hr = out->EndSlot(slot)))
            return hr;
    }
    if (log)
        log->EndSection();
    return hr;
}

// All three ID lists are read before the first slot is reported, so a failure to read one of them
// produces no slot calls. A return of S_FALSE means that the log stopped the walk.
HRESULT Parser::ExtractCompMobSlots(CompositionMobIF* mob, ParserOutputIF* out)
{
    if (!mob || !out)
        return E_POINTER;
    std::vector<ULONG> picture, sound, timecode;
    HRESULT hr = mob->GetVideoSlotIDs(&picture);
    if (FAILED(hr))
        return hr;
    const HRESULT soundIDs = mob->GetAudioSlotIDs(&sound);
    if (FAILED(soundIDs))
        return soundIDs;
    const HRESULT timecodeIDs = mob->GetTimecodeSlotIDs(&timecode);
    if (FAILED(timecodeIDs))
        return timecodeIDs;
    ParserLogIF* log = GetConformLog();
    // Each slot ID counts as one step, whether or not its slot is walked: 2 picture, 4 sound and 1
    // timecode slots make 7.
    if (log)
        log->SetStepCount(static_cast<int>(picture.size() + sound.size() + timecode.size()));
    TimeCode start;
    if (FAILED(hr = startOf(mob, &start)))
        return hr;

    HRESULT result = S_OK;
    bool walked = false;
    // Sets the position back to the mob's start for every slot. A slot that is not a timeline slot
    // leaves timeline null, and the loops then pass over it without an error.
    auto lookup = [&](ULONG id, IFPtr<TimelineSlotIF>* timeline, IFPtr<SlotIF>* slot) {
        m_current = start;
        const HRESULT found = LookupSlot(mob, id, slot);
        if (FAILED(found))
            return found;
        *timeline = Ask<TimelineSlotIF>(*slot, IID_TimelineSlotIF);
        return S_OK;
    };
    for (ULONG id : picture) {
        IFPtr<SlotIF> slot;
        IFPtr<TimelineSlotIF> timeline;
        if (FAILED(hr = lookup(id, &timeline, &slot)))
            return hr;
        if (timeline) {
            IFPtr<SegmentIF> segment;
            if (FAILED(hr = SegmentOf(slot, &segment)))
                return hr;
            // A nested scope directly in a picture slot is unfolded into layers: with three
            // segments, the slot gets StartSlot and EndSlot three times, as layers 0, 1 and 2, and
            // StartNestedScope is not called for that scope.
            if (auto scope = Ask<NestedScopeIF>(segment, IID_NestedScopeIF)) {
                EnumSegmentsIF* rawLayers = nullptr;
                hr = scope->GetSegments(&rawLayers);
                auto layers = Adopt(rawLayers);
                if (FAILED(hr))
                    return hr;
                ULONG layer = 0;
                // The segment is handed over explicitly, since ExtractCompMobSlot would otherwise
                // fetch the whole scope again. Resetting the position after each layer makes all
                // layers start together.
                hr = ForEachItem<SegmentIF>(layers.get(), [&](SegmentIF* held) {
                    const HRESULT walk = ExtractCompMobSlot(slot, layer++, held, out);
                    if (SUCCEEDED(walk)) {
                        result = walk;
                        walked = true;
                        m_current = start;
                    }
                    return walk;
                });
                if (FAILED(hr))
                    return hr;
            } else {
                if (FAILED(hr = ExtractCompMobSlot(slot, 0, segment, out)))
                    return hr;
                result = hr;
                walked = true;
            }
        }
        // Asked after the slot is complete, so a stop never cuts a slot in half.
        if (log && log->Step(L"Conforming Video Tracks") == 1)
            return S_FALSE;
    }
    // Sound and timecode slots are not unfolded: the null segment makes ExtractCompMobSlot fetch
    // the slot's own, and a nested scope there is reported as such on layer 0.
    auto walkPlain = [&](const std::vector<ULONG>& ids, const wchar_t* stepText) {
        for (ULONG id : ids) {
            IFPtr<SlotIF> slot;
            IFPtr<TimelineSlotIF> timeline;
            HRESULT step = lookup(id, &timeline, &slot);
            if (FAILED(step))
                return step;
            if (timeline) {
                if (FAILED(step = ExtractCompMobSlot(slot, 0, nullptr, out)))
                    return step;
                result = step;
                walked = true;
            }
            if (log && log->Step(stepText) == 1)
                return S_FALSE;
        }
        return S_OK;
    };
    // Compared with S_OK rather than tested with FAILED, so that the S_FALSE of a stopped walk
    // also ends the method.
    if ((hr = walkPlain(sound, L"Conforming Audio Tracks")) != S_OK)
        return hr;
    if ((hr = walkPlain(timecode, nullptr)) != S_OK)
        return hr;
    // Without any slot walked the result is that of the last collection.
    return walked ? result : timecodeIDs;
}

// A null segment means the slot's own; the caller passes one only to walk a single layer.
HRESULT Parser::ExtractCompMobSlot(SlotIF* slot, ULONG layer, SegmentIF* segment, ParserOutputIF* out)
{
    if (!slot || !out)
        return E_POINTER;
    CParserLogScopeHlpr scope;
    HRESULT hr = out->StartSlot(slot, layer);
    if (FAILED(hr))
        return hr;
    if (hr != S_FALSE) {
        IFPtr<SegmentIF> walked(segment);
        if (!walked && FAILED(hr = SegmentOf(slot, &walked)))
            return hr;
        if (FAILED(hr = ExtractComponent(walked, out)))
            return hr;
    }
    return out->EndSlot(slot);
}

// Moves the position past a component. The length is requested at the frame rate of the position
// so that both are in the same frames: 100 plus a length of 25 gives 125. Leaf segments call this
// after their End call, so Start and End both see the component's own start.
HRESULT Parser::advance(ComponentIF* component)
{
    TimeCode length;
    const HRESULT hr = component->GetLengthTimecode(m_current.GetFPS(), &length);
    if (FAILED(hr))
        return hr;
    m_current = m_current + length;
    return S_OK;
}

// Handles one component at the current position, and is where the log's policy on errors is
// applied. Null arguments are returned as errors before that policy is reached.
HRESULT Parser::ExtractComponent(ComponentIF* component, ParserOutputIF* out)
{
    if (!component || !out)
        return E_POINTER;
    ParserLogIF* log = GetConformLog();
    if (log) {
        log->SetPosition(m_current.Text().c_str());
        log->BeginComponent();
    }
    HRESULT hr = S_OK;
    // A transition overlaps its neighbours, so the position moves back by its length. After a clip
    // ending at 100, a transition of 20 sets it to 80, and a following clip of 80 runs from 80 to
    // 160. EndTransition is left to extractSequence.
    if (auto transition = Ask<TransitionIF>(component, IID_TransitionIF)) {
        TimeCode length;
        if (SUCCEEDED(hr = transition->GetLengthTimecode(m_current.GetFPS(), &length))) {
            m_current = m_current - length;
            hr = out->StartTransition(transition);
        }
    } else if (auto segment = Ask<SegmentIF>(component, IID_SegmentIF)) {
        hr = ExtractSegment(segment, out);
    } else if (SUCCEEDED(hr = out->StartComponent(component)) && SUCCEEDED(hr = out->EndComponent(component))) {
        hr = advance(component);
    }
    if (FAILED(hr) && log) {
        // The general message is added only if no error has been logged yet, so a failure passing
        // up through nested components does not add it again at each level.
        if (log->ErrorLogged() == 0)
            log->AddEntry(kComponentError, 2);
        // Continuing turns the failure into success for the caller. The position stays where the
        // failure left it, and an output may have received Start calls whose End calls were
        // skipped.
        if (log->ContinueOnError() != 0)
            hr = S_OK;
    }
    return hr;
}

// Needs no advance of its own, since the components walked inside have moved the position already.
HRESULT Parser::extractSequence(SequenceIF* sequence, ParserOutputIF* out)
{
    HRESULT hr = out->StartSequence(sequence);
    if (FAILED(hr))
        return hr;
    if (hr != S_FALSE) {
        // Holds a transition until the component after it has been walked, because it spans both
        // neighbours. For clip, transition, clip the output sees the first clip, StartTransition,
        // the second clip, then EndTransition.
        IFPtr<TransitionIF> pending;
        hr = ForEachComponent(sequence, [&](ComponentIF* component) {
            HRESULT step = ExtractComponent(component, out);
            if (FAILED(step))
                return step;
            if (pending && FAILED(step = out->EndTransition(pending)))
                return step;
            pending = Ask<TransitionIF>(component, IID_TransitionIF);
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
    }
    return out->EndSequence(sequence);
}

// The inputs of an effect play at the same time, so the position afterwards comes from the group's
// own length and not from its inputs.
HRESULT Parser::extractOperationGroup(OperationGroupIF* group, ParserOutputIF* out)
{
    CParserLogScopeHlpr scope;
    HRESULT hr = out->StartOperationGroup(group);
    if (FAILED(hr))
        return hr;
    if (hr != S_FALSE) {
        ULONG count = 0;
        if (FAILED(hr = group->CountInputSegments(&count)))
            return hr;
        // With the group at 50, inputs of 30 and 40 both start at 50; a group length of 30 then
        // leaves the position at 80.
        const TimeCode saved = m_current;
        for (ULONG index = 0; index < count; ++index) {
            SegmentIF* rawInput = nullptr;
            hr = group->GetInputSegmentAt(index, &rawInput);
            auto input = Adopt(rawInput);
            if (FAILED(hr))
                return hr;
            if (FAILED(hr = out->StartOperationInput(index, group)))
                return hr;
            if (hr != S_FALSE) {
                // A missing input is an error only if the output wants to see inside it; after
                // S_FALSE it is passed over.
                if (!input)
                    return E_UNEXPECTED;
                if (FAILED(hr = ExtractComponent(input, out)))
                    return hr;
            }
            if (FAILED(hr = out->EndOperationInput(index, group)))
                return hr;
            m_current = saved;
        }
    }
    if (FAILED(hr = out->EndOperationGroup(group)))
        return hr;
    return advance(group);
}

HRESULT Parser::extractNestedScope(NestedScopeIF* scope, ParserOutputIF* out)
{
    HRESULT hr = out->StartNestedScope(scope);
    if (FAILED(hr))
        return hr;
    if (hr != S_FALSE) {
        // The segments of a scope lie over one another, so each is walked from the position saved
        // here.
        const TimeCode saved = m_current;
        EnumSegmentsIF* rawSegments = nullptr;
        hr = scope->GetSegments(&rawSegments);
        auto segments = Adopt(rawSegments);
        if (FAILED(hr))
            return hr;
        hr = ForEachItem<SegmentIF>(segments.get(), [&](SegmentIF* segment) {
            const HRESULT step = ExtractComponent(segment, out);
            m_current = saved;
            return step;
        });
        if (FAILED(hr))
            return hr;
    }
    return out->EndNestedScope(scope);
}

// The selected segment sets the position after the selector; the alternates are reported over the
// same stretch and leave no trace in it.
HRESULT Parser::extractSelector(SelectorIF* selector, ParserOutputIF* out)
{
    HRESULT hr = out->StartSelector(selector);
    if (FAILED(hr))
        return hr;
    if (hr != S_FALSE) {
        const TimeCode start = m_current;
        SegmentIF* rawSelected = nullptr;
        hr = selector->GetSelectedSegment(&rawSelected);
        auto selected = Adopt(rawSelected);
        if (FAILED(hr))
            return hr;
        if (!selected)
            return E_UNEXPECTED;
        if (FAILED(hr = out->StartSelectedSegment(selector, selected)))
            return hr;
        // ExtractSegment is called directly, so a failure of the selected segment itself returns
        // from here without the error handling of ExtractComponent, which the alternates do get.
        if (hr != S_FALSE && FAILED(hr = ExtractSegment(selected, out)))
            return hr;
        if (FAILED(hr = out->EndSelectedSegment(selector, selected)))
            return hr;
        if (FAILED(hr = out->StartAlternateSegments(selector)))
            return hr;
        if (hr != S_FALSE) {
            // With a start of 10 and a selected length of 20 the end is 30. An alternate of 25
            // starts at 10 and runs to 35, and the position is then put back to 30.
            const TimeCode end = m_current;
            EnumSegmentsIF* rawAlternates = nullptr;
            hr = selector->GetAlternateSegments(&rawAlternates);
            auto alternates = Adopt(rawAlternates);
            if (FAILED(hr))
                return hr;
            hr = ForEachItem<SegmentIF>(alternates.get(), [&](SegmentIF* alternate) {
                m_current = start;
                return ExtractComponent(alternate, out);
            });
            if (FAILED(hr))
                return hr;
            m_current = end;
        }
        if (FAILED(hr = out->EndAlternateSegments(selector)))
            return hr;
    }
    return out->EndSelector(selector);
}

// The choices of an essence group are the same material in other forms: each
// is walked from the group's start, and the walk goes on after the group's own
// length, as after an effect.
HRESULT Parser::extractEssenceGroup(EssenceGroupIF* group, ParserOutputIF* out)
{
    ULONG count = 0;
    HRESULT hr = group->CountChoices(&count);
    if (FAILED(hr))
        return hr;
    const TimeCode start = m_current;
    for (ULONG index = 0; index < count; ++index) {
        SegmentIF* rawChoice = nullptr;
        hr = group->GetChoiceAt(index, &rawChoice);
        auto choice = Adopt(rawChoice);
        if (FAILED(hr))
            return hr;
        // Tested before the output is asked, so a missing choice fails even if the output would
        // have skipped it.
        if (!choice)
            return E_UNEXPECTED;
        m_current = start;
        if (FAILED(hr = out->StartEssenceChoice(group, index, choice)))
            return hr;
        if (hr != S_FALSE && FAILED(hr = ExtractSegment(choice, out)))
            return hr;
        if (FAILED(hr = out->EndEssenceChoice(group, index, choice)))
            return hr;
    }
    // The last choice has moved the position by its own length; without this step the group's
    // length would be added on top of that.
    m_current = start;
    return advance(group);
}

// Picks the handler by the first interface the segment answers to, so the order of the queries
// decides for an object that answers to several. Containers are passed to their own methods;
// leaves get Start, End and then an advance.
HRESULT Parser::ExtractSegment(SegmentIF* segment, ParserOutputIF* out)
{
    if (!segment || !out)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (auto sequence = Ask<SequenceIF>(segment, IID_SequenceIF))
        return extractSequence(sequence, out);
    if (auto clip = Ask<SourceClipIF>(segment, IID_SourceClipIF)) {
        // A clip has nothing inside to skip, so S_FALSE from its Start call changes nothing; the
        // same holds for the other leaves below.
        if (FAILED(hr = out->StartSourceClip(clip)) || FAILED(hr = out->EndSourceClip(clip)))
            return hr;
        return advance(segment);
    }
    if (auto filler = Ask<FillerIF>(segment, IID_FillerIF)) {
        if (FAILED(hr = out->StartFiller(filler)) || FAILED(hr = out->EndFiller(filler)))
            return hr;
        return advance(segment);
    }
    if (auto group = Ask<OperationGroupIF>(segment, IID_OperationGroupIF))
        return extractOperationGroup(group, out);
    if (auto reference = Ask<ScopeRefIF>(segment, IID_ScopeRefIF)) {
        if (FAILED(hr = out->StartScopeRef(reference)) || FAILED(hr = out->EndScopeRef(reference)))
            return hr;
        return advance(segment);
    }
    if (auto scope = Ask<NestedScopeIF>(segment, IID_NestedScopeIF))
        return extractNestedScope(scope, out);
    if (auto selector = Ask<SelectorIF>(segment, IID_SelectorIF))
        return extractSelector(selector, out);
    if (auto group = Ask<EssenceGroupIF>(segment, IID_EssenceGroupIF))
        return extractEssenceGroup(group, out);
    // A segment of any other kind is reported as a plain component and still moves the position,
    // so what follows it keeps its place.
    if (FAILED(hr = out->StartComponent(segment)) || FAILED(hr = out->EndComponent(segment)))
        return hr;
    return advance(segment);
}

HRESULT Parser::GetMob(MobID id, MobIF** out)
{
    if (!m_container)
        return E_POINTER;
    return m_container->GetMob(id, out);
}

// The caller gets a reference of its own and has to release it. Without a container the result is
// null together with S_OK, so the pointer needs testing as well.
HRESULT Parser::GetContainer(ContainerIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_container;
    if (m_container)
        m_container->AddRef();
    return S_OK;
}

} // namespace HJ
