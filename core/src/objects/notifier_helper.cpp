#include <corbel/notifier.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>

#include <cstdarg>

namespace {

// Wraps one value in a VARIANT without copying or referencing it.
VARIANT WrapI4(LONG v)
{
    VARIANT r{};
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
VARIANT WrapUI4(ULONG v)
{
    VARIANT r{};
    r.vt = VT_UI4;
    r.ulVal = v;
    return r;
}
VARIANT WrapI2(SHORT v)
{
    VARIANT r{};
    r.vt = VT_I2;
    r.iVal = v;
    return r;
}
VARIANT WrapUI1(BYTE v)
{
    VARIANT r{};
    r.vt = VT_UI1;
    r.bVal = v;
    return r;
}
VARIANT WrapR4(float v)
{
    VARIANT r{};
    r.vt = VT_R4;
    r.fltVal = v;
    return r;
}
VARIANT WrapR8(double v)
{
    VARIANT r{};
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}
VARIANT WrapUnknown(IUnknown* v)
{
    VARIANT r{};
    r.vt = VT_UNKNOWN;
    r.punkVal = v;
    return r;
}
// The text pointer itself travels as the BSTR; receivers must not free it.
VARIANT WrapText(wchar_t* v)
{
    VARIANT r{};
    r.vt = VT_BSTR;
    r.bstrVal = v;
    return r;
}
VARIANT WrapPointer(void* v)
{
    VARIANT r{};
    r.vt = VT_VOID;
    r.byref = v;
    return r;
}

// Builds the VARIANT array of an array form in task memory and hands it to the
// helper's (virtual) VARIANT array form.
template <typename T, typename Wrap>
HRESULT NotifyArray(CKQNotifierHelper& helper, const wchar_t* name, ULONG count, T* values, Wrap wrap)
{
    if (!values)
        return E_POINTER;
    auto* variants = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * (count ? count : 1)));
    if (!variants)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i)
        variants[i] = wrap(values[i]);
    const HRESULT hr = helper.PropertyChanged(name, count, static_cast<const VARIANT*>(variants));
    CoTaskMemFree(variants);
    return hr;
}

} // namespace

CKQNotifierHelper::CKQNotifierHelper(IKQNotifier* notifier) : m_pNotifier(notifier)
{
    if (m_pNotifier)
        m_pNotifier->AddRef();
}

CKQNotifierHelper::CKQNotifierHelper(const CKQNotifierHelper& other) : m_pNotifier(other.m_pNotifier)
{
    if (m_pNotifier)
        m_pNotifier->AddRef();
}

CKQNotifierHelper& CKQNotifierHelper::operator=(const CKQNotifierHelper& other)
{
    if (other.m_pNotifier)
        other.m_pNotifier->AddRef();
    Reset();
    m_pNotifier = other.m_pNotifier;
    return *this;
}

CKQNotifierHelper::~CKQNotifierHelper()
{
    Reset();
}

void CKQNotifierHelper::Reset()
{
    if (m_pNotifier) {
        IKQNotifier* old = m_pNotifier;
        m_pNotifier = nullptr;
        old->Release();
    }
}

IKQNotifier* CKQNotifierHelper::GetNotifier() const
{
    if (!m_pNotifier) {
        IKQNotifier* found = nullptr;
        if (SUCCEEDED(KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&found))))
            m_pNotifier = found;
    }
    return m_pNotifier;
}

HRESULT CKQNotifierHelper::Register(IKqNotifySink* sink, const tagKqDebugNotifySinkInfo* info, ULONG count, ...)
{
    platform::ComPtr<IKQNotifier> notifier(GetNotifier());
    if (!notifier)
        return E_FAIL;
    HRESULT result = S_OK;
    va_list names;
    va_start(names, count);
    for (ULONG i = 0; i < count; ++i) {
        const wchar_t* name = va_arg(names, const wchar_t*);
        const HRESULT hr = notifier->Register(sink, name, info);
        if (FAILED(hr) && result == S_OK)
            result = hr;
    }
    va_end(names);
    return result;
}

