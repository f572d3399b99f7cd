/*
 * Decides how much memory the image pool, a single image, the interactive cache and the GPU pool
 * may take, then creates and removes the pools. The limits come from built-in defaults, the
 * running mode, physical memory and the registry, and are settled once, when a getter or
 * InitializeMemoryPools first needs them. InitializeMemoryPools then maps the image pool, hands it
 * to the imaging library and tries to start the GPU pool. The results live in static members;
 * g_memoryLock serialises the set-up, while the getters read without it once the flag is set.
 */
#include <corbel/content.h>

#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <oskel/oskel.h>
#include <platform/address_space.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>

LONG CKQImageMemoryUsage::s_bInitialized = 0;
// 512 MB, which stands for running modes other than 0, 1 and 2, because those skip the pool
// limits.
ULONGLONG CKQImageMemoryUsage::s_dwImagePoolSize = 0x20000000;
// Also the lower bound: Initialize raises this value but does not reduce it.
ULONGLONG CKQImageMemoryUsage::s_dwMaximumImageSize = 0x20000000;
ULONGLONG CKQImageMemoryUsage::s_dwGPUPoolSize = 0;
ULONG CKQImageMemoryUsage::s_dwGPUPoolSizeMinInMB = 460;
// 0 means no GPU: InitializeMemoryPools then leaves the GPU pool alone.
UINT CKQImageMemoryUsage::s_uiGPUAPI = 2;
// 200 MB, and a ceiling: memory size and registry can lower it but not raise it.
ULONGLONG CKQImageMemoryUsage::s_dwInteractiveCacheDiskSize = 0xC800000;
ULONGLONG CKQImageMemoryUsage::s_dwInteractiveCacheViewSize = 0xC800000;
wchar_t CKQImageMemoryUsage::s_szInteractiveCacheFile[260] = {};
void* CKQImageMemoryUsage::s_pImagePoolMemory = nullptr;

namespace {

// Not recursive, so a function that holds it must not call Initialize.
std::mutex g_memoryLock;
// The length really mapped, which can be less than s_dwImagePoolSize and is what munmap needs.
ULONGLONG g_poolBytesMapped = 0;

constexpr ULONGLONG kMB = 1ull << 20;
// Pool blocks start on 64 KB boundaries, the granularity the pool is cut to.
constexpr ULONGLONG kGranularity = 0x10000;
// The size of the blocks the pool is cut into.
constexpr ULONGLONG kPoolBlock = 0x20000;
// The top of the user address space of a 64-bit Linux process.
constexpr ULONGLONG kHighestAddress = 0x7FFFFFFFFFFFull;

ULONGLONG PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which becomes 0 here; Initialize then computes a pool size of
    // 0 and no pool is made.
    return pages > 0 && size > 0 ? static_cast<ULONGLONG>(pages) * static_cast<ULONGLONG>(size) : 0;
}

// percent × (total / 100), rounded up to whole granules; saturates instead of wrapping.
ULONGLONG PercentInGranules(ULONGLONG percent, ULONGLONG total)
{
    ULONGLONG bytes = 0;
    if (__builtin_mul_overflow(percent, total / 100, &bytes))
        return std::numeric_limits<ULONGLONG>::max() / kGranularity * kGranularity;
    // For 50 percent of 8 GB the division comes first: 85899345 * 50 = 4294967250, which is 46
    // bytes short of 65536 granules and is rounded up to exactly 4 GB.
    return (bytes + kGranularity - 1) / kGranularity * kGranularity;
}

// On a missing value, another type or another size *value is left untouched, so a default already
// stored there survives.
bool ReadDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD* value)
{
    DWORD type = 0, size = sizeof(DWORD), data = 0;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &type, &data, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof(DWORD))
        return false;
    *value = data;
    return true;
}

std::wstring DefaultCacheFile()
{
    // The cache file lives in the temporary folder unless the registry names another.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        folder = "/tmp";
    return (folder / "KQ_interactive_cache.tmp").wstring();
}

void SetCacheFile(const std::wstring& path)
{
    platform::CopyTextToField(path, CKQImageMemoryUsage::s_szInteractiveCacheFile, platform::FieldFit::Cut);
}

