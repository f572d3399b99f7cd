// The format converter: attribute matching against its neighbours, and the
// conversion itself on the processor or through the image-processing service.
#include "format_converter.h"
#include "project_dithering.h"

#include <fennix/buffer_pools.h>

#include <corbel/content.h>
#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <corbel/vemt_helper.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <tolm/tolm.h>
#include <vintrel/hw_node.h>

#include <ostream>

namespace fennix {
namespace {

// Buffers that clip graphs wrap around caller memory: kept for the next round.
const GUID kCallerMemoryAllocator = {0x297DF41A, 0x599B, 0x473D, {0xA4, 0x3C, 0xA2, 0x9E, 0x14, 0x81, 0x55, 0x37}};
// The order is a preference: the pixel format Match takes the first entry the upstream says it can
// produce, so four channels with alpha win over RGB and mono comes last. Moving an entry changes
// what a graph negotiates when the upstream offers several.
constexpr AttrPixelFormat kPixelFormats[] = {AttrPF_FourWithAlpha, AttrPF_RGB, AttrPF_YCC422Alpha, AttrPF_YCC422,
                                             AttrPF_Mono};
// The threading library's band mode for whole-picture conversions.
constexpr DWORD kConvertMask = 15;

// Serves the graph dump only. A format without a case, AttrPF_Mono included, prints as question
// marks.
const char* PixelName(AttrPixelFormat p)
{
    switch (p) {
    case AttrPF_YCC422: return "422";
    case AttrPF_YCC422Alpha: return "422_4";
    case AttrPF_RGB: return "444";
    case AttrPF_FourWithAlpha: return "4444";
    default: return "???";
    }
}

} // namespace

// Without a helper the converter still works between host formats, since Convert then goes
// straight to the processor. m_useHelper is kept apart from m_helper because Convert can switch
// the service off later while the reference stays held until the destructor.
CFormatConverter::CFormatConverter() : ExecNode(1, 0), CAsyncNode(L"FmtCvtr")
{
    GUID withAlpha{};
    KQContentGetImageFormat(&m_defaultImageFormat, &withAlpha);
    m_helper = CVEMTHelper::GetVEMTHelper();
    m_useHelper = m_helper != nullptr;
}

// Gives back what may still be held if Cleanup was not run. m_kept is released here and not in
// Cleanup, so a buffer kept by ExecuteAsync can outlive one run of the graph.
CFormatConverter::~CFormatConverter()
{
    UnregisterResources();
    DoneWithAccumulator();
    if (m_helper)
        m_helper->Release();
    for (IKQLHwBuffer* held : {m_prepared, m_working, m_kept})
        if (held)
            held->Release();
}

STDMETHODIMP CFormatConverter::QueryInterface(REFIID iid, void** out)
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

STDMETHODIMP_(ULONG) CFormatConverter::AddRef()
{
    return ExecNode::AddRef();
}

STDMETHODIMP_(ULONG) CFormatConverter::Release()
{
    return ExecNode::Release();
}

STDMETHODIMP_(void*) CFormatConverter::ClassCast(const GUID& classId)
{
    if (classId == CLSID_FormatConverter)
        return this;
    return ExecNode::ClassCast(classId);
}

// The doubled backslash writes a literal \n into the label, which the dot language reads as a line
// break; a real newline character is not what is wanted here.
void CFormatConverter::DumpDottyLabel(std::ostream& os)
{
    os << "Format Converter Node - " << (m_synchronous ? "Sync" : "Async");
    os << (m_inModel != 0 ? "\\nRGB -> " : "\\nYCC -> ") << (m_outModel != 0 ? "RGB" : "YCC");
    os << "\\n" << ComponentName(m_inComponent) << " -> " << ComponentName(m_outComponent);
    os << "\\n" << PixelName(m_inPixelFormat) << " -> " << PixelName(m_outPixelFormat);
    os << (m_inDomain == kDomainGpu ? "\\nGPU -> " : "\\nCPU -> ") << (m_outDomain == kDomainGpu ? "GPU" : "CPU");
}

// True when the upstream can write straight into a host buffer that the helper then uploads.
// Ten-bit big-endian input is left out because ConvertThroughHelper has to copy it on the
// processor first. Example: host input in VEMT_CT_10LE with GPU output lends, the same input in
// VEMT_CT_10BE does not.
bool CFormatConverter::LendsUpstreamBuffers() const
{
    return m_useHelper && m_inDomain == kDomainHost && m_outDomain == kDomainGpu &&
           !(m_inPixelFormat == AttrPF_YCC422Alpha && m_inComponent == VEMT_CT_V210) && m_inComponent != VEMT_CT_10BE;
}

// The reverse direction, GPU to host. ExecuteAsync uses it to skip the downstream's buffer and
// take a PBO buffer from the pools as the target instead.
bool CFormatConverter::ReadsBackThroughHelper() const
{
    return m_useHelper && m_inDomain == kDomainGpu && m_outDomain == kDomainHost &&
           !(m_outPixelFormat == AttrPF_YCC422Alpha && m_outComponent == VEMT_CT_V210);
}

// Called by the upstream node for a buffer to fill. The return value 1 with a null buffer is not
// an error: it means this node lends nothing and the caller has to find its own, as ReadyResources
// and ExecuteAsync do with their own downstream. A pool that succeeds without a buffer is turned
// into KQHW_E_NO_FREE_BUFFER, so success here implies a buffer.
HRESULT CFormatConverter::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!LendsUpstreamBuffers())
        return 1;
    const HRESULT hr =
        CFENNIXBufferPools::Instance().CreatePBOBufferFor(1, m_inModel, m_inComponent, m_inPixelFormat, out);
    if (SUCCEEDED(hr) && !*out)
        return KQHW_E_NO_FREE_BUFFER;
    return hr;
}

