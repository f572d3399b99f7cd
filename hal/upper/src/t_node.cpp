// The T-node: frames of host memory, or of card memory the first consumer
// takes, pass to both outputs at once; others are converted on the
// accumulator's thread into the memory the other side needs.
#include "t_node.h"

#include "lut_proxy_nodes.h"
#include "node_domains.h"

#include <fennix/buffer_pools.h>

#include <corbel/pixel_formats.h>
#include <corbel/vemt_helper.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/debug_output.h>

#include <ostream>

namespace fennix {

TNode::Attributes TNode::Defaults()
{
    return Attributes{{LUTID_Unset}, VEMT_CT_NONE, AttrPF_Unknown, AttrCM_Unknown, {}, {}, static_cast<AttrDomain>(-1)};
}

TNode::TNode() : ExecNode(1, 0), CAsyncNode(L"T-Node"), m_second(this), m_matched(Defaults()), m_preset(Defaults())
{
}

TNode::~TNode()
{
    DoneWithAccumulator();
}

STDMETHODIMP TNode::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IKQHwAsynchronousExecution) {
        *out = static_cast<IKQHwAsynchronousExecution*>(this);
        AddRef();
        return S_OK;
    }
    return ExecNode::QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) TNode::AddRef()
{
    return ExecNode::AddRef();
}

STDMETHODIMP_(ULONG) TNode::Release()
{
    return ExecNode::Release();
}

void TNode::DumpDottyLabel(std::ostream& os)
{
    os << "T Node\\n0x" << std::hex << reinterpret_cast<uintptr_t>(this) << std::dec;
}

ExecNode* TNode::OutputNode(int outputIndex) const
{
    if (outputIndex == 0)
        return ExecNode::OutputNode();
    if (outputIndex == 1)
        return m_second.OutputNode();
    return nullptr;
}

ExecNode* TNode::OutputNode() const
{
    return ExecNode::OutputNode();
}

HRESULT TNode::Connect(int outputIndex, ExecNode* downstream, int input)
{
    if (outputIndex == 0)
        return ::Connect(this, downstream, input);
    if (outputIndex == 1)
        return ::Connect(&m_second, downstream, input);
    return E_INVALIDARG;
}

HRESULT TNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (ExecNode* first = OutputNode())
        return first->GetOutputBuffer(out);
    if (out)
        *out = nullptr;
    return 1;
}

HRESULT TNode::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    if (!buffer)
        return E_INVALIDARG;
    lhBufferFormat format{};
    HW_Domain domain{};
    buffer->GetBufferFormat(&format, &domain);
    ExecNode* first = OutputNode();
    if (domain == kGpuMemory) {
        m_matched.domain = static_cast<AttrDomain>(kDomainGpu);
        AttrTypeDomain tag;
        if (first && !first->Match(tag, this, OutputNodePort())) {
            // The first consumer cannot take card memory: converted on the accumulator's thread.
            if (!m_accumulator)
                return E_UNEXPECTED;
            return m_accumulator->AddBuffer(m_clientId, buffer, input, time);
        }
    } else {
        m_matched.domain = static_cast<AttrDomain>(kDomainHost);
    }
    HRESULT hr = S_OK;
    if (first)
        hr = first->AcceptBuffer(buffer, OutputNodePort(), time);
    if (SUCCEEDED(hr) || !first) {
        if (ExecNode* second = m_second.OutputNode())
            hr = second->AcceptBuffer(buffer, m_second.OutputNodePort(), time);
    }
    return hr;
}

HRESULT TNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    HRESULT hr = S_OK;
    if (!m_synchronous && !m_accumulator) {
        hr = RegisterAccumulator(AccumulatorID_1, 1);
        TraceClientRegistered();
    }
    return IsQueueFull() ? KQHW_E_NODE_BUSY : hr;
}

HRESULT TNode::Execute(int64_t, int64_t, tagKQHwVideoStorageFormat format)
{
    m_currentImageFormat = format.format.idImageFormat;
    return S_OK;
}

HRESULT TNode::Setup()
{
    SetupAsyncMode(true, false);
    return S_OK;
}

HRESULT TNode::Cleanup()
{
    DoneWithAccumulator();
    return S_OK;
}

