// Master, file and tape mobs of OMF files and the walk down their source chain.
#include "omf_test_file.h"

#include "tessel/omf/mobs.h"
#include "tessel/omf/segments.h"

#include <memory>
#include <vector>

namespace {

using namespace omf_test;

const omfRational_t kSoundRate{48000, 1};
const omfRational_t kVideoRate{25, 1};

omfSegObj_t Clip(omfHdl_t f, const char* kind, omfLength_t length, std::uint32_t source, omfTrackID_t track,
                 omfPosition_t start)
{
    omfSegObj_t clip = nullptr;
    EXPECT_EQ(plimsol::NewSourceClip(f, kind, length, Id(source), track, start, &clip), OM_ERR_NONE);
    return clip;
}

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
    omfSegObj_t filler = nullptr;
    ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Sound", 48000 * 3600, &filler), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "A1", kSoundRate, 1, filler, nullptr), OM_ERR_NONE);
    TimecodeTrack(f, mob, 2, 1, 90000, 25);
    TimecodeTrack(f, mob, 3, 10, 90000 + 25 * 60, 25);
}

class OMFChain : public Folder {
protected:
    void Open(const std::function<void(omfHdl_t)>& build, omfFileRev_t revision = kOmfRev2x)
    {
        const fs::path path = folder_ / "chain.omf";
        WriteFile(path, revision, build);
        container_ = OpenForReading(path);
        ASSERT_TRUE(container_);
    }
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
    std::unique_ptr<HJ::TapeVitals> vitals(rawVitals);
    ASSERT_TRUE(vitals);
    EXPECT_EQ(vitals->m_tapeName, L"A001");
    HJ::TimeCode alternate;
    EXPECT_EQ(vitals->GetTimecodeAlt25(alternate), S_OK);
    EXPECT_EQ(alternate.Text(), L"01:01:00:00");
    EXPECT_EQ(vitals->GetTimecodeAlt24(alternate), S_FALSE);

    HJ::TimeCode timecode;
    EXPECT_EQ(tape->GetPositionTimecode(25, 0, &timecode), S_OK);
    EXPECT_EQ(timecode.Text(), L"01:00:00:00");
    EXPECT_EQ(tape->GetPositionTimecode(25, 1, &timecode), S_OK);
    EXPECT_EQ(timecode.Text(), L"01:01:00:00");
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
    EXPECT_EQ(KO::LiveObjectCount(), 0);
}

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
    EXPECT_EQ(mob->FindTapeMob(1, &raw, &slotID), E_FAIL);
    EXPECT_EQ(raw, nullptr);
    std::wstring name;
    EXPECT_EQ(mob->GetSourceName(&name), E_FAIL);

    ASSERT_EQ(Lookup(22, &mob), S_OK);
    HJ::TimeCode position;
    slotID = 1;
    EXPECT_EQ(mob->FindSource(&position, &slotID, &raw, nullptr), E_UNEXPECTED);
    EXPECT_EQ(raw, nullptr);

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

    EXPECT_EQ(Lookup(27, &mob), E_INVALIDARG);
    EXPECT_FALSE(mob);
    EXPECT_EQ(Lookup(28, &mob), E_NOTIMPL);
    EXPECT_EQ(Lookup(29, &mob), E_NOTIMPL);
    EXPECT_EQ(Lookup(30, &mob), E_NOTIMPL);
}

} // namespace
