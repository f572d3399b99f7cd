// The viewer handler: its faces, its viewing contexts and their registration.
#include <glaver/viewer_handler.h>

#include <glaver/blits.h>
#include <glaver/box_list.h>
#include <glaver/display.h>
#include <glaver/geometry.h>
#include <glaver/viewer_wnd.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/running_mode.h>
#include <kestral/colour.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/same_object.h>
#include <kestral/threads.h>
#include <pendra/busy.h>
#include <pendra/graph_codes.h>
#include <pendra/me_oper.h>
#include <pendra/mf_nodes.h>
#include <platform/variant.h>

#include <cmath>
#include <cstring>
#include <type_traits>

using platform::ComPtr;

namespace {

// The members a context can name, in the order the effective context takes them.
constexpr DWORD kMemberBits[] = {VWCONTROLLER_VIEW, VWCONTROLLER_CONTENT, VWCONTROLLER_FOCUS,   VWCONTROLLER_TOOL,
                                 VWCONTROLLER_PORT, VWCONTROLLER_TIME,    VWCONTROLLER_DISPLAY, VWCONTROLLER_FORMAT};
// A context's identifier is the handler's m_id or-ed with the context's number, and this mask
// takes the number back out: m_id 0x300000 with number 5 gives 0x300005, and masking that gives 5.
// This holds only while the low 20 bits of m_id are zero.
constexpr DWORD kNumberMask = 0xFFFFF;
constexpr DWORD kBaseFlags = 0x13F;

// Returns the slot by reference, so callers can read or replace it. A bit without its own case
// lands on the port, so time, display and format bits must be sifted out with IsInterfaceBit
// first.
IUnknown*& Member(tagVWCONTROLLER& context, DWORD bit)
{
    switch (bit) {
    case VWCONTROLLER_VIEW: return context.view;
    case VWCONTROLLER_CONTENT: return context.content;
    case VWCONTROLLER_FOCUS: return context.focus;
    case VWCONTROLLER_TOOL: return context.tool;
    default: return context.port;
    }
}

bool IsInterfaceBit(DWORD bit)
{
    return bit == VWCONTROLLER_VIEW || bit == VWCONTROLLER_CONTENT || bit == VWCONTROLLER_FOCUS ||
           bit == VWCONTROLLER_TOOL || bit == VWCONTROLLER_PORT;
}

// Time offsets compare as finite-or-not, then by value.
bool SameTime(double a, double b)
{
    // All non-finite offsets count as the same: infinity equals NaN, while infinity and 0 differ.
    // A plain comparison would find NaN unequal to itself and report a change each time.
    const bool fa = std::isfinite(a);
    const bool fb = std::isfinite(b);
    return fa == fb && (!fa || a == b);
}

// Two nulls are the same and a null differs from any object. Only two real pointers go to
// vemtIsSameObject, since one COM object can have a different pointer for each interface.
bool SameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return a == b;
    return vemtIsSameObject(a, b) != 0;
}

// Replaces a counted pointer. The new value is referenced before the old one is released, so
// assigning a slot to itself cannot destroy the object in between. T is deduced from the slot
// alone, which lets nullptr be passed as the value.
template <class T> void Assign(T*& slot, std::type_identity_t<T>* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Converts into a local copy, so the caller's variant keeps its type. Null, or a value that cannot
// become a 32-bit integer, gives 0, which callers cannot tell from a real 0.
LONG IntegerOf(const VARIANT* value)
{
    if (!value)
        return 0;
    VARIANT copy;
    VariantInit(&copy);
    LONG result = 0;
    if (SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(value), 0, VT_I4)))
        result = copy.lVal;
    VariantClear(&copy);
    return result;
}

// The display state comes with a reference that is given back here. A null viewer, or one without
// a display, shows nothing.
bool ViewerShows(CKQViewer* viewer, REFGUID kind)
{
    CVWDisplay* display = viewer ? viewer->GetDisplayState() : nullptr;
    const bool shows = display && display->IsA(kind);
    if (display)
        display->Release();
    return shows;
}

// Asks for the registry afresh on each call and gives null when it cannot be had, so callers have
// to test the result.
ComPtr<IKQContextRegistry> Registry()
{
    ComPtr<IKQContextRegistry> registry;
    if (FAILED(KQQueryGenericObject(CLSID_KQViewerServices, IID_IKQContextRegistry, registry.put_void())))
        return nullptr;
    return registry;
}

} // namespace

// Sets up what needs no viewer: events, timers, cache and base context. The events and timers are
// of the kind that resets itself when a wait ends. Nothing watches them until Create runs.
CKQViewerHandler::CKQViewerHandler()
{
    m_displaySwitched = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_displaySwitchEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_updateEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_cacheReadyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_retryTimer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    m_pullingTimer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    m_cache = new CKQImageCache;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(KQContentGetProperty(L"Project Dithering For Caches", &value)))
        m_dithering = static_cast<USHORT>(IntegerOf(&value));
    VariantClear(&value);
    PushBaseContext();
    m_notifier.Register(this, nullptr, 3, L"BeginSelectionChanged", L"EndSelectionChanged",
                        L"Project Dithering For Caches");
}

// Has to work both after Close and without it. The framework must outlive the WatchHandle calls,
// and the handles are closed only after their watches have ended.
CKQViewerHandler::~CKQViewerHandler()
{
    // A handler that never closed still lets its window and its overlays go.
    delete m_window.data();
    m_pullingUI.Terminate();
    m_scaledUI.Terminate();
    if (m_materialInfo) {
        m_materialInfo->Terminate();
        m_materialInfo->Release();
    }
    m_notifier.Unregister(this, 3, L"BeginSelectionChanged", L"EndSelectionChanged", L"Project Dithering For Caches");
    RemoveAllContexts();
    if (m_cache)
        m_cache->Release();
    WatchHandle(m_updateEvent, false);
    WatchHandle(m_cacheReadyEvent, false);
    WatchHandle(m_displaySwitchEvent, false);
    WatchHandle(m_retryTimer, false);
    WatchHandle(m_pullingTimer, false);
    m_puller.SetNotifySink(nullptr);
    m_syncPort.ClosePort();
    // The sinks come off while the ports are still held, because ConnectGraphSink needs the
    // pointers; the ports themselves are released afterwards.
    ConnectGraphSink(m_inputPort, false);
    ConnectGraphSink(m_timelinePort, false);
    Assign(m_timelinePort, nullptr);
    if (m_framework)
        m_framework->Release();
    if (m_lastImage)
        m_lastImage->Release();
    CloseHandle(m_displaySwitched);
    CloseHandle(m_displaySwitchEvent);
    CloseHandle(m_updateEvent);
    CloseHandle(m_cacheReadyEvent);
    CloseHandle(m_retryTimer);
    CloseHandle(m_pullingTimer);
    Assign(m_tool, nullptr);
    Assign(m_toolLayer, nullptr);
    Assign(m_content, nullptr);
    Assign(m_focus, nullptr);
    Assign(m_inputPort, nullptr);
    if (m_viewer)
        m_viewer->Release();
    if (m_controller)
        m_controller->Release();
}

// Sets m_contextFormat and m_contextFlags by hand, as RecomputeEffective does not run here. The
// format is copied as bytes, which the static_assert on equal sizes backs.
void CKQViewerHandler::PushBaseContext()
{
    ContextEntry base;
    base.context.flags = kBaseFlags;
    static_assert(sizeof(base.context.format) == sizeof(GUID));
    std::memcpy(base.context.format, &MFIF_RGBA_RAW_32, sizeof(GUID));
    std::memcpy(m_contextFormat, &MFIF_RGBA_RAW_32, sizeof(GUID));
    m_contexts.push_back(base);
    m_contextFlags = kBaseFlags;
}

STDMETHODIMP CKQViewerHandler::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Several bases each bring their own IUnknown. COM compares objects by the IUnknown pointer,
    // so that request must give the same one each time; it is tied to the IViewerController base.
    if (riid == IID_IUnknown || riid == IID_IViewerController)
        *out = static_cast<IViewerController*>(this);
    else if (riid == IID_IViewerHandler)
        *out = static_cast<IViewerHandler*>(this);
    else if (riid == IID_IViewerLayer)
        *out = static_cast<IViewerLayer*>(this);
    else if (riid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(this);
    else if (riid == corbel_host::IID_IKQNTEventNotifySync)
        *out = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
    else if (riid == IID_IKQNotify)
        *out = static_cast<IKQNotify*>(this);
    else if (riid == IID_IKQView)
        *out = static_cast<IKQView*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// ---- Contexts -------------------------------------------------------------

void CKQViewerHandler::ReleaseMembers(tagVWCONTROLLER& context)
{
    // Assign leaves each slot null, so a second call on the same context releases nothing twice.
    // The registration is not a member in this sense and is dropped by UnregisterEntry.
    for (DWORD bit : kMemberBits)
        if (IsInterfaceBit(bit))
            Assign(Member(context, bit), nullptr);
}

// Copies the members named in bits and leaves the others alone. Interfaces are stored by their
// IUnknown, so RecomputeEffective can compare plain pointers. A named bit with a null pointer
// empties the slot, which OnGraphNotify uses to take a port away.
HRESULT CKQViewerHandler::CopyMembers(const tagVWCONTROLLER& from, tagVWCONTROLLER& to, DWORD bits)
{
    HRESULT result = S_OK;
    for (DWORD bit : kMemberBits) {
        if (!(bits & bit))
            continue;
        if (IsInterfaceBit(bit)) {
            IUnknown* given = Member(const_cast<tagVWCONTROLLER&>(from), bit);
            IUnknown* identity = nullptr;
            if (given)
                result = given->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            // The new reference is obtained before the old one goes. QueryInterface has already
            // counted it, so the slot takes identity as it is; another AddRef would leak.
            Assign(Member(to, bit), nullptr);
            Member(to, bit) = identity;
        } else if (bit == VWCONTROLLER_TIME) {
            to.timeOffset = from.timeOffset;
        } else if (bit == VWCONTROLLER_DISPLAY) {
            to.display = from.display;
        } else {
            std::memcpy(to.format, from.format, sizeof(to.format));
        }
    }
    return result;
}

// Gives the position in the stack, 0 being the bottom, or -1. Positions shift when entries go, so
// an index is valid only while the lock is held.
int CKQViewerHandler::FindEntry(ULONG number)
{
    for (size_t i = 0; i < m_contexts.size(); ++i)
        if (m_contexts[i].number == number)
            return static_cast<int>(i);
    return -1;
}

ULONG CKQViewerHandler::NextContextNumber()
{
    // Numbers live in the identifier's low 20 bits; one that wrapped skips
    // the numbers still on the stack (and 0, the base context's).
    for (;;) {
        // Steps through 1 to 0xFFFFF: 0xFFFFE becomes 0xFFFFF, and since 0xFFFFF % 0xFFFFF is 0,
        // the number after that is 1.
        m_nextContextId = (m_nextContextId % kNumberMask) + 1;
        if (FindEntry(m_nextContextId) < 0)
            return m_nextContextId;
    }
}

size_t CKQViewerHandler::GetContextCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_contexts.size();
}

