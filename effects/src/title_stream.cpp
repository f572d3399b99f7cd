/*
 * Reads big-endian title data from a block of memory that the stream points into but does not
 * copy, so the block must outlive the stream and its substreams. Every read goes through ReadBytes
 * or a clamped advance, which keep the offset within the size. Reading past the end is no error:
 * the missing bytes come back as filler, and callers who care must ask bytesLeft.
 */
#include "zrk/title_stream.h"

#include <algorithm>
#include <cstring>

// A null block is given size 0, so every read yields filler and the pointer is never followed.
ZRKTitleStream::ZRKTitleStream(const std::uint8_t* title, std::uint32_t titleSize)
    : m_title(title), m_titleSize(title ? titleSize : 0)
{
}

std::uint8_t ZRKTitleStream::operator*() const
{
    return bytesLeft() ? m_title[m_offset] : kZRKTitleFiller;
}

ZRKTitleStream& ZRKTitleStream::operator++()
{
    return *this += 1;
}

ZRKTitleStream ZRKTitleStream::operator++(int)
{
    ZRKTitleStream before(*this);
    ++*this;
    return before;
}

ZRKTitleStream& ZRKTitleStream::operator+=(std::uint32_t count)
{
    // Clamping stops the offset at the end: with 3 bytes left, adding 5 moves it by 3.
    m_offset += std::min(count, bytesLeft());
    return *this;
}

void ZRKTitleStream::ReadBytes(void* destination, std::uint32_t count)
{
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::uint32_t available = std::min(count, bytesLeft());
    if (available)
        std::memcpy(out, m_title + m_offset, available);
    if (count > available)
        std::memset(out + available, kZRKTitleFiller, count - available);
    m_offset += available;
}

void ZRKTitleStream::ReadByte(char& value)
{
    unsigned char byte;
    ReadByte(byte);
    value = static_cast<char>(byte);
}

void ZRKTitleStream::ReadByte(unsigned char& value)
{
    ReadBytes(&value, 1);
}

// Builds the number high byte first whatever the machine's order: 01 02 gives 0x0102, or 258.
// width must be at most 4.
std::uint32_t ZRKTitleStream::readUnsigned(int width)
{
    std::uint8_t bytes[4];
    ReadBytes(bytes, static_cast<std::uint32_t>(width));
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

void ZRKTitleStream::ReadShort(std::int16_t& value)
{
    value = static_cast<std::int16_t>(readUnsigned(2));
}

void ZRKTitleStream::ReadShort(std::uint16_t& value)
{
    value = static_cast<std::uint16_t>(readUnsigned(2));
}

void ZRKTitleStream::ReadLong(std::int32_t& value)
{
    value = static_cast<std::int32_t>(readUnsigned(4));
}

void ZRKTitleStream::ReadLong(std::uint32_t& value)
{
    value = readUnsigned(4);
}

void ZRKTitleStream::ReadBoolean(unsigned char& value)
{
    // A Boolean takes two bytes in the stream: the value, then one that is skipped.
    ReadByte(value);
    *this += 1;
}

void ZRKTitleStream::ReadPoint(zrkPoint_t& value)
{
    ReadShort(value.v);
    ReadShort(value.h);
}

void ZRKTitleStream::ReadRect(zrkRect_t& value)
{
    ReadShort(value.top);
    ReadShort(value.left);
    ReadShort(value.bottom);
    ReadShort(value.right);
}

void ZRKTitleStream::ReadFixedPoint(zrkFixedPoint_t& value)
{
    ReadLong(value.x);
    ReadLong(value.y);
}

void ZRKTitleStream::ReadFixedRect(zrkFixedRect_t& value)
{
    ReadLong(value.left);
    ReadLong(value.top);
    ReadLong(value.right);
    ReadLong(value.bottom);
}

void ZRKTitleStream::ReadStr255(unsigned char (&buffer)[256])
{
    // Length byte, text, then one skipped byte: a 3-character text consumes 5 bytes. The
    // terminator goes in after the text, except at length 255, where the text fills the buffer to
    // its last element.
    ReadByte(buffer[0]);
    const unsigned length = buffer[0];
    ReadBytes(buffer + 1, length);
    if (length != 255)
        buffer[length + 1] = 0;
    *this += 1;
}

void ZRKTitleStream::ReadRGBColor(zrkRGBColor_t& value)
{
    ReadShort(value.red);
    ReadShort(value.green);
    ReadShort(value.blue);
}

void ZRKTitleStream::ReadDouble(double& value)
{
    std::uint32_t high, low;
    ReadLong(high);
    ReadLong(low);
    const std::uint64_t bits = (std::uint64_t(high) << 32) | low;
    std::memcpy(&value, &bits, sizeof value);
}

ZRKTitleStream ZRKTitleStream::ReadSubstream(std::uint32_t count)
{
    // The substream shares the parent's memory and cannot read beyond its own count; the parent
    // moves past it at once, however much of it is read later.
    const std::uint32_t taken = std::min(count, bytesLeft());
    ZRKTitleStream sub(m_title + m_offset, taken);
    m_offset += taken;
    return sub;
}
