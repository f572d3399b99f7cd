// The HW control over a lower HAL of the tests' own, with a player and a
// playlist manager that record what they are told.
#include "../src/display.h"
#include "capture/record_list.h"
#include "control_player_double.h"
#include "graph_ctrl.h"
#include "graph_doubles.h"
#include "lower_hal_fakes.h"
#include "lut_proxy_nodes.h"
#include "player_faces.h"
#include "store_doubles.h"
#include "viewer_display_doubles.h"

#include <corbel/generic_objects.h>
#include <corbel/storage_descriptors.h>
#include <fennix/buffer_pools.h>
#include <fennix/hw_control.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/file.h>
#include <platform/mount_table.h>
#include <platform/registry.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/media_stores.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace fennix;

namespace hw_control_test {

using fennix_test::PlayerDouble;
using fennix_test::PlayerMill;

// Records calls in plain vectors and counters without a lock. It answers success everywhere except
// in SetRange, so a refusal seen in a test of another call comes from the control itself.
class HwPlaylistDouble final : public CFENNIXPlaylistFace {
public:
    HRESULT AddEntry(ULONG playlist, const tagKQHwPlaylistEntry& entry, BOOL immediate, BOOL) override
    {
        // Keeps the entry's type and not the entry, so a test may change and reuse its own entry
        // after the call.
        added.push_back({playlist, entry.dwType, immediate});
        return S_OK;
    }
    HRESULT Select(ULONG playlist) override
    {
        selected.push_back(playlist);
        return S_OK;
    }
    HRESULT SetRange(ULONG playlist, int64_t start, int64_t duration) override
    {
        ranges.push_back({playlist, start, duration});
        // The range is recorded before the answer is chosen, so a refused call still appears in
        // the list. For example 102 gives S_OK, while 0 and -2 give E_FAIL.
        return duration <= 0 ? E_FAIL : S_OK;
    }
    HRESULT EmptyAll() override
    {
        ++emptied;
        return S_OK;
    }
    HRESULT Reset() override { return S_OK; }
    HRESULT SetVideoFormats(const tagKQHwVideoStorageFormat*, const tagKQHwVideoStorageFormat*) override
    {
        // Counts calls and not distinct formats; the call made twice with equal formats would add
        // 2.
        ++formatChanges;
        return S_OK;
    }
    BOOL CoversRange(const LONG*) override { return TRUE; }
    HRESULT MakeCurrent(const LONG*) override
    {
        ++madeCurrent;
        return S_OK;
    }

    struct Added {
        ULONG playlist;
        DWORD type;
        BOOL immediate;
    };
    struct Range {
        ULONG playlist;
        int64_t start;
        int64_t duration;
    };
    std::vector<Added> added;
    std::vector<ULONG> selected;
    std::vector<Range> ranges;
    int emptied = 0;
    int formatChanges = 0;
    int madeCurrent = 0;
};

// Builds a format with the fields the tests look at. Everything not set here stays zero, including
// dwAttributes, so the result does not carry the flag 0x1000 that one of the tests adds by hand.
tagKQHwVideoFormat Format(LONG kind, DWORD width, DWORD height, double rate)
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwVersion = 3;
    f.videoConfig = kind;
    f.dFrameRate = rate;
    f.dwWidth = width;
    f.dwHeight = height;
    // Every format starts as this one; tests that need RGB overwrite the field afterwards.
    f.idImageFormat = MFIF_CbYCrY_16;
    f.dwAspectNumerator = 16;
    f.dwAspectDenominator = 9;
    return f;
}

// A control built over the tests' lower HAL, released at the end of a test.
class ControlFixture : public ::testing::Test {
protected:
    // Reads syncState and lockState while it fills the spec, so a derived fixture has to set both
    // before it calls this.
    void SetUp() override
    {
        folder = tovaline_test::MakeTempFolder("fennix_hw_control");
        // Starts from an empty folder. The dump test searches it by file name prefix, and a file
        // left from an earlier run would satisfy that search.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        lower_hal_fakes::FakeSpec spec;
        // The order matters: the control takes the first format as its default, so tests expect a
        // width of 720 before they set anything.
        spec.formats = {Format(KQVC_NTSC, 720, 486, 30000.0 / 1001.0), Format(KQVC_HD, 1920, 1080, 25.0)};
        spec.maxResources = 2;
        spec.syncState = syncState;
        spec.lockState = lockState;
        // The fixture keeps the reference that comes with creation and gives it back in TearDown,
        // after the control has been released.
        lower = new lower_hal_fakes::FakeLowerHal(spec);
        FENNIXControlParts parts;
        parts.lower = lower;
        parts.playerMill = &mill;
        parts.playlists = &playlists;
        parts.dumpFolder = platform::FromNativePath(folder.string()) + L"/";
        // The result is stored for the first test to check. The assertion below is on the pointer,
        // since creation can hand out a control along with a code other than S_OK.
        created = CFENNIXHwControl::CreateSharedInstance(&control, parts);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override
    {
        // The pointer is null when SetUp stopped early, because TearDown still runs then, and also
        // when a test released the control itself.
        if (control)
            control->Release();
        lower->Release();
        std::filesystem::remove_all(folder);
    }
    std::wstring ErrorText()
    {
        // The text may stay null, which becomes an empty string. The copy is taken before the
        // memory goes back, and CoTaskMemFree accepts null.
        wchar_t* text = nullptr;
        control->CopyErrorText(&text);
        std::wstring copy = text ? text : L"";
        CoTaskMemFree(text);
        return copy;
    }

    // Inputs to SetUp: a change made in a test body comes too late to reach the lower HAL's spec.
    DWORD syncState = 0;
    DWORD lockState = 0;
    std::filesystem::path folder;
    // The control is given the addresses of this and of the playlists. As members they outlive
    // TearDown, where the control is released.
    PlayerMill mill;
    HwPlaylistDouble playlists;
    lower_hal_fakes::FakeLowerHal* lower = nullptr;
    CFENNIXHwControl* control = nullptr;
    // Starts as a failure, so a SetUp that ends before the creation cannot look like a success.
    HRESULT created = E_FAIL;
};

} // namespace hw_control_test

using namespace hw_control_test;

