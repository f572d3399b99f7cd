/*
 * Carries edits from controls and bound members to the inspected objects and wraps them in undo
 * events. A control notification enters at OnDSControlNotify and is matched to its row in the
 * control map; OnRowChanged then picks an undo style from the notification code, and the value is
 * read, converted to the property's type and handed to the plain or the animated setter. A
 * continuous edit spans several notifications, so m_pOpenEvent, m_bContinuousInput and
 * m_lComplexUndo carry its state from one call to the next, and a begin has to be met by its end.
 */
#include "pages/page_internal.h"

#include <corbel/base_child.h>
#include <corbel/cpm_helper.h>
#include <corbel/page_controls.h>
#include <corbel/property.h>
#include <corbel/undo.h>

#include <platform/inproc.h>

using platform::ComPtr;

namespace {

// The current-properties run-time value that says a continuous edit is under way.
constexpr const wchar_t* kContinuousInputValue = L"CUIB2";

// The object's edit brace, or its parent's.
ComPtr<IKQEditBrace> EditBraceOf(IUnknown* object)
{
    ComPtr<IKQEditBrace> brace;
    if (SUCCEEDED(object->QueryInterface(IID_IKQEditBrace, brace.put_void())) && brace)
        return brace;
    ComPtr<IKQChild> child;
    if (SUCCEEDED(object->QueryInterface(IID_IKQChild, child.put_void())) && child) {
        IUnknown* parent = nullptr;
        // GetParent returns a reference of its own, typed as the interface asked for, so attach
        // takes it over without another AddRef.
        if (child->GetParent(IID_IKQEditBrace, &parent) == S_OK && parent)
            brace.attach(static_cast<IKQEditBrace*>(parent));
    }
    return brace;
}

} // namespace

// Each handler is created on the first request and kept in its member until the page is destroyed.
// Callers get a reference of their own and must release it; an identifier other than these three
// gives E_FAIL.
HRESULT CKQBasePropertyPage::GetUndoHandler(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown** slot = nullptr;
    const CLSID* clsid = nullptr;
    if (riid == IID_IKQPropertiesUndo) {
        slot = reinterpret_cast<IUnknown**>(&m_pPropertiesUndo);
        clsid = &CLSID_KQPropertiesUndo;
    } else if (riid == IID_IKQAnimationUndo) {
        slot = &m_pAnimationUndo;
        clsid = &CLSID_KQAnimationUndo;
    } else if (riid == IID_IKQAttributeUndo) {
        slot = reinterpret_cast<IUnknown**>(&m_pAttributeUndo);
        clsid = &CLSID_KQComponentHierarchyUndo;
    } else {
        return E_FAIL;
    }
    if (!*slot) {
        const HRESULT hr =
            CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, riid, reinterpret_cast<void**>(slot));
        if (FAILED(hr)) {
            *slot = nullptr;
            return hr;
        }
    }
    (*slot)->AddRef();
    *out = *slot;
    return S_OK;
}

// Each object gets its own parameter copy from LocalParams, since one page time can be a different
// local time in each. Codes of S_OK, E_FAIL, S_OK give E_FAIL; without a failure the answer is the
// last object's code, and with no objects S_OK.
HRESULT CKQBasePropertyPage::WriteObjects(REFGUID id, const KQVARIANT* value, const KQPARAMS* params)
{
    HRESULT result = S_OK;
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        CKQParams local;
        HRESULT hr = LocalParams(params, m_ppObjects[i], local);
        if (SUCCEEDED(hr))
            hr = m_ppObjects[i]->SetValue(id, value, params ? static_cast<const KQPARAMS*>(local) : nullptr,
                                          NotifySinkFace());
        // Every object is written; the first failure is the answer.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        else if (SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// With an undo handler, UNDO_SINGLE begins and closes an event in one call, and the value goes to
// CloseEvent instead of WriteObjects. UNDO_OPEN begins the event and then writes the value itself;
// the event waits in m_pOpenEvent until a call with UNDO_CLOSE hands over the final value.
// UNDO_NONE, or a missing handler, only writes.
HRESULT CKQBasePropertyPage::SetPlainProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, UNDO_STYLE style)
{
    if (!value)
        return E_POINTER;
    CKQVariant converted;
    HRESULT hr = KQVariantCopyFromOle(converted, value);
    if (FAILED(hr))
        return hr;
    IKQPropertiesUndo* undo = nullptr;
    if (style != UNDO_NONE && m_ulObjects > 0)
        GetUndoHandler(IID_IKQPropertiesUndo, reinterpret_cast<void**>(&undo));
    if (undo && (style == UNDO_OPEN || style == UNDO_CLOSE || style == UNDO_SINGLE || style == UNDO_SINGLE_SCRUB)) {
        if (style != UNDO_CLOSE) {
            CKQParams local;
            hr = LocalParams(params, m_ppObjects[0], local);
            if (SUCCEEDED(hr))
                hr = undo->BeginEvent(m_ulObjects, m_ppObjects, id,
                                      params ? static_cast<const KQPARAMS*>(local) : nullptr, &m_pOpenEvent);
            if (FAILED(hr)) {
                // Nothing has been written yet, so a failed begin leaves the objects as they were.
                m_pOpenEvent = nullptr;
                undo->Release();
                return hr;
            }
        }
        // UNDO_CLOSE and both single styles end in this block. The event is named after the first
        // object's property info; when that cannot be read, the event is closed without a name
        // being set.
        if (style != UNDO_OPEN) {
            CKQProperty names(6);
            if (SUCCEEDED(m_ppObjects[0]->GetPropertyInfo(id, 0, names))) {
                const tagKqProperty* info = names;
                undo->SetEventName(m_pOpenEvent, info->pszShortName);
                undo->SetEventAltName(m_pOpenEvent, info->pszLongName);
            }
            undo->SetEventFlags(m_pOpenEvent, style == UNDO_SINGLE_SCRUB ? 6 : 2);
            hr = undo->CloseEvent(m_pOpenEvent, 1, converted);
            m_pOpenEvent = nullptr;
            undo->Release();
            return hr;
        }
    }
    if (undo)
        undo->Release();
    if (m_ulObjects == 0)
        return hr;
    return WriteObjects(id, converted, params);
}

