/*
 * Stores of OMF objects are built with the plimsol builder, saved, opened again and compared value
 * by value with what went in, in both file revisions. BuildStore supplies the content for the
 * read-back and modify tests, so its numbers and the expectations there must change together. A
 * second group writes stores byte by byte through RawStore, damages one field and checks the
 * status that opening gives and that the file stays as it was. The last group runs plimsol-wrap
 * and plimsol-dump as programs on WAVE and AIFF files, then opens the result through the same OMF
 * calls.
 */
#include <plimsol/builder.h>
#include <plimsol/omf_toolkit.h>

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace media = tovaline_test::media;

// Binary mode matters because results are compared byte for byte. A file that cannot be opened
// reads as an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Existing content is replaced, so one path can serve several cases in turn. The stream closes on
// return, which puts the bytes in the file before the next call opens it.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// These identifiers differ in their last number, which follows the order in which BuildStore
// creates the mobs. The read-back test expects a search to give them in that same order, so a mob
// added or moved in BuildStore needs the same change there.
const omfUID_t kMaster{1, 100, 1};
const omfUID_t kFile{1, 100, 2};
const omfUID_t kStill{1, 100, 3};
const omfUID_t kWave{1, 100, 4};
const omfUID_t kAiff{1, 100, 5};
const omfUID_t kTape{1, 100, 6};
const omfUID_t kFilm{1, 100, 7};
const omfUID_t kComp{1, 100, 8};
const omfRational_t kVideoRate{25, 1};
const omfRational_t kSoundRate{48000, 1};
// Eleven offsets describe ten frames: entry n is where frame n starts, and the last one closes the
// tenth frame, which runs from 13500 to 14000. SetFrameIndex is given the frame count, 10, so the
// array must hold one value more than that count.
const std::vector<omfInt64> kTenFrames = {4096, 5000, 6100, 7000, 8200, 9000, 10100, 11000, 12000, 13500, 14000};
// The smallest index has the same shape: one frame from 512 to 2560, so two offsets for a count of
// 1.
const std::vector<omfInt64> kOneFrame = {512, 2560};

// Everything the OMF layer reads, in the layout of the file's revision.
void BuildStore(omfHdl_t f, omfFileRev_t revision, omfProperty_t appCode)
{
    // These handles are reused from mob to mob: a later NewDescriptor or NewTrack attaches to
    // whichever object was assigned last, so the order of the calls decides what belongs to what.
    omfMobObj_t mob = nullptr;
    omfObject_t d = nullptr, seg = nullptr, c = nullptr;

    ASSERT_EQ(plimsol::NewMob(f, "MMOB", kMaster, "Master one", &mob), OM_ERR_NONE);
    // The arguments after the data kind are the length, the source mob, its track and the start
    // within it. The source is named by identifier, so the clip can point to kFile before that mob
    // has been created.
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 10, kFile, 1, 0, &seg), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kVideoRate, 1, seg, nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Sound", 10, kWave, 1, 0, &seg), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 2, "A1", kVideoRate, 1, seg, nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Sound", 10, kAiff, 1, 0, &seg), OM_ERR_NONE);
    // The track identifier, 3, and the physical number, 2, are separate values. This is the second
    // sound track but the third track of the mob, and the read-back test checks both numbers.
    ASSERT_EQ(plimsol::NewTrack(f, mob, 3, "A2", kVideoRate, 2, seg, nullptr), OM_ERR_NONE);
    const std::int32_t code = 0x1234;
    // The value goes in as four raw bytes under the handle that SetUp registered, not under the
    // fixed OMMOBJAppCode. The read-back test checks that the fixed property stays absent.
    ASSERT_EQ(OMWriteBaseProp(f, mob, appCode, 23, 4, &code), OM_ERR_NONE);
    omfObject_t list = nullptr, members = nullptr;
    ASSERT_EQ(plimsol::AttributeList(f, mob, &list), OM_ERR_NONE);
    // An object attribute carries a list of its own, handed back in members. The next two
    // attributes go into that inner list, so after reading, the mob's own list has one entry and
    // the inner one has two.
    ASSERT_EQ(plimsol::AddAttribute(f, list, "_USER", kOMFObjectAttribute, 0, nullptr, &members), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AddAttribute(f, members, "Scene", kOMFStringAttribute, 0, "12A", nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AddAttribute(f, members, "Take", kOMFIntegerAttribute, 3, nullptr, nullptr), OM_ERR_NONE);

    // A picture file mob with a ten-frame index, a one-frame still, two sound files.
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", kFile, "Picture file", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "CDCI", &d), OM_ERR_NONE);
    ASSERT_EQ(plimsol::SetFrameIndex(f, d, kTenFrames.data(), 10), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteRational(f, d, OMMDFLSampleRate, kVideoRate), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteLength(f, d, OMMDFLLength, 10), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteLayoutType(f, d, OMDIDDFrameLayout, kSeparateFields), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteString(f, d, OMDIDDCompression, "AVR77"), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteObjectTag(f, d, 0x7000, "JFIF"), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewLocator(f, d, "WINL", "C:\\media\\picture.omf", nullptr), OM_ERR_NONE);
    // The clip starts 250 frames into track 1 of the tape, the track with the timecode. At 25
    // frames per second that is ten seconds after the tape's start.
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 10, kTape, 1, 250, &seg), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, nullptr, kVideoRate, 1, seg, nullptr), OM_ERR_NONE);

    ASSERT_EQ(plimsol::NewMob(f, "SMOB", kStill, "Still", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "DIDD", &d), OM_ERR_NONE);
    ASSERT_EQ(plimsol::SetFrameIndex(f, d, kOneFrame.data(), 1), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewLocator(f, d, "TXTL", "/media/still.omf", nullptr), OM_ERR_NONE);

    ASSERT_EQ(plimsol::NewMob(f, "SMOB", kWave, "Wave file", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "WAVD", &d), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteRational(f, d, OMMDFLSampleRate, kSoundRate), OM_ERR_NONE);
    // This locator has no path on purpose: the read-back test expects OM_ERR_NO_PATH_TEXT when it
    // asks for one.
    ASSERT_EQ(plimsol::NewLocator(f, d, "NETL", nullptr, nullptr), OM_ERR_NONE);
    // A length counts units of its own track's rate. At 48000 per second, 19200 samples last 0.4
    // seconds, the same as the ten frames at 25 per second that the master mob takes from this
    // file.
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Sound", 19200, kTape, 2, 0, &seg), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, nullptr, kSoundRate, 1, seg, nullptr), OM_ERR_NONE);

    // A mob with a descriptor but no track and no locator must still be saved and found as a file
    // mob.
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", kAiff, "Aiff file", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "AIFD", &d), OM_ERR_NONE);

    // The tape: a timecode track and a picture track numbered -1.
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", kTape, "TAPE_001", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "MDTP", &d), OM_ERR_NONE);
    // The length and the start are both 90000. At 25 frames per second the start is 3600 seconds,
    // or 01:00:00:00.
    ASSERT_EQ(plimsol::NewTimecodeClip(f, 90000, 90000, 25, false, &seg), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "TC1", kVideoRate, 1, seg, nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Picture", 90000, &seg), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 2, "V1", kVideoRate, -1, seg, nullptr), OM_ERR_NONE);

    ASSERT_EQ(plimsol::NewMob(f, "SMOB", kFilm, "Film", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "MDFM", &d), OM_ERR_NONE);

    // A composition: filler, source clip, pulldown, effect, selector, timecode in one sequence.
    ASSERT_EQ(plimsol::NewMob(f, "CMOB", kComp, "Sequence", &mob), OM_ERR_NONE);
    omfObject_t sequence = nullptr;
    // The order of the AppendComponent calls below is the order in time. The sequence stores no
    // start for its parts: the reader gets each offset by adding up the lengths before it.
    ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Picture", 0, &sequence), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Picture", 5, &c), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AppendComponent(f, sequence, c), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 7, kMaster, 1, 2, &c), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AppendComponent(f, sequence, c), OM_ERR_NONE);
    omfObject_t mask = nullptr, inner = nullptr, definition = nullptr;
    // The component's length, 8, is what counts in the sequence, while its input is 10 long and
    // has a rate of 24/1. The differing numbers show whether a reader has taken the value from the
    // component or from its input.
    ASSERT_EQ(plimsol::NewComponent(f, "MASK", "omfi:data:Picture", 8, &mask), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteInt32(f, mask, OMMASKPhaseOffset, 2), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 10, kMaster, 1, 0, &inner), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AddEffectInput(f, mask, inner, omfRational_t{24, 1}, nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AppendComponent(f, sequence, mask), OM_ERR_NONE);
    omfObject_t effect = nullptr;
    // The definition is an object of its own that the effect refers to, so it has to exist before
    // the reference is written below.
    ASSERT_EQ(plimsol::NewEffectDef(f, "omfi:effect:SimpleVideoDissolve", "Dissolve", false, &definition), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewComponent(f, "TRKG", "omfi:data:Picture", 9, &effect), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteObjRef(f, effect, OMEFFEEffectDef, definition), OM_ERR_NONE);
    for (int input = 0; input < 2; ++input) {
        // The inputs are 9 and 10 long so that the read-back test can tell the first from the
        // second and notice a swapped order.
        ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Picture", 9 + input, &inner), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AddEffectInput(f, effect, inner, kVideoRate, nullptr), OM_ERR_NONE);
    }
    ASSERT_EQ(plimsol::AppendComponent(f, sequence, effect), OM_ERR_NONE);
    omfObject_t selector = nullptr;
    ASSERT_EQ(plimsol::NewComponent(f, "SLCT", "omfi:data:Picture", 4, &selector), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 4, kMaster, 1, 20, &inner), OM_ERR_NONE);
    // A selector holds its chosen segment through a single reference rather than through an input
    // list. The start of 20 occurs in no other clip here, which identifies this one when it is
    // read back.
    ASSERT_EQ(omfsWriteObjRef(f, selector, OMSLCTSelected, inner), OM_ERR_NONE);
    ASSERT_EQ(plimsol::AppendComponent(f, sequence, selector), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kVideoRate, 1, sequence, nullptr), OM_ERR_NONE);
    // The length of 33 matches the picture track: 5 + 7 + 8 + 9 + 4. Drop-frame timecode counts 30
    // frames to the second while its track runs at 30000/1001.
    ASSERT_EQ(plimsol::NewTimecodeClip(f, 33, 3600 * 30, 30, true, &seg), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 2, "TC1", omfRational_t{30000, 1001}, 1, seg, nullptr), OM_ERR_NONE);

    omfMobObj_t primary = nullptr;
    // The lookup works on a file still being built, but the mob must have been created already, so
    // this step comes after the mobs.
    ASSERT_EQ(omfsFindSourceMobByID(f, kFile, &primary), OM_ERR_NONE);
    ASSERT_EQ(plimsol::SetPrimaryMob(f, primary), OM_ERR_NONE);
    (void)revision;
}

