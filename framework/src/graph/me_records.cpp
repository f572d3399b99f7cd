#include "graph/graph_helpers.h"

#include <pendra/me_records.h>
#include <pendra/ole_exception.h>

#include <algorithm>
#include <new>

using platform::SafeRelease;

using graph_helpers::InCommonTicks;

namespace {

constexpr DWORD kTrackerDirtyFlags = 11;
constexpr tagKQGRAPHDATAALIASTYPE kNewAliasType = 1;

IUnknown* Borrow(IUnknown* stored, REFIID riid)
{
    if (!stored || riid == IID_IUnknown)
        return stored;
    IUnknown* face = nullptr;
    if (FAILED(stored->QueryInterface(riid, reinterpret_cast<void**>(&face))) || !face)
        return nullptr;
    face->Release();
    return face;
}

template <class T> void Assign(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    SafeRelease(slot);
    slot = value;
}

template <class T> T* QueryHeld(IUnknown* object, REFIID riid)
{
    T* face = nullptr;
    if (object && FAILED(object->QueryInterface(riid, reinterpret_cast<void**>(&face))))
        face = nullptr;
    return face;
}

// The binary search both time-ordered arrays use: the first index from
// `first` whose element stops after t.
template <class StopAt> ULONG FirstStoppingAfter(const CKQTime& t, ULONG first, ULONG count, StopAt stopAt)
{
    while (count > 0) {
        ULONG mid = first + count / 2;
        if (t >= stopAt(mid)) {
            first = mid + 1;
            count = (count - 1) / 2;
        } else {
            count = count / 2;
        }
    }
    return first;
}

// The node behind a port, through the port's media-port face: a borrowed answer.
IUnknown* NodeOfPort(IUnknown* port, REFIID riid)
{
    platform::ComPtr<IKQMediaPort> media;
    if (!port || FAILED(port->QueryInterface(IID_IKQMediaPort, media.put_void())) || !media)
        return nullptr;
    IUnknown* node = nullptr;
    if (media->GetNode(riid, reinterpret_cast<void**>(&node)) != S_OK || !node)
        return nullptr;
    node->Release();
    return node;
}

} // namespace

// ---- MEConnectInfo ----

MEConnectInfo::MEConnectInfo() : m_span(KQTF_COMMON_TICKS, 0.0, 0.0)
{
}

MEConnectInfo::MEConnectInfo(const CKQTimeSpan& span, IUnknown* source, IUnknown* drain, const wchar_t* name)
    : m_span(InCommonTicks(span)), m_name(name)
{
    Assign(m_pSource, source);
    Assign(m_pDrain, drain);
}

MEConnectInfo::MEConnectInfo(const MEConnectInfo& other) : m_span(other.m_span), m_name(other.m_name)
{
    Assign(m_pSource, other.m_pSource);
    Assign(m_pDrain, other.m_pDrain);
}

MEConnectInfo& MEConnectInfo::operator=(const MEConnectInfo& other)
{
    if (this != &other) {
        m_span = other.m_span;
        SetSource(other.m_pSource);
        SetDrain(other.m_pDrain);
        m_name = other.m_name;
    }
    return *this;
}

MEConnectInfo::~MEConnectInfo()
{
    SafeRelease(m_pSource);
    SafeRelease(m_pDrain);
}

IUnknown* MEConnectInfo::GetSource(REFIID riid) const
{
    return Borrow(m_pSource, riid);
}

IUnknown* MEConnectInfo::GetDrain(REFIID riid) const
{
    return Borrow(m_pDrain, riid);
}

void MEConnectInfo::SetSource(IUnknown* source)
{
    Assign(m_pSource, source);
}

void MEConnectInfo::SetDrain(IUnknown* drain)
{
    Assign(m_pDrain, drain);
}

// ---- MEConnectInfoArray ----

ULONG MEConnectInfoArray::FindIndexFromTime(const CKQTime& t, ULONG first, ULONG count) const
{
    return FirstStoppingAfter(t, first, count, [this](ULONG i) { return m_items[i].GetTimeSpan().GetStop(); });
}