// Completes the top entry: each member it does not name itself comes from the nearest entry below
// that names it, or is emptied when none does. Lower entries are not refreshed. The caller holds
// the lock.
void CKQViewerHandler::RecomputeEffective()
{
    if (m_contexts.empty())
        return;
    ContextEntry& top = m_contexts.back();
    for (DWORD bit : kMemberBits) {
        if (top.context.flags & bit)
            continue; // the top entry's own member
        const ContextEntry* supplier = nullptr;
        // The search starts just below the top: with three entries it tries 1 and then 0. Testing
        // the flag rather than the value keeps copies that a lower entry once inherited from being
        // passed on as its own.
        for (size_t i = m_contexts.size() - 1; i-- > 0;)
            if (m_contexts[i].context.flags & bit) {
                supplier = &m_contexts[i];
                break;
            }
        tagVWCONTROLLER& to = top.context;
        if (IsInterfaceBit(bit)) {
            IUnknown* value = supplier ? Member(const_cast<tagVWCONTROLLER&>(supplier->context), bit) : nullptr;
            // The top entry takes its own reference on an inherited object, so ReleaseMembers can
            // treat inherited and own members alike.
            if (Member(to, bit) != value)
                Assign(Member(to, bit), value);
        } else if (bit == VWCONTROLLER_TIME) {
            const double value = supplier ? supplier->context.timeOffset : 0.0;
            if (!SameTime(value, to.timeOffset))
                to.timeOffset = value;
        } else if (bit == VWCONTROLLER_DISPLAY) {
            to.display = supplier ? supplier->context.display : GUID_NULL;
        } else if (supplier) {
            std::memcpy(to.format, supplier->context.format, sizeof(to.format));
        } else {
            std::memset(to.format, 0, sizeof(to.format));
        }
    }
    std::memcpy(m_contextFormat, top.context.format, sizeof(m_contextFormat));
    if (!m_playbackOwner)
        m_playbackOwner = top.registration;
    // An atomic copy for readers that test the flags without the lock, such as ShowPulling.
    m_contextFlags.exchange(top.context.flags);
}

// Records an entry's port and offset with the registry, and for the top entry also updates the
// handler's time offset and playback owner. Disabled contexts, or an entry without a port, give
// S_FALSE. After a change RecomputeEffective has to run first, since the top entry's port may be
// inherited.
HRESULT CKQViewerHandler::RegisterEntry(size_t index)
{
    if (!m_contextsEnabled)
        return S_FALSE;
    ContextEntry& entry = m_contexts[index];
    const bool top = index + 1 == m_contexts.size();
    if (!entry.context.port) {
        if (top)
            m_playbackOwner = nullptr;
        return S_FALSE;
    }
    const double offset = EntryOffset(entry);
    // The shown context's offset applies whether or not a registry records it.
    if (top)
        m_timeOffset = offset;
    ComPtr<IKQContextRegistry> registry = Registry();
    if (!registry)
        return E_POINTER;
    tagVWCONTEXTREGISTRATION record{sizeof(record), VWREGISTRATION_CONTEXT, entry.context.port, m_syncPortName.c_str(),
                                    offset};
    IUnknown* registration = nullptr;
    HRESULT hr = registry->RegisterContext(&record, &registration);
    if (FAILED(hr)) {
        // A failed call can still have left a registration, which is undone before the error goes
        // back.
        if (registration) {
            registry->UnregisterContext(registration);
            registration->Release();
        }
        return hr;
    }
    // The new registration already carries its reference, so it is stored without Assign once the
    // old one has been released.
    Assign(entry.registration, nullptr);
    entry.registration = registration;
    if (top) {
        m_timeOffset = offset;
        // The owner pointer is not counted; the reference in entry.registration is what keeps the
        // object alive.
        m_playbackOwner = registration;
        if (m_playback)
            SetPlaybackFor(registration);
    }
    return hr;
}

double CKQViewerHandler::EntryOffset(const ContextEntry& entry)
{
    // An offset that the port must give counts as 0 here: the port's node
    // does not say where it lies on the main timeline.
    return std::isfinite(entry.context.timeOffset) ? entry.context.timeOffset : 0.0;
}

// Takes an entry out of the registry. When it is the top one, playback ownership moves to the
// entry beneath, and the registry hears of that before the old registration goes. An entry without
// a registration is left alone.
void CKQViewerHandler::UnregisterEntry(size_t index)
{
    ContextEntry& entry = m_contexts[index];
    if (!entry.registration)
        return;
    if (index + 1 == m_contexts.size()) {
        if (index > 0) {
            IUnknown* below = m_contexts[index - 1].registration;
            if (below != m_playbackOwner && m_playback && below)
                SetPlaybackFor(below);
            m_playbackOwner = below;
        } else {
            // The bottom entry has no one to hand over to. Playback is ended here only when no
            // input port is set either.
            m_playbackOwner = nullptr;
            if (m_playback && !m_inputPort)
                m_playback = false;
        }
    }
    if (ComPtr<IKQContextRegistry> registry = Registry())
        registry->UnregisterContext(entry.registration);
    // Clears the uncounted owner pointer before Assign releases the object it points to.
    if (m_playbackOwner == entry.registration)
        m_playbackOwner = nullptr;
    Assign(entry.registration, nullptr);
}

// Finds the last entry in the run above index that depends on its port or offset, so callers can
// renew all of them. For a port change at 1, where 2 names no port and 3 does, the answer is 2.
// When both bits are asked for, an entry naming just one still depends on the other and does not
// end the run.
size_t CKQViewerHandler::LastInheritor(size_t index, DWORD bits)
{
    size_t last = index;
    bits &= VWCONTROLLER_PORT | VWCONTROLLER_TIME;
    if (!bits)
        return last;
    for (size_t j = index + 1; j < m_contexts.size(); ++j) {
        if ((m_contexts[j].context.flags & bits) == bits)
            break; // it has its own
        last = j;
    }
    return last;
}

// Does nothing, and reports nothing, when there is no owner or no registry.
void CKQViewerHandler::SetPlaybackFor(IUnknown* owner)
{
    ComPtr<IKQContextRegistry> registry = Registry();
    if (!registry || !owner)
        return;
    tagVWCONTEXTREGISTRATION record{sizeof(record), VWREGISTRATION_PLAYBACK, nullptr, nullptr, m_timeOffset};
    registry->SetPlayback(owner, &record);
}

void CKQViewerHandler::SendNewContext(ULONG id)
{
    m_notifier.PropertyChanged(KQNOTIFY_VIEWER_NEW_CONTEXT, static_cast<LONG>(id));
}

STDMETHODIMP CKQViewerHandler::GetView(tagVWCONTROLLER* out)
{
    if (!out)
        return E_POINTER;
    // The struct is copied with bare pointers: no references are added, so they last only as long
    // as the entry holds them. An empty stack gives an empty struct.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    *out = {};
    if (!m_contexts.empty())
        *out = m_contexts.back().context;
    return S_OK;
}

STDMETHODIMP CKQViewerHandler::PushContext(const tagVWCONTROLLER* context, ULONG* id)
{
    if (!context || !id)
        return E_POINTER;
    ULONG identifier = 0;
    HRESULT hr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // With no entry beneath to inherit from, the first context has to bring its own port.
        if (m_contexts.empty() && !(context->flags & VWCONTROLLER_PORT && context->port))
            return E_POINTER;
        ContextEntry entry;
        entry.context.flags = context->flags;
        hr = CopyMembers(*context, entry.context, context->flags);
        entry.number = NextContextNumber();
        // The references that CopyMembers took pass to the stacked entry and are given back when
        // that entry leaves the stack.
        m_contexts.push_back(entry);
        identifier = m_id | entry.number;
        *id = identifier;
        RecomputeEffective();
        RegisterEntry(m_contexts.size() - 1);
    }
    // ApplyEffective must run with the lock released. From another thread it can wait in
    // SetPreferredDisplay for the main thread, which takes this same lock in OnDisplaySwitchEvent;
    // holding it here would stall both until the time-out.
    ApplyEffective();
    SendNewContext(identifier);
    return hr;
}

STDMETHODIMP CKQViewerHandler::SetContext(const tagVWCONTROLLER* context, ULONG* id)
{
    if (!context)
        return E_POINTER;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Everything above the base goes, from the top down, so each entry is the top one when
        // UnregisterEntry sees it and playback passes down step by step.
        while (m_contexts.size() > 1) {
            UnregisterEntry(m_contexts.size() - 1);
            ReleaseMembers(m_contexts.back().context);
            m_contexts.pop_back();
        }
    }
    return PushContext(context, id);
}

