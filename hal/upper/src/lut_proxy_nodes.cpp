// The LUT and proxy nodes: one step shape (input in, output buffer found,
// frame converted, output handed on), two conversions.
#include "lut_proxy_nodes.h"

#include "display.h"
#include "node_domains.h"

#include <fennix/buffer_pools.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/lower_hal.h>
#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <corbel/pixel_formats.h>
#include <corbel/vemt_helper.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <oskelgpu/oskelgpu.h>
#include <tolm/tolm.h>

#include <ostream>

namespace fennix {
namespace {

// A first conversion code of 100 means the second one is in force.
constexpr LONG kUseSecondConversion = 100;

LONG RenderingPrecision()
{
    LONG precision = 1;
    // The value is set again on failure because the call may have written to it. The fallback of 1
    // makes CLutNode::Configure choose 16-bit components.
    if (FAILED(KQContentGetRenderingPrecision(&precision)))
        precision = 1;
    return precision;
}

GUID Reported(const GUID& lut)
{
    // An unset LUT and an empty GUID both mean "no LUT". Folding them into one lets callers
    // compare with the empty GUID alone.
    return lut == LUTID_Unset ? GUID{} : lut;
}

// The GPU picture of a buffer whose image lives in a texture, else null: a
// pixel-buffer picture, or the texture of a card buffer's image-processing
// data. A picture about to be drawn into is marked so, so that the host reads
// it back before its next use there.
IKQGPUImage* GpuPictureOf(IKQLHwBuffer* buffer, bool forWriting)
{
    // The picture is lent: the callers do not release it, and it must not be used after the buffer
    // has gone.
    IKQGPUImage* image = nullptr;
    const GUID domain = buffer->GetVEMTDomain();
    if (domain == KQHW_VEMT_DOMAIN_PBO) {
        auto* pbo = dynamic_cast<CKQHALPBOBuffer*>(buffer);
        return pbo && SUCCEEDED(pbo->GetGPUImage(&image)) ? image : nullptr;
    }
    void* data = nullptr;
    if (domain != KQHW_VEMT_DOMAIN_GPU || FAILED(buffer->GetIACData(&data)) || !data)
        return nullptr;
    auto* vemtData = static_cast<CVEMTHelper::IACData*>(data);
    VEMT::IACCardImage* card = nullptr;
    void* texture = nullptr;
    if (!ZMBFailed(vemtData->QueryInterface(VEMT::IID_IACCardImage, reinterpret_cast<void**>(&card))) && card) {
        // A failed call may have written to the pointer, so it is cleared and the function returns
        // null.
        if (ZMBFailed(card->GetGPUImage("FOriginal", forWriting ? 1 : 0, &texture)))
            texture = nullptr;
        card->Release();
    }
    // The buffer keeps its data, and the data its texture.
    vemtData->Release();
    return static_cast<IKQGPUImage*>(texture);
}

// Where the proxy picture does not reach: transparent black.
constexpr float kProxyBackground[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The buffer's picture as an image; a card buffer's through its image-processing data.
IKQImage* ImageOf(IKQLHwBuffer* buffer, CVEMTHelper* helper)
{
    // Unlike GpuPictureOf, this returns a reference that the caller must release. Null means the
    // buffer has no picture reachable either way.
    IKQImage* image = nullptr;
    if (SUCCEEDED(buffer->GetIKQImage(reinterpret_cast<void**>(&image))) && image)
        return image;
    void* data = nullptr;
    if (!helper || FAILED(buffer->GetIACData(&data)) || !data)
        return nullptr;
    IUnknown* inner = helper->ExtractInternalImage(static_cast<CVEMTHelper::IACData*>(data));
    static_cast<CVEMTHelper::IACData*>(data)->Release();
    if (!inner)
        return nullptr;
    image = nullptr;
    // The interface asked for holds its own reference, so the inner object can be released right
    // after. If it is not supported, image stays null.
    inner->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image));
    inner->Release();
    return image;
}

} // namespace

