// Type definitions: one face per category, reading and making values of the type.
#include "meta_nodes.h"

#include "aafsdk/aaf_plugin.h"

#include <algorithm>

namespace aafimpl {
namespace {

// The null test comes before the node is built, so a caller without an out pointer costs no
// allocation. Callers that build v in the argument list have already paid for the value by then.
template <typename I>
HRESULT GiveValue(const std::shared_ptr<FileCtx>& ctx, ValuePtr v, I** out)
{
    if (!out)
        return aafres::kNullParameter;
    Ref<Node> node(NewValueNode(ctx, std::move(v)));
    return node->Give(out);
}

// A null t is an expected case, not a programming error: facets pass n->t->element straight in,
// and a definition without an element type answers kNotInitialized with *out cleared.
HRESULT GiveType(const std::shared_ptr<FileCtx>& ctx, const TypeDef* t, IAAFTypeDef** out)
{
    if (!out)
        return aafres::kNullParameter;
    *out = nullptr;
    if (!t)
        return aafres::kNotInitialized;
    Ref<Node> node(NewTypeDefNode(ctx, t));
    return node->Give(out);
}

// The value behind an interface, which must be of this node's type.
HRESULT ValueOfType(const TypeDefNode* n, IAAFPropertyValue* pv, ValuePtr& v)
{
    // The checks run from general to specific, and each has its own code: a null interface, an
    // interface with no value behind it, then a value whose type is missing or differs.
    if (!pv)
        return aafres::kNullParameter;
    v = ValueOf(pv);
    if (!v)
        return aafres::kWrongObjectKind;
    // Types are matched by id, not by address, so two TypeDef objects with the same id count as
    // one type. A value of a rename type carries the rename's id and is refused by the facet of
    // its base type until GetBaseValue has relabelled a copy.
    if (!v->type || v->type->id != n->t->id)
        return aafres::kBadTypeForValue;
    return S_OK;
}

// The common start of a method that reads or writes a value of this type through a pointer argument.
template <typename P>
HRESULT ValueAndArg(const TypeDefNode* n, IAAFPropertyValue* pv, P* arg, ValuePtr& v)
{
    // The pointer argument is tested before the value, so a null arg gives kNullParameter even
    // when pv is also of the wrong type.
    if (!arg)
        return aafres::kNullParameter;
    return ValueOfType(n, pv, v);
}

// Copies a fixed-size value image that must be exactly the expected size.
HRESULT CopyExact(const Bytes& from, void* to, aafUInt32 size, aafUInt32 expected)
{
    // Both lengths must match: the caller's buffer size and the image held by the value. With an
    // expected size of 4, a buffer of 8 is refused as well as one of 2, and nothing is written in
    // either case.
    if (size != expected || from.size() != expected)
        return aafres::kBadSize;
    std::memcpy(to, from.data(), size);
    return S_OK;
}

// A writable definition: only a new one, before the dictionary takes it.
TypeDef* Editable(TypeDefNode* n)
{
    // Callers turn the null result into kObjectAlreadyAttached, so every method that changes a
    // definition has to go through here before its first write.
    return n->owned ? n->owned.get() : nullptr;
}

struct TypeDefFacet final : Facet<IAAFTypeDef, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP GetTypeCategory(eAAFTypeCategory_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = n->t->category;
        return S_OK;
    }
};

// Widens an integer of 1, 2, 4 or 8 bytes to 64 bits. The size must have passed ValidIntSize: a
// larger one would overrun raw, and 0 would give a shift of 64, which is undefined.
std::int64_t ReadSized(const std::uint8_t* p, aafUInt32 size, bool isSigned)
{
    std::uint64_t raw = 0;
    // The bytes land at the low end of raw, which relies on a little-endian host. Copying also
    // means p needs no alignment.
    std::memcpy(&raw, p, size);
    if (isSigned && size < 8) {
        // Moves the sign bit to the top and shifts back arithmetically. For two bytes FE FF, raw
        // is 0xFFFE and shift is 48; the round trip gives -2, where the unsigned path gives 65534.
        const unsigned shift = 64 - 8 * size;
        return static_cast<std::int64_t>(raw << shift) >> shift;
    }
    // An 8-byte unsigned number above the signed range comes back negative but with the same bits.
    return static_cast<std::int64_t>(raw);
}

bool ValidIntSize(aafUInt32 size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Numbers enter in any valid width through CreateValue and SetInteger, but leave in exactly the
// type's own width through GetInteger.
struct TypeIntFacet final : Facet<IAAFTypeDefInt, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, aafUInt8 size, aafBool isSigned, aafCharacter_constptr name) override
    {
        TypeDef* t = Editable(n);
        if (!name)
            return aafres::kNullParameter;
        if (!t)
            return aafres::kObjectAlreadyAttached;
        if (!ValidIntSize(size))
            return aafres::kBadSize;
        t->id = id;
        t->name = name;
        // The three sizes move together: intSize rules GetInteger, while nativeSize and
        // nativeAlign describe the value inside larger layouts. An integer is aligned to its own
        // size.
        t->intSize = t->nativeSize = t->nativeAlign = size;
        t->isSigned = isSigned != kAAFFalse;
        // Being plain is what lets CollectionCArray and ReadElements accept this type as an
        // element.
        t->plain = true;
        return S_OK;
    }
    // Any integer width is taken and stored in this type's width.
    STDMETHODIMP CreateValue(aafMemConstPtr_t p, aafUInt32 size, IAAFPropertyValue** out) override
    {
        // Arguments are tested before the size, and the size before ReadSized, which depends on
        // it.
        if (!p || !out)
            return aafres::kNullParameter;
        if (!ValidIntSize(size))
            return aafres::kBadSize;
        auto v = MakeValue(n->t);
        // The sign rule is that of the type, not of the caller's variable: one byte FF becomes -1
        // for a signed type and 255 for an unsigned one. The namespace is spelled out because the
        // member function SetInteger would hide the free one.
        aafimpl::SetInteger(*v, ReadSized(p, size, n->t->isSigned));
        return GiveValue(n->ctx, v, out);
    }
    STDMETHODIMP GetInteger(IAAFPropertyValue* pv, aafMemPtr_t p, aafUInt32 size) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, p, v); FAILED(hr))
            return hr;
        // No widening on the way out: reading a 2-byte type into a 4-byte variable gives kBadSize.
        // A caller that does not know the width asks GetSize first.
        return CopyExact(v->bytes, p, size, n->t->intSize);
    }
    STDMETHODIMP SetInteger(IAAFPropertyValue* pv, aafMemConstPtr_t p, aafUInt32 size) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, p, v); FAILED(hr))
            return hr;
        // A refused size leaves the value as it was, since the write comes last.
        if (!ValidIntSize(size))
            return aafres::kBadSize;
        aafimpl::SetInteger(*v, ReadSized(p, size, n->t->isSigned));
        return S_OK;
    }
    STDMETHODIMP GetSize(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = n->t->intSize;
        return S_OK;
    }
    STDMETHODIMP IsSigned(aafBool* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = n->t->isSigned ? kAAFTrue : kAAFFalse;
        return S_OK;
    }
};

