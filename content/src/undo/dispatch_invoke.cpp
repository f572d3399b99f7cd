#include "undo/dispatch_invoke.h"

#include <corbel/variant.h>

namespace {

constexpr LCID kInvokeLocale = 1024;

// One optional argument: the time's seconds or the index.
struct Argument {
    VARIANT value;
    bool present;
};

Argument TimeArgument(const CKQTime& time, BOOL timed)
{
    Argument argument{};
    VariantInit(&argument.value);
    if (timed) {
        argument.value.vt = VT_R8;
        argument.value.dblVal = time.GetSeconds();
        argument.present = true;
    }
    return argument;
}

Argument IndexArgument(LONG index)
{
    Argument argument{};
    VariantInit(&argument.value);
    argument.value.vt = VT_I4;
    argument.value.lVal = index;
    argument.present = true;
    return argument;
}

// An automation exception is answered as its own result code.
HRESULT ExceptionResult(HRESULT hr, EXCEPINFO& exception)
{
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        if (FAILED(exception.scode))
            hr = exception.scode;
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

HRESULT Get(IDispatch* object, LONG dispid, VARIANT* out, Argument& argument)
{
    if (!object)
        return E_POINTER;
    DISPPARAMS params{argument.present ? &argument.value : nullptr, nullptr, argument.present ? 1u : 0u, 0};
    EXCEPINFO exception{};
    VariantClear(out);
    const HRESULT hr =
        object->Invoke(dispid, IID_NULL, kInvokeLocale, DISPATCH_PROPERTYGET, &params, out, &exception, nullptr);
    return ExceptionResult(hr, exception);
}

HRESULT Put(IDispatch* object, LONG dispid, const VARIANT& value, Argument& argument)
{
    if (!object)
        return E_POINTER;
    // Arguments run from the last to the first: the value comes first.
    VARIANT args[2];
    args[0] = value;
    if (argument.present)
        args[1] = argument.value;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{args, &named, argument.present ? 2u : 1u, 1};
    EXCEPINFO exception{};
    const HRESULT hr =
        object->Invoke(dispid, IID_NULL, kInvokeLocale, DISPATCH_PROPERTYPUT, &params, nullptr, &exception, nullptr);
    return ExceptionResult(hr, exception);
}

HRESULT GetAll(IDispatch** objects, ULONG count, LONG dispid, VARIANT* values, Argument argument)
{
    if (!objects || !values)
        return E_POINTER;
    bool differ = false;
    for (ULONG i = 0; i < count; ++i) {
        if (HRESULT hr = Get(objects[i], dispid, &values[i], argument); FAILED(hr))
            return hr;
        if (i > 0) {
            const CKQVariant first(values[0]);
            const CKQVariant current(values[i]);
            differ = differ || !(first == current);
        }
    }
    return differ ? S_FALSE : S_OK;
}

HRESULT PutAll(IDispatch** objects, ULONG count, LONG dispid, const VARIANT* values, bool oneValue, Argument argument)
{
    if (!objects || !values)
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i)
        if (HRESULT hr = Put(objects[i], dispid, values[oneValue ? 0 : i], argument); FAILED(hr))
            return hr;
    return S_OK;
}

} // namespace

HRESULT KQInvokeGetValues(IDispatch** objects, ULONG count, LONG dispid, VARIANT* values, const CKQTime& time,
                          BOOL timed)
{
    return GetAll(objects, count, dispid, values, TimeArgument(time, timed));
}

HRESULT KQInvokeGetIndexedValues(IDispatch** objects, ULONG count, LONG dispid, VARIANT* values, LONG index)
{
    return GetAll(objects, count, dispid, values, IndexArgument(index));
}

HRESULT KQInvokeSetValue(IDispatch** objects, ULONG count, LONG dispid, const VARIANT& value, const CKQTime& time,
                         BOOL timed)
{
    return PutAll(objects, count, dispid, &value, true, TimeArgument(time, timed));
}

HRESULT KQInvokeSetIndexedValue(IDispatch** objects, ULONG count, LONG dispid, const VARIANT& value, LONG index)
{
    return PutAll(objects, count, dispid, &value, true, IndexArgument(index));
}

HRESULT KQInvokeSetValues(IDispatch** objects, ULONG count, LONG dispid, const VARIANT* values, const CKQTime& time,
                          BOOL timed)
{
    return PutAll(objects, count, dispid, values, false, TimeArgument(time, timed));
}

HRESULT KQInvokeSetIndexedValues(IDispatch** objects, ULONG count, LONG dispid, const VARIANT* values, LONG index)
{
    return PutAll(objects, count, dispid, values, false, IndexArgument(index));
}
