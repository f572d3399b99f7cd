// The open file of a HAL parser. Unbuffered transfers use O_DIRECT with
// pread/pwrite (preadv/pwritev for scatter and gather); a file system that
// refuses O_DIRECT gets a buffered descriptor instead. Transfers finish when
// the call returns: an overlapped request gets its result and a signalled
// event, so the waits that follow return at once.
#pragma once

#include <corbel/hw_file_parser.h>

#include <functional>
#include <memory>
#include <string>

namespace platform {
class WholeFileWriter;
}

namespace zandor {

// The status word of an overlapped record while its transfer is in flight.
constexpr ULONG_PTR kStatusPending = 0x103;

struct IoPiece {
    BYTE* base;
    size_t length;
};

struct HalFileOpen {
    std::string nativePath;
    DWORD access = 0;      // GENERIC_READ, GENERIC_WRITE
    DWORD disposition = 0; // CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING
    DWORD flags = 0;       // the Win32 flag words the parser composes
};

class CHalFile {
public:
    virtual ~CHalFile();

    // One transfer of the pieces at `offset`. Without `ov` it completes before
    // returning. With `ov` the result goes into the record (status, bytes) and
    // its event is signalled; S_OK then, or KQHW_IO_PENDING when in flight.
    virtual HRESULT Transfer(bool write, const IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                             DWORD* done);
    // The result of a finished overlapped transfer (GetOverlappedResult).
    virtual HRESULT Result(tagKQHwOverlapped* ov, DWORD* done);

    virtual HRESULT Flush();
    virtual HRESULT SetLength(ULONGLONG length);
    virtual HRESULT Length(ULONGLONG* length) const;
    // True when transfers bypass the page cache and must be aligned.
    virtual bool Direct() const { return m_direct; }
    // The memory alignment O_DIRECT asks of buffers.
    size_t MemoryAlignment() const { return Direct() ? 4096 : 1; }
    virtual bool Writable() const { return m_writable; }

    // Opens; fills *created when this call made the file.
    static HRESULT Open(const HalFileOpen& how, bool wantDirect, std::unique_ptr<CHalFile>* out, bool* created);
    // The file behind a handle owned by someone else (the essence handle of an MXF
    // storage); transfers go through the handle, buffered, except that a writable
    // one writes whole blocks at block offsets unbuffered where the file system allows.
    static std::unique_ptr<CHalFile> FromHandle(HANDLE handle, bool writable);
    // The file behind a descriptor the caller opened and keeps (with O_DIRECT or
    // without); transfers go through it as they come, an invalid one fails them.
    static std::unique_ptr<CHalFile> FromDescriptor(int fd);

protected:
    // The base of a decorator, which forwards to the file it wraps.
    CHalFile() : CHalFile(-1, false, false, false, std::string(), false) {}
    CHalFile(int fd, bool owned, bool direct, bool writable, std::string path, bool deleteOnClose);

private:
    int m_fd;
    bool m_owned;
    bool m_direct;
    bool m_writable;
    bool m_deleteOnClose;
    std::string m_path;
    // A file made new takes its name as the file is closed, after writes that all went in.
    std::unique_ptr<platform::WholeFileWriter> m_made;
    bool m_madeNew = false;
    // Its name held no file when it was made: this process's opens by it meet the partial file.
    bool m_mapped = false;
    bool m_writeFailed = false;
};

// Tests put a double here that leaves transfers in flight; null restores the real files.
using HalFileFactory = std::function<std::unique_ptr<CHalFile>(std::unique_ptr<CHalFile> real)>;
void SetHalFileFactoryForTesting(HalFileFactory factory);
std::unique_ptr<CHalFile> WrapForTesting(std::unique_ptr<CHalFile> real);

// The POSIX form of a system path; the system error as an HRESULT when it names nothing here.
HRESULT NativePath(const wchar_t* path, std::string* native);

// The system error of errno as an HRESULT.
HRESULT HResultFromErrno(int error);

// The volume's sector size (512 when unknown) and whether its files go buffered
// (network file systems and tmpfs).
DWORD VolumeSectorSize(const std::string& nativePath, bool* network);

} // namespace zandor