CFrameStepNode::CFrameStepNode(const wchar_t* name, ULONG poolClient)
    : ExecNode(1, 0), CAsyncNode(name), m_poolClient(poolClient)
{
}

CFrameStepNode::~CFrameStepNode()
{
    // Does nothing if the node never registered, so the pools' client and float-user counts stay
    // balanced.
    UnregisterResources();
    DoneWithAccumulator();
    if (m_prepared)
        m_prepared->Release();
    if (m_helper)
        m_helper->Release();
}

STDMETHODIMP CFrameStepNode::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // This interface belongs to a separate base, so the pointer has to be adjusted with a cast.
    // The remaining interfaces are left to ExecNode.
    if (iid == IID_IKQHwAsynchronousExecution) {
        *out = static_cast<IKQHwAsynchronousExecution*>(this);
        AddRef();
        return S_OK;
    }
    return ExecNode::QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CFrameStepNode::AddRef()
{
    // References taken through either base must land in one count; ExecNode's is the one that
    // counts.
    return ExecNode::AddRef();
}

STDMETHODIMP_(ULONG) CFrameStepNode::Release()
{
    return ExecNode::Release();
}

HRESULT CFrameStepNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // This node lends no buffers. The answer is 1, not a failure: an upstream GetDownstreamBuffer
    // passes it on, and FindOutputBuffer then goes on to its own pools.
    return 1;
}

HRESULT CFrameStepNode::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    if (!buffer || input != 0)
        return E_INVALIDARG;
    // A synchronous node leaves the frame with ExecNode, where Execute consumes it. An
    // asynchronous one queues it in the accumulator, from which ExecuteAsync takes it.
    if (m_synchronous)
        return ExecNode::AcceptBuffer(buffer, input, time);
    if (!m_accumulator)
        return E_NOINTERFACE;
    return m_accumulator->AddBuffer(m_clientId, buffer, input, time);
}

void CFrameStepNode::RegisterResources()
{
    // The flag makes repeated calls harmless and lets UnregisterResources undo exactly one
    // registration.
    if (m_registered)
        return;
    auto& pools = CFENNIXBufferPools::Instance();
    pools.AddClient(m_poolClient, 0);
    pools.AddFloatUser(true);
    m_registered = true;
}

void CFrameStepNode::UnregisterResources()
{
    if (!m_registered)
        return;
    auto& pools = CFENNIXBufferPools::Instance();
    pools.RemoveClient(m_poolClient, 0, 0);
    pools.AddFloatUser(false);
    m_registered = false;
}

// Tries to borrow the output buffer from the next node, which saves a copy there. A result of 0
// with a buffer means it was lent; 0 without one or a positive result sends the caller to its own
// pools; a negative result is a failure.
HRESULT CFrameStepNode::GetDownstreamBuffer(IKQLHwBuffer** out)
{
    *out = nullptr;
    ExecNode* next = OutputNode();
    if (!next || !m_useDownstreamBuffers)
        return 1;
    HRESULT hr = next->GetOutputBuffer(out);
    // Any result but 0 means no loan, so a buffer that came along with it is released and not
    // leaked.
    if (hr != 0) {
        if (*out) {
            (*out)->Release();
            *out = nullptr;
        }
        return hr;
    }
    if (!*out)
        return 0;
    lhBufferFormat format{};
    HW_Domain domain{};
    (*out)->GetBufferFormat(&format, &domain);
    // A pixel-buffer object is host memory and a texture at once: it fits both domains.
    const bool both = (*out)->GetVEMTDomain() == KQHW_VEMT_DOMAIN_PBO;
    // Example: a GPU node is lent a host buffer, so false != true and the buffer goes back. From
    // then on the flag keeps this node on its own pools.
    if (!both && (domain == kGpuMemory) != (m_domain == kDomainGpu)) {
        // A lender of the wrong memory will not lend the right one later.
        (*out)->Release();
        *out = nullptr;
        m_useDownstreamBuffers = false;
        return 1;
    }
    return 0;
}

