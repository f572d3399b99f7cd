// How the cache-manager directory makes and forgets the cache managers it
// keeps. It reaches each of them through its IAliasManager.
#pragma once

#include <platform/com.h>

namespace dovrik {

// A new cache manager asked for `iid`; E_NOINTERFACE (and nothing made) when
// it has no such interface. `identity` receives its IUnknown without a reference.
HRESULT MakeCacheManager(REFIID iid, void** out, IUnknown** identity);

// A cache manager that goes without its Term leaves the directory here, so
// that no broadcast reaches freed memory.
void ForgetCacheManager(IUnknown* identity);

// Cache managers alive in the process.
LONG CacheManagersAlive();

} // namespace dovrik
