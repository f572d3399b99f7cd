// The automation face of components, read from the per-class tables: name
// lookup, property get and put, methods, and the typed access to members.
#include <pendra/component.h>

#include <cwctype>

namespace {

// Compares two names without regard to case. The loop ends with the shorter name, and the final
// test is true only when both ended together: "Width" and "WidthX" agree for five characters, then
// the end mark differs from X.
bool SameNameNoCase(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    return *a == *b;
}

// A member of the row's type at the row's offset.
template <class T> T& MemberAt(COleComponentEx& self, const KQ_DISPATCH_ENTRY& entry)
{
    // The offset counts bytes from the start of the COleComponentEx part of the object. Nothing
    // here checks it or the type, so a table row must name a member that really has the C++ type
    // its vt is mapped to below.
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&self) + entry.memberOffset);
}

// Copies a member into a VARIANT according to the row's vt. The caller owns the result and clears
// it: strings are duplicated and interface pointers get a reference of their own.
HRESULT ReadMember(COleComponentEx& self, const KQ_DISPATCH_ENTRY& entry, VARIANT& value)
{
    switch (entry.vt) {
    case VT_R8: return KQDispPut(value, MemberAt<double>(self, entry));
    case VT_R4: return KQDispPut(value, MemberAt<float>(self, entry));
    case VT_I4: return KQDispPut(value, MemberAt<LONG>(self, entry));
    case VT_I2: return KQDispPut(value, MemberAt<SHORT>(self, entry));
    case VT_UI1: return KQDispPut(value, MemberAt<BYTE>(self, entry));
    case VT_BOOL:
        // The member already holds a VARIANT_BOOL and is copied as is. Going through KQDispPut
        // would choose the SHORT overload and label the value VT_I2.
        value.vt = VT_BOOL;
        value.boolVal = MemberAt<VARIANT_BOOL>(self, entry);
        return S_OK;
    case VT_BSTR: return KQDispPut(value, MemberAt<CString>(self, entry).c_str());
    case VT_UNKNOWN:
    case VT_DISPATCH:
        KQDispPut(value, MemberAt<IUnknown*>(self, entry));
        // KQDispPut labels each interface pointer VT_UNKNOWN, so the row's own type is put back
        // for VT_DISPATCH.
        value.vt = entry.vt;
        return S_OK;
    // VariantCopy clears the destination before it copies, so value must have been initialised by
    // the caller.
    case VT_VARIANT: return VariantCopy(&value, &MemberAt<VARIANT>(self, entry));
    default: return DISP_E_BADVARTYPE;
    }
}

// Reads the union field that belongs to the row's vt without looking at value.vt. The value must
// therefore already be of that type, which InvokeEntry ensures by converting it first.
HRESULT WriteMember(COleComponentEx& self, const KQ_DISPATCH_ENTRY& entry, const VARIANT& value)
{
    switch (entry.vt) {
    case VT_R8: MemberAt<double>(self, entry) = value.dblVal; return S_OK;
    case VT_R4: MemberAt<float>(self, entry) = value.fltVal; return S_OK;
    case VT_I4: MemberAt<LONG>(self, entry) = value.lVal; return S_OK;
    case VT_I2: MemberAt<SHORT>(self, entry) = value.iVal; return S_OK;
    case VT_UI1: MemberAt<BYTE>(self, entry) = value.bVal; return S_OK;
    case VT_BOOL: MemberAt<VARIANT_BOOL>(self, entry) = value.boolVal; return S_OK;
    // By Automation convention a null BSTR is an empty string.
    case VT_BSTR: MemberAt<CString>(self, entry) = CString(value.bstrVal ? value.bstrVal : L""); return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown*& member = MemberAt<IUnknown*>(self, entry);
        IUnknown* next = value.punkVal;
        // The new reference is taken before the old one is released. If the same object is
        // assigned again and the member held its last reference, the other order would destroy it
        // in between.
        if (next)
            next->AddRef();
        if (member)
            member->Release();
        member = next;
        return S_OK;
    }
    case VT_VARIANT: return VariantCopy(&MemberAt<VARIANT>(self, entry), &value);
    default: return DISP_E_BADVARTYPE;
    }
}

