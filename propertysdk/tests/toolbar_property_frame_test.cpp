// The frame with a toolbar: its layout and animation control, the key state
// suspended while the transport plays, key navigation half a frame away,
// the control enabled by the key state, key and curve commands, component
// changes, the named notifications and its own reference count.
#include "frame_fixture.h"

#include <ctrl/animation_ctrl.h>

#include <corbel/notifier.h>

#include <platform/window_messages.h>

#include <tovaline_testing/sync_doubles.h>

#include <cfloat>

namespace {

using namespace nornik_test;

// The named notifier: who registered for which names, in order.
class NamedNotifierDouble final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    // A name and its sink are stored at the same index, so sinks[2] belongs to the third
    // registered name. The sink is kept as a bare pointer with no reference taken, and Unregister
    // leaves it in the list, so sinks must not be used once the frame has ended.
    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.emplace_back(name);
        sinks.push_back(sink);
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        unregistered.emplace_back(name);
        return S_OK;
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    // Delivers to nobody. A test that wants a named notification calls the stored sink itself.
    STDMETHODIMP Notify(const wchar_t*, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo*) override
    {
        return S_FALSE;
    }
    std::vector<std::wstring> registered;
    std::vector<std::wstring> unregistered;
    std::vector<IKqNotifySink*> sinks;
};

class ToolbarFrame : public FrameOf<CKQPropertyFrame> {
public:
    ToolbarFrame() : FrameOf(105, kEffectFamily, kChildFrameClass) {}
    QWidget* GetChildFrameWnd() override { return tamsk::FindControl(*this, nornik::frame_ids::ChildFrameRect); }
    int GetThumbnailID() override { return nornik::frame_ids::Thumbnail; }
    QWidget* GetThumbnailWnd() override { return tamsk::FindControl(*this, nornik::frame_ids::Thumbnail); }
    // Counts the call and then runs the real update, so the control still changes. Activating a
    // frame or giving it objects may count too, which is why tests set the counter to 0 just
    // before the step they measure.
    void UpdateKeyPageState() override
    {
        ++updates;
        CKQPropertyFrame::UpdateKeyPageState();
    }
    // RegisterWindowMessageW returns the same id for the same string, so the test and the frame
    // need to agree only on the name. The handler is called directly, without a message loop.
    LRESULT Send(const wchar_t* name) { return OnWindowMessage(RegisterWindowMessageW(name), 0, 0); }
    // Returns 0 both when no bit is set and when there is no animation control, so a check that a
    // bit is clear proves little unless the control is known to exist.
    DWORD ShownState()
    {
        auto* control = dynamic_cast<CKqAnimationCtrlBase*>(AnimationControl());
        return control ? control->GetAnimState() : 0;
    }
    int updates = 0;
};

