#include "record_stream.h"

#include "audio_data.h"
#include "media_storages.h"
#include "task_copy.h"

#include <vusk/client_table.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>

namespace sonvar {
namespace {

LONGLONG RoundUp(LONGLONG value, LONGLONG unit)
{
    return unit <= 1 ? value : (value + unit - 1) / unit * unit;
}

} // namespace

CAudioRecordStream::CAudioRecordStream(RecordHost& host, CAudioMediaStorage& storage, WORD bits)
    : m_host(host), m_storage(storage), m_bits(bits)
{
    m_union.wave.wFormatTag = WAVE_FORMAT_PCM;
    m_union.wave.nChannels = 1;
    m_union.wave.wBitsPerSample = bits;
    if (IUnknown* owner = m_host.Owner())
        owner->AddRef();
}

CAudioRecordStream::~CAudioRecordStream()
{
    for (Item& item : m_items)
        if (item.clip)
            item.clip->Release();
    if (m_sink)
        m_sink->Release();
    if (m_writeBuffer)
        m_writeBuffer->Release();
}

STDMETHODIMP CAudioRecordStream::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQHwRecordClip || riid == IID_IKQHwRecordClipList)
        *out = static_cast<IKQHwAudioRecordClipList*>(this);
    else if (riid == IID_IKQHwEnumRecordClipListItems)
        *out = static_cast<ISonvarEnumRecordItems*>(this);
    if (*out) {
        AddRef();
        return S_OK;
    }
    return m_host.Owner() ? m_host.Owner()->QueryInterface(riid, out) : E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CAudioRecordStream::AddRef()
{
    return ++m_refs;
}

bool CAudioRecordStream::AddRefIfAlive()
{
    ULONG refs = m_refs.load();
    while (refs != 0)
        if (m_refs.compare_exchange_weak(refs, refs + 1))
            return true;
    return false;
}

STDMETHODIMP_(ULONG) CAudioRecordStream::Release()
{
    const ULONG left = --m_refs;
    if (left == 0) {
        IUnknown* owner = m_host.Owner();
        {
            std::lock_guard lock(m_host.TransportLock());
            m_host.StreamGone();
        }
        delete this;
        if (owner)
            owner->Release();
    }
    return left;
}

LONGLONG CAudioRecordStream::Unit() const
{
    const double ticks = m_host.ProjectTicksPerSecond();
    return ticks > 0 ? std::max<LONGLONG>(1, static_cast<LONGLONG>(m_rate / ticks)) : 1;
}

HRESULT CAudioRecordStream::AddItem(tagKQHwRecordClipItem& in, bool immediate, LONGLONG now)
{
    ISonvarHwInput* input = m_host.Input();
    Item item;
    item.format = in.format;
    if (!ValidateChannelFormat(item.format))
        return kRecordFormatMismatch;
    const DWORD rate = item.format.wave.nSamplesPerSec;
    if (m_rate == 0) {
        m_rate = rate;
        input->SetSampleRate(rate);
        int block = 0;
        if (SUCCEEDED(input->GetBufferInfo(SONVAR_HW_BUFFER_PERIOD, &block)) && block > 0)
            m_block = static_cast<DWORD>(block);
        m_interval = std::max<LONGLONG>(m_block, rate / m_block * m_block);
        m_union.wave.nSamplesPerSec = rate;
    } else if (rate != m_rate) {
        return kRecordFormatMismatch;
    }
    item.id = in.id;
    item.name = in.name ? in.name : L"";
    item.channels = item.format.wave.nChannels;
    item.start = in.start;
    item.order = in.order;
    item.length = in.length;
    item.openEnded = in.length >= kRecordOpenEnded;
    if (immediate) {
        item.start = item.order = RoundUp(now + m_recorded, Unit());
        item.length = kRecordOpenEnded;
        item.openEnded = true;
    }
    // Each input feeds at most one channel of the file, and each channel one input.
    const DWORD inputs = std::min<DWORD>(m_host.InputChannels(), 8);
    for (DWORD i = 0; i < inputs; ++i) {
        const DWORD mask = item.format.masks[i];
        if (!mask)
            continue;
        if (std::popcount(mask) != 1)
            return E_INVALIDARG;
        const int channel = std::countr_zero(mask);
        if (static_cast<DWORD>(channel) >= item.channels || item.feed[channel] != -1)
            return E_INVALIDARG;
        item.feed[channel] = static_cast<int>(i);
    }
    for (DWORD i = inputs; i < 8; ++i)
        if (item.format.masks[i])
            return E_INVALIDARG; // no such input
    const GUID& parser = in.forceWav || m_storage.KindClass() == GUID_NULL ? CLSID_SonvarWavParser
                                                                           : m_storage.KindClass();
    if (m_storage.Path().size() + item.name.size() >= MAX_PATH)
        return STG_E_INVALIDNAME;
    HRESULT hr = m_storage.Open(item.name.c_str(), kClipOpenCreate, &item.format, parser, &item.clip);
    if (FAILED(hr))
        return hr;
    for (DWORD i = 0; i < inputs; ++i)
        if (item.format.masks[i]) {
            m_union.masks[i] |= item.format.masks[i];
            m_inputsInUse |= 1u << i;
        }
    if (!m_prepared) {
        const LONGLONG end = item.openEnded ? kRecordOpenEnded : item.start + item.length;
        if (!m_haveSpan) {
            m_overallStart = item.start;
            m_span = end - item.start;
            m_haveSpan = true;
        } else {
            const LONGLONG first = std::min(m_overallStart, item.start);
            m_span = std::max(m_overallStart + m_span, end) - first;
            m_overallStart = first;
        }
    }
    m_union.channels = std::max(m_union.channels, item.format.channels);
    m_union.maskCount = std::max(m_union.maskCount, item.format.maskCount);
    ValidateChannelFormat(m_union);
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), item.order,
                                     [](LONGLONG order, const Item& other) { return order < other.order; });
    m_items.insert(at, item);
    return S_OK;
}

