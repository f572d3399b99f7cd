// The cross-thread notifier: posts from workers reach the owner thread's
// pump, coalesced or kept, and every data item comes back exactly once.
#include "content_test_support.h"

#include <corbel/xthread_notifier.h>

#include <platform/thread.h>
#include <platform/window_messages.h>

#include <QCoreApplication>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using platform::ComPtr;

namespace {

// Takes a notifier through posting, cancelling, ending and delivery by Qt's event loop, and checks
// what a recording sink has seen after each step. The fixture starts the notifier on the test's
// thread, which becomes the owner; PostFromWorker posts from a second thread and joins it, so the
// queue is settled before the test pumps. Items are small integers carried in the data pointer,
// which lets the sink note by number what was delivered and what was given back. The two are
// recorded apart, because a replaced or cancelled item must come back without having been
// delivered.
class XThreadSink final : public dovrik_test::StackUnknown<IKQXThreadNotifySink, IID_IKQXThreadNotifySink> {
public:
    STDMETHODIMP Notify(ULONG code, void* data) override
    {
        std::lock_guard hold(m_lock);
        delivered.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
        codes.push_back(code);
        threads.push_back(GetCurrentThreadId());
        return S_OK;
    }
    STDMETHODIMP ReleaseUserData(void* data) override
    {
        std::lock_guard hold(m_lock);
        ++released[static_cast<int>(reinterpret_cast<std::intptr_t>(data))];
        return S_OK;
    }

    std::vector<int> delivered;
    std::vector<ULONG> codes;
    std::vector<DWORD> threads;
    // Counts instead of a set: an item given back twice shows as 2 and fails the comparison.
    std::map<int, int> released;

private:
    // Term can call the sink on another thread, so the records are written under this lock. The
    // tests read them without it, but only once that thread has been joined.
    std::mutex m_lock;
};

void* Item(int n)
{
    // The number itself becomes the pointer value, so nothing is allocated and nothing may
    // dereference it.
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(n));
}

class CrossThread : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier, m_notifier.put_void()), S_OK);
        ASSERT_EQ(m_notifier->Init(), S_OK);
    }
    void TearDown() override
    {
        // Null when SetUp stopped at a failed creation; TearDown runs even then.
        if (m_notifier)
            m_notifier->Term();
        m_notifier.reset();
        // Takes any message still queued on this thread, so that it cannot add to a later test's
        // PumpMessages count.
        platform::PumpMessages();
        ContentModuleTest::TearDown();
    }
    // Posts under code 9, which the cancel test relies on. Results are appended, so several calls
    // can collect into one vector.
    void PostFromWorker(XThreadSink& sink, ULONG flags, std::vector<int> items, std::vector<HRESULT>* results = nullptr)
    {
        std::thread worker([&] {
            for (int n : items) {
                HRESULT hr = m_notifier->PostNotification(&sink, 9, Item(n), flags);
                if (results)
                    results->push_back(hr);
            }
        });
        // The lambda holds references to the parameters, so the thread must end before this method
        // returns.
        worker.join();
    }

    ComPtr<IKQXThreadNotifier> m_notifier;
};