HRESULT CFormatConverter::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    if (!buffer || input != 0)
        return E_INVALIDARG;
    // The mode decides where the input waits: the base class holds it for Execute, the accumulator
    // holds it for ExecuteAsync. An asynchronous node therefore cannot take input before Setup has
    // registered its accumulator.
    if (m_synchronous)
        return ExecNode::AcceptBuffer(buffer, input, time);
    if (!m_accumulator)
        return E_NOINTERFACE;
    return m_accumulator->AddBuffer(m_clientId, buffer, input, time);
}

// The flag pairs AddClient with exactly one RemoveClient, so repeated calls and the destructor's
// unconditional UnregisterResources do not unbalance the pool.
void CFormatConverter::RegisterResources()
{
    if (m_registered)
        return;
    CFENNIXBufferPools::Instance().AddClient(kPoolClientConverter, 0);
    m_registered = true;
}

void CFormatConverter::UnregisterResources()
{
    if (!m_registered)
        return;
    CFENNIXBufferPools::Instance().RemoveClient(kPoolClientConverter, 0, 0);
    m_registered = false;
}

bool CFormatConverter::FitsOutputDomain(IKQLHwBuffer* buffer) const
{
    lhBufferFormat format{};
    HW_Domain domain{};
    buffer->GetBufferFormat(&format, &domain);
    // Compares two yes/no answers, so any memory that is not kGpuMemory counts as host. A GPU
    // buffer offered while the output domain is host gives true == false and is turned down.
    return (domain == kGpuMemory) == (m_outDomain == kDomainGpu);
}

