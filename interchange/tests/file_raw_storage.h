// A random-access raw storage over a file, as a caller of the AAF layer hands
// one in; writes can be made to fail to see how the layer reports it.
#pragma once

#include <aafsdk/aaf_interfaces.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace aaftest {

// One object wraps one stdio stream and owns it from Create until the last Release. Read and Write
// are ReadAt and WriteAt at m_position, which is kept here rather than taken from the stream. The
// positioned calls move m_position too, so a Read that follows a ReadAt at 100 which got 20 bytes
// starts at 120.
class FileRawStorage final : public IAAFRandomRawStorage {
public:
    static FileRawStorage* Create(const std::string& path, bool create)
    {
        // Mode w+b empties an existing file, while r+b needs the file to be there and fails
        // otherwise. Both allow reading and writing, which IsReadable and IsWriteable rely on when
        // they answer true.
        std::FILE* file = std::fopen(path.c_str(), create ? "w+b" : "r+b");
        // The new object already counts one reference, which belongs to the caller, so no AddRef
        // is due before the matching Release.
        return file ? new FileRawStorage(file) : nullptr;
    }

    // From now on every write answers the library's short-write result.
    void FailWrites() { m_failWrites = true; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IAAFRawStorage || iid == IID_IAAFRandomRawStorage) {
            *out = static_cast<IAAFRandomRawStorage*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_count; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because m_count is gone once the object has deleted itself.
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP IsReadable(aafBoolean_t* out) override { return Answer(out, true); }
    STDMETHODIMP Read(aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override
    {
        return ReadAt(m_position, buffer, size, read);
    }
    STDMETHODIMP IsWriteable(aafBoolean_t* out) override { return Answer(out, true); }
    STDMETHODIMP Write(aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32* written) override
    {
        return WriteAt(m_position, buffer, size, written);
    }
    STDMETHODIMP Synchronize() override { return std::fflush(m_file) == 0 ? S_OK : kShortWriteResult; }
    STDMETHODIMP ReadAt(aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override
    {
        if (!buffer || !read)
            return E_POINTER;
        // Besides placing the transfer, the seek is what C requires between a write and a
        // following read on a stream opened for update.
        if (std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0)
            return kShortReadResult;
        *read = static_cast<aafUInt32>(std::fread(buffer, 1, size, m_file));
        m_position = position + *read;
        return S_OK;
    }
    STDMETHODIMP WriteAt(aafUInt64 position, aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32* written) override
    {
        if (!buffer || !written)
            return E_POINTER;
        *written = 0;
        // The flag is tested before the seek, so a forced failure leaves the file and m_position
        // as they were and reports 0 bytes written.
        if (m_failWrites || std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0)
            return kShortWriteResult;
        *written = static_cast<aafUInt32>(std::fwrite(buffer, 1, size, m_file));
        m_position = position + *written;
        // A partial write still advances m_position and reports its count, but the call as a whole
        // fails.
        return *written == size ? S_OK : kShortWriteResult;
    }
    STDMETHODIMP GetSize(aafUInt64* out) override
    {
        if (!out)
            return E_POINTER;
        // This moves the stream's own position but not m_position; the next ReadAt or WriteAt
        // seeks again.
        std::fseek(m_file, 0, SEEK_END);
        *out = static_cast<aafUInt64>(std::ftell(m_file));
        return S_OK;
    }
    STDMETHODIMP IsExtendable(aafBoolean_t* out) override { return Answer(out, true); }
    STDMETHODIMP GetExtent(aafUInt64* out) override { return GetSize(out); }
    STDMETHODIMP SetExtent(aafUInt64) override { return S_OK; }

private:
    static constexpr HRESULT kShortWriteResult = static_cast<HRESULT>(0x80120020u);
    static constexpr HRESULT kShortReadResult = static_cast<HRESULT>(0x8012009Eu);

    explicit FileRawStorage(std::FILE* file) : m_file(file) {}
    ~FileRawStorage() { std::fclose(m_file); }
    static HRESULT Answer(aafBoolean_t* out, bool value)
    {
        if (!out)
            return E_POINTER;
        *out = value ? kAAFTrue : kAAFFalse;
        return S_OK;
    }

    std::FILE* m_file;
    aafUInt64 m_position = 0;
    std::atomic<ULONG> m_count{1};
    bool m_failWrites = false;
};

} // namespace aaftest
