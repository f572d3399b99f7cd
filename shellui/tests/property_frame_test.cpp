// The generic property frame over the test's doubles: its lifecycle and
// connections, its faces and notifications, its window and layout, its
// captions and property paths, and the selection it follows.
#include "property_frame_fixture.h"

#include <tamsk/shell_functions.h>

#include <corbel/content.h>
#include <corbel/notifier.h>
#include <corbel/property_container.h>

#include <tovaline_testing/content_stand_in.h>

#include <QImage>

#include <thread>

namespace {

using tamsk_test::FakeObject;
using tamsk_test::FakeProvider;
using tamsk_test::kBlurClass;
using tamsk_test::kClipClass;
using tamsk_test::kGlowClass;
using tamsk_test::TestFrame;
using tamsk_test::TreeNode;

class PropertyFrameLifecycle : public tamsk_test::PropertyFrameTest {};

TEST_F(PropertyFrameLifecycle, ANewFrameHoldsNothingAndPassesNothingWithoutAChild)
{
    // Built by hand instead of through MakeFrame, so there is no child. The frame starts with one
    // reference, which the Release at the end of the test gives back and expects to bring to zero.
    auto* frame = new TestFrame();
    EXPECT_EQ(frame->ObjectCount(), 0u);
    EXPECT_EQ(frame->ChildFrame(), nullptr);
    EXPECT_EQ(frame->FrameSize().cx, -1);
    EXPECT_EQ(frame->InspectingMode(), 2u);
    EXPECT_EQ(frame->Preroll(), 2.0);
    EXPECT_EQ(frame->Postroll(), 1.0);
    EXPECT_EQ(frame->ProjectFrameRate(), 10);
    IKqFilterPropertyFrame* face = frame->FrameFace();
    EXPECT_EQ(face->IsDirty(), E_NOTIMPL);
    EXPECT_EQ(face->Apply(), E_NOTIMPL);
    EXPECT_EQ(face->SetPageMode(KQPROPERTYPAGEMODE_IMMEDIATE), E_NOTIMPL);
    // Unlike the three calls above, a missing child is answered here with E_FAIL and not
    // E_NOTIMPL, so a caller cannot test for one code alone.
    wchar_t path[16] = {};
    EXPECT_EQ(face->GetTabSelectionPath(path, 16), E_FAIL);
    // Without a child the objects cannot be shown.
    FakeObject& blur = Object(kBlurClass, L"Blur");
    IUnknown* objects[] = {blur.Unk()};
    EXPECT_EQ(face->SetObjects(1, objects, 0, nullptr, nullptr), E_NOTIMPL);
    // A frame without a child clears by hiding and disabling only.
    frame->EnableControls(TRUE);
    EXPECT_EQ(frame->ClearInspector(), S_OK);
    EXPECT_EQ(frame->GetTickCount(), 0.0);
    EXPECT_EQ(face->Release(), 0u);
}

TEST_F(PropertyFrameLifecycle, TheChildIsMadeByClassAndTheObjectsAreHeldWithTheirClass)
{
    TestFrame* frame = MakeFrame();
    ASSERT_EQ(frame->ChildFrame(), static_cast<IKqFilterPropertyFrame*>(&child));
    FakeObject& a = Object(kBlurClass, L"A");
    FakeObject& b = Object(kBlurClass, L"B");
    // Not active and without edit braces: the last brace opening's S_FALSE is the answer.
    EXPECT_EQ(Give(frame, {&a, &b}), S_FALSE);
    EXPECT_EQ(frame->ObjectCount(), 2u);
    EXPECT_EQ(child.objects.size(), 2u);
    EXPECT_EQ(frame->GetCLSIDInspectedObjects(), kBlurClass);
    // One reference is the test's own and one comes from being inspected. Giving an empty set must
    // bring it back to 1, so a leaked or doubled release shows in these counts.
    EXPECT_EQ(a.refs, 2u);
    // The first objects settle the inspector's size: the value is 1 for a normal inspector and 2
    // for a large one. From here on SetLargeInspector is refused.
    EXPECT_EQ(frame->LargeInspector(), 1);
    EXPECT_EQ(frame->ConnectedCount(), 0u);

    // An empty set releases the objects and their class.
    EXPECT_EQ(Give(frame, {}), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 0u);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
    EXPECT_EQ(frame->GetCLSIDInspectedObjects(), GUID_NULL);
    EXPECT_TRUE(child.objects.empty());
}

TEST_F(PropertyFrameLifecycle, ConnectAdvisesConnectionPointsSkipsPlainObjectsAndDisconnectUndoesIt)
{
    TestFrame* frame = MakeFrame();
    FakeObject& connectable = Object(kBlurClass, L"A", 1, true);
    FakeObject& plain = Object(kBlurClass, L"B");
    Give(frame, {&connectable, &plain});
    // The frame was never activated, so nothing has connected yet and Connect is called by hand.
    // The count below is 2 although only one object can be advised: it counts the objects gone
    // through, not the connections made.
    EXPECT_EQ(frame->Connect(), S_OK);
    EXPECT_EQ(frame->ConnectedCount(), 2u);
    ASSERT_NE(connectable.advised, nullptr);
    // Both sides are turned into void pointers, so the check is on the address itself: the sink
    // advised must be the frame's own IPropertyNotifySink face and no other object in between.
    EXPECT_EQ(static_cast<void*>(connectable.advised), static_cast<void*>(frame->PropNotifySinkFace()));
    // No transport here: a state without the play and stop bits reads as stopped.
    EXPECT_EQ(frame->TransportState(), 1u);
    frame->Disconnect();
    EXPECT_EQ(connectable.advised, nullptr);
    EXPECT_EQ(frame->ConnectedCount(), 0u);

    // With no objects Connect allocates nothing.
    Give(frame, {});
    // Connect with nothing to connect is still a success, so a caller need not look at the object
    // count first.
    EXPECT_EQ(frame->Connect(), S_OK);
    EXPECT_EQ(frame->ConnectedCount(), 0u);
}

TEST_F(PropertyFrameLifecycle, ActivationConnectsAndDeactivationReleasesTheWindow)
{
    TestFrame* frame = MakeFrame();
    FakeObject& connectable = Object(kBlurClass, L"A", 1, true);
    Give(frame, {&connectable});
    // The objects were given before there was a window, so it is the activation that has to advise
    // them. The fixture activates at (10, 20), and the child is expected to get the same position.
    Activate(frame);
    EXPECT_TRUE(frame->IsActive());
    EXPECT_EQ(frame->GetSafeHwnd(), frame);
    EXPECT_EQ(frame->parentWidget(), &Host());
    EXPECT_EQ(child.activations, 1);
    EXPECT_EQ(child.at.x, 10);
    EXPECT_EQ(child.at.y, 20);
    EXPECT_EQ(static_cast<void*>(connectable.advised), static_cast<void*>(frame->PropNotifySinkFace()));
    EXPECT_TRUE(frame->ControlsEnabled());
    // A second activation while active is refused.
    EXPECT_EQ(frame->FrameFace()->Activate(&Host(), 0, 0, 0, FALSE), E_UNEXPECTED);

    // Deactivation undoes the activation step by step: the window is no longer reported, the host
    // is no longer the parent, the sink is unadvised and the child is deactivated once. The parent
    // matters because a Qt parent deletes its children, and this frame lives by its reference
    // count.
    EXPECT_EQ(frame->FrameFace()->Deactivate(), S_OK);
    EXPECT_FALSE(frame->IsActive());
    EXPECT_EQ(frame->GetSafeHwnd(), nullptr);
    EXPECT_EQ(frame->parentWidget(), nullptr);
    EXPECT_EQ(connectable.advised, nullptr);
    EXPECT_EQ(child.deactivations, 1);
    // The objects stay until they are replaced.
    EXPECT_EQ(frame->ObjectCount(), 1u);
}

TEST_F(PropertyFrameLifecycle, AsyncCloseIsCancelledByObjectsArrivingFirst)
{
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A");
    Give(frame, {&a});
    Activate(frame);

    // With a notifier the close is only posted, and a flag marks it as pending. Objects arriving
    // before the post is delivered clear the flag, and the delivered post then closes nothing.
    // Giving the same object again is enough; it need not be a new one.
    frame->AsyncClose();
    EXPECT_TRUE(frame->IsPendingClose());
    Give(frame, {&a});
    EXPECT_FALSE(frame->IsPendingClose());
    // Pump delivers what the frame posted and processEvents runs what Qt has queued. Both are
    // needed before the count is read, or a close that was merely late would pass for a cancelled
    // one.
    notifier->Pump();
    QApplication::processEvents();
    EXPECT_EQ(Host().closes, 0);

    // The same steps without new objects in between: nothing is closed until the post is
    // delivered, and then the host is closed once. This also shows that the cancelled close did
    // not block later ones.
    frame->AsyncClose();
    EXPECT_EQ(Host().closes, 0);
    notifier->Pump();
    QApplication::processEvents();
    EXPECT_EQ(Host().closes, 1);
}

TEST_F(PropertyFrameLifecycle, AsyncCloseWithoutANotifierClosesTheHostAtOnce)
{
    // The notifier goes before the frame is made, so the frame has nowhere to post at any time in
    // its life.
    RemoveNotifier();
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A");
    Give(frame, {&a});
    Activate(frame);
    frame->AsyncClose();
    QApplication::processEvents();
    EXPECT_EQ(Host().closes, 1);
}

TEST_F(PropertyFrameLifecycle, ShowParentAsksTheFrameworkOnlyWithAWindow)
{
    auto* framework = new tamsk_test::FrameworkDouble();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<IKQGeneric*>(framework)), S_OK);
    TestFrame* frame = MakeFrame();
    const int before = framework->asked;
    frame->ShowParent(SW_SHOW);
    EXPECT_EQ(framework->asked, before);
    Activate(frame);
    // The count is read again because the activation may have asked the framework too. Only the
    // increase by one that ShowParent causes is checked.
    const int activeBefore = framework->asked;
    frame->ShowParent(SW_SHOW);
    EXPECT_EQ(framework->asked, activeBefore + 1);
    frame->FrameFace()->Deactivate();
    // The double is taken out of the registry before the test drops its own reference, so a later
    // lookup of CLSID_KQFramework cannot reach an object that is gone.
    KQSetGenericObject(CLSID_KQFramework, FALSE, nullptr);
    framework->Release();
}

