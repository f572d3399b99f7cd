// A source clip followed down its chain: one step at a time, to the master
// mob, to the physical source, its timecodes and offset range, and chains
// that point back at themselves.
#include "aaf_mob_fixture.h"

#include "tessel/aaf/mob.h"
#include "tessel/aaf/segments.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

template <typename T> HJ::IFPtr<T> Take(T* raw)
{
    HJ::IFPtr<T> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

const HJ::Rational kRate{25, 1};
const HJ::MobID kTapeID(ULONG{30});
const HJ::MobID kFileID(ULONG{20});
const HJ::MobID kMasterID(ULONG{10});
const HJ::MobID kOtherFileID(ULONG{21});

HJ::TimeCode At25(LONGLONG frames)
{
    return HJ::TimeCode(25, false, 0, 0, 0, 0) + frames;
}

class AAFSourceClipWalk : public MobFile {
protected:
    // A picture slot numbered `slotID` whose only clip points at `reference`.
    void AddClipSlot(HJ::MobIF* mob, LONGLONG length, const HJ::SourcePosition& reference)
    {
        HJ::TimelineSlotIF* rawSlot = nullptr;
        ASSERT_EQ(container->CreateTimelineSlot(kRate, 0, &rawSlot), S_OK);
        auto slot = Take(rawSlot);
        ASSERT_EQ(slot->SetPhysicalNumberAndName(1, 0), S_OK);
        HJ::SourceClipIF* rawClip = nullptr;
        ASSERT_EQ(container->CreateSourceClip(0, length, reference, &rawClip), S_OK);
        ASSERT_EQ(slot->AppendComponent(Take(rawClip).get()), S_OK);
        ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
    }
    HJ::IFPtr<HJ::MobIF> NewFileMob(const HJ::MobID& id)
    {
        HJ::CDCIDescriptorIF* rawCdci = nullptr;
        EXPECT_EQ(container->CreateCDCIDescriptor(kRate, 50, &rawCdci), S_OK);
        HJ::FileMobIF* rawFile = nullptr;
        EXPECT_EQ(container->CreateFileMob(Take(rawCdci).get(), &rawFile), S_OK);
        auto file = Take(rawFile);
        EXPECT_EQ(file->SetMobID(id), S_OK);
        return HJ::IFPtr<HJ::MobIF>(file.get());
    }
    // Master (100 frames) -> file slot 1 at 0 -> tape slot 2 at 100, tape TC 10:00:00:00.
    void WriteChain()
    {
        HJ::TapeMobIF* rawTape = nullptr;
        ASSERT_EQ(container->CreateTapeMob(L"A001", L"Harbour", kRate, HJ::TimeCode(25, false, 10, 0, 0, 0), 90000,
                                           &rawTape),
                  S_OK);
        auto tape = Take(rawTape);
        ASSERT_EQ(tape->SetMobID(kTapeID), S_OK);
        AddClipSlot(tape.get(), 90000, HJ::SourcePosition{});
        auto file = NewFileMob(kFileID);
        AddClipSlot(file.get(), 50, HJ::SourcePosition{kTapeID, 2, At25(100)});
        HJ::MasterMobIF* rawMaster = nullptr;
        ASSERT_EQ(container->CreateMasterMob(&rawMaster), S_OK);
        auto master = Take(rawMaster);
        ASSERT_EQ(master->SetMobID(kMasterID), S_OK);
        AddClipSlot(master.get(), 50, HJ::SourcePosition{kFileID, 1, At25(0)});
    }
    HJ::IFPtr<HJ::SourceClipIF> ClipOf(const HJ::MobID& id, ULONG slotID = 1)
    {
        HJ::MobIF* rawMob = nullptr;
        EXPECT_EQ(container->GetMob(id, &rawMob), S_OK);
        if (!rawMob)
            return {};
        auto mob = Take(rawMob);
        HJ::SlotIF* rawSlot = nullptr;
        EXPECT_EQ(mob->LookupSlotByID(slotID, &rawSlot), S_OK);
        if (!rawSlot)
            return {};
        HJ::SegmentIF* rawSegment = nullptr;
        EXPECT_EQ(Take(rawSlot)->GetSegment(&rawSegment), S_OK);
        if (!rawSegment)
            return {};
        auto segment = Take(rawSegment);
        void* clip = nullptr;
        EXPECT_EQ(segment->QueryInterface(HJ::IID_SourceClipIF, &clip), S_OK);
        return Take(static_cast<HJ::SourceClipIF*>(clip));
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
    ASSERT_EQ(clip->FollowReference(&at, nullptr, &length, &rawMob, &rawNext), S_OK);
    auto mob = Take(rawMob);
    auto next = Take(rawNext);
    EXPECT_TRUE(IDOfMob(mob.get()) == kFileID);
    EXPECT_EQ(at.GetFPS(), 25);
    EXPECT_EQ(at.Position(), 0);
    EXPECT_EQ(length.Position(), 50);
    ASSERT_EQ(next->FollowReference(&at, nullptr, &length, &rawMob, &rawNext), S_OK);
    EXPECT_TRUE(IDOfMob(Take(rawMob).get()) == kTapeID);
    Take(rawNext);
    EXPECT_EQ(at.Position(), 100);
    EXPECT_EQ(clip->FollowReference(nullptr, nullptr, nullptr, &rawMob, &rawNext), E_POINTER);
}

TEST_F(AAFSourceClipWalk, WalksEndAtTheTape)
{
    WriteChain();
    auto clip = ClipOf(kMasterID);
    ASSERT_TRUE(clip);
    HJ::MobIF* rawPhysical = nullptr;
    ASSERT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), S_OK);
    EXPECT_TRUE(IDOfMob(Take(rawPhysical).get()) == kTapeID);

    HJ::TimeCode start, end;
    ASSERT_EQ(clip->GetSourceTimecodes(25, &start, &end), S_OK);
    EXPECT_EQ(start.Text(), L"10:00:04:00");
    EXPECT_EQ(end.Text(), L"10:00:06:00");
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
    auto composition = Take(rawComposition);
    const HJ::MobID compositionID(ULONG{40});
    ASSERT_EQ(composition->SetMobID(compositionID), S_OK);
    AddClipSlot(composition.get(), 20, HJ::SourcePosition{kMasterID, 1, At25(5)});
    auto clip = ClipOf(compositionID);
    ASSERT_TRUE(clip);
    HJ::MasterMobIF* rawMaster = nullptr;
    ASSERT_EQ(clip->GetMasterMob(&rawMaster), S_OK);
    EXPECT_TRUE(IDOfMob(Take(rawMaster).get()) == kMasterID);
}

