// Per-thread message queues: posting from other threads, peeking, waiting,
// dispatching to message-only windows, and the Qt event loop draining the
// application thread's queue.
#include <platform/window_messages.h>

#include <platform/hresult.h>
#include <platform/thread.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LONG_PTR userData;
};
// Points at the fixture's list on the thread that runs the test and stays null elsewhere, so
// messages handled without a fixture are not recorded.
thread_local std::vector<Received>* t_received = nullptr;

// Reads the window's user data at delivery time, which shows that the value set on the window is
// available inside the procedure.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (t_received)
        t_received->push_back({window, message, wParam, GetWindowLongPtrW(window, GWLP_USERDATA)});
    return 1;
}

// The address of a static serves as an instance value that is non-null and the same on each call.
HINSTANCE Instance()
{
    static int marker;
    return &marker;
}

class MessageWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        t_received = &m_received;
        WNDCLASSW wc{0, RecordingProc, Instance(), L"test message window"};
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window =
            CreateWindowExW(0, L"test message window", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
        ASSERT_NE(m_window, nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 77);
    }
    // The order matters: a class cannot be unregistered while it has windows, so the window goes
    // first, unless the test has already destroyed it. The pump then empties the thread's queue
    // for the next test while the recording list is still in place.
    void TearDown() override
    {
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        EXPECT_TRUE(UnregisterClassW(L"test message window", Instance()));
        platform::PumpMessages();
        t_received = nullptr;
    }

    std::vector<Received> m_received;
    HWND m_window = nullptr;
};

TEST(WindowMessages, RegisteredNamesIgnoreCase)
{
    UINT id = RegisterWindowMessageW(L"Queue test message");
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(L"QUEUE TEST MESSAGE"), id);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

TEST_F(MessageWindow, PostsFromWorkersArriveInOrderOnTheOwnerThread)
{
    std::thread worker([&] {
        for (WPARAM i = 1; i <= 3; ++i)
            EXPECT_TRUE(PostMessageW(m_window, WM_USER, i, 0));
    });
    worker.join();
    EXPECT_TRUE(m_received.empty()); // nothing runs until the owner pumps

    MSG peeked{};
    // Peeking without removal leaves the message queued, which is why the pump below still counts
    // three.
    ASSERT_TRUE(PeekMessageW(&peeked, m_window, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(peeked.wParam, 1u);
    EXPECT_EQ(platform::PumpMessages(), 3);
    ASSERT_EQ(m_received.size(), 3u);
    for (WPARAM i = 0; i < 3; ++i) {
        EXPECT_EQ(m_received[i].wParam, i + 1);
        EXPECT_EQ(m_received[i].window, m_window);
        EXPECT_EQ(m_received[i].userData, 77);
    }
    EXPECT_FALSE(PeekMessageW(&peeked, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageWindow, PeekFiltersByWindowAndRange)
{
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 5, 0));
    ASSERT_TRUE(PostMessageW(m_window, WM_USER + 1, 6, 0));
    MSG m{};
    // The thread message carries no window, so a filter on this window does not match it even
    // though the message number does.
    EXPECT_FALSE(PeekMessageW(&m, m_window, WM_APP, WM_APP, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&m, m_window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 6u);
    // With no window given, the range alone selects, and the thread message is found.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(DispatchMessageW(&m), 0); // a thread message has no window procedure
}

TEST_F(MessageWindow, DestroyingAWindowDropsItsMessages)
{
    ASSERT_TRUE(PostMessageW(m_window, WM_USER, 1, 0));
    ASSERT_TRUE(DestroyWindow(m_window));
    EXPECT_FALSE(UnregisterClassW(L"no such class", Instance()));
    // The posted message went away with its window, so nothing is left to dispatch.
    EXPECT_EQ(platform::PumpMessages(), 0);
    EXPECT_FALSE(PostMessageW(m_window, WM_USER, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowMessages, ClassesAreUniqueAndHeldByTheirWindows)
{
    WNDCLASSW wc{0, RecordingProc, Instance(), L"held class"};
    ASSERT_NE(RegisterClassW(&wc), 0);
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // The class is found although its name is written in another case than it was registered with.
    HWND w = CreateWindowExW(0, L"HELD CLASS", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
    ASSERT_NE(w, nullptr);
    // Refused while the window exists; the same call succeeds once it is destroyed.
    EXPECT_FALSE(UnregisterClassW(L"held class", Instance()));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(L"held class", Instance()));
}

TEST(WindowMessages, AThreadWithoutAQueueRefusesPosts)
{
    std::promise<DWORD> id;
    // This thread makes no message call and has ended before the post, so there is no queue to
    // receive it.
    std::thread worker([&] { id.set_value(GetCurrentThreadId()); });
    DWORD tid = id.get_future().get();
    worker.join();
    EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(WindowMessages, GetMessageWaitsAndEndsOnQuit)
{
    std::promise<DWORD> ready;
    std::vector<WPARAM> got;
    std::thread worker([&] {
        MSG m{};
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        // The id is published only after the queue exists; otherwise the posts from the test could
        // arrive too early and be refused.
        ready.set_value(GetCurrentThreadId());
        // GetMessageW returns 0 for WM_QUIT, which ends the loop but still fills in m. That is why
        // the quit message can be appended afterwards, giving 11 and then WM_QUIT.
        while (GetMessageW(&m, nullptr, 0, 0) > 0)
            got.push_back(m.wParam);
        got.push_back(m.message);
    });
    DWORD tid = ready.get_future().get();
    EXPECT_TRUE(PostThreadMessageW(tid, WM_USER, 11, 0));
    EXPECT_TRUE(PostThreadMessageW(tid, WM_QUIT, 0, 0));
    worker.join();
    EXPECT_EQ(got, (std::vector<WPARAM>{11, WM_QUIT}));
}

TEST_F(MessageWindow, TheQtEventLoopDrainsTheApplicationThread)
{
    // The application object keeps referring to argc and argv, so they are locals declared before
    // it and outlive it.
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    MSG m{};
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // the queue learns it belongs to the application
    std::thread worker([&] {
        EXPECT_TRUE(PostMessageW(m_window, WM_USER, 1, 0));
        EXPECT_TRUE(PostMessageW(m_window, WM_USER, 2, 0));
    });
    worker.join();
    EXPECT_TRUE(m_received.empty());
    // No explicit pump here: processing Qt's events must deliver both posted messages by itself.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_received.size(), 2u);
    EXPECT_EQ(m_received[1].wParam, 2u);
}

} // namespace
