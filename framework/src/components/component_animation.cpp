// The component's animatable variables: binding, keeping them in step with
// the span, the animation face by DISPID, and the execution state.
#include <pendra/component.h>

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/animation_aliases.h>
#include <corbel/data_alias.h>
#include <corbel/meta_curve.h>
#include <kestral/span.h>
#include <kestral/tolerant_number.h>

#include <limits>
#include <new>

namespace {

// OnGetState adds kStateBits for these two DISPIDs, whatever state their variables report.
constexpr DISPID kStateDispidA = 1067;
constexpr DISPID kStateDispidB = 3106;
constexpr ULONG kStateBits = 0x18000000;
// The smallest step after a time that still counts as a later key.
constexpr double kKeyEpsilon = 1e-9;

} // namespace

// ---------------------------------------------------------------- binding

BOOL COleComponentEx::FromDispidToVariable(DISPID dispid, IKqComponentVar*& variable)
{
    // Looking up with find rather than operator[] keeps a miss from adding a null entry to the
    // map, which the loops over m_mapVariables would then dereference. A missing DISPID leaves
    // variable null and returns FALSE, so callers can test either one.
    auto it = m_mapVariables.find(dispid);
    variable = it == m_mapVariables.end() ? nullptr : it->second;
    return variable != nullptr;
}

// Ties a variable to its DISPID and gives it the component's current start and duration. The map
// holds the bare pointer and takes no reference, so the variable must outlive its entry. Binding a
// second variable to the same DISPID replaces the first in the map.
HRESULT COleComponentEx::BindDispidToVariable(DISPID dispid, IKqComponentVar* variable)
{
    if (!variable)
        return E_POINTER;
    variable->SetDispID(dispid);
    m_mapVariables[dispid] = variable;
    // The notify sink is handed over only once there is content; a variable bound earlier gets its
    // start and duration here but no sink.
    if (m_pContent)
        variable->SetOwnerAnimSink(&m_xAnimNotifySink);
    double start = 0.0;
    // The variable is already in the map at this point, so a failure here is returned with the
    // variable bound but its start and duration not yet set.
    const HRESULT hr = KQTranslateLocalToCurrentTimeline(GetControllingUnknown(), &start);
    if (FAILED(hr))
        return hr;
    // S_FALSE counts as success here, but whatever was written to start is not used: the variable
    // then starts at 0.
    if (hr == S_FALSE)
        start = 0.0;
    variable->SetGlobalStart(start);
    double duration = 0.0;
    OnGetDuration(&duration);
    variable->SetDuration(duration);
    return S_OK;
}

// Works out one start offset and gives it to every bound variable. Without a timeline, or when the
// time cannot be translated, the offset stays 0 and the variables are still updated, so the method
// returns S_OK in each case.
HRESULT COleComponentEx::SetVariableStartTime()
{
    if (m_mapVariables.empty())
        return S_OK;
    // The variables count time from where the component starts on its timeline.
    double start = 0.0;
    IUnknown* timeline = nullptr;
    if (SUCCEEDED(KQFindCurrentTimeline(GetControllingUnknown(), IID_IUnknown, reinterpret_cast<void**>(&timeline))) &&
        timeline) {
        double time = 0.0;
        // Time 0 of the timeline is translated into the component's own time, and its negative is
        // the start. If 0 on the timeline comes back as -5, the component starts at 5, and 5 is
        // what the variables get.
        if (SUCCEEDED(KQNodeTranslateTime(timeline, GetControllingUnknown(), &time)))
            start = -time;
        timeline->Release();
    }
    for (auto& [dispid, variable] : m_mapVariables)
        variable->SetGlobalStart(start);
    return S_OK;
}

