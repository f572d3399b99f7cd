#include "monitor/drive_kinds.h"

#include <corbel/file_paths.h>

#include <platform/hresult.h>

#include <mutex>

namespace dovrik {

namespace {

BOOL NoSharedStorageVolume(const wchar_t*)
{
    return FALSE;
}

// The notification library is not installed, so its version block cannot be read.
HRESULT NoOrlumLibrary(ULONG* major, ULONG* minor, ULONG* third)
{
    if (!major || !minor || !third)
        return E_INVALIDARG;
    *major = *minor = *third = 0;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

BOOL NoSharedStorageAccess()
{
    return FALSE;
}

std::mutex g_lock;
MonitorDriveTests g_tests = PlatformMonitorDriveTests();

} // namespace

MonitorDriveTests PlatformMonitorDriveTests()
{
    return {&KQIsNetworkPath,
            &NoSharedStorageVolume,
            &NoOrlumLibrary,
            &NoSharedStorageVolume,
            &NoSharedStorageAccess,
            10000,
            0};
}

MonitorDriveTests CurrentMonitorDriveTests()
{
    std::lock_guard hold(g_lock);
    return g_tests;
}

void SetMonitorDriveTests(const MonitorDriveTests* tests)
{
    std::lock_guard hold(g_lock);
    g_tests = tests ? *tests : PlatformMonitorDriveTests();
}

} // namespace dovrik
