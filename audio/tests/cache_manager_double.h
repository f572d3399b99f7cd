// A project's media-cache manager as the render tests stand it in: it
// answers data lookups from what the test says it holds. The cache's
// channel records share names with media management's, so its face stays
// in its own file.
#pragma once

#include <platform/com.h>

#include <vector>

namespace sonvar_test {

struct CacheAnswers {
    std::vector<GUID> asked; // the channels looked up
    double askedAt = -1.0;   // the last position asked
    double cachedSeconds = 0.0; // how long the held rendering is; 0 for none
    IUnknown* clip = nullptr;   // the held rendering's clip
};

// The manager, with one reference; it reads and writes `answers`.
IUnknown* NewCacheManagerDouble(CacheAnswers& answers);

} // namespace sonvar_test
