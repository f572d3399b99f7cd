// The "CacheInfo" chunk writer and reader.
#include "cache/cache_info.h"

#include <corbel/stream_helper.h>

#include <utility>

namespace dovrik {

namespace {

// kind, flag, channel GUID, span count.
constexpr ULONGLONG kEntryHeadBytes = 4 + 2 + 16 + 4;
// Start and stop, two doubles of 8 bytes each.
constexpr ULONGLONG kSpanBytes = 16;

} // namespace

HRESULT WriteCacheInfo(CKQStreamHelper& helper, const std::vector<CacheInfoEntry>& entries)
{
    helper.ChunkWriteOpen(kCacheInfoChunk, kCacheInfoVersion);
    helper.PutUInt32(static_cast<ULONG>(entries.size()));
    for (const CacheInfoEntry& entry : entries) {
        helper.PutInt32(entry.kind);
        helper.PutUInt16(entry.ownModel);
        helper.PutGUID(entry.channel);
        helper.PutUInt32(static_cast<ULONG>(entry.spans.size()));
        for (const CacheInfoSpan& span : entry.spans) {
            helper.PutDouble(span.start);
            helper.PutDouble(span.stop);
        }
    }
    helper.ChunkWriteClose();
    // The single writes are not tested; the helper's status after the chunk is closed answers for
    // all of them.
    return helper.GetStatus();
}

HRESULT ReadCacheInfo(IStream* stream, std::vector<CacheInfoEntry>& entries)
{
    entries.clear();
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(kCacheInfoChunk, &version);
    if (FAILED(hr))
        return hr;
    // Only the exact version is read, since the layout of the entries is known for that one alone.
    if (version != kCacheInfoVersion)
        return STG_E_OLDFORMAT;
    ULONG count = 0;
    if (FAILED(hr = helper.GetUInt32(&count)))
        return hr;
    // Dividing the bytes left cannot overflow as multiplying the count could. With 100 bytes left
    // and 26 per entry head, 3 entries are possible and a count of 4 is refused before memory is
    // reserved for it.
    if (count > helper.BytesLeft() / kEntryHeadBytes)
        return STG_E_READFAULT;
    std::vector<CacheInfoEntry> read;
    read.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        CacheInfoEntry entry;
        ULONG spans = 0;
        helper.GetInt32(&entry.kind);
        helper.GetUInt16(&entry.ownModel);
        helper.GetGUID(&entry.channel);
        // The span count sizes the next allocation, so this read is tested at once.
        if (FAILED(hr = helper.GetUInt32(&spans)))
            return hr;
        // The same test for spans: 40 bytes left allow 2 of them.
        if (spans > helper.BytesLeft() / kSpanBytes)
            return STG_E_READFAULT;
        entry.spans.resize(spans);
        for (CacheInfoSpan& span : entry.spans) {
            helper.GetDouble(&span.start);
            helper.GetDouble(&span.stop);
        }
        if (FAILED(hr = helper.GetStatus()))
            return hr;
        read.push_back(std::move(entry));
    }
    if (FAILED(hr = helper.ChunkReadClose()))
        return hr;
    // The caller's vector is filled only after the chunk has closed properly, so it never holds
    // part of a stream.
    entries = std::move(read);
    return S_OK;
}

} // namespace dovrik
