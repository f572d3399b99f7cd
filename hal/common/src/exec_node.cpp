#include <vintrel/buffer_accumulator.h>
#include <vintrel/exec_node.h>

#include <corbel/hal.h>

#include <cstring>

ExecNode::ExecNode(ULONG maxInputs, ULONG level) : m_maxInputs(maxInputs), m_level(level)
{
    if (maxInputs) {
        m_inputBuffers = std::make_unique<IKQLHwBuffer*[]>(maxInputs);
        m_inputTimes = std::make_unique<int64_t[]>(maxInputs);
        m_inputNodes = std::make_unique<ExecNode*[]>(maxInputs);
        for (ULONG i = 0; i < maxInputs; ++i) {
            m_inputBuffers[i] = nullptr;
            m_inputTimes[i] = -1;
            m_inputNodes[i] = nullptr;
        }
    }
}

ExecNode::~ExecNode()
{
    for (ULONG i = 0; i < m_maxInputs; ++i)
        if (m_inputBuffers[i])
            m_inputBuffers[i]->Release();
    m_inputBuffers.reset();
    m_inputTimes.reset();
    m_inputNodes.reset();
    m_outputNode = nullptr;
    m_outputPort = -1;
    m_connectedInputs = -1;
    m_refs = -999;
}

STDMETHODIMP ExecNode::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKQIdentify) {
        *out = static_cast<IKQIdentify*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ExecNode::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) ExecNode::Release()
{
    const LONG count = --m_refs;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP_(void*) ExecNode::ClassCast(const GUID& classId)
{
    return classId == CLSID_ExecNode ? this : nullptr;
}

ExecNode* ExecNode::InputNode(int index) const
{
    if (index < 0 || static_cast<ULONG>(index) >= m_maxInputs)
        return nullptr;
    return m_inputNodes[index];
}

ExecNode* ExecNode::OutputNode(int outputIndex) const
{
    return outputIndex == 0 ? OutputNode() : nullptr;
}

ExecNode* ExecNode::OutputNode() const
{
    return m_outputNode;
}

void ExecNode::ForgetLatency()
{
    m_latency = 0;
    for (LONG i = 0; i < static_cast<LONG>(m_maxInputs); ++i)
        if (ExecNode* input = InputNode(i))
            input->ForgetLatency();
}

void ExecNode::DisconnectAtInput(int index)
{
    ExecNode* input = InputNode(index);
    if (!input)
        return;
    input->PreDisconnect();
    input->m_outputNode = nullptr;
    input->m_outputPort = -1;
    input->ForgetLatency();
    m_inputNodes[index] = nullptr;
    --m_connectedInputs;
}

HRESULT ExecNode::PostConnect()
{
    return S_OK;
}

HRESULT ExecNode::PreDisconnect()
{
    return S_OK;
}

LONG ExecNode::GetTotalLatency()
{
    if (m_latency != 0)
        return m_latency;
    m_latency = m_outputNode ? m_outputNode->GetTotalLatency() + 10000 : 10000;
    return m_latency;
}

HRESULT ExecNode::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    if (!buffer)
        return E_POINTER;
    if (input < 0 || static_cast<ULONG>(input) >= m_maxInputs || m_inputBuffers[input])
        return E_INVALIDARG;
    buffer->AddRef();
    m_inputBuffers[input] = buffer;
    m_inputTimes[input] = time;
    return S_OK;
}

void ExecNode::ConsumeBuffer(int input, int64_t, IKQLHwBuffer** out)
{
    if (input < 0 || static_cast<ULONG>(input) >= m_maxInputs)
        return;
    *out = m_inputBuffers[input];
    m_inputBuffers[input] = nullptr;
    m_inputTimes[input] = -1;
}

void ExecNode::RegisterResources()
{
}
void ExecNode::UnregisterResources()
{
}

bool ExecNode::IsRunningSynchronously()
{
    return false;
}

HRESULT ExecNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    return S_OK;
}

HRESULT ExecNode::ReadyToRun(int64_t)
{
    HRESULT remembered = S_OK;
    for (LONG i = 0; i < m_connectedInputs && static_cast<ULONG>(i) < m_maxInputs; ++i) {
        IKQLHwBuffer* buffer = m_inputBuffers[i];
        if (!buffer)
            return E_UNEXPECTED;
        const HRESULT status = buffer->GetStatus();
        if (status == KQHW_E_NOT_READY)
            remembered = status;
        else if (FAILED(status))
            return status;
    }
    return remembered;
}

bool ExecNode::ReadyToStop()
{
    return true;
}

HRESULT ExecNode::Setup()
{
    return S_OK;
}

HRESULT ExecNode::Cleanup()
{
    for (ULONG i = 0; i < m_maxInputs; ++i) {
        IKQLHwBuffer* buffer = nullptr;
        ConsumeBuffer(static_cast<int>(i), 0, &buffer);
        if (buffer)
            buffer->Release();
    }
    return S_OK;
}

bool ExecNode::Match(AttrTypeLookUpTable&, ExecNode* upstream, int)
{
    return upstream->CanProduce(AttrLookUpTable{});
}

bool ExecNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    return upstream->CanProduce(static_cast<AttrComponentFormat>(2));
}

bool ExecNode::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    return upstream->CanProduce(AttrCM_YCC);
}

bool ExecNode::Match(AttrTypeAncillaryData&, ExecNode* upstream, int)
{
    return upstream->CanProduce(AttrAD_None) || upstream->CanProduce(AttrAD_Present);
}