HRESULT CAudioRecordStream::AddItems(tagKQHwRecordClipItem* items, ULONG count)
{
    if (!items)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    std::lock_guard lock(m_host.TransportLock());
    ISonvarHwInput* input = m_host.Input();
    if (!input)
        return E_FAIL;
    const bool immediate = items[0].start < 0;
    // A start now counts in the stream's samples, which need its rate.
    if (immediate && m_rate == 0)
        return E_UNEXPECTED;
    LONGLONG now = 0;
    if (immediate) {
        int position = 0;
        input->GetBufferInfo(SONVAR_HW_BUFFER_FREE, &position);
        now = position;
        if (!m_items.empty() && m_host.Recording()) {
            const LONGLONG end = RoundUp(now, Unit());
            for (Item& item : m_items)
                if (item.openEnded && item.status == kRecordItemRecording)
                    item.length = std::max(item.written, end - item.start);
        }
    }
    for (ULONG i = 0; i < count; ++i) {
        const HRESULT hr = AddItem(items[i], immediate, now);
        items[i].status = FAILED(hr) ? hr : kRecordItemRecording;
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

STDMETHODIMP CAudioRecordStream::AddItems(const tagKQHwRecordClipItem* items, ULONG count)
{
    if (!items)
        return E_POINTER;
    std::vector<tagKQHwRecordClipItem> copies(items, items + count);
    return AddItems(copies.data(), count);
}

HRESULT CAudioRecordStream::RemoveItem(DWORD id)
{
    std::lock_guard lock(m_host.TransportLock());
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (it->id == id) {
            if (it->clip)
                it->clip->Release();
            m_items.erase(std::next(it).base());
            return S_OK;
        }
    return S_FALSE;
}

HRESULT CAudioRecordStream::RemoveAllItems()
{
    std::lock_guard lock(m_host.TransportLock());
    if (m_host.Recording() || m_begun)
        return kRecordBusy;
    for (Item& item : m_items)
        if (item.clip)
            item.clip->Release();
    m_items.clear();
    return S_OK;
}

CAudioRecordStream::Item* CAudioRecordStream::Find(DWORD id)
{
    for (Item& item : m_items)
        if (item.id == id)
            return &item;
    return nullptr;
}

void CAudioRecordStream::Fill(const Item& item, tagKQHwRecordClipItem& out) const
{
    out.id = item.id;
    out.name = TaskCopy(item.name);
    out.format = item.format;
    out.start = item.start;
    out.order = item.order;
    out.length = item.length;
    out.written = item.written;
    out.status = item.status;
}

HRESULT CAudioRecordStream::GetItem(DWORD id, tagKQHwRecordClipItem* out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard lock(m_host.TransportLock());
    const Item* item = Find(id);
    if (!item)
        return S_FALSE;
    Fill(*item, *out);
    return out->name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioRecordStream::Reroute(const Item& item)
{
    if (!item.clip)
        return E_FAIL;
    return FAILED(item.clip->SetClipRecord(RouteOfChannelFormat(item.format))) ? E_FAIL : S_OK;
}

STDMETHODIMP CAudioRecordStream::SetItemClipInfo(DWORD id, KQMediaType, const tagVUSKQualityDescriptor* quality,
                                                 const tagVUSKDataSource* source, const tagVUSKClipInfo* infos,
                                                 ULONG count)
{
    std::lock_guard lock(m_host.TransportLock());
    const Item* item = Find(id);
    if (!item)
        return S_FALSE;
    if (FAILED(Reroute(*item)))
        return E_FAIL;
    const auto storage = static_cast<ULONG>(m_storage.Stores().PositionOf(&m_storage));
    return VUSKSetClipInfo(KQ_MT_AUDIO, storage, item->name.c_str(), item->clip, quality, source, infos, count, FALSE,
                           TRUE);
}

HRESULT CAudioRecordStream::GetItemClipValue(DWORD id, LONGLONG* value)
{
    std::lock_guard lock(m_host.TransportLock());
    const Item* item = Find(id);
    if (!item || !item->clip)
        return E_FAIL;
    return item->clip->GetClipStreamOffset(value);
}

HRESULT CAudioRecordStream::SetItemDescriptor(DWORD id, IMobChainInfo* descriptor)
{
    std::lock_guard lock(m_host.TransportLock());
    const Item* item = Find(id);
    if (!item || FAILED(Reroute(*item)) || FAILED(item->clip->SetClipOwner(descriptor)))
        return E_FAIL;
    return S_OK;
}

HRESULT CAudioRecordStream::GetItemClipInfo(DWORD id, IMobChainInfo** out)
{
    std::lock_guard lock(m_host.TransportLock());
    const Item* item = Find(id);
    if (!item || !item->clip || FAILED(item->clip->GetClipOwner(out)))
        return E_FAIL;
    return S_OK;
}

HRESULT CAudioRecordStream::SetItemRouting(DWORD id, const tagStreamRouteDesc& route)
{
    std::lock_guard lock(m_host.TransportLock());
    const Item* item = Find(id);
    if (!item || !item->clip || FAILED(item->clip->SetClipRecord(route)))
        return E_FAIL;
    return S_OK;
}

STDMETHODIMP CAudioRecordStream::Reserved18(DWORD id, DWORD count, DWORD mask, DWORD fields, DWORD reserved, DWORD c0,
                                            DWORD c1, DWORD c2, DWORD c3, DWORD c4, DWORD c5, DWORD c6, DWORD c7)
{
    const tagStreamRouteDesc route{{count, mask, fields, reserved, c0, c1, c2, c3, c4, c5, c6, c7}};
    return SetItemRouting(id, route);
}

STDMETHODIMP CAudioRecordStream::EnumItems(ISonvarEnumRecordItems** out)
{
    if (!out)
        return E_POINTER;
    Reset();
    AddRef();
    *out = this;
    return S_OK;
}

STDMETHODIMP CAudioRecordStream::Next(ULONG count, tagKQHwRecordClipItem* items, ULONG* fetched)
{
    if (!items && count)
        return E_POINTER;
    std::lock_guard lock(m_host.TransportLock());
    ULONG done = 0;
    for (; done < count && m_cursor < m_items.size(); ++done, ++m_cursor)
        Fill(m_items[m_cursor], items[done]);
    if (fetched)
        *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

STDMETHODIMP CAudioRecordStream::Skip(ULONG count)
{
    std::lock_guard lock(m_host.TransportLock());
    const size_t left = m_items.size() - std::min(m_cursor, m_items.size());
    m_cursor = std::min(m_items.size(), m_cursor + count);
    return count <= left ? S_OK : S_FALSE;
}

STDMETHODIMP CAudioRecordStream::Reset()
{
    std::lock_guard lock(m_host.TransportLock());
    m_cursor = 0;
    return S_OK;
}

STDMETHODIMP CAudioRecordStream::Clone(ISonvarEnumRecordItems** out)
{
    if (!out)
        return E_POINTER;
    AddRef();
    *out = this;
    return S_OK;
}

STDMETHODIMP CAudioRecordStream::Record(int64_t delay, int64_t)
{
    return StartRecord(delay);
}

STDMETHODIMP CAudioRecordStream::SetAdviseSink(IKQHwAdviseSink* sink, LONG low, LONG high, DWORD cookie)
{
    const LONGLONG interval = static_cast<LONGLONG>(static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32 |
                                                    static_cast<DWORD>(low));
    return SetNotify(sink, interval, static_cast<int>(cookie));
}

std::vector<tagKQHwRecordClipItem> CAudioRecordStream::Items()
{
    std::lock_guard lock(m_host.TransportLock());
    std::vector<tagKQHwRecordClipItem> items;
    for (const Item& item : m_items) {
        tagKQHwRecordClipItem copy;
        copy.id = item.id;
        copy.format = item.format;
        copy.start = item.start;
        copy.order = item.order;
        copy.length = item.length;
        copy.written = item.written;
        copy.status = item.status;
        items.push_back(copy);
    }
    return items;
}

HRESULT CAudioRecordStream::CloseItem(DWORD id)
{
    std::lock_guard lock(m_host.TransportLock());
    for (Item& item : m_items)
        if (item.id == id)
            return item.clip ? item.clip->FlushClip() : E_UNEXPECTED;
    return S_FALSE;
}

HRESULT CAudioRecordStream::GetLatency(LONGLONG* time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard lock(m_host.TransportLock());
    if (m_rate == 0)
        return E_UNEXPECTED; // no samples to count in yet
    ISonvarHwInput* input = m_host.Input();
    DWORD samples = 0;
    if (!input || FAILED(input->GetLatency(&samples)))
        samples = 0;
    *time = static_cast<LONGLONG>(samples * m_host.ProjectTicksPerSecond() / m_rate) + 1;
    return S_OK;
}

HRESULT CAudioRecordStream::SetNotify(ISonvarRecordSink* sink, LONGLONG interval, int userValue)
{
    std::lock_guard lock(m_host.TransportLock());
    if (sink)
        sink->AddRef();
    if (m_sink)
        m_sink->Release();
    m_sink = sink;
    m_userValue = userValue;
    const LONGLONG most = std::max<LONGLONG>(m_block, m_rate ? m_rate : 48000);
    m_interval = std::clamp<LONGLONG>(interval / m_block * m_block, m_block, most);
    return S_OK;
}

HRESULT CAudioRecordStream::StartRecord(LONGLONG delay)
{
    std::lock_guard lock(m_host.TransportLock());
    if (m_rate == 0 || m_items.empty())
        return E_UNEXPECTED;
    m_startTicks = 0;
    if (delay > 0) {
        const double ticks = m_host.ProjectTicksPerSecond();
        const double d = std::floor((delay - m_rate / 1000.0) * ticks / m_rate);
        if (d >= 2)
            m_startTicks = static_cast<LONGLONG>(m_host.SystemTicksPerSecond() * (m_host.NowSeconds() + d / ticks));
    }
    ISonvarHwInput* input = m_host.Input();
    if (!input)
        return kRecordBusy;
    HRESULT hr = input->SetSampleRate(m_rate);
    if (SUCCEEDED(hr))
        hr = input->SetChannelMask(m_inputsInUse, 0);
    DWORD rate = 0;
    if (SUCCEEDED(hr) && (FAILED(input->GetSampleRate(&rate)) || rate != m_rate))
        hr = kRecordRateChanged;
    if (SUCCEEDED(hr))
        hr = input->Prepare();
    if (FAILED(hr))
        return hr;
    m_nextNotify = m_interval;
    m_prepared = true;
    m_host.SetRecording(true);
    return S_OK;
}

HRESULT CAudioRecordStream::StopRecord(LONGLONG* recorded)
{
    std::lock_guard lock(m_host.TransportLock());
    m_host.SetRecording(false);
    if (recorded)
        *recorded = m_recorded;
    return S_OK;
}

void CAudioRecordStream::Tell(HRESULT code)
{
    if (m_sink)
        m_sink->OnEvent(static_cast<DWORD>(code), static_cast<DWORD>(m_recorded), static_cast<DWORD>(m_recorded >> 32),
                        static_cast<DWORD>(m_userValue));
}

HRESULT CAudioRecordStream::Write(IKQAudio* buffer)
{
    if (m_recorded >= m_span) {
        m_host.SetRecording(false);
        return S_FALSE;
    }
    const LONGLONG first = buffer->GetStart();
    const LONGLONG end = first + buffer->GetCount();
    for (Item& item : m_items) {
        if (item.status != kRecordItemRecording || !item.clip)
            continue;
        const LONGLONG from = std::max(first, item.start + item.written);
        const LONGLONG to = std::min(end, item.start + item.length);
        if (from >= to)
            continue;
        const auto count = static_cast<DWORD>(to - from);
        m_writeBuffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        m_writeBuffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, item.channels, m_rate);
        m_writeBuffer->SetCount(count);
        m_writeBuffer->SetStart(from - item.start);
        for (DWORD c = 0; c < item.channels; ++c) {
            auto* target = static_cast<float*>(m_writeBuffer->GetChannelBuffer(c));
            const auto* source =
                item.feed[c] >= 0 ? static_cast<const float*>(buffer->GetChannelBuffer(item.feed[c])) : nullptr;
            if (!target)
                continue;
            if (source)
                std::memcpy(target, source + (from - first), count * sizeof(float));
            else
                std::fill(target, target + count, 0.0f);
        }
        const HRESULT hr = item.clip->AppendClipAudio(m_writeBuffer);
        if (FAILED(hr)) {
            item.status = hr;
            return hr;
        }
        item.written += count;
        if (item.written >= item.length) {
            item.written = item.length;
            item.status = S_OK;
        }
    }
    m_recorded = std::min(end - m_overallStart, m_span);
    if (m_recorded >= m_span) {
        Tell(S_OK);
        m_host.SetRecording(false);
    } else if (m_recorded >= m_nextNotify) {
        DWORD rate = 0;
        if (ISonvarHwInput* input = m_host.Input(); input && SUCCEEDED(input->GetSampleRate(&rate)) && rate != m_rate)
            return kRecordRateChanged;
        m_nextNotify = (m_recorded / m_interval + 1) * m_interval;
        Tell(kRecordItemRecording);
    }
    return S_OK;
}

DWORD CAudioRecordStream::Round()
{
    std::unique_lock lock(m_host.TransportLock());
    ISonvarHwInput* input = m_host.Input();
    if (!m_host.Recording() || !input) {
        if (m_begun && input) {
            if (m_host.Monitoring())
                input->Reset();
            else
                input->Stop();
            input->Flush();
        }
        if (m_writeBuffer)
            m_writeBuffer->Release();
        m_writeBuffer = nullptr;
        m_begun = false;
        m_host.SetIdle(true);
        return INFINITE;
    }
    if (!m_begun) {
        m_host.SetIdle(false);
        m_writeBuffer = new (std::nothrow) CKQAudioData();
        if (!m_writeBuffer)
            return 0;
        input->SetPosition(m_overallStart);
        input->Start(m_startTicks);
        m_begun = true;
        return static_cast<DWORD>(m_interval * 1000 / m_rate);
    }
    HRESULT failure = S_OK;
    int lost = 0, missed = 0;
    if (SUCCEEDED(input->GetBufferInfo(SONVAR_HW_BUFFER_OVER, &lost)) && lost != 0)
        failure = kRecordInputLost;
    else if (SUCCEEDED(input->GetBufferInfo(SONVAR_HW_BUFFER_MISSED, &missed)) && missed != 0)
        failure = E_FAIL;
    LONGLONG captured = 0;
    while (SUCCEEDED(failure) && m_host.Recording()) {
        IKQAudio* buffer = nullptr;
        if (input->GetCapturedBuffer(&buffer) != S_OK || !buffer)
            break;
        captured += buffer->GetCount();
        const HRESULT hr = Write(buffer);
        buffer->Release();
        if (FAILED(hr))
            failure = hr;
    }
    if (FAILED(failure)) {
        Tell(failure);
        m_host.SetRecording(false);
        return 0;
    }
    const LONGLONG left = std::max<LONGLONG>(m_interval - captured, 0);
    return std::max<DWORD>(10, static_cast<DWORD>(left * 1000 / m_rate));
}

} // namespace sonvar