// A null criteria pointer matches every mob. The identifiers come back in the order the iterator
// gives them, and callers rely on that order. EXPECT is used in these value-returning helpers
// because a failing ASSERT needs a function that returns void.
std::vector<omfUID_t> Search(omfHdl_t f, const omfSearchCrit_t* criteria)
{
    std::vector<omfUID_t> found;
    omfIterHdl_t it = nullptr;
    EXPECT_EQ(omfiIteratorAlloc(f, &it), OM_ERR_NONE);
    omfMobObj_t mob = nullptr;
    while (omfiGetNextMob(it, criteria, &mob) == OM_ERR_NONE) {
        omfUID_t id;
        EXPECT_EQ(omfiMobGetMobID(f, mob, &id), OM_ERR_NONE);
        found.push_back(id);
    }
    EXPECT_EQ(omfiIteratorDispose(f, it), OM_ERR_NONE);
    return found;
}

std::vector<omfUID_t> OfKind(omfHdl_t f, omfMobKind_t kind)
{
    omfSearchCrit_t criteria;
    // The tag says which member of the criteria counts, so the tag and its matching member are set
    // together.
    criteria.searchTag = kByMobKind;
    criteria.mobKind = kind;
    return Search(f, &criteria);
}

// Despite the name of the call it uses, this also finds master and composition mobs, and the tests
// below use it for both. If nothing is found the test is marked as failed and the null handle is
// returned.
omfMobObj_t MobOf(omfHdl_t f, omfUID_t id)
{
    omfMobObj_t mob = nullptr;
    EXPECT_EQ(omfsFindSourceMobByID(f, id, &mob), OM_ERR_NONE);
    return mob;
}

std::string StringOf(omfHdl_t f, omfObject_t o, omfProperty_t p)
{
    // The zeroed buffer makes the result an empty string if the read fails without writing. The
    // property number is added to the message because the helper's own line would not tell which
    // read went wrong.
    char text[260] = {};
    EXPECT_EQ(omfsReadString(f, o, p, text, sizeof text), OM_ERR_NONE) << "property " << p;
    return text;
}

// The index counts from 0, unlike the Nth calls of the OMF layer, which count from 1. A fresh
// iterator is advanced index + 1 times, so index 2 takes three steps and gives the third slot.
omfObject_t SlotAt(omfHdl_t f, omfMobObj_t mob, int index)
{
    omfIterHdl_t it = nullptr;
    omfMSlotObj_t slot = nullptr;
    EXPECT_EQ(omfiIteratorAlloc(f, &it), OM_ERR_NONE);
    for (int i = 0; i <= index; ++i)
        EXPECT_EQ(omfiMobGetNextSlot(it, mob, nullptr, &slot), OM_ERR_NONE);
    omfiIteratorDispose(f, it);
    return slot;
}

// Each test of this fixture runs once per file revision, with its own folder, session and
// registered property. The session outlives a file's closing, so a test can save and open again
// with the same handles for dynamic properties.
class StoreRevision : public ::testing::TestWithParam<omfFileRev_t> {
protected:
    void SetUp() override
    {
        folder_ = tovaline_test::MakeTempFolder("plimsol-store");
        path_ = (folder_ / "store.omf").string();
        ASSERT_EQ(omfsBeginSession(nullptr, &session_), OM_ERR_NONE);
        // The network locator is a class the session declares, as the interchange library does.
        ASSERT_EQ(omfsNewClass(session_, 0, 1, "NETL", "LOCR"), OM_ERR_NONE);
        // The handle is known at run time only and belongs to this name, class and type. It is
        // kept in the fixture because BuildStore writes with it and the read-back test reads with
        // it.
        ASSERT_EQ(omfsRegisterDynamicProp(session_, 2, "AppCode", "MOBJ", 23, 1, &appCode_), OM_ERR_NONE);
    }
    // GoogleTest calls this after a failed ASSERT as well, so the session and the folder are also
    // cleaned up when a test stops early.
    void TearDown() override
    {
        omfsEndSession(session_);
        fs::remove_all(folder_);
    }

    fs::path folder_;
    std::string path_;
    omfSessionHdl_t session_ = nullptr;
    omfProperty_t appCode_ = 0;
};

