// The HAL control's playlists over a real stream manager: a media leaf
// becomes a source node whose segment the stream manager plays, so the
// frames an entry hands its output are the file's, in order and from the
// leaf's offset, and the player walks them; media that does not open is a
// filler, and every segment a source handed over is taken back when its node
// goes.
#include "graph_doubles.h"
#include "player_doubles.h"
#include "store_doubles.h"
#include "stream_doubles.h"

#include "player/player.h"
#include "player/playlist_adapters.h"
#include "source_node.h"
#include "streams/playlist_mgr.h"
#include "streams/playlist_owner.h"
#include "streams/stream_manager.h"
#include "sw_effect_node.h"
#include "uhal_node_mill.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_enumerators.h>

#include <corbel/pixel_formats.h>
#include <oskel/oskel.h>
#include <pendra/expression.h>
#include <platform/com.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace fennix;
using namespace fennix_test;

namespace playlist_owner_test {

// A compression identifier of the JFIF family.
constexpr DWORD kJfifCompression = 77;

tagKQHwVideoStorageFormat Format()
{
    tagKQHwVideoStorageFormat f{};
    f.dwSize = sizeof f;
    f.format.dwSize = sizeof f.format;
    f.format.dwVersion = 3;
    f.format.videoConfig = 1;
    f.format.dFrameRate = 25;
    f.format.dwWidth = 64;
    f.format.dwHeight = 36;
    f.format.idImageFormat = VEMTUID_CbYCrY_16;
    f.vcid = 1;
    f.dRatio = 1;
    return f;
}

// The HAL control as the streams see it, its media files in memory.
class MemoryOwner final : public CFENNIXStreamOwner {
public:
    MemoryOwner()
    {
        pools.SetFormat(&format.format, 1);
        pools.AddRequirement({1, 2, 0, 100, FALSE});
    }
    HRESULT AddErrorMessage(UINT, HRESULT) override { return S_OK; }
    HRESULT ClearErrors() override { return S_OK; }
    HRESULT FirstErrorCode() override { return S_OK; }
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* out) override
    {
        *out = format;
        return S_OK;
    }
    ULONG CurrentRow() override { return 0; }
    DWORD OutputFlags() override { return 0; }
    std::vector<std::wstring> StorageRoots() override { return {}; }
    HRESULT CreateFileParser(IKQHwFileParser** parser) override
    {
        probe.AddRef();
        *parser = &probe;
        return S_OK;
    }
    HRESULT OpenMediaFileIn(const wchar_t* name, LONG, IKQHwFileParser** file, BOOL* registered) override
    {
        *file = nullptr;
        auto it = files.find(name);
        if (it == files.end())
            return HRESULT_FROM_WIN32(2);
        it->second.AddRef();
        *file = &it->second;
        *registered = TRUE;
        return S_OK;
    }
    HRESULT ReleaseMediaFileIn(const wchar_t*, LONG) override { return S_OK; }
    CFENNIXBufferPools& Pools() override { return pools; }
    CFENNIXStores* MediaStores() override { return nullptr; }

    tagKQHwVideoStorageFormat format = Format();
    FakeParser probe;
    std::map<std::wstring, FakeParser> files;
    CFENNIXBufferPools pools;
};

// A real-time effect that shows its second input: what leaves it tells
// which input it rendered.
class SecondInput final : public IKQRealTimeEffects {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQRealTimeEffects)
            return E_NOINTERFACE;
        *out = static_cast<IKQRealTimeEffects*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Op3() override { return E_NOTIMPL; }
    STDMETHODIMP Op4() override { return E_NOTIMPL; }
    STDMETHODIMP Describe(tagKQRealTimeEffectOutput* output) override
    {
        if (!describes)
            return E_NOTIMPL;
        *output = tagKQRealTimeEffectOutput{};
        output->workingFormat = VEMTUID_CbYCrY_16;
        return S_OK;
    }
    STDMETHODIMP Render(tagKQRealTimeEffectFrame* frame) override
    {
        if (frame->inputCount < 2 || !frame->inputs || !frame->output)
            return E_FAIL;
        std::memcpy(*frame->output, frame->inputs[1], std::min(frame->inputSize, frame->outputSize));
        return S_OK;
    }
    STDMETHODIMP SetSource(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Op8() override { return E_NOTIMPL; }
    STDMETHODIMP BeginFrameRange() override { return S_OK; }
    STDMETHODIMP EndFrameRange() override { return S_OK; }
    STDMETHODIMP Blend(double, ULONG, ULONG, LONG, LONG, const unsigned char* const (&)[2], unsigned char*) override
    {
        return E_NOTIMPL;
    }
    ULONG refs = 1;
    bool describes = true;
};

