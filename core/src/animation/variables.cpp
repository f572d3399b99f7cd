#include "corbel/variables.h"

#include <corbel/expression_links.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/persistence.h>
#include <corbel/property_container.h>

#include <cmath>
#include <corbel/media_node.h>
#include <limits>
#include <mutex>

using platform::ComPtr;

namespace {

// Entry 0 guards the round-robin counter; variables share entries 1 to 31.
struct LockPool {
    std::recursive_mutex entries[32];
    ULONG next = 1;
};

LockPool& Pool()
{
    static LockPool pool;
    return pool;
}

ULONG TakeLockIndex()
{
    LockPool& pool = Pool();
    std::lock_guard<std::recursive_mutex> guard(pool.entries[0]);
    const ULONG index = pool.next;
    pool.next = pool.next >= 31 ? 1 : pool.next + 1;
    return index;
}

IUnknown* PortFace(CKQBasePort* port)
{
    return static_cast<IKQMediaPortEx*>(port);
}

HRESULT AnimationOutputOf(IKQMediaNode* source, ComPtr<IKQMediaPort>& port)
{
    return source->FindMediaPort(kKQAnimationOutputPort, IID_IKQMediaPort, port.put_void());
}

void SetChildParent(IUnknown* object, IUnknown* parent)
{
    ComPtr<IKQChild> child;
    if (object && SUCCEEDED(object->QueryInterface(IID_IKQChild, child.put_void())) && child)
        child->SetParent(parent);
}

void AnnounceSource(IUnknown* source)
{
    ComPtr<IKQPropertiesManager> manager;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, manager.put_void())) &&
        manager)
        manager->AddAnimationSource(source);
}

} // namespace

// ---------------------------------------------------------------- life cycle

CKQBaseVariable::CKQBaseVariable(REFGUID property) : m_guidProperty(property), m_ulLockIndex(TakeLockIndex())
{
}

CKQBaseVariable::CKQBaseVariable(const CKQBaseVariable& other)
    : CKQBaseMediaNode(other), m_guidProperty(other.m_guidProperty), m_ulLockIndex(TakeLockIndex())
{
    ComPtr<IKQVarDoubleToDouble> curve;
    if (const_cast<CKQBaseVariable&>(other).GetSource(IID_IKQVarDoubleToDouble,
                                                      reinterpret_cast<IUnknown**>(curve.put())) != S_OK ||
        !curve)
        return;
    ComPtr<IUnknown> clone;
    if (FAILED(curve->Clone(IID_IKQVarDoubleToDouble, clone.put_void())) || !clone)
        return;
    ComPtr<IKQMediaNode> node;
    if (SUCCEEDED(clone->QueryInterface(IID_IKQMediaNode, node.put_void())) && node)
        CKQBaseVariable::SetSource(node.get());
}

CKQBaseVariable::~CKQBaseVariable()
{
    // References the disconnected objects take and drop while the binding is
    // undone must not bring the count back to 0 a second time.
    m_lRefCount = 1;
    Cleanup();
}

STDMETHODIMP CKQBaseVariable::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown) {
        *ppv = MediaNodeFace();
        AddRef();
        return S_OK;
    }
    return CKQBaseMediaNode::QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CKQBaseVariable::AddRef()
{
    return static_cast<ULONG>(++m_lRefCount);
}

