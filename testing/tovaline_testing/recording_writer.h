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
        CLSID_KQVideoHalFileParser,
        CLSID_KQWAVAudioParser,
        CLSID_KQMXFFileParser,
    };
    if (HMODULE harlen = LoadLibraryW(platform::FromUtf8(binFolder + "/libharlen.so").c_str())) {
        for (const GUID& parser : listedOnly)
            KQUnregisterFileParser(parser, harlen);
        FreeLibrary(harlen);
    }
}

} // namespace tovaline_test