class ToolbarPropertyFrame : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        // Both doubles must be in place before a test makes a frame, because the frame subscribes
        // to the transport and registers its names while it is being constructed.
        named = new NamedNotifierDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(named)), S_OK);
    }
    void TearDown() override
    {
        // Runs first because a frame stays subscribed until its last release, and tests that use
        // Make never release theirs. The count below can be 0 only after those frames are gone.
        FrameTest::TearDown();
        EXPECT_EQ(sync->SubscriberCount(), 0u);
        sync->Release();
        named->Release();
    }
    // An active toolbar frame inspecting `objects`.
    ToolbarFrame* Inspecting(std::vector<InspectedObject*> objects)
    {
        // The frame is activated before it gets objects; until activation AnimationControl returns
        // null.
        auto* frame = Make<ToolbarFrame>();
        EXPECT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
        Give(frame, objects);
        return frame;
    }
    // Passes borrowed pointers that are valid for the length of the call. An empty list becomes a
    // count of 0, which tests use to take the objects away again.
    static HRESULT Give(ToolbarFrame* frame, std::vector<InspectedObject*> objects)
    {
        std::vector<IUnknown*> given;
        for (InspectedObject* object : objects)
            given.push_back(object->Unk());
        return frame->Face()->SetObjects(static_cast<ULONG>(given.size()), given.data(), 0, nullptr, nullptr);
    }
    InspectedObject& Animated(std::vector<double> keys, ULONG state = KQANIMSTATE_VALID)
    {
        InspectedObject& object = Object(kBlurClass);
        object.animated = true;
        object.keys = std::move(keys);
        object.stateBits = state;
        return object;
    }
    // The transport moves to `seconds`, stopped.
    void At(double seconds) { sync->Notify(KQSYNC_STOPPED, 0.0, seconds); }
    // Returns the recorded seek times in order and, on the way, checks that each seek carried the
    // flag value 1.
    std::vector<double> Seeks() const
    {
        std::vector<double> seconds;
        for (const auto& [t, flags] : sync->seeks) {
            EXPECT_EQ(flags, 1u);
            seconds.push_back(t);
        }
        return seconds;
    }

    tovaline_test::SyncManagerDouble* sync = nullptr;
    NamedNotifierDouble* named = nullptr;
};

TEST_F(ToolbarPropertyFrame, TheToolbarLayoutHoldsItsControlsAndTheAnimationControlIsFound)
{
    int count = 0;
    const NornikToolbarControl* layout = NornikToolbarLayout(&count);
    // Stops the test on a wrong count, before the loop indexes the layout.
    ASSERT_EQ(count, 12);
    auto* frame = Make<ToolbarFrame>();
    for (int i = 0; i < count; ++i) {
        QWidget* control = tamsk::FindControl(*frame, layout[i].id);
        ASSERT_NE(control, nullptr) << layout[i].id;
        // A child of a window not yet shown is never isVisible, so the test reads isHidden, which
        // tells whether the control itself was hidden.
        EXPECT_EQ(!control->isHidden(), layout[i].visible) << layout[i].id;
    }
    EXPECT_NE(dynamic_cast<CKqAnimationCtrl*>(tamsk::FindControl(*frame, nornik::frame_ids::AnimationCtrl)), nullptr);
    // The descriptors name the installed module folder's picture library.
    const CString save = NornikToolbarDescriptor(nornik::frame_ids::SavePreset);
    EXPECT_EQ(save.find(L";states=save;file=/"), 0u);
    EXPECT_NE(save.find(L"/gorvend.dll"), std::wstring::npos);
    EXPECT_EQ(save.find(L"%"), std::wstring::npos);
    EXPECT_EQ(NornikToolbarDescriptor(nornik::frame_ids::RenderFrame).find(L"Render Frame;preview;states=prvw;"), 0u);
    EXPECT_TRUE(NornikToolbarDescriptor(4242).IsEmpty());

    // The widget already exists, as the lookup above found it, but the frame hands it out only
    // after Activate.
    EXPECT_EQ(frame->AnimationControl(), nullptr);
    ASSERT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
    EXPECT_EQ(frame->AnimationControl(), tamsk::FindControl(*frame, nornik::frame_ids::AnimationCtrl));
    // The child frame goes where the hidden placeholder is.
    EXPECT_EQ(child.at.x, 0);
    EXPECT_EQ(child.at.y, 0);
}

