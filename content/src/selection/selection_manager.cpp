/*
 * Keeps the registered selection providers, decides which one is current and relays selection
 * events to consumers. The manager advises itself on the current provider, so that provider's
 * events reach its own consumer methods and leave through RelaySelection, while a switch of
 * provider leaves through RelayProviderChange. A registered provider is held by a reference;
 * m_currentProvider and the consumer lists are plain pointers that rely on others to keep the
 * objects alive. Nothing is locked: calls on the manager and consumer interfaces are tied to the
 * creating thread. An application state message can suspend the manager and empty its provider
 * lists.
 */
#include "selection/selection_manager.h"

#include "class_table.h"

#include <dovrik/notifier.h>

#include <platform/debug_output.h>
#include <platform/thread.h>

#include <algorithm>
#include <cwchar>
#include <string>

namespace dovrik {

namespace {

constexpr GUID kNoKind = {};

// Compares plain pointers, so an object reached through a different interface pointer would not be
// found.
template <class T> bool Holds(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The result points into the outer vector, so adding or removing a kind makes it invalid; callers
// look it up again after such a change.
template <class T> std::vector<T*>* Find(std::vector<std::pair<GUID, std::vector<T*>>>& lists, const GUID& kind)
{
    for (auto& entry : lists)
        if (entry.first == kind)
            return &entry.second;
    return nullptr;
}

template <class T>
const std::vector<T*>* Find(const std::vector<std::pair<GUID, std::vector<T*>>>& lists, const GUID& kind)
{
    for (const auto& entry : lists)
        if (entry.first == kind)
            return &entry.second;
    return nullptr;
}

// Removes the item from the kind's list and the kind when its list empties.
template <class T> bool Remove(std::vector<std::pair<GUID, std::vector<T*>>>& lists, const GUID& kind, T* item)
{
    for (auto entry = lists.begin(); entry != lists.end(); ++entry) {
        if (entry->first != kind)
            continue;
        auto found = std::find(entry->second.begin(), entry->second.end(), item);
        if (found == entry->second.end())
            return false;
        entry->second.erase(found);
        // A kind is listed only while it has entries. Erasing it invalidates the iterator, which
        // is why the function returns right after.
        if (entry->second.empty())
            lists.erase(entry);
        return true;
    }
    return false;
}

// A null provider and one that cannot tell its kind both come out as kNoKind. The second
// assignment discards anything a failed call may have written.
GUID KindOf(::IKQSelectionProvider* provider)
{
    GUID kind = kNoKind;
    if (provider && FAILED(provider->GetSelectionKind(&kind)))
        kind = kNoKind;
    return kind;
}

} // namespace

CKQSelectionManager::CKQSelectionManager()
    : m_moduleLocked(SelectionManagerFactory::LockModule()), m_ownerThreadId(GetCurrentThreadId())
{
}

CKQSelectionManager::~CKQSelectionManager()
{
    Term();
    if (m_moduleLocked)
        SelectionManagerFactory::UnlockModule();
}

STDMETHODIMP CKQSelectionManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQSelectionManager)
        *ppv = static_cast<::IKQSelectionManager*>(this);
    else if (riid == IID_IKQSelectionConsumer)
        *ppv = static_cast<IKQSelectionConsumer*>(this);
    else if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKqNotifySink)
        *ppv = static_cast<IKqNotifySink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQSelectionManager::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQSelectionManager::Release()
{
    return SelectionManagerFactory::ReleaseSingle(this, m_refs);
}

bool CKQSelectionManager::OnOwnerThread(const char* operation) const
{
    // The lists have no lock, so this test stands in for one.
    if (GetCurrentThreadId() == m_ownerThreadId)
        return true;
    // A caller on another thread breaks the manager's contract: say who it was.
    OutputDebugStringA(
        (std::string("Selection manager: ") + operation + " called off the thread that created the manager\n").c_str());
    return false;
}

STDMETHODIMP CKQSelectionManager::RegisterProvider(::IKQSelectionProvider* provider)
{
    if (!OnOwnerThread("RegisterProvider"))
        return E_UNEXPECTED;
    if (!provider)
        return E_INVALIDARG;
    GUID kind;
    if (FAILED(provider->GetSelectionKind(&kind)))
        return E_UNEXPECTED;
    // One reference is taken per registered provider and given back by UnregisterProvider or
    // ReleaseProviders. Registering again answers S_FALSE and takes no second reference, which
    // keeps the count even.
    auto* list = Find(m_providers, kind);
    if (list && Holds(*list, provider))
        return S_FALSE;
    if (!list) {
        m_providers.emplace_back(kind, std::vector<::IKQSelectionProvider*>{});
        list = &m_providers.back().second;
    }
    provider->AddRef();
    list->push_back(provider);
    return S_OK;
}

