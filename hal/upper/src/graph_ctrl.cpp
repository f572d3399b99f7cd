// Contexts, the resource pool and the advise fan-out of the graph control,
// and the walks over the output chain.
#include "graph_ctrl.h"

#include "capture/disk_sink_node.h"
#include "codec_manager.h"
#include "display.h"
#include "image_source_node.h"
#include "lut_proxy_nodes.h"
#include "player/capture_input.h"
#include "player/player.h"
#include <oskel/oskel.h>
#include "player_faces.h"
#include "t_node.h"

#include <corbel/generic_objects.h>
#include <corbel/hw_file_parser.h>
#include <corbel/lower_hal.h>
#include <corbel/notifier.h>
#include <fennix/buffer_pools.h>
#include <fennix/hw_control.h>
#include <fennix/low_hal.h>
#include <kestral/pixel_format.h>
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

constexpr const GUID& kParserClass = CLSID_FENNIXFileParserWrapper;
constexpr const GUID& kParserFace = IID_IKQHwFileParser;
constexpr GUID kVideoInClass = LHRES_VideoIn;
constexpr GUID kVideoOutClass = LHRES_VideoOut2;

// The format flag of a description the hardware cannot play.
constexpr DWORD kGraphNoHardwareFormat = 0x1000;

constexpr GUID kResizerResource = LHRES_Resizer;

// Stands for a resource without a practical limit, and is also the ceiling Init clamps a reported
// count to, so that a DWORD count above it does not turn negative as a LONG.
constexpr LONG kUnlimited = 0x7FFFFFFF;
// TakeResource returns either the kind it was asked for or this value, so it must never equal the
// number of a real resource kind.
constexpr LONG kNoResource = 6;
// Error id of a resource that could not be had.
constexpr UINT kResourceErrorId = 9;
// Error id of a display that could not be initialised.
constexpr UINT kDisplayErrorId = 12;

// Kinds whose object is closed for good when the last record naming it goes; RemoveRecord asks
// this.
bool IsSharedKind(LONG kind)
{
    return kind == kObjectDiskSink || kind == kObjectPlayer || kind == kObjectStreamManager;
}

// Dumps are numbered across the process.
std::atomic<ULONG> g_dumpCounter{0};

} // namespace

// Takes a reference on the lower HAL only. The HW control and the mill are kept as plain pointers
// and are not released by the destructor.
CFENNIXGraphCtrl::CFENNIXGraphCtrl(CFENNIXHwControl* hw, IKQLHwVideoControl* lower, GraphObjectMill* mill)
    : m_hw(hw), m_lower(lower), m_mill(mill)
{
    if (m_lower)
        m_lower->AddRef();
}

