// The record clip list, its items and enumerators, and the start of a
// recording relative to the input's top of frame.
#include "capture/record_list.h"

#include "clips/video_clip.h"
#include "player/player.h"
#include "stores/store_owner.h"
#include "stores/stores.h"

#include <corbel/file_operations.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <fennix/video_clip.h>
#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <platform/debug_output.h>
#include <platform/file.h>
#include <vusk/client_table.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace fennix {

namespace {

constexpr int64_t kRecordUnbounded = 0x7FFFFFFF;

wchar_t* CopyName(const wchar_t* name)
{
    if (!name)
        return nullptr;
    const size_t bytes = (std::wcslen(name) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, name, bytes);
    return copy;
}

// The information with a fresh copy of its name; false when it cannot be made.
bool CopyInfo(const tagKQHwRecordItemInfo& from, tagKQHwRecordItemInfo* to)
{
    *to = from;
    to->name = CopyName(from.name);
    return !from.name || to->name;
}

} // namespace

// ---- the enumerator

CFENNIXEnumRecordClipListItems::CFENNIXEnumRecordClipListItems(CFENNIXRecordClipList* list, bool weak)
    : m_list(list), m_weak(weak)
{
    if (!m_weak)
        m_list->AddRef();
}

CFENNIXEnumRecordClipListItems::~CFENNIXEnumRecordClipListItems()
{
    if (!m_weak)
        m_list->Release();
}

STDMETHODIMP CFENNIXEnumRecordClipListItems::Next(ULONG count, tagKQHwRecordItemInfo* infos, ULONG* fetched)
{
    if (!infos && count)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_list->m_itemLock);
    ULONG copied = 0;
    while (copied < count && m_cursor < m_list->m_items.size()) {
        if (!CopyInfo(m_list->m_items[m_cursor].info, &infos[copied]))
            return E_OUTOFMEMORY;
        ++copied;
        ++m_cursor;
    }
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

STDMETHODIMP CFENNIXEnumRecordClipListItems::Skip(ULONG count)
{
    std::lock_guard<std::recursive_mutex> guard(m_list->m_itemLock);
    // The cursor stops past the last item, where IsAtEnd answers true.
    const size_t size = m_list->m_items.size();
    const bool clamped = count > size - std::min(m_cursor, size);
    m_cursor = clamped ? size : m_cursor + count;
    return clamped ? S_FALSE : S_OK;
}

STDMETHODIMP CFENNIXEnumRecordClipListItems::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_list->m_itemLock);
    m_cursor = 0;
    return S_OK;
}

STDMETHODIMP CFENNIXEnumRecordClipListItems::Clone(IKQHwEnumRecordClipListItemsEx** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFENNIXEnumRecordClipListItems::NextItem(tagFENNIXRecordItem* item)
{
    if (!item)
        return E_POINTER;
    item->inUse = 0;
    std::lock_guard<std::recursive_mutex> guard(m_list->m_itemLock);
    if (m_cursor >= m_list->m_items.size())
        return S_FALSE;
    const tagFENNIXRecordItem& from = m_list->m_items[m_cursor++];
    ClearRecordItem(*item);
    const LONG reserved = item->reserved;
    *item = from;
    item->reserved = reserved;
    if (item->file)
        item->file->AddRef();
    item->inUse = 1;
    return S_OK;
}

STDMETHODIMP CFENNIXEnumRecordClipListItems::UpdateItem(const tagFENNIXRecordItem* item)
{
    if (!item)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_list->m_itemLock);
    tagFENNIXRecordItem* own = m_list->Find(item->info.id);
    if (!own)
        return E_INVALIDARG;
    if (item->openEnded)
        own->info.start = item->info.start;
    std::copy(std::begin(item->info.words), std::end(item->info.words), std::begin(own->info.words));
    return S_OK;
}

STDMETHODIMP_(BOOL) CFENNIXEnumRecordClipListItems::IsAtEnd()
{
    std::lock_guard<std::recursive_mutex> guard(m_list->m_itemLock);
    return m_cursor >= m_list->m_items.size() ? TRUE : FALSE;
}

// ---- the nested sink

CFENNIXRecordAdviseSink::~CFENNIXRecordAdviseSink()
{
    if (m_client)
        m_client->Release();
}