STDMETHODIMP_(ULONG) CKQBaseVariable::Release()
{
    const LONG count = --m_lRefCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP CKQBaseVariable::LockSection()
{
    Pool().entries[m_ulLockIndex].lock();
    return S_OK;
}

STDMETHODIMP CKQBaseVariable::UnlockSection()
{
    Pool().entries[m_ulLockIndex].unlock();
    return S_OK;
}

HRESULT CKQBaseVariable::GetGUID(GUID* id)
{
    if (!id)
        return E_POINTER;
    *id = m_guidProperty;
    return S_OK;
}

// ---------------------------------------------------------------- ports

ULONG CKQBaseVariable::GetNumInputPorts() const
{
    return m_pPortIn ? 1 : 0;
}

CKQPortIn* CKQBaseVariable::GetInputPort(ULONG index) const
{
    return index < GetNumInputPorts() ? m_pPortIn : nullptr;
}

CKQBaseNodeVariable::~CKQBaseNodeVariable()
{
    LockSection();
    CKQPortOut* port = std::exchange(m_pPortOut, nullptr);
    UnlockSection();
    if (port) {
        port->Terminate();
        port->Release();
    }
}

ULONG CKQBaseNodeVariable::GetNumOutputPorts() const
{
    return m_pPortOut ? 1 : 0;
}

CKQPortOut* CKQBaseNodeVariable::GetOutputPort(ULONG index) const
{
    return index < GetNumOutputPorts() ? m_pPortOut : nullptr;
}

HRESULT CKQBaseNodeVariable::ConnectDrain(CKQPortIn* consumer)
{
    if (!consumer)
        return E_POINTER;
    LockSection();
    if (!m_pPortOut) {
        tagKQMEDIAPORTINFO info;
        info.strName = kKQAnimationOutputPort;
        info.dwDataType = 32;
        info.dwFlags = 2;
        CKQPortOut* port = nullptr;
        if (SUCCEEDED(CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &port)))
            m_pPortOut = port;
    }
    ComPtr<CKQPortOut> port(m_pPortOut);
    UnlockSection();
    if (!port)
        return E_FAIL;
    return KQFullyConnectPorts(PortFace(port.get()), PortFace(consumer));
}

// ---------------------------------------------------------------- the source

void CKQBaseVariable::DropBinding(CKQPortIn* port, IKQMediaNode* source)
{
    if (port) {
        ComPtr<IKQMediaPort> output;
        if (source && SUCCEEDED(AnimationOutputOf(source, output)) && output) {
            KQFullyDisconnectPorts(output.get(), PortFace(port));
            // The old source keeps no consumer at all: the expressions that
            // must survive a replacement were moved to the new source first.
            ComPtr<IEnumUnknown> remaining;
            if (SUCCEEDED(output->EnumConnections(remaining.put())) && remaining) {
                std::vector<ComPtr<IUnknown>> peers;
                for (;;) {
                    ComPtr<IUnknown> peer;
                    ULONG fetched = 0;
                    if (remaining->Next(1, peer.put(), &fetched) != S_OK || !peer)
                        break;
                    peers.push_back(std::move(peer));
                }
                for (auto& peer : peers)
                    KQFullyDisconnectPorts(output.get(), peer.get());
            }
        }
        port->Terminate();
        port->Release();
    }
    if (source) {
        SetChildParent(source, nullptr);
        source->Release();
    }
}

void CKQBaseVariable::Cleanup()
{
    LockSection();
    CKQPortIn* port = std::exchange(m_pPortIn, nullptr);
    IKQMediaNode* source = std::exchange(m_pSource, nullptr);
    UnlockSection();
    DropBinding(port, source);
}

HRESULT CKQBaseVariable::SetSource(IKQMediaNode* source)
{
    if (!source) {
        LockSection();
        const bool had = m_pSource != nullptr;
        UnlockSection();
        if (had) {
            Cleanup();
            NotifyDirty(KQVARIABLE_SOURCE_REMOVED);
        }
        return S_OK;
    }
    LockSection();
    ComPtr<IKQMediaNode> old(m_pSource);
    UnlockSection();

    ComPtr<IKQMediaPort> output;
    HRESULT hr = AnimationOutputOf(source, output);
    if (FAILED(hr))
        return hr;
    if (!output)
        return E_FAIL;
    const bool moved = old && KQTransferAllConsumersOfSource(old.get(), source) == S_OK;

    tagKQMEDIAPORTINFO info;
    info.strName = L"Animation Input";
    info.dwDataType = 32;
    info.dwFlags = 0;
    CKQPortIn* port = nullptr;
    hr = CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &port);
    if (FAILED(hr)) {
        if (moved)
            KQTransferAllConsumersOfSource(source, old.get());
        return hr;
    }

    // The old binding stays connected until the new one is, so that a failed
    // connection can give it back untouched.
    LockSection();
    CKQPortIn* oldPort = std::exchange(m_pPortIn, port);
    IKQMediaNode* oldSource = std::exchange(m_pSource, source);
    source->AddRef();
    UnlockSection();

    hr = KQFullyConnectPorts(PortFace(port), output.get());
    if (FAILED(hr)) {
        LockSection();
        m_pPortIn = oldPort;
        m_pSource = oldSource;
        UnlockSection();
        port->Terminate();
        port->Release();
        source->Release();
        if (moved)
            KQTransferAllConsumersOfSource(source, old.get());
        return hr;
    }
    DropBinding(oldPort, oldSource);
    SetChildParent(source, MediaNodeFace());
    if (moved)
        AnnounceSource(source);
    NotifyDirty(old ? KQVARIABLE_SOURCE_REPLACED : KQVARIABLE_SOURCE_ATTACHED);
    return hr;
}

