// The property-page base's animation: values at the transport time, one
// animation object per edited object and animated property, divot states
// and commands, and automatic keys.
#include "ctrl/property_page.h"

#include "ctrl/module.h"

#include <corbel/anim_object.h>
#include <corbel/anim_undo.h>
#include <corbel/content.h>
#include <corbel/kq_anim.h>
#include <corbel/message_box.h>
#include <corbel/shell_transport.h>
#include <platform/resource.h>
#include <platform/winuser.h>
#include <wickel/faces.h>
#include <wickel/windows.h>

#include <algorithm>
#include <cfloat>
#include <vector>

namespace {

constexpr ULONG kStateLocked = 0x10000000; // the property is driven by something else
// Contains the kStateLocked bit (0x18000000 is 0x10000000 plus 0x08000000), so a paint-owned
// property also reads as locked.
constexpr ULONG kStatePaintOwned = 0x18000000;

// The control's UI face, through its "KQCTLIFACE" object (no reference kept).
IKQControlUI* ControlUI(HWND control)
{
    auto* object = control ? static_cast<IUnknown*>(KQCtlGetProp(control, L"KQCTLIFACE")) : nullptr;
    IKQControlUI* ui = nullptr;
    // On success the caller owns the reference to the UI face and must release it.
    if (!object || FAILED(object->QueryInterface(IID_IKQControlUI, reinterpret_cast<void**>(&ui))))
        return nullptr;
    return ui;
}

void ReleaseAll(std::vector<IKqAnim*>& list)
{
    for (IKqAnim* anim : list)
        anim->Release();
    list.clear();
}

} // namespace

// Caches the transport time that the page's timed reads, timed writes and key commands use. A
// repeated time or a state outside the mask is ignored; a hidden page notes that its controls are
// stale instead of refreshing them.
HRESULT CKqOlePropertyPage::OnTransportNotify(KQSyncState state, double, const tagKQTIME* time)
{
    if (!time || !(state & 0xC55) || time->seconds == m_dCurrentTime)
        return S_OK;
    m_dCurrentTime = time->seconds;
    if (m_bShown) {
        UpdateAnimatedControls();
        m_bPendingAnimUpdate = FALSE;
    } else {
        m_bPendingAnimUpdate = TRUE;
    }
    return S_OK;
}

// Refreshes every animated entry by sending its dispid through OnOnChanged, in this map and then
// in its ancestors. A failure does not stop the walk; the first one is returned at the end.
HRESULT CKqOlePropertyPage::UpdateAnimatedControls()
{
    if (!GetKqControlMap())
        return E_UNEXPECTED;
    HRESULT first = S_OK;
    for (CKqControlMap* map = GetKqControlMap(); map; map = map->GetParent()) {
        // Without this call GetStartPosition gives null and the map would be passed over.
        map->GenerateMaps();
        for (KQPOSITION position = map->GetStartPosition(); position;) {
            const CKqControlMapEntry* entry = map->GetNext(position);
            if (entry && entry->IsAnimated())
                if (const HRESULT hr = OnOnChanged(entry->m_dispid); FAILED(hr) && SUCCEEDED(first))
                    first = hr;
        }
    }
    return first;
}

// All or nothing: the list gets one counted pointer per edited object, in the order of m_objects,
// or stays empty if any object lacks IKqAnim. The caller has to release the pointers afterwards.
BOOL CKqOlePropertyPage::GetAnimInterface(std::vector<IKqAnim*>& list)
{
    ReleaseAll(list);
    if (m_objects.empty())
        return FALSE;
    for (IUnknown* object : m_objects) {
        IKqAnim* anim = nullptr;
        if (FAILED(object->QueryInterface(IID_IKqAnim, reinterpret_cast<void**>(&anim))) || !anim) {
            ReleaseAll(list);
            return FALSE;
        }
        list.push_back(anim);
    }
    return TRUE;
}

