// The event-log manager (see event_log_manager.h).
#include "logs/event_log_manager.h"

#include "class_table.h"

#include <corbel/cpm.h>
#include <corbel/message_box.h>
#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <pendra/busy.h>

#include <platform/env.h>
#include <platform/event_log.h>
#include <platform/registry.h>
#include <platform/sync.h>
#include <platform/text.h>
#include <platform/variant.h>
#include <platform/winuser.h>

#include <ctime>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <vector>

namespace dovrik {

namespace {

// Events go out through one registered source: OpenSource registers it and loads its message
// texts, the report methods write records with the calling thread's trail as raw data, and
// FormatEventMessage fills the loaded texts. Init starts a watch thread that sleeps on a change
// event, pauses, then posts through the cross-thread notifier, whose sink broadcasts the update.
// During the busy state the post is held back in m_updatePending, and XSink::Notify sends it
// later. m_lock guards the state these threads share and must be free while StopWatch joins the
// thread. Init must come before any watching; Term ends watch, source and trails.
constexpr const wchar_t* kLogName = L"Vorn Event Log";
constexpr const wchar_t* kSourcesKey = L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Vorn Event Log";
constexpr const wchar_t* kUpdate = L"LocalEventLogUpdate";
constexpr const wchar_t* kUpdateEnabled = L"LocalEventLogUpdateEnabled";
constexpr const wchar_t* kUpdateInterval = L"LocalEventLogUpdateInterval";
constexpr const wchar_t* kBusyChange = L"Busy State Change";
constexpr long kNoHelpContext = 1066;
constexpr ULONG kPostOnNotifierThread = 3;

// Atomic because the watch thread reads it while SetEventLogMinimumPause may be writing it from
// another thread.
std::atomic<DWORD> g_minimumPauseMs{5000};

// Every thread keeps its own trail; a trail of an earlier manager's life
// (before its Term) counts as empty.
std::atomic<unsigned> g_contextGeneration{1};
// Generation 0 never equals the global counter's starting value of 1, so a new thread's first call
// of Trail() takes the reset path and stamps the trail.
struct ThreadTrail {
    unsigned generation = 0;
    std::vector<std::wstring> entries;
};
thread_local ThreadTrail t_trail;

// One thread cannot reach another's thread-local trail, so Term only raises the counter and each
// thread empties its own trail at its next use. With the counter raised from 1 to 2, a trail
// stamped 1 is cleared here and stamped 2. Go through this function rather than t_trail, or stale
// entries come back.
ThreadTrail& Trail()
{
    if (t_trail.generation != g_contextGeneration.load()) {
        t_trail.entries.clear();
        t_trail.generation = g_contextGeneration.load();
    }
    return t_trail;
}

std::wstring LocalStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "[%Y-%m-%d %H:%M:%S]", &local);
    return platform::FromUtf8(text);
}

// The context text as raw event data: UTF-16LE with its terminating zero.
std::vector<BYTE> Utf16Bytes(const std::wstring& text)
{
    std::vector<BYTE> bytes = platform::ToUtf16LE(text);
    // Two zero bytes make one UTF-16 terminator: "AB" becomes four bytes of text and two of zero,
    // six in all.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The fallback stands in when there is no property object, when the value is not delivered with
// exactly S_OK, or when it does not convert to a 32-bit integer. The conversion works in place, so
// a string "10" also yields 10.
LONG AmbientLong(IKqCurrentProperties* cpm, const wchar_t* name, LONG fallback)
{
    if (!cpm)
        return fallback;
    VARIANT value;
    // Must precede the calls below, because VariantClear runs on the failing paths too and needs a
    // valid variant.
    VariantInit(&value);
    LONG result = fallback;
    if (cpm->GetAmbientValue(name, &value) == S_OK && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        result = value.lVal;
    VariantClear(&value);
    return result;
}

} // namespace

void SetEventLogMinimumPause(DWORD milliseconds)
{
    g_minimumPauseMs = milliseconds;
}

// ---- message texts ---------------------------------------------------------------

bool ParseEventMessages(const std::string& content, std::map<DWORD, std::wstring>& messages)
{
    // A false result can leave the entries parsed so far in the map, so a caller that wants to
    // keep older texts has to parse into a separate map, as LoadMessageModule does.
    messages.clear();
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        // The file is read in binary mode, so lines ending in CR LF still carry the CR here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // The first equals sign splits the line, so the text itself may contain more of them.
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        std::string id = line.substr(first, equals - first);
        // Blanks before the equals sign have to go, since the number check below demands that the
        // conversion stops at the very end of the id.
        while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
            id.pop_back();
        char* end = nullptr;
        // strtoull sets errno on overflow but does not reset it on success, so an old value would
        // reject a good id.
        errno = 0;
        // Base 0 lets the prefix choose: "16" and "0x10" both give 16, while a leading zero means
        // octal, so "010" gives 8.
        const unsigned long long number = std::strtoull(id.c_str(), &end, 0);
        if (id.empty() || *end || errno || number > 0xFFFFFFFFull)
            return false;
        std::string text = line.substr(equals + 1);
        // One space after the equals sign belongs to the notation; further spaces stay part of the
        // text.
        if (!text.empty() && text.front() == ' ')
            text.erase(text.begin());
        std::string unescaped;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A backslash before any other character, or at the end of the line, is kept as it is.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                unescaped += "\r\n";
                ++i;
            } else {
                unescaped += text[i];
            }
        }
        // A repeated id replaces the earlier text, so the last line wins.
        messages[static_cast<DWORD>(number)] = platform::FromUtf8(unescaped);
    }
    return true;
}

