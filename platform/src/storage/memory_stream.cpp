/*
 * Provides IStream and ILockBytes over byte vectors in memory, and helpers that read a whole
 * stream or save class ids and objects to one. Both classes move bytes through WriteInto and
 * ReadFrom, which keep the bounds and growth rules in one place. A stream has a position of its
 * own and shares its bytes with its clones, while lock bytes take an offset with each call. The
 * helpers at the end use only the COM interfaces, so they accept other kinds of stream too.
 */
#include "platform/storage.h"
#include "unknown_impl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace platform {
namespace {

using Bytes = std::vector<BYTE>;

// Largest size a stream in memory grows to; beyond it writes fail as a full medium.
constexpr ULONGLONG kMaxMemorySize = 0x7FFFFFFFull;

// Writes all of `count` or nothing. An offset beyond the end grows the vector and fills the gap
// with zeros: 2 bytes at offset 10 of a 4-byte vector give size 12, with bytes 4 to 9 zero.
HRESULT WriteInto(Bytes& data, ULONGLONG offset, const void* buffer, ULONG count)
{
    // An empty write returns before the resize, so it does not extend the data even at an offset
    // beyond the end.
    if (count == 0)
        return S_OK;
    if (offset > kMaxMemorySize || count > kMaxMemorySize - offset)
        return STG_E_MEDIUMFULL;
    std::size_t end = static_cast<std::size_t>(offset + count);
    try {
        if (data.size() < end)
            data.resize(end);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(data.data() + offset, buffer, count);
    return S_OK;
}

// Clips the request to what is there: 5 bytes asked at offset 8 of 10 give 2, and an offset at or
// beyond the end gives 0.
ULONG ReadFrom(const Bytes& data, ULONGLONG offset, void* buffer, ULONG count)
{
    if (offset >= data.size())
        return 0;
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(count, data.size() - offset));
    std::memcpy(buffer, data.data() + offset, n);
    return n;
}

class MemoryStream final : public detail::UnknownImpl<IStream> {
public:
    explicit MemoryStream(std::shared_ptr<Bytes> data, ULONGLONG position = 0)
        : m_data(std::move(data)), m_position(position)
    {
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {IID_IStream, IID_ISequentialStream});
    }
    STDMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        // Reaching the end is no error: the call still returns S_OK, and a short or zero count in
        // `read` shows it.
        ULONG n = ReadFrom(*m_data, m_position, buffer, count);
        m_position += n;
        if (read)
            *read = n;
        return S_OK;
    }
    STDMETHODIMP Write(const void* buffer, ULONG count, ULONG* written) override
    {
        if (written)
            *written = 0;
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        HRESULT hr = WriteInto(*m_data, m_position, buffer, count);
        if (FAILED(hr))
            return hr;
        // The position moves only after the whole write succeeded, so a failed call can be
        // repeated from the same place.
        m_position += count;
        if (written)
            *written = count;
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        HRESULT hr = detail::SeekedPosition(m_position, m_data->size(), move, origin, m_position);
        if (SUCCEEDED(hr) && newPosition)
            newPosition->QuadPart = m_position;
        return hr;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER newSize) override
    {
        if (newSize.QuadPart > kMaxMemorySize)
            return STG_E_MEDIUMFULL;
        try {
            // The position stays where it was, even beyond a shortened end; reads there give
            // nothing, and a write fills the gap with zeros.
            m_data->resize(static_cast<std::size_t>(newSize.QuadPart));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written) override
    {
        if (!target)
            return STG_E_INVALIDPOINTER;
        ULONGLONG available = m_position < m_data->size() ? m_data->size() - m_position : 0;
        ULONG n = static_cast<ULONG>(std::min<ULONGLONG>({count.QuadPart, available, 0xFFFFFFFFull}));
        ULONG done = 0;
        HRESULT hr = n ? target->Write(m_data->data() + m_position, n, &done) : S_OK;
        // The position and `read` go by the bytes offered to the target, `written` by those it
        // reports as taken, so the two counts can differ.
        m_position += n;
        if (read)
            read->QuadPart = n;
        if (written)
            written->QuadPart = done;
        return hr;
    }
    // Writes go straight into the shared bytes, so Commit has nothing left to do and Revert undoes
    // nothing.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_data->size();
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }
    // The clone starts at the same position and then moves by itself, but writes and size changes
    // through either stream show in both.
    STDMETHODIMP Clone(IStream** clone) override
    {
        if (!clone)
            return STG_E_INVALIDPOINTER;
        *clone = new (std::nothrow) MemoryStream(m_data, m_position);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<Bytes> m_data;
    ULONGLONG m_position;
};

