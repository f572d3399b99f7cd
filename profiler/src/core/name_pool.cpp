/*
 * Keeps one counted copy of each distinct text in hash chains, with entries cut from blocks and
 * recycled through a free list. The public methods take m_lock, and the Locked ones expect it
 * held, because the mutex is not recursive. A CPooledName owns one reference for the text it holds
 * and gives it up on reassignment or destruction, so the pool must outlive its handles.
 */
#include "name_pool.h"

#include <platform/text.h>

#include <cwchar>

namespace pombrey {

std::uint32_t CNamePool::Hash(const wchar_t* text)
{
    // Wraps modulo 2^32. "AC" gives 67 + 2 * 65 = 197 and so does "BA", which is why lookups also
    // compare the characters.
    std::uint32_t h = 0;
    for (const wchar_t* c = text; *c; ++c)
        h = static_cast<std::uint32_t>(*c) + 2u * h;
    return h;
}

CNamePool::Entry* CNamePool::NewEntry()
{
    if (!m_free) {
        m_blocks.push_back(std::make_unique<Entry[]>(kBlock));
        Entry* block = m_blocks.back().get();
        for (unsigned i = 0; i < kBlock; ++i) {
            block[i].next = m_free;
            m_free = &block[i];
        }
    }
    Entry* e = m_free;
    m_free = e->next;
    e->next = nullptr;
    return e;
}

const wchar_t* CNamePool::InternLocked(const wchar_t* text)
{
    if (m_buckets.empty())
        m_buckets.assign(kBuckets, nullptr);
    const std::uint32_t hash = Hash(text);
    // A reference to the bucket's slot, so that assigning head below links the new entry in.
    Entry*& head = m_buckets[hash % kBuckets];
    for (Entry* e = head; e; e = e->next)
        if (e->hash == hash && std::wcscmp(e->text.get(), text) == 0) {
            ++e->refs;
            return e->text.get();
        }
    const std::size_t length = std::wcslen(text);
    auto copy = std::make_unique<wchar_t[]>(length + 1);
    std::wmemcpy(copy.get(), text, length + 1);
    // The copy and the entry, the two steps that can throw, come before any linking, so a failed
    // allocation leaves the chains unchanged.
    Entry* e = NewEntry();
    const wchar_t* pooled = copy.get();
    e->text = std::move(copy);
    e->refs = 1;
    e->hash = hash;
    e->next = head;
    head = e;
    return pooled;
}

void CNamePool::ReleaseLocked(const wchar_t* text)
{
    if (!text || m_buckets.empty())
        return;
    const std::uint32_t hash = Hash(text);
    // link points at the pointer that leads to the entry, so the first of a chain is unlinked like
    // any other.
    for (Entry** link = &m_buckets[hash % kBuckets]; *link; link = &(*link)->next) {
        Entry* e = *link;
        if (e->hash != hash || std::wcscmp(e->text.get(), text) != 0)
            continue;
        if (--e->refs == 0) {
            *link = e->next;
            // When `text` is the pooled pointer itself, it dangles from here on; nothing below
            // reads it.
            e->text.reset();
            e->next = m_free;
            m_free = e;
        }
        return;
    }
}

const wchar_t* CNamePool::InternName(const wchar_t* text)
{
    if (!text)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    return InternLocked(text);
}

void CNamePool::ReleaseName(const wchar_t* text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    ReleaseLocked(text);
}

const wchar_t* CNamePool::AssignName(const wchar_t* old, const wchar_t* text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const wchar_t* pooled = text ? InternLocked(text) : nullptr;
    ReleaseLocked(old);
    return pooled;
}

// Counts texts, not references: one text interned three times counts once.
std::size_t CNamePool::CountEntries() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::size_t count = 0;
    for (Entry* bucket : m_buckets)
        for (Entry* e = bucket; e; e = e->next)
            ++count;
    return count;
}

CPooledName::CPooledName(const CPooledName& other) : m_pool(other.m_pool)
{
    if (m_pool && other.m_text)
        m_text = m_pool->InternName(other.m_text);
}

CPooledName& CPooledName::operator=(const CPooledName& other)
{
    if (!m_pool)
        m_pool = other.m_pool;
    if (m_pool)
        m_text = m_pool->AssignName(m_text, other.m_text);
    return *this;
}

// Without a pool the assignment is dropped and Get stays as it was.
CPooledName& CPooledName::operator=(const wchar_t* text)
{
    if (m_pool)
        m_text = m_pool->AssignName(m_text, text);
    return *this;
}

CPooledName& CPooledName::operator=(const char* text)
{
    // The cast picks the wide overload; a bare nullptr would be ambiguous.
    if (!text)
        return *this = static_cast<const wchar_t*>(nullptr);
    const std::wstring wide = platform::FromUtf8(text);
    return *this = wide.c_str();
}

CPooledName::~CPooledName()
{
    if (m_pool && m_text)
        m_pool->ReleaseName(m_text);
}

} // namespace pombrey
