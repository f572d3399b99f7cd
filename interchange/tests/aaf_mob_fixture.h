// A new AAF container on memory storage for the mob tests, with helpers that
// build mobs and slots directly through the AAF library.
#pragma once

#include "aaf_test_file.h"

#include "tessel/aaf/container.h"
#include "tessel/aaf/mobs.h"

#include <gtest/gtest.h>

namespace aaftest {

// Selects the segment and slot that AddTrack builds. Picture and sound differ only in their data
// definition, timecode gets a timecode segment, and an event track gets an event slot around a
// sound filler.
enum class TrackKind { kPicture, kSound, kTimecode, kEvent };

// Gives each test a new, empty AAF file in memory. Tests put mobs into it through the AAF library
// with the Add helpers, then fetch them with Wrapped and check what the container's own classes
// answer. Header and dictionary belong to the open file, so they are fetched after it is opened.
class MobFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        HJ::ContainerIF* made = nullptr;
        ASSERT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&made)), S_OK);
        container = made;
        // The holder has taken its own reference, so the one from CreateInstance is given back.
        made->Release();
        // The storage must exist before this call, and the header and dictionary can be asked for
        // only after it.
        ASSERT_EQ(kac()->OpenRawStorage(storage.get(), 0), S_OK);
        header = HeaderOf(kac());
        dictionary = DictionaryOfContainer(kac());
    }
    void TearDown() override
    {
        // Both point into the open file and are let go before the container is destroyed with the
        // fixture.
        header.reset();
        dictionary.reset();
    }
    KA::Container* kac() const { return dynamic_cast<KA::Container*>(container.get()); }

    // A master mob in the AAF file (not wrapped).
    ComPtr<IAAFMob> NewAAFMasterMob(std::uint32_t number)
    {
        auto master = CreateIn<IAAFMasterMob>(dictionary.get(), kAAFClassID_MasterMob);
        EXPECT_EQ(master->Initialize(), S_OK);
        auto mob = As<IAAFMob>(master.get());
        // The identifier is set before the mob joins the header, so that it is filed under the
        // number the test will look up.
        EXPECT_EQ(mob->SetMobID(IDOf(number)), S_OK);
        EXPECT_EQ(header->AddMob(mob.get()), S_OK);
        return mob;
    }

    // Goes through HJ::MobID and its UMID form so that the result equals the identifier Wrapped
    // builds from the same number. If the two differed, mobs added here could not be found there.
    static aafMobID_t IDOf(std::uint32_t number)
    {
        aafMobID_t id{};
        const tagHJUMID umid = HJ::MobID(static_cast<ULONG>(number));
        id = HJ::MobID(umid);
        return id;
    }

    // A slot of a kind holding a filler (or a timecode segment) of `length`.
    void AddTrack(IAAFMob* mob, aafSlotID_t id, TrackKind kind, aafUInt32 physical, aafRational_t rate = {25, 1},
                  aafLength_t length = 100)
    {
        const aafUID_t& definition = kind == TrackKind::kPicture    ? kAAFDataDef_Picture
                                     : kind == TrackKind::kTimecode ? kAAFDataDef_Timecode
                                                                    : kAAFDataDef_Sound;
        // A failed ASSERT leaves only this helper; the calling test goes on, already marked as
        // failed.
        ComPtr<IAAFDataDef> data;
        ASSERT_EQ(dictionary->LookupDataDef(definition, data.put()), S_OK);
        ComPtr<IAAFSegment> segment;
        if (kind == TrackKind::kTimecode) {
            auto timecode = CreateIn<IAAFTimecode>(dictionary.get(), kAAFClassID_Timecode);
            // The start is 36000 seconds times 25 frames, 900000 frames or 10:00:00:00, whatever
            // edit rate the slot is given.
            aafTimecode_t record{36000 * 25, kAAFTcNonDrop, 25};
            ASSERT_EQ(timecode->Initialize(length, &record), S_OK);
            segment = As<IAAFSegment>(timecode.get());
        } else {
            auto filler = CreateIn<IAAFFiller>(dictionary.get(), kAAFClassID_Filler);
            ASSERT_EQ(filler->Initialize(data.get(), length), S_OK);
            segment = As<IAAFSegment>(filler.get());
        }
        ComPtr<IAAFMobSlot> slot;
        // An event slot has an edit rate but no origin, so only the timeline branch sets one.
        if (kind == TrackKind::kEvent) {
            auto event = CreateIn<IAAFEventMobSlot>(dictionary.get(), kAAFClassID_EventMobSlot);
            ASSERT_EQ(event->SetEditRate(rate), S_OK);
            slot = As<IAAFMobSlot>(event.get());
        } else {
            auto timeline = CreateIn<IAAFTimelineMobSlot>(dictionary.get(), kAAFClassID_TimelineMobSlot);
            ASSERT_EQ(timeline->Initialize(), S_OK);
            ASSERT_EQ(timeline->SetEditRate(rate), S_OK);
            ASSERT_EQ(timeline->SetOrigin(0), S_OK);
            slot = As<IAAFMobSlot>(timeline.get());
        }
        ASSERT_EQ(slot->SetSlotID(id), S_OK);
        // Zero means "no physical number": the property is left out, not stored as 0.
        if (physical) {
            ASSERT_EQ(slot->SetPhysicalNum(physical), S_OK);
        }
        ASSERT_EQ(slot->SetSegment(segment.get()), S_OK);
        ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
    }

    // A picture slot holding a sequence of one source clip to (`target`, `targetSlot`, `start`).
    void AddClipTrack(IAAFMob* mob, aafSlotID_t id, std::uint32_t target, aafSlotID_t targetSlot, aafPosition_t start,
                      aafLength_t length = 100)
    {
        ComPtr<IAAFDataDef> picture;
        ASSERT_EQ(dictionary->LookupDataDef(kAAFDataDef_Picture, picture.put()), S_OK);
        auto clip = CreateIn<IAAFSourceClip>(dictionary.get(), kAAFClassID_SourceClip);
        // The target need not be in the file, which lets tests build broken chains and cycles.
        // `start` is the position in the target that matches position 0 of the clip: with start
        // 10, position 5 leads to 15.
        ASSERT_EQ(clip->Initialize(picture.get(), length, aafSourceRef_t{IDOf(target), targetSlot, start}), S_OK);
        auto sequence = CreateIn<IAAFSequence>(dictionary.get(), kAAFClassID_Sequence);
        ASSERT_EQ(sequence->Initialize(picture.get()), S_OK);
        ASSERT_EQ(sequence->AppendComponent(As<IAAFComponent>(clip.get()).get()), S_OK);
        ASSERT_EQ(As<IAAFComponent>(sequence.get())->SetLength(length), S_OK);
        auto timeline = CreateIn<IAAFTimelineMobSlot>(dictionary.get(), kAAFClassID_TimelineMobSlot);
        ASSERT_EQ(timeline->Initialize(), S_OK);
        ASSERT_EQ(timeline->SetEditRate(aafRational_t{25, 1}), S_OK);
        ASSERT_EQ(timeline->SetOrigin(0), S_OK);
        auto slot = As<IAAFMobSlot>(timeline.get());
        ASSERT_EQ(slot->SetSlotID(id), S_OK);
        ASSERT_EQ(slot->SetPhysicalNum(1), S_OK);
        ASSERT_EQ(slot->SetSegment(As<IAAFSegment>(sequence.get()).get()), S_OK);
        ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
    }

    // `iid` must name the interface `I`, because the void pointer is cast to `I` without a check.
    // Asking for another interface means passing both.
    template <typename I = HJ::MobIF> HJ::IFPtr<I> Wrapped(std::uint32_t number, const GUID& iid = HJ::IID_MobIF)
    {
        HJ::MobIF* mob = nullptr;
        EXPECT_EQ(container->GetMob(HJ::MobID(static_cast<ULONG>(number)), &mob), S_OK);
        HJ::IFPtr<I> held;
        if (!mob)
            return held;
        void* asked = nullptr;
        EXPECT_EQ(mob->QueryInterface(iid, &asked), S_OK);
        // The query result carries its own reference, so the one from GetMob can go. The second
        // reference is given back once the holder has its own.
        mob->Release();
        held = static_cast<I*>(asked);
        if (asked)
            static_cast<HJ::UnknownIF*>(static_cast<I*>(asked))->Release();
        return held;
    }

    // Members are destroyed in reverse order, so the storage, declared first, outlives the
    // container that was opened on it.
    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dictionary;
};

} // namespace aaftest
