// Names and texts spelled as the serialiser spells them, appended as UTF-8: the
// one rule behind every writer of whole documents. Each works on UTF-16 code
// units (Qt's strings) or on whole code points (wide strings); false means a
// character or name the writer cannot spell with certainty, which the caller
// leaves to the serialiser and its check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Tovaline::xml_text {

template <class Unit> bool IsNameStart(Unit c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

// ASCII names only: letters, digits and the few marks XML allows in them.
template <class Unit> bool IsPlainName(const Unit* name, std::size_t size)
{
    if (size == 0 || !IsNameStart(name[0]))
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        const Unit c = name[i];
        if (!IsNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            return false;
    }
    return true;
}

inline void AppendCodePoint(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Appends the character at i; a pair of UTF-16 surrogates moves i on by one.
// Characters XML does not allow, lone surrogates and code points beyond Unicode
// give false.
template <class Unit> bool AppendCharacter(std::string& out, const Unit* data, std::size_t size, std::size_t& i)
{
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(data[i]));
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
        return false;
    if (c >= 0xD800 && c <= 0xDFFF) {
        if constexpr (sizeof(Unit) != 2) {
            return false;
        } else {
            if (c > 0xDBFF || i + 1 >= size || data[i + 1] < 0xDC00 || data[i + 1] > 0xDFFF)
                return false;
            const char32_t code = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(data[i + 1]) - 0xDC00);
            ++i;
            AppendCodePoint(out, code);
            return true;
        }
    }
    if (c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF)
        return false;
    AppendCodePoint(out, c);
    return true;
}

// Text with the escapes the serialiser gives; attribute values have their quotes,
// line ends and tabs as references too.
template <class Unit> bool AppendEscaped(std::string& out, const Unit* data, std::size_t size, bool attribute)
{
    for (std::size_t i = 0; i < size; ++i) {
        const Unit c = data[i];
        switch (c) {
        case '<': out.append("&lt;"); continue;
        case '&': out.append("&amp;"); continue;
        case '"':
            if (attribute) {
                out.append("&quot;");
                continue;
            }
            break;
        case '>':
            if (i >= 2 && data[i - 1] == ']' && data[i - 2] == ']') {
                out.append("&gt;");
                continue;
            }
            break;
        case '\r': out.append("&#xd;"); continue;
        case '\n':
            if (attribute) {
                out.append("&#xa;");
                continue;
            }
            break;
        case '\t':
            if (attribute) {
                out.append("&#x9;");
                continue;
            }
            break;
        default: break;
        }
        if (!AppendCharacter(out, data, size, i))
            return false;
    }
    return true;
}

// Text written as it stands (CDATA, comments, instructions): allowed characters only.
template <class Unit> bool AppendVerbatim(std::string& out, const Unit* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (!AppendCharacter(out, data, size, i))
            return false;
    return true;
}

} // namespace Tovaline::xml_text