// Passes the component's duration to the variables in two steps: the pointers are copied under the
// property lock, and the calls are made after it is released. SetDuration therefore runs without
// the lock held, and a call that comes back into the component and changes the map does not
// disturb this loop.
void COleComponentEx::SetVariableDuration()
{
    double duration = 0.0;
    OnGetDuration(&duration);
    PropLock();
    std::vector<IKqComponentVar*> variables;
    for (auto& [dispid, variable] : m_mapVariables)
        variables.push_back(variable);
    PropUnLock();
    for (IKqComponentVar* variable : variables)
        variable->SetDuration(duration);
}

HRESULT COleComponentEx::DispUpdateGlobalOffset()
{
    return SetVariableStartTime();
}

// Fits loaded animation to a component that kept its own duration. It acts only when
// KQPERSIST_KEEPDURATION is among the flags, because otherwise the duration came from the same
// stream as the curves. The flags are passed in, since OnLoadState has already reset the member by
// the time this runs.
HRESULT COleComponentEx::AdjustAnimatedVariable(ULONG flags)
{
    if (!(flags & KQPERSIST_KEEPDURATION) || m_mapVariables.empty())
        return S_OK;
    SetVariableStartTime();
    double duration = 0.0;
    OnGetDuration(&duration);
    const int mode = m_eTrimMode == KQTRIMMODE_TRIM ? 1 : 0;
    for (auto& [dispid, variable] : m_mapVariables) {
        double own = 0.0;
        variable->GetDuration(&own);
        // The argument is the difference to make up, not the new length: with a component duration
        // of 6 and a variable of 10 it is -4, and with a variable of 4 it is 2.
        variable->TrimEnd(duration - own, mode);
    }
    return S_OK;
}

HRESULT COleComponentEx::OnOnAnimChanged(IUnknown*, DISPID dispid)
{
    return OnPropertyChange(dispid, KQCHANGE_FLAGS);
}

// One animated variable is enough for S_OK. S_FALSE is also a success code, so callers must
// compare with S_OK rather than use SUCCEEDED.
HRESULT COleComponentEx::OnArePropertiesAnimated()
{
    for (auto& [dispid, variable] : m_mapVariables)
        if (variable->IsAnimated())
            return S_OK;
    return S_FALSE;
}

HRESULT COleComponentEx::FlushAllTempValues()
{
    for (auto& [dispid, variable] : m_mapVariables)
        variable->Eval(-1.0);
    return S_OK;
}

// ---------------------------------------------------------------- keys

HRESULT COleComponentEx::OnSetKey(double time, const DISPID* dispids, const double* values, ULONG count, LONG mode)
{
    // Starting from the caller's time means that a conversion which writes nothing still leaves a
    // usable value. Its result is returned only when count is 0; otherwise the last variable's
    // result replaces it.
    double local = time;
    HRESULT hr = ConvertToLocalTime(time, &local);
    const double tolerance = GetTolerance(mode);
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(dispids[i], variable))
            return S_FALSE;
        hr = variable->SetKey(local, values[i], mode, tolerance);
        if (FAILED(hr))
            return hr;
    }
    return hr;
}

// Mirrors OnSetKey for removal, but answers an unknown DISPID with E_INVALIDARG instead of
// S_FALSE. Keys already removed from earlier variables are not put back.
HRESULT COleComponentEx::OnRemoveKey(double time, const DISPID* dispids, ULONG count, LONG mode)
{
    double local = time;
    HRESULT hr = ConvertToLocalTime(time, &local);
    const double tolerance = GetTolerance(mode);
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(dispids[i], variable))
            return E_INVALIDARG;
        hr = variable->RemoveKey(local, tolerance);
        if (FAILED(hr))
            return hr;
    }
    return hr;
}

HRESULT COleComponentEx::OnRemoveAnimation(const DISPID* dispids, ULONG count)
{
    // A failing variable does not stop the loop: the others still lose their animation and the
    // first failure is reported at the end. An unknown DISPID does stop it, and E_INVALIDARG then
    // takes the place of any failure remembered so far.
    HRESULT first = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(dispids[i], variable))
            return E_INVALIDARG;
        const HRESULT hr = variable->RemoveAnimation();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// Fills values[i] with the variable's value at the given timeline time. The result is that of the
