// Automation helpers, names of classes and families.
#include <pendra/automation.h>

#include <corbel/object_identity.h>
#include <corbel/os_access_helper.h>
#include <kestral/time_value.h>
#include <platform/file.h>
#include <platform/typeinfo.h>

#include <QMimeData>
#include <QString>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

constexpr UINT kNameCapacity = 260;
constexpr LCID kUserLocale = 0x400;
constexpr LCID kSystemLocale = 0x800;
// The Win32 "more data" error as an HRESULT. It is a failure code, so FAILED() is true even where
// the buffer holds usable truncated text.
constexpr HRESULT kMoreData = static_cast<HRESULT>(0x800700EA);
const char* const kUnicodeText = "text/plain;charset=utf-8";
const char* const kPlainText = "text/plain";

// The one optional argument of the multi-object calls.
struct Addressing {
    bool present = false;
    VARIANT value{};
};

// With withTime zero the result stays absent, and the property is then called with no extra
// argument rather than with time zero.
Addressing TimeArgument(const CKQTime& time, BOOL withTime)
{
    Addressing a;
    VariantInit(&a.value);
    if (withTime) {
        a.present = true;
        a.value.vt = VT_R8;
        a.value.dblVal = time.GetSeconds();
    }
    return a;
}

Addressing IndexArgument(LONG index)
{
    Addressing a;
    VariantInit(&a.value);
    a.present = true;
    a.value.vt = VT_I4;
    a.value.lVal = index;
    return a;
}

// Answers S_OK when the objects agree and S_FALSE when they differ, so a caller can show a mixed
// selection: values 1, 1, 2 give S_FALSE. A count of zero gives S_OK. A failure stops at that
// object; the values read before it stay in the array for the caller to clear.
HRESULT GetValues(IDispatch** objects, ULONG count, DISPID id, VARIANT* values, Addressing address)
{
    if (!objects || !values)
        return E_POINTER;
    // Points into the by-value `address` parameter, which outlives the loop, so the same argument
    // block serves each object.
    DISPPARAMS params{address.present ? &address.value : nullptr, nullptr, address.present ? 1u : 0u, 0};
    for (ULONG i = 0; i < count; ++i) {
        if (!objects[i])
            return E_POINTER;
        // Frees what the entry held before it is overwritten, so the caller must hand over
        // initialised variants, not raw memory.
        VariantClear(&values[i]);
        const HRESULT hr =
            objects[i]->Invoke(id, IID_NULL, kUserLocale, DISPATCH_PROPERTYGET, &params, &values[i], nullptr, nullptr);
        if (FAILED(hr))
            return hr;
    }
    // Comparing with the first value is enough, and starting at 1 leaves one object, or none, with
    // nothing to compare.
    for (ULONG i = 1; i < count; ++i)
        if (!platform::SameVariant(values[0], values[i]))
            return S_FALSE;
    return S_OK;
}

// Puts values[i] (or values[0] for every object when `shared`).
HRESULT SetValues(IDispatch** objects, ULONG count, DISPID id, const VARIANT* values, bool shared, Addressing address)
{
    // A null `values` is accepted when count is zero; the loop then does nothing and the answer is
    // S_OK.
    if (!objects || (count && !values))
        return E_POINTER;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        // Objects are set one after another with no rollback: a null or failing third object
        // leaves the first two changed.
        if (!objects[i])
            return E_POINTER;
        // In automation order the value comes last, so it is the first entry.
        VARIANT arguments[2];
        VariantInit(&arguments[0]);
        // The object gets its own copy of the value, so the caller's variant stays untouched
        // whatever the call does to its arguments.
        hr = VariantCopy(&arguments[0], &values[shared ? 0 : i]);
        if (FAILED(hr))
            return hr;
        // A plain structure copy is enough because the address is empty, a double or an integer
        // and owns nothing to free. When it is absent, the argument count of 1 below hides this
        // entry.
        arguments[1] = address.value;
        // Automation wants the new value of a property put to be a named argument. The one name
        // belongs to the first entry, the value; a time or index after it stays positional.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{arguments, &named, address.present ? 2u : 1u, 1};
        hr = objects[i]->Invoke(id, IID_NULL, kUserLocale, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
        // Cleared before the result is checked, so a failing call does not leak the copy.
        VariantClear(&arguments[0]);
        if (FAILED(hr))
            return hr;
    }
    // The last object's success code comes back unchanged, so this may be a success other than
    // S_OK.
    return hr;
}

