/*
 * Describes each kind of effect value by type identifier, stored size and layout, and uses that to
 * convert a value's byte order in place or print it as text. Two tables indexed by the kind give
 * identifier and size, and small unit tables name the multi-byte parts a swap must reverse.
 * Printing works on a zero-filled local copy, swapped there if asked, so the caller's value is
 * never altered. The order of both tables has to follow the enumeration in the header.
 */
#include "zrk/value_types.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr _aafUID_t standardType(std::uint32_t first)
{
    return zrkMakeUID(first, 0x0000, 0x0000, 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01);
}

// Rebuilds an identifier of the public struct type as the type used by the table, field by field,
// so the table can stay a compile-time constant.
constexpr _aafUID_t ownType(const aafUID_t& id)
{
    return zrkMakeUID(id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                      id.Data4[5], id.Data4[6], id.Data4[7]);
}

// Indexed by ZRKValueKind, so a new kind needs its entry here and in kTypeSizes at the same
// position.
constexpr _aafUID_t kTypeIds[kZRKValueKindCount] = {
    standardType(0x03010100), // Rational
    standardType(0x01010300), // UInt32
    standardType(0x01040100), // Boolean
    standardType(0x01010700), // Int32
    standardType(0x01010500), // Int8
    standardType(0x01010200), // UInt16
    standardType(0x01010100), // UInt8
    standardType(0x01010600), // Int16
    ownType(kZRKTypeFloat8),
    zrkMakeUID(0xB8DB4721, 0x128F, 0x4537, 0xB7, 0xB3, 0xC3, 0x90, 0xAD, 0x3E, 0x5B, 0x3F),
    zrkMakeUID(0xC3862313, 0xE622, 0x4F94, 0xAD, 0xA3, 0x25, 0xE6, 0x0E, 0x79, 0x11, 0xDF),
    zrkMakeUID(0x58874946, 0x7379, 0x4399, 0xAD, 0x5D, 0x56, 0x5D, 0xB0, 0xA4, 0xE3, 0x82),
    zrkMakeUID(0x8BC4272E, 0x6BAB, 0x11D3, 0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F),
    zrkMakeUID(0x8BC4272F, 0x6BAB, 0x11D3, 0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F),
    zrkMakeUID(0x8BC42730, 0x6BAB, 0x11D3, 0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F),
    zrkMakeUID(0x8BC42731, 0x6BAB, 0x11D3, 0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F),
    zrkMakeUID(0x8BC42732, 0x6BAB, 0x11D3, 0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F),
    zrkMakeUID(0x8BC42733, 0x6BAB, 0x11D3, 0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F),
    ownType(kZRKTypeGlobalKeyFrame),
    ownType(kZRKTypeBagOfBits),
};

// Bytes a full value takes. 296 is the 40 leading bytes plus 16 points of two doubles, 88 is 40
// plus six doubles, and 68 is a 4-byte count plus 16 colours of 4 bytes. The last kind has no
// fixed size and is entered as 0.
constexpr unsigned int kTypeSizes[kZRKValueKindCount] = {8,   4,  4,  4,  1,  2, 1,  2,  8,  4,
                                                         296, 88, 24, 32, 16, 8, 48, 68, 16, 0};

// Must be no smaller than the largest entry of kTypeSizes, because zrkDumpValue sizes its local
// copy with it.
constexpr unsigned int kLargestFixedSize = 296;
constexpr unsigned int kLevelsAndCurveLead = 40;
constexpr int kColorListCapacity = 16;

// Used as a table index without a range check, so kind must be a real enumerator and not the
// count.
int index(ZRKValueKind kind)
{
    return static_cast<int>(kind);
}

// One multi-byte unit of a composite value that a swap reverses.
struct Unit {
    unsigned int offset;
    unsigned int width; // 2, 4 or 8 bytes
};

// Rationals are two 4-byte units, never one 8-byte unit.
constexpr Unit kPositionUnits[] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}};
constexpr Unit kCropUnits[] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}};
constexpr Unit kScaleUnits[] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}};
constexpr Unit kSpillUnits[] = {{0, 2}, {2, 2}, {4, 2}, {6, 2}};
constexpr Unit kBoundsUnits[] = {{0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4},
                                 {24, 4}, {28, 4}, {32, 4}, {36, 4}, {40, 4}, {44, 4}};
