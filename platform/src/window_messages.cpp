/*
 * Numbers registered names and carries messages between threads through queues held in this
 * process. A window here is a handle tied to the thread that created it, with its class's
 * procedure and one user-data slot. Posting appends to the owner's queue, wakes a thread waiting
 * in GetMessageW and, for the Qt application thread, requests a pump. Messages leave through
 * PeekMessageW, GetMessageW or PumpMessages, and DispatchMessageW calls the window procedure with
 * the lock released. Helpers whose names end in Locked expect the caller to hold that lock.
 */
#include "platform/window_messages.h"

#include "platform/hresult.h"
#include "platform/text.h"
#include "platform/thread.h"

#include "message_pump_qt.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kLast = 0xFFFF;

struct AtomTable {
    std::mutex lock;
    std::map<std::wstring, UINT> numbers; // by the case-folded name
};

AtomTable& Table()
{
    static AtomTable* table = new AtomTable; // outlives every module's static teardown
    return *table;
}

// Messages and clipboard formats share this table, so a name gets the same number through either
// call, whatever its case. A null or empty name yields 0.
UINT Register(LPCWSTR name)
{
    if (!name || !*name)
        return 0;
    AtomTable& t = Table();
    std::lock_guard guard(t.lock);
    std::wstring key = platform::ToUpper(name);
    auto it = t.numbers.find(key);
    if (it != t.numbers.end())
        return it->second;
    // Names are never removed, so the table's size gives the next free number: the first name gets
    // 0xC000, the third 0xC002. After 16384 names the sum passes 0xFFFF and new names get 0, while
    // known ones still resolve.
    UINT next = kFirst + static_cast<UINT>(t.numbers.size());
    if (next > kLast)
        return 0;
    t.numbers.emplace(std::move(key), next);
    return next;
}

// ---- Message queues and windows ----------------------------------------------

struct ThreadQueue {
    std::deque<MSG> messages;
    std::condition_variable arrived;
    bool drainedByQt = false;
    bool wakePending = false; // a drain request is on its way to the Qt loop
};

struct WindowClass {
    WNDPROC proc;
    HINSTANCE instance;
    ATOM atom;
    // Live windows of this class; UnregisterClassW refuses while it is above zero.
    int windows = 0;
};

struct Window {
    std::wstring classKey;
    WNDPROC proc;
    DWORD owner;
    LONG_PTR userData = 0;
};

// One lock for queues, classes and windows: posting must see the window and
// its owner's queue in one step.
struct MessageState {
    std::mutex lock;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::map<std::wstring, WindowClass> classes; // by instance and folded name
    std::map<HWND, Window> windows;
    ATOM nextAtom = 0xC000;
    // Handles run 0x10, 0x14, 0x18 and so on, so none is null and a destroyed window's handle is
    // not handed to the next one.
    UINT_PTR nextWindow = 0x10;
};

MessageState& State()
{
    static MessageState* state = new MessageState; // outlives every module's static teardown
    return *state;
}

// The same name may be registered once per instance: "Foo" under a null instance becomes "0|FOO".
// The number holds no bar, so the first bar ends it even if the name contains another.
std::wstring ClassKey(LPCWSTR name, HINSTANCE instance)
{
    return std::to_wstring(reinterpret_cast<UINT_PTR>(instance)) + L"|" + platform::ToUpper(name);
}

// Forgets a window, its class's hold on it and what is queued for it.
std::map<HWND, Window>::iterator EraseWindowLocked(MessageState& s, std::map<HWND, Window>::iterator it)
{
    auto queue = s.queues.find(it->second.owner);
    HWND window = it->first;
    // The queue may already be gone: QueueRelease erases it before it erases the thread's windows.
    if (queue != s.queues.end())
        std::erase_if(queue->second->messages, [window](const MSG& m) { return m.hwnd == window; });
    auto cls = s.classes.find(it->second.classKey);
    if (cls != s.classes.end())
        --cls->second.windows;
    // Returns the following entry, so a loop over the windows can erase as it goes.
    return s.windows.erase(it);
}

// Takes the thread's queue out of the table when the thread ends, with its windows.
struct QueueRelease {
    // Stays 0 until the thread makes a queue; the destructor then has nothing to remove.
    DWORD thread = 0;
    ~QueueRelease()
    {
        if (!thread)
            return;
        MessageState& s = State();
        std::lock_guard guard(s.lock);
        s.queues.erase(thread);
        for (auto it = s.windows.begin(); it != s.windows.end();)
            it = it->second.owner == thread ? EraseWindowLocked(s, it) : std::next(it);
    }
};

// The calling thread's queue, made on first use; call with the lock held.
ThreadQueue& OwnQueueLocked(MessageState& s)
{
    // Constructed on the thread's first pass through here and destroyed at thread exit. Its
    // destructor takes the state lock itself.
    thread_local QueueRelease release;
    DWORD self = GetCurrentThreadId();
    auto& slot = s.queues[self];
    if (!slot) {
        slot = std::make_shared<ThreadQueue>();
        release.thread = self;
    }
    // The application may have been made after the queue.
    slot->drainedByQt = platform::detail::IsQtApplicationThread();
    return *slot;
}

bool PostLocked(MessageState& s, ThreadQueue& queue, const MSG& message)
{
    queue.messages.push_back(message);
    queue.arrived.notify_all();
    // Posts made before the pump starts share one request: ten in a row ask once. If the request
    // returns false the flag stays clear, and the next post asks again.
    if (queue.drainedByQt && !queue.wakePending) {
        queue.wakePending = platform::detail::RequestQtPump();
    }
    (void)s;
    return true;
}

