#pragma once

// One class per own row of the parameter table. A class only forwards its
// constructor and writes (and, for the composite types, swaps) a value by the
// rule of its value type.

#include "zrk/parameter_definitions.h"

#define ZRK_PARAM_ROW(name, kind, ...)                                                                                 \
    class ZRKParamDef_##name final : public ZRKParameterDefinition {                                                   \
    public:                                                                                                            \
        static constexpr ZRKValueKind kKind = ZRKValueKind::kind;                                                      \
        using ZRKParameterDefinition::ZRKParameterDefinition;                                                          \
        void dumpParam(int indent, std::ostream& out, const ZRKEffectDefinition* effect, unsigned long length,         \
                       void* value, bool swap) const override;                                                         \
        void swapParam(const ZRKEffectDefinition* effect, unsigned long length, void* value,                           \
                       bool swap) const override;                                                                      \
    };
#include "zrk/parameter_table.inc"
