// A movie being written: the streams the host declares, encoded with FFmpeg into
// a partial file the platform's made-file writer makes beside the movie's name,
// which takes that name at close once complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace cindrax {

// The codecs of the export settings block.
struct CodecChoice {
    std::uint32_t code;
    const char* encoder;
    const char* name;
    bool deep;  // takes 'b64a' frames
    bool alpha; // keeps alpha
};
const CodecChoice* FindCodec(std::uint32_t code);
// The settings block of a codec: "CDXS" and the 32-bit code.
std::vector<std::uint8_t> SettingsBlock(std::uint32_t code);
// The codec of a settings block; the default codec for an empty or unknown block.
const CodecChoice& CodecOfSettings(const std::uint8_t* data, std::size_t size);

class MovieWriter {
public:
    MovieWriter(std::string path, double rate, int videoTracks, int audioTracks);
    ~MovieWriter();

    bool SetVideo(int track, double rate, double aspect, int width, int height, int fieldOrder);
    bool SetAudio(int track, int rate, int channels, int bits);
    void SetSettings(const std::uint8_t* data, std::size_t size);
    const CodecChoice& Codec() const { return *m_codec; }
    void SetTimecode(const std::string& timecode) { m_timecode = timecode; }
    bool VideoSize(int track, int* width, int* height) const;

    bool WriteFrame(int track, std::int64_t frame, std::uint32_t pixelFormat, const std::uint8_t* pixels,
                    std::size_t rowBytes);
    bool WriteSamples(int track, const std::uint8_t* interleaved, std::uint32_t count);
    // Completes the movie; false when it could not be completed (nothing then takes its name).
    bool Finish();
    // The errno of the movie file's first failure (its make, a write, its commit), for the
    // host's words; 0 when a call failed for another cause or none has.
    int Failure() const;

private:
    struct Stream;
    class Output;
    bool start();
    bool encode(Stream& stream, bool flush);
    bool remuxWithTimecode();

    std::string m_path;
    double m_rate;
    std::vector<std::unique_ptr<Stream>> m_video;
    std::vector<std::unique_ptr<Stream>> m_audio;
    const CodecChoice* m_codec;
    std::string m_timecode;
    AVFormatContext* m_out = nullptr;
    std::unique_ptr<Output> m_movie;
    int m_failure = 0;
    bool m_started = false;
    bool m_failed = false;
};

} // namespace cindrax
