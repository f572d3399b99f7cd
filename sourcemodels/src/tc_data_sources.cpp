// Data sources, the media files they share, and their stream forms.
#include <ovt/tc_data_sources.h>

#include "map_walk.h"

#include <ovt/file_deletion.h>

#include <corbel/file_list.h>
#include <corbel/persistence.h>
#include <corbel/stream_helper.h>

#include <kestral/time_value.h>

#include <platform/moniker.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr double kSpanOldNtscRate = 29.97;
// The exact NTSC rate, 30000/1001, which replaces the rounded 29.97 in loaded spans.
constexpr double kSpanNtscRate = 29.97002997002997;
// Bytes of a channel name in the older span form: 64 UTF-16 units.
constexpr ULONG kOldChannelNameBytes = 128;

// Zeroed task memory, to be freed with CoTaskMemFree. Null stands for a zero count, a size above
// 0x7FFFFFFF bytes and a failed allocation alike, so callers test for a zero count first. The
// zeroing matters: cleanup may run over records that were not filled yet, and their null pointers
// then own nothing.
template <class T> T* TaskArray(ULONG count)
{
    if (count == 0)
        return nullptr;
    if (count > 0x7FFFFFFFu / sizeof(T))
        return nullptr;
    void* memory = CoTaskMemAlloc(count * sizeof(T));
    if (memory)
        std::memset(memory, 0, count * sizeof(T));
    return static_cast<T*>(memory);
}

HRESULT PutIdList(CKQStreamHelper& out, const std::vector<ULONG>& ids)
{
    // The count is stored as a signed 16-bit value, so 32767 ids are the most a list can hold.
    if (ids.size() > 0x7FFF)
        return E_FAIL;
    out.PutInt16(static_cast<SHORT>(ids.size()));
    for (ULONG id : ids)
        out.PutUInt32(id);
    return out.GetStatus();
}

HRESULT GetIdList(CKQStreamHelper& in, std::vector<ULONG>& ids)
{
    ids.clear();
    SHORT count = 0;
    HRESULT hr = in.GetInt16(&count);
    if (FAILED(hr))
        return hr;
    // Checked before memory is reserved: a count of 100 needs 400 bytes left in the stream.
    if (count < 0 || static_cast<ULONGLONG>(count) * 4 > in.BytesLeft())
        return STG_E_READFAULT;
    ids.reserve(static_cast<size_t>(count));
    for (SHORT i = 0; i < count && SUCCEEDED(hr); ++i) {
        ULONG id = 0;
        hr = in.GetUInt32(&id);
        ids.push_back(id);
    }
    return hr;
}

// A 32-bit count read from the stream, refused when `itemBytes` each would
// not fit in what is left.
HRESULT GetCount(CKQStreamHelper& in, ULONG itemBytes, ULONG& count)
{
    HRESULT hr = in.GetUInt32(&count);
    if (FAILED(hr))
        return hr;
    // The product is formed in 64 bits. In 32 bits a count of 0x40000000 with 4 bytes each would
    // wrap to 0 and pass.
    if (static_cast<ULONGLONG>(count) * itemBytes > in.BytesLeft())
        return STG_E_READFAULT;
    return S_OK;
}

void FixOldNtsc(OVT_TCCHANNELSPAN& span)
{
    // An exact comparison is meant: only the stored constant 29.97 marks a span of the old kind,
    // and the exact rate written below keeps it from being converted twice.
    if (span.editRate != kSpanOldNtscRate)
        return;
    span.editRate = kSpanNtscRate;
    // For a still length the rate is corrected but the times stay as they are.
    if (OvtIsStillLength(span.suppliedLength))
        return;
    for (double* time : {&span.leadingTime, &span.start, &span.duration, &span.suppliedOffset, &span.suppliedLength})
        *time = KQFixOldNtscTime(*time);
}

// The storage type decides what the untyped payload points to: text for these two, a file list for
// a sequence, a moniker for a moniker. Code that copies, saves or frees a payload has to follow
// the same split.
bool IsPathType(OVT_DATASTGTYPE type)
{
    return type == OVT_DATASTG_FILE || type == OVT_DATASTG_HARDWAREFILE;
}

} // namespace

// ---- records ----

HRESULT OvtCopyFileInfoRecord(OVT_TCDATASOURCE_FILEINFO& destination, const OVT_TCDATASOURCE_FILEINFO& source)
{
    // Takes the plain fields in one go, then clears the owned pointers, so that a release after a
    // failure cannot free what belongs to the source. The destination's former contents are
    // overwritten, not released, so it must own nothing on entry.
    destination = source;
    destination.payload = nullptr;
    destination.userIds = nullptr;
    destination.userIdCount = 0;
    if (IsPathType(source.storageType)) {
        if (source.payload) {
            const auto* path = static_cast<const wchar_t*>(source.payload);
            const size_t length = std::wcslen(path) + 1;
            auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(length * sizeof(wchar_t)));
            if (!copy)
                return E_OUTOFMEMORY;
            std::memcpy(copy, path, length * sizeof(wchar_t));
            destination.payload = copy;
        }
    } else if (source.storageType == OVT_DATASTG_FILESEQUENCE || source.storageType == OVT_DATASTG_MONIKER) {
        if (source.payload) {
            // File lists and monikers are shared by reference, not duplicated. For storage types
            // other than these and the paths, the payload stays null in the copy.
            static_cast<IUnknown*>(source.payload)->AddRef();
            destination.payload = source.payload;
        }
    }
    if (source.userIds && source.userIdCount) {
        destination.userIds = TaskArray<ULONG>(source.userIdCount);
        if (!destination.userIds) {
            // Gives back the payload copied above; the user count is still 0 at this point.
            OvtReleaseFileInfoContents(destination);
            return E_OUTOFMEMORY;
        }
        std::memcpy(destination.userIds, source.userIds, source.userIdCount * sizeof(ULONG));
        destination.userIdCount = source.userIdCount;
    }
    return S_OK;
}