HRESULT CFrameStepNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    // Fetched once and kept until the destructor; ConvertFrame depends on it.
    if (!m_helper)
        m_helper = CVEMTHelper::GetVEMTHelper();
    if (!m_helper)
        return E_UNEXPECTED;
    if (IsQueueFull())
        return KQHW_E_NODE_BUSY;
    // Only a synchronous node reserves its output ahead, and at most one buffer: a second call
    // before Execute keeps the first.
    if (!m_synchronous || m_prepared)
        return 0;
    const HRESULT hr = GetDownstreamBuffer(&m_prepared);
    if (hr == 0)
        return 0;
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    // A lender that has run out for the moment is reported as busy and not as a failure. Other
    // failures pass through, while a positive result becomes 0 because FindOutputBuffer can still
    // use the node's own pools.
    if (hr == KQHW_E_NO_FREE_BUFFER)
        return KQHW_E_NODE_BUSY;
    return hr < 0 ? hr : 0;
}

HRESULT CFrameStepNode::CreateGpuOutput(bool, IKQLHwBuffer** out)
{
    // The flag is ignored here; CProxyNode overrides this and chooses the pool call by it.
    return CFENNIXBufferPools::Instance().CreateGPUBufferFor(m_model, m_component, m_pixelFormat, out);
}

// Sources in order: the buffer reserved by ReadyResources, a loan from the next node, then the
// node's own GPU or host pool. On success the buffer is non-null, so callers use it unchecked, and
// they own one reference to it.
HRESULT CFrameStepNode::FindOutputBuffer(bool asynchronous, IKQLHwBuffer** out)
{
    *out = m_prepared;
    // The reference moves to the caller; a pointer left here would be released again by Cleanup or
    // the destructor.
    m_prepared = nullptr;
    if (*out)
        return S_OK;
    HRESULT hr = GetDownstreamBuffer(out);
    if (hr == 0 && *out)
        return S_OK;
    // Only real failures end the search. A 1 from the lender, or 0 without a buffer, goes on to
    // the pools.
    if (hr < 0)
        return hr;
    if (m_domain == kDomainGpu) {
        hr = CreateGpuOutput(asynchronous, out);
        // The pool may succeed and still give nothing. That becomes "busy" for an asynchronous
        // step and "no free buffer" for a synchronous one, which keeps the promise of a non-null
        // buffer.
        if (SUCCEEDED(hr) && !*out)
            hr = asynchronous ? KQHW_E_NODE_BUSY : KQHW_E_NO_FREE_BUFFER;
        return hr;
    }
    hr = CFENNIXBufferPools::Instance().GetHwBuffer(m_poolClient, 0, out);
    if (SUCCEEDED(hr) && !*out)
        hr = KQHW_E_NO_FREE_BUFFER;
    return hr;
}

HRESULT CFrameStepNode::HandOn(IKQLHwBuffer* output, HRESULT converted, int64_t time)
{
    TraceExecuteForTime(time);
    // A failed conversion does not hold the frame back. The buffer goes on with the failure as its
    // status, so the next node still gets one for this time. The value returned is the next
    // node's, not the conversion's.
    if (SUCCEEDED(converted))
        output->SetFull(0);
    else
        output->SetStatus(converted);
    ExecNode* next = OutputNode();
    return next ? next->AcceptBuffer(output, OutputNodePort(), time) : E_UNEXPECTED;
}

