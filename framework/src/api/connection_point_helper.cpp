// Connections of property-notify sinks to an object's connection point.
#include <pendra/connection_point_helper.h>

namespace {

HRESULT FindPropertyNotifyPoint(IUnknown& source, IConnectionPoint** point)
{
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = source.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr))
        return hr;
    if (!container)
        return E_NOINTERFACE;
    hr = container->FindConnectionPoint(IID_IPropertyNotifySink, point);
    container->Release();
    if (SUCCEEDED(hr) && !*point)
        hr = E_UNEXPECTED;
    return hr;
}

} // namespace

HRESULT CKQConnectionPointHelper::AdviseConnection(IUnknown& source, IPropertyNotifySink* sink, DWORD& cookie)
{
    IConnectionPoint* point = nullptr;
    HRESULT hr = FindPropertyNotifyPoint(source, &point);
    if (FAILED(hr))
        return hr;
    if (sink) {
        // A refused connection is reported: the caller must not think itself connected.
        hr = point->Advise(sink, &cookie);
        if (FAILED(hr))
            cookie = 0;
    }
    point->Release();
    return hr;
}

HRESULT CKQConnectionPointHelper::UnadviseConnection(IUnknown& source, DWORD& cookie)
{
    IConnectionPoint* point = nullptr;
    HRESULT hr = FindPropertyNotifyPoint(source, &point);
    if (FAILED(hr))
        return hr;
    hr = point->Unadvise(cookie);
    point->Release();
    return hr;
}

CKQConnectionPointHelper::CKQConnectionPointHelper(IUnknown& source, IPropertyNotifySink* sink)
    : m_pSource(&source), m_bHoldsReference(true)
{
    source.AddRef();
    Connect(sink);
}

CKQConnectionPointHelper::CKQConnectionPointHelper(IUnknown& source) : CKQConnectionPointHelper(source, true)
{
}

CKQConnectionPointHelper::CKQConnectionPointHelper(IUnknown& source, bool holdReference)
    : m_pSource(&source), m_pStub(new CPropertyNotifySinkStub<CKQConnectionPointHelper>(this)),
      m_bHoldsReference(holdReference)
{
    if (holdReference)
        source.AddRef();
    Connect(m_pStub);
}

CKQConnectionPointHelper::~CKQConnectionPointHelper()
{
    Unadvise();
    if (m_bHoldsReference)
        m_pSource->Release();
    if (m_pStub) {
        m_pStub->Detach();
        m_pStub->Release();
    }
}

void CKQConnectionPointHelper::Connect(IPropertyNotifySink* sink)
{
    m_hrAdvise = AdviseConnection(*m_pSource, sink, m_dwCookie);
    m_bConnected = SUCCEEDED(m_hrAdvise);
}

void CKQConnectionPointHelper::Update(long)
{
}

void CKQConnectionPointHelper::Unadvise()
{
    if (!m_bConnected)
        return;
    UnadviseConnection(*m_pSource, m_dwCookie);
    m_bConnected = false;
}
