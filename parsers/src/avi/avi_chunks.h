// The chunks of an AVI file's movi lists as the file holds them, walked from
// the file's own bytes, so that a count is never taken from a RIFF, movi,
// idx1 or stream header size that the chunks do not bear out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harlen {

struct AviChunks {
    struct Stream {
        std::int64_t chunks = 0; // the stream's chunks the file holds whole
        std::uint64_t bytes = 0; // the bytes of their bodies
        std::uint64_t partial = 0; // the bytes the file holds of a chunk its end cuts
        // Where the bytes of each of those chunks lie, in the file's order (the
        // cut one's last): a sound chunk's samples follow those before it.
        struct Piece {
            std::uint64_t at = 0;
            std::uint64_t bytes = 0;
            std::uint64_t before = 0; // the bytes of the pieces before it
            bool silent = false;      // read as silence: a chunk whose id is damaged
        };
        std::vector<Piece> pieces;
        bool sound = false; // its chunks are sound ("wb")
        void Add(std::uint64_t at, std::uint64_t held, bool silent = false)
        {
            pieces.push_back({at, held, pieces.empty() ? 0 : pieces.back().before + pieces.back().bytes, silent});
        }
    };
    // By stream number, as the chunks' ids name it.
    std::vector<Stream> streams;
    // The file ends inside a chunk of a movi list, or inside its header.
    bool cut = false;
    // Packets of an id that is no stream's, passed over where their sizes end on another chunk.
    std::int64_t passedOver = 0;
    // A chunk whose size ends on no chunk, after which the walk took up the
    // next chunk it found: its stream (-1 for none), the stream's chunk it was
    // counted from 0, and whether it was counted (its size lies inside the file,
    // so the demuxer gives it as a packet).
    struct Damaged {
        int stream = -1;
        std::int64_t index = 0;
        bool counted = false;
    };
    std::vector<Damaged> damaged;
    // The rate and scale that the header ('strh') of the file's first picture
    // stream gives (its frames a second are the one over the other); 0 where
    // the header list holds none.
    std::uint32_t pictureRate = 0;
    std::uint32_t pictureScale = 0;
    // The microseconds a frame lasts by the file's main header ('avih'); 0 where none is read.
    std::uint32_t microsecondsAFrame = 0;

    std::int64_t ChunksOf(int stream) const
    {
        return stream >= 0 && static_cast<std::size_t>(stream) < streams.size() ? streams[stream].chunks : 0;
    }
    std::uint64_t BytesOf(int stream) const
    {
        return stream >= 0 && static_cast<std::size_t>(stream) < streams.size() ? streams[stream].bytes : 0;
    }
    std::uint64_t PartialBytesOf(int stream) const
    {
        return stream >= 0 && static_cast<std::size_t>(stream) < streams.size() ? streams[stream].partial : 0;
    }
};

// Walks every movi list of the AVI file at `path` (the first RIFF form's and
// those of its AVIX forms) to the file's end, whatever the sizes of the forms
// and lists say; false when the file cannot be read or is no RIFF AVI file.
bool WalkAviChunks(const std::string& path, AviChunks* chunks);

// Reads the `n` bytes of a stream's chunks from byte `from` of their bodies
// taken one after another (its sound from a sample frame's place) into `out`,
// through the open file `fd`; the bytes read, fewer past the chunks' end, -1
// where a read fails.
std::int64_t ReadChunkBytes(int fd, const AviChunks::Stream& stream, std::uint64_t from, std::uint8_t* out,
                            std::size_t n);

} // namespace harlen