TEST_F(ToolbarPropertyFrame, KeyStateUpdatesAreSuspendedFromPlayToStop)
{
    ToolbarFrame* frame = Inspecting({&Animated({})});
    frame->updates = 0;
    sync->Notify(KQSYNC_PLAYING, 1.0, 2.0);
    EXPECT_TRUE(frame->Playing());
    sync->Notify(KQSYNC_PLAYING_10, 1.0, 2.5);
    // Two notifications while playing have moved the time to 2.5 without a single key state
    // update.
    EXPECT_EQ(frame->updates, 0);
    EXPECT_DOUBLE_EQ(frame->CurrentTime().seconds, 2.5) << "the time is kept while playing";
    sync->Notify(KQSYNC_STOPPED, 0.0, 3.0);
    EXPECT_FALSE(frame->Playing());
    // Stopping makes one update to catch up, not one for each notification skipped during play.
    EXPECT_EQ(frame->updates, 1);
    EXPECT_EQ(frame->TransportState(), KQSYNC_STOPPED);
    // Jogging starts a play too; start and stop in one notification updates.
    sync->Notify(KQSYNC_JOGGING, 0.0, 3.0);
    EXPECT_EQ(frame->updates, 1);
    sync->Notify(KQSYNC_STOPPED, 0.0, 3.0);
    sync->Notify(KQSYNC_PLAYING | KQSYNC_STOPPED, 0.0, 3.0);
    // The plain stop after the jog brings the count to 2, and the combined notification brings it
    // to 3.
    EXPECT_EQ(frame->updates, 3);
    sync->Notify(KQSYNC_PAUSED, 0.0, 3.5);
    EXPECT_EQ(frame->updates, 4);
}

TEST_F(ToolbarPropertyFrame, TheControlIsEnabledOnBit0x20AndShowsTheKeyState)
{
    InspectedObject& valid = Animated({1.0});
    ToolbarFrame* frame = Inspecting({&valid});
    QWidget* control = frame->AnimationControl();
    ASSERT_NE(control, nullptr);
    At(1.0);
    EXPECT_TRUE(control->isEnabled());
    // The key bit is expected because the transport stands at 1.0, exactly on the object's only
    // key.
    EXPECT_EQ(frame->ShownState() & (KQANIMSTATE_VALID | KQANIMSTATE_KEY),
              static_cast<DWORD>(KQANIMSTATE_VALID | KQANIMSTATE_KEY));
    EXPECT_EQ(frame->ShownState() & 0x400u, 0u);

    // The automatic key mode adds its bit.
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_I4;
    on.lVal = 1;
    // Guards the index below: sink 2 was registered for the automatic key mode, the last of the
    // three names.
    ASSERT_EQ(named->sinks.size(), 3u);
    named->sinks[2]->Notify(L"Set Automatic Key Mode", 1, &on);
    EXPECT_TRUE(frame->AutoKeyMode());
    EXPECT_EQ(frame->ShownState() & 0x400u, 0x400u);

    // Without the valid bit (or without objects) the control is disabled.
    InspectedObject& invalid = Animated({}, 0);
    // New objects take effect at once; no transport notification is needed for the control to
    // change.
    ASSERT_EQ(Give(frame, {&invalid}), S_OK);
    EXPECT_FALSE(control->isEnabled());
    ASSERT_EQ(Give(frame, {&valid}), S_OK);
    EXPECT_TRUE(control->isEnabled());
    ASSERT_EQ(Give(frame, {}), S_OK);
    EXPECT_FALSE(control->isEnabled());
}

