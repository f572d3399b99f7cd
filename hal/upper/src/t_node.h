// The T-node: one input, two outputs. Every frame goes to one output as it
// came and, converted into the other output's memory, to the other; the
// second output is a small node its consumer sees as its input.
#pragma once

#include <vintrel/buffer_accumulator.h>
#include <vintrel/exec_node.h>

namespace fennix {

// Lets one graph node feed two consumers by carrying its second output as an embedded ExecNode
// that points back to it. Format negotiation uses three overload sets, one to match, one to ask
// what can be produced and one to report the output, and the embedded node repeats them so that
// its consumer can negotiate as with any other node. What is offered comes from one of two
// attribute sets, a matched one and a preset one. Both outputs share the lifetime of the one
// object.
class TNode;

class TNode final : public ExecNode, public CAsyncNode {
public:
    // Output 1 as its consumer sees it: everything is asked of the owner.
    class COutput final : public ExecNode {
    public:
        // The owner is kept as a plain pointer without a reference. This object is a member of
        // that owner, so a counted reference would keep the owner alive for ever.
        explicit COutput(TNode* owner) : ExecNode(0, 0), m_owner(owner) {}
        ~COutput() override = default;

        // Counting is overridden because this object has no allocation of its own: it must never
        // be deleted separately, only destroyed as part of the TNode that contains it.
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        void DumpDottyLabel(std::ostream& os) override;
        HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
        bool IsRunningSynchronously() override;
        // Succeeds without touching a frame, so a graph walk that executes this node as well does
        // no work twice.
        HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return S_OK; }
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
        TNode* m_owner;
    };

    TNode();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(ExecuteAsync)() override;

    void DumpDottyLabel(std::ostream& os) override;
    ExecNode* OutputNode(int outputIndex) const override;
    ExecNode* OutputNode() const override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    bool IsRunningSynchronously() override { return m_synchronous; }
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    // The node may stop only once its accumulator holds nothing more.
    bool ReadyToStop() override { return AccumulatorEmpty(); }
    HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Setup() override;
    HRESULT Cleanup() override;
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
    const wchar_t* DbgNameTchar() override { return L"TNode"; }
    HRESULT Connect(int outputIndex, ExecNode* downstream, int input) override;

    // What the node offers while it has no input.
    void SetPreset(AttrColorModel model, AttrComponentFormat component, AttrPixelFormat pixel, const GUID& lut,
                   LONG domain);
    // Hands out a pointer into this node without adding a reference, so it is valid only while the
    // node lives.
    COutput* SecondOutput() { return &m_second; }

private:
    // Declared ahead of its definition because the signatures below already name it.
    struct Attributes;
    // Private, so a TNode can be neither a local variable nor deleted by a caller; it has to be
    // created with new and given up through Release.
    ~TNode() override;
    // The matched set while there is an input, else the preset one.
    const Attributes& Current() const;
    // The node the downstream matching goes through.
    ExecNode* MatchingOutput() const;
    // The pointer to member selects which attribute a match concerns, so one body can serve
    // several Match overloads: passing &Attributes::domain, for instance, makes Value AttrDomain.
    template <class Tag, class Value>
    bool MatchThrough(Tag& tag, ExecNode* upstream, int input, Value Attributes::*field);

    // Ancillary data has Match, CanProduce and GetOutput overloads but no field here, so neither
    // the matched nor the preset set can carry it.
    struct Attributes {
        AttrLookUpTable lut;
        AttrComponentFormat component;
        AttrPixelFormat pixel;
        AttrColorModel model;
        AttrColorCompression colour;
        AttrAlphaCompression alpha;
        AttrDomain domain;
    };
    static Attributes Defaults();

    COutput m_second;
    bool m_output1Matching = false;
    Attributes m_matched;
    Attributes m_preset;
    GUID m_currentImageFormat{};
};

} // namespace fennix
