#include "mov_samples.h"

#include <platform/declared_field.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace cindrax {
namespace {

constexpr std::uint32_t Type(const char (&name)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

std::uint32_t Be32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Where in the file the movie box last read from it starts, so that its fields
// are named by their places in the file; one movie box is read at a time.
thread_local std::uint64_t t_movieBoxAt = 0;

// A field of the movie box `movie`, `at` bytes into it, of the track `track`
// (0 for the movie's own), read through the accessor that names it.
std::uint32_t MovField32(std::string_view name, const std::vector<std::uint8_t>& movie, std::uint64_t at,
                         int track = 0)
{
    return platform::DeclaredBE32(name, movie.data() + at, t_movieBoxAt + at, track);
}

std::uint64_t MovField64(std::string_view name, const std::vector<std::uint8_t>& movie, std::uint64_t at,
                         int track = 0)
{
    return platform::DeclaredBE64(name, movie.data() + at, t_movieBoxAt + at, track);
}

// A box's type as text, for a field's name.
std::string BoxTypeText(std::uint32_t type)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((type >> shift) & 0xFF);
    return text;
}

// A box's header at `at`, of a stretch that ends at `end`, which lies at the
// file's byte `fileAt`: its type, where its body starts and where it ends.
// False where no box of a believable size starts there.
bool BoxAt(const std::uint8_t* header, std::size_t got, std::uint64_t at, std::uint64_t end, std::uint64_t fileAt,
           std::uint32_t* type, std::uint64_t* body, std::uint64_t* boxEnd)
{
    if (got < 8 || end - at < 8)
        return false;
    *type = Be32(header + 4);
    const bool recorded = platform::DeclaredFieldsRecorded();
    std::uint64_t size = platform::DeclaredBE32(recorded ? "size of box " + BoxTypeText(*type) : std::string(),
                                                header, fileAt);
    *body = at + 8;
    if (size == 1) {
        if (got < 16 || end - at < 16)
            return false;
        size = platform::DeclaredBE64(recorded ? "wide size of box " + BoxTypeText(*type) : std::string(),
                                      header + 8, fileAt + 8);
        *body = at + 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < *body - at || size > end - at)
        return false;
    *boxEnd = at + size;
    return true;
}

// The box of `type` directly inside `[from, to)` of `bytes`; false without one.
bool FindBox(const std::vector<std::uint8_t>& bytes, std::uint64_t from, std::uint64_t to, std::uint32_t wanted,
             std::uint64_t* body, std::uint64_t* end)
{
    for (std::uint64_t at = from; at < to;) {
        std::uint32_t type = 0;
        if (!BoxAt(bytes.data() + at, static_cast<std::size_t>(to - at), at, to, t_movieBoxAt + at, &type, body, end))
            return false;
        if (type == wanted)
            return true;
        at = *end;
    }
    return false;
}

// The header of the top-level box at `at` of the file; a top-level box may run
// past the end of a cut file.
bool TopBoxAt(int fd, std::uint64_t at, std::uint32_t* type, std::uint64_t* body, std::uint64_t* end)
{
    std::uint8_t header[16] = {};
    const ssize_t got = pread(fd, header, sizeof header, static_cast<off_t>(at));
    return got >= 8 &&
           BoxAt(header, static_cast<std::size_t>(got), at, std::numeric_limits<std::uint64_t>::max(), at, type, body,
                 end);
}

// `bytes.size()` bytes of the file from `at`; false where they cannot be read.
bool ReadBytes(int fd, std::uint64_t at, std::vector<std::uint8_t>& bytes)
{
    for (std::size_t held = 0; held < bytes.size();) {
        const ssize_t read = pread(fd, bytes.data() + held, bytes.size() - held, static_cast<off_t>(at + held));
        if (read <= 0)
            return false;
        held += static_cast<std::size_t>(read);
    }
    return true;
}

std::vector<MovCountMend> MendMovieBox(int fd, std::uint64_t size, std::vector<std::uint8_t>& movie,
                                       const std::string& path);
std::int64_t MovJpegSampleBytes(int fd, std::int64_t at, std::int64_t bytes, int images = 0);

// A file as it stands: the one its device and number name, of its size and
// time of change.
struct MovFileAsItStands {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    long long changed = -1;

    bool operator==(const MovFileAsItStands&) const = default;
};

// The open file `fd` of `size` bytes as it stands; false where the system cannot tell.
bool MovFileStands(int fd, std::uint64_t size, MovFileAsItStands* file)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return false;
    *file = {status.st_dev, status.st_ino, size,
             static_cast<long long>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    return true;
}

// Mends the movie box `movie` of the open file `fd` (MendMovieBox), the
// mends of a file as it stands found once a thread: each walk of its tables
// reads the box again.
void MendMovieBoxOnce(int fd, std::uint64_t size, std::vector<std::uint8_t>& movie)
{
    struct Found {
        MovFileAsItStands file;
        std::uint64_t at = 0;
        std::vector<MovCountMend> mends;
    };
    thread_local Found found;
    MovFileAsItStands file;
    if (!MovFileStands(fd, size, &file)) {
        MendMovieBox(fd, size, movie, {});
        return;
    }
    if (found.file != file || found.at != t_movieBoxAt) {
        found = {file, t_movieBoxAt, MendMovieBox(fd, size, movie, {})};
        return;
    }
    for (const MovCountMend& mend : found.mends)
        std::memcpy(movie.data() + (static_cast<std::uint64_t>(mend.at) - t_movieBoxAt), mend.bytes, sizeof mend.bytes);
}

// The mended movie box a MovieBoxHeld keeps, and the file it was read from.
struct HeldMovieBox {
    int holders = 0;
    bool found = false;
    MovFileAsItStands file;
    std::uint64_t at = 0;
    std::vector<std::uint8_t> movie;
};
thread_local HeldMovieBox t_heldMovieBox;

std::vector<std::uint8_t> ReadMovieBox(int fd, std::uint64_t size, bool mended);

// The movie box, read whole from the file's top level; empty where none is
// found before the file ends or its size cannot be believed. `mended`: its
// sample tables as the packets bear them out (MendMovieBox), as the demuxer
// reads them. The mended box of the file a MovieBoxHeld keeps is taken from it.
std::vector<std::uint8_t> MovieBox(int fd, std::uint64_t size, bool mended = true)
{
    HeldMovieBox& held = t_heldMovieBox;
    MovFileAsItStands file;
    if (!mended || held.holders == 0 || !MovFileStands(fd, size, &file))
        return ReadMovieBox(fd, size, mended);
    if (held.found && held.file == file) {
        t_movieBoxAt = held.at;
        return held.movie;
    }
    std::vector<std::uint8_t> movie = ReadMovieBox(fd, size, mended);
    // A box that could not be read is not kept: the next check reads it again.
    held.found = !movie.empty();
    if (held.found) {
        held.file = file;
        held.at = t_movieBoxAt;
        held.movie = movie;
    }
    return movie;
}

std::vector<std::uint8_t> ReadMovieBox(int fd, std::uint64_t size, bool mended)
{
    constexpr std::uint64_t kMostHeader = std::uint64_t{1} << 30;
    for (std::uint64_t at = 0; at < size;) {
        std::uint32_t type = 0;
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        // Only the movie box must lie whole.
        if (!TopBoxAt(fd, at, &type, &body, &end))
            return {};
        if (type == Type("moov")) {
            if (end > size || end - at > kMostHeader)
                return {};
            std::vector<std::uint8_t> movie(static_cast<std::size_t>(end - at));
            if (!ReadBytes(fd, at, movie))
                return {};
            t_movieBoxAt = at;
            if (mended)
                MendMovieBoxOnce(fd, size, movie);
            return movie;
        }
        at = end;
    }
    return {};
}

// A box inside `[at, limit)` of `bytes`, which lie at the file's byte
// `fileAt`, whose end is taken no further than `limit`: the last fragment of a
// cut file is read as far as it goes. Its size is named by its type, of the
// track `track` where the box is known to be that track's.
bool InnerBox(const std::vector<std::uint8_t>& bytes, std::uint64_t fileAt, std::uint64_t at, std::uint64_t limit,
              int track, std::uint32_t* type, std::uint64_t* body, std::uint64_t* end)
{
    if (limit - at < 8)
        return false;
    *type = Be32(bytes.data() + at + 4);
    const std::uint64_t size =
        platform::DeclaredBE32(platform::DeclaredFieldsRecorded() ? "size of box " + BoxTypeText(*type) : std::string(),
                               bytes.data() + at, fileAt + at, track);
    *body = at + 8;
    if (size < 8)
        return false;
    *end = size > limit - at ? limit : at + size;
    return true;
}

// The composition offsets that the movie fragments in the file give the
// samples of the track `trackId`, in the order the file holds them, after those
// in `offsets`; of a fragment the file holds in part, those of the samples
// whose entries it holds, as the demuxer lists them. Without `offsets`, only
// counts those samples into `counted`. False where a fragment cannot be read,
// or its runs claim more than `most` samples in all.
bool FragmentOffsets(int fd, std::uint64_t size, int trackId, std::size_t most, std::vector<std::int64_t>* offsets,
                     std::uint64_t* counted = nullptr)
{
    constexpr std::uint64_t kMostFragment = std::uint64_t{1} << 28;
    for (std::uint64_t at = 0; at < size;) {
        std::uint32_t type = 0;
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        if (!TopBoxAt(fd, at, &type, &body, &end))
            return false;
        if (type != Type("moof")) {
            at = end;
            continue;
        }
        const std::uint64_t held = std::min(end, size) - at;
        if (held > kMostFragment)
            return false;
        std::vector<std::uint8_t> moof(static_cast<std::size_t>(held));
        if (!ReadBytes(fd, at, moof))
            return false;
        const std::uint64_t limit = moof.size();
        for (std::uint64_t in = body - at; in < limit;) {
            std::uint64_t traf = 0;
            std::uint64_t trafEnd = 0;
            if (!InnerBox(moof, at, in, limit, 0, &type, &traf, &trafEnd))
                break;
            in = trafEnd;
            // The track fragment header's track identifier follows its version and flags.
            std::uint64_t field = 0;
            std::uint64_t fieldEnd = 0;
            if (type != Type("traf") || !InnerBox(moof, at, traf, trafEnd, 0, &type, &field, &fieldEnd) ||
                type != Type("tfhd") || fieldEnd - field < 8 ||
                Be32(moof.data() + field + 4) != static_cast<std::uint32_t>(trackId))
                continue;
            for (std::uint64_t run = fieldEnd; run < trafEnd;) {
                std::uint64_t trun = 0;
                std::uint64_t trunEnd = 0;
                if (!InnerBox(moof, at, run, trafEnd, trackId, &type, &trun, &trunEnd))
                    break;
                run = trunEnd;
                if (type != Type("trun") || trunEnd - trun < 8)
                    continue;
                // The run's version (whether its composition offsets are signed) and the flags that lay out its entries.
                const std::uint32_t versionAndFlags =
                    platform::DeclaredBE32("trun flags", moof.data() + trun, at + trun, trackId);
                const std::uint32_t version = versionAndFlags >> 24;
                const std::uint32_t flags = versionAndFlags & 0xFFFFFF;
                const std::uint64_t samples =
                    platform::DeclaredBE32("trun sample count", moof.data() + trun + 4, at + trun + 4, trackId);
                // The data offset and the first sample's flags, then each sample's fields the flags name.
                const std::uint64_t first = trun + 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
                std::uint64_t stride = 0;
                for (const std::uint32_t present : {0x100u, 0x200u, 0x400u, 0x800u})
                    stride += flags & present ? 4 : 0;
                if (first > trunEnd || (stride == 0 && samples > kMostFragment))
                    return false;
                const std::uint64_t entries = stride == 0 ? samples : std::min(samples, (trunEnd - first) / stride);
                const std::uint64_t held = offsets ? offsets->size() : *counted;
                if (entries > most - std::min<std::uint64_t>(most, held))
                    return false;
                if (!offsets) {
                    *counted += entries;
                    continue;
                }
                for (std::uint64_t k = 0; k < entries; ++k) {
                    std::int64_t offset = 0;
                    if (flags & 0x800) {
                        const std::uint64_t rawAt = first + k * stride + stride - 4;
                        const std::uint32_t raw =
                            platform::DeclaredBE32("trun composition offset", moof.data() + rawAt, at + rawAt, trackId);
                        offset = version == 0 ? static_cast<std::int64_t>(raw)
                                              : static_cast<std::int64_t>(static_cast<std::int32_t>(raw));
                    }
                    offsets->push_back(offset);
                }
            }
        }
        at = end;
    }
    return true;
}

// The body of the track box of the track `trackId` in the movie box `movie`,
// whose body is `[moov, moovEnd)`; false without one.
bool TrackBox(const std::vector<std::uint8_t>& movie, std::uint64_t moov, std::uint64_t moovEnd, int trackId,
              std::uint64_t* trak, std::uint64_t* trakEnd)
{
    std::uint32_t type = 0;
    for (std::uint64_t at = moov; at < moovEnd;) {
        if (!BoxAt(movie.data() + at, static_cast<std::size_t>(moovEnd - at), at, moovEnd, t_movieBoxAt + at, &type,
                   trak, trakEnd))
            return false;
        at = *trakEnd;
        // The track header's identifier follows its version, flags and times (of 4 or 8 bytes).
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        if (type != Type("trak") || !FindBox(movie, *trak, *trakEnd, Type("tkhd"), &body, &end) || end - body < 4)
            continue;
        const std::uint64_t idAt = body + (movie[body] == 1 ? 20 : 12);
        if (idAt + 4 <= end && Be32(movie.data() + idAt) == static_cast<std::uint32_t>(trackId))
            return true;
    }
    return false;
}

// The sample table of the track `trackId` in the movie box `movie`, whose body
// is `[moov, moovEnd)`; false without one.
bool TrackSampleTable(const std::vector<std::uint8_t>& movie, std::uint64_t moov, std::uint64_t moovEnd, int trackId,
                      std::uint64_t* stbl, std::uint64_t* stblEnd)
{
    std::uint64_t trak = 0;
    std::uint64_t trakEnd = 0;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    return TrackBox(movie, moov, moovEnd, trackId, &trak, &trakEnd) &&
           FindBox(movie, trak, trakEnd, Type("mdia"), &body, &end) &&
           FindBox(movie, body, end, Type("minf"), &body, &end) && FindBox(movie, body, end, Type("stbl"), stbl, stblEnd);
}

// The composition offset of each sample of the track `trackId` (zeros where
// its table has none: every sample is shown as it is decoded); false where the
// movie's header and its fragments do not give one to each of its `count`
// samples.
bool CompositionOffsets(int fd, std::uint64_t size, int trackId, std::size_t count, std::vector<std::int64_t>* offsets,
                        std::size_t* ownSamples = nullptr)
{
    const std::vector<std::uint8_t> movie = MovieBox(fd, size);
    std::uint32_t type = 0;
    std::uint64_t moov = 0;
    std::uint64_t moovEnd = 0;
    if (movie.empty() || !BoxAt(movie.data(), movie.size(), 0, movie.size(), t_movieBoxAt, &type, &moov, &moovEnd))
        return false;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    const bool fragmented = FindBox(movie, moov, moovEnd, Type("mvex"), &body, &end);
    std::uint64_t stbl = 0;
    std::uint64_t stblEnd = 0;
    if (TrackSampleTable(movie, moov, moovEnd, trackId, &stbl, &stblEnd)) {
        // A fragmented movie's sample table holds its first samples only (its
        // sample sizes' count), the fragments after it the rest.
        std::size_t own = count;
        if (fragmented) {
            if (!FindBox(movie, stbl, stblEnd, Type("stsz"), &body, &end) || end - body < 12 ||
                MovField32("stsz sample count", movie, body + 8, trackId) > count)
                return false;
            own = MovField32("stsz sample count", movie, body + 8, trackId);
        }
        if (ownSamples)
            *ownSamples = own;
        offsets->assign(own, 0);
        const auto fragments = [&] {
            return !fragmented || (FragmentOffsets(fd, size, trackId, count, offsets) && offsets->size() == count);
        };
        if (!FindBox(movie, stbl, stblEnd, Type("ctts"), &body, &end))
            return fragments();
        if (end - body < 8)
            return false;
        const std::uint64_t entries = MovField32("ctts entry count", movie, body + 4, trackId);
        if (entries > (end - body - 8) / 8)
            return false;
        std::size_t sample = 0;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint64_t entry = body + 8 + 8 * e;
            const std::uint32_t samples = MovField32("ctts sample count", movie, entry, trackId);
            // Read as signed, as writers of either version store negative offsets.
            const auto offset = static_cast<std::int32_t>(MovField32("ctts offset", movie, entry + 4, trackId));
            if (samples > own - sample)
                return false;
            std::fill_n(offsets->begin() + static_cast<std::ptrdiff_t>(sample), samples, offset);
            sample += samples;
        }
        return sample == own && fragments();
    }
    return false;
}

} // namespace

