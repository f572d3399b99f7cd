/*
 * Tracks for each row of a property table whether the property is marked to use its default,
 * equals its default or was changed. Each row has one byte: the low four bits cache the current
 * state, zero meaning not computed, and the high four keep an earlier state that a group can
 * restore. Reads fill the cache from the container's components. Leaf writes set or drop a mark
 * attribute there, clear the affected rows with their ancestors and tell the sinks. The container
 * reports its changes to PropertyChanged, which may drop a mark. Init allocates the bytes and
 * starts listening; Term undoes both.
 */
#include "corbel/udv_hierarchy.h"

#include "../text_format.h"
#include "corbel/anim_hierarchy.h"
#include "corbel/animation_curves.h"
#include "corbel/component_hierarchy.h"
#include "corbel/cpm_helper.h"
#include "corbel/fcurve.h"
#include "corbel/generic_objects.h"
#include "corbel/notifier.h"
#include "corbel/param_def.h"
#include "corbel/stream_helper.h"

#include <corbel/undo.h>
#include <platform/com.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

using platform::ComPtr;

namespace {

// The row number for "not found". Cast to SHORT it is -1, which also ends the walk up the parents.
constexpr USHORT kNoRow = 0xFFFF;
constexpr UINT IDS_RESET_TO_DEFAULT = 7;
constexpr UINT IDS_UDV_DEFAULT_VALUE = 8;
// The curve face that tells whether a variable is animated.
constexpr GUID kCurveFace = IID_IFCurve;

bool IsGroup(BYTE flags)
{
    // Either bit is enough: root and group rows both get their state from their children.
    return (flags & (KQHE_ROOT | KQHE_GROUP)) != 0;
}

std::wstring ResetName(const wchar_t* name)
{
    return corbel::detail::FormatText(corbel::detail::CorbelString(IDS_RESET_TO_DEFAULT).c_str(), name);
}

// The text of a component's name attribute, or empty.
std::wstring NameAttribute(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, REFGUID attribute)
{
    CKQVariant name;
    // S_OK alone is not enough, since the attribute may hold another type or a null string, and a
    // wstring must not be built from null.
    if (hierarchy->GetComponentAttribute(component, attribute, name) == S_OK && name.GetType() == VT_BSTR &&
        name.Get().bstrVal)
        return name.Get().bstrVal;
    return {};
}

} // namespace

// ---------------------------------------------------------------- lifetime

CKQUDVHierarchy::CKQUDVHierarchy() = default;

CKQUDVHierarchy::~CKQUDVHierarchy()
{
    // The pointer is null after Term, which delete[] accepts. Each helper below gives back the one
    // reference that GetUndoHandler cached.
    delete[] m_pStates;
    if (m_pUndoManager)
        m_pUndoManager->Release();
    if (m_pAnimUndo)
        m_pAnimUndo->Release();
    if (m_pComponentUndo)
        m_pComponentUndo->Release();
    if (m_pAttributeUndo)
        m_pAttributeUndo->Release();
    if (m_pUDVUndo)
        m_pUDVUndo->Release();
    // The sinks are not released, because Advise took no reference on them.
    m_Sinks.clear();
}

STDMETHODIMP CKQUDVHierarchy::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Until a container is set, no interface is given out, not even IUnknown.
    if (!m_pContainer)
        return E_UNEXPECTED;
    // These two interfaces belong to member objects, so the reference is taken on the hierarchy
    // itself. For other interfaces the base's answer goes back as it is, without a second AddRef.
    if (riid == IID_IKQUIUDV)
        *ppv = static_cast<IKQUIUDV*>(&m_UIUDV);
    else if (riid == IID_IKQPropertyNotifySink)
        *ppv = static_cast<IKQPropertyNotifySink*>(&m_PropertySink);
    else
        return CKQHierarchy::QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

void CKQUDVHierarchy::AdviseContainer(bool advise)
{
    if (!m_pContainer)
        return;
    ComPtr<IKQProperties> properties;
    // A container without IKQProperties is passed over silently; Init still succeeds, but no
    // changes are reported here.
    if (FAILED(m_pContainer->QueryInterface(IID_IKQProperties, properties.put_void())) || !properties)
        return;
    if (advise)
        properties->Advise(&m_PropertySink);
    else
        properties->Unadvise(&m_PropertySink);
}

HRESULT CKQUDVHierarchy::Init(CKQPropertyContainer* container, CKQPropertyHierarchy* definition)
{
    HRESULT hr = CKQHierarchy::Init(container, definition);
    if (FAILED(hr))
        return hr;
    // The array is sized after the base Init has taken the definition. The trailing () zeroes it,
    // so each row starts uncomputed with nothing kept. A repeated Init keeps the array it finds.
    if (!m_pStates) {
        m_pStates = new (std::nothrow) BYTE[GetCount()]();
        if (!m_pStates)
            return E_OUTOFMEMORY;
    }
    AdviseContainer(true);
    return S_OK;
}

HRESULT CKQUDVHierarchy::Init(CKQPropertyContainer* container, const CKQUDVHierarchy& other)
{
    HRESULT hr = CKQHierarchy::Init(container, other.m_pDefinition);
    if (FAILED(hr))
        return hr;
    if (!m_pStates) {
        m_pStates = new (std::nothrow) BYTE[GetCount()]();
        if (!m_pStates)
            return E_OUTOFMEMORY;
    }
    // Both objects use the same definition, so one count fits both arrays. Whole bytes are copied,
    // the cached states as well as the kept ones. If the other has no array, the rows stay zero.
    if (other.m_pStates)
        std::memcpy(m_pStates, other.m_pStates, GetCount());
    AdviseContainer(true);
    return S_OK;
}

