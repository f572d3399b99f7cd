// The composition parser: order of the callbacks, what the callback results
// skip or stop, the current timecode through sequences, transitions, effects,
// selectors and nested scopes, and the conform log.
#include "recording_output.h"
#include "walk_fakes.h"

#include "fake_container.h"
#include "tessel/container_elements.h"
#include "tessel/module_entry.h"

#include <gtest/gtest.h>

namespace {

using namespace walk;

using parsetest::RecordingOutput;

using Calls = std::vector<std::string>;

// Each test gets a parser of its own and one recording output. `out.calls` collects the callback
// names in call order, some with the current timecode after "@", and `out.results` makes a named
// callback return a chosen result.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateParser(&parser), S_OK);
        out.SetParser(parser);
    }
    void TearDown() override
    {
        // A test that sets a log passes the address of a local of its body, which is gone by now.
        // The pointer is cleared here so that the next test cannot walk with it.
        SetConformLog(nullptr);
        // A count above 0 would mean that the output or a walk kept a reference to the parser.
        EXPECT_EQ(parser->Release(), 0);
    }
    // A composition mob at 25 fps whose picture slot 1 holds `segment`.
    IFPtr<Mob> Composition(IFPtr<Segment> segment)
    {
        // The mob runs at 25 fps. `AddSlot` takes the slot ID, the kind (0 picture, 1 sound), the
        // track number and the segment.
        IFPtr<Mob> mob(new Mob("Composition", 7, Rational{25, 1}));
        mob->AddSlot(1, 0, 1, std::move(segment));
        return mob;
    }
    // Walks one mob as the only element of a list. The parser and `out` are shared by all walks of
    // a test, so a second walk adds to `out.calls` unless the test clears it first.
    HRESULT Walk(Mob* mob)
    {
        auto element = MobElement(mob);
        IFPtr<Elements> elements(new Elements({element}));
        return parser->ExtractElements(elements.get(), &out);
    }
    ParserIF* parser = nullptr;
    RecordingOutput out;
};

TEST_F(ParserTest, AnEmptyEnumeratorCallsNothing)
{
    IFPtr<Elements> none(new Elements({}));
    EXPECT_EQ(parser->ExtractElements(none.get(), &out), S_OK);
    EXPECT_TRUE(out.calls.empty());
    // This parser was given no container. The overload without an element list and `GetMob` both
    // answer E_POINTER, although their arguments are valid; the last check is about a null out
    // argument.
    EXPECT_EQ(parser->ExtractElements(&out), E_POINTER);
    MobIF* mob = nullptr;
    EXPECT_EQ(parser->GetMob(MobID(ULONG{1}), &mob), E_POINTER);
    EXPECT_EQ(parser->GetContainer(nullptr), E_POINTER);
}

TEST_F(ParserTest, SequenceWithATransitionInBetween)
{
    // The transition overlaps both clips, so the sequence lasts 10 + 10 - 2 = 18 frames. The walk
    // steps back by 2 at the transition: it and the second clip both start at 8, and the clip ends
    // at 8 + 10 = 18.
    auto mob =
        Composition(Make("Sequence", 18, {Make("SourceClip", 10), Make("Transition", 2), Make("SourceClip", 10)}));
    // The effect hangs on the transition and is not one of its children. The walk makes no
    // operation group callbacks for it; an output has to fetch it from the transition itself.
    mob->slots[0]->segment->children[1]->effect = Make("OperationGroup", 2);
    ASSERT_EQ(Walk(mob), S_OK);
    // EndTransition comes after the incoming clip's end, so the pair encloses that clip.
    EXPECT_EQ(out.calls,
              (Calls{"StartMobElement", "StartCompositionMob", "StartSlot 0", "StartSequence", "StartSourceClip @0",
                     "EndSourceClip", "StartTransition @8", "StartSourceClip @8", "EndSourceClip", "EndTransition",
                     "EndSequence", "EndSlot", "EndCompositionMob", "EndMobElement"}));
    EXPECT_EQ(parser->GetCurrentTimecode().Position(), 18);
}

// The end call is made once the component after the transition is done. With nothing after it the
// walk still succeeds, so an output must not count on matching pairs here.
TEST_F(ParserTest, ATransitionAtTheEndGetsNoEnd)
{
    auto mob = Composition(Make("Sequence", 10, {Make("SourceClip", 10), Make("Transition", 2)}));
    ASSERT_EQ(Walk(mob), S_OK);
    EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), "EndTransition"), 0);
}

