// The number control: range refresh steps, the drag modes and their gains,
// cancelling, the shared mode setting and the child edit's typing.
#include "cpm_doubles.h"
#include "wickel_test_support.h"

#include <wickel/calculator.h>
#include <wickel/edit.h>
#include <wickel/number_ctrl.h>

#include <corbel/app_shell.h>
#include <corbel/generic_objects.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using namespace wickel_test;

// Drives a real CKqNumberCtrl with synthesized mouse and key events, then checks the value it
// holds, the notifications it sent and the pointer moves it asked for. The fixture registers
// doubles for the property store and the notifier before a row is made, and swaps the
// pointer-moving hook for a recorder. Tests build a row with MakeNumber, send events in the row's
// own coordinates and read the outcome through Value, Codes and m_warps. Some tests register a
// further service double first, or use the threaded drag, whose steps arrive as queued calls and
// need the event loop to run.
class NumberCtrl : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        KQInitGenericObjects();
        m_cpm = new CurrentProperties;
        m_notifier = new Notifier;
        // The store is handed the notifier so that a value written to it can be passed on to other
        // rows, which AModeChosenInOneControlReachesEveryOne relies on.
        m_cpm->notifier = m_notifier;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(m_cpm)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(m_notifier)), S_OK);
        m_previousWarp = KQCtlSetWarpPointer([this](int dx) { m_warps.push_back(dx); });
    }
    void TearDown() override
    {
        // The recorder captures this fixture, so the old hook goes back first; a pointer move
        // after the fixture is gone would write into a dead m_warps.
        KQCtlSetWarpPointer(m_previousWarp);
        ControlTest::TearDown();
        KQTermGenericObjects();
        // The fixture's own references are given up last, so both doubles outlive the closing of
        // the controls and of the object table.
        m_cpm->Release();
        m_notifier->Release();
    }
    void StoreMode(LONG value)
    {
        VARIANT v = VarI4(value);
        m_cpm->SetValue(L"Slider Control Mode", &v);
    }
    // Returns -1 when nothing was stored, which cannot be mistaken for the modes 3 and 17 that the
    // tests expect.
    LONG StoredMode()
    {
        auto it = m_cpm->values.find(L"Slider Control Mode");
        return it == m_cpm->values.end() ? -1 : it->second.lVal;
    }
    // The options travel in the window text. The widget gets a fixed size and RefreshRange runs
    // again after it, so layout-dependent members such as m_rcBar can be read at once. A failed
    // cast gives null, which callers must check before use.
    CKqNumberCtrl* MakeNumber(LPCWSTR text = L";min=0;max=100;value=50;editsize=40")
    {
        HWND window = KQCtlCreateWindow(L"kqnewnumberctrl", text, KQ_WS_CHILD, 7, m_dialog.get());
        auto* number = dynamic_cast<CKqNumberCtrl*>(Control(window));
        if (number) {
            number->GetWidget()->resize(200, 22);
            number->RefreshRange(TRUE);
        }
        return number;
    }
    static void Mouse(CKqNumberCtrl* number, QEvent::Type type, int x, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // Qt names no button as the cause of a move but lists the left one as held, while a
        // release names the button and no longer lists it as held. A drag is only recognisable
        // with both fields filled this way.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const QPointF p(x, 10);
        QMouseEvent event(type, p, p, button, buttons, keys);
        // sendEvent delivers synchronously, so on an unthreaded row the effect of the event can be
        // checked on the next line.
        QApplication::sendEvent(number->GetWidget(), &event);
    }
    static void Key(CKqNumberCtrl* number, QEvent::Type type, int key, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QKeyEvent event(type, key, keys);
        QApplication::sendEvent(number->GetWidget(), &event);
    }
    static double Value(CKqNumberCtrl* number)
    {
        VARIANT v;
        VariantInit(&v);
        // The qualified call bypasses the row's own GetValue override and reads the value kept in
        // the base. Tests call number->GetValue instead when they want to know what the child edit
        // shows.
        number->CKqBase::GetValue(&v);
        return v.dblVal;
    }
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        // Hover notifications depend on where the pointer enters and leaves rather than on the
        // action under test, so they are dropped to let tests compare exact sequences.
        for (LPARAM code : NotifyCodes())
            if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE)
                codes.push_back(code);
        return codes;
    }

    CurrentProperties* m_cpm = nullptr;
    Notifier* m_notifier = nullptr;
    std::vector<int> m_warps;
    KQCtlWarpPointerFn m_previousWarp;
};

