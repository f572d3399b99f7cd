#include <platform/connection_points.h>

#include <atomic>
#include <new>
#include <vector>

namespace {

IUnknown* ObjectOf(const CONNECTDATA& item)
{
    return item.pUnk;
}

IUnknown* ObjectOf(IConnectionPoint* item)
{
    return item;
}

// One snapshot enumerator for both element kinds; the list is shared by
// clones through their own copies, so each enumerator owns its references.
template <class Interface, class Item> class SnapshotEnum final : public Interface {
public:
    SnapshotEnum(const Item* items, ULONG count, REFIID iid) : m_items(items, items + count), m_iid(iid)
    {
        for (const Item& item : m_items)
            if (IUnknown* object = ObjectOf(item))
                object->AddRef();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == m_iid) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!out || (!fetched && count != 1))
            return E_POINTER;
        ULONG given = 0;
        while (given < count && m_at < m_items.size()) {
            const Item& item = m_items[m_at++];
            if (IUnknown* object = ObjectOf(item))
                object->AddRef();
            out[given++] = item;
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        const std::size_t left = m_items.size() - m_at;
        if (count > left) {
            m_at = m_items.size();
            return S_FALSE;
        }
        m_at += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** out) override
    {
        if (!out)
            return E_POINTER;
        auto* copy = new (std::nothrow) SnapshotEnum(m_items.data(), static_cast<ULONG>(m_items.size()), m_iid);
        *out = copy;
        if (!copy)
            return E_OUTOFMEMORY;
        copy->m_at = m_at;
        return S_OK;
    }

private:
    ~SnapshotEnum()
    {
        for (const Item& item : m_items)
            if (IUnknown* object = ObjectOf(item))
                object->Release();
    }

    std::vector<Item> m_items;
    const IID m_iid;
    std::size_t m_at = 0;
    std::atomic<ULONG> m_refs{1};
};

template <class Interface, class Item> HRESULT Create(const Item* items, ULONG count, REFIID iid, Interface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (count && !items)
        return E_INVALIDARG;
    auto* made = new (std::nothrow) SnapshotEnum<Interface, Item>(items, count, iid);
    if (!made)
        return E_OUTOFMEMORY;
    *out = made;
    return S_OK;
}

} // namespace

namespace platform {

HRESULT CreateConnectionsEnum(const CONNECTDATA* connections, ULONG count, IEnumConnections** out)
{
    return Create<IEnumConnections, CONNECTDATA>(connections, count, IID_IEnumConnections, out);
}

HRESULT CreateConnectionPointsEnum(IConnectionPoint* const* points, ULONG count, IEnumConnectionPoints** out)
{
    return Create<IEnumConnectionPoints, IConnectionPoint*>(points, count, IID_IEnumConnectionPoints, out);
}

} // namespace platform
