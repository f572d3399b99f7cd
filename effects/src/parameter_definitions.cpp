/*
 * Describes effect parameters and knows how to dump a parameter's value or swap its bytes.
 * parameter_table.inc is expanded three times, into the dump and swap bodies, the identifier
 * constants and the rows of kParamRows. A Lookup goes through Definitions(), which has
 * InitializeDefinitions turn the rows into objects that the registry then owns. A field definition
 * has no conversion of its own and hands a swap to its parent's definition, so parents have to be
 * registered before their fields.
 */
#include "definition_map.h"
#include "zrk/parameter_classes.h"

#include "zrk/effect_definitions.h"

#include <algorithm>
#include <cstring>

// The third identifier is not used at this level; ZRKParamDefEx resolves it to a parent. An opaque
// user parameter gets size 0 whatever size is passed, and a null name becomes an empty one.
ZRKParameterDefinition::ZRKParameterDefinition(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t&,
                                               unsigned int valueSize, unsigned int offset, const wchar_t* name)
    : m_id(id), m_typeId(typeId), m_name(name ? name : L""),
      m_valueSize(typeId == zrkValueTypeId(ZRKValueKind::UserParam) ? 0 : valueSize), m_offset(offset)
{
}

ZRKParameterDefinition::~ZRKParameterDefinition() = default;

void ZRKParameterDefinition::swapParam(const ZRKEffectDefinition*, unsigned long, void*, bool) const
{
}

ZRKParamDefEx::ZRKParamDefEx(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t& parentId,
                             unsigned int valueSize, unsigned int offset, const wchar_t* name)
    : ZRKParamDefEx(id, typeId, parentId, valueSize, offset, name, gZRKParameterDefs)
{
}

// The parent is resolved once, at construction. While a registry is being filled, this Lookup runs
// inside InitializeDefinitions and can find only rows inserted so far.
ZRKParamDefEx::ZRKParamDefEx(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t& parentId,
                             unsigned int valueSize, unsigned int offset, const wchar_t* name,
                             const ZRKParameterDefinitions& registry)
    : ZRKParameterDefinition(id, typeId, parentId, valueSize, offset, name)
{
    setParent(registry.Lookup(parentId));
}

void ZRKParamDefEx::dumpParam(int, std::ostream&, const ZRKEffectDefinition*, unsigned long, void*, bool) const
{
}

// The parent's definition decides how the bytes are swapped; without a parent the value stays as
// it is.
void ZRKParamDefEx::swapParam(const ZRKEffectDefinition* effect, unsigned long length, void* value, bool swap) const
{
    if (const ZRKParameterDefinition* parent = ParentParameterDef())
        parent->swapParam(effect, length, value, swap);
}

// Each own row gets a dump and a swap body here. Both rely on the kKind constant of the row's
// class, not on the macro's kind argument.
#define ZRK_PARAM_ROW(name, kind, ...)                                                                                 \
    void ZRKParamDef_##name::dumpParam(int indent, std::ostream& out, const ZRKEffectDefinition*,                      \
                                       unsigned long length, void* value, bool swap) const                             \
    {                                                                                                                  \
        zrkDumpValue(kKind, indent, out, length, value, swap);                                                         \
    }                                                                                                                  \
    void ZRKParamDef_##name::swapParam(const ZRKEffectDefinition*, unsigned long length, void* value, bool swap) const \
    {                                                                                                                  \
        zrkSwapValue(kKind, length, value, swap);                                                                      \
    }
// Special rows produce nothing in this pass, so a class tabled that way needs handwritten bodies.
#define ZRK_SPECIAL_ROW(...)
#include "zrk/parameter_table.inc"

namespace {

// Effect settings blocks are stored most significant byte first whatever the
// order of the file around them, so they need swapping on a little-endian host.
bool userParamNeedsSwap()
{
    return zrkNativeByteOrder() == kZRKByteOrderLittle;
}

} // namespace

// The caller's swap flag is left unnamed and ignored, because the settings block has its own byte
// order. Only the effect knows the layout of the block, so without one a placeholder is written.
void ZRKParamDef_VornUserParam::dumpParam(int indent, std::ostream& out, const ZRKEffectDefinition* effect,
                                          unsigned long length, void* value, bool) const
{
    if (effect == nullptr) {
        out << "TBD" << std::endl;
        return;
    }
    effect->dumpUserParam(indent, out, length, value, userParamNeedsSwap());
}

// Without an effect the block keeps its stored order, since its layout is then unknown.
void ZRKParamDef_VornUserParam::swapParam(const ZRKEffectDefinition* effect, unsigned long length, void* value,
                                          bool) const
{
    if (effect != nullptr)
        effect->swapUserParam(length, value, userParamNeedsSwap());
}

void ZRKParamDef_VornEffectID::dumpParam(int indent, std::ostream& out, const ZRKEffectDefinition*,
                                         unsigned long length, void* value, bool) const
{
    zrkDumpIndent(indent, out);
    if (value != nullptr) {
        const char* text = static_cast<const char*>(value);
        // The text need not be terminated: the search stops at length, and if no zero byte turns
        // up the full length is written. With length 8 and a zero at index 3, three characters are
        // written.
        const void* end = std::memchr(text, '\0', length);
        out.write(text, end ? static_cast<const char*>(end) - text : static_cast<std::streamsize>(length));
    }
    out << std::endl;
}

