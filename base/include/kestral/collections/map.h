// Hash map with a fixed number of buckets (17 unless InitHashTable says
// otherwise), chained associations taken in blocks from CKQPlex, and a bucket
// table that is allocated on the first insertion.
//
// Iteration runs through the buckets in ascending order and, within a bucket,
// from the most recently inserted key. The table never grows by itself.
#pragma once

#include "kestral/collections/plex.h"
#include "kestral/collections/position.h"

#include <platform/guid.h>

#include <concepts>
#include <cstdint>
#include <new>
#include <type_traits>

// Hash of a key before it is taken modulo the table size. Modules that key a
// map by another type supply their own traits with the instantiation.
template <class KEY> struct CKQHashTraits;

// Pointers: the address shifted right by 4.
template <class T> struct CKQHashTraits<T*> {
    static UINT HashKey(const T* key) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(key) >> 4); }
    static bool Equal(const T* a, const T* b) { return a == b; }
};

// Integers: the key OR the key shifted right by 4, on its 32 bits as unsigned.
template <std::integral KEY> struct CKQHashTraits<KEY> {
    static UINT HashKey(KEY key)
    {
        UINT k = static_cast<UINT>(key);
        return k | (k >> 4);
    }
    static bool Equal(KEY a, KEY b) { return a == b; }
};