// Tears down from the users to what they use: chain, nodes and display first, then the graph
// objects, then the lower HAL's resources, and the lower HAL itself last, because returning the
// resizer and the video objects still calls into it.
CFENNIXGraphCtrl::~CFENNIXGraphCtrl()
{
    for (RecordClient& client : m_recordClients) {
        if (client.items)
            client.items->Release();
    }
    m_recordClients.clear();
    ResetOutputChain();
    ReleaseVideoInputNode();
    if (m_imageSource)
        m_imageSource->Release();
    m_imageSource = nullptr;
    if (m_displayImage)
        m_displayImage->Release();
    m_displayImage = nullptr;
    delete m_display;
    m_display = nullptr;
    if (m_tNode)
        m_tNode->Release();
    m_tNode = nullptr;
    if (m_inputLut)
        m_inputLut->Release();
    m_inputLut = nullptr;
    if (m_viewerLut)
        m_viewerLut->Release();
    m_viewerLut = nullptr;
    if (m_proxy)
        m_proxy->Release();
    m_proxy = nullptr;
    if (m_uhalMill)
        m_uhalMill->Release();
    m_uhalMill = nullptr;
    if (m_codecs)
        m_codecs->Release();
    m_codecs = nullptr;
    {
        // The records are taken out under the lock, but the objects are shut down after it is let
        // go, as in CloseContext.
        std::vector<RemovedRecord> removed;
        {
            std::lock_guard hold(m_graphLock);
            while (!m_objects.empty())
                removed.push_back(RemoveRecord(m_objects.size() - 1));
            for (SinkRecord& record : m_sinks)
                record.sink->Release();
            m_sinks.clear();
        }
        FinishRemoved(removed);
    }
    if (m_resizer && m_lower) {
        IUnknown* resizer = m_resizer;
        m_resizer = nullptr;
        m_lower->ReleaseResource(kResizerResource, &resizer);
    }
    // The object records that ReleaseResource would count in are gone by now, so the video objects
    // go straight back to the pool. The member is cleared first so that nothing finds an object
    // that is on its way back.
    if (m_videoIn) {
        IUnknown* in = m_videoIn;
        m_videoIn = nullptr;
        ReturnResource(kResourceVideoIn, &in);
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

// Fills the pool, then opens the graph control's own context with one record each for disk sink,
// player and stream manager. Those records last until destruction, which keeps the shared objects
// alive while other contexts come and go.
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
            // A failed query leaves a record with no units, and the loop goes on so that the pool
            // still has an entry for each kind. The failure is kept, which skips the records below
            // and becomes Init's result.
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
    // Takes back whichever of the three records had been made before the failure.
    if (FAILED(failure))
        CloseContext(m_ownContext, 0);
    return failure;
}

// Context 0 means "any context" in GetContextObject, AcquireResource and ReleaseResource, so the
// counter steps over it: when it wraps to 0 the next id is 1.
ULONG CFENNIXGraphCtrl::NextContextId()
{
    std::lock_guard hold(m_graphLock);
    if (++m_contextCounter == 0)
        m_contextCounter = 1;
    return m_contextCounter;
}

// All or nothing: when one kind fails, the records already made for this context are closed again
// and the caller gets id 0. An empty list yields a valid id that has no records.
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

// Adds a record that ties a context to the object of a kind. All contexts share one object per
// kind: the first caller has the mill make it, later ones only add a record pointing to it,
// without another InitForContext.
HRESULT CFENNIXGraphCtrl::CreateRecord(ULONG context, LONG kind)
{
    // Reads m_objects, so it may only be called with the graph lock held.
    const auto shared = [this](LONG wanted) -> GraphObjectFace* {
        for (const ObjectRecord& record : m_objects) {
            if (record.kind == wanted)
                return record.object;
        }
        return nullptr;
    };
    {
        std::lock_guard hold(m_graphLock);
        if (GraphObjectFace* object = shared(kind)) {
            // A record starts with 1 as both its current and its requested state, and with all of
            // its resource counts at zero.
            m_objects.push_back(ObjectRecord{context, kind, 1, 1, object, {}});
            return S_OK;
        }
        if (!m_mill)
            return E_UNEXPECTED;
    }
    // A new object is made and started without the graph's lock: starting it
    // takes its own locks, which its threads hold while they ask the graph
    // control, so holding both here could deadlock against them.
    GraphObjectFace* object = nullptr;
    const HRESULT hr = m_mill->Create(kind, context, &object);
    if (FAILED(hr))
        return hr;
    // S_FALSE without an object means the mill has nothing to make for this kind. That counts as
    // success, but no record is added, so later lookups of the kind in this context fail.
    if (hr == S_FALSE && !object)
        return S_OK;
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT init = object->InitForContext(context);
    if (FAILED(init)) {
        object->Close();
        return init;
    }
    // The lock was open while the object was made, so the search has to be repeated before the
    // record is added; otherwise two objects of one kind could end up in the list.
    std::lock_guard hold(m_graphLock);
    if (GraphObjectFace* made = shared(kind)) {
        // Another caller made the kind's object meanwhile: one object serves both.
        object->Shutdown();
        object->Close();
        object = made;
    }
    m_objects.push_back(ObjectRecord{context, kind, 1, 1, object, {}});
    return S_OK;
}

// Needs the graph lock and a valid index. It only erases the record and notes what is still to be
// done with the object; the caller passes that on to FinishRemoved once the lock is free.
CFENNIXGraphCtrl::RemovedRecord CFENNIXGraphCtrl::RemoveRecord(size_t index)
{
    // A copy, not a reference, since the erase below destroys the element.
    const ObjectRecord record = m_objects[index];
    const auto sameKind =
        std::count_if(m_objects.begin(), m_objects.end(), [&](const ObjectRecord& r) { return r.kind == record.kind; });
    RemovedRecord removed;
    removed.object = record.object;
    // The count includes the record being removed. With player records for the own context and for
    // context 5, closing 5 counts 2: the object is shut down but kept. Closing the own context
    // then counts 1: it is shut down and closed. With three records the first removal does
    // neither.
    removed.shutdown = sameKind <= 2 && record.object;
    removed.close = sameKind == 1 && record.object && IsSharedKind(record.kind);
    m_objects.erase(m_objects.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

// Carries out what RemoveRecord decided, in the same order, and must run without the graph lock.
// An empty list gives S_OK, so closing a context that has no records succeeds.
HRESULT CFENNIXGraphCtrl::FinishRemoved(const std::vector<RemovedRecord>& removed)
{
    HRESULT result = S_OK;
    for (const RemovedRecord& r : removed) {
        HRESULT hr = S_OK;
        if (r.shutdown)
            hr = r.object->Shutdown();
        if (r.close)
            r.object->Close();
        result = hr;
    }
    return result;
}

// Removes the context's records of the kinds in the mask, which is tested bit by bit; mask 0 takes
// every kind. The context's advise sinks are released whatever the mask says.
HRESULT CFENNIXGraphCtrl::CloseContext(ULONG context, LONG kindMask)
{
    // The objects are shut down once their records are gone and the lock is
    // let go: shutting down waits on their threads, which may ask the graph.
    std::vector<RemovedRecord> removed;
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
        // Runs from the back because each removal shifts the later records down; the indices still
        // to be visited stay valid.
        for (size_t i = m_objects.size(); i-- > 0;) {
            const ObjectRecord& record = m_objects[i];
            if (record.context != context || (kindMask != 0 && (record.kind & kindMask) == 0))
                continue;
            removed.push_back(RemoveRecord(i));
        }
    }
    return FinishRemoved(removed);
}

// Without the flag the sink goes directly to the player. With it, the sink is stored under its
// key, one per key, and the graph's objects are given the graph control's own sink, whose OnEvent
// passes events on to the stored ones. A null sink removes the entry for the key.
HRESULT CFENNIXGraphCtrl::AdviseContext(BOOL flag, REFGUID key, IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie)
{
    if (!flag) {
        GraphObjectFace* player = nullptr;
        GetContextObject(0, kObjectPlayer, &player);
        return player ? player->Advise(sink, a, b, cookie) : E_POINTER;
    }
    // The objects are gathered under the lock and called after it, so that an object may call back
    // into the graph control from Advise.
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
    // The own context id is handed over as the cookie. It comes back as the context argument of
    // OnEvent, which uses it to pick the stored sinks.
    for (GraphObjectFace* object : told)
        object->Advise(sink ? &m_sink : nullptr, a, b, m_ownContext);
    return S_OK;
}

// Sets the state on each record of the context and carries on past failures, returning the first
// one. The lock is held only to pick and mark a record, never during SetState, which may wait on
// threads that ask the graph.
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
            // The new state is written before the object is called, so a query made from inside
            // SetState already sees it. If the call fails, only the current state is put back;
            // GetContextState reports the requested one.
            record.current = state;
            record.requested = state;
            object = record.object;
            kind = record.kind;
        }
        const size_t at = next++;
        // For these kinds the state is only noted in the record; the object itself is not called.
        if (kind == kObjectDiskSink || kind == 2 || !object)
            continue;
        const HRESULT hr = object->SetState(state, a, b);
        if (FAILED(hr)) {
            std::lock_guard hold(m_graphLock);
            // The list may have changed while the lock was open, so the old state is restored only
            // if the same object is still at that index.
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

// Searches from the newest record to the oldest; context 0 matches any. The pointer is lent: no
// reference is taken here, so it must not be released by the caller, and it is good only while a
// record keeps the object.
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

// Returns a pointer into the pool, so the caller must hold the resource lock for as long as it
// uses the record.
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

// Takes one unit of a kind and returns the kind, or kNoResource after reporting the failure. With
// a maximum of 1, the first caller gets a new object, which is also cached, and available drops to
// 0; the second gets the cached object and sharers rises to 1.
LONG CFENNIXGraphCtrl::TakeResource(LONG kind, IUnknown** out)
{
    *out = nullptr;
    // Stays the reported code when the kind is not in the pool, or when its units are used up and
    // no object is cached for sharing.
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
            // A creation that reports success but yields no object must still be reported as a
            // failure.
            if (SUCCEEDED(failure))
                failure = E_FAIL;
        }
    }
    // Reported after the resource lock is released, so the HW control is not called with it held.
    ReportResourceFailure(failure);
    return kNoResource;
}