TEST_F(ControlFixture, OneControlPerProcessInitialisedOverItsLowerHal)
{
    EXPECT_EQ(created, S_OK);
    EXPECT_TRUE(control->IsInitialised());
    // Asking again without any parts yields the control that already exists and adds a holder,
    // which owes a Release of its own.
    CFENNIXHwControl* again = nullptr;
    EXPECT_EQ(CFENNIXHwControl::CreateSharedInstance(&again), S_OK);
    EXPECT_EQ(again, control);
    // The second holder makes the count 2; the next reference is the third.
    EXPECT_EQ(control->AddRef(), 3u);
    // These two releases undo the AddRef above and the second holder. The fixture's own reference
    // remains for TearDown.
    control->Release();
    again->Release();

    tagKQHwInfo info{};
    ASSERT_EQ(control->GetInfo(&info), S_OK);
    EXPECT_STREQ(info.szName, L"F");
    EXPECT_EQ(control->GetInfo(nullptr), E_POINTER);

    // The default format is the lower HAL's first; playlist 0 is selected.
    tagKQHwVideoStorageFormat current{};
    ASSERT_EQ(control->GetVideoStorageFormat(&current), S_OK);
    EXPECT_EQ(current.format.dwWidth, 720u);
    EXPECT_EQ(current.vcid, 1u);
    ASSERT_FALSE(playlists.selected.empty());
    EXPECT_EQ(playlists.selected.front(), 0u);
    // No command-map server: no debug command is registered.
    EXPECT_EQ(control->DebugCommandCount(), 0u);

    void* face = nullptr;
    // Each face is released as soon as it is obtained, so the loop leaves the reference count as
    // it found it.
    for (const GUID* iid : {&IID_IKQHwVideoControl, &IID_IKQHwWorkingResolutions, &IID_IKQHwSync, &IID_IKQGeneric,
                            &IID_IKQHwRTFXSupport, &IID_IKQHwErrorInfo, &IID_IKQHwStorage}) {
        ASSERT_EQ(control->QueryInterface(*iid, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
    }
    EXPECT_EQ(control->QueryInterface(IID_IKQHwVideoControl, nullptr), E_POINTER);
}

TEST(HwControlStartup, AControlWithoutItsPartsAnswersUnexpected)
{
    // A lower HAL that cannot be had: the machine's registry names none, and
    // no class object of an earlier registry is still cached.
    const auto folder = tovaline_test::MakeTempFolder("fennix_hw_control_bare");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Points the registry at a file in the folder just emptied, so nothing registered for another
    // test is found.
    platform::SetRegistryPath(platform::FromUtf8((folder / "registry.db").string()));
    tovaline_test::InstallBuildRecord();
    // Ending and starting the generic objects again is what drops the cached class objects.
    // Without it a lower HAL loaded by an earlier test could still be found, and the control would
    // start normally.
    KQTermGenericObjects();
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    CFENNIXHwControl* control = nullptr;
    const HRESULT created = CFENNIXHwControl::CreateSharedInstance(&control);
    // Releases the control on every way out, including the early return of a failed ASSERT. Since
    // the process shares one control, a leaked one would be handed to the next test that asks.
    const std::unique_ptr<CFENNIXHwControl, void (*)(CFENNIXHwControl*)> holder(control, [](CFENNIXHwControl* c) {
        if (c)
            c->Release();
    });
    // This is a success code: the caller does get a control, though one that is not initialised.
    // Callers that test only for failure have to ask IsInitialised as well.
    ASSERT_EQ(created, KQHW_S_STARTUP_ERROR);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->IsInitialised());
    void* face = nullptr;
    // The startup code comes back here too, together with a usable face, and that face carries a
    // reference that must be released.
    EXPECT_EQ(control->QueryInterface(IID_IKQHwVideoControl, &face), KQHW_S_STARTUP_ERROR);
    static_cast<IUnknown*>(face)->Release();
    EXPECT_NE(control->FirstErrorCode(), 0);
    EXPECT_FALSE(ErrorString(2) == nullptr);

    LONG state = 0;
    EXPECT_EQ(control->GetPlayState(&state), E_UNEXPECTED);
    EXPECT_EQ(control->SetPlayState(5), E_UNEXPECTED);
    EXPECT_EQ(control->Flush(0, 0, 10), E_UNEXPECTED);
    DWORD flags = 0;
    wchar_t text[32];
    EXPECT_EQ(control->GetSyncStatusText(&flags, text, 32), E_UNEXPECTED);
    tagKQHwVideoStorageFormat format{};
    // The record is filled in properly so that the refusal below can be put down to the absent
    // lower HAL and not to a bad argument.
    format.dwSize = sizeof format;
    format.format = Format(KQVC_HD, 1920, 1080, 25.0);
    EXPECT_EQ(control->SetVideoStorageFormat(&format), E_UNEXPECTED);
    // The GetInfo of a control without a lower HAL is the HAL's own.
    tagKQHwInfo info{};
    ASSERT_EQ(control->GetInfo(&info), S_OK);
    EXPECT_STREQ(info.szName, L"KQ Video Upper HAL");
    EXPECT_EQ(info.clsidHal, CLSID_KQVideoHal);
    // Without a lower HAL: the effects record {12, 0, 5} with E_FAIL, no HD X, no rates.
    DWORD effects[3] = {};
    EXPECT_EQ(control->GetEffectsInfo(effects), E_FAIL);
    EXPECT_EQ(effects[0], 12u);
    EXPECT_EQ(effects[1], 0u);
    EXPECT_EQ(effects[2], 5u);
    EXPECT_FALSE(control->HasHDXCapability());
    EXPECT_EQ(control->IsRateSupported(25.0), E_UNEXPECTED);
    DWORD value = 0;
    EXPECT_EQ(control->GetLowerValue(&value), E_UNEXPECTED);
    // The fixture's control, which has a lower HAL, gives FALSE for its own query in a later test;
    // without one the format counts as unsupported.
    EXPECT_TRUE(control->IsFormatUnsupported(FALSE));
    std::filesystem::remove_all(folder);
}

TEST_F(ControlFixture, PlaylistsAreCheckedAndForwarded)
{
    // 34 is out of range, while 33 is in use as the playlist of rendered entries.
    EXPECT_EQ(control->SelectPlaylist(34), E_INVALIDARG);
    // Playlist 0 was selected when the control was created, so this asks for what is already
    // current. S_FALSE still passes SUCCEEDED.
    EXPECT_EQ(control->SelectPlaylist(0), S_FALSE);
    EXPECT_EQ(control->SelectPlaylist(5), S_OK);
    EXPECT_EQ(playlists.selected.back(), 5u);
    // One reset in total after three calls: the refused 34 and the repeated 0 do not add to the
    // one for the real switch.
    EXPECT_EQ(mill.player.rangeResets, 1);

    tagKQHwPlaylistEntry entry{};
    entry.dwSize = sizeof entry;
    EXPECT_EQ(control->SetPlaylistEntry(34, &entry), E_INVALIDARG);
    EXPECT_EQ(control->SetPlaylistEntry(3, nullptr), E_POINTER);
    entry.dwType = 7;
    // Type 7 is refused where type 8 is accepted just below, so the control checks the type itself
    // before it forwards an entry.
    EXPECT_EQ(control->SetPlaylistEntry(3, &entry), E_FAIL);
    entry.dwType = 8;
    EXPECT_EQ(control->SetPlaylistEntry(3, &entry), S_OK);
    // A rendered entry may not be a still (type 8); it plays in playlist 33.
    EXPECT_EQ(control->RenderEntry(&entry), E_FAIL);
    entry.dwType = 4;
    EXPECT_EQ(control->RenderEntry(&entry), S_OK);
    // Of the five calls with an entry or a null, two got through: type 8 by SetPlaylistEntry and
    // type 4 by RenderEntry. The refused ones left no trace in the double.
    ASSERT_EQ(playlists.added.size(), 2u);
    EXPECT_EQ(playlists.added[1].playlist, 33u);
    EXPECT_TRUE(playlists.added[1].immediate);
    // Rendering in playlist 33 does not disturb the user's choice: the last selection on record is
    // still 5.
    EXPECT_EQ(playlists.selected.back(), 5u);
    EXPECT_EQ(playlists.madeCurrent, 1);
}

TEST_F(ControlFixture, FlushRoundsOddDurationsAndNeedsAStoppedPlayer)
{
    EXPECT_EQ(control->Flush(34, 0, 10), E_INVALIDARG);
    // An odd duration is rounded up to the next even number and the start is left alone: 100 and
    // 101 arrive as 100 and 102.
    ASSERT_EQ(control->Flush(2, 100, 101), S_OK);
    ASSERT_FALSE(playlists.ranges.empty());
    EXPECT_EQ(playlists.ranges.back().playlist, 2u);
    EXPECT_EQ(playlists.ranges.back().start, 100);
    EXPECT_EQ(playlists.ranges.back().duration, 102);
    // Zero is even and gains nothing from rounding. The playlist double refuses such a length as
    // well, so E_FAIL is the answer on either path.
    EXPECT_EQ(control->Flush(2, 0, 0), E_FAIL);
    mill.player.state = 5;
    // The same code is returned by each call in these tests that needs a stopped player. The cast
    // is needed because the value has its top bit set, which also makes it a failure.
    EXPECT_EQ(control->Flush(2, 0, 10), static_cast<HRESULT>(0xD62E340B));
    EXPECT_EQ(control->FlushAll(), static_cast<HRESULT>(0xD62E340B));
}

TEST_F(ControlFixture, StorageFormatChangesRebuildOnlyWhenSomethingChanged)
{
    tagKQHwVideoStorageFormat hd{};
    hd.dwSize = sizeof hd;
    hd.format = Format(KQVC_HD, 1920, 1080, 25.0);
    hd.vcid = 1;
    hd.dRatio = 1.0;
    ASSERT_EQ(control->SetVideoStorageFormat(&hd), S_OK);
    // A size of 1 shows that creating the control gave the player no format; the first one arrives
    // with this change.
    ASSERT_EQ(mill.player.formats.size(), 1u);
    EXPECT_EQ(mill.player.formats[0].format.dwWidth, 1920u);
    // The output is stopped and started once around the change, so the two counts have to stay
    // equal.
    EXPECT_EQ(mill.player.outputStops, 1);
    EXPECT_EQ(mill.player.outputStarts, 1);
    tagKQHwVideoStorageFormat current{};
    ASSERT_EQ(control->GetVideoStorageFormat(&current), S_OK);
    EXPECT_EQ(current.format.dwHeight, 1080u);
    // The counter has been running since the control was created in SetUp, so 2 is a total and not
    // the number of calls made by this one change.
    EXPECT_EQ(playlists.formatChanges, 2);

    // The same format again changes nothing ...
    ASSERT_EQ(control->SetVideoStorageFormat(&current), S_OK);
    EXPECT_EQ(mill.player.formats.size(), 1u);
    // ... unless a change is pending, and then the player re-initialises.
    ASSERT_EQ(control->FlushAll(), S_OK);
    // FlushAll is what leaves the change pending. The format is still identical, yet the player
    // now receives it a second time and the list grows from 1 to 2.
    ASSERT_EQ(control->SetVideoStorageFormat(&current), S_OK);
    ASSERT_EQ(mill.player.formats.size(), 2u);
    EXPECT_TRUE(mill.player.reinitialised[1]);

    // While playing: refused, with error 47's text.
    mill.player.state = 5;
    // Has to differ from the current format; an equal one could be answered as unchanged and would
    // not show the refusal.
    hd.format = Format(KQVC_NTSC, 720, 486, 30000.0 / 1001.0);
    EXPECT_EQ(control->SetVideoStorageFormat(&hd), static_cast<HRESULT>(0xD62E340B));
    // Each message in the collected text ends with a line feed, so a single error reads as its
    // string plus one.
    EXPECT_EQ(ErrorText(), std::wstring(ErrorString(47)) + L"\n");
    EXPECT_EQ(control->FirstErrorCode(), static_cast<HRESULT>(0xD62E340B));
    EXPECT_EQ(control->SetVideoStorageFormat(nullptr), E_POINTER);
}

TEST_F(ControlFixture, CapabilitiesFollowTheFormatAndTheLowerHal)
{
    DWORD record[3] = {};
    ASSERT_EQ(control->GetCapabilities(record, nullptr), S_OK);
    // The first word equals the size of the record, three DWORDs of 4 bytes.
    EXPECT_EQ(record[0], 12u);
    EXPECT_EQ(record[1], 1u);
    // Always 0x1800; the lower HAL's word (0 here) adds nothing; no GPU, so no 0x2000.
    EXPECT_EQ(record[2] & 0x1800u, 0x1800u);
    // The mask tests two bits in one go, 0x2000 and 0x0001, and both must be clear.
    EXPECT_EQ(record[2] & 0x2001u, 0u);
    EXPECT_EQ(control->GetCapabilities(nullptr, nullptr), E_POINTER);
}

TEST_F(ControlFixture, CaptureModeSwitchesThroughTheGraphControl)
{
    // Set to the opposite of the expected answer, so a call that wrote nothing would be noticed.
    BOOL capturing = TRUE;
    ASSERT_EQ(control->IsHalInCaptureMode(&capturing, nullptr), S_OK);
    EXPECT_FALSE(capturing);
    mill.player.state = 5;
    EXPECT_EQ(control->SetCaptureMode(TRUE, nullptr), static_cast<HRESULT>(0xD62E340B));
    mill.player.state = kPlayerStopped;
    ASSERT_EQ(control->SetCaptureMode(TRUE, nullptr), S_OK);
    ASSERT_EQ(control->IsHalInCaptureMode(&capturing, nullptr), S_OK);
    EXPECT_TRUE(capturing);
    // Asking for the mode that is already on succeeds and is not passed to the player, as the
    // count below shows.
    EXPECT_EQ(control->SetCaptureMode(TRUE, nullptr), S_OK);
    ASSERT_EQ(control->SetCaptureMode(FALSE, nullptr), S_OK);
    ASSERT_EQ(control->IsHalInCaptureMode(&capturing, nullptr), S_OK);
    EXPECT_FALSE(capturing);
    // Four calls were made and two reached the player, TRUE and then FALSE. The one refused during
    // play and the repeated one are not among them.
    ASSERT_EQ(mill.player.captureCalls.size(), 2u);
    EXPECT_TRUE(mill.player.captureCalls[0]);
    EXPECT_FALSE(mill.player.captureCalls[1]);
}

namespace {

struct CallbackRecord {
    int calls = 0;
    DWORD status = 0;
};

// The control hands back the pointer that was registered with the callback, so it must be the
// address of a CallbackRecord that is still alive.
void RecordCallback(void* value, DWORD status)
{
    auto* record = static_cast<CallbackRecord*>(value);
    ++record->calls;
    record->status = status;
}

} // namespace

TEST_F(ControlFixture, PlayStateCallbackRunsOnlyForReportingStates)
{
    CallbackRecord record;
    ASSERT_EQ(control->SetPlayStateCallback(&RecordCallback, &record), S_OK);
    // The callback depends on two things, this answer of the player and the state itself. State 3
    // stays silent although it is TRUE, state 5 reports, and state 7 stays silent once it is
    // FALSE.
    mill.player.notify = TRUE;
    ASSERT_EQ(control->SetPlayState(3), S_OK);
    EXPECT_EQ(record.calls, 0);
    ASSERT_EQ(control->SetPlayState(5), S_OK);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.status, 0x55u);
    mill.player.notify = FALSE;
    ASSERT_EQ(control->SetPlayState(7), S_OK);
    EXPECT_EQ(record.calls, 1);
    // Leaving out the callback does not leave out the state change; the player was still told 7.
    EXPECT_EQ(mill.player.states.back(), 7);
    LONG state = 0;
    ASSERT_EQ(control->GetPlayState(&state), S_OK);
    EXPECT_EQ(state, 7);
    // The player's own positive answer becomes 0.
    EXPECT_EQ(control->PlayAt(1, 2), S_OK);
}

