// Position lookups of timeline slots, marks, slot enumeration and edge-code
// segments of the AAF layer.
#include "aaf_test_file.h"

#include "tessel/aaf/mob_objects.h"
#include "tessel/aaf/segments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace aaftest;

// Tests how a timeline slot finds what lies at a given position, and also marks, slot enumeration
// and edge codes. Positions are written as 25 fps timecodes through this helper, and the expected
// values are frame counts, so 0:00:04:20 stands for 4 * 25 + 20 = 120. The fixture opens a
// container on memory storage and keeps its dictionary, from which tests build AAF objects
// directly when they need a pulldown, a mob or a bare edge-code record.
HJ::TimeCode At25(short h, short m, short s, int f)
{
    return HJ::TimeCode(25, false, h, m, s, f);
}

// Owns the references in a component chain. Releasing them in the destructor also covers the early
// return of a failed ASSERT. Since the list holds raw pointers, a copied Chain would release them
// twice.
struct Chain {
    std::vector<HJ::ComponentIF*> items;
    ~Chain()
    {
        for (auto* item : items)
            item->Release();
    }
};

class AAFSlotLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        container = OpenContainerOn(storage.get(), 0);
        ASSERT_TRUE(container);
        dictionary = DictionaryOfContainer(dynamic_cast<KA::Container*>(container.get()));
    }

    HJ::IFPtr<HJ::TimelineSlotIF> NewSlot(HJ::Rational rate = {25, 1})
    {
        HJ::TimelineSlotIF* raw = nullptr;
        EXPECT_EQ(container->CreateTimelineSlot(rate, 0, &raw), S_OK);
        return Held(raw);
    }
    HJ::IFPtr<HJ::SourceClipIF> NewClip(LONGLONG length)
    {
        HJ::SourceClipIF* raw = nullptr;
        EXPECT_EQ(container->CreateSourceClip(0, length, HJ::SourcePosition{}, &raw), S_OK);
        return Held(raw);
    }
    HJ::IFPtr<HJ::FillerIF> NewFiller(LONGLONG length)
    {
        HJ::FillerIF* raw = nullptr;
        EXPECT_EQ(container->CreateFiller(0, length, &raw), S_OK);
        return Held(raw);
    }
    // A slot holding filler (100 frames) then a clip (50 frames).
    HJ::IFPtr<HJ::TimelineSlotIF> FillerThenClip()
    {
        auto slot = NewSlot();
        EXPECT_EQ(slot->AppendComponent(NewFiller(100).get()), S_OK);
        EXPECT_EQ(slot->AppendComponent(NewClip(50).get()), S_OK);
        return slot;
    }

    // Destroyed in reverse order: the dictionary first, then the container, and the storage they
    // work on last.
    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
    ComPtr<IAAFDictionary> dictionary;
};

TEST_F(AAFSlotLookups, LocateSourceClipAfterFiller)
{
    auto slot = FillerThenClip();
    HJ::TimeCode overlap, offset;
    // Frame 120 lies in the clip, which covers 100 to 149. The overlap therefore starts at 120
    // itself, and the offset into the clip is 120 - 100 = 20.
    ASSERT_EQ(slot->LocateSourceClip(At25(0, 0, 4, 20), &overlap, &offset, nullptr), S_OK);
    EXPECT_EQ(overlap.Position(), 120);
    EXPECT_EQ(offset.Position(), 20);
    // Frame 160 is past the end of the slot at 150, which gives S_FALSE, not an error.
    EXPECT_EQ(slot->LocateSourceClip(At25(0, 0, 6, 10), &overlap, &offset, nullptr), S_FALSE);
    // The length is both input and output: 40 frames are asked for, but from 120 just 30 remain
    // before the clip ends at 150.
    HJ::TimeCode length = At25(0, 0, 1, 15);
    ASSERT_EQ(slot->LocateSourceClip(At25(0, 0, 4, 20), &overlap, &offset, &length), S_OK);
    EXPECT_EQ(length.Position(), 30);
    // Before the clip the overlap starts where the clip does.
    length = At25(0, 0, 1, 0);
    // The range starts at frame 85 in the filler and runs 25 frames to 110, so it reaches the
    // clip, whose first frame is used with offset 0.
    ASSERT_EQ(slot->LocateSourceClip(At25(0, 0, 3, 10), &overlap, &offset, &length), S_OK);
    EXPECT_EQ(overlap.Position(), 100);
    EXPECT_EQ(offset.Position(), 0);

    auto fillerOnly = NewSlot();
    ASSERT_EQ(fillerOnly->AppendComponent(NewFiller(10).get()), S_OK);
    ASSERT_EQ(fillerOnly->AppendComponent(NewFiller(10).get()), S_OK);
    // A slot with no clip at all is E_UNEXPECTED, which differs from the S_FALSE for a position
    // past the end.
    EXPECT_EQ(fillerOnly->LocateSourceClip(At25(0, 0, 0, 5), &overlap, &offset, nullptr), E_UNEXPECTED);
}

