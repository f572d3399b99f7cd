// Streams for the persistence tests: memory streams, fixtures from
// tests/data, and a stream that fails on demand.
#pragma once

#include <platform/storage.h>

#include <string>
#include <vector>

namespace corbel_test {

using Bytes = std::vector<BYTE>;

// A new memory stream holding `bytes`, positioned at its start.
IStream* MakeStream(const Bytes& bytes = {});
// A memory stream for the length of a scope.
struct StreamHolder {
    explicit StreamHolder(const Bytes& bytes = {}) : stream(MakeStream(bytes)) {}
    ~StreamHolder() { stream->Release(); }
    IStream* stream;
};

// Everything the stream holds.
Bytes StreamBytes(IStream* stream);
ULONGLONG StreamPosition(IStream* stream);
// The bytes of tests/data/<name>.
Bytes LoadFixture(const std::string& name);
// Bytes from a text of hexadecimal pairs (spaces ignored).
Bytes Hex(const char* text);

// A memory stream whose writes fail with `error` once `writeBudget` bytes
// have been written, and whose Stat can be switched off.
class FailingStream : public IStream {
public:
    explicit FailingStream(ULONG writeBudget, HRESULT error = STG_E_MEDIUMFULL);
    virtual ~FailingStream();
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override;
    STDMETHODIMP Write(const void* buffer, ULONG count, ULONG* written) override;
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override;
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    ULONG m_budget;
    HRESULT m_error;
    bool m_statWorks = true;
    IStream* m_inner;

private:
    ULONG m_refs = 1;
};

} // namespace corbel_test
