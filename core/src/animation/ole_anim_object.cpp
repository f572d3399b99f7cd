// The animation object of properties of an OLE-style component, by dispatch
// identifier, with every edit recorded for undo.
#include <corbel/anim_hierarchy.h>
#include <corbel/anim_object.h>

#include "anim_state.h"

#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/node_time.h>

#include <algorithm>
#include <string>

using platform::ComPtr;

namespace {

constexpr std::size_t kOleNameLength = 260;

} // namespace

// Deletes the objects but not the array. Null entries do no harm, and the slots keep their old
// pointers, which must not be used afterwards.
void KQDestructElements(CKqAnimObject** objects, int count)
{
    if (!objects)
        return;
    for (int i = 0; i < count; ++i)
        delete objects[i];
}

namespace {

// The undo service takes its own copy of the identifiers.
std::vector<LONG> dispids(const DISPID* ids, std::size_t n)
{
    return std::vector<LONG>(ids, ids + n);
}

} // namespace

CKqAnimObject::CKqAnimObject(IKqAnimUndo* undo)
{
    KQAnimHold(m_undo, undo);
}

// Leaves the work to the assignment, so both pointers pass through KQAnimHold instead of being
// copied bare.
CKqAnimObject::CKqAnimObject(const CKqAnimObject& other) : CKqBaseAnimObject(other)
{
    *this = other;
}

CKqAnimObject& CKqAnimObject::operator=(const CKqAnimObject& other)
{
    // Assigning an object to itself is skipped.
    if (this != &other) {
        CKqBaseAnimObject::operator=(other);
        m_ids = other.m_ids;
        m_name = other.m_name;
        KQAnimHold(m_animation, other.m_animation);
        KQAnimHold(m_undo, other.m_undo);
    }
    return *this;
}

CKqAnimObject::~CKqAnimObject()
{
    KQAnimHold<IKqAnimUndo>(m_undo, nullptr);
    KQAnimHold<IKqAnim>(m_animation, nullptr);
}

// The first successful call binds the component and the name; later calls add further identifiers
// of the same component and ignore the name. Another component is refused with
// CO_E_ALREADYINITIALIZED.
HRESULT CKqAnimObject::Init(DISPID dispatchId, IUnknown* component, const wchar_t* name)
{
    if (!component)
        return E_POINTER;
    if (!m_animation) {
        // At most 260 characters are kept, which bounds the text that GetPropertyStringIdentifier
        // builds.
        if (name)
            m_name.assign(name, std::min(kOleNameLength, std::char_traits<wchar_t>::length(name)));
        HRESULT hr = component->QueryInterface(IID_IKqAnim, reinterpret_cast<void**>(&m_animation));
        if (FAILED(hr)) {
            // Back to the unbound state, so that a later Init can try another component.
            m_animation = nullptr;
            m_name.clear();
            return hr;
        }
    } else if (KQIsSameObject(component, m_animation) != S_OK) {
        return CO_E_ALREADYINITIALIZED;
    }
    m_ids.push_back(dispatchId);
    return S_OK;
}

// One state for the whole set of identifiers. Without a component or identifiers the answer is 0,
// so no flag is set.
ULONG CKqAnimObject::GetStateEx(double t)
{
    ULONG state = 0;
    if (m_animation && !m_ids.empty())
        m_animation->GetState(t, m_ids.data(), static_cast<ULONG>(m_ids.size()), &state, KQANIMMODE_DEFAULT);
    return state;
}

ULONG CKqAnimObject::GetStateEx(double t, DISPID dispatchId)
{
    ULONG state = 0;
    if (m_animation)
        m_animation->GetState(t, &dispatchId, 1, &state, KQANIMMODE_DEFAULT);
    return state;
}

short CKqAnimObject::GetState(double t)
{
    // Keeps the low 16 bits of the state: 0x00010002 becomes 2.
    return static_cast<short>(GetStateEx(t));
}

void CKqAnimObject::SetKeyEx(double t, tagKQAnim_SetKeyType type)
{
    if (!m_animation || !m_undo)
        return;
    std::vector<DISPID> ids;
    // With KQANIM_SETKEY_IFEDITED a property takes part only if it holds a temporary value at t;
    // with other types all of them do.
    for (DISPID id : m_ids)
        if (type != KQANIM_SETKEY_IFEDITED || (GetStateEx(t, id) & KQANIMSTATE_TEMPVALUE))
            ids.push_back(id);
    if (ids.empty())
        return;
    std::vector<double> values(ids.size(), 0.0);
    // The present values are read before any key is set, and the keys then store them. If they
    // cannot be read, nothing is keyed.
    if (FAILED(m_animation->Eval(t, ids.data(), values.data(), static_cast<ULONG>(ids.size()))))
        return;
    std::vector<LONG> keyed = dispids(ids.data(), ids.size());
    m_undo->SetKey(m_animation, t, keyed.data(), values.data(), static_cast<ULONG>(keyed.size()), 1);
}

