// Spans of time-based objects: trims, trim modes, the nested object's
// identity, and the owner-driven base time span.
#include <corbel/base_timespan.h>
#include <corbel/com_object.h>
#include <corbel/time_based_object.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class TimeBased : public CKQBaseTimeBasedObject {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

// An owner-driven span that records what it is asked to do.
class OwnedSpan : public CKQBaseTimespan {
public:
    void PropLock() override { ++locks; }
    void PropUnLock() override { --locks; }
    HRESULT SetVariableStartTime() override
    {
        ++variableStarts;
        return S_FALSE;
    }
    void SetVariableDuration() override { ++variableDurations; }
    void PropertyChanged(const GUID& property) override { changes.push_back(property); }
    void SetDirtyState(int dirty) override { dirtied += dirty; }

    int locks = 0;
    int variableStarts = 0;
    int variableDurations = 0;
    int dirtied = 0;
    std::vector<GUID> changes;
};

struct TrimCase {
    bool start; // TrimStart, else TrimEnd
    double delta;
    double expectedStart;
    double expectedDuration;
};

const TrimCase kTrims[] = {
    {true, 1.0, 11.0, 2.0},  {true, 5.0, 13.0, 0.0},   {true, 3.0, 13.0, 0.0},   {true, -2.0, 8.0, 5.0},
    {false, 2.0, 10.0, 5.0}, {false, -3.0, 10.0, 0.0}, {false, -5.0, 10.0, 0.0},
};

TEST(TimeBasedObjectTest, TrimsOnTenForThree)
{
    for (const TrimCase& trim : kTrims) {
        SCOPED_TRACE(trim.delta);
        TimeBased object;
        object.SetStart(10.0);
        object.SetDuration(3.0);
        OwnedSpan span;
        span.OnSetStartTime(10.0);
        span.OnSetDuration(3.0);
        if (trim.start) {
            EXPECT_EQ(object.TrimStart(trim.delta), S_OK);
            EXPECT_EQ(span.OnTrimStart(trim.delta), S_OK);
        } else {
            EXPECT_EQ(object.TrimEnd(trim.delta), S_OK);
            EXPECT_EQ(span.OnTrimEnd(trim.delta), S_OK);
        }
        double start = 0.0;
        double duration = 0.0;
        object.GetStart(&start);
        object.GetDuration(&duration);
        EXPECT_DOUBLE_EQ(start, trim.expectedStart);
        EXPECT_DOUBLE_EQ(duration, trim.expectedDuration);
        span.OnGetStartTime(&start);
        span.OnGetDuration(&duration);
        EXPECT_DOUBLE_EQ(start, trim.expectedStart);
        EXPECT_DOUBLE_EQ(duration, trim.expectedDuration);
    }
}

