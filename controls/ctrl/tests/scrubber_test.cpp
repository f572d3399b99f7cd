// The scrubber strip: its thumbs, numbered markers, shared range and the
// notifications it passes on.
#include <ctrl/scrubber.h>

#include <tovaline_testing/offscreen_app.h>
#include <wickel/notify.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace scrubber_test {

// Drives a scrubber control, built afresh for each test inside a plain parent widget, and checks
// it through its own methods, the widgets behind its thumbs and the codes its parent receives. The
// parent's window procedure records in heard the codes that arrive under the control's id, so a
// test can compare the whole list. Thumbs are addressed by number: 2, 3 and 4 are built in, and
// markers take numbers from 6 upwards. Values and modes belong to one thumb, while the range
// belongs to the control.
constexpr int kId = 31;

class ScrubberTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        // The marker counter outlives the control, so without this reset the literal ids expected
        // below would depend on which tests ran earlier.
        CScrubberCtrl::ResetMarkerIds();
        parent = std::make_unique<QWidget>();
        KQCtlSetWindowProc(KQCtlWindowFromWidget(parent.get()),
                           [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                               // Both the registered message and the id must match, so a code sent
                               // under another id stays out of heard.
                               if (message == KQCtlNotifyMessage() && wParam == kId)
                                   heard.push_back(static_cast<int>(lParam));
                               return 0;
                           });
        parent->resize(300, 100);
        scrubber = new CScrubberCtrl(parent.get(), kId);
        scrubber->setGeometry(0, 0, 200, 40);
        // Qt reports a child as visible only when its ancestors are shown, and the mode test
        // relies on isVisible for a thumb.
        parent->show();
    }
    void TearDown() override
    {
        // Posted messages are delivered here, while the parent, its procedure and heard still
        // exist.
        KQCtlDispatchPosted();
        parent.reset();
        OffscreenApplicationTest::TearDown();
    }

    std::unique_ptr<QWidget> parent;
    CScrubberCtrl* scrubber = nullptr;
    std::vector<int> heard;
};

TEST_F(ScrubberTest, ThreeTracksLaidOutAtTheBackgroundsHeight)
{
    EXPECT_EQ(scrubber->height(), CScrubberCtrl::BackgroundHeight);
    // The width of 240 is taken but the height of 60 is not: the control stays 22 high, just as it
    // ignored the 40 asked for in SetUp.
    scrubber->resize(240, 60);
    EXPECT_EQ(scrubber->height(), 22);
    // The three thumb tracks start at different places but all end at x = 236, four pixels short
    // of the width: 6 + 230, 4 + 232 and 8 + 228.
    EXPECT_EQ(KQCtlWidgetFromWindow(scrubber->GetTrack(4))->geometry(), QRect(6, 3, 230, 16));
    EXPECT_EQ(KQCtlWidgetFromWindow(scrubber->GetTrack(2))->geometry(), QRect(4, 6, 232, 15));
    EXPECT_EQ(KQCtlWidgetFromWindow(scrubber->GetTrack(3))->geometry(), QRect(8, 6, 228, 15));
    EXPECT_EQ(scrubber->GetTrack(5), nullptr);
}

TEST_F(ScrubberTest, MarkerIdsAreCountedForTheWholeProcess)
{
    int first = 0;
    ASSERT_EQ(scrubber->AddMarker(10, &first, 0, 0), S_OK);
    EXPECT_EQ(first, 6);
    // This second control draws from the same counter and takes 7, so the next marker of the first
    // control gets 8 although that control then holds only two.
    auto other = std::make_unique<CScrubberCtrl>(nullptr, 1);
    int second = 0;
    ASSERT_EQ(other->AddMarker(10, &second, 0, 0), S_OK);
    EXPECT_EQ(second, 7);
    int third = 0;
    scrubber->AddMarker(20, &third, 0, 0);
    EXPECT_EQ(third, 8);
    EXPECT_EQ(scrubber->MarkerCount(), 2u);
}

TEST_F(ScrubberTest, MarkerImagesFollowTheFlags)
{
    struct Case {
        DWORD flags;
        int index;
        UINT image;
    };
    // Bit 0 is decided before bit 1, so flags 3 give the same image as flags 1. With bit 0 set the
    // index is added to 14300: index 2 gives 14302, and index 3 further down gives 14303.
    for (const Case& c : {Case{1, 2, 14302}, Case{3, 2, 14302}, Case{2, 2, 14310}, Case{0, 2, 14318}}) {
        int id = 0;
        ASSERT_EQ(scrubber->AddMarker(0, &id, c.index, c.flags), S_OK);
        EXPECT_EQ(scrubber->GetTrackImage(id), c.image) << c.flags;
    }
    int id = 0;
    scrubber->AddMarker(0, &id, 0, 0);
    scrubber->SetMarkerImage(id, 3, 1);
    EXPECT_EQ(scrubber->GetTrackImage(id), 14303u);
}

