// The node the mills insert where two neighbours disagree on pixel layout,
// component format, colour model or memory domain: it takes what its
// upstream node delivers and makes what its downstream node asks for.
#pragma once

#include "node_domains.h"

#include <vintrel/buffer_accumulator.h>
#include <vintrel/exec_node.h>

class CVEMTHelper;

namespace fennix {

// {1F4173B1-346E-4013-945E-87BEED6CFF8F}
DEFINE_GUID(CLSID_FormatConverter, 0x1F4173B1, 0x346E, 0x4013, 0x94, 0x5E, 0x87, 0xBE, 0xED, 0x6C, 0xFF, 0x8F);
// {AA28125F-6711-46B6-90B5-D7B71A7FAE04}
DEFINE_GUID(CLSID_DecoderNode, 0xAA28125F, 0x6711, 0x46B6, 0x90, 0xB5, 0xD7, 0xB7, 0x1A, 0x7F, 0xAE, 0x04);

class CFormatConverter final : public ExecNode, public CAsyncNode {
public:
    CFormatConverter();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    STDMETHOD(ExecuteAsync)() override;

    void DumpDottyLabel(std::ostream& os) override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    void RegisterResources() override;
    void UnregisterResources() override;
    bool IsRunningSynchronously() override { return m_synchronous; }
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    bool ReadyToStop() override { return AccumulatorEmpty(); }
    HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Setup() override;
    HRESULT Cleanup() override;
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorModel&, ExecNode* upstream, int input) override;
    bool CanProduce(AttrDomain value) override;
    bool CanProduce(AttrPixelFormat value) override;
    bool CanProduce(AttrComponentFormat value) override;
    bool CanProduce(AttrColorModel value) override;
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrLookUpTable* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"CFormatConverter"; }
    bool IsConverter() override { return true; }
    bool SameConversion(ExecNode* other) override;

    // Runs on the accumulator's thread when the output format reads ahead or
    // the upstream node does not run synchronously.
    HRESULT ConfigureAsyncMode();

    // What matching chose, for the mill and the dumps.
    AttrPixelFormat InputPixelFormat() const { return m_inPixelFormat; }
    AttrComponentFormat InputComponentFormat() const { return m_inComponent; }
    AttrColorModel InputColorModel() const { return m_inModel; }
    LONG InputDomain() const { return m_inDomain; }

private:
    ~CFormatConverter() override;
    bool LendsUpstreamBuffers() const;
    bool ReadsBackThroughHelper() const;
    // The first failure of describing and filling the output.
    HRESULT Convert(IKQLHwBuffer* input, IKQLHwBuffer* output);
    HRESULT ConvertOnProcessor(IKQLHwBuffer* input, IKQLHwBuffer* output);
    HRESULT ConvertThroughHelper(IKQLHwBuffer* input, IKQLHwBuffer* output);
    // The prepared buffer fits when it lives where the output domain says.
    bool FitsOutputDomain(IKQLHwBuffer* buffer) const;
    HRESULT HandOn(IKQLHwBuffer* output, HRESULT converted, int64_t time);
    void FillFromUpstream(ExecNode* upstream);

    AttrComponentFormat m_inComponent = VEMT_CT_NONE;
    AttrComponentFormat m_outComponent = VEMT_CT_NONE;
    AttrPixelFormat m_inPixelFormat = AttrPF_Unknown;
    AttrPixelFormat m_outPixelFormat = AttrPF_Unknown;
    AttrColorModel m_inModel = AttrCM_Unknown;
    AttrColorModel m_outModel = AttrCM_Unknown;
    LONG m_inDomain = -1;
    LONG m_outDomain = -1;
    bool m_registered = false;
    bool m_useHelper = false;
    GUID m_defaultImageFormat{};
    CVEMTHelper* m_helper = nullptr;
    IKQLHwBuffer* m_working = nullptr;
    IKQLHwBuffer* m_prepared = nullptr;
    int64_t m_preparedTime = -1;
    // Kept by the asynchronous step when no input was waiting.
    IKQLHwBuffer* m_kept = nullptr;
    // Matching preferences; the first entries become the downstream node's values.
    AttrColorModel m_models[4] = {AttrCM_Unknown, AttrCM_YCC, AttrCM_RGB, AttrCM_Mono};
    AttrComponentFormat m_components[8] = {VEMT_CT_NONE,
                                           static_cast<AttrComponentFormat>(64),
                                           static_cast<AttrComponentFormat>(512),
                                           static_cast<AttrComponentFormat>(8),
                                           static_cast<AttrComponentFormat>(2048),
                                           static_cast<AttrComponentFormat>(1024),
                                           static_cast<AttrComponentFormat>(4),
                                           static_cast<AttrComponentFormat>(2)};
};

} // namespace fennix