bool ExecNode::Match(AttrTypeAlphaCompression&, ExecNode* upstream, int)
{
    return upstream->CanProduce(AttrAlphaCompression{});
}

bool ExecNode::Match(AttrTypeColorCompression&, ExecNode* upstream, int)
{
    return upstream->CanProduce(AttrColorCompression{});
}

bool ExecNode::CanProduce(AttrLookUpTable value)
{
    return value.value == GUID_NULL;
}

bool ExecNode::CanProduce(AttrComponentFormat value)
{
    return value == 2;
}

bool ExecNode::CanProduce(AttrColorModel value)
{
    return value == AttrCM_YCC;
}

bool ExecNode::CanProduce(AttrAncillaryData value)
{
    return value == AttrAD_None;
}

bool ExecNode::CanProduce(AttrAlphaCompression value)
{
    return value.value == GUID_NULL;
}

bool ExecNode::CanProduce(AttrColorCompression value)
{
    return value.value == GUID_NULL;
}

void ExecNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(0);
}

void ExecNode::GetOutput(AttrLookUpTable* out)
{
    if (out)
        *out = AttrLookUpTable{};
}

void ExecNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = AttrPF_Unknown;
}

void ExecNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = VEMT_CT_NONE;
}

void ExecNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = AttrCM_Unknown;
}

void ExecNode::GetOutput(AttrAncillaryData* out)
{
    if (out)
        *out = static_cast<AttrAncillaryData>(-1);
}

void ExecNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        *out = AttrAlphaCompression{};
}

void ExecNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = AttrColorCompression{};
}

const wchar_t* ExecNode::DbgNameTchar()
{
    return L"Node_Name_Unknown";
}

const wchar_t* ExecNode::DbgInitialsTchar()
{
    return L"EXE_Unknown";
}

HRESULT ExecNode::Connect(int outputIndex, ExecNode* downstream, int input)
{
    if (outputIndex != 0)
        return E_INVALIDARG;
    return ::Connect(this, downstream, input);
}

HRESULT ExecNode::BeginFrameRange()
{
    return S_OK;
}

HRESULT ExecNode::EndFrameRange()
{
    return S_OK;
}

bool ExecNode::IsConverter()
{
    return false;
}

bool ExecNode::SameConversion(ExecNode*)
{
    return false;
}

HRESULT ExecNode::PostConnectAll()
{
    HRESULT hr = PostConnect();
    if (FAILED(hr))
        return hr;
    for (LONG i = 0; i < m_connectedInputs; ++i) {
        if (ExecNode* input = InputNode(i)) {
            hr = input->PostConnectAll();
            if (FAILED(hr))
                return hr;
        }
    }
    return hr;
}

HRESULT Connect(ExecNode* upstream, ExecNode* downstream, int input)
{
    if (!upstream || !downstream || input < 0 || static_cast<ULONG>(input) >= downstream->m_maxInputs)
        return E_INVALIDARG;
    // Connecting over a wired slot would leave the old upstream node pointing at this input.
    if (downstream->m_inputNodes[input])
        return E_INVALIDARG;
    upstream->m_outputNode = downstream;
    upstream->m_outputPort = input;
    upstream->ForgetLatency();
    downstream->m_inputNodes[input] = upstream;
    ++downstream->m_connectedInputs;
    return S_OK;
}

HRESULT Setup(const ExecNodeVector& nodes)
{
    HRESULT hr = S_OK;
    for (ExecNode* node : nodes) {
        if (!node)
            continue;
        hr = node->Setup();
        if (FAILED(hr))
            break;
    }
    return hr;
}

HRESULT Cleanup(const ExecNodeVector& nodes)
{
    HRESULT first = S_OK;
    for (ExecNode* node : nodes) {
        if (!node)
            continue;
        const HRESULT hr = node->Cleanup();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT BeginFrameRange(const ExecNodeVector& nodes)
{
    HRESULT first = S_OK;
    for (ExecNode* node : nodes) {
        if (!node)
            continue;
        const HRESULT hr = node->BeginFrameRange();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT EndFrameRange(const ExecNodeVector& nodes)
{
    for (ExecNode* node : nodes)
        if (node)
            node->EndFrameRange();
    return S_OK;
}

int ReadyToStop(const ExecNodeVector& nodes)
{
    for (ExecNode* node : nodes)
        if (node && !node->ReadyToStop())
            return 0;
    return 1;
}

void RegisterResources(const ExecNodeVector& nodes)
{
    for (ExecNode* node : nodes)
        if (node)
            node->RegisterResources();
}

void UnregisterResources(const ExecNodeVector& nodes)
{
    for (ExecNode* node : nodes)
        if (node)
            node->UnregisterResources();
}

void RegisterResources(ExecNode* root)
{
    if (!root)
        return;
    root->RegisterResources();
    for (LONG i = 0; i < root->NumInputs(); ++i)
        RegisterResources(root->InputNode(i));
}

void StopAsyncNodes(const ExecNodeVector& nodes)
{
    for (ExecNode* node : nodes) {
        if (!node)
            continue;
        IKQHwAsynchronousExecution* async = nullptr;
        if (SUCCEEDED(static_cast<IKQIdentify*>(node)->QueryInterface(IID_IKQHwAsynchronousExecution,
                                                                      reinterpret_cast<void**>(&async))) &&
            async) {
            async->StopAsyncExecute();
            async->Release();
        }
    }
}

bool ShouldRunAsynchronously()
{
    BOOL flag = FALSE;
    KQHWGetRTGPUFXSupportedFlag(&flag);
    return flag != 0;
}
