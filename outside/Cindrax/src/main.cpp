// The stand-in movie decoder program: answers the QuickTime decoder manager's
// instructions, one at a time, over the shared maps and events it created.
#include "frame_ring.h"
#include "movie_reader.h"
#include "movie_writer.h"
#include "wire.h"

#include <platform/hresult.h>
#include <platform/library_on_first_use.h>
#include <platform/named_ipc.h>

#include <dlfcn.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace cindrax {
namespace {

struct Movie {
    std::unique_ptr<MovieReader> reader;
    std::unique_ptr<MovieWriter> writer;
};

// The answer for a read of the file that the system failed (errno `error`), so
// that the host can give the system's words for it.
std::int32_t SystemFailure(int error)
{
    return static_cast<std::int32_t>(HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)));
}

// The answer of a movie's write: the system's failure of its file where it has one.
std::int32_t WriteAnswer(bool written, const MovieWriter& writer)
{
    if (written)
        return kOk;
    return writer.Failure() > 0 ? SystemFailure(writer.Failure()) : kFail;
}

class Decoder {
public:
    Decoder(std::uint8_t* instruction, std::uint8_t* data)
        : m_instruction(instruction), m_data(data), m_ring(data + kBulkOffset, kDataBytes - kBulkOffset)
    {
    }
    // The ring stops before the readers go, and every track's decoder lets go
    // of it (its frame threads ended) before the readers and the ring go.
    ~Decoder()
    {
        m_ring.Stop();
        for (auto& movie : m_movies)
            if (movie.second.reader)
                movie.second.reader->DecodeInto(nullptr);
        m_movies.clear();
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    void Answer();

private:
    std::int32_t run(std::uint32_t command, Movie* movie, Payload& in, cindrax::Answer& out);
    std::int32_t readFrame(MovieReader& reader, Payload& in, cindrax::Answer& out);
    std::int32_t readSamples(MovieReader& reader, Payload& in, cindrax::Answer& out);
    std::int32_t writeFrame(MovieWriter& writer, Payload& in);
    std::int32_t writeSamples(MovieWriter& writer, Payload& in);

    std::uint8_t* m_instruction;
    std::uint8_t* m_data;
    std::map<std::uint32_t, Movie> m_movies;
    std::uint32_t m_nextHandle = 1;
    std::uint32_t m_handle = 0;
    FrameRing m_ring;
};

void Decoder::Answer()
{
    const std::uint32_t command = Get32(m_instruction);
    const std::uint32_t handle = Get32(m_instruction + 8);
    const std::uint32_t size = Get32(m_instruction + 12);
    // Frames go on being decoded ahead only while the host reads them in turn.
    if (command != kReadVideoFrame)
        m_ring.Stop();
    m_handle = handle;
    cindrax::Answer out(m_data);
    std::int32_t result = kInvalidArg;
    if (size <= kInstructionBytes - 16) {
        Payload in(m_instruction + 16, size);
        Movie* movie = nullptr;
        auto it = m_movies.find(handle);
        if (it != m_movies.end())
            movie = &it->second;
        if (command == kOpenMovie || command == kCreateMovie || command == kEditExportSettings || movie)
            result = run(command, movie, in, out);
        if (command == kCloseMovie && movie)
            m_movies.erase(it);
    }
    Put32(m_data, static_cast<std::uint32_t>(result));
}

std::int32_t Decoder::run(std::uint32_t command, Movie* movie, Payload& in, cindrax::Answer& out)
{
    MovieReader* reader = movie ? movie->reader.get() : nullptr;
    MovieWriter* writer = movie ? movie->writer.get() : nullptr;
    switch (command) {
    case kOpenMovie: {
        std::string path;
        if (!in.Path(&path))
            return kInvalidArg;
        int readError = 0;
        std::string why;
        auto opened = MovieReader::Open(path, &readError, &why);
        if (!opened) {
            // The host names the file with these words.
            out.U32(0).U32(0).U32(0).Wide(why);
            return readError > 0 ? SystemFailure(readError) : kFail;
        }
        const std::uint32_t handle = m_nextHandle++;
        opened->DecodeInto(&m_ring);
        out.U32(handle)
            .U32(static_cast<std::uint32_t>(opened->AudioTracks()))
            .U32(static_cast<std::uint32_t>(opened->VideoTracks()));
        m_movies[handle].reader = std::move(opened);
        return kOk;
    }
    case kCreateMovie: {
        std::uint32_t video = 0, audio = 0;
        double rate = 0;
        std::string path;
        if (!in.U32(&video) || !in.U32(&audio) || !in.F64(&rate) || !in.Path(&path) || video > 16 || audio > 64 ||
            video + audio == 0)
            return kInvalidArg;
        const std::uint32_t handle = m_nextHandle++;
        m_movies[handle].writer = std::make_unique<MovieWriter>(path, rate, video, audio);
        out.U32(handle);
        return kOk;
    }
    case kCloseMovie: return writer ? WriteAnswer(writer->Finish(), *writer) : kOk;
    case kSetExportSettings: {
        std::uint32_t size = 0;
        if (!writer || !in.U32(&size) || size > in.Left())
            return kInvalidArg;
        writer->SetSettings(in.Here(), size);
        return kOk;
    }
    case kEditExportSettings: {
        double rate = 0, aspect = 0;
        std::uint32_t width = 0, height = 0, fieldOrder = 0, size = 0;
        if (!in.F64(&rate) || !in.F64(&aspect) || !in.U32(&width) || !in.U32(&height) || !in.U32(&fieldOrder) ||
            !in.U32(&size) || size > in.Left())
            return kInvalidArg;
        // No dialog here: the settings given (or the default codec's) are confirmed as they are.
        const CodecChoice& codec = CodecOfSettings(in.Here(), size);
        std::vector<std::uint8_t> block = SettingsBlock(codec.code);
        out.U32(codec.alpha ? 1 : 0)
            .F64(rate)
            .U32(static_cast<std::uint32_t>(block.size()))
            .Wide(codec.name)
            .Bytes(block.data(), block.size());
        return kOk;
    }
    case kSetTimecode: {
        std::uint32_t v[7] = {};
        for (auto& x : v)
            if (!in.U32(&x))
                return kInvalidArg;
        if (!writer || v[0] > 23 || v[1] > 59 || v[2] > 59 || v[3] > 999)
            return kInvalidArg;
        char text[32];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", v[0], v[1], v[2], v[6] ? ';' : ':', v[3]);
        writer->SetTimecode(text);
        return kOk;
    }
    case kGetTimecode: {
        Timecode tc;
        if (!reader || !reader->GetTimecode(&tc))
            return kFail;
        out.U32(tc.hours).U32(tc.minutes).U32(tc.seconds).U32(tc.frames).F64(tc.rate).U32(tc.dropFrame ? 1 : 0);
        return kOk;
    }
    case kGetSourceName: {
        if (!reader)
            return kFail;
        std::string name = reader->SourceName().substr(0, 259);
        std::memset(m_data + 4, 0, 260);
        std::memcpy(m_data + 4, name.data(), name.size());
        return kOk;
    }
    case kGetVideoFormat: {
        std::uint32_t track = 0;
        VideoInfo v;
        if (!reader || !in.U32(&track) || !reader->Video(static_cast<int>(track), &v))
            return kInvalidArg;
        out.F64(v.rate)
            .F64(v.aspect)
            .U32(v.width)
            .U32(v.height)
            .U32(v.fieldOrder)
            .U32(v.alpha)
            .U32(v.frames)
            .U32(v.bitsPerComponent)
            .U32(1);
        return kOk;
    }
    case kSetVideoFormat: {
        std::uint32_t track = 0, width = 0, height = 0, fieldOrder = 0;
        double rate = 0, aspect = 0;
        if (!writer || !in.U32(&track) || !in.F64(&rate) || !in.F64(&aspect) || !in.U32(&width) || !in.U32(&height) ||
            !in.U32(&fieldOrder))
            return kInvalidArg;
        return writer->SetVideo(static_cast<int>(track), rate, aspect, static_cast<int>(width),
                                static_cast<int>(height), static_cast<int>(fieldOrder))
                   ? kOk
                   : kInvalidArg;
    }
    case kReadVideoFrame: return reader ? readFrame(*reader, in, out) : kInvalidArg;
    case kWriteVideoFrame: return writer ? writeFrame(*writer, in) : kInvalidArg;
    case kGetFrameLayout: {
        std::uint32_t track = 0, wanted = 0;
        int width = 0, height = 0;
        if (reader) {
            // A movie read asked for line planes, of 4:2:2 or of full chroma: they
            // come as the decoder's own codes, or its frames come through RGB (as
            // 16-bit RGB for this answer).
            VideoInfo v;
            if (!in.U32(&track) || !in.U32(&wanted) ||
                (wanted != kPixelLinePlanes10 && wanted != kPixelFullChromaPlanes10) ||
                !reader->Video(static_cast<int>(track), &v))
                return kInvalidArg;
            const bool full = wanted == kPixelFullChromaPlanes10;
            const bool planes = full ? reader->CodesOfFullChroma(static_cast<int>(track))
                                     : reader->CodesFitLinePlanes(static_cast<int>(track));
            const auto w = static_cast<std::uint32_t>(v.width);
            out.U32(planes ? wanted : kPixelB64a)
                .U32(w)
                .U32(static_cast<std::uint32_t>(v.height))
                .U32(!planes ? w * 8
                     : full  ? w * 6
                             : (w + 1) / 2 * 8)
                .U32(0)
                .U32(planes ? 0 : 1);
            return kOk;
        }
        if (!writer || !in.U32(&track) || !in.U32(&wanted) ||
            !writer->VideoSize(static_cast<int>(track), &width, &height))
            return kInvalidArg;
        const bool deep = writer->Codec().deep;
        std::uint32_t format = wanted == kPixelARGB32 || wanted == kPixelB64a ? wanted
                               : deep                                         ? kPixelB64a
                                                                              : kPixelARGB32;
        out.U32(format).U32(width).U32(height).U32(width * (format == kPixelB64a ? 8 : 4)).U32(0).U32(deep ? 1 : 0);
        return kOk;
    }
    case kGetAudioFormat: {
        std::uint32_t track = 0;
        AudioInfo a;
        if (!reader || !in.U32(&track) || !reader->Audio(static_cast<int>(track), &a))
            return kInvalidArg;
        out.U32(a.rate).U32(a.channels).U32(a.bits).U32(a.channelMask).U64(a.samples).U32(a.decodable ? 1 : 0).U32(a.tag)
            .U64(static_cast<std::uint64_t>(a.lead));
        return kOk;
    }
    case kSetAudioFormat: {
        std::uint32_t track = 0, rate = 0, channels = 0, bits = 0, mask = 0;
        if (!writer || !in.U32(&track) || !in.U32(&rate) || !in.U32(&channels) || !in.U32(&bits) || !in.U32(&mask))
            return kInvalidArg;
        return writer->SetAudio(static_cast<int>(track), static_cast<int>(rate), static_cast<int>(channels),
                                static_cast<int>(bits))
                   ? kOk
                   : kInvalidArg;
    }
    case kReadAudioSamples: return reader ? readSamples(*reader, in, out) : kInvalidArg;
    case kWriteAudioSamples: return writer ? writeSamples(*writer, in) : kInvalidArg;
    default: return kNotImpl;
    }
}

std::int32_t Decoder::readFrame(MovieReader& reader, Payload& in, cindrax::Answer& out)
{
    std::uint32_t track = 0, frame = 0, retry = 0;
    if (!in.U32(&track) || !in.U32(&frame) || !in.U32(&retry))
        return kInvalidArg;
    // The matrix of line planes the host takes, when it names one.
    std::uint32_t planes = kNoLinePlanes;
    if (in.Left() >= 4 && !in.U32(&planes))
        return kInvalidArg;
    // No frames are decoded ahead while a movie is open for writing: the host puts its frames and samples in
    // the bulk room before it sends them.
    const bool writing =
        std::any_of(m_movies.begin(), m_movies.end(), [](const auto& movie) { return movie.second.writer != nullptr; });
    RingFrame f;
    if (!m_ring.Read(reader, m_handle, track, frame, planes, !writing, &f))
        // The host is told the system's reason when a read of the file failed.
        return reader.ReadError() > 0 ? SystemFailure(reader.ReadError()) : kFail;
    out.U32(static_cast<std::uint32_t>(kBulkOffset + f.at))
        .U32(f.format)
        .U32(0)
        .U32(0)
        .U32(f.rowBytes)
        .U32(f.width)
        .U32(f.height);
    return kOk;
}

std::int32_t Decoder::readSamples(MovieReader& reader, Payload& in, cindrax::Answer& out)
{
    std::uint32_t track = 0, count = 0;
    std::uint64_t position = 0;
    AudioInfo info;
    if (!in.U32(&track) || !in.U64(&position) || !in.U32(&count) || !reader.Audio(static_cast<int>(track), &info))
        return kInvalidArg;
    if (count > (kDataBytes - kAudioSamplesOffset) / 4 / info.channels)
        return kOutOfMemory;
    std::vector<float*> planes(info.channels);
    for (std::uint32_t c = 0; c < info.channels; ++c)
        planes[c] = reinterpret_cast<float*>(m_data + kAudioSamplesOffset + static_cast<std::size_t>(count) * 4 * c);
    // Frames are not read ahead now: a read error after this is the samples' own.
    reader.ForgetReadError();
    long read = reader.ReadSamples(static_cast<int>(track), position, count, planes.data());
    if (read < 0)
        // The host is told the system's reason when a read of the file failed.
        return reader.ReadError() > 0 ? SystemFailure(reader.ReadError()) : kFail;
    out.U32(static_cast<std::uint32_t>(read))
        .U32(static_cast<std::uint32_t>(reader.WidestFrameChannels(static_cast<int>(track))))
        .U32(static_cast<std::uint32_t>(reader.LastPacketBytesLeftOut(static_cast<int>(track))));
    return kOk;
}

std::int32_t Decoder::writeFrame(MovieWriter& writer, Payload& in)
{
    std::uint32_t track = 0, frame = 0, format = 0, rowBytes = 0;
    int width = 0, height = 0;
    if (!in.U32(&track) || !in.U32(&frame) || !in.U32(&format) || !in.U32(&rowBytes) ||
        !writer.VideoSize(static_cast<int>(track), &width, &height))
        return kInvalidArg;
    if (static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height) > kDataBytes - kBulkOffset)
        return kInvalidArg;
    return WriteAnswer(writer.WriteFrame(static_cast<int>(track), frame, format, m_data + kBulkOffset, rowBytes),
                       writer);
}

