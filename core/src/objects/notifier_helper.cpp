/*
 * Sends property-change notices to an IKQNotifier, which a helper either is given at construction
 * or looks up on first use. The typed PropertyChanged forms wrap their values in VARIANTs and end
 * in one of the two VARIANT forms, which call Notify on the notifier. Register and Unregister walk
 * a variable list of names and merge the answers into one result. KQContentNotify chooses between
 * a bare property name and a content-specific identifier before it notifies through a temporary
 * helper.
 */
#include <corbel/notifier.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>

#include <cstdarg>

namespace {

// Wraps one value in a VARIANT of the given type, in the given member,
// without copying or referencing it. Text travels as the caller's pointer in
// the BSTR slot and must not be freed by receivers.
template <VARTYPE kType, auto kMember, typename T> VARIANT Wrap(T value)
{
    // Zeroing the whole VARIANT first leaves no stray bits beside a small member. Wrapping the
    // SHORT 5 gives vt VT_I2 and iVal 5, with the rest of the value zero.
    VARIANT r{};
    r.vt = kType;
    r.*kMember = value;
    return r;
}
constexpr auto WrapI4 = Wrap<VT_I4, &VARIANT::lVal, LONG>;
constexpr auto WrapUI4 = Wrap<VT_UI4, &VARIANT::ulVal, ULONG>;
constexpr auto WrapI2 = Wrap<VT_I2, &VARIANT::iVal, SHORT>;
constexpr auto WrapUI1 = Wrap<VT_UI1, &VARIANT::bVal, BYTE>;
constexpr auto WrapR4 = Wrap<VT_R4, &VARIANT::fltVal, float>;
constexpr auto WrapR8 = Wrap<VT_R8, &VARIANT::dblVal, double>;
constexpr auto WrapUnknown = Wrap<VT_UNKNOWN, &VARIANT::punkVal, IUnknown*>;
constexpr auto WrapText = Wrap<VT_BSTR, &VARIANT::bstrVal, wchar_t*>;
constexpr auto WrapPointer = Wrap<VT_VOID, &VARIANT::byref, void*>;

// Builds the VARIANT array of an array form in task memory and hands it to the
// helper's (virtual) VARIANT array form.
template <typename T, typename Wrap>
HRESULT NotifyArray(CKQNotifierHelper& helper, const wchar_t* name, ULONG count, T* values, Wrap wrap)
{
    // Null is refused even when count is 0, so an empty array still needs a valid pointer.
    if (!values)
        return E_POINTER;
    // At least one element is requested, so a count of 0 never becomes a zero-byte allocation
    // whose null answer could pass for lack of memory.
    auto* variants = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * (count ? count : 1)));
    if (!variants)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i)
        variants[i] = wrap(values[i]);
    const HRESULT hr = helper.PropertyChanged(name, count, static_cast<const VARIANT*>(variants));
    // Only the array is freed. VariantClear on the elements would free text and release interfaces
    // that still belong to the caller.
    CoTaskMemFree(variants);
    return hr;
}

// Calls `call` for each of `count` names of the argument list; the answer is
// S_OK or the first other answer met, and later names are still handled.
template <typename Call> HRESULT ForEachName(ULONG count, va_list names, Call call)
{
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        // Each call takes the next pointer off the list, so count must not exceed the number of
        // names passed; reading past the last one is undefined.
        const HRESULT hr = call(va_arg(names, const wchar_t*));
        // The first answer is kept: S_OK, S_FALSE, S_OK gives S_FALSE, although the third name was
        // handled too.
        if (hr != S_OK && result == S_OK)
            result = hr;
    }
    return result;
}

} // namespace

// A null notifier is allowed and leaves the helper empty until GetNotifier looks one up. A
// notifier that is given gets a reference of its own, which Reset releases.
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
        // The member is cleared before Release, so code that runs during the release and comes
        // back to this helper finds it empty, not pointing at a dying object.
        IKQNotifier* old = m_pNotifier;
        m_pNotifier = nullptr;
        old->Release();
    }
}

