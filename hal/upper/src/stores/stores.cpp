// The store set: the table of stores, the cache of where names were found,
// the search for a media file over all stores, copies and record capacity.
#include "stores/stores.h"

#include "clips/clip_ctrl.h"

#include <fennix/video_clip.h>

#include <corbel/file_paths.h>
#include <corbel/hal.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>
#include <platform/file.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <platform/thread.h>
#include <vusk/storage_adapters.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <unistd.h>

namespace fennix {

namespace {

constexpr DWORD kVideoMediaType = 1;
// Serves twice in GetRecordCapacity: as the bytes held back from the free space, and as the unit
// to which frame sizes are rounded up.
constexpr DWORD kCapacityReserve = 8192;
constexpr ULONG kDefaultFrameBytes = 699840;
// Files kept out of the content index, as the HAL's recordings are until they are whole.
constexpr DWORD kNotContentIndexed = 0x2000;

bool EndsWithSeparator(const std::wstring& folder)
{
    return !folder.empty() && platform::IsPathSeparator(folder.back());
}

// A null path, a path that cannot be converted and a failed lookup all count as "not a directory".
// The error_code overload keeps is_directory from throwing across the COM methods that end up
// here.
bool IsDirectory(const wchar_t* path)
{
    std::string native;
    DWORD error = 0;
    if (!path || !platform::ToNativePath(path, native, error))
        return false;
    std::error_code code;
    return std::filesystem::is_directory(native, code);
}

// The copy lives in task memory because it is handed out through interface methods; the receiver
// frees it with CoTaskMemFree. One extra character carries the terminator, and null means that the
// allocation failed.
wchar_t* TaskCopy(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Gives the smallest multiple of unit that is not below value: 699840 with unit 8192 becomes 86 *
// 8192 = 704512, and an exact multiple stays as it is. The unit must not be zero.
ULONGLONG RoundUp(ULONGLONG value, ULONGLONG unit)
{
    return (value + unit - 1) / unit * unit;
}

// The adapter and storage a description names (1 for none); S_FALSE when the
// hardware has no such pair and the row takes the first.
HRESULT TakeAdapterAndStorage(const tagKQHalStorageDesc& info, tagFENNIXStoreRow& row)
{
    row.adapter = info.dwStorageValue1 ? info.dwStorageValue1 : 1;
    row.storage = info.dwStorageValue2 ? info.dwStorageValue2 : 1;
    // The check works on copies and may correct the adapter. The storage is passed as const, so on
    // success only the adapter is written back to the row.
    KQHwStorageAdapter adapter = row.adapter;
    const KQHwStorage storage = row.storage;
    if (FAILED(KQHWCheckAndFixAdapterAndStorage(&adapter, &storage))) {
        row.adapter = row.storage = 1;
        // S_FALSE still passes SUCCEEDED, so AddStore and ModifyStore complete the change and hand
        // this code on to their caller as a hint.
        return S_FALSE;
    }
    row.adapter = adapter;
    return S_OK;
}

// The fields a description sets alike when a store is added and when it is modified.
void TakeStoreFields(const tagKQHalStorageDesc& info, tagFENNIXStoreRow& row)
{
    row.name = info.pszText2 ? info.pszText2 : L"";
    // A null root path would be undefined behaviour here. CheckStoreInfo has to run first, as it
    // refuses null through IsDirectory.
    row.folder = info.pszRootPath;
    // Folders always end with a separator, so that names join and prefixes match whole
    // components: a folder without one would match "media2" for "media".
    if (!EndsWithSeparator(row.folder))
        row.folder += platform::kPathSeparator;
    row.local = info.bPrimary;
    row.readOnly = info.bExcluded;
    row.extraFlag = info.dwExtraFlag;
    // Without a single video bit the row stores 0; with at least one, the whole value is kept,
    // including its other bits. VideoStoreOnVolumeOf relies on this field to pick a store.
    row.storageFileTypes = (info.dwCapabilities & kVideoStorageFileTypes) ? info.dwCapabilities : 0;
}

// The first store (after the default row) on the volume of store `index` that
// takes video files; `index` itself when there is none.
DWORD VideoStoreOnVolumeOf(const std::vector<tagFENNIXStoreRow>& rows, DWORD index)
{
    // The lowest index wins, whatever index was asked for. If rows 1, 2 and 3 share a volume and
    // only 2 and 3 take video, asking for 3 gives 2.
    for (DWORD j = 1; j < rows.size(); ++j)
        if (rows[j].volume == rows[index].volume && (rows[j].storageFileTypes & kVideoStorageFileTypes))
            return j;
    return index;
}

// The folder part of a store folder compared as a whole path component: a
// folder ending with a separator is a prefix of paths inside it only.
bool FolderHolds(const std::wstring& folder, const wchar_t* path)
{
    // The default row has an empty folder. Without this test its prefix would shrink to a lone
    // separator and could match absolute paths.
    if (folder.empty())
        return false;
    // Both sides get the same normalisation before they are compared, and the separator is put
    // back afterwards. The path must be strictly longer than the prefix, so the bare folder does
    // not count as lying inside itself.
    const std::wstring normalFolder = corbel::NormalizePath(folder, true) + platform::kPathSeparator;
    const std::wstring normalPath = corbel::NormalizePath(path, true);
    return normalPath.size() > normalFolder.size() && normalPath.compare(0, normalFolder.size(), normalFolder) == 0;
}

} // namespace

CFENNIXStores::CFENNIXStores(CFENNIXStoreOwner* owner) : COwnerKeptCount(owner), m_owner(owner)
{
    CountLiveObject();
    HKEY key = nullptr;
    // The registry value replaces the default only if it is a non-zero DWORD; in all other cases
    // the member keeps its initial value. UpdateStreamCounts falls back on this number when the
    // hardware query fails.
    if (SUCCEEDED(KQOpenHALRegKey(1, L"KQ Video Hal", KEY_READ, &key)) && key) {
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        if (RegQueryValueExW(key, L"Max Nbr Streams", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && value != 0)
            m_defaultStreams = value;
        RegCloseKey(key);
    }
}

CFENNIXStores::~CFENNIXStores()
{
    // A row owns one reference to its store, and rows whose store was not needed yet hold null.
    // The stores are released before the clip control that was handed to them.
    for (tagFENNIXStoreRow& row : m_rows) {
        if (row.store)
            row.store->Release();
    }
    m_rows.clear();
    if (m_clips)
        m_clips->Release();
    m_nameCache.clear();
    UncountLiveObject();
}

// Builds row 0, the default store, which has no folder and whose store object exists from the
// start. AddStore refuses to work until this has succeeded. Members are set only after the last
// step that can fail, so a failure leaves the set as it was.
HRESULT CFENNIXStores::Initialize()
{
    auto* store = new (std::nothrow) CFENNIXStore(this, m_owner);
    if (!store)
        return E_OUTOFMEMORY;
    auto* control = new (std::nothrow) CFENNIXVideoClipCtrl(this);
    if (!control) {
        store->Release();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = control->Init();
    if (FAILED(hr)) {
        control->Release();
        store->Release();
        return hr;
    }
    // Both members point to the same object but share one reference. The destructor releases it
    // through m_clips, so m_clipControl must not be released as well.
    m_clipControl = control;
    m_clips = control; // the control's first reference
    store->SetClipControl(m_clips);
    tagFENNIXStoreRow row;
    row.fileFormat = KQHW_FILE_FORMAT_GEN;
    row.store = store;
    std::lock_guard hold(HalModuleLock());
    // The store's creation reference passes to the table with this row; from here on the
    // destructor gives it back.
    m_rows.insert(m_rows.begin(), row);
    return S_OK;
}

STDMETHODIMP CFENNIXStores::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_NOINTERFACE;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQHwMediaStores && iid != IID_IKQHwMediaStores2)
        return E_NOINTERFACE;
    *out = static_cast<IKQHwMediaStores*>(this);
    AddRef();
    return S_OK;
}

// Returns -1 for a store that is not in the table. Rows without a store object hold null, so the
// argument must not be null, or the first such row would match. It takes no lock itself.
LONG CFENNIXStores::IndexOf(const CFENNIXStore* store) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].store == store)
            return static_cast<LONG>(i);
    }
    return -1;
}