STDMETHODIMP CKQSelectionManager::UnregisterProvider(::IKQSelectionProvider* provider)
{
    if (!OnOwnerThread("UnregisterProvider"))
        return E_UNEXPECTED;
    if (!provider)
        return E_INVALIDARG;
    // m_currentProvider has no reference of its own, so the provider has to stop being current
    // before the registration's reference is released below.
    if (provider == m_currentProvider) {
        // Deactivate can hand over to an ancestor, leave nobody current, or refuse and keep this
        // provider. A refusal does not stop the unregistration; the next branch then clears the
        // current provider itself.
        const HRESULT hr = Deactivate(provider);
        if (provider == m_currentProvider) {
            // No ancestor took over: the provider is going, so nobody is current.
            provider->UnadviseConsumer(static_cast<IKQSelectionConsumer*>(this));
            m_currentProvider = nullptr;
            RelayProviderChange(provider, nullptr);
        } else if (FAILED(hr)) {
            return E_UNEXPECTED;
        }
    }
    // The list is found by the kind reported now, so a provider has to report the same kind here
    // as when it was registered.
    GUID kind;
    if (FAILED(provider->GetSelectionKind(&kind)))
        return E_UNEXPECTED;
    if (!Remove(m_providers, kind, provider))
        return S_FALSE;
    provider->Release();
    return S_OK;
}

STDMETHODIMP CKQSelectionManager::ActivateProvider(::IKQSelectionProvider* provider)
{
    if (!OnOwnerThread("ActivateProvider"))
        return E_UNEXPECTED;
    return Activate(provider);
}

// Switches in steps that can be undone: the old and the new provider are asked first, and the
// manager's own subscription moves only once both have agreed.
HRESULT CKQSelectionManager::Activate(::IKQSelectionProvider* provider)
{
    if (!provider)
        return E_INVALIDARG;
    if (provider == m_currentProvider)
        return S_FALSE;
    // Registers a provider that is not yet known; for a known one this is a harmless S_FALSE. The
    // registration stays even when the activation fails.
    RegisterProvider(provider);
    ::IKQSelectionProvider* old = m_currentProvider;
    // Set ahead of the callbacks, so a provider that asks for the current one from inside them
    // gets the new one.
    m_currentProvider = provider;
    // A refusal by the old provider puts it back and tells it that it is active again, with null
    // because it follows nobody.
    if (old && FAILED(old->OnDeactivated(provider))) {
        m_currentProvider = old;
        old->OnActivated(nullptr);
        return E_UNEXPECTED;
    }
    // By now the old provider has accepted its deactivation, so a refusal by the new one has to
    // reactivate it in the same way.
    if (FAILED(provider->OnActivated(old))) {
        m_currentProvider = old;
        if (old)
            old->OnActivated(nullptr);
        return E_UNEXPECTED;
    }
    // Dropping the old subscription keeps events of a provider that is no longer current from
    // being relayed.
    if (old)
        old->UnadviseConsumer(static_cast<IKQSelectionConsumer*>(this));
    provider->AdviseConsumer(static_cast<IKQSelectionConsumer*>(this));
    RelayProviderChange(old, provider);
    return S_OK;
}

STDMETHODIMP CKQSelectionManager::DeactivateProvider(::IKQSelectionProvider* provider)
{
    if (!OnOwnerThread("DeactivateProvider"))
        return E_UNEXPECTED;
    return Deactivate(provider);
}

