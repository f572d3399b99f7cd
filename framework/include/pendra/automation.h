// Automation on one or several objects, class and family names, the help
// folder and text through the clipboard.
#pragma once

#include <platform/com.h>
#include <platform/cstring.h>
#include <platform/variant.h>

HRESULT KqGetClassID(IUnknown* object, GUID* classId);
HRESULT KqGetFamilyCLSID(IUnknown* object, GUID* family);
HRESULT KqGetObjectName(const GUID& classId, CString& name, const GUID& familyId);
HRESULT KqGetFamilyName(const GUID& familyId, CString& name);

class CKQTime;
class QMimeData;

// Property access on several objects at once. The gets answer S_FALSE when
// any object's value differs from the first one's (values of different types
// differ); the puts answer the last call's result. The first failing object
// stops the call.
HRESULT KQInvokeGetValues(IDispatch** objects, ULONG count, DISPID id, VARIANT* values, const CKQTime& time,
                          BOOL withTime);
HRESULT KQInvokeSetValue(IDispatch** objects, ULONG count, DISPID id, const VARIANT& value, const CKQTime& time,
                         BOOL withTime);
HRESULT KQInvokeSetValues(IDispatch** objects, ULONG count, DISPID id, const VARIANT* values, const CKQTime& time,
                          BOOL withTime);
HRESULT KQInvokeGetIndexedValues(IDispatch** objects, ULONG count, DISPID id, VARIANT* values, LONG index);
HRESULT KQInvokeSetIndexedValue(IDispatch** objects, ULONG count, DISPID id, const VARIANT& value, LONG index);
HRESULT KQInvokeSetIndexedValues(IDispatch** objects, ULONG count, DISPID id, const VARIANT* values, LONG index);

// A method call with arguments described by a zero-terminated string of
// VARTYPE bytes, in order (VT_I2, VT_I4, VT_BOOL and VT_ERROR as int, VT_R4 and
// VT_R8 as double, VT_BSTR as const wchar_t*, VT_DISPATCH and VT_UNKNOWN as
// pointers, VT_VARIANT as const VARIANT*). With return type VT_ERROR the
// method's own status is the result.
HRESULT KQInvokeMethodHelper(IUnknown* object, const wchar_t* name, VARTYPE returnType, void* returnValue,
                             const BYTE* parameterTypes, ...);
HRESULT KQInvokeMethodHelper(IUnknown* object, DISPID id, VARTYPE returnType, void* returnValue,
                             const BYTE* parameterTypes, ...);
HRESULT KQInvokeSetPropertyHelper(IUnknown* object, DISPID id, VARTYPE type, ...);

// The application's "Help" folder; 0x800700EA when it does not fit.
HRESULT KqGetHelpFilesPath(wchar_t* buffer, ULONG capacity);
BOOL KqIsValidAddress(const void* address, UINT bytes, BOOL write);

// Clipboard text. A data object is Qt's mime data: CF_UNICODETEXT is
// "text/plain;charset=utf-8", CF_TEXT plain "text/plain" in the local code page.
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
HRESULT KQGetStringFromDataObject(const QMimeData* data, wchar_t* buffer, ULONG capacity);
HRESULT KQSetStringInDataSource(QMimeData* source, const wchar_t* text);
