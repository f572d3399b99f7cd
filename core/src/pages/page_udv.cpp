// The user-defined-value divot of a page's rows: its state comes from the
// inspected objects' user-defined-value hierarchies, and its commands mark
// parameters or reset them to their defaults through those hierarchies.
#include "pages/page_internal.h"

#include <corbel/component_hierarchy.h>
#include <corbel/page_controls.h>
#include <corbel/param_def.h>
#include <corbel/udv_hierarchy.h>

using platform::ComPtr;

namespace {

// Rows are named by their identifier alone.
constexpr ULONG kAnyIndex = 0xFFFFFFFFu;

} // namespace

// m_ulObjects is the array's length, so this has to run before the object count is reset, as it
// does in FreeAllObjects.
void CKQBasePropertyPage::FreeUDVHierarchy()
{
    if (!m_ppUDVs)
        return;
    for (ULONG i = 0; i < m_ulObjects; ++i)
        if (m_ppUDVs[i])
            m_ppUDVs[i]->Release();
    CoTaskMemFree(m_ppUDVs);
    m_ppUDVs = nullptr;
}

// Builds the array on first use, one entry per object in the order of m_ppObjects, and keeps it
// until FreeUDVHierarchy. The array stays the page's: callers neither free it nor release its
// entries. Null means no objects, no memory, or an object without a hierarchy.
IKQUIUDV** CKQBasePropertyPage::GetUDVHierarchy()
{
    if (m_ulObjects == 0)
        return nullptr;
    if (m_ppUDVs)
        return m_ppUDVs;
    auto** udvs = static_cast<IKQUIUDV**>(CoTaskMemAlloc(m_ulObjects * sizeof(IKQUIUDV*)));
    if (!udvs)
        return nullptr;
    bool complete = true;
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        // Cleared even after an earlier object has failed, so that the cleanup below can test
        // every slot.
        udvs[i] = nullptr;
        if (!complete)
            continue;
        ComPtr<IKQComponentHierarchy> hierarchy;
        tagKQComponent root{};
        // The attribute is asked with the class of the hierarchy wanted.
        CKQVariant found(CLSID_KQUDVHierarchy);
        // The conditions depend on running left to right, as each step uses the interface or value
        // the one before it produced. The last QueryInterface leaves a reference in the slot,
        // which the array then owns.
        complete = SUCCEEDED(m_ppObjects[i]->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())) &&
                   hierarchy && SUCCEEDED(hierarchy->GetRootComponent(&root)) &&
                   hierarchy->GetComponentAttribute(root, KQATTR_UDVHierarchy, found) == S_OK &&
                   found.Get().vt == VT_UNKNOWN && found.Get().punkVal &&
                   SUCCEEDED(found.Get().punkVal->QueryInterface(IID_IKQUIUDV, reinterpret_cast<void**>(&udvs[i]))) &&
                   udvs[i];
        if (!complete)
            udvs[i] = nullptr;
    }
    if (!complete) {
        // Every object has one or the page uses none; the next call tries again.
        for (ULONG i = 0; i < m_ulObjects; ++i)
            if (udvs[i])
                udvs[i]->Release();
        CoTaskMemFree(udvs);
        return nullptr;
    }
    m_ppUDVs = udvs;
    return m_ppUDVs;
}

HRESULT CKQBasePropertyPage::GetComponentID(IUnknown* object, CKQPPGControlMapEntry* row, tagKQComponent* component)
{
    if (!object || !row || !component)
        return E_POINTER;
    ComPtr<IKQPropComponent> components;
    HRESULT hr = object->QueryInterface(IID_IKQPropComponent, components.put_void());
    if (FAILED(hr))
        return hr;
    if (!components)
        return E_NOINTERFACE;
    // The identifier alone is tried first; only if that fails is index 0 asked for, and that
    // second result is then the answer.
    hr = components->GetComponent(row->m_guid, kAnyIndex, component);
    if (FAILED(hr))
        hr = components->GetComponent(row->m_guid, 0, component);
    return hr;
}

// One changed object is enough to make the row changed, whatever the others say. Otherwise the
// states are joined with OR: DEFAULT, USE_DEFAULT, DEFAULT leaves both flags set, which is
// reported as USE_DEFAULT. Without hierarchies the row has no state.
USHORT CKQBasePropertyPage::GetUDVState(CKQPPGControlMapEntry* row)
{
    IKQUIUDV** udvs = row ? GetUDVHierarchy() : nullptr;
    if (!udvs)
        return KQUDV_NONE;
    USHORT combined = KQUDV_NONE;
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        USHORT state = KQUDV_NONE;
        udvs[i]->GetUDVState(row->m_guid, kAnyIndex, &state);
        if (state == KQUDV_CHANGED)
            return KQUDV_CHANGED;
        combined |= state;
    }
    // Some objects at their default and some marked to use it: the row is marked.
    return combined == (KQUDV_DEFAULT | KQUDV_USE_DEFAULT) ? KQUDV_USE_DEFAULT : combined;
}

