// Where a watched path lies, as the folder monitor chooses its kind by it:
// a network share, or one of the two shared-storage volume kinds whose
// change notification comes from outside libraries. Neither library exists
// on this platform; tests may answer for them.
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <cstddef>

namespace dovrik {

struct MonitorDriveTests {
    BOOL (*isNetworkPath)(const wchar_t* path);
    BOOL (*isOrlumDrive)(const wchar_t* path);
    // The version of the Orlum notification library; a failure when it cannot be read.
    HRESULT (*orlumVersion)(ULONG* major, ULONG* minor, ULONG* third);
    BOOL (*isTessraDrive)(const wchar_t* path);
    // Whether the process has the Tessra shared-storage access library.
    BOOL (*hasSharedStorageAccess)();
    // Milliseconds between the rescans of the kinds that rescan on a timer.
    DWORD interval;
    // Folders the local kind may watch before it falls back to rescans (0:
    // as many as the system allows).
    size_t watchLimit;
};

// The tests in force: the platform's own unless replaced.
MonitorDriveTests CurrentMonitorDriveTests();
// Replaces the tests for monitors opened from now on; null restores the platform's.
void SetMonitorDriveTests(const MonitorDriveTests* tests);
// The platform's tests: corbel's network-path and shared-storage volume tests
// and library lookups, 10 seconds between rescans.
MonitorDriveTests PlatformMonitorDriveTests();

} // namespace dovrik
