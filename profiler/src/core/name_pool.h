// The pool of node texts that callers ask to share by their characters rather
// than by their address: one counted copy per distinct text, in 17 buckets.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pombrey {

class CNamePool {
public:
    CNamePool() = default;
    ~CNamePool() = default;
    CNamePool(const CNamePool&) = delete;
    CNamePool& operator=(const CNamePool&) = delete;

    // The pooled copy of `text`, with one more reference.
    const wchar_t* InternName(const wchar_t* text);
    // Gives up one reference; the last frees the entry. Unknown texts are ignored.
    void ReleaseName(const wchar_t* text);
    // Interns `text` first, then releases `old`, so that assigning a text to
    // itself never frees it; a null `text` only releases.
    const wchar_t* AssignName(const wchar_t* old, const wchar_t* text);

    // Pooled entries, for those who check that the pool gives memory back.
    std::size_t CountEntries() const;

    static constexpr unsigned kBuckets = 17;
    static constexpr unsigned kBlock = 16;
    static std::uint32_t Hash(const wchar_t* text);

private:
    struct Entry {
        Entry* next = nullptr;
        std::unique_ptr<wchar_t[]> text;
        std::uint32_t refs = 0;
        std::uint32_t hash = 0;
    };

    const wchar_t* InternLocked(const wchar_t* text);
    void ReleaseLocked(const wchar_t* text);
    Entry* NewEntry();

    mutable std::mutex m_lock;
    std::vector<Entry*> m_buckets;                  // created at the first insertion
    std::vector<std::unique_ptr<Entry[]>> m_blocks; // kBlock entries each, freed with the pool
    Entry* m_free = nullptr;
};

// A counted handle to a pooled text.
class CPooledName {
public:
    explicit CPooledName(CNamePool* pool = nullptr) : m_pool(pool) {}
    CPooledName(const CPooledName& other);
    CPooledName& operator=(const CPooledName& other);
    CPooledName& operator=(const wchar_t* text);
    // Narrow texts are UTF-8 here.
    CPooledName& operator=(const char* text);
    ~CPooledName();

    const wchar_t* Get() const { return m_text; }
    void SetPool(CNamePool* pool) { m_pool = pool; }

private:
    CNamePool* m_pool;
    const wchar_t* m_text = nullptr;
};

} // namespace pombrey
