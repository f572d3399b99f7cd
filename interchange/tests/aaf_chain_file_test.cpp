// The chain-file suite on a file-backed raw storage of the test's own, and a
// close whose writes the storage refuses.
#include "aaf_mob_fixture.h"
#include "file_raw_storage.h"
#include "mobchain/mob_chain_info.h"

#include "tessel/aaf/helper.h"
#include "tessel/module_entry.h"

#include <tovaline_testing/aaf_chain_file.h>

#include <aafsdk/aaf_types.h>

namespace {

using namespace tovaline_test::chain_file;
using aaftest::FileRawStorage;

// Hands the typed suite its storage: the suite calls Open, and the create flag goes through
// unchanged to FileRawStorage. The struct holds no state, so what links a test's writing to its
// reading is the file at the fixture's path. Tests write that file with Write, then read it either
// by path through a description or as a container through Reopen.
struct FileStorages {
    IAAFRandomRawStorage* Open(const std::string& path, bool create) { return FileRawStorage::Create(path, create); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(FileRaw, AAFChainFile, FileStorages);

using FileChain = AAFChainFile<FileStorages>;

// The hook given to Write receives the storage before the close, so the refusal set there is in
// force when the file is finished, and the result of Write has to carry the failure.
TEST_F(FileChain, AFailedWriteAtCloseIsReported)
{
    // The static_cast is unchecked and relies on the storage being the one FileStorages::Open
    // made. A suite over another storage type could not reuse this lambda.
    EXPECT_TRUE(
        FAILED(Write([](IAAFRandomRawStorage* storage) { static_cast<FileRawStorage*>(storage)->FailWrites(); })));
}

// The AAF layer as the module enters it at start-up, for the reads by path.
class AAFLayerEntered {
public:
    // Installation is tied to the object's lifetime because a failed ASSERT returns from the test
    // body at once; the destructor still runs then and the next test doesn't inherit this layer.
    AAFLayerEntered()
    {
        // SetContainerLayer is given an address, so the layer is static and outlives the
        // constructor; all instances install the same object. The predicate tests for null before
        // it asks IsAAFFile.
        static const HJ::ContainerLayer layer{&KA::CreateHelper,
                                              [](const wchar_t* p) { return p && KA::IsAAFFile(p); }};
        HJ::SetContainerLayer(HJ::ContainerIF::kAAF, &layer);
    }
    // The library's own layers come back for the tests that follow, as a library started anew sets them.
    ~AAFLayerEntered()
    {
        // The AAF entry is emptied before the library stops, and only the restart sets the layers
        // again. Without the restart the AAF kind would be left with no layer.
        HJ::SetContainerLayer(HJ::ContainerIF::kAAF, nullptr);
        HJ::StopLibrary();
        HJ::StartLibrary();
    }
};

// The creation is checked with EXPECT because ASSERT can't be used in a function that returns a
// value. Take turns the raw pointer into the owning one that the tests hold.
HJ::IFPtr<HJ::MobChainInfoIF> NewDescription()
{
    HJ::MobChainInfoIF* raw = nullptr;
    EXPECT_EQ(HJ::CreateMobChainInfo(&raw), S_OK);
    return Take(raw);
}

// Reads one 32-bit member of a format record byte by byte, lowest byte first, so neither the
// buffer's alignment nor the host's byte order matters. There is no bounds check: for the records
// of 34 members used here, index must be 0 to 33.
LONG Member(const std::vector<BYTE>& record, int index)
{
    ULONG v = 0;
    // Runs from the highest byte down, shifting what it has before adding the next. Bytes D0 02 00
    // 00 give 0, 0, 0x02, then 0x02D0, which is 720.
    for (int b = 3; b >= 0; --b)
        v = v << 8 | record[index * 4 + b];
    return static_cast<LONG>(v);
}

TEST_F(FileChain, TheDescriptionReadsTheChainBack)
{
    ASSERT_EQ(Write(), S_OK);
    // Declared ahead of info and the interfaces taken from it, so that on leaving the test those
    // are released first and the library is stopped after them.
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    ASSERT_EQ(info->InitializeFromFile(file.c_str()), S_OK);
    EXPECT_EQ(info->GetClipID(), kMasterID);
    EXPECT_EQ(info->GetClipName(), L"clip");
    EXPECT_EQ(info->GetTapeName(), L"A001");
    // The extra parentheses are needed because braces don't shield a comma from the preprocessor,
    // which would otherwise split the Rational into two macro arguments.
    EXPECT_EQ(info->GetSourceTimecodeRate(), (HJ::Rational{25, 1}));
    EXPECT_EQ(info->GetClipEditRate(), (HJ::Rational{25, 1}));
    EXPECT_TRUE(info->GetAutoDither());
    EXPECT_TRUE(info->GetCenterImage());
    EXPECT_FALSE(info->GetUseAlpha());
    LONGLONG first = 0;
    ASSERT_EQ(info->GetFirstContainerValue(&first), S_OK);
    // The call yields a signed value while the fixture's offset is compared as unsigned, hence the
    // cast. The value must be the very offset at which the essence was written.
    EXPECT_EQ(static_cast<ULONGLONG>(first), essenceOffset);

    HJ::MobChainStreamInfoIF* rawStream = nullptr;
    HJ::MobChainChunkIF* rawChunk = nullptr;
    ASSERT_EQ(info->GetSelectedPictureStream(&rawStream, &rawChunk), S_OK);
    auto stream = Take(rawStream);
    auto chunk = Take(rawChunk);
    // S_OK alone isn't taken as proof of a chunk; the pointer is tested because the following
    // lines dereference it.
    ASSERT_TRUE(chunk);
    EXPECT_EQ(stream->GetStreamID(), 1);
    EXPECT_EQ(*chunk->GetMobID(), kFileID);
    EXPECT_EQ(chunk->GetLength(), static_cast<LONGLONG>(kFrames));
    EXPECT_EQ(chunk->GetFileLength(), static_cast<LONGLONG>(kFrames));
    HJ::MobChainMediaAttributesIF* rawAttributes = nullptr;
    ASSERT_EQ(chunk->GetAttributes(&rawAttributes), S_OK);
    auto attributes = Take(rawAttributes);
    HJ::MobChainVideoAttributesIF* rawVideo = nullptr;
    // The chunk gives out a general attributes interface, and the sampled view is reached by
    // querying it for the video one. The query returns a reference of its own, which Take assumes.
    ASSERT_EQ(attributes->QueryInterface(HJ::IID_MobChainVideoAttributesIF, reinterpret_cast<void**>(&rawVideo)), S_OK);
    auto video = Take(rawVideo);
    LONG x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(video->GetSampledView(&x, &y, &width, &height), S_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    HJ::MobID tape;
    ASSERT_EQ(info->GetFirstSourceID(&tape), S_OK);
    EXPECT_EQ(tape, kTapeID);

    // Read back as an element tree, the file's one "Root" lists its master mob only.
    ComPtr<IAAFRandomRawStorage> held;
    // held is declared before container, so the container is destroyed first and its storage is
    // still referenced while that happens.
    auto container = Reopen(&held);
    ASSERT_TRUE(container);
    HJ::EnumElementsIF* rawTop = nullptr;
    ASSERT_EQ(container->GetElements(&rawTop), S_OK);
    auto top = Take(rawTop);
    HJ::ElementIF* rawRoot = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(top->Next(1, &rawRoot, &fetched), S_OK);
    auto root = Take(rawRoot);
    std::wstring name;
    EXPECT_EQ(root->GetName(&name), S_OK);
    EXPECT_EQ(name, L"Root");
    HJ::ElementIF* none = nullptr;
    // The second Next shows that "Root" is the only top element. The end is reported here with a
    // failure code, not with S_FALSE, so a loop over this enumeration can't wait for S_FALSE. The
    // cast is there because HRESULT is signed.
    EXPECT_EQ(top->Next(1, &none, &fetched), static_cast<HRESULT>(0x80120107u));
    EXPECT_EQ(none, nullptr);

    HJ::EnumElementsIF* rawChildren = nullptr;
    ASSERT_EQ(root->EnumChildren(&rawChildren), S_OK);
    auto children = Take(rawChildren);
    HJ::ElementIF* rawMob = nullptr;
    ASSERT_EQ(children->Next(1, &rawMob, &fetched), S_OK);
    auto mobElement = Take(rawMob);
    EXPECT_EQ(mobElement->GetName(&name), S_OK);
    EXPECT_EQ(name, L"clip");
    HJ::MobElementIF* rawAsMob = nullptr;
    ASSERT_EQ(mobElement->QueryInterface(HJ::IID_MobElementIF, reinterpret_cast<void**>(&rawAsMob)), S_OK);
    HJ::MobIF* rawWrapped = nullptr;
    // The temporary that Take returns lives to the end of the full expression, so the queried
    // interface is still held while GetMob runs and is released right after it.
    ASSERT_EQ(Take(rawAsMob)->GetMob(&rawWrapped), S_OK);
    HJ::MobID id;
    EXPECT_EQ(Take(rawWrapped)->GetMobID(&id), S_OK);
    EXPECT_EQ(id, kMasterID);
    EXPECT_TRUE(FAILED(children->Next(1, &none, &fetched)));
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FileChain, ATapeWithoutANameIsAnUnknownTape)
{
    // The fixture's members are the input of Write and must be changed before it. The name is
    // emptied to bring out the reader's fallback text; the rate and the drop-frame flag, the
    // `true` in the TimeCode, must come back as written.
    tapeName.clear();
    rate = {30000, 1001};
    tapeStart = HJ::TimeCode(30, true, 1, 0, 0, 0);
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    ASSERT_EQ(info->InitializeFromFile(file.c_str()), S_OK);
    EXPECT_EQ(info->GetTapeName(), L"Unknown Tape");
    EXPECT_EQ(info->GetSourceTimecodeRate(), (HJ::Rational{30000, 1001}));
    EXPECT_TRUE(info->GetSourceTimecodeDropFrame());
}

TEST_F(FileChain, FormatQueriesLeaveTheDescriptionAlone)
{
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    // The record is 34 members of 4 bytes, 136 bytes in all. The 0xEE fill makes a member the call
    // didn't write distinguishable from one it set to zero: member 7 must become 0, while member 5
    // must keep the fill.
    std::vector<BYTE> record(34 * 4, 0xEE);
    ASSERT_EQ(info->GetPictureFormatOfFile(file.c_str(), record.data()), S_OK);
    EXPECT_EQ(Member(record, 0), kHeight);
    EXPECT_EQ(Member(record, 1), kWidth);
    EXPECT_EQ(Member(record, 6), static_cast<LONG>(kFrames));
    EXPECT_EQ(Member(record, 7), 0);
    EXPECT_EQ(Member(record, 14), 16);
    EXPECT_EQ(Member(record, 15), 9);
    EXPECT_EQ(static_cast<ULONG>(Member(record, 5)), 0xEEEEEEEEu);
    // Only 32 bits of the offset are compared, and the signed member is widened, so the check
    // holds for offsets below 0x80000000.
    EXPECT_EQ(static_cast<ULONGLONG>(Member(record, 28)), essenceOffset);
    // Starts as TRUE so that the FALSE expected below can only come from the call. It shows that
    // the format query loaded nothing into the description.
    BOOL channels = TRUE;
    ASSERT_EQ(info->HasChannels(&channels), S_OK);
    EXPECT_FALSE(channels);
}

TEST_F(FileChain, TheClipBecomesAPlaylist)
{
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    HJ::PlaylistIF* raw = nullptr;
    // The playlist is made straight from the path, with no InitializeFromFile on this description
    // beforehand.
    ASSERT_EQ(info->CreatePlaylistFromFile(file.c_str(), &raw), S_OK);
    auto playlist = Take(raw);
    int tracks = 0;
    ASSERT_EQ(playlist->GetTrackCount(0, &tracks), S_OK);
    EXPECT_EQ(tracks, 1);
    ASSERT_EQ(playlist->Rewind(0, 0), S_OK);
    HJ::PlaylistEntry* entry = nullptr;
    ASSERT_EQ(playlist->GetNextEntry(0, 0, &entry), S_OK);
    EXPECT_EQ(entry->position, 0);
    EXPECT_EQ(entry->length, static_cast<LONGLONG>(kFrames));
    EXPECT_EQ(entry->sourceStart, 0);
    EXPECT_EQ(std::wstring(entry->fileName), std::filesystem::path(mediaPath).wstring());
    // The clip gives a single entry covering all kFrames frames, so the next request fails. E_FAIL
    // is how the end of the track shows here.
    EXPECT_EQ(playlist->GetNextEntry(0, 0, &entry), E_FAIL);
}

TEST_F(FileChain, AnFFmpegOpAtomFileIsDescribed)
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string made = (folder / "dv.mxf").string();
    int status = 0;
    // Five frames at 25 per second with a reel name, so the checks below look for length 5, rate
    // 25/1 and tape name REEL_7 in a file this fixture did not write. The redirection puts
    // ffmpeg's error text into the log shown when the status isn't 0.
    const std::string log =
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 5 -c:v dvvideo "
                "-pix_fmt yuv420p -timecode 01:00:00:00 -metadata reel_name=REEL_7 -f mxf_opatom '" +
                    made + "' 2>&1",
                status);
    ASSERT_EQ(status, 0) << log;
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(made).wstring();
    ASSERT_EQ(info->InitializeFromFile(file.c_str()), S_OK);
    EXPECT_EQ(info->GetTapeName(), L"REEL_7");
    EXPECT_EQ(info->GetSourceTimecodeRate(), (HJ::Rational{25, 1}));
    HJ::MobChainStreamInfoIF* rawStream = nullptr;
    HJ::MobChainChunkIF* rawChunk = nullptr;
    ASSERT_EQ(info->GetSelectedPictureStream(&rawStream, &rawChunk), S_OK);
    auto stream = Take(rawStream);
    auto chunk = Take(rawChunk);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->GetLength(), 5);
    std::vector<BYTE> record(34 * 4, 0);
    ASSERT_EQ(info->GetPictureFormatOfFile(file.c_str(), record.data()), S_OK);
    EXPECT_EQ(Member(record, 1), 720);
}

TEST_F(FileChain, ReadingRefusesWhatIsNotAnInterchangeFile)
{
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::string junk = (folder / "junk.mxf").string();
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an interchange file", f);
    std::fclose(f);
    const std::wstring file = std::filesystem::path(junk).wstring();
    EXPECT_TRUE(FAILED(info->InitializeFromFile(file.c_str())));
    HJ::PlaylistIF* raw = nullptr;
    EXPECT_TRUE(FAILED(info->CreatePlaylistFromFile(file.c_str(), &raw)));
    // Takes over anything the failed call may have left in raw and drops it at the end of the
    // statement.
    Take(raw);
    // A null path has its own result, E_POINTER, and is not reported as an unreadable file.
    EXPECT_EQ(info->InitializeFromFile(nullptr), E_POINTER);
}

class ChainReading : public FileChain {
protected:
    // The written file read by a description whose option bit 1 is `acceptAll`; the reading's own result.
    HRESULT ReadWritten(ULONG acceptAll, HJ::IFPtr<HJ::MobChainInfoIF>* kept = nullptr)
    {
        ComPtr<IAAFRandomRawStorage> held;
        auto container = Reopen(&held);
        if (!container)
            return E_FAIL;
        // Each call makes a fresh description, so results under different option values don't
        // influence each other.
        auto info = NewDescription();
        info->SetOptionFlags(1, acceptAll);
        // ReadContainer is reached through the concrete class, hence the dynamic_cast. The
        // container is already open, so this route needs no installed AAF layer and shows the
        // reading's own result.
        const HRESULT hr = dynamic_cast<HJ::MobChainInfo*>(info.get())->ReadContainer(container.get());
        // The description is handed over even when the read failed, so that a test can look at the
        // state a refusal leaves.
        if (kept)
            *kept = info;
        return hr;
    }
};

TEST_F(ChainReading, AFirstMobOfApplicationCode9IsReadOnlyWhenAsked)
{
    // The hook runs inside Write and receives the container, then the master, file and tape mobs.
    // It has to be set before Write, or the file would be written without the usage code.
    beforeMasterSet = [](HJ::ContainerIF*, HJ::MobIF*, HJ::MobIF* file, HJ::MobIF*) {
        EXPECT_EQ(file->SetMobUsage(9), S_OK);
    };
    ASSERT_EQ(Write(), S_OK);
    HJ::IFPtr<HJ::MobChainInfoIF> info;
    EXPECT_EQ(ReadWritten(0, &info), E_FAIL);
    BOOL channels = TRUE;
    ASSERT_EQ(info->HasChannels(&channels), S_OK);
    EXPECT_FALSE(channels);
    // The same file is read again with only the option changed, so the difference between E_FAIL
    // and S_OK comes from the option alone.
    EXPECT_EQ(ReadWritten(1, &info), S_OK);
    EXPECT_EQ(info->GetTapeName(), L"A001");
    // By path the same refusal is a failure, and the description stays as it was.
    AAFLayerEntered layer;
    const std::wstring file = std::filesystem::path(path).wstring();
    auto strict = NewDescription();
    // The option is set to 0 explicitly so that the refusal doesn't depend on what a new
    // description starts with.
    ASSERT_EQ(strict->SetOptionFlags(1, 0), S_OK);
    EXPECT_EQ(strict->InitializeFromFile(file.c_str()), E_FAIL);
    EXPECT_EQ(strict->GetTapeName(), L"");
}

TEST_F(ChainReading, ChainsTheReadingCannotFollowAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(HJ::ContainerIF*, HJ::MobIF*, HJ::MobIF*, HJ::MobIF*)> change;
        HRESULT result;
    };
    // Each case spoils the chain while it is being written and names the result expected from both
    // routes, the open container and the path. ASSERT is usable inside the hooks because they
    // return nothing.
    const Case cases[] = {
        {"a capture identifier without a capture type",
         [](HJ::ContainerIF*, HJ::MobIF*, HJ::MobIF*, HJ::MobIF* tape) {
             EXPECT_EQ(tape->SetStringAttribute(L"_CAPTURE_ID", L"{0CA97ED0-0000-4000-8000-000000000001}"), S_OK);
         },
         E_UNEXPECTED},
        {"a master picture slot of a segment kind the reading does not know",
         [](HJ::ContainerIF* c, HJ::MobIF* master, HJ::MobIF*, HJ::MobIF*) {
             HJ::TimelineSlotIF* rawSlot = nullptr;
             ASSERT_EQ(c->CreateTimelineSlot(HJ::Rational{25, 1}, 0, &rawSlot), S_OK);
             auto slot = Take(rawSlot);
             ASSERT_EQ(slot->SetPhysicalNumberAndName(2, 0), S_OK);
             HJ::ScopeRefIF* rawRef = nullptr;
             ASSERT_EQ(c->CreateScopeRef(0, kFrames, 0, 1, &rawRef), S_OK);
             auto ref = Take(rawRef);
             ASSERT_EQ(slot->AppendComponent(ref.get()), S_OK);
             ASSERT_EQ(master->AppendSlot(slot.get()), S_OK);
         },
         E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        // Replaces the hook of the previous case before the file is written again, so each file
        // carries one defect only.
        beforeMasterSet = c.change;
        ASSERT_EQ(Write(), S_OK) << c.name;
        EXPECT_EQ(ReadWritten(0), c.result) << c.name;
        // By path a failed read leaves the description as it was, with nothing of the file in it.
        AAFLayerEntered layer;
        auto info = NewDescription();
        // A name is set beforehand so that an untouched description can be told from one that was
        // cleared: after the failed read it must still be "before", not empty.
        ASSERT_EQ(info->SetClipName(L"before"), S_OK);
        const HJ::MobID before = info->GetClipID();
        EXPECT_EQ(info->InitializeFromFile(std::filesystem::path(path).wstring().c_str()), c.result) << c.name;
        EXPECT_EQ(info->GetClipName(), L"before") << c.name;
        EXPECT_TRUE(info->GetClipID() == before) << c.name;
        EXPECT_EQ(info->GetTapeName(), L"") << c.name;
        BOOL channels = TRUE;
        ASSERT_EQ(info->HasChannels(&channels), S_OK);
        EXPECT_FALSE(channels) << c.name;
    }
}

TEST_F(FileChain, TruncatedAndCorruptedFilesGiveAnError)
{
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    const auto size = std::filesystem::file_size(path);
    // The good file is read into memory once, and both damaged files are made from these bytes
    // under other names, so the original stays intact.
    std::vector<char> bytes(size);
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(bytes.data(), 1, size, f), size);
        std::fclose(f);
    }
    // Writes the first `length` bytes under a new name, with the given range overwritten, and
    // returns the wide path the description expects. A garble length of 0 gives a plain cut.
    const auto writeCopy = [&](const std::string& name, std::size_t length, std::size_t garbleFrom,
                               std::size_t garbleLength) {
        std::vector<char> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        // The second condition stops the overwriting at the end of the copy. The filler byte
        // depends on its index, for example 0xE5 at index 64, so the range isn't one repeated
        // value.
        for (std::size_t i = garbleFrom; i < garbleFrom + garbleLength && i < copy.size(); ++i)
            copy[i] = static_cast<char>(0xA5 ^ i);
        const std::string made = (folder / name).string();
        std::FILE* f = std::fopen(made.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(copy.data(), 1, copy.size(), f);
        std::fclose(f);
        return std::filesystem::path(made).wstring();
    };
    // The header metadata sits ahead of the essence; a file cut inside it, or with
    // it overwritten, cannot be described: the AAF layer's bad-file code, never a
    // half-read description.
    const std::wstring truncated = writeCopy("truncated.mxf", static_cast<std::size_t>(essenceOffset) / 2, 0, 0);
    // Overwriting starts at byte 64 and ends 64 bytes short of the essence: with an offset of
    // 4096, bytes 64 to 4031 change. The start of the file and the essence keep their bytes.
    const std::wstring corrupted = writeCopy("corrupted.mxf", size, 64, static_cast<std::size_t>(essenceOffset) - 128);
    for (const std::wstring& file : {truncated, corrupted}) {
        auto info = NewDescription();
        EXPECT_EQ(info->InitializeFromFile(file.c_str()), aafres::kBadFile);
        EXPECT_EQ(info->GetTapeName(), L"");
    }
}