struct TypeCharFacet final : Facet<IAAFTypeDefCharacter, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP CreateValueFromCharacter(aafCharacter c, IAAFPropertyValue** out) override
    {
        // The character's native bytes become the value image. The value is built before GiveValue
        // looks at out, so a null out is reported after that work.
        return GiveValue(n->ctx, PlainFromNative(n->t, &c), out);
    }
    STDMETHODIMP GetCharacter(IAAFPropertyValue* pv, aafCharacter* out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        std::memcpy(out, v->bytes.data(), sizeof *out);
        return S_OK;
    }
};

// An enumeration value is stored as an integer; names exist in the definition's element list alone
// and are translated there and back on each call.
struct TypeEnumFacet final : Facet<IAAFTypeDefEnum, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP CreateValueFromName(aafCharacter_constptr name, IAAFPropertyValue** out) override
    {
        if (!name || !out)
            return aafres::kNullParameter;
        // The name must match exactly. The search ends at the first match, and an unknown name
        // leaves *out untouched.
        for (const auto& [text, value] : n->t->enumElements)
            if (text == name) {
                auto v = MakeValue(n->t);
                aafimpl::SetInteger(*v, value);
                return GiveValue(n->ctx, v, out);
            }
        return aafres::kIllegalValue;
    }
    STDMETHODIMP GetElementType(IAAFTypeDef** out) override { return GiveType(n->ctx, n->t->element, out); }
    STDMETHODIMP CountElements(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = static_cast<aafUInt32>(n->t->enumElements.size());
        return S_OK;
    }
    // The reverse lookup also takes the first match, so of two names that share a number the
    // earlier one in the list is reported. The copy and its size check are left to CopyText.
    STDMETHODIMP GetNameFromInteger(aafInt64 value, aafCharacter* p, aafUInt32 size) override
    {
        for (const auto& [text, x] : n->t->enumElements)
            if (x == value)
                return CopyText(text, p, size);
        return aafres::kIllegalValue;
    }
    STDMETHODIMP GetIntegerValue(IAAFPropertyValue* pv, aafInt64* out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        // The number goes through a local, so *out keeps its old content when the value cannot be
        // read as an integer.
        std::int64_t x = 0;
        if (!IntegerOf(*v, x))
            return aafres::kInvalidPropertyType;
        *out = x;
        return S_OK;
    }
    STDMETHODIMP SetIntegerValue(IAAFPropertyValue* pv, aafInt64 value) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        const auto& els = n->t->enumElements;
        // Refuses numbers that the definition does not list: with elements 0, 1 and 2, setting 5
        // gives kIllegalValue and the value keeps its old number.
        if (std::none_of(els.begin(), els.end(), [&](const auto& e) { return e.second == value; }))
            return aafres::kIllegalValue;
        aafimpl::SetInteger(*v, value);
        return S_OK;
    }
};

