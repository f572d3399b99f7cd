/*
 * Holds the sample buffers and the allocator that hands them out in rotation. An allocator must be
 * given its properties, then committed, before GetBuffer works; decommitting frees the samples but
 * keeps the properties, so a later commit builds a fresh set. Each sample carries its data length,
 * times and flags, which GetProperties gathers into one record for the receiving pin.
 */
#include "mediastreams/filters.h"

CMediaSample::CMediaSample(LONG size) : m_buffer(static_cast<size_t>(size > 0 ? size : 0))
{
}

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    if (length < 0 || length > GetSize())
        return E_INVALIDARG;
    m_actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) const
{
    if (!start || !stop)
        return E_POINTER;
    if (!(m_timeFlags & AM_SAMPLE_TIMEVALID))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    *stop = (m_timeFlags & AM_SAMPLE_STOPVALID) ? m_stop : m_start + 1;
    return S_OK;
}

// A null start clears both times, and a stop without a start is ignored.
HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop)
{
    m_timeFlags = 0;
    if (start) {
        m_start = *start;
        m_timeFlags |= AM_SAMPLE_TIMEVALID;
        if (stop) {
            m_stop = *stop;
            m_timeFlags |= AM_SAMPLE_STOPVALID;
        }
    }
    return S_OK;
}

void CMediaSample::SetMediaType(const AM_MEDIA_TYPE* type)
{
    m_typeChanged = type != nullptr;
    if (type)
        m_type = *type;
}

AM_SAMPLE2_PROPERTIES CMediaSample::GetProperties()
{
    AM_SAMPLE2_PROPERTIES p{};
    p.dwSampleFlags = m_timeFlags | (m_sync ? AM_SAMPLE_SPLICEPOINT : 0) | (m_typeChanged ? AM_SAMPLE_TYPECHANGED : 0);
    // Points into this sample, so it is good only while the sample lives and its type is not
    // replaced.
    p.pMediaType = m_typeChanged ? &m_type : nullptr;
    p.pbBuffer = GetPointer();
    p.lActual = m_actual;
    p.tStart = m_start;
    p.tStop = m_stop;
    return p;
}

// The buffer's bytes and the stored type stay; only the length and flags are cleared, so old data
// may still be in the buffer.
void CMediaSample::Reset()
{
    m_actual = 0;
    m_timeFlags = 0;
    m_sync = false;
    m_typeChanged = false;
}

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    // The samples are built from these properties at commit, so they may not change until
    // Decommit.
    if (m_committed)
        return VFW_E_WRONG_STATE;
    if (request->cBuffers < 1 || request->cbBuffer < 1 || request->cBuffers > 64 || request->cbBuffer > kLargestBuffer)
        return E_INVALIDARG;
    m_props = *request;
    m_props.cbAlign = request->cbAlign > 0 ? request->cbAlign : 1;
    *actual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* out) const
{
    if (!out)
        return E_POINTER;
    *out = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    if (m_props.cBuffers < 1)
        return VFW_E_SIZENOTSET;
    if (!m_committed) {
        m_samples.clear();
        for (LONG i = 0; i < m_props.cBuffers; ++i)
            m_samples.push_back(std::make_unique<CMediaSample>(m_props.cbBuffer));
        m_next = 0;
        m_committed = true;
    }
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    m_committed = false;
    m_samples.clear();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(CMediaSample** sample)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (!m_committed)
        return VFW_E_NOT_COMMITTED;
    // Samples go round without a check that the receiver is done with them. With 3 buffers the
    // indexes run 0, 1, 2, 0, so the fourth call resets and returns the first sample again.
    CMediaSample* next = m_samples[m_next].get();
    m_next = (m_next + 1) % m_samples.size();
    next->Reset();
    *sample = next;
    return S_OK;
}
