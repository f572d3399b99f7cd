// The property-page base: objects and connections, the deferred refresh,
// the values of several objects, undo styles of edits and drags, bound
// members, revert, typed accessors and undo names.
#include "page_test_support.h"

#include <ctrl/module.h>

#include <wickel/faces.h>
#include <wickel/values.h>

#include <corbel/animation_curves.h>
#include <corbel/preset_files.h>
#include <corbel/ui_helpers.h>
#include <pendra/automation.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <cstddef>
#include <cstdint>
#include <thread>

using namespace page_test;

// The table joins a property to its control: dispid, value type, control id, offset of the bound
// member (-1 for none), change handler, flags and tooltip, given as a string id or as text. The
// four entries differ on purpose. Opacity is bound, has a handler and takes part in undo; the
// count is bound but without undo; the angle has no bound member; the position has none either but
// is animated. An empty entry ends the table. C++ supports offsetof only conditionally for a class
// with virtual functions, and the macros enclose just these uses.
KQPPG_BEGIN_MEMBER_OFFSETS
const CKqControlMapEntry TestPage::s_entries[] = {
    CKqControlMapEntry(kOpacity, VT_R8, kOpacityCtl, offsetof(TestPage, m_dOpacity),
                       static_cast<KQPMFN_CHANGED>(&TestPage::OnOpacityChanged), 0, 0, 601),
    CKqControlMapEntry(kCount, VT_I4, kCountCtl, offsetof(TestPage, m_lCount), nullptr, KQCME_NOUNDO, 0,
                       L"Count of things"),
    CKqControlMapEntry(kAngle, VT_R8, kAngleCtl, static_cast<ULONG>(-1), nullptr, 0, 0, 0),
    CKqControlMapEntry(kPosition, VT_R8, kPositionCtl, static_cast<ULONG>(-1), nullptr, KQCME_ANIMATED, 0, 0),
    CKqControlMapEntry(),
};
KQPPG_END_MEMBER_OFFSETS
CKqControlMap TestPage::s_map(nullptr, 0, &TestPage::GetBaseKqControlMap, TestPage::s_entries);

namespace {

// The page under test edits two fake objects at once, and its undo, animation undo and notifier
// objects are recording doubles handed out by a factory. A test changes the objects or the flags,
// calls MakePage, imitates a control with Notify, and then compares the objects with what the
// doubles recorded.
class PropertyPage : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        // String 500 supplies the page name "Blur" seen in the undo names, and 601 is the tooltip
        // id in the opacity entry.
        const platform::StringResource strings[] = {{500, L"Blur"}, {601, L"Opacity"}};
        platform::RegisterStringTable(TestModule(), strings, 2);
        undo = new RecordingUndo;
        notifier = new RecordingNotifier;
        animUndo = new RecordingAnimUndo;
        // The factory reads the flags when the page asks for an object, not when it is installed.
        // A double switched off is reported as an unregistered class, so the page has to manage
        // without it. The reference added before handing out belongs to the page, and the fixture
        // keeps its own.
        KqSetPageObjectFactory([this](REFCLSID clsid, REFIID, void** out) -> HRESULT {
            if (clsid == CLSID_KqDispatchUndo && withUndo) {
                undo->AddRef();
                *out = static_cast<IKqDispatchUndo*>(undo);
                return S_OK;
            }
            if (clsid == CLSID_KqAnimUndo && withAnimUndo) {
                animUndo->AddRef();
                *out = static_cast<IKqAnimUndo*>(animUndo);
                return S_OK;
            }
            if (clsid == CLSID_KQXThreadNotifier && withNotifier) {
                notifier->AddRef();
                *out = static_cast<IKQXThreadNotifier*>(notifier);
                return S_OK;
            }
            return REGDB_E_CLASSNOTREG;
        });
        // Both objects start with equal values, so the controls show a common value until a test
        // makes them differ.
        for (FakeObject* object : {&a, &b}) {
            object->SetDouble(kOpacity, 0.5);
            object->SetLong(kCount, 3);
            object->SetDouble(kAngle, 90);
            object->SetDouble(kPosition, 1.0);
        }
    }
    // The page goes first, because it is connected to the objects a and b, which are members of
    // this fixture. The factory is cleared next, since its lambda holds this. The doubles are
    // released after that.
    void TearDown() override
    {
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->Release();
        }
        KqSetPageObjectFactory({});
        undo->Release();
        notifier->Release();
        animUndo->Release();
        platform::UnregisterStringTable(TestModule());
        OffscreenApplicationTest::TearDown();
    }
    // Without activation the page has its objects and connections but no window, which is enough
    // for the tests of connections. Object a is the first one, and names and dispids are looked up
    // on the first.
    void MakePage(bool activate = true)
    {
        page = new TestPage;
        // The fakes have several interface bases, so the way to IUnknown has to be spelled out
        // through IDispatch.
        IUnknown* objects[] = {static_cast<IDispatch*>(&a), static_cast<IDispatch*>(&b)};
        ASSERT_EQ(page->SetObjects(2, objects), S_OK);
        if (activate) {
            RECT rect{0, 0, 200, 100};
            ASSERT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
        }
    }
    HWND Control(int id) { return page->GetDlgItem(id); }
    double ControlDouble(int id)
    {
        // The start value of -1 keeps a control that delivers no number from passing for one that
        // shows 0.
        double value = -1;
        KQCtlGetValue(Control(id), &value);
        return value;
    }
    // A control showing mixed values reports VT_EMPTY. The type is copied before VariantClear
    // resets it.
    VARTYPE ControlType(int id)
    {
        VARIANT v;
        VariantInit(&v);
        KQCtlGetValue(Control(id), &v);
        const VARTYPE vt = v.vt;
        VariantClear(&v);
        return vt;
    }
    // This stands in for the message of a control. As the tests use the codes, 0 is a changed
    // value, 3 and 4 begin and end a drag, 17 and 18 set and remove a key, 20 and 21 go to the
    // first and last key, 22 and 23 to the previous and next one, 26 sets a curve type, 29 drags
    // the expression and 30 inspects it.
    LRESULT Notify(int id, LPARAM code)
    {
        return page->OnKqControlNotify(static_cast<WPARAM>(id), code);
    }

    FakeObject a;
    FakeObject b;
    RecordingUndo* undo = nullptr;
    RecordingNotifier* notifier = nullptr;
    RecordingAnimUndo* animUndo = nullptr;
    // These flags decide whether the factory hands out the matching double.
    bool withAnimUndo = true;
    bool withUndo = true;
    bool withNotifier = true;
    // Null until a test makes a page. TearDown cleans up whatever page is stored here.
    TestPage* page = nullptr;
};