// The pixel step is a hundredth of the span, whatever the bar's width: 0 to 250 gives 2.5. The
// minor and fine steps are a tenth and a hundredth of the large one. The large step goes by powers
// of ten, so a span of 250 still has 10 while 600 has 100.
TEST_F(NumberCtrl, RangeRefreshGivesTheStepTable)
{
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    struct Case {
        double low, high, large, minor, fine, pixel;
    } cases[] = {
        {0, 100, 10, 1, 0.1, 1},
        {0, 250, 10, 1, 0.1, 2.5},
        {0, 600, 100, 10, 1, 6},
        {0.01, 3, 0.1, 0.01, 0.001, 0.0299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.high);
        // One row goes through all the ranges in turn, so each SetRange also has to replace the
        // steps left by the previous case.
        VARIANT low = Var(c.low), high = Var(c.high);
        ASSERT_TRUE(number->SetRange(&low, &high));
        EXPECT_NEAR(number->m_dLargeStep, c.large, 1e-12);
        EXPECT_NEAR(number->m_dMinorStep, c.minor, 1e-12);
        EXPECT_NEAR(number->m_dFineStep, c.fine, 1e-12);
        EXPECT_NEAR(number->m_dPixelStep, c.pixel, 1e-12);
    }
}

// Five pixels give +2 with no key, +0.2 with Shift and +10 with Ctrl, so on a range of 0 to 100 a
// pixel is worth 0.4, 0.04 and 2. The ignored one-pixel move must not shift the starting point:
// from 101 the plain drag would end at 51.6.
TEST_F(NumberCtrl, RelativeDragAddsByGainAndHoldsThePointer)
{
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->m_nMode, KQNUM_MODE_NORMAL);
    EXPECT_EQ(StoredMode(), 17);
    struct Case {
        Qt::KeyboardModifiers keys;
        double expected;
    } cases[] = {{Qt::NoModifier, 52}, {Qt::ShiftModifier, 50.2}, {Qt::ControlModifier, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        VARIANT fifty = Var(50);
        number->SetValue(&fifty);
        // Setting the value back to 50 may notify too, so the records are cleared after it and
        // hold the drag alone.
        m_messages.clear();
        m_warps.clear();
        Mouse(number, QEvent::MouseButtonPress, 100, c.keys);
        Mouse(number, QEvent::MouseMove, 101, c.keys); // one pixel: nothing
        EXPECT_DOUBLE_EQ(Value(number), 50);
        Mouse(number, QEvent::MouseMove, 105, c.keys);
        EXPECT_NEAR(Value(number), c.expected, 1e-9);
        // The pointer went from 100 to 105 and is sent back by the same distance, so the next move
        // would again be measured from the press point.
        EXPECT_EQ(m_warps, std::vector<int>{-5});
        Mouse(number, QEvent::MouseButtonRelease, 105, c.keys);
        EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED, KQCTLN_ENDSCRUB}));
        VARIANT read;
        VariantInit(&read);
        EXPECT_TRUE(number->GetValue(&read));
        EXPECT_NEAR(read.dblVal, c.expected, 1e-9); // the edit was given the value
    }
}

