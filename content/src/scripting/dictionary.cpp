/*
 * Implements a collection of named values for scripts, and the enumerator that walks it. Calls by
 * name go through a member table to an identifier, and Invoke unpacks the arguments and calls the
 * typed method. The values, the default value and the count belong to the collection, and its
 * methods change them under one lock. An enumerator gets its own copies when it is made, so later
 * changes to the collection do not reach it. Both classes describe themselves through type
 * information built from their member tables.
 */
#include "dictionary.h"

#include <platform/text.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>

namespace dovrik {

namespace {

// The collection's automation members as its type description lists them.
struct DictionaryMember {
    const wchar_t* name;
    DISPID id;
    VARTYPE result;
    // Parameter names serve only the type description; MemberIds does not resolve them.
    std::initializer_list<const wchar_t*> params;
};
// The one source for name lookup and type information. A member added here also needs a case in
// the collection's Invoke.
const DictionaryMember kDictionaryMembers[] = {
    {L"Item", DISPID_QBVT_ITEM, VT_VARIANT, {L"Index"}},
    {L"ItemByName", DISPID_QBVT_ITEMBYNAME, VT_VARIANT, {L"Name"}},
    {L"Value", DISPID_QBVT_VALUE, VT_VARIANT, {}},
    {L"Count", DISPID_QBVT_COUNT, VT_I4, {}},
    {L"Add", DISPID_QBVT_ADD, VT_HRESULT, {L"Name", L"Value"}},
    {L"Remove", DISPID_QBVT_REMOVE, VT_HRESULT, {L"Name"}},
    {L"_NewEnum", DISPID_QBVT_NEWENUM, VT_UNKNOWN, {}},
};

// The enumerator's automation members, numbered in the order of its interface.
constexpr DISPID DISPID_QBVTENUM_NEXT = 1;
// The four identifiers must stay consecutive: the enumerator's Invoke checks them as a range from
// Next to Clone.
constexpr DISPID DISPID_QBVTENUM_SKIP = 2;
constexpr DISPID DISPID_QBVTENUM_RESET = 3;
constexpr DISPID DISPID_QBVTENUM_CLONE = 4;
const DictionaryMember kEnumMembers[] = {
    {L"Next", DISPID_QBVTENUM_NEXT, VT_VARIANT, {L"Count"}},
    {L"Skip", DISPID_QBVTENUM_SKIP, VT_HRESULT, {L"Count"}},
    {L"Reset", DISPID_QBVTENUM_RESET, VT_HRESULT, {}},
    {L"Clone", DISPID_QBVTENUM_CLONE, VT_UNKNOWN, {}},
};

// Builds type information from a member table whose length the compiler deduces, so collection and
// enumerator share the code.
template <std::size_t N>
HRESULT MembersTypeInfo(const wchar_t* name, const GUID& guid, const DictionaryMember (&members)[N], UINT index,
                        ITypeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = nullptr;
    // There is one description, number 0, in keeping with the count of 1 that both
    // GetTypeInfoCount methods report.
    if (index != 0)
        return DISP_E_BADINDEX;
    platform::TypeDescription type;
    // Filling the description allocates strings and vectors. The exception is turned into a result
    // code here, as it must not leave through a COM method.
    try {
        type.name = name;
        type.guid = guid;
        type.kind = TKIND_DISPATCH;
        for (const auto& member : members)
            type.functions.push_back(
                {member.name, member.id, member.result, {member.params.begin(), member.params.end()}});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return platform::CreateTypeInfoFromDescription(type, info);
}

// Names are matched without regard to case; named arguments are not taken.
template <std::size_t N>
HRESULT MemberIds(const DictionaryMember (&members)[N], LPOLESTR* names, UINT count, DISPID* ids)
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // All identifiers start as unknown, so those of argument names are defined even though the
    // call fails.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    for (const auto& member : members)
        if (names[0] && platform::CompareNoCase(member.name, names[0]) == 0)
            ids[0] = member.id;
    // For the names Add and Name, the first identifier is that of Add, the second stays unknown,
    // and the call returns DISP_E_UNKNOWNNAME.
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

// A count argument as an unsigned number; negative counts are refused.
HRESULT CountArgument(const VARIANT* v, ULONG* count)
{
    // Conversion lets a script pass a count in another type, such as the text "3". The converted
    // value is a plain integer and needs no clearing.
    VARIANT converted;
    VariantInit(&converted);
    HRESULT hr = VariantChangeType(&converted, v, 0, VT_I4);
    if (FAILED(hr))
        return hr;
    if (converted.lVal < 0)
        return E_INVALIDARG;
    *count = static_cast<ULONG>(converted.lVal);
    return S_OK;
}

// Makes the value by which automation marks an omitted optional argument; get_Item and put_Item
// recognise it and turn to the default value.
HRESULT MissingIndex(VARIANT& index)
{
    VariantInit(&index);
    index.vt = VT_ERROR;
    index.scode = DISP_E_PARAMNOTFOUND;
    return S_OK;
}

// A text argument as a new BSTR.
HRESULT TextArgument(const VARIANT* v, BSTR* text)
{
    // Not cleared on success because its BSTR becomes the caller's, to be freed with
    // SysFreeString. A number is converted as well, so 5 as a name means the key "5".
    VARIANT converted;
    VariantInit(&converted);
    HRESULT hr = VariantChangeType(&converted, v, 0, VT_BSTR);
    if (FAILED(hr))
        return hr;
    *text = converted.bstrVal;
    return S_OK;
}

} // namespace

// ---- CQBVTCollection --------------------------------------------------------

CQBVTCollection::~CQBVTCollection()
{
    m_items.clear();
    // The default value is a bare VARIANT, which releases nothing by itself.
    VariantClear(&m_default);
}

HRESULT CQBVTCollection::SetOuterUnknown(IUnknown* outer)
{
    m_outer = outer;
    return S_OK;
}

// The object's own query, which the faces reach through the controlling unknown. IUnknown is
// answered with this object itself, the other interfaces with the member faces.
STDMETHODIMP CQBVTCollection::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IQBVTCollection || riid == IID_IDispatch)
        *ppv = static_cast<IQBVTCollection*>(&m_collection);
    else if (riid == IID_ISupportErrorInfo)
        *ppv = static_cast<ISupportErrorInfo*>(&m_errors);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counts through the pointer being returned. A face passes AddRef to the controlling unknown,
    // so inside an aggregate it is the outer object's count that rises.
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

// Finds a value by its zero-based place in the container's order, walking from the start. Callers
// hold m_lock and keep it while they use the pointer, since a removal would free the value. Places
// can shift when items are added or removed.
VARIANT* CQBVTCollection::At(LONG position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= m_items.size())
        return nullptr;
    auto it = m_items.begin();
    std::advance(it, position);
    return &it->second->value;
}

