// What one clip's frames need for preview, scaling and burn-in.
#pragma once

#include <kestral/time_value.h>
#include <platform/guid.h>
#include <tessel/edgecode.h>

struct ILUT;

namespace Quaymark {

// A plain record, zero-filled by every filler before use.
struct tagPreviewInfo {
    GUID burnInPreset;   // the null GUID: no burn-in
    tagKQTIME startTC;   // "TC Start"
    tagEDGECODE knStart; // "KN Start"
    wchar_t tapeName[260];
    ILUT* lut; // no reference held
    std::int32_t stereoMode;
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t outputWidth;
    std::int32_t outputHeight;
    std::int32_t conversion;
    wchar_t eye[260];
    wchar_t project[260];
    wchar_t scene[260];
    wchar_t comment[260];
    bool hasKeyNumber;
};

} // namespace Quaymark