HRESULT CFrameStepNode::Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat)
{
    // In asynchronous mode the work is done by ExecuteAsync, so there is nothing to do here.
    if (!m_synchronous)
        return 0;
    IKQLHwBuffer* input = nullptr;
    ConsumeBuffer(0, time, &input);
    if (!input)
        return E_POINTER;
    // Checked before an output buffer is sought, so none is taken from a pool for a frame that has
    // nowhere to go.
    if (!OutputNode()) {
        input->Release();
        return E_UNEXPECTED;
    }
    IKQLHwBuffer* output = nullptr;
    HRESULT hr = FindOutputBuffer(false, &output);
    if (FAILED(hr)) {
        input->Release();
        return hr;
    }
    TraceStartExecute();
    const HRESULT converted = ConvertFrame(input, output);
    TraceStopExecute();
    // The input is released before the output is handed on, so its buffer is not held while the
    // next node works.
    input->Release();
    hr = HandOn(output, converted, time);
    output->Release();
    return hr;
}

HRESULT CFrameStepNode::ExecuteAsync()
{
    if (!m_accumulator)
        return 1;
    if (!OutputNode())
        return E_UNEXPECTED;
    if (!AllInputsFilled())
        return KQHW_E_EMPTY;
    IKQLHwBuffer* output = nullptr;
    // The output is found before the input is taken from the queue. If the pool has nothing free,
    // the step returns here and the frame is still queued for a later attempt.
    HRESULT hr = FindOutputBuffer(true, &output);
    TraceGetBuffer(hr, output);
    if (FAILED(hr))
        return hr;
    IKQLHwBuffer* input = nullptr;
    int64_t time = -1;
    GetBufferFromQueue(&input, &time);
    // The queue gave nothing after all: the output goes back unused, and the queue access is still
    // closed with a null buffer.
    if (!input) {
        output->Release();
        DoneWithQueuedBuffer(nullptr);
        return S_OK;
    }
    TraceStartExecute();
    const HRESULT converted = ConvertFrame(input, output);
    TraceStopExecute();
    hr = HandOn(output, converted, time);
    // A queued buffer is returned through the accumulator's own call and not by a plain Release as
    // in Execute.
    DoneWithQueuedBuffer(input);
    output->Release();
    return hr;
}

HRESULT CFrameStepNode::RegisterForDomain()
{
    // A synchronous node needs no queue, and a second registration would replace the one in use,
    // so both cases count as done.
    if (m_synchronous || m_accumulator)
        return 0;
    const HRESULT hr = RegisterAccumulator(m_domain == kDomainGpu ? AccumulatorID_1 : AccumulatorID_0, 1);
    TraceClientRegistered();
    return hr;
}

HRESULT CFrameStepNode::Cleanup()
{
    // A buffer reserved by ReadyResources but never used by Execute would otherwise stay out of
    // its pool.
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    DoneWithAccumulator();
    return ExecNode::Cleanup();
}

HRESULT CFrameStepNode::DescribeLikeInput(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    // A GPU output gets its format when it is created. A host buffer has to be told the input's
    // format, size and field dominance before anything is written to it.
    if (m_domain == kDomainGpu)
        return S_OK;
    GUID format{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    HRESULT hr = input->GetImageFormat(&format, &content, &topness, &width, &height);
    KQVideoFieldDominance dominance{};
    if (SUCCEEDED(hr))
        hr = KQHWGetDominanceFromTopness(topness, &dominance);
    if (SUCCEEDED(hr))
        hr = SetAlignedUncImageParameters(format, dominance, width, height, output);
    return hr;
}

bool CFrameStepNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    // The node does not change the memory domain: it asks upstream for the same one it reports
    // through GetOutput. The other base matches follow the same rule.
    return upstream && upstream->CanProduce(static_cast<AttrDomain>(m_domain));
}

bool CFrameStepNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(m_pixelFormat);
}

bool CFrameStepNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(m_component);
}

bool CFrameStepNode::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(m_model);
}

void CFrameStepNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(m_domain);
}

void CFrameStepNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = m_pixelFormat;
}

void CFrameStepNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_component;
}

void CFrameStepNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = m_model;
}

void CFrameStepNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        *out = {};
}

void CFrameStepNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = {};
}

// ---------------------------------------------------------------------------