HRESULT CKQBasePropertyPage::SetPlainPropertyBool(REFGUID id, BOOL value, const KQPARAMS* params, UNDO_STYLE style)
{
    // KQPageVariant takes its number as a double, which holds every LONG and BOOL exactly, so
    // nothing is lost on the way.
    VARIANT v = KQPageVariant(VT_BOOL, value);
    return SetPlainProperty(id, &v, params, style);
}

HRESULT CKQBasePropertyPage::SetPlainPropertyLong(REFGUID id, LONG value, const KQPARAMS* params, UNDO_STYLE style)
{
    VARIANT v = KQPageVariant(VT_I4, value);
    return SetPlainProperty(id, &v, params, style);
}

HRESULT CKQBasePropertyPage::SetPlainPropertyDouble(REFGUID id, double value, const KQPARAMS* params, UNDO_STYLE style)
{
    VARIANT v = KQPageVariant(VT_R8, value);
    return SetPlainProperty(id, &v, params, style);
}

HRESULT CKQBasePropertyPage::SetAnimatedPropertyBool(REFGUID id, BOOL value, UNDO_STYLE style, double time)
{
    VARIANT v = KQPageVariant(VT_BOOL, value);
    return SetAnimatedProperty(id, &v, nullptr, style, time);
}

HRESULT CKQBasePropertyPage::SetAnimatedPropertyLong(REFGUID id, LONG value, UNDO_STYLE style, double time)
{
    VARIANT v = KQPageVariant(VT_I4, value);
    return SetAnimatedProperty(id, &v, nullptr, style, time);
}

HRESULT CKQBasePropertyPage::SetAnimatedPropertyDouble(REFGUID id, double value, UNDO_STYLE style, double time)
{
    VARIANT v = KQPageVariant(VT_R8, value);
    return SetAnimatedProperty(id, &v, nullptr, style, time);
}

// The control's type and the property's may differ: a VT_R8 control showing 2.0 over a VT_I4
// property writes 2. GetControlValue learns the wanted type from value.vt, and a failed read or
// conversion writes nothing. S_FALSE means the row has no control or its property is not one to
// write.
HRESULT CKQBasePropertyPage::SetPropertyFromControl(CKQPPGControlMapEntry* row, UNDO_STYLE style, double time)
{
    if (!row)
        return E_POINTER;
    if (row->m_lControlId == -1 || KQIsPageOnlyProperty(row->m_guid))
        return S_FALSE;
    VARIANT value;
    VariantInit(&value);
    value.vt = row->m_vtControl;
    HRESULT hr = GetControlValue(row->m_lControlId, row->m_params, &value);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&value, &value, 0, row->m_vtProperty);
    if (SUCCEEDED(hr))
        hr = row->IsAnimated() ? SetAnimatedProperty(row->m_guid, &value, row->m_params, style, time)
                               : SetPlainProperty(row->m_guid, &value, row->m_params, style);
    VariantClear(&value);
    return hr;
}

