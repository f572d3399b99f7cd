/*
 * Extends a property container with aliases, GUIDs computed from its property values, by which two
 * containers can be compared without comparing each property. Values that cannot be animated are
 * streamed into a blob and hashed; animatable ones are folded in as constants or curves, and both
 * parts meet in GenerateStateAliases. One shared walk over the properties chooses the values for
 * both parts, so its filter and order shape every alias. The rest carries animation curves along
 * when the time span is trimmed, and makes a trim to zero length undoable.
 */
#include "corbel/aliased_container.h"

#include "container_maps.h"
#include "text_format.h"

#include <corbel/animation_aliases.h>
#include <corbel/com_object.h>
#include <corbel/generic_objects.h>
#include <corbel/variables.h>
#include <kestral/tolerant_number.h>
#include <platform/module.h>

#include <corbel/undo.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// corbel's own handle, for the names of the time-span properties.
HINSTANCE CorbelModule()
{
    static int anchor;
    HMODULE module = platform::ModuleFromAddress(&anchor);
    if (module)
        FreeLibrary(module); // borrowed: the module stays loaded while its code runs
    return module;
}

// The property map below takes the address of this handle, so it has to last as long as the map
// does.
HINSTANCE g_hAliasedModule = CorbelModule();

// A property with any of these bits in its capabilities or classification takes no part in the
// execution state or the animation aliases.
constexpr WORD kNoExecutionCaps = 0x0818;
constexpr WORD kNoExecutionClass = 0x0008;

