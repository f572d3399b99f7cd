/*
 * Keeps one holder node per source GUID and stands at both of its ends: it hears changes at the
 * holder's output and answers pulls at its input. SetSourceEffect, undo, redo and the store's
 * loading all pass through ChangeEffect, whose change notification comes back through Notify and
 * puts the source on the dirty list. A timer, a project save or Term then writes that list out. A
 * pull goes to the calling thread's target first, then to the one bound to the port. One recursive
 * mutex guards the maps and lists, so methods that hold it can call each other.
 */
#include "sharedfx/shared_effect_manager.h"

#include "sharedfx/sharedfx_factories.h"

#include <corbel/class_factory.h>
#include <corbel/desktop_accessors.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <corbel/preset_files.h>
#include <corbel/string_manager.h>

#include <kestral/time_span.h>
#include <pendra/base_oper.h>
#include <pendra/effects.h>

#include <pendra/mf_nodes.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace dovrik {

namespace {

using platform::ComPtr;

constexpr const wchar_t* kSharedAppState = L"KQAPP_STATE_CHANGE";
constexpr const wchar_t* kSharedProjectSave = L"Project Save State";
// The second change kind the holders report.
constexpr GUID kHolderChange = KQNOTIFY_CurrentFrame;
// These two masks differ only in the bits 0x40 and 0x80, and neither contains the 0x10 bit that
// Notify tests.
constexpr ULONG kDirtyWithEffect = 0x6B;
constexpr ULONG kDirtyWithoutEffect = 0xAB;
// In units of 100 ns, 10,000,000 make one second; the minus sign marks a time relative to now, as
// with Windows waitable timers.
constexpr LONG kSharedOneSecond = -10000000;

// The object's identity: its IUnknown, without a reference.
IUnknown* Identity(IUnknown* object)
{
    if (!object)
        return nullptr;
    IUnknown* unknown = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) || !unknown)
        return object;
    unknown->Release();
    return unknown;
}

void SendSharedEvent(IUnknown* node, bool attach)
{
    ComPtr<IKQGenericEvent> events;
    if (!node || FAILED(node->QueryInterface(IID_IKQGenericEvent, events.put_void())) || !events)
        return;
    ULONG three = 3;
    events->HandleEvent(attach ? KQEVENT_SHARED_ATTACH : KQEVENT_SHARED_DETACH, attach ? &three : nullptr);
}

} // namespace

// The undo event of one change of a source's effect.
struct CSharedEffectMan::ChangeEvent {
    tagKqUndoEvent header;
    GUID source;
    IUnknown* oldEffect;
    IUnknown* newEffect;
};

CSharedEffectMan::CSharedEffectMan() : m_moduleLocked(CKqClassFactory<CSharedEffectMan, 0, 0>::LockModule())
{
    m_notifier.Register(static_cast<IKqNotifySink*>(this), nullptr, 2, kSharedAppState, kSharedProjectSave);
}

// Notifications are stopped before the maps are emptied, so that no state change arrives at a
// half-destroyed manager. The module is unlocked only if the constructor's lock succeeded.
CSharedEffectMan::~CSharedEffectMan()
{
    m_notifier.Unregister(static_cast<IKqNotifySink*>(this), 2, kSharedAppState, kSharedProjectSave);
    Empty();
    if (m_moduleLocked)
        CKqClassFactory<CSharedEffectMan, 0, 0>::UnlockModule();
}

STDMETHODIMP CSharedEffectMan::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered through one fixed base, since callers compare that pointer to tell
    // objects apart.
    if (riid == IID_IUnknown || riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKQSharedEffectManager)
        *ppv = static_cast<IKQSharedEffectManager*>(this);
    else if (riid == IID_IKQNotify)
        *ppv = static_cast<IKQNotify*>(this);
    else if (riid == corbel_host::IID_IKQNTEventNotifySync)
        *ppv = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
    else if (riid == IID_IKQRequestData)
        *ppv = static_cast<IKQRequestData*>(this);
    else if (riid == IID_IKqUndoClient)
        *ppv = static_cast<IKqUndoClient*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// ---- Life ---------------------------------------------------------------------------------------