long long MovFragmentedSamples(const std::string& path, int trackId)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    long long samples = -1;
    const std::vector<std::uint8_t> movie =
        fstat(fd, &status) == 0 && status.st_size >= 0 ? MovieBox(fd, static_cast<std::uint64_t>(status.st_size))
                                                       : std::vector<std::uint8_t>();
    std::uint32_t type = 0;
    std::uint64_t moov = 0, moovEnd = 0, body = 0, end = 0, stbl = 0, stblEnd = 0;
    if (!movie.empty() && BoxAt(movie.data(), movie.size(), 0, movie.size(), t_movieBoxAt, &type, &moov, &moovEnd) &&
        FindBox(movie, moov, moovEnd, Type("mvex"), &body, &end) &&
        TrackSampleTable(movie, moov, moovEnd, trackId, &stbl, &stblEnd) &&
        FindBox(movie, stbl, stblEnd, Type("stsz"), &body, &end) && end - body >= 12) {
        const std::uint64_t own = MovField32("stsz sample count", movie, body + 8, trackId);
        std::uint64_t counted = 0;
        if (FragmentOffsets(fd, static_cast<std::uint64_t>(status.st_size), trackId,
                            std::numeric_limits<std::size_t>::max(), nullptr, &counted))
            samples = static_cast<long long>(
                std::min<std::uint64_t>(own + counted, std::numeric_limits<long long>::max()));
    }
    close(fd);
    return samples;
}

std::vector<std::pair<int, std::uint64_t>> MovFragmentTracks(const std::string& path)
{
    std::vector<std::pair<int, std::uint64_t>> tracks;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return tracks;
    struct stat status {};
    const std::uint64_t size =
        fstat(fd, &status) == 0 && status.st_size >= 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    // The tracks the fragments' track fragment headers name, each once, in the order they first come.
    std::vector<int> named;
    constexpr std::uint64_t kMostFragment = std::uint64_t{1} << 28;
    for (std::uint64_t at = 0; at < size;) {
        std::uint32_t type = 0;
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        if (!TopBoxAt(fd, at, &type, &body, &end))
            break;
        const std::uint64_t held = std::min(end, size) - at;
        if (type != Type("moof") || held > kMostFragment) {
            at = end;
            continue;
        }
        std::vector<std::uint8_t> moof(static_cast<std::size_t>(held));
        if (!ReadBytes(fd, at, moof))
            break;
        for (std::uint64_t in = body - at; in < moof.size();) {
            std::uint64_t traf = 0;
            std::uint64_t trafEnd = 0;
            if (!InnerBox(moof, at, in, moof.size(), 0, &type, &traf, &trafEnd))
                break;
            in = trafEnd;
            std::uint64_t field = 0;
            std::uint64_t fieldEnd = 0;
            if (type != Type("traf") || !InnerBox(moof, at, traf, trafEnd, 0, &type, &field, &fieldEnd) ||
                type != Type("tfhd") || fieldEnd - field < 8)
                continue;
            // The track identifier follows the header's version and flags.
            const std::uint32_t id =
                platform::DeclaredBE32("tfhd track identifier", moof.data() + field + 4, at + field + 4);
            if (id > 0 && id <= INT_MAX && std::find(named.begin(), named.end(), static_cast<int>(id)) == named.end())
                named.push_back(static_cast<int>(id));
        }
        at = end;
    }
    for (const int id : named) {
        std::uint64_t counted = 0;
        if (FragmentOffsets(fd, size, id, std::numeric_limits<std::size_t>::max(), nullptr, &counted) && counted > 0)
            tracks.emplace_back(id, counted);
    }
    close(fd);
    return tracks;
}

namespace {

// The movie box of the file at `path`, read whole, with the file's size and the
// box's body (`[moov, moovEnd)`); empty where there is none to read.
std::vector<std::uint8_t> MovieBoxOf(const std::string& path, std::uint64_t* size, std::uint64_t* moov,
                                     std::uint64_t* moovEnd)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    const bool sized = fstat(fd, &status) == 0 && status.st_size >= 0;
    *size = sized ? static_cast<std::uint64_t>(status.st_size) : 0;
    std::vector<std::uint8_t> movie = sized ? MovieBox(fd, *size) : std::vector<std::uint8_t>();
    close(fd);
    std::uint32_t type = 0;
    if (movie.empty() || !BoxAt(movie.data(), movie.size(), 0, movie.size(), t_movieBoxAt, &type, moov, moovEnd))
        return {};
    return movie;
}

