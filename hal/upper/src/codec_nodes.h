// The decoder and encoder nodes the codec manager inserts: compressed HAL
// buffers into uncompressed ones and back, through software codec channels
// reused from frame to frame.
#pragma once

#include <vintrel/buffer_accumulator.h>
#include <vintrel/exec_node.h>

#include <atomic>
#include <mutex>

class CodecChannel;

namespace fennix {

class UHALCodecManager;

// {C599856A-1AD5-450C-A515-84972F58EB09}
DEFINE_GUID(CLSID_EncoderNode, 0xC599856A, 0x1AD5, 0x450C, 0xA5, 0x15, 0x84, 0x97, 0x2F, 0x58, 0xEB, 0x09);
// Nothing downstream to give a frame to.
constexpr HRESULT KQHW_E_NO_OUTPUT_NODE = static_cast<HRESULT>(0xD62E3414);
// Stream description flags read by the codec nodes.
constexpr DWORD kStreamFlagSeparatePlanes = 0x200;
constexpr DWORD kStreamFlagSecondChoice = 0x1000;

// Frames come in through AcceptBuffer and leave through GetOutputBuffer, while Decode turns one
// input buffer into one output buffer. The Match, CanProduce and GetOutput overloads settle
// beforehand which formats the node takes and gives. The using lines among them are needed because
// declaring one overload here would otherwise hide the other overloads of that name in ExecNode.
class DecoderNode final : public ExecNode, public CAsyncNode {
public:
    explicit DecoderNode(UHALCodecManager* manager);

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    // AddRef and Release both end in ExecNode's versions, so a reference counts on one counter
    // whichever base pointer it was taken through. A count of its own for CAsyncNode would let the
    // node go while the other base is still in use.
    STDMETHOD_(ULONG, AddRef)() override { return ExecNode::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return ExecNode::Release(); }
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    STDMETHOD(ExecuteAsync)() override;

    void DumpDottyLabel(std::ostream& os) override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    bool IsRunningSynchronously() override { return m_synchronous; }
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    HRESULT ReadyToRun(int64_t) override { return S_OK; }
    // True only while the accumulator is empty, so a buffer still held there keeps the node from
    // reporting that it can stop.
    bool ReadyToStop() override { return AccumulatorEmpty(); }
    HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Cleanup() override;
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    // The first parameter is a tag that only selects the overload. Domain, pixel format and the
    // two compressions are checked against the upstream node in the source file, while component
    // format and colour model accept whatever upstream gives.
    bool Match(AttrTypeDomain&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeColorModel&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeAlphaCompression&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorCompression&, ExecNode* upstream, int input) override;
    // Domain 0 is the only one offered; the display node lists it among the two it accepts, so the
    // two nodes can be linked.
    bool CanProduce(AttrDomain value) override { return value == 0; }
    bool CanProduce(AttrPixelFormat value) override;
    bool CanProduce(AttrComponentFormat value) override;
    bool CanProduce(AttrColorModel value) override;
    // The null GUID is the only value answered with true, because what leaves the decoder is
    // uncompressed. The colour overload below keeps the same rule.
    bool CanProduce(AttrAlphaCompression value) override { return value.value == GUID{}; }
    bool CanProduce(AttrColorCompression value) override { return value.value == GUID{}; }
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"DecoderNode"; }
    bool IsConverter() override { return true; }
    bool SameConversion(ExecNode* other) override;

    // Takes the stream's kind, image format and flags.
    void Setup(const tagKQHwVideoStorageFormat& format);
    using ExecNode::Setup;
    // The next decode opens new channels.
    void RequestReset() { m_resetRequest.exchange(1); }
    // Decodes one buffer; the output carries the result as its status.
    HRESULT Decode(IKQLHwBuffer* input, IKQLHwBuffer* output);
    GUID OutputImageFormat() const { return m_outputFormat; }

private:
    // Private, so the node cannot live on the stack or be deleted by a holder: its life ends
    // through Release.
    ~DecoderNode() override;
    HRESULT GetBuffer(IKQLHwBuffer** out);
    bool SupportCheck();
    // The input's alpha into the output: decoded by the alpha channel, or copied when uncompressed.
    HRESULT DecodeAlpha(IKQLHwBuffer* input, IKQLHwBuffer* output, const GUID& inFormat, bool codecChanged,
                        KQVideoFieldDominance dominance);

