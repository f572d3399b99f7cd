// Master, file and tape mobs of OMF files and the walk down their source chain.
#include "omf_test_file.h"

#include "tessel/omf/mob.h"
#include "tessel/omf/mobs.h"
#include "tessel/omf/segments.h"

#include <memory>
#include <vector>

namespace {

using namespace omf_test;

const omfRational_t kSoundRate{48000, 1};
const omfRational_t kVideoRate{25, 1};

// Makes a source clip that names its source by mob number and track number, not by handle, so a
// mob can refer to one that is built later. A failed toolkit call is recorded with EXPECT, because
// gtest's ASSERT macros need a function returning void.
omfSegObj_t Clip(omfHdl_t f, const char* kind, omfLength_t length, std::uint32_t source, omfTrackID_t track,
                 omfPosition_t start)
{
    omfSegObj_t clip = nullptr;
    EXPECT_EQ(plimsol::NewSourceClip(f, kind, length, Id(source), track, start, &clip), OM_ERR_NONE);
    return clip;
}

// Makes a source mob together with its media descriptor, whose class (WAVD, MDTP and so on)
// decides which kind of mob the layer later sees. Callers that add locators or properties pass
// descriptor to receive the new one; the others leave it null.
omfMobObj_t SourceMob(omfHdl_t f, std::uint32_t minor, const char* name, const char* descriptorClass,
                      omfObject_t* descriptor = nullptr)
{
    omfMobObj_t mob = nullptr;
    omfObject_t made = nullptr;
    EXPECT_EQ(plimsol::NewMob(f, "SMOB", Id(minor), name, &mob), OM_ERR_NONE);
    EXPECT_EQ(plimsol::NewDescriptor(f, mob, descriptorClass, &made), OM_ERR_NONE);
    if (descriptor)
        *descriptor = made;
    return mob;
}

// Adds a timecode track whose start is a frame count at fps: 90000 at 25 fps is 3600 seconds, or
// 01:00:00:00. The run is 90000 frames long whatever fps is, and physical is the track number by
// which the layer tells one timecode place from another.
void TimecodeTrack(omfHdl_t f, omfMobObj_t mob, omfTrackID_t id, omfInt32 physical, omfPosition_t start, omfUInt16 fps)
{
    omfSegObj_t clip = nullptr;
    ASSERT_EQ(plimsol::NewTimecodeClip(f, 25 * 3600, start, fps, false, &clip), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, id, "TC1", kVideoRate, physical, clip, nullptr), OM_ERR_NONE);
}

// Master 1 → file 2 (a WAVE file's descriptor and locator) → tape 3 "A001" at 01:00:00:00.
void BuildSoundChain(omfHdl_t f)
{
    omfMobObj_t mob = nullptr;
    ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Interview", &mob), OM_ERR_NONE);
    // The clip names file mob 2, which does not exist yet; the reference is an ID and is looked up
    // when the chain is walked.
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "A1", kSoundRate, 1, Clip(f, "omfi:data:Sound", 48000, 2, 1, 0), nullptr),
              OM_ERR_NONE);
    omfObject_t list = nullptr, members = nullptr;
    ASSERT_EQ(plimsol::AttributeList(f, mob, &list), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AddAttribute(f, list, "_IMPORTSETTING", kOMFObjectAttribute, 0, nullptr, &members), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AddAttribute(f, members, "_DOMINANCE", kOMFIntegerAttribute, 1, nullptr, nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AddAttribute(f, members, "_IGNOREALPHA", kOMFIntegerAttribute, 1, nullptr, nullptr),
              OM_ERR_NONE);
    ASSERT_EQ(plimsol::AddAttribute(f, members, "_FORMAT", kOMFIntegerAttribute, -2, nullptr, nullptr), OM_ERR_NONE);

    omfObject_t descriptor = nullptr;
    mob = SourceMob(f, 2, "Interview.PHYS", "WAVD", &descriptor);
    ASSERT_EQ(plimsol::NewLocator(f, descriptor, "WINL", "/media/interview.wav", nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "A1", kSoundRate, 1, Clip(f, "omfi:data:Sound", 48000, 3, 1, 0), nullptr),
              OM_ERR_NONE);
    ASSERT_EQ(plimsol::SetPrimaryMob(f, mob), OM_ERR_NONE);

    mob = SourceMob(f, 3, "A001", "MDTP");
    // One hour of filler, 48000 * 3600 = 172,800,000 samples, instead of a source clip: with no
    // reference to follow, the tape is where the walk ends.
    omfSegObj_t filler = nullptr;
    ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Sound", 48000 * 3600, &filler), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "A1", kSoundRate, 1, filler, nullptr), OM_ERR_NONE);
    TimecodeTrack(f, mob, 2, 1, 90000, 25);
    // The second timecode is one minute later, 90000 + 1500 = 91500 frames or 01:01:00:00, so a
    // read that takes the wrong track shows up in the text.
    TimecodeTrack(f, mob, 3, 10, 90000 + 25 * 60, 25);
}

