// The surround panner view over a timeline of three tracks on a 5.1 mix: the
// tracks it lists, binding, and changes going both ways between it, the
// track's own strip and the track, never echoed to their sender.
#include "views/surround_view.h"

#include "mixer_test_support.h"
#include "views/track_strip.h"

#include <sonvar/audio_views.h>
#include <wickel/fader.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>

#include <memory>

namespace {

using platform::ComPtr;
using sonvar::CSurroundView;

class SurroundView : public sonvar_test::TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        TrackAt(0)->SetName(L"Dialogue", KQSTRIP_CALLER_TIMELINE);
        view = std::make_unique<CSurroundView>();
        ASSERT_TRUE(view->Create());
    }
    void TearDown() override
    {
        view.reset();
        strips.reset();
        TimelineTest::TearDown();
    }
    std::unique_ptr<CSurroundView> view;
    std::unique_ptr<QWidget> strips;
};

TEST_F(SurroundView, OnlyMonoTracksOfTheSurroundMixAreListedAndOneIsBoundAtOnce)
{
    EXPECT_EQ(view->BoundTrack(), nullptr);
    EXPECT_FALSE(view->Button(sonvar::IDC_SURROUND_MUTE)->isEnabled());
    float x = 0, y = 0, divergence = 0;
    view->Panner().GetPoint(&x, &y, &divergence);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.5f);
    EXPECT_FLOAT_EQ(divergence, 0.1f) << "unbound";

    ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    ASSERT_EQ(view->TrackCount(), 1) << "the stereo and 6-channel tracks are not listed";
    EXPECT_EQ(view->TrackList()->itemText(0), QStringLiteral("Dialogue"));
    ASSERT_NE(view->BoundTrack(), nullptr);
    EXPECT_GE(view->Cookie(), 18);
    EXPECT_EQ(TrackAt(0)->StripCount(), 1u);
    EXPECT_TRUE(view->Button(sonvar::IDC_SURROUND_MUTE)->isEnabled());

    // Unbinding disables every control and leaves the track.
    view->BindTrack(nullptr);
    EXPECT_EQ(TrackAt(0)->StripCount(), 0u);
    EXPECT_FALSE(view->Panner().isEnabled());
    EXPECT_FALSE(view->DivergenceEnabled());
    EXPECT_FALSE(view->Button(sonvar::IDC_SURROUND_SOLO)->isEnabled());
}

TEST_F(SurroundView, TheStripTheViewAndTheTrackFollowEachOther)
{
    ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    ASSERT_NE(view->BoundTrack(), nullptr);
    // The track's own strip.
    ComPtr<IAudioStripView> stripView;
    ASSERT_EQ(TrackAt(0)->QueryInterface(IID_IAudioStripView, stripView.put_void()), S_OK);
    strips = std::make_unique<QWidget>();
    HWND window = nullptr;
    ASSERT_EQ(stripView->CreateStripView(KQCtlWindowFromWidget(strips.get()), &window), S_OK);
    auto* strip = dynamic_cast<sonvar::CStrpView*>(TrackAt(0)->StripWindow());
    ASSERT_NE(strip, nullptr);
    auto* stripFader =
        static_cast<IKQFader*>(KQCtlQueryControl(strip->Item(sonvar::IDC_STRIP_FADER), IID_IKQFader));
    ASSERT_NE(stripFader, nullptr);

    // The strip's fader moves the track; the view follows.
    stripFader->SetDb(-9.0);
    strip->OnControlNotify(sonvar::IDC_STRIP_FADER, 0);
    EXPECT_EQ(TrackAt(0)->GainDb(), -9.0f);
    EXPECT_EQ(view->GainFader()->GetDb(), -9.0);

    // The view's fader moves the track; the strip follows; the echo to the view is refused.
    view->GainFader()->SetDb(-4.0);
    view->OnControlNotify(sonvar::IDC_SURROUND_GAIN, 0);
    EXPECT_EQ(TrackAt(0)->GainDb(), -4.0f);
    EXPECT_EQ(stripFader->GetDb(), -4.0);
    EXPECT_EQ(view->StripControl()->SetGain(-30.0f, view->Cookie()), E_UNEXPECTED);
    EXPECT_EQ(view->GainFader()->GetDb(), -4.0);

    // The pad places the source; the strip's panner shows it.
    TrackAt(0)->EnablePan(TRUE, KQSTRIP_CALLER_TIMELINE);
    EXPECT_TRUE(view->Panner().isEnabled());
    view->Panner().SetPoint(0.2f, 0.8f, 0.3f);
    view->OnPanChanged(0);
    float x = 0, y = 0, divergence = 0, lfe = 0;
    TrackAt(0)->CurrentPan(&x, &y, &divergence, &lfe);
    EXPECT_FLOAT_EQ(x, 0.2f);
    EXPECT_FLOAT_EQ(y, 0.8f);
    strip->Panner().GetPoint(&x, &y, &divergence);
    EXPECT_FLOAT_EQ(x, 0.2f);

    // Mute from the view reaches the strip's button.
    view->Button(sonvar::IDC_SURROUND_MUTE)->click();
    EXPECT_EQ(TrackAt(0)->Mute(), 1);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(strip->ItemWidget(sonvar::IDC_STRIP_MUTE))->isChecked());
}

TEST_F(SurroundView, ThePanMenuSwitchesPanOnTheTrack)
{
    ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    QMenu menu;
    ASSERT_TRUE(view->PreparePanMenu(menu));
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_FALSE(menu.actions().front()->isChecked());
    view->OnCommand(32783);
    EXPECT_TRUE(TrackAt(0)->PanEnabled());
    EXPECT_TRUE(view->Panner().isEnabled());
    EXPECT_TRUE(view->DivergenceEnabled());
    EXPECT_EQ(view->Activate(KQVIEW_HIDDEN), S_OK);
    EXPECT_EQ(m_notifier->Registered(L"Audio Timeline Track Added"), 0u);
}

} // namespace
