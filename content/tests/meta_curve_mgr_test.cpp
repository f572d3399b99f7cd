// The meta-curve manager over real meta-curves and variables: the summary on
// the global timeline, key edits fanned out under one undo step, the
// interactive move, copy, cut and paste between two managers, members, and
// the deferred notifications of its listeners.
#include "undo_test_support.h"

#include <corbel/anim_object.h>
#include <corbel/anim_undo.h>
#include <corbel/animation_curves.h>
#include <corbel/fcurve.h>
#include <corbel/meta_curve.h>
#include <corbel/meta_curve_mgr.h>
#include <corbel/time_manager.h>
#include <corbel/xthread_notifier.h>

#include <platform/window_messages.h>

#include <tovaline_testing/content_stand_in.h>

#include <QApplication>

#include <map>
#include <memory>
#include <vector>

using platform::ComPtr;

namespace meta_curve_mgr_test {

// Frames of the 25 fps project.
double F(double n)
{
    // One frame lasts 0.04 s, so F(30) is 1.2 s and half a frame is 0.02 s. The small offsets
    // added to F() in the tests, such as 0.015 or 0.011, stay below that half frame on purpose.
    return n * 0.04;
}

using Listener = dovrik_test::MetaCurveListener;

// One animated value: a variable and the ownerless meta-curve over it.
struct Value {
    ComPtr<IKQVarDoubleToDouble2> variable;
    // The curve is made from the variable's IFCurve face, so an edit through either one shows in
    // the other. That is why Keys() can read through the curve while At() reads the variable.
    ComPtr<IKQMetaCurve> curve;

    std::vector<double> Keys() const
    {
        std::vector<double> keys;
        // The count starts at zero and the results are not checked here, so a failing GetNumKeys
        // yields an empty list and shows up as a size mismatch in ExpectTimes.
        ULONG n = 0;
        curve->GetNumKeys(&n);
        for (ULONG i = 0; i < n; ++i) {
            double t = 0.0;
            curve->GetKeyParameter(i, &t);
            keys.push_back(t);
        }
        return keys;
    }
    double At(double t) const
    {
        double v = 0.0;
        variable->GetValueAt(t, &v);
        return v;
    }
};

void ExpectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // The sizes must match before the loop indexes `expected`. A failed ASSERT returns from this
    // helper only; the calling test carries on. Times are compared with a tolerance because
    // multiplying by 0.04 and adding offsets rounds.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "key " << i;
}

// A value named `id` with a key of value `value + i` at each time.
Value NewValue(long id, std::vector<double> keys, double value = 1.0)
{
    Value v;
    // The function returns a value, and ASSERT macros need a void function, so the failures are
    // reported with EXPECT and creation goes on.
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, v.variable.put_void()), S_OK);
    EXPECT_EQ(v.variable->CreateStdCurve(0.0, 3, L"Bezier"), S_OK);
    // The values count up from `value`: keys {F(30), F(60)} with value 5.0 give 5.0 at F(30) and
    // 6.0 at F(60).
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(v.variable->SetKey(keys[i], value + static_cast<double>(i), 0.0, nullptr), S_OK);
    ComPtr<IFCurve> face;
    EXPECT_EQ(v.variable->QueryInterface(IID_IFCurve, face.put_void()), S_OK);
    CKQOwnerlessMetaCurve* curve = nullptr;
    EXPECT_EQ(CKQOwnerlessMetaCurve::CreateInstance(id, face.get(), &curve), S_OK);
    // CreateInstance returns a reference the caller owns. The false makes the pointer take that
    // reference over instead of adding a second one, which would keep the curve alive for good.
    v.curve = ComPtr<IKQMetaCurve>(curve, false);
    return v;
}