TEST_P(StoreRevision, EveryValueReadsBackAfterSaving)
{
    const omfFileRev_t revision = GetParam();
    omfHdl_t f = nullptr;
    ASSERT_EQ(omfsCreateFile(path_.c_str(), session_, revision, &f), OM_ERR_NONE);
    BuildStore(f, revision, appCode_);
    // A failing ASSERT inside BuildStore leaves that function and not this test. Without this
    // check the test would go on with a half-built store and report errors that only follow from
    // the first.
    if (HasFatalFailure())
        return;
    // Closing is what saves. From the next line on, the values come from the file and not from the
    // objects built in memory.
    ASSERT_EQ(omfsCloseFile(f), OM_ERR_NONE);

    ASSERT_EQ(omfsOpenFile(path_.c_str(), session_, &f), OM_ERR_NONE);
    omfFileRev_t rev = -1;
    ASSERT_EQ(omfsFileGetRev(f, &rev), OM_ERR_NONE);
    EXPECT_EQ(rev, revision);
    omfObject_t head = nullptr;
    ASSERT_EQ(omfsGetHeadObject(f, &head), OM_ERR_NONE);

    // Mobs in file order, and the searches by kind and identifier.
    const std::vector<omfUID_t> all = {kMaster, kFile, kStill, kWave, kAiff, kTape, kFilm, kComp};
    EXPECT_EQ(Search(f, nullptr), all);
    EXPECT_EQ(OfKind(f, kAllMob), all);
    EXPECT_EQ(OfKind(f, kMasterMob), std::vector<omfUID_t>{kMaster});
    EXPECT_EQ(OfKind(f, kFileMob), (std::vector<omfUID_t>{kFile, kStill, kWave, kAiff}));
    EXPECT_EQ(OfKind(f, kTapeMob), std::vector<omfUID_t>{kTape});
    EXPECT_EQ(OfKind(f, kFilmMob), std::vector<omfUID_t>{kFilm});
    omfSearchCrit_t byID;
    byID.searchTag = kByMobID;
    byID.mobID = kTape;
    EXPECT_EQ(Search(f, &byID), std::vector<omfUID_t>{kTape});
    // An identifier that no mob has is an ordinary answer and not an error: the search is empty,
    // and omfiIsMobInFile returns false with OM_ERR_NONE. Starting status at -1 proves that the
    // call has set it.
    byID.mobID = omfUID_t{9, 9, 9};
    EXPECT_TRUE(Search(f, &byID).empty());
    omfMobObj_t none = nullptr;
    omfErr_t status = -1;
    EXPECT_FALSE(omfiIsMobInFile(f, byID.mobID, &none, &status));
    EXPECT_EQ(status, OM_ERR_NONE);

    // The primary file mob, where the revision keeps it.
    if (revision == kOmfRev2x) {
        EXPECT_EQ(omfsLengthObjIndex(f, head, OMHEADObjectSpine), 0);
        ASSERT_EQ(omfsLengthObjRefArray(f, head, OMHEADPrimaryMobs), 1);
        omfObject_t primary = nullptr;
        omfUID_t id;
        ASSERT_EQ(omfsGetNthObjRefArray(f, head, OMHEADPrimaryMobs, &primary, 1), OM_ERR_NONE);
        ASSERT_EQ(omfsReadUID(f, primary, OMMOBJMobID, &id), OM_ERR_NONE);
        EXPECT_EQ(id, kFile);
    } else {
        ASSERT_EQ(omfsLengthObjIndex(f, head, OMHEADObjectSpine), 1);
        omfUID_t id;
        ASSERT_EQ(omfsGetNthObjIndex(f, head, OMHEADObjectSpine, &id, 1), OM_ERR_NONE);
        EXPECT_EQ(id, kFile);
        // Indexes start at 1, so with one entry 2 is the first that must be refused.
        EXPECT_EQ(omfsGetNthObjIndex(f, head, OMHEADObjectSpine, &id, 2), OM_ERR_BAD_INDEX);
    }

    // The master mob: name, kinds, its dynamic "AppCode", tracks, attributes.
    omfMobObj_t master = MobOf(f, kMaster);
    char name[64] = {};
    ASSERT_EQ(omfiMobGetInfo(f, master, nullptr, sizeof name, name, nullptr, nullptr), OM_ERR_NONE);
    EXPECT_STREQ(name, "Master one");
    EXPECT_TRUE(omfiIsAMasterMob(f, master, &status));
    EXPECT_FALSE(omfiIsAFileMob(f, master, &status));
    EXPECT_FALSE(omfiIsASourceMob(f, master, &status));
    std::int32_t code = 0;
    ASSERT_EQ(OMReadBaseProp(f, master, appCode_, 23, 4, &code), OM_ERR_NONE);
    EXPECT_EQ(code, 0x1234);
    // The same class and the same value type do not make the fixed property an alias of the
    // registered one.
    EXPECT_EQ(OMReadBaseProp(f, master, OMMOBJAppCode, 23, 4, &code), OM_ERR_PROP_NOT_PRESENT);
    omfInt32 slots = 0;
    ASSERT_EQ(omfiMobGetNumSlots(f, master, &slots), OM_ERR_NONE);
    EXPECT_EQ(slots, 3);
    // V1 and A1 both have the physical number 1, so this number does not identify a track within
    // the mob. The track identifier checked in the loop does.
    const std::vector<omfInt16> physical = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        omfObject_t track = SlotAt(f, master, i);
        omfInt16 number = 0;
        ASSERT_EQ(omfsReadInt16(f, track, OMTRAKPhysicalNum, &number), OM_ERR_NONE);
        EXPECT_EQ(number, physical[i]);
        omfTrackID_t id = 0;
        omfSegObj_t segment = nullptr;
        omfRational_t rate;
        ASSERT_EQ(omfiTrackGetInfo(f, master, track, &rate, 0, nullptr, nullptr, &id, &segment), OM_ERR_NONE);
        EXPECT_EQ(id, i + 1);
        EXPECT_EQ(rate.numerator, 25);
        omfDDefObj_t kind = nullptr;
        ASSERT_EQ(omfiComponentGetInfo(f, segment, &kind, nullptr), OM_ERR_NONE);
        EXPECT_EQ(omfiIsPictureKind(f, kind, 0, &status), i == 0);
        EXPECT_EQ(omfiIsSoundKind(f, kind, 0, &status), i != 0);
        EXPECT_TRUE(omfiIsASourceClip(f, segment, &status));
        omfUID_t source;
        ASSERT_EQ(omfiSourceClipGetInfo(f, segment, nullptr, nullptr, &source, nullptr, nullptr), OM_ERR_NONE);
        EXPECT_EQ(source, (std::vector<omfUID_t>{kFile, kWave, kAiff}[i]));
    }
    omfObject_t list = nullptr, attribute = nullptr, members = nullptr;
    const omfProperty_t attributes = revision == kOmfRev2x ? OMMOBJUserAttributes : OMCPNTAttributes;
    // The attribute list belongs to one property in revision 2 and to another in the older layout.
    // Asking for the other revision's property first shows that the builder wrote just one of
    // them.
    EXPECT_EQ(omfsReadObjRef(f, master, revision == kOmfRev2x ? OMCPNTAttributes : OMMOBJUserAttributes, &list),
              OM_ERR_PROP_NOT_PRESENT);
    ASSERT_EQ(omfsReadObjRef(f, master, attributes, &list), OM_ERR_NONE);
    ASSERT_EQ(omfsLengthObjRefArray(f, list, OMATTRAttrRefs), 1);
    ASSERT_EQ(omfsGetNthObjRefArray(f, list, OMATTRAttrRefs, &attribute, 1), OM_ERR_NONE);
    EXPECT_EQ(StringOf(f, attribute, OMATTBName), "_USER");
    omfInt32 kind = 0, count = 0;
    ASSERT_EQ(omfsReadAttrKind(f, attribute, &kind), OM_ERR_NONE);
    EXPECT_EQ(kind, kOMFObjectAttribute);
    ASSERT_EQ(omfsReadObjRef(f, attribute, OMATTBObjAttribute, &members), OM_ERR_NONE);
    ASSERT_EQ(omfsNumAttributes(f, members, &count), OM_ERR_NONE);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(omfsGetNthAttribute(f, members, &attribute, 1), OM_ERR_NONE);
    EXPECT_EQ(StringOf(f, attribute, OMATTBName), "Scene");
    // The length leaves out a terminating zero: "12A" counts as 3.
    EXPECT_EQ(omfsLengthString(f, attribute, OMATTBStringAttribute), 3);
    EXPECT_EQ(StringOf(f, attribute, OMATTBStringAttribute), "12A");
    ASSERT_EQ(omfsGetNthAttribute(f, members, &attribute, 2), OM_ERR_NONE);
    omfInt32 take = 0;
    ASSERT_EQ(omfsReadInt32(f, attribute, OMATTBIntAttribute, &take), OM_ERR_NONE);
    EXPECT_EQ(take, 3);
    EXPECT_EQ(omfsGetNthAttribute(f, members, &attribute, 3), OM_ERR_BAD_INDEX);

    // The picture file mob: descriptor, locator, frame index of 10 frames.
    omfMobObj_t picture = MobOf(f, kFile);
    EXPECT_TRUE(omfiIsAFileMob(f, picture, &status));
    EXPECT_TRUE(omfiIsASourceMob(f, picture, &status));
    omfObject_t d = nullptr, locator = nullptr;
    ASSERT_EQ(omfsReadObjRef(f, picture, OMSMOBMediaDescription, &d), OM_ERR_NONE);
    // This read is meant to fail, yet the checks below go on using d as the descriptor. They
    // therefore depend on a failed read leaving its output as it was.
    EXPECT_EQ(omfsReadObjRef(f, picture, OMMDESVendorDescriptor, &d), OM_ERR_PROP_NOT_PRESENT);
    // The type test follows the class hierarchy: a CDCI object also counts as DIDD and as MDFL,
    // but not as WAVD, which is a different kind of descriptor. The still further down shows the
    // other direction, where a plain DIDD is not a CDCI.
    EXPECT_TRUE(omfsIsTypeOf(f, d, "CDCI", &status));
    EXPECT_TRUE(omfsIsTypeOf(f, d, "DIDD", &status));
    EXPECT_TRUE(omfsIsTypeOf(f, d, "MDFL", &status));
    EXPECT_FALSE(omfsIsTypeOf(f, d, "WAVD", &status));
    // The variable starts with a layout other than the expected one, so a call that reports
    // success without writing is noticed.
    omfFrameLayout_t layout = kFullFrame;
    ASSERT_EQ(omfsReadLayoutType(f, d, OMDIDDFrameLayout, &layout), OM_ERR_NONE);
    EXPECT_EQ(layout, kSeparateFields);
    EXPECT_TRUE(omfsIsPropPresent(f, d, OMDIDDCompression, OMString));
    EXPECT_EQ(StringOf(f, d, OMDIDDCompression), "AVR77");
    omfClassID_t tag = {};
    ASSERT_EQ(omfsReadObjectTag(f, d, 0x7000, tag), OM_ERR_NONE);
    // A tag is compared as exactly four characters, so the check does not depend on a terminator.
    EXPECT_EQ(std::string(tag, 4), "JFIF");
    omfRational_t rate;
    ASSERT_EQ(omfsReadExactEditRate(f, d, OMMDFLSampleRate, &rate), OM_ERR_NONE);
    EXPECT_EQ(rate.numerator, 25);
    omfLength_t length = 0;
    ASSERT_EQ(omfsReadLength(f, d, OMMDFLLength, &length), OM_ERR_NONE);
    EXPECT_EQ(length, 10);
    ASSERT_EQ(omfsLengthObjRefArray(f, d, OMMDESLocator), 1);
    ASSERT_EQ(omfsGetNthObjRefArray(f, d, OMMDESLocator, &locator, 1), OM_ERR_NONE);
    // The property that holds an object's class also depends on the revision. The class is read
    // through the right property first, and then the other one has to be absent.
    const omfProperty_t classProperty = revision == kOmfRev2x ? OMOOBJObjClass : OMObjID;
    ASSERT_EQ(omfsReadClassID(f, locator, classProperty, tag), OM_ERR_NONE);
    EXPECT_EQ(std::string(tag, 4), "WINL");
    EXPECT_EQ(omfsReadClassID(f, locator, classProperty == OMObjID ? OMOOBJObjClass : OMObjID, tag),
              OM_ERR_PROP_NOT_PRESENT);
    EXPECT_EQ(StringOf(f, locator, OMWINLPathName), "C:\\media\\picture.omf");

    omfDDefObj_t pictureKind = nullptr, soundKind = nullptr;
    ASSERT_TRUE(omfiDatakindLookup(f, "omfi:data:Picture", &pictureKind, &status));
    ASSERT_TRUE(omfiDatakindLookup(f, "omfi:data:Sound", &soundKind, &status));
    omfMediaHdl_t m = nullptr, again = nullptr;
    ASSERT_EQ(ompvtMediaOpenFromFileMob(f, picture, 1, 0, pictureKind, 1, 0, &m), OM_ERR_NONE);
    // The first handle is still open, so the same media of the same mob cannot be opened a second
    // time.
    EXPECT_EQ(ompvtMediaOpenFromFileMob(f, picture, 1, 0, pictureKind, 1, 0, &again), OM_ERR_MEDIA_OPENED);
    // Eleven offsets are valid for ten frames, because the last one marks where frame 10 ends.
    // Frame 12 is the first number out of range, as the check after the loop shows.
    for (int frame = 1; frame <= 11; ++frame) {
        omfInt64 offset = -1;
        ASSERT_EQ(omfmGetFrameOffset(m, frame, &offset), OM_ERR_NONE);
        EXPECT_EQ(offset, kTenFrames[static_cast<std::size_t>(frame) - 1]);
    }
    omfInt64 position = 0;
    EXPECT_EQ(omfmGetFrameOffset(m, 12, &position), OM_ERR_BAD_INDEX);
    // Frame numbers start at 1, so going to frame 1 puts the position at the first offset of the
    // index, 4096.
    ASSERT_EQ(omfmGotoShortFrameNumber(m, 1), OM_ERR_NONE);
    ASSERT_EQ(omfmGetMediaFilePos(m, &position), OM_ERR_NONE);
    EXPECT_EQ(position, 4096);
    EXPECT_EQ(omfmMediaClose(m), OM_ERR_NONE);
    // A sound file mob has no picture media, and a media without index cannot be positioned.
    omfMobObj_t wave = MobOf(f, kWave);
    EXPECT_EQ(ompvtMediaOpenFromFileMob(f, wave, 1, 0, pictureKind, 1, 0, &m), OM_ERR_WRONG_CLASS);
    ASSERT_EQ(ompvtMediaOpenFromFileMob(f, wave, 1, 0, soundKind, 0, 0, &m), OM_ERR_NONE);
    EXPECT_EQ(omfmGotoShortFrameNumber(m, 1), OM_ERR_NOT_POSITIONABLE);
    // Without an index the answer is that the media is not positionable, which is a different
    // status from the bad index for a number that is too high.
    EXPECT_EQ(omfmGetFrameOffset(m, 1, &position), OM_ERR_NOT_POSITIONABLE);
    EXPECT_EQ(omfmMediaClose(m), OM_ERR_NONE);
    // A locator without path text answers 89.
    ASSERT_EQ(omfsReadObjRef(f, wave, OMSMOBMediaDescription, &d), OM_ERR_NONE);
    EXPECT_TRUE(omfsIsTypeOf(f, d, "WAVD", &status));
    ASSERT_EQ(omfsGetNthObjRefArray(f, d, OMMDESLocator, &locator, 1), OM_ERR_NONE);
    char path[260] = {};
    EXPECT_EQ(omfmLocatorGetInfo(f, locator, tag, sizeof path, path), OM_ERR_NO_PATH_TEXT);
    omfMobObj_t aiff = MobOf(f, kAiff);
    ASSERT_EQ(omfsReadObjRef(f, aiff, OMSMOBMediaDescription, &d), OM_ERR_NONE);
    EXPECT_TRUE(omfsIsTypeOf(f, d, "AIFD", &status));

    // The still: one frame, two offsets; a text locator.
    omfMobObj_t still = MobOf(f, kStill);
    ASSERT_EQ(ompvtMediaOpenFromFileMob(f, still, 1, 0, pictureKind, 1, 0, &m), OM_ERR_NONE);
    for (int frame = 1; frame <= 2; ++frame) {
        omfInt64 offset = -1;
        ASSERT_EQ(omfmGetFrameOffset(m, frame, &offset), OM_ERR_NONE);
        EXPECT_EQ(offset, kOneFrame[static_cast<std::size_t>(frame) - 1]);
    }
    omfmMediaClose(m);
    ASSERT_EQ(omfsReadObjRef(f, still, OMSMOBMediaDescription, &d), OM_ERR_NONE);
    EXPECT_TRUE(omfsIsTypeOf(f, d, "DIDD", &status));
    EXPECT_FALSE(omfsIsTypeOf(f, d, "CDCI", &status));
    // The path is read through omfmLocatorGetInfo this time, without naming the property of a
    // locator class. The same call serves the NETL locator above and this TXTL one.
    ASSERT_EQ(omfsGetNthObjRefArray(f, d, OMMDESLocator, &locator, 1), OM_ERR_NONE);
    EXPECT_EQ(omfmLocatorGetInfo(f, locator, tag, sizeof path, path), OM_ERR_NONE);
    EXPECT_STREQ(path, "/media/still.omf");

    // The tape: timecode track, physical number -1 on the picture track.
    omfMobObj_t tape = MobOf(f, kTape);
    EXPECT_TRUE(omfiIsATapeMob(f, tape, &status));
    ASSERT_EQ(omfiIteratorAlloc(f, nullptr), OM_ERR_NULL_PARAM);
    omfObject_t tc = nullptr;
    ASSERT_EQ(omfiMobSlotGetInfo(f, SlotAt(f, tape, 0), nullptr, &tc), OM_ERR_NONE);
    EXPECT_TRUE(omfiIsATimecodeClip(f, tc, &status));
    omfPosition_t start = 0;
    omfUInt16 fps = 0;
    // Drop starts as true so that the false expected below has to come from the call.
    omfBool drop = 1;
    ASSERT_EQ(omfiTimecodeGetInfo(f, tc, nullptr, &length, &start, &fps, &drop), OM_ERR_NONE);
    EXPECT_EQ(start, 90000);
    EXPECT_EQ(fps, 25);
    EXPECT_FALSE(drop);
    // This call hands the number out in 32 bits, while the property was read as 16 bits for the
    // master mob. The value -1 must keep its sign when widened and not turn into 65535.
    omfInt32 number = 0;
    ASSERT_EQ(omfiTrackGetPhysicalNum(f, SlotAt(f, tape, 1), nullptr, &number), OM_ERR_NONE);
    EXPECT_EQ(number, -1);
    EXPECT_TRUE(omfiIsAFilmMob(f, MobOf(f, kFilm), &status));

    // The composition's sequence.
    omfMobObj_t comp = MobOf(f, kComp);
    EXPECT_TRUE(omfiIsACompositionMob(f, comp, &status));
    omfObject_t sequence = nullptr;
    ASSERT_EQ(omfiMobSlotGetInfo(f, SlotAt(f, comp, 0), nullptr, &sequence), OM_ERR_NONE);
    EXPECT_TRUE(omfiIsASequence(f, sequence, &status));
    ASSERT_EQ(omfiSequenceGetNumCpnts(f, sequence, &count), OM_ERR_NONE);
    ASSERT_EQ(count, 5);
    std::vector<omfObject_t> parts;
    std::vector<omfPosition_t> offsets;
    omfIterHdl_t it = nullptr;
    ASSERT_EQ(omfiIteratorAlloc(f, &it), OM_ERR_NONE);
    omfCpntObj_t part = nullptr;
    omfPosition_t offset = 0;
    while (omfiSequenceGetNextCpnt(it, sequence, nullptr, &offset, &part) == OM_ERR_NONE) {
        parts.push_back(part);
        offsets.push_back(offset);
    }
    omfiIteratorDispose(f, it);
    // The checks below index parts up to 4, so a wrong count has to stop the test here.
    ASSERT_EQ(parts.size(), 5u);
    // Each offset is the sum of the lengths before it: 0, then 5, 5 + 7 = 12, 12 + 8 = 20 and 20 +
    // 9 = 29.
    EXPECT_EQ(offsets, (std::vector<omfPosition_t>{0, 5, 12, 20, 29}));
    EXPECT_TRUE(omfiIsAFiller(f, parts[0], &status));
    EXPECT_TRUE(omfiIsASourceClip(f, parts[1], &status));
    EXPECT_TRUE(omfsIsPulldownEffect(f, parts[2], &status));
    EXPECT_TRUE(omfsIsTypeOf(f, parts[2], "MASK", &status));
    EXPECT_FALSE(omfsIsPulldownEffect(f, parts[3], &status));
    EXPECT_TRUE(omfsIsTypeOf(f, parts[3], "TRKG", &status));
    EXPECT_TRUE(omfiIsASelector(f, parts[4], &status));
    EXPECT_FALSE(omfiIsATransition(f, parts[4], &status));

    omfInt32 phase = 0;
    omfSegObj_t input = nullptr;
    ASSERT_EQ(omfeVideoFrameMaskGetInfo(f, parts[2], nullptr, nullptr, &input, nullptr, &phase), OM_ERR_NONE);
    EXPECT_EQ(phase, 2);
    EXPECT_TRUE(omfiIsASourceClip(f, input, &status));
    omfObject_t first = nullptr;
    ASSERT_EQ(omfsGetNthObjRefArray(f, parts[2], OMTRKGTracks, &first, 1), OM_ERR_NONE);
    // The input's own rate of 24 is checked in the older layout, where the input is stored as a
    // track and can be asked like a mob slot.
    if (revision != kOmfRev2x) {
        ASSERT_EQ(omfiMobSlotGetInfo(f, first, &rate, &input), OM_ERR_NONE);
        EXPECT_EQ(rate.numerator, 24);
    }

    // The effect: OMF 1 keeps its inputs as tracks in property 117, OMF 2 as effect slots.
    omfEDefObj_t definition = nullptr;
    ASSERT_EQ(omfiEffectGetInfo(f, parts[3], nullptr, &length, &definition), OM_ERR_NONE);
    EXPECT_EQ(length, 9);
    char effectName[64] = {};
    omfBool timeWarp = 1;
    ASSERT_EQ(
        omfiEffectDefGetInfo(f, definition, 0, nullptr, sizeof effectName, effectName, 0, nullptr, nullptr, &timeWarp),
        OM_ERR_NONE);
    EXPECT_STREQ(effectName, "Dissolve");
    EXPECT_FALSE(timeWarp);
    ASSERT_EQ(omfsLengthObjRefArray(f, parts[3], OMTRKGTracks), 2);
    for (int index = 0; index < 2; ++index) {
        omfSegObj_t segment = nullptr;
        if (revision == kOmfRev2x) {
            ASSERT_EQ(omfiEffectGetNumSlots(f, parts[3], &count), OM_ERR_NONE);
            EXPECT_EQ(count, 2);
            ASSERT_EQ(omfiIteratorAlloc(f, &it), OM_ERR_NONE);
            omfESlotObj_t slot = nullptr;
            // The iterator starts anew for each input and is advanced index + 1 times, so the
            // second round reads the second slot. Argument numbers count from 1, hence index + 1
            // below.
            for (int i = 0; i <= index; ++i)
                ASSERT_EQ(omfiEffectGetNextSlot(it, parts[3], nullptr, &slot), OM_ERR_NONE);
            omfiIteratorDispose(f, it);
            omfInt32 argument = 0;
            ASSERT_EQ(omfiEffectSlotGetInfo(f, slot, &argument, &segment), OM_ERR_NONE);
            EXPECT_EQ(argument, index + 1);
        } else {
            // In the older layout the input is one reference further away: the effect's array
            // leads to a track, and the track to the segment.
            omfObject_t track = nullptr;
            ASSERT_EQ(omfsGetNthObjRefArray(f, parts[3], OMTRKGTracks, &track, index + 1), OM_ERR_NONE);
            ASSERT_EQ(omfsReadObjRef(f, track, OMTRAKTrackComponent, &segment), OM_ERR_NONE);
        }
        ASSERT_EQ(omfiComponentGetInfo(f, segment, nullptr, &length), OM_ERR_NONE);
        // Both branches end in the same segment variable, so one check covers both layouts. It
        // expects 9 for the first input and 10 for the second, as BuildStore made them.
        EXPECT_EQ(length, 9 + index);
    }
    omfSegObj_t selected = nullptr;
    ASSERT_EQ(omfiSelectorGetInfo(f, parts[4], nullptr, nullptr, &selected), OM_ERR_NONE);
    ASSERT_EQ(omfiSourceClipGetInfo(f, selected, nullptr, nullptr, nullptr, nullptr, &start), OM_ERR_NONE);
    EXPECT_EQ(start, 20);
    ASSERT_EQ(omfiMobSlotGetInfo(f, SlotAt(f, comp, 1), nullptr, &tc), OM_ERR_NONE);
    ASSERT_EQ(omfiTimecodeGetInfo(f, tc, nullptr, nullptr, &start, &fps, &drop), OM_ERR_NONE);
    EXPECT_EQ(fps, 30);
    EXPECT_TRUE(drop);

    // A file opened for reading takes no writes.
    EXPECT_EQ(omfsWriteInt32(f, master, OMMOBJLastModified, 1), OM_ERR_READ_ONLY);
    EXPECT_EQ(omfsCloseFile(f), OM_ERR_NONE);
}

