// The motion-path animation object against an owner of the test's own: a
// path that logs every call, and an undo recorder served through in-process
// activation from a registry of the test's own.
#include <tamsk/motion_path_anim.h>

#include "call_log.h"
#include "served_classes.h"

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/vtable_slots.h>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using tamsk_test::g_log;
using tamsk_test::Log;
using tamsk_test::Log_;

// The owner's component: a path whose position away from keys is (t, 2t, 3t)
// while animated and the set value while not.
class OwnerDouble final : public IKQMotionPathAnim, public IKqAnimNotifySink {
public:
    // These members steer the double: whether it offers the sink, and what it answers to a curve
    // type or a notification.
    bool withSink = true;
    HRESULT curveTypeResult = S_OK;
    HRESULT notifyResult = S_OK;
    bool animated = true;
    tagKQMotionPathValue still{0, 0, 0};
    std::map<double, tagKQMotionPathValue> keys;
    std::vector<LONG> dispids;
    // The count starts at 1 for the test's own hold, so anything above 1 is a reference taken by
    // the object under test.
    ULONG refs = 1;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // IUnknown is answered with the path face each time, which keeps the COM identity stable.
        // The sink is a separate base with its own address, so each face needs its own cast before
        // it goes into the void pointer.
        if (iid == IID_IUnknown || iid == IID_IKQMotionPathAnim)
            *out = static_cast<IKQMotionPathAnim*>(this);
        else if (iid == IID_IKqAnimNotifySink && withSink)
            *out = static_cast<IKqAnimNotifySink*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Release only counts. The double is a member of the fixture and must not delete itself, which
    // also lets tests read the count after the last release.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    // A key at exactly this time wins over the rule. Without one, time 2 gives (2, 4, 6) while
    // animated, and the still value otherwise.
    tagKQMotionPathValue At(double t) const
    {
        if (auto key = keys.find(t); key != keys.end())
            return key->second;
        return animated ? tagKQMotionPathValue{t, 2 * t, 3 * t} : still;
    }
    STDMETHODIMP GetValue(double t, LONG dispid, tagKQMotionPathValue* value) override
    {
        dispids.push_back(dispid);
        Log("get");
        // The object must hand a zeroed value.
        EXPECT_EQ(value->x, 0.0);
        EXPECT_EQ(value->y, 0.0);
        EXPECT_EQ(value->z, 0.0);
        *value = At(t);
        return S_OK;
    }
    STDMETHODIMP SetKey(double t, LONG dispid, const tagKQMotionPathValue* value, LONG flags) override
    {
        dispids.push_back(dispid);
        Log("setkey " + std::to_string(flags));
        // Setting a key at a time that already has one replaces its value.
        keys[t] = *value;
        return S_OK;
    }
    STDMETHODIMP RemoveKey(double t, LONG dispid, LONG flags) override
    {
        dispids.push_back(dispid);
        Log("removekey " + std::to_string(flags));
        // The map's erase returns how many keys went, so a missing key answers S_FALSE, which
        // still counts as success.
        return keys.erase(t) ? S_OK : S_FALSE;
    }
    STDMETHODIMP RemoveAnimation(LONG dispid) override
    {
        dispids.push_back(dispid);
        Log("removeanimation");
        keys.clear();
        animated = false;
        // The still value is zeroed as well, so a caller that wants to keep the position has to
        // read it before this call and set it again after.
        still = {0, 0, 0};
        return S_OK;
    }
    STDMETHODIMP SetValue(LONG dispid, const tagKQMotionPathValue* value) override
    {
        dispids.push_back(dispid);
        Log("setvalue");
        still = *value;
        return S_OK;
    }
    // The key queries and GetState record the dispid but write nothing to the log, so the log
    // holds only value reads, changes and notifications.
    STDMETHODIMP GetNextKey(double t, LONG dispid, double* next, LONG) override
    {
        dispids.push_back(dispid);
        // upper_bound finds the first key strictly later than the time. With keys at 1 and 3, time
        // 1 gives 3, and time 3 gives none.
        auto key = keys.upper_bound(t);
        if (key == keys.end())
            return S_FALSE;
        *next = key->first;
        return S_OK;
    }
    STDMETHODIMP GetPrevKey(double t, LONG dispid, double* previous, LONG) override
    {
        dispids.push_back(dispid);
        // lower_bound finds the first key not earlier than the time, so the one before it is
        // strictly earlier. With keys at 1 and 3, time 3 gives 1, and time 1 gives none. An empty
        // map also ends here, because its begin and end are equal.
        auto key = keys.lower_bound(t);
        if (key == keys.begin())
            return S_FALSE;
        *previous = std::prev(key)->first;
        return S_OK;
    }
    STDMETHODIMP GetFirstKey(LONG dispid, double* t) override
    {
        dispids.push_back(dispid);
        if (keys.empty())
            return S_FALSE;
        *t = keys.begin()->first;
        return S_OK;
    }
    STDMETHODIMP GetLastKey(LONG dispid, double* t) override
    {
        dispids.push_back(dispid);
        if (keys.empty())
            return S_FALSE;
        *t = keys.rbegin()->first;
        return S_OK;
    }
    STDMETHODIMP GetState(double, LONG dispid, ULONG* state, LONG) override
    {
        dispids.push_back(dispid);
        *state = 0x12345 | 0x8000; // the high bits are the path's own, the low word has its sign bit
        return S_OK;
    }
    STDMETHODIMP SetCurveType(LONG dispid, ULONG type) override
    {
        dispids.push_back(dispid);
        Log("curvetype " + std::to_string(type));
        return curveTypeResult;
    }
    STDMETHODIMP OnAnimChanged(IUnknown* curve, LONG dispid) override
    {
        dispids.push_back(dispid);
        // The text tells whether a curve was passed. The tests expect the plain "notify", so the
        // object has to announce with a null curve.
        Log(curve ? "notify with curve" : "notify");
        return notifyResult;
    }
};