STDMETHODIMP CFENNIXRecordAdviseSink::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_NOINTERFACE;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IKQHwAdviseSink) {
        *out = this;
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CFENNIXRecordAdviseSink::OnEvent(DWORD code, DWORD low, DWORD high, DWORD)
{
    IKQHwAdviseSink* sink;
    DWORD cookie;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        sink = m_client;
        cookie = m_cookie;
        if (sink)
            sink->AddRef();
    }
    if (!sink)
        return S_OK;
    const HRESULT hr = sink->OnEvent(code, low, high, cookie);
    sink->Release();
    return hr;
}

void CFENNIXRecordAdviseSink::SetClient(IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie)
{
    if (sink)
        sink->AddRef();
    IKQHwAdviseSink* old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = m_client;
        m_client = sink;
        m_values[0] = a;
        m_values[1] = b;
        m_cookie = cookie;
    }
    if (old)
        old->Release();
}

void CFENNIXRecordAdviseSink::Values(LONG* a, LONG* b, DWORD* cookie)
{
    std::lock_guard<std::mutex> guard(m_lock);
    *a = m_values[0];
    *b = m_values[1];
    *cookie = m_cookie;
}

// ---- the list

CFENNIXRecordClipList::CFENNIXRecordClipList(RecordHost* host) : m_host(host)
{
    CountLiveObject();
}

CFENNIXRecordClipList::~CFENNIXRecordClipList()
{
    SetAdviseSink(nullptr, 0, 0, 0);
    if (m_host) {
        Stop(nullptr);
        RemoveAllItems();
        m_host->SetRecordAdvise(IID_IKQHwRecordClipList, nullptr, 0, 0, 0);
        if (m_client)
            m_host->UnregisterClient(m_client);
        m_host->EndRecording();
    }
    UncountLiveObject();
}

HRESULT CFENNIXRecordClipList::Init()
{
    return m_host ? S_OK : E_NOINTERFACE;
}

size_t CFENNIXRecordClipList::ItemCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_itemLock);
    return m_items.size();
}

tagFENNIXRecordItem* CFENNIXRecordClipList::Find(DWORD id)
{
    for (tagFENNIXRecordItem& item : m_items) {
        if (item.info.id == id)
            return &item;
    }
    return nullptr;
}

HRESULT CFENNIXRecordClipList::SetAdviseSink(IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie)
{
    m_nested.SetClient(sink, a, b, cookie);
    return S_OK;
}

HRESULT CFENNIXRecordClipList::GetRecordDelay(int64_t* delay)
{
    if (!delay)
        return E_POINTER;
    CFENNIXPlayer* player = m_host ? m_host->Player() : nullptr;
    *delay = static_cast<int64_t>(m_host ? m_host->CaptureScale() : 1.0) + (player ? player->InputCaptureValue() : 0);
    return S_OK;
}

HRESULT CFENNIXRecordClipList::CleanItem(tagFENNIXRecordItem& item)
{
    HRESULT first = S_OK;
    if (item.file) {
        const HRESULT hr = item.file->Close();
        if (FAILED(hr))
            first = hr;
        m_host->ReleaseParser(m_client, &item.file);
        if (item.file) {
            item.file->Release();
            item.file = nullptr;
        }
    }
    item.videoPath.clear();
    item.alphaPath.clear();
    CoTaskMemFree(item.info.name);
    item.info.name = nullptr;
    return first;
}

void CFENNIXRecordClipList::DeleteItemFiles(const std::wstring& video, const std::wstring& alpha)
{
    for (const std::wstring* path : {&video, &alpha}) {
        if (!path->empty())
            DeleteFileW(path->c_str());
    }
}