TEST_F(ParserTest, StartResultOneSkipsTheContents)
{
    // S_FALSE from a start callback leaves out the children but still makes the matching end call.
    // The timecode stays at 0 because the skipped 10 frames are not added for the sequence either.
    out.results["StartSequence"] = S_FALSE;
    auto mob = Composition(Make("Sequence", 10, {Make("SourceClip", 10)}));
    ASSERT_EQ(Walk(mob), S_OK);
    EXPECT_EQ(out.calls, (Calls{"StartMobElement", "StartCompositionMob", "StartSlot 0", "StartSequence", "EndSequence",
                                "EndSlot", "EndCompositionMob", "EndMobElement"}));
    EXPECT_EQ(parser->GetCurrentTimecode().Position(), 0);
}

TEST_F(ParserTest, MobElementResults)
{
    auto first = Composition(Make("Filler", 3));
    auto second = Composition(Make("Filler", 3));
    IFPtr<Elements> elements(new Elements({MobElement(first), MobElement(second)}));
    // The two results act differently. S_FALSE from the start keeps the walk out of the mob, so no
    // StartCompositionMob follows; S_FALSE from the end stops the list, so the second mob is never
    // reported. As this is the outermost list, S_FALSE is also what the caller gets.
    out.results["StartMobElement"] = S_FALSE;
    out.results["EndMobElement"] = S_FALSE;
    EXPECT_EQ(parser->ExtractElements(elements.get(), &out), S_FALSE);
    EXPECT_EQ(out.calls, (Calls{"StartMobElement", "EndMobElement"}));
}

TEST_F(ParserTest, AFileMobIsReportedAsItsElementOnly)
{
    // The file mob has a slot too, yet neither a mob callback nor a slot callback is made for it.
    auto file = FileMob(3, Rational{25, 1}, L"/m/a.mxf");
    ASSERT_EQ(Walk(file), S_OK);
    EXPECT_EQ(out.calls, (Calls{"StartMobElement", "EndMobElement"}));
}

TEST_F(ParserTest, AnInnerEndOfOneStopsOnlyTheInnerWalk)
{
    auto mob = Composition(Make("Filler", 3));
    IFPtr<Element> bin(new Element("Bin"));
    // The bin lists the same mob twice, so a walk that went on after the first EndMobElement would
    // show a second pair of calls.
    bin->children = {MobElement(mob), MobElement(mob)};
    IFPtr<Element> file(new Element("File"));
    file->children = {bin};
    IFPtr<Element> project(new Element("Project"));
    // An element of a type the parser has no callback for is passed over without a call or an
    // error.
    IFPtr<Element> other(new Element("Other"));
    IFPtr<Elements> top(new Elements({file, other, project}));
    out.results["EndMobElement"] = S_FALSE;
    // Keeps the slots out of the expected list; the end call is still made.
    out.results["StartCompositionMob"] = S_FALSE;
    // The S_FALSE ends the bin's own list and goes no further up: bin and file still get their end
    // calls, the project after them is walked, and the result is S_OK.
    EXPECT_EQ(parser->ExtractElements(top.get(), &out), S_OK);
    EXPECT_EQ(out.calls, (Calls{"StartFileElement", "StartBinElement", "StartMobElement", "StartCompositionMob",
                                "EndCompositionMob", "EndMobElement", "EndBinElement", "EndFileElement",
                                "StartProjectElement", "EndProjectElement"}));
}

TEST_F(ParserTest, EffectInputsStartTogetherAndTheGroupAdvancesByItsOwnLength)
{
    // Both inputs start at 0, whatever their lengths of 10 and 4. After the group the timecode is
    // 0 + 6, the group's own length, so the filler starts at 6 and not at 10 or 14. The sequence's
    // length of 0 has no influence on these positions.
    auto mob = Composition(
        Make("Sequence", 0,
             {Make("OperationGroup", 6, {Make("SourceClip", 10), Make("SourceClip", 4)}), Make("Filler", 1)}));
    ASSERT_EQ(Walk(mob), S_OK);
    EXPECT_EQ(out.calls, (Calls{"StartMobElement",
                                "StartCompositionMob",
                                "StartSlot 0",
                                "StartSequence",
                                "StartOperationGroup @0",
                                "StartOperationInput 0 @0",
                                "StartSourceClip @0",
                                "EndSourceClip",
                                "EndOperationInput 0",
                                "StartOperationInput 1 @0",
                                "StartSourceClip @0",
                                "EndSourceClip",
                                "EndOperationInput 1",
                                "EndOperationGroup",
                                "StartFiller @6",
                                "EndFiller",
                                "EndSequence",
                                "EndSlot",
                                "EndCompositionMob",
                                "EndMobElement"}));
}

