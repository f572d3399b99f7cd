/*
 * Drives a property page, shown in an offscreen Qt application, against two property containers
 * and checks what ends up in its controls, bound members, objects and undo events. The fixture
 * builds the containers and the page; a test then activates the page and hands it both objects, in
 * that order. From there edits travel from a control through the page to the undo double or
 * straight to the objects, while change notifications travel back through the page's sink to the
 * control. Notifications raised on another thread wait in the Qt event queue, or in a queueing
 * notifier when the page is given one.
 */
#include "page_doubles.h"

#include <corbel/page_dialog.h>

#include <platform/resource.h>

#include <tovaline_testing/offscreen_app.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

namespace page_test {

using platform::ComPtr;

// {6C1A5B10-3E2D-4F4A-9B1C-0D2E3F405161}
DEFINE_GUID(PROP_Gain, 0x6C1A5B10, 0x3E2D, 0x4F4A, 0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61);
// {6C1A5B11-3E2D-4F4A-9B1C-0D2E3F405161}
DEFINE_GUID(PROP_Offset, 0x6C1A5B11, 0x3E2D, 0x4F4A, 0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61);
// {6C1A5B12-3E2D-4F4A-9B1C-0D2E3F405161}
DEFINE_GUID(PROP_Manual, 0x6C1A5B12, 0x3E2D, 0x4F4A, 0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61);

constexpr LONG kGainId = 1001;
constexpr LONG kOffsetId = 1002;
constexpr LONG kManualId = 1003;
constexpr LONG kNoPropertyId = 1004;
constexpr LONG kMissingId = 1005;

// The address of a static serves as a module handle: it is unique in the process and stays the
// same between calls. Resources registered under it are found by the page, which answers the same
// handle from GetResourceInstance.
HINSTANCE PageModule()
{
    static int anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

// A page with four rows whose switches let a test take away the undo handler or supply a thread
// notifier. Of the two numbers given to the base class, 500 is the dialog template and 600 the
// title string, the identifiers PageInfoAndSite registers.
class Page final : public CKQPropertyPage {
public:
    Page() : CKQPropertyPage(500, 600), properties(new PropertiesUndo), attributes(new AttributeUndo) {}
    ~Page() override
    {
        // Gives back the creator's references taken in the constructor. Tests read the undo
        // doubles through the page, so they must do that while the page is alive.
        properties->Release();
        attributes->Release();
    }

    HINSTANCE GetResourceInstance() override { return PageModule(); }
    CKQPPGControlMap* GetControlMap() override
    {
        // Runs on every call, on a map that all pages share, so initialising has to bear being
        // repeated.
        m_ControlMap.Initialize();
        return &m_ControlMap;
    }
    BOOL OnInitDialog() override
    {
        // The controls must exist before the base class sets up the dialog. kMissingId gets none,
        // and BadInputGetsAClearAnswer relies on that. The map keeps plain pointers and deletes
        // nothing.
        for (LONG id : {kGainId, kOffsetId, kManualId, kNoPropertyId})
            controls[id] = new Control(id, static_cast<QWidget*>(GetHDialog()));
        return CKQPropertyPage::OnInitDialog();
    }
    // The successful paths go through QueryInterface, so the caller receives a reference of its
    // own to release. With noUndo set, the answer is the one for a class that is not registered,
    // and the page then writes without undo.
    HRESULT GetUndoHandler(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (noUndo)
            return REGDB_E_CLASSNOTREG;
        if (riid == IID_IKQPropertiesUndo)
            return properties->QueryInterface(riid, out);
        if (riid == IID_IKQAttributeUndo)
            return attributes->QueryInterface(riid, out);
        return E_FAIL;
    }
    HRESULT GetXThreadNotifier(IKQXThreadNotifier** out) override
    {
        // Failure here is the normal case: the page then delivers notifications from other threads
        // through the Qt event queue, as the worker thread test shows.
        if (!notifier)
            return E_FAIL;
        return notifier->QueryInterface(IID_IKQXThreadNotifier, reinterpret_cast<void**>(out));
    }
    void OnManualChanged() { ++manualHandlerCalls; }

    // Uses at() so that an unknown identifier, or a call before the dialog was made, throws
    // instead of adding a null control to the map.
    Control* control(LONG id) { return controls.at(id); }

    // Filled by the page through the offset in its row. The start value -1.0 is held by no object
    // here, so reading 2.0 later proves that the page loaded it.
    double m_gain = -1.0;
    double m_offset = -1.0;
    int manualHandlerCalls = 0;
    bool noUndo = false;
    // Borrowed: the page's destructor does not release it, so the test that sets it also releases
    // it.
    IKQXThreadNotifier* notifier = nullptr;
    PropertiesUndo* properties;
    AttributeUndo* attributes;
    std::map<LONG, Control*> controls;

    static CKQPPGControlMapEntry m_ControlMapEntries[];
    // Shared by all pages of this class. Its definition names the map of CKQBasePropertyPage as
    // parent, which is how the rows of the whole class chain are reached.
    static CKQPPGControlMap m_ControlMap;
};

// Rows bind a member by its byte offset, and -1 binds none. Gain is the plain case, Offset stays
// out of undo, Manual has a handler and no automatic update, and the last real row names no
// property. The empty entry ends the table and is not counted: five entries give m_lNbEntries of
// 4.
KQPPG_BEGIN_MEMBER_OFFSETS
CKQPPGControlMapEntry Page::m_ControlMapEntries[] = {
    CKQPPGControlMapEntry(PROP_Gain, VT_R8, offsetof(Page, m_gain), VT_R8, kGainId),
    CKQPPGControlMapEntry(PROP_Offset, VT_R8, offsetof(Page, m_offset), VT_R8, kOffsetId, nullptr, 0, KQPPG_NOUNDO),
    CKQPPGControlMapEntry(PROP_Manual, VT_R8, -1, VT_R8, kManualId, static_cast<KQPPGHandler>(&Page::OnManualChanged),
                          0, KQPPG_NOAUTOUPDATE),
    CKQPPGControlMapEntry(KQPROPID_NoProperty, VT_R8, -1, VT_R8, kNoPropertyId),
    CKQPPGControlMapEntry(),
};
KQPPG_END_MEMBER_OFFSETS
CKQPPGControlMap Page::m_ControlMap(nullptr, 0, &CKQBasePropertyPage::m_ControlMap, Page::m_ControlMapEntries);

// A notifier that keeps the newest record of each (sink, cookie) until it is flushed.
class QueueNotifier final : public page_test::OneFace<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // Takes over the record and frees it through the sink that posted it. Every post is logged,
    // even one that replaces a record: two posts with the same sink and cookie leave two log
    // entries but one pending record. The lock is needed because worker threads post too.
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override
    {
        std::lock_guard hold(lock);
        postFlags.push_back(flags);
        cookies.push_back(code);
        // A new key yields a null slot, which means there is no older record to free.
        auto& slot = pending[{sink, code}];
        if (slot)
            sink->ReleaseUserData(slot);
        slot = data;
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return E_NOTIMPL; }
    // Drops the sink's waiting records without delivering them, freeing each through the sink. The
    // logs stay untouched, so a test can still see what was posted before the cancel.
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink* sink) override
    {
        std::lock_guard hold(lock);
        ++sinkCancels;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->first.first == sink) {
                sink->ReleaseUserData(it->second);
                // Erasing invalidates the iterator, so the loop goes on from the one erase returns
                // and steps forward itself only past records it keeps.
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        return S_OK;
    }
    STDMETHODIMP FlushNotifications() override
    {
        // The records are moved out under the lock and delivered without it. A Notify that posts
        // or cancels would otherwise lock the mutex a second time on the same thread, which
        // std::mutex does not allow. Whatever is posted during delivery waits for the next flush.
        std::map<std::pair<IKQXThreadNotifySink*, ULONG>, void*> due;
        {
            std::lock_guard hold(lock);
            due.swap(pending);
        }
        for (auto& [key, data] : due) {
            key.first->Notify(key.second, data);
            key.first->ReleaseUserData(data);
        }
        return S_OK;
    }

