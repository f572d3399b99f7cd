// The kinds of start position by which scanned files are grouped into clips; the
// values are bits, so a file's known start kinds form a set.
#pragma once

#include <cstdint>

namespace Quaymark {

enum E_SOURCE_TYPE : std::int32_t {
    UNKNOWN_SRC = 0,
    TAPE_SRC = 1, // start timecode
    FILM_SRC = 2, // key number (film edge code)
    FILE_SRC = 4, // frame number in the file name
};

} // namespace Quaymark
