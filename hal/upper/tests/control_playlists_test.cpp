// A HW control that is given no player side makes its own: its playlists
// are built by the playlist manager over the context's stream manager, and
// its player is the player node of the context, which the control's play
// operations reach.
#include "capture/disk_sink_node.h"
#include "capture/record_list.h"
#include "graph_ctrl.h"
#include "lower_hal_fakes.h"
#include "player/player.h"
#include "store_doubles.h"
#include "stream_doubles.h"

#include <fennix/hw_control.h>
#include <fennix/video_clip.h>

#include <corbel/media_stores.h>
#include <druvel/shown_frames.h>

#include <corbel/pixel_formats.h>
#include <corbel/storage_descriptors.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <platform/file.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace fennix;

namespace control_playlists_test {

tagKQHwVideoFormat OwnSideFormat()
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwVersion = 3;
    f.videoConfig = 1;
    f.dFrameRate = 25.0;
    f.dwWidth = 64;
    f.dwHeight = 36;
    f.idImageFormat = MFIF_CbYCrY_16;
    f.dwAspectNumerator = 16;
    f.dwAspectDenominator = 9;
    return f;
}

class OwnPlayerSide : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = tovaline_test::MakeTempFolder("fennix_own_player_side");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        lower_hal_fakes::FakeSpec spec;
        spec.formats = {OwnSideFormat()};
        spec.maxResources = 2;
        lower = new lower_hal_fakes::FakeLowerHal(spec);
        FENNIXControlParts parts;
        parts.lower = lower;
        parts.dumpFolder = platform::FromNativePath(folder.string()) + L"\\";
        created = CFENNIXHwControl::CreateSharedInstance(&control, parts);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override
    {
        if (control)
            control->Release();
        lower->Release();
        // A test's own registry goes with its class objects, after the control that used them.
        KQTermGenericObjects();
        std::filesystem::remove_all(folder);
    }
    CFENNIXPlayer* PlayerNode()
    {
        GraphObjectFace* object = nullptr;
        control->GraphControl()->GetContextObject(0, kObjectPlayer, &object);
        return object ? object->AsCapturePlayer() : nullptr;
    }

    std::filesystem::path folder;
    lower_hal_fakes::FakeLowerHal* lower = nullptr;
    CFENNIXHwControl* control = nullptr;
    HRESULT created = E_FAIL;
};

} // namespace control_playlists_test

using namespace control_playlists_test;

TEST_F(OwnPlayerSide, TheControlsPlayerAndPlaylistsAreItsOwn)
{
    ASSERT_EQ(created, S_OK);
    ASSERT_NE(PlayerNode(), nullptr);
    LONG state = -1;
    ASSERT_EQ(control->GetPlayState(&state), S_OK);
    EXPECT_EQ(state, kStateStop);
    // A no-clip entry is built into the selected playlist.
    tagKQHwPlaylistEntry entry{};
    entry.dwSize = sizeof entry;
    entry.dwType = 5;
    entry.llStart = 0;
    entry.llDuration = 10;
    EXPECT_EQ(control->SetPlaylistEntry(0, &entry), S_OK);
    EXPECT_EQ(control->SelectPlaylist(1), S_OK);
    EXPECT_EQ(control->SelectPlaylist(34), E_INVALIDARG);
    // The play range travels as two 64-bit values, each as its low and high word.
    ASSERT_EQ(control->SetPlayerValues(4, 1, 20, 0), S_OK);
    LONG in[2] = {}, out[2] = {};
    ASSERT_EQ(control->GetPlayerValues(in, out), S_OK);
    EXPECT_EQ(in[0], 4);
    EXPECT_EQ(in[1], 1);
    EXPECT_EQ(out[0], 20);
    int64_t first = 0, last = 0;
    ASSERT_EQ(PlayerNode()->GetPlayRange(&first, &last), S_OK);
    EXPECT_EQ(first, (int64_t{1} << 32) + 4);
    EXPECT_EQ(last, 20);
    ASSERT_EQ(control->SetPlayerValue(9), S_OK);
    LONG value = 0;
    ASSERT_EQ(control->GetPlayerValue(&value), S_OK);
    EXPECT_EQ(value, 9);
    ASSERT_EQ(control->SetPlaySpeed(2.0, 0, 0, 0, 0), S_OK);
    double speed = 0;
    ASSERT_EQ(control->GetPlaySpeed(&speed), S_OK);
    EXPECT_EQ(speed, 2.0);
    EXPECT_EQ(control->SetPlayState(11), E_FAIL);
    ASSERT_EQ(control->GetPlayState(&state), S_OK);
    EXPECT_EQ(state, kStateStop);
    // The capture side: the player node records through a disk-sink node of the control's own.
    CFENNIXGraphCtrl* graph = control->GraphControl();
    EXPECT_EQ(graph->CapturePlayer(), PlayerNode());
    ULONG capture = 0;
    ASSERT_EQ(graph->OpenContext({kObjectDiskSink}, &capture), S_OK);
    EXPECT_NE(graph->DiskSinkNode(), nullptr);
    EXPECT_EQ(graph->CloseContext(capture, 0), S_OK);
}

