// Doubly linked list. Nodes come in blocks from CKQPlex and are recycled
// through a free list; blocks return to the heap only at RemoveAll or
// destruction. A position is the address of a node; positions are not
// checked, and the head and tail of an empty list are caller errors.
#pragma once

#include "kestral/collections/plex.h"
#include "kestral/collections/position.h"

#include <new>
#include <utility>

template <class TYPE, class ARG_TYPE = const TYPE&> class CKQList {
public:
    struct CKQNode {
        CKQNode* pNext;
        CKQNode* pPrev;
        TYPE data;
    };

    explicit CKQList(int blockSize = 10) : m_nBlockSize(blockSize > 0 ? blockSize : 10) {}
    CKQList(const CKQList& other) : m_nBlockSize(other.m_nBlockSize) { *this = other; }
    ~CKQList() { RemoveAll(); }
    CKQList& operator=(const CKQList& other);

    int GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    TYPE& GetHead() { return m_pNodeHead->data; }
    const TYPE& GetHead() const { return m_pNodeHead->data; }
    TYPE& GetTail() { return m_pNodeTail->data; }
    const TYPE& GetTail() const { return m_pNodeTail->data; }
    KQPOSITION GetHeadPosition() const { return AsPosition(m_pNodeHead); }
    KQPOSITION GetTailPosition() const { return AsPosition(m_pNodeTail); }

    TYPE& GetNext(KQPOSITION& position)
    {
        CKQNode* node = AsNode(position);
        position = AsPosition(node->pNext);
        return node->data;
    }
    const TYPE& GetNext(KQPOSITION& position) const
    {
        CKQNode* node = AsNode(position);
        position = AsPosition(node->pNext);
        return node->data;
    }
    TYPE& GetPrev(KQPOSITION& position)
    {
        CKQNode* node = AsNode(position);
        position = AsPosition(node->pPrev);
        return node->data;
    }
    const TYPE& GetPrev(KQPOSITION& position) const
    {
        CKQNode* node = AsNode(position);
        position = AsPosition(node->pPrev);
        return node->data;
    }
    TYPE& GetAt(KQPOSITION position) { return AsNode(position)->data; }
    const TYPE& GetAt(KQPOSITION position) const { return AsNode(position)->data; }
    void SetAt(KQPOSITION position, ARG_TYPE element) { AsNode(position)->data = element; }
    void DisableThreadAccessValidation() {}

    // Each returns the new node's position, or null when no node block could
    // be allocated (the list is then unchanged).
    KQPOSITION AddHead(ARG_TYPE element);
    KQPOSITION AddTail(ARG_TYPE element);
    KQPOSITION InsertBefore(KQPOSITION position, ARG_TYPE element);
    KQPOSITION InsertAfter(KQPOSITION position, ARG_TYPE element);
    // The other list's elements end up in their own order in front of (behind)
    // the existing ones.
    void AddHead(const CKQList* other);
    void AddTail(const CKQList* other);

    TYPE RemoveHead();
    TYPE RemoveTail();
    void RemoveAt(KQPOSITION position);
    void RemoveAll();

    KQPOSITION FindIndex(int index) const;
    // The first node after `startAfter` (from the head when null) holding `value`.
    KQPOSITION Find(ARG_TYPE value, KQPOSITION startAfter = nullptr) const;

protected:
    CKQNode* NewNode(CKQNode* prev, CKQNode* next);
    void FreeNode(CKQNode* node);

private:
    static KQPOSITION AsPosition(CKQNode* node) { return reinterpret_cast<KQPOSITION>(node); }
    static CKQNode* AsNode(KQPOSITION position) { return reinterpret_cast<CKQNode*>(position); }

    CKQNode* m_pNodeHead = nullptr;
    CKQNode* m_pNodeTail = nullptr;
    int m_nCount = 0;
    CKQNode* m_pNodeFree = nullptr;
    CKQPlex* m_pBlocks = nullptr;
    int m_nBlockSize;
};

template <class TYPE, class ARG_TYPE> CKQList<TYPE, ARG_TYPE>& CKQList<TYPE, ARG_TYPE>::operator=(const CKQList& other)
{
    if (this == &other)
        return *this;
    // The nodes go back to the free list; the blocks stay for the copy.
    for (CKQNode* node = m_pNodeHead; node;) {
        CKQNode* next = node->pNext;
        FreeNode(node);
        node = next;
    }
    m_pNodeHead = m_pNodeTail = nullptr;
    AddTail(&other);
    return *this;
}

template <class TYPE, class ARG_TYPE>
typename CKQList<TYPE, ARG_TYPE>::CKQNode* CKQList<TYPE, ARG_TYPE>::NewNode(CKQNode* prev, CKQNode* next)
{
    if (!m_pNodeFree && !kestral::detail::RefillFreeList(m_pBlocks, m_nBlockSize, m_pNodeFree))
        return nullptr;
    CKQNode* node = m_pNodeFree;
    m_pNodeFree = node->pNext;
    node->pPrev = prev;
    node->pNext = next;
    ::new (static_cast<void*>(&node->data)) TYPE();
    ++m_nCount;
    return node;
}

template <class TYPE, class ARG_TYPE> void CKQList<TYPE, ARG_TYPE>::FreeNode(CKQNode* node)
{
    node->data.~TYPE();
    node->pNext = m_pNodeFree;
    m_pNodeFree = node;
    --m_nCount;
}