// Sums and products of counts a file gives, held at the largest value where they would pass it.
std::uint64_t SaturatedSum(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t SaturatedProduct(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

// The body of the movie box `movie` of a movie that is not fragmented: false
// where it cannot be read, or the movie's fragments hold samples its tables do not.
bool UnfragmentedMovieBody(const std::vector<std::uint8_t>& movie, std::uint64_t* moov, std::uint64_t* moovEnd)
{
    std::uint32_t type = 0;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    return !movie.empty() && BoxAt(movie.data(), movie.size(), 0, movie.size(), t_movieBoxAt, &type, moov, moovEnd) &&
           !FindBox(movie, *moov, *moovEnd, Type("mvex"), &body, &end);
}

// The bodies of the track boxes of the movie box `movie`, whose body is
// `[moov, moovEnd)`, in the order it holds them; false where its boxes cannot be walked.
bool MovTracks(const std::vector<std::uint8_t>& movie, std::uint64_t moov, std::uint64_t moovEnd,
               std::vector<std::pair<std::uint64_t, std::uint64_t>>* tracks)
{
    std::uint32_t type = 0;
    for (std::uint64_t at = moov; at < moovEnd;) {
        std::uint64_t trak = 0;
        std::uint64_t trakEnd = 0;
        if (!BoxAt(movie.data() + at, static_cast<std::size_t>(moovEnd - at), at, moovEnd, t_movieBoxAt + at, &type,
                   &trak, &trakEnd))
            return false;
        at = trakEnd;
        if (type == Type("trak"))
            tracks->emplace_back(trak, trakEnd);
    }
    return true;
}

// A chunk of a track's samples, as its sample tables place it.
struct MovChunk {
    std::uint64_t at = 0;
    std::uint64_t end = 0;
    int track = 0;
    std::uint64_t number = 0;
    bool sized = false; // false for a place alone, whose bytes the tables do not give
    std::uint64_t firstSample = 0; // its first sample's index in the track, from 0
    std::uint64_t samples = 0;
    std::uint64_t sizesAt = 0; // where its track's sample sizes start in the movie box
    std::uint64_t forAll = 0;  // of a place alone, the one size its track gives every sample
};

// The chunks of every track of the movie box `movie`, whose body is `[moov,
// moovEnd)`, but those numbered in `passedOver` (from 1, in the order the box
// holds them), in the order of their tracks and numbers. False where a track's
// samples lie in another file (a reference movie's), or the tracks cannot be walked.
bool MovChunksOf(const std::vector<std::uint8_t>& movie, std::uint64_t moov, std::uint64_t moovEnd,
                 const std::vector<int>& passedOver, std::vector<MovChunk>* chunks)
{
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tracks;
    if (!MovTracks(movie, moov, moovEnd, &tracks))
        return false;
    int track = 0;
    for (const auto& [trak, trakEnd] : tracks) {
        ++track;
        if (std::find(passedOver.begin(), passedOver.end(), track) != passedOver.end())
            continue;
        std::uint64_t minf = 0;
        std::uint64_t minfEnd = 0;
        std::uint64_t stbl = 0;
        std::uint64_t stblEnd = 0;
        if (!FindBox(movie, trak, trakEnd, Type("mdia"), &body, &end) ||
            !FindBox(movie, body, end, Type("minf"), &minf, &minfEnd) ||
            !FindBox(movie, minf, minfEnd, Type("stbl"), &stbl, &stblEnd))
            continue;
        // Samples in another file (a reference movie's) are not this file's to place.
        if (!FindBox(movie, minf, minfEnd, Type("dinf"), &body, &end) ||
            !FindBox(movie, body, end, Type("dref"), &body, &end) || end - body < 8)
            return false;
        for (std::uint64_t entry = body + 8; entry + 12 <= end;) {
            const std::uint64_t entryBytes = MovField32("dref entry size", movie, entry, track);
            if ((Be32(movie.data() + entry + 8) & 1) == 0 || entryBytes < 12)
                return false;
            entry += entryBytes;
        }
        // Each sample's own size. One size for them all (sound, mostly) may count
        // a sample of a compressed sound's packet, whose chunk's bytes it does
        // not give: its chunks are places alone.
        if (!FindBox(movie, stbl, stblEnd, Type("stsz"), &body, &end) || end - body < 12)
            continue;
        const std::uint64_t forAll = MovField32("stsz size for all", movie, body + 4, track);
        const bool sized = forAll == 0;
        const std::uint64_t samples = MovField32("stsz sample count", movie, body + 8, track);
        const std::uint64_t sizesAt = body + 12;
        const std::uint64_t listed = sized ? std::min(samples, (end - sizesAt) / 4) : samples;
        // The chunks' offsets.
        std::uint64_t offsetsAt = 0;
        std::uint64_t offsetBytes = 4;
        std::uint64_t count = 0;
        if (FindBox(movie, stbl, stblEnd, Type("stco"), &body, &end) && end - body >= 8) {
            count = std::min<std::uint64_t>(MovField32("stco entry count", movie, body + 4, track), (end - body - 8) / 4);
        } else if (FindBox(movie, stbl, stblEnd, Type("co64"), &body, &end) && end - body >= 8) {
            offsetBytes = 8;
            count = std::min<std::uint64_t>(MovField32("co64 entry count", movie, body + 4, track), (end - body - 8) / 8);
        } else {
            continue;
        }
        offsetsAt = body + 8;
        std::uint64_t stsc = 0;
        std::uint64_t stscEnd = 0;
        if (!FindBox(movie, stbl, stblEnd, Type("stsc"), &stsc, &stscEnd) || stscEnd - stsc < 8)
            continue;
        const std::uint64_t entries = std::min<std::uint64_t>(MovField32("stsc entry count", movie, stsc + 4, track),
                                                              (stscEnd - stsc - 8) / 12);
        std::uint64_t sample = 0;
        for (std::uint64_t e = 0; e < entries && sample < listed; ++e) {
            const std::uint64_t entry = stsc + 8 + 12 * e;
            const std::uint64_t first = std::max<std::uint64_t>(MovField32("stsc first chunk", movie, entry, track), 1);
            const std::uint64_t next =
                e + 1 < entries ? std::max<std::uint64_t>(MovField32("stsc first chunk", movie, entry + 12, track), 1)
                                : count + 1;
            const std::uint64_t perChunk = MovField32("stsc samples a chunk", movie, entry + 4, track);
            for (std::uint64_t c = first; c < std::min(next, count + 1) && sample < listed; ++c) {
                const std::uint64_t offset = offsetsAt + (c - 1) * offsetBytes;
                const std::uint64_t chunkAt = offsetBytes == 8 ? MovField64("co64 chunk offset", movie, offset, track)
                                                               : MovField32("stco chunk offset", movie, offset, track);
                const std::uint64_t held = std::min(perChunk, listed - sample);
                std::uint64_t bytes = 0;
                for (std::uint64_t k = 0; sized && k < held; ++k)
                    bytes = SaturatedSum(bytes, MovField32("stsz sample size", movie, sizesAt + 4 * (sample + k), track));
                chunks->push_back({chunkAt, SaturatedSum(chunkAt, bytes), track, c, sized, sample, held, sizesAt, forAll});
                sample += held;
            }
        }
    }
    return true;
}

// Whether the boxes from `at` fill `[at, end)` of `movie` to the byte.
bool BoxesFill(const std::vector<std::uint8_t>& movie, std::uint64_t at, std::uint64_t end)
{
    std::uint32_t type = 0;
    std::uint64_t body = 0;
    while (at < end)
        if (!BoxAt(movie.data() + at, static_cast<std::size_t>(end - at), at, end, t_movieBoxAt + at, &type, &body,
                   &at))
            return false;
    return at == end;
}

// Where the AVC decoder configuration ('avcC') among the boxes of a picture's
// sample entry, `[from, end)` of `movie`, gives its box a size that leaves the
// boxes after it not filling the entry to the byte, its box is read as far as
// the first place after its fixed fields from which boxes (the first of a
// type of letters) do, or else to the entry's end (`mend` takes where the
// size lies, its value and words).
template <typename Mend>
void MendAvcConfigurationSize(std::vector<std::uint8_t>& movie, std::uint64_t from, std::uint64_t end, int track,
                              const Mend& mend)
{
    std::uint32_t type = 0;
    std::uint64_t body = 0;
    std::uint64_t at = from;
    // The boxes before it by their sizes; it by its type.
    while (at + 8 <= end && Be32(movie.data() + at + 4) != Type("avcC")) {
        std::uint64_t next = 0;
        if (!BoxAt(movie.data() + at, static_cast<std::size_t>(end - at), at, end, t_movieBoxAt + at, &type, &body,
                   &next))
            return;
        at = next;
    }
    // Its version, profile, compatibility, level, length size and count of
    // sequence parameter sets come first.
    constexpr std::uint64_t kFixedBytes = 8 + 6;
    if (at + kFixedBytes > end)
        return;
    // A size of 0 runs to the entry's end, as a box's does to its parent's.
    const std::uint64_t declared = MovField32("size of box avcC", movie, at, track);
    if (declared == 0 || (declared >= 8 && declared <= end - at && BoxesFill(movie, at + declared, end)))
        return;
    const auto letters = [&](std::uint64_t place) {
        for (std::uint64_t k = place + 4; k < place + 8; ++k)
            if (!std::isalnum(movie[k]))
                return false;
        return true;
    };
    std::uint64_t length = end - at;
    for (std::uint64_t place = at + kFixedBytes; place + 8 <= end; ++place)
        if (letters(place) && BoxesFill(movie, place, end)) {
            length = place - at;
            break;
        }
    if (length == declared || length > std::numeric_limits<std::uint32_t>::max())
        return;
    mend(at, length,
         "the AVC decoder configuration ('avcC') of track " + std::to_string(track) + " gives its box a size of " +
             GroupedCount(declared) + (declared == 1 ? " byte" : " bytes") + ", where the sample entry holds " +
             GroupedCount(length) + " for it before its next box: it is read as the entry holds it");
}

// The sample table of each track of the movie box `movie` (whose body is
// `[moov, moovEnd)`), by its number from 1: `[stbl, stblEnd)`, or empty for a
// track without one.
std::vector<std::pair<std::uint64_t, std::uint64_t>> MovSampleTables(const std::vector<std::uint8_t>& movie,
                                                                     std::uint64_t moov, std::uint64_t moovEnd)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tables;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tracks;
    MovTracks(movie, moov, moovEnd, &tracks);
    for (const auto& [trak, trakEnd] : tracks) {
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        std::uint64_t stbl = 0;
        std::uint64_t stblEnd = 0;
        const bool found = FindBox(movie, trak, trakEnd, Type("mdia"), &body, &end) &&
                           FindBox(movie, body, end, Type("minf"), &body, &end) &&
                           FindBox(movie, body, end, Type("stbl"), &stbl, &stblEnd);
        tables.emplace_back(found ? stbl : 0, found ? stblEnd : 0);
    }
    return tables;
}

// The sample tables of the movie box `movie`, read from the open file `fd` of
// `size` bytes, where their fields contradict the boxes or the samples they
// place, mended in `movie` one after another (each weighed against the tables
// as mended before it) and given back as the bytes to put in the file for its
// demuxer, with words that name the file at `path`: an entry count that is
// not the entries its box holds (FFmpeg would read entries out of the boxes
// after it, or none of those it holds); a sample-to-chunk table that starts
// past the first chunk; one size for every sample where the box holds each
// sample's own; a composition offset entry of no samples, or of more than the
// track holds, where the others leave the rest to it; and a sample's size that
// leaves its chunk short of the place the next one starts, or runs over it,
// in a file whose every other chunk fills its place to the byte. A fragmented
// movie is left as it is.
std::vector<MovCountMend> MendMovieBox(int fd, std::uint64_t size, std::vector<std::uint8_t>& movie,
                                       const std::string& path)
{
    std::vector<MovCountMend> mends;
    std::uint32_t type = 0;
    std::uint64_t moov = 0;
    std::uint64_t moovEnd = 0;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    if (!UnfragmentedMovieBody(movie, &moov, &moovEnd))
        return mends;
    const auto mend = [&](std::uint64_t at, std::uint64_t value, const std::string& words) {
        MovCountMend made;
        made.at = static_cast<std::int64_t>(t_movieBoxAt + at);
        for (int i = 0; i < 4; ++i)
            made.bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        std::memcpy(movie.data() + at, made.bytes, sizeof made.bytes);
        made.words = "in \"" + path + "\", " + words;
        mends.push_back(std::move(made));
    };
    const auto entries = [](std::uint64_t count) {
        return GroupedCount(count) + (count == 1 ? " entry" : " entries");
    };
    const auto tables = MovSampleTables(movie, moov, moovEnd);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const int track = static_cast<int>(t) + 1;
        const auto [stbl, stblEnd] = tables[t];
        if (stbl == stblEnd)
            continue;
        const std::string of = " of track " + std::to_string(track);
        // Entry counts against the whole entries their boxes hold (a box of its
        // version and flags, its count, then entries of one size).
        static constexpr struct {
            char name[5];
            std::uint64_t entryBytes;
            const char* words;
        } kCounted[] = {{"stts", 8, "time-to-sample"}, {"ctts", 8, "composition offset"}, {"stsc", 12, "sample-to-chunk"}};
        for (const auto& table : kCounted) {
            if (!FindBox(movie, stbl, stblEnd, Type(table.name), &body, &end) || end - body < 8 ||
                (end - body - 8) % table.entryBytes != 0)
                continue;
            const std::uint64_t held = (end - body - 8) / table.entryBytes;
            const std::uint64_t claimed = MovField32(
                platform::DeclaredFieldsRecorded() ? std::string(table.name) + " entry count" : std::string(), movie,
                body + 4, track);
            // A claim past the file's end is FFmpeg's to refuse, in the words of the table's claim.
            if (claimed == held || held == 0 || claimed > size / table.entryBytes)
                continue;
            mend(body + 4, held,
                 std::string("the ") + table.words + " table ('" + table.name + "')" + of + " claims " +
                     entries(claimed) + ", but its box holds " + GroupedCount(held) +
                     ": the entries are those it holds");
        }
        // The first entry of the sample-to-chunk table starts at the first chunk.
        if (FindBox(movie, stbl, stblEnd, Type("stsc"), &body, &end) && end - body >= 20 &&
            MovField32("stsc entry count", movie, body + 4, track) >= 1) {
            const std::uint64_t first = MovField32("stsc first chunk", movie, body + 8, track);
            const bool second = end - body >= 32 && MovField32("stsc entry count", movie, body + 4, track) >= 2;
            if (first != 1 && (!second || MovField32("stsc first chunk", movie, body + 20, track) >= 2))
                mend(body + 8, 1,
                     "the sample-to-chunk table ('stsc')" + of + " starts its first entry at chunk " +
                         GroupedCount(first) + ", where a first entry starts at chunk 1: it is read from chunk 1");
        }
        // One size for every sample where the box holds a size for each.
        std::uint64_t samples = 0;
        bool counted = false;
        if (FindBox(movie, stbl, stblEnd, Type("stsz"), &body, &end) && end - body >= 12) {
            const std::uint64_t forAll = MovField32("stsz size for all", movie, body + 4, track);
            samples = MovField32("stsz sample count", movie, body + 8, track);
            counted = true;
            bool own = false;
            if (forAll != 0 && samples > 0 && end - body - 12 == 4 * samples)
                for (std::uint64_t k = 0; k < samples && !own; ++k)
                    own = MovField32("stsz sample size", movie, body + 12 + 4 * k, track) != forAll;
            if (own)
                mend(body + 4, 0,
                     "the sample size table ('stsz')" + of + " gives every sample " + GroupedCount(forAll) +
                         (forAll == 1 ? " byte" : " bytes") + ", but its box holds a size for each of its " +
                         GroupedCount(samples) + " samples: each is read at its own");
        }
        // A composition offset entry of no samples, or of more than the track
        // holds, where the other entries leave it the rest: mended where every
        // sample is then shown at a time of its own.
        std::uint64_t stts = 0;
        std::uint64_t sttsEnd = 0;
        if (!counted || samples == 0 || !FindBox(movie, stbl, stblEnd, Type("ctts"), &body, &end) ||
            end - body < 8 || !FindBox(movie, stbl, stblEnd, Type("stts"), &stts, &sttsEnd) || sttsEnd - stts < 8)
            continue;
        const std::uint64_t shifts = std::min<std::uint64_t>(MovField32("ctts entry count", movie, body + 4, track),
                                                             (end - body - 8) / 8);
        std::uint64_t others = 0;
        std::uint64_t odd = shifts;
        int odds = 0;
        for (std::uint64_t e = 0; e < shifts; ++e) {
            const std::uint64_t count = MovField32("ctts sample count", movie, body + 8 + 8 * e, track);
            if (count == 0 || count > samples) {
                odd = e;
                ++odds;
            } else {
                others = SaturatedSum(others, count);
            }
        }
        if (odds != 1 || others >= samples)
            continue;
        std::vector<std::int64_t> shown;
        shown.reserve(static_cast<std::size_t>(samples));
        const std::uint64_t steps = std::min<std::uint64_t>(MovField32("stts entry count", movie, stts + 4, track),
                                                            (sttsEnd - stts - 8) / 8);
        std::int64_t decoded = 0;
        std::int64_t step = 0;
        for (std::uint64_t e = 0, s = 0; s < samples && e <= steps; ++e) {
            const std::uint64_t count =
                e < steps ? MovField32("stts sample count", movie, stts + 8 + 8 * e, track) : samples - s;
            step = e < steps ? static_cast<std::int64_t>(MovField32("stts sample delta", movie, stts + 12 + 8 * e, track))
                             : step;
            for (std::uint64_t k = 0; k < count && s < samples; ++k, ++s, decoded += step)
                shown.push_back(decoded);
        }
        std::size_t sample = 0;
        for (std::uint64_t e = 0; e < shifts; ++e) {
            const std::uint64_t count =
                e == odd ? samples - others : MovField32("ctts sample count", movie, body + 8 + 8 * e, track);
            const auto offset = static_cast<std::int32_t>(MovField32("ctts offset", movie, body + 12 + 8 * e, track));
            for (std::uint64_t k = 0; k < count && sample < shown.size(); ++k)
                shown[sample++] += offset;
        }
        std::sort(shown.begin(), shown.end());
        if (sample != shown.size() || std::adjacent_find(shown.begin(), shown.end()) != shown.end())
            continue;
        const std::uint64_t oddCount = MovField32("ctts sample count", movie, body + 8 + 8 * odd, track);
        mend(body + 8 + 8 * odd, samples - others,
             "the composition offset table ('ctts')" + of + " gives its entry " + GroupedCount(odd + 1) + " " +
                 GroupedCount(oddCount) + (oddCount == 1 ? " sample" : " samples") + ", where its other entries leave " +
                 GroupedCount(samples - others) + " of the track's " + GroupedCount(samples) +
                 " to it: it is read with those");
    }
    // Each chunk against the place the file gives it: from its offset to the
    // next chunk's. Only a file whose media data lie whole in it is mended, and
    // only where one chunk of its own sizes alone does not fill its place to
    // the byte, the chunks on either side of it do (a place alone fills it by
    // its one size for every sample), and it holds one sample, or falls short
    // of its place by one sample of no bytes: a damaged offset moves a chunk's
    // neighbour's place too, or leaves the start of its media data unfilled.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> media;
    for (std::uint64_t at = 0; at < size;) {
        std::uint64_t mediaEnd = 0;
        if (!TopBoxAt(fd, at, &type, &body, &mediaEnd) || mediaEnd > size)
            return mends;
        if (type == Type("mdat"))
            media.emplace_back(body, mediaEnd);
        at = mediaEnd;
    }
    std::vector<MovChunk> chunks;
    if (media.empty() || !MovChunksOf(movie, moov, moovEnd, {}, &chunks))
        return mends;
    std::stable_sort(chunks.begin(), chunks.end(), [](const MovChunk& a, const MovChunk& b) { return a.at < b.at; });
    const auto mediaOf = [&](const MovChunk& chunk) {
        return std::find_if(media.begin(), media.end(),
                            [&](const auto& data) { return chunk.at >= data.first && chunk.at < data.second; });
    };
    // Whether the chunk at `i` is the last of its media data, and whether it
    // fills its place, which the next chunk or the end of its media data ends.
    const auto last = [&](std::size_t i) {
        return i + 1 >= chunks.size() || mediaOf(chunks[i + 1]) != mediaOf(chunks[i]);
    };
    const auto fills = [&](std::size_t i) {
        const MovChunk& chunk = chunks[i];
        const std::uint64_t placeEnd = last(i) ? mediaOf(chunk)->second : chunks[i + 1].at;
        return chunk.sized ? chunk.end == placeEnd
                           : chunk.forAll > 0 && SaturatedSum(chunk.at, SaturatedProduct(chunk.forAll, chunk.samples)) ==
                                                     placeEnd;
    };
    // An AVC or HEVC sample's NAL units each follow a length prefix of the
    // bytes its decoder configuration gives: where the track's first samples
    // are not filled to the byte by units of that prefix but are by those of
    // one other size, the configuration is read with the prefix they hold.
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const int track = static_cast<int>(t) + 1;
        const auto [stbl, stblEnd] = tables[t];
        if (stbl == stblEnd || !FindBox(movie, stbl, stblEnd, Type("stsd"), &body, &end) || end - body < 16)
            continue;
        const std::uint64_t entry = body + 8;
        const std::uint64_t entryEnd =
            std::min<std::uint64_t>(end, SaturatedSum(entry, MovField32("stsd entry size", movie, entry, track)));
        const std::uint32_t format = Be32(movie.data() + entry + 4);
        const bool avc = format == Type("avc1") || format == Type("avc3");
        const bool hevc = format == Type("hvc1") || format == Type("hev1");
        // A picture's sample entry holds its configuration after its 78 bytes of picture fields.
        constexpr std::uint64_t kPictureEntryBytes = 8 + 78;
        if ((!avc && !hevc) || entryEnd < entry + kPictureEntryBytes)
            continue;
        if (avc)
            MendAvcConfigurationSize(movie, entry + kPictureEntryBytes, entryEnd, track, mend);
        std::uint64_t config = 0;
        std::uint64_t configEnd = 0;
        if (!FindBox(movie, entry + kPictureEntryBytes, entryEnd, Type(avc ? "avcC" : "hvcC"), &config, &configEnd))
            continue;
        const std::uint64_t lengthAt = config + (avc ? 4 : 21);
        if (configEnd <= lengthAt || movie[config] != 1)
            continue;
        const std::uint8_t lengthByte = platform::DeclaredU8(avc ? "avcC NAL length size" : "hvcC NAL length size",
                                                             movie.data() + lengthAt, t_movieBoxAt + lengthAt, track);
        const int declared = (lengthByte & 3) + 1;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> samples;
        constexpr std::size_t kSamplesWalked = 8;
        for (const MovChunk& chunk : chunks) {
            if (chunk.track != track || !chunk.sized)
                continue;
            std::uint64_t at = chunk.at;
            for (std::uint64_t k = 0; k < chunk.samples && samples.size() < kSamplesWalked; ++k) {
                const std::uint64_t bytes =
                    MovField32("stsz sample size", movie, chunk.sizesAt + 4 * (chunk.firstSample + k), track);
                samples.emplace_back(at, bytes);
                at = SaturatedSum(at, bytes);
            }
        }
        // Whether units after prefixes of `prefix` bytes, each of a header
        // whose forbidden bit is clear, fill every sample to the byte.
        const auto fill = [&](int prefix) {
            for (const auto& [at, bytes] : samples) {
                if (bytes == 0 || at > size || bytes > size - at)
                    return false;
                for (std::uint64_t walked = 0; walked < bytes;) {
                    std::uint8_t head[5] = {};
                    const auto want = static_cast<std::size_t>(prefix) + 1;
                    if (bytes - walked < want ||
                        pread(fd, head, want, static_cast<off_t>(at + walked)) != static_cast<ssize_t>(want) ||
                        (head[prefix] & 0x80) != 0)
                        return false;
                    std::uint64_t length = 0;
                    for (int i = 0; i < prefix; ++i)
                        length = length << 8 | head[i];
                    if (length == 0 || length > bytes - walked - static_cast<std::uint64_t>(prefix))
                        return false;
                    walked += static_cast<std::uint64_t>(prefix) + length;
                }
            }
            return true;
        };
        if (samples.empty() || fill(declared))
            continue;
        int held = 0;
        for (const int prefix : {1, 2, 4})
            if (prefix != declared && fill(prefix))
                held = held == 0 ? prefix : -1;
        if (held <= 0)
            continue;
        const std::uint32_t word = (Be32(movie.data() + lengthAt - 3) & ~3u) | static_cast<std::uint32_t>(held - 1);
        const auto bytesWords = [](int n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
        mend(lengthAt - 3, word,
             std::string("the ") + (avc ? "AVC" : "HEVC") + " decoder configuration ('" + (avc ? "avcC" : "hvcC") +
                 "') of track " + std::to_string(track) + " gives its NAL units length prefixes of " +
                 bytesWords(declared) + ", where its samples hold prefixes of " + bytesWords(held) +
                 ": they are read as the samples hold them");
    }
    // A JPEG picture's sample gives its own size by its markers. Where a chunk
    // of them does not fill its place and a sample after its first starts no
    // image, the one before it is held to its markers: read at their size
    // where every sample after it then starts an image and the chunk fills
    // its place to the byte.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const MovChunk& chunk = chunks[i];
        if (!chunk.sized || chunk.samples < 2 || mediaOf(chunk) == media.end() || fills(i) ||
            static_cast<std::size_t>(chunk.track) > tables.size())
            continue;
        const auto [stbl, stblEnd] = tables[static_cast<std::size_t>(chunk.track) - 1];
        static constexpr char kJpeg[][5] = {"jpeg", "mjpa", "AVDJ", "dmb1"};
        if (!FindBox(movie, stbl, stblEnd, Type("stsd"), &body, &end) || end - body < 16 ||
            std::none_of(std::begin(kJpeg), std::end(kJpeg),
                         [&](const char (&name)[5]) { return Type(name) == Be32(movie.data() + body + 12); }))
            continue;
        const std::uint64_t placeEnd = last(i) ? mediaOf(chunk)->second : chunks[i + 1].at;
        const auto sizeOf = [&](std::uint64_t k) {
            return MovField32("stsz sample size", movie, chunk.sizesAt + 4 * (chunk.firstSample + k), chunk.track);
        };
        const auto startsImage = [&](std::uint64_t at) {
            std::uint8_t marker[2] = {};
            return at + 2 <= placeEnd && pread(fd, marker, 2, static_cast<off_t>(at)) == 2 && marker[0] == 0xFF &&
                   marker[1] == 0xD8;
        };
        std::uint64_t at = chunk.at;
        std::uint64_t k = 0;
        std::uint64_t suspectAt = 0;
        for (; k < chunk.samples && at < placeEnd && startsImage(at); ++k) {
            suspectAt = at;
            at += sizeOf(k);
        }
        if (k == 0 || k == chunk.samples || suspectAt >= placeEnd)
            continue;
        const std::uint64_t suspect = k - 1;
        const std::uint64_t given = sizeOf(suspect);
        // The images after the sample's start are the next samples' too: it is
        // held to its first, or to its second where it is a frame of two fields.
        std::int64_t own = -1;
        for (int images = 1; images <= 2 && own < 0; ++images) {
            own = MovJpegSampleBytes(fd, static_cast<std::int64_t>(suspectAt),
                                     static_cast<std::int64_t>(placeEnd - suspectAt), images);
            at = suspectAt + static_cast<std::uint64_t>(own);
            for (k = suspect + 1; own > 0 && k < chunk.samples && startsImage(at); ++k)
                at += sizeOf(k);
            if (own <= 0 || static_cast<std::uint64_t>(own) == given || k != chunk.samples || at != placeEnd)
                own = -1;
        }
        if (own < 0)
            continue;
        mend(chunk.sizesAt + 4 * (chunk.firstSample + suspect), static_cast<std::uint64_t>(own),
             "the sample size table ('stsz') of track " + std::to_string(chunk.track) + " gives its sample " +
                 GroupedCount(chunk.firstSample + suspect + 1) + " a size of " + GroupedCount(given) +
                 (given == 1 ? " byte" : " bytes") + ", where its image's own markers (from byte " +
                 GroupedCount(suspectAt) + ") run to " + GroupedCount(static_cast<std::uint64_t>(own)) +
                 ", at which the next sample's image starts: it is read as its markers give it");
        return mends;
    }
    std::size_t astrayAt = chunks.size();
    std::size_t filled = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (mediaOf(chunks[i]) == media.end())
            return mends;
        // The last chunk of its media data may leave padding after it.
        if (fills(i)) {
            ++filled;
        } else if (chunks[i].sized && chunks[i].samples > 0 && !last(i)) {
            if (astrayAt < chunks.size())
                return mends;
            astrayAt = i;
        }
    }
    if (astrayAt == chunks.size() || filled == 0 || !fills(astrayAt + 1))
        return mends;
    const MovChunk* const astray = &chunks[astrayAt];
    // A sample whose own bytes give its size (a ProRes frame's header, an AVC
    // or HEVC sample's NAL units) is held to them by the reader's own check,
    // which names it.
    if (static_cast<std::size_t>(astray->track) > tables.size())
        return mends;
    if (const auto [stbl, stblEnd] = tables[static_cast<std::size_t>(astray->track) - 1];
        FindBox(movie, stbl, stblEnd, Type("stsd"), &body, &end) && end - body >= 16) {
        static constexpr char kSelfSized[][5] = {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x",
                                                 "avc1", "avc3", "hvc1", "hev1"};
        const std::uint32_t format = Be32(movie.data() + body + 12);
        if (std::any_of(std::begin(kSelfSized), std::end(kSelfSized),
                        [format](const char (&name)[5]) { return Type(name) == format; }))
            return mends;
    }
    const bool firstOfItsMedia = astrayAt == 0 || mediaOf(chunks[astrayAt - 1]) != mediaOf(*astray);
    if (firstOfItsMedia ? astray->at != mediaOf(*astray)->first : !fills(astrayAt - 1))
        return mends;
    const std::uint64_t placeEnd = chunks[astrayAt + 1].at;
    const std::uint64_t place = placeEnd - astray->at;
    std::uint64_t sample = astray->firstSample;
    std::uint64_t bytes = place;
    if (astray->samples > 1) {
        if (astray->end > placeEnd)
            return mends;
        int empty = 0;
        for (std::uint64_t k = 0; k < astray->samples; ++k)
            if (MovField32("stsz sample size", movie, astray->sizesAt + 4 * (astray->firstSample + k), astray->track) ==
                0) {
                sample = astray->firstSample + k;
                ++empty;
            }
        if (empty != 1)
            return mends;
        bytes = placeEnd - astray->end;
    }
    if (bytes == 0 || bytes > std::numeric_limits<std::uint32_t>::max())
        return mends;
    const std::uint64_t given = MovField32("stsz sample size", movie, astray->sizesAt + 4 * sample, astray->track);
    mend(astray->sizesAt + 4 * sample, bytes,
         "the sample size table ('stsz') of track " + std::to_string(astray->track) + " gives its sample " +
             GroupedCount(sample + 1) + " a size of " + GroupedCount(given) + (given == 1 ? " byte" : " bytes") +
             ", where its chunk " + GroupedCount(astray->number) + " (from byte " + GroupedCount(astray->at) +
             ") holds " + GroupedCount(bytes) + " for it before the next: it is read as its chunk holds it");
    return mends;
}

} // namespace