HRESULT CKQBaseVariable::GetSource(REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    LockSection();
    ComPtr<IKQMediaNode> source(m_pSource);
    UnlockSection();
    if (!source)
        return S_FALSE;
    return source->QueryInterface(riid, reinterpret_cast<void**>(out));
}

// ---------------------------------------------------------------- values

HRESULT CKQBaseVariable::GetPortValue(double seconds, double& value)
{
    tagKQGRAPHQUERYPARAM request;
    KQGraphQueryParamInit(&request, KQREQUEST_VARIABLEVALUE);
    request.tTime = CKQTime(seconds);
    tagKQOBJECTRESULT answer;
    KQObjectResultInit(&answer, nullptr);
    const HRESULT hr = static_cast<IKQRequestData*>(this)->RequestData(nullptr, &request, &answer);
    if (hr == S_OK)
        value = answer.dValue;
    return hr;
}

HRESULT CKQBaseVariable::CheckRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    if (param->cbSize < KQGRAPHPARAM_SIZE || data->cbSize < KQOBJECTRESULT_SIZE)
        return E_INVALIDARG;
    return S_OK;
}

STDMETHODIMP CKQBaseVariable::RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    HRESULT hr = CheckRequest(param, data);
    if (FAILED(hr))
        return hr;
    LockSection();
    ComPtr<CKQPortIn> port(m_pPortIn);
    UnlockSection();
    if (!port) {
        data->pUnkResult = nullptr;
        return S_FALSE;
    }
    return static_cast<IKQRequestData*>(port.get())->RequestData(nullptr, param, data);
}

STDMETHODIMP CKQBaseNodeVariable::RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    HRESULT hr = CheckRequest(param, data);
    if (FAILED(hr))
        return hr;
    if (param->idRequest != KQREQUEST_NODEVARIABLEFORWARD)
        return CKQBaseVariable::RequestData(requester, param, data);
    if (m_lForwarding)
        return E_FAIL;
    if (GetNumInputPorts() == 0)
        return S_OK;
    LockSection();
    ComPtr<CKQPortIn> second(GetInputPort(1));
    UnlockSection();
    if (!second)
        return S_OK;
    m_lForwarding = 1;
    hr = static_cast<IKQRequestData*>(second.get())->RequestData(nullptr, param, data);
    m_lForwarding = 0;
    return hr;
}

namespace kq_variables {

template <class T> bool SameValue(T value, double current)
{
    if constexpr (std::is_same_v<T, bool>)
        return value == (current != 0.0);
    else
        return value == static_cast<T>(current);
}

template <class T> HRESULT WriteTemporary(CKQBaseVariable& variable, double seconds, T value)
{
    ComPtr<IKQTemporaryValue> temporary;
    HRESULT hr = variable.GetSource(IID_IKQTemporaryValue, reinterpret_cast<IUnknown**>(temporary.put()));
    if (!temporary)
        return hr;
    double current = 0.0;
    temporary->Eval(seconds, 0, &current);
    if (SameValue<T>(value, current)) {
        temporary->RemoveTempValue(nullptr);
        return S_FALSE;
    }
    return temporary->SetTempValue(seconds, static_cast<double>(value), -1.0, nullptr);
}

template HRESULT WriteTemporary<double>(CKQBaseVariable&, double, double);
template HRESULT WriteTemporary<LONG>(CKQBaseVariable&, double, LONG);
template HRESULT WriteTemporary<float>(CKQBaseVariable&, double, float);
template HRESULT WriteTemporary<bool>(CKQBaseVariable&, double, bool);

} // namespace kq_variables