TEST_F(AAFSlotLookups, ChainAtPositionOnASingleClip)
{
    auto slot = NewSlot();
    ASSERT_EQ(slot->AppendComponent(NewClip(100).get()), S_OK);
    const struct {
        HJ::TimeCode position;
        LONGLONG tolerance;
        HRESULT result;
    } cases[] = {
        {At25(0, 0, 3, 0), 0, S_OK},
        {At25(0, 0, 4, 0), 0, E_FAIL},
        {At25(23, 59, 59, 20), 10, S_OK},
        {At25(23, 59, 59, 20), 5, E_FAIL},
    };
    for (const auto& c : cases) {
        // A fresh list per case, so that components of one lookup are released before the next.
        Chain chain;
        HJ::TimeCode start;
        EXPECT_EQ(slot->GetComponentChainAt(c.position, c.tolerance, &chain.items, &start), c.result)
            << c.position.Text().size();
        if (c.result != S_OK)
            continue;
        ASSERT_EQ(chain.items.size(), 1u);
        EXPECT_TRUE(Ask<HJ::SourceClipIF>(chain.items[0], HJ::IID_SourceClipIF));
        // For a lone clip the start reported is the position asked for. In a sequence, as in the
        // next test, it is where the component begins.
        EXPECT_EQ(start.Position(), c.position.Position());
    }
}

TEST_F(AAFSlotLookups, ChainAtPositionInASequence)
{
    auto slot = FillerThenClip();
    Chain chain;
    HJ::TimeCode start;
    ASSERT_EQ(slot->GetComponentChainAt(At25(0, 0, 4, 20), 0, &chain.items, &start), S_OK);
    ASSERT_EQ(chain.items.size(), 1u);
    EXPECT_TRUE(Ask<HJ::SourceClipIF>(chain.items[0], HJ::IID_SourceClipIF));
    // Position 120 falls in the clip, which begins after 100 frames of filler.
    EXPECT_EQ(start.Position(), 100);
    Chain past;
    // Frame 150 is the first one after the clip, so the end is exclusive here too.
    EXPECT_EQ(slot->GetComponentChainAt(At25(0, 0, 6, 0), 0, &past.items, nullptr), E_FAIL);
}

TEST_F(AAFSlotLookups, ChainGoesThroughAPulldown)
{
    auto slot = NewSlot({30000, 1001});
    ComPtr<IAAFDataDef> picture;
    ASSERT_EQ(dictionary->LookupDataDef(kAAFDataDef_LegacyPicture, picture.put()), S_OK);
    auto pulldown = CreateIn<IAAFPulldown>(dictionary.get(), kAAFClassID_Pulldown);
    auto inner = CreateIn<IAAFSourceClip>(dictionary.get(), kAAFClassID_SourceClip);
    // 40 input frames against the 50 set on the pulldown below is the 4 to 5 ratio between 24 and
    // 30 fps material.
    ASSERT_EQ(inner->Initialize(picture.get(), 40, aafSourceRef_t{}), S_OK);
    ASSERT_EQ(pulldown->SetInputSegment(As<IAAFSegment>(inner.get()).get()), S_OK);
    // The pulldown is a component in its own right and needs its own data definition and length,
    // apart from those of the clip inside.
    ASSERT_EQ(As<IAAFComponent>(pulldown.get())->SetDataDef(picture.get()), S_OK);
    ASSERT_EQ(As<IAAFComponent>(pulldown.get())->SetLength(50), S_OK);
    ASSERT_EQ(pulldown->SetPhaseFrame(2), S_OK);
    // The segment is set on the AAF slot directly, so the wrapper must recognise a pulldown that
    // it did not create.
    ASSERT_EQ(dynamic_cast<KA::Slot*>(slot.get())->AAFSlot()->SetSegment(As<IAAFSegment>(pulldown.get()).get()),
              S_OK);
    Chain chain;
    // Frame 30 is inside the 50 frames of the pulldown. The chain lists the outer component first
    // and then the clip it reads from.
    ASSERT_EQ(slot->GetComponentChainAt(HJ::TimeCode(30, false, 0, 0, 1, 0), 0, &chain.items, nullptr), S_OK);
    ASSERT_EQ(chain.items.size(), 2u);
    auto first = Ask<HJ::PulldownIF>(chain.items[0], HJ::IID_PulldownIF);
    ASSERT_TRUE(first);
    EXPECT_TRUE(Ask<HJ::SourceClipIF>(chain.items[1], HJ::IID_SourceClipIF));
    LONG phase = -1;
    EXPECT_EQ(first->GetPhaseFrame(&phase), S_OK);
    EXPECT_EQ(phase, 2);
    // Not implemented, and the answer is the same even for a null pointer, so no E_POINTER is
    // given.
    EXPECT_EQ(first->GetInputEditRate(nullptr), E_NOTIMPL);
}

