#include "tessel/omf/sound_header.h"

#include <cmath>
#include <cstring>

namespace KO {

namespace {

// Chunks of a sound file are few; a file with more is not one a recorder made.
constexpr int kMaxChunks = 100000;

bool ReadBytes(std::istream& in, unsigned char* bytes, std::size_t count)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count)));
}

// A number of `count` bytes; a short read gives 0.
std::uint32_t ReadNumber(std::istream& in, std::size_t count, bool bigEndian)
{
    unsigned char bytes[4] = {};
    if (!ReadBytes(in, bytes, count))
        return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = bigEndian ? i : count - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

bool SameCode(const unsigned char* code, const char* text)
{
    return std::memcmp(code, text, 4) == 0;
}

// Moves past a chunk's body and its pad byte; false when the stream cannot.
bool SkipChunk(std::istream& in, std::streamoff bodyStart, std::uint32_t size)
{
    const std::streamoff next = bodyStart + static_cast<std::streamoff>(size) + (size & 1);
    in.clear();
    return static_cast<bool>(in.seekg(next));
}

// An 80-bit IEEE 754 extended number, big-endian: sign and 15-bit exponent, 64-bit mantissa.
double ExtendedToDouble(const unsigned char bytes[10])
{
    const int sign = (bytes[0] & 0x80) ? -1 : 1;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    if (exponent == 0x7FFF)
        return sign * HUGE_VAL;
    return sign * std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

HRESULT ReadAiff(std::istream& in, HJ::WaveFormatRecord* format, std::uint64_t* frames)
{
    unsigned char form[4];
    if (!ReadBytes(in, form, 4) || (!SameCode(form, "AIFF") && !SameCode(form, "AIFC")))
        return E_FAIL;
    const bool compressed = SameCode(form, "AIFC");
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        unsigned char id[4];
        if (!ReadBytes(in, id, 4))
            return E_FAIL;
        unsigned char sizeBytes[4];
        if (!ReadBytes(in, sizeBytes, 4))
            return E_FAIL;
        const std::uint32_t size = (std::uint32_t{sizeBytes[0]} << 24) | (std::uint32_t{sizeBytes[1]} << 16) |
                                   (std::uint32_t{sizeBytes[2]} << 8) | sizeBytes[3];
        const std::streamoff bodyStart = in.tellg();
        if (size == 0)
            continue;
        if (!SameCode(id, "COMM")) {
            if (!SkipChunk(in, bodyStart, size))
                return E_FAIL;
            continue;
        }
        const std::uint32_t channels = ReadNumber(in, 2, true);
        const std::uint32_t sampleFrames = ReadNumber(in, 4, true);
        const std::uint32_t sampleSize = ReadNumber(in, 2, true);
        unsigned char rateBytes[10] = {};
        if (!ReadBytes(in, rateBytes, 10))
            return E_UNEXPECTED; // a COMM chunk cut short by the end of the file
        const double rate = ExtendedToDouble(rateBytes);
        if (compressed) {
            unsigned char compression[4] = {};
            if (!ReadBytes(in, compression, 4))
                return E_UNEXPECTED;
            if (!SameCode(compression, "NONE") && !SameCode(compression, "in24"))
                return E_NOTIMPL;
        }
        if (sampleSize == 0 || channels == 0 || !std::isfinite(rate) || !(rate >= 1.0) || rate >= 4294967296.0)
            return E_UNEXPECTED;
        const std::uint32_t bytesPerSample = (sampleSize + 7) / 8;
        if (bytesPerSample < 1 || bytesPerSample > 4)
            return E_NOTIMPL;
        // The block alignment of the format record is 16 bits wide.
        if (bytesPerSample * channels > 0xFFFF)
            return E_UNEXPECTED;
        const auto samplesPerSecond = static_cast<std::uint32_t>(rate);
        format->formatTag = 1;
        format->channels = static_cast<WORD>(channels);
        format->samplesPerSecond = samplesPerSecond;
        format->blockAlign = static_cast<WORD>(bytesPerSample * channels);
        format->averageBytesPerSecond = static_cast<DWORD>(format->blockAlign) * samplesPerSecond;
        format->bitsPerSample = static_cast<WORD>(bytesPerSample * 8);
        *frames = sampleFrames;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT ReadWave(std::istream& in, HJ::WaveFormatRecord* format, std::uint64_t* frames)
{
    HJ::WaveFormatRecord found;
    bool haveFormat = false;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        unsigned char id[4];
        if (!ReadBytes(in, id, 4))
            return E_FAIL;
        unsigned char sizeBytes[4];
        if (!ReadBytes(in, sizeBytes, 4))
            return E_FAIL;
        const std::uint32_t size = std::uint32_t{sizeBytes[0]} | (std::uint32_t{sizeBytes[1]} << 8) |
                                   (std::uint32_t{sizeBytes[2]} << 16) | (std::uint32_t{sizeBytes[3]} << 24);
        const std::streamoff bodyStart = in.tellg();
        if (size == 0)
            continue;
        if (SameCode(id, "fmt ")) {
            found.formatTag = static_cast<WORD>(ReadNumber(in, 2, false));
            found.channels = static_cast<WORD>(ReadNumber(in, 2, false));
            found.samplesPerSecond = ReadNumber(in, 4, false);
            found.averageBytesPerSecond = ReadNumber(in, 4, false);
            found.blockAlign = static_cast<WORD>(ReadNumber(in, 2, false));
            if (size < 18 || found.formatTag == 1) {
                if (found.channels == 0)
                    return E_FAIL;
                found.bitsPerSample = static_cast<WORD>(found.blockAlign * 8 / found.channels);
            } else {
                found.bitsPerSample = static_cast<WORD>(ReadNumber(in, 2, false));
            }
            haveFormat = true;
        } else if (SameCode(id, "data")) {
            if (!haveFormat || found.blockAlign == 0)
                return E_FAIL;
            *format = found;
            *frames = size / found.blockAlign;
            return S_OK;
        }
        if (!SkipChunk(in, bodyStart, size))
            return E_FAIL;
    }
    return E_FAIL;
}

} // namespace

HRESULT ReadMediaHeader(std::istream& in, HJ::WaveFormatRecord* format, std::uint64_t* frames)
{
    if (!format || !frames)
        return E_POINTER;
    unsigned char magic[4];
    if (!ReadBytes(in, magic, 4))
        return E_FAIL;
    ReadNumber(in, 4, false);
    if (SameCode(magic, "FORM"))
        return ReadAiff(in, format, frames);
    if (SameCode(magic, "RIFF")) {
        unsigned char form[4];
        if (!ReadBytes(in, form, 4) || !SameCode(form, "WAVE"))
            return E_FAIL;
        return ReadWave(in, format, frames);
    }
    return E_FAIL;
}

} // namespace KO
