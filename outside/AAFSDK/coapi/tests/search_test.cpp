// Source chains: master mob -> file mob -> tape mob, across edit rates, and a damaged two-mob cycle.
#include "aaf_test_support.h"

namespace {

// Builds small mob graphs in a newly opened file and checks what source searches, reference
// lookups and ownership rules answer on them. Clip makes a segment, Slot wraps it and hangs it on
// a mob, and SourceMob supplies mobs with an essence descriptor. Clips carry mob IDs rather than
// pointers, so a graph can be wired in any order, but a mob has to be in the header before a
// reference to it resolves. Tests that use the three-mob chain call BuildChain first; until then
// the ID and mob members are zero and null.
class Chain : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a file that did
    // not open.
    void SetUp() override { ASSERT_EQ(f.Open(), S_OK); }

    // An all-zero mob ID in to makes an original clip, where a chain ends. The start counts in the
    // edit units of the slot that holds the clip, not of the slot it points to: the file's start
    // of 100 is 100 frames at 25/1. The check is EXPECT because ASSERT needs a function returning
    // void.
    ComPtr<IAAFSegment> Clip(const aafUID_t& kind, aafLength_t length, const aafMobID_t& to, aafSlotID_t slot, aafPosition_t start)
    {
        auto clip = f.Create<IAAFSourceClip>(kAAFClassID_SourceClip);
        EXPECT_EQ(clip->Initialize(f.DataDef(kind).get(), length, aafSourceRef_t{to, slot, start}), S_OK);
        return As<IAAFSegment>(clip);
    }

    // The caller often passes a segment held only by a temporary, so after the call the slot's own
    // reference keeps it alive.
    ComPtr<IAAFTimelineMobSlot> Slot(IAAFMob* mob, aafSlotID_t id, aafRational_t rate, IAAFSegment* seg)
    {
        auto slot = f.Create<IAAFTimelineMobSlot>(kAAFClassID_TimelineMobSlot);
        EXPECT_EQ(slot->Initialize(), S_OK);
        EXPECT_EQ(slot->SetEditRate(rate), S_OK);
        EXPECT_EQ(As<IAAFMobSlot>(slot)->SetSlotID(id), S_OK);
        EXPECT_EQ(As<IAAFMobSlot>(slot)->SetSegment(seg), S_OK);
        EXPECT_EQ(mob->AppendSlot(As<IAAFMobSlot>(slot).get()), S_OK);
        return slot;
    }

    template <typename I>
    ComPtr<IAAFMob> NewMob(const aafUID_t& cls, const aafMobID_t& id)
    {
        auto mob = f.Create<IAAFMob>(cls);
        EXPECT_EQ(mob->SetMobID(id), S_OK);
        return mob;
    }

    // The descriptor class decides which kind of search stops at the mob: a tape descriptor
    // answers kAAFTapeMob, a CDCI descriptor kAAFFileMob. The mob comes back without slots and not
    // yet in the header.
    ComPtr<IAAFMob> SourceMob(const aafMobID_t& id, const aafUID_t& descriptorClass)
    {
        auto mob = f.Create<IAAFSourceMob>(kAAFClassID_SourceMob);
        EXPECT_EQ(mob->Initialize(), S_OK);
        auto desc = f.Create<IAAFEssenceDescriptor>(descriptorClass);
        EXPECT_EQ(mob->SetEssenceDescriptor(desc.get()), S_OK);
        auto m = As<IAAFMob>(mob);
        EXPECT_EQ(m->SetMobID(id), S_OK);
        return m;
    }

