#include "avi/avi_source.h"

#include "ffmpeg/ffmpeg_calls.h"

#include <harlen/cut_movie.h>
#include <harlen/frame_limits.h>

#include <kestral/pixel_format_ids.h>

#include <platform/text.h>
#include <platform/user_messages.h>
#include <tessel/sound_rate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace harlen {

namespace {

bool isYuvWithoutAlpha(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = FFmpeg()->av_pix_fmt_desc_get(format);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_ALPHA) && d->nb_components >= 3;
}

bool hasAlpha(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = FFmpeg()->av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

} // namespace

AviSource::~AviSource()
{
    // Only an open made these, and an open loaded FFmpeg's libraries.
    if (m_scale || m_frame || m_packet || m_codec || m_format) {
        FFmpeg()->sws_freeContext(m_scale);
        FFmpeg()->av_frame_free(&m_frame);
        FFmpeg()->av_packet_free(&m_packet);
        FFmpeg()->avcodec_free_context(&m_codec);
        FFmpeg()->avformat_close_input(&m_format);
    }
    if (m_chunkFd >= 0)
        close(m_chunkFd);
}

namespace {

// FFmpeg's words for a failed call's result.
std::wstring FFmpegWords(int result)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (FFmpeg()->av_strerror(result, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "error %d", result);
    return platform::FromUtf8(text);
}

} // namespace

