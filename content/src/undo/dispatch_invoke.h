// Property reads and writes of automation objects by DISPID, at a time (one
// VT_R8 argument, the seconds) or an index (one VT_I4 argument).
#pragma once

#include <kestral/time_value.h>

#include <platform/variant.h>

// Reads each object's value into values[i]; the first failure is returned;
// S_FALSE when a value differs from the first.
HRESULT KQInvokeGetValues(IDispatch** objects, ULONG count, LONG dispid, VARIANT* values, const CKQTime& time,
                          BOOL timed);
HRESULT KQInvokeGetIndexedValues(IDispatch** objects, ULONG count, LONG dispid, VARIANT* values, LONG index);
// Writes the value to each object; stops at the first failure.
HRESULT KQInvokeSetValue(IDispatch** objects, ULONG count, LONG dispid, const VARIANT& value, const CKQTime& time,
                         BOOL timed);
HRESULT KQInvokeSetIndexedValue(IDispatch** objects, ULONG count, LONG dispid, const VARIANT& value, LONG index);
// Writes value i to object i; stops at the first failure.
HRESULT KQInvokeSetValues(IDispatch** objects, ULONG count, LONG dispid, const VARIANT* values, const CKQTime& time,
                          BOOL timed);
HRESULT KQInvokeSetIndexedValues(IDispatch** objects, ULONG count, LONG dispid, const VARIANT* values, LONG index);