TEST_P(StoreRevision, AComponentOffsetPastThe64BitRangeIsAnError)
{
    omfHdl_t f = nullptr;
    ASSERT_EQ(omfsCreateFile(path_.c_str(), session_, GetParam(), &f), OM_ERR_NONE);
    omfObject_t sequence = nullptr, c = nullptr;
    ASSERT_EQ(plimsol::NewComponent(f, "SEQU", "omfi:data:Picture", 0, &sequence), OM_ERR_NONE);
    // The offsets are 0, then the largest 64-bit value, then that value plus 12, which does not
    // fit. The length of the third part plays no role: its start is what overflows. The lengths
    // are typed explicitly so that the list has one element type.
    for (omfLength_t length : {std::numeric_limits<omfLength_t>::max(), omfLength_t{12}, omfLength_t{1}}) {
        ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Picture", length, &c), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AppendComponent(f, sequence, c), OM_ERR_NONE);
    }
    omfIterHdl_t it = nullptr;
    ASSERT_EQ(omfiIteratorAlloc(f, &it), OM_ERR_NONE);
    omfPosition_t offset = -1;
    ASSERT_EQ(omfiSequenceGetNextCpnt(it, sequence, nullptr, &offset, &c), OM_ERR_NONE);
    EXPECT_EQ(offset, 0);
    ASSERT_EQ(omfiSequenceGetNextCpnt(it, sequence, nullptr, &offset, &c), OM_ERR_NONE);
    EXPECT_EQ(offset, std::numeric_limits<omfLength_t>::max());
    // The third starts after both: a sum that 64 bits cannot hold.
    EXPECT_EQ(omfiSequenceGetNextCpnt(it, sequence, nullptr, &offset, &c), OM_ERR_OVERFLOW);
    omfiIteratorDispose(f, it);
    // DiscardFile ends the handle without the save that omfsCloseFile would do.
    EXPECT_EQ(plimsol::DiscardFile(f), OM_ERR_NONE);
}

