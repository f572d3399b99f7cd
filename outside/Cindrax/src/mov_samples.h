// The frames of a QuickTime movie's picture track that lie whole in the file,
// by its sample table's offsets and sizes against the file's size, so that a
// partial copy lists the frames it holds rather than those its header claims.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cindrax {

// While one lives, the movie box of a file is read from it once on this
// thread: the checks that a movie's opening makes each walk the tables of the
// box read first, as long as the file they open is that one (its device, number,
// size and time of change), rather than read the same bytes again.
class MovieBoxHeld {
public:
    MovieBoxHeld();
    ~MovieBoxHeld();
    MovieBoxHeld(const MovieBoxHeld&) = delete;
    MovieBoxHeld& operator=(const MovieBoxHeld&) = delete;
};

// One sample of the track, in the order it is decoded, as the demuxer's index holds it.
struct MovSample {
    std::int64_t at = 0;
    std::int64_t bytes = 0;
    std::int64_t decodedAt = 0; // its decoding time stamp
    bool presented = true;      // false for a sample the edit list leaves out
};

struct MovCut {
    // True when a sample ends past the file's end (a cut copy).
    bool cut = false;
    // The presented frames, from the first, that a decode of the samples it
    // holds whole gives; meaningful when `cut` and `ordered`.
    long long whole = 0;
    // False when the order the samples are shown in cannot be read from the
    // movie's header (their composition offsets do not match the index).
    bool ordered = true;
};

// Of the picture track with the track identifier `trackId` of the movie at
// `path`, whose samples are `samples`: whether the file holds them all whole,
// and if not how many of its presented frames it holds. `shownAsDecoded`: the
// codec shows every frame as it is decoded (an intra-only one), whatever the
// header says.
MovCut WholeMovFrames(const std::string& path, int trackId, bool shownAsDecoded, const std::vector<MovSample>& samples);

// Of the track `trackId` of the movie at `path`: what its sample tables say
// of its samples, each table against the others, and what its edit list shows
// of its media (-1 where they cannot be read).
struct MovEdits {
    // The samples its sample size table counts.
    long long samples = -1;
    // The samples both its sample size table and its chunks hold (the chunk
    // offsets, as the sample-to-chunk table fills them): what a demuxer can place.
    long long held = -1;
    // The samples its time-to-sample table times.
    long long timed = -1;
    // The time scale its media header gives (-1 where the movie's or the
    // media's header cannot be read); 0 times none of its samples.
    long long mediaScale = -1;
    // The seconds its edit list shows of its media (its edits but the empty
    // ones), each edit as far as the media it starts in goes; -1 without a list.
    double seconds = -1;
    // An edit asks for more of the media than it holds from the edit's start,
    // by more than half a sample: `asked` and `shown` seconds of it in all.
    bool pastMedia = false;
    double asked = 0;
    double shown = 0;
    // The seconds of media its edits start in hold from each edit's start.
    double heldSeconds = 0;
    // An edit starts off a frame's boundary (inside a sample, as its samples'
    // one step times them), so that a demuxer may show one frame fewer than
    // its seconds span.
    bool startsOffFrame = false;
    // The list holds edits, and none of them shows any of the media (empty
    // edits alone, or edits that start past its end).
    bool showsNothing = false;
    // The list holds edits, and each of them is empty or starts past the
    // media's end both as its samples are timed and as its media header gives it.
    bool startsPastMedia = false;
    // Its time-to-sample table times the media over more than ten times both the
    // duration its media header gives and the seconds its edits ask for (a
    // damaged step, which the two others bear out): `timedSeconds` against
    // the header's `headerSeconds`.
    bool timedPastHeader = false;
    double timedSeconds = 0;
    double headerSeconds = 0;
};
MovEdits MovTrackEdits(const std::string& path, int trackId);

// Words for the first sample table of the movie at `path` whose entry count
// claims more entries than its box holds, as the size of the file it lies in;
// empty where every table's count fits or the file holds no movie box.
std::string MovTableClaimPastFile(const std::string& path);

// Words for the first chunk of the self-contained QuickTime movie at `path`
// that its sample tables place outside the file's media data, or over another
// chunk (each chunk as long as the sizes of the samples the sample-to-chunk
// table puts in it, a place alone for a track whose samples are all of one
// size); empty where every chunk lies on its own in the media data, or the movie
// is fragmented or refers to other files. A chunk that runs past the file's
// end is a cut copy's, and no damage of its tables. The tracks numbered in
// `passedOver` (from 1, in the order the movie box holds them) are not placed;
// those in `silentPastEnd` may hold chunks past the file's end before those it
// holds, which are read as silence.
std::string MovChunksMisplaced(const std::string& path, const std::vector<int>& passedOver = {},
                               const std::vector<int>& silentPastEnd = {});