HRESULT CKQUDVHierarchy::Term()
{
    // Stop listening while the container is still known.
    AdviseContainer(false);
    const HRESULT hr = CKQHierarchy::Term();
    delete[] m_pStates;
    // The null pointer is what later calls test: the state methods then answer E_UNEXPECTED and
    // PropertyChanged returns early.
    m_pStates = nullptr;
    return hr;
}

BOOL CKQUDVHierarchy::IsA(REFGUID clsid)
{
    return clsid == CLSID_KQUDVHierarchy || CKQHierarchy::IsA(clsid);
}

void* CKQUDVHierarchy::ClassCast(REFGUID clsid)
{
    return clsid == CLSID_KQUDVHierarchy || clsid == CLSID_KQHierarchy ? this : nullptr;
}

STDMETHODIMP CKQLargeUDVHierarchy::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KQLargeUDVHierarchy;
    return S_OK;
}

BOOL CKQLargeUDVHierarchy::IsA(REFGUID clsid)
{
    return clsid == CLSID_KQLargeUDVHierarchy || CKQUDVHierarchy::IsA(clsid);
}

STDMETHODIMP CKQSmallUDVHierarchy::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KQSmallUDVHierarchy;
    return S_OK;
}

BOOL CKQSmallUDVHierarchy::IsA(REFGUID clsid)
{
    return clsid == CLSID_KQSmallUDVHierarchy || CKQUDVHierarchy::IsA(clsid);
}

// ---------------------------------------------------------------- sinks

STDMETHODIMP CKQUDVHierarchy::XUIUDV::Advise(IKqNotifySink* sink)
{
    // A null sink would be called with the next change.
    if (!sink)
        return E_INVALIDARG;
    // The map counts the calls for each sink, so one advised twice needs two Unadvise calls to
    // leave. It holds the bare pointer without a reference, so a sink must leave before it is
    // destroyed.
    ++m_pOwner->m_Sinks[sink];
    return S_OK;
}

STDMETHODIMP CKQUDVHierarchy::XUIUDV::Unadvise(IKqNotifySink* sink)
{
    if (!sink)
        return E_INVALIDARG;
    auto found = m_pOwner->m_Sinks.find(sink);
    if (found == m_pOwner->m_Sinks.end())
        return S_FALSE;
    if (--found->second == 0)
        m_pOwner->m_Sinks.erase(found);
    return S_OK;
}

HRESULT CKQUDVHierarchy::NotifyStateChange(IKqNotifySink* excluded)
{
    // A sink may leave while it is told: work from a copy and skip the gone.
    const std::map<IKqNotifySink*, ULONG> sinks = m_Sinks;
    HRESULT result = S_OK;
    for (const auto& [sink, count] : sinks) {
        // A sink is told once however high its count is. One that joins during the round is not in
        // the copy and waits for the next change.
        if (sink == excluded || m_Sinks.find(sink) == m_Sinks.end())
            continue;
        VARIANT args[2];
        for (VARIANT& arg : args) {
            VariantInit(&arg);
            arg.vt = VT_I4;
            arg.lVal = 0;
        }
        const HRESULT hr = sink->Notify(L"UDV Change", 2, args);
        // E_NOTIMPL does not count as a failure. A failing sink does not stop the round; the last
        // failure is the one returned.
        if (FAILED(hr) && hr != E_NOTIMPL)
            result = hr;
    }
    return result;
}

// ---------------------------------------------------------------- the state bytes

USHORT CKQUDVHierarchy::GetCachedUDVState(USHORT row) const
{
    // Zero here sends GetUDVState off to compute the state. Neither the row nor the array is
    // checked, so the caller must have done so.
    return m_pStates[row] & 0x0F;
}

void CKQUDVHierarchy::SetCachedUDVState(USHORT row, USHORT state)
{
    // The kept bits survive the write: byte 0x42 with state 1 becomes 0x41.
    m_pStates[row] = static_cast<BYTE>((m_pStates[row] & 0xF0) | (state & 0x0F));
}

void CKQUDVHierarchy::InvalidateCachedUDVState(USHORT row)
{
    m_pStates[row] &= 0xF0;
}

USHORT CKQUDVHierarchy::GetPrevCachedUDVState(USHORT row) const
{
    if (row == kNoRow)
        return 0;
    // Zero means that nothing was kept and reads as KQUDV_CHANGED, so restoring a group that never
    // kept anything drops marks and sets none.
    const USHORT kept = m_pStates[row] >> 4;
    return kept ? kept : KQUDV_CHANGED;
}

void CKQUDVHierarchy::SetPrevCachedUDVState(USHORT row, USHORT state)
{
    if (row == kNoRow)
        return;
    m_pStates[row] = static_cast<BYTE>((m_pStates[row] & 0x0F) | ((state & 0x0F) << 4));
}

// Gives the caller a new array to free with delete[]. The bytes are copied whole, cached bits
// included. Without states the answer is S_FALSE with a null copy and a count of 0.
HRESULT CKQUDVHierarchy::CopyPrevUDVState(BYTE** copy, UINT* count) const
{
    *copy = nullptr;
    *count = 0;
    if (!m_pStates)
        return S_FALSE;
    const UINT n = const_cast<CKQUDVHierarchy*>(this)->GetCount();
    *copy = new (std::nothrow) BYTE[n];
    if (!*copy)
        return E_OUTOFMEMORY;
    std::memcpy(*copy, m_pStates, n);
    *count = n;
    return S_OK;
}

