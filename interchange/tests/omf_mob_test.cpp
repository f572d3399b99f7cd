// The OMF layer's mob base, its tracks as timeline slots, components and timecode clips.
#include "omf_test_file.h"

#include "tessel/omf/components.h"
#include "tessel/omf/mob.h"
#include "tessel/omf/operation_group.h"
#include "tessel/omf/slot.h"

#include <vector>

namespace {

using namespace omf_test;

// The mob base as a mob class makes it: kind 3, the timecode at the stored position.
class BaseMob final : public KO::Mob {
public:
    HRESULT GetMobKind(LONG* out) override
    {
        *out = 3;
        return S_OK;
    }
    // Both numeric arguments are ignored: the answer comes from TimecodeAtPosition at the mob's
    // own Position().
    HRESULT GetPositionTimecode(LONG, LONG, HJ::TimeCode* out) override { return TimecodeAtPosition(Position(), out); }
};

// Shared steps of the tests: each writes a file below folder_, calls Open on it, then binds mobs
// from it by minor number. The container and the toolkit's handle stay in the fixture, so one open
// file serves several Bind calls.
class OMFMob : public Folder {
protected:
    // Opens the file and binds the mob of that identifier to the mob base.
    void Open(const fs::path& path)
    {
        container_ = OpenForReading(path);
        ASSERT_TRUE(container_);
        ASSERT_EQ(AsOMF(container_.get())->GetNativeHandle(&file_), S_OK);
    }
    // Looks the mob up in the toolkit, wraps its native handle and initialises a new BaseMob with
    // the wrapper. The result of InitializeMob is returned unchecked, so a test can also expect a
    // refusal. The steps before it use EXPECT, because the ASSERT macros need a function that
    // returns void.
    HRESULT Bind(std::uint32_t minor, HJ::IFPtr<HJ::MobIF>* out)
    {
        omfMobObj_t handle = nullptr;
        EXPECT_EQ(omfsFindSourceMobByID(file_, Id(minor), &handle), OM_ERR_NONE);
        auto* mob = new BaseMob;
        *out = static_cast<HJ::MobIF*>(mob);
        IUnknown* wrapper = nullptr;
        EXPECT_EQ(KO::Object::WrapHandle(handle, &wrapper), S_OK);
        const HRESULT hr = mob->InitializeMob(wrapper, nullptr, container_.get());
        // The wrapper is needed up to InitializeMob; Bind gives up its own reference here, whether
        // that call succeeded or not.
        wrapper->Release();
        return hr;
    }
    void TearDown() override
    {
        // The fixture lets go of the container before the base class cleans up, so it no longer
        // holds the opened file at that point.
        container_ = nullptr;
        Folder::TearDown();
    }

