// The fragment analysis of one file, and the move of its clusters into one
// contiguous free region of its volume.
//
// On Linux the analysis reads the file's extents with the FIEMAP control;
// where the file system has none, opening the file answers
// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED). There is no general way to move a
// file's blocks: DefragmentFile answers S_FALSE and leaves the file as it is.
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <memory>
#include <vector>

// One run of a file's clusters: the virtual clusters up to `NextVcn` lie at
// logical clusters from `Lcn` on. A hole (no clusters on disk) has an Lcn of
// all ones.
struct KQFILE_EXTENT {
    ULONGLONG NextVcn;
    ULONGLONG Lcn;
};

constexpr ULONGLONG KQ_HOLE_LCN = ~0ull;
constexpr ULONG KQ_EXTENTS_PER_CHUNK = 256;

// A chunk of a file's extents; chunks are numbered from 1 and chained.
struct FILE_DESC_LIST {
    ULONGLONG Sequence;
    ULONG ExtentCount;
    ULONGLONG StartingVcn;
    KQFILE_EXTENT Extents[KQ_EXTENTS_PER_CHUNK];
    FILE_DESC_LIST* Next;
};

class CKQFileDefrag {
public:
    CKQFileDefrag() = default;
    ~CKQFileDefrag();
    CKQFileDefrag(const CKQFileDefrag&) = delete;
    CKQFileDefrag& operator=(const CKQFileDefrag&) = delete;

    // The volume that holds `path`. S_FALSE (nothing opened) for a network
    // path or a network file system; STG_E_ACCESSDENIED for a removable
    // disk; E_HANDLE when it cannot be opened.
    HRESULT OpenVolume(const wchar_t* path);
    // Opens the file and reads its extents; `extents` (optional) receives the
    // first chunk, which stays the object's. A failure closes the file.
    HRESULT OpenFile(const wchar_t* name, FILE_DESC_LIST** extents);
    // E_HANDLE without an open volume.
    HRESULT AnalyseVolume(ULONG* bytesPerSector, ULONG* bytesPerCluster);
    // The file's clusters and the runs they lie in; E_POINTER when no extents
    // are loaded.
    HRESULT AnalyseFile(ULONGLONG* clusters, ULONGLONG* fragments);
    // E_FAIL unless a volume and a file are open; otherwise S_FALSE with
    // nothing moved: `total` receives the file's clusters rounded up to 16.
    HRESULT DefragmentFile(int flag, ULONGLONG byteCount, ULONGLONG* moved, ULONGLONG* total);
    // S_OK when a handle was closed, S_FALSE when none was open.
    HRESULT CloseVolume();
    HRESULT CloseFile();

private:
    HRESULT ReadExtents();

    int m_volume = -1;
    int m_file = -1;
    ULONG m_bytesPerSector = 0;
    ULONG m_sectorsPerCluster = 0;
    std::vector<std::unique_ptr<FILE_DESC_LIST>> m_extents;
};
