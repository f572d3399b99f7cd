// Contexts, the resource pool and the advise fan-out of the graph control,
// and the walks over the output chain.
#include "graph_ctrl.h"

#include "display.h"

#include <corbel/generic_objects.h>
#include <fennix/hw_control.h>
#include <platform/file.h>
#include <platform/debug_output.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <unistd.h>

namespace fennix {
namespace {

// {A65DCD20-4063-487F-A5A4-AC0D0E1E0FEE}
constexpr GUID kParserClass = {0xA65DCD20, 0x4063, 0x487F, {0xA5, 0xA4, 0xAC, 0x0D, 0x0E, 0x1E, 0x0F, 0xEE}};
// {3AD69C95-70D9-11D1-8C08-080036030E03}
constexpr GUID kParserFace = {0x3AD69C95, 0x70D9, 0x11D1, {0x8C, 0x08, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03}};
// {53193481-D006-11D2-91F8-00A0243E367D}
constexpr GUID kVideoInClass = {0x53193481, 0xD006, 0x11D2, {0x91, 0xF8, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D}};
// {5582056B-2829-4A59-A73B-E0AEA7DBD4D9}
constexpr GUID kVideoOutClass = {0x5582056B, 0x2829, 0x4A59, {0xA7, 0x3B, 0xE0, 0xAE, 0xA7, 0xDB, 0xD4, 0xD9}};

constexpr LONG kUnlimited = 0x7FFFFFFF;
constexpr LONG kNoResource = 6;
// Error id of a resource that could not be had.
constexpr UINT kResourceErrorId = 9;
// Error id of a display that could not be initialised.
constexpr UINT kDisplayErrorId = 12;

bool IsSharedKind(LONG kind)
{
    return kind == kObjectDiskSink || kind == kObjectPlayer || kind == kObjectStreamManager;
}

// Dumps are numbered across the process.
std::atomic<ULONG> g_dumpCounter{0};

} // namespace

CFENNIXGraphCtrl::CFENNIXGraphCtrl(CFENNIXHwControl* hw, IKQLHwVideoControl* lower, GraphObjectMill* mill)
    : m_hw(hw), m_lower(lower), m_mill(mill)
{
    if (m_lower)
        m_lower->AddRef();
}

CFENNIXGraphCtrl::~CFENNIXGraphCtrl()
{
    delete m_display;
    m_display = nullptr;
    {
        std::lock_guard hold(m_graphLock);
        while (!m_objects.empty())
            RemoveRecord(m_objects.size() - 1);
        for (SinkRecord& record : m_sinks)
            record.sink->Release();
        m_sinks.clear();
    }
    if (m_videoOut) {
        IUnknown* out = m_videoOut;
        m_videoOut = nullptr;
        ReturnResource(kResourceVideoOut, &out);
    }
    std::lock_guard hold(m_resourceLock);
    for (ResourceRecord& record : m_pool) {
        if (record.cached)
            record.cached->Release();
    }
    if (m_lower)
        m_lower->Release();
}

HRESULT CFENNIXGraphCtrl::Init()
{
    if (!m_lower)
        return E_NOINTERFACE;
    HRESULT failure = S_OK;
    {
        std::lock_guard hold(m_resourceLock);
        m_pool.clear();
        m_pool.push_back({kResourceParser, kUnlimited, kUnlimited, kParserClass, kParserFace, nullptr, 0, 0});
        m_pool.push_back({kResourceParser2, kUnlimited, kUnlimited, kParserClass, kParserFace, nullptr, 0, 0});
        const std::pair<LONG, std::pair<GUID, GUID>> lowers[] = {
            {kResourceVideoIn, {kVideoInClass, IID_IKQLHwVideoIn}},
            {kResourceVideoOut, {kVideoOutClass, IID_IKQLHwVideoOut}},
        };
        for (const auto& [kind, guids] : lowers) {
            DWORD count = 0;
            const HRESULT hr = m_lower->GetMaxResources(guids.first, &count);
            if (FAILED(hr)) {
                count = 0;
                failure = hr;
            }
            const LONG n = static_cast<LONG>(std::min<DWORD>(count, kUnlimited));
            m_pool.push_back({kind, n, n, guids.first, guids.second, nullptr, 0, 0});
        }
    }
    m_ownContext = NextContextId();
    for (LONG kind : {kObjectDiskSink, kObjectPlayer, kObjectStreamManager}) {
        if (SUCCEEDED(failure))
            failure = CreateRecord(m_ownContext, kind);
    }
    if (FAILED(failure))
        CloseContext(m_ownContext, 0);
    return failure;
}

ULONG CFENNIXGraphCtrl::NextContextId()
{
    std::lock_guard hold(m_graphLock);
    if (++m_contextCounter == 0)
        m_contextCounter = 1;
    return m_contextCounter;
}

HRESULT CFENNIXGraphCtrl::OpenContext(const std::vector<LONG>& kinds, ULONG* context)
{
    if (!context)
        return E_POINTER;
    *context = NextContextId();
    for (LONG kind : kinds) {
        const HRESULT hr = CreateRecord(*context, kind);
        if (FAILED(hr)) {
            CloseContext(*context, 0);
            *context = 0;
            return hr;
        }
    }
    return S_OK;
}

HRESULT CFENNIXGraphCtrl::CreateRecord(ULONG context, LONG kind)
{
    std::lock_guard hold(m_graphLock);
    GraphObjectFace* object = nullptr;
    for (const ObjectRecord& record : m_objects) {
        if (record.kind == kind) {
            object = record.object;
            break;
        }
    }
    if (!object) {
        if (!m_mill)
            return E_UNEXPECTED;
        const HRESULT hr = m_mill->Create(kind, context, &object);
        if (FAILED(hr))
            return hr;
        if (!object)
            return E_OUTOFMEMORY;
        const HRESULT init = object->InitForContext(context);
        if (FAILED(init)) {
            object->Close();
            return init;
        }
    }
    ObjectRecord record{context, kind, 1, 1, object, {}};
    m_objects.push_back(record);
    return S_OK;
}

HRESULT CFENNIXGraphCtrl::RemoveRecord(size_t index)
{
    const ObjectRecord record = m_objects[index];
    HRESULT hr = S_OK;
    const auto sameKind =
        std::count_if(m_objects.begin(), m_objects.end(), [&](const ObjectRecord& r) { return r.kind == record.kind; });
    if (sameKind <= 2 && record.object)
        hr = record.object->Shutdown();
    if (sameKind == 1 && record.object) {
        if (IsSharedKind(record.kind))
            record.object->Close();
    }
    m_objects.erase(m_objects.begin() + static_cast<std::ptrdiff_t>(index));
    return hr;
}

HRESULT CFENNIXGraphCtrl::CloseContext(ULONG context, LONG kindMask)
{
    std::lock_guard hold(m_graphLock);
    for (auto it = m_sinks.begin(); it != m_sinks.end();) {
        if (it->context == context) {
            it->sink->Release();
            it = m_sinks.erase(it);
        } else {
            ++it;
        }
    }
    HRESULT result = S_OK;
    for (size_t i = m_objects.size(); i-- > 0;) {
        const ObjectRecord& record = m_objects[i];
        if (record.context != context || (kindMask != 0 && (record.kind & kindMask) == 0))
            continue;
        result = RemoveRecord(i);
    }
    return result;
}

HRESULT CFENNIXGraphCtrl::AdviseContext(BOOL flag, REFGUID key, IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie)
{
    if (!flag) {
        GraphObjectFace* player = nullptr;
        GetContextObject(0, kObjectPlayer, &player);
        return player ? player->Advise(sink, a, b, cookie) : E_POINTER;
    }
    std::vector<GraphObjectFace*> told;
    {
        std::lock_guard hold(m_graphLock);
        auto found = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const SinkRecord& r) { return r.key == key; });
        if (found != m_sinks.end()) {
            found->sink->Release();
            if (sink) {
                sink->AddRef();
                found->sink = sink;
            } else {
                m_sinks.erase(found);
            }
        } else if (sink) {
            sink->AddRef();
            m_sinks.push_back({m_ownContext, key, sink, cookie});
        }
        for (const ObjectRecord& record : m_objects) {
            if (record.context == m_ownContext && record.object)
                told.push_back(record.object);
        }
    }
    for (GraphObjectFace* object : told)
        object->Advise(sink ? &m_sink : nullptr, a, b, m_ownContext);
    return S_OK;
}