// Undoes one TakeResource and clears the caller's pointer. Continuing the example with a maximum
// of 1: the first return finds sharers at 1 and only drops its reference; the second raises
// available to 1, frees the cached reference, stops the object and gives it back to the lower HAL.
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
    // The cache only serves sharing while no unit is free. Its reference has to go as soon as one
    // is, or the pool would keep the object alive after its last user.
    if (record->available > 0 && record->cached) {
        record->cached->Release();
        record->cached = nullptr;
    }
    // Parsers are plain COM objects that need no more than a release. For video objects the lower
    // HAL is involved only when the last unit comes back, that is, when available has reached the
    // maximum again.
    if (kind == kResourceParser || kind == kResourceParser2 || record->available < record->maximum) {
        (*object)->Release();
        *object = nullptr;
        return;
    }
    // The hardware is brought to rest before the lower HAL takes the object back: an output is
    // stopped, an input disabled.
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

// Takes a unit from the pool and counts it in the newest record of the owner's kind, where
// ReleaseResource later looks for it. Locks are taken in the order graph lock, then resource lock;
// taking them the other way round elsewhere could deadlock.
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
    // No record to count it in: the unit goes back at once, or it would be lost to the pool.
    ReturnResource(kind, &resource);
    return E_FAIL;
}

// Counterpart of AcquireResource. S_FALSE means the owner's record holds no unit of this kind; the
// object is then neither released nor cleared and stays with the caller.
HRESULT CFENNIXGraphCtrl::ReleaseResource(ULONG context, LONG ownerKind, LONG kind, IUnknown** object)
{
    if (kind < 0 || kind >= kResourceKinds)
        return E_INVALIDARG;
    if (!object)
        return E_POINTER;
    std::lock_guard hold(m_graphLock);
    // The output that GetLowerOutput keeps for everyone stays where it is: only the caller's
    // reference is dropped, and neither the counts nor the pool change.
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

// Marks a kind as owned and returns a token, or 0 when the kind is unknown or already owned. This
// is separate from the units: claiming takes none, and TakeResource does not look at the owner.
ULONG CFENNIXGraphCtrl::ClaimResource(LONG kind)
{
    std::lock_guard hold(m_resourceLock);
    ResourceRecord* record = FindResource(kind);
    if (!record || record->owner != 0)
        return 0;
    record->owner = m_ownerTokens++;
    // 0 means "no owner", so the counter skips it when it wraps.
    if (m_ownerTokens == 0)
        m_ownerTokens = 1;
    return record->owner;
}

// Only the token that ClaimResource gave out frees the claim; any other one is ignored.
void CFENNIXGraphCtrl::UnclaimResource(LONG kind, ULONG token)
{
    std::lock_guard hold(m_resourceLock);
    ResourceRecord* record = FindResource(kind);
    if (record && record->owner == token)
        record->owner = 0;
}

// Acquires and starts the video output on first use, then answers each call from the object kept
// in m_videoOut. The caller gets a reference of its own and must release it, while the kept one
// lasts until the output goes back to the pool.
HRESULT CFENNIXGraphCtrl::GetLowerOutput(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // LowerObjectOwner and AcquireResource take the same lock again on this thread, so m_graphLock
    // has to be a recursive one.
    std::lock_guard hold(m_graphLock);
    if (!m_videoOut) {
        IUnknown* resource = nullptr;
        const LONG owner = LowerObjectOwner();
        HRESULT hr = AcquireResource(0, owner, kResourceVideoOut, &resource, 0);
        if (FAILED(hr))
            return hr;
        IKQLHwVideoOut* output = nullptr;
        hr = resource->QueryInterface(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output));
        if (SUCCEEDED(hr) && output) {
            hr = output->Start();
            output->Release();
        }
        // m_videoOut is still null here, so the release takes the counted way and the unit returns
        // to the pool. The next call then tries again from the start.
        if (FAILED(hr)) {
            ReleaseResource(0, owner, kResourceVideoOut, &resource);
            return hr;
        }
        m_videoOut = resource;
    }
    return m_videoOut->QueryInterface(iid, out);
}

// The input's counterpart of GetLowerOutput, enabling the object instead of starting it. The
// playback flag is filled in before anything can fail, so it is valid even when no input is to be
// had.
HRESULT CFENNIXGraphCtrl::GetLowerInput(REFIID iid, void** out, BOOL* playback)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_graphLock);
    if (playback)
        *playback = m_chainMode == 0;
    if (!m_videoIn) {
        IUnknown* resource = nullptr;
        const LONG owner = LowerObjectOwner();
        HRESULT hr = AcquireResource(0, owner, kResourceVideoIn, &resource, 0);
        if (FAILED(hr))
            return hr;
        // Done before the input is enabled, and only when the input is newly acquired outside
        // playback.
        if (m_lower && m_chainMode != 0)
            m_lower->Op6(1);
        IKQLHwVideoIn* input = nullptr;
        hr = resource->QueryInterface(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&input));
        if (SUCCEEDED(hr) && input) {
            hr = input->Enable();
            input->Release();
        }
        if (FAILED(hr)) {
            ReleaseResource(0, owner, kResourceVideoIn, &resource);
            return hr;
        }
        m_videoIn = resource;
    }
    return m_videoIn->QueryInterface(iid, out);
}

LONG CFENNIXGraphCtrl::LowerObjectOwner()
{
    std::lock_guard hold(m_graphLock);
    for (const ObjectRecord& record : m_objects) {
        if (record.kind == kObjectPlayer)
            return kObjectPlayer;
    }
    // A module without a player side: the stream manager holds the lower HAL's objects.
    return kObjectStreamManager;
}

// Made on first use and lent without a reference. If it cannot be made or initialised, null is
// returned and nothing is kept, so the next call tries again; the callers here treat null as "no
// codecs to set up".
UHALCodecManager* CFENNIXGraphCtrl::CodecManager()
{
    std::lock_guard hold(m_graphLock);
    if (!m_codecs) {
        auto* codecs = new (std::nothrow) UHALCodecManager;
        if (!codecs)
            return nullptr;
        if (FAILED(codecs->Initialize())) {
            codecs->Release();
            return nullptr;
        }
        m_codecs = codecs;
    }
    return m_codecs;
}