STDMETHODIMP CQBVTCollection::XErrors::InterfaceSupportsErrorInfo(REFIID riid)
{
    // Only the collection interface is reported as giving rich error information; S_FALSE is the
    // regular answer for others.
    return riid == IID_IQBVTCollection ? S_OK : S_FALSE;
}

STDMETHODIMP CQBVTCollection::XCollection::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CQBVTCollection::XCollection::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    return MembersTypeInfo(L"IQBVTCollection", IID_IQBVTCollection, kDictionaryMembers, index, info);
}

STDMETHODIMP CQBVTCollection::XCollection::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return MemberIds(kDictionaryMembers, names, count, ids);
}

// Automation entry of the collection. It sorts the arguments into a put value and positional ones,
// then calls the typed method, which does the locking. Values are read from and written to the
// caller's VARIANTs; names are converted to temporary BSTRs.
STDMETHODIMP CQBVTCollection::XCollection::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                  VARIANT* result, EXCEPINFO*, UINT*)
{
    // Stands in for a null parameter block, so the code below can read the argument count without
    // testing the pointer again.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    // Put and put by reference are handled alike: both store a copy of the value.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A property put passes the new value first, as the named argument.
    const UINT positional = put ? (params->cArgs > 0 ? params->cArgs - 1 : 0) : params->cArgs;
    if (put && params->cArgs == 0)
        return DISP_E_BADPARAMCOUNT;
    // A reference to a VARIANT is followed to its target. If that target is null, the put methods
    // refuse it with E_INVALIDARG.
    VARIANT* newValue =
        put ? (params->rgvarg[0].vt == (VT_BYREF | VT_VARIANT) ? params->rgvarg[0].pvarVal : &params->rgvarg[0])
            : nullptr;
    // Positional arguments counted from the left, behind the put value.
    auto positionalArg = [params](UINT i) {
        // Arguments arrive in reverse. For Item("a") = 5 there are two: element 0 is 5, element 1
        // is "a". One is positional, and index 0 leads to element 2 - 1 - 0 = 1.
        const VARIANT* v = &params->rgvarg[params->cArgs - 1 - i];
        return v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v;
    };
    // Receives the value when the caller wants none, so the get methods always have somewhere to
    // write.
    VARIANT local;
    VariantInit(&local);
    VARIANT* out = result ? result : &local;
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    switch (member) {
    case DISPID_QBVT_ITEM: {
        // Only borrows the caller's argument: the plain assignment copies no string and adds no
        // reference, so it must not be cleared here.
        VARIANT index;
        if (positional == 0)
            MissingIndex(index);
        else
            index = *positionalArg(0);
        hr = put ? put_Item(index, newValue) : get_Item(index, out);
        break;
    }
    case DISPID_QBVT_ITEMBYNAME: {
        if (positional < 1)
            return DISP_E_BADPARAMCOUNT;
        BSTR name = nullptr;
        if (FAILED(hr = TextArgument(positionalArg(0), &name)))
            break;
        hr = put ? put_ItemByName(name, newValue) : get_ItemByName(name, out);
        SysFreeString(name);
        break;
    }
    case DISPID_QBVT_VALUE: hr = put ? put_Value(newValue) : get_Value(out); break;
    case DISPID_QBVT_COUNT:
        if (put)
            return DISP_E_MEMBERNOTFOUND;
        // Frees what the result held before its type is overwritten.
        VariantClear(out);
        out->vt = VT_I4;
        hr = get_Count(&out->lVal);
        break;
    case DISPID_QBVT_ADD:
    case DISPID_QBVT_REMOVE: {
        // Add takes a name and a value, Remove only a name; both counts must match exactly.
        const UINT wanted = member == DISPID_QBVT_ADD ? 2 : 1;
        if (put || positional != wanted)
            return DISP_E_BADPARAMCOUNT;
        BSTR name = nullptr;
        if (FAILED(hr = TextArgument(positionalArg(0), &name)))
            break;
        // Casting away const is harmless here, as Add only copies from the value.
        if (member == DISPID_QBVT_ADD)
            hr = Add(name, const_cast<VARIANT*>(positionalArg(1)));
        else
            hr = Remove(name);
        SysFreeString(name);
        break;
    }
    case DISPID_QBVT_NEWENUM: {
        IUnknown* enumerator = nullptr;
        hr = get__NewEnum(&enumerator);
        if (SUCCEEDED(hr)) {
            VariantClear(out);
            out->vt = VT_UNKNOWN;
            // The reference from get__NewEnum moves into the result, so there is no Release here.
            out->punkVal = enumerator;
        }
        break;
    }
    default: break;
    }
    // Releases what a caller without a result did not take, for instance a new enumerator. When a
    // result was given this is still empty.
    VariantClear(&local);
    return hr;
}

