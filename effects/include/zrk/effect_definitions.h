#pragma once

// Effect definitions, the layouts of the effects' user-parameter blocks and
// the process-wide effect registry.

#include "zrk/registry_fill.h"
#include "zrk/zrk_base.h"

#include <map>
#include <ostream>
#include <string>

class ZRKEffectDefinition {
public:
    ZRKEffectDefinition(const _aafUID_t& id, const wchar_t* name, const char* idString);
    virtual ~ZRKEffectDefinition();
    ZRKEffectDefinition(const ZRKEffectDefinition&) = default;
    ZRKEffectDefinition& operator=(const ZRKEffectDefinition&) = default;

    // Writes the block as text; the caller's bytes never change. An effect
    // that knows no layout writes "TBD".
    virtual void dumpUserParam(int indent, std::ostream& out, unsigned long length, void* value, bool swap) const;
    // Reverses the block's multi-byte fields in place when the effect's rule
    // says so; never touches bytes beyond length.
    virtual void swapUserParam(unsigned long length, void* value, bool swap) const;

    const _aafUID_t& Id() const { return m_id; }
    const std::wstring& Name() const { return m_name; }
    const std::string& IdStr() const { return m_idString; }

    void dump(int indent, std::ostream& out) const;

private:
    _aafUID_t m_id;
    std::wstring m_name;
    std::string m_idString;
};

// The stored layouts of the user-parameter blocks.
enum class ZRKUserParamLayout { None, WipeBlocks, ColorCorrect, ThreeD, Paint };

inline constexpr unsigned long kZRKWipeBlocksUserParamSize = 4;
inline constexpr unsigned long kZRKColorCorrectUserParamSize = 40;
inline constexpr unsigned long kZRK3DFXUserParamSize = 780;
// Bytes from 758 on are single bytes or spare: a swap needs only this much.
inline constexpr unsigned long kZRK3DFXUserParamSwappedExtent = 758;
inline constexpr std::int32_t kZRK3DFXMagic = 0x33444658; // "3DFX" most significant byte first

void zrkSwapUserParamLayout(ZRKUserParamLayout layout, unsigned long length, void* value, bool swap);
void zrkDumpUserParamLayout(ZRKUserParamLayout layout, int indent, std::ostream& out, unsigned long length,
                            const void* value, bool swap);

#define ZRK_EFFECT_CLASS_None(idString)                                                                                \
    class ZRKEffectDef_##idString final : public ZRKEffectDefinition {                                                 \
    public:                                                                                                            \
        using ZRKEffectDefinition::ZRKEffectDefinition;                                                                \
    };
#define ZRK_EFFECT_CLASS_WITH_LAYOUT(idString)                                                                         \
    class ZRKEffectDef_##idString final : public ZRKEffectDefinition {                                                 \
    public:                                                                                                            \
        using ZRKEffectDefinition::ZRKEffectDefinition;                                                                \
        void dumpUserParam(int indent, std::ostream& out, unsigned long length, void* value,                           \
                           bool swap) const override;                                                                  \
        void swapUserParam(unsigned long length, void* value, bool swap) const override;                               \
    };
#define ZRK_EFFECT_CLASS_WipeBlocks ZRK_EFFECT_CLASS_WITH_LAYOUT
#define ZRK_EFFECT_CLASS_ColorCorrect ZRK_EFFECT_CLASS_WITH_LAYOUT
#define ZRK_EFFECT_CLASS_ThreeD ZRK_EFFECT_CLASS_WITH_LAYOUT
#define ZRK_EFFECT_CLASS_Paint ZRK_EFFECT_CLASS_WITH_LAYOUT
#define ZRK_EFFECT_ROW(idString, name, layout, ...) ZRK_EFFECT_CLASS_##layout(idString)
#include "zrk/effect_table.inc"

class ZRKEffectDefinitions {
public:
    ZRKEffectDefinitions();
    ~ZRKEffectDefinitions();
    ZRKEffectDefinitions(const ZRKEffectDefinitions&) = delete;
    ZRKEffectDefinitions& operator=(const ZRKEffectDefinitions&) = delete;

    const ZRKEffectDefinition* Lookup(const _aafUID_t& id) const;
    // "Supported Effects: " and the count, then one line per effect in key order.
    void dump(int indent, std::ostream& out) const;

private:
    // The definitions, made at the first lookup or dump.
    const std::map<_aafUID_t, ZRKEffectDefinition*>& Definitions() const;
    void InitializeDefinitions() const;

    mutable ZRKRegistryFill m_fill;
    mutable std::map<_aafUID_t, ZRKEffectDefinition*> m_definitions;
};

extern ZRKEffectDefinitions g_ZRKEffectDefs;
