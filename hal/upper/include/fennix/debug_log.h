// The HAL's event trace: one fixed ring of 32768 time-stamped events that
// every timing-sensitive path records into without locking or allocating,
// and the scope marker that brackets a function with a begin and an end event.
#pragma once

#include <platform/wintypes.h>

#include <atomic>

namespace fennix {

constexpr DWORD kEventBegin = 0x80000000u;
constexpr DWORD kEventEnd = 0x40000000u;
// The six category bits; an event code without them is its catalogue row.
constexpr DWORD All_Events = 0xFC000;
constexpr DWORD kEventParsing = 0x4000;
constexpr DWORD kEventStreams = 0x8000;
constexpr DWORD kEventPlayback = 0x10000;
constexpr DWORD kEventDisplay = 0x20000;
constexpr DWORD kEventCapture = 0x40000;
constexpr DWORD kEventNodeExec = 0x80000;

// One row of the event catalogue: the code with its category bits, the name
// and the format its value is printed with (empty when the value is not shown).
struct tagFENNIXEventInfo {
    DWORD EventID;
    const char* name;
    const wchar_t* valueFormat;
};
constexpr int kEventInfoRows = 119;
extern const tagFENNIXEventInfo EventInfo[kEventInfoRows];

class CFENNIXDebugLog {
public:
    static constexpr int kEntryCount = 32768;

    struct Entry {
        ULONGLONG time;
        DWORD event;
        LONG value;
        const void* data;
        DWORD thread;
    };

    // Checks the catalogue and reports each row whose code is not its number.
    CFENNIXDebugLog();
    CFENNIXDebugLog(const CFENNIXDebugLog&) = delete;
    CFENNIXDebugLog& operator=(const CFENNIXDebugLog&) = delete;

    // The module's one ring.
    static CFENNIXDebugLog& Instance();

    // Records one entry when the code meets the category mask; callable from
    // any thread, takes no lock.
    void AddEvent(DWORD event, LONG value, const void* data);

    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    DWORD Mask() const { return m_mask.load(std::memory_order_relaxed); }
    const wchar_t* MaskName() const { return m_maskName.load(std::memory_order_relaxed); }
    // Sets the mask to the next of the category table ("Parsing" after "All"
    // and after any value not in the table) and returns its name.
    const wchar_t* NextMask();
    // The category mask that follows `mask` in that table, with its name.
    static DWORD MaskAfter(DWORD mask, const wchar_t** name);

    LONG EventCount() const { return m_eventCount.load(std::memory_order_relaxed); }
    LONG DumpNumber() const { return m_dumpNumber; }
    // Entry 1 to kEntryCount.
    const Entry& EntryAt(int number) const { return m_entries[number]; }
    // The entry the n-th event since the last dump lands in.
    static int EntryNumberOf(LONG n) { return static_cast<int>((static_cast<DWORD>(n) - 1) & 0x7FFF) + 1; }
    // What a dump does to the ring once its file is written: the next dump
    // gets the next number and counting starts again.
    void MarkDumped();

private:
    LONG m_dumpNumber = 0;
    std::atomic<LONG> m_eventCount{0};
    std::atomic<bool> m_enabled{false};
    std::atomic<DWORD> m_mask{0};
    std::atomic<const wchar_t*> m_maskName{L"?"};
    // Entry 0 is the header's place; events go to 1 .. kEntryCount.
    Entry m_entries[kEntryCount + 1];
};

// Brackets its own lifetime with a begin and an end event; each end tests
// the switch again, so a scope begun while tracing was off can record its end alone.
class CFENNIXLogScope {
public:
    CFENNIXLogScope(DWORD event, LONG value, const void* data, CFENNIXDebugLog& log = CFENNIXDebugLog::Instance());
    ~CFENNIXLogScope();
    CFENNIXLogScope(const CFENNIXLogScope&) = delete;
    CFENNIXLogScope& operator=(const CFENNIXLogScope&) = delete;

private:
    DWORD m_event;
    const void* m_data;
    CFENNIXDebugLog& m_log;
};

} // namespace fennix
