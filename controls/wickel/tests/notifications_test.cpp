// Notifications: scrubs throttled by "notifytime" to a sink and to a parent
// that takes messages, coalesced posts, the component message, advise sinks,
// "notifyto" and the suppliers; hover and tooltips.
#include "wickel_test_support.h"

#include <platform/resource.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>

using namespace wickel_test;

namespace {

// A sink with both faces; it records (face, id, value, code).
class RecordingSink final : public IKQCtlNotify, public IKQCtlNotifyComp {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQCtlNotify)
            *out = static_cast<IKQCtlNotify*>(this);
        else if (iid == IID_IKQCtlNotifyComp && withComp)
            *out = static_cast<IKQCtlNotifyComp*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Notify(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code) override
    {
        calls.push_back({L'N', id, 0, static_cast<UINT>(code)});
        sawControl = control != nullptr;
        return E_FAIL; // ignored
    }
    STDMETHODIMP OnCtlNotifyComp(UINT id, LPARAM value, IKQControl*, UINT code) override
    {
        calls.push_back({L'C', id, value, code});
        return S_OK;
    }
    struct Call {
        wchar_t face;
        UINT id;
        LPARAM value;
        UINT code;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    ULONG refs = 1;
    bool withComp = true;
    bool sawControl = false;
};

class Notifications : public ControlTest {};

// The road of one drag, as the control drives it.
void Scrub(CKqBase* control)
{
    control->NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    for (int step = 1; step <= 5; ++step)
        control->NotifyParent(KQCTLN_CHANGED, step, TRUE);
    control->OnRepeatTimer(); // one tick: the last pending change goes out
    control->NotifyParent(KQCTLN_CHANGED, 6, TRUE);
    control->NotifyParent(KQCTLN_CHANGED, 7, TRUE);
    control->NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
}

TEST_F(Notifications, AScrubReachesASinkAndAMessageParentInTheSameOrder)
{
    HWND window = Make(L"Hue;notifytime=100;syncscrub=1");
    CKqBase* control = Control(window);
    m_answer = 0; // the parent answers KQCTLNOTIFY with 0: the component message follows
    Scrub(control);
    std::vector<std::pair<UINT, LPARAM>> seen;
    for (const Message& m : m_messages) {
        if (m.message == KQCtlNotifyMessage())
            seen.push_back({m.message, m.lParam});
        else if (m.message == KQCtlNotifyCompMessage())
            seen.push_back({m.message, KQCtlNotifyCompValue(m.lParam)});
    }
    const UINT n = KQCtlNotifyMessage(), c = KQCtlNotifyCompMessage();
    EXPECT_EQ(seen,
              (std::vector<std::pair<UINT, LPARAM>>{{n, 3}, {c, 0}, {n, 0}, {c, 5}, {n, 0}, {c, 7}, {n, 4}, {c, 0}}));
    EXPECT_FALSE(control->IsScrubbing());

    // The same scrub on a control with an advise sink: the sink, no messages.
    RecordingSink sink;
    HWND sunk = Make(L";notifytime=100;syncscrub=1", 8);
    ASSERT_TRUE(KQCtlAdvise(sunk, static_cast<IKQCtlNotify*>(&sink)));
    m_messages.clear();
    Scrub(Control(sunk));
    using Call = RecordingSink::Call;
    EXPECT_EQ(sink.calls, (std::vector<Call>{{L'N', 8, 0, 3},
                                             {L'C', 8, 0, 3},
                                             {L'N', 8, 0, 0},
                                             {L'C', 8, 5, 0},
                                             {L'N', 8, 0, 0},
                                             {L'C', 8, 7, 0},
                                             {L'N', 8, 0, 4},
                                             {L'C', 8, 0, 4}}));
    EXPECT_TRUE(sink.sawControl);
    EXPECT_TRUE(NotifyCodes().empty());
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_TRUE(KQCtlUnadvise(sunk));
    QWidget bare;
    EXPECT_FALSE(KQCtlAdvise(KQCtlWindowFromWidget(&bare), static_cast<IKQCtlNotify*>(&sink)));
}

TEST_F(Notifications, WithoutSyncScrubChangesAreDroppedAndNotifyCancelWaitsTwoTicks)
{
    CKqBase* plain = Control(Make(L";notifytime=100", 4));
    Scrub(plain);
    EXPECT_EQ(NotifyCodes(), (std::vector<LPARAM>{3, 4}));

    m_messages.clear();
    CKqBase* patient = Control(Make(L";notifytime=100;syncscrub=1;notifycancel=1", 5));
    patient->NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    patient->NotifyParent(KQCTLN_CHANGED, 1, TRUE);
    patient->OnRepeatTimer();
    EXPECT_EQ(NotifyCodes(), (std::vector<LPARAM>{3}));
    patient->OnRepeatTimer();
    EXPECT_EQ(NotifyCodes(), (std::vector<LPARAM>{3, 0}));
    patient->OnRepeatTimer(); // nothing pending
    patient->NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
    EXPECT_EQ(NotifyCodes(), (std::vector<LPARAM>{3, 0, 4}));

    // Codes 0, 3 and 4 clear the undefined flag; a plain change goes straight out.
    VARIANT empty;
    VariantInit(&empty);
    patient->SetValue(&empty);
    EXPECT_TRUE(patient->IsValueUndefined());
    patient->NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    EXPECT_FALSE(patient->IsValueUndefined());
    EXPECT_EQ(NotifyCodes().size(), 4u);
}

TEST_F(Notifications, PostedNotificationsCoalesceAndTheComponentMessageCarriesTheWholeValue)
{
    HWND window = Make(L"", 9);
    CKqBase* control = Control(window);
    m_messages.clear();
    for (int i = 0; i < 3; ++i)
        control->NotifyParent(KQCTLN_CHANGED, 0x12345, FALSE);
    EXPECT_TRUE(m_messages.empty());   // queued, not sent
    QCoreApplication::processEvents(); // the event loop delivers them
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[0].message, KQCtlNotifyMessage());
    EXPECT_EQ(m_messages[0].wParam, 9u);
    EXPECT_EQ(m_messages[1].message, KQCtlNotifyCompMessage());
    EXPECT_EQ(KQCtlNotifyCompCode(m_messages[1].lParam), 0u);
    EXPECT_EQ(KQCtlNotifyCompValue(m_messages[1].lParam), 0x12345);