// Fixture that writes an OMF file through a build callback, reopens it for reading and keeps the
// container for the test. Tests call Open first, since Lookup works on container_.
class OMFChain : public Folder {
protected:
    void Open(const std::function<void(omfHdl_t)>& build, omfFileRev_t revision = kOmfRev2x)
    {
        const fs::path path = folder_ / "chain.omf";
        WriteFile(path, revision, build);
        container_ = OpenForReading(path);
        ASSERT_TRUE(container_);
    }
    // Fetches a mob by the minor number of its ID. *out is replaced even when the call fails, so a
    // pointer left from an earlier lookup is emptied rather than mistaken for the new result.
    HRESULT Lookup(std::uint32_t minor, HJ::IFPtr<HJ::MobIF>* out)
    {
        HJ::MobIF* raw = nullptr;
        const HRESULT hr = container_->GetMob(HJ::MobID(Id(minor)), &raw);
        *out = Take(raw);
        return hr;
    }
    void TearDown() override
    {
        container_ = nullptr;
        Folder::TearDown();
    }
    HJ::IFPtr<HJ::ContainerIF> container_;
};

TEST_F(OMFChain, MasterFileAndTapeAreFollowedDownTheChain)
{
    Open(BuildSoundChain);
    HJ::IFPtr<HJ::MobIF> master;
    ASSERT_EQ(Lookup(1, &master), S_OK);
    LONG kind = 0;
    EXPECT_EQ(master->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 3);
    ASSERT_TRUE(Query<HJ::MasterMobIF>(master.get(), HJ::IID_MasterMobIF));

    // One step at a time: master → file → tape, then the end of the chain.
    HJ::TimeCode position;
    // slotID goes in as the track to follow and comes back as the track reached in the next mob.
    // Each clip here names track 1, so it stays 1 throughout.
    ULONG slotID = 1;
    const LONG expectedKinds[] = {2, 1};
    HJ::IFPtr<HJ::MobIF> current = master;
    for (const LONG expected : expectedKinds) {
        HJ::MobIF* next = nullptr;
        ASSERT_EQ(current->FindSource(&position, &slotID, &next, nullptr), S_OK);
        current = Take(next);
        EXPECT_EQ(current->GetMobKind(&kind), S_OK);
        EXPECT_EQ(kind, expected);
        EXPECT_EQ(slotID, 1u);
    }
    HJ::MobIF* next = nullptr;
    // The end of the chain is S_FALSE, not an error: the tape's track 1 is filler. A broken
    // reference answers E_UNEXPECTED instead, as the next test shows.
    EXPECT_EQ(current->FindSource(&position, &slotID, &next, nullptr), S_FALSE);
    EXPECT_EQ(next, nullptr);

    HJ::MobIF* rawTape = nullptr;
    ASSERT_EQ(master->FindTapeMob(1, &rawTape, &slotID), S_OK);
    auto tape = Take(rawTape);
    std::wstring name;
    EXPECT_EQ(tape->GetName(&name), S_OK);
    EXPECT_EQ(name, L"A001");
    EXPECT_EQ(master->GetSourceName(&name), S_OK);
    EXPECT_EQ(name, L"Interview");

    auto tapeMob = Query<HJ::TapeMobIF>(tape.get(), HJ::IID_TapeMobIF);
    ASSERT_TRUE(tapeMob);
    EXPECT_FALSE(Query<HJ::FileMobIF>(tape.get(), HJ::IID_FileMobIF));
    HJ::TapeVitals* rawVitals = nullptr;
    ASSERT_EQ(tapeMob->GetTapeVitals(&rawVitals), S_OK);
    // The vitals come back as a plain heap object that the caller owns; unique_ptr deletes it,
    // where the interfaces around it are released.
    std::unique_ptr<HJ::TapeVitals> vitals(rawVitals);
    ASSERT_TRUE(vitals);
    EXPECT_EQ(vitals->m_tapeName, L"A001");
    HJ::TimeCode alternate;
    // The 25 fps alternate comes from the track with physical number 10: 91500 / 25 = 3660
    // seconds. The tape has no alternate at 24 fps, and that is S_FALSE.
    EXPECT_EQ(vitals->GetTimecodeAlt25(alternate), S_OK);
    EXPECT_EQ(alternate.Text(), L"01:01:00:00");
    EXPECT_EQ(vitals->GetTimecodeAlt24(alternate), S_FALSE);

    HJ::TimeCode timecode;
    EXPECT_EQ(tape->GetPositionTimecode(25, 0, &timecode), S_OK);
    EXPECT_EQ(timecode.Text(), L"01:00:00:00");
    EXPECT_EQ(tape->GetPositionTimecode(25, 1, &timecode), S_OK);
    EXPECT_EQ(timecode.Text(), L"01:01:00:00");
    // A known rate the tape has no track for still fills the output, here with 01:00:00:00 in
    // place of the 01:01:00:00 left by the call before, and says so with S_FALSE. 60 fps is
    // refused outright with E_FAIL.
    EXPECT_EQ(tape->GetPositionTimecode(30, 1, &timecode), S_FALSE);
    EXPECT_EQ(timecode.Text(), L"01:00:00:00");
    EXPECT_EQ(tape->GetPositionTimecode(60, 1, &timecode), E_FAIL);

    // The file mob: its media file and its timecode through the tape.
    HJ::IFPtr<HJ::MobIF> file;
    ASSERT_EQ(Lookup(2, &file), S_OK);
    auto fileMob = Query<HJ::FileMobIF>(file.get(), HJ::IID_FileMobIF);
    ASSERT_TRUE(fileMob);
    std::wstring path;
    EXPECT_EQ(fileMob->GetFilePath(&path), S_OK);
    EXPECT_EQ(path, L"/media/interview.wav");
    EXPECT_EQ(file->GetPositionTimecode(25, 0, &timecode), S_OK);
    EXPECT_EQ(timecode.Text(), L"01:00:00:00");
    EXPECT_EQ(fileMob->SetURL(L"file:///x.wav"), E_NOTIMPL);
    HJ::FileMobIF* primary = nullptr;
    ASSERT_EQ(container_->GetEssenceFileMob(&primary), S_OK);
    EXPECT_TRUE(Take(primary));

    // The master mob: import settings, and no timecode of its own.
    auto masterMob = Query<HJ::MasterMobIF>(master.get(), HJ::IID_MasterMobIF);
    LONG value = 0;
    // The dominance stored as 1 is reported as 3, so the getter translates it, while the alpha
    // flag and the format -2 pass through unchanged.
    EXPECT_EQ(masterMob->GetDominance(&value), S_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(masterMob->GetIgnoreAlpha(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(masterMob->GetFormat(&value), S_OK);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(masterMob->GetInvertAlpha(&value), E_FAIL);
    EXPECT_EQ(masterMob->GetAutoDither(&value), E_NOTIMPL);
    std::vector<ULONG> ids{7};
    EXPECT_EQ(master->GetTimecodeSlotIDs(&ids), S_OK);
    EXPECT_EQ(ids, std::vector<ULONG>{7});
    EXPECT_EQ(master->GetPositionTimecode(25, 0, &timecode), E_NOTIMPL);
    HJ::Filelist* entry = nullptr;
    EXPECT_EQ(masterMob->GetFilelist(&entry), E_NOTIMPL);
    EXPECT_EQ(entry, nullptr);

    // Every wrapper is gone once the callers let go and the container closes.
    master = nullptr;
    current = nullptr;
    tape = nullptr;
    tapeMob = nullptr;
    file = nullptr;
    fileMob = nullptr;
    masterMob = nullptr;
    EXPECT_EQ(container_->Close(), S_OK);
    container_ = nullptr;
    // One interface pointer not given back above would keep this count from reaching zero, so a
    // pointer added to this test has to be cleared before this point.
    EXPECT_EQ(KO::LiveObjectCount(), 0);
}

// Puts the odd chains, locators and mob kinds into one file under IDs 20 to 30, then checks which
// result each gives and that a failure leaves the outputs null or unchanged.
TEST_F(OMFChain, BrokenChainsAndLocatorsAreClearErrors)
{
    Open([](omfHdl_t f) {
        omfObject_t descriptor = nullptr;
        // Two file mobs that are each other's source.
        omfMobObj_t mob = SourceMob(f, 20, "", "WAVD");
        ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "A1", kSoundRate, 1, Clip(f, "omfi:data:Sound", 10, 21, 1, 0), nullptr),
                  OM_ERR_NONE);
        mob = SourceMob(f, 21, "", "WAVD");
        ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "A1", kSoundRate, 1, Clip(f, "omfi:data:Sound", 10, 20, 1, 0), nullptr),
                  OM_ERR_NONE);
        // A reference to a track number the source has no track for.
        mob = SourceMob(f, 22, "Orphan", "WAVD");
        ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "A1", kSoundRate, 1, Clip(f, "omfi:data:Sound", 10, 20, 7, 0), nullptr),
                  OM_ERR_NONE);
        // Locators: two, none, one without path text.
        mob = SourceMob(f, 23, "Two", "WAVD", &descriptor);
        ASSERT_EQ(plimsol::NewLocator(f, descriptor, "WINL", "/a.wav", nullptr), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewLocator(f, descriptor, "WINL", "/b.wav", nullptr), OM_ERR_NONE);
        SourceMob(f, 24, "None", "WAVD");
        mob = SourceMob(f, 25, "Empty", "WAVD", &descriptor);
        ASSERT_EQ(plimsol::NewLocator(f, descriptor, "NETL", nullptr, nullptr), OM_ERR_NONE);
        mob = SourceMob(f, 26, "Text", "AIFD", &descriptor);
        ASSERT_EQ(plimsol::NewLocator(f, descriptor, "TXTL", "/media/c.aif", nullptr), OM_ERR_NONE);
        // A tape whose timecode track is numbered 2, which no timecode place has.
        mob = SourceMob(f, 27, "A002", "MDTP");
        TimecodeTrack(f, mob, 1, 2, 0, 25);
        // A composition and a film, which the layer has no class for.
        ASSERT_EQ(plimsol::NewMob(f, "CMOB", Id(28), "Sequence", &mob), OM_ERR_NONE);
        SourceMob(f, 29, "Film", "MDFM");
        // A source mob without media descriptor.
        ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(30), "Bare", &mob), OM_ERR_NONE);
    });
    HJ::IFPtr<HJ::MobIF> mob;
    ASSERT_EQ(Lookup(20, &mob), S_OK);
    HJ::MobIF* raw = nullptr;
    ULONG slotID = 0;
    // Mobs 20 and 21 would pass the walk back and forth forever, so it has to notice the loop and
    // end with E_FAIL.
    EXPECT_EQ(mob->FindTapeMob(1, &raw, &slotID), E_FAIL);
    EXPECT_EQ(raw, nullptr);
    std::wstring name;
    EXPECT_EQ(mob->GetSourceName(&name), E_FAIL);

    ASSERT_EQ(Lookup(22, &mob), S_OK);
    HJ::TimeCode position;
    slotID = 1;
    EXPECT_EQ(mob->FindSource(&position, &slotID, &raw, nullptr), E_UNEXPECTED);
    EXPECT_EQ(raw, nullptr);

    // A path needs exactly one locator: two or none is E_UNEXPECTED, and a single one without path
    // text is E_FAIL.
    const std::pair<std::uint32_t, HRESULT> locators[] = {{23, E_UNEXPECTED}, {24, E_UNEXPECTED}, {25, E_FAIL}};
    for (const auto& [minor, expected] : locators) {
        ASSERT_EQ(Lookup(minor, &mob), S_OK) << minor;
        std::wstring path = L"unchanged";
        EXPECT_EQ(Query<HJ::FileMobIF>(mob.get(), HJ::IID_FileMobIF)->GetFilePath(&path), expected) << minor;
        EXPECT_EQ(path, L"unchanged") << minor;
    }
    ASSERT_EQ(Lookup(26, &mob), S_OK);
    std::wstring path;
    EXPECT_EQ(Query<HJ::FileMobIF>(mob.get(), HJ::IID_FileMobIF)->GetFilePath(&path), S_OK);
    EXPECT_EQ(path, L"/media/c.aif");

    // The unknown timecode number is met while the tape mob is being made, so GetMob itself fails
    // instead of a later timecode call.
    EXPECT_EQ(Lookup(27, &mob), E_INVALIDARG);
    EXPECT_FALSE(mob);
    EXPECT_EQ(Lookup(28, &mob), E_NOTIMPL);
    EXPECT_EQ(Lookup(29, &mob), E_NOTIMPL);
    EXPECT_EQ(Lookup(30, &mob), E_NOTIMPL);
}

