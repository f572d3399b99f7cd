// Effect settings blocks and parameter values come from interchange files
// written on either byte order: every definition's swap and dump must stay
// inside the caller's bytes for any content and any length, a dump must never
// change the caller's bytes, and a second swap of a magic-decided block must
// leave it as the first left it.
#include "zrk/effect_definitions.h"
#include "zrk/parameter_definitions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// The identifiers are constant data, read in one loop (pushed row by row, the
// two lists were this program's slowest code to compile).
std::vector<_aafUID_t> parameterIds()
{
#define ZRK_PARAM_ROW(name, kind, ...) zrkMakeUID(__VA_ARGS__),
#define ZRK_FIELD_ROW(name, kind, parent, offset, ...) zrkMakeUID(__VA_ARGS__),
    static constexpr _aafUID_t listed[] = {
#include "zrk/parameter_table.inc"
    };
    return std::vector<_aafUID_t>(std::begin(listed), std::end(listed));
}

std::vector<const ZRKEffectDefinition*> effects()
{
#define ZRK_EFFECT_ROW(idString, name, layout, ...) zrkMakeUID(__VA_ARGS__),
    static constexpr _aafUID_t listed[] = {
#include "zrk/effect_table.inc"
    };
    std::vector<const ZRKEffectDefinition*> found;
    for (const _aafUID_t& id : listed)
        found.push_back(g_ZRKEffectDefs.Lookup(id));
    return found;
}

// Swaps and dumps a copy of exactly length bytes, so that the sanitizer sees
// any access past its end.
template <typename Swap, typename Dump>
void exercise(const std::uint8_t* data, std::size_t length, Swap&& swap, Dump&& dump)
{
    auto buffer = std::make_unique<unsigned char[]>(length ? length : 1);
    if (length)
        std::memcpy(buffer.get(), data, length);
    std::ostream sink(nullptr);
    dump(sink, buffer.get());
    if (length && std::memcmp(buffer.get(), data, length) != 0)
        __builtin_trap();
    swap(buffer.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<_aafUID_t> parameters = parameterIds();
    static const std::vector<const ZRKEffectDefinition*> all = effects();
    if (size < 2)
        return 0;
    const bool flag = data[0] & 1;
    const ZRKEffectDefinition* owner = data[1] < all.size() ? all[data[1]] : nullptr;
    const std::uint8_t* value = data + 2;
    const std::size_t length = size - 2;

    for (const _aafUID_t& id : parameters) {
        const ZRKParameterDefinition* definition = gZRKParameterDefs.Lookup(id);
        if (definition == nullptr)
            __builtin_trap();
        exercise(
            value, length, [&](unsigned char* bytes) { definition->swapParam(owner, length, bytes, flag); },
            [&](std::ostream& out, unsigned char* bytes) {
                definition->dumpParam(data[0] >> 1, out, owner, length, bytes, flag);
            });
    }
    for (const ZRKEffectDefinition* effect : all) {
        if (effect == nullptr)
            __builtin_trap();
        exercise(
            value, length,
            [&](unsigned char* bytes) {
                effect->swapUserParam(length, bytes, flag);
                std::vector<unsigned char> once(bytes, bytes + length);
                if (effect->IdStr().find("SBLEND") != std::string::npos || effect->IdStr() == "EFF_3DPIP") {
                    effect->swapUserParam(length, bytes, flag);
                    if (length && std::memcmp(once.data(), bytes, length) != 0)
                        __builtin_trap();
                }
            },
            [&](std::ostream& out, unsigned char* bytes) { effect->dumpUserParam(2, out, length, bytes, flag); });
    }
    return 0;
}
