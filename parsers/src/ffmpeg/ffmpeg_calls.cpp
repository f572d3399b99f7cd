/*
 * Loads the four FFmpeg libraries and fills the call table when FFmpeg() is first asked for it.
 */
#include "ffmpeg/ffmpeg_calls.h"

#include <platform/library_on_first_use.h>

namespace harlen {

const FFmpegCalls* FFmpeg()
{
    return platform::TableOnFirstUse<FFmpegCalls>([](FFmpegCalls& calls) {
        // The file name carries the headers' major version, since FFmpeg may change struct layouts
        // between majors.
        static platform::LibraryOnFirstUse codec("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
        static platform::LibraryOnFirstUse format("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        static platform::LibraryOnFirstUse util("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        static platform::LibraryOnFirstUse scale("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
        bool complete = true;
        HARLEN_FFMPEG_CALLS(PLATFORM_CALL_RESOLVE)
        return complete;
    });
}

} // namespace harlen
