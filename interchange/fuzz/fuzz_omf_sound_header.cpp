// Feeds arbitrary bytes to the header reader of WAVE and AIFF/AIFC files that
// the OMF layer's sound descriptor reads.
#include <tessel/omf/sound_header.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    HJ::WaveFormatRecord format;
    std::uint64_t frames = 0;
    if (KO::ReadMediaHeader(in, &format, &frames) == S_OK && format.blockAlign == 0)
        __builtin_trap();
    return 0;
}
