#pragma once

// What the effect and parameter registries share: an ordered map from
// identifier to an owned definition.

#include "zrk/registry_fill.h"
#include "zrk/zrk_base.h"

#include <map>

template <typename Definition> void zrkDeleteDefinitions(std::map<_aafUID_t, Definition*>& definitions)
{
    for (auto& entry : definitions)
        delete entry.second;
    definitions.clear();
}

template <typename Definition>
const Definition* zrkFindDefinition(const std::map<_aafUID_t, Definition*>& definitions, const _aafUID_t& id)
{
    const auto found = definitions.find(id);
    return found == definitions.end() ? nullptr : found->second;
}

// Fills a registry; if filling fails part-way, the definitions made so far are
// released before the failure leaves.
template <typename Definition, typename Fill>
void zrkFillDefinitions(std::map<_aafUID_t, Definition*>& definitions, Fill&& fill)
{
    try {
        fill();
    } catch (...) {
        zrkDeleteDefinitions(definitions);
        throw;
    }
}

// A registry's definitions, filled at the first call. A call that the fill makes,
// on the filling thread, finds the definitions made so far; a fill that fails
// leaves none, and the next call fills again.
template <typename Definition, typename Fill>
const std::map<_aafUID_t, Definition*>& zrkFilledDefinitions(std::map<_aafUID_t, Definition*>& definitions,
                                                             ZRKRegistryFill& state, Fill&& fill)
{
    if (state.filled.load(std::memory_order_acquire))
        return definitions;
    const std::lock_guard<std::recursive_mutex> lock(state.filling);
    if (state.filled.load(std::memory_order_relaxed) || state.inFill)
        return definitions;
    state.inFill = true;
    try {
        zrkFillDefinitions(definitions, fill);
    } catch (...) {
        state.inFill = false;
        throw;
    }
    state.inFill = false;
    state.filled.store(true, std::memory_order_release);
    return definitions;
}
