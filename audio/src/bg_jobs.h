// What the renderer's jobs tell when they are done: the cache-manager
// directory, told that a channel's media changed so that every cache of it
// looks again.
#pragma once

#include <corbel/media_type.h>
#include <platform/com.h>

struct tagVUSKChannel;
struct tagVUSKQualityDescriptor;
struct tagVUSKDataSource;
struct tagVUSKClipInfo;

// {EE600AE4-1EAA-4BD7-9114-1252224B0319}
DEFINE_GUID(CLSID_KQCacheMgrDirectory, 0xEE600AE4, 0x1EAA, 0x4BD7, 0x91, 0x14, 0x12, 0x52, 0x22, 0x4B, 0x03, 0x19);
// {9C69286D-D98B-4130-A5D4-E3303CD0E84E}
DEFINE_GUID(IID_IKQCacheMgrDirectory, 0x9C69286D, 0xD98B, 0x4130, 0xA5, 0xD4, 0xE3, 0x30, 0x3C, 0xD0, 0xE8, 0x4E);

// Only the channel notification is used here; the slots before it are the directory's own.
struct IKQCacheMgrDirectory : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    // 1 when every cache accepted.
    STDMETHOD(ChannelChanged)(const tagVUSKChannel* channel) PURE;

protected:
    ~IKQCacheMgrDirectory() = default;
};

namespace sonvar {

// The block a media store is given to record converted audio: its size, 2,
// the input and output channel count and speaker mask, eight routing words
// and the PCM format of the recording, little-endian.
constexpr DWORD kRecordSetupBytes = 76;
void ATBGBuildRecordSetup(DWORD channels, DWORD targetRate, DWORD bitDepth, BYTE (&block)[kRecordSetupBytes]);

// Where conversions and renders register their new clips with media
// management; null restores the media-management call.
using ATBGClipInfoRecorder = HRESULT (*)(KQMediaType type, ULONG store, const wchar_t* path,
                                         const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                                         const tagVUSKClipInfo* info, ULONG count);
void ATBGSetClipInfoRecorder(ATBGClipInfoRecorder recorder);
// Registers a new clip of a storage through the recorder.
HRESULT ATBGRecordClipInfo(KQMediaType type, ULONG store, const wchar_t* path, const tagVUSKQualityDescriptor* quality,
                           const tagVUSKDataSource* source, const tagVUSKClipInfo* info, ULONG count);

} // namespace sonvar
