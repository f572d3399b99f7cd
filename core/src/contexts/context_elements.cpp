#include "corbel/contexts.h"

#include "corbel/generic_objects.h"

#include <platform/text.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

constexpr const wchar_t* kToolPrefix = L"contract tool ";

// Reads exactly `size` bytes.
HRESULT readExact(IStream* stream, void* buffer, ULONG size)
{
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : E_FAIL;
}

ULONG littleEndian32(const BYTE* b)
{
    return static_cast<ULONG>(b[0]) | static_cast<ULONG>(b[1]) << 8 | static_cast<ULONG>(b[2]) << 16 |
           static_cast<ULONG>(b[3]) << 24;
}

// What is left of the stream after its position, or -1 when it cannot tell.
LONGLONG bytesLeft(IStream* stream)
{
    STATSTG stat{};
    ULARGE_INTEGER position{};
    LARGE_INTEGER none{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(none, STREAM_SEEK_CUR, &position)))
        return -1;
    return static_cast<LONGLONG>(stat.cbSize.QuadPart) - static_cast<LONGLONG>(position.QuadPart);
}

// Holds an interface and releases it at scope exit.
template <class T> struct Held {
    T* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
};

BSTR toBSTR(const std::wstring& text)
{
    return SysAllocString(text.c_str());
}

void replace(BSTR& target, BSTR source)
{
    SysFreeString(target);
    target = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
}

// A stream of version, class identifier and value (context and tool elements).
HRESULT loadClassElement(IStorage* storage, const wchar_t* name, GUID& clsid, LONG& value)
{
    if (!storage || !name)
        return E_POINTER;
    Held<IStream> stream;
    HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream.p);
    ULONG version = 0, read = 0;
    if (SUCCEEDED(hr))
        hr = CContextElementHelper::ReadULONG(stream.p, version);
    if (SUCCEEDED(hr))
        hr = CContextElementHelper::ReadGUID(stream.p, &clsid);
    if (SUCCEEDED(hr))
        hr = CContextElementHelper::ReadULONG(stream.p, read);
    if (SUCCEEDED(hr))
        value = static_cast<LONG>(read);
    return hr;
}

} // namespace

HRESULT CContextElementHelper::ReadULONG(IStream* stream, ULONG& value)
{
    value = 0;
    if (!stream)
        return E_POINTER;
    BYTE bytes[4];
    const HRESULT hr = readExact(stream, bytes, 4);
    if (SUCCEEDED(hr))
        value = littleEndian32(bytes);
    return hr;
}

HRESULT CContextElementHelper::ReadGUID(IStream* stream, GUID* value)
{
    if (!stream || !value)
        return E_POINTER;
    *value = GUID_NULL;
    BYTE b[16];
    const HRESULT hr = readExact(stream, b, 16);
    if (FAILED(hr))
        return hr;
    value->Data1 = littleEndian32(b);
    value->Data2 = static_cast<USHORT>(b[4] | b[5] << 8);
    value->Data3 = static_cast<USHORT>(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i)
        value->Data4[i] = b[8 + i];
    return S_OK;
}

HRESULT CContextElementHelper::ReadUnicodeString(IStream* stream, std::wstring& value)
{
    value.clear();
    if (!stream)
        return E_POINTER;
    ULONG count = 0;
    HRESULT hr = ReadULONG(stream, count);
    if (FAILED(hr))
        return hr;
    const LONGLONG left = bytesLeft(stream);
    if (left >= 0 && static_cast<ULONGLONG>(count) * 2 > static_cast<ULONGLONG>(left))
        return E_FAIL; // the string would end past the stream
    std::vector<BYTE> units;
    constexpr ULONG kPiece = 32768;
    for (ULONG done = 0; done < count;) {
        const ULONG n = std::min(count - done, kPiece);
        const std::size_t at = units.size();
        units.resize(at + static_cast<std::size_t>(n) * 2);
        hr = readExact(stream, units.data() + at, n * 2);
        if (FAILED(hr))
            return hr;
        done += n;
    }
    std::wstring text = platform::FromUtf16LE(units.data(), units.size());
    const auto zero = text.find(L'\0');
    if (zero != std::wstring::npos)
        text.resize(zero);
    value = std::move(text);
    return S_OK;
}

HRESULT CContextElementHelper::ReadCOLORREF(IStream* stream, COLORREF& value)
{
    ULONG v = 0;
    const HRESULT hr = ReadULONG(stream, v);
    value = v;
    return hr;
}

HRESULT CContextHelper::LoadElement(IStorage* storage, const wchar_t* name)
{
    return loadClassElement(storage, name, m_clsid, m_value);
}

HRESULT CContextHelper::LoadAndInit(IStorage* storage, const wchar_t* name, IKQContext** context)
{
    if (!context)
        return E_POINTER;
    *context = nullptr;
    IKQContext* created = nullptr;
    HRESULT hr = KQCoCreateInstance(m_clsid, IID_IKQContext, reinterpret_cast<void**>(&created));
    if (FAILED(hr))
        return hr;
    hr = created->InitFromStorage(storage, name);
    if (SUCCEEDED(hr))
        *context = created;
    else
        created->Release();
    return hr;
}

