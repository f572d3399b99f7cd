/*
 * Frees data-source records and their file entries, keeps user counts on those entries, and wraps
 * a record in a class that either owns or merely borrows it. What a file entry's payload is, and
 * so how it is freed, depends on its storage type. The wrapper copies the record structure but not
 * what it points to, and a flag decides whether ReleaseOwned frees the contents. Its getters look
 * at the first file entry only.
 */
#include <ovt/data_source.h>

#include <corbel/file_list.h>
#include <platform/moniker.h>

void OvtReleaseFileInfoContents(OVT_TCDATASOURCE_FILEINFO& entry)
{
    switch (entry.storageType) {
    case OVT_DATASTG_FILE:
    case OVT_DATASTG_HARDWAREFILE: CoTaskMemFree(entry.payload); break;
    case OVT_DATASTG_FILESEQUENCE:
        if (entry.payload)
            static_cast<IKQFileList*>(entry.payload)->Release();
        break;
    case OVT_DATASTG_MONIKER:
        if (entry.payload)
            static_cast<IMoniker*>(entry.payload)->Release();
        break;
    default: break;
    }
    // The pointers and the count are reset so that a second call on the same entry finds nothing
    // to free.
    entry.payload = nullptr;
    CoTaskMemFree(entry.userIds);
    entry.userIds = nullptr;
    entry.userIdCount = 0;
}

// Frees what the record points to but not the record itself, which may therefore be a class
// member, as in COvtTCDataSource. It ends up zeroed and can be reused.
HRESULT OvtReleaseDataSource(OVT_TCDATASOURCE* record)
{
    if (!record)
        return E_INVALIDARG;
    if (record->projectLink) {
        IKQProjectManager* manager = nullptr;
        if (SUCCEEDED(KQGetIKQProjectManager(&manager)) && manager) {
            manager->FreeProjectLink(record->projectLink);
            manager->Release();
        }
        record->projectLink = nullptr;
    }
    if (record->fileInfos) {
        // The contents go first, as the entries lie inside the array freed next.
        for (ULONG i = 0; i < record->fileInfoCount; ++i)
            OvtReleaseFileInfoContents(record->fileInfos[i]);
        CoTaskMemFree(record->fileInfos);
    }
    CoTaskMemFree(record->clientData);
    CoTaskMemFree(record->spans);
    *record = OVT_TCDATASOURCE{};
    return S_OK;
}

// Also frees the entry itself, so it must be a task memory block of its own and not an element of
// a record's array.
HRESULT OvtDeleteFileInfo(OVT_TCDATASOURCE_FILEINFO* entry)
{
    if (!entry)
        return E_POINTER;
    OvtReleaseFileInfoContents(*entry);
    CoTaskMemFree(entry);
    return S_OK;
}

BOOL OvtIsStillLength(double length)
{
    return length == OVT_STILL_LENGTH;
}

// With setOnly, only a count of 0 changes, to 1; otherwise each count goes up by one. Counts of 0
// and 3 become 1 and 3, or else 1 and 4.
HRESULT OvtAddFileInfoUsers(ULONG n, OVT_TCDATASOURCE_FILEINFO* entries, BOOL setOnly)
{
    if (n == 0)
        return S_OK;
    if (!entries)
        return E_INVALIDARG;
    for (ULONG i = 0; i < n; ++i) {
        if (!setOnly)
            ++entries[i].userCount;
        else if (entries[i].userCount == 0)
            entries[i].userCount = 1;
    }
    return S_OK;
}

HRESULT OvtRemoveFileInfoUsers(ULONG n, OVT_TCDATASOURCE_FILEINFO* entries)
{
    if (n == 0)
        return S_OK;
    if (!entries)
        return E_INVALIDARG;
    for (ULONG i = 0; i < n; ++i)
        --entries[i].userCount;
    return S_OK;
}

COvtTCDataSource::COvtTCDataSource() : m_record{}, m_owned(FALSE)
{
}

COvtTCDataSource::~COvtTCDataSource()
{
    ReleaseOwned();
}

void COvtTCDataSource::ReleaseOwned()
{
    if (m_owned)
        OvtReleaseDataSource(&m_record);
    Detach();
}

void COvtTCDataSource::Attach(OVT_TCDATASOURCE& record)
{
    // Releasing first would free the very contents that are to be attached.
    if (&record == &m_record)
        return;
    ReleaseOwned();
    m_record = record;
    m_owned = TRUE;
}

// Constness selects the meaning of an assignment: a non-const record is taken over and freed
// later, so its source must not free it too.
COvtTCDataSource& COvtTCDataSource::operator=(OVT_TCDATASOURCE& record)
{
    Attach(record);
    return *this;
}

// A const record is only borrowed: its contents must outlive their use here, and ReleaseOwned will
// not free them.
COvtTCDataSource& COvtTCDataSource::operator=(const OVT_TCDATASOURCE& record)
{
    if (&record != &m_record) {
        ReleaseOwned();
        m_record = record;
        m_owned = FALSE;
    }
    return *this;
}

// Forgets the record without freeing it, so an owned one must have been released or passed on
// before.
void COvtTCDataSource::Detach()
{
    m_record = OVT_TCDATASOURCE{};
    m_owned = FALSE;
}

const OVT_TCDATASOURCE_FILEINFO* COvtTCDataSource::First() const
{
    return m_record.fileInfos && m_record.fileInfoCount ? m_record.fileInfos : nullptr;
}

OVT_DATASTGTYPE COvtTCDataSource::GetDataStorageType() const
{
    return First() ? First()->storageType : 0;
}

ULONG COvtTCDataSource::GetDataStorageInfo() const
{
    return First() ? First()->dataStorageInfo : 0;
}

ULONG COvtTCDataSource::GetFilePlaneBits() const
{
    return First() ? First()->filePlaneBits : 0;
}

const wchar_t* COvtTCDataSource::GetFilePath() const
{
    const OVT_TCDATASOURCE_FILEINFO* first = First();
    return first && first->storageType == OVT_DATASTG_FILE ? static_cast<const wchar_t*>(first->payload) : nullptr;
}

// The returned pointer carries no added reference and is valid only as long as the record's
// contents.
IKQFileList* COvtTCDataSource::GetFileSequence() const
{
    const OVT_TCDATASOURCE_FILEINFO* first = First();
    return first && first->storageType == OVT_DATASTG_FILESEQUENCE ? static_cast<IKQFileList*>(first->payload)
                                                                   : nullptr;
}

BOOL COvtTCDataSource::IsFilePatternSequence() const
{
    IKQFileList* sequence = GetFileSequence();
    if (!sequence)
        return FALSE;
    CLSID clsid = GUID_NULL;
    return SUCCEEDED(sequence->GetClassID(&clsid)) && clsid == CLSID_KQPatternedFileList;
}
