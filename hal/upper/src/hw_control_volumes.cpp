// The HW control's companion names, paths and volumes.
#include "clips/video_clip.h"
#include "codec_manager.h"
#include "display.h"
#include "error.h"
#include "graph_ctrl.h"
#include "hw_control_parts.h"
#include "low_hal_wrappers.h"
#include "player_faces.h"
#include "stores/read_bitmap.h"
#include "stores/stores.h"
#include "trace_dump.h"

#include <corbel/cpm_helper.h>
#include <corbel/lower_hal.h>
#include <corbel/pixel_formats.h>
#include <corbel/registry_keys.h>
#include <corbel/video_formats.h>
#include <fennix/buffer_pools.h>
#include <fennix/debug_log.h>
#include <fennix/hw_enumerators.h>
#include <fennix/low_hal.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/com.h>
#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/mount_table.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <vector>

namespace fennix {

namespace {

// Whether `name` ends in `tail`, letters compared without case.
bool TailMatchesNoCase(const std::wstring& name, const wchar_t* tail)
{
    const size_t n = std::wcslen(tail);
    // Must come first: name.size() - n is unsigned and would wrap for a name shorter than the
    // tail.
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::towlower(name[name.size() - n + i]) != std::towlower(tail[i]))
            return false;
    }
    return true;
}

} // namespace

// ---- names, paths and volumes

HRESULT CFENNIXHwControl::GetCompanionFileName(const wchar_t* name, wchar_t* buffer, ULONG characters)
{
    if (!name || !buffer)
        return E_POINTER;
    const std::wstring given = name;
    // The buffer must hold at least the given name and its terminator. That may still be too
    // little: clip.gen passes with 9 characters, but clipa.gen needs 10, so produce answers
    // S_FALSE.
    if (characters < given.size() + 1)
        return STG_E_INVALIDNAME;
    struct Ending {
        const wchar_t* from;
        const wchar_t* to;
    };
    // Each ending to replace is 7 characters long here and 4 in kPlain, the counts passed to
    // produce as the cut, so an ending of another length would need its own cut.
    static constexpr Ending kCompressed[] = {{L"cmp.gen", L"a.gen"}, {L"cmp.mxf", L"y.mxf"}, {L"cmp.omf", L"a.omf"}};
    static constexpr Ending kPlain[] = {{L".gen", L"a.gen"}, {L".mxf", L"y.mxf"}, {L".omf", L"a.omf"}};
    auto produce = [&](size_t cut, const wchar_t* to) -> HRESULT {
        const std::wstring result = given.substr(0, given.size() - cut) + to;
        // The buffer is counted in characters; the result and its terminator must fit.
        if (result.size() + 1 > characters)
            return S_FALSE;
        std::wmemcpy(buffer, result.c_str(), result.size() + 1);
        return S_OK;
    };
    // The longer endings go first, since clipcmp.mxf also ends in .mxf: here it becomes clipy.mxf,
    // while the plain table would make clipcmpy.mxf. A bare cmp.mxf has no stem, so it falls
    // through and becomes cmpy.mxf.
    if (given.size() > 7) {
        for (const Ending& e : kCompressed) {
            if (TailMatchesNoCase(given, e.from))
                return produce(7, e.to);
        }
    }
    for (const Ending& e : kPlain) {
        if (TailMatchesNoCase(given, e.from))
            return produce(4, e.to);
    }
    // No known ending, and the buffer is left as it was. S_FALSE passes SUCCEEDED, so a caller has
    // to compare with S_OK before reading the buffer.
    return S_FALSE;
}

// Runs two separate queries, so one can fail while the other still fills its output; the result
// carries the first failure. The volume id lookup has no effect on the result.
HRESULT CFENNIXHwControl::GetDiskSpace(const wchar_t* path, ULONGLONG* freeBytes, DWORD* bytesPerSector,
                                       DWORD* volumeId)
{
    if (!path)
        return E_POINTER;
    if (freeBytes)
        *freeBytes = 0;
    if (bytesPerSector)
        *bytesPerSector = 0;
    HRESULT result = S_OK;
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) {
        if (freeBytes)
            *freeBytes = available.QuadPart;
    } else {
        result = StorageErrorOf(GetLastError());
    }
    std::string native;
    DWORD error = 0;
    struct statvfs vfs {};
    if (platform::ToNativePath(path, native, error) && ::statvfs(native.c_str(), &vfs) == 0) {
        if (bytesPerSector)
            *bytesPerSector = static_cast<DWORD>(vfs.f_bsize);
    } else if (SUCCEEDED(result)) {
        result = StorageErrorOf(error ? error : ERROR_PATH_NOT_FOUND);
    }
    if (volumeId)
        KQHWGetDiskVolumeIdFromPath(path, volumeId);
    return result;
}

LONG CFENNIXHwControl::GetStoreIndexForPath(const wchar_t* path)
{
    if (!path || !*path || !m_stores)
        return -1;
    // Volumes in place of drive letters: the store of a path is the first
    // whose folder lies on the mount that holds the path most closely.
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return -1;
    // One snapshot of the table serves the path and the stores alike, so their mount points can be
    // compared.
    const std::vector<platform::MountEntry> table = platform::ReadMountTable();
    const platform::MountEntry* mount = platform::FindMount(table, native);
    if (!mount)
        return -1;
    auto* stores = static_cast<CFENNIXStores*>(m_stores);
    // Row 0 is never tried. With store 1 on / and stores 2 and 3 on /mnt/media, a path below
    // /mnt/media gives 2.
    for (DWORD i = 1; i < stores->RowCount(); ++i) {
        wchar_t folder[MAX_PATH] = {};
        std::string storeNative;
        // A store without a folder, or whose folder has no native path, is passed over and the
        // search goes on.
        if (FAILED(stores->GetStoreFolder(i, folder, MAX_PATH)) || !folder[0] ||
            !platform::ToNativePath(folder, storeNative, error))
            continue;
        const platform::MountEntry* storeMount = platform::FindMount(table, storeNative);
        if (storeMount && storeMount->mountPoint == mount->mountPoint)
            return static_cast<LONG>(i);
    }
    return -1;
}

} // namespace fennix