HRESULT CFENNIXGraphCtrl::SetContextState(ULONG context, LONG state, LONG a, LONG b)
{
    HRESULT first = S_OK;
    for (size_t next = 0;;) {
        GraphObjectFace* object = nullptr;
        LONG kind = 0;
        LONG previous = 0;
        {
            std::lock_guard hold(m_graphLock);
            while (next < m_objects.size() && m_objects[next].context != context)
                ++next;
            if (next >= m_objects.size())
                break;
            ObjectRecord& record = m_objects[next];
            previous = record.current;
            record.current = state;
            record.requested = state;
            object = record.object;
            kind = record.kind;
        }
        const size_t at = next++;
        if (kind == kObjectDiskSink || kind == 2 || !object)
            continue;
        const HRESULT hr = object->SetState(state, a, b);
        if (FAILED(hr)) {
            std::lock_guard hold(m_graphLock);
            if (at < m_objects.size() && m_objects[at].object == object)
                m_objects[at].current = previous;
            if (SUCCEEDED(first))
                first = hr;
        }
    }
    return first;
}

HRESULT CFENNIXGraphCtrl::GetContextState(ULONG context, LONG* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard hold(m_graphLock);
    for (const ObjectRecord& record : m_objects) {
        if (record.context == context) {
            *state = record.requested;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CFENNIXGraphCtrl::GetContextObject(ULONG context, LONG kind, GraphObjectFace** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    std::lock_guard hold(m_graphLock);
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
        if (it->kind == kind && (context == 0 || it->context == context)) {
            *object = it->object;
            return S_OK;
        }
    }
    return E_FAIL;
}

CFENNIXGraphCtrl::ResourceRecord* CFENNIXGraphCtrl::FindResource(LONG kind)
{
    for (ResourceRecord& record : m_pool) {
        if (record.kind == kind)
            return &record;
    }
    return nullptr;
}

void CFENNIXGraphCtrl::ReportResourceFailure(HRESULT code)
{
    if (m_hw)
        m_hw->AddErrorMessage(kResourceErrorId, nullptr, code);
}

LONG CFENNIXGraphCtrl::TakeResource(LONG kind, IUnknown** out)
{
    *out = nullptr;
    HRESULT failure = KQHW_E_NO_RESOURCE;
    {
        std::lock_guard hold(m_resourceLock);
        ResourceRecord* record = FindResource(kind);
        if (record) {
            if (kind == kResourceParser || kind == kResourceParser2) {
                if (record->available > 0)
                    failure = KQCoCreateInstance(record->clsid, record->iid, reinterpret_cast<void**>(out));
            } else if (record->available > 0) {
                failure = m_lower->CreateResource(record->clsid, record->iid, 1, reinterpret_cast<void**>(out));
                // The last unit is kept to be shared by later users.
                if (SUCCEEDED(failure) && *out && record->available == 1 && !record->cached) {
                    record->cached = *out;
                    record->cached->AddRef();
                }
            } else if (record->cached) {
                *out = record->cached;
                (*out)->AddRef();
                ++record->sharers;
                return kind;
            }
            if (SUCCEEDED(failure) && *out) {
                if (record->available > 0)
                    --record->available;
                return kind;
            }
            if (SUCCEEDED(failure))
                failure = E_FAIL;
        }
    }
    ReportResourceFailure(failure);
    return kNoResource;
}

void CFENNIXGraphCtrl::ReturnResource(LONG kind, IUnknown** object)
{
    std::lock_guard hold(m_resourceLock);
    ResourceRecord* record = FindResource(kind);
    if (!record || !object || !*object)
        return;
    // A sharer's return gives no unit back: the object stays with its other users.
    if (record->sharers > 0) {
        --record->sharers;
        (*object)->Release();
        *object = nullptr;
        return;
    }
    if (record->available < record->maximum)
        ++record->available;
    if (record->available > 0 && record->cached) {
        record->cached->Release();
        record->cached = nullptr;
    }
    if (kind == kResourceParser || kind == kResourceParser2 || record->available < record->maximum) {
        (*object)->Release();
        *object = nullptr;
        return;
    }
    if (kind == kResourceVideoOut) {
        IKQLHwVideoOut* out = nullptr;
        if (SUCCEEDED((*object)->QueryInterface(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&out))) && out) {
            out->Stop();
            out->Release();
        }
    } else if (kind == kResourceVideoIn) {
        IKQLHwVideoIn* in = nullptr;
        if (SUCCEEDED((*object)->QueryInterface(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&in))) && in) {
            in->Disable();
            in->Release();
        }
    }
    m_lower->ReleaseResource(record->clsid, object);
    *object = nullptr;
}

