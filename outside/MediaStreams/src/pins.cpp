/*
 * Connects output pins to input pins and carries samples between them. Connect settles on a media
 * type through TryType, which links both pins, stores the type on each and lets the output pin set
 * up the allocator that it owns and shares with the receiver. While streaming, the output pin
 * takes samples from that allocator and calls the receiver's Receive directly, on the caller's
 * thread. Flush and error flags on the input pin decide whether a sample is let in. Disconnect
 * undoes the link on both ends and needs the filter to be stopped.
 */
#include "mediastreams/filters.h"

// ---- any pin --------------------------------------------------------------------

CBasePin::CBasePin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name, PIN_DIRECTION direction)
    : m_pFilter(filter), m_pLock(lock), m_name(name ? name : L""), m_dir(direction)
{
    m_mt.InitMediaType();
    m_mt.majortype = GUID_NULL;
}

// The default offers no types: index 0 already ends the list. VFW_S_NO_MORE_ITEMS is a success
// code, so callers must compare with S_OK rather than use SUCCEEDED.
HRESULT CBasePin::GetMediaType(int position, CMediaType*)
{
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    m_mt = *type;
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(CBasePin*)
{
    return S_OK;
}
HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CAutoLock hold(m_pLock);
    if (!m_Connected) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    *type = m_mt; // the format block stays the pin's: callers copy it into a CMediaType
    return S_OK;
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock hold(m_pLock);
    if (!IsStopped())
        return VFW_E_WRONG_STATE;
    if (!m_Connected)
        return S_FALSE;
    // Both ends of the connection go.
    CBasePin* peer = m_Connected;
    // The peer was saved beforehand because the first pass clears m_Connected on this pin.
    // BreakConnect runs while the link is still set.
    for (CBasePin* pin : {static_cast<CBasePin*>(this), peer}) {
        pin->BreakConnect();
        pin->m_Connected = nullptr;
        pin->m_mt.InitMediaType();
        pin->m_mt.majortype = GUID_NULL;
    }
    return S_OK;
}

bool CBasePin::IsStopped() const
{
    return m_pFilter->State() == State_Stopped;
}

// ---- input pins -----------------------------------------------------------------

CBaseInputPin::CBaseInputPin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name)
    : CBasePin(filter, lock, name, PINDIR_INPUT)
{
}

// The order sets which answer wins: a stopped filter is reported before a flush, and a flush
// before an earlier error. S_FALSE also means the sample is refused, though it is a success code.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(CMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    m_SampleProps = sample->GetProperties();
    // A sample can announce a new format. GetProperties sets pMediaType whenever it sets this
    // flag, so the pointer can be dereferenced here.
    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        const CMediaType changed(*m_SampleProps.pMediaType);
        if (CheckMediaType(&changed) != S_OK) {
            // The flag makes later samples fail in CheckStreaming until EndFlush, Active or
            // Inactive clears it; the event tells the graph why streaming ended.
            m_bRunTimeError = true;
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

HRESULT CBaseInputPin::BeginFlush()
{
    CAutoLock hold(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

// A flush also forgives an earlier run-time error, so samples are accepted again afterwards.
HRESULT CBaseInputPin::EndFlush()
{
    CAutoLock hold(m_pLock);
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(CMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock hold(m_pLock);
    m_pAllocator = allocator;
    m_bReadOnly = readOnly;
    return S_OK;
}

HRESULT CBaseInputPin::Active()
{
    // Flags left over from the last session would otherwise refuse the first samples.
    m_bRunTimeError = false;
    m_bFlushing = false;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    m_bFlushing = false;
    return S_OK;
}

// ---- output pins ----------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name)
    : CBasePin(filter, lock, name, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::TryType(CBaseInputPin* receiver, const CMediaType& type)
{
    // Only an exact S_OK counts as acceptance here, while the later steps fail only on error
    // codes.
    if (CheckMediaType(&type) != S_OK || receiver->CheckMediaType(&type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The pins are linked before the type is set, so the steps below can already reach the peer.
    m_Connected = receiver;
    receiver->m_Connected = this;
    HRESULT hr = SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = receiver->SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = receiver->CompleteConnect(this);
    // This side completes last, because its CompleteConnect negotiates the allocator with a
    // receiver that already has its type.
    if (SUCCEEDED(hr))
        hr = CompleteConnect(receiver);
    if (FAILED(hr)) {
        // Undoes a half-made connection on both ends, so that Connect can try the next type from
        // an unconnected state.
        BreakConnect();
        receiver->BreakConnect();
        m_Connected = nullptr;
        receiver->m_Connected = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::Connect(CBaseInputPin* receiver, const AM_MEDIA_TYPE* type)
{
    if (!receiver)
        return E_POINTER;
    CAutoLock hold(m_pLock);
    if (m_Connected || receiver->IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() || !receiver->IsStopped())
        return VFW_E_WRONG_STATE;
    // A type given by the caller is the only one tried; there is no fallback to the pins' own
    // lists.
    if (type)
        return TryType(receiver, CMediaType(*type));
    // This pin's types are tried before the receiver's, each list from index 0 until a result
    // other than S_OK. If this pin offers two types and both fail, the receiver's index 0 is the
    // third attempt.
    for (CBasePin* proposer : {static_cast<CBasePin*>(this), static_cast<CBasePin*>(receiver)}) {
        for (int i = 0;; ++i) {
            CMediaType offered;
            const HRESULT hr = proposer->GetMediaType(i, &offered);
            if (hr != S_OK)
                break;
            if (SUCCEEDED(TryType(receiver, offered)))
                return S_OK;
        }
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBaseOutputPin::CompleteConnect(CBasePin* peer)
{
    // The cast holds because Connect takes only a CBaseInputPin as receiver.
    m_pInputPin = static_cast<CBaseInputPin*>(peer);
    auto allocator = std::make_unique<CMemAllocator>();
    // Starts zeroed, so values the receiver does not fill in reach DecideBufferSize as 0.
    ALLOCATOR_PROPERTIES request{};
    m_pInputPin->GetAllocatorRequirements(&request);
    HRESULT hr = DecideBufferSize(allocator.get(), &request);
    if (FAILED(hr))
        return hr;
    hr = m_pInputPin->NotifyAllocator(allocator.get(), FALSE);
    if (FAILED(hr))
        return hr;
    // Kept only once the receiver has accepted it; on the earlier returns the local pointer frees
    // the allocator.
    m_pAllocator = std::move(allocator);
    return S_OK;
}

// Dropping the allocator destroys its samples, so no sample pointer may be used after this.
HRESULT CBaseOutputPin::BreakConnect()
{
    m_pAllocator.reset();
    m_pInputPin = nullptr;
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive()
{
    return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(CMediaSample** sample)
{
    return m_pAllocator ? m_pAllocator->GetBuffer(sample) : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Deliver(CMediaSample* sample)
{
    return m_pInputPin ? m_pInputPin->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return m_pInputPin ? m_pInputPin->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return m_pInputPin ? m_pInputPin->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return m_pInputPin ? m_pInputPin->EndFlush() : VFW_E_NOT_CONNECTED;
}
