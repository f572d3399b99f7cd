// Meta-curves over a property of an OLE-style component, and the forwarder
// that brings the component's property changes to them.
#include <corbel/meta_curve.h>

#include "anim_state.h"

#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>
#include <corbel/kq_anim.h>
#include <corbel/media_node.h>

#include <platform/connection_points.h>
#include <platform/persist_stream.h>
#include <platform/typeinfo.h>

#include <cstdint>
#include <cwchar>
#include <new>
#include <string>

using platform::ComPtr;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

namespace corbel::detail {

// The IPropertyNotifySink face of an object: every call goes to the object.
template <class Outer> class PropertyNotifyFace : public IPropertyNotifySink {
public:
    // The face has no reference count of its own: AddRef and Release count for the outer object,
    // which owns the face and deletes it in its destructor. Whoever holds the face therefore keeps
    // the outer object alive.
    explicit PropertyNotifyFace(Outer& outer) : m_outer(outer) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_outer.QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer.Release(); }
    STDMETHODIMP OnChanged(DISPID dispid) override { return m_outer.OnChanged(dispid); }
    STDMETHODIMP OnRequestEdit(DISPID dispid) override { return m_outer.OnRequestEdit(dispid); }

private:
    Outer& m_outer;
};

} // namespace corbel::detail

using corbel::detail::PropertyNotifyFace;

// ---------------------------------------------------------------- the forwarder

class CMetaConnectionPoint::CSink final : public PropertyNotifyFace<CMetaConnectionPoint> {
public:
    using PropertyNotifyFace::PropertyNotifyFace;
};

// Stands between component and curve. The component's connection point holds a reference to this
// object, not to the curve, so being notified does not keep the curve alive.
CMetaConnectionPoint::CMetaConnectionPoint() : m_sink(new CSink(*this))
{
}

CMetaConnectionPoint::~CMetaConnectionPoint()
{
    if (m_point)
        m_point->Release();
    delete m_sink;
}

HRESULT CMetaConnectionPoint::CreateInstance(CMetaConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CMetaConnectionPoint;
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMetaConnectionPoint::QueryInterface(REFIID riid, void** ppv)
{
    // The sink is a separate object, so the base class cannot find it by a cast. The reference is
    // counted here, on the object behind the face.
    if (ppv && riid == IID_IPropertyNotifySink) {
        *ppv = static_cast<IPropertyNotifySink*>(m_sink);
        AddRef();
        return S_OK;
    }
    return CKQCOMObject::QueryInterface(riid, ppv);
}

HRESULT CMetaConnectionPoint::Advise(IKqPropertyTree* tree, CKQOleMetaCurve* curve)
{
    if (!tree || !curve)
        return E_POINTER;
    // Stored without a reference, since the curve already holds one on this object and a second
    // one back would make a cycle. The curve must call Unadvise before it goes away, as its
    // destructor does.
    m_curve = curve;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = tree->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    if (FAILED(hr))
        return hr;
    // FindConnectionPoint overwrites the pointer, so the reference held in it is released first.
    if (m_point) {
        m_point->Release();
        m_point = nullptr;
    }
    hr = container->FindConnectionPoint(IID_IPropertyNotifySink, &m_point);
    if (FAILED(hr)) {
        m_point = nullptr;
        return hr;
    }
    return m_point->Advise(static_cast<IPropertyNotifySink*>(m_sink), &m_cookie);
}

HRESULT CMetaConnectionPoint::Unadvise()
{
    if (!m_curve || !m_point)
        return S_FALSE;
    // Cleared before the call, so that a change arriving during it is answered with S_FALSE and
    // does not reach a curve that is being destroyed.
    m_curve = nullptr;
    const HRESULT hr = m_point->Unadvise(m_cookie);
    m_point->Release();
    m_point = nullptr;
    m_cookie = 0;
    return hr;
}

HRESULT CMetaConnectionPoint::OnChanged(DISPID dispid)
{
    // Answers S_FALSE once the curve has been detached.
    return m_curve ? m_curve->OnChanged(dispid) : S_FALSE;
}

HRESULT CMetaConnectionPoint::OnRequestEdit(DISPID dispid)
{
    return m_curve ? m_curve->OnRequestEdit(dispid) : S_FALSE;
}

// ---------------------------------------------------------------- the meta-curve

class CKQOleMetaCurve::CSink final : public PropertyNotifyFace<CKQOleMetaCurve> {
public:
    using PropertyNotifyFace::PropertyNotifyFace;
};

CKQOleMetaCurve::CKQOleMetaCurve(DISPID dispid, IKqPropertyTree* tree, IKQVarDoubleToDouble2* curve)
    : m_sink(new CSink(*this)), m_dispid(dispid)
{
    SetCurve(curve);
    if (!tree)
        return;
    // The sink already exists at this point. That matters because the component may report a
    // change as soon as Advise has registered the forwarder.
    if (SUCCEEDED(CMetaConnectionPoint::CreateInstance(&m_connection))) {
        // The IUnknown pointer is the component's identity, which GetIdentifier turns into its
        // cookie. It is a counted reference that the destructor releases.
        if (FAILED(tree->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_owner))))
            m_owner = nullptr;
        // A component without a connection point simply sends no changes.
        m_connection->Advise(tree, this);
    }
}

CKQOleMetaCurve::~CKQOleMetaCurve()
{
    if (m_connection) {
        // Detach first, then release: the connection point gives up its reference in Unadvise, and
        // the curve's own one keeps the forwarder alive until that call is over.
        m_connection->Unadvise();
        m_connection->Release();
    }
    if (m_owner)
        m_owner->Release();
    delete m_sink;
}

