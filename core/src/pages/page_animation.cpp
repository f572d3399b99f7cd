/*
 * Handles the animated side of a property page: writing values as keys, and the commands of the
 * animation divot beside a control. For each animated row the page owns a list of animation
 * objects, one per inspected object, filed by property id. Notifications arrive in
 * OnKQAnimDivotControlNotify, and the key commands then work on that list inside one undo event.
 * Commands that move to a key gather a target from the list, fit it to the objects' spans and seek
 * the transport. SetAnimObject must have filled the lists first, or these commands fail.
 */
#include "pages/page_internal.h"

#include <corbel/anim_editor.h>
#include <corbel/animation_curves.h>
#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/expression_drop_site.h>
#include <corbel/expression_links.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>
#include <corbel/message_box.h>
#include <corbel/nil_storage.h>
#include <corbel/os_access_helper.h>
#include <corbel/page_controls.h>
#include <corbel/page_dialog.h>
#include <corbel/preset_files.h>
#include <corbel/property.h>
#include <corbel/shell_transport.h>
#include <corbel/time_window.h>
#include <corbel/undo.h>
#include <kestral/time_value.h>

#include "text_format.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>

#include <cstring>
#include <limits>
#include <memory>

using platform::ComPtr;

namespace {

// The name of the ambient value that OnAnimDivotAutoKey reads and flips.
constexpr const wchar_t* kAutoKeyValue = L"Set Automatic Key Mode";

// State bits the page reads itself: a write that only refreshes the control,
// and an animation that takes no drops.
constexpr ULONG kStateNoKeyOnWrite = 0x04000000;
constexpr ULONG kStateNoDrop = 0x10000000;
// What the page adds when it inspects objects another application owns.
constexpr ULONG kStateForeign = 0x18000000;

// The family whose inspectors show expressions.
constexpr const GUID& kExpressionInspectorFamily = KQFAMILY_Expressions;

constexpr UINT kLockedKeysQuestion = 589;
constexpr UINT kProductName = 544;
constexpr DWORD kDivotHelpContext = 977;
constexpr UINT kDivotHelpCommand = 1000;

// The transport takes times in [0, largest float).
constexpr double kLargestSeek = 3.4028234663852886e38;

// Values of these types can be keyed on a curve of doubles. The rest are written as plain
// properties.
bool IsKeyable(VARTYPE type)
{
    return type == VT_R8 || type == VT_R4 || type == VT_I4;
}

} // namespace

// Returns the curve that drives a property, or attaches a new one that holds the property's
// present value. On success the caller owns a reference to the curve.
HRESULT CKQBasePropertyPage::GetOrCreateCurve(IKQAnimation* animation, REFGUID id, const KQPARAMS* params,
                                              IUnknown* originator, IKQVarDoubleToDouble** curve)
{
    *curve = nullptr;
    HRESULT hr = animation->GetSource(id, params, IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(curve));
    // S_FALSE means the property has no source yet. Success and errors alike go back to the
    // caller, so a new curve doesn't replace an existing source.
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
    // The value's type is the real test here: a property that isn't numeric gets no curve.
    if (!IsKeyable(current.GetType()) || FAILED(KQVariantChangeType(&asDouble, current, VT_R8)))
        return E_UNEXPECTED;
    ComPtr<IKQVarDoubleToDouble> created;
    hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble, created.put_void());
    if (FAILED(hr))
        return hr;
    created->CreateStdCurve(0.0, 3, L"Bezier");
    // The curve starts as a constant at the current value, so attaching it doesn't make the
    // property jump.
    created->SetConstantValue(0.0, asDouble.dblVal, originator);
    ComPtr<IKQMediaNode> node;
    hr = created->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (SUCCEEDED(hr))
        hr = animation->SetSource(id, params, node.get());
    // The curve is handed out only once the animation has accepted it. On failure the ComPtr
    // releases it and the caller's pointer stays null.
    if (SUCCEEDED(hr))
        *curve = created.detach();
    return hr;
}

