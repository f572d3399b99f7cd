// The stand-in movie decoder program: answers the QuickTime decoder manager's
// instructions, one at a time, over the shared maps and events it created.
#include "movie_reader.h"
#include "movie_writer.h"
#include "wire.h"

#include <platform/hresult.h>
#include <platform/named_ipc.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cindrax {
namespace {

struct Movie {
    std::unique_ptr<MovieReader> reader;
    std::unique_ptr<MovieWriter> writer;
};

// Frames decoded ahead of the host's instructions, straight into slots of the
// data map's bulk room, so that a frame is handed out where it was decoded: the
// answer gives its slot's offset. Slot 0 starts at the bulk offset, where a frame
// the host's instruction had to wait for is decoded, and the slot handed out last
// is the host's until its next instruction. Once a frame is handed out, one thread
// decodes the frames after it into the other slots, up to kAheadFrames of them,
// while the host takes and codes the earlier ones. Anything else the host asks of
// the decoders stops that thread first, since only one thread at a time may use
// them. The host fills the bulk room for its next instruction while the thread
// may be running; of those instructions only a written frame's or samples' are
// read here, so no frames are decoded ahead while a movie is open for writing.
class ReadAhead {
public:
    ReadAhead(std::uint8_t* bulk, std::size_t room) : m_bulk(bulk), m_room(room) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { Stop(); }

    // Decodes the frames from `frame` on, `bytes` each at most, unless those are
    // being decoded already; the frame just handed out lies at `lent` bytes into the bulk room.
    void Follow(MovieReader& reader, std::uint32_t handle, std::uint32_t track, std::uint32_t frame,
                std::uint32_t planes, std::size_t bytes, std::size_t lent);
    // The frame asked for when it is the next one decoded ahead: waits for it and
    // gives its place in the bulk room. False, with the decoding stopped, for any
    // other frame or one the thread could not decode; the caller then decodes it itself.
    bool Take(std::uint32_t handle, std::uint32_t track, std::uint32_t frame, std::uint32_t planes, std::size_t* at,
              std::uint32_t* format, std::uint32_t* rowBytes, std::uint32_t* width, std::uint32_t* height);
    // Stops the decoding and drops the frames decoded ahead.
    void Stop();

private:
    static constexpr std::size_t kAheadFrames = 3;
    static constexpr std::size_t kSlotAlign = 4096;
    struct Frame {
        std::uint32_t number = 0, format = 0, rowBytes = 0, width = 0, height = 0;
        std::size_t slot = 0;
    };
    void Run();
    bool SlotFree(std::size_t slot) const;

