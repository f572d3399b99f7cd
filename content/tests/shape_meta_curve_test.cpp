// Shape meta-curves over a keyed-path wrapper with the module's undo manager:
// keys set on frames, moved, cut, copied and pasted with scaling, undo and
// redo of the wrapper's whole state, a busy undo manager, damaged clipboard
// buffers, identifiers and listeners.
#include "undo_test_support.h"

#include <corbel/content.h>
#include <corbel/mip_wrapper.h>
#include <corbel/shape_meta_curve.h>
#include <tovaline_testing/content_stand_in.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// The side tells paths apart. Tests give their keys different sides, so comparing a path shows
// which key it came from.
RaskPath2fProp1d SquarePath(float side)
{
    return RaskPath2fProp1d({{0, 0}, {side, 0}, {side, side}, {0, side}}, {}, true);
}

class Listener final : public dovrik_test::StackUnknown<IKQMetaCurveNotifySink, IID_IKQMetaCurveNotifySink> {
public:
    STDMETHODIMP OnMetaCurveChanged(IUnknown*, ULONG flags) override
    {
        ++calls;
        lastFlags = flags;
        return S_OK;
    }
    int calls = 0;
    ULONG lastFlags = 0;
};

// The curve needs an owner that is not null but asks nothing of it in these tests, so a bare
// IUnknown will do.
class Owner final : public dovrik_test::StackUnknown<IUnknown, IID_IUnknown> {};

// An undo client whose undo runs an edit while the manager is busy.
class EditingClient final : public dovrik_test::StackUnknown<IKqUndoClient, IID_IKqUndoClient> {
public:
    // The manager calls this in the middle of its own undo, which is the moment a test needs for
    // an edit while the manager is busy.
    STDMETHODIMP Undo(tagKqUndoEvent*) override
    {
        if (onUndo)
            onUndo();
        return S_OK;
    }
    STDMETHODIMP Redo(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*) override { return E_NOTIMPL; }
    // The event is a member of this object and not allocated, so there is nothing to free.
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return S_OK; }
    std::function<void()> onUndo;
    tagKqUndoEvent event{sizeof(tagKqUndoEvent), GUID_NULL, L"Outer edit", L"Outer edit", 0};
};

class ShapeMetaCurve : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        // The manager follows the application's state from its creation on.
        ASSERT_TRUE(QueryUndoManager());
        StartRecording();
        // PAL has 25 frames a second, so frames lie 0.04 seconds apart. The key times expected
        // below rest on this grid.
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        ASSERT_EQ(CKQMipWrapper::CreateInstance(&wrapper, L"Mask"), S_OK);
        // This still path of side 7 is what SetKey finds and stores while the wrapper has no keys.
        wrapper->SetPathWithoutAnimation(SquarePath(7).Clone());
        ASSERT_EQ(CKQOleShapeMetaCurve::CreateInstance(12, &owner, wrapper, &curve), S_OK);
        ASSERT_EQ(curve->Advise(&listener), S_OK);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp gave up early, so either
        // pointer may still be null.
        if (curve) {
            // The listener is a member of the fixture, and the undo history may keep the curve
            // alive past this release, so the link is cut first.
            curve->Unadvise(&listener);
            curve->Release();
        }
        if (wrapper)
            wrapper->Release();
        // The undo history holds events that hold the curve.
        QueryUndoManager()->Clear();
        KQContentSetContent(nullptr);
        UndoTest::TearDown();
    }
    std::vector<double> Keys(IKQMipWrapper* w = nullptr)
    {
        RaskDoubleArray keys;
        (w ? w : wrapper)->GetAllKeyParameters(&keys);
        return std::vector<double>(keys.GetData(), keys.GetData() + keys.GetSize());
    }
    // Writes to the wrapper directly and not through the curve, so the key gets no undo event of
    // its own.
    void Key(double t, float side)
    {
        RaskPath2fProp1d path = SquarePath(side);
        ASSERT_EQ(wrapper->CreateKey(t, &path), S_OK);
    }
    std::wstring NewestEventName()
    {
        ComPtr<IKqUndoManagerInfo> info;
        EXPECT_EQ(QueryUndoManager()->QueryInterface(IID_IKqUndoManagerInfo, info.put_void()), S_OK);
        BSTR name = nullptr;
        // Index 0 is the newest event. The question mark stands for a failed query and matches no
        // name that a test expects, so the comparison fails visibly.
        if (FAILED(info->GetEventNames(0, &name, nullptr)))
            return L"?";
        std::wstring text = name ? name : L"";
        SysFreeString(name);
        return text;
    }
    RaskPath2fProp1d At(double t)
    {
        RaskPath2fProp1d path;
        wrapper->Eval(t, 0.5, 0.5, &path);
        return path;
    }

    Owner owner;
    Listener listener;
    CKQMipWrapper* wrapper = nullptr;
    CKQOleShapeMetaCurve* curve = nullptr;
};

void ExpectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // Stops this helper before the loop could read past the shorter list. The caller goes on,
    // since a fatal assertion only leaves its own function.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

TEST_F(ShapeMetaCurve, SetKeyStoresTheCurrentPathOnTheFrame)
{
    // At 25 frames a second, 0.405 is frame 10.125, so the key lands on frame 10 at 0.4.
    ASSERT_EQ(curve->SetKey(0.405, -1, FALSE, nullptr), S_OK);
    ExpectTimes(Keys(), {0.4});
    EXPECT_EQ(At(0.4), SquarePath(7));
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastFlags, 1u);
    // A key elsewhere in the same frame merges into one key at the frame time.
    Key(0.41, 3);
    // The times 0.39 and 0.41 are frames 9.75 and 10.25, and both round to frame 10. The keys at
    // 0.4 and 0.41 become one, with side 7 and not the stray key's 3.
    ASSERT_EQ(curve->SetKey(0.39, -1, FALSE, nullptr), S_OK);
    ExpectTimes(Keys(), {0.4});
    EXPECT_EQ(At(0.4), SquarePath(7));

    ULONG count = 0;
    EXPECT_EQ(curve->GetNumKeys(&count), S_OK);
    EXPECT_EQ(count, 1u);
    double time = 0;
    EXPECT_EQ(curve->GetKeyParameter(0, &time), S_OK);
    EXPECT_NEAR(time, 0.4, 1e-9);
    // An index past the last key is answered with S_FALSE, which a check for failure alone would
    // not notice.
    EXPECT_EQ(curve->GetKeyParameter(1, &time), S_FALSE);

    ASSERT_EQ(curve->RemoveKey(0.41, -1, FALSE, nullptr), S_OK);
    // Taking out the last key ends the animation; the wrapper does not stay animated with an empty
    // list.
    EXPECT_EQ(wrapper->IsAnimated(), S_FALSE);
}

TEST_F(ShapeMetaCurve, CopiesPasteScaledToTheirRange)
{
    Key(1.0, 1);
    Key(2.0, 2);
    BYTE* data = nullptr;
    ULONG size = 0;
    // A range without keys yields S_FALSE and no buffer, so there is nothing to free.
    EXPECT_EQ(curve->CopyKeys(3.5, 4.0, 0, &data, &size), S_FALSE);
    EXPECT_EQ(data, nullptr);
    // A range touching a key within 1e-9 includes it.
    ASSERT_EQ(curve->CopyKeys(1.0 + 5e-10, 3.0, 0, &data, &size), S_OK);
    ASSERT_NE(data, nullptr);
    double span = 0;
    std::vector<KQShapeKey> keys;
    ASSERT_EQ(KQReadShapeKeys(data, size, &span, &keys), S_OK);
    EXPECT_EQ(keys.size(), 2u);
    // The stored span is the length of the range asked for, 3.0 less 1.0 + 5e-10, and not the
    // distance of 1.0 between the two keys. Pasting scales by this span.
    EXPECT_DOUBLE_EQ(span, 2.0 - 5e-10);

    struct Case {
        double start, end;
        std::vector<double> expected;
    };
    // Length 2 into length 4 doubles the spacing; start = end keeps it and
    // removes nothing; a range first loses its own keys.
    for (const Case& c : {Case{4, 8, {4, 6, 10}}, Case{6, 6, {5, 6, 7, 10}}}) {
        // Each case gets a fresh target with keys at 5 and 10. Pasting into 4 to 8 removes the 5,
        // scales by 4 / 2 and puts the keys at 4 and 6. Pasting at 6 keeps the spacing of 1,
        // giving 6 and 7 beside the old two.
        CKQMipWrapper* target = nullptr;
        ASSERT_EQ(CKQMipWrapper::CreateInstance(&target, L"Target"), S_OK);
        RaskPath2fProp1d old = SquarePath(9);
        target->CreateKey(5.0, &old);
        target->CreateKey(10.0, &old);
        CKQPropShapeMetaCurve* into = nullptr;
        ASSERT_EQ(CKQPropShapeMetaCurve::CreateInstance(GUID_NULL, 0, &owner, target, &into), S_OK);
        ASSERT_EQ(into->PasteKeys(c.start, c.end, data, size, FALSE, nullptr), S_OK);
        ExpectTimes(Keys(target), c.expected);
        RaskPath2fProp1d path;
        target->Eval(c.start, 0.5, 0.5, &path);
        // The key at the start carries side 1 from the copy, not side 9 from the target's own
        // keys.
        EXPECT_EQ(path, SquarePath(1));
        into->Release();
        target->Release();
    }
    // Pasting leaves the buffer with the caller. It served both cases and is freed once, after the
    // loop.
    CoTaskMemFree(data);

    // A cut takes the keys out; it is recorded for undo.
    ASSERT_EQ(curve->CutKeys(0.5, 1.5, 0, &data, &size, FALSE, nullptr), S_OK);
    ExpectTimes(Keys(), {2.0});
    CoTaskMemFree(data);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    ExpectTimes(Keys(), {1.0, 2.0});
}

