// The composition parser over a composition made in the AAF library: the
// callbacks of every component kind in order, with the current positions.
#include "aaf_mob_fixture.h"
#include "recording_output.h"
#include "walk_fakes.h"

#include "tessel/module_entry.h"

namespace {

using aaftest::As;
using aaftest::ComPtr;
using aaftest::CreateIn;
using parsetest::RecordingOutput;
using Calls = std::vector<std::string>;

const aafUID_t kDissolve = {0x0C3BEA40, 0xFC05, 0x11D2, {0x8A, 0x29, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}};

// Builds compositions through the AAF library and compares the parser's callbacks with expected
// lists. SetUp makes the definitions and the parser, the helpers build components from the shared
// picture definition, AddSlot hangs them on the mob from NewComposition, and Walk parses the
// container into `out`, which keeps one string per callback, with "@" and a position on some of
// them.
class CompositionParse : public aaftest::MobFile {
protected:
    void SetUp() override
    {
        // The base goes first because the lines below already use its dictionary.
        MobFile::SetUp();
        ASSERT_EQ(dictionary->LookupDataDef(kAAFDataDef_Picture, picture.put()), S_OK);
        auto definition = CreateIn<IAAFOperationDef>(dictionary.get(), kAAFClassID_OperationDefinition);
        ASSERT_EQ(definition->Initialize(kDissolve, u"Dissolve", u""), S_OK);
        ASSERT_EQ(definition->SetDataDef(picture.get()), S_OK);
        ASSERT_EQ(definition->SetNumberInputs(2), S_OK);
        // The definition is registered in the file's dictionary before any test makes an operation
        // group from it; Effect relies on `operation` being set here.
        ASSERT_EQ(dictionary->RegisterOperationDef(definition.get()), S_OK);
        operation = definition;
        ASSERT_EQ(HJ::CreateParser(&parser), S_OK);
        out.SetParser(parser);
    }
    void TearDown() override
    {
        // Release returns the count that remains, so 0 proves that nobody still holds the parser
        // after the walks. It comes before the base's TearDown, so the parser is gone when the
        // base cleans up.
        EXPECT_EQ(parser->Release(), 0);
        MobFile::TearDown();
    }

