// The data sources of a media source and the media files they share.
//
// Inside a media source every data source (CTCDataSource) lists the
// identifiers of its media files, and the files are held once, in a shared
// CFileInfoMap keyed by file-info identifier; each file (CFileInfo) lists the
// identifiers of the data sources that use it. The media source keeps the two
// sides consistent through the operations below and holds its own lock around
// every use: none of these classes locks.
//
// Stream versions are four characters packed first character most
// significant ("0104" = 0x30313034). A data source written before "0104"
// carried its files inside itself; CFileInfoMap::ConvertDataSources moves
// them into the map.
#pragma once

#include <ovt/data_source.h>

#include <corbel/file_parsers.h>

#include <kestral/collections/map.h>

#include <platform/persist_stream.h>

#include <vector>

constexpr ULONG OVT_STREAM_VERSION_0101 = 0x30313031;
constexpr ULONG OVT_STREAM_VERSION_0102 = 0x30313032;
constexpr ULONG OVT_STREAM_VERSION_0103 = 0x30313033;
constexpr ULONG OVT_STREAM_VERSION_0104 = 0x30313034;
constexpr ULONG OVT_STREAM_VERSION_0201 = 0x30323031;
constexpr ULONG OVT_STREAM_VERSION_0202 = 0x30323032;

// The class of the ZPW media file parser: with two files its file comes last.
inline constexpr const GUID& CLSID_OvtZpwFileParser = CLSID_KQMediaFileParserZPW;

// Deep copies (the destination is taken as empty). A path is duplicated, a
// file sequence or moniker shared with a reference of its own. On failure
// what was copied is released and the destination left empty.
HRESULT OvtCopyFileInfoRecord(OVT_TCDATASOURCE_FILEINFO& destination, const OVT_TCDATASOURCE_FILEINFO& source);
HRESULT OvtCopyDataSourceRecord(OVT_TCDATASOURCE& destination, const OVT_TCDATASOURCE& source);

// A file-information record in its stream form; Load reads the file-info
// identifier and user count only from "0104" on.
HRESULT OvtSaveFileInfoRecord(IStream* stream, const OVT_TCDATASOURCE_FILEINFO& record);
HRESULT OvtLoadFileInfoRecord(IStream* stream, ULONG version, OVT_TCDATASOURCE_FILEINFO& record);

// One media file shared by data sources.
class CFileInfo {
public:
    CFileInfo();
    // A deep copy of the record without its user-ID array; dirty.
    CFileInfo(const OVT_TCDATASOURCE_FILEINFO& record, HRESULT& result);
    CFileInfo(const CFileInfo&) = delete;
    CFileInfo& operator=(const CFileInfo&) = delete;
    virtual ~CFileInfo();

    HRESULT AddUser(ULONG dataSourceId);
    // E_INVALIDARG when the identifier is not listed.
    HRESULT RemoveUser(ULONG dataSourceId);
    bool IsUser(ULONG dataSourceId) const;
    // Deletes the media file (deferred when it is in use): files and hardware
    // files through OvtDeleteFile; S_OK for types 1 and 7, E_NOTIMPL for 5 and
    // 6, E_UNEXPECTED for a file sequence.
    HRESULT DeleteMedia(OVT_CHANNELTYPE channelType);

    // The record, then a signed 16-bit count of users and each identifier.
    HRESULT Save(IStream* stream);
    HRESULT Load(IStream* stream, ULONG version);

    const OVT_TCDATASOURCE_FILEINFO& Record() const { return m_record; }
    OVT_TCDATASOURCE_FILEINFO& Record() { return m_record; }
    const std::vector<ULONG>& Users() const { return m_users; }
    bool IsDirty() const { return m_dirty; }
    void ClearDirty() { m_dirty = false; }

private:
    OVT_TCDATASOURCE_FILEINFO m_record{};
    std::vector<ULONG> m_users;
    bool m_dirty = false;
};

// Bucket of a file-info identifier: ((id >> 4) + id) modulo the table size.
struct OvtFileInfoIdTraits {
    static UINT HashKey(ULONG id) { return (id >> 4) + id; }
    static bool Equal(ULONG a, ULONG b) { return a == b; }
};

class CTCDataSource;

// The media files of a media source by file-info identifier. The map never
// deletes its file infos on its own: DeleteAll and DeleteUnused do.
class CFileInfoMap {
public:
    using Map = CKQMap<ULONG, ULONG, CFileInfo*, CFileInfo*, OvtFileInfoIdTraits>;

    CFileInfoMap() = default;
    CFileInfoMap(const CFileInfoMap&) = delete;
    CFileInfoMap& operator=(const CFileInfoMap&) = delete;
    virtual ~CFileInfoMap() = default;