CFENNIXPlayer* CFENNIXGraphCtrl::CapturePlayer()
{
    GraphObjectFace* object = nullptr;
    GetContextObject(0, kObjectPlayer, &object);
    return object ? object->AsCapturePlayer() : nullptr;
}

CFENNIXDiskSinkNode* CFENNIXGraphCtrl::DiskSinkNode()
{
    GraphObjectFace* object = nullptr;
    GetContextObject(0, kObjectDiskSink, &object);
    return object ? object->AsDiskSink() : nullptr;
}

// Registers a client that records either to a path or to a clip list; without a list both a format
// and a non-empty path are required. The returned id is also a context id, and
// UnregisterRecordClient expects it.
HRESULT CFENNIXGraphCtrl::RegisterRecordClient(const tagKQHwVideoStorageFormat* format, const wchar_t* videoPath,
                                               IKQHwEnumRecordClipListItemsEx* items, ULONG* client)
{
    if (!client)
        return E_POINTER;
    *client = 0;
    if (!items && (!format || !videoPath || !*videoPath))
        return E_INVALIDARG;
    RecordClient record{};
    // A list's items carry their own formats; the sink is set up for the
    // capture's, or the capture player's before capture mode is entered.
    if (format) {
        // The caller's format comes first. Otherwise the current one is used while capturing,
        // provided its dwSize is set, and failing that the capture player's storage format. With
        // no player to ask, registration ends before a context exists.
        record.format = *format;
    } else if (!IsInCaptureMode(&record.format) || record.format.dwSize == 0) {
        CFENNIXPlayer* player = CapturePlayer();
        if (!player || FAILED(player->GetStorageFormat(&record.format)))
            return E_UNEXPECTED;
    }
    if (videoPath)
        record.videoPath = videoPath;
    // A record client is a context of its own with a record of the disk-sink
    // node: the parsers it takes and the node's shared writer count there.
    record.id = NextContextId();
    HRESULT hr = CreateRecord(record.id, kObjectDiskSink);
    if (FAILED(hr))
        return hr;
    // With a list the node gets the list as its target and no path; without one it gets the path,
    // and the client's id as graph key. Without a disk-sink node the client is registered all the
    // same.
    if (CFENNIXDiskSinkNode* sink = DiskSinkNode()) {
        tagFENNIXDiskSinkParameters p;
        p.format = &record.format;
        p.target = items;
        p.mediaPath = items ? nullptr : record.videoPath.c_str();
        hr = sink->Initialize(0, &p);
        if (SUCCEEDED(hr) && !items)
            hr = sink->SetGraphKey(record.id);
        if (FAILED(hr)) {
            CloseContext(record.id, kObjectDiskSink);
            return hr;
        }
    }
    std::lock_guard hold(m_graphLock);
    // The reference on the list is taken only now that nothing can fail, so the error paths above
    // have none to release. UnregisterRecordClient or the destructor gives it up.
    record.items = items;
    if (items)
        items->AddRef();
    m_recordClients.push_back(record);
    *client = record.id;
    return S_OK;
}

// Unknown ids are ignored. The entry leaves the list under the lock, while the calls into the
// node, the context and the item list follow without it.
void CFENNIXGraphCtrl::UnregisterRecordClient(ULONG client)
{
    IKQHwEnumRecordClipListItemsEx* items = nullptr;
    {
        std::lock_guard hold(m_graphLock);
        const auto it = std::find_if(m_recordClients.begin(), m_recordClients.end(),
                                     [client](const RecordClient& r) { return r.id == client; });
        if (it == m_recordClients.end())
            return;
        items = it->items;
        m_recordClients.erase(it);
    }
    // The node's writer of this client goes back before the client's record does.
    CFENNIXDiskSinkNode* sink = DiskSinkNode();
    // The node has one shared writer; it is given back only if this client is the one it belongs
    // to, so that another client's recording goes on.
    if (sink && sink->SharedWriterKey() == client)
        sink->ReleaseResource(kResourceParser, 0);
    CloseContext(client, kObjectDiskSink);
    if (items)
        items->Release();
}

// Passes the question to the lower HAL. The flag is optional for callers but is always handed on,
// hence the local stand-by. Without a lower HAL there is nothing to object, and the chain passes
// with flag 0.
HRESULT CFENNIXGraphCtrl::CheckChain(DWORD* flag, ExecNode* root, const tagKQHwVideoFormat& format, int64_t start,
                                     int64_t length)
{
    DWORD kept = 0;
    if (!flag)
        flag = &kept;
    *flag = 0;
    if (!m_lower)
        return S_OK;
    return m_lower->CheckChain(flag, root, &format, start, length, 0);
}

// Reads the count AcquireResource keeps. Unlike there, context 0 is no wildcard here. -1 means an
// invalid kind or no such record, as opposed to 0 for a record that holds none.
LONG CFENNIXGraphCtrl::ResourceUsers(ULONG context, LONG ownerKind, LONG kind)
{
    if (kind < 0 || kind >= kResourceKinds)
        return -1;
    std::lock_guard hold(m_graphLock);
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
        if (it->kind == ownerKind && it->context == context)
            return it->counts[kind];
    }
    return -1;
}

HRESULT CFENNIXGraphCtrl::GetRecordClientMode(ULONG client, LONG* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = 0;
    std::lock_guard hold(m_graphLock);
    const auto it = std::find_if(m_recordClients.begin(), m_recordClients.end(),
                                 [client](const RecordClient& r) { return r.id == client; });
    if (it == m_recordClients.end())
        return E_INVALIDARG;
    // Every client here records into files of its own.
    *mode = 1;
    return S_OK;
}

// The id is only checked for being registered: the state goes to the one capture player and
// therefore affects all record clients together.
HRESULT CFENNIXGraphCtrl::SetRecordClientState(ULONG client, LONG state, int64_t)
{
    if (state != kStatePlay && state != kStateStop && state != kStatePrePlay && state != kStatePreRoll)
        return E_INVALIDARG;
    {
        std::lock_guard hold(m_graphLock);
        if (std::none_of(m_recordClients.begin(), m_recordClients.end(),
                         [client](const RecordClient& r) { return r.id == client; }))
            return E_INVALIDARG;
    }
    CFENNIXPlayer* player = CapturePlayer();
    return player ? player->SetState(state) : E_UNEXPECTED;
}