// By default the parser gives only the start and end of a selector and does not add its length, so
// the filler after it starts at 0. An output that wants the 5 frames counted has to take the
// selector over.
TEST_F(ParserTest, ASelectorIsSkippedUnlessTheOutputAsksForIt)
{
    auto selector = Make("Selector", 5, {Make("SourceClip", 5), Make("SourceClip", 7)});
    auto mob = Composition(Make("Sequence", 0, {selector, Make("Filler", 1)}));
    ASSERT_EQ(Walk(mob), S_OK);
    // Indices 0 to 3 are the starts of the mob element, the mob, the slot and the sequence.
    EXPECT_EQ(out.calls[4], "StartSelector");
    EXPECT_EQ(out.calls[5], "EndSelector");
    EXPECT_EQ(out.calls[6], "StartFiller @0");

    out.calls.clear();
    out.overrideSelector = true;
    ASSERT_EQ(Walk(mob), S_OK);
    // With the override the selected and the alternate segment are both walked from 0. The
    // timecode then moves by the selector's own 5 frames, not by the alternate's 7, and the filler
    // starts at 5.
    EXPECT_EQ(Calls(out.calls.begin() + 4, out.calls.begin() + 15),
              (Calls{"StartSelector @0", "StartSelectedSegment", "StartSourceClip @0", "EndSourceClip",
                     "EndSelectedSegment", "StartAlternateSegments", "StartSourceClip @0", "EndSourceClip",
                     "EndAlternateSegments", "EndSelector", "StartFiller @5"}));
}

TEST_F(ParserTest, NestedScopeAtTheTopGivesOneSlotWalkPerLayer)
{
    // The mob has one slot, but each of the three layers is walked as a slot numbered from 0,
    // starting again at the mob's start of 100. A layer takes four calls (slot start, filler
    // start, filler end, slot end), which puts the slot starts at indices 2, 6 and 10.
    auto mob = Composition(Make("NestedScope", 4, {Make("Filler", 4), Make("Filler", 4), Make("Filler", 4)}));
    mob->startFrames = 100;
    ASSERT_EQ(Walk(mob), S_OK);
    EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), "StartFiller @100"), 3);
    EXPECT_EQ(out.calls[2], "StartSlot 0");
    EXPECT_EQ(out.calls[6], "StartSlot 1");
    EXPECT_EQ(out.calls[10], "StartSlot 2");
}

TEST_F(ParserTest, NestedScopeInsideASequenceDoesNotMoveTheTimecode)
{
    // Two fillers at 0 are expected: the one inside the scope and the one after it. If the scope's
    // 4 frames were added, the second would start at 4.
    auto mob = Composition(Make("Sequence", 0, {Make("NestedScope", 4, {Make("Filler", 4)}), Make("Filler", 1)}));
    ASSERT_EQ(Walk(mob), S_OK);
    EXPECT_NE(std::find(out.calls.begin(), out.calls.end(), "StartFiller @0"), out.calls.end());
    EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), "StartFiller @0"), 2);
}

TEST_F(ParserTest, EssenceChoicesEachStartAtTheGroupAndTheWalkGoesOnAfterIt)
{
    // The choices stand for the same stretch of time, so both clips start at 0 and the group's 5
    // frames count once: the filler starts at 5, not at 10.
    auto group = Make("EssenceGroup", 5, {Make("SourceClip", 5), Make("SourceClip", 5)});
    auto mob = Composition(Make("Sequence", 0, {group, Make("Filler", 1)}));
    ASSERT_EQ(Walk(mob), S_OK);
    EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), "StartSourceClip @0"), 2);
    EXPECT_NE(std::find(out.calls.begin(), out.calls.end(), "StartFiller @5"), out.calls.end());
}