// time conversion, so a failure code can come back even though all the values were written.
HRESULT COleComponentEx::OnEval(double time, const DISPID* dispids, double* values, ULONG count)
{
    double local = time;
    const HRESULT hr = ConvertToLocalTime(time, &local);
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(dispids[i], variable))
            return E_INVALIDARG;
        // The results are doubles, so a variable that is not a double, long or float is refused.
        // Values written for earlier entries remain in the array.
        if (!variable->IsA(KQVARTYPE_Double) && !variable->IsA(KQVARTYPE_Long) && !variable->IsA(KQVARTYPE_Float))
            return E_INVALIDARG;
        values[i] = variable->Eval(local);
    }
    return hr;
}

namespace {

// Asks each listed variable for one key and keeps the earliest or the latest:
// S_FALSE when none has one, E_INVALIDARG for a DISPID without a variable,
// and a variable's failure at once.
template <class Ask>
HRESULT PickKey(COleComponentEx& component, const DISPID* dispids, ULONG count, bool earliest, double& picked, Ask ask)
{
    bool found = false;
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        if (!component.FromDispidToVariable(dispids[i], variable))
            return E_INVALIDARG;
        double key = 0.0;
        const HRESULT hr = ask(*variable, key);
        if (FAILED(hr))
            return hr;
        // S_FALSE from ask means that the variable has no such key, and it is passed over. The
        // first key found is taken whatever its value, since picked has no meaning before that.
        // For keys 2, 5 and 3 the earliest is 2 and the latest is 5; on a tie the first one stays.
        if (hr == S_OK && (!found || (earliest ? key < picked : key > picked))) {
            picked = key;
            found = true;
        }
    }
    return found ? S_OK : S_FALSE;
}

} // namespace

// Finds the nearest later key among the listed variables. The search runs in local time and the
// answer is turned back into timeline time. The next pointer is checked only after a key was
// found, so with no key the answer is S_FALSE even when next is null.
HRESULT COleComponentEx::OnNextKey(double time, const DISPID* dispids, ULONG count, double* next, LONG mode)
{
    double local = time;
    ConvertToLocalTime(time, &local);
    const double tolerance = GetTolerance(mode);
    double key = 0.0;
    const HRESULT hr = PickKey(*this, dispids, count, true, key, [&](IKqComponentVar& variable, double& out) {
        return variable.GetNextKey(local, &out, tolerance);
    });
    if (hr != S_OK)
        return hr;
    if (!next)
        return E_POINTER;
    ConvertToTimelineTime(key, next);
    // Converting to local time and back can round the key onto the given time or just before it,
    // and a caller stepping from key to key would then stay in place. For time 2.0 and a converted
    // key of 2.0 the answer becomes 2.000000001. The negated test also replaces a NaN.
    if (!(time < *next))
        *next = time + kKeyEpsilon;
    return S_OK;
}

// The counterpart of OnNextKey: each variable reports its previous key and the latest of them
// wins, as that is the one closest to the given time.
HRESULT COleComponentEx::OnPrevKey(double time, const DISPID* dispids, ULONG count, double* prev, LONG mode)
{
    double local = time;
    ConvertToLocalTime(time, &local);
    const double tolerance = GetTolerance(mode);
    double key = 0.0;
    const HRESULT hr = PickKey(*this, dispids, count, false, key, [&](IKqComponentVar& variable, double& out) {
        return variable.GetPrevKey(local, &out, tolerance);
    });
    if (hr != S_OK)
        return hr;
    if (!prev)
        return E_POINTER;
    ConvertToTimelineTime(key, prev);
    return S_OK;
}

HRESULT COleComponentEx::OnFirstKey(const DISPID* dispids, ULONG count, double* first)
{
    double key = 0.0;
    const HRESULT hr = PickKey(*this, dispids, count, true, key,
                               [](IKqComponentVar& variable, double& out) { return variable.GetFirstKey(&out); });
    if (hr != S_OK)
        return hr;
    if (!first)
        return E_POINTER;
    // The comma drops the conversion's result, so once a key was found and first is not null the
    // method returns S_OK.
    return ConvertToTimelineTime(key, first), S_OK;
}