// The value is handled as single characters, which have no byte order to swap.
void ZRKParamDef_VornEffectID::swapParam(const ZRKEffectDefinition*, unsigned long, void*, bool) const
{
}

void ZRKParamDef_VornGraphicFXAttr::dumpParam(int, std::ostream& out, const ZRKEffectDefinition*, unsigned long, void*,
                                              bool) const
{
    out << "Define _DUMP_ATTR in zrk.dll to dump Graphic FX Attributes" << std::endl;
}

void ZRKParamDef_VornGraphicFXAttr::swapParam(const ZRKEffectDefinition*, unsigned long, void*, bool) const
{
}

ZRKParameterDefinitions::ZRKParameterDefinitions() = default;

ZRKParameterDefinitions::~ZRKParameterDefinitions()
{
    zrkDeleteDefinitions(m_definitions);
}

const ZRKParameterDefinition* ZRKParameterDefinitions::Lookup(const _aafUID_t& id) const
{
    return zrkFindDefinition(Definitions(), id);
}

// Being const, this can still fill the map: m_definitions is changed through const methods, so a
// first lookup on a const registry works too.
const std::map<_aafUID_t, ZRKParameterDefinition*>& ZRKParameterDefinitions::Definitions() const
{
    return zrkFilledDefinitions(m_definitions, m_fill, [this] { InitializeDefinitions(); });
}

// Takes ownership of definition in every outcome. If the identifier is already present, the
// earlier entry stays and the new object is deleted, so callers must not use the pointer
// afterwards. A failed allocation in the map also deletes it before the exception goes on.
void ZRKParameterDefinitions::insert(ZRKParameterDefinition* definition) const
{
    try {
        if (!m_definitions.emplace(definition->Id(), definition).second)
            delete definition;
    } catch (...) {
        delete definition;
        throw;
    }
}

namespace {

// The identifiers of the own rows, by name, for the field rows to name their parents.
#define ZRK_PARAM_ROW(name, kind, ...) constexpr _aafUID_t kParameterId_##name = zrkMakeUID(__VA_ARGS__);
#include "zrk/parameter_table.inc"

// The opaque rows are tabled with a size of 4, which their type turns into 0.
unsigned int tabledSize(ZRKValueKind kind)
{
    return kind == ZRKValueKind::UserParam ? 4 : zrkValueTypeSize(kind);
}

// The table is data: one row per parameter, an own row with the function that
// makes its class, a field row with its parent's identifier, filled in one loop
// (written out row by row, the fill was one function of some 1,200 inlined
// blocks, the library's slowest code to compile).
using ParamMaker = ZRKParameterDefinition* (*)(const _aafUID_t& id, const _aafUID_t& typeId,
                                               const _aafUID_t& parentId, unsigned int valueSize,
                                               unsigned int offset, const wchar_t* name);

// Gives the constructors of different classes one function signature, so that a constant table can
// hold the choice of class as a plain pointer.
template <typename Definition>
ZRKParameterDefinition* makeParam(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t& parentId,
                                  unsigned int valueSize, unsigned int offset, const wchar_t* name)
{
    return new Definition(id, typeId, parentId, valueSize, offset, name);
}

struct ParamRow {
    ParamMaker make; // null for a field row, of class ZRKParamDefEx
    const wchar_t* name;
    ZRKValueKind kind;
    _aafUID_t id;
    _aafUID_t parentId;
    unsigned int offset;
};

// An own row names itself as its parent and sits at offset 0.
#define ZRK_PARAM_ROW(name, kind, ...)                                                                                 \
    {&makeParam<ZRKParamDef_##name>, L## #name, ZRKValueKind::kind, kParameterId_##name, kParameterId_##name, 0},
// The name is already a string literal here and only gains the L prefix, while an own row's name
// is turned into a string. The parent must be the name of an own row, or its kParameterId_
// constant does not exist and the row fails to compile.
#define ZRK_FIELD_ROW(name, kind, parent, offset, ...)                                                                 \
    {nullptr, L##name, ZRKValueKind::kind, zrkMakeUID(__VA_ARGS__), kParameterId_##parent, offset},
constexpr ParamRow kParamRows[] = {
#include "zrk/parameter_table.inc"
};

} // namespace

void ZRKParameterDefinitions::InitializeDefinitions() const
{
    for (const ParamRow& row : kParamRows) {
        const _aafUID_t& typeId = zrkValueTypeId(row.kind);
        // Own rows go through their maker. Field rows are given *this explicitly, because the
        // shorter ZRKParamDefEx constructor would look for parents in gZRKParameterDefs, even when
        // another registry is being filled.
        if (row.make != nullptr)
            insert(row.make(row.id, typeId, row.parentId, tabledSize(row.kind), row.offset, row.name));
        else
            insert(new ZRKParamDefEx(row.id, typeId, row.parentId, zrkValueTypeSize(row.kind), row.offset, row.name,
                                     *this));
    }
}
