// Typed access to the current-properties manager. The helper finds the
// process-wide manager on first use and keeps one reference to it; while no
// manager is registered (start-up, shut-down) every call answers
// E_UNEXPECTED, so callers never test for the manager themselves.
#pragma once

#include <corbel/cpm.h>

#include <platform/cstring.h>

class CKQCPMHelper {
public:
    CKQCPMHelper() = default;
    explicit CKQCPMHelper(IKqCurrentProperties* manager);
    CKQCPMHelper(const CKQCPMHelper& other);
    CKQCPMHelper& operator=(const CKQCPMHelper&) = delete;
    virtual ~CKQCPMHelper();

    // Gives the manager up; the next call looks it up again.
    void Reset();

    // The manager, or the stand-in that answers E_UNEXPECTED; no reference given.
    operator IKqCurrentProperties*() const { return GetCPM(); }
    // The manager with a reference for the caller; null when there is none.
    IKqCurrentProperties* GetReference() const;

    HRESULT SetValue(const wchar_t* name, const VARIANT& value) const;
    HRESULT SetValue(const wchar_t* name, unsigned char value) const;
    HRESULT SetValue(const wchar_t* name, short value) const;
    HRESULT SetValue(const wchar_t* name, long value) const;
    HRESULT SetValue(const wchar_t* name, float value) const;
    HRESULT SetValue(const wchar_t* name, double value) const;
    // The manager takes its own reference; the helper takes none.
    HRESULT SetValue(const wchar_t* name, IUnknown* value) const;
    HRESULT SetValue(const wchar_t* name, const wchar_t* value) const;

    HRESULT SetRuntimeValue(const wchar_t* name, const VARIANT& value) const;
    HRESULT SetRuntimeValue(const wchar_t* name, unsigned char value) const;
    HRESULT SetRuntimeValue(const wchar_t* name, short value) const;
    HRESULT SetRuntimeValue(const wchar_t* name, long value) const;
    HRESULT SetRuntimeValue(const wchar_t* name, float value) const;
    HRESULT SetRuntimeValue(const wchar_t* name, double value) const;
    HRESULT SetRuntimeValue(const wchar_t* name, IUnknown* value) const;
    HRESULT SetRuntimeValue(const wchar_t* name, const wchar_t* value) const;

    // The typed reads: a failure or S_FALSE (no such value) leaves `value`
    // as it was; a value of another type is E_INVALIDARG.
    HRESULT GetAmbientValue(const wchar_t* name, VARIANT& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, CString& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, unsigned char& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, short& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, long& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, float& value) const;
    HRESULT GetAmbientValue(const wchar_t* name, double& value) const;
    // The reference passes to the caller.
    HRESULT GetAmbientValue(const wchar_t* name, IUnknown*& value) const;
    // The string passes to the caller, who frees it with SysFreeString.
    HRESULT GetAmbientValue(const wchar_t* name, wchar_t*& value) const;
    // The stored object's interface `riid` with a reference; null and S_FALSE
    // when there is no such value; E_POINTER for a null result.
    HRESULT GetAmbientValue(const wchar_t* name, REFIID riid, void** result) const;

    HRESULT QueryProperty(const wchar_t* name) const;

protected:
    IKqCurrentProperties* GetCPM() const;

private:
    // Stands in for a missing manager: no state, E_UNEXPECTED everywhere.
    class CDummyCurrentProperties final : public IKqCurrentProperties {
    public:
        STDMETHODIMP QueryInterface(REFIID, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 0; }
        STDMETHODIMP_(ULONG) Release() override { return 0; }
        STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_UNEXPECTED; }
        STDMETHODIMP GetAmbientValue(const wchar_t*, VARIANT*) override { return E_UNEXPECTED; }
        STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override;
        STDMETHODIMP QueryProperty(const wchar_t*) override { return E_UNEXPECTED; }
        STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_UNEXPECTED; }
    };

    HRESULT Set(const wchar_t* name, const VARIANT& value, bool runtime) const;
    // Reads a value that must be of type `vt`; `value` is cleared on a mismatch.
    HRESULT GetTyped(const wchar_t* name, VARTYPE vt, VARIANT& value) const;

    mutable IKqCurrentProperties* m_manager = nullptr;
    mutable CDummyCurrentProperties m_dummy;
};
