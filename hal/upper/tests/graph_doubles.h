// Neighbours for the node tests: a source that offers one set of attributes
// and a sink that accepts one set and keeps what it is handed.
#pragma once

#include <vintrel/exec_node.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace graph_doubles {

// One value for each attribute type a node is asked about. The domain is held as a plain LONG and
// wrapped in AttrDomain wherever it is compared or handed out.
struct Attributes {
    AttrColorModel model;
    AttrPixelFormat pixel;
    AttrComponentFormat component;
    LONG domain;
};

// Stands at either end of a chain. Asked from downstream, it answers CanProduce by plain equality
// with m_a; asked to match, it puts the same question about m_a to the node above it.
class EndNode : public ExecNode {
public:
    EndNode(ULONG inputs, Attributes a) : ExecNode(inputs, 0), m_a(a) {}
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override
    {
        *out = nullptr;
        // A positive HRESULT passes SUCCEEDED although no buffer comes back, so a caller has to
        // look at the pointer too.
        return 1;
    }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return S_OK; }
    bool IsRunningSynchronously() override { return true; }
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    // The four Match overloads ignore the type argument and the input index, so the result depends
    // on the upstream node alone. That node must not be null.
    bool Match(AttrTypeDomain&, ExecNode* up, int) override { return up->CanProduce(AttrDomain(m_a.domain)); }
    bool Match(AttrTypePixelFormat&, ExecNode* up, int) override { return up->CanProduce(m_a.pixel); }
    bool Match(AttrTypeComponentFormat&, ExecNode* up, int) override { return up->CanProduce(m_a.component); }
    bool Match(AttrTypeColorModel&, ExecNode* up, int) override { return up->CanProduce(m_a.model); }
    bool CanProduce(AttrDomain v) override { return v == m_a.domain; }
    bool CanProduce(AttrPixelFormat v) override { return v == m_a.pixel; }
    bool CanProduce(AttrComponentFormat v) override { return v == m_a.component; }
    bool CanProduce(AttrColorModel v) override { return v == m_a.model; }
    void GetOutput(AttrDomain* out) override { *out = AttrDomain(m_a.domain); }
    void GetOutput(AttrPixelFormat* out) override { *out = m_a.pixel; }
    void GetOutput(AttrComponentFormat* out) override { *out = m_a.component; }
    void GetOutput(AttrColorModel* out) override { *out = m_a.model; }
    void DumpDottyLabel(std::ostream& os) override { os << "end"; }

protected:
    Attributes m_a;
};

// Keeps every buffer it accepts, with its time, in order.
class SinkNode final : public EndNode {
public:
    explicit SinkNode(Attributes a) : EndNode(1, a) {}
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override
    {
        // The constructor gives the node one input, so 0 is the valid index.
        if (!buffer || input != 0)
            return E_INVALIDARG;
        // This reference keeps the buffer alive for as long as it is listed; the destructor gives
        // it back.
        buffer->AddRef();
        std::lock_guard hold(m_lock);
        received.push_back({buffer, time});
        m_arrived.notify_all();
        return S_OK;
    }
    // How many buffers arrived so far.
    size_t Count()
    {
        std::lock_guard hold(m_lock);
        return received.size();
    }
    // Waits until `count` buffers arrived, at most ten seconds; true when they did.
    bool WaitFor(size_t count)
    {
        std::unique_lock hold(m_lock);
        // The predicate is tested under the lock before any wait, so buffers that arrived earlier
        // count and WaitFor(0) returns at once.
        return m_arrived.wait_for(hold, std::chrono::seconds(10), [&] { return received.size() >= count; });
    }
    ~SinkNode() override
    {
        // The list is walked without the lock, so whatever feeds the sink must have stopped before
        // it is destroyed.
        for (auto& r : received)
            r.buffer->Release();
    }
    struct Received {
        IKQLHwBuffer* buffer;
        int64_t time;
    };
    // Public for the tests to read. A direct read bypasses m_lock, so it belongs after the feeding
    // has ended; until then use Count or WaitFor.
    std::vector<Received> received;

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
};

} // namespace graph_doubles