bool CKQBasePropertyPage::GuidOrder::operator()(const GUID& a, const GUID& b) const
{
    // The map needs only a consistent order, so comparing raw bytes will do. A GUID is 16 bytes
    // without padding, so equal ids compare equal.
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

// The lists hold raw pointers that the page owns, so the objects are deleted before the map is
// cleared. Pointers obtained from GetAnimObjects are invalid afterwards.
HRESULT CKQBasePropertyPage::FreeAnimObjects()
{
    for (auto& [id, objects] : m_animObjects)
        for (CQBAnimObject* object : objects)
            delete object;
    m_animObjects.clear();
    return S_OK;
}

HRESULT CKQBasePropertyPage::SetAllAnimObjects()
{
    if (m_ulObjects == 0)
        return S_OK;
    ComPtr<IKQAnimationUndo> undo;
    GetUndoHandler(IID_IKQAnimationUndo, undo.put_void());
    // The old lists must go first, because SetAnimObject refuses an id that already has one.
    FreeAnimObjects();
    GetControlMap()->ForEachRow([&](CKQPPGControlMapEntry& row) {
        // Rows without a control, and rows that opt out of the divot, get no animation objects, so
        // the divot commands fail for them.
        if (row.IsAnimated() && row.m_lControlId != -1 && !(row.m_dwFlags & KQPPG_NOANIMDIVOT))
            SetAnimObject(&row, undo.get());
    });
    return S_OK;
}

HRESULT CKQBasePropertyPage::SetAnimObject(CKQPPGControlMapEntry* row, IKQAnimationUndo* undo)
{
    if (!row)
        return E_POINTER;
    // Lists are filed by id alone, without the row's parameters. When two rows share an id, the
    // first one's list stays and the second call fails.
    if (m_animObjects.count(row->m_guid))
        return E_FAIL;
    std::vector<CQBAnimObject*>& objects = m_animObjects[row->m_guid];
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        // One object is made for each inspected object, in the same order as m_ppObjects.
        auto* object = new CQBAnimObject;
        object->Init(m_ppObjects[i], row->m_guid, row->m_params, undo);
        objects.push_back(object);
    }
    return S_OK;
}

const std::vector<CQBAnimObject*>* CKQBasePropertyPage::GetAnimObjects(REFGUID id) const
{
    auto found = m_animObjects.find(id);
    // An empty list is reported as null too, so callers need just one test.
    return found == m_animObjects.end() || found->second.empty() ? nullptr : &found->second;
}

HRESULT CKQBasePropertyPage::AnimStateOf(REFGUID id, ULONG* state)
{
    *state = 0;
    const std::vector<CQBAnimObject*>* objects = GetAnimObjects(id);
    if (!objects)
        return S_FALSE;
    // The bits of all objects are merged, so a bit is set when at least one object has it: states
    // 1 and 4 give 5. Without animation objects the state is 0 and the result S_FALSE.
    for (CQBAnimObject* object : *objects)
        *state |= object->GetStateEx(m_dTime);
    if (m_bForeignObjects)
        *state |= kStateForeign;
    return S_OK;
}

// Runs the body between opening and closing a complex undo event, so that one undo takes back the
// work on all objects. The body still runs when no undo handler is available. What happens inside
// it isn't reported: the result is S_OK once the row has animation objects.
template <typename Body> HRESULT CKQBasePropertyPage::InAnimComplexEvent(CKQPPGControlMapEntry* row, Body&& body)
{
    const std::vector<CQBAnimObject*>* objects = row ? GetAnimObjects(row->m_guid) : nullptr;
    if (!objects)
        return E_FAIL;
    ComPtr<IKQAnimationUndo> undo;
    GetUndoHandler(IID_IKQAnimationUndo, undo.put_void());
    if (undo)
        undo->OpenComplexEvent();
    body(*objects);
    if (undo)
        undo->CloseComplexEvent();
    return S_OK;
}

template <typename Step> HRESULT CKQBasePropertyPage::ForEachAnimObject(CKQPPGControlMapEntry* row, Step&& step)
{
    return InAnimComplexEvent(row, [&](const std::vector<CQBAnimObject*>& objects) {
        for (CQBAnimObject* object : objects)
            step(*object);
    });
}