// The type of the index picks the lookup: omitted means the default value, VT_I2 a zero-based
// position, VT_BSTR a name.
STDMETHODIMP CQBVTCollection::XCollection::get_Item(VARIANT index, VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    if (index.vt == VT_ERROR && index.scode == DISP_E_PARAMNOTFOUND)
        return get_Value(value);
    if (index.vt == VT_I2) {
        // Held through the copy, because the pointer from At leads into the collection.
        std::lock_guard hold(m_owner->m_lock);
        const VARIANT* found = m_owner->At(index.iVal);
        if (!found)
            return E_FAIL;
        VariantClear(value);
        return VariantCopy(value, found);
    }
    if (index.vt == VT_BSTR) {
        // A name the collection lacks is a bad index, not a quiet empty value.
        return SUCCEEDED(get_ItemByName(index.bstrVal, value)) ? S_OK : DISP_E_BADINDEX;
    }
    // The index is not converted, so any other type ends here.
    return E_UNEXPECTED;
}

STDMETHODIMP CQBVTCollection::XCollection::put_Item(VARIANT index, VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    if (index.vt == VT_ERROR && index.scode == DISP_E_PARAMNOTFOUND)
        return put_Value(value);
    if (index.vt == VT_BSTR)
        return SUCCEEDED(put_ItemByName(index.bstrVal, value)) ? S_OK : DISP_E_BADINDEX;
    if (index.vt == VT_I2) {
        std::lock_guard hold(m_owner->m_lock);
        VARIANT* found = m_owner->At(index.iVal);
        if (!found)
            return E_FAIL;
        // The new value is copied before the old one is cleared. A failed copy then leaves the
        // stored value as it was, and passing the stored value itself would not destroy the
        // source.
        VARIANT copy;
        VariantInit(&copy);
        HRESULT hr = VariantCopy(&copy, value);
        if (FAILED(hr))
            return hr;
        VariantClear(found);
        *found = copy;
        return S_OK;
    }
    // A write through an index the collection does not take is refused, not dropped.
    return DISP_E_BADINDEX;
}

