// One input as a movie file through the movie decoder program's reader: opened,
// every track described, frames 0 to 3 in turn, the middle one and the last of
// each video track read through the ring of frames decoded ahead as the host
// asks for them (RGB, then BT.709 line planes), and samples at the start and
// near the end of each sound track.
//
// Run with a memory ceiling (-rss_limit_mb=2048 -malloc_limit_mb=512) so that a
// gap or a size a damaged stream claims, allocated, fails the fuzzer.
#include "frame_ring.h"
#include "movie_reader.h"

#include <harlen/qt_decoder_wire.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Pictures larger than this are described but not decoded.
constexpr std::uint64_t kFuzzPixels = std::uint64_t(1) << 20;
constexpr std::uint32_t kFuzzSamples = 4096;

// The input as a file of the temporary folder for as long as this lives.
class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size)
        : m_path(
              (std::filesystem::temp_directory_path() / ("cindrax-fuzz-" + std::to_string(getpid()) + ".mov")).string())
    {
        FILE* file = std::fopen(m_path.c_str(), "wb");
        if (!file)
            return;
        const bool whole = std::fwrite(data, 1, size, file) == size;
        m_written = std::fclose(file) == 0 && whole;
    }
    ~InputFile() { std::remove(m_path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Written() const { return m_written; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_written = false;
};

void ReadPictures(cindrax::MovieReader& movie, cindrax::FrameRing& ring)
{
    for (int t = 0; t < movie.VideoTracks(); ++t) {
        cindrax::VideoInfo video;
        if (!movie.Video(t, &video) || video.width <= 0 || video.height <= 0 ||
            std::uint64_t(video.width) * std::uint64_t(video.height) > kFuzzPixels)
            continue;
        for (std::uint32_t planes :
             {std::uint32_t(harlen::qt::kNoLinePlanes), std::uint32_t(harlen::qt::kLinePlanes709)})
            for (int n : {0, 1, 2, 3, video.frames / 2, video.frames - 1}) {
                if (n < 0)
                    continue;
                cindrax::RingFrame frame;
                ring.Read(movie, 1, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(n), planes, true, &frame);
            }
        ring.Stop();
    }
}

void ReadSound(cindrax::MovieReader& movie)
{
    for (int t = 0; t < movie.AudioTracks(); ++t) {
        cindrax::AudioInfo audio;
        if (!movie.Audio(t, &audio) || audio.channels == 0 || audio.channels > 64)
            continue;
        // One block a channel the track declares, as the program hands them to its host.
        std::vector<std::vector<float>> blocks(audio.channels, std::vector<float>(kFuzzSamples));
        std::vector<float*> planes;
        for (auto& block : blocks)
            planes.push_back(block.data());
        movie.ReadSamples(t, 0, kFuzzSamples, planes.data());
        if (audio.samples > 100)
            movie.ReadSamples(t, audio.samples - 100, kFuzzSamples, planes.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InputFile input(data, size);
    if (!input.Written())
        return 0;
    int error = 0;
    std::string why;
    const std::unique_ptr<cindrax::MovieReader> movie = cindrax::MovieReader::Open(input.Path(), &error, &why);
    if (!movie)
        return 0;
    cindrax::Timecode timecode;
    movie->GetTimecode(&timecode);
    (void)movie->SourceName();
    // Room for the ring's slots of the largest picture decoded, as the data map gives the program's.
    std::uint64_t pixels = 0;
    for (int t = 0; t < movie->VideoTracks(); ++t) {
        cindrax::VideoInfo video;
        if (movie->Video(t, &video) && video.width > 0 && video.height > 0)
            pixels = std::max(pixels, std::min(kFuzzPixels, std::uint64_t(video.width) * std::uint64_t(video.height)));
    }
    const std::size_t room = std::size_t(pixels) * 8 * 8 + 65536;
    const std::unique_ptr<std::uint8_t[]> bulk(new std::uint8_t[room]);
    {
        // The ring stops, and every track's decoder lets go of it, before the ring goes.
        cindrax::FrameRing ring(bulk.get(), room);
        movie->DecodeInto(&ring);
        ReadPictures(*movie, ring);
        ring.Stop();
        movie->DecodeInto(nullptr);
    }
    ReadSound(*movie);
    return 0;
}
