// The graph builder's matching of a chain: every edge from the leaf to the
// root is checked for each attribute in turn, and where the downstream node
// refuses, the mills are asked in order to splice a converter in.
#pragma once

#include <vintrel/node_mill.h>

#include <memory>
#include <vector>

namespace fennix {

// One attribute's side of converter insertion: whether an edge agrees on
// the attribute, and asking a mill for a converter on it.
class AttrDispatch {
public:
    virtual ~AttrDispatch() = default;
    virtual bool Match(ExecNode* upstream, ExecNode* downstream, int input) = 0;
    virtual bool Insert(nodeMill* mill, ExecNode* upstream, ExecNode* downstream, int input) = 0;
};

template <class Tag> class AttrDispatchImpl final : public AttrDispatch {
public:
    bool Match(ExecNode* upstream, ExecNode* downstream, int input) override
    {
        Tag tag;
        return downstream->Match(tag, upstream, input);
    }
    bool Insert(nodeMill* mill, ExecNode* upstream, ExecNode* downstream, int input) override
    {
        Tag tag;
        return mill && mill->Cvtr(tag, upstream, downstream, input);
    }
};

// The dispatchers in the order converters depend on one another:
// compressions first, the memory domain last. Built once for the process.
const std::vector<AttrDispatch*>& AttrDispatchers();

// Inserts converters above `node` for one input (or all, with -1): with
// `recurse` the upstream nodes' inputs first. For each input and each
// attribute the edges from the input node down to `node` are matched and a
// refused edge gets the first converter a mill makes; the walk goes on from
// that converter. E_FAIL when no mill repairs an edge.
HRESULT InsertConverters(ExecNode* node, bool recurse, int input, const std::vector<nodeMill*>& mills);

// S_OK when every edge matched, E_FAIL at the first edge no mill repairs
// (that edge keeps its direct connection).
HRESULT MatchChain(ExecNode* leaf, const std::vector<nodeMill*>& mills);

} // namespace fennix