HRESULT CFENNIXRecordClipList::CreateItemFile(tagFENNIXRecordItem& item)
{
    const tagKQHwRecordItemInfo& info = item.info;
    const DWORD id = info.compression.vcid;
    BOOL compressed = FALSE;
    BOOL fixedSize = FALSE;
    GUID codec = GUID_NULL;
    double ratio = 1.0;
    if (id == 0)
        return KQHW_E_NO_COMPRESSION;
    if (id != 1) {
        compressed = TRUE;
        codec = KSGuidFromVcID(id);
        ratio = info.compression.dValue;
        if (info.compression.dwFlags & KQHWCOMP_DATARATE) {
            const HRESULT hr = KQHWRatioFromDatarate(&info.videoFormat, info.compression.dValue, &ratio);
            if (FAILED(hr))
                return hr;
        }
        fixedSize = m_host->IsFixedSizeCodec(id);
    }
    tagKQHwVideoFormat format = info.videoFormat;
    if (format.dwAttributes & 0x200)
        format.idImageFormat = format.idImageFormatAlpha;
    IKQHwFileParser* file = item.file;
    HRESULT hr = file->Open(item.videoPath.c_str(), KQHW_OPEN_CREATE, &format, compressed, fixedSize, codec, 0, id,
                            ratio, -1, FALSE, 0);
    if (FAILED(hr))
        return hr;
    file->Close();
    hr = file->Open(item.videoPath.c_str(), KQHW_OPEN_APPEND, &format, compressed, fixedSize, codec, 0, id, ratio, -1,
                    FALSE, 0);
    if (FAILED(hr))
        return hr;
    int64_t frames = info.duration;
    if (item.openEnded) {
        std::wstring folder;
        LONG row = 0;
        GUID fileFormat{};
        m_host->StoreRow(&row, &folder, &fileFormat);
        const ULONGLONG freeBytes = m_host->FreeBytes(folder);
        if (freeBytes == ~0ull) {
            frames = static_cast<int64_t>(info.videoFormat.dFrameRate);
        } else {
            ULONG bytes = 0;
            KQHWComputeBufferSize(static_cast<LONG>(format.dwWidth), static_cast<LONG>(format.dwHeight),
                                  format.idImageFormat, &bytes);
            if (bytes == 0)
                return E_INVALIDARG;
            frames = static_cast<int64_t>(freeBytes / bytes / 3);
        }
    }
    return file->ReserveFrames(0, frames);
}

HRESULT CFENNIXRecordClipList::AddItems(const tagKQHwRecordItemInfo* infos, ULONG count)
{
    if (!infos)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    LONG row = 0;
    std::wstring folder;
    GUID fileFormat{};
    if (!m_host || FAILED(m_host->StoreRow(&row, &folder, &fileFormat)))
        return E_FAIL;
    LONG mode = 1;
    if (m_client) {
        const HRESULT hr = m_host->GetClientMode(m_client, &mode);
        if (FAILED(hr))
            return hr;
    }
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    for (ULONG i = 0; i < count; ++i) {
        const tagKQHwRecordItemInfo& info = infos[i];
        tagFENNIXRecordItem item;
        item.info = info;
        item.info.name = nullptr;
        item.storeRow = row;
        item.openEnded = info.start == kOpenEndedStart ? 1 : 0;
        const GUID& kind = info.pathKind == kPathKindOwnIdentifier ? KQHW_RECORD_PATH_KIND : fileFormat;
        wchar_t video[kMediaNameChars];
        wchar_t alpha[kMediaNameChars];
        HRESULT hr = BuildMediaFileNames(folder, kind, info.name, video, alpha, kMediaNameChars);
        if (FAILED(hr))
            return hr;
        item.videoPath = video;
        item.alphaPath = alpha;
        if (mode != 1 && !item.openEnded)
            return E_INVALIDARG;
        item.info.name = CopyName(info.name);
        if (info.name && !item.info.name)
            return E_OUTOFMEMORY;
        hr = m_host->AcquireParser(m_client, &item.file);
        if (SUCCEEDED(hr) && !item.file)
            hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            KQCreateDirectories(item.videoPath.c_str(), TRUE);
            hr = CreateItemFile(item);
        }
        if (FAILED(hr)) {
            // A file the failed item created goes with it.
            CleanItem(item);
            DeleteItemFiles(video, alpha);
            return hr;
        }
        item.info.words[0] = 0;
        item.info.words[1] = 0;
        item.info.words[2] = 1;
        m_items.push_back(std::move(item));
        tagFENNIXRecordItem& added = m_items.back();
        const DWORD id = added.info.id;
        if (mode == 1 && m_items.size() > 1) {
            const tagFENNIXRecordItem& previous = m_items[m_items.size() - 2];
            const bool overlaps = !previous.openEnded && !added.openEnded &&
                                  previous.info.start + previous.info.duration > added.info.start;
            const bool mismatched = previous.info.videoFormat.dFrameRate != added.info.videoFormat.dFrameRate ||
                                    previous.info.compression.vcid != added.info.compression.vcid ||
                                    previous.info.compression.dValue != added.info.compression.dValue;
            if (overlaps || mismatched) {
                DropItem(id, true);
                return E_FAIL;
            }
        }
        if (mode == 1 && m_items.size() == 1 && !m_client) {
            auto* weak = new CFENNIXEnumRecordClipListItems(this, true);
            ULONG client = 0;
            hr = m_host->RegisterClient(added.info.clientParameters, weak, nullptr, &client);
            weak->Release();
            if (FAILED(hr)) {
                DropItem(id, true);
                return hr;
            }
            m_client = client;
        }
    }
    return S_OK;
}

