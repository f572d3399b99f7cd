/*
 * Keeps the bytes of a container file in an in-memory AAF raw storage and moves them between that
 * storage, files, byte arrays and other buffers. Create makes the storage and keeps two interfaces
 * to it: m_storage takes the front-to-back writes, m_randomStorage the positioned reads and the
 * size calls. Each way of filling the buffer goes through Create first, so it replaces the earlier
 * contents. Both ways of saving share CopyOut and differ in how they treat the target file.
 */
#include "tessel/aaf/container_buffer.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_client.h>
#include <platform/file.h>
#include <platform/text.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

namespace KA {

namespace {

// Size of the heap block that bytes pass through. A load of 600000 bytes takes three passes:
// 262144, 262144 and 75712.
constexpr std::uint32_t kChunk = 0x40000;

class BufferObject final : public ContainerBuffer {};
class BufferPlusObject final : public ContainerBufferPlus {};

// The library's storages take 32-bit counts; larger sizes are refused, never cut.
bool Fits32(std::uint64_t size)
{
    return size <= std::numeric_limits<std::uint32_t>::max();
}

// write() may take fewer bytes than it was given, so the loop carries on from where the last call
// stopped. A call broken off by a signal is tried again.
bool WriteAll(int descriptor, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 with bytes still left counts as failure, which keeps the loop from
        // spinning.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

HRESULT ContainerBuffer::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<BufferObject>(iid, out);
}

HRESULT ContainerBuffer::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ContainerBufferIF) {
        *out = static_cast<HJ::ContainerBufferIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT ContainerBufferPlus::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<BufferPlusObject>(iid, out);
}

HRESULT ContainerBufferPlus::QueryInterface(const GUID& iid, void** out)
{
    return ContainerBuffer::QueryInterface(iid, out);
}

// Hides the base method of the same name and gives its low 32 bits. A call through the base type
// gets the full 64-bit size.
ULONG ContainerBufferPlus::GetSize()
{
    return static_cast<ULONG>(ContainerBuffer::GetSize() & 0xFFFFFFFFu);
}

// Starts again with a new storage of the given extent. A null m_randomStorage is what the other
// methods test for "no buffer", so a failure at any step clears both interfaces.
HRESULT ContainerBuffer::Create(std::uint64_t extent, std::uint32_t growStep)
{
    m_growStep = growStep;
    // The copy made by GetData belongs to the old contents, so pointers handed out from it end
    // here.
    m_data.reset();
    HRESULT hr = AAFCreateRawStorageMemory(kAAFFileAccess_modify, m_storage.put());
    if (SUCCEEDED(hr))
        m_randomStorage = QueryAAF<IAAFRandomRawStorage>(m_storage.get(), &hr);
    if (SUCCEEDED(hr))
        hr = m_randomStorage->SetExtent(extent);
    if (FAILED(hr)) {
        m_storage.reset();
        m_randomStorage.reset();
    }
    return hr;
}

HRESULT ContainerBuffer::CreateFromMemory(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t growStep)
{
    // A null pointer is accepted with size 0 and gives an empty buffer. Both checks come before
    // Create, so a refused call leaves the present contents alone.
    if (!bytes && size > 0)
        return E_POINTER;
    if (!Fits32(size))
        return E_INVALIDARG;
    HRESULT hr = Create(size, growStep);
    if (FAILED(hr) || size == 0)
        return hr;
    aafUInt32 written = 0;
    if (FAILED(hr = m_storage->Write(bytes, static_cast<aafUInt32>(size), &written)))
        return hr;
    // A write can succeed and still take fewer bytes than asked, which the result code alone would
    // not show.
    return written == size ? S_OK : kShortWrite;
}

// The file is opened, checked and measured before Create, so a failure up to there keeps the old
// contents. After that they are gone, even if reading fails halfway.
HRESULT ContainerBuffer::LoadFile(std::wstring path, std::uint32_t growStep)
{
    const std::string name = platform::ToUtf8(path);
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return kCannotOpenFile;
    struct stat status {};
    // Opening for reading can succeed on a directory, and pipes have no size to plan for, so only
    // regular files pass.
    if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        return kCannotOpenFile;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (!Fits32(size)) {
        std::fclose(file);
        return E_INVALIDARG;
    }
    HRESULT hr = Create(size, growStep);
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::uint64_t left = size; SUCCEEDED(hr) && left > 0;) {
        const auto want = static_cast<std::uint32_t>(left < kChunk ? left : kChunk);
        // The size was taken once at the start: a file that shrinks meanwhile ends as a short
        // read, and bytes added later are left out.
        if (std::fread(chunk.data(), 1, want, file) != want) {
            hr = kShortRead;
            break;
        }
        aafUInt32 written = 0;
        if (SUCCEEDED(hr = m_storage->Write(chunk.data(), want, &written)) && written != want)
            hr = kShortWrite;
        left -= want;
    }
    std::fclose(file);
    return hr;
}

