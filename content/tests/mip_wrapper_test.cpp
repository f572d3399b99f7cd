// The keyed-path wrapper with the module's temporary-value manager: keys and
// the path without animation, the temporary path, edit braces, the buffer form
// and its damaged variants, identifiers, the sink list, and evaluation from
// several threads while keys change.
#include "undo_test_support.h"

#include <corbel/content.h>
#include <corbel/mip_wrapper.h>
#include <corbel/shape_meta_curve.h>
#include <corbel/sink_helper.h>
#include <tovaline_testing/content_stand_in.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using platform::ComPtr;

namespace {

RaskPath2fProp1d Square(float side)
{
    // Each corner carries a tenth of the side as its property, so Square(2) has corners up to (2,
    // 2) and properties of 0.2. The threading test relies on this link to spot a path mixed from
    // two keys.
    return RaskPath2fProp1d({{0, 0}, {side, 0}, {side, side}, {0, side}}, std::vector<float>(4, side / 10), true);
}

// Counts the wrapper's notifications and keeps the last value.
class MipCountingSink final : public dovrik_test::StackUnknown<IKqNotifySink, IID_IKqNotifySink> {
public:
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        ++calls;
        lastName = name ? name : L"";
        // The states are -2 before the first call, -1 for a call without a boolean, and otherwise
        // the raw boolVal. The tests that expect 1 thus rely on the wrapper storing 1 and not
        // VARIANT_TRUE, which is -1.
        lastValue = count && values && values[0].vt == VT_BOOL ? values[0].boolVal : -1;
        if (onNotify)
            onNotify();
        return S_OK;
    }
    std::atomic<int> calls{0};
    std::wstring lastName;
    int lastValue = -2;
    // Runs inside the notification, after the count is raised. The sink list test uses it to
    // change the list while it is being walked.
    std::function<void()> onNotify;
};

struct WrapperPtr {
    CKQMipWrapper* p = nullptr;
    // Takes over the reference CreateInstance returns, and the destructor gives it back. If
    // creation fails, p stays null and the destructor skips the release.
    explicit WrapperPtr(const wchar_t* id = L"Mask Path") { EXPECT_EQ(CKQMipWrapper::CreateInstance(&p, id), S_OK); }
    ~WrapperPtr()
    {
        if (p)
            p->Release();
    }
    CKQMipWrapper* operator->() const { return p; }
};

std::vector<BYTE> Written(CKQMipWrapper* wrapper)
{
    ULONG size = 0;
    // The size is asked for first and the write must then fill exactly that many bytes. The
    // truncation test depends on this, as it counts down from the length returned here.
    EXPECT_EQ(wrapper->GetBufferSize(&size), S_OK);
    std::vector<BYTE> buffer(size);
    ULONG written = 0;
    EXPECT_EQ(wrapper->WriteToBuffer(buffer.data(), size, &written), S_OK);
    EXPECT_EQ(written, size);
    return buffer;
}

RaskPath2fProp1d EvalAt(CKQMipWrapper* wrapper, double t)
{
    RaskPath2fProp1d path;
    EXPECT_EQ(wrapper->Eval(t, 0.5, 0.5, &path), S_OK);
    return path;
}

// Fixture with a shell and a 25 fps content. The frame rate matters where a tolerance of -1 is
// passed, which stands for half a frame, here 0.02 s.
class MipWrapper : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
    }
    void TearDown() override
    {
        // The content is taken away before the base class tears down what it was installed on, in
        // the reverse order of SetUp.
        KQContentSetContent(nullptr);
        UndoTest::TearDown();
    }
    ComPtr<IKQTemporaryValueManager> Manager()
    {
        ComPtr<IKQTemporaryValueManager> manager;
        EXPECT_EQ(KQGetTemporaryValueManager(manager.put_void()), S_OK);
        return manager;
    }
};

