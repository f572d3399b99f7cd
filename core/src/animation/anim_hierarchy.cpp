// Animation handles over the components of a component hierarchy.
#include <corbel/anim_hierarchy.h>

#include "anim_state.h"

#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/node_time.h>
#include <corbel/property_container.h>

#include <algorithm>
#include <limits>

using platform::ComPtr;

namespace {

// Limit for the parent path that GetComponentStringIdentifier appends: a 300-character path is cut
// to its first 259 characters.
constexpr std::size_t kPathLength = 260;

// Fetches one face of the curve attached to a component. A success code other than S_OK, such as
// S_FALSE, gives a null face but still reaches `result` unchanged, so a caller can tell a
// component without a curve, for which it may create one, from a lookup that failed.
template <class Face>
ComPtr<Face> ComponentSource(IKQComponentHierarchy* h, const tagKQComponent& c, REFIID iid, HRESULT* result = nullptr)
{
    ComPtr<Face> face;
    // A null hierarchy is reported as a failed lookup, not as a missing curve, so SetComponentKey
    // stops there instead of trying to create one.
    const HRESULT hr = h ? h->GetComponentSource(c, iid, face.put_void()) : E_UNEXPECTED;
    if (result)
        *result = hr;
    if (hr != S_OK)
        face = nullptr;
    return face;
}

// Leaves `out` untouched when the value cannot be converted to VT_R8, so the result must be tested
// before `out` is used.
bool AsDouble(const KQVARIANT* value, double* out)
{
    CKQVariant converted;
    if (FAILED(KQVariantChangeType(converted, value, VT_R8)))
        return false;
    *out = converted.Get().dblVal;
    return true;
}

// A name attribute's text, held by `holder`; null when there is none.
const wchar_t* NameAttribute(IKQComponentHierarchy* h, const tagKQComponent& c, REFGUID attribute, CKQVariant& holder)
{
    if (FAILED(h->GetComponentAttribute(c, attribute, holder)))
        return nullptr;
    // The two string types keep their pointer in different members of the variant. The text
    // belongs to `holder`, so the returned pointer must not be used after that variant is
    // destroyed or changed.
    if (holder.GetType() == VT_LPWSTR)
        return holder.Get().pwszVal;
    if (holder.GetType() == VT_BSTR)
        return holder.Get().bstrVal;
    return nullptr;
}

} // namespace

// Stands for "no default" where GetComponentDefaultValue has to return a reference; callers
// recognise it with IsEmpty. It is const because the instances share it.
const CKQVariant CKQBaseAnimHierarchy::s_vNoDefault;

// ---------------------------------------------------------------- the base

CKQBaseAnimHierarchy::CKQBaseAnimHierarchy(const CKQBaseAnimHierarchy& other) : CKQBaseAnimObjectEx(other)
{
    *this = other;
}

// The copy holds the same hierarchy but gets its own component list, so a later Init on one object
// does not add components to the other.
CKQBaseAnimHierarchy& CKQBaseAnimHierarchy::operator=(const CKQBaseAnimHierarchy& other)
{
    if (this != &other) {
        CKQBaseAnimObjectEx::operator=(other);
        KQAnimHold(m_hierarchy, other.m_hierarchy);
        m_components = other.m_components;
    }
    return *this;
}

CKQBaseAnimHierarchy::~CKQBaseAnimHierarchy()
{
    // Passing null lets go of the hierarchy taken in Init or by assignment; the derived classes do
    // the same for their own extra pointer.
    KQAnimHold<IKQComponentHierarchy>(m_hierarchy, nullptr);
}

// Binds the handle to a hierarchy on the first call and appends one component on each successful
// call. Init(h, x) followed by Init(h, y) gives a handle over x and y; Init(g, z) after that fails
// and leaves both in place. Duplicates are not filtered out. Since a component is added after the
// hierarchy is held, a non-empty list also means a non-null hierarchy, and several methods below
// test just the list.
HRESULT CKQBaseAnimHierarchy::Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component)
{
    if (!hierarchy)
        return E_POINTER;
    if (m_hierarchy && m_hierarchy != hierarchy)
        return CO_E_ALREADYINITIALIZED;
    if (!m_hierarchy)
        KQAnimHold(m_hierarchy, hierarchy);
    m_components.push_back(component);
    return S_OK;
}

