// The event store on SQLite. Each source or log handle keeps a connection of
// its own; change watches follow the store file through inotify, so that
// writes of other processes wake watchers as well as this process's own.
#include "platform/event_log.h"

#include "platform/env.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/text.h"

#include <sqlite3.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// How long a statement on one connection keeps retrying while another connection, in this process
// or another, holds the store's lock. After these five seconds the statement fails, and the caller
// sees its error.
constexpr int kBusyTimeoutMs = 5000;
constexpr const wchar_t* kSourcesKey = L"SYSTEM\\CurrentControlSet\\Services\\Eventlog";

// Guards g_path, which any thread may set or read. Readers get a copy, so no reference to it
// outlives the lock.
std::mutex g_pathLock;
std::optional<std::wstring> g_path;

// A change watch: an inotify descriptor on the store's folder and a thread
// that sets the caller's event for every change of the store file.
struct Watch {
    int inotify = -1;
    int stop = -1;
    HANDLE event = nullptr;
    std::thread thread;
    // The thread uses both descriptors and the event, so it is joined before any of them is
    // closed. A watch whose setup failed part way has no thread and only gives back what it had
    // opened.
    ~Watch()
    {
        if (thread.joinable()) {
            // An eventfd takes writes of eight bytes. The count then stays readable, so the loop's
            // poll returns even if the thread was not waiting yet.
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(stop, &one, sizeof one);
            thread.join();
        }
        if (inotify >= 0)
            close(inotify);
        if (stop >= 0)
            close(stop);
        if (event)
            CloseHandle(event);
    }
};

// One type serves both kinds of handle, and an empty source tells them apart: reporting and
// deregistering need a source, while closing, clearing and watching need none. Its owner is the
// caller, who frees it with DeregisterEventSource or CloseEventLog according to its kind.
struct EventLogHandle {
    std::wstring log;
    std::wstring source; // empty for a log opened to read, clear or watch
    sqlite3* db = nullptr;
    std::unique_ptr<Watch> watch;
    ~EventLogHandle()
    {
        watch.reset();
        // SQLite refuses to close a connection that has unfinalized statements, so each method
        // that prepares one on this connection finalizes it before it returns.
        if (db)
            sqlite3_close(db);
    }
};

bool IsLocal(LPCWSTR server)
{
    if (!server || !*server)
        return true;
    std::wstring name(server);
    // Takes both forms of a server name: "\\HOST" and "HOST" compare alike.
    while (!name.empty() && name.front() == L'\\')
        name.erase(name.begin());
    wchar_t self[256] = {};
    DWORD size = 256;
    if (!GetComputerNameW(self, &size))
        return false;
    return name == L"." || name == L"localhost" || platform::ToUtf8(name) == platform::ToUtf8(self);
}

std::wstring ComputerName()
{
    wchar_t self[256] = {};
    DWORD size = 256;
    return GetComputerNameW(self, &size) ? std::wstring(self) : std::wstring();
}

// The log whose key holds the source, else "Application".
std::wstring LogOfSource(const std::wstring& source)
{
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourcesKey, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return L"Application";
    std::wstring found = L"Application";
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites size with the length of the name it found, so the full capacity is
        // set again for each key.
        DWORD size = 256;
        if (RegEnumKeyExW(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sourceKey = nullptr;
        const std::wstring sub = std::wstring(name) + L"\\" + source;
        // A source belongs to the first log, in enumeration order, that has a subkey of its name.
        // With "System\Disk" present, the source "Disk" writes to "System".
        if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &sourceKey) == ERROR_SUCCESS) {
            RegCloseKey(sourceKey);
            found = name;
            break;
        }
    }
    RegCloseKey(root);
    return found;
}

sqlite3* OpenStore()
{
    const std::string file = platform::ToUtf8(platform::EventLogPath());
    std::error_code ec;
    // The error is not looked at here: if the folder could not be made, the open below fails and
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use one
    // handle at the same time. Separate handles have separate connections and may run side by
    // side.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a connection even when the open fails, and it must be closed
        // all the same; closing null does nothing.
        sqlite3_close(db);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // AUTOINCREMENT never gives an id out twice, even after a log is cleared, so ordering by id is
    // the order of writing. An existing table is left as it is: a column changed here does not
    // reach stores already made.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS records (id INTEGER PRIMARY KEY AUTOINCREMENT, log TEXT NOT NULL, "
        "source TEXT NOT NULL, computer TEXT NOT NULL, type INTEGER NOT NULL, category INTEGER NOT NULL, "
        "event INTEGER NOT NULL, strings BLOB, data BLOB, time INTEGER NOT NULL)";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return db;
}

