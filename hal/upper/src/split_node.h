// A node that hands every frame it accepts to several consumers: output 0 is
// its own, each further output a small node that its consumer sees as input.
#pragma once

#include <vintrel/exec_node.h>

#include <vector>

namespace fennix {

// {3B43FE79-E3D9-4C4C-9291-7D3AC36F978D}
DEFINE_GUID(CLSID_SplitNode, 0x3B43FE79, 0xE3D9, 0x4C4C, 0x92, 0x91, 0x7D, 0x3A, 0xC3, 0x6F, 0x97, 0x8D);

class SplitNode;

// Stands in for the split node towards one extra consumer. A node has a single downstream link, so
// each consumer beyond the first needs a node of its own to hang from. It keeps no state about
// frames or formats and asks the owner instead.
class CSecondaryOutput final : public ExecNode {
public:
    CSecondaryOutput(SplitNode* owner, LONG index);
    // Public because SplitNode deletes its outputs directly.
    ~CSecondaryOutput() override = default;

    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    void DumpDottyLabel(std::ostream& os) override;
    LONG GetTotalLatency() override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    bool IsRunningSynchronously() override;
    // Nothing to do: SplitNode::AcceptBuffer calls the consumer behind this output itself, without
    // passing through this node.
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return 0; }
    bool Match(AttrTypeDomain& t, ExecNode* u, int i) override;
    bool Match(AttrTypeLookUpTable& t, ExecNode* u, int i) override;
    bool Match(AttrTypePixelFormat& t, ExecNode* u, int i) override;
    bool Match(AttrTypeComponentFormat& t, ExecNode* u, int i) override;
    bool Match(AttrTypeColorModel& t, ExecNode* u, int i) override;
    bool Match(AttrTypeAncillaryData& t, ExecNode* u, int i) override;
    bool Match(AttrTypeAlphaCompression& t, ExecNode* u, int i) override;
    bool Match(AttrTypeColorCompression& t, ExecNode* u, int i) override;
    bool CanProduce(AttrDomain v) override;
    bool CanProduce(AttrLookUpTable v) override;
    bool CanProduce(AttrPixelFormat v) override;
    bool CanProduce(AttrComponentFormat v) override;
    bool CanProduce(AttrColorModel v) override;
    bool CanProduce(AttrAncillaryData v) override;
    bool CanProduce(AttrAlphaCompression v) override;
    bool CanProduce(AttrColorCompression v) override;
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrLookUpTable* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAncillaryData* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;

private:
    // A plain pointer, valid because the owner deletes its outputs before it goes away itself.
    SplitNode* m_owner;
    // Position in the owner's list at creation, from 0, so output 1 carries 0. It is used for the
    // dump label only and is not renumbered when earlier outputs are removed.
    LONG m_index;
};

// Frames are pushed down through AcceptBuffer to all consumers, while questions about formats
// travel up to the input node. Call Prepare once the consumers are connected, as it rearranges the
// graph behind them.
class SplitNode final : public ExecNode {
public:
    SplitNode();

    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    void DumpDottyLabel(std::ostream& os) override;
    // The using declaration below keeps the overload without arguments visible, which this
    // override would otherwise hide; that one returns output 0's consumer.
    ExecNode* OutputNode(int index) const override;
    using ExecNode::OutputNode;
    LONG GetTotalLatency() override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    bool IsRunningSynchronously() override;
    // No work of its own per frame, as the forwarding happens when the input hands over its
    // buffer.
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return 0; }
    HRESULT Cleanup() override { return 0; }
    // These accept without looking at their arguments, so the node adds no demand of its own; what
    // it can really deliver is answered by CanProduce.
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeLookUpTable&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeComponentFormat&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeColorModel&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeAncillaryData&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeAlphaCompression&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeColorCompression&, ExecNode*, int) override { return true; }
    // False for any value while no input is connected.
    bool CanProduce(AttrDomain v) override;
    bool CanProduce(AttrLookUpTable v) override;
    bool CanProduce(AttrPixelFormat v) override;
    bool CanProduce(AttrComponentFormat v) override;
    bool CanProduce(AttrColorModel v) override;
    bool CanProduce(AttrAncillaryData v) override;
    bool CanProduce(AttrAlphaCompression v) override;
    bool CanProduce(AttrColorCompression v) override;
    // Without an input these leave *out untouched, so the caller should set it beforehand.
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrLookUpTable* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAncillaryData* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"SplitNode"; }
    HRESULT Connect(int outputIndex, ExecNode* downstream, int input) override;

    // Regroups consumers that start with the same conversion, once.
    HRESULT Prepare();
    // Drops the secondary outputs that lead nowhere.
    void RemoveUnusedOutputs();
    // Leaves out output 0: three connected consumers normally give 2.
    size_t SecondaryCount() const { return m_outputs.size(); }

private:
    // Private, so that outside code ends the node's life through Release, not delete.
    ~SplitNode() override;
    // Regroups one set of equal conversions, then calls itself until none is left.
    HRESULT MergeConversions();

    // Owned. Entry k is output k + 1, and each entry accounts for one reference on this node.
    std::vector<CSecondaryOutput*> m_outputs;
    // Once true it stays true, so outputs connected later are not regrouped.
    bool m_prepared = false;
};

} // namespace fennix