// Writes a value to all inspected objects at one time, either as a plain property or as a key on
// each object's curve. Keys are set only when the type is keyable, automatic keying is on and the
// animations are known. The undo style says whether this call opens the undo event, closes it or
// does both.
HRESULT CKQBasePropertyPage::SetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, UNDO_STYLE style,
                                                 double time)
{
    if (!value)
        return E_POINTER;
    // The animations are fetched on first use, so this write can already set keys.
    if (!m_ppAnimations && m_ulObjects > 0) {
        const HRESULT hr = SetAnimatedVariables();
        if (FAILED(hr))
            return hr;
    }
    // A time of -1.0 asks for the page's current time.
    if (time == -1.0)
        time = m_dTime;
    // The merged set carries the time along with the caller's parameters and is used for plain
    // writes and undo. The curves are looked up with the original parameters, since their key
    // receives the time separately.
    CKQParams merged;
    HRESULT hr = MergeTime(params, time, merged);
    if (FAILED(hr))
        return hr;
    // Such an animation takes no key from the page: the control shows what it holds.
    ULONG state = 0;
    if (IsKeyable(value->vt) && GetControlMap()->GetPropertyEntry(id, params) && AnimStateOf(id, &state) == S_OK &&
        (state & kStateNoKeyOnWrite))
        return PropertyChanged(id, nullptr, nullptr, merged, KQPPG_REFRESH_FLAGS);
    if (!IsKeyable(value->vt) || !IsAutokey() || !m_ppAnimations) {
        // The objects decide what a value at a time means.
        hr = SetPlainProperty(id, value, merged, style);
    } else {
        VARIANT asDouble;
        VariantInit(&asDouble);
        // Curves store doubles, so an integer 5 is keyed as 5.0. A value that won't convert ends
        // the call before an undo event is opened.
        hr = VariantChangeType(&asDouble, value, 0, VT_R8);
        if (FAILED(hr))
            return hr;
        IKQAnimationUndo* undo = nullptr;
        if (style != UNDO_NONE)
            GetUndoHandler(IID_IKQAnimationUndo, reinterpret_cast<void**>(&undo));
        // The event may span several calls: UNDO_OPEN starts it, UNDO_CLOSE ends it, and
        // m_pOpenEvent carries it between them. The single styles start and end it in the same
        // call.
        if (undo && (style == UNDO_OPEN || style == UNDO_SINGLE || style == UNDO_SINGLE_SCRUB)) {
            if (FAILED(undo->OpenEvent(m_ulObjects, m_ppAnimations, id, merged, &m_pOpenEvent)))
                m_pOpenEvent = nullptr;
        }
        // The keys are set while the event is open, so that undoing it removes them.
        HRESULT result = S_OK;
        // A failure on one object doesn't stop the others. The first failure is kept as the
        // result.
        for (ULONG i = 0; i < m_ulObjects; ++i) {
            ComPtr<IKQVarDoubleToDouble> curve;
            HRESULT keyed = GetOrCreateCurve(m_ppAnimations[i], id, params, NotifySinkFace(), curve.put());
            if (SUCCEEDED(keyed) && curve) {
                // Each object has its own time line, so the same page time can become a different
                // key time on each.
                double local = time;
                ConvertToLocalTime(&local, m_ppObjects[i]);
                keyed = curve->SetKey(local, asDouble.dblVal, -1.0, NotifySinkFace());
            }
            if (SUCCEEDED(result))
                result = keyed;
        }
        if (undo && (style == UNDO_CLOSE || style == UNDO_SINGLE || style == UNDO_SINGLE_SCRUB)) {
            CKQProperty names(6);
            // The event takes its names from the first object's description of the property;
            // without one it is closed unnamed.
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
        // The page's variable is read back from the property, not copied from the argument, so it
        // holds what the objects made of the value.
        if (CKQPPGControlMapEntry* row = GetControlMap()->GetPropertyEntry(id, params); row && row->IsBound())
            SetBoundVariableFromProperty(row, time);
    }
    return hr;
}

// Switches the divot on for a row's control and, where drops are allowed, makes the control a drop
// target. Controls that were registered are recorded for RevokeDropSites.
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

    ULONG state = 0;
    // The result can be ignored: without animation objects the state remains 0, which doesn't
    // forbid drops.
    AnimStateOf(row->m_guid, &state);
    HWND control = GetHwndControl(row->m_lControlId);
    if (!(state & kStateNoDrop) && !m_bForeignObjects && control) {
        ComPtr<IDropTarget> site;
        if (SUCCEEDED(KQPageCreateDropSite(this, row->m_guid, site.put())) &&
            SUCCEEDED(RegisterDragDrop(control, site.get())))
            m_dropSiteControls.push_back(row->m_lControlId);
    }
    return S_OK;
}