// A ".omf" file goes to the OMF layer by its extension: a file that is no OMF store fails with that
// layer's open failure, unchanged; with no OMF layer installed the kind is not supported. Either way the
// description stays empty.
TEST_F(FileChain, AnOMFFileGoesToTheOMFLayerWhoseFailureIsReturnedUnchanged)
{
    const std::string omf = (folder / "edit.omf").string();
    std::FILE* f = std::fopen(omf.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("OMF bytes", f);
    std::fclose(f);
    const std::wstring file = std::filesystem::path(omf).wstring();

    // The layers as a started library sets them, whatever earlier tests left.
    HJ::StopLibrary();
    HJ::StartLibrary();
    struct Row {
        bool withOmfLayer;
        HRESULT expected;
    };
    // The order of the rows matters: the second removes the OMF layer, and nothing inside the loop
    // puts it back.
    for (const Row row : {Row{true, E_UNEXPECTED}, Row{false, E_NOTIMPL}}) {
        SCOPED_TRACE(row.withOmfLayer ? "OMF layer" : "no OMF layer");
        if (!row.withOmfLayer)
            HJ::SetContainerLayer(HJ::ContainerIF::kOMF, nullptr);
        auto info = NewDescription();
        EXPECT_EQ(info->InitializeFromFile(file.c_str()), row.expected);
        BOOL channels = TRUE;
        ASSERT_EQ(info->HasChannels(&channels), S_OK);
        EXPECT_FALSE(channels);
        EXPECT_EQ(info->GetTapeName(), L"");
    }
    // Restarting brings back the OMF layer that the second row removed, for the tests that follow.
    HJ::StopLibrary();
    HJ::StartLibrary();
}

} // namespace