// Zero sizes and an empty name go together; callers of the getters can see the disabled cache from
// any of them.
void DisableCache()
{
    CKQImageMemoryUsage::s_dwInteractiveCacheDiskSize = 0;
    CKQImageMemoryUsage::s_dwInteractiveCacheViewSize = 0;
    CKQImageMemoryUsage::s_szInteractiveCacheFile[0] = L'\0';
}

// Reads the interactive-cache settings; false when the cache ends up disabled.
bool ReadInteractiveCache(ULONGLONG physical)
{
    wchar_t appKey[1024] = {};
    // Without a settings key the cache stays enabled with its default sizes and file name.
    if (FAILED(KQConstructVersionRegKey(L"Interactive Cache", appKey, nullptr, 1024)))
        return true;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, appKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return true;
    const std::wstring none;
    DWORD active = 1, disk = 0, view = 0;
    bool enabled = true;
    auto readHere = [&](const wchar_t* name, DWORD* v) { return ReadDword(key, none, name, v); };
    if (readHere(L"Active", &active) && active == 0) {
        enabled = false;
    } else {
        // A quarter of physical memory, rounded up to whole megabytes: a machine with 600 MB
        // allows 150 MB.
        const ULONGLONG cap = (physical / 4 + kMB - 1) / kMB * kMB;
        ULONGLONG diskSize = std::min(CKQImageMemoryUsage::s_dwInteractiveCacheDiskSize, cap);
        ULONGLONG viewSize = std::min(CKQImageMemoryUsage::s_dwInteractiveCacheViewSize, cap);
        if (readHere(L"DiskSpaceInMb", &disk))
            diskSize = std::min(diskSize, disk * kMB);
        if (readHere(L"ViewSizeInMb", &view))
            viewSize = std::min(viewSize, view * kMB);
        // Disk and view size are kept equal at the smaller of the two, so a zero in either
        // disables the cache.
        const ULONGLONG both = std::min(diskSize, viewSize);
        CKQImageMemoryUsage::s_dwInteractiveCacheDiskSize = both;
        CKQImageMemoryUsage::s_dwInteractiveCacheViewSize = both;
        enabled = both != 0;
        wchar_t path[261] = {};
        // The query may fill less than the zeroed buffer holds, so a value stored without a
        // terminator still ends.
        DWORD type = 0, bytes = 520;
        if (enabled &&
            RegQueryValueExW(key, L"FullFileName", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_SZ && path[0])
            SetCacheFile(path);
    }
    RegCloseKey(key);
    return enabled;
}

// "name.ext" becomes "name{GUID}.ext" so that processes never share a cache file.
void MakeCacheFileUnique()
{
    std::filesystem::path path(CKQImageMemoryUsage::s_szInteractiveCacheFile);
    GUID guid{};
    CoCreateGuid(&guid);
    // The text form of a GUID has 38 characters with its braces, plus the terminator.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    std::wstring name = path.stem().wstring() + text + path.extension().wstring();
    SetCacheFile((path.parent_path() / name).wstring());
}

} // namespace

