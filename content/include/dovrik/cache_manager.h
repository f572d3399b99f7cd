// The cache-manager directory: it makes the media cache manager of each
// project content, keeps the live ones, and passes what concerns every cache
// (letting go of cached media, reloading an audio channel) to all of them.
#pragma once

#include <corbel/content.h>
#include <platform/com.h>

// Media management's channel: the media's GUID and its 32-bit media type.
struct tagVUSKChannel;
struct IKQContent;

struct IKQCacheMgrDirectoryFace : IUnknown {
    STDMETHOD(CreateCacheManager)(REFIID iid, void** out) PURE;
    STDMETHOD(RemoveCacheManager)(IUnknown* manager) PURE;
    STDMETHOD(HandsOffData)(ULONG handsOff, ULONG second, ULONG third) PURE;
    // S_OK when at least one cache manager reloaded the channel, else S_FALSE.
    STDMETHOD(ReloadAudioChannel)(const tagVUSKChannel* channel) PURE;
    // The null GUID gives the current project content itself.
    STDMETHOD(GetQualityProperties)(REFGUID quality, IKQContent** content) PURE;

protected:
    ~IKQCacheMgrDirectoryFace() = default;
};
