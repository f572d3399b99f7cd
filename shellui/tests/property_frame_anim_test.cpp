// The property frame's animation commands: the "KQANIM_" messages fanned out
// over the animation objects of the inspected objects, the key navigation
// with its frame-boundary rules, and the seek that never passes a sentinel
// time to the transport.
#include "property_frame_fixture.h"

#include <tamsk/anim_component_mgr.h>
#include <tamsk/module.h>

#include <corbel/anim_object.h>
#include <corbel/anim_undo.h>
#include <platform/window_messages.h>

#include <cfloat>

namespace {

using namespace tamsk_test;

// The animation of one inspected object: its keys and what it is told.
class FrameAnimDouble final : public tovaline_test::AnimKeysDouble {
public:
    // Both accepted ids get the same pointer, and the out pointer is cleared first, so a refused
    // id leaves null behind with no reference taken.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQAnimObject)
            return E_NOINTERFACE;
        *out = static_cast<IKQAnimObject*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count only keeps a record and never deletes, because the fixture's unique_ptr owns the
    // object.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetStateEx(double t, ULONG* state) override
    {
        *state = KQANIMSTATE_VALID | (keys.empty() ? 0 : KQANIMSTATE_ANIMATED) | (KeyAt(t) ? KQANIMSTATE_KEY : 0);
        return S_OK;
    }
    STDMETHODIMP GetEffectCLSID(GUID* clsid) override { return *clsid = kBlurClass, S_OK; }