// An effect of two inputs whose node is the effect object.
platform::ComPtr<IKQExpression> EffectOf(IUnknown* effect, IKQExpression* a, IKQExpression* b)
{
    tagKQExprType type{};
    type.pValue = effect;
    type.idType = KQEXPR_Source;
    type.ulClass = 2;
    type.ulMode = 0x2;
    CKQExpression* made = nullptr;
    EXPECT_EQ(CKQExpression::CreateInstance(effect, type, &made), S_OK);
    EXPECT_EQ(made->Add(a), S_OK);
    EXPECT_EQ(made->Add(b), S_OK);
    platform::ComPtr<IKQExpression> expression;
    expression.attach(made);
    return expression;
}

CFENNIXPlaylistMgr::Request Entry(int64_t start, int64_t length, IKQExpression* expression)
{
    CFENNIXPlaylistMgr::Request r;
    r.start = start;
    r.length = length;
    r.type = 1;
    r.expression = expression;
    return r;
}

// The frame number a sample holds.
ULONGLONG FrameIn(IKQLHwBuffer* buffer)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (!buffer || FAILED(buffer->GetImageData(&data, &size)) || size < sizeof(ULONGLONG))
        return ~0ull;
    ULONGLONG frame = ~0ull;
    std::memcpy(&frame, data, sizeof frame);
    return frame;
}

class PlaylistOwner : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_registry = tovaline_test::MakeTempFolder("fennix_playlist_owner_registry");
        RegisterFileParsers(s_registry);
    }
    static void TearDownTestSuite()
    {
        KQTermGenericObjects();
        std::filesystem::remove_all(s_registry);
    }
    void SetUp() override
    {
        output = new graph_doubles::SinkNode(graph_doubles::Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U16, 0});
        streams = std::make_unique<CFENNIXStreamMngr>(&owner, 1);
        ASSERT_EQ(streams->Initialize(1, &owner.format), S_OK);
        // Effects render on the processor.
        FENNIXPlaylistSettings settings;
        settings.rtSupport = 0x2;
        playlistOwner =
            std::make_unique<CFENNIXControlPlaylistOwner>(streams.get(), &owner, nullptr, output, settings);
        playlists = std::make_unique<CFENNIXPlaylistMgr>(playlistOwner.get());
        ASSERT_EQ(playlists->Init(streams.get()), S_OK);
        ASSERT_EQ(playlists->SetVideoFormats(&owner.format, &owner.format), S_OK);
    }
    void TearDown() override
    {
        playlists.reset();
        playlistOwner.reset();
        streams.reset();
        output->Release();
        for (auto& [name, file] : owner.files)
            EXPECT_EQ(file.refs, 1) << "still open";
    }
    // Plays the fields of the current playlist from `first` to `end` through
    // the entries' graphs; the frame numbers the output received come out.
    std::vector<ULONGLONG> Play(int64_t first, int64_t end)
    {
        EXPECT_EQ(streams->CommitSegments(), S_OK);
        owner.pools.AllocateBuffers(1);
        EXPECT_EQ(streams->SetState(0, 0, 0), S_OK);
        std::vector<ULONGLONG> frames;
        for (int64_t time = first; time < end; time += 2) {
            CFENNIXPlaylistEntry* entry = playlists->ActivateEntryAt(time);
            EXPECT_NE(entry, nullptr) << time;
            if (!entry)
                break;
            const size_t before = output->received.size();
            for (ExecNode* node : entry->Nodes())
                EXPECT_EQ(node->ReadyResources(time, nullptr, nullptr), S_OK) << time;
            for (ExecNode* node : entry->Nodes())
                EXPECT_EQ(node->Execute(0, time, owner.format), S_OK) << time;
            EXPECT_EQ(output->received.size(), before + 1) << time;
            if (output->received.size() == before + 1)
                frames.push_back(FrameIn(output->received.back().buffer));
        }
        EXPECT_EQ(streams->SetState(1, 0, 0), S_OK);
        return frames;
    }

    static inline std::filesystem::path s_registry;
    MemoryOwner owner;
    graph_doubles::SinkNode* output = nullptr;
    std::unique_ptr<CFENNIXStreamMngr> streams;
    std::unique_ptr<CFENNIXControlPlaylistOwner> playlistOwner;
    std::unique_ptr<CFENNIXPlaylistMgr> playlists;
};

} // namespace playlist_owner_test

