// A readable dump of every field of a DPX file's headers, for the "File info"
// view of the DPX import dialog.
#pragma once

#include <platform/com.h>

#include <cstdint>

class CKQDPXFileParser;

// A caller's wide-character buffer filled up to its capacity; once a text does
// not fit, the buffer ends at its last character and takes nothing more.
class CTextDumpBuffer {
public:
    CTextDumpBuffer(wchar_t* buffer, std::size_t capacity);
    void AppendFormat(const wchar_t* format, ...);
    bool HasOverflowed() const { return m_overflowed; }
    std::size_t Length() const { return m_length; }

    // Each skipped when its value is undefined (all bits set).
    void AppendText(const char* name, const std::uint8_t* field, std::size_t width);
    void AppendU32(const char* name, std::uint32_t value);
    void AppendU8(const char* name, std::uint8_t value);
    void AppendFloat(const char* name, std::uint32_t bits, bool bigEndian);

private:
    wchar_t* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
    bool m_overflowed = false;
};

// S_OK, E_ABORT when the text was cut, E_FAIL when no dump could be made.
HRESULT DumpDPXHeader(CKQDPXFileParser* parser, LONG frame, wchar_t* buffer, std::size_t capacity);