// Secures the output buffer for a synchronous run before Execute is called. Asynchronous nodes
// return at once because ExecuteAsync fetches its own target. Success does not promise a prepared
// buffer: when the downstream lends none, or one in the wrong domain, m_prepared stays null and
// Execute turns to the pools.
HRESULT CFormatConverter::ReadyResources(int64_t time, BandwidthControl*, CFENNIXNode*)
{
    if (IsQueueFull())
        return KQHW_E_NODE_BUSY;
    if (!m_synchronous)
        return 0;
    // The scheduler may ask again for the same time; the buffer already held is kept then. For
    // another time it is released first, otherwise GetOutputBuffer would overwrite the pointer and
    // leak the reference.
    if (m_prepared && m_preparedTime == time)
        return 0;
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    m_preparedTime = -1;
    ExecNode* output = OutputNode();
    if (!output)
        return E_UNEXPECTED;
    HRESULT hr = output->GetOutputBuffer(&m_prepared);
    if (hr == 0 && m_prepared && !FitsOutputDomain(m_prepared)) {
        m_prepared->Release();
        m_prepared = nullptr;
        hr = 0;
    } else if (hr == 0 && m_prepared) {
        m_preparedTime = time;
        return 0;
    }
    if (hr == 1 && m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    // No free buffer is a passing state, so it is reported as busy. The codes 0 and 1 both become
    // 0, and other failures go through unchanged.
    if (hr == KQHW_E_NO_FREE_BUFFER)
        return KQHW_E_NODE_BUSY;
    return hr >= 0 ? 0 : hr;
}

// A failed conversion is still passed downstream, with its error as the buffer's status, so the
// next node receives something for this time. The result is that of the downstream's AcceptBuffer
// and not of the conversion. The caller keeps its own reference to output and releases it
// afterwards.
HRESULT CFormatConverter::HandOn(IKQLHwBuffer* output, HRESULT converted, int64_t time)
{
    TraceExecuteForTime(time);
    if (SUCCEEDED(converted))
        output->SetFull(0);
    else
        output->SetStatus(converted);
    ExecNode* next = OutputNode();
    return next ? next->AcceptBuffer(output, OutputNodePort(), time) : E_UNEXPECTED;
}

// Synchronous path: takes the input queued for this time, converts it into the prepared or a
// pooled buffer and hands it on. An asynchronous node returns 0 without touching any buffer, since
// its work is done in ExecuteAsync.
HRESULT CFormatConverter::Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat)
{
    if (!m_synchronous)
        return 0;
    IKQLHwBuffer* input = nullptr;
    ConsumeBuffer(0, time, &input);
    if (!input)
        return E_POINTER;
    if (!OutputNode()) {
        input->Release();
        return E_UNEXPECTED;
    }
    // Ownership moves from the member to the local, and the time is reset with it, so the next
    // ReadyResources does not mistake the used buffer for one still prepared.
    IKQLHwBuffer* output = m_prepared;
    m_prepared = nullptr;
    m_preparedTime = -1;
    HRESULT hr = S_OK;
    if (!output) {
        auto& pools = CFENNIXBufferPools::Instance();
        hr = m_outDomain == kDomainGpu ? pools.CreateGPUBufferFor(m_outModel, m_outComponent, m_outPixelFormat, &output)
                                       : pools.GetHwBuffer(kPoolClientConverter, 0, &output);
        if (SUCCEEDED(hr) && !output)
            hr = KQHW_E_NO_FREE_BUFFER;
    }
    if (FAILED(hr)) {
        input->Release();
        return hr;
    }
    const HRESULT converted = Convert(input, output);
    input->Release();
    hr = HandOn(output, converted, time);
    output->Release();
    return hr;
}