// Looks for a successor up the parent chain. A willing ancestor is activated in the provider's
// place; a provider at the top, or without a hierarchy, leaves nobody current; one whose ancestors
// all decline stays current and the call fails.
HRESULT CKQSelectionManager::Deactivate(::IKQSelectionProvider* provider)
{
    if (!provider || provider != m_currentProvider)
        return E_INVALIDARG;
    IKQSelectionHierarchy* own = nullptr;
    provider->QueryInterface(IID_IKQSelectionHierarchy, reinterpret_cast<void**>(&own));
    ::IKQSelectionProvider* successor = nullptr;
    // While suspended, no successor is sought and the provider simply steps down.
    if (own && !m_suspended) {
        IKQSelectionHierarchy* level = own;
        // Each pass owns one reference on level. It is released once the parent has been fetched,
        // and the parent's reference then moves into level for the next pass.
        level->AddRef();
        for (;;) {
            IUnknown* parent = nullptr;
            const HRESULT walked = level->GetParent(&parent, nullptr);
            level->Release();
            level = nullptr;
            if (walked != S_OK || !parent) {
                if (parent)
                    parent->Release();
                break;
            }
            ::IKQSelectionProvider* candidate = nullptr;
            if (SUCCEEDED(parent->QueryInterface(IID_IKQSelectionProvider, reinterpret_cast<void**>(&candidate))) &&
                candidate) {
                // Only S_OK is consent; S_FALSE is a success code but sends the walk further up.
                // The reference on an accepted candidate is kept until Activate has run.
                if (candidate->AcceptActivation(provider) == S_OK) {
                    successor = candidate;
                    parent->Release();
                    break;
                }
                candidate->Release();
            }
            level = reinterpret_cast<IKQSelectionHierarchy*>(parent);
        }
    }
    HRESULT hr = S_OK;
    if (successor) {
        if (FAILED(Activate(successor)))
            hr = E_UNEXPECTED;
        successor->Release();
    } else {
        // The starting point is asked once more for its parent. S_FALSE means it is at the top and
        // may step down without a successor; any other answer keeps it current and reports
        // E_UNEXPECTED.
        if (own && !m_suspended) {
            IUnknown* parent = nullptr;
            const HRESULT walked = own->GetParent(&parent, 0);
            if (parent)
                parent->Release();
            if (walked != S_FALSE)
                hr = E_UNEXPECTED;
        }
        if (hr == S_OK) {
            provider->UnadviseConsumer(static_cast<IKQSelectionConsumer*>(this));
            m_currentProvider = nullptr;
            RelayProviderChange(provider, nullptr);
        }
    }
    if (own)
        own->Release();
    return hr;
}

STDMETHODIMP CKQSelectionManager::GetCurrentProvider(::IKQSelectionProvider** provider)
{
    if (!OnOwnerThread("GetCurrentProvider"))
        return E_UNEXPECTED;
    if (!provider)
        return E_POINTER;
    *provider = m_currentProvider;
    // Nobody current is S_FALSE with a null result, which SUCCEEDED alone does not reveal.
    // Otherwise the caller owns a reference.
    if (!m_currentProvider)
        return S_FALSE;
    m_currentProvider->AddRef();
    return S_OK;
}

STDMETHODIMP CKQSelectionManager::Reserved8(void*)
{
    if (!OnOwnerThread("Reserved8"))
        return E_UNEXPECTED;
    return E_NOTIMPL;
}

STDMETHODIMP CKQSelectionManager::GetProviders(ULONG count, const GUID* kinds, ULONG* found,
                                               ::IKQSelectionProvider*** providers)
{
    if (!OnOwnerThread("GetProviders"))
        return E_UNEXPECTED;
    if (!kinds || count == 0)
        return E_INVALIDARG;
    if (!found || !providers)
        return E_POINTER;
    std::vector<::IKQSelectionProvider*> collected;
    for (ULONG i = 0; i < count; ++i) {
        if (kinds[i] == KQSELECTION_KIND_ANY) {
            // The kind that stands for all has to be asked for alone; next to others it fails the
            // whole request.
            if (count != 1)
                return E_UNEXPECTED;
            for (const auto& entry : m_providers)
                collected.insert(collected.end(), entry.second.begin(), entry.second.end());
        } else if (const auto* list = Find(m_providers, kinds[i])) {
            // Results follow the order of the kinds asked for. A kind without providers adds
            // nothing, and one named twice adds its providers twice.
            collected.insert(collected.end(), list->begin(), list->end());
        }
    }
    *found = static_cast<ULONG>(collected.size());
    *providers = nullptr;
    if (collected.empty())
        return S_FALSE;
    auto* array =
        static_cast<::IKQSelectionProvider**>(CoTaskMemAlloc(collected.size() * sizeof(::IKQSelectionProvider*)));
    if (!array) {
        *found = 0;
        return E_OUTOFMEMORY;
    }
    // Each entry gets its own reference, so the caller releases every one and then frees the array
    // with CoTaskMemFree.
    for (size_t i = 0; i < collected.size(); ++i) {
        array[i] = collected[i];
        array[i]->AddRef();
    }
    *providers = array;
    return S_OK;
}

