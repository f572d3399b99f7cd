// The property-page base's values: reads and writes of every object, the
// undo styles of continuous edits, refreshes of controls, bound members,
// revert and the typed accessors.
#include "ctrl/property_page.h"

#include <corbel/undo.h>
#include <kestral/time_value.h>
#include <pendra/automation.h>
#include <wickel/faces.h>
#include <wickel/values.h>
#include <wickel/windows.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// The control's value asked in the entry's type.
HRESULT ReadControl(HWND control, VARTYPE vt, CKqVariant& value)
{
    // The entry's type goes in through vt as the type asked for. On failure value is left as the
    // caller passed it, so callers that ignore the result go on with their own default.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    const HRESULT hr = KQCtlGetValue(control, &v);
    if (SUCCEEDED(hr))
        value = CKqVariant(v);
    VariantClear(&v);
    return hr;
}

} // namespace

// Lists the IDispatch faces of the edited objects in order. Objects without one are left out, so
// the result can be shorter than m_objects; the pointers are borrowed and must not be released by
// the caller.
std::vector<IDispatch*> CKqOlePropertyPage::Dispatches() const
{
    std::vector<IDispatch*> dispatches;
    for (IUnknown* object : m_objects) {
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch) {
            dispatches.push_back(dispatch);
            // The object keeps it alive; the page holds the object.
            dispatch->Release();
        }
    }
    return dispatches;
}

// Translates the phase of a continuous edit for AutoSetKey: no edit (0) gives 1, opening (1) gives
// 2, closing (3) gives 3, and the steps in between (2) give 0. OnKqControlNotify sets the phase.
LONG CKqOlePropertyPage::ConvertEditingValue() const
{
    switch (m_nEditState) {
    case 0: return 1;
    case 1: return 2;
    case 3: return 3;
    default: return 0;
    }
}

// Appends one value per object in the order of Dispatches, which is the order SetObjectsValues
// expects back. S_FALSE, meaning that the objects disagree, still appends the values; a failure
// appends none.
HRESULT CKqOlePropertyPage::GetObjectsValues(long dispid, CKQList<CKqVariant>& values)
{
    CKqControlMap* map = GetKqControlMap();
    if (!map)
        return E_UNEXPECTED;
    const CKqControlMapEntry* entry = map->GetEntry(dispid);
    if (!entry)
        return DISP_E_MEMBERNOTFOUND;
    std::vector<IDispatch*> objects = Dispatches();
    if (objects.empty())
        return E_UNEXPECTED;
    std::vector<VARIANT> read(objects.size());
    // Initialised up front, so that the clearing loop at the end is valid even for elements the
    // read did not fill.
    for (VARIANT& v : read)
        VariantInit(&v);
    const ULONG count = static_cast<ULONG>(objects.size());
    HRESULT hr;
    // An animated entry is read at the current transport time, an indexed one by its index, any
    // other without a time. The animated test comes first, so an entry that is both is treated as
    // animated.
    if (entry->IsAnimated())
        hr = KQInvokeGetValues(objects.data(), count, dispid, read.data(), CKQTime(m_dCurrentTime), TRUE);
    else if (entry->IsIndexed())
        hr = KQInvokeGetIndexedValues(objects.data(), count, dispid, read.data(), entry->m_nIndex);
    else
        hr = KQInvokeGetValues(objects.data(), count, dispid, read.data(), CKQTime(), FALSE);
    if (SUCCEEDED(hr))
        for (VARIANT& v : read)
            values.AddTail(CKqVariant(v));
    for (VARIANT& v : read)
        VariantClear(&v);
    return hr;
}

// Writes one value per object, the reverse of GetObjectsValues. The list must have as many values
// as there are objects with IDispatch, or nothing is written and E_INVALIDARG comes back.
HRESULT CKqOlePropertyPage::SetObjectsValues(long dispid, const CKQList<CKqVariant>& values)
{
    CKqControlMap* map = GetKqControlMap();
    if (!map)
        return E_UNEXPECTED;
    const CKqControlMapEntry* entry = map->GetEntry(dispid);
    if (!entry)
        return E_INVALIDARG;
    std::vector<IDispatch*> objects = Dispatches();
    if (objects.empty())
        return E_UNEXPECTED;
    if (static_cast<std::size_t>(values.GetCount()) != objects.size())
        return E_INVALIDARG;
    std::vector<VARIANT> array;
    // These are bitwise copies whose strings and pointers still belong to the list, so they are
    // not cleared afterwards.
    for (KQPOSITION position = values.GetHeadPosition(); position;)
        array.push_back(values.GetNext(position).Get());
    // Put back at the end rather than reset, so that a write made during a continuous edit leaves
    // that edit's dispid in place.
    const long previous = m_dispidEditing;
    m_dispidEditing = dispid;
    const ULONG count = static_cast<ULONG>(objects.size());
    HRESULT hr;
    if (entry->IsAnimated()) {
        hr = KQInvokeSetValues(objects.data(), count, dispid, array.data(), CKQTime(m_dCurrentTime), TRUE);
        if (SUCCEEDED(hr))
            OnAnimationAutoSetKey(dispid, array[0], KQUNDOEVENT_NONE);
    } else if (entry->IsIndexed())
        hr = KQInvokeSetIndexedValues(objects.data(), count, dispid, array.data(), entry->m_nIndex);
    else
        hr = KQInvokeSetValues(objects.data(), count, dispid, array.data(), CKQTime(), FALSE);
    m_dispidEditing = previous;
    return hr;
}