TEST_F(ControlFixture, WithoutTheNodeGraphTheDisplayShowsAnRgbFormatThroughTheViewerLut)
{
    CFENNIXGraphCtrl* graph = control->GraphControl();
    ASSERT_NE(graph, nullptr);
    // A factory that fails and clears its result, so the display has to be made without a viewer.
    const auto noViewer = [](IViewerDisplayForVideoHal** out) {
        *out = nullptr;
        return E_FAIL;
    };
    // Declared outside the loop so that the same owner serves both displays and outlives the graph
    // calls made with them.
    fennix_test::QuietDisplayOwner owner;
    // Image format, whether the viewer LUT joins the display, and the LUT setting.
    const struct {
        GUID image;
        bool viewerLut;
        LONG setting;
    } cases[] = {{MFIF_RGBA_RAW_32, true, 1}, {MFIF_CbYCrY_16, false, 3}};
    for (const auto& c : cases) {
        tagKQHwVideoStorageFormat format{};
        format.dwSize = sizeof format;
        format.format = Format(KQVC_HD, 1920, 1080, 25.0);
        format.format.idImageFormat = c.image;
        // A format the hardware cannot play: the control runs without the node graph.
        format.format.dwAttributes = 0x1000;
        format.vcid = 1;
        format.dRatio = 1.0;
        ASSERT_EQ(control->SetVideoStorageFormat(&format), S_OK);
        ASSERT_FALSE(control->IsNodeGraphOn());
        // The display is requested before the chain is built, since the chain below is expected to
        // end in it.
        CFENNIXDisplay* display = graph->GetDisplay(&owner, format, SystemDisplayTiming(), noViewer);
        ASSERT_NE(display, nullptr);
        // Drops any chain that already exists, so that the next request for an output node builds
        // one for this case's format.
        ASSERT_EQ(graph->ResetOutputChain(), S_OK);
        ExecNode* head = nullptr;
        ASSERT_EQ(graph->GetOutputNode(0, &head), S_OK);
        EXPECT_EQ(graph->Chain().tail, display);
        EXPECT_EQ(graph->LutSetting(), c.setting);
        // The viewer's LUT node exists in both cases. What differs is whether it is linked in
        // front of the display, so a non-null pointer says nothing about the chain.
        CLutNode* viewer = graph->ViewerLutNode();
        ASSERT_NE(viewer, nullptr);
        if (c.viewerLut) {
            // With RGB the chain is the LUT node followed by the display, so the head is the LUT
            // node. In the other case the display is head and tail at once.
            EXPECT_EQ(head, viewer);
            EXPECT_EQ(display->InputNode(0), viewer);
            // An RGB format that is not colour-managed converts to the viewer's LUT.
            EXPECT_EQ(viewer->SourceLut(), GUID{});
            EXPECT_EQ(viewer->DestinationLut(), LUTID_Follow);
        } else {
            EXPECT_EQ(head, display);
            EXPECT_EQ(viewer->SourceLut(), LUTID_Follow);
        }
        ASSERT_EQ(graph->ResetOutputChain(), S_OK);
        // Resetting also unlinks the display from its input, so the next case does not start with
        // a leftover link.
        EXPECT_EQ(display->InputNode(0), nullptr);
    }
}

