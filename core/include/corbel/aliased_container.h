// The property container of effects and filters: a container with a time
// span (start time and duration, published as properties, whose trims carry
// the bound animation curves along), a preset-name property, and the data
// aliases that name what the effect produces. Two effects whose state
// aliases agree produce the same output, so the graph can reuse what it
// rendered for one of them.
//
// A property affects execution when its capabilities have none of 0x0818
// and its classification lacks 0x0008. Those that are not animatable make
// the execution state (a digest of the class and their values); the
// animatable ones make the animation aliases (their curves, or their
// constant values).
#pragma once

#include <corbel/alias_correlator.h>
#include <corbel/base_timespan.h>
#include <corbel/property_container.h>

// {BE0494F7-64A4-4AC5-8987-D8701D43B230}: the undo event of a trim that
// leaves an animated container no duration
DEFINE_GUID(KQUNDO_TrimToNothing, 0xBE0494F7, 0x64A4, 0x4AC5, 0x89, 0x87, 0xD8, 0x70, 0x1D, 0x43, 0xB2, 0x30);

// {BDC9B0FE-9D2E-4FA7-93AE-808AE6EEABA9}
DEFINE_GUID(IID_ICompareAliases, 0xBDC9B0FE, 0x9D2E, 0x4FA7, 0x93, 0xAE, 0x80, 0x8A, 0xE6, 0xEE, 0xAB, 0xA9);

struct ICompareAliases : IUnknown {
    // Whether the other object's state aliases name the same content as this one's.
    virtual bool STDMETHODCALLTYPE CompareStateAliases(IUnknown* other) = 0;
    // Whether this object's state aliases fold into `state`.
    virtual bool STDMETHODCALLTYPE CompareStateAliases(GUID state) = 0;

    // The names the operators' face gives the same operations.
    bool CompareAliases(IUnknown* other) { return CompareStateAliases(other); }
    bool CompareAliases(GUID state) { return CompareStateAliases(state); }

protected:
    ~ICompareAliases() = default;
};

// The time span as a container owns it: the span's dirty hook answers to the
// container's own under another name, as the two differ in their result.
class CKQContainerTimespan : public CKQBaseTimespan {
public:
    void SetDirtyState(int dirty) final { SetSpanDirty(dirty); }

protected:
    virtual void SetSpanDirty(int dirty) = 0;
};

class CKQAliasedPropertyContainer : public CKQPropertyContainer, public CKQContainerTimespan, public ICompareAliases {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    CKQAliasedPropertyContainer();
    CKQAliasedPropertyContainer(const CKQAliasedPropertyContainer& other);
    ~CKQAliasedPropertyContainer() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // Re-creates the preset-name property when the stream had none.
    STDMETHODIMP Load(IStream* stream) override;
    // A change of a property that affects execution drops the cached state aliases.
    HRESULT OnPropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* sink, const KQPARAMS* params,
                              WORD capabilities, WORD classification) override;

    virtual void CorrelateExecutionState(GUID& state);
    virtual HRESULT GenerateExecutionStateBlob(CKQSimpleExecutionState& blob);
    // One alias over all time named by the execution state, folded with the
    // animation aliases.
    virtual HRESULT GenerateStateAliases(CKQDataAliasArray& aliases);
    // S_FALSE when no alias came out.
    virtual HRESULT GenerateAnimationAliases(CKQDataAliasArray& aliases);
    virtual void ReleaseStateAliases();
    virtual BOOL IsEffectDynamic();

    // ICompareAliases
    bool STDMETHODCALLTYPE CompareStateAliases(IUnknown* other) override;
    bool STDMETHODCALLTYPE CompareStateAliases(GUID state) override;

    // The time span. A start trim outside trim mode 2 moves the bound curves
    // with the content; in trim mode 2 the curves are scaled to the new
    // duration. A trim to nothing keeps the keys and the duration they were
    // laid on, so that a later trim back scales them from there, and records
    // an undo event (KQUNDO_TrimToNothing) with the undo manager that gives
    // the span back.
    HRESULT OnTrimStart(double delta) override;
    HRESULT OnTrimEnd(double delta) override;
    void PropLock() override;
    void PropUnLock() override;
    HRESULT SetVariableStartTime() override { return S_OK; }
    void SetVariableDuration() override {}
    void PropertyChanged(const GUID& property) override;

    const CKQDataAliasArray& GetStateAliasCache() const { return m_StateAliases; }

protected:
    void SetSpanDirty(int dirty) override { CKQPropertyContainer::SetDirtyState(dirty); }
    void CorrelateEntryWithAnimationAliases(CKQDataAliasArray& aliases, const CKQPropertiesMapEntry& row, ULONG index);
    void CorrelateFCurveWithAnimationAliases(double value, ULONG flag, CKQDataAliasArray& aliases);
    void CorrelateFCurveWithAnimationAliases(IKQVarDoubleToDouble* curve, CKQDataAliasArray& aliases);
    // Whether the property's curve names one content over the span: TRUE
    // when it is not animated or has no curve.
    BOOL IsCurveConstant(IKQAnimation* animation, const GUID& property, CKQTimeSpan* span);

    // Derived classes keep their state aliases here.
    CKQDataAliasArray m_StateAliases;
    double m_dCurveAliasParam = 0.0;

private:
    void AddPresetNameProperty();
    // Calls `visit(row, index, animatable)` for every value that affects execution.
    template <class Visit> void ForEachExecutionValue(Visit visit);
    HRESULT TrimAndCarryCurves(bool start, double delta);
    HRESULT AdjustCurvesAfterTrim(bool start, double delta, double oldStart, double oldDuration);
    class CTrimUndo;
    void RecordTrimToNothing(double oldStart, double oldDuration, double oldCollapsed);
    void ApplyTrimState(double start, double duration, double collapsed);
    // The state aliases folded into one identifier.
    GUID StateAliasIdentity();

    // The duration the curves were laid on before a trim to nothing; 0 when none.
    double m_dCollapsedDuration = 0.0;
};
