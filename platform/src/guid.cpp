/*
 * Converts GUIDs to and from text, bytes and short names, hashes them and creates random ones. A
 * single template writes the braced text for narrow and wide strings, and both string parsers pass
 * their input to ParseGuidText. The byte form has a fixed order that does not depend on the host;
 * the hash, the element name and random creation build on it. The COM-style functions at the end
 * wrap these helpers and add argument checks and result codes.
 */
#include "platform/guid.h"
#include "platform/com.h"

#include <cerrno>
#include <sys/random.h>

namespace platform {
namespace {

// Writes 38 characters and no terminator, so the caller must provide the room and add any
// terminator itself.
template <typename Char>
void format(const GUID& g, Char* out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // Emits the highest nibble first and keeps leading zeros: 0x1F with 4 nibbles gives 001F.
    auto put = [&](std::uint64_t v, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i)
            *out++ = static_cast<Char>(digits[(v >> (i * 4)) & 0xF]);
    };
    *out++ = '{';
    put(g.Data1, 8);
    *out++ = '-';
    put(g.Data2, 4);
    *out++ = '-';
    put(g.Data3, 4);
    *out++ = '-';
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    *out++ = '}';
}

} // namespace

std::wstring GuidToString(const GUID& guid)
{
    std::wstring s(kGuidTextLength, L' ');
    format(guid, s.data());
    return s;
}

std::string GuidToNarrowString(const GUID& guid)
{
    std::string s(kGuidTextLength, ' ');
    format(guid, s.data());
    return s;
}

bool GuidFromString(std::wstring_view text, GUID& out) { return ParseGuidText(text, out); }
bool GuidFromString(std::string_view text, GUID& out) { return ParseGuidText(text, out); }

// The first three fields go out lowest byte first, so Data1 0x00112233 becomes 33 22 11 00; Data4
// keeps its order. GuidFromBytes must stay the exact inverse.
void GuidToBytes(const GUID& g, BYTE out[16])
{
    out[0] = static_cast<BYTE>(g.Data1);
    out[1] = static_cast<BYTE>(g.Data1 >> 8);
    out[2] = static_cast<BYTE>(g.Data1 >> 16);
    out[3] = static_cast<BYTE>(g.Data1 >> 24);
    out[4] = static_cast<BYTE>(g.Data2);
    out[5] = static_cast<BYTE>(g.Data2 >> 8);
    out[6] = static_cast<BYTE>(g.Data3);
    out[7] = static_cast<BYTE>(g.Data3 >> 8);
    for (int i = 0; i < 8; ++i)
        out[8 + i] = g.Data4[i];
}

GUID GuidFromBytes(const BYTE in[16])
{
    GUID g{};
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit after a shift by 24.
    g.Data1 = static_cast<DWORD>(in[0]) | static_cast<DWORD>(in[1]) << 8 | static_cast<DWORD>(in[2]) << 16 |
              static_cast<DWORD>(in[3]) << 24;
    g.Data2 = static_cast<WORD>(in[4] | in[5] << 8);
    g.Data3 = static_cast<WORD>(in[6] | in[7] << 8);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = in[8 + i];
    return g;
}

// Base 32, 5 bits per character from the highest bit down: 128 bits give 25 full characters and
// one for the last 3 bits, 26 in all.
std::wstring GuidToElementName(const GUID& guid)
{
    static constexpr wchar_t kDigits[] = L"abcdefghijklmnopqrstuvwxyz234567";
    BYTE bytes[16];
    GuidToBytes(guid, bytes);
    std::wstring name;
    unsigned buffer = 0;
    int bits = 0;
    for (BYTE byte : bytes) {
        // Bits already used drift off the top of `buffer`; at most 12 low bits still matter, and
        // the mask with 31 hides the rest.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            name.push_back(kDigits[(buffer >> bits) & 31]);
        }
    }
    // The 3 bits left over are shifted up by 2, so the last character is padded with zero bits.
    if (bits > 0)
        name.push_back(kDigits[(buffer << (5 - bits)) & 31]);
    return name;
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept
{
    BYTE b[16];
    // Hashing the byte form gives equal GUIDs equal hashes.
    GuidToBytes(g, b);
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (BYTE x : b) {
        h ^= x;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

} // namespace platform

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax)
{
    // `cchMax` counts characters including the terminator, as does the return value; 0 means
    // nothing was written.
    if (!buffer || cchMax < static_cast<int>(platform::kGuidTextLength + 1))
        return 0;
    platform::format(guid, buffer);
    buffer[platform::kGuidTextLength] = L'\0';
    return static_cast<int>(platform::kGuidTextLength + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    if (!text || !clsid)
        return E_INVALIDARG;
    return platform::GuidFromString(std::wstring_view(text), *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) { return CLSIDFromString(text, iid); }

// On success the caller owns the string and releases it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    if (!text)
        return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((platform::kGuidTextLength + 1) * sizeof(OLECHAR)));
    if (!*text)
        return E_OUTOFMEMORY;
    StringFromGUID2(clsid, *text, static_cast<int>(platform::kGuidTextLength + 1));
    return S_OK;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

HRESULT CoCreateGuid(GUID* guid)
{
    if (!guid)
        return E_INVALIDARG;
    BYTE bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues until 16 have arrived.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return E_FAIL;
        }
        got += static_cast<std::size_t>(n);
    }
    GUID g = platform::GuidFromBytes(bytes);
    // Sets the version to 4 and, below, the RFC 4122 variant: 0xABCD becomes 0x4BCD and a Data4[0]
    // of 0xFF becomes 0xBF. The other 122 bits stay random.
    g.Data3 = static_cast<WORD>((g.Data3 & 0x0FFF) | 0x4000);
    g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
    *guid = g;
    return S_OK;
}
