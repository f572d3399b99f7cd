#include "pages/page_internal.h"

#include <corbel/anim_editor.h>
#include <corbel/animation_curves.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/page_controls.h>
#include <corbel/page_dialog.h>
#include <corbel/preset_files.h>
#include <corbel/property.h>
#include <dovrik/undo.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>

#include <memory>

using platform::ComPtr;

namespace {

constexpr const wchar_t* kAutoKeyValue = L"Set Automatic Key Mode";

bool IsKeyable(VARTYPE type)
{
    return type == VT_R8 || type == VT_R4 || type == VT_I4;
}

} // namespace

HRESULT CKQBasePropertyPage::GetOrCreateCurve(IKQAnimation* animation, REFGUID id, const KQPARAMS* params,
                                              IUnknown* originator, IKQVarDoubleToDouble** curve)
{
    *curve = nullptr;
    HRESULT hr = animation->GetSource(id, params, IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(curve));
    if (hr != S_FALSE)
        return hr;
    *curve = nullptr;
    ComPtr<IKQProperties> properties;
    if (FAILED(animation->QueryInterface(IID_IKQProperties, properties.put_void())) || !properties)
        return E_UNEXPECTED;
    CKQVariant current;
    properties->GetValue(id, current, params);
    KQVARIANT asDouble;
    KQVariantInit(&asDouble);
    if (!IsKeyable(current.GetType()) || FAILED(KQVariantChangeType(&asDouble, current, VT_R8)))
        return E_UNEXPECTED;
    ComPtr<IKQVarDoubleToDouble> created;
    hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble, created.put_void());
    if (FAILED(hr))
        return hr;
    created->CreateStdCurve(0.0, 3, L"Bezier");
    created->SetConstantValue(0.0, asDouble.dblVal, originator);
    ComPtr<IKQMediaNode> node;
    hr = created->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (SUCCEEDED(hr))
        hr = animation->SetSource(id, params, node.get());
    if (SUCCEEDED(hr))
        *curve = created.detach();
    return hr;
}

HRESULT CKQBasePropertyPage::SetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, UNDO_STYLE style,
                                                 double time)
{
    if (!value)
        return E_POINTER;
    if (!m_ppAnimations && m_ulObjects > 0) {
        const HRESULT hr = SetAnimatedVariables();
        if (FAILED(hr))
            return hr;
    }
    if (time == -1.0)
        time = m_dTime;
    CKQParams merged;
    HRESULT hr = MergeTime(params, time, merged);
    if (FAILED(hr))
        return hr;
    if (!IsKeyable(value->vt) || !IsAutokey() || !m_ppAnimations) {
        // The objects decide what a value at a time means.
        hr = SetPlainProperty(id, value, merged, style);
    } else {
        VARIANT asDouble;
        VariantInit(&asDouble);
        hr = VariantChangeType(&asDouble, value, 0, VT_R8);
        if (FAILED(hr))
            return hr;
        IKQAnimationUndoHandler* undo = nullptr;
        if (style != UNDO_NONE)
            GetUndoHandler(IID_IKQAnimationUndoHandler, reinterpret_cast<void**>(&undo));
        if (undo && (style == UNDO_OPEN || style == UNDO_SINGLE || style == UNDO_SINGLE_SCRUB)) {
            if (FAILED(undo->OpenEvent(m_ulObjects, m_ppAnimations, id, merged, &m_pOpenEvent)))
                m_pOpenEvent = nullptr;
        }
        // The keys are set while the event is open, so that undoing it removes them.
        HRESULT result = S_OK;
        for (ULONG i = 0; i < m_ulObjects; ++i) {
            ComPtr<IKQVarDoubleToDouble> curve;
            HRESULT keyed = GetOrCreateCurve(m_ppAnimations[i], id, params, NotifySinkFace(), curve.put());
            if (SUCCEEDED(keyed) && curve) {
                double local = time;
                ConvertToLocalTime(&local, m_ppObjects[i]);
                keyed = curve->SetKey(local, asDouble.dblVal, -1.0, NotifySinkFace());
            }
            if (SUCCEEDED(result))
                result = keyed;
        }
        if (undo && (style == UNDO_CLOSE || style == UNDO_SINGLE || style == UNDO_SINGLE_SCRUB)) {
            CKQProperty names(6);
            if (m_ulObjects > 0 && SUCCEEDED(m_ppObjects[0]->GetPropertyInfo(id, 0, names))) {
                const tagKqProperty* info = names;
                undo->SetEventName(m_pOpenEvent, info->pszShortName);
                undo->SetEventAltName(m_pOpenEvent, info->pszLongName);
            }
            undo->SetEventFlags(m_pOpenEvent, style == UNDO_SINGLE_SCRUB ? 6 : 2);
            undo->CloseEvent(m_pOpenEvent);
            m_pOpenEvent = nullptr;
        }
        if (undo)
            undo->Release();
        hr = result;
    }
    if (SUCCEEDED(hr)) {
        if (CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(id, params); row && row->IsBound())
            SetBoundVariableFromProperty(row, time);
    }
    return hr;
}