// Turns a thrown failure into the EXCEPINFO that Automation callers expect. Either wCode or scode
// is filled, never both: a nonzero code sets scode to 0. The caller frees the description; a null
// exception pointer means that nobody wants the details.
void FillException(EXCEPINFO* exception, const CKQDispatchException& failure)
{
    if (!exception)
        return;
    *exception = EXCEPINFO{};
    exception->wCode = failure.code;
    exception->bstrDescription = SysAllocString(failure.description ? failure.description : L"");
    exception->scode = failure.code ? 0 : failure.scode;
}

} // namespace

// ---------------------------------------------------------------- value helpers

HRESULT KQDispPut(VARIANT& out, double value)
{
    out.vt = VT_R8;
    out.dblVal = value;
    return S_OK;
}

HRESULT KQDispPut(VARIANT& out, float value)
{
    out.vt = VT_R4;
    out.fltVal = value;
    return S_OK;
}

HRESULT KQDispPut(VARIANT& out, LONG value)
{
    out.vt = VT_I4;
    out.lVal = value;
    return S_OK;
}

HRESULT KQDispPut(VARIANT& out, SHORT value)
{
    out.vt = VT_I2;
    out.iVal = value;
    return S_OK;
}

HRESULT KQDispPut(VARIANT& out, BYTE value)
{
    out.vt = VT_UI1;
    out.bVal = value;
    return S_OK;
}

// Has its own name because a BOOL is a plain integer and would not be told apart by type.
// Automation's true is -1, so a BOOL of 1 has to be translated rather than copied.
HRESULT KQDispPutBool(VARIANT& out, BOOL value)
{
    out.vt = VT_BOOL;
    out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT KQDispPut(VARIANT& out, const wchar_t* value)
{
    // SysAllocString returns null for a null argument, which the next test would take for lack of
    // memory; an empty string avoids that. The VARIANT is not touched until the copy exists.
    BSTR copy = SysAllocString(value ? value : L"");
    if (!copy)
        return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = copy;
    return S_OK;
}

HRESULT KQDispPut(VARIANT& out, IUnknown* value)
{
    out.vt = VT_UNKNOWN;
    out.punkVal = value;
    // The VARIANT holds its own reference, which VariantClear gives back later. A null pointer is
    // stored as a valid, empty VT_UNKNOWN.
    if (value)
        value->AddRef();
    return S_OK;
}

// ---------------------------------------------------------------- tables

ULONG KQ_PROPERTIES_MAP::GetEntryCount() const
{
    ULONG count = 0;
    // Each table ends with a row whose dispid is -1, and a map may also have no rows at all. The
    // other loops over rows in these sources use the same two tests.
    for (const KQ_DISPATCH_ENTRY* row = pEntries; row && row->dispid != -1; ++row)
        ++count;
    return count;
}

std::vector<const KQ_PROPERTIES_MAP*> COleComponentEx::GetMapChain() const
{
    std::vector<const KQ_PROPERTIES_MAP*> chain;
    // GetBaseMap leads from the derived class to the root, and inserting at the front reverses
    // that. Saving and loading both use this root-first order to match each chunk with its table.
    for (const KQ_PROPERTIES_MAP* map = GetKqPropertiesMap(); map; map = map->GetBaseMap())
        chain.insert(chain.begin(), map);
    return chain;
}

// Finds the row that carries a property's descriptor, searching from the most derived class. A
// derived row without a descriptor is passed over, so a class can redeclare a property and still
// use its base's flags. The holder, if asked for, is the table where the row was found.
const KQ_DISPATCH_ENTRY* COleComponentEx::GetKqPropertyEntry(DISPID dispid, const KQ_PROPERTIES_MAP** holder) const
{
    if (holder)
        *holder = nullptr;
    // -1 marks the end of a table and is no property of its own.
    if (dispid == -1)
        return nullptr;
    for (const KQ_PROPERTIES_MAP* map = GetKqPropertiesMap(); map; map = map->GetBaseMap())
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row)
            if (row->dispid == dispid && row->descriptor) {
                if (holder)
                    *holder = map;
                return row;
            }
    return nullptr;
}