HRESULT CKQBasePropertyPage::SetPropertyFromControl(REFGUID id, const KQPARAMS* params, UNDO_STYLE style)
{
    return SetPropertyFromControl(GetControlMap()->GetPropertyEntry(id, params), style, -1.0);
}

HRESULT CKQBasePropertyPage::SetPropertyFromControl(LONG controlId, UNDO_STYLE style)
{
    return SetPropertyFromControl(GetControlMap()->GetPropertyEntry(controlId, -1), style, -1.0);
}

// The same path as SetPropertyFromControl with the bound member as the source, so code that
// changes a member can push it to the objects without going through the control.
HRESULT CKQBasePropertyPage::SetPropertyFromBoundVariable(CKQPPGControlMapEntry* row, UNDO_STYLE style, double time)
{
    if (!row)
        return E_POINTER;
    if (!row->IsBound() || KQIsPageOnlyProperty(row->m_guid))
        return S_FALSE;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = SetVariantFromEntry(&value, row);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&value, &value, 0, row->m_vtProperty);
    if (SUCCEEDED(hr))
        hr = row->IsAnimated() ? SetAnimatedProperty(row->m_guid, &value, row->m_params, style, time)
                               : SetPlainProperty(row->m_guid, &value, row->m_params, style);
    VariantClear(&value);
    return hr;
}

HRESULT CKQBasePropertyPage::SetPropertyFromBoundVariable(REFGUID id, const KQPARAMS* params, UNDO_STYLE style)
{
    return SetPropertyFromBoundVariable(GetControlMap()->GetPropertyEntry(id, params), style, -1.0);
}

// An empty value from the control leaves the member as it was and still answers S_OK.
HRESULT CKQBasePropertyPage::SetBoundVariableFromControl(CKQPPGControlMapEntry* row)
{
    if (!row)
        return E_POINTER;
    if (!row->IsBound())
        return S_FALSE;
    VARIANT value;
    VariantInit(&value);
    value.vt = row->m_vtControl;
    HRESULT hr = GetControlValue(row->m_lControlId, row->m_params, &value);
    if (SUCCEEDED(hr) && value.vt != VT_EMPTY)
        hr = SetVariableFromVariant(MemberOf(row), &value);
    VariantClear(&value);
    return FAILED(hr) ? hr : S_OK;
}

// Component -1 stands for no particular component, as in the other lookups by control alone.
LRESULT CKQBasePropertyPage::OnDSControlNotify(HWND window, LONG controlId, LONG code)
{
    return OnDSControlNotifyComp(window, controlId, -1, code);
}

LRESULT CKQBasePropertyPage::OnDSControlNotifyComp(HWND, LONG controlId, LONG component, LONG code)
{
    switch (code) {
    case KQCTLN_CHANGED:
    case KQCTLN_BEGINCONTINUOUS:
    case KQCTLN_ENDCONTINUOUS:
        if (CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(controlId, component))
            OnRowChanged(row, code);
        break;
    case KQCTLN_ANIM_EDITCURVE:
    case KQCTLN_ANIM_SETKEY:
    case KQCTLN_ANIM_REMOVEKEY:
    case KQCTLN_ANIM_REMOVEANIMATION:
    case KQCTLN_ANIM_FIRSTKEY:
    case KQCTLN_ANIM_LASTKEY:
    case KQCTLN_ANIM_PREVKEY:
    case KQCTLN_ANIM_NEXTKEY:
    case KQCTLN_ANIM_AUTOKEY:
    case KQCTLN_ANIM_CURVE1:
    case KQCTLN_ANIM_CURVE2:
    case KQCTLN_ANIM_CURVE3:
    case KQCTLN_ANIM_HELP:
    case KQCTLN_ANIM_DRAG:
    case KQCTLN_ANIM_INSPECTEXPRESSION:
    case KQCTLN_ANIM_NEWEXPRESSION:
        if (CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(controlId, component))
            OnKQAnimDivotControlNotify(row, code);
        break;
    case KQCTLN_UDV_USECHANGED:
    case KQCTLN_UDV_USEDEFAULT:
    case KQCTLN_UDV_RESET:
    case KQCTLN_UDV_RESETATTIME:
        if (CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(controlId, component))
            OnDSUDVDivotControlNotify(row, code);
        break;
    case KQCTLN_OPENCOMPLEXUNDO: OpenComplexUndoEvent(nullptr); break;
    case KQCTLN_CLOSECOMPLEXUNDO: CloseComplexUndoEvent(); break;
    default: break;
    }
    return 1;
}