HRESULT OvtCopyDataSourceRecord(OVT_TCDATASOURCE& destination, const OVT_TCDATASOURCE& source)
{
    // The same pattern as for a single file record: plain fields first, owned pointers and their
    // counts cleared, then each part copied deeply. A count is set once its array exists, so the
    // release at the end matches what was really made.
    destination = source;
    destination.projectLink = nullptr;
    destination.fileInfos = nullptr;
    destination.fileInfoCount = 0;
    destination.clientData = nullptr;
    destination.clientDataSize = 0;
    destination.spans = nullptr;
    destination.spanCount = 0;
    HRESULT hr = S_OK;
    if (source.projectLink) {
        IKQProjectManager* manager = nullptr;
        hr = KQGetIKQProjectManager(&manager);
        // Success without a manager is turned into a failure, since the next step calls through
        // the pointer.
        if (SUCCEEDED(hr) && !manager)
            hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            hr = manager->CopyProjectLink(&destination.projectLink, source.projectLink);
            manager->Release();
            if (SUCCEEDED(hr) && !destination.projectLink)
                hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr) && source.fileInfos && source.fileInfoCount) {
        destination.fileInfos = TaskArray<OVT_TCDATASOURCE_FILEINFO>(source.fileInfoCount);
        if (!destination.fileInfos)
            hr = E_OUTOFMEMORY;
        for (ULONG i = 0; SUCCEEDED(hr) && i < source.fileInfoCount; ++i) {
            // A record that fails has already given back its own parts or had none yet, so leaving
            // it out of the count loses nothing.
            hr = OvtCopyFileInfoRecord(destination.fileInfos[i], source.fileInfos[i]);
            // The count covers the records copied so far, for the release.
            destination.fileInfoCount = SUCCEEDED(hr) ? i + 1 : i;
        }
    }
    if (SUCCEEDED(hr) && source.clientData && source.clientDataSize) {
        destination.clientData = static_cast<BYTE*>(CoTaskMemAlloc(source.clientDataSize));
        if (!destination.clientData)
            hr = E_OUTOFMEMORY;
        else {
            std::memcpy(destination.clientData, source.clientData, source.clientDataSize);
            destination.clientDataSize = source.clientDataSize;
        }
    }
    if (SUCCEEDED(hr) && source.spans && source.spanCount) {
        destination.spans = TaskArray<OVT_TCCHANNELSPAN>(source.spanCount);
        if (!destination.spans)
            hr = E_OUTOFMEMORY;
        else {
            // Spans hold no owned pointers, the channel name being an array inside, so a plain
            // memory copy is enough.
            std::memcpy(destination.spans, source.spans, source.spanCount * sizeof(OVT_TCCHANNELSPAN));
            destination.spanCount = source.spanCount;
        }
    }
    if (FAILED(hr))
        OvtReleaseDataSource(&destination);
    return hr;
}

HRESULT OvtSaveFileInfoRecord(IStream* stream, const OVT_TCDATASOURCE_FILEINFO& record)
{
    CKQStreamHelper out(stream);
    // The type goes first because the loader picks the form of the payload by it.
    out.PutUInt32(static_cast<ULONG>(record.storageType));
    HRESULT hr = out.GetStatus();
    if (SUCCEEDED(hr) && IsPathType(record.storageType)) {
        const auto* path = static_cast<const wchar_t*>(record.payload);
        // A null path is written with length 0 and comes back from the loader as an empty string,
        // not as null.
        const LONG length = path ? static_cast<LONG>(std::wcslen(path)) : 0;
        out.PutInt32(length);
        hr = out.PutUnicodeString(path ? path : L"", length);
    } else if (SUCCEEDED(hr) && record.storageType == OVT_DATASTG_FILESEQUENCE) {
        hr = KQSaveFileList(stream, static_cast<IKQFileList*>(record.payload), FALSE);
    } else if (SUCCEEDED(hr) && record.storageType == OVT_DATASTG_MONIKER) {
        hr = KQSaveToStream(stream, static_cast<IUnknown*>(record.payload), FALSE, 0);
    }
    if (FAILED(hr))
        return hr;
    // These fixed fields must keep the order in which OvtLoadFileInfoRecord reads them. The user
    // ids are not part of the record; CFileInfo::Save writes its own list after it.
    out.PutUInt32(record.dataStorageInfo);
    out.PutGUID(record.parserClass);
    out.PutUInt32(record.filePlaneBits);
    out.PutUInt32(record.carried[0]);
    out.PutUInt32(record.carried[1]);
    out.PutUInt32(record.fileInfoId);
    out.PutUInt32(record.userCount);
    return out.GetStatus();
}

