// The KLV storage component: one file behind the AAF toolkit's raw-storage
// faces, read through a 128 KiB window when opened lazily and written with
// small contiguous writes gathered into a file it makes new, all through the
// file library HJFileIO.
#include "component_base.h"

#include <platform/byte_fields.h>
#include <platform/error_info.h>

#include <HJFileIO/HJFileIO.h>

#include <aafsdk/aaf_interfaces.h>
#include <aafsdk/klv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace TRASKEL {
namespace {

// Gives one file to its callers as a byte storage and finds the essence-container labels in its
// body partition. It works in one of two modes: SetFileForLazyOpen notes a path that is opened for
// reading at first need, and CreateNew makes a file at once for writing. Both modes share one
// buffer and its window fields, which cache file bytes in the first and collect small writes in
// the second, so m_lazy decides what the window means. Bytes move through handle A, while handle B
// is only opened, handed out and closed. Close writes out what is gathered, cuts the file to the
// furthest written end and returns the object to its unopened state.
constexpr std::size_t kBufferBytes = 0x20000;
// Gathered runs stay below this size, so they always fit the much larger buffer.
constexpr ULONGLONG kGatherLimit = 2048;
constexpr ULONG kFlagDeleteOnClose = 1u << 26;
constexpr ULONG kFlagHidden = 1u << 1;

using Key = std::array<BYTE, 16>;
// The two keys differ only in their next to last byte. FindBodyPartition looks for this one
// through the whole file before it tries the other.
constexpr Key kBodyClosedComplete = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                     0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00};
constexpr Key kBodyClosedIncomplete = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                       0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x02, 0x00};
// Where the essence-container batch lies in a partition pack's value.
constexpr ULONGLONG kBatchOffset = 80;