// Here an element is a name paired with an aafUID_t, and the value image is that id's bytes, not
// an integer.
struct TypeExtEnumFacet final : Facet<IAAFTypeDefExtEnum, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP CreateValueFromName(aafCharacter_constptr name, IAAFPropertyValue** out) override
    {
        if (!name || !out)
            return aafres::kNullParameter;
        // Same first-match search as for the integer enumeration, but the image is taken directly
        // from the id in the element list.
        for (const auto& [text, id] : n->t->extElements)
            if (text == name)
                return GiveValue(n->ctx, PlainFromNative(n->t, &id), out);
        return aafres::kIllegalValue;
    }
    STDMETHODIMP CountElements(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = static_cast<aafUInt32>(n->t->extElements.size());
        return S_OK;
    }
    STDMETHODIMP GetAUIDValue(IAAFPropertyValue* pv, aafUID_t* out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        std::memcpy(out, v->bytes.data(), sizeof *out);
        return S_OK;
    }
    STDMETHODIMP SetAUIDValue(IAAFPropertyValue* pv, aafUID_constref id) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        // Assigning replaces content and length together, so a value whose image is still empty
        // ends up with a full id too.
        v->bytes.assign(reinterpret_cast<const std::uint8_t*>(&id), reinterpret_cast<const std::uint8_t*>(&id) + sizeof id);
        return S_OK;
    }
    STDMETHODIMP AppendElement(aafUID_constref id, aafCharacter_constptr name) override
    {
        if (!name)
            return aafres::kNullParameter;
        // Elements are part of the definition; a definition in the dictionary stays as it is.
        TypeDef* t = Editable(n);
        if (!t)
            return aafres::kObjectAlreadyAttached;
        // Both halves of the pair must be new: a repeated name would be unreachable in
        // CreateValueFromName, and a repeated id would leave two names for one value. The list is
        // unchanged on refusal.
        for (const auto& [text, x] : t->extElements)
            if (x == id || text == name)
                return aafres::kDuplicateDefinition;
        t->extElements.emplace_back(name, id);
        // This facet has no Initialize, so the layout is filled in with the elements. Later calls
        // write the same figures again. The alignment of 4 comes from the id's leading 32-bit
        // field.
        t->nativeSize = sizeof(aafUID_t);
        t->nativeAlign = 4;
        t->plain = true;
        return S_OK;
    }
};

// A record value is one flat native image. Members have no values of their own inside it; they are
// cut out or copied in at the offsets held by the definition.
struct TypeRecordFacet final : Facet<IAAFTypeDefRecord, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP GetCount(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = static_cast<aafUInt32>(n->t->members.size());
        return S_OK;
    }
    STDMETHODIMP GetMemberType(aafUInt32 i, IAAFTypeDef** out) override
    {
        // The index is judged before out, so a bad index with a null out gives kBadIndex.
        if (i >= n->t->members.size())
            return aafres::kBadIndex;
        return GiveType(n->ctx, n->t->members[i].type, out);
    }
    STDMETHODIMP CreateValueFromValues(IAAFPropertyValue** values, aafUInt32 count, IAAFPropertyValue** out) override
    {
        if (!values || !out)
            return aafres::kNullParameter;
        // One value is needed per member, in the definition's order; there is no way to leave a
        // member out.
        if (count != n->t->members.size())
            return aafres::kBadSize;
        // The copy below writes through iterators and does not grow the image, so it depends on
        // MakeValue having sized bytes for the whole record.
        auto v = MakeValue(n->t);
        for (aafUInt32 i = 0; i < count; ++i) {
            ValuePtr m = ValueOf(values[i]);
            const auto& member = n->t->members[i];
            Bytes image;
            // Each value must have exactly the member's type and be convertible to native bytes. A
            // failure at a later member drops the half-built record with v, and *out stays
            // untouched.
            if (!m || !m->type || m->type->id != member.type->id || !NativeOf(*m, image))
                return aafres::kBadTypeForValue;
            // With a 2-byte member at offset 0 and a 4-byte member at offset 4, bytes 0-1 and 4-7
            // are written. Bytes 2-3 are padding and stay as MakeValue left them.
            std::copy(image.begin(), image.end(), v->bytes.begin() + member.offset);
        }
        return GiveValue(n->ctx, v, out);
    }
    // The structure must be exactly the record's native size.
    STDMETHODIMP CreateValueFromStruct(aafMemConstPtr_t p, aafUInt32 size, IAAFPropertyValue** out) override
    {
        if (!p || !out)
            return aafres::kNullParameter;
        if (size != n->t->nativeSize)
            return aafres::kBadSize;
        return GiveValue(n->ctx, PlainFromNative(n->t, p), out);
    }
    STDMETHODIMP GetValue(IAAFPropertyValue* pv, aafUInt32 i, IAAFPropertyValue** out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        if (i >= n->t->members.size())
            return aafres::kBadIndex;
        // The member is rebuilt from the bytes at its offset; its own type tells PlainFromNative
        // how many of them belong to it.
        const auto& m = n->t->members[i];
        return GiveValue(n->ctx, PlainFromNative(m.type, v->bytes.data() + m.offset), out);
    }
    STDMETHODIMP GetStruct(IAAFPropertyValue* pv, aafMemPtr_t p, aafUInt32 size) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, p, v); FAILED(hr))
            return hr;
        return CopyExact(v->bytes, p, size, n->t->nativeSize);
    }
    STDMETHODIMP SetStruct(IAAFPropertyValue* pv, aafMemConstPtr_t p, aafUInt32 size) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, p, v); FAILED(hr))
            return hr;
        // The size is checked before assign, because assign would also change the image's length,
        // and GetStruct and GetValue rely on it matching the definition.
        if (size != n->t->nativeSize)
            return aafres::kBadSize;
        v->bytes.assign(p, p + size);
        return S_OK;
    }
};

