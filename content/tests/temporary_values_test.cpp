// The temporary-value manager and the sync helper against doubles of the
// shell's sync ports and event service: registration, the end of every
// temporary value when the transport changes state, the undo entries made
// only of temporary values, and the sync helper's callbacks.
#include "undo_test_support.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using platform::ComPtr;

namespace {

using dovrik_test::FakeContainer;
using dovrik_test::FakeSyncPort;
using dovrik_test::FakeTemporarySource;

// A temporary value that ends itself as the manager asks and unregisters.
class EndingValue final : public dovrik_test::StackUnknown<IKQTemporaryValue, IID_IKQTemporaryValue> {
public:
    STDMETHODIMP SetTempValue(double, double, double, IUnknown*) override { return E_NOTIMPL; }
    // Runs inside the manager's own call and calls straight back into it, so the manager has to
    // cope with its registrations changing while it is ending them.
    STDMETHODIMP RemoveTempValue(IUnknown*) override
    {
        ++ended;
        ComPtr<IKQTemporaryValueManager> manager;
        if (SUCCEEDED(KQGetTemporaryValueManager(manager.put_void())))
            manager->UnregisterTemporaryValue(this);
        return S_OK;
    }
    STDMETHODIMP HasTempValue(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Eval(double, int, double*) override { return E_NOTIMPL; }
    STDMETHODIMP CommitTempValue() override { return E_NOTIMPL; }
    std::atomic<int> ended{0};
};

class TemporaryValues : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
    }
    ComPtr<IKQTemporaryValueManager> Manager()
    {
        ComPtr<IKQTemporaryValueManager> manager;
        EXPECT_EQ(KQGetTemporaryValueManager(manager.put_void()), S_OK);
        return manager;
    }
    // Publishes the port name as a current property, which is where the manager looks for it. A
    // failed assertion leaves only this helper; the calling test carries on.
    void SetPortName(const wchar_t* name)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(name);
        ASSERT_TRUE(SUCCEEDED(m_cpm->SetValue(kKQTLShellSyncPort, &value)));
        VariantClear(&value);
    }

    EndingValue m_first;
    EndingValue m_second;
    FakeTemporarySource m_source;
    FakeContainer m_a{1.0};
    FakeContainer m_b{2.0};
};

TEST_F(TemporaryValues, RegistrationOpensTheDefaultPortAndIsRefusedBeforeInit)
{
    {
        // Made through COM, not yet initialised as a generic object.
        ComPtr<IKQTemporaryValueManager> raw;
        // A separate instance, not the shared one that Manager() returns. Registration needs the
        // initialised state, but the null check comes first, so null gives E_INVALIDARG even here.
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQTemporaryValueManager, IID_IKQTemporaryValueManager, raw.put_void()),
                  S_OK);
        EXPECT_EQ(raw->RegisterTemporaryValue(&m_first), E_FAIL);
        EXPECT_EQ(raw->RegisterTemporaryValue(nullptr), E_INVALIDARG);
    }
    ComPtr<IKQTemporaryValueManager> manager = Manager();
    // S_FALSE is the answer for a value that is not registered. The later checks use it to show
    // that a value is gone.
    EXPECT_EQ(manager->UnregisterTemporaryValue(&m_first), S_FALSE);
    m_ports.Port(kKQDefaultSyncPort).seconds = 12.5;
    ASSERT_EQ(manager->RegisterTemporaryValue(&m_first), S_OK);
    // A repeat registration succeeds without adding an entry or opening the port again, so the
    // list of opened ports still has one name.
    ASSERT_EQ(manager->RegisterTemporaryValue(&m_first), S_OK);
    EXPECT_EQ(m_ports.opened, (std::vector<std::wstring>{kKQDefaultSyncPort}));
    FakeSyncPort& port = m_ports.Port(kKQDefaultSyncPort);
    EXPECT_EQ(port.notifyStates.load(), 0x40FCu);
    EXPECT_DOUBLE_EQ(port.interval.load(), 0.05);
    EXPECT_EQ(port.timeFormat, KQTF_SECONDS);
    EXPECT_TRUE(m_shell.HasSink());
    // One entry however often it was registered: ended once.
    port.state = 8;
    m_shell.Fire();
    EXPECT_EQ(m_first.ended.load(), 1);
    // The value has already unregistered itself from within RemoveTempValue.
    EXPECT_EQ(manager->UnregisterTemporaryValue(&m_first), S_FALSE);
}