// A record client is a context of the graph control with its own record of
// the disk-sink node: the parsers it takes and the node's shared writer are
// counted there, and go back with the client.
TEST_F(OwnPlayerSide, RecordClientsCountTheirParsersAndTheSinksWriterOnTheirOwnRecords)
{
    ASSERT_EQ(created, S_OK);
    // The pool's parsers are the HAL file parsers of a registry of the test's own.
    fennix_test::RegisterFileParsers(folder);
    const std::filesystem::path root = folder / "record";
    std::filesystem::create_directories(root);
    IKQHwMediaStores* stores = nullptr;
    ASSERT_EQ(control->GetMediaStores(&stores), S_OK);
    const DWORD index = fennix_test::AddMediaManagementStore(stores, platform::FromNativePath(root.string()), L"record");
    ASSERT_NE(index, 0u);
    IKQHwMediaStore* store = nullptr;
    ASSERT_EQ(stores->GetStore(index, &store), S_OK);
    auto* media = static_cast<IKQHwMediaStore3*>(store);
    CFENNIXGraphCtrl* graph = control->GraphControl();
    tagKQHwVideoStorageFormat format{};
    ASSERT_EQ(control->GetVideoStorageFormat(&format), S_OK);

    // A record clip's file is written through the node's shared writer, taken for the clip.
    IUnknown* first = nullptr;
    ASSERT_EQ(media->CreateRecordClip(L"TakeA", 0, 0, &format, &first), S_OK);
    CFENNIXDiskSinkNode* sink = graph->DiskSinkNode();
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(graph->RecordClientIds().size(), 1u);
    const ULONG a = graph->RecordClientIds()[0];
    EXPECT_NE(a, graph->OwnContext());
    EXPECT_EQ(sink->SharedWriterKey(), a);
    EXPECT_EQ(graph->ResourceUsers(a, kObjectDiskSink, kResourceParser), 1);
    // The next file client's registration moves the writer to it (a store
    // records one clip at a time: this one registers with the graph control itself).
    const std::wstring other = platform::FromNativePath((root / "TakeB.gen").string());
    ULONG b = 0;
    ASSERT_EQ(graph->RegisterRecordClient(&format, other.c_str(), nullptr, &b), S_OK);
    EXPECT_NE(b, a);
    EXPECT_EQ(sink->SharedWriterKey(), b);
    EXPECT_EQ(graph->ResourceUsers(a, kObjectDiskSink, kResourceParser), 0);
    EXPECT_EQ(graph->ResourceUsers(b, kObjectDiskSink, kResourceParser), 1);
    graph->UnregisterRecordClient(b);
    EXPECT_EQ(graph->ResourceUsers(b, kObjectDiskSink, kResourceParser), -1);
    EXPECT_EQ(sink->SharedWriterKey(), 0u);
    // A stop reads the clip's length through a parser of the client's, given back after.
    IKQHwRecordClip* face = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IKQHwRecordClip, reinterpret_cast<void**>(&face)), S_OK);
    int64_t length = -1;
    face->Stop(&length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(graph->ResourceUsers(a, kObjectDiskSink, kResourceParser), 0);
    face->Release();
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(graph->ResourceUsers(a, kObjectDiskSink, kResourceParser), -1);
    EXPECT_TRUE(graph->RecordClientIds().empty());

    // A list: its first item comes before it is a client; later items' files are the client's.
    IUnknown* made = nullptr;
    ASSERT_EQ(media->CreateRecordClipList(0, &made), S_OK);
    IKQHwVideoRecordClipList* list = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IKQHwVideoRecordClipList, reinterpret_cast<void**>(&list)), S_OK);
    made->Release();
    wchar_t one[] = L"ItemOne";
    wchar_t two[] = L"ItemTwo";
    tagKQHwRecordItemInfo item;
    item.id = 1;
    item.name = one;
    item.videoFormat = format.format;
    item.compression.dwSize = sizeof item.compression;
    item.compression.vcid = 1;
    item.compression.dwFlags = KQHWCOMP_RATIO;
    item.compression.dValue = 1.0;
    item.start = 0;
    item.duration = 5;
    ASSERT_EQ(list->AddItems(&item, 1), S_OK);
    ASSERT_EQ(graph->RecordClientIds().size(), 1u);
    const ULONG c = graph->RecordClientIds()[0];
    EXPECT_EQ(graph->ResourceUsers(c, kObjectDiskSink, kResourceParser), 0);
    item.id = 2;
    item.name = two;
    item.start = 5;
    ASSERT_EQ(list->AddItems(&item, 1), S_OK);
    EXPECT_EQ(graph->ResourceUsers(c, kObjectDiskSink, kResourceParser), 1);
    EXPECT_EQ(list->RemoveItem(2), S_OK);
    EXPECT_EQ(graph->ResourceUsers(c, kObjectDiskSink, kResourceParser), 0);
    EXPECT_EQ(list->Release(), 0u);
    EXPECT_EQ(graph->ResourceUsers(c, kObjectDiskSink, kResourceParser), -1);
    store->Release();
    stores->Release();
}

