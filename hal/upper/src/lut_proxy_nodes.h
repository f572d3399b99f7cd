// The LUT node, which turns the colour curve a frame carries into the one its
// consumer wants, and the proxy node, which shows a smaller working picture
// at the output's size. Both find their output buffer and run their step the
// same way; only the conversion of one frame differs.
#pragma once

#include <vintrel/buffer_accumulator.h>
#include <vintrel/exec_node.h>

class CVEMTHelper;
struct IKQLHwOutputConverter;
struct IKQLUTManager;

namespace fennix {

// {C497BF58-3ABC-42EA-B04C-55BA347568CB}
DEFINE_GUID(CLSID_LutNode, 0xC497BF58, 0x3ABC, 0x42EA, 0xB0, 0x4C, 0x55, 0xBA, 0x34, 0x75, 0x68, 0xCB);
// {A8016DAC-87E9-4F5C-A500-1FB41FB42AB3}
DEFINE_GUID(CLSID_ProxyNode, 0xA8016DAC, 0x87E9, 0x4F5C, 0xA5, 0x00, 0x1F, 0xB4, 0x1F, 0xB4, 0x2A, 0xB3);

// A LUT that nobody set yet: reported as no LUT.
// {0808C6C0-9E9E-4713-AA0D-49705FC36B03}
DEFINE_GUID(LUTID_Unset, 0x0808C6C0, 0x9E9E, 0x4713, 0xAA, 0x0D, 0x49, 0x70, 0x5F, 0xC3, 0x6B, 0x03);
// Take the LUT from the neighbouring node.
// {9FF667EC-5CE6-402A-A50B-F4ACBBEB18C5}
DEFINE_GUID(LUTID_Follow, 0x9FF667EC, 0x5CE6, 0x402A, 0xA5, 0x0B, 0xF4, 0xAC, 0xBB, 0xEB, 0x18, 0xC5);

class CFrameStepNode : public ExecNode, public CAsyncNode {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(ExecuteAsync)() override;

    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    void RegisterResources() override;
    void UnregisterResources() override;
    bool IsRunningSynchronously() override { return m_synchronous; }
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    bool ReadyToStop() override { return AccumulatorEmpty(); }
    HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Cleanup() override;
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorModel&, ExecNode* upstream, int input) override;
    bool CanProduce(AttrDomain value) override { return value == m_domain; }
    bool CanProduce(AttrPixelFormat value) override { return value == m_pixelFormat; }
    bool CanProduce(AttrComponentFormat value) override { return value == m_component; }
    bool CanProduce(AttrColorModel value) override { return value == m_model; }
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    bool IsConverter() override { return true; }

    LONG Domain() const { return m_domain; }

protected:
    CFrameStepNode(const wchar_t* name, ULONG poolClient);
    ~CFrameStepNode() override;

    // The downstream node's buffer when it lends one of this node's memory
    // domain: 1 and null when it lends none, or never again after a misfit.
    HRESULT GetDownstreamBuffer(IKQLHwBuffer** out);
    // Registers with the accumulator of the node's domain when asynchronous.
    HRESULT RegisterForDomain();
    // Describes the output as the input is, for the host domain.
    HRESULT DescribeLikeInput(IKQLHwBuffer* input, IKQLHwBuffer* output);
    virtual HRESULT ConvertFrame(IKQLHwBuffer* input, IKQLHwBuffer* output) = 0;
    virtual HRESULT CreateGpuOutput(bool asynchronous, IKQLHwBuffer** out);

    AttrComponentFormat m_component = VEMT_CT_NONE;
    AttrPixelFormat m_pixelFormat = AttrPF_Unknown;
    AttrColorModel m_model = AttrCM_Unknown;
    LONG m_domain = -1;
    bool m_registered = false;
    bool m_useDownstreamBuffers = true;
    CVEMTHelper* m_helper = nullptr;
    IKQLHwBuffer* m_prepared = nullptr;

private:
    HRESULT HandOn(IKQLHwBuffer* output, HRESULT converted, int64_t time);
    // The prepared, lent, GPU or pool buffer a step writes into.
    HRESULT FindOutputBuffer(bool asynchronous, IKQLHwBuffer** out);

    ULONG m_poolClient;
};

class CLutNode final : public CFrameStepNode {
public:
    CLutNode();

    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    void DumpDottyLabel(std::ostream& os) override;
    HRESULT Setup() override;
    using CFrameStepNode::CanProduce;
    using CFrameStepNode::GetOutput;
    using CFrameStepNode::Match;
    bool Match(AttrTypeLookUpTable&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    bool CanProduce(AttrLookUpTable value) override;
    void GetOutput(AttrLookUpTable* out) override;
    const wchar_t* DbgNameTchar() override { return L"CLutNode"; }
    bool SameConversion(ExecNode* other) override;

    // A component format of 0 follows the rendering precision.
    HRESULT Configure(const GUID& sourceLut, const GUID& destinationLut, LONG domain, AttrComponentFormat component);
    GUID SourceLut() const { return m_sourceLut; }
    GUID DestinationLut() const { return m_destinationLut; }

private:
    ~CLutNode() override;
    HRESULT ConvertFrame(IKQLHwBuffer* input, IKQLHwBuffer* output) override;

    GUID m_sourceLut = LUTID_Unset;
    GUID m_destinationLut = LUTID_Unset;
    GUID m_outputLut = LUTID_Unset;
    IKQLUTManager* m_lutManager = nullptr;
};

class CProxyNode final : public CFrameStepNode {
public:
    CProxyNode();

    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    void DumpDottyLabel(std::ostream& os) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    HRESULT Setup() override;
    using CFrameStepNode::CanProduce;
    using CFrameStepNode::GetOutput;
    using CFrameStepNode::Match;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    const wchar_t* DbgNameTchar() override { return L"CProxyNode"; }
    bool SameConversion(ExecNode*) override { return false; }

    // Keeps the lower HAL's output converter and takes the working picture's
    // format and the proxy size from the project.
    HRESULT SetProxy(IKQLHwOutputConverter* proxy);
    GUID WorkingFormat() const { return m_workingFormat; }

private:
    ~CProxyNode() override;
    HRESULT ConvertFrame(IKQLHwBuffer* input, IKQLHwBuffer* output) override;
    HRESULT CreateGpuOutput(bool asynchronous, IKQLHwBuffer** out) override;
    // The conversion in force, or 0 when frames pass untouched.
    LONG ProxyConversion();

    GUID m_workingFormat{};
    ULONG m_proxyWidth = 1;
    ULONG m_proxyHeight = 1;
    IKQLHwOutputConverter* m_proxy = nullptr;
};

} // namespace fennix