HRESULT CFENNIXGraphCtrl::SetRecordAdvise(REFGUID, IKQHwAdviseSink* sink, LONG a, LONG, DWORD cookie)
{
    CFENNIXPlayer* player = CapturePlayer();
    // Without a player there is nothing to remove, so clearing the sink succeeds while setting one
    // fails.
    if (!player)
        return sink ? E_UNEXPECTED : S_OK;
    return player->SetRecordAdvise(sink, a, cookie);
}

size_t CFENNIXGraphCtrl::RecordClientCount()
{
    std::lock_guard hold(m_graphLock);
    return m_recordClients.size();
}

std::vector<ULONG> CFENNIXGraphCtrl::RecordClientIds()
{
    std::lock_guard hold(m_graphLock);
    std::vector<ULONG> ids;
    for (const RecordClient& client : m_recordClients)
        ids.push_back(client.id);
    return ids;
}

CFENNIXPlayerFace* CFENNIXGraphCtrl::Player()
{
    GraphObjectFace* object = nullptr;
    GetContextObject(0, kObjectPlayer, &object);
    return object ? object->AsPlayer() : nullptr;
}

// The copy is filled with the current format whether or not capture is on, so a caller must look
// at the return value before taking it for a capture format.
BOOL CFENNIXGraphCtrl::IsInCaptureMode(tagKQHwVideoStorageFormat* copy)
{
    std::lock_guard hold(m_graphLock);
    if (copy)
        *copy = m_current;
    return m_capture ? TRUE : FALSE;
}

// EnterCaptureMode sets 1 and LeaveCaptureMode sets -1; GetLowerInput reports 0 as playback.
LONG CFENNIXGraphCtrl::OutputChainMode()
{
    std::lock_guard hold(m_graphLock);
    return m_chainMode;
}

HRESULT CFENNIXGraphCtrl::OpenPlaybackContext(ULONG* context, const tagKQHwVideoStorageFormat* description)
{
    if (!context || !description)
        return E_POINTER;
    *context = 0;
    // ConfigureVideoFormat writes back what the output really took; the copy keeps the caller's
    // description as it was.
    tagKQHwVideoStorageFormat format = *description;
    DWORD effects = 0;
    HRESULT hr = ConfigureVideoFormat(0, &format, &effects);
    // A format without hardware support plays through the software path.
    if (hr == KQHW_E_RES_NOT_SUPPORTED)
        hr = S_OK;
    if (FAILED(hr))
        return hr;
    return OpenContext({kObjectPlayer, kObjectStreamManager}, context);
}

// Opens a context with player and disk-sink records and sets the player's formats. S_FALSE with id
// 0 means the chain is already in capture, which EnterCaptureMode treats as success.
HRESULT CFENNIXGraphCtrl::OpenCaptureContext(ULONG* context, const tagKQHwVideoStorageFormat& description)
{
    if (!context)
        return E_POINTER;
    *context = 0;
    if (OutputChainMode() == 1)
        return S_FALSE;
    const ULONG id = NextContextId();
    {
        std::lock_guard hold(m_graphLock);
        // A dwSize of 0 marks the slot as empty, so the first description is kept until it is
        // consumed or cleared.
        if (m_pendingCapture.dwSize == 0)
            m_pendingCapture = description;
    }
    HRESULT hr = CreateRecord(id, kObjectPlayer);
    CFENNIXPlayerFace* player = SUCCEEDED(hr) ? Player() : nullptr;
    if (SUCCEEDED(hr) && !player)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        LONG range[2] = {};
        // The play range is saved before the chain is reset and the formats change, since
        // LeaveCaptureMode puts it back. A range that cannot be read is saved as 0 to 0.
        if (FAILED(player->GetPlayRange(range)))
            range[0] = range[1] = 0;
        m_captureRange[0] = range[0];
        m_captureRange[1] = range[1];
        ResetOutputChain();
        hr = CreateRecord(id, kObjectDiskSink);
    }
    if (SUCCEEDED(hr))
        hr = player->SetFormats(&description.format, &description, FALSE);
    if (FAILED(hr)) {
        // Removes whatever records were made. m_captureContext has not been set yet, so it never
        // names a context that failed to open.
        CloseContext(id, 0);
        return hr;
    }
    std::lock_guard hold(m_graphLock);
    m_captureContext = id;
    *context = id;
    return S_OK;
}

// Takes the player out of capture, closes the active capture context, returns the input, and then
// gives the player the format to continue with. S_FALSE means the chain was in playback and
// nothing was done.
HRESULT CFENNIXGraphCtrl::CloseCaptureContext(ULONG context, const tagKQHwVideoStorageFormat* description)
{
    if (OutputChainMode() == 0)
        return S_FALSE;
    CFENNIXPlayerFace* player = Player();
    if (player)
        player->SetCaptureMode(FALSE, FALSE, TRUE);
    ULONG active = 0;
    {
        std::lock_guard hold(m_graphLock);
        // The id is taken and cleared in one step under the lock, so a second call finds 0 and
        // does not close the context again. The closing itself waits on threads and is done
        // without the lock.
        active = m_captureContext;
        m_captureContext = 0;
        m_recording = false;
    }
    if (active)
        CloseContext(active, 0);
    // With the member cleared, the next GetLowerInput acquires and enables an input anew.
    if (m_videoIn) {
        IUnknown* input = m_videoIn;
        m_videoIn = nullptr;
        ReturnResource(kResourceVideoIn, &input);
    }
    // The context is the one the capture was opened in, which the active capture context names.
    (void)context;
    // Looked up again, because closing the context may have removed the record behind the earlier
    // pointer.
    player = Player();
    if (player && description)
        return player->SetFormats(&description->format, description, FALSE);
    return S_OK;
}

// Opens the capture context, records the mode and format, and only then switches the player.
// Already being in capture counts as success and leaves the current format unchanged.
HRESULT CFENNIXGraphCtrl::EnterCaptureMode(const tagKQHwVideoStorageFormat& description)
{
    if (m_hw)
        m_hw->ClearErrors();
    ULONG context = 0;
    const HRESULT hr = OpenCaptureContext(&context, description);
    if (hr == S_FALSE)
        return S_OK;
    if (FAILED(hr)) {
        std::lock_guard hold(m_graphLock);
        m_captureContext = 0;
        return hr;
    }
    {
        // Set before SetCaptureMode, so that whatever the player asks during the switch is already
        // answered with capture mode and the new format.
        std::lock_guard hold(m_graphLock);
        m_capture = true;
        m_chainMode = 1;
        m_current = description;
    }
    CFENNIXPlayerFace* player = Player();
    return player ? player->SetCaptureMode(TRUE, TRUE, FALSE) : E_NOINTERFACE;
}