// Has to run while the controls still exist, because a control that is already gone is skipped and
// its registration isn't revoked. Clearing the list makes a second call harmless.
void CKQBasePropertyPage::RevokeDropSites()
{
    for (LONG id : m_dropSiteControls)
        if (HWND control = GetHwndControl(id))
            RevokeDragDrop(control);
    m_dropSiteControls.clear();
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
    // A control that fails to answer, or answers with something other than a boolean, counts as
    // having no divot.
    return SUCCEEDED(hr) && divot.vt == VT_BOOL && divot.boolVal != 0;
}

HRESULT CKQBasePropertyPage::UpdateAnimDivotState(CKQPPGControlMapEntry* row)
{
    if (!row)
        return E_POINTER;
    ULONG state = 0;
    // Without animation objects there is no state to show, and the control is left as it is.
    if (AnimStateOf(row->m_guid, &state) != S_OK)
        return S_FALSE;
    IKQControlProperties* properties = nullptr;
    if (FAILED(ControlFace(row->m_lControlId, IID_IKQControlProperties, &properties)) || !properties)
        return E_FAIL;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = static_cast<LONG>(state);
    properties->SetProperty(KQCTLPROP_AnimDivotState, &value);
    properties->Release();
    return S_OK;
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
    // A value that can't be read counts as off, so the command then switches automatic keying on.
    if (helper.GetAmbientValue(kAutoKeyValue, mode) != S_OK)
        mode = 0;
    helper.SetValue(kAutoKeyValue, mode == 0 ? 1L : 0L);
    return S_OK;
}

HRESULT CKQBasePropertyPage::OnAnimDivotSetKey(CKQPPGControlMapEntry* row)
{
    // The time is read once, so all objects get their key at the same page time.
    const double now = m_dTime;
    return ForEachAnimObject(row, [now](CQBAnimObject& object) { object.SetKeyEx(now, KQANIM_SETKEY_COMMAND); });
}

HRESULT CKQBasePropertyPage::OnAnimDivotRemoveKey(CKQPPGControlMapEntry* row)
{
    const double now = m_dTime;
    return ForEachAnimObject(row, [now](CQBAnimObject& object) { object.RemoveKey(now); });
}

HRESULT CKQBasePropertyPage::OnAnimDivotCurveType(CKQPPGControlMapEntry* row, tagKQVarSegmentKind kind)
{
    return ForEachAnimObject(row, [kind](CQBAnimObject& object) { object.SetCurveType(kind); });
}

