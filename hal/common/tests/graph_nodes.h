// Small nodes for the graph tests: a plain node whose operations record what
// the graph asked of them.
#pragma once

#include <vintrel/exec_node.h>

#include <string>

// Accepts every domain and pixel format, so wiring tests never fail on matching. The using
// declarations keep the base class overloads visible, which the overrides would otherwise hide.
class PlainNode : public ExecNode {
public:
    explicit PlainNode(ULONG inputs, std::string label = "plain", HRESULT setupResult = S_OK)
        : ExecNode(inputs, 0), m_label(std::move(label)), m_setupResult(setupResult)
    {
    }
    HRESULT GetOutputBuffer(IKQLHwBuffer**) override { return S_FALSE; }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return S_OK; }
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    using ExecNode::CanProduce;
    bool CanProduce(AttrDomain) override { return true; }
    bool CanProduce(AttrPixelFormat) override { return true; }
    void DumpDottyLabel(std::ostream& os) override { os << m_label; }
    HRESULT Setup() override
    {
        ++setups;
        return m_setupResult;
    }
    // Returns the result given at construction, not the base class's, so a node built with E_FAIL
    // fails in both Setup and Cleanup. The base call is still needed to let go of held buffers.
    HRESULT Cleanup() override
    {
        ++cleanups;
        ExecNode::Cleanup();
        return m_setupResult;
    }
    void Consume(int input, IKQLHwBuffer** out) { ConsumeBuffer(input, 0, out); }

    int setups = 0;
    int cleanups = 0;

private:
    std::string m_label;
    HRESULT m_setupResult;
};