HRESULT CKqOlePropertyPage::SetAllAnimObjects()
{
    if (m_connections.empty())
        return S_OK;
    // SetAnimObject refuses a dispid that is already in the map, so the old objects must go first.
    FreeAnimObjects();
    ForEachDivotEntry([&](const CKqControlMapEntry* entry) { SetAnimObject(entry); });
    return S_OK;
}

// Builds one CKqAnimObject per edited object for this property. The map slot is created before the
// interfaces are asked for, so when GetAnimInterface fails the property keeps an empty list:
// GetAnimObjectCount gives 0, yet a lookup still finds the dispid.
HRESULT CKqOlePropertyPage::SetAnimObject(const CKqControlMapEntry* entry)
{
    if (!entry || m_mapAnimObjects.count(entry->m_dispid))
        return E_FAIL;
    std::vector<CKqAnimObject*>& objects = m_mapAnimObjects[entry->m_dispid];
    std::vector<IKqAnim*> anims;
    GetAnimInterface(anims);
    for (IKqAnim* anim : anims) {
        auto* object = new (std::nothrow) CKqAnimObject(m_pAnimUndo);
        if (!object)
            continue;
        object->Init(entry->m_dispid, anim, nullptr);
        objects.push_back(object);
    }
    ReleaseAll(anims);
    return S_OK;
}

void CKqOlePropertyPage::FreeAnimObjects()
{
    for (auto& [dispid, objects] : m_mapAnimObjects)
        for (CKqAnimObject* object : objects)
            delete object;
    m_mapAnimObjects.clear();
}

ULONG CKqOlePropertyPage::GetAnimObjectCount(long dispid) const
{
    auto found = m_mapAnimObjects.find(dispid);
    return found == m_mapAnimObjects.end() ? 0 : static_cast<ULONG>(found->second.size());
}

HRESULT CKqOlePropertyPage::InitAllAnimatedControls()
{
    ForEachDivotEntry([&](const CKqControlMapEntry* entry) { InitAnimatedControl(entry); });
    return S_OK;
}

// Turns on the control's divot and registers the control as a drop target for expressions.
// SetAnimObject must have run for the entry: without its dispid in the map the divot still
// appears, but no drop target is registered.
HRESULT CKqOlePropertyPage::InitAnimatedControl(const CKqControlMapEntry* entry)
{
    HWND control = entry ? GetDlgItem(entry->m_nCtlID) : nullptr;
    IKQControlUI* ui = ControlUI(control);
    if (!ui)
        return E_FAIL;
    VARIANT divot;
    VariantInit(&divot);
    divot.vt = VT_BOOL;
    divot.boolVal = VARIANT_TRUE;
    ui->SetProperty(&KQCTLPROP_AnimDivot, &divot);
    ui->Release();
    auto found = m_mapAnimObjects.find(entry->m_dispid);
    if (found != m_mapAnimObjects.end()) {
        ULONG bits = 0;
        // The states of all the objects are merged with OR, so one locked object is enough to keep
        // the drop target off.
        for (CKqAnimObject* object : found->second)
            bits |= object->GetStateEx(m_dCurrentTime);
        // A property driven by something else, or by a paint effect, takes no expression.
        if (!(bits & kStateLocked) && !m_bPaintOwned)
            RegisterExpressionDropSite(entry, control);
    }
    return S_OK;
}

// Sends the merged state of all the objects at the current time to the divot. S_FALSE means that
// the property has no slot in the map, E_FAIL that the control or its UI face is missing.
HRESULT CKqOlePropertyPage::UpdateAnimDivotState(const CKqControlMapEntry* entry)
{
    if (!entry)
        return E_POINTER;
    auto found = m_mapAnimObjects.find(entry->m_dispid);
    if (found == m_mapAnimObjects.end())
        return S_FALSE;
    IKQControlUI* ui = ControlUI(GetDlgItem(entry->m_nCtlID));
    if (!ui)
        return E_FAIL;
    ULONG bits = 0;
    for (CKqAnimObject* object : found->second)
        bits |= object->GetStateEx(m_dCurrentTime);
    if (m_bPaintOwned)
        bits |= kStatePaintOwned;
    VARIANT state;
    VariantInit(&state);
    state.vt = VT_I4;
    state.lVal = static_cast<LONG>(bits);
    ui->SetProperty(&KQCTLPROP_AnimDivotState, &state);
    ui->Release();
    return S_OK;
}