HRESULT OvtLoadFileInfoRecord(IStream* stream, ULONG version, OVT_TCDATASOURCE_FILEINFO& record)
{
    // Frees what the record held, so it must be zeroed or valid on entry, not raw memory.
    OvtReleaseFileInfoContents(record);
    record = OVT_TCDATASOURCE_FILEINFO{};
    CKQStreamHelper in(stream);
    ULONG type = 0;
    HRESULT hr = in.GetUInt32(&type);
    if (FAILED(hr))
        return hr;
    record.storageType = static_cast<OVT_DATASTGTYPE>(type);
    if (IsPathType(record.storageType)) {
        LONG length = 0;
        hr = in.GetInt32(&length);
        // Two bytes for each unit must still be in the stream: a length of 5 needs 10 bytes, and 6
        // units are then allocated to fit the terminator. A negative length is refused before it
        // is cast to unsigned.
        if (SUCCEEDED(hr) && (length < 0 || static_cast<ULONGLONG>(length) * 2 > in.BytesLeft()))
            hr = STG_E_READFAULT;
        if (SUCCEEDED(hr)) {
            auto* path = TaskArray<wchar_t>(static_cast<ULONG>(length) + 1);
            if (!path)
                return E_OUTOFMEMORY;
            hr = in.GetUnicodeString(path, static_cast<ULONG>(length) + 1);
            // Stored even when the read failed, so that the common failure branch frees it.
            record.payload = path;
        }
    } else if (record.storageType == OVT_DATASTG_FILESEQUENCE) {
        IKQFileList* list = nullptr;
        hr = KQLoadFileList(stream, &list);
        record.payload = list;
    } else if (record.storageType == OVT_DATASTG_MONIKER) {
        IUnknown* moniker = nullptr;
        hr = KQLoadFromStream(stream, IID_IMoniker, &moniker, 0);
        record.payload = moniker;
    }
    if (SUCCEEDED(hr)) {
        in.GetUInt32(&record.dataStorageInfo);
        in.GetGUID(&record.parserClass);
        in.GetUInt32(&record.filePlaneBits);
        in.GetUInt32(&record.carried[0]);
        in.GetUInt32(&record.carried[1]);
        // Older streams have neither field. Both stay 0 from the reset above, and
        // ConvertDataSources hands out the ids later.
        if (version >= OVT_STREAM_VERSION_0104) {
            in.GetUInt32(&record.fileInfoId);
            in.GetUInt32(&record.userCount);
        }
        hr = in.GetStatus();
    }
    // On a failed read the record ends up empty, so a caller may release it again or count it in
    // an array.
    if (FAILED(hr)) {
        OvtReleaseFileInfoContents(record);
        record = OVT_TCDATASOURCE_FILEINFO{};
    }
    return hr;
}

// Frees the array as well as the contents. Records within the count must be filled or zeroed.
void OvtDeleteFileInfoRecords(ULONG count, OVT_TCDATASOURCE_FILEINFO* records)
{
    if (!records)
        return;
    for (ULONG i = 0; i < count; ++i)
        OvtReleaseFileInfoContents(records[i]);
    CoTaskMemFree(records);
}

// ---- CFileInfo ----

CFileInfo::CFileInfo() = default;

CFileInfo::CFileInfo(const OVT_TCDATASOURCE_FILEINFO& record, HRESULT& result) : m_dirty(true)
{
    // A shallow copy without the user ids, which this class keeps in m_users instead. It owns
    // nothing and needs no release. The record's userCount is copied as it stands, so a caller
    // that adds users afterwards must start it from 0.
    OVT_TCDATASOURCE_FILEINFO source = record;
    source.userIds = nullptr;
    source.userIdCount = 0;
    // A constructor has no return value, so a failed copy is reported through `result`; the caller
    // must test it and delete the object.
    result = OvtCopyFileInfoRecord(m_record, source);
}

CFileInfo::~CFileInfo()
{
    OvtReleaseFileInfoContents(m_record);
}

HRESULT CFileInfo::AddUser(ULONG dataSourceId)
{
    try {
        // The list grows first, so the count stays right when memory runs out. Together with
        // RemoveUser this keeps m_record.userCount in step with the list, which Load checks. An id
        // added twice is held twice.
        m_users.push_back(dataSourceId);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ++m_record.userCount;
    m_dirty = true;
    return S_OK;
}

HRESULT CFileInfo::RemoveUser(ULONG dataSourceId)
{
    const auto it = std::find(m_users.begin(), m_users.end(), dataSourceId);
    if (it == m_users.end())
        return E_INVALIDARG;
    // Takes out one entry, so an id that was added twice remains a user once. An unknown id
    // changes nothing.
    m_users.erase(it);
    --m_record.userCount;
    m_dirty = true;
    return S_OK;
}

bool CFileInfo::IsUser(ULONG dataSourceId) const
{
    return std::find(m_users.begin(), m_users.end(), dataSourceId) != m_users.end();
}

HRESULT CFileInfo::DeleteMedia(OVT_CHANNELTYPE channelType)
{
    // Only files named by a path are deleted. The cases that return S_OK have nothing to delete
    // and let DeleteSingleUseMedia go on to the next file; the error codes of the others stop it.
    switch (m_record.storageType) {
    case OVT_DATASTG_FILE:
    case OVT_DATASTG_HARDWAREFILE:
        return OvtDeleteFile(channelType, m_record.dataStorageInfo, static_cast<const wchar_t*>(m_record.payload),
                             TRUE);
    case OVT_DATASTG_NONE:
    case 7: return S_OK;
    case OVT_DATASTG_MONIKER:
    case 6: return E_NOTIMPL;
    case OVT_DATASTG_FILESEQUENCE: return E_UNEXPECTED;
    default: return E_UNEXPECTED;
    }
}

HRESULT CFileInfo::Save(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The record comes first and the user ids after it, as Load expects. The dirty flag is cleared
    // only when both parts were written.
    HRESULT hr = OvtSaveFileInfoRecord(stream, m_record);
    if (SUCCEEDED(hr)) {
        CKQStreamHelper out(stream);
        hr = PutIdList(out, m_users);
    }
    if (SUCCEEDED(hr))
        m_dirty = false;
    return hr;
}

HRESULT CFileInfo::Load(IStream* stream, ULONG version)
{
    if (!stream)
        return E_POINTER;
    m_users.clear();
    HRESULT hr = OvtLoadFileInfoRecord(stream, version, m_record);
    if (SUCCEEDED(hr)) {
        CKQStreamHelper in(stream);
        hr = GetIdList(in, m_users);
    }
    // The count in the record and the list after it must agree: a count of 2 followed by one id is
    // refused as a damaged stream.
    if (SUCCEEDED(hr) && m_users.size() != m_record.userCount)
        hr = STG_E_INVALIDHEADER;
    if (FAILED(hr))
        m_users.clear();
    m_dirty = false;
    return hr;
}

// ---- CFileInfoMap ----

CFileInfo* CFileInfoMap::Lookup(ULONG id) const
{
    // Set beforehand, so that an id that is not in the map gives null.
    CFileInfo* info = nullptr;
    m_map.Lookup(id, info);
    return info;
}

// Returns a copy of the keys, which lets callers remove entries from the map while they go through
// them.
std::vector<ULONG> CFileInfoMap::Keys() const
{
    return ovt::detail::MapKeys(m_map);
}

HRESULT CFileInfoMap::Save(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper out(stream);
    // Writes the next free id, the number of entries and then the entries. Keys are not written by
    // themselves, as Load takes them from each record's fileInfoId, so key and record id must be
    // equal.
    out.PutUInt32(m_nextId);
    out.PutInt32(m_map.GetCount());
    HRESULT hr = out.GetStatus();
    for (ULONG key : Keys()) {
        if (FAILED(hr))
            break;
        CFileInfo* info = Lookup(key);
        hr = info ? info->Save(stream) : E_UNEXPECTED;
    }
    return hr;
}

HRESULT CFileInfoMap::Load(IStream* stream, ULONG version)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper in(stream);
    ULONG next = 0;
    LONG count = 0;
    in.GetUInt32(&next);
    in.GetInt32(&count);
    HRESULT hr = in.GetStatus();
    if (FAILED(hr))
        return hr;
    // Each entry takes at least its fixed fields.
    if (count < 0 || static_cast<ULONGLONG>(count) * 42 > in.BytesLeft())
        return STG_E_READFAULT;
    m_nextId = next;
    for (LONG i = 0; i < count; ++i) {
        auto* info = new (std::nothrow) CFileInfo();
        if (!info)
            return E_OUTOFMEMORY;
        hr = info->Load(stream, version);
        // Id 0 stands for a record without a number, so it cannot be a key. A repeated id is
        // refused before Insert could replace the earlier object.
        if (SUCCEEDED(hr) && (info->Record().fileInfoId == 0 || m_map.IsKeyPresent(info->Record().fileInfoId)))
            hr = STG_E_INVALIDHEADER;
        if (FAILED(hr)) {
            // The map owns the object only after Insert, so until then it is deleted here. Entries
            // from earlier rounds stay in the map when a later one fails.
            delete info;
            return hr;
        }
        try {
            Insert(info->Record().fileInfoId, info);
        } catch (const std::bad_alloc&) {
            delete info;
            return E_OUTOFMEMORY;
        }
        // Keeps the next id above the loaded ones even if the stored value is too low: with a
        // stored 5 and a record numbered 9 it becomes 10.
        if (info->Record().fileInfoId >= m_nextId)
            m_nextId = info->Record().fileInfoId + 1;
    }
    return S_OK;
}

