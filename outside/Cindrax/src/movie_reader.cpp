#include "movie_reader.h"
#include "mov_samples.h"
#include "mxf_frames.h"
#include "program_stream.h"

#include <harlen/cut_movie.h>
#include <harlen/qt_decoder_wire.h>
#include <platform/processors.h>
#include <platform/user_messages.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/csp.h>
#include <libavutil/display.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

// The rows that change matrix are built a second time for processors with
// AVX2; integer arithmetic gives both the same codes. The processor is asked once.
#if defined(__GNUC__) && defined(__x86_64__)
#define CINDRAX_WIDE_ROWS 1
#define CINDRAX_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define CINDRAX_ALWAYS_INLINE
#endif

namespace cindrax {

// A run of a PCM track's packets whose stamps step by another rate than their
// headers say: the stamps of its first and last packets, where it starts in
// the file (byte and seconds), the rate the headers say and the one the stamps
// give (0 where no rate a PCM header can carry fits them), and whether a read
// has named it.
struct StampedRate {
    long long first = 0, last = 0;
    std::int64_t at = -1;
    double seconds = 0;
    int header = 0, rate = 0;
    bool named = false;
};

// Where a sound packet lies in its track: the byte of the file's packet it
// comes from, or of the last one before it where the parser cut it from a
// packet that began before it (FFmpeg names no byte for those), and the
// packets after that one.
struct SoundPlace {
    std::int64_t anchor = -1;
    long long after = 0;
    bool operator==(const SoundPlace&) const = default;
    // The place of the packet at byte `at` (-1 where it is not named) that follows this one.
    SoundPlace Next(std::int64_t at) const { return at >= 0 ? SoundPlace{at, 0} : SoundPlace{anchor, after + 1}; }
};

// A sound packet of a track as the survey reads it: its stamp, and the seconds
// its samples last.
struct SoundPacket {
    long long pts = AV_NOPTS_VALUE;
    double seconds = 0;
    // PCM: its decoded samples and the rate its header gives them; where it lies in the file.
    long long samples = 0;
    int rate = 0;
    std::int64_t at = -1;
    SoundPlace place;
    // Coded sound: the channels and the rate its frame's own header codes; 0 where it tells none.
    int channels = 0;
    int codedRate = 0;
    // DVD PCM: the sample frames its bytes hold, the part of a group of samples
    // that runs on into the next packet counted where its bytes lie (its
    // decoder holds that part back for the next packet's samples); 0 otherwise.
    double bytesSamples = 0;
};

struct MovieReader::Track {
    // Each decoding track reads through a demuxer of its own, so that reading
    // one track never takes packets away from another.
    AVFormatContext* demuxer = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The two fields' scalers of interlaced 4:2:0 frames, and the size, formats and flags they were made for.
    SwsContext* fieldScalers[2] = {};
    // The scaler of one chroma plane of progressive 4:2:0 frames to twice its lines.
    SwsContext* chromaScaler = nullptr;
    int fieldKey[5] = {};
    // Colour-difference frames: the frame at full chroma resolution, before the matrix.
    std::vector<std::uint8_t> planes;
    // The matrix's terms by sample value, and the levels and matrix they were made for.
    std::vector<double> matrix;
    double matrixKey[6] = {};
    double matrixTop = 0;
    int matrixBits = 0;
    bool draining = false;
    // A packet of the track that its decoder refused; a sound track forgets it when sought.
    bool refused = false;
    // Audio: a read of the file for the track that the system failed; the sound
    // after it is missing, not ended. Forgotten when the track is sought.
    bool readFailed = false;
    // Audio: no frame has come out of the decoder since it was opened or the
    // track sought, so that a coded sound packet it refuses is the part of a
    // frame that a cut opens inside, passed over as FFmpeg passes it; and
    // whether one was, so that the next frame is placed by its own stamp.
    bool opening = true;
    bool openedInside = false;
    bool saidOpenedInside = false;
    // Audio: whether a program stream's coded sound packet its decoder refused
    // after its first frame (what follows a packet header the demuxer passed over
    // with its bytes, as FFmpeg does) was named.
    bool saidPassedOver = false;
    // Audio: the bytes past the last whole sample frame of the PCM packet last
    // sent to the decoder, which were left out of it; 0 when it was whole.
    int cutBytes = 0;
    // Audio: the bytes the track's last packet held past its last whole sample
    // frame, left out, once its end was read; 0 otherwise.
    int lastBytesLeftOut = 0;
    // Video: the index of the frame in `frame`, -1 when none.
    long long current = -1;
    // Video: a program stream's picture last handed out, and its frame (-1 for
    // the first picture its decoder gives, found at the open), which a frame
    // whose own picture cannot be decoded shows instead; null for other tracks,
    // whose frame last handed out as its own picture is numbered all the same.
    AVFrame* lastShown = nullptr;
    long long lastShownNumber = -1;
    int standIns = 0;
    long long standInAt = -1;
    // Video: of an indexed movie's track, the frame whose picture could not be
    // decoded that shows the picture in `frame` after it (-1 for none), and
    // whether a frame is being read to stand in for another.
    long long missingFrom = -1;
    bool standingIn = false;
    // Video: the frames counted in the file, when it tells neither their count nor its duration; -1 otherwise.
    long long counted = -1;
    // Video: a program stream's picture packets, counted at the open; -1 otherwise.
    long long packets = -1;
    // Video: of those packets (or those counted), the pictures at the stream's
    // start that refer to pictures it does not hold, which its decoder leaves out.
    long long undecodable = 0;
    // Video: a program stream's first frame's time stamp, the earliest of the
    // pictures it decodes (FFmpeg's estimate of its start may be a later
    // picture's), or a QuickTime movie's first sample that its edit list leaves
    // out and its decoder shows all the same; AV_NOPTS_VALUE where it is not known.
    long long firstShown = AV_NOPTS_VALUE;
    // Video: a program stream's rate of pictures as they are shown, where they
    // repeat fields (a film's soft telecine, whose header codes the rate of its
    // fields' frames); {0, 1} otherwise.
    AVRational shownRate{0, 1};
    // Video: the lines above the picture that each coded frame carries (an IMX
    // frame's vertical interval), left out of every frame.
    int intervalLines = 0;
    // Video: which field is shown first, 0 the top one, 1 the bottom one, 2 none (progressive).
    int fieldOrder = 2;
    // Video: an MXF track, whose edit rate is its frame rate.
    bool mxf = false;
    // Video: an MXF track of D-10 pictures, I-pictures alone by their mapping,
    // whose packets FFmpeg's demuxer stamps by their decoding time alone where
    // the index gives no temporal offsets (an OP-Atom file's): each is shown
    // at that time, rather than at the later packet its decoder gives it out at.
    bool intraOnly = false;
    // Video: an MXF track's frames as their own packets lie in the file, when
    // they are read from there (null otherwise), the frames it lists, and the
    // coded frame its decoder is fed next.
    std::unique_ptr<MxfFrames> klv;
    long long listed = 0;
    std::size_t nextCoded = 0;
    // Video: of an MXF track read by its packets, the frames whose pictures
    // did not come out of its decoder, each showing a neighbour's instead.
    std::set<long long> undecoded;
    // Video: a QuickTime movie's track whose index lists the samples its edit
    // list presents, its header's tables agreeing on its samples.
    bool editedIndex = false;
    // Video: of a QuickTime movie's index, the samples before its edit's start
    // that it marks as left out, where its decoder shows them all the same (as
    // FFmpeg's MJPEG decoder does a frame the edit starts inside); 0 otherwise.
    long long shownLeftOut = 0;
    // Video: the frames a cut QuickTime movie holds whole (0 when none, or
    // when which they are cannot be read); -1 for a movie not cut.
    long long wholeFrames = -1;
    // Video: the samples a fragmented movie's sample table and fragments place; -1 for another movie.
    long long fragmentedSamples = -1;
    // Video: the frame room the decoder writes its frames' line planes into, and
    // the reader it decodes for; null when it decodes into buffers of its own.
    FrameRoom* room = nullptr;
    const MovieReader* reader = nullptr;
    // Audio: decoded samples kept, starting at `pendingStart` (which may lie
    // before the track's start, for a frame stamped earlier), or kNoSamples when
    // none is placed since a seek.
    static constexpr long long kNoSamples = LLONG_MIN;
    std::vector<std::vector<float>> pending;
    long long pendingStart = 0;
    // Audio: a decoded frame in `frame` not yet kept, which a gap of silence
    // before it (`owed` samples after those pending) puts past what the reads
    // so far asked for: the silence is counted, and made only as it is read.
    bool held = false;
    long long owed = 0;
    // Audio: the channels and rate the track declares at the open, which every
    // read keeps whatever a decoded frame holds, and the rate it is read at (the
    // first sound track's: a track at another rate is converted to it).
    int channels = 0;
    int sourceRate = 0;
    int readRate = 0;
    // Audio: the converter of the samples at `convertFrom` (the rate of the
    // frames decoded last: a joined stream's part may have another) to the read
    // rate; null while they are at it.
    SwrContext* resampler = nullptr;
    int convertFrom = 0;
    bool resamplerFlushed = false;
    // Audio: the first sample's time stamp as the track's sound stamps place it,
    // where its first stamp is a damaged one; AV_NOPTS_VALUE otherwise.
    long long mendedStart = AV_NOPTS_VALUE;
    // Audio: damaged stamps of the track's packets, each with its packet's
    // place and the stamp the running sample count of its neighbours gives it,
    // in the order of the file: a mend is its packet's, not that of every
    // packet of the same stamp.
    struct MendedStamp {
        SoundPlace place;
        long long damaged = 0, sound = 0;
    };
    std::vector<MendedStamp> mendedStamps;
    // Audio: the place of the packet read last and of the one the frame decoded
    // last came from (a sound decoder gives a packet's frames as it takes it),
    // their anchor -1 where no packet read since a seek is one the file places.
    SoundPlace readPlace, decodedPlace;
    // Audio: runs of a PCM track's packets whose stamps step by another rate
    // than their headers say (a joined stream whose parts' headers all carry the
    // first part's settings), in the order of the file.
    std::vector<StampedRate> stampedRates;
    // Audio: the most channels a decoded frame has held, where more than declared; 0 otherwise.
    int widestFrame = 0;
    // Audio: a program stream's sound whose runs of stamps leave gaps between
    // them, which its reads fill with silence.
    bool gapped = false;
    // Audio: a movie's track whose table puts samples past the file's end before
    // others it holds, which the reads pass over as silence; whether samples
    // were just passed over, so that the next frame starts where its stamp puts
    // it; and the decoding stamp of the track's packet read last.
    bool silentPastEnd = false;
    bool afterLost = false;
    // Audio: the stamp of the coded sound packet sent to the decoder last; that
    // of the first of the packets of a movie's track just refused (no stamp when
    // none is), whose span the next frame's stamp ends; and whether one was
    // refused since a packet was last sent, so that a decoder that refuses on
    // without reading fails the read.
    long long sentPts = AV_NOPTS_VALUE;
    long long lostFrom = AV_NOPTS_VALUE;
    bool refusedUnsent = false;
    long long lastReadDts = AV_NOPTS_VALUE;
    int lostReads = 0; // the reads failed since the track's last packet
    // Audio: a coded track's stamps, its damaged ones mended, at which its
    // stretches of samples that follow on from each other start: its first
    // frame's and, where it is gapped, each after a gap.
    std::vector<long long> stretchStamps;
    // Audio: each packet's stamp (mended) and the seconds its samples last, in
    // the order the file holds them, as the survey of a program stream read them.
    struct SoundSpan {
        long long stamp = 0;
        double seconds = 0;
    };
    std::vector<SoundSpan> spans;
    // Audio: the stamps of the frames placed by their own stamps after a gap
    // between the pictures' stamps; the stamp of the frame decoded last since
    // a seek, or none.
    std::vector<long long> anchorStamps;
    long long lastStamp = AV_NOPTS_VALUE;
    // Audio: the parts of a join whose frames code another count of channels
    // than the part before them, or whose stamps hold a step, where its stamps
    // step off where the samples before reach: each part's first frame's stamp (mended), the seconds its
    // stamps step past the samples before it, where it lies, the channels
    // before and after it, the seconds the pictures' stamps step there past a
    // frame's, which their writing back to back closes, and the sample frames
    // of silence that puts before it (negative: its first sample frames, which
    // its stamps put under the sound before it, are left out).
    struct SoundJoin {
        long long stamp = 0;
        double step = 0;
        std::int64_t at = -1;
        int from = 0, to = 0;
        double closed = 0;
        long long samples = 0;
    };
    std::vector<SoundJoin> soundJoins;
    // Audio: of a join's part, the first sample frames still to be left out;
    // the stamp at which the frame decoded last since a seek ends, or none.
    long long joinOverlap = 0;
    long long lastEnd = AV_NOPTS_VALUE;
    bool startsJoin(const SoundJoin& join, long long stamp) const;
    // Audio: an MXF sound track one of whose file's packets is damaged (a key,
    // or a length that ends on no key), where FFmpeg's demuxer passes elements
    // over or loses the packets after it: its elements as the walk found them,
    // the sample frame each starts at (the damaged ones' counted where they lie,
    // silent), and the one read next. Empty otherwise.
    MxfFrames::SoundTrack mxfSound;
    std::vector<long long> mxfPlaces;
    // Audio: the sample frames those elements span, the silent ones at the track's end too.
    long long mxfSoundEnd = 0;
    std::size_t nextElement = 0;
    // Those elements are AES3 elements (D-10's), whose words are unpacked into the track's samples.
    bool mxfAes3 = false;
    // Audio: an MXF sound track's rate as its elements hold it, where its sound
    // descriptor gives another or none, which every demuxer of the file is held
    // to; 0 where the descriptor's rate is read as it stands.
    int heldRate = 0;
    // Video: a program stream's gaps between its pictures' stamps, each from the
    // end of the picture before it to the stamp of the one after it.
    struct PictureGap {
        long long from = 0, to = 0;
        // The pictures shown before it.
        long long before = 0;
    };
    std::vector<PictureGap> pictureGaps;
    // Audio: the samples that lie in those gaps, by the track's own positions
    // (in order, apart), which its reads leave out; and the samples of those
    // that lie before its first sample, by which its start comes earlier.
    struct SoundCut {
        long long from = 0, length = 0;
    };
    std::vector<SoundCut> soundCuts;
    long long leadCut = 0;
    // Audio: the track's length in seconds as its last frames end, when it was read
    // from them rather than taken from the demuxer's estimate; -1 otherwise.
    double seconds = -1;
    // Its stamps do not advance (a time-to-sample step of 0): its samples follow on as they decode.
    bool stampsStill = false;
    // Audio: its packets are all decoded, those its stamps put before its edit too.
    bool keepDiscarded = false;

    ~Track()
    {
        swr_free(&resampler);
        sws_freeContext(scaler);
        sws_freeContext(chromaScaler);
        for (SwsContext* field : fieldScalers)
            sws_freeContext(field);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&lastShown);
        avcodec_free_context(&codec);
        CloseMovieFile(&demuxer);
    }
    AVRational frameRate() const
    {
        if (shownRate.num > 0)
            return shownRate;
        // An MXF track's time base is its edit rate, which FFmpeg's guess of an
        // average rate from the first packets may miss where a picture is damaged.
        if (mxf && stream->time_base.num > 0 && stream->time_base.den > 0)
            return av_inv_q(stream->time_base);
        return stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    }
    double rate() const
    {
        const AVRational r = frameRate();
        return r.num && r.den ? av_q2d(r) : -1;
    }
    long long startPts() const
    {
        if (mendedStart != AV_NOPTS_VALUE)
            return mendedStart;
        if (firstShown != AV_NOPTS_VALUE)
            return firstShown;
        return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    }
    // The stamp of a packet (or of a frame decoded from it) at `place`, the
    // one its neighbours give it where it is a damaged one.
    long long soundStamp(long long pts, const SoundPlace& place) const
    {
        if (place.anchor < 0)
            return pts;
        for (const MendedStamp& mend : mendedStamps)
            if (mend.place == place && mend.damaged == pts)
                return mend.sound;
        return pts;
    }
    // The frame index (video) or sample position (audio) of a timestamp.
    long long indexOf(long long pts, double unitsPerSecond) const
    {
        return std::llround(static_cast<double>(pts - startPts()) * av_q2d(stream->time_base) * unitsPerSecond);
    }
};

MovieReader::~MovieReader()
{
    m_video.clear();
    m_audio.clear();
    CloseMovieFile(&m_format);
}

// The system's error (errno) an FFmpeg result carries; 0 for FFmpeg's own codes.
int SystemErrorOf(int result)
{
    return result < 0 && result != AVERROR_EOF && AVUNERROR(result) < 4096 ? AVUNERROR(result) : 0;
}

// The system's error of a failed call on a movie: its reader's own failure where
// the reader has one (a read of the file), else what the call answered.
int ReadErrorOf(const AVFormatContext* format, int result)
{
    return format && format->pb && format->pb->error < 0 ? SystemErrorOf(format->pb->error) : SystemErrorOf(result);
}

namespace {

// A program stream's bytes as its demuxer reads them: the file's, with the
// mends of its packet headers in place.
struct MendedBytes {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t at = 0;
    std::shared_ptr<const ProgramStreamMends> mends;
    ~MendedBytes()
    {
        if (fd >= 0)
            close(fd);
    }
};

int ReadMendedBytes(void* opaque, std::uint8_t* into, int room)
{
    auto* bytes = static_cast<MendedBytes*>(opaque);
    ssize_t got;
    do
        got = pread(bytes->fd, into, static_cast<std::size_t>(room), bytes->at);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return AVERROR(errno);
    if (got == 0)
        return AVERROR_EOF;
    const std::int64_t from = bytes->at, to = from + got;
    for (const ProgramStreamMends::Mend& mend : bytes->mends->mends)
        for (std::size_t i = 0; i < mend.bytes.size(); ++i)
            if (const std::int64_t at = mend.at + static_cast<std::int64_t>(i); at >= from && at < to)
                into[at - from] = mend.bytes[i];
    bytes->at = to;
    return static_cast<int>(got);
}

std::int64_t SeekMendedBytes(void* opaque, std::int64_t offset, int whence)
{
    auto* bytes = static_cast<MendedBytes*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return bytes->size;
    const std::int64_t to = whence == SEEK_SET   ? offset
                            : whence == SEEK_CUR ? bytes->at + offset
                            : whence == SEEK_END ? bytes->size + offset
                                                 : -1;
    if (to < 0)
        return AVERROR(EINVAL);
    bytes->at = to;
    return to;
}

// The mends of the program stream at `path` (none for another kind of file),
// walked once a process for each file as it stands, and named once.
std::shared_ptr<const ProgramStreamMends> ProgramStreamMendsOf(int fd, const std::string& path)
{
    struct stat held{};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))
        return nullptr;
    static std::mutex lock;
    static std::map<std::tuple<std::string, dev_t, ino_t, off_t, long long>, std::shared_ptr<const ProgramStreamMends>>
        walked;
    const auto key = std::make_tuple(path, held.st_dev, held.st_ino, held.st_size,
                                     static_cast<long long>(held.st_mtim.tv_sec) * 1000000000 + held.st_mtim.tv_nsec);
    std::lock_guard<std::mutex> hold(lock);
    auto found = walked.find(key);
    if (found == walked.end()) {
        auto mends = std::make_shared<ProgramStreamMends>(MendProgramStream(fd, held.st_size, path));
        // A movie's table fields that their boxes or samples do not bear out are read as those hold them.
        if (mends->mends.empty())
            for (MovCountMend& count : MovTableMends(path)) {
                mends->mends.push_back({count.at, {std::begin(count.bytes), std::end(count.bytes)}});
                mends->words.push_back(std::move(count.words));
            }
        // An OP-Atom picture or sound element's damaged key or length head,
        // named where its frames or samples are placed.
        if (mends->mends.empty()) {
            for (MxfKeyMend& key : MxfClipWrappedMends(path))
                mends->mends.push_back({key.at, std::move(key.bytes)});
            // A partition whose BodySID names no essence container of the header's is read as its one.
            for (MxfKeyMend& sid : MxfBodySidMends(path, &mends->words))
                mends->mends.push_back({sid.at, std::move(sid.bytes)});
            // An index table segment's entry count or size that its entries' bytes do not bear out.
            for (MxfKeyMend& entries : MxfIndexEntryMends(path, &mends->words))
                mends->mends.push_back({entries.at, std::move(entries.bytes)});
            std::sort(mends->mends.begin(), mends->mends.end(),
                      [](const ProgramStreamMends::Mend& a, const ProgramStreamMends::Mend& b) { return a.at < b.at; });
        }
        for (const std::string& words : mends->words)
            platform::SayOnce("Cindrax: " + words + "\n");
        found = walked.emplace(key, mends->mends.empty() ? nullptr : std::move(mends)).first;
    }
    return found->second;
}

void FreeMendedReader(AVIOContext** pb)
{
    if (!*pb)
        return;
    delete static_cast<MendedBytes*>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

} // namespace

bool OpenMovieFile(AVFormatContext** format, const std::string& path, int* result)
{
    // The path is a file's whatever it looks like: "http:", "concat:" or a
    // device never turn a movie's name into another kind of input.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    // A program stream whose packet headers its bytes contradict is read through its mends.
    AVIOContext* mended = nullptr;
    if (const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        auto bytes = std::make_unique<MendedBytes>();
        bytes->fd = fd;
        bytes->mends = ProgramStreamMendsOf(fd, path);
        struct stat held{};
        constexpr int kBufferBytes = 32768;
        auto* buffer = bytes->mends && fstat(fd, &held) == 0 ? static_cast<std::uint8_t*>(av_malloc(kBufferBytes))
                                                             : nullptr;
        bytes->size = held.st_size;
        if (buffer)
            mended = avio_alloc_context(buffer, kBufferBytes, 0, bytes.get(), ReadMendedBytes, nullptr, SeekMendedBytes);
        if (mended)
            bytes.release();
        else
            av_free(buffer);
        if (mended && !(*format = avformat_alloc_context()))
            FreeMendedReader(&mended);
        if (mended)
            (*format)->pb = mended;
    }
    const int opened = avformat_open_input(format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    // A failed open frees the format, not the reader given it.
    if (opened < 0)
        FreeMendedReader(&mended);
    if (result)
        *result = opened;
    return opened >= 0;
}

void CloseMovieFile(AVFormatContext** format)
{
    AVIOContext* mended = *format && ((*format)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*format)->pb : nullptr;
    avformat_close_input(format);
    FreeMendedReader(&mended);
}

namespace {

// A run that starts this far after the samples before it end (the sound of a
// joined stream's part that ends before its pictures) starts where its stamps
// put it, silence before it, as FFmpeg's converter fills a gap placed by the
// stamps; a shorter gap is the stamps' jitter at a join, and the samples follow on.
// The same span between pictures' stamps, past a frame's, is a gap between
// the parts of a join.
constexpr double kGapSeconds = 0.1;

// FFmpeg's words for a result.
std::string ErrorText(int result)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(result, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "error %d", result);
    return text;
}

// An MXF file's KLV packet at `at`, by its own key and BER length: where its
// value starts and how long it claims to be. False where no key starts there.
bool ReadMxfPacket(AVIOContext* pb, std::int64_t at, bool essenceOnly, std::int64_t* value, std::uint64_t* length)
{
    std::uint8_t head[16 + 9] = {};
    if (avio_seek(pb, at, SEEK_SET) != at)
        return false;
    const int got = avio_read(pb, head, sizeof head);
    KlvHead klv;
    if (got < 0 || !ReadKlvHead(head, static_cast<std::size_t>(got), &klv))
        return false;
    // Essence element keys: 06.0E.2B.34.01.02.xx.xx.xx.xx.03.01, of every mapping.
    if (essenceOnly && (head[4] != 0x01 || head[5] != 0x02 || head[10] != 0x03 || head[11] != 0x01))
        return false;
    *value = at + klv.bytes;
    *length = klv.length;
    return true;
}

// The end an MXF file's own keys and lengths give the packet holding byte `at`:
// a frame-wrapped frame is a packet of its own, a clip-wrapped frame lies in
// the one packet of its essence container, found by walking the file's packets
// from its header partition (after a run-in of up to 64 KiB). -1 where the
// file's packets do not tell within a walk of a header's length.
std::int64_t MxfPacketEndHolding(AVIOContext* pb, std::int64_t at)
{
    std::int64_t value = 0;
    std::uint64_t length = 0;
    const auto end = [&] {
        return length > static_cast<std::uint64_t>(INT64_MAX - value) ? INT64_MAX
                                                                       : value + static_cast<std::int64_t>(length);
    };
    if (ReadMxfPacket(pb, at, true, &value, &length))
        return end();
    constexpr int kRunIn = 65536;
    std::vector<std::uint8_t> start(kRunIn + 16);
    if (avio_seek(pb, 0, SEEK_SET) != 0)
        return -1;
    const int got = avio_read(pb, start.data(), static_cast<int>(start.size()));
    static constexpr std::uint8_t kPartition[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                  0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
    const auto first = got > 0 ? std::search(start.begin(), start.begin() + got, std::begin(kPartition),
                                             std::end(kPartition))
                               : start.end();
    if (first == start.end() || first == start.begin() + got)
        return -1;
    std::int64_t next = first - start.begin();
    constexpr int kMostPackets = 1 << 16;
    for (int walked = 0; walked < kMostPackets && next <= at; ++walked) {
        if (!ReadMxfPacket(pb, next, false, &value, &length))
            return -1;
        next = end();
        if (at < next)
            return next;
    }
    return -1;
}

// Whether the last frame an MXF file's index or header claims lies whole in the
// file: a partial copy keeps the header's length, and its index where it comes
// first, but loses the bytes at its end, and a transcode would fail at the last
// frame. The frame is whole when its read gives all the bytes the index asks
// for and its packet, by the file's own keys and lengths, ends within the file.
// A read that fails otherwise than at the end leaves the question to the frame
// reads, which name the system's cause. Left at the movie's start.
bool LastFrameIsInTheFile(AVFormatContext* format, AVStream* stream)
{
    if (!format->iformat || !format->iformat->name || std::strcmp(format->iformat->name, "mxf") != 0)
        return true;
    if (stream->duration == AV_NOPTS_VALUE || stream->duration < 1)
        return true;
    const std::int64_t first = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (av_seek_frame(format, stream->index, first + stream->duration - 1, AVSEEK_FLAG_BACKWARD) < 0)
        return true;
    // The other tracks stay discarded, as the description leaves them.
    const AVDiscard discard = stream->discard;
    stream->discard = AVDISCARD_DEFAULT;
    AVPacket* packet = av_packet_alloc();
    bool found = false;
    bool ended = false;
    // The frame sought, or a few packets of other tracks before it.
    for (int read = 0; packet && read < 64; ++read) {
        const int result = av_read_frame(format, packet);
        if (result < 0) {
            // Only the end of the file before the frame says that it is missing.
            ended = result == AVERROR_EOF && !(format->pb && format->pb->error < 0 && format->pb->error != AVERROR_EOF);
            break;
        }
        found = packet->stream_index == stream->index;
        if (found) {
            const bool failed = format->pb && format->pb->error < 0 && format->pb->error != AVERROR_EOF;
            const std::int64_t size = format->pb ? avio_size(format->pb) : -1;
            const std::int64_t packetEnd =
                packet->pos >= 0 && size > 0 ? MxfPacketEndHolding(format->pb, packet->pos) : -1;
            ended = !failed && ((packet->flags & AV_PKT_FLAG_CORRUPT) || packetEnd > size);
            found = !ended;
        }
        av_packet_unref(packet);
        if (found || ended)
            break;
    }
    av_packet_free(&packet);
    stream->discard = discard;
    av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD);
    return found || !ended;
}

// Where the key of the stream's first packet starts, -1 when none is read;
// leaves the movie at its start.
std::int64_t FirstPacketAt(AVFormatContext* format, AVStream* stream)
{
    const AVDiscard discard = stream->discard;
    stream->discard = AVDISCARD_DEFAULT;
    AVPacket* packet = av_packet_alloc();
    std::int64_t at = -1;
    for (int read = 0; packet && read < 64 && av_read_frame(format, packet) >= 0; ++read) {
        const bool own = packet->stream_index == stream->index;
        if (own)
            at = packet->pos;
        av_packet_unref(packet);
        if (own)
            break;
    }
    av_packet_free(&packet);
    stream->discard = discard;
    av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD);
    return at;
}

// The key of the stream's first packet; false when none is read. Leaves the movie at its start.
bool FirstPacketKey(AVFormatContext* format, AVStream* stream, std::array<std::uint8_t, 16>* key)
{
    const std::int64_t first = FirstPacketAt(format, stream);
    const bool read =
        first >= 0 && format->pb && avio_seek(format->pb, first, SEEK_SET) == first &&
        avio_read(format->pb, key->data(), static_cast<int>(key->size())) == static_cast<int>(key->size());
    if (format->pb)
        avio_seek(format->pb, 0, SEEK_SET);
    av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD);
    return read;
}

// The sample frames a second that an MXF sound track's elements of `key` hold:
// the sample frames its middle element holds as its layout lays them out (the
// one a short last element or a rate that shares its samples out unevenly
// among edit units changes least), an edit unit each; 0 where they hold no
// whole sample frame.
double SampleFramesASecond(const std::array<std::uint8_t, 16>& key, const std::vector<std::int64_t>& bytes,
                           int frameBytes, AVRational editRate)
{
    if (bytes.empty() || frameBytes <= 0 || editRate.num <= 0 || editRate.den <= 0)
        return 0;
    std::vector<std::int64_t> frames;
    frames.reserve(bytes.size());
    for (const std::int64_t each : bytes)
        frames.push_back(SoundElementFrames(key, each, frameBytes));
    const auto middle = frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2);
    std::nth_element(frames.begin(), middle, frames.end());
    return static_cast<double>(*middle) * av_q2d(editRate);
}

// The sound's rate from the sample frames a second its elements hold, which an
// edit unit's whole samples put up to one a unit away from it: the common
// rate that near, else the count as it is.
int RateOfSampleFrames(double held, double unitsASecond)
{
    static constexpr int kRates[] = {8000,  11025, 12000, 16000, 22050,  24000, 32000,
                                     44100, 48000, 88200, 96000, 176400, 192000};
    for (const int rate : kRates)
        if (std::fabs(held - rate) <= unitsASecond)
            return rate;
    return held >= 1 && held <= INT_MAX ? static_cast<int>(std::llround(held)) : 0;
}

// Holds an MXF sound stream to the rate its elements hold: FFmpeg stamps its
// packets by the sample frames before them, in a time base its descriptor's
// rate makes (the edit rate's where that is none), and gives its start and
// length in that time base, which keep their seconds.
void HoldSoundRate(AVStream* stream, int rate)
{
    const AVRational was = stream->time_base;
    const AVRational now{1, rate};
    if (was.num > 0 && was.den > 0) {
        if (stream->duration != AV_NOPTS_VALUE)
            stream->duration = av_rescale_q(stream->duration, was, now);
        if (stream->start_time != AV_NOPTS_VALUE)
            stream->start_time = av_rescale_q(stream->start_time, was, now);
    }
    stream->time_base = now;
    stream->codecpar->sample_rate = rate;
}

// Of an MXF picture track whose frames lie in one essence packet (clip-wrapped)
// at one size (constant bytes an edit unit), the frames that packet holds from
// the first, by the file's own keys and lengths; -1 where that cannot be read.
// Leaves the movie at its start.
long long ClipWrappedFrames(AVFormatContext* format, AVStream* stream)
{
    const AVDiscard discard = stream->discard;
    stream->discard = AVDISCARD_DEFAULT;
    AVPacket* packet = av_packet_alloc();
    std::int64_t at = -1;
    std::int64_t size = 0;
    for (int read = 0; packet && read < 64 && av_read_frame(format, packet) >= 0; ++read) {
        const bool own = packet->stream_index == stream->index;
        if (own) {
            at = packet->pos;
            size = packet->size;
        }
        av_packet_unref(packet);
        if (own)
            break;
    }
    av_packet_free(&packet);
    stream->discard = discard;
    const std::int64_t end = at >= 0 && size > 0 && format->pb ? MxfPacketEndHolding(format->pb, at) : -1;
    av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD);
    if (end <= at || (end - at) % size != 0)
        return -1;
    return (end - at) / size;
}

// The frames an MXF file's picture track holds as its own packets, read from the
// file's keys and lengths, for the codecs whose frames' order the table can
// give (intra-only ones, and MPEG-1/2 by its picture headers), or of a
// clip-wrapped track whose element is damaged, by the index table's edit units;
// null where the frames are not read so (a whole clip-wrapped track, another codec).
std::unique_ptr<MxfFrames> FramesByTheirPackets(AVFormatContext* format, AVStream* stream, const std::string& path)
{
    const AVCodecID codec = stream->codecpar->codec_id;
    const AVCodecDescriptor* kind = avcodec_descriptor_get(codec);
    const bool mpeg = codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO;
    // AVC whose pictures are shown in the order they are coded (AVC-Intra's, or without B-pictures).
    const bool avc = codec == AV_CODEC_ID_H264 && stream->codecpar->video_delay == 0;
    if (!mpeg && !avc && !(kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY)))
        return nullptr;
    // A packet before the first picture whose length runs past the file's end
    // leaves FFmpeg's demuxer no packet to give: the walk finds the picture.
    std::int64_t first = FirstPacketAt(format, stream);
    if (first < 0)
        first = MxfFirstPictureAt(path);
    auto frames = std::make_unique<MxfFrames>();
    // One packet holding frames the header claims several of is a clip-wrapped track.
    const long long claimed = stream->duration == AV_NOPTS_VALUE ? 0 : stream->duration;
    if (first >= 0 &&
        ReadMxfFrames(path, first,
                      mpeg  ? MxfFrameOrder::Mpeg12
                      : avc ? MxfFrameOrder::Avc
                            : MxfFrameOrder::Intra,
                      frames.get()) &&
        (frames->cut || frames->coded.size() > 1 || claimed <= 1))
        return frames;
    // A clip-wrapped track's frames are read by the index table's edit units
    // where its element's key or length, which FFmpeg's demuxer reads its
    // frames by, or a frame's picture header is damaged; else as FFmpeg reads them.
    if (!mpeg && !avc && ReadClipWrappedFrames(path, frames.get()))
        return frames;
    return nullptr;
}

long long PresentedFrames(AVStream* stream, bool edited);

// The samples a stream's index holds, each once, by where they lie in the file.
long long IndexedSamples(AVStream* stream)
{
    const int entries = avformat_index_get_entries_count(stream);
    std::vector<std::int64_t> at;
    at.reserve(static_cast<std::size_t>(std::max(entries, 0)));
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i))
            at.push_back(entry->pos);
    std::sort(at.begin(), at.end());
    return std::unique(at.begin(), at.end()) - at.begin();
}

// The samples of a stream's index, in the order they are decoded.
std::vector<MovSample> IndexSamples(AVStream* stream)
{
    const int entries = avformat_index_get_entries_count(stream);
    std::vector<MovSample> samples;
    samples.reserve(static_cast<std::size_t>(std::max(entries, 0)));
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i))
            samples.push_back({entry->pos, entry->size, entry->timestamp, !(entry->flags & AVINDEX_DISCARD_FRAME)});
    return samples;
}