// A component without a curve still counts as bound and valid; it merely lacks the key and
// animation bits. `localTime` must already be local, as no conversion happens here.
ULONG CKQBaseAnimHierarchy::GetComponentState(const tagKQComponent& component, double localTime, int extended)
{
    auto curve = ComponentSource<IKQVarDoubleToDouble2>(m_hierarchy, component, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return KQANIMSTATE_BOUND | KQANIMSTATE_VALID;
    // The temporary value is looked up in a callback because KQAnimCurveState asks for it just
    // when the curve has keys, which spares the extra source lookup otherwise.
    ULONG state = KQAnimCurveState(curve.get(), localTime, [&] {
        auto temp = ComponentSource<IUnknown>(m_hierarchy, component, IID_IKQTemporaryValue);
        return KQAnimHasTempValue(temp.get());
    });
    if (extended)
        state |= KQAnimExpressionBits(curve.get());
    return state;
}

// The base knows no defaults, so SetKeyEx never skips a component here for being at its default.
// CKQAnimHierarchy overrides this with the values it read in Init.
const CKQVariant& CKQBaseAnimHierarchy::GetComponentDefaultValue(const tagKQComponent&)
{
    return s_vNoDefault;
}

// Merges the components by OR, so a bit means that at least one of them has it. With a key at t on
// one component and only later keys on another, the result shows both KQANIMSTATE_KEY and
// KQANIMSTATE_KEYAFTER.
short CKQBaseAnimHierarchy::GetState(double t)
{
    if (m_components.empty())
        return 0;
    const double local = ConvertToLocalTime(t);
    ULONG state = 0;
    for (const tagKQComponent& c : m_components)
        state |= GetComponentState(c, local, 0);
    // The cast keeps the low 16 bits; callers that need the full width or the expression bits use
    // GetStateEx.
    return static_cast<short>(state);
}

ULONG CKQBaseAnimHierarchy::GetStateEx(double t)
{
    if (m_components.empty())
        return 0;
    const double local = ConvertToLocalTime(t);
    ULONG state = 0;
    for (const tagKQComponent& c : m_components)
        state |= GetComponentState(c, local, 1);
    return state;
}

// Answers for the first component alone, and passes S_FALSE through unchanged. The inherited
// single-curve methods rely on that code to decide whether to call CreateSource.
HRESULT CKQBaseAnimHierarchy::GetSource(const GUID& iid, void** source)
{
    if (!source)
        return E_POINTER;
    *source = nullptr;
    if (!m_hierarchy || m_components.empty())
        return E_UNEXPECTED;
    return m_hierarchy->GetComponentSource(m_components.front(), iid, source);
}

HRESULT CKQBaseAnimHierarchy::CreateSource(const GUID& iid, void** source)
{
    if (!source)
        return E_POINTER;
    *source = nullptr;
    if (m_components.empty())
        return E_UNEXPECTED;
    // Uses the first component, like GetSource, so a curve created here is the one a following
    // GetSource looks for.
    return CreateComponentSource(m_components.front(), iid, source);
}

HRESULT CKQBaseAnimHierarchy::GetValue(double* localTime, KQVARIANT* value)
{
    if (!value)
        return E_POINTER;
    // The old content is cleared before any other check, so `value` must be an initialised variant
    // on entry and does not keep a stale value when the call fails.
    KQVariantClear(value);
    if (!m_hierarchy || m_components.empty())
        return E_UNEXPECTED;
    return m_hierarchy->GetComponentValue(m_components.front(), localTime, value);
}

// Creates a curve, takes the requested face from it and then attaches it. The face is queried
// first so that an unsupported `iid` fails before the hierarchy has been changed. On success `out`
// carries a reference the caller has to release.
HRESULT CKQBaseAnimHierarchy::CreateComponentSource(const tagKQComponent& component, const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQMediaNode> node;
    HRESULT hr = KQCreateCurveFromHierarchy(m_hierarchy, component, IID_IKQMediaNode, node.put_void());
    if (FAILED(hr))
        return hr;
    hr = node->QueryInterface(iid, out);
    if (FAILED(hr))
        return hr;
    hr = m_hierarchy->SetComponentSource(component, node.get());
    if (FAILED(hr)) {
        // A curve that is not attached would take keys nobody sees.
        static_cast<IUnknown*>(*out)->Release();
        *out = nullptr;
    }
    return hr;
}

// Keys one component at a local time, creating its curve on demand. The undo event is registered
// before the curve is created or altered.
HRESULT CKQBaseAnimHierarchy::SetComponentKey(const tagKQComponent& component, double localTime, double value,
                                              int registerUndo)
{
    if (registerUndo)
        RegisterComponentUndo(component);
    HRESULT hr = S_OK;
    auto variable = ComponentSource<IKQVarDoubleToDouble>(m_hierarchy, component, IID_IKQVarDoubleToDouble, &hr);
    if (FAILED(hr))
        return hr;
    // Reached with a null face when the lookup succeeded without finding a curve, for example with
    // S_FALSE; real failures have already returned.
    if (!variable) {
        hr = CreateComponentSource(component, IID_IKQVarDoubleToDouble, variable.put_void());
        if (FAILED(hr))
            return hr;
    }
    return variable->SetKey(localTime, value, kKQDefaultKeyTolerance, nullptr);
}

// Goes through the inherited InternalSetKey with undo on. The set-key type matters to the proxy
// class and is ignored here.
void CKQBaseAnimHierarchy::SetKeyWithValue(double t, double value, tagKQAnimProxy_SetKeyType)
{
    InternalSetKey(ConvertToLocalTime(t), value, 1);
}

// Decides separately for each component whether it gets a key at t. KQANIM_SETKEY_IFCHANGED skips
// an unanimated component that still has its default: with a default of 1.0, a current 1.0 is
// skipped, while 0.5 creates a curve with a key of 0.5. KQANIM_SETKEY_IFEDITED keys a component
// with a temporary value, and otherwise treats an unanimated one that has a default like
// IFCHANGED. Other types set the key without these tests.
void CKQBaseAnimHierarchy::SetKeyEx(double t, tagKQAnim_SetKeyType type)
{
    if (!m_hierarchy)
        return;
    const double local = ConvertToLocalTime(t);
    for (const tagKQComponent& c : m_components) {
        HRESULT hr = S_OK;
        auto variable = ComponentSource<IKQVarDoubleToDouble>(m_hierarchy, c, IID_IKQVarDoubleToDouble, &hr);
        if (FAILED(hr))
            continue;
        CKQVariant value;
        bool read = false;
        bool checkDefault = type == KQANIM_SETKEY_IFCHANGED;
        if (type == KQANIM_SETKEY_IFEDITED) {
            // Without a temporary value, a curve that is already animated is left alone, and so is
            // a component with no default, since there is nothing to compare its value with.
            if (!(variable && KQAnimHasTempValue(variable.get()))) {
                if (KQAnimIsAnimated(variable.get()) || GetComponentDefaultValue(c).IsEmpty())
                    continue;
                checkDefault = true;
            }
        }
        if (checkDefault) {
            const CKQVariant& defaultValue = GetComponentDefaultValue(c);
            if (!defaultValue.IsEmpty() && !KQAnimIsAnimated(variable.get())) {
                // GetComponentValue takes the time through a non-const pointer, so it gets a copy
                // and `local` stays intact for the remaining components and for SetKey.
                double at = local;
                if (FAILED(m_hierarchy->GetComponentValue(c, &at, value)))
                    continue;
                read = true;
                if (value == defaultValue)
                    continue;
            }
        }
        // The default check may already have read the value; `read` keeps it from being fetched a
        // second time.
        if (!read) {
            double at = local;
            if (FAILED(m_hierarchy->GetComponentValue(c, &at, value)))
                return;
        }
        // Registered after the skip tests, so components that are passed over leave no undo event
        // behind.
        RegisterComponentUndo(c);
        if (!variable && (FAILED(CreateComponentSource(c, IID_IKQVarDoubleToDouble, variable.put_void())) || !variable))
            return;
        double v = 0.0;
        if (AsDouble(value, &v))
            variable->SetKey(local, v, kKQDefaultKeyTolerance, nullptr);
    }
}

// Removes the key at t from each component that has a curve. Those without one are skipped before
// the undo call and so produce no event.
void CKQBaseAnimHierarchy::RemoveKey(double t)
{
    const double local = ConvertToLocalTime(t);
    for (const tagKQComponent& c : m_components) {
        auto curve = ComponentSource<IKQVarDoubleToDouble2>(m_hierarchy, c, IID_IKQVarDoubleToDouble2);
        if (!curve)
            continue;
        RegisterComponentUndo(c);
        // Clears a lock on the key at this time first, so that the removal meets an unlocked key.
        // Both calls use the same tolerance and therefore look for the key in the same span.
        curve->UnlockKeys(local, local, FALSE, FALSE, kKQDefaultKeyTolerance, nullptr);
        curve->RemoveKey(local, kKQDefaultKeyTolerance, nullptr);
    }
}

// Freezes each animated component at the value it has at t: a curve that reads 5 there is detached
// and the component keeps a plain 5.
void CKQBaseAnimHierarchy::RemoveAnimation(double t)
{
    double local = ConvertToLocalTime(t);
    for (const tagKQComponent& c : m_components) {
        auto curve = ComponentSource<IKQVarDoubleToDouble2>(m_hierarchy, c, IID_IKQVarDoubleToDouble2);
        if (!curve)
            continue;
        RegisterComponentUndo(c);
        double value = 0.0;
        // The value has to be read before the source is removed, and written afterwards, when the
        // component no longer takes its value from a curve.
        curve->GetValueAt(local, &value);
        m_hierarchy->RemoveComponentSource(c, nullptr);
        CKQVariant kept(value);
        m_hierarchy->SetComponentValue(c, &local, kept, nullptr);
    }
}

// Gives the earliest first key over all components, in global time. First keys at 2.0 and 0.5,
// plus a component without keys, give 0.5. When nothing is found it returns 0 and leaves `t`
// untouched.
int CKQBaseAnimHierarchy::GetFirstKey(double* t)
{
    if (!t)
        return 0;
    bool found = false;
    double best = 0.0;
    for (const tagKQComponent& c : m_components) {
        auto variable = ComponentSource<IKQVarDoubleToDouble>(m_hierarchy, c, IID_IKQVarDoubleToDouble);
        double key = 0.0;
        // Just S_OK counts as a key found. The `found` flag lets the first hit win whatever its
        // value, since the initial 0.0 in `best` is not a real key and would beat every positive
        // time.
        if (variable && variable->GetFirstKey(&key) == S_OK && (!found || key < best))
            best = key, found = true;
    }
    if (found)
        *t = ConvertToGlobalTime(best);
    return found ? 1 : 0;
}

// Mirror of GetFirstKey with the latest key winning. Thanks to `found`, a curve whose keys all lie
// at negative local times is still reported correctly.
int CKQBaseAnimHierarchy::GetLastKey(double* t)
{
    if (!t)
        return 0;
    bool found = false;
    double best = 0.0;
    for (const tagKQComponent& c : m_components) {
        auto variable = ComponentSource<IKQVarDoubleToDouble>(m_hierarchy, c, IID_IKQVarDoubleToDouble);
        double key = 0.0;
        if (variable && variable->GetLastKey(&key) == S_OK && (!found || key > best))
            best = key, found = true;
    }
    if (found)
        *t = ConvertToGlobalTime(best);
    return found ? 1 : 0;
}

// Takes the closest earlier key over all components, that is the largest of their answers. From
// local time 3, keys at 1 and 2.5 on one component and 2 on another give 2.5. The comparison runs
// in local time and the winner alone is converted back.
int CKQBaseAnimHierarchy::GetPrevKey(double t, double* previous)
{
    if (!previous)
        return 0;
    const double local = ConvertToLocalTime(t);
    bool found = false;
    double best = 0.0;
    for (const tagKQComponent& c : m_components) {
        auto variable = ComponentSource<IKQVarDoubleToDouble>(m_hierarchy, c, IID_IKQVarDoubleToDouble);
        double key = 0.0;
        if (variable && variable->GetPreviousKey(local, &key, kKQDefaultKeyTolerance) == S_OK && (!found || key > best))
            best = key, found = true;
    }
    if (found)
        *previous = ConvertToGlobalTime(best);
    return found ? 1 : 0;
}

// Takes the smallest of the components' next keys, so stepping forward stops at the nearest key on
// any of them.
int CKQBaseAnimHierarchy::GetNextKey(double t, double* next)
{
    if (!next)
        return 0;
    const double local = ConvertToLocalTime(t);
    bool found = false;
    double best = 0.0;
    for (const tagKQComponent& c : m_components) {
        auto variable = ComponentSource<IKQVarDoubleToDouble>(m_hierarchy, c, IID_IKQVarDoubleToDouble);
        double key = 0.0;
        if (variable && variable->GetNextKey(local, &key, kKQDefaultKeyTolerance) == S_OK && (!found || key < best))
            best = key, found = true;
    }
    if (found)
        *next = ConvertToGlobalTime(KQAnimRoundToFrame(best));
    // A 0 tells the caller that no component has a later key; `next` then keeps its old content.
    return found ? 1 : 0;
}

// Applies the type to existing curves and does not create missing ones. The result is 1 as soon as
// one curve accepted it, even if others refused.
int CKQBaseAnimHierarchy::SetCurveType(unsigned int type)
{
    int done = 0;
    for (const tagKQComponent& c : m_components) {
        auto curve = ComponentSource<IKQVarDoubleToDouble2>(m_hierarchy, c, IID_IKQVarDoubleToDouble2);
        if (!curve)
            continue;
        RegisterComponentUndo(c);
        if (SUCCEEDED(curve->SetDefaultSegmentType(static_cast<LONG>(type), nullptr)))
            done = 1;
    }
    return done;
}

double CKQBaseAnimHierarchy::ConvertToLocalTime(double t)
{
    double local = t;
    // Falls back to `t`, not to `local`, because the translation works in place and a failed call
    // may have altered its argument. Without a hierarchy, local and global time are thus the same.
    if (!m_hierarchy || FAILED(KQTranslateCurrentTimelineToLocal(m_hierarchy, &local)))
        return t;
    return local;
}

// Counterpart of ConvertToLocalTime with the same fallback; the key searches use it to hand their
// result back in the caller's time.
double CKQBaseAnimHierarchy::ConvertToGlobalTime(double t)
{
    double global = t;
    if (!m_hierarchy || FAILED(KQTranslateLocalToCurrentTimeline(m_hierarchy, &global)))
        return t;
    return global;
}

// Returns 0.0 both for a real offset of zero and when no offset can be had, so the two cases look
// alike to the caller.
double CKQBaseAnimHierarchy::GetLocalGlobalTimeOffset()
{
    ComPtr<IUnknown> unknown;
    if (!m_hierarchy || FAILED(m_hierarchy->QueryInterface(IID_IUnknown, unknown.put_void())) || !unknown)
        return 0.0;
    double offset = 0.0;
    return SUCCEEDED(KQGetNodeTimelineTimeOffset(unknown.get(), offset)) ? offset : 0.0;
}

// A return of 1 says that there was a hierarchy to ask, not that the query succeeded. The callers
// in this class set the GUID to GUID_NULL beforehand for that reason.
int CKQBaseAnimHierarchy::GetEffectCLSID(GUID* clsid)
{
    if (!clsid || !m_hierarchy)
        return 0;
    m_hierarchy->GetHierarchyCLSID(clsid);
    return 1;
}

int CKQBaseAnimHierarchy::GetStringIdentifier(wchar_t* buffer, unsigned long size)
{
    // A buffer needs at least 341 characters. That exceeds the longest identifier: 38 for the GUID
    // text, 1 for the dot, 260 for the path and 1 for the terminator make 300.
    if (!buffer || size <= 340 || !m_hierarchy || m_components.empty())
        return 0;
    return GetComponentStringIdentifier(m_components.front(), buffer, size);
}

// Builds the name under which a component's curve is put on and found on the clipboard: the type
// GUID, followed by a dot and the parent's path unless the parent is the root. A parent path of
// Blur gives "{...}.Blur". Copy and paste both call this, so a change of format stops the two from
// matching.
int CKQBaseAnimHierarchy::GetComponentStringIdentifier(const tagKQComponent& component, wchar_t* buffer,
                                                       unsigned long size)
{
    if (!buffer || size < kKQGuidTextLength || !m_hierarchy)
        return 0;
    GUID type = GUID_NULL;
    // A failed type query still yields an identifier, the text of GUID_NULL, so the type part is
    // present in all cases.
    if (FAILED(m_hierarchy->GetComponentTypeID(component, &type)))
        type = GUID_NULL;
    StringFromGUID2(type, buffer, static_cast<int>(kKQGuidTextLength));
    tagKQComponent root{}, parent{};
    // From here on the buffer already holds a complete identifier, so a missing parent or a parent
    // equal to the root counts as success with the GUID alone.
    if (FAILED(m_hierarchy->GetRootComponent(&root)) || FAILED(m_hierarchy->GetParentComponent(component, &parent)) ||
        KQIsEqualComponent(parent, root))
        return 1;
    wchar_t* path = nullptr;
    if (SUCCEEDED(m_hierarchy->GetComponentNamePath(parent, root, 0, 0, 0, &path)) && path && *path) {
        std::wstring text(buffer);
        text += L'.';
        std::wstring_view name(path);
        text += name.size() > kPathLength ? name.substr(0, kPathLength - 1) : name;
        // Leaves one character for the terminator, so a short buffer gets a truncated identifier
        // instead of an overrun.
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::copy_n(text.c_str(), n, buffer);
        buffer[n] = L'\0';
    }
    // The path was allocated for the caller. CoTaskMemFree accepts null, so one call covers the
    // failed query as well.
    CoTaskMemFree(path);
    return 1;
}

// Walks the components in order and lets the first decisive one answer: an expression refuses, a
// key at t allows. Components with neither are passed over.
int CKQBaseAnimHierarchy::IsCutCopyEnabled(double t)
{
    const double local = ConvertToLocalTime(t);
    for (const tagKQComponent& c : m_components) {
        auto curve = ComponentSource<IKQVarDoubleToDouble2>(m_hierarchy, c, IID_IKQVarDoubleToDouble2);
        if (!curve)
            continue;
        if (KQAnimExpressionBits(curve.get()))
            return 0;
        if (curve->IsKeyAt(local, kKQDefaultKeyTolerance) == S_OK)
            return 1;
    }
    return 0;
}

// Adds one entry for each component with a key at t and a numeric value. The others are skipped,
// and the result is 1 if at least one entry was added.
int CKQBaseAnimHierarchy::CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    if (!data || !m_hierarchy)
        return 0;
    double local = ConvertToLocalTime(t);
    GUID effect = GUID_NULL;
    GetEffectCLSID(&effect);
    int added = 0;
    for (const tagKQComponent& c : m_components) {
        if (!(GetComponentState(c, local, 0) & KQANIMSTATE_KEY))
            continue;
        wchar_t name[kKQClipFieldLength] = {};
        GetComponentStringIdentifier(c, name, kKQClipFieldLength);
        CKQVariant value;
        double v = 0.0;
        if (FAILED(m_hierarchy->GetComponentValue(c, &local, value)) || !AsDouble(value, &v))
            continue;
        if (data->AddCurve(effect, name, KQCLIPTYPE_PropertyCurve, 1, v))
            added = 1;
    }
    return added;
}

