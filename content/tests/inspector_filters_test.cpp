// The inspector's Render, Solo and Bypass controls over the objects'
// automation, the page keys on its tabs, its notifications and the tab
// switching while a drag hovers, over fake objects and pages.
#include "inspector_test_support.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>

namespace {

using namespace inspector_test;

// The two classes differ only in their first field: 21 gives 0x7A0F1E15 and 22 gives 0x7A0F1E16,
// which is enough to keep them apart as keys of the makers' map.
const GUID kA = PageClass(21);
const GUID kB = PageClass(22);

// Each test drives m_inspector through its own faces and tab control, then reads the outcome from
// the counters and lists that the fake objects, keys and managers keep.
class InspectorFilters : public InspectorTest {
protected:
    void SetUp() override
    {
        // The base comes first: it empties the makers' map and creates m_inspector, so page
        // classes added before it would be lost and the pointers below would have no inspector to
        // go to.
        InspectorTest::SetUp();
        AddPageClass(kA, L"A");
        AddPageClass(kB, L"B");
        // These are set on the present inspector only. One brought in by Replace has neither, so
        // its queries for an undo manager and a notifier fail unless the test sets them again.
        m_inspector->undo = &m_undo;
        m_inspector->xthread = &m_xthread;
    }
    // The object offers both pages but has a state for kA alone, so kB reads as 0. The object's
    // destructor releases the keys.
    FakeObject* Keyed(USHORT stateOfA)
    {
        FakeObject* object = Object({kA, kB});
        object->keys = new FakePageKeys;
        object->keys->states[kA] = stateOfA;
        return object;
    }
    QPoint TabCentre(int tab) const { return m_inspector->TabCtrl()->tabBar()->tabRect(tab).center(); }