void CKQSelectionManager::DropConsumerFromKinds(IKQSelectionConsumer* consumer)
{
    for (auto entry = m_consumers.begin(); entry != m_consumers.end();) {
        std::erase(entry->second, consumer);
        // Kinds left without consumers go as well. Erasing yields the next entry, so the loop
        // steps forward itself only when the entry stays.
        entry = entry->second.empty() ? m_consumers.erase(entry) : entry + 1;
    }
}

// A consumer is either in the all-kinds list or in lists of single kinds, never in both, which
// lets Snapshot join the two without repeats. No reference is taken, so a consumer has to unadvise
// before it is destroyed.
STDMETHODIMP CKQSelectionManager::AdviseConsumer(IKQSelectionConsumer* consumer, ULONG count, const GUID* kinds)
{
    if (!OnOwnerThread("AdviseConsumer"))
        return E_UNEXPECTED;
    if (!consumer || !kinds || count == 0)
        return E_INVALIDARG;
    // Such a consumer already hears every kind, and adding it to single kinds would put it in both
    // places.
    if (Holds(m_allKindsConsumers, consumer))
        return S_OK;
    // Every kind together with some kinds is no request at all: refuse it whole.
    if (count > 1 && std::find(kinds, kinds + count, KQSELECTION_KIND_ANY) != kinds + count)
        return E_UNEXPECTED;
    if (kinds[0] == KQSELECTION_KIND_ANY) {
        m_allKindsConsumers.push_back(consumer);
        DropConsumerFromKinds(consumer);
        return S_OK;
    }
    // The kinds are added to those from earlier calls; a kind already held is not entered again.
    for (ULONG i = 0; i < count; ++i) {
        auto* list = Find(m_consumers, kinds[i]);
        if (!list) {
            m_consumers.emplace_back(kinds[i], std::vector<IKQSelectionConsumer*>{});
            list = &m_consumers.back().second;
        }
        if (!Holds(*list, consumer))
            list->push_back(consumer);
    }
    return S_OK;
}

STDMETHODIMP CKQSelectionManager::UnadviseConsumer(IKQSelectionConsumer* consumer)
{
    if (!OnOwnerThread("UnadviseConsumer"))
        return E_UNEXPECTED;
    if (!consumer)
        return E_INVALIDARG;
    // Ends the whole subscription, whichever kinds it covers. A consumer that was not advised gets
    // S_OK too.
    if (auto found = std::find(m_allKindsConsumers.begin(), m_allKindsConsumers.end(), consumer);
        found != m_allKindsConsumers.end())
        m_allKindsConsumers.erase(found);
    else
        DropConsumerFromKinds(consumer);
    return S_OK;
}

std::vector<IKQSelectionConsumer*> CKQSelectionManager::Snapshot(const GUID& kind) const
{
    // Copied because a consumer may advise or unadvise from inside its callback, which would
    // change the lists while they are being walked.
    std::vector<IKQSelectionConsumer*> snapshot = m_allKindsConsumers;
    if (kind != KQSELECTION_KIND_ANY)
        if (const auto* list = Find(m_consumers, kind))
            snapshot.insert(snapshot.end(), list->begin(), list->end());
    return snapshot;
}

// Asked just before each call: a consumer called earlier in the same round may have caused this
// one to unadvise, and its pointer in the snapshot may no longer be valid.
bool CKQSelectionManager::Listens(IKQSelectionConsumer* consumer, const GUID& kind) const
{
    if (Holds(m_allKindsConsumers, consumer))
        return true;
    const auto* list = Find(m_consumers, kind);
    return list && Holds(*list, consumer);
}

template <class Call>
HRESULT CKQSelectionManager::RelaySelection(::IKQSelectionProvider* provider, bool bracket, Call call)
{
    const GUID kind = KindOf(provider);
    // Fixed before the opening message goes out, so consumers that join during the round wait for
    // the next event. Results of the consumers are not collected.
    const auto snapshot = Snapshot(kind);
    if (bracket)
        CKQNotifierHelper().Notify(L"BeginSelectionChanged", nullptr);
    for (IKQSelectionConsumer* consumer : snapshot)
        if (Listens(consumer, kind))
            call(consumer);
    if (bracket)
        CKQNotifierHelper().Notify(L"EndSelectionChanged", nullptr);
    return S_OK;
}

