// Critical sections, events, waits, interlocked operations and clocks.
#pragma once

#include "platform/hresult.h"

#include <pthread.h>

// Recursive lock. InitializeCriticalSection/DeleteCriticalSection bracket its
// life as in the code that uses it; the lock itself is ready once constructed.
struct CRITICAL_SECTION {
    CRITICAL_SECTION();
    ~CRITICAL_SECTION();
    CRITICAL_SECTION(const CRITICAL_SECTION&) = delete;
    CRITICAL_SECTION& operator=(const CRITICAL_SECTION&) = delete;

    pthread_mutex_t mutex;
    DWORD OwningThread = 0;
    LONG RecursionCount = 0;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// Waitable handles: events and threads. Handles count references; CloseHandle drops one.
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Named events are shared within this process by name; a second create with
// the same name answers the existing event and sets ERROR_ALREADY_EXISTS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
#define CreateEvent CreateEventW
#define OpenEvent OpenEventW
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandleRef(HANDLE handle); // adds a reference to a waitable handle

// Waitable timers. A due time is in 100-ns units: negative is relative to now,
// positive an absolute system time (100-ns units since 1601), 0 at once. The
// period is in milliseconds, 0 for one signal. A manual-reset timer stays
// signalled until it is set again; a synchronisation timer releases one wait
// per expiry. Completion routines are not supported: passing one fails.
using PTIMERAPCROUTINE = void (*)(void* argument, DWORD timerLow, DWORD timerHigh);
HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCWSTR name);
#define CreateWaitableTimer CreateWaitableTimerW
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completion,
                      void* argument, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

// Interlocked operations on 32- and 64-bit values and pointers.
LONG InterlockedIncrement(volatile LONG* target);
LONG InterlockedDecrement(volatile LONG* target);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
LONGLONG InterlockedIncrement64(volatile LONGLONG* target);
LONGLONG InterlockedDecrement64(volatile LONGLONG* target);
LONGLONG InterlockedExchange64(volatile LONGLONG* target, LONGLONG value);
LONGLONG InterlockedExchangeAdd64(volatile LONGLONG* target, LONGLONG value);
LONGLONG InterlockedCompareExchange64(volatile LONGLONG* target, LONGLONG exchange, LONGLONG comparand);
void* InterlockedExchangePointer(void* volatile* target, void* value);
void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand);

// Clocks.
void Sleep(DWORD milliseconds);
DWORD GetTickCount();      // milliseconds since an arbitrary start, wrapping at 2^32
ULONGLONG GetTickCount64();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