using namespace playlist_owner_test;

TEST_F(PlaylistOwner, TwoMediaEntriesPlayTheirFilesFrameByFrameFromTheirOffsets)
{
    owner.files[L"a.mxf"].frameCount = 20;
    owner.files[L"b.mxf"].frameCount = 20;
    const auto a = MediaLeaf(L"a.mxf", 3);
    const auto b = MediaLeaf(L"b.mxf", 10);
    ASSERT_EQ(playlists->AddEntry(FALSE, 0, Entry(0, 8, a.get()), FALSE), S_OK);
    ASSERT_EQ(playlists->AddEntry(FALSE, 0, Entry(8, 6, b.get()), FALSE), S_OK);
    ASSERT_EQ(playlists->Playlist(0).size(), 2u);
    // Entries that follow each other share one stream; each source handed its segment over.
    EXPECT_EQ(streams->CreatedStreams(), 1u);
    EXPECT_EQ(playlistOwner->Segments().OpenSegments(), 2u);
    for (const CFENNIXPlaylistEntry* entry : playlists->Playlist(0)) {
        ASSERT_NE(entry->Root(), nullptr);
        EXPECT_EQ(playlistOwner->StreamIdentifierOf(entry->Root()), 0);
    }
    // Frames 3 to 6 of the first file, then 10 to 12 of the second.
    EXPECT_EQ(Play(0, 14), (std::vector<ULONGLONG>{3, 4, 5, 6, 10, 11, 12}));
    // Cleared entries take their segments back from the stream manager.
    playlists->ReleaseCurrentGraph();
    ASSERT_EQ(playlists->Clear(), S_OK);
    EXPECT_EQ(playlistOwner->Segments().OpenSegments(), 0u);
}

TEST_F(PlaylistOwner, MediaThatDoesNotOpenIsAFillerAndACheckKeepsNothing)
{
    owner.files[L"a.mxf"].frameCount = 20;
    const auto missing = MediaLeaf(L"missing.mxf");
    const auto present = MediaLeaf(L"a.mxf");
    // Checking: the missing media would be replaced (1), the present plays (0); nothing stays behind.
    EXPECT_EQ(playlists->AddEntry(TRUE, 0, Entry(0, 10, missing.get()), FALSE), kPlaylistFiller);
    EXPECT_EQ(playlists->AddEntry(TRUE, 0, Entry(0, 10, present.get()), FALSE), S_OK);
    EXPECT_TRUE(playlists->Playlist(0).empty());
    EXPECT_EQ(playlistOwner->Segments().OpenSegments(), 0u);
    // Outside a check the missing media ends the build and leaves the playlist as it was.
    EXPECT_EQ(playlists->AddEntry(FALSE, 0, Entry(0, 10, missing.get()), FALSE), kPlaylistOverLimits);
    EXPECT_TRUE(playlists->Playlist(0).empty());
    EXPECT_EQ(playlistOwner->Segments().OpenSegments(), 0u);
    // A leaf that names no file fails.
    tagKQExprType type{};
    type.idType = KQEXPR_CacheRead;
    type.ulFlags = KQEXPR_FLAG_SOURCE;
    CKQExpression* nameless = nullptr;
    ASSERT_EQ(CKQExpression::CreateInstance(nullptr, type, &nameless), S_OK);
    EXPECT_EQ(playlists->AddEntry(FALSE, 0, Entry(0, 10, nameless), FALSE), E_FAIL);
    nameless->Release();
}