TEST_F(PropertyPage, ShowsTheCommonValueAndMixedWhenObjectsDiffer)
{
    MakePage();
    EXPECT_DOUBLE_EQ(ControlDouble(kOpacityCtl), 0.5);
    EXPECT_DOUBLE_EQ(page->m_dOpacity, 0.5);
    // The value is changed behind the page's back, and the refresh is then called directly,
    // without going through the notification sink.
    b.SetDouble(kOpacity, 0.75);
    EXPECT_EQ(page->OnOnChanged(kOpacity), S_OK);
    EXPECT_EQ(ControlType(kOpacityCtl), VT_EMPTY);
    // A change that makes them equal again shows the common value.
    a.SetDouble(kOpacity, 0.75);
    EXPECT_EQ(page->OnOnChanged(kOpacity), S_OK);
    EXPECT_DOUBLE_EQ(ControlDouble(kOpacityCtl), 0.75);
    // An unknown dispid is harmless.
    EXPECT_EQ(page->OnOnChanged(999), S_FALSE);
}

TEST_F(PropertyPage, OneEditWritesBothObjectsAsOneUndoEventWithItsNames)
{
    MakePage();
    KQCtlSetValue(Control(kOpacityCtl), 0.25);
    EXPECT_EQ(Notify(kOpacityCtl, 0), 1);
    ASSERT_EQ(undo->events.size(), 1u);
    // One event covers both objects; there is not one for each.
    EXPECT_EQ(undo->events[0].count, 2u);
    EXPECT_EQ(undo->events[0].dispid, kOpacity);
    EXPECT_DOUBLE_EQ(undo->events[0].value.dblVal, 0.25);
    EXPECT_EQ(undo->events[0].altName, L"Property page change");
    // The name is built from the page name, string 500. The first object has no name here, so none
    // is appended.
    EXPECT_EQ(undo->events[0].name, L"Change on Blur page");
    const std::vector<std::wstring> single = {L"record", L"close 1"};
    EXPECT_EQ(undo->calls, single);
    EXPECT_DOUBLE_EQ(a.Double(kOpacity), 0.25);
    EXPECT_DOUBLE_EQ(b.Double(kOpacity), 0.25);
    // The bound member and the change handler followed the control.
    EXPECT_DOUBLE_EQ(page->m_dOpacity, 0.25);
    // Two objects were written, yet the handler runs once for the one edit.
    EXPECT_EQ(page->handlerCalls, 1);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(page->GetScrubMode(), 0);
}

TEST_F(PropertyPage, TheDetailedUndoNameNamesTheFirstObject)
{
    // Only the first object has a name. The write still reaches both, as the check on b shows.
    a.name = L"Blur1";
    MakePage();
    EXPECT_EQ(page->GetObjectName(), L"Blur1");
    KQCtlSetValue(Control(kAngleCtl), 30.0);
    Notify(kAngleCtl, 0);
    ASSERT_EQ(undo->events.size(), 1u);
    EXPECT_EQ(undo->events[0].name, L"Change on Blur page of Blur1");
    EXPECT_DOUBLE_EQ(b.Double(kAngle), 30);
}

TEST_F(PropertyPage, ADragLeavesOneUndoEventEndingAtTheLastValue)
{
    MakePage();
    // The drag begins at 0.1, passes 0.2, 0.3 and 0.4, and ends at 0.9. Just the first and the
    // last step reach the undo object; the three between them write straight to the objects.
    KQCtlSetValue(Control(kOpacityCtl), 0.1);
    Notify(kOpacityCtl, 3);
    for (double v : {0.2, 0.3, 0.4}) {
        KQCtlSetValue(Control(kOpacityCtl), v);
        Notify(kOpacityCtl, 0);
    }
    KQCtlSetValue(Control(kOpacityCtl), 0.9);
    Notify(kOpacityCtl, 4);
    // Styles: 4 opens, 0 during the drag (direct writes), 5 closes.
    const std::vector<std::wstring> expected = {L"record", L"close 4", L"record", L"close 5"};
    EXPECT_EQ(undo->calls, expected);
    // The second record updates the open event, so one event remains and it holds 0.9.
    ASSERT_EQ(undo->events.size(), 1u);
    EXPECT_DOUBLE_EQ(undo->events[0].value.dblVal, 0.9);
    EXPECT_DOUBLE_EQ(a.Double(kOpacity), 0.9);
    EXPECT_DOUBLE_EQ(b.Double(kOpacity), 0.9);
    // After the drag no property is marked as being edited, while the scrub mode still reads 4.
    EXPECT_EQ(page->m_dispidEditing, -1);
    EXPECT_EQ(page->m_nEditState, 0);
    EXPECT_EQ(page->GetScrubMode(), 4);
}

TEST_F(PropertyPage, AnEntryWithoutUndoWritesDirectly)
{
    MakePage();
    KQCtlSetValue(Control(kCountCtl), 7L);
    // A whole drag is played on the entry marked KQCME_NOUNDO. Neither its start nor its end may
    // reach the undo object.
    Notify(kCountCtl, 3);
    Notify(kCountCtl, 0);
    Notify(kCountCtl, 4);
    EXPECT_TRUE(undo->calls.empty());
    EXPECT_EQ(a.values[kCount].lVal, 7);
    EXPECT_EQ(b.values[kCount].lVal, 7);
    EXPECT_EQ(page->m_lCount, 7);
}

