#include "monitor/drive_kinds.h"

#include <corbel/file_paths.h>

#include <platform/hresult.h>

#include <mutex>

namespace dovrik {

namespace {

// Neither shared-storage volume kind exists on this platform.
BOOL KQIsOrlumDrive(const wchar_t*)
{
    return FALSE;
}

BOOL KQIsTessraDrive(const wchar_t*)
{
    return FALSE;
}

// The Orlum notification library is not installed, so its version block cannot be read.
HRESULT KQOrlumGetVersion(ULONG* major, ULONG* minor, ULONG* third)
{
    if (!major || !minor || !third)
        return E_INVALIDARG;
    *major = *minor = *third = 0;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// Nor is the Tessra shared-storage access library.
HRESULT KQGetVornSharedStorageAccess(void** access)
{
    if (!access)
        return E_INVALIDARG;
    *access = nullptr;
    return E_NOINTERFACE;
}

BOOL HasSharedStorageAccess()
{
    void* access = nullptr;
    return SUCCEEDED(KQGetVornSharedStorageAccess(&access)) && access;
}

std::mutex g_lock;
MonitorDriveTests g_tests = PlatformMonitorDriveTests();

} // namespace

MonitorDriveTests PlatformMonitorDriveTests()
{
    return {&KQIsNetworkPath, &KQIsOrlumDrive, &KQOrlumGetVersion, &KQIsTessraDrive, &HasSharedStorageAccess, 10000, 0};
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