// The same search for the row that can be invoked. It may be a different row from the one
// GetKqPropertyEntry finds for the same DISPID, because each looks for its own kind.
const KQ_DISPATCH_ENTRY* COleComponentEx::GetDispatchEntry(DISPID dispid) const
{
    for (const KQ_PROPERTIES_MAP* map = GetKqPropertiesMap(); map; map = map->GetBaseMap())
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row)
            if (row->dispid == dispid && row->IsDispatchEntry())
                return row;
    return nullptr;
}

// ---------------------------------------------------------------- IDispatch

STDMETHODIMP COleComponentEx::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP COleComponentEx::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo)
{
    if (typeInfo)
        *typeInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COleComponentEx::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    // Only the member name is looked up; named arguments are not supported.
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    // The break leaves only the inner loop; the ids[0] test in the outer loop ends the walk. The
    // most derived class with that name wins.
    for (const KQ_PROPERTIES_MAP* map = GetKqPropertiesMap(); map && ids[0] == DISPID_UNKNOWN; map = map->GetBaseMap())
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row)
            if (row->IsDispatchEntry() && row->name && names[0] && SameNameNoCase(row->name, names[0])) {
                ids[0] = row->dispid;
                break;
            }
    if (ids[0] == DISPID_UNKNOWN)
        hr = DISP_E_UNKNOWNNAME;
    // Each further name is an argument name and gets DISPID_UNKNOWN. With count 2 and a known
    // member, ids[0] is valid although the call returns DISP_E_UNKNOWNNAME.
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

STDMETHODIMP COleComponentEx::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argumentError)
{
    const KQ_DISPATCH_ENTRY* entry = GetDispatchEntry(member);
    if (!entry)
        return DISP_E_MEMBERNOTFOUND;
    // InvokeEntry reads params without a null check, so a caller that passes none gets an empty
    // set.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return InvokeEntry(*entry, flags, params ? params : &none, result, exception, argumentError);
}