HRESULT CFileInfoMap::ConvertDataSources(std::vector<CTCDataSource*>& dataSources, ULONG version)
{
    // From 0104 on, the file infos are stored in their own map and there is nothing to convert.
    // Before that, each data source carried its records inside itself.
    if (version >= OVT_STREAM_VERSION_0104)
        return E_INVALIDARG;
    for (CTCDataSource* dataSource : dataSources) {
        if (!dataSource)
            return E_UNEXPECTED;
        OVT_TCDATASOURCE& record = dataSource->Record();
        if (record.fileInfoCount && !record.fileInfos)
            return E_UNEXPECTED;
        // Runs from the last record to the first, which fixes the numbering: with three records
        // and a next id of 10, the last gets 10 and the first 12.
        for (ULONG i = record.fileInfoCount; i-- > 0;) {
            OVT_TCDATASOURCE_FILEINFO& file = record.fileInfos[i];
            file.fileInfoId = m_nextId++;
            HRESULT hr = S_OK;
            auto* info = new (std::nothrow) CFileInfo(file, hr);
            if (!info)
                return E_OUTOFMEMORY;
            // The link is kept on both sides: the file info lists the data source and the data
            // source lists the file id. If either step fails, the id has not been added to the
            // data source, so deleting the new object leaves nothing pointing to it.
            if (SUCCEEDED(hr))
                hr = info->AddUser(dataSource->GetId());
            if (SUCCEEDED(hr))
                hr = dataSource->AddFileInfoID(file.fileInfoId);
            if (FAILED(hr)) {
                delete info;
                return hr;
            }
            // Adding the links set both dirty flags. They are cleared so that the conversion alone
            // does not count as a change.
            info->ClearDirty();
            dataSource->ClearDirty();
            try {
                Insert(file.fileInfoId, info);
            } catch (const std::bad_alloc&) {
                // The data source already lists the id, which would otherwise name a file info
                // that is in no map.
                dataSource->RemoveFileInfoID(file.fileInfoId);
                delete info;
                return E_OUTOFMEMORY;
            }
            // The file info has its own copy by now, so the contents in the old record can go.
            OvtReleaseFileInfoContents(file);
        }
        OvtDeleteFileInfoRecords(record.fileInfoCount, record.fileInfos);
        // Cleared with the count, so that the data source does not free the array a second time.
        record.fileInfos = nullptr;
        record.fileInfoCount = 0;
    }
    return S_OK;
}