void CKQSelectionManager::RelayProviderChange(::IKQSelectionProvider* oldProvider, ::IKQSelectionProvider* newProvider)
{
    const GUID oldKind = KindOf(oldProvider);
    const GUID newKind = KindOf(newProvider);
    std::vector<IKQSelectionConsumer*> listeners;
    if (oldKind != kNoKind)
        listeners = Snapshot(oldKind);
    // With equal kinds the snapshot above already contains this list, and adding it again would
    // repeat its consumers.
    if (newKind != kNoKind && newKind != oldKind)
        if (const auto* list = Find(m_consumers, newKind))
            listeners.insert(listeners.end(), list->begin(), list->end());
    for (IKQSelectionConsumer* consumer : listeners) {
        // Looked up again for each consumer, because the previous callback may have changed the
        // lists and left earlier pointers into them invalid.
        const auto* oldList = Find(m_consumers, oldKind);
        const auto* newList = Find(m_consumers, newKind);
        if (Holds(m_allKindsConsumers, consumer) || (oldList && Holds(*oldList, consumer)) ||
            (newList && Holds(*newList, consumer)))
            consumer->OnCurrentProviderChanged(oldProvider, newProvider);
    }
}

STDMETHODIMP CKQSelectionManager::OnSelectionChanged(::IKQSelectionProvider* provider, ULONG count,
                                                     IKQSelectionIdentifier** ids)
{
    if (!OnOwnerThread("OnSelectionChanged"))
        return E_UNEXPECTED;
    // A selection change is framed by a begin and an end message, sent even when no consumer
    // listens. The added and removed events below go out without them.
    return RelaySelection(provider, true,
                          [&](IKQSelectionConsumer* c) { c->OnSelectionChanged(provider, count, ids); });
}

STDMETHODIMP CKQSelectionManager::OnAddedToSelection(::IKQSelectionProvider* provider, ULONG count,
                                                     IKQSelectionIdentifier** ids)
{
    if (!OnOwnerThread("OnAddedToSelection"))
        return E_UNEXPECTED;
    return RelaySelection(provider, false,
                          [&](IKQSelectionConsumer* c) { c->OnAddedToSelection(provider, count, ids); });
}

STDMETHODIMP CKQSelectionManager::OnRemovedFromSelection(::IKQSelectionProvider* provider, ULONG count,
                                                         IKQSelectionIdentifier** ids)
{
    if (!OnOwnerThread("OnRemovedFromSelection"))
        return E_UNEXPECTED;
    return RelaySelection(provider, false,
                          [&](IKQSelectionConsumer* c) { c->OnRemovedFromSelection(provider, count, ids); });
}

STDMETHODIMP CKQSelectionManager::OnCurrentProviderChanged(::IKQSelectionProvider*, ::IKQSelectionProvider*)
{
    // The manager is the source of this event, through RelayProviderChange, and does not accept it
    // from a provider.
    return E_UNEXPECTED;
}

STDMETHODIMP CKQSelectionManager::OnProviderDetached(::IKQSelectionProvider*)
{
    return OnOwnerThread("OnProviderDetached") ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CKQSelectionManager::Init()
{
    // A failed registration leaves the flag false, so a later Init tries again, although this call
    // still returns S_OK.
    if (!m_sinkRegistered)
        m_sinkRegistered =
            SUCCEEDED(CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 1, kKQAppStateChange));
    return S_OK;
}

void CKQSelectionManager::ReleaseProviders()
{
    // The lists are emptied before the first Release, since a provider being destroyed may call
    // back and must not find itself still registered. Consumers keep their subscriptions.
    auto providers = std::move(m_providers);
    m_providers.clear();
    m_currentProvider = nullptr;
    for (auto& entry : providers)
        for (::IKQSelectionProvider* provider : entry.second)
            provider->Release();
}

STDMETHODIMP CKQSelectionManager::Term()
{
    // The destructor calls Term too, so it has to bear a second run: the flag prevents a double
    // unregistration, and the provider lists are empty by then.
    if (m_sinkRegistered) {
        CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 1, kKQAppStateChange);
        m_sinkRegistered = false;
    }
    ReleaseProviders();
    return S_OK;
}

STDMETHODIMP CKQSelectionManager::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name || std::wcscmp(name, kKQAppStateChange) != 0 || count < 1 || !values)
        return S_OK;
    const SHORT state = values[0].iVal;
    if (state == 2) {
        // Set before Deactivate, which would otherwise look for an ancestor to take over and could
        // refuse to let the provider go.
        m_suspended = true;
        // Comes before ReleaseProviders so that consumers hear of the change while the
        // registration still keeps the provider alive.
        if (m_currentProvider)
            Deactivate(m_currentProvider);
        ReleaseProviders();
    } else if (state == 4) {
        // Only lifts the suspension. The providers released earlier do not come back by themselves
        // and have to be registered or activated again.
        m_suspended = false;
    }
    return S_OK;
}

} // namespace dovrik
