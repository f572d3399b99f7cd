// The convert bit of a storage, kept in its "\1Ole" stream.
#include "platform/storage.h"

#include "platform/hresult.h"

namespace {

// The escape ends at the letter O, so the name starts with the character of value 1.
constexpr wchar_t kOleStream[] = L"\1Ole";
constexpr ULONG kOleStreamVersion = 0x02000001;
constexpr ULONG kConvertFlag = 0x4;
constexpr ULONG kHeaderWords = 5;

// Stores the low byte first on any host: 0x02000001 becomes 01 00 00 02.
void PutU32(BYTE* at, ULONG value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

ULONG GetU32(const BYTE* at)
{
    // The top byte is widened before its shift, which could otherwise reach the sign bit of int.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<ULONG>(at[3]) << 24;
}

// The flags word of an open "\1Ole" stream, read from its start.
HRESULT ReadFlags(IStream* stream, ULONG& flags)
{
    LARGE_INTEGER start{};
    HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    BYTE head[8];
    ULONG read = 0;
    hr = stream->Read(head, sizeof head, &read);
    if (FAILED(hr))
        return hr;
    // A stream too short to hold the version and flags words is an error, not a cleared flag.
    if (read != sizeof head)
        return STG_E_READFAULT;
    flags = GetU32(head + 4);
    return S_OK;
}

HRESULT WriteAll(IStream* stream, const BYTE* bytes, ULONG count)
{
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, count, &written);
    if (FAILED(hr))
        return hr;
    return written == count ? S_OK : STG_E_MEDIUMFULL;
}

} // namespace

// S_OK means the flag is set, S_FALSE that it is clear or that the stream is absent. Both are
// success codes, so compare with S_OK and do not use SUCCEEDED.
HRESULT GetConvertStg(IStorage* storage)
{
    if (!storage)
        return E_INVALIDARG;
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(kOleStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (hr == STG_E_FILENOTFOUND)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    ULONG flags = 0;
    hr = ReadFlags(stream, flags);
    stream->Release();
    if (FAILED(hr))
        return hr;
    return (flags & kConvertFlag) ? S_OK : S_FALSE;
}

HRESULT SetConvertStg(IStorage* storage, BOOL convert)
{
    if (!storage)
        return E_INVALIDARG;
    constexpr DWORD kMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(kOleStream, nullptr, kMode, 0, &stream);
    if (hr == STG_E_FILENOTFOUND) {
        // A missing stream already reads as a clear flag, so only setting the flag creates one.
        if (!convert)
            return S_OK;
        hr = storage->CreateStream(kOleStream, kMode, 0, 0, &stream);
        if (FAILED(hr))
            return hr;
        BYTE header[4 * kHeaderWords] = {};
        PutU32(header, kOleStreamVersion);
        PutU32(header + 4, kConvertFlag);
        hr = WriteAll(stream, header, sizeof header);
        stream->Release();
        return hr;
    }
    if (FAILED(hr))
        return hr;
    ULONG flags = 0;
    hr = ReadFlags(stream, flags);
    // Only bit 0x4 changes: clearing it in 0x5 leaves 0x1. After a failed read `flags` is 0 and
    // the result goes unused.
    const ULONG wanted = convert ? (flags | kConvertFlag) : (flags & ~kConvertFlag);
    if (SUCCEEDED(hr) && wanted != flags) {
        LARGE_INTEGER at{};
        // Only the second word is rewritten; the version and whatever follows the flags stay as
        // they are.
        at.QuadPart = 4;
        hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
        BYTE word[4];
        PutU32(word, wanted);
        if (SUCCEEDED(hr))
            hr = WriteAll(stream, word, sizeof word);
    }
    stream->Release();
    return FAILED(hr) ? hr : S_OK;
}