TEST_F(TemporaryValues, APortStateChangeEndsEveryValueAndIsAcknowledged)
{
    // Set before the first registration, since that is the step that opens a port.
    SetPortName(L"Timeline 2");
    ComPtr<IKQTemporaryValueManager> manager = Manager();
    ASSERT_EQ(manager->RegisterTemporaryValue(&m_first), S_OK);
    EXPECT_EQ(m_ports.opened, (std::vector<std::wstring>{L"Timeline 2"}));
    FakeSyncPort& port = m_ports.Port(L"Timeline 2");
    // The acknowledgements pile up over the rounds, so each row lists all of them so far. State 8
    // is answered with 4, 32 with 16 and 128 with 64, while state 1 ends the values but adds no
    // answer.
    const struct {
        KQSyncState state;
        std::vector<KQSyncState> readies;
    } cases[] = {{8, {4}}, {32, {4, 16}}, {128, {4, 16, 64}}, {1, {4, 16, 64}}};
    int rounds = 0;
    for (const auto& c : cases) {
        // Needed in every round, as both values unregistered themselves when the previous one
        // ended them. In the first round this is a second registration of m_first, which must
        // still be ended only once.
        ASSERT_EQ(manager->RegisterTemporaryValue(&m_first), S_OK);
        ASSERT_EQ(manager->RegisterTemporaryValue(&m_second), S_OK);
        port.state = c.state;
        port.Signal();
        m_shell.Fire();
        ++rounds;
        EXPECT_EQ(m_first.ended.load(), rounds);
        EXPECT_EQ(m_second.ended.load(), rounds);
        EXPECT_EQ(port.Readies(), c.readies) << c.state;
    }
    // A new name for the timeline's port re-opens it.
    SetPortName(L"Timeline 3");
    // Nothing is registered after the name changes, so the property change alone must have made
    // the manager open the new port.
    EXPECT_EQ(m_ports.opened.back(), L"Timeline 3");
}

TEST_F(TemporaryValues, UndoEventsMadeOnlyOfTemporaryValuesLeaveTheHistory)
{
    ComPtr<IKqUndoManager> undoManager = QueryUndoManager();
    StartRecording();
    ComPtr<IKQTemporaryValueManager> manager = Manager();
    // Both containers share this one source, so while they point to it each reports a temporary
    // value.
    m_source.temporary = TRUE;
    m_a.temporary = &m_source;
    m_b.temporary = &m_source;
    ComPtr<IKQPropertiesUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQPropertiesUndo, IID_IKQPropertiesUndo, undo.put_void()), S_OK);

    // Both containers held temporary values: the event goes once they end.
    IKQProperties* both[] = {&m_a, &m_b};
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(undo->BeginEvent(2, both, FakeContainer::kProperty, nullptr, &event), S_OK);
    ASSERT_EQ(undo->SetEventName(event, L"All temporary"), S_OK);
    // Closing writes the value to the containers. The 5.0 is what the second half of the test
    // later expects to get back through undo.
    ASSERT_EQ(undo->CloseEvent(event, 1, CKQVariant(5.0)), S_OK);
    EXPECT_EQ(m_shell.texts[0], L"Undo All temporary");
    // The event stays in the history until the port reports a new state and the shell fires. Only
    // then is it dropped, and with no other event left the undo command is disabled.
    m_ports.Port(kKQDefaultSyncPort).state = 8;
    m_shell.Fire();
    EXPECT_EQ(m_shell.texts[0], L"Undo ");
    EXPECT_EQ(m_shell.enabled[0], FALSE);

    // One of two: the event stays and its undo leaves the temporary one alone.
    m_b.temporary = nullptr;
    ASSERT_EQ(undo->BeginEvent(2, both, FakeContainer::kProperty, nullptr, &event), S_OK);
    ASSERT_EQ(undo->SetEventName(event, L"Mixed"), S_OK);
    ASSERT_EQ(undo->CloseEvent(event, 1, CKQVariant(9.0)), S_OK);
    m_shell.Fire();
    EXPECT_EQ(m_shell.texts[0], L"Undo Mixed");
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // Both containers went from 5 to 9. Undo takes the second back to 5, but leaves the first at 9
    // because its value was temporary when the event was made.
    EXPECT_EQ(std::vector<double>({m_a.Value(), m_b.Value()}), std::vector<double>({9, 5}));
}

