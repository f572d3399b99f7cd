// The concrete segments of the AAF layer: sequences, selectors, essence
// groups, nested scopes, scope and source references, fillers, timecode and
// edge-code segments, source clips and pulldowns, and transitions.
#pragma once

#include "tessel/aaf/mob_objects.h"

#include <string>

class ZRKEffectDefinition;

namespace KA {

// One concrete class over one AAF interface: it answers its own interface
// before the shared ones and needs that AAF interface to be bound.
template <typename IF, const GUID& Iid, typename AAF, typename Base = Segment>
class AAFComponentWrapper : public virtual IF, public virtual Base {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == Iid) {
            *out = static_cast<IF*>(this);
            this->AddRef();
            return S_OK;
        }
        return Base::QueryInterface(iid, out);
    }
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override
    {
        if (!aafObject)
            return E_POINTER;
        HRESULT hr = aafObject->QueryInterface(AAFInterfaceID<AAF>::value, m_held.put_void());
        if (FAILED(hr)) {
            m_held.reset();
            return hr;
        }
        return Base::Initialize(aafObject, container);
    }

protected:
    // Reads one value of the held AAF object through `get` into `out`.
    template <typename Value, typename Out, typename Method> HRESULT ReadHeld(Method get, Out* out)
    {
        if (!out)
            return E_POINTER;
        if (!m_held)
            return E_UNEXPECTED;
        Value value{};
        const HRESULT hr = (m_held.get()->*get)(&value);
        if (SUCCEEDED(hr))
            *out = static_cast<Out>(value);
        return hr;
    }
    // Wraps the segment the held AAF object hands out through `get`.
    template <typename Method> HRESULT WrapHeldSegment(Method get, HJ::SegmentIF** out)
    {
        if (!out)
            return E_POINTER;
        if (!m_held)
            return E_UNEXPECTED;
        platform::ComPtr<IAAFSegment> segment;
        const HRESULT hr = (m_held.get()->*get)(segment.put());
        if (FAILED(hr))
            return hr;
        return CreateSegment(this, segment.get(), out, true);
    }

    platform::ComPtr<AAF> m_held;
};

class Sequence : public AAFComponentWrapper<HJ::SequenceIF, HJ::IID_SequenceIF, IAAFSequence> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT GetComponents(HJ::EnumComponentsIF** out) override;
    HRESULT GetComponentAt(ULONG index, HJ::ComponentIF** out) override;
    HRESULT CountComponents(ULONG* out) override;
    HRESULT AppendComponent(HJ::ComponentIF* component) override;
};

class Selector : public AAFComponentWrapper<HJ::SelectorIF, HJ::IID_SelectorIF, IAAFSelector> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT GetSelectedSegment(HJ::SegmentIF** out) override;
    HRESULT GetNumAlternateSegments(LONG* out) override;
    HRESULT GetAlternateSegments(HJ::EnumSegmentsIF** out) override;
};

class EssenceGroup : public AAFComponentWrapper<HJ::EssenceGroupIF, HJ::IID_EssenceGroupIF, IAAFEssenceGroup> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT CountChoices(ULONG* out) override;
    HRESULT GetChoiceAt(ULONG index, HJ::SegmentIF** out) override;
    HRESULT AppendChoice(HJ::SegmentIF* choice) override;
};

class NestedScope : public AAFComponentWrapper<HJ::NestedScopeIF, HJ::IID_NestedScopeIF, IAAFNestedScope> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT GetSegments(HJ::EnumSegmentsIF** out) override;
    HRESULT AppendSegment(HJ::SegmentIF* segment) override;
};

class ScopeRef : public AAFComponentWrapper<HJ::ScopeRefIF, HJ::IID_ScopeRefIF, IAAFScopeReference> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT GetRelativeScope(ULONG* out) override;
    HRESULT GetRelativeSlot(ULONG* out) override;
};

class SourceRef : public AAFComponentWrapper<HJ::SourceRefIF, HJ::IID_SourceRefIF, IAAFSourceReference> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT LookupSourceMob(HJ::MobIF** out) override;
    // Mob and slot of the reference; the start is 00:00:00:00 at the owner slot's rate.
    HRESULT GetSourcePosition(HJ::SourcePosition* out) override;
};

class Filler : public AAFComponentWrapper<HJ::FillerIF, HJ::IID_FillerIF, IAAFFiller> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT SetFxTree(const HJ::MobID& id) override;
    HRESULT GetFxTree(HJ::MobID* out) override;
};

class Timecode : public AAFComponentWrapper<HJ::TimecodeIF, HJ::IID_TimecodeIF, IAAFTimecode> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    // The start of the segment, frame-exact at the record's rate and drop setting.
    HRESULT GetTimecode(HJ::TimeCode* out) override;
};

class Edgecode : public AAFComponentWrapper<HJ::EdgecodeIF, HJ::IID_EdgecodeIF, IAAFEdgecode> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT InitializeEdgecode(IUnknown* aafObject, HJ::ContainerIF* container, const LONGLONG* length,
                               const HJ::EdgeCode& edgeCode) override;
    HRESULT GetEdgeCode(HJ::EdgeCode* out) override;
};

class Pulldown : public AAFComponentWrapper<HJ::PulldownIF, HJ::IID_PulldownIF, IAAFPulldown> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT GetInputSegment(HJ::SegmentIF** out) override;
    HRESULT GetPhaseFrame(LONG* out) override;
};

