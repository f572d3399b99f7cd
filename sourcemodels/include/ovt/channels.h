// Channel descriptions of written streams: what the source model says a video
// or an audio stream of a media file is called.
#pragma once

#include <platform/com.h>

struct OVT_CHANNEL;
struct IOvtTCSourceModel;
namespace TRASKEL {
struct tagStreamRouteDesc;
}

// The channel of a video stream. Without a source model the channel is named
// "V1 - " and `name` (the media file's identifier string, whose braced GUID the
// mob-chain description takes as the source); `version` and `source` are kept
// for a source model. E_POINTER for a null name; E_INVALIDARG when the
// name does not fit the channel's 63 characters.
HRESULT OvtInitializeVideoChannel(IOvtTCSourceModel* model, const wchar_t* name, OVT_CHANNEL& channel, int version,
                                  GUID source);
// The channel of an audio stream routed by `route`. Without a source model it
// is named "A", the number of the first routed channel, " - " and `name`.
HRESULT OvtInitializeAudioChannel(IOvtTCSourceModel* model, const wchar_t* name,
                                  const TRASKEL::tagStreamRouteDesc& route, int version, OVT_CHANNEL& channel,
                                  GUID source);