TEST_F(ShapeMetaCurve, MovedKeysMergeOntoKeyedFrames)
{
    Key(0.4, 1);
    Key(0.8, 2);
    double times[] = {0.4};
    // A shift of zero changes nothing and is reported as S_FALSE.
    EXPECT_EQ(curve->MoveKeys(times, 1, 0.0, 0.001, FALSE, nullptr), S_FALSE);
    EXPECT_EQ(curve->MoveKeys(nullptr, 1, 0.4, 0.001, FALSE, nullptr), E_POINTER);
    const int before = listener.calls;
    // 0.4 + 0.4 meets the key at 0.8. The moved key wins, so side 1 replaces side 2, and the
    // listener is called once for the whole move.
    ASSERT_EQ(curve->MoveKeys(times, 1, 0.4, 0.001, FALSE, nullptr), S_OK);
    ExpectTimes(Keys(), {0.8});
    EXPECT_EQ(At(0.8), SquarePath(1));
    EXPECT_EQ(listener.calls, before + 1);

    double two[] = {0.8};
    ASSERT_EQ(curve->MoveKeys(two, 1, 0.4, 0.001, TRUE, nullptr), S_OK);
    ExpectTimes(Keys(), {1.2});
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // Undo takes back the latest move only: the key returns to 0.8 and not to the 0.4 it had at
    // first.
    ExpectTimes(Keys(), {0.8});
}

TEST_F(ShapeMetaCurve, UndoAndRedoExchangeTheWholeWrapperState)
{
    // Undo of the first key brings the path without animation back.
    ASSERT_EQ(curve->SetKey(0.4, -1, TRUE, nullptr), S_OK);
    EXPECT_EQ(NewestEventName(), L"Set Shape key");
    Key(0.8, 2);
    RaskMipPath2fProp1d keyed;
    // Keeps the complete keyed state, including the key at 0.8 that has no undo event, to compare
    // with what undo brings back.
    wrapper->GetMipPath(&keyed);
    ASSERT_EQ(curve->RemoveAllKeys(TRUE, nullptr), S_OK);
    EXPECT_EQ(NewestEventName(), L"Remove all Shape keys");
    EXPECT_EQ(wrapper->IsAnimated(), S_FALSE);
    // Without keys the wrapper keeps one still path. Here it is side 2 from the key at 0.8, not
    // the 7 it showed before it was first keyed.
    EXPECT_EQ(At(3.0), SquarePath(2));

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    RaskMipPath2fProp1d restored;
    wrapper->GetMipPath(&restored);
    EXPECT_EQ(restored, keyed);
    EXPECT_EQ(wrapper->IsAnimated(), S_OK);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(wrapper->IsAnimated(), S_FALSE);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // The second undo goes back to the state before SetKey. The key at 0.8 disappears as well,
    // because the whole state is exchanged and not the single key.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(wrapper->IsAnimated(), S_FALSE);
    EXPECT_EQ(At(0.4), SquarePath(7));
    RaskPath2fProp1d still;
    wrapper->GetPathWithoutAnimation(&still);
    EXPECT_EQ(still, SquarePath(7));
}