TEST_F(CrossThread, CoalescedPostsDeliverOnlyTheLast)
{
    XThreadSink sink;
    PostFromWorker(sink, KQ_XTHREAD_POST_QUEUE | KQ_XTHREAD_POST_FROM_OTHER_THREADS, {1, 2, 3});
    EXPECT_TRUE(sink.delivered.empty());
    EXPECT_EQ(sink.released, (std::map<int, int>{{1, 1}, {2, 1}})); // given back as later ones arrived
    // Three posts share one message, and the pump handles it once.
    EXPECT_EQ(platform::PumpMessages(), 1);
    EXPECT_EQ(sink.delivered, std::vector<int>{3});
    EXPECT_EQ(sink.threads, std::vector<DWORD>{GetCurrentThreadId()});
    EXPECT_EQ(sink.released, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    // Only the test's own reference is left, so the notifier has let go of the sink.
    EXPECT_EQ(sink.Refs(), 1u);
}

TEST_F(CrossThread, KeptPostsArriveInOrderWithOneMessage)
{
    XThreadSink sink;
    PostFromWorker(sink, KQ_XTHREAD_POST_QUEUED, {1, 2, 3});
    EXPECT_TRUE(sink.released.empty());
    // One message empties the whole list: 1, 2 and 3 arrive in a single pump.
    EXPECT_EQ(platform::PumpMessages(), 1);
    EXPECT_EQ(sink.delivered, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sink.released, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
}

TEST_F(CrossThread, FlagsDecideWhereAndWhether)
{
    XThreadSink sink;
    // From the owner thread, flag 2 calls at once.
    EXPECT_EQ(m_notifier->PostNotification(&sink, 4, Item(1), KQ_XTHREAD_POST_FROM_OTHER_THREADS), S_OK);
    EXPECT_EQ(sink.delivered, std::vector<int>{1});
    // From the owner thread, flag 1 queues.
    EXPECT_EQ(m_notifier->PostNotification(&sink, 4, Item(2), KQ_XTHREAD_POST_QUEUE), S_OK);
    EXPECT_EQ(sink.delivered.size(), 1u);
    EXPECT_EQ(m_notifier->PostNotification(&sink, 4, Item(3), KQ_XTHREAD_POST_QUEUE | KQ_XTHREAD_POST_8), E_FAIL);
    EXPECT_EQ(m_notifier->PostNotification(nullptr, 4, Item(3), KQ_XTHREAD_POST_QUEUE), E_POINTER);

    // On a worker neither flag is enough alone: items 4 and 5 are refused with E_NOTIMPL, and item
    // 6 is taken because KQ_XTHREAD_POST_8 is added.
    std::vector<HRESULT> results;
    PostFromWorker(sink, KQ_XTHREAD_POST_QUEUE, {4}, &results);
    PostFromWorker(sink, KQ_XTHREAD_POST_FROM_OTHER_THREADS, {5}, &results);
    PostFromWorker(sink, KQ_XTHREAD_POST_FROM_OTHER_THREADS | KQ_XTHREAD_POST_8, {6}, &results);
    EXPECT_EQ(results, (std::vector<HRESULT>{E_NOTIMPL, E_NOTIMPL, S_OK}));
    platform::PumpMessages();
    // Item 1 was delivered at once. Item 2 was still waiting when 6 was posted, and it keeps its
    // place ahead of it.
    EXPECT_EQ(sink.delivered, (std::vector<int>{1, 2, 6}));
    EXPECT_EQ(sink.released, (std::map<int, int>{{1, 1}, {2, 1}, {6, 1}})); // refused items stay the caller's
    // A notifier that is already running refuses a second Init.
    EXPECT_EQ(m_notifier->Init(), E_UNEXPECTED);
}

TEST_F(CrossThread, CancelledItemsComeBackUndelivered)
{
    XThreadSink sink;
    XThreadSink other;
    PostFromWorker(sink, KQ_XTHREAD_POST_QUEUED, {1, 2});
    // The two items for this sink have different codes, so the one call that names only the sink
    // has to clear both.
    ASSERT_EQ(m_notifier->PostNotification(&other, 1, Item(7), KQ_XTHREAD_POST_QUEUE), S_OK);
    ASSERT_EQ(m_notifier->PostNotification(&other, 2, Item(8), KQ_XTHREAD_POST_QUEUE), S_OK);
    EXPECT_EQ(m_notifier->CancelNotification(&sink, 9), S_OK);
    // S_FALSE reports that the first call left nothing to cancel.
    EXPECT_EQ(m_notifier->CancelNotification(&sink, 9), S_FALSE);
    EXPECT_EQ(m_notifier->CancelSinkNotifications(&other), S_OK);
    EXPECT_EQ(m_notifier->CancelSinkNotifications(&other), S_FALSE);
    platform::PumpMessages(); // the messages still queued find nothing
    EXPECT_TRUE(sink.delivered.empty());
    EXPECT_TRUE(other.delivered.empty());
    EXPECT_EQ(sink.released, (std::map<int, int>{{1, 1}, {2, 1}}));
    EXPECT_EQ(other.released, (std::map<int, int>{{7, 1}, {8, 1}}));
    EXPECT_EQ(sink.Refs(), 1u);
    EXPECT_EQ(other.Refs(), 1u);
}

TEST_F(CrossThread, TermDeliversWhatIsPendingOnTheCallingThread)
{
    XThreadSink sink;
    PostFromWorker(sink, KQ_XTHREAD_POST_QUEUED, {1, 2});
    DWORD terminator = 0;
    // Term runs on a thread that is not the owner, so the recorded thread ids show who made the
    // calls.
    std::thread other([&] {
        terminator = GetCurrentThreadId();
        EXPECT_EQ(m_notifier->Term(), S_OK);
    });
    other.join();
    EXPECT_EQ(sink.delivered, (std::vector<int>{1, 2}));
    EXPECT_EQ(sink.threads, (std::vector<DWORD>{terminator, terminator}));
    EXPECT_EQ(sink.released, (std::map<int, int>{{1, 1}, {2, 1}}));
    EXPECT_EQ(m_notifier->PostNotification(&sink, 1, Item(3), KQ_XTHREAD_POST_QUEUE), E_UNEXPECTED);
    EXPECT_EQ(platform::PumpMessages(), 0);
    // A new Init makes the notifier usable again.
    ASSERT_EQ(m_notifier->Init(), S_OK);
}

TEST_F(CrossThread, TheQtEventLoopDeliversOnTheApplicationThread)
{
    // SetUp started the notifier before an application object existed. That run must end first,
    // since Init fails on a running notifier.
    m_notifier->Term();
    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "dovrik_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_EQ(m_notifier->Init(), S_OK); // the owner is the application's thread
    XThreadSink sink;
    PostFromWorker(sink, KQ_XTHREAD_POST_QUEUED, {1, 2});
    EXPECT_TRUE(sink.delivered.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.delivered, (std::vector<int>{1, 2}));
    EXPECT_EQ(sink.released, (std::map<int, int>{{1, 1}, {2, 1}}));
}

} // namespace