// Brings a control in line with its property; -1 does this for all property entries and returns
// the first failure. Without a dialog there is nothing to do. S_FALSE means that the dispid has no
// entry, that the entry is not updated automatically, or that the objects lack the member.
HRESULT CKqOlePropertyPage::OnOnChanged(long dispid)
{
    if (!m_pDialog)
        return S_OK;
    CKqControlMap* map = GetKqControlMap();
    if (!map)
        return E_UNEXPECTED;
    if (dispid == -1) {
        HRESULT first = S_OK;
        ForEachPropertyEntry([&](const CKqControlMapEntry* entry) {
            const HRESULT hr = OnOnChanged(entry->m_dispid);
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
            return S_OK;
        });
        return first;
    }
    const CKqControlMapEntry* entry = map->GetEntry(dispid);
    if (!entry)
        return S_FALSE;
    // Comes before the automatic-update test, so that the divot also follows the state of entries
    // whose value is not refreshed.
    if (entry->IsAnimated() && !(entry->m_dwFlags & KQCME_NODIVOT))
        UpdateAnimDivotState(entry);
    if (!entry->IsAutoUpdate())
        return S_FALSE;
    CKQList<CKqVariant> values;
    const HRESULT hr = GetObjectsValues(dispid, values);
    if (hr == DISP_E_MEMBERNOTFOUND)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    HWND control = GetDlgItem(entry->m_nCtlID);
    if (!control)
        return E_FAIL;
    // The control is read first and written when it differs, which spares it a set with the value
    // it already shows.
    CKqVariant shown;
    ReadControl(control, entry->m_vt, shown);
    if (hr == S_FALSE) {
        // The objects disagree: the control shows "mixed".
        if (shown.Type() != VT_EMPTY) {
            VARIANT empty;
            VariantInit(&empty);
            KQCtlSetValue(control, &empty);
        }
    } else if (values.GetCount() > 0) {
        const CKqVariant& common = values.GetHead();
        if (!(shown == common))
            KQCtlSetValue(control, &common.Get());
    }
    // Reads the control back into the bound member, so the member follows a refresh as well as
    // user input.
    KqSetBoundVariable(entry);
    return S_OK;
}

// With -1, entries without automatic update are skipped; a dispid named explicitly is written to
// its control even then.
HRESULT CKqOlePropertyPage::SetControlFromProperty(long dispid)
{
    CKqControlMap* map = GetKqControlMap();
    if (!map)
        return E_UNEXPECTED;
    if (dispid != -1) {
        const CKqControlMapEntry* entry = map->GetEntry(dispid);
        return entry ? SetControlFromProperty(entry) : S_FALSE;
    }
    return ForEachPropertyEntry([&](const CKqControlMapEntry* entry) {
        return entry->IsAutoUpdate() ? SetControlFromProperty(entry) : S_OK;
    });
}

// Writes to the control without comparing, unlike OnOnChanged. When the objects disagree, hr is
// S_FALSE and value keeps its default, which is what the control receives; the S_FALSE is passed
// on.
HRESULT CKqOlePropertyPage::SetControlFromProperty(const CKqControlMapEntry* entry)
{
    if (!entry)
        return E_POINTER;
    CKQList<CKqVariant> values;
    const HRESULT hr = GetObjectsValues(entry->m_dispid, values);
    if (FAILED(hr))
        return hr;
    HWND control = GetDlgItem(entry->m_nCtlID);
    if (!control)
        return E_FAIL;
    CKqVariant value;
    if (hr == S_OK && values.GetCount() > 0)
        value = values.GetHead();
    KQCtlSetValue(control, &value.Get());
    KqSetBoundVariable(entry);
    return hr;
}

