#pragma once

// A reader of the big-endian values of a title picture. It never reads past
// its end: a read takes what is left and every missing byte reads as 0xCD, so
// a truncated title yields values full of 0xCD and the parsers above stop on
// their own length tests.

#include <cstdint>

struct zrkPoint_t {
    std::int16_t v;
    std::int16_t h;
};

struct zrkRect_t {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

struct zrkFixedPoint_t {
    std::int32_t x;
    std::int32_t y;
};

struct zrkFixedRect_t {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct zrkRGBColor_t {
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
};

inline constexpr std::uint8_t kZRKTitleFiller = 0xCD;

class ZRKTitleStream {
public:
    ZRKTitleStream(const std::uint8_t* title, std::uint32_t titleSize);

    const std::uint8_t* title() const { return m_title; }
    std::uint32_t titleSize() const { return m_titleSize; }
    std::uint32_t offset() const { return m_offset; }
    std::uint32_t bytesLeft() const { return m_titleSize - m_offset; }

    std::uint8_t operator*() const;
    ZRKTitleStream& operator++();
    ZRKTitleStream operator++(int);
    ZRKTitleStream& operator+=(std::uint32_t count);

    void ReadByte(char& value);
    void ReadByte(unsigned char& value);
    void ReadBytes(void* destination, std::uint32_t count);
    void ReadShort(std::int16_t& value);
    void ReadShort(std::uint16_t& value);
    void ReadLong(std::int32_t& value);
    void ReadLong(std::uint32_t& value);
    // A stored Boolean takes two bytes: the value and a pad byte.
    void ReadBoolean(unsigned char& value);
    void ReadPoint(zrkPoint_t& value);
    void ReadRect(zrkRect_t& value);
    void ReadFixedPoint(zrkFixedPoint_t& value);
    void ReadFixedRect(zrkFixedRect_t& value);
    // A length byte, the characters, a terminator when the length is below
    // 255, and one more byte skipped after the characters.
    void ReadStr255(unsigned char (&buffer)[256]);
    void ReadRGBColor(zrkRGBColor_t& value);
    void ReadDouble(double& value);
    // A stream over the next count bytes, or over the rest when fewer remain.
    ZRKTitleStream ReadSubstream(std::uint32_t count);

private:
    std::uint32_t readUnsigned(int width);

    const std::uint8_t* m_title;
    std::uint32_t m_titleSize;
    std::uint32_t m_offset = 0;
};
