// Slots and segments of the AAF layer made through a container on memory
// storage: names and kinds, appending, timecode and edge-code segments,
// attributes, position lookups, and bad input.
#include "aaf_test_file.h"

#include "tessel/aaf/mob_objects.h"
#include "tessel/aaf/segments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace aaftest;

// Exercises slots and segments through the container's factory methods and checks the results both
// through the wrappers and on the AAF objects beneath. Most tests share a fixture that opens a
// fresh container on memory storage, build segments with its helpers and append them to a slot.
// The last test instead builds a mob, closes the container and reads everything back through a
// second container on the same storage. Returned raw interface pointers carry a reference, which
// Held takes over.
HJ::IFPtr<HJ::SegmentIF> SegmentOfSlot(HJ::SlotIF* slot)
{
    HJ::SegmentIF* raw = nullptr;
    EXPECT_EQ(slot->GetSegment(&raw), S_OK);
    return Held(raw);
}

// Each test gets its own storage and container, so nothing made in one test is visible in another.
// The helpers use EXPECT because ASSERT cannot be used in a function that returns a value.
class AAFSegments : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        container = OpenContainerOn(storage.get(), 0);
        ASSERT_TRUE(container);
    }

    HJ::IFPtr<HJ::TimelineSlotIF> NewSlot(HJ::Rational rate = {25, 1})
    {
        HJ::TimelineSlotIF* raw = nullptr;
        EXPECT_EQ(container->CreateTimelineSlot(rate, 0, &raw), S_OK);
        return Held(raw);
    }
    // The start is a frame offset added to a zero timecode at 25 fps, and the clip refers to slot
    // 1.
    HJ::IFPtr<HJ::SourceClipIF> NewClip(LONG kind, LONGLONG length, LONGLONG start = 0)
    {
        HJ::SourcePosition position;
        position.slotID = 1;
        position.start = HJ::TimeCode(25, false, 0, 0, 0, 0) + start;
        HJ::SourceClipIF* raw = nullptr;
        EXPECT_EQ(container->CreateSourceClip(kind, length, position, &raw), S_OK);
        return Held(raw);
    }
    HJ::IFPtr<HJ::FillerIF> NewFiller(LONG kind, LONGLONG length)
    {
        HJ::FillerIF* raw = nullptr;
        EXPECT_EQ(container->CreateFiller(kind, length, &raw), S_OK);
        return Held(raw);
    }
    HJ::IFPtr<HJ::SegmentIF> SegmentOf(HJ::SlotIF* slot)
    {
        HJ::SegmentIF* raw = nullptr;
        EXPECT_EQ(slot->GetSegment(&raw), S_OK);
        return Held(raw);
    }

    // Members are destroyed in reverse order, so the container goes before the storage it works
    // on. Keep this order.
    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
};

TEST_F(AAFSegments, SlotNamesFollowKindAndNumber)
{
    // The kind picks the letters and the number follows without padding: kind 1 with number 12
    // gives A12. Kinds outside 0 to 3, such as 7 and -1, get XX instead of an error.
    const struct {
        ULONG number;
        LONG kind;
        const wchar_t* name;
    } cases[] = {{1, 0, L"V1"}, {2, 1, L"A2"}, {12, 1, L"A12"}, {1, 2, L"TC1"}, {3, 3, L"EC3"}, {12, 7, L"XX12"},
                 {5, -1, L"XX5"}};
    for (const auto& c : cases) {
        auto slot = NewSlot();
        ASSERT_EQ(slot->SetPhysicalNumberAndName(c.number, c.kind), S_OK);
        std::wstring name;
        EXPECT_EQ(slot->GetName(&name), S_OK);
        EXPECT_EQ(name, c.name);
        ULONG number = 0;
        // Reads the number from the AAF slot itself, to show that it is stored there and not just
        // worked into the name.
        EXPECT_EQ(dynamic_cast<KA::Slot*>(slot.get())->AAFSlot()->GetPhysicalNum(&number), S_OK);
        EXPECT_EQ(number, c.number);
    }
}