TEST_F(NumberCtrl, ClassicModeJumpsToThePointerAndShiftMovesSlowly)
{
    // The mode has to be in the store before the row is made, because nothing afterwards tells
    // this row to switch.
    StoreMode(3);
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    ASSERT_EQ(number->m_nMode, KQNUM_MODE_CLASSIC);
    const RECT bar = number->m_rcBar;
    const int width = bar.right - bar.left;
    Mouse(number, QEvent::MouseButtonPress, bar.left + width / 2);
    // A pixel covers 100 / width of the range, so that is the closest a pointer position can come
    // to an exact value.
    EXPECT_NEAR(Value(number), 50, 100.0 / width);
    Mouse(number, QEvent::MouseButtonRelease, bar.left + width / 2);
    VARIANT ten = Var(10);
    number->SetValue(&ten);
    // With Shift the press must leave the 10 alone, although the pointer is over the middle of the
    // bar. The move then counts from the press point: a whole bar width adds 5, a twentieth of the
    // range.
    Mouse(number, QEvent::MouseButtonPress, bar.left + width / 2, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(Value(number), 10);
    // The target lies beyond the bar's right end, so the drag has to go on outside the bar.
    Mouse(number, QEvent::MouseMove, bar.left + width / 2 + width, Qt::ShiftModifier);
    EXPECT_NEAR(Value(number), 15, 1e-9);
    Mouse(number, QEvent::MouseButtonRelease, bar.left + width / 2 + width, Qt::ShiftModifier);
}

TEST_F(NumberCtrl, CtrlShiftGivesOneAbsoluteDragAndEscapeRestores)
{
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    const RECT bar = number->m_rcBar;
    const int width = bar.right - bar.left;
    // The absolute mode lasts for this drag only. The value follows the pointer's place on the
    // bar, a quarter of the width giving about 25, and the release brings back the normal mode
    // even though it carries no keys.
    Mouse(number, QEvent::MouseButtonPress, bar.left + width / 4, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(number->m_nMode, KQNUM_MODE_ABSOLUTE);
    EXPECT_NEAR(Value(number), 25, 100.0 / width);
    Mouse(number, QEvent::MouseMove, bar.left + width / 2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(Value(number), 50, 1.0); // rounded to the minor step
    EXPECT_DOUBLE_EQ(Value(number), std::floor(Value(number)));
    Mouse(number, QEvent::MouseButtonRelease, bar.left + width / 2);
    EXPECT_EQ(number->m_nMode, KQNUM_MODE_NORMAL);

    // Escape in the middle of a drag gives the value back, with a change.
    VARIANT thirty = Var(30);
    number->SetValue(&thirty);
    Mouse(number, QEvent::MouseButtonPress, 100);
    Mouse(number, QEvent::MouseMove, 110);
    // Ten pixels at 0.4 each on top of 30. This is the value that the refused SetValue must leave
    // alone and that Escape must undo.
    EXPECT_DOUBLE_EQ(Value(number), 34);
    // A value set from outside during the drag is refused.
    VARIANT other = Var(70);
    EXPECT_FALSE(number->SetValue(&other));
    EXPECT_DOUBLE_EQ(Value(number), 34);
    // Cleared late in the drag, so the list below shows what Escape alone sends: the change back
    // to 30 first, then the end of the scrub.
    m_messages.clear();
    Key(number, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(Value(number), 30);
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_CHANGED, KQCTLN_ENDSCRUB}));
    EXPECT_FALSE(number->m_bDragging);
}

TEST_F(NumberCtrl, ALostFocusEndsTheDragAsAReleaseDoes)
{
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    Mouse(number, QEvent::MouseButtonPress, 100);
    Mouse(number, QEvent::MouseMove, 105);
    m_messages.clear();
    // Called directly instead of moving the real focus, which would depend on the window system.
    // The value was already reported during the move, so only the end of the scrub may follow.
    number->OnKillFocus();
    EXPECT_FALSE(number->m_bDragging);
    EXPECT_EQ(Codes(), std::vector<LPARAM>{KQCTLN_ENDSCRUB});
    // isVisibleTo asks whether the edit would show if the row did, so the check holds even while
    // the dialog itself is not on screen.
    EXPECT_TRUE(KQCtlWidgetFromWindow(number->GetEditWindow())->isVisibleTo(number->GetWidget()));
}

TEST_F(NumberCtrl, AModeChosenInOneControlReachesEveryOne)
{
    StoreMode(6); // no such mode: replaced by 17
    CKqNumberCtrl* first = MakeNumber();
    CKqNumberCtrl* second = MakeNumber();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(StoredMode(), 17);
    EXPECT_EQ(second->m_nMode, KQNUM_MODE_NORMAL);
    first->OnMenuCommand(KQNUM_CMD_CLASSIC);
    EXPECT_EQ(StoredMode(), 3);
    // Nothing was called on the second row in between, so the new mode must have reached it by way
    // of the shared setting. The next command goes the other way round to show that neither row is
    // special.
    EXPECT_EQ(second->m_nMode, KQNUM_MODE_CLASSIC);
    second->OnMenuCommand(KQNUM_CMD_HIGH);
    EXPECT_EQ(first->m_nMode, KQNUM_MODE_HIGH);
    EXPECT_DOUBLE_EQ(first->m_dSensitivity, 1.2);
}

TEST_F(NumberCtrl, TypingInTheRowCommitsThroughItsEdit)
{
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    auto* edit = dynamic_cast<CKqEdit*>(Control(number->GetEditWindow()));
    ASSERT_NE(edit, nullptr);
    m_messages.clear();
    // Selecting everything makes the typed characters replace the shown value instead of being
    // inserted into it.
    edit->LineEdit()->selectAll();
    // A number followed by a plus sign is added to the present value, so 50 becomes 60 rather than
    // 10. Nothing is committed until the Return key, for which the carriage return stands.
    for (const QChar c : QStringLiteral("10+\r")) {
        QKeyEvent press(QEvent::KeyPress, c == '\r' ? Qt::Key_Return : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit->LineEdit(), &press);
    }
    EXPECT_DOUBLE_EQ(Value(number), 60);
    EXPECT_EQ(Codes(), std::vector<LPARAM>{KQCTLN_CHANGED});
    // Out of range: clamped with one change.
    m_messages.clear();
    edit->LineEdit()->selectAll();
    for (const QChar c : QStringLiteral("500\r")) {
        QKeyEvent press(QEvent::KeyPress, c == '\r' ? Qt::Key_Return : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit->LineEdit(), &press);
    }
    // 500 lies above the maximum and ends at 100. A single change is expected, so the unclamped
    // value must not be announced on the way.
    EXPECT_DOUBLE_EQ(Value(number), 100);
    EXPECT_EQ(Codes(), std::vector<LPARAM>{KQCTLN_CHANGED});
}

} // namespace