bool AviSource::Open(const std::string& path)
{
    m_refusal.clear();
    m_path = path;
    // Only the AVI demuxer reads the file: a file of another kind under this name is
    // refused, never read by whichever of FFmpeg's readers its bytes resemble.
    // Without FFmpeg's libraries (missing, or no room left to map them) nothing reads the file.
    if (!FFmpeg())
        return false;
    const AVInputFormat* avi = FFmpeg()->av_find_input_format("avi");
    if (!avi)
        return false;
    if (const int opened = FFmpeg()->avformat_open_input(&m_format, path.c_str(), avi, nullptr); opened < 0) {
        m_refusal = L"FFmpeg cannot open it: " + FFmpegWords(opened);
        return false;
    }
    // The decoders allocate the raster a stream claims, already while the streams are
    // probed: a header's claim must fit the frame rule, and what the streams themselves
    // claim is held to the most pixels a file of this size may unpack to.
    if (!claimsFit())
        return false;
    m_maxPixels =
        static_cast<std::int64_t>(std::min(FileBytes(), kMaxFramePixels / kMaxCompressionRatio) * kMaxCompressionRatio);
    std::vector<AVDictionary*> options(m_format->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        FFmpeg()->av_dict_set_int(&streamOptions, "max_pixels", m_maxPixels, 0);
    const int found = FFmpeg()->avformat_find_stream_info(m_format, options.empty() ? nullptr : options.data());
    for (AVDictionary*& streamOptions : options)
        FFmpeg()->av_dict_free(&streamOptions);
    if (found < 0) {
        m_refusal = L"FFmpeg cannot read its streams: " + FFmpegWords(found);
        return false;
    }
    m_frame = FFmpeg()->av_frame_alloc();
    m_packet = FFmpeg()->av_packet_alloc();
    return m_frame && m_packet;
}

bool AviSource::HasStream(Kind kind) const
{
    AVMediaType type = kind == Kind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    return m_format && FFmpeg()->av_find_best_stream(m_format, type, -1, -1, nullptr, 0) >= 0;
}

bool AviSource::OpenStream(Kind kind)
{
    AVMediaType type = kind == Kind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const AVCodec* decoder = nullptr;
    m_stream = m_format ? FFmpeg()->av_find_best_stream(m_format, type, -1, -1, &decoder, 0) : -1;
    if (m_stream < 0 || !decoder)
        return false;
    m_codec = FFmpeg()->avcodec_alloc_context3(decoder);
    if (!m_codec || FFmpeg()->avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0)
        return false;
    m_codec->thread_count = 1;
    if (FFmpeg()->avcodec_open2(m_codec, decoder, nullptr) < 0)
        return false;
    // Set once open, so that the raster claimed stays for the reader's own refusal.
    m_codec->max_pixels = m_maxPixels;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        m_format->streams[i]->discard = static_cast<int>(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    m_nextFrame = 0;
    if (kind == Kind::Video && (Width() <= 0 || Height() <= 0))
        return false;
    m_counted = kind == Kind::Video && m_codec->has_b_frames > 0;
    // The sound's layout as opened: decoding may change the decoder's own from frame to frame.
    m_channels = m_codec->ch_layout.nb_channels;
    m_rate = m_codec->sample_rate;
    if (kind == Kind::Audio && (Channels() <= 0 || SampleRate() <= 0))
        return false;
    return true;
}

std::int64_t AviSource::Duration() const
{
    if (!m_format)
        return 0;
    const std::int64_t demuxed = m_format->duration == AV_NOPTS_VALUE || m_format->duration < 0
                                     ? 0
                                     : FFmpeg()->av_rescale(m_format->duration, kUnitsPerSecond, AV_TIME_BASE);
    // Against a RIFF size past the file's end (twice the file, 0xFFFFFFFF) the
    // demuxer scales its span by the file's size, to none at all for
    // 0xFFFFFFFF: a file whose index lists every chunk whole lasts as its
    // streams' headers count, as does one the demuxer gives no span.
    std::int64_t stated = 0;
    bool whole = true;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream* stream = m_format->streams[i];
        if (stream->nb_frames <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0)
            continue;
        whole = whole && indexHoldsEveryChunk(stream);
        stated = std::max(stated, FFmpeg()->av_rescale_q(stream->nb_frames, stream->time_base,
                                                         AVRational{1, static_cast<int>(kUnitsPerSecond)}));
    }
    return (whole || demuxed == 0) && stated > demuxed ? stated : demuxed;
}

bool AviSource::indexHoldsEveryChunk(const AVStream* stream) const
{
    auto* indexed = const_cast<AVStream*>(stream);
    const int entries = FFmpeg()->avformat_index_get_entries_count(indexed);
    const bool picture = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (entries <= 0 || (picture && entries < stream->nb_frames))
        return false;
    const AVIndexEntry* last = FFmpeg()->avformat_index_get_entry(indexed, entries - 1);
    // An entry is where its chunk's header starts; its size is the chunk's body.
    constexpr std::uint64_t kChunkHeader = 8;
    const std::uint64_t fileBytes = FileBytes();
    return last && last->pos >= 0 && last->size >= 0 &&
           static_cast<std::uint64_t>(last->pos) + kChunkHeader + static_cast<std::uint64_t>(last->size) <= fileBytes;
}

int AviSource::Width() const
{
    return m_codec ? m_codec->width : 0;
}

int AviSource::Height() const
{
    return m_codec ? m_codec->height : 0;
}

bool AviSource::Rate(int* numerator, int* denominator) const
{
    if (m_stream < 0)
        return false;
    AVRational r = m_format->streams[m_stream]->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        r = m_format->streams[m_stream]->r_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        return false;
    *numerator = r.num;
    *denominator = r.den;
    return true;
}

double AviSource::PixelAspect() const
{
    AVRational a = m_codec ? m_codec->sample_aspect_ratio : AVRational{0, 1};
    return a.num > 0 && a.den > 0 ? av_q2d(a) : 0.0;
}

int AviSource::FieldOrder()
{
    if (m_stream < 0)
        return 2;
    // FFmpeg names an order by the field coded first, then the one shown first.
    const AVCodecParameters* par = m_format->streams[m_stream]->codecpar;
    const AVFieldOrder declared = par->field_order;
    const int stated = declared == AV_FIELD_TT || declared == AV_FIELD_BT   ? 0
                       : declared == AV_FIELD_BB || declared == AV_FIELD_TB ? 1
                                                                            : 2;
    // An order the stream's headers state (an H.264 stream's picture timing and
    // structure, an MPEG-2 one's picture coding extension, as FFmpeg's parser
    // reads them) holds for every picture; an H.264 decoder's mark of the field
    // shown first follows what the encoder made of each picture's content.
    if (stated != 2 || par->codec_id == AV_CODEC_ID_H264)
        return stated;
    // An AVI names no order: a DV frame's video control pack says it, as every frame's does.
    const bool decoded = decodeNext();
    const int shown = decoded && m_frame->interlaced_frame ? (m_frame->top_field_first ? 0 : 1) : 2;
    if (decoded)
        FFmpeg()->av_frame_unref(m_frame);
    m_nextFrame = -1;
    return shown;
}

std::wstring AviSource::RasterPastOneChunk()
{
    // Only a codec whose every picture stands alone owes a picture to each chunk.
    if (m_stream < 0 || !m_codec || !m_codec->codec || !m_codec->codec_descriptor ||
        !(m_codec->codec_descriptor->props & AV_CODEC_PROP_INTRA_ONLY) || !seekTo(0))
        return {};
    bool read = false;
    while (!read && FFmpeg()->av_read_frame(m_format, m_packet) >= 0) {
        read = m_packet->stream_index == m_stream && m_packet->size > 0;
        if (!read)
            FFmpeg()->av_packet_unref(m_packet);
    }
    // The first chunk through a decoder of its own, told the header's raster or
    // none (which takes the one the chunk codes): the picture's raster, or 0 x 0
    // where it gives none.
    const auto decodeFirst = [this](bool sized, int* width, int* height) {
        *width = *height = 0;
        AVCodecContext* probe = FFmpeg()->avcodec_alloc_context3(m_codec->codec);
        bool opened =
            probe && FFmpeg()->avcodec_parameters_to_context(probe, m_format->streams[m_stream]->codecpar) >= 0;
        if (opened) {
            probe->thread_count = 1;
            probe->max_pixels = m_maxPixels;
            if (!sized)
                probe->width = probe->height = probe->coded_width = probe->coded_height = 0;
            opened = FFmpeg()->avcodec_open2(probe, m_codec->codec, nullptr) >= 0;
        }
        if (opened && FFmpeg()->avcodec_send_packet(probe, m_packet) >= 0 &&
            FFmpeg()->avcodec_receive_frame(probe, m_frame) == 0) {
            *width = m_frame->width;
            *height = m_frame->height;
            FFmpeg()->av_frame_unref(m_frame);
        }
        FFmpeg()->avcodec_free_context(&probe);
    };
    int headerWidth = 0, headerHeight = 0, ownWidth = 0, ownHeight = 0;
    if (read) {
        decodeFirst(true, &headerWidth, &headerHeight);
        decodeFirst(false, &ownWidth, &ownHeight);
        FFmpeg()->av_packet_unref(m_packet);
    }
    m_nextFrame = -1;
    seekTo(0);
    // A chunk that gives no picture at the header's raster, and one of another
    // at its own, holds pictures the header does not describe (one field of a
    // picture of twice its rows, say): the reads of the header's would fail.
    if (headerWidth > 0 || ownWidth <= 0 || (ownWidth == Width() && ownHeight == Height()))
        return {};
    return L"its stream header gives its pictures a raster of " + std::to_wstring(Width()) + L" x " +
           std::to_wstring(Height()) + L", where its first chunk codes one of " + std::to_wstring(ownWidth) + L" x " +
           std::to_wstring(ownHeight) + L", which no picture of the header's decodes from";
}

std::int64_t AviSource::FrameCount() const
{
    if (m_stream < 0)
        return 0;
    std::int64_t frames = m_format->streams[m_stream]->nb_frames;
    // The frames are the picture chunks the file holds whole, whatever its
    // RIFF, movi, idx1 and stream header sizes claim.
    if (const AviChunks* walked = chunks()) {
        const std::int64_t held = walked->ChunksOf(m_stream);
        sayDamagedChunks("frame");
        sayClaimPastChunks(frames, held, "frames");
        return held;
    }
    if (frames > 0) {
        const std::int64_t whole = wholeFramesOfCut();
        if (const std::string words = CutMovieWords(m_path, frames, whole); !words.empty())
            platform::SayOnce("The movie " + words + "\n");
        return whole >= 0 ? whole : frames;
    }
    int num = 0, den = 0;
    if (!Rate(&num, &den))
        return 0;
    return FFmpeg()->av_rescale(Duration(), num, static_cast<std::int64_t>(den) * kUnitsPerSecond);
}

std::wstring AviSource::RateAgainstSound() const
{
    int num = 0, den = 0;
    const AviChunks* walked = chunks();
    if (!walked || m_stream < 0 || static_cast<std::size_t>(m_stream) >= walked->streams.size() || !Rate(&num, &den))
        return {};
    const std::vector<AviChunks::Stream::Piece>& pictures = walked->streams[static_cast<std::size_t>(m_stream)].pieces;
    // Seconds that differ by half again or more, beyond a slack of seconds either way.
    const auto apart = [](double a, double b, double slack) { return a > 1.5 * b + slack || b > 1.5 * a + slack; };
    const auto rateWords = [&] {
        wchar_t words[160];
        std::swprintf(words, std::size(words),
                      L"its picture track runs at %.6g frames a second (its stream header 'strh' gives a rate of %u "
                      L"over a scale of %u), but ",
                      static_cast<double>(num) / den, walked->pictureRate, walked->pictureScale);
        return std::wstring(words);
    };
    for (unsigned s = 0; s < m_format->nb_streams && s < walked->streams.size(); ++s) {
        const AVCodecParameters* par = m_format->streams[s]->codecpar;
        const AviChunks::Stream& sound = walked->streams[s];
        if (par->codec_type != AVMEDIA_TYPE_AUDIO || !sound.sound || sound.pieces.empty())
            continue;
        // Plain PCM's bytes count its seconds; a coded sound's declare them only.
        const bool plain = par->codec_id == AV_CODEC_ID_PCM_U8 || par->codec_id == AV_CODEC_ID_PCM_S16LE ||
                           par->codec_id == AV_CODEC_ID_PCM_S24LE || par->codec_id == AV_CODEC_ID_PCM_S32LE ||
                           par->codec_id == AV_CODEC_ID_PCM_F32LE || par->codec_id == AV_CODEC_ID_PCM_F64LE;
        const int bits = FFmpeg()->av_get_bits_per_sample(par->codec_id);
        if (!plain || bits <= 0 || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || pictures.empty())
            return {};
        // A sound whose own rate is none that sound files hold times nothing: its rate is the fault named.
        if (!HJ::IsSoundSampleRate(static_cast<double>(par->sample_rate)))
            return {};
        const double bytesASecond = static_cast<double>(par->sample_rate) * par->ch_layout.nb_channels * (bits / 8);
        std::uint64_t longest = 0;
        for (const AviChunks::Stream::Piece& piece : sound.pieces)
            longest = std::max(longest, piece.bytes);
        // A sound chunk's seconds either side of a picture are the interleave's own steps.
        const double slack = 2.0 * static_cast<double>(longest) / bytesASecond;
        // The sound's bytes laid before each picture, up to the last picture that sound follows.
        std::vector<std::uint64_t> before;
        std::size_t next = 0;
        std::uint64_t held = 0;
        for (const AviChunks::Stream::Piece& picture : pictures) {
            for (; next < sound.pieces.size() && sound.pieces[next].at < picture.at; ++next)
                held += sound.pieces[next].bytes;
            if (next == sound.pieces.size())
                break;
            before.push_back(held);
        }
        // The pictures a muxer lays ahead of the sound, as it lays pictures of
        // B-frames in the order they are decoded, before their stamps reach the
        // sound's first: the sound is timed from the last of them.
        std::size_t from = 0;
        while (from + 1 < before.size() && before[from + 1] == 0)
            ++from;
        // Sound laid beside five pictures or more times them; fewer leave their rate to the file's headers.
        constexpr std::size_t kFewestPictures = 5;
        if (before.size() - from >= kFewestPictures) {
            const std::size_t last = before.size() - 1;
            const double laid = static_cast<double>(before[last] - before[from]) / bytesASecond;
            const double claimed = static_cast<double>(last - from) * den / num;
            if (!apart(claimed, laid, slack))
                return {};
            wchar_t words[240];
            if (from == 0)
                std::swprintf(words, std::size(words),
                              L"the sound chunks laid between its pictures put picture %zu %.3g seconds after its "
                              L"first, where that rate puts it %.3g seconds after",
                              last + 1, laid, claimed);
            else
                std::swprintf(words, std::size(words),
                              L"the sound chunks laid between its pictures put picture %zu %.3g seconds after picture "
                              L"%zu, the last laid before any sound, where that rate puts it %.3g seconds after",
                              last + 1, laid, from + 1, claimed);
            return rateWords() + words;
        }
        // Sound laid apart from the pictures (all before them) lasts as long
        // as they do where the main header's frame length agrees with it: the
        // stream header's rate against both is the damaged one.
        if (walked->microsecondsAFrame == 0)
            return {};
        const double frames = static_cast<double>(pictures.size());
        const double timed = frames * walked->microsecondsAFrame / 1e6;
        const double claimed = frames * den / num;
        const double lasts =
            static_cast<double>(sound.pieces.back().before + sound.pieces.back().bytes) / bytesASecond;
        const double frame = std::min(timed, claimed) / frames;
        if (apart(timed, lasts, frame) || !apart(claimed, timed, frame) || !apart(claimed, lasts, frame))
            return {};
        wchar_t words[240];
        std::swprintf(words, std::size(words),
                      L"its main header ('avih') gives each frame %u microseconds, which time its %zu pictures over "
                      L"%.3g seconds, as long as its %.3g seconds of sound, where that rate times them over %.3g",
                      walked->microsecondsAFrame, pictures.size(), timed, lasts, claimed);
        return rateWords() + words;
    }
    return {};
}

bool AviSource::DecodesAPicture()
{
    if (m_stream < 0 || !m_codec || !seekTo(0))
        return true;
    const bool decoded = decodeNext();
    if (decoded)
        FFmpeg()->av_frame_unref(m_frame);
    m_nextFrame = -1;
    return decoded;
}

const AviChunks* AviSource::chunks() const
{
    if (m_walked == 0)
        m_walked = WalkAviChunks(m_path, &m_chunks) ? 1 : -1;
    return m_walked > 0 ? &m_chunks : nullptr;
}

void AviSource::sayClaimPastChunks(std::int64_t claimed, std::int64_t held, const char* unit) const
{
    if (claimed <= held)
        return;
    const AviChunks* walked = chunks();
    if (walked && walked->cut) {
        if (const std::string words = CutMovieWords(m_path, claimed, held, unit); !words.empty())
            platform::SayOnce("The movie " + words + "\n");
        return;
    }
    platform::SayOnce("The movie \"" + m_path + "\" claims " + std::to_string(claimed) + " " + unit +
                      " in its header, but its chunks hold " + std::to_string(held) + "\n");
}

void AviSource::sayDamagedChunks(const char* unit) const
{
    const AviChunks* walked = chunks();
    if (!walked)
        return;
    for (const AviChunks::Damaged& damaged : walked->damaged) {
        if (damaged.stream != m_stream)
            continue;
        const std::string chunk = "The movie \"" + m_path + "\" holds a damaged size in the chunk of its " + unit +
                                  " " + std::to_string(damaged.index) + " of stream " + std::to_string(m_stream);
        platform::SayOnce(chunk + (damaged.counted ? ": the chunk is read up to the next one the file holds\n"
                                                   : ", which runs past the file's end: it is left out\n"));
    }
}

std::int64_t AviSource::wholeFramesOfCut() const
{
    // The frames are those the file holds whole, whatever its RIFF size says: a
    // capture that stopped leaves it 0 or the cut file's length, and the demuxer
    // scales its span by the file's size against a RIFF size larger than the file.
    const AVStream* stream = m_format->streams[m_stream];
    const std::int64_t claimed = stream->nb_frames;
    // An index that lists every frame, its last chunk whole in the file, tells
    // without reading them.
    if (claimed <= 0 || indexHoldsEveryChunk(stream))
        return -1;
    int num = 0, den = 0;
    if (!Rate(&num, &den))
        return -1;
    // Where the demuxer spans fewer frames than the header claims (a RIFF size
    // past the file's end), an index put back after a cut is read as small
    // chunks past that span: a picture there ends the count too.
    const std::int64_t spanned = stream->duration == AV_NOPTS_VALUE || stream->duration <= 0
                                     ? claimed
                                     : FFmpeg()->av_rescale_q(stream->duration, stream->time_base, AVRational{den, num});
    const std::int64_t end = spanned < claimed
                                 ? (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time) + stream->duration
                                 : INT64_MAX;
    const AVInputFormat* avi = FFmpeg()->av_find_input_format("avi");
    AVFormatContext* own = nullptr;
    if (!avi || FFmpeg()->avformat_open_input(&own, m_path.c_str(), avi, nullptr) < 0)
        return -1;
    AVPacket* packet = FFmpeg()->av_packet_alloc();
    std::int64_t whole = 0;
    if (m_stream < static_cast<int>(own->nb_streams))
        for (unsigned i = 0; i < own->nb_streams; ++i)
            own->streams[i]->discard = static_cast<int>(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    while (packet && whole < claimed && FFmpeg()->av_read_frame(own, packet) >= 0) {
        const bool mine = packet->stream_index == m_stream;
        const bool part = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        const bool past = packet->pts != AV_NOPTS_VALUE && packet->pts >= end;
        FFmpeg()->av_packet_unref(packet);
        if (mine && (part || past))
            break;
        whole += mine ? 1 : 0;
    }
    FFmpeg()->av_packet_free(&packet);
    FFmpeg()->avformat_close_input(&own);
    return whole > 0 && whole < claimed ? whole : -1;
}

bool AviSource::claimsFit()
{
    const std::uint64_t fileBytes = FileBytes();
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVCodecParameters* stream = m_format->streams[i]->codecpar;
        if (stream->codec_type != AVMEDIA_TYPE_VIDEO || stream->width <= 0 || stream->height <= 0)
            continue;
        const auto width = static_cast<std::uint64_t>(stream->width);
        const auto height = static_cast<std::uint64_t>(stream->height);
        // Raw pixels take the bits the header gives each (at least one); each side is
        // below 2^31, so the product holds.
        const bool raw = stream->codec_id == AV_CODEC_ID_RAWVIDEO;
        const std::uint64_t bits = static_cast<std::uint64_t>(std::max(stream->bits_per_coded_sample, raw ? 1 : 8));
        if (const HRESULT hr = CheckClaimedFrame(width, height, (width * height * bits + 7) / 8, fileBytes, !raw);
            FAILED(hr)) {
            m_refusal = hr == KQ_E_FRAME_TOO_LARGE ? PictureSizeClaim(stream->width, stream->height)
                                                   : FrameClaimInFile(width, height, fileBytes);
            return false;
        }
    }
    return true;
}

bool AviSource::IsRawVideo() const
{
    return m_codec && m_codec->codec_id == AV_CODEC_ID_RAWVIDEO;
}

std::uint64_t AviSource::RawFrameBytes() const
{
    const int bytes = m_codec ? FFmpeg()->av_image_get_buffer_size(m_codec->pix_fmt, m_codec->width, m_codec->height, 1) : -1;
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : UINT64_MAX;
}

std::uint64_t AviSource::FileBytes() const
{
    const std::int64_t bytes = m_format && m_format->pb ? FFmpeg()->avio_size(m_format->pb) : -1;
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

GUID AviSource::DeliveredFormat(bool* alpha) const
{
    AVPixelFormat format = m_codec ? m_codec->pix_fmt : AV_PIX_FMT_NONE;
    if (hasAlpha(format)) {
        *alpha = true;
        return MFIF_RGBA_RAW_32;
    }
    *alpha = false;
    return isYuvWithoutAlpha(format) ? MFIF_CbYCrY_16 : MFIF_RGBA_RAW_32;
}

bool AviSource::seekTo(std::int64_t timestamp)
{
    if (m_keep)
        FFmpeg()->av_frame_unref(m_frame);
    m_keep = false;
    FFmpeg()->avcodec_flush_buffers(m_codec);
    m_draining = false;
    m_soundRefused = false;
    // Decoding from the file's first chunk numbers its pictures from its first frame.
    m_outNext = -1;
    m_keyFrame = 0;
    m_leading = 0;
    if (FFmpeg()->av_seek_frame(m_format, m_stream, timestamp, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    // A writer may flag no sound chunk of its index as a key one (GStreamer's
    // does), though each starts a packet its decoder takes on its own: the
    // sound is then sought to the chunk at or before the time, key or not.
    return m_format->streams[m_stream]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
           FFmpeg()->av_seek_frame(m_format, m_stream, timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
}

std::int64_t AviSource::frameOfStamp(std::int64_t stamp) const
{
    int num = 0, den = 0;
    const AVStream* stream = m_format->streams[m_stream];
    const std::int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    std::int64_t since = 0;
    if (!Rate(&num, &den) || __builtin_sub_overflow(stamp, origin, &since))
        return -1;
    return FFmpeg()->av_rescale_q(since, stream->time_base, AVRational{den, num});
}

bool AviSource::seekCounted(std::int64_t index)
{
    AVStream* stream = m_format->streams[m_stream];
    int num = 0, den = 0;
    std::int64_t target = 0;
    const std::int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (!Rate(&num, &den) ||
        __builtin_add_overflow(FFmpeg()->av_rescale_q(index, AVRational{den, num}, stream->time_base), origin, &target))
        return false;
    // The index lists the chunks by their stamps, in order: the last key chunk
    // at or before the frame, and the key chunk before that one.
    const int entries = FFmpeg()->avformat_index_get_entries_count(stream);
    int low = 0, high = entries;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const AVIndexEntry* entry = FFmpeg()->avformat_index_get_entry(stream, middle);
        if (entry && entry->timestamp <= target)
            low = middle + 1;
        else
            high = middle;
    }
    std::int64_t key = AV_NOPTS_VALUE, before = AV_NOPTS_VALUE;
    for (int i = low - 1; i >= 0 && before == AV_NOPTS_VALUE; --i) {
        const AVIndexEntry* entry = FFmpeg()->avformat_index_get_entry(stream, i);
        if (!entry || !(entry->flags & AVINDEX_KEYFRAME))
            continue;
        if (key == AV_NOPTS_VALUE)
            key = entry->timestamp;
        else
            before = entry->timestamp;
    }
    // Without such a key chunk, decoding starts at the file's first chunk.
    if (key == AV_NOPTS_VALUE || before == AV_NOPTS_VALUE)
        return seekTo(origin);
    if (!seekTo(before))
        return false;
    m_keyFrame = frameOfStamp(key);
    return m_keyFrame >= 0;
}

bool AviSource::decodeNext()
{
    if (m_keep) {
        m_keep = false;
        return true;
    }
    for (;;) {
        int r = FFmpeg()->avcodec_receive_frame(m_codec, m_frame);
        if (r == 0 && m_counted) {
            // The pictures come out in the order they are shown, from the key
            // frame sought on, every chunk before its own shown before it: the
            // pictures of earlier chunks are left out, and those of later chunks
            // that come out before it (an open group's) take the frames just before its.
            const std::int64_t chunk = m_frame->pts == AV_NOPTS_VALUE ? -1 : frameOfStamp(m_frame->pts);
            if (m_outNext >= 0) {
                m_picture = m_outNext++;
            } else if (chunk == m_keyFrame) {
                m_picture = m_keyFrame + m_leading;
                m_outNext = m_picture + 1;
            } else if (chunk > m_keyFrame) {
                m_picture = m_keyFrame + m_leading++;
            } else {
                FFmpeg()->av_frame_unref(m_frame);
                continue;
            }
            return true;
        }
        if (r == 0)
            return true;
        if (r != AVERROR(EAGAIN) || m_draining)
            return false;
        r = FFmpeg()->av_read_frame(m_format, m_packet);
        if (r < 0) {
            m_draining = true;
            FFmpeg()->avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        // Each picture carries its chunk's place through the decoder.
        if (m_counted)
            m_packet->pts = m_packet->dts;
        if (m_packet->stream_index == m_stream) {
            holdToWalkedChunk();
            // A damaged packet is skipped; a sound frame after it keeps its place by its stamp.
            const int sent = FFmpeg()->avcodec_send_packet(m_codec, m_packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF &&
                m_codec->codec_type == AVMEDIA_TYPE_AUDIO) {
                m_soundSpanSaid = m_soundRefused && m_soundSpanSaid;
                m_soundRefused = true;
            }
        }
        FFmpeg()->av_packet_unref(m_packet);
    }
}

void AviSource::holdToWalkedChunk()
{
    const AviChunks* walked = chunks();
    if (!walked || walked->damaged.empty() || static_cast<std::size_t>(m_stream) >= walked->streams.size() ||
        m_packet->pos < 0)
        return;
    // Only a chunk whose damaged size the walk read up to the next chunk is cut back.
    const auto& pieces = walked->streams[static_cast<std::size_t>(m_stream)].pieces;
    // The demuxer places a packet at its chunk's body.
    const auto body = static_cast<std::uint64_t>(m_packet->pos);
    const auto piece = std::lower_bound(pieces.begin(), pieces.end(), body,
                                        [](const AviChunks::Stream::Piece& p, std::uint64_t at) { return p.at < at; });
    if (piece == pieces.end() || piece->at != body || static_cast<std::uint64_t>(m_packet->size) <= piece->bytes)
        return;
    // The demuxer takes the chunk's size as it stands, and the chunk after it
    // into this one's packet: the packet is held to the chunk's own bytes, and
    // the demuxer reads on from the next chunk, so that each frame after it
    // keeps its own picture and place.
    FFmpeg()->av_shrink_packet(m_packet, static_cast<int>(piece->bytes));
    FFmpeg()->avio_seek(m_format->pb, static_cast<std::int64_t>(piece->at + piece->bytes), SEEK_SET);
}

std::int64_t AviSource::shownFor(std::int64_t index) const
{
    const AviChunks* walked = chunks();
    if (!walked || index <= 0 || static_cast<std::size_t>(m_stream) >= walked->streams.size())
        return index;
    const AviChunks::Stream& held = walked->streams[static_cast<std::size_t>(m_stream)];
    // An empty chunk is one the file holds so, not one whose damaged size the walk read as none.
    const auto empty = [&](std::int64_t i) {
        return static_cast<std::size_t>(i) < held.pieces.size() &&
               held.pieces[static_cast<std::size_t>(i)].bytes == 0 &&
               std::none_of(walked->damaged.begin(), walked->damaged.end(),
                            [&](const AviChunks::Damaged& d) { return d.stream == m_stream && d.index == i; });
    };
    std::int64_t shown = index;
    while (shown > 0 && empty(shown))
        --shown;
    // Empty chunks from the first on have no picture before them to show.
    return empty(shown) ? index : shown;
}

bool AviSource::ReadFrame(std::int64_t index, std::uint8_t* pixels, int rowBytes)
{
    // A frame whose chunk is empty shows the picture before it again: the
    // decoder is given no packet for it, and the frame after it keeps its place.
    if (const std::int64_t shown = shownFor(index); shown != index) {
        if (!ReadFrame(shown, pixels, rowBytes))
            return false;
        if (!m_saidRepeat) {
            m_saidRepeat = true;
            platform::SayOnce("The movie \"" + m_path + "\" holds an empty chunk for frame " + std::to_string(index) +
                              ", which shows the picture before it again, as each such frame after it does\n");
        }
        m_nextFrame = index + 1;
        return true;
    }
    AVStream* stream = m_format->streams[m_stream];
    int num = 0, den = 0;
    if (!Rate(&num, &den))
        return false;
    // The frame's time in the stream's own units.
    const std::int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    auto ptsOf = [&](std::int64_t i, std::int64_t* pts) {
        return !__builtin_add_overflow(FFmpeg()->av_rescale_q(i, AVRational{den, num}, stream->time_base), origin, pts);
    };
    // A frame counts from half a frame before its time; times out of reach fail the read.
    std::int64_t target = 0, next = 0, span = 0, earliest = 0;
    if (!ptsOf(index, &target) || !ptsOf(index + 1, &next) || __builtin_sub_overflow(next, target, &span) ||
        __builtin_sub_overflow(target, span / 2, &earliest))
        return false;
    if (index != m_nextFrame && !(m_counted ? seekCounted(index) : seekTo(target)))
        return false;
    // Decodes forward from the key frame before the target until the target is
    // reached: a numbered picture by its number, another by its stamp.
    bool found = false;
    while (decodeNext()) {
        std::int64_t pts = m_frame->best_effort_timestamp;
        if (m_counted ? m_picture >= index : pts == AV_NOPTS_VALUE || pts >= earliest) {
            found = true;
            break;
        }
        FFmpeg()->av_frame_unref(m_frame);
    }
    if (!found) {
        m_nextFrame = -1;
        return false;
    }
    // A frame whose chunk holds no picture the decoder takes (a damaged one, an
    // empty one with none before it) shows the picture after it, which keeps
    // its own place.
    std::int64_t late = 0;
    const std::int64_t pts = m_frame->best_effort_timestamp;
    const bool later = m_counted
                           ? m_picture > index
                           : pts != AV_NOPTS_VALUE && !__builtin_sub_overflow(next, span / 2, &late) && pts >= late;
    if (later && !m_saidLater) {
        m_saidLater = true;
        platform::SayOnce("The movie \"" + m_path + "\" holds no picture that can be decoded for frame " +
                          std::to_string(index) + ": the picture after it is shown in its place, as for each " +
                          "such frame after it\n");
    }
    bool alpha = false;
    GUID delivered = DeliveredFormat(&alpha);
    AVPixelFormat to = delivered == MFIF_CbYCrY_16 ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_RGBA;
    m_scale = FFmpeg()->sws_getCachedContext(m_scale, m_frame->width, m_frame->height,
                                             static_cast<AVPixelFormat>(m_frame->format), Width(), Height(), to,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    bool ok = false;
    if (m_scale) {
        std::uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        int strides[4] = {rowBytes, 0, 0, 0};
        ok = FFmpeg()->sws_scale(m_scale, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides) > 0;
    }
    m_keep = ok && later;
    if (!m_keep)
        FFmpeg()->av_frame_unref(m_frame);
    m_nextFrame = ok ? index + 1 : -1;
    return ok;
}

int AviSource::Channels() const
{
    return m_channels;
}

int AviSource::SampleRate() const
{
    return m_rate;
}

std::uint16_t AviSource::FormatTag() const
{
    if (!m_codec)
        return 0;
    switch (m_codec->codec_id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE: return 1;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE: return 3;
    default: {
        unsigned tag = m_format->streams[m_stream]->codecpar->codec_tag;
        return static_cast<std::uint16_t>(tag ? tag : 0xFFFF);
    }
    }
}

std::int64_t AviSource::HeldSampleFrames() const
{
    if (m_stream < 0 || (FormatTag() != 1 && FormatTag() != 3))
        return -1;
    const AVStream* stream = m_format->streams[m_stream];
    const AviChunks* walked = chunks();
    const int bits = FFmpeg()->av_get_bits_per_sample(stream->codecpar->codec_id);
    const std::int64_t block = bits > 0 ? static_cast<std::int64_t>(m_channels) * bits / 8 : 0;
    if (!walked || block <= 0)
        return -1;
    const AviChunks::Stream* sound = soundChunks();
    const std::uint64_t bytes = sound && !sound->pieces.empty()
                                    ? sound->pieces.back().before + sound->pieces.back().bytes
                                    : walked->BytesOf(m_stream) + walked->PartialBytesOf(m_stream);
    const std::int64_t held = static_cast<std::int64_t>(bytes / static_cast<std::uint64_t>(block));
    sayDamagedChunks("sound chunk");
    if (stream->nb_frames > 0 && stream->time_base.num > 0 && stream->time_base.den > 0 && m_rate > 0)
        sayClaimPastChunks(FFmpeg()->av_rescale_q(stream->nb_frames, stream->time_base, AVRational{1, m_rate}), held,
                           "sample frames");
    return held;
}

std::int64_t AviSource::CodedSampleFrames() const
{
    if (m_stream < 0 || m_rate <= 0 || FormatTag() == 1 || FormatTag() == 3)
        return -1;
    // A header whose count the chunks bear out (a unit a chunk, or a unit a
    // byte at most) and that lasts as long as the file is read as it stands,
    // for the file's span; one that ends before the file's other streams is
    // measured by its packets, so that the sound is never read past its last one.
    const AVStream* stream = m_format->streams[m_stream];
    const AviChunks* walked = chunks();
    if (!walked || stream->nb_frames <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0)
        return -1;
    const bool pastChunks =
        static_cast<std::uint64_t>(stream->nb_frames) > walked->BytesOf(m_stream) + walked->PartialBytesOf(m_stream);
    // The span in 100-nanosecond units falls short of a sample frame's end (2.0375510
    // of 2.03755102 s): taken to the nearest sample frame, it keeps the last one.
    const std::int64_t span =
        FFmpeg()->av_rescale_q(Duration(), AVRational{1, static_cast<int>(kUnitsPerSecond)}, AVRational{1, m_rate});
    const bool shortOfFile = FFmpeg()->av_rescale_q(stream->nb_frames, stream->time_base, AVRational{1, m_rate}) < span;
    if (!pastChunks && !shortOfFile)
        return span;
    const AVInputFormat* avi = FFmpeg()->av_find_input_format("avi");
    AVFormatContext* own = nullptr;
    if (!avi || FFmpeg()->avformat_open_input(&own, m_path.c_str(), avi, nullptr) < 0)
        return -1;
    AVPacket* packet = FFmpeg()->av_packet_alloc();
    if (m_stream < static_cast<int>(own->nb_streams))
        for (unsigned i = 0; i < own->nb_streams; ++i)
            own->streams[i]->discard = static_cast<int>(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // The span of the packets' stamps, each packet as long as the units of the
    // stream's time base the demuxer gives it.
    std::int64_t first = AV_NOPTS_VALUE;
    std::int64_t end = AV_NOPTS_VALUE;
    bool timed = packet != nullptr;
    while (timed && FFmpeg()->av_read_frame(own, packet) >= 0) {
        if (packet->stream_index == m_stream && packet->size > 0) {
            timed = packet->dts != AV_NOPTS_VALUE && packet->duration > 0;
            if (timed) {
                first = first == AV_NOPTS_VALUE ? packet->dts : std::min(first, packet->dts);
                end = end == AV_NOPTS_VALUE ? packet->dts + packet->duration
                                            : std::max(end, packet->dts + packet->duration);
            }
        }
        FFmpeg()->av_packet_unref(packet);
    }
    FFmpeg()->av_packet_free(&packet);
    FFmpeg()->avformat_close_input(&own);
    if (!timed || first == AV_NOPTS_VALUE)
        return -1;
    const std::int64_t held = FFmpeg()->av_rescale_q(end - first, stream->time_base, AVRational{1, m_rate});
    sayClaimPastChunks(FFmpeg()->av_rescale_q(stream->nb_frames, stream->time_base, AVRational{1, m_rate}), held,
                       "sample frames");
    return held;
}

const AviChunks::Stream* AviSource::soundChunks() const
{
    if (m_soundBuilt != 0)
        return m_soundBuilt > 0 ? &m_sound : nullptr;
    m_soundBuilt = -1;
    const AviChunks* walked = chunks();
    // A stream whose chunks by its number are no sound chunks (a stream header
    // damaged, which renumbers the streams) is read as the demuxer gives it.
    if (!walked || m_stream < 0 || static_cast<std::size_t>(m_stream) >= walked->streams.size() ||
        !walked->streams[static_cast<std::size_t>(m_stream)].sound)
        return nullptr;
    int sounds = 0;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        sounds += m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
    std::vector<AviChunks::Stream::Piece> pieces = walked->streams[static_cast<std::size_t>(m_stream)].pieces;
    std::int64_t foreign = 0;
    for (std::size_t s = m_format->nb_streams; sounds == 1 && s < walked->streams.size(); ++s)
        if (walked->streams[s].sound)
            for (AviChunks::Stream::Piece piece : walked->streams[s].pieces) {
                piece.silent = true;
                pieces.push_back(piece);
                ++foreign;
            }
    std::sort(pieces.begin(), pieces.end(),
              [](const AviChunks::Stream::Piece& a, const AviChunks::Stream::Piece& b) { return a.at < b.at; });
    for (const AviChunks::Stream::Piece& piece : pieces)
        m_sound.Add(piece.at, piece.bytes, piece.silent);
    if (foreign > 0)
        platform::SayOnce("The movie \"" + m_path + "\" holds " + std::to_string(foreign) +
                          " sound chunks of a stream it has none of, whose ids are damaged: each is read as silence "
                          "in its place\n");
    m_soundBuilt = 1;
    return &m_sound;
}

std::int64_t AviSource::readHeldPcm(std::int64_t first, std::int64_t count, float* const* channels, int channelCount)
{
    const AVCodecID codec = m_codec ? m_codec->codec_id : AV_CODEC_ID_NONE;
    const bool plain = codec == AV_CODEC_ID_PCM_U8 || codec == AV_CODEC_ID_PCM_S16LE ||
                       codec == AV_CODEC_ID_PCM_S24LE || codec == AV_CODEC_ID_PCM_S32LE ||
                       codec == AV_CODEC_ID_PCM_F32LE || codec == AV_CODEC_ID_PCM_F64LE;
    const AviChunks::Stream* walked = plain ? soundChunks() : nullptr;
    if (!walked || m_channels <= 0)
        return -1;
    const int bytes = FFmpeg()->av_get_bits_per_sample(codec) / 8;
    const std::int64_t block = static_cast<std::int64_t>(bytes) * m_channels;
    if (m_chunkFd < 0)
        m_chunkFd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_chunkFd < 0 || bytes <= 0)
        return 0;
    // A few thousand sample frames a read, whatever the count asked for.
    constexpr std::int64_t kStep = 4096;
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t want = std::min(kStep, count - done);
        m_chunkBytes.resize(static_cast<std::size_t>(want * block));
        std::uint64_t from = 0;
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(first + done), static_cast<std::uint64_t>(block), &from))
            break;
        const std::int64_t got = ReadChunkBytes(m_chunkFd, *walked, from, m_chunkBytes.data(), m_chunkBytes.size());
        if (got < 0)
            return done > 0 ? done : 0;
        const std::int64_t frames = got / block;
        for (std::int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channelCount; ++c) {
                if (c >= m_channels) {
                    channels[c][done + i] = 0.0f;
                    continue;
                }
                const std::uint8_t* b = m_chunkBytes.data() + i * block + static_cast<std::int64_t>(c) * bytes;
                float v = 0;
                switch (codec) {
                case AV_CODEC_ID_PCM_U8: v = (b[0] - 128) / 128.0f; break;
                case AV_CODEC_ID_PCM_S16LE: v = static_cast<std::int16_t>(b[0] | b[1] << 8) / 32768.0f; break;
                case AV_CODEC_ID_PCM_S24LE:
                    v = static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) << 8 |
                                                                     static_cast<std::uint32_t>(b[1]) << 16 |
                                                                     static_cast<std::uint32_t>(b[2]) << 24) /
                                           2147483648.0);
                    break;
                case AV_CODEC_ID_PCM_S32LE:
                    v = static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) |
                                                                     static_cast<std::uint32_t>(b[1]) << 8 |
                                                                     static_cast<std::uint32_t>(b[2]) << 16 |
                                                                     static_cast<std::uint32_t>(b[3]) << 24) /
                                           2147483648.0);
                    break;
                case AV_CODEC_ID_PCM_F32LE: {
                    const std::uint32_t u = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                            static_cast<std::uint32_t>(b[2]) << 16 |
                                            static_cast<std::uint32_t>(b[3]) << 24;
                    std::memcpy(&v, &u, sizeof v);
                    break;
                }
                case AV_CODEC_ID_PCM_F64LE: {
                    std::uint64_t u = 0;
                    for (int k = 0; k < 8; ++k)
                        u |= static_cast<std::uint64_t>(b[k]) << 8 * k;
                    double d = 0;
                    std::memcpy(&d, &u, sizeof d);
                    v = static_cast<float>(d);
                    break;
                }
                default: break;
                }
                channels[c][done + i] = v;
            }
        done += frames;
        if (got < static_cast<std::int64_t>(m_chunkBytes.size()))
            break;
    }
    return done;
}

