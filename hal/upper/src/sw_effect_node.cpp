// The software effect node: the inputs' pictures, the frame's parameters and
// an output buffer handed to the effect, on the graph's thread or the
// accumulator's.
#include "sw_effect_node.h"

#include "split_node.h"
#include "uhal_node_mill.h"

#include <fennix/buffer_pools.h>

#include <corbel/graph_connections.h>
#include <corbel/pixel_formats.h>
#include <corbel/vemt_helper.h>
#include <kestral/pixel_format.h>
#include <oskel/oskel.h>
#include <platform/text.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace fennix {
namespace {

constexpr HW_Domain kCardMemory = static_cast<HW_Domain>(5);

} // namespace

SWEffectNode::SWEffectNode(ULONG inputs, ULONG level, CFENNIXBufferPools* pools)
    : ExecNode(inputs, level), CAsyncNode(L"SWFx"), m_pools(pools)
{
    if (m_pools) {
        m_pools->AddClient(kPoolClientEffect, 0);
        m_pools->AddFloatUser(true);
    }
}

SWEffectNode::~SWEffectNode()
{
    Cleanup();
    if (m_pools) {
        m_pools->RemoveClient(kPoolClientEffect, 0, 0);
        m_pools->AddFloatUser(false);
    }
    if (m_effect)
        m_effect->Release();
    if (m_helper)
        m_helper->Release();
}

STDMETHODIMP SWEffectNode::QueryInterface(REFIID iid, void** out)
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

STDMETHODIMP_(void*) SWEffectNode::ClassCast(const GUID& classId)
{
    if (classId == CLSID_SoftwareEffectNode)
        return this;
    return ExecNode::ClassCast(classId);
}

void SWEffectNode::DumpDottyLabel(std::ostream& os)
{
    os << "Effect Node\\n";
    wchar_t name[64] = {};
    if (m_effect && SUCCEEDED(KQNodeGetName(m_effect, name, 64))) {
        name[63] = L'\0';
        os << platform::ToUtf8(name);
    } else {
        os << "Unknown Effect!";
    }
    if (vemtIsFormatWithAlpha(m_output.workingFormat))
        os << "\\nAlpha Processing";
    if (m_outputPixelFormat == AttrPF_YCC422Alpha)
        os << "\\nSeparate Alpha Output";
    if (m_output.gpuFlags & 8)
        os << "\\nGPU Processing";
}

HRESULT SWEffectNode::SetParameters(const tagKQRealTimeEffectDescriptor& descriptor,
                                    const tagKQRealTimeEffectOutput& output)
{
    if (descriptor.inputCount > kEffectMaxInputs)
        return E_FAIL;
    m_t0 = descriptor.t0;
    m_t1 = descriptor.t1;
    m_t2 = descriptor.t2;
    m_valueA = descriptor.valueA;
    m_valueB = descriptor.valueB;
    m_output = output;
    m_renderFlags = output.alphaMode >= 1 && output.alphaMode <= 3 ? static_cast<DWORD>(output.alphaMode) * 2 : 0;
    if (m_output.gpuFlags) {
        if (!m_helper)
            m_helper = CVEMTHelper::GetVEMTHelper();
        if (!m_helper) {
            m_output.gpuFlags = 0;
            SetupAsyncMode(false, false);
            return 1;
        }
        m_output.gpuFlags = (m_output.gpuFlags & kEffectGpuRenders) ? 8 : 1;
    }
    SetupAsyncMode(false, false);
    return 0;
}

void SWEffectNode::SetEffect(IUnknown* component)
{
    if (!component)
        return;
    IKQRealTimeEffects* effect = nullptr;
    if (FAILED(component->QueryInterface(IID_IKQRealTimeEffects, reinterpret_cast<void**>(&effect))))
        return;
    if (m_effect)
        m_effect->Release();
    m_effect = effect;
}

HRESULT SWEffectNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return 1;
}

HRESULT SWEffectNode::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    if (m_synchronous)
        return ExecNode::AcceptBuffer(buffer, input, time);
    if (!m_accumulator)
        return E_NOINTERFACE;
    return m_accumulator->AddBuffer(m_clientId, buffer, input, time);
}

