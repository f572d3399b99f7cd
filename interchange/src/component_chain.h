// The chain of components at a position of a timeline slot: the component
// found there, then the segment each one takes its picture or sound from.
#pragma once

#include "interface_query.h"

#include <vector>

namespace HJ {

// Appends `found` and what it resolves to, one reference each: a pulldown's
// input, an effect's first input (a time-warping effect stops with E_NOTIMPL),
// an essence group's last choice; anything else ends the chain. E_FAIL for a
// group without choices or a chain nested past `maxNesting`.
inline HRESULT AppendResolvedChain(ComponentIF* found, int maxNesting, std::vector<ComponentIF*>* chain)
{
    HRESULT hr = S_OK;
    IFPtr<ComponentIF> current(found);
    for (int depth = 0; current; ++depth) {
        if (depth > maxNesting)
            return E_FAIL;
        static_cast<UnknownIF*>(current.get())->AddRef();
        chain->push_back(current.get());
        SegmentIF* next = nullptr;
        if (auto pulldown = Ask<PulldownIF>(current.get(), IID_PulldownIF)) {
            hr = pulldown->GetInputSegment(&next);
        } else if (auto effect = Ask<OperationGroupIF>(current.get(), IID_OperationGroupIF)) {
            BOOL timeWarp = FALSE;
            if (FAILED(hr = effect->IsTimeWarp(&timeWarp)))
                return hr;
            if (timeWarp)
                return E_NOTIMPL;
            hr = effect->GetInputSegmentAt(0, &next);
        } else if (auto group = Ask<EssenceGroupIF>(current.get(), IID_EssenceGroupIF)) {
            ULONG count = 0;
            if (FAILED(hr = group->CountChoices(&count)))
                return hr;
            // A group without choices has no last choice to go on with.
            if (count == 0)
                return E_FAIL;
            hr = group->GetChoiceAt(count - 1, &next);
        } else {
            return S_OK;
        }
        if (FAILED(hr))
            return hr;
        current = next;
        if (next)
            static_cast<UnknownIF*>(next)->Release();
    }
    return S_OK;
}

} // namespace HJ