std::string GroupedCount(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string MovTableClaimPastFile(const std::string& path)
{
    std::uint64_t size = 0;
    std::uint64_t moov = 0;
    std::uint64_t moovEnd = 0;
    const std::vector<std::uint8_t> movie = MovieBoxOf(path, &size, &moov, &moovEnd);
    if (movie.empty())
        return {};
    std::uint32_t type = 0;
    // Each table's entry count follows its version and flags (a sample size
    // first in 'stsz'), and each entry is of one size.
    static constexpr struct {
        char name[5];
        std::uint64_t countAt;
        std::uint64_t entryBytes;
    } kTables[] = {{"stts", 4, 8}, {"ctts", 4, 8}, {"stsc", 4, 12}, {"stsz", 8, 4},
                   {"stco", 4, 4}, {"co64", 4, 8}, {"stss", 4, 4},  {"stps", 4, 4}};
    int track = 0;
    for (std::uint64_t at = moov; at < moovEnd;) {
        std::uint64_t trak = 0;
        std::uint64_t trakEnd = 0;
        if (!BoxAt(movie.data() + at, static_cast<std::size_t>(moovEnd - at), at, moovEnd, t_movieBoxAt + at, &type,
                   &trak, &trakEnd))
            return {};
        at = trakEnd;
        track += type == Type("trak");
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        std::uint64_t stbl = 0;
        std::uint64_t stblEnd = 0;
        if (type != Type("trak") || !FindBox(movie, trak, trakEnd, Type("mdia"), &body, &end) ||
            !FindBox(movie, body, end, Type("minf"), &body, &end) ||
            !FindBox(movie, body, end, Type("stbl"), &stbl, &stblEnd))
            continue;
        // The sample descriptions' entries are each of the size they give, within their table.
        if (FindBox(movie, stbl, stblEnd, Type("stsd"), &body, &end) && end - body >= 8) {
            const std::uint64_t entries = MovField32("stsd entry count", movie, body + 4, track);
            std::uint64_t entry = body + 8;
            for (std::uint64_t e = 0; e < entries && entry < end; ++e) {
                const std::uint64_t left = end - entry;
                const std::uint64_t claimed = left >= 4 ? MovField32("stsd entry size", movie, entry, track) : 0;
                if (left < 4 || claimed > left)
                    return "its sample description table 'stsd' claims an entry of " + GroupedCount(claimed) +
                           " bytes, where " + GroupedCount(left) + " bytes are left of it";
                // An entry shorter than its own header FFmpeg refuses in words of its own.
                if (claimed < 8)
                    break;
                entry += claimed;
            }
        }
        for (const auto& table : kTables) {
            if (!FindBox(movie, stbl, stblEnd, Type(table.name), &body, &end) || end - body < table.countAt + 4)
                continue;
            // A 'stsz' of one size for every sample lists no sizes.
            if (table.name == std::string("stsz") && MovField32("stsz size for all", movie, body + 4, track) != 0)
                continue;
            const std::uint64_t entries = MovField32(
                platform::DeclaredFieldsRecorded() ? std::string(table.name) + " entry count" : std::string(), movie,
                body + table.countAt, track);
            if (entries > (end - body - table.countAt - 4) / table.entryBytes)
                return "its sample table '" + std::string(table.name) + "' claims " + GroupedCount(entries) +
                       " entries of " + std::to_string(table.entryBytes) + " bytes (" +
                       GroupedCount(entries * table.entryBytes) + " bytes) in a file of " + GroupedCount(size) +
                       " bytes";
        }
    }
    return {};
}

// A presented frame is listed when its own sample and every sample decoded
// before it lie whole in the file: a decoder is fed the samples in the order
// they are decoded, and the pictures a frame refers to are decoded before it.
// The list runs from the first frame shown up to the first one shown whose
// sample is decoded at or after the first sample the file does not hold whole:
// a B-frame shown before a whole reference decoded ahead of it ends the list
// there, as that reference's later frames follow a gap.
MovCut WholeMovFrames(const std::string& path, int trackId, bool shownAsDecoded, const std::vector<MovSample>& samples)
{
    MovCut result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    struct stat status {};
    const std::int64_t size = fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
    const auto first = std::find_if(samples.begin(), samples.end(), [&](const MovSample& s) {
        return s.at < 0 || s.bytes < 0 || s.at > size || s.bytes > size - s.at;
    });
    if (size < 0 || first == samples.end()) {
        close(fd);
        return result;
    }
    result.cut = true;
    std::vector<std::int64_t> offsets(samples.size(), 0);
    result.ordered =
        shownAsDecoded || CompositionOffsets(fd, static_cast<std::uint64_t>(size), trackId, samples.size(), &offsets);
    close(fd);
    if (!result.ordered)
        return result;
    const auto shown = [&](std::size_t i) { return samples[i].decodedAt + offsets[i]; };
    const auto cutAt = static_cast<std::size_t>(first - samples.begin());
    std::int64_t firstLost = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = cutAt; i < samples.size(); ++i)
        if (samples[i].presented)
            firstLost = std::min(firstLost, shown(i));
    for (std::size_t i = 0; i < cutAt; ++i)
        result.whole += samples[i].presented && shown(i) < firstLost;
    return result;
}