template <class TYPE, class ARG_TYPE> KQPOSITION CKQList<TYPE, ARG_TYPE>::AddHead(ARG_TYPE element)
{
    CKQNode* node = NewNode(nullptr, m_pNodeHead);
    if (!node)
        return nullptr;
    node->data = element;
    if (m_pNodeHead)
        m_pNodeHead->pPrev = node;
    else
        m_pNodeTail = node;
    m_pNodeHead = node;
    return AsPosition(node);
}

template <class TYPE, class ARG_TYPE> KQPOSITION CKQList<TYPE, ARG_TYPE>::AddTail(ARG_TYPE element)
{
    CKQNode* node = NewNode(m_pNodeTail, nullptr);
    if (!node)
        return nullptr;
    node->data = element;
    if (m_pNodeTail)
        m_pNodeTail->pNext = node;
    else
        m_pNodeHead = node;
    m_pNodeTail = node;
    return AsPosition(node);
}

template <class TYPE, class ARG_TYPE> void CKQList<TYPE, ARG_TYPE>::AddHead(const CKQList* other)
{
    if (!other)
        return;
    // Walking the other list backwards keeps its order; a list added to
    // itself stops at what it held when the walk began.
    KQPOSITION position = other->GetTailPosition();
    for (int left = other->m_nCount; position && left > 0; --left)
        AddHead(other->GetPrev(position));
}

template <class TYPE, class ARG_TYPE> void CKQList<TYPE, ARG_TYPE>::AddTail(const CKQList* other)
{
    if (!other)
        return;
    KQPOSITION position = other->GetHeadPosition();
    for (int left = other->m_nCount; position && left > 0; --left)
        AddTail(other->GetNext(position));
}

template <class TYPE, class ARG_TYPE>
KQPOSITION CKQList<TYPE, ARG_TYPE>::InsertBefore(KQPOSITION position, ARG_TYPE element)
{
    if (!position)
        return AddHead(element);
    CKQNode* old = AsNode(position);
    CKQNode* node = NewNode(old->pPrev, old);
    if (!node)
        return nullptr;
    node->data = element;
    if (old->pPrev)
        old->pPrev->pNext = node;
    else
        m_pNodeHead = node;
    old->pPrev = node;
    return AsPosition(node);
}

template <class TYPE, class ARG_TYPE>
KQPOSITION CKQList<TYPE, ARG_TYPE>::InsertAfter(KQPOSITION position, ARG_TYPE element)
{
    if (!position)
        return AddTail(element);
    CKQNode* old = AsNode(position);
    CKQNode* node = NewNode(old, old->pNext);
    if (!node)
        return nullptr;
    node->data = element;
    if (old->pNext)
        old->pNext->pPrev = node;
    else
        m_pNodeTail = node;
    old->pNext = node;
    return AsPosition(node);
}

template <class TYPE, class ARG_TYPE> TYPE CKQList<TYPE, ARG_TYPE>::RemoveHead()
{
    CKQNode* old = m_pNodeHead;
    TYPE value = std::move(old->data);
    m_pNodeHead = old->pNext;
    if (m_pNodeHead)
        m_pNodeHead->pPrev = nullptr;
    else
        m_pNodeTail = nullptr;
    FreeNode(old);
    return value;
}

template <class TYPE, class ARG_TYPE> TYPE CKQList<TYPE, ARG_TYPE>::RemoveTail()
{
    CKQNode* old = m_pNodeTail;
    TYPE value = std::move(old->data);
    m_pNodeTail = old->pPrev;
    if (m_pNodeTail)
        m_pNodeTail->pNext = nullptr;
    else
        m_pNodeHead = nullptr;
    FreeNode(old);
    return value;
}

template <class TYPE, class ARG_TYPE> void CKQList<TYPE, ARG_TYPE>::RemoveAt(KQPOSITION position)
{
    CKQNode* old = AsNode(position);
    if (old == m_pNodeHead)
        m_pNodeHead = old->pNext;
    else
        old->pPrev->pNext = old->pNext;
    if (old == m_pNodeTail)
        m_pNodeTail = old->pPrev;
    else
        old->pNext->pPrev = old->pPrev;
    FreeNode(old);
}

template <class TYPE, class ARG_TYPE> void CKQList<TYPE, ARG_TYPE>::RemoveAll()
{
    for (CKQNode* node = m_pNodeHead; node; node = node->pNext)
        node->data.~TYPE();
    m_nCount = 0;
    m_pNodeHead = m_pNodeTail = m_pNodeFree = nullptr;
    if (m_pBlocks)
        m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
}

template <class TYPE, class ARG_TYPE> KQPOSITION CKQList<TYPE, ARG_TYPE>::FindIndex(int index) const
{
    if (index < 0 || index >= m_nCount)
        return nullptr;
    CKQNode* node = m_pNodeHead;
    while (index-- > 0)
        node = node->pNext;
    return AsPosition(node);
}

template <class TYPE, class ARG_TYPE>
KQPOSITION CKQList<TYPE, ARG_TYPE>::Find(ARG_TYPE value, KQPOSITION startAfter) const
{
    CKQNode* node = startAfter ? AsNode(startAfter)->pNext : m_pNodeHead;
    for (; node; node = node->pNext)
        if (node->data == value)
            return AsPosition(node);
    return nullptr;
}
