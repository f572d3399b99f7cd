// Growable contiguous array. The element type, the type elements are passed
// as, and an allocator that decides where the buffer lives and how elements
// are born and die.
//
// Growth: a buffer that is too small grows by 4 elements while its capacity is
// below 4, by its capacity from 4 to 1024, and by 1024 above; when that is
// still short, to the requested size plus the requested size modulo 8.
// Shrinking keeps the buffer; SetSize(0) and FreeExtra at size 0 release it.
// Operations that allocate report failure with false and leave the array as
// it was; indices are not checked.
#pragma once

#include <platform/heap.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace kestral::detail {

// Moves `size` live elements into a buffer for `capacity` elements using the
// raw memory functions of `Memory`; null on failure, leaving `data` intact.
template <class TYPE, class Memory> TYPE* RelocateElements(TYPE* data, int size, int capacity)
{
    if (static_cast<std::size_t>(capacity) > std::numeric_limits<std::size_t>::max() / sizeof(TYPE))
        return nullptr;
    std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(TYPE);
    if constexpr (std::is_trivially_copyable_v<TYPE>) {
        return static_cast<TYPE*>(data ? Memory::Realloc(data, bytes) : Memory::Alloc(bytes));
    } else {
        auto* fresh = static_cast<TYPE*>(Memory::Alloc(bytes));
        if (!fresh)
            return nullptr;
        for (int i = 0; i < size; ++i) {
            ::new (static_cast<void*>(fresh + i)) TYPE(std::move(data[i]));
            data[i].~TYPE();
        }
        if (data)
            Memory::Free(data);
        return fresh;
    }
}

struct RuntimeMemory {
    static void* Alloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
    static void* Realloc(void* p, std::size_t bytes) { return std::realloc(p, bytes ? bytes : 1); }
    static void Free(void* p) { std::free(p); }
};

template <HANDLE (*Heap)()> struct HeapMemory {
    static void* Alloc(std::size_t bytes) { return HeapAlloc(Heap(), 0, bytes); }
    static void* Realloc(void* p, std::size_t bytes) { return HeapReAlloc(Heap(), 0, p, bytes); }
    static void Free(void* p) { HeapFree(Heap(), 0, p); }
};

// Moves `count` elements from `source` to `target`, which may overlap, as a
// move of the whole objects: the source slots end up unconstructed and the
// target slots must be unconstructed before. Element assignment is not used,
// since it may copy only part of an element.
template <class TYPE> void RelocateOverlapping(TYPE* target, TYPE* source, int count)
{
    if (count <= 0 || target == source)
        return;
    if constexpr (std::is_trivially_copyable_v<TYPE>) {
        std::memmove(static_cast<void*>(target), static_cast<const void*>(source),
                     static_cast<std::size_t>(count) * sizeof(TYPE));
    } else if (target < source) {
        for (int k = 0; k < count; ++k) {
            ::new (static_cast<void*>(target + k)) TYPE(std::move(source[k]));
            source[k].~TYPE();
        }
    } else {
        for (int k = count - 1; k >= 0; --k) {
            ::new (static_cast<void*>(target + k)) TYPE(std::move(source[k]));
            source[k].~TYPE();
        }
    }
}

template <class TYPE, class Memory> struct ElementAllocator {
    static TYPE* Reallocate(TYPE* data, int size, int capacity)
    {
        return RelocateElements<TYPE, Memory>(data, size, capacity);
    }
    static void Free(TYPE* data)
    {
        if (data)
            Memory::Free(data);
    }
    // New elements are value-initialised: zero for pointers and numbers.
    static void Construct(TYPE* p, int count)
    {
        for (int i = 0; i < count; ++i)
            ::new (static_cast<void*>(p + i)) TYPE();
    }
    static void Destroy(TYPE* p, int count)
    {
        if constexpr (!std::is_trivially_destructible_v<TYPE>)
            for (int i = 0; i < count; ++i)
                p[i].~TYPE();
    }
};

} // namespace kestral::detail

// Buffer from the run time's realloc/free; elements constructed as the size
// grows and destroyed as it shrinks.
template <class TYPE>
struct CKQDefaultAllocator : kestral::detail::ElementAllocator<TYPE, kestral::detail::RuntimeMemory> {
};

// Buffer on the private heap that `Heap` returns (for example KQTimeSpanHeap).
template <class TYPE, HANDLE (*Heap)()>
struct CHeapAllocator : kestral::detail::ElementAllocator<TYPE, kestral::detail::HeapMemory<Heap>> {
};

template <class TYPE, class ARG_TYPE = const TYPE&, class ALLOCATOR = CKQDefaultAllocator<TYPE>> class CKQArray {
public:
    CKQArray() = default;
    CKQArray(const CKQArray& other) { Copy(other); }
    ~CKQArray() { SetSize(0); }
    CKQArray& operator=(const CKQArray& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }

    int GetSize() const { return m_nSize; }
    int GetUpperBound() const { return m_nSize - 1; }
    const TYPE& GetAt(int index) const { return m_pData[index]; }
    void SetAt(int index, ARG_TYPE element) { m_pData[index] = element; }
    TYPE& ElementAt(int index) { return m_pData[index]; }
    const TYPE& operator[](int index) const { return m_pData[index]; }
    TYPE& operator[](int index) { return m_pData[index]; }
    const TYPE* GetData() const { return m_pData; }
    TYPE* GetData() { return m_pData; }
    void DisableThreadAccessValidation() {}

    bool SetSize(int newSize);
    bool Add(ARG_TYPE element) { return SetAtGrow(m_nSize, element); }
    bool SetAtGrow(int index, ARG_TYPE element);
    bool InsertAt(int index, ARG_TYPE element, int count = 1);
    bool InsertAt(int startIndex, const CKQArray* other);
    void RemoveAt(int index, int count = 1);
    void RemoveAll() { RemoveAt(0, m_nSize); }
    bool Append(const CKQArray& other);
    bool Copy(const CKQArray& other);
    void FreeExtra();
    int Find(ARG_TYPE element) const;

private:
    TYPE* m_pData = nullptr;
    int m_nSize = 0;
    int m_nMaxSize = 0;
};