TEST_F(PlaylistOwner, ALeafSaysWhetherItsMediaIsCodedAsJfifBeforeAnySourceOpens)
{
    owner.files[L"jpeg.mxf"].compressionId = kJfifCompression;
    owner.files[L"plain.mxf"].frameCount = 20;
    const auto jpeg = MediaLeaf(L"jpeg.mxf");
    const auto plain = MediaLeaf(L"plain.mxf");
    const auto missing = MediaLeaf(L"missing.mxf");
    FENNIXLeafStreams leaf;
    ASSERT_EQ(playlistOwner->DescribeLeaf(kSourceMedia, jpeg.get(), false, &leaf), S_OK);
    EXPECT_TRUE(leaf.jfif);
    ASSERT_EQ(playlistOwner->DescribeLeaf(kSourceMedia, plain.get(), false, &leaf), S_OK);
    EXPECT_FALSE(leaf.jfif);
    // Media that does not open counts as none (its source becomes a filler).
    ASSERT_EQ(playlistOwner->DescribeLeaf(kSourceMedia, missing.get(), false, &leaf), S_OK);
    EXPECT_FALSE(leaf.jfif);
    // Nothing was opened for good and no stream was asked for.
    EXPECT_EQ(owner.files[L"jpeg.mxf"].refs, 1);
    EXPECT_EQ(playlistOwner->Segments().OpenSegments(), 0u);
    EXPECT_EQ(streams->CreatedStreams(), 0u);
}

TEST_F(PlaylistOwner, OverlappingSourcesOfARowGetStreamsOfTheirOwn)
{
    CFENNIXSegmentSource& source = playlistOwner->Segments();
    const struct {
        ULONG row;
        int64_t start;
        int64_t length;
        LONG stream;
    } cases[] = {
        {0, 0, 10, 0},  // the first stream
        {0, 10, 10, 0}, // after the first: the same stream
        {0, 5, 10, 1},  // over both: the next
        {0, 2, 4, 2},   // over the first and the third
        {1, 0, 10, 0},  // another row starts again at the first
        {0, 20, 4, 0},  // past all of them
    };
    std::vector<LONG> arguments;
    for (const auto& c : cases) {
        LONG stream = -1, argument = 0;
        ASSERT_EQ(source.Reserve(c.row, Segment(kSegmentNoMedia, c.start, c.length), &stream, &argument), S_OK);
        EXPECT_EQ(stream, c.stream) << c.start << " row " << c.row;
        arguments.push_back(argument);
    }
    EXPECT_EQ(streams->CreatedStreams(), 3u);
    // A segment without length is refused.
    LONG stream = -1, argument = 0;
    EXPECT_EQ(source.Reserve(0, Segment(kSegmentNoMedia, 0, 0), &stream, &argument), E_INVALIDARG);
    // A cancelled booking frees its stream for the next.
    source.Cancel(arguments[2]);
    source.Cancel(arguments[3]);
    ASSERT_EQ(source.Reserve(0, Segment(kSegmentNoMedia, 2, 4), &stream, &argument), S_OK);
    EXPECT_EQ(stream, 1);
    for (LONG a : arguments)
        source.Cancel(a);
    source.Cancel(argument);
    EXPECT_EQ(source.OpenSegments(), 0u);
}

