/*
 * Holds the registry of effect definitions and turns their user parameter blocks into host byte
 * order or readable text. An effect table is expanded twice: once into method bodies that forward
 * to zrkSwapUserParamLayout and zrkDumpUserParamLayout, and once into rows from which the registry
 * creates its objects. Both functions look up a field list by layout, except that paint blocks go
 * to a shape list parser. The registry fills itself at the first Lookup or dump and owns its
 * definitions.
 */
#include "zrk/effect_definitions.h"
#include "definition_map.h"

#include "zrk/shape_list.h"
#include "zrk/value_types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>

namespace {

// One value inside a block: its byte offset from the start, how wide and of what type it is, and
// the text printed before it.
struct RecordField {
    unsigned int offset;
    ZRKValueKind kind;
    const char* label;
};

// Turns a row of the field list into one initializer. The kind is written bare in the list and
// gets its enum prefix here; further columns are dropped.
#define ZRK_USER_FIELD(name, offset, kind, label, ...) {offset, ZRKValueKind::kind, label},
constexpr RecordField kWipeBlocksFields[] = {
#include "zrk/wipe_blocks_fields.inc"
};
#define ZRK_USER_FIELD(name, offset, kind, label, ...) {offset, ZRKValueKind::kind, label},
constexpr RecordField kColorCorrectFields[] = {
#include "zrk/color_correct_fields.inc"
};
#define ZRK_USER_FIELD(name, offset, kind, label, ...) {offset, ZRKValueKind::kind, label},
constexpr RecordField kThreeDFields[] = {
#include "zrk/three_d_fields.inc"
};

// Describes a flat block. size is how much a dump copies and prints, while swappedExtent is the
// shortest length that may be swapped, so single-byte fields at the end may be absent from a
// swapped block.
struct RecordLayout {
    const RecordField* fields;
    std::size_t count;
    unsigned long size;
    unsigned long swappedExtent; // end of the last multi-byte field
};

// The extents 4 and 40 are written by hand. If a multi-byte field is added beyond them they must
// grow too, or swapRecord would reach past the end of a short block.
constexpr RecordLayout kWipeBlocks{kWipeBlocksFields, std::size(kWipeBlocksFields), kZRKWipeBlocksUserParamSize, 4};
constexpr RecordLayout kColorCorrect{kColorCorrectFields, std::size(kColorCorrectFields), kZRKColorCorrectUserParamSize,
                                     40};
constexpr RecordLayout kThreeD{kThreeDFields, std::size(kThreeDFields), kZRK3DFXUserParamSize,
                               kZRK3DFXUserParamSwappedExtent};

// Null stands for a layout without a flat field list. Paint is among them, so
// zrkDumpUserParamLayout has to deal with it before asking here.
const RecordLayout* recordLayout(ZRKUserParamLayout layout)
{
    switch (layout) {
    case ZRKUserParamLayout::WipeBlocks: return &kWipeBlocks;
    case ZRKUserParamLayout::ColorCorrect: return &kColorCorrect;
    case ZRKUserParamLayout::ThreeD: return &kThreeD;
    default: return nullptr;
    }
}

// A 3-D effect block tells its own order: its magic written most significant
// byte first reads "3DFX". A block already in host order is left alone.
bool threeDNeedsSwap(unsigned long length, const unsigned char* bytes)
{
    static const unsigned char stored[4] = {'3', 'D', 'F', 'X'};
    // The length test comes first so that a block under four bytes is not read past its end. Once
    // the magic has been reversed it no longer matches, so swapping a 3-D block a second time
    // changes nothing.
    return length >= 4 && std::memcmp(bytes, stored, 4) == 0;
}

// Reverses every multi-byte field, but only of a block that holds all of
// them: a short block is left as it is rather than half converted.
void swapRecord(const RecordLayout& layout, unsigned long length, unsigned char* bytes)
{
    if (length < layout.swappedExtent)
        return;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const unsigned int width = zrkValueTypeSize(layout.fields[i].kind);
        if (width > 1)
            std::reverse(bytes + layout.fields[i].offset, bytes + layout.fields[i].offset + width);
    }
}

