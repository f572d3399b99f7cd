// The execution nodes the software lower HAL hands out: the video input that
// makes colour frames, the pass-through resizer, the video output with its
// frame clock, and the node mill that inserts no converters.
#pragma once

#include "input_file.h"
#include "video_control.h"

#include <druvel/shown_frames.h>
#include <platform/simple_object.h>
#include <vintrel/buffer_pool.h>
#include <vintrel/exec_node.h>
#include <vintrel/node_mill.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct IKQImage;

namespace druvel {

inline constexpr const GUID& CLSID_CVideoOutNode = CLSID_LowHalVideoOut;

// The pool every node of this lower HAL takes its buffers from.
CHwBufferPool& AssistPool();

class ntNodeMill final : public platform::RefCounted<nodeMill> {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
};

// A node whose Match and CanProduce answers the concrete nodes give.
class SoftNode : public ExecNode {
public:
    using ExecNode::CanProduce;
    using ExecNode::ExecNode;
    using ExecNode::Match;
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return S_OK; }
    bool IsRunningSynchronously() override { return true; }

protected:
    void DumpLabel(std::ostream& os, const char* kind);
    // The node's identity face, its lower-HAL face, else the base answers.
    HRESULT QueryFaces(REFIID iid, void** out, REFIID faceIid, void* face);
    // Releases one reference and tells the control whether it was the last.
    ULONG ReleaseReporting(void (CLHALVideoControl::*report)(bool last));
    // The formats the control offers, handed out by the node's lower-HAL face `face`.
    static HRESULT EnumControlFormats(IUnknown* face, IKQHwEnumVideoFormats** out);
    // Makes `format` the node's and the control's current format when the formats of `face` hold it (else
    // KQHW_E_FORMAT_NOT_SUPPORTED and nothing changes); `held` keeps the control's lock for the caller.
    HRESULT TakeFormat(IUnknown* face, const tagKQHwVideoStorageFormat* format,
                       std::unique_lock<std::recursive_mutex>& held);
    HRESULT CopyFormat(tagKQHwVideoStorageFormat* out) const;

    tagKQHwVideoStorageFormat m_format{};
};

class CVideoInNode final : public SoftNode, public IKQLHwVideoIn {
public:
    CVideoInNode();

    // IKQIdentify and IKQLHwVideoIn share the node's count.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    void DumpDottyLabel(std::ostream& os) override { DumpLabel(os, "Software LHAL Video In Node"); }
    HRESULT GetOutputBuffer(IKQLHwBuffer**) override { return E_NOTIMPL; }
    HRESULT ReadyResources(int64_t time, BandwidthControl*, CFENNIXNode*) override;
    HRESULT Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat) override;
    HRESULT Cleanup() override;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int) override;
    bool CanProduce(AttrDomain value) override { return value == 0; }
    bool CanProduce(AttrPixelFormat value) override { return value == 0; }
    bool CanProduce(AttrComponentFormat value) override;

    STDMETHOD(Disable)() override;
    STDMETHOD(Enable)() override;
    STDMETHOD(Op3)() override { return S_OK; }
    STDMETHOD(Op4)() override;
    STDMETHOD(Op5)() override;
    STDMETHOD(Op6)() override { return S_OK; }
    STDMETHOD(Op7)(DWORD, DWORD* out) override;
    STDMETHOD(EnumFormats)(IKQHwEnumVideoFormats** out) override;
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(EnumConnectors)(IKQHwEnumVideoInputs** out) override;
    STDMETHOD(SelectConnector)(const tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnector)(tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnectorCodec)(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out) override;
    STDMETHOD(Op15)(DWORD, DWORD* out) override;
    STDMETHOD(Op16)(DWORD, DWORD* out) override;
    STDMETHOD(Op17)(DWORD, DWORD) override { return S_OK; }
    STDMETHOD(Op18)(DWORD, DWORD, DWORD) override { return S_OK; }
    STDMETHOD(WaitForFrame)(int64_t* time) override;
    STDMETHOD(Op20)(DWORD, DWORD* out) override;
    STDMETHOD(Op21)(double value) override { return value == 1.0 ? S_OK : E_FAIL; }

    // The process-wide frame counter and colour index.
    static int64_t s_frameCounter;
    static int s_colourIndex;