// ---- source clips followed down the chain ----

const omfRational_t kFilmRate{24, 1};
const omfRational_t kNtscRate{30000, 1001};

// A composition mob bound to the mob base: the layer has no composition class of its own.
class BoundComposition final : public KO::Mob {
public:
    HRESULT GetMobKind(LONG* out) override
    {
        *out = 4;
        return S_OK;
    }
    HRESULT GetPositionTimecode(LONG, LONG, HJ::TimeCode*) override { return E_NOTIMPL; }
};

void SetAppCode(omfHdl_t f, omfMobObj_t mob, std::int32_t code)
{
    ASSERT_EQ(OMWriteBaseProp(f, mob, OMMOBJAppCode, 23, 4, &code), OM_ERR_NONE);
}

// Composition 5 (24 fps) → master 1 (24 fps) → file 2 (NTSC, application code 2, a pulldown of
// phase 2 over its clip) → tape 3 "A001" (NTSC, 01:00:00:00), whose track ends the chain.
void BuildPulldownChain(omfHdl_t f)
{
    omfMobObj_t mob = SourceMob(f, 3, "A001", "MDTP");
    // Source, track and start 0 make a clip that refers to nothing. Unlike the filler in
    // BuildSoundChain it is still a source clip, so a step onto the tape has a clip to hand back.
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kNtscRate, 1, Clip(f, "omfi:data:Picture", 108000, 0, 0, 0), nullptr),
              OM_ERR_NONE);
    omfSegObj_t timecode = nullptr;
    ASSERT_EQ(plimsol::NewTimecodeClip(f, 108000, 108000, 30, false, &timecode), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 2, "TC1", kNtscRate, 1, timecode, nullptr), OM_ERR_NONE);

    mob = SourceMob(f, 2, "Take.PHYS", "CDCI");
    SetAppCode(f, mob, 2);
    omfSegObj_t mask = nullptr;
    // Four film frames become five video frames under 3:2 pulldown, so these 200 video frames hold
    // 160 film frames. The clip beneath starts at tape frame 300.
    ASSERT_EQ(plimsol::NewComponent(f, "MASK", "omfi:data:Picture", 200, &mask), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteInt32(f, mask, OMMASKPhaseOffset, 2), OM_ERR_NONE);
    // The rate given here is the OMF 1 track's; an OMF 2 effect slot keeps none.
    ASSERT_EQ(plimsol::AddEffectInput(f, mask, Clip(f, "omfi:data:Picture", 200, 3, 1, 300), kFilmRate, nullptr),
              OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kNtscRate, 1, mask, nullptr), OM_ERR_NONE);

    ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Take", &mob), OM_ERR_NONE);
    // The length of 80 counts film frames, or 100 video frames. The start of 40 is counted in the
    // file track's video frames, or 32 film frames; the positions in the tests below rest on that
    // difference.
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kFilmRate, 1, Clip(f, "omfi:data:Picture", 80, 2, 1, 40), nullptr),
              OM_ERR_NONE);

    ASSERT_EQ(plimsol::NewMob(f, "CMOB", Id(5), "Cut", &mob), OM_ERR_NONE);
    omfSegObj_t sequence = nullptr, filler = nullptr;
    ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Picture", 0, &sequence), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Picture", 10, &filler), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AppendComponent(f, sequence, filler), OM_ERR_NONE);
    // The filler takes place 0 of the sequence and this clip place 1, which is the place the tests
    // ask for. It covers 16 film frames from frame 8 of the master.
    ASSERT_EQ(plimsol::AppendComponent(f, sequence, Clip(f, "omfi:data:Picture", 16, 1, 1, 8)), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kFilmRate, 1, sequence, nullptr), OM_ERR_NONE);
}

