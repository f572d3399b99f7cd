// The current-properties table: names to values in 29 hash chains. A new
// name goes to the head of its chain; walks run chain 0 to 28, newest first
// within a chain, which is the order in which the table is saved.
#pragma once

#include <platform/variant.h>

#include <array>
#include <list>
#include <string>

namespace dovrik {

struct CPropertyEntry {
    explicit CPropertyEntry(std::wstring n, bool p) : name(std::move(n)), persistable(p) { VariantInit(&value); }
    ~CPropertyEntry() { VariantClear(&value); }
    CPropertyEntry(const CPropertyEntry&) = delete;
    CPropertyEntry& operator=(const CPropertyEntry&) = delete;

    std::wstring name;
    VARIANT value;
    bool persistable;
    bool assigned = false;
};

class CPropertyTable {
public:
    static constexpr std::size_t kBuckets = 29;

    CPropertyEntry* Find(const std::wstring& name);
    CPropertyEntry& Insert(const std::wstring& name, bool persistable);
    bool Remove(const std::wstring& name);
    void Clear();

    // Visits entries in table order; stops when the visitor returns false.
    template <class Visitor> void Walk(Visitor&& visit)
    {
        for (auto& chain : m_chains)
            for (CPropertyEntry& entry : chain)
                if (!visit(entry))
                    return;
    }
    // The entry at a walk position (chain, index in chain), or null past the end.
    CPropertyEntry* At(std::size_t& chain, std::size_t& index);

    // h = h * 131 + unit over the name's UTF-16 units, modulo the chain count.
    static std::size_t Bucket(const std::wstring& name);

private:
    std::array<std::list<CPropertyEntry>, kBuckets> m_chains;
};

} // namespace dovrik
