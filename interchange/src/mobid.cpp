/*
 * Builds, converts, compares and prints mob identifiers. Most constructors start from a default
 * identifier and then overwrite the material GUID, or the part of it that holds the major and
 * minor numbers. That pair lives in Data1 to Data3, and the OMF conversions, the truth test and
 * the generator all work through it. Text is accepted in the long hexadecimal form that GetString
 * prints or as three decimal numbers as GetOMFString prints them. Generated identifiers take their
 * pair from one process-wide atomic counter, seeded on first use.
 */
#include "tessel/mobid.h"

#include "hex_digit.h"

#include <platform/com.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

bool operator==(const tagHJUMID& a, const tagHJUMID& b)
{
    for (int i = 0; i < 12; ++i)
        if (a.SMPTELabel[i] != b.SMPTELabel[i])
            return false;
    return a.length == b.length && a.instanceHigh == b.instanceHigh && a.instanceMid == b.instanceMid &&
           a.instanceLow == b.instanceLow && a.material == b.material;
}

namespace HJ {
namespace {

constexpr BYTE kDefaultLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};
constexpr BYTE kGeneratedLabel[12] = {0x06, 0x0C, 0x2B, 0x34, 0x02, 0x05, 0x11, 0x01, 0x01, 0x04, 0x10, 0x00};
constexpr BYTE kUmidLength = 0x13;
constexpr std::int32_t kOmfPrefix = 42;
// Bytes 24-31; the last two carry the OMF prefix: (42 & 7F), 80 | (42 >> 7).
constexpr BYTE kMaterialTail[8] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80};

// Leaves the instance bytes and Data1 to Data3 zero, so the result has major and minor 0 and tests
// false until numbers are set.
tagHJUMID defaultId(const BYTE (&label)[12])
{
    tagHJUMID id{};
    for (int i = 0; i < 12; ++i)
        id.SMPTELabel[i] = label[i];
    id.length = kUmidLength;
    for (int i = 0; i < 8; ++i)
        id.material.Data4[i] = kMaterialTail[i];
    return id;
}

// The AAF mob identifier and our record hold the same fields; copied field by field.
template <typename From, typename To> void copyUmid(const From& from, To& to)
{
    for (int i = 0; i < 12; ++i)
        to.SMPTELabel[i] = from.SMPTELabel[i];
    to.length = from.length;
    to.instanceHigh = from.instanceHigh;
    to.instanceMid = from.instanceMid;
    to.instanceLow = from.instanceLow;
    to.material = from.material;
}

// `digits` hexadecimal characters at pos; false when one is not a hex digit.
bool readHex(const wchar_t* text, std::size_t pos, int digits, std::uint32_t& out)
{
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigitValue(text[pos + static_cast<std::size_t>(i)]);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    // Reached only when all the digits were valid, so a failed read leaves the caller's value as
    // it was.
    out = v;
    return true;
}

bool readByte(const wchar_t* text, std::size_t pos, BYTE& out)
{
    std::uint32_t v = 0;
    if (!readHex(text, pos, 2, v))
        return false;
    out = static_cast<BYTE>(v);
    return true;
}

// The 68-character form, field by field at the positions GetString writes.
bool parseHexForm(const wchar_t* text, tagHJUMID& id)
{
    // Each byte takes two characters: label byte i starts at 2 * i, so the last one ends at 23 and
    // the length byte sits at 24. The reads run up to position 67, so the caller must have checked
    // for 68 characters.
    for (int i = 0; i < 12; ++i)
        if (!readByte(text, 2 * static_cast<std::size_t>(i), id.SMPTELabel[i]))
            return false;
    std::uint32_t data1 = 0, data2 = 0, data3 = 0;
    if (!readByte(text, 24, id.length) || !readByte(text, 27, id.instanceHigh) || !readByte(text, 29, id.instanceMid) ||
        !readByte(text, 31, id.instanceLow) || !readHex(text, 34, 8, data1) || !readHex(text, 42, 4, data2) ||
        !readHex(text, 46, 4, data3))
        return false;
    id.material.Data1 = data1;
    id.material.Data2 = static_cast<WORD>(data2);
    id.material.Data3 = static_cast<WORD>(data3);
    for (int i = 0; i < 6; ++i)
        if (!readByte(text, 51 + 2 * static_cast<std::size_t>(i), id.material.Data4[i]))
            return false;
    return readByte(text, 64, id.material.Data4[6]) && readByte(text, 66, id.material.Data4[7]);
}

