/*
 * Encodes host frames and samples with FFmpeg into a QuickTime movie, held in a partial file until
 * the movie is complete. Tracks and codec are declared first; the first write, or Finish, runs
 * start(), which opens the encoders, makes the file and writes the header, after which tracks can
 * no longer be declared. WriteFrame and WriteSamples convert the host's data into their track's
 * AVFrame and hand it to encode(), which moves finished packets into the shared muxer m_out. The
 * muxer writes through an Output, so m_out must be freed before the Output goes. Finish flushes
 * the encoders, writes the trailer and commits the file, or first copies the movie again when a
 * timecode was set.
 */
#include "movie_writer.h"

#include "movie_reader.h"

#include <platform/file.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindrax {

namespace {

// The codes are stored in settings blocks, so an entry's code must keep its meaning.
// CodecOfSettings also relies on the positions: it falls back on code 0 and then on the entry at
// index 3.
const CodecChoice kCodecs[] = {
    {0, "prores_ks", "ProRes 422 HQ", true, false},
    {1, "prores_ks", "ProRes 4444", true, true},
    {2, "libx264", "H.264", false, false},
    {3, "mpeg4", "MPEG-4 Video", false, false},
};

} // namespace

// Gives a codec only when the linked FFmpeg has its encoder, so a known code can still yield null.
// The pointer is into a static table and stays valid.
const CodecChoice* FindCodec(std::uint32_t code)
{
    for (const CodecChoice& c : kCodecs)
        if (c.code == code && avcodec_find_encoder_by_name(c.encoder))
            return &c;
    return nullptr;
}

std::vector<std::uint8_t> SettingsBlock(std::uint32_t code)
{
    std::vector<std::uint8_t> block = {'C', 'D', 'X', 'S', 0, 0, 0, 0};
    // The code is stored lowest byte first whatever the machine's byte order: code 2 gives the
    // bytes 2, 0, 0, 0 after the tag.
    for (int i = 0; i < 4; ++i)
        block[4 + i] = static_cast<std::uint8_t>(code >> (8 * i));
    return block;
}

const CodecChoice& CodecOfSettings(const std::uint8_t* data, std::size_t size)
{
    if (data && size >= 8 && std::memcmp(data, "CDXS", 4) == 0) {
        // The inverse of SettingsBlock. The top byte is widened to unsigned before its shift,
        // since a value of 0x80 or more shifted by 24 would not fit a signed int.
        std::uint32_t code = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<std::uint32_t>(data[7]) << 24);
        if (const CodecChoice* c = FindCodec(code))
            return *c;
    }
    if (const CodecChoice* c = FindCodec(0))
        return *c;
    // Returned without asking whether the encoder exists, so that callers get a valid reference in
    // any case. Where it is missing too, start() finds no encoder and fails.
    return kCodecs[3];
}

// A movie file that FFmpeg's muxer writes: the partial file the platform's made-file
// writer made beside the movie's name, reached through its descriptor alone, so that
// no name of the folder is opened for writing and the movie takes its name only whole.
class MovieWriter::Output {
public:
    explicit Output(const std::string& path) : m_file(platform::FromNativePath(path)) {}
    ~Output()
    {
        if (m_io) {
            // The buffer is freed through the context and not through the pointer first allocated,
            // because FFmpeg may have replaced it since. avio_context_free does not free it.
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The byte layer the muxer writes through; null when the file could not be made.
    AVIOContext* Io()
    {
        // Made on the first call and returned again by later ones. A file that could not be made
        // gives null here, with its errno left to Failure().
        if (m_io || !m_file.Good())
            return m_io;
        constexpr int kBufferBytes = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
        if (buffer)
            m_io = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &Output::write, &Output::seek);
        // Without a context nothing else owns the buffer, so it is freed here; av_free accepts
        // null if that allocation was what failed. The recorded ENOMEM also makes Commit refuse.
        if (!m_io) {
            av_free(buffer);
            m_failure = ENOMEM;
        }
        return m_io;
    }
    int Descriptor() const { return m_file.Descriptor(); }
    bool Commit() { return m_failure == 0 && m_file.Commit(); }
    // The errno of the first failure of the file (its make, a write, a seek, the commit); 0 while there is none.
    int Failure() const { return m_failure != 0 ? m_failure : m_file.Failure(); }

private:
    // The muxer's write callback: it reports the whole size or a negative error, never a partial
    // write.
    static int write(void* opaque, std::uint8_t* bytes, int size)
    {
        auto* self = static_cast<Output*>(opaque);
        if (self->m_file.Write(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))))
            return size;
        return AVERROR(self->m_file.Failure());
    }
    // The muxer's seek callback, needed because a mov muxer goes back to fill in sizes it learns
    // only later. FFmpeg also uses it to ask for the file's size, through AVSEEK_SIZE, which must
    // not move the position.
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Output*>(opaque);
        const int fd = self->m_file.Descriptor();
        if (whence & AVSEEK_SIZE) {
            struct stat status {};
            // AVSEEK_FORCE is FFmpeg's own flag, unknown to lseek, so it is masked off before the
            // call.
            if (::fstat(fd, &status) == 0)
                return status.st_size;
        } else if (const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE); at >= 0) {
            return at;
        }
        // Only the first errno is kept, and it blocks Commit, so a movie with a failed seek never
        // takes its name.
        if (self->m_failure == 0)
            self->m_failure = errno;
        return AVERROR(errno);
    }

    platform::WholeFileWriter m_file;
    AVIOContext* m_io = nullptr;
    int m_failure = 0;
};