HANDLE NewHandle(LPCWSTR server, const std::wstring& log, const std::wstring& source)
{
    if (!IsLocal(server)) {
        SetLastError(ERROR_BAD_NETPATH);
        return nullptr;
    }
    sqlite3* db = OpenStore();
    if (!db)
        return nullptr;
    auto* handle = new EventLogHandle;
    handle->log = log;
    handle->source = source;
    handle->db = db;
    return handle;
}

// Insertion strings as UTF-8 texts, each ended by a zero byte.
std::string PackStrings(WORD count, LPCWSTR* strings)
{
    std::string packed;
    for (WORD i = 0; i < count; ++i) {
        // A null string is stored as an empty one, so that the strings after it keep their
        // positions. {"a", null, "bc"} becomes the six bytes a 0 0 b c 0.
        packed += strings[i] ? platform::ToUtf8(strings[i]) : std::string();
        packed.push_back('\0');
    }
    return packed;
}

// The reverse of PackStrings. For a 0 0 b c 0 it cuts at offsets 1, 2 and 5 and gives "a", "" and
// "bc". Size 0 gives no strings, and bytes is then not read, so it may be null.
std::vector<std::wstring> UnpackStrings(const char* bytes, int size)
{
    std::vector<std::wstring> strings;
    int start = 0;
    for (int i = 0; i < size; ++i) {
        if (bytes[i] == 0) {
            strings.push_back(platform::FromUtf8(std::string_view(bytes + start, i - start)));
            start = i + 1;
        }
    }
    return strings;
}

