// The audio format and length of a WAVE or AIFF/AIFC file, read from its
// header chunks, as the OMF layer's sound descriptor answers them.
#pragma once

#include "tessel/interfaces.h"

#include <cstdint>
#include <istream>

namespace KO {

// Reads a "RIFF"/"WAVE" file's "fmt " and "data" chunks or an AIFF/AIFC
// file's "COMM" chunk. Chunks of odd size are skipped with their pad byte,
// chunks of size 0 are skipped. E_FAIL for an unknown form, a file that ends
// before the chunk needed, a WAVE "data" chunk before its "fmt " chunk or a
// "fmt " chunk of 0 channels; E_NOTIMPL for an AIFC compression other than
// "NONE" and "in24" or samples wider than 32 bits; E_UNEXPECTED for AIFF
// headers with 0 channels, 0 bits or a rate that is 0, not finite or not below 2^32.
HRESULT ReadMediaHeader(std::istream& in, HJ::WaveFormatRecord* format, std::uint64_t* frames);

} // namespace KO