namespace {

// Frees a muxer whose byte layer is an Output's, which the Output frees.
void FreeMuxer(AVFormatContext*& muxer)
{
    // Accepts null and nulls the caller's pointer, so the destructor may call it again after
    // Finish has already freed the muxer.
    if (!muxer)
        return;
    muxer->pb = nullptr;
    avformat_free_context(muxer);
    muxer = nullptr;
}

} // namespace

// One track of either kind: a video track uses the size, aspect and field order, an audio track
// the sample fields. A width or sample rate of 0 means the track was never declared, which makes
// start() fail.
struct MovieWriter::Stream {
    double rate = 0;
    double aspect = 1;
    int width = 0;
    int height = 0;
    int fieldOrder = 2;
    int sampleRate = 0;
    int channels = 0;
    int bits = 16;
    // Owned by the muxer m_out and freed with it, which is why the destructor leaves it alone.
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The timestamp of the next audio block, counted in samples a channel.
    std::int64_t nextSample = 0;

    // Each of these calls accepts null, so a track that start() set up only in part is freed the
    // same way.
    ~Stream()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

MovieWriter::MovieWriter(std::string path, double rate, int videoTracks, int audioTracks)
    : m_path(std::move(path)), m_rate(rate), m_codec(&CodecOfSettings(nullptr, 0))
{
    for (int i = 0; i < videoTracks; ++i)
        m_video.push_back(std::make_unique<Stream>());
    for (int i = 0; i < audioTracks; ++i)
        m_audio.push_back(std::make_unique<Stream>());
}

// A movie that was never finished leaves nothing: its writer removes the partial file it made.
MovieWriter::~MovieWriter()
{
    // The order matters: the muxer still points at the Output's byte layer, so the Output goes
    // last.
    m_video.clear();
    m_audio.clear();
    FreeMuxer(m_out);
    m_movie.reset();
}

bool MovieWriter::SetVideo(int track, double rate, double aspect, int width, int height, int fieldOrder)
{
    // The rate test is written as a negated range so that NaN, which fails every comparison, is
    // refused as well.
    if (m_started || track < 0 || track >= static_cast<int>(m_video.size()) || width <= 0 || height <= 0 ||
        width > 16384 || height > 16384 || !(rate > 0 && rate <= 1000))
        return false;
    Stream& s = *m_video[track];
    s.rate = rate;
    // An aspect of zero, below zero or NaN becomes square pixels.
    s.aspect = aspect > 0 ? aspect : 1.0;
    s.width = width;
    s.height = height;
    s.fieldOrder = fieldOrder;
    return true;
}

bool MovieWriter::SetAudio(int track, int rate, int channels, int bits)
{
    if (m_started || track < 0 || track >= static_cast<int>(m_audio.size()) || rate <= 0 || rate > 768000 ||
        channels <= 0 || channels > 64)
        return false;
    Stream& s = *m_audio[track];
    s.sampleRate = rate;
    s.channels = channels;
    // Any depth other than 24 is taken as 16, and WriteSamples then reads two bytes a value.
    s.bits = bits == 24 ? 24 : 16;
    return true;
}

void MovieWriter::SetSettings(const std::uint8_t* data, std::size_t size)
{
    m_codec = &CodecOfSettings(data, size);
}

bool MovieWriter::VideoSize(int track, int* width, int* height) const
{
    if (track < 0 || track >= static_cast<int>(m_video.size()) || m_video[track]->width <= 0)
        return false;
    *width = m_video[track]->width;
    *height = m_video[track]->height;
    return true;
}

// Runs once, on the first write or on Finish, and needs every track declared by then, because the
// header fixes the movie's streams.
bool MovieWriter::start()
{
    if (m_started)
        return !m_failed;
    m_started = true;
    // Failure is assumed until the header is written, so each early return below leaves the movie
    // failed for good: later calls return false without trying again.
    m_failed = true;
    if (avformat_alloc_output_context2(&m_out, nullptr, "mov", m_path.c_str()) < 0 || !m_out)
        return false;
    // A stream of the movie with its encoder, then the encoder opened once it is set up.
    auto attach = [this](Stream& s, const AVCodec* encoder) {
        s.codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        s.stream = s.codec ? avformat_new_stream(m_out, nullptr) : nullptr;
        return s.codec && s.stream;
    };
    auto open = [](Stream& s, const AVCodec* encoder) {
        if (avcodec_open2(s.codec, encoder, nullptr) < 0 ||
            avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0)
            return false;
        // This is only a request: avformat_write_header may choose another time base for the
        // stream, which is why encode() rescales each packet.
        s.stream->time_base = s.codec->time_base;
        s.frame = av_frame_alloc();
        s.packet = av_packet_alloc();
        return s.frame && s.packet;
    };
    for (auto& s : m_video) {
        if (s->width <= 0)
            return false;
        const AVCodec* encoder = avcodec_find_encoder_by_name(m_codec->encoder);
        if (!attach(*s, encoder))
            return false;
        // The rate becomes a fraction and the time base its inverse, so one tick is one frame: 25
        // gives 25/1 and 1/25, and frame 10 has timestamp 10.
        AVRational rate = av_d2q(s->rate, 1000000);
        s->codec->width = s->width;
        s->codec->height = s->height;
        s->codec->time_base = av_inv_q(rate);
        s->codec->framerate = rate;
        s->codec->sample_aspect_ratio = av_d2q(s->aspect, 10000);
        s->codec->field_order = s->fieldOrder == 0   ? AV_FIELD_TT
                                : s->fieldOrder == 1 ? AV_FIELD_BB
                                                     : AV_FIELD_PROGRESSIVE;
        if (std::strcmp(m_codec->encoder, "prores_ks") == 0) {
            // The alpha entry needs a 4:4:4 format with an alpha plane and profile 4 (4444); the
            // other ProRes entry takes 4:2:2 with profile 3 (HQ). Format and profile must change
            // together.
            s->codec->pix_fmt = m_codec->alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
            s->codec->profile = m_codec->alpha ? 4 : 3;
        } else {
            s->codec->pix_fmt = AV_PIX_FMT_YUV420P;
        }
        // Has to be set before the encoder opens, since the encoder then puts its headers in the
        // extradata that the container stores, not in the stream.
        if (m_out->oformat->flags & AVFMT_GLOBALHEADER)
            s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (!open(*s, encoder))
            return false;
        s->stream->avg_frame_rate = rate;
        s->frame->format = s->codec->pix_fmt;
        s->frame->width = s->width;
        s->frame->height = s->height;
        // Needs the format and size set just above. This one buffer serves the track's successive
        // pictures.
        if (av_frame_get_buffer(s->frame, 0) < 0)
            return false;
    }
    for (auto& s : m_audio) {
        if (s->sampleRate <= 0)
            return false;
        const AVCodec* encoder = avcodec_find_encoder(s->bits == 24 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE);
        if (!attach(*s, encoder))
            return false;
        s->codec->sample_rate = s->sampleRate;
        // FFmpeg's 24-bit PCM encoder takes 32-bit samples and keeps their upper 24 bits, hence
        // the widening in WriteSamples.
        s->codec->sample_fmt = s->bits == 24 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&s->codec->ch_layout, s->channels);
        s->codec->time_base = AVRational{1, s->sampleRate};
        if (!open(*s, encoder))
            return false;
    }
    // The file is made only after every encoder has opened, so a bad setup fails without touching
    // the folder.
    m_movie = std::make_unique<Output>(m_path);
    m_out->pb = m_movie->Io();
    if (!m_out->pb)
        return false;
    // Tells FFmpeg that the byte layer belongs to the caller, so that it does not close it.
    m_out->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_write_header(m_out, nullptr) < 0)
        return false;
    m_failed = false;
    return true;
}

