/*
 * Keeps an ordered stack of shared effects between one input and one output port and routes data
 * requests through it. InsertEffect asks the shared effect manager for a source's effect, connects
 * the effect's output port to this node and stores both ports; RemoveEffect undoes that. Requests
 * move one step at a time: OnRequestData works out from the requester which entry comes next
 * towards the input, and past the first entry it uses the shell's own input port. Aliases run the
 * other way, from input to output. One recursive lock guards the stack and is released before data
 * requests and dirty notifications go out.
 */
#include "sharedfx/shared_shell.h"

#include "module.h"
#include "sharedfx/sharedfx_factories.h"

#include <corbel/class_factory.h>

#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <new>

#include <kestral/time_span.h>

#include <algorithm>

namespace dovrik {

namespace {

using platform::ComPtr;

constexpr ULONG kShellInserted = 0x7B;
constexpr ULONG kShellRemoved = 0xAB;

// The query's result is dropped here, so callers test the returned pointer instead.
ComPtr<IKQSharedEffectManager> SharedEffectManager()
{
    ComPtr<IKQSharedEffectManager> manager;
    KQQueryGenericObject(CLSID_KQSharedEffectManager, IID_IKQSharedEffectManager, manager.put_void());
    return manager;
}

} // namespace

CKQSharedShell::CKQSharedShell() : m_moduleLocked(CKqClassFactory<CKQSharedShell, 0, 0>::LockModule())
{
    // Both ports get index 0, the index every port lookup in this class uses.
    CreatePortIn(0, L"Input", 0);
    CreatePortOut(0, L"Output", 0);
}

CKQSharedShell::~CKQSharedShell()
{
    // Disconnecting asks this object for its faces; the count it is given
    // here keeps those passing references from destroying it a second time.
    AddRef();
    for (Entry& entry : m_entries)
        KQDisconnectPorts(entry.output.get(), NotifyFace());
    // Clearing here, rather than leaving it to the member's own destruction, releases the ports
    // while the module lock is still held.
    m_entries.clear();
    if (m_moduleLocked)
        CKqClassFactory<CKQSharedShell, 0, 0>::UnlockModule();
}

STDMETHODIMP CKQSharedShell::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKQGraphDataAliases) {
        *ppv = static_cast<IKQGraphDataAliases*>(this);
    } else if (riid == IID_IKQSharedEffectStack) {
        *ppv = static_cast<IKQSharedEffectStack*>(this);
    } else if (riid == IID_IKQGenericEvent) {
        *ppv = static_cast<IKQGenericEvent*>(this);
    } else {
        // Whatever is not picked above, IUnknown included, is left to the base, reference count
        // and all; only the three faces above reach the AddRef below.
        return CKQLightOperator::QueryInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

void CKQSharedShell::SendDirty(ULONG flags)
{
    // Without an input port that takes notifications there is nobody to tell, so the call ends
    // silently.
    ComPtr<IKQNotify> input;
    if (FAILED(KQGetInputFromNode(static_cast<IKQMediaNode*>(this), 0, IID_IKQNotify,
                                  reinterpret_cast<IUnknown**>(input.put()))) ||
        !input)
        return;
    tagKQGRAPHNOTIFICATION dirty;
    KQGraphNotifyDirtyInit(&dirty, CKQTimeSpan::Days, flags);
    input->Notify(NotifyFace(), &dirty);
}

STDMETHODIMP CKQSharedShell::InsertEffect(LONG position, const tagKQSharedEffectEntry* given)
{
    if (!given)
        return E_POINTER;
    ComPtr<IKQSharedEffectManager> manager = SharedEffectManager();
    if (!manager)
        return E_POINTER;
    ComPtr<IUnknown> holder;
    HRESULT hr = manager->GetSourceEffect(given->source, FALSE, IID_IUnknown, holder.put_void());
    if (FAILED(hr))
        return hr;
    Entry entry{given->source, nullptr, nullptr};
    ComPtr<IKQMediaPort> outputPort;
    // The order matters: connecting comes last, so a failure while looking up the ports returns
    // with nothing connected and the stack untouched.
    if (FAILED(hr = KQGetOutputFromNode(holder.get(), 0, IID_IKQRequestData,
                                        reinterpret_cast<IUnknown**>(entry.output.put()))) ||
        FAILED(hr = KQGetInputFromNode(holder.get(), 0, IID_IUnknown, entry.input.put())) ||
        FAILED(hr = entry.output->QueryInterface(IID_IKQMediaPort, outputPort.put_void())) ||
        FAILED(hr = outputPort->Connect(NotifyFace(), KQCONNECT_WEAK)))
        return hr;
    {
        std::lock_guard hold(m_stackLock);
        // Positions are clamped, not rejected. With three entries, -1 inserts at the front, 1
        // before the second entry, and 3 or more appends.
        if (position < static_cast<LONG>(m_entries.size()))
            m_entries.insert(m_entries.begin() + std::max<LONG>(position, 0), entry);
        else
            m_entries.push_back(entry);
        manager->SetRequestTarget(given->source, RequestFace(), FALSE);
    }
    // Sent outside the lock, so a reaction on another thread can already read the changed stack.
    SendDirty(kShellInserted);
    return S_OK;
}

STDMETHODIMP CKQSharedShell::RemoveEffect(LONG position, const tagKQSharedEffectEntry* given)
{
    if (!given)
        return E_POINTER;
    {
        std::lock_guard hold(m_stackLock);
        // The position is tested first, even when a source is given. On an empty stack position 0
        // already gives S_FALSE, so the code below always has at least one entry to work on.
        if (position >= static_cast<LONG>(m_entries.size()))
            return S_FALSE;
        auto at = m_entries.end();
        if (given->source != GUID_NULL) {
            // A given source takes precedence over the position; the match nearest the input wins.
            at = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const Entry& e) { return e.source == given->source; });
        } else {
            // Positions count from the first entry, the last position included.
            at = m_entries.begin() + std::max<LONG>(position, 0);
        }
        if (at != m_entries.end()) {
            // The disconnect needs the entry's port, so it has to happen before the entry is
            // erased.
            KQDisconnectPorts(at->output.get(), NotifyFace());
            m_entries.erase(at);
        }
    }
    SendDirty(kShellRemoved);
    return S_OK;
}