class LockedOutputFixture : public ControlFixture {
protected:
    void SetUp() override
    {
        // Sync state 1 (internal reference) and lock state 1 (genlocked).
        syncState = 1;
        lockState = 1;
        // Must come last, because the base builds the lower HAL from the two values set above.
        ControlFixture::SetUp();
    }
};

TEST_F(LockedOutputFixture, SyncTextOfAnInternallyLockedOutput)
{
    DWORD flags = 0;
    wchar_t text[32];
    ASSERT_EQ(control->GetSyncStatusText(&flags, text, 32), S_OK);
    // 0xA is 8 plus 2. The test of an unlocked output checks that the bit 8 is clear.
    EXPECT_EQ(flags, 0xAu);
    EXPECT_STREQ(text, L"Locked (Internal)");
    EXPECT_EQ(control->GetSyncStatusText(nullptr, text, 32), E_POINTER);
}

TEST_F(ControlFixture, SyncTextOfAnUnlockedOutput)
{
    DWORD flags = 0;
    wchar_t text[32];
    ASSERT_EQ(control->GetSyncStatusText(&flags, text, 32), S_OK);
    // Checks the one bit that tells the lock and leaves the other flags open.
    EXPECT_EQ(flags & 8u, 0u);
    EXPECT_STREQ(text, L"Not locked");
}