TEST_P(StoreRevision, ModifyKeepsWhatItDoesNotTouch)
{
    omfHdl_t f = nullptr;
    ASSERT_EQ(omfsCreateFile(path_.c_str(), session_, GetParam(), &f), OM_ERR_NONE);
    BuildStore(f, GetParam(), appCode_);
    ASSERT_EQ(omfsCloseFile(f), OM_ERR_NONE);
    // Opening for modification and closing without a change must write the same bytes again, so
    // the order of the objects and their properties has to survive a load and a save.
    const std::string before = ReadBytes(path_);
    ASSERT_EQ(omfsModifyFile(path_.c_str(), session_, &f), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(f), OM_ERR_NONE);
    EXPECT_EQ(ReadBytes(path_), before);
    ASSERT_EQ(omfsModifyFile(path_.c_str(), session_, &f), OM_ERR_NONE);
    omfObject_t d = nullptr;
    ASSERT_EQ(omfsReadObjRef(f, MobOf(f, kFile), OMSMOBMediaDescription, &d), OM_ERR_NONE);
    // The new text is one character shorter than "AVR77", so the save cannot simply overwrite the
    // old characters in place. The mob count at the end shows that the rest of the store came
    // through.
    ASSERT_EQ(omfsWriteString(f, d, OMDIDDCompression, "JFIF"), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(f), OM_ERR_NONE);
    ASSERT_EQ(omfsOpenFile(path_.c_str(), session_, &f), OM_ERR_NONE);
    ASSERT_EQ(omfsReadObjRef(f, MobOf(f, kFile), OMSMOBMediaDescription, &d), OM_ERR_NONE);
    EXPECT_EQ(StringOf(f, d, OMDIDDCompression), "JFIF");
    EXPECT_EQ(Search(f, nullptr).size(), 8u);
    omfsCloseFile(f);
}