TEST_F(ToolbarPropertyFrame, NextAndPreviousSearchFromHalfAFrameAway)
{
    // At 25 frames a second half a frame is 0.02 s. The next search starts at 1.02 and skips the
    // key at 1.01 to reach 2.0; the previous one starts at 0.98 and skips 0.99 to reach 0.5.
    InspectedObject& object = Animated({0.5, 0.99, 1.0, 1.01, 2.0});
    ToolbarFrame* frame = Inspecting({&object});
    At(1.0);
    sync->displayRate = 25.0;
    frame->Send(L"KQANIM_5");
    ASSERT_FALSE(object.searches.empty());
    EXPECT_DOUBLE_EQ(object.searches.back(), 1.0 + 0.5 / 25.0);
    frame->Send(L"KQANIM_6");
    // Still measured from 1.0 although the last command sought 2.0: the double only records a
    // seek, and the frame's time moves when the transport notifies it.
    EXPECT_DOUBLE_EQ(object.searches.back(), 1.0 - 0.5 / 25.0);
    // A rate of 0 searches from the current time itself.
    sync->displayRate = 0.0;
    frame->Send(L"KQANIM_5");
    EXPECT_DOUBLE_EQ(object.searches.back(), 1.0);
    frame->Send(L"KQANIM_6");
    frame->Send(L"KQANIM_7");
    frame->Send(L"KQANIM_8");
    // In order: next and previous at 25 frames a second, next and previous at rate 0, then first
    // and last key. At rate 0 the neighbours 1.01 and 0.99 are found, and the key at 1.0 itself is
    // passed over in both directions.
    EXPECT_EQ(Seeks(), (std::vector<double>{2.0, 0.5, 1.01, 0.99, 0.5, 2.0}));

    // No key in the direction: the transport does not move.
    sync->seeks.clear();
    // 2.0 is the last key and 0.5 the first, so neither search has anywhere to go. With the keys
    // cleared, the first and last commands find nothing either.
    At(2.0);
    frame->Send(L"KQANIM_5");
    At(0.5);
    frame->Send(L"KQANIM_6");
    object.keys.clear();
    frame->Send(L"KQANIM_7");
    frame->Send(L"KQANIM_8");
    EXPECT_TRUE(sync->seeks.empty());
}

TEST_F(ToolbarPropertyFrame, TheKeyAndCurveCommandsReachEveryObject)
{
    InspectedObject& first = Animated({});
    InspectedObject& second = Animated({});
    ToolbarFrame* frame = Inspecting({&first, &second});
    At(1.5);
    EXPECT_EQ(frame->Send(L"KQANIM_1"), 0);
    EXPECT_EQ(first.setKeys, (std::vector<int>{3}));
    EXPECT_EQ(second.setKeys, (std::vector<int>{3}));
    // Every object hears of the changes before any key is set and after all are.
    EXPECT_EQ(first.changeLog, (std::vector<std::wstring>{L"begin", L"key", L"end"}));
    EXPECT_EQ(second.changeLog, (std::vector<std::wstring>{L"begin", L"key", L"end"}));
    for (const wchar_t* name : {L"KQANIM_D", L"KQANIM_E", L"KQANIM_F"})
        frame->Send(name);
    // The three curve commands hand the object 1, 2 and 3, in the order they were sent.
    EXPECT_EQ(first.curves, (std::vector<unsigned>{1, 2, 3}));
    frame->Send(L"KQANIM_2");
    EXPECT_TRUE(first.keys.empty());
    // Only 1.5 is at the current time, so an empty list afterwards shows that the command removes
    // keys elsewhere as well.
    first.keys = {1.0, 1.5};
    first.stateBits |= KQANIMSTATE_ANIMATED;
    frame->Send(L"KQANIM_9");
    EXPECT_TRUE(first.keys.empty());
    // Messages the frame does not handle do nothing.
    EXPECT_EQ(frame->Send(L"KQANIM_K"), 0);
}

TEST_F(ToolbarPropertyFrame, AComponentChangeWithBit0x80DropsTheObjects)
{
    InspectedObject& object = Animated({1.0});
    ToolbarFrame* frame = Inspecting({&object});
    tagKQComponent component{};
    auto* sink = static_cast<IKQComponentHierarchyNotifySink*>(frame);
    frame->updates = 0;
    EXPECT_EQ(sink->ComponentChanged(component, object.Unk(), 0, 0x10, nullptr), S_OK);
    EXPECT_EQ(frame->updates, 0) << "handled later, on the notifier's thread";
    // Delivers the queued change. The direct OnComponentChanged calls below act at once and need
    // no pump.
    notifier->Pump();
    EXPECT_EQ(frame->updates, 1);
    // Only the low byte is read.
    EXPECT_EQ(frame->OnComponentChanged(component, object.Unk(), 0, 0x100, nullptr), S_OK);
    EXPECT_EQ(frame->updates, 1);
    // The low byte of 0x100 is 0, so that change did nothing; 0x80 lies within the byte and
    // empties the frame, its child and the object's list of advised sinks.
    EXPECT_EQ(frame->OnComponentChanged(component, object.Unk(), 0, 0x80, nullptr), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 0u);
    EXPECT_TRUE(frame->InspectedObjects().empty());
    EXPECT_TRUE(child.objects.empty());
    EXPECT_TRUE(object.advised.empty());
}

