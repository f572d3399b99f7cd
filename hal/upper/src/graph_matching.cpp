// Matching a chain attribute by attribute, in the order the converters
// depend on: compressions first, the memory domain last.
#include "graph_matching.h"

namespace fennix {
namespace {

template <class Tag> HRESULT MatchEdges(ExecNode* leaf, const std::vector<nodeMill*>& mills)
{
    for (ExecNode* node = leaf; node && node->OutputNode();) {
        ExecNode* down = node->OutputNode();
        const int port = node->OutputNodePort();
        Tag tag;
        if (!down->Match(tag, node, port)) {
            bool repaired = false;
            for (nodeMill* mill : mills)
                if (mill && (repaired = mill->Cvtr(tag, node, down, port)))
                    break;
            if (!repaired)
                return E_FAIL;
        }
        // A spliced converter was matched on this edge by its mill.
        node = down;
    }
    return S_OK;
}

} // namespace

HRESULT MatchChain(ExecNode* leaf, const std::vector<nodeMill*>& mills)
{
    if (!leaf)
        return E_POINTER;
    HRESULT hr = MatchEdges<AttrTypeColorCompression>(leaf, mills);
    if (SUCCEEDED(hr))
        hr = MatchEdges<AttrTypeAlphaCompression>(leaf, mills);
    if (SUCCEEDED(hr))
        hr = MatchEdges<AttrTypeAncillaryData>(leaf, mills);
    if (SUCCEEDED(hr))
        hr = MatchEdges<AttrTypeLookUpTable>(leaf, mills);
    if (SUCCEEDED(hr))
        hr = MatchEdges<AttrTypeColorModel>(leaf, mills);
    if (SUCCEEDED(hr))
        hr = MatchEdges<AttrTypeComponentFormat>(leaf, mills);
    if (SUCCEEDED(hr))
        hr = MatchEdges<AttrTypePixelFormat>(leaf, mills);
    if (SUCCEEDED(hr))
        hr = MatchEdges<AttrTypeDomain>(leaf, mills);
    return hr;
}

} // namespace fennix