void CKQUDVHierarchy::SetPrevUDVState(USHORT, const BYTE* bytes, UINT count)
{
    if (!bytes || !m_pStates)
        return;
    // The smaller count bounds the loop, so neither array is overrun. Only the kept bits are taken
    // over: 0x21 with an incoming 0x43 becomes 0x41.
    const UINT n = count < GetCount() ? count : GetCount();
    for (UINT i = 0; i < n; ++i)
        m_pStates[i] = static_cast<BYTE>((m_pStates[i] & 0x0F) | (bytes[i] & 0xF0));
}

void CKQUDVHierarchy::InvalidateUDVStateAndAncestors(USHORT row)
{
    // A group's state is derived from its children, so a change in one row makes the cached state
    // of each ancestor stale. The walk ends at parent -1, and a row of 0xFFFF becomes -1 and
    // clears nothing.
    SHORT at = static_cast<SHORT>(row);
    while (at >= 0 && at < static_cast<SHORT>(GetCount())) {
        InvalidateCachedUDVState(static_cast<USHORT>(at));
        SHORT parent = -1;
        if (GetParent(static_cast<USHORT>(at), &parent) != S_OK)
            break;
        at = parent;
    }
}

void CKQUDVHierarchy::InvalidateUDVStateAndAnyAncestor(USHORT row)
{
    // The same property can stand in several rows, each with its own ancestors. Clearing only the
    // first would leave the other groups with old states.
    const GUID id = *Row(row)->m_pID;
    for (USHORT at = row; at != kNoRow; at = FindNextEntry(id, at))
        InvalidateUDVStateAndAncestors(at);
}

// ---------------------------------------------------------------- reading states

HRESULT CKQUDVHierarchy::GetUDVState(USHORT row, USHORT& state)
{
    // A computed state of zero, such as that of a group without children, looks the same as an
    // empty cache and is worked out again on the next read.
    if (const USHORT cached = GetCachedUDVState(row)) {
        state = cached;
        return S_OK;
    }
    const HRESULT hr = GetUDVStateWithoutCache(row, state);
    if (SUCCEEDED(hr))
        SetCachedUDVState(row, state);
    return hr;
}

// Works the state out afresh. A group combines its children through GetUDVState, which fills their
// caches on the way. A leaf is tested in order for a mark, for animation and for a value equal to
// its default.
HRESULT CKQUDVHierarchy::GetUDVStateWithoutCache(USHORT row, USHORT& state)
{
    if (!m_pContainer)
        return E_UNEXPECTED;
    state = 0;
    const BYTE flags = GetEntryFlags(row);
    if (IsGroup(flags)) {
        SHORT child = -1;
        // One changed child decides the group and ends the loop. The other states are joined bit
        // by bit, and a child whose state cannot be read is skipped.
        for (HRESULT more = GetFirstChild(row, &child); more == S_OK && state != KQUDV_CHANGED;
             more = GetNextSibling(static_cast<USHORT>(child), &child)) {
            USHORT childState = 0;
            if (FAILED(GetUDVState(static_cast<USHORT>(child), childState)))
                continue;
            if (childState == KQUDV_CHANGED)
                state = KQUDV_CHANGED;
            else
                state |= childState;
        }
        // A mixed group counts as marked: one child equal to its default and one marked give
        // KQUDV_USE_DEFAULT. If all children equal their defaults, the state stays KQUDV_DEFAULT.
        if (state == (KQUDV_DEFAULT | KQUDV_USE_DEFAULT))
            state = KQUDV_USE_DEFAULT;
        return S_OK;
    }
    if (!(flags & KQHE_LEAF))
        return E_INVALIDARG;

    tagKQComponent component{};
    HRESULT hr = GetComponentForIndex(row, &component);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQComponentHierarchy> hierarchy;
    hr = m_pContainer->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void());
    if (FAILED(hr))
        return hr;

    CKQVariant mark;
    // A marked leaf is settled here, before its source and value are looked at.
    if (hierarchy->GetComponentAttribute(component, KQATTR_UDV, mark) == S_OK) {
        state = KQUDV_USE_DEFAULT;
        return S_OK;
    }
    USHORT capabilities = 0;
    hr = hierarchy->GetComponentCapabilities(component, &capabilities);
    if (FAILED(hr))
        return hr;
    if (capabilities & 0x0001) {
        ComPtr<IKQVarDoubleToDouble2> source;
        if (SUCCEEDED(hierarchy->GetComponentSource(component, IID_IKQVarDoubleToDouble2, source.put_void())) &&
            source) {
            // Only a plain curve that holds no keys counts as unanimated.
            ComPtr<IUnknown> curve;
            // The flag starts as TRUE, so a source without the curve interface is never asked and
            // counts as changed.
            BOOL animated = TRUE;
            if (SUCCEEDED(source->QueryInterface(kCurveFace, curve.put_void())) && curve &&
                FAILED(source->IsAnimated(&animated)))
                animated = TRUE;
            if (animated) {
                state = KQUDV_CHANGED;
                return S_OK;
            }
        }
    }
    CKQVariant dflt, value;
    double zero = 0.0;
    hierarchy->GetComponentAttribute(component, KQATTR_DefaultValue, dflt);
    hierarchy->GetComponentValue(component, &zero, value);
    // Two values that compare unequal may still be separate objects holding the same curve, so
    // non-null objects get a second comparison by content.
    if (dflt == value)
        state = KQUDV_DEFAULT;
    else if (dflt.GetType() == VT_UNKNOWN && value.GetType() == VT_UNKNOWN && dflt.Get().punkVal &&
             value.Get().punkVal && KQCompareCurves(dflt.Get().punkVal, value.Get().punkVal) == S_OK)
        state = KQUDV_DEFAULT;
    else
        state = KQUDV_CHANGED;
    return S_OK;
}