void CKqAnimObject::RemoveKey(double t)
{
    if (m_animation && m_undo && !m_ids.empty()) {
        std::vector<LONG> keyed = dispids(m_ids.data(), m_ids.size());
        m_undo->RemoveKey(m_animation, t, keyed.data(), static_cast<ULONG>(keyed.size()), 1);
    }
}

void CKqAnimObject::RemoveAnimation(double t)
{
    if (m_animation && m_undo && !m_ids.empty()) {
        std::vector<LONG> keyed = dispids(m_ids.data(), m_ids.size());
        m_undo->RemoveAnimation(m_animation, t, keyed.data(), static_cast<ULONG>(keyed.size()));
    }
}

void CKqAnimObject::ReplaceAnimation(double t, IUnknown* source)
{
    // Works for exactly one property, because one source cannot stand for several.
    if (!m_animation || !m_undo || m_ids.size() != 1)
        return;
    ComPtr<IUnknown> current;
    m_animation->GetSource(m_ids.front(), IID_IUnknown, current.put_void(), FALSE);
    // Nothing is sent to the undo service when the source would stay the same, including the case
    // of none before and none after.
    if (current && source && KQIsSameObject(current.get(), source) == S_OK)
        return;
    if (!current && !source)
        return;
    ComPtr<IKqAnimUndo2> undo;
    // Replacing needs the newer undo interface. With a service that lacks it the call has no
    // effect.
    if (SUCCEEDED(m_undo->QueryInterface(IID_IKqAnimUndo2, undo.put_void())) && undo) {
        LONG id = static_cast<LONG>(m_ids.front());
        undo->ReplaceAnimation(m_animation, t, &id, source);
    }
}

// Success is tested against S_OK, not with SUCCEEDED, so S_FALSE also counts as no key found. The
// three methods that follow the keys from here do the same.
int CKqAnimObject::GetFirstKey(double* t)
{
    return t && m_animation && !m_ids.empty() &&
                   m_animation->FirstKey(m_ids.data(), static_cast<ULONG>(m_ids.size()), t) == S_OK
               ? 1
               : 0;
}

int CKqAnimObject::GetLastKey(double* t)
{
    return t && m_animation && !m_ids.empty() &&
                   m_animation->LastKey(m_ids.data(), static_cast<ULONG>(m_ids.size()), t) == S_OK
               ? 1
               : 0;
}

int CKqAnimObject::GetNextKey(double t, double* next)
{
    return next && m_animation && !m_ids.empty() &&
                   m_animation->NextKey(t, m_ids.data(), static_cast<ULONG>(m_ids.size()), next, KQANIMMODE_DEFAULT) ==
                       S_OK
               ? 1
               : 0;
}

int CKqAnimObject::GetPrevKey(double t, double* previous)
{
    return previous && m_animation && !m_ids.empty() &&
                   m_animation->PrevKey(t, m_ids.data(), static_cast<ULONG>(m_ids.size()), previous,
                                        KQANIMMODE_DEFAULT) == S_OK
               ? 1
               : 0;
}

int CKqAnimObject::SetCurveType(unsigned int type)
{
    return m_animation && !m_ids.empty() &&
                   SUCCEEDED(m_animation->SetCurveType(m_ids.data(), static_cast<ULONG>(m_ids.size()),
                                                       static_cast<LONG>(type)))
               ? 1
               : 0;
}

double CKqAnimObject::ConvertToLocalTime(double t)
{
    return KQAnimToLocalTime(m_animation, t);
}

double CKqAnimObject::ConvertToGlobalTime(double t)
{
    return KQAnimToGlobalTime(m_animation, t);
}

double CKqAnimObject::GetLocalGlobalTimeOffset()
{
    return KQAnimTimelineOffset(m_animation);
}

int CKqAnimObject::IsKeyLocked(double t0, double t1, int selector1, int selector2)
{
    if (!m_animation)
        return 0;
    // The curves keep their keys in local time, so the global limits are converted once for all
    // properties.
    const double l0 = ConvertToLocalTime(t0), l1 = ConvertToLocalTime(t1);
    for (DISPID id : m_ids) {
        ComPtr<IKQVarDoubleToDouble2> curve;
        // A property without such a curve has no keys to lock and is passed over. One locked curve
        // is enough for the answer 1.
        if (m_animation->GetSource(id, IID_IKQVarDoubleToDouble2, curve.put_void(), FALSE) != S_OK || !curve)
            continue;
        BOOL locked = FALSE;
        curve->AreKeysLocked(l0, l1, selector1, selector2, kKQDefaultKeyTolerance, &locked);
        if (locked)
            return 1;
    }
    return 0;
}