    std::mutex lock;
    // Keyed by sink and cookie, so a property has at most one waiting record per sink, and a later
    // post takes the place of the earlier one.
    std::map<std::pair<IKQXThreadNotifySink*, ULONG>, void*> pending;
    std::vector<ULONG> postFlags;
    std::vector<ULONG> cookies;
    int sinkCancels = 0;
};

// Holds two containers that start with equal values, so a page showing both begins with no
// ambiguous property, and a page that is not yet active. Tests that need the dialog call
// ActivateWithBoth.
class PropertyPages : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        a = new Container;
        b = new Container;
        a->values[PROP_Gain] = 2.0;
        b->values[PROP_Gain] = 2.0;
        a->values[PROP_Offset] = 0.5;
        b->values[PROP_Offset] = 0.5;
        a->values[PROP_Manual] = 1.0;
        b->values[PROP_Manual] = 1.0;
        page = new Page;
    }
    void TearDown() override
    {
        // Null when a test has already released the page. Deactivating twice is harmless, since
        // the second call just answers S_FALSE. The page goes before the containers because it may
        // still hold references to them and be registered in their sinks.
        if (page) {
            page->Deactivate();
            page->Release();
        }
        a->Release();
        b->Release();
        OffscreenApplicationTest::TearDown();
    }
    // Activation comes first, so the controls exist when the objects arrive. A failed ASSERT
    // leaves only this helper, and the calling test carries on.
    void ActivateWithBoth()
    {
        const RECT rect{0, 0, 200, 100};
        ASSERT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
        // Each container is passed through its IKQProperties face, which settles which IUnknown
        // goes into the array.
        IUnknown* objects[] = {static_cast<IKQProperties*>(a), static_cast<IKQProperties*>(b)};
        ASSERT_EQ(page->SetObjects(2, objects), S_OK);
    }
    // Runs the deliveries that other threads left in the event queue. Until a test calls this,
    // they stay undelivered.
    static void DeliverQueued() { QCoreApplication::processEvents(); }

    Container* a = nullptr;
    Container* b = nullptr;
    Page* page = nullptr;
};

