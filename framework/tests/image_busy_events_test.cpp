// The busy state and the media events of image operators that it holds back.
#include "image_oper_support.h"

#include <pendra/busy.h>

#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace busy_tests {

using namespace image_oper_tests;

// Keeps posted sinks until Deliver, as the real notifier does on its thread.
class CQueueXThread final : public tovaline_test::GenericObjectDouble<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override
    {
        (void)flags;
        sink->AddRef();
        pending.push_back({sink, code, data});
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink*) override { return S_OK; }
    STDMETHODIMP FlushNotifications() override { return E_NOTIMPL; }
    void Deliver()
    {
        for (const Item& item : pending) {
            item.sink->Notify(item.code, item.data);
            item.sink->ReleaseUserData(item.data);
            item.sink->Release();
        }
        pending.clear();
    }
    struct Item {
        IKQXThreadNotifySink* sink;
        ULONG code;
        void* data;
    };
    std::vector<Item> pending;
};

// Records what is announced by name.
class CRecordingNotifier final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.push_back(name);
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        unregistered.push_back(name);
        return S_OK;
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        names.push_back(name);
        masks.push_back(count && values ? values[0].lVal : -1);
        return S_OK;
    }
    std::vector<std::wstring> registered;
    std::vector<std::wstring> unregistered;
    std::vector<std::wstring> names;
    std::vector<LONG> masks;
};

class Busy : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_busy");
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        xthread = new CQueueXThread;
        notifier = new CRecordingNotifier;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(xthread)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        KQBusyTerminate();
    }
    void TearDown() override
    {
        KQBusyTerminate();
        xthread->Deliver();
        xthread->Release();
        notifier->Release();
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }

    CQueueXThread* xthread = nullptr;
    CRecordingNotifier* notifier = nullptr;
    std::filesystem::path m_folder;
};

TEST_F(Busy, NestedStartsStopAtTheMaximumAndAnnounceOnce)
{
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(4, 0, 2), S_OK);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(4, 0, 2), S_OK);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(4, 0, 2), S_FALSE);
    EXPECT_EQ(KQBusyWith(4), 2u);
    EXPECT_EQ(KQBusyWith(), 4u);
    EXPECT_TRUE(notifier->names.empty()); // delivered on the notifier's thread
    xthread->Deliver();
    EXPECT_EQ(notifier->names, std::vector<std::wstring>{L"Busy State Change"});
    EXPECT_EQ(notifier->masks, std::vector<LONG>{4});

    // Only the last end announces, with the mask after it.
    EXPECT_EQ(KQBusyEnd(4), S_OK);
    EXPECT_EQ(KQBusyEnd(4), S_OK);
    EXPECT_EQ(KQBusyEnd(4), S_OK);
    xthread->Deliver();
    EXPECT_EQ(notifier->masks, (std::vector<LONG>{4, 0}));
}

TEST_F(Busy, KindsAreSingleBitsAndBlockingKindsRefuse)
{
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(3, 0, 0x7FFFFFFF), E_FAIL);
    EXPECT_EQ(KQBusyEnd(32), E_FAIL);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(1, 0, 0x7FFFFFFF), S_OK);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(2, 1, 0x7FFFFFFF), S_FALSE);
    EXPECT_EQ(KQBusyWith(2), 0u);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(1, 0, 0x7FFFFFFF), S_OK);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(8, 0, 0x7FFFFFFF), S_OK);
    EXPECT_EQ(KQBusyNum(), 3u);
    EXPECT_EQ(KQBusyWith(3), 2u); // its lowest bit decides
    EXPECT_EQ(KQBusyWith(0), 0u);
    EXPECT_EQ(KQBusyWith(32), 0u);
    EXPECT_EQ(KQBusyWith(), 9u);
}