// Sizes at this interface are in bytes, while GetCount answers in elements. ElementSize converts
// between them, and Characters decides which bytes count.
struct TypeStringFacet final : Facet<IAAFTypeDefString, TypeDefNode> {
    using Facet::Facet;
    // Zero stands for a definition without an element type. Users of this result must test it
    // before dividing, as GetCount and CreateValueFromCString do.
    aafUInt32 ElementSize() const { return n->t->element ? n->t->element->nativeSize : 0; }
    STDMETHODIMP GetType(IAAFTypeDef** out) override { return GiveType(n->ctx, n->t->element, out); }
    STDMETHODIMP GetCount(IAAFPropertyValue* pv, aafUInt32* out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        *out = ElementSize() ? static_cast<aafUInt32>(Characters(*v) / ElementSize()) : 0;
        return S_OK;
    }
    // The bytes of the elements as the file or the caller gave them: a terminator the reader added is none of them.
    std::size_t Characters(const Value& v) const
    {
        // With 2-byte elements, an image of 8 bytes with an added terminator yields 6, so GetCount
        // says 3. Without the flag it yields 8 and a count of 4, so a zero that the caller
        // supplied is counted. The length test keeps the subtraction from wrapping on an image
        // shorter than one element.
        const std::size_t e = ElementSize();
        return v.terminatorAdded && v.bytes.size() >= e ? v.bytes.size() - e : v.bytes.size();
    }
    STDMETHODIMP CreateValueFromCString(aafMemConstPtr_t p, aafUInt32 size, IAAFPropertyValue** out) override
    {
        // A null pointer is accepted when size is 0, which makes an empty string.
        if ((!p && size) || !out)
            return aafres::kNullParameter;
        // Whole elements only: 7 bytes of 2-byte characters are refused. No terminator is looked
        // for or added, so the caller's size alone sets the length.
        if (!ElementSize() || size % ElementSize())
            return aafres::kBadSize;
        auto v = MakeValue(n->t);
        v->bytes.assign(p, p + size);
        return GiveValue(n->ctx, v, out);
    }
    STDMETHODIMP GetElements(IAAFPropertyValue* pv, aafMemPtr_t p, aafUInt32 size) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, p, v); FAILED(hr))
            return hr;
        // The elements must fit; an added terminator follows them when there is room.
        const std::size_t characters = Characters(*v);
        if (size < characters)
            return aafres::kSmallBuffer;
        // For 6 bytes of characters plus an added 2-byte terminator: a buffer of 5 was refused
        // above, 6 or 7 receives the 6 character bytes, and 8 or more receives all 8. A caller
        // with an exact buffer therefore must not count on a terminator.
        const std::size_t copied = size < v->bytes.size() ? characters : v->bytes.size();
        std::copy(v->bytes.begin(), v->bytes.begin() + static_cast<std::ptrdiff_t>(copied), p);
        return S_OK;
    }
};

// What the three collection kinds share.
HRESULT CollectionElements(const TypeDefNode* n, IAAFPropertyValue* pv, IEnumAAFPropertyValues** out)
{
    ValuePtr v;
    if (!out)
        return aafres::kNullParameter;
    if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
        return hr;
    // The list of nodes is made now, one for each element, so elements appended later do not show
    // up in an enumerator already handed out. An empty collection gives an enumerator with no
    // items, not an error.
    std::vector<Ref<Node>> items;
    for (const auto& e : v->elements)
        items.emplace_back(NewValueNode(n->ctx, e));
    Ref<Node> en(NewEnumerator<IAAFPropertyValue>(std::move(items)));
    return en->Give(out);
}

// Used by the fixed and variable arrays; the set offers no access by index. The bound is the
// number of elements in the value, not a count from the definition.
HRESULT CollectionElementAt(const TypeDefNode* n, IAAFPropertyValue* pv, aafUInt32 i, IAAFPropertyValue** out)
{
    ValuePtr v;
    if (!out)
        return aafres::kNullParameter;
    if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
        return hr;
    if (i >= v->elements.size())
        return aafres::kBadIndex;
    return GiveValue(n->ctx, v->elements[i], out);
}