ULONG MEConnectInfoArray::FindConnection(const CKQTimeSpan& span) const
{
    if (span.IsEmpty())
        return ME_NOTFOUND;
    const CKQTimeSpan wanted = InCommonTicks(span);
    ULONG i = FindIndexFromTime(wanted.GetStart(), 0, GetNumConnections());
    if (i < GetNumConnections() && m_items[i].GetTimeSpan().Overlap(wanted))
        return i;
    return ME_NOTFOUND;
}

HRESULT MEConnectInfoArray::InsertAt(size_t index, const MEConnectInfo& connection)
{
    if (m_items.size() >= 0x7FFFFFFF)
        return E_FAIL;
    try {
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), connection);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT MEConnectInfoArray::AddConnection(const MEConnectInfo& connection)
{
    return InsertAt(FindIndexFromTime(connection.GetTimeSpan().GetStart(), 0, GetNumConnections()), connection);
}

HRESULT MEConnectInfoArray::AppendConnection(const MEConnectInfo& connection)
{
    return InsertAt(m_items.size(), connection);
}

HRESULT MEConnectInfoArray::RemoveConnection(ULONG i)
{
    if (i >= m_items.size())
        return E_INVALIDARG;
    m_items.erase(m_items.begin() + i);
    return S_OK;
}

// ---- MEFeeder ----

MEFeeder::MEFeeder(IUnknown* output, tagMEFEEDERMODE mode)
{
    // Each part that fails keeps its empty value.
    SetFeeder(output);
    SetMode(mode);
}

MEFeeder::MEFeeder(const MEFeeder& other) : m_mode(other.m_mode)
{
    Assign(m_pOutput, other.m_pOutput);
}

MEFeeder& MEFeeder::operator=(const MEFeeder& other)
{
    if (this != &other) {
        SetFeeder(other.m_pOutput);
        SetMode(other.m_mode);
    }
    return *this;
}

MEFeeder::~MEFeeder()
{
    SafeRelease(m_pOutput);
}

IUnknown* MEFeeder::GetFeeder(REFIID riid) const
{
    return Borrow(m_pOutput, riid);
}

HRESULT MEFeeder::SetFeeder(IUnknown* output)
{
    if (!output) {
        SafeRelease(m_pOutput);
        return S_OK;
    }
    auto* face = QueryHeld<IKQRequestData>(output, IID_IKQRequestData);
    if (!face)
        return E_NOINTERFACE;
    SafeRelease(m_pOutput);
    m_pOutput = face;
    return S_OK;
}

HRESULT MEFeeder::SetMode(tagMEFEEDERMODE mode)
{
    if (static_cast<uint32_t>(mode) > MEFM_SHARE)
        return E_INVALIDARG;
    m_mode = mode;
    return S_OK;
}

// ---- MEDataAliases ----

MEDataAliases::MEDataAliases(IUnknown* port, REFIID face)
{
    if (!port)
        return;
    m_pPort = QueryHeld<IUnknown>(port, face);
    m_pNodeSpan = static_cast<IKQTimeSpan*>(NodeOfPort(port, IID_IKQTimeSpan));
    if (m_pNodeSpan)
        m_pNodeSpan->AddRef();
    m_pNodeAliases = static_cast<IKQGraphDataAliases*>(NodeOfPort(port, IID_IKQGraphDataAliases));
    if (m_pNodeAliases)
        m_pNodeAliases->AddRef();
}

MEDataAliases::MEDataAliases(const MEDataAliases& other)
{
    *this = other;
}

MEDataAliases& MEDataAliases::operator=(const MEDataAliases& other)
{
    if (this == &other)
        return *this;
    Assign(m_pPort, other.m_pPort);
    Assign(m_pNodeSpan, other.m_pNodeSpan);
    Assign(m_pNodeAliases, other.m_pNodeAliases);
    m_lastStart = other.m_lastStart;
    m_lastStop = other.m_lastStop;
    SafeRelease(m_pCache);
    if (other.m_pCache)
        m_pCache = new CKQEnumDataAliases(static_cast<const CKQDataAliasArray&>(*other.m_pCache));
    return *this;
}

