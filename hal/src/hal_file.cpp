#include "hal_file.h"
#include "io_memory.h"

#include <platform/file.h>
#include <platform/writer_hold.h>
#include <platform/sync.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace zandor {
namespace {

std::mutex& FactoryLock()
{
    static std::mutex lock;
    return lock;
}

HalFileFactory& Factory()
{
    static HalFileFactory factory;
    return factory;
}

constexpr DWORD kFlagNoBuffering = 0x20000000u;

} // namespace

HRESULT NativePath(const wchar_t* path, std::string* native)
{
    DWORD error = 0;
    if (!platform::ToNativePath(path, *native, error))
        return static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
    return S_OK;
}

HRESULT HResultFromErrno(int error)
{
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
}

CHalFile::CHalFile(int fd, bool owned, bool direct, bool writable, std::string path, bool deleteOnClose)
    : m_fd(fd), m_owned(owned), m_direct(direct), m_writable(writable), m_deleteOnClose(deleteOnClose),
      m_path(std::move(path))
{
}

CHalFile::~CHalFile()
{
    if (m_owned && m_fd >= 0) {
        struct stat held {};
        const bool known = ::fstat(m_fd, &held) == 0;
        const int mode = m_deleteOnClose || !m_made ? platform::TakeFinalMode(m_fd) : -1;
        if (mode >= 0 && !m_deleteOnClose)
            ::fchmod(m_fd, static_cast<mode_t>(mode));
        ::close(m_fd);
        // A file to go with its handle is never committed; one made new is, unless a write failed.
        if (m_made && !m_deleteOnClose && !m_writeFailed)
            m_madeNew ? m_made->CommitAsNew() : m_made->Commit();
        if (m_mapped) {
            platform::HoldMadeFile(m_path, -1);
            platform::LetGoMadeFile(m_path);
        }
        // Only the file this handle holds goes: another's laid under the name meanwhile stays.
        struct stat named {};
        if (m_deleteOnClose && !m_made && known && ::lstat(m_path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(m_path.c_str());
    }
}

HRESULT CHalFile::Open(const HalFileOpen& how, bool wantDirect, std::unique_ptr<CHalFile>* out, bool* created)
{
    *created = false;
    int flags = O_CLOEXEC;
    const bool write = (how.access & GENERIC_WRITE) != 0;
    flags |= write ? O_RDWR : O_RDONLY;
    bool buffered = false;
    VolumeSectorSize(how.nativePath, &buffered);
    bool direct = wantDirect && !buffered && (how.flags & kFlagNoBuffering) != 0;
    int fd = -1;
    // A file written by the name it is given is never one a link laid there points to.
    auto openWith = [&](int extra) {
        return ::open(how.nativePath.c_str(), flags | extra | (write ? O_NOFOLLOW : 0), 0644);
    };
    int dispositionFlags = 0;
    switch (how.disposition) {
    case CREATE_NEW: dispositionFlags = O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: dispositionFlags = O_CREAT | O_TRUNC; break;
    default: break;
    }
    // A partial file this process made is opened as that very file, whatever its name holds now.
    const int empties = how.disposition == CREATE_NEW || how.disposition == CREATE_ALWAYS ? O_TRUNC : 0;
    fd = platform::OpenMadeFile(how.nativePath, flags | empties | (direct ? O_DIRECT : 0));
    if (fd == -1 && direct && errno == EINVAL) {
        direct = false;
        fd = platform::OpenMadeFile(how.nativePath, flags | empties);
    }
    if (fd == -1)
        return HResultFromErrno(errno);
    const std::size_t slash = how.nativePath.find_last_of('/');
    const bool partial = platform::SplitPartialName(
        platform::FromNativePath(how.nativePath.substr(slash == std::string::npos ? 0 : slash + 1)), nullptr, nullptr);
    // A file this process is making under a name it will take at its close is there for a new
    // file of that name as a named one would be.
    if (fd >= 0 && how.disposition == CREATE_NEW && !partial) {
        ::close(fd);
        return HResultFromErrno(EEXIST);
    }
    if (fd >= 0) {
        // Made, and removed again with a failed run, by its maker.
        out->reset(new CHalFile(fd, true, direct, write, how.nativePath, false));
        *out = WrapForTesting(std::move(*out));
        return S_OK;
    }
    // A file made under a partial name of this process is made new, and is taken by the run of
    // the output it goes beside; a name another user laid there is never opened.
    if (partial && write && dispositionFlags != 0) {
        fd = platform::MakeCompanionFile(how.nativePath, flags, 0644);
        if (fd < 0)
            return HResultFromErrno(errno);
        // Unbuffered transfers go through a second open of the very file made, where the file system takes them.
        const int unbuffered = direct ? platform::OpenMadeFile(how.nativePath, flags | O_DIRECT) : -1;
        direct = unbuffered >= 0;
        if (direct) {
            ::close(fd);
            fd = unbuffered;
        }
        *created = true;
        out->reset(new CHalFile(fd, true, direct, write, how.nativePath, false));
        *out = WrapForTesting(std::move(*out));
        return S_OK;
    }
    const bool deleteOnClose = (how.flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (dispositionFlags != 0) {
        // A file made here is made private and held in its folder, never emptied in place: a new
        // one takes the name when it is closed, so that the earlier file stays under it until then.
        struct stat named {};
        const bool there = ::lstat(how.nativePath.c_str(), &named) == 0;
        if (!there && errno != ENOENT)
            return HResultFromErrno(errno);
        if (there && (how.disposition == CREATE_NEW || !S_ISREG(named.st_mode)))
            return HResultFromErrno(!S_ISREG(named.st_mode) ? (S_ISLNK(named.st_mode) ? ELOOP : EISDIR) : EEXIST);
        std::unique_ptr<platform::WholeFileWriter> made;
        int at = -1;
        if (!there && deleteOnClose) {
            // A file that goes when it is closed never takes a name later: it is made under its
            // name, private and held.
            at = platform::MakeHeldFile(AT_FDCWD, how.nativePath, flags, 0644);
            if (at < 0)
                return HResultFromErrno(errno);
        } else {
            made = std::make_unique<platform::WholeFileWriter>(platform::FromNativePath(how.nativePath), -1, 0644);
            if (!made->Good())
                return HResultFromErrno(made->Failure());
            at = made->Descriptor();
        }
        // The made file's own descriptor, or one of the platform's of it (unbuffered where the file system takes it).
        std::string partial;
        DWORD pathError = 0;
        if (!made) {
            // The held descriptor itself goes unbuffered where the file system takes it.
            fd = at;
            const int status = direct ? ::fcntl(fd, F_GETFL) : -1;
            direct = status >= 0 && ::fcntl(fd, F_SETFL, status | O_DIRECT) == 0;
        } else if (!platform::ToNativePath(made->PartialPath(), partial, pathError)) {
            return HRESULT_FROM_WIN32(pathError);
        } else {
            fd = direct ? platform::OpenMadeFile(partial, flags | O_DIRECT) : -1;
            if (fd < 0) {
                direct = false;
                fd = platform::OpenMadeFile(partial, flags);
            }
            if (fd < 0)
                return HResultFromErrno(fd == -2 ? ENOENT : errno);
        }
        *created = !there;
        auto* file = new CHalFile(fd, true, direct, write, how.nativePath, deleteOnClose);
        // A name no file held gets the new file only at its close after whole writes; until then
        // this process's opens by that name meet the partial file.
        if (!there && made)
            platform::HoldMadeFile(how.nativePath, made->Descriptor());
        file->m_mapped = !there && made;
        file->m_made = std::move(made);
        file->m_madeNew = how.disposition == CREATE_NEW;
        out->reset(file);
        *out = WrapForTesting(std::move(*out));
        return S_OK;
    }
    fd = openWith(dispositionFlags | (direct ? O_DIRECT : 0));
    if (fd < 0 && direct && errno == EINVAL) {
        // tmpfs and some others refuse O_DIRECT: such files go buffered.
        direct = false;
        fd = openWith(dispositionFlags);
    }
    if (fd < 0)
        return HResultFromErrno(errno);
    out->reset(new CHalFile(fd, true, direct, write, how.nativePath, deleteOnClose));
    *out = WrapForTesting(std::move(*out));
    return S_OK;
}

namespace {

// Unbuffered writes of whole blocks smaller than this are not worth a second path.
constexpr size_t kLeastUnbufferedWrite = 64 * 1024;
// The aligned block that carries an unaligned caller's bytes to an unbuffered write.
constexpr size_t kUnbufferedChunk = 4u << 20;

// Transfers through a system file handle: positioned reads and writes, one piece at a time.
// Writes of whole file-system blocks at block offsets go through a second, unbuffered
// descriptor of the same file when the file system takes one: a frame of uncompressed
// video then reaches the disk without a copy into the page cache, which on some systems
// costs more than making the frame. The rest (headers, the last part of a frame that
// does not fill a block) goes through the handle, so nothing outside the bytes asked
// for is ever written.
class CHandleFile final : public CHalFile {
public:
    CHandleFile(HANDLE handle, bool writable, int unbuffered, size_t block)
        : m_handle(handle), m_writable(writable), m_unbuffered(unbuffered), m_block(block)
    {
    }
    ~CHandleFile() override
    {
        if (m_unbuffered >= 0)
            ::close(m_unbuffered);
    }
    HRESULT Transfer(bool write, const IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                     DWORD* done) override
    {
        *done = 0;
        HRESULT hr = S_OK;
        ULONGLONG at = offset;
        for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
            BYTE* base = pieces[i].base;
            size_t length = pieces[i].length;
            size_t moved = 0;
            if (write)
                moved = WriteUnbuffered(base, length, at, &hr);
            DWORD rest = 0;
            if (SUCCEEDED(hr) && moved < length)
                hr = ThroughHandle(write, base + moved, length - moved, at + moved, &rest);
            moved += rest;
            *done += static_cast<DWORD>(moved);
            at += moved;
            if (moved < length)
                break;
        }
        if (ov) {
            ov->Internal = SUCCEEDED(hr) ? 0 : static_cast<ULONG_PTR>(static_cast<DWORD>(hr));
            ov->InternalHigh = *done;
            if (ov->hEvent)
                SetEvent(ov->hEvent);
        }
        return hr;
    }
    // As for a descriptor of our own, a file that cannot be synced (EINVAL) is no failure.
    HRESULT Flush() override
    {
        if (FlushFileBuffers(m_handle))
            return S_OK;
        const DWORD error = GetLastError();
        return error == ERROR_INVALID_PARAMETER ? S_OK : error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    HRESULT SetLength(ULONGLONG length) override
    {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(length);
        if (SetFilePointerEx(m_handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(m_handle))
            return S_OK;
        const DWORD error = GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    HRESULT Length(ULONGLONG* length) const override
    {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(m_handle, &size))
            return E_FAIL;
        *length = static_cast<ULONGLONG>(size.QuadPart);
        return S_OK;
    }
    bool Direct() const override { return false; }
    bool Writable() const override { return m_writable; }

private:
    HRESULT ThroughHandle(bool write, BYTE* base, size_t length, ULONGLONG at, DWORD* moved)
    {
        *moved = 0;
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(at);
        if (!SetFilePointerEx(m_handle, position, nullptr, FILE_BEGIN))
            return E_FAIL;
        const DWORD count = static_cast<DWORD>(length);
        const BOOL ok =
            write ? WriteFile(m_handle, base, count, moved, nullptr) : ReadFile(m_handle, base, count, moved, nullptr);
        if (ok)
            return S_OK;
        // The system's reason travels in the storage code, so that a full disk says so.
        const DWORD error = GetLastError();
        return error != 0 ? STG_FROM_WIN32(error) : (write ? STG_E_WRITEFAULT : STG_E_READFAULT);
    }

    // The leading whole blocks of the piece written unbuffered; the bytes written.
    // A refused write (EINVAL) turns the unbuffered path off and leaves the bytes
    // to the handle; any other failure of the storage is the write's, in `failure`.
    size_t WriteUnbuffered(const BYTE* base, size_t length, ULONGLONG at, HRESULT* failure)
    {
        if (m_unbuffered < 0 || at % m_block != 0 || length < kLeastUnbufferedWrite)
            return 0;
        const size_t whole = length / m_block * m_block;
        const bool aligned = reinterpret_cast<uintptr_t>(base) % PageSize() == 0;
        void* bounce = aligned ? nullptr : CKQIOMemoryAllocator::Instance().Alloc(kUnbufferedChunk);
        if (!aligned && !bounce)
            return 0;
        size_t moved = 0;
        while (moved < whole) {
            const size_t want = aligned ? whole - moved : std::min(whole - moved, kUnbufferedChunk);
            const void* from = base + moved;
            if (!aligned) {
                std::memcpy(bounce, base + moved, want);
                from = bounce;
            }
            const ssize_t n = ::pwrite(m_unbuffered, from, want, static_cast<off_t>(at + moved));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || static_cast<size_t>(n) % m_block != 0) {
                if (n < 0 && errno == EINVAL) {
                    ::close(m_unbuffered);
                    m_unbuffered = -1;
                } else if (n < 0) {
                    *failure = STG_FROM_WIN32(Win32ErrorFromErrno(errno));
                }
                if (n > 0)
                    moved += static_cast<size_t>(n) / m_block * m_block;
                break;
            }
            moved += static_cast<size_t>(n);
        }
        CKQIOMemoryAllocator::Instance().Free(bounce);
        return moved;
    }

    HANDLE m_handle;
    bool m_writable;
    int m_unbuffered;
    size_t m_block;
};

// A second descriptor of the handle's file for unbuffered writes, or -1 where the file
// system keeps files in memory or across a network, or refuses unbuffered transfers.
int OpenUnbuffered(HANDLE handle, size_t* block)
{
    const int fd = platform::FileDescriptorOf(handle);
    if (fd < 0)
        return -1;
    const std::string path = platform::DescriptorPath(fd);
    bool buffered = false;
    *block = VolumeSectorSize(path, &buffered);
    if (buffered)
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
}

} // namespace

std::unique_ptr<CHalFile> CHalFile::FromHandle(HANDLE handle, bool writable)
{
    size_t block = 512;
    const int unbuffered = writable ? OpenUnbuffered(handle, &block) : -1;
    return WrapForTesting(std::make_unique<CHandleFile>(handle, writable, unbuffered, block));
}

std::unique_ptr<CHalFile> CHalFile::FromDescriptor(int fd)
{
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    const bool direct = flags != -1 && (flags & O_DIRECT) != 0;
    const bool writable = flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
    return std::unique_ptr<CHalFile>(new CHalFile(fd, false, direct, writable, std::string(), false));
}

HRESULT CHalFile::Transfer(bool write, const IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                           DWORD* done)
{
    *done = 0;
    std::vector<iovec> vec(static_cast<size_t>(count));
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        vec[i].iov_base = pieces[i].base;
        vec[i].iov_len = pieces[i].length;
        total += pieces[i].length;
    }
    size_t moved = 0;
    HRESULT hr = S_OK;
    int first = 0;
    while (moved < total && first < count) {
        const ssize_t n = write ? ::pwritev(m_fd, vec.data() + first, count - first, static_cast<off_t>(offset + moved))
                                : ::preadv(m_fd, vec.data() + first, count - first, static_cast<off_t>(offset + moved));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            hr = HResultFromErrno(errno);
            if (write)
                m_writeFailed = true;
            break;
        }
        if (n == 0)
            break; // end of file: a short read, judged by the caller
        moved += static_cast<size_t>(n);
        size_t left = static_cast<size_t>(n);
        while (first < count && left >= vec[first].iov_len) {
            left -= vec[first].iov_len;
            ++first;
        }
        if (first < count && left > 0) {
            vec[first].iov_base = static_cast<BYTE*>(vec[first].iov_base) + left;
            vec[first].iov_len -= left;
        }
    }
    *done = static_cast<DWORD>(moved);
    if (ov) {
        ov->Internal = SUCCEEDED(hr) ? 0 : static_cast<ULONG_PTR>(static_cast<DWORD>(hr));
        ov->InternalHigh = moved;
        if (ov->hEvent)
            SetEvent(ov->hEvent);
    }
    return hr;
}

HRESULT CHalFile::Result(tagKQHwOverlapped* ov, DWORD* done)
{
    *done = static_cast<DWORD>(ov->InternalHigh);
    if (ov->Internal == kStatusPending)
        return KQHW_IO_PENDING;
    return ov->Internal == 0 ? S_OK : static_cast<HRESULT>(static_cast<DWORD>(ov->Internal));
}

HRESULT CHalFile::Flush()
{
    return ::fdatasync(m_fd) == 0 || errno == EINVAL ? S_OK : HResultFromErrno(errno);
}

HRESULT CHalFile::SetLength(ULONGLONG length)
{
    return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT CHalFile::Length(ULONGLONG* length) const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return HResultFromErrno(errno);
    *length = static_cast<ULONGLONG>(st.st_size);
    return S_OK;
}

void SetHalFileFactoryForTesting(HalFileFactory factory)
{
    std::lock_guard hold(FactoryLock());
    Factory() = std::move(factory);
}

std::unique_ptr<CHalFile> WrapForTesting(std::unique_ptr<CHalFile> real)
{
    HalFileFactory factory;
    {
        std::lock_guard hold(FactoryLock());
        factory = Factory();
    }
    return factory ? factory(std::move(real)) : std::move(real);
}

DWORD VolumeSectorSize(const std::string& nativePath, bool* network)
{
    *network = false;
    std::string folder = nativePath;
    struct statfs fs;
    int rc = ::statfs(folder.c_str(), &fs);
    if (rc != 0) {
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? std::string(".")
                 : slash == 0               ? std::string("/")
                                            : folder.substr(0, slash);
        rc = ::statfs(folder.c_str(), &fs);
    }
    if (rc != 0)
        return 512;
    // NFS, SMB and CIFS file systems go buffered: O_DIRECT there is not a sector transfer.
    // So does a tmpfs, whose files live in the page cache (some kernels accept O_DIRECT there).
    constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = static_cast<long>(0xFF534D42),
                   kSmb2 = static_cast<long>(0xFE534D42), kTmpfs = 0x01021994;
    const long type = static_cast<long>(fs.f_type);
    *network = type == kNfs || type == kSmb || type == kCifs || type == kSmb2 || type == kTmpfs;
    struct statvfs vfs;
    if (::statvfs(folder.c_str(), &vfs) != 0 || vfs.f_bsize == 0)
        return 512;
    const unsigned long size = vfs.f_bsize;
    // A power of two between 512 and 64 KiB, else the safe default.
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
        return 512;
    return static_cast<DWORD>(size);
}

} // namespace zandor