    // master (25/1) clip at 0 for 100 -> file slot 1 from 0; file (25/1) clip -> tape slot 1 from 100;
    // tape (30000/1001) picture slot with an original clip and a timecode slot.
    void BuildChain()
    {
        tapeId = TestMobID(3);
        fileId = TestMobID(2);
        masterId = TestMobID(1);
        tape = SourceMob(tapeId, kAAFClassID_TapeDescriptor);
        Slot(tape.get(), 1, {30000, 1001}, Clip(kAAFDataDef_Picture, 100000, aafMobID_t{}, 0, 0).get());
        auto tc = f.Create<IAAFTimecode>(kAAFClassID_Timecode);
        aafTimecode_t start{108000, kAAFTcDrop, 30};
        ASSERT_EQ(tc->Initialize(100000, &start), S_OK);
        Slot(tape.get(), 2, {30000, 1001}, As<IAAFSegment>(tc).get());

        file = SourceMob(fileId, kAAFClassID_CDCIDescriptor);
        // Start 100 and length 500 give the search a nonzero offset to carry over and a length
        // that differs from the master clip's 100.
        Slot(file.get(), 1, {25, 1}, Clip(kAAFDataDef_Picture, 500, tapeId, 1, 100).get());

        master = f.Create<IAAFMob>(kAAFClassID_MasterMob);
        ASSERT_EQ(master->SetMobID(masterId), S_OK);
        auto seq = f.Create<IAAFSequence>(kAAFClassID_Sequence);
        // The sequence is declared with the legacy picture definition while its components use the
        // current one, so the appends below pass only if the two count as the same kind.
        ASSERT_EQ(seq->Initialize(f.DataDef(kAAFDataDef_LegacyPicture).get()), S_OK);
        auto filler = f.Create<IAAFFiller>(kAAFClassID_Filler);
        // The filler shifts the clip to offset 20 in the master slot, so offsets 0 to 19 have no
        // source.
        ASSERT_EQ(filler->Initialize(f.DataDef(kAAFDataDef_Picture).get(), 20), S_OK);
        ASSERT_EQ(seq->AppendComponent(As<IAAFComponent>(filler).get()), S_OK);
        ASSERT_EQ(seq->AppendComponent(As<IAAFComponent>(Clip(kAAFDataDef_Picture, 100, fileId, 1, 0)).get()), S_OK);
        Slot(master.get(), 1, {25, 1}, As<IAAFSegment>(seq).get());
        for (auto* m : {tape.get(), file.get(), master.get()})
            ASSERT_EQ(f.header->AddMob(m), S_OK);
    }

    // Declared before the mobs and therefore destroyed after them, so the mob references are
    // released while the file object still exists.
    TestFile f;
    aafMobID_t masterId{}, fileId{}, tapeId{};
    ComPtr<IAAFMob> master, file, tape;
};

TEST_F(Chain, SequenceLengthGrowsAndTransitionsOverlap)
{
    auto seq = f.Create<IAAFSequence>(kAAFClassID_Sequence);
    ASSERT_EQ(seq->Initialize(f.DataDef(kAAFDataDef_Picture).get()), S_OK);
    auto transition = f.Create<IAAFTransition>(kAAFClassID_Transition);
    auto group = f.Create<IAAFOperationGroup>(kAAFClassID_OperationGroup);
    const aafUID_t opId{0xA7F10004, 1, 1, {0x80, 0, 0, 0, 0, 0, 0, 1}};
    auto op = f.Create<IAAFOperationDef>(kAAFClassID_OperationDefinition);
    ASSERT_EQ(op->Initialize(opId, u"Dissolve", nullptr), S_OK);
    ASSERT_EQ(f.dict->RegisterOperationDef(op.get()), S_OK);
    ASSERT_EQ(group->Initialize(f.DataDef(kAAFDataDef_Picture).get(), 10, op.get()), S_OK);
    ASSERT_EQ(transition->Initialize(f.DataDef(kAAFDataDef_Picture).get(), 10, 5, group.get()), S_OK);
    // The refused append must leave the transition without an owner, as the same object is
    // appended again below.
    EXPECT_EQ(seq->AppendComponent(As<IAAFComponent>(transition).get()), static_cast<HRESULT>(0x80120112)) << "nothing to overlap";

    // Starts at a value no sequence can have, so a GetLength that wrote nothing would show.
    aafLength_t length = -1;
    for (aafLength_t part : {40, 60}) {
        auto filler = f.Create<IAAFFiller>(kAAFClassID_Filler);
        ASSERT_EQ(filler->Initialize(f.DataDef(kAAFDataDef_Picture).get(), part), S_OK);
        ASSERT_EQ(seq->AppendComponent(As<IAAFComponent>(filler).get()), S_OK);
        // The transition goes in after the first filler and before the second, so it has material
        // on both sides to overlap.
        if (part == 40) {
            ASSERT_EQ(seq->AppendComponent(As<IAAFComponent>(transition).get()), S_OK);
        }
    }
    ASSERT_EQ(As<IAAFComponent>(seq)->GetLength(&length), S_OK);
    // The transition's 10 units are shared by its neighbours and are taken off instead of added:
    // 40 + 60 - 10 = 90.
    EXPECT_EQ(length, 90);
    aafUInt32 count = 0;
    EXPECT_EQ(seq->CountComponents(&count), S_OK);
    EXPECT_EQ(count, 3u);
}