// Replaces the named members of one context wherever it stands in the stack; an unknown number
// gives S_FALSE. If the port or offset is given, the entry and the run inheriting from it are
// registered anew, since their records carry the old values.
STDMETHODIMP CKQViewerHandler::ChangeContext(ULONG id, const tagVWCONTROLLER* context)
{
    if (!context)
        return E_POINTER;
    bool timeChanged = false;
    bool isTop = false;
    ULONG number = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const int found = FindEntry(id & kNumberMask);
        if (found < 0)
            return S_FALSE;
        const size_t index = static_cast<size_t>(found);
        const DWORD changed = context->flags & (VWCONTROLLER_PORT | VWCONTROLLER_TIME);
        size_t last = index;
        if (changed) {
            last = LastInheritor(index, changed);
            for (size_t i = index; i <= last; ++i)
                UnregisterEntry(i);
        }
        ContextEntry& entry = m_contexts[index];
        const DWORD replaced =
            context->flags & (VWCONTROLLER_CONTENT | VWCONTROLLER_FOCUS | VWCONTROLLER_PORT | VWCONTROLLER_TOOL |
                              VWCONTROLLER_TIME | VWCONTROLLER_DISPLAY | VWCONTROLLER_FORMAT);
        // Compared here because CopyMembers overwrites the old offset on the next line.
        timeChanged = (replaced & VWCONTROLLER_TIME) && !SameTime(entry.context.timeOffset, context->timeOffset);
        CopyMembers(*context, entry.context, replaced);
        // The view is never changed here; the member bits keep what the entry had.
        const DWORD kept = 0x11F;
        // Bits outside kept are taken wholly from the caller, so leaving one out clears it. Bits
        // inside kept only accumulate: those the entry had stay, and the replaced ones join them.
        entry.context.flags = (context->flags & ~kept) | (entry.context.flags & kept) | (replaced & kept);
        RecomputeEffective();
        if (changed)
            for (size_t i = index; i <= last; ++i)
                RegisterEntry(i);
        isTop = index + 1 == m_contexts.size();
        number = entry.number;
    }
    ApplyEffective();
    if (timeChanged)
        Invalidate(1, m_visibleBox.pos.x, m_visibleBox.pos.y, m_visibleBox.size.cx, m_visibleBox.size.cy);
    // Only a change to the top entry itself is announced, although one further down may reach the
    // top by inheritance.
    if (isTop)
        SendNewContext(number | m_id);
    return S_OK;
}

STDMETHODIMP CKQViewerHandler::RemoveContext(ULONG id)
{
    bool wasTop = false;
    ULONG number = 0;
    ContextEntry removed;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_contexts.empty())
            return E_FAIL;
        const int found = FindEntry(id & kNumberMask);
        if (found == 0)
            return E_FAIL; // the base context stays
        if (found < 0)
            return S_FALSE;
        const size_t index = static_cast<size_t>(found);
        // The run is found from the entry's own flags before it is erased, because the entries
        // above that drew their port or offset from it need new registrations.
        const size_t last = LastInheritor(index, m_contexts[index].context.flags);
        for (size_t i = index; i <= last; ++i)
            UnregisterEntry(i);
        wasTop = index + 1 == m_contexts.size();
        removed = m_contexts[index];
        number = removed.number;
        m_contexts.erase(m_contexts.begin() + static_cast<std::ptrdiff_t>(index));
        RecomputeEffective();
        // After the erase each higher entry has moved down by one: removing 1 with last at 3
        // leaves the old 2 and 3 at 1 and 2, so i stops short of last. For a removed top entry
        // last equals index and the loop does not run; the new top is registered just below.
        for (size_t i = index; i < last && i < m_contexts.size(); ++i)
            RegisterEntry(i);
        if (wasTop)
            RegisterEntry(m_contexts.size() - 1);
    }
    // The members are released outside the lock, as a last release may run the code of other
    // objects.
    ReleaseMembers(removed.context);
    Assign(removed.registration, nullptr);
    ApplyEffective();
    if (wasTop)
        SendNewContext(m_id | number);
    return S_OK;
}

void CKQViewerHandler::RemoveAllContexts()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Goes from the top down and includes the base. Afterwards PushContext insists on a port and
    // ApplyEffective clears the live state.
    for (size_t i = m_contexts.size(); i-- > 0;) {
        UnregisterEntry(i);
        ReleaseMembers(m_contexts[i].context);
    }
    m_contexts.clear();
    m_playbackOwner = nullptr;
}

// Only the top entry's registration follows the switch. Enabling sets the flag first, because
// RegisterEntry turns back while contexts are disabled. Asking for the present state gives
// S_FALSE.
STDMETHODIMP CKQViewerHandler::EnableContexts(BOOL enable)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const bool value = enable != FALSE;
        if (value == m_contextsEnabled)
            return S_FALSE;
        if (!m_contexts.empty()) {
            if (value) {
                m_contextsEnabled = true;
                RegisterEntry(m_contexts.size() - 1);
            } else {
                UnregisterEntry(m_contexts.size() - 1);
                m_contextsEnabled = false;
            }
        } else {
            m_contextsEnabled = value;
        }
    }
    ApplyEffective();
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQViewerHandler::AreContextsEnabled()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_contextsEnabled ? TRUE : FALSE;
}

// m_toolLayer is the same tool seen as a layer and stays null for a tool that is not one. It holds
// the reference that QueryInterface gave. Users ask it again for IViewerLayer, which also gives
// them a reference of their own.
void CKQViewerHandler::SetActiveTool(IUnknown* tool)
{
    if (SameObject(tool, m_tool))
        return;
    Assign(m_tool, tool);
    Assign(m_toolLayer, nullptr);
    if (tool) {
        IUnknown* layer = nullptr;
        if (SUCCEEDED(tool->QueryInterface(IID_IViewerLayer, reinterpret_cast<void**>(&layer))))
            m_toolLayer = layer;
    }
}

// Moves the graph connections, the puller and the update request over to a new port. Null means
// that nothing is shown, so the pulled data is let go. ApplyEffective calls this with the lock
// held.
void CKQViewerHandler::SetInputPort(IUnknown* port)
{
    // Cleared even when the port stays the same, so the next ShowCached starts its repaint area
    // from nothing instead of from the old picture.
    m_imageBox = {};
    if (SameObject(port, m_inputPort))
        return;
    ConnectGraphSink(m_inputPort, false);
    ConnectGraphSink(m_timelinePort, false);
    Assign(m_timelinePort, nullptr);
    Assign(m_inputPort, port);
    m_puller.SetOutputPort(port);
    if (!port) {
        if (RequestUpdate(VWUPDATE_INPUT) == S_OK)
            InvalidateVisible();
        ReleasePulled(false);
        return;
    }
    ConnectGraphSink(port, true);
    // A timeline element's picture also changes with its timeline.
    ComPtr<IUnknown> node;
    ComPtr<IUnknown> timeline;
    ComPtr<IUnknown> output;
    // Goes from the port to its node, to that node's parent timeline and to the timeline's output
    // 0. If a step fails, or the output is the port itself, there is no second connection and
    // m_timelinePort stays null.
    if (SUCCEEDED(KQGetNodeFromPort(port, IID_IUnknown, node.put())) && node &&
        SUCCEEDED(MFNodeGetParentTimeline(node.get(), IID_IUnknown, timeline.put_void())) && timeline &&
        SUCCEEDED(KQGetOutputFromNode(timeline.get(), 0, IID_IUnknown, output.put())) && output &&
        !SameObject(output.get(), port)) {
        m_timelinePort = output.detach();
        ConnectGraphSink(m_timelinePort, true);
    }
    RequestUpdate(VWUPDATE_INPUT);
}

// A null port, or one without IKQMediaPort, is passed over quietly, so callers need no test of
// their own.
void CKQViewerHandler::ConnectGraphSink(IUnknown* port, bool connect)
{
    ComPtr<IKQMediaPort> face;
    if (!port || FAILED(port->QueryInterface(IID_IKQMediaPort, face.put_void())) || !face)
        return;
    if (connect)
        face->Connect(static_cast<IKQNotify*>(this), 0);
    else
        face->Disconnect(static_cast<IKQNotify*>(this));
}

// Carries the top entry over into the live state: tool, port, display, content and focus. It then
// either asks for a display switch or sends a render notice, and does so after the lock is
// released, because the switch can wait for the main thread.
void CKQViewerHandler::ApplyEffective()
{
    IUnknown* content = nullptr;
    IUnknown* focus = nullptr;
    bool switchDue = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_contexts.empty()) {
            SetActiveTool(nullptr);
            SetInputPort(nullptr);
            m_contextDisplay = GUID_NULL;
            Assign(m_content, nullptr);
            Assign(m_focus, nullptr);
            return;
        }
        const tagVWCONTROLLER& top = m_contexts.back().context;
        SetActiveTool(top.tool);
        SetInputPort(top.port);
        // Worked out before m_contextDisplay changes. While a preferred display stands in for the
        // context's own, a new kind in the context is noted but does not by itself force a switch.
        const bool wasShowing = m_shownDisplay == m_contextDisplay;
        switchDue = wasShowing && top.display != m_contextDisplay;
        m_contextDisplay = top.display;
        if (top.flags & VWCONTROLLER_GPU_DISPLAY) {
            m_contextDisplay = VWDISPLAY_VIDEO;
            switchDue = true;
        }
        content = top.content;
        focus = top.focus;
        Assign(m_content, content);
        Assign(m_focus, focus);
    }
    m_scaledUI.UpdateAttributes(m_contextFlags.load() & VWCONTROLLER_QUIET ? 0 : 1);
    // focus is only tested for null here, not followed, as its object may be gone once the lock is
    // released.
    if (switchDue || focus) {
        const GUID kind = m_contextDisplay;
        SetPreferredDisplay(kind == GUID_NULL ? nullptr : &kind);
    } else {
        SendRenderNotice();
    }
}

// Tells either the graph or the controller, not both. The graph is told during playback of a plain
// view with an open sync port; otherwise the controller rearms its refresh for the visible box.
void CKQViewerHandler::SendRenderNotice()
{
    ComPtr<IKQNotify> graph;
    tagKQGRAPHNOTIFICATION notice{};
    bool toGraph = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        toGraph = m_playback && m_inputPort && m_syncPort.GetSyncPort() && IsPlainView() &&
                  SUCCEEDED(m_inputPort->QueryInterface(IID_IKQNotify, graph.put_void())) && graph;
        if (toGraph) {
            // The graph learns that the plain picture at the clock's time is on screen.
            const double t = PortTime();
            notice.cbSize = sizeof(notice);
            notice.idNotification = KQNOTIFY_Change;
            // The span is one frame long: at 50 frames a second and t = 2 it runs from 2.00 to
            // 2.02. Without a frame rate 0.04 s is used.
            notice.tsSpan = CKQTimeSpan(t, t + (m_frameRate > 0 ? 1.0 / m_frameRate : 0.04));
        }
    }
    if (toGraph) {
        graph->Notify(static_cast<IKQNotify*>(this), &notice);
        return;
    }
    IViewerController2* controller = nullptr;
    tagVWBOX2D box;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        controller = m_controller;
        // A reference taken under the lock keeps the controller alive for the call made after it,
        // even if Close clears m_controller meanwhile.
        if (controller)
            controller->AddRef();
        box = m_visibleBox;
    }
    if (controller) {
        controller->RearmMonitorRefresh(static_cast<IViewerHandler*>(this), 0, box.pos.x, box.pos.y, box.size.cx,
                                        box.size.cy);
        controller->Release();
    }
}

