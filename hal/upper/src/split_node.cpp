// The split node: one input, many consumers, and the regrouping of consumers
// that begin with the same conversion.
#include "split_node.h"

#include <new>
#include <ostream>

namespace fennix {

// No reference on the owner is taken here; SplitNode::Connect takes one after it has put the
// output in its list.
CSecondaryOutput::CSecondaryOutput(SplitNode* owner, LONG index) : ExecNode(0, 0), m_owner(owner), m_index(index)
{
}

// An output has no life count of its own: holding it holds the whole split node, whose other
// outputs stay valid with it. The object itself is deleted by SplitNode, in its destructor or in
// RemoveUnusedOutputs.
STDMETHODIMP_(ULONG) CSecondaryOutput::AddRef()
{
    return m_owner->AddRef();
}

STDMETHODIMP_(ULONG) CSecondaryOutput::Release()
{
    return m_owner->Release();
}

void CSecondaryOutput::DumpDottyLabel(std::ostream& os)
{
    // The address is the owner's, the same one SplitNode prints in its own label, so the outputs
    // of one split can be matched in the graph dump. std::hex sticks to the stream, hence the
    // return to std::dec.
    os << "Split Node Output " << m_index << "\\n0x" << std::hex << reinterpret_cast<uintptr_t>(m_owner) << std::dec;
}

LONG CSecondaryOutput::GetTotalLatency()
{
    return m_owner->GetTotalLatency();
}

HRESULT CSecondaryOutput::GetOutputBuffer(IKQLHwBuffer** out)
{
    // No buffer is lent, yet 1 is a success code that FAILED does not catch, so a caller has to
    // look at the pointer as well.
    if (out)
        *out = nullptr;
    return 1;
}

bool CSecondaryOutput::IsRunningSynchronously()
{
    return m_owner->IsRunningSynchronously();
}

// A consumer sees this small node as its input, so its attribute questions arrive here and are
// passed on with the arguments unchanged.
#define TO_OWNER_MATCH(Tag)                                                                                            \
    bool CSecondaryOutput::Match(Tag& t, ExecNode* u, int i)                                                           \
    {                                                                                                                  \
        return m_owner->Match(t, u, i);                                                                                \
    }
// The question takes two hops: from here to the split node, and from there to whatever feeds the
// split node's input 0.
#define TO_OWNER_PRODUCE(Value)                                                                                        \
    bool CSecondaryOutput::CanProduce(Value v)                                                                         \
    {                                                                                                                  \
        return m_owner->CanProduce(v);                                                                                 \
    }                                                                                                                  \
    void CSecondaryOutput::GetOutput(Value* out)                                                                       \
    {                                                                                                                  \
        m_owner->GetOutput(out);                                                                                       \
    }
// An attribute type added to the header needs its entry in these lists and, for SplitNode, in the
// FROM_INPUT list below; otherwise the declared overloads have no definition.
TO_OWNER_MATCH(AttrTypeDomain)
TO_OWNER_MATCH(AttrTypeLookUpTable)
TO_OWNER_MATCH(AttrTypePixelFormat)
TO_OWNER_MATCH(AttrTypeComponentFormat)
TO_OWNER_MATCH(AttrTypeColorModel)
TO_OWNER_MATCH(AttrTypeAncillaryData)
TO_OWNER_MATCH(AttrTypeAlphaCompression)
TO_OWNER_MATCH(AttrTypeColorCompression)
TO_OWNER_PRODUCE(AttrDomain)
TO_OWNER_PRODUCE(AttrLookUpTable)
TO_OWNER_PRODUCE(AttrPixelFormat)
TO_OWNER_PRODUCE(AttrComponentFormat)
TO_OWNER_PRODUCE(AttrColorModel)
TO_OWNER_PRODUCE(AttrAncillaryData)
TO_OWNER_PRODUCE(AttrAlphaCompression)
TO_OWNER_PRODUCE(AttrColorCompression)
#undef TO_OWNER_MATCH
#undef TO_OWNER_PRODUCE

// The split node takes whatever its input node gives.
#define FROM_INPUT(Value)                                                                                              \
    bool SplitNode::CanProduce(Value v)                                                                                \
    {                                                                                                                  \
        ExecNode* input = InputNode(0);                                                                                \
        return input && input->CanProduce(v);                                                                          \
    }                                                                                                                  \
    void SplitNode::GetOutput(Value* out)                                                                              \
    {                                                                                                                  \
        if (ExecNode* input = InputNode(0))                                                                            \
            input->GetOutput(out);                                                                                     \
    }
FROM_INPUT(AttrDomain)
FROM_INPUT(AttrLookUpTable)
FROM_INPUT(AttrPixelFormat)
FROM_INPUT(AttrComponentFormat)
FROM_INPUT(AttrColorModel)
FROM_INPUT(AttrAncillaryData)
FROM_INPUT(AttrAlphaCompression)
FROM_INPUT(AttrColorCompression)
#undef FROM_INPUT

SplitNode::SplitNode() : ExecNode(1, 0)
{
}

SplitNode::~SplitNode()
{
    // Plain delete is required: Release on an output would be counted on this node, which is
    // already being destroyed.
    for (CSecondaryOutput* output : m_outputs)
        delete output;
}

STDMETHODIMP_(void*) SplitNode::ClassCast(const GUID& classId)
{
    // The pointer is returned without an added reference.
    if (classId == CLSID_SplitNode)
        return this;
    return ExecNode::ClassCast(classId);
}

void SplitNode::DumpDottyLabel(std::ostream& os)
{
    os << "Split Node\\n0x" << std::hex << reinterpret_cast<uintptr_t>(this) << std::dec;
}

ExecNode* SplitNode::OutputNode(int index) const
{
    if (index == 0)
        return OutputNode();
    // Output 1 is m_outputs[0], and so on. An index below 0 or past the last output gives null, as
    // does an existing output without a consumer, so callers cannot tell these apart.
    if (index >= 1 && static_cast<size_t>(index) <= m_outputs.size())
        return m_outputs[index - 1]->OutputNode();
    return nullptr;
}

LONG SplitNode::GetTotalLatency()
{
    // Zero means not yet computed. No method of this class clears the value, so a consumer
    // connected after the first call does not change the answer by itself.
    if (m_latency != 0)
        return m_latency;
    LONG largest = OutputNode() ? OutputNode()->GetTotalLatency() : 0;
    for (CSecondaryOutput* output : m_outputs)
        if (ExecNode* next = output->OutputNode())
            largest = std::max(largest, next->GetTotalLatency());
    // The slowest branch decides, plus a fixed 10000 for this node: branches of 30000 and 50000
    // give 60000.
    m_latency = largest + 10000;
    return m_latency;
}

HRESULT SplitNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (out)
        *out = nullptr;
    return 1;
}

