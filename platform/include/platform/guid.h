// GUIDs: comparison, hashing, registry text form and the 16-byte little-endian
// form that byte formats carry.
#pragma once

#include "platform/hresult.h"

#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

using CLSID = GUID;
using IID = GUID;
using FMTID = GUID;
using UUID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const GUID&;
using REFIID = const GUID&;
using REFFMTID = const GUID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// Field order (Data1, Data2, Data3, Data4 bytes), which is also the order of the text form.
constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b)
{
    if (auto c = a.Data1 <=> b.Data1; c != 0)
        return c;
    if (auto c = a.Data2 <=> b.Data2; c != 0)
        return c;
    if (auto c = a.Data3 <=> b.Data3; c != 0)
        return c;
    for (int i = 0; i < 8; ++i)
        if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0)
            return c;
    return std::strong_ordering::equal;
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID CLSID_NULL = GUID_NULL;
inline constexpr GUID IID_NULL = GUID_NULL;

#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

namespace platform {

// Registry form: 38 characters, braces, upper-case hexadecimal digits.
constexpr std::size_t kGuidTextLength = 38;

namespace detail {

constexpr int HexValue(std::uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

} // namespace detail

// Accepts exactly the registry form (either case of hex digits); anything else is
// rejected and leaves `out` untouched. Usable at compile time, so that tables of
// identifiers can be written in their registry form.
template <typename Char>
constexpr bool ParseGuidText(std::basic_string_view<Char> t, GUID& out)
{
    if (t.size() != kGuidTextLength || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' ||
        t[19] != '-' || t[24] != '-')
        return false;
    auto read = [&](std::size_t pos, int nibbles, std::uint64_t& v) {
        v = 0;
        for (int i = 0; i < nibbles; ++i) {
            int h = detail::HexValue(static_cast<std::uint32_t>(t[pos + i]));
            if (h < 0)
                return false;
            v = (v << 4) | static_cast<std::uint64_t>(h);
        }
        return true;
    };
    GUID g{};
    std::uint64_t v = 0;
    if (!read(1, 8, v))
        return false;
    g.Data1 = static_cast<DWORD>(v);
    if (!read(10, 4, v))
        return false;
    g.Data2 = static_cast<WORD>(v);
    if (!read(15, 4, v))
        return false;
    g.Data3 = static_cast<WORD>(v);
    constexpr std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!read(bytePos[i], 2, v))
            return false;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    out = g;
    return true;
}

std::wstring GuidToString(const GUID& guid);
std::string GuidToNarrowString(const GUID& guid);
// Accepts exactly the registry form (either case of hex digits); anything else is
// rejected and leaves `out` untouched.
bool GuidFromString(std::wstring_view text, GUID& out);
bool GuidFromString(std::string_view text, GUID& out);

// The 16-byte form: Data1, Data2, Data3 little-endian, then Data4 as it stands.
void GuidToBytes(const GUID& guid, BYTE out[16]);
GUID GuidFromBytes(const BYTE in[16]);
// The 16-byte form in 26 lower-case base-32 digits ("a"-"z", "2"-"7"): a name
// for the element that holds an identified object where compound files allow
// at most 31 characters (a braced form needs 38).
std::wstring GuidToElementName(const GUID& guid);

struct GuidHash {
    std::size_t operator()(const GUID& g) const noexcept;
};

} // namespace platform

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept { return platform::GuidHash{}(g); }
};

// COM-style text helpers over the same parser and formatter.
// Writes the registry form with its terminator; returns the characters written
// including the terminator, or 0 when cchMax is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
// S_OK, or CO_E_CLASSSTRING for malformed text, E_INVALIDARG for null arguments.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// Text allocated with CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// A new random (version 4) GUID.
HRESULT CoCreateGuid(GUID* guid);
