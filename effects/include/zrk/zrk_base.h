#pragma once

// Identifiers, byte-order marks and the small dump and swap primitives that
// every effect and parameter definition uses.

#include <cstdint>
#include <ostream>

// The 16-byte interchange identifier. Data1..Data3 are held in host order;
// ordering and equality follow the 16 stored bytes.
struct _aafUID_t {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(_aafUID_t) == 16, "identifier must be 16 bytes with no gaps");

// A signed 32-bit numerator followed by a signed 32-bit denominator.
struct ZRKRational {
    std::int32_t numerator;
    std::int32_t denominator;
};

bool operator==(const _aafUID_t& a, const _aafUID_t& b);
bool operator!=(const _aafUID_t& a, const _aafUID_t& b);
bool operator<(const _aafUID_t& a, const _aafUID_t& b);
bool operator>(const _aafUID_t& a, const _aafUID_t& b);

inline constexpr std::uint16_t kZRKByteOrderLittle = 0x4949; // "II"
inline constexpr std::uint16_t kZRKByteOrderBig = 0x4D4D;    // "MM"

std::uint16_t zrkNativeByteOrder();

// Builds an identifier from its written groups.
constexpr _aafUID_t zrkMakeUID(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t a, std::uint8_t b,
                               std::uint8_t c, std::uint8_t d, std::uint8_t e, std::uint8_t f, std::uint8_t g,
                               std::uint8_t h)
{
    return _aafUID_t{d1, d2, d3, {a, b, c, d, e, f, g, h}};
}

void zrkDumpIndent(int count, std::ostream& out);
void zrkDumpUInt8(std::uint8_t value, int indent, std::ostream& out, bool newline);
void zrkDumpInt8(std::int8_t value, int indent, std::ostream& out, bool newline);
void zrkDumpUInt16(std::uint16_t value, int indent, std::ostream& out, bool newline);
void zrkDumpInt16(std::int16_t value, int indent, std::ostream& out, bool newline);
void zrkDumpInt32(std::int32_t value, int indent, std::ostream& out, bool newline);
void zrkDumpUInt32(std::uint32_t value, int indent, std::ostream& out, bool newline);
void zrkDumpDouble(const double& value, int indent, std::ostream& out, bool newline);
void zrkDumpRational(const ZRKRational& value, int indent, std::ostream& out, bool newline);
void zrkDumpWideString(const wchar_t* value, int indent, std::ostream& out, bool newline);
void zrkDumpAUID(const _aafUID_t& value, int indent, std::ostream& out, bool newline);

void zrkSwap16(void* value);
void zrkSwap32(void* value);
void zrkSwap64(void* value);
void zrkSwapRational(void* value);