// ---- The handler's own face -------------------------------------------------

STDMETHODIMP CKQViewerHandler::GetWindowObject(IUnknown** viewer)
{
    if (!viewer)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    *viewer = m_viewer;
    // The caller owns this reference. Before Create and after Close there is no viewer, and the
    // result is null with E_POINTER.
    if (m_viewer)
        m_viewer->AddRef();
    return m_viewer ? S_OK : E_POINTER;
}

STDMETHODIMP CKQViewerHandler::SetSyncPortName(const wchar_t* name)
{
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // A null name counts as empty, which makes ConnectSyncPort close an open port and open no
        // other.
        const std::wstring value = name ? name : L"";
        changed = value != m_syncPortName;
        m_syncPortName = value;
        // The registry knows each context under the clock's name.
        if (changed)
            for (size_t i = 0; i < m_contexts.size(); ++i)
                if (m_contexts[i].registration) {
                    UnregisterEntry(i);
                    RegisterEntry(i);
                }
    }
    ConnectSyncPort();
    return S_OK;
}

STDMETHODIMP_(double) CKQViewerHandler::GetTimeOffset()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_timeOffset;
}

// Repaints a box through the viewer and tells the controller as well. Both are referenced under
// the lock and called without it, so the calls may come back into the handler from another thread.
// With neither present the answer is still S_OK.
STDMETHODIMP CKQViewerHandler::Invalidate(DWORD flags, double x, double y, double width, double height)
{
    IUnknown* viewer = nullptr;
    IViewerController2* controller = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        viewer = m_viewer;
        controller = m_controller;
        if (viewer)
            viewer->AddRef();
        if (controller)
            controller->AddRef();
    }
    tagVWBOX2D box{{x, y}, {width, height}};
    if (viewer) {
        ComPtr<IViewer> asViewer;
        if (SUCCEEDED(viewer->QueryInterface(IID_IViewer, asViewer.put_void())))
            asViewer->Invalidate(static_cast<IViewerLayer*>(this), flags | 4, &box);
        viewer->Release();
    }
    if (controller) {
        controller->RearmMonitorRefresh(static_cast<IViewerHandler*>(this), static_cast<LONG>(flags), x, y, width,
                                        height);
        controller->Release();
    }
    return S_OK;
}

void CKQViewerHandler::InvalidateVisible()
{
    Invalidate(1, m_visibleBox.pos.x, m_visibleBox.pos.y, m_visibleBox.size.cx, m_visibleBox.size.cy);
}

STDMETHODIMP CKQViewerHandler::ShowPullingState(BOOL show)
{
    if (m_contextFlags.load() & VWCONTROLLER_QUIET)
        return S_OK;
    {
        // The pulling bit does more than go with the indicator: while it is set, RequestUpdate
        // marks a further pull instead of starting one.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (show)
            m_flags |= VWUPDATE_PULLING;
        else
            m_flags &= ~VWUPDATE_PULLING;
        m_flagsCopy = m_flags;
    }
    ShowPulling(show != FALSE);
    return S_OK;
}

void CKQViewerHandler::ShowPulling(bool shown)
{
    // Hiding goes through even in a quiet context, so an indicator shown before the context turned
    // quiet can still be taken away.
    if (shown && (m_contextFlags.load() & VWCONTROLLER_QUIET))
        return;
    m_pullingUI.Show(shown ? 1 : 0);
}

void CKQViewerHandler::SetTimer(HANDLE timer, bool start)
{
    // When set, m_timerControl replaces the system timer calls entirely.
    if (m_timerControl) {
        m_timerControl(timer, start);
        return;
    }
    if (start) {
        LARGE_INTEGER due;
        due.QuadPart = VW_TIMER_DUE;
        // A period of 0 makes the timer fire once for each start.
        SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    } else {
        CancelWaitableTimer(timer);
    }
}

// Answers 1 when only the picture itself is to be seen, which SendRenderNotice requires before it
// tells the graph. The lock is recursive, so this may be called with it held.
STDMETHODIMP_(LONG) CKQViewerHandler::IsPlainView()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_focus || (m_contextFlags.load() & VWCONTROLLER_GPU_DISPLAY) || !m_viewer || !m_inputPort)
        return 0;
    // Anything drawn over the picture, or a channel left out, needs the full viewer.
    if (const CKQViewer* v = m_viewerObject) {
        if (!v->GetDrawRed() || !v->GetDrawGreen() || !v->GetDrawBlue() || v->GetDrawAlpha() != 0 ||
            v->GetDisplayGrid() != 0 || v->GetDisplaySafeArea() != 0 || v->GetDisplayPixelInfo())
            return 0;
    }
    return 1;
}

// Turning playback on also tells the registry if there is an owner; turning it off only clears the
// flag. The flag is set even when the registry refuses, and the result carries the error.
STDMETHODIMP CKQViewerHandler::SetPlayback(BOOL on)
{
    HRESULT hr = S_OK;
    IUnknown* owner = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        owner = m_playbackOwner;
    }
    if (on && owner) {
        ComPtr<IKQContextRegistry> registry = Registry();
        if (!registry) {
            hr = E_POINTER;
        } else {
            tagVWCONTEXTREGISTRATION record{sizeof(record), VWREGISTRATION_PLAYBACK, nullptr, nullptr, m_timeOffset};
            hr = registry->SetPlayback(owner, &record);
        }
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_playback = on != FALSE;
    return hr;
}

// Chooses the display kind to show; null returns to the context's own. S_FALSE means that no
// switch was made here, though m_shownDisplay has been updated by then. The main thread switches
// at once, while another thread asks by event and waits for the answer.
STDMETHODIMP CKQViewerHandler::SetPreferredDisplay(const GUID* kind)
{
    const GUID wanted = kind ? *kind : GUID_NULL;
    bool needed;
    bool doSwitch;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        needed = wanted != GUID_NULL && !ViewerShows(m_viewerObject, wanted);
        m_shownDisplay = wanted != GUID_NULL ? wanted : m_contextDisplay;
        const bool onMain = KQIsMainThread() != FALSE;
        const bool returning = wanted == GUID_NULL || wanted == m_contextDisplay;
        // Going back to the context's kind is done only on the main thread, and not under
        // VWCONTROLLER_GPU_DISPLAY. So another thread that asks for a different kind waits for the
        // switch, but one that asks for the context's kind gets S_FALSE.
        doSwitch = needed && (!returning || onMain) &&
                   ((wanted != GUID_NULL && wanted != m_contextDisplay) ||
                    !(m_contextFlags.load() & VWCONTROLLER_GPU_DISPLAY));
        if (!doSwitch)
            return S_FALSE;
        if (onMain)
            return SwitchDisplayOnMainThread();
        // Clears an answer left by an earlier request that timed out but was still served late;
        // otherwise the wait below would end before this switch was made.
        ResetEvent(m_displaySwitched);
        SetEvent(m_displaySwitchEvent);
    }
    // A switch asked from another thread that the main thread never served
    // is a failure: the caller must not believe the display changed.
    if (WaitForSingleObject(m_displaySwitched, m_switchTimeout) != WAIT_OBJECT_0) {
        ResetEvent(m_displaySwitchEvent); // the request is withdrawn
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    return S_OK;
}

HRESULT CKQViewerHandler::OnDisplaySwitchEvent()
{
    HRESULT hr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        hr = SwitchDisplayOnMainThread();
    }
    // Signalled after the lock is released, and whatever the result, so that a refusal does not
    // hold up the waiting thread.
    SetEvent(m_displaySwitched);
    return hr;
}

// The caller holds the lock and is on the main thread. The outcome is judged by the display the
// viewer ends up with as well as by the result. Falling back to m_contextDisplay matters, because
// asynchronous pulls run only while the two kinds agree.
HRESULT CKQViewerHandler::SwitchDisplayOnMainThread()
{
    if (!m_viewerObject)
        return S_FALSE;
    const HRESULT hr = m_viewerObject->SetDisplay(m_shownDisplay, 0);
    if (FAILED(hr) || !ViewerShows(m_viewerObject, m_shownDisplay))
        m_shownDisplay = m_contextDisplay; // the viewer refused: the context's kind stays
    return hr;
}

STDMETHODIMP CKQViewerHandler::GetPreferredDisplay(GUID* kind)
{
    if (!kind)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    *kind = m_shownDisplay;
    return S_OK;
}

STDMETHODIMP CKQViewerHandler::GetViewerNumber(LONG* id)
{
    if (!id)
        return E_POINTER;
    *id = static_cast<LONG>(m_id);
    return S_OK;
}

// Without the overlay, or in a quiet context, nothing is stored and the answer is S_FALSE. A
// repaint needs both redraw and a true answer from SetFlags.
STDMETHODIMP CKQViewerHandler::SetMaterialInfo(DWORD flags, BOOL redraw, DWORD topLeftColour, DWORD clipColour,
                                               DWORD globalColour)
{
    if (!m_materialInfo || (m_contextFlags.load() & VWCONTROLLER_QUIET))
        return S_FALSE;
    if (m_materialInfo->SetFlags(flags, topLeftColour, clipColour, globalColour) && redraw)
        InvalidateVisible();
    return S_OK;
}

STDMETHODIMP_(DWORD) CKQViewerHandler::GetMaterialInfoState()
{
    return m_materialInfo ? m_materialInfo->GetFlags() : 1;
}

STDMETHODIMP CKQViewerHandler::GetImageSource(REFIID riid, void** out, LONG update)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_cache)
        return E_POINTER;
    bool refresh = false;
    if (update) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        refresh = m_shownDisplay != m_contextDisplay;
    }
    if (refresh) {
        // Another display shows the view, so no pull keeps the cache current:
        // the caller's picture is pulled now.
        if (Pull(VWUPDATE_SYNCHRONOUS) == S_OK)
            TakeResult(0);
        // Whatever was pending is dropped along with this pull, so Render finds no request to
        // repeat.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_flags = 0;
        m_flagsCopy = 0;
    }
    return m_cache->QueryInterface(riid, out);
}