// Builds the identifier, a dot and the name, such as "12.Opacity", or the bare number without a
// name. A short buffer gets what fits: with size 4 that is "12." and the NUL, and the result is
// still 1.
int CKqAnimObject::GetPropertyStringIdentifier(int index, wchar_t* buffer, unsigned long size)
{
    if (!buffer || index < 0 || static_cast<std::size_t>(index) >= m_ids.size())
        return 0;
    std::wstring text = std::to_wstring(m_ids[static_cast<std::size_t>(index)]);
    if (!m_name.empty())
        text += L'.' + m_name;
    const std::size_t n = std::min<std::size_t>(text.size(), size ? size - 1 : 0);
    std::copy_n(text.c_str(), n, buffer);
    if (size)
        buffer[n] = L'\0';
    return 1;
}

int CKqAnimObject::GetStringIdentifier(wchar_t* buffer, unsigned long size)
{
    // The text has at most 11 characters of number, a dot and 260 of name, 272 in all, so a buffer
    // of more than 340 cannot cut it.
    if (!buffer || size <= 340 || m_ids.size() != 1)
        return 0;
    return GetPropertyStringIdentifier(0, buffer, size);
}

int CKqAnimObject::GetEffectCLSID(GUID* clsid)
{
    if (!clsid || !m_animation)
        return 0;
    ComPtr<IPersist> persist;
    // A component without IPersist leaves the GUID as the caller set it, and the result is still
    // 1. The copy and paste methods therefore start from GUID_NULL, and both then use the same
    // effect.
    if (SUCCEEDED(m_animation->QueryInterface(IID_IPersist, persist.put_void())) && persist)
        persist->GetClassID(clsid);
    return 1;
}

int CKqAnimObject::IsCutCopyEnabled(double t)
{
    return (GetState(t) & KQANIMSTATE_KEY) ? 1 : 0;
}

int CKqAnimObject::CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    if (!data || !m_animation)
        return 0;
    GUID effect = GUID_NULL;
    GetEffectCLSID(&effect);
    int added = 0;
    // Copies a value for each property that has a key at exactly this time; the others are left
    // out. The result is 1 if at least one was added, so a partial copy counts as success.
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (!(GetStateEx(t, m_ids[i]) & KQANIMSTATE_KEY))
            continue;
        double value = 0.0;
        if (FAILED(m_animation->Eval(t, &m_ids[i], &value, 1)))
            continue;
        // The buffer has the same length here and in PasteKeyFromClipDataObject. A long identifier
        // is thus cut at the same place on both sides and still matches.
        wchar_t name[kKQClipFieldLength] = {};
        GetPropertyStringIdentifier(static_cast<int>(i), name, kKQClipFieldLength);
        if (data->AddCurve(effect, name, KQCLIPTYPE_PropertyCurve, 1, value))
            added = 1;
    }
    return added;
}

int CKqAnimObject::CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    // The keys are removed after a successful copy only, so a cut that copied nothing leaves the
    // animation alone.
    if (!CopyKeyToClipDataObject(t, data))
        return 0;
    RemoveKey(t);
    return 1;
}

int CKqAnimObject::PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int)
{
    if (!data || !data->IsCurveOnClipboard() || !m_animation || !m_undo)
        return 0;
    GUID effect = GUID_NULL;
    GetEffectCLSID(&effect);
    int pasted = 0;
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        wchar_t name[kKQClipFieldLength] = {};
        GetPropertyStringIdentifier(static_cast<int>(i), name, kKQClipFieldLength);
        double value = 0.0;
        // Fallback is 0, so a value goes only to the property with the same identifier and name
        // under the same effect. SetKey runs after the value was found, and a property without one
        // keeps its keys.
        if (data->GetCurveValueForPaste(effect, name, 0, &value) && SUCCEEDED([&] {
                LONG id = static_cast<LONG>(m_ids[i]);
                return m_undo->SetKey(m_animation, t, &id, &value, 1, 1);
            }()))
            pasted = 1;
    }
    return pasted;
}

HRESULT CKqAnimObject::GetMetaCurve(IKQMetaCurve** curve)
{
    if (!curve)
        return E_POINTER;
    *curve = nullptr;
    // An expression at time 0 rules out a curve view. S_FALSE with a null result means that there
    // is nothing to show, not an error.
    if (!m_animation || m_ids.empty() || (GetStateEx(0.0) & KQANIMSTATE_EXPRESSION))
        return S_FALSE;
    std::vector<ComPtr<IUnknown>> curves;
    for (DISPID id : m_ids) {
        ComPtr<IUnknown> meta;
        if (m_animation->GetSource(id, IID_IKQMetaCurve, meta.put_void(), FALSE) == S_OK && meta)
            curves.push_back(std::move(meta));
    }
    if (curves.empty())
        return S_FALSE;
    // These pointers are borrowed. The list of ComPtr above holds the references and must live
    // until KQAnimSummarize returns.
    std::vector<IUnknown*> list;
    for (auto& c : curves)
        list.push_back(c.get());
    return KQAnimSummarize(list.data(), static_cast<ULONG>(list.size()), curve);
}