STDMETHODIMP CKQUDVHierarchy::XUIUDV::GetUDVState(REFGUID id, ULONG, USHORT* state)
{
    if (!state)
        return E_POINTER;
    *state = 0;
    // The inner methods index the array without a check, so it is tested at this entry point.
    if (!m_pOwner->m_pStates)
        return E_UNEXPECTED;
    const USHORT row = m_pOwner->FindEntry(id, GUID_NULL);
    if (row == kNoRow)
        return E_INVALIDARG;
    return m_pOwner->GetUDVState(row, *state);
}

STDMETHODIMP CKQUDVHierarchy::XUIUDV::InvalidateCachedUDVState(REFGUID id, ULONG)
{
    if (!m_pOwner->m_pStates)
        return E_UNEXPECTED;
    const USHORT row = m_pOwner->FindEntry(id, GUID_NULL);
    if (row == kNoRow)
        return S_FALSE;
    // Clears this one row only; its ancestors and other rows of the same property keep what they
    // have cached.
    m_pOwner->InvalidateCachedUDVState(row);
    return S_OK;
}

// ---------------------------------------------------------------- setting states

void CKQUDVHierarchy::KeepUDVState(USHORT row)
{
    // Goes down to the leaves and copies each one's current state into its kept bits, while groups
    // keep zero. A leaf whose state cannot be read also keeps zero, which RestoreUDVState later
    // takes as KQUDV_CHANGED.
    if (IsGroup(GetEntryFlags(row))) {
        SetPrevCachedUDVState(row, 0);
        SHORT child = -1;
        for (HRESULT more = GetFirstChild(row, &child); more == S_OK;
             more = GetNextSibling(static_cast<USHORT>(child), &child))
            KeepUDVState(static_cast<USHORT>(child));
        return;
    }
    USHORT state = 0;
    GetUDVState(row, state);
    SetPrevCachedUDVState(row, state);
}

void CKQUDVHierarchy::RestoreUDVState(USHORT row)
{
    if (IsGroup(GetEntryFlags(row))) {
        InvalidateCachedUDVState(row);
        SHORT child = -1;
        for (HRESULT more = GetFirstChild(row, &child); more == S_OK;
             more = GetNextSibling(static_cast<USHORT>(child), &child))
            RestoreUDVState(static_cast<USHORT>(child));
        return;
    }
    // A leaf kept as KQUDV_DEFAULT is left alone, since SetUDVState refuses that state. The others
    // are set without undo, because the group's own event covers the step.
    const USHORT kept = GetPrevCachedUDVState(row);
    if (kept == KQUDV_USE_DEFAULT || kept == KQUDV_CHANGED)
        m_UIUDV.SetUDVState(*Row(row)->m_pID, static_cast<ULONG>(-1), kept, FALSE);
}

void CKQUDVHierarchy::SetUDVStateForLeaf(USHORT row, USHORT state, BOOL undo)
{
    // Each group on the way down loses its cached state, so that it is worked out again from its
    // leaves.
    if (IsGroup(GetEntryFlags(row))) {
        InvalidateCachedUDVState(row);
        SHORT child = -1;
        for (HRESULT more = GetFirstChild(row, &child); more == S_OK;
             more = GetNextSibling(static_cast<USHORT>(child), &child))
            SetUDVStateForLeaf(static_cast<USHORT>(child), state, undo);
        return;
    }
    m_UIUDV.SetUDVState(*Row(row)->m_pID, static_cast<ULONG>(-1), state, undo);
}