HRESULT CollectionCArray(const TypeDefNode* n, IAAFPropertyValue* pv, aafMemPtr_t p, aafUInt32 size)
{
    ValuePtr v;
    if (!p)
        return aafres::kNullParameter;
    if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
        return hr;
    // Elements that are not plain, such as object references, have no flat image to place in a C
    // array.
    if (!n->t->element || !n->t->element->plain)
        return aafres::kInvalidPropertyType;
    // All images are joined before the size is judged, so a buffer that is too small gets nothing
    // rather than a part.
    Bytes all;
    for (const auto& e : v->elements) {
        Bytes part;
        NativeOf(*e, part);
        all.insert(all.end(), part.begin(), part.end());
    }
    // Five 4-byte elements need 20 bytes. A larger buffer is accepted, and the bytes after the
    // twentieth are left alone.
    if (size < all.size())
        return aafres::kSmallBuffer;
    std::copy(all.begin(), all.end(), p);
    return S_OK;
}

HRESULT CollectionCount(const TypeDefNode* n, IAAFPropertyValue* pv, aafUInt32* out)
{
    ValuePtr v;
    if (!out)
        return aafres::kNullParameter;
    if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
        return hr;
    *out = static_cast<aafUInt32>(v->elements.size());
    return S_OK;
}

// Shared by AppendElement of the variable array and AddElement of the set. The new element goes at
// the end, so array indexes already in use stay valid.
HRESULT CollectionAppend(const TypeDefNode* n, IAAFPropertyValue* pv, IAAFPropertyValue* element)
{
    ValuePtr v;
    if (!element)
        return aafres::kNullParameter;
    if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
        return hr;
    ValuePtr e = ValueOf(element);
    if (!e)
        return aafres::kWrongObjectKind;
    // An element of a different type, or a collection whose definition has no element type, is
    // refused before the list changes.
    if (!e->type || !n->t->element || e->type->id != n->t->element->id)
        return aafres::kBadTypeForValue;
    v->elements.push_back(e);
    return S_OK;
}

// The length belongs to the definition, so GetCount takes no value, and there is no method to
// append.
struct TypeFixedFacet final : Facet<IAAFTypeDefFixedArray, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP GetType(IAAFTypeDef** out) override { return GiveType(n->ctx, n->t->element, out); }
    STDMETHODIMP GetCount(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = n->t->fixedCount;
        return S_OK;
    }
    STDMETHODIMP GetElementValue(IAAFPropertyValue* pv, aafUInt32 i, IAAFPropertyValue** out) override
    {
        return CollectionElementAt(n, pv, i, out);
    }
    STDMETHODIMP GetElements(IAAFPropertyValue* pv, IEnumAAFPropertyValues** out) override
    {
        return CollectionElements(n, pv, out);
    }
    STDMETHODIMP GetCArray(IAAFPropertyValue* pv, aafMemPtr_t p, aafUInt32 size) override
    {
        return CollectionCArray(n, pv, p, size);
    }
};

struct TypeVarFacet final : Facet<IAAFTypeDefVariableArray, TypeDefNode> {
    using Facet::Facet;
    // Turns a new definition into an array over an existing element type. The category is not set
    // here: it must already be variable array, or MakeTypeFacet would not have handed out this
    // facet.
    STDMETHODIMP Initialize(aafUID_constref id, IAAFTypeDef* element, aafCharacter_constptr name) override
    {
        if (!element || !name)
            return aafres::kNullParameter;
        TypeDef* t = Editable(n);
        if (!t)
            return aafres::kObjectAlreadyAttached;
        // The element type is resolved against this node's own context, and anything that does not
        // resolve there is refused.
        const TypeDef* e = TypeOfNode(element, n->ctx);
        if (!e)
            return aafres::kWrongObjectKind;
        t->id = id;
        t->name = name;
        // A plain pointer with no ownership: the element's definition must outlive this one.
        t->element = e;
        return S_OK;
    }
    STDMETHODIMP GetType(IAAFTypeDef** out) override { return GiveType(n->ctx, n->t->element, out); }
    STDMETHODIMP GetCount(IAAFPropertyValue* pv, aafUInt32* out) override { return CollectionCount(n, pv, out); }
    STDMETHODIMP AppendElement(IAAFPropertyValue* pv, IAAFPropertyValue* element) override
    {
        return CollectionAppend(n, pv, element);
    }
    STDMETHODIMP CreateEmptyValue(IAAFPropertyValue** out) override { return GiveValue(n->ctx, MakeValue(n->t), out); }
    STDMETHODIMP GetElementValue(IAAFPropertyValue* pv, aafUInt32 i, IAAFPropertyValue** out) override
    {
        return CollectionElementAt(n, pv, i, out);
    }
    STDMETHODIMP GetElements(IAAFPropertyValue* pv, IEnumAAFPropertyValues** out) override
    {
        return CollectionElements(n, pv, out);
    }
    STDMETHODIMP GetCArray(IAAFPropertyValue* pv, aafMemPtr_t p, aafUInt32 size) override
    {
        return CollectionCArray(n, pv, p, size);
    }
};