// Makes a row's store object on first use. The index must already be checked against the table, as
// nothing here does so. The row is filled last, so after a failure it still holds null and the
// next call tries again.
HRESULT CFENNIXStores::EnsureStore(DWORD index)
{
    tagFENNIXStoreRow& row = m_rows[index];
    if (row.store)
        return S_OK;
    auto* store = new (std::nothrow) CFENNIXStore(this, m_owner);
    if (!store)
        return E_OUTOFMEMORY;
    // With an owner, a store must not exist without the clip control, which Initialize provides.
    // Without an owner, the store is made with no clip control.
    if (m_owner) {
        if (!m_clips) {
            store->Release();
            return E_NOINTERFACE;
        }
        store->SetClipControl(m_clips);
    }
    row.store = store;
    return S_OK;
}

STDMETHODIMP CFENNIXStores::GetStoreCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    if (m_rows.empty()) {
        *count = 0;
        return S_FALSE;
    }
    *count = static_cast<DWORD>(m_rows.size() - 1);
    return S_OK;
}

STDMETHODIMP CFENNIXStores::GetStoreName(DWORD index, wchar_t** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    std::lock_guard hold(HalModuleLock());
    // Index 0 is refused here, while GetStore accepts it and gives the default store.
    if (index < 1 || index >= m_rows.size())
        return E_INVALIDARG;
    *name = TaskCopy(m_rows[index].name);
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFENNIXStores::GetStore(DWORD index, IKQHwMediaStore** store)
{
    if (!store)
        return E_POINTER;
    *store = nullptr;
    std::lock_guard hold(HalModuleLock());
    if (index >= m_rows.size())
        return E_INVALIDARG;
    // The object may not exist yet, so it is made on demand. The caller gets its own reference
    // beside the one the table keeps.
    const HRESULT hr = EnsureStore(index);
    if (FAILED(hr))
        return hr;
    *store = m_rows[index].store;
    (*store)->AddRef();
    return S_OK;
}

HRESULT CFENNIXStores::GetStoreFolder(DWORD index, wchar_t* buffer, DWORD chars)
{
    if (!buffer)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    // The default row has no folder. The answer 1 passes SUCCEEDED although the buffer was not
    // written, so callers must compare the result with 0.
    if (index == 0)
        return 1;
    if (index >= m_rows.size())
        return E_INVALIDARG;
    const std::wstring& folder = m_rows[index].folder;
    // The size in chars includes the terminator: a folder of 10 characters needs 11. A short
    // buffer is refused rather than given a cut path.
    if (folder.empty() || chars < folder.size() + 1)
        return STG_E_INVALIDNAME;
    std::wmemcpy(buffer, folder.c_str(), folder.size() + 1);
    return S_OK;
}

// Divides the free space by an estimated size per frame. The result 1 means that the space could
// not be determined; 0 means that the count was worked out, and it may still be zero frames.
STDMETHODIMP CFENNIXStores::GetRecordCapacity(DWORD index, const tagKQHwVideoStorageFormat* format, DWORD* frames)
{
    if (!format || !frames)
        return E_INVALIDARG;
    std::lock_guard hold(HalModuleLock());
    // Nothing is reported until the capacity is known: callers never read a stale count.
    *frames = 0;
    if (index == 0 || index >= m_rows.size() || !m_owner)
        return 1;
    ULONGLONG free = 0;
    if (FAILED(m_owner->GetFreeBytes(m_rows[index].folder.c_str(), &free)))
        return 1;
    // When an alpha format is set, it and not the picture format decides the frame size.
    const GUID& sized = format->format.idImageFormatAlpha != GUID_NULL ? format->format.idImageFormatAlpha
                                                                       : format->format.idImageFormat;
    ULONG frameSize = 0;
    if (FAILED(KQHWComputeBufferSize(static_cast<LONG>(format->format.dwWidth),
                                     static_cast<LONG>(format->format.dwHeight), sized, &frameSize)) ||
        frameSize == 0)
        frameSize = kDefaultFrameBytes;
    // Returning here also keeps the unsigned subtraction below from wrapping to a huge number on a
    // nearly full volume.
    if (free < kCapacityReserve)
        return 0;
    free -= kCapacityReserve;
    ULONGLONG perFrame = 0;
    const DWORD id = format->vcid;
    if (id == 1) {
        perFrame = RoundUp(frameSize, kCapacityReserve);
    } else {
        // The cast drops the fraction, so a ratio of 2.5 counts as 2. The same field is read as a
        // data rate or as a compression ratio, depending on the flag tested next.
        const auto rate = static_cast<LONGLONG>(format->dRatio);
        if (format->dwFromProject & KQHWCOMP_DATARATE) {
            const double frameRate = format->format.dFrameRate;
            // Bits per second become bytes per frame: 50000000 at 25 frames per second gives
            // 50000000 / (25 * 8) = 250000. A frame rate of zero gives 0, which ends below with no
            // frames.
            perFrame = frameRate > 0 ? static_cast<ULONGLONG>(static_cast<double>(rate) / (frameRate * 8)) : 0;
        } else {
            const LONGLONG ratio = rate == 0 ? 1 : rate;
            if (KSIsVcIDYUVPacked(id)) {
                // A frame of 699840 bytes becomes 437400 after the division, and 442368 once
                // rounded up to 54 units of 8192.
                perFrame = RoundUp(static_cast<ULONGLONG>(std::ceil(frameSize / 1.6)), kCapacityReserve);
            } else if (KSIsVcIDRGBPacked(id)) {
                // The width is widened first so that the product is formed in 64 bits. For 1920 by
                // 1080 the 8294400 bytes round up to 8298496; with alpha, a third of that, rounded
                // up to 2768896, is added, which makes 11067392.
                const ULONGLONG rgb = RoundUp(
                    static_cast<ULONGLONG>(format->format.dwWidth) * format->format.dwHeight * 4, kCapacityReserve);
                perFrame = rgb;
                if (format->format.idImageFormatAlpha != GUID_NULL)
                    perFrame += RoundUp(rgb / 3, kCapacityReserve);
            } else {
                // Zero was already replaced by 1 and a negative ratio is treated as 1, so the
                // divisor is at least 1.
                perFrame = frameSize / static_cast<ULONGLONG>(ratio > 0 ? ratio : 1);
            }
        }
    }
    // Guards the division below. Besides a missing frame rate, a ratio larger than the frame size
    // also leads here.
    if (perFrame == 0)
        return 0;
    // Whole frames only: a frame that does not fit is not counted.
    const ULONGLONG fit = free / perFrame;
    const double divisor = m_owner->FrameDivisor();
    if (divisor == 0)
        return 0;
    *frames = static_cast<DWORD>(std::min<double>(static_cast<double>(fit) / divisor, 0xFFFFFFFFu));
    return 0;
}

STDMETHODIMP CFENNIXStores::GetStreamFactor(DWORD value, DWORD* result)
{
    // The value is checked for its range of 1 to 99 but does not influence the answer.
    if (value < 1 || value > 99 || !result)
        return E_INVALIDARG;
    *result = 1;
    return S_OK;
}

// Copies one file and reports progress over the whole job: startDone is the number of bytes
// already copied by earlier files. The flag in created becomes true only after the commit, so the
// caller can delete exactly the files that this call made.
HRESULT CFENNIXStores::CopyOneFile(const std::wstring& from, const std::wstring& to, ULONGLONG startDone, bool* created)
{
    *created = false;
    std::string source;
    std::string target;
    DWORD error = 0;
    if (!platform::ToNativePath(from, source, error) || !platform::ToNativePath(to, target, error))
        return StorageErrorOf(error ? error : ERROR_PATH_NOT_FOUND);
    // Tested before any data is read, and again before the commit, because a long copy leaves time
    // for another process to create the target.
    if (::access(target.c_str(), F_OK) == 0)
        return STG_E_FILEALREADYEXISTS;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return StorageErrorOf(ERROR_FILE_NOT_FOUND);
    // The copy is written into a partial file this call makes, and only through it.
    platform::WholeFileWriter out(to, -1, 0644);
    if (!out.Good()) {
        ::close(in);
        // Only for EINVAL is the writer's own error passed on; other failures to create the
        // partial file are reported as access denied.
        return StorageErrorOf(out.Failure() == EINVAL ? out.Error() : ERROR_ACCESS_DENIED);
    }
    HRESULT hr = S_OK;
    std::vector<char> chunk(1 << 20);
    ULONGLONG done = startDone;
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0) {
            hr = StorageErrorOf(ERROR_READ_FAULT);
            break;
        }
        if (got == 0)
            break;
        if (!out.Write(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
            hr = StorageErrorOf(ERROR_DISK_FULL);
            break;
        }
        // Continues from startDone: after an alpha file of 3000000 bytes, the first full chunk of
        // the colour file reports 4048576.
        done += static_cast<ULONGLONG>(got);
        m_copyDone = done;
        // A non-zero answer from the callback cancels the copy, which then ends without a commit.
        // The callback runs while CopyMediaFiles holds the module lock, so other threads wait on
        // it; the lock is recursive, so calls on the same thread pass.
        if (m_progress && m_progress->Progress(1, m_copyTotal, done) != 0) {
            hr = E_ABORT;
            break;
        }
    }
    ::close(in);
    if (SUCCEEDED(hr) && ::access(target.c_str(), F_OK) == 0)
        hr = STG_E_FILEALREADYEXISTS;
    if (SUCCEEDED(hr) && !out.Commit())
        hr = StorageErrorOf(GetLastError());
    if (FAILED(hr))
        return hr;
    *created = true;
    return S_OK;
}