// Copies the bytes because a field's offset need not be aligned for T; reading through a cast
// pointer would be undefined behaviour.
template <typename T> T readField(const unsigned char* bytes, unsigned int offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// The colour-correction magic is four characters; at most those four are
// written, stopping at a zero byte, with anything unprintable escaped.
void writeMagicCharacters(std::ostream& out, const unsigned char* bytes)
{
    for (int i = 0; i < 4 && bytes[i] != 0; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
            out << static_cast<char>(bytes[i]);
        } else {
            // Room for the backslash, the x, two hex digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
            out << escaped;
        }
    }
}

// Prints one labelled line per field. bytes must hold the whole record in host order, since no
// length is checked here; zrkDumpUserParamLayout passes a padded and swapped copy.
void dumpRecord(const RecordLayout& layout, int indent, std::ostream& out, const unsigned char* bytes)
{
    for (std::size_t i = 0; i < layout.count; ++i) {
        const RecordField& field = layout.fields[i];
        zrkDumpIndent(indent, out);
        out << field.label;
        switch (field.kind) {
        case ZRKValueKind::UInt8: zrkDumpUInt8(bytes[field.offset], indent, out, true); break;
        case ZRKValueKind::Int8: zrkDumpInt8(static_cast<std::int8_t>(bytes[field.offset]), indent, out, true); break;
        case ZRKValueKind::Int16: zrkDumpInt16(readField<std::int16_t>(bytes, field.offset), indent, out, true); break;
        case ZRKValueKind::Double: zrkDumpDouble(readField<double>(bytes, field.offset), indent, out, true); break;
        // Any kind without its own case is read as four bytes, so a new kind of another width
        // needs a case above.
        default:
            // The layout is recognised by address and the field by its exact label, trailing space
            // included. Changing that label in the field list would lose the characters printed
            // after the number.
            if (&layout == &kColorCorrect && std::strcmp(field.label, "magic: ") == 0) {
                zrkDumpInt32(readField<std::int32_t>(bytes, field.offset), indent, out, false);
                out << ", ";
                writeMagicCharacters(out, bytes + field.offset);
                out << std::endl;
            } else {
                zrkDumpInt32(readField<std::int32_t>(bytes, field.offset), indent, out, true);
            }
            break;
        }
    }
    out << std::endl;
}

// Parses the shape list and lets it print itself. A parser result of null, or an exception while
// parsing or printing, becomes a message in the output, so one unreadable block does not end a
// larger dump.
void dumpPaint(int indent, std::ostream& out, unsigned long length, const void* value, bool swap)
{
    struct Disposer {
        // The list is released through its own Dispose instead of delete. unique_ptr skips this
        // call when the parser returned null.
        void operator()(ZRKShape2DObjList* list) const { list->Dispose(); }
    };
    try {
        std::unique_ptr<ZRKShape2DObjList, Disposer> list(
            ZRKParseShapeListOKFM(static_cast<const unsigned char*>(value), value ? length : 0, swap));
        if (list) {
            list->dump(indent, out);
            return;
        }
        zrkDumpIndent(indent, out);
        out << "Shape list could not be read: the block is malformed" << std::endl;
    } catch (const std::exception& error) {
        zrkDumpIndent(indent, out);
        out << "Shape list could not be read: " << error.what() << std::endl;
    } catch (...) {
        zrkDumpIndent(indent, out);
        out << "Shape list could not be read" << std::endl;
    }
}

} // namespace

// Converts a block in place. Callers pass whether to swap, but for a 3-D block that flag is
// ignored and its magic decides. For the other flat layouts two calls with swap set cancel out, so
// a block must be converted just once.
void zrkSwapUserParamLayout(ZRKUserParamLayout layout, unsigned long length, void* value, bool swap)
{
    const RecordLayout* record = recordLayout(layout);
    if (record == nullptr || value == nullptr)
        return;
    auto* bytes = static_cast<unsigned char*>(value);
    const bool reverse = layout == ZRKUserParamLayout::ThreeD ? threeDNeedsSwap(length, bytes) : swap;
    if (reverse)
        swapRecord(*record, length, bytes);
}