TEST_F(TemporaryValues, EditsFromAnotherThreadWhileThePortEndsTemporaryValues)
{
    ComPtr<IKQTemporaryValueManager> manager = Manager();
    // Registered before the thread starts, so the port is already open and its state can be set
    // without racing the editor.
    ASSERT_EQ(manager->RegisterTemporaryValue(&m_first), S_OK);
    FakeSyncPort& port = m_ports.Port(kKQDefaultSyncPort);
    port.state = 8;
    std::atomic<bool> done{false};
    // Registers m_second 2000 times and unregisters it after every third pass, 667 times in all.
    // The value is thus often still registered when the main thread fires, and both threads may
    // try to remove it at once.
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) {
            manager->RegisterTemporaryValue(&m_second);
            if (i % 3 == 0)
                manager->UnregisterTemporaryValue(&m_second);
        }
        done = true;
    });
    int flushes = 0;
    // Goes on for at least ten rounds even if the editor finishes early, which the count of
    // acknowledgements at the end relies on.
    while (!done.load() || flushes < 10) {
        m_shell.Fire();
        ++flushes;
    }
    editor.join();
    // The editor may have registered the value after the last round. With that thread joined, one
    // more firing ends whatever is left, so the next checks have a fixed outcome.
    m_shell.Fire();
    EXPECT_EQ(manager->UnregisterTemporaryValue(&m_second), S_FALSE);
    // One reference means that the manager has given back each one it took, however the two
    // threads interleaved.
    EXPECT_EQ(m_second.Refs(), 1u);
    EXPECT_GE(port.Readies().size(), 10u);
}

// A client of the sync helper: counts the times it is told.
class Follower final : public dovrik_test::StackUnknown<IKQSyncHelperCallback, IID_IUnknown> {
public:
    // May be called on another thread than the test's, so the list is changed under the lock and
    // any waiter is woken.
    STDMETHODIMP OnTime(double seconds) override
    {
        std::lock_guard hold(m_lock);
        times.push_back(seconds);
        m_told.notify_all();
        return S_OK;
    }
    // Waits (at most five seconds) for `count` callbacks.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock hold(m_lock);
        // The predicate is checked before sleeping and after each wake-up, so callbacks that came
        // early are counted and spurious wake-ups are ignored. False means the time ran out with
        // too few.
        return m_told.wait_for(hold, std::chrono::seconds(5), [&] { return times.size() >= count; });
    }
    std::size_t Count()
    {
        std::lock_guard hold(m_lock);
        return times.size();
    }
    // Guarded by m_lock while callbacks can arrive. The test reads it directly only once the
    // helper has stopped.
    std::vector<double> times;

private:
    std::mutex m_lock;
    std::condition_variable m_told;
};

class SyncHelper : public dovrik_test::UndoTest {
protected:
    // Returns the helper uninitialised, leaving each test to choose when Init is called.
    ComPtr<IKQSyncHelper> Make()
    {
        ComPtr<IKQSyncHelper> helper;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQSyncHelper, IID_IKQSyncHelper, helper.put_void()), S_OK);
        return helper;
    }
    Follower m_follower;
};

