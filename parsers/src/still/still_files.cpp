#include "still/still_files.h"

#include <platform/file.h>
#include <platform/regular_file.h>
#include <platform/text.h>
#include <tolm/tolm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace harlen::still {

std::string NativePath(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    if (path.empty() || !platform::ToNativePath(path, native, error))
        return {};
    return native;
}

namespace {

// The file at `path` opened for reading, or -1; only a regular file is opened,
// so a pipe or device among the frames can never hold the read up.
int OpenReadOnly(const std::wstring& path)
{
    const std::string native = NativePath(path);
    return native.empty() ? -1 : platform::OpenRegularFile(native, O_RDONLY | O_CLOEXEC);
}

} // namespace

File OpenRead(const std::wstring& path)
{
    const int fd = OpenReadOnly(path);
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!file && fd >= 0)
        ::close(fd);
    return File(file);
}

namespace {

// Reads until `count` bytes are in, the file ends or a read fails, taking up the
// reads a signal broke off: `read(got)` reads the bytes from `got` on. How many
// bytes came in.
template <class Read> std::size_t ReadUpTo(std::size_t count, Read read)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

namespace {

// Reads at most `count` bytes from the start of the file into the room that
// `place(count)` gives for them (called once the count is known), and says in
// `got` how many came in. A header read goes straight into the caller's bytes: a
// stream would allocate and fill a buffer of its own for every file a scan looks
// at. The open's own look at the file gives its size: open, fstat, read and
// close, four calls a file.
template <class Place>
HRESULT ReadStartInto(const std::wstring& path, std::size_t count, std::uint64_t* fileBytes, std::size_t* got,
                      Place place)
{
    *got = 0;
    if (fileBytes)
        *fileBytes = 0;
    const std::string native = NativePath(path);
    struct stat info {};
    const int fd = native.empty() ? -1 : platform::OpenRegularFileToRead(native, info);
    // The thread's last error keeps the system's cause for the caller that names the file.
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(native.empty() ? ENOENT : errno));
        return E_FAIL;
    }
    // A header's claim of its own length asks for no more than the file holds
    // (the usual header reads are small enough to skip the question, unless the
    // caller wants the size).
    if ((fileBytes || count > (std::size_t(1) << 20)) && info.st_size >= 0) {
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(info.st_size)));
        if (fileBytes)
            *fileBytes = static_cast<std::uint64_t>(info.st_size);
    }
    std::uint8_t* to = place(count);
    bool waits = false;
    int failure = 0;
    *got = ReadUpTo(count, [&](std::size_t from) {
        const ssize_t n = ::read(fd, to + from, count - from);
        // The descriptor was opened without waiting; a file system that heeds that
        // for a regular file has its read made again, waiting.
        if (n < 0 && errno == EAGAIN && !waits && platform::ClearNonBlocking(fd)) {
            waits = true;
            errno = EINTR;
        }
        if (n < 0 && errno != EINTR)
            failure = errno;
        return n;
    });
    ::close(fd);
    // A read that failed is no short file: the caller learns the system's cause.
    if (failure != 0) {
        SetLastError(Win32ErrorFromErrno(failure));
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT ReadFileStart(const std::wstring& path, std::size_t count, std::vector<std::uint8_t>* bytes,
                      std::uint64_t* fileBytes)
{
    bytes->clear();
    std::size_t got = 0;
    const HRESULT hr = ReadStartInto(path, count, fileBytes, &got, [bytes](std::size_t size) {
        bytes->resize(size);
        return bytes->data();
    });
    bytes->resize(got);
    return hr;
}

HRESULT ReadFileStart(const std::wstring& path, std::span<std::uint8_t> room, std::size_t* got,
                      std::uint64_t* fileBytes)
{
    return ReadStartInto(path, room.size(), fileBytes, got, [&room](std::size_t) { return room.data(); });
}

std::uint64_t FileBytes(FILE* file)
{
    struct stat info {};
    if (!file || ::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

HRESULT ReadAt(int fd, std::uint8_t* to, std::size_t count, std::uint64_t at)
{
    int failure = 0;
    const std::size_t got = ReadUpTo(count, [&](std::size_t from) {
        const ssize_t n = ::pread(fd, to + from, count - from, static_cast<off_t>(at + from));
        if (n < 0)
            failure = errno;
        return n;
    });
    if (got == count)
        return S_OK;
    return failure > 0 ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(failure)) : E_FAIL;
}

namespace {

// Files from this size on are read in parts on several threads: a read from the
// page cache is a copy that the kernel makes on the reading thread, and for a
// frame file it is most of the reading time. The parts go to the image library's
// kept band threads, so that a frame's read starts no thread of its own and a
// transcode that reads frames on several threads shares those threads with them
// instead of adding more than the processors can run.
constexpr std::size_t kReadInPartsFrom = 4u << 20;
constexpr std::size_t kReadPartUnit = 4096;

// The first `count` bytes of `fd`, in bands of whole units of the file: S_OK, or
// the failure of a band that fell short.
HRESULT ReadInParts(int fd, std::uint8_t* to, std::size_t count)
{
    const std::size_t units = (count + kReadPartUnit - 1) / kReadPartUnit;
    if (count < kReadInPartsFrom || units > static_cast<std::size_t>(std::numeric_limits<LONG>::max()))
        return ReadAt(fd, to, count, 0);
    struct Parts {
        int fd;
        std::uint8_t* to;
        std::size_t count;
    } parts{fd, to, count};
    const HRESULT hr = CTolmMultiThreadingService::Tolm(
        [](LONG first, LONG length, void* argument) -> HRESULT {
            const auto& p = *static_cast<const Parts*>(argument);
            const std::size_t at = static_cast<std::size_t>(first) * kReadPartUnit;
            return ReadAt(p.fd, p.to + at, std::min(static_cast<std::size_t>(length) * kReadPartUnit, p.count - at),
                          at);
        },
        static_cast<LONG>(units), &parts);
    return FAILED(hr) ? hr : S_OK;
}

template <class Bytes> HRESULT ReadWhole(const std::wstring& path, Bytes* bytes)
{
    bytes->clear();
    const int fd = OpenReadOnly(path);
    if (fd < 0)
        return E_FAIL;
    struct stat info {};
    HRESULT hr = E_FAIL;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes->resize(static_cast<std::size_t>(info.st_size));
        // The system's reason travels on, so that a failing disk says so.
        hr = ReadInParts(fd, bytes->data(), bytes->size());
        if (FAILED(hr))
            bytes->clear();
    }
    ::close(fd);
    return hr;
}

} // namespace

HRESULT ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>* bytes)
{
    return ReadWhole(path, bytes);
}