TEST_F(AAFSlotLookups, MarksAreOptional)
{
    auto slot = NewSlot();
    LONGLONG mark = 0;
    // An unset mark is S_FALSE, and the output is overwritten with -1 so that it cannot be taken
    // for frame 0.
    EXPECT_EQ(slot->GetMarkIn(&mark), S_FALSE);
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(slot->GetMarkOut(&mark), S_FALSE);
    EXPECT_EQ(mark, -1);
    ASSERT_EQ(slot->SetMarkIn(12), S_OK);
    ASSERT_EQ(slot->SetMarkOut(40), S_OK);
    EXPECT_EQ(slot->GetMarkIn(&mark), S_OK);
    EXPECT_EQ(mark, 12);
    EXPECT_EQ(slot->GetMarkOut(&mark), S_OK);
    EXPECT_EQ(mark, 40);
    EXPECT_EQ(slot->GetMarkIn(nullptr), E_POINTER);
}

TEST_F(AAFSlotLookups, EnumerationListsTimelineSlotsOnly)
{
    auto master = CreateIn<IAAFMasterMob>(dictionary.get(), kAAFClassID_MasterMob);
    ASSERT_EQ(master->Initialize(), S_OK);
    auto mob = As<IAAFMob>(master.get());
    const aafRational_t rate{24, 1};
    for (int i = 0; i < 3; ++i) {
        ComPtr<IAAFMobSlot> slot;
        // The middle slot, id 2, is an event slot, which the enumeration has to skip without
        // stopping there.
        if (i == 1) {
            slot = As<IAAFMobSlot>(CreateIn<IAAFEventMobSlot>(dictionary.get(), kAAFClassID_EventMobSlot).get());
        } else {
            auto timeline = CreateIn<IAAFTimelineMobSlot>(dictionary.get(), kAAFClassID_TimelineMobSlot);
            ASSERT_EQ(timeline->SetEditRate(rate), S_OK);
            slot = As<IAAFMobSlot>(timeline.get());
        }
        ASSERT_EQ(slot->SetSlotID(i + 1), S_OK);
        ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
    }
    ComPtr<IEnumAAFMobSlots> aafSlots;
    ASSERT_EQ(mob->GetSlots(aafSlots.put()), S_OK);
    // The enumerator needs the wrapped mob as its owner.
    auto owner = Wrap(mob.get(), container.get());
    HJ::EnumSlotsIF* raw = nullptr;
    ASSERT_EQ(KA::WrapEnumSlots(AsKA(owner), aafSlots.get(), &raw), S_OK);
    auto slots = Held(raw);
    std::vector<ULONG> ids;
    for (;;) {
        HJ::SlotIF* next = nullptr;
        if (slots->NextOne(&next) != S_OK)
            break;
        auto slot = Held(next);
        ULONG id = 0;
        EXPECT_EQ(slot->GetSlotID(&id), S_OK);
        ids.push_back(id);
        HJ::TimeCode zero;
        // The result of Ask is used without a check, because whatever the enumerator returns must
        // be a timeline slot.
        EXPECT_EQ(Ask<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF)->GetEditRateTimecode(&zero), S_OK);
        EXPECT_EQ(zero.GetFPS(), 24);
    }
    EXPECT_EQ(ids, (std::vector<ULONG>{1, 3}));
    // After Reset the enumeration can start again, even though it had reached its end.
    ASSERT_EQ(slots->Reset(), S_OK);
    HJ::SlotIF* again = nullptr;
    ASSERT_EQ(slots->NextOne(&again), S_OK);
    Held(again);
}

