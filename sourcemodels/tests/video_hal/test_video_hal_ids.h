// The class and the compressions of the format-text tests' video HAL.
#pragma once

#include <platform/guid.h>
#include <platform/wintypes.h>

// {0A7E57A1-5EED-4C0D-9A11-0000000000F1}
constexpr GUID CLSID_OvtTestVideoHal = {0x0A7E57A1, 0x5EED, 0x4C0D, {0x9A, 0x11, 0, 0, 0, 0, 0, 0xF1}};
// Neither packed nor uncompressed.
constexpr ULONG kRatioCodecId = 600;
constexpr ULONG kPlainCodecId = 601;