// Only the count is reversed; the colours after it are single bytes and have no byte order.
constexpr Unit kColorListUnits[] = {{0, 4}};
// The fields at 12 and 13 are single bytes and need no unit. The last unit ends at 12, so a value
// of 12 bytes is already converted although the full type takes 16.
constexpr Unit kGlobalKeyFrameUnits[] = {{0, 4}, {4, 4}, {8, 2}, {10, 2}};

// A value shorter than its last unit is left as it is rather than half
// converted; nothing beyond length is ever touched.
void swapUnits(const Unit* units, std::size_t count, unsigned long length, void* value)
{
    // The length test looks at the last unit alone, so every table must be non-empty and list its
    // furthest unit last. For a position the last unit ends at 24: a 20-byte value is left whole.
    const Unit& last = units[count - 1];
    if (length < static_cast<unsigned long>(last.offset) + last.width)
        return;
    auto* bytes = static_cast<unsigned char*>(value);
    for (std::size_t i = 0; i < count; ++i)
        std::reverse(bytes + units[i].offset, bytes + units[i].offset + units[i].width);
}

// The doubles of a levels or curve value follow 40 leading bytes that stay as stored.
void swapDoublesAfterLead(unsigned int size, unsigned long length, void* value)
{
    // Unlike swapUnits, this asks for the full size of the type before touching anything.
    if (length < size)
        return;
    auto* bytes = static_cast<unsigned char*>(value);
    // A levels value of 88 bytes has doubles at 40, 48 and so on to 80, six in all; a curve of 296
    // has 32, the last at 288.
    for (unsigned int offset = kLevelsAndCurveLead; offset + 8 <= size; offset += 8)
        std::reverse(bytes + offset, bytes + offset + 8);
}

// Copies the bytes out instead of casting the pointer, because an offset in a byte array need not
// suit T's alignment. The caller makes sure that offset plus the size of T stays inside the array.
template <typename T> T read(const unsigned char* bytes, unsigned int offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

ZRKRational readRational(const unsigned char* bytes, unsigned int offset)
{
    return ZRKRational{read<std::int32_t>(bytes, offset), read<std::int32_t>(bytes, offset + 4)};
}

// This and the four helpers below write one labelled field on a line of its own. They expect bytes
// in native order, so any swap has to be done before.
void rationalLine(int indent, std::ostream& out, const char* label, const unsigned char* bytes, unsigned int offset)
{
    zrkDumpIndent(indent, out);
    out << label;
    zrkDumpRational(readRational(bytes, offset), indent, out, true);
}

void int32Line(int indent, std::ostream& out, const char* label, const unsigned char* bytes, unsigned int offset)
{
    zrkDumpIndent(indent, out);
    out << label;
    zrkDumpInt32(read<std::int32_t>(bytes, offset), indent, out, true);
}

void int16Line(int indent, std::ostream& out, const char* label, const unsigned char* bytes, unsigned int offset)
{
    zrkDumpIndent(indent, out);
    out << label;
    zrkDumpInt16(read<std::int16_t>(bytes, offset), indent, out, true);
}

void uint8Line(int indent, std::ostream& out, const char* label, const unsigned char* bytes, unsigned int offset)
{
    zrkDumpIndent(indent, out);
    out << label;
    zrkDumpUInt8(bytes[offset], indent, out, true);
}

void doubleLine(int indent, std::ostream& out, const char* label, const unsigned char* bytes, unsigned int offset)
{
    zrkDumpIndent(indent, out);
    out << label;
    zrkDumpDouble(read<double>(bytes, offset), indent, out, true);
}

// The labels stand in stored order, since the index alone picks the offset: label 0 reads at 40,
// label 5 at 80.
void dumpLevels(int indent, std::ostream& out, const unsigned char* bytes)
{
    static const char* const labels[] = {"black_in_point: ", "black_out_point: ", "grey_in_point: ",
                                         "grey_out_point: ", "white_in_point: ",  "white_out_point: "};
    for (unsigned int i = 0; i < 6; ++i)
        doubleLine(indent, out, labels[i], bytes, kLevelsAndCurveLead + 8 * i);
}

void dumpCurve(int indent, std::ostream& out, const unsigned char* bytes)
{
    for (unsigned int i = 0; i < 16; ++i) {
        // Each point is an input double followed by its output double. Point 0 starts at 40 and
        // point 15 at 280, whose second double ends exactly at 296.
        const unsigned int at = kLevelsAndCurveLead + 16 * i;
        zrkDumpIndent(indent, out);
        out << "Pt" << i << " In: ";
        zrkDumpDouble(read<double>(bytes, at), indent, out, false);
        out << " Out: ";
        zrkDumpDouble(read<double>(bytes, at + 8), indent, out, true);
    }
}

void dumpColorList(int indent, std::ostream& out, const unsigned char* bytes)
{
    const int inner = indent + 1;
    const std::int32_t count = read<std::int32_t>(bytes, 0);
    zrkDumpIndent(inner, out);
    out << "nColors: ";
    zrkDumpInt32(count, inner, out, true);
    // The count prints as stored, but no more than 16 entries are read, as the value holds no
    // more: a count of 20 prints nColors: 20 and then 16 colours. A negative count prints no
    // entry.
    const int shown = std::min<std::int32_t>(count, kColorListCapacity);
    for (int i = 0; i < shown; ++i) {
        const unsigned char* entry = bytes + 4 + 4 * i;
        zrkDumpIndent(inner, out);
        out << "[" << i << "]: { hue: " << unsigned(entry[0]) << ", sat: " << unsigned(entry[1])
            << ", lum: " << unsigned(entry[2]) << ", dep: " << unsigned(entry[3]) << " } " << std::endl;
    }
}

} // namespace