// The variadic arguments as automation arguments, last first.
HRESULT CollectArguments(const BYTE* types, va_list list, std::vector<VARIANT>& arguments)
{
    // The type list is a zero-terminated byte string, and a null list means no arguments. After a
    // failure the entries gathered so far stay in the vector, so callers must run ClearArguments
    // whatever the result.
    for (const BYTE* type = types; type && *type; ++type) {
        VARIANT v;
        VariantInit(&v);
        v.vt = *type;
        switch (*type) {
        // Small types are promoted when passed through an ellipsis: a SHORT arrives as int and a
        // float as double. They must be read as the promoted type and narrowed afterwards.
        case VT_I2: v.iVal = static_cast<SHORT>(va_arg(list, int)); break;
        case VT_BOOL: v.boolVal = va_arg(list, int) ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_I4:
        case VT_ERROR: v.lVal = va_arg(list, LONG); break;
        case VT_R4: v.fltVal = static_cast<float>(va_arg(list, double)); break;
        case VT_R8: v.dblVal = va_arg(list, double); break;
        case VT_BSTR: {
            const wchar_t* text = va_arg(list, const wchar_t*);
            // A null string is sent as an empty one, while a null interface pointer below is
            // passed on as null and a null VARIANT pointer fails with E_POINTER.
            v.bstrVal = SysAllocString(text ? text : L"");
            if (!v.bstrVal)
                return E_OUTOFMEMORY;
            break;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            v.punkVal = va_arg(list, IUnknown*);
            // VariantClear later releases the pointer, so the argument needs a reference of its
            // own; the caller's stays with the caller.
            if (v.punkVal)
                v.punkVal->AddRef();
            break;
        }
        case VT_VARIANT: {
            const VARIANT* given = va_arg(list, const VARIANT*);
            if (!given)
                return E_POINTER;
            const HRESULT hr = VariantCopy(&v, given);
            if (FAILED(hr))
                return hr;
            break;
        }
        default: return DISP_E_BADVARTYPE;
        }
        // Inserting at the front reverses the order: types VT_I4, VT_R8 with 7 and 2.5 end as
        // {2.5, 7}. The vector takes over what `v` owns, which is why `v` is not cleared here.
        arguments.insert(arguments.begin(), v);
    }
    return S_OK;
}

// A VARIANT has no destructor, so letting the vector go out of scope would leak its strings and
// references.
void ClearArguments(std::vector<VARIANT>& arguments)
{
    for (VARIANT& v : arguments)
        VariantClear(&v);
}

// Stores a result of the wanted type into the caller's buffer.
HRESULT StoreResult(VARIANT& result, VARTYPE type, void* out)
{
    // A result nobody asked for is left in place; InvokeMethod clears it afterwards.
    if (type == VT_EMPTY || !out)
        return S_OK;
    if (type == VT_VARIANT) {
        *static_cast<VARIANT*>(out) = result;
        // Ownership has moved to the caller's buffer. Resetting without freeing keeps the later
        // VariantClear from destroying what was just handed out; the string and interface cases
        // below do the same.
        VariantInit(&result);
        return S_OK;
    }
    // Converts in place, so a method answering the integer 7 can fill a double with 7.0. A failed
    // conversion leaves the caller's buffer unwritten.
    HRESULT hr = VariantChangeType(&result, &result, 0, type);
    if (FAILED(hr))
        return hr;
    switch (type) {
    case VT_I2: *static_cast<SHORT*>(out) = result.iVal; break;
    // The buffer must be a BOOL, not a VARIANT_BOOL: VARIANT_TRUE, which is -1, is stored as 1.
    case VT_BOOL: *static_cast<BOOL*>(out) = result.boolVal != VARIANT_FALSE; break;
    case VT_I4:
    case VT_ERROR: *static_cast<LONG*>(out) = result.lVal; break;
    case VT_R4: *static_cast<float*>(out) = result.fltVal; break;
    case VT_R8: *static_cast<double*>(out) = result.dblVal; break;
    case VT_BSTR:
        *static_cast<BSTR*>(out) = result.bstrVal;
        VariantInit(&result);
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        *static_cast<IUnknown**>(out) = result.punkVal;
        VariantInit(&result);
        break;
    default: return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

HRESULT InvokeMethod(IDispatch* dispatch, DISPID id, VARTYPE returnType, void* returnValue, const BYTE* types,
                     va_list list)
{
    std::vector<VARIANT> arguments;
    HRESULT hr = CollectArguments(types, list, arguments);
    if (FAILED(hr)) {
        ClearArguments(arguments);
        return hr;
    }
    DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), nullptr, UINT(arguments.size()), 0};
    VARIANT result;
    VariantInit(&result);
    hr = dispatch->Invoke(id, IID_NULL, kUserLocale, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    // The arguments are needed only during the call, so they are freed here for both outcomes.
    ClearArguments(arguments);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // With VT_ERROR as the return type, the method's result also becomes this function's own
    // status: a returned E_FAIL reaches the caller even with a null returnValue. It is read first
    // because StoreResult may convert the variant.
    HRESULT status = S_OK;
    if (returnType == VT_ERROR)
        status = result.vt == VT_ERROR ? result.scode : (result.vt == VT_I4 ? result.lVal : S_OK);
    hr = StoreResult(result, returnType, returnValue);
    VariantClear(&result);
    if (FAILED(hr))
        return hr;
    return status;
}

} // namespace