// The control's own player over the software lower HAL: what the lower
// output showed is read back from the frames it keeps.
class OwnPlayerOverSoftwareLowerHal : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = tovaline_test::MakeTempFolder("fennix_own_player_software");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The HAL file parsers write and read the media of the stores.
        ASSERT_TRUE(lower_hal_fakes::InstallSoftwareLowerHal(folder / "registry.db", {"libZandor.so"}));
        FENNIXControlParts parts;
        parts.dumpFolder = platform::FromNativePath(folder.string()) + L"\\";
        ASSERT_EQ(CFENNIXHwControl::CreateSharedInstance(&control, parts), S_OK);
        ASSERT_TRUE(lower_hal_fakes::UseSoftwareLowerHalTime(&Time()));
        // The smallest 8-bit 4:2:2 format the lower HAL shows itself (without flag 0x1000), so
        // that the node graph runs and the frames reach the lower output.
        tagKQHwVideoStorageFormat format{};
        format.dwSize = sizeof format;
        format.vcid = 1;
        format.dRatio = 1.0;
        IEnumKQHwVideoFormat* formats = nullptr;
        ASSERT_EQ(control->GetVideoFormats(&formats), S_OK);
        tagKQHwVideoFormat offered{};
        offered.dwSize = sizeof offered;
        ULONG fetched = 0;
        while (formats->Next(1, &offered, &fetched) == S_OK && fetched == 1) {
            if (offered.idImageFormat == MFIF_CbYCrY_16 && !(offered.dwAttributes & 0x1000) &&
                (format.format.dwWidth == 0 || offered.dwWidth * offered.dwHeight <
                                                   format.format.dwWidth * format.format.dwHeight))
                format.format = offered;
            offered = tagKQHwVideoFormat{};
            offered.dwSize = sizeof offered;
        }
        formats->Release();
        ASSERT_NE(format.format.dwWidth, 0u);
        ASSERT_EQ(control->SetVideoStorageFormat(&format), S_OK);
        ASSERT_TRUE(control->IsNodeGraphOn());
        width = format.format.dwWidth;
        height = format.format.dwHeight;
    }
    void TearDown() override
    {
        // Waits on the test's time end before the system's clock is back.
        Time().Advance(10000);
        lower_hal_fakes::UseSoftwareLowerHalTime(nullptr);
        if (shown)
            shown->Release();
        if (control)
            control->Release();
        lower_hal_fakes::UninstallSoftwareLowerHal();
        std::filesystem::remove_all(folder);
    }
    // A playlist of one no-clip entry of `fields` fields, selected.
    void FillPlaylist(int64_t fields)
    {
        tagKQHwPlaylistEntry entry{};
        entry.dwSize = sizeof entry;
        entry.dwType = 5;
        entry.llStart = 0;
        entry.llDuration = fields;
        ASSERT_EQ(control->SetPlaylistEntry(0, &entry), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->SelectPlaylist(0)));
    }
    // The lower output's kept frames, from the next frame it shows.
    void KeepShown(DWORD count)
    {
        ExecNode* head = nullptr;
        ASSERT_EQ(control->GraphControl()->GetOutputNode(0, &head), S_OK);
        ASSERT_EQ(control->GraphControl()->GetLowerOutput(IID_IKQLHwShownFrames, reinterpret_cast<void**>(&shown)),
                  S_OK);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->KeepShownFrames(count), S_OK);
    }
    // The software lower HAL's time: it outlives every thread of the HAL that may still wait on it.
    static druvel_test::ManualTime& Time()
    {
        static auto* time = new druvel_test::ManualTime;
        return *time;
    }
    // Plays until the run ends by itself. The lower output's clock moves one frame period at a
    // time, and only while the output holds a frame and its thread waits for the next period,
    // so that each frame has a period of its own however loaded the machine is.
    void PlayToTheEnd(LONG* state)
    {
        platform::ComPtr<IKQLHwVideoOut> output;
        ASSERT_EQ(control->GraphControl()->GetLowerOutput(IID_IKQLHwVideoOut, output.put_void()), S_OK);
        tagKQHwVideoStorageFormat format{};
        format.dwSize = sizeof format;
        ASSERT_EQ(output->GetFormat(&format), S_OK);
        // The output's clock counts its frame period from the rate's hundredths.
        const double period = 1000.0 * 100 / static_cast<double>(static_cast<int64_t>(format.format.dFrameRate * 100));
        ASSERT_EQ(control->SetPlayState(kStatePrePlay), S_OK);
        ASSERT_EQ(control->SetPlayState(kStatePlay), S_OK);
        DWORD lastShown = 0;
        *state = kStatePlay;
        for (int i = 0; i < 60000 && SUCCEEDED(control->GetPlayState(state)) && *state != kStateStop; ++i) {
            DWORD shownNow = 0, queued = 0;
            output->GetStatus(nullptr, &shownNow, &queued, nullptr);
            // A start lets its first frame go without time passing; each later period waits for
            // the frame before it.
            if (queued > 0 && shownNow > 0 && shownNow != lastShown && Time().waiting > 0) {
                lastShown = shownNow;
                Time().Advance(period);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    DWORD ShownCount()
    {
        DWORD count = 0;
        EXPECT_EQ(shown->GetShownFrameCount(&count), S_OK);
        return count;
    }

    std::filesystem::path folder;
    CFENNIXHwControl* control = nullptr;
    IKQLHwShownFrames* shown = nullptr;
    DWORD width = 0;
    DWORD height = 0;
};

TEST_F(OwnPlayerOverSoftwareLowerHal, PrePlayBeforeTheStreamsAreReadyIsAPreloadError)
{
    ASSERT_NO_FATAL_FAILURE(FillPlaylist(60));
    // The streams are not committed: the first preload pass cannot take a frame.
    EXPECT_EQ(control->SetPlayState(kStatePrePlay), static_cast<HRESULT>(0xD62E3418));
    EXPECT_EQ(control->SetPlayState(kStateStop), S_OK);
}

TEST_F(OwnPlayerOverSoftwareLowerHal, ThePlaylistsFramesAreShownByTheLowerOutputInOrder)
{
    constexpr DWORD kFrames = 30;
    ASSERT_NO_FATAL_FAILURE(FillPlaylist(2 * kFrames));
    ASSERT_EQ(control->ReadyStreams(), S_OK);
    ASSERT_NO_FATAL_FAILURE(KeepShown(kFrames + 10));
    // The run ends by itself past the list's last frame, once the output showed what it held.
    LONG state = kStatePlay;
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(&state));
    ASSERT_EQ(state, kStateStop);
    // Every frame of the playlist was shown once, in its order: none lost, none repeated.
    ASSERT_EQ(ShownCount(), kFrames);
    std::vector<unsigned char> first;
    std::vector<unsigned char> picture;
    uint64_t firstNumber = 0;
    for (DWORD k = 0; k < kFrames; ++k) {
        tagKQLHwShownFrame frame{};
        ASSERT_EQ(shown->GetShownFrame(k, &frame, nullptr, 0), S_OK);
        EXPECT_EQ(frame.time, int64_t{2} * k) << k;
        if (k == 0)
            firstNumber = frame.number;
        EXPECT_EQ(frame.number, firstNumber + k) << k;
        EXPECT_EQ(frame.dwWidth, width);
        EXPECT_EQ(frame.dwHeight, height);
        picture.assign(frame.cbImage, 0);
        ASSERT_EQ(shown->GetShownFrame(k, &frame, picture.data(), frame.cbImage), S_OK);
        ASSERT_GE(picture.size(), size_t{width} * height * 2);
        if (k == 0) {
            // A no-clip entry shows one flat picture: neutral chroma, one luma everywhere.
            for (size_t b = 0; b + 1 < size_t{width} * height * 2; b += 2) {
                ASSERT_EQ(picture[b], 128) << "byte " << b;
                ASSERT_EQ(picture[b + 1], picture[1]) << "byte " << b + 1;
            }
            first = picture;
        } else {
            EXPECT_EQ(picture, first) << k;
        }
    }
    // The output let every frame go in its own period: nothing dropped, nothing still queued.
    IKQLHwVideoOut* output = nullptr;
    ASSERT_EQ(control->GraphControl()->GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output)), S_OK);
    DWORD dropped = 1, queued = 1;
    ASSERT_EQ(output->GetStatus(&dropped, nullptr, &queued, nullptr), S_OK);
    output->Release();
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(queued, 0u);
}

