// The control-surface connector of a timeline output: its answers, the
// broadcast of changes to every surface strip but the sender, the mixer's
// fader taking precedence, and the cookies it hands out.
#include "views/surface_connector.h"
#include "views/output_strips.h"

#include "mixer_timeline_support.h"
#include "strip_double.h"

#include <wickel/fader.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>

#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

using sonvar::CATExtSurfaceConnector;

using SurfaceStrip = sonvar_test::StripDouble;

class SurfaceConnector : public sonvar_test::OutputsTest {
protected:
    void SetUp() override
    {
        OutputsTest::SetUp();
        CATExtSurfaceConnector::SetCookieCounter(17);
        ASSERT_EQ(timeline->SetOutputLevel(2, -6.0f, TRUE), S_OK);
        ASSERT_EQ(timeline->SetOutputMute(2, 1, TRUE), S_OK);
        // As the timeline attaches to a control surface.
        timeline->AttachSurface(true);
    }
    SurfaceStrip* Register(LONG* cookie)
    {
        auto* strip = new SurfaceStrip();
        EXPECT_EQ(Connector().RegisterStrip(strip, cookie), S_OK);
        strip->calls.clear();
        strips.push_back(strip);
        return strip;
    }
    void TearDown() override
    {
        view.reset();
        timeline->AttachSurface(false);
        for (SurfaceStrip* strip : strips)
            strip->Release();
        OutputsTest::TearDown();
    }
    CATExtSurfaceConnector& Connector(ULONG index = 2) { return timeline->Connector(index); }
    std::unique_ptr<sonvar::CMixerView> view;
    std::vector<SurfaceStrip*> strips;
};

TEST_F(SurfaceConnector, ItAnswersForItsOutput)
{
    EXPECT_EQ(Connector().Connect(timeline, 3), S_FALSE) << "already connected";
    wchar_t name[16] = {};
    ASSERT_EQ(Connector().GetName(16, name, 18), S_OK);
    EXPECT_EQ(std::wstring(name), L"Output 3");
    wchar_t untouched[4] = {L'x', 0};
    EXPECT_EQ(Connector().GetName(4, untouched, sonvar::KQSURFACE_CALLER_TIMELINE), S_OK);
    EXPECT_EQ(untouched[0], L'x');
    EXPECT_EQ(Connector().GetName(16, nullptr, 18), E_POINTER);
    EXPECT_EQ(Connector().GetMute(18), 1);
    EXPECT_EQ(Connector().GetMute(sonvar::KQSURFACE_CALLER_TIMELINE), 0);
    EXPECT_EQ(Connector().GetGain(18), -6.0f);
    EXPECT_EQ(Connector().GetSourceChannelCount(sonvar::KQSURFACE_CALLER_TIMELINE), 6);
    EXPECT_EQ(Connector().GetSourceChannelCount(18), 1);
    LONG index = -1;
    ASSERT_EQ(Connector().GetUserData(&index), S_OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Connector().SetSolo(TRUE, 18), E_NOTIMPL);
}

TEST_F(SurfaceConnector, ANewStripLearnsTheStateAndCookiesSkipTheReserved)
{
    auto* strip = new SurfaceStrip();
    strips.push_back(strip);
    LONG cookie = 0;
    ASSERT_EQ(Connector().RegisterStrip(strip, &cookie), S_OK);
    EXPECT_EQ(cookie, 18);
    ASSERT_EQ(strip->calls.size(), 4u);
    EXPECT_EQ(strip->calls[0].slot, 10);
    EXPECT_EQ(strip->calls[0].value, 1.0f);
    EXPECT_EQ(strip->calls[2].slot, 15);
    EXPECT_EQ(strip->calls[2].value, -6.0f);
    for (const auto& call : strip->calls)
        EXPECT_EQ(call.caller, sonvar::KQSURFACE_CALLER_TIMELINE);

    // Past the counter's top the next cookie is 17.
    CATExtSurfaceConnector::SetCookieCounter(0xFFFFFFFFu);
    LONG wrapped = 0;
    Register(&wrapped);
    EXPECT_EQ(wrapped, 17);
    // A cookie in use is skipped.
    CATExtSurfaceConnector::SetCookieCounter(17);
    LONG next = 0;
    Register(&next);
    EXPECT_EQ(next, 19);

    EXPECT_EQ(Connector().RegisterStrip(nullptr, &next), E_POINTER);
    EXPECT_EQ(Connector().UnregisterStrip(0), E_INVALIDARG);
    EXPECT_EQ(Connector().UnregisterStrip(999), E_INVALIDARG);
    EXPECT_EQ(Connector().UnregisterStrip(cookie), S_OK);
    EXPECT_EQ(Connector().StripCount(), 2u);
}