TEST_F(ParserTest, MasterMobSlotsEachStartAtTheMobStart)
{
    // The slots run side by side, so the timecode goes back to 50 for each one instead of going on
    // from 60. In the log the kind becomes Video or Audio, followed by the slot's track number.
    IFPtr<Mob> master(new Mob("Master", 9, Rational{25, 1}));
    master->startFrames = 50;
    master->AddSlot(1, 0, 1, Make("SourceClip", 10));
    master->AddSlot(2, 0, 2, Make("SourceClip", 10));
    master->AddSlot(3, 1, 1, Make("SourceClip", 10));
    master->AddSlot(4, 1, 2, Make("SourceClip", 10));
    RecordingLog log;
    SetConformLog(&log);
    ASSERT_EQ(Walk(master), S_OK);
    EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), "StartSourceClip @50"), 4);
    EXPECT_EQ(log.calls[0], L"BeginSection clip 0");
    EXPECT_EQ(log.calls[1], L"BeginSection Slot: Video 1 0");
    EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), L"BeginSection Slot: Audio 2 0"), log.calls.end());
    // A depth of 0 means that every section begun in the log was also ended.
    EXPECT_EQ(log.depth, 0);
}

TEST_F(ParserTest, AFailureStopsTheWalkWithoutEndCalls)
{
    auto mob = Composition(Make("Sequence", 0, {Make("SourceClip", 3), Make("Filler", 2)}));
    // The failing code comes back unchanged and the filler's start is the last call recorded. No
    // end call follows for the sequence, slot or mob, so an output must not leave clean-up to its
    // end callbacks.
    out.results["StartFiller"] = E_ACCESSDENIED;
    EXPECT_EQ(Walk(mob), E_ACCESSDENIED);
    EXPECT_EQ(out.calls.back(), "StartFiller @3");
}

TEST_F(ParserTest, TheLogCanTurnAComponentFailureIntoSuccess)
{
    auto mob = Composition(Make("Sequence", 0, {Make("Filler", 2), Make("Filler", 3), Make("Filler", 1)}));
    // Only the second filler fails when asked for its length. It starts at 2, after the first; the
    // third then starts at 2 as well.
    mob->slots[0]->segment->children[1]->failLength = true;
    RecordingLog log;
    log.continueOnError = 1;
    SetConformLog(&log);
    ASSERT_EQ(Walk(mob), S_OK);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].first, L"Error while importing component.");
    EXPECT_EQ(log.entries[0].second, 2u);
    // The failed filler did not move the timecode.
    EXPECT_NE(std::find(out.calls.begin(), out.calls.end(), "StartFiller @2"), out.calls.end());
    EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), L"SetStepCount 1"), log.calls.end());
    EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), L"Step Conforming Video Tracks"), log.calls.end());
    EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), L"SetPosition 00:00:00:02"), log.calls.end());

    log.continueOnError = 0;
    out.calls.clear();
    // The same failure without the log's consent ends the walk and reaches the caller.
    EXPECT_EQ(Walk(mob), E_FAIL);
}

TEST_F(ParserTest, ALogStepOfOneStopsTheCompositionWalk)
{
    auto mob = Composition(Make("Filler", 2));
    mob->AddSlot(2, 1, 1, Make("Filler", 2));
    RecordingLog log;
    // A step result of 1 stops the walk before both slots are done, but as a stop and not as an
    // error: the caller still gets S_OK.
    log.stepResult = 1;
    SetConformLog(&log);
    EXPECT_EQ(Walk(mob), S_OK);
    EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), "EndSlot"), 1);
}

TEST_F(ParserTest, InitializeFromCopiesTimecodeAndContainer)
{
    // One second at 25 fps, which is position 25.
    TimeCode at(25, false, 0, 0, 1, 0);
    parser->SetCurrentTimecode(at);
    ParserIF* other = nullptr;
    ASSERT_EQ(CreateParser(&other), S_OK);
    ASSERT_EQ(other->InitializeFrom(parser), S_OK);
    EXPECT_EQ(other->GetCurrentTimecode().Position(), 25);
    // The marker value shows that the call really writes null. Having no container is a success
    // here, unlike passing a null out argument.
    ContainerIF* container = reinterpret_cast<ContainerIF*>(1);
    ASSERT_EQ(other->GetContainer(&container), S_OK);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(other->InitializeFrom(nullptr), E_UNEXPECTED);
    other->Release();
}