// One signed decimal number in the manner of "%ld": white space, a sign, digits.
// Returns the position after it, or npos when there are no digits.
std::size_t readDecimal(const std::wstring& text, std::size_t pos, long long& out)
{
    while (pos < text.size() && std::iswspace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-'))
        negative = text[pos++] == L'-';
    const std::size_t start = pos;
    unsigned long long v = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        // Stops growing once v reaches 2^40, which keeps the multiplication far from overflow
        // while any 32-bit number is still read exactly. Further digits are skipped but still
        // consumed, so the separator after them is found.
        if (v < (1ull << 40))
            v = v * 10 + static_cast<unsigned>(text[pos] - L'0');
        ++pos;
    }
    if (pos == start)
        return std::wstring::npos;
    out = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return pos;
}

// "%ld<sep>%ld<sep>%ld": as many numbers as can be read; the rest stay 0.
void parseOmfForm(const std::wstring& text, wchar_t sep, long long numbers[3])
{
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // Stopping early keeps what was read: "42.5" gives 42, 5 and 0.
            if (pos >= text.size() || text[pos] != sep)
                return;
            ++pos;
        }
        pos = readDecimal(text, pos, numbers[i]);
        if (pos == std::wstring::npos)
            return;
    }
}

// Process-wide source of the generated numbers: a random 64-bit start drawn
// once per process (again in a forked child, which would otherwise repeat its
// parent's numbers) and an atomic step of one per identifier. Identifiers of
// one process never repeat; those of two processes or machines meet only if
// their random starts fall within the number of identifiers made of each other.
std::atomic<ULONGLONG> g_nextNumber{0};
std::once_flag g_seedOnce;

// Spreads nearby inputs far apart. Each xor-shift and each multiplication by an odd constant can
// be undone in 64 bits, so different inputs give different results.
ULONGLONG splitMix(ULONGLONG x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

ULONGLONG randomStart()
{
    GUID g{};
    if (SUCCEEDED(CoCreateGuid(&g))) {
        // Data1 and Data4[2..5] carry no version or variant bits.
        return (static_cast<ULONGLONG>(g.Data1) << 32) | (static_cast<ULONGLONG>(g.Data4[2]) << 24) |
               (static_cast<ULONGLONG>(g.Data4[3]) << 16) | (static_cast<ULONGLONG>(g.Data4[4]) << 8) | g.Data4[5];
    }
    // No kernel random source: mix the clock, the process and an address.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ULONGLONG x = static_cast<ULONGLONG>(ts.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(ts.tv_nsec);
    x ^= static_cast<ULONGLONG>(getpid()) << 40;
    x ^= reinterpret_cast<std::uintptr_t>(&g);
    return splitMix(x);
}

void reseed()
{
    g_nextNumber.store(randomStart());
}

ULONGLONG nextNumber()
{
    // Threads arriving together wait until the seed is stored, so none takes a number from the
    // unseeded counter. The fork handler is registered here too, and therefore once; as the third
    // argument it runs in the child.
    std::call_once(g_seedOnce, [] {
        reseed();
        pthread_atfork(nullptr, nullptr, reseed);
    });
    // Returns the value before the step, so the first identifier uses the random start itself and
    // no two threads get the same number.
    return g_nextNumber.fetch_add(1);
}

} // namespace

MobID::MobID(DataType) : m_id(defaultId(kDefaultLabel))
{
}

