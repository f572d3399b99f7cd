// The property frame's render controls: the preview that pushes the
// transport context and restores it exactly, auto render remembered per
// class, the bypass box over several objects and the child frame's controls.
#include "property_frame_fixture.h"

#include <corbel/cpm.h>
#include <corbel/cpm_helper.h>
#include <corbel/notifier.h>
#include <corbel/running_mode.h>
#include <platform/inproc.h>

#include <QCheckBox>

#include <cstring>
#include <map>

namespace {

using namespace tamsk_test;

// Records what is announced by name.
class AnnouncementNotifier final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    // Registration succeeds but the sink is not kept, so no announcement travels back to the
    // frame.
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t*, const tagKqDebugNotifySinkInfo*) override { return S_OK; }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        LONG value = 0;
        // Only the first value is kept. A VT_BOOL becomes 0 or 1, since VARIANT_TRUE itself is -1;
        // other types are read through lVal, and an announcement without values is recorded as 0.
        if (count > 0)
            value = values[0].vt == VT_BOOL ? (values[0].boolVal ? 1 : 0) : values[0].lVal;
        told.emplace_back(name, value);
        return S_OK;
    }
    std::vector<std::pair<std::wstring, LONG>> told;
};

// The current properties: named 32-bit values, persistent or for the run.
class PropertiesDouble final
    : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override
    {
        // Looked up before the write, because operator[] on the next line inserts the name. A new
        // name answers S_FALSE and a replaced one S_OK.
        const bool fresh = !values.count(name);
        values[name] = value->lVal;
        return fresh ? S_FALSE : S_OK;
    }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        VariantInit(value);
        auto it = values.find(name);
        // An unknown name is S_FALSE with an empty variant, not an error, so callers must check
        // for S_OK before they use the value.
        if (it == values.end())
            return S_FALSE;
        value->vt = VT_I4;
        value->lVal = it->second;
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override
    {
        // Run-only values go to a list of their own and are not seen by GetAmbientValue. The list
        // keeps each write in order, so back() is the latest.
        runtime.emplace_back(name, value->lVal);
        return S_OK;
    }
    std::map<std::wstring, LONG> values;
    std::vector<std::pair<std::wstring, LONG>> runtime;
};

// A frame whose transport and span are the test's.
class RenderFrame : public TestFrame {
public:
    RenderFrame()
    {
        autoRender = new QCheckBox(this);
        tamsk::SetControlId(autoRender, tamsk::frame_ids::AutoRender);
        renderButton = new QPushButton(this);
        tamsk::SetControlId(renderButton, tamsk::frame_ids::RenderFrame);
        bypass = new QCheckBox(this);
        tamsk::SetControlId(bypass, tamsk::frame_ids::Bypass);
        locked = new QPushButton(this);
        tamsk::SetControlId(locked, tamsk::frame_ids::PreviewLocked);
        // The TestFrame constructor has already made this button, so it is fetched by its id
        // instead of being made twice.
        preview = qobject_cast<QPushButton*>(Control(tamsk::frame_ids::Preview));
        preview->setCheckable(true);
        transport.cbSize = KQTRANSPORTCONTEXT_SIZE;
        // The starting state differs from what a preview sets: loop state 7 against 1, and a loop
        // of 3.0 to 9.5 against the span's 1.0 to 5.0. A forgotten restore therefore shows.
        transport.lLoopState = 7;
        transport.tsLoop.start = CKQTime(3.0);
        transport.tsLoop.stop = CKQTime(9.5);
    }
    HRESULT GetSpan(tagKQTIMESPAN* out) override
    {
        *out = span;
        return S_OK;
    }
    HRESULT GetTransportContext(KQTransportContext* context) override
    {
        *context = transport;
        return S_OK;
    }
    HRESULT SetTransportContext(KQTransportContext* context) override
    {
        // The flags choose which fields are taken over. 0x34 is 0x04 + 0x10 + 0x20 and sets the
        // loop, the current time and the loop state; 0x24 leaves the current time alone.
        if (context->dwFlags & 0x04)
            transport.tsLoop = context->tsLoop;
        if (context->dwFlags & 0x10)
            transport.tCurrent = context->tCurrent;
        if (context->dwFlags & 0x20)
            transport.lLoopState = context->lLoopState;
        sets.push_back(context->dwFlags);
        return S_OK;
    }
    // Records the order of stops and starts; nothing is played.
    HRESULT PlayTransport(BOOL play) override { return plays.push_back(play), S_OK; }
    void OnRenderFrameButton() override { ++renders; }

