#include "zrk/parameter_classes.h"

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
#include "zrk/parameter_table.inc"

ZRKParameterDefinitions::ZRKParameterDefinitions()
{
    try {
        InitializeDefinitions();
    } catch (...) {
        for (auto& entry : m_definitions)
            delete entry.second;
        throw;
    }
}

ZRKParameterDefinitions::~ZRKParameterDefinitions()
{
    for (auto& entry : m_definitions)
        delete entry.second;
}

const ZRKParameterDefinition* ZRKParameterDefinitions::Lookup(const _aafUID_t& id) const
{
    const auto found = m_definitions.find(id);
    return found == m_definitions.end() ? nullptr : found->second;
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

void ZRKParameterDefinitions::InitializeDefinitions()
{
#define ZRK_PARAM_ROW(name, kind, d1, d2, d3, a, b, c, d, e, f, g, h)                                                  \
    {                                                                                                                  \
        constexpr _aafUID_t id = zrkMakeUID(d1, d2, d3, a, b, c, d, e, f, g, h);                                       \
        insert(new ZRKParamDef_##name(id, zrkValueTypeId(ZRKValueKind::kind), id,                                      \
                                      zrkValueTypeSize(ZRKValueKind::kind), 0, L## #name));                            \
    }
#define ZRK_FIELD_ROW(tag, name, kind, parent, offset, d1, d2, d3, a, b, c, d, e, f, g, h)                             \
    {                                                                                                                  \
        constexpr _aafUID_t id = zrkMakeUID(d1, d2, d3, a, b, c, d, e, f, g, h);                                       \
        insert(new ZRKParamDefEx(id, zrkValueTypeId(ZRKValueKind::kind), parent, zrkValueTypeSize(ZRKValueKind::kind), \
                                 offset, L##name, *this));                                                             \
    }
#include "zrk/parameter_table.inc"
}