    // Like the other component builders, this returns the common IAAFComponent interface, so that
    // different kinds can be mixed in one Sequence list.
    ComPtr<IAAFComponent> Filler(aafLength_t length)
    {
        auto filler = CreateIn<IAAFFiller>(dictionary.get(), kAAFClassID_Filler);
        EXPECT_EQ(filler->Initialize(picture.get(), length), S_OK);
        return As<IAAFComponent>(filler.get());
    }
    ComPtr<IAAFComponent> Clip(aafLength_t length, aafPosition_t start)
    {
        auto clip = CreateIn<IAAFSourceClip>(dictionary.get(), kAAFClassID_SourceClip);
        EXPECT_EQ(clip->Initialize(picture.get(), length, aafSourceRef_t{IDOf(90), 1, start}), S_OK);
        return As<IAAFComponent>(clip.get());
    }
    // Inputs are appended in list order, which is the order of the input numbers in the callbacks.
    // Their lengths needn't match the group's, and the list may be empty, as it is for Transition.
    ComPtr<IAAFOperationGroup> Effect(aafLength_t length, std::vector<ComPtr<IAAFComponent>> inputs)
    {
        auto group = CreateIn<IAAFOperationGroup>(dictionary.get(), kAAFClassID_OperationGroup);
        EXPECT_EQ(group->Initialize(picture.get(), length, operation.get()), S_OK);
        for (auto& input : inputs)
            EXPECT_EQ(group->AppendInputSegment(As<IAAFSegment>(input.get()).get()), S_OK);
        return group;
    }
    ComPtr<IAAFComponent> Transition(aafLength_t length)
    {
        auto transition = CreateIn<IAAFTransition>(dictionary.get(), kAAFClassID_Transition);
        // The effect inside has the transition's own length and no inputs; the 0 is the cut point.
        EXPECT_EQ(transition->Initialize(picture.get(), length, 0, Effect(length, {}).get()), S_OK);
        return As<IAAFComponent>(transition.get());
    }
    // Selectors and nested scopes have no initializer: data kind and length are set on the component.
    ComPtr<IAAFComponent> Shaped(IUnknown* object, aafLength_t length)
    {
        auto component = As<IAAFComponent>(object);
        EXPECT_EQ(component->SetDataDef(picture.get()), S_OK);
        EXPECT_EQ(component->SetLength(length), S_OK);
        return component;
    }
    ComPtr<IAAFComponent> Selector(aafLength_t selected, aafLength_t alternate)
    {
        auto selector = CreateIn<IAAFSelector>(dictionary.get(), kAAFClassID_Selector);
        EXPECT_EQ(selector->SetSelectedSegment(As<IAAFSegment>(Filler(selected).get()).get()), S_OK);
        EXPECT_EQ(selector->AppendAlternateSegment(As<IAAFSegment>(Filler(alternate).get()).get()), S_OK);
        // The selector takes the length of its selected segment; the alternate may be longer or
        // shorter without changing it.
        return Shaped(selector.get(), selected);
    }
    ComPtr<IAAFComponent> Scope(aafLength_t length, int layers)
    {
        auto scope = CreateIn<IAAFNestedScope>(dictionary.get(), kAAFClassID_NestedScope);
        for (int i = 0; i < layers; ++i)
            EXPECT_EQ(scope->AppendSegment(As<IAAFSegment>(Filler(length).get()).get()), S_OK);
        return Shaped(scope.get(), length);
    }
    ComPtr<IAAFComponent> Sequence(std::vector<ComPtr<IAAFComponent>> components)
    {
        auto sequence = CreateIn<IAAFSequence>(dictionary.get(), kAAFClassID_Sequence);
        EXPECT_EQ(sequence->Initialize(picture.get()), S_OK);
        for (auto& component : components)
            EXPECT_EQ(sequence->AppendComponent(component.get()), S_OK);
        return As<IAAFComponent>(sequence.get());
    }
    void AddSlot(IAAFMob* mob, aafSlotID_t id, IAAFComponent* segment)
    {
        auto timeline = CreateIn<IAAFTimelineMobSlot>(dictionary.get(), kAAFClassID_TimelineMobSlot);
        ASSERT_EQ(timeline->Initialize(), S_OK);
        ASSERT_EQ(timeline->SetEditRate(aafRational_t{25, 1}), S_OK);
        ASSERT_EQ(timeline->SetOrigin(0), S_OK);
        // The timeline slot and the mob slot are two interfaces of one object: edit rate and
        // origin are set through the first, ID, physical number and segment through the second.
        // The slot is complete before it is appended.
        auto slot = As<IAAFMobSlot>(timeline.get());
        ASSERT_EQ(slot->SetSlotID(id), S_OK);
        ASSERT_EQ(slot->SetPhysicalNum(id), S_OK);
        ASSERT_EQ(slot->SetSegment(As<IAAFSegment>(segment).get()), S_OK);
        ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
    }
    ComPtr<IAAFMob> NewComposition()
    {
        auto composition = CreateIn<IAAFCompositionMob>(dictionary.get(), kAAFClassID_CompositionMob);
        EXPECT_EQ(composition->Initialize(u"edit"), S_OK);
        auto mob = As<IAAFMob>(composition.get());
        // The ID is fixed, so a test can make only one composition in its file; a second would
        // carry the same ID.
        EXPECT_EQ(mob->SetMobID(IDOf(7)), S_OK);
        EXPECT_EQ(header->AddMob(mob.get()), S_OK);
        return mob;
    }
    HRESULT Walk()
    {
        // The parser is initialized for every walk, so one test can walk several times. The
        // recorded calls aren't cleared here; a test that walks again clears them itself.
        EXPECT_EQ(parser->Initialize(container.get()), S_OK);
        return parser->ExtractElements(&out);
    }

