// The samples of a PCM WAV file as an independent reader sees them, read
// field by field, and the writing of a small 16-bit fixture file.
#pragma once

#include <platform/com.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sonvar_test {

// Decodes a WAV file into its format fields and signed samples, and writes 16-bit fixtures.
// ReadWav loads the whole file into memory and walks its chunks: fmt fills channels, rate and
// bits, and data is decoded by that bit depth, so samples appear when fmt comes before data.
// WriteWav16 builds the complete file in memory in that same order, so ReadWav can read it back.
struct WavFile {
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    // Sign-extended but not scaled: 16-bit files give -32768 to 32767, 24-bit files -8388608 to
    // 8388607.
    std::vector<std::int32_t> samples; // interleaved
};

// Empty when the file is not a 16- or 24-bit PCM WAV file.
inline WavFile ReadWav(const std::filesystem::path& path)
{
    WavFile wav;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Little-endian. The top byte is widened to DWORD first, since shifting it by 24 as an int
    // could reach the sign bit.
    auto u32 = [&](std::size_t at) {
        return static_cast<DWORD>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                  static_cast<DWORD>(bytes[at + 3]) << 24);
    };
    auto u16 = [&](std::size_t at) { return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8); };
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF")
        return wav;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
        const DWORD size = u32(at + 4);
        const std::size_t body = at + 8;
        // A chunk that claims more bytes than the file holds ends the walk; what earlier chunks
        // gave is kept.
        if (body + size > bytes.size())
            break;
        if (id == "fmt ") {
            wav.channels = u16(body + 2);
            wav.rate = u32(body + 4);
            wav.bits = u16(body + 14);
        } else if (id == "data" && wav.bits == 24) {
            for (std::size_t i = body; i + 3 <= body + size; i += 3) {
                std::int32_t v = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16;
                // Bit 23 is the sign: FF FF FF reads as 0xFFFFFF, and subtracting 0x1000000 gives
                // -1.
                if (v & 0x800000)
                    v -= 0x1000000;
                wav.samples.push_back(v);
            }
        } else if (id == "data" && wav.bits == 16) {
            for (std::size_t i = body; i + 2 <= body + size; i += 2)
                wav.samples.push_back(static_cast<std::int16_t>(u16(i)));
        }
        // An odd-sized chunk is followed by one pad byte: size 5 advances 8 + 5 + 1 = 14 bytes.
        at = body + size + (size & 1);
    }
    return wav;
}

// Writes a 16-bit PCM WAV file of interleaved samples.
inline void WriteWav16(const std::filesystem::path& path, WORD channels, DWORD rate,
                       const std::vector<std::int16_t>& samples)
{
    std::vector<unsigned char> bytes;
    auto put32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto put16 = [&](WORD v) {
        bytes.push_back(static_cast<unsigned char>(v));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto tag = [&](const char* id) { bytes.insert(bytes.end(), id, id + 4); };
    const auto data = static_cast<DWORD>(samples.size() * 2);
    tag("RIFF");
    // Counts the bytes after this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data header,
    // then the samples; four samples give 44.
    put32(36 + data);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(static_cast<WORD>(channels * 2));
    put16(16);
    tag("data");
    put32(data);
    for (std::int16_t s : samples)
        put16(static_cast<WORD>(s));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

} // namespace sonvar_test
