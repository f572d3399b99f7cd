#include <platform/connection_points.h>
#include <platform/record_enumerator.h>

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
template <class Interface, class Item, const IID& kIid>
class SnapshotEnum final
    : public platform::RecordEnumerator<SnapshotEnum<Interface, Item, kIid>, Interface, kIid, Item> {
public:
    static constexpr platform::EnumArguments kArguments = platform::EnumArguments::FetchedUnlessOne;

    SnapshotEnum(const Item* items, ULONG count) : m_items(items, items + count)
    {
        for (const Item& item : m_items)
            if (IUnknown* object = ObjectOf(item))
                object->AddRef();
    }

    struct View {
        const std::vector<Item>& items;
        std::size_t size() const { return items.size(); }
        const Item& operator[](std::size_t index) const { return items[index]; }
    };
    View List() const { return {m_items}; }
    SnapshotEnum* Copy() const
    {
        return new (std::nothrow) SnapshotEnum(m_items.data(), static_cast<ULONG>(m_items.size()));
    }
    // The receiver owns a reference to the object of what it was given.
    static void Hold(Item& item)
    {
        if (IUnknown* object = ObjectOf(item))
            object->AddRef();
    }

private:
    ~SnapshotEnum() override
    {
        for (const Item& item : m_items)
            if (IUnknown* object = ObjectOf(item))
                object->Release();
    }

    std::vector<Item> m_items;
};

template <class Interface, class Item, const IID& kIid> HRESULT Create(const Item* items, ULONG count, Interface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (count && !items)
        return E_INVALIDARG;
    auto* made = new (std::nothrow) SnapshotEnum<Interface, Item, kIid>(items, count);
    if (!made)
        return E_OUTOFMEMORY;
    *out = made;
    return S_OK;
}

} // namespace

namespace platform {

HRESULT CreateConnectionsEnum(const CONNECTDATA* connections, ULONG count, IEnumConnections** out)
{
    return Create<IEnumConnections, CONNECTDATA, IID_IEnumConnections>(connections, count, out);
}

HRESULT CreateConnectionPointsEnum(IConnectionPoint* const* points, ULONG count, IEnumConnectionPoints** out)
{
    return Create<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>(points, count, out);
}

} // namespace platform