HRESULT CFENNIXRecordClipList::RemoveItem(DWORD id)
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    return DropItem(id, false);
}

HRESULT CFENNIXRecordClipList::DropItem(DWORD id, bool deleteFiles)
{
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->info.id == id) {
            const std::wstring video = it->videoPath;
            const std::wstring alpha = it->alphaPath;
            const HRESULT hr = CleanItem(*it);
            if (deleteFiles)
                DeleteItemFiles(video, alpha);
            m_items.erase(it);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CFENNIXRecordClipList::RemoveAllItems()
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    HRESULT last = S_OK;
    for (tagFENNIXRecordItem& item : m_items) {
        const HRESULT hr = CleanItem(item);
        if (FAILED(hr))
            last = hr;
    }
    m_items.clear();
    return last;
}

HRESULT CFENNIXRecordClipList::GetItem(DWORD id, tagKQHwRecordItemInfo* info)
{
    if (!info)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    const tagFENNIXRecordItem* item = Find(id);
    if (!item)
        return E_FAIL;
    return CopyInfo(item->info, info) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFENNIXRecordClipList::SetItemClipInfo(DWORD id, KQMediaType type, const tagVUSKQualityDescriptor* quality,
                                               const tagVUSKDataSource* source, const tagVUSKClipInfo* infos,
                                               ULONG count)
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    tagFENNIXRecordItem* item = Find(id);
    if (!item)
        return E_FAIL;
    if (!item->file)
        return E_POINTER;
    if (source)
        item->file->SetLUTId(source->rgbLUTid);
    return VUSKSetClipInfo(type, static_cast<ULONG>(item->storeRow) + 1, item->info.name, item->file, quality, source,
                           infos, count, FALSE, TRUE);
}

HRESULT CFENNIXRecordClipList::CloseItem(DWORD id)
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    tagFENNIXRecordItem* item = Find(id);
    if (!item)
        return E_FAIL;
    if (!item->file)
        return E_POINTER;
    HRESULT hr = item->file->Close();
    if (FAILED(hr))
        return hr;
    if (item->videoPath.empty())
        return E_UNEXPECTED;
    return m_host->ShowMediaFiles(item->file, item->videoPath, item->alphaPath);
}

HRESULT CFENNIXRecordClipList::GetItemFileValue64(DWORD id, int64_t* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    tagFENNIXRecordItem* item = Find(id);
    if (!item)
        return E_FAIL;
    if (!item->file)
        return E_POINTER;
    ULONGLONG start = 0;
    const HRESULT hr = item->file->GetDataStart(&start);
    *value = static_cast<int64_t>(start);
    return hr;
}

HRESULT CFENNIXRecordClipList::SetItemFileValue(DWORD id, IMobChainInfo* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    tagFENNIXRecordItem* item = Find(id);
    if (!item)
        return E_FAIL;
    return item->file ? item->file->SetMobChainInfo(value) : E_POINTER;
}

HRESULT CFENNIXRecordClipList::GetItemFileObject(DWORD id, IMobChainInfo** out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    tagFENNIXRecordItem* item = Find(id);
    if (!item)
        return E_FAIL;
    return item->file ? item->file->GetMobChainInfo(out) : E_POINTER;
}

HRESULT CFENNIXRecordClipList::GetItemReadInfo(DWORD id, BYTE* record)
{
    if (!record)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    tagFENNIXRecordItem* item = Find(id);
    if (!item)
        return E_FAIL;
    if (!item->file)
        return E_POINTER;
    return MakeReadInfo(item->file, item->file, record);
}

