// Meta-curves over a private variable, over a container property and over a
// variable that belongs to nobody.
#include <corbel/meta_curve.h>

#include "anim_state.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/animation_curves.h>
#include <corbel/fcurve.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/property_container.h>

#include <algorithm>
#include <new>
#include <string>

using platform::ComPtr;

namespace {

// Presents animation variables as curves that report a type and an identifier and pass changes on
// to listeners. Two of the three classes bind a curve in their constructor and register a nested
// sink; the third makes its own curve on creation. A change enters through the sink, passes to the
// outer object and leaves through SendNotification unless m_busy is set. Change handlers work
// under m_lock and notify after releasing it. Each destructor shown must unregister its sink
// before deleting it.
constexpr int kIdentifierLength = 341;

using Guard = std::lock_guard<std::recursive_mutex>;

// Keeps at most 340 characters plus the terminator: a text of 400 characters is cut to its first
// 340.
void StoreIdentifier(wchar_t (&field)[kIdentifierLength], const std::wstring& text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), kIdentifierLength - 1);
    std::copy_n(text.c_str(), n, field);
    field[n] = L'\0';
}

std::wstring GuidText(REFGUID id)
{
    // Starts zeroed, so the returned string is terminated even if the conversion writes nothing.
    wchar_t text[kKQGuidTextLength] = {};
    StringFromGUID2(id, text, static_cast<int>(kKQGuidTextLength));
    return text;
}

} // namespace

// A buffer has to hold the full 341-character field to receive any text. With cch 340 the caller
// gets an empty string and S_OK; with cch 341 up to 340 characters are copied. text must not be
// null once the buffer is large enough.
HRESULT KQMetaCurveCopyIdentifier(const wchar_t* text, wchar_t* name, int cch)
{
    // A null name comes from a caller that wants just the class id or the cookie, so it counts as
    // success.
    if (!name)
        return S_OK;
    if (cch <= 0)
        return E_INVALIDARG;
    name[0] = L'\0';
    if (cch < kIdentifierLength)
        return S_OK;
    const std::size_t n = std::min<std::size_t>(std::char_traits<wchar_t>::length(text), cch - 1);
    std::copy_n(text, n, name);
    name[n] = L'\0';
    return S_OK;
}

// ---------------------------------------------------------------- summary

CKQSummaryMetaCurve::CKQSummaryMetaCurve()
{
    StoreIdentifier(m_identifier, GuidText(KQMETACURVE_TYPE_Summary));
}

// Deliver hands the object over first, then CreateSource runs on it through *out, so the result
// reports failures of either step.
HRESULT CKQSummaryMetaCurve::CreateInstance(CKQSummaryMetaCurve** out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = Deliver(new (std::nothrow) CKQSummaryMetaCurve, out);
    if (FAILED(hr))
        return hr;
    return (*out)->CreateSource();
}

STDMETHODIMP CKQSummaryMetaCurve::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = KQMETACURVE_TYPE_Summary;
    return S_OK;
}

STDMETHODIMP CKQSummaryMetaCurve::GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch)
{
    Guard g(m_lock);
    if (clsid)
        *clsid = KQMETACURVE_TYPE_Summary;
    if (cookie)
        *cookie = 0;
    return KQMetaCurveCopyIdentifier(m_identifier, name, cch);
}

// Does nothing and returns S_FALSE when a curve is already bound, so repeated calls keep the first
// one.
HRESULT CKQSummaryMetaCurve::CreateSource()
{
    Guard g(m_lock);
    if (m_source)
        return S_FALSE;
    ComPtr<IKQVarDoubleToDouble2> variable;
    HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void());
    if (FAILED(hr))
        return hr;
    variable->SetValueRange(0.0, 0.0);
    hr = variable->CreateCurve(0.0, 20, 2, L"MetaCurve");
    if (FAILED(hr))
        return hr;
    hr = SetCurve(variable.get());
    // Folds other success codes into S_OK, which leaves S_FALSE to mean that a curve was already
    // there.
    return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------- property

class CKQPropMetaCurve::CSink final : public IKQPropertyNotifySink {
public:
    explicit CSink(CKQPropMetaCurve& outer) : m_outer(outer) {}
    // Forwarding to the outer object gives both the same COM identity, whichever pointer a caller
    // starts from.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_outer.QueryInterface(riid, ppv); }
    // The sink keeps no count of its own. A reference taken on it counts on the outer object,
    // which owns the sink and deletes it in its destructor.
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer.Release(); }
    STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return m_outer.PropertyChanged(id);
    }
    STDMETHODIMP PropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }

private:
    CKQPropMetaCurve& m_outer;
};

