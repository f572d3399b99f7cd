// File access shared by the still-image parsers: whole-file reads from a
// system path, and frame files that only appear under their name once they
// were written completely.
#pragma once

#include <platform/byte_fields.h>
#include <platform/com.h>
#include <platform/file.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace harlen::still {

// The POSIX form of a system path; empty when it has none.
std::string NativePath(const std::wstring& path);
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The file opened for reading in binary; empty when the path has no native form or cannot be opened.
File OpenRead(const std::wstring& path);
// The size of an open regular file; 0 for anything else.
std::uint64_t FileBytes(FILE* file);
// Bytes that are left as they are when the buffer grows: a frame file read
// whole is written over at once, so zeroing it first would only cost time. The
// bytes start on a cache line: the kernel copies a file out of the page cache
// three times as slowly into a buffer that does not, and a large block from the
// C library starts 16 bytes past one.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    static constexpr std::align_val_t kAlignment{64};
    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ByteBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// `count` bytes at `at` of the open file `fd` into `to`: S_OK, the system's
// error of the read that failed, or E_FAIL for a file that ended early (it
// shrank under the reader).
HRESULT ReadAt(int fd, std::uint8_t* to, std::size_t count, std::uint64_t at);

// The whole file; E_FAIL when it cannot be opened or read.
HRESULT ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>* bytes);
HRESULT ReadWholeFile(const std::wstring& path, ByteBuffer* bytes);

// A buffer for whole frame files, taken from a few kept for reuse and given
// back when it goes, so that a sequence read frame after frame reuses memory
// already mapped instead of faulting fresh pages in for every frame.
class PooledBuffer {
public:
    PooledBuffer();
    ~PooledBuffer();
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;
    ByteBuffer& operator*() { return m_bytes; }
    ByteBuffer* operator->() { return &m_bytes; }

private:
    ByteBuffer m_bytes;
};
// At most `count` bytes from the start of the file; E_FAIL when it cannot be opened.
// `fileBytes`, when given, gets the file's size from the same open.
HRESULT ReadFileStart(const std::wstring& path, std::size_t count, std::vector<std::uint8_t>* bytes,
                      std::uint64_t* fileBytes = nullptr);
// The same into the caller's room, so that a header read allocates nothing: at
// most `room.size()` bytes, how many came in in `got`.
HRESULT ReadFileStart(const std::wstring& path, std::span<std::uint8_t> room, std::size_t* got,
                      std::uint64_t* fileBytes = nullptr);

// A frame file being written: the bytes go to a hidden file beside the target,
// which replaces the target only on Commit. Destroyed without a commit, the
// hidden file is removed and the target is left as it was, so a failed write
// never leaves a half-written frame under the frame's name.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // E_FAIL when the path has no native form or the folder cannot take the file.
    HRESULT Create(const std::wstring& path);
    bool Write(const void* data, std::size_t bytes);
    // The C stream, for libraries that write through one.
    FILE* Stream() const { return m_file; }
    // A path that reaches the partial file itself (its descriptor's), for libraries that
    // open files by name: another file put under the partial name is never opened.
    const std::string& TemporaryPath() const { return m_temporary; }
    // Closes the stream without committing (for libraries that close it themselves).
    void ForgetStream() { m_file = nullptr; }
    // Flushes, closes and renames the file onto the target; E_FAIL on any failure.
    HRESULT Commit();

private:
    void Discard();

    // The partial file, made beside the target and held by its descriptor until the commit.
    std::optional<platform::WholeFileWriter> m_out;
    std::string m_temporary;
    FILE* m_file = nullptr;
};

// Multi-byte values in either byte order.
inline std::uint16_t Load16(const std::uint8_t* p, bool bigEndian)
{
    return bigEndian ? platform::LoadBE16(p) : platform::LoadLE16(p);
}
inline std::uint32_t Load32(const std::uint8_t* p, bool bigEndian)
{
    return bigEndian ? platform::LoadBE32(p) : platform::LoadLE32(p);
}
inline void Store16(std::uint8_t* p, std::uint16_t v, bool bigEndian)
{
    if (bigEndian) {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
    } else {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
}
inline void Store32(std::uint8_t* p, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? 3 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}
float LoadFloat(const std::uint8_t* p, bool bigEndian);
// An 8-bit text field: up to its terminator or its width.
std::string TextField(const std::uint8_t* p, std::size_t width);
// The wide text of an 8-bit header text as the picture formats define their
// texts: ASCII, read as UTF-8 where the bytes decode as UTF-8 and as Latin-1
// otherwise. Characters that no document could hold (control characters,
// U+FFFE, U+FFFF) are left out, so that a name read from a file can always be
// written into a project or batch file.
// `cleaned`, when given, says whether characters were left out.
std::wstring HeaderText(const std::string& bytes, bool* cleaned = nullptr);
// Copies at most `width` characters of the text into a field already cleared.
void PutTextField(std::uint8_t* p, const std::string& text, std::size_t width);
void StoreFloat(std::uint8_t* p, float v, bool bigEndian);

} // namespace harlen::still
