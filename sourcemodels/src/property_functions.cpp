// Reading, writing and matching the properties of any dispatch that follows
// the custom property set's convention.
#include <ovt/custom_properties.h>

#include <platform/guid.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Adds, reads, removes and compares properties through IDispatch alone, so it needs no knowledge
// of the object's class beyond the shared dispatch ids. Adds and removals invoke fixed ids; reads
// turn the name into an id first and then make a property get. The typed getters build on
// GetProperty, demand one stored type and free what they fetched through ClearValue. Matching
// walks the pattern's type description, fetches the same property from both objects and compares
// the values; the exact match then walks the candidate for extras.
HRESULT InvokeAdd(IDispatch* dispatch, const wchar_t* name, VARIANT& value)
{
    // IDispatch takes its arguments last to first, so the value sits at 0 and the name at 1.
    VARIANT args[2];
    // A bitwise copy that shares the value's text, which is why `value` alone is cleared below, on
    // success and failure alike. The name is borrowed and not cleared.
    args[0] = value;
    VariantInit(&args[1]);
    args[1].vt = VT_LPWSTR;
    args[1].byref = const_cast<wchar_t*>(name);
    DISPPARAMS params{args, nullptr, 2, 0};
    const HRESULT hr =
        dispatch->Invoke(OVT_DISPID_ADD_PROPERTY, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    VariantClear(&value);
    return hr;
}

// The value of a named property, its type as stored.
HRESULT GetProperty(IDispatch* dispatch, const wchar_t* name, VARIANT& value)
{
    if (!dispatch || !name)
        return E_INVALIDARG;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr))
        return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Set up after the name lookup: when that fails, `value` is untouched, so a caller that clears
    // it regardless must initialise it first, as WildcardMatch does.
    VariantInit(&value);
    return dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
}

void ClearValue(VARIANT& value)
{
    // A text handed out as VT_LPWSTR is task memory, which VariantClear does not know.
    if (value.vt == VT_LPWSTR) {
        CoTaskMemFree(value.byref);
        // Leaves the variant empty, so a second clearing frees nothing twice.
        VariantInit(&value);
        return;
    }
    VariantClear(&value);
}

// A property of one type; E_INVALIDARG, `out` unchanged, for another.
template <class T> HRESULT GetTyped(IDispatch* dispatch, const wchar_t* name, VARTYPE type, T VARIANT::*field, T* out)
{
    if (!out)
        return E_INVALIDARG;
    VARIANT value;
    HRESULT hr = GetProperty(dispatch, name, value);
    if (FAILED(hr))
        return hr;
    // There is no conversion: a number stored as VT_I4 is refused when VT_R8 is asked for. `type`
    // and `field` must describe the same member.
    if (value.vt == type)
        *out = value.*field;
    else
        hr = E_INVALIDARG;
    ClearValue(value);
    return hr;
}

// Expects VT_BSTR or VT_LPWSTR. A null text reads as an empty one, so the two compare equal.
const wchar_t* TextOf(const VARIANT& v)
{
    const wchar_t* text = v.vt == VT_BSTR ? v.bstrVal : static_cast<const wchar_t*>(v.byref);
    return text ? text : L"";
}

// 0 when equal.
int CompareValues(const VARIANT& a, const VARIANT& b, BOOL caseless)
{
    // Types must agree before values are looked at: VT_I4 5 and VT_R8 5.0 differ. The range shuts
    // out VT_EMPTY (0) and VT_NULL (1), so two empty values do not match either, and it ends at
    // VT_LPWSTR (31), which keeps out array and by-reference types.
    if (a.vt != b.vt || a.vt < 2 || a.vt > 31)
        return 1;
    switch (a.vt) {
    case VT_I2:
    case VT_BOOL:
    // Types of the same width share one unsigned comparison, since equality needs no more than
    // equal bits.
    case VT_UI2: return a.uiVal == b.uiVal ? 0 : 1;
    case VT_I4:
    case VT_UI4: return a.ulVal == b.ulVal ? 0 : 1;
    case VT_R4: return a.fltVal == b.fltVal ? 0 : 1;
    case VT_R8:
    case VT_DATE: return a.dblVal == b.dblVal ? 0 : 1;
    case VT_CY:
    case VT_I8:
    case VT_UI8: return a.ullVal == b.ullVal ? 0 : 1;
    case VT_UI1: return a.bVal == b.bVal ? 0 : 1;
    case VT_BSTR:
    case VT_LPWSTR: return caseless ? wcscasecmp(TextOf(a), TextOf(b)) : std::wcscmp(TextOf(a), TextOf(b));
    default: return 1;
    }
}