std::int64_t AviSource::ReadSamples(std::int64_t first, std::int64_t count, float* const* channels, int channelCount)
{
    // PCM sound is its chunks' bytes: read where they lie, no chunk's samples move
    // when a damaged size makes the demuxer join them to another packet.
    if (const std::int64_t held = readHeldPcm(first, count, channels, channelCount); held >= 0)
        return held;
    AVStream* stream = m_format->streams[m_stream];
    int rate = SampleRate();
    const int nch = channelCount;
    std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    std::int64_t target = 0;
    // A read that takes up where the last one ended goes on decoding: a coding
    // whose frames lean on those before it (MP3's bit reservoir) then gives
    // the samples a decode from the start gives.
    if (first != m_soundNext &&
        (__builtin_add_overflow(FFmpeg()->av_rescale_q(first, AVRational{1, rate}, stream->time_base), start,
                                &target) ||
         !seekTo(target))) {
        m_soundNext = -1;
        return 0;
    }
    m_soundNext = -1;
    std::int64_t done = 0;
    while (done < count && decodeNext()) {
        std::int64_t pts = m_frame->best_effort_timestamp;
        // The frame's first sample, counted from the stream's start; a time stamp too
        // far out to place leaves the frame unread.
        std::int64_t at = first + done;
        std::int64_t since = 0, behind = 0;
        if (pts != AV_NOPTS_VALUE) {
            if (__builtin_sub_overflow(pts, start, &since)) {
                FFmpeg()->av_frame_unref(m_frame);
                continue;
            }
            at = FFmpeg()->av_rescale_q(since, stream->time_base, AVRational{1, rate});
        }
        if (__builtin_sub_overflow(first + done, at, &behind)) {
            FFmpeg()->av_frame_unref(m_frame);
            continue;
        }
        // The frame after refused packets starts where its stamp puts it: the
        // samples those packets would have given are silent, named once.
        if (m_soundRefused && pts != AV_NOPTS_VALUE && behind < 0) {
            const std::int64_t silent = std::min<std::int64_t>(-behind, count - done);
            if (!m_soundSpanSaid)
                platform::SayOnce("The movie \"" + m_path +
                                  "\" holds sound packets that do not decode: sample frames " +
                                  std::to_string(first + done) + " to " + std::to_string(at - 1) +
                                  " of its sound are silent, and the sound after them keeps its place\n");
            for (int c = 0; c < nch; ++c)
                std::fill_n(channels[c] + done, silent, 0.0f);
            done += silent;
            m_soundSpanSaid = true;
            if (done == count) {
                // The frame begins the next read, the rest of the silence before it.
                m_keep = true;
                m_soundNext = first + done;
                break;
            }
            behind = 0;
        }
        m_soundRefused = false;
        std::int64_t skip = std::max<std::int64_t>(0, behind);
        std::int64_t take = std::min<std::int64_t>(m_frame->nb_samples - skip, count - done);
        auto format = static_cast<AVSampleFormat>(m_frame->format);
        bool planar = FFmpeg()->av_sample_fmt_is_planar(format);
        // The sound may change its channel count from frame to frame: each frame is read
        // by its own layout, and the channels it lacks are silent.
        const int held = m_frame->ch_layout.nb_channels;
        for (std::int64_t i = 0; i < take; ++i) {
            for (int c = 0; c < nch; ++c) {
                if (c >= held) {
                    channels[c][done + i] = 0.0f;
                    continue;
                }
                std::int64_t s = skip + i;
                const std::uint8_t* base = planar ? m_frame->extended_data[c] : m_frame->extended_data[0];
                std::int64_t k = planar ? s : s * held + c;
                float v = 0;
                switch (FFmpeg()->av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_U8: v = (base[k] - 128) / 128.0f; break;
                case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const std::int16_t*>(base)[k] / 32768.0f; break;
                case AV_SAMPLE_FMT_S32:
                    v = static_cast<float>(reinterpret_cast<const std::int32_t*>(base)[k] / 2147483648.0);
                    break;
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(base)[k]; break;
                case AV_SAMPLE_FMT_DBL: v = static_cast<float>(reinterpret_cast<const double*>(base)[k]); break;
                default: break;
                }
                channels[c][done + i] = v;
            }
        }
        if (take > 0)
            done += take;
        // A stamped frame whose samples the read leaves unread begins the next
        // read; one read to its end lets the next read take up the next frame.
        if (done == count) {
            const bool rest = take > 0 && skip + take < m_frame->nb_samples;
            m_keep = rest && pts != AV_NOPTS_VALUE;
            m_soundNext = !rest || m_keep ? first + done : -1;
            if (m_keep)
                break;
        }
        FFmpeg()->av_frame_unref(m_frame);
    }
    // Refused packets at the sound's end: nothing after them decodes.
    if (m_soundRefused && done < count && !m_soundSpanSaid) {
        platform::SayOnce("The movie \"" + m_path +
                          "\" holds sound packets that do not decode: its sound from sample frame " +
                          std::to_string(first + done) + " to its end is silent\n");
        m_soundSpanSaid = true;
    }
    m_nextFrame = -1;
    return done;
}

} // namespace harlen