// Asynchronous path: the target is obtained first and the input is taken from the queue only then,
// so a shortage of output buffers leaves the input queued for another attempt. The target comes
// from m_kept, then the downstream, then the pools.
HRESULT CFormatConverter::ExecuteAsync()
{
    if (!m_accumulator)
        return 1;
    ExecNode* next = OutputNode();
    if (!next)
        return E_UNEXPECTED;
    if (!AllInputsFilled())
        return KQHW_E_EMPTY;
    IKQLHwBuffer* output = m_kept;
    m_kept = nullptr;
    HRESULT hr = S_OK;
    if (!output && !ReadsBackThroughHelper()) {
        hr = next->GetOutputBuffer(&output);
        if (hr == 0 && output && !FitsOutputDomain(output)) {
            output->Release();
            output = nullptr;
        }
        // Codes other than 0 and 1 are real failures. They also keep the pool fallback below from
        // running, so the downstream's error reaches the caller.
        if (hr != 1 && hr != 0)
            output = nullptr;
    }
    if (!output && (hr == 0 || hr == 1)) {
        auto& pools = CFENNIXBufferPools::Instance();
        if (m_outDomain == kDomainGpu || ReadsBackThroughHelper()) {
            hr = m_outDomain == kDomainGpu
                     ? pools.CreateGPUBufferFor(m_outModel, m_outComponent, m_outPixelFormat, &output)
                     : pools.CreatePBOBufferFor(0, m_outModel, m_outComponent, m_outPixelFormat, &output);
            if (SUCCEEDED(hr) && !output)
                hr = KQHW_E_NODE_BUSY;
        } else {
            hr = pools.GetHwBuffer(kPoolClientConverter, 0, &output);
        }
    }
    if (!output || FAILED(hr)) {
        TraceGetBuffer(hr, output);
        if (output)
            output->Release();
        return FAILED(hr) ? hr : KQHW_E_NO_FREE_BUFFER;
    }
    // The queue may turn out empty although AllInputsFilled said otherwise just before, so a
    // missing input is handled as a normal outcome below.
    IKQLHwBuffer* input = nullptr;
    int64_t time = -1;
    GetBufferFromQueue(&input, &time);
    if (input) {
        const HRESULT converted = Convert(input, output);
        hr = HandOn(output, converted, time);
        DoneWithQueuedBuffer(input);
        output->Release();
        return hr;
    }
    GUID allocator{};
    output->GetAllocatorID(&allocator);
    // No input came, so the target was fetched for nothing. A wrapper around caller memory is kept
    // for the next call, with its reference moving to m_kept; any other buffer goes back.
    if (allocator == kCallerMemoryAllocator)
        m_kept = output;
    else
        output->Release();
    // The queue is told that this round is over even though no buffer was taken.
    DoneWithQueuedBuffer(nullptr);
    return hr;
}

// Fails if the upstream can no longer deliver the negotiated input pixel format. A second call
// finds the accumulator in place and does not register again.
HRESULT CFormatConverter::Setup()
{
    ExecNode* input = InputNode(0);
    if (input && !input->CanProduce(m_inPixelFormat))
        return E_UNEXPECTED;
    if (m_synchronous || m_accumulator)
        return 0;
    // A conversion that touches the GPU on either side goes to AccumulatorID_1, a pure host
    // conversion to AccumulatorID_0.
    const AccumulatorID id = m_inDomain == kDomainGpu || m_outDomain == kDomainGpu ? AccumulatorID_1 : AccumulatorID_0;
    const HRESULT hr = RegisterAccumulator(id, 1);
    TraceClientRegistered();
    return hr;
}

HRESULT CFormatConverter::Cleanup()
{
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    m_preparedTime = -1;
    DoneWithAccumulator();
    if (m_working) {
        m_working->Release();
        m_working = nullptr;
    }
    return ExecNode::Cleanup();
}

HRESULT CFormatConverter::ConfigureAsyncMode()
{
    tagKQHwVideoFormat format{};
    format.dwSize = sizeof format;
    ExecNode* input = InputNode(0);
    // One reason is enough for asynchronous mode: the video format cannot be read, its attribute
    // bit 0x1000 is set, or the upstream itself does not run synchronously. Because of the short
    // circuit, the attributes are read only after a successful query.
    const bool async = FAILED(KQContentGetCurrentVideoFormat(&format)) || (format.dwAttributes & 0x1000) ||
                       (input && !input->IsRunningSynchronously());
    SetupAsyncMode(async, false);
    return 0;
}