class UndoDouble final : public tovaline_test::OwnedDouble<IKQMotionPathUndo> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQMotionPathUndo)
            return E_NOINTERFACE;
        *out = static_cast<IKQMotionPathUndo*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP RecordState(IKQMotionPathAnim* path, LONG dispid) override
    {
        // Both the path and the dispid go into the entry, so "undo path 7" proves that the
        // recorder was handed the bound owner and its property.
        Log(std::string("undo ") + (path ? "path " : "null ") + std::to_string(dispid));
        return S_OK;
    }
};

HRESULT MakeUndo(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid != CLSID_KQMotionPathUndo)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The new double starts with a reference held by this function. QueryInterface adds the
    // caller's, and the Release drops the first, so the caller ends up as sole owner, or the
    // double goes away if the interface was refused.
    auto* undo = new UndoDouble;
    const HRESULT hr = undo->QueryInterface(iid, out);
    undo->Release();
    return hr;
}

class MotionPathAnim : public tamsk_test::ServedClassesTest {
protected:
    void SetUp() override
    {
        ServedClassesTest::SetUp();
        // The doubles write through this global pointer, so it has to be set before a test makes
        // its first call and cleared before the vector goes away with the fixture.
        g_log = &log;
    }
    void TearDown() override
    {
        g_log = nullptr;
        ServedClassesTest::TearDown();
    }
    // The undo recorder's class is served by the test server module.
    void ServeUndo() { Serve(CLSID_KQMotionPathUndo, &MakeUndo); }

    std::vector<std::string> log;
    // The owner belongs to the fixture and the animation objects are local to the test bodies, so
    // it outlives them and their destructors can still release it.
    OwnerDouble owner;
};


TEST_F(MotionPathAnim, InitBindsThePathAndTheSinkOfTheOwner)
{
    CKq3DMotionPathAnimObject object;
    EXPECT_EQ(object.Init(7, nullptr), E_POINTER);
    // The double inherits IUnknown through both of its bases, so the cast states which face is
    // handed over.
    ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    // One reference is the test's own, one is for the path and one for the sink.
    EXPECT_EQ(owner.refs, 3u);
    // A second binding lets the first go.
    ASSERT_EQ(object.Init(8, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    // A binding that kept the old references would leave 5 here.
    EXPECT_EQ(owner.refs, 3u);
    EXPECT_EQ(object.GetAnimObjType(), 6);
    double t = 0;
    object.GetFirstKey(&t);
    // The query is made only to see which dispid is passed on: it must be the one from the second
    // Init.
    EXPECT_EQ(owner.dispids.back(), 8);
}

TEST_F(MotionPathAnim, AnOwnerWithoutTheSinkIsRefusedAndKeepsNoPath)
{
    owner.withSink = false;
    {
        CKq3DMotionPathAnimObject object;
        EXPECT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), E_NOINTERFACE);
        // The object asks for both faces, and when the sink is refused it must give back the path
        // as well. The call after this shows that it then acts as unbound.
        EXPECT_EQ(owner.refs, 1u);
        object.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
        EXPECT_TRUE(owner.keys.empty());
    }
    // A destructor that released the path a second time would bring the count down to 0.
    EXPECT_EQ(owner.refs, 1u);
}

