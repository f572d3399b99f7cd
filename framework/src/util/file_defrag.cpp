/*
 * Reads how a file's blocks lie on disk through Linux's FIEMAP request and counts its fragments.
 * OpenVolume keeps one descriptor and the cluster size; OpenFile keeps another and lets
 * ReadExtents build a chain of extent chunks, which AnalyseFile walks. DefragmentFile needs both
 * to be open, but it only reports sizes. m_extents owns the chunks, while their Next pointers and
 * the list given to callers merely borrow them, so CloseFile or another OpenFile ends that list's
 * life.
 */
#include <pendra/file_defrag.h>

#include <corbel/file_paths.h>

#include <platform/file.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <string>

namespace {

constexpr UINT kPathCapacity = 260;
constexpr ULONGLONG kMoveGrain = 16;
constexpr ULONG kSectorSize = 512;

HRESULT FromErrno(int error)
{
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
}

// File systems whose files live on another machine.
bool IsNetworkFileSystem(long type)
{
    // The cast matters where long has 32 bits: 0xFF534D42 would be negative there and match no
    // case.
    switch (static_cast<unsigned long>(type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x564C:     // NCP
    case 0x5346414F: // AFS
    case 0x00C36400: // Ceph
    case 0x01021997: // 9P
    case 0x73757245: // Coda
        return true;
    default: return false;
    }
}

// Whether the disk that holds the file system of `fd` says it is removable.
bool IsRemovableDisk(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    const std::string device =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // A partition has the flag on the disk it belongs to.
    for (const char* place : {"/removable", "/../removable"}) {
        // A flag that is missing or unreadable leads to the next place; if neither answers, the
        // disk counts as fixed.
        std::ifstream flag(device + place);
        int removable = 0;
        if (flag >> removable)
            return removable == 1;
    }
    return false;
}

} // namespace

CKQFileDefrag::~CKQFileDefrag()
{
    CloseFile();
    CloseVolume();
}

// Closes the former volume first, so a failure leaves none open. S_FALSE means a network place,
// found either from the path or, for a mounted one, from the file system's type, and it leaves no
// volume open either.
HRESULT CKQFileDefrag::OpenVolume(const wchar_t* path)
{
    CloseVolume();
    if (!path)
        return E_POINTER;
    wchar_t normal[kPathCapacity];
    // Names keep their case: this system's file names are case-sensitive.
    if (HRESULT hr = KQFilePathNormalizeEx(path, normal, kPathCapacity, FALSE); FAILED(hr))
        return hr;
    if (KQIsNetworkPath(normal))
        return S_FALSE;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(normal, native, error))
        return E_HANDLE;
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return E_HANDLE;
    struct statfs volume {};
    if (fstatfs(fd, &volume) != 0) {
        close(fd);
        return E_HANDLE;
    }
    if (IsNetworkFileSystem(volume.f_type)) {
        close(fd);
        return S_FALSE;
    }
    if (IsRemovableDisk(fd)) {
        close(fd);
        return STG_E_ACCESSDENIED;
    }
    m_volume = fd;
    // The file system's block is the cluster.
    const ULONG block = static_cast<ULONG>(volume.f_bsize);
    // A block of 4096 gives 512-byte sectors, 8 to a cluster; a block below 512 is taken as a
    // single sector. A reported size of 0 gives 0 for both members instead of a division by zero.
    m_bytesPerSector = block < kSectorSize ? block : kSectorSize;
    m_sectorsPerCluster = m_bytesPerSector ? block / m_bytesPerSector : 0;
    return S_OK;
}

HRESULT CKQFileDefrag::OpenFile(const wchar_t* name, FILE_DESC_LIST** extents)
{
    CloseFile();
    if (extents)
        *extents = nullptr;
    if (!name)
        return E_POINTER;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(name, native, error))
        return E_HANDLE;
    m_file = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_file < 0)
        return E_HANDLE;
    // Success leaves at least one chunk, so front() below is valid even for an empty file. On
    // failure CloseFile also drops the chunks read so far.
    if (HRESULT hr = ReadExtents(); FAILED(hr)) {
        CloseFile();
        return hr;
    }
    if (extents)
        *extents = m_extents.front().get();
    return S_OK;
}

