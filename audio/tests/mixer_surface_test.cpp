// The control-surface connector of a timeline output: its answers, the
// broadcast of changes to every surface strip but the sender, the mixer's
// fader taking precedence, and the cookies it hands out.
#include "views/surface_connector.h"

#include "mixer_test_support.h"

#include <wickel/fader.h>

#include <QAbstractButton>
#include <QMouseEvent>

#include <memory>
#include <string>
#include <vector>

namespace {

using sonvar::CATExtSurfaceConnector;

class OutputsDouble final : public sonvar::CAudioTimelineOutputs {
public:
    HRESULT GetOutputConfig(int out[2]) override
    {
        out[0] = 6;
        out[1] = 0x3F;
        return S_OK;
    }
    float GetOutputLevel(int index) override { return levels[index]; }
    HRESULT SetOutputLevel(int index, float db, BOOL fromSurface) override
    {
        levels[index] = db;
        surfaceFlags.push_back(fromSurface);
        return S_OK;
    }
    LONG GetOutputMute(int index) override { return mutes[index]; }
    HRESULT SetOutputMute(int index, BOOL on, BOOL fromSurface) override
    {
        mutes[index] = on;
        surfaceFlags.push_back(fromSurface);
        return S_OK;
    }
    sonvar::CMixerView* MixerView() override { return view; }
    float levels[8] = {0, 0, -6.0f, 0, 0, 0, 0, 0};
    LONG mutes[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    sonvar::CMixerView* view = nullptr;
    std::vector<BOOL> surfaceFlags;
};

// A surface strip: the calls it gets, as slot, caller and value; it counts
// its references and ends with the last one.
class SurfaceStrip final : public tovaline_test::OwnedDouble<IKQHwStripControl> {
public:
    struct Call {
        int slot;
        LONG caller;
        float value;
    };
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQHwStripControl)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwStripControl*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetMute(LONG) override { return 0; }
    STDMETHODIMP GetRecordArm(LONG) override { return 0; }
    STDMETHODIMP GetSolo(LONG) override { return 0; }
    STDMETHODIMP GetName(int, wchar_t*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceChannelCount(LONG) override { return 0; }
    STDMETHODIMP_(float) GetGain(LONG) override { return 0; }
    STDMETHODIMP GetSurroundPan(LONG, float*, float*, float*, float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMute(BOOL mute, LONG caller) override { return Log(10, caller, static_cast<float>(mute)); }
    STDMETHODIMP SetRecordArm(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetSolo(BOOL solo, LONG caller) override { return Log(12, caller, static_cast<float>(solo)); }
    STDMETHODIMP SetName(const wchar_t*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceChannelCount(ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetGain(float db, LONG caller) override { return Log(15, caller, db); }
    STDMETHODIMP SetSurroundPan(float x, float, float, float, LONG caller) override { return Log(16, caller, x); }
    STDMETHODIMP SetLevels(const float*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserData(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetUserData(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTouched(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnablePan(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP IsPanEnabled(LONG) override { return 0; }
    STDMETHODIMP RegisterStrip(IUnknown*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterStrip(LONG) override { return E_NOTIMPL; }
    std::vector<Call> calls;

private:
    HRESULT Log(int slot, LONG caller, float value)
    {
        calls.push_back({slot, caller, value});
        return S_OK;
    }
};

class SurfaceConnector : public sonvar_test::MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        CATExtSurfaceConnector::SetCookieCounter(17);
        ASSERT_EQ(connector.Connect(&outputs, 2), S_OK);
    }
    SurfaceStrip* Register(LONG* cookie)
    {
        auto* strip = new SurfaceStrip();
        EXPECT_EQ(connector.RegisterStrip(strip, cookie), S_OK);
        strip->calls.clear();
        strips.push_back(strip);
        return strip;
    }
    void TearDown() override
    {
        connector.Disconnect();
        for (SurfaceStrip* strip : strips)
            strip->Release();
        view.reset();
        MixerTest::TearDown();
    }
    std::unique_ptr<sonvar::CMixerView> view;
    OutputsDouble outputs;
    CATExtSurfaceConnector connector;
    std::vector<SurfaceStrip*> strips;
};

TEST_F(SurfaceConnector, ItAnswersForItsOutput)
{
    EXPECT_EQ(connector.Connect(&outputs, 3), S_FALSE) << "already connected";
    wchar_t name[16] = {};
    ASSERT_EQ(connector.GetName(16, name, 18), S_OK);
    EXPECT_EQ(std::wstring(name), L"Output 3");
    wchar_t untouched[4] = {L'x', 0};
    EXPECT_EQ(connector.GetName(4, untouched, sonvar::KQSURFACE_CALLER_TIMELINE), S_OK);
    EXPECT_EQ(untouched[0], L'x');
    EXPECT_EQ(connector.GetName(16, nullptr, 18), E_POINTER);
    EXPECT_EQ(connector.GetMute(18), 1);
    EXPECT_EQ(connector.GetMute(sonvar::KQSURFACE_CALLER_TIMELINE), 0);
    EXPECT_EQ(connector.GetGain(18), -6.0f);
    EXPECT_EQ(connector.GetSourceChannelCount(sonvar::KQSURFACE_CALLER_TIMELINE), 6);
    EXPECT_EQ(connector.GetSourceChannelCount(18), 1);
    LONG index = -1;
    ASSERT_EQ(connector.GetUserData(&index), S_OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(connector.SetSolo(TRUE, 18), E_NOTIMPL);
}

TEST_F(SurfaceConnector, ANewStripLearnsTheStateAndCookiesSkipTheReserved)
{
    auto* strip = new SurfaceStrip();
    strips.push_back(strip);
    LONG cookie = 0;
    ASSERT_EQ(connector.RegisterStrip(strip, &cookie), S_OK);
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

    EXPECT_EQ(connector.RegisterStrip(nullptr, &next), E_POINTER);
    EXPECT_EQ(connector.UnregisterStrip(0), E_INVALIDARG);
    EXPECT_EQ(connector.UnregisterStrip(999), E_INVALIDARG);
    EXPECT_EQ(connector.UnregisterStrip(cookie), S_OK);
    EXPECT_EQ(connector.StripCount(), 2u);
}

TEST_F(SurfaceConnector, ChangesReachEveryStripButTheSender)
{
    LONG a = 0, b = 0;
    SurfaceStrip* first = Register(&a);
    SurfaceStrip* second = Register(&b);
    ASSERT_EQ(connector.SetGain(-12.0f, a), S_OK);
    EXPECT_EQ(outputs.levels[2], -12.0f);
    EXPECT_TRUE(first->calls.empty()) << "never back to the sender";
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(second->calls[0].slot, 15);
    EXPECT_EQ(second->calls[0].caller, a);

    // The same level again reaches the timeline but no strip.
    outputs.levels[2] = 0.0f;
    ASSERT_EQ(connector.SetGain(-12.0f, b), S_OK);
    EXPECT_EQ(outputs.levels[2], -12.0f);
    EXPECT_TRUE(first->calls.empty());

    // The timeline's own report leaves the timeline alone and reaches both.
    ASSERT_EQ(connector.SetMute(FALSE, sonvar::KQSURFACE_CALLER_TIMELINE), S_OK);
    EXPECT_EQ(outputs.mutes[2], 1);
    ASSERT_EQ(connector.SetMute(TRUE, sonvar::KQSURFACE_CALLER_TIMELINE), S_OK);
    EXPECT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(second->calls.size(), 2u);
    // The connector marks its changes as the surface's, so they are not sent back.
    EXPECT_EQ(outputs.surfaceFlags, (std::vector<BOOL>{TRUE, TRUE}));
}

TEST_F(SurfaceConnector, TheMixersFaderInTheUsersHandWins)
{
    view = std::make_unique<sonvar::CMixerView>();
    view->SetTimeline(&outputs);
    ASSERT_TRUE(view->Create());
    outputs.view = view.get();
    LONG a = 0, b = 0;
    Register(&a);
    SurfaceStrip* other = Register(&b);

    // Without a hand on it, the surface moves the output and its fader.
    ASSERT_EQ(connector.SetGain(-9.0f, a), S_OK);
    EXPECT_EQ(outputs.levels[2], -9.0f);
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
    ASSERT_EQ(connector.SetGain(-20.0f, a), S_OK);
    EXPECT_EQ(outputs.levels[2], -9.0f) << "the user's hand wins";
    ASSERT_EQ(other->calls.size(), 1u);
    EXPECT_EQ(other->calls[0].value, -20.0f);

    // A mute from the surface shows on the output strip.
    ASSERT_EQ(connector.SetMute(FALSE, a), S_OK);
    EXPECT_EQ(outputs.mutes[2], 0);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(view->Strip(2)->ItemWidget(sonvar::IDC_OUT_MUTE))->isChecked());
}

TEST_F(SurfaceConnector, RegisteredStripsAreHeldUntilTheOutputGoes)
{
    LONG a = 0;
    auto* strip = new SurfaceStrip();
    ASSERT_EQ(connector.RegisterStrip(strip, &a), S_OK);
    // The strip's owner lets go; the connector still holds it, so the next
    // change reaches a living strip.
    strip->Release();
    ASSERT_EQ(connector.SetGain(-3.0f, 1000), S_OK);
    EXPECT_EQ(connector.StripCount(), 1u);
    EXPECT_EQ(connector.Disconnect(), S_OK);
    EXPECT_EQ(connector.StripCount(), 0u);
    EXPECT_EQ(connector.Disconnect(), S_FALSE);
    EXPECT_FALSE(connector.IsConnected());
}

} // namespace
