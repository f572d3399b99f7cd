/*
 * Decodes blocks of compressed sound into interleaved 16-bit samples through FFmpeg. Open chooses
 * a codec by the format tag, configures a context from the header and stores the state only once
 * the codec has opened; until then Decode and SamplesPerBlock refuse to work. SamplesPerBlock
 * measures a block by running Decode on one. Both use the same context, packet and frame, so calls
 * on one decoder must not overlap.
 */
#include "audio/compressed_decoder.h"

#include "ffmpeg/ffmpeg_calls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace harlen {

// Owns the three FFmpeg objects of one open decoder. Open fills it step by step, and on an early
// return the destructor frees whatever was made so far; FFmpeg's free functions accept pointers
// that are still null. The context's extradata is freed with the context.
struct CompressedDecoder::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    WORD channels = 0;
    WORD blockAlign = 0;
    ~State()
    {
        // Only an open made these, and an open loaded FFmpeg's libraries.
        if (frame || packet || context) {
            FFmpeg()->av_frame_free(&frame);
            FFmpeg()->av_packet_free(&packet);
            FFmpeg()->avcodec_free_context(&context);
        }
    }
};

CompressedDecoder::CompressedDecoder() = default;
CompressedDecoder::~CompressedDecoder() = default;

HRESULT CompressedDecoder::Open(const BYTE* format, std::size_t formatSize)
{
    // The old decoder goes first, so a failed Open leaves the object closed rather than on the
    // previous format.
    m_state.reset();
    if (formatSize < sizeof(WAVEFORMATEX))
        return E_INVALIDARG;
    WAVEFORMATEX header{};
    std::memcpy(&header, format, sizeof header);
    // Decode advances by the block size and SamplesPerBlock divides by the channel count, so
    // neither may be zero.
    if (header.nChannels == 0 || header.nBlockAlign == 0 || header.nSamplesPerSec == 0)
        return E_INVALIDARG;
    // Without FFmpeg's libraries there is no decoder for any coding.
    if (!FFmpeg())
        return E_NOTIMPL;
    // An extensible format whose sub-format is a format tag's media subtype (an
    // A-law or mu-law file FFmpeg writes with more than two channels) is that
    // tag's coding, its extension no settings of the coding.
    constexpr std::size_t kSubFormat = 24;
    static constexpr BYTE kTagBase[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    WORD tag = header.wFormatTag;
    bool extension = true;
    // The 40-byte minimum covers the whole sub-format: the tag in bytes 24 and 25, then the 14
    // bytes compared from byte 26.
    if (tag == WAVE_FORMAT_EXTENSIBLE && header.cbSize >= 22 && formatSize >= kSubFormat + 16 &&
        std::memcmp(format + kSubFormat + 2, kTagBase, sizeof kTagBase) == 0) {
        tag = static_cast<WORD>(format[kSubFormat] | format[kSubFormat + 1] << 8);
        extension = false;
    }
    // FFmpeg expects a list of tag tables that ends in null.
    const AVCodecTag* const tags[] = {FFmpeg()->avformat_get_riff_audio_tags(), nullptr};
    const AVCodecID id = FFmpeg()->av_codec_get_id(tags, tag);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : FFmpeg()->avcodec_find_decoder(id);
    if (!codec)
        return E_NOTIMPL;
    auto state = std::make_unique<State>();
    state->context = FFmpeg()->avcodec_alloc_context3(codec);
    state->packet = FFmpeg()->av_packet_alloc();
    state->frame = FFmpeg()->av_frame_alloc();
    if (!state->context || !state->packet || !state->frame)
        return E_OUTOFMEMORY;
    AVCodecContext* c = state->context;
    c->sample_rate = static_cast<int>(header.nSamplesPerSec);
    FFmpeg()->av_channel_layout_default(&c->ch_layout, header.nChannels);
    c->block_align = header.nBlockAlign;
    c->bits_per_coded_sample = header.wBitsPerSample;
    // Bytes per second become bits, 8000 giving 64000. Widening before the multiplication keeps
    // large rates from overflowing 32 bits.
    c->bit_rate = static_cast<int64_t>(header.nAvgBytesPerSec) * 8;
    // The extra bytes are limited to those really passed in: a cbSize of 50 in a 50-byte format
    // yields 32, what follows the 18-byte header.
    const std::size_t extra = extension ? std::min<std::size_t>(header.cbSize, formatSize - sizeof header) : 0;
    if (extra) {
        // FFmpeg frees this block itself, so it must come from its own allocator, and it requires
        // zeroed padding after the data.
        c->extradata = static_cast<uint8_t*>(FFmpeg()->av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata)
            return E_OUTOFMEMORY;
        std::memcpy(c->extradata, format + sizeof header, extra);
        c->extradata_size = static_cast<int>(extra);
    }
    if (FFmpeg()->avcodec_open2(c, codec, nullptr) < 0)
        return E_FAIL;
    state->channels = header.nChannels;
    state->blockAlign = header.nBlockAlign;
    m_state = std::move(state);
    return S_OK;
}

namespace {

std::int16_t ToInt16(float value)
{
    // NaN fails both comparisons below and has no defined integer conversion, so it is caught
    // first.
    if (std::isnan(value))
        return 0;
    if (value >= 1.0f)
        return 32767;
    if (value <= -1.0f)
        return -32767;
    // The scale is symmetric, so -32768 never results. The cast truncates toward zero: 0.5 gives
    // 16383.
    return static_cast<std::int16_t>(static_cast<double>(value) * 32767.0);
}

// One decoded sample of channel k at frame i, as a 16-bit value.
std::int16_t SampleOf(const AVFrame* frame, int k, int i, int channels)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = FFmpeg()->av_sample_fmt_is_planar(format);
    const int plane = planar ? k : 0;
    // Planar frames hold one plane per channel, packed ones a single interleaved plane. In stereo,
    // channel 1 of frame 3 is element 3 of plane 1 when planar and element 7 of plane 0 when
    // packed.
    const int index = planar ? i : i * channels + k;
    const uint8_t* data = frame->extended_data[plane];
    switch (FFmpeg()->av_get_packed_sample_fmt(format)) {
    // Unsigned bytes are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    case AV_SAMPLE_FMT_U8: return static_cast<std::int16_t>((data[index] - 128) * 256);
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const std::int16_t*>(data)[index];
    case AV_SAMPLE_FMT_S32:
        return static_cast<std::int16_t>(reinterpret_cast<const std::int32_t*>(data)[index] / 65536);
    case AV_SAMPLE_FMT_FLT: return ToInt16(reinterpret_cast<const float*>(data)[index]);
    case AV_SAMPLE_FMT_DBL: return ToInt16(static_cast<float>(reinterpret_cast<const double*>(data)[index]));
    default: return 0;
    }
}

} // namespace