// Of a QuickTime movie's picture track, the frames the file holds whole, by its
// index's offsets and sizes; -1 when it holds every sample, 0 when it is cut
// and which frames it holds cannot be read.
long long WholeFramesOfMov(AVStream* stream, const std::string& path)
{
    const AVCodecDescriptor* kind = avcodec_descriptor_get(stream->codecpar->codec_id);
    const MovCut cut =
        WholeMovFrames(path, stream->id, kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY), IndexSamples(stream));
    return !cut.cut ? -1 : cut.ordered ? cut.whole : 0;
}

// Of a QuickTime movie's picture track, words for a sample whose own bytes give
// it another size than the index does; empty where none does or its codec gives none.
// How a picture track's samples give their own sizes, and the bytes of an AVC
// or HEVC sample's length prefixes.
MovSelfSize SelfSizeOfSamples(const AVCodecParameters* par, int* nalLengthBytes)
{
    *nalLengthBytes = 0;
    // The length prefixes' size lies in the low bits of a byte of the decoder configuration.
    if (par->codec_id == AV_CODEC_ID_PRORES)
        return MovSelfSize::ProRes;
    if (par->codec_id == AV_CODEC_ID_MJPEG)
        return MovSelfSize::Jpeg;
    if (par->codec_id == AV_CODEC_ID_H264 && par->extradata_size >= 7 && par->extradata[0] == 1) {
        *nalLengthBytes = (par->extradata[4] & 3) + 1;
        return MovSelfSize::LengthPrefixed;
    }
    if (par->codec_id == AV_CODEC_ID_HEVC && par->extradata_size >= 23 && par->extradata[0] == 1) {
        *nalLengthBytes = (par->extradata[21] & 3) + 1;
        return MovSelfSize::LengthPrefixed;
    }
    return MovSelfSize::None;
}

std::string SampleSizeMisread(AVFormatContext* format, AVStream* stream, const std::string& path)
{
    int nalLengthBytes = 0;
    const MovSelfSize kind = SelfSizeOfSamples(stream->codecpar, &nalLengthBytes);
    // A JPEG sample's markers are read no further than its table's bytes: they never give it more.
    if (kind == MovSelfSize::None || kind == MovSelfSize::Jpeg)
        return {};
    std::vector<std::int64_t> starts;
    for (unsigned s = 0; s < format->nb_streams; ++s)
        for (const MovSample& sample : IndexSamples(format->streams[s]))
            starts.push_back(sample.at);
    return MovSampleSizeMisread(path, kind, nalLengthBytes, IndexSamples(stream), std::move(starts));
}

// Words for two samples of a movie's index (of any of its tracks) that lie one
// over the other in the file, as FFmpeg reads them (a PCM chunk's bytes as its
// sample description gives them); empty where none do. Samples that run past
// the file's end are a cut copy's, whose frames the file holds whole are read.
// The streams numbered in `passedOver` (from 1) are not placed.
std::string IndexedSamplesOverlap(AVFormatContext* format, const std::vector<int>& passedOver)
{
    const std::int64_t size = format->pb ? avio_size(format->pb) : -1;
    if (size < 0)
        return {};
    struct Placed {
        std::int64_t at;
        std::int64_t end;
        unsigned stream;
        int sample;
    };
    std::vector<Placed> placed;
    for (unsigned s = 0; s < format->nb_streams; ++s) {
        if (std::find(passedOver.begin(), passedOver.end(), static_cast<int>(s) + 1) != passedOver.end())
            continue;
        AVStream* stream = format->streams[s];
        const int entries = avformat_index_get_entries_count(stream);
        for (int i = 0; i < entries; ++i)
            if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
                entry && entry->pos >= 0 && entry->size > 0 && entry->pos <= size - entry->size)
                placed.push_back({entry->pos, entry->pos + entry->size, s, i});
    }
    std::sort(placed.begin(), placed.end(),
              [](const Placed& a, const Placed& b) { return a.at != b.at ? a.at < b.at : a.end < b.end; });
    // A sample two edits show lies in the index twice.
    placed.erase(std::unique(placed.begin(), placed.end(),
                             [](const Placed& a, const Placed& b) { return a.at == b.at && a.end == b.end; }),
                 placed.end());
    for (std::size_t i = 1; i < placed.size(); ++i)
        if (placed[i - 1].end > placed[i].at) {
            const auto words = [](const Placed& p) {
                return "sample " + GroupedCount(static_cast<std::uint64_t>(p.sample) + 1) + " of track " +
                       std::to_string(p.stream + 1) + " (bytes " + GroupedCount(static_cast<std::uint64_t>(p.at)) +
                       " to " + GroupedCount(static_cast<std::uint64_t>(p.end - 1)) + ")";
            };
            return "its sample tables put " + words(placed[i]) + " over " + words(placed[i - 1]);
        }
    return {};
}

// Words for a sound sample of a fragmented movie's index that its fragment's
// run places past the file's end before samples of its track that the file
// holds (a damaged data offset, not a cut copy): FFmpeg's demuxer reads none of
// that track's samples after it. Empty where none does. The streams numbered
// in `passedOver` (from 1) are not looked at.
std::string IndexedSoundPastEnd(AVFormatContext* format, const std::vector<int>& passedOver)
{
    const std::int64_t size = format->pb ? avio_size(format->pb) : -1;
    if (size < 0)
        return {};
    for (unsigned s = 0; s < format->nb_streams; ++s) {
        AVStream* stream = format->streams[s];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
            std::find(passedOver.begin(), passedOver.end(), static_cast<int>(s) + 1) != passedOver.end())
            continue;
        const AVIndexEntry* past = nullptr;
        int pastSample = 0;
        const int entries = avformat_index_get_entries_count(stream);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            if (!entry || entry->size <= 0)
                continue;
            const bool held = entry->pos >= 0 && entry->pos <= size - entry->size;
            if (!held && !past) {
                past = entry;
                pastSample = i;
            } else if (held && past) {
                return "its fragments put sample " + GroupedCount(static_cast<std::uint64_t>(pastSample) + 1) +
                       " of track " + std::to_string(s + 1) + " at byte " +
                       GroupedCount(static_cast<std::uint64_t>(std::max<std::int64_t>(0, past->pos))) +
                       ", past the file's end, before samples of that track the file holds";
            }
        }
    }
    return {};
}

// Puts a note on a movie on standard error once, however often the host opens
// the movie: a run opens it for its pictures and for each kind of side file.
__attribute__((format(printf, 1, 2))) void NoteOnce(const char* format, ...)
{
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::SayOnce(text);
}

// Takes out of a picture track's stamps, sorted, each further from all the
// others than they span and a second (one damaged byte moves a stamp hours;
// a join's parts lie closer), where they are few, and gives them; none where
// they are not few, or the track has too few stamps to tell.
std::vector<long long> DropFarStamps(std::vector<long long>& stamps, long long second)
{
    if (stamps.size() < 4 || second <= 0)
        return {};
    // The span of the stamps' middle half, which a far stamp at either end leaves as it is.
    const std::size_t n = stamps.size();
    const long long middle = stamps[n - 1 - n / 4] - stamps[n / 4];
    const long long from = stamps[n / 4] - middle - second, to = stamps[n - 1 - n / 4] + middle + second;
    std::vector<long long> kept, far;
    for (const long long stamp : stamps)
        (stamp < from || stamp > to ? far : kept).push_back(stamp);
    if (far.empty() || far.size() * 4 > n)
        return {};
    stamps.swap(kept);
    return far;
}

// Says on standard error that the movie is cut, where it holds some of the frames its header claims.
void SayCut(const std::string& path, long long claimed, long long whole)
{
    if (const std::string words = harlen::CutMovieWords(path, claimed, whole); !words.empty())
        NoteOnce("Cindrax: %s\n", words.c_str());
}

// The vertical interval lines an IMX (D10) picture of 625 lines carries above its
// 576 active ones in MXF: 608 coded lines of 4:2:2 MPEG-2, of which IMX importers
// take the last 576 only.
int IntervalLinesOf(const AVFormatContext* format, const AVCodecParameters* par)
{
    constexpr int kImxCodedLines = 608;
    constexpr int kImxActiveLines = 576;
    const bool mxf = format->iformat && std::strcmp(format->iformat->name, "mxf") == 0;
    return mxf && par->codec_id == AV_CODEC_ID_MPEG2VIDEO && par->width == 720 && par->height == kImxCodedLines
               ? kImxCodedLines - kImxActiveLines
               : 0;
}

// The bytes of the MPEG audio frame whose header's four bytes are `h`, by its
// version, layer, bit rate, rate and padding; 0 where they are no frame's
// header, or a free-format frame's, which gives no size.
int MpegAudioFrameBytes(const std::uint8_t* h)
{
    static constexpr short kKilobits[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int bits = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bits == 0 || bits == 15 || rateIndex == 3)
        return 0;
    const bool first = version == 3;
    const int rate = kRates[rateIndex] >> (first ? 0 : version == 2 ? 1 : 2);
    const long bitRate = 1000L * kKilobits[first ? 0 : 1][layer - 1][bits];
    const int padding = (h[2] >> 1) & 1;
    if (layer == 1)
        return static_cast<int>((12 * bitRate / rate + padding) * 4);
    return static_cast<int>((layer == 3 && !first ? 72 : 144) * bitRate / rate + padding);
}

// Words where the first sample of a QuickTime movie's MPEG audio track is
// shorter than the frame its own header codes (a sample size table damaged):
// no sample of it decodes as the table cuts them. Empty where it is whole, or
// its header cannot be read.
std::string MpegAudioSampleShort(const std::string& path, AVStream* stream, std::size_t track)
{
    const AVCodecID codec = stream->codecpar->codec_id;
    if ((codec != AV_CODEC_ID_MP3 && codec != AV_CODEC_ID_MP2 && codec != AV_CODEC_ID_MP1) ||
        avformat_index_get_entries_count(stream) <= 0)
        return {};
    const AVIndexEntry* sample = avformat_index_get_entry(stream, 0);
    const int fd = sample && sample->pos >= 0 ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return {};
    std::uint8_t header[4] = {};
    const bool read = pread(fd, header, sizeof header, static_cast<off_t>(sample->pos)) == sizeof header;
    close(fd);
    const int coded = read ? MpegAudioFrameBytes(header) : 0;
    if (coded <= 0 || sample->size >= coded)
        return {};
    return "the sample size table gives sample 1 of sound track " + std::to_string(track) + " " +
           GroupedCount(static_cast<std::uint64_t>(sample->size)) + " bytes, where its MPEG audio frame header gives " +
           GroupedCount(static_cast<std::uint64_t>(coded));
}

// Words where a fragmented movie's picture packets run over a span their sound
// packets beside them in the same fragments do not bear out: each run of sound
// in the file starts beside the picture before it, and from the first such
// pair to the last the pictures' stamps and the sound's advance alike. A sound
// whose media time scale is its own sample rate times its packets as the file
// holds them; empty where the fragments are too few to tell (each pair may lie
// a fragment apart), or the spans agree.
std::string FragmentedPicturesOutrunSound(AVStream* picture, AVStream* sound)
{
    if (sound->time_base.num != 1 || sound->time_base.den != sound->codecpar->sample_rate ||
        picture->time_base.num <= 0 || picture->time_base.den <= 0)
        return {};
    struct Packet {
        std::int64_t pos;
        std::int64_t stamp;
        bool sound;
    };
    std::vector<Packet> packets;
    for (AVStream* stream : {picture, sound})
        for (int i = 0; i < avformat_index_get_entries_count(stream); ++i)
            if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
                entry && entry->pos >= 0 && entry->timestamp != AV_NOPTS_VALUE)
                packets.push_back({entry->pos, entry->timestamp, stream == sound});
    std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
    const Packet* before = nullptr;
    const Packet* firstPicture = nullptr;
    const Packet* firstSound = nullptr;
    const Packet* lastPicture = nullptr;
    const Packet* lastSound = nullptr;
    int runs = 0;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        if (!packets[k].sound) {
            before = &packets[k];
            continue;
        }
        if (k == 0 || packets[k - 1].sound || !before)
            continue;
        ++runs;
        firstPicture = firstPicture ? firstPicture : before;
        firstSound = firstSound ? firstSound : &packets[k];
        lastPicture = before;
        lastSound = &packets[k];
    }
    constexpr int kFewestRuns = 4;
    if (runs < kFewestRuns)
        return {};
    const double pictures = static_cast<double>(lastPicture->stamp - firstPicture->stamp) * av_q2d(picture->time_base);
    const double sounds = static_cast<double>(lastSound->stamp - firstSound->stamp) / sound->time_base.den;
    if (sounds <= 0 || (pictures <= 1.5 * sounds && pictures * 1.5 >= sounds))
        return {};
    char words[256];
    std::snprintf(words, sizeof words,
                  "the media header of its picture track gives a time scale of %s ticks a second, which runs its "
                  "pictures over %.2f s of its fragments where the sound beside them runs %.2f s by its own stamps",
                  GroupedCount(static_cast<std::uint64_t>(picture->time_base.den)).c_str(), pictures, sounds);
    return words;
}

} // namespace

void MovieReader::holdPcmToItsMediaRate(Track& t, int frameBytes)
{
    // Each chunk's stamp must follow the one before it by exactly the sample
    // frames that one holds, in ticks of its media's time scale, for the
    // scale to be the rate the sound was recorded at.
    const int entries = avformat_index_get_entries_count(t.stream);
    const AVRational tick = t.stream->time_base;
    if (tick.num != 1 || tick.den <= 0 || tick.den == t.sourceRate)
        return;
    const AVIndexEntry* before = nullptr;
    int steps = 0;
    long long frames = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(t.stream, i);
        if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME))
            continue;
        if (entry->timestamp == AV_NOPTS_VALUE || entry->size <= 0 || entry->size % frameBytes != 0)
            return;
        if (before) {
            if (entry->timestamp - before->timestamp != before->size / frameBytes)
                return;
            ++steps;
        }
        frames += entry->size / frameBytes;
        before = entry;
    }
    // Either the description's rate or the media's time scale is damaged: the
    // one that has the sound last as long as its edit list asks, counted in
    // the movie's time scale (without one, as long as the pictures), is the sound's.
    const MovEdits edits = MovTrackEdits(m_path, t.stream->id);
    const AVStream* picture = m_video.empty() ? nullptr : m_video.front()->stream;
    const double span = edits.seconds > 0 ? (edits.pastMedia ? edits.asked : edits.seconds)
                        : picture && picture->duration > 0 && picture->time_base.den > 0
                            ? static_cast<double>(picture->duration) * av_q2d(picture->time_base)
                            : 0;
    const double asTimed = static_cast<double>(frames) / tick.den;
    const double asDescribed = static_cast<double>(frames) / t.sourceRate;
    if (steps == 0 || span <= 0 || std::fabs(asTimed - span) >= std::fabs(asDescribed - span))
        return;
    std::size_t number = 0;
    while (number < m_audio.size() && m_audio[number].get() != &t)
        ++number;
    NoteOnce("Cindrax: in \"%s\", the sound description of sound track %zu gives a rate of %d Hz, where its media "
             "times each of its sample frames a tick of %d a second: it is read at %d Hz\n",
             m_path.c_str(), number + 1, t.sourceRate, tick.den, tick.den);
    t.heldRate = tick.den;
    t.sourceRate = tick.den;
    HoldSoundRate(t.stream, tick.den);
    // Every track is read at the first one's rate, which its length is counted in from here on.
    for (auto& sound : m_audio)
        sound->readRate = m_audio.front()->sourceRate;
}

std::string MovieReader::leaveOutMisplacedSound(
    const std::function<std::string(const std::vector<int>&, const std::vector<int>&)>& misplacedWithout)
{
    // The movie's tracks are numbered as its movie box holds them, as FFmpeg's streams are.
    const auto trackNumber = [](const Track& t) { return t.stream->index + 1; };
    std::vector<int> sounds;
    for (const auto& sound : m_audio)
        sounds.push_back(trackNumber(*sound));
    if (sounds.empty() || !misplacedWithout(sounds, {}).empty())
        return misplacedWithout({}, {});
    // Two tracks' samples over each other say nothing of which table lies: the
    // pictures are taken for placed right only where each holds itself (its
    // own bytes give it its table's size there).
    for (const auto& picture : m_video) {
        int nalLengthBytes = 0;
        const MovSelfSize kind = SelfSizeOfSamples(picture->stream->codecpar, &nalLengthBytes);
        if (!MovSamplesHoldThemselves(m_path, kind, nalLengthBytes, IndexSamples(picture->stream)))
            return misplacedWithout({}, {});
    }
    // The pictures' samples lie in place without the sound's: each sound track
    // placed beside them alone is kept or left out as it lies. A track whose
    // only fault is a chunk its table puts past the file's end, before others
    // the file holds (a damaged offset), is kept: that chunk's samples are
    // silent, and those after it keep their places by their stamps.
    std::vector<int> leftOut;
    std::vector<int> silent;
    for (std::size_t k = m_audio.size(); k-- > 0;) {
        std::vector<int> others;
        for (const int number : sounds)
            if (number != trackNumber(*m_audio[k]))
                others.push_back(number);
        const std::string words = misplacedWithout(others, {});
        if (words.empty())
            continue;
        if (misplacedWithout(others, {trackNumber(*m_audio[k])}).empty()) {
            NoteOnce("Cindrax: in \"%s\", %s: the samples of sound track %zu in that chunk are silent, and the sound "
                     "after them keeps its place\n",
                     m_path.c_str(), words.c_str(), k + 1);
            m_audio[k]->silentPastEnd = true;
            silent.push_back(trackNumber(*m_audio[k]));
            continue;
        }
        NoteOnce("Cindrax: in \"%s\", %s: sound track %zu is left out, and the pictures are read\n", m_path.c_str(),
                 words.c_str(), k + 1);
        leftOut.push_back(trackNumber(*m_audio[k]));
        m_audio.erase(m_audio.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return misplacedWithout(leftOut, silent);
}

void MovieReader::codedStampsStill(Track& t)
{
    // Every coded frame the index holds, those the edit list's reading of the
    // stamps would pass over too.
    const int entries = avformat_index_get_entries_count(t.stream);
    const AVIndexEntry* first = nullptr;
    const AVIndexEntry* last = nullptr;
    long long packets = 0;
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(t.stream, i); entry && entry->size > 0) {
            first = first ? first : entry;
            last = entry;
            ++packets;
        }
    // Stamps that do not advance (a time-to-sample step of 0) time none of the
    // coded frames: the sound is as long as they decode, a frame's samples
    // each, less those the index starts before its edit (its decoder's priming).
    if (packets < 2 || first->timestamp == AV_NOPTS_VALUE || last->timestamp == AV_NOPTS_VALUE ||
        first->timestamp < last->timestamp)
        return;
    const long long primed =
        first->timestamp < 0 ? av_rescale_q(-first->timestamp, t.stream->time_base, {1, t.sourceRate}) : 0;
    long long held = std::max(0LL, packets * t.stream->codecpar->frame_size - primed);
    // An edit list that asks for less than they hold (the encoder's padding
    // after the last sample) ends the sound where it ends.
    if (const MovEdits edits = MovTrackEdits(m_path, t.stream->id); edits.pastMedia && edits.asked > 0)
        held = std::min(held, std::llround(edits.asked * t.sourceRate));
    t.seconds = static_cast<double>(held) / t.sourceRate;
    t.stampsStill = true;
    t.keepDiscarded = true;
    NoteOnce("Cindrax: the sound of \"%s\" is stamped at one time throughout: its %s coded frames are read one "
             "after another as they decode, %s sample frames\n",
             m_path.c_str(), GroupedCount(static_cast<std::uint64_t>(packets)).c_str(),
             GroupedCount(static_cast<std::uint64_t>(held)).c_str());
}

// A QuickTime movie's PCM track's length from the last packet of its index, which
// the movie's header holds whole: PCM has no padding, so every sample of it is the
// sound's own, while the track's duration comes from an edit counted in the
// movie's time scale (often a millisecond), up to a tick either side of the last
// sample. Other files' indexes may hold only the packets read so far.
void MovieReader::IndexedPcmEnd(Track& t)
{
    if (!m_format->iformat || std::strncmp(m_format->iformat->name, "mov,", 4) != 0)
        return;
    const AVCodecParameters* par = t.stream->codecpar;
    const int bits = av_get_bits_per_sample(par->codec_id);
    const int entries = avformat_index_get_entries_count(t.stream);
    if (bits <= 0 && par->frame_size > 0 && entries > 1 && t.sourceRate > 0) {
        codedStampsStill(t);
        return;
    }
    if (bits <= 0 || bits % 8 != 0 || entries <= 0 || t.channels <= 0 || t.sourceRate <= 0)
        return;
    const AVIndexEntry* last = nullptr;
    for (int i = entries - 1; i >= 0 && !last; --i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(t.stream, i);
            entry && !(entry->flags & AVINDEX_DISCARD_FRAME))
            last = entry;
    const int frameBytes = t.channels * bits / 8;
    if (!last || last->timestamp == AV_NOPTS_VALUE || last->size <= 0 || last->size % frameBytes != 0)
        return;
    holdPcmToItsMediaRate(t, frameBytes);
    double seconds = static_cast<double>(last->timestamp - t.startPts()) * av_q2d(t.stream->time_base) +
                     static_cast<double>(last->size / frameBytes) / t.sourceRate;
    // Stamps that do not advance (a time-to-sample step of 0) time none of the
    // samples the chunks hold: the sound is as long as they are.
    const AVIndexEntry* first = avformat_index_get_entry(t.stream, 0);
    if (entries > 1 && first && first->timestamp >= last->timestamp) {
        long long held = 0;
        for (int i = 0; i < entries; ++i)
            if (const AVIndexEntry* entry = avformat_index_get_entry(t.stream, i);
                entry && !(entry->flags & AVINDEX_DISCARD_FRAME) && entry->size > 0)
                held += entry->size / frameBytes;
        seconds = static_cast<double>(held) / t.sourceRate;
        t.stampsStill = true;
        NoteOnce("Cindrax: the sound of \"%s\" is stamped at one time throughout: it is the %s sample frames its "
                 "chunks hold\n",
                 m_path.c_str(), GroupedCount(static_cast<std::uint64_t>(held)).c_str());
    }
    if (seconds > 0)
        t.seconds = seconds;
}

// Lists the movie's picture and sound tracks, those FFmpeg reads, leaving out in words what cannot be decoded.
bool MovieReader::listTracks(MovieReader* movie, const std::string& path, std::string* why)
{
    // A picture stream whose header gives its pictures no size (one damaged
    // byte of a lone sequence header) cannot be decoded: named, never dropped unsaid.
    const AVCodecParameters* sizeless = nullptr;
    int sizelessStream = -1;
    for (unsigned i = 0; i < movie->m_format->nb_streams; ++i) {
        AVStream* stream = movie->m_format->streams[i];
        stream->discard = AVDISCARD_ALL;
        const AVCodecParameters* par = stream->codecpar;
        const bool picture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !picture && par->codec_id != AV_CODEC_ID_NONE &&
            (par->width <= 0 || par->height <= 0) && !sizeless) {
            sizeless = par;
            sizelessStream = static_cast<int>(i);
        }
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !picture && par->width > 0 && par->height > 0) {
            auto track = std::make_unique<Track>();
            track->stream = stream;
            track->intervalLines = IntervalLinesOf(movie->m_format, par);
            track->mxf = std::strcmp(movie->m_format->iformat->name, "mxf") == 0;
            track->fieldOrder = movie->fieldOrderOf(*track);
            movie->m_video.push_back(std::move(track));
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels > 0 &&
                   (par->sample_rate > 0 || std::strcmp(movie->m_format->iformat->name, "mxf") == 0)) {
            // An MXF sound track whose descriptor gives no rate may have one its elements hold.
            auto track = std::make_unique<Track>();
            track->stream = stream;
            track->channels = par->ch_layout.nb_channels;
            track->sourceRate = par->sample_rate;
            track->readRate = movie->m_audio.empty() ? par->sample_rate : movie->m_audio.front()->sourceRate;
            movie->m_audio.push_back(std::move(track));
        }
    }
    if (sizeless) {
        char size[64];
        std::snprintf(size, sizeof size, "%dx%d", sizeless->width, sizeless->height);
        if (movie->m_video.empty()) {
            *why = std::string("its pictures' size reads as ") + size + ", at which they cannot be decoded";
            return false;
        }
        std::fprintf(stderr,
                     "Cindrax: in \"%s\", the pictures of stream %d have a size that reads as %s, at which "
                     "they cannot be decoded: it is left out\n",
                     path.c_str(), sizelessStream, size);
    }
    if (movie->m_video.empty() && movie->m_audio.empty()) {
        *why = "it holds no picture or sound track FFmpeg reads";
        return false;
    }
    // Uncompressed MXF pictures whose descriptor lays out no pixel format (no
    // coding label, nor a component depth and sampling a decoder takes) cannot
    // be decoded: the file is left out in those words rather than listed.
    for (const auto& track : movie->m_video)
        if (track->mxf && track->stream->codecpar->codec_id == AV_CODEC_ID_RAWVIDEO &&
            track->stream->codecpar->format == AV_PIX_FMT_NONE) {
            *why = "its pictures are uncompressed, and its picture descriptor lays out no pixel format they can be "
                   "read by";
            return false;
        }
    for (const auto& track : movie->m_video)
        track->intraOnly =
            track->mxf && track->stream->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO && MxfHoldsD10Pictures(path);
    return true;
}

// Leaves out the MXF sound tracks whose sample frame the file does not bear out, and reads a lone picture
// track's frames, with the sound beside them, from where the walk of its packets places them.
bool MovieReader::walkMxfPackets(MovieReader* movie, const std::string& path, std::string* why,
                                 const std::vector<MxfSoundDescriptor>& descriptors)
{
    std::vector<const MxfSoundDescriptor*> describing(movie->m_audio.size(), nullptr);
    for (std::size_t k = 0; k < movie->m_audio.size(); ++k) {
        if (descriptors.size() == movie->m_audio.size()) {
            describing[k] = &descriptors[k];
            continue;
        }
        for (const MxfSoundDescriptor& told : descriptors)
            if (!describing[k] && told.channels == static_cast<std::uint64_t>(movie->m_audio[k]->channels) &&
                SoundFrameContradicted(told.blockAlign, told.channels, told.bits))
                describing[k] = &told;
    }
    // The sound tracks whose sample frame the file does not bear out are left
    // out in words before any rate or place is taken from their elements.
    const auto leaveOutContradictedSound = [&](const MxfFrames* frames) {
        for (std::size_t k = movie->m_audio.size(); k-- > 0;) {
            const std::string words =
                describing[k] ? movie->contradictedMxfSound(*movie->m_audio[k], *describing[k], frames) : std::string();
            if (words.empty())
                continue;
            if (movie->m_video.empty()) {
                std::fprintf(stderr, "Cindrax: in \"%s\", %s: it is left out\n", path.c_str(), words.c_str());
                *why = words;
                return false;
            }
            std::fprintf(stderr, "Cindrax: in \"%s\", the sound descriptor of sound track %zu %s: it is left out\n",
                         path.c_str(), k + 1, words.c_str() + std::strlen("its sound descriptor "));
            movie->m_audio.erase(movie->m_audio.begin() + static_cast<std::ptrdiff_t>(k));
        }
        describing.assign(movie->m_audio.size(), nullptr);
        return true;
    };
    if (movie->m_video.size() == 1 && movie->m_video[0]->mxf) {
        Track& track = *movie->m_video[0];
        track.klv = FramesByTheirPackets(movie->m_format, track.stream, path);
        if (!leaveOutContradictedSound(track.klv.get()))
            return false;
        if (track.klv) {
            long long claimed = track.stream->duration == AV_NOPTS_VALUE ? 0 : track.stream->duration;
            // FFmpeg's demuxer takes the stream's duration from its picture descriptor's container
            // duration; one short of the content packages the file holds is not believed over them.
            if (claimed > 0 && claimed == track.klv->containerDuration && claimed < track.klv->whole) {
                NoteOnce("Cindrax: in \"%s\", its picture descriptor gives its essence container a duration of %lld "
                         "edit units, where it holds %lld whole content packages: it is read as the %lld they hold\n",
                         path.c_str(), claimed, track.klv->whole, track.klv->whole);
                claimed = track.klv->whole;
            }
            track.listed = claimed > 0 ? std::min(claimed, track.klv->whole) : track.klv->whole;
            // Each open of the file (the scan's, each read's) finds the same damage: it is named once.
            for (const std::string& damage : track.klv->damage)
                NoteOnce("Cindrax: in \"%s\", %s: its frames are read from where their packets lie\n", path.c_str(),
                         damage.c_str());
            for (const std::string& lost : track.klv->lostElements)
                NoteOnce("Cindrax: in \"%s\", %s\n", path.c_str(), lost.c_str());
            for (auto& sound : movie->m_audio)
                movie->holdMxfSoundRate(*sound, *track.klv);
            for (auto& sound : movie->m_audio)
                movie->placeMxfSound(*sound, *track.klv);
            for (std::size_t k = 0; k < movie->m_audio.size(); ++k)
                movie->holdMxfSoundPastItsDescriptor(*movie->m_audio[k], *track.klv, k + 1);
            // A file that ends inside a packet, or holds fewer packets than its
            // header claims, is cut; a whole one lacks the frames of the packets
            // passed over, which are named above.
            if (track.klv->cut || track.klv->damage.empty())
                SayCut(path, claimed, track.listed);
            else if (track.listed < claimed)
                NoteOnce("Cindrax: \"%s\" holds %lld of the %lld frames its header claims: the packets passed over "
                         "held the others\n",
                         path.c_str(), track.listed, claimed);
        }
    }
    return leaveOutContradictedSound(nullptr);
}

// Takes the rate and the places of an MXF file's sound alone from its elements, and leaves out a sound track
// of no rate.
bool MovieReader::placeMxfSoundAlone(MovieReader* movie, const std::string& path, std::string* why,
                                     const MxfSoundLayout& layout)
{
    const std::vector<MxfSoundDescriptor>& descriptors = layout.descriptors;
    if (movie->m_video.empty() && movie->m_audio.size() == 1 && descriptors.size() == 1)
        movie->holdFrameWrappedSoundRate(*movie->m_audio.front(), layout, descriptors.front());
    if (movie->m_video.empty() && movie->m_audio.size() == 1 && std::strcmp(movie->m_format->iformat->name, "mxf") == 0)
        if (const std::string contradicted = movie->placeClipWrappedSound(*movie->m_audio.front());
            !contradicted.empty()) {
            std::fprintf(stderr, "Cindrax: in \"%s\", %s: it is left out\n", path.c_str(), contradicted.c_str());
            *why = contradicted;
            return false;
        }
    // A frame-wrapped track of sound alone whose walk finds an element damaged
    // is read from where its elements lie, the damaged one silent.
    if (movie->m_video.empty() && movie->m_audio.size() == 1 && movie->m_audio.front()->mxfSound.elements.empty() &&
        std::strcmp(movie->m_format->iformat->name, "mxf") == 0)
        if (MxfFrames walked; ReadMxfSoundElements(path, &walked)) {
            // Each open of the file (the scan's, each read's) finds the same damage: it is named once.
            for (const std::string& damage : walked.damage)
                NoteOnce("Cindrax: in \"%s\", %s\n", path.c_str(), damage.c_str());
            movie->placeMxfSoundElements(*movie->m_audio.front(), walked, walked.soundKeys.front());
        }
    // An MXF sound track whose rate neither its descriptor gives nor its
    // elements tell is left out in words.
    for (std::size_t k = movie->m_audio.size(); k-- > 0;)
        if (movie->m_audio[k]->stream->codecpar->sample_rate <= 0) {
            std::fprintf(stderr,
                         "Cindrax: in \"%s\", the sound descriptor of sound track %zu gives no sample rate, and its "
                         "sound elements tell none: it is left out\n",
                         path.c_str(), k + 1);
            movie->m_audio.erase(movie->m_audio.begin() + static_cast<std::ptrdiff_t>(k));
        }
    return true;
}

// Checks a QuickTime movie's picture tracks against their sample tables, edit lists and media headers.
bool MovieReader::checkMovPictureTables(MovieReader* movie, const std::string& path, std::string* why)
{
    if (std::strncmp(movie->m_format->iformat->name, "mov,", 4) == 0)
        for (auto& track : movie->m_video) {
            // A time-to-sample table that times fewer samples than the sample
            // table holds counts no pictures: FFmpeg times the rest by its last
            // step and decodes them all, so they are the sample table's.
            // Samples that two edits show lie in the index twice, and are counted once.
            AVStream* stream = track->stream;
            // A picture track without a table that places or times its samples
            // (a damaged box type, a box cut short) holds no pictures FFmpeg can be held to.
            if (const std::string lacks = MovTrackTableMissing(path, stream->id); !lacks.empty()) {
                *why = "its picture track lacks " + lacks;
                return false;
            }
            // A sample whose own bytes give it another size than its table is
            // not where or as long as the table says: its decoder would refuse it.
            if (const std::string misread = SampleSizeMisread(movie->m_format, stream, path); !misread.empty()) {
                *why = misread;
                return false;
            }
            // Pictures that their composition offsets show at one time are shown
            // before their references, which their decoder does not hold then.
            if (const std::string clash = MovCompositionClash(path, stream->id, IndexSamples(stream)); !clash.empty()) {
                *why = clash;
                return false;
            }
            const MovEdits edits = MovTrackEdits(path, stream->id);
            // A media time scale of 0, or one past the largest FFmpeg holds (it
            // reads the field as signed), places none of the pictures in time
            // (FFmpeg times them a second a tick, far from their sound).
            if (edits.mediaScale == 0) {
                *why = "the media header of its picture track gives a time scale of 0";
                return false;
            }
            if (edits.mediaScale > INT_MAX) {
                *why = "the media header of its picture track gives a time scale of " +
                       GroupedCount(static_cast<std::uint64_t>(edits.mediaScale)) + ", past the " +
                       GroupedCount(INT_MAX) + " ticks a second FFmpeg times pictures by";
                return false;
            }
            // A fragmented movie's fragments hold both tracks' packets of one span: a
            // picture time scale their sound does not bear out places the pictures
            // at another rate than they were made at, beside that much sound.
            if (!movie->m_audio.empty() && MovFragmentedSamples(path, stream->id) >= 0)
                if (const std::string outrun = FragmentedPicturesOutrunSound(stream, movie->m_audio.front()->stream);
                    !outrun.empty()) {
                    *why = outrun;
                    return false;
                }
            // A time-to-sample table that times more samples than the sample
            // sizes and chunks hold counts pictures the file has no bytes for
            // (a damaged count): the pictures are those the tables place.
            if (edits.held == 0 && stream->nb_frames > 0) {
                *why = "its time-to-sample table times " + GroupedCount(static_cast<std::uint64_t>(stream->nb_frames)) +
                       " pictures, but its sample sizes and chunks hold none";
                return false;
            }
            if (edits.held > 0 && stream->nb_frames > edits.held) {
                NoteOnce("Cindrax: the time-to-sample table of \"%s\" times %s pictures, but its sample sizes and "
                         "chunks hold %s: its pictures are those %s\n",
                         path.c_str(), GroupedCount(static_cast<std::uint64_t>(stream->nb_frames)).c_str(),
                         GroupedCount(static_cast<std::uint64_t>(edits.held)).c_str(),
                         GroupedCount(static_cast<std::uint64_t>(edits.held)).c_str());
                stream->nb_frames = edits.held;
            }
            if (const long long entries = IndexedSamples(stream); stream->nb_frames > 0 && entries > stream->nb_frames) {
                NoteOnce("Cindrax: the time-to-sample table of \"%s\" times %lld of its %lld pictures: the rest take "
                         "its last step\n",
                         path.c_str(), static_cast<long long>(stream->nb_frames), entries);
                stream->nb_frames = entries;
            }
            // Pictures timed far past what both the media header and the edit list
            // give are not where their edits show them: the table is damaged.
            if (edits.timedPastHeader) {
                char times[160];
                std::snprintf(times, sizeof times, "%.2f seconds, where its media header gives %.2f and its edit list "
                              "%.2f", edits.timedSeconds, edits.headerSeconds, edits.asked);
                *why = std::string("the time-to-sample table of its picture track times its pictures over ") + times;
                return false;
            }
            // An edit list that shows none of the pictures' media leaves the movie no frame to list.
            if (edits.showsNothing) {
                *why = "the edit list of its picture track shows none of its pictures";
                return false;
            }
            // Sample tables whose sizes FFmpeg refuses (a sample larger than it
            // reads) leave it no picture to read. A track without a time-to-sample
            // table is named by the rate FFmpeg stands in for it, in the words of
            // the picture format's check.
            if (avformat_index_get_entries_count(stream) == 0 && edits.timed >= 0 &&
                (stream->nb_frames > 0 || edits.held > 0)) {
                *why = "FFmpeg places none of the pictures its sample tables hold";
                return false;
            }
            // The index is the edit list's where the time-to-sample table times
            // the samples the sample size table holds (a table that claims more is
            // a damaged one, whose claim the host weighs against the file) and the
            // frames it lists last as long as the edits, each as far as the media
            // it starts in goes: a sample the demuxer left out as damaged is no
            // edit's, and fails the read that reaches it.
            // An edit shows every frame that starts before its end, the one it ends
            // inside too; one that starts inside a frame may show it or not.
            if (stream->nb_frames > 0 && edits.samples == stream->nb_frames && edits.seconds > 0 && track->rate() > 0) {
                const long long spanned = static_cast<long long>(std::ceil(edits.seconds * track->rate() - 1e-3));
                const long long presented = PresentedFrames(stream, true);
                track->editedIndex = presented == spanned || (edits.startsOffFrame && presented == spanned - 1);
            }
            if (edits.pastMedia && track->editedIndex)
                NoteOnce("Cindrax: the edit list of \"%s\" asks for %.2f seconds of its pictures' media, which holds "
                         "%.2f from where its edits start: its frames are the %lld it holds\n",
                         path.c_str(), edits.asked, edits.shown, PresentedFrames(stream, true));
            track->shownLeftOut = movie->leftOutButShown(*track);
            track->wholeFrames = WholeFramesOfMov(track->stream, path);
            track->fragmentedSamples = MovFragmentedSamples(path, stream->id);
            // A fragmented movie's header counts no samples: its frames are those its duration spans.
            long long claimed = PresentedFrames(stream, track->editedIndex) + track->shownLeftOut;
            if (claimed <= 0 && stream->duration > 0 && track->rate() > 0)
                claimed =
                    std::llround(static_cast<double>(stream->duration) * av_q2d(stream->time_base) * track->rate());
            SayCut(path, claimed, track->wholeFrames);
        }
    return true;
}

