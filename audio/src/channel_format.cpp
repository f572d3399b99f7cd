/*
 * Reads, normalises and builds channel-format records, and copies the routing part out of them.
 * ReadChannelFormat only decodes fields, so its output still needs ValidateChannelFormat, which
 * checks the wave part, recomputes the derived fields and trims the routing masks.
 * DefaultChannelFormat sets the basics and lets the same validation fill in the rest.
 */
#include "channel_format.h"

#include <cstring>

namespace sonvar {
namespace {

// The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int.
DWORD Word(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
WORD Short(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

} // namespace

DWORD ValidateChannelFormat(tagAudioChannelFormat& format)
{
    WAVEFORMATEX& wave = format.wave;
    if (wave.wFormatTag != WAVE_FORMAT_PCM || (wave.wBitsPerSample != 16 && wave.wBitsPerSample != 24))
        return 0;
    // A file without channels or rate, or wider than a recording can be, has no block to write.
    if (wave.nChannels == 0 || wave.nChannels > kMaxRecordChannels || wave.nSamplesPerSec == 0)
        return 0;
    // Derived from the checked fields, not taken from the input: 2 channels of 24 bits give blocks
    // of 6 bytes, 288000 bytes a second at 48 kHz.
    wave.nBlockAlign = static_cast<WORD>(wave.nChannels * wave.wBitsPerSample / 8);
    wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
    wave.cbSize = 0;
    format.size = kChannelFormatBytes;
    format.version = 1;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. With channels 2 the
    // width is 3, so a mask of 5 becomes 1 and a mask of 4 drops out of the answer.
    const DWORD width = format.channels >= 32 ? 0xFFFFFFFFu : (1u << format.channels) - 1;
    DWORD routed = 0;
    for (DWORD i = 0; i < 8; ++i) {
        format.masks[i] = i < format.maskCount ? format.masks[i] & width : 0;
        if (format.masks[i])
            routed |= 1u << i;
    }
    return routed;
}

bool ReadChannelFormat(const BYTE* bytes, std::size_t size, tagAudioChannelFormat* format)
{
    if (!bytes || !format || size < kChannelFormatBytes)
        return false;
    std::memset(format, 0, sizeof *format);
    format->size = Word(bytes);
    format->version = Word(bytes + 4);
    format->channels = Word(bytes + 8);
    format->speakerMask = Word(bytes + 12);
    format->maskCount = Word(bytes + 16);
    format->reserved = Word(bytes + 20);
    for (int i = 0; i < 8; ++i)
        format->masks[i] = Word(bytes + 24 + 4 * i);
    format->wave.wFormatTag = Short(bytes + 56);
    format->wave.nChannels = Short(bytes + 58);
    format->wave.nSamplesPerSec = Word(bytes + 60);
    format->wave.nAvgBytesPerSec = Word(bytes + 64);
    format->wave.nBlockAlign = Short(bytes + 68);
    format->wave.wBitsPerSample = Short(bytes + 70);
    format->wave.cbSize = Short(bytes + 72);
    return true;
}

tagAudioChannelFormat DefaultChannelFormat(DWORD rate, WORD bits)
{
    tagAudioChannelFormat format{};
    format.channels = 1;
    format.maskCount = 1;
    format.masks[0] = 1;
    format.wave.wFormatTag = WAVE_FORMAT_PCM;
    format.wave.nChannels = 1;
    format.wave.nSamplesPerSec = rate;
    format.wave.wBitsPerSample = bits;
    ValidateChannelFormat(format);
    return format;
}

tagStreamRouteDesc RouteOfChannelFormat(const tagAudioChannelFormat& format)
{
    tagStreamRouteDesc route{};
    // Twelve DWORDs, channels to masks[7], are copied as one run, so reordering those members
    // would change the route.
    static_assert(sizeof(route.words) == offsetof(tagAudioChannelFormat, wave) - offsetof(tagAudioChannelFormat, channels));
    std::memcpy(route.words, &format.channels, sizeof(route.words));
    return route;
}

} // namespace sonvar
