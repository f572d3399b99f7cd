// The frame-rate families of capture time formats, and the release of the
// media-file records that a HAL media store lists.
#pragma once

#include <corbel/media_stores.h>
#include <platform/wintypes.h>

#include <cstdint>

// The family 12 stands for "not captured with video".
constexpr uint32_t VUSK_NO_CAPTURE_FAMILY = 12;

uint32_t VUSKNormalizeCaptureVideoFormat(uint32_t format);

// One media-file record as a HAL store lists it: the record and its path are
// CoTaskMemAlloc blocks.
using tagVUSKHalFileRecord = tagKQHwMediaFileRecord;

// Only the low 16 bits of `count` count.
void VUSKFreeHalFileRecords(uint32_t count, tagVUSKHalFileRecord** records);
