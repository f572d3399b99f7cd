// The graph builder's matching of a chain: every edge from the leaf to the
// root is checked for each attribute in turn, and where the downstream node
// refuses, the mills are asked in order to splice a converter in.
#pragma once

#include <vintrel/node_mill.h>

#include <vector>

namespace fennix {

// S_OK when every edge matched, E_FAIL at the first edge no mill repairs
// (that edge keeps its direct connection).
HRESULT MatchChain(ExecNode* leaf, const std::vector<nodeMill*>& mills);

} // namespace fennix