std::int32_t Decoder::writeSamples(MovieWriter& writer, Payload& in)
{
    std::uint32_t track = 0, count = 0;
    if (!in.U32(&track) || !in.U32(&count))
        return kInvalidArg;
    // The samples' width and channels are the stream's; the writer checks them against the map.
    if (static_cast<std::uint64_t>(count) * 64 * 3 > kDataBytes - kBulkOffset)
        return kInvalidArg;
    return WriteAnswer(writer.WriteSamples(static_cast<int>(track), m_data + kBulkOffset, count), writer);
}

} // namespace
} // namespace cindrax

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s instruction-map data-map start end terminate host-process\n", argv[0]);
        return 2;
    }
    // Unreadable files are answered with a failure; FFmpeg's own log goes the
    // road of every process's that maps FFmpeg: nowhere.
    platform::SilenceFFmpegLog(RTLD_DEFAULT);
    // A movie's write past the limit on a file's size (ulimit -f) fails with the system's words
    // for the host, as the console program's writes do, rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const pid_t host = static_cast<pid_t>(std::atol(argv[6]));
    platform::SharedMap instruction;
    platform::SharedMap data;
    platform::NamedEvent start;
    platform::NamedEvent end;
    platform::NamedEvent terminate;
    if (!instruction.Open(argv[1], cindrax::kInstructionBytes) || !data.Open(argv[2], cindrax::kDataBytes) ||
        !start.Open(argv[3]) || !end.Open(argv[4]) || !terminate.Open(argv[5])) {
        std::fprintf(stderr, "Cindrax: the host's maps and events cannot be opened\n");
        return 1;
    }
    cindrax::Decoder decoder(instruction.Data(), data.Data());
    for (;;) {
        if (terminate.TryWait())
            break;
        if (kill(host, 0) != 0) {
            // A host that was killed could not remove the names of its maps and events.
            instruction.RemoveName();
            data.RemoveName();
            start.RemoveName();
            end.RemoveName();
            terminate.RemoveName();
            break;
        }
        if (!start.Wait(100))
            continue;
        // The host sets the start event after the terminate event to end a wait at once.
        if (terminate.TryWait())
            break;
        decoder.Answer();
        end.Set();
    }
    return 0;
}