MEDataAliases::~MEDataAliases()
{
    SafeRelease(m_pPort);
    SafeRelease(m_pNodeSpan);
    SafeRelease(m_pNodeAliases);
    SafeRelease(m_pCache);
}

CKQEnumDataAliases* MEDataAliases::Cache()
{
    if (!m_pCache)
        m_pCache = new CKQEnumDataAliases;
    return m_pCache;
}

void MEDataAliases::SynchronizeAliasesWithNode()
{
    if (!m_pPort || !m_pNodeSpan)
        return;
    double start = 0.0, duration = 0.0;
    m_pNodeSpan->GetStart(&start);
    m_pNodeSpan->GetDuration(&duration);
    const double stop = start + duration;
    if (m_pCache && start != m_lastStart && stop != m_lastStop)
        m_pCache->OffsetAliases(start - m_lastStart);
    m_lastStart = start;
    m_lastStop = stop;
}

HRESULT MEOutputDataAliases::GetOutputAliases(const CKQSpan& span, CKQDataAliasArray& out)
{
    if (!m_pPort)
        return S_OK;
    if (m_pNodeAliases) {
        platform::ComPtr<IKQEnumGraphDataAliases> aliases;
        HRESULT hr = m_pNodeAliases->GetOutputAliases(m_pPort, span.GetStart(), span.GetStop(), aliases.put());
        if (FAILED(hr))
            return hr;
        return out.AddAliases(CKQEnumDataAliases::ArrayOf(aliases.get()));
    }
    SynchronizeAliasesWithNode();
    CKQEnumDataAliases* cache = Cache();
    double start = 0.0, duration = 0.0;
    if (m_pNodeSpan) {
        m_pNodeSpan->GetStart(&start);
        m_pNodeSpan->GetDuration(&duration);
    }
    cache->ClearAliases(CKQSpan(start + duration, CKQSpan::Huge.GetStop()));
    cache->ClearAliases(CKQSpan(CKQSpan::Huge.GetStart(), start));
    HRESULT hr = cache->FillWithNewAlias(CKQSpan(start, start + duration), kNewAliasType);
    if (FAILED(hr))
        return hr;
    return cache->GetAliases(span, out);
}

void MEOutputDataAliases::MarkAsDirty(const CKQRegion& region)
{
    if (!m_pPort || !m_pCache)
        return;
    SynchronizeAliasesWithNode();
    m_pCache->ClearAliases(region);
}

HRESULT MEInputDataAliases::SetInputAliases(const CKQSpan& span, const CKQDataAliasArray& aliases)
{
    if (!m_pPort)
        return S_OK;
    if (m_pNodeAliases) {
        auto* copy = new (std::nothrow) CKQEnumDataAliases(aliases);
        if (copy) {
            m_pNodeAliases->SetInputAliases(m_pPort, span.GetStart(), span.GetStop(), copy);
            copy->Release();
        }
    }
    SynchronizeAliasesWithNode();
    Cache()->ReplaceAliases(span, aliases);
    return S_OK;
}

HRESULT MEInputDataAliases::DiffInputAliases(const CKQDataAliasArray& aliases, const CKQSpan& span, CKQRegion& diff)
{
    if (!m_pPort)
        return S_OK;
    SynchronizeAliasesWithNode();
    Cache()->Diff(aliases, span, diff);
    return S_OK;
}

void MEInputDataAliases::ClearInputAliases()
{
    if (m_pCache)
        m_pCache->ClearAliases(CKQSpan::Huge);
}