STDMETHODIMP CSharedEffectMan::Init()
{
    m_saveTimer.SetNotifySink(static_cast<corbel_host::IKQNTEventNotifySync*>(this));
    return S_OK;
}

// Undoes both connections made in ChangeEffect, and must pass the same IKQNotify pointer that was
// connected there. The record keeps its holder and port, so callers can still use them afterwards.
void CSharedEffectMan::Disconnect(SourceRecord& record)
{
    IUnknown* self = static_cast<IKQNotify*>(this);
    if (record.port)
        KQDisconnectPorts(record.port.get(), self);
    ComPtr<IUnknown> input;
    if (record.holder && SUCCEEDED(KQGetInputFromNode(record.holder.get(), 0, IID_IUnknown, input.put())))
        KQDisconnectPorts(input.get(), self);
}

void CSharedEffectMan::Empty()
{
    // Swapping into a local map puts off the release of the holders until this function's own lock
    // is gone. When Term calls, its outer lock is still held at that point.
    std::map<GUID, SourceRecord> records;
    {
        std::lock_guard hold(m_lock);
        records.swap(m_sourceRecords);
        m_threadTargets.clear();
        m_portSources.clear();
        m_nameProviders.clear();
        m_dirtySources.clear();
        m_portTargets.clear();
    }
}

STDMETHODIMP CSharedEffectMan::Term()
{
    std::lock_guard hold(m_lock);
    m_saveTimer.CancelTimer();
    m_saveTimerArmed = false;
    m_saveTimer.SetNotifySink(nullptr);
    // Saving has to come before Empty, which drops both the dirty list and the holders that are
    // written from it. It is forced, so a source in the middle of an edit is written too.
    SaveDirtySources(true);
    for (auto& [source, record] : m_sourceRecords) {
        Disconnect(record);
        SendSharedEvent(record.holder.get(), false);
    }
    Empty();
    return S_OK;
}

void CSharedEffectMan::ArmSaveTimer()
{
    // Without a project there is no store to write to, and nothing to wake up for.
    if (m_storePath.empty())
        return;
    m_saveTimer.SetTimer(kSharedOneSecond, 0);
    m_saveTimerArmed = true;
}

bool CSharedEffectMan::IsDirty(REFGUID source) const
{
    return std::find(m_dirtySources.begin(), m_dirtySources.end(), source) != m_dirtySources.end();
}

void CSharedEffectMan::MarkDirty(REFGUID source)
{
    // A source already on the list is not added again, but the timer is armed in either case.
    if (!IsDirty(source))
        m_dirtySources.push_front(source);
    ArmSaveTimer();
}

// ---- Changing a source's effect ----------------------------------------------------------------