// Scans the pattern once, copying plain text and replacing inserts. Inserted strings are not
// scanned again, so a "%2" inside a value stays literal. On false, out holds the part built so
// far.
bool FormatEventText(const std::wstring& pattern, const DWORD_PTR* values, WORD count, std::wstring& out)
{
    out.clear();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A percent sign at the very end has nothing to introduce and is copied.
        if (pattern[i] != L'%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        // Not an insert, as in "%0" or "%x": the percent sign is copied and the next character is
        // handled by the next round.
        if (pattern[i + 1] < L'1' || pattern[i + 1] > L'9') {
            out += pattern[i];
            continue;
        }
        std::size_t end = i + 2;
        unsigned number = pattern[i + 1] - L'0';
        // A second digit is always taken: "%12" means insert 12, never insert 1 followed by "2".
        // With a count of 1 it therefore fails.
        if (end < pattern.size() && pattern[end] >= L'0' && pattern[end] <= L'9')
            number = number * 10 + (pattern[end++] - L'0');
        if (!values) {
            out.append(pattern, i, end - i);
        } else {
            if (number > count)
                return false;
            // Each value is a pointer to a zero-terminated wide string carried as an integer, so
            // numbers must be turned into text by the caller. A null pointer inserts nothing.
            const auto* insert = reinterpret_cast<const wchar_t*>(values[number - 1]);
            out += insert ? insert : L"";
        }
        // The loop adds one itself, so this leaves i on the insert's last digit.
        i = end - 1;
    }
    return true;
}

// ---- cross-thread sinks ----------------------------------------------------------

HRESULT CXTSinkWrapperImplementation::Notify(DWORD, void*)
{
    return S_OK;
}
HRESULT CXTSinkWrapperImplementation::ReleaseUserData(void*)
{
    return S_OK;
}

HRESULT CKQXThreadNewEventNotifSink::Notify(DWORD, void*)
{
    return m_notifier.Notify(kUpdate, nullptr);
}

HRESULT CXTSinkWrapper::Create(std::unique_ptr<CXTSinkWrapperImplementation> implementation, IKQXThreadNotifySink** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!implementation)
        return E_FAIL;
    *out = new (std::nothrow) CXTSinkWrapper(std::move(implementation));
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CXTSinkWrapper::Notify(ULONG code, void* data)
{
    // Called without a null check, which holds because Create refuses an empty implementation.
    return m_implementation->Notify(code, data);
}
STDMETHODIMP CXTSinkWrapper::ReleaseUserData(void* data)
{
    return m_implementation->ReleaseUserData(data);
}

// ---- the manager -------------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CKQEventLogMgr, CKQCOMObject)
KQ_INTERFACE_PART(CKQEventLogMgr, IID_IKQEventLogMgr, m_xMgr)
KQ_INTERFACE_PART(CKQEventLogMgr, IID_IKQGeneric, m_xGeneric)
KQ_INTERFACE_PART(CKQEventLogMgr, IID_IKqNotifySink, m_xSink)
KQ_END_INTERFACE_MAP()

CKQEventLogMgr::CKQEventLogMgr() : m_xMgr(this), m_xGeneric(this), m_xSink(this)
{
}