// Needs the other buffer's storage and grow step, which the interface does not give. The cast
// yields null for a null pointer and for another implementation alike, and both return
// kForeignBuffer.
HRESULT ContainerBuffer::CopyFrom(HJ::ContainerBufferIF* other)
{
    auto* source = dynamic_cast<ContainerBuffer*>(other);
    if (!source)
        return kForeignBuffer;
    // Must come before Create, which would drop the very storage that is to be read.
    if (source == this)
        return S_OK;
    const std::uint64_t extent = source->GetExtent();
    HRESULT hr = Create(extent, source->m_growStep);
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::uint64_t at = 0; SUCCEEDED(hr) && at < extent;) {
        const auto want = static_cast<std::uint32_t>(extent - at < kChunk ? extent - at : kChunk);
        aafUInt32 read = 0;
        if (FAILED(hr = source->m_randomStorage->ReadAt(at, chunk.data(), want, &read)))
            break;
        if (read != want) {
            hr = kShortRead;
            break;
        }
        aafUInt32 written = 0;
        if (SUCCEEDED(hr = m_storage->Write(chunk.data(), want, &written)) && written != want)
            hr = kShortWrite;
        at += want;
    }
    return hr;
}

// No storage and a failed call both read as 0, so the result does not tell them from an empty
// buffer.
std::uint64_t ContainerBuffer::GetExtent()
{
    aafUInt64 extent = 0;
    return m_randomStorage && SUCCEEDED(m_randomStorage->GetExtent(&extent)) ? extent : 0;
}

std::uint64_t ContainerBuffer::GetSize()
{
    aafUInt64 size = 0;
    return m_randomStorage && SUCCEEDED(m_randomStorage->GetSize(&size)) ? size : 0;
}

// Copies the whole storage into one block that this object owns. The pointer holds until the next
// GetData or Create, and later changes to the storage do not show in it. Null means failure.
const std::uint8_t* ContainerBuffer::GetData()
{
    m_data.reset();
    aafUInt64 size = 0;
    if (!m_randomStorage || FAILED(m_randomStorage->GetSize(&size)) || !Fits32(size))
        return nullptr;
    // An empty buffer still gets a block of one byte, so its pointer is not null and cannot be
    // taken for a failure.
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size ? size : 1]);
    aafUInt32 read = 0;
    if (!data || (size > 0 && (FAILED(m_randomStorage->ReadAt(0, data.get(), static_cast<aafUInt32>(size), &read)) ||
                               read != size)))
        return nullptr;
    m_data = std::move(data);
    return m_data.get();
}

HRESULT ContainerBuffer::SetExtent(std::uint64_t extent)
{
    if (!m_randomStorage)
        return E_FAIL;
    if (GetExtent() == extent)
        return S_OK;
    return m_randomStorage->SetExtent(extent);
}

// With an extent of 1000 and a step of 4096 the new extent is 5096. A step of 0 asks for the
// present extent, which SetExtent answers with S_OK.
HRESULT ContainerBuffer::Grow()
{
    return SetExtent(GetExtent() + m_growStep);
}

// Writes the first `limit` bytes or the whole extent, whichever is less. Without a storage the
// extent is 0, so the loop that uses m_randomStorage is not entered.
HRESULT ContainerBuffer::CopyOut(int descriptor, std::uint64_t limit)
{
    const std::uint64_t extent = GetExtent();
    const std::uint64_t count = limit < extent ? limit : extent;
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::uint64_t at = 0; at < count;) {
        const auto want = static_cast<std::uint32_t>(count - at < kChunk ? count - at : kChunk);
        aafUInt32 read = 0;
        if (FAILED(m_randomStorage->ReadAt(at, chunk.data(), want, &read)) || read != want)
            return kShortRead;
        if (!WriteAll(descriptor, chunk.data(), want))
            return kShortWrite;
        at += want;
    }
    return S_OK;
}

HRESULT ContainerBuffer::SaveToFile(std::wstring path, std::uint64_t limit)
{
    if (!m_randomStorage)
        return E_FAIL;
    // The copy is a file of its own beside the path, which takes the path once it is whole.
    platform::WholeFileWriter made(path);
    if (!made.Good())
        return kCannotOpenFile;
    HRESULT hr = CopyOut(made.Descriptor(), limit);
    // Commit is reached only after a full copy.
    if (SUCCEEDED(hr) && !made.Commit())
        hr = kShortWrite;
    return hr;
}

// S_OK alone does not mean that the file was written: with *inUse true another writer held the
// lock and nothing was changed.
HRESULT ContainerBuffer::SaveToFileShared(std::wstring path, std::uint64_t limit, bool* inUse)
{
    if (!inUse)
        return E_POINTER;
    *inUse = false;
    if (!m_randomStorage)
        return E_FAIL;
    // The file is shared with other writers and so written in place: only a regular file of
    // this user's own with one name, never through a link or a hard link laid under its name.
    const int descriptor = platform::OpenOwnFileInPlace(platform::ToUtf8(path), O_WRONLY, 0666);
    if (descriptor < 0)
        return kCannotOpenFile;
    // Another writer holding the file's lock is what a sharing violation is here.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close(), which may set it anew.
        const bool busy = errno == EWOULDBLOCK;
        ::close(descriptor);
        *inUse = busy;
        return busy ? S_OK : kCannotOpenFile;
    }
    // The file is emptied only once the lock is held, so a file that another writer has locked
    // keeps its contents.
    HRESULT hr = ::ftruncate(descriptor, 0) == 0 ? CopyOut(descriptor, limit) : kShortWrite;
    // write() may return before the data is on the disk; fsync brings out errors that come later,
    // while they can still be reported.
    if (SUCCEEDED(hr) && ::fsync(descriptor) != 0)
        hr = kShortWrite;
    ::close(descriptor);
    return hr;
}

} // namespace KA