// Every consumer receives the same buffer pointer, each on its own input port; no copy is made
// here. Output 0 goes first, then the secondary outputs in list order. The first failure ends the
// call, so consumers after it do not see this frame.
HRESULT SplitNode::AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t time)
{
    if (ExecNode* next = OutputNode())
        if (const HRESULT hr = next->AcceptBuffer(buffer, OutputNodePort(), time); FAILED(hr))
            return hr;
    for (CSecondaryOutput* output : m_outputs)
        if (ExecNode* next = output->OutputNode())
            if (const HRESULT hr = next->AcceptBuffer(buffer, output->OutputNodePort(), time); FAILED(hr))
                return hr;
    return 0;
}

bool SplitNode::IsRunningSynchronously()
{
    ExecNode* input = InputNode(0);
    return input && input->IsRunningSynchronously();
}

HRESULT SplitNode::Connect(int outputIndex, ExecNode* downstream, int input)
{
    // Output 0 and existing secondary outputs are linked in place. Any other index, such as -1,
    // appends a new output at the end of the list: with two secondary outputs, index 7 creates
    // output 3.
    if (outputIndex == 0)
        return ::Connect(this, downstream, input);
    if (outputIndex >= 1 && static_cast<size_t>(outputIndex) <= m_outputs.size())
        return ::Connect(m_outputs[outputIndex - 1], downstream, input);
    auto* output = new (std::nothrow) CSecondaryOutput(this, static_cast<LONG>(m_outputs.size()));
    if (!output)
        return E_OUTOFMEMORY;
    m_outputs.push_back(output);
    // This reference stands for the new output and is the one RemoveUnusedOutputs gives back when
    // it deletes it.
    AddRef();
    return ::Connect(output, downstream, input);
}