// Leaves out in words a QuickTime movie's sound tracks whose tables place or time none of their samples.
bool MovieReader::checkMovSoundTables(MovieReader* movie, const std::string& path, std::string* why)
{
    // A QuickTime sound track whose tables place none of its samples, or whose
    // header gives it no length, holds no sound to write beside the pictures: it
    // is left out in words rather than listed to fail.
    if (std::strncmp(movie->m_format->iformat->name, "mov,", 4) == 0) {
        for (std::size_t k = movie->m_audio.size(); k-- > 0;) {
            const Track& sound = *movie->m_audio[k];
            // Tables FFmpeg's demuxer takes for a broken header give it none of the track's samples.
            if (const std::string broken = MovTrackTablesBroken(path, sound.stream->id); !broken.empty()) {
                NoteOnce("Cindrax: in \"%s\", sound track %zu is left out: %s, and FFmpeg reads none of its samples\n",
                         path.c_str(), k + 1, broken.c_str());
                movie->m_audio.erase(movie->m_audio.begin() + static_cast<std::ptrdiff_t>(k));
                continue;
            }
            // A sample cut shorter than its own frame decodes to nothing.
            if (const std::string shortSample = MpegAudioSampleShort(path, sound.stream, k + 1);
                !shortSample.empty()) {
                NoteOnce("Cindrax: in \"%s\", %s: the sound track is left out\n", path.c_str(), shortSample.c_str());
                movie->m_audio.erase(movie->m_audio.begin() + static_cast<std::ptrdiff_t>(k));
                continue;
            }
            const bool placed = avformat_index_get_entries_count(sound.stream) > 0;
            // An edit list whose edits start past the media shows none of it, as FFmpeg decodes none.
            const MovEdits edits = MovTrackEdits(path, sound.stream->id);
            // Samples timed far past what both the media header and the edit list give are not in their places.
            const bool shown = !edits.startsPastMedia && !edits.timedPastHeader;
            // A movie of sound alone is as long as its edits ask: the sample frames
            // its coded frames decode to past them (a coder's padding past its
            // last step, or more) are counted.
            const double rate = sound.sourceRate;
            const int codedFrame = sound.stream->codecpar->frame_size;
            const double decodes =
                codedFrame > 0 && edits.held > 0
                    ? std::max(edits.heldSeconds, static_cast<double>(edits.held) * codedFrame / rate -
                                                      (edits.timedSeconds - edits.heldSeconds))
                    : edits.heldSeconds;
            if (placed && shown && movie->m_video.empty() && rate > 0 && (decodes - edits.asked) * rate >= 1)
                NoteOnce("Cindrax: in \"%s\", the edit list of sound track %zu shows %s of the %s sample frames "
                         "its media decodes to from where its edits start\n",
                         path.c_str(), k + 1,
                         GroupedCount(static_cast<std::uint64_t>(std::llround(edits.asked * rate))).c_str(),
                         GroupedCount(static_cast<std::uint64_t>(std::llround(decodes * rate))).c_str());
            if (placed && shown && movie->audioLength(sound) > 0)
                continue;
            // A media time scale far finer than the sound's rate (of those FFmpeg
            // reads) times its coded frames in no time: they last as long as they decode.
            const int frameSize = sound.stream->codecpar->frame_size;
            if (placed && shown && frameSize > 0 && sound.sourceRate > 0 && edits.mediaScale > sound.sourceRate &&
                edits.mediaScale <= INT_MAX) {
                const int packets = avformat_index_get_entries_count(sound.stream);
                movie->m_audio[k]->seconds = static_cast<double>(packets) * frameSize / sound.sourceRate;
                NoteOnce("Cindrax: in \"%s\", the media header of sound track %zu times its samples in no time: "
                         "they are the %d coded frames of %d sample frames each it holds\n",
                         path.c_str(), k + 1, packets, frameSize);
                continue;
            }
            const char* lack = !placed  ? "the sample tables place none of the samples"
                               : edits.timedPastHeader
                                   ? "the time-to-sample table times the samples far past its media header and edit list"
                               : !shown ? "the edit list shows none of the samples"
                                        : "the header gives no length to the samples";
            NoteOnce("Cindrax: in \"%s\", %s of sound track %zu: it is left out\n", path.c_str(), lack, k + 1);
            movie->m_audio.erase(movie->m_audio.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (movie->m_video.empty() && movie->m_audio.empty()) {
            *why = "it holds no picture or sound track FFmpeg reads";
            return false;
        }
        // A fragmented movie read as sound alone whose fragments hold the samples
        // of a track it reads as neither (a damaged box of its movie box hides its
        // picture track) would be listed without them, as long as the hidden track.
        if (movie->m_video.empty())
            for (const auto& [id, samples] : MovFragmentTracks(path)) {
                bool read = false;
                for (const auto& sound : movie->m_audio)
                    read = read || sound->stream->id == id;
                if (!read) {
                    *why = "its fragments hold " + GroupedCount(samples) + (samples == 1 ? " sample" : " samples") +
                           " of track " + std::to_string(id) +
                           ", which its movie box gives no picture or sound track that can be read";
                    return false;
                }
            }
        for (auto& sound : movie->m_audio)
            sound->readRate = movie->m_audio.front()->sourceRate;
    }
    return true;
}

// Counts a program stream's pictures, their stamps and the gaps between them, and places its sound by them.
bool MovieReader::countStampedPictures(MovieReader* movie, const std::string& path, std::string* why, bool guessed,
                                       bool spanOfStamps)
{
    // The first picture track's stamps as its pictures are shown, where they are counted.
    std::vector<long long> shownStamps;
    for (auto& track : movie->m_video)
        if (spanOfStamps && track->stream->nb_frames <= 0) {
            PacketCount count;
            if (!movie->countPackets(*track, &count))
                continue;
            track->packets = count.packets;
            if (track == movie->m_video.front())
                shownStamps = count.shownStamps;
            track->undecodable = count.undecodable;
            track->shownRate = AVRational{count.shownRateNum, count.shownRateDen};
            if (count.shown)
                track->firstShown = count.firstShown;
            // A join of trims whose sound starts before their pictures leaves
            // stamps with no picture between the parts.
            const double rate = track->rate();
            const double tick = av_q2d(track->stream->time_base);
            if (rate > 0 && tick > 0) {
                const auto frame = std::llround(1.0 / rate / tick);
                std::vector<long long>& stamps = count.shownStamps;
                // A picture's stamp far from all the others (one damaged byte moves
                // it hours) cannot number or place it: the pictures are numbered as
                // they come out of the decoder from the first byte on, and placed,
                // their gaps too, by the others' stamps.
                if (const std::vector<long long> lone = DropFarStamps(stamps, std::llround(1.0 / tick));
                    !lone.empty()) {
                    track->counted = count.packets - count.undecodable;
                    const bool firstLone =
                        count.shown && std::find(lone.begin(), lone.end(), count.firstStamp) != lone.end();
                    track->firstShown = stamps.front() - (firstLone ? frame : 0);
                    NoteOnce("Cindrax: %zu pictures of \"%s\" are stamped further from the others than they all last, "
                             "the first %.3f s from them: the stamps are damaged, and the pictures are taken in the "
                             "order they decode, placed by the others' stamps\n",
                             lone.size(), path.c_str(),
                             static_cast<double>(std::min(std::llabs(lone.front() - stamps.front()),
                                                          std::llabs(lone.front() - stamps.back()))) *
                                 tick);
                }
                for (std::size_t i = 1; i < stamps.size(); ++i)
                    if (static_cast<double>(stamps[i] - stamps[i - 1] - frame) * tick >= kGapSeconds)
                        track->pictureGaps.push_back({stamps[i - 1] + frame, stamps[i], static_cast<long long>(i)});
            }
        }
    movie->placeSoundJoins(shownStamps);
    movie->cutSoundAtPictureGaps();
    // The sound packets' spans serve the cuts alone.
    for (auto& track : movie->m_audio)
        std::vector<Track::SoundSpan>().swap(track->spans);
    for (auto& track : movie->m_video)
        if (guessed && track->stream->nb_frames <= 0 && track->stream->duration == AV_NOPTS_VALUE &&
            !movie->countFrames(*track)) {
            *why = "FFmpeg cannot count the frames of its picture track";
            return false;
        }
    return true;
}

// Names what the pictures' side data and first pictures tell, and leaves out a movie none of whose pictures
// decode.
bool MovieReader::checkFirstPictures(MovieReader* movie, const std::string& path, std::string* why, int* readError,
                                     bool spanOfStamps)
{
    // A picture track whose display matrix turns its pictures (a phone's, held
    // upright) is written as it is coded, which players do not show.
    for (const auto& track : movie->m_video) {
        std::size_t bytes = 0;
        const std::uint8_t* matrix = av_stream_get_side_data(track->stream, AV_PKT_DATA_DISPLAYMATRIX, &bytes);
        const double angle = matrix && bytes >= 9 * sizeof(std::int32_t)
                                 ? av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix))
                                 : 0.0;
        const long clockwise = std::isfinite(angle) ? ((std::lround(-angle) % 360) + 360) % 360 : 0;
        if (clockwise != 0)
            NoteOnce("Cindrax: the display matrix of \"%s\" turns its pictures clockwise: players show it turned "
                     "%ld\u00b0; written as coded\n",
                     path.c_str(), clockwise);
    }
    for (const auto& track : movie->m_video)
        if (track->undecodable > 0)
            NoteOnce("Cindrax: in \"%s\", %lld pictures at its start refer to pictures the file does not hold: they "
                     "cannot be decoded and are left out\n",
                     path.c_str(), track->undecodable);
    // A QuickTime picture track of a fragmented movie (whose fragments FFmpeg
    // reads as it reads its packets), or whose index as opened places fewer
    // samples than its frames (tables or a movie box cut short of what places
    // them), is listed only where a picture of it decodes from the packets
    // FFmpeg reads. A track of a rate no picture track runs at (more than a
    // thousand frames a second: its tables lost) is left to the scan, which
    // names that rate.
    if (std::strncmp(movie->m_format->iformat->name, "mov,", 4) == 0)
        for (std::size_t k = 0; k < movie->m_video.size(); ++k) {
            VideoInfo info;
            Track& track = *movie->m_video[k];
            if (movie->Video(static_cast<int>(k), &info) && info.rate <= 1000.0 &&
                (track.fragmentedSamples >= 0 || avformat_index_get_entries_count(track.stream) < info.frames) &&
                !movie->firstPicture(track, false)) {
                *readError = movie->m_readError.load();
                *why = "none of its pictures can be decoded";
                return false;
            }
        }
    // A program stream's frame whose picture cannot be decoded (a damaged one
    // that its decoder gives nothing for) shows the picture before it, as a
    // damaged unit of an indexed file does; a stream none of whose pictures
    // decodes has nothing to show.
    for (auto& track : movie->m_video)
        if (spanOfStamps && track->packets >= 0) {
            track->lastShown = av_frame_alloc();
            if (!track->lastShown || !movie->firstPicture(*track)) {
                *readError = movie->m_readError.load();
                *why = "none of its pictures can be decoded";
                return false;
            }
        }
    return true;
}

std::unique_ptr<MovieReader> MovieReader::Open(const std::string& path, int* readError, std::string* why)
{
    // The checks below each walk the movie box's tables: it is read once for them all.
    const MovieBoxHeld heldBox;
    *readError = 0;
    why->clear();
    std::unique_ptr<MovieReader> movie(new MovieReader());
    int opened = 0;
    if (!OpenMovieFile(&movie->m_format, path, &opened)) {
        // FFmpeg answers a table too large for it to hold as the want of
        // memory, which is the file's damage, not the machine's.
        if (opened == AVERROR(ENOMEM)) {
            if (std::string claim = MovTableClaimPastFile(path); !claim.empty()) {
                *why = claim;
                return nullptr;
            }
        }
        *readError = SystemErrorOf(opened);
        // A QuickTime movie cut off before its index is named by what it lacks,
        // an OP-Atom file whose damaged picture element is not mended by its damage.
        if (opened == AVERROR_INVALIDDATA && MovieBoxMissing(path))
            *why = "its movie index (moov) is missing";
        else if (std::string unplaced = opened == AVERROR_INVALIDDATA ? MxfClipWrappedUnplaced(path) : std::string();
                 !unplaced.empty())
            *why = std::move(unplaced);
        else
            *why = "FFmpeg cannot open it: " + ErrorText(opened);
        return nullptr;
    }
    movie->m_path = path;
    if (const int found = avformat_find_stream_info(movie->m_format, nullptr); found < 0) {
        *readError = ReadErrorOf(movie->m_format, found);
        *why = "FFmpeg cannot read its streams: " + ErrorText(found);
        return nullptr;
    }
    if (!listTracks(movie.get(), path, why))
        return nullptr;
    const bool mxf = std::strcmp(movie->m_format->iformat->name, "mxf") == 0;
    // Each MXF sound track's descriptor: the one of its place where the header
    // describes as many, else the first contradicted one of its channels.
    const MxfSoundLayout layout = mxf && !movie->m_audio.empty() ? ReadMxfSoundLayout(path) : MxfSoundLayout();
    if (!walkMxfPackets(movie.get(), path, why, layout.descriptors))
        return nullptr;
    if (!placeMxfSoundAlone(movie.get(), path, why, layout))
        return nullptr;
    if (movie->m_video.empty() && movie->m_audio.empty()) {
        *why = "it holds no picture or sound track FFmpeg reads";
        return nullptr;
    }
    for (auto& sound : movie->m_audio)
        sound->readRate = movie->m_audio.front()->sourceRate;
    // A clip-wrapped track's header that claims more frames than its essence
    // packet holds is held to the packet; one that claims fewer says so, as the
    // frames after its duration are left out.
    if (movie->m_video.size() == 1 && movie->m_video[0]->mxf && !movie->m_video[0]->klv) {
        AVStream* stream = movie->m_video[0]->stream;
        const long long claimed = stream->duration == AV_NOPTS_VALUE ? 0 : stream->duration;
        if (const long long held = ClipWrappedFrames(movie->m_format, stream); held > 0 && held < claimed) {
            NoteOnce("Cindrax: the header of \"%s\" claims %lld frames, but its essence holds %lld of them\n",
                     path.c_str(), claimed, held);
            stream->duration = held;
        } else if (held > claimed && claimed > 0) {
            NoteOnce("Cindrax: the header of \"%s\" claims %lld frames, but its essence holds %lld: the %lld after "
                     "its duration are left out\n",
                     path.c_str(), claimed, held, held - claimed);
        }
    }
    // Samples that its tables place where no sample can lie (over another
    // chunk, outside the media data) are not the movie's: it is left out in those words.
    if (std::strncmp(movie->m_format->iformat->name, "mov,", 4) == 0) {
        AVFormatContext* format = movie->m_format;
        const bool fragmented = !MovFragmentTracks(path).empty();
        const auto misplacedWithout = [&path, format, fragmented](const std::vector<int>& passedOver,
                                                                  const std::vector<int>& silentPastEnd) {
            const std::string chunks = MovChunksMisplaced(path, passedOver, silentPastEnd);
            if (!chunks.empty())
                return chunks;
            const std::string overlap = IndexedSamplesOverlap(format, passedOver);
            return overlap.empty() && fragmented ? IndexedSoundPastEnd(format, passedOver) : overlap;
        };
        std::string misplaced = misplacedWithout({}, {});
        if (!misplaced.empty() && !movie->m_video.empty())
            misplaced = movie->leaveOutMisplacedSound(misplacedWithout);
        if (!misplaced.empty()) {
            *why = misplaced;
            return nullptr;
        }
    }
    if (!checkMovPictureTables(movie.get(), path, why))
        return nullptr;
    for (const auto& track : movie->m_video)
        if (track->klv ? track->listed == 0
                       : track->wholeFrames == 0 || !LastFrameIsInTheFile(movie->m_format, track->stream)) {
            const AVStream* stream = track->stream;
            const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
            const double rate =
                stream->avg_frame_rate.num > 0 ? av_q2d(stream->avg_frame_rate) : av_q2d(stream->r_frame_rate);
            char claim[128];
            const long long frames = rate > 0 ? std::llround(seconds * rate) : 0;
            if (frames == 1)
                std::snprintf(claim, sizeof claim, "1 frame, but the file ends inside it");
            else if (rate > 0)
                std::snprintf(claim, sizeof claim, "%lld frames, but the file ends before the last of them", frames);
            else
                std::snprintf(claim, sizeof claim, "%.2f seconds of frames, but the file ends before the last of them",
                              seconds);
            *why = std::string("its index claims ") + claim + ": the rest of it is missing";
            return nullptr;
        }
    // A program stream's durations are estimated from the time stamps of its last
    // packets as they lie in the file, one packet may carry several sound frames,
    // a joined stream's parts may differ in rate and one damaged stamp moves the
    // estimate anywhere: each sound track's packets are read through instead.
    if (movie->m_format->duration_estimation_method == AVFMT_DURATION_FROM_PTS && !movie->m_audio.empty())
        movie->surveySound();
    for (auto& track : movie->m_audio)
        movie->IndexedPcmEnd(*track);
    if (!checkMovSoundTables(movie.get(), path, why))
        return nullptr;
    // An elementary stream tells neither its frame count nor its duration (at
    // most a guess from its bit rate): its frames are counted, packet by packet.
    const bool guessed =
        movie->m_format->duration <= 0 || movie->m_format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    // A program stream's duration is the span of its time stamps, which may end at
    // the last frame's stamp rather than at its end: its packets are counted too.
    const bool spanOfStamps = movie->m_format->duration_estimation_method == AVFMT_DURATION_FROM_PTS;
    if (!countStampedPictures(movie.get(), path, why, guessed, spanOfStamps))
        return nullptr;
    if (!checkFirstPictures(movie.get(), path, why, readError, spanOfStamps))
        return nullptr;
    return movie;
}

namespace {

// The calls after the end of a file that a decoder's threads may still hand frames out in.
constexpr int kDrainedCalls = 64;

} // namespace

bool MovieReader::firstPicture(Track& t, bool keep)
{
    Track probe;
    probe.stream = t.stream;
    if (!openDecoder(probe))
        return false;
    // A packet its decoder refuses, or a picture it fails, is passed over: the picture after
    // it may decode. Each call reads on, and once the file is read the frames its threads
    // still hold come out one a call.
    for (int drained = 0;;) {
        probe.refused = false;
        if (nextFrame(probe))
            break;
        if (m_readError.load() != 0 || (probe.draining && ++drained > kDrainedCalls))
            return false;
    }
    if (!keep)
        return true;
    av_frame_unref(t.lastShown);
    t.lastShownNumber = -1;
    return av_frame_ref(t.lastShown, probe.frame) >= 0;
}

bool MovieReader::rewindTrack(Track& t, bool anySample)
{
    // A movie read by its index starts again, where asked, at the track's first
    // sample, key frame or not: an index whose key frames are damaged may list
    // none before a frame that the seek to it then passes.
    const bool byByte = !(t.demuxer->iformat->flags & AVFMT_NO_BYTE_SEEK);
    if (byByte ? av_seek_frame(t.demuxer, -1, 0, AVSEEK_FLAG_BYTE) < 0
               : !anySample || av_seek_frame(t.demuxer, t.stream->index, t.startPts(),
                                             AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(t.codec);
    t.draining = false;
    t.current = -1;
    return true;
}

namespace {

// Packets whose stamps follow on from one another by their samples.
struct StampRun {
    std::size_t first = 0, last = 0; // the packets, `last` past them
    double start = 0, end = 0;       // seconds: the first stamp, and the last one with its samples
    double seconds = 0;              // what its samples last
};

// The stamps of a track's packets follow on from the samples before them
// within a few hundredths of a millisecond, and within a few milliseconds at a
// join of parts at two rates, whose first frame at the new rate its parser
// times at the old one; a gap or a damaged stamp puts one further off than
// half a packet, or than this where packets are short.
constexpr double kStampSlack = 0.0005;
// A run at either end of a track shorter than this, and than the run beside
// it, is one or two packets under a damaged stamp, not a part of the sound.
constexpr double kShortRun = 0.5;

// The seconds a track's runs of stamps last as its reads give them, each run
// from where the samples before it reach, or from its own start after a gap,
// each as long as `length` gives it; `gapped` says whether there is a gap,
// and `after`, where given, takes the runs that start after one.
template <typename Length>
double RunsWithTheirGaps(const std::vector<StampRun>& runs, Length length, bool* gapped,
                         std::vector<std::size_t>* after = nullptr)
{
    *gapped = false;
    if (runs.empty())
        return 0;
    double reach = runs.front().start;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (k > 0 && runs[k].start - reach >= kGapSeconds) {
            reach = runs[k].start;
            *gapped = true;
            if (after)
                after->push_back(k);
        }
        reach += length(runs[k]);
    }
    return reach - runs.front().start;
}

bool IsPcm(AVCodecID codec)
{
    return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT;
}

// The channels an AC-3 or E-AC-3 sync frame's header codes (its coding mode and
// low-frequency bit), which a joined stream's parts may change; 0 for a packet
// that does not open with one.
int CodedFrameChannels(AVCodecID codec, const std::uint8_t* data, int size)
{
    if ((codec != AV_CODEC_ID_AC3 && codec != AV_CODEC_ID_EAC3) || !data || size < 8 || data[0] != 0x0B ||
        data[1] != 0x77)
        return 0;
    static constexpr int kModeChannels[] = {2, 1, 2, 3, 3, 4, 4, 5};
    // E-AC-3 (a stream number above 10) gives the mode and the bit in its fifth byte.
    if ((data[5] >> 3) > 10)
        return kModeChannels[(data[4] >> 1) & 7] + (data[4] & 1);
    // AC-3: the mode's 3 bits, the levels that mode codes, then the bit.
    const int mode = data[6] >> 5;
    int bit = 3;
    if ((mode & 1) && mode != 1)
        bit += 2;
    if (mode & 4)
        bit += 2;
    if (mode == 2)
        bit += 2;
    return kModeChannels[mode] + (((data[6] << 8 | data[7]) >> (15 - bit)) & 1);
}

// The rate an MPEG audio or an AC-3 or E-AC-3 sync frame's header codes,
// which a joined stream's parts may change; 0 for a packet that does not open
// with one.
int CodedFrameRate(AVCodecID codec, const std::uint8_t* data, int size)
{
    if (!data || size < 5)
        return 0;
    if (codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3) {
        static constexpr int kMpeg1Rates[] = {44100, 48000, 32000};
        const int version = (data[1] >> 3) & 3, index = (data[2] >> 2) & 3;
        if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0 || version == 1 || index == 3)
            return 0;
        // MPEG-1, MPEG-2 at half its rates, MPEG-2.5 at a quarter.
        return kMpeg1Rates[index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    }
    if ((codec != AV_CODEC_ID_AC3 && codec != AV_CODEC_ID_EAC3) || data[0] != 0x0B || data[1] != 0x77)
        return 0;
    static constexpr int kAc3Rates[] = {48000, 44100, 32000};
    const int code = data[4] >> 6;
    // E-AC-3 (a stream number above 10) codes its reduced rates by a second code.
    if (size >= 6 && (data[5] >> 3) > 10 && code == 3)
        return ((data[4] >> 4) & 3) == 3 ? 0 : kAc3Rates[(data[4] >> 4) & 3] / 2;
    return code == 3 ? 0 : kAc3Rates[code];
}

// The rate of the sound frame just decoded: its decoder's, which the MPEG audio
// decoder sets from the frame's header only once the frame is decoded, so that
// the first frame at a new rate carries the rate of the one before it.
int DecodedRate(const AVCodecContext* codec, const AVFrame* frame)
{
    return codec->sample_rate > 0 ? codec->sample_rate : frame->sample_rate;
}

// The runs of stamps of a track's packets, a run whose stamps are damaged moved
// to where the running sample count of its neighbours puts it; `stamps` (each
// packet's, as it stands) gets the stamp each damaged one is given instead.
std::vector<StampRun> SoundRuns(const std::vector<SoundPacket>& packets, AVRational base,
                                std::vector<long long>& stamps)
{
    std::vector<StampRun> runs;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const SoundPacket& p = packets[i];
        if (p.pts != AV_NOPTS_VALUE) {
            const double at = static_cast<double>(p.pts) * av_q2d(base);
            const double slack = std::max(kStampSlack, i > 0 ? packets[i - 1].seconds / 2 : 0.0);
            if (runs.empty() || std::fabs(at - runs.back().end) > slack)
                runs.push_back({i, i, at, at, 0});
            runs.back().end = at;
        }
        if (runs.empty())
            continue;
        runs.back().last = i + 1;
        runs.back().end += p.seconds;
        runs.back().seconds += p.seconds;
    }
    const std::size_t n = runs.size();
    for (std::size_t k = 0; k < n && n > 1; ++k) {
        StampRun& run = runs[k];
        // Inside the track, a run whose neighbours follow on from each other
        // through its samples is misplaced by its own stamps; at an end, a short one.
        const bool damaged =
            k > 0 && k + 1 < n
                ? std::fabs(runs[k - 1].end + run.seconds - runs[k + 1].start) <= kStampSlack
                : run.seconds < kShortRun && run.seconds < runs[k == 0 ? 1 : k - 1].seconds;
        if (!damaged)
            continue;
        const double start = k == 0 ? runs[1].start - run.seconds : runs[k - 1].end;
        const long long shift = std::llround((start - run.start) / av_q2d(base));
        for (std::size_t i = run.first; i < run.last; ++i)
            if (packets[i].pts != AV_NOPTS_VALUE)
                stamps[i] = packets[i].pts + shift;
        run.end += start - run.start;
        run.start = start;
    }
    return runs;
}

// A stamp further off the one its neighbours' samples give it than a few ticks
// (the parser's rounding of the stamps it gives a packet's later frames) is damaged.
constexpr long long kStampTicksSlack = 2;

// The first stamps of the track's first run that lie off where most of its
// stamps, each less the samples before it, put them (a damaged first stamp a
// part of a frame off, which the parser hands on to the frames of its packet):
// `stamps` gets the stamp each such one is given instead, and the run starts
// where its first stamp is put.
void MendLeadingStamps(const std::vector<SoundPacket>& packets, StampRun& run, AVRational base,
                       std::vector<long long>& stamps)
{
    // The run's start as each of its first stamps gives it, in ticks.
    constexpr std::size_t kMostStamps = 64;
    std::vector<long long> starts;
    std::vector<long long> expected(run.last - run.first, AV_NOPTS_VALUE);
    double elapsed = 0;
    for (std::size_t i = run.first; i < run.last && starts.size() < kMostStamps; ++i) {
        if (packets[i].pts != AV_NOPTS_VALUE)
            starts.push_back(stamps[i] - std::llround(elapsed / av_q2d(base)));
        elapsed += packets[i].seconds;
    }
    if (starts.size() < 3)
        return;
    std::vector<long long> sorted = starts;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const long long start = sorted[sorted.size() / 2];
    elapsed = 0;
    // Each off stamp's packet and the stamp it is given.
    std::vector<std::pair<std::size_t, long long>> leading;
    for (std::size_t i = run.first; i < run.last; ++i) {
        const long long ticks = std::llround(elapsed / av_q2d(base));
        elapsed += packets[i].seconds;
        if (packets[i].pts == AV_NOPTS_VALUE)
            continue;
        if (std::llabs(stamps[i] - (start + ticks)) <= kStampTicksSlack)
            break;
        leading.emplace_back(i, start + ticks);
    }
    // Most of the run's first stamps agree, else none of them is taken for damaged;
    // and the parser hands a damaged stamp on to the frames of its own packet
    // alone: the frames of more packets that lie off together are a part of a
    // join whose stamps step off the part after it by less than the runs split at.
    if (leading.empty() || leading.size() * 2 >= starts.size() ||
        std::any_of(leading.begin(), leading.end(), [&](const std::pair<std::size_t, long long>& off) {
            return packets[off.first].place.anchor != packets[leading.front().first].place.anchor;
        }))
        return;
    for (const auto& [packet, stamp] : leading)
        stamps[packet] = stamp;
    if (leading.front().first == run.first)
        run.start = static_cast<double>(leading.front().second) * av_q2d(base);
}

// The stamps inside a run that lie off where the stamps before and after them,
// through the samples between, put them (a damaged stamp a part of a frame off,
// which the parser hands on to the frames of its packet), mended at any size:
// `stamps` gets the stamp its neighbours give each. Stamps off by one amount up
// to the run's end, or up to stamps that do not follow on from those before
// them, are the sound's own and stay.
void MendStampsInside(const std::vector<SoundPacket>& packets, const StampRun& run, AVRational base,
                      std::vector<long long>& stamps)
{
    // Seconds of samples before each packet of the run.
    std::vector<double> before(run.last - run.first + 1, 0.0);
    for (std::size_t i = run.first; i < run.last; ++i)
        before[i - run.first + 1] = before[i - run.first] + packets[i].seconds;
    const auto ticks = [&](std::size_t from, std::size_t to) {
        return std::llround((before[to - run.first] - before[from - run.first]) / av_q2d(base));
    };
    std::size_t good = run.last;
    for (std::size_t i = run.first; i < run.last; ++i) {
        if (packets[i].pts == AV_NOPTS_VALUE)
            continue;
        if (good == run.last) {
            good = i;
            continue;
        }
        const long long from = stamps[good];
        const long long off = stamps[i] - (from + ticks(good, i));
        if (std::llabs(off) <= kStampTicksSlack) {
            good = i;
            continue;
        }
        // The stamps as far off as this one, and the first one after them.
        std::size_t next = i + 1;
        for (; next < run.last; ++next)
            if (packets[next].pts != AV_NOPTS_VALUE &&
                std::llabs(stamps[next] - (from + ticks(good, next)) - off) > kStampTicksSlack)
                break;
        const bool between = next < run.last &&
                             std::llabs(stamps[next] - (from + ticks(good, next))) <= kStampTicksSlack;
        // The stamps of the run's last packet (the frames its parser stamps from
        // it) less than half a frame off are damaged too: no stamp follows to
        // confirm them, and sound is not moved by a part of a frame.
        const bool last = next == run.last &&
                          std::llabs(off) < std::llround(packets[i].seconds / 2 / av_q2d(base)) &&
                          std::all_of(packets.begin() + static_cast<std::ptrdiff_t>(i), packets.begin() +
                                          static_cast<std::ptrdiff_t>(run.last),
                                      [&](const SoundPacket& p) { return p.place.anchor == packets[i].place.anchor; });
        if (!between && !last) {
            good = i;
            continue;
        }
        for (std::size_t k = i; k < next; ++k)
            if (packets[k].pts != AV_NOPTS_VALUE)
                stamps[k] = from + ticks(good, k);
        good = next;
        i = next;
    }
}

// The rates a DVD or Blu-ray PCM packet's header can give.
constexpr int kPcmHeaderRates[] = {32000, 44100, 48000, 96000, 192000};
// A step of a PCM track's stamps from one packet to the next further off the
// samples it holds than this part is at another rate, not the stamps' rounding
// to their ticks (a tenth of a percent of a DVD packet's step).
constexpr double kRateSlack = 0.02;
// A run of steps at another rate is a part of the sound from this many steps
// on; fewer are a packet a stamp leaves out or a damaged stamp.
constexpr std::size_t kRateRunSteps = 8;
// The rate a run's stamps give is taken where its steps' samples over their
// span come within this part of it.
constexpr double kRateExact = 0.005;
// A DVD PCM packet's stamp may be that of the first of its audio frames (each
// a 600th of a second) that starts in it, as mplex stamps them, rather than
// of its first sample: a step then lies up to one audio frame off its samples.
constexpr double kPcmAudioFrameSeconds = 1.0 / 600;

// The runs of a PCM track's packets whose stamps step by another rate than
// their headers give their samples, with the rate the stamps give.
std::vector<StampedRate> StampedRates(const std::vector<SoundPacket>& packets, AVRational base)
{
    // Each step from a stamped packet to the next, with the rate of its samples
    // over the span: the header's where they agree, a header's rate that fits,
    // 0 where none does, -1 where the step tells none.
    struct Step {
        std::size_t packet = 0;
        long long samples = 0;
        double seconds = 0;
        int rate = -1;
    };
    std::vector<Step> steps;
    const auto fits = [](double rate, int to) { return std::fabs(rate / to - 1) <= kRateSlack; };
    for (std::size_t i = 0, from = packets.size(); i <= packets.size(); ++i) {
        if (i < packets.size() && packets[i].pts == AV_NOPTS_VALUE)
            continue;
        if (from < packets.size()) {
            Step step{from, 0, 0, -1};
            for (std::size_t k = from; k < i; ++k)
                step.samples += packets[k].samples;
            const int header = packets[from].rate;
            if (i < packets.size())
                step.seconds = static_cast<double>(packets[i].pts - packets[from].pts) * av_q2d(base);
            if (step.seconds > 0 && step.samples > 0 && header > 0) {
                const double rate = static_cast<double>(step.samples) / step.seconds;
                // A step an audio frame off its samples at the header's rate is
                // the header's, where no rate a header can give fits it closer.
                const auto framesOff = [&](int to) {
                    return std::fabs(step.seconds - static_cast<double>(step.samples) / to) <=
                           kPcmAudioFrameSeconds + kRateSlack * step.seconds;
                };
                step.rate = 0;
                if (fits(rate, header))
                    step.rate = header;
                else
                    for (const int pcm : kPcmHeaderRates)
                        if (fits(rate, pcm))
                            step.rate = pcm;
                if (step.rate == 0 && framesOff(header))
                    step.rate = header;
            }
            steps.push_back(step);
        }
        from = i;
    }
    // Runs of steps at one rate; a short one, or one that tells no rate, is
    // taken at the rate of the long one after it (before it at the end): a
    // part's first packets step unevenly, as its muxer stamped them.
    struct Run {
        std::size_t first = 0, last = 0; // steps, `last` past them
        int rate = -1;
    };
    std::vector<Run> runs;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (runs.empty() || runs.back().rate != steps[k].rate)
            runs.push_back({k, k, steps[k].rate});
        runs.back().last = k + 1;
    }
    const auto clear = [](const Run& run) { return run.rate >= 0 && run.last - run.first >= kRateRunSteps; };
    const auto lastClear = std::find_if(runs.rbegin(), runs.rend(), clear);
    int next = lastClear != runs.rend() ? lastClear->rate : -1;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (!clear(*run))
            run->rate = next;
        next = run->rate;
    }
    std::vector<Run> merged;
    for (const Run* run = runs.data(); run != runs.data() + runs.size(); ++run) {
        if (!merged.empty() && merged.back().rate == run->rate)
            merged.back().last = run->last;
        else
            merged.push_back(*run);
    }
    std::vector<StampedRate> stamped;
    for (const Run& run : merged) {
        const Step& first = steps[run.first];
        const bool final = &run == &merged.back();
        const int header = packets[first.packet].rate;
        if (run.rate < 0 || run.rate == header)
            continue;
        // The rate is taken where the steps at it give it exactly, whatever a
        // step where a stamp is missing or damaged gives.
        long long samples = 0;
        double seconds = 0;
        for (std::size_t k = run.first; k < run.last; ++k)
            if (steps[k].rate == run.rate) {
                samples += steps[k].samples;
                seconds += steps[k].seconds;
            }
        StampedRate rate{packets[first.packet].pts, final ? LLONG_MAX : packets[steps[run.last - 1].packet].pts,
                         packets[first.packet].at,
                         static_cast<double>(packets[first.packet].pts) * av_q2d(base), header, 0, false};
        if (run.rate > 0 && seconds > 0 && std::fabs(samples / seconds / run.rate - 1) <= kRateExact)
            rate.rate = run.rate;
        stamped.push_back(rate);
    }
    return stamped;
}