// Words for the table the track `trackId` of the self-contained movie at
// `path` lacks of those that place and time its samples (its media header, its
// sample table, its sample-to-chunk, sample size and chunk offset tables; a
// track without a time-to-sample table FFmpeg times at a rate of its own), as
// a damaged box type or a box cut short leaves it; empty
// where it holds them all, or the movie is fragmented or cannot be read.
std::string MovTrackTableMissing(const std::string& path, int trackId);

// Words where the sample tables of the track `trackId` of the movie at `path`
// hold chunks that no table times, fills or sizes, or samples in no chunk (a
// damaged count), which FFmpeg's demuxer takes for a broken header and reads
// none of the track's samples from, its fragments' too; empty where they
// agree, or the movie cannot be read.
std::string MovTrackTablesBroken(const std::string& path, int trackId);

// Words where the composition offsets of the picture track `trackId` of the
// movie at `path` show two of its presented `samples` at one time (a damaged
// count or offset, which puts pictures before their references); empty where
// each is shown at a time of its own, or the offsets cannot be read.
std::string MovCompositionClash(const std::string& path, int trackId, const std::vector<MovSample>& samples);

// The samples of the track `trackId` of the fragmented movie at `path` that
// its own sample table and its fragments' runs place (of a fragment the file
// holds in part, those whose entries it holds, as the demuxer lists them); -1
// for a movie that is not fragmented, or whose fragments cannot be read.
long long MovFragmentedSamples(const std::string& path, int trackId);

// Each track that the movie fragments in the file at `path` name, by its
// identifier, with the samples their runs place for it; empty for a movie that
// is not fragmented.
std::vector<std::pair<int, std::uint64_t>> MovFragmentTracks(const std::string& path);

// How a sample of a picture track gives its own size: a ProRes frame in its
// header, an AVC or HEVC sample as the sum of its NAL units' length prefixes
// (of `nalLengthBytes` each), a JPEG image by its markers up to its end of image.
enum class MovSelfSize { None, ProRes, LengthPrefixed, Jpeg };

// Words for the first of `samples` of the movie at `path` whose own bytes give
// it more than its sample table does (a damaged size, or a sample placed where
// another lies), which its decoder refuses; empty where each that lies whole in
// the file holds what its bytes give (a sample may be padded after them). A
// ProRes sample without a frame header is left to its decoder. `starts`: the
// bytes at which the samples of every track of the movie start; a run of
// samples back to back that another sample, or the end of the media data,
// follows at once is taken as its table gives it, unread.
std::string MovSampleSizeMisread(const std::string& path, MovSelfSize kind, int nalLengthBytes,
                                 const std::vector<MovSample>& samples, std::vector<std::int64_t> starts);

// Whether every one of `samples` of the movie at `path` holds itself: its own
// bytes (a ProRes frame's header, an AVC or HEVC sample's NAL units) give it
// exactly the size its sample table does, so that it lies where the table puts
// it and no further (a JPEG sample ends at its end of image); false for a kind
// that gives no size of its own.
bool MovSamplesHoldThemselves(const std::string& path, MovSelfSize kind, int nalLengthBytes,
                              const std::vector<MovSample>& samples);

// The fields of the sample tables of the self-contained movie at `path` that
// contradict their boxes or the samples they place, each as the bytes its box
// should hold and where they lie in the file, with words for each that name
// the file: an entry count of the time-to-sample, composition offset or
// sample-to-chunk table other than the entries its box holds (FFmpeg would read
// entries out of the boxes after it, or none of those it holds); a
// sample-to-chunk table that starts past the first chunk; one size for every
// sample where the box holds each sample's own; a composition offset entry of
// no samples or of more than the track holds, where the other entries leave
// it the rest; a sample size that leaves its chunk short of where the next one
// starts, or runs it over, where every other chunk of the file fills its place
// to the byte. The movie reader's own walks of the tables read them so mended.
struct MovCountMend {
    std::int64_t at = 0;
    std::uint8_t bytes[4] = {};
    std::string words;
};
std::vector<MovCountMend> MovTableMends(const std::string& path);

// `value` with its thousands grouped by commas, as the host's words give numbers.
std::string GroupedCount(std::uint64_t value);

// Whether the file at `path` is laid out as a QuickTime movie (its first box one
// that a movie starts with) whose top level holds no movie box: a copy cut off
// before its index, in which FFmpeg finds no movie.
bool MovieBoxMissing(const std::string& path);

} // namespace cindrax