// Fixture with the surroundings a manager uses: a shell with an undo manager that is recording, a
// 25 fps content, a registered cross-thread notifier and the time manager. Tests make their own
// managers and move the timeline through SetTimelineOffset.
class MetaCurveMgr : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        m_undo = QueryUndoManager();
        ASSERT_TRUE(m_undo);
        StartRecording();
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        ComPtr<IKQXThreadNotifier> notifier;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier, notifier.put_void()), S_OK);
        // The notifier is registered under its class identifier so that code elsewhere can look it
        // up. The local pointer goes out of scope at the end of SetUp, so the registration has to
        // keep the object.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, notifier.get()), S_OK);
        ASSERT_EQ(KQGetTimeManager(m_time.put()), S_OK);
    }
    void TearDown() override
    {
        // The time manager is obtained from a global getter, so an offset left behind by one test
        // would shift the global times of the next. Format and offset are put back to zero before
        // the pointer is dropped.
        m_time->SetDisplayFormat(0);
        m_time->SetOffsetToRoot(0.0);
        m_time.reset();
        // Delivers what is still queued, which lets go of the managers held by pending
        // notifications while the listeners, the undo manager and the content still exist.
        // Clearing the undo steps and removing the content come after this.
        platform::PumpMessages();
        m_undo->Clear();
        m_undo.reset();
        KQContentSetContent(nullptr);
        UndoTest::TearDown();
    }
    ComPtr<IKQMetaCurveMgr> NewManager()
    {
        ComPtr<IKQMetaCurveMgr> manager;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQMetaCurveMgr, IID_IKQMetaCurveMgr, manager.put_void()), S_OK);
        return manager;
    }
    void Add(IKQMetaCurveMgr* manager, std::vector<const Value*> values)
    {
        std::vector<IKQMetaCurve*> curves;
        for (const Value* v : values)
            curves.push_back(v->curve.get());
        // With FALSE the manager does not compare names before adding, so the caller must pass
        // curves with different identifiers if it wants each name once.
        ASSERT_EQ(manager->AddCurves(curves.data(), static_cast<ULONG>(curves.size()), FALSE, nullptr), S_OK);
    }
    // Works for a single curve as well as for a manager, since a manager is a meta-curve itself.
    // Unlike Value::Keys it also checks the result codes.
    static std::vector<double> Keys(IKQMetaCurve* curve)
    {
        std::vector<double> keys;
        ULONG n = 0;
        EXPECT_EQ(curve->GetNumKeys(&n), S_OK);
        for (ULONG i = 0; i < n; ++i) {
            double t = 0.0;
            EXPECT_EQ(curve->GetKeyParameter(i, &t), S_OK);
            keys.push_back(t);
        }
        return keys;
    }
    // Moves the timeline so that global time = local time + `offset`.
    void SetTimelineOffset(double offset)
    {
        ASSERT_EQ(m_time->SetOffsetToRoot(offset), S_OK);
        ASSERT_EQ(m_time->SetDisplayFormat(KQTIMEDISPLAY_OFFSET_TO_ROOT), S_OK);
    }

    ComPtr<IKQTimeManager> m_time;
    ComPtr<IKqUndoManager> m_undo;
    // Outlive the managers, which pending notifications keep until the teardown.
    Listener m_first, m_second;
};

TEST_F(MetaCurveMgr, TheSummaryShowsMemberKeysOnTheGlobalTimelineMergedWithinHalfAFrame)
{
    Value a = NewValue(1, {F(30), F(60)});
    Value b = NewValue(2, {F(30) + 0.015, F(90)}); // within half a frame of a's first key
    auto manager = NewManager();
    Add(manager.get(), {&a, &b});
    // The keys at 1.2 s and 1.215 s lie 0.015 s apart, less than the half frame of 0.02 s, so they
    // show as one key at F(30). Four member keys give three summary keys.
    ExpectTimes(Keys(manager.get()), {F(30), F(60), F(90)});

    SetTimelineOffset(F(300));
    // The members are untouched; the summary adds the offset when it is read, so local frame 30
    // becomes 30 + 300 = 330.
    ExpectTimes(Keys(manager.get()), {F(330), F(360), F(390)});

    GUID type = GUID_NULL;
    ASSERT_EQ(manager->GetType(&type), S_OK);
    EXPECT_EQ(type, KQMETACURVE_TYPE_Manager);
    wchar_t name[342] = L"unchanged";
    // The result is S_OK even though nothing is written, so the prefilled text is the sole sign
    // that the buffer was too small.
    ASSERT_EQ(manager->GetIdentifier(&type, nullptr, name, 341), S_OK);
    EXPECT_STREQ(name, L"unchanged"); // the text needs more than 341 characters
    ASSERT_EQ(manager->GetIdentifier(&type, nullptr, name, 342), S_OK);
    EXPECT_STREQ(name, L"{79ACD83C-CE7D-4C68-A00A-3D5ABDD7447D}");
    EXPECT_EQ(manager->GetNumKeys(nullptr), E_POINTER);
    EXPECT_EQ(manager->GetKeyParameter(0, nullptr), E_POINTER);
    EXPECT_EQ(manager->Reserved21(nullptr), E_NOTIMPL);
    ComPtr<IKQMetaCurve> face;
    ASSERT_EQ(manager->QueryInterface(IID_IKQMetaCurve, face.put_void()), S_OK);
    // The manager answers for the plain meta-curve interface with its own address, which lets it
    // stand wherever a single curve is expected.
    EXPECT_EQ(face.get(), static_cast<IKQMetaCurve*>(manager.get()));
}