BOOL CKqOlePropertyPage::DoesControlHaveDivot(UINT controlId)
{
    IKQControlUI* ui = ControlUI(GetDlgItem(static_cast<int>(controlId)));
    if (!ui)
        return FALSE;
    VARIANT divot;
    VariantInit(&divot);
    const HRESULT hr = ui->GetProperty(&KQCTLPROP_AnimDivot, &divot);
    ui->Release();
    const BOOL shown = SUCCEEDED(hr) && divot.vt == VT_BOOL && divot.boolVal != 0 ? TRUE : FALSE;
    VariantClear(&divot);
    return shown;
}

// Runs a divot command. The codes in the first switch are passed on before the lookup; 17 to 23
// and 25 to 27 need the animation objects and give E_FAIL when the dispid is not in the map. An
// unknown code does nothing and returns S_OK.
HRESULT CKqOlePropertyPage::OnKQAnimDivotControlNotify(const CKqControlMapEntry* entry, UINT code)
{
    if (!entry)
        return E_POINTER;
    switch (code) {
    case 16: return OnAnimDivotEditFCurve(entry);
    case 24: return OnAnimDivotAutoKey();
    case 28: return OnAnimDivotHelp();
    case 29: return OnAnimDivotDragExpression(entry);
    case 30: return OnAnimDivotInspectExpression(entry);
    case 31: return OnAnimDivotCreateExpression(entry);
    default: break;
    }
    auto found = m_mapAnimObjects.find(entry->m_dispid);
    const bool needsList = code >= 17 && code <= 27;
    if (needsList && found == m_mapAnimObjects.end())
        return E_FAIL;
    const double now = m_dCurrentTime;
    switch (code) {
    case 17:
    case 18:
    case 25:
    case 26:
    case 27: {
        // One undo step over every object.
        OpenComplexUndo();
        for (CKqAnimObject* object : found->second) {
            // Codes 25, 26 and 27 become curve types 1, 2 and 3.
            if (code == 17)
                object->SetKeyEx(now, KQANIM_SETKEY_COMMAND);
            else if (code == 18)
                object->RemoveKey(now);
            else
                object->SetCurveType(code - 24);
        }
        CloseComplexUndo();
        return S_OK;
    }
    case 19: {
        OpenComplexUndo();
        // The user is asked once for the whole set if any object reports locked keys between its
        // first and last key; cancelling leaves all the objects untouched.
        bool locked = false;
        for (CKqAnimObject* object : found->second) {
            const ULONG state = object->GetStateEx(now);
            double first = DBL_MAX;
            double last = -DBL_MAX;
            if ((state & 0x2) && !(state & 0x10000) && object->GetFirstKey(&first) && object->GetLastKey(&last) &&
                object->IsKeyLocked(first, last, 0, 0))
                locked = true;
        }
        if (locked) {
            wchar_t text[260];
            wchar_t caption[64];
            LoadStringW(KqCtrlGetModuleInstance(), 14025, text, 260);
            LoadStringW(KqCtrlGetModuleInstance(), 14024, caption, 64);
            if (KQMessageBox(text, caption, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) {
                // The undo step opened above has to be closed on this way out too.
                CloseComplexUndo();
                return S_OK;
            }
        }
        for (CKqAnimObject* object : found->second)
            object->RemoveAnimation(now);
        CloseComplexUndo();
        return S_OK;
    }
    case 20:
    case 21:
    case 22:
    case 23: {
        // First and next take the smallest key time over the objects, last and previous the
        // largest. From time 2, previous keys at 0.5 and 1.5 give 1.5, and next keys at 3 and 4
        // give 3.
        const bool earliest = code == 20 || code == 23;
        double x = earliest ? DBL_MAX : -DBL_MAX;
        bool any = false;
        for (CKqAnimObject* object : found->second) {
            double key = 0;
            const int has = code == 20   ? object->GetFirstKey(&key)
                            : code == 21 ? object->GetLastKey(&key)
                            : code == 22 ? object->GetPrevKey(now, &key)
                                         : object->GetNextKey(now, &key);
            if (!has)
                continue;
            x = any ? (earliest ? std::min(x, key) : std::max(x, key)) : key;
            any = true;
        }
        // Without a key: first and previous go to the start, last and next to the end.
        if (!any)
            x = code == 20 || code == 22 ? -DBL_MAX : DBL_MAX;
        return SeekWithinBounderyTime(entry, x);
    }
    default: return S_OK;
    }
}

// Clamps x into each object's time span in turn, then seeks. -DBL_MAX and DBL_MAX stand for start
// and end: with one span from 2 lasting 3 seconds they become 2 and 5. With no readable span they
// stay as they are, and the range test at the bottom returns S_OK without seeking.
HRESULT CKqOlePropertyPage::SeekWithinBounderyTime(const CKqControlMapEntry* entry, double x)
{
    auto found = entry ? m_mapAnimObjects.find(entry->m_dispid) : m_mapAnimObjects.end();
    if (found == m_mapAnimObjects.end())
        return E_FAIL;
    // Noted before the loop, which overwrites x.
    const bool toEnd = x == DBL_MAX;
    std::vector<IKqAnim*> anims;
    GetAnimInterface(anims);
    for (IKqAnim* anim : anims) {
        double start = 0;
        double duration = 0;
        if (FAILED(anim->GetGlobalTimeSpan(&start, &duration)))
            continue;
        x = std::max(x, start);
        // A zero-length span does not bound a finite time.
        if (x > start + duration && (duration != 0 || x == DBL_MAX))
            x = start + duration;
    }
    ReleaseAll(anims);
    // The end moves back by one frame unless an object's last key sits exactly there: an end of 5
    // at 25 frames per second becomes 4.96. The two times are compared as CKQTime values, not as
    // raw doubles.
    if (toEnd) {
        bool keyThere = false;
        for (CKqAnimObject* object : found->second) {
            double last = 0;
            if (object->GetLastKey(&last) && CKQTime(last) == CKQTime(x))
                keyThere = true;
        }
        if (!keyThere)
            x -= OneFrameSeconds();
    }
    if (!(x >= 0 && x < FLT_MAX))
        return S_OK;
    return SeekTransport(x);
}

HRESULT CKqOlePropertyPage::SeekTransport(double seconds)
{
    if (!m_pTransport)
        return E_FAIL;
    return m_pTransport->CmdSeek(seconds, 1);
}

// A frame rate that cannot be read gives 0, so the seek to the end is then not moved back.
double CKqOlePropertyPage::OneFrameSeconds()
{
    tagKQTIMEFORMAT format{};
    if (FAILED(KQContentGetFrameRate(&format)))
        return 0.0;
    return CKQTime(format, 1, 1).GetSeconds();
}

// Sets a key with the new value on each object while automatic keys are on; does nothing if one
// object lacks IKqAnim. With an undo style and an undo object the key goes through AutoSetKey with
// the current edit phase, otherwise straight to SetKey.
void CKqOlePropertyPage::OnAnimationAutoSetKey(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style)
{
    if (!m_bAutoKey)
        return;
    std::vector<IKqAnim*> anims;
    if (!GetAnimInterface(anims))
        return;
    double number = 0;
    if (value.vt == VT_I4)
        number = value.lVal;
    else if (value.vt == VT_R4)
        number = value.fltVal;
    else if (value.vt == VT_R8)
        number = value.dblVal;
    LONG id = static_cast<LONG>(dispid);
    for (IKqAnim* anim : anims) {
        if (style != KQUNDOEVENT_NONE && m_pAnimUndo)
            m_pAnimUndo->AutoSetKey(anim, m_dCurrentTime, &id, &number, 1, 1, ConvertEditingValue());
        else
            anim->SetKey(m_dCurrentTime, &id, &number, 1, 3);
    }
    ReleaseAll(anims);
}