TEST_F(Chain, SearchSourceFollowsClipsAcrossEditRates)
{
    BuildChain();
    auto search = As<IAAFSearchSource>(master);
    ASSERT_TRUE(search);
    aafMediaCriteria_t crit{kAAFBestFidelityRepresentation};

    // The offset counts in edit units of master slot 1, while start and length count in those of
    // the slot that was found. The length is what remains of the last clip followed, not the
    // shortest along the way: at offset 30 the tape row expects 587, although the master clip has
    // only 90 frames left.
    struct Case {
        aafMobKind_t kind;
        aafPosition_t offset;
        aafMobID_t mob;
        aafSlotID_t slot;
        aafPosition_t start;
        aafLength_t length;
    };
    // Offset 30 in the master lies 10 into the clip: file position 10; in the tape 110 frames at 25/1
    // are 131 frames at 30000/1001 (rounded down), with 490 of 500 file frames left (587 tape frames).
    const Case cases[] = {
        {kAAFAllMob, 30, fileId, 1, 10, 90},
        {kAAFFileMob, 30, fileId, 1, 10, 90},
        {kAAFTapeMob, 30, tapeId, 1, 131, 587},
        {kAAFTapeMob, 20, tapeId, 1, 119, 599},
    };
    // kAAFAllMob accepts the first mob reached, so its row gives the same answer as the file mob
    // row. The offset 20 row hits the clip's first frame: 100 file frames become 119.88 and 500
    // become 599.4, both rounded down.
    for (const auto& c : cases) {
        ComPtr<IAAFFindSourceInfo> info;
        ASSERT_EQ(search->SearchSource(1, c.offset, c.kind, &crit, nullptr, info.put()), S_OK) << c.kind;
        aafSourceRef_t ref{};
        aafLength_t length = 0;
        ComPtr<IAAFMob> mob;
        ASSERT_EQ(info->GetSourceReference(&ref), S_OK);
        ASSERT_EQ(info->GetLength(&length), S_OK);
        ASSERT_EQ(info->GetMob(mob.put()), S_OK);
        aafMobID_t found{};
        mob->GetMobID(&found);
        EXPECT_EQ(found, c.mob);
        EXPECT_EQ(ref.sourceID, c.mob);
        EXPECT_EQ(ref.sourceSlotID, c.slot);
        EXPECT_EQ(ref.startTime, c.start) << c.kind << " at " << c.offset;
        EXPECT_EQ(length, c.length);
    }

    // No clip there (the filler), a slot that does not exist, and the end of the chain.
    ComPtr<IAAFFindSourceInfo> info;
    EXPECT_EQ(search->SearchSource(1, 5, kAAFFileMob, &crit, nullptr, info.put()), static_cast<HRESULT>(0x80120104));
    // A missing slot has its own code, distinct from a search that runs but finds no source.
    EXPECT_EQ(search->SearchSource(9, 30, kAAFFileMob, &crit, nullptr, info.put()), static_cast<HRESULT>(0x80120109));
    EXPECT_EQ(search->SearchSource(1, 30, kAAFFilmMob, &crit, nullptr, info.put()), static_cast<HRESULT>(0x80120104));
    // Even kAAFAllMob fails from the tape, because its clip has a zero mob ID and there is no next
    // mob to accept.
    EXPECT_EQ(As<IAAFSearchSource>(tape)->SearchSource(1, 0, kAAFAllMob, &crit, nullptr, info.put()),
              static_cast<HRESULT>(0x80120104));

    // The tape's timecode slot is found by its slot.
    ComPtr<IAAFMobSlot> tcSlot;
    ComPtr<IAAFSegment> tcSeg;
    ASSERT_EQ(tape->LookupSlot(2, tcSlot.put()), S_OK);
    ASSERT_EQ(tcSlot->GetSegment(tcSeg.put()), S_OK);
    aafTimecode_t tc{};
    ASSERT_EQ(As<IAAFTimecode>(tcSeg)->GetTimecode(&tc), S_OK);
    EXPECT_EQ(tc.startFrame, 108000);
    EXPECT_EQ(tc.drop, kAAFTcDrop);
    ComPtr<IAAFDataDef> kind;
    aafBoolean_t isTimecode = 0;
    // Slot never sets a data definition, so the kind has to come from the timecode segment.
    ASSERT_EQ(tcSlot->GetDataDef(kind.put()), S_OK);
    kind->IsTimecodeKind(&isTimecode);
    EXPECT_EQ(isTimecode, 1);
}