    // Starts at one for the fixture's own hold, so a value of one at teardown means every
    // reference the frame took was given back.
    std::atomic<ULONG> refs{1};
};

// Counts the undo events the commands open and close.
class FrameKeyUndo final : public IKqAnimUndo {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKqAnimUndo)
            return E_NOINTERFACE;
        *out = static_cast<IKqAnimUndo*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    // Opening and closing are counted apart, so an event left open shows up as two unequal
    // numbers.
    STDMETHODIMP OpenComplexEvent() override { return ++opened, S_OK; }
    STDMETHODIMP CloseComplexEvent() override { return ++closed, S_OK; }
    // The key edits below answer E_NOTIMPL, so this double observes only the bracketing of events;
    // the keys and curves themselves are checked on the animation doubles.
    STDMETHODIMP SetKey(IUnknown*, double, LONG*, double*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveKey(IUnknown*, double, LONG*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAnimation(IUnknown*, double, LONG*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP AutoSetKey(IUnknown*, double, LONG*, double*, ULONG, LONG, LONG) override { return E_NOTIMPL; }
    int opened = 0;
    int closed = 0;
    std::atomic<ULONG> refs{1};
};

// The creator is a plain function and cannot carry the fixture, so it reaches the fixture's undo
// object through this pointer. It is valid only between SetUp and TearDown and holds no reference.
FrameKeyUndo* g_frameKeyUndo = nullptr;

// One creator serves the test's classes: the key undo client and the child frame.
HRESULT MakeFrameKeyUndo(REFCLSID clsid, REFIID iid, void** out)
{
    // Any other class id is passed on to MakeChildFrame, so child frames can still be created
    // through this function.
    if (clsid != CLSID_KqAnimUndo)
        return MakeChildFrame(clsid, iid, out);
    // A successful answer goes through QueryInterface and so adds a reference that the caller has
    // to release. Without a current fixture the class counts as unavailable.
    return g_frameKeyUndo ? g_frameKeyUndo->QueryInterface(iid, out) : CLASS_E_CLASSNOTAVAILABLE;
}

// A frame with a key-page button, a settable current time and a recorded transport.
class AnimFrame : public TestFrame {
public:
    AnimFrame()
    {
        keyButton = new QPushButton(this);
        // The id must be the one Make() hands to EnableKeyPageButton, or the frame would not find
        // this button. Qt deletes the button with its parent frame.
        tamsk::SetControlId(keyButton, 1200);
    }
    // Despite the name the value is in seconds: the tests set it to multiples of Frame(), the
    // length of one frame.
    double GetTickCount() override { return now; }
    // Nothing is moved. A seek the frame refuses is visible only as a missing entry in this list.
    HRESULT SeekTransport(double seconds) override { return seeks.push_back(seconds), S_OK; }
    LRESULT Send(const wchar_t* name, WPARAM wParam = 0)
    {
        // Registering the same string again yields the same message number, so the name alone is
        // enough to match the number the frame compares with.
        return OnWindowMessage(RegisterWindowMessageW(name), wParam, 0);
    }
    QPushButton* keyButton;
    double now = 0.0;
    std::vector<double> seeks;
};

class PropertyFrameAnimation : public PropertyFrameTest {
protected:
    void SetUp() override
    {
        PropertyFrameTest::SetUp();
        g_frameKeyUndo = &undo;
        // The base fixture is set up first, then the undo class is routed to the creator above,
        // before a test makes its first frame.
        Serve(CLSID_KqAnimUndo, &MakeFrameKeyUndo);
    }
    void TearDown() override
    {
        // The frames go first, each deactivated before its release, while the undo object and the
        // animations they may still hold are alive. The reference check further down makes sense
        // only after that.
        for (AnimFrame* frame : frames) {
            frame->FrameFace()->Deactivate();
            frame->FrameFace()->Release();
        }
        frames.clear();
        // Cleared only once the frames are gone, so a late request during deactivation would still
        // be served.
        g_frameKeyUndo = nullptr;
        for (auto& anim : anims)
            EXPECT_EQ(anim->refs, 1u);
        PropertyFrameTest::TearDown();
    }
    // An inspected object whose wrapped animation is returned.
    FrameAnimDouble& Animated(std::vector<double> keys, FakeObject** holder = nullptr)
    {
        // Each animation is allocated on its own, so growth of the vector does not move it. The
        // inspected object's inner pointer and the reference returned here both depend on that.
        anims.push_back(std::make_unique<FrameAnimDouble>());
        anims.back()->keys = std::move(keys);
        FakeObject& object = Object(kBlurClass, L"Blur");
        object.inner = anims.back().get();
        // Tests need both halves: the holder is what Make() gives to the frame, the returned
        // animation is where the results are read.
        if (holder)
            *holder = &object;
        return *anims.back();
    }
    AnimFrame* Make(std::initializer_list<FakeObject*> objects)
    {
        auto* frame = new AnimFrame();
        // Remembered before the first check, so TearDown releases the frame even when a later step
        // reports a failure.
        frames.push_back(frame);
        EXPECT_EQ(frame->CreateChild(kChildFrameClass), S_OK);
        EXPECT_EQ(frame->InspectorFace()->SetFamily(kEffectFamily), S_OK);
        frame->EnableKeyPageButton(1200);
        // The steps run in the order of a real page: create, set the family, name the key button,
        // activate, and only then hand over the objects.
        Activate(frame);
        EXPECT_EQ(Give(frame, objects), S_OK);
        return frame;
    }
    // The length of one frame in seconds, taken from the time library instead of a fixed rate. At
    // 25 ticks per second, for instance, it would be 0.04.
    double Frame() const { return 1.0 / CKQTime(static_cast<tagKQTIMEFORMAT>(10), 0.0).GetTicksPerSecond(); }

    FrameKeyUndo undo;
    std::vector<std::unique_ptr<FrameAnimDouble>> anims;
    std::vector<AnimFrame*> frames;
};

TEST_F(PropertyFrameAnimation, TheSetKeyMessagesGiveTheirTypesToEveryObjectInOneUndoEventEach)
{
    FakeObject* a = nullptr;
    FakeObject* b = nullptr;
    FrameAnimDouble& first = Animated({}, &a);
    FrameAnimDouble& second = Animated({}, &b);
    AnimFrame* frame = Make({a, b});
    ASSERT_EQ(frame->AnimObjectCount(), 2);
    frame->now = 1.0;
    for (const wchar_t* name : {L"KQANIM_1", L"KQANIM_L", L"KQANIM_M"})
        EXPECT_EQ(frame->Send(name), 0);
    // Each message adds one type, in the order sent, and both objects must receive the same
    // sequence.
    EXPECT_EQ(first.setKeys, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(second.setKeys, (std::vector<int>{1, 2, 3}));
    // Three messages to two objects make three events, not six: one event encloses the whole
    // fan-out of a message.
    EXPECT_EQ(undo.opened, 3);
    EXPECT_EQ(undo.closed, 3);

    for (const wchar_t* name : {L"KQANIM_D", L"KQANIM_E", L"KQANIM_F"})
        frame->Send(name);
    EXPECT_EQ(first.curves, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(second.curves, (std::vector<unsigned>{1, 2, 3}));

    // The key at the current time goes on "KQANIM_2".
    frame->Send(L"KQANIM_2");
    EXPECT_TRUE(first.keys.empty());
    // Only the balance is checked here, so the number of events a removal opens is left free.
    EXPECT_EQ(undo.opened, undo.closed);
}

TEST_F(PropertyFrameAnimation, NextAndPreviousFollowTheFrameBoundaryAndHundredthRules)
{
    // Keys and times are multiples of the frame length, so the cases hold at any rate. From frame
    // 10, a key at 10.3 is still inside the current frame, and one at 20.3 has no key on its
    // boundary at 20; both are reached at the key plus 0.01 s. Backwards from 10, a key at 9.8 is
    // reached at the key minus 0.01 s, while one at 4 is hit exactly.
    const double f = Frame();
    FakeObject* object = nullptr;
    FrameAnimDouble& anim = Animated({}, &object);
    AnimFrame* frame = Make({object});
    struct Case {
        std::vector<double> keys;
        double now;
        const wchar_t* message;
        double expected;
    } cases[] = {
        // A key on a frame boundary is landed on.
        {{20 * f}, 10 * f, L"KQANIM_5", 20 * f},
        // A key inside the current frame is passed by 0.01 s.
        {{10.3 * f}, 10 * f, L"KQANIM_5", 10.3 * f + 0.01},
        // A key between frames whose boundary holds no key: 0.01 s after it.
        {{20.3 * f}, 10 * f, L"KQANIM_5", 20.3 * f + 0.01},
        {{4 * f}, 10 * f, L"KQANIM_6", 4 * f},
        {{9.8 * f}, 10 * f, L"KQANIM_6", 9.8 * f - 0.01},
        {{4.3 * f, 8 * f}, 20 * f, L"KQANIM_7", 4.3 * f},
        {{4 * f, 8 * f}, 0.0, L"KQANIM_8", 8 * f},
    };
    for (const Case& c : cases) {
        // One frame serves all cases, so keys, time and recorded seeks are replaced before each
        // message.
        anim.keys = c.keys;
        frame->now = c.now;
        frame->seeks.clear();
        frame->Send(c.message);
        // Every command must seek exactly once. The assertion also stops the test before the first
        // entry of an empty list is read, and prints the expected time to identify the case.
        ASSERT_EQ(frame->seeks.size(), 1u) << c.expected;
        EXPECT_NEAR(frame->seeks[0], c.expected, 1e-9);
    }
}

TEST_F(PropertyFrameAnimation, WithoutKeysTheSentinelTimesNeverReachTheTransport)
{
    FakeObject* object = nullptr;
    Animated({}, &object);
    AnimFrame* frame = Make({object});
    frame->now = 1.0;
    for (const wchar_t* name : {L"KQANIM_5", L"KQANIM_6", L"KQANIM_7", L"KQANIM_8"})
        frame->Send(name);
    EXPECT_TRUE(frame->seeks.empty());
    double key = 0.0;
    // S_FALSE together with the largest double means that no later key exists; the search
    // backwards answers with the negative of it. These are the values the four commands above must
    // not pass on.
    EXPECT_EQ(frame->GetNextKey(1.0, &key), S_FALSE);
    EXPECT_EQ(key, DBL_MAX);
    EXPECT_EQ(frame->GetPreviousKey(1.0, &key), S_FALSE);
    EXPECT_EQ(key, -DBL_MAX);
    // A seek to a time past the largest float is refused too, as is a negative one.
    EXPECT_TRUE(frame->SeekWithinBounderyTime(4e38));
    // A refused seek returns true just like an accepted one, so the untouched list is the real
    // evidence. The time 4e38 lies above the largest float, about 3.4e38, though it is an ordinary
    // double.
    EXPECT_TRUE(frame->SeekWithinBounderyTime(-1.0));
    EXPECT_TRUE(frame->seeks.empty());
    // Zero is the lowest time accepted, so the lower bound is inclusive.
    EXPECT_TRUE(frame->SeekWithinBounderyTime(0.0));
    EXPECT_EQ(frame->seeks, (std::vector<double>{0.0}));
}

TEST_F(PropertyFrameAnimation, TheContextStateOffersCutAndCopyOnlyForOneObject)
{
    FakeObject* a = nullptr;
    FakeObject* b = nullptr;
    Animated({1.0}, &a);
    Animated({1.0}, &b);
    AnimFrame* one = Make({a});
    ULONG flags = 0;
    // The message carries the address of the flags word in its WPARAM, and the frame writes its
    // answer through it.
    one->Send(L"KQANIM_K", reinterpret_cast<WPARAM>(&flags));
    EXPECT_EQ(flags & KQANIMMGR_CONTEXT_CUTCOPY, static_cast<ULONG>(KQANIMMGR_CONTEXT_CUTCOPY));
    EXPECT_EQ(flags & 0x400, 0u);
    AnimFrame* two = Make({a, b});
    // Reset, since the first frame's answer has the cut and copy bits set and would spoil the
    // second check.
    flags = 0;
    two->Send(L"KQANIM_K", reinterpret_cast<WPARAM>(&flags));
    EXPECT_EQ(flags & KQANIMMGR_CONTEXT_CUTCOPY, 0u);
    // A null flags word is left alone.
    EXPECT_EQ(two->Send(L"KQANIM_K", 0), 0);
}

TEST_F(PropertyFrameAnimation, TheKeyButtonIsEnabledForAnimatableObjectsOnly)
{
    FakeObject* object = nullptr;
    Animated({1.0}, &object);
    AnimFrame* frame = Make({object});
    EXPECT_TRUE(frame->keyButton->isEnabled());
    FakeObject& plain = Object(kBlurClass, L"Plain");
    // The same frame is given a new object that was not made by Animated(), so the count must fall
    // from one to zero and the button must follow at once.
    ASSERT_EQ(Give(frame, {&plain}), S_OK);
    EXPECT_EQ(frame->AnimObjectCount(), 0);
    EXPECT_FALSE(frame->keyButton->isEnabled());
}

} // namespace