HRESULT CSharedEffectMan::ChangeEffect(REFGUID source, IUnknown* effect, bool undoable)
{
    if (source == GUID_NULL)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    // The record is created here if it is missing, so after a failure further down it can exist
    // without a holder. That is why lookups elsewhere test the holder as well as the record.
    SourceRecord& record = m_sourceRecords[source];

    ComPtr<IKQEffectHolder> candidate;
    // The caller may pass a bare effect, a holder or null. A bare effect or null is wrapped in a
    // new holder, so the code below has a candidate holder in each case.
    const bool givenHolder =
        effect && SUCCEEDED(effect->QueryInterface(IID_IKQEffectHolder, candidate.put_void())) && candidate;
    HRESULT hr = S_OK;
    if (!givenHolder) {
        if (FAILED(hr = KQCoCreateInstance(CLSID_KQEffectHolder, IID_IKQEffectHolder, candidate.put_void())))
            return hr;
        if (FAILED(hr = candidate->SetEffect(effect)))
            return hr;
    }

    ComPtr<IUnknown> oldEffect;
    ComPtr<IUnknown> newEffect;
    // A known source keeps its holder and only the effect inside is exchanged, so its ports,
    // connections and map keys stay valid. An effect that came in a holder is taken out of that
    // holder first, so that two holders do not share it.
    if (record.holder) {
        if (givenHolder) {
            candidate->GetEffect(IID_IUnknown, newEffect.put_void());
            candidate->SetEffect(nullptr);
        } else {
            newEffect = ComPtr<IUnknown>(effect);
        }
        // Without an effect the holder has nothing to pull for, so the binding of its input port
        // is dropped.
        if (!effect)
            SetRequestTarget(source, nullptr, TRUE);
        ComPtr<IKQEffectHolder> holder;
        if (FAILED(hr = record.holder->QueryInterface(IID_IKQEffectHolder, holder.put_void())))
            return hr;
        holder->GetEffect(IID_IUnknown, oldEffect.put_void());
        if (FAILED(hr = holder->SetEffect(newEffect.get())))
            return hr;
    } else {
        ComPtr<IUnknown> holder;
        candidate->QueryInterface(IID_IUnknown, holder.put_void());
        if (FAILED(hr = MFSetNodeSpan(holder.get(), CKQTimeSpan::Days)))
            return hr;
        ComPtr<IUnknown> output;
        ComPtr<IKQMediaPort> outputPort;
        ComPtr<IKQMediaPort> inputPort;
        if (FAILED(hr = KQGetOutputFromNode(holder.get(), 0, IID_IUnknown, output.put())) ||
            FAILED(hr = output->QueryInterface(IID_IKQMediaPort, outputPort.put_void())) ||
            FAILED(hr = KQGetInputFromNode(holder.get(), 0, IID_IKQMediaPort,
                                           reinterpret_cast<IUnknown**>(inputPort.put()))))
            return hr;
        record.holder = holder;
        record.port = output;
        // The port is entered before it is connected, so a notification that comes from it during
        // the connection already finds its source.
        m_portSources[Identity(output.get())] = source;
        IUnknown* self = static_cast<IKQNotify*>(this);
        // The output connection brings the holder's changes to Notify, and the input connection
        // brings its pulls to RequestData.
        if (FAILED(hr = outputPort->Connect(self, KQCONNECT_WEAK)) ||
            FAILED(hr = inputPort->Connect(self, KQCONNECT_WEAK)))
            return hr;
        candidate->GetEffect(IID_IUnknown, newEffect.put_void());
    }

    SendSharedEvent(record.holder.get(), static_cast<bool>(newEffect));
    ComPtr<IKQNotify> port;
    if (FAILED(hr = record.port->QueryInterface(IID_IKQNotify, port.put_void())))
        return hr;
    tagKQGRAPHNOTIFICATION dirty;
    KQGraphNotifyDirtyInit(&dirty, CKQTimeSpan::Days, newEffect ? kDirtyWithEffect : kDirtyWithoutEffect);
    // This notification is also what marks the source dirty, by way of the manager's own Notify.
    // LoadSource depends on it: it expects the source on the dirty list after ChangeEffect, and
    // takes it off because the data has just been read.
    port->Notify(static_cast<IKQNotify*>(this), &dirty);
    CKQNotifierHelper().PropertyChanged(kKQSourceFxChange, 0, static_cast<const VARIANT*>(nullptr));

    // The change is complete at this point. What follows concerns the undo entry alone, so a
    // failure returned below does not mean that the old effect is still in place.
    if (!undoable)
        return S_OK;
    ComPtr<IKqUndoManager> undo;
    if (FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, undo.put_void())) || !undo)
        return E_POINTER;
    auto* event = new (std::nothrow) ChangeEvent{};
    if (!event)
        return E_OUTOFMEMORY;
    const wchar_t* name = newEffect ? L"Add Source Effect" : L"Remove Source Effect";
    event->header.cbSize = sizeof(ChangeEvent);
    event->header.type = GUID_NULL;
    event->header.pszName = KQStringManagerAllocString(name);
    event->header.pszAltName = KQStringManagerAllocString(name);
    event->header.dwFlags = KQUNDO_NOREPEAT;
    event->source = source;
    // Both references move into the event, and ReleaseEvent gives them up. For a first effect A,
    // the event holds null and A: Undo puts null back, Redo puts A.
    event->oldEffect = oldEffect.detach();
    event->newEffect = newEffect.detach();
    hr = undo->AddEvent(static_cast<IKqUndoClient*>(this), &event->header);
    // An event that was refused still belongs to this method, so it is freed here, and the caller
    // gets S_OK for the change itself.
    if (FAILED(hr))
        ReleaseEvent(&event->header);
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::SetSourceEffect(REFGUID source, IUnknown* effect)
{
    return ChangeEffect(source, effect, true);
}