HRESULT CFENNIXRecordClipList::SetItemsValue64(const int64_t* value)
{
    if (!value)
        return S_FALSE;
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    std::lock_guard<std::recursive_mutex> items(m_itemLock);
    for (tagFENNIXRecordItem& item : m_items) {
        if (!item.file)
            return E_POINTER;
        const HRESULT hr = item.file->ReserveFrames(0, *value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CFENNIXRecordClipList::EnumItems(IKQHwEnumRecordClipListItemsEx** out)
{
    if (!out)
        return E_POINTER;
    *out = new CFENNIXEnumRecordClipListItems(this, false);
    return S_OK;
}

HRESULT CFENNIXRecordClipList::Cue()
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    if (!m_host)
        return E_NOINTERFACE;
    CFENNIXPlayer* player = m_host->Player();
    if (!player)
        return E_UNEXPECTED;
    player->DisableAdvise();
    HRESULT hr = m_host->SetClientState(m_client, kStatePrePlay, 0);
    if (SUCCEEDED(hr)) {
        const HRESULT queued = player->DropQueuedNotifications();
        if (FAILED(queued))
            hr = queued;
    }
    return hr;
}

HRESULT CFENNIXRecordClipList::Record(int64_t fieldDelay, int64_t)
{
    if (!m_host)
        return E_NOINTERFACE;
    const double scale = m_host->CaptureScale();
    const auto n = static_cast<uint64_t>(scale);
    int64_t f;
    double fraction = 0;
    if (n > 1) {
        f = static_cast<int64_t>(static_cast<uint64_t>(fieldDelay) / n);
        fraction = static_cast<double>(static_cast<uint64_t>(fieldDelay) % n) / scale;
    } else {
        f = fieldDelay;
    }
    const double rate = m_host->FrameRate();
    const auto ticks = static_cast<double>(m_host->TicksPerSecond());
    if (rate <= 0 || ticks <= 0)
        return E_UNEXPECTED;
    const int64_t before = m_host->Now();
    int64_t position = 0;
    if (FAILED(m_host->GetInputPosition(&position)))
        position = 0;
    const double waited = static_cast<double>(m_host->Now() - before) / ticks;
    if (f % 2 == 0) {
        if (waited > 0.75 / rate) {
            OutputDebugStringA("CFENNIXRecordClipList::Record() Missed next TOF while in second field\n");
            f -= 2;
        }
    } else if (waited >= 1.25 / rate) {
        OutputDebugStringA("CFENNIXRecordClipList::Record() Missed next TOF while in first field\n");
        f -= 3;
    } else {
        f -= 1;
    }
    if (f < 0)
        f = 0;

    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    const int64_t tof = position ? position : m_host->Now();
    {
        char line[200];
        std::snprintf(line, sizeof line,
                      "%d CFENNIXRecordClipList::Record() TOF time is %llu, Field delay is %u, TicksPerFrame is %u\n",
                      position ? static_cast<int>(position & 0xFFFFFFFF) : static_cast<int>(GetTickCount()),
                      static_cast<unsigned long long>(tof), static_cast<unsigned>(f),
                      static_cast<unsigned>(ticks / rate));
        OutputDebugStringA(line);
    }
    int64_t length = 0;
    {
        std::lock_guard<std::recursive_mutex> items(m_itemLock);
        const int64_t firstStart = m_items.empty() ? 0 : m_items.front().info.start;
        for (size_t i = 0; i < m_items.size(); ++i) {
            tagFENNIXRecordItem& item = m_items[i];
            if (item.openEnded) {
                item.notLast = 1;
                length = kRecordUnbounded;
                break;
            }
            if (i == 0)
                f += 2 * item.info.start;
            item.relativeStart = item.info.start - firstStart;
            item.notLast = i + 1 < m_items.size() ? 1 : 0;
            if (i + 1 == m_items.size())
                length = item.relativeStart + item.info.duration;
        }
    }
    if (length <= 0)
        return E_INVALIDARG;
    const double preroll = ((static_cast<double>(f) * 0.5 + fraction) / rate) * ticks;
    m_host->SetRecordValues(tof, preroll, length);
    {
        char line[80];
        std::snprintf(line, sizeof line, "CFENNIXRecordClipList::Record() Preroll is %u\n",
                      static_cast<unsigned>(preroll));
        OutputDebugStringA(line);
    }
    LONG values[2];
    DWORD cookie;
    m_nested.Values(&values[0], &values[1], &cookie);
    HRESULT hr = m_host->SetRecordAdvise(IID_IKQHwRecordClipList, &m_nested, values[0], values[1], cookie);
    if (FAILED(hr))
        return hr;
    CFENNIXPlayer* player = m_host->Player();
    if (!player) {
        Stop(nullptr);
        return E_UNEXPECTED;
    }
    player->DisableAdvise();
    hr = m_host->SetClientState(m_client, kStatePreRoll, f);
    if (SUCCEEDED(hr))
        hr = m_host->SetClientState(m_client, kStatePlay, f);
    if (FAILED(hr))
        Stop(nullptr);
    player->EnableAdvise();
    return hr;
}

HRESULT CFENNIXRecordClipList::Stop(int64_t*)
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    if (!m_host)
        return E_NOINTERFACE;
    const HRESULT state = m_client ? m_host->SetClientState(m_client, kStateStop, 0) : S_OK;
    const HRESULT removed = m_host->SetRecordAdvise(IID_IKQHwRecordClipList, nullptr, 0, 0, 0);
    return FAILED(removed) ? removed : state;
}

// ---- the record clip

CFENNIXRecordClip::CFENNIXRecordClip(RecordHost* host, const tagKQHwVideoStorageFormat* format) : m_host(host)
{
    if (format)
        m_format = *format;
    CountLiveObject();
}

CFENNIXRecordClip::~CFENNIXRecordClip()
{
    m_nested.SetClient(nullptr, 0, 0, 0);
    if (m_host) {
        m_host->SetRecordAdvise(IID_IKQHwRecordClip, nullptr, 0, 0, 0);
        if (m_client)
            m_host->UnregisterClient(m_client);
        m_host->EndRecording();
    }
    UncountLiveObject();
}

HRESULT CFENNIXRecordClip::Init(const wchar_t* videoPath, const wchar_t*)
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    if (!m_host)
        return E_NOINTERFACE;
    if (!videoPath)
        return E_OUTOFMEMORY;
    m_path = videoPath;
    return m_host->RegisterClient(&m_format, nullptr, m_path.c_str(), &m_client);
}