int CKQBaseAnimHierarchy::PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int)
{
    if (!data || !data->IsCurveOnClipboard())
        return 0;
    const double local = ConvertToLocalTime(t);
    GUID effect = GUID_NULL;
    GetEffectCLSID(&effect);
    int pasted = 0;
    for (const tagKQComponent& c : m_components) {
        wchar_t name[kKQClipFieldLength] = {};
        GetComponentStringIdentifier(c, name, kKQClipFieldLength);
        double value = 0.0;
        // Each component is matched by its own identifier, so one without a counterpart on the
        // clipboard keeps its keys. SetComponentKey gets local time and registers undo for each
        // component it changes.
        if (data->GetCurveValueForPaste(effect, name, 0, &value) && SetComponentKey(c, local, value, 1) == S_OK)
            pasted = 1;
    }
    return pasted;
}

// Combines the components' curves into one summary curve. S_FALSE with a null `curve` means there
// is nothing to show, because a component has an expression or none offers a meta curve.
HRESULT CKQBaseAnimHierarchy::GetMetaCurve(IKQMetaCurve** curve)
{
    if (!curve)
        return E_POINTER;
    *curve = nullptr;
    // Checked for all components before anything is created, since one expression rules out the
    // whole summary. The time is irrelevant here, as the expression bits do not depend on it.
    for (const tagKQComponent& c : m_components)
        if (GetComponentState(c, 0.0, 1) & KQANIMSTATE_EXPRESSION)
            return S_FALSE;
    std::vector<ComPtr<IUnknown>> curves;
    for (const tagKQComponent& c : m_components)
        if (auto meta = ComponentSource<IUnknown>(m_hierarchy, c, IID_IKQMetaCurve))
            curves.push_back(std::move(meta));
    if (curves.empty())
        return S_FALSE;
    ComPtr<IKQSummaryMetaCurve> summary;
    HRESULT hr = KQCoCreateInstance(CLSID_KQSummaryMetaCurve, IID_IKQSummaryMetaCurve, summary.put_void());
    if (FAILED(hr))
        return hr;
    // SetMetaCurves needs an array of plain pointers. They are borrowed from `curves`, which must
    // therefore outlive the call.
    std::vector<IUnknown*> list;
    for (auto& c : curves)
        list.push_back(c.get());
    hr = summary->SetMetaCurves(list.data(), static_cast<ULONG>(list.size()), 0, 0);
    if (FAILED(hr))
        return hr;
    return summary->QueryInterface(IID_IKQMetaCurve, reinterpret_cast<void**>(curve));
}

