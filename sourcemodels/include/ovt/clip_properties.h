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