HRESULT TNode::ExecuteAsync()
{
    if (!m_accumulator)
        return 1;
    ExecNode* first = OutputNode();
    if (!first)
        return E_UNEXPECTED;
    if (!AllInputsFilled())
        return KQHW_E_EMPTY;

    auto& pools = CFENNIXBufferPools::Instance();
    GUID target = m_currentImageFormat;
    IKQLHwBuffer* converted = nullptr;
    bool pbo = false;
    bool convertedToFirst = true;
    HRESULT hr = S_OK;
    if (m_matched.domain == kDomainGpu) {
        if (vemtGetChannelTypeFromFormat(target) == VEMT_CT_U16 && first->CanProduce(VEMT_CT_V210))
            target = vemtIsFormat709(target) ? MFIF_CbYCrY709_V210 : MFIF_CbYCrY_V210;
        hr = pools.CreatePBOBuffer(0, target, &converted);
        TraceGetBuffer(hr, converted);
        pbo = SUCCEEDED(hr) && converted;
        if (!pbo) {
            OutputDebugStringA("FAILED To Get PBO, falling back to outputnode\n");
            if (converted) {
                converted->Release();
                converted = nullptr;
            }
            hr = first->GetOutputBuffer(&converted);
            TraceGetBuffer(hr, converted);
        }
    } else {
        target = MFIF_RGBA_RAW_32;
        convertedToFirst = false;
        hr = pools.CreateGPUBuffer(target, &converted);
        TraceGetBuffer(hr, converted);
        if (SUCCEEDED(hr) && !converted)
            hr = KQHW_E_NODE_BUSY;
    }
    if (FAILED(hr) || !converted) {
        if (converted)
            converted->Release();
        return FAILED(hr) ? hr : (hr == S_OK ? KQHW_E_NODE_BUSY : hr);
    }

    IKQLHwBuffer* input = nullptr;
    int64_t time = -1;
    GetBufferFromQueue(&input, &time);
    if (!input) {
        converted->Release();
        DoneWithQueuedBuffer(nullptr);
        return S_OK;
    }
    CVEMTHelper* helper = CVEMTHelper::GetVEMTHelper();
    void* from = nullptr;
    void* to = nullptr;
    hr = helper ? input->GetIACData(&from) : E_FAIL;
    if (SUCCEEDED(hr) && !pbo) {
        KQHwFieldTopness topness{};
        ULONG width = 0, height = 0;
        input->GetImageFormat(nullptr, nullptr, &topness, &width, &height);
        KQVideoFieldDominance dominance{};
        hr = KQHWGetDominanceFromTopness(topness, &dominance);
        if (SUCCEEDED(hr))
            hr = SetAlignedUncImageParameters(target, dominance, width, height, converted);
    }
    if (SUCCEEDED(hr) && (FAILED(converted->GetIACData(&to)) || !to))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        TraceStartExecute();
        hr = helper->ConvertVEMTImage(static_cast<CVEMTHelper::IACData*>(from), static_cast<CVEMTHelper::IACData*>(to),
                                      false);
        TraceStopExecute();
        TraceExecuteForTime(time);
    }
    if (from)
        static_cast<CVEMTHelper::IACData*>(from)->Release();
    if (to)
        static_cast<CVEMTHelper::IACData*>(to)->Release();
    if (SUCCEEDED(hr)) {
        converted->SetFull(0);
        IKQLHwBuffer* toFirst = convertedToFirst ? converted : input;
        IKQLHwBuffer* toSecond = convertedToFirst ? input : converted;
        if (pbo) {
            // Makes the converted pixels the host sees current.
            unsigned char* data = nullptr;
            ULONG size = 0;
            converted->GetImageData(&data, &size);
        }
        hr = first->AcceptBuffer(toFirst, OutputNodePort(), time);
        if (SUCCEEDED(hr)) {
            if (ExecNode* second = m_second.OutputNode())
                hr = second->AcceptBuffer(toSecond, m_second.OutputNodePort(), time);
        }
    }
    DoneWithQueuedBuffer(input);
    converted->Release();
    if (helper)
        helper->Release();
    return hr;
}

void TNode::SetPreset(AttrColorModel model, AttrComponentFormat component, AttrPixelFormat pixel, const GUID& lut,
                      LONG domain)
{
    m_preset.model = model;
    m_preset.component = component;
    m_preset.pixel = pixel;
    m_preset.lut.value = lut;
    m_preset.domain = static_cast<AttrDomain>(domain);
}

const TNode::Attributes& TNode::Current() const
{
    return InputNode(0) ? m_matched : m_preset;
}

ExecNode* TNode::MatchingOutput() const
{
    if (m_output1Matching && m_second.OutputNode())
        return m_second.OutputNode();
    return OutputNode();
}

template <class Tag, class Value>
bool TNode::MatchThrough(Tag& tag, ExecNode* upstream, int input, Value Attributes::*field)
{
    m_matched.*field = Defaults().*field;
    ExecNode* through = MatchingOutput();
    if (!upstream || !through || !through->Match(tag, upstream, input))
        return false;
    upstream->GetOutput(&(m_matched.*field));
    return true;
}

bool TNode::Match(AttrTypeDomain& t, ExecNode* u, int i)
{
    return MatchThrough(t, u, i, &Attributes::domain);
}

bool TNode::Match(AttrTypeLookUpTable& t, ExecNode* u, int i)
{
    return MatchThrough(t, u, i, &Attributes::lut);
}

bool TNode::Match(AttrTypePixelFormat& t, ExecNode* u, int i)
{
    return MatchThrough(t, u, i, &Attributes::pixel);
}

bool TNode::Match(AttrTypeComponentFormat& t, ExecNode* u, int i)
{
    return MatchThrough(t, u, i, &Attributes::component);
}

bool TNode::Match(AttrTypeColorModel& t, ExecNode* u, int i)
{
    return MatchThrough(t, u, i, &Attributes::model);
}