// Handles the notifications of the page's controls. Codes 0, 3 and 4 are value changes, 16 to 31
// divot commands; other codes and controls not in the map are ignored. A value change goes to the
// bound member, then to the entry's handler, then to the objects, so the handler already sees the
// new member.
LRESULT CKqOlePropertyPage::OnKqControlNotify(WPARAM controlId, LPARAM code)
{
    if (code == 3 || code == 4)
        SetContinuousUserInputBrace(static_cast<UINT>(code));
    const bool value = code == 0 || code == 3 || code == 4;
    if (!value && !(code >= 16 && code <= 31))
        return 1;
    CKqControlMap* map = GetKqControlMap();
    const CKqControlMapEntry* entry = map ? map->GetEntryFromControlID(static_cast<int>(controlId)) : nullptr;
    if (!entry)
        return 1;
    if (!value) {
        OnKQAnimDivotControlNotify(entry, static_cast<UINT>(code));
        return 1;
    }
    m_nScrubMode = static_cast<LONG>(code);
    KqSetBoundVariable(entry);
    if (entry->m_pfnChanged)
        (this->*(entry->m_pfnChanged))();
    if (entry->IsAutoUpdate()) {
        const long dispid = entry->m_dispid;
        if (!entry->IsUndoable()) {
            SetPropertyFromControl(dispid, KQUNDOEVENT_NONE);
        } else if (code == 3) {
            // A continuous edit runs through the phases in order. Code 3 writes in phase 1, which
            // SetPropertyFromControl turns into an OPEN event, and leaves phase 2; each code 0
            // that follows writes without undo; code 4 writes in phase 3 as CLOSE and resets. Ten
            // steps between 3 and 4 thus add no undo events of their own.
            m_dispidEditing = dispid;
            m_nEditState = 1;
            SetPropertyFromControl(dispid, KQUNDOEVENT_SINGLE);
            m_nEditState = 2;
        } else if (code == 4) {
            m_nEditState = 3;
            SetPropertyFromControl(dispid, KQUNDOEVENT_CLOSE);
            m_nEditState = 0;
            m_dispidEditing = -1;
        } else {
            SetPropertyFromControl(dispid, KQUNDOEVENT_SINGLE);
        }
    }
    SetModifiedFlag(TRUE);
    return 1;
}

// Reads the control and writes its value to the objects through the setter that fits the entry:
// timed, indexed or plain. An empty value, as shown for mixed objects, is not written and returns
// S_FALSE.
HRESULT CKqOlePropertyPage::SetPropertyFromControl(long dispid, KQUNDOEVENT_STYLE style)
{
    CKqControlMap* map = GetKqControlMap();
    if (!map)
        return E_UNEXPECTED;
    const CKqControlMapEntry* entry = map->GetEntry(dispid);
    if (!entry)
        return E_FAIL;
    HWND control = GetDlgItem(entry->m_nCtlID);
    if (!control)
        return E_FAIL;
    CKqVariant value;
    ReadControl(control, entry->m_vt, value);
    if (value.Type() == VT_EMPTY)
        return S_FALSE;
    // During a continuous edit of this same property the phase overrides the requested style.
    // Another property keeps its own style, and KQUNDOEVENT_NONE is never raised to an undo event.
    if (style != KQUNDOEVENT_NONE && dispid == m_dispidEditing) {
        if (m_nEditState == 1)
            style = KQUNDOEVENT_OPEN;
        else if (m_nEditState == 2)
            style = KQUNDOEVENT_NONE;
        else if (m_nEditState == 3)
            style = KQUNDOEVENT_CLOSE;
    }
    if (entry->IsAnimated())
        return KqSetPropertyGeneric(dispid, value.Get(), style);
    if (entry->IsIndexed())
        return KqSetIndexedProperty(dispid, entry->m_nIndex, value.Get(), style);
    return SetProperty(dispid, value.Get(), style);
}

// Writes one value to all the objects without undo. A non-null index selects the indexed calls;
// with null, time and withTime apply instead.
HRESULT CKqOlePropertyPage::WriteAll(long dispid, const VARIANT& value, const CKQTime& time, BOOL withTime,
                                     const long* index)
{
    std::vector<IDispatch*> objects = Dispatches();
    const ULONG count = static_cast<ULONG>(objects.size());
    // The old values first, so that a refusal part-way leaves every object as it was.
    std::vector<VARIANT> old(objects.size());
    for (VARIANT& v : old)
        VariantInit(&v);
    HRESULT hr = index ? KQInvokeGetIndexedValues(objects.data(), count, dispid, old.data(), *index)
                       : KQInvokeGetValues(objects.data(), count, dispid, old.data(), time, withTime);
    // A failed read of the old values does not prevent the write; it just rules out putting them
    // back.
    const bool restorable = SUCCEEDED(hr);
    hr = S_OK;
    ULONG written = 0;
    // One object per call, so that written tells how many took the value. If the third of three
    // refuses, written is 2 and objects 0 and 1 get their old values back.
    for (; written < count; ++written) {
        IDispatch* object = objects[written];
        hr = index ? KQInvokeSetIndexedValue(&object, 1, dispid, value, *index)
                   : KQInvokeSetValue(&object, 1, dispid, value, time, withTime);
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr) && restorable)
        for (ULONG i = 0; i < written; ++i) {
            IDispatch* object = objects[i];
            if (index)
                KQInvokeSetIndexedValue(&object, 1, dispid, old[i], *index);
            else
                KQInvokeSetValue(&object, 1, dispid, old[i], time, withTime);
        }
    for (VARIANT& v : old)
        VariantClear(&v);
    return hr;
}