HRESULT CKQBasePropertyPage::OnAnimDivotRemoveAnimation(CKQPPGControlMapEntry* row)
{
    const double now = m_dTime;
    return InAnimComplexEvent(row, [now](const std::vector<CQBAnimObject*>& objects) {
        for (CQBAnimObject* object : objects) {
            double first = 0.0, last = 0.0;
            object->GetFirstKey(&first);
            object->GetLastKey(&last);
            // Locked keys anywhere between the first and last key of one object are enough to ask.
            if (object->IsKeyLocked(first, last, 0, 0)) {
                const std::wstring text = corbel::detail::CorbelString(kLockedKeysQuestion);
                const std::wstring caption = corbel::detail::CorbelString(kProductName);
                // Cancel leaves only this callback, before anything has been removed, and the undo
                // event is still closed. After OK the loop ends, so the user is asked once however
                // many objects have locked keys.
                if (KQMessageBox(text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
                    return;
                break;
            }
        }
        for (CQBAnimObject* object : objects)
            object->RemoveAnimation(now);
    });
}

// Fits a wanted time to the spans of the inspected objects and returns the landing time without
// moving the transport. The largest double asks for the end and its negative for the start. The
// result is S_FALSE when the landing lies outside what the transport accepts.
HRESULT CKQBasePropertyPage::SeekTarget(CKQPPGControlMapEntry* row, double target, double* landing)
{
    const std::vector<CQBAnimObject*>* objects = row ? GetAnimObjects(row->m_guid) : nullptr;
    if (!objects)
        return E_FAIL;
    constexpr double kLargest = std::numeric_limits<double>::max();
    // Remembered now, because the loop below changes target.
    const bool toTheEnd = target == kLargest;
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        double local = m_dTime;
        ConvertToLocalTime(&local, m_ppObjects[i]);
        // The page time at which the object's local time is 0. At page time 10 and local time 6
        // the offset is 4.
        const double offset = m_dTime - local;
        // An object without a span has no end to keep to: only its start counts.
        double duration = 0.0;
        ComPtr<IKQTimeSpan> span;
        const bool spanned = SUCCEEDED(m_ppObjects[i]->QueryInterface(IID_IKQTimeSpan, span.put_void())) && span &&
                             SUCCEEDED(span->GetDuration(&duration));
        // The limits apply one object after another, each to what the last one left. With offset 4
        // and duration 5, a target of 2 becomes 4, and 20 becomes 9.
        if (target < offset)
            target = offset;
        // A span of zero length doesn't hold back an ordinary target; it limits only a request for
        // the end.
        if (spanned && target > offset + duration && (duration != 0.0 || target == kLargest))
            target = offset + duration;
    }
    if (toTheEnd) {
        bool keyThere = false;
        for (CQBAnimObject* object : *objects) {
            double last = 0.0;
            if (object->GetLastKey(&last) && CKQTime(last) == CKQTime(target))
                keyThere = true;
        }
        // A last key exactly at the end is landed on. Otherwise the target steps back one frame:
        // an end of 9 with frames of 0.04 seconds gives 8.96, which still shows the last frame.
        if (!keyThere) {
            // The span ends after its last frame.
            double frame = 0.0;
            KQContentGetFrameDurationInSeconds(&frame);
            target -= frame;
        }
    }
    *landing = target;
    // When no object has a span, a request for the end is still far above the limit here, so it
    // gives S_FALSE and no seek.
    return target >= 0.0 && target < kLargestSeek ? S_OK : S_FALSE;
}

HRESULT CKQBasePropertyPage::SeekWithinBounderyTime(CKQPPGControlMapEntry* row, double target)
{
    double landing = 0.0;
    const HRESULT hr = SeekTarget(row, target, &landing);
    if (FAILED(hr))
        return hr;
    // A landing out of range is not an error for the caller: the transport stays where it is and
    // the result is S_OK.
    if (hr == S_OK)
        SeekTransport(landing);
    return S_OK;
}

HRESULT CKQBasePropertyPage::SeekTransport(double seconds)
{
    return m_pTransport ? m_pTransport->CmdSeek(seconds, 1) : E_UNEXPECTED;
}

namespace {

enum class KeyGoal { First, Last, Previous, Next };

// Seeks to the goal's key over the row's animation objects, or past the end
// on the goal's side when none has one.
HRESULT GotoKey(CKQBasePropertyPage* page, CKQPPGControlMapEntry* row, KeyGoal goal)
{
    const std::vector<CQBAnimObject*>* objects = row ? page->GetAnimObjects(row->m_guid) : nullptr;
    if (!objects)
        return E_FAIL;
    constexpr double kLargest = std::numeric_limits<double>::max();
    const bool later = goal == KeyGoal::Last || goal == KeyGoal::Next;
    bool found = false;
    // Starts at the extreme on the goal's side, which is also where the seek goes when no object
    // has a key.
    double best = later ? kLargest : -kLargest;
    for (CQBAnimObject* object : *objects) {
        double key = 0.0;
        int has = 0;
        switch (goal) {
        case KeyGoal::First: has = object->GetFirstKey(&key); break;
        case KeyGoal::Last: has = object->GetLastKey(&key); break;
        case KeyGoal::Previous: has = object->GetPrevKey(page->GetTime(), &key); break;
        case KeyGoal::Next: has = object->GetNextKey(page->GetTime(), &key); break;
        }
        if (!has)
            continue;
        // The earliest first or next key, the latest last or previous one.
        const bool better = goal == KeyGoal::First || goal == KeyGoal::Next ? key < best : key > best;
        // The first key found replaces the starting value unconditionally, and later ones only if
        // better. With keys at 3 and 7, First gives 3 and Last gives 7.
        if (!found || better)
            best = key;
        found = true;
    }
    if (!found)
        best = later ? kLargest : -kLargest;
    // The extremes are passed on as they are: SeekTarget turns them into the start or end of the
    // spans. The result isn't reported, so a seek that fails still gives S_OK.
    page->SeekWithinBounderyTime(row, best);
    return S_OK;
}

} // namespace

HRESULT CKQBasePropertyPage::OnAnimDivotGotoFirstKey(CKQPPGControlMapEntry* row)
{
    return GotoKey(this, row, KeyGoal::First);
}

HRESULT CKQBasePropertyPage::OnAnimDivotGotoLastKey(CKQPPGControlMapEntry* row)
{
    return GotoKey(this, row, KeyGoal::Last);
}

HRESULT CKQBasePropertyPage::OnAnimDivotGotoPreviousKey(CKQPPGControlMapEntry* row)
{
    return GotoKey(this, row, KeyGoal::Previous);
}

HRESULT CKQBasePropertyPage::OnAnimDivotGotoNextKey(CKQPPGControlMapEntry* row)
{
    return GotoKey(this, row, KeyGoal::Next);
}

HRESULT CKQBasePropertyPage::OnAnimDivotHelp(CKQPPGControlMapEntry*)
{
    return KQDisplayHelp(GetHDialog(), kDivotHelpContext, kDivotHelpCommand);
}

HRESULT CKQBasePropertyPage::OnAnimDivotInspectExpression(CKQPPGControlMapEntry* row)
{
    // The inspector is opened for a single object; for any other number the user gets a message
    // instead.
    if (m_ulObjects != 1) {
        KQMessageBox(L"Can't edit multiple expressions", L"Inspecting Multiple Objects", MB_OK | MB_ICONEXCLAMATION);
        return S_FALSE;
    }
    if (!m_ppAnimations)
        return E_UNEXPECTED;
    std::vector<IUnknown*> pages;
    for (ULONG i = 0; i < m_ulObjects; ++i) {
        IUnknown* source = nullptr;
        // Only a source that offers property pages can be inspected, so a property without one
        // gives S_FALSE and no inspector.
        if (m_ppAnimations[i]->GetSource(row->m_guid, row->m_params, IID_ISpecifyPropertyPages,
                                         reinterpret_cast<void**>(&source)) == S_OK &&
            source)
            pages.push_back(source);
    }
    HRESULT hr = S_FALSE;
    if (!pages.empty()) {
        long inspector = 0;
        hr = KQDisplayInspectorEx(kExpressionInspectorFamily, GetHDialog(), static_cast<DWORD>(pages.size()),
                                  pages.data(), L"", nullptr, 6, 1, &inspector);
    }
    // GetSource handed over a reference with each source, and these are held until the inspector
    // call has returned.
    for (IUnknown* source : pages)
        source->Release();
    return hr;
}

// Puts a new expression in place of the row's animation on each object, then opens the inspector.
// Unlike the key commands it requires an undo handler. The first failure ends the loop, but
// replacements already made stay, inside the event that is closed at the end.
HRESULT CKQBasePropertyPage::OnAnimDivotNewExpression(CKQPPGControlMapEntry* row)
{
    ComPtr<IKQAnimationUndo> undo;
    HRESULT hr = GetUndoHandler(IID_IKQAnimationUndo, undo.put_void());
    if (FAILED(hr))
        return hr;
    undo->OpenComplexEvent();
    const std::vector<CQBAnimObject*>* objects = GetAnimObjects(row->m_guid);
    hr = objects ? S_OK : E_FAIL;
    for (size_t i = 0; objects && i < objects->size() && SUCCEEDED(hr); ++i) {
        ComPtr<IKQMediaNode> expression;
        hr = KQCoCreateInstance(KQGetDefaultExpressionCLSID(), IID_IKQMediaNode, expression.put_void());
        if (FAILED(hr))
            break;
        // The expression starts from what the control shows.
        wchar_t text[32] = L"0";
        VARIANT shown;
        VariantInit(&shown);
        shown.vt = row->m_vtControl;
        // The control's value goes through the property's type before it becomes text. If it can't
        // be read or converted, the text remains "0".
        if (SUCCEEDED(GetControlValue(row->m_lControlId, row->m_params, &shown))) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(VariantChangeType(&value, &shown, 0, row->m_vtProperty)) &&
                FAILED(FormatDblStrFromVariant(text, value, 32, 2)))
                std::wcscpy(text, L"0");
            VariantClear(&value);
        }
        VariantClear(&shown);
        ComPtr<IKQPropertyExpression> face;
        if (FAILED(expression->QueryInterface(IID_IKQPropertyExpression, face.put_void())) || !face) {
            hr = E_NOINTERFACE;
            break;
        }
        face->SetExpressionText(text);
        face->AddNamedInput(L"Input1");
        (*objects)[i]->ReplaceAnimation(0.0, expression.get());
    }
    if (SUCCEEDED(hr)) {
        // The outcome of the inspector is dropped on purpose of the result: with several objects
        // it only shows its message, while the expressions are in place and the command succeeds.
        OnAnimDivotInspectExpression(row);
        hr = S_OK;
    }
    undo->CloseComplexEvent();
    return hr;
}