HRESULT CKQNotifierHelper::Unregister(IKqNotifySink* sink, ULONG count, ...)
{
    platform::ComPtr<IKQNotifier> notifier(GetNotifier());
    if (!notifier)
        return E_FAIL;
    HRESULT result = S_OK;
    va_list names;
    va_start(names, count);
    for (ULONG i = 0; i < count; ++i) {
        const wchar_t* name = va_arg(names, const wchar_t*);
        const HRESULT hr = notifier->Unregister(sink, name);
        if (hr != S_OK && result == S_OK)
            result = hr;
    }
    va_end(names);
    return result;
}

HRESULT CKQNotifierHelper::QueryRegister(const wchar_t* name)
{
    IKQNotifier* notifier = GetNotifier();
    return notifier ? notifier->QueryRegister(name) : E_FAIL;
}

HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    IKQNotifier* notifier = GetNotifier();
    return notifier ? notifier->Notify(name, count, values, nullptr) : E_FAIL;
}

HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, const VARIANT& value)
{
    IKQNotifier* notifier = GetNotifier();
    return notifier ? notifier->Notify(name, 1, &value, nullptr) : E_FAIL;
}

HRESULT CKQNotifierHelper::Notify(const wchar_t* name, const tagKqDebugNotifySourceInfo* source)
{
    IKQNotifier* notifier = GetNotifier();
    return notifier ? notifier->Notify(name, 0, nullptr, source) : E_FAIL;
}

HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, void** values)
{
    return NotifyArray(*this, name, count, values, WrapPointer);
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, wchar_t** values)
{
    return NotifyArray(*this, name, count, values, WrapText);
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, IUnknown** values)
{
    return NotifyArray(*this, name, count, values, WrapUnknown);
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, double* values)
{
    return NotifyArray(*this, name, count, values, WrapR8);
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, float* values)
{
    return NotifyArray(*this, name, count, values, WrapR4);
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, LONG* values)
{
    return NotifyArray(*this, name, count, values, WrapI4);
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, SHORT* values)
{
    return NotifyArray(*this, name, count, values, WrapI2);
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, BYTE* values)
{
    return NotifyArray(*this, name, count, values, WrapUI1);
}

HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG value)
{
    return PropertyChanged(name, WrapUI4(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, void* value)
{
    return PropertyChanged(name, WrapPointer(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, wchar_t* value)
{
    return PropertyChanged(name, WrapText(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, IUnknown* value)
{
    return PropertyChanged(name, WrapUnknown(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, double value)
{
    return PropertyChanged(name, WrapR8(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, float value)
{
    return PropertyChanged(name, WrapR4(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, LONG value)
{
    return PropertyChanged(name, WrapI4(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, SHORT value)
{
    return PropertyChanged(name, WrapI2(value));
}
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, BYTE value)
{
    return PropertyChanged(name, WrapUI1(value));
}

HRESULT KQContentNotify(IUnknown* object, IKQNotifier* notifier, const wchar_t* name, const wchar_t*, const wchar_t*)
{
    CKQNotifierHelper helper(notifier);
    platform::ComPtr<IKQContent> content;
    bool isContent = false;
    if (object && SUCCEEDED(KQContentGetContent(content.put())) && content) {
        platform::ComPtr<IUnknown> objectIdentity;
        platform::ComPtr<IUnknown> contentIdentity;
        object->QueryInterface(IID_IUnknown, objectIdentity.put_void());
        content->QueryInterface(IID_IUnknown, contentIdentity.put_void());
        isContent = objectIdentity && objectIdentity.get() == contentIdentity.get();
    }
    if (!isContent)
        return helper.Notify(name, nullptr);
    const CKQROString identifier = KQMakeContentPropertyID(object, name);
    return helper.Notify(identifier, nullptr);
}

HRESULT KQContentNotify(IKQNotifier* notifier, const wchar_t* name, const wchar_t* text1, const wchar_t* text2)
{
    platform::ComPtr<IKQContent> content;
    KQContentGetContent(content.put());
    return KQContentNotify(content.get(), notifier, name, text1, text2);
}
