// FFmpeg's demuxing, decoding and scaling calls of the AVI and compressed-sound
// parsers. FFmpeg's libraries, with the many libraries behind them, are loaded
// only when a file that needs them is first met: a scan of picture files never
// maps them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <platform/library_on_first_use.h>

namespace harlen {

// The one list of FFmpeg calls, written as an X-macro so that the table's members and the lookups
// in FFmpeg() cannot drift apart. Each entry pairs a library with a function. The first word
// matches a library object in FFmpeg() and follows the library that exports the function, not its
// prefix: av_packet_alloc is in libavcodec, av_codec_get_id in libavformat. A new call takes one
// entry here, with its declaring header among the includes above. Each line but the last must end
// in a backslash, and a // comment inside would swallow the entries after it.
#define HARLEN_FFMPEG_CALLS(X)                                                                                         \
    X(codec, avcodec_alloc_context3)                                                                                   \
    X(codec, avcodec_free_context)                                                                                     \
    X(codec, avcodec_parameters_to_context)                                                                            \
    X(codec, avcodec_open2)                                                                                            \
    X(codec, avcodec_find_decoder)                                                                                     \
    X(codec, avcodec_flush_buffers)                                                                                    \
    X(codec, av_get_bits_per_sample)                                                                                   \
    X(codec, avcodec_send_packet)                                                                                      \
    X(codec, avcodec_receive_frame)                                                                                    \
    X(codec, av_packet_alloc)                                                                                          \
    X(codec, av_packet_free)                                                                                           \
    X(codec, av_packet_unref)                                                                                          \
    X(codec, av_new_packet)                                                                                            \
    X(codec, av_shrink_packet)                                                                                         \
    X(format, avformat_open_input)                                                                                     \
    X(format, avformat_find_stream_info)                                                                               \
    X(format, avformat_close_input)                                                                                    \
    X(format, avformat_get_riff_audio_tags)                                                                            \
    X(format, av_find_best_stream)                                                                                     \
    X(format, av_seek_frame)                                                                                           \
    X(format, av_read_frame)                                                                                           \
    X(format, av_codec_get_id)                                                                                         \
    X(format, av_find_input_format)                                                                                    \
    X(format, avio_size)                                                                                               \
    X(format, avio_seek)                                                                                               \
    X(format, avformat_index_get_entries_count)                                                                        \
    X(format, avformat_index_get_entry)                                                                                \
    X(util, av_frame_alloc)                                                                                            \
    X(util, av_frame_free)                                                                                             \
    X(util, av_frame_unref)                                                                                            \
    X(util, av_pix_fmt_desc_get)                                                                                       \
    X(util, av_rescale)                                                                                                \
    X(util, av_rescale_q)                                                                                              \
    X(util, av_sample_fmt_is_planar)                                                                                   \
    X(util, av_get_packed_sample_fmt)                                                                                  \
    X(util, av_channel_layout_default)                                                                                 \
    X(util, av_mallocz)                                                                                                \
    X(util, av_dict_set_int)                                                                                           \
    X(util, av_dict_free)                                                                                              \
    X(util, av_image_get_buffer_size)                                                                                  \
    X(util, av_strerror)                                                                                               \
    X(scale, sws_getCachedContext)                                                                                     \
    X(scale, sws_scale)                                                                                                \
    X(scale, sws_freeContext)

// The table that callers go through instead of naming FFmpeg's functions directly. FFmpeg() fills
// it on first use and hands out a const pointer, so a caller fetches that pointer, tests it for
// null and then makes its calls through the members. One missing function fails the whole table,
// so a caller with a non-null pointer needs no test per member. The FFmpeg types in the signatures
// come from the headers included above, and FFmpeg() builds the library file names from the same
// headers' major versions, which keeps struct layouts and loaded code in step.
struct FFmpegCalls {
    // Expands the list with PLATFORM_CALL_MEMBER as X, so the entry X(codec, avcodec_open2) turns
    // into PLATFORM_CALL_MEMBER(codec, avcodec_open2), in the order of the list. FFmpeg() expands
    // the same list with PLATFORM_CALL_RESOLVE, which gives each member here its lookup there. No
    // semicolon follows, as the helper macro has to end each declaration itself: the entries stand
    // one after another with nothing between them. Members are therefore added or removed through
    // the list, not by hand in the struct, where a hand-written one would get no lookup.
    HARLEN_FFMPEG_CALLS(PLATFORM_CALL_MEMBER)
};

// Every call, the libraries loaded on the first request; null when a library
// or a call cannot be found (the file is then refused as unreadable).
const FFmpegCalls* FFmpeg();

} // namespace harlen