HRESULT CFENNIXGraphCtrl::AcquireResource(ULONG context, LONG ownerKind, LONG kind, IUnknown** out, LONG x)
{
    if (x > 3)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (kind < 0 || kind >= kResourceKinds)
        return E_INVALIDARG;
    std::lock_guard hold(m_graphLock);
    IUnknown* resource = nullptr;
    if (TakeResource(kind, &resource) == kNoResource)
        return KQHW_E_NO_RESOURCE;
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
        if (it->kind == ownerKind && (context == 0 || it->context == context)) {
            ++it->counts[kind];
            *out = resource;
            return S_OK;
        }
    }
    ReturnResource(kind, &resource);
    return E_FAIL;
}

HRESULT CFENNIXGraphCtrl::ReleaseResource(ULONG context, LONG ownerKind, LONG kind, IUnknown** object)
{
    if (kind < 0 || kind >= kResourceKinds)
        return E_INVALIDARG;
    if (!object)
        return E_POINTER;
    std::lock_guard hold(m_graphLock);
    if (kind == kResourceVideoOut && m_videoOut && *object == m_videoOut) {
        (*object)->Release();
        *object = nullptr;
        return S_OK;
    }
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
        if (it->kind != ownerKind || (context != 0 && it->context != context))
            continue;
        if (it->counts[kind] == 0)
            return S_FALSE;
        --it->counts[kind];
        ReturnResource(kind, object);
        return S_OK;
    }
    return E_FAIL;
}