struct TypeSetFacet final : Facet<IAAFTypeDefSet, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP GetElementType(IAAFTypeDef** out) override { return GiveType(n->ctx, n->t->element, out); }
    STDMETHODIMP AddElement(IAAFPropertyValue* pv, IAAFPropertyValue* element) override
    {
        return CollectionAppend(n, pv, element);
    }
    STDMETHODIMP GetCount(IAAFPropertyValue* pv, aafUInt32* out) override { return CollectionCount(n, pv, out); }
    STDMETHODIMP GetElements(IAAFPropertyValue* pv, IEnumAAFPropertyValues** out) override
    {
        return CollectionElements(n, pv, out);
    }
};

// Definition kinds by the class a weak reference points at.
bool DefKindOfClass(const aafUID_t& cls, DefKind& kind)
{
    struct Row {
        aafUID_t cls;
        DefKind kind;
    };
    static const Row rows[] = {{kAAFClassID_DataDefinition, DefKind::Data},
                               {kAAFClassID_ContainerDefinition, DefKind::Container},
                               {kAAFClassID_OperationDefinition, DefKind::Operation},
                               {kAAFClassID_ParameterDefinition, DefKind::Parameter},
                               {kAAFClassID_InterpolationDefinition, DefKind::Interpolation}};
    for (const auto& r : rows)
        if (r.cls == cls) {
            kind = r.kind;
            return true;
        }
    return false;
}

// A new strong-reference type names the class of the objects it holds.
struct TypeStrongRefFacet final : Facet<IAAFTypeDefStrongObjRef, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, IAAFClassDef* referenced, aafCharacter_constptr name) override
    {
        if (!referenced || !name)
            return aafres::kNullParameter;
        TypeDef* t = Editable(n);
        if (!t)
            return aafres::kObjectAlreadyAttached;
        auto* c = NodeAs<ClassDefNode>(referenced);
        // A class definition from another file context is refused, because its id would later be
        // looked up in this context's dictionary.
        if (!c || c->ctx != n->ctx)
            return aafres::kWrongObjectKind;
        t->id = id;
        t->name = name;
        // Keeps the id, not the ClassDef pointer; GetObjectType and the check in Fill work from
        // the id.
        t->referencedClass = c->cls->id;
        return S_OK;
    }
};

// Serves both kinds of reference. A strong value holds the object itself in v.object; a weak one
// holds the bytes of a definition's id and finds the object again at each GetObject.
struct TypeObjectRefFacet final : Facet<IAAFTypeDefObjectRef, TypeDefNode> {
    using Facet::Facet;
    bool Strong() const { return n->t->category == kAAFTypeCatStrongObjRef; }
    STDMETHODIMP GetObjectType(IAAFClassDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        ClassDef* c = n->ctx->dict.Class(n->t->referencedClass);
        if (!c)
            return aafres::kNoSuchDefinition;
        Ref<Node> node(NewClassDefNode(n->ctx, c));
        return node->Give(out);
    }
    // Common to CreateValue and SetObject, so both apply the same class check. The value is
    // written after the check has passed, and a refused object leaves the old reference in place.
    HRESULT Fill(Value& v, IUnknown* obj)
    {
        ObjNode* o = OwnObject(obj, n->ctx);
        if (!o || !o->cls->IsA(n->t->referencedClass))
            return aafres::kWrongObjectKind;
        if (Strong()) {
            v.object = Ref<ObjNode>(o);
            return S_OK;
        }
        // Storing the id instead of a Ref means a weak value does not keep its target alive.
        aafUID_t id = DefId(o);
        v.bytes.assign(reinterpret_cast<const std::uint8_t*>(&id), reinterpret_cast<const std::uint8_t*>(&id) + sizeof id);
        return S_OK;
    }
    STDMETHODIMP CreateValue(IUnknown* obj, IAAFPropertyValue** out) override
    {
        if (!obj || !out)
            return aafres::kNullParameter;
        auto v = MakeValue(n->t);
        if (HRESULT hr = Fill(*v, obj); FAILED(hr))
            return hr;
        return GiveValue(n->ctx, v, out);
    }
    STDMETHODIMP GetObject(IAAFPropertyValue* pv, REFIID iid, IUnknown** out) override
    {
        ValuePtr v;
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        if (Strong()) {
            // A strong value that was made but not yet given an object ends here.
            if (!v->object)
                return aafres::kNotInitialized;
            return v->object->QueryInterface(iid, reinterpret_cast<void**>(out));
        }
        DefKind kind;
        aafUID_t id{};
        // Weak references resolve for the classes listed in DefKindOfClass and no others. The
        // length test covers a value whose id has not been set and must come before the memcpy.
        if (!DefKindOfClass(n->t->referencedClass, kind) || v->bytes.size() != sizeof id)
            return aafres::kNoSuchDefinition;
        std::memcpy(&id, v->bytes.data(), sizeof id);
        // The lookup is done at call time, so a definition registered after the value was made is
        // still found.
        auto& defs = n->ctx->dict.Defs(kind);
        auto it = defs.find(id);
        if (it == defs.end())
            return aafres::kNoSuchDefinition;
        return it->second->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP SetObject(IAAFPropertyValue* pv, IUnknown* obj) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, obj, v); FAILED(hr))
            return hr;
        return Fill(*v, obj);
    }
};