void zrkDumpUserParamLayout(ZRKUserParamLayout layout, int indent, std::ostream& out, unsigned long length,
                            const void* value, bool swap)
{
    if (layout == ZRKUserParamLayout::Paint) {
        dumpPaint(indent, out, length, value, swap);
        return;
    }
    const RecordLayout* record = recordLayout(layout);
    if (record == nullptr) {
        zrkDumpIndent(indent, out);
        out << "TBD" << std::endl;
        return;
    }
    // Work is done on a zeroed copy, so the caller's block keeps its byte order and the missing
    // end of a short block prints as zeros. The buffer has the size of the 3-D record, so no other
    // record may be larger.
    unsigned char copy[kZRK3DFXUserParamSize] = {};
    if (value != nullptr)
        std::memcpy(copy, value, std::min(length, record->size));
    // Passes the record size, not length: the copy is full-sized, so even a short block has its
    // fields swapped, where swapRecord would skip it at its real length.
    zrkSwapUserParamLayout(layout, record->size, copy, swap);
    dumpRecord(*record, indent, out, copy);
}

// Null texts become empty strings, because building a standard string from a null pointer is
// undefined.
ZRKEffectDefinition::ZRKEffectDefinition(const _aafUID_t& id, const wchar_t* name, const char* idString)
    : m_id(id), m_name(name ? name : L""), m_idString(idString ? idString : "")
{
}

ZRKEffectDefinition::~ZRKEffectDefinition() = default;

// Fallback for an effect without a known layout: None has no record, so the call prints "TBD" and
// ignores the block.
void ZRKEffectDefinition::dumpUserParam(int indent, std::ostream& out, unsigned long, void*, bool) const
{
    zrkDumpUserParamLayout(ZRKUserParamLayout::None, indent, out, 0, nullptr, false);
}

void ZRKEffectDefinition::swapUserParam(unsigned long, void*, bool) const
{
}

// The line is indented one step deeper than the indent given, which sets it below the heading that
// the registry prints.
void ZRKEffectDefinition::dump(int indent, std::ostream& out) const
{
    zrkDumpIndent(indent + 1, out);
    zrkDumpWideString(m_name.c_str(), indent, out, false);
    out << ", " << m_idString << ", ";
    zrkDumpAUID(m_id, indent, out, true);
}

// The layout column of a table row is pasted onto this prefix to choose a macro. None expands to
// nothing, so such a row gets no method bodies here.
#define ZRK_EFFECT_METHODS_None(idString)
// Defines both methods of one effect class by forwarding to the shared functions. A layout used in
// the table needs a macro of its own with the matching suffix, or the row will not compile.
#define ZRK_EFFECT_METHODS_LAYOUT(idString, layout)                                                                    \
    void ZRKEffectDef_##idString::dumpUserParam(int indent, std::ostream& out, unsigned long length, void* value,      \
                                                bool swap) const                                                       \
    {                                                                                                                  \
        zrkDumpUserParamLayout(ZRKUserParamLayout::layout, indent, out, length, value, swap);                          \
    }                                                                                                                  \
    void ZRKEffectDef_##idString::swapUserParam(unsigned long length, void* value, bool swap) const                    \
    {                                                                                                                  \
        zrkSwapUserParamLayout(ZRKUserParamLayout::layout, length, value, swap);                                       \
    }
#define ZRK_EFFECT_METHODS_WipeBlocks(idString) ZRK_EFFECT_METHODS_LAYOUT(idString, WipeBlocks)
#define ZRK_EFFECT_METHODS_ColorCorrect(idString) ZRK_EFFECT_METHODS_LAYOUT(idString, ColorCorrect)
#define ZRK_EFFECT_METHODS_ThreeD(idString) ZRK_EFFECT_METHODS_LAYOUT(idString, ThreeD)
// The paint block is decoded with swapping at dump time; it is never swapped in place.
#define ZRK_EFFECT_METHODS_Paint(idString)                                                                             \
    void ZRKEffectDef_##idString::dumpUserParam(int indent, std::ostream& out, unsigned long length, void* value,      \
                                                bool swap) const                                                       \
    {                                                                                                                  \
        zrkDumpUserParamLayout(ZRKUserParamLayout::Paint, indent, out, length, value, swap);                           \
    }                                                                                                                  \
    void ZRKEffectDef_##idString::swapUserParam(unsigned long, void*, bool) const                                      \
    {                                                                                                                  \
    }