STDMETHODIMP_(LONG) CKQSharedShell::GetEffectCount()
{
    std::lock_guard hold(m_stackLock);
    return static_cast<LONG>(m_entries.size());
}

// Finds the requester's place and pulls from the next entry towards the input. With entries A, B,
// C, a request from the shell's output goes to C; C's input then asks and gets B, B's input gets
// A, and A's input gets the shell's input port. A requester that matches nothing also ends at the
// input port.
HRESULT CKQSharedShell::OnRequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!requester)
        return E_POINTER;
    ComPtr<IKQSharedEffectManager> manager = SharedEffectManager();
    if (!manager)
        return E_POINTER;
    ComPtr<IKQRequestData> target;
    bool bound = false;
    {
        std::lock_guard hold(m_stackLock);
        ComPtr<IUnknown> output;
        const bool atOutput =
            SUCCEEDED(KQGetOutputFromNode(static_cast<IKQMediaNode*>(this), 0, IID_IUnknown, output.put())) &&
            KQIsSameObject(output.get(), requester) == S_OK;
        if (atOutput) {
            // Only the request that enters at the shell's output binds the thread; the nested
            // requests from the entries' inputs run within that binding.
            manager->SetThreadRequestTarget(RequestFace());
            bound = true;
        }
        // Set once the walk has passed the requester. For the shell's output that is true from the
        // start, so the last entry is already a candidate.
        bool marked = atOutput;
        for (auto at = m_entries.rbegin(); at != m_entries.rend(); ++at) {
            // Entries whose source the manager does not report are passed over, so the data flows
            // around them.
            if (manager->HasSourceEffect(at->source) != S_OK)
                continue;
            if (!marked) {
                // The matching entry is the one asking, so the walk moves on and takes the next
                // one.
                marked = KQIsSameObject(at->input.get(), requester) == S_OK;
                continue;
            }
            // Renewed before each pull, so that the requests for this source are directed to this
            // shell.
            manager->SetRequestTarget(at->source, RequestFace(), FALSE);
            // This reference keeps the port alive after the lock is gone, even if the entry is
            // removed meanwhile.
            target = at->output;
            break;
        }
    }
    HRESULT hr = S_OK;
    if (target) {
        hr = target->RequestData(NotifyFace(), param, data);
    } else {
        CKQPortIn* input = GetPortIn(0);
        hr = input ? input->RequestData(NotifyFace(), param, data) : E_UNEXPECTED;
    }
    // Undoes the binding made above, whether or not the request succeeded.
    if (bound)
        manager->ClearThreadRequestTarget(RequestFace());
    return hr;
}

