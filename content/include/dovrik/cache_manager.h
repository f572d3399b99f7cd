// The cache-manager directory: it makes the media cache manager of each
// project content, keeps the live ones, and passes what concerns every cache
// (letting go of cached media, reloading an audio channel) to all of them.
#pragma once

#include <platform/com.h>

// Media management's channel: the media's GUID and its 32-bit media type.
struct tagVUSKChannel;
struct IKQContent;

// {EE600AE4-1EAA-4BD7-9114-1252224B0319}
DEFINE_GUID(CLSID_KQCacheMgrDirectory, 0xEE600AE4, 0x1EAA, 0x4BD7, 0x91, 0x14, 0x12, 0x52, 0x22, 0x4B, 0x03, 0x19);
// {9C69286D-D98B-4130-A5D4-E3303CD0E84E}
DEFINE_GUID(IID_IKQCacheMgrDirectoryFace, 0x9C69286D, 0xD98B, 0x4130, 0xA5, 0xD4, 0xE3, 0x30, 0x3C, 0xD0, 0xE8,
            0x4E);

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
