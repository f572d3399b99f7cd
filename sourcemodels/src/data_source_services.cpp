// Services on data-source records (copy, media present, still image, file
// lists) and the data-source enumerator.
#include "hardware_stores.h"

#include <ovt/enumerators.h>
#include <ovt/storage_paths.h>
#include <ovt/tc_data_sources.h>

#include <corbel/file_list.h>
#include <corbel/file_paths.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/media_stores.h>

#include <platform/file.h>

#include <string>

namespace {

inline constexpr const GUID& CLSID_OvtHwVideoStorageParser = KQHW_FILE_FORMAT_GEN;
inline constexpr const GUID& CLSID_OvtHwAudioStorageParser = CLSID_KQHwAudioStorageFile;

// Size in characters, terminator included, of the buffers passed to the path functions below.
constexpr ULONG kMaxPath = 260;

bool HasAttributes(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Whether the file at `path` (a name in storage `storageId` of the current
// project when the identifier is a project storage's) exists.
HRESULT TestFile(const wchar_t* path, ULONG storageId, bool examineNetwork)
{
    std::wstring resolved = path;
    if (storageId >= OVT_STG_PROJECT_DATA) {
        wchar_t buffer[kMaxPath];
        const HRESULT hr = OvtGetProjLocalStgPath(buffer, kMaxPath, nullptr, storageId, path);
        if (FAILED(hr))
            return hr;
        resolved = buffer;
    }
    // The check runs on the resolved path, because a plain name in a project storage may turn out
    // to lie on the network. S_FALSE says that the file was not examined, as opposed to
    // OVT_S_DATA_NOT_PRESENT.
    if (!examineNetwork && KQIsNetworkPath(resolved.c_str()))
        return S_FALSE;
    return HasAttributes(resolved.c_str()) ? S_OK : OVT_S_DATA_NOT_PRESENT;
}

// Stops at the first missing file, so S_OK means that all files were found; an empty list gives
// S_OK too. Each name is resolved through the project storage when the identifier calls for it, as
// in TestFile.
HRESULT TestSequence(IKQFileList* list, ULONG storageId)
{
    const ULONG count = list->GetFileCount();
    for (ULONG i = 0; i < count; ++i) {
        BSTR name = list->GetFileName(i);
        if (!name)
            return E_FAIL;
        // Copied so that the BSTR can be freed at once, before any of the early returns below.
        std::wstring path = name;
        SysFreeString(name);
        if (storageId >= OVT_STG_PROJECT_DATA) {
            wchar_t buffer[kMaxPath];
            if (FAILED(OvtGetProjLocalStgPath(buffer, kMaxPath, nullptr, storageId, path.c_str())))
                return E_FAIL;
            path = buffer;
        }
        if (!HasAttributes(path.c_str()))
            return OVT_S_DATA_NOT_PRESENT;
    }
    return S_OK;
}

// A file on a hardware storage: asked of the store that the storage
// identifier numbers in the hardware video or audio control's store set.
HRESULT TestHardwareFile(const OVT_TCDATASOURCE_FILEINFO& file)
{
    // The parser class of the entry tells whether the video stores (1) or the audio stores (2) are
    // asked. Any other class gives E_NOTIMPL.
    ULONG channelType = 0;
    if (file.parserClass == CLSID_OvtHwVideoStorageParser)
        channelType = 1;
    else if (file.parserClass == CLSID_OvtHwAudioStorageParser)
        channelType = 2;
    else
        return E_NOTIMPL;
    IKQHwMediaStores* stores = nullptr;
    HRESULT hr = ovt::detail::HardwareStores(channelType, &stores);
    if (FAILED(hr) || !stores)
        return FAILED(hr) ? hr : OVT_E_HW_STORAGE_UNREACHABLE;
    IKQHwMediaStore* store = nullptr;
    hr = stores->GetStore(file.dataStorageInfo, &store);
    stores->Release();
    // Lack of memory is passed on as it is; other failures, and a success without a store, count
    // as an unreachable storage.
    if (FAILED(hr) || !store)
        return hr == E_OUTOFMEMORY ? hr : OVT_E_HW_STORAGE_UNREACHABLE;
    DWORD planes = 0;
    hr = store->QueryMediaFiles(static_cast<const wchar_t*>(file.payload), &planes);
    store->Release();
    // Only S_OK itself means present. Another success code, such as S_FALSE, falls through to
    // OVT_S_DATA_NOT_PRESENT.
    if (hr == S_OK)
        return S_OK;
    return hr == E_OUTOFMEMORY ? hr : OVT_S_DATA_NOT_PRESENT;
}

} // namespace

// The destination is treated as uninitialised: its former contents are overwritten and not freed,
// so a record in use must be released first. It must also not be the source, which the clearing
// would wipe before the copy.
HRESULT OvtCopyDataSource(OVT_TCDATASOURCE* destination, OVT_TCDATASOURCE* source)
{
    if (!destination || !source)
        return E_POINTER;
    *destination = OVT_TCDATASOURCE{};
    return OvtCopyDataSourceRecord(*destination, *source);
}

// OVT_S_DATA_NOT_PRESENT means looked for and not found, while S_FALSE means that no check was
// made, for instance without a payload. Both are success codes, so callers have to compare with
// S_OK.
HRESULT OvtIsDataPresent(OVT_TCDATASOURCE_FILEINFO* file, int examineNetwork)
{
    if (!file)
        return E_POINTER;
    if (!file->payload)
        return S_FALSE;
    switch (file->storageType) {
    case OVT_DATASTG_FILE:
        // A single file can be looked up by an absolute path or a name in a project storage; other
        // identifiers give no path to test.
        if (file->dataStorageInfo != OVT_STG_ABSOLUTE && file->dataStorageInfo < OVT_STG_PROJECT_DATA)
            return S_FALSE;
        return TestFile(static_cast<const wchar_t*>(file->payload), file->dataStorageInfo, examineNetwork != 0);
    case OVT_DATASTG_FILESEQUENCE: return TestSequence(static_cast<IKQFileList*>(file->payload), file->dataStorageInfo);
    case OVT_DATASTG_HARDWAREFILE: return TestHardwareFile(*file);
    default: return S_FALSE;
    }
}

// Only a record with exactly one span, of video, can be a still. The supplied length decides
// first; failing that, the still flag of a single file entry does. Other records give S_OK with
// still set to FALSE.
HRESULT OvtIsStillImage(OVT_TCDATASOURCE* dataSource, int* still)
{
    if (!dataSource || !still)
        return E_POINTER;
    *still = FALSE;
    if (dataSource->spanCount != 1)
        return S_OK;
    if (!dataSource->spans)
        return E_POINTER;
    const OVT_TCCHANNELSPAN& span = dataSource->spans[0];
    if (span.channel.type != OVT_CHANNELTYPE_VIDEO)
        return S_OK;
    if (OvtIsStillLength(span.suppliedLength)) {
        *still = TRUE;
        return S_OK;
    }
    if (dataSource->fileInfoCount != 1)
        return S_OK;
    if (!dataSource->fileInfos)
        return E_POINTER;
    *still = (dataSource->fileInfos[0].filePlaneBits & OVT_FILEPLANE_STILL) ? TRUE : FALSE;
    return S_OK;
}

// Returns a clone whose root directory is taken from the first file, leaving the source list as it
// is. The caller receives the clone and has to release it.
HRESULT OvtResolveFileList(OVT_DATASTGTYPE storageType, void* source, ULONG storageId, IKQFileList** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (storageType != OVT_DATASTG_FILESEQUENCE || !source)
        return E_INVALIDARG;
    auto* list = static_cast<IKQFileList*>(source);
    if (list->GetFileCount() == 0)
        return E_FAIL;
    BSTR first = list->GetFileName(0);
    if (!first)
        return E_FAIL;
    std::wstring path = first;
    SysFreeString(first);
    wchar_t buffer[kMaxPath];
    // Both steps are optional: if the project storage or the local path cannot be resolved, the
    // path found so far is kept.
    if (storageId >= OVT_STG_PROJECT_DATA &&
        SUCCEEDED(OvtGetProjLocalStgPath(buffer, kMaxPath, nullptr, storageId, path.c_str())))
        path = buffer;
    if (SUCCEEDED(KQGetLocalPathName(path.c_str(), buffer, kMaxPath)))
        path = buffer;
    const size_t separator = path.find_last_of(platform::kPathSeparator);
    // The root keeps its closing separator: with the last one at index 8, the first nine
    // characters remain. A path without a separator gives an empty root.
    const std::wstring root = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
    IKQFileList* clone = nullptr;
    const HRESULT hr = KQCloneFileList(list, &clone);
    if (FAILED(hr))
        return hr;
    KQSetFileListRootDir(clone, root.c_str());
    *result = clone;
    return hr;
}

// ---- CKqDataSourceEnumerator ----

CKqDataSourceEnumerator::~CKqDataSourceEnumerator()
{
    for (CTCDataSource* item : m_items)
        delete item;
}

// Takes ownership of a non-null item even on failure: if the list cannot grow, the item is deleted
// here, so the caller must not delete it again.
HRESULT CKqDataSourceEnumerator::Add(CTCDataSource* dataSource)
{
    if (!dataSource)
        return E_POINTER;
    try {
        m_items.push_back(dataSource);
    } catch (const std::bad_alloc&) {
        delete dataSource;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKqDataSourceEnumerator::Next(ULONG count, OVT_TCDATASOURCE* items, ULONG* fetched)
{
    // Without fetched the caller could not learn of a partial result, so it may be null only when
    // one item is asked for.
    if (count == 0 || !items || (!fetched && count > 1))
        return E_INVALIDARG;
    ULONG handed = 0;
    HRESULT hr = S_OK;
    while (handed < count && m_cursor < m_items.size()) {
        OVT_TCDATASOURCE* copy = m_items[m_cursor]->CopyRecordOut(hr);
        if (!copy)
            break;
        // The caller takes over the copy's contents.
        items[handed++] = *copy;
        *copy = OVT_TCDATASOURCE{};
        // The cursor moves only after an item is handed over, so after a failed copy the next call
        // tries the same item again.
        ++m_cursor;
    }
    if (fetched)
        *fetched = handed;
    // An error can come with items already delivered: fetched has their number, and the caller
    // owns their contents.
    if (FAILED(hr))
        return hr;
    return handed == count ? S_OK : S_FALSE;
}

STDMETHODIMP CKqDataSourceEnumerator::Skip(ULONG count)
{
    // The cursor does not exceed the size, so the subtraction cannot wrap. With 5 items and the
    // cursor at 3, skipping 2 reaches the end, while skipping 3 returns S_FALSE and moves nothing.
    if (count > m_items.size() - m_cursor)
        return S_FALSE;
    m_cursor += count;
    return S_OK;
}

STDMETHODIMP CKqDataSourceEnumerator::Reset()
{
    m_cursor = 0;
    return S_OK;
}

// The clone gets copies of all items and starts at the same position, after which the two move
// independently.
STDMETHODIMP CKqDataSourceEnumerator::Clone(IOvtEnumTCDataSources** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    CKqDataSourceEnumerator* clone = Create();
    if (!clone)
        return E_OUTOFMEMORY;
    for (const CTCDataSource* item : m_items) {
        HRESULT hr = S_OK;
        CTCDataSource* copy = item->Clone(hr);
        // A copy that Add refuses is already deleted by Add, so releasing the clone is enough. In
        // that case hr is still a success, hence the fallback to E_OUTOFMEMORY.
        if (!copy || FAILED(clone->Add(copy))) {
            clone->Release();
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
    }
    clone->m_cursor = m_cursor;
    *out = clone;
    return S_OK;
}