CKQEventLogMgr::~CKQEventLogMgr()
{
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the process, so the join comes first.
    StopWatch();
    if (m_source)
        DeregisterEventSource(m_source);
}

STDMETHODIMP_(ULONG) CKQEventLogMgr::Release()
{
    return EventLogMgrFactory::ReleaseSingle(this, m_lRefCount);
}

// True from StartWatch until StopWatch takes the thread object away, even if the thread has
// already returned because the log could not be watched.
bool CKQEventLogMgr::IsWatching()
{
    std::lock_guard hold(m_lock);
    return m_watch.joinable();
}

bool CKQEventLogMgr::IsUpdatePending()
{
    std::lock_guard hold(m_lock);
    return m_updatePending;
}

// Finds the file through the source's EventMessageFile registry value, expands environment
// variables in it and parses the content. OpenSource calls it with m_lock held and m_sourceName
// set.
HRESULT CKQEventLogMgr::LoadMessageModule()
{
    if (m_sourceName.empty())
        return E_UNEXPECTED;
    const std::wstring keyName = std::wstring(kSourcesKey) + L"\\" + m_sourceName;
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    wchar_t file[260] = {};
    DWORD bytes = sizeof file;
    DWORD type = 0;
    rc = RegQueryValueExW(key, L"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    // Registry strings need not be stored with a terminator, so a value that fills the buffer is
    // cut here; shorter ones end in the zeros of the initializer.
    file[259] = 0;
    wchar_t expanded[260] = {};
    const DWORD needed = ExpandEnvironmentStringsW(file, expanded, 260);
    // The returned count includes the terminator, so more than 260 means the path did not fit.
    if (needed == 0 || needed > 260)
        return E_UNEXPECTED;
    // The message file is text read as data, never code.
    std::ifstream in(platform::ToUtf8(expanded), std::ios::binary);
    if (!in)
        return E_FAIL;
    std::ostringstream content;
    content << in.rdbuf();
    // Parsed into a fresh map that replaces m_messages only on success, so a broken file leaves
    // the current texts alone.
    auto messages = std::make_unique<std::map<DWORD, std::wstring>>();
    if (!ParseEventMessages(content.str(), *messages))
        return E_FAIL;
    m_messages = std::move(messages);
    return S_OK;
}

// Joins the calling thread's entries from oldest to newest, as in "<CONTEXT>[stamp] outer::[stamp]
// inner</CONTEXT>". An empty trail gives an empty string, which ReportEventTyped takes as no data
// to attach.
std::wstring CKQEventLogMgr::ContextText()
{
    ThreadTrail& trail = Trail();
    if (trail.entries.empty())
        return {};
    std::wstring text = L"<CONTEXT>";
    for (std::size_t i = 0; i < trail.entries.size(); ++i) {
        if (i)
            text += L"::";
        text += trail.entries[i];
    }
    return text + L"</CONTEXT>";
}

// The caller holds m_lock, which guards both link pointers.
void CKQEventLogMgr::PostLocked()
{
    if (m_linkSink && m_linkNotifier)
        m_linkNotifier->PostNotification(m_linkSink.get(), 0, nullptr, kPostOnNotifierThread);
}

// Does nothing before Init has set m_started, without a cross-thread link, or when a thread is
// already held, so repeated enable notifications are harmless.
void CKQEventLogMgr::StartWatch()
{
    std::unique_lock hold(m_lock);
    if (!m_started || !m_linkSink || m_watch.joinable())
        return;
    // Notifications report only changes, so the state at the start has to be asked for.
    m_busy = KQBusyWith() != 0;
    m_notifier.Register(&m_xSink, nullptr, 1, kBusyChange);
    // Both events are manual-reset and start unsignalled: a stop stays visible to whichever wait
    // comes next, and the thread resets the change event itself.
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_changeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_stopEvent || !m_changeEvent) {
        hold.unlock();
        // Takes back the registration and closes whichever event was created.
        StopWatch();
        return;
    }
    // Records written once the watch is started are seen: the thread is
    // waited for until it watches the log (or has given up).
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ready) {
        hold.unlock();
        StopWatch();
        return;
    }
    // The handles are passed by value because StopWatch clears the members while the thread is
    // still using them.
    m_watch = std::thread(&CKQEventLogMgr::WatchThread, this, m_stopEvent, m_changeEvent, ready);
    // m_lock is held during this wait. That works only because WatchThread signals ready before it
    // first takes the lock; locking earlier there would deadlock.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    // One refresh is due at the start, since records may have arrived before the watch; a busy
    // program gets it when the busy state ends.
    if (m_busy)
        m_updatePending = true;
    else
        PostLocked();
}

