/*
 * Keeps COM objects alive until the library unloads: add() takes one reference per stored entry,
 * and the destructor releases each entry once.
 */
#include "zrk/ref_pool.h"

ZRKRefPool::~ZRKRefPool()
{
    for (int i = 0; i < m_firstCount; ++i)
        m_first[i]->Release();
    for (int i = 0; i < m_secondCount; ++i)
        m_second[i]->Release();
}

ULONG ZRKRefPool::add(IUnknown** list, int& count, IUnknown* object)
{
    // A null object or a full list gives 0, and no reference is taken.
    if (!object || count >= kCapacity)
        return 0;
    const ULONG refs = object->AddRef();
    list[count++] = object;
    return refs;
}

namespace {
ZRKRefPool g_refPool; // destroyed with the library's static data, at unload
} // namespace

ZRKRefPool& zrkRefPool()
{
    return g_refPool;
}