CLutNode::CLutNode() : CFrameStepNode(L"LUT", kPoolClientLut)
{
    // GPU outputs are created with this colour model, and upstream is asked for it too.
    m_model = AttrCM_RGB;
}

CLutNode::~CLutNode()
{
    if (m_lutManager)
        m_lutManager->Release();
}

STDMETHODIMP_(void*) CLutNode::ClassCast(const GUID& classId)
{
    // The pointer is returned as untyped memory, and SameConversion casts it straight back to
    // CLutNode. It must therefore be the address of this very class and not of a base.
    if (classId == CLSID_LutNode)
        return this;
    return ExecNode::ClassCast(classId);
}

void CLutNode::DumpDottyLabel(std::ostream& os)
{
    os << (m_synchronous ? "Synchronous LUT Node" : "Asynchronous LUT Node");
}

HRESULT CLutNode::Configure(const GUID& sourceLut, const GUID& destinationLut, LONG domain,
                            AttrComponentFormat component)
{
    // Without a given component the rendering precision decides: 2 gives float, 1 gives signed
    // 16-bit, anything else 8-bit.
    if (component == VEMT_CT_NONE) {
        const LONG precision = RenderingPrecision();
        component = precision == 2 ? VEMT_CT_FLOAT : precision == 1 ? VEMT_CT_S16 : VEMT_CT_U8;
    }
    m_sourceLut = sourceLut;
    m_destinationLut = destinationLut;
    m_domain = domain;
    m_component = component;
    // The two 10-bit packings have no room for alpha and use plain RGB; all other components use
    // four channels.
    m_pixelFormat = component == VEMT_CT_10LE || component == VEMT_CT_10BE ? AttrPF_RGB : AttrPF_FourWithAlpha;
    return 0;
}

HRESULT CLutNode::Setup()
{
    SetupAsyncMode(true, false);
    RegisterForDomain();
    // Setup may run more than once; the manager is fetched the first time and kept until the
    // destructor.
    if (m_lutManager)
        return 0;
    return KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&m_lutManager));
}

bool CLutNode::Match(AttrTypeLookUpTable&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    AttrLookUpTable wanted{};
    if (m_sourceLut == LUTID_Follow)
        upstream->GetOutput(&wanted);
    return upstream->CanProduce(wanted);
}

bool CLutNode::CanProduce(AttrLookUpTable value)
{
    // The question has a side effect: the answer is recorded in m_outputLut, which GetOutput
    // reports and SameConversion compares.
    m_outputLut = m_destinationLut;
    if (m_destinationLut == LUTID_Follow) {
        // A following node takes on whatever LUT it is asked for, so it agrees to everything. An
        // empty request is recorded as the linear preset.
        m_outputLut = value.value == GUID{} ? KQGetPresetLUTId(LutPreset_Linear) : value.value;
        return true;
    }
    return value.value == m_destinationLut;
}

void CLutNode::GetOutput(AttrLookUpTable* out)
{
    ExecNode* next = OutputNode();
    // A following node in front of the display asks it anew on every call. ConvertFrame calls this
    // for each frame, so a changed display LUT takes effect with the next one. With any other next
    // node the LUT recorded by CanProduce stands.
    if (m_destinationLut == LUTID_Follow && next && next->ClassCast(CLSID_FENNIXDisplay)) {
        AttrLookUpTable shown{};
        next->GetOutput(&shown);
        m_outputLut = shown.value == GUID{} ? KQGetPresetLUTId(LutPreset_Linear) : shown.value;
    }
    if (out)
        out->value = Reported(m_outputLut);
}

