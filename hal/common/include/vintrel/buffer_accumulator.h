// Asynchronous execution of HAL nodes. A node that works off the graph
// owner's thread registers as a client of one of the process's two buffer
// accumulators; producers queue buffers with their times on the client, and
// the accumulator's one thread runs the client whose inputs are filled,
// earliest time first when playing forward and latest first backward.
// Locks are taken in the order execution lock, node lock, data lock.
#pragma once

#include <vintrel/hal_buffer.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <thread>

// {01B53A44-F2A4-4638-88B1-AAA7AEB7219C}
DEFINE_GUID(IID_IKQHwAsynchronousExecution, 0x01B53A44, 0xF2A4, 0x4638, 0x88, 0xB1, 0xAA, 0xA7, 0xAE, 0xB7, 0x21, 0x9C);

struct IKQHwAsynchronousExecution : IUnknown {
    STDMETHOD(ExecuteAsync)() PURE;
    STDMETHOD_(void, SetAsyncError)(LONG code) PURE;
    STDMETHOD_(void, StopAsyncExecute)() PURE;
};

enum AccumulatorID : LONG { AccumulatorID_0 = 0, AccumulatorID_1 = 1 };

class CBufferAccumulator {
public:
    static HRESULT Register(AccumulatorID id, ULONG inputs, IKQHwAsynchronousExecution* exec, ULONG* clientId,
                            CBufferAccumulator** out);
    static HRESULT PreLoadAccumulators();
    static HRESULT UnloadAccumulators();
    static LONG GetMaxQueueSize();
    static void SetForward(bool forward);
    static void SetSleepTime(ULONG milliseconds);

    HRESULT AddBuffer(ULONG client, IKQLHwBuffer* buffer, int input, int64_t time);
    HRESULT GetBuffer(ULONG client, IKQLHwBuffer** out, int64_t* time);
    HRESULT GetBufferAtTime(ULONG client, int64_t time, int input, IKQLHwBuffer** out);
    LONG GetNbrOfBuffers(ULONG client, int realOnly);
    bool AllInputsFilled(ULONG client);
    HRESULT ClearBufferList(ULONG client);
    HRESULT StopClient(ULONG client);
    LONG GetMaxClientSize();
    HRESULT Unregister(ULONG client, CBufferAccumulator** out);
    AccumulatorID GetId() const { return m_id; }

    CBufferAccumulator(const CBufferAccumulator&) = delete;
    CBufferAccumulator& operator=(const CBufferAccumulator&) = delete;

private:
    struct Entry {
        IKQLHwBuffer* buffer;
        int input;
        int64_t time;
    };
    struct sExecutorDescriptor {
        IKQHwAsynchronousExecution* exec = nullptr;
        bool signalled = false; // the input event: the client may have work
        ULONG inputs = 0;
        bool active = true;
        std::list<Entry> queue;
    };

    explicit CBufferAccumulator(AccumulatorID id);
    ~CBufferAccumulator();

    HRESULT SpawnThread();
    void MainLoop();
    HRESULT AddUser(ULONG inputs, IKQHwAsynchronousExecution* exec, ULONG* clientId);
    HRESULT RemoveUser(ULONG client);
    void ReleaseUser(); // takes one user; the last one deletes the accumulator
    sExecutorDescriptor* Find(ULONG client);
    static bool IsHeld(IKQLHwBuffer* buffer);
    static bool AllInputsReady(const sExecutorDescriptor& d, bool skipEmpty);
    static bool EnoughInputToRun(const sExecutorDescriptor& d);
    LONG FindClientToExecute(LONG candidate);
    bool MorePendingBuffers(bool signal);
    void ClearQueue(sExecutorDescriptor& d);
    // Clears every client's input event (after a failed run).
    void ResetAll();

    std::map<ULONG, sExecutorDescriptor> m_clients;
    std::mutex m_dataLock;
    std::condition_variable m_wake;
    LONG m_users = 0;
    ULONG m_nextClientId = 0;
    AccumulatorID m_id;
    std::mutex m_executionLock;
    bool m_clientsChanged = false;
    bool m_stop = false;
    std::thread m_thread;

    static bool s_bGoingForward;
    static ULONG s_dwSleepTime;
};

class CAsyncNode : public IKQHwAsynchronousExecution {
public:
    STDMETHOD_(void, SetAsyncError)(LONG code) override;
    STDMETHOD_(void, StopAsyncExecute)() override;
    virtual ~CAsyncNode();

    HRESULT GetAsyncError() const { return m_asyncError; }
    LONG GetAccId() const;

protected:
    explicit CAsyncNode(const wchar_t* name);
    void SetName(const wchar_t* name);
    void SetupAsyncMode(bool forceAsync, bool forceSync);
    HRESULT RegisterAccumulator(AccumulatorID id, ULONG inputs);
    HRESULT GetBufferFromQueue(IKQLHwBuffer** out, int64_t* time);
    HRESULT GetBufferAtTime(int64_t time, int input, IKQLHwBuffer** out);
    void DoneWithQueuedBuffer(IKQLHwBuffer* buffer);
    bool IsQueueFull();
    bool AccumulatorEmpty();
    bool AllInputsFilled();
    // Stops the client, waits for its outstanding buffers and unregisters; the
    // destructor calls it too. Derived nodes call it before their own parts go.
    void DoneWithAccumulator();
    void TraceClientRegistered() {}
    void TraceGetBuffer(LONG, IKQLHwBuffer*) {}
    void TraceNoFreeBuffer() {}
    void TraceStartExecute() {}
    void TraceStopExecute() {}
    void TraceExecuteForTime(int64_t) {}

    bool m_synchronous = false;
    CBufferAccumulator* m_accumulator = nullptr;
    ULONG m_clientId = static_cast<ULONG>(-1);
    LONG m_outstanding = 0;
    wchar_t m_name[16]{};
    HRESULT m_asyncError = S_OK;
    ULONG m_errorRepeats = 0;
    ULONG m_inputs = 0;
    LONG m_trace[4] = {-1, -1, -1, -1};
    std::recursive_mutex m_nodeLock;
};