TEST(HwControlNames, CompanionNamesFollowTheEndings)
{
    struct Case {
        const wchar_t* name;
        ULONG characters;
        HRESULT result;
        // Null where no companion is expected; the content of the buffer is then not checked.
        const wchar_t* companion;
    };
    // A name ending in "cmp" and an extension loses the "cmp" and gains one letter: clip01cmp.mxf,
    // 13 characters, becomes clip01y.mxf, 11. The letter is y for mxf and a for gen and omf.
    // Endings match whatever their case but are written in lower case, as CLIP01a.gen shows.
    const Case cases[] = {
        {L"clip01cmp.mxf", 64, S_OK, L"clip01y.mxf"},
        {L"CLIP01CMP.GEN", 64, S_OK, L"CLIP01a.gen"},
        {L"clip01cmp.omf", 64, S_OK, L"clip01a.omf"},
        {L"clip.gen", 64, S_OK, L"clipa.gen"},
        {L"clip.mxf", 64, S_OK, L"clipy.mxf"},
        // "cmp.mxf" alone is not longer than 7 characters: the plain ending applies.
        {L"cmp.mxf", 64, S_OK, L"cmpy.mxf"},
        {L"clip.mov", 64, S_FALSE, nullptr},
        // One character short for "clipa.gen" and its terminator.
        {L"clip.gen", 9, S_FALSE, nullptr},
        {L"clip.gen", 10, S_OK, L"clipa.gen"},
        // Not even the name fits.
        {L"clip.gen", 8, STG_E_INVALIDNAME, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.name).size() << " " << c.characters);
        // Four more characters than the function is told of, all filled with a mark, so that a
        // write past the stated size can be seen.
        std::vector<wchar_t> buffer(c.characters + 4, L'#');
        EXPECT_EQ(CFENNIXHwControl::GetCompanionFileName(c.name, buffer.data(), c.characters), c.result);
        if (c.companion) {
            EXPECT_STREQ(buffer.data(), c.companion);
        }
        // Nothing is written beyond the buffer's characters.
        for (ULONG i = c.characters; i < c.characters + 4; ++i)
            EXPECT_EQ(buffer[i], L'#');
    }
    wchar_t buffer[8];
    EXPECT_EQ(CFENNIXHwControl::GetCompanionFileName(nullptr, buffer, 8), E_POINTER);
}

TEST(HwControlNames, DiskSpaceOfAFolderAndOfAMissingPath)
{
    const auto folder = tovaline_test::MakeTempFolder("fennix_disk_space");
    std::filesystem::create_directories(folder);
    const std::wstring path = platform::FromNativePath(folder.string());
    ULONGLONG free = 0;
    DWORD sector = 0, volume = 0, again = 0;
    // The path has to be turned into the platform's wide form first, which is why the missing path
    // below is built from that string.
    ASSERT_EQ(CFENNIXHwControl::GetDiskSpace(path.c_str(), &free, &sector, &volume), S_OK);
    EXPECT_GT(free, 0u);
    EXPECT_GT(sector, 0u);
    // The same volume gives the same id.
    ASSERT_EQ(CFENNIXHwControl::GetDiskSpace(path.c_str(), nullptr, nullptr, &again), S_OK);
    // The second call left out the free space and the sector size, so those results are optional.
    EXPECT_EQ(again, volume);
    const std::wstring missing = path + L"/no/such/folder";
    // Preset to 1 so that the zero expected after the failure shows the call really cleared it.
    ULONGLONG none = 1;
    const HRESULT hr = CFENNIXHwControl::GetDiskSpace(missing.c_str(), &none, nullptr, nullptr);
    EXPECT_TRUE(FAILED(hr));
    // Takes the facility out of the HRESULT, the 13 bits above the low 16. Facility 3 is the
    // storage one, so the error is of the STG_E kind and not a bare Win32 code.
    EXPECT_EQ((static_cast<ULONG>(hr) >> 16) & 0x1FFF, 3u);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(CFENNIXHwControl::GetDiskSpace(nullptr, &none, nullptr, nullptr), E_POINTER);
    std::filesystem::remove_all(folder);
}

TEST_F(ControlFixture, DebugCommandsToggleAndDumpIntoTheDumpFolder)
{
    const GUID force = {0xEAFA04D0, 0x32A0, 0x4225, {0xB4, 0xF6, 0xC4, 0xB3, 0x77, 0x77, 0x49, 0x94}};
    const GUID dump = {0xCA1B89FE, 0xDE5E, 0x4C7B, {0x84, 0x83, 0xDE, 0xB0, 0xC5, 0x74, 0x68, 0xEC}};
    // The debug family the commands are registered in; the server names it as the map.
    const GUID family = {0xBB302D95, 0xFC06, 0x4B2C, {0xA0, 0x5C, 0x09, 0x10, 0x43, 0x6B, 0x43, 0xE4}};
    // The command-map server runs them through the client face it asks for.
    platform::ComPtr<IKQCmdMapClient2> client;
    // The smart pointer holds a reference of its own and lets it go at the end of the test body,
    // before TearDown releases the control.
    ASSERT_TRUE(SUCCEEDED(control->QueryInterface(IID_IKQCmdMapClient2, client.put_void())));
    ASSERT_TRUE(client);
    EXPECT_FALSE(control->IsForcingSoftware());
    EXPECT_EQ(client->ExecuteCmd(family, force, nullptr), S_OK);
    EXPECT_TRUE(control->IsForcingSoftware());
    // The same command again turns the setting off: it is a toggle and takes no value, so a caller
    // has to know the present state.
    EXPECT_EQ(client->ExecuteCmd(family, force, nullptr), S_OK);
    EXPECT_FALSE(control->IsForcingSoftware());
    EXPECT_EQ(client->ExecuteCmd(family, GUID{}, nullptr), S_OK);
    WORD state = 0;
    // The client offers no enable state even for a command it has just run, so callers cannot use
    // this to find out what is supported.
    EXPECT_EQ(client->GetCmdEnableState(family, force, &state), E_NOTIMPL);
    ASSERT_EQ(client->ExecuteCmd(family, dump, nullptr), S_OK);
    // The rest of the file name is not fixed here, so the folder is searched by prefix. Calling
    // rfind with position 0 compares at the start of the name and nowhere else.
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found = found || entry.path().filename().string().rfind("UHALDebugLog", 0) == 0;
    EXPECT_TRUE(found);
}

