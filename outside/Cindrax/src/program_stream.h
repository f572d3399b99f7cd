// An MPEG program stream's packet headers held to the bytes they head, so that
// one damaged length, header length, stamp or picture size moves no packet,
// picture or frame: the demuxer reads the file through these mends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cindrax {

struct ProgramStreamMends {
    // Bytes of the file as the demuxer reads them in place of the file's own, in
    // the order of the file, apart from one another.
    struct Mend {
        std::int64_t at = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Mend> mends;
    // What was mended, a sentence each that names the file.
    std::vector<std::string> words;
};

// Walks the program stream of `size` bytes read through `fd` from its packs:
// - a packet whose length ends on no start code (the bytes there are neither
//   the next packet's nor the file's end) is read up to the next start code
//   its bytes hold;
// - a PES header whose data length runs past its fields and stuffing into the
//   payload (or, of pictures, falls short of its fields) is held to them;
// - a picture stamp off the line that the stamps before and after it make (the
//   last one: stepping back from it), where no pack's clock stepped back with
//   it as a join's part's does, is the one its place in the decode order gives;
// - a first sequence header of a size every later one contradicts, with no
//   pack's clock stepping back between them (a join of parts of two sizes),
//   takes the size they hold.
// None for a file that does not open with a pack, or holds no damage.
ProgramStreamMends MendProgramStream(int fd, std::int64_t size, const std::string& path);

} // namespace cindrax