bool CLutNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    if (upstream->CanProduce(m_component))
        return true;
    // The two 10-bit packings stand in for each other.
    const AttrComponentFormat other = m_component == VEMT_CT_10LE   ? VEMT_CT_10BE
                                      : m_component == VEMT_CT_10BE ? VEMT_CT_10LE
                                                                    : VEMT_CT_NONE;
    // Example: a node set to 10LE whose upstream offers just 10BE switches itself to 10BE and
    // matches. For components outside this pair there is no substitute and the match fails.
    if (other == VEMT_CT_NONE || !upstream->CanProduce(other))
        return false;
    // Changed only after upstream has agreed, so a failed match leaves the component as it was.
    m_component = other;
    return true;
}

bool CLutNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    if (upstream->CanProduce(m_pixelFormat))
        return true;
    if (m_pixelFormat == AttrPF_RGB && m_component != VEMT_CT_10LE && m_component != VEMT_CT_10BE) {
        m_pixelFormat = AttrPF_FourWithAlpha;
        if (upstream->CanProduce(m_pixelFormat))
            return true;
    }
    // A failed match wipes the format, so the node's earlier choice is gone until Configure sets
    // it again.
    m_pixelFormat = AttrPF_Unknown;
    return false;
}

bool CLutNode::SameConversion(ExecNode* other)
{
    auto* lut = other ? static_cast<CLutNode*>(other->ClassCast(CLSID_LutNode)) : nullptr;
    // The source LUT is not compared, since ConvertFrame reads the input LUT from each frame.
    return lut && lut->m_outputLut == m_outputLut && lut->m_pixelFormat == m_pixelFormat &&
           lut->m_component == m_component && lut->m_domain == m_domain;
}

HRESULT CLutNode::ConvertFrame(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    HRESULT hr = DescribeLikeInput(input, output);
    if (FAILED(hr))
        return hr;
    if (!m_helper || !m_lutManager)
        return E_UNEXPECTED;
    // The frame's own LUT decides, not the configured source LUT, so frames with different curves
    // can follow one another.
    const GUID inLut = Reported(input->GetLUT());
    AttrLookUpTable wanted{};
    GetOutput(&wanted);
    const GUID outLut = wanted.value;
    // With equal curves only the pixel layout may differ, so the helper converts the image without
    // touching any LUT.
    if (inLut == outLut) {
        void* from = nullptr;
        void* to = nullptr;
        hr = input->GetIACData(&from);
        if (SUCCEEDED(hr))
            hr = output->GetIACData(&to);
        if (SUCCEEDED(hr))
            hr = m_helper->ConvertVEMTImage(static_cast<CVEMTHelper::IACData*>(from),
                                            static_cast<CVEMTHelper::IACData*>(to), false);
        // Both data pointers carry references and are released even when fetching the second one
        // or converting failed.
        if (from)
            static_cast<CVEMTHelper::IACData*>(from)->Release();
        if (to)
            static_cast<CVEMTHelper::IACData*>(to)->Release();
    } else {
        IKQImage* source = ImageOf(input, m_helper);
        IKQImage* target = ImageOf(output, m_helper);
        if (!source || !target)
            hr = E_FAIL;
        // From the frame's curve to the wanted one; a side without a LUT is linear.
        else if (inLut != GUID{} && outLut != GUID{})
            hr = KQLUTHelperApplyConcatenatedLut(inLut, outLut, source, &target);
        else if (inLut != GUID{})
            hr = KQLUTHelperApplyForwardLut(inLut, source, &target);
        else
            hr = KQLUTHelperApplyReverseLut(outLut, source, &target, 1.0f);
        if (source)
            source->Release();
        if (target)
            target->Release();
    }
    if (FAILED(hr))
        return hr;
    // The output is labelled with its new curve; a following LUT node would otherwise convert from
    // the wrong one.
    output->SetLUT(outLut);
    ULONG attributes = 0;
    // The attributes are a best effort: if the input has none to give, the frame still counts as
    // converted.
    if (SUCCEEDED(input->GetImageAttributes(&attributes)))
        output->SetImageAttributes(attributes);
    return S_OK;
}

// ---------------------------------------------------------------------------

CProxyNode::CProxyNode() : CFrameStepNode(L"Proxy", kPoolClientEffect)
{
}