// The order matters. The brace opens before the first write; on a plain change the bound member
// takes the control's value before the row's handler runs, so the handler works with the new
// member; and the property is written only after the handler, with the value the control has by
// then.
HRESULT CKQBasePropertyPage::OnRowChanged(CKQPPGControlMapEntry* row, LONG code)
{
    if (code == KQCTLN_BEGINCONTINUOUS || code == KQCTLN_ENDCONTINUOUS)
        SetContinuousUserInputBrace(code);
    m_lScrubMode = code;
    if (code == KQCTLN_CHANGED)
        SetBoundVariableFromControl(row);
    if (row->m_pfnHandler) {
        // The adjustment is a byte offset from the page's address to the object the handler is to
        // be called on; 0 means the page itself.
        auto* target =
            reinterpret_cast<CKQBasePropertyPage*>(reinterpret_cast<BYTE*>(this) + row->m_lHandlerAdjustment);
        (target->*(row->m_pfnHandler))();
    }
    HRESULT hr = S_OK;
    if (row->IsAutoUpdate()) {
        // A slider drag arrives as BEGINCONTINUOUS, several CHANGED and ENDCONTINUOUS. These
        // become UNDO_OPEN, UNDO_NONE while the event is open, and UNDO_CLOSE, so the whole drag
        // is one undo step; a lone CHANGED is UNDO_SINGLE.
        UNDO_STYLE style = UNDO_SINGLE;
        if (!row->IsUndoable())
            style = UNDO_NONE;
        else if (code == KQCTLN_BEGINCONTINUOUS)
            style = UNDO_OPEN;
        else if (code == KQCTLN_ENDCONTINUOUS)
            style = UNDO_CLOSE;
        else if (UndoEventOpened())
            style = UNDO_NONE;
        hr = SetPropertyFromControl(row, style, -1.0);
        if (row->m_dwFlags & KQPPG_UDVDIVOT)
            UpdateUDVDivotState(row);
    }
    m_bDirty = TRUE;
    return hr;
}

// m_bContinuousInput makes repeats do nothing: a second begin, or an end without a begin, answers
// S_FALSE. The run-time value is raised before the first brace opens and lowered after the last
// one closes. FreeAllObjects ends the input through here as well, while the object list is still
// there, so the braces are closed on the objects they were opened on.
HRESULT CKQBasePropertyPage::SetContinuousUserInputBrace(LONG code)
{
    if (code == KQCTLN_BEGINCONTINUOUS && !m_bContinuousInput) {
        m_bContinuousInput = TRUE;
        CKQCPMHelper().SetRuntimeValue(kContinuousInputValue, 1L);
        for (ULONG i = 0; i < m_ulObjects; ++i)
            if (ComPtr<IKQEditBrace> brace = EditBraceOf(m_ppObjects[i]))
                brace->OpenBrace(4);
        return S_OK;
    }
    if (code == KQCTLN_ENDCONTINUOUS && m_bContinuousInput) {
        for (ULONG i = 0; i < m_ulObjects; ++i)
            if (ComPtr<IKQEditBrace> brace = EditBraceOf(m_ppObjects[i]))
                brace->CloseBrace();
        CKQCPMHelper().SetRuntimeValue(kContinuousInputValue, 0L);
        m_bContinuousInput = FALSE;
        return S_OK;
    }
    return S_FALSE;
}

// Nested opens are only counted: three opens reach the handler once and need three closes. The
// count becomes 1 only after the handler has really opened its event.
HRESULT CKQBasePropertyPage::OpenComplexUndoEvent(const wchar_t* name)
{
    if (m_lComplexUndo > 0) {
        ++m_lComplexUndo;
        return S_OK;
    }
    IKQAttributeUndo* undo = nullptr;
    if (FAILED(GetUndoHandler(IID_IKQAttributeUndo, reinterpret_cast<void**>(&undo))) || !undo)
        return E_UNEXPECTED;
    const HRESULT hr = undo->OpenComplexEvent(name);
    undo->Release();
    if (SUCCEEDED(hr))
        m_lComplexUndo = 1;
    return hr;
}

HRESULT CKQBasePropertyPage::CloseComplexUndoEvent()
{
    if (m_lComplexUndo > 1) {
        --m_lComplexUndo;
        return S_OK;
    }
    if (m_lComplexUndo == 0)
        return S_OK;
    // Cleared before the handler is asked, so that a failing close still brings the count to zero;
    // the loops in the destructor and in Deactivate rely on this to end.
    m_lComplexUndo = 0;
    IKQAttributeUndo* undo = nullptr;
    if (FAILED(GetUndoHandler(IID_IKQAttributeUndo, reinterpret_cast<void**>(&undo))) || !undo)
        return E_UNEXPECTED;
    const HRESULT hr = undo->CloseComplexEvent();
    undo->Release();
    return hr;
}