// Fills only what is still unknown, so earlier negotiation results survive. The output side starts
// out equal to the input, meaning no conversion, until the downstream asks for something else
// through CanProduce.
void CFormatConverter::FillFromUpstream(ExecNode* upstream)
{
    if (m_inComponent == VEMT_CT_NONE) {
        upstream->GetOutput(&m_inComponent);
        m_outComponent = m_inComponent;
    }
    if (m_inModel == AttrCM_Unknown) {
        upstream->GetOutput(&m_inModel);
        m_outModel = m_inModel;
    }
}

bool CFormatConverter::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    FillFromUpstream(upstream);
    if (m_inPixelFormat == AttrPF_Unknown) {
        upstream->GetOutput(&m_inPixelFormat);
        m_outPixelFormat = m_inPixelFormat;
    }
    // GPU is asked first and so preferred. CanProduce can be more than a question: on a converter
    // it also fixes the output domain, so asking for both and choosing afterwards would leave an
    // upstream converter set to the last one asked.
    if (upstream->CanProduce(static_cast<AttrDomain>(kDomainGpu)))
        m_inDomain = kDomainGpu;
    else if (upstream->CanProduce(static_cast<AttrDomain>(kDomainHost)))
        m_inDomain = kDomainHost;
    else
        return false;
    return true;
}

bool CFormatConverter::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    size_t start = 1;
    // Slot 0 of m_models is reserved for the downstream's wish. If there is one, the search starts
    // at 0 and tries it first, which avoids a colour conversion when the upstream can deliver it;
    // without one, slot 0 may hold an old wish and the search starts at 1.
    if (ExecNode* down = OutputNode()) {
        AttrColorModel wanted = AttrCM_Unknown;
        down->GetOutput(&wanted);
        if (wanted != AttrCM_Unknown) {
            m_models[0] = wanted;
            m_outModel = wanted;
            start = 0;
        }
    }
    for (size_t i = start; i < std::size(m_models); ++i) {
        if (upstream->CanProduce(m_models[i])) {
            m_inModel = m_models[i];
            return true;
        }
    }
    m_inModel = AttrCM_Unknown;
    return false;
}

// Works like the colour model match, with slot 0 for the downstream's wish. It also fills an
// unknown colour model from the upstream, so this match does not depend on the other having run.
bool CFormatConverter::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    size_t start = 1;
    if (ExecNode* down = OutputNode()) {
        AttrComponentFormat wanted = VEMT_CT_NONE;
        down->GetOutput(&wanted);
        if (wanted != VEMT_CT_NONE) {
            m_components[0] = wanted;
            m_outComponent = wanted;
            start = 0;
        }
    }
    for (size_t i = start; i < std::size(m_components); ++i) {
        if (upstream->CanProduce(m_components[i])) {
            m_inComponent = m_components[i];
            if (m_inModel == AttrCM_Unknown) {
                upstream->GetOutput(&m_inModel);
                m_outModel = m_inModel;
            }
            return true;
        }
    }
    m_inComponent = VEMT_CT_NONE;
    return false;
}

// Settles the input side only. m_outPixelFormat is set by CanProduce when the downstream asks, or
// copied by the domain match while the input format is still unknown.
bool CFormatConverter::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    m_inPixelFormat = AttrPF_Unknown;
    for (AttrPixelFormat candidate : kPixelFormats) {
        if (upstream->CanProduce(candidate)) {
            m_inPixelFormat = candidate;
            break;
        }
    }
    if (m_inPixelFormat == AttrPF_Unknown)
        return false;
    FillFromUpstream(upstream);
    // A lower HAL's four-channel output that is not RGB is its 4:2:2 with alpha.
    if (m_inPixelFormat == AttrPF_FourWithAlpha && m_inModel != AttrCM_RGB && m_outModel != AttrCM_RGB &&
        upstream->ClassCast(CLSID_HWNode)) {
        m_inModel = AttrCM_YCC;
        m_inPixelFormat = AttrPF_YCC422Alpha;
    }
    return true;
}