// Holds a type description and its attributes for one walk.
class TypeWalk {
public:
    ~TypeWalk()
    {
        // The attributes belong to the type info, so they go back before it is released. Both
        // pointers are tested because Open can fail with the first set and the second still null.
        if (m_info && m_attr)
            m_info->ReleaseTypeAttr(m_attr);
        if (m_info)
            m_info->Release();
    }
    HRESULT Open(IDispatch* dispatch)
    {
        HRESULT hr = dispatch->GetTypeInfo(0, 0, &m_info);
        if (SUCCEEDED(hr))
            hr = m_info->GetTypeAttr(&m_attr);
        return hr;
    }
    UINT Count() const { return m_attr ? m_attr->cFuncs : 0; }
    // The member of a property get at `index`; S_FALSE for any other function
    // or a removed entry.
    HRESULT PropertyGet(UINT index, MEMBERID* id)
    {
        FUNCDESC* desc = nullptr;
        HRESULT hr = m_info->GetFuncDesc(index, &desc);
        if (hr == E_INVALIDARG || hr == TYPE_E_ELEMENTNOTFOUND)
            return S_FALSE; // a removed entry has no description
        if (FAILED(hr))
            return hr;
        const bool get = desc->funckind == FUNC_DISPATCH && desc->invkind == INVOKE_PROPERTYGET;
        *id = desc->memid;
        // The member id was copied out above; the description must not be read after this call.
        m_info->ReleaseFuncDesc(desc);
        return get ? S_OK : S_FALSE;
    }
    ITypeInfo* Info() const { return m_info; }

private:
    ITypeInfo* m_info = nullptr;
    TYPEATTR* m_attr = nullptr;
};

// Gives S_OK when the candidate has the pattern's properties with equal values, S_FALSE at the
// first that differs. Extras in the candidate are ignored: pattern {A=1} matches candidate {A=1,
// B=2}, and a pattern without properties matches whatever it is held against. With `ids`, the
// pattern's member ids are collected for the exact match.
HRESULT WildcardMatch(IDispatch* pattern, IDispatch* candidate, BOOL caseless, std::vector<MEMBERID>* ids)
{
    TypeWalk walk;
    HRESULT hr = walk.Open(pattern);
    if (FAILED(hr))
        return hr;
    for (UINT i = 0; i < walk.Count(); ++i) {
        MEMBERID id = 0;
        hr = walk.PropertyGet(i, &id);
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE)
            continue;
        if (ids)
            ids->push_back(id);
        BSTR name = nullptr;
        UINT count = 0;
        hr = walk.Info()->GetNames(id, &name, 1, &count);
        if (FAILED(hr))
            return hr;
        VARIANT mine;
        VARIANT theirs;
        VariantInit(&mine);
        VariantInit(&theirs);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        // The pattern is read by its own member id, while the candidate is asked by name and looks
        // up its id itself.
        hr = pattern->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &mine, nullptr, nullptr);
        if (SUCCEEDED(hr))
            hr = GetProperty(candidate, name, theirs);
        SysFreeString(name);
        // Compared before the clearing below, which frees the texts.
        const bool equal = SUCCEEDED(hr) && CompareValues(mine, theirs, caseless) == 0;
        ClearValue(mine);
        ClearValue(theirs);
        // A property the candidate does not have is a mismatch, not an error.
        if (hr == DISP_E_UNKNOWNNAME)
            return S_FALSE;
        if (FAILED(hr))
            return hr;
        if (!equal)
            return S_FALSE;
    }
    return S_OK;
}

} // namespace

// On success the caller owns the result. VT_LPWSTR is copied directly; other types go through a
// temporary BSTR and VariantChangeType, so "12" with VT_I4 becomes the number 12. After a failed
// allocation or conversion `out` is still empty, as its type is set once there is a value.
HRESULT OvtStringToPropVariant(PROPVARIANT* out, const wchar_t* text, VARTYPE type)
{
    if (!out || !text)
        return E_INVALIDARG;
    PropVariantInit(out);
    if (type == VT_LPWSTR) {
        // A copy the value owns: clearing it must never free the caller's text.
        const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
        out->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!out->pwszVal)
            return E_OUTOFMEMORY;
        std::memcpy(out->pwszVal, text, bytes);
        out->vt = VT_LPWSTR;
        return S_OK;
    }
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(text);
    if (!source.bstrVal)
        return E_OUTOFMEMORY;
    VARIANT converted;
    VariantInit(&converted);
    HRESULT hr = VariantChangeType(&converted, &source, 0, type);
    VariantClear(&source);
    if (FAILED(hr))
        return hr;
    // The converted value is one of VARIANT's own types, whose value fields
    // PROPVARIANT shares.
    out->vt = converted.vt;
    // A BSTR changes owner here, so `converted` is not cleared. Other values are copied as one
    // eight-byte member, which covers the narrower ones in the same union.
    switch (converted.vt) {
    case VT_BSTR: out->bstrVal = converted.bstrVal; break;
    default: out->uhVal.QuadPart = converted.ullVal; break;
    }
    return S_OK;
}