HRESULT CKQFileDefrag::ReadExtents()
{
    m_extents.clear();
    struct statfs fileSystem {};
    if (fstatfs(m_file, &fileSystem) != 0)
        return FromErrno(errno);
    const ULONGLONG cluster = fileSystem.f_bsize > 0 ? static_cast<ULONGLONG>(fileSystem.f_bsize) : 4096;

    constexpr ULONG kBatch = 64;
    const std::size_t requestSize = sizeof(fiemap) + kBatch * sizeof(fiemap_extent);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[requestSize]);
    if (!buffer)
        return E_FAIL;
    auto* request = reinterpret_cast<fiemap*>(buffer.get());

    FILE_DESC_LIST* chunk = nullptr;
    ULONGLONG nextVcn = 0;
    // Adds one run that ends before cluster `next`; where it starts is implied by the run before
    // it, or by StartingVcn at the head of a chunk. A full chunk gets a successor. The vector
    // holds pointers to the chunks, so its growth does not move them and the Next links stay
    // valid.
    auto add = [&](ULONGLONG next, ULONGLONG lcn) -> bool {
        if (!chunk || chunk->ExtentCount == KQ_EXTENTS_PER_CHUNK) {
            auto fresh = std::unique_ptr<FILE_DESC_LIST>(new (std::nothrow) FILE_DESC_LIST{});
            if (!fresh)
                return false;
            fresh->Sequence = m_extents.size() + 1;
            fresh->StartingVcn = nextVcn;
            if (chunk)
                chunk->Next = fresh.get();
            chunk = fresh.get();
            m_extents.push_back(std::move(fresh));
        }
        chunk->Extents[chunk->ExtentCount++] = {next, lcn};
        nextVcn = next;
        return true;
    };

    ULONGLONG start = 0;
    bool last = false;
    while (!last) {
        std::fill_n(buffer.get(), requestSize, 0);
        // One request returns at most 64 extents; the next begins at the byte after the last
        // extent received.
        request->fm_start = start;
        request->fm_length = FIEMAP_MAX_OFFSET - start;
        // Blocks still waiting to be written get their places first.
        request->fm_flags = FIEMAP_FLAG_SYNC;
        request->fm_extent_count = kBatch;
        if (ioctl(m_file, FS_IOC_FIEMAP, request) != 0) {
            // errno is taken before clear(), which frees memory and may change it.
            const int failure = errno;
            m_extents.clear();
            if (failure == EOPNOTSUPP || failure == ENOTTY || failure == ENOSYS)
                return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
            return FromErrno(failure);
        }
        if (request->fm_mapped_extents == 0)
            break;
        for (ULONG i = 0; i < request->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = request->fm_extents[i];
            // Byte ranges become whole clusters, the end rounded up: with 4096-byte clusters, 6000
            // bytes from 0 end at cluster 2. If the next extent begins at byte 16384, which is
            // cluster 4, a hole up to 4 is entered first, so that the runs follow each other
            // without a gap.
            const ULONGLONG first = extent.fe_logical / cluster;
            const ULONGLONG end = (extent.fe_logical + extent.fe_length + cluster - 1) / cluster;
            if (first > nextVcn && !add(first, KQ_HOLE_LCN))
                return E_FAIL;
            // An extent whose place is not known is entered with KQ_HOLE_LCN, so AnalyseFile
            // leaves it out of both counts.
            const bool placed = !(extent.fe_flags & FIEMAP_EXTENT_UNKNOWN);
            if (end > nextVcn && !add(end, placed ? extent.fe_physical / cluster : KQ_HOLE_LCN))
                return E_FAIL;
            start = extent.fe_logical + extent.fe_length;
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
        }
    }
    if (m_extents.empty()) {
        // An empty file: one chunk without extents.
        auto empty = std::unique_ptr<FILE_DESC_LIST>(new (std::nothrow) FILE_DESC_LIST{});
        if (!empty)
            return E_FAIL;
        empty->Sequence = 1;
        m_extents.push_back(std::move(empty));
    }
    return S_OK;
}

HRESULT CKQFileDefrag::AnalyseVolume(ULONG* bytesPerSector, ULONG* bytesPerCluster)
{
    if (m_volume < 0)
        return E_HANDLE;
    if (!bytesPerSector || !bytesPerCluster)
        return E_POINTER;
    *bytesPerSector = m_bytesPerSector;
    *bytesPerCluster = m_bytesPerSector * m_sectorsPerCluster;
    return S_OK;
}

// Without an open file the result is E_POINTER as well, since an open one has at least one chunk.
HRESULT CKQFileDefrag::AnalyseFile(ULONGLONG* clusters, ULONGLONG* fragments)
{
    if (m_extents.empty() || !clusters || !fragments)
        return E_POINTER;
    ULONGLONG count = 0;
    ULONGLONG runs = 0;
    ULONGLONG previousEnd = 0; // the logical cluster after the previous extent
    for (const FILE_DESC_LIST* chunk = m_extents.front().get(); chunk; chunk = chunk->Next) {
        ULONGLONG vcn = chunk->StartingVcn;
        for (ULONG i = 0; i < chunk->ExtentCount; ++i) {
            const KQFILE_EXTENT& extent = chunk->Extents[i];
            const ULONGLONG length = extent.NextVcn - vcn;
            // Moves on for holes too, because each length is measured from the end of the extent
            // before.
            vcn = extent.NextVcn;
            // A hole takes no clusters and breaks no run.
            if (extent.Lcn == KQ_HOLE_LCN)
                continue;
            count += length;
            // Lcn 100 with length 4, a hole, and then Lcn 104 with length 2 make 6 clusters in one
            // fragment. Had the last extent been at Lcn 200, there would be two.
            if (extent.Lcn != previousEnd)
                ++runs;
            previousEnd = extent.Lcn + length;
        }
    }
    *clusters = count;
    *fragments = runs;
    return S_OK;
}

HRESULT CKQFileDefrag::DefragmentFile(int, ULONGLONG, ULONGLONG* moved, ULONGLONG* total)
{
    if (m_volume < 0 || m_file < 0 || m_extents.empty())
        return E_FAIL;
    if (!moved || !total)
        return E_POINTER;
    ULONGLONG clusters = 0;
    ULONGLONG fragments = 0;
    // Cannot fail here: the chunks were checked above, and both pointers are local. The total
    // below is rounded up to a multiple of 16, so 17 clusters are reported as 32.
    AnalyseFile(&clusters, &fragments);
    // No file system here lets a caller move a file's blocks: nothing moves.
    *moved = 0;
    *total = (clusters + kMoveGrain - 1) / kMoveGrain * kMoveGrain;
    return S_FALSE;
}

HRESULT CKQFileDefrag::CloseVolume()
{
    if (m_volume < 0)
        return S_FALSE;
    close(m_volume);
    // With -1 in place a second close returns S_FALSE, and the descriptor, whose number may be in
    // use again by then, is not closed twice.
    m_volume = -1;
    return S_OK;
}

HRESULT CKQFileDefrag::CloseFile()
{
    // Done even when no file is open; any list handed out by OpenFile is invalid from here on.
    m_extents.clear();
    if (m_file < 0)
        return S_FALSE;
    close(m_file);
    m_file = -1;
    return S_OK;
}