void CKQEventLogMgr::StopWatch()
{
    HANDLE stop = nullptr;
    HANDLE change = nullptr;
    std::thread watch;
    {
        // The handles and the thread are moved out under the lock and dealt with after it is
        // released. The watch thread takes m_lock to read the interval and to post, so joining it
        // with the lock held could block forever.
        std::lock_guard hold(m_lock);
        if (!m_started)
            return;
        m_notifier.Unregister(&m_xSink, 1, kBusyChange);
        stop = m_stopEvent;
        change = m_changeEvent;
        m_stopEvent = m_changeEvent = nullptr;
        watch = std::move(m_watch);
    }
    if (watch.joinable()) {
        SetEvent(stop);
        watch.join();
    }
    // Closed only after the join, because the thread waits on these handles until it ends.
    if (stop)
        CloseHandle(stop);
    if (change)
        CloseHandle(change);
}

void CKQEventLogMgr::WatchThread(HANDLE stop, HANDLE change, HANDLE ready)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HANDLE log = OpenEventLogW(nullptr, kLogName);
    const bool watching = log && NotifyChangeEventLog(log, change);
    // Signalled on failure too, or StartWatch would wait forever.
    SetEvent(ready);
    if (watching) {
        // When both are signalled, the wait reports the lower index, so stop wins over change.
        const HANDLE events[2] = {stop, change};
        ULONGLONG started = GetTickCount64();
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        ULONGLONG waited = GetTickCount64() - started;
        while (woke == WAIT_OBJECT_0 + 1) {
            // The store only sets the event: resetting it on waking makes each
            // wake one pulse, and changes during the pause wake the next wait.
            ResetEvent(change);
            LONG interval;
            {
                std::lock_guard hold(m_lock);
                interval = m_interval;
            }
            // The pause fills up the interval counted from the start of the last wait, but never
            // drops below the minimum. With an interval of 10 s, a change after 3 s pauses for 7
            // s; after 8 s only 2 s would remain, so the minimum of 5 s applies.
            LONGLONG pause = g_minimumPauseMs.load();
            const LONGLONG wanted = LONGLONG(interval) * 1000 - LONGLONG(waited);
            if (wanted > pause)
                pause = wanted;
            // Waiting on the stop event instead of sleeping lets StopWatch end the pause at once.
            if (WaitForSingleObject(stop, static_cast<DWORD>(pause)) == WAIT_OBJECT_0)
                break;
            {
                // Posting after the pause turns a burst of records into one refresh.
                std::lock_guard hold(m_lock);
                if (m_busy)
                    m_updatePending = true;
                else
                    PostLocked();
            }
            started = GetTickCount64();
            woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            waited = GetTickCount64() - started;
        }
    }
    if (log)
        CloseEventLog(log);
    CoUninitialize();
}

// One source at a time: a second call fails until Term has released the first. If only the message
// texts fail to load, that error is returned but the source stays open, so events can still be
// reported.
STDMETHODIMP CKQEventLogMgr::XMgr::OpenSource(BSTR sourceName)
{
    if (!sourceName)
        return E_POINTER;
    CKQEventLogMgr* self = m_owner;
    std::lock_guard hold(self->m_lock);
    if (self->m_source)
        return E_UNEXPECTED;
    self->m_sourceName = sourceName;
    self->m_source = RegisterEventSourceW(nullptr, sourceName);
    if (!self->m_source) {
        self->m_sourceName.clear();
        return E_FAIL;
    }
    return self->LoadMessageModule();
}

// Needs no lock, since the trail belongs to the calling thread. A push must therefore be popped on
// the same thread; the stamp records when the entry was pushed.
STDMETHODIMP CKQEventLogMgr::XMgr::PushContext(BSTR text)
{
    if (!text)
        return E_POINTER;
    Trail().entries.push_back(LocalStamp() + L" " + text);
    return S_OK;
}

STDMETHODIMP CKQEventLogMgr::XMgr::PopContext()
{
    ThreadTrail& trail = Trail();
    if (trail.entries.empty())
        return E_FAIL;
    trail.entries.pop_back();
    return S_OK;
}

