// Doubles for the undo tests: the editing system's shell (command-map server,
// status line, event service), its sync-port manager and sync ports, property
// containers, component hierarchies and a recorder of "Undo Event
// Notification". Each double lives on the test's stack and counts references
// without deleting itself.
#pragma once

#include "content_test_support.h"

#include "undo/object_views.h"

#include <corbel/app_shell.h>
#include <corbel/undo.h>
#include <dovrik/notifier.h>

#include <corbel/component_hierarchy.h>
#include <corbel/cpm.h>
#include <corbel/kq_anim.h>
#include <corbel/media_node.h>
#include <corbel/property.h>
#include <corbel/property_container.h>
#include <corbel/transport_helpers.h>
#include <tovaline_testing/hierarchy_double.h>
#include <tovaline_testing/sync_doubles.h>

#include <platform/sync.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dovrik_test {

// Fills an interface slot that takes no arguments. Each one is needed, since a double with a pure
// method left over could not be created.
#define UNDO_TEST_RESERVED(name)                                                                                       \
    STDMETHODIMP name() override                                                                                       \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// A component's animation face answering E_NOTIMPL everywhere; doubles
// override what their test uses.
class AnimStub : public IKqAnim {
public:
    STDMETHODIMP SetKey(double, const DISPID*, const double*, ULONG, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveKey(double, const DISPID*, ULONG, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAnimation(const DISPID*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Eval(double, const DISPID*, double*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP NextKey(double, const DISPID*, ULONG, double*, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP PrevKey(double, const DISPID*, ULONG, double*, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP FirstKey(const DISPID*, ULONG, double*) override { return E_NOTIMPL; }
    STDMETHODIMP LastKey(const DISPID*, ULONG, double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetState(double, const DISPID*, ULONG, ULONG*, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP SetKeyRecursive() override { return E_NOTIMPL; }
    STDMETHODIMP GetFCurve(const DISPID*, IUnknown**, ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetGlobalTimeSpan(double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurveType(const DISPID*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP IsAnimated(const DISPID*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSource(DISPID, REFIID, void**, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SetSource(DISPID, IKQMediaNode*) override { return E_NOTIMPL; }
};

// IUnknown of a double with several faces: `Self` answers each listed IID.
class CountedUnknown {
public:
    // The count starts at one for the test that owns the double, so a balanced user brings it back
    // to one.
    ULONG DoAddRef() { return ++m_refs; }
    // Reaching zero does nothing here: the storage belongs to whoever declared the object, and
    // deleting it would free memory that did not come from new.
    ULONG DoRelease() { return --m_refs; }
    ULONG Refs() const { return m_refs; }

private:
    // Atomic because worker threads may take and drop references while the test does the same.
    std::atomic<ULONG> m_refs{1};
};

// The framework face as the desktop helpers see it, up to the wait cursor.
struct FrameworkThroughWaitCursor : IKqFramework {
    // COM calls go by position in the method table, so these four placeholders must stay in this
    // order to bring the two wait-cursor methods to the right slots.
    STDMETHOD(Unused24)() PURE;
    STDMETHOD(Unused25)() PURE;
    STDMETHOD(Unused26)() PURE;
    STDMETHOD(Unused27)() PURE;
    STDMETHOD(BeginWaitCursor)() PURE;
    STDMETHOD(EndWaitCursor)() PURE;

protected:
    // Protected and not virtual: nobody can delete through this interface, and no destructor entry
    // is added to its method table.
    ~FrameworkThroughWaitCursor() = default;
};

// The shell: framework (status line, event service, wait cursor), command-map server.
class FakeShell final : public IKQGeneric,
                        public FrameworkThroughWaitCursor,
                        public IKQCmdMapServer3,
                        public IKqStatusLine {
public:
    // A std::thread destroyed while still joinable ends the process, so the dispatch thread is
    // stopped first.
    ~FakeShell() { StopDispatch(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The shell inherits IUnknown by several routes. Choosing the IKQGeneric one each time
        // gives the object a single identity, as COM requires when pointers are compared.
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IKqFramework)
            *ppv = static_cast<IKqFramework*>(this);
        else if (riid == IID_IKQCmdMapServer2 || riid == IID_IKQCmdMapServer3)
            *ppv = static_cast<IKQCmdMapServer3*>(this);
        else if (riid == IID_IKqStatusLine)
            *ppv = static_cast<IKqStatusLine*>(this);
        else
            return E_NOINTERFACE;
        // Reached only when a face was found, so a refused query leaves a null pointer and an
        // unchanged count.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_count.DoAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_count.DoRelease(); }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    // Framework.
    STDMETHODIMP CreateTool(REFCLSID, IUnknown**, DWORD) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Unused4)
    STDMETHODIMP ToolExists(REFCLSID, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP ActivateTool(REFCLSID) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Unused7)
    UNDO_TEST_RESERVED(Unused8)
    UNDO_TEST_RESERVED(Unused9)
    UNDO_TEST_RESERVED(Unused10)
    UNDO_TEST_RESERVED(Unused11)
    UNDO_TEST_RESERVED(Unused12)
    // The event service: with `threaded`, a thread waits for the event and
    // calls the sink; otherwise the test fires the sink itself.
    STDMETHODIMP SetHandleNotifySink(HANDLE event, IUnknown* sink) override
    {
        // This comes before the lock is taken: the dispatch thread needs m_sinkLock in Fire, and
        // joining it while holding that lock could wait for ever. For the same reason a sink must
        // not call this from its own Notify on that thread.
        StopDispatch();
        std::lock_guard hold(m_sinkLock);
        m_sink = nullptr;
        // A null sink ends the registration; the old thread is stopped and the old pointer cleared
        // by then.
        if (!sink)
            return S_OK;
        sink->QueryInterface(corbel_host::IID_IKQNTEventNotifySync, reinterpret_cast<void**>(&m_sink));
        // QueryInterface added a reference, which is given back at once. The sink therefore has to
        // unregister before it is destroyed.
        if (m_sink)
            m_sink->Release(); // the registration holds no reference
        m_event = event;
        // The thread starts last, when sink and event are both set, because the loop reads the
        // event without the lock.
        if (threaded)
            m_dispatch = std::thread([this] { DispatchLoop(); });
        return S_OK;
    }
    UNDO_TEST_RESERVED(Unused14)
    UNDO_TEST_RESERVED(Unused15)
    UNDO_TEST_RESERVED(Unused16)
    UNDO_TEST_RESERVED(Unused17)
    UNDO_TEST_RESERVED(Unused18)
    UNDO_TEST_RESERVED(Unused19)
    UNDO_TEST_RESERVED(Unused20)
    UNDO_TEST_RESERVED(Unused21)
    UNDO_TEST_RESERVED(Unused22)
    STDMETHODIMP GetStatusLine(IUnknown** out) override
    {
        *out = static_cast<IKqStatusLine*>(this);
        // The status line is the shell itself, so the caller's reference is counted on the shell.
        AddRef();
        return S_OK;
    }
    UNDO_TEST_RESERVED(Unused24)
    UNDO_TEST_RESERVED(Unused25)
    UNDO_TEST_RESERVED(Unused26)
    UNDO_TEST_RESERVED(Unused27)
    STDMETHODIMP BeginWaitCursor() override
    {
        // Begin and end must balance; a test can check that the count is back at zero after an
        // operation.
        ++waitCursors;
        return S_OK;
    }
    STDMETHODIMP EndWaitCursor() override
    {
        --waitCursors;
        return S_OK;
    }

    // Status line.
    UNDO_TEST_RESERVED(Unused3)
    STDMETHODIMP SetStatusText(const wchar_t* text) override
    {
        // Texts are appended and not replaced, so a test can check how many were shown as well as
        // the last one.
        status.push_back(text);
        return S_OK;
    }

    // Command-map server.
    STDMETHODIMP GetCommandArguments(REFGUID, REFGUID, IKQExecContext**) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Reserved4)
    UNDO_TEST_RESERVED(Reserved5)
    STDMETHODIMP ExecCommand(REFGUID, REFGUID, IKQExecContext*) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Reserved7)
    UNDO_TEST_RESERVED(Reserved8)
    UNDO_TEST_RESERVED(Reserved9)
    UNDO_TEST_RESERVED(Reserved10)
    UNDO_TEST_RESERVED(Reserved11)
    STDMETHODIMP QueryCommandState(REFGUID, REFGUID, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCommandState(REFGUID, REFGUID, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnableCmd(REFGUID set, REFGUID command, BOOL enable) override
    {
        // Commands of other sets are ignored. Index maps whatever is neither Undo nor Redo to slot
        // 2, so without this test a foreign command would overwrite Repeat.
        if (set == KQCMDSET_Undo)
            enabled[Index(command)] = enable;
        return S_OK;
    }
    UNDO_TEST_RESERVED(Reserved15)
    UNDO_TEST_RESERVED(Reserved16)
    UNDO_TEST_RESERVED(Reserved17)
    STDMETHODIMP RegisterCmdSetClient(ULONG kind, REFGUID set, DWORD) override
    {
        // Kept as a list so that a double registration shows up as two entries.
        registered.push_back({kind, set});
        return S_OK;
    }
    STDMETHODIMP UnregisterCmdSetClient(ULONG kind, REFGUID set) override
    {
        unregistered.push_back({kind, set});
        return S_OK;
    }
    UNDO_TEST_RESERVED(Reserved20)
    UNDO_TEST_RESERVED(Reserved21)
    UNDO_TEST_RESERVED(Reserved22)
    STDMETHODIMP Lock() override { return S_OK; }
    STDMETHODIMP Unlock() override { return S_OK; }
    UNDO_TEST_RESERVED(Reserved25)
    UNDO_TEST_RESERVED(Reserved26)
    UNDO_TEST_RESERVED(Reserved27)
    STDMETHODIMP SetCmdText(REFGUID set, REFGUID command, DWORD, const wchar_t* text) override
    {
        // The same filter as in EnableCmd keeps the texts and states in step for the same three
        // slots.
        if (set == KQCMDSET_Undo)
            texts[Index(command)] = text;
        return S_OK;
    }
    UNDO_TEST_RESERVED(Reserved29)
    STDMETHODIMP GetCmdState(REFGUID, REFGUID) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Reserved31)
    STDMETHODIMP IsCmdMapApplicable(REFGUID, REFGUID) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Reserved33)
    UNDO_TEST_RESERVED(Reserved34)
    STDMETHODIMP GetCmdFamilies(REFGUID, REFGUID, GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryCommandStateEx(REFGUID, REFGUID, IKQExecContext*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CmdMapClientRegistered(REFGUID) override { return S_OK; }
    STDMETHODIMP ClaimKeys(const UINT*, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewerActive(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CreateScriptCommand(const wchar_t*, const wchar_t*, const wchar_t*, BSTR*, GUID*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RemoveScriptCommand(REFGUID) override { return E_NOTIMPL; }

    // Calls the registered sink as the event service would.
    void Fire()
    {
        // The pointer is copied under the lock and called outside it. The mutex is not recursive,
        // so a sink that came back into HasSink while it was held would block itself.
        corbel_host::IKQNTEventNotifySync* sink = nullptr;
        {
            std::lock_guard hold(m_sinkLock);
            sink = m_sink;
        }
        if (sink)
            sink->Notify(nullptr);
    }
    bool HasSink()
    {
        std::lock_guard hold(m_sinkLock);
        return m_sink != nullptr;
    }

    // Undo, Redo, Repeat.
    static int Index(REFGUID command) { return command == KQCMD_Undo ? 0 : command == KQCMD_Redo ? 1 : 2; }

    std::wstring texts[3];
    // -1 differs from both TRUE and FALSE and marks a command whose state was never set. It is
    // nonzero, so code that only tests for truth reads it as enabled.
    BOOL enabled[3] = {-1, -1, -1};
    std::vector<std::wstring> status;
    int waitCursors = 0; // shown while above zero
    std::vector<std::pair<ULONG, GUID>> registered;
    std::vector<std::pair<ULONG, GUID>> unregistered;
    // Read when a sink is registered, so it must be set before that; changing it later has no
    // effect on the current registration.
    bool threaded = false;

private:
    void DispatchLoop()
    {
        while (!m_stop.load()) {
            // The 10 ms limit brings the loop back to the stop flag when no event comes, so
            // StopDispatch waits about that long at most, plus the time of a sink call in
            // progress.
            if (WaitForSingleObject(m_event, 10) == WAIT_OBJECT_0)
                Fire();
        }
    }
    // Does nothing when no thread runs, which lets SetHandleNotifySink and the destructor call it
    // without asking first.
    void StopDispatch()
    {
        if (!m_dispatch.joinable())
            return;
        m_stop = true;
        m_dispatch.join();
        // The flag is lowered again after the join; left raised, it would end the next
        // registration's thread at once.
        m_stop = false;
    }

    CountedUnknown m_count;
    // Guards m_sink, which the dispatch thread reads while the test may be registering or asking.
    std::mutex m_sinkLock;
    corbel_host::IKQNTEventNotifySync* m_sink = nullptr;
    HANDLE m_event = nullptr;
    std::thread m_dispatch;
    std::atomic<bool> m_stop{false};
};

// A sync port: a state, a time, the notification settings it was given, and,
// when `periodic`, a timer that signals its event at the NotifyIn interval.
class FakeSyncPort final : public tovaline_test::SyncPortSlots {
public:
    explicit FakeSyncPort(std::wstring portName) : name(std::move(portName)) {}
    // The timer thread uses the port's members, so it has to be gone before they are destroyed.
    ~FakeSyncPort() override { StopTimer(); }

    STDMETHODIMP_(ULONG) AddRef() override { return m_count.DoAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_count.DoRelease(); }

    STDMETHODIMP SetOffset(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP SetTimeFormat(tagKQTIMEFORMAT format, double) override
    {
        timeFormat = format;
        return S_OK;
    }
    STDMETHODIMP SetNotifyEvent(HANDLE event) override
    {
        // The timer is stopped before m_lock is taken, because its thread takes m_lock in Signal
        // and a join under that lock could never finish. Once this returns, the timer no longer
        // touches the old event.
        if (!event)
            StopTimer();
        std::lock_guard hold(m_lock);
        m_event = event;
        return S_OK;
    }
    STDMETHODIMP NotifyAt(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP SetNotifyStates(KQSyncState states) override
    {
        // State 0 means no notifications are wanted, so it also ends the timer; the event itself
        // stays set.
        if (states == 0)
            StopTimer();
        notifyStates = states;
        return S_OK;
    }
    STDMETHODIMP NotifyIn(const tagKQTIME* delay) override
    {
        // Stored even when the timer already runs: the loop reads it before each wait, so a new
        // interval counts from the next round and the current wait keeps the old one.
        interval = delay->seconds;
        // The joinable test keeps it to one thread however often this is called. Without periodic
        // the interval is only noted and the test signals by hand.
        if (periodic && !m_timer.joinable())
            m_timer = std::thread([this] { TimerLoop(); });
        return S_OK;
    }
    STDMETHODIMP StopNotifyIn() override { return S_OK; }
    // The pointer leads into the port's own string and stays good as long as the port lives and
    // its name is not changed.
    STDMETHODIMP_(const wchar_t*) GetName() override { return name.c_str(); }
    STDMETHODIMP_(KQSyncState) GetState() override { return state.load(); }
    STDMETHODIMP GetTime(tagKQTIME* time) override
    {
        *time = CKQTime(seconds.load());
        return S_OK;
    }
    STDMETHODIMP GetOffset(tagKQTIME* offset) override
    {
        *offset = CKQTime(0.0);
        return S_OK;
    }
    // Gives the same value as GetState; the double keeps no separate state for notifications.
    STDMETHODIMP_(KQSyncState) GetNotificationState() override { return state.load(); }
    STDMETHODIMP Ready(KQSyncState ready) override
    {
        std::lock_guard hold(m_lock);
        // Each answer is added under the lock, since it may come from another thread than the one
        // reading the list.
        readies.push_back(ready);
        return S_OK;
    }
    STDMETHODIMP_(KQSyncScrubState) GetScrubState() override { return 1; }

    // Signals the notification event as a state change would.
    void Signal()
    {
        std::lock_guard hold(m_lock);
        // Without an event there is nobody to tell, so an early or late signal is simply lost.
        if (m_event)
            SetEvent(m_event);
    }
    HANDLE Event()
    {
        std::lock_guard hold(m_lock);
        return m_event;
    }
    // Returns a copy made under the lock, so the caller can look through it while further answers
    // arrive.
    std::vector<KQSyncState> Readies()
    {
        std::lock_guard hold(m_lock);
        return readies;
    }

    std::wstring name;
    // Setting the state only changes what is reported. A test that wants the change noticed must
    // call Signal afterwards.
    std::atomic<KQSyncState> state{0};
    std::atomic<double> seconds{0.0};
    std::atomic<KQSyncState> notifyStates{0};
    std::atomic<double> interval{0.0};
    tagKQTIMEFORMAT timeFormat = static_cast<tagKQTIMEFORMAT>(0);
    // Looked at in NotifyIn alone, so it has to be set before the code under test makes that call.
    bool periodic = false;

private:
    void TimerLoop()
    {
        std::unique_lock hold(m_timerLock);
        while (!m_stopTimer) {
            // The wait gives up the lock and ends when the interval is over or when a stop is
            // asked for; other wake-ups are absorbed by the predicate. An interval of 0.5 gives
            // about two signals a second.
            m_timerWake.wait_for(hold, std::chrono::duration<double>(interval.load()), [this] { return m_stopTimer; });
            // A wait cut short by StopTimer must not signal, so the flag is looked at again.
            if (!m_stopTimer)
                Signal();
        }
    }
    // Ends the timer thread if there is one and leaves the port ready to start another. It must
    // not run on the timer thread, nor with m_lock held.
    void StopTimer()
    {
        {
            std::lock_guard hold(m_timerLock);
            // The flag changes under the timer's lock, so the change cannot fall between the
            // loop's check and its wait, where the wake-up would be missed.
            m_stopTimer = true;
        }
        m_timerWake.notify_all();
        // Joined with the lock released, because the loop needs that lock to come out of its wait.
        if (m_timer.joinable())
            m_timer.join();
        std::lock_guard hold(m_timerLock);
        // Without this reset the next thread would see the old request and leave without
        // signalling.
        m_stopTimer = false;
    }

    CountedUnknown m_count;
    std::mutex m_lock;
    HANDLE m_event = nullptr;
    std::vector<KQSyncState> readies;
    std::thread m_timer;
    std::mutex m_timerLock;
    std::condition_variable m_timerWake;
    bool m_stopTimer = false;
};

// The shell's sync-port manager: one port per name.
class FakeSyncPortManager final : public IKQGeneric, public tovaline_test::SyncPortManagerSlots {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown arrives through two bases here as well, so one of them is chosen for good.
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else if (riid == corbel_host::IID_IKqSyncPortManager)
            *ppv = static_cast<corbel_host::IKqSyncPortManager*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_count.DoAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_count.DoRelease(); }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP OpenSyncPort(const wchar_t* name, corbel_host::IKQSyncPort** out) override
    {
        // Noted on each call, so opening one name twice gives two entries although both get the
        // same port.
        opened.push_back(name);
        FakeSyncPort& port = Port(name);
        // The caller receives a counted reference to release, while the port stays owned by the
        // map.
        port.AddRef();
        *out = &port;
        return S_OK;
    }
    // Creates the port on first use. A test can therefore ask for a name beforehand, set its state
    // and time, and the code under test will then open that very port.
    FakeSyncPort& Port(const std::wstring& name)
    {
        auto& slot = ports[name];
        if (!slot)
            slot = std::make_unique<FakeSyncPort>(name);
        return *slot;
    }

    std::vector<std::wstring> opened;
    // The unique_ptr keeps a port at its address, so references from Port stay valid when more
    // names are added.
    std::map<std::wstring, std::unique_ptr<FakeSyncPort>> ports;

private:
    CountedUnknown m_count;
};

// The codes of "Undo Event Notification" in the order they were sent.
class UndoNotifications final : public StackUnknown<IKqNotifySink, IID_IKqNotifySink> {
public:
    STDMETHODIMP Notify(const wchar_t*, ULONG count, const VARIANT* values) override
    {
        // The code is taken from the first value as a long. A notification without values is
        // recorded as -1, so it still takes its place in the order.
        codes.push_back(count ? values[0].lVal : -1);
        return S_OK;
    }
    std::vector<LONG> codes;
};

// A temporary value as an animated property reports it.
class FakeTemporarySource final : public StackUnknown<IKQTemporaryValue, IID_IKQTemporaryValue> {
public:
    STDMETHODIMP SetTempValue(double, double, double, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveTempValue(IUnknown*) override { return E_NOTIMPL; }
    // The only question this double answers; a test flips the field below to change the reply.
    STDMETHODIMP HasTempValue(BOOL* has) override
    {
        *has = temporary;
        return S_OK;
    }
    STDMETHODIMP Eval(double, int, double*) override { return E_NOTIMPL; }
    STDMETHODIMP CommitTempValue() override { return E_NOTIMPL; }
    BOOL temporary = FALSE;
};

// A property container with one value per property; its animation face
// reports the temporary source when one is set.
class FakeContainer final : public IKQProperties, public IKQAnimation {
public:
    // The entry for kProperty exists from the start, which Value relies on.
    explicit FakeContainer(double value = 0.0) { values[kProperty] = CKQVariant(value); }

    // {7E0B1E6A-4F1C-4C35-9D1E-6D6C0F0A2B11}
    static constexpr GUID kProperty = {0x7E0B1E6A, 0x4F1C, 0x4C35, {0x9D, 0x1E, 0x6D, 0x6C, 0x0F, 0x0A, 0x2B, 0x11}};

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The animation face is offered only while temporary is set. That is also what lets
        // GetSource use the pointer without testing it.
        if (riid == IID_IUnknown || riid == IID_IKQProperties)
            *ppv = static_cast<IKQProperties*>(this);
        else if (riid == IID_IKQAnimation && temporary)
            *ppv = static_cast<IKQAnimation*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_count.DoAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_count.DoRelease(); }
    // One is the container's own count, so a test can tell from a higher number that somebody
    // still holds it.
    ULONG Refs() const { return m_count.Refs(); }

    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty* out) override
    {
        // Only the fields named in dwFlags are filled. The answer is the same for any property id,
        // so the undo texts built from it always say "Gain" or "Audio Gain".
        if (out->dwFlags & KQPROPERTY_SHORTNAME)
            KQSafeWStringCopy(&out->pszShortName, L"Gain");
        if (out->dwFlags & KQPROPERTY_LONGNAME)
            KQSafeWStringCopy(&out->pszLongName, L"Audio Gain");
        if (out->dwFlags & KQPROPERTY_CAPABILITIES)
            out->usCapabilities = capabilities;
        return S_OK;
    }
    STDMETHODIMP GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS*) override
    {
        // An id that was never set gets a default entry from the map's operator, so reading an
        // unknown property does not end in an exception.
        return KQVariantCopy(out, values[id]);
    }
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        // Counted before the failure is decided, so a refused write counts as an attempt; a count
        // of 0 proves that nobody tried.
        ++writes;
        if (failWrites)
            return E_FAIL;
        // The value is stored without telling the sink passed in, so a caller that waits for a
        // change notice gets none.
        values[id] = CKQVariant(value);
        return S_OK;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    STDMETHODIMP SetSource(REFGUID, const KQPARAMS*, IKQMediaNode*) override { return E_NOTIMPL; }
    STDMETHODIMP IsAnimated(REFGUID) override { return S_FALSE; }
    STDMETHODIMP GetSource(REFGUID, const KQPARAMS*, REFIID iid, void** out) override
    {
        return temporary->QueryInterface(iid, out);
    }

    double Value() const
    {
        // at() throws if the entry is missing, which the constructor rules out. A value that is
        // not a double is reported as -1.0, which differs from the values the tests use.
        const KQVARIANT& v = values.at(kProperty).Get();
        return v.vt == VT_R8 ? v.dblVal : -1.0;
    }

    // GUID has no less-than operator, so the map orders its keys by their bytes. The order means
    // nothing beyond being consistent, which is all the map needs.
    std::map<GUID, CKQVariant, bool (*)(const GUID&, const GUID&)> values{
        [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }};
    // Reported as it stands when capabilities are asked for. With 0 the undo client records the
    // container; a test sets other bits to have it left out.
    WORD capabilities = 0;
    bool failWrites = false;
    int writes = 0;
    // Borrowed from the test, which must keep the source alive while the container can be asked
    // for it.
    FakeTemporarySource* temporary = nullptr;

private:
    CountedUnknown m_count;
};

// One component whose source a test sets; removing it hands the source out.
class SourceHierarchy final
    : public dovrik_test::StackUnknown<tovaline_test::HierarchyStub, IID_IKQComponentHierarchy> {
public:
    STDMETHODIMP GetComponentSource(const tagKQComponent&, REFIID iid, void** out) override
    {
        *out = nullptr;
        // An empty component answers S_FALSE with a null pointer. That still passes a SUCCEEDED
        // test, so a caller has to look at the pointer too.
        return source ? source->QueryInterface(iid, out) : S_FALSE;
    }
    STDMETHODIMP SetComponentSource(const tagKQComponent&, IKQMediaNode* node) override
    {
        // The old source is let go first, so a null node simply leaves the component empty. The
        // component argument is ignored: there is one source for whichever is named.
        source.reset();
        if (node)
            node->QueryInterface(IID_IUnknown, source.put_void());
        return S_OK;
    }
    STDMETHODIMP RemoveComponentSource(const tagKQComponent&, IKQMediaNode** removed) override
    {
        // The caller may pass null when it does not want the source. Otherwise the pointer is
        // cleared first, so it stays null if there was none or it is no media node.
        if (removed) {
            *removed = nullptr;
            if (source)
                source->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(removed));
        }
        // Dropped only after the query above has given the caller a reference of its own, so the
        // source cannot vanish between the two.
        source.reset();
        return S_OK;
    }
    platform::ComPtr<IUnknown> source;
};

// Registers the shell, the sync-port manager and the current-properties
// manager as the editing system would, and records the undo notifications.
class UndoTest : public ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // The current properties are created by hand and then registered, so code that asks for
        // the generic object shares this very instance and SetLevels reaches it.
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, m_notifier.put_void()), S_OK);
        // Registered before a test can query the undo manager, so the list of codes is complete
        // from the manager's first event on. The shell is left to InstallShell, which a test must
        // call before that query.
        ASSERT_EQ(m_notifier->Register(&m_notifications, kKQUndoEventNotification, nullptr), S_OK);
    }
    void TearDown() override
    {
        // The sink is a member of this fixture, so it is unregistered while the notifier is still
        // held; the references then go in the reverse order of SetUp.
        m_notifier->Unregister(&m_notifications, kKQUndoEventNotification);
        m_notifier.reset();
        m_cpm.reset();
        ContentModuleTest::TearDown();
    }
    void InstallShell()
    {
        // The cast picks one of the shell's several IUnknown bases; without it the conversion
        // would be ambiguous.
        ASSERT_EQ(KQSetGenericObject(CLSID_KqAppShell, FALSE, static_cast<IKQGeneric*>(&m_shell)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqSyncPortManager, FALSE, static_cast<IKQGeneric*>(&m_ports)), S_OK);
    }
    // The undo manager, initialised by its first query.
    platform::ComPtr<IKqUndoManager> QueryUndoManager()
    {
        platform::ComPtr<IKqUndoManager> manager;
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value. On
        // failure the pointer comes back null and the caller has to check it.
        EXPECT_EQ(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, manager.put_void()), S_OK);
        return manager;
    }
    // Switches recording on as the application does once it runs.
    void StartRecording()
    {
        VARIANT state;
        VariantInit(&state);
        // The application state travels as a 16-bit value, unlike the busy and load states in the
        // tests, which are sent as VT_I4.
        state.vt = VT_I2;
        state.iVal = 1;
        m_notifier->Notify(L"KQAPP_STATE_CHANGE", 1, &state, nullptr);
    }
    void SetLevels(LONG levels)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = levels;
        // Goes through the current properties and not straight to the manager, so it also proves
        // that the manager follows the ambient value.
        ASSERT_EQ(m_cpm->SetValue(kKQNumberOfUndoLevels, &value), S_OK);
    }
    // Runs a command through the manager's command-map face, the way the shell would, and hands
    // back its answer. The manager is queried anew on each call, so a test needs no pointer of its
    // own.
    HRESULT Execute(REFGUID command)
    {
        platform::ComPtr<IKQCmdMapClient2> client;
        platform::ComPtr<IKqUndoManager> manager = QueryUndoManager();
        EXPECT_EQ(manager->QueryInterface(IID_IKQCmdMapClient2, client.put_void()), S_OK);
        return client->ExecuteCmd(KQCMDSET_Undo, command, nullptr);
    }

    // As members these doubles outlast TearDown, so pointers to them that are dropped during the
    // teardown still lead to living objects.
    FakeShell m_shell;
    FakeSyncPortManager m_ports;
    UndoNotifications m_notifications;
    platform::ComPtr<IKqCurrentProperties> m_cpm;
    platform::ComPtr<IKQNotifier> m_notifier;
};

} // namespace dovrik_test
