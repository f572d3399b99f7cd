// Around animation: opening the animation editor at once or through the
// cross-thread notifier, the wrapper that carries work across threads, and
// comparing and copying F-curves.
#include "generic_objects_fixture.h"
#include <tovaline_testing/anim_editor_double.h>
#include <tovaline_testing/desktop_double.h>

#include <corbel/anim_editor.h>
#include <corbel/base_child.h>
#include <corbel/fcurve.h>
#include <corbel/selection_helpers.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corbel_test::GenericObjectsTest;
using platform::ComPtr;
using tovaline_test::DesktopDouble;

namespace {

using Counted = tovaline_test::CountedUnknown;

// An object inside a nested graph: its parent answers for the hosting node.
class Nested final : public IKQChild {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Just IUnknown and IKQChild are answered. Every other interface leaves the caller with
        // null and E_NOINTERFACE, as COM asks.
        if (riid != IID_IUnknown && riid != IID_IKQChild)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQChild*>(this);
        AddRef();
        return S_OK;
    }
    // The counts are plain numbers and Release never deletes, so an instance can live on the
    // stack. A test that finds refs back at 1 knows that every reference taken was returned.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetParent(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
    {
        *parent = nullptr;
        // S_FALSE is a success code, so a caller that tests with FAILED alone would go on with a
        // null parent. It has to look at the pointer as well.
        if (!owner || riid != IID_IKQNestedGraph)
            return S_FALSE;
        // The caller gets a reference of its own and must release it. The check on host.refs in
        // the owner test relies on this.
        owner->AddRef();
        *parent = owner;
        return S_OK;
    }
    IUnknown* owner = nullptr;
    ULONG refs = 1;
};

using EditorView = tovaline_test::AnimEditorViewDouble;

// A cross-thread notifier that keeps what is posted and delivers it on Flush,
// as the real one does on its own thread.
class QueueNotifier final : public corbel_test::FakeGeneric<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override
    {
        if (!sink)
            return E_POINTER;
        // The flags are logged before postResult is looked at, so a refused post still shows up in
        // posts, though never in pending.
        posts.push_back(flags);
        if (FAILED(postResult))
            return postResult;
        // The queue keeps the sink alive between the post and the flush. A refused post takes no
        // reference, so cleaning up stays with the poster.
        sink->AddRef();
        pending.push_back({sink, code, data});
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushNotifications() override
    {
        // The order matters: the work runs, then its data is released through the same sink, and
        // the queue's reference goes last because that Release may delete the sink.
        for (const Item& item : pending) {
            results.push_back(item.sink->Notify(item.code, item.data));
            item.sink->ReleaseUserData(item.data);
            item.sink->Release();
        }
        pending.clear();
        return S_OK;
    }
    struct Item {
        IKQXThreadNotifySink* sink;
        ULONG code;
        void* data;
    };
    std::vector<Item> pending;
    std::vector<ULONG> posts;
    // What Notify returned, in order of delivery. It grows across flushes, so a test that flushes
    // twice reads the newest entry with back().
    std::vector<HRESULT> results;
    // Set this to a failure code to make the notifier refuse posts. The code is handed back to the
    // poster as it stands.
    HRESULT postResult = S_OK;
};

// Holds a desktop double and two counted objects for launching the animation editor. The editor
// and the notifier are left out at first, so a test has to register whichever it needs.
class AnimEditorLaunch : public GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        // The fixture keeps its own reference until TearDown, so desktop->calls can still be read
        // after a test has taken the desktop out of the registry.
        desktop = new DesktopDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, static_cast<IKQGeneric*>(desktop)), S_OK);
        objects[0] = &first;
        objects[1] = &second;
    }
    void TearDown() override
    {
        desktop->Release();
        GenericObjectsTest::TearDown();
        // Every request gave its references back.
        EXPECT_EQ(first.refs, 1u);
        // The counts are read after the base TearDown, so a reference that is given back as late
        // as that still passes.
        EXPECT_EQ(second.refs, 1u);
    }
    void RegisterEditor()
    {
        // The desktop double gets a bare pointer, while the fixture's ComPtr goes on owning the
        // view. Until this is called, asking for the animation editor fails with E_NOTIMPL.
        desktop->createdView = view.get();
        desktop->createdViewId = KQVIEW_AnimationEditor;
    }
    QueueNotifier* RegisterNotifier()
    {
        auto* notifier = new QueueNotifier;
        EXPECT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        // The creation reference is dropped once the registry has the object, so the returned
        // pointer is borrowed. Use it only while the notifier stays registered.
        notifier->Release();
        return notifier;
    }

    DesktopDouble* desktop = nullptr;
    ComPtr<EditorView> view{new EditorView, false};
    Counted first, second;
    IUnknown* objects[2] = {};
};

