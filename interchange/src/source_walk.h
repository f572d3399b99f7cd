// What every walk down a source chain keeps: the mobs it has met, so that a
// chain that goes round or too deep is refused instead of followed for ever.
#pragma once

#include "tessel/interfaces.h"

#include <array>
#include <cstring>
#include <set>

namespace HJ {

// The mob's identifier as a set key; walks that meet one twice are going round.
inline std::array<BYTE, 32> SourceWalkKey(MobIF* mob)
{
    std::array<BYTE, 32> key{};
    MobID id;
    if (mob && SUCCEEDED(mob->GetMobID(&id))) {
        const tagHJUMID umid = id;
        std::memcpy(key.data(), &umid, sizeof umid);
    }
    return key;
}

// Remembers the mobs a walk has met and refuses the walk once it goes round or too deep.
class SourceWalkGuard {
public:
    explicit SourceWalkGuard(std::size_t depth) : m_depth(depth) {}
    bool Enter(MobIF* mob) { return m_seen.size() < m_depth && m_seen.insert(SourceWalkKey(mob)).second; }

private:
    std::size_t m_depth;
    std::set<std::array<BYTE, 32>> m_seen;
};

} // namespace HJ
