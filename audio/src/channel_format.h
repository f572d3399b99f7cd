// The module's 76-byte channel format: the channel count and speaker mask of
// a recording, which input feeds which file channels (eight routing masks),
// and the PCM format of the file. Storages, clips, the record stream and the
// render jobs all take it in this form.
#pragma once

#include <harlen/kq_audio.h>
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

} // namespace sonvar
