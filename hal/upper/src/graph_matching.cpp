// Matching a chain attribute by attribute, in the order the converters
// depend on: compressions first, the memory domain last.
#include "graph_matching.h"

namespace fennix {
namespace {

// Checks one attribute along the path from `leaf` to the root. The first edge no mill can repair
// ends the walk with E_FAIL, and converters spliced in below earlier nodes stay in the chain.
HRESULT MatchEdges(AttrDispatch& dispatch, ExecNode* leaf, const std::vector<nodeMill*>& mills)
{
    for (ExecNode* node = leaf; node && node->OutputNode();) {
        // Both ends of the edge and its port are read before the match, because a splice changes
        // what OutputNode() returns. The walk can then step to the old downstream node and pass
        // over the new converter.
        ExecNode* down = node->OutputNode();
        const int port = node->OutputNodePort();
        if (!dispatch.Match(node, down, port)) {
            bool repaired = false;
            for (nodeMill* mill : mills)
                if ((repaired = dispatch.Insert(mill, node, down, port)))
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

const std::vector<AttrDispatch*>& AttrDispatchers()
{
    // Owns the dispatchers for the life of the process. The raw list below points into it, so it
    // has to be built first; statics are destroyed in reverse order, so it also goes last.
    static const auto owned = [] {
        std::vector<std::unique_ptr<AttrDispatch>> list;
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypeColorCompression>>());
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypeAlphaCompression>>());
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypeAncillaryData>>());
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypeLookUpTable>>());
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypeColorModel>>());
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypeComponentFormat>>());
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypePixelFormat>>());
        list.push_back(std::make_unique<AttrDispatchImpl<AttrTypeDomain>>());
        return list;
    }();
    static const std::vector<AttrDispatch*> list = [] {
        std::vector<AttrDispatch*> raw;
        for (const auto& d : owned)
            raw.push_back(d.get());
        return raw;
    }();
    return list;
}

HRESULT InsertConverters(ExecNode* node, bool recurse, int input, const std::vector<nodeMill*>& mills)
{
    if (!node)
        return E_POINTER;
    // A negative input means all of them: with MaxInputs() of 2, -1 gives 0 to 1, while input 1
    // gives 1 to 1. With no inputs `last` is -1 and neither loop runs.
    const int first = input < 0 ? 0 : input;
    const int last = input < 0 ? static_cast<int>(node->MaxInputs()) - 1 : input;
    if (recurse) {
        for (int i = first; i <= last; ++i) {
            if (ExecNode* up = node->InputNode(i)) {
                // Upstream nodes are finished before this node's own edges are looked at, and each
                // is asked for all its inputs whatever `input` was here.
                const HRESULT hr = InsertConverters(up, true, -1, mills);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    for (int i = first; i <= last; ++i) {
        for (AttrDispatch* dispatch : AttrDispatchers()) {
            // InputNode(i) is read afresh for each attribute, since a splice for an earlier one
            // can change what feeds this input. An unconnected input is skipped.
            for (ExecNode* at = node->InputNode(i); at && at != node;) {
                ExecNode* down = at->OutputNode();
                if (!down)
                    break;
                // Only the edge that enters `node` uses port i. An edge into a converter in
                // between uses the converter's input 0.
                const int port = down == node ? i : 0;
                if (!dispatch->Match(at, down, port)) {
                    bool repaired = false;
                    for (nodeMill* mill : mills) {
                        if ((repaired = dispatch->Insert(mill, at, down, port)))
                            break;
                    }
                    if (!repaired)
                        return E_FAIL;
                    // The walk goes on from the converter now below `at`.
                    down = at->OutputNode();
                }
                at = down;
            }
        }
    }
    // Reached only when no walk failed; an E_FAIL return leaves the node's mark as it was.
    node->AllMatched(true);
    return S_OK;
}

HRESULT MatchChain(ExecNode* leaf, const std::vector<nodeMill*>& mills)
{
    if (!leaf)
        return E_POINTER;
    // One full pass per attribute, so a converter spliced in for an earlier attribute is an
    // ordinary node of the chain in the later passes.
    for (AttrDispatch* dispatch : AttrDispatchers()) {
        const HRESULT hr = MatchEdges(*dispatch, leaf, mills);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace fennix