MovEdits MovTrackEdits(const std::string& path, int trackId)
{
    MovEdits edits;
    std::uint64_t size = 0;
    std::uint64_t moov = 0;
    std::uint64_t moovEnd = 0;
    const std::vector<std::uint8_t> movie = MovieBoxOf(path, &size, &moov, &moovEnd);
    if (movie.empty())
        return edits;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    std::uint64_t stbl = 0;
    std::uint64_t stblEnd = 0;
    if (!TrackSampleTable(movie, moov, moovEnd, trackId, &stbl, &stblEnd))
        return edits;
    // The count follows the sizes' version, flags and the one size for them all.
    if (FindBox(movie, stbl, stblEnd, Type("stsz"), &body, &end) && end - body >= 12)
        edits.samples = MovField32("stsz sample count", movie, body + 8, trackId);
    // The samples the chunks hold: each entry of the sample-to-chunk table (its
    // first chunk, counted from 1, and its samples a chunk) runs to the next
    // entry's first chunk, the last one to the last chunk.
    std::uint64_t chunks = 0;
    bool chunked = false;
    for (const bool wideOffsets : {false, true})
        if (!chunked && FindBox(movie, stbl, stblEnd, wideOffsets ? Type("co64") : Type("stco"), &body, &end) &&
            end - body >= 8) {
            const std::uint64_t entryBytes = wideOffsets ? 8 : 4;
            chunks = std::min<std::uint64_t>(
                MovField32(wideOffsets ? "co64 entry count" : "stco entry count", movie, body + 4, trackId),
                (end - body - 8) / entryBytes);
            chunked = true;
        }
    // A fragmented movie's fragments hold samples its sample table does not.
    const bool fragmented = FindBox(movie, moov, moovEnd, Type("mvex"), &body, &end);
    if (!fragmented && chunked && FindBox(movie, stbl, stblEnd, Type("stsc"), &body, &end) && end - body >= 8) {
        const std::uint64_t entries = std::min<std::uint64_t>(
            MovField32("stsc entry count", movie, body + 4, trackId), (end - body - 8) / 12);
        std::uint64_t held = 0;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint64_t entry = body + 8 + 12 * e;
            const std::uint64_t first = std::max<std::uint64_t>(MovField32("stsc first chunk", movie, entry, trackId), 1);
            const std::uint64_t next =
                e + 1 < entries ? std::max<std::uint64_t>(MovField32("stsc first chunk", movie, entry + 12, trackId), 1)
                                : chunks + 1;
            const std::uint64_t until = std::min(next, chunks + 1);
            if (until > first)
                held = SaturatedSum(
                    held, SaturatedProduct(until - first, MovField32("stsc samples a chunk", movie, entry + 4, trackId)));
        }
        edits.held = static_cast<long long>(std::min<std::uint64_t>(held, std::numeric_limits<std::uint32_t>::max()));
        if (edits.samples >= 0)
            edits.held = std::min(edits.held, edits.samples);
    }
    // The samples the time-to-sample table times, and the steps of the samples
    // held (those it does not time taking its last step), a run of them an entry.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    std::uint64_t mediaEnd = 0;
    if (FindBox(movie, stbl, stblEnd, Type("stts"), &body, &end) && end - body >= 8) {
        const std::uint64_t entries = std::min<std::uint64_t>(
            MovField32("stts entry count", movie, body + 4, trackId), (end - body - 8) / 8);
        const std::uint64_t held = edits.held >= 0 ? static_cast<std::uint64_t>(edits.held) : 0;
        std::uint64_t timed = 0;
        std::uint64_t lastStep = 0;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint64_t entry = body + 8 + 8 * e;
            const std::uint64_t count = MovField32("stts sample count", movie, entry, trackId);
            lastStep = MovField32("stts sample delta", movie, entry + 4, trackId);
            if (const std::uint64_t own = timed < held ? std::min(count, held - timed) : 0; own > 0)
                steps.emplace_back(own, lastStep);
            timed += count;
        }
        if (timed < held)
            steps.emplace_back(held - timed, lastStep);
        edits.timed = static_cast<long long>(timed);
    }
    // The composition offsets, a run of samples an entry, read as signed.
    std::vector<std::pair<std::uint64_t, std::int64_t>> shifts;
    if (FindBox(movie, stbl, stblEnd, Type("ctts"), &body, &end) && end - body >= 8) {
        const std::uint64_t entries = std::min<std::uint64_t>(
            MovField32("ctts entry count", movie, body + 4, trackId), (end - body - 8) / 8);
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint64_t entry = body + 8 + 8 * e;
            shifts.emplace_back(MovField32("ctts sample count", movie, entry, trackId),
                                static_cast<std::int32_t>(MovField32("ctts offset", movie, entry + 4, trackId)));
        }
    }
    // The media's end as its samples are shown: the latest end of a sample, each
    // at its decoding time and its composition offset, walked a run at a time.
    {
        constexpr std::uint64_t kFar = std::uint64_t{1} << 62;
        std::uint64_t decoded = 0;
        std::int64_t shownEnd = 0;
        std::size_t run = 0;
        std::size_t shift = 0;
        std::uint64_t runLeft = steps.empty() ? 0 : steps[0].first;
        std::uint64_t shiftLeft = shifts.empty() ? 0 : shifts[0].first;
        while (run < steps.size()) {
            if (runLeft == 0) {
                if (++run < steps.size())
                    runLeft = steps[run].first;
                continue;
            }
            if (shift < shifts.size() && shiftLeft == 0) {
                if (++shift < shifts.size())
                    shiftLeft = shifts[shift].first;
                continue;
            }
            const bool shifted = shift < shifts.size();
            const std::uint64_t samples = shifted ? std::min(runLeft, shiftLeft) : runLeft;
            decoded = std::min(SaturatedSum(decoded, SaturatedProduct(samples, steps[run].second)), kFar);
            // The run's last sample ends latest of its own.
            shownEnd = std::max(shownEnd, static_cast<std::int64_t>(decoded) + (shifted ? shifts[shift].second : 0));
            runLeft -= samples;
            if (shifted)
                shiftLeft -= samples;
        }
        mediaEnd = static_cast<std::uint64_t>(shownEnd);
    }
    // The movie's time scale follows the movie header's version, flags and
    // times (of 4 or 8 bytes), and so does the media's in the media header.
    const auto scaleOf = [&](const char* name, std::uint64_t header, std::uint64_t headerEnd,
                             int track) -> std::uint32_t {
        if (headerEnd - header < 4)
            return 0;
        const std::uint64_t scaleAt = header + (movie[header] == 1 ? 20 : 12);
        return scaleAt + 4 <= headerEnd ? MovField32(name, movie, scaleAt, track) : 0;
    };
    if (!FindBox(movie, moov, moovEnd, Type("mvhd"), &body, &end))
        return edits;
    const std::uint32_t scale = scaleOf("mvhd time scale", body, end, 0);
    std::uint64_t trak = 0;
    std::uint64_t trakEnd = 0;
    std::uint64_t mdia = 0;
    std::uint64_t mdiaEnd = 0;
    if (scale == 0 || !TrackBox(movie, moov, moovEnd, trackId, &trak, &trakEnd) ||
        !FindBox(movie, trak, trakEnd, Type("mdia"), &mdia, &mdiaEnd) ||
        !FindBox(movie, mdia, mdiaEnd, Type("mdhd"), &body, &end))
        return edits;
    const std::uint32_t mediaScale = scaleOf("mdhd time scale", body, end, trackId);
    edits.mediaScale = mediaScale;
    // The media's duration follows its time scale, of 4 or 8 bytes.
    const std::uint64_t durationAt = body + (movie[body] == 1 ? 24 : 16);
    const std::uint64_t mediaDuration =
        durationAt + (movie[body] == 1 ? 8 : 4) <= end
            ? (movie[body] == 1 ? MovField64("mdhd duration", movie, durationAt, trackId)
                                : MovField32("mdhd duration", movie, durationAt, trackId))
            : 0;
    if (mediaScale == 0 || !FindBox(movie, trak, trakEnd, Type("edts"), &body, &end) ||
        !FindBox(movie, body, end, Type("elst"), &body, &end) || end - body < 8)
        return edits;
    // Each entry its duration (in the movie's time scale) and media time (in the
    // media's), of 4 or 8 bytes each by the list's version, then its rate; an
    // empty edit's media time is -1.
    const bool wide = movie[body] == 1;
    const std::uint64_t entryBytes = wide ? 20 : 12;
    const std::uint64_t entries = MovField32("elst entry count", movie, body + 4, trackId);
    if (entries > (end - body - 8) / entryBytes)
        return edits;
    const bool timedMedia = edits.timed >= 0 && edits.held > 0;
    const double meanStep = timedMedia ? static_cast<double>(mediaEnd) / static_cast<double>(edits.held) : 0;
    double seconds = 0;
    bool showing = false;
    bool pastMedia = true;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint64_t entry = body + 8 + entryBytes * e;
        const std::uint64_t duration = wide ? MovField64("elst duration", movie, entry, trackId)
                                            : MovField32("elst duration", movie, entry, trackId);
        const std::int64_t media = wide ? static_cast<std::int64_t>(MovField64("elst media time", movie, entry + 8, trackId))
                                        : static_cast<std::int32_t>(MovField32("elst media time", movie, entry + 4, trackId));
        if (media < 0)
            continue;
        if (steps.size() == 1 && steps[0].second > 0 && static_cast<std::uint64_t>(media) % steps[0].second != 0)
            edits.startsOffFrame = true;
        if (static_cast<std::uint64_t>(media) < std::max(mediaEnd, mediaDuration))
            pastMedia = false;
        const double asked = static_cast<double>(duration) / scale;
        if (!timedMedia) {
            seconds += asked;
            showing = showing || duration > 0;
            continue;
        }
        // An edit shows the media from its start as far as the media goes.
        const double left =
            static_cast<std::uint64_t>(media) < mediaEnd ? static_cast<double>(mediaEnd - media) / mediaScale : 0.0;
        const double shown = std::min(asked, left);
        seconds += shown;
        showing = showing || shown > 0;
        edits.asked += asked;
        edits.shown += shown;
        edits.heldSeconds += left;
        if ((asked - left) * mediaScale * 2 > meanStep)
            edits.pastMedia = true;
    }
    edits.seconds = seconds;
    edits.timedSeconds = static_cast<double>(mediaEnd) / mediaScale;
    edits.headerSeconds = static_cast<double>(mediaDuration) / mediaScale;
    edits.timedPastHeader = timedMedia && mediaDuration > 0 && edits.asked > 0 && mediaEnd / 10 > mediaDuration &&
                            edits.timedSeconds > 10 * edits.asked;
    edits.showsNothing = entries > 0 && !showing;
    edits.startsPastMedia = entries > 0 && pastMedia;
    return edits;
}