TEST_F(ScrubberTest, RangeIsSharedByEveryThumb)
{
    int id = 0;
    scrubber->AddMarker(0, &id, 0, 0);
    // No thumb is numbered 99, nor -5 below, yet both calls succeed because the track number plays
    // no part in the range.
    ASSERT_EQ(scrubber->SetTracksRange(99, 10.0, 50.0), S_OK);
    double low = 0;
    double high = 0;
    ASSERT_EQ(scrubber->GetTracksRange(-5, &low, &high), S_OK);
    EXPECT_DOUBLE_EQ(low, 10.0);
    EXPECT_DOUBLE_EQ(high, 50.0);
    // 70 lies above the shared maximum, so the thumb stores 50 instead of refusing the call.
    scrubber->SetTrackValue(id, 70.0);
    double value = 0;
    scrubber->GetTrackValue(id, &value);
    EXPECT_DOUBLE_EQ(value, 50.0);
    // A new marker takes the range of the others.
    int late = 0;
    scrubber->AddMarker(5.0, &late, 0, 0);
    scrubber->GetTrackValue(late, &value);
    // The 5 passed to AddMarker was below the shared minimum and was raised to 10.
    EXPECT_DOUBLE_EQ(value, 10.0);
}

TEST_F(ScrubberTest, ValuesOfTheFixedThumbs)
{
    for (int track : {2, 3, 4}) {
        ASSERT_EQ(scrubber->SetTrackValue(track, 12.5 * track), S_OK);
        double value = 0;
        scrubber->GetTrackValue(track, &value);
        EXPECT_DOUBLE_EQ(value, 12.5 * track);
    }
}

TEST_F(ScrubberTest, ModesPickTheFrameAndVisibility)
{
    // Mode 2 hides the thumb and mode 3 shows it again, and both read back as they were set.
    ASSERT_EQ(scrubber->SetTrackMode(2, 2), S_OK);
    int mode = 0;
    scrubber->GetTrackMode(2, &mode);
    EXPECT_EQ(mode, 2);
    EXPECT_FALSE(KQCtlWidgetFromWindow(scrubber->GetTrack(2))->isVisible());
    scrubber->SetTrackMode(2, 3);
    scrubber->GetTrackMode(2, &mode);
    EXPECT_EQ(mode, 3);
    EXPECT_TRUE(KQCtlWidgetFromWindow(scrubber->GetTrack(2))->isVisible());
    scrubber->SetTrackMode(4, 5);
    EXPECT_EQ(scrubber->GetTrackImage(4), CScrubberCtrl::MainThumbAltBitmap);
    // Mode 5 switches thumb 4 to its alternative bitmap, but thumb 2 keeps its usual one.
    scrubber->SetTrackMode(2, 5);
    EXPECT_EQ(scrubber->GetTrackImage(2), CScrubberCtrl::UpperThumbBitmap);
}

TEST_F(ScrubberTest, RemovingAMarker)
{
    int id = 0;
    scrubber->AddMarker(0, &id, 0, 0);
    EXPECT_EQ(scrubber->RemoveMarker(id + 100), E_FAIL);
    EXPECT_EQ(scrubber->MarkerCount(), 1u);
    // The handle is fetched before the removal so that the test can check afterwards that the
    // window itself is gone.
    HWND marker = scrubber->GetTrack(id);
    EXPECT_EQ(scrubber->RemoveMarker(id), S_OK);
    EXPECT_EQ(scrubber->MarkerCount(), 0u);
    EXPECT_FALSE(KQCtlIsWindow(marker));
    // Track 2 is a built-in thumb, not a marker, so RemoveMarker refuses it.
    EXPECT_EQ(scrubber->RemoveMarker(2), E_FAIL);
}

TEST_F(ScrubberTest, TrackNotificationsReachTheParent)
{
    void* face = nullptr;
    ASSERT_EQ(scrubber->QueryInterface(IID_IKQCtlNotify, &face), S_OK);
    // Calls the interface directly in the role of thumb 3. The control must both remember which
    // thumb spoke and pass the code on under its own id.
    static_cast<IKQCtlNotify*>(face)->Notify(3, nullptr, KQCTLN_BEGINSCRUB);
    int last = 0;
    scrubber->GetNotifyingTrack(&last);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(heard, std::vector<int>{KQCTLN_BEGINSCRUB});
    EXPECT_EQ(KQCtlGetProp(scrubber->Window(), L"KQCTLNOTIFY"),
              static_cast<IUnknown*>(static_cast<IKQScrubberControl*>(scrubber)));
}

} // namespace scrubber_test