HRESULT CFENNIXRecordClip::Cue()
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    return m_host ? m_host->SetClientState(m_client, kStatePrePlay, 0) : E_NOINTERFACE;
}

HRESULT CFENNIXRecordClip::Record(int64_t fieldDelay, int64_t length)
{
    if (length <= 0 || length % 2 != 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    if (!m_host)
        return E_NOINTERFACE;
    int64_t tof = 0;
    if (FAILED(m_host->GetInputPosition(&tof)) || tof == 0)
        tof = m_host->Now();
    int64_t f = ((fieldDelay + 1) & ~int64_t{1}) - 2;
    if (f < 0)
        f = 0;
    const double rate = m_host->FrameRate();
    if (rate <= 0)
        return E_UNEXPECTED;
    const double preroll = static_cast<double>(f) * 0.5 / rate * static_cast<double>(m_host->TicksPerSecond());
    m_host->SetRecordValues(tof, preroll, length > 0x7FFFFFFD ? 0x7FFFFFFF : length / 2);
    LONG a;
    LONG b;
    DWORD cookie;
    m_nested.Values(&a, &b, &cookie);
    HRESULT hr = m_host->SetRecordAdvise(IID_IKQHwRecordClip, &m_nested, a, b, cookie);
    if (SUCCEEDED(hr))
        hr = m_host->SetClientState(m_client, kStatePreRoll, f);
    if (SUCCEEDED(hr))
        hr = m_host->SetClientState(m_client, kStatePlay, f);
    return hr;
}

HRESULT CFENNIXRecordClip::Stop(int64_t* length)
{
    std::lock_guard<std::recursive_mutex> common(HalModuleLock());
    if (!m_host)
        return E_NOINTERFACE;
    const HRESULT state = m_host->SetClientState(m_client, kStateStop, 0);
    const HRESULT removed = m_host->SetRecordAdvise(IID_IKQHwRecordClip, nullptr, 0, 0, 0);
    const HRESULT hr = FAILED(removed) ? removed : state;
    if (length) {
        *length = 0;
        IKQHwFileParser* file = nullptr;
        if (SUCCEEDED(m_host->AcquireParser(m_client, &file)) && file) {
            ULONGLONG frames = 0;
            if (SUCCEEDED(file->Open(m_path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1,
                                     FALSE, 0))) {
                file->GetFrameCount(&frames);
                file->Close();
            }
            *length = static_cast<int64_t>(frames) * 2;
            m_host->ReleaseParser(m_client, &file);
        }
    }
    return hr;
}

HRESULT CFENNIXRecordClip::SetAdviseSink(IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie)
{
    m_nested.SetClient(sink, a, b, cookie);
    return S_OK;
}

HRESULT CFENNIXRecordClip::GetRecordDelay(int64_t* delay)
{
    if (!delay)
        return E_POINTER;
    CFENNIXPlayer* player = m_host ? m_host->Player() : nullptr;
    *delay = 1 + (player ? player->InputCaptureValue() : 0);
    return S_OK;
}

} // namespace fennix