CProxyNode::~CProxyNode()
{
    if (m_proxy)
        m_proxy->Release();
}

STDMETHODIMP_(void*) CProxyNode::ClassCast(const GUID& classId)
{
    if (classId == CLSID_ProxyNode)
        return this;
    return ExecNode::ClassCast(classId);
}

void CProxyNode::DumpDottyLabel(std::ostream& os)
{
    os << (m_synchronous ? "Synchronous Proxy Node" : "Asynchronous Proxy Node");
}

HRESULT CProxyNode::SetProxy(IKQLHwOutputConverter* proxy)
{
    if (!proxy)
        return E_INVALIDARG;
    // The new reference is taken before the old one is released, so setting the same proxy again
    // cannot destroy it in between.
    proxy->AddRef();
    if (m_proxy)
        m_proxy->Release();
    m_proxy = proxy;
    m_domain = kDomainGpu;
    const LONG precision = RenderingPrecision();
    tagKQHwVideoFormat format{};
    format.dwSize = sizeof format;
    // If the current format is not available, the earlier proxy size stays and the empty image
    // format leads to the RGBA choice below.
    if (SUCCEEDED(KQContentGetCurrentVideoFormat(&format))) {
        m_proxyWidth = format.dwWidth;
        m_proxyHeight = format.dwHeight;
    }
    const bool ycc = format.idImageFormat != GUID{} && vemtIsFormatYCC(format.idImageFormat);
    m_workingFormat = ycc ? MFIF_CbYCr709A_8_4444 : MFIF_RGBA_RAW_32;
    if (!CKQImageMemoryUsage::s_bInitialized)
        CKQImageMemoryUsage::InitializeMemoryPools();
    // Without a GPU interface the node falls back to host memory, and YCC video then uses a
    // different host layout. RGBA keeps the same format in both cases.
    if (CKQImageMemoryUsage::GetGPUAPI() == 0) {
        m_domain = 0;
        m_workingFormat = ycc ? MFIF_CbYCrY709A_24 : MFIF_RGBA_RAW_32;
    }
    GUID adjusted{};
    // The precision may ask for a deeper or shallower variant. If there is none, the format chosen
    // above stays.
    if (SUCCEEDED(KQConvertFormatBasedOnPrecision(m_workingFormat, precision, &adjusted)) && adjusted != GUID{})
        m_workingFormat = adjusted;
    // Component, pixel format and colour model are all derived from the final working format, so
    // they must come after the last change to it.
    m_component = static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(m_workingFormat));
    m_pixelFormat = GetAttrPixelFormat(m_workingFormat);
    m_model = GetAttrColorModel(m_workingFormat);
    return 0;
}

LONG CProxyNode::ProxyConversion()
{
    LONG first = 0, second = 0;
    // Zero stands for "no proxy conversion": no proxy set, a failed query, or two codes neither of
    // which is a proxy conversion.
    if (!m_proxy || FAILED(m_proxy->Op2(&first, &second)))
        return 0;
    if (!KQHWIsProxyConversion(first) && !KQHWIsProxyConversion(second))
        return 0;
    // Example: the pair 100 and c yields c, while any other first code is returned itself.
    return first == kUseSecondConversion ? second : first;
}

HRESULT CProxyNode::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    if (!buffer || input != 0)
        return E_INVALIDARG;
    // Asked anew for each buffer, so switching the converter takes effect with the next frame and
    // needs no rebuilt graph.
    if (ProxyConversion() == 0) {
        // No proxy conversion in force: the node is passed through.
        ExecNode* next = OutputNode();
        return next ? next->AcceptBuffer(buffer, 0, time) : E_UNEXPECTED;
    }
    return CFrameStepNode::AcceptBuffer(buffer, input, time);
}