TEST_F(ControlFixture, LowerHalAnswersWithoutAPlayerSide)
{
    // The rate the lower HAL refuses is not taken.
    EXPECT_EQ(control->IsRateSupported(50.0), S_FALSE);
    // The query answers S_FALSE, which passes SUCCEEDED, while the setter turns the same refusal
    // into a real failure.
    EXPECT_EQ(control->SetPlaybackRate(50.0), E_FAIL);
    EXPECT_EQ(control->SetPlaybackRate(1.0), S_OK);
    EXPECT_FALSE(control->HasHDXCapability());
    DWORD record[3] = {};
    EXPECT_EQ(control->GetEffectsInfo(record), S_OK);
    int64_t position = -1;
    EXPECT_EQ(control->GetInputPosition(&position), S_OK);
    EXPECT_EQ(control->QueryStorageCaps(2), 0u);
    IEnumKQHwVideoFormat* formats = nullptr;
    ASSERT_EQ(control->GetVideoFormats(&formats), S_OK);
    tagKQHwVideoFormat first{};
    // The size is filled in before the call, as with the other records passed to the control.
    first.dwSize = sizeof first;
    ULONG fetched = 0;
    EXPECT_EQ(formats->Next(1, &first, &fetched), S_OK);
    // The list begins with the first format of the fixture's spec, the same one that serves as the
    // default.
    EXPECT_EQ(first.dwWidth, 720u);
    formats->Release();
    EXPECT_FALSE(control->IsFormatUnsupported(TRUE));
    EXPECT_TRUE(CFENNIXHwControl::CreateScaledImage(nullptr, 8, 8) == nullptr);
}

TEST_F(ControlFixture, RecordingStartsInCaptureAndEndsWithTheCaptureContext)
{
    CFENNIXGraphCtrl* graph = control->GraphControl();
    ASSERT_NE(graph, nullptr);
    tagKQHwVideoStorageFormat format{};
    ASSERT_EQ(control->GetVideoStorageFormat(&format), S_OK);
    ULONG context = 0;
    // The test has not asked for capture mode; starting a recording switches it on by itself, as
    // the checks below show.
    ASSERT_EQ(graph->StartRecording(&context, format, 0, 0, 0), S_OK);
    EXPECT_TRUE(graph->IsRecording());
    EXPECT_TRUE(graph->IsInCaptureMode());
    EXPECT_NE(context, 0u);
    EXPECT_EQ(graph->CaptureContext(), context);
    // Capture runs again after the recording's formats were given: off, on, off, on.
    ASSERT_EQ(mill.player.captureCalls.size(), 3u);
    EXPECT_FALSE(mill.player.captureCalls[1]);
    ULONG again = 0;
    // Ends the recording but keeps the capture context, which is why the same number comes back.
    // The context goes when capture mode is left.
    ASSERT_EQ(graph->RestartRecording(&again), S_OK);
    EXPECT_EQ(again, context);
    EXPECT_FALSE(graph->IsRecording());
    // Leaving capture mode is the step that ends the context: its number reads 0 afterwards.
    ASSERT_EQ(control->SetCaptureMode(FALSE, nullptr), S_OK);
    EXPECT_FALSE(graph->IsInCaptureMode());
    EXPECT_EQ(graph->CaptureContext(), 0u);
    // The capture range read at the start goes back to the player.
    ASSERT_FALSE(mill.player.setRanges.empty());
    EXPECT_EQ(mill.player.setRanges.back(), std::make_pair(LONG(10), LONG(20)));
    // With no context left, closing number 0 is accepted as nothing to do.
    EXPECT_EQ(graph->CloseCaptureContext(0, nullptr), S_OK);
    EXPECT_EQ(graph->StartRecording(nullptr, format, 0, 0, 0), E_POINTER);
}

TEST_F(ControlFixture, AStillIsShownOnlyWhileThePlayerIsStopped)
{
    // The image source node's buffers come from the pools of the current format.
    tagKQHwVideoStorageFormat current{};
    ASSERT_EQ(control->GetVideoStorageFormat(&current), S_OK);
    // A tiny 8 by 4 RGBA format, matching the image created below in size and pixel format, keeps
    // the buffers small.
    current.format.videoConfig = KQVC_Custom;
    current.format.dwWidth = 8;
    current.format.dwHeight = 4;
    current.format.idImageFormat = MFIF_RGBA_RAW_32;
    current.format.fieldDominance = 2;
    // Sets the control's record directly and not through SetVideoStorageFormat, so the pools are
    // prepared by hand in the lines that follow.
    control->SetCurrentStorageFormat(current);
    auto& pools = CFENNIXBufferPools::Instance();
    // The pools are shared by the whole process. They are emptied first, then told the format and
    // the needs of their client, and allocate last, when all of that is known.
    pools.Reset(0);
    pools.SetFormat(&current.format, 1);
    pools.RequireSequenceBuffers(3, 1);
    pools.RequireClient(kPoolClientImageSource, 0, 0, 0);
    pools.AllocateBuffers(1);
    IKQImage* image = nullptr;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 8, 4, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&image)),
              S_OK);
    // While playing, the call reports success yet renders nothing, so S_OK does not mean the still
    // is on screen.
    mill.player.state = 5;
    ASSERT_EQ(control->DisplayImage(image), S_OK);
    EXPECT_TRUE(mill.player.renders.empty());
    mill.player.state = kPlayerStopped;
    ASSERT_EQ(control->DisplayImage(image), S_OK);
    ASSERT_EQ(mill.player.renders.size(), 1u);
    // The call began the display, so the render was forced; the still went back to the saved playlist.
    EXPECT_TRUE(mill.player.renders[0]);
    EXPECT_EQ(mill.player.stillDisplays, 0);
    EXPECT_EQ(playlists.selected.back(), 0u);
    // A node that cannot take the frame now is not a failure.
    mill.player.renderAnswer = static_cast<HRESULT>(0xD62E3418);
    // The failure code set on the player is turned into S_OK. The attempt still counts as a
    // render, the second one.
    EXPECT_EQ(control->DisplayImage(image), S_OK);
    IKQImage* shown = nullptr;
    ASSERT_EQ(control->GetDisplayImage(&shown), S_OK);
    // The control returns the very object it was given, with a reference that the caller releases.
    EXPECT_EQ(shown, image);
    shown->Release();
    // With the queue check, a long queue keeps the still back.
    mill.player.queued = 4;
    EXPECT_EQ(control->GraphControl()->DisplayImage(FALSE, image, TRUE), S_OK);
    // Still 2, one from the first display and one from the attempt the player refused. The call
    // with the queue check added none.
    EXPECT_EQ(mill.player.renders.size(), 2u);
    EXPECT_EQ(control->DisplayImage(nullptr), E_POINTER);
    image->Release();
    // The control is released before the pools are emptied, so it is no longer there to use their
    // buffers. Clearing the pointer keeps TearDown from releasing it twice.
    control->Release();
    control = nullptr;
    pools.Reset(0);
}