    HJ::IFPtr<HJ::ContainerIF> container_;
    // Filled by Open from container_ and not closed here: TearDown drops only the container. Use
    // it only after Open.
    omfHdl_t file_ = nullptr;
};

// A component of the given data kind and length with no content of its own, for tests that care
// about the track around it. It returns a value, so it checks with EXPECT; on failure the caller
// gets whatever NewComponent left in segment, initially null.
omfSegObj_t Filler(omfHdl_t f, const char* kind, omfLength_t length)
{
    omfSegObj_t segment = nullptr;
    EXPECT_EQ(plimsol::NewComponent(f, "FILL", kind, length, &segment), OM_ERR_NONE);
    return segment;
}

// The physical number is signed and need not be unique within a mob; the track listing test relies
// on both.
void Track(omfHdl_t f, omfMobObj_t mob, omfTrackID_t id, const char* name, omfRational_t rate, omfInt32 physical,
           omfSegObj_t segment)
{
    ASSERT_EQ(plimsol::NewTrack(f, mob, id, name, rate, physical, segment, nullptr), OM_ERR_NONE);
}

// The rate read from a mob with a picture track is fixed, while a mob with only a timecode track
// has a settable one. Minor numbers 1 to 4 are the cases, 5 is the mob without media and 6 the one
// with a zero denominator.
TEST_F(OMFMob, EditRatesAreNormalisedAndGiveTheRateKind)
{
    struct Case {
        omfRational_t stored;
        HJ::Rational rate;
        LONG kind;
    };
    // 100 and 96 come back divided by four, as 25 and 24. 30000/1001 stays as stored and counts as
    // the 30 kind. 288 also stays as it is and has no kind, so 0 is expected.
    const Case cases[] = {
        {{100, 1}, {25, 1}, KO::kRateKind25},
        {{96, 1}, {24, 1}, KO::kRateKind24},
        {{30000, 1001}, {30000, 1001}, KO::kRateKind30},
        {{288, 1}, {288, 1}, 0},
    };
    const fs::path path = folder_ / "rates.omf";
    WriteFile(path, kOmfRev2x, [&](omfHdl_t f) {
        // This counter and the one after Open must step through the mobs in the same order, since
        // the minor number is the only link between a case and its mob.
        std::uint32_t minor = 1;
        for (const Case& c : cases) {
            omfMobObj_t mob = nullptr;
            ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(minor++), "Clip", &mob), OM_ERR_NONE);
            Track(f, mob, 1, "V1", c.stored, 1, Filler(f, "omfi:data:Picture", 10));
        }
        omfMobObj_t mob = nullptr;
        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(minor++), "No media", &mob), OM_ERR_NONE);
        Track(f, mob, 1, "TC1", omfRational_t{25, 1}, 1, Filler(f, "omfi:data:Timecode", 10));
        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(minor++), "Broken", &mob), OM_ERR_NONE);
        // The zero denominator is what the last Bind of this test has to refuse.
        Track(f, mob, 1, "A1", omfRational_t{48000, 0}, 1, Filler(f, "omfi:data:Sound", 10));
    });
    Open(path);
    std::uint32_t minor = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.numerator);
        HJ::IFPtr<HJ::MobIF> mob;
        ASSERT_EQ(Bind(minor++, &mob), S_OK);
        // The kind starts at -1 so that the 0 expected for the rate of 288 has to be written by
        // the call.
        LONG numerator = 0, denominator = 0, kind = -1;
        EXPECT_EQ(mob->GetEditRate(&numerator, &denominator), S_OK);
        EXPECT_EQ(numerator, c.rate.numerator);
        EXPECT_EQ(denominator, c.rate.denominator);
        EXPECT_EQ(mob->GetFrameRateKind(&kind), S_OK);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(mob->SetEditRate(24, 1), E_NOTIMPL);
    }
    HJ::IFPtr<HJ::MobIF> mob;
    ASSERT_EQ(Bind(minor++, &mob), S_OK);
    LONG numerator = 0, denominator = 0;
    // With only a timecode track the numerator is 1, although that track itself runs at 25: its
    // rate is not taken for the mob's.
    EXPECT_EQ(mob->GetEditRate(&numerator, &denominator), S_OK);
    EXPECT_EQ(numerator, 1);
    // Accepted here, unlike the E_NOTIMPL for the mobs above, and the next read gives the new
    // value back.
    EXPECT_EQ(mob->SetEditRate(24, 1), S_OK);
    EXPECT_EQ(mob->GetEditRate(&numerator, &denominator), S_OK);
    EXPECT_EQ(numerator, 24);
    // A rate without a frame base is refused.
    EXPECT_EQ(Bind(minor++, &mob), E_UNEXPECTED);
}