HRESULT CompressedDecoder::Decode(const BYTE* data, std::size_t bytes, std::vector<std::int16_t>& out)
{
    if (!m_state)
        return E_UNEXPECTED;
    State& s = *m_state;
    const int channels = s.channels;
    // Every call decodes a run of blocks of its own.
    FFmpeg()->avcodec_flush_buffers(s.context);
    // Only whole blocks are decoded: 2500 bytes with blocks of 1024 give two, and the last 452
    // bytes are ignored. Samples already appended stay in the output if a later block fails.
    for (std::size_t at = 0; at + s.blockAlign <= bytes; at += s.blockAlign) {
        // The packet's own padded copy: decoders may read past a block's end.
        if (FFmpeg()->av_new_packet(s.packet, s.blockAlign) < 0)
            return E_OUTOFMEMORY;
        std::memcpy(s.packet->data, data + at, s.blockAlign);
        const int sent = FFmpeg()->avcodec_send_packet(s.context, s.packet);
        // The decoder holds its own reference to the data it accepted, so the packet can be
        // released here and reused for the next block.
        FFmpeg()->av_packet_unref(s.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return E_FAIL;
        // One packet may yield no frame or several, so frames are taken until the decoder has none
        // to give.
        while (FFmpeg()->avcodec_receive_frame(s.context, s.frame) == 0) {
            // The interleaving below and the division in SamplesPerBlock rely on the channel count
            // given to Open, so a frame with another count ends the call.
            if (s.frame->ch_layout.nb_channels != channels) {
                FFmpeg()->av_frame_unref(s.frame);
                return E_FAIL;
            }
            for (int i = 0; i < s.frame->nb_samples; ++i)
                for (int k = 0; k < channels; ++k)
                    out.push_back(SampleOf(s.frame, k, i, channels));
            FFmpeg()->av_frame_unref(s.frame);
        }
    }
    return S_OK;
}

ULONG CompressedDecoder::SamplesPerBlock()
{
    if (!m_state)
        return 0;
    // One silent block tells the block's length in frames.
    std::vector<BYTE> block(m_state->blockAlign, 0);
    std::vector<std::int16_t> out;
    if (FAILED(Decode(block.data(), block.size(), out)))
        return 0;
    // The output counts single samples, so 1010 values in stereo are 505 frames.
    return static_cast<ULONG>(out.size() / m_state->channels);
}

} // namespace harlen
