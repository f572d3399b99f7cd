// Opening OMF files through the OMF layer: the helper's choice and checks, the
// buffers it refuses, the container's mobs, primary file mob and the layout
// of its picture media, and the object base's attributes.
#include "omf_test_file.h"

#include "tessel/module_entry.h"

#include <platform/com.h>

#include <fstream>
#include <vector>

namespace {

using namespace omf_test;

const omfRational_t kRate{25, 1};
// Eleven offsets for ten frames: the last one is where the media ends, so each size is the next
// offset less its own, as in 5000 - 4096 = 904.
const std::vector<omfInt64> kTenFrames = {4096, 5000, 6100, 7000, 8200, 9000, 10100, 11000, 12000, 13500, 14000};

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A master mob over a picture file mob (the primary mob), a tape, a film and a composition.
void BuildReel(omfHdl_t f, const std::function<void(omfHdl_t, omfObject_t)>& describe)
{
    omfMobObj_t mob = nullptr;
    omfObject_t segment = nullptr, descriptor = nullptr;
    ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Clip", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Picture", 10, Id(2), 1, 0, &segment), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", kRate, 1, segment, nullptr), OM_ERR_NONE);
    omfMobObj_t fileMob = nullptr;
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(2), "Clip.PHYS", &fileMob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, fileMob, "CDCI", &descriptor), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteRational(f, descriptor, OMMDFLSampleRate, kRate), OM_ERR_NONE);
    // The callback gets the picture file mob's descriptor; it runs here because descriptor is
    // reused for the tape and the film below.
    describe(f, descriptor);
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(3), "A001", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "MDTP", &descriptor), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(4), "Film", &mob), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, mob, "MDFM", &descriptor), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewMob(f, "CMOB", Id(5), "Sequence", &mob), OM_ERR_NONE);
    // The file mob has its own variable, since mob has moved on to the composition by now. The
    // container finds its media layout through this primary mob.
    ASSERT_EQ(plimsol::SetPrimaryMob(f, fileMob), OM_ERR_NONE);
}

void TenFrames(omfHdl_t f, omfObject_t d)
{
    ASSERT_EQ(plimsol::SetFrameIndex(f, d, kTenFrames.data(), 10), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteLength(f, d, OMMDFLLength, 10), OM_ERR_NONE);
}

std::vector<std::uint32_t> Minors(const std::list<HJ::MobID>& ids)
{
    std::vector<std::uint32_t> minors;
    for (const HJ::MobID& id : ids)
        minors.push_back(static_cast<omfUID_t>(id).minor);
    return minors;
}

struct FrameEntry {
    std::uint64_t offset;
    std::uint32_t size;
};

// The table's entries as a reader decodes them: 64-bit offset, 32-bit size, little-endian, 32 bytes apart.
std::vector<FrameEntry> Entries(const BYTE* table, std::size_t count)
{
    // The table itself carries no count; the caller says how many entries it expects and must not
    // ask for more than were made.
    std::vector<FrameEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const BYTE* at = table + i * KO::kFrameEntrySize;
        FrameEntry entry{0, 0};
        // Built byte by byte, so the result does not depend on the byte order of the machine
        // running the test: bytes 00 10 and then zeros give 0x10 << 8 = 4096.
        for (int b = 0; b < 8; ++b)
            entry.offset |= std::uint64_t{at[b]} << (8 * b);
        for (int b = 0; b < 4; ++b)
            entry.size |= std::uint32_t{at[8 + b]} << (8 * b);
        // Offset and size fill the first 12 bytes; the other 20 of each entry have to be zero.
        for (std::size_t b = 12; b < KO::kFrameEntrySize; ++b)
            EXPECT_EQ(at[b], 0) << "entry " << i << " byte " << b;
        entries.push_back(entry);
    }
    return entries;
}

// ---- the helper ----

class OMFHelper : public Folder {};