// Identifiers, physical numbers and the order in the file disagree on purpose, so a lookup that
// uses the wrong one of them gives a wrong slot.
TEST_F(OMFMob, TracksAreListedByKindAndFoundByIdentifierNumberAndPlace)
{
    const fs::path path = folder_ / "tracks.omf";
    const omfRational_t rate{25, 1};
    WriteFile(path, kOmfRevIMA, [&](omfHdl_t f) {
        omfMobObj_t mob = nullptr;
        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Clip", &mob), OM_ERR_NONE);
        Track(f, mob, 1, "V2", rate, 2, Filler(f, "omfi:data:Picture", 10));
        Track(f, mob, 2, "V1", rate, 1, Filler(f, "omfi:data:Picture", 10));
        Track(f, mob, 3, "A1", rate, 1, Filler(f, "omfi:data:Sound", 10));
        Track(f, mob, 4, "V1b", rate, 1, Filler(f, "omfi:data:Picture", 10));
        // The length of 50 at 25 a second gives the two seconds checked below. The physical number
        // -1 is there to show how a negative number is sorted and returned.
        Track(f, mob, 5, "A2", rate, -1, Filler(f, "omfi:data:Sound", 50));
        Track(f, mob, 6, "TC1", rate, 1, Filler(f, "omfi:data:Timecode", 10));
        const omfInt32 appCode = 7;
        // This vendor property is where GetMobUsage finds the 7 expected below.
        ASSERT_EQ(OMWriteBaseProp(f, mob, KO::Vendor().appCode, 23, 4, &appCode), OM_ERR_NONE);
    });
    Open(path);
    HJ::IFPtr<HJ::MobIF> mob;
    ASSERT_EQ(Bind(1, &mob), S_OK);

    std::vector<ULONG> ids;
    EXPECT_EQ(mob->GetVideoSlotIDs(&ids), S_OK);
    // Ordered by physical number, not by identifier: 4 and 2 share number 1 and come before 1,
    // which has number 2. Of the two that are equal, the one later in the file comes first.
    EXPECT_EQ(ids, (std::vector<ULONG>{4, 2, 1}));
    EXPECT_EQ(mob->GetAudioSlotIDs(&ids), S_OK);
    // Track 5, stored with -1, comes after track 3 with number 1, in line with the unsigned value
    // 0xFFFFFFFF that it reports further down.
    EXPECT_EQ(ids, (std::vector<ULONG>{3, 5}));
    EXPECT_EQ(mob->GetMediaSlotIDs(&ids), S_OK);
    // The picture list followed by the sound list, each in its own order; the timecode track is
    // left out.
    EXPECT_EQ(ids, (std::vector<ULONG>{4, 2, 1, 3, 5}));
    EXPECT_EQ(mob->GetTimecodeSlotIDs(&ids), S_OK);
    EXPECT_EQ(ids, std::vector<ULONG>{6});
    EXPECT_EQ(mob->GetSlotIDs(&ids), S_OK);
    EXPECT_EQ(ids, (std::vector<ULONG>{1, 2, 3, 4, 5, 6}));

    std::wstring text;
    EXPECT_EQ(mob->GetName(&text), S_OK);
    EXPECT_EQ(text, L"Clip");
    EXPECT_EQ(mob->GetMobIDString(&text), S_OK);
    EXPECT_EQ(text, HJ::MobID(Id(1)).GetOMFString());
    LONG usage = 0;
    EXPECT_EQ(mob->GetMobUsage(&usage), S_OK);
    EXPECT_EQ(usage, 7);
    EXPECT_FALSE(mob->IsTapeMob());
    EXPECT_FALSE(mob->IsDIMob());
    LONGLONG mark = 0;
    EXPECT_EQ(mob->GetMarkIn(&mark), E_NOTIMPL);

    HJ::SlotIF* raw = nullptr;
    EXPECT_EQ(mob->LookupSlotByID(99, &raw), E_FAIL);
    EXPECT_EQ(mob->LookupSlotByPhysicalNumber(42, 0, &raw), E_FAIL);
    // Places count from zero, so 6 is one past the six tracks. Unlike the two lookups above this
    // still succeeds and gives a null slot: a caller has to test the pointer as well as the
    // result.
    EXPECT_EQ(mob->GetSlotAt(6, &raw), S_OK);
    EXPECT_EQ(raw, nullptr);
    ASSERT_EQ(mob->GetSlotAt(4, &raw), S_OK);
    auto sound = Take(raw);
    ULONG value = 0;
    EXPECT_EQ(sound->GetSlotID(&value), S_OK);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(sound->GetPhysicalNumber(&value), S_OK);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // The track number is not the physical number: it is 2 here, which is also this track's place
    // in the sound list.
    EXPECT_EQ(sound->GetTrackNumber(&value), S_OK);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(sound->GetName(&text), S_OK);
    EXPECT_EQ(text, L"A2");
    EXPECT_TRUE(sound->IsSound());
    EXPECT_FALSE(sound->IsPicture());
    HJ::TimeCode length;
    EXPECT_EQ(sound->GetLengthTimecode(&length), S_OK);
    EXPECT_EQ(length.GetFPS(), 25);
    EXPECT_EQ(length.GetSeconds(), 2);
    EXPECT_EQ(length.GetFrames(), 0);
    EXPECT_EQ(sound->SetName(L"x"), E_NOTIMPL);
    HJ::MobIF* owner = nullptr;
    ASSERT_EQ(sound->GetMob(&owner), S_OK);
    EXPECT_EQ(owner, mob.get());
    Take(owner);

    // Only the track named V2 has physical number 2, and its identifier is 1; a lookup by
    // identifier would have given the track named V1.
    ASSERT_EQ(mob->LookupSlotByPhysicalNumber(2, 0, &raw), S_OK);
    auto second = Take(raw);
    EXPECT_EQ(second->GetSlotID(&value), S_OK);
    EXPECT_EQ(value, 1u);

    // Without its mob a slot cannot ask the toolkit for the track's identifier.
    ASSERT_EQ(second->SetMob(nullptr), S_OK);
    // The same slot answered 1 just before, so the failure comes from the missing mob alone.
    EXPECT_EQ(second->GetSlotID(&value), E_UNEXPECTED);
}