TEST_F(AAFSegments, ComponentKindsComeFromTheirDataDefinitions)
{
    // Kinds 0, 1 and 2 survive the trip through a data definition and back.
    for (LONG kind = 0; kind < 3; ++kind) {
        LONG read = -1;
        EXPECT_EQ(NewFiller(kind, 10)->GetDataKind(&read), S_OK);
        EXPECT_EQ(read, kind);
    }
    HJ::SequenceIF* sequence = nullptr;
    // Kind 3 has a slot name prefix but cannot be used for a sequence. The output pointer stays
    // null on this failure.
    EXPECT_EQ(container->CreateSequence(3, &sequence), E_UNEXPECTED);
    EXPECT_EQ(sequence, nullptr);
    HJ::FillerIF* filler = nullptr;
    EXPECT_EQ(container->CreateFiller(-1, 5, &filler), E_UNEXPECTED);
    // A missing output pointer is reported as E_POINTER, unlike a bad kind, which is E_UNEXPECTED.
    EXPECT_EQ(container->CreateFiller(0, 5, nullptr), E_POINTER);
}

TEST_F(AAFSegments, EditRatesWithoutFramesAreRefused)
{
    HJ::TimelineSlotIF* slot = nullptr;
    // A zero or negative denominator gives no usable frame rate, so it is refused when the slot is
    // made and also when a clip's rate is set.
    EXPECT_EQ(container->CreateTimelineSlot({25, 0}, 0, &slot), E_UNEXPECTED);
    EXPECT_EQ(container->CreateTimelineSlot({25, -1}, 0, &slot), E_UNEXPECTED);
    EXPECT_EQ(slot, nullptr);
    auto clip = NewClip(0, 10);
    EXPECT_EQ(clip->SetEditRate(30000, 0), E_UNEXPECTED);
    EXPECT_EQ(clip->SetEditRate(30000, 1001), S_OK);
    HJ::TimeCode length;
    // The clip's own rate wins over the 25 asked for: 30000/1001 is about 29.97 and is rounded to
    // 30. The length stays 10 frames and is not converted.
    EXPECT_EQ(clip->GetLengthTimecode(25, &length), S_OK);
    EXPECT_EQ(length.GetFPS(), 30);
    EXPECT_EQ(length.Position(), 10);
}

TEST_F(AAFSegments, AppendingBuildsASequenceOfTheFirstSegmentsKind)
{
    auto slot = NewSlot();
    auto first = NewClip(1, 50);
    // With a single component the slot hands out the clip itself, not a sequence around it.
    ASSERT_EQ(slot->AppendComponent(first.get()), S_OK);
    EXPECT_TRUE(Ask<HJ::SourceClipIF>(SegmentOf(slot.get()).get(), HJ::IID_SourceClipIF));

    // The second append makes the slot hold a sequence. Its kind is that of the first segment,
    // here 1. The temporary filler wrapper ends with this statement, but what it wrapped stays in
    // the slot.
    ASSERT_EQ(slot->AppendComponent(NewFiller(1, 20).get()), S_OK);
    auto segment = SegmentOf(slot.get());
    auto sequence = Ask<HJ::SequenceIF>(segment.get(), HJ::IID_SequenceIF);
    ASSERT_TRUE(sequence);
    ULONG count = 0;
    EXPECT_EQ(sequence->CountComponents(&count), S_OK);
    EXPECT_EQ(count, 2u);
    LONG kind = -1;
    EXPECT_EQ(segment->GetDataKind(&kind), S_OK);
    EXPECT_EQ(kind, 1);
    HJ::ComponentIF* raw = nullptr;
    ASSERT_EQ(sequence->GetComponentAt(0, &raw), S_OK);
    EXPECT_TRUE(Ask<HJ::SourceClipIF>(Held(raw).get(), HJ::IID_SourceClipIF));
    // Indexes start at 0, so with two components index 2 is already past the end.
    EXPECT_NE(sequence->GetComponentAt(2, &raw), S_OK);

    // A third goes into the same sequence.
    ASSERT_EQ(slot->AppendComponent(NewClip(1, 5).get()), S_OK);
    // The sequence wrapper fetched before the append sees the new count, so it refers to the
    // stored sequence and not to a copy.
    EXPECT_EQ(sequence->CountComponents(&count), S_OK);
    EXPECT_EQ(count, 3u);
    HJ::TimeCode length;
    EXPECT_EQ(slot->GetLengthTimecode(&length), S_OK);
    // The slot's length is the sum of its parts: 50 + 20 + 5 = 75 frames.
    EXPECT_EQ(length.Position(), 75);
}