STDMETHODIMP CFENNIXStores::CopyMediaFiles(DWORD fromStore, const wchar_t* name, DWORD toStore, const wchar_t* newName,
                                           IUnknown* progress)
{
    if (!name || !newName)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    if (toStore >= m_rows.size())
        return E_INVALIDARG;
    if (m_rows[toStore].readOnly)
        return STG_E_DISKISWRITEPROTECTED;
    // A source index outside the table asks for a search: the first store after the default row
    // that knows the name is taken.
    if (fromStore >= m_rows.size()) {
        if (m_rows.size() < 2)
            return STG_E_FILENOTFOUND;
        // The table size serves as the "not found" mark, since it can never be a valid index.
        fromStore = static_cast<DWORD>(m_rows.size());
        for (DWORD i = 1; i < m_rows.size(); ++i) {
            if (FAILED(EnsureStore(i)))
                continue;
            DWORD planes = 0;
            if (m_rows[i].store->QueryMediaFiles(name, &planes) == S_OK) {
                fromStore = i;
                break;
            }
        }
        if (fromStore >= m_rows.size())
            return STG_E_FILENOTFOUND;
    }
    // These refer into the table's own rows, so no row may be added or removed until the copy has
    // ended.
    const std::wstring& source = m_rows[fromStore].folder;
    const std::wstring& target = m_rows[toStore].folder;
    ULONGLONG alphaBytes = 0;
    ULONGLONG colourBytes = 0;
    const wchar_t* alphaSuffix = nullptr;
    // The first suffix that exists wins, here and in the colour list below, so at most one alpha
    // and one colour file are copied. The suffix carries over: "clip" + "a.gen" becomes "new" +
    // "a.gen".
    for (const wchar_t* suffix : {L"a.gen", L"y.mxf"}) {
        if (MediaFileSize((source + name + suffix).c_str(), &alphaBytes) == 0) {
            alphaSuffix = suffix;
            break;
        }
    }
    const wchar_t* colourSuffix = nullptr;
    for (const wchar_t* suffix : {L"cmp.gen", L"cmp.mxf", L".mxf", L".omf"}) {
        if (MediaFileSize((source + name + suffix).c_str(), &colourBytes) == 0) {
            colourSuffix = suffix;
            break;
        }
    }
    if (!alphaSuffix && !colourSuffix)
        return STG_E_FILENOTFOUND;
    ULONGLONG ignored = 0;
    const bool alphaThere = alphaSuffix && MediaFileSize((target + newName + alphaSuffix).c_str(), &ignored) == 0;
    const bool colourThere = colourSuffix && MediaFileSize((target + newName + colourSuffix).c_str(), &ignored) == 0;
    // Any existing target refuses the copy before anything is written.
    if (alphaThere || colourThere)
        return STG_E_FILEALREADYEXISTS;

    m_progress = nullptr;
    // An object that does not offer the progress interface is no error: the pointer stays null and
    // the copy runs without reports.
    if (progress)
        progress->QueryInterface(IID_IKQHwProgress, reinterpret_cast<void**>(&m_progress));
    // The total must be set before the first CopyOneFile, which reports its progress against it.
    m_copyTotal = alphaBytes + colourBytes;
    m_copyDone = 0;
    HRESULT hr = S_OK;
    std::vector<std::wstring> created;
    if (alphaSuffix) {
        bool made = false;
        hr = CopyOneFile(source + name + alphaSuffix, target + newName + alphaSuffix, 0, &made);
        if (made)
            created.push_back(target + newName + alphaSuffix);
    }
    if (SUCCEEDED(hr) && colourSuffix) {
        bool made = false;
        hr = CopyOneFile(source + name + colourSuffix, target + newName + colourSuffix, alphaBytes, &made);
        if (made)
            created.push_back(target + newName + colourSuffix);
    }
    // The copy is all or nothing: if the colour file fails, an alpha file already finished is
    // removed too. Only paths recorded as created are deleted.
    if (FAILED(hr)) {
        for (const std::wstring& path : created)
            DeleteFileW(path.c_str());
    }
    if (m_progress) {
        m_progress->Release();
        m_progress = nullptr;
    }
    return hr;
}