TEST(HwControlOverSoftwareLowerHal, A1080pFormatRebuildsTheOutputChainAndDumpsGoToTheDumpFolder)
{
    const auto folder = tovaline_test::MakeTempFolder("fennix_hw_control_software");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Registers the software lower HAL in a registry file inside the test's folder, so the folder
    // has to exist until the server is uninstalled.
    ASSERT_TRUE(lower_hal_fakes::InstallSoftwareLowerHal(folder / "registry.db"));
    PlayerMill mill;
    hw_control_test::HwPlaylistDouble playlists;
    // No lower HAL is given here, unlike in the fixture; the control has to find the registered
    // one.
    FENNIXControlParts parts;
    parts.playerMill = &mill;
    parts.playlists = &playlists;
    parts.dumpFolder = platform::FromNativePath(folder.string()) + L"//";
    CFENNIXHwControl* control = nullptr;
    ASSERT_EQ(CFENNIXHwControl::CreateSharedInstance(&control, parts), S_OK);
    CFENNIXGraphCtrl* graph = control->GraphControl();
    ExecNode* head = nullptr;
    // Builds the output chain, so that there is a graph for the dump command below and an old
    // chain for the format change to drop.
    ASSERT_EQ(graph->GetOutputNode(0, &head), S_OK);
    ASSERT_NE(graph->Chain().tail, nullptr);

    // The graph dump lands in the dump folder, numbered.
    const GUID dumpGraph = {0x0CB1488E, 0xBF97, 0x4BA3, {0x88, 0x52, 0x66, 0x32, 0x2A, 0x8F, 0xB2, 0x12}};
    // Runs the command on the control directly, without the client face that the other dump test
    // goes through.
    ASSERT_EQ(control->OnCommand(dumpGraph), S_OK);
    bool dumped = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        dumped = dumped || entry.path().filename().string().rfind("UHALCurrentGraph", 0) == 0;
    EXPECT_TRUE(dumped);

    // A 1080p format the software lower HAL plays in hardware (without flag 0x1000).
    tagKQHwVideoStorageFormat hd{};
    hd.dwSize = sizeof hd;
    hd.vcid = 1;
    hd.dRatio = 1.0;
    IEnumKQHwVideoFormat* formats = nullptr;
    ASSERT_EQ(control->GetVideoFormats(&formats), S_OK);
    tagKQHwVideoFormat offered{};
    offered.dwSize = sizeof offered;
    ULONG fetched = 0;
    // Steps past each format that is not 1080 high or that has the flag 0x1000. A 720 high one is
    // skipped for its height, and a 1080 one with the flag for the flag.
    while (formats->Next(1, &offered, &fetched) == S_OK && fetched == 1 &&
           (offered.dwHeight != 1080 || (offered.dwAttributes & 0x1000))) {
        // Clears the record for the next round. When the list runs out, the height is left at 0
        // and the assertion after the loop reports that no format fitted.
        offered = tagKQHwVideoFormat{};
        offered.dwSize = sizeof offered;
    }
    formats->Release();
    ASSERT_EQ(offered.dwHeight, 1080u);
    hd.format = offered;
    ASSERT_EQ(control->SetVideoStorageFormat(&hd), S_OK);
    EXPECT_TRUE(control->IsNodeGraphOn());
    // The chain of the old format is gone; the next request builds it for 1080p.
    EXPECT_EQ(graph->Chain().head, nullptr);
    ASSERT_EQ(graph->GetOutputNode(0, &head), S_OK);
    EXPECT_NE(head, nullptr);
    tagKQHwVideoStorageFormat current{};
    ASSERT_EQ(control->GetVideoStorageFormat(&current), S_OK);
    EXPECT_EQ(current.format.dwHeight, 1080u);
    // The order is fixed: first the control that uses the lower HAL, then its server, and last the
    // folder that holds the registry file.
    control->Release();
    // The software lower HAL's server is let go with the generic objects.
    lower_hal_fakes::UninstallSoftwareLowerHal();
    std::filesystem::remove_all(folder);
}

TEST_F(ControlFixture, TheStoreOfAPathIsTheFirstOnTheMountThatHoldsIt)
{
    // Two volumes: the root and one mounted inside the test's folder.
    const std::filesystem::path volume = folder / "vol";
    // Nothing is really mounted; the second volume is an ordinary folder that the table below
    // declares to be a mount point.
    std::filesystem::create_directories(volume / "b");
    std::filesystem::create_directories(folder / "a");
    const std::filesystem::path table = folder / "mountinfo";
    {
        std::ofstream out(table);
        out << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        // In a mountinfo line the first two numbers are the mount's id and its parent's, so 40
        // sits on 22, the root. The fifth field is the mount point.
        out << "40 22 8:2 / " << volume.string() << " rw,relatime shared:2 - ext4 /dev/sdb1 rw\n";
    }
    platform::SetMountTableFile(table.string());
    IKQHwMediaStores* stores = nullptr;
    ASSERT_EQ(control->GetMediaStores(&stores), S_OK);
    // The order of adding decides the numbers: the folder on the root volume becomes store 1, the
    // one on the inner volume store 2.
    for (const std::filesystem::path& at : {folder / "a", volume / "b"})
        ASSERT_NE(fennix_test::AddMediaManagementStore(stores, platform::FromNativePath(at.string()), L"store"), 0u);
    stores->Release();
    // The file does not exist and lies outside the store's folder b. Both mount points are
    // prefixes of its path, and the deeper one wins, which leads to store 2.
    EXPECT_EQ(control->GetStoreIndexForPath(platform::FromNativePath((volume / "x" / "clip.gen").string()).c_str()), 2);
    // This path is also missing and lies under the root mount alone, so the store on that volume
    // answers, number 1.
    EXPECT_EQ(control->GetStoreIndexForPath(platform::FromNativePath((folder / "zzz").string()).c_str()), 1);
    EXPECT_EQ(control->GetStoreIndexForPath(L""), -1);
    EXPECT_EQ(control->GetStoreIndexForPath(nullptr), -1);
    platform::SetMountTableFile("");
}