HRESULT MEInputDataAliases::NotifyDirty(const CKQRegion& region)
{
    if (!m_pPort)
        return S_OK;
    auto* port = static_cast<IKQNotify*>(m_pPort);
    for (unsigned i = 0; i < region.GetNumSpans(); ++i) {
        const CKQSpan& span = region.GetSpan(i);
        tagKQGRAPHNOTIFICATION notification{};
        KQGraphNotificationInit(&notification, CKQTimeSpan(span.GetStart(), span.GetStop()), KQNOTIFY_DIRTY);
        notification.idDataType = KQNOTIFYSOURCE_AliasTracker;
        notification.dwFlags = kTrackerDirtyFlags;
        port->Notify(nullptr, &notification);
    }
    return S_OK;
}

// ---- MEInRecord, MEOutRecord ----

MEInRecord::MEInRecord(IUnknown* port) : m_aliases(port)
{
    m_pPort = QueryHeld<IUnknown>(port, IID_IUnknown);
}

MEInRecord::MEInRecord(const MEInRecord& other)
    : m_connections(other.m_connections), m_feeder(other.m_feeder), m_aliases(other.m_aliases)
{
    Assign(m_pPort, other.m_pPort);
}

MEInRecord::~MEInRecord()
{
    SafeRelease(m_pPort);
}

IUnknown* MEInRecord::GetPort(REFIID riid) const
{
    return Borrow(m_pPort, riid);
}

IUnknown* MEInRecord::GetNode(REFIID riid) const
{
    return NodeOfPort(m_pPort, riid);
}

MEOutRecord::MEOutRecord(IUnknown* port) : m_aliases(port)
{
    m_pPort = QueryHeld<IUnknown>(port, IID_IUnknown);
}

MEOutRecord::MEOutRecord(const MEOutRecord& other) : m_connections(other.m_connections), m_aliases(other.m_aliases)
{
    Assign(m_pPort, other.m_pPort);
}

MEOutRecord::~MEOutRecord()
{
    SafeRelease(m_pPort);
}

IUnknown* MEOutRecord::GetPort(REFIID riid) const
{
    return Borrow(m_pPort, riid);
}

IUnknown* MEOutRecord::GetNode(REFIID riid) const
{
    return NodeOfPort(m_pPort, riid);
}

// ---- MEPath ----

MEPath::MEPath(const MEPath& other) : m_span(other.m_span), m_outputs(other.m_outputs)
{
    for (auto* output : m_outputs)
        output->AddRef();
}

MEPath& MEPath::operator=(const MEPath& other)
{
    if (this != &other) {
        RemoveAllOutputs();
        m_span = other.m_span;
        m_outputs = other.m_outputs;
        for (auto* output : m_outputs)
            output->AddRef();
    }
    return *this;
}

IUnknown* MEPath::GetOutput(ULONG i, REFIID riid) const
{
    if (i >= m_outputs.size())
        return nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQRequestData)
        return m_outputs[i];
    return Borrow(m_outputs[i], riid);
}

ULONG MEPath::FindOutput(IUnknown* output) const
{
    auto* face = static_cast<IKQRequestData*>(Borrow(output, IID_IKQRequestData));
    if (!face)
        return ME_NOTFOUND;
    auto it = std::find(m_outputs.begin(), m_outputs.end(), face);
    return it == m_outputs.end() ? ME_NOTFOUND : static_cast<ULONG>(it - m_outputs.begin());
}