// A property value as it enters the animation aliases; undefined when its
// type has no numeric reading.
double AliasValueOf(const KQVARIANT& value)
{
    switch (value.vt) {
    case VT_I4: return static_cast<double>(value.ulVal);
    case VT_R8: return value.dblVal;
    case VT_R4: return value.fltVal;
    case VT_BOOL: return static_cast<double>(value.lVal);
    // NaN stands for "no number" throughout the alias code; CorrelateEntryWithAnimationAliases
    // starts from the same value when a property cannot be read.
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

} // namespace

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CKQAliasedPropertyContainer, CKQPropertyContainer, &g_hAliasedModule)
    KQ_PROPERTY_ENTRY(new CKQParamDef(KQPROPID_StartTime, &g_hAliasedModule, 0x8000, 0x0008, VT_R8, 562, 562, 563),
                      KQ_MEMBER_OFFSET(CKQAliasedPropertyContainer, m_dStart), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(new CKQParamDef(KQPROPID_Duration, &g_hAliasedModule, 0x8000, 0x000C, VT_R8, 564, 564, 565),
                      KQ_MEMBER_OFFSET(CKQAliasedPropertyContainer, m_dDuration), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

CKQAliasedPropertyContainer::CKQAliasedPropertyContainer()
{
    AddPresetNameProperty();
}

CKQAliasedPropertyContainer::CKQAliasedPropertyContainer(const CKQAliasedPropertyContainer& other)
    : CKQPropertyContainer(other), CKQContainerTimespan(other), m_dCurveAliasParam(other.m_dCurveAliasParam)
{
    // The name property is added anew for the copy and then given the other container's name.
    // GetValue is not const, hence the cast; SetValue is called on the base directly, past any
    // override.
    AddPresetNameProperty();
    CKQVariant name;
    if (SUCCEEDED(const_cast<CKQAliasedPropertyContainer&>(other).GetValue(KQPROPID_ObjectName, name, nullptr)))
        CKQBasePropertyContainer::SetValue(KQPROPID_ObjectName, name, nullptr, nullptr);
}

CKQAliasedPropertyContainer::~CKQAliasedPropertyContainer() = default;

// Adds the object's name as a dynamic property, empty at first. Its short and long labels are cut
// to 63 and 255 characters.
void CKQAliasedPropertyContainer::AddPresetNameProperty()
{
    const std::wstring shortName = corbel::detail::CorbelString(5).substr(0, 63);
    const std::wstring longName = corbel::detail::CorbelString(6).substr(0, 255);
    CKQVariant empty(L"", VT_BSTR);
    AddDynamicProperty(KQPROPID_ObjectName, empty.Get(), shortName.c_str(), longName.c_str(), 0x000C, 0x0008, nullptr,
                       TRUE, nullptr, nullptr);
}

STDMETHODIMP CKQAliasedPropertyContainer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Only the alias interface is answered here; everything else goes to the base. AddRef and
    // Release forward to the base as well, so all interfaces share one reference count.
    if (riid == IID_ICompareAliases) {
        *ppv = static_cast<ICompareAliases*>(this);
        AddRef();
        return S_OK;
    }
    return CKQPropertyContainer::QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CKQAliasedPropertyContainer::AddRef()
{
    return CKQPropertyContainer::AddRef();
}

STDMETHODIMP_(ULONG) CKQAliasedPropertyContainer::Release()
{
    return CKQPropertyContainer::Release();
}

STDMETHODIMP CKQAliasedPropertyContainer::Load(IStream* stream)
{
    const HRESULT hr = CKQPropertyContainer::Load(stream);
    CKQVariant name;
    // Loading can leave the container without its name property, for instance from a stream that
    // lacks it. It is then added again, empty, so that later reads and writes of the name find it.
    if (SUCCEEDED(hr) && FAILED(GetValue(KQPROPID_ObjectName, name, nullptr)))
        AddPresetNameProperty();
    return hr;
}

HRESULT CKQAliasedPropertyContainer::OnPropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* sink,
                                                       const KQPARAMS* params, WORD capabilities, WORD classification)
{
    // Cached aliases are dropped before the base handles the change, so nothing that the base call
    // sets off can still find the old ones.
    if (!(capabilities & 0x0810) && !(classification & 0x0008))
        ReleaseStateAliases();
    return CKQPropertyContainer::OnPropertyChanged(id, value, sink, params, capabilities, classification);
}

BOOL CKQAliasedPropertyContainer::IsEffectDynamic()
{
    return TRUE;
}

void CKQAliasedPropertyContainer::ReleaseStateAliases()
{
    PropLock();
    m_StateAliases.RemoveAllAliases();
    PropUnLock();
}

void CKQAliasedPropertyContainer::PropLock()
{
    CKQPropertyContainer::PropLock();
}

void CKQAliasedPropertyContainer::PropUnLock()
{
    CKQPropertyContainer::PropUnLock();
}

void CKQAliasedPropertyContainer::PropertyChanged(const GUID& property)
{
    // Capabilities 0 and classification 0x8000 share no bit with the masks tested in
    // OnPropertyChanged, so a change reported this way drops the cached aliases every time.
    OnPropertyChanged(property, nullptr, nullptr, nullptr, 0, 0x8000);
}

// Visits the values that affect the result: first the static maps, from this class down through
// its bases, then the dynamic properties. The order must stay fixed, because the blob and the
// aliases are built up in it.
template <class Visit> void CKQAliasedPropertyContainer::ForEachExecutionValue(Visit visit)
{
    const auto affects = [](const CKQPropertiesMapEntry& row) {
        return !(row.GetCapabilities() & kNoExecutionCaps) && !(row.GetClassification() & kNoExecutionClass);
    };
    const auto values = [&](const CKQPropertiesMapEntry& row) {
        if (!affects(row))
            return;
        const bool animatable = row.IsAnimatable() != FALSE;
        // A dynamic property can hold several values and is visited once for each: three values
        // give indexes 0, 1 and 2. A static one is visited once, with index 0.
        const ULONG count = row.IsDynamic() ? row.GetNbValue() : 1;
        for (ULONG index = 0; index < count; ++index)
            visit(row, index, animatable);
    };
    for (const KQPROPERTIES_MAP* map = GetPropertiesMap(); map; map = map->pBaseMap)
        for (const CKQPropertiesMapEntry* row = map->pEntries; row && row->GetKind() != 0; ++row)
            values(*row);
    // Walks a copy of the list, so a visit that adds or removes dynamic properties cannot
    // invalidate the iteration.
    const std::vector<CKQPropertiesMapEntry*> dynamic(GetDynamicList().begin(), GetDynamicList().end());
    for (const CKQPropertiesMapEntry* row : dynamic)
        values(*row);
}

HRESULT CKQAliasedPropertyContainer::GenerateExecutionStateBlob(CKQSimpleExecutionState& blob)
{
    CLSID clsid = GUID_NULL;
    if (FAILED(GetClassID(&clsid)))
        clsid = GUID_NULL;
    // The class goes in first, so that two classes with equal values still get different blobs. If
    // it cannot be read, GUID_NULL takes its place and the blob is built all the same.
    blob.StreamGUID(clsid);
    // Animatable values are left to GenerateAnimationAliases, so each value enters exactly one of
    // the two parts.
    ForEachExecutionValue([&](const CKQPropertiesMapEntry& row, ULONG index, bool animatable) {
        if (animatable)
            return;
        CKQIndexParam which(index);
        // An entry in the default values replaces the property's own value, matching the order in
        // CorrelateEntryWithAnimationAliases. A value that cannot be read adds nothing to the
        // blob.
        if (m_pDefaultValues && !m_pDefaultValues->empty()) {
            const auto found = m_pDefaultValues->find(GetAnimationMapKey(row, which, FALSE));
            if (found != m_pDefaultValues->end()) {
                blob.StreamKQVariant(found->second.value.Get());
                return;
            }
        }
        CKQVariant value;
        if (SUCCEEDED(GetEntryValue(row, index, value)))
            blob.StreamKQVariant(value.Get());
    });
    blob.FreeExtra();
    return S_OK;
}

void CKQAliasedPropertyContainer::CorrelateExecutionState(GUID& state)
{
    CKQSimpleExecutionState blob;
    GenerateExecutionStateBlob(blob);
    CKQDataAliasCorrelator::CorrelateOutputAlias(blob, state);
}

void CKQAliasedPropertyContainer::CorrelateFCurveWithAnimationAliases(double value, ULONG flag,
                                                                      CKQDataAliasArray& aliases)
{
    KQFoldConstantAliases(value, flag, aliases);
}

void CKQAliasedPropertyContainer::CorrelateFCurveWithAnimationAliases(IKQVarDoubleToDouble* curve,
                                                                      CKQDataAliasArray& aliases)
{
    KQFoldCurveAliases(curve, m_dCurveAliasParam, aliases);
}

BOOL CKQAliasedPropertyContainer::IsCurveConstant(IKQAnimation* animation, const GUID& property, CKQTimeSpan* span)
{
    // Without an animation or a source for the property nothing can vary, so the answer is TRUE.
    if (!animation || animation->IsAnimated(property) != S_OK)
        return TRUE;
    platform::ComPtr<IUnknown> source;
    if (FAILED(animation->GetSource(property, nullptr, IID_IUnknown, source.put_void())) || !source)
        return TRUE;
    // Without a span the curve is tested over CKQSpan::Huge, at one tick per second.
    const CKQSpan units =
        span ? CKQSpan(static_cast<double>(span->GetStart()), static_cast<double>(span->GetStop())) : CKQSpan::Huge;
    return CKQDataAliasCorrelator::IsCurveConstant(0, source.get(), span ? span->GetTicksPerSecond() : 1.0, units);
}

// Finds the value that counts for one animatable property and folds it in. A default value comes
// first, then the curve bound to the property, then the property's own value. Exactly one of them
// is used, so each visit folds in a single constant or curve.
void CKQAliasedPropertyContainer::CorrelateEntryWithAnimationAliases(CKQDataAliasArray& aliases,
                                                                     const CKQPropertiesMapEntry& row, ULONG index)
{
    CKQIndexParam which(index);
    const ULONG key = GetAnimationMapKey(row, which, FALSE);
    if (m_pDefaultValues && !m_pDefaultValues->empty()) {
        const auto found = m_pDefaultValues->find(key);
        if (found != m_pDefaultValues->end()) {
            CorrelateFCurveWithAnimationAliases(AliasValueOf(found->second.value.Get()), 0, aliases);
            return;
        }
    }
    if (m_pAnimationMap) {
        const auto bound = m_pAnimationMap->find(key);
        if (bound != m_pAnimationMap->end() && bound->second) {
            platform::ComPtr<IUnknown> source;
            platform::ComPtr<IKQVarDoubleToDouble2> curve;
            if (SUCCEEDED(bound->second->GetSource(IID_IUnknown, source.put())) && source &&
                SUCCEEDED(source->QueryInterface(IID_IKQVarDoubleToDouble2, curve.put_void())) && curve) {
                BOOL keyed = FALSE;
                double constant = std::numeric_limits<double>::quiet_NaN();
                // Only a curve with keys goes in as a curve. One without keys is reduced to its
                // constant value, so it is folded in the same way as a plain number.
                if (SUCCEEDED(curve->IsAnimated(&keyed)) && keyed)
                    CorrelateFCurveWithAnimationAliases(curve.get(), aliases);
                else {
                    curve->GetConstantValue(&constant);
                    CorrelateFCurveWithAnimationAliases(constant, 0, aliases);
                }
                return;
            }
        }
    }
    CKQVariant value;
    double number = std::numeric_limits<double>::quiet_NaN();
    if (SUCCEEDED(GetEntryValue(row, index, value)))
        number = AliasValueOf(value.Get());
    CorrelateFCurveWithAnimationAliases(number, 0, aliases);
}

HRESULT CKQAliasedPropertyContainer::GenerateAnimationAliases(CKQDataAliasArray& aliases)
{
    ForEachExecutionValue([&](const CKQPropertiesMapEntry& row, ULONG index, bool animatable) {
        if (animatable)
            CorrelateEntryWithAnimationAliases(aliases, row, index);
    });
    // S_FALSE tells the caller that no animatable value contributed, which is not an error.
    return aliases.GetNumAliases() ? S_OK : S_FALSE;
}

// Joins the two parts: one GUID for the fixed values and an array for the animated ones. The array
// is emptied when there is nothing to animate, and the result is S_OK either way.
HRESULT CKQAliasedPropertyContainer::GenerateStateAliases(CKQDataAliasArray& aliases)
{
    GUID state = GUID_NULL;
    CorrelateExecutionState(state);
    CKQDataAliasArray animation;
    if (GenerateAnimationAliases(animation) != S_OK)
        animation.RemoveAllAliases();
    KQMakeStateAliases(state, IsEffectDynamic(), animation, aliases);
    return S_OK;
}

// Folds the whole alias array into one GUID. It is worked out afresh on each call and does not
// read m_StateAliases.
GUID CKQAliasedPropertyContainer::StateAliasIdentity()
{
    CKQDataAliasArray aliases;
    GenerateStateAliases(aliases);
    GUID mine = GUID_NULL;
    CKQDataAliasCorrelator::CorrelateOutputAlias(aliases, mine);
    return mine;
}

bool CKQAliasedPropertyContainer::CompareStateAliases(GUID state)
{
    return StateAliasIdentity() == state;
}

bool CKQAliasedPropertyContainer::CompareStateAliases(IUnknown* other)
{
    if (!other)
        return false;
    platform::ComPtr<ICompareAliases> peer;
    if (FAILED(other->QueryInterface(IID_ICompareAliases, peer.put_void())) || !peer)
        return false;
    // Each side works out its own identity: this one sends its GUID and the peer compares that
    // with what it computes for itself.
    return peer->CompareStateAliases(StateAliasIdentity());
}

HRESULT CKQAliasedPropertyContainer::OnTrimStart(double delta)
{
    return TrimAndCarryCurves(true, delta);
}

HRESULT CKQAliasedPropertyContainer::OnTrimEnd(double delta)
{
    return TrimAndCarryCurves(false, delta);
}

HRESULT CKQAliasedPropertyContainer::TrimAndCarryCurves(bool start, double delta)
{
    if (delta == 0.0)
        return S_OK;
    double startBefore = 0.0;
    double before = 0.0;
    // Start and duration must be read before the base class trims, because afterwards the old span
    // is gone, and both the curve scale and the undo event need it.
    OnGetStartTime(&startBefore);
    OnGetDuration(&before);
    const HRESULT hr = start ? CKQContainerTimespan::OnTrimStart(delta) : CKQContainerTimespan::OnTrimEnd(delta);
    if (FAILED(hr))
        return hr;
    return AdjustCurvesAfterTrim(start, delta, startBefore, before);
}

// Fits the curves to the span after a trim. In KQTRIMMODE_TRIM they are scaled with the duration;
// in the other modes a trim at the start shifts them and a trim at the end leaves them alone.
HRESULT CKQAliasedPropertyContainer::AdjustCurvesAfterTrim(bool start, double delta, double startBefore, double before)
{
    if (!m_pAnimationMap)
        return S_OK;
    double after = 0.0;
    OnGetDuration(&after);
    tagKQTRIMMODE mode = KQTRIMMODE_TRIM;
    OnGetTrimMode(&mode);
    if (mode != KQTRIMMODE_TRIM && !start)
        return S_OK;

    // The curves first, so that no variable is called under the container lock.
    std::vector<platform::ComPtr<IKQVarDoubleToDouble>> curves;
    PropLock();
    std::vector<CKQBaseVariable*> variables;
    for (const auto& [key, variable] : *m_pAnimationMap)
        if (variable) {
            // The extra reference keeps the variable alive once the lock is released, even if the
            // map drops it meanwhile. The loop below gives it back on every pass, whether or not a
            // curve was found.
            variable->AddRef();
            variables.push_back(variable);
        }
    PropUnLock();
    for (CKQBaseVariable* variable : variables) {
        platform::ComPtr<IUnknown> source;
        platform::ComPtr<IKQVarDoubleToDouble> curve;
        if (SUCCEEDED(variable->GetSource(IID_IUnknown, source.put())) && source &&
            SUCCEEDED(source->QueryInterface(IID_IKQVarDoubleToDouble, curve.put_void())) && curve)
            curves.push_back(curve);
        variable->Release();
    }

    // IUnknown is reached through more than one base, so the cast has to name the one to go
    // through.
    IUnknown* self = static_cast<IKQProperties*>(this);
    if (mode != KQTRIMMODE_TRIM) {
        // The shift is limited to the old duration: with a duration of 10, a delta of 3 shifts by
        // -3 and a delta of 12 by -10.
        const double shift = before > delta ? -delta : -before;
        for (auto& curve : curves)
            curve->ShiftTime(shift, self);
        return S_OK;
    }
    // Trimmed to nothing: the keys stay, laid on the duration they had, so
    // that the span can be given back without losing the animation.
    if (after == 0.0) {
        // Only a span that had a length is remembered. A further trim from 0 to 0 must not
        // overwrite the duration on which the keys still lie.
        if (before > 0.0) {
            const double collapsedBefore = m_dCollapsedDuration;
            // Has to be set before the event is recorded, because RecordTrimToNothing reads it as
            // the state after the trim.
            m_dCollapsedDuration = before;
            RecordTrimToNothing(startBefore, before, collapsedBefore);
        }
        return S_OK;
    }
    double laidOn = before;
    // A span that grows again from nothing is measured against the remembered duration. Trimmed
    // from 10 to 0 and then out to 5, the curves are scaled by 5 / 10 = 0.5, whereas a plain trim
    // from 10 to 4 scales them by 0.4.
    if (laidOn <= 0.0 && m_dCollapsedDuration > 0.0)
        laidOn = m_dCollapsedDuration;
    m_dCollapsedDuration = 0.0;
    // With no earlier duration known there is nothing to scale from, and the division would be by
    // zero, so the curves stay as they are.
    if (laidOn > 0.0)
        for (auto& curve : curves)
            curve->ScaleTime(after / laidOn, self);
    return S_OK;
}

// ---------------------------------------------------------------- undo of a trim to nothing

namespace {

// The span and the duration the curves were laid on, before ([0]) and after
// ([1]) the trim.
struct TrimToNothingEvent {
    // Must stay the first member: the undo interface passes only a pointer to the header, and
    // AsTrimEvent casts it back to the whole event.
    tagKqUndoEvent header;
    double start[2];
    double duration[2];
    double collapsed[2];
};

// Size and type must both match before the cast, so another client's event gives null, which the
// callers answer with E_INVALIDARG.
TrimToNothingEvent* AsTrimEvent(tagKqUndoEvent* event)
{
    if (!event || event->cbSize != sizeof(TrimToNothingEvent) || event->type != KQUNDO_TrimToNothing)
        return nullptr;
    return reinterpret_cast<TrimToNothingEvent*>(event);
}

} // namespace

// Gives the container back the span it had before the trim, or takes it away
// again; the curves were not changed by the trim, so they are left alone.
class CKQAliasedPropertyContainer::CTrimUndo final : public CKQCOMObject, public IKqUndoClient {
public:
    // Holds a reference to the container until the client is destroyed, so an event on the undo
    // stack cannot outlive the object it restores.
    explicit CTrimUndo(CKQAliasedPropertyContainer* container) : m_container(container) { m_container->AddRef(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_IKqUndoClient) {
            *ppv = static_cast<IKqUndoClient*>(this);
            AddRef();
            return S_OK;
        }
        return CKQCOMObject::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

    STDMETHODIMP Undo(tagKqUndoEvent* event) override { return Apply(event, 0); }
    STDMETHODIMP Redo(tagKqUndoEvent* event) override { return Apply(event, 1); }
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* event) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        const TrimToNothingEvent* trim = AsTrimEvent(event);
        if (!trim)
            return E_INVALIDARG;
        // Memory for an event comes from new, here and in RecordTrimToNothing, to match the delete
        // in ReleaseEvent.
        auto* copy = new (std::nothrow) TrimToNothingEvent(*trim);
        if (!copy)
            return E_OUTOFMEMORY;
        *out = &copy->header;
        return S_OK;
    }
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override
    {
        TrimToNothingEvent* trim = AsTrimEvent(event);
        if (!trim)
            return E_INVALIDARG;
        delete trim;
        return S_OK;
    }
    STDMETHODIMP IsNecessary(tagKqUndoEvent* event) override { return AsTrimEvent(event) ? S_OK : E_INVALIDARG; }

private:
    ~CTrimUndo() override { m_container->Release(); }

    // Side 0 is the state before the trim and side 1 the state after it, the same indexes that
    // RecordTrimToNothing fills.
    HRESULT Apply(tagKqUndoEvent* event, int side)
    {
        const TrimToNothingEvent* trim = AsTrimEvent(event);
        if (!trim)
            return E_INVALIDARG;
        m_container->ApplyTrimState(trim->start[side], trim->duration[side], trim->collapsed[side]);
        return S_OK;
    }

    CKQAliasedPropertyContainer* m_container;
};

