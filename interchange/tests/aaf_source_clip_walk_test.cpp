// A source clip followed down its chain: one step at a time, to the master
// mob, to the physical source, its timecodes and offset range, and chains
// that point back at themselves.
#include "aaf_mob_fixture.h"

#include "tessel/aaf/mob.h"
#include "tessel/aaf/segments.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

const HJ::Rational kRate{25, 1};
// The numbers follow the usual chain: master 10 refers to file 20, which refers to tape 30. File
// 21 is used only to build a loop with file 20.
const HJ::MobID kTapeID(ULONG{30});
const HJ::MobID kFileID(ULONG{20});
const HJ::MobID kMasterID(ULONG{10});
const HJ::MobID kOtherFileID(ULONG{21});

// Counts frames from zero at 25 per second, so At25(100) stands for 00:00:04:00.
HJ::TimeCode At25(LONGLONG frames)
{
    return HJ::TimeCode(25, false, 0, 0, 0, 0) + frames;
}

// The helpers build mobs through the container and link them by ID alone. ClipOf then fetches a
// clip back from the container by mob and slot, which gives each walk its starting point.
class AAFSourceClipWalk : public MobFile {
protected:
    // A picture slot numbered `slotID` whose only clip points at `reference`.
    void AddClipSlot(HJ::MobIF* mob, LONGLONG length, const HJ::SourcePosition& reference)
    {
        HJ::TimelineSlotIF* rawSlot = nullptr;
        ASSERT_EQ(container->CreateTimelineSlot(kRate, 0, &rawSlot), S_OK);
        auto slot = Held(rawSlot);
        ASSERT_EQ(slot->SetPhysicalNumberAndName(1, 0), S_OK);
        HJ::SourceClipIF* rawClip = nullptr;
        ASSERT_EQ(container->CreateSourceClip(0, length, reference, &rawClip), S_OK);
        // The temporary smart pointer lives until the end of the whole statement, so the clip
        // stays alive throughout the call.
        ASSERT_EQ(slot->AppendComponent(Held(rawClip).get()), S_OK);
        ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
    }
    // ASSERT macros need a function that returns void, so helpers that return a value use EXPECT
    // and go on after a failure.
    HJ::IFPtr<HJ::MobIF> NewFileMob(const HJ::MobID& id)
    {
        HJ::CDCIDescriptorIF* rawCdci = nullptr;
        EXPECT_EQ(container->CreateCDCIDescriptor(kRate, 50, &rawCdci), S_OK);
        HJ::FileMobIF* rawFile = nullptr;
        EXPECT_EQ(container->CreateFileMob(Held(rawCdci).get(), &rawFile), S_OK);
        auto file = Held(rawFile);
        EXPECT_EQ(file->SetMobID(id), S_OK);
        // The returned pointer takes its own reference before `file` gives up its reference at the
        // end of the function.
        return HJ::IFPtr<HJ::MobIF>(file.get());
    }
    // Master (100 frames) -> file slot 1 at 0 -> tape slot 2 at 100, tape TC 10:00:00:00.
    void WriteChain()
    {
        HJ::TapeMobIF* rawTape = nullptr;
        // 90000 frames at 25 per second are one hour of tape, starting at timecode 10:00:00:00.
        ASSERT_EQ(container->CreateTapeMob(L"A001", L"Harbour", kRate, HJ::TimeCode(25, false, 10, 0, 0, 0), 90000,
                                           &rawTape),
                  S_OK);
        auto tape = Held(rawTape);
        ASSERT_EQ(tape->SetMobID(kTapeID), S_OK);
        // The empty reference ends the chain here. This slot is appended after those CreateTapeMob
        // may have made, and the file's clip below addresses it as slot 2, so the order of
        // appending matters.
        AddClipSlot(tape.get(), 90000, HJ::SourcePosition{});
        auto file = NewFileMob(kFileID);
        // Frame 0 of the file lies at frame 100 of the tape, which is the offset behind the
        // timecodes expected in the tests.
        AddClipSlot(file.get(), 50, HJ::SourcePosition{kTapeID, 2, At25(100)});
        HJ::MasterMobIF* rawMaster = nullptr;
        ASSERT_EQ(container->CreateMasterMob(&rawMaster), S_OK);
        auto master = Held(rawMaster);
        ASSERT_EQ(master->SetMobID(kMasterID), S_OK);
        AddClipSlot(master.get(), 50, HJ::SourcePosition{kFileID, 1, At25(0)});
    }
    // Goes from mob to slot to segment and asks the segment for its clip interface. A missing step
    // records a failure and gives an empty pointer, so callers check the result before they use
    // it.
    HJ::IFPtr<HJ::SourceClipIF> ClipOf(const HJ::MobID& id, ULONG slotID = 1)
    {
        HJ::MobIF* rawMob = nullptr;
        EXPECT_EQ(container->GetMob(id, &rawMob), S_OK);
        if (!rawMob)
            return {};
        auto mob = Held(rawMob);
        HJ::SlotIF* rawSlot = nullptr;
        EXPECT_EQ(mob->LookupSlotByID(slotID, &rawSlot), S_OK);
        if (!rawSlot)
            return {};
        HJ::SegmentIF* rawSegment = nullptr;
        // The slot is let go at the end of this statement; the segment came with its own reference
        // and is held separately below.
        EXPECT_EQ(Held(rawSlot)->GetSegment(&rawSegment), S_OK);
        if (!rawSegment)
            return {};
        auto segment = Held(rawSegment);
        void* clip = nullptr;
        EXPECT_EQ(segment->QueryInterface(HJ::IID_SourceClipIF, &clip), S_OK);
        return Held(static_cast<HJ::SourceClipIF*>(clip));
    }
    static HJ::MobID IDOfMob(HJ::MobIF* mob)
    {
        HJ::MobID id;
        EXPECT_EQ(mob->GetMobID(&id), S_OK);
        return id;
    }
};