HRESULT COleComponentEx::OnLastKey(const DISPID* dispids, ULONG count, double* last)
{
    double key = 0.0;
    const HRESULT hr = PickKey(*this, dispids, count, false, key,
                               [](IKqComponentVar& variable, double& out) { return variable.GetLastKey(&out); });
    if (hr != S_OK)
        return hr;
    if (!last)
        return E_POINTER;
    return ConvertToTimelineTime(key, last), S_OK;
}

// Merges the states of the listed variables by OR, so a set bit says that at least one of them has
// it, not which one. A list starting with -1 asks all the bound variables and ignores the rest of
// the list.
HRESULT COleComponentEx::OnGetState(double time, const DISPID* dispids, ULONG count, ULONG* state, LONG mode)
{
    if (!state)
        return E_POINTER;
    *state = 0;
    double local = time;
    ConvertToLocalTime(time, &local);
    const double tolerance = GetTolerance(mode);
    HRESULT hr = S_OK;
    // Shared by both loops below. The bits are merged before the result is tested, so after a
    // failure *state still holds what was gathered so far. The result stays in hr for the caller
    // to return.
    auto ask = [&](DISPID dispid, IKqComponentVar& variable) {
        ULONG bits = 0;
        hr = variable.GetState(local, &bits, tolerance);
        *state |= bits;
        if (dispid == kStateDispidA || dispid == kStateDispidB)
            *state |= kStateBits;
        return SUCCEEDED(hr);
    };
    if (count > 0 && dispids && dispids[0] == -1) {
        for (auto& [dispid, variable] : m_mapVariables)
            if (!ask(dispid, *variable))
                return hr;
        return hr;
    }
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        // An unknown DISPID ends the query with S_FALSE, and *state keeps the bits of the
        // variables before it.
        if (!FromDispidToVariable(dispids[i], variable))
            return S_FALSE;
        if (!ask(dispids[i], *variable))
            return hr;
    }
    return hr;
}

HRESULT COleComponentEx::OnSetKeyRecursive()
{
    return E_NOTIMPL;
}

HRESULT COleComponentEx::OnGetFCurve(const DISPID* dispids, IUnknown** curves, ULONG count, BOOL)
{
    // All slots are cleared first, so that an early return or a failing variable leaves null
    // rather than garbage in the slots not filled. The caller can then release whatever is not
    // null.
    for (ULONG i = 0; i < count; ++i)
        curves[i] = nullptr;
    HRESULT first = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(dispids[i], variable))
            return S_FALSE;
        // A failure is remembered and the loop goes on, so the caller may get some curves together
        // with a failure code and must release those too.
        const HRESULT hr = variable->GetFCurve(IID_IFCurve, reinterpret_cast<void**>(&curves[i]), FALSE);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT COleComponentEx::OnSetCurveType(const DISPID* dispids, ULONG count, LONG type)
{
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(dispids[i], variable))
            return S_FALSE;
        variable->SetDefaultSegmentType(static_cast<int>(type));
    }
    return S_OK;
}

// Here -1 stands for all variables only when it is the single entry, unlike OnGetState, which
// looks at the first entry of a list of any length.
HRESULT COleComponentEx::OnIsAnimated(const DISPID* dispids, ULONG count)
{
    if (count == 0 || !dispids)
        return E_INVALIDARG;
    if (count == 1 && dispids[0] == -1)
        return OnArePropertiesAnimated();
    for (ULONG i = 0; i < count; ++i) {
        IKqComponentVar* variable = nullptr;
        // An unknown DISPID counts as not animated and does not end the search.
        if (FromDispidToVariable(dispids[i], variable) && variable->IsAnimated())
            return S_OK;
    }
    return S_FALSE;
}

