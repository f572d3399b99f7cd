// The documents' 8-bit text: Windows-1252, decoded to UTF-16 and back.
#pragma once

#include <string>
#include <string_view>

namespace pendra_documents {

// Windows-1252 gives the codes 128 to 159 printable characters; the five it
// leaves undefined stand for themselves, so that decoding and encoding again
// gives the same bytes.
inline constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char16_t DecodeWindows1252(unsigned char byte)
{
    return byte >= 128 && byte < 160 ? kWindows1252High[byte - 128] : static_cast<char16_t>(byte);
}

inline std::u16string DecodeWindows1252(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.push_back(DecodeWindows1252(static_cast<unsigned char>(c)));
    return out;
}

// Characters the code page lacks become '?'.
inline std::string EncodeWindows1252(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 128 || (c >= 160 && c < 256)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char byte = '?';
        for (int i = 0; i < 32; ++i)
            if (kWindows1252High[i] == c)
                byte = static_cast<char>(128 + i);
        out.push_back(byte);
    }
    return out;
}

} // namespace pendra_documents
