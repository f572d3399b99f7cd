// The property-editing interactive tool base.
#include <glaver/kq_interactive_tool.h>

#include <corbel/anim_object.h>
#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>
#include <corbel/node_time.h>
#include <corbel/property.h>
#include <corbel/undo.h>
#include <corbel/variant.h>
#include <platform/inproc.h>

#include "ambient_setting.h"

using platform::ComPtr;

namespace {

// The sizes of the event records the tool reads.
constexpr DWORD kPenRecord = 320;
// These are minimums and not exact sizes: a key record of 319 bytes is refused with E_INVALIDARG,
// while one of 320 or more passes.
constexpr DWORD kKeyRecord = 320;
constexpr DWORD kCursorRecord = 304;
constexpr DWORD kDropRecord = 312;

// What an undo entry is called: the property's short and long names.
template <class Undo> void NameEvent(Undo* undo, tagKqUndoEvent* event, IKQProperties* properties, REFGUID id)
{
    // The names are a convenience: if the property cannot be described, the entry is left without
    // them and the caller goes on.
    CKQProperty names(KQPROPERTY_SHORTNAME | KQPROPERTY_LONGNAME);
    if (SUCCEEDED(properties->GetPropertyInfo(id, 0, names))) {
        const tagKqProperty* info = names;
        undo->SetEventName(event, info->pszShortName);
        undo->SetEventAltName(event, info->pszLongName);
    }
}

// The kind of the entries the tool records.
constexpr ULONG kUndoKind = 2;

// Swaps a counted pointer. The new value is referenced before the old one is released, so passing
// the pointer already in the slot is harmless: its count goes 1, 2, 1 and does not touch 0. A null
// value just empties the slot.
template <class T> void Replace(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

} // namespace

// The base tool serves no command of its own.
const KQCMDENTRY2 CKQInteractiveTool::m_CmdEntries[] = {{nullptr, nullptr, nullptr}};

// The three helpers are optional and their creation results are not checked; code that uses one
// tests its pointer first. Without the undo helpers, values are still set but not recorded, and
// without the time link m_time is not kept up to date.
CKQInteractiveTool::CKQInteractiveTool()
{
    InitializeCmdCollection();
    KQCoCreateInstance(CLSID_KQSyncHelper, IID_IKQSyncHelper2, reinterpret_cast<void**>(&m_timeLink));
    CoCreateInstance(CLSID_KQPropertiesUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQPropertiesUndo,
                     reinterpret_cast<void**>(&m_propertyUndo));
    CoCreateInstance(CLSID_KQAnimationUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQAnimationUndo,
                     reinterpret_cast<void**>(&m_animationUndo));
}

// Call this before an operator is linked, because only OnLinkToOperator attaches and starts the
// link.
void CKQInteractiveTool::UseTimeLink(IKQSyncHelper* link)
{
    Replace(m_timeLink, link);
}

void CKQInteractiveTool::UseUndo(IKQPropertiesUndo* properties, IKQAnimationUndo* animation)
{
    Replace(m_propertyUndo, properties);
    Replace(m_animationUndo, animation);
}

// The time link is stopped and cleared first, so no time change arrives while the base takes the
// tool apart. The base then unlinks the operator through OnUnlinkFromOperator, which skips the
// missing link. The undo helpers go last.
void CKQInteractiveTool::OnFinalRelease()
{
    if (m_timeLink) {
        m_timeLink->Stop();
        m_timeLink->Term();
        Replace<IKQSyncHelper>(m_timeLink, nullptr);
    }
    CVWInteractiveTool::OnFinalRelease();
    Replace<IKQPropertiesUndo>(m_propertyUndo, nullptr);
    Replace<IKQAnimationUndo>(m_animationUndo, nullptr);
}

STDMETHODIMP CKQInteractiveTool::QueryInterface(REFIID riid, void** out)
{
    // A null out skips this branch and is refused by the base with E_POINTER.
    if (out && riid == IID_IKQPropertyNotifySink) {
        *out = static_cast<IKQPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    // The command-map client part answers for itself; the layer for the rest.
    if (riid == IID_IKQCmdMapClient2)
        return CKQBaseCmdMapClient2::QueryInterface(riid, out);
    // IUnknown is answered by the base, so the tool keeps the identity of its layer interface.
    return CVWInteractiveTool::QueryInterface(riid, out);
}

STDMETHODIMP CKQInteractiveTool::PenEvent(tagVWPENEVENT* event)
{
    // The viewer is checked before the event, so a tool without one answers E_UNEXPECTED even to a
    // null event.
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
    // The size is checked before the base passes the event to handlers that read the full record.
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

STDMETHODIMP CKQInteractiveTool::OnTimeChange(double time)
{
    // The time is stored before the hook runs, so a hook that calls SetAnimatedProperty or
    // GetAnimatedProperty with time -1 already works at the new time.
    m_time = time;
    return OnOnTimeChange(time);
}

// Each step runs only if the ones before it succeeded. The operator must offer both properties and
// animation; the time link is used if there is one, and GetTime fills m_time so that it is right
// before the first time change.
HRESULT CKQInteractiveTool::OnLinkToOperator(IUnknown* oper)
{
    HRESULT hr = CVWInteractiveTool::OnLinkToOperator(oper);
    if (SUCCEEDED(hr))
        hr = oper->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&m_properties));
    if (SUCCEEDED(hr))
        hr = oper->QueryInterface(IID_IKQAnimation, reinterpret_cast<void**>(&m_animation));
    // The time link follows the operator's time and tells the tool.
    if (SUCCEEDED(hr) && m_timeLink) {
        hr = m_timeLink->Attach(oper);
        if (SUCCEEDED(hr))
            hr = m_timeLink->Start(static_cast<IKQTimeNotifySink*>(this));
        if (SUCCEEDED(hr))
            hr = m_timeLink->GetTime(&m_time);
    }
    if (SUCCEEDED(hr))
        hr = m_properties->Advise(static_cast<IKQPropertyNotifySink*>(this));
    // A failure anywhere drops the base link as well, so the tool is not left half linked. The
    // caller gets the code of the failed step and not that of the clean-up.
    if (FAILED(hr))
        OnUnlinkFromOperator(); // all three pointers go
    return hr;
}

HRESULT CKQInteractiveTool::OnUnlinkFromOperator()
{
    HRESULT hr = S_OK;
    // Each part tests its own pointer, which lets this method also undo a link that failed
    // halfway.
    if (m_properties) {
        hr = m_properties->Unadvise(static_cast<IKQPropertyNotifySink*>(this));
        m_properties->Release();
        m_properties = nullptr;
    }
    // The link is stopped but kept for the next operator; Term comes only in OnFinalRelease. The
    // result of Stop replaces that of Unadvise.
    if (m_timeLink)
        hr = m_timeLink->Stop();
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
    // A setting that cannot be read counts as off, so no keys are made without an explicit nonzero
    // value.
    return glaver::detail::AmbientInteger(L"Set Automatic Key Mode", &value) == S_OK && value != 0;
}

double CKQInteractiveTool::ConvertToLocalTime(double time)
{
    // The operator pointer is borrowed and must not be released here. Without an operator the time
    // comes back unchanged.
    IUnknown* oper = static_cast<IUnknown*>(GetOperator(IID_IUnknown, FALSE));
    if (oper)
        KQTranslateCurrentTimelineToLocal(oper, &time);
    return time;
}

// Sets a value in one of three ways: as a key on the property's curve when automatic keys apply,
// through an undo entry, or directly on the property set.
HRESULT CKQInteractiveTool::SetAnimatedProperty(REFGUID id, const VARIANT* value, const KQPARAMS* params, double time,
                                                BOOL undoable)
{
    if (!m_properties || !value)
        return E_POINTER;
    // A time of -1 stands for the tool's current time: with m_time at 2.5 the call works at 2.5,
    // which is then translated to the operator's local time.
    const double local = ConvertToLocalTime(time == -1 ? m_time : time);
    CKQTimeParam parameters(local);
    if (params)
        parameters | params; // the caller's parameters join the time
    // Only these three types can be keyed or recorded for undo. A string, for example, goes
    // straight to SetValue even when undoable is TRUE.
    const bool numeric = value->vt == VT_R8 || value->vt == VT_R4 || value->vt == VT_I4;
    KQVARIANT stored;
    KQVariantInit(&stored);
    HRESULT hr = KQVariantCopyFromOle(&stored, value);
    if (FAILED(hr))
        return hr;
    const bool autoKey = numeric && IsAutoKey() && m_animation;
    if (!autoKey) {
        if (numeric && undoable && m_propertyUndo) {
            // One undo entry that sets the value when it closes.
            tagKqUndoEvent* event = nullptr;
            IKQProperties* containers[] = {m_properties};
            // If the entry cannot be opened, the value is not set and the error is returned.
            hr = m_propertyUndo->BeginEvent(1, containers, id, parameters, &event);
            if (SUCCEEDED(hr)) {
                NameEvent(m_propertyUndo, event, m_properties, id);
                m_propertyUndo->SetEventFlags(event, kUndoKind);
                hr = m_propertyUndo->CloseEvent(event, 1, &stored);
            }
        } else {
            hr = m_properties->SetValue(id, &stored, parameters, static_cast<IKQPropertyNotifySink*>(this));
        }
        KQVariantClear(&stored);
        return hr;
    }
    if (undoable && m_animationUndo) {
        // The curve as it was, recorded before the key changes it.
        tagKqUndoEvent* event = nullptr;
        IKQAnimation* animations[] = {m_animation};
        // Here a failure to open the entry does not stop the change; the key is still set, without
        // an undo step.
        if (SUCCEEDED(m_animationUndo->OpenEvent(1, animations, id, parameters, &event))) {
            NameEvent(m_animationUndo, event, m_properties, id);
            m_animationUndo->SetEventFlags(event, kUndoKind);
            m_animationUndo->CloseEvent(event);
        }
    }
    // Automatic keys: a key on the property's curve, made when it has none.
    VARIANT number;
    VariantInit(&number);
    // Keys hold doubles, so a VT_I4 of 7 becomes 7.0. The result owns no memory and needs no
    // VariantClear.
    hr = VariantChangeType(&number, const_cast<VARIANT*>(value), 0, VT_R8);
    KQVariantClear(&stored);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQVarDoubleToDouble> curve;
    hr = m_animation->GetSource(id, parameters, IID_IKQVarDoubleToDouble, curve.put_void());
    // Either sign of a missing curve leads to a new one. It is connected to the property before
    // the key is set, so a failed connection returns without making a key.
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
    // The key is placed at the local time and not at the time the caller passed in.
    return curve->SetKey(local, number.dblVal, 0.0, static_cast<IKQPropertyNotifySink*>(this));
}

// Reads through the property set at the same local time that SetAnimatedProperty would use, so a
// value set at a given time is looked up at that same time.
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
    // The intermediate value is cleared whether or not the read or the copy succeeded.
    KQVariantClear(&read);
    return hr;
}