// With no buffer the result is the length needed, terminator included, and not a status. A short
// buffer gets a cut but terminated name: "Main" needs 5, and a length of 3 gives "Ma" with
// ERROR_INSUFFICIENT_BUFFER.
STDMETHODIMP CKQViewerHandler::GetSyncPortName(wchar_t* buffer, ULONG length)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const size_t needed = m_syncPortName.size() + 1;
    if (!buffer)
        return static_cast<HRESULT>(needed);
    if (length == 0)
        return E_INVALIDARG;
    const size_t copied = std::min<size_t>(m_syncPortName.size(), length - 1);
    std::wmemcpy(buffer, m_syncPortName.c_str(), copied);
    buffer[copied] = L'\0';
    return copied == m_syncPortName.size() ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

// ---- The image layer ------------------------------------------------------------

STDMETHODIMP CKQViewerHandler::GetRegion(ULONG flags, IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IViewerLayer> toolLayer;
    tagVWBOX2D frame, image;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // The layer is referenced under the lock and asked after it. While a tool layer is set,
        // its region stands for the handler's.
        if (m_toolLayer)
            m_toolLayer->QueryInterface(IID_IViewerLayer, toolLayer.put_void());
        frame = m_frameBox;
        image = m_imageBox;
    }
    if (toolLayer)
        return toolLayer->GetRegion(flags, out);
    CListVWBOX2D* list = nullptr;
    HRESULT hr = CListVWBOX2D::CreateInstance(&list);
    if (FAILED(hr))
        return hr;
    // Without this bit the caller still gets a list, only an empty one.
    if (flags & 1) {
        list->AddBox(&frame);
        list->AddBox(&image);
    }
    *out = list;
    return S_OK;
}

// Draws the current picture without waiting for a new pull: it takes what the cache has ready, or
// else the last picture where that is allowed. Surfaces that offer an image buffer are given the
// picture itself; others are drawn on directly.
STDMETHODIMP CKQViewerHandler::Render(IViewerSurface* surface, BYTE opacity)
{
    if (!surface)
        return E_POINTER;
    ComPtr<IViewerLayer> toolLayer;
    DWORD pending = 0;
    bool pulling = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_toolLayer && !m_tool)
            m_toolLayer->QueryInterface(IID_IViewerLayer, toolLayer.put_void());
        pending = m_flags & ~(VWUPDATE_PULLING | VWUPDATE_AGAIN);
        pulling = (m_flags & VWUPDATE_PULLING) != 0;
    }
    if (toolLayer)
        return toolLayer->Render(surface, opacity); // the tool layer paints instead
    // Requests noted while nothing could be pulled are tried again at each paint, unless a pull is
    // under way.
    if (pending && !pulling)
        RequestUpdate(pending);

    ComPtr<IKQImage> image;
    const HRESULT cached = CachedImage(image.put());
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // A ready picture is remembered as the fallback for later paints. S_FALSE bars that
        // fallback, while other results, such as a pending image, allow it.
        if (cached == S_OK && image) {
            Assign(m_lastImage, image.get());
        } else if (cached != S_FALSE && m_lastImage) {
            image = ComPtr<IKQImage>(m_lastImage); // the previous picture while the new one is made
        }
    }
    tagVWKQIMAGESURFACE request{};
    request.size = VW_SIZE_KQIMAGESURFACE;
    request.kind = VWKIND_KQIMAGESURFACE;
    if (SUCCEEDED(surface->BeginRender(&request, 0)) && request.image) {
        if (image) {
            // The surface's own buffer is released and the picture takes its place with a
            // reference of its own, since the local one ends with this method. The same picture is
            // held elsewhere too, so it is marked as not overwritable.
            request.image->Release();
            request.image = image.get();
            request.image->AddRef();
            request.written = 1;
            request.overwritable = 0;
        } else {
            const qbILColor fill(0x10 / 255.0, 0x10 / 255.0, 0x10 / 255.0, 1.0);
            qbILFillImageWithColor(request.image, fill, QBIL_CHANNELS_ALL, nullptr, nullptr);
        }
        request.hasContent = 1;
        request.surfaceFlag = 1; // the surface has a picture to compose now
        surface->EndRender(&request);
    } else {
        // A surface of direct or device-context drawing: the frame box in pixels.
        tagVWVIEWPORT viewport{};
        viewport.size = VW_SIZE_VIEWPORT;
        surface->GetViewport(&viewport);
        const tagVWTRANSFO4& m = viewport.userToView;
        tagVWBOX2D pixels{};
        // Only the scale and shift of the matrix are used. A negative scale swaps the corners, so
        // the smaller corner and the absolute size are taken: y from 0 to 100 with scale -1 and
        // shift 100 maps to 100 and 0, giving position 0 and size 100.
        const double x0 = m_frameBox.pos.x * m.m[0] + m.m[12];
        const double y0 = m_frameBox.pos.y * m.m[5] + m.m[13];
        const double x1 = (m_frameBox.pos.x + m_frameBox.size.cx) * m.m[0] + m.m[12];
        const double y1 = (m_frameBox.pos.y + m_frameBox.size.cy) * m.m[5] + m.m[13];
        pixels.pos = {std::min(x0, x1), std::min(y0, y1)};
        pixels.size = {std::fabs(x1 - x0), std::fabs(y1 - y0)};
        RECT rect{};
        vwBox2dToRECT(&pixels, &rect);
        bool covered = false;
        if (image) {
            tagVWBOX2D imageBox{};
            vwImageGetUserBox(image.get(), &imageBox);
            // True when the picture's box encloses the whole frame box, so that no edge would be
            // left unpainted.
            covered = imageBox.pos.x <= m_frameBox.pos.x && imageBox.pos.y <= m_frameBox.pos.y &&
                      imageBox.pos.x + imageBox.size.cx >= m_frameBox.pos.x + m_frameBox.size.cx &&
                      imageBox.pos.y + imageBox.size.cy >= m_frameBox.pos.y + m_frameBox.size.cy;
        }
        // Below full opacity the picture mixes with what lies under it: no fill first.
        if (!image || (opacity == 255 && !covered))
            vwSurfaceFillBox(surface, VW_EMPTY_FILL, &rect);
        if (image)
            vwImageFieldBlitToSurface(surface, image.get(), m_field);
    }
    CountShownFrame(false);
    return cached == S_FALSE ? S_OK : cached;
}

STDMETHODIMP CKQViewerHandler::PenEvent(tagVWPENEVENT*)
{
    return S_FALSE;
}

STDMETHODIMP CKQViewerHandler::KeyEvent(tagVWKEYEVENT*)
{
    return S_FALSE;
}

STDMETHODIMP CKQViewerHandler::CursorEvent(tagVWCURSOREVENT*)
{
    return S_FALSE;
}

STDMETHODIMP CKQViewerHandler::DropEvent(tagVWDROPEVENT*)
{
    // S_FALSE leaves the event untaken: the viewer's drop code stops only at a layer that answers
    // S_OK.
    return S_FALSE;
}

STDMETHODIMP CKQViewerHandler::GenericEvent(tagVWEVENT* event)
{
    // The box is read from 56 bytes into the record, and the size test keeps the copy inside it:
    // as the box is four doubles, the record must have at least 88 bytes. The event is only
    // listened to, so the answer stays S_FALSE.
    if (event && event->kind == VWEVENT_VIEWPORT && event->size >= 56 + sizeof(tagVWBOX2D)) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        std::memcpy(&m_visibleBox, reinterpret_cast<const BYTE*>(event) + 56, sizeof(m_visibleBox));
    }
    return S_FALSE;
}

STDMETHODIMP CKQViewerHandler::CanRenderToSurface(const IViewerSurface* surface)
{
    return surface ? S_OK : E_POINTER;
}

// ---- Named notifications -------------------------------------------------------

void CKQViewerHandler::SetField(LONG value)
{
    // Value 0 gives field 1, value 1 gives field 2 and any other value gives 0. Without field
    // dominance the two fields trade places, so value 0 then gives field 2, while an m_field of 0
    // stays 0.
    m_field = value == 0 ? 1 : value == 1 ? 2 : 0;
    if (m_field && !m_fieldDominance)
        m_field = m_field == 1 ? 2 : 1;
}

// Handles notifications by name and uses at most the first value, taken as 0 when none is given.
// Unknown names are ignored with S_OK. Repaints and update requests are made after the inner lock
// scopes have ended.
STDMETHODIMP CKQViewerHandler::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return E_POINTER;
    const LONG value = count ? IntegerOf(values) : 0;
    const std::wstring what = name;
    if (what == L"KQAPP_STATE_CHANGE") {
        if (value == 8)
            Close();
        else if (value == 2) {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            m_playbackOwner = nullptr;
            m_playback = false;
        }
    } else if (what == L"KQViewer Fields Display") {
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            SetField(value);
        }
        InvalidateVisible();
    } else if (what == L"BeginSelectionChanged") {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        ++m_selectionDepth;
    } else if (what == L"EndSelectionChanged") {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // An end without a begin cannot take the depth below 0.
        if (m_selectionDepth > 0)
            --m_selectionDepth;
    } else if (what == L"Project Dithering For Caches") {
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            m_dithering = static_cast<USHORT>(value);
        }
        InvalidateVisible();
    } else if (what == L"Content Properties Changed") {
        ReadContentProperties();
        RequestUpdate(VWUPDATE_VIEW);
    } else if (what == L"Busy State Change") {
        // Pull and PullFinished register for this name when a pull gave no image because of a busy
        // state. While something is still busy the registration stays; after that it is dropped
        // and the gathered flags are requested again.
        if (!KQBusyWith()) {
            m_notifier.Unregister(this, 1, L"Busy State Change");
            RequestUpdate(GetRequestFlags());
        }
    } else if (what == L"KQ Video Interactivity Flag") {
        bool changed;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            changed = (value != 0) != m_interactive;
            m_interactive = value != 0;
            // The change matters only with an open clock. Clearing the pulling bit lets the
            // request below start a pull at once, at the new resolution, rather than mark one to
            // follow.
            changed = changed && m_syncPort.GetSyncPort();
            if (changed) {
                m_flags &= ~VWUPDATE_PULLING;
                m_flagsCopy = m_flags;
            }
        }
        if (changed) {
            ShowPulling(false);
            RequestUpdate(VWUPDATE_VIEW);
        }
    } else if (what == L"Viewer Scaling Alert") {
        m_scaledUI.UpdateAttributes(m_contextFlags.load() & VWCONTROLLER_QUIET ? 0 : 1);
        ComPtr<IViewer> viewer;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            if (m_viewer)
                m_viewer->QueryInterface(IID_IViewer, viewer.put_void());
        }
        if (viewer)
            viewer->Invalidate(static_cast<IViewerLayer*>(this), VW_UPDATE_ADD, nullptr);
    } else if (what == L"Current Image PLayback Mode") {
        // Mode 1 makes RequestUpdate turn requests down. Any nonzero mode also keeps OnGraphNotify
        // from asking for updates and PullFinished from starting a follow-up pull.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_playbackMode = value;
    }
    return S_OK;
}

