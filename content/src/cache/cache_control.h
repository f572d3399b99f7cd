// What the cache-manager directory asks of every cache manager it made. The
// channel is media management's: a GUID and a 32-bit media type.
#pragma once

#include <platform/com.h>

namespace dovrik {

struct CacheChannelKey {
    GUID id;
    LONG type;
};

// {3C1F7A52-9E0B-4C6D-8A41-5B2D7E90C3A8}
DEFINE_GUID(IID_IKQCacheManagerControl, 0x3C1F7A52, 0x9E0B, 0x4C6D, 0x8A, 0x41, 0x5B, 0x2D, 0x7E, 0x90, 0xC3, 0xA8);

struct IKQCacheManagerControl : IUnknown {
    STDMETHOD(HandsOffData)(BOOL handsOff, ULONG second, ULONG third) PURE;
    STDMETHOD(ReloadAudioChannel)(const CacheChannelKey* channel, BOOL notifyUsers) PURE;
    STDMETHOD(Init)(IUnknown* content) PURE;
    STDMETHOD(Term)() PURE;

protected:
    ~IKQCacheManagerControl() = default;
};

// A new cache manager asked for `iid`; E_NOINTERFACE (and nothing made) when
// it has no such interface. `identity` receives its IUnknown without a reference.
HRESULT MakeCacheManager(REFIID iid, void** out, IUnknown** identity);

// A cache manager that goes without its Term leaves the directory here, so
// that no broadcast reaches freed memory.
void ForgetCacheManager(IUnknown* identity);

// Cache managers alive in the process.
LONG CacheManagersAlive();

} // namespace dovrik
