// Little-endian fields of the host's instructions and of the answers.
#pragma once

#include <harlen/qt_decoder_wire.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cindrax {

using namespace harlen::qt;
constexpr std::size_t kInstructionBytes = kInstructionMapBytes;
constexpr std::size_t kDataBytes = kDataMapBytes;

// Results as the host reads them.
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kInvalidArg = static_cast<std::int32_t>(0x80070057u);
constexpr std::int32_t kNotImpl = static_cast<std::int32_t>(0x80004001u);
constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);
// The frame cannot be handed out in the form asked for: ask again with the retry flag.
constexpr std::int32_t kReadAgain = 2000;

// Reads payload fields in order; false once a field runs past the payload.
class Payload {
public:
    Payload(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool U32(std::uint32_t* value);
    bool I32(std::int32_t* value);
    bool U64(std::uint64_t* value);
    bool F64(double* value);
    // A terminated UTF-16LE path, as UTF-8.
    bool Path(std::string* path);
    const std::uint8_t* Here() const { return m_data + m_at; }
    std::size_t Left() const { return m_size - m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Writes the answer's fields after its result word.
class Answer {
public:
    explicit Answer(std::uint8_t* data) : m_data(data) {}
    Answer& U32(std::uint32_t value);
    Answer& U64(std::uint64_t value);
    Answer& F64(double value);
    Answer& Wide(const std::string& utf8);
    Answer& Bytes(const void* data, std::size_t size);
    std::size_t Offset() const { return m_at; }

private:
    std::uint8_t* m_data;
    std::size_t m_at = 4;
};

} // namespace cindrax