STDMETHODIMP CKQUDVHierarchy::XUIUDV::SetUDVState(REFGUID id, ULONG index, USHORT state, BOOL undo)
{
    CKQUDVHierarchy& self = *m_pOwner;
    // KQUDV_DEFAULT is the outcome of comparing values, so a caller cannot set it.
    if (state == KQUDV_NONE || state == KQUDV_DEFAULT)
        return E_INVALIDARG;
    if (!self.m_pContainer || !self.m_pStates)
        return E_UNEXPECTED;
    const USHORT row = self.FindEntry(id, GUID_NULL);
    if (row == kNoRow)
        return E_INVALIDARG;
    const BYTE flags = self.GetEntryFlags(row);

    if (IsGroup(flags)) {
        USHORT current = 0;
        GetUDVState(id, index, &current);
        // A group whose children all equal their defaults has nothing to mark or restore.
        if (current == state || current == KQUDV_DEFAULT)
            return S_FALSE;
        ComPtr<IKQUDVUndo> udvUndo;
        if (undo)
            self.GetUndoHandler(IID_IKQUDVUndo, udvUndo.put_void());
        if (state == KQUDV_USE_DEFAULT) {
            BYTE* copy = nullptr;
            UINT count = 0;
            // The bytes are copied before KeepUDVState overwrites the kept bits, so the undo event
            // receives the earlier ones. The copy stays null without undo or memory, which
            // delete[] accepts.
            if (undo)
                self.CopyPrevUDVState(&copy, &count);
            self.KeepUDVState(row);
            // The leaves record nothing themselves, as one event stands for the whole group.
            self.SetUDVStateForLeaf(row, KQUDV_USE_DEFAULT, FALSE);
            if (udvUndo) {
                IUnknown* objects[] = {static_cast<IKQUIUDV*>(this)};
                tagKqUndoEvent* event = nullptr;
                if (SUCCEEDED(udvUndo->BeginEvent(1, objects, static_cast<SHORT>(row), &event)) && event)
                    udvUndo->CloseEvent(event, copy, count, KQUDV_USE_DEFAULT);
            }
            delete[] copy;
        } else if (state == KQUDV_CHANGED) {
            // Brings back the states that KeepUDVState stored when the group was marked: a leaf
            // that was marked then is marked again, and one that was changed loses its mark.
            self.RestoreUDVState(row);
            if (udvUndo) {
                IUnknown* objects[] = {static_cast<IKQUIUDV*>(this)};
                tagKqUndoEvent* event = nullptr;
                if (SUCCEEDED(udvUndo->BeginEvent(1, objects, static_cast<SHORT>(row), &event)) && event)
                    udvUndo->CloseEvent(event, nullptr, 0, KQUDV_CHANGED);
            }
        } else if (state == KQUDV_DROP_MARKS) {
            const std::wstring name = corbel::detail::CorbelString(IDS_UDV_DEFAULT_VALUE);
            if (udvUndo)
                udvUndo->OpenComplexEvent(name.c_str());
            // Unlike the two cases above, undo is passed on here: each leaf records its own
            // attribute event inside the one complex event.
            self.SetUDVStateForLeaf(row, KQUDV_DROP_MARKS, undo);
            if (udvUndo)
                udvUndo->CloseComplexEvent();
        }
        self.InvalidateCachedUDVState(row);
        // The group takes the state that was asked for, not one computed from its children. This
        // has to come last, because each leaf write clears its ancestors' cached states. IsDirty
        // looks for this value.
        self.SetCachedUDVState(row, state == KQUDV_DROP_MARKS ? KQUDV_CHANGED : state);
        return S_OK;
    }

    if (!(flags & KQHE_LEAF))
        return E_UNEXPECTED;
    // For a single leaf, dropping the mark and setting KQUDV_CHANGED are the same step: both write
    // a mark of 0.
    if (state == KQUDV_DROP_MARKS)
        state = KQUDV_CHANGED;
    USHORT current = 0;
    GetUDVState(id, index, &current);
    // Nothing is written, recorded or announced for a leaf that already has the state or equals
    // its default.
    if (current == state || current == KQUDV_DEFAULT)
        return S_FALSE;
    tagKQComponent component{};
    HRESULT hr = self.GetComponentForIndex(row, &component);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQComponentHierarchy> hierarchy;
    hr = self.m_pContainer->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void());
    if (FAILED(hr))
        return hr;
    CKQVariant mark(LONG(state == KQUDV_USE_DEFAULT ? 1 : 0), VT_BOOL);
    // The undo event is opened and closed before the write, while the old attribute still stands.
    // If no undo helper can be had, the mark is written all the same.
    if (undo) {
        ComPtr<IKQAttributeUndo> attributeUndo;
        if (SUCCEEDED(self.GetUndoHandler(IID_IKQAttributeUndo, attributeUndo.put_void())) && attributeUndo) {
            IKQComponentHierarchy* hierarchies[] = {hierarchy.get()};
            tagKqUndoEvent* event = nullptr;
            if (SUCCEEDED(attributeUndo->BeginEvent(1, hierarchies, component, KQATTR_UDV, &event)) && event)
                attributeUndo->CloseEvent(event, mark);
        }
    }
    hierarchy->SetComponentAttribute(component, KQATTR_UDV, mark, &self.m_PropertySink);
    self.InvalidateUDVStateAndAnyAncestor(row);
    // Only the marked state is certain at this point. After a mark is dropped the row stays
    // uncomputed, and the next read compares value and default to tell KQUDV_DEFAULT from
    // KQUDV_CHANGED.
    if (state == KQUDV_USE_DEFAULT)
        self.SetCachedUDVState(row, KQUDV_USE_DEFAULT);
    self.NotifyStateChange(nullptr);
    return S_OK;
}

// ---------------------------------------------------------------- resets

STDMETHODIMP CKQUDVHierarchy::XUIUDV::ResetToDefault(REFGUID id, ULONG index, BOOL undo)
{
    return m_pOwner->ResetToDefault(id, index, nullptr, undo);
}

STDMETHODIMP CKQUDVHierarchy::XUIUDV::ResetToDefaultAtTime(REFGUID id, ULONG index, double time, BOOL undo)
{
    return m_pOwner->ResetToDefault(id, index, &time, undo);
}