// Sends one frame, or the end of the stream when flushing, then takes out whatever packets are
// ready. An encoder may hold frames back, so one frame can yield no packet or several; the flush
// brings out the rest.
bool MovieWriter::encode(Stream& s, bool flush)
{
    if (avcodec_send_frame(s.codec, flush ? nullptr : s.frame) < 0 && !flush)
        return false;
    for (;;) {
        int got = avcodec_receive_packet(s.codec, s.packet);
        // EAGAIN means the encoder wants another frame, and EOF that a flush has emptied it; both
        // are normal ends.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        // Encoder ticks become stream ticks: from 1/25 to a stream of 1/12800, timestamp 3 becomes
        // 3 * 512 = 1536.
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so it can be reused
        // on the next turn.
        if (av_interleaved_write_frame(m_out, s.packet) < 0)
            return false;
    }
}

bool MovieWriter::WriteFrame(int track, std::int64_t frame, std::uint32_t pixelFormat, const std::uint8_t* pixels,
                             std::size_t rowBytes)
{
    // The track is checked before start(), so a call with a bad track number does not fix the
    // movie's setup.
    if (track < 0 || track >= static_cast<int>(m_video.size()) || !start())
        return false;
    Stream& s = *m_video[track];
    const bool deep = pixelFormat == 0x62363461; // 'b64a'
    if (!deep && pixelFormat != 32)
        return false;
    // Rows may carry padding but not be short: a width of 1920 needs at least 7680 bytes a row, or
    // 15360 for 'b64a'.
    if (rowBytes < static_cast<std::size_t>(s.width) * (deep ? 8 : 4))
        return false;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* source = pixels;
    AVPixelFormat sourceFormat = AV_PIX_FMT_ARGB;
    if (deep) {
        // 'b64a' is alpha first; the scaler takes red first.
        rgba.resize(static_cast<std::size_t>(s.width) * 8 * s.height);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const std::uint8_t* p = pixels + rowBytes * y + 8 * x;
                std::uint8_t* q = rgba.data() + (static_cast<std::size_t>(y) * s.width + x) * 8;
                std::memcpy(q, p + 2, 6);
                std::memcpy(q + 6, p, 2);
            }
        source = rgba.data();
        // The copy has no row padding, so its stride replaces the host's.
        rowBytes = static_cast<std::size_t>(s.width) * 8;
        sourceFormat = AV_PIX_FMT_RGBA64LE;
    }
    // The scaler is kept from frame to frame and rebuilt only when the size or source format
    // differs. The size stays the same here, so it only converts pixels.
    s.scaler = sws_getCachedContext(s.scaler, s.width, s.height, sourceFormat, s.width, s.height, s.codec->pix_fmt,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own then, so that drawing the new picture does not overwrite the queued one.
    if (!s.scaler || av_frame_make_writable(s.frame) < 0)
        return false;
    const std::uint8_t* planes[4] = {source, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    sws_scale(s.scaler, planes, strides, 0, s.height, s.frame->data, s.frame->linesize);
    // The host's frame number is the timestamp, so a number it skips leaves a gap in time and the
    // frame before it lasts longer.
    s.frame->pts = frame;
    return encode(s, false);
}

bool MovieWriter::WriteSamples(int track, const std::uint8_t* interleaved, std::uint32_t count)
{
    if (track < 0 || track >= static_cast<int>(m_audio.size()) || !start() || count == 0)
        return false;
    Stream& s = *m_audio[track];
    // The block size may differ from call to call, so the old buffer is dropped and a new one
    // made, which also leaves alone any data the encoder still holds.
    av_frame_unref(s.frame);
    s.frame->format = s.codec->sample_fmt;
    s.frame->sample_rate = s.sampleRate;
    s.frame->nb_samples = static_cast<int>(count);
    if (av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout) < 0 || av_frame_get_buffer(s.frame, 0) < 0)
        return false;
    const std::size_t values = static_cast<std::size_t>(count) * s.channels;
    if (s.bits == 24) {
        auto* out = reinterpret_cast<std::int32_t*>(s.frame->data[0]);
        for (std::size_t i = 0; i < values; ++i) {
            const std::uint8_t* p = interleaved + 3 * i;
            // Three bytes, lowest first, go into the upper 24 bits: 0x56, 0x34, 0x12 become
            // 0x12345600.
            out[i] = static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<std::uint32_t>(p[2]) << 24));
        }
    } else {
        std::memcpy(s.frame->data[0], interleaved, values * 2);
    }
    // Blocks follow one another without gaps: after blocks of 1000 and 500 samples at 0 and 1000,
    // the next starts at 1500.
    s.frame->pts = s.nextSample;
    s.nextSample += count;
    return encode(s, false);
}