HRESULT COleComponentEx::OnGetSource(DISPID dispid, REFIID iid, void** out, BOOL)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IKqComponentVar* variable = nullptr;
    if (!FromDispidToVariable(dispid, variable))
        return E_INVALIDARG;
    if (iid != IID_IKQMetaCurve)
        return variable->GetFCurve(iid, out, FALSE);
    // Editors see the property's animation through a meta-curve that follows
    // this component's changes; it wraps the curve there is (or none yet).
    platform::ComPtr<IKQVarDoubleToDouble2> curve;
    // Success with a null curve is accepted, for a property that has no animation yet; the
    // meta-curve is then created around null.
    HRESULT hr = variable->GetFCurve(IID_IKQVarDoubleToDouble2, curve.put_void(), FALSE);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKqPropertyTree> tree;
    hr = GetControllingUnknown()->QueryInterface(IID_IKqPropertyTree, tree.put_void());
    if (FAILED(hr))
        return hr;
    CKQOleMetaCurve* meta = nullptr;
    hr = CKQOleMetaCurve::CreateInstance(dispid, tree.get(), curve.get(), &meta);
    if (FAILED(hr))
        return hr;
    // The caller's reference comes from QueryInterface. The one from CreateInstance is dropped
    // right after, so if the query fails the meta-curve is not left behind.
    hr = meta->QueryInterface(IID_IKQMetaCurve, out);
    meta->Release();
    return hr;
}

HRESULT COleComponentEx::OnSetSource(DISPID dispid, IKQMediaNode* node)
{
    IKqComponentVar* variable = nullptr;
    if (!FromDispidToVariable(dispid, variable))
        return E_INVALIDARG;
    return variable->SetSource(node);
}

// ---------------------------------------------------------------- execution state

HRESULT COleComponentEx::OnGenerateExecutionStateBlob(CKQSimpleExecutionState& state)
{
    CLSID clsid = GUID_NULL;
    GetClassID(&clsid);
    state.StreamGUID(clsid);
    for (const KQ_PROPERTIES_MAP* map = GetKqPropertiesMap(); map; map = map->GetBaseMap()) {
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row) {
            if (!row->IsProperty())
                continue;
            const KQ_DISPATCH_ENTRY* descriptor = GetKqPropertyEntry(row->dispid);
            // Animated properties are left out because CorrelateEntryWithAnimationAliases covers
            // them. The flags come from the descriptor found through the whole chain, not from the
            // row itself.
            if (!descriptor || (descriptor->flags & (KQPROP_NOEXECSTATE | KQPROP_ANIMATED)))
                continue;
            VARIANT value;
            VariantInit(&value);
            // A property that cannot be read adds nothing, and the blob is still completed.
            // GetEntryValue needs an initialised VARIANT, because it clears the value before
            // filling it.
            if (SUCCEEDED(GetEntryValue(*row, descriptor, value)))
                state.StreamVariant(value);
            VariantClear(&value);
        }
    }
    state.FreeExtra();
    return S_OK;
}

// ---------------------------------------------------------------- data aliases

void COleComponentEx::CorrelateExecutionState(GUID& identity)
{
    CKQSimpleExecutionState state;
    OnGenerateExecutionStateBlob(state);
    CKQDataAliasCorrelator::CorrelateOutputAlias(state, identity);
}

// Joins the two halves of the component's identity: the GUID correlated from its plain state and
// the aliases of its animated properties.
HRESULT COleComponentEx::OnGenerateStateAliases(CKQDataAliasArray& aliases)
{
    GUID state = GUID_NULL;
    CorrelateExecutionState(state);
    CKQDataAliasArray animation;
    // S_FALSE means that there are no animation aliases, so anything but S_OK empties the array,
    // and a partly filled one is never combined with the state.
    if (OnGenerateAnimationAliases(animation) != S_OK)
        animation.RemoveAllAliases();
    KQMakeStateAliases(state, OnIsIntrinsicallyDynamic(), animation, aliases);
    return S_OK;
}