STDMETHODIMP CFENNIXStores::SplitMediaFile(const tagKQHwSplitRequest* request)
{
    if (!request)
        return E_POINTER;
    // The clearing is done on a copy, so the caller's request stays untouched while
    // SplitMediaFileEx sees no extended settings.
    tagKQHwSplitRequest plain = *request;
    plain.quality = nullptr;
    plain.dataSource = nullptr;
    plain.clipInfos = nullptr;
    plain.clipInfoCount = 0;
    return SplitMediaFileEx(&plain);
}

// Walks the table once in a circle, beginning where the name was last found. The callback may
// change the format it is given, and what it leaves there on a hit is cached with the index. It
// takes no lock itself; the callers here hold it.
LONG CFENNIXStores::SearchStores(const wchar_t* name, const std::function<bool(DWORD, GUID&)>& holds)
{
    // This creates an entry for a name not seen before. The erase at the end removes it again when
    // no store holds the name, so misses are not remembered.
    CacheEntry& entry = m_nameCache[name];
    DWORD start = 0;
    GUID current{};
    // The table may have shrunk since the entry was written; an index past its end is ignored and
    // the search begins at row 0.
    if (entry.index < m_rows.size()) {
        start = entry.index;
        current = entry.fileFormat;
    }
    const DWORD rows = static_cast<DWORD>(m_rows.size());
    for (DWORD step = 0; step < rows; ++step) {
        // With 4 rows and a cached index of 2, the order is 2, 3, 0, 1.
        const DWORD i = (start + step) % rows;
        if (FAILED(EnsureStore(i)))
            continue;
        if (current == GUID_NULL)
            current = m_rows[i].fileFormat;
        if (holds(i, current)) {
            entry.index = i;
            entry.fileFormat = current;
            return static_cast<LONG>(i);
        }
        // The format tried belonged to this row; clearing it makes the next row start with its
        // own.
        current = GUID_NULL;
    }
    m_nameCache.erase(name);
    return -1;
}