STDMETHODIMP CQBVTCollection::XCollection::get_ItemByName(BSTR name, VARIANT* value)
{
    if (!name || !value)
        return E_INVALIDARG;
    std::lock_guard hold(m_owner->m_lock);
    // Cleared before the search, so a missing name leaves the caller with an empty value besides
    // E_FAIL.
    VariantClear(value);
    auto found = m_owner->m_items.find(std::wstring(name, SysStringLen(name)));
    if (found == m_owner->m_items.end())
        return E_FAIL;
    return VariantCopy(value, &found->second->value);
}

// Replaces the value of an existing name; a name that is not there is refused, and only Add
// creates one.
STDMETHODIMP CQBVTCollection::XCollection::put_ItemByName(BSTR name, VARIANT* value)
{
    if (!name || !value)
        return E_INVALIDARG;
    std::lock_guard hold(m_owner->m_lock);
    auto found = m_owner->m_items.find(std::wstring(name, SysStringLen(name)));
    if (found == m_owner->m_items.end())
        return E_FAIL;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr))
        return hr;
    VariantClear(&found->second->value);
    found->second->value = copy;
    return S_OK;
}

// Reads the value that belongs to the collection as a whole, which Item without an index also
// gives.
STDMETHODIMP CQBVTCollection::XCollection::get_Value(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    std::lock_guard hold(m_owner->m_lock);
    VariantClear(value);
    return VariantCopy(value, &m_owner->m_default);
}

STDMETHODIMP CQBVTCollection::XCollection::put_Value(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    std::lock_guard hold(m_owner->m_lock);
    // Copied first and swapped in afterwards, so a failed copy keeps the old default.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr))
        return hr;
    VariantClear(&m_owner->m_default);
    m_owner->m_default = copy;
    return S_OK;
}

STDMETHODIMP CQBVTCollection::XCollection::get_Count(LONG* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = m_owner->m_count.load();
    return S_OK;
}