// Runs on the watch's thread until ~Watch writes to the stop descriptor. The file name is the
// thread's own copy; the Watch itself must stay at its address until the join.
void WatchLoop(Watch* watch, std::string fileName)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{watch->inotify, POLLIN, 0}, {watch->stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const ssize_t got = read(watch->inotify, buffer, sizeof buffer);
        bool changed = false;
        // Events vary in length: a fixed header, then len bytes of padded name. A name of 11
        // characters padded to 16 bytes makes the step 16 + 16 = 32. A failed read gives -1, and
        // the loop body does not run.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // The watch is on the folder, so events for its other files, such as SQLite's journal,
            // arrive too and are passed over. An event without a name has len 0.
            if (e->len && fileName == e->name)
                changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        // All changes found in one read set the event once, so a waiter must not count wakes as
        // records.
        if (changed)
            SetEvent(watch->event);
    }
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source)
{
    if (!source || !*source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The log is looked up once, here. A source moved to another log in the registry later affects
    // only handles registered after that.
    return NewHandle(server, LogOfSource(source), source);
}

BOOL DeregisterEventSource(HANDLE source)
{
    auto* handle = static_cast<EventLogHandle*>(source);
    if (!handle || handle->source.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}

BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, void*, WORD stringCount, DWORD dataSize,
                  LPCWSTR* strings, const void* data)
{
    auto* handle = static_cast<EventLogHandle*>(source);
    if (!handle || handle->source.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((stringCount && !strings) || (dataSize && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sqlite3_stmt* statement = nullptr;
    const char* insert = "INSERT INTO records (log, source, computer, type, category, event, strings, data, time) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(handle->db, insert, -1, &statement, nullptr) != SQLITE_OK) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    const std::string log = platform::ToUtf8(handle->log);
    const std::string name = platform::ToUtf8(handle->source);
    const std::string computer = platform::ToUtf8(ComputerName());
    const std::string packed = PackStrings(stringCount, strings);
    sqlite3_bind_text(statement, 1, log.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 3, computer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 4, type);
    sqlite3_bind_int(statement, 5, category);
    // Bound as 64 bits because an event id may use its top bit: 0xC0000001 is stored as
    // 3221225473, where a 32-bit bind would make it negative.
    sqlite3_bind_int64(statement, 6, eventId);
    sqlite3_bind_blob(statement, 7, packed.data(), static_cast<int>(packed.size()), SQLITE_TRANSIENT);
    // No data is stored as NULL, which ReadEventLogRecords turns back into an empty vector.
    if (dataSize)
        sqlite3_bind_blob(statement, 8, data, static_cast<int>(dataSize), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, 8);
    sqlite3_bind_int64(statement, 9, static_cast<sqlite3_int64>(std::time(nullptr)));
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

HANDLE OpenEventLogW(LPCWSTR server, LPCWSTR logName)
{
    if (!logName || !*logName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewHandle(server, logName, std::wstring());
}

BOOL CloseEventLog(HANDLE log)
{
    auto* handle = static_cast<EventLogHandle*>(log);
    if (!handle || !handle->source.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}

BOOL ClearEventLogW(HANDLE log, LPCWSTR backupName)
{
    auto* handle = static_cast<EventLogHandle*>(log);
    if (!handle || !handle->source.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A backup is refused before anything is deleted, so a caller who asked for one loses no
    // records.
    if (backupName && *backupName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle->db, "DELETE FROM records WHERE log = ?", -1, &statement, nullptr) != SQLITE_OK) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    const std::string name = platform::ToUtf8(handle->log);
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // Only this log's rows go; other logs share the table. Clearing an empty log succeeds as well.
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

// A handle takes one watch for its lifetime, and a second call is refused. The path is read once,
// so a later SetEventLogPath does not move the watch.
BOOL NotifyChangeEventLog(HANDLE log, HANDLE event)
{
    auto* handle = static_cast<EventLogHandle*>(log);
    if (!handle || !handle->source.empty() || !event || handle->watch) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::filesystem::path file(platform::ToUtf8(platform::EventLogPath()));
    auto watch = std::make_unique<Watch>();
    watch->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch->stop = eventfd(0, EFD_CLOEXEC);
    if (watch->inotify < 0 || watch->stop < 0 ||
        inotify_add_watch(watch->inotify, file.parent_path().c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0 ||
        !DuplicateHandleRef(event)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    watch->event = event;
    // The event is set before the thread starts, since the thread reads it. Moving the unique_ptr
    // afterwards leaves the Watch where it is, so the thread's pointer stays good.
    watch->thread = std::thread(WatchLoop, watch.get(), file.filename().string());
    handle->watch = std::move(watch);
    return TRUE;
}

namespace platform {

// Reads through a connection of its own, so no log handle is needed. A missing store is created
// and gives an empty list and true. If a step fails part way, the result is false and records
// holds the rows read until then.
bool ReadEventLogRecords(const wchar_t* logName, std::vector<EventLogRecord>& records)
{
    records.clear();
    if (!logName)
        return false;
    sqlite3* db = OpenStore();
    if (!db)
        return false;
    sqlite3_stmt* statement = nullptr;
    const char* query = "SELECT source, computer, type, category, event, strings, data, time FROM records "
                        "WHERE log = ? ORDER BY id";
    bool ok = sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK;
    if (ok) {
        const std::string name = ToUtf8(logName);
        sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            EventLogRecord r;
            r.source = FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            r.computer = FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
            r.type = static_cast<WORD>(sqlite3_column_int(statement, 2));
            r.category = static_cast<WORD>(sqlite3_column_int(statement, 3));
            r.eventId = static_cast<DWORD>(sqlite3_column_int64(statement, 4));
            r.strings = UnpackStrings(static_cast<const char*>(sqlite3_column_blob(statement, 5)),
                                      sqlite3_column_bytes(statement, 5));
            const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(statement, 6));
            r.data.assign(data, data + sqlite3_column_bytes(statement, 6));
            r.time = sqlite3_column_int64(statement, 7);
            records.push_back(std::move(r));
        }
        ok = rc == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ok;
}

std::wstring EventLogPath()
{
    std::lock_guard hold(g_pathLock);
    if (g_path)
        return *g_path;
    // Looked at on each call, after a path set by SetEventLogPath and before the default beside
    // the registry file. An empty variable counts as unset.
    if (const char* env = std::getenv("TOVALINE_EVENTLOG"); env && *env)
        return FromUtf8(env);
    const std::filesystem::path registry(ToUtf8(RegistryPath()));
    return FromUtf8((registry.parent_path() / "eventlog.db").string());
}

// An empty path drops the override. Handles already open keep the store they were opened on; only
// later opens use the new path.
void SetEventLogPath(const std::wstring& path)
{
    std::lock_guard hold(g_pathLock);
    if (path.empty())
        g_path.reset();
    else
        g_path = path;
}

} // namespace platform
