/*
 * Writes instructions into a byte map and turns the answers found there into checked structures.
 * InstructionWriter lays down a header, appends payload fields behind it and records their length
 * in Finish; until then the header says zero. The parsers read from byte 4 on, mostly through
 * AnswerReader and in a fixed field order. Answer structures are filled in a local and copied out
 * only once their checks pass, so a refused answer leaves the caller's structure as it was.
 */
#include "quicktime/qt_protocol.h"

#include <cmath>
#include <cstring>
#include <cwchar>

namespace harlen::qt {

namespace {

constexpr LONG kMaxDimension = 32768;
constexpr LONG kMaxTracks = 64;
constexpr std::uint32_t kMaxChannels = 64;

// Lets -1.0 through beside rates above 0 and up to 1000; zero, other negatives, NaN and infinity
// are refused.
bool plausibleRate(double rate)
{
    return std::isfinite(rate) && (rate == -1.0 || (rate > 0 && rate <= 1000.0));
}

} // namespace

// Zero means the format is unknown, which ParseFrameAnswer and PackImageIntoMap rely on. Formats
// that pack pixels in groups round up: 1280 pixels of v210 take (1280 + 47) / 48 = 27 groups of
// 128 bytes, 3456 in all, and 5 pixels of 2vuy take 12 bytes.
std::uint64_t PixelRowBytes(std::uint32_t pixelFormat, std::uint64_t pixels)
{
    switch (pixelFormat) {
    case kPixelRGB24:
    case kPixelBGR24: return pixels * 3;
    case kPixelARGB32:
    case kPixelRGBA:
    case kPixelBGRA: return pixels * 4;
    case kPixel2vuy: return (pixels + 1) / 2 * 4;
    case kPixelB48r: return pixels * 6;
    case kPixelB64a: return pixels * 8;
    case kPixelV210: return (pixels + 47) / 48 * 128;
    case kPixelLinePlanes10: return (pixels + 1) / 2 * 8;
    case kPixelFullChromaPlanes10: return pixels * 6;
    default: return 0;
    }
}

// Counts what InstructionWriter::Wide stores: one 16-bit unit for each wchar_t, whatever its size,
// plus the terminator. Null counts as empty and takes 2 bytes.
std::size_t WideBytes(const wchar_t* text)
{
    std::size_t n = 0;
    while (text && text[n])
        ++n;
    return (n + 1) * 2;
}

InstructionWriter::InstructionWriter(std::uint8_t* map, std::uint32_t command, std::uint32_t handle) : m_map(map)
{
    Put32(m_map, command);
    Put32(m_map + 4, 0);
    Put32(m_map + 8, handle);
    Put32(m_map + 12, 0);
}

// m_used stays within kMaxPayloadBytes, so the subtraction cannot wrap. Overflow sticks: after one
// dropped field even a shorter one is dropped, so the payload has no gaps and chained calls need
// only Finish's result checked.
bool InstructionWriter::room(std::size_t bytes)
{
    if (m_overflow || bytes > kMaxPayloadBytes - m_used) {
        m_overflow = true;
        return false;
    }
    return true;
}

InstructionWriter& InstructionWriter::U32(std::uint32_t value)
{
    if (room(4)) {
        Put32(m_map + kInstructionHeaderBytes + m_used, value);
        m_used += 4;
    }
    return *this;
}

InstructionWriter& InstructionWriter::U64(std::uint64_t value)
{
    if (room(8)) {
        Put64(m_map + kInstructionHeaderBytes + m_used, value);
        m_used += 8;
    }
    return *this;
}

InstructionWriter& InstructionWriter::F64(double value)
{
    if (room(8)) {
        PutDouble(m_map + kInstructionHeaderBytes + m_used, value);
        m_used += 8;
    }
    return *this;
}

InstructionWriter& InstructionWriter::Bytes(const void* data, std::size_t size)
{
    if (size && room(size)) {
        std::memcpy(m_map + kInstructionHeaderBytes + m_used, data, size);
        m_used += size;
    }
    return *this;
}

InstructionWriter& InstructionWriter::Wide(const wchar_t* text)
{
    if (!room(WideBytes(text)))
        return *this;
    std::uint8_t* at = m_map + kInstructionHeaderBytes + m_used;
    std::size_t i = 0;
    for (; text && text[i]; ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        // Characters beyond the basic plane travel as a surrogate pair's replacement.
        auto unit = static_cast<std::uint16_t>(c > 0xFFFF ? 0xFFFD : c);
        at[2 * i] = static_cast<std::uint8_t>(unit);
        at[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    at[2 * i] = at[2 * i + 1] = 0;
    m_used += (i + 1) * 2;
    return *this;
}

// Must come last, since fields added later would not be counted in the header.
bool InstructionWriter::Finish()
{
    if (m_overflow)
        return false;
    Put32(m_map + 12, static_cast<std::uint32_t>(m_used));
    return true;
}

// The reader moves on only when the whole value is there, so a failed read consumes nothing; U64
// and F64 do the same.
bool AnswerReader::U32(std::uint32_t* value)
{
    if (Left() < 4)
        return false;
    *value = Get32(m_map + m_at);
    m_at += 4;
    return true;
}

bool AnswerReader::I32(LONG* value)
{
    std::uint32_t v = 0;
    if (!U32(&v))
        return false;
    *value = static_cast<LONG>(static_cast<std::int32_t>(v));
    return true;
}

bool AnswerReader::U64(std::uint64_t* value)
{
    if (Left() < 8)
        return false;
    *value = Get64(m_map + m_at);
    m_at += 8;
    return true;
}

bool AnswerReader::F64(double* value)
{
    if (Left() < 8)
        return false;
    *value = GetDouble(m_map + m_at);
    m_at += 8;
    return true;
}

// With maxChars 259 up to 260 units are read, and one of them must be the terminator. On success
// the reader stands just past it, where ParseSettingsAnswer expects the settings. On failure the
// text holds what was read so far.
bool AnswerReader::Wide(std::wstring* text, std::size_t maxChars)
{
    text->clear();
    for (std::size_t i = 0; i <= maxChars; ++i) {
        if (Left() < 2)
            return false;
        auto unit = static_cast<wchar_t>(m_map[m_at] | (m_map[m_at + 1] << 8));
        m_at += 2;
        if (!unit)
            return true;
        text->push_back(unit);
    }
    return false;
}

// A short answer returns false without touching why; an implausible field also sets it, if not
// null, to the first fault found. Zero frames and zero bits a component pass.
bool ParseVideoFormat(const std::uint8_t* map, std::size_t size, VideoFormatAnswer* out, std::wstring* why)
{
    AnswerReader r(map, size, 4);
    VideoFormatAnswer a;
    if (!r.F64(&a.rate) || !r.F64(&a.aspect) || !r.I32(&a.width) || !r.I32(&a.height) || !r.I32(&a.fieldOrder) ||
        !r.I32(&a.alpha) || !r.I32(&a.frames) || !r.I32(&a.bitsPerComponent) || !r.I32(&a.colourModel))
        return false;
    std::wstring fault;
    if (!plausibleRate(a.rate)) {
        wchar_t rate[64];
        std::swprintf(rate, sizeof rate / sizeof rate[0], L"%g", a.rate);
        fault = L"its picture track gives a frame rate of " + std::wstring(rate) + L" frames a second";
    } else if (!std::isfinite(a.aspect)) {
        fault = L"its picture track gives a pixel aspect ratio that is no number";
    } else if (a.width <= 0 || a.width > kMaxDimension || a.height <= 0 || a.height > kMaxDimension) {
        fault = L"its picture track claims a picture of " + std::to_wstring(a.width) + L" x " +
                std::to_wstring(a.height) + L" pixels";
    } else if (a.frames < 0) {
        fault = L"its picture track claims " + std::to_wstring(a.frames) + L" frames";
    } else if (a.bitsPerComponent < 0 || a.bitsPerComponent > 32) {
        fault = L"its picture track claims " + std::to_wstring(a.bitsPerComponent) + L" bits a component";
    }
    if (!fault.empty()) {
        if (why)
            *why = fault;
        return false;
    }
    *out = a;
    return true;
}

// Establishes what the Fill functions count on: sizes within 1..32768, rows long enough for their
// pixels, and every row inside the map. A 1920 x 1080 b64a frame needs 15360 bytes a row, 16588800
// in all.
bool ParseFrameAnswer(const std::uint8_t* map, std::size_t size, FrameAnswer* out)
{
    AnswerReader r(map, size, 4);
    FrameAnswer a;
    if (!r.U32(&a.offset) || !r.U32(&a.pixelFormat) || !r.U32(&a.byteSwapped) || !r.U32(&a.value) ||
        !r.U32(&a.rowBytes) || !r.U32(&a.pixelsPerRow) || !r.U32(&a.rows))
        return false;
    const std::uint64_t need = PixelRowBytes(a.pixelFormat, a.pixelsPerRow);
    if (a.pixelsPerRow == 0 || a.rows == 0 || a.pixelsPerRow > static_cast<std::uint32_t>(kMaxDimension) ||
        a.rows > static_cast<std::uint32_t>(kMaxDimension))
        return false;
    // An unknown pixel format is copied row by row: its rows must at least hold their stride.
    if (a.rowBytes < need || a.rowBytes == 0)
        return false;
    if (a.offset < r.Offset())
        return false;
    // Widened before multiplying, as a 32-bit product could wrap and make a huge frame seem to
    // fit.
    const std::uint64_t end = static_cast<std::uint64_t>(a.offset) + static_cast<std::uint64_t>(a.rowBytes) * a.rows;
    if (end > size)
        return false;
    *out = a;
    return true;
}

bool ParseAudioFormat(const std::uint8_t* map, std::size_t size, AudioFormatAnswer* out)
{
    AnswerReader r(map, size, 4);
    AudioFormatAnswer a;
    std::uint64_t lead = 0;
    if (!r.U32(&a.rate) || !r.U32(&a.channels) || !r.U32(&a.bits) || !r.U32(&a.channelMask) || !r.U64(&a.samples) ||
        !r.U32(&a.decodable) || !r.U32(&a.tag) || !r.U64(&lead))
        return false;
    // The value is read as unsigned but carries a sign, hence the limit on both sides below.
    a.lead = static_cast<std::int64_t>(lead);
    if (a.decodable > 1 || a.rate == 0 || a.rate > 768000 || a.channels == 0 || a.channels > kMaxChannels || a.bits > 32 ||
        a.samples > (std::uint64_t{1} << 48) || a.lead > (std::int64_t{1} << 48) || a.lead < -(std::int64_t{1} << 48))
        return false;
    *out = a;
    return true;
}

// Divides the space instead of multiplying the count, which could overflow. With 1000 bytes after
// kAudioSamplesOffset and 6 channels, 1000 / 4 / 6 allows 41 samples a channel. Testing size
// against the offset first keeps the subtraction from wrapping.
bool AudioSamplesFit(std::size_t size, std::uint32_t channels, std::uint64_t count)
{
    if (channels == 0 || channels > kMaxChannels || size < kAudioSamplesOffset)
        return false;
    return count <= (size - kAudioSamplesOffset) / 4 / channels;
}

// Room is checked for the count asked for, which covers the count returned because that may not
// exceed it. widest gets the answer's figure only when it is above channels, otherwise 0.
bool ParseAudioSamples(const std::uint8_t* map, std::size_t size, std::uint32_t channels, std::uint32_t asked,
                       std::uint32_t* read, std::uint32_t* widest, std::uint32_t* bytesLeftOut)
{
    AnswerReader r(map, size, 4);
    std::uint32_t n = 0;
    std::uint32_t most = 0;
    std::uint32_t left = 0;
    if (!r.U32(&n) || !r.U32(&most) || !r.U32(&left) || n > asked || !AudioSamplesFit(size, channels, asked))
        return false;
    *read = n;
    if (widest)
        *widest = most > channels ? most : 0;
    if (bytesLeftOut)
        *bytesLeftOut = left;
    return true;
}

// Frame numbers stop at 999, the last in a second at the highest rate plausibleRate accepts.
bool ParseTimecode(const std::uint8_t* map, std::size_t size, TimecodeAnswer* out)
{
    AnswerReader r(map, size, 4);
    TimecodeAnswer a;
    if (!r.I32(&a.hours) || !r.I32(&a.minutes) || !r.I32(&a.seconds) || !r.I32(&a.frames) || !r.F64(&a.rate) ||
        !r.I32(&a.dropFrame))
        return false;
    if (a.hours < 0 || a.hours > 23 || a.minutes < 0 || a.minutes > 59 || a.seconds < 0 || a.seconds > 59 ||
        a.frames < 0 || a.frames > 999 || !plausibleRate(a.rate))
        return false;
    *out = a;
    return true;
}

// The map must hold the full kSourceNameBytes before they are searched, and a name without a
// terminator among them is refused.
bool ParseSourceName(const std::uint8_t* map, std::size_t size, std::string* name)
{
    if (size < 4 + kSourceNameBytes)
        return false;
    const auto* text = reinterpret_cast<const char*>(map + 4);
    std::size_t n = strnlen(text, kSourceNameBytes);
    if (n == kSourceNameBytes)
        return false;
    name->assign(text, n);
    return true;
}

// The settings begin right after the name's terminator, so their offset is known only once the
// name has been read, and their size is held against what is left from there. The rate need only
// be finite.
bool ParseSettingsAnswer(const std::uint8_t* map, std::size_t size, SettingsAnswer* out)
{
    AnswerReader r(map, size, 4);
    SettingsAnswer a;
    if (!r.I32(&a.flag) || !r.F64(&a.rate) || !r.U32(&a.settingsSize) || !r.Wide(&a.name, 259))
        return false;
    a.settingsOffset = r.Offset();
    if (a.settingsSize > kMaxPayloadBytes || a.settingsSize > r.Left() || !std::isfinite(a.rate))
        return false;
    *out = std::move(a);
    return true;
}

// Only values[1] and values[2] are held to 1..32768; the others pass as read.
bool ParseFrameLayout(const std::uint8_t* map, std::size_t size, FrameLayoutAnswer* out)
{
    AnswerReader r(map, size, 4);
    FrameLayoutAnswer a;
    for (LONG& v : a.values)
        if (!r.I32(&v))
            return false;
    if (a.values[1] <= 0 || a.values[1] > kMaxDimension || a.values[2] <= 0 || a.values[2] > kMaxDimension)
        return false;
    *out = a;
    return true;
}

// A refusal has 0 in the word ParseOpenAnswer reads as the handle, then two words that are
// ignored, then the text. The tests run in order, so why stays untouched unless that first word is
// 0.
bool ParseOpenRefusal(const std::uint8_t* map, std::size_t size, std::wstring* why)
{
    if (!map)
        return false;
    AnswerReader r(map, size, 4);
    std::int32_t fields[3] = {};
    return r.I32(&fields[0]) && r.I32(&fields[1]) && r.I32(&fields[2]) && fields[0] == 0 &&
           r.Wide(why, kMostRefusalChars);
}

// Each track count must lie in 0..64. A zero handle passes here, so telling a refusal apart is
// left to ParseOpenRefusal.
bool ParseOpenAnswer(const std::uint8_t* map, std::size_t size, OpenAnswer* out)
{
    AnswerReader r(map, size, 4);
    OpenAnswer a;
    if (!r.I32(&a.handle) || !r.I32(&a.audioTracks) || !r.I32(&a.videoTracks))
        return false;
    if (a.audioTracks < 0 || a.audioTracks > kMaxTracks || a.videoTracks < 0 || a.videoTracks > kMaxTracks)
        return false;
    *out = a;
    return true;
}

} // namespace harlen::qt