    QCheckBox* autoRender;
    QPushButton* renderButton;
    QCheckBox* bypass;
    QPushButton* locked;
    QPushButton* preview;
    KQTransportContext transport{};
    tagKQTIMESPAN span{CKQTime(1.0), CKQTime(5.0)};
    std::vector<ULONG> sets;
    std::vector<BOOL> plays;
    int renders = 0;
};

class PropertyFrameRender : public PropertyFrameTest {
protected:
    void SetUp() override
    {
        // The base SetUp rebuilds the generic objects' table, so the two doubles of this fixture
        // can be registered only after it.
        PropertyFrameTest::SetUp();
        cpm = new PropertiesDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(cpm)), S_OK);
        announcements = new AnnouncementNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(announcements)), S_OK);
    }
    void TearDown() override
    {
        // The frames are released while the properties and the notifier are still registered,
        // since deactivating a frame may use them.
        for (RenderFrame* frame : frames) {
            frame->FrameFace()->Deactivate();
            frame->FrameFace()->Release();
        }
        frames.clear();
        KQSetGenericObject(CLSID_KqNotifier, FALSE, nullptr);
        announcements->Release();
        KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, nullptr);
        cpm->Release();
        PropertyFrameTest::TearDown();
    }
    RenderFrame* Make(bool withChild = true)
    {
        auto* frame = new RenderFrame();
        frames.push_back(frame);
        // Skipping CreateChild gives a frame that hosts nothing, for the test of the child's
        // controls.
        if (withChild) {
            EXPECT_EQ(frame->CreateChild(kChildFrameClass), S_OK);
        }
        EXPECT_EQ(frame->InspectorFace()->SetFamily(kEffectFamily), S_OK);
        Activate(frame);
        return frame;
    }
    PropertiesDouble* cpm = nullptr;
    AnnouncementNotifier* announcements = nullptr;
    std::vector<RenderFrame*> frames;
};

TEST_F(PropertyFrameRender, PreviewPushesTheEffectsSpanAndASecondPressRestoresTheTransportExactly)
{
    RenderFrame* frame = Make();
    FakeObject& blur = Object(kBlurClass, L"Blur");
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    // A copy of the whole context, taken before the first press, to compare with after the second.
    const KQTransportContext before = frame->transport;

    frame->OnPreview();
    EXPECT_TRUE(frame->Previewing());
    EXPECT_TRUE(frame->preview->isChecked());
    EXPECT_FALSE(frame->locked->isEnabled());
    EXPECT_EQ(frame->sets, (std::vector<ULONG>{0x34}));
    EXPECT_EQ(frame->transport.tsLoop.start.seconds, 1.0);
    EXPECT_EQ(frame->transport.tsLoop.stop.seconds, 5.0);
    // The current time moves to the start of the span, so playing begins at 1.0 and not where the
    // transport stood.
    EXPECT_EQ(frame->transport.tCurrent.seconds, 1.0);
    EXPECT_EQ(frame->transport.lLoopState, 1);
    // Playing is stopped before the context is changed and started again afterwards.
    EXPECT_EQ(frame->plays, (std::vector<BOOL>{FALSE, TRUE}));
    ASSERT_EQ(announcements->told.size(), 1u);
    EXPECT_EQ(announcements->told[0], (std::pair<std::wstring, LONG>{L"KQTLTimelinePushContext", 220}));
    EXPECT_EQ(cpm->runtime.back(), (std::pair<std::wstring, LONG>{L"Current Image PLayback Mode", 1}));

    frame->OnPreview();
    EXPECT_FALSE(frame->Previewing());
    EXPECT_EQ(frame->transport.lLoopState, before.lLoopState);
    // Comparing the bytes asks for the very same loop, 3.0 to 9.5, and would catch a value that
    // had been recomputed with a rounding error.
    EXPECT_EQ(std::memcmp(&frame->transport.tsLoop, &before.tsLoop, sizeof before.tsLoop), 0);
    // 0x24 lacks the 0x10 bit, so the loop and its state return while the current time stays where
    // the preview left it.
    EXPECT_EQ(frame->sets.back(), 0x24u);
    EXPECT_EQ(announcements->told.back(), (std::pair<std::wstring, LONG>{L"KQTLTimelinePopContext", 1}));
    EXPECT_EQ(cpm->runtime.back().second, 0);
    EXPECT_TRUE(frame->locked->isEnabled());
    EXPECT_FALSE(frame->preview->isChecked());
}

