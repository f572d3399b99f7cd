// GUID constants written in their registry text form, so that every identifier
// in the tables reads exactly as it is registered; a malformed literal fails to
// compile.
#pragma once

#include <platform/guid.h>

namespace kestral::detail {

consteval unsigned HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    throw "not a hexadecimal digit"; // only reachable at compile time: a compile error
}

consteval unsigned long long HexField(const char (&text)[39], int first, int count)
{
    unsigned long long v = 0;
    for (int i = 0; i < count; ++i)
        v = v * 16 + HexDigit(text[first + i]);
    return v;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
consteval GUID GuidLiteral(const char (&text)[39])
{
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' || text[37] != '}')
        throw "not a GUID in registry form";
    GUID g{};
    g.Data1 = static_cast<DWORD>(HexField(text, 1, 8));
    g.Data2 = static_cast<WORD>(HexField(text, 10, 4));
    g.Data3 = static_cast<WORD>(HexField(text, 15, 4));
    g.Data4[0] = static_cast<BYTE>(HexField(text, 20, 2));
    g.Data4[1] = static_cast<BYTE>(HexField(text, 22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<BYTE>(HexField(text, 25 + 2 * i, 2));
    return g;
}

} // namespace kestral::detail