// The callers read E_ABORT differently: GetSourceEffect turns it into S_FALSE, and
// EditSourceEffect ends with S_OK.
HRESULT CSharedEffectMan::ChooseEffect(REFGUID source)
{
    // The user chooses an effect in the shell's preset browser; without a
    // user interface, or with no browser in this process, the choice is a cancel.
    (void)source;
    return E_ABORT;
}

// Loads a source only if it has no record yet. Calling LoadSource directly would read a known
// source with no unsaved change again, and replace the held effect with the stored one.
HRESULT CSharedEffectMan::BringIn(REFGUID source)
{
    if (m_sourceRecords.count(source))
        return S_OK;
    return LoadSource(source);
}

// What the caller gets is an interface of the holder, not of the effect inside it. S_FALSE means
// that a choice was asked for and not made, even if the source was given an effect by someone else
// in the meantime.
STDMETHODIMP CSharedEffectMan::GetSourceEffect(REFGUID source, LONG choose, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (source == GUID_NULL)
        return E_INVALIDARG;
    std::unique_lock hold(m_lock);
    HRESULT result = S_OK;
    if (!m_sourceRecords.count(source)) {
        result = LoadSource(source);
        if (FAILED(result))
            return result;
    }
    if (choose && HasSourceEffect(source) == S_FALSE) {
        // The browser is modal: it runs without the lock, and the source is looked at again afterwards.
        hold.unlock();
        const HRESULT chosen = ChooseEffect(source);
        hold.lock();
        if (FAILED(chosen)) {
            if (HasSourceEffect(source) == S_FALSE)
                ChangeEffect(source, nullptr, true);
            result = S_FALSE;
        }
    }
    // The record is looked up afresh, because the source may have been removed while the lock was
    // open.
    auto found = m_sourceRecords.find(source);
    if (found == m_sourceRecords.end() || !found->second.holder)
        return E_POINTER;
    HRESULT hr = found->second.holder->QueryInterface(riid, out);
    return FAILED(hr) ? hr : result;
}