STDMETHODIMP CKQEventLogMgr::XMgr::ReportEvent(WORD category, DWORD eventId, const wchar_t** strings, WORD count,
                                               BOOL withoutContext, const wchar_t* server)
{
    static constexpr WORD kTypes[4] = {EVENTLOG_SUCCESS, EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE,
                                       EVENTLOG_ERROR_TYPE};
    // The top two bits of an event id carry its severity: 0xC0000001 >> 30 is 3, which selects the
    // error type.
    return ReportEventTyped(category, eventId, kTypes[eventId >> 30], strings, count, withoutContext, server);
}

STDMETHODIMP CKQEventLogMgr::XMgr::ReportEventTyped(WORD category, DWORD eventId, WORD type, const wchar_t** strings,
                                                    WORD count, BOOL withoutContext, const wchar_t* server)
{
    if (count && !strings)
        return E_POINTER;
    if (type != EVENTLOG_SUCCESS && type != EVENTLOG_ERROR_TYPE && type != EVENTLOG_WARNING_TYPE &&
        type != EVENTLOG_INFORMATION_TYPE)
        type = EVENTLOG_INFORMATION_TYPE;
    CKQEventLogMgr* self = m_owner;
    std::lock_guard hold(self->m_lock);
    HANDLE source = self->m_source;
    HANDLE temporary = nullptr;
    if (server) {
        // Another machine needs its own registration under the same source name. Without an opened
        // source there is no name, and the call ends in E_INVALIDARG.
        temporary = self->m_sourceName.empty() ? nullptr : RegisterEventSourceW(server, self->m_sourceName.c_str());
        source = temporary;
    }
    if (!source)
        return E_INVALIDARG;
    const std::wstring context = withoutContext ? std::wstring() : self->ContextText();
    const std::vector<BYTE> data = context.empty() ? std::vector<BYTE>() : Utf16Bytes(context);
    HRESULT hr = S_OK;
    if (!ReportEventW(source, type, category, eventId, nullptr, count, static_cast<DWORD>(data.size()), strings,
                      data.empty() ? nullptr : data.data()))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (temporary)
        DeregisterEventSource(temporary);
    return hr;
}

STDMETHODIMP CKQEventLogMgr::XMgr::FormatEventMessage(DWORD eventId, const DWORD_PTR* values, WORD count, wchar_t* text,
                                                      long length)
{
    if (!text)
        return E_POINTER;
    if (length <= 0 || (count && !values))
        return E_INVALIDARG;
    CKQEventLogMgr* self = m_owner;
    std::lock_guard hold(self->m_lock);
    if (!self->m_messages)
        return E_UNEXPECTED;
    auto it = self->m_messages->find(eventId);
    std::wstring formatted;
    if (it == self->m_messages->end() || !FormatEventText(it->second, values, count, formatted))
        return E_FAIL;
    // Room is kept for the terminator: a length of 5 keeps four characters of a longer text. The
    // check above ensures a length of at least 1, so the subtraction cannot wrap.
    const std::size_t kept = std::min<std::size_t>(formatted.size(), static_cast<std::size_t>(length) - 1);
    formatted.copy(text, kept);
    text[kept] = 0;
    return S_OK;
}

// The file path is filled in before the lookup, so it is valid for S_FALSE too, which means that
// the default help context was used.
STDMETHODIMP CKQEventLogMgr::XMgr::GetHelpInfo(DWORD eventId, long* helpContext, wchar_t* helpFile, WORD helpFileLength)
{
    if (!helpContext || !helpFile)
        return E_POINTER;
    wchar_t path[MAX_PATH] = {};
    HRESULT hr = KQGetHelpPath(path, L"kq.chm");
    if (FAILED(hr))
        return hr;
    if (std::wcslen(path) >= helpFileLength)
        return E_FAIL;
    std::wcscpy(helpFile, path);
    CKQEventLogMgr* self = m_owner;
    std::lock_guard hold(self->m_lock);
    auto it = self->m_helpContexts.find(eventId);
    if (it != self->m_helpContexts.end()) {
        *helpContext = it->second;
        return S_OK;
    }
    *helpContext = kNoHelpContext;
    return S_FALSE;
}