TEST_F(MipWrapper, ANewWrapperIsUnanimatedWithAnEmptyPath)
{
    WrapperPtr w;
    EXPECT_EQ(w->IsAnimated(), S_FALSE);
    // The outputs start with values the wrapper must replace: 9 has to become 0, and the square
    // has to become an empty path. Untouched outputs would fail the checks.
    ULONG keys = 9;
    EXPECT_EQ(w->GetNumKeys(&keys), S_OK);
    EXPECT_EQ(keys, 0u);
    double p = 0;
    EXPECT_EQ(w->GetSmallestKeyParameter(&p), S_FALSE);
    RaskPath2fProp1d still = Square(3);
    EXPECT_EQ(w->GetPathWithoutAnimation(&still), S_OK);
    EXPECT_EQ(still.GetNumPoints(), 0u);
    // Editing keys that do not exist is not an error: the wrapper reports S_FALSE, while a missing
    // path or output pointer gives E_POINTER.
    EXPECT_EQ(w->RemoveKey(0, 0), S_FALSE);
    EXPECT_EQ(w->RemoveKeys(0, 1, 0, 0), S_FALSE);
    EXPECT_EQ(w->ScaleKeyParameterAxis(2), S_FALSE);
    EXPECT_EQ(w->IsKey(0, 1), S_FALSE);
    EXPECT_EQ(w->CreateKey(0, nullptr), E_POINTER);
    EXPECT_EQ(w->Eval(0, 0.5, 0.5, nullptr), E_POINTER);
}

TEST_F(MipWrapper, RemovingTheLastKeyKeepsItsPath)
{
    WrapperPtr w;
    RaskPath2fProp1d two = Square(2);
    ASSERT_EQ(w->CreateKey(1.0, &two), S_OK);
    EXPECT_EQ(w->IsAnimated(), S_OK);
    // A removal that finds no key leaves the wrapper animated.
    EXPECT_EQ(w->RemoveKey(5.0, 0), S_FALSE);
    EXPECT_EQ(w->IsAnimated(), S_OK);
    // Taking away the last key ends the animation, and the path of that key becomes the still
    // path. Without this the shape would vanish; now it is the same at any time, such as 7.0.
    EXPECT_EQ(w->RemoveKey(1.0, 0), S_OK);
    EXPECT_EQ(w->IsAnimated(), S_FALSE);
    RaskPath2fProp1d still;
    ASSERT_EQ(w->GetPathWithoutAnimation(&still), S_OK);
    EXPECT_EQ(still, two);
    EXPECT_EQ(EvalAt(w.p, 7.0), two);
}

TEST_F(MipWrapper, RemovingEveryKeyKeepsThePathOfTheLargest)
{
    struct Case {
        double low, high;
        int excludeHigh;
        bool animatedAfter;
    };
    // The keys are at 0, 1 and 2 with sides 1, 2 and 3. The range -1 to 5 covers them, and 0 to 2
    // includes both ends. Excluding the high end spares the key at 2, so the wrapper stays
    // animated.
    for (const Case& c : {Case{-1, 5, 0, false}, Case{0, 2, 0, false}, Case{0, 2, 1, true}}) {
        WrapperPtr w;
        for (int i = 0; i < 3; ++i) {
            RaskPath2fProp1d path = Square(static_cast<float>(i + 1));
            ASSERT_EQ(w->CreateKey(i, &path), S_OK);
        }
        EXPECT_EQ(w->RemoveKeys(c.low, c.high, 0, c.excludeHigh), S_OK);
        EXPECT_EQ(w->IsAnimated() == S_OK, c.animatedAfter) << c.high << " " << c.excludeHigh;
        if (!c.animatedAfter) {
            RaskPath2fProp1d still;
            w->GetPathWithoutAnimation(&still);
            // The path kept is that of the key at 2, the largest time, and not that of the first
            // key removed.
            EXPECT_EQ(still, Square(3));
        }
    }
}