HRESULT CKQOleMetaCurve::CreateInstance(DISPID dispid, IKqPropertyTree* tree, IKQVarDoubleToDouble2* curve,
                                        CKQOleMetaCurve** out)
{
    if (!tree || !out)
        return E_POINTER;
    return Deliver(new (std::nothrow) CKQOleMetaCurve(dispid, tree, curve), out);
}

STDMETHODIMP CKQOleMetaCurve::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IPropertyNotifySink) {
        *ppv = static_cast<IPropertyNotifySink*>(m_sink);
        AddRef();
        return S_OK;
    }
    return CKQVarMetaCurve::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQOleMetaCurve::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = KQMETACURVE_TYPE_Double;
    return S_OK;
}

STDMETHODIMP CKQOleMetaCurve::GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch)
{
    Guard g(m_lock);
    if (clsid) {
        ComPtr<IPersist> persist;
        // Asking for the class identifier fails the whole call if the component cannot tell it,
        // before cookie or name are written.
        if (!m_owner || FAILED(m_owner->QueryInterface(IID_IPersist, persist.put_void())) || !persist)
            return E_FAIL;
        persist->GetClassID(clsid);
    }
    if (cookie)
        *cookie = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(m_owner));
    // The buffer's size is honoured: a text that does not fit is not written.
    if (!name)
        return S_OK;
    if (cch <= 0)
        return E_INVALIDARG;
    const std::wstring text = std::to_wstring(m_dispid);
    name[0] = L'\0';
    // The comparison leaves room for the NUL: 1234 needs a cch of 5. With 4 the name comes back
    // empty, and the result is still S_OK.
    if (text.size() < static_cast<std::size_t>(cch))
        std::wcscpy(name, text.c_str());
    return S_OK;
}

STDMETHODIMP CKQOleMetaCurve::HasTempValue()
{
    ComPtr<IKqAnim> anim;
    // A missing owner or interface is reported as having no temporary value, not as an error.
    if (!m_owner || FAILED(m_owner->QueryInterface(IID_IKqAnim, anim.put_void())) || !anim)
        return S_FALSE;
    ComPtr<IUnknown> temp;
    if (anim->GetSource(m_dispid, IID_IKQTemporaryValue, temp.put_void(), FALSE) != S_OK)
        return S_FALSE;
    return KQAnimHasTempValue(temp.get()) ? S_OK : S_FALSE;
}

// Gives the property a curve to edit. S_FALSE means that one is already bound; otherwise the
// component's own curve is adopted if it has one, and a new one is made if not.
HRESULT CKQOleMetaCurve::CreateSource()
{
    ComPtr<IKqAnim> anim;
    ComPtr<IKQMediaNode> node;
    {
        Guard g(m_lock);
        if (!m_owner)
            return E_UNEXPECTED;
        if (m_source)
            return S_FALSE;
        HRESULT hr = m_owner->QueryInterface(IID_IKqAnim, anim.put_void());
        if (FAILED(hr))
            return hr;
        ComPtr<IKQVarDoubleToDouble2> variable;
        if (anim->GetSource(m_dispid, IID_IKQVarDoubleToDouble2, variable.put_void(), TRUE) == S_OK && variable) {
            SetCurve(variable.get());
            return S_OK;
        }
        // Drops whatever came with an answer other than S_OK before the pointer is filled again.
        variable.reset();
        // A new animation starts from the property's present value.
        double value = 0.0;
        // Read before the new source is set, because afterwards the property would follow the
        // curve.
        hr = anim->Eval(0.0, &m_dispid, &value, 1);
        if (FAILED(hr))
            return hr;
        hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void());
        if (FAILED(hr))
            return hr;
        hr = variable->CreateStdCurve(value, 3, L"Bezier");
        if (FAILED(hr))
            return hr;
        hr = variable->QueryInterface(IID_IKQMediaNode, node.put_void());
        if (FAILED(hr))
            return hr;
        // Bound before the component learns of it, so that an OnChanged set off by SetSource
        // compares the new curve with the component's source and not an empty binding.
        SetCurve(variable.get());
    }
    // Runs after the lock is released, because the component may call back from here, and possibly
    // wait for another thread that needs the lock.
    return anim->SetSource(m_dispid, node.get());
}

HRESULT CKQOleMetaCurve::OnChanged(DISPID dispid)
{
    // DISPID_UNKNOWN says that several properties may have changed, so it has to be taken as a
    // change of this one too.
    if (dispid != m_dispid && dispid != DISPID_UNKNOWN)
        return S_OK;
    LONG busy = 0;
    {
        Guard g(m_lock);
        ComPtr<IKqAnim> anim;
        HRESULT hr = m_owner ? m_owner->QueryInterface(IID_IKqAnim, anim.put_void()) : E_UNEXPECTED;
        if (FAILED(hr))
            return hr;
        if (!m_source) {
            ComPtr<IKQVarDoubleToDouble2> variable;
            anim->GetSource(m_dispid, IID_IKQVarDoubleToDouble2, variable.put_void(), FALSE);
            SetCurve(variable.get());
        } else {
            // Two interface pointers of one object may differ, so both sides are asked for
            // IUnknown, the one pointer COM keeps the same per object. The curve is bound again
            // only if the source really is another object.
            ComPtr<IUnknown> current, bound;
            anim->GetSource(m_dispid, IID_IUnknown, current.put_void(), FALSE);
            m_source->QueryInterface(IID_IUnknown, bound.put_void());
            if (current.get() != bound.get())
                SetCurve(current.get());
        }
        // Copied under the lock and used after it. The notification is sent without the lock, so
        // listeners can call back into the curve, and it is held back while m_busy is not 0.
        busy = m_busy;
    }
    if (!busy)
        SendNotification(nullptr);
    return S_OK;
}