TEST_F(OwnPlayerOverSoftwareLowerHal, AClipOfTheMediaWritersIsShownAsItWasWrittenFrameForFrame)
{
    constexpr int kFrames = 4;
    // A store, and a clip written into it in the playback format through the store's media writers.
    platform::ComPtr<IKQHwMediaStores> stores;
    ASSERT_EQ(control->GetMediaStores(stores.put()), S_OK);
    std::filesystem::create_directories(folder / "media");
    const DWORD index = fennix_test::AddMediaManagementStore(stores.get(), platform::FromNativePath((folder / "media").string()), L"media");
    ASSERT_NE(index, 0u);
    platform::ComPtr<IKQHwMediaStore> store;
    ASSERT_EQ(stores->GetStore(index, store.put()), S_OK);
    tagKQHwVideoStorageFormat format{};
    format.dwSize = sizeof format;
    ASSERT_EQ(control->GetVideoStorageFormat(&format), S_OK);
    DWORD planes = 0;
    platform::ComPtr<IKQHwClip> file;
    ASSERT_EQ(
        store->OpenMediaFile(L"Pictures", KQHW_MEDIA_OPEN_CREATE, 0x3800, &planes, &format, file.put(), GUID_NULL),
        S_OK);
    platform::ComPtr<IKQHwVideoClip> clip;
    ASSERT_EQ(file->QueryInterface(IID_IKQHwVideoClip, clip.put_void()), S_OK);
    const size_t bytes = size_t{width} * height * 2;
    std::vector<std::vector<unsigned char>> pictures;
    ASSERT_EQ(clip->BeginAppend(0, kFrames, 0, 0, 0), S_OK);
    for (int i = 0; i < kFrames; ++i) {
        platform::ComPtr<IKQImage> image;
        ASSERT_EQ(
            qbILCreateAndAllocImage(IID_IKQImage, width, height, format.format.idImageFormat, 0, image.put_void()),
            S_OK);
        void* pixels = nullptr;
        ASSERT_EQ(image->GetPixels(&pixels), S_OK);
        auto* p = static_cast<unsigned char*>(pixels);
        // Each frame a picture of its own, inside the video range.
        for (size_t b = 0; b < bytes; ++b)
            p[b] = static_cast<unsigned char>(32 + (b * 7 + static_cast<size_t>(i) * 41) % 180);
        pictures.emplace_back(p, p + bytes);
        ASSERT_EQ(clip->AppendImage(i, image.get(), 0, 0, 0), S_OK);
    }
    ASSERT_EQ(clip->EndAppend(), S_OK);
    ASSERT_EQ(clip->FlushClip(), S_OK);
    clip = {};
    file = {};
    // The clip plays as the playlist's one entry.
    platform::ComPtr<IKQExpression> leaf = fennix_test::MediaLeaf(L"Pictures");
    ASSERT_TRUE(leaf);
    tagKQHwPlaylistEntry entry{};
    entry.dwSize = sizeof entry;
    entry.dwType = 1;
    entry.llStart = 0;
    entry.llDuration = 2 * kFrames;
    entry.pExpression = leaf.get();
    ASSERT_EQ(control->SetPlaylistEntry(0, &entry), S_OK); // a source, not a filler
    ASSERT_TRUE(SUCCEEDED(control->SelectPlaylist(0)));
    ASSERT_EQ(control->ReadyStreams(), S_OK);
    ASSERT_NO_FATAL_FAILURE(KeepShown(kFrames + 4));
    LONG state = kStatePlay;
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(&state));
    ASSERT_EQ(state, kStateStop);
    // The road from the file to the output converts nothing: each frame shown holds the bytes written.
    ASSERT_EQ(ShownCount(), DWORD{kFrames});
    std::vector<unsigned char> picture;
    for (DWORD k = 0; k < kFrames; ++k) {
        tagKQLHwShownFrame frame{};
        ASSERT_EQ(shown->GetShownFrame(k, &frame, nullptr, 0), S_OK);
        EXPECT_EQ(frame.time, int64_t{2} * k);
        EXPECT_EQ(frame.idImageFormat, format.format.idImageFormat);
        picture.assign(frame.cbImage, 0);
        ASSERT_EQ(shown->GetShownFrame(k, &frame, picture.data(), frame.cbImage), S_OK);
        ASSERT_GE(picture.size(), bytes);
        EXPECT_TRUE(std::equal(pictures[k].begin(), pictures[k].end(), picture.begin())) << "frame " << k;
    }
}