    std::uint8_t* const m_bulk;
    const std::size_t m_room;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stop = false;
    bool m_ended = false; // a frame failed: nothing after it is decoded
    MovieReader* m_reader = nullptr;
    std::uint32_t m_handle = 0, m_track = 0, m_planes = 0;
    std::uint32_t m_expected = 0; // the frame the host is expected to ask for next
    std::uint32_t m_next = 0;     // the frame the thread decodes next
    std::size_t m_bytes = 0;      // the room of a slot
    std::size_t m_slots = 0;
    std::size_t m_lent = 0;    // the slot the host reads until its next instruction
    std::deque<Frame> m_ready; // decoded, in order from m_expected
};

void ReadAhead::Follow(MovieReader& reader, std::uint32_t handle, std::uint32_t track, std::uint32_t frame,
                       std::uint32_t planes, std::size_t bytes, std::size_t lent)
{
    {
        std::lock_guard hold(m_lock);
        // A thread that ended on a frame is kept as it is: started again, it would
        // only decode the frames it holds and the one that failed once more.
        if (m_thread.joinable() && m_reader == &reader && m_handle == handle && m_track == track &&
            m_planes == planes && m_expected == frame && m_bytes >= bytes)
            return;
    }
    Stop();
    if (frame >= 0x7FFFFFFF || bytes == 0 || bytes > m_room - kSlotAlign)
        return;
    const std::size_t slotBytes = (bytes + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    const std::size_t slots = std::min(kAheadFrames + 1, m_room / slotBytes);
    // The frame handed out keeps its slot; without a second one, each frame is
    // simply decoded when asked for.
    if (slots < 2 || lent % slotBytes != 0 || lent / slotBytes >= slots)
        return;
    m_reader = &reader;
    m_handle = handle;
    m_track = track;
    m_planes = planes;
    m_expected = m_next = frame;
    m_bytes = slotBytes;
    m_slots = slots;
    m_lent = lent / slotBytes;
    // Without a thread for it, each frame is simply decoded when asked for.
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::exception&) {
        m_reader = nullptr;
    }
}

bool ReadAhead::SlotFree(std::size_t slot) const
{
    return slot != m_lent &&
           std::none_of(m_ready.begin(), m_ready.end(), [slot](const Frame& f) { return f.slot == slot; });
}

void ReadAhead::Run()
{
    for (;;) {
        std::unique_lock hold(m_lock);
        // One slot is the host's, the others hold the frames ready or the one being decoded.
        m_changed.wait(hold, [this] { return m_stop || m_ready.size() + 1 < m_slots; });
        if (m_stop)
            return;
        Frame f;
        f.number = m_next;
        while (!SlotFree(f.slot))
            ++f.slot;
        hold.unlock();
        bool decoded = false;
        try {
            decoded =
                f.number < 0x7FFFFFFF &&
                m_reader->ReadFrame(static_cast<int>(m_track), static_cast<int>(f.number), m_bulk + f.slot * m_bytes,
                                    m_bytes, &f.format, &f.rowBytes, &f.width, &f.height, m_planes);
        } catch (const std::exception&) {
            decoded = false;
        }
        hold.lock();
        if (!decoded) {
            m_ended = true;
            m_changed.notify_all();
            return;
        }
        m_ready.push_back(f);
        ++m_next;
        m_changed.notify_all();
    }
}

bool ReadAhead::Take(std::uint32_t handle, std::uint32_t track, std::uint32_t frame, std::uint32_t planes,
                     std::size_t* at, std::uint32_t* format, std::uint32_t* rowBytes, std::uint32_t* width,
                     std::uint32_t* height)
{
    std::unique_lock hold(m_lock);
    const bool next =
        m_thread.joinable() && m_handle == handle && m_track == track && m_planes == planes && m_expected == frame;
    if (next)
        m_changed.wait(hold, [this] { return !m_ready.empty() || m_ended; });
    if (!next || m_ready.empty()) {
        hold.unlock();
        Stop();
        return false;
    }
    const Frame f = m_ready.front();
    m_ready.pop_front();
    ++m_expected;
    // The host has sent its next instruction, so the slot it read is free again.
    m_lent = f.slot;
    m_changed.notify_all();
    *at = f.slot * m_bytes;
    *format = f.format, *rowBytes = f.rowBytes, *width = f.width, *height = f.height;
    return true;
}

void ReadAhead::Stop()
{
    {
        std::lock_guard hold(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard hold(m_lock);
    m_ready.clear();
    m_stop = false;
    m_ended = false;
    m_reader = nullptr;
}

// The answer for a read of the file that the system failed (errno `error`), so
// that the host can give the system's words for it.
std::int32_t SystemFailure(int error)
{
    return static_cast<std::int32_t>(HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)));
}

class Decoder {
public:
    Decoder(std::uint8_t* instruction, std::uint8_t* data)
        : m_instruction(instruction), m_data(data), m_ahead(data + kBulkOffset, kDataBytes - kBulkOffset)
    {
    }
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
    // Declared after the movies, so that it stops before their readers go.
    ReadAhead m_ahead;
};

void Decoder::Answer()
{
    const std::uint32_t command = Get32(m_instruction);
    const std::uint32_t handle = Get32(m_instruction + 8);
    const std::uint32_t size = Get32(m_instruction + 12);
    // Frames go on being decoded ahead only while the host reads them in turn.
    if (command != kReadVideoFrame)
        m_ahead.Stop();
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
    case kCloseMovie: return writer && !writer->Finish() ? kFail : kOk;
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
        out.U32(a.rate).U32(a.channels).U32(a.bits).U32(a.channelMask).U64(a.samples);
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
    std::uint32_t format = 0, rowBytes = 0, width = 0, height = 0;
    std::size_t at = 0; // the frame's place in the bulk room
    // A read that failed on the way ahead is made again here; only this one's failure counts.
    const bool ahead = m_ahead.Take(m_handle, track, frame, planes, &at, &format, &rowBytes, &width, &height);
    if (!ahead)
        reader.ForgetReadError();
    // The bytes a frame takes in the bulk room, those its decoder wrote past the picture too.
    std::size_t written = 0;
    if (!ahead && !reader.ReadFrame(static_cast<int>(track), static_cast<int>(frame), m_data + kBulkOffset,
                                    kDataBytes - kBulkOffset, &format, &rowBytes, &width, &height, planes, &written))
        // The host is told the system's reason when a read of the file failed.
        return reader.ReadError() > 0 ? SystemFailure(reader.ReadError()) : kFail;
    written = std::max(written, static_cast<std::size_t>(rowBytes) * height);
    out.U32(static_cast<std::uint32_t>(kBulkOffset + at))
        .U32(format)
        .U32(0)
        .U32(0)
        .U32(rowBytes)
        .U32(width)
        .U32(height);
    // No frame after the track's last is decoded ahead: the host does not ask for
    // one, and the search for it past the end would decode the movie again.
    VideoInfo info;
    const bool last = reader.Video(static_cast<int>(track), &info) && info.frames > 0 &&
                      frame + 1 >= static_cast<std::uint32_t>(info.frames);
    const bool writing =
        std::any_of(m_movies.begin(), m_movies.end(), [](const auto& movie) { return movie.second.writer != nullptr; });
    if (frame < 0x7FFFFFFF && !last && !writing)
        m_ahead.Follow(reader, m_handle, track, frame + 1, planes, written, at);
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
    long read = reader.ReadSamples(static_cast<int>(track), position, count, planes.data());
    if (read < 0)
        return kFail;
    out.U32(static_cast<std::uint32_t>(read))
        .U32(static_cast<std::uint32_t>(reader.WidestFrameChannels(static_cast<int>(track))));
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
    return writer.WriteFrame(static_cast<int>(track), frame, format, m_data + kBulkOffset, rowBytes) ? kOk : kFail;
}

std::int32_t Decoder::writeSamples(MovieWriter& writer, Payload& in)
{
    std::uint32_t track = 0, count = 0;
    if (!in.U32(&track) || !in.U32(&count))
        return kInvalidArg;
    // The samples' width and channels are the stream's; the writer checks them against the map.
    if (static_cast<std::uint64_t>(count) * 64 * 3 > kDataBytes - kBulkOffset)
        return kInvalidArg;
    return writer.WriteSamples(static_cast<int>(track), m_data + kBulkOffset, count) ? kOk : kFail;
}

} // namespace
} // namespace cindrax

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s instruction-map data-map start end terminate host-process\n", argv[0]);
        return 2;
    }
    // Unreadable files are answered with a failure; FFmpeg's own complaints would only be noise.
    av_log_set_level(AV_LOG_FATAL);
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
        if (terminate.TryWait() || kill(host, 0) != 0)
            break;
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