// ---------------------------------------------------------------- with undo

CKQLightAnimHierarchy::CKQLightAnimHierarchy(const CKQLightAnimHierarchy& other) : CKQBaseAnimHierarchy(other)
{
    KQAnimHold(m_undo, other.m_undo);
}

CKQLightAnimHierarchy& CKQLightAnimHierarchy::operator=(const CKQLightAnimHierarchy& other)
{
    if (this != &other) {
        CKQBaseAnimHierarchy::operator=(other);
        KQAnimHold(m_undo, other.m_undo);
    }
    return *this;
}

CKQLightAnimHierarchy::~CKQLightAnimHierarchy()
{
    KQAnimHold<IKQAnimHierarchyUndo>(m_undo, nullptr);
}

// Adds a component and remembers the first non-null undo sink; sinks passed by later calls are
// ignored. When the base refuses the component, the sink is not taken either.
HRESULT CKQLightAnimHierarchy::Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                                    IKQAnimHierarchyUndo* undo)
{
    HRESULT hr = CKQBaseAnimHierarchy::Init(hierarchy, component);
    if (SUCCEEDED(hr) && !m_undo && undo)
        KQAnimHold(m_undo, undo);
    return hr;
}

// Covers the first component, the same one that GetSource and CreateSource work on. Methods that
// loop over components call RegisterComponentUndo instead.
void CKQLightAnimHierarchy::RegisterUndo()
{
    if (!m_components.empty())
        RegisterComponentUndo(m_components.front());
}