// First expansion of the table, for method bodies. The macro gets a different body further down,
// so the table has to undefine it at its end.
#define ZRK_EFFECT_ROW(idString, name, layout, ...) ZRK_EFFECT_METHODS_##layout(idString)
#include "zrk/effect_table.inc"

ZRKEffectDefinitions::ZRKEffectDefinitions() = default;

// Definitions handed out by Lookup belong to the registry, so those pointers are dead once it is
// destroyed.
ZRKEffectDefinitions::~ZRKEffectDefinitions()
{
    zrkDeleteDefinitions(m_definitions);
}

// Returns null for an unknown id. The first call pays for the fill, and an exception from it
// reaches the caller.
const ZRKEffectDefinition* ZRKEffectDefinitions::Lookup(const _aafUID_t& id) const
{
    return zrkFindDefinition(Definitions(), id);
}

// Fills on demand even though the method is const. Threads that arrive during the fill wait on the
// lock in m_fill; after it, the map is returned without locking.
const std::map<_aafUID_t, ZRKEffectDefinition*>& ZRKEffectDefinitions::Definitions() const
{
    return zrkFilledDefinitions(m_definitions, m_fill, [this] { InitializeDefinitions(); });
}

void ZRKEffectDefinitions::dump(int indent, std::ostream& out) const
{
    // Fetched before the heading is written, so that the count printed is that of the filled map.
    const std::map<_aafUID_t, ZRKEffectDefinition*>& definitions = Definitions();
    zrkDumpIndent(indent, out);
    out << "Supported Effects: " << definitions.size() << std::endl;
    for (const auto& entry : definitions)
        entry.second->dump(indent, out);
}

namespace {

// The table is data: one row per effect with the function that makes its
// class, filled in one loop (written out row by row, the fill was one function
// of some 200 inlined blocks, the library's slowest code to compile).
using EffectMaker = ZRKEffectDefinition* (*)(const _aafUID_t& id, const wchar_t* name, const char* idString);

// A constructor has no address to store, so this template supplies one plain function per class
// for the table.
template <typename Definition> ZRKEffectDefinition* makeEffect(const _aafUID_t& id, const wchar_t* name,
                                                                const char* idString)
{
    return new Definition(id, name, idString);
}

// Constant data for one effect; the object itself is made later by calling make with the other
// three members.
struct EffectRow {
    const char* idString;
    const wchar_t* name;
    _aafUID_t id;
    EffectMaker make;
};

// The same token gives the id text and the class name: a row for Blend would yield "Blend" and
// ZRKEffectDef_Blend. The layout is not needed here, as the class methods already carry it.
#define ZRK_EFFECT_ROW(idString, name, layout, d1, d2, d3, a, b, c, d, e, f, g, h)                                     \
    {#idString, name, zrkMakeUID(d1, d2, d3, a, b, c, d, e, f, g, h), &makeEffect<ZRKEffectDef_##idString>},
constexpr EffectRow kEffectRows[] = {
#include "zrk/effect_table.inc"
};

} // namespace

// Runs inside zrkFilledDefinitions, which holds the lock and, if an exception leaves this loop,
// deletes the entries already in the map.
void ZRKEffectDefinitions::InitializeDefinitions() const
{
    for (const EffectRow& row : kEffectRows) {
        // The unique_ptr keeps ownership until the map has accepted the pointer. If emplace
        // throws, or the id is already present, the new object is deleted here; with a duplicate
        // id the earlier row stays.
        std::unique_ptr<ZRKEffectDefinition> definition(row.make(row.id, row.name, row.idString));
        if (m_definitions.emplace(row.id, definition.get()).second)
            definition.release();
    }
}