HRESULT CFileInfoMap::CollectFor(const CTCDataSource& dataSource, CFileInfoMap& out) const
{
    // `out` receives the same pointers, not copies. It must be emptied with RemoveAll, as
    // DeleteAll would destroy objects this map still owns. A listed id without an entry means the
    // two sides no longer agree.
    for (ULONG id : dataSource.FileInfoIds()) {
        CFileInfo* info = Lookup(id);
        if (!info)
            return E_UNEXPECTED;
        try {
            out.Insert(id, info);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CFileInfoMap::GetFileInfoRecords(ULONG* count, OVT_TCDATASOURCE_FILEINFO** records) const
{
    if (!count || !records)
        return E_POINTER;
    *count = 0;
    *records = nullptr;
    const std::vector<ULONG> keys = Keys();
    if (keys.empty())
        return S_OK;
    auto* array = TaskArray<OVT_TCDATASOURCE_FILEINFO>(static_cast<ULONG>(keys.size()));
    if (!array)
        return E_OUTOFMEMORY;
    ULONG made = 0;
    HRESULT hr = S_OK;
    for (ULONG key : keys) {
        const CFileInfo* info = Lookup(key);
        if (!info) {
            hr = E_UNEXPECTED;
            break;
        }
        OVT_TCDATASOURCE_FILEINFO& record = array[made];
        // Shallow, with the user ids left out; the list is taken from the object's own users
        // further down.
        OVT_TCDATASOURCE_FILEINFO source = info->Record();
        source.userIds = nullptr;
        source.userIdCount = 0;
        hr = OvtCopyFileInfoRecord(record, source);
        if (FAILED(hr))
            break;
        // Counted before the user ids are allocated, so that a failure there still frees the
        // payload just copied.
        ++made;
        const std::vector<ULONG>& users = info->Users();
        if (!users.empty()) {
            record.userIds = TaskArray<ULONG>(static_cast<ULONG>(users.size()));
            if (!record.userIds) {
                hr = E_OUTOFMEMORY;
                break;
            }
            std::memcpy(record.userIds, users.data(), users.size() * sizeof(ULONG));
            record.userIdCount = static_cast<ULONG>(users.size());
        }
    }
    if (FAILED(hr)) {
        OvtDeleteFileInfoRecords(made, array);
        return hr;
    }
    // Of exactly two records, one with this parser is moved behind the other if it came first.
    // Other counts keep the order of the keys.
    if (made == 2 && array[0].parserClass == CLSID_OvtZpwFileParser)
        std::swap(array[0], array[1]);
    *count = made;
    *records = array;
    return S_OK;
}

HRESULT CFileInfoMap::AddFileInfoRecords(ULONG count, OVT_TCDATASOURCE_FILEINFO* records, CFileInfoMap& newMap,
                                         CFileInfoMap& existingMap) const
{
    if (count && !records)
        return E_POINTER;
    // New files are numbered on from this map's next id, while the map itself stays unchanged
    // until Merge. With a next id of 7, two new records get 7 and 8 and the new map ends at 9.
    newMap.m_nextId = m_nextId;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        OVT_TCDATASOURCE_FILEINFO& record = records[i];
        try {
            // Sorts the records into three cases. An id with users must already be in this map and
            // goes to `existingMap`; id 0 is a new file; an id with a user count of 0 is refused.
            if (record.userCount != 0 && record.fileInfoId != 0) {
                CFileInfo* existing = Lookup(record.fileInfoId);
                if (!existing) {
                    hr = E_UNEXPECTED;
                    break;
                }
                // The caller's count may be out of date, so the one held by the map replaces it.
                record.userCount = existing->Record().userCount;
                existingMap.Insert(record.fileInfoId, existing);
            } else if (record.fileInfoId == 0) {
                // The number is also written into the caller's record, which is how the caller
                // learns it.
                record.fileInfoId = newMap.m_nextId++;
                HRESULT made = S_OK;
                auto* info = new (std::nothrow) CFileInfo(record, made);
                if (!info) {
                    hr = E_OUTOFMEMORY;
                    break;
                }
                if (FAILED(made)) {
                    delete info;
                    hr = made;
                    break;
                }
                // A new file has no users until the data source is attached.
                info->Record().userCount = 0;
                newMap.Insert(record.fileInfoId, info);
            } else {
                hr = E_INVALIDARG;
            }
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // `newMap` owns the objects made here and deletes them. `existingMap` only borrows from this
    // map, so it is just emptied.
    if (FAILED(hr)) {
        newMap.DeleteAll();
        existingMap.RemoveAll();
    }
    return hr;
}

HRESULT CFileInfoMap::Merge(CFileInfoMap& other)
{
    const std::vector<ULONG> keys = other.Keys();
    // Everything is checked before the first insertion, so a refused merge leaves both maps as
    // they were. Because none of the keys is present beforehand, the rollback below cannot remove
    // an older entry.
    for (ULONG key : keys) {
        const CFileInfo* info = other.Lookup(key);
        if (!info || key == 0 || info->Record().fileInfoId != key || m_map.IsKeyPresent(key))
            return E_INVALIDARG;
    }
    // The other map's numbering has to be at least as far on as this one's. If it was started at 7
    // and ended at 9 while this map has since reached 10, the merge is refused.
    if (other.m_nextId < m_nextId)
        return E_INVALIDARG;
    try {
        for (ULONG key : keys)
            Insert(key, other.Lookup(key));
    } catch (const std::bad_alloc&) {
        for (ULONG key : keys)
            m_map.RemoveKey(key);
        return E_OUTOFMEMORY;
    }
    m_nextId = other.m_nextId;
    // The objects now belong to this map, so the other one lets go of them without deleting.
    other.RemoveAll();
    return S_OK;
}

// Drops the entries without deleting the objects, so someone else must hold them, for example
// `other` itself.
void CFileInfoMap::RemoveKeys(const CFileInfoMap& other)
{
    for (ULONG key : other.Keys())
        m_map.RemoveKey(key);
}

// Sets the id back to 0 for records whose id is in this map; AddFileInfoRecords then treats such a
// record as a new file. Null records are accepted and nothing happens.
void CFileInfoMap::ClearKnownIdentifiers(ULONG count, OVT_TCDATASOURCE_FILEINFO* records) const
{
    for (ULONG i = 0; records && i < count; ++i)
        if (m_map.IsKeyPresent(records[i].fileInfoId))
            records[i].fileInfoId = 0;
}

HRESULT CFileInfoMap::AddUser(ULONG dataSourceId)
{
    const std::vector<ULONG> keys = Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        CFileInfo* info = Lookup(keys[i]);
        const HRESULT hr = info ? info->AddUser(dataSourceId) : E_UNEXPECTED;
        if (FAILED(hr)) {
            // All or nothing: if entry 2 fails, entries 1 and 0 are undone. The decrement inside
            // the test skips the failed entry, which was not changed.
            while (i-- > 0)
                Lookup(keys[i])->RemoveUser(dataSourceId);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CFileInfoMap::RemoveUser(ULONG dataSourceId)
{
    const std::vector<ULONG> keys = Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        CFileInfo* info = Lookup(keys[i]);
        const HRESULT hr = info ? info->RemoveUser(dataSourceId) : E_UNEXPECTED;
        if (FAILED(hr)) {
            // The reverse of AddUser, undone in the same way. Users put back go to the end of
            // their lists, so their order may differ afterwards.
            while (i-- > 0)
                Lookup(keys[i])->AddUser(dataSourceId);
            return hr;
        }
    }
    return S_OK;
}

void CFileInfoMap::DeleteUnused(const CFileInfoMap& other)
{
    for (ULONG key : other.Keys()) {
        // Only the keys of `other` are used, and the objects are looked up here. If `other`
        // borrows the same objects, its pointers to the deleted ones must not be followed after
        // this call.
        CFileInfo* info = Lookup(key);
        if (info && info->Record().userCount == 0) {
            m_map.RemoveKey(key);
            delete info;
        }
    }
}

HRESULT CFileInfoMap::DeleteSingleUseMedia(OVT_CHANNELTYPE channelType)
{
    for (ULONG key : Keys()) {
        CFileInfo* info = Lookup(key);
        // A count of 1 means the file has no other user, so this has to run while that last user
        // is still attached; after RemoveUser the count would be 0 and the file would be passed
        // over. Media shared with another data source stays.
        if (!info || info->Record().userCount != 1)
            continue;
        const HRESULT hr = info->DeleteMedia(channelType);
        // Stops at the first failure; media deleted before it is not brought back.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CFileInfoMap::DeleteAll()
{
    // For maps that own their entries. A map that borrows them calls RemoveAll instead. The next
    // id is kept, so numbers are not handed out again.
    for (ULONG key : Keys())
        delete Lookup(key);
    m_map.RemoveAll();
}

// ---- CTCDataSource ----

CTCDataSource::CTCDataSource() = default;

CTCDataSource::CTCDataSource(OVT_TCDATASOURCE& record) : m_record(record), m_dirty(true)
{
    // The pointers have moved into m_record. Emptying the caller's record keeps it from freeing
    // them too.
    record = OVT_TCDATASOURCE{};
}

CTCDataSource::~CTCDataSource()
{
    OvtReleaseDataSource(&m_record);
    OvtReleaseDataSource(&m_scratch);
}

CTCDataSource* CTCDataSource::Clone(HRESULT& result) const
{
    auto* copy = new (std::nothrow) CTCDataSource();
    if (!copy) {
        result = E_OUTOFMEMORY;
        return nullptr;
    }
    // Copies the record deeply along with the list of file ids. The clone has the same data source
    // id and is not added as a user to any file info; the scratch copy is not carried over.
    result = OvtCopyDataSourceRecord(copy->m_record, m_record);
    if (SUCCEEDED(result)) {
        try {
            copy->m_fileInfoIds = m_fileInfoIds;
        } catch (const std::bad_alloc&) {
            result = E_OUTOFMEMORY;
        }
    }
    if (FAILED(result)) {
        delete copy;
        return nullptr;
    }
    // Carried over as it stands, so a clone of an unchanged source is not dirty.
    copy->m_dirty = m_dirty;
    return copy;
}

HRESULT CTCDataSource::AddFileInfoID(ULONG id)
{
    try {
        m_fileInfoIds.push_back(id);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    m_dirty = true;
    return S_OK;
}

HRESULT CTCDataSource::RemoveFileInfoID(ULONG id)
{
    const auto it = std::find(m_fileInfoIds.begin(), m_fileInfoIds.end(), id);
    if (it == m_fileInfoIds.end())
        return E_INVALIDARG;
    // Does not set the dirty flag; RemoveFileInfoKeys does that once all keys are gone.
    m_fileInfoIds.erase(it);
    return S_OK;
}

HRESULT CTCDataSource::AddFileInfoKeys(const CFileInfoMap& map)
{
    // May stop halfway with some keys already added; AttachToFileInfos restores the former list in
    // that case.
    for (ULONG key : map.Keys()) {
        const HRESULT hr = AddFileInfoID(key);
        if (FAILED(hr))
            return hr;
    }
    m_dirty = true;
    return S_OK;
}

HRESULT CTCDataSource::RemoveFileInfoKeys(const CFileInfoMap& map)
{
    for (ULONG key : map.Keys()) {
        const HRESULT hr = RemoveFileInfoID(key);
        if (FAILED(hr))
            return hr;
    }
    m_dirty = true;
    return S_OK;
}

HRESULT CTCDataSource::AttachToFileInfos(CFileInfoMap& map)
{
    // Links both sides. The map rolls itself back if it fails, so only a failure on this side has
    // to be undone below. The data source id must be final by now, since the file infos store it.
    HRESULT hr = map.AddUser(GetId());
    if (FAILED(hr))
        return hr;
    const std::vector<ULONG> before = m_fileInfoIds;
    hr = AddFileInfoKeys(map);
    if (FAILED(hr)) {
        m_fileInfoIds = before;
        map.RemoveUser(GetId());
    }
    return hr;
}

HRESULT CTCDataSource::DetachFromFileInfos(CFileInfoMap& map)
{
    // The mirror of AttachToFileInfos. Each file info in the map must list this data source, and
    // each key must be in its id list; otherwise both sides are put back as they were.
    HRESULT hr = map.RemoveUser(GetId());
    if (FAILED(hr))
        return hr;
    const std::vector<ULONG> before = m_fileInfoIds;
    hr = RemoveFileInfoKeys(map);
    if (FAILED(hr)) {
        m_fileInfoIds = before;
        map.AddUser(GetId());
    }
    return hr;
}

HRESULT CTCDataSource::FillFileInfos(const CFileInfoMap& sharedMap)
{
    // A borrowed selection of the shared map's entries. The method has no early return, so that
    // each path reaches the RemoveAll at the end.
    CFileInfoMap mine;
    HRESULT hr = sharedMap.CollectFor(*this, mine);
    if (SUCCEEDED(hr)) {
        for (ULONG key : mine.Keys()) {
            const CFileInfo* info = mine.Lookup(key);
            // The link must hold in both directions: the id in this list and this data source
            // among the file's users.
            if (!info || std::find(m_fileInfoIds.begin(), m_fileInfoIds.end(), key) == m_fileInfoIds.end() ||
                !info->IsUser(GetId())) {
                hr = E_INVALIDARG;
                break;
            }
        }
    }
    if (SUCCEEDED(hr) && m_record.fileInfoCount && !m_record.fileInfos)
        hr = E_UNEXPECTED;
    ULONG count = 0;
    OVT_TCDATASOURCE_FILEINFO* records = nullptr;
    // The new records are complete before the old ones are freed, so a failure keeps the record as
    // it was.
    if (SUCCEEDED(hr))
        hr = mine.GetFileInfoRecords(&count, &records);
    if (SUCCEEDED(hr)) {
        OvtDeleteFileInfoRecords(m_record.fileInfoCount, m_record.fileInfos);
        m_record.fileInfos = records;
        m_record.fileInfoCount = count;
        m_dirty = true;
    }
    mine.RemoveAll(); // the file infos are the shared map's
    return hr;
}

OVT_TCDATASOURCE* CTCDataSource::CopyRecordOut(HRESULT& result)
{
    // The result lives in m_scratch and belongs to this object. It stays valid until the next call
    // or the destructor, so the caller must not release it. A failed copy returns null.
    OvtReleaseDataSource(&m_scratch);
    result = OvtCopyDataSourceRecord(m_scratch, m_record);
    return SUCCEEDED(result) ? &m_scratch : nullptr;
}

HRESULT CTCDataSource::Save(IStream* stream, IKQProjectManager* manager)
{
    if (!stream || !manager)
        return E_POINTER;
    HRESULT hr = manager->SaveProjectLink(stream, m_record.projectLink);
    if (FAILED(hr))
        return hr;
    CKQStreamHelper out(stream);
    // Only the number of records is written, not the records. The files are found again through
    // the id list at the end, and for 0104 and later Load reads this number without filling the
    // array.
    out.PutUInt32(m_record.fileInfoCount);
    out.PutInt32(m_record.carriedValue);
    out.PutGUID(m_record.carriedId);
    out.PutUInt32(m_record.dataSourceId);
    out.PutUInt32(m_record.clientDataSize);
    if (m_record.clientDataSize)
        out.PutUByteArray(m_record.clientData, m_record.clientDataSize);
    out.PutUInt32(m_record.spanCount);
    for (ULONG i = 0; i < m_record.spanCount && m_record.spans; ++i) {
        const OVT_TCCHANNELSPAN& span = m_record.spans[i];
        out.PutDouble(span.leadingTime);
        out.PutDouble(span.start);
        out.PutDouble(span.duration);
        out.PutGUID(span.qualityFactorId);
        out.PutUInt32(static_cast<ULONG>(span.channel.type));
        out.PutUnicodeString(span.channel.name);
        // Fills the slot that Load skips; leaving it out would shift each field after it.
        out.PutUInt32(0);
        out.PutInt32(span.carried[0]);
        out.PutInt32(span.carried[1]);
        out.PutDouble(span.editRate);
        out.PutDouble(span.suppliedOffset);
        out.PutDouble(span.suppliedLength);
    }
    hr = out.GetStatus();
    // The file ids come last, and the dirty flag is cleared only after they are written.
    if (SUCCEEDED(hr))
        hr = PutIdList(out, m_fileInfoIds);
    if (SUCCEEDED(hr))
        m_dirty = false;
    return hr;
}

HRESULT CTCDataSource::Load(IStream* stream, ULONG version, IKQProjectManager* manager)
{
    if (!stream || !manager)
        return E_POINTER;
    // The old contents go before the version is tested, so an unknown version also leaves the
    // object empty.
    OvtReleaseDataSource(&m_record);
    m_fileInfoIds.clear();
    switch (version) {
    case OVT_STREAM_VERSION_0101:
    case OVT_STREAM_VERSION_0102:
    case OVT_STREAM_VERSION_0103:
    case OVT_STREAM_VERSION_0104:
    case OVT_STREAM_VERSION_0201:
    case OVT_STREAM_VERSION_0202: break;
    default: return E_FAIL;
    }
    HRESULT hr = S_OK;
    // From 0103 on the project link leads the data; older streams begin with the file count.
    if (version >= OVT_STREAM_VERSION_0103)
        hr = manager->LoadProjectLink(stream, &m_record.projectLink);
    CKQStreamHelper in(stream);
    ULONG fileCount = 0;
    if (SUCCEEDED(hr))
        hr = GetCount(in, 4, fileCount);
    if (SUCCEEDED(hr) && version < OVT_STREAM_VERSION_0104 && fileCount) {
        m_record.fileInfos = TaskArray<OVT_TCDATASOURCE_FILEINFO>(fileCount);
        if (!m_record.fileInfos)
            hr = E_OUTOFMEMORY;
        for (ULONG i = 0; SUCCEEDED(hr) && i < fileCount; ++i) {
            hr = OvtLoadFileInfoRecord(stream, version, m_record.fileInfos[i]);
            // Counted even when the record failed, as a failed load leaves it empty and the
            // release can pass over it.
            m_record.fileInfoCount = i + 1;
        }
    }
    if (SUCCEEDED(hr)) {
        in.GetInt32(&m_record.carriedValue);
        in.GetGUID(&m_record.carriedId);
        // Versions before 0103 have one more word here. It must be skipped, or the data source id
        // would be read from it.
        if (version < OVT_STREAM_VERSION_0103)
            in.SkipUInt32();
        in.GetUInt32(&m_record.dataSourceId);
        hr = in.GetStatus();
    }
    if (SUCCEEDED(hr) && version >= OVT_STREAM_VERSION_0103) {
        ULONG size = 0;
        hr = GetCount(in, 1, size);
        if (SUCCEEDED(hr) && size) {
            m_record.clientData = static_cast<BYTE*>(CoTaskMemAlloc(size));
            if (!m_record.clientData)
                hr = E_OUTOFMEMORY;
            else {
                // The size is set together with the pointer, before the read, so the record is
                // consistent if the read fails and everything is released.
                m_record.clientDataSize = size;
                hr = in.GetUByteArray(m_record.clientData, size);
            }
        }
    } else if (SUCCEEDED(hr)) {
        LONG length = 0;
        hr = in.GetInt32(&length);
        if (SUCCEEDED(hr) && length > 0) {
            // The stored count, then that many units: the text is dropped.
            hr = in.GetUnicodeString(nullptr, 0);
        }
    }
    // Versions before 0201 have 16 + 16 + 24 + 24 = 80 bytes here that are read and dropped, so
    // that the span count is read from the right place.
    if (SUCCEEDED(hr) && version < OVT_STREAM_VERSION_0201) {
        GUID dropped{};
        BYTE block[24];
        in.GetGUID(&dropped);
        in.GetGUID(&dropped);
        in.GetUByteArray(block, sizeof(block));
        in.GetUByteArray(block, sizeof(block));
        hr = in.GetStatus();
    }
    ULONG spanCount = 0;
    if (SUCCEEDED(hr))
        hr = GetCount(in, 84, spanCount);
    if (SUCCEEDED(hr) && spanCount) {
        m_record.spans = TaskArray<OVT_TCCHANNELSPAN>(spanCount);
        if (!m_record.spans)
            hr = E_OUTOFMEMORY;
        else
            m_record.spanCount = spanCount;
    }
    for (ULONG i = 0; SUCCEEDED(hr) && i < spanCount; ++i) {
        OVT_TCCHANNELSPAN& span = m_record.spans[i];
        in.GetDouble(&span.leadingTime);
        in.GetDouble(&span.start);
        in.GetDouble(&span.duration);
        in.GetGUID(&span.qualityFactorId);
        if (version >= OVT_STREAM_VERSION_0201) {
            ULONG type = 0;
            in.GetUInt32(&type);
            span.channel.type = static_cast<OVT_CHANNELTYPE>(type);
            in.GetUnicodeString(span.channel.name, 64);
            in.SkipUInt32();
        } else {
            // The older channel has a fixed size of 132 bytes: 4 for the type and 128 for the
            // name, whatever the length of the name.
            BYTE raw[4 + kOldChannelNameBytes];
            in.GetUByteArray(raw, sizeof(raw));
            LONG type = 0;
            std::memcpy(&type, raw, 4);
            span.channel.type = static_cast<OVT_CHANNELTYPE>(type);
            // Each unit is put together low byte first, so the bytes 0x41 0x00 give `A`. Only 63
            // units are taken; the last slot is for the terminator, which the stored name may
            // lack.
            for (ULONG c = 0; c < 63; ++c)
                span.channel.name[c] = static_cast<wchar_t>(raw[4 + 2 * c] | (raw[5 + 2 * c] << 8));
            span.channel.name[63] = L'\0';
            in.SkipUInt32();
        }
        in.GetInt32(&span.carried[0]);
        in.GetInt32(&span.carried[1]);
        in.GetDouble(&span.editRate);
        in.GetDouble(&span.suppliedOffset);
        in.GetDouble(&span.suppliedLength);
        hr = in.GetStatus();
        // Applied after the whole span was read, in each version, since the correction needs the
        // rate and all five times.
        if (SUCCEEDED(hr))
            FixOldNtsc(span);
    }
    // Older streams have no id list. It stays empty until ConvertDataSources numbers the records
    // loaded above.
    if (SUCCEEDED(hr) && version >= OVT_STREAM_VERSION_0104)
        hr = GetIdList(in, m_fileInfoIds);
    m_dirty = false;
    // No half-loaded state is left: a failure gives back whatever was read so far and clears the
    // ids.
    if (FAILED(hr)) {
        OvtReleaseDataSource(&m_record);
        m_fileInfoIds.clear();
    }
    return hr;
}

HRESULT OvtSaveDataSourceList(IStream* stream, ULONG counter, const std::vector<CTCDataSource*>& list,
                              IKQProjectManager* manager)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper out(stream);
    out.PutUInt32(counter);
    out.PutInt32(static_cast<LONG>(list.size()));
    HRESULT hr = out.GetStatus();
    for (CTCDataSource* dataSource : list) {
        if (FAILED(hr))
            break;
        // Each data source tests the manager itself, so an empty list can be saved without one. A
        // null entry stops the save after the count and earlier entries were written.
        hr = dataSource ? dataSource->Save(stream, manager) : E_UNEXPECTED;
    }
    return hr;
}

HRESULT OvtLoadDataSourceList(IStream* stream, ULONG version, ULONG& counter, std::vector<CTCDataSource*>& list,
                              IKQProjectManager* manager)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper in(stream);
    ULONG stored = 0;
    LONG count = 0;
    in.GetUInt32(&stored);
    in.GetInt32(&count);
    HRESULT hr = in.GetStatus();
    if (FAILED(hr))
        return hr;
    // A data source takes at least its fixed fields.
    if (count < 0 || static_cast<ULONGLONG>(count) * 30 > in.BytesLeft())
        return STG_E_READFAULT;
    // Before 0104 the stored number is one lower than the counter in use: a stored 7 gives 8.
    // Later versions store the counter itself.
    counter = version < OVT_STREAM_VERSION_0104 ? stored + 1 : stored;
    for (LONG i = 0; i < count; ++i) {
        auto* dataSource = new (std::nothrow) CTCDataSource();
        if (!dataSource)
            return E_OUTOFMEMORY;
        // Sources are appended to `list`, and those loaded before a failure stay in it and belong
        // to the caller. The one that failed is deleted here, as the list does not hold it yet.
        hr = dataSource->Load(stream, version, manager);
        if (FAILED(hr)) {
            delete dataSource;
            return hr;
        }
        try {
            list.push_back(dataSource);
        } catch (const std::bad_alloc&) {
            delete dataSource;
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}