void CKQImageMemoryUsage::Initialize()
{
    std::lock_guard lock(g_memoryLock);
    // Tested again under the lock: two threads can both have seen 0 outside it, and the second
    // must not redo the work or rename the cache file.
    if (std::atomic_ref<LONG>(s_bInitialized).load())
        return;
    // Set first, so that the registry can replace it and DisableCache can clear it.
    SetCacheFile(DefaultCacheFile());
    const LONG mode = KQGetRunningMode();
    bool cacheAllowed = true;
    // Mode 2 gives up the GPU but keeps cache and limits; modes other than 0, 1 and 2 lose the
    // cache as well and skip the registry limits.
    if (mode == 2) {
        s_uiGPUAPI = 0;
        s_dwGPUPoolSize = 0;
    } else if (mode != 0 && mode != 1) {
        s_uiGPUAPI = 0;
        s_dwGPUPoolSize = 0;
        DisableCache();
        cacheAllowed = false;
    }
    if (cacheAllowed) {
        const std::wstring limits = L"SOFTWARE\\Vorn\\KQ Globals\\PoolLimits";
        DWORD virtualPercent = 25, physicalPercent = 50, imagePercent = 12, value = 0;
        // A percentage above its bound is ignored, not clamped: 80 for Virtual leaves 25 in force.
        if (ReadDword(HKEY_LOCAL_MACHINE, limits, L"Virtual", &value) && value <= 75)
            virtualPercent = value;
        if (ReadDword(HKEY_LOCAL_MACHINE, limits, L"Physical", &value) && value <= 100)
            physicalPercent = value;
        if (ReadDword(HKEY_LOCAL_MACHINE, limits, L"ImageSize", &value) && value <= 50)
            imagePercent = value;
        if (ReadDword(HKEY_LOCAL_MACHINE, limits, L"GPUAPI", &value))
            s_uiGPUAPI = mode == 2 ? 0 : value;
        if (ReadDword(HKEY_LOCAL_MACHINE, limits, L"GPUPoolMin", &value))
            s_dwGPUPoolSizeMinInMB = value;

        const ULONGLONG physical = PhysicalMemory();
        // A quarter of the 47-bit address space is about 32 TB, so with the defaults physical
        // memory decides: 16 GB gives a pool of about 8 GB.
        s_dwImagePoolSize =
            std::min(PercentInGranules(physicalPercent, physical), PercentInGranules(virtualPercent, kHighestAddress));
        const ULONGLONG maxImage = PercentInGranules(imagePercent, physical);
        // 12 percent of 4 GB is below 512 MB, so the default stays; with 8 GB the limit rises to
        // about 983 MB.
        if (maxImage > s_dwMaximumImageSize)
            s_dwMaximumImageSize = maxImage;
        if (ReadInteractiveCache(physical))
            MakeCacheFileUnique();
        else
            DisableCache();
    }
    // Stored last, because the getters skip the lock once they see it and must then find every
    // setting written.
    std::atomic_ref<LONG>(s_bInitialized).store(1);
}

// Initialize takes g_memoryLock, so using this while holding that lock would deadlock.
#define KQ_ENSURE_INITIALIZED()                                                                                        \
    do {                                                                                                               \
        if (!std::atomic_ref<LONG>(s_bInitialized).load())                                                             \
            Initialize();                                                                                              \
    } while (0)

// Returns the static buffer itself, not a copy; the name is empty when the cache is disabled.
const wchar_t* CKQImageMemoryUsage::GetInteractiveCacheFileName()
{
    KQ_ENSURE_INITIALIZED();
    return s_szInteractiveCacheFile;
}

ULONGLONG CKQImageMemoryUsage::GetInteractiveCacheDiskSize()
{
    KQ_ENSURE_INITIALIZED();
    return s_dwInteractiveCacheDiskSize;
}

ULONGLONG CKQImageMemoryUsage::GetInteractiveCacheViewSize()
{
    KQ_ENSURE_INITIALIZED();
    return s_dwInteractiveCacheViewSize;
}

ULONGLONG CKQImageMemoryUsage::GetMaximumImageSize()
{
    KQ_ENSURE_INITIALIZED();
    return s_dwMaximumImageSize;
}

// The intended size; under an address-space limit the mapped pool can be smaller.
ULONGLONG CKQImageMemoryUsage::GetImagePoolSize()
{
    KQ_ENSURE_INITIALIZED();
    return s_dwImagePoolSize;
}

// Stays 0 until InitializeGPUPool has run, since Initialize does not start the GPU.
ULONGLONG CKQImageMemoryUsage::GetGPUPoolSize()
{
    KQ_ENSURE_INITIALIZED();
    return s_dwGPUPoolSize;
}

UINT CKQImageMemoryUsage::GetGPUAPI()
{
    KQ_ENSURE_INITIALIZED();
    return s_uiGPUAPI;
}