MobID::MobID(const _aafMobID_t& id) : m_id{}
{
    *this = id;
}

MobID::MobID(const tagHJUMID& id) : m_id(id)
{
}

MobID::MobID(const omfUID_t& id) : m_id(defaultId(kDefaultLabel))
{
    setMajorMinor(id.major, id.minor);
}

MobID::MobID(ULONG minor) : m_id(defaultId(kDefaultLabel))
{
    setMajorMinor(0, minor);
}

MobID::MobID(ULONG major, ULONG minor) : m_id(defaultId(kDefaultLabel))
{
    setMajorMinor(major, minor);
}

// The unnamed first number is ignored, so the result equals that of the two-number constructor.
MobID::MobID(LONG, ULONG major, ULONG minor) : m_id(defaultId(kDefaultLabel))
{
    setMajorMinor(major, minor);
}

MobID::MobID(const GUID& material) : m_id(defaultId(kDefaultLabel))
{
    // Replaces the whole GUID, including the default tail, so GetMajor and GetMinor then read
    // whatever the given GUID holds.
    m_id.material = material;
}

MobID::MobID(const wchar_t* text) : m_id(defaultId(kDefaultLabel))
{
    if (!text)
        return;
    const std::wstring t(text);
    if (t.size() == 68 && t[26] == L'-') {
        // Parsed into a copy because parseHexForm can fail with some fields already overwritten.
        // Text of this shape that fails keeps the default identifier and is not tried as decimal
        // numbers.
        tagHJUMID parsed = m_id;
        if (parseHexForm(t.c_str(), parsed))
            m_id = parsed;
        return;
    }
    // A dot anywhere wins over a dash, and text with neither keeps the default identifier.
    const wchar_t sep = t.find(L'.') != std::wstring::npos ? L'.' : (t.find(L'-') != std::wstring::npos ? L'-' : 0);
    if (!sep)
        return;
    long long numbers[3] = {0, 0, 0};
    parseOmfForm(t, sep, numbers);
    // The first number is read but not used: "42.5.7" and "1.5.7" both give major 5 and minor 7. A
    // negative number wraps when cast, so -1 becomes the largest ULONG.
    setMajorMinor(static_cast<ULONG>(numbers[1]), static_cast<ULONG>(numbers[2]));
}

MobID& MobID::operator=(const _aafMobID_t& id)
{
    copyUmid(id, m_id);
    return *this;
}

MobID& MobID::operator=(const tagHJUMID& id)
{
    m_id = id;
    return *this;
}

MobID& MobID::operator=(const omfUID_t& id)
{
    // Resets the label, instance bytes and GUID tail as well, so nothing of the old identifier
    // survives.
    m_id = defaultId(kDefaultLabel);
    setMajorMinor(id.major, id.minor);
    return *this;
}

MobID::operator _aafMobID_t() const
{
    _aafMobID_t id{};
    copyUmid(m_id, id);
    return id;
}

// Writes the fixed prefix 42, because the prefix of an omfUID_t is not kept when one is converted
// to a MobID.
MobID::operator omfUID_t() const
{
    return omfUID_t{kOmfPrefix, GetMajor(), GetMinor()};
}

// Looks only at the major and minor numbers: an identifier with a label or GUID tail but zeros in
// Data1 to Data3 still tests false.
MobID::operator bool() const
{
    return GetMajor() != 0 || GetMinor() != 0;
}

ULONG MobID::GetMinor() const
{
    return static_cast<ULONG>(m_id.material.Data2) | (static_cast<ULONG>(m_id.material.Data3) << 16);
}

// Splits minor across two 16-bit fields, low half first: 0x00012345 puts 0x2345 in Data2 and
// 0x0001 in Data3. GetMinor joins them in the same order, so the two must change together.
void MobID::setMajorMinor(ULONG major, ULONG minor)
{
    m_id.material.Data1 = major;
    m_id.material.Data2 = static_cast<WORD>(minor & 0xFFFF);
    m_id.material.Data3 = static_cast<WORD>(minor >> 16);
}