TEST_F(PropertyPage, AMissingUndoHandlerWritesDirectly)
{
    withUndo = false;
    withAnimUndo = false;
    MakePage();
    EXPECT_EQ(page->m_pDispatchUndo, nullptr);
    KQCtlSetValue(Control(kOpacityCtl), 0.6);
    Notify(kOpacityCtl, 0);
    EXPECT_DOUBLE_EQ(a.Double(kOpacity), 0.6);
    EXPECT_DOUBLE_EQ(b.Double(kOpacity), 0.6);
    // With no undo object there is nothing to flush, which is no error. Opening a compound step is
    // one, because the caller would count on it.
    EXPECT_EQ(page->FlushUndo(), S_FALSE);
    EXPECT_EQ(page->OpenComplexUndo(), E_UNEXPECTED);
}

TEST_F(PropertyPage, ADirectWriteThatALaterObjectRefusesIsRolledBack)
{
    withUndo = false;
    MakePage();
    // Object a is written first and takes 0.8, then b refuses. The page must put a back to 0.5 and
    // return the error of b.
    b.refusePut = kOpacity;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 0.8;
    EXPECT_EQ(page->SetProperty(kOpacity, v, KQUNDOEVENT_NONE), E_ACCESSDENIED);
    EXPECT_DOUBLE_EQ(a.Double(kOpacity), 0.5);
    EXPECT_DOUBLE_EQ(b.Double(kOpacity), 0.5);
}

TEST_F(PropertyPage, AnEmptyControlWritesNothing)
{
    MakePage();
    VARIANT empty;
    VariantInit(&empty);
    // An empty value is how a control shows mixed values. Writing it would wipe out the differing
    // values of the objects, so the page skips it and answers S_FALSE.
    KQCtlSetValue(Control(kOpacityCtl), &empty);
    EXPECT_EQ(page->SetPropertyFromControl(kOpacity, KQUNDOEVENT_SINGLE), S_FALSE);
    EXPECT_TRUE(undo->calls.empty());
}

TEST_F(PropertyPage, TenChangesFromAWorkerThreadGiveOneRefreshOnTheUiThread)
{
    MakePage();
    // Making the page has refreshed the controls already, so the counts start again from here.
    page->refreshes.clear();
    ASSERT_NE(a.sink, nullptr);
    std::thread worker([this] {
        for (int i = 0; i < 10; ++i)
            a.sink->OnChanged(kOpacity);
    });
    // The worker is joined before the checks, so the counts are final and are not read while it
    // still changes them.
    worker.join();
    // All ten changes are posted, but none refreshes the page on the worker's thread. The flush
    // then turns them into a single refresh.
    EXPECT_EQ(notifier->posts, 10);
    EXPECT_EQ(notifier->lastFlags, 3u);
    EXPECT_EQ(page->refreshes[kOpacity], 0);
    notifier->FlushNotifications();
    EXPECT_EQ(page->refreshes[kOpacity], 1);
}

TEST_F(PropertyPage, WithoutANotifierAQueuedCallOnTheUiThreadRefreshesOnce)
{
    withNotifier = false;
    MakePage();
    page->refreshes.clear();
    std::thread worker([this] {
        for (int i = 0; i < 10; ++i)
            a.sink->OnChanged(kOpacity);
    });
    worker.join();
    EXPECT_EQ(page->refreshes[kOpacity], 0);
    // The fallback is a queued Qt call, which runs when this thread handles its events. The count
    // is therefore still 0 just before.
    QApplication::processEvents();
    EXPECT_EQ(page->refreshes[kOpacity], 1);
}

TEST_F(PropertyPage, ChangesAfterTheWindowWentDoNothing)
{
    MakePage();
    // The sink stays usable after Deactivate because the fixture still holds the page.
    IPropertyNotifySink* sink = page->PropertyNotifySink();
    ASSERT_EQ(page->Deactivate(), S_OK);
    const int posts = notifier->posts;
    EXPECT_EQ(sink->OnChanged(kOpacity), S_OK);
    EXPECT_EQ(notifier->posts, posts);
    // Closing also cancels what was posted earlier, so no late refresh meets a page without its
    // window.
    EXPECT_GE(notifier->cancels, 1);
}

TEST_F(PropertyPage, ConnectionsAreRecordedAndExactlyThoseUnadvised)
{
    MakePage(false);
    EXPECT_EQ(page->GetConnectionCount(), 2u);
    ASSERT_EQ(a.cookies.size(), 1u);
    page->Disconnect();
    EXPECT_EQ(a.unadvised, a.cookies);
    EXPECT_EQ(b.unadvised, b.cookies);
    // The second call finds no recorded connection. A cookie must not be handed back twice.
    page->Disconnect();
    EXPECT_EQ(a.unadvised.size(), 1u);
}

TEST_F(PropertyPage, AFailureMidwayThroughConnectingDisconnectsTheOthers)
{
    // Object a is already connected when b refuses. The page then gives back a's cookie and keeps
    // no connection at all, and b is not unadvised because it gave no cookie. SetObjects itself
    // still succeeds, as MakePage asserts.
    b.refuseAdvise = true;
    MakePage(false);
    EXPECT_EQ(page->GetConnectionCount(), 0u);
    EXPECT_EQ(a.unadvised, a.cookies);
    EXPECT_TRUE(b.unadvised.empty());
}

TEST_F(PropertyPage, AnObjectWithoutDispatchOrConnectionPointsKeepsTheOldSet)
{
    MakePage(false);
    FakeObject noPoints;
    // This object has IDispatch but no connection points; the plain one below has no IDispatch
    // either. Both are refused before the old set is let go, so two objects and two connections
    // remain.
    noPoints.hasConnectionPoints = false;
    IUnknown* withNone[] = {static_cast<IDispatch*>(&noPoints)};
    EXPECT_EQ(page->SetObjects(1, withNone), E_NOINTERFACE);
    tovaline_test::CountedUnknown plain;
    IUnknown* noDispatch[] = {&plain};
    EXPECT_EQ(page->SetObjects(1, noDispatch), E_NOINTERFACE);
    EXPECT_EQ(page->GetObjectCount(), 2u);
    EXPECT_EQ(page->GetConnectionCount(), 2u);
    // Null slots are skipped.
    IUnknown* withNull[] = {nullptr, static_cast<IDispatch*>(&a)};
    EXPECT_EQ(page->SetObjects(2, withNull), S_OK);
    EXPECT_EQ(page->GetObjectCount(), 1u);
    EXPECT_EQ(page->GetConnectionCount(), 1u);
}