namespace {

using namespace wickel_test;

// Runs the GUI thread's queued calls until `done` holds or a generous
// deadline passes (the drag thread hands its steps over as queued calls).
bool RunUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return done();
}

TEST_F(NumberCtrl, AThreadedDragComputesOffTheGuiThreadAndShowsOnIt)
{
    CKqNumberCtrl* number = MakeNumber(L";min=0;max=100;value=50;editsize=40;threaded=1");
    ASSERT_NE(number, nullptr);
    ASSERT_TRUE(number->m_bThreaded);
    // The counter runs on across tests, so only the difference between here and the end of the
    // drag means anything.
    const unsigned offThread = KQCtlOffThreadWidgetCalls();
    Mouse(number, QEvent::MouseButtonPress, 100);
    ASSERT_TRUE(number->m_dragThread.joinable());
    Mouse(number, QEvent::MouseMove, 105);
    // The recorded pointer move marks the step as having arrived on the GUI thread. Reading the
    // value right after the mouse event would race with the drag thread.
    ASSERT_TRUE(RunUntil([&] { return m_warps.size() == 1; }));
    EXPECT_DOUBLE_EQ(Value(number), 52);
    EXPECT_EQ(m_warps, std::vector<int>{-5});
    VARIANT shown;
    VariantInit(&shown);
    EXPECT_TRUE(number->GetValue(&shown)); // the edit got it on the GUI thread
    EXPECT_DOUBLE_EQ(shown.dblVal, 52);
    Mouse(number, QEvent::MouseButtonRelease, 105);
    // The release must have joined the thread by the time it returns, so no step can arrive after
    // the end of the scrub.
    EXPECT_FALSE(number->m_dragThread.joinable());
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED, KQCTLN_ENDSCRUB}));
    EXPECT_EQ(KQCtlOffThreadWidgetCalls(), offThread);
}