// Requires m_pDispatchUndo, which the callers test first. The record is left open: the caller may
// add a time or an index and then completes it with CloseEvent.
HRESULT CKqOlePropertyPage::RecordOnUndo(long dispid, const VARIANT& value)
{
    std::vector<IDispatch*> objects = Dispatches();
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, &value);
    const HRESULT hr =
        m_pDispatchUndo->RecordValue(static_cast<ULONG>(objects.size()), objects.data(), dispid, &copy, 1);
    VariantClear(&copy);
    return hr;
}

// Writes one property without sending change notifications; SetProperty adds those around it,
// while SetPropText calls it directly. Without an undo object, or with KQUNDOEVENT_NONE, the value
// goes straight to the objects through WriteAll.
HRESULT CKqOlePropertyPage::SetOneProperty(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style)
{
    const long previous = m_dispidEditing;
    m_dispidEditing = dispid;
    HRESULT hr;
    if (m_pDispatchUndo && style != KQUNDOEVENT_NONE) {
        // The handler records the change over every object as one event and
        // puts the earlier objects back when a later one refuses.
        hr = RecordOnUndo(dispid, value);
        if (SUCCEEDED(hr)) {
            SetUndoNames();
            hr = m_pDispatchUndo->CloseEvent(style);
        }
    } else {
        hr = WriteAll(dispid, value, CKQTime(), FALSE, nullptr);
    }
    m_dispidEditing = previous;
    return hr;
}

// The two notifications are sent as a pair even when the write fails; with no objects neither is
// sent.
HRESULT CKqOlePropertyPage::SetProperty(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style)
{
    if (m_objects.empty())
        return E_FAIL;
    FSendPrePropertyChangeNotification();
    const HRESULT hr = SetOneProperty(dispid, value, style);
    FSendPostPropertyChangeNotification();
    return hr;
}

// Works like SetOneProperty with an index, which the undo event receives between RecordOnUndo and
// CloseEvent. A failure on the undo route is returned as it is; no direct write follows, unlike in
// KqSetPropertyGeneric.
HRESULT CKqOlePropertyPage::KqSetIndexedProperty(long dispid, long index, const VARIANT& value,
                                                 KQUNDOEVENT_STYLE style)
{
    if (m_objects.empty())
        return E_UNEXPECTED;
    FSendPrePropertyChangeNotification();
    const long previous = m_dispidEditing;
    m_dispidEditing = dispid;
    HRESULT hr;
    if (m_pDispatchUndo && style != KQUNDOEVENT_NONE) {
        hr = RecordOnUndo(dispid, value);
        if (SUCCEEDED(hr))
            hr = m_pDispatchUndo->SetEventIndex(index);
        if (SUCCEEDED(hr)) {
            SetUndoNames();
            hr = m_pDispatchUndo->CloseEvent(style);
        }
    } else {
        hr = WriteAll(dispid, value, CKQTime(), FALSE, &index);
    }
    m_dispidEditing = previous;
    FSendPostPropertyChangeNotification();
    return hr;
}

// Writes a property at the current transport time. The recorded value and the automatic key are
// grouped into one complex undo step. If the undo route is absent, not wanted or fails, the value
// is written directly and the key, if automatic keys are on, is set without undo.
HRESULT CKqOlePropertyPage::KqSetPropertyGeneric(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style)
{
    if (m_objects.empty())
        return E_UNEXPECTED;
    FSendPrePropertyChangeNotification();
    const long previous = m_dispidEditing;
    m_dispidEditing = dispid;
    HRESULT hr = E_FAIL;
    bool complex = false;
    if (m_pDispatchUndo && style != KQUNDOEVENT_NONE) {
        // Remembered so that CloseComplexUndo runs just for a step that was really opened.
        complex = SUCCEEDED(OpenComplexUndo());
        hr = RecordOnUndo(dispid, value);
        if (SUCCEEDED(hr))
            hr = m_pDispatchUndo->SetEventTime(m_dCurrentTime);
        if (SUCCEEDED(hr)) {
            SetUndoNames();
            OnAnimationAutoSetKey(dispid, value, style);
            hr = m_pDispatchUndo->CloseEvent(style);
        }
    }
    if (!m_pDispatchUndo || style == KQUNDOEVENT_NONE || FAILED(hr)) {
        hr = WriteAll(dispid, value, CKQTime(m_dCurrentTime), TRUE, nullptr);
        if (SUCCEEDED(hr))
            OnAnimationAutoSetKey(dispid, value, KQUNDOEVENT_NONE);
    }
    if (complex)
        CloseComplexUndo();
    m_dispidEditing = previous;
    FSendPostPropertyChangeNotification();
    return hr;
}

// ---- Bound members -----------------------------------------------------------------------------