TEST_F(MetaCurveMgr, AKeyEditReachesEachMemberAtItsLocalTimeAsOneUndoStep)
{
    Value a = NewValue(1, {F(10)});
    Value b = NewValue(2, {F(20)});
    auto manager = NewManager();
    // This has to run before Add: without members an edit is a harmless no-op reported as S_FALSE,
    // not as an error.
    EXPECT_EQ(manager->SetKey(F(5), -1.0, TRUE, nullptr), S_FALSE); // no member yet
    Add(manager.get(), {&a, &b});
    SetTimelineOffset(F(300));

    // The global time is 13.811 s. Taking off the offset of 12 s leaves 1.811 s, which is frame
    // 45.275, and the key lands on frame 45. Both members get it, whatever keys they had.
    ASSERT_EQ(manager->SetKey(F(345) + 0.011, -1.0, TRUE, nullptr), S_OK);
    ExpectTimes(a.Keys(), {F(10), F(45)});
    ExpectTimes(b.Keys(), {F(20), F(45)});
    // A single undo has to clear the new key from both members. Had the manager recorded one step
    // per member, one of the two would still show F(45) here.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    ExpectTimes(a.Keys(), {F(10)});
    ExpectTimes(b.Keys(), {F(20)});
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    ExpectTimes(a.Keys(), {F(10), F(45)});
    ExpectTimes(b.Keys(), {F(20), F(45)});

    // Global frame 310 is local frame 10, where a has a key and b has none. One member with a key
    // there is enough for S_OK, and b stays as it was.
    ASSERT_EQ(manager->RemoveKey(F(310), -1.0, TRUE, nullptr), S_OK);
    ExpectTimes(a.Keys(), {F(45)});
    ExpectTimes(b.Keys(), {F(20), F(45)});
    ASSERT_EQ(manager->RemoveAllKeys(TRUE, nullptr), S_OK);
    EXPECT_TRUE(a.Keys().empty());
    EXPECT_TRUE(b.Keys().empty());
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // The undo takes back RemoveAllKeys alone, so a returns to the state left by the RemoveKey
    // before it: F(45) without F(10).
    ExpectTimes(a.Keys(), {F(45)});
    ExpectTimes(b.Keys(), {F(20), F(45)});
}