    // The inspector is given plain pointers to these two. TearDown ends the inspector before the
    // fixture's members are destroyed, so the pointers stay valid for as long as it can use them.
    tovaline_test::FixtureObject<FakeUndoManager> m_undo;
    tovaline_test::FixtureObject<FakeXThreadNotifier> m_xthread;
};

TEST_F(InspectorFilters, CheckBoxesShowTheObjectsValuesOrIndeterminate)
{
    struct Case {
        bool firstSolo, secondSolo;
        bool secondKnowsBypass;
        Qt::CheckState solo;
        bool bypassEnabled;
    };
    const Case cases[] = {
        {true, true, true, Qt::Checked, true},
        {false, false, true, Qt::Unchecked, true},
        {true, false, true, Qt::PartiallyChecked, true},
        {true, true, false, Qt::Checked, false},
    };
    for (const Case& c : cases) {
        FakeObject* first = Object({kA});
        FakeObject* second = Object({kA});
        // Values are stored by dispatch id, as GetIDsOfNames hands them out: 1 for Solo, 2 for
        // Bypass, 3 for Render.
        first->values[1] = c.firstSolo;
        second->values[1] = c.secondSolo;
        // Without the name, GetIDsOfNames answers DISP_E_UNKNOWNNAME for this object. One such
        // object in the selection is enough to disable the box for both.
        if (!c.secondKnowsBypass)
            second->known.erase(L"Bypass");
        QCheckBox solo;
        QCheckBox bypass;
        QPushButton render;
        // A new inspector for each case starts without objects, which the disabled checks below
        // rely on.
        Replace(new TestInspector);
        ASSERT_EQ(m_inspector->SetSoloCheckBox(static_cast<HWND>(&solo)), S_OK);
        ASSERT_EQ(m_inspector->SetBypassCheckBox(static_cast<HWND>(&bypass)), S_OK);
        ASSERT_EQ(m_inspector->SetRenderAllButton(static_cast<HWND>(&render)), S_OK);
        // Without objects nothing can be switched.
        EXPECT_FALSE(solo.isEnabled());
        EXPECT_FALSE(render.isEnabled());
        ASSERT_EQ(Inspect({first, second}), S_OK);
        EXPECT_EQ(solo.checkState(), c.solo);
        EXPECT_TRUE(solo.isEnabled());
        EXPECT_EQ(bypass.isEnabled(), c.bypassEnabled);
        if (!c.bypassEnabled) {
            // Both Bypass values are left at their default of false, so the partial state here
            // comes from the missing name and not from differing values.
            EXPECT_EQ(bypass.checkState(), Qt::PartiallyChecked);
        }
        EXPECT_TRUE(render.isEnabled());
        ASSERT_EQ(m_inspector->SetObjects(0, nullptr, 0, nullptr, nullptr), S_OK);
        EXPECT_FALSE(solo.isEnabled());
        EXPECT_FALSE(render.isEnabled());
    }
}

TEST_F(InspectorFilters, StatesAreSentAsOneOrZero)
{
    // The rule is neither "not zero" nor "lowest bit set", since 3 is sent as 0. All five rows fit
    // the low two bits being exactly 1: 5 is binary 101, whose low bits are 01, so 1 is sent.
    const struct {
        UINT state;
        VARIANT_BOOL sent;
    } cases[] = {{5, 1}, {2, 0}, {1, 1}, {3, 0}, {0, 0}};
    FakeObject* object = Object({kA});
    ASSERT_EQ(Inspect({object}), S_OK);
    for (const auto& c : cases) {
        // Emptied for each state, so that the size check proves exactly one put per call.
        object->puts.clear();
        EXPECT_EQ(m_inspector->FrameFace()->SetBypassState(c.state), S_OK);
        ASSERT_EQ(object->puts.size(), 1u);
        // The raw value is compared: a set state goes out as 1, not as VARIANT_TRUE, which is -1.
        EXPECT_EQ(object->puts[0], c.sent) << c.state;
        EXPECT_EQ(object->values[2], c.sent != 0);
    }
    EXPECT_EQ(m_inspector->FrameFace()->SetSoloState(1), S_OK);
    EXPECT_TRUE(object->values[1]);
    // One object is no undo group.
    EXPECT_EQ(m_undo.opens, 0);

    ASSERT_EQ(m_inspector->SetObjects(0, nullptr, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(m_inspector->FrameFace()->SetSoloState(1), S_FALSE);
}

TEST_F(InspectorFilters, AChangeOfSeveralObjectsIsOneUndoStepOrNone)
{
    FakeObject* first = Object({kA});
    FakeObject* second = Object({kA});
    FakeObject* third = Object({kA});
    ASSERT_EQ(Inspect({first, second, third}), S_OK);
    EXPECT_EQ(m_inspector->FrameFace()->SetSoloState(1), S_OK);
    EXPECT_TRUE(first->values[1] && second->values[1] && third->values[1]);
    EXPECT_EQ(m_undo.opens, 1);
    EXPECT_EQ(m_undo.closes, 1);
    EXPECT_EQ(m_undo.cancels, 0);

    // The third refuses: the first two get their values back, and the step is dropped.
    third->refusePut = true;
    EXPECT_EQ(m_inspector->FrameFace()->SetSoloState(0), E_ACCESSDENIED);
    EXPECT_TRUE(first->values[1]);
    EXPECT_TRUE(second->values[1]);
    // The 1 is from the first call, the 0 from the refused change and the last 1 from putting the
    // old value back. The third object's refused put is not in its own list, as the fake refuses
    // before it records.
    EXPECT_EQ(first->puts, (std::vector<VARIANT_BOOL>{1, 0, 1}));
    EXPECT_EQ(m_undo.opens, 2);
    EXPECT_EQ(m_undo.cancels, 1);
    // A cancelled step is closed as well: two opens are matched by two closes, one of them
    // belonging to the cancelled step.
    EXPECT_EQ(m_undo.closes, 2);
}

TEST_F(InspectorFilters, RenderAllAnswersTheObjectsResult)
{
    FakeObject* first = Object({kA});
    FakeObject* second = Object({kA});
    // S_FALSE is a success code other than the fake's default of 0, so seeing it again shows that
    // the objects' own result is passed on.
    first->renderResult = second->renderResult = S_FALSE;
    EXPECT_EQ(m_inspector->FrameFace()->RenderAll(), S_FALSE); // no objects
    ASSERT_EQ(Inspect({first, second}), S_OK);
    EXPECT_EQ(m_inspector->FrameFace()->RenderAll(), S_FALSE);
    EXPECT_EQ(first->renders, 1);
    EXPECT_EQ(second->renders, 1);
    first->known.erase(L"Render");
    EXPECT_EQ(m_inspector->FrameFace()->RenderAll(), DISP_E_UNKNOWNNAME);
    // The count stays at 1: after the first object fails on the name, the second is not rendered.
    EXPECT_EQ(second->renders, 1);
}

TEST_F(InspectorFilters, KeyStatesOfTheObjectsCombineOnTheTabs)
{
    // Among 1, 2 and 4 the larger value wins in these rows, so 1 with 2 gives 2 and not 3. The 8
    // is kept beside the other value: 8 with 1 gives 9.
    const struct {
        USHORT first, second;
        SHORT combined;
    } cases[] = {{1, 2, 2}, {1, 1, 1}, {4, 1, 4}, {2, 4, 4}, {0, 0, 0}, {8, 1, 9}};
    for (const auto& c : cases) {
        Replace(new TestInspector);
        ASSERT_EQ(Activate(), S_OK);
        ASSERT_EQ(Inspect({Keyed(c.first), Keyed(c.second)}), S_OK);
        EXPECT_EQ(m_inspector->GetPageKeyState(0), c.combined) << c.first << "," << c.second;
        EXPECT_EQ(m_inspector->TabCtrl()->HasKeyIndicator(0), c.combined != 0);
        EXPECT_EQ(m_inspector->TabCtrl()->KeyState(0), c.combined);
        // Keyed gives neither object a state for kB, so the second tab combines 0 with 0 and shows
        // no indicator.
        EXPECT_FALSE(m_inspector->TabCtrl()->HasKeyIndicator(1));
    }
    // Objects without page keys show none.
    Replace(new TestInspector);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({Object({kA})}), S_OK);
    EXPECT_EQ(m_inspector->GetPageKeyState(0), 0);
}

TEST_F(InspectorFilters, KeyCommandsOfATabReachEveryObject)
{
    m_inspector->undo = &m_undo;
    ASSERT_EQ(Activate(), S_OK);
    FakeObject* first = Keyed(1);
    FakeObject* second = Keyed(1);
    ASSERT_EQ(Inspect({first, second}), S_OK);
    dovrik::CKQInspectorTabCtrl* tabs = m_inspector->TabCtrl();
    EXPECT_EQ(tabs->SendKeyCommand(0, 48), 1);
    EXPECT_EQ(first->keys->sets, (std::vector<USHORT>{4}));
    EXPECT_EQ(second->keys->sets, (std::vector<USHORT>{4}));
    // The fake keys do not notify their sink when a state is set, so the new tab state must come
    // from the command itself.
    EXPECT_EQ(tabs->KeyState(0), 4);
    EXPECT_EQ(m_undo.opens, 1);
    EXPECT_EQ(m_undo.closes, 1);
    EXPECT_EQ(tabs->SendKeyCommand(0, 49), 1);
    EXPECT_EQ(tabs->SendKeyCommand(0, 52), 1);
    // Command 48 sets 4, 49 sets 2 and 52 sets 8. Commands 50 and 51 reset instead and add nothing
    // to this list.
    EXPECT_EQ(first->keys->sets, (std::vector<USHORT>{4, 2, 8}));
    EXPECT_EQ(tabs->SendKeyCommand(0, 50), 1);
    EXPECT_EQ(first->keys->resets, 1);
    EXPECT_EQ(second->keys->resets, 1);
    // Without a transport the timed command does nothing, but is answered.
    EXPECT_EQ(tabs->SendKeyCommand(0, 51), 1);
    EXPECT_TRUE(first->keys->resetTimes.empty());
    m_inspector->transportTime = 2.5;
    EXPECT_EQ(tabs->SendKeyCommand(0, 51), 1);
    EXPECT_EQ(first->keys->resetTimes, (std::vector<double>{2.5}));
    EXPECT_EQ(tabs->SendKeyCommand(0, 47), 0);
    EXPECT_EQ(tabs->SendKeyCommand(0, 53), 0);
    // The groups belong to 48, 49, 52, 50 and the 51 that had a time. The earlier 51 without a
    // time changed nothing and adds no group to the count.
    EXPECT_EQ(m_undo.opens, 5);
    EXPECT_EQ(m_undo.closes, 5);

    // A selection of one object opens no undo group.
    ASSERT_EQ(Inspect({first}), S_OK);
    // The pointer was taken before the selection changed, so this also relies on the tab control
    // outliving a change of objects.
    EXPECT_EQ(tabs->SendKeyCommand(0, 48), 1);
    EXPECT_EQ(m_undo.opens, 5);
}

TEST_F(InspectorFilters, KeyChangesRefreshTheTabsOnTheWindowsThread)
{
    ASSERT_EQ(Activate(), S_OK);
    FakeObject* object = Keyed(1);
    ASSERT_EQ(Inspect({object}), S_OK);
    ASSERT_NE(object->keys->sink, nullptr);
    object->keys->states[kA] = 4;
    // The call plays the part of a change made outside the inspector: the state was altered
    // directly, and the sink is the one the inspector gave to Advise.
    EXPECT_EQ(object->keys->sink->Notify(L"UDV Change", 0, nullptr), S_OK);
    EXPECT_EQ(m_xthread.posts, 1);
    EXPECT_EQ(m_xthread.code, 1000u);
    EXPECT_EQ(m_xthread.flags, 3u);
    // The tab still shows the old state, because the fake notifier only records the post. The
    // refresh happens when the test delivers it by hand below.
    EXPECT_EQ(m_inspector->TabCtrl()->KeyState(0), 1);
    ASSERT_EQ(m_xthread.sink, m_inspector->XThreadFace());
    EXPECT_EQ(m_xthread.sink->Notify(1000, nullptr), S_OK);
    EXPECT_EQ(m_inspector->TabCtrl()->KeyState(0), 4);

    // Without a notifier the tabs are refreshed at once.
    Replace(new TestInspector);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({object}), S_OK);
    object->keys->states[kA] = 2;
    EXPECT_EQ(m_inspector->NotifyFace()->Notify(L"UDV Change", 0, nullptr), S_OK);
    EXPECT_EQ(m_inspector->TabCtrl()->KeyState(0), 2);
    // An unknown notification name is answered with S_OK too, not with an error.
    EXPECT_EQ(m_inspector->NotifyFace()->Notify(L"Something Else", 0, nullptr), S_OK);

    // The objects' keys are let go with the objects.
    ASSERT_EQ(m_inspector->SetObjects(0, nullptr, 0, nullptr, nullptr), S_OK);
    // The fake clears its sink only when Unadvise is called with the very sink that was advised,
    // so null proves the connection was undone.
    EXPECT_EQ(object->keys->sink, nullptr);
}

TEST_F(InspectorFilters, ADragHeldOverAnotherTabSelectsIt)
{
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({Object({kA, kB})}), S_OK);
    m_parent->show();
    QTimer* timer = m_inspector->HoverTimer();
    ASSERT_NE(timer, nullptr);