bool TNode::Match(AttrTypeAncillaryData& t, ExecNode* u, int i)
{
    ExecNode* through = MatchingOutput();
    return u && through && through->Match(t, u, i);
}

bool TNode::Match(AttrTypeAlphaCompression& t, ExecNode* u, int i)
{
    return MatchThrough(t, u, i, &Attributes::alpha);
}

bool TNode::Match(AttrTypeColorCompression& t, ExecNode* u, int i)
{
    m_output1Matching = u && u->CanProduce(static_cast<AttrDomain>(kDomainGpu));
    return MatchThrough(t, u, i, &Attributes::colour);
}

bool TNode::CanProduce(AttrDomain v)
{
    return v == Current().domain;
}

bool TNode::CanProduce(AttrLookUpTable v)
{
    return v.value == Current().lut.value;
}

bool TNode::CanProduce(AttrPixelFormat v)
{
    return v == Current().pixel;
}

bool TNode::CanProduce(AttrComponentFormat v)
{
    return v == Current().component;
}

bool TNode::CanProduce(AttrColorModel v)
{
    return v == Current().model;
}

bool TNode::CanProduce(AttrAncillaryData v)
{
    ExecNode* input = InputNode(0);
    return input ? input->CanProduce(v) : true;
}

bool TNode::CanProduce(AttrAlphaCompression v)
{
    return v.value == Current().alpha.value;
}

bool TNode::CanProduce(AttrColorCompression v)
{
    return v.value == Current().colour.value;
}

void TNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = Current().domain;
}

void TNode::GetOutput(AttrLookUpTable* out)
{
    if (ExecNode* input = InputNode(0))
        input->GetOutput(out);
    else if (out)
        *out = m_preset.lut;
}

void TNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = Current().pixel;
}

void TNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = Current().component;
}

void TNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = Current().model;
}

void TNode::GetOutput(AttrAncillaryData* out)
{
    if (ExecNode* input = InputNode(0))
        input->GetOutput(out);
    else if (out)
        *out = static_cast<AttrAncillaryData>(-1);
}

void TNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        *out = Current().alpha;
}

void TNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = Current().colour;
}

// ---------------------------------------------------------------------------

STDMETHODIMP_(ULONG) TNode::COutput::AddRef()
{
    return m_owner->AddRef();
}

STDMETHODIMP_(ULONG) TNode::COutput::Release()
{
    return m_owner->Release();
}

void TNode::COutput::DumpDottyLabel(std::ostream& os)
{
    os << "T Node COutput\\n0x" << std::hex << reinterpret_cast<uintptr_t>(m_owner) << std::dec;
}

HRESULT TNode::COutput::GetOutputBuffer(IKQLHwBuffer** out)
{
    ExecNode* next = OutputNode();
    if (!next) {
        if (out)
            *out = nullptr;
        return 1;
    }
    return next->GetOutputBuffer(out);
}

bool TNode::COutput::IsRunningSynchronously()
{
    return m_owner->IsRunningSynchronously();
}

#define KQ_TNODE_FORWARD_MATCH(Tag)                                                                                    \
    bool TNode::COutput::Match(Tag& t, ExecNode* u, int i)                                                             \
    {                                                                                                                  \
        return m_owner->Match(t, u, i);                                                                                \
    }
KQ_TNODE_FORWARD_MATCH(AttrTypeDomain)
KQ_TNODE_FORWARD_MATCH(AttrTypeLookUpTable)
KQ_TNODE_FORWARD_MATCH(AttrTypePixelFormat)
KQ_TNODE_FORWARD_MATCH(AttrTypeComponentFormat)
KQ_TNODE_FORWARD_MATCH(AttrTypeColorModel)
KQ_TNODE_FORWARD_MATCH(AttrTypeAncillaryData)
KQ_TNODE_FORWARD_MATCH(AttrTypeAlphaCompression)
KQ_TNODE_FORWARD_MATCH(AttrTypeColorCompression)
#undef KQ_TNODE_FORWARD_MATCH

#define KQ_TNODE_FORWARD_VALUE(Value)                                                                                  \
    bool TNode::COutput::CanProduce(Value v)                                                                           \
    {                                                                                                                  \
        return m_owner->CanProduce(v);                                                                                 \
    }                                                                                                                  \
    void TNode::COutput::GetOutput(Value* out)                                                                         \
    {                                                                                                                  \
        m_owner->GetOutput(out);                                                                                       \
    }
KQ_TNODE_FORWARD_VALUE(AttrDomain)
KQ_TNODE_FORWARD_VALUE(AttrLookUpTable)
KQ_TNODE_FORWARD_VALUE(AttrPixelFormat)
KQ_TNODE_FORWARD_VALUE(AttrComponentFormat)
KQ_TNODE_FORWARD_VALUE(AttrColorModel)
KQ_TNODE_FORWARD_VALUE(AttrAncillaryData)
KQ_TNODE_FORWARD_VALUE(AttrAlphaCompression)
KQ_TNODE_FORWARD_VALUE(AttrColorCompression)
#undef KQ_TNODE_FORWARD_VALUE

} // namespace fennix