HRESULT CKQBasePropertyPage::OnKQAnimDivotControlNotify(CKQPPGControlMapEntry* row, LONG code)
{
    // The row is checked here for all commands, since some of the handlers use it without a test.
    if (!row)
        return E_POINTER;
    switch (code) {
    case KQCTLN_ANIM_EDITCURVE: return OnAnimDivotEditFCurve(row);
    case KQCTLN_ANIM_SETKEY: return OnAnimDivotSetKey(row);
    case KQCTLN_ANIM_REMOVEKEY: return OnAnimDivotRemoveKey(row);
    case KQCTLN_ANIM_REMOVEANIMATION: return OnAnimDivotRemoveAnimation(row);
    case KQCTLN_ANIM_FIRSTKEY: return OnAnimDivotGotoFirstKey(row);
    case KQCTLN_ANIM_LASTKEY: return OnAnimDivotGotoLastKey(row);
    case KQCTLN_ANIM_PREVKEY: return OnAnimDivotGotoPreviousKey(row);
    case KQCTLN_ANIM_NEXTKEY: return OnAnimDivotGotoNextKey(row);
    case KQCTLN_ANIM_AUTOKEY: return OnAnimDivotAutoKey(row);
    case KQCTLN_ANIM_CURVE1: return OnAnimDivotCurveType(row, KQVARSEGMENT_KIND1);
    case KQCTLN_ANIM_CURVE2: return OnAnimDivotCurveType(row, KQVARSEGMENT_KIND2);
    case KQCTLN_ANIM_CURVE3: return OnAnimDivotCurveType(row, KQVARSEGMENT_BEZIER);
    case KQCTLN_ANIM_HELP: return OnAnimDivotHelp(row);
    case KQCTLN_ANIM_DRAG: return OnAnimDivotDragAnimation(row);
    case KQCTLN_ANIM_INSPECTEXPRESSION: return OnAnimDivotInspectExpression(row);
    case KQCTLN_ANIM_NEWEXPRESSION: return OnAnimDivotNewExpression(row);
    default: return E_INVALIDARG;
    }
}