// The reference points into a constant table, so it stays valid for the life of the program.
const _aafUID_t& zrkValueTypeId(ZRKValueKind kind)
{
    return kTypeIds[index(kind)];
}

unsigned int zrkValueTypeSize(ZRKValueKind kind)
{
    return kTypeSizes[index(kind)];
}

// Converts a composite value in place; reversing twice restores it. Simple kinds such as Int32 or
// Rational have no case and pass through unchanged even with swap set. length is what the caller
// really holds, and a value too short for its layout is left alone.
void zrkSwapValue(ZRKValueKind kind, unsigned long length, void* value, bool swap)
{
    if (!swap || value == nullptr)
        return;
    switch (kind) {
    case ZRKValueKind::Position: swapUnits(kPositionUnits, std::size(kPositionUnits), length, value); break;
    case ZRKValueKind::Crop: swapUnits(kCropUnits, std::size(kCropUnits), length, value); break;
    case ZRKValueKind::Scale: swapUnits(kScaleUnits, std::size(kScaleUnits), length, value); break;
    case ZRKValueKind::SpillSuppression: swapUnits(kSpillUnits, std::size(kSpillUnits), length, value); break;
    case ZRKValueKind::Bounds: swapUnits(kBoundsUnits, std::size(kBoundsUnits), length, value); break;
    case ZRKValueKind::ColorList: swapUnits(kColorListUnits, std::size(kColorListUnits), length, value); break;
    case ZRKValueKind::GlobalKeyFrame:
        swapUnits(kGlobalKeyFrameUnits, std::size(kGlobalKeyFrameUnits), length, value);
        break;
    case ZRKValueKind::Levels:
    case ZRKValueKind::Curve: swapDoublesAfterLead(zrkValueTypeSize(kind), length, value); break;
    default: break;
    }
}