// Runs one table row as a method call, a put or a get, in that order of tests. Outside callers
// arrive through Invoke, while GetEntryValue, SetEntryValue and the version handler come here
// directly, so they all share the conversions and the exception handling.
HRESULT COleComponentEx::InvokeEntry(const KQ_DISPATCH_ENTRY& entry, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argumentError)
{
    try {
        if (entry.kind == KQDISP_METHOD) {
            if (!(flags & DISPATCH_METHOD))
                return DISP_E_MEMBERNOTFOUND;
            if (params->cArgs != entry.paramCount)
                return DISP_E_BADPARAMCOUNT;
            std::vector<VARIANT> args(entry.paramCount);
            // All arguments are initialised before the first conversion, so that the cleanup loop
            // can clear the whole array even when a conversion stops halfway.
            for (VARIANT& arg : args)
                VariantInit(&arg);
            HRESULT hr = S_OK;
            for (UINT i = 0; i < entry.paramCount && SUCCEEDED(hr); ++i) {
                // Automation passes the arguments last first.
                hr = VariantChangeType(&args[i], &params->rgvarg[params->cArgs - 1 - i], 0, entry.params[i]);
                if (FAILED(hr)) {
                    // The index reported is the position in rgvarg, not in the method's own order:
                    // with two arguments, a bad first one is reported as 1.
                    if (argumentError)
                        *argumentError = params->cArgs - 1 - i;
                    hr = DISP_E_TYPEMISMATCH;
                }
            }
            VARIANT answer;
            VariantInit(&answer);
            if (SUCCEEDED(hr))
                hr = entry.pfnMethod(*this, args.data(), entry.paramCount, answer);
            for (VARIANT& arg : args)
                VariantClear(&arg);
            if (SUCCEEDED(hr) && result)
                *result = answer;
            else
                VariantClear(&answer);
            return hr;
        }
        if (flags & DISPATCH_PROPERTYPUT) {
            if (params->cArgs < 1)
                return DISP_E_BADPARAMCOUNT;
            // A property without a setter is read-only and answers as if the member did not exist.
            if (entry.kind == KQDISP_PROPERTY && !entry.pfnSet)
                return DISP_E_MEMBERNOTFOUND;
            VARIANT value;
            VariantInit(&value);
            // The value is converted to the row's type before it is stored, so setters and
            // WriteMember can read the matching union field without a check. A put of VT_I4 3 to a
            // VT_R8 row arrives as 3.0.
            if (FAILED(VariantChangeType(&value, &params->rgvarg[0], 0, entry.vt))) {
                if (argumentError)
                    *argumentError = 0;
                return DISP_E_TYPEMISMATCH;
            }
            const HRESULT hr =
                entry.kind == KQDISP_MEMBER ? WriteMember(*this, entry, value) : entry.pfnSet(*this, value);
            VariantClear(&value);
            return hr;
        }
        // DISPATCH_METHOD is accepted for properties too, because script clients often cannot tell
        // a read from a call and send both flags.
        if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
            if (entry.kind == KQDISP_PROPERTY && !entry.pfnGet)
                return DISP_E_MEMBERNOTFOUND;
            VARIANT value;
            VariantInit(&value);
            const HRESULT hr =
                entry.kind == KQDISP_MEMBER ? ReadMember(*this, entry, value) : entry.pfnGet(*this, *params, value);
            if (SUCCEEDED(hr) && result)
                *result = value;
            else
                VariantClear(&value);
            return hr;
        }
        return DISP_E_MEMBERNOTFOUND;
    } catch (const CKQDispatchException& failure) {
        // Only CKQDispatchException becomes DISP_E_EXCEPTION; any other exception type passes on
        // to the caller.
        FillException(exception, failure);
        return DISP_E_EXCEPTION;
    }
}

// Reads a property through the same path as an outside caller. The value must be initialised,
// since its old content is cleared first, and the caller clears the result.
HRESULT COleComponentEx::GetEntryValue(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor,
                                       VARIANT& value)
{
    VARIANT time;
    VariantInit(&time);
    DISPPARAMS args{nullptr, nullptr, 0, 0};
    // The getter of an animated property takes a time as its argument, so it is asked for the
    // value at time 0. Other rows are read without arguments.
    if (entry.kind == KQDISP_PROPERTY && descriptor && (descriptor->flags & KQPROP_ANIMATED)) {
        time.vt = VT_R8;
        time.dblVal = 0.0;
        args.rgvarg = &time;
        args.cArgs = 1;
    }
    // At most one argument is passed, so 0 is the only index that could be reported. Starting at 1
    // makes a later 0 recognisable as a rejected argument, even beside a success code.
    UINT argumentError = 1;
    EXCEPINFO exception{};
    VariantClear(&value);
    HRESULT hr = InvokeEntry(entry, DISPATCH_PROPERTYGET, &args, &value, &exception, &argumentError);
    SysFreeString(exception.bstrDescription);
    if (SUCCEEDED(hr) && argumentError == 0)
        hr = E_FAIL;
    return hr;
}

HRESULT COleComponentEx::SetEntryValue(const KQ_DISPATCH_ENTRY& entry, const VARIANT& value)
{
    // This is a plain copy of the VARIANT, still owned by the caller, so it must not be cleared
    // here. InvokeEntry converts it into a value of its own.
    VARIANT argument = value;
    // Automation marks the new value of a put as a named argument with DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS args{&argument, &named, 1, 1};
    UINT argumentError = 1;
    EXCEPINFO exception{};
    HRESULT hr = InvokeEntry(entry, DISPATCH_PROPERTYPUT, &args, nullptr, &exception, &argumentError);
    SysFreeString(exception.bstrDescription);
    if (SUCCEEDED(hr) && argumentError == 0)
        hr = E_FAIL;
    return hr;
}