TEST_F(MipWrapper, IsKeyLooksInsideTheHalfFrameBounds)
{
    // 25 frames a second: the frame at 0.4 s spans (0.38, 0.42).
    struct Case {
        double key;
        double tolerance;
        HRESULT expected;
    };
    // The bounds themselves do not count, so 0.42 is already outside. An explicit tolerance
    // replaces the half frame: the key at 0.415 is 0.015 away from 0.4, beyond 0.01 but within
    // 0.02.
    for (const Case& c : {Case{0.415, -1, S_OK}, Case{0.385, -1, S_OK}, Case{0.42, -1, S_FALSE},
                          Case{0.43, -1, S_FALSE}, Case{0.415, 0.01, S_FALSE}, Case{0.415, 0.02, S_OK}}) {
        WrapperPtr w;
        RaskPath2fProp1d path = Square(1);
        // The key keeps its exact time and is not moved to the frame; otherwise the case with a
        // tolerance of 0.01 would find it at 0.4.
        ASSERT_EQ(w->CreateKey(c.key, &path), S_OK);
        EXPECT_EQ(w->IsKey(0.4, c.tolerance), c.expected) << c.key << " " << c.tolerance;
    }
    // A removal with tolerance -1 takes the key within the half frame.
    WrapperPtr w;
    RaskPath2fProp1d path = Square(1);
    w->CreateKey(0.415, &path);
    w->CreateKey(2.0, &path);
    // The key at 0.415 goes although the call names 0.4, and the one at 2.0 is out of reach, which
    // leaves one key.
    EXPECT_EQ(w->RemoveKey(0.4, -1), S_OK);
    ULONG keys = 0;
    w->GetNumKeys(&keys);
    EXPECT_EQ(keys, 1u);
}

TEST_F(MipWrapper, ATemporaryPathWinsAtItsTimeUntilTheNextChange)
{
    WrapperPtr w;
    MipCountingSink sink;
    ASSERT_EQ(w->RegisterForNotify(&sink), S_OK);
    RaskRect2f rect(1, 1, 5, 3);
    // A temporary path needs an animated wrapper, so the same rectangle is refused here and
    // accepted once two keys exist.
    EXPECT_EQ(w->SetTempPath(0.5, &rect), E_FAIL);
    EXPECT_EQ(w->SetTempPath(0.5, nullptr), E_FAIL);

    RaskPath2fProp1d one = Square(1), two = Square(2);
    w->CreateKey(0.0, &one);
    w->CreateKey(1.0, &two);
    ASSERT_EQ(w->SetTempPath(0.5, &rect), S_OK);
    const RaskPath2fProp1d rectPath{RaskPath2f(rect)};
    EXPECT_EQ(EvalAt(w.p, 0.5), rectPath);
    // The temporary path answers for times a tiny distance from its own: 5e-10 s away still hits
    // it, and 2e-9 s away gives the interpolated keys again.
    EXPECT_EQ(EvalAt(w.p, 0.5 + 5e-10), rectPath);
    const RaskPath2fProp1d between = EvalAt(w.p, 0.5 + 2e-9);
    ASSERT_EQ(between.GetNumPoints(), 4u);
    // Halfway between the squares of side 1 and 2 the far corner is at 1.5. The extra 2e-9 s is
    // too small to show in a float.
    EXPECT_FLOAT_EQ(between.Points()[2].x, 1.5f);
    double t = 0;
    EXPECT_EQ(w->GetTempPathTime(&t), S_OK);
    EXPECT_EQ(t, 0.5);
    // Setting the temporary path notifies with 0; the value 1 is kept for a notification that
    // reports one discarded.
    EXPECT_EQ(sink.lastValue, 0);

    // The next key discards it, and says so.
    RaskPath2fProp1d three = Square(3);
    // The count is taken just before the edit, to show that adding the key and dropping the
    // temporary path make one notification together and not two.
    const int before = sink.calls;
    ASSERT_EQ(w->CreateKey(2.0, &three), S_OK);
    EXPECT_EQ(sink.calls, before + 1);
    EXPECT_EQ(sink.lastValue, 1);
    EXPECT_EQ(sink.lastName, L"Mask Path");
    EXPECT_EQ(w->GetTempPathTime(&t), S_FALSE);
    // S_FALSE means the manager no longer lists the wrapper: discarding the path also took it off
    // the manager's list, so a later flush will not come back to it.
    EXPECT_EQ(Manager()->UnregisterTemporaryValue(w.p), S_FALSE);

    // The manager's flush drops a temporary path the same way.
    ASSERT_EQ(w->SetTempPath(1.5, &rect), S_OK);
    // Here the manager starts the removal and the wrapper has to pass it on, so the sink hears 1
    // although no key was edited.
    ASSERT_EQ(Manager()->FlushTemporaryValues(), S_OK);
    EXPECT_EQ(w->GetTempPathTime(&t), S_FALSE);
    EXPECT_EQ(sink.lastValue, 1);
    // A later change with nothing discarded carries 0.
    w->CreateKey(3.0, &three);
    EXPECT_EQ(sink.lastValue, 0);
    w->UnregisterForNotify(&sink);
}

