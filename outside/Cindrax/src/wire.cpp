/*
 * Reads instruction fields and writes answer fields through a cursor, m_at, that each call moves
 * past the field it handled. Calls must therefore follow the order of the fields on the wire.
 * Payload checks the bytes left before each read, while Answer holds no size, so its caller must
 * provide room for every field.
 */
#include "wire.h"

#include <cstring>

namespace cindrax {

// With fewer than four bytes left, neither the cursor nor *value changes.
bool Payload::U32(std::uint32_t* value)
{
    if (Left() < 4)
        return false;
    *value = Get32(m_data + m_at);
    m_at += 4;
    return true;
}

bool Payload::I32(std::int32_t* value)
{
    std::uint32_t v = 0;
    if (!U32(&v))
        return false;
    *value = static_cast<std::int32_t>(v);
    return true;
}

bool Payload::U64(std::uint64_t* value)
{
    if (Left() < 8)
        return false;
    *value = Get64(m_data + m_at);
    m_at += 8;
    return true;
}

bool Payload::F64(double* value)
{
    if (Left() < 8)
        return false;
    *value = GetDouble(m_data + m_at);
    m_at += 8;
    return true;
}

// On false the cursor has moved and path keeps the characters read before the bytes ran out.
bool Payload::Path(std::string* path)
{
    path->clear();
    while (Left() >= 2) {
        std::uint32_t c = m_data[m_at] | (m_data[m_at + 1] << 8);
        m_at += 2;
        if (c == 0)
            return true;
        if (c >= 0xD800 && c <= 0xDBFF && Left() >= 2) {
            std::uint32_t low = m_data[m_at] | (m_data[m_at + 1] << 8);
            // The low half is consumed only when it completes a pair: D83D DE00 gives 0x1F600,
            // written as F0 9F 98 80.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                m_at += 2;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        if (c < 0x80) {
            path->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            path->push_back(static_cast<char>(0xC0 | (c >> 6)));
            path->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            path->push_back(static_cast<char>(0xE0 | (c >> 12)));
            path->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            path->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            path->push_back(static_cast<char>(0xF0 | (c >> 18)));
            path->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            path->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            path->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return false;
}

// The cursor starts at 4, so a first field fills bytes 4 to 7 and leaves the result word alone.
Answer& Answer::U32(std::uint32_t value)
{
    Put32(m_data + m_at, value);
    m_at += 4;
    return *this;
}

Answer& Answer::U64(std::uint64_t value)
{
    Put64(m_data + m_at, value);
    m_at += 8;
    return *this;
}

Answer& Answer::F64(double value)
{
    PutDouble(m_data + m_at, value);
    m_at += 8;
    return *this;
}

Answer& Answer::Wide(const std::string& text)
{
    // Names here are plain text; bytes beyond ASCII pass as Latin-1 characters.
    for (unsigned char c : text) {
        m_data[m_at++] = c;
        m_data[m_at++] = 0;
    }
    // The two-byte terminator is always written, so "AB" takes six bytes.
    m_data[m_at++] = 0;
    m_data[m_at++] = 0;
    return *this;
}

Answer& Answer::Bytes(const void* data, std::size_t size)
{
    // memcpy must not be given a null pointer even for zero bytes, so an empty block skips it.
    if (size)
        std::memcpy(m_data + m_at, data, size);
    m_at += size;
    return *this;
}

} // namespace cindrax