    // Over the current tab nothing is timed.
    m_inspector->DragEnter(TabCentre(0));
    m_inspector->DragOver(TabCentre(0));
    EXPECT_FALSE(timer->isActive());
    // Over the other tab the hold is timed; leaving early changes nothing.
    m_inspector->DragOver(TabCentre(1));
    EXPECT_TRUE(timer->isActive());
    // QTimer counts in milliseconds, so a drag has to rest on the tab for half a second.
    EXPECT_EQ(timer->interval(), 500);
    m_inspector->DragLeave();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(m_inspector->HoverTab(), -1);
    EXPECT_EQ(m_inspector->CurrentPageIndex(), 0u);

    // Held until the timer runs out, the tab is chosen.
    m_inspector->DragOver(TabCentre(1));
    ASSERT_TRUE(timer->isActive());
    // Calling the handler directly stands for the timer running out and spares the test the wait.
    m_inspector->OnTimer(1);
    EXPECT_EQ(m_inspector->CurrentPageIndex(), 1u);
    EXPECT_EQ(m_inspector->TabCtrl()->currentIndex(), 1);
    EXPECT_EQ(LastPage(kB)->objects.size(), 1u);
    EXPECT_EQ(m_inspector->HoverTab(), -1);
    // The tab bar's own drag events take the same road.
    QMimeData data;
    data.setText(QStringLiteral("clip"));
    QWidget* bar = m_inspector->TabCtrl()->tabBar();
    // Tab 1 is current by now, which makes tab 0 the other tab that starts the timing. Events
    // passed to sendEvent are handled before it returns, so they can live on the stack and be
    // checked at once.
    QDragEnterEvent enter(TabCentre(0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &enter);
    QDragMoveEvent move(TabCentre(0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(move.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(m_inspector->HoverTab(), 0);
    QDragLeaveEvent leave;
    QApplication::sendEvent(bar, &leave);
    EXPECT_FALSE(timer->isActive());

    // A drop ends the hover too.
    m_inspector->DragOver(TabCentre(0));
    EXPECT_TRUE(timer->isActive());
    m_inspector->Drop(TabCentre(0));
    EXPECT_FALSE(timer->isActive());
}

TEST_F(InspectorFilters, PageNotificationsNeedAnActiveInspector)
{
    FakeObject* object = Object({kA});
    EXPECT_EQ(m_inspector->FrameFace()->EnablePPGNotifications(TRUE), E_FAIL);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({object}), S_OK);
    // The fake pages have no notification face: they are skipped.
    EXPECT_EQ(m_inspector->FrameFace()->EnablePPGNotifications(TRUE), S_OK);
    // The same lack of a face is reported here, while enabling the notifications passes over it.
    EXPECT_EQ(m_inspector->FrameFace()->RefreshBypassState(1), E_NOINTERFACE);
}

} // namespace