TEST_F(PropertyFrameRender, AnEffectLongerThanADayPreviewsWithoutChangingTheSpan)
{
    RenderFrame* frame = Make();
    FakeObject& blur = Object(kBlurClass, L"Blur");
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    // Two days, or 172800 seconds, which is beyond the limit of one day.
    frame->span = {CKQTime(0.0), CKQTime(2 * 86400.0)};
    frame->OnPreview();
    // The context is not set at all, so the loop still ends at 9.5. The announcement is still
    // made, but with 64 where the first test has 220.
    EXPECT_TRUE(frame->sets.empty());
    ASSERT_EQ(announcements->told.size(), 1u);
    EXPECT_EQ(announcements->told[0].second, 64);
    EXPECT_EQ(frame->transport.tsLoop.stop.seconds, 9.5);
}

TEST_F(PropertyFrameRender, PreviewWithoutObjectsTellsTheUserAndTouchesNothing)
{
    RenderFrame* frame = Make();
    // In this mode the message for the user cannot hold up the test. The mode does not belong to
    // the frame, so it is set back to interactive right after the call.
    KQSetRunningMode(KQRUNMODE_NOUI);
    frame->OnPreview();
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    EXPECT_FALSE(frame->Previewing());
    EXPECT_TRUE(frame->sets.empty());
    EXPECT_TRUE(frame->plays.empty());
    EXPECT_TRUE(announcements->told.empty());
}

TEST_F(PropertyFrameRender, AutoRenderIsRememberedPerClassAndFollowsTheInspectedClass)
{
    RenderFrame* frame = Make();
    FakeObject& blur = Object(kBlurClass, L"Blur");
    FakeObject& glow = Object(kGlowClass, L"Glow");
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    EXPECT_TRUE(frame->autoRender->isChecked()) << "on without a stored value";
    // The render button is the opposite of the box: it is enabled only while auto render is off.
    EXPECT_FALSE(frame->renderButton->isEnabled());
    frame->autoRender->setChecked(false);
    // setChecked changes the widget alone; the command makes the frame take over and store the new
    // state.
    frame->OnCommand(tamsk::frame_ids::AutoRender);
    EXPECT_FALSE(frame->AutoRenderOn());
    EXPECT_TRUE(frame->renderButton->isEnabled());
    wchar_t text[40];
    // The text of a GUID takes 39 characters with its braces and terminator, so 40 is enough. The
    // stored name is this text followed directly by "AutoRender".
    StringFromGUID2(kBlurClass, text, 40);
    // Starts at -1, so the 0 expected below has to come from the store.
    long stored = -1;
    EXPECT_EQ(CKQCPMHelper().GetAmbientValue((std::wstring(text) + L"AutoRender").c_str(), stored), S_OK);
    EXPECT_EQ(stored, 0);

    // Glow has no stored value and falls back to on. Going back to Blur then shows that its 0 was
    // read again and not carried over from the box.
    ASSERT_EQ(Give(frame, {&glow}), S_OK);
    EXPECT_TRUE(frame->autoRender->isChecked());
    EXPECT_FALSE(frame->renderButton->isEnabled());
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    EXPECT_FALSE(frame->autoRender->isChecked());
    EXPECT_TRUE(frame->renderButton->isEnabled());
    // Switching it on again renders at once.
    const int renders = frame->renders;
    frame->autoRender->setChecked(true);
    frame->OnCommand(tamsk::frame_ids::AutoRender);
    // Counted against the number taken just before, since giving objects to the frame may have
    // rendered already.
    EXPECT_EQ(frame->renders, renders + 1);
}