TEST_F(AAFSlotLookups, EdgeCodesKeepWhatTheRecordCannot)
{
    // The record's film kind is too coarse: the 3-perf and 4-perf types both become 35MM there. A
    // separate integer property tells them apart, 7 against 0. The flag says whether a further
    // byte property is written, which is the case for the phased type.
    const struct {
        EDGECODE_FILM_TYPE type;
        std::int32_t stored;
        bool basePerf;
        aafFilmType_t kind;
    } cases[] = {{EC_FILM_35MM_3PERF_A, 7, true, kAAFFtNull},
                 {EC_FILM_35MM_3PERF, 7, false, kAAFFt35MM},
                 {EC_FILM_16MM_40, 4, false, kAAFFt16MM},
                 {EC_FILM_35MM_4PERF, 0, false, kAAFFt35MM},
                 {EC_FILM_NONE, 64, false, kAAFFtNull}};
    for (const auto& c : cases) {
        HJ::EdgeCode edge(L"KJ 12 345678", 1234, c.type, EC_FORMAT_FEET_5);
        HJ::EdgecodeIF* raw = nullptr;
        const LONGLONG length = 100;
        ASSERT_EQ(container->CreateEdgecode(length, edge, &raw), S_OK);
        auto segment = Held(raw);
        auto* object = dynamic_cast<KA::Object*>(raw);
        std::int32_t stored = -1;
        EXPECT_EQ(object->GetInt32Property({0x067DA182, 0xA750, 0x48BA, {0x99, 0x5B, 0xB7, 0xFD, 0x88, 0xF3, 0xB8, 0x38}},
                                           &stored),
                  S_OK);
        EXPECT_EQ(stored, c.stored);
        std::uint8_t perf = 0;
        // Compares presence, not value: the read succeeds exactly when the case expects the
        // property.
        EXPECT_EQ(object->GetUInt8Property({0x1FB0160A, 0x6907, 0x45FE, {0xA9, 0x97, 0xC6, 0x81, 0x88, 0x20, 0x97, 0x0E}},
                                           &perf) == S_OK,
                  c.basePerf);
        aafEdgecode_t record{};
        ASSERT_EQ(As<IAAFEdgecode>(object->AAFObject())->GetEdge(&record), S_OK);
        EXPECT_EQ(record.filmKind, c.kind);
        EXPECT_EQ(record.codeFormat, kAAFEtEdgenum5);
        EXPECT_EQ(record.startFrame, edge.GetNbFrames());
        // The record has room for 8 characters, so the spaces are dropped and the rest is cut: "KJ
        // 12 345678" becomes "KJ123456". The length is given explicitly because a full header has
        // no terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.header), 8), "KJ123456");

        HJ::EdgeCode read;
        ASSERT_EQ(segment->GetEdgeCode(&read), S_OK);
        EXPECT_EQ(read.GetFormat(), EC_FORMAT_FEET_5);
        EXPECT_EQ(read.GetNbFrames(), edge.GetNbFrames());
        // The 3-perf phases write what the unphased type writes and read back as it.
        EXPECT_EQ(read.GetFilmType(), c.type >= EC_FILM_35MM_3PERF_A ? EC_FILM_35MM_3PERF : c.type);
        EXPECT_EQ(std::wstring(read.GetPrefix()), std::wstring(edge.GetPrefix()));
    }
}

TEST_F(AAFSlotLookups, EdgeCodeWithoutExtensionsReadsTheRecord)
{
    auto aaf = CreateIn<IAAFEdgecode>(dictionary.get(), kAAFClassID_Edgecode);
    // Built without the container's factory, so none of the extra properties is set. The zero
    // bytes pad the header and must not turn up in the prefix.
    aafEdgecode_t record{480, kAAFFt16MM, kAAFEtKeycode, {'K', 'J', '9', '9', 0, 0, 0, 0}};
    ASSERT_EQ(aaf->Initialize(10, record), S_OK);
    HJ::EdgecodeIF* raw = nullptr;
    ASSERT_EQ(KA::Edgecode::CreateInstance(HJ::IID_EdgecodeIF, reinterpret_cast<void**>(&raw)), S_OK);
    auto segment = Held(raw);
    ASSERT_EQ(dynamic_cast<KA::Object*>(raw)->Initialize(aaf.get(), container.get()), S_OK);
    HJ::EdgeCode read;
    ASSERT_EQ(segment->GetEdgeCode(&read), S_OK);
    EXPECT_EQ(std::wstring(read.GetPrefix()), L"KJ99");
    // With nothing but the record to go by, a fixed choice is made: 16MM reads as the 20-frame
    // type and keycode as the plain feet format.
    EXPECT_EQ(read.GetFilmType(), EC_FILM_16MM_20);
    EXPECT_EQ(read.GetFormat(), EC_FORMAT_FEET);
    EXPECT_EQ(read.GetNbFrames(), 480);
    // Registration succeeds on a dictionary already in use by an open container, and a null
    // dictionary is reported as E_POINTER.
    EXPECT_EQ(KA::RegisterEdgecodeExtensions(dictionary.get()), S_OK);
    EXPECT_EQ(KA::RegisterEdgecodeExtensions(nullptr), E_POINTER);
}

} // namespace
