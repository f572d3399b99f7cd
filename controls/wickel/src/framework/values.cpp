// Control values through window handles.
#include "wickel/values.h"

#include "wickel/windows.h"

#include <climits>
#include <cwchar>

namespace {

// The window's IKQControl with a reference; null when it has no control.
IKQControl* ControlOf(HWND window)
{
    // The property is stored as a plain IUnknown, so the control interface has to be asked for.
    // QueryInterface also takes the reference that the caller must release.
    auto* unknown = static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"));
    void* face = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IKQControl, &face)))
        return nullptr;
    return static_cast<IKQControl*>(face);
}

// Runs `call` on the window's control and passes its result on; E_FAIL means the window has no
// control. The reference held meanwhile keeps the control alive even if the call makes the window
// let go of it.
template <class Call> HRESULT WithControl(HWND window, Call call)
{
    IKQControl* control = ControlOf(window);
    if (!control)
        return E_FAIL;
    const HRESULT hr = call(control);
    control->Release();
    return hr;
}

// Reads the value as `vt`: S_FALSE, with `out` left empty, when the control
// gives no value (undefined, or no value type).
HRESULT Read(HWND window, VARTYPE vt, VARIANT& out)
{
    VariantInit(&out);
    // The type set here is the request: the control sees it in the variant it is asked to fill.
    out.vt = vt;
    out.llVal = 0;
    const HRESULT hr = KQCtlGetValue(window, &out);
    if (FAILED(hr))
        return hr;
    // A changed type means the control had nothing to give in the requested one. Whatever it left
    // is cleared, so callers own nothing after S_FALSE.
    if (out.vt != vt) {
        VariantClear(&out);
        return S_FALSE;
    }
    return S_OK;
}

} // namespace

HRESULT KQCtlSetValue(HWND window, const VARIANT* value)
{
    return WithControl(window, [&](IKQControl* c) { return c->SetValue(value); });
}

HRESULT KQCtlGetValue(HWND window, VARIANT* value)
{
    return WithControl(window, [&](IKQControl* c) { return c->GetValue(value); });
}

HRESULT KQCtlSetRange(HWND window, const VARIANT* minimum, const VARIANT* maximum)
{
    return WithControl(window, [&](IKQControl* c) { return c->SetRange(minimum, maximum); });
}

HRESULT KQCtlGetRange(HWND window, VARIANT* minimum, VARIANT* maximum)
{
    return WithControl(window, [&](IKQControl* c) { return c->GetRange(minimum, maximum); });
}

HRESULT KQCtlSetStyle(HWND window, DWORD mask, DWORD bits)
{
    return WithControl(window, [&](IKQControl* c) { return c->SetStyle(mask, bits); });
}

HRESULT KQCtlGetStyle(HWND window, DWORD* style)
{
    return WithControl(window, [&](IKQControl* c) { return c->GetStyle(style); });
}

HRESULT KQCtlSetValue(HWND window, int value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return KQCtlSetValue(window, &v);
}

HRESULT KQCtlSetValue(HWND window, unsigned int value)
{
    // The bits are kept, not the number: 4294967295 travels as -1. The unsigned reader below takes
    // the same 32 bits back through ulVal.
    return KQCtlSetValue(window, static_cast<int>(value));
}

// The range is checked before the control is looked up, so 2147483648 yields DISP_E_OVERFLOW even
// for a window without a control.
HRESULT KQCtlSetValue(HWND window, long value)
{
    // A long is 64 bits here; the control's integer is 32.
    if (value < INT_MIN || value > INT_MAX)
        return DISP_E_OVERFLOW;
    return KQCtlSetValue(window, static_cast<int>(value));
}

HRESULT KQCtlSetValue(HWND window, short value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return KQCtlSetValue(window, &v);
}

HRESULT KQCtlSetValue(HWND window, float value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = value;
    return KQCtlSetValue(window, &v);
}

HRESULT KQCtlSetValue(HWND window, double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return KQCtlSetValue(window, &v);
}

HRESULT KQCtlSetValue(HWND window, LPCWSTR value)
{
    if (!value)
        return E_POINTER;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // A BSTR carries its length in front of the text, so the caller's pointer can't be passed as
    // it is. The copy belongs to this function and is freed below whether or not the control took
    // the value.
    v.bstrVal = SysAllocString(value);
    if (!v.bstrVal)
        return E_OUTOFMEMORY;
    const HRESULT hr = KQCtlSetValue(window, &v);
    VariantClear(&v);
    return hr;
}

namespace {

// A typed read: the member of the VARIANT of type `vt` is stored on S_OK.
template <class T, class Member> HRESULT ReadAs(HWND window, T* value, VARTYPE vt, Member VARIANT::*member)
{
    if (!value)
        return E_POINTER;
    VARIANT v;
    const HRESULT hr = Read(window, vt, v);
    // `*value` is written on S_OK alone. After S_FALSE or a failure it still holds what the caller
    // had put there, so a default set beforehand survives.
    if (hr == S_OK)
        *value = static_cast<T>(v.*member);
    return hr;
}

} // namespace

HRESULT KQCtlGetValue(HWND window, int* value)
{
    return ReadAs(window, value, VT_I4, &VARIANT::lVal);
}

HRESULT KQCtlGetValue(HWND window, unsigned int* value)
{
    return ReadAs(window, value, VT_I4, &VARIANT::ulVal);
}

HRESULT KQCtlGetValue(HWND window, long* value)
{
    return ReadAs(window, value, VT_I4, &VARIANT::lVal);
}

HRESULT KQCtlGetValue(HWND window, float* value)
{
    return ReadAs(window, value, VT_R4, &VARIANT::fltVal);
}

HRESULT KQCtlGetValue(HWND window, double* value)
{
    return ReadAs(window, value, VT_R8, &VARIANT::dblVal);
}

// Test the result for nonzero; comparing it with 1 misses a true value.
HRESULT KQCtlGetBool(HWND window, int* value)
{
    // Sign-extended: TRUE is -1.
    return ReadAs(window, value, VT_BOOL, &VARIANT::boolVal);
}

HRESULT KQCtlGetString(HWND window, wchar_t* buffer, UINT count)
{
    if (!buffer)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    const HRESULT hr = KQCtlGetValue(window, &v);
    if (FAILED(hr))
        return hr;
    // No string is reported as an empty buffer with S_FALSE, which tells it apart from a control
    // whose text is empty but present.
    if (v.vt != VT_BSTR || !v.bstrVal) {
        VariantClear(&v);
        buffer[0] = L'\0';
        return S_FALSE;
    }
    const std::size_t length = std::wcslen(v.bstrVal);
    HRESULT result = S_OK;
    std::size_t copied = length;
    // The terminator needs a place too, so a length equal to `count` is already too long. With
    // count 4, "abcd" is stored as "abc" and reported as STRSAFE_E_INSUFFICIENT_BUFFER.
    if (length >= count) {
        copied = count - 1;
        result = STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    std::wmemcpy(buffer, v.bstrVal, copied);
    buffer[copied] = L'\0';
    VariantClear(&v);
    return result;
}