// GUIDs: Data1; keys compare by Data1 first, then by the other three 32-bit words.
template <> struct CKQHashTraits<GUID> {
    static UINT HashKey(const GUID& key) { return key.Data1; }
    static bool Equal(const GUID& a, const GUID& b) { return a == b; }
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS = CKQHashTraits<KEY>> class CKQMap {
public:
    struct CKQAssoc {
        CKQAssoc* pNext;
        UINT nHashValue; // the bucket, computed at insertion
        KEY key;
        VALUE value;
    };

    explicit CKQMap(int blockSize = 10) : m_nBlockSize(blockSize > 0 ? blockSize : 10) {}
    CKQMap(const CKQMap& other) : m_nHashTableSize(other.m_nHashTableSize), m_nBlockSize(other.m_nBlockSize)
    {
        CopyFrom(other);
    }
    ~CKQMap() { RemoveAll(); }
    // The target keeps its own table size and block size.
    CKQMap& operator=(const CKQMap& other)
    {
        if (this != &other) {
            RemoveAll();
            CopyFrom(other);
        }
        return *this;
    }

    int GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    UINT GetHashTableSize() const { return m_nHashTableSize; }
    void DisableThreadAccessValidation() {}

    static UINT HashKey(ARG_KEY key) { return TRAITS::HashKey(key); }

    // The out value is left untouched when the key is absent.
    bool Lookup(ARG_KEY key, VALUE& value) const;
    bool IsKeyPresent(ARG_KEY key) const
    {
        UINT bucket;
        return GetAssocAt(key, bucket) != nullptr;
    }
    // Inserts the key with a zero value when absent. Throws std::bad_alloc when
    // the bucket table or an association block cannot be allocated.
    VALUE& operator[](ARG_KEY key);
    bool SetAt(ARG_KEY key, ARG_VALUE value)
    {
        (*this)[key] = value;
        return true;
    }
    bool RemoveKey(ARG_KEY key);
    // Frees the bucket table and every association; the table size stays.
    void RemoveAll();
    // Meant for an empty map: associations that exist are not moved and are
    // lost to lookups. False when the table cannot be allocated.
    bool InitHashTable(UINT hashSize, bool allocNow = true);

    KQPOSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : KQ_BEFORE_START_POSITION; }
    void GetNextAssoc(KQPOSITION& position, KEY& key, VALUE& value) const
    {
        CKQAssoc* assoc;
        GetNextAssoc(position, assoc);
        if (assoc) {
            key = assoc->key;
            value = assoc->value;
        }
    }
    const KEY& GetNextKey(KQPOSITION& position) const
    {
        CKQAssoc* assoc;
        GetNextAssoc(position, assoc);
        return assoc->key;
    }
    VALUE& GetNextValue(KQPOSITION& position) const
    {
        CKQAssoc* assoc;
        GetNextAssoc(position, assoc);
        return assoc->value;
    }

protected:
    CKQAssoc* NewAssoc();
    void FreeAssoc(CKQAssoc* assoc);
    CKQAssoc* GetAssocAt(ARG_KEY key, UINT& bucket) const;
    VALUE GetValueAt(ARG_KEY key) const
    {
        UINT bucket;
        CKQAssoc* assoc = GetAssocAt(key, bucket);
        return assoc ? assoc->value : VALUE();
    }
    // Null with a null position when the map holds no further association.
    void GetNextAssoc(KQPOSITION& position, CKQAssoc*& assoc) const;

private:
    void CopyFrom(const CKQMap& other);
    CKQAssoc* FirstInBucketsFrom(UINT bucket) const;

    CKQAssoc** m_pHashTable = nullptr;
    UINT m_nHashTableSize = 17;
    int m_nCount = 0;
    CKQAssoc* m_pFreeList = nullptr;
    CKQPlex* m_pBlocks = nullptr;
    int m_nBlockSize;
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
bool CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::InitHashTable(UINT hashSize, bool allocNow)
{
    delete[] m_pHashTable;
    m_pHashTable = nullptr;
    if (hashSize == 0)
        hashSize = 17;
    if (allocNow) {
        m_pHashTable = new (std::nothrow) CKQAssoc*[hashSize]();
        if (!m_pHashTable)
            return false;
    }
    m_nHashTableSize = hashSize;
    return true;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
void CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::RemoveAll()
{
    if (m_pHashTable) {
        for (UINT b = 0; b < m_nHashTableSize; ++b)
            for (CKQAssoc* assoc = m_pHashTable[b]; assoc; assoc = assoc->pNext) {
                assoc->key.~KEY();
                assoc->value.~VALUE();
            }
    }
    delete[] m_pHashTable;
    m_pHashTable = nullptr;
    m_nCount = 0;
    m_pFreeList = nullptr;
    if (m_pBlocks)
        m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
typename CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::CKQAssoc*
CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::NewAssoc()
{
    if (!m_pFreeList && !kestral::detail::RefillFreeList(m_pBlocks, m_nBlockSize, m_pFreeList))
        return nullptr;
    CKQAssoc* assoc = m_pFreeList;
    m_pFreeList = assoc->pNext;
    ++m_nCount;
    ::new (static_cast<void*>(&assoc->key)) KEY();
    ::new (static_cast<void*>(&assoc->value)) VALUE();
    return assoc;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
void CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::FreeAssoc(CKQAssoc* assoc)
{
    assoc->key.~KEY();
    assoc->value.~VALUE();
    assoc->pNext = m_pFreeList;
    m_pFreeList = assoc;
    --m_nCount;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
typename CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::CKQAssoc*
CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::GetAssocAt(ARG_KEY key, UINT& bucket) const
{
    bucket = HashKey(key) % m_nHashTableSize;
    if (!m_pHashTable)
        return nullptr;
    for (CKQAssoc* assoc = m_pHashTable[bucket]; assoc; assoc = assoc->pNext)
        if (TRAITS::Equal(assoc->key, key))
            return assoc;
    return nullptr;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
bool CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::Lookup(ARG_KEY key, VALUE& value) const
{
    UINT bucket;
    CKQAssoc* assoc = GetAssocAt(key, bucket);
    if (!assoc)
        return false;
    value = assoc->value;
    return true;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
VALUE& CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::operator[](ARG_KEY key)
{
    UINT bucket;
    if (CKQAssoc* assoc = GetAssocAt(key, bucket))
        return assoc->value;
    if (!m_pHashTable && !InitHashTable(m_nHashTableSize, true))
        throw std::bad_alloc();
    CKQAssoc* assoc = NewAssoc();
    if (!assoc)
        throw std::bad_alloc();
    assoc->key = key;
    assoc->nHashValue = bucket;
    assoc->pNext = m_pHashTable[bucket];
    m_pHashTable[bucket] = assoc;
    return assoc->value;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
bool CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::RemoveKey(ARG_KEY key)
{
    if (!m_pHashTable)
        return false;
    CKQAssoc** link = &m_pHashTable[HashKey(key) % m_nHashTableSize];
    for (CKQAssoc* assoc = *link; assoc; link = &assoc->pNext, assoc = assoc->pNext) {
        if (TRAITS::Equal(assoc->key, key)) {
            *link = assoc->pNext;
            FreeAssoc(assoc);
            return true;
        }
    }
    return false;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
typename CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::CKQAssoc*
CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::FirstInBucketsFrom(UINT bucket) const
{
    if (!m_pHashTable)
        return nullptr;
    for (; bucket < m_nHashTableSize; ++bucket)
        if (m_pHashTable[bucket])
            return m_pHashTable[bucket];
    return nullptr;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
void CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::GetNextAssoc(KQPOSITION& position, CKQAssoc*& assoc) const
{
    assoc = position == KQ_BEFORE_START_POSITION ? FirstInBucketsFrom(0) : reinterpret_cast<CKQAssoc*>(position);
    if (!assoc) {
        position = nullptr;
        return;
    }
    CKQAssoc* next = assoc->pNext ? assoc->pNext : FirstInBucketsFrom(assoc->nHashValue + 1);
    position = reinterpret_cast<KQPOSITION>(next);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class TRAITS>
void CKQMap<KEY, ARG_KEY, VALUE, ARG_VALUE, TRAITS>::CopyFrom(const CKQMap& other)
{
    // Inserting in the other's iteration order puts keys that share a bucket
    // in the reverse order of the source.
    KQPOSITION position = other.GetStartPosition();
    while (position) {
        CKQAssoc* assoc;
        other.GetNextAssoc(position, assoc);
        if (assoc)
            (*this)[assoc->key] = assoc->value;
    }
}