// ---- Faces and notifications -------------------------------------------------------

class PropertyFrameFaces : public tamsk_test::PropertyFrameTest {};

TEST_F(PropertyFrameFaces, QueryInterfaceFollowsTheMapAndHidesTheTwoDirectSinks)
{
    TestFrame* frame = MakeFrame();
    IKqFilterPropertyFrame* face = frame->FrameFace();
    // Each interface a C++ object implements can lie at its own address, so the expected values
    // are kept as void pointers and compared exactly. A map entry that returned the wrong face
    // would still give S_OK, and only the address would tell. IID_IUnknown must give the same
    // pointer as the main face, since COM takes that pointer for the object's identity.
    const struct {
        const GUID* iid;
        void* expected;
    } cases[] = {
        {&IID_IPropertyFrame, static_cast<IKqFilterPropertyFrame*>(face)},
        {&IID_IKqPropertyFrame, static_cast<IKqFilterPropertyFrame*>(face)},
        {&IID_IKqFilterPropertyFrame, static_cast<IKqFilterPropertyFrame*>(face)},
        {&IID_IUnknown, static_cast<IKqFilterPropertyFrame*>(face)},
        {&IID_IKQTransportNotifySink, frame->TransportSinkFace()},
        {&IID_IKQSelectionConsumer, frame->SelectionConsumerFace()},
        {&IID_IPropertyNotifySink, frame->PropNotifySinkFace()},
        {&IID_IKQPropertyNotifySink, frame->KQPropertyNotifySinkFace()},
        {&IID_IKQInspector, frame->InspectorFace()},
    };
    for (const auto& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(face->QueryInterface(*c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        // The void pointer may be any of the faces. Every COM interface begins with the methods of
        // IUnknown, so Release can be called through that type whatever was asked for.
        static_cast<IUnknown*>(out)->Release();
    }
    void* out = nullptr;
    EXPECT_EQ(face->QueryInterface(IID_IDropTarget, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(face->QueryInterface(IID_IDropSource, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    // The frame does implement this sink, as NotifySinkFace shows, but hands it out directly and
    // not through QueryInterface. The pointer still holds the drop source's address from the query
    // before, so the null check shows that a refused query clears it.
    EXPECT_EQ(face->QueryInterface(IID_IKqNotifySink, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(face->QueryInterface(IID_IKQXThreadNotifySink, &out), E_NOINTERFACE);
    // Every face counts on the frame's one count.
    EXPECT_EQ(frame->InspectorFace()->AddRef(), 2u);
    EXPECT_EQ(frame->NotifySinkFace()->Release(), 1u);
}

TEST_F(PropertyFrameFaces, TwoChangesFromAWorkerThreadGiveOneRebuildOnTheFramesThread)
{
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A", 1, true);
    Give(frame, {&a});
    Activate(frame);
    const int before = child.setObjectsCalls;
    // The changes are reported from a thread that is not the frame's. Joining it before the checks
    // means that the flag and the counts are read with nothing else running. Neither change may
    // touch the child from the worker, so the call count must still be the old one after the join.
    std::thread worker([&] {
        a.advised->OnChanged(1024);
        a.advised->OnChanged(1024);
    });
    worker.join();
    EXPECT_TRUE(frame->ChangePending());
    EXPECT_EQ(child.setObjectsCalls, before);
    // While the change waits the child's page notifications are left alone.
    EXPECT_EQ(frame->InspectorFace()->EnablePPGNotifications(TRUE), S_OK);
    EXPECT_EQ(child.ppgCalls, 0);
    // Two reported changes come out as one delivered message: the first sets the pending flag and
    // the second finds it set. Delivery clears the flag and gives the child its objects once more,
    // which is why the frame still holds the one object afterwards.
    EXPECT_EQ(notifier->Pump(), 1);
    EXPECT_FALSE(frame->ChangePending());
    EXPECT_EQ(child.setObjectsCalls, before + 1);
    EXPECT_EQ(frame->ObjectCount(), 1u);
    EXPECT_EQ(frame->InspectorFace()->EnablePPGNotifications(TRUE), S_OK);
    EXPECT_EQ(child.ppgCalls, 1);
}

TEST_F(PropertyFrameFaces, ObjectsGoneWithModesTwoAndFourChangesNothing)
{
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A", 1, true);
    Give(frame, {&a});
    Activate(frame);
    // The mode is a set of bits, and 0x6 sets 2 and 4 together. With both, the code 1018 for
    // objects that have gone neither clears the frame nor calls the child.
    EXPECT_EQ(frame->InspectorFace()->SetInspectingMode(0x6), S_OK);
    const int before = child.setObjectsCalls;
    a.advised->OnChanged(1018);
    notifier->Pump();
    EXPECT_EQ(frame->ObjectCount(), 1u);
    EXPECT_EQ(child.setObjectsCalls, before);

    // Keeping its objects alone, the frame clears itself and closes its host view.
    frame->InspectorFace()->SetInspectingMode(0x4);
    a.advised->OnChanged(1018);
    notifier->Pump();
    EXPECT_EQ(frame->ObjectCount(), 0u);
    // The first pump delivers the change, which clears the frame. The close that follows is a post
    // of its own, so it takes a second pump, and then Qt's events, before the host is closed.
    notifier->Pump();
    QApplication::processEvents();
    EXPECT_EQ(Host().closes, 1);
}

TEST_F(PropertyFrameFaces, ChangesWithoutANotifierAreHandledInlineAndNothingIsLost)
{
    RemoveNotifier();
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A", 1, true);
    Give(frame, {&a});
    Activate(frame);
    const int before = child.setObjectsCalls;
    // With nowhere to post, the rebuild is done inside OnChanged itself: the child's count has
    // gone up by the time the call returns, with no pump. The pending flag must not stay set, as
    // no delivery would ever come to clear it.
    EXPECT_EQ(a.advised->OnChanged(1024), S_OK);
    EXPECT_EQ(child.setObjectsCalls, before + 1);
    EXPECT_FALSE(frame->ChangePending());
}

TEST_F(PropertyFrameFaces, AFailedPostIsHandledOnTheCallingThread)
{
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A", 1, true);
    Give(frame, {&a});
    Activate(frame);
    // Here the notifier is present but refuses the post, which is another path than having none.
    // If the flag set for the post were left standing, page notifications to the child would be
    // held back from then on.
    notifier->failPosts = true;
    const int before = child.setObjectsCalls;
    a.advised->OnChanged(1024);
    EXPECT_EQ(child.setObjectsCalls, before + 1);
    EXPECT_FALSE(frame->ChangePending());
}

TEST_F(PropertyFrameFaces, NamedNotificationsSetTheirValuesAndRefuseMissingOnes)
{
    TestFrame* frame = MakeFrame();
    IKqNotifySink* sink = frame->NotifySinkFace();
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    // The value is read as true or false whatever its type: a VT_BOOL switches the mode on here,
    // and a VT_I4 of 0 switches it off below.
    EXPECT_EQ(sink->Notify(L"Set Automatic Key Mode", 1, &on), S_OK);
    EXPECT_TRUE(frame->AutoKeyMode());
    VARIANT off;
    VariantInit(&off);
    off.vt = VT_I4;
    off.lVal = 0;
    EXPECT_EQ(sink->Notify(L"Set Automatic Key Mode", 1, &off), S_OK);
    EXPECT_FALSE(frame->AutoKeyMode());
    // Copied from the value above to keep its VT_I4 type. The number 3 shows that anything but
    // zero counts as busy, not just 1.
    VARIANT busy = off;
    busy.lVal = 3;
    EXPECT_EQ(sink->Notify(L"Busy State Change", 1, &busy), S_OK);
    EXPECT_TRUE(frame->Busy());
    VARIANT seconds;
    VariantInit(&seconds);
    seconds.vt = VT_R8;
    seconds.dblVal = 3.5;
    EXPECT_EQ(sink->Notify(L"KQ Preroll Time user preference", 1, &seconds), S_OK);
    EXPECT_EQ(frame->Preroll(), 3.5);
    seconds.dblVal = 0.5;
    EXPECT_EQ(sink->Notify(L"KQ Postroll Time user preference", 1, &seconds), S_OK);
    EXPECT_EQ(frame->Postroll(), 0.5);

    EXPECT_EQ(sink->Notify(nullptr, 0, nullptr), E_INVALIDARG);
    // The second argument decides here: with 1 a missing value is refused even for a name that
    // reads none, while the same name with 0 is accepted further down.
    EXPECT_EQ(sink->Notify(L"KQ Current Tool", 1, nullptr), E_INVALIDARG);
    // A handler that reads the value refuses a missing one even with no flags.
    for (const wchar_t* name : {L"Set Automatic Key Mode", L"Busy State Change", L"KQ Preroll Time user preference",
                                L"KQ Postroll Time user preference"})
        EXPECT_EQ(sink->Notify(name, 0, nullptr), E_INVALIDARG) << std::wstring(name).size();
    // The refused calls must not have written anything, so the preroll is still the 3.5 set
    // earlier and the frame still busy. In a failure above, the streamed length tells the names
    // apart: 22, 17, 31 or 32 characters.
    EXPECT_EQ(frame->Preroll(), 3.5);
    EXPECT_TRUE(frame->Busy());
    // Names that read nothing accept it.
    EXPECT_EQ(sink->Notify(L"KQ Current Tool", 0, nullptr), S_OK);
    EXPECT_EQ(sink->Notify(L"KQ Transition Position user preferences", 0, nullptr), S_OK);
}

TEST_F(PropertyFrameFaces, TheLargeInspectorIsChosenOnceAndBeforeTheFirstObjects)
{
    TestFrame* frame = MakeFrame();
    EXPECT_EQ(frame->InspectorFace()->SetLargeInspector(TRUE), S_OK);
    EXPECT_EQ(frame->LargeInspector(), 2);
    // The choice is final in both directions. Asking for the normal size after the large one fails
    // and leaves the value at 2.
    EXPECT_EQ(frame->InspectorFace()->SetLargeInspector(FALSE), E_FAIL);
    EXPECT_EQ(frame->LargeInspector(), 2);

    TestFrame* other = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A");
    // Nobody chose a size for this frame, so its first objects settle it as normal. A choice made
    // after them comes too late and is refused.
    Give(other, {&a});
    EXPECT_EQ(other->LargeInspector(), 1);
    EXPECT_EQ(other->InspectorFace()->SetLargeInspector(TRUE), E_FAIL);
}

TEST_F(PropertyFrameFaces, ThePropertyPathIsHandedOutAsTaskMemory)
{
    TestFrame* frame = MakeFrame();
    IKQInspector* inspector = frame->InspectorFace();
    EXPECT_EQ(inspector->GetPropertyPath(nullptr), E_POINTER);
    EXPECT_EQ(inspector->SetPropertyPath(L"A:B"), S_OK);
    // The string handed out belongs to the caller, who frees it with CoTaskMemFree. A path set to
    // null is read back as an empty string and not as a null pointer, so that one has to be freed
    // as well.
    wchar_t* path = nullptr;
    ASSERT_EQ(inspector->GetPropertyPath(&path), S_OK);
    EXPECT_STREQ(path, L"A:B");
    CoTaskMemFree(path);
    EXPECT_EQ(inspector->SetPropertyPath(nullptr), S_OK);
    ASSERT_EQ(inspector->GetPropertyPath(&path), S_OK);
    EXPECT_STREQ(path, L"");
    CoTaskMemFree(path);
    EXPECT_EQ(inspector->SetFamily(kClipClass), S_OK);
    EXPECT_EQ(frame->Family(), kClipClass);
}

// Records the names sinks are registered for and unregistered from.
class NameRecordingNotifier final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    // The names are appended in the order of the calls, so a test can compare the order as well as
    // the set. The sink is not kept, and no reference to it is taken.
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.push_back(name);
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        unregistered.push_back(name);
        return S_OK;
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    // A notification is answered with success and delivered to nobody. A frame using this double
    // can subscribe, but nothing ever reaches it from here.
    STDMETHODIMP Notify(const wchar_t*, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo*) override
    {
        return S_OK;
    }
    std::vector<std::wstring> registered;
    std::vector<std::wstring> unregistered;
};

TEST_F(PropertyFrameFaces, ActivationSubscribesToTheNineNamesAndDeactivationLetsThemGo)
{
    auto* names = new NameRecordingNotifier();
    // This takes the place of the notifier the fixture installed, and has to come before the
    // activation, because that is when the frame subscribes.
    ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(names)), S_OK);
    TestFrame* frame = MakeFrame();
    Activate(frame);
    // The vectors are compared element by element, so the order of the calls is part of the check.
    const std::vector<std::wstring> subscribed = {L"Busy State Change",
                                                  L"Set Automatic Key Mode",
                                                  L"KQ Transition Position user preferences",
                                                  L"KQ Current Tool",
                                                  L"KQ Preroll Time user preference",
                                                  L"KQ Postroll Time user preference",
                                                  L"Post Graph Effect Global DAG Change",
                                                  L"Graph Effect DAG Partial Change",
                                                  L"KQ Timeline Main"};
    EXPECT_EQ(names->registered, subscribed);
    frame->FrameFace()->Deactivate();
    // The same nine names as above, let go in another order: the current tool comes first here but
    // fourth when subscribing, while the last three keep their places. Adding a name to one list
    // without the other would leave a subscription behind or drop one that was never made.
    const std::vector<std::wstring> dropped = {L"KQ Current Tool",
                                               L"KQ Transition Position user preferences",
                                               L"KQ Preroll Time user preference",
                                               L"KQ Postroll Time user preference",
                                               L"Busy State Change",
                                               L"Set Automatic Key Mode",
                                               L"Post Graph Effect Global DAG Change",
                                               L"Graph Effect DAG Partial Change",
                                               L"KQ Timeline Main"};
    EXPECT_EQ(names->unregistered, dropped);

    // Keeping its objects the frame stops hearing of the current tool, and hears of it again after.
    names->registered.clear();
    names->unregistered.clear();
    frame->InspectorFace()->SetInspectingMode(0x4);
    frame->InspectorFace()->SetInspectingMode(0x2);
    EXPECT_EQ(names->unregistered, std::vector<std::wstring>{L"KQ Current Tool"});
    EXPECT_EQ(names->registered, std::vector<std::wstring>{L"KQ Current Tool"});
    KQSetGenericObject(CLSID_KqNotifier, FALSE, nullptr);
    RemoveNotifier();
    names->Release();
}

TEST_F(PropertyFrameFaces, AChangeAsksForOneRenderAfterItExceptTheNoRenderCode)
{
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A");
    Give(frame, {&a});
    // Nothing happens before activation.
    EXPECT_EQ(frame->OnOnChanged(5000), S_OK);
    EXPECT_EQ(notifier->posts, 0);
    Activate(frame);
    // OnOnChanged is called directly, so the change is handled at once and the posts counted are
    // the requests that follow it, not the change itself.
    frame->OnOnChanged(5000);
    frame->OnOnChanged(1008);
    EXPECT_EQ(notifier->posts, 2);
    // The two render requests wait as one.
    EXPECT_EQ(notifier->Pump(), 1);
    // This is the code that asks for no render: the number of posts stays at the 2 reached before.
    frame->OnOnChanged(10262);
    EXPECT_EQ(notifier->posts, 2);

    // The preset name of an effect rebuilds the caption.
    frame->FrameFace()->SetCaption(L"Blur|A|");
    // Giving the frame another preset does not change the shown caption by itself. The
    // notification for the object's name makes the frame read the preset again and append it in
    // brackets.
    frame->preset = L"Soft";
    const GUID presetName = KQPROPID_ObjectName;
    EXPECT_EQ(frame->KQPropertyNotifySinkFace()->PropertyChanged(presetName, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(frame->ShownCaption(), L"BlurA [Soft]");
    // The transport's state is kept.
    EXPECT_EQ(frame->TransportSinkFace()->TransportNotify(0x4, 1.5, nullptr), S_OK);
    EXPECT_EQ(frame->TransportState(), 0x4u);
    EXPECT_EQ(frame->PropNotifySinkFace()->OnRequestEdit(3), E_NOTIMPL);
}

// ---- Window, layout and controls ------------------------------------------------------

class PropertyFrameWindow : public tamsk_test::PropertyFrameTest {
protected:
    // The text the thumbnail control paints.
    static CString Painted(TestFrame* frame)
    {
        // QWidget::grab renders the widget at once, even if it is not on screen. The control's
        // paint code therefore runs before its text is read, with no need to wait for a paint
        // event.
        frame->thumbnail->grab();
        return frame->ThumbnailText();
    }
};

TEST_F(PropertyFrameWindow, AFortyPixelThumbnailControlInsetsItsBoxByTwoOneTwoThree)
{
    // The box is 36 by 36, which leaves 4 free pixels each way. Across they are halved, 2 and 2.
    // Down, a quarter goes above and the rest below, 1 and 3. The box therefore starts at (102,
    // 51).
    const QRect item(100, 50, 40, 40);
    const QRect box = CKqPropertyFrame::ThumbnailBox(item);
    EXPECT_EQ(box.left() - item.left(), 2);
    EXPECT_EQ(box.top() - item.top(), 1);
    // The far edges are computed from position and size, because QRect's right and bottom lie one
    // less than that sum and the gap would come out one too large.
    EXPECT_EQ((item.left() + item.width()) - (box.left() + box.width()), 2);
    EXPECT_EQ((item.top() + item.height()) - (box.top() + box.height()), 3);
    EXPECT_EQ(box.width(), 36);
    // A taller control keeps a quarter of the free height above the box.
    const QRect tall = CKqPropertyFrame::ThumbnailBox(QRect(0, 0, 36, 56));
    EXPECT_EQ(tall.top(), 5);
    EXPECT_EQ(tall.height(), 36);
}

TEST_F(PropertyFrameWindow, TheThumbnailShowsNoVisualWithoutObjectsAndMultiSelWithSeveral)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    EXPECT_EQ(Painted(frame), L"No visual");
    FakeObject& a = Object(kBlurClass, L"A");
    FakeObject& b = Object(kBlurClass, L"B");
    Give(frame, {&a, &b});
    EXPECT_EQ(Painted(frame), L"Multi Sel");
    // One object without a picture of its own.
    Give(frame, {&a});
    EXPECT_EQ(Painted(frame), L"No visual");
}

TEST_F(PropertyFrameWindow, TheFrameKeepsItsMarginsAndGivesTheChildItsPreferredSizeOnce)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    // 300 x 200 with the child at (10, 20, 100 x 50): margins 190 and 130; the child wants 200 x 120.
    EXPECT_EQ(frame->FrameSize().cx, 400);
    EXPECT_EQ(frame->FrameSize().cy, 270);
    EXPECT_EQ(frame->ChildMargin().cx, 190);
    EXPECT_EQ(frame->ChildMargin().cy, 130);
    EXPECT_EQ(child.lastSize.cx, 400 - 190 - 10);
    EXPECT_EQ(child.lastSize.cy, 270 - 130 - 20);
    SIZE size{};
    EXPECT_EQ(frame->FrameFace()->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, 400);
    // The sizing was done by the activation. A second run answers false and leaves both the
    // frame's size and the margin as they are.
    EXPECT_FALSE(frame->InitWindowSize());
    EXPECT_EQ(frame->FrameSize().cx, 400);
    EXPECT_EQ(frame->ChildMargin().cx, 190);
    EXPECT_EQ(frame->FrameFace()->GetSize(nullptr), E_POINTER);
    EXPECT_EQ(frame->FrameFace()->Move(3, 4), S_OK);
    EXPECT_EQ(frame->pos(), QPoint(3, 4));
}

TEST_F(PropertyFrameWindow, ALargeInspectorCapsTheChildsWidthAt1064)
{
    TestFrame* frame = MakeFrame();
    frame->InspectorFace()->SetLargeInspector(TRUE);
    Activate(frame);
    SIZE wide{1200, 500};
    EXPECT_EQ(frame->FrameFace()->SetSize(&wide), S_OK);
    // The width is the cap of 1064 less the child's left edge at 10, so 1054. The margin of 190
    // plays no part across: with it the child would get 1200 - 190 - 10 = 1000 and never meet the
    // cap. The height follows the usual rule and comes to 350.
    EXPECT_EQ(child.lastSize.cx, 1064 - 10);
    EXPECT_EQ(child.lastSize.cy, 500 - 130 - 20);
}

TEST_F(PropertyFrameWindow, BeforeActivationThereIsNoWindowToShowOrMove)
{
    TestFrame* frame = MakeFrame();
    // The variable starts out as something other than null, so the check below shows that GetHWnd
    // clears it although there is no window to report.
    HWND window = reinterpret_cast<HWND>(frame);
    EXPECT_EQ(frame->FrameFace()->GetHWnd(&window), S_FALSE);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(frame->FrameFace()->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(frame->FrameFace()->Move(1, 1), E_UNEXPECTED);
    // A size set before activation is kept.
    SIZE fixed{320, 240};
    EXPECT_EQ(frame->FrameFace()->SetSize(&fixed), S_OK);
    Activate(frame);
    // The activation would otherwise size the frame to 400 by 270 around the child's wish. A size
    // set beforehand takes precedence.
    EXPECT_EQ(frame->FrameSize().cx, 320);
    EXPECT_EQ(frame->FrameFace()->GetHWnd(&window), S_OK);
    EXPECT_EQ(window, frame);
}

TEST_F(PropertyFrameWindow, ADisabledFrameIsCoveredByOneHatchThatGoesWhenEnabled)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    EXPECT_EQ(frame->Overlay(), nullptr);
    frame->setEnabled(false);
    QWidget* overlay = frame->Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), frame);
    // The overlay is a child of the disabled frame and is disabled with it. It covers the whole
    // frame, 400 by 270, and not just the part that belongs to the child.
    EXPECT_FALSE(overlay->isEnabled());
    EXPECT_EQ(overlay->size(), QSize(400, 270));
    // The hatch draws its lines and leaves the gaps.
    const QImage painted = overlay->grab().toImage();
    // Pixel (1, 0) serves as the sample of a gap. A pixel counts as lit if it is not fully
    // transparent and differs from that sample. One such pixel within the first 20 by 20 is
    // enough, so the check does not depend on the exact pattern.
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            lit += qAlpha(painted.pixel(x, y)) != 0 && painted.pixel(x, y) != painted.pixel(1, 0) ? 1 : 0;
    EXPECT_GT(lit, 0);
    // Disabling a frame that is already disabled must keep the same overlay. A second one on top
    // would still be there after enabling had removed the other.
    frame->OnEnable(FALSE);
    EXPECT_EQ(frame->Overlay(), overlay);
    frame->setEnabled(true);
    EXPECT_EQ(frame->Overlay(), nullptr);
}

TEST_F(PropertyFrameWindow, DisablingTheControlsLeavesThePreviewButtonAlone)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    frame->EnableControls(FALSE);
    EXPECT_FALSE(tamsk::FindControl(*frame, tamsk::frame_ids::Help)->isEnabled());
    EXPECT_FALSE(tamsk::FindControl(*frame, tamsk::frame_ids::SelectNext)->isEnabled());
    EXPECT_TRUE(tamsk::FindControl(*frame, tamsk::frame_ids::Preview)->isEnabled());
    EXPECT_FALSE(frame->ControlsEnabled());
    // The operations passed to the child.
    EXPECT_EQ(frame->FrameFace()->Apply(), S_OK);
    EXPECT_EQ(child.applies, 1);
    EXPECT_EQ(frame->FrameFace()->IsDirty(), S_FALSE);
    EXPECT_EQ(frame->FrameFace()->Help(), E_NOTIMPL);
}

// ---- Captions, property paths and project settings ------------------------------------------

class PropertyFrameCaptions : public tamsk_test::PropertyFrameTest {};

TEST_F(PropertyFrameCaptions, TheBarsAreDroppedAndThePresetNameFollows)
{
    TestFrame* frame = MakeFrame();
    // The cases run in order on one frame and build on each other. A null or empty text leaves the
    // caption as it was: the third and fourth cases still show BlurX from the ones before, and
    // only the preset in brackets changes.
    const struct {
        const wchar_t* text;
        const wchar_t* preset;
        const wchar_t* shown;
    } cases[] = {
        {L"Blur|X|", L"", L"BlurX"},     {L"Blur|X|", L"Soft", L"BlurX [Soft]"}, {nullptr, L"", L"BlurX"},
        {L"", L"Hard", L"BlurX [Hard]"}, {L"No bars", L"", L"No bars"},          {L"a|b", L"", L"ab"},
    };
    for (const auto& c : cases) {
        frame->preset = c.preset;
        EXPECT_EQ(frame->FrameFace()->SetCaption(c.text), S_OK);
        EXPECT_EQ(frame->ShownCaption(), c.shown);
    }
}

TEST_F(PropertyFrameCaptions, TheFirstObjectsNameReplacesWhatLiesBetweenTheBars)
{
    TestFrame* frame = MakeFrame();
    FakeObject& clip = Object(kBlurClass, L"Clip 1");
    Give(frame, {&clip});
    frame->FrameFace()->SetCaption(L"Blur|old|");
    // SetCaption stores the text as given; it is UpdateCaption that puts the name in. Of
    // "Blur|old|" it keeps what lies outside the bars and replaces old with Clip 1. The stored
    // caption keeps its bars, so the name can be replaced again later, and only the shown one
    // drops them.
    frame->UpdateCaption();
    EXPECT_EQ(frame->Caption(), L"Blur|Clip 1|");
    EXPECT_EQ(frame->ShownCaption(), L"BlurClip 1");
    frame->preset = L"Soft";
    frame->UpdateCaption();
    EXPECT_EQ(frame->ShownCaption(), L"BlurClip 1 [Soft]");
    // One bar gets a second around the name.
    frame->preset = L"";
    frame->FrameFace()->SetCaption(L"Glow|");
    frame->UpdateCaption();
    EXPECT_EQ(frame->Caption(), L"Glow|Clip 1|");
}

TEST_F(PropertyFrameCaptions, DifferingCaptionsShowOneSpaceAndNoneShowsItToo)
{
    TestFrame* frame = MakeFrame();
    CStringArray same;
    same.Add(L"A");
    same.Add(L"A");
    EXPECT_EQ(frame->SetCaptions(same), S_OK);
    EXPECT_EQ(frame->ShownCaption(), L"A");
    CStringArray differ;
    differ.Add(L"A");
    differ.Add(L"B");
    EXPECT_EQ(frame->SetCaptions(differ), S_OK);
    EXPECT_EQ(frame->ShownCaption(), L" ");
    // The caption showed a space already, so another text is set first. Otherwise the last check
    // could pass on what was left from the differing captions.
    frame->FrameFace()->SetCaption(L"C");
    EXPECT_EQ(frame->SetCaptions(CStringArray()), S_OK);
    EXPECT_EQ(frame->ShownCaption(), L" ");
}

TEST_F(PropertyFrameCaptions, ANodesPathNamesItsAncestorsAndAValueNodeHidesItsSubtree)
{
    TestFrame* frame = MakeFrame();
    FakeObject& layer = Object(kClipClass, L"L");
    FakeObject& mask = Object(kBlurClass, L"M");
    FakeObject& hidden = Object(kBlurClass, L"H");
    FakeObject& root = Object(kClipClass, L"R");
    // The first string of a node is the part it adds to a path and the second is its display name.
    // The root's part is empty, so paths begin with its children.
    tagKQPropTreeNode* tree =
        TreeNode(L"", L"Root", root.Unk(),
                 {TreeNode(L"Layer", L"Layer", layer.Unk(), {TreeNode(L"Mask", L"Mask", mask.Unk())}),
                  TreeNode(L"Value", L"Value", nullptr, {TreeNode(L"Inner", L"Inner", hidden.Unk())})});
    CString path;
    EXPECT_EQ(frame->GetPropTreeNodePath(tree, mask.Unk(), path), S_OK);
    EXPECT_EQ(path, L"Layer:Mask");
    CString untouched(L"kept");
    // The Value node carries no object, and the search does not go below it. An object that is not
    // found gives S_FALSE and leaves the caller's string alone, whereas finding the root itself is
    // a success with an empty path.
    EXPECT_EQ(frame->GetPropTreeNodePath(tree, hidden.Unk(), untouched), S_FALSE);
    EXPECT_EQ(untouched, L"kept");
    CString self;
    EXPECT_EQ(frame->GetPropTreeNodePath(tree, root.Unk(), self), S_OK);
    EXPECT_EQ(self, L"");
    EXPECT_EQ(frame->GetPropTreeNodePath(nullptr, mask.Unk(), path), E_POINTER);
    KqReleasePropTreeNode(tree);
}

TEST_F(PropertyFrameCaptions, APathResolvesUnderEverySiblingOfItsNameWithOrWithoutAClosingColon)
{
    TestFrame* frame = MakeFrame();
    FakeObject& first = Object(kBlurClass, L"1");
    FakeObject& second = Object(kBlurClass, L"2");
    FakeObject& other = Object(kBlurClass, L"3");
    FakeObject& clip = Object(kClipClass, L"Clip");
    // The two Layer nodes carry no object and are still gone through here, unlike in the search of
    // GetPropTreeNodePath. Other also has a Mask below it, but its own name does not match the
    // path's first part, so its object must not turn up.
    tagKQPropTreeNode* tree =
        TreeNode(L"", L"Clip", clip.Unk(),
                 {TreeNode(L"Layer", L"Layer 1", nullptr, {TreeNode(L"Mask", L"Mask 1", first.Unk())}),
                  TreeNode(L"Layer", L"Layer 2", nullptr, {TreeNode(L"Mask", L"Mask 2", second.Unk())}),
                  TreeNode(L"Other", L"Other", nullptr, {TreeNode(L"Mask", L"Mask 3", other.Unk())})});
    for (const wchar_t* text : {L"Layer:Mask", L"Layer:Mask:"}) {
        std::vector<IUnknown*> found;
        CStringArray names;
        // The wrapper takes the address of a pointer to the node, so the tree is put in a variable
        // of its own for each round.
        tagKQPropTreeNode* slot = tree;
        frame->GetPunksFromPath(CKqPropertyTreeNode(&slot), CString(text), found, names);
        ASSERT_EQ(found.size(), 2u) << std::wstring(text).size();
        // The results come in the order of the tree, and the names collected beside them are the
        // display names, Mask 1 and Mask 2, not the path part Mask that both nodes share.
        EXPECT_EQ(found[0], first.Unk());
        EXPECT_EQ(found[1], second.Unk());
        ASSERT_EQ(names.GetSize(), 2);
        EXPECT_EQ(names[0], L"Mask 1");
        EXPECT_EQ(names[1], L"Mask 2");
        // Each object found carries a reference for the caller. Without these releases the count
        // checked after the loop would be higher than 2.
        for (IUnknown* object : found)
            object->Release();
    }
    EXPECT_EQ(first.refs, 2u); // the tree's own reference
    KqReleasePropTreeNode(tree);
    EXPECT_EQ(first.refs, 1u);
}

TEST_F(PropertyFrameCaptions, ProjectSettingsComeFromTheContentAndKeepTheirValuesWithoutIt)
{
    TestFrame* frame = MakeFrame();
    // With no content to ask, the call fails and the frame rate stays at the value a new frame
    // starts with.
    EXPECT_EQ(frame->GetProjectSettings(), E_FAIL);
    EXPECT_EQ(frame->ProjectFrameRate(), 10);
    tovaline_test::StandInContent* content = tovaline_test::InstallHDContent();
    content->SetLong(L"Project Frame Rate", 13);
    content->SetLong(L"Project Audio Sample Rate", 48000);
    frame->GetProjectSettings();
    EXPECT_EQ(frame->ProjectFrameRate(), 13);
    EXPECT_EQ(frame->AudioSampleRate(), 48000.0);
    EXPECT_EQ(frame->Preroll(), 2.0);
    // The content is installed for the whole process, so it is taken out again before another test
    // can find it.
    KQContentSetContent(nullptr);
}

// ---- Selection -----------------------------------------------------------------------

class PropertyFrameSelection : public tamsk_test::PropertyFrameTest {
protected:
    void SetUp() override
    {
        // The base class sets up the selection that the next line uses, so it has to run first.
        // TearDown goes the other way: the provider is withdrawn while the selection still exists
        // and before the provider member is destroyed.
        PropertyFrameTest::SetUp();
        selection->ActivateProvider(&provider);
    }
    void TearDown() override
    {
        selection->ActivateProvider(nullptr);
        PropertyFrameTest::TearDown();
    }
    HRESULT Select(TestFrame* frame, std::initializer_list<FakeObject*> objects)
    {
        // The provider's list is replaced and the frame is then told through its consumer face, as
        // a change of selection would tell it. The frame asks the provider for the objects, so the
        // list has to be complete before the call. The answer returned is the frame's own.
        provider.selected.clear();
        for (FakeObject* object : objects)
            provider.selected.push_back(object->Unk());
        return frame->SelectionConsumerFace()->OnSelectionChanged(&provider, 0, nullptr);
    }
    FakeProvider provider;
};

TEST_F(PropertyFrameSelection, EffectsOfTheFamilyAndClassAreInspectedAndAnotherClassIsLeftOut)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    FakeObject& a = Object(kBlurClass, L"A");
    FakeObject& b = Object(kBlurClass, L"B");
    FakeObject& c = Object(kBlurClass, L"C");
    FakeObject& glow = Object(kGlowClass, L"G");
    EXPECT_EQ(Select(frame, {&a, &b, &c}), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 3u);
    EXPECT_EQ(frame->SelectionProvider(), &provider);
    // The selection is filtered and not refused: of four objects the three of the inspected class
    // stay, and the call still succeeds. Handing over mixed classes directly, as below, has a
    // different outcome.
    EXPECT_EQ(Select(frame, {&a, &b, &c, &glow}), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 3u);
    EXPECT_EQ(child.objects.size(), 3u);

    // Handed over directly, mixed classes of a current selection clear the inspector.
    IUnknown* mixed[] = {a.Unk(), glow.Unk()};
    EXPECT_EQ(frame->FrameFace()->SetObjects(2, mixed, 0, nullptr, nullptr), S_FALSE);
    EXPECT_TRUE(child.objects.empty());
}

TEST_F(PropertyFrameSelection, AnEffectInsideSelectedClipsIsFoundByItsPathInEveryClip)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    FakeObject& first = Object(kBlurClass, L"Blur 1");
    FakeObject& second = Object(kBlurClass, L"Blur 2");
    // The last argument gives the holders and the clips no pages, so they cannot be inspected
    // themselves and the frame has to look inside them for something that can.
    FakeObject& holderA = Object(kClipClass, L"Holder", 0);
    FakeObject& holderB = Object(kClipClass, L"Holder", 0);
    FakeObject& clip1 = Object(kClipClass, L"Clip 1", 0);
    FakeObject& clip2 = Object(kClipClass, L"Clip 2", 0);
    // The tree is given as a function, so every request builds a new one. A receiver can release
    // what it got without spoiling the next request.
    clip1.tree = [&] {
        return TreeNode(L"", L"Clip 1", clip1.Unk(),
                        {TreeNode(L"A", L"A", holderA.Unk(), {TreeNode(L"B", L"Blur 1", first.Unk())})});
    };
    clip2.tree = [&] {
        return TreeNode(L"", L"Clip 2", clip2.Unk(),
                        {TreeNode(L"A", L"A", holderB.Unk(), {TreeNode(L"B", L"Blur 2", second.Unk())})});
    };
    frame->FrameFace()->SetCaption(L"Blur|x|");
    EXPECT_EQ(Select(frame, {&clip1, &clip2}), S_OK);
    ASSERT_EQ(frame->ObjectCount(), 2u);
    // One object is found in each clip, in the order in which the clips were selected; with the
    // clips swapped further down, the order of the objects swaps too.
    EXPECT_EQ(frame->Objects()[0], first.Unk());
    EXPECT_EQ(frame->Objects()[1], second.Unk());
    // Only the first three characters are compared, so the check holds with or without a closing
    // colon; both forms lead to the same objects.
    EXPECT_EQ(frame->PropertyPath().Left(3), L"A:B");
    // Names without bars drop the template's prefix and suffix: the first object's name stands alone.
    EXPECT_EQ(frame->Caption(), L"|Blur 1|");
    EXPECT_EQ(frame->ShownCaption(), L"Blur 1");

    // The path found is followed again for the next selection of the same kind.
    EXPECT_EQ(Select(frame, {&clip2, &clip1}), S_OK);
    ASSERT_EQ(frame->ObjectCount(), 2u);
    EXPECT_EQ(frame->Objects()[0], second.Unk());
}