HRESULT ReadWholeFile(const std::wstring& path, ByteBuffer* bytes)
{
    return ReadWhole(path, bytes);
}

namespace {

// As many buffers as frames a transcode reads at once; more are freed when given back.
constexpr std::size_t kKeptBuffers = 8;
// A buffer of a larger file is freed when given back: kept, it would hold a second
// copy of the frame beside the picture made of it while the frame is scaled, and
// its fresh pages cost little beside the conversion of that many pixels (a 16384
// x 16384 10-bit frame is 1 GB; an 8K one 142 MB).
constexpr std::size_t kKeptBufferBytes = std::size_t{256} << 20;

struct BufferPool {
    std::mutex lock;
    std::vector<ByteBuffer> kept;
};

BufferPool& Pool()
{
    static BufferPool pool;
    return pool;
}

} // namespace

PooledBuffer::PooledBuffer()
{
    BufferPool& pool = Pool();
    const std::lock_guard<std::mutex> hold(pool.lock);
    if (!pool.kept.empty()) {
        m_bytes = std::move(pool.kept.back());
        pool.kept.pop_back();
    }
}

PooledBuffer::~PooledBuffer()
{
    if (m_bytes.capacity() == 0 || m_bytes.capacity() > kKeptBufferBytes)
        return;
    m_bytes.clear();
    BufferPool& pool = Pool();
    const std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.kept.size() < kKeptBuffers)
        pool.kept.push_back(std::move(m_bytes));
}

float LoadFloat(const std::uint8_t* p, bool bigEndian)
{
    return std::bit_cast<float>(Load32(p, bigEndian));
}

std::string TextField(const std::uint8_t* p, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::wstring HeaderText(const std::string& bytes, bool* cleaned)
{
    std::wstring text = platform::FromUtf8(bytes);
    // A text that is not UTF-8 comes back changed (invalid sequences become U+FFFD).
    if (platform::ToUtf8(text) != bytes) {
        text.clear();
        for (const unsigned char c : bytes)
            text += static_cast<wchar_t>(c);
    }
    const std::size_t dropped = std::erase_if(
        text, [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFE || c == 0xFFFF; });
    if (cleaned)
        *cleaned = dropped != 0;
    return text;
}

void PutTextField(std::uint8_t* p, const std::string& text, std::size_t width)
{
    std::memcpy(p, text.data(), std::min(text.size(), width));
}

void StoreFloat(std::uint8_t* p, float v, bool bigEndian)
{
    Store32(p, std::bit_cast<std::uint32_t>(v), bigEndian);
}

PendingFile::~PendingFile()
{
    Discard();
}

void PendingFile::Discard()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // The writer removes its partial file while the name still holds it.
    m_out.reset();
    m_temporary.clear();
}

HRESULT PendingFile::Create(const std::wstring& path)
{
    Discard();
    if (NativePath(path).empty())
        return E_FAIL;
    // Made by the writer beside the target (O_CREAT|O_EXCL|O_NOFOLLOW), with the mode new
    // files take under the user's mask: frames are shared media.
    m_out.emplace(path);
    // The stream reads and writes through a descriptor of its own of that very file.
    const int own = m_out->Good() ? ::fcntl(m_out->Descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    m_file = own >= 0 ? ::fdopen(own, "w+b") : nullptr;
    if (!m_file) {
        if (own >= 0)
            ::close(own);
        Discard();
        return E_FAIL;
    }
    m_temporary = platform::DescriptorPath(m_out->Descriptor());
    return S_OK;
}

bool PendingFile::Write(const void* data, std::size_t bytes)
{
    return m_file && (bytes == 0 || std::fwrite(data, 1, bytes, m_file) == bytes);
}

HRESULT PendingFile::Commit()
{
    if (!m_out)
        return E_FAIL;
    if (m_file) {
        const bool flushed = std::fflush(m_file) == 0;
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!flushed || !closed) {
            Discard();
            return E_FAIL;
        }
    }
    if (!m_out->Commit()) {
        Discard();
        return E_FAIL;
    }
    m_out.reset();
    m_temporary.clear();
    return S_OK;
}

} // namespace harlen::still