    ComPtr<IAAFDataDef> picture;
    ComPtr<IAAFOperationDef> operation;
    HJ::ParserIF* parser = nullptr;
    RecordingOutput out;
};

TEST_F(CompositionParse, EveryKindInOrderWithItsPosition)
{
    auto mob = NewComposition();
    // A(10) T(2) B(10) filler(5) effect(4; inputs 3 and 6) scope(2; two layers) selector(3; alternate 6).
    auto effect = Effect(4, {Filler(3), Filler(6)});
    // Clip A covers 0 to 10; the transition of 2 overlaps its end, so it and clip B start at 10 -
    // 2 = 8, and B's callbacks fall inside the transition's. B ends at 18, the filler at 23 and
    // the effect, by its own length 4, at 27. Both effect inputs start at 23 whatever their
    // lengths. The nested scope doesn't advance the position, so the selector is expected at 27
    // too.
    AddSlot(mob.get(), 1,
            Sequence({Clip(10, 0), Transition(2), Clip(10, 50), Filler(5), As<IAAFComponent>(effect.get()), Scope(2, 2),
                      Selector(3, 6)})
                .get());
    AddSlot(mob.get(), 2, Scope(4, 3).get());
    out.overrideSelector = true;
    ASSERT_EQ(Walk(), S_OK);
    const Calls expected = {
        "StartFileElement", "StartMobElement", "StartCompositionMob",
        // Picture slot 1.
        "StartSlot 0", "StartSequence", "StartSourceClip @0", "EndSourceClip", "StartTransition @8",
        "StartSourceClip @8", "EndSourceClip", "EndTransition", "StartFiller @18", "EndFiller",
        "StartOperationGroup @23", "StartOperationInput 0 @23", "StartFiller @23", "EndFiller", "EndOperationInput 0",
        "StartOperationInput 1 @23", "StartFiller @23", "EndFiller", "EndOperationInput 1", "EndOperationGroup",
        "StartNestedScope", "StartFiller @27", "EndFiller", "StartFiller @27", "EndFiller", "EndNestedScope",
        "StartSelector @27", "StartSelectedSegment", "StartFiller @27", "EndFiller", "EndSelectedSegment",
        "StartAlternateSegments", "StartFiller @27", "EndFiller", "EndAlternateSegments", "EndSelector",
        "EndSequence", "EndSlot",
        // Picture slot 2: a nested scope at the top gives a slot walk per layer, each from the start.
        "StartSlot 0", "StartFiller @0", "EndFiller", "EndSlot", "StartSlot 1", "StartFiller @0", "EndFiller",
        "EndSlot", "StartSlot 2", "StartFiller @0", "EndFiller", "EndSlot",
        // Ends.
        "EndCompositionMob", "EndMobElement", "EndFileElement"};
    // The whole list is compared, so an extra, missing or misplaced callback fails the test just
    // as a wrong position does.
    EXPECT_EQ(out.calls, expected);
    EXPECT_EQ(parser->GetCurrentTimecode().Position(), 0);
}

TEST_F(CompositionParse, CallbackResultsSkipAndStop)
{
    auto mob = NewComposition();
    AddSlot(mob.get(), 1, Sequence({Clip(10, 0), Filler(5)}).get());
    // 1 from a Start: the contents are skipped, the End still comes.
    out.results["StartSequence"] = S_FALSE;
    ASSERT_EQ(Walk(), S_OK);
    EXPECT_EQ(out.calls, (Calls{"StartFileElement", "StartMobElement", "StartCompositionMob", "StartSlot 0",
                                "StartSequence", "EndSequence", "EndSlot", "EndCompositionMob", "EndMobElement",
                                "EndFileElement"}));
    // A negative result ends the walk at once, with no End calls of the open levels.
    out.calls.clear();
    // Assigning a new map also drops the S_FALSE for "StartSequence", so this walk gets inside the
    // sequence. The key is the bare callback name, while the recorded string also carries the
    // position: the clip of 10 puts the filler at 10.
    out.results = {{"StartFiller", E_ABORT}};
    EXPECT_EQ(Walk(), E_ABORT);
    EXPECT_EQ(out.calls.back(), "StartFiller @10");
    EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), "EndSequence"), 0);
}

// With a conform log, a slot's heading, the steps and the error entry arrive;
// without one, the same walk calls nothing of it.
TEST_F(CompositionParse, TheLogHearsHeadingsStepsAndErrorsOnlyWhenSet)
{
    auto mob = NewComposition();
    AddSlot(mob.get(), 1, Sequence({Clip(10, 0), Filler(5)}).get());
    out.results = {{"StartSourceClip", E_FAIL}};
    // Without a log the clip's failure ends the walk and is returned as it is. The second walk
    // below has the same failing callback, so its different outcome comes from the log.
    EXPECT_EQ(Walk(), E_FAIL);

    walk::RecordingLog log;
    // Tells the walk to go on after an error, which is why the same failure ends in S_OK below.
    log.continueOnError = 1;
    HJ::SetConformLog(&log);
    out.calls.clear();
    const HRESULT withLog = Walk();
    // The log is a local object whose address was installed outside the test, so it is removed
    // right after the walk, before any ASSERT could leave the test with the pointer still set.
    HJ::SetConformLog(nullptr);
    EXPECT_EQ(withLog, S_OK);
    EXPECT_EQ(out.calls.back(), "EndFileElement");
    // The failed clip did not move the position: the walk goes on with the filler there.
    EXPECT_NE(std::find(out.calls.begin(), out.calls.end(), "StartFiller @0"), out.calls.end());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].first, L"Error while importing component.");
    EXPECT_EQ(log.entries[0].second, 2u);
    // Looks for a call anywhere in the log; the checks below prove that the entries arrived, not
    // their order.
    const auto has = [&](const std::wstring& call) {
        return std::find(log.calls.begin(), log.calls.end(), call) != log.calls.end();
    };
    EXPECT_TRUE(has(L"BeginSection edit 0"));
    EXPECT_TRUE(has(L"SetStepCount 1"));
    EXPECT_TRUE(has(L"Step Conforming Video Tracks"));
    EXPECT_TRUE(has(L"SetPosition 00:00:00:00"));
    EXPECT_EQ(log.depth, 0);
}

} // namespace