TEST_F(OMFMob, TimecodeClipsGiveTheMobsTimecodeAndLengthsStopAtADay)
{
    const fs::path path = folder_ / "timecode.omf";
    WriteFile(path, kOmfRev2x, [](omfHdl_t f) {
        omfMobObj_t mob = nullptr;
        omfSegObj_t clip = nullptr, sequence = nullptr, inner = nullptr;
        // Tape 1: a timecode clip at 25 inside a sequence of one, inside a sequence of one.
        ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(1), "A001", &mob), OM_ERR_NONE);
        // Starts at 90000, which at 25 a second is 01:00:00:00, and is ten frames longer than a
        // day (25 * 86400 = 2160000) so that the length has to be cut.
        ASSERT_EQ(plimsol::NewTimecodeClip(f, 25 * 86400 + 10, 90000, 25, false, &clip), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Timecode", 0, &inner), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, inner, clip), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Timecode", 0, &sequence), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, inner), OM_ERR_NONE);
        // Added first but with identifier 2, so the first slot and the slot with identifier 1 are
        // different tracks. Its 400 units at 100 a second last four seconds.
        Track(f, mob, 2, "V1", omfRational_t{100, 1}, 1, Filler(f, "omfi:data:Picture", 400));
        Track(f, mob, 1, "TC1", omfRational_t{25, 1}, 1, sequence);
        // Tape 2: 30 drop frame. Tape 3: 25 marked drop frame, which has no such form.
        ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(2), "A002", &mob), OM_ERR_NONE);
        // 107892 is one hour of 30 drop frame: 30 * 3600 = 108000, less two numbers in each of the
        // 54 minutes that are not a multiple of ten.
        ASSERT_EQ(plimsol::NewTimecodeClip(f, 100, 107892, 30, true, &clip), OM_ERR_NONE);
        Track(f, mob, 1, "TC1", omfRational_t{30000, 1001}, 1, clip);
        ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(3), "A003", &mob), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewTimecodeClip(f, 100, 90000, 25, true, &clip), OM_ERR_NONE);
        Track(f, mob, 1, "TC1", omfRational_t{25, 1}, 1, clip);
    });
    Open(path);
    HJ::IFPtr<HJ::MobIF> mob;
    ASSERT_EQ(Bind(1, &mob), S_OK);
    auto* base = dynamic_cast<KO::Mob*>(mob.get());
    HJ::TimeCode at;
    // Ten frames into the track on top of the start of 90000 gives 90010, shown as 01:00:00:10.
    ASSERT_EQ(base->TimecodeAtPosition(HJ::TimeCode(25, false, 0, 0, 0, 10), &at), S_OK);
    EXPECT_EQ(at.Text(), L"01:00:00:10");
    EXPECT_EQ(at.GetFPS(), 25);

    HJ::SlotIF* raw = nullptr;
    ASSERT_EQ(mob->LookupSlotByID(1, &raw), S_OK);
    auto slot = Take(raw);
    HJ::SegmentIF* rawSegment = nullptr;
    ASSERT_EQ(slot->GetSegment(&rawSegment), S_OK);
    auto segment = Take(rawSegment);
    // The nested sequences of one component unwrap to the clip, which knows its slot.
    void* timecode = nullptr;
    ASSERT_EQ(segment->QueryInterface(HJ::IID_TimecodeIF, &timecode), S_OK);
    Take(static_cast<HJ::TimecodeIF*>(timecode));
    HJ::TimeCode length;
    ASSERT_EQ(segment->GetLengthTimecode(25, &length), S_OK);
    // The stored 2160010 frames stop at the last frame of the day, 2159999.
    EXPECT_EQ(length.Text(), L"23:59:59:24");
    HJ::TimelineSlotIF* owner = nullptr;
    ASSERT_EQ(segment->GetOwnerSlot(&owner), S_OK);
    EXPECT_NE(owner, nullptr);
    Take(owner);

    // The chain at a position of a lone segment, and past its end.
    auto timeline = Query<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF);
    std::vector<HJ::ComponentIF*> chain;
    ASSERT_EQ(timeline->GetComponentChainAt(HJ::TimeCode(25, false, 0, 0, 1, 0), 0, &chain, nullptr), S_OK);
    ASSERT_EQ(chain.size(), 1u);
    Take(chain.front());
    chain.clear();
    // The segment has 25 * 86400 + 10 frames counted from zero, so this is the first position
    // outside it. The walk then fails and leaves the chain empty.
    const HJ::TimeCode end = HJ::TimeCode(25, false, 0, 0, 0, 0) + LONGLONG{25 * 86400 + 10};
    EXPECT_EQ(timeline->GetComponentChainAt(end, 0, &chain, nullptr), E_FAIL);
    EXPECT_TRUE(chain.empty());

    // No source clip on the track: the chain ends here.
    HJ::TimeCode position;
    ULONG slotID = 1;
    HJ::MobIF* next = nullptr;
    // S_FALSE counts as success in the COM sense, so a caller that tests only for failure must
    // also look at the null mob.
    EXPECT_EQ(mob->FindSource(&position, &slotID, &next, nullptr), S_FALSE);
    EXPECT_EQ(next, nullptr);
    ASSERT_EQ(mob->FindTapeMob(1, &next, &slotID), S_OK);
    // The mob is its own tape mob here, and the very same object comes back.
    EXPECT_EQ(next, mob.get());
    Take(next);

    // The first track at 100 frames a second tells its length at 25.
    ASSERT_EQ(mob->GetFirstSlotLengthTimecode(&length), S_OK);
    EXPECT_EQ(length.GetFPS(), 25);
    EXPECT_EQ(length.Text(), L"00:00:04:00");

    ASSERT_EQ(Bind(2, &mob), S_OK);
    ASSERT_EQ(dynamic_cast<KO::Mob*>(mob.get())->TimecodeAtPosition(HJ::TimeCode(30, true, 0, 0, 0, 0), &at), S_OK);
    EXPECT_TRUE(at.GetDrop());
    EXPECT_EQ(at.Text(), L"01;00;00;00");

    ASSERT_EQ(Bind(3, &mob), S_OK);
    // Seven frames serve as a marker: a refused call must leave the output alone. The mob itself
    // binds without complaint; only the question for its timecode fails.
    at = HJ::TimeCode(25, false, 0, 0, 0, 7);
    EXPECT_EQ(dynamic_cast<KO::Mob*>(mob.get())->TimecodeAtPosition(HJ::TimeCode(), &at), E_UNEXPECTED);
    EXPECT_EQ(at.GetFrames(), 7);
}