STDMETHODIMP CFENNIXStores::OpenMediaFile(const wchar_t* name, DWORD openFlags, DWORD planes, DWORD, DWORD,
                                          DWORD* gotPlanes, const tagKQHwVideoStorageFormat* format, IKQHwClip** file)
{
    if (!name || !gotPlanes || !file)
        return E_INVALIDARG;
    *file = nullptr;
    *gotPlanes = 0;
    std::lock_guard hold(HalModuleLock());
    if (m_rows.empty())
        return STG_E_FILENOTFOUND;
    // Holds the result of the last attempt, so a hit returns the store's own success code. When no
    // store opens the file, the individual errors are dropped in favour of "file not found".
    HRESULT opened = STG_E_FILENOTFOUND;
    const LONG index = SearchStores(name, [&](DWORD i, GUID& fileFormat) {
        opened = m_rows[i].store->OpenMediaFile(name, openFlags, planes, gotPlanes, format, file, fileFormat);
        return SUCCEEDED(opened);
    });
    return index < 0 ? STG_E_FILENOTFOUND : opened;
}

HRESULT CFENNIXStores::FindMediaStore(const wchar_t* name, DWORD* planes, GUID* fileFormat, DWORD* index,
                                      wchar_t* colourName, wchar_t* alphaName, DWORD chars)
{
    // Callers outside this class come without the lock: the table and the
    // name cache may change under them otherwise.
    std::lock_guard hold(HalModuleLock());
    if (m_rows.empty())
        return STG_E_FILENOTFOUND;
    // Not initialised, and read only after ResolveName has answered 0. The search stops at the
    // first hit, so afterwards they hold the names from the store that was found.
    wchar_t colour[kMediaNameChars];
    wchar_t alpha[kMediaNameChars];
    DWORD found = 0;
    const LONG at = SearchStores(name, [&](DWORD i, GUID& format) {
        found = 0;
        if (m_rows[i].store->ResolveName(name, &format, colour, alpha, nullptr) == 0) {
            if (colour[0])
                found |= KQHW_MEDIA_PLANES_PICTURE;
            if (alpha[0])
                found |= KQHW_MEDIA_PLANES_ALPHA;
        }
        if (found && fileFormat)
            *fileFormat = format;
        return found != 0;
    });
    // A positive 1 means "not found" and passes SUCCEEDED, so callers must compare with 0, as
    // FindMediaFile does.
    if (at < 0)
        return 1;
    if (planes)
        *planes = found;
    if (index)
        *index = static_cast<DWORD>(at);
    if (colourName && chars) {
        platform::CopyTextToField(colour, colourName, chars, platform::FieldFit::Cut);
    }
    if (alphaName && chars) {
        platform::CopyTextToField(alpha, alphaName, chars, platform::FieldFit::Cut);
    }
    return 0;
}

STDMETHODIMP CFENNIXStores::FindMediaFile(const wchar_t* name, DWORD* planes)
{
    if (!name)
        return E_INVALIDARG;
    // Held across the search and the row access below, so that the index found still fits the
    // table. FindMediaStore takes the recursive lock a second time.
    std::lock_guard hold(HalModuleLock());
    DWORD found = 0;
    DWORD index = 0;
    const HRESULT hr = FindMediaStore(name, &found, nullptr, &index, nullptr, nullptr, 0);
    if (hr != 0)
        return hr;
    if (planes)
        *planes = found | (m_rows[index].local ? KQHW_MEDIA_PLANES_LOCAL : 0);
    return 0;
}

// Joins the lists of all stores, the default one included, into one array. The records change
// owner: the caller frees each record's path, the record and the array.
STDMETHODIMP CFENNIXStores::EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records)
{
    if (!name || !count || !records)
        return E_POINTER;
    *count = 0;
    *records = nullptr;
    std::lock_guard hold(HalModuleLock());
    std::vector<tagKQHwMediaFileRecord*> all;
    for (DWORD i = 0; i < m_rows.size(); ++i) {
        if (FAILED(EnsureStore(i)))
            continue;
        WORD n = 0;
        tagKQHwMediaFileRecord** some = nullptr;
        if (m_rows[i].store->EnumMediaFiles(name, &n, &some) == S_OK && some) {
            all.insert(all.end(), some, some + n);
            // Only the store's array is freed; the records it pointed to now belong to the joined
            // list.
            CoTaskMemFree(some);
        }
    }
    if (all.empty())
        return S_FALSE;
    auto** array = static_cast<tagKQHwMediaFileRecord**>(CoTaskMemAlloc(all.size() * sizeof(all[0])));
    // The count is a WORD, so more than 65535 records fail as a whole instead of being cut. The
    // records gathered so far are freed, as nobody else owns them.
    if (!array || all.size() > 0xFFFF) {
        CoTaskMemFree(array);
        for (tagKQHwMediaFileRecord* record : all) {
            CoTaskMemFree(record->path);
            CoTaskMemFree(record);
        }
        return E_OUTOFMEMORY;
    }
    std::copy(all.begin(), all.end(), array);
    *count = static_cast<WORD>(all.size());
    *records = array;
    return S_OK;
}