// Returns the pointer the helper holds, without adding a reference for the caller. A successful
// lookup is kept for later calls; a failed one leaves the member null, so the next call tries
// again.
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
    va_list names;
    va_start(names, count);
    // Success codes other than S_OK are folded into S_OK, so the result is S_OK or the first
    // failure among the names.
    const HRESULT hr = ForEachName(count, names, [&](const wchar_t* name) {
        const HRESULT one = notifier->Register(sink, name, info);
        return FAILED(one) ? one : S_OK;
    });
    // ForEachName has consumed the list with va_arg, so nothing may be read from it here; va_end
    // is the only step left.
    va_end(names);
    return hr;
}

HRESULT CKQNotifierHelper::Unregister(IKqNotifySink* sink, ULONG count, ...)
{
    platform::ComPtr<IKQNotifier> notifier(GetNotifier());
    if (!notifier)
        return E_FAIL;
    va_list names;
    va_start(names, count);
    // An S_FALSE (the sink was not registered) counts as the answer too.
    const HRESULT hr = ForEachName(count, names, [&](const wchar_t* name) { return notifier->Unregister(sink, name); });
    va_end(names);
    return hr;
}

HRESULT CKQNotifierHelper::QueryRegister(const wchar_t* name)
{
    IKQNotifier* notifier = GetNotifier();
    return notifier ? notifier->QueryRegister(name) : E_FAIL;
}

// The array forms arrive here through NotifyArray. The VARIANTs are freed once this call returns,
// so the pointer handed to Notify is good only for the length of the call.
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    IKQNotifier* notifier = GetNotifier();
    return notifier ? notifier->Notify(name, count, values, nullptr) : E_FAIL;
}

// The single-value forms arrive here with a temporary VARIANT, which lives until the call is over;
// it goes to Notify as an array of one.
HRESULT CKQNotifierHelper::PropertyChanged(const wchar_t* name, const VARIANT& value)
{
    IKQNotifier* notifier = GetNotifier();
    return notifier ? notifier->Notify(name, 1, &value, nullptr) : E_FAIL;
}

// Announces the name alone, with no values, and is the only form here that passes source
// information on.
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

// Of the typed forms, this is the only one that yields VT_UI4; the array forms have no ULONG
// counterpart.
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

// The two text parameters are unnamed and have no effect. A null notifier makes the helper look up
// the registered one, and a null object is notified under the bare name.
HRESULT KQContentNotify(IUnknown* object, IKQNotifier* notifier, const wchar_t* name, const wchar_t*, const wchar_t*)
{
    CKQNotifierHelper helper(notifier);
    platform::ComPtr<IKQContent> content;
    bool isContent = false;
    if (object && SUCCEEDED(KQContentGetContent(content.put())) && content) {
        // COM promises a stable pointer per object only for IUnknown, so both sides are asked for
        // it before the comparison. Other interface pointers of one object may differ.
        platform::ComPtr<IUnknown> objectIdentity;
        platform::ComPtr<IUnknown> contentIdentity;
        object->QueryInterface(IID_IUnknown, objectIdentity.put_void());
        content->QueryInterface(IID_IUnknown, contentIdentity.put_void());
        isContent = objectIdentity && objectIdentity.get() == contentIdentity.get();
    }
    if (!isContent)
        return helper.Notify(name, nullptr);
    // The identifier is a local that outlives the Notify call, which reads its text.
    const CKQROString identifier = KQMakeContentPropertyID(object, name);
    return helper.Notify(identifier, nullptr);
}

// The lookup's result is not tested: if there is no content, the null object leads the other form
// to notify under the bare name.
HRESULT KQContentNotify(IKQNotifier* notifier, const wchar_t* name, const wchar_t* text1, const wchar_t* text2)
{
    platform::ComPtr<IKQContent> content;
    KQContentGetContent(content.put());
    return KQContentNotify(content.get(), notifier, name, text1, text2);
}