TEST(TimeBasedObjectTest, ValuesAreStoredAsGivenAndOnlyNullPointersAreRefused)
{
    TimeBased object;
    double value = -1.0;
    tagKQTRIMMODE mode = KQTRIMMODE_NOTRIM;
    object.GetStart(&value);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(object.GetTrimMode(&mode), S_OK);
    EXPECT_EQ(mode, KQTRIMMODE_TRIM);
    EXPECT_EQ(object.SetTrimMode(static_cast<tagKQTRIMMODE>(7)), S_OK);
    object.GetTrimMode(&mode);
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(object.SetStart(std::numeric_limits<double>::quiet_NaN()), S_OK);
    object.GetStart(&value);
    EXPECT_TRUE(std::isnan(value));
    object.SetStart(1.0);
    object.SetDuration(2.0);
    EXPECT_EQ(object.Roll(1.0), E_NOTIMPL);
    EXPECT_EQ(object.CutAtTime(5.0, TRUE), E_NOTIMPL);
    object.GetStart(&value);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(object.GetStart(nullptr), E_POINTER);
    EXPECT_EQ(object.GetTrimMode(nullptr), E_POINTER);
    EXPECT_EQ(object.LockSection(), S_FALSE);

    void* out = &object;
    EXPECT_EQ(object.QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(object.QueryInterface(IID_IKQTimeWindow, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQTimeWindow*>(&object));
    EXPECT_EQ(object.refs, 2u);
}

// A COM object that holds a nested time-based object as a member.
class Outer : public CKQCOMObject {
public:
    class Nested : public CKQNestedTimeBasedObject {
    public:
        explicit Nested(CKQCOMObject& outer) : CKQNestedTimeBasedObject(outer) {}
        Nested(CKQCOMObject& outer, const Nested& other) : CKQNestedTimeBasedObject(outer, other) {}
    };
    Outer() : nested(*this) {}
    Outer(const Outer& other) : CKQCOMObject(other), nested(*this, other.nested) {}
    Nested nested;
};

TEST(TimeBasedObjectTest, ANestedObjectLendsTheOuterObjectItsFacesAndCount)
{
    Outer* outer = new Outer;
    outer->nested.SetStart(4.0);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(outer->nested.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(outer));
    EXPECT_EQ(outer->nested.AddRef(), 3u);
    EXPECT_EQ(outer->nested.Release(), 2u);
    unknown->Release();

    // A copy takes the values under its own outer object.
    Outer* copy = new Outer(*outer);
    double start = 0.0;
    copy->nested.GetStart(&start);
    EXPECT_EQ(start, 4.0);
    ASSERT_EQ(copy->nested.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(copy));
    unknown->Release();
    copy->Release();
    outer->Release();
}

class ComputedSpan : public CKQTimeSpanInterface {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    double OnGetStart() const override { return 42.0; }
    void OnSetStart(double start) override { lastSet = start; }
    double lastSet = 0.0;
};

TEST(TimeBasedObjectTest, TheSpanInterfaceGoesThroughItsHooks)
{
    ComputedSpan span;
    IKQTimeSpan* face = &span;
    double value = 0.0;
    EXPECT_EQ(face->GetStart(&value), S_OK);
    EXPECT_EQ(value, 42.0);
    EXPECT_EQ(face->SetStart(7.5), S_OK);
    EXPECT_EQ(span.lastSet, 7.5);
    EXPECT_EQ(face->SetDuration(3.0), S_OK);
    EXPECT_EQ(face->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(face->GetDuration(nullptr), E_POINTER);
    void* out = &span;
    EXPECT_EQ(face->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(BaseTimespanTest, TheOwnerIsToldOfChangesOnly)
{
    OwnedSpan span;
    EXPECT_EQ(span.OnSetStartTime(0.0), S_FALSE); // the owner's variable result
    EXPECT_EQ(span.variableStarts, 1);
    EXPECT_EQ(span.dirtied, 0);
    EXPECT_TRUE(span.changes.empty());
    EXPECT_EQ(span.OnSetStartTime(10.0), S_FALSE);
    EXPECT_EQ(span.dirtied, 1);
    ASSERT_EQ(span.changes.size(), 1u);
    EXPECT_EQ(span.changes[0], KQPROPID_StartTime);
    EXPECT_EQ(span.OnSetDuration(2.0), S_OK);
    EXPECT_EQ(span.variableDurations, 1);
    EXPECT_EQ(span.changes.back(), KQPROPID_Duration);
    EXPECT_EQ(span.locks, 0);

    double time = 0.0;
    EXPECT_EQ(span.OnInnerToOuter(2.5, &time), S_OK);
    EXPECT_EQ(time, 12.5);
    EXPECT_EQ(span.OnOuterToInner(12.5, &time), S_OK);
    EXPECT_EQ(time, 2.5);
    EXPECT_EQ(span.OnInnerToOuter(2.5, nullptr), E_POINTER);
    EXPECT_EQ(span.OnRoll(1.0), E_NOTIMPL);
}

TEST(BaseTimespanTest, OnlyTheTwoTrimModesAreAccepted)
{
    OwnedSpan span;
    for (LONG refused : {0, 3, 7}) {
        EXPECT_EQ(span.OnSetTrimMode(static_cast<tagKQTRIMMODE>(refused)), E_INVALIDARG);
    }
    EXPECT_TRUE(span.changes.empty());
    tagKQTRIMMODE mode = KQTRIMMODE_NOTRIM;
    span.OnGetTrimMode(&mode);
    EXPECT_EQ(mode, KQTRIMMODE_TRIM);

    span.SetTrimOnResize(0);
    EXPECT_EQ(span.GetTrimOnResize(), 0);
    span.SetTrimOnResize(1);
    EXPECT_EQ(span.GetTrimOnResize(), -1);
    EXPECT_EQ(span.OnSetTrimMode(KQTRIMMODE_TRIM), S_OK); // unchanged, notified all the same
    EXPECT_EQ(span.changes.size(), 3u);
    EXPECT_EQ(span.changes.back(), KQPROPID_TrimMode);
    EXPECT_EQ(span.dirtied, 0);
}

} // namespace