// First asks for as much as the library will give. If that capacity is below the minimum, the GPU
// is shut down and started again with the minimum as a fixed size.
HRESULT CKQImageMemoryUsage::InitializeGPUPool()
{
    DWORD bits = 0;
    const BOOL tenBit =
        ReadDword(HKEY_CLASSES_ROOT, L"Ostrand\\LowerHAL Display Config", L"Force Bits Depth", &bits) && bits == 10;
    constexpr ULONG kMaxPool = 2147483647;
    if (qbOSKELGPUInitialize(s_uiGPUAPI, 0, kMaxPool, 0, kMaxPool, tenBit) != 1)
        return E_FAIL;
    s_dwGPUPoolSize = qbOSKELGPUGetMemoryPoolCapacity(0);
    // The minimum cannot exceed the card's memory: 460 MB on a 256 MB card becomes 256 MB.
    const ULONGLONG minimumMB = std::min<ULONGLONG>(s_dwGPUPoolSizeMinInMB, qbOSKELGPUGetVRAMAmount());
    if (s_dwGPUPoolSize < minimumMB * kMB) {
        qbOSKELGPUFinalize();
        const ULONG mb = static_cast<ULONG>(minimumMB);
        if (qbOSKELGPUInitialize(s_uiGPUAPI, mb, mb, mb, mb, tenBit) != 1)
            return E_FAIL;
        s_dwGPUPoolSize = qbOSKELGPUGetMemoryPoolCapacity(0);
    }
    return S_OK;
}

void CKQImageMemoryUsage::TerminateGPUPool()
{
    qbOSKELGPUFinalize();
}

void CKQImageMemoryUsage::ResetGPUPool()
{
    TerminateGPUPool();
    InitializeGPUPool();
}

BOOL CKQImageMemoryUsage::InitializeMemoryPools()
{
    // Comes before the lock, which Initialize takes itself.
    KQ_ENSURE_INITIALIZED();
    std::lock_guard lock(g_memoryLock);
    // An existing pool or a configured size of 0 counts as success, and the GPU pool is not
    // touched either.
    if (s_pImagePoolMemory || s_dwImagePoolSize == 0)
        return TRUE;
    // Under a limit on the address space the pool takes only what the limit
    // leaves beside the rest of the run; with less than a block it is not made.
    const ULONGLONG bytes =
        std::min<ULONGLONG>(s_dwImagePoolSize, platform::ReservableAddressSpace()) / kGranularity * kGranularity;
    if (bytes < kPoolBlock)
        return FALSE; // the library keeps using the heap
    // MAP_NORESERVE sets no swap aside, and anonymous pages take memory when first touched, so a
    // large pool costs mainly address space at first.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return FALSE; // the pool size stays; the library keeps using the heap
    const bool taken = SUCCEEDED(qbILConfigMemoryManager(memory, bytes, kPoolBlock, kGranularity));
    if (!taken) {
        // The library refused the block, so it is unmapped at once and s_pImagePoolMemory stays
        // null.
        munmap(memory, bytes);
    } else {
        s_pImagePoolMemory = memory;
        g_poolBytesMapped = bytes;
    }
    // Without an image pool the GPU is not tried. A GPU failure clears both GPU settings but does
    // not change the return value, which speaks for the image pool alone.
    if (!taken || s_uiGPUAPI == 0 || FAILED(InitializeGPUPool())) {
        s_dwGPUPoolSize = 0;
        s_uiGPUAPI = 0;
    }
    return taken ? TRUE : FALSE;
}

void CKQImageMemoryUsage::TerminateMemoryPools()
{
    std::lock_guard lock(g_memoryLock);
    TerminateGPUPool();
    if (!s_pImagePoolMemory)
        return;
    // Memory that images still use is never released under them.
    if (FAILED(qbILConfigMemoryManager(nullptr, 0, 0, 1)))
        return;
    munmap(s_pImagePoolMemory, g_poolBytesMapped);
    s_pImagePoolMemory = nullptr;
    g_poolBytesMapped = 0;
}

BOOL CKQImageMemoryUsage::IsGPUPossible()
{
    // True from 0x17F00000 bytes, which is 383 MB, upward; before the GPU pool has been started
    // the size is 0 and the answer FALSE.
    return GetGPUPoolSize() > 0x17EFFFFF;
}