TEST_F(Chain, ResolveRefFindsTheReferencedMob)
{
    BuildChain();
    ComPtr<IAAFMobSlot> slot;
    ComPtr<IAAFSegment> seg;
    ASSERT_EQ(file->LookupSlot(1, slot.put()), S_OK);
    ASSERT_EQ(slot->GetSegment(seg.put()), S_OK);
    ComPtr<IAAFMob> resolved;
    // ResolveRef takes a single step, from the file's clip to the tape.
    ASSERT_EQ(As<IAAFSourceClip>(seg)->ResolveRef(resolved.put()), S_OK);
    aafMobID_t id{};
    resolved->GetMobID(&id);
    EXPECT_EQ(id, tapeId);

    // The tape's own clip names no mob: the chain ends there.
    ComPtr<IAAFMobSlot> tapeSlot;
    ComPtr<IAAFSegment> tapeSeg;
    ASSERT_EQ(tape->LookupSlot(1, tapeSlot.put()), S_OK);
    ASSERT_EQ(tapeSlot->GetSegment(tapeSeg.put()), S_OK);
    EXPECT_EQ(As<IAAFSourceClip>(tapeSeg)->ResolveRef(resolved.put()), static_cast<HRESULT>(0x80120106));

    // A removed mob is no longer found.
    ASSERT_EQ(f.header->RemoveMob(tape.get()), S_OK);
    // The clip still carries the tape's ID and the fixture still holds the mob, so it is the
    // lookup in the header that fails.
    EXPECT_EQ(As<IAAFSourceClip>(seg)->ResolveRef(resolved.put()), static_cast<HRESULT>(0x80120106));
}

// Both mobs are file mobs, so a tape search is never satisfied and would go from one to the other
// forever unless the walk is bounded. The code differs from the plain not-found one.
TEST_F(Chain, TwoMobCycleEndsWithAnError)
{
    const aafMobID_t a = TestMobID(10), b = TestMobID(11);
    auto mobA = SourceMob(a, kAAFClassID_CDCIDescriptor);
    auto mobB = SourceMob(b, kAAFClassID_CDCIDescriptor);
    // This clip names the second mob before either is in the header; the reference is looked up
    // only when searched.
    Slot(mobA.get(), 1, {25, 1}, Clip(kAAFDataDef_Picture, 50, b, 1, 0).get());
    Slot(mobB.get(), 1, {25, 1}, Clip(kAAFDataDef_Picture, 50, a, 1, 0).get());
    ASSERT_EQ(f.header->AddMob(mobA.get()), S_OK);
    ASSERT_EQ(f.header->AddMob(mobB.get()), S_OK);
    ComPtr<IAAFFindSourceInfo> info;
    EXPECT_EQ(As<IAAFSearchSource>(mobA)->SearchSource(1, 3, kAAFTapeMob, nullptr, nullptr, info.put()),
              static_cast<HRESULT>(0x80120105));
    EXPECT_FALSE(info);
    // One level still answers.
    EXPECT_EQ(As<IAAFSearchSource>(mobA)->SearchSource(1, 3, kAAFAllMob, nullptr, nullptr, info.put()), S_OK);
}