bool SWEffectNode::Suits(IKQLHwBuffer* buffer) const
{
    lhBufferFormat format{};
    HW_Domain domain{};
    buffer->GetBufferFormat(&format, &domain);
    return buffer->GetVEMTDomain() != KQHW_VEMT_DOMAIN_PBO && (domain == kCardMemory) == ((m_output.gpuFlags & 8) != 0);
}

HRESULT SWEffectNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    if (IsQueueFull())
        return KQHW_E_NODE_BUSY;
    if (!m_synchronous) {
        if (!m_accumulator) {
            const HRESULT hr = RegisterAccumulator((m_output.gpuFlags & 8) ? AccumulatorID_1 : AccumulatorID_0,
                                                   static_cast<ULONG>(NumInputs()));
            if (FAILED(hr))
                return hr;
        }
        return 0;
    }
    if (m_prepared)
        return 0;
    ExecNode* next = OutputNode();
    if (!next)
        return E_UNEXPECTED;
    HRESULT hr = next->GetOutputBuffer(&m_prepared);
    if (m_prepared && (hr != S_OK || !Suits(m_prepared))) {
        m_prepared->Release();
        m_prepared = nullptr;
        hr = 1;
    }
    if (m_prepared)
        return 0;
    if (hr == KQHW_E_NO_FREE_BUFFER)
        return KQHW_E_NODE_BUSY;
    return hr < 0 ? hr : 0;
}

HRESULT SWEffectNode::FindExecutionBuffer(IKQLHwBuffer** out)
{
    *out = m_prepared;
    m_prepared = nullptr;
    if (!*out) {
        if (ExecNode* next = OutputNode()) {
            if (next->GetOutputBuffer(out) != S_OK || (*out && !Suits(*out))) {
                if (*out)
                    (*out)->Release();
                *out = nullptr;
            }
        }
    }
    const bool card = (m_output.gpuFlags & 8) != 0;
    if (!*out) {
        if (card) {
            HRESULT hr = CFENNIXBufferPools::Instance().CreateGPUBuffer(m_stream.format.idImageFormat, out);
            if (SUCCEEDED(hr) && !*out)
                hr = KQHW_E_NODE_BUSY;
            if (FAILED(hr))
                return hr;
        } else {
            if (!m_pools || m_pools->NbrFreeBuffers(kPoolClientEffect, 0) < 2) {
                TraceNoFreeBuffer();
                return KQHW_E_NO_FREE_BUFFER;
            }
            HRESULT hr = m_pools->GetHwBuffer(kPoolClientEffect, 0, out);
            if (SUCCEEDED(hr) && !*out)
                hr = KQHW_E_NO_FREE_BUFFER;
            if (FAILED(hr))
                return hr;
        }
    }
    if (!card) {
        const HRESULT hr = SetAlignedUncImageParameters(
            m_stream.format.idImageFormat, static_cast<KQVideoFieldDominance>(m_stream.format.fieldDominance),
            m_stream.format.dwWidth, m_stream.format.dwHeight, *out);
        if (FAILED(hr)) {
            (*out)->Release();
            *out = nullptr;
            return hr;
        }
    }
    return S_OK;
}