INSTANTIATE_TEST_SUITE_P(Revisions, StoreRevision, ::testing::Values(kOmfRevIMA, kOmfRev2x));

// A handle stands for the combination of name, class and type. Changing the class to CDCI or the
// type to 24 gives another handle, while repeating all three gives the first one again.
TEST(DynamicProperty, RegisteringAgainGivesTheSameHandle)
{
    omfSessionHdl_t session = nullptr;
    ASSERT_EQ(omfsBeginSession(nullptr, &session), OM_ERR_NONE);
    omfProperty_t first = 0, second = 0, other = 0, otherType = 0;
    ASSERT_EQ(omfsRegisterDynamicProp(session, 2, "FirstFrameOffset", "DIDD", 9, 1, &first), OM_ERR_NONE);
    ASSERT_EQ(omfsRegisterDynamicProp(session, 2, "FirstFrameOffset", "DIDD", 9, 1, &second), OM_ERR_NONE);
    ASSERT_EQ(omfsRegisterDynamicProp(session, 2, "FirstFrameOffset", "CDCI", 9, 1, &other), OM_ERR_NONE);
    ASSERT_EQ(omfsRegisterDynamicProp(session, 2, "FirstFrameOffset", "DIDD", 24, 1, &otherType), OM_ERR_NONE);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_NE(first, otherType);
    omfProperty_t none = 0;
    // A missing name is reported with the same status as a missing session, although the session
    // here is open.
    EXPECT_EQ(omfsRegisterDynamicProp(session, 2, nullptr, "DIDD", 9, 1, &none), OM_ERR_NO_SESSION);
    // The recorded-call switch reaches registration too.
    plimsol::FailCall("omfsRegisterDynamicProp");
    EXPECT_EQ(omfsRegisterDynamicProp(session, 2, "AppCode", "MOBJ", 23, 1, &none), OM_ERR_BADSESSIONOPEN);
    // The switch is put back before the next registration, which has to succeed.
    plimsol::FailCall("");
    // Registration happens at every open, so it stays out of the record of the session's calls.
    plimsol::ClearRecord();
    ASSERT_EQ(omfsRegisterDynamicProp(session, 2, "AppCode", "MOBJ", 23, 1, &none), OM_ERR_NONE);
    EXPECT_TRUE(plimsol::RecordedCalls().empty());
    omfsEndSession(session);
}

// A store written field by field, to damage one field at a time.
struct RawStore {
    std::string bytes;
    // The value is written lowest byte first whatever the machine's own order, so 0x1234 as 16
    // bits becomes 34 12. The type decides the number of bytes, and callers name it because a bare
    // literal such as 1 would be an int and take four.
    template <typename T> RawStore& Put(T value)
    {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
        return *this;
    }
    RawStore& Text(const std::string& text)
    {
        bytes += text;
        return *this;
    }
    // Header with no dynamic properties.
    static RawStore Begin(std::uint32_t objects, std::uint32_t head = 1)
    {
        RawStore s;
        // The explicit length of 8 keeps the closing zero, which a plain conversion from the
        // literal would drop.
        s.Text(std::string("PLIMSOL\0", 8)).Put<std::uint16_t>(1).Put<std::uint16_t>(2);
        s.Put<std::uint32_t>(0).Put<std::uint32_t>(objects).Put<std::uint32_t>(head);
        return s;
    }
    // The given number of properties has to be appended next by the caller, as nothing here ties
    // the count to what follows.
    RawStore& Object(const char* tag, std::uint32_t properties)
    {
        return Text(std::string(tag, 4)).Put<std::uint32_t>(properties);
    }
    // A nonzero count replaces the real number of references. With {2} and 0x7FFFFFFF the store
    // claims a huge array but holds one entry.
    RawStore& References(omfProperty_t property, std::vector<std::uint32_t> refs, std::uint32_t count = 0)
    {
        Put<std::uint32_t>(property).Put<std::int32_t>(OMObjRefArray).Put<std::uint8_t>(5);
        Put<std::uint32_t>(count ? count : static_cast<std::uint32_t>(refs.size()));
        for (auto r : refs)
            Put<std::uint32_t>(r);
        return *this;
    }
    std::string End()
    {
        // The trailer is 16 bytes, eight for the total size and eight for the end mark, and the
        // padding makes the total even. ValidRaw has 57 bytes up to here; with the trailer that
        // would be 73, so one zero is added.
        if ((bytes.size() + 16) % 2)
            bytes.push_back('\0');
        // The size includes the trailer itself and is worked out before the bytes are added: 58 +
        // 16 = 74 for ValidRaw, which is then the length of the finished store.
        Put<std::uint64_t>(bytes.size() + 16);
        return Text("PLIMSEND").bytes;
    }
};

// The smallest store the tests use: object 1 is the head, and its list of mobs refers to object 2.
std::string ValidRaw()
{
    return RawStore::Begin(2).Object("HEAD", 1).References(OMHEADMobs, {2}).Object("MMOB", 0).End();
}