TEST_F(OMFMob, ComponentsOfASequenceAreEnumeratedInOrder)
{
    const fs::path path = folder_ / "sequence.omf";
    WriteFile(path, kOmfRev2x, [](omfHdl_t f) {
        omfMobObj_t mob = nullptr;
        omfSegObj_t sequence = nullptr, clip = nullptr;
        ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(1), "A001", &mob), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Timecode", 0, &sequence), OM_ERR_NONE);
        for (int i = 0; i < 2; ++i) {
            // Starts of 1000 and 2000 at 25 a second are 40 and 80 seconds, so the two clips can
            // be told apart by the text 00:00:40:00 and 00:01:20:00.
            ASSERT_EQ(plimsol::NewTimecodeClip(f, 50, 1000 * (i + 1), 25, false, &clip), OM_ERR_NONE);
            ASSERT_EQ(plimsol::AppendComponent(f, sequence, clip), OM_ERR_NONE);
        }
        Track(f, mob, 1, "TC1", omfRational_t{25, 1}, 1, sequence);
    });
    Open(path);
    omfMobObj_t mob = nullptr;
    ASSERT_EQ(omfsFindSourceMobByID(file_, Id(1), &mob), OM_ERR_NONE);
    omfIterHdl_t iterator = nullptr;
    omfMSlotObj_t track = nullptr;
    omfSegObj_t sequence = nullptr;
    // The enumerator is wrapped straight from a native sequence, so the test fetches the first
    // track's segment through the toolkit. The iterator serves only to reach that track and is
    // disposed of before the track is used.
    ASSERT_EQ(omfiIteratorAlloc(file_, &iterator), OM_ERR_NONE);
    ASSERT_EQ(omfiMobGetNextSlot(iterator, mob, nullptr, &track), OM_ERR_NONE);
    omfiIteratorDispose(file_, iterator);
    ASSERT_EQ(omfiMobSlotGetInfo(file_, track, nullptr, &sequence), OM_ERR_NONE);

    HJ::IFPtr<HJ::MobIF> bound;
    ASSERT_EQ(Bind(1, &bound), S_OK);
    HJ::EnumComponentsIF* raw = nullptr;
    ASSERT_EQ(KO::WrapEnumComponents(dynamic_cast<KO::Object*>(bound.get()), sequence, &raw), S_OK);
    auto components = Take(raw);
    // The second pass must see the same clips again, which shows that Reset goes back to the first
    // one.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::wstring> starts;
        HJ::ComponentIF* component = nullptr;
        while (components->NextOne(&component) == S_OK) {
            auto held = Take(component);
            auto timecode = Query<HJ::TimecodeIF>(held.get(), HJ::IID_TimecodeIF);
            ASSERT_TRUE(timecode);
            HJ::TimeCode start;
            ASSERT_EQ(timecode->GetTimecode(&start), S_OK);
            starts.push_back(start.Text());
        }
        EXPECT_EQ(starts, (std::vector<std::wstring>{L"00:00:40:00", L"00:01:20:00"}));
        // Past the end the enumerator answers E_UNEXPECTED, not the S_FALSE usual for COM
        // enumerators. The loop therefore compares with S_OK.
        EXPECT_EQ(components->NextOne(&component), E_UNEXPECTED);
        EXPECT_EQ(components->Reset(), S_OK);
    }
}