TEST_F(ToolbarPropertyFrame, ItFollowsTheTransportAndTheThreeNamesUntilItsLastRelease)
{
    // Set before the frame exists, because the constructor reads the transport's time.
    sync->transportSeconds = 4.25;
    // Created with new rather than Make, so the test holds the reference whose release ends the
    // frame.
    auto* frame = new ToolbarFrame();
    EXPECT_DOUBLE_EQ(frame->CurrentTime().seconds, 4.25);
    EXPECT_EQ(sync->SubscriberCount(), 1u);
    const std::vector<std::wstring> names = {L"Marked Parameter List", L"GPE Tab Change", L"Set Automatic Key Mode"};
    EXPECT_EQ(named->registered, names);
    for (IKqNotifySink* sink : named->sinks)
        EXPECT_EQ(sink, static_cast<IKqNotifySink*>(frame));

    // COM requires one IUnknown pointer per object whichever interface is asked, so the transport
    // sink and the frame's face must give the same one.
    IUnknown* transportSink = nullptr;
    ASSERT_EQ(frame->QueryInterface(IID_IKQTransportNotifySink, reinterpret_cast<void**>(&transportSink)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(transportSink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    IUnknown* again = nullptr;
    ASSERT_EQ(frame->Face()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(identity, again);
    // Each successful QueryInterface added a reference. All three must be given back, or the
    // Release further down would not return 0.
    identity->Release();
    again->Release();
    transportSink->Release();

    // The transport's reference does not keep the frame: the last Release ends
    // it, and a frame still inspecting first lets its objects go.
    InspectedObject& object = Animated({});
    ASSERT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
    ASSERT_EQ(Give(frame, {&object}), S_OK);
    EXPECT_EQ(object.advised.size(), 1u);
    // The frame is gone after this line, so what follows reads only the doubles and the object. No
    // Deactivate was called; the release itself deactivates the child.
    EXPECT_EQ(frame->Release(), 0u);
    EXPECT_TRUE(object.advised.empty());
    EXPECT_EQ(child.deactivations, 1);
    EXPECT_EQ(named->unregistered, names);
    EXPECT_EQ(sync->SubscriberCount(), 0u);
}

TEST_F(ToolbarPropertyFrame, TheTabChangeTakesThePagesPropertySetsAsTheAnimatedObjects)
{
    // The inspected object lacks the valid bit and the property set has it, so an enabled control
    // shows that the state comes from the set.
    InspectedObject& object = Animated({}, 0);
    InspectedObject& set = Animated({}, KQANIMSTATE_VALID);
    ToolbarFrame* frame = Inspecting({&object});
    QWidget* control = frame->AnimationControl();
    EXPECT_FALSE(control->isEnabled());
    // The page must offer its sets before the notification, which is when the frame takes them.
    child.page.withSets = true;
    child.page.sets = {set.Unk()};
    frame->PropertyChanged(L"GPE Tab Change", 0, nullptr, 0);
    EXPECT_TRUE(control->isEnabled());
    // Marked parameters rebuild the same objects.
    frame->updates = 0;
    frame->PropertyChanged(L"Marked Parameter List", 0, nullptr, 0);
    EXPECT_EQ(frame->updates, 1);
    // Still enabled, so the rebuild kept the page's set and did not fall back to the inspected
    // object.
    EXPECT_TRUE(control->isEnabled());
}

} // namespace
