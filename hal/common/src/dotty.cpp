#include <vintrel/exec_node.h>

#include <cstdint>
#include <iomanip>

std::ostream& operator<<(std::ostream& os, const LabelProxy& label)
{
    label.object->DumpDottyLabel(os);
    return os;
}

std::ostream& operator<<(std::ostream& os, const IDProxy& id)
{
    id.object->DumpDottyID(os);
    return os;
}

void KQDottyWriteAddress(std::ostream& os, const void* address)
{
    const char fill = os.fill('0');
    const auto flags = os.flags();
    os << std::hex << std::uppercase << std::setw(16) << reinterpret_cast<std::uintptr_t>(address);
    os.flags(flags);
    os.fill(fill);
}

void DottyObject::DumpDottyID(std::ostream& os) const
{
    os << "node0x";
    KQDottyWriteAddress(os, this);
}

void ExecNode::DumpSelf(std::ostream& os)
{
    os << GetDottyNodeID() << "[label=\"" << GetDottyLabel() << "\\nLatency: " << std::dec << GetTotalLatency();
    if (m_outputNode)
        os << "\\nDownstream port: " << std::dec << m_outputPort;
    os << "\", shape=ellipse, style=filled, color=\"0.35 0.15 1.0\"]\n";
    if (m_outputNode)
        os << GetDottyNodeID() << " -> " << m_outputNode->GetDottyNodeID() << "[color=black, style=bold]\n";
}

void ExecNode::DumpGraph(std::ostream& os)
{
    DumpSelf(os);
    for (LONG i = 0; i < m_connectedInputs; ++i)
        if (ExecNode* input = InputNode(i))
            input->DumpGraph(os);
}