template <class T> HRESULT CKQVariable<T>::SetValue(double seconds, T value)
{
    ComPtr<IKQVarDoubleToDouble2> curve;
    HRESULT hr = GetSource(IID_IKQVarDoubleToDouble2, reinterpret_cast<IUnknown**>(curve.put()));
    if (hr != S_OK)
        return hr;
    if (!curve)
        return E_NOINTERFACE;
    BOOL animated = FALSE;
    curve->IsAnimated(&animated);
    if (!animated)
        return curve->SetConstantValue(seconds, static_cast<double>(value), nullptr);
    return kq_variables::WriteTemporary<T>(*this, seconds, value);
}

template <class T> double CKQVariable<T>::GetTemporaryValue() const
{
    // The variable keeps no temporary value of its own: undefined.
    return std::numeric_limits<double>::quiet_NaN();
}

template class CKQVariable<double>;
template class CKQVariable<LONG>;
template class CKQVariable<float>;
template class CKQVariable<bool>;

double CKQDoubleVar::RoundVal(double value)
{
    return value;
}

double CKQFloatVar::RoundVal(double value)
{
    return value;
}

double CKQBoolVar::RoundVal(double value)
{
    return value;
}

// Halves away from zero.
double CKQLongVar::RoundVal(double value)
{
    return value > 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

double CKQDoubleNodeVar::RoundVal(double value)
{
    return value;
}

double CKQFloatNodeVar::RoundVal(double value)
{
    return value;
}

// Half up, then toward zero: negative halves go up.
double CKQLongNodeVar::RoundVal(double value)
{
    return std::trunc(value + 0.5);
}

// ---------------------------------------------------------------- notification

STDMETHODIMP CKQBaseVariable::Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    if (notification->cbSize < KQGRAPHNOTIFICATION_SIZE)
        return E_INVALIDARG;
    ComPtr<IUnknown> sink;
    if (GetParent(IID_IKQVariableNotifySink2, sink.put()) == S_OK && sink) {
        static_cast<IKQVariableNotifySink2*>(sink.get())
            ->NotifyChange(this, m_guidProperty, notification->dwFlags, &notification->tsSpan);
        return S_OK;
    }
    if (GetParent(IID_IKQVariableNotifySink, sink.put()) == S_OK && sink)
        static_cast<IKQVariableNotifySink*>(sink.get())
            ->NotifyChange(m_guidProperty, notification->dwFlags, &notification->tsSpan);
    return S_OK;
}

HRESULT CKQBaseVariable::NotifyDirty(ULONG flags)
{
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotifyDirtyInit(&notification, CKQTimeSpan::Empty, flags);
    return Notify(nullptr, &notification);
}

// ---------------------------------------------------------------- persistence

HRESULT CKQBaseVariable::Save(IStream* stream, BOOL clearDirty)
{
    LockSection();
    ComPtr<IKQMediaNode> source(m_pSource);
    UnlockSection();
    return KQSaveToStream(stream, source.get(), clearDirty, 0);
}

HRESULT CKQBaseVariable::Load(IStream* stream)
{
    ComPtr<IUnknown> node;
    HRESULT hr = KQLoadFromStream(stream, IID_IKQMediaNode, node.put(), 0);
    if (FAILED(hr))
        return hr;
    return SetSource(static_cast<IKQMediaNode*>(node.get()));
}

HRESULT CKQBaseVariable::IsDirty()
{
    ComPtr<IPersistStream> persist;
    if (GetSource(IID_IPersistStream, reinterpret_cast<IUnknown**>(persist.put())) != S_OK || !persist)
        return S_FALSE;
    return persist->IsDirty();
}

HRESULT CKQBaseVariable::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    HRESULT hr = S_OK;
    LockSection();
    ComPtr<IKQMediaNode> source(m_pSource);
    UnlockSection();
    if (source) {
        ComPtr<IPersistStream> persist;
        hr = source->QueryInterface(IID_IPersistStream, persist.put_void());
        if (SUCCEEDED(hr) && persist) {
            ULARGE_INTEGER own{};
            hr = persist->GetSizeMax(&own);
            size->QuadPart += own.QuadPart;
        }
    }
    size->QuadPart += KQGetSizeOfGUID();
    return hr;
}
