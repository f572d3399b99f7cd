// The project tests' recording writer (libQuaymarkScanTestParser.so) as the
// output parser of ".gen", ".wav" and ".mxf" files: the parser module lists
// those extensions for output without a writer behind them (the HAL's ".gen",
// the side audio's ".wav" and ".mxf"), so its entries step aside.
#pragma once

#include <corbel/file_parsers.h>
#include <platform/module.h>
#include <platform/text.h>

#include <string>

namespace tovaline_test {

// Takes the parser module's listed-only output entries out of the current registry.
inline void UnregisterListedOnlyWriters(const std::string& binFolder)
{
    const GUID listedOnly[] = {
        {0x18829291, 0x03F0, 0x11D4, {0x92, 0x2B, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xC0}},
        {0x7F24B2C9, 0x7C42, 0x11CE, {0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C}},
        {0x6C82FD9D, 0x5D87, 0x4E97, {0xB2, 0xE5, 0x09, 0x16, 0xB1, 0x3D, 0xC6, 0x36}},
    };
    if (HMODULE harlen = LoadLibraryW(platform::FromUtf8(binFolder + "/libharlen.so").c_str())) {
        for (const GUID& parser : listedOnly)
            KQUnregisterFileParser(parser, harlen);
        FreeLibrary(harlen);
    }
}

} // namespace tovaline_test