HRESULT SWEffectNode::Render(int64_t call, int64_t time, IKQLHwBuffer* output)
{
    const LONG inputs = NumInputs();
    if (inputs > static_cast<LONG>(MaxInputs()))
        return E_FAIL;
    const bool vemt = m_output.gpuFlags != 0;
    if (vemt && !m_helper)
        return E_UNEXPECTED;
    std::vector<IKQLHwBuffer*> buffers(static_cast<size_t>(inputs), nullptr);
    std::vector<void*> images(static_cast<size_t>(inputs), nullptr);
    std::vector<ULONG> attributes(static_cast<size_t>(inputs), 0);
    HRESULT hr = S_OK;
    for (LONG i = 0; i < inputs && SUCCEEDED(hr); ++i) {
        ConsumeBuffer(i, time, &buffers[static_cast<size_t>(i)]);
        IKQLHwBuffer* in = buffers[static_cast<size_t>(i)];
        if (!in) {
            hr = E_POINTER;
            break;
        }
        in->GetImageAttributes(&attributes[static_cast<size_t>(i)]);
        if (vemt) {
            hr = in->GetIACData(&images[static_cast<size_t>(i)]);
        } else {
            unsigned char* data = nullptr;
            ULONG size = 0;
            hr = in->GetImageData(&data, &size);
            images[static_cast<size_t>(i)] = data;
        }
    }
    void* outImage = nullptr;
    ULONG outSize = 0;
    if (SUCCEEDED(hr)) {
        if (vemt) {
            hr = output->GetIACData(&outImage);
        } else {
            unsigned char* data = nullptr;
            hr = output->GetImageData(&data, &outSize);
            outImage = data;
        }
    }
    HRESULT rendered = hr;
    tagKQRealTimeEffectFrame frame{};
    if (SUCCEEDED(hr)) {
        m_renderFlags = (m_renderFlags & ~1u) | static_cast<DWORD>(call);
        frame.time = static_cast<double>(m_t2 - m_t0 + time / 2);
        frame.workingFormat = m_output.workingFormat;
        frame.valueA = m_valueA;
        frame.valueB = m_valueB;
        frame.inputCount = inputs;
        frame.inputSize = vemt || inputs == 0 ? 0 : outSize;
        frame.outputSize = vemt ? 0 : outSize;
        frame.renderFlags = m_renderFlags;
        frame.inputs = inputs ? images.data() : nullptr;
        frame.inputAttributes = inputs ? attributes.data() : nullptr;
        frame.output = &outImage;
        frame.gpuFlags = vemt ? m_output.gpuFlags : 0;
        TraceStartExecute();
        rendered = m_effect->Render(&frame);
        TraceStopExecute();
        TraceExecuteForTime(time);
        if (!vemt && rendered > 0 && inputs > 0) {
            // The effect let the frame pass: the first input, as much of it as the output holds.
            unsigned char* first = nullptr;
            ULONG firstSize = 0;
            if (SUCCEEDED(buffers[0]->GetImageData(&first, &firstSize)))
                qbILMemCopy(first, outImage, std::min(firstSize, outSize));
        }
    }
    if (vemt) {
        for (void* image : images)
            if (image)
                static_cast<CVEMTHelper::IACData*>(image)->Release();
        if (outImage)
            static_cast<CVEMTHelper::IACData*>(outImage)->Release();
    }
    for (IKQLHwBuffer* b : buffers)
        if (b)
            b->Release();
    if (FAILED(rendered))
        return rendered;
    return output->SetImageAttributes(frame.outputAttributes);
}

HRESULT SWEffectNode::Execute(int64_t call, int64_t time, tagKQHwVideoStorageFormat format)
{
    if (NumInputs() > static_cast<LONG>(kEffectMaxInputs))
        return E_UNEXPECTED;
    if (!m_effect)
        return E_POINTER;
    if (!m_haveStream) {
        m_stream = format;
        m_stream.format.idImageFormat = m_output.workingFormat;
        m_haveStream = true;
    }
    m_callValue = static_cast<LONG>(static_cast<uint64_t>(call) >> 32);
    if (!m_synchronous) {
        if (NumInputs() > 0)
            return GetAsyncError();
        // A generator: a trigger for the accumulator's step.
        if (!m_accumulator)
            return E_NOINTERFACE;
        const HRESULT hr = m_accumulator->AddBuffer(m_clientId, nullptr, 0, time);
        return FAILED(hr) ? hr : GetAsyncError();
    }
    IKQLHwBuffer* output = nullptr;
    HRESULT hr = FindExecutionBuffer(&output);
    if (FAILED(hr))
        return hr;
    const HRESULT rendered = Render(m_callValue, time, output);
    const HRESULT full = output->SetFull(0);
    ExecNode* next = OutputNode();
    const HRESULT handed = next ? next->AcceptBuffer(output, OutputNodePort(), time) : E_UNEXPECTED;
    output->Release();
    if (FAILED(handed))
        return handed;
    return FAILED(rendered) ? rendered : full;
}