// The held pointer takes a reference of its own first, and then the one from the out argument is
// dropped. In the other order the object could be gone before it is held.
template <typename I> IFPtr<I> Adopt(I* raw)
{
    IFPtr<I> held(raw);
    if (raw)
        raw->Release();
    return held;
}

// The element list of the container layers without a tree of their own.
class ListedContainer final : public fake::Container {
public:
    // Adds the IDs in the order of `mobs` and ignores the filter argument.
    HRESULT GetMobIDs(std::list<MobID>* ids, LONG) override
    {
        for (auto& mob : mobs)
            ids->push_back(mob->id);
        return S_OK;
    }
};

TEST(ContainerElementList, RootListsAMobElementPerMobAndEveryListEndsWithTheEndCode)
{
    // The end is a failure code, not the S_FALSE usual for COM enumerators, so a loop on SUCCEEDED
    // stops at it. The cast is needed because the value does not fit a positive HRESULT.
    constexpr HRESULT kEnd = static_cast<HRESULT>(0x80120107u);
    IFPtr<ListedContainer> container(new ListedContainer);
    MasterMobIF* master = nullptr;
    ASSERT_EQ(container->newMob("Master", IID_MasterMobIF, &master, L"Clip A"), S_OK);
    // Gives the mob a known ID to find again below. The container still holds the mob in `mobs`,
    // so the test can release its own reference.
    container->mobs.back()->id = MobID(static_cast<ULONG>(4));
    master->Release();

    EnumElementsIF* rawTop = nullptr;
    ASSERT_EQ(CreateContainerElements(container.get(), &rawTop), S_OK);
    auto top = Adopt(rawTop);
    ElementIF* raw = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(top->Next(1, &raw, &fetched), S_OK);
    auto root = Adopt(raw);
    std::wstring name;
    EXPECT_EQ(root->GetName(&name), S_OK);
    EXPECT_EQ(name, L"Root");
    // At the end `Next` must leave the element pointer alone and set the count to 0. The marker
    // pointer and the 5 make both visible.
    ElementIF* untouched = reinterpret_cast<ElementIF*>(0x1);
    fetched = 5;
    EXPECT_EQ(top->Next(1, &untouched, &fetched), kEnd);
    EXPECT_EQ(untouched, reinterpret_cast<ElementIF*>(0x1));
    EXPECT_EQ(fetched, 0u);

    EnumElementsIF* rawChildren = nullptr;
    ASSERT_EQ(root->EnumChildren(&rawChildren), S_OK);
    auto children = Adopt(rawChildren);
    ASSERT_EQ(children->Next(1, &raw, &fetched), S_OK);
    auto mob = Adopt(raw);
    MobElementIF* mobElement = nullptr;
    ASSERT_EQ(mob->QueryInterface(IID_MobElementIF, reinterpret_cast<void**>(&mobElement)), S_OK);
    MobIF* listed = nullptr;
    // The temporary gives its reference back at the end of the statement; `listed` holds a
    // separate one, which is adopted in the next check.
    EXPECT_EQ(Adopt(mobElement)->GetMob(&listed), S_OK);
    MobID id;
    EXPECT_EQ(Adopt(listed)->GetMobID(&id), S_OK);
    EXPECT_TRUE(id == MobID(static_cast<ULONG>(4)));
    ElementIF* parent = nullptr;
    ASSERT_EQ(mob->GetParent(&parent), S_OK);
    // The parent is the very same object as the root, not an equal copy.
    EXPECT_EQ(Adopt(parent).get(), root.get());
    EXPECT_EQ(children->Next(1, &untouched, &fetched), kEnd);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(children->Reset(), S_OK);
    // Skipping 3 in a list of one is no error; the cursor just stops at the end, as the next call
    // shows.
    EXPECT_EQ(children->Skip(3), S_OK);
    EXPECT_EQ(children->Next(1, &untouched, &fetched), kEnd);
    EnumElementsIF* clone = nullptr;
    EXPECT_EQ(children->Clone(&clone), E_NOTIMPL);
}

} // namespace
