// The count of an object whose owner holds its first reference (the error
// object, the store set, its stores, the read bitmap): the first outside
// reference, the count going to 2, takes one on the keeper, so that an outside
// holder keeps the control alive; the last, back to 1, gives it back; the
// owner's own release, to 0, deletes the object.
#pragma once

#include <platform/com.h>

#include <atomic>

namespace fennix {

// How a reference on a keeper is taken and given back; an owner that is not
// itself a COM object names its own pair (see store_owner.h).
template <class Keeper> struct KeeperReferences {
    static void Take(Keeper* keeper) { keeper->AddRef(); }
    static void Give(Keeper* keeper) { keeper->Release(); }
};

template <class Keeper, class... Interfaces> class COwnerKeptCount : public Interfaces... {
public:
    STDMETHODIMP_(ULONG) AddRef() override
    {
        const LONG n = ++m_refs;
        if (n == 2 && m_keeper)
            KeeperReferences<Keeper>::Take(m_keeper);
        return static_cast<ULONG>(n);
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG n = --m_refs;
        if (n == 1 && m_keeper)
            KeeperReferences<Keeper>::Give(m_keeper);
        else if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

protected:
    explicit COwnerKeptCount(Keeper* keeper) : m_keeper(keeper) {}
    COwnerKeptCount(const COwnerKeptCount&) = delete;
    COwnerKeptCount& operator=(const COwnerKeptCount&) = delete;
    virtual ~COwnerKeptCount() = default;

private:
    std::atomic<LONG> m_refs{1};
    Keeper* const m_keeper;
};

} // namespace fennix