TEST_F(MipWrapper, EditsInsideABraceNotifyOnceWhenItCloses)
{
    WrapperPtr w;
    MipCountingSink sink;
    w->RegisterForNotify(&sink);
    EXPECT_EQ(w->GetBraceModes(), 0u);
    // With no brace open the null pointer is not an error, and the answer is simply S_FALSE.
    EXPECT_EQ(w->GetNumBraces(nullptr), S_FALSE);
    w->OpenBrace(2);
    w->OpenBrace(2);
    // Two braces of mode 2 still give 2 and not 4, so the modes are combined and not added up. The
    // number of braces is counted separately.
    EXPECT_EQ(w->GetBraceModes(), 2u);
    ULONG braces = 0;
    EXPECT_EQ(w->GetNumBraces(&braces), S_OK);
    EXPECT_EQ(braces, 2u);
    RaskPath2fProp1d path = Square(1);
    w->CreateKey(0, &path);
    w->CreateKey(1, &path);
    RaskTransfo4 m;
    // This is the third edit held back by the braces. Closing the inner one still sends nothing;
    // closing the outer one sends a single notification for all three.
    w->Transform(&m);
    EXPECT_EQ(sink.calls, 0);
    w->CloseBrace();
    EXPECT_EQ(sink.calls, 0);
    w->CloseBrace();
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(w->GetBraceModes(), 0u);
    // Taking a path without animation removes the keys in one notification.
    w->SetPathWithoutAnimation(Square(5).Clone());
    EXPECT_EQ(sink.calls, 2);
    EXPECT_EQ(w->IsAnimated(), S_FALSE);
    EXPECT_EQ(EvalAt(w.p, 0), Square(5));
    w->UnregisterForNotify(&sink);
}

TEST_F(MipWrapper, TransformsReachEveryKeyOrThePathWithoutAnimation)
{
    RaskTransfo4 m;
    // Doubles x and y, so the corner at (1, 1) moves to (2, 2) and the one at (3, 3) to (6, 6).
    // Both keys are checked, since a transform that stopped at the first would leave 3 at time 1.
    m.Scale(2, 2, 1);
    WrapperPtr still;
    still->SetPathWithoutAnimation(Square(1).Clone());
    EXPECT_EQ(still->Transform(&m), S_OK);
    EXPECT_EQ(EvalAt(still.p, 0).Points()[2].x, 2.0f);

    WrapperPtr keyed;
    RaskPath2fProp1d one = Square(1), three = Square(3);
    keyed->CreateKey(0, &one);
    keyed->CreateKey(1, &three);
    EXPECT_EQ(keyed->Transform(&m), S_OK);
    EXPECT_EQ(EvalAt(keyed.p, 0).Points()[2].y, 2.0f);
    EXPECT_EQ(EvalAt(keyed.p, 1).Points()[2].y, 6.0f);
    EXPECT_EQ(keyed->Transform(nullptr), E_POINTER);
}

