#pragma once

// The value types of effect parameters: their identifiers, sizes, how a value
// is written as diagnostic text and which of its units are byte-swapped.

#include "zrk/zrk_base.h"

#include <aafsdk/aaf_types.h>

#include <cstddef>

enum class ZRKValueKind {
    Rational,
    UInt32,
    Boolean,
    Int32,
    Int8,
    UInt16,
    UInt8,
    Int16,
    Double,
    ColorEntry,
    Curve,
    Levels,
    Position,
    Crop,
    Scale,
    SpillSuppression,
    Bounds,
    ColorList,
    GlobalKeyFrame,
    UserParam,
};

inline constexpr int kZRKValueKindCount = 20;

// The vendor types of global key-frame data and of opaque user parameters (raw
// bytes), in the interchange AUID form: the interchange container registers
// them in the dictionary of every file it opens.
inline constexpr aafUID_t kZRKTypeGlobalKeyFrame = {
    0x09997778, 0x960E, 0x11D3, {0xA0, 0x4E, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
inline constexpr aafUID_t kZRKTypeBagOfBits = {
    0xCCAA73D1, 0xF538, 0x11D3, {0xA0, 0x81, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
// The vendor type of 8-byte floating-point values.
inline constexpr aafUID_t kZRKTypeFloat8 = {
    0x4A91D003, 0x000F, 0x49E7, {0xA3, 0xA6, 0x8F, 0x6B, 0x75, 0x9F, 0xDD, 0x9A}};

// The type's identifier and its size in bytes (0 for the opaque user parameter).
const _aafUID_t& zrkValueTypeId(ZRKValueKind kind);
unsigned int zrkValueTypeSize(ZRKValueKind kind);

// Writes a value of length bytes as its type's dump: at most the type's size is
// read, missing bytes read as zero and the caller's bytes never change. With
// swap set, composite, levels and curve values are reversed in the copy first.
// Writes nothing for the field-only types and the user parameter.
void zrkDumpValue(ZRKValueKind kind, int indent, std::ostream& out, unsigned long length, const void* value, bool swap);

// Reverses, when swap is set, each multi-byte unit of the value that lies
// wholly within the first length bytes. Scalar types are left as they are.
void zrkSwapValue(ZRKValueKind kind, unsigned long length, void* value, bool swap);
