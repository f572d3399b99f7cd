// The video input of the upper HAL's own graphs: with no capture source of its
// own it delivers the HAL's default bitmap, in the input's format, each frame.
#pragma once

#include <vintrel/exec_node.h>

#include <chrono>
#include <functional>

struct IKQImage;

namespace fennix {

class StreamManagerFace;

// The buffer cannot hold the picture in the node's format.
constexpr HRESULT KQHW_E_BUFFER_TOO_SMALL = static_cast<HRESULT>(0xD62E341A);

class CFENNIXVideoInputNode final : public ExecNode {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    explicit CFENNIXVideoInputNode(StreamManagerFace* streams);

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    void DumpDottyLabel(std::ostream& os) override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    bool IsRunningSynchronously() override { return true; }
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Cleanup() override;
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return false; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return false; }
    bool CanProduce(AttrDomain value) override { return value == 0; }
    bool CanProduce(AttrPixelFormat value) override;
    bool CanProduce(AttrComponentFormat value) override;
    bool CanProduce(AttrColorModel value) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"CFENNIXVideoInputNode"; }

    // Prepares the picture for the input's format (null: the bitmap as it is).
    HRESULT SetVideoFormat(const tagKQHwVideoFormat* format);
    // The pause after each frame; a test passes its own.
    void SetSleep(Sleep sleep) { m_sleep = std::move(sleep); }

private:
    ~CFENNIXVideoInputNode() override;
    GUID ImageFormat() const;

    StreamManagerFace* m_streams;
    IKQImage* m_image = nullptr;
    IKQLHwBuffer* m_output = nullptr;
    LONG m_downstreamBuffer = 0;
    KQVideoFieldDominance m_dominance = static_cast<KQVideoFieldDominance>(2);
    AttrPixelFormat m_pixelFormat = AttrPF_Unknown;
    AttrColorModel m_model = AttrCM_Unknown;
    AttrComponentFormat m_component = VEMT_CT_NONE;
    LONG m_readyToggle = 1;
    Sleep m_sleep;
};

} // namespace fennix