private:
    ~CVideoInNode() override;
    const GUID& ImageFormat() const { return m_format.format.idImageFormat; }

    tagKQHwVideoConnector m_connector{};
    IKQLHwBuffer* m_pending = nullptr;
    int64_t m_pendingTime = -1;
    int m_alternate = 1;
    IKQImage* m_ancillaryImage = nullptr;
    // Set when the lower HAL's key names a file for the input to play.
    InputFile m_file;
};

class CResizerNode final : public SoftNode {
public:
    CResizerNode() : SoftNode(1, 0) {}
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    void DumpDottyLabel(std::ostream& os) override { DumpLabel(os, "Software LHAL Resizer Node"); }
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int) override;
    bool Match(AttrTypeColorModel&, ExecNode* upstream, int) override;
    bool CanProduce(AttrDomain value) override { return value == 0; }
    bool CanProduce(AttrPixelFormat value) override { return value == m_pixelFormat; }
    bool CanProduce(AttrComponentFormat value) override { return value == m_componentFormat; }
    bool CanProduce(AttrColorModel value) override { return value == m_colourModel; }
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    using ExecNode::GetOutput;
    void SetMatchedColourModel(AttrColorModel model) { m_colourModel = model; }
    AttrPixelFormat MatchedPixelFormat() const { return m_pixelFormat; }

private:
    AttrColorModel m_colourModel = AttrCM_Unknown;
    AttrComponentFormat m_componentFormat = VEMT_CT_NONE;
    AttrPixelFormat m_pixelFormat = AttrPF_Unknown;
};

// The output's frame clock: frames counted from a start on the time source.
class CKQLHALClock {
public:
    void SetRate(double rate);
    uint64_t FrameMilliseconds() const;
    void Start(int64_t frame);
    void Stop() { m_running = false; }
    bool IsRunning() const { return m_running; }
    int64_t StartFrame() const { return m_startFrame; }
    // The frame now, and the milliseconds until the next one.
    uint64_t CurrentFrame(int64_t* frame) const;
    void Pulse();
    int64_t LastPulse() const { return m_lastPulse; }
    // Waits for the next pulse, at most two frame times; true when one came.
    bool WaitForPulse();

private:
    uint64_t m_ticksPerFrame = 0;
    int64_t m_startTicks = 0;
    int64_t m_startFrame = 0;
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_lastPulse{0};
    // A pulse wakes every waiter once: the generation moves on.
    std::mutex m_pulseLock;
    std::condition_variable m_pulse;
    uint64_t m_generation = 0;
};

class CVideoOutNode final : public SoftNode, public IKQLHwVideoOut, public IKQLHwShownFrames {
public:
    CVideoOutNode();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;

    void DumpDottyLabel(std::ostream& os) override { DumpLabel(os, "Software LHAL Video Out Node"); }
    ExecNode* OutputNode(int index) const override;
    using ExecNode::OutputNode;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    HRESULT ReadyResources(int64_t time, BandwidthControl*, CFENNIXNode*) override;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int) override;
    bool Match(AttrTypeLookUpTable&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int) override;
    bool Match(AttrTypeColorModel&, ExecNode* upstream, int) override;
    bool CanProduce(AttrDomain value) override { return value == 0; }
    bool CanProduce(AttrLookUpTable) override { return true; }
    bool CanProduce(AttrAncillaryData) override { return true; }
    bool CanProduce(AttrPixelFormat value) override { return value == m_pixelFormat; }
    bool CanProduce(AttrComponentFormat value) override { return value == m_componentFormat; }
    bool CanProduce(AttrColorModel value) override { return value == CurrentModel(); }
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    using ExecNode::GetOutput;
    HRESULT Connect(int outputIndex, ExecNode* downstream, int input) override;

    STDMETHOD(Prepare)() override;
    STDMETHOD(Close)() override;
    STDMETHOD(Start)() override;
    STDMETHOD(Stop)() override;
    STDMETHOD(Pause)() override;
    STDMETHOD(Op6)() override { return S_OK; }
    STDMETHOD(Op7)(DWORD, DWORD* out) override;
    STDMETHOD(Op8)(DWORD, DWORD* out) override;
    STDMETHOD(Op9)(DWORD value) override;
    STDMETHOD(EnumConnectors)(IKQHwEnumVideoOutputs** out) override;
    STDMETHOD(SelectConnector)(const tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnector)(tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnectorCodec)(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out) override;
    STDMETHOD(EnumFormats)(IKQHwEnumVideoFormats** out) override;
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(GetStatus)(DWORD* dropped, DWORD* shown, DWORD* queued, int64_t* time) override;
    STDMETHOD(Op18)(DWORD, DWORD) override { return S_OK; }
    STDMETHOD(GetFreeBuffers)(DWORD* count) override;
    STDMETHOD(SendBuffer)(IUnknown* buffer, int64_t time, HANDLE event) override;
    STDMETHOD(Op21)(DWORD) override { return S_OK; }
    STDMETHOD(Op22)(DWORD, DWORD* out) override;
    STDMETHOD(Op23)(DWORD, DWORD* out) override;
    STDMETHOD(SetFlags)(DWORD flags) override;
    STDMETHOD(WaitForFrame)(int64_t* time) override;

    STDMETHOD(KeepShownFrames)(DWORD count) override;
    STDMETHOD(GetShownFrameCount)(DWORD* count) override;
    STDMETHOD(GetShownFrame)(DWORD index, tagKQLHwShownFrame* frame, unsigned char* data, ULONG capacity) override;
    STDMETHOD(ClearShownFrames)() override;

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    CKQLHALClock& Clock() { return m_clock; }

