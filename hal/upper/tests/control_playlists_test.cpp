// A HW control that is given no player side makes its own: its playlists
// are built by the playlist manager over the context's stream manager, and
// its player is the player node of the context, which the control's play
// operations reach.
#include "graph_ctrl.h"
#include "lower_hal_fakes.h"
#include "player/player.h"

#include <fennix/hw_control.h>

#include <corbel/pixel_formats.h>
#include <platform/com.h>
#include <platform/file.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>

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
