// The preset LUTs, recognised by their names as the LUT plug-in gives them.
#pragma once

#include <zephal/lut.h>

#include <cwchar>

namespace tamsk {

// The preset that the LUT's name (up to 256 characters) names, or -1.
inline int LutPresetOf(ILUT* lut)
{
    static const wchar_t* const kNames[] = {
        L"ITU 601/709", L"SMPTE 240M",   L"Printing Density", L"Linear",  L"SRGB(IEC 61966-2.1)", L"GAMMA 2.6",
        L"Linear Video", L"Legacy Graphic", L"RED LOG",       L"RED SPACE", L"RED GAMMA"};
    if (!lut)
        return -1;
    wchar_t name[257] = {};
    lut->GetName(name, 256);
    for (int i = 0; i < static_cast<int>(sizeof kNames / sizeof kNames[0]); ++i) {
        if (std::wcscmp(name, kNames[i]) == 0)
            return i;
    }
    return -1;
}

} // namespace tamsk