TEST_F(ShapeMetaCurve, ABusyUndoManagerLeavesTheEditUnrecorded)
{
    ComPtr<IKqUndoManager> manager = QueryUndoManager();
    EditingClient outer;
    // Stays at -1 if the callback never runs or its assertion leaves it early, so either case
    // fails the check below.
    int callsInside = -1;
    outer.onUndo = [&] {
        ASSERT_TRUE(manager->IsBusy());
        const int before = listener.calls;
        // Undo is asked for with TRUE, yet the busy manager cannot take an event. The edit must
        // still succeed and reach the listener.
        EXPECT_EQ(curve->SetKey(0.4, -1, TRUE, nullptr), S_OK);
        callsInside = listener.calls - before;
    };
    ASSERT_EQ(manager->AddEvent(&outer, &outer.event), S_OK);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(callsInside, 1);
    ExpectTimes(Keys(), {0.4});
    // Nothing of the key edit went into the history: the outer edit redoes and is the newest again.
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    ExpectTimes(Keys(), {0.4});
    EXPECT_EQ(NewestEventName(), L"Outer edit");
    // The history refers to a client and an event that are locals here. The Clear in TearDown
    // would come after they are gone.
    manager->Clear();
}

TEST_F(ShapeMetaCurve, DamagedClipboardBuffersAreRefused)
{
    Key(1.0, 1);
    Key(2.0, 2);
    BYTE* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(curve->CopyKeys(1.0, 2.0, 0, &data, &size), S_OK);
    const std::vector<BYTE> good(data, data + size);
    CoTaskMemFree(data);
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<BYTE> bytes;
    };
    // Each case overwrites a few bytes at one offset of an intact buffer and leaves its size
    // alone, so the refusal can be put down to the named fault.
    const std::vector<Case> cases = {
        {"huge count", 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative count", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"span not finite", 4, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}},
        {"path length beyond the end", 20, {0xFF, 0xFF, 0, 0}},
        {"path length below its field", 20, {2, 0, 0, 0}},
        {"empty path", 20, {4, 0, 0, 0}},
        {"path field disagrees with its length", 24, {9, 0, 0, 0}},
    };
    const std::vector<double> before = Keys();
    auto expectRefused = [&](const std::vector<BYTE>& bytes, ULONG n, const std::string& what) {
        EXPECT_EQ(curve->PasteKeys(5.0, 6.0, bytes.data(), n, TRUE, nullptr), E_INVALIDARG) << what;
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        expectRefused(bad, static_cast<ULONG>(bad.size()), c.what);
    }
    // Tries each shorter length from zero up to one byte less than the full size. The bytes stay
    // intact and only the stated size falls short.
    for (ULONG n = 0; n < good.size(); ++n)
        expectRefused(good, n, "short by " + std::to_string(good.size() - n));
    // An exact comparison, since a refused paste must not even rewrite the old key times.
    EXPECT_EQ(Keys(), before);
    // Nothing was recorded: undo finds nothing to undo.
    EXPECT_EQ(Execute(KQCMD_Undo), E_UNEXPECTED);
}

TEST_F(ShapeMetaCurve, IdentifiersNameTheOwnerAndTheProperty)
{
    GUID type{};
    EXPECT_EQ(curve->GetType(&type), S_OK);
    EXPECT_EQ(type, KQMETACURVE_TYPE_Shape);
    GUID clsid{};
    ULONG cookie = 0;
    wchar_t name[341];
    ASSERT_EQ(curve->GetIdentifier(&clsid, &cookie, name, 341), S_OK);
    EXPECT_EQ(clsid, KQMETACURVE_TYPE_Shape);
    EXPECT_EQ(std::wstring(name), L"12");
    // The name "12" would fit into four characters with its terminator, so the call does not judge
    // the size by the text at hand. Callers should pass the full 341.
    EXPECT_EQ(curve->GetIdentifier(nullptr, nullptr, name, 4), E_INVALIDARG);

    const GUID property{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    CKQPropShapeMetaCurve* prop = nullptr;
    ASSERT_EQ(CKQPropShapeMetaCurve::CreateInstance(property, 2, &owner, wrapper, &prop), S_OK);
    ASSERT_EQ(prop->GetIdentifier(nullptr, nullptr, name, 341), S_OK);
    EXPECT_EQ(std::wstring(name), L"{12345678-9ABC-DEF0-0102-030405060708}");
    // The text has 38 characters and a terminator, 39 in all, yet with room for 40 the call
    // succeeds and leaves the name empty. A caller has to look at the name as well as the result.
    ASSERT_EQ(prop->GetIdentifier(nullptr, nullptr, name, 40), S_OK);
    EXPECT_EQ(std::wstring(name), L"");
    EXPECT_EQ(prop->HasTempValue(), S_FALSE);
    prop->Release();

    CKQOleShapeMetaCurve* none = nullptr;
    EXPECT_EQ(CKQOleShapeMetaCurve::CreateInstance(1, nullptr, wrapper, &none), E_POINTER);
    EXPECT_EQ(CKQOleShapeMetaCurve::CreateInstance(1, &owner, nullptr, &none), E_POINTER);
}

} // namespace
