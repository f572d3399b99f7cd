// Reads arbitrary bytes as the chunked stream format: nested chunks, strings
// of both kinds and every typed value, driven by what the bytes say.
#include <corbel/dictionary.h>
#include <corbel/persistence.h>

#include <cstddef>
#include <cstdint>

namespace {

// Walks the stream as a run of chunk headers, letting the low three bits of the peeked id pick
// which reader gets the next bytes; id 13, for instance, reads a CString because 13 & 7 is 5.
// Nested chunks recurse through the same helper, so all levels share one stream position and
// status. Limits of 64 steps a level and 16 nested opens bound the work for any input. The entry
// point then rewinds the stream and gives it to a dictionary.
void ReadValues(KQStreamHelper& h, int depth)
{
    for (int step = 0; step < 64 && SUCCEEDED(h.GetStatus()); ++step) {
        ULONG id = 0, version = 0;
        if (h.ChunkPeekHeader(&id, &version) != S_OK)
            return;
        BYTE selector = 0;
        switch (id & 7) {
        case 0:
            // At depth 16, or when the chunk does not open, the chunk is skipped whole instead of
            // entered.
            if (depth < 16 && h.ChunkReadOpen(id, &version) == S_OK) {
                ReadValues(h, depth + 1);
                h.EndOfChunk();
                h.ChunkReadClose();
            } else if (h.SkipChunk() != S_OK) {
                return;
            }
            break;
        case 1: {
            // Starts as null because SysFreeString accepts null, so the free below needs no test
            // of the read's result.
            BSTR text = nullptr;
            h.GetBSTR(&text);
            SysFreeString(text);
            break;
        }
        case 2: {
            wchar_t buffer[8];
            // The length argument is 0 to 7, below the buffer's 8 elements. After E_FAIL one byte
            // is consumed, so that the next step peeks at a new position.
            if (h.GetUnicodeString(buffer, version & 7) == E_FAIL && h.GetUInt8(&selector) != S_OK)
                return;
            break;
        }
        case 3: {
            char buffer[8];
            if (h.GetAnsiString(buffer, version & 7) == E_FAIL && h.GetUInt8(&selector) != S_OK)
                return;
            break;
        }
        case 4: {
            CKQROString text;
            if (h.GetKQROString(text) != S_OK && h.GetUInt8(&selector) != S_OK)
                return;
            break;
        }
        case 5: {
            CString text;
            if (h.GetCString(text) != S_OK && h.GetUInt8(&selector) != S_OK)
                return;
            break;
        }
        case 6: {
            double d;
            GUID g;
            if (h.GetDouble(&d) != S_OK || h.GetGUID(&g) != S_OK)
                return;
            break;
        }
        default: {
            // Composite entries: a variant, a parameter list or a time region.
            KQVARIANT v;
            KQPARAMS p;
            CKQTimeRegn region;
            // The low two bits of the version choose the composite: version 6 gives 2, a time
            // region.
            HRESULT hr = (version & 3) == 0   ? KQLoadKQVariant(h, v, 0)
                         : (version & 3) == 1 ? KQLoadKQParams(h, p, 0)
                         : (version & 3) == 2 ? KQGetTimeRegn(h, region)
                                              : h.SkipBSTR();
            // The variant and the parameter list are cleared only after a successful load, since
            // neither is initialised here beforehand.
            if ((version & 3) == 0 && SUCCEEDED(hr))
                KQVariantClear(&v);
            if ((version & 3) == 1 && SUCCEEDED(hr))
                KQParamsClear(&p);
            if (hr != S_OK && h.GetUInt8(&selector) != S_OK)
                return;
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return 0;
    {
        KQStreamHelper h(stream);
        ReadValues(h, 0);
    }
    // The same bytes as a dictionary chunk.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    CKQDictionary dictionary;
    dictionary.Load(stream);
    stream->Release();
    return 0;
}
