/*
 * Finds, adds and removes entries by hashing the name to one chain and searching only there.
 * Insert does not look for an existing entry, so a caller that wants names to be unique calls Find
 * first. Entries are list nodes, so a pointer to one stays valid until that entry is removed or
 * the table is cleared.
 */
#include "cpm/property_table.h"

namespace dovrik {

std::size_t CPropertyTable::Bucket(const std::wstring& name)
{
    std::uint32_t h = 0;
    for (wchar_t c : name) {
        // Where wchar_t is wider than 16 bits, a character above 0xFFFF is hashed as its surrogate
        // pair: 0x1F600 counts as 0xD83D, then 0xDE00.
        auto code = static_cast<std::uint32_t>(c);
        if (code > 0xFFFF) {
            code -= 0x10000;
            h = h * 131 + (0xD800 + (code >> 10));
            h = h * 131 + (0xDC00 + (code & 0x3FF));
        } else {
            h = h * 131 + code;
        }
    }
    return h % kBuckets;
}

CPropertyEntry* CPropertyTable::Find(const std::wstring& name)
{
    for (CPropertyEntry& entry : m_chains[Bucket(name)])
        if (entry.name == name)
            return &entry;
    return nullptr;
}

CPropertyEntry& CPropertyTable::Insert(const std::wstring& name, bool persistable)
{
    return m_chains[Bucket(name)].emplace_front(name, persistable);
}

bool CPropertyTable::Remove(const std::wstring& name)
{
    auto& chain = m_chains[Bucket(name)];
    for (auto it = chain.begin(); it != chain.end(); ++it) {
        if (it->name == name) {
            chain.erase(it);
            return true;
        }
    }
    return false;
}

void CPropertyTable::Clear()
{
    for (auto& chain : m_chains)
        chain.clear();
}

CPropertyEntry* CPropertyTable::At(std::size_t& chain, std::size_t& index)
{
    while (chain < kBuckets) {
        auto& list = m_chains[chain];
        if (index < list.size()) {
            auto it = list.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(index));
            return &*it;
        }
        // Positions past the end of a chain carry over: with two entries in chain 4, (4, 2)
        // becomes (5, 0).
        ++chain;
        index = 0;
    }
    return nullptr;
}

} // namespace dovrik
