// A clip whose tape was transferred from film: the chain saved to a file keeps
// the film source with its edge code, and the file opened again gives it back.
#include "mobchain/mob_chain.h"

#include "tessel/module_entry.h"

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace HJ;

namespace {

// Fixed identifiers, different from each other, let the test ask the reopened file for the tape
// and the film by the same MobID they were saved under.
const GUID kTapeSource = {0x7A9E0011, 0x0011, 0x0011, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID kFilmSource = {0xF1190011, 0x0012, 0x0012, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID kFilmPictureFile = {0xF11E0011, 0x0013, 0x0013, {3, 3, 3, 3, 3, 3, 3, 3}};

// Takes over a reference that a Create or Get call has returned. The holder adds a reference of
// its own, so the one that came with the pointer is given back here; without that the object would
// never be destroyed. A null pointer gives an empty holder.
template <typename T> IFPtr<T> Adopted(T* p)
{
    IFPtr<T> held(p);
    if (p)
        p->Release();
    return held;
}

// Queries for another interface of the same object. The iid must be the one that belongs to T,
// since the result arrives as void** and the compiler can't check the pair. An empty holder stands
// for both a null source and a refused query.
template <typename T> IFPtr<T> AskFor(UnknownIF* from, const GUID& iid)
{
    T* found = nullptr;
    if (!from || FAILED(from->QueryInterface(iid, reinterpret_cast<void**>(&found))))
        return {};
    return Adopted(found);
}

// 35 mm 4-perf film, key number KJ 23 4567, 1234 feet and 5 frames in.
EdgeCode FilmStart()
{
    // With 16 frames to the foot, 1234 feet and 5 frames make a count of 19749.
    return EdgeCode(L"KJ234567", 1234 * 16 + 5, EC_FILM_35MM_4PERF, EC_FORMAT_FEET);
}

IFPtr<MobChainVideoAttributesIF> Picture()
{
    MobChainVideoAttributesIF* v = nullptr;
    // EXPECT is used because the ASSERT macros return without a value and so don't compile in a
    // function that returns one.
    EXPECT_EQ(CreateMobChainVideoAttributes(&v), S_OK);
    MobChainPixelFormat pf;
    pf.pixelKind = 2;
    pf.componentWidth = 8;
    pf.horizontalOrMaximum = 2;
    pf.verticalSubsampling = 1;
    v->SetPixelFormat(pf);
    v->SetStoredSize(720, 486, FALSE);
    // The 24 frames match the length of the record made in AddEssence.
    v->SetLength(24);
    return Adopted(v);
}

class FilmSource : public ::testing::Test {
protected:
    // Builds the chain from the inside out: attributes go into the stream, the stream into a
    // channel, and the channel into info. The library is started before the first object is
    // created. If an ASSERT fails here, the test body is not run.
    void SetUp() override
    {
        StartLibrary();
        folder = tovaline_test::MakeTempFolder("film-source");
        path = (folder / "clip.aaf").wstring();
        MobChainInfoIF* made = nullptr;
        ASSERT_EQ(CreateMobChainInfo(&made), S_OK);
        info = Adopted(made);
        info->SetClipName(L"A001C003");
        info->SetHeaderString(L"Project");
        info->SetClipEditRate({24, 1}, FALSE);
        info->SetSourceTimecodeRate({24, 1}, FALSE);
        MobChainStreamInfoIF* stream = nullptr;
        ASSERT_EQ(CreateMobChainStreamInfo(&stream), S_OK);
        stream->SetKind(0);
        stream->SetStreamID(1);
        stream->SetAttributes(Picture());
        MobChainChannelInfoIF* channel = nullptr;
        ASSERT_EQ(CreateMobChainChannelInfo(&channel), S_OK);
        channel->SetChannelNumber(1);
        channel->SetEditRate(24, 1);
        channel->AddStream(Adopted(stream));
        info->AddPictureChannel(Adopted(channel));
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        StopLibrary();
    }

    // One second of picture taken from `source` at `sourceStart`.
    void AddEssence(const GUID& source, LONGLONG sourceStart)
    {
        SourceRecord r;
        r.length = 24;
        r.sourceUMID = MobID(source);
        r.name = L"Video00";
        r.sourceStart = sourceStart;
        r.fileUMID = MobID(kFilmPictureFile);
        // The chain takes its items as raw bytes, so the record is first written into a buffer of
        // exactly the size WriteSourceRecord fills. The second argument of AddChannelItem matches
        // the one record in it.
        std::vector<BYTE> bytes(kSourceRecordSize);
        ASSERT_EQ(WriteSourceRecord(r, bytes.data()), S_OK);
        ASSERT_EQ(info->AddChannelItem(bytes.data(), 1), S_OK);
    }

    // Mode 0 makes a new file, mode 1 reads one.
    IFPtr<ContainerIF> Open(LONG mode)
    {
        HelperIF* helper = nullptr;
        EXPECT_EQ(CreateHelper(ContainerIF::kAAF, &helper), S_OK);
        auto held = Adopted(helper);
        ContainerIF* container = nullptr;
        if (!held)
            return {};
        // A failed open is recorded as a test failure but still returns an empty holder, so
        // callers check the result before using it.
        EXPECT_EQ(held->OpenContainer(path.c_str(), mode, 1, 0, &container), S_OK);
        return Adopted(container);
    }

    std::filesystem::path folder;
    std::wstring path;
    IFPtr<MobChainInfoIF> info;
};

TEST_F(FilmSource, TapeAndFilmSourcesAreSavedAndReopened)
{
    // Kept in a variable because its address is passed to AddFilmSource and its values are
    // compared with what the file gives back.
    const EdgeCode start = FilmStart();
    info->SetTapeName(L"A001");
    ASSERT_EQ(info->AddTapeSource(MobID(kTapeSource), L"A001", {24, 1}, 0), S_OK);
    ASSERT_EQ(info->AddFilmSource(MobID(kFilmSource), {24, 1}, &start), S_OK);
    // The tape was transferred from the film, ten frames into the roll.
    ASSERT_EQ(info->AddSourceReference(MobID(kTapeSource), 0, 1, 0, MobID(kFilmSource), 1, 10, 0), S_OK);
    // The start 86400 is one hour at 24 frames a second. An ASSERT that fails inside this helper
    // leaves only the helper, and the test goes on to the save.
    AddEssence(kTapeSource, 86400);
    ASSERT_EQ(info->WriteToFile(path.c_str(), 1), S_OK);

    // Everything from here on is read through a new container, so the values compared come from
    // the saved file and not from info.
    auto container = Open(1);
    ASSERT_TRUE(container);
    MobIF* rawFilm = nullptr;
    ASSERT_EQ(container->GetMob(MobID(kFilmSource), &rawFilm), S_OK);
    auto filmMob = Adopted(rawFilm);
    EXPECT_TRUE(filmMob->IsFilmMob());
    EXPECT_FALSE(filmMob->IsTapeMob());
    LONG kind = 0;
    EXPECT_EQ(filmMob->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 7);
    std::wstring project;
    // This is the header string given to the chain in SetUp, found again as an attribute of the
    // film mob.
    EXPECT_EQ(filmMob->GetStringAttribute(L"_PJ", &project), S_OK);
    EXPECT_EQ(project, L"Project");
    auto film = AskFor<FilmMobIF>(filmMob.get(), IID_FilmMobIF);
    ASSERT_TRUE(film);
    EdgeCode read;
    ASSERT_EQ(film->GetEdgeCode(&read), S_OK);
    EXPECT_EQ(read.GetFilmType(), EC_FILM_35MM_4PERF);
    EXPECT_EQ(read.GetNbFrames(), start.GetNbFrames());
    // Both sides are made into std::wstring so that the characters are compared.
    EXPECT_EQ(std::wstring(read.GetPrefix()), std::wstring(start.GetPrefix()));
    // Film has no timecode of its own.
    TimeCode timecode;
    EXPECT_EQ(filmMob->GetPositionTimecode(24, 0, &timecode), E_FAIL);
    EXPECT_EQ(filmMob->SetPosition(timecode), E_FAIL);

    // The tape stays a tape under its name.
    MobIF* rawTape = nullptr;
    ASSERT_EQ(container->GetMob(MobID(kTapeSource), &rawTape), S_OK);
    auto tape = Adopted(rawTape);
    EXPECT_TRUE(tape->IsTapeMob());
    std::wstring name;
    EXPECT_EQ(tape->GetName(&name), S_OK);
    EXPECT_EQ(name, L"A001");
    EXPECT_EQ(container->Close(), S_OK);
}

TEST_F(FilmSource, ANewFilmMobHasNoEdgeCodeBeforeItsTrack)
{
    auto container = Open(0);
    ASSERT_TRUE(container);
    // The null output is refused before the real call, and the container can still create a film
    // mob afterwards.
    EXPECT_EQ(container->CreateFilmMob(nullptr, L"Project"), E_POINTER);
    FilmMobIF* raw = nullptr;
    ASSERT_EQ(container->CreateFilmMob(&raw, L"Project"), S_OK);
    auto film = Adopted(raw);
    EXPECT_TRUE(film->IsFilmMob());
    std::vector<ULONG> slots;
    EXPECT_EQ(film->GetSlotIDs(&slots), S_OK);
    EXPECT_TRUE(slots.empty());
    EdgeCode edge;
    // A new film mob has no slots, hence no track to read an edge code from. That is E_FAIL,
    // distinct from E_POINTER for a missing output.
    EXPECT_EQ(film->GetEdgeCode(&edge), E_FAIL);
    EXPECT_EQ(film->GetEdgeCode(nullptr), E_POINTER);
    EXPECT_EQ(container->Close(), S_OK);
}

} // namespace