TEST_F(AnimEditorLaunch, AnEmptyRequestBuildsNothing)
{
    EXPECT_EQ(KQLaunchAnimEditorView(0, objects, FALSE, FALSE, 0), S_FALSE);
    // This request asks for posting while no notifier is registered, yet it answers S_FALSE and
    // not a lookup failure. The test for emptiness therefore comes before the notifier is looked
    // up.
    EXPECT_EQ(KQLaunchAnimEditorView(2, nullptr, FALSE, TRUE, 0), S_FALSE);
    long ids[] = {1};
    // One identifier does not make up for missing objects: an object count of 0 is enough to make
    // the request empty.
    EXPECT_EQ(KQLaunchAnimEditorView(0, objects, 1, ids, FALSE, FALSE, 0), S_FALSE);
    EXPECT_TRUE(desktop->calls.empty());
}

TEST_F(AnimEditorLaunch, WithoutAnEditorTheDirectLaunchAnswersTheLookupsFailure)
{
    // No animation editor is registered with the desktop here.
    EXPECT_EQ(KQLaunchAnimEditorView(2, objects, FALSE, FALSE, 0), E_NOTIMPL);
    // The wait is ended even though the lookup between the two calls failed. A return that skipped
    // the second call would leave the desktop waiting.
    EXPECT_EQ(desktop->calls, (std::vector<std::string>{"begin wait", "end wait"}));

    // An editor without the view interface.
    Counted notAView;
    desktop->createdView = &notAView;
    desktop->createdViewId = KQVIEW_AnimationEditor;
    EXPECT_EQ(KQLaunchAnimEditorView(1, objects, FALSE, FALSE, 0), E_NOINTERFACE);
    // The view was obtained and then rejected for its missing interface, so the reference to it
    // had to be released on that path too.
    EXPECT_EQ(notAView.refs, 1u);
}