// A stamp further from where the sound lies (the pictures' stamps, or without
// pictures where most of the track's stamps put its first sample) than all of
// its packets' samples last cannot be its place: one damaged byte of a stamp
// moves it hours, and a gap of silence that long would be written for it. Each
// such stamp is given the one that the nearest good stamp before it (after
// it, at the track's start), through the samples between, puts it at; the
// packets mended are counted in `mended`, the first of them in `first`.
// The packets whose stamps' step past their samples a damaged stamp's mend follows.
constexpr std::size_t kSteppingPackets = 8;

void MendFarStamps(std::vector<SoundPacket>& packets, AVRational base, long long from, long long to,
                   std::size_t* mended, std::size_t* first)
{
    *mended = 0;
    const double tick = av_q2d(base);
    double seconds = 0;
    for (const SoundPacket& p : packets)
        seconds += p.seconds;
    const auto slack = std::llround((seconds + 1.0) / tick);
    const auto far = [&](long long pts) { return pts != AV_NOPTS_VALUE && (pts < from - slack || pts > to + slack); };
    std::size_t good = 0;
    while (good < packets.size() && (packets[good].pts == AV_NOPTS_VALUE || far(packets[good].pts)))
        ++good;
    if (good == packets.size())
        return;
    const auto mend = [&](std::size_t i, long long stamp) {
        if (*mended == 0 || i < *first)
            *first = i;
        ++*mended;
        packets[i].pts = stamp;
    };
    // A PCM packet's stamp is that of the first frame its muxer began in it
    // (DVD's), which may run ahead of its samples by a steady step a packet: a
    // damaged one is put where its good neighbours' stamps, stepping on from
    // one another as they do, put it. The step of coded frames' stamps is none.
    const auto step = [&](std::size_t from, bool after) {
        std::vector<double> steps;
        for (std::size_t k = from; steps.size() < kSteppingPackets; k = after ? k + 1 : k - 1) {
            if (after ? k + 1 >= packets.size() : k == 0)
                break;
            const SoundPacket& a = packets[after ? k : k - 1];
            const SoundPacket& b = packets[after ? k + 1 : k];
            if (a.samples <= 0 || b.samples <= 0 || a.pts == AV_NOPTS_VALUE || b.pts == AV_NOPTS_VALUE ||
                far(a.pts) || far(b.pts))
                break;
            steps.push_back(static_cast<double>(b.pts - a.pts) * tick - a.seconds);
        }
        if (steps.size() < kSteppingPackets / 2)
            return 0.0;
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
        return steps[steps.size() / 2];
    };
    // Stamps of the first audio frame that starts in each packet, the frames
    // counted from the track's first sample (a DVD audio frame, a 600th of a
    // second, as mplex stamps them, or FFmpeg's encoder's frame, of the first
    // packet's samples, of the first step of its stamps, or the most samples
    // that every step of its good stamps holds a whole count of), lie off the
    // samples before them by less than a frame: where the good stamps after
    // the damaged ones all put the track's start at one tick so read, each
    // damaged stamp is that of its packet's first frame. A frame starts in the
    // packet that holds its first byte.
    std::vector<double> samplesBefore(packets.size());
    double samples = 0;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        samplesBefore[k] = samples;
        samples += packets[k].bytesSamples > 0 ? packets[k].bytesSamples
                                               : static_cast<double>(std::max(0LL, packets[k].samples));
    }
    const int rate = packets[good].rate;
    long long frameSamples = 0;
    const auto frameAt = [&](std::size_t k) {
        const double frames = std::ceil(samplesBefore[k] / static_cast<double>(frameSamples) - 1e-6);
        return frames * static_cast<double>(frameSamples) / rate;
    };
    double start = 0;
    bool framed = false;
    const long long stepped =
        good + 1 < packets.size() && packets[good + 1].pts != AV_NOPTS_VALUE && !far(packets[good + 1].pts)
            ? std::llround(static_cast<double>(packets[good + 1].pts - packets[good].pts) * tick * rate)
            : 0;
    constexpr std::size_t kFramedPackets = 4 * kSteppingPackets;
    long long wholeSteps = 0;
    for (std::size_t k = good; k + 1 < packets.size() && k < good + kFramedPackets; ++k) {
        if (packets[k + 1].pts == AV_NOPTS_VALUE || far(packets[k + 1].pts))
            break;
        wholeSteps = std::gcd(wholeSteps, std::llround(static_cast<double>(packets[k + 1].pts - packets[k].pts) *
                                                       tick * rate));
    }
    for (const long long frame :
         {rate > 0 && rate % 600 == 0 ? rate / 600LL : 0LL, packets.front().samples, stepped, wholeSteps}) {
        frameSamples = frame;
        if (framed || frameSamples <= 0 || rate <= 0)
            continue;
        double low = 0, high = 0;
        std::size_t held = 0;
        for (std::size_t k = good; k < packets.size() && held < kFramedPackets; ++k) {
            if (packets[k].pts == AV_NOPTS_VALUE || far(packets[k].pts) || packets[k].samples <= 0 ||
                packets[k].rate != rate)
                break;
            const double at = static_cast<double>(packets[k].pts) * tick - frameAt(k);
            low = held == 0 ? at : std::min(low, at);
            high = held == 0 ? at : std::max(high, at);
            ++held;
        }
        framed = held == kFramedPackets && high - low <= 1.5 * tick;
        start = (low + high) / 2;
        if (framed)
            break;
    }
    double before = 0;
    const double stepBefore = step(good, true);
    for (std::size_t i = good; i-- > 0;) {
        before += packets[i].seconds;
        if (far(packets[i].pts))
            mend(i, framed ? std::llround((start + frameAt(i)) / tick)
                           : packets[good].pts -
                                 std::llround((before + stepBefore * static_cast<double>(good - i)) / tick));
    }
    double since = 0;
    for (std::size_t i = good, last = good; i < packets.size(); ++i) {
        if (i > good)
            since += packets[i - 1].seconds;
        if (packets[i].pts == AV_NOPTS_VALUE)
            continue;
        if (far(packets[i].pts))
            mend(i, framed && packets[i].rate == rate
                        ? std::llround((start + frameAt(i)) / tick)
                        : packets[last].pts +
                              std::llround((since + step(last, false) * static_cast<double>(i - last)) / tick));
        last = i;
        since = 0;
    }
}

// The first packet of a join's part, its stamp, the seconds it steps past
// where the samples before it reach by their stamps, and the channels its
// frames code and those before them code (the same where they do not change).
struct PartJoin {
    std::size_t packet = 0;
    long long stamp = 0;
    double step = 0;
    int from = 0, to = 0;
};

// A part's stamps hold their step for this many stamped packets after its
// first: fewer are a damaged stamp, which its parser hands on to the frames
// of its packet, and which its neighbours mend.
constexpr std::size_t kHeldStamps = 8;

// A muxer that joins parts packs the first frames of a part into the last
// packet of the part before, whose header stamps that part's frame alone:
// FFmpeg's parser stamps those first frames on from the part before, and the
// part's own stamps begin with its first packet of its own. Where the frames
// that code another count of channels than those before them come unstamped
// by their packet, and the next stamp of their part's own, which the stamps
// after it hold, steps off the parser's, they lie where that stamp puts them,
// less their samples, as the part's own stamps place them.
void MendStampsOfAPartsUnstampedFirstFrames(std::vector<SoundPacket>& packets, AVRational base)
{
    const double tick = av_q2d(base);
    if (tick <= 0)
        return;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        const SoundPacket& first = packets[i];
        if (first.at >= 0 || first.pts == AV_NOPTS_VALUE || first.channels <= 0 || packets[i - 1].channels <= 0 ||
            first.channels == packets[i - 1].channels)
            continue;
        // The part's first packet of its own, its frames between coding the part's channels.
        std::size_t own = i + 1;
        while (own < packets.size() && packets[own].at < 0 && packets[own].channels == first.channels)
            ++own;
        if (own >= packets.size() || packets[own].pts == AV_NOPTS_VALUE || packets[own].channels != first.channels)
            continue;
        double before = 0;
        for (std::size_t k = i; k < own; ++k)
            before += packets[k].seconds;
        const long long stamp = packets[own].pts - std::llround(before / tick);
        const long long step = stamp - first.pts;
        if (std::llabs(step) <= kStampTicksSlack || std::fabs(static_cast<double>(step) * tick) >= kGapSeconds)
            continue;
        // The stamps after it follow on from its own, not a damaged one.
        double since = 0;
        std::size_t following = 0;
        bool held = true;
        for (std::size_t k = own + 1; k < packets.size() && following < kHeldStamps && held; ++k) {
            since += packets[k - 1].seconds;
            if (packets[k].pts == AV_NOPTS_VALUE || packets[k].at < 0)
                continue;
            held = std::llabs(packets[k].pts - packets[own].pts - std::llround(since / tick)) <= kStampTicksSlack;
            ++following;
        }
        if (!held || following == 0)
            continue;
        for (std::size_t k = i; k < own; ++k)
            if (packets[k].pts != AV_NOPTS_VALUE)
                packets[k].pts += step;
        i = own;
    }
}

// A stamped packet stamped off where the samples before it reach (less than
// a gap after them, or before them, but after the first stamp of the part
// before it: not a clock started again) starts the next part of a join, which
// its reads place by its own stamps rather than following on, where its
// frame codes another count of channels than the one before it, or where the
// stamps after it follow on from its own (parts made apart, joined byte by
// byte: each starts its sound a little before or after the sound before it
// ends). A run of stamps is split at each, so that the track's length follows
// on to it.
std::vector<PartJoin> PartJoins(const std::vector<SoundPacket>& packets, const std::vector<long long>& stamps,
                                AVRational base, std::vector<StampRun>& runs)
{
    std::vector<PartJoin> joins;
    const double tick = av_q2d(base);
    // Where the samples before the stamp looked at reach by their stamps, and
    // the first stamp of the part it lies in.
    double end = NAN, partStart = NAN;
    // Whether the stamps of the packets after packet `i` follow on from its stamp.
    const auto held = [&](std::size_t i) {
        double since = 0;
        std::size_t following = 0;
        for (std::size_t k = i + 1; k < packets.size() && following < kHeldStamps; ++k) {
            since += packets[k - 1].seconds;
            if (stamps[k] == AV_NOPTS_VALUE)
                continue;
            if (std::llabs(stamps[k] - stamps[i] - std::llround(since / tick)) > kStampTicksSlack)
                return false;
            ++following;
        }
        return following == kHeldStamps;
    };
    // Whether the sound's own frames leave the step at packet `i` unexplained,
    // as a join's is: after a change of rate (whose parts are converted,
    // following on) the parser times the frames it stamps itself at the old
    // rate, a few packets long, and where FFmpeg passes over a packet whose
    // header it cannot read, the stamps after it step by its whole frames, the
    // sound after it following on as FFmpeg decodes it.
    const auto stepsOff = [&](std::size_t i) {
        const double frame = packets[i - 1].seconds;
        if (frame <= 0 || std::fabs(packets[i].seconds - frame) > tick)
            return false;
        for (std::size_t k = i - std::min(i, kHeldStamps); k < i; ++k)
            if (packets[k].codedRate != packets[i].codedRate)
                return false;
        const double step = static_cast<double>(stamps[i]) * tick - end;
        const double frames = std::round(step / frame);
        return frames < 1 || std::fabs(step - frames * frame) > static_cast<double>(kStampTicksSlack) * tick;
    };
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const SoundPacket& p = packets[i];
        if (stamps[i] != AV_NOPTS_VALUE) {
            const double at = static_cast<double>(stamps[i]) * tick;
            const int from = i > 0 ? packets[i - 1].channels : 0;
            const bool changed = !std::isnan(end) && from > 0 && p.channels > 0 && from != p.channels;
            const double step = at - end;
            if (!std::isnan(end) && std::fabs(step) > static_cast<double>(kStampTicksSlack) * tick &&
                step < kGapSeconds && at > partStart && (changed || (stepsOff(i) && held(i)))) {
                joins.push_back({i, stamps[i], step, from, changed ? p.channels : from});
                partStart = at;
            } else if (changed) {
                partStart = at;
            }
            if (std::isnan(partStart))
                partStart = at;
            end = at;
        }
        if (!std::isnan(end))
            end += p.seconds;
    }
    if (joins.empty())
        return joins;
    std::vector<StampRun> split;
    auto join = joins.begin();
    for (StampRun run : runs) {
        for (; join != joins.end() && join->packet < run.last; ++join) {
            if (join->packet <= run.first)
                continue;
            // The run before ends where the samples from its last stamp before the join do.
            std::size_t last = join->packet;
            while (stamps[last - 1] == AV_NOPTS_VALUE)
                --last;
            StampRun before = run;
            before.last = join->packet;
            before.end = static_cast<double>(stamps[last - 1]) * tick;
            before.seconds = 0;
            for (std::size_t k = run.first; k < join->packet; ++k)
                before.seconds += packets[k].seconds;
            for (std::size_t k = last - 1; k < join->packet; ++k)
                before.end += packets[k].seconds;
            split.push_back(before);
            run.first = join->packet;
            run.start = static_cast<double>(join->stamp) * tick;
            run.seconds -= before.seconds;
        }
        split.push_back(run);
    }
    runs = std::move(split);
    return joins;
}

} // namespace

// A sound track as the survey reads its packets: the decoder of its first samples, and its packets.
struct MovieReader::SoundSurvey {
    Track* track = nullptr;
    AVCodecContext* codec = nullptr;
    std::vector<SoundPacket> packets;
    int firstRate = 0;
    // The rate of the frame after the first; 0 until it is decoded.
    int secondRate = 0;
    // Coded packets its decoder refused before its first frame (a cut that
    // opens inside a frame), left out as its reads pass them over.
    bool openedInside = false;
    // The place of the packet read last, refused ones too, as the reads count them.
    SoundPlace place;
};

// Reads every sound track's packets through `demuxer`, decoding those that tell their rates and PCM samples.
void MovieReader::readSoundSurveys(AVFormatContext* demuxer, AVPacket* packet, AVFrame* frame,
                                   std::vector<SoundSurvey>& surveys)
{
    if (packet && frame && avformat_find_stream_info(demuxer, nullptr) >= 0) {
        for (unsigned i = 0; i < demuxer->nb_streams; ++i)
            demuxer->streams[i]->discard = AVDISCARD_ALL;
        for (auto& track : m_audio) {
            const int index = track->stream->index;
            if (index >= static_cast<int>(demuxer->nb_streams))
                continue;
            AVStream* stream = demuxer->streams[index];
            if (track->heldRate > 0)
                HoldSoundRate(stream, track->heldRate);
            stream->discard = AVDISCARD_DEFAULT;
            SoundSurvey survey{track.get(), nullptr, {}, 0};
            // The decoder gives the rate of the first samples, and a PCM packet's
            // samples, which its duration counts at the rate the stream declares.
            if (const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id)) {
                survey.codec = avcodec_alloc_context3(decoder);
                if (survey.codec && (avcodec_parameters_to_context(survey.codec, stream->codecpar) < 0 ||
                                     avcodec_open2(survey.codec, decoder, nullptr) < 0))
                    avcodec_free_context(&survey.codec);
            }
            surveys.push_back(std::move(survey));
        }
        while (av_read_frame(demuxer, packet) >= 0) {
            for (SoundSurvey& survey : surveys) {
                if (packet->stream_index != survey.track->stream->index)
                    continue;
                const AVStream* stream = demuxer->streams[packet->stream_index];
                SoundPacket sound{packet->pts, 0, 0, 0, packet->pos};
                survey.place = survey.place.Next(packet->pos);
                sound.place = survey.place;
                sound.channels = CodedFrameChannels(stream->codecpar->codec_id, packet->data, packet->size);
                sound.codedRate = CodedFrameRate(stream->codecpar->codec_id, packet->data, packet->size);
                const bool pcm = IsPcm(stream->codecpar->codec_id);
                const bool opening = survey.codec && !pcm && survey.firstRate == 0;
                const int sent = survey.codec && (pcm || survey.firstRate == 0 || survey.secondRate == 0)
                                     ? avcodec_send_packet(survey.codec, packet)
                                     : AVERROR(EAGAIN);
                int received = sent >= 0 ? 0 : sent;
                if (sent >= 0)
                    while ((received = avcodec_receive_frame(survey.codec, frame)) >= 0) {
                        const int rate = DecodedRate(survey.codec, frame);
                        if (survey.firstRate == 0)
                            survey.firstRate = rate;
                        else if (survey.secondRate == 0)
                            survey.secondRate = rate;
                        if (pcm && rate > 0) {
                            sound.seconds += static_cast<double>(frame->nb_samples) / rate;
                            sound.samples += frame->nb_samples;
                            sound.rate = rate;
                        }
                        av_frame_unref(frame);
                    }
                // The 3-byte header FFmpeg's demuxer leaves before a DVD PCM packet's samples.
                if (pcm && survey.codec && stream->codecpar->codec_id == AV_CODEC_ID_PCM_DVD && packet->size > 3 &&
                    survey.codec->bits_per_coded_sample > 0 && survey.codec->ch_layout.nb_channels > 0)
                    sound.bytesSamples = static_cast<double>(packet->size - 3) * 8 /
                                         (survey.codec->bits_per_coded_sample * survey.codec->ch_layout.nb_channels);
                if (opening && survey.firstRate == 0 && received != AVERROR(EAGAIN)) {
                    survey.openedInside = true;
                    continue;
                }
                if (!pcm || sound.seconds == 0)
                    sound.seconds = packet->duration > 0 ? packet->duration * av_q2d(stream->time_base) : 0.0;
                survey.packets.push_back(sound);
            }
            av_packet_unref(packet);
        }
    }
}

// Takes a PCM track's length, gaps, runs of stamped rates and mended stamps from its surveyed packets.
void MovieReader::placePcmSurvey(Track& t, SoundSurvey& survey, const std::vector<SoundPacket>& declared)
{
    t.stampedRates = StampedRates(survey.packets, t.stream->time_base);
    double seconds = 0;
    for (const SoundPacket& sound : survey.packets)
        seconds += sound.seconds;
    // Its runs of stamps are looked at for gaps only: its stamps are the first sample's in each packet.
    std::vector<long long> stamps(survey.packets.size());
    for (std::size_t i = 0; i < stamps.size(); ++i)
        stamps[i] = survey.packets[i].pts;
    const std::vector<StampRun> runs = SoundRuns(survey.packets, t.stream->time_base, stamps);
    const double placed =
        RunsWithTheirGaps(runs, [](const StampRun& run) { return run.seconds; }, &t.gapped);
    t.gapped = t.gapped && t.stampedRates.empty();
    t.seconds = t.gapped ? placed : seconds;
    // Of its stamps, those far from the sound's place are read as mended.
    for (std::size_t i = 0; i < stamps.size(); ++i)
        if (survey.packets[i].pts != declared[i].pts)
            t.mendedStamps.push_back({survey.packets[i].place, declared[i].pts, survey.packets[i].pts});
    if (!stamps.empty() && survey.packets.front().pts != declared.front().pts)
        t.mendedStart = survey.packets.front().pts;
    for (const SoundPacket& sound : survey.packets)
        if (sound.pts != AV_NOPTS_VALUE)
            t.spans.push_back({sound.pts, sound.seconds});
    avcodec_free_context(&survey.codec);
}

// Takes a coded track's length, mended stamps, joins and stretches from its surveyed packets.
void MovieReader::placeCodedSurvey(Track& t, SoundSurvey& survey, const std::vector<SoundPacket>& declared)
{
    // A track that opens inside a frame starts with its first whole one, as it decodes.
    if (survey.openedInside && !survey.packets.empty() && survey.packets.front().pts != AV_NOPTS_VALUE)
        t.mendedStart = survey.packets.front().pts;
    MendStampsOfAPartsUnstampedFirstFrames(survey.packets, t.stream->time_base);
    std::vector<long long> stamps(survey.packets.size());
    for (std::size_t i = 0; i < stamps.size(); ++i)
        stamps[i] = survey.packets[i].pts;
    std::vector<StampRun> runs = SoundRuns(survey.packets, t.stream->time_base, stamps);
    if (!runs.empty())
        MendLeadingStamps(survey.packets, runs.front(), t.stream->time_base, stamps);
    for (const StampRun& run : runs)
        MendStampsInside(survey.packets, run, t.stream->time_base, stamps);
    for (std::size_t i = 0; i < stamps.size(); ++i)
        if (stamps[i] != declared[i].pts)
            t.mendedStamps.push_back({survey.packets[i].place, declared[i].pts, stamps[i]});
    for (const PartJoin& join : PartJoins(survey.packets, stamps, t.stream->time_base, runs))
        t.soundJoins.push_back(
            {join.stamp, join.step, survey.packets[join.packet].place.anchor, join.from, join.to, 0, 0});
    if (!runs.empty()) {
        // The track is read on from sample to sample: it lasts as long as its
        // runs, each at least as long as its packets' samples, which a stamp
        // rounded to its tick may pass by a part of a sample.
        std::vector<std::size_t> afterGaps;
        t.seconds = RunsWithTheirGaps(
            runs, [](const StampRun& run) { return std::max(run.end - run.start, run.seconds); }, &t.gapped,
            &afterGaps);
        t.stretchStamps.push_back(stamps[runs.front().first]);
        for (const std::size_t k : afterGaps)
            t.stretchStamps.push_back(stamps[runs[k].first]);
        std::sort(t.stretchStamps.begin(), t.stretchStamps.end());
        for (std::size_t i = 0; i < stamps.size(); ++i)
            if (stamps[i] != AV_NOPTS_VALUE)
                t.spans.push_back({stamps[i], survey.packets[i].seconds});
        if (const std::size_t first = runs.front().first; stamps[first] != declared[first].pts)
            t.mendedStart = stamps[first];
    }
    avcodec_free_context(&survey.codec);
}

void MovieReader::surveySound()
{
    AVFormatContext* demuxer = nullptr;
    if (!OpenMovieFile(&demuxer, m_path))
        return;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<SoundSurvey> surveys;
    readSoundSurveys(demuxer, packet, frame, surveys);
    for (SoundSurvey& survey : surveys) {
        Track& t = *survey.track;
        // The stamps as the file gives them, before those that cannot be the sound's place are mended.
        const std::vector<SoundPacket> declared = survey.packets;
        mendFarSoundStamps(t, survey.packets);
        // A lone first frame at another rate than the frame after it is the rest
        // of a frame that a cut opens inside, whose bytes happen to read as a
        // header: the track runs at the rate of the frames after it.
        if (survey.firstRate > 0)
            t.sourceRate = survey.secondRate > 0 ? survey.secondRate : survey.firstRate;
        // A PCM packet's stamp is that of the first sample frame that begins in
        // it (DVD's), not of its first byte: its decoded samples are its length.
        // A join that writes the first part's header on every packet leaves the
        // stamps the only word of a later part's rate (or sample size): those
        // runs are found, and their reads fail, since the packet at the join
        // holds the end of one part and the start of the next under one stamp,
        // so that no stamp tells the sample where the rate changes.
        if (IsPcm(t.stream->codecpar->codec_id) && survey.codec) {
            placePcmSurvey(t, survey, declared);
            continue;
        }
        placeCodedSurvey(t, survey, declared);
    }
    // Every track is read at the rate of the first one's first samples.
    for (auto& track : m_audio)
        track->readRate = m_audio.front()->sourceRate;
    av_frame_free(&frame);
    av_packet_free(&packet);
    CloseMovieFile(&demuxer);
}

void MovieReader::mendFarSoundStamps(Track& t, std::vector<SoundPacket>& packets)
{
    const AVRational base = t.stream->time_base;
    const double tick = av_q2d(base);
    long long from = AV_NOPTS_VALUE, to = AV_NOPTS_VALUE;
    const char* where = "its pictures'";
    if (!m_video.empty() && m_video[0]->stream->start_time != AV_NOPTS_VALUE && tick > 0) {
        const AVStream* picture = m_video[0]->stream;
        const double start = static_cast<double>(picture->start_time) * av_q2d(picture->time_base);
        const double span =
            picture->duration > 0 ? static_cast<double>(picture->duration) * av_q2d(picture->time_base) : 0.0;
        from = std::llround(start / tick);
        to = std::llround((start + span) / tick);
    } else {
        // Without pictures: where most of the track's stamps, each less the samples before it, put its start.
        std::vector<long long> starts;
        double before = 0;
        for (const SoundPacket& p : packets) {
            if (p.pts != AV_NOPTS_VALUE)
                starts.push_back(p.pts - std::llround(before / tick));
            before += p.seconds;
        }
        if (starts.empty())
            return;
        std::nth_element(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(starts.size() / 2), starts.end());
        from = starts[starts.size() / 2];
        to = from + std::llround(before / tick);
        where = "most of its";
    }
    std::size_t mended = 0, first = 0;
    const std::vector<long long> was = [&] {
        std::vector<long long> stamps;
        for (const SoundPacket& p : packets)
            stamps.push_back(p.pts);
        return stamps;
    }();
    MendFarStamps(packets, base, from, to, &mended, &first);
    if (mended == 0)
        return;
    NoteOnce("Cindrax: the sound of stream %d of \"%s\" holds %zu time stamps further from %s stamps than all its "
             "sound lasts, the first at byte %lld, %.3f s off: they are damaged, and the sound under them is read "
             "where the samples beside it put it\n",
             t.stream->index, m_path.c_str(), mended, where, static_cast<long long>(packets[first].place.anchor),
             static_cast<double>(was[first] - packets[first].pts) * tick);
}

bool MovieReader::countFrames(Track& t)
{
    PacketCount count;
    if (!countPackets(t, &count))
        return false;
    t.undecodable = count.undecodable;
    t.counted = count.packets - count.undecodable;
    return true;
}

namespace {

// Which pictures of an MPEG-1/2 stream its decoder decodes, read from the
// headers at the start of each picture's packet, as FFmpeg's decoder takes
// them from the stream's start: a P-picture before the first I-picture has no
// reference, and a B-picture before the second reference picture lacks its
// earlier one, unless its group of pictures says it is closed (its B-pictures
// refer to no picture before the group). From the second reference on, every
// picture decodes.
// The coding types of MPEG-1/2 pictures, as their headers give them.
constexpr int kIntraPicture = 1;
constexpr int kPredictedPicture = 2;
constexpr int kBidirectionalPicture = 3;

// The coding type of the packet's first picture by its header, -1 where it
// holds none; `closed` is set to whether a group of pictures' header before it says
// its group is closed, and left as it is where none does.
int FirstPictureType(const std::uint8_t* data, int size, bool* closed)
{
    for (int i = 0; i + 8 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        // A group of pictures' header: 25 bits of time code, then whether it is closed.
        if (data[i + 3] == 0xB8)
            *closed = (data[i + 7] & 0x40) != 0;
        if (data[i + 3] == 0x00)
            return data[i + 5] >> 3 & 7;
    }
    return -1;
}

// Whether the packet's first picture is a reference one (intra or predicted).
bool CodesReferencePicture(const std::uint8_t* data, int size)
{
    bool closed = false;
    const int type = FirstPictureType(data, size, &closed);
    return type == kIntraPicture || type == kPredictedPicture;
}

class DecodedPictures {
public:
    // Takes the next picture's packet; false when the decoder leaves it out.
    bool Take(const std::uint8_t* data, int size)
    {
        const int type = FirstPictureType(data, size, &m_closed);
        // A packet without a picture header is none the decoder leaves out by its type.
        if (type < 0)
            return true;
        if (type == kIntraPicture || (type == kPredictedPicture && m_references > 0)) {
            m_references = std::min(m_references + 1, 2);
            return true;
        }
        return type == kBidirectionalPicture && (m_references == 2 || m_closed);
    }

