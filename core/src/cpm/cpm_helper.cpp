#include "corbel/cpm_helper.h"

#include "corbel/generic_objects.h"

namespace {

VARIANT MakeVariant(VARTYPE vt)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

} // namespace

STDMETHODIMP CKQCPMHelper::CDummyCurrentProperties::QueryInterface(REFIID, void** ppv)
{
    if (ppv)
        *ppv = nullptr;
    return E_UNEXPECTED;
}

STDMETHODIMP CKQCPMHelper::CDummyCurrentProperties::EnumPropertyNames(IKqEnumPropertyNames** out)
{
    if (out)
        *out = nullptr;
    return E_UNEXPECTED;
}

CKQCPMHelper::CKQCPMHelper(IKqCurrentProperties* manager) : m_manager(manager)
{
    if (m_manager)
        m_manager->AddRef();
}

CKQCPMHelper::CKQCPMHelper(const CKQCPMHelper& other) : m_manager(other.m_manager)
{
    if (m_manager)
        m_manager->AddRef();
}

CKQCPMHelper::~CKQCPMHelper()
{
    Reset();
}

void CKQCPMHelper::Reset()
{
    if (m_manager) {
        IKqCurrentProperties* manager = m_manager;
        m_manager = nullptr;
        manager->Release();
    }
}

IKqCurrentProperties* CKQCPMHelper::GetCPM() const
{
    if (!m_manager) {
        IKqCurrentProperties* found = nullptr;
        if (FAILED(KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties,
                                        reinterpret_cast<void**>(&found))))
            found = nullptr;
        m_manager = found;
    }
    return m_manager ? m_manager : static_cast<IKqCurrentProperties*>(&m_dummy);
}

IKqCurrentProperties* CKQCPMHelper::GetReference() const
{
    GetCPM();
    if (m_manager)
        m_manager->AddRef();
    return m_manager;
}

HRESULT CKQCPMHelper::Set(const wchar_t* name, const VARIANT& value, bool runtime) const
{
    IKqCurrentProperties* cpm = GetCPM();
    return runtime ? cpm->SetRuntimeValue(name, &value) : cpm->SetValue(name, &value);
}

#define CORBEL_CPM_SETTERS(Method, runtime)                                                                            \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, const VARIANT& value) const                                      \
    {                                                                                                                  \
        return Set(name, value, runtime);                                                                              \
    }                                                                                                                  \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, unsigned char value) const                                       \
    {                                                                                                                  \
        VARIANT v = MakeVariant(VT_UI1);                                                                               \
        v.bVal = value;                                                                                                \
        return Set(name, v, runtime);                                                                                  \
    }                                                                                                                  \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, short value) const                                               \
    {                                                                                                                  \
        VARIANT v = MakeVariant(VT_I2);                                                                                \
        v.iVal = value;                                                                                                \
        return Set(name, v, runtime);                                                                                  \
    }                                                                                                                  \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, long value) const                                                \
    {                                                                                                                  \
        VARIANT v = MakeVariant(VT_I4);                                                                                \
        v.lVal = static_cast<LONG>(value);                                                                             \
        return Set(name, v, runtime);                                                                                  \
    }                                                                                                                  \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, float value) const                                               \
    {                                                                                                                  \
        VARIANT v = MakeVariant(VT_R4);                                                                                \
        v.fltVal = value;                                                                                              \
        return Set(name, v, runtime);                                                                                  \
    }                                                                                                                  \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, double value) const                                              \
    {                                                                                                                  \
        VARIANT v = MakeVariant(VT_R8);                                                                                \
        v.dblVal = value;                                                                                              \
        return Set(name, v, runtime);                                                                                  \
    }                                                                                                                  \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, IUnknown* value) const                                           \
    {                                                                                                                  \
        VARIANT v = MakeVariant(VT_UNKNOWN);                                                                           \
        v.punkVal = value;                                                                                             \
        return Set(name, v, runtime);                                                                                  \
    }                                                                                                                  \
    HRESULT CKQCPMHelper::Method(const wchar_t* name, const wchar_t* value) const                                      \
    {                                                                                                                  \
        VARIANT v = MakeVariant(VT_BSTR);                                                                              \
        v.bstrVal = SysAllocString(value);                                                                             \
        if (value && !v.bstrVal)                                                                                       \
            return E_OUTOFMEMORY;                                                                                      \
        const HRESULT hr = Set(name, v, runtime);                                                                      \
        VariantClear(&v);                                                                                              \
        return hr;                                                                                                     \
    }

CORBEL_CPM_SETTERS(SetValue, false)
CORBEL_CPM_SETTERS(SetRuntimeValue, true)
#undef CORBEL_CPM_SETTERS

HRESULT CKQCPMHelper::GetAmbientValue(const wchar_t* name, VARIANT& value) const
{
    return GetCPM()->GetAmbientValue(name, &value);
}

HRESULT CKQCPMHelper::GetTyped(const wchar_t* name, VARTYPE vt, VARIANT& value) const
{
    VariantInit(&value);
    const HRESULT hr = GetCPM()->GetAmbientValue(name, &value);
    if (FAILED(hr) || hr == S_FALSE) {
        VariantClear(&value);
        return hr;
    }
    if (value.vt != vt) {
        VariantClear(&value);
        return E_INVALIDARG;
    }
    return hr;
}

HRESULT CKQCPMHelper::GetAmbientValue(const wchar_t* name, CString& value) const
{
    VARIANT v;
    const HRESULT hr = GetTyped(name, VT_BSTR, v);
    if (FAILED(hr) || hr == S_FALSE)
        return hr;
    value = v.bstrVal ? v.bstrVal : L"";
    VariantClear(&v);
    return hr;
}

#define CORBEL_CPM_GETTER(Type, vt, field)                                                                             \
    HRESULT CKQCPMHelper::GetAmbientValue(const wchar_t* name, Type& value) const                                      \
    {                                                                                                                  \
        VARIANT v;                                                                                                     \
        const HRESULT hr = GetTyped(name, vt, v);                                                                      \
        if (FAILED(hr) || hr == S_FALSE)                                                                               \
            return hr;                                                                                                 \
        value = v.field;                                                                                               \
        return hr;                                                                                                     \
    }

CORBEL_CPM_GETTER(unsigned char, VT_UI1, bVal)
CORBEL_CPM_GETTER(short, VT_I2, iVal)
CORBEL_CPM_GETTER(long, VT_I4, lVal)
CORBEL_CPM_GETTER(float, VT_R4, fltVal)
CORBEL_CPM_GETTER(double, VT_R8, dblVal)
// The variant's reference and string pass to the caller as they are.
CORBEL_CPM_GETTER(IUnknown*, VT_UNKNOWN, punkVal)
CORBEL_CPM_GETTER(wchar_t*, VT_BSTR, bstrVal)
#undef CORBEL_CPM_GETTER

HRESULT CKQCPMHelper::GetAmbientValue(const wchar_t* name, REFIID riid, void** result) const
{
    if (!result)
        return E_POINTER;
    IUnknown* stored = nullptr;
    const HRESULT hr = GetAmbientValue(name, stored);
    if (FAILED(hr))
        return hr;
    if (!stored) {
        *result = nullptr;
        return S_FALSE;
    }
    const HRESULT asked = stored->QueryInterface(riid, result);
    stored->Release();
    return asked;
}

HRESULT CKQCPMHelper::QueryProperty(const wchar_t* name) const
{
    return GetCPM()->QueryProperty(name);
}