// Records one component in an undo event of its own and must run before the component is changed.
// Without a sink, or if the event cannot be opened, the edit goes on without undo.
void CKQLightAnimHierarchy::RegisterComponentUndo(const tagKQComponent& component)
{
    if (!m_undo || !m_hierarchy)
        return;
    tagKqUndoEvent* event = nullptr;
    IKQComponentHierarchy* hierarchies[] = {m_hierarchy};
    if (FAILED(m_undo->OpenEvent(1, hierarchies, &component, &event)))
        return;
    // The variants are declared outside the conditions because the name text points into them
    // while the event is being labelled.
    CKQVariant name;
    if (const wchar_t* text = NameAttribute(m_hierarchy, component, KQATTR_ShortName, name))
        m_undo->SetEventAltName(event, text);
    CKQVariant longName;
    if (const wchar_t* text = NameAttribute(m_hierarchy, component, KQATTR_LongName, longName))
        m_undo->SetEventName(event, text);
    m_undo->SetEventFlags(event, 2);
    // Each opened event has to be closed; no statement after OpenEvent returns early, so this line
    // is always reached.
    m_undo->CloseEvent(event);
}

// ---------------------------------------------------------------- with defaults

HRESULT CKQAnimHierarchy::Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                               IKQAnimHierarchyUndo* undo)
{
    HRESULT hr = CKQLightAnimHierarchy::Init(hierarchy, component, undo);
    if (FAILED(hr))
        return hr;
    // Containers answer S_FALSE for a default their definition gives.
    CKQVariant value;
    // A component without a default is no error: it gets no entry in `m_defaults`. That list can
    // be shorter than `m_components`, so it is searched by component and not by index.
    if (SUCCEEDED(hierarchy->GetComponentAttribute(component, KQATTR_DefaultValue, value)) && !value.IsEmpty())
        m_defaults.emplace_back(component, value);
    return S_OK;
}