TEST_F(ControlFixture, StoreFileProbesAnswerWithoutOpeningWhatTheyNeedNot)
{
    // A record that already names its store and size is taken as it is.
    DWORD record[3] = {1, 720, 486};
    // Starts FALSE, and the test creates no clip.gen, so TRUE cannot have come from opening the
    // file.
    BOOL usable = FALSE;
    ASSERT_EQ(control->ProbeStoreFile(1, L"clip.gen", record, &usable), S_OK);
    EXPECT_TRUE(usable);
    // A store the set does not hold: not usable, and no failure.
    DWORD empty[3] = {};
    // The flag still holds TRUE from the probe above, so the FALSE expected next has to be written
    // by this call.
    ASSERT_EQ(control->ProbeStoreFile(9, L"clip.gen", empty, &usable), S_OK);
    EXPECT_FALSE(usable);
    EXPECT_EQ(control->ProbeStoreFile(1, nullptr, empty, &usable), E_POINTER);
    // A clip without a file name is compatible; a store without the file has no alpha file.
    EXPECT_EQ(control->IsStoreFileCompatible(TRUE, L"", 1, empty), S_OK);
    EXPECT_EQ(control->HasAlphaFile(0, L"missing.gen", L""), S_OK);
    // The lower HAL answers per storage only with the node graph on.
    EXPECT_EQ(control->QueryStorageCaps(4), 0u);
}

TEST_F(ControlFixture, InputChainsJoinOnlyAPreparedOutputChain)
{
    CFENNIXGraphCtrl* graph = control->GraphControl();
    // A source without inputs that offers one fixed set of attributes. It lives on the stack and
    // must outlast the graph calls that are given its address.
    graph_doubles::EndNode source(0, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0});
    // An empty list of chains is rejected as an argument before the state of the output is
    // considered; with one chain in the list the answer changes to E_UNEXPECTED.
    EXPECT_EQ(graph->AttachToOutputGraphAndSetup(0, {}, false), E_INVALIDARG);
    // No output chain is built over a lower HAL whose objects are no execution nodes.
    EXPECT_EQ(graph->AttachToOutputGraphAndSetup(0, {&source}, false), E_UNEXPECTED);
    ExecNode* head = nullptr;
    EXPECT_EQ(graph->GetOutputNode(0, &head), E_NOINTERFACE);
    std::vector<ULONG> slept;
    // The wait is passed in as a function, so the test records the requested milliseconds and does
    // not sleep. With nothing attached there is nothing to wait for.
    EXPECT_EQ(graph->CleanupAndDetachOutputGraph({}, true, [&](ULONG ms) { slept.push_back(ms); }), S_OK);
    EXPECT_TRUE(slept.empty());
    ULONG context = 0;
    tagKQHwVideoStorageFormat format{};
    ASSERT_EQ(control->GetVideoStorageFormat(&format), S_OK);
    ASSERT_EQ(graph->OpenPlaybackContext(&context, &format), S_OK);
    EXPECT_NE(context, 0u);
    GraphObjectFace* player = nullptr;
    ASSERT_EQ(graph->GetContextObject(context, kObjectPlayer, &player), S_OK);
    // The double is cast to the same base type before comparing, since the address of a base part
    // may differ from that of the whole object.
    EXPECT_EQ(player, static_cast<GraphObjectFace*>(&mill.player));
    EXPECT_EQ(graph->CloseContext(context, 0), S_OK);
    EXPECT_EQ(graph->OpenPlaybackContext(nullptr, &format), E_POINTER);
}

TEST_F(ControlFixture, AStoreMakesRecordListsAndClipsThatAreTheGraphControlsRecordClients)
{
    const std::filesystem::path root = folder / "record";
    std::filesystem::create_directories(root);
    IKQHwMediaStores* stores = nullptr;
    ASSERT_EQ(control->GetMediaStores(&stores), S_OK);
    // A result of 0 means the store was not added; valid numbers start at 1.
    const DWORD index = fennix_test::AddMediaManagementStore(stores, platform::FromNativePath(root.string()), L"record");
    ASSERT_NE(index, 0u);
    IKQHwMediaStore* store = nullptr;
    ASSERT_EQ(stores->GetStore(index, &store), S_OK);
    // A plain cast takes no further reference, so the single release of the store at the end
    // covers both pointers.
    auto* media = static_cast<IKQHwMediaStore3*>(store);

    IUnknown* made = nullptr;
    ASSERT_EQ(media->CreateRecordClipList(0, &made), S_OK);
    IKQHwVideoRecordClipList* list = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IKQHwVideoRecordClipList, reinterpret_cast<void**>(&list)), S_OK);
    // The list pointer has its own reference from QueryInterface, so dropping this one leaves
    // exactly one holder and the later Release can be expected to return 0.
    made->Release();
    // A list registers only with its first item; no capture player: cueing is refused.
    EXPECT_EQ(control->GraphControl()->RecordClientCount(), 0u);
    EXPECT_EQ(list->Cue(), E_UNEXPECTED);
    EXPECT_EQ(list->Release(), 0u);

    tagKQHwVideoStorageFormat format{};
    ASSERT_EQ(control->GetVideoStorageFormat(&format), S_OK);
    IUnknown* clip = nullptr;
    // Unlike the list, a clip is a record client as soon as it is made.
    ASSERT_EQ(media->CreateRecordClip(L"Take", 0, 0, &format, &clip), S_OK);
    // The clip registered its file; it leaves with its last reference.
    EXPECT_EQ(control->GraphControl()->RecordClientCount(), 1u);
    IKQHwRecordClip* face = nullptr;
    ASSERT_EQ(clip->QueryInterface(IID_IKQHwRecordClip, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->Cue(), E_UNEXPECTED);
    face->Release();
    // Checking for 0 proves that no other holder is left, the graph control's registration
    // included: it does not keep the clip alive.
    EXPECT_EQ(clip->Release(), 0u);
    EXPECT_EQ(control->GraphControl()->RecordClientCount(), 0u);
    // The clip and the list are gone by now, so the store and then the set of stores can follow.
    store->Release();
    stores->Release();
}