std::string MovChunksMisplaced(const std::string& path, const std::vector<int>& passedOver,
                               const std::vector<int>& silentPastEnd)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    const std::uint64_t size = fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    const std::vector<std::uint8_t> movie = size > 0 ? MovieBox(fd, size) : std::vector<std::uint8_t>();
    // The bodies of the media data boxes at the file's top level, as far as the
    // file goes; where the walk cannot reach its end (a read that fails, boxes
    // that cannot be walked) nothing is said, and the reads name what they meet.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> media;
    bool walked = true;
    for (std::uint64_t at = 0; at < size && walked;) {
        std::uint32_t type = 0;
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        walked = TopBoxAt(fd, at, &type, &body, &end);
        if (walked && type == Type("mdat"))
            media.emplace_back(body, std::min(end, size));
        at = end;
    }
    close(fd);
    if (!walked)
        return {};
    std::uint64_t moov = 0;
    std::uint64_t moovEnd = 0;
    if (!UnfragmentedMovieBody(movie, &moov, &moovEnd))
        return {};
    std::vector<MovChunk> chunks;
    if (!MovChunksOf(movie, moov, moovEnd, passedOver, &chunks))
        return {};
    const auto words = [](const MovChunk& chunk) {
        const std::string place = chunk.sized && chunk.end > chunk.at
                                      ? "bytes " + GroupedCount(chunk.at) + " to " + GroupedCount(chunk.end - 1)
                                      : "at byte " + GroupedCount(chunk.at);
        return "chunk " + GroupedCount(chunk.number) + " of track " + std::to_string(chunk.track) + " (" + place + ")";
    };
    // A cut copy's chunks past its end are each track's last: a chunk past the
    // end before one of its track that the file holds is placed there by damage.
    for (std::size_t i = 0, past = chunks.size(); i < chunks.size(); ++i) {
        if (past < chunks.size() && chunks[past].track != chunks[i].track)
            past = chunks.size();
        if (std::find(silentPastEnd.begin(), silentPastEnd.end(), chunks[i].track) != silentPastEnd.end())
            continue;
        const bool held = chunks[i].end <= size && chunks[i].at < size;
        if (held && past < chunks.size())
            return "its sample tables put " + words(chunks[past]) + " past the file's end, before " + words(chunks[i]);
        if (!held && past == chunks.size())
            past = i;
    }
    std::sort(chunks.begin(), chunks.end(), [](const MovChunk& a, const MovChunk& b) { return a.at < b.at; });
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const MovChunk& chunk = chunks[i];
        if (i + 1 < chunks.size() && chunk.end > chunks[i + 1].at)
            return "its sample tables put " + words(chunk) + " over " + words(chunks[i + 1]);
        // A cut copy's last chunks run past its end: the frames it holds whole are read.
        if (chunk.end > size)
            continue;
        const bool inMedia = std::any_of(media.begin(), media.end(), [&](const auto& data) {
            return chunk.at >= data.first && chunk.end <= data.second && chunk.at < data.second;
        });
        if (!inMedia)
            return "its sample tables put " + words(chunk) + " outside its media data";
    }
    return {};
}