    // Next identifier, count, then each entry in map order.
    HRESULT Save(IStream* stream);
    HRESULT Load(IStream* stream, ULONG version);
    // Moves the files embedded in data sources written before "0104" into
    // the map; E_INVALIDARG for a later version.
    HRESULT ConvertDataSources(std::vector<CTCDataSource*>& dataSources, ULONG version);
    // Puts the entries that the data source names into `out`; E_UNEXPECTED
    // when one is missing.
    HRESULT CollectFor(const CTCDataSource& dataSource, CFileInfoMap& out) const;
    // Deep copies of every entry, each with a copy of its user list; with
    // exactly two entries a ZPW file comes last. The caller frees the array
    // (OvtDeleteFileInfoRecords).
    HRESULT GetFileInfoRecords(ULONG* count, OVT_TCDATASOURCE_FILEINFO** records) const;
    // Sorts incoming records into new entries (`newMap`, identifiers taken
    // from this map's next one) and references to entries of this map
    // (`existingMap`). On failure the new entries are deleted and the
    // existing map emptied.
    HRESULT AddFileInfoRecords(ULONG count, OVT_TCDATASOURCE_FILEINFO* records, CFileInfoMap& newMap,
                               CFileInfoMap& existingMap) const;
    // Moves every entry of `other` here after checking them all; E_INVALIDARG
    // with nothing changed when one is empty, keyed 0 or otherwise than its
    // identifier, already here, or the other's next identifier is lower.
    HRESULT Merge(CFileInfoMap& other);
    void RemoveKeys(const CFileInfoMap& other);
    void ClearKnownIdentifiers(ULONG count, OVT_TCDATASOURCE_FILEINFO* records) const;
    // On every entry, undoing the entries done when one fails.
    HRESULT AddUser(ULONG dataSourceId);
    HRESULT RemoveUser(ULONG dataSourceId);
    // Deletes the entries of `other` that are here and have no user.
    void DeleteUnused(const CFileInfoMap& other);
    HRESULT DeleteSingleUseMedia(OVT_CHANNELTYPE channelType);
    void DeleteAll();
    // Forgets the entries without deleting them.
    void RemoveAll() { m_map.RemoveAll(); }

    CFileInfo* Lookup(ULONG id) const;
    // Replaces an entry of that key without deleting it.
    void Insert(ULONG id, CFileInfo* info) { m_map.SetAt(id, info); }
    std::vector<ULONG> Keys() const;
    int GetCount() const { return m_map.GetCount(); }
    ULONG GetNextId() const { return m_nextId; }
    void SetNextId(ULONG id) { m_nextId = id; }

private:
    Map m_map;
    ULONG m_nextId = 1;
};

// Frees an array of file-information records with their contents.
void OvtDeleteFileInfoRecords(ULONG count, OVT_TCDATASOURCE_FILEINFO* records);

// One data source of a media source. Its record's file-information array is
// empty while it sits in a media source: its files are named by identifier.
class CTCDataSource {
public:
    CTCDataSource();
    // Takes over the record's contents.
    explicit CTCDataSource(OVT_TCDATASOURCE& record);
    CTCDataSource(const CTCDataSource&) = delete;
    CTCDataSource& operator=(const CTCDataSource&) = delete;
    virtual ~CTCDataSource();

    // A copy of the whole object (record and identifier list); null when
    // memory is exhausted.
    CTCDataSource* Clone(HRESULT& result) const;

    HRESULT AddFileInfoID(ULONG id);
    // E_INVALIDARG when absent.
    HRESULT RemoveFileInfoID(ULONG id);
    HRESULT AddFileInfoKeys(const CFileInfoMap& map);
    HRESULT RemoveFileInfoKeys(const CFileInfoMap& map);
    // Users and identifiers on both sides, or neither when a step fails.
    HRESULT AttachToFileInfos(CFileInfoMap& map);
    HRESULT DetachFromFileInfos(CFileInfoMap& map);
    // The record's file array becomes deep copies of this data source's files
    // in the shared map.
    HRESULT FillFileInfos(const CFileInfoMap& sharedMap);
    // A deep copy of the record; the caller takes over its contents
    // (OvtReleaseDataSource). Null when the copy fails.
    OVT_TCDATASOURCE* CopyRecordOut(HRESULT& result);

    HRESULT Save(IStream* stream, IKQProjectManager* manager);
    // Versions "0101" to "0104", "0201" and "0202"; E_FAIL for others.
    HRESULT Load(IStream* stream, ULONG version, IKQProjectManager* manager);

    OVT_TCDATASOURCE& Record() { return m_record; }
    const OVT_TCDATASOURCE& Record() const { return m_record; }
    const std::vector<ULONG>& FileInfoIds() const { return m_fileInfoIds; }
    ULONG GetId() const { return m_record.dataSourceId; }
    bool IsDirty() const { return m_dirty; }
    void ClearDirty() { m_dirty = false; }

private:
    OVT_TCDATASOURCE m_record{};
    std::vector<ULONG> m_fileInfoIds;
    OVT_TCDATASOURCE m_scratch{};
    bool m_dirty = false;
};

// The data-source list of a media source: its counter, the number of data
// sources and each one. Loading before "0104" adds 1 to the counter.
HRESULT OvtSaveDataSourceList(IStream* stream, ULONG counter, const std::vector<CTCDataSource*>& list,
                              IKQProjectManager* manager);
// Appends what it loads to `list` (the caller deletes the objects).
HRESULT OvtLoadDataSourceList(IStream* stream, ULONG version, ULONG& counter, std::vector<CTCDataSource*>& list,
                              IKQProjectManager* manager);

// Deep copy of a data-source record; E_POINTER for nulls.
HRESULT OvtCopyDataSource(OVT_TCDATASOURCE* destination, OVT_TCDATASOURCE* source);
// S_OK when the file's media exists, OVT_S_DATA_NOT_PRESENT when not, S_FALSE
// when the record was not examined. `examineNetwork` lets paths on network
// shares be tested.
HRESULT OvtIsDataPresent(OVT_TCDATASOURCE_FILEINFO* file, int examineNetwork);
// Whether the data source is one still picture: one video span, endless or
// with one file marked still.
HRESULT OvtIsStillImage(OVT_TCDATASOURCE* dataSource, int* still);
// A copy of the file sequence rooted at the folder of its first file.
HRESULT OvtResolveFileList(OVT_DATASTGTYPE storageType, void* source, ULONG storageId, IKQFileList** result);

constexpr HRESULT OVT_S_DATA_NOT_PRESENT = static_cast<HRESULT>(0x002B0207);
constexpr HRESULT OVT_E_HW_STORAGE_UNREACHABLE = static_cast<HRESULT>(0xD62E2C04);
