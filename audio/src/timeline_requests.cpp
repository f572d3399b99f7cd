/*
 * Renders a list of nodes over a span, and builds the aliases, enumerators and expressions that
 * are handed back to a caller. The functions share no state and can be called in any order. The
 * two that return an object through `out` null it first, and on success the caller owns what it
 * receives.
 */
#include "timeline_requests.h"

#include <pendra/mf_nodes.h>

#include <new>

namespace sonvar {

HRESULT RenderNodesOver(const std::vector<platform::ComPtr<IUnknown>>& nodes, const CKQTimeSpan& span)
{
    for (const platform::ComPtr<IUnknown>& node : nodes) {
        if (!node)
            continue;
        platform::ComPtr<IKqRenderData> render;
        if (FAILED(node->QueryInterface(IID_IKqRenderData, render.put_void())) || !render)
            continue;
        CKQTimeSpan covered;
        if (FAILED(MFGetNodeSpan(node.get(), covered)))
            continue;
        // Cut to the requested span: a node over 2 to 10, asked for 0 to 5, renders 2 to 5.
        covered &= span;
        if (covered.IsEmpty())
            continue;
        const tagKQTIMESPAN part = covered;
        const HRESULT hr = render->RenderData(&part);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void AliasOfState(const CKQSimpleExecutionState& state, CKQDataAliasArray& aliases)
{
    GUID content{};
    CKQDataAliasCorrelator::CorrelateOutputAlias(state, content);
    aliases.RemoveAllAliases();
    const tagKQGRAPHDATAALIAS whole{CKQSpan::Days.GetStart(), CKQSpan::Days.GetStop(), 0.0, content};
    aliases.AddAlias(whole);
}

HRESULT EnumerateAliases(const CKQDataAliasArray& aliases, const CKQSpan& span, double offset,
                         IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* within = new (std::nothrow) CKQEnumDataAliases;
    if (!within)
        return E_OUTOFMEMORY;
    // The shift is made on a copy, which leaves the caller's aliases as they were, and before the
    // cut, so `span` is measured in shifted time.
    CKQDataAliasArray moved(aliases);
    moved.OffsetAliases(offset);
    const HRESULT hr = moved.GetAliases(span, *within);
    if (FAILED(hr)) {
        within->Release();
        return hr;
    }
    *out = within;
    return S_OK;
}

HRESULT WrapExpression(IUnknown* owner, const tagKQExprType& type, IUnknown* below, IKQExpression** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQExpression* made = nullptr;
    HRESULT hr = CKQExpression::CreateInstance(owner, type, &made);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQExpression> sub;
    // A `below` that is null or no expression is not an error; the new expression then has no
    // sub-expression.
    if (below && SUCCEEDED(below->QueryInterface(IID_IKQExpression, sub.put_void())) && sub) {
        hr = made->Add(sub.get());
        if (FAILED(hr)) {
            made->Release();
            return hr;
        }
    }
    *out = made;
    return S_OK;
}

tagKQExprType ExprTypeOfWords(const ULONG* words, REFGUID type)
{
    tagKQExprType record{};
    // words[0] is not read, and the value pointer stays null. `words` must reach to index 8.
    record.pValue = nullptr;
    record.ulKind = words[1];
    record.ulProducer = words[2];
    record.ulStgOffset = words[3];
    record.ulMode = words[4];
    record.ulClass = words[5];
    record.ulFlags = words[6];
    record.ulQuality[0] = words[7];
    record.ulQuality[1] = words[8];
    record.idType = type;
    return record;
}

} // namespace sonvar