class OMFSourceClip : public OMFChain {
protected:
    // The composition's clip at that place of its sequence.
    HJ::IFPtr<HJ::SourceClipIF> CompositionClip(std::uint32_t minor, ULONG place)
    {
        omfHdl_t file = nullptr;
        EXPECT_EQ(AsOMF(container_.get())->GetNativeHandle(&file), S_OK);
        omfMobObj_t handle = nullptr;
        // GetMob refuses compositions with E_NOTIMPL, so the handle is taken from the toolkit and
        // bound to a mob class of the test's own.
        EXPECT_EQ(omfsFindSourceMobByID(file, Id(minor), &handle), OM_ERR_NONE);
        auto* bound = new BoundComposition;
        // Kept in the fixture, so the composition outlives this function while the test walks on
        // from its clip. A second call replaces it.
        composition_ = static_cast<HJ::MobIF*>(bound);
        IUnknown* wrapper = nullptr;
        EXPECT_EQ(KO::Object::WrapHandle(handle, &wrapper), S_OK);
        EXPECT_EQ(bound->InitializeMob(wrapper, nullptr, container_.get()), S_OK);
        wrapper->Release();
        return ClipOf(composition_.get(), place);
    }
    // The clip at that place of the mob's first track: its lone segment, or a sequence's component,
    // or a pulldown's input.
    static HJ::IFPtr<HJ::SourceClipIF> ClipOf(HJ::MobIF* mob, ULONG place)
    {
        HJ::SlotIF* rawSlot = nullptr;
        EXPECT_EQ(mob->LookupSlotByID(1, &rawSlot), S_OK);
        HJ::SegmentIF* rawSegment = nullptr;
        EXPECT_EQ(Take(rawSlot)->GetSegment(&rawSegment), S_OK);
        auto segment = Take(rawSegment);
        // The order of the queries decides what place means: it picks a component of a sequence,
        // and is ignored for a pulldown, which has one input, and for a lone clip. A segment of
        // none of these kinds gives an empty pointer.
        if (auto sequence = Query<HJ::SequenceIF>(segment.get(), HJ::IID_SequenceIF)) {
            HJ::ComponentIF* rawComponent = nullptr;
            EXPECT_EQ(sequence->GetComponentAt(place, &rawComponent), S_OK);
            return Query<HJ::SourceClipIF>(Take(rawComponent).get(), HJ::IID_SourceClipIF);
        }
        if (auto pulldown = Query<HJ::PulldownIF>(segment.get(), HJ::IID_PulldownIF)) {
            HJ::SegmentIF* rawInput = nullptr;
            EXPECT_EQ(pulldown->GetInputSegment(&rawInput), S_OK);
            return Query<HJ::SourceClipIF>(Take(rawInput).get(), HJ::IID_SourceClipIF);
        }
        return Query<HJ::SourceClipIF>(segment.get(), HJ::IID_SourceClipIF);
    }
    void TearDown() override
    {
        // The composition was bound to the container, so it goes first, before the base fixture
        // drops the container.
        composition_ = nullptr;
        OMFChain::TearDown();
    }
    HJ::IFPtr<HJ::MobIF> composition_;
};