// The choice needs both a suitable extension, here also in capitals, and an existing file: the
// .bak copy has the same bytes as REEL.OMF and is still turned down.
TEST_F(OMFHelper, IsChosenForExistingOMFAndMediaNamesOnly)
{
    const fs::path upper = folder_ / "REEL.OMF";
    WriteFile(upper, kOmfRev2x, [](omfHdl_t f) { BuildReel(f, TenFrames); });
    const fs::path backup = folder_ / "reel.omf.bak";
    fs::copy_file(upper, backup);

    EXPECT_TRUE(KO::Helper::CanOpen(upper.wstring()));
    EXPECT_FALSE(KO::Helper::CanOpen(backup.wstring()));
    EXPECT_FALSE(KO::Helper::CanOpen((folder_ / "missing.omf").wstring()));
    EXPECT_FALSE(KO::Helper::CanOpen(L"a.w"));

    HJ::HelperIF* raw = nullptr;
    ASSERT_EQ(HJ::CreateHelper(upper.wstring(), &raw), S_OK);
    auto helper = Take(raw);
    EXPECT_NE(dynamic_cast<KO::Helper*>(helper.get()), nullptr);
    raw = nullptr;
    EXPECT_EQ(HJ::CreateHelper(backup.wstring(), &raw), E_FAIL);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(HJ::CreateHelper((folder_ / "missing.omf").wstring(), &raw), E_FAIL);
    EXPECT_EQ(raw, nullptr);

    ASSERT_EQ(HJ::CreateHelper(HJ::ContainerIF::kOMF, &raw), S_OK);
    Take(raw);
    HJ::ContainerBufferIF* buffer = nullptr;
    ASSERT_EQ(KO::ContainerBuffer::CreateInstance(HJ::IID_ContainerBufferIF, reinterpret_cast<void**>(&buffer)), S_OK);
    auto heldBuffer = Take(buffer);
    EXPECT_EQ(heldBuffer->GetContainerType(), HJ::ContainerIF::kOMF);
    ASSERT_EQ(HJ::CreateHelper(heldBuffer.get(), &raw), S_OK);
    EXPECT_NE(dynamic_cast<KO::Helper*>(Take(raw).get()), nullptr);
}

TEST_F(OMFHelper, RefusesWhatItCannotOpenAndLeavesTheOutputNull)
{
    const fs::path reel = folder_ / "reel.omf";
    WriteFile(reel, kOmfRev2x, [](omfHdl_t f) { BuildReel(f, TenFrames); });
    const std::string before = ReadBytes(reel);
    const fs::path noStore = folder_ / "plain.wav";
    // The length is passed because the literal contains zero bytes, at which a plain C string
    // would end: 4 for RIFF, 4 for the size and 4 for WAVE make 12.
    WriteBytes(noStore, std::string("RIFF\x04\0\0\0WAVE", 12));
    HJ::HelperIF* rawHelper = nullptr;
    ASSERT_EQ(KO::CreateHelper(&rawHelper), S_OK);
    auto helper = Take(rawHelper);

    struct Case {
        const char* what;
        std::wstring path;
        LONG mode;
        HRESULT expected;
    };
    // Refusals by the name or the existence of the file are E_FAIL. An unknown mode, or a file
    // that passes the name check but holds no store, is E_UNEXPECTED.
    const Case cases[] = {
        {"missing file", (folder_ / "missing.omf").wstring(), 1, E_FAIL},
        {"short name", L"a.w", 1, E_FAIL},
        {"other extension", (folder_ / "reel.txt").wstring(), 2, E_FAIL},
        {"new file over an existing one", reel.wstring(), 0, E_FAIL},
        {"unknown mode", reel.wstring(), 3, E_UNEXPECTED},
        {"sound file without a store", noStore.wstring(), 1, E_UNEXPECTED},
    };
    // A full copy of the reel, so the extension is the one thing that can be refused.
    fs::copy_file(reel, folder_ / "reel.txt");
    for (const Case& c : cases) {
        // The bogus address is never read through; it makes sure that a null afterwards was
        // written by the call.
        HJ::ContainerIF* out = reinterpret_cast<HJ::ContainerIF*>(0x1);
        EXPECT_EQ(helper->OpenContainer(c.path.c_str(), c.mode, 0, 0, &out), c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    EXPECT_EQ(helper->OpenContainer(reel.wstring().c_str(), 1, 0, 0, nullptr), E_POINTER);
    // The refused calls, with mode 0 over this very file among them, must not have changed a byte
    // of it.
    EXPECT_EQ(ReadBytes(reel), before);

    // The toolkit's own refusal of a file it cannot read.
    HJ::ContainerIF* raw = nullptr;
    ASSERT_EQ(KO::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&raw)), S_OK);
    auto container = Take(raw);
    // Opening on the container itself skips the helper's checks of name and existence, so the
    // toolkit is the one to refuse, with E_ACCESSDENIED in place of the helper's E_FAIL.
    EXPECT_EQ(AsOMF(container.get())->Open((folder_ / "missing.omf").wstring(), 1), E_ACCESSDENIED);
    EXPECT_FALSE(AsOMF(container.get())->IsOpen());
}