    // True once every later picture decodes.
    bool Settled() const { return m_references == 2; }

private:
    int m_references = 0;
    bool m_closed = false;
};

// The fields an MPEG-2 stream's pictures are shown for, by their picture coding
// extensions' repeat_first_field (a film's soft telecine repeats a field every
// other picture), against the rate its sequence header codes.
class ShownFields {
public:
    // Takes the next picture's packet.
    void Take(const std::uint8_t* data, int size)
    {
        int fields = 0;
        for (int i = 0; i + 9 <= size; ++i) {
            if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
                continue;
            const int code = data[i + 3];
            const int extension = data[i + 4] >> 4;
            if (code == 0xB3 && (data[i + 7] & 0x0F) >= 1 && (data[i + 7] & 0x0F) <= 8)
                m_rateCode = data[i + 7] & 0x0F;
            else if (code == 0xB5 && extension == 1)
                m_progressive = (data[i + 5] & 0x08) != 0;
            else if (code == 0xB5 && extension == 8) {
                // The first field again, or in a progressive sequence the frame once or twice more.
                const bool topFirst = (data[i + 7] & 0x80) != 0;
                const bool repeat = (data[i + 7] & 0x02) != 0;
                fields = !repeat ? 2 : !m_progressive ? 3 : topFirst ? 6 : 4;
            }
        }
        if (fields == 0)
            return;
        ++m_pictures;
        m_fields += fields;
        m_repeats += fields != 2 ? 1 : 0;
    }
    // The rate the pictures are shown at where some repeat a field or a frame; {0, 1} otherwise.
    AVRational Rate() const
    {
        static constexpr AVRational kCoded[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                                {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
        AVRational rate{0, 1};
        if (m_repeats == 0 || m_rateCode == 0 || m_fields <= 0)
            return rate;
        const AVRational coded = kCoded[m_rateCode - 1];
        av_reduce(&rate.num, &rate.den, coded.num * 2 * m_pictures, coded.den * m_fields, INT_MAX);
        return rate;
    }

private:
    int m_rateCode = 0;
    bool m_progressive = true;
    long long m_pictures = 0;
    long long m_fields = 0;
    long long m_repeats = 0;
};

} // namespace

bool MovieReader::countPackets(const Track& t, PacketCount* count)
{
    *count = PacketCount();
    bool firstDecoded = true;
    const AVCodecID codec = t.stream->codecpar->codec_id;
    const bool mpeg = codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO;
    DecodedPictures decoded;
    ShownFields shownFields;
    // Only the leading pictures can be left out: the headers are read until the second reference is found.
    bool leading = mpeg;
    // A first decoded reference picture stamped with its decoding time only (a
    // trim that opens a group of pictures inside it) is shown as the next
    // reference picture is decoded, whose decoding stamp is its time shown,
    // after the pictures coded between them that show first (of a closed group).
    bool shownAtNextReference = false;
    long long shownBetween = AV_NOPTS_VALUE;
    // A reference picture stamped with its decoding time only, decoded after the
    // first, is shown as the next reference picture is decoded.
    bool referenceUnstamped = false;
    AVFormatContext* demuxer = nullptr;
    if (!OpenMovieFile(&demuxer, m_path))
        return false;
    AVPacket* packet = av_packet_alloc();
    const int index = t.stream->index;
    bool ok =
        packet && avformat_find_stream_info(demuxer, nullptr) >= 0 && index < static_cast<int>(demuxer->nb_streams);
    if (ok) {
        for (unsigned i = 0; i < demuxer->nb_streams; ++i)
            demuxer->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        int read = 0;
        while ((read = av_read_frame(demuxer, packet)) >= 0) {
            if (packet->stream_index == index) {
                ++count->packets;
                if (codec == AV_CODEC_ID_MPEG2VIDEO)
                    shownFields.Take(packet->data, packet->size);
                const bool decodes = !(leading && !decoded.Take(packet->data, packet->size));
                const bool reference = mpeg && CodesReferencePicture(packet->data, packet->size);
                if (decodes && mpeg) {
                    if (reference && referenceUnstamped && packet->dts != AV_NOPTS_VALUE)
                        count->shownStamps.push_back(packet->dts);
                    if (reference)
                        referenceUnstamped = packet->pts == AV_NOPTS_VALUE;
                    if (packet->pts != AV_NOPTS_VALUE)
                        count->shownStamps.push_back(packet->pts);
                    else if (!reference && packet->dts != AV_NOPTS_VALUE)
                        count->shownStamps.push_back(packet->dts);
                }
                if (!decodes) {
                    ++count->undecodable;
                } else if (firstDecoded) {
                    // The first frame's stamp is known where the first picture decoded carries one.
                    count->shown = packet->pts != AV_NOPTS_VALUE;
                    count->firstShown = packet->pts;
                    count->firstStamp = packet->pts;
                    firstDecoded = false;
                    shownAtNextReference = !count->shown && packet->dts != AV_NOPTS_VALUE && reference;
                } else if (shownAtNextReference && reference) {
                    shownAtNextReference = false;
                    count->shown = packet->dts != AV_NOPTS_VALUE || shownBetween != AV_NOPTS_VALUE;
                    count->firstShown = packet->dts == AV_NOPTS_VALUE   ? shownBetween
                                        : shownBetween == AV_NOPTS_VALUE ? packet->dts
                                                                         : std::min<long long>(packet->dts, shownBetween);
                } else if (shownAtNextReference && packet->pts != AV_NOPTS_VALUE) {
                    shownBetween = shownBetween == AV_NOPTS_VALUE ? packet->pts
                                                                  : std::min<long long>(shownBetween, packet->pts);
                } else if (count->shown && packet->pts != AV_NOPTS_VALUE) {
                    count->firstShown = std::min<long long>(count->firstShown, packet->pts);
                }
                leading = leading && !decoded.Settled();
            }
            av_packet_unref(packet);
        }
        ok = read == AVERROR_EOF;
    }
    const AVRational shownRate = shownFields.Rate();
    count->shownRateNum = shownRate.num;
    count->shownRateDen = shownRate.den;
    std::sort(count->shownStamps.begin(), count->shownStamps.end());
    av_packet_free(&packet);
    CloseMovieFile(&demuxer);
    return ok;
}

namespace {

// The frames a stream's file holds less those its edit list leaves out (the
// demuxer marks them in its index, and the decoder drops them), so that a
// trimmed movie counts the frames it presents, as players show them. A
// QuickTime movie's index whose header's tables agree on their samples
// (`edited`) is its edit list's whole: the samples before the key frame an
// edit starts from, and after its end, are left out of it, and a sample that
// two edits show is in it twice.
long long PresentedFrames(AVStream* stream, bool edited)
{
    const int entries = avformat_index_get_entries_count(stream);
    if (stream->nb_frames <= 0 || (entries != stream->nb_frames && !(edited && entries > 0)))
        return stream->nb_frames;
    long long left = 0;
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            entry && (entry->flags & AVINDEX_DISCARD_FRAME))
            ++left;
    return entries - left;
}

// Whether each picture's own header says which of its fields is shown first, as
// FFmpeg's decoder marks the picture: an MPEG-2 picture coding extension, a
// ProRes frame header, a DV frame's video control pack.
bool PicturesCodeFieldOrder(AVCodecID codec)
{
    return codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_PRORES || codec == AV_CODEC_ID_DVVIDEO;
}

// The field order an H.264 stream codes, as FFmpeg's parser reads it from its
// first pictures: their picture timing's pic_struct, else their fields' order
// counts where they differ; AV_FIELD_PROGRESSIVE where neither says an order
// (and AV_FIELD_UNKNOWN where the stream cannot be read).
AVFieldOrder H264CodedFieldOrder(const std::string& path, const AVStream* stream)
{
    AVFormatContext* demuxer = nullptr;
    if (!OpenMovieFile(&demuxer, path))
        return AV_FIELD_UNKNOWN;
    AVFieldOrder order = AV_FIELD_UNKNOWN;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* codec = avcodec_alloc_context3(nullptr);
    AVPacket* packet = av_packet_alloc();
    if (parser && codec && packet && stream->index < static_cast<int>(demuxer->nb_streams) &&
        avcodec_parameters_to_context(codec, stream->codecpar) >= 0) {
        // Each packet is one picture, or one field of it.
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        for (unsigned i = 0; i < demuxer->nb_streams; ++i)
            demuxer->streams[i]->discard =
                i == static_cast<unsigned>(stream->index) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        // A picture of two field pictures says its order at its second field.
        for (int pictures = 0; pictures < 8 && order == AV_FIELD_UNKNOWN && av_read_frame(demuxer, packet) >= 0;) {
            if (packet->stream_index == stream->index) {
                std::uint8_t* data = nullptr;
                int size = 0;
                av_parser_parse2(parser, codec, &data, &size, packet->data, packet->size, packet->pts, packet->dts,
                                 packet->pos);
                order = parser->field_order;
                ++pictures;
            }
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    av_parser_close(parser);
    CloseMovieFile(&demuxer);
    return order;
}

} // namespace

long long MovieReader::leftOutButShown(Track& t)
{
    // Only samples that lead the index, before every one it presents.
    const int entries = avformat_index_get_entries_count(t.stream);
    long long leading = 0;
    long long leftOut = 0;
    std::int64_t firstStamp = AV_NOPTS_VALUE;
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(t.stream, i)) {
            const bool out = (entry->flags & AVINDEX_DISCARD_FRAME) != 0;
            leftOut += out;
            leading += out && leading == i;
            if (i == 0)
                firstStamp = entry->timestamp;
        }
    if (leftOut == 0 || leading != leftOut || firstStamp == AV_NOPTS_VALUE)
        return 0;
    // Whether the decoder shows the first sample, which the demuxer hands on marked as left out.
    Track probe;
    probe.stream = t.stream;
    if (!openDecoder(probe) || !nextFrame(probe) || probe.frame->pts == AV_NOPTS_VALUE ||
        probe.frame->pts != firstStamp)
        return 0;
    t.firstShown = firstStamp;
    return leftOut;
}

int MovieReader::fieldOrderOf(const Track& t)
{
    // FFmpeg names an order by the field coded first, then the one shown first:
    // TB is coded top first and shown bottom first (an MXF file whose second field
    // dominates), BT the other way.
    AVFieldOrder declared = t.stream->codecpar->field_order;
    // A QuickTime movie's field atom (fiel) gives interleaved fields as detail 9,
    // its first line the earlier one (top field first), or 14, its first line the
    // later one (bottom field first), as the file format defines them; FFmpeg's
    // demuxer, and its muxer likewise, take 9 for TB and 14 for BT, shown the
    // other way round.
    if (std::strstr(m_format->iformat->name, "mov") != nullptr) {
        if (declared == AV_FIELD_TB)
            declared = AV_FIELD_TT;
        else if (declared == AV_FIELD_BT)
            declared = AV_FIELD_BB;
    }
    const int stated = declared == AV_FIELD_TT || declared == AV_FIELD_BT   ? 0
                       : declared == AV_FIELD_BB || declared == AV_FIELD_TB ? 1
                                                                            : 2;
    // An H.264 stream's order is the one its pictures' timing or their fields'
    // order counts code, as FFmpeg's parser reads them, else the container's: an
    // H.264 decoder's mark of the field shown first follows what the encoder made
    // of each picture's content, and is never asked.
    const AVCodecID codec = t.stream->codecpar->codec_id;
    if (codec == AV_CODEC_ID_H264) {
        const AVFieldOrder coded = H264CodedFieldOrder(m_path, t.stream);
        return coded == AV_FIELD_TT ? 0 : coded == AV_FIELD_BB ? 1 : stated;
    }
    // An order the container states holds where the pictures code none.
    if (stated != 2 && !PicturesCodeFieldOrder(codec))
        return stated;
    // The first picture's own header says it over the container's word (DV,
    // whose AVI names no order and whose MOV may call it progressive; a ProRes
    // frame header; an MPEG-2 picture coding extension); each later picture
    // that codes the other order is moved as it is read.
    Track probe;
    probe.stream = t.stream;
    if (openDecoder(probe) && nextFrame(probe) && probe.frame->interlaced_frame)
        return probe.frame->top_field_first ? 0 : 1;
    return stated;
}

bool MovieReader::Video(int track, VideoInfo* info) const
{
    if (track < 0 || track >= VideoTracks())
        return false;
    const Track& t = *m_video[track];
    const AVCodecParameters* par = t.stream->codecpar;
    info->rate = t.rate();
    AVRational sar = par->sample_aspect_ratio;
    info->aspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    info->width = par->width;
    info->height = par->height - t.intervalLines;
    info->fieldOrder = t.fieldOrder;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    info->alpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
    info->bitsPerComponent = desc ? desc->comp[0].depth : 8;
    long long frames = t.klv            ? t.listed
                       : t.counted >= 0 ? t.counted
                                        : PresentedFrames(t.stream, t.editedIndex) + t.shownLeftOut;
    if (t.wholeFrames > 0)
        frames = std::min(frames, t.wholeFrames);
    if (!t.klv && frames <= 0 && t.counted < 0 && info->rate > 0) {
        double seconds = t.stream->duration != AV_NOPTS_VALUE ? t.stream->duration * av_q2d(t.stream->time_base)
                         : m_format->duration > 0             ? m_format->duration / static_cast<double>(AV_TIME_BASE)
                                                              : 0.0;
        frames = static_cast<long long>(std::floor(seconds * info->rate + 0.001));
        // A program stream's span of stamps is no count of its pictures: it may
        // end at the last frame's stamp, where a pack carries several pictures,
        // or reordered ones, only the first of them is stamped, and it runs over
        // the gaps of a joined or trimmed stream. Its parser hands out each
        // picture as a packet of its own, so the picture packets are the count;
        // a stream without a span of stamps is one whose pictures FFmpeg does
        // not read.
        if (frames > 0 && t.packets > 0)
            frames = t.packets;
        // Nor are the pictures its decoder leaves out at its start frames.
        if (frames > 0 && t.undecodable > 0)
            frames = std::min(frames, t.packets - t.undecodable);
        // Nor a fragmented movie's duration (its media header's, one damaged
        // field) past the samples its fragments place.
        if (t.fragmentedSamples >= 0)
            frames = std::min(frames, t.fragmentedSamples);
    }
    // A cut movie's frames are those it holds whole, however its header's count or span is read.
    if (t.wholeFrames > 0)
        frames = std::min(frames, t.wholeFrames);
    info->frames = static_cast<int>(std::clamp<long long>(frames, 0, 0x7FFFFFFF));
    return true;
}

long long MovieReader::audioLength(const Track& t) const
{
    const double seconds = t.seconds >= 0                         ? t.seconds
                           : t.stream->duration != AV_NOPTS_VALUE ? t.stream->duration * av_q2d(t.stream->time_base)
                           : m_format->duration > 0 ? m_format->duration / static_cast<double>(AV_TIME_BASE)
                                                    : 0.0;
    // Less the samples its reads leave out where the pictures leave a gap.
    const long long stamped = std::max(0LL, std::llround(seconds * t.readRate));
    long long samples = stamped;
    for (const Track::SoundCut& cut : t.soundCuts)
        samples -= std::clamp(stamped - cut.from, 0LL, cut.length);
    return samples;
}

// The part of a join whose sound codes another count of channels, or whose
// stamps step off the sound before and hold the step, lies beside its
// pictures where its own stamps put it: the samples before it reach where
// their stamps end, and the pictures, written back to back, close what their
// own stamps leave past a frame's at the join (less than a gap; a gap's part
// is placed where the gap ends). The rest of the step is silence before the
// part, or, where its stamps put its first samples under the sound before it,
// those samples are left out.
void MovieReader::placeSoundJoins(const std::vector<long long>& shown)
{
    const Track* picture = m_video.empty() ? nullptr : m_video.front().get();
    const double pictureTick = picture ? av_q2d(picture->stream->time_base) : 0.0;
    const double frame = picture && picture->rate() > 0 ? 1.0 / picture->rate() : 0.0;
    constexpr std::size_t kJoinsNamed = 3;
    for (auto& track : m_audio) {
        Track& t = *track;
        const double tick = av_q2d(t.stream->time_base);
        std::vector<Track::SoundJoin> placed;
        std::size_t named = 0;
        long long restSamples = 0;
        for (std::size_t j = 0; j < t.soundJoins.size() && t.seconds >= 0 && t.readRate > 0; ++j) {
            Track::SoundJoin join = t.soundJoins[j];
            // The pictures' step at the join: that of a picture shown from a gap's
            // length before the part's first sound to a second after it (or to
            // the next part).
            const double at = static_cast<double>(join.stamp) * tick;
            const double until =
                std::min(at + 1.0, j + 1 < t.soundJoins.size() ? static_cast<double>(t.soundJoins[j + 1].stamp) * tick
                                                               : at + 1.0);
            bool gap = false;
            if (frame > 0 && pictureTick > 0)
                for (auto i =
                         std::lower_bound(shown.begin(), shown.end(), std::llround((at - kGapSeconds) / pictureTick));
                     i != shown.end() && static_cast<double>(*i) * pictureTick <= until; ++i) {
                    if (i == shown.begin())
                        continue;
                    const double step = static_cast<double>(*i - *std::prev(i)) * pictureTick - frame;
                    gap = gap || step >= kGapSeconds;
                    if (std::fabs(step) > std::fabs(join.closed))
                        join.closed = step;
                }
            join.samples = std::llround((join.step - join.closed) * t.readRate);
            if (gap)
                continue;
            // A part whose pictures' stamps step as far as its sound's follows on
            // from the sound before it: still a join, so that its frames are not
            // placed by stamps that step off that sound.
            if (join.samples == 0) {
                placed.push_back(join);
                continue;
            }
            t.seconds = std::max(0.0, t.seconds + static_cast<double>(join.samples) / t.readRate);
            // The first joins are named each, the rest together.
            char part[64];
            if (join.from != join.to)
                std::snprintf(part, sizeof part, "changes from %d to %d channels", join.from, join.to);
            else
                std::snprintf(part, sizeof part, "starts a part made apart");
            if (named++ >= kJoinsNamed)
                restSamples += std::llabs(join.samples);
            else if (join.samples > 0)
                NoteOnce("Cindrax: the sound of stream %d of \"%s\" %s at byte %lld (%.3f s), where its time stamps "
                         "leave %lld sample frames after the sound before it: the part after it is read where its own "
                         "stamps put it, silence before it\n",
                         t.stream->index, m_path.c_str(), part, static_cast<long long>(join.at), at, join.samples);
            else
                NoteOnce("Cindrax: the sound of stream %d of \"%s\" %s at byte %lld (%.3f s), where its time stamps "
                         "put the first %lld sample frames of the part after it under the sound before it: they are "
                         "left out, and the part is read where its own stamps put it\n",
                         t.stream->index, m_path.c_str(), part, static_cast<long long>(join.at), at, -join.samples);
            placed.push_back(join);
        }
        if (named > kJoinsNamed)
            NoteOnce("Cindrax: the sound of stream %d of \"%s\" starts %zu more parts where its time stamps step off "
                     "the sound before: %lld sample frames of silence or of sound left out in all put each part where "
                     "its own stamps do\n",
                     t.stream->index, m_path.c_str(), named - kJoinsNamed, restSamples);
        std::sort(placed.begin(), placed.end(),
                  [](const Track::SoundJoin& a, const Track::SoundJoin& b) { return a.stamp < b.stamp; });
        t.soundJoins = std::move(placed);
    }
}

// The pictures are written back to back, as FFmpeg decodes them: where their
// stamps leave a gap (a join of trims whose sound starts before their pictures),
// the sound the stamps put there has no picture beside it and is left out, and
// each sound track's part after the gap lies beside its pictures where its own
// stamps put it.
void MovieReader::cutSoundAtPictureGaps()
{
    if (m_video.empty() || m_video[0]->pictureGaps.empty())
        return;
    const Track& picture = *m_video[0];
    const double pictureTick = av_q2d(picture.stream->time_base);
    for (std::size_t k = 0; k < m_audio.size(); ++k) {
        Track& t = *m_audio[k];
        if (t.readRate <= 0 || t.spans.empty())
            continue;
        const double tick = av_q2d(t.stream->time_base);
        const double rate = t.readRate;
        // The gap starts where the pictures before it end in the side audio,
        // written one after another whatever their stamps leave between them,
        // and ends at the sample the track's stamps put beside the picture after
        // it. The frame that holds that sample, or the first after it, is placed
        // by its own stamp, as a stretch's first frame is, and the frames after it
        // follow on from it: the samples of a join's parts that overlap, or leave
        // a stretch of their stamps between them, go with the gap.
        const long long lead = leadOnPictures(t);
        long long earlier = 0, cut = 0;
        // Each gap's frame is looked for after the one before it.
        auto anchor = t.spans.begin();
        constexpr std::size_t kGapsNamed = 3;
        std::size_t named = 0;
        double restSeconds = 0;
        long long restSamples = 0;
        for (const Track::PictureGap& gap : picture.pictureGaps) {
            const double after = static_cast<double>(gap.to) * pictureTick;
            anchor = std::find_if(anchor, t.spans.end(), [&](const Track::SoundSpan& span) {
                return static_cast<double>(span.stamp) * tick + span.seconds > after + 0.5 / rate;
            });
            if (anchor == t.spans.end())
                break;
            const long long shown = std::llround(static_cast<double>(gap.before) * rate / picture.rate());
            const long long from = shown - lead + cut;
            const long long to = t.indexOf(std::llround(after / tick), rate);
            if (to <= from)
                continue;
            t.anchorStamps.push_back(anchor->stamp);
            t.stretchStamps.push_back(anchor->stamp);
            // What lies before the track's first sample shortens the silence before it.
            const long long early = std::clamp(-from, 0LL, to - from);
            earlier += early;
            const long long start = std::max(from, 0LL);
            if (to > start && (t.soundCuts.empty() || start >= t.soundCuts.back().from + t.soundCuts.back().length)) {
                t.soundCuts.push_back({start, to - start});
                cut += to - start;
            }
            // The first gaps are named each, the rest together.
            if (++named <= kGapsNamed) {
                NoteOnce("Cindrax: the pictures of \"%s\" leave %.3f s of their time stamps without a picture, %.3f s "
                         "after their first one: the %lld sample frames of sound track %zu there are left out of its "
                         "sound, which follows on in step with the pictures after them\n",
                         m_path.c_str(), static_cast<double>(gap.to - gap.from) * pictureTick,
                         static_cast<double>(gap.before) / picture.rate(), to - start, k + 1);
            } else {
                restSeconds += static_cast<double>(gap.to - gap.from) * pictureTick;
                restSamples += to - start;
            }
        }
        if (named > kGapsNamed)
            NoteOnce("Cindrax: the pictures of \"%s\" leave %zu more gaps in their time stamps, %.3f s in all: the "
                     "%lld sample frames of sound track %zu there are left out of its sound too\n",
                     m_path.c_str(), named - kGapsNamed, restSeconds, restSamples, k + 1);
        std::sort(t.anchorStamps.begin(), t.anchorStamps.end());
        std::sort(t.stretchStamps.begin(), t.stretchStamps.end());
        t.leadCut = earlier;
    }
}

std::string MovieReader::contradictedMxfSound(const Track& t, const MxfSoundDescriptor& told,
                                              const MxfFrames* frames) const
{
    const AVCodecParameters* par = t.stream->codecpar;
    const int bits = av_get_bits_per_sample(par->codec_id);
    const std::uint64_t frameBytes =
        IsPcm(par->codec_id) && bits > 0 && bits % 8 == 0 ? static_cast<std::uint64_t>(bits / 8 * t.channels) : 0;
    if (frameBytes == 0 || told.blockAlign == 0 ||
        (told.blockAlign == frameBytes && !SoundFrameContradicted(told.blockAlign, told.channels, told.bits)))
        return {};
    // The elements tell which is right: the sample frames a second they hold
    // as one or the other lays them out, against the rate.
    std::array<std::uint8_t, 16> key{};
    if (frames && !m_video.empty() && par->sample_rate > 0 && soundKeyOf(t, *frames, &key) && !IsAes3Element(key)) {
        const auto bytes = frames->elementBytes.find(key);
        const AVRational editRate = m_video.front()->frameRate();
        const double units = av_q2d(editRate);
        const auto bearsOut = [&](std::uint64_t each) {
            return bytes != frames->elementBytes.end() &&
                   std::fabs(SampleFramesASecond(key, bytes->second, static_cast<int>(each), editRate) -
                             par->sample_rate) <= units;
        };
        if (frameBytes <= INT_MAX && told.blockAlign <= INT_MAX && bearsOut(frameBytes) && !bearsOut(told.blockAlign) &&
            !SoundFrameContradicted(frameBytes, told.channels, told.bits)) {
            NoteOnce("Cindrax: in \"%s\", its sound descriptor gives a block align of %llu bytes, where its %d "
                     "channels of %d bits a sample, which its sound elements hold at %d Hz, take %llu: they are read "
                     "so\n",
                     m_path.c_str(), static_cast<unsigned long long>(told.blockAlign), t.channels, bits,
                     par->sample_rate, static_cast<unsigned long long>(frameBytes));
            return {};
        }
    }
    const auto counted = [](std::uint64_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    // Which of them is wrong its bytes cannot tell.
    const std::uint64_t toldFrame =
        told.channels > 0 && told.bits > 0 ? told.channels * ((told.bits + 7) / 8) : frameBytes;
    return "its sound descriptor gives " + counted(told.channels, "channel") + " of " + counted(told.bits, "bit") +
           " a sample, " + counted(toldFrame, "byte") + " a sample frame, where its block align is " +
           counted(told.blockAlign, "byte");
}

void MovieReader::holdFrameWrappedSoundRate(Track& t, const MxfSoundLayout& layout, const MxfSoundDescriptor& told)
{
    const AVCodecParameters* par = t.stream->codecpar;
    const int bits = av_get_bits_per_sample(par->codec_id);
    const int frameBytes = IsPcm(par->codec_id) && bits > 0 && bits % 8 == 0 ? bits / 8 * t.channels : 0;
    const std::uint64_t num = layout.unitRate >> 32, den = layout.unitRate & 0xFFFFFFFFu;
    if (frameBytes <= 0 || layout.elementBytes.size() < 2 || num == 0 || den == 0 || num > INT_MAX || den > INT_MAX)
        return;
    const AVRational editRate{static_cast<int>(num), static_cast<int>(den)};
    const double held = SampleFramesASecond(layout.elementKey, layout.elementBytes, frameBytes, editRate);
    const double units = av_q2d(editRate);
    if (held <= 0 || (par->sample_rate > 0 && std::fabs(held - par->sample_rate) <= units))
        return;
    // The index's edit rate is believed where the descriptor's bytes a second bear it out.
    const auto each = static_cast<std::uint64_t>(frameBytes);
    if (told.bytesASecond == 0 || told.bytesASecond % each != 0 ||
        std::fabs(static_cast<double>(told.bytesASecond / each) - held) > units)
        return;
    const int rate = RateOfSampleFrames(held, units);
    if (rate <= 0)
        return;
    holdToElementsRate(
        t, rate, " at its index's edit rate, as its " + std::to_string(told.bytesASecond) + " bytes a second say");
}

void MovieReader::holdMxfSoundRate(Track& t, const MxfFrames& frames)
{
    const AVCodecParameters* par = t.stream->codecpar;
    const int bits = av_get_bits_per_sample(par->codec_id);
    const int frameBytes =
        IsPcm(par->codec_id) && bits > 0 && bits % 8 == 0 ? bits / 8 * par->ch_layout.nb_channels : 0;
    std::array<std::uint8_t, 16> key{};
    if (m_video.empty() || frameBytes <= 0 || !soundKeyOf(t, frames, &key))
        return;
    const auto bytes = frames.elementBytes.find(key);
    if (bytes == frames.elementBytes.end())
        return;
    const AVRational editRate = m_video.front()->frameRate();
    const double held = SampleFramesASecond(key, bytes->second, frameBytes, editRate);
    const double units = av_q2d(editRate);
    if (held <= 0 || (par->sample_rate > 0 && std::fabs(held - par->sample_rate) <= units))
        return;
    const int rate = RateOfSampleFrames(held, units);
    if (rate <= 0)
        return;
    holdToElementsRate(t, rate, std::string());
}

void MovieReader::holdToElementsRate(Track& t, int rate, const std::string& borneOut)
{
    const AVCodecParameters* par = t.stream->codecpar;
    const std::string declared = par->sample_rate > 0 ? "a sample rate of " + std::to_string(par->sample_rate) + " Hz"
                                                      : std::string("no sample rate");
    NoteOnce("Cindrax: in \"%s\", its sound descriptor gives %s, where its sound elements hold %d sample frames a "
             "second%s: read at %d Hz\n",
             m_path.c_str(), declared.c_str(), rate, borneOut.c_str(), rate);
    t.heldRate = rate;
    t.sourceRate = rate;
    HoldSoundRate(t.stream, rate);
}

bool MovieReader::soundKeyOf(const Track& t, const MxfFrames& frames, std::array<std::uint8_t, 16>* key) const
{
    if (FirstPacketKey(m_format, t.stream, key))
        return true;
    std::size_t number = 0;
    while (number < m_audio.size() && m_audio[number].get() != &t)
        ++number;
    if (number >= frames.soundKeys.size() || m_audio.size() != frames.soundKeys.size())
        return false;
    *key = frames.soundKeys[number];
    return true;
}

void MovieReader::placeMxfSound(Track& t, const MxfFrames& frames)
{
    std::array<std::uint8_t, 16> key{};
    if (frames.sound.empty() || !soundKeyOf(t, frames, &key))
        return;
    placeMxfSoundElements(t, frames, key);
}

void MovieReader::placeMxfSoundElements(Track& t, const MxfFrames& frames, const std::array<std::uint8_t, 16>& key)
{
    const auto sound = frames.sound.find(key);
    const AVCodecParameters* par = t.stream->codecpar;
    const int bits = av_get_bits_per_sample(par->codec_id);
    const int frameBytes =
        IsPcm(par->codec_id) && bits > 0 && bits % 8 == 0 ? bits / 8 * par->ch_layout.nb_channels : 0;
    if (sound == frames.sound.end() || frameBytes <= 0 || par->sample_rate <= 0)
        return;
    t.mxfSound = sound->second;
    t.mxfAes3 = IsAes3Element(key);
    t.mxfPlaces.clear();
    long long place = 0;
    for (const MxfFrames::SoundTrack::Element& element : t.mxfSound.elements) {
        t.mxfPlaces.push_back(place);
        place += SoundElementFrames(key, element.bytes, frameBytes);
    }
    t.mxfSoundEnd = place;
    // The element after each damaged one starts where the samples before it
    // put it, silence before it.
    const auto& elements = t.mxfSound.elements;
    for (std::size_t i = 0; i + 1 < elements.size(); ++i)
        if (elements[i].silent && !elements[i + 1].silent)
            t.anchorStamps.push_back(av_rescale_q(t.mxfPlaces[i + 1], {1, par->sample_rate}, t.stream->time_base));
    std::sort(t.anchorStamps.begin(), t.anchorStamps.end());
}

void MovieReader::holdMxfSoundPastItsDescriptor(Track& t, const MxfFrames& frames, std::size_t number)
{
    const AVCodecParameters* par = t.stream->codecpar;
    const int bits = av_get_bits_per_sample(par->codec_id);
    const int frameBytes =
        IsPcm(par->codec_id) && bits > 0 && bits % 8 == 0 ? bits / 8 * par->ch_layout.nb_channels : 0;
    std::array<std::uint8_t, 16> key{};
    // A duration of none (0) is one the demuxer takes as it stands, as it takes a short one.
    if (m_video.empty() || frameBytes <= 0 || t.sourceRate <= 0 || t.stream->duration == AV_NOPTS_VALUE ||
        t.stream->duration < 0 || frames.soundContainerDurations.empty() || !soundKeyOf(t, frames, &key))
        return;
    // The sample frames its elements hold: as the walk placed them where it
    // found damage, else those of its whole elements.
    long long held = t.mxfSoundEnd;
    if (held <= 0)
        if (const auto bytes = frames.elementBytes.find(key); bytes != frames.elementBytes.end())
            for (const std::int64_t each : bytes->second)
                held += SoundElementFrames(key, each, frameBytes);
    const AVRational editRate = m_video.front()->frameRate();
    const long long claimed =
        std::llround(static_cast<double>(t.stream->duration) * av_q2d(t.stream->time_base) * t.sourceRate);
    if (editRate.num <= 0 || editRate.den <= 0 || claimed >= held)
        return;
    // FFmpeg's demuxer takes the sound's duration from its descriptor's
    // container duration, counted at the pictures' edit rate.
    for (const long long units : frames.soundContainerDurations)
        if (av_rescale_q(units, av_inv_q(editRate), t.stream->time_base) == t.stream->duration) {
            NoteOnce("Cindrax: in \"%s\", the sound descriptor of sound track %zu gives its essence container a "
                     "duration of %lld edit unit%s, %s sample frames, where its sound elements hold %s: "
                     "every one of them is read\n",
                     m_path.c_str(), number, units, units == 1 ? "" : "s", GroupedCount(static_cast<std::uint64_t>(claimed)).c_str(),
                     GroupedCount(static_cast<std::uint64_t>(held)).c_str());
            t.seconds = static_cast<double>(held) / t.sourceRate;
            return;
        }
}

std::string MovieReader::placeClipWrappedSound(Track& t)
{
    const AVCodecParameters* par = t.stream->codecpar;
    const int bits = av_get_bits_per_sample(par->codec_id);
    const int frameBytes =
        IsPcm(par->codec_id) && bits > 0 && bits % 8 == 0 ? bits / 8 * par->ch_layout.nb_channels : 0;
    MxfClipSound clip;
    if (frameBytes <= 0 || !ReadClipWrappedSound(m_path, &clip))
        return {};
    const MxfSoundFrameWords& told = clip.words;
    // A block align that is not the channels' samples side by side leaves the
    // sample frame unknown: which of the three is wrong the bytes cannot tell.
    if (SoundFrameContradicted(told.blockAlign, told.channels, told.bits)) {
        const auto counted = [](std::uint64_t n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
        };
        return "its sound descriptor gives " + counted(told.channels, "channel") + " of " + counted(told.bits, "bit") +
               " a sample, " + counted(told.channels * ((told.bits + 7) / 8), "byte") +
               " a sample frame, where its block align is " + counted(told.blockAlign, "byte");
    }
    // The rate the index's edit units of one sample frame count and the bytes a
    // second give, where both agree and the descriptor's differs.
    const auto rateOf = [](std::uint64_t rational) {
        const std::uint64_t num = rational >> 32, den = rational & 0xFFFFFFFFu;
        return den > 0 && num % den == 0 && num / den <= INT_MAX ? static_cast<int>(num / den) : 0;
    };
    const int indexRate = told.unitBytes == static_cast<std::uint64_t>(frameBytes) ? rateOf(told.unitRate) : 0;
    const int bytesRate = told.bytesASecond % static_cast<std::uint64_t>(frameBytes) == 0 &&
                                  told.bytesASecond / static_cast<std::uint64_t>(frameBytes) <= INT_MAX
                              ? static_cast<int>(told.bytesASecond / static_cast<std::uint64_t>(frameBytes))
                              : 0;
    if (indexRate > 0 && indexRate == bytesRate && indexRate != par->sample_rate) {
        NoteOnce("Cindrax: in \"%s\", its sound descriptor gives a sample rate of %d Hz, where its index counts %d "
                 "sample frames a second and its descriptor %llu bytes a second: read at %d Hz\n",
                 m_path.c_str(), par->sample_rate, indexRate, static_cast<unsigned long long>(told.bytesASecond),
                 indexRate);
        t.heldRate = indexRate;
        t.sourceRate = indexRate;
        HoldSoundRate(t.stream, indexRate);
    }
    // Edit units that end inside a sample frame make packets no decoder takes.
    const bool unitsSplitFrames = told.unitBytes % static_cast<std::uint64_t>(frameBytes) != 0;
    if ((!clip.damaged && !unitsSplitFrames) || par->sample_rate <= 0 || clip.bytes < frameBytes)
        return {};
    if (unitsSplitFrames)
        NoteOnce("Cindrax: in \"%s\", its index gives %llu byte%s an edit unit, no whole number of its sample frames "
                 "of %d bytes: the sound element's samples are read from where it lies\n",
                 m_path.c_str(), static_cast<unsigned long long>(told.unitBytes), told.unitBytes == 1 ? "" : "s",
                 frameBytes);
    // Each open of the file (the scan's, each read's) finds the same damage: it is named once.
    for (const std::string& damage : clip.damage)
        NoteOnce("Cindrax: in \"%s\", %s\n", m_path.c_str(), damage.c_str());
    if (const std::int64_t past = clip.bytes % frameBytes; past != 0)
        NoteOnce("Cindrax: in \"%s\", the sound element ends %lld bytes into a sample frame; those bytes are left "
                 "out\n",
                 m_path.c_str(), static_cast<long long>(past));
    const std::int64_t second = static_cast<std::int64_t>(frameBytes) * par->sample_rate;
    t.mxfSound.elements.clear();
    t.mxfPlaces.clear();
    const std::int64_t whole = clip.bytes - clip.bytes % frameBytes;
    for (std::int64_t from = 0; from < whole; from += second) {
        t.mxfPlaces.push_back(from / frameBytes);
        t.mxfSound.elements.push_back({clip.at, clip.value + from, std::min(second, whole - from), false});
    }
    return {};
}

bool MovieReader::Audio(int track, AudioInfo* info) const
{
    if (track < 0 || track >= AudioTracks())
        return false;
    const Track& t = *m_audio[track];
    const AVCodecParameters* par = t.stream->codecpar;
    info->rate = static_cast<std::uint32_t>(t.readRate);
    info->channels = static_cast<std::uint32_t>(t.channels);
    info->bits =
        static_cast<std::uint32_t>(par->bits_per_raw_sample ? par->bits_per_raw_sample : par->bits_per_coded_sample);
    if (info->bits != 8 && info->bits != 16 && info->bits != 24 && info->bits != 32)
        info->bits = 0;
    info->channelMask = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && par->ch_layout.nb_channels == t.channels
                            ? static_cast<std::uint32_t>(par->ch_layout.u.mask & 0x3FFFF)
                            : 0;
    info->samples = static_cast<std::uint64_t>(audioLength(t));
    info->decodable = avcodec_find_decoder(par->codec_id) != nullptr;
    info->tag = par->codec_tag;
    info->lead = leadOnPictures(t) - t.leadCut;
    return true;
}

long long MovieReader::leadOnPictures(const Track& t) const
{
    if (m_video.empty())
        return 0;
    const AVStream* picture = m_video[0]->stream;
    if (picture->start_time == AV_NOPTS_VALUE ||
        (t.stream->start_time == AV_NOPTS_VALUE && t.mendedStart == AV_NOPTS_VALUE) || t.readRate <= 0)
        return 0;
    // Both starts are the first sample and the first picture as the demuxer
    // presents them, an edit list's or a cut's lead-in applied; a trim's
    // pictures start at the first one that decodes.
    const long double seconds =
        static_cast<long double>(t.startPts()) * t.stream->time_base.num / t.stream->time_base.den -
        static_cast<long double>(m_video[0]->startPts()) * picture->time_base.num / picture->time_base.den;
    const long double samples = seconds * t.readRate;
    // A stamp that puts the sound further from the picture than a day is no placement.
    if (std::fabs(static_cast<double>(seconds)) > 86400.0)
        return 0;
    if (samples >= 0)
        return std::llround(static_cast<double>(samples));
    // A sound that starts first is taken from the sample whose span holds the picture's time.
    return -static_cast<long long>(std::floor(static_cast<double>(-samples) + 1e-6));
}

namespace {

const char* findTag(AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

// The threads of a video decoder: with frames read ahead, enough that decoding
// keeps up with an encoder on several threads (an H.264 frame at 1080 takes
// about twice as long to decode as a ProRes one), no more than the processors
// this process may run on. Slice threads of an intra-only decoder keep up on
// two: a 1080 ProRes movie's transcode took the same time with four and about
// 2 % more processor time, while one thread slowed its uncompressed road by a sixth.
int DecoderThreads(bool intraSlices)
{
    return std::clamp(static_cast<int>(platform::ProcessorsWeMayRunOn()), 2, intraSlices ? 2 : 4);
}

} // namespace

bool MovieReader::GetTimecode(Timecode* timecode) const
{
    const char* text = nullptr;
    for (const auto& t : m_video)
        if (!text)
            text = findTag(t->stream->metadata, "timecode");
    for (unsigned i = 0; !text && i < m_format->nb_streams; ++i)
        text = findTag(m_format->streams[i]->metadata, "timecode");
    if (!text)
        text = findTag(m_format->metadata, "timecode");
    if (!text)
        return timecodeTrackStart(timecode);
    // The timecode counts from the start of its track: a picture track that an
    // empty edit starts later begins at the timecode that far on.
    char shifted[AV_TIMECODE_STR_SIZE] = {};
    AVTimecode counting{};
    if (const long long lead = leadInFrames();
        lead > 0 && lead < INT_MAX &&
        av_timecode_init_from_string(&counting, m_video[0]->frameRate(), text, nullptr) == 0) {
        counting.flags |= AV_TIMECODE_FLAG_24HOURSMAX;
        text = av_timecode_make_string(&counting, shifted, static_cast<int>(lead));
    }
    char separator = ':';
    int h = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(text, "%d:%d:%d%c%d", &h, &m, &s, &separator, &f) != 5 || h < 0)
        return false;
    // A track that counts past 24 hours (its tag says "24:00:00:05") rolls over
    // at midnight, as every other timecode does; a day is whole hours at every
    // rate, drop frame too.
    timecode->hours = h % 24;
    timecode->minutes = m;
    timecode->seconds = s;
    timecode->frames = f;
    timecode->dropFrame = separator == ';' || separator == ',';
    timecode->rate = m_video.empty() ? -1 : m_video[0]->rate();
    return true;
}

bool MovieReader::timecodeTrackStart(Timecode* timecode) const
{
    // A QuickTime timecode track's sample description, as the demuxer keeps it:
    // flags (bit 0 drop frame) at byte 4, time scale and frame duration, then
    // the frames a second at byte 16.
    constexpr int kDescriptionBytes = 17;
    constexpr std::uint32_t kDropFrameFlag = 1;
    const AVStream* track = nullptr;
    for (unsigned i = 0; !track && i < m_format->nb_streams; ++i) {
        const AVCodecParameters* par = m_format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_DATA && par->codec_tag == MKTAG('t', 'm', 'c', 'd') &&
            par->extradata_size >= kDescriptionBytes)
            track = m_format->streams[i];
    }
    if (!track)
        return false;
    const std::uint8_t* description = track->codecpar->extradata;
    const std::uint32_t flags = AV_RB32(description + 4);
    const int perSecond = description[16];
    if (perSecond == 0)
        return false;
    // Its first sample is the number of the movie's first frame.
    AVFormatContext* demuxer = nullptr;
    if (!OpenMovieFile(&demuxer, m_path))
        return false;
    AVPacket* packet = av_packet_alloc();
    const int index = track->index;
    long long first = -1;
    if (packet && index < static_cast<int>(demuxer->nb_streams)) {
        for (unsigned i = 0; i < demuxer->nb_streams; ++i)
            demuxer->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        while (first < 0 && av_read_frame(demuxer, packet) >= 0) {
            if (packet->stream_index == index && packet->size >= 4)
                first = AV_RB32(packet->data);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    CloseMovieFile(&demuxer);
    if (first < 0)
        return false;
    first += leadInFrames();
    // The demuxer names the start of every track whose counting it knows, so
    // this one is flagged drop frame at a rate that has none: its frames are
    // counted as they stand, and the flag goes to the host as the file gives it.
    const long long seconds = first / perSecond;
    timecode->hours = static_cast<int>(seconds / 3600 % 24);
    timecode->minutes = static_cast<int>(seconds / 60 % 60);
    timecode->seconds = static_cast<int>(seconds % 60);
    timecode->frames = static_cast<int>(first % perSecond);
    timecode->dropFrame = (flags & kDropFrameFlag) != 0;
    timecode->rate = m_video.empty() ? -1 : m_video[0]->rate();
    return true;
}

long long MovieReader::leadInFrames() const
{
    if (m_video.empty())
        return 0;
    const AVStream* picture = m_video[0]->stream;
    const double rate = m_video[0]->rate();
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream* track = m_format->streams[i];
        if (track->codecpar->codec_type != AVMEDIA_TYPE_DATA || track->codecpar->codec_tag != MKTAG('t', 'm', 'c', 'd'))
            continue;
        if (picture->start_time == AV_NOPTS_VALUE || rate <= 0)
            return 0;
        const double from = track->start_time == AV_NOPTS_VALUE ? 0.0 : track->start_time * av_q2d(track->time_base);
        const double lead = picture->start_time * av_q2d(picture->time_base) - from;
        return std::max(0LL, std::llround(lead * rate));
    }
    return 0;
}

std::string MovieReader::SourceName() const
{
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (const char* reel = findTag(m_format->streams[i]->metadata, "reel_name"))
            return reel;
    const char* reel = findTag(m_format->metadata, "reel_name");
    return reel ? reel : "";
}

bool MovieReader::openDecoder(Track& t)
{
    if (t.codec)
        return true;
    const int index = t.stream->index;
    int opened = 0;
    if (!OpenMovieFile(&t.demuxer, m_path, &opened)) {
        if (const int failure = SystemErrorOf(opened); failure != 0)
            m_readError.store(failure);
        return false;
    }
    if (const int found = avformat_find_stream_info(t.demuxer, nullptr); found < 0) {
        const int failure = ReadErrorOf(t.demuxer, found);
        if (failure != 0)
            m_readError.store(failure);
        return false;
    }
    if (index >= static_cast<int>(t.demuxer->nb_streams))
        return false;
    for (unsigned i = 0; i < t.demuxer->nb_streams; ++i)
        t.demuxer->streams[i]->discard = AVDISCARD_ALL;
    t.stream = t.demuxer->streams[index];
    if (t.heldRate > 0)
        HoldSoundRate(t.stream, t.heldRate);
    const AVCodec* decoder = avcodec_find_decoder(t.stream->codecpar->codec_id);
    if (!decoder)
        return false;
    t.codec = avcodec_alloc_context3(decoder);
    t.frame = av_frame_alloc();
    t.packet = av_packet_alloc();
    if (!t.codec || !t.frame || !t.packet || avcodec_parameters_to_context(t.codec, t.stream->codecpar) < 0)
        return false;
    t.codec->pkt_timebase = t.stream->time_base;
    // ProRes and DNxHD code every frame in many slices. With a frame room, their
    // frame threads decode frames ahead into its slots, which stay the frames'
    // until the room takes them back; without one, each frame is decoded within
    // the call that asks for it on slice threads. Other intra-only codecs may
    // code a frame in one slice, which slice threads would decode on one thread alone.
    const AVCodecDescriptor* kind = avcodec_descriptor_get(decoder->id);
    const bool intra = kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY) && (decoder->capabilities & AV_CODEC_CAP_DR1);
    const bool slices = intra && (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) &&
                        (decoder->id == AV_CODEC_ID_PRORES || decoder->id == AV_CODEC_ID_DNXHD);
    const bool intoRoom = slices && m_room && (decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS);
    if (intoRoom)
        t.codec->thread_type = FF_THREAD_FRAME;
    else if (slices)
        t.codec->thread_type = FF_THREAD_SLICE;
    t.codec->thread_count = DecoderThreads(slices && !intoRoom);
    if (intoRoom) {
        t.room = m_room;
        t.reader = this;
        placeDecodedFrames(t);
    }
    if (avcodec_open2(t.codec, decoder, nullptr) < 0)
        return false;
    t.stream->discard = AVDISCARD_DEFAULT;
    return true;
}

namespace {

// The bytes of a sample frame (a sample of every channel) of a plain PCM track,
// as FFmpeg's PCM decoders take their packets; 0 for other codecs, and for PCM
// whose packets carry headers of their own (DVD, Blu-ray).
int PcmFrameBytes(const AVCodecContext* codec)
{
    if (codec->codec_type != AVMEDIA_TYPE_AUDIO || !IsPcm(codec->codec_id))
        return 0;
    const int bits = av_get_bits_per_sample(codec->codec_id);
    return bits > 0 && bits % 8 == 0 ? bits / 8 * codec->ch_layout.nb_channels : 0;
}

} // namespace

bool MovieReader::nextFrame(Track& t)
{
    // A packet cut short by a read the system failed is refused by its decoder:
    // the failure is that read's, not a damaged packet's.
    const auto refuse = [&] {
        if (const int failure = ReadErrorOf(t.demuxer, 0); failure != 0) {
            m_readError.store(failure);
            t.readFailed = true;
        } else {
            t.refused = true;
        }
        return false;
    };
    // A QuickTime, MP4 or AVI movie's coded sound packet that its decoder
    // refuses (a damaged one) is silent for its span: the table stamps each
    // packet, so the next frame starts where its own stamp puts it, and the
    // span is named once that frame is placed.
    const auto passOverRefused = [&] {
        const char* format = m_format->iformat ? m_format->iformat->name : "";
        if (t.codec->codec_type != AVMEDIA_TYPE_AUDIO || IsPcm(t.codec->codec_id) || t.klv ||
            !t.mxfSound.elements.empty() || t.refusedUnsent || ReadErrorOf(t.demuxer, 0) != 0 ||
            (std::strncmp(format, "mov,", 4) != 0 && std::strcmp(format, "avi") != 0))
            return false;
        if (t.lostFrom == AV_NOPTS_VALUE)
            t.lostFrom = t.sentPts;
        t.refusedUnsent = true;
        t.afterLost = true;
        return true;
    };
    for (;;) {
        int got = avcodec_receive_frame(t.codec, t.frame);
        if (got == 0 && t.intervalLines > 0) {
            // The picture begins below the interval: every later step sees the active lines only.
            if (t.frame->height <= t.intervalLines)
                return false;
            t.frame->crop_top = static_cast<std::size_t>(t.intervalLines);
            return av_frame_apply_cropping(t.frame, AV_FRAME_CROP_UNALIGNED) >= 0;
        }
        if (got == 0) {
            t.opening = false;
            t.decodedPlace = t.readPlace;
            return true;
        }
        if (got != AVERROR(EAGAIN)) {
            // A sound decoder's failure on the rest of a packet is a refusal too, not the end of the track.
            if (got != AVERROR_EOF && t.codec->codec_type == AVMEDIA_TYPE_AUDIO &&
                (passOverDamage(t) || passOverRefused()))
                continue;
            if (got != AVERROR_EOF && t.codec->codec_type == AVMEDIA_TYPE_AUDIO)
                return refuse();
            return false;
        }
        if (t.draining)
            return false;
        int read = t.klv                          ? readCodedFrame(t)
                   : !t.mxfSound.elements.empty() ? readSoundElement(t)
                                                  : av_read_frame(t.demuxer, t.packet);
        if (read >= 0)
            t.readPlace = t.readPlace.Next(t.packet->pos);
        if (read >= 0 && t.intraOnly && t.packet->pts == AV_NOPTS_VALUE)
            t.packet->pts = t.packet->dts;
        // A sound packet of a cut file that its end holds in part ends the track
        // too (the reader's end is looked at as it stands: asking reads again).
        const bool cutSound = t.codec->codec_type == AVMEDIA_TYPE_AUDIO && t.demuxer->pb &&
                              t.demuxer->pb->eof_reached && ReadErrorOf(t.demuxer, 0) == 0;
        if (read >= 0 && (t.wholeFrames > 0 || cutSound) && (t.packet->flags & AV_PKT_FLAG_CORRUPT)) {
            // A cut movie's sample that the file holds only in part ends the track:
            // the frames listed before it come out of the decoder as it is drained.
            av_packet_unref(t.packet);
            read = AVERROR_EOF;
        }
        if (read == AVERROR_INVALIDDATA && t.klv) {
            // A frame whose packet cannot be found whole fails the frames that need it.
            t.refused = true;
            return false;
        }
        if (read < 0) {
            // A read the system failed is kept apart from the end of the file.
            const int failure = ReadErrorOf(t.demuxer, read);
            if (failure != 0) {
                m_readError.store(failure);
                t.readFailed = true;
            } else if (t.silentPastEnd && heldSamplesFollow(t)) {
                // A sample its table puts past the file's end is passed over: the
                // demuxer reads on from the next one, placed by its own stamp.
                t.afterLost = true;
                continue;
            } else if (t.cutBytes > 0 && t.lastBytesLeftOut == 0) {
                // The track's last packet ends inside a sample frame: nothing follows that it would move.
                std::fprintf(stderr,
                             "Cindrax: the last sound packet of stream %d of \"%s\" ends %d bytes into a sample "
                             "frame; those bytes are left out\n",
                             t.stream->index, m_path.c_str(), t.cutBytes);
                t.lastBytesLeftOut = t.cutBytes;
            }
            t.draining = true;
            avcodec_send_packet(t.codec, nullptr);
            continue;
        }
        const bool own = t.packet->stream_index == t.stream->index;
        if (own) {
            t.lastReadDts = t.packet->dts;
            t.lostReads = 0;
        }
        if (own && t.cutBytes > 0) {
            // The samples after a packet that ends inside a sample frame would
            // each come that part of a frame early.
            std::fprintf(stderr,
                         "Cindrax: a sound packet of stream %d of \"%s\" ends %d bytes into a sample frame, "
                         "before more of its sound\n",
                         t.stream->index, m_path.c_str(), t.cutBytes);
            av_packet_unref(t.packet);
            t.refused = true;
            return false;
        }
        if (const int whole = own ? PcmFrameBytes(t.codec) : 0; whole > 0 && t.packet->size > whole) {
            // The decoder takes the whole sample frames and would refuse the rest on its own.
            t.cutBytes = t.packet->size % whole;
            av_shrink_packet(t.packet, t.packet->size - t.cutBytes);
        }
        if (own && t.keepDiscarded)
            t.packet->flags &= ~AV_PKT_FLAG_DISCARD;
        if (own) {
            t.sentPts = t.packet->pts != AV_NOPTS_VALUE ? t.packet->pts : t.packet->dts;
            t.refusedUnsent = false;
        }
        const int sent = own ? avcodec_send_packet(t.codec, t.packet) : 0;
        av_packet_unref(t.packet);
        // A packet the decoder refuses (a damaged one) fails the frame or the
        // samples that asked for it: read on, the next picture would take its
        // place unseen, and the sound after it would come that much early. A
        // program stream's sound, whose frames its parser cuts from the bytes, is
        // passed over where it opens inside a frame or loses a packet's bytes with
        // its header, as FFmpeg passes it over, and named.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF && !passOverDamage(t) && !passOverRefused())
            return refuse();
    }
}

bool MovieReader::heldSamplesFollow(Track& t)
{
    AVStream* stream = t.demuxer->streams[t.stream->index];
    const int entries = avformat_index_get_entries_count(stream);
    const std::int64_t size = t.demuxer->pb ? avio_size(t.demuxer->pb) : -1;
    // Each failed read passes one sample: no more of them than the index holds.
    if (size < 0 || ++t.lostReads > entries)
        return false;
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            entry && (t.lastReadDts == AV_NOPTS_VALUE || entry->timestamp > t.lastReadDts) && entry->pos >= 0 &&
            entry->size > 0 && entry->pos <= size - entry->size)
            return true;
    return false;
}

bool MovieReader::passOverDamage(Track& t)
{
    // Only a stream whose frames its parser cuts from the bytes (a program or
    // transport stream) can open inside one, or lose the bytes of a packet whose
    // header its demuxer cannot read; an indexed movie's packets are frames of
    // their own, and one its decoder refuses is damaged.
    if (t.codec->codec_type != AVMEDIA_TYPE_AUDIO || IsPcm(t.codec->codec_id) ||
        m_format->duration_estimation_method != AVFMT_DURATION_FROM_PTS || ReadErrorOf(t.demuxer, 0) != 0)
        return false;
    // The frames after it follow on, as FFmpeg decodes them.
    if (!t.opening) {
        if (!t.saidPassedOver)
            NoteOnce("Cindrax: the sound of stream %d of \"%s\" holds a coded frame that cannot be decoded after a "
                     "damaged packet: it is left out, and the sound after it follows on\n",
                     t.stream->index, m_path.c_str());
        t.saidPassedOver = true;
        return true;
    }
    t.openedInside = true;
    if (!t.saidOpenedInside)
        NoteOnce("Cindrax: the sound of stream %d of \"%s\" opens inside a coded frame, which cannot be decoded and "
                 "is left out\n",
                 t.stream->index, m_path.c_str());
    t.saidOpenedInside = true;
    return true;
}

int MovieReader::readCodedFrame(Track& t)
{
    const MxfFrames& frames = *t.klv;
    if (t.nextCoded >= frames.coded.size())
        return AVERROR_EOF;
    const MxfFrames::Coded& coded = frames.coded[t.nextCoded++];
    if (coded.bytes < 0 || coded.bytes > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return AVERROR_INVALIDDATA;
    AVIOContext* pb = t.demuxer->pb;
    if (av_new_packet(t.packet, static_cast<int>(coded.bytes)) < 0)
        return AVERROR(ENOMEM);
    const int got = avio_seek(pb, coded.at, SEEK_SET) == coded.at ? avio_read(pb, t.packet->data, t.packet->size) : -1;
    if (got != t.packet->size) {
        av_packet_unref(t.packet);
        return pb->error < 0 ? pb->error : AVERROR_EOF;
    }
    t.packet->stream_index = t.stream->index;
    t.packet->pts = coded.shown;
    t.packet->dts = AV_NOPTS_VALUE;
    t.packet->pos = coded.at;
    t.packet->flags = coded.key ? AV_PKT_FLAG_KEY : 0;
    return 0;
}

int MovieReader::readSoundElement(Track& t)
{
    const auto& elements = t.mxfSound.elements;
    while (t.nextElement < elements.size() && elements[t.nextElement].silent)
        ++t.nextElement;
    if (t.nextElement >= elements.size())
        return AVERROR_EOF;
    const std::size_t k = t.nextElement++;
    const MxfFrames::SoundTrack::Element& element = elements[k];
    if (element.bytes < 0 || element.bytes > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return AVERROR_INVALIDDATA;
    AVIOContext* pb = t.demuxer->pb;
    if (av_new_packet(t.packet, static_cast<int>(element.bytes)) < 0)
        return AVERROR(ENOMEM);
    const int got =
        avio_seek(pb, element.value, SEEK_SET) == element.value ? avio_read(pb, t.packet->data, t.packet->size) : -1;
    if (got != t.packet->size) {
        av_packet_unref(t.packet);
        return pb->error < 0 ? pb->error : AVERROR_EOF;
    }
    // An AES3 element's words hold the samples of the descriptor's channels among eight.
    if (t.mxfAes3) {
        const int bits = av_get_bits_per_sample(t.stream->codecpar->codec_id);
        const std::size_t unpacked = UnpackAes3(t.packet->data, static_cast<std::size_t>(t.packet->size),
                                                t.stream->codecpar->ch_layout.nb_channels, bits, t.packet->data);
        av_shrink_packet(t.packet, static_cast<int>(unpacked));
    }
    t.packet->stream_index = t.stream->index;
    t.packet->pts = av_rescale_q(t.mxfPlaces[k], {1, t.stream->codecpar->sample_rate}, t.stream->time_base);
    t.packet->dts = t.packet->pts;
    t.packet->pos = element.at;
    t.packet->flags = AV_PKT_FLAG_KEY;
    return 0;
}

bool MovieReader::reachCodedFrame(Track& t, long long n, bool again)
{
    const MxfFrames& frames = *t.klv;
    if (n >= t.listed)
        return false;
    if (again || t.current < 0 || n < t.current || n > t.current + 48) {
        // From the last frame a decode may start at, coded before the frame; a
        // frame shown before that one (a leading B-frame of an open group of
        // pictures) takes its references from the group before.
        const std::size_t coded = frames.codedOf[static_cast<std::size_t>(n)];
        std::size_t start = coded;
        while (start > 0 && !frames.coded[start].key)
            --start;
        if (frames.coded[coded].shown < frames.coded[start].shown)
            while (start > 0 && !frames.coded[--start].key) {
            }
        avcodec_flush_buffers(t.codec);
        t.draining = false;
        t.nextCoded = start;
        t.current = -1;
    }
    // Each frame comes out with the place its own packet gives it: one that does
    // not come out (its picture cannot be decoded) is never replaced by the next.
    // A frame whose picture is lost shows its neighbour's.
    const long long shown = frames.PictureOf(n);
    while (t.current != shown) {
        if (!nextFrame(t) || t.frame->pts == AV_NOPTS_VALUE || t.frame->pts > shown) {
            t.current = -1;
            return false;
        }
        t.current = t.frame->pts;
    }
    return true;
}

const MxfFrames* MovieReader::FramesByPackets(int track) const
{
    return track >= 0 && track < VideoTracks() ? m_video[static_cast<std::size_t>(track)]->klv.get() : nullptr;
}

bool MovieReader::standInForCodedFrame(Track& t, long long n)
{
    // A read the system failed fails the frame; so does a frame the track does not list.
    if (m_readError.load() != 0 || n < 0 || n >= t.listed)
        return false;
    t.undecoded.insert(n);
    const auto decodes = [&](long long m) {
        if (t.undecoded.count(m) != 0)
            return false;
        if (reachCodedFrame(t, m, false))
            return true;
        t.undecoded.insert(m);
        return false;
    };
    long long shown = -1;
    for (long long m = n - 1; m >= 0 && shown < 0; --m)
        if (decodes(m))
            shown = m;
    for (long long m = n + 1; m < t.listed && shown < 0 && m_readError.load() == 0; ++m)
        if (decodes(m))
            shown = m;
    if (shown < 0 || m_readError.load() != 0)
        return false;
    // Each of the first few is named; a track damaged all through is then named once more.
    constexpr int kStandInsNamed = 8;
    if (++t.standIns > kStandInsNamed)
        NoteOnce("Cindrax: more frames of \"%s\" cannot be decoded: each shows the picture of a frame beside it\n",
                 m_path.c_str());
    else
        NoteOnce("Cindrax: frame %lld of \"%s\" cannot be decoded: it shows the picture of frame %lld %s it\n", n,
                 m_path.c_str(), shown, shown < n ? "before" : "after");
    return true;
}

namespace {

void seekTrack(AVFormatContext* format, AVStream* stream, AVCodecContext* codec, long long pts)
{
    av_seek_frame(format, stream->index, pts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
}

} // namespace

namespace {

// How the scaler interpolates chroma of fewer lines than luma: as FFmpeg's own
// conversion with accurate chroma does.
constexpr int kChromaBetweenLines = SWS_BICUBIC | SWS_FULL_CHR_H_INT;

// The scaler of one field of an interlaced 4:2:0 picture: the field's chroma lines
// sit a quarter (top field) or three quarters (bottom field) of a chroma line
// lower than a progressive picture's, as FFmpeg's scale filter places them for
// interlaced pictures. Null when it cannot be made.
SwsContext* FieldScaler(int w, int rows, AVPixelFormat from, AVPixelFormat to, int flags, int field)
{
    SwsContext* scaler = sws_alloc_context();
    if (!scaler)
        return nullptr;
    const int position = field == 0 ? 64 : 192;
    const bool set = av_opt_set_int(scaler, "srcw", w, 0) >= 0 && av_opt_set_int(scaler, "srch", rows, 0) >= 0 &&
                     av_opt_set_int(scaler, "src_format", from, 0) >= 0 && av_opt_set_int(scaler, "dstw", w, 0) >= 0 &&
                     av_opt_set_int(scaler, "dsth", rows, 0) >= 0 && av_opt_set_int(scaler, "dst_format", to, 0) >= 0 &&
                     av_opt_set_int(scaler, "sws_flags", flags, 0) >= 0 &&
                     av_opt_set_int(scaler, "src_v_chr_pos", position, 0) >= 0;
    if (!set || sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

// True when the scaler takes the decoded frame field by field: an interlaced
// frame whose chroma has half its lines.
bool ConvertedByFields(const AVFrame* frame, const AVPixFmtDescriptor* desc)
{
    return frame->interlaced_frame && desc->log2_chroma_h != 0 && frame->height % 4 == 0;
}

} // namespace

// Converts the decoded frame at its own size into `to` through the scaler, with
// its levels kept (both ends are told they share the range). An interlaced frame
// whose chroma has half its lines is converted field by field, as FFmpeg's
// scaler takes interlaced pictures, so that no line's chroma comes from the
// other field. False when a scaler cannot be made or converts fewer lines.
bool MovieReader::ConvertKeepingLevels(Track& t, const AVPixFmtDescriptor* desc, int toFormat, int flags,
                                       std::uint8_t* const planes[4], const int strides[4])
{
    const auto to = static_cast<AVPixelFormat>(toFormat);
    const AVFrame* frame = t.frame;
    const int w = frame->width;
    const int h = frame->height;
    const auto from = static_cast<AVPixelFormat>(frame->format);
    const bool fields = ConvertedByFields(frame, desc);
    const int rows = fields ? h / 2 : h;
    SwsContext* scalers[2] = {};
    if (fields) {
        const int key[5] = {w, rows, from, to, flags};
        if (!std::equal(key, key + 5, t.fieldKey)) {
            for (SwsContext*& scaler : t.fieldScalers) {
                sws_freeContext(scaler);
                scaler = nullptr;
            }
            for (int field = 0; field < 2; ++field)
                if (!(t.fieldScalers[field] = FieldScaler(w, rows, from, to, flags, field)))
                    return false;
            std::copy(key, key + 5, t.fieldKey);
        }
        scalers[0] = t.fieldScalers[0];
        scalers[1] = t.fieldScalers[1];
    } else {
        t.scaler = sws_getCachedContext(t.scaler, w, h, from, w, h, to, flags, nullptr, nullptr, nullptr);
        if (!t.scaler)
            return false;
        scalers[0] = t.scaler;
    }
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    const int step = fields ? 2 : 1;
    for (int field = 0; field < step; ++field) {
        sws_setColorspaceDetails(scalers[field], coefficients, fullRange ? 1 : 0, coefficients, fullRange ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
        const std::uint8_t* in[4] = {};
        int inStrides[4] = {};
        std::uint8_t* into[4] = {};
        int intoStrides[4] = {};
        for (int c = 0; c < 4; ++c) {
            if (frame->data[c]) {
                in[c] = frame->data[c] + static_cast<std::ptrdiff_t>(field) * frame->linesize[c];
                inStrides[c] = frame->linesize[c] * step;
            }
            if (planes[c]) {
                into[c] = planes[c] + static_cast<std::ptrdiff_t>(field) * strides[c];
                intoStrides[c] = strides[c] * step;
            }
        }
        if (sws_scale(scalers[field], in, inStrides, 0, rows, into, intoStrides) != rows)
            return false;
    }
    return true;
}

namespace {

// The 4:4:4 planar form of the same depth that a colour-difference frame is
// brought to before its matrix is applied (odd depths go to 16 bits).
AVPixelFormat FullChromaFormat(int depth, bool alpha, int* bits)
{
    if (depth <= 8) {
        *bits = 8;
        return alpha ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P;
    }
    if (depth <= 10) {
        *bits = 10;
        return alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV444P10LE;
    }
    if (depth <= 12) {
        *bits = 12;
        return alpha ? AV_PIX_FMT_YUVA444P12LE : AV_PIX_FMT_YUV444P12LE;
    }
    *bits = 16;
    return alpha ? AV_PIX_FMT_YUVA444P16LE : AV_PIX_FMT_YUV444P16LE;
}

// The processors this process may run on, for the bands of a frame's conversion.
unsigned ConversionThreads()
{
    return std::clamp(platform::ProcessorsWeMayRunOn(), 1u, 8u);
}

// Runs `band(first, last)` over rows 0..rows in bands on up to the process's
// processors, the first band on the calling thread.
template <typename Band> void InBands(int rows, const Band& band)
{
    static const unsigned threads = ConversionThreads();
    const int bands = std::clamp(rows / 64, 1, static_cast<int>(threads));
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(bands - 1));
    // A band whose thread the system refuses (a limit on threads) is done here.
    int started = 1;
    for (; started < bands; ++started) {
        const int b = started;
        try {
            helpers.emplace_back([&band, b, bands, rows] { band(rows * b / bands, rows * (b + 1) / bands); });
        } catch (const std::system_error&) {
            break;
        }
    }
    band(0, rows / bands);
    for (int b = started; b < bands; ++b)
        band(rows * b / bands, rows * (b + 1) / bands);
    for (auto& helper : helpers)
        helper.join();
}

// True when the decoded frame's planes can be read as they lie, each chroma
// sample standing for the pixels it covers: planar little-endian samples of the
// full-chroma form's own depth, and a size the subsampling divides (what the
// scaler's point filter then gives, value for value). Other frames go through
// the scaler first.
bool PlanesReadDirectly(const AVPixFmtDescriptor* desc, int bits, int w)
{
    if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_BE) || desc->nb_components < 3)
        return false;
    // 4:2:0 chroma is interpolated between its lines by the scaler.
    if (w % (1 << desc->log2_chroma_w) != 0 || desc->log2_chroma_h != 0)
        return false;
    const int sampleBytes = bits > 8 ? 2 : 1;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        if (comp.plane != c || comp.step != sampleBytes || comp.offset != 0 || comp.shift != 0 || comp.depth != bits)
            return false;
    }
    return true;
}

// One band of rows of colour difference into RGB with the movie's matrix: the
// per-code terms come from tables made with the same arithmetic as the direct
// formula, so every value is what that formula gives.
struct RgbMatrix {
    const double* luma;      // (Y - black) / luma span
    const double* redTerm;   // 2 (1 - kr) (Cr - centre) / chroma span
    const double* blueTerm;  // 2 (1 - kb) (Cb - centre) / chroma span
    const double* alphaCode; // the output code of each alpha code
    double kr, kb, kg, outTop;
};

template <typename Sample, bool Deep, bool Alpha>
void ConvertRow(const RgbMatrix& m, const Sample* y, const Sample* cb, const Sample* cr, const Sample* a,
                int chromaShift, int w, std::uint8_t* row)
{
    auto code = [&](double v) {
        const double scaled = std::clamp(v, 0.0, 1.0) * m.outTop + 0.5;
        return static_cast<std::uint32_t>(scaled);
    };
    const auto top = static_cast<std::uint32_t>(m.outTop);
    for (int x = 0; x < w; ++x) {
        const double yv = m.luma[y[x]];
        const double r = yv + m.redTerm[cr[x >> chromaShift]];
        const double b = yv + m.blueTerm[cb[x >> chromaShift]];
        const double g = (yv - m.kr * r - m.kb * b) / m.kg;
        const std::uint32_t argb[4] = {Alpha ? static_cast<std::uint32_t>(m.alphaCode[a[x]]) : top, code(r), code(g),
                                       code(b)};
        if constexpr (Deep) {
            // 'b64a': alpha first, little-endian words.
            for (int c = 0; c < 4; ++c) {
                row[8 * x + 2 * c] = static_cast<std::uint8_t>(argb[c]);
                row[8 * x + 2 * c + 1] = static_cast<std::uint8_t>(argb[c] >> 8);
            }
        } else {
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = static_cast<std::uint8_t>(argb[c]);
        }
    }
}

// How a frame's codes reach 10-bit line planes in the matrix asked for, when
// they can without RGB between: 4:2:2 or 4:2:0 planes of 8 or 10 bits without
// alpha, or 4:4:4 planes of 8 to 16 bits (their chroma thinned to 4:2:2 by the
// scaler, an alpha plane left out), at video range, of a size the subsampling
// divides. Codes of the matrix asked (for a movie that says nothing, the one of
// its size, as the RGB road takes it) are kept: they are what the RGB road gives
// for every legal code, 8-bit codes times four, each chroma sample standing for
// the pixels it covers. BT.601 codes asked for as BT.709 ones change matrix on
// the codes themselves; every other frame takes the RGB road.
using harlen::qt::kFullChroma;
using harlen::qt::kLinePlanes601;
using harlen::qt::kLinePlanes709;
using harlen::qt::kPixelFullChromaPlanes10;
using harlen::qt::kPixelLinePlanes10;

enum class PlanesRoute { None, OwnCodes, OtherMatrix };

// A damaged stream's matrix byte reaches the frame as it stands, so it may name
// no colour space: the field's bytes are read as the integer they hold, and a
// value outside the known ones counts as unspecified.
AVColorSpace DeclaredColourSpace(const AVFrame* frame)
{
    static_assert(sizeof frame->colorspace == sizeof(int), "the colour space is held as an int");
    int value = 0;
    std::memcpy(&value, &frame->colorspace, sizeof value);
    return value >= 0 && value < AVCOL_SPC_NB ? static_cast<AVColorSpace>(value) : AVCOL_SPC_UNSPECIFIED;
}

// The matrix of a frame's colour differences: the one the movie declares, else
// the one its picture size implies, as players take it: BT.709 for HD (wider
// than 1279 or taller than 576 lines), BT.601 for SD.
const AVLumaCoefficients* MatrixOf(const AVFrame* frame)
{
    if (const AVLumaCoefficients* declared = av_csp_luma_coeffs_from_avcsp(DeclaredColourSpace(frame)))
        return declared;
    const bool hd = frame->width >= 1280 || frame->height > 576;
    return av_csp_luma_coeffs_from_avcsp(hd ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG);
}

bool SameMatrix(const AVLumaCoefficients* a, const AVLumaCoefficients* b)
{
    return a && b && av_cmp_q(a->cr, b->cr) == 0 && av_cmp_q(a->cb, b->cb) == 0;
}

// Whether the Y'CbCr pixel format lays its first three components in planes 0
// to 2, little-endian, each of one depth in a sample of its own, its chroma
// subsampled across by `chromaShift` (a log2) and down by at most
// `verticalShift`; `others` are the flags that leave it out.
bool PlanesOfOneDepth(const AVPixFmtDescriptor* desc, int chromaShift, int verticalShift, std::uint64_t others)
{
    if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & others) || desc->nb_components < 3 ||
        desc->log2_chroma_w != chromaShift || desc->log2_chroma_h > verticalShift)
        return false;
    const int depth = desc->comp[0].depth;
    for (int c = 0; c < 3; ++c)
        if (desc->comp[c].plane != c || desc->comp[c].depth != depth || desc->comp[c].shift != 0 ||
            desc->comp[c].offset != 0 || desc->comp[c].step != (depth > 8 ? 2 : 1))
            return false;
    return true;
}

constexpr std::uint64_t kNotYccPlanes =
    AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_FLOAT;

// Whether the pixel format is 8-bit 4:2:2 packed two pixels to four bytes
// (uncompressed QuickTime's '2vuy' and 'yuv2' as FFmpeg decodes them).
bool PackedFourTwoTwo(const AVPixFmtDescriptor* desc)
{
    const AVPixelFormat format = av_pix_fmt_desc_get_id(desc);
    return format == AV_PIX_FMT_UYVY422 || format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_YVYU422;
}

// Whether codes of the pixel format can reach the line planes without RGB
// between: 4:2:2 or 4:2:0 planes of 8 or 10 bits without alpha, or 8-bit
// 4:2:2 packed, whose codes are taken into planes first.
bool FormatFitsLinePlanes(const AVPixFmtDescriptor* desc)
{
    const int depth = desc->comp[0].depth;
    return PackedFourTwoTwo(desc) || ((depth == 8 || depth == 10) && desc->nb_components == 3 &&
                                      PlanesOfOneDepth(desc, 1, 1, kNotYccPlanes | AV_PIX_FMT_FLAG_ALPHA));
}

// Whether the pixel format is Y'CbCr of full chroma (4:4:4 planes of 8 to 16
// bits, with alpha or without), whose codes reach the line planes with their
// chroma thinned to 4:2:2 by the scaler.
bool FormatOfFullChroma(const AVPixFmtDescriptor* desc)
{
    const int depth = desc->comp[0].depth;
    return depth >= 8 && depth <= 16 && PlanesOfOneDepth(desc, 0, 0, kNotYccPlanes);
}

PlanesRoute LinePlanesRoute(const AVFrame* frame, const AVPixFmtDescriptor* desc, std::uint32_t planes)
{
    if (planes != kLinePlanes601 && planes != kLinePlanes709)
        return PlanesRoute::None;
    if (!FormatFitsLinePlanes(desc) && !FormatOfFullChroma(desc))
        return PlanesRoute::None;
    if (frame->width % 2 != 0 || frame->height % (1 << desc->log2_chroma_h) != 0 ||
        frame->color_range == AVCOL_RANGE_JPEG)
        return PlanesRoute::None;
    const AVLumaCoefficients* bt601 = av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_BT470BG);
    const AVLumaCoefficients* bt709 = av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_BT709);
    const AVLumaCoefficients* own = MatrixOf(frame);
    if (SameMatrix(own, planes == kLinePlanes709 ? bt709 : bt601))
        return PlanesRoute::OwnCodes;
    return planes == kLinePlanes709 && SameMatrix(own, bt601) ? PlanesRoute::OtherMatrix : PlanesRoute::None;
}