TEST_F(PropertyPages, ShowAgreeingValuesAndAnEmptyControlWhenTheObjectsDiffer)
{
    ActivateWithBoth();
    EXPECT_FALSE(page->control(kGainId)->value->ambiguous);
    EXPECT_EQ(page->control(kGainId)->value->shown, 2.0);
    EXPECT_EQ(page->m_gain, 2.0);
    // Each object is told of the page, which is skipped as originator of its own writes.
    EXPECT_EQ(a->sinks.size(), 1u);

    // Writing into the map tells nobody, so the notification is sent by hand. The objects now hold
    // 2.0 and 3.0: the control turns ambiguous while the bound member keeps the last agreed value,
    // 2.0.
    b->values[PROP_Gain] = 3.0;
    EXPECT_EQ(page->NotifySinkFace()->PropertyChanged(PROP_Gain, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_TRUE(page->control(kGainId)->value->ambiguous);
    EXPECT_EQ(page->m_gain, 2.0);
    VARIANT read;
    VariantInit(&read);
    // With differing values the read succeeds with S_FALSE and an empty variant, so a caller that
    // tests only for failure would take no value for a value.
    EXPECT_EQ(page->GetPlainProperty(PROP_Gain, &read, nullptr), S_FALSE);
    EXPECT_EQ(read.vt, VT_EMPTY);

    // A row whose identifier is no property never fills its control.
    EXPECT_TRUE(page->control(kNoPropertyId)->value->ambiguous);
    EXPECT_EQ(page->control(kNoPropertyId)->value->sets, 0);
}

TEST_F(PropertyPages, AnUnchangedValueIsNotWrittenToTheControlAgain)
{
    ActivateWithBoth();
    // Counts from after activation, as filling the control the first time is itself a set. The
    // notification brings the same 2.0, so the counter must not move.
    const int sets = page->control(kGainId)->value->sets;
    EXPECT_EQ(page->NotifySinkFace()->PropertyChanged(PROP_Gain, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(page->control(kGainId)->value->sets, sets);
}

TEST_F(PropertyPages, OneEditWritesBothObjectsAsOneUndoEvent)
{
    ActivateWithBoth();
    // A change outside a drag opens, writes and closes its event in one step. The single event
    // carries both objects, so one undo covers the two writes from 2.0 to 4.5.
    page->control(kGainId)->Edit(4.5, KQCTLN_CHANGED);

    ASSERT_EQ(page->properties->events.size(), 1u);
    const auto& event = *page->properties->events[0];
    EXPECT_TRUE(event.closed);
    EXPECT_EQ(event.value, 4.5);
    EXPECT_EQ(event.objects.size(), 2u);
    EXPECT_EQ(event.flags, 2u);
    EXPECT_EQ(event.name, L"Gain");
    EXPECT_EQ(event.altName, L"Output Gain");
    EXPECT_EQ(a->values[PROP_Gain], 4.5);
    EXPECT_EQ(b->values[PROP_Gain], 4.5);
    EXPECT_EQ(page->m_gain, 4.5);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
}

TEST_F(PropertyPages, ADragIsOneUndoEventEndingAtTheLastValue)
{
    ActivateWithBoth();
    Control* gain = page->control(kGainId);
    // The start of the drag opens the event and brackets the objects, and both stay open until the
    // end code arrives.
    gain->Edit(2.5, KQCTLN_BEGINCONTINUOUS);
    EXPECT_TRUE(page->UndoEventOpened());
    EXPECT_EQ(a->braces, 1);
    gain->Edit(3.0, KQCTLN_CHANGED);
    gain->Edit(3.5, KQCTLN_CHANGED);
    // While the drag lasts, the objects follow it directly.
    EXPECT_EQ(a->values[PROP_Gain], 3.5);
    // The page passes its own sink as the originator of the write, so the object does not report
    // the change back to it in the middle of the drag.
    EXPECT_EQ(a->lastSink, page->NotifySinkFace());
    gain->Edit(4.0, KQCTLN_ENDCONTINUOUS);

    ASSERT_EQ(page->properties->events.size(), 1u);
    EXPECT_TRUE(page->properties->events[0]->closed);
    // The drag went through 2.5, 3.0 and 3.5, but the event keeps just the final 4.0, which is
    // what a redo would bring back.
    EXPECT_EQ(page->properties->events[0]->value, 4.0);
    EXPECT_FALSE(page->UndoEventOpened());
    EXPECT_EQ(a->braces, 0);
    EXPECT_EQ(b->values[PROP_Gain], 4.0);
    EXPECT_EQ(page->GetScrubMode(), KQCTLN_ENDCONTINUOUS);
}

TEST_F(PropertyPages, RowFlagsKeepEditsOutOfUndoOrAwayFromTheObjects)
{
    ActivateWithBoth();
    // Not undoable: written directly, no event.
    page->control(kOffsetId)->Edit(0.75, KQCTLN_CHANGED);
    EXPECT_TRUE(page->properties->events.empty());
    EXPECT_EQ(a->values[PROP_Offset], 0.75);
    EXPECT_EQ(b->values[PROP_Offset], 0.75);

    // No automatic update: the handler runs and the page gets dirty, nothing is written.
    a->writes = 0;
    // Taking the objects away and setting them again clears the dirty state left by the Offset
    // edit. Without this the later dirty check would pass whatever the Manual edit did.
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    IUnknown* objects[] = {static_cast<IKQProperties*>(a), static_cast<IKQProperties*>(b)};
    ASSERT_EQ(page->SetObjects(2, objects), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    page->control(kManualId)->Edit(9.0, KQCTLN_CHANGED);
    EXPECT_EQ(page->manualHandlerCalls, 1);
    EXPECT_EQ(a->values[PROP_Manual], 1.0);
    EXPECT_EQ(a->writes, 0);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // ... and a notification does not refresh its control.
    a->values[PROP_Manual] = 5.0;
    b->values[PROP_Manual] = 5.0;
    EXPECT_EQ(page->NotifySinkFace()->PropertyChanged(PROP_Manual, nullptr, nullptr, nullptr, 0), S_OK);
    // The control keeps the 9.0 typed by the user although both objects now agree on 5.0.
    EXPECT_EQ(page->control(kManualId)->value->shown, 9.0);
}

TEST_F(PropertyPages, WritesWithoutAnUndoHandlerGoStraightToTheObjects)
{
    ActivateWithBoth();
    // Set after activation and still effective, because the page asks for the undo handler when it
    // writes.
    page->noUndo = true;
    for (auto style :
         {CKQBasePropertyPage::UNDO_OPEN, CKQBasePropertyPage::UNDO_SINGLE, CKQBasePropertyPage::UNDO_DIRECT}) {
        // Adds the style's number to 7.0, so a value left by the previous pass cannot satisfy the
        // check of this one.
        const double value = 7.0 + static_cast<int>(style);
        EXPECT_EQ(page->SetPlainPropertyDouble(PROP_Gain, value, nullptr, style), S_OK);
        EXPECT_EQ(b->values[PROP_Gain], value);
    }
    EXPECT_TRUE(page->properties->events.empty());
}

TEST_F(PropertyPages, AWriteAnswersTheFirstFailureAmongTheObjects)
{
    ActivateWithBoth();
    // The failing object is the first in the list, so the test tells a loop that goes on after a
    // failure from one that stops there.
    a->writeResult = E_ACCESSDENIED;
    EXPECT_EQ(page->SetPlainPropertyDouble(PROP_Offset, 1.5, nullptr, CKQBasePropertyPage::UNDO_NONE), E_ACCESSDENIED);
    // The later object is still written.
    EXPECT_EQ(b->values[PROP_Offset], 1.5);
}

TEST_F(PropertyPages, ComplexUndoEventsNestAndCloseWithThePage)
{
    ActivateWithBoth();
    // Closing with nothing open succeeds and does not reach the undo handler.
    EXPECT_EQ(page->CloseComplexUndoEvent(), S_OK);
    EXPECT_EQ(page->attributes->closed, 0);
    page->control(kGainId)->Edit(2.0, KQCTLN_OPENCOMPLEXUNDO);
    // The second open only raises the depth to 2, so the handler still sees one. The close that
    // follows brings the depth to 1, and the handler is told nothing until the page goes away.
    page->control(kGainId)->Edit(2.0, KQCTLN_OPENCOMPLEXUNDO);
    EXPECT_EQ(page->attributes->opened, 1);
    page->control(kGainId)->Edit(2.0, KQCTLN_CLOSECOMPLEXUNDO);
    EXPECT_EQ(page->attributes->closed, 0);
    // A complex event still open when the page goes away is closed.
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(page->attributes->closed, 1);
}

TEST_F(PropertyPages, WorkerThreadNotificationsReachTheControlOnTheUIThreadCoalesced)
{
    ActivateWithBoth();
    Control* gain = page->control(kGainId);
    const int before = gain->value->sets;
    // The page's thread waits in join and processes no events, so all five notifications are
    // queued before the first is delivered. The join also makes the worker's writes to the
    // containers visible here.
    std::thread worker([&] {
        for (int i = 1; i <= 5; ++i) {
            a->values[PROP_Gain] = 10.0 + i;
            b->values[PROP_Gain] = 10.0 + i;
            EXPECT_EQ(page->NotifySinkFace()->PropertyChanged(PROP_Gain, nullptr, nullptr, nullptr, 0), S_OK);
        }
    });
    worker.join();
    // Nothing of the page was touched off its thread.
    EXPECT_EQ(gain->value->sets, before);
    EXPECT_EQ(page->m_gain, 2.0);
    DeliverQueued();
    // Five notifications lead to one write of the control, with the newest value: 10.0 + 5 gives
    // 15.0.
    EXPECT_EQ(gain->value->sets, before + 1);
    EXPECT_EQ(gain->value->shown, 15.0);
    EXPECT_EQ(page->m_gain, 15.0);
}

TEST_F(PropertyPages, TheNotifierCarriesRecordsAndEveryPropertyDropsWhatIsPending)
{
    auto* notifier = new QueueNotifier;
    // Set before activation, so the page finds it from its first request onwards.
    page->notifier = notifier;
    ActivateWithBoth();
    // Delivers whatever activation posted and then empties the logs, so the checks below count
    // just the posts made from here on.
    notifier->FlushNotifications();
    notifier->postFlags.clear();
    notifier->cookies.clear();

    a->values[PROP_Gain] = 6.0;
    b->values[PROP_Gain] = 6.0;
    std::thread([&] {
        page->NotifySinkFace()->PropertyChanged(PROP_Gain, nullptr, nullptr, nullptr, 0);
        page->NotifySinkFace()->PropertyChanged(PROP_Gain, nullptr, nullptr, nullptr, 0);
    }).join();
    EXPECT_EQ(notifier->postFlags, (std::vector<ULONG>{3, 3}));
    // Both posts carry the same sink and the same cookie, so the second record replaced the first.
    EXPECT_EQ(notifier->pending.size(), 1u);

    // Compared as a difference, since activation may already have cancelled.
    const int cancels = notifier->sinkCancels;
    EXPECT_EQ(page->NotifySinkFace()->PropertyChanged(KQPROPID_AllProperties, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(notifier->sinkCancels, cancels + 1);
    // Every row of the class chain but the no-property one is reported again.
    const ULONG all = CKQBasePropertyPage::CookieOf(KQPROPID_AllProperties);
    std::vector<ULONG> expected{all, CKQBasePropertyPage::CookieOf(PROP_Gain),
                                CKQBasePropertyPage::CookieOf(PROP_Offset), CKQBasePropertyPage::CookieOf(PROP_Manual)};
    // The first two cookies belong to the worker's posts and are skipped. What follows must come
    // in this order: the cookie for all properties, then the rows in table order.
    EXPECT_EQ(std::vector<ULONG>(notifier->cookies.begin() + 2, notifier->cookies.end()), expected);
    notifier->FlushNotifications();
    EXPECT_EQ(page->control(kGainId)->value->shown, 6.0);

    page->Deactivate();
    page->Release();
    // Tells TearDown that the page is gone. The page is released ahead of the notifier, so it
    // cannot call into a destroyed one.
    page = nullptr;
    notifier->Release();
}

TEST_F(PropertyPages, CookiesAreSharedByEveryPageOfTheProcess)
{
    // {6C1A5B20-3E2D-4F4A-9B1C-0D2E3F405161}
    static const GUID fresh1 = {0x6C1A5B20, 0x3E2D, 0x4F4A, {0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61}};
    // {6C1A5B21-3E2D-4F4A-9B1C-0D2E3F405161}
    static const GUID fresh2 = {0x6C1A5B21, 0x3E2D, 0x4F4A, {0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61}};
    // The order of the first requests matters: a new identifier gets the next free number, and a
    // known one gets its old number back. Both identifiers must be used nowhere else in the
    // process, or the step of one would not hold.
    const ULONG first = CKQBasePropertyPage::CookieOf(fresh1);
    EXPECT_EQ(CKQBasePropertyPage::CookieOf(fresh2), first + 1);
    EXPECT_EQ(CKQBasePropertyPage::CookieOf(fresh1), first);
}

TEST_F(PropertyPages, TheTransportTimeRefreshesOnlyAShownPage)
{
    ActivateWithBoth();
    const tagKQTIME zero{0.0, 1.0, KQTF_SECONDS};
    EXPECT_EQ(page->TransportSinkFace()->TransportNotify(0, 1.0, &zero), S_FALSE);
    const tagKQTIME later{2.0, 1.0, KQTF_SECONDS};
    // A hidden page is not refreshed, hence S_FALSE, yet it remembers the time, so 2.0 can be read
    // from it at once.
    EXPECT_EQ(page->TransportSinkFace()->TransportNotify(0, 1.0, &later), S_FALSE);
    EXPECT_EQ(page->GetTime(), 2.0);
    ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    const tagKQTIME third{3.0, 1.0, KQTF_SECONDS};
    EXPECT_EQ(page->TransportSinkFace()->TransportNotify(0, 1.0, &third), S_OK);
    EXPECT_EQ(page->Show(42), E_INVALIDARG);
}

TEST_F(PropertyPages, BadInputGetsAClearAnswer)
{
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    // Clearing is an error while no objects are set; after a successful SetObjects the same call
    // answers S_OK.
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
    auto* plain = new Plain;
    IUnknown* mixed[] = {static_cast<IKQProperties*>(a), plain};
    // The first object is acceptable and the second is not. The whole call is undone: nothing
    // stays inspected, and the reference taken on the first object is given back, leaving its
    // count at 1.
    EXPECT_EQ(page->SetObjects(2, mixed), E_FAIL);
    EXPECT_EQ(page->GetNbOfInspectedObjects(), 0u);
    EXPECT_EQ(a->refs, 1u);
    plain->Release();

    // Without a dialog: no notification is taken, no control is there.
    EXPECT_EQ(page->NotifySinkFace()->PropertyChanged(PROP_Gain, nullptr, nullptr, nullptr, 0), S_FALSE);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Deactivate(), S_FALSE);

    ActivateWithBoth();
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(page->SetControlValue(kMissingId, &value), E_INVALIDARG);
    EXPECT_EQ(page->GetControlValue(kMissingId, &value), E_INVALIDARG);
    EXPECT_EQ(page->SetControlValue(kGainId, nullptr), E_POINTER);
    const RECT rect{0, 0, 10, 10};
    // The page is already active, and a second Activate is refused instead of replacing the
    // dialog.
    EXPECT_EQ(page->Activate(nullptr, &rect, FALSE), E_UNEXPECTED);

    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(page->NotifySinkFace()->PropertyChanged(PROP_Gain, nullptr, nullptr, nullptr, 0), S_FALSE);
    // Deactivating also withdraws the page's sink and drops its references, so the container is
    // left with its creator's reference alone.
    EXPECT_EQ(a->sinks.size(), 0u);
    EXPECT_EQ(a->refs, 1u);
}

TEST_F(PropertyPages, PageInfoAndSite)
{
    PROPPAGEINFO info{};
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    // No title string: the page cannot name itself.
    EXPECT_EQ(page->GetPageInfo(&info), E_UNEXPECTED);

    // A title of 256 characters comes back whole.
    const std::wstring title(256, L'T');
    const platform::StringResource strings[] = {{600, title.c_str()}};
    platform::RegisterStringTable(PageModule(), strings, 1);
    const BYTE dialog[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 50, 0};
    platform::RegisterDialogTemplate(PageModule(), 500, dialog, sizeof(dialog));
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), title);
    EXPECT_GT(info.size.cx, 0);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    // The title belongs to the caller, who frees it with the COM task allocator.
    CoTaskMemFree(info.pszTitle);
    // The registrations are not tied to the page. Left in place, they would be found by later
    // tests that use the same module handle and expect no title.
    platform::UnregisterStringTable(PageModule());
    platform::UnregisterDialogTemplates(PageModule());

    auto* site = new Site;
    EXPECT_EQ(page->SetPageSite(site), S_OK);
    // A site must be cleared with null before another is accepted, even when it is the same one.
    // The count of 1 after clearing shows that the page released its reference.
    EXPECT_EQ(page->SetPageSite(site), E_UNEXPECTED);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(page_test::RefsOf(site), 1u);
    EXPECT_EQ(page->SetPageSite(site), S_OK);
    // The page now holds the last reference, so the site lives until the page lets go of it.
    site->Release();

    EXPECT_EQ(page->Apply(), S_FALSE);
    EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(page->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    ComPtr<IKQEnablePPGNotifications> enable;
    EXPECT_EQ(page->QueryInterface(IID_IKQEnablePPGNotifications, enable.put_void()), S_OK);
    EXPECT_EQ(page->QueryInterface(IID_IKQXThreadNotifySink, unknown.put_void()), E_NOINTERFACE);
}

TEST_F(PropertyPages, RowLookupsFollowTheChainAndTheFirstRowOfAControl)
{
    CKQPPGControlMap* map = page->GetControlMap();
    EXPECT_EQ(map->m_lNbEntries, 4);
    EXPECT_EQ(map->m_lNbAnimatedEntries, 0);
    EXPECT_EQ(map->GetPropertyEntry(KQPROPID_NoProperty, nullptr), nullptr);
    EXPECT_EQ(map->GetPropertyEntry(PROP_Offset, nullptr)->m_lControlId, kOffsetId);
    // Looked up by control, with -1 standing for no particular index. Index 3 finds nothing two
    // lines below, since the rows in this table carry no index.
    EXPECT_EQ(map->GetPropertyEntry(kGainId, -1)->m_guid, PROP_Gain);
    EXPECT_EQ(map->GetPropertyEntry(-1, -1), nullptr);
    EXPECT_EQ(map->GetPropertyEntry(kGainId, 3), nullptr);
    // The last argument is an index, and giving one makes the row carry one parameter.
    const CKQPPGControlMapEntry indexed(PROP_Gain, VT_R8, -1, VT_R8, 7, nullptr, 0, 0, 0, 3);
    EXPECT_EQ(indexed.m_params.GetCount(), 1u);
    // Starts with a character in it, so an empty string afterwards proves that the call wrote the
    // terminator even though there was no text to copy.
    wchar_t text[4] = {L'x'};
    EXPECT_EQ(indexed.GetToolTip(nullptr, nullptr, 4), -1);
    EXPECT_EQ(indexed.GetToolTip(nullptr, text, 4), 0);
    EXPECT_EQ(text[0], L'\0');
}

} // namespace page_test
