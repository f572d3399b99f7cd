// The property-editing interactive tool base.
#include <glaver/kq_interactive_tool.h>

#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>
#include <corbel/node_time.h>
#include <corbel/variant.h>

#include "ambient_setting.h"

using platform::ComPtr;

namespace {

// The sizes of the event records the tool reads.
constexpr DWORD kPenRecord = 320;
constexpr DWORD kKeyRecord = 320;
constexpr DWORD kCursorRecord = 304;
constexpr DWORD kDropRecord = 312;

} // namespace

STDMETHODIMP CKQInteractiveTool::QueryInterface(REFIID riid, void** out)
{
    if (out && riid == IID_IKQPropertyNotifySink) {
        *out = static_cast<IKQPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    return CVWInteractiveTool::QueryInterface(riid, out);
}

STDMETHODIMP CKQInteractiveTool::PenEvent(tagVWPENEVENT* event)
{
    if (!ViewerIsAvailable())
        return E_UNEXPECTED;
    if (!event)
        return E_POINTER;
    if (event->size < kPenRecord)
        return E_INVALIDARG;
    return CVWInteractiveTool::PenEvent(event);
}

STDMETHODIMP CKQInteractiveTool::KeyEvent(tagVWKEYEVENT* event)
{
    if (!ViewerIsAvailable())
        return E_UNEXPECTED;
    if (!event)
        return E_POINTER;
    if (event->size < kKeyRecord)
        return E_INVALIDARG;
    return CVWInteractiveTool::KeyEvent(event);
}

STDMETHODIMP CKQInteractiveTool::CursorEvent(tagVWCURSOREVENT* event)
{
    if (!event)
        return E_POINTER;
    if (event->size < kCursorRecord)
        return E_INVALIDARG;
    return CVWInteractiveTool::CursorEvent(event);
}

STDMETHODIMP CKQInteractiveTool::DropEvent(tagVWDROPEVENT* event)
{
    if (!event)
        return E_POINTER;
    if (event->size < kDropRecord)
        return E_INVALIDARG;
    return CVWInteractiveTool::DropEvent(event);
}

HRESULT CKQInteractiveTool::OnTimeChange(double time)
{
    m_time = time;
    return OnOnTimeChange(time);
}

HRESULT CKQInteractiveTool::OnLinkToOperator(IUnknown* oper)
{
    HRESULT hr = CVWInteractiveTool::OnLinkToOperator(oper);
    if (SUCCEEDED(hr))
        hr = oper->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&m_properties));
    if (SUCCEEDED(hr))
        hr = oper->QueryInterface(IID_IKQAnimation, reinterpret_cast<void**>(&m_animation));
    if (SUCCEEDED(hr))
        hr = m_properties->Advise(static_cast<IKQPropertyNotifySink*>(this));
    if (FAILED(hr))
        OnUnlinkFromOperator(); // all three pointers go
    return hr;
}

HRESULT CKQInteractiveTool::OnUnlinkFromOperator()
{
    HRESULT hr = S_OK;
    if (m_properties) {
        hr = m_properties->Unadvise(static_cast<IKQPropertyNotifySink*>(this));
        m_properties->Release();
        m_properties = nullptr;
    }
    if (m_animation) {
        m_animation->Release();
        m_animation = nullptr;
    }
    CVWInteractiveTool::OnUnlinkFromOperator();
    return hr;
}

bool CKQInteractiveTool::IsAutoKey() const
{
    LONG value = 0;
    return glaver::detail::AmbientInteger(L"Set Automatic Key Mode", &value) == S_OK && value != 0;
}

double CKQInteractiveTool::ConvertToLocalTime(double time)
{
    IUnknown* oper = static_cast<IUnknown*>(GetOperator(IID_IUnknown, FALSE));
    if (oper)
        KQTranslateCurrentTimelineToLocal(oper, &time);
    return time;
}

HRESULT CKQInteractiveTool::SetAnimatedProperty(REFGUID id, const VARIANT* value, const KQPARAMS* params, double time,
                                                BOOL /*undoable*/)
{
    if (!m_properties || !value)
        return E_POINTER;
    const double local = ConvertToLocalTime(time == -1 ? m_time : time);
    CKQTimeParam parameters(local);
    if (params)
        parameters | params; // the caller's parameters join the time
    const bool numeric = value->vt == VT_R8 || value->vt == VT_R4 || value->vt == VT_I4;
    KQVARIANT stored;
    KQVariantInit(&stored);
    HRESULT hr = KQVariantCopyFromOle(&stored, value);
    if (FAILED(hr))
        return hr;
    if (!numeric || !IsAutoKey() || !m_animation) {
        hr = m_properties->SetValue(id, &stored, parameters, static_cast<IKQPropertyNotifySink*>(this));
        KQVariantClear(&stored);
        return hr;
    }
    // Automatic keys: a key on the property's curve, made when it has none.
    VARIANT number;
    VariantInit(&number);
    hr = VariantChangeType(&number, const_cast<VARIANT*>(value), 0, VT_R8);
    KQVariantClear(&stored);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQVarDoubleToDouble> curve;
    hr = m_animation->GetSource(id, parameters, IID_IKQVarDoubleToDouble, curve.put_void());
    if (hr == S_FALSE || !curve) {
        hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble, curve.put_void());
        if (FAILED(hr))
            return hr;
        curve->CreateStdCurve(0.0, 3, nullptr); // Bezier
        ComPtr<IKQMediaNode> node;
        hr = curve->QueryInterface(IID_IKQMediaNode, node.put_void());
        if (SUCCEEDED(hr))
            hr = m_animation->SetSource(id, parameters, node.get());
        if (FAILED(hr))
            return hr;
    } else if (FAILED(hr)) {
        return hr;
    }
    return curve->SetKey(local, number.dblVal, 0.0, static_cast<IKQPropertyNotifySink*>(this));
}

HRESULT CKQInteractiveTool::GetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, double time)
{
    if (!m_properties)
        return E_POINTER;
    if (!value)
        return E_POINTER;
    const double local = ConvertToLocalTime(time == -1 ? m_time : time);
    CKQTimeParam parameters(local);
    if (params)
        parameters | params; // the caller's parameters join the time
    KQVARIANT read;
    KQVariantInit(&read);
    HRESULT hr = m_properties->GetValue(id, &read, parameters);
    if (SUCCEEDED(hr))
        hr = KQVariantCopyToOle(value, &read);
    KQVariantClear(&read);
    return hr;
}