HRESULT KqGetClassID(IUnknown* object, GUID* classId)
{
    return KQGetClassID(object, classId);
}

HRESULT KqGetFamilyCLSID(IUnknown* object, GUID* family)
{
    return KQGetFamilyCLSID(object, family);
}

HRESULT KqGetObjectName(const GUID& classId, CString& name, const GUID& familyId)
{
    // Starting from zeros makes the name empty if the lookup fails without writing. The name is
    // assigned in either case, so its former text is lost on failure.
    wchar_t buffer[kNameCapacity] = {};
    const HRESULT hr = KQGetObjectName(classId, familyId, buffer, kNameCapacity);
    // Guarantees termination even if the lookup filled the whole buffer, leaving at most 259
    // characters.
    buffer[kNameCapacity - 1] = L'\0';
    name = buffer;
    return hr;
}

HRESULT KqGetFamilyName(const GUID& familyId, CString& name)
{
    wchar_t buffer[kNameCapacity] = {};
    const HRESULT hr = KQGetFamilyName(familyId, buffer, kNameCapacity);
    buffer[kNameCapacity - 1] = L'\0';
    name = buffer;
    return hr;
}

HRESULT KQInvokeGetValues(IDispatch** objects, ULONG count, DISPID id, VARIANT* values, const CKQTime& time,
                          BOOL withTime)
{
    return GetValues(objects, count, id, values, TimeArgument(time, withTime));
}

// The single value is read for every object through the `shared` flag, so no array of copies is
// needed.
HRESULT KQInvokeSetValue(IDispatch** objects, ULONG count, DISPID id, const VARIANT& value, const CKQTime& time,
                         BOOL withTime)
{
    return SetValues(objects, count, id, &value, true, TimeArgument(time, withTime));
}

HRESULT KQInvokeSetValues(IDispatch** objects, ULONG count, DISPID id, const VARIANT* values, const CKQTime& time,
                          BOOL withTime)
{
    return SetValues(objects, count, id, values, false, TimeArgument(time, withTime));
}

// The index takes the argument place that the time has in the calls above, and it is always sent.
HRESULT KQInvokeGetIndexedValues(IDispatch** objects, ULONG count, DISPID id, VARIANT* values, LONG index)
{
    return GetValues(objects, count, id, values, IndexArgument(index));
}

HRESULT KQInvokeSetIndexedValue(IDispatch** objects, ULONG count, DISPID id, const VARIANT& value, LONG index)
{
    return SetValues(objects, count, id, &value, true, IndexArgument(index));
}

HRESULT KQInvokeSetIndexedValues(IDispatch** objects, ULONG count, DISPID id, const VARIANT* values, LONG index)
{
    return SetValues(objects, count, id, values, false, IndexArgument(index));
}

HRESULT KQInvokeMethodHelper(IUnknown* object, const wchar_t* name, VARTYPE returnType, void* returnValue,
                             const BYTE* parameterTypes, ...)
{
    if (!object || !name)
        return E_POINTER;
    ComPtr<IDispatch> dispatch;
    HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    // GetIDsOfNames takes non-const strings, so the name is copied into a writable buffer.
    std::wstring copy(name);
    LPOLESTR names[] = {copy.data()};
    DISPID id = 0;
    hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, kSystemLocale, &id);
    if (FAILED(hr))
        return hr;
    // Each type byte must match the argument actually passed, as nothing here can check it. The
    // list is used up by InvokeMethod and must not be read again before va_end.
    va_list list;
    va_start(list, parameterTypes);
    hr = InvokeMethod(dispatch.get(), id, returnType, returnValue, parameterTypes, list);
    va_end(list);
    return hr;
}

