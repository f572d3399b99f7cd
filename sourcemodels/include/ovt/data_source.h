// The time-coded data source as it travels between modules: which media files
// supply which channels and time ranges of a media source, at which quality.
// Every pointer of the records is owned by the record and comes from the COM
// task allocator unless stated.
#pragma once

#include <ovt/channels.h>

#include <corbel/cpm.h>

#include <cstdint>

struct IKQFileList;
struct IMoniker;

// The storage of one media file, and what the file-information entry's
// payload then holds.
using OVT_DATASTGTYPE = int32_t;
constexpr OVT_DATASTGTYPE OVT_DATASTG_NONE = 1;
constexpr OVT_DATASTGTYPE OVT_DATASTG_FILE = 2;         // path (wide string)
constexpr OVT_DATASTGTYPE OVT_DATASTG_FILESEQUENCE = 3; // IKQFileList, one reference
constexpr OVT_DATASTGTYPE OVT_DATASTG_HARDWAREFILE = 4; // path on a hardware storage
constexpr OVT_DATASTGTYPE OVT_DATASTG_MONIKER = 5;      // IMoniker, one reference

// File plane bit of a file that is a still image.
constexpr ULONG OVT_FILEPLANE_STILL = 0x200000;

// One media file of a data source.
struct OVT_TCDATASOURCE_FILEINFO {
    OVT_DATASTGTYPE storageType;
    void* payload;
    ULONG dataStorageInfo; // the storage identifier of the path
    GUID parserClass;
    ULONG filePlaneBits;
    ULONG carried[2];
    ULONG fileInfoId; // 0 until assigned
    ULONG userCount;
    ULONG userIdCount;
    ULONG* userIds; // data-source ID values
};

// One channel and time range that a data source serves.
struct OVT_TCCHANNELSPAN {
    double leadingTime;
    double start;
    double duration;
    GUID qualityFactorId;
    OVT_CHANNEL channel;
    LONG carried[2];
    double editRate;
    double suppliedOffset;
    double suppliedLength; // OVT_STILL_LENGTH: endless
};

struct OVT_TCDATASOURCE {
    tagKQProjectLinkStruct* projectLink; // null: the current project; freed through the project manager
    ULONG fileInfoCount;
    OVT_TCDATASOURCE_FILEINFO* fileInfos;
    LONG carriedValue;
    GUID carriedId;
    ULONG dataSourceId; // assigned by the media source
    ULONG clientDataSize;
    BYTE* clientData;
    ULONG spanCount;
    OVT_TCCHANNELSPAN* spans;
};

// Releases the record's contents and clears it; the record itself stays the
// caller's. E_INVALIDARG for null. Releasing twice is harmless.
HRESULT OvtReleaseDataSource(OVT_TCDATASOURCE* record);
// Releases the entry's payload and user identifiers; the rest stays.
void OvtReleaseFileInfoContents(OVT_TCDATASOURCE_FILEINFO& entry);
// Releases the entry's contents and frees the entry (task allocator). E_POINTER for null.
HRESULT OvtDeleteFileInfo(OVT_TCDATASOURCE_FILEINFO* entry);
// True for the length that marks a still picture or an endless span.
BOOL OvtIsStillLength(double length);

// Add 1 to each entry's user count, or with `setOnly` set 0 counts to 1.
// S_OK at once for n = 0; E_INVALIDARG for a null array.
HRESULT OvtAddFileInfoUsers(ULONG n, OVT_TCDATASOURCE_FILEINFO* entries, BOOL setOnly);
HRESULT OvtRemoveFileInfoUsers(ULONG n, OVT_TCDATASOURCE_FILEINFO* entries);

// Holds a data-source record, releasing its contents when it owns them.
class COvtTCDataSource {
public:
    COvtTCDataSource();
    COvtTCDataSource(const COvtTCDataSource&) = delete;
    COvtTCDataSource& operator=(const COvtTCDataSource&) = delete;
    ~COvtTCDataSource();

    // Takes the contents over as owned: the caller must not release them again.
    void Attach(OVT_TCDATASOURCE& record);
    COvtTCDataSource& operator=(OVT_TCDATASOURCE& record);
    // Only looks at the contents: they are never released by the wrapper.
    COvtTCDataSource& operator=(const OVT_TCDATASOURCE& record);
    // Forgets the record without releasing anything.
    void Detach();

    operator OVT_TCDATASOURCE*() { return &m_record; }

    OVT_DATASTGTYPE GetDataStorageType() const;
    ULONG GetDataStorageInfo() const;
    ULONG GetFilePlaneBits() const;
    // The first file's path when it is a plain file (not a hardware storage's).
    const wchar_t* GetFilePath() const;
    // The first file's sequence, no reference added.
    IKQFileList* GetFileSequence() const;
    BOOL IsFilePatternSequence() const;
    BYTE* GetClientData() const { return m_record.clientData; }

    static HRESULT Release(OVT_TCDATASOURCE* record) { return OvtReleaseDataSource(record); }

private:
    const OVT_TCDATASOURCE_FILEINFO* First() const;
    void ReleaseOwned();

    OVT_TCDATASOURCE m_record;
    BOOL m_owned;
};