// Takes ownership of the data in all cases: it is deleted when there is no control, and otherwise
// belongs to the drag. The call returns when the drag has ended.
HRESULT CKQBasePropertyPage::StartControlDrag(LONG controlId, QMimeData* data)
{
    auto* control = static_cast<QWidget*>(GetHwndControl(controlId));
    if (!control) {
        delete data;
        return E_INVALIDARG;
    }
    // Not deleted here, because Qt disposes of a drag object itself after exec.
    auto* drag = new QDrag(control);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::LinkAction);
    return S_OK;
}

HRESULT CKQBasePropertyPage::OnAnimDivotDragAnimation(CKQPPGControlMapEntry* row)
{
    HRESULT hr = S_FALSE;
    // Only one object's animation can be dragged; with more, the result is S_FALSE and no drag
    // starts.
    if (m_ulObjects == 1 && m_ppAnimations) {
        ComPtr<IKQVarDoubleToDouble> curve;
        // Dragging a property that has no animation yet gives it a constant curve first, which
        // stays attached after the drag.
        hr = GetOrCreateCurve(m_ppAnimations[0], row->m_guid, row->m_params, NotifySinkFace(), curve.put());
        if (SUCCEEDED(hr) && curve) {
            // The reference names this process, so no other process takes the address.
            auto data = std::make_unique<QMimeData>();
            KQSetPresetObjectData(data.get(), curve.get());
            // The local curve pointer keeps its reference until the drag has ended, so the object
            // stays alive while a drop target uses it.
            hr = StartControlDrag(row->m_lControlId, data.release());
        }
    }
    // The focus is dropped whether or not a drag took place.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    return hr;
}