// The first match wins if a component was added twice. The reference points into `m_defaults`, so
// do not keep it across an Init, which appends to that list.
const CKQVariant& CKQAnimHierarchy::GetComponentDefaultValue(const tagKQComponent& component)
{
    for (const auto& [c, value] : m_defaults)
        if (KQIsEqualComponent(c, component))
            return value;
    return s_vNoDefault;
}

// Adds KQANIMSTATE_ATDEFAULT to the base state for an unanimated component whose value equals its
// default. With a default of 100, a plain 100 sets the bit, while a curve with keys that happens
// to read 100 does not.
ULONG CKQAnimHierarchy::GetComponentState(const tagKQComponent& component, double localTime, int extended)
{
    ULONG state = CKQBaseAnimHierarchy::GetComponentState(component, localTime, extended);
    const CKQVariant& defaultValue = GetComponentDefaultValue(component);
    if (!(state & KQANIMSTATE_ANIMATED) && !defaultValue.IsEmpty()) {
        CKQVariant value;
        if (SUCCEEDED(m_hierarchy->GetComponentValue(component, &localTime, value)) && value == defaultValue)
            state |= KQANIMSTATE_ATDEFAULT;
    }
    return state;
}

// ---------------------------------------------------------------- through a proxy

CKQAnimProxyHierarchy::CKQAnimProxyHierarchy(const CKQAnimProxyHierarchy& other) : CKQBaseAnimHierarchy(other)
{
    KQAnimHold(m_proxy, other.m_proxy);
}