HRESULT CFENNIXStores::CheckStoreInfo(const tagKQHalStorageDesc* info, bool modify) const
{
    if ((info->dwFieldMask & KQHW_STORE_MASK_REQUIRED) != KQHW_STORE_MASK_REQUIRED)
        return E_INVALIDARG;
    // Adding needs only the video bit, while modifying needs the exact value: a media type of 3
    // can be added but is refused for a change.
    if (modify ? info->dwMediaType != kVideoMediaType : !(info->dwMediaType & kVideoMediaType))
        return E_INVALIDARG;
    if (!IsDirectory(info->pszRootPath))
        return STG_E_PATHNOTFOUND;
    return S_OK;
}

STDMETHODIMP CFENNIXStores::AddStore(tagKQHalStorageDesc* info)
{
    if (!info)
        return E_POINTER;
    HRESULT hr = CheckStoreInfo(info, false);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(HalModuleLock());
    // Without the default row the new store would land at index 0, which other methods treat as
    // the row without a folder.
    if (m_rows.empty())
        return E_INVALIDARG;
    info->dwStorageId = static_cast<DWORD>(m_rows.size());
    // The row must be in the table before the matching end call, which recomputes the per-row
    // data. Inside a caller's own bracket the nesting goes 1, 2, 1, so that work is left to the
    // caller's last end call and runs once for many stores.
    BeginStoreChanges();
    tagFENNIXStoreRow row;
    hr = TakeAdapterAndStorage(*info, row);
    // EndStoreChanges groups rows by this volume, so it is set before the row is added.
    KQHWGetDiskVolumeIdFromPath(info->pszRootPath, &row.volume);
    TakeStoreFields(*info, row);
    row.fileFormat = info->fileFormat;
    m_rows.push_back(row);
    EndStoreChanges();
    return hr;
}

STDMETHODIMP CFENNIXStores::ModifyStore(tagKQHalStorageDesc* info)
{
    if (!info)
        return E_POINTER;
    HRESULT hr = CheckStoreInfo(info, true);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(HalModuleLock());
    if (info->dwStorageId < 1 || info->dwStorageId >= m_rows.size())
        return E_INVALIDARG;
    BeginStoreChanges();
    tagFENNIXStoreRow& row = m_rows[info->dwStorageId];
    TakeStoreFields(*info, row);
    hr = TakeAdapterAndStorage(*info, row);
    EndStoreChanges();
    return hr;
}

STDMETHODIMP CFENNIXStores::GetStoreInfo(tagKQHalStorageDesc* info)
{
    if (!info)
        return E_POINTER;
    if ((info->dwFieldMask & 0x3) != 0x3 || !(info->dwMediaType & kVideoMediaType))
        return E_INVALIDARG;
    std::lock_guard hold(HalModuleLock());
    if (info->dwStorageId < 1 || info->dwStorageId >= m_rows.size())
        return E_INVALIDARG;
    const tagFENNIXStoreRow& row = m_rows[info->dwStorageId];
    HRESULT hr = S_OK;
    // Bits 0x10, 0x4 and 0x8 ask for the name, the folder and the vendor name. The first two are
    // allocated copies that the caller frees.
    if (info->dwFieldMask & 0x10) {
        info->pszText2 = TaskCopy(row.name);
        if (!info->pszText2)
            return E_OUTOFMEMORY;
    }
    if (info->dwFieldMask & 0x4) {
        info->pszRootPath = TaskCopy(row.folder);
        if (!info->pszRootPath)
            return E_OUTOFMEMORY;
    }
    if (info->dwFieldMask & 0x8) {
        wchar_t* vendor = nullptr;
        hr = KQGetActiveHalVendorName(1, 9, &vendor);
        if (FAILED(hr)) {
            // A missing vendor name does not stop the call: its bit is cleared, the remaining
            // fields are still filled, and the error is returned at the end.
            info->dwFieldMask &= ~0x8u;
            info->pszText1 = nullptr;
        } else {
            info->pszText1 = vendor;
        }
    }
    info->bPrimary = row.local;
    info->bExcluded = row.readOnly;
    info->dwExtraFlag = row.extraFlag;
    info->fileFormat = row.fileFormat;
    info->dwCapabilities = row.storageFileTypes;
    info->dwStorageValue1 = row.adapter;
    info->dwStorageValue2 = row.storage;
    info->dwFieldMask |= 0xEB80;
    return hr;
}

STDMETHODIMP CFENNIXStores::RemoveAllStores()
{
    std::lock_guard hold(HalModuleLock());
    if (m_owner)
        m_owner->ReleaseAllBitmapEntries();
    // Row 0 stays, as the other methods need it. Removing from the back keeps the indexes of the
    // remaining rows unchanged.
    while (m_rows.size() > 1) {
        if (m_rows.back().store)
            m_rows.back().store->Release();
        m_rows.pop_back();
    }
    return S_OK;
}

STDMETHODIMP CFENNIXStores::BeginStoreChanges()
{
    std::lock_guard hold(HalModuleLock());
    // The result is the new depth and not a plain S_OK, so it is positive on success.
    return ++m_changeNesting;
}