TEST_F(MotionPathAnim, TheDestructorReleasesTheOwnersFaces)
{
    {
        CKq3DMotionPathAnimObject object;
        ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    }
    EXPECT_EQ(owner.refs, 1u);
    auto** objects = new CKq3DMotionPathAnimObject*[2]{new CKq3DMotionPathAnimObject, nullptr};
    ASSERT_EQ(objects[0]->Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    // The helper destroys the objects the array points to and skips the null entry. The array
    // itself stays with the caller, who frees it on the next line.
    KQDestructElements(objects, 2);
    delete[] objects;
    EXPECT_EQ(owner.refs, 1u);
}

TEST_F(MotionPathAnim, EachChangeRecordsUndoFirstAndNotifiesAfter)
{
    ServeUndo();
    CKq3DMotionPathAnimObject object;
    ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);

    // Undo comes first, so the recorder sees the path before it changes. The value is then read
    // and written back as a key, (2, 4, 6) at time 2. The path receives flag 1 here, and also in
    // the test below that passes KQANIM_SETKEY_ALWAYS.
    object.SetKeyEx(2.0, KQANIM_SETKEY_IFCHANGED);
    EXPECT_EQ(log, (Log_{"undo path 7", "get", "setkey 1", "notify"}));
    // The key freezes the position shown at the time.
    EXPECT_EQ(owner.keys.at(2.0).y, 4.0);

    log.clear();
    object.RemoveKey(2.0);
    EXPECT_EQ(log, (Log_{"undo path 7", "removekey 1", "notify"}));
    // The path's answer is not examined: a missing key still notifies.
    log.clear();
    object.RemoveKey(9.0);
    EXPECT_EQ(log, (Log_{"undo path 7", "removekey 1", "notify"}));

    log.clear();
    EXPECT_EQ(object.SetCurveType(3), TRUE);
    EXPECT_EQ(log, (Log_{"undo path 7", "curvetype 3", "notify"}));
    log.clear();
    // When the path refuses the type, undo has already been recorded but no notification follows,
    // and the result turns to FALSE.
    owner.curveTypeResult = E_FAIL;
    EXPECT_EQ(object.SetCurveType(4), FALSE);
    EXPECT_EQ(log, (Log_{"undo path 7", "curvetype 4"}));
}

TEST_F(MotionPathAnim, WithoutAnUndoRecorderChangesAreStillMadeAndAnnounced)
{
    CKq3DMotionPathAnimObject object;
    ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    // No undo class is served in this test, so the recorder cannot be created. The change goes
    // ahead and only the undo entry is absent from the log.
    object.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
    EXPECT_EQ(log, (Log_{"get", "setkey 1", "notify"}));
}

TEST_F(MotionPathAnim, RemovingTheAnimationKeepsTheValueAtTheTime)
{
    ServeUndo();
    CKq3DMotionPathAnimObject object;
    ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    // The key sits at 1.0 and the removal happens at 1.5, so the kept value comes from the path's
    // rule, (1.5, 3, 4.5), and not from the key.
    owner.keys[1.0] = {10, 20, 30};
    object.RemoveAnimation(1.5);
    EXPECT_EQ(log, (Log_{"undo path 7", "get", "removeanimation", "setvalue", "notify"}));
    EXPECT_TRUE(owner.keys.empty());
    // With the animation gone the path gives the same value at any time, so asking at 4.0 proves
    // that the value was set again after the removal.
    const tagKQMotionPathValue kept = owner.At(4.0);
    EXPECT_EQ(kept.x, 1.5);
    EXPECT_EQ(kept.y, 3.0);
    EXPECT_EQ(kept.z, 4.5);
}

TEST_F(MotionPathAnim, KeyQueriesAnswerTheirPathsFinding)
{
    CKq3DMotionPathAnimObject object;
    double t = -1;
    EXPECT_FALSE(object.GetFirstKey(&t)); // not bound
    ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    EXPECT_FALSE(object.GetFirstKey(&t));
    owner.keys[1.0] = {};
    owner.keys[3.0] = {};
    EXPECT_TRUE(object.GetFirstKey(&t));
    EXPECT_EQ(t, 1.0);
    EXPECT_TRUE(object.GetLastKey(&t));
    EXPECT_EQ(t, 3.0);
    // The searches are strict: a key at the given time is not its own neighbour, so there is
    // nothing after 3.0 and nothing before 1.0.
    EXPECT_TRUE(object.GetNextKey(1.0, &t));
    EXPECT_EQ(t, 3.0);
    EXPECT_FALSE(object.GetNextKey(3.0, &t));
    EXPECT_TRUE(object.GetPrevKey(3.0, &t));
    EXPECT_EQ(t, 1.0);
    EXPECT_FALSE(object.GetPrevKey(1.0, &t));
    EXPECT_TRUE(log.empty());
}