// Uses container without a null check; CreateInstance rejects null before it gets here.
CKQPropMetaCurve::CKQPropMetaCurve(GUID property, ULONG index, IKQProperties* container, IKQVarDoubleToDouble2* curve)
    : m_sink(new CSink(*this)), m_property(property), m_index(index)
{
    SetCurve(curve);
    if (FAILED(container->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&m_container))))
        m_container = nullptr;
    if (FAILED(container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_owner))))
        m_owner = nullptr;
    // Has to follow the creation of m_sink in the initializer list, and is skipped when the
    // container does not offer the property interface.
    if (m_container)
        m_container->Advise(m_sink);

    // The identifier is the GUID text, extended with a dot and the component path when the
    // property sits below the root. Failure of any lookup leaves the plain GUID. With 38
    // characters of GUID and the dot, StoreIdentifier keeps the first 301 characters of a longer
    // path.
    std::wstring text = GuidText(property);
    ComPtr<IKQPropComponent> components;
    ComPtr<IKQComponentHierarchy> hierarchy;
    tagKQComponent component{}, root{}, parent{};
    if (SUCCEEDED(container->QueryInterface(IID_IKQPropComponent, components.put_void())) && components &&
        SUCCEEDED(container->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())) && hierarchy &&
        components->GetComponent(property, index, &component) == S_OK &&
        SUCCEEDED(hierarchy->GetRootComponent(&root)) && SUCCEEDED(hierarchy->GetParentComponent(component, &parent)) &&
        KQCompareComponents(parent, root) != 0) {
        wchar_t* path = nullptr;
        if (SUCCEEDED(hierarchy->GetComponentNamePath(parent, root, 0, 0, 0, &path)) && path && *path)
            text += std::wstring(L".") + path;
        // Runs on failure too: path is then still null or holds a string to free, and
        // CoTaskMemFree accepts null.
        CoTaskMemFree(path);
    }
    StoreIdentifier(m_identifier, text);
}

CKQPropMetaCurve::~CKQPropMetaCurve()
{
    // Unadvise must come before both the Release and the delete, since it needs a live container
    // and passes the sink's address.
    if (m_container) {
        m_container->Unadvise(m_sink);
        m_container->Release();
    }
    if (m_owner)
        m_owner->Release();
    delete m_sink;
}

HRESULT CKQPropMetaCurve::CreateInstance(GUID property, ULONG index, IKQProperties* container,
                                         IKQVarDoubleToDouble2* curve, CKQPropMetaCurve** out)
{
    if (!container || !out)
        return E_POINTER;
    return Deliver(new (std::nothrow) CKQPropMetaCurve(property, index, container, curve), out);
}

// The sink is a separate object, so its interface is answered with m_sink while AddRef counts on
// this object. Other requests go to the base class.
STDMETHODIMP CKQPropMetaCurve::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKQPropertyNotifySink) {
        *ppv = m_sink;
        AddRef();
        return S_OK;
    }
    return CKQVarMetaCurve::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQPropMetaCurve::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = KQMETACURVE_TYPE_Double;
    return S_OK;
}

STDMETHODIMP CKQPropMetaCurve::GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch)
{
    Guard g(m_lock);
    // For a container that wraps another object, the class id is that of the wrapped object. If no
    // IPersist is found, *clsid is left as the caller set it, so callers should initialize it.
    if (clsid && m_container) {
        ComPtr<IPersist> persist;
        ComPtr<IKQWrappedObject> wrapper;
        if (SUCCEEDED(m_container->QueryInterface(IID_IKQWrappedObject, wrapper.put_void())) && wrapper)
            wrapper->GetWrappedObject(IID_IPersist, persist.put_void());
        else
            m_container->QueryInterface(IID_IPersist, persist.put_void());
        if (persist)
            persist->GetClassID(clsid);
    }
    // Keeps the low 32 bits of the container's address: 0x7FF612345678 becomes 0x12345678. Without
    // a container the cookie is 0.
    if (cookie)
        *cookie = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(m_container));
    return KQMetaCurveCopyIdentifier(m_identifier, name, cch);
}

STDMETHODIMP CKQPropMetaCurve::HasTempValue()
{
    ComPtr<IKQAnimation> animation;
    if (!m_container || FAILED(m_container->QueryInterface(IID_IKQAnimation, animation.put_void())) || !animation)
        return S_FALSE;
    ComPtr<IUnknown> temp;
    // Compares with S_OK rather than testing for success, so S_FALSE from GetSource also means no
    // temporary value.
    if (animation->GetSource(m_property, nullptr, IID_IKQTemporaryValue, temp.put_void()) != S_OK)
        return S_FALSE;
    return KQAnimHasTempValue(temp.get()) ? S_OK : S_FALSE;
}