void CKqOlePropertyPage::KqSetBoundVariable(const CKqControlMapEntry* entry)
{
    // Copies the control's value into the page member found m_nBoundOffset bytes from this. The
    // member's C++ type must match m_vt, since nothing here can check it: VT_I4 needs a LONG,
    // VT_BOOL a BOOL, VT_BSTR a CString, VT_UNKNOWN a counted interface pointer.
    if (!entry || !entry->IsBound())
        return;
    HWND control = GetDlgItem(entry->m_nCtlID);
    if (!control)
        return;
    CKqVariant read;
    // A type other than the entry's, such as the empty value of a mixed control, leaves the member
    // as it was.
    if (FAILED(ReadControl(control, entry->m_vt, read)) || read.Type() != entry->m_vt)
        return;
    const VARIANT& v = read.Get();
    char* member = reinterpret_cast<char*>(this) + entry->m_nBoundOffset;
    switch (entry->m_vt) {
    case VT_I2: std::memcpy(member, &v.iVal, sizeof(short)); break;
    case VT_I4: std::memcpy(member, &v.lVal, sizeof(LONG)); break;
    case VT_R4: std::memcpy(member, &v.fltVal, sizeof(float)); break;
    case VT_R8: std::memcpy(member, &v.dblVal, sizeof(double)); break;
    case VT_BOOL: {
        // VARIANT_TRUE is -1, so the value is turned into TRUE or FALSE before it is stored in the
        // wider BOOL.
        const BOOL value = v.boolVal != 0 ? TRUE : FALSE;
        std::memcpy(member, &value, sizeof(BOOL));
        break;
    }
    case VT_BSTR: *reinterpret_cast<CString*>(member) = v.bstrVal ? v.bstrVal : L""; break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        auto** slot = reinterpret_cast<IUnknown**>(member);
        // AddRef comes before Release: if the member already holds the last reference to this very
        // object, releasing first would destroy it.
        if (v.punkVal)
            v.punkVal->AddRef();
        if (*slot)
            (*slot)->Release();
        *slot = v.punkVal;
        break;
    }
    default: break;
    }
}

// The reverse of KqSetBoundVariable: builds a variant from the member and sets it on the control.
// The variant owns its string or reference, so VariantClear at the end gives it up even when the
// control is missing.
HRESULT CKqOlePropertyPage::KqSetFromBound(const CKqControlMapEntry* entry)
{
    if (!entry)
        return E_POINTER;
    if (!entry->IsBound())
        return E_INVALIDARG;
    const char* member = reinterpret_cast<const char*>(this) + entry->m_nBoundOffset;
    VARIANT v;
    VariantInit(&v);
    v.vt = entry->m_vt;
    // Clears the whole 8-byte payload, so that a smaller type leaves no stray bytes behind it.
    v.llVal = 0;
    switch (entry->m_vt) {
    case VT_I2: std::memcpy(&v.iVal, member, sizeof(short)); break;
    case VT_I4: std::memcpy(&v.lVal, member, sizeof(LONG)); break;
    case VT_R4: std::memcpy(&v.fltVal, member, sizeof(float)); break;
    case VT_R8: std::memcpy(&v.dblVal, member, sizeof(double)); break;
    case VT_BOOL: {
        BOOL value = FALSE;
        std::memcpy(&value, member, sizeof(BOOL));
        v.boolVal = value ? VARIANT_TRUE : 0;
        break;
    }
    case VT_BSTR: v.bstrVal = SysAllocString(reinterpret_cast<const CString*>(member)->c_str()); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        v.punkVal = *reinterpret_cast<IUnknown* const*>(member);
        if (v.punkVal)
            v.punkVal->AddRef();
        break;
    default: break;
    }
    HWND control = GetDlgItem(entry->m_nCtlID);
    HRESULT hr = control ? S_OK : E_FAIL;
    if (control)
        KQCtlSetValue(control, &v);
    VariantClear(&v);
    return hr;
}

// Control ID -1 refreshes the bound entries of the page's map and its ancestors, stopping at the
// first failure. A single ID that none of these maps knows gives E_UNEXPECTED.
HRESULT CKqOlePropertyPage::KqSetFromBound(UINT controlId)
{
    if (!m_pDialog)
        return S_FALSE;
    CKqControlMap* map = GetKqControlMap();
    if (!map)
        return E_UNEXPECTED;
    if (static_cast<int>(controlId) != -1) {
        const CKqControlMapEntry* entry = map->GetEntryFromControlID(static_cast<int>(controlId));
        return entry ? KqSetFromBound(entry) : E_UNEXPECTED;
    }
    for (; map; map = map->GetParent()) {
        // GetFirstControlPosition returns null until the map's tables exist.
        map->GenerateMaps();
        for (KQPOSITION position = map->GetFirstControlPosition(); position;) {
            const CKqControlMapEntry* entry = map->GetNextControl(position);
            if (entry && entry->IsBound())
                if (const HRESULT hr = KqSetFromBound(entry); FAILED(hr))
                    return hr;
        }
    }
    return S_OK;
}

// Writes the saved values back, one list per dispid with a value for each object. A failure stops
// the loop before the modified flag is cleared, so the page still counts as modified.
HRESULT CKqOlePropertyPage::OnRevert()
{
    for (const auto& [dispid, saved] : m_mapSavedValues) {
        CKQList<CKqVariant> list;
        for (const CKqVariant& value : saved)
            list.AddTail(value);
        if (const HRESULT hr = SetObjectsValues(dispid, list); FAILED(hr))
            return hr;
    }
    SetModifiedFlag(FALSE);
    return S_OK;
}

