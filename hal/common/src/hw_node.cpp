/*
 * Ties a node's hardware resources to the connections its downstream node offers, and reports
 * latency and a Graphviz dump. PostConnect attaches the connections of the output's port to
 * resource 0 or 1 and then commits; PreDisconnect detaches them from resource 0 and commits that.
 * Both reach the downstream node through OutputHwNode, which gives null when there is no output or
 * the output is not a HWNode. GetTotalLatency caches its result in m_latency, and DumpSelf calls
 * it, so a dump can fill the cache.
 */
#include <vintrel/hw_node.h>

#include <algorithm>
#include <cstdio>

STDMETHODIMP_(void*) HWNode::ClassCast(const GUID& classId)
{
    // The pointer goes out as void* and must be exactly a HWNode*, because OutputHwNode casts it
    // straight back to that type.
    if (classId == CLSID_HWNode)
        return this;
    return ExecNode::ClassCast(classId);
}

HWNode* HWNode::OutputHwNode() const
{
    ExecNode* output = OutputNode();
    return output ? static_cast<HWNode*>(output->ClassCast(CLSID_HWNode)) : nullptr;
}

HRESULT HWNode::PostConnect()
{
    HWNode* output = OutputHwNode();
    IKQHwResource* primary = GetHwResource(0);
    if (!output || !primary)
        return E_UNEXPECTED;
    const int port = OutputNodePort();
    const int count = output->GetConnectionCount(port);
    if (count < 1)
        return E_UNEXPECTED;
    IKQHwResource* secondary = GetHwResource(1);
    int toPrimary = 0;
    int toSecondary = 0;
    for (int k = 0; k < count; ++k) {
        LONG value = 0;
        IKQHwConnection* connection = output->GetConnection(port, k, &value);
        if (!connection)
            return E_UNEXPECTED;
        HRESULT hr;
        // The value that GetConnection filled in for this k decides which of the two resources
        // gets the connection.
        if (connection->IsSecondary(value)) {
            if (!secondary)
                return E_UNEXPECTED;
            hr = secondary->Attach(connection);
            ++toSecondary;
        } else {
            hr = primary->Attach(connection);
            ++toPrimary;
        }
        if (FAILED(hr))
            return hr;
    }
    if (toPrimary == 0)
        return E_UNEXPECTED;
    // Commit comes after the whole loop, so the resource sees its full set of connections first.
    const HRESULT hr = primary->Commit();
    if (FAILED(hr) || !secondary)
        return hr;
    return toSecondary > 0 ? secondary->Commit() : E_UNEXPECTED;
}

HRESULT HWNode::PreDisconnect()
{
    IKQHwResource* primary = GetHwResource(0);
    HWNode* output = OutputHwNode();
    if (!primary || !output)
        return E_FAIL;
    const int port = OutputNodePort();
    const int count = output->GetConnectionCount(port);
    for (int k = 0; k < count; ++k) {
        LONG value = 0;
        if (IKQHwConnection* connection = output->GetConnection(port, k, &value)) {
            const HRESULT hr = primary->Detach(connection);
            if (FAILED(hr))
                return hr;
        }
    }
    return primary->CommitDetach();
}

LONG HWNode::GetTotalLatency()
{
    // Zero stands for "not computed yet", so a latency that really is zero is worked out again on
    // each call.
    if (m_latency != 0)
        return m_latency;
    LONG latency = 0;
    for (LONG i = 0; i < NumInputs(); ++i) {
        LONG value = 0;
        if (IKQHwConnection* connection = GetConnection(i, 0, &value))
            latency = std::max(latency, connection->GetTotalLatency());
    }
    if (ExecNode* output = OutputNode()) {
        // The result is the larger of the slowest input connection and the downstream latency plus
        // one: inputs at 3 with downstream 3 give 4, inputs at 6 with downstream 3 give 6.
        const LONG downstream = output->GetTotalLatency() + 1;
        if (downstream >= latency)
            latency = downstream;
    }
    m_latency = latency;
    return m_latency;
}

void HWNode::DumpSelf(std::ostream& os)
{
    ExecNode* output = OutputNode();
    if (output) {
        os << "subgraph cluster";
        KQDottyWriteAddress(os, static_cast<DottyObject*>(this));
        os << "\n{\n";
    }
    os << "    " << GetDottyNodeID() << " [label=\"" << GetDottyLabel() << "\\nLatency: " << std::dec
       << GetTotalLatency();
    if (output)
        os << "\\nDownstream port: " << std::dec << OutputNodePort();
    os << "\", shape=ellipse, style=filled, color=\"0.45 0.25 1.0\"]\n";
    char name[40];
    std::snprintf(name, sizeof name, "node%p", static_cast<void*>(static_cast<DottyObject*>(this)));
    DumpHwContents(os, name);
    // The cluster is closed before the edge is written, so the edge to the output node lies
    // outside it.
    if (output) {
        os << "    color = white\n}\n";
        os << GetDottyNodeID() << " -> " << output->GetDottyNodeID() << "[color=black, style=bold]\n";
    }
}