    UHALCodecManager* m_manager;
    // Null until a channel is opened. The channels outlive a single frame, so a change of codec or
    // a reset request has to replace them.
    CodecChannel* m_colourChannel = nullptr;
    CodecChannel* m_alphaChannel = nullptr;
    LONG m_formatKind = 0;
    LONG m_notSecondChoice = 0;
    bool m_separatePlanes = false;
    GUID m_streamFormat{};
    // Atomic, so RequestReset may be called from another thread without m_lock. Several requests
    // before the next decode leave the same value 1 and so count as one.
    std::atomic<LONG> m_resetRequest{0};
    IKQLHwBuffer* m_prepared = nullptr;
    bool m_passthrough = false;
    AttrPixelFormat m_inputPixelFormat = AttrPF_Unknown;
    GUID m_colourCodec{};
    GUID m_alphaCodec{};
    AttrColorModel m_model = AttrCM_Unknown;
    AttrPixelFormat m_pixelFormat = AttrPF_Unknown;
    AttrComponentFormat m_component = VEMT_CT_NONE;
    GUID m_outputFormat{};
    // Recursive, so a method that holds the lock can call another one that takes it on the same
    // thread.
    std::recursive_mutex m_lock;
};

// The counterpart of DecoderNode, built on the same pair of bases and the same single reference
// count. It differs in that component format and colour model are matched against upstream instead
// of accepting everything, and in that it declares no lock and no reset request of its own. Setup
// has to succeed before frames are encoded, as it opens the colour channel.
class EncoderNode final : public ExecNode, public CAsyncNode {
public:
    explicit EncoderNode(UHALCodecManager* manager);

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return ExecNode::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return ExecNode::Release(); }
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    STDMETHOD(ExecuteAsync)() override;

    void DumpDottyLabel(std::ostream& os) override { os << "Encoder Node"; }
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    bool ReadyToStop() override { return AccumulatorEmpty(); }
    // No work is tied to this call: it reports success whatever the arguments are, so a caller
    // cannot take its result as a sign that a frame was encoded.
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return S_OK; }
    HRESULT Cleanup() override;
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorModel&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeAlphaCompression&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorCompression&, ExecNode* upstream, int input) override;
    bool CanProduce(AttrDomain value) override { return value == 0; }
    // Only the one pixel format held in m_pixelFormat is offered. While that is still
    // AttrPF_Unknown, a request for a real format is answered with false. The colour model below
    // follows the same rule with m_model.
    bool CanProduce(AttrPixelFormat value) override { return value == m_pixelFormat; }
    bool CanProduce(AttrComponentFormat value) override;
    bool CanProduce(AttrColorModel value) override { return value == m_model; }
    // Accepts every value; DecoderNode declares no such overload and keeps what ExecNode answers.
    bool CanProduce(AttrAncillaryData) override { return true; }
    // Not fixed to the null GUID as in DecoderNode, since the encoder's output can carry a codec.
    bool CanProduce(AttrAlphaCompression value) override;
    bool CanProduce(AttrColorCompression value) override;
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"EncoderNode"; }
    bool IsConverter() override { return true; }
    bool SameConversion(ExecNode* other) override;

    // Takes the stream's description and opens the colour channel.
    HRESULT Setup(const tagKQHwVideoStorageFormat& format, bool capture, bool v210Source);
    using ExecNode::Setup;
    HRESULT Encode(IKQLHwBuffer* input, IKQLHwBuffer* output);

private:
    ~EncoderNode() override;
    bool Allowed(const GUID& codec);
    HRESULT GetBuffer(IKQLHwBuffer** out);
    void ReleaseChannels();

    UHALCodecManager* m_manager;
    AttrComponentFormat m_sourceChannelType = VEMT_CT_NONE;
    AttrComponentFormat m_component = VEMT_CT_NONE;
    AttrPixelFormat m_pixelFormat = AttrPF_Unknown;
    AttrColorModel m_model = AttrCM_Unknown;
    GUID m_sourceFormat{};
    LONG m_formatKind = 0;
    LONG m_notSecondChoice = 0;
    bool m_separatePlanes = false;
    GUID m_colourCodec{};
    GUID m_alphaCodec{};
    CodecChannel* m_colourChannel = nullptr;
    CodecChannel* m_alphaChannel = nullptr;
};

} // namespace fennix
