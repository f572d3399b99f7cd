/*
 * Basic services for the other effect code: comparing identifiers, finding the machine's byte
 * order, printing single values to a stream and reversing bytes in place. The printers share one
 * shape, where the indent argument is accepted but unused and the last flag says whether to end
 * the line. Callers write the indentation themselves beforehand.
 */
#include "zrk/zrk_base.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// Compares the bytes as they lie in memory, which needs a type without padding. The order serves
// sorting but is not numeric: on a little-endian machine 0x0100 is stored as 00 01 and sorts
// before 0x0001, stored as 01 00.
int compareStored(const _aafUID_t& a, const _aafUID_t& b)
{
    return std::memcmp(&a, &b, sizeof(_aafUID_t));
}

void reverseBytes(void* value, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(value);
    std::reverse(bytes, bytes + count);
}

void endLine(std::ostream& out, bool newline)
{
    // Without the newline the line stays open, which lets a caller put two values on it. endl also
    // flushes the stream.
    if (newline)
        out << std::endl;
}

} // namespace

bool operator==(const _aafUID_t& a, const _aafUID_t& b)
{
    return compareStored(a, b) == 0;
}
bool operator!=(const _aafUID_t& a, const _aafUID_t& b)
{
    return compareStored(a, b) != 0;
}
bool operator<(const _aafUID_t& a, const _aafUID_t& b)
{
    return compareStored(a, b) < 0;
}
bool operator>(const _aafUID_t& a, const _aafUID_t& b)
{
    return compareStored(a, b) > 0;
}

std::uint16_t zrkNativeByteOrder()
{
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    // The number 1 keeps its set bit in the first byte only on a little-endian machine.
    std::memcpy(&first, &probe, 1);
    return first == 1 ? kZRKByteOrderLittle : kZRKByteOrderBig;
}

void zrkDumpIndent(int count, std::ostream& out)
{
    for (int i = 0; i < count; ++i)
        out << ' ';
}

void zrkDumpUInt8(std::uint8_t value, int, std::ostream& out, bool newline)
{
    // Streamed uncast, an 8-bit value would print as a character: 65 would show as A.
    out << static_cast<unsigned>(value);
    endLine(out, newline);
}

void zrkDumpInt8(std::int8_t value, int, std::ostream& out, bool newline)
{
    out << static_cast<int>(value);
    endLine(out, newline);
}

void zrkDumpUInt16(std::uint16_t value, int, std::ostream& out, bool newline)
{
    out << static_cast<unsigned>(value);
    endLine(out, newline);
}

void zrkDumpInt16(std::int16_t value, int, std::ostream& out, bool newline)
{
    out << static_cast<int>(value);
    endLine(out, newline);
}

void zrkDumpInt32(std::int32_t value, int, std::ostream& out, bool newline)
{
    out << value;
    endLine(out, newline);
}

void zrkDumpUInt32(std::uint32_t value, int, std::ostream& out, bool newline)
{
    out << value;
    endLine(out, newline);
}

void zrkDumpDouble(const double& value, int, std::ostream& out, bool newline)
{
    out << value;
    endLine(out, newline);
}

void zrkDumpRational(const ZRKRational& value, int, std::ostream& out, bool newline)
{
    // The quotient is deliberately unguarded: a zero denominator shows as an
    // infinity or not-a-number, which is what a diagnostic reader wants to see.
    const double quotient = static_cast<double>(value.numerator) / static_cast<double>(value.denominator);
    out << "{ " << value.numerator << ", " << value.denominator << " } " << quotient;
    endLine(out, newline);
}

void zrkDumpWideString(const wchar_t* value, int, std::ostream& out, bool newline)
{
    // A null string writes no text, though the line is still ended if asked.
    if (value) {
        const std::size_t length = std::wcslen(value);
        // Room for the longest form of each character in the current locale, plus the terminator.
        const std::size_t capacity = (length + 1) * MB_CUR_MAX;
        auto buffer = std::make_unique<char[]>(capacity);
        std::mbstate_t state{};
        std::size_t used = 0;
        for (std::size_t i = 0; i < length; ++i) {
            char unit[MB_LEN_MAX];
            std::size_t n = std::wcrtomb(unit, value[i], &state);
            if (n == static_cast<std::size_t>(-1)) {
                // After a failed conversion the shift state is unspecified, so it starts afresh;
                // the character becomes a question mark and the rest is still converted.
                state = std::mbstate_t{};
                unit[0] = '?';
                n = 1;
            }
            // Stopping at equality keeps one byte free for the terminator.
            if (used + n >= capacity)
                break;
            std::memcpy(buffer.get() + used, unit, n);
            used += n;
        }
        buffer[used] = '\0';
        out << buffer.get();
    }
    endLine(out, newline);
}

void zrkDumpAUID(const _aafUID_t&, int, std::ostream& out, bool newline)
{
    out << "AUID: TBD";
    endLine(out, newline);
}

void zrkSwap16(void* value)
{
    reverseBytes(value, 2);
}
void zrkSwap32(void* value)
{
    reverseBytes(value, 4);
}
void zrkSwap64(void* value)
{
    reverseBytes(value, 8);
}

// Each half is reversed on its own. For 1/2 stored as 00 00 00 01 00 00 00 02 this gives 01 00 00
// 00 02 00 00 00; reversing all eight bytes as zrkSwap64 does would also exchange numerator and
// denominator.
void zrkSwapRational(void* value)
{
    auto* bytes = static_cast<unsigned char*>(value);
    reverseBytes(bytes, 4);
    reverseBytes(bytes + 4, 4);
}
