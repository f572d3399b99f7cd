// Little-endian fields written into and read from the kit's buffer forms.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rask_detail {

// Writes byte by byte, lowest byte first, so the result does not depend on the machine's byte
// order or alignment. The caller must provide room for all the fields, as the writer knows no end.
class Writer {
public:
    explicit Writer(std::uint8_t* out) : m_out(out) {}
    void U8(std::uint8_t v) { m_out[m_at++] = v; }
    void U16(std::uint16_t v)
    {
        for (int i = 0; i < 2; ++i)
            U8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    void F64(double v)
    {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            U8(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void Bytes(const std::uint8_t* bytes, std::size_t size)
    {
        // memcpy must not get a null pointer even for zero bytes, so an empty block skips it.
        if (size)
            std::memcpy(m_out + m_at, bytes, size);
        m_at += size;
    }
    std::size_t Written() const { return m_at; }

private:
    std::uint8_t* m_out;
    std::size_t m_at = 0;
};

// Reads fields from a body of known size; a read past its end fails and
// leaves the reader failed.
class Reader {
public:
    Reader(const std::uint8_t* in, std::size_t size) : m_in(in), m_size(size) {}
    bool Ok() const { return m_ok; }
    std::size_t Consumed() const { return m_at; }
    std::size_t Left() const { return m_ok ? m_size - m_at : 0; }
    bool Take(std::size_t count)
    {
        // Compares with what is left instead of adding to m_at, so a huge count cannot wrap
        // around.
        if (!m_ok || count > m_size - m_at)
            return m_ok = false;
        m_at += count;
        return true;
    }
    // Gives 0 on failure. A caller can read several fields in a row and test Ok() once before
    // using them.
    std::uint64_t Unsigned(int bytes)
    {
        if (!Take(static_cast<std::size_t>(bytes)))
            return 0;
        std::uint64_t v = 0;
        // Take has already moved past the field, hence the step back by its size. Bytes 34 12
        // (hex) read as 0x1234.
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t{m_in[m_at - static_cast<std::size_t>(bytes) + static_cast<std::size_t>(i)]} << (8 * i);
        return v;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    float F32() { return std::bit_cast<float>(U32()); }
    double F64() { return std::bit_cast<double>(Unsigned(8)); }
    // Points into the body itself, so it is valid only as long as the body is. Null when too few
    // bytes are left.
    const std::uint8_t* Bytes(std::size_t count)
    {
        if (!Take(count))
            return nullptr;
        return m_in + m_at - count;
    }

private:
    const std::uint8_t* m_in;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

} // namespace rask_detail