// Prints one value, taking at most the size of its type. Simple kinds print and return from the
// first switch; levels and curves are swapped there too. The remaining composites leave it, are
// swapped together and print from the second switch.
void zrkDumpValue(ZRKValueKind kind, int indent, std::ostream& out, unsigned long length, const void* value, bool swap)
{
    const unsigned int size = zrkValueTypeSize(kind);
    unsigned char copy[kLargestFixedSize] = {};
    // A short value reads as if padded with zeros and a long one is cut to the type's size; a null
    // value prints as all zeros. An empty Rational thus shows { 0, 0 } and a quotient that is not
    // a number.
    const unsigned long taken = value ? std::min<unsigned long>(length, size) : 0;
    if (taken > 0)
        std::memcpy(copy, value, taken);

    switch (kind) {
    case ZRKValueKind::Rational:
        zrkDumpIndent(indent, out);
        zrkDumpRational(readRational(copy, 0), indent, out, true);
        return;
    case ZRKValueKind::UInt32:
        zrkDumpIndent(indent, out);
        zrkDumpUInt32(read<std::uint32_t>(copy, 0), indent, out, true);
        return;
    // A Boolean here is a 4-byte integer and prints as its number.
    case ZRKValueKind::Boolean:
    case ZRKValueKind::Int32:
        zrkDumpIndent(indent, out);
        zrkDumpInt32(read<std::int32_t>(copy, 0), indent, out, true);
        return;
    case ZRKValueKind::Int8:
        zrkDumpIndent(indent, out);
        zrkDumpInt8(static_cast<std::int8_t>(copy[0]), indent, out, true);
        return;
    case ZRKValueKind::UInt16:
        zrkDumpIndent(indent, out);
        zrkDumpUInt16(read<std::uint16_t>(copy, 0), indent, out, true);
        return;
    case ZRKValueKind::Levels:
        // The swap is given size, not length: the copy always has its full size, so the doubles of
        // a short value are still converted.
        zrkSwapValue(kind, size, copy, swap);
        zrkDumpIndent(indent, out);
        dumpLevels(indent, out, copy);
        return;
    case ZRKValueKind::Curve:
        zrkSwapValue(kind, size, copy, swap);
        zrkDumpIndent(indent, out);
        dumpCurve(indent, out, copy);
        return;
    default: break;
    }

    // The composite values are dumped from a copy of the type's full size,
    // swapped as a whole value would be.
    zrkSwapValue(kind, size, copy, swap);
    switch (kind) {
    case ZRKValueKind::Position:
        rationalLine(indent, out, "pos: ", copy, 0);
        rationalLine(indent, out, "floor: ", copy, 8);
        rationalLine(indent, out, "ceiling: ", copy, 16);
        break;
    case ZRKValueKind::Crop:
    // A bounds value begins with the same four rationals as a crop, bytes 0 to 31, and adds four
    // integers from 32 on.
    case ZRKValueKind::Bounds:
        rationalLine(indent, out, "top: ", copy, 0);
        rationalLine(indent, out, "left: ", copy, 8);
        rationalLine(indent, out, "bottom: ", copy, 16);
        rationalLine(indent, out, "right: ", copy, 24);
        if (kind == ZRKValueKind::Bounds) {
            int32Line(indent, out, "Lvl2Xscale: ", copy, 32);
            int32Line(indent, out, "Lvl2Yscale: ", copy, 36);
            int32Line(indent, out, "Lvl2Xpos: ", copy, 40);
            int32Line(indent, out, "Lvl2Ypos: ", copy, 44);
        }
        break;
    case ZRKValueKind::Scale:
        rationalLine(indent, out, "xScale: ", copy, 0);
        rationalLine(indent, out, "yScale: ", copy, 8);
        break;
    case ZRKValueKind::SpillSuppression:
        int16Line(indent, out, "secondGain: ", copy, 0);
        int16Line(indent, out, "spillGain: ", copy, 2);
        int16Line(indent, out, "secondSoft: ", copy, 4);
        int16Line(indent, out, "spillSoft: ", copy, 6);
        break;
    case ZRKValueKind::ColorList: dumpColorList(indent, out, copy); break;
    case ZRKValueKind::GlobalKeyFrame:
        int32Line(indent, out, "kfCurrent: ", copy, 0);
        int32Line(indent, out, "kfSmooth: ", copy, 4);
        int16Line(indent, out, "colorItem: ", copy, 8);
        int16Line(indent, out, "quality: ", copy, 10);
        uint8Line(indent, out, "reverseMode: ", copy, 12);
        uint8Line(indent, out, "ScalesDetached: ", copy, 13);
        break;
    default:
        // UInt8, Int16, double and colour entry exist only as fields, which
        // write nothing; the user parameter belongs to its effect.
        break;
    }
}