STDMETHODIMP CKQEventLogMgr::XMgr::ClearLog(DWORD)
{
    // Opened before the question, so nobody is asked about a log that cannot be reached. Answering
    // no still returns S_OK.
    HANDLE log = OpenEventLogW(nullptr, kLogName);
    if (!log)
        return E_UNEXPECTED;
    // A program without a user interface has nobody to ask: it clears, and
    // a failure is its result instead of a message.
    const bool interactive = !KQIsAppRunningWithoutUI();
    HRESULT hr = S_OK;
    if (!interactive || KQMessageBox(L"Are you sure you want to delete all the events in the Vorn Event Log?",
                                     MB_YESNO | MB_ICONQUESTION) == IDYES) {
        if (ClearEventLogW(log, nullptr)) {
            // Broadcast directly, so viewers need not wait for the watch thread's pause.
            m_owner->m_notifier.Notify(kUpdate, nullptr);
        } else if (interactive) {
            KQMessageBox(L"Events in the Vorn Event Log could not be cleared, possibly because you do not have "
                         L"sufficient access privileges. Please contact your system administrator.",
                         MB_OK | MB_ICONERROR);
        } else {
            hr = HRESULT_FROM_WIN32(GetLastError());
        }
    }
    CloseEventLog(log);
    return hr;
}

STDMETHODIMP CKQEventLogMgr::XGeneric::Init()
{
    CKQEventLogMgr* self = m_owner;
    platform::ComPtr<IKQXThreadNotifier> notifier;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier, notifier.put_void())) &&
        notifier) {
        platform::ComPtr<IKQXThreadNotifySink> sink;
        if (SUCCEEDED(CXTSinkWrapper::Create(std::make_unique<CKQXThreadNewEventNotifSink>(), sink.put()))) {
            std::lock_guard hold(self->m_lock);
            self->m_linkSink = sink;
            self->m_linkNotifier = notifier;
        }
    }
    // Without the cross-thread link there is no watching, but reporting and formatting still work,
    // so this counts as success.
    if (!self->m_linkSink)
        return S_OK;
    platform::ComPtr<IKqCurrentProperties> cpm;
    KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void());
    const LONG interval = AmbientLong(cpm.get(), kUpdateInterval, 5);
    const LONG enabled = AmbientLong(cpm.get(), kUpdateEnabled, 1);
    {
        std::lock_guard hold(self->m_lock);
        // Must be set before StartWatch, which returns at once otherwise.
        self->m_started = true;
        self->m_interval = interval;
    }
    if (enabled)
        self->StartWatch();
    // Registered even when watching is disabled, so that a later change of the setting can start
    // it.
    self->m_notifier.Register(&self->m_xSink, nullptr, 2, kUpdateEnabled, kUpdateInterval);
    return S_OK;
}

STDMETHODIMP CKQEventLogMgr::XGeneric::Term()
{
    CKQEventLogMgr* self = m_owner;
    // The watch ends first, outside the lock, so it can post nothing after the cancellation below.
    self->StopWatch();
    self->m_notifier.Unregister(&self->m_xSink, 2, kUpdateEnabled, kUpdateInterval);
    std::lock_guard hold(self->m_lock);
    if (self->m_linkNotifier && self->m_linkSink)
        self->m_linkNotifier->CancelNotification(self->m_linkSink.get(), 0);
    if (self->m_source)
        DeregisterEventSource(self->m_source);
    self->m_source = nullptr;
    // Makes the trails of all threads count as empty at their next use.
    ++g_contextGeneration;
    self->m_sourceName.clear();
    self->m_messages.reset();
    return S_OK;
}

STDMETHODIMP CKQEventLogMgr::XSink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return E_INVALIDARG;
    CKQEventLogMgr* self = m_owner;
    const VARIANT* value = count && values ? values : nullptr;
    if (std::wcscmp(name, kBusyChange) == 0) {
        std::lock_guard hold(self->m_lock);
        if (!self->m_linkSink)
            return S_OK;
        // A notification without a value counts as the end of the busy state.
        self->m_busy = value && value->lVal != 0;
        // However many changes came in while busy, one post covers them.
        if (!self->m_busy && self->m_updatePending) {
            self->m_updatePending = false;
            self->PostLocked();
        }
        return S_OK;
    }
    if (std::wcscmp(name, kUpdateEnabled) == 0) {
        // A missing value counts as enabled. Neither call is made under m_lock, because StopWatch
        // has to join the thread.
        if (value && value->iVal == 0)
            self->StopWatch();
        else
            self->StartWatch();
        return S_OK;
    }
    if (std::wcscmp(name, kUpdateInterval) == 0) {
        std::lock_guard hold(self->m_lock);
        // The watch thread reads this at its next wake; a pause already running keeps its length.
        if (value)
            self->m_interval = value->lVal;
        return S_OK;
    }
    return E_INVALIDARG;
}

} // namespace dovrik