// An operator whose content A is used twice with source times and B once without.
struct EventRig : CacheRig<CScriptedOper<>> {
    explicit EventRig(CQueueXThread* queue) : xthread(queue)
    {
        oper->Script({{0, 2, 10, A}, {2, 4, 20, A}, {4, 6, kNoSource, B}});
        EXPECT_EQ(oper->Refresh(), S_OK);
        oper->CreateOutputPort(L"Out", 32, 0, nullptr);
        Connect(oper->GetOutputPort(0), consumer->GetInputPort(0));
    }
    ~EventRig()
    {
        consumer->GetInputPort(0)->Disconnect(nullptr);
        oper->GetOutputPort(0)->Disconnect(nullptr);
        consumer->Release();
        // Pending property notices hold the operator; they go before its project does.
        xthread->Deliver();
    }
    HRESULT Event(const GUID& content, LONGLONG first, LONGLONG count)
    {
        const tagVUSKChangedRange range{first, count};
        const tagVUSKChannelEvent event{content, 1, &range};
        IVUSKChannelListener2* listener = nullptr;
        oper->QueryInterface(IID_IVUSKChannelListener2, reinterpret_cast<void**>(&listener));
        const HRESULT hr = listener->ChannelEvents(1, &event);
        listener->Release();
        return hr;
    }
    static CKQSpan SpanOf(const tagKQGRAPHNOTIFICATION& n) { return {n.tsSpan.start.seconds, n.tsSpan.stop.seconds}; }

    const GUID A = Content(1);
    const GUID B = Content(2);
    CQueueXThread* xthread;
    CPeer* consumer = CPeer::Create(true, false);
};

TEST_F(Busy, MediaEventsAffectOnlyTheAliasesThatUseTheChangedFrames)
{
    EventRig rig(xthread);
    // Frames 500..525 at 25 fps are source seconds 20..21: the second use of A.
    ASSERT_EQ(rig.Event(rig.A, 500, 25), S_OK);
    ASSERT_EQ(rig.consumer->notifications.size(), 1u);
    EXPECT_EQ(rig.consumer->notifications[0].idNotification, KQNOTIFY_DIRTY);
    EXPECT_EQ(rig.consumer->notifications[0].dwFlags & 0x18, 0x18u);
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications[0]), CKQSpan(2, 4));
    EXPECT_EQ(notifier->names, std::vector<std::wstring>{L"InteractiveCache.PurgeAll"});

    // B has no source times: any change of it affects all its uses.
    ASSERT_EQ(rig.Event(rig.B, 0, 1), S_OK);
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications.back()), CKQSpan(4, 6));

    // A GUID the operator never produced affects nothing and is not remembered.
    const size_t before = rig.consumer->notifications.size();
    ASSERT_EQ(rig.Event(Content(9), 0, 100), S_OK);
    EXPECT_EQ(rig.consumer->notifications.size(), before);
    EXPECT_EQ(rig.oper->m_registry.count(Content(9)), 0u);
}

TEST_F(Busy, ChangesWhileBusyAreAnnouncedWeaklyThenOnceStrongly)
{
    EventRig rig(xthread);
    ASSERT_EQ(KQBusyStartOnCondIfNotStarted(2, 0, 0x7FFFFFFF), S_OK);
    ASSERT_EQ(rig.Event(rig.A, 250, 25), S_OK); // source 10..11: [0, 2]
    ASSERT_EQ(rig.Event(rig.B, 0, 1), S_OK);    // [4, 6]
    const GUID whileBusy = {0xDC408C1A, 0xC9FF, 0x4752, {0xBB, 0xA5, 0x41, 0xF6, 0xF7, 0x1E, 0xCC, 0x82}};
    ASSERT_EQ(rig.consumer->notifications.size(), 2u);
    for (const tagKQGRAPHNOTIFICATION& n : rig.consumer->notifications)
        EXPECT_EQ(n.idNotification, whileBusy);
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications[1]), CKQSpan(0, 6));
    EXPECT_EQ(notifier->registered, std::vector<std::wstring>{L"Busy State Change"});

    rig.consumer->notifications.clear();
    ASSERT_EQ(KQBusyEnd(2), S_OK);
    VARIANT mask;
    mask.vt = VT_I4;
    mask.lVal = 0;
    rig.oper->OnPropertyChanged(L"Busy State Change", 1, &mask);
    ASSERT_EQ(rig.consumer->notifications.size(), 1u);
    EXPECT_EQ(rig.consumer->notifications[0].idNotification, KQNOTIFY_DIRTY);
    EXPECT_EQ(rig.consumer->notifications[0].dwFlags & 0x18, 0x18u);
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications[0]), CKQSpan(0, 6));
    EXPECT_EQ(notifier->unregistered, std::vector<std::wstring>{L"Busy State Change"});
}

} // namespace busy_tests