// A null window accepts messages for any window and those posted to the thread; a given window
// excludes the latter, whose handle is null. The range includes both ends, and 0 to 0 means no
// range.
bool Matches(const MSG& m, HWND window, UINT first, UINT last)
{
    if (window && m.hwnd != window)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.message >= first && m.message <= last;
}

// The window's user-data slot; null with the last error set for a gone
// window or another index.
LONG_PTR* UserDataLocked(MessageState& s, HWND window, int index)
{
    auto it = s.windows.find(window);
    if (it == s.windows.end() || index != GWLP_USERDATA) {
        SetLastError(it == s.windows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Points into the window table, so use it only while the lock is held; destroying the window
    // ends its life.
    return &it->second.userData;
}

// Takes (or copies) the first matching message; false when none waits.
bool TakeLocked(ThreadQueue& queue, MSG* out, HWND window, UINT first, UINT last, bool remove)
{
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (Matches(*it, window, first, last)) {
            *out = *it;
            if (remove)
                queue.messages.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

UINT RegisterWindowMessageW(LPCWSTR name) { return Register(name); }
UINT RegisterClipboardFormatW(LPCWSTR name) { return Register(name); }

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || !*windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    std::wstring key = ClassKey(windowClass->lpszClassName, windowClass->hInstance);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = s.nextAtom++;
    // The 16-bit counter wraps to 0 after 0xFFFF, and 0 is the failure answer, so numbering
    // returns to 0xC000.
    if (s.nextAtom == 0)
        s.nextAtom = 0xC000;
    s.classes.emplace(key, WindowClass{windowClass->lpfnWndProc, windowClass->hInstance, atom});
    return atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    auto it = s.classes.find(ClassKey(className, instance));
    if (it == s.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (it->second.windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    s.classes.erase(it);
    return TRUE;
}

// Only the class name and instance are used; the other arguments are ignored and no creation
// message is sent to the procedure.
HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR, DWORD, int, int, int, int, HWND, HANDLE, HINSTANCE instance,
                     LPVOID)
{
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    std::wstring key = ClassKey(className, instance);
    auto cls = s.classes.find(key);
    if (cls == s.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    // Makes sure the owner has a queue, without which PostMessageW would fail for this window, and
    // that the window is erased when the thread ends.
    OwnQueueLocked(s);
    HWND window = reinterpret_cast<HWND>(s.nextWindow);
    s.nextWindow += 4;
    s.windows.emplace(window, Window{key, cls->second.proc, GetCurrentThreadId()});
    ++cls->second.windows;
    return window;
}

// Messages still queued for the window are dropped, and its procedure is not told.
BOOL DestroyWindow(HWND window)
{
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    EraseWindowLocked(s, it);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    return s.windows.count(window) ? TRUE : FALSE;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    LONG_PTR* slot = UserDataLocked(s, window, index);
    if (!slot)
        return 0;
    // A previous value of 0 looks like failure, so success clears the last error to let callers
    // tell them apart.
    SetLastError(ERROR_SUCCESS);
    return std::exchange(*slot, value);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    LONG_PTR* slot = UserDataLocked(s, window, index);
    return slot ? *slot : 0;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto queue = s.queues.find(it->second.owner);
    if (queue == s.queues.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostLocked(s, *queue->second, MSG{window, message, wParam, lParam});
}

// The target thread must already have a queue, made by creating a window, reading messages or
// posting a quit. These messages carry no window, so DispatchMessageW answers 0 for them.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    auto queue = s.queues.find(threadId);
    if (queue == s.queues.end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostLocked(s, *queue->second, MSG{nullptr, message, wParam, lParam});
}

void PostQuitMessage(int exitCode)
{
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    // The quit message joins the end of the queue, behind messages already posted.
    PostLocked(s, OwnQueueLocked(s), MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
}

BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    if (!message)
        return FALSE;
    MessageState& s = State();
    std::lock_guard guard(s.lock);
    return TakeLocked(OwnQueueLocked(s), message, window, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT first, UINT last)
{
    // This -1 is neither TRUE nor FALSE, so a loop that tests only for nonzero would take it for a
    // message.
    if (!message)
        return -1;
    MessageState& s = State();
    std::unique_lock guard(s.lock);
    ThreadQueue& queue = OwnQueueLocked(s);
    // The predicate itself removes the message under the lock. A post that fails the filter stays
    // queued and the thread sleeps on. The reference outlasts the wait because only this thread's
    // exit erases its queue.
    queue.arrived.wait(guard, [&] { return TakeLocked(queue, message, window, first, last, true); });
    return message->message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message || !message->hwnd)
        return 0;
    WNDPROC proc = nullptr;
    {
        MessageState& s = State();
        std::lock_guard guard(s.lock);
        auto it = s.windows.find(message->hwnd);
        if (it == s.windows.end())
            return 0;
        // The procedure is copied out and called unlocked, since it may post messages or destroy
        // windows, which take this non-recursive lock.
        proc = it->second.proc;
    }
    return proc(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

namespace platform {

int PumpMessages()
{
    MessageState& s = State();
    {
        std::lock_guard guard(s.lock);
        // Cleared before draining, so a post that arrives during the drain can request another
        // pump.
        OwnQueueLocked(s).wakePending = false;
    }
    int count = 0;
    MSG message;
    for (;;) {
        {
            std::lock_guard guard(s.lock);
            ThreadQueue& queue = OwnQueueLocked(s);
            // WM_QUIT is left for the thread's own loop.
            auto it = std::find_if(queue.messages.begin(), queue.messages.end(),
                                   [](const MSG& m) { return m.message != WM_QUIT; });
            if (it == queue.messages.end())
                return count;
            message = *it;
            // Removed before dispatch, so a procedure that pumps messages itself does not receive
            // this one again.
            queue.messages.erase(it);
        }
        DispatchMessageW(&message);
        ++count;
    }
}

} // namespace platform