class MemoryLockBytes final : public detail::UnknownImpl<ILockBytes> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, ppv, {IID_ILockBytes}); }
    STDMETHODIMP ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        ULONG n = ReadFrom(m_data, offset.QuadPart, buffer, count);
        if (read)
            *read = n;
        return S_OK;
    }
    STDMETHODIMP WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override
    {
        if (written)
            *written = 0;
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        HRESULT hr = WriteInto(m_data, offset.QuadPart, buffer, count);
        if (SUCCEEDED(hr) && written)
            *written = count;
        return hr;
    }
    STDMETHODIMP Flush() override { return S_OK; }
    // Document::WriteImage calls SetSize on its lock bytes after writing, which cuts off what a
    // longer earlier image left at the end.
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (size.QuadPart > kMaxMemorySize)
            return STG_E_MEDIUMFULL;
        try {
            m_data.resize(static_cast<std::size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = m_data.size();
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

    // Public so that CreateMemoryLockBytes can fill it once the object exists.
    Bytes m_data;
};

} // namespace

HRESULT CreateMemoryStream(const void* bytes, std::size_t size, IStream** stream)
{
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    if (size > kMaxMemorySize || (!bytes && size))
        return E_INVALIDARG;
    try {
        // The bytes are copied, so the caller may free its buffer afterwards. If the second
        // allocation throws, the copy is freed and `*stream` stays null.
        auto data = std::make_shared<Bytes>(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
        *stream = new MemoryStream(std::move(data));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CreateMemoryLockBytes(const void* bytes, std::size_t size, ILockBytes** lockBytes)
{
    if (!lockBytes)
        return E_POINTER;
    *lockBytes = nullptr;
    if (size > kMaxMemorySize || (!bytes && size))
        return E_INVALIDARG;
    auto* object = new (std::nothrow) MemoryLockBytes;
    if (!object)
        return E_OUTOFMEMORY;
    try {
        object->m_data.assign(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
    } catch (const std::bad_alloc&) {
        object->Release();
        return E_OUTOFMEMORY;
    }
    *lockBytes = object;
    return S_OK;
}

bool ReadWholeStream(IStream* stream, std::vector<BYTE>& out)
{
    out.clear();
    if (!stream)
        return false;
    ULARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    // The first seek moves nothing and only reports the position, which is restored at the end.
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here)) || FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
        return false;
    bool ok = true;
    BYTE piece[4096];
    for (;;) {
        ULONG got = 0;
        if (FAILED(stream->Read(piece, sizeof piece, &got))) {
            ok = false;
            break;
        }
        out.insert(out.end(), piece, piece + got);
        // A piece shorter than asked for is taken as the end: 10000 bytes arrive as 4096, 4096 and
        // 1808, while 8192 need a third, empty read.
        if (got < sizeof piece)
            break;
    }
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    // Done after a failed read too; `out` then holds the bytes read before the failure.
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    return ok;
}

} // namespace platform

// Writes 16 raw bytes at the current position, with no length or tag, so ReadClassStm must start
// at the same place.
HRESULT WriteClassStm(IStream* stream, REFCLSID classId)
{
    if (!stream)
        return E_INVALIDARG;
    BYTE bytes[16];
    platform::GuidToBytes(classId, bytes);
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes, 16, &written);
    if (SUCCEEDED(hr) && written != 16)
        hr = STG_E_MEDIUMFULL;
    return hr;
}

HRESULT ReadClassStm(IStream* stream, CLSID* classId)
{
    if (!stream || !classId)
        return E_INVALIDARG;
    BYTE bytes[16];
    ULONG got = 0;
    HRESULT hr = stream->Read(bytes, 16, &got);
    if (FAILED(hr))
        return hr;
    // `*classId` is left as it was unless all 16 bytes arrived.
    if (got != 16)
        return STG_E_READFAULT;
    *classId = platform::GuidFromBytes(bytes);
    return S_OK;
}

#include "platform/persist_stream.h"

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream)
{
    if (!stream)
        return E_INVALIDARG;
    // A null object is saved as a null class id with nothing after it.
    if (!object)
        return WriteClassStm(stream, CLSID_NULL);
    CLSID classId = CLSID_NULL;
    HRESULT hr = object->GetClassID(&classId);
    if (SUCCEEDED(hr))
        hr = WriteClassStm(stream, classId);
    // The class id goes first so that a reader can tell which object to create before loading its
    // data. TRUE asks the object to clear its dirty flag.
    if (SUCCEEDED(hr))
        hr = object->Save(stream, TRUE);
    return hr;
}