TEST_F(SurfaceConnector, ChangesReachEveryStripButTheSender)
{
    LONG a = 0, b = 0;
    SurfaceStrip* first = Register(&a);
    SurfaceStrip* second = Register(&b);
    ASSERT_EQ(Connector().SetGain(-12.0f, a), S_OK);
    EXPECT_EQ(timeline->GetOutputLevel(2), -12.0f);
    EXPECT_TRUE(first->calls.empty()) << "never back to the sender";
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(second->calls[0].slot, 15);
    EXPECT_EQ(second->calls[0].caller, a);

    // The same level again reaches the timeline but no strip.
    ASSERT_EQ(timeline->SetOutputLevel(2, 0.0f, TRUE), S_OK);
    ASSERT_EQ(Connector().SetGain(-12.0f, b), S_OK);
    EXPECT_EQ(timeline->GetOutputLevel(2), -12.0f);
    EXPECT_TRUE(first->calls.empty());

    // The timeline's own report leaves the timeline alone and reaches both.
    ASSERT_EQ(Connector().SetMute(FALSE, sonvar::KQSURFACE_CALLER_TIMELINE), S_OK);
    EXPECT_EQ(timeline->GetOutputMute(2), 1);
    ASSERT_EQ(Connector().SetMute(TRUE, sonvar::KQSURFACE_CALLER_TIMELINE), S_OK);
    EXPECT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(second->calls.size(), 2u);
    // The connector's changes reach the timeline as the surface's, so the
    // timeline sent none back: a change made in the mixer goes to every strip.
    first->calls.clear();
    second->calls.clear();
    ASSERT_EQ(timeline->SetOutputLevel(2, -1.0f, FALSE), S_OK);
    ASSERT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(first->calls[0].slot, 15);
    EXPECT_EQ(first->calls[0].caller, sonvar::KQSURFACE_CALLER_TIMELINE);
    EXPECT_EQ(second->calls.size(), 1u);
    ASSERT_EQ(timeline->SetOutputMute(2, 0, FALSE), S_OK);
    EXPECT_EQ(first->calls.size(), 2u);
    EXPECT_EQ(timeline->GetOutputMute(2), 0);
}

TEST_F(SurfaceConnector, TheMixersFaderInTheUsersHandWins)
{
    view = std::make_unique<sonvar::CMixerView>();
    view->SetTimeline(timeline);
    ASSERT_TRUE(view->Create());
    LONG a = 0, b = 0;
    Register(&a);
    SurfaceStrip* other = Register(&b);

    // Without a hand on it, the surface moves the output and its fader.
    ASSERT_EQ(Connector().SetGain(-9.0f, a), S_OK);
    EXPECT_EQ(timeline->GetOutputLevel(2), -9.0f);
    HWND faderWindow = view->Strip(2)->Item(sonvar::IDC_OUT_FADER);
    auto* fader = dynamic_cast<CKqFaderCtrl*>(CKqBase::FromHandle(faderWindow));
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->GetDb(), -9.0);

    // The user holds the fader's cap: the surface's level is only passed on.
    const RECT& cap = fader->ThumbRect();
    const QPointF press((cap.left + cap.right) / 2.0, (cap.top + cap.bottom) / 2.0);
    QWidget* widget = KQCtlWidgetFromWindow(faderWindow);
    QMouseEvent down(QEvent::MouseButtonPress, press, widget->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    ASSERT_TRUE(view->IsOutputFaderDragging(2));
    other->calls.clear();
    ASSERT_EQ(Connector().SetGain(-20.0f, a), S_OK);
    EXPECT_EQ(timeline->GetOutputLevel(2), -9.0f) << "the user's hand wins";
    ASSERT_EQ(other->calls.size(), 1u);
    EXPECT_EQ(other->calls[0].value, -20.0f);

    // A mute from the surface shows on the output strip.
    ASSERT_EQ(Connector().SetMute(FALSE, a), S_OK);
    EXPECT_EQ(timeline->GetOutputMute(2), 0);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(view->Strip(2)->ItemWidget(sonvar::IDC_OUT_MUTE))->isChecked());
}

