// What the facet files share: the facet tables and the accessor generators
// that turn one property AUID into a typed Get/Set pair.
#pragma once

#include "store.h"

namespace aafimpl {

using ObjFacetMaker = FacetBase* (*)(ObjNode*);
// A row holds addresses of identifiers, not copies, so they must live as long as the table.
struct ObjFacetEntry {
    const IID* iid;
    const aafUID_t* requiredClass;
    // A plain function pointer; the lambdas from AAF_FACET convert to it because they capture
    // nothing.
    ObjFacetMaker make;
};

// Facet tables of the groups (one per source file).
extern const ObjFacetEntry kObjectFacets[];
// The arrays are declared without a bound, so each needs its count beside it. The extern
// declarations matter to the defining files too: a const at namespace scope is otherwise local to
// its source file.
extern const std::size_t kObjectFacetCount;
extern const ObjFacetEntry kMobFacets[];
extern const std::size_t kMobFacetCount;
extern const ObjFacetEntry kSegmentFacets[];
extern const std::size_t kSegmentFacetCount;
extern const ObjFacetEntry kDescriptorFacets[];
extern const std::size_t kDescriptorFacetCount;
extern const ObjFacetEntry kPluginFacets[];
extern const std::size_t kPluginFacetCount;

// AAF_FACET(IAAFFiller, Filler, FillerFacet) yields the addresses of IID_IAAFFiller and
// kAAFClassID_Filler and a function that makes a new FillerFacet on the node.
#define AAF_FACET(I, cls, F) {&IID_##I, &kAAFClassID_##cls, [](ObjNode* n) -> FacetBase* { return new F(n); }}

// The caller's variable is written only on success. The 64-bit value is cast without a range test,
// so T must be wide enough: 65537 read into a 16-bit type would come out as 1.
template <typename T>
HRESULT GetIntAs(const ObjNode* n, const aafUID_t& pid, T* out)
{
    if (!out)
        return aafres::kNullParameter;
    std::int64_t x = 0;
    HRESULT hr = GetInt(n, pid, x);
    if (SUCCEEDED(hr))
        *out = static_cast<T>(x);
    return hr;
}

// Turns an empty reference into kPropertyNotPresent, so the callers below need not tell a property
// without an object from one that has it.
template <typename I>
HRESULT GiveRef(const Ref<ObjNode>& obj, I** out)
{
    if (!out)
        return aafres::kNullParameter;
    *out = nullptr;
    return obj ? obj->Give(out) : aafres::kPropertyNotPresent;
}

// A strong reference property handed out as interface I.
template <typename I>
HRESULT GetRefAs(const ObjNode* n, const aafUID_t& pid, I** out)
{
    if (!out)
        return aafres::kNullParameter;
    *out = nullptr;
    Ref<ObjNode> r;
    if (HRESULT hr = GetRef(n, pid, r); FAILED(hr))
        return hr;
    return GiveRef(r, out);
}

// The output is cleared before the lookup, so a refused index cannot leave an old pointer with the
// caller.
template <typename I>
HRESULT RefAtAs(const ObjNode* n, const aafUID_t& pid, aafUInt32 index, I** out)
{
    if (!out)
        return aafres::kNullParameter;
    *out = nullptr;
    Ref<ObjNode> r;
    if (HRESULT hr = RefAt(n, pid, index, r); FAILED(hr))
        return hr;
    return GiveRef(r, out);
}

// An enumerator over a vector of strong references.
template <typename I, typename E>
HRESULT EnumRefs(const ObjNode* n, const aafUID_t& pid, E** out)
{
    if (!out)
        return aafres::kNullParameter;
    std::vector<Ref<Node>> items;
    for (auto& r : RefsOf(n, pid))
        items.emplace_back(r.get());
    Ref<Node> e(NewEnumerator<I>(std::move(items)));
    return e->Give(out);
}

// The kind tells GetDefRef which group of definitions to look in. Its success must mean a non-null
// node, which is dereferenced without a further test.
template <typename I>
HRESULT GetDefAs(const ObjNode* n, const aafUID_t& pid, DefKind kind, I** out)
{
    if (!out)
        return aafres::kNullParameter;
    *out = nullptr;
    Ref<ObjNode> d;
    if (HRESULT hr = GetDefRef(n, pid, kind, d); FAILED(hr))
        return hr;
    return d->Give(out);
}

// Integer-valued property (integers and enumerations).
#define AAF_INT_GET(Method, CType, Pid) \
    STDMETHODIMP Method(CType* p) override { return GetIntAs(n, Pid, p); }
#define AAF_INT_SET(Method, CType, Pid) \
    STDMETHODIMP Method(CType v) override { return SetInt(n, Pid, static_cast<std::int64_t>(v)); }
#define AAF_INT_GETSET(Name, CType, Pid) AAF_INT_GET(Get##Name, CType, Pid) AAF_INT_SET(Set##Name, CType, Pid)

// Property held in its native structure (records, AUIDs, mob identifiers).
#define AAF_PLAIN_GET(Method, CType, Pid) \
    STDMETHODIMP Method(CType* p) override { return GetPlain(n, Pid, p, sizeof(CType)); }
// ArgType may be a reference: address and sizeof then apply to the structure referred to, not to a
// pointer.
#define AAF_PLAIN_SET(Method, ArgType, Pid) \
    STDMETHODIMP Method(ArgType v) override { return SetPlain(n, Pid, &v, sizeof v); }
#define AAF_PLAIN_GETSET(Name, CType, ArgType, Pid) AAF_PLAIN_GET(Get##Name, CType, Pid) AAF_PLAIN_SET(Set##Name, ArgType, Pid)

// String property: Get with a byte-sized buffer, its length and Set.
#define AAF_TEXT_GETSET(Name, Pid)                                                                            \
    STDMETHODIMP Get##Name(aafCharacter* p, aafUInt32 size) override { return GetText(n, Pid, p, size); } \
    STDMETHODIMP Get##Name##BufLen(aafUInt32* p) override { return GetTextLen(n, Pid, p); }               \
    STDMETHODIMP Set##Name(aafCharacter_constptr p) override { return SetText(n, Pid, p); }

// Byte-array property (summaries).
#define AAF_BYTES_GETSET(Pid)                                                                                           \
    STDMETHODIMP GetSummaryBufferSize(aafUInt32* p) override { return CountArray<aafUInt8>(n, Pid, p); }              \
    STDMETHODIMP GetSummary(aafUInt32 size, aafDataValue_t p) override { return GetArray<aafUInt8>(n, Pid, size, p); } \
    STDMETHODIMP SetSummary(aafUInt32 size, aafDataValue_t p) override { return SetArray<aafUInt8>(n, Pid, size, p); }

// Properties that hold an array of plain elements (line maps, pixel layouts, summaries).
template <typename T>
HRESULT SetArray(ObjNode* n, const aafUID_t& pid, aafUInt32 count, const T* items)
{
    // A null pointer is refused even when the count is 0.
    if (!items)
        return aafres::kNullParameter;
    // The count is widened before the multiplication, so the product is formed in std::size_t and
    // not in 32 bits.
    return SetBytes(n, pid, reinterpret_cast<const std::uint8_t*>(items), std::size_t{count} * sizeof(T));
}
// Answers in elements, not bytes: 12 stored bytes of a 4-byte type give 3.
template <typename T>
HRESULT CountArray(const ObjNode* n, const aafUID_t& pid, aafUInt32* out)
{
    if (!out)
        return aafres::kNullParameter;
    Bytes b;
    HRESULT hr = GetBytes(n, pid, b);
    if (SUCCEEDED(hr))
        *out = static_cast<aafUInt32>(b.size() / sizeof(T));
    return hr;
}
template <typename T>
HRESULT GetArray(const ObjNode* n, const aafUID_t& pid, aafUInt32 count, T* items)
{
    if (!items)
        return aafres::kNullParameter;
    Bytes b;
    if (HRESULT hr = GetBytes(n, pid, b); FAILED(hr))
        return hr;
    // The count is the room in elements. Too little room copies nothing, and extra room is left as
    // it was without being reported, so callers learn the real number from CountArray.
    if (std::size_t{count} * sizeof(T) < b.size())
        return aafres::kSmallBuffer;
    if (!b.empty())
        std::memcpy(items, b.data(), b.size());
    return S_OK;
}

// A stream property of an object read and written at its own position, made empty on first use.
struct StreamProperty {
    // A raw pointer and a reference: the node and the identifier must outlive this object, which
    // is meant for use within one call.
    ObjNode* n;
    const aafUID_t& pid;

