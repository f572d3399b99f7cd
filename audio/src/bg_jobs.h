// What the renderer's jobs tell when they are done: the cache-manager
// directory, told that a channel's media changed so that every cache of it
// looks again.
#pragma once

#include <corbel/content.h>
#include <corbel/media_type.h>
#include <platform/com.h>

struct tagVUSKChannel;
struct tagVUSKQualityDescriptor;
struct tagVUSKDataSource;
struct tagVUSKClipInfo;

inline constexpr const GUID& IID_IKQCacheMgrDirectory = IID_IKQCacheMgrDirectoryFace;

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