TEST_F(MipWrapper, TheBufferFormReproducesTheState)
{
    WrapperPtr keyed;
    RaskPath2fProp1d one = Square(1), two = Square(2);
    keyed->CreateKey(0.25, &one);
    keyed->CreateKey(1.5, &two);
    WrapperPtr still;
    still->SetPathWithoutAnimation(new RaskPath2fProp1d(RaskPath2f(RaskOval2f(3, 3, 2, 1))));
    for (CKQMipWrapper* source : {keyed.p, still.p}) {
        const std::vector<BYTE> buffer = Written(source);
        WrapperPtr copy;
        ULONG read = 0;
        ASSERT_EQ(copy->ReadFromBuffer(buffer.data(), static_cast<ULONG>(buffer.size()), &read), S_OK);
        // The number of bytes read must equal the buffer's length, so that a reader of a larger
        // stream can continue right after this form.
        EXPECT_EQ(read, buffer.size());
        EXPECT_EQ(copy->IsAnimated(), source->IsAnimated());
        ULONG a = 0, b = 0;
        source->GetNumKeys(&a);
        copy->GetNumKeys(&b);
        EXPECT_EQ(a, b);
        // The times lie before the first key, on both keys, between them and after the last, so
        // interpolation and the ends are compared too. The results must match exactly, not
        // approximately.
        for (double t : {0.0, 0.25, 1.0, 1.5, 3.0})
            EXPECT_EQ(EvalAt(copy.p, t), EvalAt(source, t)) << t;
        EXPECT_EQ(Written(copy.p), buffer);
    }
    // The unanimated form starts with a zero marker, then the path's own form.
    const std::vector<BYTE> buffer = Written(still.p);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 4), std::vector<BYTE>(4, 0));
    // The form has 4 bytes for the marker, 4 for the path's length, 8 for the path's head, whose
    // point count sits at offset 12, and 12 per point for x, y and the property as floats.
    EXPECT_EQ(buffer.size(), 4 + 4 + 8 + 12u * kRaskOvalPoints);
    // A buffer too small to hold the form is refused.
    std::vector<BYTE> small(buffer.size() - 1);
    // One byte less than needed is the tightest case and must already be refused, before anything
    // could be written past the end.
    ULONG written = 0;
    EXPECT_EQ(still->WriteToBuffer(small.data(), static_cast<ULONG>(small.size()), &written), E_INVALIDARG);
}