class SourceClip : public AAFComponentWrapper<HJ::SourceClipIF, HJ::IID_SourceClipIF, IAAFSourceClip> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);

    HRESULT GetLengthTimecode(int fps, HJ::TimeCode* out) override;
    bool IsPicture() override;
    bool IsSound() override;
    HRESULT GetSourcePosition(HJ::SourcePosition* out) override;
    HRESULT GetMasterMob(HJ::MasterMobIF** out) override;
    HRESULT GetPhysicalSourceMob(HJ::MobIF** out) override;
    HRESULT GetSourceTimecodes(int fps, HJ::TimeCode* start, HJ::TimeCode* end) override;
    HRESULT GetSourceRange(int fps, HJ::TimeCode* in, HJ::TimeCode* out) override;
    HRESULT GetFades(int fps, HJ::TimeCode* fadeIn, HJ::TimeCode* fadeOut) override;
    HRESULT ResolveRef(HJ::MobIF** out) override;
    HRESULT FollowReference(HJ::TimeCode* position, HJ::TimeCode* offset, HJ::TimeCode* length, HJ::MobIF** mob,
                            HJ::SourceClipIF** next) override;
    HRESULT SetFxTree(const HJ::MobID& id) override;
    HRESULT GetFxTree(HJ::MobID* out) override;
    HRESULT SetEditRate(LONG numerator, LONG denominator) override;

private:
    bool HasRateOverride() const { return !(m_rateNumerator == 1 && m_rateDenominator == 1); }
    // Follows the chain from this clip until a mob of kind `stopKind` (or of
    // `otherStopKind`) is reached, holding it in `reached`. A chain that
    // meets a mob twice or runs too deep gives an error.
    HRESULT WalkTo(LONG stopKind, LONG otherStopKind, HJ::TimeCode* position, HJ::TimeCode* offset,
                   HJ::TimeCode* length, HJ::IFPtr<HJ::MobIF>& reached, HJ::IFPtr<HJ::MobIF>* deepest);
    // The referenced AAF mob; E_FAIL for a film source.
    HRESULT ResolveAAFMob(platform::ComPtr<IAAFMob>& mob, bool* isFilm);

    LONG m_rateNumerator = 1;
    LONG m_rateDenominator = 1;
};

// An effect: its input segments, its rendered clip, which effect it is and its
// parameters, whose packed values it cuts and swaps by the effect library's
// definitions and the byte order the group was written in.
class OperationGroup
    : public AAFComponentWrapper<HJ::OperationGroupIF, HJ::IID_OperationGroupIF, IAAFOperationGroup> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    // Reads the effect's definition and the byte order of its parameters.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

    HRESULT AppendInputSegment(HJ::SegmentIF* segment) override;
    HRESULT CountInputSegments(ULONG* out) override;
    HRESULT GetRender(HJ::SourceClipIF** out) override;
    HRESULT IsTimeWarp(BOOL* out) override;
    // One-component sequences are unwrapped only below a mob of a non-zero application code.
    HRESULT GetInputSegmentAt(ULONG index, HJ::SegmentIF** out) override;

    HRESULT GetEffectNumber(LONG* out) override;
    HRESULT GetOperationDefID(GUID* out) override;
    HRESULT GetEffectName(std::wstring* out) override;
    HRESULT LookupParameter(const GUID& parameter, HJ::ParameterIF** out) override;
    HRESULT AddParameter(HJ::ParameterIF* parameter) override;
    HRESULT GetEffectID(std::wstring* out) override;
    // The text is stored as UTF-8, at most 259 bytes and a NUL.
    HRESULT SetEffectID(const wchar_t* id) override;
    HRESULT SetSelected(LONG value) override;
    HRESULT SetParamByteOrder(WORD value) override;
    HRESULT SetEnableKeyFlag(BYTE value) override;
    HRESULT SetGlobalKeyFrame() override;
    HRESULT SetLevel(HJ::Rational level) override;
    bool IsAlphaMatteKey() override;
    HRESULT GetParameters(HJ::EnumParametersIF** out) override;

    bool SwapsParameterBytes() const { return m_swapParameterBytes; }

protected:
    OperationGroup();
    ~OperationGroup() override = default;

private:
    // Adds a constant parameter of the maker's made by the owning container.
    HRESULT AddVendorParameter(const aafUID_t& parameter, const aafUID_t& type, const wchar_t* name,
                               const BYTE* value, ULONG size);
    aafUID_t EffectAUID() const;

    const ZRKEffectDefinition* m_effectDefinition = nullptr;
    bool m_swapParameterBytes = false;
};

// The process-wide map from operation-definition identifiers to effect
// numbers (0 to 286), filled once by the first operation group made.
namespace EffectNumberMap {
void Fill();
// False, and `out` untouched, for an identifier the map lacks.
bool Lookup(const GUID& operation, LONG* out);
int Count();
} // namespace EffectNumberMap

// The operation definitions the container writes for an effect number,
// registered at every open, since a file does not keep its definitions.
HRESULT RegisterEffectDefinitions(IAAFDictionary* dictionary);
// The operation definition an effect number is written with (row 0's for any number not listed).
HRESULT LookupOrRegisterOperationDef(IAAFDictionary* dictionary, LONG effect, IAAFDataDef* dataDef,
                                     IAAFOperationDef** out);

class Transition : public AAFComponentWrapper<HJ::TransitionIF, HJ::IID_TransitionIF, IAAFTransition, Component> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT GetOperationGroup(HJ::OperationGroupIF** out) override;
};

// The optional "FxTree" mob reference of a component, on its AAF object.
HRESULT SetFxTreeOf(IAAFObject* object, const HJ::MobID& id);
HRESULT GetFxTreeOf(IAAFObject* object, HJ::MobID* out);

// Defines the four edge-code extension properties on the EdgeCode class.
HRESULT RegisterEdgecodeExtensions(IAAFDictionary* dictionary);

} // namespace KA