// Bytes a decoder's vector code may read past the last row of its planes, as
// FFmpeg's own frame buffers leave them.
constexpr std::size_t kDecoderOverread = 64 + 16;

// The bytes of `into` that the decoder writes when the planes of `frame` (10-bit
// 4:2:2, as it is about to decode it) are laid there as line planes: each row its
// Y, Cb and Cr words, every plane's rows 4w bytes apart, with the rows and
// alignment the decoder's blocks need; 0 when they cannot lie so in `room` bytes.
std::size_t LinePlanesInPlace(AVCodecContext* codec, const AVFrame* frame, const std::uint8_t* into, std::size_t room)
{
    if (frame->format != AV_PIX_FMT_YUV422P10LE || frame->width <= 0 || frame->height <= 0 || frame->width % 2 != 0)
        return 0;
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(codec, &w, &h, align);
    // Blocks wider than the picture would write one plane's samples over the next.
    if (w != frame->width || h < frame->height)
        return 0;
    const std::size_t line = 4 * static_cast<std::size_t>(w);
    if (line > INT_MAX || static_cast<std::size_t>(h) > (room - std::min(room, kDecoderOverread)) / line)
        return 0;
    const std::size_t starts[3] = {0, 2 * static_cast<std::size_t>(w), 3 * static_cast<std::size_t>(w)};
    for (int p = 0; p < 3; ++p) {
        const auto a = static_cast<std::size_t>(align[p]);
        if (a == 0 || line % a != 0 || (reinterpret_cast<std::uintptr_t>(into) + starts[p]) % a != 0)
            return 0;
    }
    return line * static_cast<std::size_t>(h) + kDecoderOverread;
}