TEST_F(MetaCurveMgr, AnInteractiveMoveShowsTheMovedKeysThenCommitsOnce)
{
    Value a = NewValue(1, {F(30)});
    Value b = NewValue(2, {F(30), F(60)});
    auto manager = NewManager();
    Add(manager.get(), {&a, &b});
    Listener& listener = m_first;
    Listener& mover = m_second;
    ASSERT_EQ(manager->Advise(&listener), S_OK);
    ASSERT_EQ(manager->Advise(&mover), S_OK);
    // Adding the curves and advising may have queued notifications. They are delivered and the
    // counts cleared first, so that the numbers below belong to the move alone.
    platform::PumpMessages();
    listener.calls = mover.calls = 0;

    // The time given is 0.01 s beside the key at F(30), within half a frame, and still picks it.
    // F(60) is not listed and must stay put throughout.
    double times[] = {F(30) + 0.01};
    int token = 0;
    // The move calls form a sequence: SetMoveOffset and EndMoveKeys are refused until
    // BeginMoveKeys succeeds. The two calls with a null pointer do not open a move, or the valid
    // call after them would be refused like the second one is.
    EXPECT_EQ(manager->SetMoveOffset(nullptr, F(10), TRUE, nullptr), E_UNEXPECTED);
    EXPECT_EQ(manager->EndMoveKeys(nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(manager->BeginMoveKeys(nullptr, 1, 0.0, &token), E_POINTER);
    EXPECT_EQ(manager->BeginMoveKeys(times, 1, 0.0, nullptr), E_POINTER);
    ASSERT_EQ(manager->BeginMoveKeys(times, 1, 0.0, &token), S_OK);
    EXPECT_EQ(manager->BeginMoveKeys(times, 1, 0.0, &token), E_UNEXPECTED);

    // The key at 1.2 s moved by 0.403 s would be at 1.603 s; it shows on frame 40, at 1.6 s. No
    // messages are pumped before the count is read, so this notification is not deferred as others
    // are.
    ASSERT_EQ(manager->SetMoveOffset(nullptr, F(10) + 0.003, TRUE, &mover), S_OK);
    EXPECT_EQ(listener.calls, 1); // at once, sparing the mover
    EXPECT_EQ(mover.calls, 0);
    ExpectTimes(Keys(manager.get()), {F(40), F(60)});
    ExpectTimes(a.Keys(), {F(30)}); // the members wait for the end
    // F(10) and the earlier F(10) + 0.003 put the key on the same frame, so there is nothing new
    // to show and the answer is S_FALSE.
    EXPECT_EQ(manager->SetMoveOffset(nullptr, F(10), TRUE, nullptr), S_FALSE);
    EXPECT_EQ(manager->BeginMoveKeys(times, 1, 0.0, &token), E_UNEXPECTED);

    // Only now do the members change, both of them in one undo step: the single undo below brings
    // back F(30) in a and in b.
    ASSERT_EQ(manager->EndMoveKeys(nullptr, nullptr), S_OK);
    ExpectTimes(a.Keys(), {F(40)});
    ExpectTimes(b.Keys(), {F(40), F(60)});
    ExpectTimes(Keys(manager.get()), {F(40), F(60)});
    // Ending the move closes the sequence, so a further offset is refused just as it was before
    // the beginning.
    EXPECT_EQ(manager->SetMoveOffset(nullptr, F(10), TRUE, nullptr), E_UNEXPECTED);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    ExpectTimes(a.Keys(), {F(30)});
    ExpectTimes(b.Keys(), {F(30), F(60)});
    manager->Unadvise(&listener);
    manager->Unadvise(&mover);
}

TEST_F(MetaCurveMgr, CopyCutAndPasteRoundTripBetweenTwoSelections)
{
    // The values tell the blocks apart after the paste: a runs from 5.0 to 6.0 and b holds 7.0.
    // The pairs a and c, b and d share an identifier, which is how a block finds its target.
    Value a = NewValue(1, {F(30), F(60)}, 5.0);
    Value b = NewValue(2, {F(40)}, 7.0);
    Value c = NewValue(1, {}); // the same names in a second selection
    Value d = NewValue(2, {});
    auto from = NewManager();
    auto to = NewManager();
    BYTE* data = nullptr;
    ULONG size = 0;
    EXPECT_EQ(from->CopyKeys(F(0), F(100), 0, &data, &size), E_UNEXPECTED); // no member
    EXPECT_EQ(to->PasteKeys(F(0), F(0), reinterpret_cast<const BYTE*>("x"), 1, FALSE, nullptr), E_UNEXPECTED);
    Add(from.get(), {&a, &b});
    Add(to.get(), {&c, &d});
    EXPECT_EQ(from->CopyKeys(F(0), F(100), 0, nullptr, &size), E_POINTER);

    ASSERT_EQ(from->CopyKeys(F(20), F(100), 0, &data, &size), S_OK);
    ASSERT_NE(data, nullptr);
    // The copied range starts at F(20), but it is a's first key, at F(30), that lands on F(100).
    // The gap of 30 frames to the next key is kept, which gives F(130).
    ASSERT_EQ(to->PasteKeys(F(100), F(100), data, size, TRUE, nullptr), S_OK);
    EXPECT_EQ(m_shell.waitCursors, 0); // shown for the paste and gone after it
    // The buffer belongs to the caller once CopyKeys returns it, and the paste does not take it
    // over.
    CoTaskMemFree(data);
    // Each block reaches the member of the same name, at the paste's start;
    // the values at the block's edges are the variable's to blend.
    ExpectTimes(c.Keys(), {F(100), F(130)});
    const std::vector<double> dKeys = d.Keys();
    // The list is checked before front() is called, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(dKeys.empty());
    EXPECT_NEAR(dKeys.front(), F(100), 1e-9);
    EXPECT_EQ(d.At(F(110)), 7.0);
    // A 7.0 here would mean that b's block had reached c, the member with the other identifier.
    EXPECT_NE(c.At(F(110)), 7.0);
    ExpectTimes(a.Keys(), {F(30), F(60)}); // a copy leaves the source

    data = nullptr;
    // The range begins after a's first key, so F(30) stays while a's F(60) and b's F(40) go. One
    // undo restores the keys in both members.
    ASSERT_EQ(from->CutKeys(F(35), F(100), 0, &data, &size, TRUE, nullptr), S_OK);
    CoTaskMemFree(data);
    ExpectTimes(a.Keys(), {F(30)});
    EXPECT_TRUE(b.Keys().empty());
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    ExpectTimes(a.Keys(), {F(30), F(60)});
    ExpectTimes(b.Keys(), {F(40)});

    // A paste of data without curves leaves the members alone.
    const BYTE junk[] = {1, 2, 3, 4};
    // Data that cannot be read as curves is a paste of nothing, S_FALSE, whereas a manager without
    // members answered the same call with E_UNEXPECTED above.
    EXPECT_EQ(to->PasteKeys(F(0), F(0), junk, sizeof junk, FALSE, nullptr), S_FALSE);
}

TEST_F(MetaCurveMgr, TheClipboardCarriesKeysBetweenSelectionsWhenThereIsOne)
{
    Value a = NewValue(1, {F(30), F(60)});
    Value c = NewValue(1, {});
    auto from = NewManager();
    auto to = NewManager();
    Add(from.get(), {&a});
    // Asked before the member is added, so the refusal comes from the empty manager whatever the
    // clipboard holds.
    EXPECT_EQ(to->CanPaste(), S_FALSE); // no member
    Add(to.get(), {&c});
    std::unique_ptr<QApplication> app;
    // An application made by earlier code in the same process is reused, since Qt allows one at a
    // time. The checks for a missing clipboard run only if there is none yet.
    if (!QApplication::instance()) {
        // Without a clipboard nothing is copied, and the caller hears so.
        EXPECT_EQ(from->CopyKeysToClipboard(F(20), F(70)), E_FAIL);
        EXPECT_EQ(to->CanPaste(), S_FALSE);
        // Qt picks its platform plugin while QApplication is constructed, so the variable must be
        // set first; offscreen lets the test run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and the argv pointers for its whole life, so they
        // are static and not plain locals of this block.
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    SetTimelineOffset(F(300));
    ASSERT_EQ(from->CopyKeysToClipboard(F(320), F(370)), S_OK);
    EXPECT_EQ(to->CanPaste(), S_OK);
    // Both calls take global times: frames 320 to 370 are local 20 to 70, and 400 is local 100.
    // The keys at 30 and 60 therefore arrive in c at 100 and 130.
    ASSERT_EQ(to->PasteKeysAt(F(400), F(400), TRUE, nullptr), S_OK);
    ExpectTimes(c.Keys(), {F(100), F(130)});
    ASSERT_EQ(from->CutKeysToClipboard(F(320), F(370), 0, nullptr), S_OK);
    EXPECT_TRUE(a.Keys().empty());
}

TEST_F(MetaCurveMgr, ARangeWithNoKeyAfterItsStartCopiesNothing)
{
    Value a = NewValue(1, {F(30), F(60)});
    auto manager = NewManager();
    Add(manager.get(), {&a});
    BYTE* data = nullptr;
    ULONG size = 0;
    // The key at F(60) sits on the start of the range and none follows up to F(70). S_FALSE passes
    // a SUCCEEDED test, so a caller must look at the code or at `data`, which stays null.
    EXPECT_EQ(manager->CopyKeys(F(60), F(70), 0, &data, &size), S_FALSE);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(manager->CutKeys(F(60), F(70), 0, &data, &size, TRUE, nullptr), S_FALSE);
    ExpectTimes(a.Keys(), {F(30), F(60)});
    // A single instant still copies the key there.
    ASSERT_EQ(manager->CopyKeys(F(60), F(60), 0, &data, &size), S_OK);
    EXPECT_NE(data, nullptr);
    CoTaskMemFree(data);
}

TEST_F(MetaCurveMgr, MembersAreNamedByTheirIdentifierNumberAndText)
{
    Value a = NewValue(1, {F(10)});
    Value same = NewValue(1, {F(20)});
    Value b = NewValue(2, {F(30)});
    auto manager = NewManager();
    EXPECT_EQ(manager->AddCurve(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(manager->AddCurves(nullptr, 1, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(manager->RemoveAllCurves(nullptr), S_FALSE);
    ASSERT_EQ(manager->AddCurve(a.curve.get(), nullptr), S_OK);
    // AddRef returns the count after adding, so subtracting one gives the count before. The
    // Release keeps this probe from changing what it measures.
    const ULONG refs = same.curve->AddRef() - 1;
    same.curve->Release();
    EXPECT_EQ(manager->AddCurve(same.curve.get(), nullptr), S_FALSE);
    EXPECT_EQ(same.curve->AddRef() - 1, refs); // no reference taken
    same.curve->Release();

    IKQMetaCurve* curves[] = {same.curve.get(), b.curve.get()};
    // TRUE compares names first: `same` is left out because a already holds identifier 1, and b
    // goes in. The summary shows a's F(10), not F(20).
    ASSERT_EQ(manager->AddCurves(curves, 2, TRUE, nullptr), S_OK);
    ExpectTimes(Keys(manager.get()), {F(10), F(30)});
    // The pointer passed was not added itself. The member with an equal identifier, a, is the one
    // that goes.
    ASSERT_EQ(manager->RemoveCurve(same.curve.get(), nullptr), S_OK); // a's name
    ExpectTimes(Keys(manager.get()), {F(30)});
    ASSERT_EQ(manager->AddCurves(curves, 2, FALSE, nullptr), S_OK); // unchecked: both again
    // b is now listed twice and its keys coincide, so the summary shows F(30) once. The key at
    // F(20) proves that `same` was added this time.
    ExpectTimes(Keys(manager.get()), {F(20), F(30)});
    ASSERT_EQ(manager->RemoveAllCurves(nullptr), S_OK);
    EXPECT_TRUE(Keys(manager.get()).empty());
    // A member's own edit reaches the summary.
    ASSERT_EQ(manager->AddCurve(a.curve.get(), nullptr), S_OK);
    // The edit goes to the curve directly and the summary is read without pumping messages, so it
    // has to be current before any deferred notification arrives.
    ASSERT_EQ(a.curve->SetKey(F(50), -1.0, FALSE, nullptr), S_OK);
    ExpectTimes(Keys(manager.get()), {F(10), F(50)});
}

TEST_F(MetaCurveMgr, ListenersHearOneLoopTurnLaterAndTheSenderIsSparedOnlyWhenAlone)
{
    Value a = NewValue(1, {});
    auto manager = NewManager();
    Add(manager.get(), {&a});
    Listener& first = m_first;
    Listener& second = m_second;
    EXPECT_EQ(manager->Advise(nullptr), E_POINTER);
    ASSERT_EQ(manager->Advise(&first), S_OK);
    ASSERT_EQ(manager->Advise(&first), S_OK); // listed once
    ASSERT_EQ(manager->Advise(&second), S_OK);
    platform::PumpMessages();
    first.calls = second.calls = 0;

    // Both edits name `first` as the sender and fall into one loop turn, so they are merged:
    // `second` hears one call and `first` none.
    ASSERT_EQ(manager->SetKey(F(10), -1.0, FALSE, &first), S_OK);
    ASSERT_EQ(manager->SetKey(F(20), -1.0, FALSE, &first), S_OK);
    EXPECT_EQ(second.calls, 0);
    platform::PumpMessages();
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.flags, 1u);

    ASSERT_EQ(manager->SetKey(F(30), -1.0, FALSE, &first), S_OK);
    // This time two senders share the pending notification. Sparing either would hide the other's
    // edit from it, so both are told: `first` goes from 0 to 1 and `second` from 1 to 2.
    ASSERT_EQ(manager->SetKey(F(40), -1.0, FALSE, &second), S_OK);
    platform::PumpMessages();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 2);

    // An unchanged offset marks nothing; a moved one tells everyone.
    ASSERT_EQ(m_notifier->Notify(L"KQTIMEFORMAT_CHANGE", 0, nullptr, nullptr), S_OK);
    platform::PumpMessages();
    EXPECT_EQ(first.calls, 1);
    // The helper makes two calls on the time manager, yet the listener's count rises by one, since
    // both fall before the next pump.
    SetTimelineOffset(F(100));
    platform::PumpMessages();
    EXPECT_EQ(first.calls, 2);
    ExpectTimes(Keys(manager.get()), {F(110), F(120), F(130), F(140)});

    EXPECT_EQ(manager->Unadvise(&first), S_OK);
    EXPECT_EQ(manager->Unadvise(&first), S_FALSE);
    manager->Unadvise(&second);
}

// Without the editing system's shell there is no undo manager.
class MetaCurveMgrAlone : public dovrik_test::ContentModuleTest {};

TEST_F(MetaCurveMgrAlone, WithoutAnUndoManagerEditsApplyUnrecorded)
{
    ComPtr<IKqUndoManager> undo;
    // Checks the premise of the test: if an undo manager were registered after all, the edit below
    // would prove nothing.
    ASSERT_TRUE(FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, undo.put_void())));
    ComPtr<IKQMetaCurveMgr> manager;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQMetaCurveMgr, IID_IKQMetaCurveMgr, manager.put_void()), S_OK);
    Value a = NewValue(1, {});
    ASSERT_EQ(manager->AddCurve(a.curve.get(), nullptr), S_OK);
    // TRUE asks for an undo step, and the edit must succeed without one. F(5) is 0.2 s, or 5.994
    // frames at 30000/1001 fps, so the key lands on frame 6, at 0.2002 s.
    ASSERT_EQ(manager->SetKey(F(5), -1.0, TRUE, nullptr), S_OK);
    // Without a content the key lands on the default 29.97 fps grid.
    ExpectTimes(a.Keys(), {6 * 1001.0 / 30000.0});
}

// A component whose properties' meta-curves are given by dispatch identifier.
class Component final : public dovrik_test::StackUnknown<dovrik_test::AnimStub, IID_IKqAnim> {
public:
    STDMETHODIMP GetState(double, const DISPID*, ULONG, ULONG* state, KQANIMMODE) override
    {
        *state = 0;
        return S_OK;
    }
    STDMETHODIMP GetSource(DISPID id, REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        auto it = curves.find(id);
        // QueryInterface adds the reference the caller receives. For an unknown identifier the
        // answer is S_FALSE with a null pointer, not a failure.
        return it == curves.end() ? S_FALSE : it->second->QueryInterface(iid, out);
    }

    // The map holds plain pointers without references, so the values behind them must outlive the
    // component; the test declares them before it.
    std::map<DISPID, IKQMetaCurve*> curves;
};

TEST_F(MetaCurveMgr, AComponentsAnimationGivesAManagerOverItsPropertiesCurves)
{
    Value x = NewValue(7, {F(10)});
    Value y = NewValue(9, {F(20)});
    Component component;
    component.curves = {{7, x.curve.get()}, {9, y.curve.get()}};
    ComPtr<IKqAnimUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KqAnimUndo, IID_IKqAnimUndo, undo.put_void()), S_OK);
    CKqAnimObject object(undo.get());
    // Init is called once per property on the same object. With two properties, GetMetaCurve
    // returns a manager whose summary has the keys of both curves and whose SetKey reaches both
    // variables.
    ASSERT_EQ(object.Init(7, &component, nullptr), S_OK);
    ASSERT_EQ(object.Init(9, &component, nullptr), S_OK);
    ComPtr<IKQMetaCurve> curve;
    ASSERT_EQ(object.GetMetaCurve(curve.put()), S_OK);
    GUID type = GUID_NULL;
    ASSERT_EQ(curve->GetType(&type), S_OK);
    EXPECT_EQ(type, KQMETACURVE_TYPE_Manager);
    ExpectTimes(Keys(curve.get()), {F(10), F(20)});
    ASSERT_EQ(curve->SetKey(F(30), -1.0, FALSE, nullptr), S_OK);
    ExpectTimes(x.Keys(), {F(10), F(30)});
    ExpectTimes(y.Keys(), {F(20), F(30)});
}

} // namespace meta_curve_mgr_test