class OMFEffect : public OMFMob, public ::testing::WithParamInterface<omfFileRev_t> {};

// Track 1 holds a dissolve and track 2 a speed effect that warps time; both have two inputs and
// are otherwise built alike, so differing answers come from the effect definition.
TEST_P(OMFEffect, EffectsGiveTheirInputsNameIdentifierAndTimeWarp)
{
    const fs::path path = folder_ / "effect.omf";
    WriteFile(path, GetParam(), [](omfHdl_t f) {
        omfMobObj_t mob = nullptr;
        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Clip", &mob), OM_ERR_NONE);
        for (int i = 0; i < 2; ++i) {
            const bool warp = i == 1;
            omfEDefObj_t definition = nullptr;
            omfSegObj_t effect = nullptr;
            ASSERT_EQ(plimsol::NewEffectDef(f, warp ? "omfi:effect:Speed" : "omfi:effect:SimpleVideoDissolve",
                                            warp ? "Motion Effect" : "Dissolve", warp, &definition),
                      OM_ERR_NONE);
            ASSERT_EQ(plimsol::NewComponent(f, "TRKG", "omfi:data:Picture", 10, &effect), OM_ERR_NONE);
            ASSERT_EQ(omfsWriteObjRef(f, effect, OMEFFEEffectDef, definition), OM_ERR_NONE);
            // The inputs are 10 and 11 long, so the length of 11 read below proves that index 1
            // gives the second one.
            for (int input = 0; input < 2; ++input)
                ASSERT_EQ(plimsol::AddEffectInput(f, effect, Filler(f, "omfi:data:Picture", 10 + input),
                                                  omfRational_t{25, 1}, nullptr),
                          OM_ERR_NONE);
            Track(f, mob, i + 1, "V1", omfRational_t{25, 1}, 1, effect);
        }
    });
    Open(path);
    HJ::IFPtr<HJ::MobIF> mob;
    ASSERT_EQ(Bind(1, &mob), S_OK);
    for (ULONG track = 1; track <= 2; ++track) {
        SCOPED_TRACE(track);
        HJ::SlotIF* rawSlot = nullptr;
        ASSERT_EQ(mob->LookupSlotByID(track, &rawSlot), S_OK);
        auto slot = Take(rawSlot);
        HJ::SegmentIF* rawSegment = nullptr;
        ASSERT_EQ(slot->GetSegment(&rawSegment), S_OK);
        auto segment = Take(rawSegment);
        auto effect = Query<HJ::OperationGroupIF>(segment.get(), HJ::IID_OperationGroupIF);
        ASSERT_TRUE(effect);
        auto* omf = dynamic_cast<KO::OperationGroup*>(effect.get());
        ULONG count = 0;
        EXPECT_EQ(effect->CountInputSegments(&count), S_OK);
        EXPECT_EQ(count, 2u);
        HJ::SegmentIF* rawInput = nullptr;
        ASSERT_EQ(effect->GetInputSegmentAt(1, &rawInput), S_OK);
        auto input = Take(rawInput);
        EXPECT_TRUE(Query<HJ::FillerIF>(input.get(), HJ::IID_FillerIF));
        HJ::TimeCode length;
        ASSERT_EQ(input->GetLengthTimecode(25, &length), S_OK);
        EXPECT_EQ(length.Position(), 11);
        // Indexes count from zero, so 2 is one past the last input. This is an error with a null
        // output, whereas GetSlotAt succeeds past its end.
        EXPECT_EQ(effect->GetInputSegmentAt(2, &rawInput), E_UNEXPECTED);
        EXPECT_EQ(rawInput, nullptr);
        std::wstring text;
        EXPECT_EQ(omf->GetEffectName(&text), S_OK);
        EXPECT_EQ(text, track == 1 ? L"Dissolve" : L"Motion Effect");
        EXPECT_EQ(omf->GetEffectID(&text), S_OK);
        EXPECT_EQ(text, track == 1 ? L"omfi:effect:SimpleVideoDissolve" : L"omfi:effect:Speed");
        // Starts as TRUE so that the FALSE expected for the dissolve must be written by the call.
        BOOL warp = TRUE;
        EXPECT_EQ(effect->IsTimeWarp(&warp), S_OK);
        EXPECT_EQ(warp, track == 2 ? TRUE : FALSE);
        EXPECT_FALSE(omf->IsAlphaMatteKey());
        EXPECT_EQ(effect->AppendInputSegment(nullptr), E_NOTIMPL);

        // The chain at a position: an effect that warps time stops the walk.
        auto timeline = Query<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF);
        std::vector<HJ::ComponentIF*> chain;
        const HRESULT found = timeline->GetComponentChainAt(HJ::TimeCode(25, false, 0, 0, 0, 2), 0, &chain, nullptr);
        // Done before the result is looked at, so that components already in the chain are taken
        // over even when the walk ends in E_NOTIMPL.
        for (HJ::ComponentIF* component : chain)
            Take(component);
        if (track == 1) {
            EXPECT_EQ(found, S_OK);
            // Below the dissolve the walk goes one step further than for the lone timecode clip,
            // whose chain has a single component.
            EXPECT_EQ(chain.size(), 2u);
        } else {
            EXPECT_EQ(found, E_NOTIMPL);
        }
    }
}