TEST_F(OMFSourceClip, FollowsTheReferenceToTheMasterFileAndTape)
{
    Open(BuildPulldownChain);
    auto clip = CompositionClip(5, 1);
    ASSERT_TRUE(clip);

    // One step at a time, the position travelling in the caller's frame base: 8 frames into the
    // master, then through the file's video frames (3:2, phase 2) and the tape's 300 frames, back in film frames.
    struct Step {
        LONG kind;
        const wchar_t* name;
        int fps;
        LONGLONG position;
    };
    // Traced with 3:2 pulldown: the first step gives 8. The master's start of 40 video frames is
    // 32 film frames, and 8 + 32 = 40. At the file, 40 film frames are 50 video frames, plus the
    // tape start of 300 makes 350, and 350 * 4 / 5 = 280.
    const Step steps[] = {{3, L"Take", 24, 8}, {2, L"Take.PHYS", 24, 40}, {1, L"A001", 24, 280}};
    HJ::TimeCode position;
    HJ::TimeCode length;
    for (const Step& step : steps) {
        HJ::MobIF* rawMob = nullptr;
        HJ::SourceClipIF* rawNext = nullptr;
        ASSERT_EQ(clip->FollowReference(&position, nullptr, &length, &rawMob, &rawNext), S_OK) << step.name;
        auto mob = Take(rawMob);
        clip = Take(rawNext);
        ASSERT_TRUE(mob && clip);
        LONG kind = 0;
        std::wstring name;
        EXPECT_EQ(mob->GetMobKind(&kind), S_OK);
        EXPECT_EQ(kind, step.kind);
        EXPECT_EQ(mob->GetName(&name), S_OK);
        EXPECT_EQ(name, step.name);
        EXPECT_EQ(position.GetFPS(), step.fps) << step.name;
        EXPECT_EQ(position.Position(), step.position) << step.name;
        EXPECT_EQ(length.GetFPS(), 24) << step.name;
        EXPECT_EQ(length.Position(), 16) << step.name;
    }
    // The tape's clip points nowhere: the chain ends there.
    HJ::MobIF* rawMob = nullptr;
    HJ::SourceClipIF* rawNext = nullptr;
    EXPECT_EQ(clip->FollowReference(&position, nullptr, nullptr, &rawMob, &rawNext), E_FAIL);
    EXPECT_EQ(rawMob, nullptr);
    EXPECT_EQ(rawNext, nullptr);
    EXPECT_EQ(clip->FollowReference(nullptr, nullptr, nullptr, &rawMob, &rawNext), E_POINTER);
    EXPECT_EQ(clip->FollowReference(&position, nullptr, nullptr, nullptr, &rawNext), E_POINTER);

    // The walks from the composition: its master, and the tape at the end.
    clip = CompositionClip(5, 1);
    HJ::MasterMobIF* rawMaster = nullptr;
    ASSERT_EQ(clip->GetMasterMob(&rawMaster), S_OK);
    std::wstring name;
    EXPECT_EQ(Take(rawMaster)->GetName(&name), S_OK);
    EXPECT_EQ(name, L"Take");
    HJ::MobIF* rawPhysical = nullptr;
    // The physical source is the far end of the chain, past the file mob at which
    // GetSourceTimecodes stops.
    ASSERT_EQ(clip->GetPhysicalSourceMob(&rawPhysical), S_OK);
    EXPECT_EQ(Take(rawPhysical)->GetName(&name), S_OK);
    EXPECT_EQ(name, L"A001");
}

