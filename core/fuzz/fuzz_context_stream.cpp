// Reads arbitrary bytes as the elements of a context storage: a tool-contract
// element and a contract's "contract" stream. A read either fails or gives
// texts no longer than the bytes that held them.
#include <corbel/contexts.h>

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return 0;
    ULONG version = 0, value = 0;
    std::wstring first, second;
    COLORREF colour = 0;
    HRESULT hr = CContextElementHelper::ReadULONG(stream, version);
    if (SUCCEEDED(hr))
        hr = CContextElementHelper::ReadUnicodeString(stream, first);
    if (SUCCEEDED(hr))
        hr = CContextElementHelper::ReadULONG(stream, value);
    if (SUCCEEDED(hr))
        hr = CContextElementHelper::ReadUnicodeString(stream, second);
    if (SUCCEEDED(hr))
        hr = CContextElementHelper::ReadCOLORREF(stream, colour);
    if ((first.size() + second.size()) * 2 > size)
        std::abort();
    GUID guid{};
    CContextElementHelper::ReadGUID(stream, &guid);
    stream->Release();
    return 0;
}