// Answers the downstream and records the answer: after a yes, the value asked for is the output
// domain. The other CanProduce overloads work the same way and accept any known value, since
// converting is this node's job.
bool CFormatConverter::CanProduce(AttrDomain value)
{
    if (value != kDomainHost && value != kDomainGpu)
        return false;
    m_outDomain = value;
    ExecNode* input = InputNode(0);
    // When a decoder feeds an upload, the component format is matched again, now that the output
    // side is known to be on the GPU. The result is ignored; what counts is the updated
    // m_inComponent.
    if (m_inDomain == kDomainHost && value == kDomainGpu && input && input->ClassCast(CLSID_DecoderNode)) {
        AttrTypeComponentFormat tag;
        Match(tag, input, 0);
    }
    return true;
}

bool CFormatConverter::CanProduce(AttrPixelFormat value)
{
    if (value == AttrPF_Unknown)
        return false;
    m_outPixelFormat = value;
    return true;
}

bool CFormatConverter::CanProduce(AttrComponentFormat value)
{
    if (value == VEMT_CT_NONE)
        return false;
    m_outComponent = value;
    return true;
}

bool CFormatConverter::CanProduce(AttrColorModel value)
{
    if (value == AttrCM_Unknown)
        return false;
    m_outModel = value;
    return true;
}

void CFormatConverter::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(m_outDomain);
}

// The converter leaves the lookup table to its input. With no input connected, *out stays as the
// caller set it.
void CFormatConverter::GetOutput(AttrLookUpTable* out)
{
    if (ExecNode* input = InputNode(0))
        input->GetOutput(out);
}

void CFormatConverter::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = m_outPixelFormat;
}

void CFormatConverter::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_outComponent;
}

void CFormatConverter::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = m_outModel;
}

void CFormatConverter::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        *out = {};
}

void CFormatConverter::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = {};
}

// Compares output attributes only, so two converters with different inputs can still count as the
// same. A null node or one of another class gives false through ClassCast.
bool CFormatConverter::SameConversion(ExecNode* other)
{
    auto* converter = other ? static_cast<CFormatConverter*>(other->ClassCast(CLSID_FormatConverter)) : nullptr;
    return converter && converter->m_outPixelFormat == m_outPixelFormat && converter->m_outModel == m_outModel &&
           converter->m_outComponent == m_outComponent && converter->m_outDomain == m_outDomain;
}

// Needs a host image on both sides; a buffer that cannot give one fails here before anything is
// converted. The image references taken are released on each path, including the one where only
// the source was obtained.
HRESULT CFormatConverter::ConvertOnProcessor(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    IUnknown* source = nullptr;
    IUnknown* target = nullptr;
    HRESULT hr = input->GetIKQImage(reinterpret_cast<void**>(&source));
    if (SUCCEEDED(hr))
        hr = output->GetIKQImage(reinterpret_cast<void**>(&target));
    if (SUCCEEDED(hr)) {
        const DWORD flags = qbILGetAllFlags() | (ProjectDithersCaches() ? kCacheDitherFlag : 0);
        hr = qbILConvertImageMT(source, target, GUID{}, flags, nullptr, nullptr, kConvertMask);
    }
    if (source)
        source->Release();
    if (target)
        target->Release();
    return hr;
}