// ---- Typed accessors ---------------------------------------------------------------------------

HRESULT CKqOlePropertyPage::ReadCommonValue(long dispid, CKqVariant& value, const CKQTime& time, BOOL withTime)
{
    std::vector<IDispatch*> objects = Dispatches();
    if (objects.empty())
        return E_UNEXPECTED;
    std::vector<VARIANT> read(objects.size());
    for (VARIANT& v : read)
        VariantInit(&v);
    const HRESULT hr =
        KQInvokeGetValues(objects.data(), static_cast<ULONG>(objects.size()), dispid, read.data(), time, withTime);
    // The value is handed out when all the objects agree. When they differ, S_FALSE is returned
    // and value keeps what the caller put there.
    if (hr == S_OK)
        value = CKqVariant(read[0]);
    for (VARIANT& v : read)
        VariantClear(&v);
    return hr;
}

HRESULT CKqOlePropertyPage::GetProperty(long dispid, CKqVariant& value)
{
    return ReadCommonValue(dispid, value, CKQTime(), FALSE);
}

namespace {

// Reads `dispid` as exactly `vt`; FALSE for mixed values, a failure or another type.
template <class T, class Pick>
BOOL ReadTyped(CKqOlePropertyPage& page, long dispid, VARTYPE vt, T* out, Pick pick)
{
    if (!out)
        return FALSE;
    CKqVariant value;
    // No conversion is tried: a VT_I2 property read through the long overload gives FALSE, and
    // *out keeps its old content.
    if (page.GetProperty(dispid, value) != S_OK || value.Type() != vt)
        return FALSE;
    *out = pick(value.Get());
    return TRUE;
}

// Builds a variant of type vt and lets fill store the payload. from is read during the call alone,
// so a pointer to the caller's parameter is enough.
CKqVariant Typed(VARTYPE vt, void (*fill)(VARIANT&, const void*), const void* from)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.llVal = 0;
    fill(v, from);
    CKqVariant out(v);
    VariantClear(&v);
    return out;
}

} // namespace

BOOL CKqOlePropertyPage::GetProperty(long dispid, BYTE* value)
{
    return ReadTyped(*this, dispid, VT_UI1, value, [](const VARIANT& v) { return v.bVal; });
}
BOOL CKqOlePropertyPage::GetProperty(long dispid, short* value)
{
    return ReadTyped(*this, dispid, VT_I2, value, [](const VARIANT& v) { return v.iVal; });
}
BOOL CKqOlePropertyPage::GetProperty(long dispid, int* value)
{
    // Integer reads take a 32-bit value: a VT_BOOL property reads as -1 or 0.
    if (!value)
        return FALSE;
    // ReadTyped accepts a single type, so this overload does its own check to take VT_I4 as well
    // as VT_BOOL.
    CKqVariant read;
    if (GetProperty(dispid, read) != S_OK)
        return FALSE;
    if (read.Type() == VT_I4)
        *value = read.Get().lVal;
    else if (read.Type() == VT_BOOL)
        *value = read.Get().boolVal;
    else
        return FALSE;
    return TRUE;
}
BOOL CKqOlePropertyPage::GetProperty(long dispid, long* value)
{
    return ReadTyped(*this, dispid, VT_I4, value, [](const VARIANT& v) { return static_cast<long>(v.lVal); });
}
BOOL CKqOlePropertyPage::GetProperty(long dispid, float* value)
{
    return ReadTyped(*this, dispid, VT_R4, value, [](const VARIANT& v) { return v.fltVal; });
}
BOOL CKqOlePropertyPage::GetProperty(long dispid, double* value)
{
    return ReadTyped(*this, dispid, VT_R8, value, [](const VARIANT& v) { return v.dblVal; });
}
BOOL CKqOlePropertyPage::GetProperty(long dispid, CString* value)
{
    return ReadTyped(*this, dispid, VT_BSTR, value,
                     [](const VARIANT& v) { return CString(v.bstrVal ? v.bstrVal : L""); });
}