std::string MovTrackTableMissing(const std::string& path, int trackId)
{
    std::uint64_t size = 0;
    std::uint64_t moov = 0;
    std::uint64_t moovEnd = 0;
    const std::vector<std::uint8_t> movie = MovieBoxOf(path, &size, &moov, &moovEnd);
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    std::uint64_t trak = 0;
    std::uint64_t trakEnd = 0;
    if (movie.empty() || FindBox(movie, moov, moovEnd, Type("mvex"), &body, &end) ||
        !TrackBox(movie, moov, moovEnd, trackId, &trak, &trakEnd))
        return {};
    std::uint64_t mdia = 0;
    std::uint64_t mdiaEnd = 0;
    if (!FindBox(movie, trak, trakEnd, Type("mdia"), &mdia, &mdiaEnd))
        return "its media box ('mdia')";
    if (!FindBox(movie, mdia, mdiaEnd, Type("mdhd"), &body, &end))
        return "its media header ('mdhd')";
    std::uint64_t stbl = 0;
    std::uint64_t stblEnd = 0;
    if (!FindBox(movie, mdia, mdiaEnd, Type("minf"), &body, &end) ||
        !FindBox(movie, body, end, Type("stbl"), &stbl, &stblEnd))
        return "its sample table ('stbl')";
    static constexpr struct {
        char name[5];
        char other[5]; // the table's other form, or none
        const char* words;
    } kTables[] = {{"stsc", "", "its sample-to-chunk table ('stsc')"},
                   {"stsz", "stz2", "its sample size table ('stsz')"},
                   {"stco", "co64", "its chunk offset table ('stco')"}};
    for (const auto& table : kTables)
        if (!FindBox(movie, stbl, stblEnd, Type(table.name), &body, &end) &&
            (table.other[0] == '\0' || !FindBox(movie, stbl, stblEnd, Type(table.other), &body, &end)))
            return table.words;
    return {};
}

std::string MovTrackTablesBroken(const std::string& path, int trackId)
{
    std::uint64_t size = 0;
    std::uint64_t moov = 0;
    std::uint64_t moovEnd = 0;
    const std::vector<std::uint8_t> movie = MovieBoxOf(path, &size, &moov, &moovEnd);
    std::uint64_t stbl = 0;
    std::uint64_t stblEnd = 0;
    if (movie.empty() || !TrackSampleTable(movie, moov, moovEnd, trackId, &stbl, &stblEnd))
        return {};
    // Each count as the demuxer takes it, its box's entries read on past the box
    // where the count says so; a missing table counts none.
    const auto count = [&](std::uint32_t table, std::uint64_t from, const char* name) -> std::uint64_t {
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        if (!FindBox(movie, stbl, stblEnd, table, &body, &end) || end - body < from + 4)
            return 0;
        return MovField32(name, movie, body + from, trackId);
    };
    std::uint64_t chunks = count(Type("stco"), 4, "stco entry count");
    if (chunks == 0)
        chunks = count(Type("co64"), 4, "co64 entry count");
    // A compact sample size table counts its samples at the same place.
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    const bool compact = !FindBox(movie, stbl, stblEnd, Type("stsz"), &body, &end);
    const std::uint64_t samples =
        compact ? count(Type("stz2"), 8, "stz2 sample count") : count(Type("stsz"), 8, "stsz sample count");
    if (chunks == 0) {
        if (samples == 0)
            return {};
        std::string words = compact ? "its sample size table ('stz2') counts " : "its sample size table ('stsz') counts ";
        words += GroupedCount(samples);
        words += samples == 1 ? " sample in no chunk" : " samples in no chunk";
        return words;
    }
    const std::string chunkWords =
        "its chunk offset table counts " + GroupedCount(chunks) + (chunks == 1 ? " chunk" : " chunks");
    if (count(Type("stts"), 4, "stts entry count") == 0)
        return chunkWords + ", which its time-to-sample table ('stts') times none of";
    if (count(Type("stsc"), 4, "stsc entry count") == 0)
        return chunkWords + ", which its sample-to-chunk table ('stsc') fills with none";
    if (samples == 0 && (compact || count(Type("stsz"), 4, "stsz size for all") == 0))
        return chunkWords + ", but its sample size table ('stsz') sizes no sample";
    return {};
}