void CKQAliasedPropertyContainer::RecordTrimToNothing(double startBefore, double before, double collapsedBefore)
{
    platform::ComPtr<IKqUndoManager> manager;
    // Nothing is recorded without a manager, or while it replays events.
    if (FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, manager.put_void())) || !manager ||
        manager->IsBusy())
        return;
    auto* event = new (std::nothrow) TrimToNothingEvent{};
    if (!event)
        return;
    event->header.cbSize = sizeof(TrimToNothingEvent);
    event->header.type = KQUNDO_TrimToNothing;
    event->start[0] = startBefore;
    event->duration[0] = before;
    event->collapsed[0] = collapsedBefore;
    // The trim has already happened, so the container's present values are the ones for redo.
    OnGetStartTime(&event->start[1]);
    OnGetDuration(&event->duration[1]);
    event->collapsed[1] = m_dCollapsedDuration;
    auto* client = new (std::nothrow) CTrimUndo(this);
    if (!client) {
        delete event;
        return;
    }
    // The manager takes the event over, also when it refuses it.
    manager->AddEvent(client, &event->header);
    // Gives up this function's own reference; from here on the client lives only as long as others
    // hold it.
    client->Release();
}

void CKQAliasedPropertyContainer::ApplyTrimState(double start, double duration, double collapsed)
{
    // Uses the plain setters instead of the trim calls, which would scale the curves. For a trim
    // from 10 to 0, undo sets duration 10 and the collapsed duration from before, and redo sets 0
    // and 10, so that growing the span later still finds its scale.
    OnSetStartTime(start);
    OnSetDuration(duration);
    m_dCollapsedDuration = collapsed;
}