// Mono 16-bit sound at 8000 samples per second, with four data bytes, followed by whatever extra
// holds. The container size is written as 0 first and set at the end, so it also covers extra:
// stray bytes there lie inside the container and not behind it.
std::string Wave(const std::string& extra)
{
    RawStore s;
    s.Text("RIFF").Put<std::uint32_t>(0).Text("WAVE");
    s.Text("fmt ").Put<std::uint32_t>(16).Put<std::uint16_t>(1).Put<std::uint16_t>(1);
    s.Put<std::uint32_t>(8000).Put<std::uint32_t>(16000).Put<std::uint16_t>(2).Put<std::uint16_t>(16);
    s.Text("data").Put<std::uint32_t>(4).Put<std::uint32_t>(0x12345678);
    s.bytes += extra;
    // The RIFF size leaves out the four-character mark and the size field itself. Without extra
    // the file has 48 bytes and the field says 40.
    const auto size = static_cast<std::uint32_t>(s.bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        s.bytes[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return s.bytes;
}

std::string Chunk(const char* id, const std::string& body)
{
    RawStore s;
    // The size field gives the length of the body without the padding byte that follows a body of
    // odd length, as RIFF requires.
    s.Text(std::string(id, 4)).Put<std::uint32_t>(static_cast<std::uint32_t>(body.size())).Text(body);
    if (body.size() % 2)
        s.bytes.push_back('\0');
    return s.bytes;
}

TEST(BadInput, EachFaultHasItsStatusAndLeavesTheFileAlone)
{
    const fs::path folder = tovaline_test::MakeTempFolder("plimsol-bad");
    const std::string valid = ValidRaw();
    std::string badTrailer = valid;
    // These are the lowest and the sixth byte of the 64-bit size in the trailer. Setting both
    // makes the stated size far larger than the file, while the end mark stays intact.
    badTrailer[badTrailer.size() - 16] = '\x7F';
    badTrailer[badTrailer.size() - 11] = '\x7F';
    std::string badVersion = valid;
    // Byte 8 is the low byte of the form version and byte 10 that of the revision, as
    // RawStore::Begin lays them out.
    badVersion[8] = 9;
    std::string badRevision = valid;
    badRevision[10] = 7;
    std::string interchange(256, '\0');
    // The eight marker bytes go 24 bytes before the end of the file, so this format has to be
    // recognised from its tail. The literal is split after the first byte because the C that
    // follows would otherwise be read as another hexadecimal digit.
    interchange.replace(interchange.size() - 24, 8,
                        std::string("\xA4"
                                    "CM\xA5Hdr\x15",
                                    8));
    struct Case {
        const char* name;
        std::string bytes;
        omfErr_t status;
    };
    // A cut end loses the end mark and counts as truncated, while a cut middle keeps the mark, so
    // the stated 74 bytes no longer fit the 36 left and the trailer is at fault. In the cycle
    // case, mob 2 owns track 3, which owns mob 2. The wrapped store is cut at 60 bytes: 48 of
    // WAVE, 8 of chunk header and 4 of the store.
    const std::vector<Case> cases = {
        {"valid", valid, OM_ERR_NONE},
        {"truncated", valid.substr(0, valid.size() - 10), OM_ERR_TRUNCATED},
        {"truncated inside", valid.substr(0, 20) + valid.substr(valid.size() - 16), OM_ERR_BAD_TRAILER},
        {"wrong signature", "X" + valid.substr(1), OM_ERR_BAD_SIGNATURE},
        {"wrong form version", badVersion, OM_ERR_BAD_VERSION},
        {"unknown revision", badRevision, OM_ERR_BAD_VERSION},
        {"trailer outside the file", badTrailer, OM_ERR_BAD_TRAILER},
        {"head out of range", RawStore::Begin(2, 3).Object("HEAD", 0).Object("MMOB", 0).End(), OM_ERR_BAD_REFERENCE},
        {"reference out of range",
         RawStore::Begin(2).Object("HEAD", 1).References(OMHEADMobs, {2, 3}).Object("MMOB", 0).End(),
         OM_ERR_BAD_REFERENCE},
        {"reference to nothing",
         RawStore::Begin(2).Object("HEAD", 1).References(OMHEADMobs, {0}).Object("MMOB", 0).End(),
         OM_ERR_BAD_REFERENCE},
        {"references in a cycle",
         RawStore::Begin(3)
             .Object("HEAD", 1)
             .References(OMHEADMobs, {2})
             .Object("MMOB", 1)
             .References(OMMOBJSlots, {3})
             .Object("TRAK", 1)
             .References(OMTRAKTrackComponent, {2})
             .End(),
         OM_ERR_REFERENCE_CYCLE},
        {"object owning itself", RawStore::Begin(1).Object("HEAD", 1).References(OMHEADMobs, {1}).End(),
         OM_ERR_REFERENCE_CYCLE},
        {"string longer than the file",
         RawStore::Begin(1)
             .Object("HEAD", 1)
             .Put<std::uint32_t>(OMMOBJName)
             .Put<std::int32_t>(OMString)
             .Put<std::uint8_t>(3)
             .Put<std::uint32_t>(0x7FFFFFF0)
             .Text("abc")
             .End(),
         OM_ERR_LENGTH_TOO_LARGE},
        {"array longer than the file",
         RawStore::Begin(2).Object("HEAD", 1).References(OMHEADMobs, {2}, 0x7FFFFFFF).Object("MMOB", 0).End(),
         OM_ERR_LENGTH_TOO_LARGE},
        {"object count near 2^31", RawStore::Begin(0x7FFFFFFE).Object("HEAD", 0).End(), OM_ERR_COUNT_TOO_LARGE},
        {"property count near 2^31", RawStore::Begin(1).Object("HEAD", 0x7FFFFFFF).End(), OM_ERR_COUNT_TOO_LARGE},
        {"wrapped store", Wave(Chunk("PLMS", valid)), OM_ERR_NONE},
        {"store chunk not last", Wave(Chunk("PLMS", valid) + Chunk("LIST", "INFO")), OM_ERR_STORE_NOT_LAST},
        {"bytes after the store chunk", Wave(Chunk("PLMS", valid) + "xy"), OM_ERR_STORE_NOT_LAST},
        {"wrapped store cut short", Wave(Chunk("PLMS", valid)).substr(0, 60), OM_ERR_TRUNCATED},
        {"plain WAVE", Wave(""), OM_ERR_NO_STORE},
        {"WAVE with bytes after its last chunk", Wave("xyz"), OM_ERR_TRUNCATED},
        {"OMF Interchange", interchange, OM_ERR_OMF_INTERCHANGE},
        {"empty file", "", OM_ERR_BAD_SIGNATURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "input.omf";
        WriteBytes(path, c.bytes);
        omfHdl_t f = nullptr;
        EXPECT_EQ(omfsOpenFile(path.c_str(), nullptr, &f), c.status);
        if (f) {
            EXPECT_EQ(omfsCloseFile(f), OM_ERR_NONE);
        }
        f = nullptr;
        // Opening for modification has to give the same status as opening for reading, and a
        // refusal has to leave the handle null.
        EXPECT_EQ(omfsModifyFile(path.c_str(), nullptr, &f), c.status);
        EXPECT_EQ(f == nullptr, c.status != OM_ERR_NONE);
        if (f) {
            omfObject_t head = nullptr;
            ASSERT_EQ(omfsGetHeadObject(f, &head), OM_ERR_NONE);
            EXPECT_EQ(omfsLengthObjRefArray(f, head, OMHEADMobs), 1);
            // The file was opened for writing, so it is discarded to make sure that the comparison
            // below sees the bytes as they were given.
            EXPECT_EQ(plimsol::DiscardFile(f), OM_ERR_NONE);
        }
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
    // A missing file is refused as an open; create never overwrites.
    omfHdl_t f = nullptr;
    EXPECT_EQ(omfsOpenFile((folder / "missing.omf").c_str(), nullptr, &f), OM_ERR_BADOPEN);
    const fs::path existing = folder / "existing.omf";
    WriteBytes(existing, "someone else's file");
    EXPECT_EQ(omfsCreateFile(existing.c_str(), nullptr, kOmfRev2x, &f), OM_ERR_FILE_EXISTS);
    // The handle is checked as well, so a refused create must not hand out a file.
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(ReadBytes(existing), "someone else's file");
    fs::remove_all(folder);
}

TEST(WrapProgram, RefusesWhatItCannotCarryAndLeavesTheFileAlone)
{
    const fs::path folder = tovaline_test::MakeTempFolder("plimsol-wrap-bad");
    const std::string bin = TOVALINE_BIN_DIR;
    struct Case {
        const char* name;
        std::string bytes;
        const char* arguments;
    };
    // At 25 frames per second the frame numbers end at 24. Drop-frame counting skips ;00 and ;01
    // at the start of a minute unless the minute divides by ten, so 01:01:00;01 does not exist.
    // That timecode is quoted because the shell would end the command at the semicolon.
    const std::vector<Case> cases = {
        {"timecode past the frame rate", Wave(""), "TAPE 01:00:00:25 25"},
        {"a dropped frame number", Wave(""), "TAPE '01:01:00;01' 30000/1001"},
        {"no frame rate", Wave(""), "TAPE 01:00:00:00 x"},
        {"store chunk not last", Wave(Chunk("PLMS", ValidRaw()) + Chunk("LIST", "INFO")), "TAPE 01:00:00:00 25"},
        {"a store alone", ValidRaw(), "TAPE 01:00:00:00 25"},
        {"bytes after the last chunk", Wave("xyz"), "TAPE 01:00:00:00 25"},
        {"not a sound file", "RIFX" + std::string(64, '\0'), "TAPE 01:00:00:00 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "take.wav";
        WriteBytes(path, c.bytes);
        int status = 0;
        // Error output is joined to standard output so that the program's message can be searched
        // for and shown on failure.
        const std::string out = media::RunProgram(
            bin + "/plimsol-wrap " + media::Quoted(path.string()) + " " + c.arguments + " 2>&1", &status);
        EXPECT_NE(status, 0) << out;
        EXPECT_NE(out.find("plimsol-wrap: "), std::string::npos) << out;
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
    // A last chunk of odd size without its pad byte gets the pad before the store.
    {
        const fs::path odd = folder / "odd.wav";
        // The added chunk states a size of 3 and ends after "abc", without the padding byte, which
        // leaves the file at an odd 59 bytes. The explicit length of 7 keeps the zeros of the size
        // field.
        WriteBytes(odd, Wave("odd!" + std::string("\x03\0\0\0abc", 7)));
        int status = 0;
        media::RunProgram(bin + "/plimsol-wrap " + media::Quoted(odd.string()) + " TAPE 01:00:00:00 25", &status);
        ASSERT_EQ(status, 0);
        omfHdl_t f = nullptr;
        ASSERT_EQ(omfsOpenFile(odd.c_str(), nullptr, &f), OM_ERR_NONE);
        // One wrap adds three mobs: a master, a file mob and a tape mob.
        EXPECT_EQ(Search(f, nullptr).size(), 3u);
        EXPECT_EQ(omfsCloseFile(f), OM_ERR_NONE);
    }
    // A plain WAVE takes a store, and a second wrap adds to it.
    const fs::path path = folder / "take.wav";
    WriteBytes(path, Wave(""));
    int status = 0;
    for (int round = 0; round < 2; ++round) {
        media::RunProgram(bin + "/plimsol-wrap " + media::Quoted(path.string()) + " TAPE 01:00:00:00 25", &status);
        ASSERT_EQ(status, 0);
    }
    omfHdl_t f = nullptr;
    ASSERT_EQ(omfsOpenFile(path.c_str(), nullptr, &f), OM_ERR_NONE);
    // Two wraps leave two sets of three mobs, so the second run has kept the first run's store
    // content.
    EXPECT_EQ(Search(f, nullptr).size(), 6u);
    EXPECT_EQ(omfsCloseFile(f), OM_ERR_NONE);
    // Drop-frame numbers are kept as a frame count and shown as they were given.
    const struct {
        const char* timecode;
        omfPosition_t frames;
    } drops[] = {{"00:01:00;02", 1800}, {"00:10:00;00", 17982}, {"10:00:00;02", 1078922}, {"00:19:59;29", 35963}};
    for (const auto& d : drops) {
        SCOPED_TRACE(d.timecode);
        const fs::path dropPath = folder / "drop.wav";
        WriteBytes(dropPath, Wave(""));
        media::RunProgram(bin + "/plimsol-wrap " + media::Quoted(dropPath.string()) + " T " +
                              media::Quoted(d.timecode) + " 30000/1001",
                          &status);
        ASSERT_EQ(status, 0);
        const std::string dump = media::RunProgram(bin + "/plimsol-dump " + media::Quoted(dropPath.string()));
        // The line break belongs to the search text, so 1800 does not match a longer number that
        // begins with the same digits.
        EXPECT_NE(dump.find("start frame: " + std::to_string(d.frames) + "\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find(std::string("timecode: ") + d.timecode + "\n"), std::string::npos) << dump;
    }
    fs::remove_all(folder);
}

// plimsol-wrap on sound files made by sox: the sound decodes the same after wrapping.
struct WrapCase {
    const char* name;
    const char* extension;
    const char* soxOptions;
};

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, SoundDecodesTheSameAndTheStoreDescribesTheFile)
{
    if (!media::HaveProgram("sox") || !media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "sox and ffmpeg are needed";
    const WrapCase& c = GetParam();
    const fs::path folder = tovaline_test::MakeTempFolder(std::string("plimsol-wrap-") + c.name);
    const fs::path path = folder / (std::string("take1.") + c.extension);
    int status = 0;
    media::RunProgram("sox -n " + std::string(c.soxOptions) + " " + media::Quoted(path.string()) +
                          " synth 0.25 sine 440 sine 660 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    // The sound is compared after decoding, through a digest of its 32-bit samples, so the check
    // is about what a player hears and not about the container.
    const std::string decode = "ffmpeg -v error -i " + media::Quoted(path.string()) + " -f s32le - | md5sum";
    const std::string before = media::RunProgram(decode, &status);
    ASSERT_EQ(status, 0);
    const std::string mediaBefore = ReadBytes(path);

    const std::string bin = TOVALINE_BIN_DIR;
    media::RunProgram(bin + "/plimsol-wrap " + media::Quoted(path.string()) + " TAPE_042 01:02:03:04 25 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(media::RunProgram(decode, &status), before);
    // A digest has 32 digits and md5sum adds more to its line. An empty output would equal itself
    // in the check above, and this one rules that out.
    EXPECT_GT(before.size(), 32u);
    // The sound's bytes stay in place; only the container's size changes.
    const std::string wrapped = ReadBytes(path);
    // The comparison starts at byte 8, after the container's mark and size, and covers the
    // original length. The store may therefore follow the old content but not move it.
    EXPECT_EQ(wrapped.compare(8, mediaBefore.size() - 8, mediaBefore, 8), 0);
    const bool bigEndian = wrapped.compare(0, 4, "FORM") == 0;
    std::uint32_t containerSize = 0;
    // AIFF files, which begin with FORM, store the size highest byte first, so their first byte is
    // shifted by 24, while for RIFF it is shifted by 0. The cast to unsigned char stops bytes
    // above 0x7F from being extended as negative numbers.
    for (int i = 0; i < 4; ++i)
        containerSize |= std::uint32_t(static_cast<unsigned char>(wrapped[4 + i])) << (bigEndian ? 8 * (3 - i) : 8 * i);
    // The container has to take in the added store, so that a reader of the sound format sees a
    // complete file.
    EXPECT_EQ(containerSize, wrapped.size() - 8);

    const std::string dump = media::RunProgram(bin + "/plimsol-dump " + media::Quoted(path.string()), &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(dump.find("\"TAPE_042\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("timecode: 01:02:03:04"), std::string::npos) << dump;

    omfHdl_t f = nullptr;
    ASSERT_EQ(omfsOpenFile(path.c_str(), nullptr, &f), OM_ERR_NONE);
    omfObject_t head = nullptr;
    ASSERT_EQ(omfsGetHeadObject(f, &head), OM_ERR_NONE);
    omfMobObj_t fileMob = nullptr, master = nullptr, tape = nullptr;
    // The file mob is taken from the head's list of primary mobs, so the test also requires
    // plimsol-wrap to fill that list.
    ASSERT_EQ(omfsGetNthObjRefArray(f, head, OMHEADPrimaryMobs, &fileMob, 1), OM_ERR_NONE);
    omfErr_t error = 0;
    EXPECT_TRUE(omfiIsAFileMob(f, fileMob, &error));
    EXPECT_EQ(OfKind(f, kMasterMob).size(), 1u);
    omfIterHdl_t it = nullptr;
    omfSearchCrit_t criteria;
    // The search is written out here because OfKind returns identifiers, and the steps below need
    // the mob itself.
    criteria.searchTag = kByMobKind;
    criteria.mobKind = kMasterMob;
    ASSERT_EQ(omfiIteratorAlloc(f, &it), OM_ERR_NONE);
    ASSERT_EQ(omfiGetNextMob(it, &criteria, &master), OM_ERR_NONE);
    omfiIteratorDispose(f, it);
    // master → file mob → tape mob
    omfSegObj_t clip = nullptr;
    omfUID_t source, fileID;
    // The chain is followed through source identifiers: the master's first clip must name the file
    // mob, and the file mob's first clip must name a mob in this file that is a tape.
    ASSERT_EQ(omfiMobSlotGetInfo(f, SlotAt(f, master, 0), nullptr, &clip), OM_ERR_NONE);
    ASSERT_EQ(omfiSourceClipGetInfo(f, clip, nullptr, nullptr, &source, nullptr, nullptr), OM_ERR_NONE);
    ASSERT_EQ(omfiMobGetMobID(f, fileMob, &fileID), OM_ERR_NONE);
    EXPECT_EQ(source, fileID);
    ASSERT_EQ(omfiMobSlotGetInfo(f, SlotAt(f, fileMob, 0), nullptr, &clip), OM_ERR_NONE);
    ASSERT_EQ(omfiSourceClipGetInfo(f, clip, nullptr, nullptr, &source, nullptr, nullptr), OM_ERR_NONE);
    ASSERT_TRUE(omfiIsMobInFile(f, source, &tape, &error));
    EXPECT_TRUE(omfiIsATapeMob(f, tape, &error));
    EXPECT_EQ(StringOf(f, tape, OMMOBJName), "TAPE_042");

    omfObject_t d = nullptr, locator = nullptr;
    ASSERT_EQ(omfsReadObjRef(f, fileMob, OMSMOBMediaDescription, &d), OM_ERR_NONE);
    // Both AIFF variants, aif and aifc, use the AIFD descriptor.
    EXPECT_TRUE(omfsIsTypeOf(f, d, std::string(c.extension) == "wav" ? "WAVD" : "AIFD", &error));
    ASSERT_EQ(omfsGetNthObjRefArray(f, d, OMMDESLocator, &locator, 1), OM_ERR_NONE);
    EXPECT_EQ(fs::path(StringOf(f, locator, OMWINLPathName)), fs::absolute(path));
    omfRational_t rate;
    ASSERT_EQ(omfsReadExactEditRate(f, d, OMMDFLSampleRate, &rate), OM_ERR_NONE);
    omfLength_t length = 0;
    ASSERT_EQ(omfsReadLength(f, d, OMMDFLLength, &length), OM_ERR_NONE);
    // The sound lasts 0.25 seconds, so the length is a quarter of the rate: 12000 at 48000 and
    // 11025 at 44100. Channels do not multiply it, since the stereo and mono cases share this
    // formula.
    EXPECT_EQ(length, rate.numerator / 4);
    omfsCloseFile(f);
    fs::remove_all(folder);
}

// The cases cover both byte orders of the container, 24-bit and 16-bit samples, and one and two
// channels. The last argument names each test after its case instead of a number.
INSTANTIATE_TEST_SUITE_P(Sound, Wrap,
                         ::testing::Values(WrapCase{"wave", "wav", "-r 48000 -b 24 -c 2"},
                                           WrapCase{"aiff", "aif", "-r 44100 -b 16 -c 2"},
                                           WrapCase{"aifc", "aifc", "-r 44100 -b 16 -c 1 -t aifc"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
