// An effect of an OMF composition: its inputs, name, identifier and whether it
// warps time. Read only; OMF 1 files keep the inputs as tracks, OMF 2 files as
// effect slots.
#pragma once

#include "tessel/omf/components.h"

#include <string>

namespace KO {

class OperationGroup : public virtual HJ::OperationGroupIF, public virtual Segment {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Binds the effect and reads its definition.
    HRESULT Initialize(IUnknown* wrapper, HJ::ContainerIF* container) override;

    HRESULT AppendInputSegment(HJ::SegmentIF* segment) override;
    HRESULT CountInputSegments(ULONG* out) override;
    // Index 0 is the first input.
    HRESULT GetInputSegmentAt(ULONG index, HJ::SegmentIF** out) override;
    HRESULT IsTimeWarp(BOOL* out) override;
    // The definition's name and its unique identifier text; E_FAIL when the toolkit cannot tell.
    HRESULT GetEffectName(std::wstring* out) override;
    HRESULT GetEffectID(std::wstring* out) override;
    bool IsAlphaMatteKey() override { return false; }

protected:
    OperationGroup() = default;
    ~OperationGroup() override = default;

private:
    omfEDefObj_t m_effectDefObject = nullptr;
};

} // namespace KO