// Stores a copy of the text as VT_BSTR. InvokeAdd frees that copy, so nothing is left to clean up
// here.
HRESULT OvtAddPropertyString(IDispatch* dispatch, const wchar_t* name, const wchar_t* text)
{
    if (!dispatch || !name || !text)
        return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    if (!value.bstrVal)
        return E_OUTOFMEMORY;
    return InvokeAdd(dispatch, name, value);
}

HRESULT OvtAddPropertyDouble(IDispatch* dispatch, const wchar_t* name, double number)
{
    if (!dispatch || !name)
        return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = number;
    return InvokeAdd(dispatch, name, value);
}

HRESULT OvtAddPropertyInt(IDispatch* dispatch, const wchar_t* name, LONG number)
{
    if (!dispatch || !name)
        return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return InvokeAdd(dispatch, name, value);
}

// The null identifier is stored as the word GUID_NULL, others in the braced form, and
// OvtGetPropertyGUID reads both back. Null arguments are caught by OvtAddPropertyString.
HRESULT OvtAddPropertyGUID(IDispatch* dispatch, const wchar_t* name, GUID guid)
{
    if (guid == GUID_NULL)
        return OvtAddPropertyString(dispatch, name, L"GUID_NULL");
    // The braced form takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40];
    if (StringFromGUID2(guid, text, 40) == 0)
        return E_FAIL;
    return OvtAddPropertyString(dispatch, name, text);
}

HRESULT OvtRemoveProperty(IDispatch* dispatch, const wchar_t* name)
{
    if (!dispatch || !name)
        return E_INVALIDARG;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_LPWSTR;
    // Points at the caller's own text, so the argument is not cleared after the call.
    arg.byref = const_cast<wchar_t*>(name);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    return dispatch->Invoke(OVT_DISPID_REMOVE_PROPERTY, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                            nullptr);
}

HRESULT OvtGetPropertyInt(IDispatch* dispatch, const wchar_t* name, LONG* number)
{
    return GetTyped(dispatch, name, VT_I4, &VARIANT::lVal, number);
}

HRESULT OvtGetPropertyDouble(IDispatch* dispatch, const wchar_t* name, double* number)
{
    return GetTyped(dispatch, name, VT_R8, &VARIANT::dblVal, number);
}

HRESULT OvtGetPropertyGUID(IDispatch* dispatch, const wchar_t* name, GUID* guid)
{
    if (!guid)
        return E_INVALIDARG;
    VARIANT value;
    HRESULT hr = GetProperty(dispatch, name, value);
    if (FAILED(hr))
        return hr;
    if (value.vt != VT_BSTR)
        hr = E_INVALIDARG;
    else if (std::wcscmp(TextOf(value), L"GUID_NULL") == 0)
        *guid = GUID_NULL;
    else
        hr = CLSIDFromString(value.bstrVal, guid);
    ClearValue(value);
    return hr;
}

HRESULT OvtWildcardPropertyMatch(IDispatch* pattern, IDispatch* candidate, BOOL caseless)
{
    if (!pattern || !candidate)
        return E_INVALIDARG;
    return WildcardMatch(pattern, candidate, caseless, nullptr);
}

// The wildcard match first proves that the pattern's properties are in the candidate; a walk the
// other way then looks for candidate properties the pattern lacks. Pattern {A=1} and candidate
// {A=1, B=2} pass the first step and give S_FALSE in the second. That second step compares member
// ids, not names.
HRESULT OvtExactPropertyMatch(IDispatch* pattern, IDispatch* candidate, BOOL caseless)
{
    if (!pattern || !candidate)
        return E_INVALIDARG;
    std::vector<MEMBERID> ids;
    HRESULT hr = WildcardMatch(pattern, candidate, caseless, &ids);
    if (hr == S_OK) {
        TypeWalk walk;
        hr = walk.Open(candidate);
        for (UINT i = 0; SUCCEEDED(hr) && i < walk.Count(); ++i) {
            MEMBERID id = 0;
            hr = walk.PropertyGet(i, &id);
            if (hr == S_FALSE) {
                // S_FALSE here means that the entry is no property get. Left in `hr`, it would be
                // returned as a mismatch after the last entry.
                hr = S_OK;
                continue;
            }
            if (SUCCEEDED(hr) && std::find(ids.begin(), ids.end(), id) == ids.end())
                return S_FALSE;
        }
    }
    // Out of memory and invalid argument reach the caller as they are; other failures become
    // E_FAIL. S_FALSE is not a failure and passes through.
    if (FAILED(hr) && hr != E_OUTOFMEMORY && hr != E_INVALIDARG)
        return E_FAIL;
    return hr;
}