TEST_F(Chain, EssenceGroupsGiveTheirLastChoice)
{
    // The two choices have equal length and start, so the mob ID alone tells which one the search
    // took.
    const aafMobID_t low = TestMobID(20), high = TestMobID(21), comp = TestMobID(22);
    for (const auto& id : {low, high}) {
        auto m = SourceMob(id, kAAFClassID_CDCIDescriptor);
        Slot(m.get(), 1, {25, 1}, Clip(kAAFDataDef_Picture, 50, aafMobID_t{}, 0, 0).get());
        ASSERT_EQ(f.header->AddMob(m.get()), S_OK);
    }
    auto group = f.Create<IAAFEssenceGroup>(kAAFClassID_EssenceGroup);
    // The order of these two appends decides the result: the later one, high, is expected.
    ASSERT_EQ(group->AppendChoice(Clip(kAAFDataDef_Picture, 50, low, 1, 0).get()), S_OK);
    ASSERT_EQ(group->AppendChoice(Clip(kAAFDataDef_Picture, 50, high, 1, 0).get()), S_OK);
    auto mob = f.Create<IAAFCompositionMob>(kAAFClassID_CompositionMob);
    ASSERT_EQ(mob->Initialize(u"Cut"), S_OK);
    auto m = As<IAAFMob>(mob);
    ASSERT_EQ(m->SetMobID(comp), S_OK);
    Slot(m.get(), 1, {25, 1}, As<IAAFSegment>(group).get());
    ComPtr<IAAFFindSourceInfo> info;
    ASSERT_EQ(As<IAAFSearchSource>(m)->SearchSource(1, 0, kAAFFileMob, nullptr, nullptr, info.put()), S_OK);
    aafSourceRef_t ref{};
    info->GetSourceReference(&ref);
    EXPECT_EQ(ref.sourceID, high);
}

TEST_F(Chain, AnObjectBelongsToOneOwner)
{
    BuildChain();
    auto clip = Clip(kAAFDataDef_Picture, 10, fileId, 1, 0);
    // This gives the clip its owner, which the attempt below to set it on a second slot must run
    // into.
    auto slot = Slot(master.get(), 2, {25, 1}, clip.get());
    auto other = f.Create<IAAFMobSlot>(kAAFClassID_TimelineMobSlot);
    EXPECT_EQ(other->SetSegment(clip.get()), static_cast<HRESULT>(0x80120101));
    EXPECT_EQ(f.header->AddMob(master.get()), static_cast<HRESULT>(0x80120108)) << "same mob ID";
    // A different object with the same ID is refused as well, so the check goes by mob ID and not
    // by object identity.
    auto copy = f.Create<IAAFMob>(kAAFClassID_MasterMob);
    ASSERT_EQ(copy->SetMobID(masterId), S_OK);
    EXPECT_EQ(f.header->AddMob(copy.get()), static_cast<HRESULT>(0x80120108));

    // Objects of another file are refused.
    TestFile g;
    ASSERT_EQ(g.Open(), S_OK);
    // This filler has no owner, so its refusal can only come from belonging to another file, and
    // it has a different code from the one for an owned object.
    auto foreign = g.Create<IAAFSegment>(kAAFClassID_Filler);
    EXPECT_EQ(other->SetSegment(foreign.get()), static_cast<HRESULT>(0x80120014));
}

} // namespace