ULONG CFENNIXGraphCtrl::ClaimResource(LONG kind)
{
    std::lock_guard hold(m_resourceLock);
    ResourceRecord* record = FindResource(kind);
    if (!record || record->owner != 0)
        return 0;
    record->owner = m_ownerTokens++;
    if (m_ownerTokens == 0)
        m_ownerTokens = 1;
    return record->owner;
}

void CFENNIXGraphCtrl::UnclaimResource(LONG kind, ULONG token)
{
    std::lock_guard hold(m_resourceLock);
    ResourceRecord* record = FindResource(kind);
    if (record && record->owner == token)
        record->owner = 0;
}

HRESULT CFENNIXGraphCtrl::GetLowerOutput(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_graphLock);
    if (!m_videoOut) {
        IUnknown* resource = nullptr;
        HRESULT hr = AcquireResource(0, kObjectPlayer, kResourceVideoOut, &resource, 0);
        if (FAILED(hr))
            return hr;
        IKQLHwVideoOut* output = nullptr;
        hr = resource->QueryInterface(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output));
        if (SUCCEEDED(hr) && output) {
            hr = output->Start();
            output->Release();
        }
        if (FAILED(hr)) {
            ReleaseResource(0, kObjectPlayer, kResourceVideoOut, &resource);
            return hr;
        }
        m_videoOut = resource;
    }
    return m_videoOut->QueryInterface(iid, out);
}

CFENNIXDisplay* CFENNIXGraphCtrl::GetDisplay(DisplayOwnerFace* player, const tagKQHwVideoStorageFormat& format,
                                             const DisplayTiming& timing,
                                             const std::function<HRESULT(IViewerDisplayForVideoHal**)>& viewerMaker)
{
    std::lock_guard hold(m_graphLock);
    if (m_display || !player)
        return m_display;
    IKQLHwVideoOut* output = nullptr;
    if (FAILED(GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output))) || !output)
        return nullptr;
    auto* display = new (std::nothrow) CFENNIXDisplay(player, output, format, timing, viewerMaker);
    output->Release();
    if (!display)
        return nullptr;
    const HRESULT hr = display->Initialize();
    if (FAILED(hr)) {
        delete display;
        if (m_hw)
            m_hw->SetError(kDisplayErrorId, hr);
        return nullptr;
    }
    m_display = display;
    return m_display;
}

STDMETHODIMP CFENNIXGraphCtrl::AdviseSinkImpl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_NOINTERFACE;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQHwAdviseSink)
        return E_NOINTERFACE;
    *out = static_cast<IKQHwAdviseSink*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CFENNIXGraphCtrl::AdviseSinkImpl::AddRef()
{
    return static_cast<ULONG>(++m_owner->m_refs);
}

// The graph control's lifetime is its HW control's; the count only answers.
STDMETHODIMP_(ULONG) CFENNIXGraphCtrl::AdviseSinkImpl::Release()
{
    return static_cast<ULONG>(--m_owner->m_refs);
}