TEST_F(AnimEditorLaunch, WithoutADesktopTheDirectLaunchAnswersItsLookup)
{
    // Registering null takes the desktop away. The exact code of the failed lookup is left open
    // below; it just has to be a failure.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr), S_OK);
    const HRESULT hr = KQLaunchAnimEditorView(1, objects, FALSE, FALSE, 0);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

TEST_F(AnimEditorLaunch, EachFormShowsItsObjectsAndIdentifiers)
{
    RegisterEditor();
    EXPECT_EQ(KQLaunchAnimEditorView(2, objects, FALSE, FALSE, 5), S_OK);
    // The negative value checks that identifiers reach the view as signed numbers, unchanged.
    long ids[] = {7, -3};
    EXPECT_EQ(KQLaunchAnimEditorView(2, objects, 2, ids, FALSE, FALSE, 6), S_OK);
    GUID guids[] = {{1, 2, 3, {4}}};
    EXPECT_EQ(KQLaunchAnimEditorView(1, objects, 1, guids, FALSE, FALSE, 7), S_OK);
    // Each entry gives the form used, the number of objects, the number of identifiers and the
    // last argument of the launch. "ids 2 2 6" is two objects with two long identifiers and 6; the
    // form without identifiers reports 0 for them.
    EXPECT_EQ(view->shown, (std::vector<std::string>{"objects 2 0 5", "ids 2 2 6", "guids 1 1 7"}));
    EXPECT_EQ(view->longIds, (std::vector<long>{7, -3}));
    ASSERT_EQ(view->guidIds.size(), 1u);
    EXPECT_EQ(view->guidIds[0], guids[0]);
    // Three launches were made, but shownObjects holds the objects of the latest one, which passed
    // a count of 1 and so left out second.
    EXPECT_EQ(view->shownObjects, (std::vector<IUnknown*>{&first}));
}

TEST_F(AnimEditorLaunch, OwnersStandInForNestedObjectsAndOthersShowThemselves)
{
    RegisterEditor();
    Counted host;
    Nested inside;
    inside.owner = &host;
    IUnknown* asked[] = {static_cast<IKQChild*>(&inside), &first};
    // With the third argument TRUE, inside is asked for its parent and host takes its place, while
    // first goes through as it is. The number and order of the objects stay the same.
    EXPECT_EQ(KQLaunchAnimEditorView(2, asked, TRUE, FALSE, 0), S_OK);
    EXPECT_EQ(view->shownObjects, (std::vector<IUnknown*>{&host, &first}));
    // Without the flag the nested object is shown itself.
    EXPECT_EQ(KQLaunchAnimEditorView(2, asked, FALSE, FALSE, 0), S_OK);
    EXPECT_EQ(view->shownObjects[0], static_cast<IUnknown*>(static_cast<IKQChild*>(&inside)));
    // Two launches later both counts are back at 1, so the reference that GetParent handed out for
    // the owner was released as well.
    EXPECT_EQ(host.refs, 1u);
    EXPECT_EQ(inside.refs, 1u);
}

TEST_F(AnimEditorLaunch, APostedLaunchRunsOnTheNotifiersThreadWithTheRequestsResult)
{
    QueueNotifier* notifier = RegisterNotifier();
    EXPECT_EQ(KQLaunchAnimEditorView(2, objects, FALSE, TRUE, 0), S_OK);
    // A refused post would be logged too, so the S_OK above and this entry together show one
    // accepted post with the queued flag.
    ASSERT_EQ(notifier->posts, (std::vector<ULONG>{KQ_XTHREAD_POST_QUEUED}));
    // The request holds its objects until it has run.
    EXPECT_EQ(first.refs, 2u);
    // Posting by itself does not touch the desktop, not even to begin the wait. That work is left
    // to the flush.
    EXPECT_TRUE(desktop->calls.empty());
    // The launch call has already answered S_OK by now. The failure of the request can be seen
    // only in what Notify returns, so whoever posts a launch never learns of it from the call.
    notifier->FlushNotifications();
    // No editor: the request answers its failure on the notifier's side too.
    EXPECT_EQ(notifier->results, (std::vector<HRESULT>{E_NOTIMPL}));
    EXPECT_EQ(first.refs, 1u);

    RegisterEditor();
    EXPECT_EQ(KQLaunchAnimEditorView(1, objects, FALSE, TRUE, 3), S_OK);
    notifier->FlushNotifications();
    // The first request's E_NOTIMPL is still at the front of results, so the second outcome is
    // read from the back.
    EXPECT_EQ(notifier->results.back(), S_OK);
    EXPECT_EQ(view->shown, (std::vector<std::string>{"objects 1 0 3"}));
}

TEST_F(AnimEditorLaunch, APostedLaunchThatCannotBePostedSaysWhy)
{
    // No notifier registered: the lookup's failure, not S_OK.
    HRESULT hr = KQLaunchAnimEditorView(2, objects, FALSE, TRUE, 0);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // The request was given up before it ever ran, so the failing path itself has to return the
    // references to the objects.
    EXPECT_EQ(first.refs, 1u);

    QueueNotifier* notifier = RegisterNotifier();
    notifier->postResult = E_UNEXPECTED;
    // The notifier's own code comes back unchanged. Nothing was queued, so no later flush could
    // clean up, and the count below must be right at once.
    EXPECT_EQ(KQLaunchAnimEditorView(2, objects, FALSE, TRUE, 0), E_UNEXPECTED);
    EXPECT_EQ(first.refs, 1u);
}

// Counts its own deletion.
class Work final : public CXTSinkWrapperImplementation {
public:
    // The counter is held by reference and written in the destructor, so it has to outlive the
    // object and whatever owns it.
    explicit Work(int& deleted) : m_deleted(deleted) {}
    ~Work() override { ++m_deleted; }
    long Notify(unsigned long code, void* data) override
    {
        codes.push_back(code);
        // The answer depends on data, so a test can tell that both the pointer and the result pass
        // through the wrapper: a null pointer gives S_FALSE.
        return data ? S_OK : S_FALSE;
    }
    std::vector<unsigned long> codes;

private:
    int& m_deleted;
};

TEST(XThreadSinkWrapper, ForwardsToItsWorkAndDeletesItWithTheLastReference)
{
    IKQXThreadNotifySink* sink = nullptr;
    // Without work there is nothing to wrap: creation fails and the out pointer stays null.
    EXPECT_EQ(CXTSinkWrapper::Create(nullptr, &sink), E_FAIL);
    EXPECT_EQ(sink, nullptr);

    int deleted = 0;
    auto* work = new Work(deleted);
    // From here on the wrapper owns the work. The bare pointer may be used to read codes, but only
    // until the last reference to the sink is gone.
    ASSERT_EQ(CXTSinkWrapper::Create(work, &sink), S_OK);
    int data = 0;
    EXPECT_EQ(sink->Notify(9, &data), S_OK);
    EXPECT_EQ(sink->Notify(4, nullptr), S_FALSE);
    EXPECT_EQ(work->codes, (std::vector<unsigned long>{9, 4}));
    EXPECT_EQ(sink->ReleaseUserData(&data), S_OK);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(sink));
    // It starts out non-null, so the null found after the failed query proves that the query
    // cleared it.
    void* other = &data;
    EXPECT_EQ(sink->QueryInterface(IID_IKQXThreadNotifier, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // The count goes from 2 to 1 here and the work must survive that. The next Release takes it to
    // 0 and deletes the work, after which neither sink nor unknown may be used.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(sink->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

TEST(XThreadSinkWrapper, APostWithoutANotifierDeletesTheWorkAndFails)
{
    int deleted = 0;
    {
        // The post takes over the work even though no notifier can be found. The inner block ends
        // its life before the counter is read.
        CXTSinkPost post(new Work(deleted));
        EXPECT_TRUE(FAILED(post.GetStatus()));
        EXPECT_EQ(post.Post(0, nullptr, KQ_XTHREAD_POST_QUEUED), E_FAIL);
    }
    // Exactly one deletion: neither the failed lookup nor the failed Post may lose the work or
    // delete it a second time.
    EXPECT_EQ(deleted, 1);
}

TEST(AnimationEntryPoints, BrowsersBelongToTheShellAndTheDefaultExpressionIsText)
{
    EXPECT_EQ(KQModalBrowserProject(0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(KQModalBrowserPreset(0, nullptr, 0, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(KQModalBrowser(0, 0, L"", nullptr, nullptr), E_NOTIMPL);
    const GUID text = {0x9BCD1DAA, 0x4EB7, 0x418D, {0xB4, 0x73, 0x59, 0xE5, 0xFF, 0xEA, 0x1F, 0x82}};
    EXPECT_EQ(KQGetDefaultExpressionCLSID(), text);
}

// ---- Curves ------------------------------------------------------------------

tagKQFKEYINFO Key(double time, double value, double in0, double in1, double out0, double out1)
{
    // Fields that are not set below, such as mask, bias and flags, stay zero. The difference cases
    // rely on this when they set bias to 0.1 or flags to 1.
    tagKQFKEYINFO key{};
    key.kind = 2;
    key.time = time;
    key.value = value;
    key.inTangent[0] = in0;
    key.inTangent[1] = in1;
    key.outTangent[0] = out0;
    key.outTangent[1] = out1;
    return key;
}

// A curve that answers its description and keys, and takes content.
class Curve final : public tovaline_test::OwnedDouble<IKQFCurveInfo, IFCurve> {
public:
    Curve()
    {
        // No tangent here is flat, so two default curves are compared at both ends too. A test has
        // to zero a tangent itself to reach the exception for open ends.
        keys = {Key(0.0, 1.0, 0.5, 0.5, 0.5, 0.5), Key(1.0, 2.0, 1.0, 1.0, 1.0, 1.0),
                Key(2.0, 0.0, -1.0, 0.25, -1.0, 0.25)};
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Failed queries are counted as well, so a count of 0 means that the curve was not
        // approached through QueryInterface at all.
        ++asked;
        if (riid == IID_IUnknown || riid == IID_IKQFCurveInfo)
            *ppv = static_cast<IKQFCurveInfo*>(this);
        else if (riid == IID_IFCurve && withCurveFace)
            *ppv = static_cast<IFCurve*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }

    STDMETHODIMP GetCurveInfo(tagKQFCURVEINFO* out) override
    {
        // The mask is an input: the caller has to ask for every field before the call, or it is
        // refused. The comparison can succeed only if it fills the mask first.
        if (out->mask != KQFCURVEINFO_ALL)
            return E_INVALIDARG;
        *out = info;
        // The count comes from the vector and replaces whatever info holds. Dropping a key with
        // pop_back is therefore enough to make the description report 2 instead of 3.
        out->keyCount = static_cast<LONG>(keys.size());
        return S_OK;
    }
    STDMETHODIMP GetKeyInfoAtTime(double, tagKQFKEYINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetKeyInfo(UINT index, tagKQFKEYINFO* out) override
    {
        // The index must lie below the number of keys, 0 to 2 for a default curve, and the mask
        // must again ask for everything.
        if (out->mask != KQFKEYINFO_ALL || index >= keys.size())
            return E_INVALIDARG;
        *out = keys[index];
        // The stored keys carry a zero mask, which the copy has just written over the caller's, so
        // it is put back.
        out->mask = KQFKEYINFO_ALL;
        return S_OK;
    }

    STDMETHODIMP GetOrCreateCurve(double, long, RaskBaseFCurve**) override { return E_NOTIMPL; }
    // Hands out the bare pointer without taking a reference. It may be null, and the call still
    // answers S_OK.
    STDMETHODIMP GetCurve(RaskBaseFCurve** curve) override
    {
        *curve = content;
        return S_OK;
    }
    STDMETHODIMP AssignCurve(RaskBaseFCurve* curve) override
    {
        // A refusal leaves both content and the log as they were, so an empty log means that
        // nothing was assigned or announced.
        if (FAILED(assignResult))
            return assignResult;
        content = curve;
        calls.push_back("assign");
        return S_OK;
    }
    STDMETHODIMP SetDispatchId(long) override { return E_NOTIMPL; }
    STDMETHODIMP SetGlobalStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP SetDuration(double) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP AdviseCurveSink(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP UnadviseCurveSink(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP CurveChanged(IUnknown* skip, BOOL commit) override
    {
        // A committed change with no sink to skip reads "changed 1"; one that names a sink and
        // does not commit reads "changed skip 0".
        calls.push_back(std::string("changed ") + (skip ? "skip " : "") + std::to_string(commit));
        return S_OK;
    }
    STDMETHODIMP SetAnimOwner(IUnknown*) override { return E_NOTIMPL; }

    // The class reaches IUnknown through two interfaces, so the cast has to name one. It is the
    // same one QueryInterface uses for IUnknown, which keeps the object's identity consistent.
    IUnknown* Self() { return static_cast<IKQFCurveInfo*>(this); }

    tagKQFCURVEINFO info{KQFCURVEINFO_ALL, 1, 0.5, 0, 0, 0.0, 2.0, 1};
    std::vector<tagKQFKEYINFO> keys;
    int asked = 0;
    bool withCurveFace = true;
    RaskBaseFCurve* content = nullptr;
    HRESULT assignResult = S_OK;
    std::vector<std::string> calls;
};

// Both curves start out with the same content, so whatever a test changes is the sole difference
// between them.
class CurveCompare : public ::testing::Test {
protected:
    HRESULT Compare() { return KQCompareCurves(a->Self(), b->Self()); }
    ComPtr<Curve> a{new Curve, false};
    ComPtr<Curve> b{new Curve, false};
};

TEST_F(CurveCompare, ACurveEqualsItselfWithoutBeingAsked)
{
    EXPECT_EQ(KQCompareCurves(a->Self(), a->Self()), S_OK);
    // Identical pointers are settled before any interface is requested.
    EXPECT_EQ(a->asked, 0);
    EXPECT_EQ(KQCompareCurves(a->Self(), nullptr), E_INVALIDARG);
    EXPECT_EQ(KQCompareCurves(nullptr, a->Self()), E_INVALIDARG);
    Counted plain;
    EXPECT_EQ(KQCompareCurves(a->Self(), &plain), E_NOINTERFACE);
}

TEST_F(CurveCompare, EqualCurvesAndDifferencesBeyondTheTolerance)
{
    EXPECT_EQ(Compare(), S_OK);
    // Half of 1e-9 still counts as equal, while the 2e-9 on a key time further down does not, so
    // the tolerance lies between the two.
    b->keys[1].value += 0.5e-9;
    b->info.end += 0.5e-9;
    EXPECT_EQ(Compare(), S_OK);

    struct Case {
        const char* what;
        void (*change)(Curve&);
    };
    const Case cases[] = {
        {"key count", [](Curve& c) { c.keys.pop_back(); }},
        {"description kind", [](Curve& c) { c.info.kind = 2; }},
        {"description mode", [](Curve& c) { c.info.mode = 3; }},
        {"description start", [](Curve& c) { c.info.start = 1e-8; }},
        {"key time", [](Curve& c) { c.keys[1].time += 2e-9; }},
        {"key bias", [](Curve& c) { c.keys[2].bias = 0.1; }},
        {"key kind", [](Curve& c) { c.keys[0].kind = 3; }},
        {"key flags", [](Curve& c) { c.keys[2].flags = 1; }},
        {"middle in-tangent", [](Curve& c) { c.keys[1].inTangent[1] = 0.0; }},
        {"middle out-tangent", [](Curve& c) { c.keys[1].outTangent[0] = 0.0; }},
        {"first out-tangent", [](Curve& c) { c.keys[0].outTangent[0] = 2.0; }},
        {"last in-tangent", [](Curve& c) { c.keys[2].inTangent[0] = 2.0; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh curve. Otherwise the first change would stay in place and
        // make all later cases differ by itself.
        b.attach(new Curve);
        c.change(*b);
        // S_FALSE means different and is a success code, so SUCCEEDED cannot tell equal curves
        // from unequal ones.
        EXPECT_EQ(Compare(), S_FALSE) << c.what;
    }
}

TEST_F(CurveCompare, FlatTangentsAtTheOpenEndsAreNotCompared)
{
    // A flat in-tangent on the first key of either curve: the first key's
    // tangents are not held against each other.
    b->keys[0].inTangent[0] = b->keys[0].inTangent[1] = 0.0;
    // Against 0.5 in the other curve, 9.0 would count as a difference on its own. The flat
    // in-tangent on the same key is what takes it out of the comparison.
    b->keys[0].outTangent[0] = 9.0;
    EXPECT_EQ(Compare(), S_OK);
    // The flat tangent is now in the first argument, and the answer must not depend on which side
    // has it.
    EXPECT_EQ(KQCompareCurves(b->Self(), a->Self()), S_OK);

    // A flat out-tangent on the last key.
    ComPtr<Curve> c{new Curve, false};
    c->keys[2].outTangent[0] = c->keys[2].outTangent[1] = 0.0;
    EXPECT_EQ(KQCompareCurves(a->Self(), c->Self()), S_OK);
    // ... but not its in-tangent.
    c->keys[2].inTangent[1] = 5.0;
    // The two ends follow different rules: the first key drops both of its tangents, the last one
    // just its out-tangent. Here 5.0 against 0.25 still counts.
    EXPECT_EQ(KQCompareCurves(a->Self(), c->Self()), S_FALSE);

    // The same flat in-tangent on a middle key makes the curves differ.
    ComPtr<Curve> d{new Curve, false};
    d->keys[1].inTangent[0] = d->keys[1].inTangent[1] = 0.0;
    EXPECT_EQ(KQCompareCurves(a->Self(), d->Self()), S_FALSE);
}

TEST(CurveCopy, TheTargetTakesTheContentAndAnnouncesIt)
{
    ComPtr<Curve> source{new Curve, false};
    ComPtr<Curve> target{new Curve, false};
    // Any distinct non-null address will do, since the doubles just pass it along and never look
    // behind it.
    auto* content = reinterpret_cast<RaskBaseFCurve*>(source.get());
    source->content = content;
    EXPECT_EQ(KQCopyCurve(target->Self(), source->Self()), S_OK);
    EXPECT_EQ(target->content, content);
    // The content has to be in place before the change is announced, or a listener would still
    // read the old curve. The announcement commits and skips nobody.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"assign", "changed 1"}));

    // Missing curves answer E_UNEXPECTED here, whereas the comparison answers E_INVALIDARG for
    // them.
    EXPECT_EQ(KQCopyCurve(nullptr, source->Self()), E_UNEXPECTED);
    EXPECT_EQ(KQCopyCurve(target->Self(), nullptr), E_UNEXPECTED);

    // A refused content announces nothing.
    target->calls.clear();
    target->assignResult = E_OUTOFMEMORY;
    EXPECT_EQ(KQCopyCurve(target->Self(), source->Self()), E_OUTOFMEMORY);
    EXPECT_TRUE(target->calls.empty());

    // A target without the curve face.
    target->withCurveFace = false;
    // assignResult is still E_OUTOFMEMORY, so this answer shows that the missing interface stops
    // the copy before any assignment is tried.
    EXPECT_EQ(KQCopyCurve(target->Self(), source->Self()), E_NOINTERFACE);
}

} // namespace