TEST_F(PropertyFrameRender, MixedBypassStatesMakeTheBoxIndeterminate)
{
    RenderFrame* frame = Make();
    FakeObject& a = Object(kBlurClass, L"A");
    FakeObject& b = Object(kBlurClass, L"B");
    FakeObject& c = Object(kBlurClass, L"C");
    a.bypass = 1;
    b.bypass = 1;
    c.bypass = 0;
    ASSERT_EQ(Give(frame, {&a, &b}), S_OK);
    frame->UpdateBypassState();
    EXPECT_EQ(frame->bypass->checkState(), Qt::Checked);
    // Must stop the test when the list is empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(child.bypassStates.empty());
    // The child's numbering is not Qt's: it gets 1 for checked and 2 for mixed, while
    // Qt::PartiallyChecked is 1 and Qt::Checked is 2. Casting one to the other would swap them.
    EXPECT_EQ(child.bypassStates.back(), 1u);
    ASSERT_EQ(Give(frame, {&a, &b, &c}), S_OK);
    frame->UpdateBypassState();
    EXPECT_EQ(frame->bypass->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(child.bypassStates.back(), 2u);
    // An object whose bypass cannot be read ends the reading with what was found.
    FakeObject& plain = Object(kBlurClass, L"Plain");
    // The plain object keeps bypass at -1 and so answers no IDispatch. Reading ends there with the
    // 0 of the first object; had it gone on to the last one's 1, the box would be mixed.
    ASSERT_EQ(Give(frame, {&c, &plain, &a}), S_OK);
    frame->UpdateBypassState();
    EXPECT_EQ(frame->bypass->checkState(), Qt::Unchecked);
}

TEST_F(PropertyFrameRender, WithoutAChildFrameTheChildsControlsAreNotImplemented)
{
    RenderFrame* frame = Make(false);
    // The calls go through the frame's outer interface, which passes them on to a child when there
    // is one.
    IKqFilterPropertyFrame* face = frame->FrameFace();
    EXPECT_EQ(face->SetRenderAllButton(nullptr), E_NOTIMPL);
    EXPECT_EQ(face->SetSoloCheckBox(nullptr), E_NOTIMPL);
    EXPECT_EQ(face->SetBypassCheckBox(nullptr), E_NOTIMPL);
    EXPECT_EQ(face->RenderAll(), E_NOTIMPL);
    EXPECT_EQ(face->SetSoloState(1), E_NOTIMPL);
    EXPECT_EQ(face->SetBypassState(1), E_NOTIMPL);
    EXPECT_EQ(face->RefreshBypassState(1), E_NOTIMPL);
    wchar_t path[8];
    // Differs from the calls above: without a child the path is a failure, E_FAIL, and not
    // E_NOTIMPL.
    EXPECT_EQ(face->GetTabSelectionPath(path, 8), E_FAIL);
    // The same calls on a frame with a child return what FakeChildFrame answers, so the refusals
    // above come from the absent child.
    RenderFrame* hosted = Make();
    EXPECT_EQ(hosted->FrameFace()->SetSoloState(1), S_OK);
    EXPECT_EQ(hosted->FrameFace()->RenderAll(), S_OK);
}

} // namespace