// A property that is missing or cannot be converted leaves its member as it was, apart from the
// field setting, which falls to 0. The one variant is cleared after each use so that it can be
// filled again.
void CKQViewerHandler::ReadContentProperties()
{
    VARIANT value;
    VariantInit(&value);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (int axis = 0; axis < 2; ++axis) {
        // A factor must be above 0 to be taken, as Pull multiplies by it to get the raster size.
        if (SUCCEEDED(KQContentGetProperty(axis ? L"Project Working W2F Factor (Y)" : L"Project Working W2F Factor (X)",
                                           &value)) &&
            SUCCEEDED(VariantChangeType(&value, &value, 0, VT_R8)) && value.dblVal > 0)
            m_w2fFactor[axis] = value.dblVal;
        VariantClear(&value);
    }
    if (!(m_contextFlags.load() & VWCONTROLLER_QUIET))
        m_scaledUI.SetDPU(CVWSize2d(m_w2fFactor[0], m_w2fFactor[1]));
    if (SUCCEEDED(KQContentGetProperty(L"Project Frame World Size (X)", &value)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_R8)))
        m_frameBox.size.cx = value.dblVal;
    VariantClear(&value);
    if (SUCCEEDED(KQContentGetProperty(L"Project Frame World Size (Y)", &value)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_R8)))
        m_frameBox.size.cy = value.dblVal;
    VariantClear(&value);
    // Dominance is read before the field, because SetField uses it to decide whether the fields
    // are swapped.
    if (SUCCEEDED(KQContentGetProperty(L"Project Field Dominance", &value)))
        m_fieldDominance = IntegerOf(&value) != 0;
    VariantClear(&value);
    LONG field = -1;
    if (SUCCEEDED(KQContentGetProperty(L"KQViewer Fields Display", &value)))
        field = IntegerOf(&value);
    VariantClear(&value);
    if (field < 0)
        m_field = 0;
    else
        SetField(field);
}

// ---- Life ------------------------------------------------------------------------

HRESULT CKQViewerHandler::Create()
{
    // Sets up the viewer, its overlays and the entry with the controller. The handles are watched
    // first; their signals arrive in Notify(void*). If the layer or the controller fails, Close
    // undoes what was set up so far and the error is returned.
    WatchHandle(m_updateEvent, true);
    WatchHandle(m_cacheReadyEvent, true);
    WatchHandle(m_displaySwitchEvent, true);
    WatchHandle(m_retryTimer, true);
    WatchHandle(m_pullingTimer, true);
    m_puller.SetNotifySink(static_cast<corbel_host::IKQNTEventNotifySync*>(this));
    m_notifier.Register(this, nullptr, 6, L"Content Properties Changed", L"KQAPP_STATE_CHANGE",
                        L"KQ Video Interactivity Flag", L"Viewer Scaling Alert", L"KQViewer Fields Display",
                        L"Current Image PLayback Mode");
    ReadContentProperties();
    HRESULT hr = S_OK;
    if (!m_viewer) {
        CKQViewer* viewer = new CKQViewer;
        hr = viewer->InsertLayer(0, static_cast<IViewerLayer*>(this));
        if (FAILED(hr)) {
            viewer->Release();
            Close();
            return hr;
        }
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // The reference from new passes to m_viewer. m_viewerObject is the same object without a
        // reference of its own, so the two have to be set and cleared together.
        m_viewer = static_cast<IViewer*>(viewer);
        m_viewerObject = viewer;
        // The base entry was made in the constructor, before there was a viewer, and receives it
        // now.
        if (!m_contexts.empty())
            Assign(m_contexts.front().context.view, m_viewer);
    }
    // The indicators and the material information sit over the picture.
    if (m_viewerObject) {
        IViewer* viewer = static_cast<IViewer*>(m_viewerObject);
        m_pullingUI.Initialize(viewer);
        m_scaledUI.Initialize(viewer);
        m_scaledUI.SetDPU(CVWSize2d(m_w2fFactor[0], m_w2fFactor[1]));
        m_materialInfo = new CVWVornMaterialInfoUI;
        // The material overlay is optional: without it Create goes on, and the methods that use it
        // test for null.
        if (FAILED(m_materialInfo->Initialize(viewer))) {
            m_materialInfo->Release();
            m_materialInfo = nullptr;
        }
    }
    IViewerController2* controller = nullptr;
    hr = KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2, reinterpret_cast<void**>(&controller));
    if (FAILED(hr) || !controller) {
        Close();
        return FAILED(hr) ? hr : E_POINTER;
    }
    ULONG id = 0;
    hr = controller->AddHandler(static_cast<IViewerHandler*>(this), &id);
    if (FAILED(hr)) {
        // m_controller is not set yet, so Close would not release this reference.
        controller->Release();
        Close();
        return hr;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_controller = controller;
    // From now on context identifiers carry this number, and Close needs it for RemoveHandler.
    m_id = id;
    return S_OK;
}

// Takes the handler apart so that work stops before its objects go: first the puller, then the
// contexts, the controller, the layer and window, and at the end the ports, watches and clock. A
// second call finds the controller and viewer null and passes over their parts.
HRESULT CKQViewerHandler::Close()
{
    AddRef(); // the controller may hold the last reference
    IViewerController2* controller = nullptr;
    IUnknown* viewer = nullptr;
    CKQViewer* viewerObject = nullptr;
    ULONG id = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Moved into locals under the lock, so other threads find the members empty from here on,
        // while the calls on the objects are made without the lock.
        controller = m_controller;
        m_controller = nullptr;
        viewer = m_viewer;
        viewerObject = m_viewerObject;
        m_viewer = nullptr;
        m_viewerObject = nullptr;
        id = m_id;
    }
    m_puller.Interrupt();
    m_puller.SetOutputPort(nullptr);
    m_puller.SetNotifySink(nullptr);
    m_puller.ReleaseData();
    RemoveAllContexts();
    if (controller) {
        controller->RemoveHandler(static_cast<IViewerHandler*>(this), id);
        controller->Release();
    }
    if (viewer) {
        m_pullingUI.Terminate();
        m_scaledUI.Terminate();
        if (m_materialInfo) {
            m_materialInfo->Terminate();
            m_materialInfo->Release();
            m_materialInfo = nullptr;
        }
        ComPtr<IViewer> asViewer;
        if (SUCCEEDED(viewer->QueryInterface(IID_IViewer, asViewer.put_void())))
            asViewer->RemoveLayer(static_cast<IViewerLayer*>(this));
        // The viewer's own layers hold it; its window goes before the viewer does.
        if (viewerObject)
            viewerObject->Detach();
        if (CViewerWnd* window = m_window.data()) {
            // Cleared first, so that nothing reaches the window through m_window while it is being
            // destroyed.
            m_window = nullptr;
            delete window;
        }
        viewer->Release();
    }
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_imageBox = {};
        SetActiveTool(nullptr);
        ConnectGraphSink(m_inputPort, false);
        ConnectGraphSink(m_timelinePort, false);
        Assign(m_timelinePort, nullptr);
        Assign(m_inputPort, nullptr);
        Assign(m_content, nullptr);
        Assign(m_focus, nullptr);
        m_contextDisplay = GUID_NULL;
    }
    WatchHandle(m_updateEvent, false);
    WatchHandle(m_cacheReadyEvent, false);
    WatchHandle(m_displaySwitchEvent, false);
    WatchHandle(m_retryTimer, false);
    WatchHandle(m_pullingTimer, false);
    SetTimer(m_retryTimer, false);
    SetTimer(m_pullingTimer, false);
    m_syncPort.ClosePort();
    m_openPortName.clear();
    // Ends the six names registered in Create; the three from the constructor stay until the
    // destructor.
    m_notifier.Unregister(this, 6, L"Content Properties Changed", L"KQAPP_STATE_CHANGE", L"KQ Video Interactivity Flag",
                          L"Viewer Scaling Alert", L"KQViewer Fields Display", L"Current Image PLayback Mode");
    // This may destroy the handler, so no member is touched after it.
    Release();
    return S_OK;
}

STDMETHODIMP CKQViewerHandler::Destroy()
{
    return Close();
}

STDMETHODIMP CKQViewerHandler::Activate(ULONG state)
{
    return SetViewState(state);
}

CViewerWnd* CKQViewerHandler::GetViewerWindow() const
{
    return m_window.data();
}

// State 4 makes the view active and 3 makes it inactive; other values only pass the present state
// on to the viewer. Outside playback an inactive view pulls nothing, so becoming active asks for
// an update.
HRESULT CKQViewerHandler::SetViewState(ULONG state)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (state == 4)
            m_active = true;
        else if (state == 3)
            m_active = false;
        if (m_viewerObject)
            m_viewerObject->SetActive(m_active);
    }
    if (state == 4)
        RequestUpdate(VWUPDATE_VIEW);
    return S_OK;
}

// ---- The update cycle --------------------------------------------------------------------

namespace {

// The pull delivered no image: the graph was busy or the pull was cut short.
bool IsNoImage(HRESULT hr)
{
    return hr == KQ_E_GRAPH_BUSY || hr == KQ_E_GRAPH_INTERRUPTED;
}

// The clock's states the handler reacts to.
constexpr ULONG kSyncStates = 0x1462B;

} // namespace

void CKQViewerHandler::WatchHandle(HANDLE handle, bool watch)
{
    // The framework is fetched when a watch first needs it. Ending a watch does not fetch it, so
    // the destructor may call this even if no watch ever began.
    if (!m_framework && watch)
        KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework, reinterpret_cast<void**>(&m_framework));
    // The cast over IKQNTEventNotifySync settles which of the handler's several IUnknown bases is
    // passed; a direct cast would be ambiguous.
    if (m_framework && handle)
        m_framework->SetHandleNotifySink(
            handle, watch ? static_cast<IUnknown*>(static_cast<corbel_host::IKQNTEventNotifySync*>(this)) : nullptr);
}