struct TypeRenameFacet final : Facet<IAAFTypeDefRename, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP GetBaseType(IAAFTypeDef** out) override { return GiveType(n->ctx, n->t->element, out); }
    STDMETHODIMP GetBaseValue(IAAFPropertyValue* pv, IAAFPropertyValue** out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        // The copy is relabelled, not v: changing the type on v itself would make this facet
        // refuse the value from then on. One level is removed, so a rename of a rename still
        // yields a rename.
        auto base = CopyValue(v);
        base->type = n->t->element;
        return GiveValue(n->ctx, base, out);
    }
};

// A stream value carries its own position, shared by Read, Write and ReadElements. The data sits
// either in bytes or behind backing, and the Stream helpers take the value whichever it is.
struct TypeStreamFacet final : Facet<IAAFTypeDefStream, TypeDefNode> {
    using Facet::Facet;
    STDMETHODIMP GetSize(IAAFPropertyValue* pv, aafInt64* out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        *out = static_cast<aafInt64>(StreamSize(*v));
        return S_OK;
    }
    STDMETHODIMP SetSize(IAAFPropertyValue* pv, aafInt64 size) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        // Must come before the cast below, which would turn a negative size into a huge one.
        if (size < 0)
            return aafres::kIllegalValue;
        v->bytes.resize(static_cast<std::size_t>(size));
        // Keeps the position within the new length: cutting to 40 moves a position of 100 back to
        // 40, while a position of 10 stays.
        v->position = std::min<std::int64_t>(v->position, size);
        return S_OK;
    }
    STDMETHODIMP GetPosition(IAAFPropertyValue* pv, aafInt64* out) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueAndArg(n, pv, out, v); FAILED(hr))
            return hr;
        *out = v->position;
        return S_OK;
    }
    STDMETHODIMP SetPosition(IAAFPropertyValue* pv, aafInt64 pos) override
    {
        ValuePtr v;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        return StreamSeek(*v, pos);
    }
    STDMETHODIMP Read(IAAFPropertyValue* pv, aafUInt32 size, aafMemPtr_t p, aafUInt32* read) override
    {
        ValuePtr v;
        // ValueAndArg covers one pointer argument, here p, so the second one is tested by hand.
        if (!read)
            return aafres::kNullParameter;
        if (HRESULT hr = ValueAndArg(n, pv, p, v); FAILED(hr))
            return hr;
        const HRESULT hr = StreamRead(*v, p, size, read);
        // The shared reader's end code is translated to the one this interface uses; other results
        // pass through unchanged.
        return hr == aafres::kEndOfData ? aafres::kEndOfStream : hr;
    }
    STDMETHODIMP Write(IAAFPropertyValue* pv, aafUInt32 size, aafMemConstPtr_t p) override
    {
        ValuePtr v;
        if (!p && size)
            return aafres::kNullParameter;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        return StreamWrite(*v, p, size);
    }
    STDMETHODIMP Append(IAAFPropertyValue* pv, aafUInt32 size, aafMemConstPtr_t p) override
    {
        ValuePtr v;
        if (!p && size)
            return aafres::kNullParameter;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        // Backed data is extended by writing at its end, since bytes is not where it lives.
        if (v->backing) {
            // Appending must not move the caller's position. With 50 bytes stored and the position
            // at 10, 5 new bytes go to 50-54 and the position is 10 again, also when the write
            // fails.
            const std::int64_t keep = v->position;
            v->position = static_cast<std::int64_t>(v->backing->Size());
            HRESULT hr = StreamWrite(*v, p, size);
            v->position = keep;
            return hr;
        }
        v->bytes.insert(v->bytes.end(), p, p + size);
        return S_OK;
    }
    // Whole elements of a plain type only. Numbers in a stream are stored
    // big-endian, as the KLV file kind keeps every number.
    STDMETHODIMP ReadElements(IAAFPropertyValue* pv, IAAFTypeDef* element, aafUInt32 size, aafMemPtr_t p, aafUInt32* read) override
    {
        if (!element)
            return aafres::kNullParameter;
        const TypeDef* e = TypeOfNode(element, n->ctx);
        // The nativeSize test also protects the modulo and division further down from a zero
        // divisor.
        if (!e || !e->plain || !e->nativeSize)
            return aafres::kWrongObjectKind;
        if (size % e->nativeSize)
            return aafres::kBadSize;
        ValuePtr v;
        if (HRESULT hr = ValueOfType(n, pv, v); FAILED(hr))
            return hr;
        const std::size_t left = static_cast<std::size_t>(StreamSize(*v) - static_cast<std::uint64_t>(v->position));
        // Less than one element left counts as the end, even if a few bytes remain. A request for
        // 0 bytes is let through.
        if (left < e->nativeSize && size)
            return aafres::kEndOfStream;
        // Cuts the request to whole elements. For 4-byte elements, a request of 16 with 10 bytes
        // left becomes 10 / 4 * 4 = 8, so two elements are read and the last 2 bytes stay unread.
        const aafUInt32 whole = static_cast<aafUInt32>(std::min<std::size_t>(size, left / e->nativeSize * e->nativeSize));
        const HRESULT hr = Read(pv, whole, p, read);
        const TypeDef* base = e;
        // Follows renames down to the real type, so a renamed integer gets its bytes turned as
        // well.
        while (base->category == kAAFTypeCatRename && base->element)
            base = base->element;
        if (SUCCEEDED(hr) && base->category == kAAFTypeCatInt)
            for (aafUInt32 at = 0; at + e->nativeSize <= *read; at += e->nativeSize)
                std::reverse(p + at, p + at + e->nativeSize);
        return hr;
    }
};

} // namespace