TEST_F(AAFSourceClipWalk, OneStepReachesTheReferencedMobAndItsClip)
{
    WriteChain();
    auto clip = ClipOf(kMasterID);
    ASSERT_TRUE(clip);
    HJ::SourcePosition position;
    ASSERT_EQ(clip->GetSourcePosition(&position), S_OK);
    EXPECT_TRUE(position.mobID == kFileID);
    EXPECT_EQ(position.slotID, 1u);
    EXPECT_EQ(position.start.GetFPS(), 25);

    HJ::TimeCode at;
    HJ::TimeCode length;
    HJ::MobIF* rawMob = nullptr;
    HJ::SourceClipIF* rawNext = nullptr;
    // The position, the length, the mob and the next clip come back from one call, while the
    // second output may be left out.
    ASSERT_EQ(clip->FollowReference(&at, nullptr, &length, &rawMob, &rawNext), S_OK);
    auto mob = Held(rawMob);
    auto next = Held(rawNext);
    EXPECT_TRUE(IDOfMob(mob.get()) == kFileID);
    EXPECT_EQ(at.GetFPS(), 25);
    EXPECT_EQ(at.Position(), 0);
    EXPECT_EQ(length.Position(), 50);
    // The raw pointers can be reused because `mob` and `next` already hold the first results. This
    // second step goes from the file to the tape and reports the offset of 100.
    ASSERT_EQ(next->FollowReference(&at, nullptr, &length, &rawMob, &rawNext), S_OK);
    EXPECT_TRUE(IDOfMob(Held(rawMob).get()) == kTapeID);
    // Taking the pointer into a temporary and dropping it at once releases the reference that came
    // with the tape's clip, which would otherwise leak.
    Held(rawNext);
    EXPECT_EQ(at.Position(), 100);
    // Leaving out the second output alone was accepted above; leaving out the first three together
    // is refused.
    EXPECT_EQ(clip->FollowReference(nullptr, nullptr, nullptr, &rawMob, &rawNext), E_POINTER);
}

TEST_F(AAFSourceClipWalk, WalksEndAtTheTape)
{
    WriteChain();
    auto clip = ClipOf(kMasterID);
    ASSERT_TRUE(clip);
    HJ::MobIF* rawPhysical = nullptr;
    ASSERT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), S_OK);
    EXPECT_TRUE(IDOfMob(Held(rawPhysical).get()) == kTapeID);

    // The offsets add up along the chain: 0 in the file plus 100 on the tape is 4 seconds after
    // 10:00:00:00. The 50 frames last 2 seconds, and the end is the frame after the last one.
    HJ::TimeCode start, end;
    ASSERT_EQ(clip->GetSourceTimecodes(25, &start, &end), S_OK);
    EXPECT_EQ(start.Text(), L"10:00:04:00");
    EXPECT_EQ(end.Text(), L"10:00:06:00");
    // The range is counted in the file the clip refers to directly, so the tape's offset of 100
    // does not appear in it.
    HJ::TimeCode in, out;
    ASSERT_EQ(clip->GetSourceRange(25, &in, &out), S_OK);
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(out.Position(), 50);
    EXPECT_EQ(clip->GetSourceTimecodes(25, nullptr, &end), E_POINTER);

    // No master mob lies below a master mob's clip.
    HJ::MasterMobIF* rawMaster = nullptr;
    EXPECT_EQ(clip->GetMasterMob(&rawMaster), E_FAIL);
    EXPECT_EQ(rawMaster, nullptr);
}