// Leaves capture and configures the output for playback again. Does nothing when capture is not
// on.
HRESULT CFENNIXGraphCtrl::LeaveCaptureMode(ULONG context, const tagKQHwVideoStorageFormat* description, BOOL nodeGraph,
                                           DWORD* effects)
{
    if (m_hw)
        m_hw->ClearErrors();
    tagKQHwVideoStorageFormat chosen{};
    {
        std::lock_guard hold(m_graphLock);
        if (!m_capture)
            return S_OK;
        // The caller's description wins, then the pending one if its dwSize is set, then the
        // current one. The pending slot is emptied in any case.
        chosen = description ? *description : m_pendingCapture.dwSize ? m_pendingCapture : m_current;
        m_pendingCapture = tagKQHwVideoStorageFormat{};
        m_current = chosen;
        m_capture = false;
    }
    const HRESULT closed = CloseCaptureContext(context, &chosen);
    {
        std::lock_guard hold(m_graphLock);
        m_chainMode = -1;
    }
    if (closed == S_FALSE)
        return S_OK;
    HRESULT hr = ConfigureVideoFormat(0, &chosen, effects);
    // A format without hardware support is fine for software playback; only a caller with a node
    // graph is told about it.
    if (hr == KQHW_E_RES_NOT_SUPPORTED && !nodeGraph)
        hr = S_OK;
    if (SUCCEEDED(hr)) {
        if (CFENNIXPlayerFace* player = Player())
            player->SetPlayRange(m_captureRange[0], m_captureRange[1]);
    }
    return hr;
}

// Enters capture mode if needed, then switches the player off, adds a disk-sink record to the
// capture context, sets the formats and switches the player on again. The id returned is that of
// the capture context, not a new one.
HRESULT CFENNIXGraphCtrl::StartRecording(ULONG* context, const tagKQHwVideoStorageFormat& description, LONG a, LONG b,
                                         LONG c)
{
    if (!context)
        return E_POINTER;
    *context = 0;
    HRESULT hr = S_OK;
    if (!IsInCaptureMode())
        hr = EnterCaptureMode(description);
    CFENNIXPlayerFace* player = SUCCEEDED(hr) ? Player() : nullptr;
    if (SUCCEEDED(hr) && !player)
        hr = E_NOINTERFACE;
    bool created = false;
    ULONG active = 0;
    if (SUCCEEDED(hr)) {
        player->SetCaptureMode(FALSE, FALSE, TRUE);
        {
            std::lock_guard hold(m_graphLock);
            active = m_captureContext;
        }
        // An id of 0 means no capture context is open, so there is nothing to attach the disk sink
        // to.
        hr = active ? CreateRecord(active, kObjectDiskSink) : E_UNEXPECTED;
        created = SUCCEEDED(hr);
    }
    // The three values are the disk sink node's, which the player side makes and configures.
    (void)a;
    (void)b;
    (void)c;
    if (SUCCEEDED(hr))
        hr = player->SetFormats(&description.format, &description, FALSE);
    if (SUCCEEDED(hr))
        hr = player->SetCaptureMode(TRUE, FALSE, FALSE);
    if (FAILED(hr)) {
        std::lock_guard hold(m_graphLock);
        m_pendingCapture = tagKQHwVideoStorageFormat{};
        if (created)
            CloseContext(active, kObjectDiskSink);
        return hr;
    }
    std::lock_guard hold(m_graphLock);
    m_recording = true;
    *context = active;
    return S_OK;
}

// Ends the recording state and puts the player back to the pending format, or the current one,
// with the same SetCaptureMode arguments as EnterCaptureMode. The context id is filled in even if
// the player then refuses.
HRESULT CFENNIXGraphCtrl::RestartRecording(ULONG* context)
{
    if (!context)
        return E_POINTER;
    CFENNIXPlayerFace* player = Player();
    if (!player)
        return E_NOINTERFACE;
    tagKQHwVideoStorageFormat pending{};
    {
        std::lock_guard hold(m_graphLock);
        m_recording = false;
        pending = m_pendingCapture.dwSize ? m_pendingCapture : m_current;
        *context = m_captureContext;
    }
    HRESULT hr = player->SetFormats(&pending.format, &pending, FALSE);
    if (SUCCEEDED(hr))
        hr = player->SetCaptureMode(TRUE, TRUE, FALSE);
    return hr;
}

// Applies the format in a fixed order: lower HAL, resizer, codecs, buffer pools. A failure stops
// there, so the later ones keep their old format.
HRESULT CFENNIXGraphCtrl::ApplyCaptureFormat(const tagKQHwVideoStorageFormat& format,
                                             const LowerCaptureSettings& settings, BOOL force, LONG* captureValue)
{
    if (captureValue)
        *captureValue = 0;
    IKQLHwVideoIn* input = nullptr;
    if (FAILED(GetLowerInput(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&input))))
        input = nullptr;
    IKQLHwVideoOut* output = nullptr;
    if (FAILED(GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output))))
        output = nullptr;
    // One of input and output is enough; the call fails only when neither can be had.
    HRESULT hr = input || output ? ApplyCaptureFormatToLowerHal(input, output, settings, format, force, captureValue)
                                 : E_NOINTERFACE;
    if (input)
        input->Release();
    if (output)
        output->Release();
    if (FAILED(hr))
        return hr;
    // After the output the resizer takes the format, when there is one with a resizer face.
    hr = ApplyResizerFormat(format);
    if (FAILED(hr) && hr != E_NOTIMPL)
        return hr;
    if (UHALCodecManager* codecs = CodecManager()) {
        hr = codecs->SetStorageFormat(&format);
        if (FAILED(hr))
            return hr;
    }
    hr = CFENNIXBufferPools::Instance().SetFormat(&format.format, format.vcid);
    return FAILED(hr) ? hr : S_OK;
}

// The video input has to be registered as a pool client before the buffers are allocated, so that
// the allocation can take its demand into account.
HRESULT CFENNIXGraphCtrl::ReadyCaptureBuffers()
{
    auto& pools = CFENNIXBufferPools::Instance();
    const HRESULT hr = pools.RequireClient(kPoolClientVideoInput, 0, 0, 0);
    if (FAILED(hr))
        return hr;
    return pools.AllocateBuffers(1);
}