TEST_F(OMFSourceClip, SourceTimecodesAndRangeAcrossThePulldown)
{
    Open(BuildPulldownChain);
    HJ::IFPtr<HJ::MobIF> master;
    ASSERT_EQ(Lookup(1, &master), S_OK);
    auto clip = ClipOf(master.get(), 0);
    ASSERT_TRUE(clip);

    // The walk stops at the file mob (application code 2), whose timecode comes from the tape:
    // 40 film frames into the file are 50 video frames past tape frame 300, for 80 film frames.
    HJ::TimeCode start, end;
    // The file's 40 video frames plus the tape start of 300 are 340 frames, 11 seconds and 10
    // frames. The clip's 80 film frames last 100 video frames, so the end is 440, 14 seconds and
    // 20 frames. Both count from the tape's 01:00:00:00.
    ASSERT_EQ(clip->GetSourceTimecodes(30, &start, &end), S_OK);
    EXPECT_EQ(start.GetFPS(), 30);
    EXPECT_EQ(start.Text(), L"01:00:11:10");
    EXPECT_EQ(end.Text(), L"01:00:14:20");
    EXPECT_EQ(clip->GetSourceTimecodes(30, nullptr, &end), E_POINTER);
    // A master mob's clip reaches no master mob below it.
    HJ::TimeCode in, out;
    EXPECT_EQ(clip->GetSourceRange(24, &in, &out), E_FAIL);
    HJ::MasterMobIF* none = nullptr;
    EXPECT_EQ(clip->GetMasterMob(&none), E_FAIL);
    EXPECT_EQ(none, nullptr);

    // From the composition the walk ends at the master: the clip's 16 frames there.
    auto cut = CompositionClip(5, 1);
    ASSERT_EQ(cut->GetSourceRange(24, &in, &out), S_OK);
    EXPECT_EQ(in.GetFPS(), 24);
    // The range is counted from the clip's own first frame, so it begins at 0 although the clip
    // starts 8 frames into the master. At 30 fps the 16 film frames become 16 * 5 / 4 = 20.
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(out.Position(), 16);
    ASSERT_EQ(cut->GetSourceRange(30, &in, &out), S_OK);
    EXPECT_EQ(out.GetFPS(), 30);
    EXPECT_EQ(out.Position(), 20);
    EXPECT_EQ(cut->GetSourceRange(30, &in, nullptr), E_POINTER);
    // The master mob keeps no timecode of its own.
    EXPECT_EQ(cut->GetSourceTimecodes(30, &start, &end), E_NOTIMPL);
}

