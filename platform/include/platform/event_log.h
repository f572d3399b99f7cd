// The system event log, kept as the platform's own event store: a per-user
// SQLite file beside the registry database (TOVALINE_EVENTLOG names another).
// Logs hold records of event sources; a source belongs to the log under
// whose key "SYSTEM\CurrentControlSet\Services\Eventlog\<log>\<source>" of
// HKEY_LOCAL_MACHINE it is registered, else to "Application". Only the local
// computer is served.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// Null when the server is not this computer or the store cannot be opened
// (GetLastError says why).
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
BOOL DeregisterEventSource(HANDLE source);
// FALSE with the error when the record could not be written.
BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, void* userSid, WORD stringCount,
                  DWORD dataSize, LPCWSTR* strings, const void* data);
HANDLE OpenEventLogW(LPCWSTR server, LPCWSTR logName);
BOOL CloseEventLog(HANDLE log);
// Backups are not kept: a backup name is refused.
BOOL ClearEventLogW(HANDLE log, LPCWSTR backupName);
// Sets `event` whenever the store changes, by this process or another, until
// the log is closed. The event is only set; the waiter resets it.
BOOL NotifyChangeEventLog(HANDLE log, HANDLE event);

namespace platform {

struct EventLogRecord {
    std::wstring source;
    std::wstring computer;
    WORD type = 0;
    WORD category = 0;
    DWORD eventId = 0;
    std::vector<std::wstring> strings;
    std::vector<BYTE> data;
    LONGLONG time = 0; // seconds since 1970
};

// The records of a log, oldest first; false when the store cannot be read.
bool ReadEventLogRecords(const wchar_t* logName, std::vector<EventLogRecord>& records);
// The store file: TOVALINE_EVENTLOG, else "eventlog.db" beside the registry database.
std::wstring EventLogPath();
// Points this process at another store (tests); empty returns to the default.
void SetEventLogPath(const std::wstring& path);

} // namespace platform
