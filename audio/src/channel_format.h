// The module's 76-byte channel format: the channel count and speaker mask of
// a recording, which input feeds which file channels (eight routing masks),
// and the PCM format of the file. Storages, clips, the record stream and the
// render jobs all take it in this form.
#pragma once

#include <corbel/kq_audio.h>
#include <corbel/parser_interfaces.h>
#include <platform/com.h>

#include <cstddef>
#include <cstdint>

namespace sonvar {

struct tagAudioChannelFormat {
    DWORD size;        // 76
    DWORD version;     // 1
    DWORD channels;    // also the routing width: masks keep their low `channels` bits
    DWORD speakerMask; // as in WAVEFORMATEXTENSIBLE
    DWORD maskCount;   // routing masks that count, at most 8
    DWORD reserved;    // the clip opener repeats the speaker mask here
    DWORD masks[8];    // mask i: the file channels input i feeds
    WAVEFORMATEX wave; // PCM, 16 or 24 bits
};
static_assert(sizeof(tagAudioChannelFormat) == 76);
static_assert(offsetof(tagAudioChannelFormat, masks) == 24 && offsetof(tagAudioChannelFormat, wave) == 56);

constexpr DWORD kChannelFormatBytes = 76;
constexpr DWORD kMaxRecordChannels = 8;

// Normalises a format in place and answers the set of routing masks that
// remain (bit i for mask i); 0 when the format is not usable.
DWORD ValidateChannelFormat(tagAudioChannelFormat& format);
// Reads the record from its little-endian bytes; false when too short.
bool ReadChannelFormat(const BYTE* bytes, std::size_t size, tagAudioChannelFormat* format);
// PCM, one channel routed from input 0, `rate` Hz, `bits` bits; validated.
tagAudioChannelFormat DefaultChannelFormat(DWORD rate, WORD bits = 24);
// The routing part of a format as a clip's route record: channels, speaker
// mask, mask count, reserved and the eight masks, in that order.
tagStreamRouteDesc RouteOfChannelFormat(const tagAudioChannelFormat& format);

// {1708240E-9682-11D0-895E-080036720803}: told when the input's configuration changes.
DEFINE_GUID(IID_IKQHwAudioInputConfigAdviseSink, 0x1708240E, 0x9682, 0x11D0, 0x89, 0x5E, 0x08, 0x00, 0x36, 0x72, 0x08,
            0x03);
// The audio control tells a monitor of its input configuration: whether it
// monitors its input or records, the input's channel format and the eight
// input gains in dB (or null).
struct IKQHwAudioInputConfigAdviseSink : IUnknown {
    STDMETHOD(OnInputConfigChanged)(BOOL active, const tagAudioChannelFormat* format, const float* gains) PURE;

protected:
    ~IKQHwAudioInputConfigAdviseSink() = default;
};

} // namespace sonvar