TEST_F(PropertyPage, RevertRestoresTheValuesCapturedWithTheObjects)
{
    MakePage();
    // The changes come after SetObjects has captured 0.5 and 90, and those are the values that
    // return.
    a.SetDouble(kOpacity, 0.1);
    b.SetDouble(kAngle, 45);
    EXPECT_EQ(page->OnRevert(), S_OK);
    EXPECT_DOUBLE_EQ(a.Double(kOpacity), 0.5);
    EXPECT_DOUBLE_EQ(b.Double(kAngle), 90);
    // Reverting writes without an undo event and leaves the page not dirty.
    EXPECT_TRUE(undo->calls.empty());
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

TEST_F(PropertyPage, SetObjectsValuesOfTheWrongLengthWritesNothing)
{
    MakePage();
    CKQList<CKqVariant> one;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 0.3;
    one.AddTail(CKqVariant(v));
    const int putsA = a.puts;
    // The list must hold one value per object. One value for two objects is refused before any
    // write, which the unchanged put count proves.
    EXPECT_EQ(page->SetObjectsValues(kOpacity, one), E_INVALIDARG);
    EXPECT_EQ(a.puts, putsA);
    EXPECT_EQ(page->SetObjectsValues(999, one), E_INVALIDARG);
    // With the second value the lengths match, and the same call goes through.
    one.AddTail(CKqVariant(v));
    EXPECT_EQ(page->SetObjectsValues(kOpacity, one), S_OK);
    EXPECT_DOUBLE_EQ(b.Double(kOpacity), 0.3);
}

TEST_F(PropertyPage, TypedGettersRefuseMixedValuesAndOtherTypes)
{
    MakePage();
    double d = 0;
    EXPECT_TRUE(page->GetProperty(kOpacity, &d));
    EXPECT_DOUBLE_EQ(d, 0.5);
    long l = 0;
    EXPECT_TRUE(page->GetProperty(kCount, &l));
    EXPECT_EQ(l, 3);
    // No conversion: a double is not a long.
    EXPECT_FALSE(page->GetProperty(kOpacity, &l));
    b.SetLong(kCount, 4);
    // 77 is a marker: a getter that fails on mixed values must leave the caller's variable alone.
    l = 77;
    EXPECT_FALSE(page->GetProperty(kCount, &l));
    EXPECT_EQ(l, 77);
    CKqVariant value;
    // The variant form tells the cases apart: mixed values are S_FALSE with an empty result.
    EXPECT_EQ(page->GetProperty(kCount, value), S_FALSE);
    EXPECT_EQ(value.Type(), VT_EMPTY);
    EXPECT_FALSE(page->GetProperty(kCount, static_cast<long*>(nullptr)));
}

TEST_F(PropertyPage, IntegerSettersWriteTheWholeValue)
{
    withUndo = false;
    MakePage();
    // 65536 is 0x10000, whose low 16 bits are zero. A setter that narrowed the value to a short
    // would write 0.
    EXPECT_TRUE(page->SetProperty(kCount, 65536, KQUNDOEVENT_NONE));
    EXPECT_EQ(a.values[kCount].vt, VT_I4);
    EXPECT_EQ(a.values[kCount].lVal, 65536);
    EXPECT_EQ(b.values[kCount].lVal, 65536);
}

TEST_F(PropertyPage, BoundMembersGoBackToTheirControls)
{
    MakePage();
    page->m_dOpacity = 0.75;
    page->m_lCount = 9;
    // The id -1 stands for the bound entries as a whole, so opacity and count are both carried to
    // their controls.
    EXPECT_EQ(page->KqSetFromBound(static_cast<UINT>(-1)), S_OK);
    EXPECT_DOUBLE_EQ(ControlDouble(kOpacityCtl), 0.75);
    long count = 0;
    KQCtlGetValue(Control(kCountCtl), &count);
    EXPECT_EQ(count, 9);
    // The angle is in the map but has no bound member, while 4444 is not in the map. The two cases
    // give different errors.
    EXPECT_EQ(page->KqSetFromBound(static_cast<UINT>(kAngleCtl)), E_INVALIDARG);
    EXPECT_EQ(page->KqSetFromBound(static_cast<UINT>(4444)), E_UNEXPECTED);
}

TEST_F(PropertyPage, ToolTipsComeFromTheEntries)
{
    MakePage();
    KQCTLTOOLTIPINFO info{};
    EXPECT_TRUE(page->OnToolTip(kOpacityCtl, &info));
    // An entry with a string id passes on the id, and an entry with text passes on the text.
    EXPECT_EQ(info.resourceId, 601u);
    KQCTLTOOLTIPINFO text{};
    EXPECT_TRUE(page->OnToolTip(kCountCtl, &text));
    EXPECT_STREQ(text.text, L"Count of things");
    KQCTLTOOLTIPINFO none{};
    // An entry without a tip and an unknown control are treated alike: there is no tooltip.
    EXPECT_FALSE(page->OnToolTip(kAngleCtl, &none));
    EXPECT_FALSE(page->OnToolTip(4444, &none));
    // The dialog's registered message reaches the page.
    KQCTLTOOLTIPINFO sent{};
    EXPECT_EQ(KQCtlSendMessage(page->GetDialogWindow(), KqCtrlGetGlobals().msgCtlToolTip, kCountCtl,
                               reinterpret_cast<LPARAM>(&sent)),
              TRUE);
    EXPECT_STREQ(sent.text, L"Count of things");
}

TEST_F(PropertyPage, EnablingTwiceReconnectsOnceAndDisablingDisconnects)
{
    MakePage();
    EXPECT_TRUE(page->AreNotificationsEnabled());
    const std::size_t cookies = a.cookies.size();
    // The notifications are already on, so no new cookie may be taken. A second connection would
    // report changes twice.
    page->EnableNotifications()->EnablePPGNotifications(TRUE);
    EXPECT_EQ(a.cookies.size(), cookies);
    page->EnableNotifications()->EnablePPGNotifications(FALSE);
    EXPECT_EQ(page->GetConnectionCount(), 0u);
    page->EnableNotifications()->EnablePPGNotifications(TRUE);
    EXPECT_EQ(page->GetConnectionCount(), 2u);
}

TEST_F(PropertyPage, AutoKeyFollowsItsSetting)
{
    MakePage(false);
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    EXPECT_EQ(page->KqNotifySink()->Notify(L"Set Automatic Key Mode", 1, &on), S_OK);
    EXPECT_TRUE(page->m_bAutoKey);
    EXPECT_EQ(page->KqNotifySink()->Notify(nullptr, 1, &on), E_POINTER);
    EXPECT_EQ(page->KqNotifySink()->Notify(L"Other", 1, nullptr), E_POINTER);
    // The value is now an integer 0, which would switch the mode off. The name in small letters
    // does not match, so the mode stays on; with the exact name the integer is accepted as false.
    on.vt = VT_I4;
    on.lVal = 0;
    page->KqNotifySink()->Notify(L"set automatic key mode", 1, &on);
    EXPECT_TRUE(page->m_bAutoKey);
    page->KqNotifySink()->Notify(L"Set Automatic Key Mode", 1, &on);
    EXPECT_FALSE(page->m_bAutoKey);
}

TEST_F(PropertyPage, PageInfoCarriesThePageName)
{
    MakePage();
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_STREQ(info.pszTitle, L"Blur");
    // The strings of the page info are allocated for the caller, who frees them with
    // CoTaskMemFree.
    CoTaskMemFree(info.pszTitle);
    IPropertyPage2* face = nullptr;
    ASSERT_EQ(page->QueryInterface(IID_IPropertyPage2, reinterpret_cast<void**>(&face)), S_OK);
    face->Release();
}

// A page whose map names a help file above the test page's map.
class HelpedPage final : public TestPage {
public:
    // The page answers with its own map, which links to the test page's map as its base.
    CKqControlMap* GetKqControlMap() override { return &s_helped; }
    static CKqControlMap* TestMap() { return &TestPage::s_map; }
    static const CKqControlMapEntry s_none[];
    static CKqControlMap s_helped;
};
// The lone empty entry ends the table at once, so this map adds a help file and no controls.
const CKqControlMapEntry HelpedPage::s_none[] = {CKqControlMapEntry()};
CKqControlMap HelpedPage::s_helped(L"pages.chm", 77, &HelpedPage::TestMap, HelpedPage::s_none);

// A page whose own map names no help file below one that does.
class UnhelpedChildPage final : public TestPage {
public:
    CKqControlMap* GetKqControlMap() override { return &s_child; }
    static CKqControlMap* HelpedMap() { return &HelpedPage::s_helped; }
    static CKqControlMap s_child;
};
// The child reuses the empty table and gives neither a file nor a context, though its parent map
// has both.
CKqControlMap UnhelpedChildPage::s_child(nullptr, 0, &UnhelpedChildPage::HelpedMap, HelpedPage::s_none);

TEST_F(PropertyPage, PageInfoCarriesTheTemplatesSizeAndOnceShownThePageMapsHelp)
{
    // A classic template keeps its size in dialog units at bytes 14 and 16.
    BYTE bytes[18] = {};
    // The sizes are 16-bit numbers, low byte first, so one byte is enough for 100 and 50.
    bytes[14] = 100;
    bytes[16] = 50;
    platform::RegisterDialogTemplate(TestModule(), 200, bytes, sizeof(bytes));
    long cx = 0;
    long cy = 0;
    // Dialog units scale with the font, so the expected pixels are computed here and not written
    // as fixed numbers.
    ASSERT_EQ(KQGetDialogSize(TestModule(), 200, &cx, &cy), S_OK);
    EXPECT_GT(cx, 0);
    auto* helped = new HelpedPage;
    PROPPAGEINFO info{};
    ASSERT_EQ(helped->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.size.cx, cx) << "a frame sizes its pages before it shows them";
    EXPECT_EQ(info.size.cy, cy);
    EXPECT_EQ(info.pszHelpFile, nullptr) << "the help is taken when the dialog is initialised";
    CoTaskMemFree(info.pszTitle);

    IUnknown* objects[] = {static_cast<IDispatch*>(&a)};
    ASSERT_EQ(helped->SetObjects(1, objects), S_OK);
    const RECT rect{0, 0, 200, 100};
    ASSERT_EQ(helped->Activate(nullptr, &rect, FALSE), S_OK);
    // The title from the first call has been freed, so the struct is emptied before it is used
    // again.
    info = PROPPAGEINFO{};
    ASSERT_EQ(helped->GetPageInfo(&info), S_OK);
    wchar_t folder[260] = {};
    ASSERT_EQ(KqGetHelpFilesPath(folder, 260), S_OK);
    // The help folder may be empty. The page then gives the bare file name, without a leading
    // slash.
    const std::wstring expected = folder[0] ? std::wstring(folder) + L"/pages.chm" : std::wstring(L"pages.chm");
    ASSERT_NE(info.pszHelpFile, nullptr);
    EXPECT_EQ(std::wstring(info.pszHelpFile), expected);
    EXPECT_EQ(info.dwHelpContext, 77u);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
    // This page is not the fixture's, so the test takes the steps of TearDown itself: close, let
    // go of the objects, release.
    helped->Deactivate();
    helped->SetObjects(0, nullptr);
    helped->Release();
    platform::UnregisterDialogTemplates(TestModule());

    // The parents' maps are not asked.
    auto* child = new UnhelpedChildPage;
    ASSERT_EQ(child->SetObjects(1, objects), S_OK);
    ASSERT_EQ(child->Activate(nullptr, &rect, FALSE), S_OK);
    info = PROPPAGEINFO{};
    ASSERT_EQ(child->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    CoTaskMemFree(info.pszTitle);
    child->Deactivate();
    child->SetObjects(0, nullptr);
    child->Release();
}

} // namespace

namespace {

TEST_F(PropertyPage, NamedWritesFindTheirDispidOnTheFirstObject)
{
    withUndo = false;
    // Just the first object knows the name. The second is written through the dispid found there.
    a.dispidsByName[L"Count"] = kCount;
    MakePage();
    // A radio value is written as a 16-bit number: 0x10005 loses its upper half and becomes 5.
    EXPECT_TRUE(page->SetPropRadio(L"Count", 0x10005, KQUNDOEVENT_NONE));
    // 2048 is 0x800, the system default locale of Windows.
    EXPECT_EQ(a.lastLocale, 2048u);
    EXPECT_EQ(a.values[kCount].vt, VT_I2);
    EXPECT_EQ(a.values[kCount].iVal, 5);
    EXPECT_EQ(b.values[kCount].iVal, 5);
    short read = 0;
    EXPECT_TRUE(page->GetPropText(L"Count", &read));
    EXPECT_EQ(read, 5);
    EXPECT_FALSE(page->GetPropText(L"Count", nullptr));
    // A check value of 2 is written as false, and 1 below as VARIANT_TRUE.
    EXPECT_TRUE(page->SetPropCheck(L"Count", 2, KQUNDOEVENT_NONE));
    EXPECT_EQ(a.values[kCount].vt, VT_BOOL);
    EXPECT_EQ(a.values[kCount].boolVal, 0);
    EXPECT_TRUE(page->SetPropCheck(L"Count", 1, KQUNDOEVENT_NONE));
    EXPECT_EQ(b.values[kCount].boolVal, VARIANT_TRUE);
    // A name the first object does not know makes the call fail.
    EXPECT_FALSE(page->SetPropText(L"Missing", a.values[kCount], KQUNDOEVENT_NONE));
}

TEST_F(PropertyPage, NamedWritesWithUndoAreOneEvent)
{
    a.dispidsByName[L"Opacity"] = kOpacity;
    MakePage();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 0.35;
    // A write by name takes the same way through undo as an edit in a control: one event, both
    // objects.
    EXPECT_TRUE(page->SetPropText(L"Opacity", v, KQUNDOEVENT_SINGLE));
    ASSERT_EQ(undo->events.size(), 1u);
    EXPECT_DOUBLE_EQ(b.Double(kOpacity), 0.35);
}

TEST_F(PropertyPage, TimedReadsPassTheCurrentTime)
{
    MakePage();
    page->m_dCurrentTime = 2.5;
    double d = 0;
    EXPECT_EQ(page->KqGetProperty(kOpacity, &d), S_OK);
    EXPECT_DOUBLE_EQ(d, 0.5);
    EXPECT_DOUBLE_EQ(a.lastGetTime, 2.5);
    long l = 0;
    // The timed getters do not convert either, so a double is refused to a long.
    EXPECT_EQ(page->KqGetProperty(kOpacity, &l), E_UNEXPECTED);
    EXPECT_EQ(page->KqGetProperty(kOpacity, static_cast<double*>(nullptr)), E_POINTER);
    b.SetDouble(kOpacity, 0.9);
    // The 7 must survive: with mixed values the call answers S_FALSE and does not touch the
    // variable.
    d = 7;
    EXPECT_EQ(page->KqGetProperty(kOpacity, &d), S_FALSE);
    EXPECT_DOUBLE_EQ(d, 7);
    // A timed write without undo goes to every object at the time.
    withUndo = false;
    EXPECT_EQ(page->KqSetProperty(kOpacity, 0.2, KQUNDOEVENT_NONE), S_OK);
    EXPECT_DOUBLE_EQ(a.Double(kOpacity), 0.2);
    EXPECT_DOUBLE_EQ(b.lastPutTime, 2.5);
}

} // namespace

namespace {

TEST_F(PropertyPage, AnimatedEntriesReadAtTheTransportTime)
{
    MakePage();
    // The page has to be shown, because a hidden one puts the refresh off until it is.
    page->Show(SW_SHOW);
    const CKQTime at(3.0);
    EXPECT_EQ(page->TransportNotifySink()->TransportNotify(KQSYNC_PLAYING, 1.0, &at), S_OK);
    EXPECT_DOUBLE_EQ(page->m_dCurrentTime, 3.0);
    EXPECT_DOUBLE_EQ(a.lastGetTime, 3.0);
    // A state without the time bits, or the same time, changes nothing.
    a.lastGetTime = -5;
    const CKQTime later(4.0);
    page->OnTransportNotify(0x2, 1.0, &later);
    EXPECT_DOUBLE_EQ(page->m_dCurrentTime, 3.0);
    page->OnTransportNotify(KQSYNC_PLAYING, 1.0, &at);
    EXPECT_DOUBLE_EQ(a.lastGetTime, -5);
}

TEST_F(PropertyPage, TimeChangesWhileHiddenRefreshOnceWhenShown)
{
    MakePage();
    page->Show(SW_HIDE);
    page->refreshes.clear();
    const CKQTime t1(1.5);
    const CKQTime t2(2.5);
    page->OnTransportNotify(KQSYNC_STOPPED, 0, &t1);
    page->OnTransportNotify(KQSYNC_STOPPED, 0, &t2);
    // Two changes while hidden leave one pending mark, so showing the page refreshes once, not
    // twice.
    EXPECT_TRUE(page->IsAnimUpdatePending());
    EXPECT_EQ(page->refreshes[kPosition], 0);
    page->Show(SW_SHOW);
    EXPECT_EQ(page->refreshes[kPosition], 1);
    EXPECT_FALSE(page->IsAnimUpdatePending());
}

TEST_F(PropertyPage, OneAnimationObjectPerObjectAndADivotOnTheControl)
{
    MakePage();
    // Animation objects are fetched for entries marked KQCME_ANIMATED, one for each object of the
    // page. Opacity is not marked and has none.
    EXPECT_EQ(page->GetAnimObjectCount(kPosition), 2u);
    EXPECT_EQ(page->GetAnimObjectCount(kOpacity), 0u);
    EXPECT_TRUE(page->DoesControlHaveDivot(kPositionCtl));
    EXPECT_FALSE(page->DoesControlHaveDivot(kOpacityCtl));
}

TEST_F(PropertyPage, SetAndRemoveKeyOnBothObjectsInOneCompoundStep)
{
    MakePage();
    page->m_dCurrentTime = 2.0;
    Notify(kPositionCtl, 17);
    EXPECT_EQ(a.keys[kPosition].count(2.0), 1u);
    EXPECT_EQ(b.keys[kPosition].count(2.0), 1u);
    // The keys of both objects lie between one open and one close, so they are undone together.
    const std::vector<std::wstring> set = {L"open", L"key", L"key", L"close"};
    EXPECT_EQ(animUndo->calls, set);
    animUndo->calls.clear();
    Notify(kPositionCtl, 18);
    EXPECT_TRUE(a.keys[kPosition].empty());
    const std::vector<std::wstring> removed = {L"open", L"unkey", L"unkey", L"close"};
    EXPECT_EQ(animUndo->calls, removed);
    // The curve type goes to every object.
    Notify(kPositionCtl, 26);
    EXPECT_EQ(a.curveType, 2);
    EXPECT_EQ(b.curveType, 2);
}

TEST_F(PropertyPage, GoToKeysSeeksToTheEarliestAndLatestKeys)
{
    a.keys[kPosition] = {2.0, 6.0};
    b.keys[kPosition] = {1.0, 5.0};
    MakePage();
    Notify(kPositionCtl, 20);
    Notify(kPositionCtl, 21);
    page->m_dCurrentTime = 5.5;
    Notify(kPositionCtl, 23);
    Notify(kPositionCtl, 22);
    const std::vector<double> expected = {1.0, 6.0, 6.0, 5.0};
    EXPECT_EQ(page->seeks, expected);
}

TEST_F(PropertyPage, GoToWithoutKeysStaysInsideTheSpan)
{
    // Object a spans 1 to 5 and b spans 2 to 4, so both share 2 to 4. The end does not belong to
    // the span, so the last stop is one frame of 0.04 earlier, at 3.96.
    a.spanStart = 1.0;
    a.spanDuration = 4.0;
    b.spanStart = 2.0;
    b.spanDuration = 2.0;
    MakePage();
    Notify(kPositionCtl, 20);
    Notify(kPositionCtl, 21);
    ASSERT_EQ(page->seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(page->seeks[0], 2.0);
    // The last frame inside the span.
    EXPECT_DOUBLE_EQ(page->seeks[1], 4.0 - 0.04);
}

TEST_F(PropertyPage, AutoKeySetsKeysOnBothObjectsWithTheValue)
{
    MakePage();
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    page->KqNotifySink()->Notify(L"Set Automatic Key Mode", 1, &on);
    page->m_dCurrentTime = 1.25;
    KQCtlSetValue(Control(kPositionCtl), 2.0);
    Notify(kPositionCtl, 0);
    EXPECT_EQ(a.keys[kPosition].count(1.25), 1u);
    EXPECT_EQ(b.keys[kPosition].count(1.25), 1u);
    // The value is one event for both objects, stamped with the page's time of 1.25.
    ASSERT_EQ(undo->events.size(), 1u);
    EXPECT_DOUBLE_EQ(undo->events[0].time, 1.25);
    // One compound step holds the value and both keys.
    const std::vector<std::wstring> expected = {L"open", L"auto 1", L"auto 1", L"close"};
    EXPECT_EQ(animUndo->calls, expected);
}

TEST_F(PropertyPage, AutoKeyOffWritesTheValueOnly)
{
    MakePage();
    KQCtlSetValue(Control(kPositionCtl), 2.0);
    Notify(kPositionCtl, 0);
    // The mode is off by default, so an edit changes the value and sets no key.
    EXPECT_TRUE(a.keys[kPosition].empty());
    EXPECT_DOUBLE_EQ(b.Double(kPosition), 2.0);
}

TEST_F(PropertyPage, WithoutAnimationObjectsDivotCommandsFail)
{
    // One object that cannot be animated takes the whole property out of animation: the count is
    // 0, not 1.
    b.animatable = false;
    MakePage();
    EXPECT_EQ(page->GetAnimObjectCount(kPosition), 0u);
    const CKqControlMapEntry* entry = page->GetKqControlMap()->GetEntry(kPosition);
    ASSERT_NE(entry, nullptr);
    page->m_dCurrentTime = 1.0;
    // For an animated entry without animation objects the command succeeds and does nothing. An
    // entry not marked as animated gives E_FAIL.
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(entry, 17), S_OK);
    EXPECT_TRUE(a.keys[kPosition].empty());
    const CKqControlMapEntry* plain = page->GetKqControlMap()->GetEntry(kOpacity);
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(plain, 17), E_FAIL);
}

} // namespace