// Runs `step` on every object's hierarchy; the changes of several objects
// make one complex undo event. The first failure is the answer.
template <typename Step> static HRESULT ForEachUDV(CKQBasePropertyPage* page, IKQUIUDV** udvs, Step&& step)
{
    const ULONG count = page->GetNbOfInspectedObjects();
    // A single object's change needs no grouping. If the complex event cannot be opened, the steps
    // still run; the page's count then stays at zero and the close below does nothing.
    const bool grouped = count > 1;
    if (grouped)
        page->OpenComplexUndoEvent(nullptr);
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        const HRESULT hr = step(udvs[i], page->GetListOfInspectedObjects()[i]);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    if (grouped)
        page->CloseComplexUndoEvent();
    return result;
}

HRESULT CKQBasePropertyPage::SetUDVState(CKQPPGControlMapEntry* row, USHORT state)
{
    if (!row)
        return E_POINTER;
    IKQUIUDV** udvs = GetUDVHierarchy();
    if (!udvs)
        return E_UNEXPECTED;
    return ForEachUDV(this, udvs, [&](IKQUIUDV* udv, IKQProperties*) {
        return udv->SetUDVState(row->m_guid, kAnyIndex, state, TRUE);
    });
}

// A null time calls ResetToDefault. Otherwise the page's time is turned into each object's local
// time, on a fresh copy per object, because the conversion changes its argument in place. The
// answer is S_OK once the hierarchies are there, whatever the single resets return.
HRESULT CKQBasePropertyPage::ResetPropertyToDefaultValue(CKQPPGControlMapEntry* row, const double* time)
{
    if (!row)
        return E_POINTER;
    IKQUIUDV** udvs = GetUDVHierarchy();
    if (!udvs)
        return E_UNEXPECTED;
    ForEachUDV(this, udvs, [&](IKQUIUDV* udv, IKQProperties* object) {
        if (!time)
            return udv->ResetToDefault(row->m_guid, kAnyIndex, TRUE);
        double local = *time;
        ConvertToLocalTime(&local, object);
        return udv->ResetToDefaultAtTime(row->m_guid, kAnyIndex, local, TRUE);
    });
    return S_OK;
}

// Sends the state combined over all objects to the row's control. A row without a control, or
// whose control lacks the properties interface, gives S_FALSE, so callers can run this for a row
// without checking first.
HRESULT CKQBasePropertyPage::UpdateUDVDivotState(CKQPPGControlMapEntry* row)
{
    if (!row)
        return E_POINTER;
    IKQControlProperties* properties = nullptr;
    if (FAILED(ControlFace(row->m_lControlId, IID_IKQControlProperties, &properties)) || !properties)
        return S_FALSE;
    VARIANT state;
    VariantInit(&state);
    state.vt = VT_I2;
    state.iVal = static_cast<SHORT>(GetUDVState(row));
    properties->SetProperty(KQCTLPROP_UDVDivotState, &state);
    properties->Release();
    return S_OK;
}

// Only the first object is asked whether the property has a default value; its answer decides for
// the row. A component that cannot be found is returned as an error and leaves the row's flag as
// it was.
HRESULT CKQBasePropertyPage::InitUDVControl(CKQPPGControlMapEntry* row)
{
    if (!row)
        return E_POINTER;
    IKQControlProperties* properties = nullptr;
    if (FAILED(ControlFace(row->m_lControlId, IID_IKQControlProperties, &properties)) || !properties)
        return S_FALSE;
    ComPtr<IKQControlProperties> held;
    // Takes over the reference from ControlFace, so the returns below need no Release.
    held.attach(properties);
    if (m_ulObjects == 0)
        return E_UNEXPECTED;
    tagKQComponent component{};
    HRESULT hr = GetComponentID(m_ppObjects[0], row, &component);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQComponentHierarchy> hierarchy;
    CKQVariant hasDefault;
    if (SUCCEEDED(m_ppObjects[0]->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())) && hierarchy &&
        hierarchy->GetComponentAttribute(component, KQATTR_DefaultValue, hasDefault) == S_OK) {
        VARIANT divot;
        VariantInit(&divot);
        divot.vt = VT_BOOL;
        divot.boolVal = VARIANT_TRUE;
        held->SetProperty(KQCTLPROP_HasUDVDivot, &divot);
        return S_OK;
    }
    // The row is the class's own: later pages of the class skip the divot too.
    row->m_dwFlags &= ~KQPPG_UDVDIVOT;
    return S_FALSE;
}

HRESULT CKQBasePropertyPage::OnDSUDVDivotControlNotify(CKQPPGControlMapEntry* row, LONG code)
{
    if (!row)
        return E_POINTER;
    HRESULT hr = S_OK;
    switch (code) {
    case KQCTLN_UDV_USECHANGED: hr = SetUDVState(row, KQUDV_CHANGED); break;
    case KQCTLN_UDV_USEDEFAULT: hr = SetUDVState(row, KQUDV_USE_DEFAULT); break;
    case KQCTLN_UDV_RESET: hr = ResetPropertyToDefaultValue(row, nullptr); break;
    case KQCTLN_UDV_RESETATTIME: {
        const double now = m_dTime;
        hr = ResetPropertyToDefaultValue(row, &now);
        break;
    }
    case KQCTLN_UDV_DROPMARKS: hr = SetUDVState(row, KQUDV_DROP_MARKS); break;
    default: hr = E_INVALIDARG; break;
    }
    // The divot is refreshed after a failure too, since some of the objects may have taken the
    // change before it.
    UpdateUDVDivotState(row);
    return hr;
}