// Returns the property's object as iid; the caller owns the reference. S_FALSE stands for mixed
// objects, DISP_E_TYPEMISMATCH for a type other than VT_UNKNOWN, even VT_DISPATCH, and a null
// object gives S_OK with a null result.
HRESULT CKqOlePropertyPage::GetProperty(long dispid, REFIID iid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKqVariant value;
    const HRESULT hr = GetProperty(dispid, value);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_FALSE;
    if (value.Type() != VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    if (!value.Get().punkVal)
        return S_OK;
    return value.Get().punkVal->QueryInterface(iid, reinterpret_cast<void**>(out));
}

BOOL CKqOlePropertyPage::SetProperty(long dispid, BYTE value, KQUNDOEVENT_STYLE style)
{
    const CKqVariant v = Typed(VT_UI1, [](VARIANT& o, const void* f) { o.bVal = *static_cast<const BYTE*>(f); }, &value);
    return SUCCEEDED(SetProperty(dispid, v.Get(), style));
}
BOOL CKqOlePropertyPage::SetProperty(long dispid, short value, KQUNDOEVENT_STYLE style)
{
    const CKqVariant v = Typed(VT_I2, [](VARIANT& o, const void* f) { o.iVal = *static_cast<const short*>(f); }, &value);
    return SUCCEEDED(SetProperty(dispid, v.Get(), style));
}
BOOL CKqOlePropertyPage::SetProperty(long dispid, int value, KQUNDOEVENT_STYLE style)
{
    // The whole integer travels (a 16-bit type would turn 65536 into 0).
    const CKqVariant v = Typed(VT_I4, [](VARIANT& o, const void* f) { o.lVal = *static_cast<const int*>(f); }, &value);
    return SUCCEEDED(SetProperty(dispid, v.Get(), style));
}
BOOL CKqOlePropertyPage::SetProperty(long dispid, long value, KQUNDOEVENT_STYLE style)
{
    const CKqVariant v = Typed(
        VT_I4, [](VARIANT& o, const void* f) { o.lVal = static_cast<LONG>(*static_cast<const long*>(f)); }, &value);
    return SUCCEEDED(SetProperty(dispid, v.Get(), style));
}
BOOL CKqOlePropertyPage::SetProperty(long dispid, float value, KQUNDOEVENT_STYLE style)
{
    const CKqVariant v =
        Typed(VT_R4, [](VARIANT& o, const void* f) { o.fltVal = *static_cast<const float*>(f); }, &value);
    return SUCCEEDED(SetProperty(dispid, v.Get(), style));
}
BOOL CKqOlePropertyPage::SetProperty(long dispid, double value, KQUNDOEVENT_STYLE style)
{
    const CKqVariant v =
        Typed(VT_R8, [](VARIANT& o, const void* f) { o.dblVal = *static_cast<const double*>(f); }, &value);
    return SUCCEEDED(SetProperty(dispid, v.Get(), style));
}
// A null string is stored as an empty one. Here from is the text itself, not the address of the
// parameter as in the numeric overloads.
BOOL CKqOlePropertyPage::SetProperty(long dispid, const wchar_t* value, KQUNDOEVENT_STYLE style)
{
    const CKqVariant v = Typed(
        VT_BSTR, [](VARIANT& o, const void* f) { o.bstrVal = SysAllocString(static_cast<const wchar_t*>(f)); },
        value ? value : L"");
    return SUCCEEDED(SetProperty(dispid, v.Get(), style));
}
HRESULT CKqOlePropertyPage::SetProperty(long dispid, IUnknown* value, KQUNDOEVENT_STYLE style)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = value;
    // Balances the Release that VariantClear performs on the pointer below.
    if (value)
        value->AddRef();
    const HRESULT hr = SetProperty(dispid, static_cast<const VARIANT&>(v), style);
    VariantClear(&v);
    return hr;
}

// ---- Reads and writes at the current time, indexed and by name ----------------------------------

HRESULT CKqOlePropertyPage::KqGetPropertyGeneric(long dispid, CKqVariant& value)
{
    return ReadCommonValue(dispid, value, CKQTime(m_dCurrentTime), TRUE);
}

namespace {

template <class T, class Pick>
HRESULT ReadTimed(CKqOlePropertyPage& page, long dispid, VARTYPE vt, T* out, Pick pick)
{
    // Unlike ReadTyped, this tells the cases apart: S_FALSE for mixed objects, E_UNEXPECTED for
    // another type, and otherwise the error of the read itself. *out is written on S_OK alone.
    if (!out)
        return E_POINTER;
    CKqVariant value;
    const HRESULT hr = page.KqGetPropertyGeneric(dispid, value);
    if (hr != S_OK)
        return hr;
    if (value.Type() != vt)
        return E_UNEXPECTED;
    *out = pick(value.Get());
    return S_OK;
}

CKqVariant Short(short value)
{
    // A VT_I2 variant owns no memory, so no VariantClear is needed.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return CKqVariant(v);
}

} // namespace

HRESULT CKqOlePropertyPage::KqGetProperty(long dispid, short* value)
{
    return ReadTimed(*this, dispid, VT_I2, value, [](const VARIANT& v) { return v.iVal; });
}
HRESULT CKqOlePropertyPage::KqGetProperty(long dispid, long* value)
{
    return ReadTimed(*this, dispid, VT_I4, value, [](const VARIANT& v) { return static_cast<long>(v.lVal); });
}
HRESULT CKqOlePropertyPage::KqGetProperty(long dispid, float* value)
{
    return ReadTimed(*this, dispid, VT_R4, value, [](const VARIANT& v) { return v.fltVal; });
}
HRESULT CKqOlePropertyPage::KqGetProperty(long dispid, double* value)
{
    return ReadTimed(*this, dispid, VT_R8, value, [](const VARIANT& v) { return v.dblVal; });
}
HRESULT CKqOlePropertyPage::KqGetProperty(long dispid, CString* value)
{
    return ReadTimed(*this, dispid, VT_BSTR, value,
                     [](const VARIANT& v) { return CString(v.bstrVal ? v.bstrVal : L""); });
}

