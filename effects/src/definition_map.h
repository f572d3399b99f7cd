#pragma once

// What the effect and parameter registries share: an ordered map from
// identifier to an owned definition.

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