// Puts a zero and the three instance bytes ahead of the label, unlike the order in the identifier
// itself. The length byte is left out, and out must have room for 16 bytes.
void MobID::GetMobIDSMPTELabel(unsigned char out[16]) const
{
    if (!out)
        return;
    out[0] = 0;
    out[1] = m_id.instanceHigh;
    out[2] = m_id.instanceMid;
    out[3] = m_id.instanceLow;
    for (int i = 0; i < 12; ++i)
        out[4 + i] = m_id.SMPTELabel[i];
}

std::wstring MobID::GetString() const
{
    const tagHJUMID& u = m_id;
    const auto& d = u.material.Data4;
    wchar_t buffer[80];
    // Gives 68 characters: groups of 26, 6, 16, 12 and 4 digits with four dashes. The text
    // constructor tests that length and reads fixed positions, so any change here must be matched
    // in parseHexForm.
    std::swprintf(buffer, 80,
                  L"%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x-%02x%02x%02x-%08x%04x%04x-"
                  L"%02x%02x%02x%02x%02x%02x-%02x%02x",
                  u.SMPTELabel[0], u.SMPTELabel[1], u.SMPTELabel[2], u.SMPTELabel[3], u.SMPTELabel[4], u.SMPTELabel[5],
                  u.SMPTELabel[6], u.SMPTELabel[7], u.SMPTELabel[8], u.SMPTELabel[9], u.SMPTELabel[10],
                  u.SMPTELabel[11], u.length, u.instanceHigh, u.instanceMid, u.instanceLow, u.material.Data1,
                  u.material.Data2, u.material.Data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    return buffer;
}

std::wstring MobID::GetGUIDString() const
{
    return platform::GuidToString(m_id.material);
}

std::wstring MobID::GetOMFString() const
{
    wchar_t buffer[48];
    // Pads both numbers to ten digits, enough for any 32-bit value: major 5 and minor 7 give
    // "42-0000000005-0000000007", which the text constructor reads back to the same pair.
    std::swprintf(buffer, 48, L"%d-%010u-%010u", kOmfPrefix, GetMajor(), GetMinor());
    return buffer;
}

void MobID::GenerateUnique()
{
    const ULONGLONG n = nextNumber();
    // Must come before setMajorMinor, since it overwrites the whole identifier. The counter's high
    // half becomes major and its low half minor.
    m_id = defaultId(kGeneratedLabel);
    setMajorMinor(static_cast<ULONG>(n >> 32), static_cast<ULONG>(n));
}

// Orders by label, length and instance bytes, first difference deciding, and by the material GUID
// only when all 16 are equal. These are the same fields that the equality operator compares.
bool MobID::operator<(const MobID& other) const
{
    const BYTE a[16] = {m_id.SMPTELabel[0], m_id.SMPTELabel[1], m_id.SMPTELabel[2],  m_id.SMPTELabel[3],
                        m_id.SMPTELabel[4], m_id.SMPTELabel[5], m_id.SMPTELabel[6],  m_id.SMPTELabel[7],
                        m_id.SMPTELabel[8], m_id.SMPTELabel[9], m_id.SMPTELabel[10], m_id.SMPTELabel[11],
                        m_id.length,        m_id.instanceHigh,  m_id.instanceMid,    m_id.instanceLow};
    const tagHJUMID& o = other.m_id;
    const BYTE b[16] = {o.SMPTELabel[0], o.SMPTELabel[1], o.SMPTELabel[2],  o.SMPTELabel[3],
                        o.SMPTELabel[4], o.SMPTELabel[5], o.SMPTELabel[6],  o.SMPTELabel[7],
                        o.SMPTELabel[8], o.SMPTELabel[9], o.SMPTELabel[10], o.SMPTELabel[11],
                        o.length,        o.instanceHigh,  o.instanceMid,    o.instanceLow};
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return m_id.material < o.material;
}

} // namespace HJ