TEST_F(PlaylistOwner, ThePlayerWalksTheEntriesAndTheirFramesReachTheOutputInOrder)
{
    owner.files[L"a.mxf"].frameCount = 20;
    owner.files[L"b.mxf"].frameCount = 20;
    const auto a = MediaLeaf(L"a.mxf", 3);
    const auto b = MediaLeaf(L"b.mxf", 10);
    ASSERT_EQ(playlists->AddEntry(FALSE, 0, Entry(0, 8, a.get()), FALSE), S_OK);
    ASSERT_EQ(playlists->AddEntry(FALSE, 0, Entry(8, 6, b.get()), FALSE), S_OK);
    ASSERT_EQ(streams->CommitSegments(), S_OK);
    owner.pools.AllocateBuffers(1);

    // The player's own playlist face over the manager and the stream manager.
    CFENNIXPlayerPlaylist walked(playlists.get(), streams.get());
    EXPECT_TRUE(walked.HasEntries());
    EXPECT_TRUE(walked.HasEntryAt(12));
    EXPECT_FALSE(walked.HasEntryAt(14));
    EXPECT_TRUE(walked.AreStreamsCommitted());
    DisplayDouble display;
    HostDouble host(output);
    PlayerSettings settings;
    settings.preloadBuffers = 2;
    auto player = std::make_unique<CFENNIXPlayer>(&host, &display, &walked, owner.format, settings);
    ASSERT_EQ(player->Initialize(0, nullptr), S_OK);
    ASSERT_EQ(player->SetFormats(&owner.format.format, &owner.format, TRUE), S_OK);
    ASSERT_EQ(player->SetState(kStatePrePlay), S_OK);
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    EXPECT_TRUE(output->WaitFor(7));
    // The list ends at 14: the run stops there by itself and lets its entry go.
    // (A stop asked for while it still plays would show the frame it stopped
    // at, which makes that frame's entry current again.) The host hears the
    // output stop after the entry is let go; the playlists belong to the
    // player's thread, so they are looked at only once it has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host.lowerStops.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(host.lowerStops.load(), 1);
    player->SetState(kStateStop);
    EXPECT_EQ(player->Shutdown(), S_OK);
    player.reset();
    // The run that stopped by itself was the only one.
    EXPECT_EQ(host.lowerStops.load(), 1);

    std::vector<ULONGLONG> frames;
    std::vector<int64_t> times;
    for (const auto& r : output->received) {
        frames.push_back(FrameIn(r.buffer));
        times.push_back(r.time);
    }
    EXPECT_EQ(frames, (std::vector<ULONGLONG>{3, 4, 5, 6, 10, 11, 12}));
    EXPECT_EQ(times, (std::vector<int64_t>{0, 2, 4, 6, 8, 10, 12}));
    // The end of the list released the entry that fed the output.
    EXPECT_EQ(playlists->CurrentEntry(), nullptr);
}

TEST_F(PlaylistOwner, AnEffectEntryRendersItsInputsThroughASoftwareEffectNode)
{
    owner.files[L"a.mxf"].frameCount = 20;
    owner.files[L"b.mxf"].frameCount = 20;
    const auto a = MediaLeaf(L"a.mxf", 0);
    const auto b = MediaLeaf(L"b.mxf", 5);
    SecondInput effect;
    {
        const auto mix = EffectOf(&effect, a.get(), b.get());
        ASSERT_EQ(playlists->AddEntry(FALSE, 0, Entry(0, 6, mix.get()), FALSE), kPlaylistSeveralJfif);
        ASSERT_EQ(playlists->Playlist(0).size(), 1u);
        const CFENNIXPlaylistEntry* entry = playlists->Playlist(0)[0];
        ASSERT_NE(entry->Root()->ClassCast(CLSID_SoftwareEffectNode), nullptr);
        // Two overlapping sources: two streams.
        EXPECT_EQ(streams->CreatedStreams(), 2u);
        EXPECT_EQ(Play(0, 6), (std::vector<ULONGLONG>{5, 6, 7}));
        playlists->ReleaseCurrentGraph();
        ASSERT_EQ(playlists->Clear(), S_OK);
        // An effect that cannot describe its output is checked as a filler.
        effect.describes = false;
        EXPECT_EQ(playlists->AddEntry(TRUE, 0, Entry(0, 6, mix.get()), FALSE), kPlaylistFiller);
    }
    EXPECT_EQ(playlistOwner->Segments().OpenSegments(), 0u);
    EXPECT_EQ(effect.refs, 1u);
}
