// Enumerators: a snapshot of items handed out one by one, ending with 0x80120111.
#include "store.h"

namespace aafimpl {
namespace {

// Turns a list of nodes into an enumerator object for a given item interface. EnumOf maps the item
// interface to its enumerator interface, EnumNode holds the items and the position, and its facet
// carries out the calls on that node. The position belongs to the node, so facets of one node
// advance together, while a clone gets its own.
template <typename I>
struct EnumOf;
// EnumOf has no general definition, so an item interface without a line below fails to compile in
// EnumNode.
#define AAF_ENUM_OF(I, E)       \
    template <>                 \
    struct EnumOf<I> {          \
        using type = E;         \
    };
AAF_ENUM_OF(IAAFMob, IEnumAAFMobs)
AAF_ENUM_OF(IAAFMobSlot, IEnumAAFMobSlots)
AAF_ENUM_OF(IAAFSegment, IEnumAAFSegments)
AAF_ENUM_OF(IAAFComponent, IEnumAAFComponents)
AAF_ENUM_OF(IAAFParameter, IEnumAAFParameters)
AAF_ENUM_OF(IAAFControlPoint, IEnumAAFControlPoints)
AAF_ENUM_OF(IAAFLocator, IEnumAAFLocators)
AAF_ENUM_OF(IAAFProperty, IEnumAAFProperties)
AAF_ENUM_OF(IAAFPropertyValue, IEnumAAFPropertyValues)
AAF_ENUM_OF(IAAFTaggedValue, IEnumAAFTaggedValues)
AAF_ENUM_OF(IAAFEssenceData, IEnumAAFEssenceData)
#undef AAF_ENUM_OF

template <typename I>
class EnumNode final : public Node {
public:
    using E = typename EnumOf<I>::type;
    EnumNode(std::vector<Ref<Node>> items, std::size_t pos = 0) : items(std::move(items)), pos(pos) {}

    std::vector<Ref<Node>> items;
    std::size_t pos;

    struct EnumFacet final : Facet<E, EnumNode> {
        using Facet<E, EnumNode>::Facet;
        STDMETHODIMP NextOne(I** out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = nullptr;
            auto* e = this->n;
            if (e->pos >= e->items.size())
                return aafres::kNoMoreObjects;
            // The position moves before the item is handed out, so an item whose Give fails is
            // still passed over.
            return e->items[e->pos++]->Give(out);
        }
        STDMETHODIMP Next(aafUInt32 count, I** out, aafUInt32* fetched) override
        {
            if (!out || !fetched)
                return aafres::kNullParameter;
            *fetched = 0;
            for (aafUInt32 i = 0; i < count; ++i) {
                HRESULT hr = NextOne(&out[i]);
                // A short batch counts as success. With 3 items left, Next(5) returns S_OK with
                // fetched 3, and the call after it returns kNoMoreObjects.
                if (FAILED(hr))
                    return *fetched ? S_OK : hr;
                ++*fetched;
            }
            return S_OK;
        }
        STDMETHODIMP Skip(aafUInt32 count) override
        {
            auto* e = this->n;
            // All or nothing: with 5 items at position 3, Skip(2) reaches the end and succeeds,
            // while Skip(3) fails and stays at 3.
            if (e->pos + count > e->items.size())
                return aafres::kNoMoreObjects;
            e->pos += count;
            return S_OK;
        }
        STDMETHODIMP Reset() override
        {
            this->n->pos = 0;
            return S_OK;
        }
        STDMETHODIMP Clone(E** out) override
        {
            if (!out)
                return aafres::kNullParameter;
            // Copies the list and the current position, so the clone continues from here and later
            // moves do not affect the original.
            Ref<Node> copy(new EnumNode(this->n->items, this->n->pos));
            return copy->Give(out);
        }
    };

protected:
    FacetBase* MakeFacet(REFIID iid) override
    {
        // IUnknown gets the same facet as the enumerator interface; other ids get null.
        if (iid == AAFInterfaceID<E>::value || iid == IID_IUnknown)
            return new EnumFacet(this);
        return nullptr;
    }
};

} // namespace

template <typename I>
Node* NewEnumerator(std::vector<Ref<Node>> items)
{
    return new EnumNode<I>(std::move(items));
}

// The template body is visible in this source alone, so other sources can link just the
// instantiations listed here. A new item interface needs a line here as well as its EnumOf
// mapping.
template Node* NewEnumerator<IAAFMob>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFMobSlot>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFSegment>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFComponent>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFParameter>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFControlPoint>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFLocator>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFProperty>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFPropertyValue>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFTaggedValue>(std::vector<Ref<Node>>);
template Node* NewEnumerator<IAAFEssenceData>(std::vector<Ref<Node>>);

} // namespace aafimpl