TEST_F(SurfaceConnector, RegisteredStripsAreHeldUntilTheOutputGoes)
{
    LONG a = 0;
    auto* strip = new SurfaceStrip();
    ASSERT_EQ(Connector().RegisterStrip(strip, &a), S_OK);
    // The strip's owner lets go; the connector still holds it, so the next
    // change reaches a living strip.
    strip->Release();
    ASSERT_EQ(Connector().SetGain(-3.0f, 1000), S_OK);
    EXPECT_EQ(Connector().StripCount(), 1u);
    EXPECT_EQ(Connector().Disconnect(), S_OK);
    EXPECT_EQ(Connector().StripCount(), 0u);
    EXPECT_EQ(Connector().Disconnect(), S_FALSE);
    EXPECT_FALSE(Connector().IsConnected());
}

TEST_F(SurfaceConnector, TheMixersStripAndTheSurfaceFollowEachOther)
{
    view = std::make_unique<sonvar::CMixerView>();
    view->SetTimeline(timeline);
    ASSERT_TRUE(view->Create());
    LONG a = 0;
    SurfaceStrip* surface = Register(&a);
    // The mixer's fader: the timeline's level, and the surface hears of it.
    auto* fader = static_cast<IKQFader*>(KQCtlQueryControl(view->Strip(2)->Item(sonvar::IDC_OUT_FADER), IID_IKQFader));
    fader->SetDb(-14.0);
    ASSERT_EQ(view->Strip(2)->OnControlNotify(sonvar::IDC_OUT_FADER, 0), 0);
    EXPECT_EQ(timeline->GetOutputLevel(2), -14.0f);
    ASSERT_EQ(surface->calls.size(), 1u);
    EXPECT_EQ(surface->calls[0].value, -14.0f);
    // The surface's change comes back to the strip, not to the surface.
    surface->calls.clear();
    ASSERT_EQ(Connector().SetGain(-30.0f, a), S_OK);
    EXPECT_EQ(fader->GetDb(), -30.0);
    EXPECT_EQ(timeline->GetOutputLevel(2), -30.0f);
    EXPECT_TRUE(surface->calls.empty());
    // From the surface's own thread the strip follows on the view's.
    std::thread([this, a] { Connector().SetMute(FALSE, a); }).join();
    auto* mute = qobject_cast<QAbstractButton*>(view->Strip(2)->ItemWidget(sonvar::IDC_OUT_MUTE));
    EXPECT_TRUE(mute->isChecked());
    QCoreApplication::processEvents();
    EXPECT_FALSE(mute->isChecked());
    EXPECT_EQ(timeline->GetOutputMute(2), 0);
}

TEST_F(SurfaceConnector, TheConnectorsFollowTheOutputs)
{
    for (ULONG i = 0; i < 8; ++i)
        EXPECT_EQ(Connector(i).IsConnected(), i < 6 ? TRUE : FALSE) << i;
    LONG a = 0;
    Register(&a);
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(2, 0x3)), S_OK);
    EXPECT_TRUE(Connector(1).IsConnected());
    EXPECT_FALSE(Connector(2).IsConnected());
    EXPECT_EQ(Connector(2).StripCount(), 0u) << "the output's strips were let go";
    timeline->AttachSurface(false);
    EXPECT_FALSE(Connector(0).IsConnected());
}

} // namespace
