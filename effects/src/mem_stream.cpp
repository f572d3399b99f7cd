/*
 * Reads typed values out of a block of bytes that the stream points at but neither copies nor
 * frees. The typed readers go through ReadBytes, where need() checks the bytes left before
 * anything is copied or the offset moves, so a short block ends in ZRKPayloadError with the
 * position unchanged. m_swap decides whether multi-byte values are reversed on the way out.
 */
#include "zrk/mem_stream.h"

#include <cstring>
#include <string>

ZRKMemStream::ZRKMemStream(const std::uint8_t* buffer, std::uint32_t streamSize)
    : m_buffer(buffer), m_streamSize(buffer ? streamSize : 0)
{
}

// m_swap is not taken over from other, so code that copies a stream and still needs its byte order
// must carry the flag itself, as operator++(int) does.
ZRKMemStream::ZRKMemStream(const ZRKMemStream& other)
    : m_buffer(other.m_buffer), m_streamSize(other.m_streamSize), m_offset(other.m_offset)
{
}

ZRKMemStream& ZRKMemStream::operator=(const ZRKMemStream& other)
{
    m_buffer = other.m_buffer;
    m_streamSize = other.m_streamSize;
    m_offset = other.m_offset;
    return *this;
}

void ZRKMemStream::need(const char* name, std::uint32_t count) const
{
    // Comparing with the bytes left avoids adding count to the offset, a sum that could wrap for a
    // huge count.
    if (count > bytesLeft())
        throw ZRKPayloadError(std::string(name ? name : "value") + " runs past the end of the data");
}

std::uint8_t ZRKMemStream::operator*() const
{
    need("byte", 1);
    return m_buffer[m_offset];
}

ZRKMemStream& ZRKMemStream::operator++()
{
    return *this += 1;
}

ZRKMemStream ZRKMemStream::operator++(int)
{
    ZRKMemStream before(*this);
    before.m_swap = m_swap;
    ++*this;
    return before;
}

ZRKMemStream& ZRKMemStream::operator+=(std::uint32_t count)
{
    need("skipped bytes", count);
    m_offset += count;
    return *this;
}

void ZRKMemStream::ReadBytes(const char* name, void* destination, std::uint32_t count, bool reverse)
{
    need(name, count);
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::uint8_t* in = m_buffer + m_offset;
    // With count 4, the stored bytes 01 02 03 04 arrive as 04 03 02 01.
    if (reverse) {
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = in[count - 1 - i];
    } else if (count) {
        std::memcpy(out, in, count);
    }
    m_offset += count;
}

std::int8_t ZRKMemStream::ReadByte(const char* name)
{
    std::int8_t value;
    ReadBytes(name, &value, 1, false);
    return value;
}

std::uint8_t ZRKMemStream::ReadUByte(const char* name)
{
    std::uint8_t value;
    ReadBytes(name, &value, 1, false);
    return value;
}

std::uint8_t ZRKMemStream::ReadBoolean(const char* name)
{
    return ReadUByte(name);
}

std::int16_t ZRKMemStream::ReadShort(const char* name)
{
    std::int16_t value;
    ReadBytes(name, &value, 2, m_swap);
    return value;
}

std::uint16_t ZRKMemStream::ReadUShort(const char* name)
{
    std::uint16_t value;
    ReadBytes(name, &value, 2, m_swap);
    return value;
}

std::int32_t ZRKMemStream::ReadLong(const char* name)
{
    std::int32_t value;
    ReadBytes(name, &value, 4, m_swap);
    return value;
}

std::uint32_t ZRKMemStream::ReadULong(const char* name)
{
    std::uint32_t value;
    ReadBytes(name, &value, 4, m_swap);
    return value;
}

double ZRKMemStream::ReadDouble(const char* name)
{
    double value;
    ReadBytes(name, &value, 8, m_swap);
    return value;
}

// The substream shares this buffer, cannot read past its count bytes and does not inherit m_swap;
// this stream moves on past the whole block.
ZRKMemStream ZRKMemStream::ReadSubstream(std::uint32_t count)
{
    need("substream", count);
    ZRKMemStream sub(m_buffer + m_offset, count);
    m_offset += count;
    return sub;
}