HRESULT KQInvokeMethodHelper(IUnknown* object, DISPID id, VARTYPE returnType, void* returnValue,
                             const BYTE* parameterTypes, ...)
{
    if (!object)
        return E_POINTER;
    ComPtr<IDispatch> dispatch;
    HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    va_list list;
    va_start(list, parameterTypes);
    hr = InvokeMethod(dispatch.get(), id, returnType, returnValue, parameterTypes, list);
    va_end(list);
    return hr;
}

HRESULT KQInvokeSetPropertyHelper(IUnknown* object, DISPID id, VARTYPE type, ...)
{
    if (!object)
        return E_POINTER;
    ComPtr<IDispatch> dispatch;
    HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    // A one-entry type list lets CollectArguments read the single value; the type has to fit in a
    // byte.
    const BYTE types[] = {static_cast<BYTE>(type), 0};
    std::vector<VARIANT> arguments;
    va_list list;
    va_start(list, type);
    hr = CollectArguments(types, list, arguments);
    va_end(list);
    if (SUCCEEDED(hr)) {
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{arguments.data(), &named, UINT(arguments.size()), 1};
        // An object passed as VT_DISPATCH is assigned by reference, like "Set" in scripting; other
        // types, VT_UNKNOWN among them, are ordinary puts.
        const WORD flags = type == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
        hr = dispatch->Invoke(id, IID_NULL, kUserLocale, flags, &params, nullptr, nullptr, nullptr);
    }
    ClearArguments(arguments);
    // Folds success codes into S_OK, unlike SetValues, which passes the last one on.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT KqGetHelpFilesPath(wchar_t* buffer, ULONG capacity)
{
    if (!buffer)
        return E_POINTER;
    COSAccessHelper* helper = nullptr;
    HRESULT hr = KQGetOSAccessHelper(&helper);
    if (FAILED(hr))
        return hr;
    // Succeeds without touching the buffer, so a caller should initialise it before the call.
    if (!helper)
        return S_OK;
    std::wstring path;
    hr = helper->GetApplicationPath(path);
    if (FAILED(hr))
        return hr;
    path = platform::JoinPath(path, L"Help");
    // Must come before the truncation below, where capacity - 1 would wrap around for zero.
    if (capacity == 0)
        return kMoreData;
    // The extra one is the terminator. A path of 10 characters needs 11; with a capacity of 8 the
    // caller gets the first 7, a terminator and kMoreData.
    if (path.size() + 1 > capacity) {
        std::wmemcpy(buffer, path.data(), capacity - 1);
        buffer[capacity - 1] = L'\0';
        return kMoreData;
    }
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return S_OK;
}

BOOL KqIsValidAddress(const void* address, UINT bytes, BOOL)
{
    // Only a null pointer with a nonzero length is refused. The memory is not probed, so TRUE does
    // not prove it readable.
    return bytes == 0 || address != nullptr;
}

HRESULT KQGetStringFromDataObject(const QMimeData* data, wchar_t* buffer, ULONG capacity)
{
    if (!data)
        return E_POINTER;
    if (!buffer && capacity)
        return E_POINTER;
    // S_FALSE covers both a buffer without room and, further down, data with neither text format;
    // the buffer is not written in either case.
    if (!buffer || capacity == 0)
        return S_FALSE;
    // The first of the two text formats in the object's own order wins.
    QString text;
    bool found = false;
    for (const QString& format : data->formats()) {
        if (format == QLatin1String(kUnicodeText)) {
            text = QString::fromUtf8(data->data(format));
            found = true;
            break;
        }
        if (format == QLatin1String(kPlainText)) {
            text = QString::fromLocal8Bit(data->data(format));
            found = true;
            break;
        }
    }
    if (!found)
        return S_FALSE;
    const std::wstring wide = text.toStdWString();
    // Room is kept for the terminator: with a capacity of 4, "abc" fits whole and "abcd" is cut to
    // "abc". Truncation still answers S_OK, unlike KqGetHelpFilesPath.
    const size_t copied = wide.size() < capacity ? wide.size() : capacity - 1;
    std::wmemcpy(buffer, wide.data(), copied);
    buffer[copied] = L'\0';
    buffer[capacity - 1] = L'\0';
    return S_OK;
}

HRESULT KQSetStringInDataSource(QMimeData* source, const wchar_t* text)
{
    if (!source || !text)
        return E_POINTER;
    // Stored under the same format name that KQGetStringFromDataObject looks for, as UTF-8, so
    // characters outside the local code page survive the round trip.
    source->setData(QLatin1String(kUnicodeText), QString::fromWCharArray(text).toUtf8());
    return S_OK;
}