HRESULT COleComponentEx::OnGenerateAnimationAliases(CKQDataAliasArray& aliases)
{
    for (const KQ_PROPERTIES_MAP* map = GetKqPropertiesMap(); map; map = map->GetBaseMap())
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row)
            if (row->IsProperty())
                CorrelateEntryWithAnimationAliases(aliases, *row);
    return aliases.GetNumAliases() ? S_OK : S_FALSE;
}

// Adds the aliases of one table row. It takes the animated rows that OnGenerateExecutionStateBlob
// skips, while a row flagged KQPROP_NOEXECSTATE is left out of both.
void COleComponentEx::CorrelateEntryWithAnimationAliases(CKQDataAliasArray& aliases, const KQ_DISPATCH_ENTRY& entry)
{
    const KQ_DISPATCH_ENTRY* descriptor = GetKqPropertyEntry(entry.dispid);
    if (!descriptor || !(descriptor->flags & KQPROP_ANIMATED) || (descriptor->flags & KQPROP_NOEXECSTATE))
        return;
    IKqComponentVar* variable = nullptr;
    if (!FromDispidToVariable(entry.dispid, variable))
        return;
    if (variable->IsAnimated()) {
        IUnknown* curve = nullptr;
        if (SUCCEEDED(variable->GetFCurve(IID_IFCurve, reinterpret_cast<void**>(&curve), FALSE)) && curve) {
            CorrelateFCurveWithAnimationAliases(curve, aliases);
            curve->Release();
            return;
        }
    }
    // Reached when the variable is not animated or gives no curve. The value at time 0 then stands
    // for the property, so changing a constant changes the aliases too.
    CorrelateFCurveWithAnimationAliases(variable->Eval(0.0), aliases);
}

void COleComponentEx::CorrelateFCurveWithAnimationAliases(IUnknown* curve, CKQDataAliasArray& aliases)
{
    KQFoldCurveAliases(curve, m_dTicksPerSecond, aliases);
}

void COleComponentEx::CorrelateFCurveWithAnimationAliases(double value, CKQDataAliasArray& aliases)
{
    KQFoldConstantAliases(value, 0, aliases);
}

// Replaces combined by a new enumerator that also covers the added aliases. The caller's reference
// to the old one is released here and the caller owns the new one. With nothing to add, or when
// memory runs out, combined is left as it was.
HRESULT COleComponentEx::CombineAliases(const CKQSpan& span, CKQEnumDataAliases*& combined,
                                        const CKQDataAliasArray& added)
{
    if (added.GetNumAliases() == 0)
        return S_OK;
    auto* next = new (std::nothrow) CKQEnumDataAliases;
    if (!next)
        return E_OUTOFMEMORY;
    if (!combined) {
        // With nothing gathered yet there is nothing to merge, so the added aliases are copied as
        // they are. The cast selects the assignment of the array base.
        static_cast<CKQDataAliasArray&>(*next) = added;
    } else {
        CKQDataAliasCorrelator::CorrelateOutputAliases(span, *combined, added, 3, *next);
        combined->Release();
    }
    combined = next;
    return S_OK;
}

// A variable that is null, not animated or without a curve counts as constant, since nothing in it
// can change over time. Without a span the whole component is examined, from 0 to its duration.
BOOL COleComponentEx::IsCurveConstant(IKqComponentVar* variable, const CKQSpan* span)
{
    if (!variable || !variable->IsAnimated())
        return TRUE;
    IUnknown* curve = nullptr;
    if (FAILED(variable->GetFCurve(IID_IFCurve, reinterpret_cast<void**>(&curve), FALSE)) || !curve)
        return TRUE;
    double duration = 0.0;
    OnGetDuration(&duration);
    const CKQSpan over = span ? *span : CKQSpan(0.0, duration);
    const BOOL constant = CKQDataAliasCorrelator::IsCurveConstant(0, curve, m_dTicksPerSecond, over);
    curve->Release();
    return constant;
}
