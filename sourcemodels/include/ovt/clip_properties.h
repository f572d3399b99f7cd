// Reading a clip's time span and channels from the property dictionary of a
// ".Clip" document (property set {D9A6A8E0-6EC6-11CF-AF73-00A02411DF18}).
#pragma once

#include <ovt/channels.h>

#include <corbel/dictionary.h>

// {D9A6A8E0-6EC6-11CF-AF73-00A02411DF18}
DEFINE_GUID(FMTID_KQClipProperties, 0xD9A6A8E0, 0x6EC6, 0x11CF, 0xAF, 0x73, 0x00, 0xA0, 0x24, 0x11, 0xDF, 0x18);

constexpr ULONG KQCLIPPROP_START = 0x1F53;
constexpr ULONG KQCLIPPROP_START_OLD = 0x1F48;
constexpr ULONG KQCLIPPROP_LENGTH = 0x1F54;
constexpr ULONG KQCLIPPROP_LENGTH_OLD = 0x1F49;
constexpr ULONG KQCLIPPROP_RATE = 0x1F4B;
constexpr ULONG KQCLIPPROP_CHANNEL_COUNT = 0x21A8;
constexpr ULONG KQCLIPPROP_MEDIA_SOURCE = 0x21AC;
constexpr ULONG KQCLIPPROP_LINK_STATE = 0x21B2;

// Start and length in seconds (each from its newer property, else the older
// one); times of a clip whose rate is exactly 29.97 are corrected from the
// old rate approximation. E_FAIL when either is missing.
HRESULT KQGetClipTimespan(const CKQDictionary& dictionary, double& start, double& length);
// The channel entry "KQClipProp-ChannelData-<index>": its name, and its type
// when the name begins with "Video" (1) or "Audio" (2). E_FAIL when absent or
// not a text; E_INVALIDARG for a negative index or a null channel.
HRESULT KQGetClipChannelInfo(const CKQDictionary& dictionary, int index, OVT_CHANNEL* channel);

struct IOvtTCMediaSource;
// The picture size of a media source's quality factor: its "Width" and
// "Height" properties. E_POINTER for a null media source or identifier (or
// output); the outputs are 0 until read; the first failure is returned.
HRESULT OvtGetResFromVidQFID(IOvtTCMediaSource* mediaSource, const GUID* qualityFactorId, LONG* width, LONG* height);

// Whether the clip file (".Clip") plays only media that lie in files (a link
// clip) rather than on hardware storage. The answer is cached in the clip's
// property 0x21B2 (0x800000 for a link clip, 0); without it the clip's media
// source is asked: every quality factor of every channel (audio channels only
// with `includeAudio`) over the clip's span must be off the HAL storages, and
// there must be one. Clips of the "File" and "FileStills" models are never
// link clips. E_POINTER for a null path or flag; E_UNEXPECTED for another
// extension; the test's failures as they come (nothing written then).
HRESULT OvtIsALinkClip(const wchar_t* path, BOOL includeAudio, BOOL* isLink);