// True when the decoded frame's planes are line planes starting at `out`, as
// LinePlanesInPlace lays them for a frame of its size.
bool LiesAsLinePlanes(const AVFrame* frame, const std::uint8_t* out)
{
    const auto w = static_cast<std::size_t>(frame->width);
    const int line = static_cast<int>(4 * w);
    return frame->format == AV_PIX_FMT_YUV422P10LE && frame->data[0] == out && frame->data[1] == out + 2 * w &&
           frame->data[2] == out + 3 * w && frame->linesize[0] == line && frame->linesize[1] == line &&
           frame->linesize[2] == line;
}

// One plane's row of codes as 10-bit little-endian words. On a little-endian
// processor the row goes eight bytes at a time: 16-bit samples keep their bytes,
// their top six bits cleared, and 8-bit samples are spread into 16-bit lanes and
// moved up two bits; the codes are those of the loop below.
template <typename Sample> void PutCodes(const std::uint8_t* from, int count, std::uint8_t* to)
{
    const Sample* samples = reinterpret_cast<const Sample*>(from);
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= count; x += 4) {
            std::uint64_t words = 0;
            if constexpr (sizeof(Sample) == 2) {
                std::memcpy(&words, from + 2 * static_cast<std::size_t>(x), 8);
                words &= 0x03FF03FF03FF03FFull;
            } else {
                std::uint32_t bytes = 0;
                std::memcpy(&bytes, from + x, 4);
                words = bytes;
                words = (words | (words << 16)) & 0x0000FFFF0000FFFFull;
                words = ((words | (words << 8)) & 0x00FF00FF00FF00FFull) << 2;
            }
            std::memcpy(to + 2 * static_cast<std::size_t>(x), &words, 8);
        }
    }
    for (; x < count; ++x) {
        const std::uint32_t code =
            sizeof(Sample) == 1 ? static_cast<std::uint32_t>(samples[x]) << 2 : samples[x] & 0x3FFu;
        to[2 * x] = static_cast<std::uint8_t>(code);
        to[2 * x + 1] = static_cast<std::uint8_t>(code >> 8);
    }
}

// BT.601 codes to BT.709 codes, both 10-bit at video range, in fixed point of
// 16 fractional bits: the RGB road's matrices (601 codes to R'G'B', R'G'B' to
// 709 codes) multiplied out, so luma keeps its code and gains a part of each
// colour difference, and each colour difference is a mix of the two. Each
// chroma sample is taken at the pixels it covers, as the RGB road takes it.
// Results are held to the codes of the hold they are made for.
class CodeMatrix {
public:
    // The codes the results are held to.
    struct Hold {
        std::int32_t lumaLow, lumaHigh, chromaLow, chromaHigh;
    };
    // Every code a 10-bit video word may carry (4-1019): a picture of any chroma
    // keeps its codes above white and below black and its colours outside the
    // R'G'B' cube, as a movie of the output's matrix keeps them.
    static constexpr Hold kVideoCodes{4, 1019, 4, 1019};

    CodeMatrix(const AVLumaCoefficients& from, const AVLumaCoefficients& to, const Hold& hold) : m_hold(hold)
    {
        const double kr = av_q2d(from.cr), kb = av_q2d(from.cb), kg = av_q2d(from.cg);
        const double kr2 = av_q2d(to.cr), kb2 = av_q2d(to.cb), kg2 = av_q2d(to.cg);
        // The 709 terms of a unit colour difference of the 601 picture, luma zero.
        auto terms = [&](double pb, double pr, double* out) {
            const double r = 2.0 * (1.0 - kr) * pr;
            const double b = 2.0 * (1.0 - kb) * pb;
            const double g = (-kr * r - kb * b) / kg;
            const double y = kr2 * r + kg2 * g + kb2 * b;
            out[0] = y;
            out[1] = (b - y) / (2.0 * (1.0 - kb2));
            out[2] = (r - y) / (2.0 * (1.0 - kr2));
        };
        double ofCb[3], ofCr[3];
        terms(1.0, 0.0, ofCb);
        terms(0.0, 1.0, ofCr);
        // Luma codes span 219 of 256, colour differences 224.
        constexpr double kLumaOfChroma = 219.0 / 224.0;
        m_yCb = Fixed(ofCb[0] * kLumaOfChroma);
        m_yCr = Fixed(ofCr[0] * kLumaOfChroma);
        m_cbCb = Fixed(ofCb[1]);
        m_cbCr = Fixed(ofCr[1]);
        m_crCb = Fixed(ofCb[2]);
        m_crCr = Fixed(ofCr[2]);
    }

    // One line of 4:2:2 (`Pixels` 2) or of full chroma (1): `y` of `w` samples,
    // `cb` and `cr` of w / Pixels, of 8 or 10 bits, into the line's Y, Cb and Cr
    // words, laid as they came. A line of 10-bit words may be changed in place.
    template <int Pixels, typename Sample>
    void Line(const Sample* y, const Sample* cb, const Sample* cr, int w, std::uint8_t* to) const
    {
#if defined(CINDRAX_WIDE_ROWS)
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide) {
            WideLine<Pixels>(y, cb, cr, w, to);
            return;
        }
#endif
        LineOf<Pixels>(y, cb, cr, w, to);
    }

private:
    static constexpr int kBits = 16;
    // Chroma samples taken at once: the runs' codes stay in the first-level
    // cache, and each loop over them is one the compiler vectorises.
    static constexpr int kRun = 256;

    static std::int32_t Fixed(double v)
    {
        return static_cast<std::int32_t>(std::lround(std::ldexp(v, kBits)));
    }

    template <typename Sample> static std::int32_t Code(Sample s)
    {
        return sizeof(Sample) == 1 ? static_cast<std::int32_t>(s) << 2 : static_cast<std::int32_t>(s & 0x3FFu);
    }

#if defined(CINDRAX_WIDE_ROWS)
    template <int Pixels, typename Sample>
    [[gnu::target("avx2")]] void WideLine(const Sample* y, const Sample* cb, const Sample* cr, int w,
                                          std::uint8_t* to) const
    {
        LineOf<Pixels>(y, cb, cr, w, to);
    }
#endif

    template <int Pixels, typename Sample>
    CINDRAX_ALWAYS_INLINE inline void LineOf(const Sample* y, const Sample* cb, const Sample* cr, int w,
                                             std::uint8_t* to) const
    {
        // Luma gains the same part of a chroma sample's colour differences at
        // each of its pixels; (y * 2^16 + lift) / 2^16 is y plus the lift's whole
        // part. Each run's codes are all read before any of its words is written.
        constexpr std::int32_t kHalf = 1 << (kBits - 1);
        const std::int32_t yCb = m_yCb, yCr = m_yCr, cbCb = m_cbCb, cbCr = m_cbCr, crCb = m_crCb, crCr = m_crCr;
        const std::int32_t lumaLow = m_hold.lumaLow, lumaHigh = m_hold.lumaHigh;
        const std::int32_t chromaLow = m_hold.chromaLow, chromaHigh = m_hold.chromaHigh;
        alignas(32) std::int32_t lift[Pixels * kRun];
        alignas(32) std::uint16_t lumaCodes[Pixels * kRun], blueCodes[kRun], redCodes[kRun];
        const int chroma = w / Pixels;
        std::uint8_t* toY = to;
        std::uint8_t* toCb = to + 2 * static_cast<std::size_t>(w);
        std::uint8_t* toCr = toCb + 2 * static_cast<std::size_t>(chroma);
        for (int first = 0; first < chroma; first += kRun) {
            const int n = std::min(kRun, chroma - first);
            for (int i = 0; i < n; ++i) {
                const std::int32_t b = Code(cb[first + i]) - 512, r = Code(cr[first + i]) - 512;
                const std::int32_t l = (yCb * b + yCr * r + kHalf) >> kBits;
                for (int k = 0; k < Pixels; ++k)
                    lift[Pixels * i + k] = l;
                blueCodes[i] = static_cast<std::uint16_t>(
                    std::clamp(512 + ((cbCb * b + cbCr * r + kHalf) >> kBits), chromaLow, chromaHigh));
                redCodes[i] = static_cast<std::uint16_t>(
                    std::clamp(512 + ((crCb * b + crCr * r + kHalf) >> kBits), chromaLow, chromaHigh));
            }
            const Sample* luma = y + Pixels * static_cast<std::size_t>(first);
            for (int x = 0; x < Pixels * n; ++x)
                lumaCodes[x] = static_cast<std::uint16_t>(std::clamp(Code(luma[x]) + lift[x], lumaLow, lumaHigh));
            std::uint8_t* lumaWords = toY + 2 * Pixels * static_cast<std::size_t>(first);
            for (int x = 0; x < Pixels * n; ++x) {
                lumaWords[2 * x] = static_cast<std::uint8_t>(lumaCodes[x]);
                lumaWords[2 * x + 1] = static_cast<std::uint8_t>(lumaCodes[x] >> 8);
            }
            std::uint8_t* blueWords = toCb + 2 * static_cast<std::size_t>(first);
            std::uint8_t* redWords = toCr + 2 * static_cast<std::size_t>(first);
            for (int i = 0; i < n; ++i) {
                blueWords[2 * i] = static_cast<std::uint8_t>(blueCodes[i]);
                blueWords[2 * i + 1] = static_cast<std::uint8_t>(blueCodes[i] >> 8);
                redWords[2 * i] = static_cast<std::uint8_t>(redCodes[i]);
                redWords[2 * i + 1] = static_cast<std::uint8_t>(redCodes[i] >> 8);
            }
        }
    }

    Hold m_hold;
    std::int32_t m_yCb = 0, m_yCr = 0, m_cbCb = 0, m_cbCr = 0, m_crCb = 0, m_crCr = 0;
};

} // namespace

void MovieReader::placeDecodedFrames(Track& t)
{
    // A frame of the track's own codes in the line planes the room asks for is
    // decoded into a slot of it; every other frame into FFmpeg's own buffers.
    t.codec->opaque = &t;
    t.codec->get_buffer2 = [](AVCodecContext* codec, AVFrame* frame, int flags) {
        Track& track = *static_cast<Track*>(codec->opaque);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        FrameRoom::Slot slot;
        if (track.intervalLines == 0 && desc && track.room)
            slot = track.room->Take(*track.reader);
        const std::size_t bytes = slot.at && LinePlanesRoute(frame, desc, slot.planes) == PlanesRoute::OwnCodes
                                      ? LinePlanesInPlace(codec, frame, slot.at, slot.bytes)
                                      : 0;
        if (bytes == 0) {
            if (slot.at)
                track.room->Give(slot.at);
            return avcodec_default_get_buffer2(codec, frame, flags);
        }
        // The memory is the room's: letting go of the frame hands its slot back.
        frame->buf[0] = av_buffer_create(
            slot.at, bytes, [](void* owner, std::uint8_t* at) { static_cast<Track*>(owner)->room->Give(at); }, &track,
            0);
        if (!frame->buf[0]) {
            track.room->Give(slot.at);
            return AVERROR(ENOMEM);
        }
        const auto w = static_cast<std::size_t>(frame->width);
        frame->data[0] = slot.at;
        frame->data[1] = slot.at + 2 * w;
        frame->data[2] = slot.at + 3 * w;
        for (int p = 0; p < 3; ++p)
            frame->linesize[p] = static_cast<int>(4 * w);
        frame->extended_data = frame->data;
        return 0;
    };
#if LIBAVCODEC_VERSION_MAJOR < 60
    // Older libraries call a callback not declared safe on the reading thread
    // only, which holds the frame threads up; this one may run on any of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    t.codec->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

bool MovieReader::holdsPlacedFrame(const Track& t) const
{
    return t.room && t.frame->buf[0] && av_buffer_get_opaque(t.frame->buf[0]) == &t;
}

std::size_t MovieReader::FrameRoomBytes(int track)
{
    if (track < 0 || track >= VideoTracks())
        return 0;
    Track& t = *m_video[track];
    if (!openDecoder(t) || !t.room || t.codec->pix_fmt != AV_PIX_FMT_YUV422P10LE || t.codec->width <= 0 ||
        t.codec->height <= 0)
        return 0;
    int w = t.codec->width, h = t.codec->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(t.codec, &w, &h, align);
    if (w != t.codec->width)
        return 0;
    return 4 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + kDecoderOverread;
}

const AVPixFmtDescriptor* MovieReader::TrackPixels(int track) const
{
    const Track& t = *m_video[track];
    const int format = t.codec && t.codec->pix_fmt != AV_PIX_FMT_NONE ? t.codec->pix_fmt : t.stream->codecpar->format;
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
}

bool MovieReader::CodesFitLinePlanes(int track) const
{
    if (track < 0 || track >= VideoTracks())
        return false;
    const AVPixFmtDescriptor* desc = TrackPixels(track);
    // A track whose decoder has not named its format yet may still give them.
    return !desc || FormatFitsLinePlanes(desc);
}

bool MovieReader::CodesOfFullChroma(int track) const
{
    if (track < 0 || track >= VideoTracks())
        return false;
    const AVPixFmtDescriptor* desc = TrackPixels(track);
    return desc && FormatOfFullChroma(desc);
}

void MovieReader::DecodeInto(FrameRoom* room)
{
    for (auto& track : m_video) {
        Track& t = *track;
        if (!t.room || t.room == room)
            continue;
        // The flush waits for the frame threads and lets go of every frame they
        // hold; the decoder then decodes into buffers of its own.
        if (t.codec)
            avcodec_flush_buffers(t.codec);
        if (t.frame)
            av_frame_unref(t.frame);
        t.room = nullptr;
        t.draining = false;
        t.current = -1;
    }
    m_room = room;
}

void MovieReader::DropFramesInRoom()
{
    for (auto& track : m_video) {
        Track& t = *track;
        if (!t.room || !t.codec)
            continue;
        // The flush waits for the frame threads and lets go of every frame they hold.
        avcodec_flush_buffers(t.codec);
        av_frame_unref(t.frame);
        t.draining = false;
        t.current = -1;
    }
}

// The scaler's own conversion of colour difference to RGB loses a part in 256 of
// the gain at every depth, so the frame is only brought to full chroma resolution
// there, with its values kept (each chroma sample standing for the pixels it
// covers, as the scaler's conversion takes it), and the movie's declared matrix
// and range turn it into full-range RGB here: a lossless movie's levels arrive
// unchanged. Frames whose planes already lie that way are read as they are.
bool MovieReader::colourDifferenceToRgb(Track& t, const AVPixFmtDescriptor* desc, std::uint8_t* out, std::size_t stride,
                                        bool deep)
{
    const int w = t.frame->width;
    const int h = t.frame->height;
    const bool alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    int bits = 8;
    const AVPixelFormat planar = FullChromaFormat(desc->comp[0].depth, alpha, &bits);
    const bool fullRange = t.frame->color_range == AVCOL_RANGE_JPEG;
    const std::uint8_t* planes[4] = {};
    std::size_t strides[4] = {};
    int chromaShiftX = 0, chromaShiftY = 0;
    const int planeCount = alpha ? 4 : 3;
    if (PlanesReadDirectly(desc, bits, w)) {
        for (int c = 0; c < planeCount; ++c) {
            planes[c] = t.frame->data[c];
            strides[c] = static_cast<std::size_t>(t.frame->linesize[c]);
        }
        chromaShiftX = desc->log2_chroma_w;
        chromaShiftY = desc->log2_chroma_h;
    } else {
        // Chroma of fewer lines than luma is interpolated between them as FFmpeg's
        // own conversion with accurate chroma does; other chroma stands for the
        // pixels it covers.
        const int filter = desc->log2_chroma_h != 0 ? kChromaBetweenLines : SWS_POINT;
        const std::size_t sampleBytes = bits > 8 ? 2 : 1;
        const std::size_t planeStride = static_cast<std::size_t>(w) * sampleBytes;
        const std::size_t planeBytes = planeStride * static_cast<std::size_t>(h);
        t.planes.resize(planeBytes * planeCount);
        std::uint8_t* scaled[4] = {};
        int scaledStrides[4] = {};
        for (int c = 0; c < planeCount; ++c) {
            scaled[c] = t.planes.data() + planeBytes * c;
            scaledStrides[c] = static_cast<int>(planeStride);
            planes[c] = scaled[c];
            strides[c] = planeStride;
        }
        if (!ConvertKeepingLevels(t, desc, planar, filter | SWS_ACCURATE_RND, scaled, scaledStrides))
            return false;
    }

    // A movie that says nothing is taken at video range, in the matrix of its picture size.
    const AVLumaCoefficients* luma = MatrixOf(t.frame);
    const double kr = av_q2d(luma->cr), kb = av_q2d(luma->cb), kg = av_q2d(luma->cg);
    const double step = std::ldexp(1.0, bits - 8);
    const double top = std::ldexp(1.0, bits) - 1.0;
    const double black = fullRange ? 0.0 : 16.0 * step;
    const double lumaSpan = fullRange ? top : 219.0 * step;
    const double centre = 128.0 * step;
    const double chromaSpan = fullRange ? top : 224.0 * step;
    const double outTop = deep ? 65535.0 : 255.0;
    // Indexed by every value a sample's type holds, so that no sample reads past them.
    const std::size_t codes = bits > 8 ? std::size_t{1} << 16 : std::size_t{1} << 8;
    const double key[6] = {static_cast<double>(codes), black, lumaSpan, chromaSpan, kr, kb};
    const bool made = t.matrix.size() == codes * 4 && std::equal(key, key + 6, t.matrixKey) && t.matrixTop == outTop &&
                      t.matrixBits == bits;
    t.matrix.resize(codes * 4);
    double* lumaOf = t.matrix.data();
    double* redOf = lumaOf + codes;
    double* blueOf = redOf + codes;
    double* alphaOf = blueOf + codes;
    if (!made) {
        const double redGain = 2.0 * (1.0 - kr);
        const double blueGain = 2.0 * (1.0 - kb);
        for (std::size_t v = 0; v < codes; ++v) {
            const double sample = static_cast<double>(v);
            lumaOf[v] = (sample - black) / lumaSpan;
            redOf[v] = redGain * ((sample - centre) / chromaSpan);
            blueOf[v] = blueGain * ((sample - centre) / chromaSpan);
            alphaOf[v] =
                static_cast<double>(static_cast<std::uint32_t>(std::clamp(sample / top, 0.0, 1.0) * outTop + 0.5));
        }
        std::copy(key, key + 6, t.matrixKey);
        t.matrixTop = outTop;
        t.matrixBits = bits;
    }
    const RgbMatrix matrix{lumaOf, redOf, blueOf, alphaOf, kr, kb, kg, outTop};

    auto band = [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            std::uint8_t* row = out + stride * static_cast<std::size_t>(y);
            const std::size_t cy = static_cast<std::size_t>(y >> chromaShiftY);
            const std::uint8_t* rows[4] = {planes[0] + strides[0] * static_cast<std::size_t>(y),
                                           planes[1] + strides[1] * cy, planes[2] + strides[2] * cy,
                                           alpha ? planes[3] + strides[3] * static_cast<std::size_t>(y) : nullptr};
            auto run = [&](auto sample) {
                using S = decltype(sample);
                const S* p[4] = {reinterpret_cast<const S*>(rows[0]), reinterpret_cast<const S*>(rows[1]),
                                 reinterpret_cast<const S*>(rows[2]), reinterpret_cast<const S*>(rows[3])};
                if (deep && alpha)
                    ConvertRow<S, true, true>(matrix, p[0], p[1], p[2], p[3], chromaShiftX, w, row);
                else if (deep)
                    ConvertRow<S, true, false>(matrix, p[0], p[1], p[2], p[3], chromaShiftX, w, row);
                else if (alpha)
                    ConvertRow<S, false, true>(matrix, p[0], p[1], p[2], p[3], chromaShiftX, w, row);
                else
                    ConvertRow<S, false, false>(matrix, p[0], p[1], p[2], p[3], chromaShiftX, w, row);
            };
            if (bits > 8)
                run(std::uint16_t{});
            else
                run(std::uint8_t{});
        }
    };
    InBands(h, band);
    return true;
}

// The chroma planes of the decoded 4:2:0 frame at 4:2:2, of the frame's own
// depth, in the track's own memory: interpolated between its lines by the
// scaler's bicubic filter with accurate rounding and full horizontal chroma,
// its levels kept. Luma is left to the frame, whose codes stay as they are.
bool MovieReader::ChromaLinesInterpolated(Track& t, int w, int h, bool ten, const std::uint8_t* planes[3],
                                          std::size_t strides[3])
{
    const std::size_t sample = ten ? 2 : 1;
    const std::size_t lumaStride = static_cast<std::size_t>(w) * sample;
    const std::size_t chromaStride = static_cast<std::size_t>(w / 2) * sample;
    const std::size_t lumaBytes = lumaStride * static_cast<std::size_t>(h);
    const std::size_t chromaBytes = chromaStride * static_cast<std::size_t>(h);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(t.frame->format));
    if (!desc)
        return false;
    constexpr int kFlags = kChromaBetweenLines | SWS_ACCURATE_RND;
    if (!ConvertedByFields(t.frame, desc)) {
        // The scaler puts a progressive frame's chroma lines where it puts the
        // lines of one plane of their own size scaled to twice as many, so each
        // chroma plane is scaled alone, to the same codes, and the luma that the
        // frame keeps is not scaled at all.
        const AVPixelFormat plane = ten ? AV_PIX_FMT_GRAY10LE : AV_PIX_FMT_GRAY8;
        t.chromaScaler = sws_getCachedContext(t.chromaScaler, w / 2, h / 2, plane, w / 2, h, plane, kFlags, nullptr,
                                              nullptr, nullptr);
        if (!t.chromaScaler)
            return false;
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(t.chromaScaler, coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
        t.planes.resize(2 * chromaBytes);
        for (int c = 1; c < 3; ++c) {
            const std::uint8_t* in[4] = {t.frame->data[c]};
            const int inStrides[4] = {t.frame->linesize[c]};
            std::uint8_t* into[4] = {t.planes.data() + chromaBytes * static_cast<std::size_t>(c - 1)};
            const int intoStrides[4] = {static_cast<int>(chromaStride)};
            if (sws_scale(t.chromaScaler, in, inStrides, 0, h / 2, into, intoStrides) != h)
                return false;
            planes[c] = into[0];
            strides[c] = chromaStride;
        }
        return true;
    }
    t.planes.resize(lumaBytes + 2 * chromaBytes);
    std::uint8_t* scaled[4] = {t.planes.data(), t.planes.data() + lumaBytes, t.planes.data() + lumaBytes + chromaBytes,
                               nullptr};
    const int scaledStrides[4] = {static_cast<int>(lumaStride), static_cast<int>(chromaStride),
                                  static_cast<int>(chromaStride), 0};
    if (!ConvertKeepingLevels(t, desc, ten ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P, kFlags, scaled,
                              scaledStrides))
        return false;
    for (int c = 1; c < 3; ++c) {
        planes[c] = scaled[c];
        strides[c] = chromaStride;
    }
    return true;
}

// The decoded frame of full chroma as 10-bit 4:2:2 planes in the track's own
// memory: its chroma filtered by the scaler's bicubic filter with accurate
// rounding, every code converted to ten bits with its levels kept (alpha left out).
bool MovieReader::ChromaThinned(Track& t, const AVPixFmtDescriptor* desc, int w, int h, const std::uint8_t* planes[3],
                                std::size_t strides[3])
{
    const std::size_t lumaStride = static_cast<std::size_t>(w) * 2;
    const std::size_t chromaStride = static_cast<std::size_t>(w / 2) * 2;
    const std::size_t lumaBytes = lumaStride * static_cast<std::size_t>(h);
    const std::size_t chromaBytes = chromaStride * static_cast<std::size_t>(h);
    t.planes.resize(lumaBytes + 2 * chromaBytes);
    std::uint8_t* thinned[4] = {t.planes.data(), t.planes.data() + lumaBytes, t.planes.data() + lumaBytes + chromaBytes,
                                nullptr};
    const int thinnedStrides[4] = {static_cast<int>(lumaStride), static_cast<int>(chromaStride),
                                   static_cast<int>(chromaStride), 0};
    if (!ConvertKeepingLevels(t, desc, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC | SWS_ACCURATE_RND, thinned, thinnedStrides))
        return false;
    const std::size_t sizes[3] = {lumaStride, chromaStride, chromaStride};
    for (int c = 0; c < 3; ++c) {
        planes[c] = thinned[c];
        strides[c] = sizes[c];
    }
    return true;
}

namespace {

// Moves a picture of `rows` rows, `rowBytes` apart in `format`, one line down
// (`by` 1) or up (-1), the line it leaves black, so that a picture coded with
// the other field first plays in its track's order: a bottom-first picture
// moved down is shown top field first, as the host moves a bottom-first track.
void MoveOneLine(std::uint8_t* at, std::size_t rowBytes, std::uint32_t rows, int by, std::uint32_t format)
{
    if (by == 0 || rows < 2)
        return;
    const std::size_t moved = rowBytes * (rows - 1);
    std::uint8_t* black = at;
    if (by > 0) {
        std::memmove(at + rowBytes, at, moved);
    } else {
        std::memmove(at, at + rowBytes, moved);
        black = at + moved;
    }
    std::memset(black, 0, rowBytes);
    if (format == kPixelLinePlanes10 || format == kPixelFullChromaPlanes10) {
        // Y 64 for the row's width, then Cb and Cr 512: 10-bit codes in little-endian words.
        const std::size_t width = rowBytes / (format == kPixelLinePlanes10 ? 4 : 6);
        for (std::size_t x = 0; x < width; ++x)
            black[2 * x] = 64;
        for (std::size_t x = width; x < rowBytes / 2; ++x)
            black[2 * x + 1] = 2;
    } else {
        // Opaque: ARGB bytes, or 'b64a' words whose alpha comes first.
        const std::size_t pixel = format == kPixelB64a ? 8 : 4;
        for (std::size_t x = 0; x + pixel <= rowBytes; x += pixel) {
            black[x] = 0xFF;
            if (pixel == 8)
                black[x + 1] = 0xFF;
        }
    }
}

} // namespace

bool MovieReader::ReadFrame(int track, int n, std::uint8_t* out, std::size_t room, std::uint32_t* pixelFormat,
                            std::uint32_t* rowBytes, std::uint32_t* width, std::uint32_t* height, std::uint32_t planes,
                            std::size_t* written, std::uint8_t** placed)
{
    if (track < 0 || track >= VideoTracks() || n < 0)
        return false;
    Track& t = *m_video[track];
    if (!openDecoder(t))
        return false;
    const double rate = t.rate();
    if (rate <= 0)
        return false;
    // An elementary stream's frames are numbered in the order they come out,
    // from its first byte: its time stamps are made up while it is read.
    const bool counted = t.counted >= 0;
    // A frame decoded into the caller's memory may have been written over since,
    // so the same frame asked for again is decoded again.
    const bool overwritten = (t.klv ? t.klv->PictureOf(n) : n) == t.current && holdsPlacedFrame(t);
    if (t.klv && !reachCodedFrame(t, n, overwritten) && !standInForCodedFrame(t, n))
        return false;
    // A frame between one whose picture could not be decoded and the picture
    // shown in its place is missing too, and shows that picture as well.
    const bool missingToo = !t.klv && !t.lastShown && t.missingFrom >= 0 && n > t.missingFrom && n < t.current &&
                            t.frame->buf[0] && !holdsPlacedFrame(t);
    // A frame behind the decoder, or far ahead of it, is reached by seeking.
    if (!t.klv && !missingToo &&
        (overwritten || (n != t.current && (t.current < 0 || n < t.current || n > t.current + 48)))) {
        if (counted) {
            if (!rewindTrack(t))
                return false;
        } else {
            long long target = t.startPts() + static_cast<long long>(n / rate / av_q2d(t.stream->time_base));
            seekTrack(t.demuxer, t.stream, t.codec, target);
            t.draining = false;
            t.current = -1;
        }
    }
    VideoInfo listed;
    if (missingToo) {
        nameStandIn(t, n, t.current);
    } else if (!reachFrame(t, n, counted, rate)) {
        const bool indexed = !t.klv && !t.lastShown && !t.standingIn && m_readError.load() == 0 &&
                             Video(track, &listed) && n < listed.frames;
        if (indexed && t.current > n && t.frame->buf[0]) {
            t.missingFrom = n;
            nameStandIn(t, n, t.current);
        } else if (indexed && t.lastShownNumber >= 0 && t.lastShownNumber < n) {
            t.current = -1;
            t.standingIn = true;
            const long long before = t.lastShownNumber;
            const bool shown = ReadFrame(track, static_cast<int>(before), out, room, pixelFormat, rowBytes, width,
                                         height, planes, written, placed);
            t.standingIn = false;
            if (shown)
                nameStandIn(t, n, before);
            return shown;
        } else {
            // A program stream's picture that cannot be decoded shows the one before
            // it (or, before any, the first that decodes); a read the system failed
            // fails the frame.
            // The decoder stays where it is after a refused picture that was the frame
            // asked for, so that the next frame follows on from it.
            if (t.current != n)
                t.current = -1;
            if (t.klv || !t.lastShown || !t.lastShown->buf[0] || m_readError.load() != 0 || !Video(track, &listed) ||
                n >= listed.frames)
                return false;
            av_frame_unref(t.frame);
            if (av_frame_ref(t.frame, t.lastShown) < 0)
                return false;
            t.standInAt = n;
            // Each of the first few is named; a stream damaged all through is then named once more.
            constexpr int kStandInsNamed = 8;
            if (++t.standIns > kStandInsNamed)
                NoteOnce("Cindrax: more frames of \"%s\" cannot be decoded: each shows the picture before it\n",
                         m_path.c_str());
            else if (t.lastShownNumber >= 0)
                NoteOnce("Cindrax: frame %d of \"%s\" cannot be decoded: it shows the picture of frame %lld%s\n", n,
                         m_path.c_str(), t.lastShownNumber, t.lastShownNumber < n ? " before it" : "");
            else
                NoteOnce("Cindrax: frame %d of \"%s\" cannot be decoded: it shows the first picture that can be\n", n,
                         m_path.c_str());
        }
    } else if (!t.lastShown && !t.klv && !t.standingIn) {
        t.missingFrom = -1;
        t.lastShownNumber = n;
    } else if (t.lastShown && !t.klv && !(n == t.standInAt && n == t.current)) {
        av_frame_unref(t.lastShown);
        if (av_frame_ref(t.lastShown, t.frame) < 0)
            return false;
        t.lastShownNumber = n;
    }
    return convertFrame(t, out, room, pixelFormat, rowBytes, width, height, planes, written, placed);
}