CKQAnimProxyHierarchy& CKQAnimProxyHierarchy::operator=(const CKQAnimProxyHierarchy& other)
{
    if (this != &other) {
        CKQBaseAnimHierarchy::operator=(other);
        KQAnimHold(m_proxy, other.m_proxy);
    }
    return *this;
}

CKQAnimProxyHierarchy::~CKQAnimProxyHierarchy()
{
    KQAnimHold<IKQAnimationProxy>(m_proxy, nullptr);
}

// Needs both pointers, unlike the undo variant, where the sink may be null. Each successful call
// takes over the given proxy, so the last one is used for all requests.
HRESULT CKQAnimProxyHierarchy::Init(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                                    IKQAnimationProxy* proxy)
{
    if (!hierarchy || !proxy)
        return E_INVALIDARG;
    HRESULT hr = CKQBaseAnimHierarchy::Init(hierarchy, component);
    if (SUCCEEDED(hr))
        KQAnimHold(m_proxy, proxy);
    return hr;
}

// Precondition of the proxy calls below. They pass the first component, and a non-empty list
// implies that `m_hierarchy` is set.
#define KQ_PROXY_READY() (m_proxy && !m_components.empty())

// Derived from GetStateEx, so the proxy is the single source of both; bits above the low 16 are
// lost here.
short CKQAnimProxyHierarchy::GetState(double t)
{
    return static_cast<short>(GetStateEx(t));
}

ULONG CKQAnimProxyHierarchy::GetStateEx(double t)
{
    ULONG state = 0;
    // The proxy gets `t` as it came in, whereas the key edits below convert to local time first. A
    // failed query reads as state 0, without even the bound bit.
    if (!KQ_PROXY_READY() || FAILED(m_proxy->GetState(m_hierarchy, m_components.front(), t, &state)))
        return 0;
    return state;
}