    // Sent: the whole value too (a grid's row and column).
    m_messages.clear();
    m_answer = 0;
    EXPECT_TRUE(KQCtlParentNotifyComp(window, 9, 0x70003, KQCTLN_GRIDSELECT, TRUE));
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(KQCtlNotifyCompCode(m_messages[1].lParam), 14u);
    EXPECT_EQ(KQCtlNotifyCompValue(m_messages[1].lParam), 0x70003);

    // A parent without a handle gets nothing; a sink on it as "KQCTLNOTIFY" does.
    QWidget orphanParent;
    HWND orphan = KQCtlCreateWindow(L"KqEmptyWnd", L"", 0, 2, &orphanParent);
    EXPECT_EQ(KQCtlFindWindow(&orphanParent), nullptr);
    EXPECT_FALSE(KQCtlParentNotify(orphan, 2, KQCTLN_CHANGED, TRUE));
    RecordingSink sink;
    sink.withComp = false;
    KQCtlSetProp(m_dialogWindow, L"KQCTLNOTIFY", static_cast<IKQCtlNotify*>(&sink));
    m_messages.clear();
    EXPECT_TRUE(KQCtlParentNotify(window, 9, KQCTLN_SETTINGSCHANGED, FALSE));
    EXPECT_EQ(sink.calls, (std::vector<RecordingSink::Call>{{L'N', 9, 0, 15}}));
    EXPECT_EQ(KQCtlDispatchPosted(), 0);
    KQCtlRemoveProp(m_dialogWindow, L"KQCTLNOTIFY");

    // "notifyto" sends to the control of that nickname, which goes to its sink.
    RecordingSink target;
    HWND named = Make(L";nickname=Mixer", 11);
    KQCtlAdvise(named, static_cast<IKQCtlNotify*>(&target));
    Control(Make(L";notifyto=Mixer", 12))->NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    ASSERT_FALSE(target.calls.empty());
    EXPECT_EQ(target.calls[0].id, 12u);
    // A nickname that no control has delivers nothing.
    Control(Make(L";notifyto=Nobody", 13))->NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    EXPECT_TRUE(NotifyCodes().empty());
}