// A label as it lies in the file, laid into the GUID's memory order.
GUID LabelAsStored(const BYTE* p)
{
    GUID g{};
    // The bytes are assembled lowest first, so on a little-endian machine the GUID in memory has
    // the same byte order as the file: 06 0E 2B 34 becomes Data1 0x342B0E06.
    g.Data1 = static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
              static_cast<ULONG>(p[3]) << 24;
    g.Data2 = static_cast<USHORT>(p[4] | p[5] << 8);
    g.Data3 = static_cast<USHORT>(p[6] | p[7] << 8);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

// One object with two families of faces. IKLVStorage is reached through the framework's query, the
// AAF faces through either query, and references on them all count on the controlling unknown. The
// object owns both file handles and the buffer, and there is no locking, so calls have to come one
// at a time.
class CKLVStorage final : public CTraskelComponent, public IAAFRandomRawStorage, public IKLVStorage {
public:
    explicit CKLVStorage(IZMBUnknown* outer) : CTraskelComponent(outer) {}
    // Bytes still gathered are written here, but the result is lost. A caller that must know
    // whether the file is whole has to call Close itself first.
    ~CKLVStorage() override { Close(); }

    TRASKEL_DELEGATE_UNKNOWN

    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_INVALIDARG;
        if (iid == IID_IKLVStorage)
            return Give(static_cast<IKLVStorage*>(this), out);
        // The AAF identifiers are GUIDs and are converted before they can be compared with the
        // framework's own identifier type.
        if (iid == ZMBFromGUID(IID_IAAFRandomRawStorage))
            return Give(static_cast<void*>(RandomFace()), out);
        if (iid == ZMBFromGUID(IID_IAAFRawStorage))
            return Give(static_cast<void*>(RawFace()), out);
        return CZMBUnknown::InternalQueryInterface(iid, out);
    }

    // ---- the AAF faces' unknown: answered here, counted by the controlling unknown ----
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        if (iid == IID_IAAFRandomRawStorage)
            return Give(static_cast<void*>(RandomFace()), out);
        // IUnknown is answered with the same pointer as the raw-storage face, so repeated queries
        // give one identity.
        if (iid == IID_IAAFRawStorage || iid == IID_IUnknown)
            return Give(static_cast<void*>(RawFace()), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }

    // ---- TRASKEL::IKLVStorage ----
    HRESULT SetFileForLazyOpen(const wchar_t* path, ULONG flags) override
    {
        if (!path)
            return E_POINTER;
        // Closing has to come first because it clears the path, the flags and the lazy mark set
        // below. The file is not touched yet, so a wrong path shows only at the first read or
        // handle request.
        Close();
        m_lazy = true;
        m_path = path;
        m_flags = flags;
        return S_OK;
    }
    // An existing file is never opened to be written in place: a changed container is written
    // as a new file (CreateNew) that replaces the earlier one whole. The open refuses, opening
    // nothing, and leaves its words in the thread's error record.
    HRESULT OpenExisting(const wchar_t* path, ULONG) override
    {
        if (!path)
            return E_POINTER;
        // The refusal still ends the earlier use of this object: its file is closed and the path
        // forgotten.
        Close();
        ICreateErrorInfo* made = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&made)) && made) {
            std::wstring words = std::wstring(path) + L" is not opened to be changed: an existing file is never "
                                                      L"written in place, only as a new file that replaces it whole";
            IErrorInfo* record = nullptr;
            if (SUCCEEDED(made->SetDescription(words.data())) &&
                SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&record))) && record) {
                // SetErrorInfo keeps a reference of its own, so the local one is released
                // afterwards.
                SetErrorInfo(0, record);
                record->Release();
            }
            made->Release();
        }
        return E_ACCESSDENIED;
    }
    // Opens the file twice: handle A creates it, then handle B opens the file that now exists, so
    // the order cannot be swapped. m_path stays empty, and after Close nothing can reopen the file
    // by itself.
    HRESULT CreateNew(const wchar_t* path, ULONG flags, BOOL writeThrough) override
    {
        if (HRESULT hr = StartOpening(path); FAILED(hr))
            return hr;
        HJFileIO::CreateOptions options;
        options.flags[0] = (flags & kFlagDeleteOnClose) ? 1 : 0;
        options.flags[1] = (flags & kFlagHidden) ? 1 : 0;
        m_a = HJFileIO::Create(path, HJFileIO::kAccessCreate, HJFileIO::kCreationCreate, options);
        if (m_a == HJFileIO::InvalidHandle())
            return FailOpening();
        // Set only after handle A was made: the caller's whole flag word and the write-through
        // options apply to handle B alone.
        options.flagsWord = flags;
        if (writeThrough)
            options.flags[2] = options.flags[3] = 1;
        m_b = HJFileIO::Create(path, HJFileIO::kAccessReadWrite, HJFileIO::kCreationOpen, options);
        if (m_b == HJFileIO::InvalidHandle())
            return FailOpening();
        return S_OK;
    }
    HRESULT Close() override
    {
        // With no handle open there can be no gathered bytes, since WriteAt refuses to work
        // without handle A. Clearing the noted path is enough.
        if (m_a == HJFileIO::InvalidHandle() && m_b == HJFileIO::InvalidHandle()) {
            Reset();
            return S_OK;
        }
        // A failure to write out or cut the file is reported; closing goes on.
        HRESULT result = WritePending();
        // The extent is raised only by writes, so a file that was merely read is not cut. The seek
        // is needed because SetEndOfFile cuts at the handle's current position.
        if (m_extent != 0 && m_a != HJFileIO::InvalidHandle()) {
            HRESULT hr = SeekTo(m_a, m_extent);
            if (SUCCEEDED(hr) && !HJFileIO::SetEndOfFile(m_a))
                hr = LibraryError(E_FAIL);
            // The first failure is the one reported; a later one does not replace it.
            if (SUCCEEDED(result))
                result = hr;
        }
        CloseHandles();
        Reset();
        return result;
    }
    // The handle given out still belongs to this object and becomes invalid with Close.
    HRESULT GetHandleB(void** out) override { return HandOutHandle(&m_b, out); }
    HRESULT GetHandleA(void** out) override { return HandOutHandle(&m_a, out); }
    HRESULT GetEssenceContainerCount(ULONG* out) override
    {
        if (!out)
            return E_POINTER;
        BYTE batch[8];
        HRESULT hr = ReadBatchHead(batch, sizeof batch);
        if (FAILED(hr))
            return hr;
        // A count of more items than the partition pack can hold is refused, so
        // that no caller sizes anything by it.
        const ULONGLONG count = platform::LoadBE32(batch), itemLength = platform::LoadBE32(batch + 4);
        // The count and item length take 8 bytes after the batch offset. A value of 120 bytes
        // leaves 120 - 80 - 8 = 32, so two labels of 16 bytes pass and three are refused.
        const ULONGLONG room = m_valueLength > kBatchOffset + 8 ? m_valueLength - kBatchOffset - 8 : 0;
        // Two 32-bit factors cannot overflow the 64-bit product. Items of length 0 would make any
        // count pass, so the count itself is then held to the room.
        if (count * itemLength > room || (itemLength == 0 && count > room))
            return E_UNEXPECTED;
        *out = static_cast<ULONG>(count);
        return S_OK;
    }
    HRESULT GetEssenceContainers(GUID* labels, ULONG capacity) override
    {
        if (!labels)
            return E_POINTER;
        if (capacity == 0)
            return E_INVALIDARG;
        // Searches the file again from its start instead of relying on an earlier
        // GetEssenceContainerCount, and leaves handle A at the first label.
        BYTE batch[8];
        HRESULT hr = ReadBatchHead(batch, sizeof batch);
        if (FAILED(hr))
            return hr;
        const ULONG count = platform::LoadBE32(batch), itemLength = platform::LoadBE32(batch + 4);
        if (itemLength != 16)
            return E_NOTIMPL;
        // Only labels inside the partition pack are read.
        const ULONGLONG room = m_valueLength > kBatchOffset + 8 ? (m_valueLength - kBatchOffset - 8) / 16 : 0;
        const ULONG wanted = static_cast<ULONG>(std::min<ULONGLONG>({count, capacity, room}));
        // A smaller capacity is fine and simply limits the labels read. Too little room in the
        // pack fails before any label is stored.
        if (wanted < std::min(count, capacity))
            return E_UNEXPECTED;
        for (ULONG i = 0; i < wanted; ++i) {
            BYTE label[16];
            // Labels stored before a failing read stay in the caller's array.
            if (FAILED(hr = ReadExactly(label, sizeof label)))
                return hr;
            labels[i] = LabelAsStored(label);
        }
        return S_OK;
    }

    // ---- IAAFRawStorage ----
    STDMETHODIMP IsReadable(aafBoolean_t* out) override { return Yes(out); }
    STDMETHODIMP Read(aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override
    {
        return MoveAtPosition(false, buffer, size, read, &HJFileIO::Read);
    }
    STDMETHODIMP IsWriteable(aafBoolean_t* out) override { return Yes(out); }
    STDMETHODIMP Write(aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32* written) override
    {
        // Writes open nothing lazily: a storage opened for reading has no handle to write through.
        return MoveAtPosition(true, buffer, size, written, &HJFileIO::Write);
    }
    // Passes the gathered bytes to the file library; no further flush is requested here.
    STDMETHODIMP Synchronize() override { return WritePending(); }

    // ---- IAAFRandomRawStorage ----
    STDMETHODIMP ReadAt(aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override
    {
        // Cleared first, so that each failing path below reports 0 bytes.
        if (read)
            *read = 0;
        if (!buffer)
            return E_POINTER;
        aafUInt32 length = 0;
        // The two ways differ at the end of the file: the lazy one answers a short read with
        // S_FALSE, the straight one with S_OK and a smaller count.
        HRESULT hr =
            m_lazy ? ReadLazily(position, buffer, size, &length) : ReadStraight(position, buffer, size, &length);
        // Read and Write continue after the bytes just delivered; a read that brought none leaves
        // the position alone.
        if (length > 0)
            m_position = position + length;
        if (read)
            *read = length;
        return hr;
    }
    STDMETHODIMP WriteAt(aafUInt64 position, aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32* written) override
    {
        if (written)
            *written = 0;
        if (!buffer)
            return E_POINTER;
        // Only a file made by CreateNew passes. In lazy mode the buffer holds file contents and
        // must not collect writes.
        if (m_lazy || !m_buffer || m_a == HJFileIO::InvalidHandle())
            return E_FAIL;
        aafUInt32 length = 0;
        HRESULT hr = S_OK;
        // Only a write that continues the gathered run exactly is added. With 1500 bytes gathered
        // from 0, 500 more at 1500 make 2000; another 48 would reach 2048, so the run is written
        // out and the 48 start a new one at 2000.
        if (m_windowLength > 0 && position == m_windowStart + m_windowLength && m_windowLength + size < kGatherLimit) {
            std::memcpy(m_buffer.get() + m_windowLength, buffer, size);
            m_windowLength += size;
            length = size;
        } else {
            // The older bytes go out before the new ones are taken, which keeps overlapping writes
            // in order and frees the buffer. If that fails, the new bytes are not accepted and the
            // old ones remain gathered.
            hr = WritePending();
            if (FAILED(hr))
                return hr;
            if (size >= kGatherLimit) {
                hr = SeekTo(m_a, position);
                DWORD count = 0;
                if (SUCCEEDED(hr) && !HJFileIO::Write(m_a, buffer, size, &count))
                    hr = LibraryError(E_FAIL);
                if (FAILED(hr))
                    return hr;
                length = count;
                // A short write is a failure, yet its bytes still count towards the position, the
                // extent and *written below.
                if (count < size)
                    hr = E_UNEXPECTED;
            } else {
                std::memcpy(m_buffer.get(), buffer, size);
                m_windowStart = position;
                m_windowLength = size;
                length = size;
            }
        }
        if (length > 0) {
            m_position = position + length;
            // Taking the maximum lets a writer go back and patch earlier bytes without Close
            // cutting off what follows them. Gathered bytes are included already.
            m_extent = std::max(m_extent, m_position);
        }
        if (written)
            *written = length;
        return hr;
    }
    STDMETHODIMP GetSize(aafUInt64* out) override { return GetExtent(out); }
    STDMETHODIMP IsExtendable(aafBoolean_t* out) override
    {
        if (out)
            *out = kAAFTrue;
        return S_OK;
    }
    STDMETHODIMP GetExtent(aafUInt64* out) override
    {
        if (!out)
            return E_POINTER;
        HRESULT hr = EnsureA();
        if (FAILED(hr))
            return hr;
        // Gathered writes count: the size is what the file holds once written out.
        if (FAILED(hr = WritePending()))
            return hr;
        // The handle's place is noted, moved to the end to learn the size, and restored, so asking
        // for the size does not disturb it.
        const LONGLONG noted = HJFileIO::Seek(m_a, 0, HJFileIO::kSeekCurrent);
        // The failure value alone is not proof of an error; the library's last error has to be set
        // as well.
        if (noted == HJFileIO::kSeekFailed && HJFileIO::GetLastError() != 0)
            return LibraryError(E_FAIL);
        const LONGLONG end = HJFileIO::Seek(m_a, 0, HJFileIO::kSeekEnd);
        if (end == HJFileIO::kSeekFailed && HJFileIO::GetLastError() != 0)
            return LibraryError(E_FAIL);
        const LONGLONG back = HJFileIO::Seek(m_a, noted, HJFileIO::kSeekBegin);
        if (back == HJFileIO::kSeekFailed && HJFileIO::GetLastError() != 0)
            return LibraryError(E_FAIL);
        *out = static_cast<aafUInt64>(end);
        return Converted(HJFileIO::GetLastError());
    }
    STDMETHODIMP SetExtent(aafUInt64 position) override
    {
        // Moves the storage's position and handle A only. The position changes even when the
        // handle cannot be opened, and m_extent, by which Close cuts the file, stays as it was.
        m_position = position;
        if (FAILED(EnsureA()))
            return E_FAIL;
        return SeekTo(m_a, position);
    }

private:
    IAAFRandomRawStorage* RandomFace() { return this; }
    // Goes through RandomFace so that both AAF faces come from the same base object.
    IAAFRawStorage* RawFace() { return static_cast<IAAFRawStorage*>(RandomFace()); }

    // The sequential faces move bytes at the storage's own position through
    // handle A; the position advances by the size asked for.
    template <class Buffer, class Move>
    HRESULT MoveAtPosition(bool writing, Buffer buffer, aafUInt32 size, aafUInt32* moved, Move move)
    {
        // The transfer itself is passed in as `move`, so Read and Write share the checks, the seek
        // and the bookkeeping. Reads bypass the lazy window and go to the file.
        if (moved)
            *moved = 0;
        if (!buffer)
            return E_POINTER;
        if (writing && m_a == HJFileIO::InvalidHandle())
            return E_FAIL;
        // A write sends out all gathered bytes first, so that it cannot be overwritten later by
        // older ones. A read needs only the gathered bytes it overlaps.
        HRESULT hr = writing ? WritePending() : EnsureA();
        if (SUCCEEDED(hr) && !writing)
            hr = WritePendingOver(m_position, size);
        if (SUCCEEDED(hr))
            hr = SeekTo(m_a, m_position);
        if (FAILED(hr))
            return hr;
        DWORD count = 0;
        // The system's reason travels on, so that a full or failing disk says so.
        if (!move(m_a, buffer, size, &count))
            return LibraryError(E_FAIL);
        m_position += size;
        if (writing)
            m_extent = std::max(m_extent, m_position);
        // A transfer shorter than asked still returns S_OK, so *moved is where the caller learns
        // of it.
        if (moved)
            *moved = count;
        return S_OK;
    }
    static HRESULT Yes(aafBoolean_t* out)
    {
        if (!out)
            return E_POINTER;
        *out = kAAFTrue;
        return S_OK;
    }
    // A positive library error in its result form; zero and negative values pass.
    static HRESULT Converted(LONG error)
    {
        // Error 112, for example, becomes 0x80070070, the usual result form of a system error.
        // Negative values are results already.
        return error > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<ULONG>(error) & 0xFFFFu))
                         : static_cast<HRESULT>(error);
    }
    // The library's error after a failed call, or `fallback` when it left none.
    static HRESULT LibraryError(HRESULT fallback)
    {
        const HRESULT hr = Converted(HJFileIO::GetLastError());
        // A last error of 0 would convert to S_OK and make the failed call look successful, hence
        // the fallback.
        return FAILED(hr) ? hr : fallback;
    }

    // An opening for reading and writing starts closed, with its buffer.
    HRESULT StartOpening(const wchar_t* path)
    {
        if (!path)
            return E_POINTER;
        // Closing comes before the allocation because Reset frees the buffer.
        Close();
        if (!AllocateBuffer())
            return E_OUTOFMEMORY;
        m_lazy = false;
        return S_OK;
    }
    bool AllocateBuffer()
    {
        // An existing buffer is kept with its contents, and a failed allocation shows as null
        // instead of an exception.
        if (!m_buffer)
            m_buffer.reset(new (std::nothrow) BYTE[kBufferBytes]);
        return m_buffer != nullptr;
    }
    void CloseHandles()
    {
        // Invalid handles are skipped and both are marked invalid afterwards, so calling this
        // twice closes nothing twice.
        if (m_a != HJFileIO::InvalidHandle())
            HJFileIO::Close(m_a);
        if (m_b != HJFileIO::InvalidHandle())
            HJFileIO::Close(m_b);
        m_a = m_b = HJFileIO::InvalidHandle();
    }
    // Every position, window, search result and the buffer go; the lazy path too.
    void Reset()
    {
        // Gathered bytes are dropped with the buffer and the handles are not touched, so callers
        // write out and close before they come here.
        m_buffer.reset();
        m_lazy = false;
        m_path.clear();
        m_flags = 0;
        m_position = m_extent = 0;
        m_windowStart = m_windowLength = m_endOfData = 0;
        m_nextKlv = m_valuePosition = m_valueLength = 0;
    }
    // An open that left an invalid handle fails, even when the library names no error.
    HRESULT FailOpening()
    {
        // The error is fetched before the handles are closed, because those library calls may
        // replace it. The reset also forgets the path: after a failed lazy open, later calls fail
        // until a file is named again.
        const HRESULT hr = LibraryError(E_FAIL);
        CloseHandles();
        Reset();
        return hr;
    }

    // Returns at once when handle A is open; otherwise opens the noted file for reading only. The
    // path is non-empty only after SetFileForLazyOpen, so an object without a file gets E_FAIL.
    HRESULT EnsureA()
    {
        if (m_a != HJFileIO::InvalidHandle())
            return S_OK;
        if (m_path.empty())
            return E_FAIL;
        // Allocated before the file is opened, since ReadLazily fills the buffer without checking
        // it again.
        if (!AllocateBuffer())
            return E_OUTOFMEMORY;
        m_a = HJFileIO::Create(m_path.c_str(), HJFileIO::kAccessRead, HJFileIO::kCreationOpen);
        return m_a == HJFileIO::InvalidHandle() ? FailOpening() : S_OK;
    }
    HRESULT EnsureB()
    {
        if (m_b != HJFileIO::InvalidHandle())
            return S_OK;
        if (m_path.empty())
            return E_FAIL;
        HJFileIO::CreateOptions options;
        // The same two options that CreateNew sets for write-through; here they are set whatever
        // the caller's flags say.
        options.flags[2] = options.flags[3] = 1;
        options.flagsWord = m_flags;
        m_b = HJFileIO::Create(m_path.c_str(), HJFileIO::kAccessRead, HJFileIO::kCreationOpen, options);
        return m_b == HJFileIO::InvalidHandle() ? FailOpening() : S_OK;
    }
    HRESULT HandOutHandle(HJFileIO::Handle* handle, void** out)
    {
        if (!out)
            return E_POINTER;
        // Comparing the address tells which handle is wanted. The reason an open failed is reduced
        // to E_FAIL here.
        if (FAILED(handle == &m_a ? EnsureA() : EnsureB()))
            return E_FAIL;
        *out = *handle;
        return S_OK;
    }

    static HRESULT SeekTo(HJFileIO::Handle file, ULONGLONG position)
    {
        if (file == HJFileIO::InvalidHandle())
            return E_FAIL;
        // A larger position would turn negative in the cast to the library's signed type.
        if (position > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()))
            return E_INVALIDARG;
        return Converted(HJFileIO::SetCurrentPosition(file, static_cast<LONGLONG>(position)));
    }

    // Writes the gathered bytes whole at their start; they stay gathered when that fails.
    HRESULT WritePending()
    {
        // In lazy mode the window holds bytes read from the file, and writing them back must not
        // happen; the read handle is all there is.
        if (m_lazy || m_windowLength == 0)
            return S_OK;
        HRESULT hr = SeekTo(m_a, m_windowStart);
        if (FAILED(hr))
            return hr;
        DWORD count = 0;
        if (!HJFileIO::Write(m_a, m_buffer.get(), static_cast<DWORD>(m_windowLength), &count))
            return LibraryError(E_FAIL);
        if (count != m_windowLength)
            return E_UNEXPECTED;
        // Emptied only after the whole run is in the file, so a failed attempt can be repeated by
        // the next call that writes out.
        m_windowStart = m_windowLength = 0;
        return S_OK;
    }
    // Reads straight from the file see the gathered bytes they cover.
    HRESULT WritePendingOver(ULONGLONG position, ULONGLONG size)
    {
        // Both ranges exclude their end. With 500 bytes gathered from 1000, a read of 100 at 900
        // or one starting at 1500 touches none of them and causes no write.
        if (m_windowLength == 0 || position >= m_windowStart + m_windowLength || position + size <= m_windowStart)
            return S_OK;
        return WritePending();
    }

    HRESULT ReadStraight(ULONGLONG position, BYTE* buffer, aafUInt32 size, aafUInt32* length)
    {
        HRESULT hr = EnsureA();
        if (SUCCEEDED(hr))
            hr = WritePendingOver(position, size);
        if (SUCCEEDED(hr))
            hr = SeekTo(m_a, position);
        if (FAILED(hr))
            return hr;
        DWORD count = 0;
        if (!HJFileIO::Read(m_a, buffer, size, &count))
            return LibraryError(E_FAIL);
        *length = count;
        return S_OK;
    }

    HRESULT ReadLazily(ULONGLONG position, BYTE* buffer, aafUInt32 size, aafUInt32* length)
    {
        // A known end saves going to the file again; 0 means the end has not been met yet.
        if (m_endOfData != 0 && position >= m_endOfData)
            return S_FALSE;
        // Only a request lying wholly inside the window is served from it. A partial overlap fills
        // the window anew from the requested position.
        if (m_windowLength > 0 && position >= m_windowStart && position + size <= m_windowStart + m_windowLength) {
            std::memcpy(buffer, m_buffer.get() + (position - m_windowStart), size);
            *length = size;
            return S_OK;
        }
        HRESULT hr = EnsureA();
        if (SUCCEEDED(hr))
            hr = SeekTo(m_a, position);
        if (FAILED(hr))
            return hr;
        DWORD count = 0;
        // Requests as large as the buffer go straight to the caller's memory; the window is
        // untouched and stays valid.
        if (size >= kBufferBytes) {
            if (!HJFileIO::Read(m_a, buffer, size, &count))
                return LibraryError(E_FAIL);
            *length = count;
            return count < size ? S_FALSE : S_OK;
        }
        // Emptied before the read, because the read overwrites the buffer: if it fails, no old
        // window may describe the new contents.
        m_windowStart = m_windowLength = 0;
        if (!HJFileIO::Read(m_a, m_buffer.get(), static_cast<DWORD>(kBufferBytes), &count))
            return LibraryError(E_FAIL);
        // A fill that comes back short marks the end of the file. In a file of 200000 bytes, a
        // fill at 131072 brings 68928 and sets the end to 200000.
        if (count < kBufferBytes)
            m_endOfData = position + count;
        m_windowStart = position;
        m_windowLength = count;
        // A fill that brought fewer bytes than asked gives only those, never older bytes of the buffer.
        const aafUInt32 given = std::min<aafUInt32>(size, count);
        std::memcpy(buffer, m_buffer.get(), given);
        *length = given;
        return given < size ? S_FALSE : S_OK;
    }

    // Reads exactly `size` bytes at handle A's position; a short read is E_UNEXPECTED.
    HRESULT ReadExactly(BYTE* out, DWORD size)
    {
        // Meeting the end of the file also counts as a short read, which is what ends a search in
        // FindKey that finds nothing.
        DWORD count = 0;
        if (!HJFileIO::Read(m_a, out, size, &count))
            return LibraryError(E_FAIL);
        return count == size ? S_OK : E_UNEXPECTED;
    }
    // A BER length at handle A's position: 0x80 reads as 0, more than 8 length
    // bytes are refused, the length bytes are read in one go.
    HRESULT ReadBerLength(ULONGLONG* length)
    {
        HRESULT failure = S_OK;
        // The BER reader learns only whether a read succeeded, so the actual result is kept in
        // `failure` and returned when the length is cut short.
        const auto take = [&](BYTE* out, unsigned n) { return SUCCEEDED(failure = ReadExactly(out, n)); };
        std::uint64_t value = 0;
        unsigned used = 0;
        switch (aafsdk::klv::ReadBERFrom(take, {.indefiniteReadsZero = true}, value, used)) {
        case aafsdk::klv::BERRead::Ok: *length = value; return S_OK;
        case aafsdk::klv::BERRead::Truncated: return failure;
        default: return E_UNEXPECTED;
        }
    }
    // Walks the file item by item from position 0: a 16-byte key, a BER length, then a jump over
    // the value. It ends at the first matching key, with handle A at the start of its value, or
    // with the error of the read that failed.
    HRESULT FindKey(const Key& wanted)
    {
        HRESULT hr = EnsureA();
        // The search reads the file directly, so gathered bytes have to be there first.
        if (SUCCEEDED(hr))
            hr = WritePending();
        if (SUCCEEDED(hr))
            hr = SeekTo(m_a, 0);
        if (FAILED(hr))
            return hr;
        // Earlier results are cleared so that a failed search cannot leave an old value position
        // behind.
        m_nextKlv = m_valuePosition = m_valueLength = 0;
        ULONGLONG at = 0;
        Key key{};
        for (;;) {
            if (FAILED(hr = ReadExactly(key.data(), 16)))
                return hr;
            ULONGLONG length = 0;
            if (FAILED(hr = ReadBerLength(&length)))
                return hr;
            // The length field varies in size, so the handle is asked where the value begins. A
            // first item with a 4-byte length field has its value at 20, and with a length of 100
            // the next key is at 120.
            const LONGLONG here = HJFileIO::Seek(m_a, 0, HJFileIO::kSeekCurrent);
            if (here == HJFileIO::kSeekFailed && HJFileIO::GetLastError() != 0)
                return LibraryError(E_FAIL);
            at = static_cast<ULONGLONG>(here);
            if (key == wanted) {
                m_valuePosition = at;
                m_valueLength = length;
                return S_OK;
            }
            // Comparing with the space left avoids an overflow in the addition below and keeps the
            // target within what SeekTo accepts.
            if (length > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()) - at)
                return E_UNEXPECTED;
            m_nextKlv = at + length;
            if (FAILED(hr = SeekTo(m_a, m_nextKlv)))
                return hr;
        }
    }
    HRESULT FindBodyPartition()
    {
        const HRESULT hr = FindKey(kBodyClosedComplete);
        // Any failure of the first search, not only a missing key, leads to the second, and the
        // caller sees the second one's result.
        return SUCCEEDED(hr) ? hr : FindKey(kBodyClosedIncomplete);
    }
    // The first `size` bytes of the body partition's essence-container batch,
    // with handle A left behind them.
    HRESULT ReadBatchHead(BYTE* out, DWORD size)
    {
        HRESULT hr = FindBodyPartition();
        if (FAILED(hr))
            return hr;
        // For the 8 bytes both callers ask for, the value must be at least 88 bytes long.
        if (m_valueLength < kBatchOffset + size)
            return E_UNEXPECTED;
        if (FAILED(hr = SeekTo(m_a, m_valuePosition + kBatchOffset)))
            return hr;
        return ReadExactly(out, size);
    }

    // Moves the bytes of reads, writes and searches. Its own file position is changed by many
    // methods, so each transfer seeks first or directly follows a step that left it in place.
    HJFileIO::Handle m_a = HJFileIO::InvalidHandle();
    HJFileIO::Handle m_b = HJFileIO::InvalidHandle();
    bool m_lazy = false;
    // The position of Read and Write, also moved by ReadAt, WriteAt and SetExtent.
    ULONGLONG m_position = 0;
    // The furthest end written since the file was made; 0 tells Close to leave the length alone.
    ULONGLONG m_extent = 0;
    ULONGLONG m_nextKlv = 0;
    // Start and length of the value last found by FindKey, both 0 after a search that failed.
    ULONGLONG m_valuePosition = 0;
    ULONGLONG m_valueLength = 0;
    std::wstring m_path;
    // Used only when EnsureB opens the noted file; CreateNew passes its flags on directly.
    ULONG m_flags = 0;
    // The cached read window (lazy) or the gathered writes (otherwise).
    ULONGLONG m_windowStart = 0;
    // 0 means the window is empty, and m_windowStart then has no meaning.
    ULONGLONG m_windowLength = 0;
    ULONGLONG m_endOfData = 0;
    std::unique_ptr<BYTE[]> m_buffer;
};

} // namespace

// The class is local to this source, so this function in the TRASKEL namespace is the way for
// other code to create one.
TRASKEL_COMPONENT_CREATOR(CreateKLVStorage, CKLVStorage)

} // namespace TRASKEL
