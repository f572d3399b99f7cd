#include "ffmpeg/ffmpeg_calls.h"

#include <platform/library_on_first_use.h>

namespace harlen {

const FFmpegCalls* FFmpeg()
{
    return platform::TableOnFirstUse<FFmpegCalls>([](FFmpegCalls& calls) {
        static platform::LibraryOnFirstUse codec("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
        static platform::LibraryOnFirstUse format("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        static platform::LibraryOnFirstUse util("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        static platform::LibraryOnFirstUse scale("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
        bool complete = true;
#define HARLEN_FFMPEG_RESOLVE(library, name)                                                                           \
    calls.name = reinterpret_cast<decltype(calls.name)>(library.Function(#name));                                      \
    complete = complete && calls.name;
        HARLEN_FFMPEG_CALLS(HARLEN_FFMPEG_RESOLVE)
#undef HARLEN_FFMPEG_RESOLVE
        return complete;
    });
}

} // namespace harlen