HRESULT CKQSharedShell::OnNotify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    // The private notification stops here; others are passed on through the output port.
    if (notification->idNotification == KQNOTIFY_SharedShellPrivate)
        return S_OK;
    ComPtr<IKQNotify> output;
    if (FAILED(KQGetOutputFromNode(static_cast<IKQMediaNode*>(this), 0, IID_IKQNotify,
                                   reinterpret_cast<IUnknown**>(output.put()))) ||
        !output)
        return E_UNEXPECTED;
    return output->Notify(NotifyFace(), notification);
}

STDMETHODIMP CKQSharedShell::HandleEvent(REFGUID event, void* data)
{
    CKQLightOperator::HandleEvent(event, data);
    // On detach the manager drops this shell as a request target, and the event is not handed to
    // the entries.
    if (event == KQEVENT_SHARED_DETACH) {
        if (ComPtr<IKQSharedEffectManager> manager = SharedEffectManager())
            manager->RemoveRequestTarget(RequestFace());
        return S_OK;
    }
    std::lock_guard hold(m_stackLock);
    for (const Entry& entry : m_entries) {
        ComPtr<IUnknown> node;
        ComPtr<IKQGenericEvent> events;
        if (SUCCEEDED(KQGetNodeFromPort(entry.output.get(), IID_IKQGenericEvent, node.put())) && node &&
            SUCCEEDED(node->QueryInterface(IID_IKQGenericEvent, events.put_void())))
            events->HandleEvent(event, data);
    }
    return S_OK;
}

// Builds the aliases step by step: the upstream node's aliases go into the first entry's input,
// what comes out of that entry goes into the second, and so on. An empty stack returns the
// upstream enumerator as it is. On failure the caller's pointer stays null.
STDMETHODIMP CKQSharedShell::GetOutputAliases(IUnknown*, double start, double stop, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_stackLock);
    CKQPortIn* input = GetPortIn(0);
    if (!input)
        return E_UNEXPECTED;
    ComPtr<IUnknown> connected;
    HRESULT hr = input->GetConnection(0, IID_IKQMediaPort, connected.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> node;
    ComPtr<IKQGraphDataAliases> upstream;
    if (FAILED(hr = KQGetNodeFromPort(connected.get(), IID_IKQGraphDataAliases, node.put())) ||
        FAILED(hr = node->QueryInterface(IID_IKQGraphDataAliases, upstream.put_void())))
        return hr;
    ComPtr<IKQEnumGraphDataAliases> current;
    if (FAILED(hr = upstream->GetOutputAliases(connected.get(), start, stop, current.put())))
        return hr;
    for (const Entry& entry : m_entries) {
        ComPtr<IUnknown> holderNode;
        ComPtr<IKQGraphDataAliases> holder;
        if (FAILED(hr = KQGetNodeFromPort(entry.output.get(), IID_IKQGraphDataAliases, holderNode.put())) ||
            FAILED(hr = holderNode->QueryInterface(IID_IKQGraphDataAliases, holder.put_void())) ||
            FAILED(hr = holder->SetInputAliases(entry.input.get(), start, stop, current.get())))
            return hr;
        ComPtr<IKQEnumGraphDataAliases> next;
        if (FAILED(hr = holder->GetOutputAliases(entry.output.get(), start, stop, next.put())))
            return hr;
        // The output of this entry becomes the input of the next one.
        current = std::move(next);
    }
    *out = current.detach();
    return S_OK;
}

IClassFactory* MakeSharedShellFactory()
{
    // Gives null when memory runs out, so the caller has to check.
    return new (std::nothrow) CKqClassFactory<CKQSharedShell, 0, 0>(ModuleLockCount());
}

} // namespace dovrik
