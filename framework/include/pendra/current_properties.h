// The accessor through which modules read ambient values of the
// current-properties manager: named, application-wide settings and states.
// Values are written through the base's SetValue and SetRuntimeValue.
#pragma once

#include <corbel/cpm_helper.h>

#include <platform/cstring.h>

class CKqCurrentProperties : public CKQCPMHelper {
public:
    // Finds the manager on first use; without one every read is E_UNEXPECTED.
    CKqCurrentProperties() = default;
    // Uses `manager` with a reference; null behaves like the default.
    explicit CKqCurrentProperties(IKqCurrentProperties* manager) : CKQCPMHelper(manager) {}
    CKqCurrentProperties(const CKqCurrentProperties& other) = default;
    ~CKqCurrentProperties() override = default;

    // Each read: a failure or S_FALSE (not set) passes through and leaves
    // the out value untouched; a value of another type is E_INVALIDARG.
    HRESULT GetAmbientValue(const wchar_t* name, VARIANT& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, CString& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, BYTE& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, SHORT& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, LONG& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, float& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, double& value) const;
    // The reference passes to the caller.
    HRESULT GetAmbientValue(const wchar_t* name, IUnknown*& value) const;
    // The string passes to the caller, who frees it with SysFreeString.
    HRESULT GetAmbientValue(const wchar_t* name, wchar_t*& value) const;
    // The stored object asked for `iid`.
    HRESULT GetAmbientValue(const wchar_t* name, REFIID iid, void** value) const;

private:
    // The named value, required to be of type `vt`.
    HRESULT GetTypedValue(const wchar_t* name, VARTYPE vt, VARIANT& value) const;
};