CContextContractHelper::CContextContractHelper(const CContextContractHelper& other)
    : CContextElementHelper(other), KQCONTRACTDATA{}, m_tools(other.m_tools)
{
    replace(first, other.first);
    replace(second, other.second);
    firstValue = other.firstValue;
    secondValue = other.secondValue;
    colour = other.colour;
}

CContextContractHelper& CContextContractHelper::operator=(const CContextContractHelper& other)
{
    if (this != &other) {
        replace(first, other.first);
        replace(second, other.second);
        firstValue = other.firstValue;
        secondValue = other.secondValue;
        colour = other.colour;
        m_tools = other.m_tools;
    }
    return *this;
}

CContextContractHelper::~CContextContractHelper()
{
    SysFreeString(first);
    SysFreeString(second);
}

HRESULT CContextContractHelper::LoadElement(IStorage* storage, const wchar_t* name)
{
    if (!storage || !name)
        return E_POINTER;
    Held<IStorage> element;
    HRESULT hr = storage->OpenStorage(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &element.p);
    if (SUCCEEDED(hr))
        hr = LoadContract(element.p, L"contract");
    if (SUCCEEDED(hr))
        hr = LoadTools(element.p, L"tools");
    return hr;
}

HRESULT CContextContractHelper::LoadContract(IStorage* storage, const wchar_t* name)
{
    Held<IStream> stream;
    HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream.p);
    ULONG version = 0, v1 = 0, v2 = 0;
    std::wstring t1, t2;
    COLORREF c = 0;
    if (SUCCEEDED(hr))
        hr = ReadULONG(stream.p, version);
    if (SUCCEEDED(hr))
        hr = ReadUnicodeString(stream.p, t1);
    if (SUCCEEDED(hr))
        hr = ReadULONG(stream.p, v1);
    if (SUCCEEDED(hr))
        hr = ReadUnicodeString(stream.p, t2);
    if (SUCCEEDED(hr))
        hr = ReadULONG(stream.p, v2);
    if (SUCCEEDED(hr))
        hr = ReadCOLORREF(stream.p, c);
    if (FAILED(hr))
        return hr;
    SysFreeString(first);
    SysFreeString(second);
    first = toBSTR(t1);
    second = toBSTR(t2);
    firstValue = static_cast<LONG>(v1);
    secondValue = static_cast<LONG>(v2);
    colour = c;
    return S_OK;
}

HRESULT CContextContractHelper::LoadTools(IStorage* storage, const wchar_t* name)
{
    Held<IStorage> tools;
    HRESULT hr = storage->OpenStorage(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &tools.p);
    if (FAILED(hr))
        return hr;
    Held<IEnumSTATSTG> elements;
    hr = tools.p->EnumElements(0, nullptr, 0, &elements.p);
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    while (elements.p->Next(1, &stat, nullptr) == S_OK) {
        const bool isTool = stat.pwcsName && std::wcsncmp(stat.pwcsName, kToolPrefix, std::wcslen(kToolPrefix)) == 0;
        if (isTool) {
            CContextContractToolHelper tool;
            hr = tool.LoadElement(tools.p, stat.pwcsName);
            if (SUCCEEDED(hr))
                m_tools.SetAt(tool.m_clsid, tool.m_value);
        }
        CoTaskMemFree(stat.pwcsName);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CContextContractToolHelper::LoadElement(IStorage* storage, const wchar_t* name)
{
    return loadClassElement(storage, name, m_clsid, m_value);
}

CContextToolContractHelper::CContextToolContractHelper(const CContextToolContractHelper& other)
    : CContextElementHelper(other), KQTOOLCONTRACTDATA{}
{
    replace(first, other.first);
    replace(second, other.second);
    value = other.value;
}

CContextToolContractHelper& CContextToolContractHelper::operator=(const CContextToolContractHelper& other)
{
    if (this != &other) {
        replace(first, other.first);
        replace(second, other.second);
        value = other.value;
    }
    return *this;
}

CContextToolContractHelper::~CContextToolContractHelper()
{
    SysFreeString(first);
    SysFreeString(second);
}

HRESULT CContextToolContractHelper::LoadElement(IStorage* storage, const wchar_t* name)
{
    if (!storage || !name)
        return E_POINTER;
    Held<IStream> stream;
    HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream.p);
    ULONG version = 0, v = 0;
    std::wstring t1, t2;
    if (SUCCEEDED(hr))
        hr = ReadULONG(stream.p, version);
    if (SUCCEEDED(hr))
        hr = ReadUnicodeString(stream.p, t1);
    if (SUCCEEDED(hr))
        hr = ReadULONG(stream.p, v);
    if (SUCCEEDED(hr))
        hr = ReadUnicodeString(stream.p, t2);
    if (FAILED(hr))
        return hr;
    SysFreeString(first);
    SysFreeString(second);
    first = toBSTR(t1);
    second = toBSTR(t2);
    value = static_cast<LONG>(v);
    return S_OK;
}