private:
    // The node's second output, a source other nodes connect to.
    class COutput final : public SoftNode {
    public:
        explicit COutput(CVideoOutNode& owner) : SoftNode(0, 0), m_owner(owner) {}
        STDMETHOD_(ULONG, AddRef)() override { return m_owner.AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return m_owner.Release(); }
        void DumpDottyLabel(std::ostream& os) override { DumpLabel(os, "Software LHAL Video Out Base Node"); }
        HRESULT GetOutputBuffer(IKQLHwBuffer** out) override { return m_owner.GetOutputBuffer(out); }
        bool Match(AttrTypeDomain& t, ExecNode* u, int i) override { return m_owner.Match(t, u, i); }
        bool Match(AttrTypePixelFormat& t, ExecNode* u, int i) override { return m_owner.Match(t, u, i); }
        bool Match(AttrTypeComponentFormat& t, ExecNode* u, int i) override { return m_owner.Match(t, u, i); }
        bool CanProduce(AttrDomain v) override { return m_owner.CanProduce(v); }
        bool CanProduce(AttrPixelFormat v) override { return m_owner.CanProduce(v); }
        bool CanProduce(AttrComponentFormat v) override { return m_owner.CanProduce(v); }
        bool CanProduce(AttrAncillaryData v) override { return m_owner.CanProduce(v); }
        using ExecNode::CanProduce;
        using ExecNode::Match;

    private:
        CVideoOutNode& m_owner;
    };

    struct Queued {
        IKQLHwBuffer* buffer;
        int64_t time;
        HANDLE event;
    };

    struct Kept {
        tagKQLHwShownFrame record;
        std::vector<unsigned char> image;
    };

    ~CVideoOutNode() override;
    void KeepShown(IKQLHwBuffer* buffer, int64_t time);
    AttrColorModel CurrentModel() const { return GetAttrColorModel(m_format.format.idImageFormat); }
    HRESULT PrepareLocked();
    void OutputLoop();

    COutput m_second{*this};
    bool m_enabled = true;
    DWORD m_shown = 0;
    int64_t m_currentTime = 0;
    DWORD m_dropped = 0;
    tagKQHwVideoConnector m_connector{};
    CKQLHALClock m_clock;
    std::mutex m_lock;
    // Wakes the output thread to end or, after a start, to let the oldest frame go at the start frame.
    std::condition_variable m_stopSignal;
    bool m_stop = false;
    bool m_started = false;
    // Every frame let go over the output's life, for the kept frames' numbers.
    uint64_t m_letGo = 0;
    std::thread m_thread;
    std::deque<Queued> m_queue;
    DWORD m_outputFlags = 0;
    HANDLE m_frameTaken = nullptr;
    AttrPixelFormat m_pixelFormat = AttrPF_Unknown;
    AttrComponentFormat m_componentFormat = VEMT_CT_NONE;
    // The frames kept for reading back, the oldest first; a lock of their own
    // so that copying a picture never holds the queue.
    std::mutex m_keptLock;
    DWORD m_keep = 0;
    std::deque<Kept> m_kept;
};

} // namespace druvel