HRESULT SplitNode::Prepare()
{
    if (m_prepared)
        return 0;
    const HRESULT hr = MergeConversions();
    // The flag is set on success only, so a failed regrouping is tried again at the next call.
    if (SUCCEEDED(hr))
        m_prepared = true;
    return hr;
}

void SplitNode::RemoveUnusedOutputs()
{
    for (size_t i = 0; i < m_outputs.size();) {
        if (m_outputs[i]->OutputNode()) {
            ++i;
            continue;
        }
        // Erasing moves the later outputs down one place, so i stays where it is and their output
        // numbers drop by one. The Release returns the reference taken in Connect; the caller
        // needs a reference of its own, since the loop goes on using this node.
        delete m_outputs[i];
        m_outputs.erase(m_outputs.begin() + static_cast<std::ptrdiff_t>(i));
        Release();
    }
}

HRESULT SplitNode::MergeConversions()
{
    // With output 0 alone there is nothing to compare.
    if (m_outputs.empty())
        return 0;
    // Counts output 0 as well, so i and j are output numbers as OutputNode takes them, not
    // positions in m_outputs.
    const int count = static_cast<int>(m_outputs.size()) + 1;
    int first = -1;
    std::vector<int> same;
    for (int i = 0; i < count && first < 0; ++i) {
        ExecNode* converter = OutputNode(i);
        if (!converter || !converter->IsConverter())
            continue;
        same.clear();
        // Only later outputs are compared, so every number in same is at least 1 and names a
        // secondary output; output 0 is never the one taken away.
        for (int j = i + 1; j < count; ++j) {
            ExecNode* other = OutputNode(j);
            if (other && other->IsConverter() && converter->SameConversion(other))
                same.push_back(j);
        }
        if (!same.empty())
            first = i;
    }
    if (first < 0)
        return 0;

    auto* split = new (std::nothrow) SplitNode;
    if (!split)
        return E_UNEXPECTED;
    ExecNode* converter = OutputNode(first);
    ExecNode* consumer = converter->OutputNode();
    const LONG port = converter->OutputNodePort();
    // Tested before any link is changed, so this failure leaves the graph as it was; the new split
    // node is dropped.
    if (!consumer) {
        split->Release();
        return E_UNEXPECTED;
    }
    // The old link is cut first, because the converter has one output, which now has to lead to
    // the new split node.
    consumer->DisconnectAtInput(port);
    ::Connect(converter, split, 0);
    split->Connect(0, consumer, port);
    // The new split node lives in the graph behind the kept converter.
    for (int j : same) {
        // The numbers in same stay valid throughout this loop because nothing is erased from
        // m_outputs until RemoveUnusedOutputs runs after it.
        ExecNode* other = OutputNode(j);
        ExecNode* next = other->OutputNode();
        const LONG nextPort = other->OutputNodePort();
        if (!next)
            return E_UNEXPECTED;
        next->DisconnectAtInput(nextPort);
        // The consumer moves behind the kept converter, on the port it had before; -1 asks for a
        // fresh output. The duplicate converter is then cut from this node and released, leaving
        // its secondary output without a consumer.
        split->Connect(-1, next, nextPort);
        other->DisconnectAtInput(0);
        other->Release();
    }
    // The moved consumers may themselves begin with equal conversions, so the new split node is
    // regrouped too, and so on down the graph.
    HRESULT hr = split->Prepare();
    if (SUCCEEDED(hr)) {
        RemoveUnusedOutputs();
        // One pass handles one group. Conversions A, B, A, B become A, B, B after the first pass
        // and A, B after the second; the third finds no pair and ends. Each pass removes at least
        // one secondary output, which bounds the recursion.
        hr = MergeConversions();
    }
    return hr;
}

} // namespace fennix