std::string MovCompositionClash(const std::string& path, int trackId, const std::vector<MovSample>& samples)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    const bool sized = fstat(fd, &status) == 0 && status.st_size >= 0;
    std::vector<std::int64_t> offsets;
    std::size_t own = samples.size();
    const bool read = sized && CompositionOffsets(fd, static_cast<std::uint64_t>(status.st_size), trackId,
                                                  samples.size(), &offsets, &own);
    close(fd);
    if (!read)
        return {};
    // A fragment's offset that shows its sample further from where it is
    // decoded than twice the track's whole span (a damaged offset) puts it
    // where no picture of the track is: its decoder's pictures would be
    // matched to frames it does not hold.
    if (!samples.empty() && own < samples.size()) {
        std::int64_t first = samples.front().decodedAt;
        std::int64_t last = first;
        std::int64_t step = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            first = std::min(first, samples[i].decodedAt);
            last = std::max(last, samples[i].decodedAt);
            if (i > 0)
                step = std::max(step, samples[i].decodedAt - samples[i - 1].decodedAt);
        }
        const double reach = 2.0 * (static_cast<double>(last - first) + static_cast<double>(step));
        for (std::size_t i = own; i < samples.size(); ++i)
            if (std::abs(static_cast<double>(offsets[i])) > reach)
                return "the composition offset its fragments give sample " + GroupedCount(i + 1) +
                       " of its pictures (" + std::to_string(offsets[i]) + " ticks) shows it outside the " +
                       GroupedCount(static_cast<std::uint64_t>(last - first + step)) + " ticks its pictures span";
    }
    std::vector<std::pair<std::int64_t, std::size_t>> shown;
    shown.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i].presented)
            shown.emplace_back(samples[i].decodedAt + offsets[i], i);
    std::sort(shown.begin(), shown.end());
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (shown[i].first == shown[i - 1].first)
            return "its composition offsets show samples " +
                   GroupedCount(std::min(shown[i].second, shown[i - 1].second) + 1) + " and " +
                   GroupedCount(std::max(shown[i].second, shown[i - 1].second) + 1) + " of its pictures at one time";
    return {};
}

namespace {

// The bytes a JPEG sample of `bytes` at `at` of the open movie `fd` runs to by
// its own markers: from its start of image through its segments, each by its
// length, and the coded data after each start of scan up to the next marker,
// to its end of image (the last of a sample of two fields, one image after
// the other, or the end of its `images`th where more follow); -1 where its
// bytes begin no image or end before its end of image.
std::int64_t MovJpegSampleBytes(int fd, std::int64_t at, std::int64_t bytes, int images)
{
    constexpr std::size_t kWindow = 1 << 16;
    std::vector<std::uint8_t> window;
    std::int64_t start = 0;
    // The sample's byte `i`, read a window at a time; -1 past its end or where the read fails.
    const auto byteAt = [&](std::int64_t i) -> int {
        if (i < 0 || i >= bytes)
            return -1;
        if (window.empty() || i < start || i >= start + static_cast<std::int64_t>(window.size())) {
            window.resize(static_cast<std::size_t>(std::min<std::int64_t>(kWindow, bytes - i)));
            start = i;
            if (pread(fd, window.data(), window.size(), static_cast<off_t>(at + i)) !=
                static_cast<ssize_t>(window.size())) {
                window.clear();
                return -1;
            }
        }
        return window[static_cast<std::size_t>(i - start)];
    };
    if (byteAt(0) != 0xFF || byteAt(1) != 0xD8)
        return -1;
    for (std::int64_t i = 2;;) {
        if (byteAt(i) != 0xFF)
            return -1;
        int marker = byteAt(i + 1);
        while (marker == 0xFF)
            marker = byteAt(++i + 1);
        if (marker < 0)
            return -1;
        if (marker == 0xD9) {
            // A second field's image may follow the first's at once.
            i += 2;
            if (--images == 0 || byteAt(i) != 0xFF || byteAt(i + 1) != 0xD8)
                return i;
            i += 2;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const int high = byteAt(i + 2), low = byteAt(i + 3);
        if (high < 0 || low < 0)
            return -1;
        const unsigned char field[2] = {static_cast<unsigned char>(high), static_cast<unsigned char>(low)};
        const std::uint16_t length =
            platform::DeclaredBE16("JPEG segment length", field, static_cast<std::uint64_t>(at + i + 2));
        if (length < 2)
            return -1;
        i += 2 + length;
        if (marker != 0xDA)
            continue;
        // The coded data ends at the first marker but a stuffed byte or a restart.
        for (int b = byteAt(i);; b = byteAt(++i)) {
            if (b < 0)
                return -1;
            const int next = b == 0xFF ? byteAt(i + 1) : 0;
            if (b == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
        }
    }
}

// The size its own bytes give the sample at `at` of the open movie `fd`, as
// far as `bytes` of it; -1 where they give none it can be held to.
std::int64_t MovOwnSampleBytes(int fd, MovSelfSize kind, int nalLengthBytes, std::int64_t at, std::int64_t bytes)
{
    std::uint8_t head[8] = {};
    if (kind == MovSelfSize::Jpeg)
        return MovJpegSampleBytes(fd, at, bytes);
    if (kind == MovSelfSize::ProRes) {
        if (pread(fd, head, sizeof head, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof head) ||
            std::memcmp(head + 4, "icpf", 4) != 0)
            return -1;
        return platform::DeclaredBE32("ProRes frame size", head, static_cast<std::uint64_t>(at));
    }
    // The NAL units back to back, each after its length, to the sample's end
    // or past it (bytes after the last unit pad it).
    std::int64_t walked = 0;
    while (walked < bytes) {
        if (bytes - walked < nalLengthBytes)
            return walked + nalLengthBytes;
        if (pread(fd, head, static_cast<std::size_t>(nalLengthBytes), static_cast<off_t>(at + walked)) !=
            nalLengthBytes)
            return -1;
        std::int64_t length = 0;
        for (int i = 0; i < nalLengthBytes; ++i)
            length = length << 8 | head[i];
        walked += nalLengthBytes + length;
    }
    return walked;
}

} // namespace

std::string MovSampleSizeMisread(const std::string& path, MovSelfSize kind, int nalLengthBytes,
                                 const std::vector<MovSample>& samples, std::vector<std::int64_t> starts)
{
    if (kind == MovSelfSize::None ||
        (kind == MovSelfSize::LengthPrefixed && (nalLengthBytes < 1 || nalLengthBytes > 4)))
        return {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    const std::int64_t size = fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
    const auto own = [&](std::int64_t at, std::int64_t bytes) {
        return MovOwnSampleBytes(fd, kind, nalLengthBytes, at, bytes);
    };
    // Where the bytes after a sample belong to something else: another
    // sample's start, the end of a media data box (walked only when first
    // asked) or of the file.
    std::sort(starts.begin(), starts.end());
    std::vector<std::int64_t> boxEnds;
    bool walked = false;
    const auto followed = [&](const MovSample& sample) {
        const std::int64_t end = sample.at + sample.bytes;
        if (sample.bytes <= 0)
            return false;
        if (end == size || std::binary_search(starts.begin(), starts.end(), end))
            return true;
        for (std::uint64_t at = 0; !walked && at < static_cast<std::uint64_t>(size);) {
            std::uint32_t type = 0;
            std::uint64_t body = 0;
            std::uint64_t boxEnd = 0;
            if (!TopBoxAt(fd, at, &type, &body, &boxEnd))
                break;
            if (type == Type("mdat"))
                boxEnds.push_back(static_cast<std::int64_t>(std::min(boxEnd, static_cast<std::uint64_t>(size))));
            at = boxEnd;
        }
        walked = true;
        return std::find(boxEnds.begin(), boxEnds.end(), end) != boxEnds.end();
    };
    // A sample its table gives too few bytes leaves the rest of its frame
    // after its chunk's last sample, where nothing else starts, and a chunk
    // moved over other bytes ends where they do not: only the samples of such a
    // run (those the file holds back to back) are read, so that an undamaged
    // movie costs no read of its samples.
    std::string words;
    for (std::size_t first = 0; first < samples.size() && words.empty() && size >= 0;) {
        std::size_t last = first;
        while (last + 1 < samples.size() && samples[last].bytes > 0 &&
               samples[last].at + samples[last].bytes == samples[last + 1].at)
            ++last;
        const bool read = !followed(samples[last]);
        for (std::size_t i = first; read && i <= last && words.empty(); ++i) {
            const MovSample& sample = samples[i];
            if (sample.at < 0 || sample.bytes < 0 || sample.at > size || sample.bytes > size - sample.at)
                continue;
            const std::int64_t given = own(sample.at, sample.bytes);
            if (given > sample.bytes)
                words = "its sample table gives sample " + GroupedCount(i + 1) + " of its pictures (at byte " +
                        GroupedCount(static_cast<std::uint64_t>(sample.at)) + ") " +
                        GroupedCount(static_cast<std::uint64_t>(sample.bytes)) + " bytes, where the sample's own " +
                        (kind == MovSelfSize::ProRes ? "header gives " : "NAL units give ") +
                        GroupedCount(static_cast<std::uint64_t>(given));
        }
        first = last + 1;
    }
    close(fd);
    return words;
}

bool MovSamplesHoldThemselves(const std::string& path, MovSelfSize kind, int nalLengthBytes,
                              const std::vector<MovSample>& samples)
{
    if (kind == MovSelfSize::None || samples.empty() ||
        (kind == MovSelfSize::LengthPrefixed && (nalLengthBytes < 1 || nalLengthBytes > 4)))
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = true;
    for (std::size_t i = 0; i < samples.size() && held; ++i) {
        const std::int64_t given = MovOwnSampleBytes(fd, kind, nalLengthBytes, samples[i].at, samples[i].bytes);
        // A sample whose table gives it more than its bytes do may reach over another's.
        held = given > 0 && given == samples[i].bytes;
    }
    close(fd);
    return held;
}

std::vector<MovCountMend> MovTableMends(const std::string& path)
{
    // Only a file that starts as a movie does is walked as one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::uint8_t head[8] = {};
    struct stat status {};
    const bool read = pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                      fstat(fd, &status) == 0 && status.st_size > 0;
    const std::uint32_t first = read ? Be32(head + 4) : 0;
    std::vector<MovCountMend> mends;
    if (first == Type("ftyp") || first == Type("moov") || first == Type("mdat") || first == Type("wide") ||
        first == Type("free") || first == Type("skip")) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        std::vector<std::uint8_t> movie = MovieBox(fd, size, false);
        mends = MendMovieBox(fd, size, movie, path);
    }
    close(fd);
    return mends;
}

bool MovieBoxMissing(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    const std::uint64_t size = fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    bool missing = false;
    for (std::uint64_t at = 0; at < size;) {
        std::uint32_t type = 0;
        std::uint64_t body = 0;
        std::uint64_t end = 0;
        if (!TopBoxAt(fd, at, &type, &body, &end) || type == Type("moov"))
            break;
        if (at == 0 && type != Type("ftyp") && type != Type("wide") && type != Type("free") && type != Type("skip") &&
            type != Type("mdat"))
            break;
        // The last box the file holds, whole or cut off, and no movie box before it.
        missing = end >= size;
        at = end;
    }
    close(fd);
    return missing;
}

MovieBoxHeld::MovieBoxHeld()
{
    ++t_heldMovieBox.holders;
}

MovieBoxHeld::~MovieBoxHeld()
{
    if (--t_heldMovieBox.holders == 0)
        t_heldMovieBox = HeldMovieBox();
}

} // namespace cindrax