TEST_F(NumberCtrl, AThreadThatCannotStartEndsTheDrag)
{
    CKqNumberCtrl* number = MakeNumber(L";min=0;max=100;value=50;editsize=40;threaded=1");
    ASSERT_NE(number, nullptr);
    // The flag is static and shared by all number controls, so it is raised for this one press and
    // lowered before any check.
    CKqNumberCtrl::s_refuseThreads = TRUE;
    Mouse(number, QEvent::MouseButtonPress, 100);
    CKqNumberCtrl::s_refuseThreads = FALSE;
    EXPECT_FALSE(number->m_bDragging);
    // A begin that was announced must still be paired with an end, with no change between them.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB}));
}

} // namespace

namespace {

using namespace wickel_test;

// The cases build on each other: the second starts from the 52 left by the first, divides it by
// zero and must leave it as it is without a change.
TEST_F(NumberCtrl, TheCalculatorButtonWorksTheValueOut)
{
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    number->GetWidget()->show();
    const RECT calc = number->m_rcCalc;
    ASSERT_GT(calc.right, calc.left);
    struct Case {
        std::vector<UINT> keys;
        double expected;
        size_t changes;
    } cases[] = {
        {{KQCALC_ADD, KQCALC_DIGIT0 + 2, KQCALC_OK}, 52, 1},               // 50 + 2
        {{KQCALC_DIVIDE, KQCALC_DIGIT0, KQCALC_EQUALS, KQCALC_OK}, 52, 0}, // Error: nothing delivered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        m_messages.clear();
        // Armed before the click, because the calculator opens during the click and the keys have
        // to be fed in while it is up. The callback refers to this pass's case, so it must run
        // before the pass ends.
        tovaline_test::WhenActiveWidget<CKQCalc>(&QApplication::activePopupWidget, [&](CKQCalc& calculator) {
            for (UINT key : c.keys)
                calculator.OnCommand(key);
        });
        Mouse(number, QEvent::MouseButtonPress, calc.left + 2);
        Mouse(number, QEvent::MouseButtonRelease, calc.left + 2);
        EXPECT_DOUBLE_EQ(Value(number), c.expected);
        EXPECT_EQ(Codes().size(), c.changes);
    }
}

} // namespace

namespace {

using namespace wickel_test;

// Two limits apply separately: the decimals setting stops at 30, yet the value itself is rounded
// to seven places, so 1.123456789 becomes 1.1234568 in both the number and its text.
TEST_F(NumberCtrl, DecimalsAreCutTo30AndRoundAtMostToSeven)
{
    CKqNumberCtrl* number = MakeNumber(L";min=0;max=10;value=1.123456789;decimals=40");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->m_nDecimals, 30);
    EXPECT_DOUBLE_EQ(Value(number), 1.1234568);
    EXPECT_EQ(number->m_strValueText, CString(L"1.1234568"));
    auto* face = static_cast<IKQNumber*>(KQCtlQueryControl(number->GetCtlWindow(), IID_IKQNumber));
    ASSERT_NE(face, nullptr);
    // An excessive count is not an error here: the call succeeds and the count is cut to 30, just
    // as the creation text's was.
    EXPECT_EQ(face->SetFormat(25, 40), S_OK);
    EXPECT_EQ(number->m_nDecimals, 30);
    // The row hands out its edit's faces.
    IKQEdit* edit = nullptr;
    EXPECT_EQ(face->QueryInterface(IID_IKQEdit, reinterpret_cast<void**>(&edit)), S_OK);
    ASSERT_NE(edit, nullptr);
    edit->Release();
}

} // namespace