// A null time resets the property as a whole and takes its animation source away; a given time
// leaves the source in place and resets only there. Groups pass the same time and undo flag to
// each child.
HRESULT CKQUDVHierarchy::ResetToDefault(REFGUID id, ULONG index, const double* time, BOOL undo)
{
    if (!m_pContainer || !m_pStates)
        return E_UNEXPECTED;
    const USHORT row = FindEntry(id, GUID_NULL);
    if (row == kNoRow)
        return E_INVALIDARG;
    ComPtr<IKQAttributeUndo> client;
    if (undo)
        GetUndoHandler(IID_IKQAttributeUndo, client.put_void());
    const BYTE flags = GetEntryFlags(row);

    if (IsGroup(flags)) {
        // The children open their own complex events inside this one, which carries the group's
        // name.
        if (client) {
            wchar_t name[260] = {};
            GetName(row, FALSE, name, std::size(name));
            client->OpenComplexEvent(ResetName(name).c_str());
        }
        SHORT child = -1;
        for (HRESULT more = GetFirstChild(row, &child); more == S_OK;
             more = GetNextSibling(static_cast<USHORT>(child), &child))
            ResetToDefault(*Row(static_cast<USHORT>(child))->m_pID, static_cast<ULONG>(-1), time, undo);
        if (client)
            client->CloseComplexEvent();
        return S_OK;
    }
    if (!(flags & KQHE_LEAF))
        return E_UNEXPECTED;

    USHORT current = 0;
    m_UIUDV.GetUDVState(id, index, &current);
    // A leaf that already equals its default is left alone, so no empty undo event is opened for
    // it.
    if (current == KQUDV_DEFAULT)
        return S_FALSE;
    tagKQComponent component{};
    HRESULT hr = GetComponentForIndex(row, &component);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQComponentHierarchy> hierarchy;
    hr = m_pContainer->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void());
    if (FAILED(hr))
        return hr;
    // Opened only after the last early return, so that the close below is reached for each open.
    if (client)
        client->OpenComplexEvent(
            ResetName(NameAttribute(hierarchy.get(), component, KQATTR_ShortName).c_str()).c_str());
    // The mark goes before the value is written. If it were still there, the change reported for
    // that write could find a marked leaf and drop the mark from within. An unmarked leaf gets
    // S_FALSE here and nothing happens.
    m_UIUDV.SetUDVState(id, index, KQUDV_CHANGED, undo);
    CKQVariant dflt;
    hierarchy->GetComponentAttribute(component, KQATTR_DefaultValue, dflt);
    SetComponentValue(hierarchy.get(), component, dflt, time, undo);
    if (client)
        client->CloseComplexEvent();
    return S_OK;
}

// Writes the value in one of three ways. With a source, a time and automatic keys on, it sets a
// key and returns. With a source and no time, it first removes the source. In other cases it
// writes the plain value, at the given time if there is one.
HRESULT CKQUDVHierarchy::SetComponentValue(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                                           const KQVARIANT* value, const double* time, BOOL undo)
{
    ComPtr<IKQVarDoubleToDouble2> source;
    double at = 0.0;
    const double* writeTime = time;
    if (hierarchy->GetComponentSource(component, IID_IKQVarDoubleToDouble2, source.put_void()) == S_OK && source) {
        if (time) {
            long mode = 0;
            CKQCPMHelper().GetAmbientValue(L"Set Automatic Key Mode", mode);
            if (mode != 0) {
                if (undo)
                    RegisterAnimationUndo(hierarchy, component);
                CKQVariant number;
                // A key holds a double, so a default that cannot be converted to VT_R8 ends the
                // call with that error and sets no key.
                HRESULT hr = KQVariantChangeType(number, value, VT_R8);
                if (FAILED(hr))
                    return hr;
                return source->SetKey(*time, number.Get().dblVal, -1.0, 0);
            }
        } else {
            // The animation is recorded while its source is still attached; after the removal
            // there would be nothing left to record.
            if (undo)
                RegisterAnimationUndo(hierarchy, component);
            // Lets go of this method's own reference before the component is told to drop the
            // source.
            source.reset();
            if (hierarchy->RemoveComponentSource(component, nullptr) == S_OK) {
                ComPtr<IUnknown> still;
                // If a source is still found after the removal, the value is written at time 0.0
                // instead of without a time.
                if (hierarchy->GetComponentSource(component, IID_IUnknown, still.put_void()) == S_OK && still)
                    writeTime = &at;
            }
        }
    }
    if (undo) {
        ComPtr<IKQComponentUndo> client;
        HRESULT hr = GetUndoHandler(IID_IKQComponentUndo, client.put_void());
        // Without an undo helper the method stops before the write, so a value that should be
        // undoable is not changed unrecorded.
        if (FAILED(hr))
            return hr;
        tagKqUndoEvent* event = nullptr;
        IKQComponentHierarchy* hierarchies[] = {hierarchy};
        hr = client->BeginEvent(1, hierarchies, component, writeTime, &event);
        if (FAILED(hr))
            return hr;
        client->CloseEvent(event, 1, value);
    }
    // The callee gets a pointer to a local copy, so it cannot alter the caller's time. A null time
    // stays null.
    double when = writeTime ? *writeTime : 0.0;
    return hierarchy->SetComponentValue(component, writeTime ? &when : nullptr, value, nullptr);
}