TEST_F(OMFHelper, MakesBuffersThatRefuseEveryOperation)
{
    HJ::HelperIF* rawHelper = nullptr;
    ASSERT_EQ(KO::CreateHelper(&rawHelper), S_OK);
    auto helper = Take(rawHelper);
    auto* omf = dynamic_cast<KO::Helper*>(helper.get());
    ASSERT_NE(omf, nullptr);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    HJ::ContainerBufferIF* out = nullptr;
    EXPECT_EQ(omf->CreateBuffer(64, &out), E_NOTIMPL);
    EXPECT_EQ(omf->CreateBufferFromData(bytes, 4, &out), E_NOTIMPL);
    EXPECT_EQ(omf->LoadBuffer(L"x.omf", &out), E_NOTIMPL);
    EXPECT_EQ(omf->CopyBuffer(nullptr, &out), E_NOTIMPL);
    EXPECT_EQ(omf->CreateBufferPlus(64, &out), E_NOTIMPL);
    EXPECT_EQ(omf->CreateBufferPlusFromData(bytes, 4, &out), E_NOTIMPL);
    EXPECT_EQ(omf->LoadBufferPlus(L"x.omf", &out), E_NOTIMPL);
    EXPECT_EQ(omf->CopyBufferPlus(nullptr, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(omf->IsContainerData(bytes, 4));
    EXPECT_EQ(omf->GetType(), HJ::ContainerIF::kOMF);

    // A buffer of this layer is accepted and opens nothing; anything else is refused.
    HJ::ContainerBufferIF* buffer = nullptr;
    ASSERT_EQ(KO::ContainerBufferPlus::CreateInstance(HJ::IID_ContainerBufferIF, reinterpret_cast<void**>(&buffer)),
              S_OK);
    auto held = Take(buffer);
    EXPECT_EQ(held->GetContainerType(), HJ::ContainerIF::kOMF);
    HJ::ContainerIF* container = nullptr;
    // Success here means just that the buffer's type fits: mode 2 makes the container writable,
    // but no file is behind it, so callers must not take S_OK for an open file.
    ASSERT_EQ(omf->OpenContainerOnBuffer(held.get(), 2, &container), S_OK);
    auto opened = Take(container);
    EXPECT_FALSE(AsOMF(opened.get())->IsOpen());
    EXPECT_TRUE(AsOMF(opened.get())->IsWritable());
    container = nullptr;
    EXPECT_EQ(omf->OpenContainerOnBuffer(nullptr, 1, &container), E_FAIL);
    EXPECT_EQ(container, nullptr);
}

// ---- the container ----

class OMFContainer : public Folder, public ::testing::WithParamInterface<omfFileRev_t> {};

TEST_P(OMFContainer, ListsMobsByKindAndRefusesTheKindsItCannotTell)
{
    const fs::path reel = folder_ / "reel.omf";
    WriteFile(reel, GetParam(), [](omfHdl_t f) { BuildReel(f, TenFrames); });
    HRESULT hr = E_FAIL;
    auto container = OpenForReading(reel, &hr);
    ASSERT_EQ(hr, S_OK);

    // Kind 0 lists all mobs, 1 tapes, 2 files, 3 masters and 7 films. Composition 5 shows up under
    // kind 0 alone; asking for it by kind 4 is E_NOTIMPL, as the checks below show.
    const std::pair<LONG, std::vector<std::uint32_t>> kinds[] = {
        {0, {1, 2, 3, 4, 5}}, {1, {3}}, {2, {2}}, {3, {1}}, {7, {4}}};
    for (const auto& [kind, expected] : kinds) {
        std::list<HJ::MobID> ids;
        EXPECT_EQ(container->GetMobIDs(&ids, kind), S_OK) << kind;
        EXPECT_EQ(Minors(ids), expected) << kind;
    }
    std::list<HJ::MobID> ids;
    EXPECT_EQ(container->GetMobIDs(&ids, 4), E_NOTIMPL);
    EXPECT_EQ(container->GetMobIDs(&ids, 5), E_NOTIMPL);
    EXPECT_EQ(container->GetSubClipIDs(&ids), E_NOTIMPL);
    EXPECT_TRUE(ids.empty());
    // The top-level mobs of an OMF file are its master mobs.
    EXPECT_EQ(container->GetTopLevelMobIDs(&ids), S_OK);
    EXPECT_EQ(Minors(ids), std::vector<std::uint32_t>{1});

    HJ::MobIF* mob = nullptr;
    // An ID the file does not have is E_UNEXPECTED, while one it has but for which there is no
    // class is E_NOTIMPL.
    EXPECT_EQ(container->GetMob(HJ::MobID(omfUID_t{42, 7, 99}), &mob), E_UNEXPECTED);
    EXPECT_EQ(container->GetMob(HJ::MobID(Id(5)), &mob), E_NOTIMPL);
    EXPECT_EQ(mob, nullptr);

    // The layer creates nothing.
    HJ::MasterMobIF* master = nullptr;
    EXPECT_EQ(container->CreateMasterMob(&master), E_NOTIMPL);
    // The null check comes before the refusal, so a null output is E_POINTER even for a call that
    // makes nothing.
    EXPECT_EQ(container->CreateMasterMob(nullptr), E_POINTER);
    HJ::TapeMobIF* tape = nullptr;
    EXPECT_EQ(container->CreateTapeMob(L"A001", L"", HJ::Rational{25, 1}, HJ::TimeCode(), 10, &tape), E_NOTIMPL);
    EXPECT_EQ(tape, nullptr);
    EXPECT_EQ(container->CreateFileMob(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(container->Save(), E_NOTIMPL);
}

// Checks the order in which the start of the media is looked up: the firstFrameOffset property
// first, then dataOffset, then the first entry of the frame index. The cases that set a property
// keep the index as well, so the property has to win; the table of entries stays the same.
TEST_P(OMFContainer, TellsThePrimaryFileMobsPictureLayout)
{
    struct Case {
        const char* what;
        std::function<void(omfHdl_t, omfObject_t)> describe;
        std::uint64_t firstFrame;
        std::vector<FrameEntry> table;
    };
    // Ten frames give eleven entries; the last has the end offset 14000 and size 0 and closes the
    // table.
    const std::vector<FrameEntry> tenFrameTable = {{4096, 904},   {5000, 1100}, {6100, 900},  {7000, 1200},
                                                   {8200, 800},   {9000, 1100}, {10100, 900}, {11000, 1000},
                                                   {12000, 1500}, {13500, 500}, {14000, 0}};
    const Case cases[] = {
        {"frame index", TenFrames, 4096, tenFrameTable},
        {"FirstFrameOffset",
         [](omfHdl_t f, omfObject_t d) {
             TenFrames(f, d);
             ASSERT_EQ(omfsWriteInt32(f, d, KO::Vendor().firstFrameOffset, 2048), OM_ERR_NONE);
             ASSERT_EQ(omfsWriteInt32(f, d, KO::Vendor().dataOffset, 1536), OM_ERR_NONE);
         },
         2048, tenFrameTable},
        {"dataOffset",
         [](omfHdl_t f, omfObject_t d) {
             TenFrames(f, d);
             ASSERT_EQ(omfsWriteInt32(f, d, KO::Vendor().dataOffset, 1536), OM_ERR_NONE);
         },
         1536, tenFrameTable},
        {"one frame",
         [](omfHdl_t f, omfObject_t d) {
             // With a single frame the image size property replaces the span of the index: the
             // size is 3000, not 2560 - 512 = 2048, and the closing entry moves to 512 + 3000 =
             // 3512.
             const omfInt64 offsets[] = {512, 2560};
             ASSERT_EQ(plimsol::SetFrameIndex(f, d, offsets, 1), OM_ERR_NONE);
             ASSERT_EQ(omfsWriteLength(f, d, OMMDFLLength, 1), OM_ERR_NONE);
             ASSERT_EQ(omfsWriteInt32(f, d, KO::Vendor().imageSize, 3000), OM_ERR_NONE);
         },
         512,
         {{512, 3000}, {3512, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path reel = folder_ / (std::string(c.what) + ".omf");
        WriteFile(reel, GetParam(), [&](omfHdl_t f) {
            BuildReel(f, c.describe);
            omfMobObj_t mob = nullptr;
            ASSERT_EQ(omfsFindSourceMobByID(f, Id(2), &mob), OM_ERR_NONE);
            omfObject_t d = nullptr;
            ASSERT_EQ(omfsReadObjRef(f, mob, OMSMOBMediaDescription, &d), OM_ERR_NONE);
            const std::int64_t indexAt = 77777;
            ASSERT_EQ(OMWriteBaseProp(f, d, KO::Vendor().offsetToFrameIndexes, OMPosition64, 8, &indexAt), OM_ERR_NONE);
        });
        auto container = OpenForReading(reel);
        ASSERT_TRUE(container);
        KO::Container* omf = AsOMF(container.get());
        ULONGLONG first = 0;
        EXPECT_EQ(container->GetEssenceOffset(&first), S_OK);
        EXPECT_EQ(first, c.firstFrame);
        BYTE* table = nullptr;
        ASSERT_EQ(container->GetIndexEntries(&table), S_OK);
        ASSERT_NE(table, nullptr);
        const auto entries = Entries(table, c.table.size());
        // The caller owns the table and frees it as COM task memory; the decoded copy is what the
        // checks use from here on.
        CoTaskMemFree(table);
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            EXPECT_EQ(entries[i].offset, c.table[i].offset) << i;
            EXPECT_EQ(entries[i].size, c.table[i].size) << i;
        }
        ULONGLONG indexAt = 0;
        EXPECT_EQ(omf->GetFrameIndexOffset(&indexAt), S_OK);
        EXPECT_EQ(indexAt, 77777u);
    }
}

TEST_P(OMFContainer, FindsTheFirstJpegFrameOfMediaWithoutFrameIndex)
{
    // The store is found from the end of the file, so the media bytes can stand before it.
    const std::pair<std::string, std::uint64_t> cases[] = {
        {std::string(512, '\0') + "\xFF\xD8" + std::string(600, '\0'), 512},
        {std::string(1024, '\0') + "\xFF\xD8", 1024},
        {std::string(2048, '\0'), 0},
    };
    // The first two cases put the JPEG start bytes FF D8 at 512 and 1024. The third has none, and
    // that is offset 0 with S_OK, not an error.
    for (const auto& [media, expected] : cases) {
        SCOPED_TRACE(expected);
        const fs::path reel = folder_ / "jfif.omf";
        fs::remove(reel);
        WriteFile(reel, GetParam(), [](omfHdl_t f) {
            BuildReel(f, [](omfHdl_t f, omfObject_t d) {
                // Neither a frame index nor an offset property is written, so the first frame has
                // to be found in the media bytes; the JFIF tag marks them as JPEG.
                ASSERT_EQ(omfsWriteObjectTag(f, d, KO::Vendor().compressMethod, "JFIF"), OM_ERR_NONE);
            });
        });
        // The old content is read while the arguments are evaluated, before WriteBytes empties the
        // same file; opening it for writing earlier would lose the store.
        WriteBytes(reel, media + ReadBytes(reel));
        auto container = OpenForReading(reel);
        ASSERT_TRUE(container);
        ULONGLONG first = 99;
        EXPECT_EQ(container->GetEssenceOffset(&first), S_OK);
        EXPECT_EQ(first, expected);
        ULONGLONG indexAt = 5;
        // Without a stored index position the answer is S_FALSE and the output is set to 0 in
        // place of the 5.
        EXPECT_EQ(AsOMF(container.get())->GetFrameIndexOffset(&indexAt), S_FALSE);
        EXPECT_EQ(indexAt, 0u);
    }
}

TEST_P(OMFContainer, FrameCountsBeyondTheFrameIndexAreRefusedBeforeAllocation)
{
    // The frame count in the file would set the size of the table, so it is held against the index
    // first: 1 << 40 frames of 32 bytes would need 32 TiB. 20 is more than the ten frames indexed,
    // and -3 is no count at all.
    for (const omfLength_t length : {omfLength_t{20}, omfLength_t{1} << 40, omfLength_t{-3}}) {
        SCOPED_TRACE(length);
        const fs::path reel = folder_ / "count.omf";
        fs::remove(reel);
        WriteFile(reel, GetParam(), [&](omfHdl_t f) {
            BuildReel(f, [&](omfHdl_t f, omfObject_t d) {
                TenFrames(f, d);
                ASSERT_EQ(omfsWriteLength(f, d, OMMDFLLength, length), OM_ERR_NONE);
            });
        });
        auto container = OpenForReading(reel);
        ASSERT_TRUE(container);
        BYTE* table = reinterpret_cast<BYTE*>(0x1);
        EXPECT_EQ(container->GetIndexEntries(&table), E_UNEXPECTED);
        EXPECT_EQ(table, nullptr);
    }
}

TEST_P(OMFContainer, AFileWithoutPrimaryFileMobOpensWithSFalse)
{
    // Three primary mobs in an OMF 2 head name none; an OMF 1 head without index entries neither.
    const fs::path reel = folder_ / "none.omf";
    WriteFile(reel, GetParam(), [](omfHdl_t f) {
        omfMobObj_t mob = nullptr;
        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Clip", &mob), OM_ERR_NONE);
        if (GetParam() == kOmfRev2x) {
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(plimsol::SetPrimaryMob(f, mob), OM_ERR_NONE);
            }
        }
    });
    HRESULT hr = E_FAIL;
    auto container = OpenForReading(reel, &hr);
    // S_FALSE counts as success, so SUCCEEDED tests pass and the container is usable; callers that
    // need the primary mob must look at the exact code.
    EXPECT_EQ(hr, S_FALSE);
    ASSERT_TRUE(container);
    HJ::FileMobIF* fileMob = nullptr;
    EXPECT_EQ(container->GetEssenceFileMob(&fileMob), S_FALSE);
    EXPECT_EQ(fileMob, nullptr);
    ULONGLONG first = 7;
    EXPECT_EQ(container->GetEssenceOffset(&first), S_FALSE);
    EXPECT_EQ(first, 0u);
    BYTE* table = nullptr;
    // The missing table is S_OK with a null pointer, unlike the S_FALSE of the calls above, so the
    // pointer has to be tested and not just the result.
    EXPECT_EQ(container->GetIndexEntries(&table), S_OK);
    EXPECT_EQ(table, nullptr);
}

// Each OMFContainer test runs once for an OMF 1 file and once for an OMF 2 file, since the same
// answers are expected from both.
INSTANTIATE_TEST_SUITE_P(Revisions, OMFContainer, ::testing::Values(kOmfRevIMA, kOmfRev2x));

class OMFSession : public Folder {};

// Uses a forced refusal of omfsRegisterDynamicProp as the probe: an open that succeeds in spite of
// it made no registration, and one that fails did.
TEST_F(OMFSession, PropertiesAreRegisteredOncePerSessionAndAFailedOpenWritesNothing)
{
    const fs::path reel = folder_ / "reel.omf";
    WriteFile(reel, kOmfRev2x, [](omfHdl_t f) { BuildReel(f, TenFrames); });
    // Registered already: a refusing registration no longer matters.
    plimsol::FailCall("omfsRegisterDynamicProp");
    HRESULT hr = E_FAIL;
    OpenForReading(reel, &hr);
    EXPECT_EQ(hr, S_OK);

    // A fresh session registers at the first open; refused, the new file never appears.
    KO::TerminateOMF();
    KO::InitializeOMF();
    HJ::ContainerIF* raw = nullptr;
    ASSERT_EQ(KO::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&raw)), S_OK);
    auto container = Take(raw);
    const fs::path made = folder_ / "new.omf";
    // Mode 0 makes a new file. Registration comes before the file is created, so the refusal
    // leaves neither an open container nor a file on disk.
    EXPECT_EQ(AsOMF(container.get())->Open(made.wstring(), 0), E_UNEXPECTED);
    EXPECT_FALSE(AsOMF(container.get())->IsOpen());
    EXPECT_FALSE(fs::exists(made));
    plimsol::FailCall("");
    // The same container can be opened after the failed attempt. The result is S_FALSE because a
    // new file has no primary file mob yet.
    EXPECT_EQ(AsOMF(container.get())->Open(made.wstring(), 0), S_FALSE);
    EXPECT_TRUE(AsOMF(container.get())->IsWritable());
    EXPECT_EQ(container->Close(), S_OK);
    EXPECT_TRUE(fs::exists(made));
}

// ---- the object base ----

class TestObject final : public KO::Object {};

// Binds a toolkit handle to a bare layer object, without the container making a mob wrapper for
// it. The handle travels inside the carrier object from WrapHandle, and a null handle and null
// container are accepted too.
HJ::IFPtr<HJ::ObjectIF> BindObject(omfObject_t handle, HJ::ContainerIF* container)
{
    auto* made = new TestObject;
    HJ::IFPtr<HJ::ObjectIF> held(made);
    IUnknown* wrapper = nullptr;
    EXPECT_EQ(KO::Object::WrapHandle(handle, &wrapper), S_OK);
    EXPECT_EQ(made->Initialize(wrapper, container), S_OK);
    // The function's own reference to the carrier ends here; the object hands the carrier out
    // again through GetInternalObject, so it must keep one itself.
    wrapper->Release();
    return held;
}

class OMFObject : public Folder, public ::testing::WithParamInterface<omfFileRev_t> {};

TEST_P(OMFObject, ReadsNamedAttributesAndListsOfThem)
{
    const fs::path reel = folder_ / "attributes.omf";
    WriteFile(reel, GetParam(), [](omfHdl_t f) {
        omfMobObj_t mob = nullptr;
        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Clip", &mob), OM_ERR_NONE);
        omfObject_t list = nullptr, members = nullptr;
        ASSERT_EQ(plimsol::AttributeList(f, mob, &list), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AddAttribute(f, list, "_ORIGINAL_FILEMOB_ID", kOMFStringAttribute, 0, "42-7-2", nullptr),
                  OM_ERR_NONE);
        ASSERT_EQ(plimsol::AddAttribute(f, list, "Count", kOMFIntegerAttribute, -5, nullptr, nullptr), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AddAttribute(f, list, "_USER", kOMFObjectAttribute, 0, nullptr, &members), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AddAttribute(f, members, "Scene", kOMFStringAttribute, 0, "12A", nullptr), OM_ERR_NONE);
        ASSERT_EQ(plimsol::AddAttribute(f, members, "Take", kOMFIntegerAttribute, 3, nullptr, nullptr), OM_ERR_NONE);
        // This mob gets no attribute list at all, which is a different case from a list without
        // the name.
        ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(2), "Bare", &mob), OM_ERR_NONE);
    });
    auto container = OpenForReading(reel);
    ASSERT_TRUE(container);
    omfHdl_t file = nullptr;
    ASSERT_EQ(AsOMF(container.get())->GetNativeHandle(&file), S_OK);
    omfMobObj_t clip = nullptr, bare = nullptr;
    ASSERT_EQ(omfsFindSourceMobByID(file, Id(1), &clip), OM_ERR_NONE);
    ASSERT_EQ(omfsFindSourceMobByID(file, Id(2), &bare), OM_ERR_NONE);
    auto object = BindObject(clip, container.get());
    auto* omf = dynamic_cast<KO::Object*>(object.get());

    std::wstring text;
    EXPECT_EQ(omf->GetStringAttribute(L"_ORIGINAL_FILEMOB_ID", &text), S_OK);
    EXPECT_EQ(text, L"42-7-2");
    EXPECT_EQ(omf->GetListStringAttribute(L"_USER", L"Scene", &text), S_OK);
    EXPECT_EQ(text, L"12A");
    std::int64_t number = 0;
    EXPECT_EQ(omf->GetListIntAttribute(L"_USER", L"Take", &number), S_OK);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(omf->GetListIntAttribute(L"", L"Count", &number), S_OK);
    EXPECT_EQ(number, -5);

    // The text is set to a marker that the failing reads below must leave in place.
    text = L"unchanged";
    EXPECT_EQ(omf->GetListStringAttribute(L"_USER", L"Camera", &text), E_FAIL);
    // An attribute of the list's name that is not a list.
    EXPECT_EQ(omf->GetListStringAttribute(L"Count", L"Scene", &text), E_FAIL);
    EXPECT_EQ(omf->GetStringAttribute(L"Missing", &text), E_FAIL);
    EXPECT_EQ(text, L"unchanged");
    EXPECT_EQ(omf->GetStringAttribute(L"x", nullptr), E_POINTER);
    auto bareObject = BindObject(bare, container.get());
    EXPECT_EQ(dynamic_cast<KO::Object*>(bareObject.get())->GetStringAttribute(L"_ORIGINAL_FILEMOB_ID", &text), E_FAIL);
    EXPECT_EQ(omf->GetIntAttribute(L"_IN", &number), E_NOTIMPL);

    // Missing product data is S_FALSE, and the outputs are still written: the text becomes Unknown
    // and the version goes from 9 to 0.
    EXPECT_EQ(omf->GetProductName(&text), S_FALSE);
    EXPECT_EQ(text, L"Unknown");
    WORD version = 9;
    EXPECT_EQ(omf->GetProductVersionMajor(&version), S_FALSE);
    EXPECT_EQ(version, 0);

    // The internal object is the carrier of the toolkit handle.
    IUnknown* internal = nullptr;
    ASSERT_EQ(object->GetInternalObject(&internal), S_OK);
    void* same = nullptr;
    EXPECT_EQ(internal->QueryInterface(KO::IID_COMFObject, &same), S_OK);
    // QueryInterface fills a void pointer, which is turned back into IUnknown first and then into
    // the carrier class, because a cast straight from void* would not adjust the address between
    // base and derived types.
    EXPECT_EQ(static_cast<KO::COMFObject*>(static_cast<IUnknown*>(same))->Handle(), clip);
    static_cast<IUnknown*>(same)->Release();
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(internal->QueryInterface(HJ::IID_MobIF, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(internal->QueryInterface(KO::IID_COMFObject, nullptr), E_POINTER);
    internal->Release();

    // Once the container is closed the object no longer reaches the file.
    EXPECT_EQ(container->Close(), S_OK);
    // The object is still alive here; what fails is the way through its container, and the result
    // is E_UNEXPECTED instead of the S_OK from above.
    EXPECT_EQ(omf->GetStringAttribute(L"_ORIGINAL_FILEMOB_ID", &text), E_UNEXPECTED);
}

TEST_F(OMFHelper, ObjectsWithoutContainerAnswerPointerErrors)
{
    // With neither handle nor container the object exists but reaches no file. The product name
    // call answers E_POINTER and the attribute call E_UNEXPECTED.
    auto object = BindObject(nullptr, nullptr);
    auto* omf = dynamic_cast<KO::Object*>(object.get());
    std::wstring text;
    EXPECT_EQ(omf->GetProductName(&text), E_POINTER);
    EXPECT_EQ(omf->GetStringAttribute(L"a", &text), E_UNEXPECTED);
}

INSTANTIATE_TEST_SUITE_P(Revisions, OMFObject, ::testing::Values(kOmfRevIMA, kOmfRev2x));

} // namespace