HRESULT CKQBasePropertyPage::InitAnimatedControl(CKQPPGControlMapEntry* row)
{
    IKQControlProperties* properties = nullptr;
    if (!row || FAILED(ControlFace(row->m_lControlId, IID_IKQControlProperties, &properties)) || !properties)
        return E_FAIL;
    VARIANT divot;
    VariantInit(&divot);
    divot.vt = VT_BOOL;
    divot.boolVal = VARIANT_TRUE;
    properties->SetProperty(KQCTLPROP_HasAnimDivot, &divot);
    properties->Release();
    return S_OK;
}

BOOL CKQBasePropertyPage::DoesControlHaveDivot(LONG controlId)
{
    IKQControlProperties* properties = nullptr;
    if (FAILED(ControlFace(controlId, IID_IKQControlProperties, &properties)) || !properties)
        return FALSE;
    VARIANT divot;
    VariantInit(&divot);
    divot.vt = VT_BOOL;
    const HRESULT hr = properties->GetProperty(KQCTLPROP_HasAnimDivot, &divot);
    properties->Release();
    return SUCCEEDED(hr) && divot.vt == VT_BOOL && divot.boolVal != 0;
}

HRESULT CKQBasePropertyPage::UpdateAnimDivotState(CKQPPGControlMapEntry*)
{
    // The divot state comes from the row's animation objects; none are kept yet.
    return S_FALSE;
}

HRESULT CKQBasePropertyPage::OnAnimDivotEditFCurve(CKQPPGControlMapEntry* row)
{
    GUID id = row->m_guid;
    KQLaunchAnimEditorView(m_ulObjects, reinterpret_cast<IUnknown**>(m_ppObjects), 1, &id, 0, 1, 0);
    return S_OK;
}

HRESULT CKQBasePropertyPage::OnAnimDivotAutoKey(CKQPPGControlMapEntry*)
{
    CKQCPMHelper helper;
    long mode = 0;
    if (helper.GetAmbientValue(kAutoKeyValue, mode) != S_OK)
        mode = 0;
    helper.SetValue(kAutoKeyValue, mode == 0 ? 1L : 0L);
    return S_OK;
}

HRESULT CKQBasePropertyPage::OnKQAnimDivotControlNotify(CKQPPGControlMapEntry* row, LONG code)
{
    if (!row)
        return E_POINTER;
    switch (code) {
    case KQCTLN_ANIM_EDITCURVE: return OnAnimDivotEditFCurve(row);
    case KQCTLN_ANIM_AUTOKEY: return OnAnimDivotAutoKey(row);
    case KQCTLN_ANIM_DRAG: return OnAnimDivotDragAnimation(row);
    default:
        // Key, curve and expression commands act through the row's animation objects.
        return E_FAIL;
    }
}

HRESULT CKQBasePropertyPage::StartControlDrag(LONG controlId, QMimeData* data)
{
    auto* control = static_cast<QWidget*>(GetHwndControl(controlId));
    if (!control) {
        delete data;
        return E_INVALIDARG;
    }
    auto* drag = new QDrag(control);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::LinkAction);
    return S_OK;
}

HRESULT CKQBasePropertyPage::OnAnimDivotDragAnimation(CKQPPGControlMapEntry* row)
{
    HRESULT hr = S_FALSE;
    if (m_ulObjects == 1 && m_ppAnimations) {
        ComPtr<IKQVarDoubleToDouble> curve;
        hr = GetOrCreateCurve(m_ppAnimations[0], row->m_guid, row->m_params, NotifySinkFace(), curve.put());
        if (SUCCEEDED(hr) && curve) {
            // The reference names this process, so no other process takes the address.
            auto data = std::make_unique<QMimeData>();
            KQSetPresetObjectData(data.get(), curve.get());
            hr = StartControlDrag(row->m_lControlId, data.release());
        }
    }
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    return hr;
}