// Records the component's animation as one closed event. The caller must run this before it
// changes keys or removes the source.
HRESULT CKQUDVHierarchy::RegisterAnimationUndo(IKQComponentHierarchy* hierarchy, const tagKQComponent& component)
{
    ComPtr<IKQAnimHierarchyUndo> client;
    HRESULT hr = GetUndoHandler(IID_IKQAnimHierarchyUndo, client.put_void());
    if (FAILED(hr))
        return hr;
    IKQComponentHierarchy* hierarchies[] = {hierarchy};
    tagKqUndoEvent* event = nullptr;
    hr = client->OpenEvent(1, hierarchies, &component, &event);
    if (FAILED(hr))
        return hr;
    const std::wstring shortName = NameAttribute(hierarchy, component, KQATTR_ShortName);
    const std::wstring longName = NameAttribute(hierarchy, component, KQATTR_LongName);
    // A missing attribute comes back as an empty string, and the event then keeps whatever name it
    // has.
    if (!shortName.empty())
        client->SetEventName(event, shortName.c_str());
    if (!longName.empty())
        client->SetEventAltName(event, longName.c_str());
    client->SetEventFlags(event, 2);
    return client->CloseEvent(event);
}

// Creates each helper on first request and keeps it until the destructor. The caller receives a
// reference of its own and must release it. A failed creation leaves the slot null, so the next
// request tries again.
HRESULT CKQUDVHierarchy::GetUndoHandler(REFIID iid, void** client)
{
    if (!client)
        return E_POINTER;
    *client = nullptr;
    IUnknown** cached = nullptr;
    HRESULT hr = S_OK;
    if (iid == IID_IKqUndoManager) {
        cached = reinterpret_cast<IUnknown**>(&m_pUndoManager);
        if (!*cached) {
            hr = KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(cached));
            if (FAILED(hr) && *cached) {
                (*cached)->Release();
                *cached = nullptr;
            }
        }
    } else if (iid == IID_IKQAnimHierarchyUndo) {
        cached = reinterpret_cast<IUnknown**>(&m_pAnimUndo);
        if (!*cached)
            hr = KQCoCreateInstance(CLSID_KQAnimationUndo, iid, reinterpret_cast<void**>(cached));
    } else if (iid == IID_IKQComponentUndo || iid == IID_IKQAttributeUndo || iid == IID_IKQUDVUndo) {
        // The three interfaces come from one class, but each has its own slot and is created by
        // its own call, so one slot's pointer is never handed out as another interface.
        cached = iid == IID_IKQComponentUndo   ? reinterpret_cast<IUnknown**>(&m_pComponentUndo)
                 : iid == IID_IKQAttributeUndo ? reinterpret_cast<IUnknown**>(&m_pAttributeUndo)
                                               : reinterpret_cast<IUnknown**>(&m_pUDVUndo);
        if (!*cached)
            hr = KQCoCreateInstance(CLSID_KQComponentHierarchyUndo, iid, reinterpret_cast<void**>(cached));
    } else {
        return E_NOINTERFACE;
    }
    if (FAILED(hr)) {
        *cached = nullptr;
        return hr;
    }
    if (!*cached)
        return E_UNEXPECTED;
    (*cached)->AddRef();
    *client = *cached;
    return S_OK;
}

BOOL CKQUDVHierarchy::UndoManagerBusy()
{
    ComPtr<IKqUndoManager> manager;
    // With no manager to ask, the answer is FALSE and PropertyChanged goes on as if it were idle.
    if (FAILED(GetUndoHandler(IID_IKqUndoManager, manager.put_void())) || !manager)
        return FALSE;
    return manager->IsBusy();
}

// ---------------------------------------------------------------- the container's changes

STDMETHODIMP CKQUDVHierarchy::XPropertySink::PropertyChanged(REFGUID id, const KQVARIANT*, IUnknown*,
                                                             const KQPARAMS* params, WORD classification)
{
    return m_pOwner->PropertyChanged(id, params, classification);
}

// Reacts to a change in the container. Marked leaves lose their mark if the change counts as an
// edit; otherwise only cached states are cleared. An edit is ruled out by the brace mode bit, a
// busy undo manager or, for a single property, a change to the mark itself.
HRESULT CKQUDVHierarchy::PropertyChanged(REFGUID id, const KQPARAMS* params, WORD classification)
{
    if ((classification & 0x08) || !m_pContainer || !m_pStates)
        return S_OK;
    ULONG braceModes = 0;
    {
        ComPtr<IKQEditBrace> brace;
        if (SUCCEEDED(m_pContainer->QueryInterface(IID_IKQEditBrace, brace.put_void())) && brace)
            braceModes = brace->GetBraceModes();
    }

    if (id == KQPROPID_AllProperties) {
        // When all properties change at once, the dropped marks are gathered in one complex event.
        // In the passive case below, marks stay and each row is merely recomputed on its next
        // read.
        if (!(braceModes & 0x01) && !UndoManagerBusy()) {
            ComPtr<IKqUndoManager> manager;
            GetUndoHandler(IID_IKqUndoManager, manager.put_void());
            if (manager)
                manager->OpenComplexEvent(nullptr, nullptr);
            for (USHORT row = 0; row < GetCount(); ++row) {
                GUID rowId{};
                int index = -1;
                USHORT state = 0;
                // Only marked leaves take the first branch, where SetUDVState clears the rows
                // itself. Groups, unmarked leaves and rows whose state cannot be read just lose
                // their cached state.
                if ((GetEntryFlags(row) & KQHE_LEAF) && SUCCEEDED(GetEntryProperty(row, &rowId, &index)) &&
                    SUCCEEDED(m_UIUDV.GetUDVState(rowId, static_cast<ULONG>(index), &state)) &&
                    state == KQUDV_USE_DEFAULT)
                    m_UIUDV.SetUDVState(rowId, static_cast<ULONG>(index), KQUDV_CHANGED, TRUE);
                else
                    InvalidateCachedUDVState(row);
            }
            if (manager)
                manager->CloseComplexEvent();
        } else {
            for (USHORT row = 0; row < GetCount(); ++row)
                InvalidateCachedUDVState(row);
        }
        NotifyStateChange(nullptr);
        return S_OK;
    }

    const USHORT row = FindEntry(id, GUID_NULL);
    if (row == kNoRow)
        return S_OK;
    bool passive = (braceModes & 0x01) != 0;
    CKQVariant attribute;
    // Setting a mark changes an attribute and may be reported here too. Taken for an edit, it
    // would drop the mark that had just been set.
    if (!passive && params && KQParamsGetParameter(params, KQPARAM_AttributeID, attribute) == S_OK &&
        attribute == CKQVariant(KQATTR_UDV))
        passive = true;
    if (!passive && !UndoManagerBusy()) {
        USHORT state = 0;
        m_UIUDV.GetUDVState(id, static_cast<ULONG>(-1), &state);
        if (state == KQUDV_USE_DEFAULT) {
            // The user changed a marked parameter: it loses its mark.
            m_UIUDV.SetUDVState(id, static_cast<ULONG>(-1), KQUDV_CHANGED, TRUE);
            // SetUDVState has already cleared the rows and told the sinks, so going on would
            // notify them twice.
            return S_OK;
        }
    }
    InvalidateUDVStateAndAnyAncestor(row);
    NotifyStateChange(nullptr);
    return S_OK;
}