TEST_F(MipWrapper, DamagedBuffersAreRefusedAndChangeNothing)
{
    WrapperPtr source;
    RaskPath2fProp1d one = Square(1), two = Square(2);
    source->CreateKey(0, &one);
    source->CreateKey(1, &two);
    const std::vector<BYTE> animated = Written(source.p);
    WrapperPtr plain;
    plain->SetPathWithoutAnimation(Square(4).Clone());
    const std::vector<BYTE> unanimated = Written(plain.p);

    struct Case {
        const char* what;
        // Points at one of the two valid buffers above, which outlive the cases. `bytes` is laid
        // over a copy of it at offset `at`, so one field is damaged and the rest stays valid.
        const std::vector<BYTE>* base;
        std::size_t at;
        std::vector<BYTE> bytes;
    };
    const std::vector<Case> cases = {
        {"animated body length beyond the end", &animated, 0, {0xFF, 0xFF, 0, 0}},
        {"huge key count", &animated, 4, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative key count", &animated, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"key path length beyond the end", &animated, 16, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"path length beyond the end", &unanimated, 4, {0xFF, 0, 0, 0}},
        {"empty path body", &unanimated, 4, {0, 0, 0, 0}},
        {"empty key path body", &animated, 16, {0, 0, 0, 0}},
        {"huge point count", &unanimated, 12, {0xFF, 0xFF, 0xFF, 0x0F}},
        {"negative point count", &unanimated, 12, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // The target holds a key of its own, so a refused read that had cleared or half replaced the
    // state would show when it is written out again.
    WrapperPtr target;
    RaskPath2fProp1d three = Square(3);
    target->CreateKey(0.5, &three);
    MipCountingSink sink;
    target->RegisterForNotify(&sink);
    const std::vector<BYTE> before = Written(target.p);
    auto expectRefused = [&](const std::vector<BYTE>& bytes, ULONG size, const std::string& what) {
        // The marker 77 must survive: a refused read may not report a number of bytes. The size is
        // passed apart from the vector so that a shortened buffer can be tried without cutting the
        // data.
        ULONG read = 77;
        EXPECT_EQ(target->ReadFromBuffer(bytes.data(), size, &read), E_INVALIDARG) << what;
        EXPECT_EQ(read, 77u) << what;
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bad = *c.base;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        expectRefused(bad, static_cast<ULONG>(bad.size()), c.what);
    }
    // Tries every shorter length of both forms, from 0 to one byte less than the whole. At length
    // 0 the pointer is still valid, which is why the answer is E_INVALIDARG and not the E_POINTER
    // of a null buffer.
    for (const std::vector<BYTE>* base : {&animated, &unanimated})
        for (std::size_t size = 0; size < base->size(); ++size)
            expectRefused(*base, static_cast<ULONG>(size), "short by " + std::to_string(base->size() - size));
    EXPECT_EQ(Written(target.p), before);
    // None of the refused reads may notify, since the sink would then react to a change that did
    // not happen.
    EXPECT_EQ(sink.calls, 0);
    ULONG read = 0;
    EXPECT_EQ(target->ReadFromBuffer(nullptr, 4, &read), E_POINTER);
    target->UnregisterForNotify(&sink);
}

TEST_F(MipWrapper, IdentifiersAreCutToTheirBuffers)
{
    const std::wstring ten = L"abcdefghij";
    WrapperPtr w(ten.c_str());
    wchar_t buffer[100];
    ASSERT_EQ(w->GetIdentifier(buffer, 10), S_OK);
    // The size includes the closing null, so 10 leaves room for nine characters. The longer text
    // is cut and the call still succeeds, while a size of 0 has no room even for the null and is
    // refused.
    EXPECT_EQ(std::wstring(buffer), ten.substr(0, 9));
    EXPECT_EQ(w->GetIdentifier(buffer, 0), E_INVALIDARG);
    const std::wstring hundred(100, L'x');
    EXPECT_EQ(w->SetIdentifier(hundred.c_str()), S_OK);
    ASSERT_EQ(w->GetIdentifier(buffer, 100), S_OK);
    // The buffer could hold 99 characters, so the cut to 79 happened when the identifier was set.
    // SetIdentifier reports S_OK all the same.
    EXPECT_EQ(std::wcslen(buffer), 79u);
}

TEST_F(MipWrapper, AClonePassesTheWholeStateOn)
{
    WrapperPtr w(L"Outline");
    RaskPath2fProp1d one = Square(1), two = Square(2);
    w->CreateKey(0, &one);
    w->CreateKey(1, &two);
    RaskOval2f oval(0, 0, 1, 1);
    // The temporary path is not among the keys, so it is checked apart from them: the keys through
    // GetMipPath, the temporary path by its time, and then the identifier.
    ASSERT_EQ(w->SetTempPath(0.5, &oval), S_OK);
    ComPtr<IKQMipWrapper> copy;
    ASSERT_EQ(w->Clone(copy.put()), S_OK);
    RaskMipPath2fProp1d a, b;
    w->GetMipPath(&a);
    copy->GetMipPath(&b);
    EXPECT_EQ(a, b);
    double t = 0;
    EXPECT_EQ(copy->GetTempPathTime(&t), S_OK);
    EXPECT_EQ(t, 0.5);
    wchar_t name[20];
    copy->GetIdentifier(name, 20);
    EXPECT_EQ(std::wstring(name), L"Outline");
}

// ---- The sink list -----------------------------------------------------------------

class RecordingHelper final : public CKQSinkHelper<IKqNotifySink> {
public:
    using CKQSinkHelper::CKQSinkHelper;
    HRESULT NotifyThisSink(IKqNotifySink* sink, void*) override
    {
        // The sink is noted before it is called, so the order in `called` is the order of the walk
        // even if the sink changes the list meanwhile.
        called.push_back(sink);
        return sink->Notify(L"x", 0, nullptr);
    }
    std::vector<IKqNotifySink*> called;
};

TEST(SinkHelper, AdviseOnceAndSkipTheExceptedAndTheRemoved)
{
    // The helper is given the address of the lock, so the lock is declared first and outlives it.
    CRITICAL_SECTION lock;
    RecordingHelper helper(&lock);
    MipCountingSink a, b, c;
    EXPECT_EQ(helper.Advise(&a), S_OK);
    EXPECT_EQ(helper.Advise(&a), S_FALSE);
    EXPECT_EQ(helper.Advise(nullptr), E_INVALIDARG);
    EXPECT_EQ(helper.Unadvise(&b), S_FALSE);
    helper.Advise(&b);
    helper.Advise(&c);
    // a removes c while it is told: c is not called afterwards.
    a.onNotify = [&] { helper.Unadvise(&c); };
    // b is passed over as the exception. a comes before c in the list and removes it during its
    // own call, so the walk must check that a sink is still listed before calling it.
    EXPECT_EQ(helper.NotifyAllSinksExcept(&b, nullptr), S_OK);
    EXPECT_EQ(helper.called, std::vector<IKqNotifySink*>{&a});
    EXPECT_EQ(b.calls, 0);
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(a.Refs(), 1u);
    helper.called.clear();
    // a's hook runs again and finds c already gone, which does no harm. The sinks are called in
    // the order in which they were advised.
    EXPECT_EQ(helper.NotifyAllSinks(nullptr), S_OK);
    EXPECT_EQ(helper.called, (std::vector<IKqNotifySink*>{&a, &b}));
    RecordingHelper copy(helper);
    // S_FALSE shows that b is already listed in the copy, so copying a helper copies its list of
    // sinks.
    EXPECT_EQ(copy.Advise(&b), S_FALSE);
}

// ---- Threads -------------------------------------------------------------------------

class CurveListener final : public dovrik_test::StackUnknown<IKQMetaCurveNotifySink, IID_IKQMetaCurveNotifySink> {
public:
    STDMETHODIMP OnMetaCurveChanged(IUnknown*, ULONG) override
    {
        ++calls;
        return S_OK;
    }
    std::atomic<int> calls{0};
};

TEST_F(MipWrapper, ThreadsEvaluateWholeKeysWhileKeysChange)
{
    WrapperPtr w;
    MipCountingSink sink;
    w->RegisterForNotify(&sink);
    // A shape meta-curve passes every change on to its listener from the writer's thread.
    dovrik_test::StackUnknown<IUnknown, IID_IUnknown> owner;
    CKQOleShapeMetaCurve* curve = nullptr;
    ASSERT_EQ(CKQOleShapeMetaCurve::CreateInstance(3, &owner, w.p, &curve), S_OK);
    CurveListener listener;
    // The listener is attached before the first key is created, so the two keys below are part of
    // its count as well as of the sink's.
    curve->Advise(&listener);
    RaskPath2fProp1d first = Square(1);
    // Both keys exist before the readers start, so a reader cannot meet an empty wrapper and count
    // it as torn.
    w->CreateKey(0, &first);
    w->CreateKey(1, &first);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            while (!done) {
                RaskPath2fProp1d path;
                // The readers ask for the exact times of the keys, two threads for each. Between
                // the keys a blend of two squares would be correct, and a mix could not be told
                // from it.
                w->Eval(r % 2 ? 0.0 : 1.0, 0.5, 0.5, &path);
                // Every key is a whole square: all sides equal and its
                // property a tenth of the side.
                const auto& p = path.Points();
                // A path without four points gets -1, and the test of the size comes first in the
                // condition, so the corners are not indexed when they are missing. The property
                // compares exactly because Square computes it with the same division.
                const float side = p.size() == 4 ? p[1].x : -1;
                if (p.size() != 4 || p[2].x != side || p[2].y != side || p[3].y != side ||
                    path.Properties()[0] != side / 10)
                    ++torn;
            }
        });
    std::thread writer([&] {
        // Runs from 2 to 399, which makes 398 changes, even numbers at time 0 and odd ones at time
        // 1. They replace the path of an existing key, so the number of keys stays at two.
        for (int i = 2; i < 400; ++i) {
            RaskPath2fProp1d path = Square(static_cast<float>(i));
            w->CreateKey(i % 2, &path);
        }
        done = true;
    });
    // The writer is joined first because it sets `done`, and the readers loop until they see it.
    // The counters are compared after both joins, when no thread is running any more.
    writer.join();
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
    // Two keys from the setup and 398 from the writer: without a brace each change is notified on
    // its own, and the meta-curve passes on the same number.
    EXPECT_EQ(sink.calls, 2 + 398);
    EXPECT_EQ(listener.calls, 2 + 398);
    curve->Unadvise(&listener);
    // The curve was created over the wrapper and the owner, so it is released by hand while both
    // still exist.
    curve->Release();
    w->UnregisterForNotify(&sink);
}

} // namespace