bool MovieWriter::Finish()
{
    // Starts the movie if no write has, so declared tracks without any frames still give a header
    // and trailer.
    if (!start())
        return false;
    bool ok = true;
    for (auto& s : m_video)
        ok = encode(*s, true) && ok;
    for (auto& s : m_audio)
        ok = encode(*s, true) && ok;
    ok = av_write_trailer(m_out) == 0 && ok;
    FreeMuxer(m_out);
    if (ok)
        ok = m_timecode.empty() ? m_movie->Commit() : remuxWithTimecode();
    // The Output is about to go, so its errno is kept for Failure(). A zero does not replace an
    // errno that remuxWithTimecode has already stored.
    if (m_movie && m_movie->Failure() != 0)
        m_failure = m_movie->Failure();
    m_movie.reset();
    return ok;
}

int MovieWriter::Failure() const
{
    return m_movie ? m_movie->Failure() : m_failure;
}

// Copies the encoded packets without encoding them again, so the pictures and sound are unchanged.
// It replaces m_movie with a new Output, and only that one is committed.
bool MovieWriter::remuxWithTimecode()
{
    // The timecode arrives only at close, after the frames: the finished movie is
    // copied once more with its timecode track. The first pass is read through a
    // descriptor of its own once its writer has gone (and its partial name with it),
    // so that the copy's writer makes the movie's partial file afresh.
    const int untimed = ::fcntl(m_movie->Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (untimed < 0) {
        m_failure = errno;
        return false;
    }
    m_movie.reset();
    m_movie = std::make_unique<Output>(m_path);
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* packet = av_packet_alloc();
    bool ok = packet && OpenMovieFile(&in, platform::DescriptorPath(untimed)) &&
              avformat_find_stream_info(in, nullptr) >= 0 &&
              avformat_alloc_output_context2(&out, nullptr, "mov", m_path.c_str()) >= 0 && out;
    // Streams are made in the input's order, so a packet's stream index holds for both files in
    // the loop below.
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(out, nullptr);
        ok = s && avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) {
            s->time_base = in->streams[i]->time_base;
            s->avg_frame_rate = in->streams[i]->avg_frame_rate;
            // The mov muxer makes the timecode track from this metadata entry of a video stream,
            // so it must be set before the header is written.
            if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                av_dict_set(&s->metadata, "timecode", m_timecode.c_str(), 0);
        }
    }
    if (ok) {
        out->pb = m_movie->Io();
        out->flags |= AVFMT_FLAG_CUSTOM_IO;
        ok = out->pb && avformat_write_header(out, nullptr) >= 0;
    }
    while (ok && av_read_frame(in, packet) >= 0) {
        AVStream* from = in->streams[packet->stream_index];
        // The new header may have chosen other time bases than the first pass did, so the
        // timestamps are converted again.
        av_packet_rescale_ts(packet, from->time_base, out->streams[packet->stream_index]->time_base);
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_unref(packet);
    }
    if (ok)
        ok = av_write_trailer(out) == 0;
    // The muxer goes before the commit and leaves the byte layer to m_movie; the descriptor is
    // closed only after the input that reads through it.
    FreeMuxer(out);
    CloseMovieFile(&in);
    av_packet_free(&packet);
    ::close(untimed);
    return ok && m_movie->Commit();
}

} // namespace cindrax