// Stores a copy of the value under a new name; the caller keeps its own name and value.
STDMETHODIMP CQBVTCollection::XCollection::Add(BSTR name, VARIANT* value)
{
    if (!name || !value)
        return E_INVALIDARG;
    std::lock_guard hold(m_owner->m_lock);
    std::wstring key(name, SysStringLen(name));
    // A duplicate name is refused and the value already stored stays unchanged.
    if (m_owner->m_items.count(key))
        return E_FAIL;
    // Owned from the start, so the returns below free the item without further code.
    auto held = std::unique_ptr<COwnedVariant>(new (std::nothrow) COwnedVariant());
    if (!held)
        return E_OUTOFMEMORY;
    HRESULT hr = VariantCopy(&held->value, value);
    if (FAILED(hr))
        return hr;
    try {
        m_owner->m_items.emplace(std::move(key), std::move(held));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Raised only after the insertion has succeeded and still under the lock, which keeps it equal
    // to the number of items. get_Count can then read it without locking.
    ++m_owner->m_count;
    return S_OK;
}

STDMETHODIMP CQBVTCollection::XCollection::Remove(BSTR name)
{
    if (!name)
        return E_INVALIDARG;
    std::lock_guard hold(m_owner->m_lock);
    auto found = m_owner->m_items.find(std::wstring(name, SysStringLen(name)));
    if (found == m_owner->m_items.end())
        return E_FAIL;
    m_owner->m_items.erase(found);
    --m_owner->m_count;
    return S_OK;
}

// Hands out a snapshot: the enumerator copies the values present now, without their names, and
// starts at the first.
STDMETHODIMP CQBVTCollection::XCollection::get__NewEnum(IUnknown** enumerator)
{
    if (!enumerator)
        return E_INVALIDARG;
    *enumerator = nullptr;
    // A new enumerator already holds one reference. On success it goes to the caller; on failure
    // the Release below destroys the object.
    auto* walker = new (std::nothrow) CQBVTCollectionEnum();
    if (!walker)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    {
        // Covers both the gathering of pointers and the copying in Fill, since the pointers lead
        // to items that a Remove could free.
        std::lock_guard hold(m_owner->m_lock);
        std::vector<const VARIANT*> values;
        try {
            for (const auto& [name, held] : m_owner->m_items)
                values.push_back(&held->value);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        if (SUCCEEDED(hr))
            hr = walker->Fill(values, 0);
    }
    if (FAILED(hr)) {
        walker->Release();
        return hr;
    }
    *enumerator = static_cast<IEnumVARIANT*>(walker);
    return S_OK;
}

// ---- CQBVTCollectionEnum ----------------------------------------------------

HRESULT CQBVTCollectionEnum::Fill(const std::vector<const VARIANT*>& values, std::size_t position)
{
    // Appends its own copy of each value and sets the position last. No lock is taken, because
    // both callers fill an enumerator before handing it out.
    try {
        for (const VARIANT* value : values) {
            auto copy = std::make_unique<COwnedVariant>();
            if (HRESULT hr = VariantCopy(&copy->value, value); FAILED(hr))
                return hr;
            m_values.push_back(std::move(copy));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_position = position;
    return S_OK;
}

// Copies up to count values and moves on by as many. With three values and position 2, a request
// for two gives one value, a fetched count of 1 and S_FALSE.
STDMETHODIMP CQBVTCollectionEnum::Next(ULONG count, VARIANT* elements, ULONG* fetched)
{
    if (!elements)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    ULONG copied = 0;
    for (; copied < count && m_position < m_values.size(); ++copied) {
        // The caller's elements count as uninitialised memory, so they are initialised rather than
        // cleared.
        VariantInit(&elements[copied]);
        HRESULT hr = VariantCopy(&elements[copied], &m_values[m_position]->value);
        if (FAILED(hr)) {
            // Undoes the elements already written, so that after a failure the caller has nothing
            // to free.
            while (copied > 0)
                VariantClear(&elements[--copied]);
            if (fetched)
                *fetched = 0;
            return hr;
        }
        ++m_position;
    }
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

STDMETHODIMP CQBVTCollectionEnum::Skip(ULONG count)
{
    std::lock_guard hold(m_lock);
    // The inner minimum keeps the unsigned subtraction from wrapping. With five values, position 3
    // and a count of 4, two are left; the position becomes 5 and the answer is S_FALSE.
    const std::size_t left = m_values.size() - std::min(m_position, m_values.size());
    const std::size_t skipped = std::min<std::size_t>(count, left);
    m_position += skipped;
    return skipped == count ? S_OK : S_FALSE;
}

STDMETHODIMP CQBVTCollectionEnum::Reset()
{
    std::lock_guard hold(m_lock);
    // Goes back to the start of the same snapshot; the collection is not read again.
    m_position = 0;
    return S_OK;
}

// Makes an independent enumerator with its own copies of the values and the same position, so it
// continues where this one stands. Afterwards neither moves the other.
STDMETHODIMP CQBVTCollectionEnum::Clone(IEnumVARIANT** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    auto* copy = new (std::nothrow) CQBVTCollectionEnum();
    if (!copy)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    {
        // Keeps the values and the position consistent with each other while they are copied.
        std::lock_guard hold(m_lock);
        std::vector<const VARIANT*> values;
        try {
            for (const auto& held : m_values)
                values.push_back(&held->value);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        if (SUCCEEDED(hr))
            hr = copy->Fill(values, m_position);
    }
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    *clone = copy;
    return S_OK;
}

} // namespace dovrik

namespace dovrik {

// Adds IDispatch, served by a member object, to what the base class answers. The reference is
// taken on the enumerator itself, which contains that object. A null ppv goes on to the base
// class.
STDMETHODIMP CQBVTCollectionEnum::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(&m_dispatch);
        AddRef();
        return S_OK;
    }
    return SimpleObject::QueryInterface(riid, ppv);
}

STDMETHODIMP CQBVTCollectionEnum::XDispatch::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CQBVTCollectionEnum::XDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    return MembersTypeInfo(L"IEnumVARIANT", IID_IEnumVARIANT, kEnumMembers, index, info);
}

STDMETHODIMP CQBVTCollectionEnum::XDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return MemberIds(kEnumMembers, names, count, ids);
}

// Automation entry of the enumerator: it checks the member and its argument, then calls the same
// methods that IEnumVARIANT callers use.
STDMETHODIMP CQBVTCollectionEnum::XDispatch::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                    VARIANT* result, EXCEPINFO*, UINT*)
{
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0)
        return DISP_E_MEMBERNOTFOUND;
    const UINT wanted = member == DISPID_QBVTENUM_NEXT || member == DISPID_QBVTENUM_SKIP ? 1 : 0;
    // Ensures that only the four known members reach the switch, whose default case can therefore
    // stand for Clone.
    if (member < DISPID_QBVTENUM_NEXT || member > DISPID_QBVTENUM_CLONE)
        return DISP_E_MEMBERNOTFOUND;
    // "Next" may be called without its count, which then is one.
    if (params->cArgs > wanted || (member == DISPID_QBVTENUM_SKIP && params->cArgs != 1))
        return DISP_E_BADPARAMCOUNT;
    // The count used when Next comes without an argument; Reset and Clone ignore it.
    ULONG count = 1;
    if (params->cArgs == 1) {
        const VARIANT* arg = &params->rgvarg[0];
        if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal)
            arg = arg->pvarVal;
        if (HRESULT hr = CountArgument(arg, &count); FAILED(hr))
            return hr;
    }
    switch (member) {
    case DISPID_QBVTENUM_NEXT: {
        // One value a call: a script has no array to receive more.
        if (count != 1)
            return E_INVALIDARG;
        VARIANT element;
        VariantInit(&element);
        ULONG fetched = 0;
        // At the end Next returns S_FALSE, which is not a failure: the element stays empty, is
        // handed over as the result, and the S_FALSE tells the caller to stop.
        const HRESULT hr = m_owner->Next(1, &element, &fetched);
        if (FAILED(hr))
            return hr;
        // The element is moved by plain assignment, so its contents now belong to the result and
        // are cleared only when there is none.
        if (result) {
            VariantClear(result);
            *result = element;
        } else {
            VariantClear(&element);
        }
        return hr;
    }
    case DISPID_QBVTENUM_SKIP: return m_owner->Skip(count);
    case DISPID_QBVTENUM_RESET: return m_owner->Reset();
    default: {
        IEnumVARIANT* clone = nullptr;
        const HRESULT hr = m_owner->Clone(&clone);
        if (FAILED(hr))
            return hr;
        if (result) {
            VariantClear(result);
            result->vt = VT_UNKNOWN;
            // The clone's one reference passes to the result; without a result it is released,
            // which destroys the clone.
            result->punkVal = clone;
        } else {
            clone->Release();
        }
        return S_OK;
    }
    }
}

} // namespace dovrik