// Binds the curve the component already has, or else creates one and attaches it to the hierarchy.
// S_FALSE means m_source was set before the call.
HRESULT CKQPropMetaCurve::CreateSource()
{
    ComPtr<IKQComponentHierarchy> hierarchy;
    tagKQComponent component{};
    ComPtr<IKQVarDoubleToDouble2> variable;
    {
        Guard g(m_lock);
        if (m_source)
            return S_FALSE;
        if (!m_container)
            return E_UNEXPECTED;
        ComPtr<IKQPropComponent> components;
        HRESULT hr = m_container->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void());
        if (FAILED(hr))
            return hr;
        hr = m_container->QueryInterface(IID_IKQPropComponent, components.put_void());
        if (FAILED(hr))
            return hr;
        hr = components->GetComponent(m_property, m_index, &component);
        if (FAILED(hr))
            return hr;
        if (hierarchy->GetComponentSource(component, IID_IKQVarDoubleToDouble2, variable.put_void()) == S_OK &&
            variable) {
            SetCurve(variable.get());
            return S_OK;
        }
        // Drops a pointer that may have come back with a result other than S_OK before the
        // variable is filled again.
        variable = nullptr;
        hr = KQCreateCurveFromHierarchy(hierarchy.get(), component, IID_IKQVarDoubleToDouble2, variable.put_void());
        if (FAILED(hr))
            return hr;
        SetCurve(variable.get());
    }
    // Attaching happens after the lock is released and after SetCurve. If it leads to
    // PropertyChanged, that method finds the same curve bound and leaves it in place.
    ComPtr<IKQMediaNode> node;
    HRESULT hr = variable->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (FAILED(hr))
        return hr;
    return hierarchy->SetComponentSource(component, node.get());
}

// Rebinds to whatever source the property now has, then notifies. Changes to other properties are
// ignored, while GUID_NULL and KQPROPID_AllProperties count as a change to this one.
HRESULT CKQPropMetaCurve::PropertyChanged(REFGUID property)
{
    if (property != m_property && property != GUID_NULL && property != KQPROPID_AllProperties)
        return S_OK;
    LONG busy = 0;
    {
        Guard g(m_lock);
        ComPtr<IKQAnimation> animation;
        ComPtr<IUnknown> current;
        if (m_container && SUCCEEDED(m_container->QueryInterface(IID_IKQAnimation, animation.put_void())) && animation)
            animation->GetSource(m_property, nullptr, IID_IUnknown, current.put_void());
        if (current && m_source) {
            // Two interface pointers to one object may differ, so both sides are reduced to
            // IUnknown before comparing. Rebinding happens only for a truly different source.
            ComPtr<IUnknown> bound;
            m_source->QueryInterface(IID_IUnknown, bound.put_void());
            if (bound.get() != current.get())
                SetCurve(current.get());
        } else {
            // Reached when either side is missing: a first source gets bound, and a removed one
            // passes null to SetCurve.
            SetCurve(current.get());
        }
        // Copied under the lock so that the notification below can go out without holding it.
        busy = m_busy;
    }
    if (!busy)
        SendNotification(nullptr);
    return S_OK;
}

// ---------------------------------------------------------------- ownerless

class CKQOwnerlessMetaCurve::CSink final : public IKQVarNotifySink {
public:
    explicit CSink(CKQOwnerlessMetaCurve& outer) : m_outer(outer) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_outer.QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer.Release(); }
    STDMETHODIMP VarChanged(REFGUID, IUnknown*) override { return m_outer.VarChanged(); }

private:
    CKQOwnerlessMetaCurve& m_outer;
};

CKQOwnerlessMetaCurve::CKQOwnerlessMetaCurve(long id, IFCurve* curve) : m_sink(new CSink(*this)), m_id(id)
{
    // Must run before the Advise, which goes to the m_source it sets up; a null m_source means
    // there is nothing to listen to.
    SetCurve(curve);
    if (m_source)
        m_source->AdviseVarSink(GUID_NULL, m_sink);
}

CKQOwnerlessMetaCurve::~CKQOwnerlessMetaCurve()
{
    // Must happen while m_source is still held and before the sink is deleted, or the variable
    // would keep a dangling pointer.
    if (m_source)
        m_source->UnadviseVarSink(m_sink);
    delete m_sink;
}

HRESULT CKQOwnerlessMetaCurve::CreateInstance(long id, IFCurve* curve, CKQOwnerlessMetaCurve** out)
{
    if (!curve || !out)
        return E_POINTER;
    return Deliver(new (std::nothrow) CKQOwnerlessMetaCurve(id, curve), out);
}

STDMETHODIMP CKQOwnerlessMetaCurve::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKQVarNotifySink) {
        *ppv = m_sink;
        AddRef();
        return S_OK;
    }
    return CKQVarMetaCurve::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQOwnerlessMetaCurve::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = KQMETACURVE_TYPE_Double;
    return S_OK;
}

// The name is the decimal id, so 42 gives "42". The 341-character minimum still applies: a
// 16-character buffer gets an empty string.
STDMETHODIMP CKQOwnerlessMetaCurve::GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch)
{
    Guard g(m_lock);
    if (clsid)
        *clsid = CLSID_KQOwnerlessMetaCurve;
    if (cookie)
        *cookie = 0;
    return KQMetaCurveCopyIdentifier(std::to_wstring(m_id).c_str(), name, cch);
}

// The curve stays bound for the object's lifetime here, so unlike the property variant there is
// nothing to rebind before notifying.
HRESULT CKQOwnerlessMetaCurve::VarChanged()
{
    LONG busy = 0;
    {
        Guard g(m_lock);
        busy = m_busy;
    }
    if (!busy)
        SendNotification(nullptr);
    return S_OK;
}