TEST_F(AAFSourceClipWalk, AClipOnAMasterFindsItInOneStep)
{
    WriteChain();
    HJ::CompositionMobIF* rawComposition = nullptr;
    ASSERT_EQ(container->CreateCompositionMob(&rawComposition), S_OK);
    auto composition = Held(rawComposition);
    const HJ::MobID compositionID(ULONG{40});
    ASSERT_EQ(composition->SetMobID(compositionID), S_OK);
    // The clip starts 5 frames into the master, whose own chain continues to the file and the
    // tape. The search has to stop at the master and not run on to the end.
    AddClipSlot(composition.get(), 20, HJ::SourcePosition{kMasterID, 1, At25(5)});
    auto clip = ClipOf(compositionID);
    ASSERT_TRUE(clip);
    HJ::MasterMobIF* rawMaster = nullptr;
    ASSERT_EQ(clip->GetMasterMob(&rawMaster), S_OK);
    EXPECT_TRUE(IDOfMob(Held(rawMaster).get()) == kMasterID);
}

TEST_F(AAFSourceClipWalk, WithoutATapeTheDeepestMobIsThePhysicalSource)
{
    auto file = NewFileMob(kFileID);
    // With an empty reference in the file's clip, the walk can go no deeper than the file mob.
    AddClipSlot(file.get(), 50, HJ::SourcePosition{});
    HJ::MasterMobIF* rawMaster = nullptr;
    ASSERT_EQ(container->CreateMasterMob(&rawMaster), S_OK);
    auto master = Held(rawMaster);
    ASSERT_EQ(master->SetMobID(kMasterID), S_OK);
    AddClipSlot(master.get(), 50, HJ::SourcePosition{kFileID, 1, At25(0)});
    auto clip = ClipOf(kMasterID);
    ASSERT_TRUE(clip);
    HJ::MobIF* rawPhysical = nullptr;
    ASSERT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), S_OK);
    EXPECT_TRUE(IDOfMob(Held(rawPhysical).get()) == kFileID);
    HJ::TimeCode start, end;
    // Finding a physical source is not enough for timecodes: this chain has no tape to supply a
    // starting timecode, so the call fails although the previous one succeeded.
    EXPECT_EQ(clip->GetSourceTimecodes(25, &start, &end), E_FAIL);
}

TEST_F(AAFSourceClipWalk, ChainsThatPointBackEndWithAnError)
{
    auto first = NewFileMob(kFileID);
    auto second = NewFileMob(kOtherFileID);
    // Each file's clip refers to the other file, so a walk that did not notice the repetition
    // would never end. The dedicated error code tells this case from a chain that merely lacks
    // something, which gives E_FAIL.
    AddClipSlot(first.get(), 50, HJ::SourcePosition{kOtherFileID, 1, At25(0)});
    AddClipSlot(second.get(), 50, HJ::SourcePosition{kFileID, 1, At25(0)});
    auto clip = ClipOf(kFileID);
    ASSERT_TRUE(clip);
    HJ::MobIF* rawPhysical = nullptr;
    EXPECT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), KA::kCyclicSourceChain);
    EXPECT_EQ(rawPhysical, nullptr);
    HJ::TimeCode start, end;
    EXPECT_EQ(clip->GetSourceTimecodes(25, &start, &end), KA::kCyclicSourceChain);
}

TEST_F(AAFSourceClipWalk, AClipToAMissingMobHasNoPosition)
{
    HJ::MasterMobIF* rawMaster = nullptr;
    ASSERT_EQ(container->CreateMasterMob(&rawMaster), S_OK);
    auto master = Held(rawMaster);
    ASSERT_EQ(master->SetMobID(kMasterID), S_OK);
    // A reference is only an ID, so a clip can be made for a mob that the container does not hold.
    // The failure appears when the reference is resolved.
    AddClipSlot(master.get(), 50, HJ::SourcePosition{kFileID, 1, At25(0)});
    auto clip = ClipOf(kMasterID);
    ASSERT_TRUE(clip);
    HJ::SourcePosition position;
    EXPECT_EQ(clip->GetSourcePosition(&position), KA::kMobNotFound);
    HJ::MobIF* rawMob = nullptr;
    EXPECT_EQ(clip->ResolveRef(&rawMob), KA::kMobNotFound);
    HJ::MobIF* rawPhysical = nullptr;
    // The single-step calls name the missing mob as the cause, while the walk to the physical
    // source reports a general failure.
    EXPECT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), E_FAIL);
}