namespace {

using namespace wickel_test;

// A pointer service that forbids moving the cursor for the windows it knows.
class PointerService final : public tovaline_test::GenericObjectDouble<IKQPointerService, IID_IKQPointerService> {
public:
    STDMETHODIMP RegisterWindow(HWND window) override
    {
        windows.push_back(window);
        return S_OK;
    }
    STDMETHODIMP UnregisterWindow(HWND window) override
    {
        windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
        return S_OK;
    }
    STDMETHODIMP IsWarpBlocked(HWND window) override
    {
        // S_FALSE is a success code as well, so a caller has to compare with S_OK; testing for
        // success alone would take every window as blocked.
        return std::find(windows.begin(), windows.end(), window) != windows.end() ? S_OK : S_FALSE;
    }
    std::vector<HWND> windows;
};

TEST_F(NumberCtrl, APointerServiceThatForbidsWarpingLetsThePointerRun)
{
    auto* service = new PointerService;
    ASSERT_EQ(KQSetGenericObject(CLSID_KqAppShell, FALSE, static_cast<IKQGeneric*>(service)), S_OK);
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    // Showing the tooltip is what registers the window with the service. Without it the list stays
    // empty and warping would not be blocked.
    number->ShowToolTip();
    ASSERT_EQ(service->windows.size(), 1u);
    Mouse(number, QEvent::MouseButtonPress, 100);
    Mouse(number, QEvent::MouseMove, 105);
    Mouse(number, QEvent::MouseMove, 110); // measured from 105: the pointer was not moved back
    // Two moves of five pixels give 2 each. Had the second been measured from the press at 100, it
    // would have added 4 and ended at 56.
    EXPECT_DOUBLE_EQ(Value(number), 54);
    EXPECT_TRUE(m_warps.empty());
    number->HideToolTip(); // during the drag: only at the release
    EXPECT_EQ(service->windows.size(), 1u);
    Mouse(number, QEvent::MouseButtonRelease, 110);
    EXPECT_TRUE(service->windows.empty());
    service->Release();
}

} // namespace

#include <corbel/command_maps.h>