TEST_F(SyncHelper, WithoutTheShellEveryStepFails)
{
    ComPtr<IKQSyncHelper> helper = Make();
    // Not zero at first, so the check shows that a failing GetTime still writes 0 to its result.
    double seconds = 7.0;
    EXPECT_EQ(helper->GetTime(&seconds), E_FAIL);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(helper->Init(), E_FAIL);
    EXPECT_EQ(helper->Start(&m_follower), E_FAIL);
    // Stopping is allowed even though no start succeeded.
    EXPECT_EQ(helper->Stop(), S_OK);
    EXPECT_EQ(helper->QueryInterface(IID_IKQSyncHelper2, nullptr), E_INVALIDARG);
    EXPECT_EQ(helper->CreateAggregated(nullptr), CLASS_E_NOAGGREGATION);
    // The sync-port manager alone: the port opens, but there is no event service.
    ASSERT_EQ(KQSetGenericObject(CLSID_KqSyncPortManager, FALSE, static_cast<IKQGeneric*>(&m_ports)), S_OK);
    EXPECT_EQ(helper->Init(), S_OK);
    EXPECT_EQ(helper->Start(&m_follower), E_FAIL);
    EXPECT_EQ(m_follower.Count(), 0u);
}

TEST_F(SyncHelper, FollowsTheDefaultSyncPortUntilStopped)
{
    InstallShell();
    // Nothing in this test fires the event before the wait below, so the callbacks have to arrive
    // by themselves from the doubles.
    m_shell.threaded = true;
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(kKQDefaultSyncPort);
    ASSERT_TRUE(SUCCEEDED(m_cpm->SetValue(kKQTLShellSyncPort, &name)));
    VariantClear(&name);
    FakeSyncPort& port = m_ports.Port(kKQDefaultSyncPort);
    port.periodic = true;
    // 4.25 is exact in binary, so the times can be compared for plain equality.
    port.seconds = 4.25;

    ComPtr<IKQSyncHelper> helper = Make();
    ASSERT_EQ(helper->Init(), S_OK);
    // A second Init succeeds and leaves the open port alone, as the single opened name shows.
    ASSERT_EQ(helper->Init(), S_OK);
    EXPECT_EQ(m_ports.opened, (std::vector<std::wstring>{kKQDefaultSyncPort}));
    double seconds = 0;
    ASSERT_EQ(helper->GetTime(&seconds), S_OK);
    EXPECT_EQ(seconds, 4.25);
    // A null callback is refused with E_FAIL, not E_INVALIDARG, and does not prevent the proper
    // start that follows.
    EXPECT_EQ(helper->Start(nullptr), E_FAIL);
    ASSERT_EQ(helper->Start(&m_follower), S_OK);
    EXPECT_EQ(port.notifyStates.load(), 0x4801u);
    EXPECT_DOUBLE_EQ(port.interval.load(), 1.0 / 15.0);
    ASSERT_TRUE(m_follower.WaitFor(3));
    ASSERT_EQ(helper->Stop(), S_OK);
    // Taken after Stop has returned. A callback still under way at that point would raise the
    // count and fail the comparison below.
    const std::size_t told = m_follower.Count();
    EXPECT_EQ(m_follower.times.front(), 4.25);
    // Stop must undo everything Start set up: the states asked for, the port's event and the sink
    // in the shell.
    EXPECT_EQ(port.notifyStates.load(), 0u);
    EXPECT_EQ(port.Event(), nullptr);
    EXPECT_FALSE(m_shell.HasSink());
    // Nothing is told after Stop, even when the event fires again.
    m_shell.Fire();
    EXPECT_EQ(m_follower.Count(), told);
    // Term also lets go of the port, so the time can no longer be read, whereas Stop alone ends
    // just the callbacks.
    EXPECT_EQ(helper->Term(), S_OK);
    EXPECT_EQ(helper->GetTime(&seconds), E_FAIL);
}

} // namespace