// Picks the implementation for an interface asked of a type node. The general interfaces are
// answered for each category; a specific one needs a matching category too, which is why the
// facets do not test it again.
FacetBase* MakeTypeFacet(TypeDefNode* node, REFIID iid)
{
    if (iid == IID_IAAFTypeDef || iid == IID_IUnknown)
        return new TypeDefFacet(node);
    if (iid == IID_IAAFMetaDefinition)
        return MakeTypeMetaFacet(node);
    struct Row {
        const IID* iid;
        // Two categories per row, because the object reference interface fits strong and weak
        // references alike. Rows for a single category repeat it.
        eAAFTypeCategory_t a, b;
        FacetBase* (*make)(TypeDefNode*);
    };
    static const Row rows[] = {
        {&IID_IAAFTypeDefInt, kAAFTypeCatInt, kAAFTypeCatInt, [](TypeDefNode* t) -> FacetBase* { return new TypeIntFacet(t); }},
        {&IID_IAAFTypeDefCharacter, kAAFTypeCatCharacter, kAAFTypeCatCharacter,
         [](TypeDefNode* t) -> FacetBase* { return new TypeCharFacet(t); }},
        {&IID_IAAFTypeDefEnum, kAAFTypeCatEnum, kAAFTypeCatEnum, [](TypeDefNode* t) -> FacetBase* { return new TypeEnumFacet(t); }},
        {&IID_IAAFTypeDefExtEnum, kAAFTypeCatExtEnum, kAAFTypeCatExtEnum,
         [](TypeDefNode* t) -> FacetBase* { return new TypeExtEnumFacet(t); }},
        {&IID_IAAFTypeDefRecord, kAAFTypeCatRecord, kAAFTypeCatRecord, [](TypeDefNode* t) -> FacetBase* { return new TypeRecordFacet(t); }},
        {&IID_IAAFTypeDefString, kAAFTypeCatString, kAAFTypeCatString, [](TypeDefNode* t) -> FacetBase* { return new TypeStringFacet(t); }},
        {&IID_IAAFTypeDefFixedArray, kAAFTypeCatFixedArray, kAAFTypeCatFixedArray,
         [](TypeDefNode* t) -> FacetBase* { return new TypeFixedFacet(t); }},
        {&IID_IAAFTypeDefVariableArray, kAAFTypeCatVariableArray, kAAFTypeCatVariableArray,
         [](TypeDefNode* t) -> FacetBase* { return new TypeVarFacet(t); }},
        {&IID_IAAFTypeDefSet, kAAFTypeCatSet, kAAFTypeCatSet, [](TypeDefNode* t) -> FacetBase* { return new TypeSetFacet(t); }},
        {&IID_IAAFTypeDefObjectRef, kAAFTypeCatStrongObjRef, kAAFTypeCatWeakObjRef,
         [](TypeDefNode* t) -> FacetBase* { return new TypeObjectRefFacet(t); }},
        {&IID_IAAFTypeDefStrongObjRef, kAAFTypeCatStrongObjRef, kAAFTypeCatStrongObjRef,
         [](TypeDefNode* t) -> FacetBase* { return new TypeStrongRefFacet(t); }},
        {&IID_IAAFTypeDefRename, kAAFTypeCatRename, kAAFTypeCatRename, [](TypeDefNode* t) -> FacetBase* { return new TypeRenameFacet(t); }},
        {&IID_IAAFTypeDefStream, kAAFTypeCatStream, kAAFTypeCatStream, [](TypeDefNode* t) -> FacetBase* { return new TypeStreamFacet(t); }},
    };
    // A strong reference type answers to both reference interfaces, a weak one to
    // IAAFTypeDefObjectRef alone. A new facet needs a row here to be reachable.
    for (const auto& r : rows)
        if (*r.iid == iid && (node->t->category == r.a || node->t->category == r.b))
            return r.make(node);
    // Null means the type does not offer the interface, for example IAAFTypeDefInt asked of a
    // string type.
    return nullptr;
}

} // namespace aafimpl