using AAFSlotNumbers = MobFile;

TEST_F(AAFSlotNumbers, MissingPhysicalNumbersFallBackToThePlaceAmongTheKind)
{
    auto mob = NewAAFMasterMob(50);
    AddTrack(mob.get(), 1, TrackKind::kPicture, 1);
    AddTrack(mob.get(), 2, TrackKind::kSound, 1);
    AddTrack(mob.get(), 3, TrackKind::kPicture, 0);
    AddTrack(mob.get(), 4, TrackKind::kSound, 0);
    AddTrack(mob.get(), 5, TrackKind::kPicture, 0);
    AddTrack(mob.get(), 6, TrackKind::kSound, 0);
    AddTrack(mob.get(), 7, TrackKind::kTimecode, 0);
    auto wrapped = Wrapped(50);
    ASSERT_TRUE(wrapped);
    // S_OK marks a number the slot stores itself, S_FALSE one worked out from its place. Slots 2,
    // 4 and 6 are the sound slots, so 4 gets 2 and 6 gets 3; slot 7 is the only timecode slot and
    // gets 1.
    const struct {
        ULONG slotID;
        HRESULT result;
        ULONG number;
    } cases[] = {{1, S_OK, 1}, {5, S_FALSE, 2}, {3, S_FALSE, 2}, {6, S_FALSE, 3}, {4, S_FALSE, 2}, {7, S_FALSE, 1}};
    for (const auto& c : cases) {
        HJ::SlotIF* raw = nullptr;
        ASSERT_EQ(wrapped->LookupSlotByID(c.slotID, &raw), S_OK);
        auto slot = Held(raw);
        ULONG number = 0;
        // The slot ID is added to the message because a failure inside the loop would not
        // otherwise show which case it belongs to.
        EXPECT_EQ(slot->GetPhysicalNumber(&number), c.result) << c.slotID;
        EXPECT_EQ(number, c.number) << c.slotID;
    }
    // A slot that knows no mob has no place among its kind.
    HJ::TimelineSlotIF* rawLoose = nullptr;
    ASSERT_EQ(container->CreateTimelineSlot(kRate, 0, &rawLoose), S_OK);
    auto loose = Held(rawLoose);
    // The ID is set on the AAF slot underneath, so the failure below comes from the missing mob
    // and not from a missing ID.
    ASSERT_EQ(dynamic_cast<KA::Slot*>(loose.get())->AAFSlot()->SetSlotID(9), S_OK);
    ULONG number = 0;
    EXPECT_EQ(loose->GetTrackNumber(&number), E_FAIL);
}

TEST_F(AAFSlotNumbers, LengthsPastADayEndOnItsLastFrame)
{
    HJ::TimelineSlotIF* rawSlot = nullptr;
    ASSERT_EQ(container->CreateTimelineSlot(kRate, 0, &rawSlot), S_OK);
    auto slot = Held(rawSlot);
    HJ::FillerIF* rawFiller = nullptr;
    // A day at 25 frames per second has 24 * 60 * 60 * 25 = 2160000 frames, so this filler is
    // 40000 frames too long.
    ASSERT_EQ(container->CreateFiller(0, 2200000, &rawFiller), S_OK);
    ASSERT_EQ(slot->AppendComponent(Held(rawFiller).get()), S_OK);
    HJ::SegmentIF* rawSegment = nullptr;
    ASSERT_EQ(slot->GetSegment(&rawSegment), S_OK);
    HJ::TimeCode length;
    // The length is held at frame 2159999 and still answers S_OK. Wrapping round midnight would
    // give 00:26:40:00 instead, a plausible but much shorter length.
    EXPECT_EQ(Held(rawSegment)->GetLengthTimecode(25, &length), S_OK);
    EXPECT_EQ(length.Position(), 2159999);
    EXPECT_EQ(length.Text(), L"23:59:59:24");
}

} // namespace