DWORD CKQViewerHandler::GetRequestFlags()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_flags;
}

double CKQViewerHandler::PortTime()
{
    // Without a clock the time is 0. Otherwise it is moved to the nearest frame: at 25 frames a
    // second 1.03 s is frame 25.75, which rounds to 26 and gives 1.04 s.
    double t = m_syncPort.GetSyncPort() ? m_syncPort.GetTime().GetSeconds() : 0.0;
    if (m_frameRate > 0)
        t = std::round(t * m_frameRate) / m_frameRate;
    return t;
}

// Gathers update flags and sees to it that a pull runs, without pulling itself: the event brings
// Notify round to Pull. S_OK means that a pull is due or will follow the running one, S_FALSE that
// this request started none.
HRESULT CKQViewerHandler::RequestUpdate(DWORD flags)
{
    if (!flags)
        return S_FALSE;
    bool pull = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_playbackMode == 1)
            return S_FALSE;
        // Kept even when no pull can start now, so that a later paint can ask again.
        m_flags |= flags;
        m_flagsCopy = m_flags;
        // A pull needs a port, the context's own display on screen, no tool layer, and a view that
        // is active or playing.
        if (!m_toolLayer && m_inputPort && m_shownDisplay == m_contextDisplay && (m_active || m_playback)) {
            if (m_flags & VWUPDATE_PULLING) {
                // One further pull follows the running one, however many requests come meanwhile.
                m_flags |= VWUPDATE_AGAIN;
                m_flagsCopy = m_flags;
                SetTimer(m_retryTimer, true);
            } else {
                pull = true;
            }
        }
    }
    if (pull) {
        SetEvent(m_updateEvent);
        return S_OK;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_flags & VWUPDATE_AGAIN)
            return S_OK;
    }
    ReleasePulled(false);
    return S_FALSE;
}

// Gives up the puller's data. The cache and the last picture go only when the view is inactive,
// has no port, or the caller insists through dropCache; otherwise the picture can stay on screen.
void CKQViewerHandler::ReleasePulled(bool dropCache)
{
    m_puller.ReleaseData();
    bool toolLayer;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_active || !m_inputPort || dropCache) {
            m_cache->SetSource(nullptr, FALSE);
            Assign(m_lastImage, nullptr);
        }
        m_imageBox = {};
        SetTimer(m_pullingTimer, false);
        toolLayer = m_toolLayer != nullptr;
    }
    if (!toolLayer)
        ShowPulling(false);
}

// Works out the time and size wanted now and starts one pull for them. The result arrives in
// PullFinished, except that the caller of a synchronous pull fetches it with TakeResult. S_FALSE
// can mean that nothing was started.
HRESULT CKQViewerHandler::Pull(DWORD flags)
{
    if (KQRunningInServerMode() || !flags)
        return S_FALSE;
    tagKQGRAPHIMAGEPARAM param{};
    ULONG pullerFlags = KQGP_INTERRUPT | KQGP_KEEP_CONTENT_ID;
    bool released = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Earlier requests join this one. The pulling and again marks are cleared because this
        // pull takes the place of those they spoke of; the first is set anew once an asynchronous
        // pull has started.
        m_flags = (flags | m_flags) & ~(VWUPDATE_PULLING | VWUPDATE_AGAIN);
        m_flagsCopy = m_flags;
        bool release = !m_inputPort || !(m_active || m_playback);
        double t = PortTime();
        if (!release && m_playbackMode != 1) {
            // A synchronous pull passes even with another display on screen, which GetImageSource
            // depends on.
            if ((!m_toolLayer && m_shownDisplay == m_contextDisplay) || (m_flags & VWUPDATE_SYNCHRONOUS)) {
                // The offset may lie between frames, so the sum is rounded again: at 25 frames a
                // second 1.04 plus 0.03 is frame 26.75, which becomes 27, or 1.08 s.
                t += std::isfinite(m_timeOffset) ? m_timeOffset : 0.0;
                if (m_frameRate > 0)
                    t = std::round(t * m_frameRate) / m_frameRate;
            } else {
                release = true;
            }
        }
        if (release) {
            released = true;
        } else {
            const double frame = m_frameRate > 0 ? 1.0 / m_frameRate : 0.04;
            KQGraphParamInit(&param, CKQTimeSpan(t, t + frame));
            param.cbSize = KQGRAPHPARAM_SIZE;
            param.idDataType = KQDATATYPE_ImageParam;
            param.idRequest = KQREQUEST_Object;
            m_requestBox = m_frameBox;
            param.fWorldWidth = static_cast<float>(m_requestBox.size.cx);
            param.fWorldHeight = static_cast<float>(m_requestBox.size.cy);
            param.fWorldX = static_cast<float>(m_requestBox.pos.x);
            param.fWorldY = static_cast<float>(m_requestBox.pos.y);
            // Pixels per user unit of the working resolution; half as many while interacting.
            const double scale = m_interactive ? 0.5 : 1.0;
            // With a box 16 units wide and a factor of 120 the raster is 1920 pixels wide, or 960
            // while interacting.
            param.lRasterWidth = static_cast<LONG>(std::lround(m_requestBox.size.cx * m_w2fFactor[0] * scale));
            param.lRasterHeight = static_cast<LONG>(std::lround(m_requestBox.size.cy * m_w2fFactor[1] * scale));
            param.idImageFormat = MFIF_RGBA_RAW_32;
            param.idImageFormatAlpha = MFIF_RGBA_RAW_32;
            if (m_flags & VWUPDATE_SYNCHRONOUS) {
                pullerFlags |= KQGP_SYNCHRONOUS;
                // Good for one pull only; left set, it would make the following pulls synchronous
                // too.
                m_flags &= ~VWUPDATE_SYNCHRONOUS;
            }
            const ULONG state = m_syncPort.GetSyncPort() ? m_syncPort.GetState() : 0;
            m_puller.SetThreadPriority((state & (0x200 | 0x400)) ? 2 : KQGP_PRIORITY_IDLE);
        }
    }
    if (released) {
        ReleasePulled(false);
        return S_FALSE;
    }
    // The puller is called without the lock, since a synchronous pull may block until the picture
    // is made.
    m_puller.SetRequestParameters(&param);
    const HRESULT hr = m_puller.Execute(pullerFlags);
    if (SUCCEEDED(hr) && m_playbackMode != 1) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Only an asynchronous pull is still running at this point. The timer brings up the
        // indicator if the pull is still going when it fires.
        if (!(pullerFlags & KQGP_SYNCHRONOUS)) {
            m_flags |= VWUPDATE_PULLING;
            SetTimer(m_pullingTimer, true);
        }
        m_flagsCopy = 0;
    } else if (IsNoImage(hr)) {
        // The request is not lost: its flags stay in m_flags, and either the busy notification or
        // a new request tries them again.
        if (KQBusyWith())
            m_notifier.Register(this, nullptr, 1, L"Busy State Change");
        else
            RequestUpdate(GetRequestFlags());
    }
    return hr;
}

// Runs when the puller's event is signalled. It takes the result, then either arranges another try
// after a pull without an image or starts the one follow-up pull that was asked for meanwhile.
void CKQViewerHandler::PullFinished()
{
    const HRESULT hr = TakeResult(0);
    if (IsNoImage(hr)) {
        DWORD flags;
        {
            // The pull is over: a new request starts the next one at once.
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            m_flags &= ~(VWUPDATE_PULLING | VWUPDATE_AGAIN);
            m_flagsCopy &= ~VWUPDATE_PULLING;
            flags = m_flags;
        }
        // With no flags left VWUPDATE_INPUT stands in, as RequestUpdate does nothing for 0.
        if (KQBusyWith())
            m_notifier.Register(this, nullptr, 1, L"Busy State Change");
        else
            RequestUpdate(flags ? flags : VWUPDATE_INPUT);
        return;
    }
    bool again = false;
    DWORD flags = 0;
    SetTimer(m_pullingTimer, false);
    SetTimer(m_retryTimer, false);
    ShowPulling(false);
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_playbackMode) {
            // When again is true, flags still contains VWUPDATE_AGAIN, so Pull does not take it
            // for an empty request; Pull clears the mark itself.
            again = (m_flags & VWUPDATE_AGAIN) != 0;
            m_flags &= ~VWUPDATE_PULLING;
            flags = m_flags;
        }
    }
    if (again)
        Pull(flags);
}

// Moves a finished pull into the cache and on to the screen. When the picture on hand is still the
// right one, it only reports to the clock. A pull without an image, or with an error, leaves the
// cache as it was.
HRESULT CKQViewerHandler::TakeResult(DWORD flags)
{
    const HRESULT result = m_puller.GetPullResult();
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // OnSyncState reads this to tell whether there is a new picture to show.
        m_lastPull = result;
    }
    if (result == KQ_S_PULL_NO_NEW_DATA) {
        ReportShown();
        return result;
    }
    if (IsNoImage(result) || FAILED(result))
        return result;
    ComPtr<IKQImage> image;
    m_puller.GetImage(IID_IKQImage, image.put_void());
    ComPtr<IKQImage> held;
    // The cached image is only probed for, and held lets it go again. S_FALSE from the pull counts
    // as unchanged only if the cache has a picture; otherwise the puller's image is put in.
    const bool cacheHolds = m_cache->GetImage(GUID_NULL, IID_IKQImage, held.put_void(), m_cacheReadyEvent, 0) == S_OK;
    if (result == S_FALSE && cacheHolds) {
        ReportShown();
        return result;
    }
    m_cache->SetSource(image.get(), FALSE);
    return ShowCached(flags | VWUPDATE_SYNC);
}

HRESULT CKQViewerHandler::CachedImage(IKQImage** out)
{
    return m_cache->GetImage(MFIF_RGBA_RAW_32, IID_IKQImage, reinterpret_cast<void**>(out), m_cacheReadyEvent,
                             m_dithering);
}