STDMETHODIMP CFENNIXStores::EndStoreChanges()
{
    std::lock_guard hold(HalModuleLock());
    // Inner calls return the depth that is left and do nothing else. An end call without a begin
    // finds 0, does the work and leaves the depth at 0.
    if (m_changeNesting > 0 && --m_changeNesting > 0)
        return m_changeNesting;
    m_changeNesting = 0;
    // Cached indexes and formats may no longer match the changed rows.
    m_nameCache.clear();
    if (m_owner)
        m_owner->OnStoresChanged();
    UpdateStreamCounts();
    for (size_t i = 1; i < m_rows.size(); ++i) {
        for (size_t j = i + 1; j < m_rows.size(); ++j) {
            // Only rows still at -1 are set, so the lowest index wins: if rows 1, 2 and 3 share a
            // volume, both 2 and 3 get 1, and the pass for row 2 leaves row 3 alone.
            if (m_rows[j].volume == m_rows[i].volume && m_rows[j].firstOnVolume == -1)
                m_rows[j].firstOnVolume = static_cast<LONG>(i);
        }
    }
    return 0;
}

STDMETHODIMP CFENNIXStores::FindOpenClip(const wchar_t* videoPath, const wchar_t* alphaPath, DWORD index, DWORD planes,
                                         IKQHwClip** clip)
{
    // A store object that was not made yet cannot have an open clip, so none is created for the
    // question. The answer 1 is positive and must be compared with 0.
    if (index >= m_rows.size() || !m_rows[index].store)
        return 1;
    return m_rows[index].store->FindOpenClip(videoPath, alphaPath, index, planes, clip);
}

// Picks entries from the hardware's stream table by picture kind, compression id and channel size.
// The first count uses positions 1 to 6, the second the matching positions 7 to 12, sized by the
// associated separate alpha format. A null format means the owner's current one.
HRESULT CFENNIXStores::GetMaxStreamsForFormat(DWORD adapter, DWORD storage, const tagKQHwVideoStorageFormat* format,
                                              DWORD* count, DWORD* secondCount)
{
    if (!count || !secondCount)
        return E_POINTER;
    tagKQHwVideoStorageFormat current{};
    if (!format) {
        current.dwSize = sizeof current;
        if (!m_owner || FAILED(m_owner->GetStorageFormat(&current)))
            return E_FAIL;
        format = &current;
    }
    STREAMS_SIZING sizing;
    std::memset(&sizing, 0xEF, sizeof sizing);
    const HRESULT hr = KQHWGetMaxStream(adapter, storage, &sizing);
    if (FAILED(hr)) {
        *count = *secondCount = 0;
        return hr;
    }
    // Positions are counted from 1: position 1 is streams[0].
    auto at = [&](int position) { return static_cast<DWORD>(sizing.streams[position - 1]); };
    const LONG kind = format->format.videoConfig;
    const DWORD id = format->vcid;
    const DWORD flags = format->format.dwAttributes;
    DWORD c = vemtGetChannelSizeFromFormat(format->format.idImageFormat);
    // A channel size of 0 is treated as 1, which also keeps bySize from dividing by zero; the
    // alpha size below gets the same treatment.
    if (c == 0)
        c = 1;
    GUID alphaFormat{};
    vemtFindAssociateSeparateAlphaFormat(format->format.idImageFormat, &alphaFormat);
    DWORD ca = alphaFormat != GUID_NULL ? vemtGetChannelSizeFromFormat(alphaFormat) : 0;
    if (ca == 0)
        ca = 1;
    // Sizes 1 and 2 have their own table entries; a larger size divides the first one, so an entry
    // of 12 with size 4 gives 3.
    auto bySize = [&](int one, int two, DWORD size) {
        return size == 1 ? at(one) : size == 2 ? at(two) : at(one) / size;
    };
    // Both bits of 0x41 must be set, along with the owner's capability bit. Such an HD format is
    // then counted by the NTSC and PAL positions instead of the HD ones.
    const bool hdTen = kind == KQVC_HD && (flags & 0x41) == 0x41 && m_owner && (m_owner->CapabilityFlags() & 0x400);
    if (kind == KQVC_NTSC || kind == KQVC_PAL || hdTen) {
        if (id == 1) {
            *count = bySize(1, 2, c);
            *secondCount = bySize(7, 8, ca);
        } else if (KSIsVcIDPacked(id)) {
            *count = at(2);
            *secondCount = at(8);
        } else {
            *count = at(3);
            *secondCount = at(9);
        }
    } else if (kind == KQVC_Custom || (flags & 0x1000)) {
        // In this branch and the film one the table only decides whether a stream is possible: an
        // entry of 6 gives 1, an entry of 0 gives 0.
        const bool narrow = format->format.dwWidth <= 720;
        *count = (narrow ? at(1) : at(4)) != 0;
        *secondCount = (narrow ? at(7) : at(10)) != 0;
    } else if (kind == KQVC_Film) {
        *count = at(4) != 0;
        *secondCount = at(10) != 0;
    } else if (kind == KQVC_HD) {
        const bool rgb = vemtIsFormatRGB(format->format.idImageFormat) != 0;
        if (id == 1 && rgb) {
            *count = at(4) != 0;
            *secondCount = at(10) != 0;
        } else if (id == 1) {
            *count = bySize(4, 5, c);
            *secondCount = bySize(10, 11, ca);
        } else if (KSIsVcIDPacked(id)) {
            *count = at(5);
            *secondCount = at(11);
        } else if (rgb) {
            *count = *secondCount = 0;
        } else {
            *count = at(6);
            *secondCount = at(12);
        }
    } else {
        *count = *secondCount = 1;
    }
    // Applied after the table so that it overrides whatever was chosen for the first count; the
    // second count is left alone.
    if (storage == 0x1000000 && KSIsVcIDVORN_HD_X(id))
        *count = 1;
    return S_OK;
}