HRESULT CSharedEffectMan::BuildTitle(REFGUID source, IUnknown* holder, wchar_t* title, ULONG capacity)
{
    std::wstring sourceName = L"[unknown]";
    // Providers are asked in the order they were added, and the first to answer S_OK wins. With
    // node "Blur", preset "Soft" and no answer, the title is "Blur on [unknown] Soft".
    for (IKQSourceNameProvider* provider : m_nameProviders) {
        wchar_t buffer[260] = {};
        if (provider->GetSourceName(source, buffer, 260) == S_OK) {
            buffer[259] = L'\0';
            sourceName = buffer;
            break;
        }
    }
    wchar_t preset[260] = {};
    wchar_t node[260] = {};
    KQGetPresetName(holder, preset);
    KQNodeGetName(holder, node, 260);
    const int written = std::swprintf(title, capacity, L"%ls on %ls %ls", node, sourceName.c_str(), preset);
    // swprintf returns a negative number when the text does not fit, so the terminator is put in
    // by hand.
    if (written < 0 && capacity)
        title[capacity - 1] = L'\0';
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::EditSourceEffect(REFGUID source, IUnknown* requester)
{
    if (source == GUID_NULL)
        return E_INVALIDARG;
    std::unique_lock hold(m_lock);
    bool chosen = false;
    if (HasSourceEffect(source) != S_OK) {
        hold.unlock();
        // While the choice runs, the requester is this thread's target, so pulls made on this
        // thread reach it although no port is bound to it yet.
        SetThreadRequestTarget(requester);
        const HRESULT hr = ChooseEffect(source);
        ClearThreadRequestTarget(requester);
        hold.lock();
        if (hr == E_ABORT)
            return S_OK;
        if (FAILED(hr))
            return hr;
        chosen = true;
    }
    if (FAILED(BringIn(source)))
        return E_FAIL;
    auto found = m_sourceRecords.find(source);
    if (found == m_sourceRecords.end() || !found->second.holder)
        return E_POINTER;
    // This copy keeps the holder alive after the lock is released, even if another thread removes
    // the source while the inspector is being opened.
    ComPtr<IUnknown> holder = found->second.holder;
    wchar_t title[260] = {};
    HRESULT hr = BuildTitle(source, holder.get(), title, 260);
    if (FAILED(hr))
        return hr;
    hr = SetRequestTarget(source, requester, TRUE);
    hold.unlock();
    if (FAILED(hr))
        return hr;
    if (ExpandHeldEffect(holder.get()) == S_OK)
        return chosen ? S_FALSE : S_OK;
    IUnknown* objects[] = {holder.get()};
    long inspector = 0;
    if (FAILED(hr = KQDisplayInspector(KQFAMILY_WrappedFilters, nullptr, 1, objects, title, nullptr, 0, &inspector)))
        return hr;
    return chosen ? S_FALSE : S_OK;
}

STDMETHODIMP CSharedEffectMan::RemoveSource(REFGUID source)
{
    std::lock_guard hold(m_lock);
    auto found = m_sourceRecords.find(source);
    if (found == m_sourceRecords.end())
        return E_INVALIDARG;
    // The order matters: the key into the port targets is found through the holder's input, so it
    // has to be worked out while the record exists. Both maps are keyed by raw pointers, and an
    // entry left behind could match a later object at the same address.
    Disconnect(found->second);
    ComPtr<IUnknown> input;
    if (found->second.holder && SUCCEEDED(KQGetInputFromNode(found->second.holder.get(), 0, IID_IUnknown, input.put())))
        m_portTargets.erase(Identity(input.get()));
    m_portSources.erase(Identity(found->second.port.get()));
    m_sourceRecords.erase(found);
    // A removed source has nothing left to save; it would otherwise fail at every pass.
    m_dirtySources.erase(std::remove(m_dirtySources.begin(), m_dirtySources.end(), source), m_dirtySources.end());
    return S_OK;
}

// This is more than a test, since a source not yet known is loaded from the store. S_FALSE is a
// success code in COM, so callers must compare with S_OK and not use SUCCEEDED.
STDMETHODIMP CSharedEffectMan::HasSourceEffect(REFGUID source)
{
    if (source == GUID_NULL)
        return S_FALSE;
    std::lock_guard hold(m_lock);
    if (!m_sourceRecords.count(source) && LoadSource(source) != S_OK)
        return S_FALSE;
    auto found = m_sourceRecords.find(source);
    if (found == m_sourceRecords.end() || !found->second.holder)
        return S_FALSE;
    ComPtr<IKQEffectHolder> holder;
    HRESULT hr = found->second.holder->QueryInterface(IID_IKQEffectHolder, holder.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> effect;
    return SUCCEEDED(holder->GetEffect(IID_IUnknown, effect.put_void())) && effect ? S_OK : S_FALSE;
}

STDMETHODIMP CSharedEffectMan::SetSourceIdentifiers(REFGUID source, const CKQGuidList& identifiers)
{
    if (source == GUID_NULL)
        return S_FALSE;
    std::lock_guard hold(m_lock);
    // The stored data is brought in first; a later load would otherwise replace the new
    // identifiers with the stored ones.
    if (HRESULT hr = BringIn(source); FAILED(hr))
        return hr;
    std::vector<GUID> copy;
    for (KQPOSITION at = identifiers.GetHeadPosition(); at;)
        copy.push_back(identifiers.GetNext(at));
    m_sourceRecords[source].identifiers = std::move(copy);
    // Identifiers do not pass through the holder, so no notification marks the source; it is
    // listed and the timer armed by hand.
    m_dirtySources.push_back(source);
    ArmSaveTimer();
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::GetSourceIdentifiers(REFGUID source, CKQGuidList& identifiers)
{
    std::lock_guard hold(m_lock);
    if (HRESULT hr = BringIn(source); FAILED(hr))
        return hr;
    // The caller's list is cleared only once the source is known, so a failed load leaves it as it
    // was.
    identifiers.RemoveAll();
    for (const GUID& id : m_sourceRecords[source].identifiers)
        identifiers.AddTail(id);
    return S_OK;
}

// The list keeps plain pointers without a reference, so a provider must be taken off with
// RemoveNameProvider before it is destroyed. Adding one twice has no further effect.
STDMETHODIMP CSharedEffectMan::AddNameProvider(IKQSourceNameProvider* provider)
{
    if (!provider)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    if (std::find(m_nameProviders.begin(), m_nameProviders.end(), provider) == m_nameProviders.end())
        m_nameProviders.push_back(provider);
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::RemoveNameProvider(IKQSourceNameProvider* provider)
{
    if (!provider)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    m_nameProviders.erase(std::remove(m_nameProviders.begin(), m_nameProviders.end(), provider), m_nameProviders.end());
    return S_OK;
}

// ---- Request routing ------------------------------------------------------------------------------

STDMETHODIMP CSharedEffectMan::SetThreadRequestTarget(IUnknown* target)
{
    if (!target)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    m_threadTargets[std::this_thread::get_id()] = ComPtr<IUnknown>(target);
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::ClearThreadRequestTarget(IUnknown* target)
{
    if (!target)
        return E_POINTER;
    // Declared before the lock guard and so destroyed after it: a target whose last reference this
    // is gets released once this guard has let go.
    ComPtr<IUnknown> released;
    std::lock_guard hold(m_lock);
    auto found = m_threadTargets.find(std::this_thread::get_id());
    if (found != m_threadTargets.end()) {
        released = std::move(found->second);
        m_threadTargets.erase(found);
    }
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::SetRequestTarget(REFGUID source, IUnknown* target, BOOL overwrite)
{
    std::lock_guard hold(m_lock);
    auto found = m_sourceRecords.find(source);
    if (found == m_sourceRecords.end())
        return E_INVALIDARG;
    ComPtr<IUnknown> input;
    HRESULT hr = KQGetInputFromNode(found->second.holder.get(), 0, IID_IUnknown, input.put());
    if (FAILED(hr))
        return hr;
    // The binding is filed under the holder's input port, because that is the port RequestData is
    // given when the holder pulls.
    IUnknown* key = Identity(input.get());
    if (!target) {
        m_portTargets.erase(key);
        return S_OK;
    }
    auto bound = m_portTargets.find(key);
    // Without overwrite an existing binding wins, and the caller still gets S_OK.
    if (bound != m_portTargets.end() && bound->second && !overwrite)
        return S_OK;
    m_portTargets[key] = ComPtr<IUnknown>(target);
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::RemoveRequestTarget(IUnknown* target)
{
    if (!target)
        return E_POINTER;
    std::vector<ComPtr<IUnknown>> released;
    std::lock_guard hold(m_lock);
    for (auto at = m_portTargets.begin(); at != m_portTargets.end();) {
        // Pointers are compared as they are, so the caller must pass the same IUnknown pointer
        // that it gave to SetRequestTarget. Targets set for a thread are not touched.
        if (at->second.get() == target) {
            released.push_back(std::move(at->second));
            at = m_portTargets.erase(at);
        } else {
            ++at;
        }
    }
    return S_OK;
}

// Passes a holder's pull on to a target. If port P is bound to T and the thread has no target, T
// becomes the thread's target for the length of the pull. A nested pull on that thread from port Q
// then also goes to T, even if Q is bound to U.
STDMETHODIMP CSharedEffectMan::RequestData(IUnknown* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!port)
        return E_POINTER;
    ComPtr<IUnknown> target;
    bool bound = false;
    const std::thread::id thread = std::this_thread::get_id();
    {
        std::lock_guard hold(m_lock);
        auto own = m_threadTargets.find(thread);
        if (own != m_threadTargets.end()) {
            target = own->second;
        } else {
            auto binding = m_portTargets.find(Identity(port));
            if (binding == m_portTargets.end())
                return E_UNEXPECTED;
            target = binding->second;
            if (target) {
                m_threadTargets[thread] = target;
                bound = true;
            }
        }
    }
    if (!target)
        return E_UNEXPECTED;
    // The lock is not held by this method during the pull, so other threads can route theirs and
    // the target can call back into the manager.
    ComPtr<IKQRequestData> request;
    HRESULT hr = target->QueryInterface(IID_IKQRequestData, request.put_void());
    if (SUCCEEDED(hr))
        hr = request->RequestData(port, param, data);
    // Only the call that set the thread's target removes it; a nested call, or one under
    // SetThreadRequestTarget, finds it in place and leaves it. A failed pull comes through here as
    // well.
    if (bound) {
        ComPtr<IUnknown> released;
        std::lock_guard hold(m_lock);
        auto own = m_threadTargets.find(thread);
        if (own != m_threadTargets.end()) {
            released = std::move(own->second);
            m_threadTargets.erase(own);
        }
    }
    return hr;
}

// ---- Notifications --------------------------------------------------------------------------------

STDMETHODIMP CSharedEffectMan::Notify(IUnknown* port, tagKQGRAPHNOTIFICATION* notification)
{
    if (!port || !notification)
        return E_POINTER;
    if (notification->idNotification != KQNOTIFY_DIRTY && notification->idNotification != kHolderChange)
        return S_OK;
    if (notification->dwFlags & 0x10) {
        ComPtr<IUnknown> node;
        if (SUCCEEDED(KQGetNodeFromPort(port, IID_IKQGenericEvent, node.put())))
            SendSharedEvent(node.get(), true);
    }
    std::lock_guard hold(m_lock);
    // Only output ports are in this map, so a notification from an unknown port marks nothing.
    auto found = m_portSources.find(Identity(port));
    if (found != m_portSources.end())
        MarkDirty(found->second);
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::Notify(void*)
{
    std::lock_guard hold(m_lock);
    m_saveTimerArmed = false;
    // An unforced pass leaves out sources whose effect is being edited. If one of three dirty
    // sources is in an edit, the other two can be written, and the timer is armed again for the
    // one that remains.
    SaveDirtySources(false);
    if (!m_dirtySources.empty())
        ArmSaveTimer();
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name || !count || !values)
        return S_OK;
    if (std::wstring_view(name) == kSharedAppState) {
        const SHORT state = values[0].iVal;
        if (state == 2 || state == 128) {
            // Term writes the pending changes to the current store path, which changes only in the
            // branch for state 32. Init then gives the timer its sink again; after state 8 it
            // stays without one.
            Term();
            Init();
        } else if (state == 8) {
            Term();
        } else if (state == 32) {
            SetStorePathFromProject();
        }
    } else if (std::wstring_view(name) == kSharedProjectSave && values[0].lVal != 0) {
        std::lock_guard hold(m_lock);
        SaveDirtySources(true);
    }
    return S_OK;
}

// ---- Undo ------------------------------------------------------------------------------------------

STDMETHODIMP CSharedEffectMan::Undo(tagKqUndoEvent* header)
{
    if (!header)
        return E_POINTER;
    auto* event = reinterpret_cast<ChangeEvent*>(header);
    // The event keeps its own references, so the same event can be undone and redone repeatedly.
    ChangeEffect(event->source, event->oldEffect, false);
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::Redo(tagKqUndoEvent* header)
{
    if (!header)
        return E_POINTER;
    auto* event = reinterpret_cast<ChangeEvent*>(header);
    ChangeEffect(event->source, event->newEffect, false);
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* header)
{
    if (!out || !header)
        return E_POINTER;
    const auto* event = reinterpret_cast<const ChangeEvent*>(header);
    // The plain copy shares its strings and effects with the original. Each is then duplicated or
    // given another reference, so that both events can go through ReleaseEvent independently.
    auto* copy = new (std::nothrow) ChangeEvent(*event);
    if (!copy)
        return E_OUTOFMEMORY;
    copy->header.pszName = KQStringManagerAllocString(event->header.pszName);
    copy->header.pszAltName = KQStringManagerAllocString(event->header.pszAltName);
    if (copy->oldEffect)
        copy->oldEffect->AddRef();
    if (copy->newEffect)
        copy->newEffect->AddRef();
    *out = &copy->header;
    return S_OK;
}

STDMETHODIMP CSharedEffectMan::ReleaseEvent(tagKqUndoEvent* header)
{
    if (!header)
        return E_POINTER;
    auto* event = reinterpret_cast<ChangeEvent*>(header);
    if (event->oldEffect)
        event->oldEffect->Release();
    if (event->newEffect)
        event->newEffect->Release();
    KQStringManagerReleaseString(event->header.pszName);
    KQStringManagerReleaseString(event->header.pszAltName);
    // The event was allocated as a ChangeEvent and has to be deleted as one; the header pointer is
    // invalid from here on.
    delete event;
    return S_OK;
}

} // namespace dovrik
