#include "definition_map.h"
#include "zrk/parameter_classes.h"

#include "zrk/effect_definitions.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr _aafUID_t kUserParamType =
    zrkMakeUID(0xCCAA73D1, 0xF538, 0x11D3, 0xA0, 0x81, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB);

} // namespace

ZRKParameterDefinition::ZRKParameterDefinition(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t&,
                                               unsigned int valueSize, unsigned int offset, const wchar_t* name)
    : m_id(id), m_typeId(typeId), m_name(name ? name : L""), m_valueSize(typeId == kUserParamType ? 0 : valueSize),
      m_offset(offset)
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

void ZRKParamDefEx::swapParam(const ZRKEffectDefinition* effect, unsigned long length, void* value, bool swap) const
{
    if (const ZRKParameterDefinition* parent = ParentParameterDef())
        parent->swapParam(effect, length, value, swap);
}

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

void ZRKParamDef_VornUserParam::dumpParam(int indent, std::ostream& out, const ZRKEffectDefinition* effect,
                                          unsigned long length, void* value, bool) const
{
    if (effect == nullptr) {
        out << "TBD" << std::endl;
        return;
    }
    effect->dumpUserParam(indent, out, length, value, userParamNeedsSwap());
}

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
        const void* end = std::memchr(text, '\0', length);
        out.write(text, end ? static_cast<const char*>(end) - text : static_cast<std::streamsize>(length));
    }
    out << std::endl;
}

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

ZRKParameterDefinitions::ZRKParameterDefinitions()
{
    zrkFillDefinitions(m_definitions, [this] { InitializeDefinitions(); });
}

ZRKParameterDefinitions::~ZRKParameterDefinitions()
{
    zrkDeleteDefinitions(m_definitions);
}

const ZRKParameterDefinition* ZRKParameterDefinitions::Lookup(const _aafUID_t& id) const
{
    return zrkFindDefinition(m_definitions, id);
}

void ZRKParameterDefinitions::insert(ZRKParameterDefinition* definition)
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

} // namespace

void ZRKParameterDefinitions::InitializeDefinitions()
{
#define ZRK_PARAM_ROW(name, kind, ...)                                                                                 \
    insert(new ZRKParamDef_##name(kParameterId_##name, zrkValueTypeId(ZRKValueKind::kind), kParameterId_##name,        \
                                  tabledSize(ZRKValueKind::kind), 0, L## #name));
#define ZRK_FIELD_ROW(name, kind, parent, offset, ...)                                                                 \
    insert(new ZRKParamDefEx(zrkMakeUID(__VA_ARGS__), zrkValueTypeId(ZRKValueKind::kind), kParameterId_##parent,       \
                             zrkValueTypeSize(ZRKValueKind::kind), offset, L##name, *this));
#include "zrk/parameter_table.inc"
}