void CFENNIXStores::UpdateStreamCounts()
{
    for (size_t i = 1; i < m_rows.size(); ++i) {
        tagFENNIXStoreRow& row = m_rows[i];
        // The null format makes the counts follow the owner's current format. On failure, which
        // includes having no owner, both counts take the default, so a row is not left half
        // updated.
        if (FAILED(GetMaxStreamsForFormat(row.adapter, row.storage, nullptr, &row.streamCount, &row.secondStreamCount)))
            row.streamCount = row.secondStreamCount = m_defaultStreams;
        uint32_t bus = 0;
        row.busInfo = FAILED(KQHWGetAdapterBusInfo(row.adapter, 0, &bus)) ? 0 : bus;
    }
}

// Gives the highest first count among the matching rows, or 0 if none match. A null folder matches
// all rows, and a row with an empty folder matches any request. The folder must end with a
// separator, as the rows store it that way.
DWORD CFENNIXStores::GetMaxStreamCount(const wchar_t* folder)
{
    DWORD best = 0;
    for (const tagFENNIXStoreRow& row : m_rows) {
        if (!folder || row.folder.empty() || platform::CompareNoCase(row.folder, folder) == 0)
            best = std::max(best, row.streamCount);
    }
    return best;
}

BOOL CFENNIXStores::FindStoreByPath(const wchar_t* path, DWORD* index, BOOL sameVolumeVideo)
{
    if (index)
        *index = 0;
    if (!path)
        return FALSE;
    // The first match in table order wins, even with nested folders: if store 1 is "/media/" and
    // store 2 is "/media/sub/", a file in "/media/sub/" gives 1.
    for (DWORD i = 1; i < m_rows.size(); ++i) {
        if (!FolderHolds(m_rows[i].folder, path))
            continue;
        DWORD found = i;
        if (sameVolumeVideo)
            found = VideoStoreOnVolumeOf(m_rows, i);
        if (index)
            *index = found;
        return TRUE;
    }
    return FALSE;
}

BOOL CFENNIXStores::GetStoreOfMedia(IKQHwVideoClip* source, const void* description, BOOL sameVolumeVideo, DWORD* index)
{
    if (!index)
        return FALSE;
    *index = 0;
    DWORD found = 0;
    HRESULT hr = E_FAIL;
    // A clip takes precedence over a description. With neither, or a description but no owner, the
    // preset failure leads to FALSE.
    if (source)
        hr = source->GetStoreIndex(&found);
    else if (m_owner && description)
        hr = m_owner->LookupStoreOfMedia(description, &found);
    if (FAILED(hr) || found >= m_rows.size())
        return FALSE;
    // Index 0 is a valid answer but is not moved to another store on the volume.
    if (sameVolumeVideo && found > 0)
        found = VideoStoreOnVolumeOf(m_rows, found);
    *index = found;
    return TRUE;
}

HRESULT CFENNIXStores::OpenMediaFileIn(const wchar_t* name, DWORD index, IKQHwFileParser** file, BOOL* found)
{
    // Does not create a missing store object, unlike GetStore; the positive 1 reports that there
    // is none. ReleaseMediaFileIn answers the same way.
    if (index >= m_rows.size() || !m_rows[index].store)
        return 1;
    return m_rows[index].store->GetOrCreate(name, file, found);
}

HRESULT CFENNIXStores::ReleaseMediaFileIn(const wchar_t* name, DWORD index)
{
    if (index >= m_rows.size() || !m_rows[index].store)
        return 1;
    return m_rows[index].store->ReleaseMediaFile(name);
}

HRESULT CFENNIXStores::ShowMediaFile(IKQHwFileParser* file, const wchar_t* path, BOOL open)
{
    if (!path)
        return E_POINTER;
    const DWORD attributes = GetFileAttributesW(path);
    // Only these two attributes are removed and the others are kept. A missing file is not an
    // error at this point; it can only show up when the parser opens it.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(path, attributes & ~(FILE_ATTRIBUTE_HIDDEN | kNotContentIndexed));
    if (!open)
        return 0;
    // The parser is needed only for opening, so ShowNumberedMediaFiles may pass a null one with
    // open set to FALSE.
    if (!file)
        return E_POINTER;
    return file->Open(path, KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0);
}

HRESULT CFENNIXStores::ShowNumberedMediaFiles(IKQHwFileParser* colourFile, const wchar_t* colourName,
                                              IKQHwFileParser* alphaFile, const wchar_t* alphaName)
{
    const bool colour = colourName && *colourName;
    const std::wstring name = colour ? colourName : (alphaName ? alphaName : L"");
    if (name.find(L"#0000") == std::wstring::npos)
        return S_OK;
    // Cuts the four digits and the suffix: "clip#0000cmp.gen" loses 11 characters,
    // "clip#0000a.gen" loses 9, and both leave "clip#". The star then matches the colour and the
    // alpha files of the whole series.
    const size_t cut = colour ? 11 : 9;
    if (name.size() < cut)
        return S_OK;
    const std::wstring pattern = name.substr(0, name.size() - cut) + L"*";
    const size_t slash = pattern.find_last_of(platform::kPathSeparator);
    // The search returns bare file names, so the folder is kept with its separator to be put in
    // front of each one.
    const std::wstring folder = slash == std::wstring::npos ? L"" : pattern.substr(0, slash + 1);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return S_OK;
    HRESULT hr = S_OK;
    do {
        const std::wstring path = folder + data.cFileName;
        // The last five characters tell alpha files apart; whatever else the pattern matches is
        // handled as colour.
        const bool isAlpha = path.size() >= 5 && path.compare(path.size() - 5, 5, L"a.gen") == 0;
        hr = ShowMediaFile(isAlpha ? alphaFile : colourFile, path.c_str(), FALSE);
    } while (SUCCEEDED(hr) && FindNextFileW(find, &data));
    FindClose(find);
    return hr;
}

} // namespace fennix
