#include "stream_test_support.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corbel_test {

IStream* MakeStream(const Bytes& bytes)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(bytes.data(), bytes.size(), &stream)))
        throw std::runtime_error("memory stream");
    return stream;
}

Bytes StreamBytes(IStream* stream)
{
    Bytes out;
    platform::ReadWholeStream(stream, out);
    return out;
}

ULONGLONG StreamPosition(IStream* stream)
{
    ULARGE_INTEGER here{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &here);
    return here.QuadPart;
}

Bytes LoadFixture(const std::string& name)
{
    std::ifstream in(std::string(TOVALINE_TEST_DATA) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Hex(const char* text)
{
    Bytes out;
    int high = -1;
    for (const char* p = text; *p; ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<BYTE>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

FailingStream::FailingStream(ULONG writeBudget, HRESULT error) : m_budget(writeBudget), m_error(error)
{
    m_inner = MakeStream();
}

FailingStream::~FailingStream() { m_inner->Release(); }

STDMETHODIMP FailingStream::QueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FailingStream::AddRef() { return ++m_refs; }
STDMETHODIMP_(ULONG) FailingStream::Release()
{
    ULONG left = --m_refs;
    if (!left)
        delete this;
    return left;
}

STDMETHODIMP FailingStream::Read(void* buffer, ULONG count, ULONG* read) { return m_inner->Read(buffer, count, read); }

STDMETHODIMP FailingStream::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (count > m_budget) {
        if (written)
            *written = 0;
        return m_error;
    }
    m_budget -= count;
    return m_inner->Write(buffer, count, written);
}

STDMETHODIMP FailingStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position)
{
    return m_inner->Seek(move, origin, position);
}

STDMETHODIMP FailingStream::SetSize(ULARGE_INTEGER size) { return m_inner->SetSize(size); }

STDMETHODIMP FailingStream::Stat(STATSTG* stat, DWORD flags)
{
    return m_statWorks ? m_inner->Stat(stat, flags) : E_NOTIMPL;
}

} // namespace corbel_test