template <class TYPE, class ARG_TYPE, class ALLOCATOR> bool CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::SetSize(int newSize)
{
    if (newSize < 0)
        return false;
    if (newSize == 0) {
        if (m_pData) {
            ALLOCATOR::Destroy(m_pData, m_nSize);
            ALLOCATOR::Free(m_pData);
        }
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
        return true;
    }
    if (newSize <= m_nMaxSize) {
        if (newSize > m_nSize)
            ALLOCATOR::Construct(m_pData + m_nSize, newSize - m_nSize);
        else
            ALLOCATOR::Destroy(m_pData + newSize, m_nSize - newSize);
        m_nSize = newSize;
        return true;
    }
    long long step = m_nMaxSize < 4 ? 4 : (m_nMaxSize <= 1024 ? m_nMaxSize : 1024);
    long long capacity = m_nMaxSize + step;
    if (newSize > capacity)
        capacity = static_cast<long long>(newSize) + newSize % 8;
    if (capacity > std::numeric_limits<int>::max())
        return false;
    TYPE* data = ALLOCATOR::Reallocate(m_pData, m_nSize, static_cast<int>(capacity));
    if (!data)
        return false;
    ALLOCATOR::Construct(data + m_nSize, newSize - m_nSize);
    m_pData = data;
    m_nMaxSize = static_cast<int>(capacity);
    m_nSize = newSize;
    return true;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
bool CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::SetAtGrow(int index, ARG_TYPE element)
{
    if (index < 0)
        return false;
    // The element may live in this array; keep a copy across the reallocation.
    TYPE value(element);
    if (index >= m_nSize && !SetSize(index + 1))
        return false;
    m_pData[index] = std::move(value);
    return true;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
bool CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::InsertAt(int index, ARG_TYPE element, int count)
{
    if (index < 0 || count < 0 || static_cast<long long>(index) + count > std::numeric_limits<int>::max() ||
        static_cast<long long>(m_nSize) + count > std::numeric_limits<int>::max())
        return false;
    TYPE value(element);
    if (index < m_nSize) {
        int oldSize = m_nSize;
        if (!SetSize(m_nSize + count))
            return false;
        // The tail moves up whole into the room just made; the gap starts out
        // as new (zero) elements.
        ALLOCATOR::Destroy(m_pData + oldSize, count);
        kestral::detail::RelocateOverlapping(m_pData + index + count, m_pData + index, oldSize - index);
        ALLOCATOR::Construct(m_pData + index, count);
    } else if (!SetSize(index + count)) {
        return false;
    }
    for (int k = 0; k < count; ++k)
        m_pData[index + k] = value;
    return true;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
bool CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::InsertAt(int startIndex, const CKQArray* other)
{
    if (!other)
        return false;
    if (other->m_nSize == 0)
        return true;
    // Inserting an array into itself reads a copy taken before the move.
    if (other == this) {
        CKQArray copy;
        return copy.Copy(*this) && InsertAt(startIndex, &copy);
    }
    if (!InsertAt(startIndex, other->m_pData[0], other->m_nSize))
        return false;
    for (int k = 0; k < other->m_nSize; ++k)
        m_pData[startIndex + k] = other->m_pData[k];
    return true;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
void CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::RemoveAt(int index, int count)
{
    if (count <= 0)
        return;
    ALLOCATOR::Destroy(m_pData + index, count);
    kestral::detail::RelocateOverlapping(m_pData + index, m_pData + index + count, m_nSize - (index + count));
    m_nSize -= count;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
bool CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::Append(const CKQArray& other)
{
    int oldSize = m_nSize;
    int otherSize = other.m_nSize;
    if (static_cast<long long>(oldSize) + otherSize > std::numeric_limits<int>::max())
        return false;
    if (!SetSize(oldSize + otherSize))
        return false;
    // Appending an array to itself copies its first oldSize elements.
    const TYPE* source = &other == this ? m_pData : other.m_pData;
    for (int k = 0; k < otherSize; ++k)
        m_pData[oldSize + k] = source[k];
    return true;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
bool CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::Copy(const CKQArray& other)
{
    if (&other == this)
        return true;
    if (!SetSize(other.m_nSize))
        return false;
    for (int k = 0; k < other.m_nSize; ++k)
        m_pData[k] = other.m_pData[k];
    return true;
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR> void CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::FreeExtra()
{
    if (m_nSize == m_nMaxSize)
        return;
    if (m_nSize == 0) {
        ALLOCATOR::Free(m_pData);
        m_pData = nullptr;
        m_nMaxSize = 0;
        return;
    }
    // A failed shrink keeps the buffer and capacity as they were.
    if (TYPE* data = ALLOCATOR::Reallocate(m_pData, m_nSize, m_nSize)) {
        m_pData = data;
        m_nMaxSize = m_nSize;
    }
}

template <class TYPE, class ARG_TYPE, class ALLOCATOR>
int CKQArray<TYPE, ARG_TYPE, ALLOCATOR>::Find(ARG_TYPE element) const
{
    for (int k = 0; k < m_nSize; ++k)
        if (m_pData[k] == element)
            return k;
    return -1;
}