TEST_F(Notifications, ScrubStepsAskTheControlThenItsParent)
{
    HWND window = Make(L"", 6);
    m_messages.clear();
    std::vector<KQCTLSCRUBINFO> steps;
    m_handler = [&steps](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != KQCtlScrubMessage())
            return 0;
        EXPECT_EQ(wParam, 6u);
        steps.push_back(*reinterpret_cast<const KQCTLSCRUBINFO*>(lParam));
        return steps.size() == 1 ? 1 : 0;
    };
    CKqBase* control = Control(window);
    EXPECT_TRUE(control->SendBeginScrub());
    EXPECT_FALSE(control->SendScrubMessage(-3, 1, nullptr)); // the parent declines
    EXPECT_FALSE(control->SendEndScrub());
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].cbSize, sizeof(KQCTLSCRUBINFO));
    EXPECT_EQ(steps[0].id, GUID_KQCtlScrubInfo);
    EXPECT_TRUE(steps[0].begin && !steps[0].end);
    EXPECT_EQ(steps[1].step, -3);
    EXPECT_EQ(steps[1].keyboard, 1);
    EXPECT_TRUE(!steps[1].begin && !steps[1].end);
    EXPECT_TRUE(!steps[2].begin && steps[2].end);
    m_handler = nullptr;
}

TEST(Suppliers, AnObjectIsListedOnceAndRemovedByIdentity)
{
    RecordingSink first, second;
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_UNKNOWN;
    a.punkVal = static_cast<IKQCtlNotify*>(&first);
    VARIANT b = a;
    b.punkVal = static_cast<IKQCtlNotify*>(&second);
    EXPECT_TRUE(KQCtlAddSupplier(&a));
    EXPECT_TRUE(KQCtlAddSupplier(&b));
    EXPECT_TRUE(KQCtlAddSupplier(&a)); // moves to the end
    ASSERT_EQ(KQCtlGetSupplierCount(), 2);
    EXPECT_EQ(KQCtlGetSupplier(1), static_cast<IUnknown*>(static_cast<IKQCtlNotify*>(&first)));
    EXPECT_EQ(first.refs, 2u);
    EXPECT_TRUE(KQCtlRemoveSupplier(&a));
    EXPECT_FALSE(KQCtlRemoveSupplier(&a));
    TextVar notAClass(L"no class");
    EXPECT_FALSE(KQCtlAddSupplier(&notAClass.v));
    EXPECT_TRUE(KQCtlRemoveAllSuppliers());
    EXPECT_EQ(KQCtlGetSupplierCount(), 0);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
}

class Hover : public ControlTest {};

TEST_F(Hover, LeavingOneControlForAnotherEndsTheFirstHoverBeforeTheSecondBegins)
{
    HWND first = Make(L";tip=Hue", 21);
    HWND second = Make(L"", 22);
    Control(first)->SetHot(TRUE);
    ASSERT_NE(CKqBase::ToolTipWidget(), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(CKqBase::ToolTipWidget())->text(), QStringLiteral("Hue"));
    Control(second)->SetHot(TRUE);
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    for (const Message& m : m_messages)
        if (m.message == KQCtlNotifyMessage())
            seen.push_back({m.wParam, m.lParam});
    EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>{{21, 1}, {21, 2}, {22, 1}}));
    EXPECT_EQ(CKqBase::HotControl(), Control(second));
    // Without a tip and no ancestor answering there is no tooltip.
    EXPECT_EQ(CKqBase::ToolTipWidget(), nullptr);
    // A control whose redraw part is none keeps its hot flag after it is left.
    Control(second)->SetHot(FALSE);
    EXPECT_TRUE(Control(second)->IsHot());
    EXPECT_EQ(CKqBase::HotControl(), nullptr);

    // Destroying any control destroys the hot control's tooltip.
    Control(first)->SetHot(TRUE);
    ASSERT_NE(CKqBase::ToolTipWidget(), nullptr);
    delete KQCtlWidgetFromWindow(second);
    EXPECT_EQ(CKqBase::ToolTipWidget(), nullptr);
    // The hot control's end forgets it without a leave notification.
    m_messages.clear();
    delete KQCtlWidgetFromWindow(first);
    EXPECT_EQ(CKqBase::HotControl(), nullptr);
    EXPECT_TRUE(NotifyCodes().empty());

    // The pointer moving inside a control makes it the hot control.
    HWND moved = Make(L";tip=Moved", 23);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(KQCtlWidgetFromWindow(moved), &move);
    EXPECT_EQ(CKqBase::HotControl(), Control(moved));
    Control(moved)->SetHot(FALSE);

    // An id of -1 never shows a tooltip.
    Control(Make(L";tip=Never", -1))->SetHot(TRUE);
    EXPECT_EQ(CKqBase::ToolTipWidget(), nullptr);
}