TEST_F(OMFSourceClip, EffectSlotsTakeTheRateOfTheTrackHoldingTheEffect)
{
    Open(BuildPulldownChain);
    HJ::IFPtr<HJ::MobIF> file;
    ASSERT_EQ(Lookup(2, &file), S_OK);
    HJ::SlotIF* rawSlot = nullptr;
    ASSERT_EQ(file->LookupSlotByID(1, &rawSlot), S_OK);
    HJ::SegmentIF* rawSegment = nullptr;
    ASSERT_EQ(Take(rawSlot)->GetSegment(&rawSegment), S_OK);
    // The segment is held just for this statement; the query's result keeps its own reference to
    // the object, so the pulldown lives on.
    auto pulldown = Query<HJ::PulldownIF>(Take(rawSegment).get(), HJ::IID_PulldownIF);
    ASSERT_TRUE(pulldown);
    HJ::TimeCode rate;
    ASSERT_EQ(pulldown->GetInputEditRate(&rate), S_OK);
    // The input was added with the film rate, yet the answer is 30: the rate is that of the file's
    // NTSC track, 30000/1001, named by its whole frame count of 30. Position 0 shows that just a
    // rate is told.
    EXPECT_EQ(rate.GetFPS(), 30);
    EXPECT_EQ(rate.Position(), 0);

    // The clip under the pulldown tells its start in that rate.
    auto clip = ClipOf(file.get(), 0);
    ASSERT_TRUE(clip);
    HJ::SourcePosition position;
    ASSERT_EQ(clip->GetSourcePosition(&position), S_OK);
    EXPECT_EQ(position.mobID, HJ::MobID(Id(3)));
    EXPECT_EQ(position.slotID, 1u);
    EXPECT_EQ(position.start.GetFPS(), 30);
    EXPECT_EQ(position.start.Position(), 300);
}