// A seek without an index may land after the frame: it is tried again further
// back, at last from the file's first byte where the format allows (a program
// stream's seek to its start can pass its first frames).
bool MovieReader::reachFrame(Track& t, int n, bool counted, double rate)
{
    bool rewound = counted;
    for (int attempt = 0; !t.klv && t.current != n;) {
        // A failed read leaves no frame in the decoder's frame, so the one before it is decoded again if asked for.
        if (!nextFrame(t)) {
            // A program stream's picture packet its decoder refuses is a frame
            // of its own, which shows the picture before it: the pictures
            // after it keep their places.
            if (t.refused && t.lastShown && !t.draining && m_readError.load() == 0) {
                t.refused = false;
                if (t.current >= 0 && ++t.current == n)
                    return false;
                continue;
            }
            // An indexed movie's sample its decoder refuses gives no picture:
            // the picture after it takes its number from its own stamp.
            if (t.refused && !t.lastShown && !counted && !t.draining && m_readError.load() == 0) {
                t.refused = false;
                t.current = -1;
                continue;
            }
            if (!rewound && rewindTrack(t)) {
                rewound = true;
                continue;
            }
            t.current = -1;
            return false;
        }
        // Frames are numbered in the order the decoder presents them, as players
        // count them; only the first after a seek takes its number from its time
        // stamp. A movie cut short lacks the frames that its last packets' stamps
        // pass over (B-frames coded after a later frame and left out with the end).
        long long pts = t.frame->best_effort_timestamp;
        t.current = counted || pts == AV_NOPTS_VALUE || t.current >= 0 ? t.current + 1 : t.indexOf(pts, rate);
        if (t.current > n) {
            if (++attempt > 3)
                return false;
            if (attempt == 3 && !rewound && rewindTrack(t, true)) {
                rewound = true;
                continue;
            }
            // Back past the first frame's stamp too: a seek finds key frames by
            // their decoding stamps, which lie before those shown, so that a key
            // frame shown after the frame may be decoded at or before its stamp
            // (a first fragment of one or two pictures).
            const double back = attempt == 3 ? 1e9 : attempt * 2.0;
            // Held within a stamp's reach, however far back the seek is sent.
            const double since = std::max((n / rate - back) / av_q2d(t.stream->time_base), -0x1p62);
            long long target = 0;
            if (__builtin_add_overflow(t.startPts(), static_cast<long long>(since), &target))
                target = LLONG_MIN;
            seekTrack(t.demuxer, t.stream, t.codec, target);
            t.draining = false;
            t.current = -1;
        }
    }
    return true;
}

// An indexed movie's frame whose picture cannot be decoded (a damaged sample
// its decoder gives no picture for) shows the picture its decoder gave after
// it, which keeps its own place, or else the picture before it, named.
void MovieReader::nameStandIn(Track& t, int n, long long shown)
{
    constexpr int kStandInsNamed = 8;
    if (++t.standIns > kStandInsNamed)
        NoteOnce("Cindrax: more frames of \"%s\" cannot be decoded: each shows a picture beside it\n", m_path.c_str());
    else
        NoteOnce("Cindrax: frame %d of \"%s\" cannot be decoded: it shows the picture of frame %lld %s it\n", n,
                 m_path.c_str(), shown, shown < n ? "before" : "after");
}

// Converts the track's decoded frame into what ReadFrame's caller asked for, or hands out the slot it lies in.
bool MovieReader::convertFrame(Track& t, std::uint8_t* out, std::size_t room, std::uint32_t* pixelFormat,
                               std::uint32_t* rowBytes, std::uint32_t* width, std::uint32_t* height,
                               std::uint32_t planes, std::size_t* written, std::uint8_t** placed)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(t.frame->format));
    if (!desc)
        return false;
    const int w = t.frame->width;
    const int h = t.frame->height;
    // A picture whose own header shows the other field first than its track
    // (a part of a joined stream coded the other way) is moved by a line.
    const int moveBy = PicturesCodeFieldOrder(t.stream->codecpar->codec_id) && t.frame->interlaced_frame &&
                               (t.fieldOrder == 0 || t.fieldOrder == 1) &&
                               (t.frame->top_field_first ? 0 : 1) != t.fieldOrder
                           ? (t.fieldOrder == 0 ? 1 : -1)
                           : 0;
    // Planes of full chroma take a 4:4:4 frame of the matrix asked for, or of
    // BT.601 asked for as BT.709, only; every other frame asked for them comes in RGB.
    const bool fullChroma = (planes & kFullChroma) != 0;
    PlanesRoute route = LinePlanesRoute(t.frame, desc, planes & ~kFullChroma);
    if (fullChroma && (desc->log2_chroma_w != 0 || desc->log2_chroma_h != 0))
        route = PlanesRoute::None;
    if (placed)
        *placed = nullptr;
    // The frame handed out as rows of `format`, `lineBytes` apart from `at`, moved a line where its fields ask.
    const auto handOut = [&](std::uint8_t* at, std::uint32_t format, std::size_t lineBytes, std::size_t bytes) {
        *pixelFormat = format;
        *rowBytes = static_cast<std::uint32_t>(lineBytes);
        *width = static_cast<std::uint32_t>(w);
        *height = static_cast<std::uint32_t>(h);
        if (written)
            *written = bytes;
        MoveOneLine(at, lineBytes, *height, moveBy, *pixelFormat);
        return true;
    };
    if (fullChroma && route != PlanesRoute::None) {
        // Each row its Y, then its Cb, then its Cr, each of the row's width: the
        // frame's own codes taken to ten bits by the scaler (the same depth
        // copied), their levels kept, an alpha plane left out; BT.601 codes then
        // change matrix in place, every code a video word carries kept.
        const std::size_t lineBytes = static_cast<std::size_t>(w) * 6;
        if (lineBytes * static_cast<std::size_t>(h) > room)
            return false;
        std::uint8_t* into[4] = {out, out + 2 * static_cast<std::size_t>(w), out + 4 * static_cast<std::size_t>(w),
                                 nullptr};
        const int strides[4] = {static_cast<int>(lineBytes), static_cast<int>(lineBytes), static_cast<int>(lineBytes),
                                0};
        if (!ConvertKeepingLevels(t, desc, AV_PIX_FMT_YUV444P10LE, SWS_BICUBIC | SWS_ACCURATE_RND, into, strides))
            return false;
        if (route == PlanesRoute::OtherMatrix) {
            const CodeMatrix matrix(*av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_BT470BG),
                                    *av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_BT709), CodeMatrix::kVideoCodes);
            InBands(h, [&](int first, int last) {
                for (int y = first; y < last; ++y) {
                    std::uint8_t* row = out + lineBytes * static_cast<std::size_t>(y);
                    const auto* codes = reinterpret_cast<const std::uint16_t*>(row);
                    matrix.Line<1>(codes, codes + w, codes + 2 * static_cast<std::size_t>(w), w, row);
                }
            });
        }
        return handOut(out, kPixelFullChromaPlanes10, lineBytes, lineBytes * static_cast<std::size_t>(h));
    }
    if (placed && holdsPlacedFrame(t) && route == PlanesRoute::OwnCodes &&
        LiesAsLinePlanes(t.frame, t.frame->data[0])) {
        // The decoder wrote the frame's line planes into a slot of the room, where the caller takes them.
        *placed = t.frame->data[0];
        return handOut(*placed, kPixelLinePlanes10, 4 * static_cast<std::size_t>(w), t.frame->buf[0]->size);
    }
    if (route != PlanesRoute::None) {
        // Each row its Y, then its Cb, then its Cr: the frame's own codes, or
        // those codes in the matrix asked for.
        const std::size_t lineBytes = static_cast<std::size_t>(w) * 4;
        if (lineBytes * static_cast<std::size_t>(h) > room)
            return false;
        return linePlanesOfFrame(t, desc, route == PlanesRoute::OtherMatrix, out, lineBytes) &&
               handOut(out, kPixelLinePlanes10, lineBytes, lineBytes * static_cast<std::size_t>(h));
    }
    const bool deep = desc->comp[0].depth > 8;
    const std::size_t stride = static_cast<std::size_t>(w) * (deep ? 8 : 4);
    if (stride * static_cast<std::size_t>(h) > room)
        return false;
    return rgbOfFrame(t, desc, deep, out, stride) &&
           handOut(out, deep ? kPixelB64a : kPixelARGB32, stride, stride * static_cast<std::size_t>(h));
}

// The decoded frame as 10-bit line planes of its own codes, or of those codes in the other matrix, `lineBytes` a row.
bool MovieReader::linePlanesOfFrame(Track& t, const AVPixFmtDescriptor* desc, bool otherMatrix, std::uint8_t* out,
                                    std::size_t lineBytes)
{
    const int w = t.frame->width;
    const int h = t.frame->height;
    bool ten = desc->comp[0].depth > 8;
    const int half = w / 2;
    // 4:2:0 chroma is interpolated between its lines by the scaler, as FFmpeg's
    // own conversion with accurate chroma does; 4:2:2 frames are read as they lie.
    const std::uint8_t* source[3] = {t.frame->data[0], t.frame->data[1], t.frame->data[2]};
    std::size_t sourceStrides[3] = {static_cast<std::size_t>(t.frame->linesize[0]),
                                    static_cast<std::size_t>(t.frame->linesize[1]),
                                    static_cast<std::size_t>(t.frame->linesize[2])};
    // Packed codes are laid into planes by the scaler, which only moves them.
    if (PackedFourTwoTwo(desc)) {
        const std::size_t lumaBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        t.planes.resize(2 * lumaBytes);
        std::uint8_t* unpacked[4] = {t.planes.data(), t.planes.data() + lumaBytes,
                                     t.planes.data() + lumaBytes + lumaBytes / 2, nullptr};
        const int unpackedStrides[4] = {w, half, half, 0};
        if (!ConvertKeepingLevels(t, desc, AV_PIX_FMT_YUV422P, SWS_POINT, unpacked, unpackedStrides))
            return false;
        for (int c = 0; c < 3; ++c) {
            source[c] = unpacked[c];
            sourceStrides[c] = static_cast<std::size_t>(unpackedStrides[c]);
        }
    }
    int chromaShiftY = desc->log2_chroma_h;
    if (chromaShiftY != 0) {
        if (!ChromaLinesInterpolated(t, w, h, ten, source, sourceStrides))
            return false;
        chromaShiftY = 0;
    }
    // Full chroma is thinned to 4:2:2 by the scaler, as FFmpeg's conversion
    // into 4:2:2 thins it, its codes kept beyond white and black.
    if (desc->log2_chroma_w == 0) {
        if (!ChromaThinned(t, desc, w, h, source, sourceStrides))
            return false;
        ten = true;
    }
    // Every code a video word carries is kept, as a movie of the output's matrix keeps it.
    std::optional<CodeMatrix> matrix;
    if (otherMatrix)
        matrix.emplace(*av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_BT470BG),
                       *av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_BT709), CodeMatrix::kVideoCodes);
    InBands(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            std::uint8_t* row = out + lineBytes * static_cast<std::size_t>(y);
            const std::size_t cy = static_cast<std::size_t>(y >> chromaShiftY);
            const std::uint8_t* from[3] = {source[0] + sourceStrides[0] * static_cast<std::size_t>(y),
                                           source[1] + sourceStrides[1] * cy, source[2] + sourceStrides[2] * cy};
            const int counts[3] = {w, half, half};
            if (matrix) {
                if (ten)
                    matrix->Line<2>(reinterpret_cast<const std::uint16_t*>(from[0]),
                                    reinterpret_cast<const std::uint16_t*>(from[1]),
                                    reinterpret_cast<const std::uint16_t*>(from[2]), w, row);
                else
                    matrix->Line<2>(from[0], from[1], from[2], w, row);
                continue;
            }
            std::uint8_t* to[3] = {row, row + 2 * static_cast<std::size_t>(w), row + 3 * static_cast<std::size_t>(w)};
            for (int c = 0; c < 3; ++c) {
                if (ten)
                    PutCodes<std::uint16_t>(from[c], counts[c], to[c]);
                else
                    PutCodes<std::uint8_t>(from[c], counts[c], to[c]);
            }
        }
    });
    return true;
}

// The decoded frame as RGB: 'b64a' words when `deep`, else ARGB bytes, `stride` bytes a row.
bool MovieReader::rgbOfFrame(Track& t, const AVPixFmtDescriptor* desc, bool deep, std::uint8_t* out, std::size_t stride)
{
    const int w = t.frame->width;
    const int h = t.frame->height;
    // RGB, palette and XYZ frames go to RGB through the scaler as they are.
    const AVPixelFormat decoded = static_cast<AVPixelFormat>(t.frame->format);
    const bool xyz = decoded == AV_PIX_FMT_XYZ12LE || decoded == AV_PIX_FMT_XYZ12BE;
    if (!xyz && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) {
        if (!colourDifferenceToRgb(t, desc, out, stride, deep))
            return false;
    } else {
        const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_ARGB;
        t.scaler = sws_getCachedContext(t.scaler, w, h, static_cast<AVPixelFormat>(t.frame->format), w, h, target,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!t.scaler)
            return false;
        std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        sws_scale(t.scaler, t.frame->data, t.frame->linesize, 0, h, planes, strides);
        if (deep) {
            // RGBA into the alpha-first order of 'b64a', little-endian words.
            for (int y = 0; y < h; ++y) {
                std::uint8_t* row = out + stride * y;
                for (int x = 0; x < w; ++x) {
                    std::uint8_t* p = row + 8 * x;
                    std::uint8_t rgba[8];
                    std::memcpy(rgba, p, 8);
                    std::memcpy(p, rgba + 6, 2);
                    std::memcpy(p + 2, rgba, 6);
                }
            }
        }
    }
    return true;
}

namespace {

// Sample `i` of `channel` of a decoded frame, read by the frame's own channels
// and layout; silence for a channel the frame does not hold.
float sampleAt(const AVFrame* frame, int channel, int i)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    if (channel >= channels)
        return 0.0f;
    const bool planar = av_sample_fmt_is_planar(format);
    const int plane = planar ? channel : 0;
    const int index = planar ? i : i * channels + channel;
    const std::uint8_t* data = frame->extended_data ? frame->extended_data[plane] : nullptr;
    if (!data)
        return 0.0f;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (data[index] - 128) / 128.0f;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const std::int16_t*>(data)[index] / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return static_cast<float>(reinterpret_cast<const std::int32_t*>(data)[index] / 2147483648.0);
    case AV_SAMPLE_FMT_S64:
        return static_cast<float>(reinterpret_cast<const std::int64_t*>(data)[index] / 9223372036854775808.0);
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(data)[index];
    case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(data)[index]);
    default: return 0.0f;
    }
}

} // namespace

bool MovieReader::startResampler(Track& t, int from)
{
    swr_free(&t.resampler);
    t.resamplerFlushed = false;
    t.convertFrom = from;
    if (from == t.readRate)
        return true;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, t.channels);
    const int made = swr_alloc_set_opts2(&t.resampler, &layout, AV_SAMPLE_FMT_FLTP, t.readRate, &layout,
                                         AV_SAMPLE_FMT_FLTP, from, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (made < 0 || swr_init(t.resampler) < 0) {
        swr_free(&t.resampler);
        return false;
    }
    return true;
}

bool MovieReader::keepSamples(Track& t, bool flush)
{
    const int frameChannels = flush ? 0 : t.frame->ch_layout.nb_channels;
    if (frameChannels > t.channels && frameChannels > t.widestFrame) {
        // The track's reads keep the channels it declares; the host is told of
        // the rest with the read's answer.
        if (frameChannels == t.channels + 1)
            std::fprintf(stderr,
                         "Cindrax: stream %d of \"%s\" holds sound frames of %d channels, more than the %d it "
                         "declares; channel %d is left out\n",
                         t.stream->index, m_path.c_str(), frameChannels, t.channels, frameChannels);
        else
            std::fprintf(stderr,
                         "Cindrax: stream %d of \"%s\" holds sound frames of %d channels, more than the %d it "
                         "declares; channels %d to %d are left out\n",
                         t.stream->index, m_path.c_str(), frameChannels, t.channels, t.channels + 1, frameChannels);
        t.widestFrame = frameChannels;
    }
    // A part of the sound at another rate (a joined stream's) is converted on
    // its own, as its own file would be: the samples the converter of the part
    // before holds back go first.
    if (const int rate = flush ? 0 : DecodedRate(t.codec, t.frame); rate > 0 && rate != t.convertFrom) {
        if (t.resampler && !keepSamples(t, true))
            return false;
        if (!startResampler(t, rate))
            return false;
    }
    const int samples = flush ? 0 : std::max(0, t.frame->nb_samples);
    if (!t.resampler) {
        for (int c = 0; c < t.channels; ++c)
            for (int i = 0; i < samples; ++i)
                t.pending[c].push_back(sampleAt(t.frame, c, i));
        return true;
    }
    // A track at another rate goes through the converter, its own channels as floats.
    std::vector<std::vector<float>> input(static_cast<std::size_t>(t.channels), std::vector<float>(samples));
    std::vector<const std::uint8_t*> from(static_cast<std::size_t>(t.channels));
    for (int c = 0; c < t.channels; ++c) {
        for (int i = 0; i < samples; ++i)
            input[c][i] = sampleAt(t.frame, c, i);
        from[c] = reinterpret_cast<const std::uint8_t*>(input[c].data());
    }
    const int room = swr_get_out_samples(t.resampler, samples);
    if (room < 0)
        return false;
    const std::size_t held = t.pending[0].size();
    std::vector<std::uint8_t*> to(static_cast<std::size_t>(t.channels));
    for (int c = 0; c < t.channels; ++c) {
        t.pending[c].resize(held + static_cast<std::size_t>(room));
        to[c] = reinterpret_cast<std::uint8_t*>(t.pending[c].data() + held);
    }
    const int made = swr_convert(t.resampler, to.data(), room, flush ? nullptr : from.data(), samples);
    for (auto& p : t.pending)
        p.resize(held + static_cast<std::size_t>(std::max(made, 0)));
    return made >= 0;
}

bool MovieReader::soundAtStampedRate(Track& t)
{
    const long long pts = t.frame->best_effort_timestamp;
    for (StampedRate& run : t.stampedRates) {
        if (pts == AV_NOPTS_VALUE || pts < run.first || pts > run.last)
            continue;
        if (!run.named) {
            run.named = true;
            const std::string stamps =
                run.rate > 0 ? "as " + std::to_string(run.rate) + " Hz would" : "as no rate their headers can give would";
            std::fprintf(stderr,
                         "Cindrax: the sound packets of stream %d of \"%s\" from byte %lld (%.3f s) say %d Hz, but "
                         "their time stamps step %s: the file was joined from parts of other rates or sample sizes "
                         "under one header, and their sound cannot be read at its speed\n",
                         t.stream->index, m_path.c_str(), static_cast<long long>(run.at), run.seconds, run.header,
                         stamps.c_str());
        }
        return false;
    }
    return true;
}

int MovieReader::WidestFrameChannels(int track) const
{
    return track >= 0 && track < AudioTracks() ? m_audio[track]->widestFrame : 0;
}

int MovieReader::LastPacketBytesLeftOut(int track) const
{
    return track >= 0 && track < AudioTracks() ? m_audio[track]->lastBytesLeftOut : 0;
}

// Whether the frame of `stamp` just decoded is the first of a join's part: the
// part before may end with a frame stamped as the part's first, which follows
// on from the frame before it (or, after a seek, lies at another byte).
bool MovieReader::Track::startsJoin(const SoundJoin& join, long long stamp) const
{
    if (join.stamp != stamp)
        return false;
    if (lastEnd != AV_NOPTS_VALUE)
        return std::llabs(stamp - lastEnd) > kStampTicksSlack;
    return join.at < 0 || decodedPlace.anchor < 0 || decodedPlace.anchor == join.at;
}

// A read from the start places a stretch's first frame by its stamp and lets
// the frames after it follow on. A frame a seek comes to is placed as that
// read places it: on the grid of whole frames from its stretch's first one,
// where its own stamp, rounded to its tick by the muxer, may lie a part of a
// sample off it, and would place the samples after it elsewhere than a read of
// other pieces does; past a join's first frame, from where that read puts it
// (the part before ending where its frames do, the join's silence or overlap
// after it). A converted track, whose frames are no whole number of samples at
// the rate it is read at, keeps its stamp's place, moved by the joins alone.
long long MovieReader::onFramesGrid(const Track& t, long long stamp, long long at) const
{
    const long long frame = t.frame->nb_samples;
    const double rate = t.readRate;
    long long originStamp = t.startPts(), origin = 0;
    bool grid = !t.resampler && frame > 0 && !t.stretchStamps.empty() && t.sourceRate == t.readRate &&
                !IsPcm(t.stream->codecpar->codec_id);
    if (!t.stretchStamps.empty()) {
        // The stretch it lies in, a frame's slack allowed at the stretch's start.
        const double slack = frame > 0 ? static_cast<double>(frame) / rate / av_q2d(t.stream->time_base) : 0.0;
        auto first = std::upper_bound(t.stretchStamps.begin(), t.stretchStamps.end(), stamp + std::llround(slack / 2));
        if (first != t.stretchStamps.begin()) {
            originStamp = *std::prev(first);
            origin = t.indexOf(originStamp, rate);
        } else {
            grid = false;
        }
    }
    const auto place = [&](long long from) {
        const long long raw = origin + t.indexOf(from, rate) - t.indexOf(originStamp, rate);
        return grid ? origin + std::llround(static_cast<double>(raw - origin) / static_cast<double>(frame)) * frame
                    : raw;
    };
    const double tick = av_q2d(t.stream->time_base);
    for (const Track::SoundJoin& join : t.soundJoins) {
        if (join.stamp > stamp || (join.stamp == stamp && !t.startsJoin(join, stamp)))
            break;
        if (join.stamp <= originStamp)
            continue;
        const long long ended = place(join.stamp - std::llround(join.step / tick)) + join.samples;
        originStamp = join.stamp;
        origin = ended;
    }
    return t.soundJoins.empty() && !grid ? at : place(stamp);
}

long MovieReader::ReadSamples(int track, std::uint64_t position, std::uint32_t count, float* const* planes)
{
    if (track < 0 || track >= AudioTracks())
        return -1;
    Track& t = *m_audio[track];
    if (t.soundCuts.empty())
        return readTrackSamples(t, position, count, planes);
    // The samples read follow on past each cut, a stretch between two cuts at a time.
    std::vector<float*> moved(static_cast<std::size_t>(t.channels));
    std::uint32_t done = 0;
    while (done < count) {
        long long at = static_cast<long long>(position) + done;
        std::size_t k = 0;
        for (; k < t.soundCuts.size() && t.soundCuts[k].from <= at; ++k)
            at += t.soundCuts[k].length;
        const long long room = k < t.soundCuts.size() ? t.soundCuts[k].from - at : LLONG_MAX;
        const auto ask = static_cast<std::uint32_t>(std::min<long long>(count - done, room));
        for (std::size_t c = 0; c < moved.size(); ++c)
            moved[c] = planes[c] + done;
        const long got = readTrackSamples(t, static_cast<std::uint64_t>(at), ask, moved.data());
        if (got < 0)
            return -1;
        done += static_cast<std::uint32_t>(got);
        if (static_cast<std::uint32_t>(got) < ask)
            break;
    }
    return static_cast<long>(done);
}

// Makes the track ready to read from sample `want`: its pending samples made for its channels, and the
// track sought where the samples kept do not reach it.
bool MovieReader::startSamplesRead(Track& t, long long want)
{
    const int channels = t.channels;
    const double rate = t.readRate;
    if (t.pending.size() != static_cast<std::size_t>(channels)) {
        t.pending.assign(channels, {});
        t.pendingStart = 0;
        t.held = false;
        t.owed = 0;
        t.joinOverlap = 0;
        t.lastEnd = AV_NOPTS_VALUE;
        t.current = -1;
        if (!startResampler(t, t.sourceRate))
            return false;
    }
    const long long held = static_cast<long long>(t.pending[0].size());
    // Samples behind what is kept, or far ahead of it, are reached by seeking; so
    // are those after a refused packet, which would otherwise follow on early,
    // and those after a read that failed.
    if (t.refused || t.readFailed || want < t.pendingStart ||
        want > t.pendingStart + held + (t.held ? t.owed : 0) + static_cast<long long>(rate)) {
        long long target = t.startPts() + static_cast<long long>(want / rate / av_q2d(t.stream->time_base));
        // Reads after a failed one start afresh: the end of the file after them is its end.
        if (t.readFailed && t.demuxer->pb)
            t.demuxer->pb->error = 0;
        seekTrack(t.demuxer, t.stream, t.codec, target);
        // A track read from its elements starts again at the one that holds the
        // position, or the one before it.
        if (!t.mxfPlaces.empty()) {
            const long long sample =
                av_rescale_q(target - t.startPts(), t.stream->time_base, {1, t.stream->codecpar->sample_rate});
            const auto after = std::upper_bound(t.mxfPlaces.begin(), t.mxfPlaces.end(), sample);
            t.nextElement = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - t.mxfPlaces.begin() - 2, 0));
        }
        t.draining = false;
        t.opening = true;
        t.refused = false;
        t.readFailed = false;
        t.cutBytes = 0;
        t.lostFrom = AV_NOPTS_VALUE;
        t.readPlace = t.decodedPlace = {};
        t.lastStamp = AV_NOPTS_VALUE;
        for (auto& p : t.pending)
            p.clear();
        t.pendingStart = Track::kNoSamples;
        t.held = false;
        t.owed = 0;
        t.joinOverlap = 0;
        t.lastEnd = AV_NOPTS_VALUE;
        if (!startResampler(t, t.sourceRate))
            return false;
    }
    return true;
}

// Drops the samples kept that lie before the position `want`.
void MovieReader::trimPending(Track& t, long long want)
{
    if (t.pendingStart != Track::kNoSamples && want > t.pendingStart) {
        auto drop = static_cast<std::size_t>(std::min<long long>(want - t.pendingStart, t.pending[0].size()));
        for (auto& p : t.pending)
            p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(drop));
        t.pendingStart += static_cast<long long>(drop);
    }
}

// The silence owed before the held frame: what lies before the position is
// passed over, and what the read asks for of the rest is made; true once
// it is all read, the frame's samples following.
bool MovieReader::payOwed(Track& t, long long want, std::uint32_t count)
{
    trimPending(t, want);
    if (t.pending[0].empty() && t.pendingStart < want) {
        const long long skip = std::min(t.owed, want - t.pendingStart);
        t.pendingStart += skip;
        t.owed -= skip;
    }
    const long long asked = want + count - t.pendingStart - static_cast<long long>(t.pending[0].size());
    const long long made = std::clamp(asked, 0LL, t.owed);
    for (auto& p : t.pending)
        p.insert(p.end(), static_cast<std::size_t>(made), 0.0f);
    t.owed -= made;
    return t.owed == 0;
}

// A frame's samples kept, less those of a join's part that its stamps put
// under the sound before it.
bool MovieReader::keepFrameSamples(Track& t)
{
    const std::size_t before = t.pending[0].size();
    if (!keepSamples(t, false))
        return false;
    const auto over = static_cast<std::ptrdiff_t>(
        std::min<long long>(t.joinOverlap, static_cast<long long>(t.pending[0].size() - before)));
    for (auto& p : t.pending)
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(before),
                p.begin() + static_cast<std::ptrdiff_t>(before) + over);
    t.joinOverlap -= over;
    return true;
}

// The span of the refused packets that the next frame, placed at `end`
// (none at the track's end), follows.
void MovieReader::nameLostSound(Track& t, long long end)
{
    const double rate = t.readRate;
    std::size_t k = 0;
    while (k < m_audio.size() && m_audio[k].get() != &t)
        ++k;
    const long long from = std::max(0LL, t.indexOf(t.lostFrom, rate));
    t.lostFrom = AV_NOPTS_VALUE;
    if (end < 0)
        NoteOnce("Cindrax: in \"%s\", sound track %zu does not decode from sample frame %lld to its end: those "
                 "samples are silent\n",
                 m_path.c_str(), k + 1, from);
    else if (end > from)
        NoteOnce("Cindrax: in \"%s\", sample frames %lld to %lld of sound track %zu do not decode: they are "
                 "silent, and the sound after them keeps its place\n",
                 m_path.c_str(), from, end - 1, k + 1);
    else
        NoteOnce("Cindrax: in \"%s\", a sound packet of sound track %zu before sample frame %lld does not "
                 "decode: it holds none of the track's samples, and the sound after it keeps its place\n",
                 m_path.c_str(), k + 1, end);
}

// Places the track's decoded frame on its samples by its stamp (one past `reach` follows the samples before
// it): after a gap, at a join's part, or where the read starts.
bool MovieReader::placeDecodedSound(Track& t, long long want, long long reach)
{
    const double rate = t.readRate;
    long long kept = static_cast<long long>(t.pending[0].size());
    const long long pts = t.stampsStill ? AV_NOPTS_VALUE : t.frame->best_effort_timestamp;
    const long long stamp = pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : t.soundStamp(pts, t.decodedPlace);
    long long at = pts == AV_NOPTS_VALUE ? -reach - 1 : t.indexOf(stamp, rate);
    if (at > reach || at < -reach)
        at = t.pendingStart != Track::kNoSamples ? t.pendingStart + kept : want;
    else if (pts != AV_NOPTS_VALUE)
        at = onFramesGrid(t, stamp, at);
    if (t.lostFrom != AV_NOPTS_VALUE)
        nameLostSound(t, at);
    // The first frame past a gap between the pictures' stamps.
    bool anchored = false;
    if (pts != AV_NOPTS_VALUE && !t.anchorStamps.empty()) {
        const auto half = std::llround(0.5 * t.frame->nb_samples / rate / av_q2d(t.stream->time_base));
        const auto next = std::upper_bound(t.anchorStamps.begin(), t.anchorStamps.end(), stamp + half);
        anchored =
            next != t.anchorStamps.begin() && (t.lastStamp == AV_NOPTS_VALUE || t.lastStamp + half < *std::prev(next));
        t.lastStamp = stamp;
    }
    // A frame that its stamp puts a gap after the samples before it, and the
    // first past a gap between the pictures' stamps, start where their stamps
    // put them: silence before a frame that starts later than the samples
    // before it reach, which the converter's last samples of the part before
    // end; past a pictures' gap, what those samples reach beyond it is left out.
    const bool soundGap = t.pendingStart != Track::kNoSamples &&
                          ((t.gapped && at - (t.pendingStart + kept) >= std::llround(kGapSeconds * rate)) ||
                           (t.afterLost && at > t.pendingStart + kept));
    t.afterLost = false;
    if (t.pendingStart != Track::kNoSamples && (anchored || soundGap)) {
        if (t.resampler && (!keepSamples(t, true) || !startResampler(t, t.convertFrom)))
            return false;
        const long long reached = t.pendingStart + static_cast<long long>(t.pending[0].size());
        if (at >= reached) {
            t.owed = at - reached;
        } else if (anchored && at >= t.pendingStart) {
            for (auto& p : t.pending)
                p.resize(static_cast<std::size_t>(at - t.pendingStart));
        } else if (anchored) {
            for (auto& p : t.pending)
                p.clear();
            t.pendingStart = at;
        }
        kept = static_cast<long long>(t.pending[0].size()) + t.owed;
    }
    // The first frame of a join's part that codes another count of channels
    // follows the samples before it by the silence or the overlap that puts
    // it where its own stamps do, the step taken from where the frame decoded
    // before it ends, so that a frame left out before it moves it none.
    bool joined = false;
    const auto join = std::lower_bound(t.soundJoins.begin(), t.soundJoins.end(), stamp,
                                       [](const Track::SoundJoin& j, long long value) { return j.stamp < value; });
    if (pts != AV_NOPTS_VALUE && t.pendingStart != Track::kNoSamples && !anchored && !soundGap &&
        join != t.soundJoins.end() && t.startsJoin(*join, stamp)) {
        const double tick = av_q2d(t.stream->time_base);
        const long long samples =
            t.lastEnd == AV_NOPTS_VALUE
                ? join->samples
                : std::llround((static_cast<double>(stamp - t.lastEnd) * tick - join->closed) * rate);
        joined = true;
        t.owed += std::max(0LL, samples);
        t.joinOverlap = std::max(0LL, -samples);
        kept = static_cast<long long>(t.pending[0].size()) + t.owed;
    }
    if (pts != AV_NOPTS_VALUE && !t.soundJoins.empty() && DecodedRate(t.codec, t.frame) > 0)
        t.lastEnd = stamp + std::llround(static_cast<double>(t.frame->nb_samples) / DecodedRate(t.codec, t.frame) /
                                         av_q2d(t.stream->time_base));
    // A converted track's samples follow on from its first frame: the
    // converter holds some of each frame back for the next.
    if (t.pendingStart == Track::kNoSamples || (!t.resampler && kept == 0 && at <= want && !joined) ||
        (kept == 0 && t.openedInside))
        t.pendingStart = at;
    t.openedInside = false;
    return true;
}

long MovieReader::readTrackSamples(Track& t, std::uint64_t position, std::uint32_t count, float* const* planes)
{
    if (!openDecoder(t))
        return -1;
    const int channels = t.channels;
    const double rate = t.readRate;
    const auto want = static_cast<long long>(position);
    if (!startSamplesRead(t, want))
        return -1;
    // A time stamp further from the track's start than its length (and a second)
    // is a damaged or jumping stream's: its frame follows the samples before it,
    // so that no gap of silence is larger than the track.
    long long reach = audioLength(t) + static_cast<long long>(rate);
    for (const Track::SoundCut& cut : t.soundCuts)
        reach += cut.length;
    // Drops what lies before the position, then decodes until the count is held.
    trimPending(t, want);
    // After a packet that ends inside a sample frame the next one is read at
    // once: more sound after it fails these samples, the end of the track is named with them.
    while (static_cast<long long>(t.pending[0].size()) < count || t.pendingStart == Track::kNoSamples ||
           t.pendingStart > want || (t.cutBytes > 0 && !t.draining)) {
        if (t.held) {
            if (!payOwed(t, want, count))
                break;
            t.held = false;
            if (!keepFrameSamples(t))
                return -1;
            trimPending(t, want);
            continue;
        }
        const bool decoded = nextFrame(t);
        // A failed read is not the end of the sound: the samples after it are missing.
        if (!decoded && (t.refused || t.readFailed))
            return -1;
        // Refused packets at the track's end; a track none of whose packets
        // decode is left to fail for want of samples.
        if (!decoded && t.lostFrom != AV_NOPTS_VALUE && !t.opening)
            nameLostSound(t, -1);
        if (!decoded && t.mxfSoundEnd > 0 && t.sourceRate > 0) {
            // Damaged elements at the track's end are silent up to where they end.
            const long long end = av_rescale(t.mxfSoundEnd, static_cast<long long>(rate), t.sourceRate);
            if (t.pendingStart == Track::kNoSamples && want < end)
                t.pendingStart = want;
            const long long reached = t.pendingStart + static_cast<long long>(t.pending[0].size());
            const long long upTo = std::min(want + count, end);
            if (t.pendingStart != Track::kNoSamples && reached < upTo)
                for (auto& p : t.pending)
                    p.insert(p.end(), static_cast<std::size_t>(upTo - reached), 0.0f);
        }
        if (!decoded) {
            // The converter's last samples follow the track's last frame.
            if (!t.resampler || t.resamplerFlushed || t.pendingStart == Track::kNoSamples)
                break;
            t.resamplerFlushed = true;
            if (!keepSamples(t, true))
                return -1;
            trimPending(t, want);
            continue;
        }
        if (!soundAtStampedRate(t))
            return -1;
        if (!placeDecodedSound(t, want, reach))
            return -1;
        // The first decoded samples begin after the position: silence fills the gap.
        if (t.pendingStart > want && t.pending[0].empty()) {
            t.owed += t.pendingStart - want;
            t.pendingStart = want;
        }
        if (t.owed > 0 && !payOwed(t, want, count)) {
            t.held = true;
            break;
        }
        if (!keepFrameSamples(t))
            return -1;
        trimPending(t, want);
    }
    if (t.pendingStart != want)
        return t.pending[0].empty() ? 0 : -1;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, t.pending[0].size()));
    if (n > 0)
        for (int c = 0; c < channels; ++c)
            std::memcpy(planes[c], t.pending[c].data(), n * sizeof(float));
    return n;
}

} // namespace cindrax