// The parameterised test runs only through this line, once for each of the two file revisions.
INSTANTIATE_TEST_SUITE_P(Revisions, OMFEffect, ::testing::Values(kOmfRevIMA, kOmfRev2x));

TEST_F(OMFMob, SequencesPulldownsSelectorsAndSourceClipsOfAComposition)
{
    // OMF 1 layout: the pulldown's input is a track with its own edit rate.
    const fs::path path = folder_ / "composition.omf";
    WriteFile(path, kOmfRevIMA, [](omfHdl_t f) {
        omfMobObj_t source = nullptr, mob = nullptr;
        omfSegObj_t sequence = nullptr, clip = nullptr, mask = nullptr, selector = nullptr;
        // The source: a sound track numbered 2 before the picture track numbered 2 (identifier 5).
        ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(9), "Source", &source), OM_ERR_NONE);
        omfObject_t descriptor = nullptr;
        ASSERT_EQ(plimsol::NewDescriptor(f, source, "CDCI", &descriptor), OM_ERR_NONE);
        // Both tracks of the source have physical number 2, and the sound one comes first. A
        // search by number alone would stop at identifier 4, so the data kind has to count too.
        Track(f, source, 4, "A2", omfRational_t{25, 1}, 2, Filler(f, "omfi:data:Sound", 100));
        Track(f, source, 5, "V2", omfRational_t{25, 1}, 2, Filler(f, "omfi:data:Picture", 100));

        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Clip", &mob), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Picture", 0, &sequence), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, Filler(f, "omfi:data:Picture", 5)), OM_ERR_NONE);
        // Seven frames that refer to track number 2 of the source, beginning at its frame 10.
        // After the filler of 5 this clip covers positions 5 to 11 of the sequence.
        ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 7, Id(9), 2, 10, &clip), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, clip), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewComponent(f, "MASK", "omfi:data:Picture", 8, &mask), OM_ERR_NONE);
        ASSERT_EQ(omfsWriteInt32(f, mask, OMMASKPhaseOffset, 2), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 10, Id(9), 2, 0, &clip), OM_ERR_NONE);
        // The input runs at 24 although the track around it runs at 25; the source position read
        // through it must carry the 24.
        ASSERT_EQ(plimsol::AddEffectInput(f, mask, clip, omfRational_t{24, 1}, nullptr), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, mask), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewComponent(f, "SLCT", "omfi:data:Picture", 4, &selector), OM_ERR_NONE);
        // Number 7 does not exist in the source, so the selector gives its clip but the clip
        // cannot give a source position.
        ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 4, Id(9), 7, 20, &clip), OM_ERR_NONE);
        ASSERT_EQ(omfsWriteObjRef(f, selector, OMSLCTSelected, clip), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, selector), OM_ERR_NONE);
        Track(f, mob, 1, "V1", omfRational_t{25, 1}, 1, sequence);
    });
    Open(path);
    HJ::IFPtr<HJ::MobIF> mob;
    ASSERT_EQ(Bind(1, &mob), S_OK);
    HJ::SlotIF* rawSlot = nullptr;
    ASSERT_EQ(mob->LookupSlotByID(1, &rawSlot), S_OK);
    auto slot = Take(rawSlot);
    HJ::SegmentIF* rawSegment = nullptr;
    ASSERT_EQ(slot->GetSegment(&rawSegment), S_OK);
    // The temporary from Take lives until the end of the full expression, so the raw segment is
    // still held while Query asks it for the sequence interface.
    auto sequence = Query<HJ::SequenceIF>(Take(rawSegment).get(), HJ::IID_SequenceIF);
    ASSERT_TRUE(sequence);
    ULONG count = 0;
    EXPECT_EQ(sequence->CountComponents(&count), S_OK);
    EXPECT_EQ(count, 4u);
    HJ::ComponentIF* rawComponent = nullptr;
    // One past the last component is E_FAIL for a sequence, where an effect's inputs give
    // E_UNEXPECTED.
    EXPECT_EQ(sequence->GetComponentAt(4, &rawComponent), E_FAIL);
    EXPECT_EQ(sequence->AppendComponent(nullptr), E_NOTIMPL);

    // The source clip names the picture track numbered 2, which has identifier 5.
    ASSERT_EQ(sequence->GetComponentAt(1, &rawComponent), S_OK);
    auto clip = Query<HJ::SourceClipIF>(Take(rawComponent).get(), HJ::IID_SourceClipIF);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->IsPicture());
    EXPECT_FALSE(clip->IsSound());
    HJ::SourcePosition position;
    ASSERT_EQ(clip->GetSourcePosition(&position), S_OK);
    EXPECT_EQ(position.slotID, 5u);
    EXPECT_EQ(position.mobID, HJ::MobID(Id(9)));
    EXPECT_EQ(position.start.GetFPS(), 25);
    EXPECT_EQ(position.start.Position(), 10);
    HJ::MobIF* rawSource = nullptr;
    ASSERT_EQ(clip->ResolveRef(&rawSource), S_OK);
    auto source = Take(rawSource);
    LONG kind = 0;
    EXPECT_EQ(source->GetMobKind(&kind), S_OK);
    // BaseMob would answer 3, so the resolved source is an object of another mob class.
    EXPECT_EQ(kind, 2);

    // The pulldown: its phase, its input at its own rate.
    ASSERT_EQ(sequence->GetComponentAt(2, &rawComponent), S_OK);
    auto pulldown = Query<HJ::PulldownIF>(Take(rawComponent).get(), HJ::IID_PulldownIF);
    ASSERT_TRUE(pulldown);
    LONG phase = 0;
    EXPECT_EQ(pulldown->GetPhaseFrame(&phase), S_OK);
    EXPECT_EQ(phase, 2);
    HJ::SegmentIF* rawInput = nullptr;
    ASSERT_EQ(pulldown->GetInputSegment(&rawInput), S_OK);
    auto inner = Query<HJ::SourceClipIF>(Take(rawInput).get(), HJ::IID_SourceClipIF);
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->GetSourcePosition(&position), S_OK);
    EXPECT_EQ(position.start.GetFPS(), 24);

    // The selector's choice, whose track number the source has no picture track for.
    ASSERT_EQ(sequence->GetComponentAt(3, &rawComponent), S_OK);
    auto selector = Query<HJ::SelectorIF>(Take(rawComponent).get(), HJ::IID_SelectorIF);
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->GetSelectedSegment(&rawSegment), S_OK);
    auto selected = Query<HJ::SourceClipIF>(Take(rawSegment).get(), HJ::IID_SourceClipIF);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->GetSourcePosition(&position), E_UNEXPECTED);

    // The walk down the chain at a position inside the clip: into the source at the clip's start plus the offset.
    HJ::TimeCode at(25, false, 0, 0, 0, 6);
    ULONG slotID = 1;
    HJ::MobIF* rawNext = nullptr;
    // Position and slot identifier go in for this mob and come out for the source. Position 6 lies
    // one frame into the clip that begins at 5, and the clip starts at source frame 10, so the
    // result is frame 11 on slot 5.
    ASSERT_EQ(mob->FindSource(&at, &slotID, &rawNext, nullptr), S_OK);
    Take(rawNext);
    EXPECT_EQ(slotID, 5u);
    EXPECT_EQ(at.Position(), 11);
}

} // namespace