HRESULT CKqOlePropertyPage::KqSetProperty(long dispid, short value, KQUNDOEVENT_STYLE style)
{
    return KqSetPropertyGeneric(dispid, Short(value).Get(), style);
}
HRESULT CKqOlePropertyPage::KqSetProperty(long dispid, long value, KQUNDOEVENT_STYLE style)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(value);
    return KqSetPropertyGeneric(dispid, v, style);
}
HRESULT CKqOlePropertyPage::KqSetProperty(long dispid, double value, KQUNDOEVENT_STYLE style)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return KqSetPropertyGeneric(dispid, v, style);
}

// Like ReadCommonValue but with an index: value is set when all the objects agree, and S_FALSE
// leaves it as it was.
HRESULT CKqOlePropertyPage::KqGetIndexedProperty(long dispid, long index, CKqVariant& value)
{
    std::vector<IDispatch*> objects = Dispatches();
    if (objects.empty())
        return E_UNEXPECTED;
    std::vector<VARIANT> read(objects.size());
    for (VARIANT& v : read)
        VariantInit(&v);
    const HRESULT hr =
        KQInvokeGetIndexedValues(objects.data(), static_cast<ULONG>(objects.size()), dispid, read.data(), index);
    if (hr == S_OK)
        value = CKqVariant(read[0]);
    for (VARIANT& v : read)
        VariantClear(&v);
    return hr;
}

HRESULT CKqOlePropertyPage::GetDispidOfName(const wchar_t* name, DISPID* dispid)
{
    if (!name || !dispid)
        return E_POINTER;
    std::vector<IDispatch*> objects = Dispatches();
    if (objects.empty())
        return E_UNEXPECTED;
    // GetIDsOfNames takes a non-const string, hence the writable copy.
    std::wstring copy(name);
    LPOLESTR names[] = {copy.data()};
    // Just the first object is asked, and the callers use the dispid for all of them, so the
    // edited objects must share the numbering.
    return objects[0]->GetIDsOfNames(IID_NULL, names, 1, 2048, dispid);
}

HRESULT CKqOlePropertyPage::KqGetIndexedProperty(const wchar_t* name, long index, CKqVariant& value)
{
    DISPID dispid = -1;
    if (const HRESULT hr = GetDispidOfName(name, &dispid); FAILED(hr))
        return hr;
    return KqGetIndexedProperty(dispid, index, value);
}

HRESULT CKqOlePropertyPage::KqSetIndexedProperty(const wchar_t* name, long index, const VARIANT& value,
                                                 KQUNDOEVENT_STYLE style)
{
    DISPID dispid = -1;
    if (const HRESULT hr = GetDispidOfName(name, &dispid); FAILED(hr))
        return hr;
    return KqSetIndexedProperty(dispid, index, value, style);
}

// Takes a variant of any type, not just text; SetPropCheck, SetPropRadio and SetPropIndex end up
// here. The write goes through SetOneProperty, so no pre- or post-change notification is sent,
// unlike with SetProperty.
BOOL CKqOlePropertyPage::SetPropText(const wchar_t* name, const VARIANT& value, KQUNDOEVENT_STYLE style)
{
    DISPID dispid = -1;
    if (FAILED(GetDispidOfName(name, &dispid)))
        return FALSE;
    return SUCCEEDED(SetOneProperty(dispid, value, style));
}

BOOL CKqOlePropertyPage::SetPropCheck(const wchar_t* name, int checked, KQUNDOEVENT_STYLE style)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // Just 1 counts as checked; another state such as 2 is stored as false.
    v.boolVal = checked == 1 ? VARIANT_TRUE : 0;
    return SetPropText(name, v, style);
}

BOOL CKqOlePropertyPage::SetPropRadio(const wchar_t* name, int value, KQUNDOEVENT_STYLE style)
{
    // The value travels as VT_I2, so it has to fit 16 bits (-32768 to 32767).
    return SetPropText(name, Short(static_cast<short>(value)).Get(), style);
}

BOOL CKqOlePropertyPage::SetPropIndex(const wchar_t* name, int value, KQUNDOEVENT_STYLE style)
{
    return SetPropText(name, Short(static_cast<short>(value)).Get(), style);
}

BOOL CKqOlePropertyPage::GetPropText(const wchar_t* name, short* value)
{
    // Reads a VT_I2 property on which all the objects agree; mixed objects, another type or an
    // unknown name give FALSE and leave *value alone.
    if (!value)
        return FALSE;
    DISPID dispid = -1;
    if (FAILED(GetDispidOfName(name, &dispid)))
        return FALSE;
    CKqVariant read;
    if (GetProperty(dispid, read) != S_OK || read.Type() != VT_I2)
        return FALSE;
    *value = read.Get().iVal;
    return TRUE;
}