HRESULT CFormatConverter::ConvertThroughHelper(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    if (!m_helper)
        return E_UNEXPECTED;
    GUID inFormat{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    input->GetImageFormat(&inFormat, &content, &topness, &width, &height);
    IKQLHwBuffer* source = input;
    // m_working is created on first use and reused for later pictures until Cleanup or the
    // destructor releases it.
    if (inFormat == MFIF_RGB_10BE && m_outDomain == kDomainGpu) {
        // The card takes no 10-bit big-endian pictures: through a host copy first.
        if (!m_working) {
            HRESULT hr = CFENNIXBufferPools::Instance().CreatePBOBufferFor(1, m_outModel, m_outComponent,
                                                                           m_outPixelFormat, &m_working);
            if (FAILED(hr))
                return hr;
        }
        if (const HRESULT hr = ConvertOnProcessor(input, m_working); FAILED(hr))
            return hr;
        source = m_working;
    }
    IUnknown* image = nullptr;
    void* from = nullptr;
    void* data = nullptr;
    // A picture in GPU memory has no host image: it is reached as image-processing data.
    HRESULT hr = source->GetIKQImage(reinterpret_cast<void**>(&image));
    if (FAILED(hr))
        hr = source->GetIACData(&from);
    if (SUCCEEDED(hr))
        hr = output->GetIACData(&data);
    // The host image decides the overload: with one, the helper reads from it, otherwise from the
    // image-processing data. Only one of image and from is set, and the releases below rely on the
    // nulls.
    if (SUCCEEDED(hr))
        hr = image ? m_helper->ConvertVEMTImage(image, static_cast<CVEMTHelper::IACData*>(data), false)
                   : m_helper->ConvertVEMTImage(static_cast<CVEMTHelper::IACData*>(from),
                                                static_cast<CVEMTHelper::IACData*>(data), false);
    if (image)
        image->Release();
    if (from)
        static_cast<CVEMTHelper::IACData*>(from)->Release();
    if (data)
        static_cast<CVEMTHelper::IACData*>(data)->Release();
    return hr;
}

// Describes the target first, then converts, then carries over attributes and lookup table. The
// output takes width, height and field order from the input, while its image format comes from the
// negotiated attributes plus the 709 choice, which follows the project's default format and not
// the input.
HRESULT CFormatConverter::Convert(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    GUID inFormat{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    HRESULT hr = input->GetImageFormat(&inFormat, &content, &topness, &width, &height);
    GUID outFormat{};
    if (SUCCEEDED(hr))
        hr = FindImageGuidFromAttributes(m_outModel, m_outPixelFormat, m_outComponent,
                                         vemtIsFormat709(m_defaultImageFormat) ? 1 : 0, &outFormat);
    KQVideoFieldDominance dominance{};
    if (SUCCEEDED(hr))
        hr = KQHWGetDominanceFromTopness(topness, &dominance);
    if (SUCCEEDED(hr))
        hr = SetAlignedUncImageParameters(outFormat, dominance, width, height, output);
    if (FAILED(hr))
        return hr;

    bool onProcessor = true;
    if (m_inDomain == kDomainGpu || m_outDomain == kDomainGpu || m_useHelper) {
        hr = ConvertThroughHelper(input, output);
        if (FAILED(hr)) {
            // With GPU memory on either side there is no processor path to fall back on, so the
            // helper's error is final.
            if (m_inDomain == kDomainGpu || m_outDomain == kDomainGpu)
                return hr;
            // The service cannot convert these two host formats: never ask again.
            m_useHelper = false;
        } else {
            // The helper returning 1 is a success code that leaves the picture to the processor; 0
            // means that the conversion is done.
            onProcessor = hr == 1;
        }
    }
    if (onProcessor) {
        hr = ConvertOnProcessor(input, output);
        if (FAILED(hr))
            return hr;
    }
    ULONG attributes = 0;
    if (SUCCEEDED(input->GetImageAttributes(&attributes)))
        output->SetImageAttributes(attributes);
    GUID lut = input->GetLUT();
    // An input with an empty LUT id gets a preset, but only for ten-bit output. The preset follows
    // the input's colour model: model 0 gives preset 0, any other gives preset 3. For other
    // component formats the empty id is passed on as it is.
    if (lut == GUID{} && (m_outComponent == VEMT_CT_10LE || m_outComponent == VEMT_CT_10BE))
        lut = KQGetPresetLUTId(static_cast<LutPreset>(m_inModel != 0 ? 3 : 0));
    output->SetLUT(lut);
    return S_OK;
}

} // namespace fennix