TEST_F(AAFSegments, ASequenceOfOneTakesTheNextComponentItself)
{
    auto slot = NewSlot();
    HJ::SequenceIF* raw = nullptr;
    // The sequence is made by hand and already holds a clip when it goes into the slot, unlike the
    // previous test, where the slot builds its own.
    ASSERT_EQ(container->CreateSequence(0, &raw), S_OK);
    auto sequence = Held(raw);
    ASSERT_EQ(sequence->AppendComponent(NewClip(0, 10).get()), S_OK);
    ASSERT_EQ(slot->AppendComponent(sequence.get()), S_OK);
    // The slot hands out the sole clip, but appending goes into the stored sequence.
    EXPECT_TRUE(Ask<HJ::SourceClipIF>(SegmentOf(slot.get()).get(), HJ::IID_SourceClipIF));
    ASSERT_EQ(slot->AppendComponent(NewClip(0, 5).get()), S_OK);
    ULONG count = 0;
    // Counting through the original wrapper proves that the clip joined this sequence. Had the
    // slot put a new sequence around it, the count would still be 1.
    EXPECT_EQ(sequence->CountComponents(&count), S_OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(AAFSegments, TimecodeSegmentsReadBackFrameExact)
{
    // One hour at 25 fps is 90000 frames. In 30 fps drop-frame counting it is 108000 - 2 * 54 =
    // 107892, so losing the drop flag would show up in the text as well as in the flag.
    const HJ::TimeCode cases[] = {HJ::TimeCode(25, false, 1, 0, 0, 0), HJ::TimeCode(24, false, 0, 0, 0, 0),
                                  HJ::TimeCode(30, true, 1, 0, 0, 0)};
    for (const auto& start : cases) {
        HJ::TimecodeIF* raw = nullptr;
        ASSERT_EQ(container->CreateTimecode(100, start, &raw), S_OK);
        auto timecode = Held(raw);
        HJ::TimeCode read;
        EXPECT_EQ(timecode->GetTimecode(&read), S_OK);
        EXPECT_EQ(read.GetFPS(), start.GetFPS());
        EXPECT_EQ(read.GetDrop(), start.GetDrop());
        EXPECT_EQ(read.Position(), start.Position());
        EXPECT_EQ(read.Text(), start.Text());
        LONG kind = -1;
        EXPECT_EQ(timecode->GetDataKind(&kind), S_OK);
        // Timecode segments report kind 2, the same number that gives a slot the TC prefix.
        EXPECT_EQ(kind, 2);
    }
    // Drop-frame counting does not exist at 25 fps. The flag is set afterwards to get this
    // contradictory value, and the factory must refuse it without handing out an object.
    HJ::TimeCode broken(25, false, 0, 0, 0, 0);
    broken.SetDrop(true);
    HJ::TimecodeIF* raw = nullptr;
    EXPECT_EQ(container->CreateTimecode(10, broken, &raw), E_UNEXPECTED);
    EXPECT_EQ(raw, nullptr);
}

TEST_F(AAFSegments, DamagedDropFrameRecordReadsAsAnError)
{
    auto dictionary = DictionaryOfContainer(dynamic_cast<KA::Container*>(container.get()));
    // The factory refuses such a timecode, so the damaged record is written straight into an AAF
    // object: start frame 2500, drop flag set, 25 fps.
    auto aaf = CreateIn<IAAFTimecode>(dictionary.get(), kAAFClassID_Timecode);
    aafTimecode_t record{2500, kAAFTcDrop, 25};
    ASSERT_EQ(aaf->Initialize(10, &record), S_OK);
    HJ::TimecodeIF* raw = nullptr;
    // Wrapping by hand takes two steps. CreateInstance makes an empty wrapper, and Initialize ties
    // it to the AAF object and the container, which must happen before it is read.
    ASSERT_EQ(KA::Timecode::CreateInstance(HJ::IID_TimecodeIF, reinterpret_cast<void**>(&raw)), S_OK);
    auto timecode = Held(raw);
    ASSERT_EQ(dynamic_cast<KA::Object*>(raw)->Initialize(aaf.get(), container.get()), S_OK);
    // Preset to a recognisable value, so that the check below can show that a failed read leaves
    // the caller's timecode unchanged.
    HJ::TimeCode read(24, false, 1, 2, 3, 4);
    EXPECT_EQ(timecode->GetTimecode(&read), E_UNEXPECTED);
    EXPECT_EQ(read.Text(), L"01:02:03:04");
}

TEST_F(AAFSegments, ComponentAttributesKeepTheirBytes)
{
    auto filler = NewFiller(0, 1);
    const BYTE data[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(filler->SetAttributeData(L"blob", sizeof data, data), S_OK);
    const BYTE second[] = {9};
    // A second write under the same name returns S_OK but does not replace the first: the size
    // stays 5 and the original bytes are read back.
    ASSERT_EQ(filler->SetAttributeData(L"blob", sizeof second, second), S_OK);
    ULONG size = 0;
    EXPECT_EQ(filler->GetAttributeDataSize(L"blob", &size), S_OK);
    EXPECT_EQ(size, sizeof data);
    BYTE read[8] = {};
    EXPECT_EQ(filler->GetAttributeData(L"blob", sizeof read, read), S_OK);
    EXPECT_EQ(std::vector<BYTE>(read, read + 5), std::vector<BYTE>(data, data + 5));
    // A buffer of 2 bytes cannot take the 5 stored, so the call fails instead of returning a part.
    EXPECT_EQ(filler->GetAttributeData(L"blob", 2, read), E_FAIL);

    BYTE untouched[2] = {7, 7};
    // A missing attribute is S_FALSE, not an error, and the first byte is set to 0 so that the
    // buffer reads as an empty string. With a size of 0 there is no room for that byte, and the 7
    // put back below must survive.
    EXPECT_EQ(filler->GetAttributeData(L"missing", sizeof untouched, untouched), S_FALSE);
    EXPECT_EQ(untouched[0], 0);
    untouched[0] = 7;
    EXPECT_EQ(filler->GetAttributeData(L"missing", 0, untouched), S_FALSE);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(filler->GetAttributeDataSize(L"missing", &size), S_FALSE);
    EXPECT_EQ(size, 0u);
    // Writing into a list that does not exist is also S_FALSE.
    EXPECT_EQ(filler->SetListAttributeData(L"no such list", L"x", 1, data), S_FALSE);
}

TEST_F(AAFSegments, LengthWithoutOwnerSlotIsZeroAtTheAskedRate)
{
    HJ::TimeCode length;
    // With neither a slot nor a rate of its own the filler cannot turn its 500 frames into a
    // timecode, so the result is zero at the 30 fps asked for, with S_OK. Callers cannot tell this
    // from an empty segment by the result code.
    EXPECT_EQ(NewFiller(0, 500)->GetLengthTimecode(30, &length), S_OK);
    EXPECT_EQ(length.GetFPS(), 30);
    EXPECT_EQ(length.Position(), 0);
}

TEST_F(AAFSegments, SegmentsFromASlotKnowTheirSlot)
{
    auto slot = NewSlot({30000, 1001});
    // Two components are appended so that the clip sits inside a sequence and has both a parent
    // component and an owner slot.
    ASSERT_EQ(slot->AppendComponent(NewFiller(0, 100).get()), S_OK);
    ASSERT_EQ(slot->AppendComponent(NewClip(0, 50).get()), S_OK);
    auto sequence = Ask<HJ::SequenceIF>(SegmentOf(slot.get()).get(), HJ::IID_SequenceIF);
    ASSERT_TRUE(sequence);
    HJ::ComponentIF* raw = nullptr;
    ASSERT_EQ(sequence->GetComponentAt(1, &raw), S_OK);
    auto clip = Held(raw);
    HJ::TimelineSlotIF* owner = nullptr;
    ASSERT_EQ(clip->GetOwnerSlot(&owner), S_OK);
    ASSERT_NE(owner, nullptr);
    // The temporary releases the returned reference at once, as just the presence of the owner
    // matters here.
    Held(owner);
    HJ::ComponentIF* parent = nullptr;
    ASSERT_EQ(clip->GetParentComponent(&parent), S_OK);
    EXPECT_TRUE(Ask<HJ::SequenceIF>(Held(parent).get(), HJ::IID_SequenceIF));
    HJ::TimeCode length;
    EXPECT_EQ(clip->GetLengthTimecode(30, &length), S_OK);
    // Fetched through the slot, the clip knows its rate and reports its real length of 50, unlike
    // the loose filler above, which reports 0.
    EXPECT_EQ(length.Position(), 50);
    HJ::TimeCode zero;
    EXPECT_EQ(slot->GetEditRateTimecode(&zero), S_OK);
    // The slot's rate of 30000/1001 is rounded to 30 for timecodes.
    EXPECT_EQ(zero.GetFPS(), 30);
}

} // namespace

namespace {

using namespace aaftest;

// What the source chain of a written file holds comes back after a save.
TEST(AAFSegmentsSaved, SlotsAndSegmentsReadBack)
{
    // Declared outside the block below, so it outlives the writing container and keeps the bytes
    // for the reader.
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    aafMobID_t id{};
    // The id is set by hand because it is the key by which the mob is found again after reopening.
    id.length = 0x13;
    id.material.Data1 = 9;
    {
        // The block ends the life of the writing container and its wrappers before the storage is
        // opened again.
        auto container = OpenContainerOn(storage.get(), 0);
        auto* c = dynamic_cast<KA::Container*>(container.get());
        auto dictionary = DictionaryOfContainer(c);
        auto master = CreateIn<IAAFMasterMob>(dictionary.get(), kAAFClassID_MasterMob);
        ASSERT_EQ(master->Initialize(), S_OK);
        auto mob = As<IAAFMob>(master.get());
        ASSERT_EQ(mob->SetMobID(id), S_OK);
        HJ::TimelineSlotIF* rawSlot = nullptr;
        ASSERT_EQ(container->CreateTimelineSlot({25, 1}, 0, &rawSlot), S_OK);
        auto slot = Held(rawSlot);
        ASSERT_EQ(slot->SetPhysicalNumberAndName(1, 0), S_OK);
        HJ::FillerIF* filler = nullptr;
        ASSERT_EQ(container->CreateFiller(0, 100, &filler), S_OK);
        ASSERT_EQ(slot->AppendComponent(Held(filler).get()), S_OK);
        HJ::SourcePosition position;
        position.slotID = 1;
        position.start = HJ::TimeCode(25, false, 0, 0, 0, 0) + 100;
        HJ::SourceClipIF* clip = nullptr;
        ASSERT_EQ(container->CreateSourceClip(0, 50, position, &clip), S_OK);
        ASSERT_EQ(slot->AppendComponent(Held(clip).get()), S_OK);
        ComPtr<IUnknown> aafSlot;
        // The mob is a plain AAF object, so it needs the AAF slot from inside the wrapper. The
        // slot gets its id before it is appended.
        ASSERT_EQ(slot->GetInternalObject(aafSlot.put()), S_OK);
        ASSERT_EQ(As<IAAFMobSlot>(aafSlot.get())->SetSlotID(1), S_OK);
        ASSERT_EQ(mob->AppendSlot(As<IAAFMobSlot>(aafSlot.get()).get()), S_OK);
        HJ::TimelineSlotIF* rawTimecodeSlot = nullptr;
        ASSERT_EQ(container->CreateTimelineSlot({25, 1}, 0, &rawTimecodeSlot), S_OK);
        auto timecodeSlot = Held(rawTimecodeSlot);
        ASSERT_EQ(timecodeSlot->SetPhysicalNumberAndName(1, 2), S_OK);
        HJ::TimecodeIF* timecode = nullptr;
        ASSERT_EQ(container->CreateTimecode(150, HJ::TimeCode(25, false, 10, 0, 0, 0), &timecode), S_OK);
        ASSERT_EQ(timecodeSlot->AppendComponent(Held(timecode).get()), S_OK);
        ComPtr<IUnknown> aafTimecodeSlot;
        ASSERT_EQ(timecodeSlot->GetInternalObject(aafTimecodeSlot.put()), S_OK);
        ASSERT_EQ(As<IAAFMobSlot>(aafTimecodeSlot.get())->SetSlotID(2), S_OK);
        ASSERT_EQ(mob->AppendSlot(As<IAAFMobSlot>(aafTimecodeSlot.get()).get()), S_OK);
        // The mob has to be in the header before Close, since the reader finds it by a lookup
        // there.
        ASSERT_EQ(HeaderOf(c)->AddMob(mob.get()), S_OK);
        ASSERT_EQ(container->Close(), S_OK);
    }
    auto reader = OpenContainerOn(storage.get(), 1);
    ComPtr<IAAFMob> mob;
    ASSERT_EQ(HeaderOf(dynamic_cast<KA::Container*>(reader.get()))->LookupMob(id, mob.put()), S_OK);
    auto owner = Wrap(mob.get(), reader.get());
    ComPtr<IEnumAAFMobSlots> aafSlots;
    ASSERT_EQ(mob->GetSlots(aafSlots.put()), S_OK);
    HJ::EnumSlotsIF* rawSlots = nullptr;
    ASSERT_EQ(KA::WrapEnumSlots(AsKA(owner), aafSlots.get(), &rawSlots), S_OK);
    auto slots = Held(rawSlots);
    HJ::SlotIF* rawPicture = nullptr;
    // Slots come back in the order in which they were appended: picture first, then timecode.
    ASSERT_EQ(slots->NextOne(&rawPicture), S_OK);
    auto picture = Held(rawPicture);
    std::wstring name;
    EXPECT_EQ(picture->GetName(&name), S_OK);
    EXPECT_EQ(name, L"V1");
    EXPECT_TRUE(picture->IsPicture());
    HJ::TimeCode length;
    EXPECT_EQ(picture->GetLengthTimecode(&length), S_OK);
    // 100 frames of filler and 50 of clip give 150.
    EXPECT_EQ(length.Position(), 150);
    auto timeline = Ask<HJ::TimelineSlotIF>(picture.get(), HJ::IID_TimelineSlotIF);
    std::vector<HJ::ComponentIF*> chain;
    // 4 seconds and 10 frames at 25 fps is frame 110, which is past the 100 frames of filler and
    // so 10 frames into the clip. The start output is optional and is left out here.
    ASSERT_EQ(timeline->GetComponentChainAt(HJ::TimeCode(25, false, 0, 0, 4, 10), 0, &chain, nullptr), S_OK);
    ASSERT_EQ(chain.size(), 1u);
    auto clip = Ask<HJ::SourceClipIF>(chain[0], HJ::IID_SourceClipIF);
    // The chain hands out raw pointers that each carry a reference. The clip pointer above holds
    // its own, so this one can go before the checks.
    chain[0]->Release();
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->IsPicture());
    HJ::SourcePosition position;
    // The clip points at a mob the file does not hold.
    EXPECT_NE(clip->GetSourcePosition(&position), S_OK);

    HJ::SlotIF* rawTimecode = nullptr;
    ASSERT_EQ(slots->NextOne(&rawTimecode), S_OK);
    auto timecodeSlot = Held(rawTimecode);
    auto segment = SegmentOfSlot(timecodeSlot.get());
    auto timecode = Ask<HJ::TimecodeIF>(segment.get(), HJ::IID_TimecodeIF);
    ASSERT_TRUE(timecode);
    HJ::TimeCode start;
    EXPECT_EQ(timecode->GetTimecode(&start), S_OK);
    EXPECT_EQ(start.Text(), L"10:00:00:00");
    HJ::SlotIF* none = nullptr;
    // The mob has two slots, so a third request must not succeed.
    EXPECT_NE(slots->NextOne(&none), S_OK);
}

} // namespace