HRESULT MEPath::InsertOutput(ULONG at, IUnknown* output)
{
    if (at > m_outputs.size())
        return E_INVALIDARG;
    if (!output)
        return E_POINTER;
    auto* face = QueryHeld<IKQRequestData>(output, IID_IKQRequestData);
    if (!face)
        return E_NOINTERFACE;
    if (std::find(m_outputs.begin(), m_outputs.end(), face) != m_outputs.end()) {
        face->Release();
        return S_OK;
    }
    try {
        m_outputs.insert(m_outputs.begin() + at, face);
    } catch (const std::bad_alloc&) {
        face->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT MEPath::RemoveOutput(IUnknown* output)
{
    if (!output)
        return E_POINTER;
    ULONG i = FindOutput(output);
    if (i == ME_NOTFOUND)
        return E_FAIL;
    m_outputs[i]->Release();
    m_outputs.erase(m_outputs.begin() + i);
    return S_OK;
}

void MEPath::RemoveAllOutputs()
{
    for (auto* output : m_outputs)
        output->Release();
    m_outputs.clear();
    m_outputs.shrink_to_fit();
}

// ---- MEMux ----

ULONG MEMux::FindIndexFromTime(const CKQTime& t, ULONG first, ULONG count) const
{
    return FirstStoppingAfter(t, first, count, [this](ULONG i) { return m_paths[i].GetTimeSpan().GetStop(); });
}

ULONG MEMux::FindPath(const CKQTimeSpan& span) const
{
    const CKQTimeSpan wanted = InCommonTicks(span);
    ULONG i = FindIndexFromTime(wanted.GetStart(), 0, GetNumPaths());
    if (i < GetNumPaths() && m_paths[i].GetTimeSpan().Overlap(wanted))
        return i;
    return ME_NOTFOUND;
}

HRESULT MEMux::InsertPath(ULONG at, const MEPath& path)
{
    const CKQTimeSpan span = InCommonTicks(path.GetTimeSpan());
    if (span.IsEmpty() || at > m_paths.size())
        return E_INVALIDARG;
    if (at > 0 && span.GetStart() < m_paths[at - 1].GetTimeSpan().GetStop())
        return E_FAIL;
    if (at < m_paths.size() && span.GetStop() > m_paths[at].GetTimeSpan().GetStart())
        return E_FAIL;
    try {
        m_paths.insert(m_paths.begin() + at, path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_paths[at].SetTimeSpan(span);
    return S_OK;
}

HRESULT MEMux::AddPath(const MEPath& path)
{
    const CKQTimeSpan span = InCommonTicks(path.GetTimeSpan());
    return InsertPath(FindIndexFromTime(span.GetStart(), 0, GetNumPaths()), path);
}

HRESULT MEMux::RemovePath(ULONG i)
{
    if (i >= m_paths.size())
        return E_INVALIDARG;
    m_paths.erase(m_paths.begin() + i);
    return S_OK;
}

HRESULT MEMux::ClearPaths(const CKQTimeSpan& cleared)
{
    const CKQTimeSpan span = InCommonTicks(cleared);
    ULONG i = FindIndexFromTime(span.GetStart(), 0, GetNumPaths());
    while (i < m_paths.size()) {
        const CKQTimeSpan p = m_paths[i].GetTimeSpan();
        const CKQTimeSpan x = span & p;
        if (x.IsEmpty())
            break;
        const bool before = p.GetStart() < x.GetStart();
        const bool after = p.GetStop() > x.GetStop();
        if (before && after) {
            MEPath tail(m_paths[i]);
            tail.SetTimeSpan(CKQTimeSpan(x.GetStop(), p.GetStop()));
            m_paths[i].SetTimeSpan(CKQTimeSpan(p.GetStart(), x.GetStart()));
            m_paths.insert(m_paths.begin() + i + 1, tail);
            i += 2;
        } else if (before) {
            m_paths[i].SetTimeSpan(CKQTimeSpan(p.GetStart(), x.GetStart()));
            ++i;
        } else if (after) {
            m_paths[i].SetTimeSpan(CKQTimeSpan(x.GetStop(), p.GetStop()));
            ++i;
        } else {
            m_paths.erase(m_paths.begin() + i);
        }
    }
    return S_OK;
}

HRESULT MEMux::InvalidatePaths(const CKQTimeSpan& invalid)
{
    const CKQTimeSpan span = InCommonTicks(invalid);
    const ULONG first = FindIndexFromTime(span.GetStart(), 0, GetNumPaths());
    ULONG last = first;
    while (last < m_paths.size() && m_paths[last].GetTimeSpan().Overlap(span))
        ++last;
    m_paths.erase(m_paths.begin() + first, m_paths.begin() + last);
    return S_OK;
}

CKQTimeSpan MEMux::GetTimeSpan() const
{
    if (m_paths.empty())
        return CKQTimeSpan();
    return m_paths.front().GetTimeSpan() | m_paths.back().GetTimeSpan();
}

CKQTimeRegn MEMux::GetTimeRegion() const
{
    CKQTimeRegn region(KQTF_COMMON_TICKS);
    for (const auto& path : m_paths)
        region |= path.GetTimeSpan();
    return region;
}

// ---- MELayer ----

MELayer::MELayer(const MELayer& other)
{
    Copy(other);
}

MELayer& MELayer::operator=(const MELayer& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

void MELayer::Copy(const MELayer& other)
{
    for (auto* node : m_nodes)
        node->Release();
    m_mux = other.m_mux;
    m_nodes = other.m_nodes;
    for (auto* node : m_nodes)
        node->AddRef();
}

MELayer::~MELayer()
{
    for (auto* node : m_nodes)
        node->Release();
}

IUnknown* MELayer::GetNode(ULONG i, REFIID riid) const
{
    if (i >= m_nodes.size())
        return nullptr;
    return QueryHeld<IUnknown>(m_nodes[i], riid);
}

ULONG MELayer::FindNode(IUnknown* node) const
{
    auto* face = static_cast<IKQMediaNode*>(Borrow(node, IID_IKQMediaNode));
    if (!face)
        return ME_NOTFOUND;
    auto it = std::find(m_nodes.begin(), m_nodes.end(), face);
    return it == m_nodes.end() ? ME_NOTFOUND : static_cast<ULONG>(it - m_nodes.begin());
}

HRESULT MELayer::InsertNode(ULONG at, IUnknown* node)
{
    if (at > m_nodes.size())
        return E_INVALIDARG;
    auto* face = QueryHeld<IKQMediaNode>(node, IID_IKQMediaNode);
    if (!face)
        return E_NOINTERFACE;
    try {
        m_nodes.insert(m_nodes.begin() + at, face);
    } catch (const std::bad_alloc&) {
        face->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT MELayer::RemoveNode(IUnknown* node)
{
    if (!node)
        return E_POINTER;
    auto* face = static_cast<IKQMediaNode*>(Borrow(node, IID_IKQMediaNode));
    if (!face)
        return E_NOINTERFACE;
    auto it = std::find(m_nodes.begin(), m_nodes.end(), face);
    if (it != m_nodes.end()) {
        (*it)->Release();
        m_nodes.erase(it);
        m_nodes.shrink_to_fit();
    }
    return S_OK;
}

// ---- MENodeRecord ----

MENodeRecord::MENodeRecord(IUnknown* node) : m_mask(CKQTimeSpan(KQTF_COMMON_TICKS, CKQTimeSpan::Huge))
{
    if (!node)
        AfxThrowOleException(E_POINTER);
    HRESULT hr = node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pNode));
    if (FAILED(hr))
        AfxThrowOleException(hr);
    hr = node->QueryInterface(IID_IKQTimeSpan, reinterpret_cast<void**>(&m_pSpan));
    if (FAILED(hr)) {
        SafeRelease(m_pNode);
        AfxThrowOleException(hr);
    }
}

MENodeRecord::~MENodeRecord()
{
    SafeRelease(m_pNode);
    SafeRelease(m_pSpan);
}

IUnknown* MENodeRecord::GetNode(REFIID riid) const
{
    return Borrow(m_pNode, riid);
}

CKQTimeSpan MENodeRecord::GetTimeSpan() const
{
    double start = 0.0, duration = 0.0;
    m_pSpan->GetStart(&start);
    m_pSpan->GetDuration(&duration);
    return CKQTimeSpan(start, start + duration);
}

void MENodeRecord::SetTimeSpan(const CKQTimeSpan& span)
{
    const CKQTimeSpan seconds(KQTF_SECONDS, span);
    m_pSpan->SetStart(seconds.GetStart().GetSeconds());
    m_pSpan->SetDuration(seconds.GetDuration().GetSeconds());
}