// ---------------------------------------------------------------- persistence

STDMETHODIMP CKQUDVHierarchy::IsDirty()
{
    if (!m_pStates)
        return S_FALSE;
    // Only groups count: a leaf's mark lives in its component's attribute, while the states a
    // group needs for a restore exist only in these bytes. The test reads the cache and computes
    // nothing.
    for (USHORT i = 0; i < GetCount(); ++i)
        if (IsGroup(GetEntryFlags(i)) && GetCachedUDVState(i) == KQUDV_USE_DEFAULT)
            return S_OK;
    return S_FALSE;
}

STDMETHODIMP CKQUDVHierarchy::Save(IStream* stream, BOOL)
{
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(k_dwUDVChunk, k_dwCurVersion);
    if (FAILED(hr))
        return hr;
    CLSID clsid{};
    // The virtual GetClassID writes the derived class's identifier, so Load can tell the large
    // table from the small one.
    hr = GetClassID(&clsid);
    if (SUCCEEDED(hr))
        hr = helper.PutGUID(clsid);
    if (FAILED(hr))
        return hr;
    // Without states a count of 0 is written and no bytes follow. Otherwise the bytes are stored
    // whole, though Load takes only their kept bits.
    const ULONG count = m_pStates ? GetCount() : 0;
    hr = helper.PutUInt32(count);
    if (SUCCEEDED(hr) && count)
        hr = helper.PutUByteArray(m_pStates, count);
    if (FAILED(hr))
        return hr;
    return helper.ChunkWriteClose();
}

STDMETHODIMP CKQUDVHierarchy::Load(IStream* stream)
{
    // Init must have run first, because the bytes are merged into an existing array of the same
    // size.
    if (!m_pStates || !m_pDefinition || GetCount() == 0)
        return E_UNEXPECTED;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(k_dwUDVChunk, &version);
    if (FAILED(hr))
        return hr;
    GUID stored{};
    CLSID mine{};
    ULONG count = 0;
    hr = helper.GetGUID(&stored);
    if (SUCCEEDED(hr))
        hr = helper.GetUInt32(&count);
    if (SUCCEEDED(hr))
        hr = GetClassID(&mine);
    // The chunk must come from the same version, the same class and a table with the same number
    // of rows. Bytes are matched by position alone, so a different count would give states to the
    // wrong rows.
    if (SUCCEEDED(hr) && (version != k_dwCurVersion || stored != mine || count != GetCount()))
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        // The count matches the table, so it bounds the allocation.
        BYTE* bytes = new (std::nothrow) BYTE[count];
        if (!bytes)
            hr = E_OUTOFMEMORY;
        else {
            hr = helper.GetUByteArray(bytes, count);
            // Only the kept bits come from the stream. The cached bits stay as they are, since
            // they describe the current container and not the saved one.
            if (SUCCEEDED(hr))
                SetPrevUDVState(0, bytes, count);
            delete[] bytes;
        }
    }
    // Once opened, the chunk is closed on failure too. The close's own result is not looked at,
    // and other success codes become S_OK.
    helper.ChunkReadClose();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQUDVHierarchy::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    const ULONG count = m_pStates ? GetCount() : 0;
    // Follows the layout that Save writes: 4 bytes for the count and one for each row, so 40 rows
    // add 44 to the fixed part.
    size->QuadPart = 12 + KQGetSizeOfGUID() + 4 + count;
    return S_OK;
}

void CKQUDVHierarchy::GetPrintableData(USHORT position, wchar_t* buffer, UINT cch) const
{
    // A null or too short buffer is left untouched, not even terminated. For a position outside
    // the table the result is an empty string.
    if (!buffer || cch <= 9)
        return;
    buffer[0] = L'\0';
    // Prints the whole byte in decimal, kept and cached bits together: 0x42 appears as 66.
    if (m_pStates && m_pDefinition && m_pDefinition->m_sCount >= 0 && position < m_pDefinition->m_sCount)
        std::swprintf(buffer, cch, L"%d", m_pStates[position]);
}