// Records the cached picture's box, repaints and reports to the clock. Without a finished picture
// it returns before the box or the screen changes.
HRESULT CKQViewerHandler::ShowCached(DWORD flags)
{
    ComPtr<IKQImage> image;
    const HRESULT hr = CachedImage(image.put());
    if (hr == KQ_S_IMAGE_PENDING || hr == E_ABORT || hr == S_FALSE)
        return hr; // the cache's event brings it back when the image is made
    if (FAILED(hr) || !image)
        return hr;
    tagVWBOX2D repaint;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const tagVWBOX2D old = m_imageBox;
        vwImageGetUserBox(image.get(), &m_imageBox);
        // The old box is repainted too, so that no strip of the old picture stays: an old one from
        // 0 to 100 and a new one from 50 to 200 repaint 0 to 200.
        repaint = old;
        const bool empty = m_imageBox.size.cx <= 1e-7 || m_imageBox.size.cy <= 1e-7;
        auto unite = [&repaint](const tagVWBOX2D& box) {
            // Boxes without area are left out; an empty box at the origin would otherwise stretch
            // the repaint all the way there.
            if (box.size.cx <= 1e-7 || box.size.cy <= 1e-7)
                return;
            if (repaint.size.cx <= 1e-7 || repaint.size.cy <= 1e-7) {
                repaint = box;
                return;
            }
            const double x0 = std::min(repaint.pos.x, box.pos.x);
            const double y0 = std::min(repaint.pos.y, box.pos.y);
            const double x1 = std::max(repaint.pos.x + repaint.size.cx, box.pos.x + box.size.cx);
            const double y1 = std::max(repaint.pos.y + repaint.size.cy, box.pos.y + box.size.cy);
            repaint = {{x0, y0}, {x1 - x0, y1 - y0}};
        };
        // A picture without area repaints everything visible as well, so that what was there
        // before is cleared away.
        if (empty)
            unite(m_visibleBox);
        unite(m_imageBox);
    }
    bool pulling;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        pulling = (m_flags & VWUPDATE_PULLING) != 0;
    }
    // If a further pull is already running, its indicator stays.
    if (!pulling)
        ShowPulling(false);
    Invalidate(flags, repaint.pos.x, repaint.pos.y, repaint.size.cx, repaint.size.cy);
    ReportShown();
    return S_OK;
}

void CKQViewerHandler::ReportReady(ULONG state)
{
    if (m_syncPort.GetSyncPort())
        m_syncPort.Ready(state);
}

// Answers the clock only while it is in the show state. The paint count restarts at 0 here, ready
// for the shown state in which CountShownFrame counts.
void CKQViewerHandler::ReportShown()
{
    if (m_syncPort.GetSyncPort() && m_syncPort.GetState() == VWSYNC_SHOW) {
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            m_readyCount = 0;
        }
        ReportReady(VWSYNC_SHOW);
    }
}

// Reports the shown state after enough paints: two while playing in the context's own display,
// otherwise one. force reports at once, for the case where OnSyncState starts no paint.
void CKQViewerHandler::CountShownFrame(bool force)
{
    if (!m_syncPort.GetSyncPort() || m_syncPort.GetState() != VWSYNC_SHOWN)
        return;
    bool ready;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        ++m_readyCount;
        const BYTE needed = (m_playback && m_shownDisplay == m_contextDisplay) ? 2 : 1;
        ready = m_readyCount >= needed || force;
    }
    if (ready)
        ReportReady(VWSYNC_SHOWN);
}

void CKQViewerHandler::ConnectSyncPort()
{
    std::wstring name;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        name = m_syncPortName;
    }
    // A port open under another name is closed first. Its states and sink are taken off
    // beforehand, so that it has no one to report to on its way out.
    if (m_syncPort.GetSyncPort() && m_openPortName != name) {
        m_syncPort.SetNotifyStates(0);
        m_syncPort.SetNotifySink(nullptr);
        m_syncPort.ClosePort();
        m_openPortName.clear();
    }
    if (name.empty() || m_syncPort.GetSyncPort())
        return;
    // On failure m_openPortName stays empty, and the next call tries again.
    if (FAILED(m_syncPort.OpenPort(name.c_str())))
        return;
    m_openPortName = name;
    m_syncPort.SetNotifySink(static_cast<corbel_host::IKQNTEventNotifySync*>(this));
    m_syncPort.SetNotifyStates(kSyncStates);
    RequestUpdate(VWUPDATE_SYNC);
}

// Follows the clock from state to state. States 2, 8 and 32 interrupt the pull and are answered at
// once, whereas the show states are answered when the picture is there or is known not to change.
void CKQViewerHandler::OnSyncState()
{
    const ULONG state = m_syncPort.GetState();
    switch (state) {
    case 1: RequestUpdate(VWUPDATE_SYNC); break;
    case 2:
        m_puller.Interrupt();
        ReportReady(1);
        break;
    case 8:
    case 32:
        m_puller.Interrupt();
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            Assign(m_content, nullptr);
            Assign(m_focus, nullptr);
        }
        ReportReady(state == 8 ? 4 : 16);
        // RequestUpdate refuses in mode 1, so the pull is started directly.
        if (m_playbackMode == 1)
            Pull(VWUPDATE_PLAYBACK);
        break;
    case VWSYNC_SHOW:
        // After S_FALSE there may be no result to wait for, so the answer is given here; otherwise
        // it comes from TakeResult or ShowCached.
        if (Pull(VWUPDATE_SYNC) == S_FALSE)
            ReportShown();
        break;
    case VWSYNC_SHOWN: {
        bool show;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            // The picture is shown afresh only if the last pull brought something new. Otherwise
            // this state starts no paint, and the count is forced so that the clock still gets its
            // answer.
            show = m_shownDisplay == m_contextDisplay && m_active && m_lastPull != KQ_S_PULL_NO_NEW_DATA &&
                   m_lastPull != S_FALSE;
        }
        if (show)
            ShowCached(VWUPDATE_SYNC);
        else
            CountShownFrame(true);
        break;
    }
    default: break;
    }
    bool drop;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        drop = m_shownDisplay != m_contextDisplay;
    }
    // While another display shows the view, the cached picture would fall behind the clock.
    if (drop)
        ReleasePulled(true);
}

STDMETHODIMP CKQViewerHandler::Notify(void* handle)
{
    AddRef(); // a notification may close the view
    // A null handle is kept from matching a clock that has no event. The update event and the
    // retry timer both lead to Pull with all the flags gathered so far, and the pulling timer
    // shows the indicator only if the pull is still marked as running.
    if (handle == m_puller.GetNTEvent())
        PullFinished();
    else if (handle && handle == m_syncPort.GetNTEvent())
        OnSyncState();
    else if (handle == m_updateEvent || handle == m_retryTimer)
        Pull(GetRequestFlags());
    else if (handle == m_displaySwitchEvent)
        OnDisplaySwitchEvent();
    else if (handle == m_pullingTimer)
        ShowPulling((GetRequestFlags() & VWUPDATE_PULLING) != 0);
    else if (handle == m_cacheReadyEvent)
        ShowCached(VWUPDATE_SYNC);
    Release();
    return S_OK;
}

STDMETHODIMP CKQViewerHandler::Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    AddRef(); // a context that loses its port may end the last reference's owner
    const HRESULT hr = OnGraphNotify(sender, *notification);
    Release();
    return hr;
}

// Turns a graph change into an update request if it touches the time now shown. A deactivated port
// is first taken away from the contexts that name it.
HRESULT CKQViewerHandler::OnGraphNotify(IUnknown* sender, const tagKQGRAPHNOTIFICATION& notification)
{
    if (notification.idNotification == KQNOTIFY_MEDeactivated) {
        // The contexts that show the deactivated port show nothing now.
        std::vector<ULONG> orphaned;
        {
            // Only identifiers are gathered under the lock. ChangeContext follows without it, as
            // it can end up waiting for the main thread, and an entry removed in the meantime is
            // simply not found.
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            for (const ContextEntry& entry : m_contexts)
                if ((entry.context.flags & VWCONTROLLER_PORT) && entry.context.port &&
                    SameObject(entry.context.port, sender))
                    orphaned.push_back(m_id | entry.number);
        }
        for (ULONG id : orphaned) {
            // The port bit with a null port leaves the context naming an empty port, so it shows
            // nothing instead of inheriting a port from below.
            tagVWCONTROLLER change{};
            change.flags = VWCONTROLLER_PORT;
            ChangeContext(id, &change);
        }
    }
    bool fromTimeline;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // A timeline element's changes are taken from its timeline alone.
        if (m_timelinePort && !SameObject(sender, m_timelinePort))
            return S_FALSE;
        if (m_playbackMode)
            return S_OK;
        fromTimeline = m_timelinePort != nullptr;
    }
    const DWORD flags = notification.dwFlags;
    if (notification.idNotification != KQNOTIFY_DIRTY && notification.idNotification != KQNOTIFY_Change &&
        !(flags & 0x8))
        return S_OK;
    if (!m_syncPort.GetSyncPort())
        return S_OK;
    bool inSpan;
    bool drop;
    IUnknown* replay = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // The offset is renewed from the top entry before the span test uses it. During playback
        // the registry is told as well, but only after the lock is released.
        if (((fromTimeline && (flags & 0x10)) || ((flags & 0x60C0) && (flags & 0x3))) && !m_contexts.empty()) {
            const double offset = EntryOffset(m_contexts.back());
            if (!SameTime(offset, m_timeOffset)) {
                m_timeOffset = offset;
                if (m_playback)
                    replay = m_playbackOwner;
            }
        }
        double t = PortTime();
        // Pull asks the input port for clock time plus offset, so its notices are tested at that
        // time; those from a timeline are tested at the clock time itself. With the clock at 10 s
        // and an offset of -4 the port is tested at 6 s.
        if (std::isfinite(m_timeOffset) && !fromTimeline)
            t += m_timeOffset;
        const double start = CKQTime(notification.tsSpan.start).GetSeconds();
        const double stop = CKQTime(notification.tsSpan.stop).GetSeconds();
        // The stop time is excluded: a change from 5 to 6 s does not touch a frame at 6 s.
        inSpan = t >= start && t < stop;
        drop = m_shownDisplay != m_contextDisplay;
    }
    if (replay)
        SetPlaybackFor(replay);
    if (inSpan) {
        // With another display on screen no pull would renew the cache, so the outdated picture is
        // dropped instead.
        if (drop)
            ReleasePulled(true);
        else
            RequestUpdate(VWUPDATE_INPUT);
    }
    return S_OK;
}
