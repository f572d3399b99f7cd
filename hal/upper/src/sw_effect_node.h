// A real-time video effect inside a playback graph: the frames of its inputs
// and the effect time go to the effect object, the rendered frame goes on.
#pragma once

#include <fennix/hw_enumerators.h>

#include <vintrel/buffer_accumulator.h>
#include <vintrel/exec_node.h>

class CFENNIXBufferPools;
class CVEMTHelper;

namespace fennix {

constexpr ULONG kEffectMaxInputs = 32;
// Render flags of the effect's alpha modes 1, 2 and 3.
constexpr DWORD kEffectGpuRenders = 0x100;

class SWEffectNode final : public ExecNode, public CAsyncNode {
public:
    SWEffectNode(ULONG inputs, ULONG level, CFENNIXBufferPools* pools);

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return ExecNode::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return ExecNode::Release(); }
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    STDMETHOD(ExecuteAsync)() override;

    void DumpDottyLabel(std::ostream& os) override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override;
    bool IsRunningSynchronously() override { return m_synchronous; }
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    bool ReadyToStop() override { return AccumulatorEmpty(); }
    HRESULT Execute(int64_t call, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Cleanup() override;
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode* upstream, int input) override;
    bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input) override;
    bool Match(AttrTypeColorModel&, ExecNode* upstream, int input) override;
    bool CanProduce(AttrDomain value) override { return value == Domain(); }
    bool CanProduce(AttrPixelFormat value) override;
    bool CanProduce(AttrComponentFormat value) override;
    bool CanProduce(AttrColorModel value) override;
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"SWEffectNode"; }
    const wchar_t* DbgInitialsTchar() override { return L"SWE"; }
    HRESULT BeginFrameRange() override;
    HRESULT EndFrameRange() override;

    // E_FAIL for more inputs than an effect may have; 1 when a card effect
    // falls back to the processor for want of the image-processing service.
    HRESULT SetParameters(const tagKQRealTimeEffectDescriptor& descriptor, const tagKQRealTimeEffectOutput& output);
    void SetEffect(IUnknown* component);
    DWORD GpuFlags() const { return m_output.gpuFlags; }
    DWORD RenderFlags() const { return m_renderFlags; }

private:
    ~SWEffectNode() override;
    LONG Domain() const { return (m_output.gpuFlags & 8) ? 7 : 0; }
    bool Suits(IKQLHwBuffer* buffer) const;
    HRESULT FindExecutionBuffer(IKQLHwBuffer** out);
    HRESULT Render(int64_t call, int64_t time, IKQLHwBuffer* output);

    CVEMTHelper* m_helper = nullptr;
    int64_t m_t0 = 0, m_t1 = 0, m_t2 = 0;
    DWORD m_renderFlags = 0;
    LONG m_valueA = 0, m_valueB = 0;
    AttrPixelFormat m_outputPixelFormat = AttrPF_Unknown;
    CFENNIXBufferPools* m_pools;
    IKQLHwBuffer* m_prepared = nullptr;
    tagKQRealTimeEffectOutput m_output{};
    IKQRealTimeEffects* m_effect = nullptr;
    tagKQHwVideoStorageFormat m_stream{};
    bool m_haveStream = false;
    LONG m_callValue = 0;
};

} // namespace fennix