TEST_F(AAFSourceClipWalk, WithoutATapeTheDeepestMobIsThePhysicalSource)
{
    auto file = NewFileMob(kFileID);
    AddClipSlot(file.get(), 50, HJ::SourcePosition{});
    HJ::MasterMobIF* rawMaster = nullptr;
    ASSERT_EQ(container->CreateMasterMob(&rawMaster), S_OK);
    auto master = Take(rawMaster);
    ASSERT_EQ(master->SetMobID(kMasterID), S_OK);
    AddClipSlot(master.get(), 50, HJ::SourcePosition{kFileID, 1, At25(0)});
    auto clip = ClipOf(kMasterID);
    ASSERT_TRUE(clip);
    HJ::MobIF* rawPhysical = nullptr;
    ASSERT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), S_OK);
    EXPECT_TRUE(IDOfMob(Take(rawPhysical).get()) == kFileID);
    HJ::TimeCode start, end;
    EXPECT_EQ(clip->GetSourceTimecodes(25, &start, &end), E_FAIL);
}

TEST_F(AAFSourceClipWalk, ChainsThatPointBackEndWithAnError)
{
    auto first = NewFileMob(kFileID);
    auto second = NewFileMob(kOtherFileID);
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
    auto master = Take(rawMaster);
    ASSERT_EQ(master->SetMobID(kMasterID), S_OK);
    AddClipSlot(master.get(), 50, HJ::SourcePosition{kFileID, 1, At25(0)});
    auto clip = ClipOf(kMasterID);
    ASSERT_TRUE(clip);
    HJ::SourcePosition position;
    EXPECT_EQ(clip->GetSourcePosition(&position), KA::kMobNotFound);
    HJ::MobIF* rawMob = nullptr;
    EXPECT_EQ(clip->ResolveRef(&rawMob), KA::kMobNotFound);
    HJ::MobIF* rawPhysical = nullptr;
    EXPECT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), E_FAIL);
}

} // namespace