void CFENNIXGraphCtrl::OnLowerHalChanged()
{
    // The output chain and the input node hold the old lower HAL's nodes; the
    // resource proxies follow the current lower HAL by themselves. The mill
    // list is built anew for every graph, so it heads with the new HAL's mill.
    ResetOutputChain();
    ReleaseVideoInputNode();
    IUnknown* resizer = nullptr;
    {
        // The pointer is moved out under the lock, and the lower HAL is called after it; no one
        // can pick up the resizer in between.
        std::lock_guard hold(m_graphLock);
        resizer = m_resizer;
        m_resizer = nullptr;
    }
    if (resizer && m_lower)
        m_lower->ReleaseResource(kResizerResource, &resizer);
    if (UHALCodecManager* codecs = CodecManager())
        codecs->Initialize();
    ++m_lowerChanges;
    CKQNotifierHelper().Notify(L"Video Hal Changed", nullptr);
}

// Sets the input (mode 1) or the output up for the format and works out which effects are on
// offer. The description is both input and output: it comes back as the hardware accepted it. Each
// early return leaves m_current as it was.
HRESULT CFENNIXGraphCtrl::ConfigureVideoFormat(LONG mode, tagKQHwVideoStorageFormat* description, DWORD* effects)
{
    if (!description)
        return E_POINTER;
    if (effects)
        *effects = 0;
    if (!m_lower)
        return E_NOINTERFACE;
    // Outside mode 0, bit 0x20 of the lower HAL's option is switched off and the whole old value
    // remembered; mode 0 restores it. For example 0x31 is saved and 0x11 set, and later 0x31 is
    // written back. -1 stands for nothing saved.
    if (mode == 0) {
        if (m_savedOption != -1)
            m_lower->Op13(static_cast<DWORD>(m_savedOption));
        m_savedOption = -1;
    } else {
        DWORD option = 0;
        if (SUCCEEDED(m_lower->Op12(&option)) && (option & 0x20)) {
            m_savedOption = static_cast<LONG>(option);
            m_lower->Op13(option & ~0x20u);
        }
    }
    // OpenPlaybackContext, and LeaveCaptureMode without a node graph, turn this code into success
    // and go on in software.
    if (description->format.dwAttributes & kGraphNoHardwareFormat) {
        m_gpu = false;
        m_hardwareEffects = false;
        return KQHW_E_RES_NOT_SUPPORTED;
    }
    HRESULT hr = S_OK;
    // Has to come before the input or output is fetched, since the choice may replace the lower
    // HAL they belong to. S_OK means it changed and the old nodes must go; any other success code
    // means it stayed.
    if (m_selectLower) {
        hr = m_selectLower(description->format);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            OnLowerHalChanged();
        hr = S_OK;
    }
    if (mode == 1) {
        IKQLHwVideoIn* input = nullptr;
        hr = GetLowerInput(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&input));
        if (SUCCEEDED(hr) && input) {
            hr = input->SetFormat(description);
            // Reads back what was really set; the attribute flags examined further down come from
            // this, not from the caller's request.
            if (SUCCEEDED(hr))
                input->GetFormat(description);
            input->Release();
        }
    } else {
        IKQLHwVideoOut* output = nullptr;
        hr = GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output));
        if (SUCCEEDED(hr) && output) {
            hr = output->SetFormat(description);
            if (SUCCEEDED(hr))
                output->GetFormat(description);
            output->Release();
        }
        // The resizer follows the output's format; one without a resizer face has no format to take.
        if (SUCCEEDED(hr)) {
            const HRESULT resized = ApplyResizerFormat(*description);
            if (FAILED(resized) && resized != E_NOTIMPL)
                hr = resized;
        }
    }
    if (FAILED(hr))
        return hr;
    // Example with attributes 0x42: both flags are set at first, then hardware effects rule the
    // GPU out, and an offer of 0xF is cut to 0x5 because the bits in 0xA depend on m_gpu.
    const DWORD flags = description->format.dwAttributes;
    m_gpu = (flags & 0x40) != 0;
    m_hardwareEffects = (flags & 0x2) != 0;
    DWORD offered = 0;
    if (FAILED(m_lower->Op15(&offered)))
        offered = 0;
    // For 10-bit RGB bit 0x2 is dropped, and the GPU stays on only if bit 0x8 is offered: 0xA
    // becomes 0x8 and keeps it, while 0x2 becomes 0 and switches it off.
    if (m_gpu && vemtIsFormatRGB10(description->format.idImageFormat)) {
        offered &= ~0x2u;
        if (!(offered & 0x8))
            m_gpu = false;
    }
    if (m_hardwareEffects)
        m_gpu = false;
    if (!m_gpu) {
        offered &= ~0xAu;
    } else {
        tagKQLHwDescription lower{};
        lower.dwSize = sizeof lower;
        const bool software = SUCCEEDED(m_lower->GetDescription(&lower)) && lower.clsidHal == CLSID_SoftwareLowerVideoHAL;
        // The software lower HAL offers these effects only through a display that has a viewer.
        // m_gpu itself stays set in this case.
        if (software && !(m_display && m_display->HasViewerDisplay()))
            offered &= ~0xAu;
    }
    {
        std::lock_guard hold(m_graphLock);
        m_current = *description;
    }
    if (effects)
        *effects = offered;
    return S_OK;
}

// Folds two status words of the input (while capturing) or the output into one set of flags. An
// interface that cannot be read is no error: the result is then built from the reference alone.
HRESULT CFENNIXGraphCtrl::GetSyncStatus(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    const LONG mode = OutputChainMode();
    const bool capture = IsInCaptureMode() != FALSE;
    DWORD s = 0, l = 0;
    bool read = false;
    if (capture) {
        IKQLHwVideoIn* input = nullptr;
        if (SUCCEEDED(GetLowerInput(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&input))) && input) {
            read = SUCCEEDED(input->Op15(0, &s)) && SUCCEEDED(input->Op16(0, &l));
            input->Release();
        }
    } else {
        IKQLHwVideoOut* output = nullptr;
        if (SUCCEEDED(GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output))) && output) {
            read = SUCCEEDED(output->Op22(0, &s)) && SUCCEEDED(output->Op23(0, &l));
            output->Release();
        }
    }
    DWORD c = 0;
    if (read) {
        // Only the low byte counts. With bit 0 set, s of 1 gives 2 and 5 gives 3; without it, 2
        // gives 4, 4 gives 1 and 6 gives 5. Bit 0 of l adds 8, so s = 5 with l = 1 makes 0xB.
        s &= 0xFF;
        l &= 0xFF;
        if (s & 1)
            c = (s & 4) ? 3 : 2;
        else
            c = (((s >> 1) << 2) & 7) | ((s >> 2) & 1);
        if (l & 1)
            c |= 8;
    }
    // The reference is asked when nothing was found or when bit 0 of l is set. In the 0xB example
    // a present reference makes it 0x2B.
    if (c == 0 || (l & 1) || (mode != 0 && mode != 1 && !capture && !read)) {
        DWORD reference = 0;
        if (m_lower && SUCCEEDED(m_lower->Op5(0, &reference)) && (reference & 1))
            c |= 0x20;
    }
    *flags = c;
    return S_OK;
}

