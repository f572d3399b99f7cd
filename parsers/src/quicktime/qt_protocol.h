// The byte layouts of the instructions to the movie decoder program and of its
// answers in the data map. Every value the decoder writes is checked against
// the map before it is used: the decoder is another process, and its answers
// are outside bytes like any file's.
#pragma once

#include <harlen/qt_decoder_wire.h>
#include <platform/wintypes.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace harlen::qt {

// Source names arrive as at most 259 single-byte characters.
constexpr std::size_t kSourceNameBytes = 260;

// Four-character pixel formats of the decoder, and its 24- and 32-bit RGB codes.
constexpr std::uint32_t FourCC(char a, char b, char c, char d)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) | static_cast<unsigned char>(d);
}
constexpr std::uint32_t kPixelRGB24 = 24;
constexpr std::uint32_t kPixelARGB32 = 32;
constexpr std::uint32_t kPixelRGBA = FourCC('R', 'G', 'B', 'A');
constexpr std::uint32_t kPixelBGRA = FourCC('B', 'G', 'R', 'A');
constexpr std::uint32_t kPixelBGR24 = FourCC('2', '4', 'B', 'G');
constexpr std::uint32_t kPixel2vuy = FourCC('2', 'v', 'u', 'y');
constexpr std::uint32_t kPixelB48r = FourCC('b', '4', '8', 'r');
constexpr std::uint32_t kPixelB64a = FourCC('b', '6', '4', 'a');
constexpr std::uint32_t kPixelV210 = FourCC('v', '2', '1', '0');

// Bytes of one row of `pixels` pixels in the pixel format; 0 for an unknown format.
std::uint64_t PixelRowBytes(std::uint32_t pixelFormat, std::uint64_t pixels);

// Builds one instruction: the header, then payload fields in order.
class InstructionWriter {
public:
    InstructionWriter(std::uint8_t* map, std::uint32_t command, std::uint32_t handle);
    InstructionWriter& U32(std::uint32_t value);
    InstructionWriter& U64(std::uint64_t value);
    InstructionWriter& F64(double value);
    InstructionWriter& Bytes(const void* data, std::size_t size);
    // UTF-16LE, terminated.
    InstructionWriter& Wide(const wchar_t* text);
    // False when the payload would not fit; nothing may then be sent.
    bool Finish();
    std::size_t PayloadSize() const { return m_used; }

private:
    bool room(std::size_t bytes);
    std::uint8_t* m_map;
    std::size_t m_used = 0;
    bool m_overflow = false;
};

// The UTF-16LE bytes of a wide text, terminator included.
std::size_t WideBytes(const wchar_t* text);

// Reads fields of an answer in order, refusing any read past the map.
class AnswerReader {
public:
    AnswerReader(const std::uint8_t* map, std::size_t size, std::size_t offset = 0)
        : m_map(map), m_size(size), m_at(offset)
    {
    }
    bool U32(std::uint32_t* value);
    bool I32(LONG* value);
    bool U64(std::uint64_t* value);
    bool F64(double* value);
    // A terminated UTF-16LE text of at most `maxChars` characters before the terminator.
    bool Wide(std::wstring* text, std::size_t maxChars);
    std::size_t Offset() const { return m_at; }
    std::size_t Left() const { return m_at <= m_size ? m_size - m_at : 0; }

private:
    const std::uint8_t* m_map;
    std::size_t m_size;
    std::size_t m_at;
};

struct VideoFormatAnswer {
    double rate = 0;
    double aspect = 0;
    LONG width = 0;
    LONG height = 0;
    LONG fieldOrder = 0;
    LONG alpha = 0;
    LONG frames = 0;
    LONG bitsPerComponent = 0;
    LONG colourModel = 0;
};
// The result word is at offset 0; the fields follow. False for values no movie has.
// A whole answer of a claim no picture track has is refused, its words in `why` when given.
bool ParseVideoFormat(const std::uint8_t* map, std::size_t size, VideoFormatAnswer* out, std::wstring* why = nullptr);

struct FrameAnswer {
    std::uint32_t offset = 0;
    std::uint32_t pixelFormat = 0;
    std::uint32_t byteSwapped = 0;
    std::uint32_t value = 0;
    std::uint32_t rowBytes = 0;
    std::uint32_t pixelsPerRow = 0;
    std::uint32_t rows = 0;
};
// A frame answer whose pixels lie wholly inside the map, after the answer
// itself, with rows long enough for their pixels.
bool ParseFrameAnswer(const std::uint8_t* map, std::size_t size, FrameAnswer* out);

struct AudioFormatAnswer {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    std::uint32_t channelMask = 0;
    std::uint64_t samples = 0;
    // 0 for a sound format the decoder program cannot decode, which `tag` names
    // by its four-character code (0 when the file gives none).
    std::uint32_t decodable = 1;
    std::uint32_t tag = 0;
    // The sample frames by which the track's first sample follows the movie's
    // first picture by their time stamps (negative: it comes before it).
    std::int64_t lead = 0;
};
bool ParseAudioFormat(const std::uint8_t* map, std::size_t size, AudioFormatAnswer* out);

// The samples read: never more than asked for, and the channel blocks of the
// asked count inside the map; `widest`, when given, the most channels a frame
// of the track held beyond those it declares (0 when none held more);
// `bytesLeftOut`, when given, the bytes past the last whole sample frame of the
// track's last packet, which the reads left out (0 when none were, or not yet).
bool ParseAudioSamples(const std::uint8_t* map, std::size_t size, std::uint32_t channels, std::uint32_t asked,
                       std::uint32_t* read, std::uint32_t* widest = nullptr, std::uint32_t* bytesLeftOut = nullptr);
// Where channel `c`'s block of 32-bit float samples starts.
inline std::size_t AudioChannelOffset(std::uint32_t asked, std::uint32_t c)
{
    return kAudioSamplesOffset + static_cast<std::size_t>(asked) * 4 * c;
}
// Whether `channels` blocks of `count` samples and their header fit in the map.
bool AudioSamplesFit(std::size_t size, std::uint32_t channels, std::uint64_t count);

struct TimecodeAnswer {
    LONG hours = 0, minutes = 0, seconds = 0, frames = 0;
    double rate = 0;
    LONG dropFrame = 0;
};
bool ParseTimecode(const std::uint8_t* map, std::size_t size, TimecodeAnswer* out);

// The single-byte source name, terminated within its 260 bytes.
bool ParseSourceName(const std::uint8_t* map, std::size_t size, std::string* name);

struct SettingsAnswer {
    LONG flag = 0;
    double rate = 0;
    std::uint32_t settingsSize = 0;
    std::wstring name;
    std::size_t settingsOffset = 0;
};
// The compression name is at most 259 characters; the settings follow it inside the map.
bool ParseSettingsAnswer(const std::uint8_t* map, std::size_t size, SettingsAnswer* out);

struct FrameLayoutAnswer {
    LONG values[6] = {};
};
bool ParseFrameLayout(const std::uint8_t* map, std::size_t size, FrameLayoutAnswer* out);

struct OpenAnswer {
    LONG handle = 0;
    LONG audioTracks = 0;
    LONG videoTracks = 0;
};
// Track counts are refused outside 0 to 64.
bool ParseOpenAnswer(const std::uint8_t* map, std::size_t size, OpenAnswer* out);
// The words of a failed open's answer, after its three empty fields: at most
// this many characters, UTF-16LE, terminated.
constexpr std::size_t kMostRefusalChars = 1024;
bool ParseOpenRefusal(const std::uint8_t* map, std::size_t size, std::wstring* why);

} // namespace harlen::qt