STDMETHODIMP CFENNIXGraphCtrl::AdviseSinkImpl::OnEvent(DWORD a, DWORD b, DWORD c, DWORD context)
{
    HRESULT first = S_OK;
    for (size_t next = 0;;) {
        IKQHwAdviseSink* sink = nullptr;
        DWORD cookie = 0;
        {
            std::lock_guard hold(m_owner->m_graphLock);
            auto& sinks = m_owner->m_sinks;
            while (next < sinks.size() && sinks[next].context != context)
                ++next;
            if (next >= sinks.size())
                break;
            sink = sinks[next].sink;
            cookie = sinks[next].cookie;
            sink->AddRef();
            ++next;
        }
        const HRESULT hr = sink->OnEvent(a, b, c, cookie);
        sink->Release();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

LONG CFENNIXGraphCtrl::IsFormatDifferent(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b)
{
    const auto rate = [](double r) { return static_cast<int64_t>(r * 100.0); };
    if (a.dwVersion != b.dwVersion || a.videoConfig != b.videoConfig || rate(a.dFrameRate) != rate(b.dFrameRate) ||
        a.dwWidth != b.dwWidth || a.dwHeight != b.dwHeight || a.fieldDominance != b.fieldDominance ||
        a.dwAspectNumerator != b.dwAspectNumerator || a.dwAspectDenominator != b.dwAspectDenominator)
        return 1;
    if (a.dwAttributes != b.dwAttributes)
        return 1;
    return a.idImageFormat == b.idImageFormat ? 0 : 1;
}

void CFENNIXGraphCtrl::CollectNodes(ExecNode* node, bool all, int input, std::vector<ExecNode*>& nodes)
{
    if (!node)
        return;
    const int count = static_cast<int>(node->MaxInputs());
    for (int i = 0; i < count; ++i) {
        if (!all && i != input)
            continue;
        CollectNodes(node->InputNode(i), true, 0, nodes);
    }
    nodes.push_back(node);
}

ULONG CFENNIXGraphCtrl::ReadinessWaitMs(double frameRate)
{
    // A rate below one frame per second (or none) waits as if it were one.
    const double truncated = std::isfinite(frameRate) ? std::trunc(frameRate) : 1.0;
    const ULONG rate = truncated < 1.0 ? 1 : static_cast<ULONG>(std::min(truncated, 2000.0));
    return 2000 / rate;
}

bool CFENNIXGraphCtrl::WaitReadyToStop(const std::vector<ExecNode*>& nodes, ULONG attempts, double frameRate,
                                       const std::function<void(ULONG)>& sleep)
{
    const ULONG wait = ReadinessWaitMs(frameRate);
    for (ULONG attempt = 0; attempt < attempts; ++attempt) {
        const bool ready = std::all_of(nodes.begin(), nodes.end(), [](ExecNode* n) { return !n || n->ReadyToStop(); });
        if (ready)
            return true;
        if (sleep)
            sleep(wait);
    }
    return false;
}

HRESULT CFENNIXGraphCtrl::DumpInputOutputGraphs(ExecNode* tail, ExecNode* secondary, const std::wstring& folder,
                                                std::wstring* written)
{
    if (!tail) {
        OutputDebugStringA("DumpInputOutputGraphs(): No m_sOutNodes.poFirstBranch!\n");
        return S_FALSE;
    }
    if (folder.empty())
        return E_INVALIDARG;
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"UHALCurrentGraph%04u.dotty", g_dumpCounter++);
    std::ostringstream text;
    text << "digraph \"UHAL Graph\" {\n"
         << "graph [rankdir=\"LR\"]\n"
         << "node [shape=ellipse, width=0.75, height=0.5, style=filled,color=azure]\n";
    tail->DumpGraph(text);
    if (secondary)
        secondary->DumpGraph(text);
    text << "}\n";
    const std::wstring finalPath = (std::filesystem::path(folder) / name).wstring();
    const std::wstring partial = platform::PartialPathOf(finalPath, static_cast<unsigned long>(getpid()));
    {
        std::ofstream file(std::filesystem::path(partial), std::ios::binary);
        file << text.str();
        file.flush();
        if (!file) {
            file.close();
            std::error_code ignored;
            std::filesystem::remove(std::filesystem::path(partial), ignored);
            return E_FAIL;
        }
    }
    if (!platform::CommitPartialFile(partial, finalPath))
        return E_FAIL;
    if (written)
        *written = finalPath;
    return S_OK;
}

} // namespace fennix
