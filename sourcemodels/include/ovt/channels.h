// The channel and consumer records that the whole media-management side
// shares, and the names of channels.
//
// A video channel is named "Video00", optionally followed by the source's
// name and an identifier ("Video00 - Clip - {GUID}"); an audio channel is
// "Audio", a two-letter code of the stream's channel layout and one digit per
// stream channel naming the track it is routed to ("AudioST01"), optionally
// followed by the same source name and identifier.
#pragma once

#include <platform/com.h>

#include <cstdint>

// The channel types of OVT_CHANNEL::type; 0 means not set.
using OVT_CHANNELTYPE = int32_t;
constexpr OVT_CHANNELTYPE OVT_CHANNELTYPE_VIDEO = 1;
constexpr OVT_CHANNELTYPE OVT_CHANNELTYPE_AUDIO = 2;

// One channel (track) of a media source: its type and its name, at most 63
// characters and a terminator. Copied by plain assignment.
struct OVT_CHANNEL {
    OVT_CHANNELTYPE type;
    wchar_t name[64];
};

// The length of a consumer or span that uses a still picture: the largest
// single-precision value, held as a double.
constexpr double OVT_STILL_LENGTH = 3.4028234663852886e38;

// One use of media: a time range of one channel of one media source. The
// source name is owned by the record; release it with OvtReleaseConsumer.
struct OVT_CONSUMER {
    double start;
    double length;
    BSTR sourceName;
    OVT_CHANNEL channel;
};

// The channel names' own failure: a name that is not an audio channel's.
constexpr HRESULT OVT_E_NOTAUDIOCHANNEL = static_cast<HRESULT>(0x802B001D);

// The standard model that caches hold their media in.
inline constexpr wchar_t OVT_CACHE_SOURCE_MODEL[] = L"Cache.StdSrcMdl";

struct IOvtEnumChannels;

// {05602DB2-16CE-11CE-9EB1-00AA003B0219}
DEFINE_GUID(IID_IOvtTCSourceModel, 0x05602DB2, 0x16CE, 0x11CE, 0x9E, 0xB1, 0x00, 0xAA, 0x00, 0x3B, 0x02, 0x19);

// A source model: one source of media in a project (a tape, or a standard
// model of file media; see source_model.h).
struct IOvtTCSourceModel : IUnknown {
    STDMETHOD(GetLength)(double* value) PURE;
    // The media source's property pages for the model's path; the new path
    // as a new BSTR when asked.
    STDMETHOD(EditProperties)(HWND owner, UINT x, UINT y, BSTR* newPath) PURE;
    // The base name of the model file ("*" without a file).
    STDMETHOD(GetName)(wchar_t* buffer, UINT capacity) PURE;
    // The model file's full path, or "*".
    STDMETHOD(GetPath)(wchar_t* buffer, UINT capacity) PURE;
    STDMETHOD(GetID)(GUID* id) PURE;
    STDMETHOD(GetDescription)(wchar_t* buffer, UINT capacity) PURE;
    STDMETHOD(SetName)(const wchar_t* name) PURE;
    STDMETHOD(SetDescription)(const wchar_t* text) PURE;
    STDMETHOD(GetChannelCount)(ULONG* count) PURE;
    STDMETHOD(EnumChannels)(IOvtEnumChannels** channels) PURE;
    STDMETHOD(HasChannel)(const OVT_CHANNEL* channel, BOOL* present) PURE;
    // Enters the channel (its name cut to 63 characters in the caller's
    // record); answers its kind, 1 or 2. E_INVALIDARG for another kind.
    STDMETHOD(AddChannel)(OVT_CHANNEL* channel) PURE;

protected:
    ~IOvtTCSourceModel() = default;
};

// {B9BBC540-0C04-11CF-884C-524153480003}
DEFINE_GUID(IID_IOvtSourceNaming, 0xB9BBC540, 0x0C04, 0x11CF, 0x88, 0x4C, 0x52, 0x41, 0x53, 0x48, 0x00, 0x03);

// What a model that names its channels after a reel says: its fourth
// operation gives a non-zero value when the channel names carry "$$R" (or
// "$$L") in place of the file's name, and that value then stands for the
// caller's named flag.
struct IOvtSourceNaming : IUnknown {
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(GetReelNaming)(LONG* value) PURE;

protected:
    ~IOvtSourceNaming() = default;
};

// The channel routing of a stream (the parsers' record): channel count,
// layout value, and eight output masks from its fifth field on.
struct tagStreamRouteDesc;

// Start 0, length 48 hours, source "Cache.StdSrcMdl" and, when given, the
// channel's type and name. E_POINTER for a null consumer.
HRESULT OvtInitConsumer(OVT_CONSUMER* consumer, const OVT_CHANNEL* channel);
// Frees the source name and clears the record. E_POINTER for null.
HRESULT OvtReleaseConsumer(OVT_CONSUMER* consumer);
// A copy with its own source name; the destination's earlier name is freed.
// E_POINTER when either is null. Copying a record onto itself changes nothing.
HRESULT OvtCopyConsumer(OVT_CONSUMER* destination, const OVT_CONSUMER* source);
BOOL OvtIsStillImageConsumer(const OVT_CONSUMER* consumer);

// Names a video channel after `path` (may be null) and, when the model (may
// be null) serves IOvtSourceNaming, its reel naming; a model that does not is
// not asked. S_OK: the name is always built in full. A null channel gives
// E_POINTER.
HRESULT OvtInitializeVideoChannel(IOvtTCSourceModel* model, const wchar_t* path, OVT_CHANNEL* channel, BOOL named,
                                  GUID id);
// Names an audio channel after the stream's routing and `path`. S_OK, or
// E_POINTER for a null channel or route.
HRESULT OvtInitializeAudioChannel(IOvtTCSourceModel* model, const wchar_t* path, const tagStreamRouteDesc* route,
                                  BOOL named, OVT_CHANNEL* channel, GUID id);

// The packed track number of an audio channel name: 1 for "AudioST01", 12 for
// "Audio12", 0 for a layout code the packing does not know.
// OVT_E_NOTAUDIOCHANNEL for a name that does not begin with "Audio";
// E_POINTER for null arguments. The number is 0 on every failure.
HRESULT OvtGetAudioChannelNumber(const wchar_t* name, int* number);
// The track digit of the stream channel at `index`. OVT_E_NOTAUDIOCHANNEL as
// above; E_INVALIDARG for a negative index or a name too short to hold it.
HRESULT OvtGetAudioChannelFromIndex(const wchar_t* name, int index, int* track);
