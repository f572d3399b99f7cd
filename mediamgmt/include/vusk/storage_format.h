// The HAL storage format under the name media management's functions use: the
// video storage format of the HAL, or for an audio file its audio part.
#pragma once

#include <corbel/hal_records.h>

#include <cstdint>

struct tagKQHwAudioStoragePart {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct tagKQHwStorageFormat {
    tagKQHwVideoStorageFormat video;
    tagKQHwAudioStoragePart audio;
};

struct tagKQHwFileHeader;

// The storage format of a HAL video file described by its header: the video
// format, compression and the two further values the header keeps.
void VUSKStorageFormatFromFileHeader(const tagKQHwFileHeader& header, tagKQHwStorageFormat& format);