namespace {

using namespace wickel_test;

// A command-map server whose selected commands the test decides.
class CommandServer final : public tovaline_test::GenericObjectDouble<IKQCmdMapServer2, IID_IKQCmdMapServer2> {
public:
    STDMETHODIMP GetCmdState(REFGUID commandSet, REFGUID command) override
    {
        // Until a test sets selected it is GUID_NULL, so none of the number control's commands
        // counts as chosen.
        return commandSet == KQNUM_CMDSET && command == selected ? S_OK : S_FALSE;
    }
    STDMETHODIMP RegisterCmdSetClient(ULONG kind, REFGUID commandSet, DWORD) override
    {
        clients.push_back({kind, commandSet});
        return S_OK;
    }
    // Leaves clients untouched, so that list records registrations in order, not which of them are
    // still in force.
    STDMETHODIMP UnregisterCmdSetClient(ULONG, REFGUID) override { return S_OK; }
    // The methods from here on refuse with E_NOTIMPL, so a control that came to depend on one
    // would meet a failure instead of an invented success.
    STDMETHODIMP GetCommandArguments(REFGUID, REFGUID, IKQExecContext**) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP ExecCommand(REFGUID, REFGUID, IKQExecContext*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP QueryCommandState(REFGUID, REFGUID, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCommandState(REFGUID, REFGUID, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnableCmd(REFGUID, REFGUID, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved17() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved20() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved21() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved22() override { return E_NOTIMPL; }
    STDMETHODIMP Lock() override { return E_NOTIMPL; }
    STDMETHODIMP Unlock() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved25() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved26() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved27() override { return E_NOTIMPL; }
    STDMETHODIMP SetCmdText(REFGUID, REFGUID, DWORD, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved29() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved31() override { return E_NOTIMPL; }
    STDMETHODIMP IsCmdMapApplicable(REFGUID, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved33() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved34() override { return E_NOTIMPL; }
    STDMETHODIMP GetCmdFamilies(REFGUID, REFGUID, GUID*, ULONG*) override { return E_NOTIMPL; }
    GUID selected = GUID_NULL;
    std::vector<std::pair<ULONG, GUID>> clients;
};

TEST_F(NumberCtrl, AnArmedScrubDragsRelativelyWithTheCursorInView)
{
    auto* server = new CommandServer;
    ASSERT_EQ(KQSetGenericObject(CLSID_KqAppShell, FALSE, static_cast<IKQGeneric*>(server)), S_OK);
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    // Chosen after the row exists, so the row has to ask for the command state at the press and
    // not just once when it is made.
    server->selected = KQNUM_CMDID_ARMEDSCRUB;
    m_messages.clear();
    // The first click only arms the row: no drag, no notification and no new value. The second
    // press starts the drag, and its release disarms the row again.
    Mouse(number, QEvent::MouseButtonPress, 100);
    Mouse(number, QEvent::MouseButtonRelease, 100);
    EXPECT_TRUE(number->m_bArmed);
    EXPECT_FALSE(number->m_bDragging);
    EXPECT_TRUE(Codes().empty());
    EXPECT_DOUBLE_EQ(Value(number), 50);
    Mouse(number, QEvent::MouseButtonPress, 150);
    Mouse(number, QEvent::MouseMove, 155);
    Mouse(number, QEvent::MouseMove, 160); // measured from 155: the cursor is not held
    EXPECT_DOUBLE_EQ(Value(number), 54);
    EXPECT_TRUE(m_warps.empty());
    Mouse(number, QEvent::MouseButtonRelease, 160);
    EXPECT_FALSE(number->m_bArmed);
    // The calculator command makes a press open the calculator at its release.
    server->selected = KQNUM_CMDID_CALCULATOR;
    Mouse(number, QEvent::MouseButtonPress, 100);
    EXPECT_TRUE(number->m_bCalcRequest);
    EXPECT_FALSE(number->m_bDragging);
    // No release is sent for this press, so the request is withdrawn by hand and cannot open a
    // calculator later.
    number->m_bCalcRequest = FALSE;
    // Focus makes the row the active client of its command set.
    number->OnSetFocus();
    ASSERT_FALSE(server->clients.empty());
    EXPECT_EQ(server->clients.back().first, 7u);
    EXPECT_EQ(server->clients.back().second, KQNUM_CMDSET);
    server->Release();
}

TEST_F(NumberCtrl, TheBarIsDrawnFromTheSharedSkinAndLiesUnderTheValueText)
{
    CKqNumberCtrl* number = MakeNumber();
    ASSERT_NE(number, nullptr);
    QWidget* widget = number->GetWidget();
    const RECT bar = number->m_rcBar;
    // The pixel where the filled part ends. Samples three pixels to either side keep clear of the
    // edge itself.
    const int f = number->ValueToPixel(50, bar.left, bar.right - bar.left);
    struct Case {
        bool enabled;
        QColor filled, empty;
    } cases[] = {{true, QColor(190, 186, 183), QColor(120, 117, 115)},
                 {false, QColor(130, 127, 125), QColor(90, 88, 86)}};
    for (const Case& c : cases) {
        widget->setEnabled(c.enabled);
        const QImage drawn = widget->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(f - 3, 10), c.filled) << c.enabled;
        EXPECT_EQ(drawn.pixelColor(f + 3, 10), c.empty) << c.enabled;
        // The calculator button sits on the right end of the empty bar.
        EXPECT_NE(drawn.pixelColor(widget->width() - 12, 10), c.empty) << c.enabled;
    }
    widget->setEnabled(true);
    // Enabling alone does not guarantee a repaint, so the row is drawn once more before the edit
    // is compared with the enabled colour.
    widget->grab();
    // The edit shows the bar's filled part under the value, right of its text.
    QWidget* edit = KQCtlWidgetFromWindow(number->GetEditWindow());
    ASSERT_NE(edit, nullptr);
    const QImage text = edit->grab().toImage();
    EXPECT_EQ(text.pixelColor(text.width() - 2, text.height() / 2), QColor(190, 186, 183));
}

} // namespace