TEST_F(MotionPathAnim, TheStateIsTheLowWordWidenedWithItsSign)
{
    CKq3DMotionPathAnimObject object;
    ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    // The path reports 0x12345 | 0x8000 = 0x1A345. Its low word is 0xA345, which is negative as a
    // short, so widening it fills the upper half with ones and gives 0xFFFFA345.
    EXPECT_EQ(object.GetState(0.0), static_cast<short>(0xA345));
    EXPECT_EQ(object.GetStateEx(0.0), 0xFFFFA345u);
}

TEST_F(MotionPathAnim, ClipboardExpressionsAndLinksAreNotSupported)
{
    CKq3DMotionPathAnimObject object;
    ASSERT_EQ(object.Init(7, static_cast<IKQMotionPathAnim*>(&owner)), S_OK);
    wchar_t text[8] = L"x";
    GUID clsid = GUID_NULL;
    // The object is bound to a working path, so these zeros come from the object itself and not
    // from a missing binding. The empty log at the end confirms that the path was not touched.
    EXPECT_EQ(object.CopyAnimation(), 0);
    EXPECT_EQ(object.PasteAnimation(), 0);
    EXPECT_EQ(object.CutKeyToClipDataObject(0, nullptr), 0);
    EXPECT_EQ(object.CopyKeyToClipDataObject(0, nullptr), 0);
    EXPECT_EQ(object.PasteKeyFromClipDataObject(0, nullptr, 0), 0);
    EXPECT_EQ(object.GetStringIdentifier(text, 8), 0);
    EXPECT_EQ(object.GetEffectCLSID(&clsid), 0);
    EXPECT_EQ(object.IsCutCopyEnabled(0), 0);
    EXPECT_EQ(object.OpenExprEditor(), 0);
    EXPECT_EQ(object.SetExpression(L"t"), 0);
    EXPECT_EQ(object.LinkWith(), 0);
    // The base's time slots and identity stay.
    EXPECT_EQ(object.ConvertToLocalTime(5.0), 0.0);
    // The key is the object's own address, so two objects alive at the same time have different
    // keys.
    EXPECT_EQ(object.GetHashKey(), &object);
    object.ReplaceAnimation(0, nullptr);
    EXPECT_TRUE(log.empty());
}

} // namespace

namespace {

using tovaline_test::SlotOf;

// The manager drives the object through the base's table: the braces and the
// time slots sit between InspectOverride and the clipboard slots.
TEST(MotionPathAnimSlots, FollowTheBaseOrder)
{
    using Object = CKq3DMotionPathAnimObject;
    // The positions are counted from GetState, so a virtual method added or moved in between
    // shifts the later ones and shows up here. Callers that go through the base's table would
    // otherwise reach the wrong method.
    const std::size_t first = SlotOf(&Object::GetState);
    EXPECT_EQ(first, 2u); // after the two destructor slots
    EXPECT_EQ(SlotOf(&Object::InspectOverride), first + 19);
    EXPECT_EQ(SlotOf(&Object::OpenBrace), first + 20);
    EXPECT_EQ(SlotOf(&Object::CloseBrace), first + 21);
    EXPECT_EQ(SlotOf(&Object::IsKeyLocked), first + 22);
    EXPECT_EQ(SlotOf(&Object::ConvertToLocalTime), first + 23);
    EXPECT_EQ(SlotOf(&Object::ConvertToGlobalTime), first + 24);
    EXPECT_EQ(SlotOf(&Object::GetLocalGlobalTimeOffset), first + 25);
    EXPECT_EQ(SlotOf(&Object::CutKeyToClipDataObject), first + 26);
    // Four slots lie between this one and CutKeyToClipDataObject. They are not checked by name,
    // but a change in their number would move this one.
    EXPECT_EQ(SlotOf(&Object::IsCutCopyEnabled), first + 31);
    EXPECT_EQ(SlotOf(&Object::GetMetaCurve), first + 32);
    // With GetState in slot 2, this one is in slot 35.
    EXPECT_EQ(SlotOf(&Object::GetHashKey), first + 33);
}

} // namespace
