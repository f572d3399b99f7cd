#include "monitor/drive_kinds.h"

#include <corbel/file_paths.h>
#include <corbel/shared_storage.h>

#include <platform/hresult.h>

#include <mutex>

namespace dovrik {

namespace {

BOOL HasSharedStorageAccess()
{
    VornSharedStorageAccessDLL* access = nullptr;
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