HRESULT SWEffectNode::ExecuteAsync()
{
    if (!AllInputsFilled())
        return KQHW_E_EMPTY;
    IKQLHwBuffer* output = nullptr;
    HRESULT hr = FindExecutionBuffer(&output);
    if (FAILED(hr))
        return hr;
    int64_t time = -1;
    bool complete = true;
    IKQLHwBuffer* first = nullptr;
    GetBufferFromQueue(&first, &time);
    if (NumInputs() > 0) {
        if (!first)
            complete = false;
        else
            hr = ExecNode::AcceptBuffer(first, 0, time);
        DoneWithQueuedBuffer(first);
        for (LONG i = 1; i < NumInputs() && SUCCEEDED(hr) && complete; ++i) {
            IKQLHwBuffer* more = nullptr;
            GetBufferAtTime(time, i, &more);
            if (!more) {
                complete = false;
                break;
            }
            hr = ExecNode::AcceptBuffer(more, i, time);
            DoneWithQueuedBuffer(more);
        }
    } else {
        DoneWithQueuedBuffer(first);
    }
    if (FAILED(hr) || !complete) {
        output->Release();
        return hr;
    }
    const HRESULT rendered = Render(m_callValue, time, output);
    if (FAILED(rendered))
        output->SetStatus(rendered);
    else
        output->SetFull(0);
    ExecNode* next = OutputNode();
    hr = next ? next->AcceptBuffer(output, OutputNodePort(), time) : E_UNEXPECTED;
    output->Release();
    return hr;
}

HRESULT SWEffectNode::Cleanup()
{
    DoneWithAccumulator();
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    return ExecNode::Cleanup();
}

HRESULT SWEffectNode::BeginFrameRange()
{
    return m_effect ? m_effect->BeginFrameRange() : E_POINTER;
}

HRESULT SWEffectNode::EndFrameRange()
{
    return m_effect ? m_effect->EndFrameRange() : E_POINTER;
}

bool SWEffectNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(static_cast<AttrDomain>(Domain()));
}

bool SWEffectNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    const AttrPixelFormat p = GetAttrPixelFormat(m_output.workingFormat);
    if (p == AttrPF_YCC422 || p == AttrPF_YCC422Alpha)
        return upstream->CanProduce(AttrPF_YCC422) || upstream->CanProduce(AttrPF_YCC422Alpha);
    return upstream->CanProduce(p);
}

bool SWEffectNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    return upstream &&
           upstream->CanProduce(static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(m_output.workingFormat)));
}

bool SWEffectNode::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    const AttrColorModel model = GetAttrColorModel(m_output.workingFormat);
    return upstream && model != AttrCM_Unknown && upstream->CanProduce(model);
}

bool SWEffectNode::CanProduce(AttrPixelFormat value)
{
    const AttrPixelFormat p = GetAttrPixelFormat(m_output.workingFormat);
    m_outputPixelFormat = p;
    ExecNode* next = OutputNode();
    const bool split = next && next->ClassCast(CLSID_SplitNode);
    if (!split && p == AttrPF_YCC422Alpha && (value == AttrPF_YCC422 || value == AttrPF_YCC422Alpha)) {
        m_outputPixelFormat = value;
        return true;
    }
    return value == p;
}

bool SWEffectNode::CanProduce(AttrComponentFormat value)
{
    return value == static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(m_output.workingFormat));
}

bool SWEffectNode::CanProduce(AttrColorModel value)
{
    return value == GetAttrColorModel(m_output.workingFormat);
}

void SWEffectNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(Domain());
}

void SWEffectNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = m_outputPixelFormat;
}

void SWEffectNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(m_output.workingFormat));
}

void SWEffectNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = GetAttrColorModel(m_output.workingFormat);
}

void SWEffectNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        *out = {};
}

void SWEffectNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = {};
}

} // namespace fennix
