#pragma once

// A reader of typed values out of a caller's byte buffer, in either byte order.
// Effect payloads come from interchange files written elsewhere, so every read
// and move is checked against the end of the buffer: one that would pass it
// throws ZRKPayloadError instead of touching memory outside the buffer.

#include <cstdint>
#include <stdexcept>

class ZRKPayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZRKMemStream {
public:
    ZRKMemStream(const std::uint8_t* buffer, std::uint32_t streamSize);
    // A copy starts with the swap flag clear; an assignment keeps the target's flag.
    ZRKMemStream(const ZRKMemStream& other);
    ZRKMemStream& operator=(const ZRKMemStream& other);

    const std::uint8_t* buffer() const { return m_buffer; }
    std::uint32_t streamSize() const { return m_streamSize; }
    std::uint32_t offset() const { return m_offset; }
    std::uint32_t bytesLeft() const { return m_streamSize - m_offset; }
    bool swapBytes() const { return m_swap; }
    void setSwapBytes() { m_swap = true; }
    void clearSwapBytes() { m_swap = false; }

    std::uint8_t operator*() const;
    ZRKMemStream& operator++();
    ZRKMemStream operator++(int);
    ZRKMemStream& operator+=(std::uint32_t count);

    // Every read names its field; the name only appears in the error of a
    // read that would pass the end.
    void ReadBytes(const char* name, void* destination, std::uint32_t count, bool reverse);
    std::int8_t ReadByte(const char* name);
    std::uint8_t ReadUByte(const char* name);
    std::uint8_t ReadBoolean(const char* name);
    std::int16_t ReadShort(const char* name);
    std::uint16_t ReadUShort(const char* name);
    std::int32_t ReadLong(const char* name);
    std::uint32_t ReadULong(const char* name);
    double ReadDouble(const char* name);
    ZRKMemStream ReadSubstream(std::uint32_t count);

private:
    void need(const char* name, std::uint32_t count) const;

    const std::uint8_t* m_buffer;
    std::uint32_t m_streamSize;
    std::uint32_t m_offset = 0;
    bool m_swap = false;
};