namespace {

TEST_F(PropertyPage, InspectingTheExpressionOfSeveralObjectsSaysSo)
{
    MakePage();
    QString text;
    QString caption;
    // The lambda may use the locals by reference, because Notify returns only after the box has
    // closed.
    tovaline_test::WhenModalShown<QMessageBox>([&](QMessageBox& box) {
        text = box.text();
        caption = box.windowTitle();
        box.button(QMessageBox::Ok)->click();
    });
    Notify(kPositionCtl, 30);
    EXPECT_EQ(text, QStringLiteral("Can't edit multiple expressions"));
    EXPECT_EQ(caption, QStringLiteral("Inspecting Multiple Objects"));
}

} // namespace

namespace {

QWidget* Widget(HWND window)
{
    return KQCtlWidgetFromWindow(window);
}

TEST_F(PropertyPage, AnAnimatedControlTakesExpressionsForEveryObject)
{
    MakePage();
    ASSERT_NE(Widget(Control(kPositionCtl)), nullptr);
    // Just the control of an animated entry accepts dropped expressions.
    EXPECT_TRUE(Widget(Control(kPositionCtl))->acceptDrops());
    EXPECT_FALSE(Widget(Control(kOpacityCtl))->acceptDrops());
    EXPECT_EQ(page->GetExpressionTargetCount(), 2u);

    FakeNode node;
    // The node replaces the source of both objects, inside one compound step.
    ASSERT_EQ(page->AttachExpression(kPosition, &node), S_OK);
    const std::vector<std::wstring> expected = {L"open", L"replace", L"replace", L"close"};
    EXPECT_EQ(animUndo->calls, expected);
    ASSERT_EQ(animUndo->replaced.size(), 2u);
    EXPECT_EQ(animUndo->replaced[0].second, static_cast<IUnknown*>(&node));
    EXPECT_EQ(animUndo->replaced[1].first, static_cast<IUnknown*>(static_cast<IKqAnim*>(&b)));

    // Past the last object, and a property without animation objects.
    void* out = &node;
    // With two objects the valid indexes are 0 and 1.
    EXPECT_EQ(page->GetExpressionTargetSource(kPosition, 2, IID_IUnknown, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(page->GetExpressionTargetRoot(2, IID_IUnknown, &out), E_UNEXPECTED);
    EXPECT_EQ(page->AttachExpression(kOpacity, &node), E_FAIL);
    a.source = &node;
    ASSERT_EQ(page->GetExpressionTargetSource(kPosition, 0, IID_IKQMediaNode, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQMediaNode*>(&node));
    // This gives back the reference that came with the returned source.
    node.Release();
    // The node is a local and ends before the fixture's object, which must not keep pointing at it
    // during TearDown.
    a.source = nullptr;
}

TEST_F(PropertyPage, ObjectsOutsideAPaintEffectShowTheirOwnDivotState)
{
    // Only the first object has a key. That is enough for the on-key state expected below.
    a.keys[kPosition] = {0.0};
    MakePage();
    auto* object = static_cast<IUnknown*>(KQCtlGetProp(Control(kPositionCtl), L"KQCTLIFACE"));
    ASSERT_NE(object, nullptr);
    IKQControlUI* ui = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKQControlUI, reinterpret_cast<void**>(&ui)), S_OK);
    ASSERT_EQ(page->UpdateAnimDivotState(page->GetKqControlMap()->GetEntry(kPosition)), S_OK);
    VARIANT state;
    VariantInit(&state);
    ASSERT_EQ(ui->GetProperty(&KQCTLPROP_AnimDivotState, &state), S_OK);
    // Just the interface obtained by QueryInterface is released here, not the pointer read from
    // the window property.
    ui->Release();
    ASSERT_EQ(state.vt, VT_I4);
    // On a key of an animated property, and no paint-effect bits.
    EXPECT_EQ(state.lVal, 0x3);
}

TEST_F(PropertyPage, NoExpressionTargetWhenOneObjectCannotBeAnimated)
{
    b.animatable = false;
    MakePage();
    EXPECT_EQ(page->GetExpressionTargetCount(), 0u);
    void* out = nullptr;
    EXPECT_EQ(page->GetExpressionTargetSource(kPosition, 0, IID_IUnknown, &out), E_INVALIDARG);
    FakeNode node;
    // With no targets, attaching to an animated property succeeds and replaces nothing.
    EXPECT_EQ(page->AttachExpression(kPosition, &node), S_OK);
    EXPECT_TRUE(animUndo->replaced.empty());
}

// An animation source that answers the curve face (the page takes it as IUnknown only).
class FakeCurve final : public IUnknown {
public:
    // Both interfaces are answered with the plain IUnknown pointer. That works as long as nobody
    // calls a method of the curve interface through it.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQVarDoubleToDouble2)
            return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    // The object lives on the stack, so the count never deletes it. It is kept so that the test
    // can check that every reference came back.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

TEST_F(PropertyPage, TheExpressionOfOneObjectIsDraggedAsATokenOfThisProcess)
{
    FakeCurve curve;
    a.source = &curve;
    // The page is made by hand with a single object, since the expression of several cannot be
    // dragged. It is still stored in the fixture so that TearDown cleans it up.
    page = new TestPage;
    IUnknown* one[] = {static_cast<IDispatch*>(&a)};
    ASSERT_EQ(page->SetObjects(1, one), S_OK);
    RECT rect{0, 0, 200, 100};
    ASSERT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
    ASSERT_EQ(page->OnKQAnimDivotControlNotify(page->GetKqControlMap()->GetEntry(kPosition), 29), S_OK);
    ASSERT_NE(page->dragged, nullptr);
    EXPECT_EQ(page->dragControl, kPositionCtl);
    IUnknown* dropped = nullptr;
    // Within this process the token leads back to the same object, with a reference of its own for
    // the caller.
    ASSERT_EQ(KQGetPresetObjectFromDataObject(page->dragged.get(), IID_IUnknown, reinterpret_cast<void**>(&dropped)),
              S_OK);
    EXPECT_EQ(dropped, static_cast<IUnknown*>(&curve));
    dropped->Release();

    // The block names the process and a token, not the object's address.
    QByteArray bytes = page->dragged->data(QString::fromLatin1(kKQObjectReferenceMime));
    ASSERT_EQ(bytes.size(), 12);
    const auto address = reinterpret_cast<std::uintptr_t>(static_cast<IUnknown*>(&curve));
    // The address is searched for at every position of the block, because it must not leave the
    // process in any part of the data.
    EXPECT_EQ(bytes.indexOf(QByteArray(reinterpret_cast<const char*>(&address), sizeof address)), -1);
    // One changed byte is enough for the block to be no longer accepted as preset data.
    bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(kKQObjectReferenceMime), bytes);
    EXPECT_FALSE(KQIsPresetDataAvailable(&foreign));
    // The data object holds a reference to the curve. After it is gone the count must be back at
    // the initial 1.
    page->dragged.reset();
    EXPECT_EQ(curve.refs, 1u);
    a.source = nullptr;
}

TEST_F(PropertyPage, DraggingTheExpressionOfSeveralObjectsOnlyDropsTheFocus)
{
    MakePage();
    QWidget* control = Widget(Control(kPositionCtl));
    // The control is given the focus first, so that losing it can be seen. Nothing is dragged, and
    // S_FALSE says so.
    control->setFocusPolicy(Qt::StrongFocus);
    control->setFocus();
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(page->GetKqControlMap()->GetEntry(kPosition), 29), S_FALSE);
    EXPECT_EQ(page->dragged, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

} // namespace