TEST_F(Hover, TheHoverTimerUnHotsTheControlOnlyOnceTheCursorLeftIt)
{
    HWND window = Make(L"", 24);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    widget->resize(40, 20);
    QResizeEvent resize(QSize(40, 20), QSize());
    QCoreApplication::sendEvent(widget, &resize);
    QWidget* top = widget->window();
    const QPoint cursor = QCursor::pos();
    const QPoint offset = widget->mapTo(top, QPoint(0, 0));
    // The control's corner 5 pixels above and left of the cursor: inside.
    top->move(cursor - offset - QPoint(5, 5));
    Control(window)->SetHot(TRUE);
    m_messages.clear();
    KQCtlHoverTimerProc();
    EXPECT_EQ(CKqBase::HotControl(), Control(window));
    EXPECT_TRUE(NotifyCodes().empty());
    // The control moved away from the cursor: the next tick ends the hover.
    top->move(cursor - offset + QPoint(100, 100));
    KQCtlHoverTimerProc();
    EXPECT_EQ(CKqBase::HotControl(), nullptr);
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_HOVERLEAVE});
    // With no hot control a tick changes nothing.
    KQCtlHoverTimerProc();
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_HOVERLEAVE});
}

TEST_F(Hover, TheTooltipAsksTheAncestorsAndTakesStringsThatBeginWithAHash)
{
    static int module = 0;
    auto* instance = static_cast<HINSTANCE>(&module);
    const platform::StringResource strings[] = {
        {31, L"#Gain of the red channel"}, {40, L"No hash"}, {41, L"#Panel tip"}};
    platform::RegisterStringTable(instance, strings, 3);
    KQCtlSetWindowInstance(m_dialogWindow, instance);

    CString text;
    HWND red = Make(L"", 31);
    ASSERT_TRUE(Control(red)->GetToolTipText(text));
    EXPECT_EQ(text, L"Gain of the red channel");
    EXPECT_EQ(Control(red)->GetTip(), L"Gain of the red channel");

    // A string without '#' is skipped; the walk goes on with the parent's own id.
    auto* panel = new QWidget(m_dialog.get());
    HWND panelWindow = KQCtlWindowFromWidget(panel);
    KQCtlSetDlgCtrlID(panelWindow, 41);
    KQCtlSetWindowInstance(panelWindow, instance);
    HWND inner = KQCtlCreateWindow(L"KqEmptyWnd", L"", 0, 40, panel);
    ASSERT_TRUE(Control(inner)->GetToolTipText(text));
    EXPECT_EQ(text, L"Panel tip");

    // An ancestor that answers "KQCTLTOOLTIP" with a text wins.
    static const wchar_t answer[] = L"From the dialog";
    m_handler = [](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != KQCtlTooltipMessage())
            return 0;
        auto* info = reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam);
        EXPECT_EQ(info->cbSize, sizeof(KQCTLTOOLTIPINFO));
        info->text = answer;
        return 1;
    };
    HWND asked = Make(L";tip=Own", 33);
    ASSERT_TRUE(Control(asked)->GetToolTipText(text));
    EXPECT_EQ(text, L"From the dialog");
    platform::UnregisterStringTable(instance);
}

} // namespace
