// The "CacheInfo" stream of a project document: which stretches of which
// media channels the project used, for the readers of the document outside
// the program (the program itself never reads it back).
#pragma once

#include <platform/com.h>
#include <platform/storage.h>

#include <vector>

class CKQStreamHelper;

namespace dovrik {

inline constexpr ULONG kCacheInfoChunk = 0x414D414E;   // "NAMA"
inline constexpr ULONG kCacheInfoVersion = 0x30323031; // "1020"

struct CacheInfoSpan {
    double start = 0.0;
    double stop = 0.0;
};

struct CacheInfoEntry {
    LONG kind = 0;     // 1 video, 2 audio
    USHORT ownModel = 0; // 1 when the channel's source is the cache's own source model
    GUID channel{};
    std::vector<CacheInfoSpan> spans;
};

// The chunk with its count of entries, then the entries, in order.
HRESULT WriteCacheInfo(CKQStreamHelper& helper, const std::vector<CacheInfoEntry>& entries);

// Every count is checked against the bytes left before anything is kept;
// a damaged stream gives STG_E_READFAULT (or the chunk's own refusal) and
// leaves `entries` empty.
HRESULT ReadCacheInfo(IStream* stream, std::vector<CacheInfoEntry>& entries);

} // namespace dovrik