    // Creates the value on a miss, so even reading or asking for the size puts an empty stream on
    // the node.
    ValuePtr Get() const
    {
        ValuePtr v = n->Find(pid);
        if (!v) {
            v = MakeValue(PropOf(n, pid)->type);
            n->Put(pid, v);
        }
        return v;
    }
    HRESULT Write(aafUInt32 bytes, const aafUInt8* buffer, aafUInt32* written) const
    {
        // A null buffer is accepted only for a write of 0 bytes.
        if ((!buffer && bytes) || !written)
            return aafres::kNullParameter;
        *written = 0;
        ValuePtr v = Get();
        if (HRESULT hr = PrepareStream(n, pid, *v); FAILED(hr))
            return hr;
        if (HRESULT hr = StreamWrite(*v, buffer, bytes); FAILED(hr))
            return hr;
        *written = bytes;
        return S_OK;
    }
    HRESULT Read(aafUInt32 bytes, aafUInt8* buffer, aafUInt32* read) const
    {
        if (!buffer || !read)
            return aafres::kNullParameter;
        return StreamRead(*Get(), buffer, bytes, read);
    }
    HRESULT SetPosition(aafPosition_t offset) const { return StreamSeek(*Get(), offset); }
    // The position is kept in the stream value itself, so separate StreamProperty objects on the
    // same property share it.
    HRESULT GetPosition(aafPosition_t* out) const
    {
        if (!out)
            return aafres::kNullParameter;
        *out = Get()->position;
        return S_OK;
    }
    HRESULT GetSize(aafLength_t* out) const
    {
        if (!out)
            return aafres::kNullParameter;
        *out = static_cast<aafLength_t>(StreamSize(*Get()));
        return S_OK;
    }
};

// Interfaces without methods of their own.
template <typename I>
struct MarkerFacet final : Facet<I, ObjNode> {
    using Facet<I, ObjNode>::Facet;
};

} // namespace aafimpl
