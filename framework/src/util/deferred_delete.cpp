#include <pendra/quick_heap.h>

#include <platform/file.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Asks for the system's error instead of keeping the name.
constexpr ULONG kReportFailure = 0x2;

// The deletions that have to wait, tried once more when the module unloads.
struct PendingDeletions {
    ~PendingDeletions()
    {
        std::set<std::wstring> last;
        {
            std::lock_guard hold(lock);
            last.swap(names);
        }
        for (const std::wstring& name : last)
            KQDeleteFile(name.c_str(), 0x6);
    }

    std::mutex lock;
    std::set<std::wstring> names;
};

PendingDeletions& pending()
{
    static PendingDeletions instance;
    return instance;
}

// Made when the module is loaded, so that it goes when the module unloads.
[[maybe_unused]] PendingDeletions& g_pending = pending();

} // namespace

HRESULT KQDeleteFile(const wchar_t* name, ULONG flags)
{
    if (!name)
        return E_POINTER;
    if (DeleteFileW(name))
        return S_OK;
    if (flags & kReportFailure)
        return HRESULT_FROM_WIN32(GetLastError());
    std::lock_guard hold(pending().lock);
    pending().names.insert(name);
    return S_FALSE;
}

HRESULT KQDeletePendingFiles()
{
    std::vector<std::wstring> names;
    {
        std::lock_guard hold(pending().lock);
        names.assign(pending().names.begin(), pending().names.end());
    }
    bool left = false;
    for (const std::wstring& name : names) {
        // A file that is gone already needs nothing more.
        const bool done = DeleteFileW(name.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
                          GetLastError() == ERROR_PATH_NOT_FOUND;
        std::lock_guard hold(pending().lock);
        if (done)
            pending().names.erase(name);
        else
            left = true;
    }
    return left ? S_FALSE : S_OK;
}