HRESULT CProxyNode::Setup()
{
    ExecNode* input = InputNode(0);
    // The node runs in the same mode as its input node; without one it decides for itself. A
    // synchronous input gives async = false and so SetupAsyncMode(false, true).
    const bool async = input ? !input->IsRunningSynchronously() : ShouldRunAsynchronously();
    SetupAsyncMode(async, !async);
    return RegisterForDomain();
}

bool CProxyNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(m_pixelFormat);
}

bool CProxyNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(m_component);
}

HRESULT CProxyNode::CreateGpuOutput(bool asynchronous, IKQLHwBuffer** out)
{
    auto& pools = CFENNIXBufferPools::Instance();
    // The asynchronous path asks by the exact working format, the synchronous one by the three
    // attributes derived from it.
    return asynchronous ? pools.CreateGPUBuffer(m_workingFormat, out)
                        : pools.CreateGPUBufferFor(m_model, m_component, m_pixelFormat, out);
}

HRESULT CProxyNode::ConvertFrame(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    HRESULT hr = DescribeLikeInput(input, output);
    if (FAILED(hr))
        return hr;
    lhConversion first = 0, second = 0;
    // The codes are read again here because a queued frame may be converted after the selection
    // has changed.
    if (!m_proxy || FAILED(hr = m_proxy->Op2(&first, &second)))
        return FAILED(hr) ? hr : E_UNEXPECTED;
    const lhConversion code = first == kUseSecondConversion ? second : first;
    ULONG inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    // The sizes start at zero, so an input that cannot report its own leads to the aspect of 1.0
    // below.
    input->GetImageFormat(nullptr, nullptr, nullptr, &inWidth, &inHeight);
    output->GetImageFormat(nullptr, nullptr, nullptr, &outWidth, &outHeight);
    // Without a proxy height or an input width there is no aspect to keep.
    const double denominator = static_cast<double>(m_proxyHeight) * inWidth;
    // The proxy's width-to-height ratio divided by the input's. For a 1920x1080 proxy, a 1440x1080
    // input gives 1920 * 1080 / (1080 * 1440) = 1.33, and a 1920x1080 input gives 1.0.
    const double aspect = denominator != 0 ? static_cast<double>(m_proxyWidth) * inHeight / denominator : 1.0;
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    hr = KQHWComputeScalingParams(static_cast<float>(inWidth), static_cast<float>(inHeight),
                                  static_cast<float>(outWidth), static_cast<float>(outHeight), code, aspect, &scaleX,
                                  &scaleY, &offsetX, &offsetY);
    if (FAILED(hr))
        return hr;
    if (m_domain == kDomainGpu) {
        // Both pictures are lent by their buffers and not released, unlike the images in the host
        // branch.
        IKQGPUImage* from = GpuPictureOf(input, false);
        IKQGPUImage* to = GpuPictureOf(output, true);
        if (!from || !to)
            return E_UNEXPECTED;
        // Scales on the diagonal, offsets in the third column and a last row of 0, 0, 1: a plain
        // scale and shift with no perspective.
        const double transform[9] = {scaleX, 0, offsetX, 0, scaleY, offsetY, 0, 0, 1};
        hr = oskelgpu::PerspectiveTransform(*from, *to, transform, kProxyBackground);
    } else {
        IKQImage* source = ImageOf(input, m_helper);
        IKQImage* target = ImageOf(output, m_helper);
        hr = source && target
                 ? CMTMultiThreadingService::qbILPanZoomHelperMT(source, target, scaleX, scaleY, offsetX, offsetY, 8,
                                                                 1.0, nullptr, nullptr, 15, nullptr)
                 : E_FAIL;
        // Either image may be missing when the other was found, so each is released on its own.
        if (source)
            source->Release();
        if (target)
            target->Release();
    }
    if (FAILED(hr))
        return hr;
    ULONG attributes = 0;
    if (SUCCEEDED(input->GetImageAttributes(&attributes)))
        output->SetImageAttributes(attributes);
    return S_OK;
}

} // namespace fennix