void CKQAnimProxyHierarchy::SetKeyEx(double t, tagKQAnim_SetKeyType type)
{
    if (!KQ_PROXY_READY())
        return;
    // An edit-only request is dropped unless the proxy reports a temporary value. The other types
    // go on to the same default request.
    if (type == KQANIM_SETKEY_IFEDITED && !(GetState(t) & KQANIMSTATE_TEMPVALUE))
        return;
    m_proxy->SetKey(m_hierarchy, m_components.front(), ConvertToLocalTime(t), nullptr, kKQDefaultKeyTolerance,
                    KQANIMPROXY_SETKEY_DEFAULT, 0);
}

// Here the set-key type does reach the proxy, unlike in the base class, which ignores it.
void CKQAnimProxyHierarchy::SetKeyWithValue(double t, double value, tagKQAnimProxy_SetKeyType type)
{
    if (!KQ_PROXY_READY())
        return;
    CKQVariant v(value);
    m_proxy->SetKey(m_hierarchy, m_components.front(), ConvertToLocalTime(t), v, kKQDefaultKeyTolerance, type, 0);
}

void CKQAnimProxyHierarchy::RemoveKey(double t)
{
    if (KQ_PROXY_READY())
        m_proxy->RemoveKey(m_hierarchy, m_components.front(), ConvertToLocalTime(t), kKQDefaultKeyTolerance, 0);
}

void CKQAnimProxyHierarchy::RemoveAnimation(double t)
{
    if (KQ_PROXY_READY())
        m_proxy->RemoveAnimation(m_hierarchy, m_components.front(), ConvertToLocalTime(t), 0);
}

// Common path of the four key searches. The selector picks first (1), last (2), previous (3) or
// next (4); `from` is local time and the first two pass a plain 0.0. The result is rounded to a
// frame in local time before it is converted to global time. `out` is left alone on failure.
int CKQAnimProxyHierarchy::Find(double from, int selector, double* out)
{
    if (!out || !KQ_PROXY_READY())
        return 0;
    double found = -std::numeric_limits<double>::max();
    if (FAILED(m_proxy->FindKey(m_hierarchy, m_components.front(), from, selector, kKQDefaultKeyTolerance, &found)))
        return 0;
    *out = ConvertToGlobalTime(KQAnimRoundToFrame(found));
    return 1;
}

int CKQAnimProxyHierarchy::GetFirstKey(double* t)
{
    return Find(0.0, 1, t);
}

int CKQAnimProxyHierarchy::GetLastKey(double* t)
{
    return Find(0.0, 2, t);
}

int CKQAnimProxyHierarchy::GetPrevKey(double t, double* previous)
{
    return Find(ConvertToLocalTime(t), 3, previous);
}

int CKQAnimProxyHierarchy::GetNextKey(double t, double* next)
{
    return Find(ConvertToLocalTime(t), 4, next);
}

int CKQAnimProxyHierarchy::SetCurveType(unsigned int type)
{
    return KQ_PROXY_READY() && SUCCEEDED(m_proxy->SetCurveType(m_hierarchy, m_components.front(), type, 0)) ? 1 : 0;
}

int CKQAnimProxyHierarchy::SetExpression(const wchar_t* text)
{
    return KQ_PROXY_READY() && SUCCEEDED(m_proxy->SetExpression(m_hierarchy, m_components.front(), text)) ? 1 : 0;
}

// Defines a method that forwards to the proxy method of the same name and turns its HRESULT into 1
// or 0. A new request of this shape needs one more line in the list below.
#define KQ_PROXY_REQUEST(name)                                                                                         \
    int CKQAnimProxyHierarchy::name()                                                                                  \
    {                                                                                                                  \
        return KQ_PROXY_READY() && SUCCEEDED(m_proxy->name(m_hierarchy, m_components.front())) ? 1 : 0;                \
    }
KQ_PROXY_REQUEST(OpenExprEditor)
KQ_PROXY_REQUEST(LinkWith)
KQ_PROXY_REQUEST(SetLinkedKey)
KQ_PROXY_REQUEST(ViewLinkedFcv)
KQ_PROXY_REQUEST(CopyAnimation)
KQ_PROXY_REQUEST(PasteAnimation)
KQ_PROXY_REQUEST(InspectOverride)
#undef KQ_PROXY_REQUEST

void CKQAnimProxyHierarchy::OpenBrace()
{
    // The brace interface is optional: a proxy without it makes this a no-op. CloseBrace queries
    // it again, so no pointer is kept between the two calls.
    ComPtr<IKQEditBrace> brace;
    if (m_proxy && SUCCEEDED(m_proxy->QueryInterface(IID_IKQEditBrace, brace.put_void())) && brace)
        brace->OpenBrace(0);
}

void CKQAnimProxyHierarchy::CloseBrace()
{
    ComPtr<IKQEditBrace> brace;
    if (m_proxy && SUCCEEDED(m_proxy->QueryInterface(IID_IKQEditBrace, brace.put_void())) && brace)
        brace->CloseBrace();
}

#undef KQ_PROXY_READY