// While capturing the position comes from the input as a 32-bit value widened to 64 bits;
// otherwise the output's status delivers it. On failure to get either, the position stays 0.
HRESULT CFENNIXGraphCtrl::GetInputPosition(int64_t* position)
{
    if (!position)
        return E_POINTER;
    *position = 0;
    if (IsInCaptureMode()) {
        IKQLHwVideoIn* input = nullptr;
        HRESULT hr = GetLowerInput(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&input));
        if (FAILED(hr) || !input)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        DWORD value = 0;
        hr = input->Op20(0, &value);
        input->Release();
        *position = value;
        return hr;
    }
    IKQLHwVideoOut* output = nullptr;
    HRESULT hr = GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output));
    if (FAILED(hr) || !output)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = output->GetStatus(nullptr, nullptr, nullptr, position);
    output->Release();
    return hr;
}

// Switches the player out of capture and back in. Without capture mode or a player there is
// nothing to reset, and that is a success.
HRESULT CFENNIXGraphCtrl::ResetCodecs()
{
    if (!IsInCaptureMode())
        return S_OK;
    CFENNIXPlayerFace* player = Player();
    if (!player)
        return S_OK;
    HRESULT hr = player->SetCaptureMode(FALSE, FALSE, TRUE);
    if (SUCCEEDED(hr))
        hr = player->SetCaptureMode(TRUE, TRUE, FALSE);
    return hr;
}

// Makes the display on first use and keeps it until destruction. Later calls get the same one,
// whatever player, format or timing they pass; a null player only asks for an existing display.
CFENNIXDisplay* CFENNIXGraphCtrl::GetDisplay(DisplayOwnerFace* player, const tagKQHwVideoStorageFormat& format,
                                             const DisplayTiming& timing,
                                             const std::function<HRESULT(IViewerDisplayForVideoHal**)>& viewerMaker)
{
    // Held through the whole creation, so two callers cannot both find no display and make one
    // each. GetLowerOutput takes the lock again inside.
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
    // A display that fails to initialise is not kept, so a later call tries anew.
    if (FAILED(hr)) {
        delete display;
        if (m_hw)
            m_hw->SetError(kDisplayErrorId, hr);
        return nullptr;
    }
    m_display = display;
    return m_display;
}

STDMETHODIMP CFENNIXGraphCtrl::CFENNIXGraphAdviseSink::QueryInterface(REFIID iid, void** out)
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

STDMETHODIMP_(ULONG) CFENNIXGraphCtrl::CFENNIXGraphAdviseSink::AddRef()
{
    return static_cast<ULONG>(++m_owner->m_refs);
}

// The graph control's lifetime is its HW control's; the count only answers.
STDMETHODIMP_(ULONG) CFENNIXGraphCtrl::CFENNIXGraphAdviseSink::Release()
{
    return static_cast<ULONG>(--m_owner->m_refs);
}

// Passes an event to each stored sink of the context, with that sink's own cookie. A failing sink
// does not keep the event from the others; the first failure is returned.
STDMETHODIMP CFENNIXGraphCtrl::CFENNIXGraphAdviseSink::OnEvent(DWORD a, DWORD b, DWORD c, DWORD context)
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
            // The extra reference keeps the sink alive during the call below, which runs without
            // the lock so that a sink may advise or unadvise from inside it.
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

// Returns 1 when the formats differ in a compared field, 0 otherwise.
LONG CFENNIXGraphCtrl::IsFormatDifferent(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b)
{
    // Rates are compared in hundredths, cut off rather than rounded: 25.0 and 25.004 both give
    // 2500 and count as equal, while 23.976 gives 2397 and differs from 24.0 with 2400.
    const auto rate = [](double r) { return static_cast<int64_t>(r * 100.0); };
    if (a.dwVersion != b.dwVersion || a.videoConfig != b.videoConfig || rate(a.dFrameRate) != rate(b.dFrameRate) ||
        a.dwWidth != b.dwWidth || a.dwHeight != b.dwHeight || a.fieldDominance != b.fieldDominance ||
        a.dwAspectNumerator != b.dwAspectNumerator || a.dwAspectDenominator != b.dwAspectDenominator)
        return 1;
    if (a.dwAttributes != b.dwAttributes)
        return 1;
    return a.idImageFormat == b.idImageFormat ? 0 : 1;
}

// Appends the nodes depth first, inputs before the node they feed. Without "all", only the given
// input of the starting node is followed, but everything below it is taken. A node that is reached
// along two paths is listed twice.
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
    // Limited before the cast, since a huge double does not fit a ULONG. The cap of 2000 also
    // keeps the wait at 1 ms or more.
    const ULONG rate = truncated < 1.0 ? 1 : static_cast<ULONG>(std::min(truncated, 2000.0));
    return 2000 / rate;
}

// Asks all nodes up to the given number of times and waits after each refusal, the last one
// included: 3 attempts at 25 frames per second take up to 240 ms. Null nodes count as ready, and
// so does an empty list, but with 0 attempts the answer is false.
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

// Writes the chain, and the secondary one if given, as a single graph in dot syntax. S_FALSE means
// there is no chain to write; the path is reported only after the file has been written.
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
    // The atomic counter gives simultaneous dumps different names. The number is padded to four
    // digits, as in UHALCurrentGraph0007.dotty, and is used up even if writing fails.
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
    if (!platform::WriteWholeFile(finalPath, text.str()))
        return E_FAIL;
    if (written)
        *written = finalPath;
    return S_OK;
}

} // namespace fennix
