#include "corbel/running_mode.h"

#include "corbel/event_log_manager.h"
#include "corbel/os_access_helper.h"
#include "registry_lookups.h"
#include "text_format.h"

#include <platform/file.h>
#include <platform/text.h>

#include <QApplication>
#include <QThread>

#include <cerrno>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using corbel::detail::FormatText;

namespace {

volatile LONG g_runningMode = KQRUNMODE_INTERACTIVE;

constexpr LONGLONG kRotateAbove = 1000000;
constexpr DWORD kByteOrderMarkBytes = 2;

// Everything the log keeps between calls. One lock guards the file, its
// rotation and the remembered line: up to eight workers log at once in server
// mode, and their lines must neither interleave nor overwrite each other.
struct ServerLog {
    std::mutex lock;
    std::wstring basePath; // computed once
    DWORD lastLineBytes = 0;
    std::mutex errorLock;
    std::wstring errorText;
};

ServerLog& serverLog()
{
    static ServerLog* log = new ServerLog; // workers may still log during static teardown
    return *log;
}

// The log's base path, "<system root>\kq_server_log". Called with the log
// lock held; it asks the helper directly, never through the root function:
// that one tells the user through a message box, which in server mode would
// log again.
HRESULT basePathLocked(ServerLog& log, std::wstring& base)
{
    if (!log.basePath.empty()) {
        base = log.basePath;
        return S_OK;
    }
    COSAccessHelper* helper = nullptr;
    KQGetOSAccessHelper(&helper);
    if (!helper)
        return E_POINTER;
    std::wstring root;
    const HRESULT hr = helper->GetKQSystemPath(root);
    if (FAILED(hr))
        return E_FAIL;
    std::wstring path = platform::JoinPath(root, L"kq_server_log");
    if (path.size() >= MAX_PATH)
        return E_FAIL;
    log.basePath = path;
    base = path;
    return S_OK;
}

std::wstring timeStamp()
{
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return FormatText(L"%04d-%02d-%02d %02d:%02d:%02d.%.3d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                      t.wSecond, t.wMilliseconds);
}

std::wstring cleanMessage(const wchar_t* message)
{
    std::wstring out;
    for (const wchar_t* p = message; *p; ++p) {
        if (*p == L'\r')
            continue;
        out += *p == L'\n' ? L' ' : *p;
    }
    const auto first = out.find_first_not_of(L" \t\v\f");
    if (first == std::wstring::npos)
        return std::wstring();
    const auto last = out.find_last_not_of(L" \t\v\f");
    return out.substr(first, last - first + 1);
}

void rotateLocked(ServerLog& log)
{
    std::wstring base;
    if (FAILED(basePathLocked(log, base)))
        return;
    const std::wstring current = base + L".txt";
    const std::wstring first = FormatText(L"%s%s%d", base.c_str(), L".bak", 1);
    const std::wstring second = FormatText(L"%s%s%d", base.c_str(), L".bak", 2);
    if (GetFileAttributesW(first.c_str()) != INVALID_FILE_ATTRIBUTES)
        platform::RenameEntry(first, second, true);
    if (GetFileAttributesW(current.c_str()) != INVALID_FILE_ATTRIBUTES)
        platform::RenameEntry(current, first, true);
    // The remembered line is in the backup now; the new log has nothing to overwrite.
    log.lastLineBytes = 0;
}

HRESULT writeFailure(int reason)
{
    return reason == ENOSPC || reason == EDQUOT ? STG_E_MEDIUMFULL : E_FAIL;
}

// Writes all of `bytes` at `at`; false with errno set.
bool writeAt(int fd, const BYTE* bytes, std::size_t count, off_t at)
{
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Writes one line; the log lock is held.
HRESULT appendLocked(ServerLog& log, const std::wstring& base, std::wstring line, bool overwriteLast, LONGLONG& size)
{
    size = 0;
    // Written in place, as each line's end may be written over: only a file of this user's own,
    // never a link or another user's file laid under its name.
    std::string native;
    DWORD error = ERROR_SUCCESS;
    if (!platform::ToNativePath(base + L".txt", native, error))
        return E_FAIL;
    const int fd = platform::OpenOwnFileInPlace(native, O_RDWR, 0666);
    if (fd < 0)
        return writeFailure(errno);
    HRESULT hr = S_OK;
    struct stat status {};
    off_t length = 0;
    if (::fstat(fd, &status) != 0) {
        hr = E_FAIL;
    } else {
        length = status.st_size;
        if (length == 0) {
            static constexpr BYTE kByteOrderMark[] = {0xFF, 0xFE};
            if (!writeAt(fd, kByteOrderMark, sizeof kByteOrderMark, 0))
                hr = writeFailure(errno);
            length = kByteOrderMarkBytes;
        }
    }

    if (SUCCEEDED(hr)) {
        off_t at = length;
        if (overwriteLast) {
            while (platform::Utf16Length(line) * 2 < log.lastLineBytes)
                line += L' ';
            const off_t back = static_cast<off_t>(log.lastLineBytes) + 4;
            // Never into the byte-order mark, should the log have changed underneath.
            if (log.lastLineBytes && length - back >= kByteOrderMarkBytes)
                at = length - back;
        }
        std::vector<BYTE> bytes = platform::ToUtf16LE(line);
        const DWORD lineBytes = static_cast<DWORD>(bytes.size());
        platform::AppendUtf16LE(L"\r\n", bytes);
        if (!writeAt(fd, bytes.data(), bytes.size(), at)) {
            hr = writeFailure(errno);
        } else {
            log.lastLineBytes = overwriteLast ? lineBytes : 0;
        }
    }
    if (!overwriteLast)
        log.lastLineBytes = 0;
    if (::fstat(fd, &status) == 0)
        size = status.st_size;
    if (::close(fd) != 0 && SUCCEEDED(hr))
        hr = writeFailure(errno);
    return hr;
}

void reportToEventLog(const std::wstring& message)
{
    IKQEventLogMgr* manager = nullptr;
    if (FAILED(corbel::detail::QueryGenericObject(CLSID_KQEventLogMgr, IID_IKQEventLogMgr,
                                                  reinterpret_cast<void**>(&manager))) ||
        !manager)
        return;
    const wchar_t* strings[] = {message.c_str()};
    manager->ReportEvent(6, 0x40020001, strings, 1, FALSE, nullptr);
    manager->Release();
}

} // namespace

void KQSetRunningMode(KQRunningMode mode) { InterlockedExchange(&g_runningMode, mode); }
KQRunningMode KQGetRunningMode() { return static_cast<KQRunningMode>(g_runningMode); }
BOOL KQRunningInServerMode() { return KQGetRunningMode() == KQRUNMODE_SERVER ? TRUE : FALSE; }
BOOL KQIsAppRunningWithoutUI() { return KQGetRunningMode() != KQRUNMODE_INTERACTIVE ? TRUE : FALSE; }

BOOL KQUserCanAnswerDialogs()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && KQGetRunningMode() == KQRUNMODE_INTERACTIVE && QThread::currentThread() == app->thread() ? TRUE
                                                                                                            : FALSE;
}

HRESULT KQServerLogMessage(const wchar_t* message, BOOL overwriteLast)
{
    if (!message)
        return E_POINTER;
    const std::wstring cleaned = cleanMessage(message);
    const std::wstring line = FormatText(L"%s - %s", timeStamp().c_str(), cleaned.c_str());

    ServerLog& log = serverLog();
    HRESULT hr = S_OK;
    {
        std::lock_guard<std::mutex> hold(log.lock);
        std::wstring base;
        hr = basePathLocked(log, base);
        if (FAILED(hr))
            return hr;
        LONGLONG size = 0;
        hr = appendLocked(log, base, line, overwriteLast != FALSE, size);
        if (size > kRotateAbove)
            rotateLocked(log);
    }
    if (!overwriteLast && !cleaned.empty())
        reportToEventLog(cleaned);
    return hr;
}

HRESULT KQServerGetLogFilename(BSTR* fileName)
{
    if (!fileName)
        return E_POINTER;
    ServerLog& log = serverLog();
    std::wstring base;
    {
        std::lock_guard<std::mutex> hold(log.lock);
        const HRESULT hr = basePathLocked(log, base);
        if (FAILED(hr))
            return hr;
    }
    std::wstring name = base + L".txt";
    if (name.size() >= MAX_PATH)
        name.resize(MAX_PATH - 1);
    *fileName = SysAllocString(name.c_str());
    return *fileName ? S_OK : E_OUTOFMEMORY;
}

void KQServerRotateLogFiles()
{
    ServerLog& log = serverLog();
    std::lock_guard<std::mutex> hold(log.lock);
    rotateLocked(log);
}

HRESULT KQServerAddToErrorInfo(const wchar_t* text)
{
    if (!KQRunningInServerMode())
        return S_FALSE;
    if (!text)
        return S_OK;
    ServerLog& log = serverLog();
    std::lock_guard<std::mutex> hold(log.errorLock);
    if (!log.errorText.empty())
        log.errorText += L' ';
    log.errorText += text;
    return S_OK;
}

HRESULT KQServerGetErrorInfo(wchar_t** text)
{
    if (!text)
        return E_POINTER;
    ServerLog& log = serverLog();
    std::lock_guard<std::mutex> hold(log.errorLock);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((log.errorText.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, log.errorText.c_str(), log.errorText.size() + 1);
    *text = copy;
    log.errorText.clear();
    return S_OK;
}

HRESULT KQServerClearErrorInfo()
{
    ServerLog& log = serverLog();
    std::lock_guard<std::mutex> hold(log.errorLock);
    log.errorText.clear();
    return S_OK;
}

BOOL KQIsRSRProject(const wchar_t* path)
{
    if (!path)
        return FALSE;
    wchar_t name[_MAX_FNAME];
    if (_wsplitpath_s(path, nullptr, 0, nullptr, 0, name, _MAX_FNAME, nullptr, 0) != 0)
        return FALSE;
    return platform::CompareNoCase(name, L"DE Zuvad Udariva") == 0 ? TRUE : FALSE;
}