TEST_F(OMFSourceClip, DanglingReferencesAndCyclesAreRefused)
{
    Open([](omfHdl_t f) {
        // Two file mobs that are each other's source, and a clip into a mob the file lacks.
        omfMobObj_t mob = SourceMob(f, 20, "", "CDCI");
        ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kVideoRate, 1, Clip(f, "omfi:data:Picture", 10, 21, 1, 0), nullptr),
                  OM_ERR_NONE);
        mob = SourceMob(f, 21, "", "CDCI");
        ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kVideoRate, 1, Clip(f, "omfi:data:Picture", 10, 20, 1, 0), nullptr),
                  OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewMob(f, "CMOB", Id(5), "Cut", &mob), OM_ERR_NONE);
        omfSegObj_t sequence = nullptr;
        ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Picture", 0, &sequence), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, Clip(f, "omfi:data:Picture", 10, 20, 1, 0)), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, Clip(f, "omfi:data:Picture", 10, 99, 1, 0)), OM_ERR_NONE);
        // A clip that starts past the end of the track it names.
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, Clip(f, "omfi:data:Picture", 10, 20, 1, 50)), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kVideoRate, 1, sequence, nullptr), OM_ERR_NONE);
    });
    HJ::TimeCode first, second;
    // Place 0 leads into the loop of mobs 20 and 21, place 1 to mob 99, which the file lacks; both
    // end the walks with E_FAIL.
    for (const ULONG place : {0u, 1u}) {
        auto clip = CompositionClip(5, place);
        ASSERT_TRUE(clip) << place;
        EXPECT_EQ(clip->GetSourceTimecodes(25, &first, &second), E_FAIL) << place;
        EXPECT_EQ(clip->GetSourceRange(25, &first, &second), E_FAIL) << place;
        HJ::MasterMobIF* master = nullptr;
        EXPECT_EQ(clip->GetMasterMob(&master), E_FAIL) << place;
        EXPECT_EQ(master, nullptr);
    }
    // A failed step hands nothing back and leaves the position, offset and length as they were.
    for (const ULONG place : {1u, 2u}) {
        // Place 1 names a missing mob; place 2 starts at frame 50 of a track that is 10 frames
        // long. Place 0 is left out, because its first step reaches a mob and a track that exist.
        auto clip = CompositionClip(5, place);
        // Three different values other than zero, so a value that is cleared, overwritten or
        // swapped would show.
        HJ::TimeCode position(25, false, 0, 0, 0, 3);
        HJ::TimeCode offset(25, false, 0, 0, 0, 1);
        HJ::TimeCode length(25, false, 0, 0, 0, 2);
        HJ::MobIF* mob = nullptr;
        HJ::SourceClipIF* next = nullptr;
        EXPECT_EQ(clip->FollowReference(&position, &offset, &length, &mob, &next), E_FAIL) << place;
        EXPECT_EQ(mob, nullptr);
        EXPECT_EQ(next, nullptr);
        EXPECT_EQ(position.Position(), 3);
        EXPECT_EQ(offset.Position(), 1);
        EXPECT_EQ(length.Position(), 2);
    }
}

} // namespace
