// Control values through window handles: each function finds the window's
// control ("KQCTLIFACE", asked for IKQControl) and calls one operation.
// A window without a control answers E_FAIL and nothing is stored.
#pragma once

#include <wickel/faces.h>

HRESULT KQCtlSetValue(HWND window, const VARIANT* value);
HRESULT KQCtlGetValue(HWND window, VARIANT* value);
HRESULT KQCtlSetRange(HWND window, const VARIANT* minimum, const VARIANT* maximum);
HRESULT KQCtlGetRange(HWND window, VARIANT* minimum, VARIANT* maximum);
HRESULT KQCtlSetStyle(HWND window, DWORD mask, DWORD bits);
HRESULT KQCtlGetStyle(HWND window, DWORD* style);

// Unsigned values keep their bit pattern as VT_I4.
HRESULT KQCtlSetValue(HWND window, int value);
HRESULT KQCtlSetValue(HWND window, unsigned int value);
HRESULT KQCtlSetValue(HWND window, long value);
HRESULT KQCtlSetValue(HWND window, short value);
HRESULT KQCtlSetValue(HWND window, float value);
HRESULT KQCtlSetValue(HWND window, double value);
// E_POINTER for a null text.
HRESULT KQCtlSetValue(HWND window, LPCWSTR value);

// The typed reads store the value on S_OK. An undefined value (or a control
// without a value type) answers S_FALSE and stores nothing.
HRESULT KQCtlGetValue(HWND window, int* value);
HRESULT KQCtlGetValue(HWND window, unsigned int* value);
HRESULT KQCtlGetValue(HWND window, long* value);
HRESULT KQCtlGetValue(HWND window, float* value);
HRESULT KQCtlGetValue(HWND window, double* value);
// TRUE is stored as -1.
HRESULT KQCtlGetBool(HWND window, int* value);
// The value as text, always terminated: S_OK when it fits; a shorter buffer
// gets what fits and STRSAFE_E_INSUFFICIENT_BUFFER; an undefined value gives
// the empty text and S_FALSE. E_POINTER for a null buffer, E_INVALIDARG for
// a count of 0.
HRESULT KQCtlGetString(HWND window, wchar_t* buffer, UINT count);

constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);