TEST_F(PropertyFrameSelection, SiblingsOfOneNameAreBothInspectedAndAnotherNameIsNot)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    FakeObject& one = Object(kBlurClass, L"1");
    FakeObject& two = Object(kBlurClass, L"2");
    FakeObject& three = Object(kBlurClass, L"3");
    FakeObject& clip = Object(kClipClass, L"Clip", 0);
    clip.tree = [&] {
        // The first object that fits is One, under the name L, so the path is L. Following it
        // gives both nodes of that name in tree order, One and Two. Three lies between them and
        // has the right class, but its name M keeps it out.
        return TreeNode(L"", L"Clip", clip.Unk(),
                        {TreeNode(L"L", L"One", one.Unk()), TreeNode(L"M", L"Three", three.Unk()),
                         TreeNode(L"L", L"Two", two.Unk())});
    };
    EXPECT_EQ(Select(frame, {&clip}), S_OK);
    ASSERT_EQ(frame->ObjectCount(), 2u);
    EXPECT_EQ(frame->Objects()[0], one.Unk());
    EXPECT_EQ(frame->Objects()[1], two.Unk());
}

TEST_F(PropertyFrameSelection, BadSelectionsLeaveTheFrameAsItWasWithAClearCode)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    FakeObject& a = Object(kBlurClass, L"A");
    FakeObject& clip = Object(kClipClass, L"Clip");
    FakeObject& pageless = Object(kBlurClass, L"P", 0);
    Give(frame, {&a});
    ASSERT_EQ(frame->ObjectCount(), 1u);
    // Another family, a null array with a count, a null entry: refused before anything is let go.
    IUnknown* foreign[] = {clip.Unk()};
    EXPECT_EQ(frame->FrameFace()->SetObjects(1, foreign, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(frame->FrameFace()->SetObjects(2, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
    // The valid entry comes first on purpose. A frame that checked its entries while taking them
    // over would have let go of its old object before meeting the null one.
    IUnknown* withNull[] = {a.Unk(), nullptr};
    EXPECT_EQ(frame->FrameFace()->SetObjects(2, withNull, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(frame->ObjectCount(), 1u);
    EXPECT_EQ(frame->Objects()[0], a.Unk());
    EXPECT_EQ(frame->ConnectedCount(), 1u);

    // An object without pages is not compatible: the selection clears the inspector.
    EXPECT_EQ(Select(frame, {&pageless}), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 0u);
    // A provider that fails to list gives an empty selection.
    Give(frame, {&a});
    provider.failListing = true;
    EXPECT_EQ(frame->SelectionConsumerFace()->OnSelectionChanged(&provider, 0, nullptr), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 0u);
    // A null provider is an error in this call, whereas in OnCurrentProviderChanged it is the
    // ordinary way to say that there is none any more.
    EXPECT_EQ(frame->SelectionConsumerFace()->OnSelectionChanged(nullptr, 0, nullptr), E_INVALIDARG);
    // The provider going away clears too.
    provider.failListing = false;
    Give(frame, {&a});
    EXPECT_EQ(frame->SelectionConsumerFace()->OnCurrentProviderChanged(&provider, nullptr), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 0u);
}

TEST_F(PropertyFrameSelection, NextAndPreviousNavigateFromTheFirstObjectAndSelectGivesThemAll)
{
    TestFrame* frame = MakeFrame();
    Activate(frame);
    FakeObject& a = Object(kBlurClass, L"A");
    FakeObject& b = Object(kBlurClass, L"B");
    // These are the objects the provider's hierarchy can find. Selecting goes by them, so both
    // have to be known for OnSelect to pass both on.
    provider.known = {a.Unk(), b.Unk()};
    EXPECT_EQ(Select(frame, {&a, &b}), S_OK);
    // Two objects are inspected, but each step makes a single navigation starting from the first,
    // a, and the two calls differ only in direction.
    frame->OnSelectNext();
    frame->OnSelectPrev();
    ASSERT_EQ(provider.navigations.size(), 2u);
    EXPECT_EQ(provider.navigations[0].from, a.Unk());
    EXPECT_EQ(provider.navigations[0].kind, KQNAVIGATE_PLAIN);
    EXPECT_TRUE(provider.navigations[0].forward);
    EXPECT_FALSE(provider.navigations[1].forward);
    // The buttons reach the same handlers.
    static_cast<QPushButton*>(tamsk::FindControl(*frame, tamsk::frame_ids::SelectNext))->click();
    EXPECT_EQ(provider.navigations.size(), 3u);
    EXPECT_TRUE(tamsk::FindControl(*frame, tamsk::frame_ids::Select)->isEnabled());

    frame->OnSelect();
    ASSERT_EQ(provider.selectedIds.size(), 2u);
    EXPECT_EQ(provider.selectedIds[1], b.Unk());

    // An object the hierarchy does not know selects nothing.
    provider.selectedIds.clear();
    // Only b is unknown now, and still a is not selected either: it is all of the inspected
    // objects or none.
    provider.known = {a.Unk()};
    frame->OnSelect();
    EXPECT_TRUE(provider.selectedIds.empty());
    // Without an editor the buttons are hidden and nothing navigates.
    provider.withEditing = false;
    frame->OnSelectNext();
    EXPECT_EQ(provider.navigations.size(), 3u);
    // The buttons are brought up to date when a provider is given, so the same one is passed again
    // after its editing was taken away. isHidden looks at the button's own state and so does not
    // depend on the window being on screen.
    frame->InspectorFace()->SetSelectionProvider(&provider);
    EXPECT_TRUE(tamsk::FindControl(*frame, tamsk::frame_ids::Select)->isHidden());
}

TEST_F(PropertyFrameSelection, TheInnerPathOfAnObjectNamesEachLevelWithAClosingColon)
{
    FakeObject& effect = Object(kBlurClass, L"E");
    FakeObject& holder = Object(kClipClass, L"H", 0);
    FakeObject& clip = Object(kClipClass, L"Clip", 0);
    FakeObject& outside = Object(kBlurClass, L"O");
    clip.tree = [&] {
        return TreeNode(L"", L"Clip", clip.Unk(),
                        {TreeNode(L"Track", L"Track", holder.Unk(), {TreeNode(L"Effect", L"E", effect.Unk())})});
    };
    CString path(L"old");
    // Nothing is selected yet, so there is no place to look in. The answer is S_FALSE and the old
    // text is cleared, unlike in the two cases further down, where the text is kept.
    EXPECT_EQ(KQGetSelectionInnerPath(effect.Unk(), path), S_FALSE);
    EXPECT_EQ(path, L"");
    provider.selected = {clip.Unk()};
    EXPECT_EQ(KQGetSelectionInnerPath(effect.Unk(), path), S_OK);
    // The holder and the effect each add their name and a colon; the clip as the root adds
    // nothing. GetPropTreeNodePath gives the same kind of path without the last colon, and
    // GetPunksFromPath takes either.
    EXPECT_EQ(path, L"Track:Effect:");
    CString kept(L"kept");
    // An object that lies in none of the selected trees still gives S_OK. The code does not tell
    // it from a found one; only the unchanged string does.
    EXPECT_EQ(KQGetSelectionInnerPath(outside.Unk(), kept), S_OK);
    EXPECT_EQ(kept, L"kept");
    EXPECT_EQ(KQGetSelectionInnerPath(nullptr, kept), S_FALSE);
    EXPECT_EQ(kept, L"kept");
    // The clip is back to the test's own reference, so whatever the searches took on it, trees
    // included, has been given back.
    EXPECT_EQ(clip.refs, 1u);
}

TEST_F(PropertyFrameSelection, MergedCaptionsKeepTheSharedPrefixAndSuffixAroundTheName)
{
    TestFrame* frame = MakeFrame();
    FakeObject& object = Object(kBlurClass, L"Obj");
    Give(frame, {&object});
    // The names are merged into one caption only while a path is set. Without this the frame would
    // treat them as in the last part of the test, where two differing names show as a space.
    frame->InspectorFace()->SetPropertyPath(L"A");
    // The part before the first bar and the part after the second are each kept only if the names
    // agree on it. P and Q differ, so the second case loses its prefix. In the third, the P that
    // both share replaces the Blur of the old caption. The middle is the object's name in each
    // case.
    const struct {
        const wchar_t* caption;
        std::vector<const wchar_t*> names;
        const wchar_t* merged;
    } cases[] = {
        {L"Blur|x|end", {L"Blur|a|end", L"Blur|b|end"}, L"Blur|Obj|end"},
        {L"Blur|x|", {L"P|a|", L"Q|b|"}, L"|Obj|"},
        {L"Blur|x|", {L"P|a|", L"P|b|"}, L"P|Obj|"},
    };
    for (const auto& c : cases) {
        frame->FrameFace()->SetCaption(c.caption);
        CStringArray names;
        for (const wchar_t* name : c.names)
            names.Add(name);
        frame->UpdateSelectionCaption(names);
        EXPECT_EQ(frame->Caption(), c.merged) << std::wstring(c.caption).size();
    }
    // Without a path the names are captions of their own.
    frame->InspectorFace()->SetPropertyPath(nullptr);
    CStringArray two;
    two.Add(L"A");
    two.Add(L"B");
    frame->UpdateSelectionCaption(two);
    EXPECT_EQ(frame->ShownCaption(), L" ");
}

TEST_F(PropertyFrameSelection, PageTreesAreTheLargeOnesOnlyInALargeInspector)
{
    IKQPropPageNode* small = nullptr;
    IKQPropPageNode* large = nullptr;
    ASSERT_EQ(CKQPropPageNode::CreateInstance(&small), S_OK);
    ASSERT_EQ(CKQPropPageNode::CreateInstance(&large), S_OK);
    IKQPropPageNode* page = nullptr;
    // Only the small tree gets a page. AddChild hands out a reference to the new page, which is
    // not needed here and is given back at once.
    ASSERT_EQ(small->AddChild(tamsk_test::kPage, &page), S_OK);
    page->Release();
    FakeObject& paged = Object(kBlurClass, L"Paged", 0);
    paged.smallPages = small;
    paged.largePages = large;

    TestFrame* normal = MakeFrame();
    Activate(normal);
    // Its pages come from the small tree: with pages there it is compatible.
    EXPECT_EQ(Select(normal, {&paged}), S_OK);
    EXPECT_EQ(normal->ObjectCount(), 1u);
    EXPECT_EQ(child.firstRoot, small);
    // Both frames use the fixture's one child double, so the first is deactivated before the
    // second becomes active.
    normal->FrameFace()->Deactivate();

    TestFrame* wide = MakeFrame();
    wide->InspectorFace()->SetLargeInspector(TRUE);
    Activate(wide);
    EXPECT_EQ(Select(wide, {&paged}), S_OK);
    // The large tree has no page, and the object is inspected all the same. What differs from the
    // normal frame is the root that the child receives.
    EXPECT_EQ(wide->ObjectCount(), 1u);
    EXPECT_EQ(child.firstRoot, large);
    wide->FrameFace()->Deactivate();
    // Both frames give up the object first, so that nothing they took on the trees is left. The
    // Release calls below then have to reach zero.
    Give(normal, {});
    Give(wide, {});
    EXPECT_EQ(small->Release(), 0u);
    EXPECT_EQ(large->Release(), 0u);
}

TEST_F(PropertyFrameSelection, OnlyAnInspectedEntryIsSelectableAndAnUnknownChildClassIsNotMade)
{
    TestFrame* frame = MakeFrame();
    FakeObject& a = Object(kBlurClass, L"A");
    IUnknown* out = nullptr;
    EXPECT_EQ(frame->GetSelectableObject(0, IID_IUnknown, reinterpret_cast<void**>(&out)), E_INVALIDARG);
    Give(frame, {&a});
    EXPECT_EQ(frame->GetSelectableObject(1, IID_IUnknown, reinterpret_cast<void**>(&out)), E_INVALIDARG);
    ASSERT_EQ(frame->GetSelectableObject(0, IID_IUnknown, reinterpret_cast<void**>(&out)), S_OK);
    EXPECT_EQ(out, a.Unk());
    // The object handed out carries its own reference, so the caller gives it back.
    out->Release();
    // The provider is held once, whatever the number of times it is given.
    frame->InspectorFace()->SetSelectionProvider(&provider);
    frame->InspectorFace()->SetSelectionProvider(&provider);
    // One reference is the provider's own and one is the frame's. If a repeated call took another,
    // setting null would not bring the count back to 1.
    EXPECT_EQ(provider.refs, 2u);
    frame->InspectorFace()->SetSelectionProvider(nullptr);
    EXPECT_EQ(provider.refs, 1u);
    // Keeping its objects, the frame does not follow the selection.
    frame->InspectorFace()->SetInspectingMode(0x4);
    EXPECT_EQ(frame->InspectorFace()->ConnectToSelection(), S_FALSE);
    frame->InspectorFace()->SetInspectingMode(0x2);
    provider.selected = {a.Unk()};
    // The provider was set to null above, so the one found now can only be the active one of the
    // selection. The frame has no window here, and following the selection does not need one.
    EXPECT_EQ(frame->InspectorFace()->ConnectToSelection(), S_OK);
    EXPECT_EQ(frame->SelectionProvider(), &provider);

    const GUID unknown = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x7F}};
    EXPECT_TRUE(FAILED(frame->CreateChild(unknown)));
    // The frame had a child from MakeFrame. A failed creation does not keep it: the frame is left
    // without one.
    EXPECT_EQ(frame->ChildFrame(), nullptr);
}

} // namespace
