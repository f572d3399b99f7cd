/*
 * Gives each property used in expressions a GUID and wires expression inputs back to their sources
 * once a load has ended. Two maps, identity to GUID and GUID to identity, hold bare pointers, so a
 * property must unregister before it dies. While a project or preset load runs, properties that
 * already carry a GUID and connections named by GUID are queued with a reference held. The
 * notification that ends the load registers the queued properties first, then makes the
 * connections, and reports GUIDs claimed more than once. Init must run first, or no load is
 * noticed; the maps, queues and load states are guarded by m_cs.
 */
#include "expressions/properties_manager.h"

#include "class_table.h"

#include <dovrik/notifier.h>

#include <corbel/auto_lock.h>
#include <corbel/cpm_helper.h>
#include <corbel/graph_connections.h>
#include <corbel/message_box.h>
#include <corbel/node_queries.h>
#include <corbel/property_container.h>
#include <platform/guid.h>
#include <platform/variant.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dovrik {

namespace {

using platform::ComPtr;

const wchar_t* const kPresetLoadState = L"Preset Load State";
const wchar_t* const kExpressionLoadDone = L"Expression Load Done";

// COM promises the same IUnknown pointer for an object whichever interface is asked, so two faces
// of one object compare equal here. An object that refuses the query is keyed by the pointer
// given.
IUnknown* identity(IUnknown* object)
{
    IUnknown* unknown = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        return object;
    unknown->Release(); // the object is held by its caller; only its identity is kept
    return unknown;
}

// The name an expression shows for a property: its node's name.
std::wstring exprName(IUnknown* object)
{
    // An object that is no media node, or whose information cannot be read, gives an empty name,
    // which still takes a place in the report.
    ComPtr<IKQMediaNode> node;
    if (!object || FAILED(object->QueryInterface(IID_IKQMediaNode, node.put_void())))
        return {};
    tagKQMEDIANODEINFO info;
    KQMediaNodeInfoInit(&info);
    if (FAILED(node->GetInfo(&info)))
        return {};
    return info.szName;
}

std::wstring joined(const std::vector<std::wstring>& names)
{
    std::wstring text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? L"  |  " : L"") + names[i];
    return text;
}

// A missing, null or unconvertible value counts as 0, which Notify takes as the end of a load. The
// conversion also accepts other variant types: a string "1" gives 1.
LONG stateOf(ULONG count, const VARIANT* values)
{
    if (count < 1 || !values)
        return 0;
    VARIANT value;
    VariantInit(&value);
    LONG state = 0;
    if (SUCCEEDED(VariantChangeType(&value, &values[0], 0, VT_I4)))
        state = value.lVal;
    VariantClear(&value);
    return state;
}

} // namespace

// The 12 bytes compared are Data2, Data3 and Data4. {00000005-0000-0000-0000-000000000000} is
// local, while GUID_NULL is not, since its Data1 is 0. Once Localise has written Data2 the
// identifier no longer passes, so callers test it before that.
bool KQIsLocalPropertyID(const GUID& id)
{
    static const BYTE zero[12] = {};
    return id.Data1 != 0 && std::memcmp(reinterpret_cast<const BYTE*>(&id) + 4, zero, 12) == 0;
}

// Orders by raw bytes, which is enough for map look-ups but is not the order of the printed form.
// GUID has no padding, so equal identifiers compare equal.
bool CKQPropertiesManager::GuidLess::operator()(const GUID& a, const GUID& b) const
{
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CKQPropertiesManager::CKQPropertiesManager()
{
    InitializeCriticalSection(&m_cs);
}

// Only the two queues own references. The pointers in m_byId, m_byObject and m_aliases are bare
// and must not be released.
CKQPropertiesManager::~CKQPropertiesManager()
{
    DropPending();
    for (IUnknown* object : m_deferred)
        object->Release();
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CKQPropertiesManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered through one fixed base: each of the three interfaces brings its own
    // IUnknown, and COM identity needs the same pointer at each query.
    if (riid == IID_IUnknown || riid == IID_IKQPropertiesManager)
        *ppv = static_cast<IKQPropertiesManager*>(this);
    else if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKqNotifySink)
        *ppv = static_cast<IKqNotifySink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQPropertiesManager::Release()
{
    // The one instance: the factory forgets it as its last reference goes.
    return PropertiesManagerFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CKQPropertiesManager::Init()
{
    {
        CKQAutoLock lock(&m_cs);
        // The states are read as well as listened for, so a manager created in the middle of a
        // load starts out deferring. A value that cannot be read leaves the state as it was, 0 at
        // first.
        CKQCPMHelper cpm;
        long value = 0;
        if (cpm.GetAmbientValue(kKQProjectLoadState, value) == S_OK)
            m_projectState = value;
        value = 0;
        if (cpm.GetAmbientValue(kPresetLoadState, value) == S_OK)
            m_presetState = value;
    }
    // A failed registration does not fail Init; it is remembered so that Term unregisters only
    // what was registered. The 3 counts the names after it, and Term passes the same list.
    m_registered = SUCCEEDED(CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 3,
                                                          kKQProjectLoadState, kPresetLoadState, kExpressionLoadDone));
    return S_OK;
}

STDMETHODIMP CKQPropertiesManager::Term()
{
    if (m_registered)
        CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 3, kKQProjectLoadState, kPresetLoadState,
                                       kExpressionLoadDone);
    m_registered = false;
    return S_OK;
}

// Takes the identity, not a face, and hands back the existing identifier if there is one. When no
// GUID can be made it returns GUID_NULL and leaves both maps untouched. Taking the lock again is
// harmless for RegisterDeferred, which runs with it held, since a critical section may be
// re-entered by its own thread.
GUID CKQPropertiesManager::Assign(IUnknown* object)
{
    CKQAutoLock lock(&m_cs);
    auto it = m_byObject.find(object);
    if (it != m_byObject.end())
        return it->second;
    GUID id = GUID_NULL;
    if (FAILED(CoCreateGuid(&id)))
        return GUID_NULL;
    m_byObject[object] = id;
    m_byId[id] = object;
    return id;
}

// Takes the object out of the maps and compares the identifier it was registered under with the
// one stored on it. The answer is E_FAIL when they differ, or when an unregistered object carries
// one; an unregistered object without an identifier gives S_OK.
HRESULT CKQPropertiesManager::Remove(IUnknown* object)
{
    GUID stored = GUID_NULL;
    KQGetPropertyID(object, &stored);
    CKQAutoLock lock(&m_cs);
    IUnknown* key = KnownKey(object);
    auto it = m_byObject.find(key);
    HRESULT hr = S_OK;
    if (it != m_byObject.end()) {
        const GUID registered = it->second;
        m_byObject.erase(it);
        m_byId.erase(registered);
        if (registered != stored)
            hr = E_FAIL;
    } else if (stored != GUID_NULL) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        // The stored identifier may belong to another property, as after a copy, so its entry goes
        // only if it points to this object.
        auto byId = m_byId.find(stored);
        if (byId != m_byId.end() && byId->second == key)
            m_byId.erase(byId);
    }
    for (auto alias = m_aliases.begin(); alias != m_aliases.end();)
        alias = alias->second == key ? m_aliases.erase(alias) : std::next(alias);
    return hr;
}

// Reads m_aliases without locking, so the caller must hold m_cs.
IUnknown* CKQPropertiesManager::KnownKey(IUnknown* object) const
{
    auto alias = m_aliases.find(object);
    return alias == m_aliases.end() ? object : alias->second;
}

// A property is kept out of expressions when its parent is owned by paint. One that is no child,
// or has no parent, is not excluded.
bool CKQPropertiesManager::IsExcluded(IUnknown* object)
{
    ComPtr<IKQChild> child;
    ComPtr<IUnknown> parent;
    return SUCCEEDED(object->QueryInterface(IID_IKQChild, child.put_void())) &&
           child->GetParent(IID_IUnknown, parent.put()) == S_OK && parent &&
           KQIsObjectOwnedByPaint(parent.get()) == S_OK;
}

// S_OK means a new identifier was written to the object, and S_FALSE that it was queued for the
// end of the load or was already registered. E_FAIL means it is excluded, and its identifier has
// been cleared.
STDMETHODIMP CKQPropertiesManager::RegisterProperty(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    GUID id = GUID_NULL;
    KQGetPropertyID(object, &id);
    // The object is alive here: its identity is asked once and remembered
    // for the face it was given through, which is all it is known by later.
    IUnknown* key = identity(object);
    {
        CKQAutoLock lock(&m_cs);
        m_aliases[object] = key;
        // An object that carries an identifier waits, because whether it keeps it, gets a new one
        // or loses it depends on the kind of load and on the other loaded objects. One without an
        // identifier has nothing to preserve and gets one at once. The reference keeps a queued
        // object alive until EndOfLoad or UnregisterProperty lets it go.
        if (LoadInProgress() && id != GUID_NULL) {
            object->AddRef();
            m_deferred.push_back(object);
            return S_FALSE;
        }
    }
    if (IsExcluded(object)) {
        Remove(object);
        KQSetPropertyID(object, GUID_NULL);
        return E_FAIL;
    }
    {
        CKQAutoLock lock(&m_cs);
        auto it = m_byObject.find(key);
        auto byId = m_byId.find(id);
        // Both maps must agree with the identifier on the object. A copy carrying its original's
        // identifier fails this test, as that entry points to the original, and goes on to get its
        // own.
        if (id != GUID_NULL && it != m_byObject.end() && it->second == id && byId != m_byId.end() &&
            byId->second == key)
            return S_FALSE;
    }
    if (id != GUID_NULL)
        Remove(object);
    const GUID assigned = Assign(key);
    KQSetPropertyID(object, assigned);
    return S_OK;
}

STDMETHODIMP CKQPropertiesManager::UnregisterProperty(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    // Properties unregister from their destructors: nothing here calls into
    // the object, which is known only by the face it registered through.
    IUnknown* released = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        IUnknown* key = KnownKey(object);
        // A queued object may have been given through another face than the one now leaving, so
        // identities are compared as well as pointers.
        auto deferred = std::find_if(m_deferred.begin(), m_deferred.end(),
                                     [&](IUnknown* entry) { return entry == object || KnownKey(entry) == key; });
        if (deferred != m_deferred.end()) {
            released = *deferred;
            m_deferred.erase(deferred);
        }
        auto it = m_byObject.find(key);
        const bool known = it != m_byObject.end();
        if (known) {
            auto byId = m_byId.find(it->second);
            // The identifier is freed only if it still leads to this object, so another property's
            // entry survives.
            if (byId != m_byId.end() && byId->second == key)
                m_byId.erase(byId);
            m_byObject.erase(it);
        }
        for (auto alias = m_aliases.begin(); alias != m_aliases.end();)
            alias = alias->second == key ? m_aliases.erase(alias) : std::next(alias);
        if (!known && !released)
            return S_FALSE;
    }
    // Released after the lock is left, since this may be the last reference and run the object's
    // destructor, which unregisters in turn.
    if (released)
        released->Release();
    return S_OK;
}

// Remembers that one input of a node was fed by the property with the given identifier. Accepted
// only while a load runs, since nothing but the end of a load makes the connections; otherwise it
// returns E_UNEXPECTED.
STDMETHODIMP CKQPropertiesManager::AddPendingConnection(IUnknown* node, ULONG inputIndex, REFGUID source)
{
    if (!node)
        return E_POINTER;
    if (source == GUID_NULL)
        return E_INVALIDARG;
    {
        CKQAutoLock lock(&m_cs);
        if (!LoadInProgress())
            return E_UNEXPECTED;
    }
    ComPtr<IKQMediaNode> media;
    ComPtr<IEnumUnknown> ports;
    if (FAILED(node->QueryInterface(IID_IKQMediaNode, media.put_void())) ||
        FAILED(media->EnumMediaPorts(KQENUM_INPUTS, IID_IKQMediaPort, ports.put())) || !ports)
        return E_FAIL;
    // The index counts from 0: with 2, two ports are skipped and the third is fetched. Skip
    // answers S_FALSE when there are too few ports, which becomes E_FAIL here.
    HRESULT hr = inputIndex ? ports->Skip(inputIndex) : S_OK;
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IUnknown> port;
    ULONG fetched = 0;
    if (ports->Next(1, port.put(), &fetched) != S_OK || fetched != 1 || !port)
        return E_FAIL;
    // A raw pointer on purpose: its reference passes to the m_pending entry, and EndOfLoad or
    // DropPending releases it.
    IKQMediaPort* media_port = nullptr;
    if (FAILED(hr = port->QueryInterface(IID_IKQMediaPort, reinterpret_cast<void**>(&media_port))))
        return hr;
    CKQAutoLock lock(&m_cs);
    m_pending.push_back({media_port, source});
    return S_OK;
}

// Local identifiers repeat between roots, so each root gets a number in order of appearance.
// Identifier 5 under the first root becomes {00000005-0001-...} and under the second
// {00000005-0002-...}. Reconnect passes create as false: a root that brought no local property has
// nothing to connect to, and the call fails. Needs m_load, so it works only within EndOfLoad.
HRESULT CKQPropertiesManager::Localise(IUnknown* object, GUID& id, bool create)
{
    ComPtr<IUnknown> root;
    HRESULT hr = KQGetPropertyRoot(object, IID_IUnknown, root.put_void());
    if (FAILED(hr))
        return hr;
    IUnknown* key = identity(root.get());
    auto it = m_load->roots.find(key);
    if (it == m_load->roots.end()) {
        if (!create)
            return E_FAIL;
        it = m_load->roots.emplace(key, ++m_load->counter).first;
    }
    // The root's number in bits 32 to 47 makes local identifiers unique per root.
    id.Data2 = it->second;
    return S_OK;
}

// Settles one queued property, with the lock held and m_load set. A project load keeps global
// identifiers as they are; an import, and local identifiers in either case, get fresh ones, with
// the old-to-new pair kept in remap for Reconnect. An object without an identifier, or already
// registered, is left alone with S_FALSE.
HRESULT CKQPropertiesManager::RegisterDeferred(IUnknown* object, bool import)
{
    GUID id = GUID_NULL;
    KQGetPropertyID(object, &id);
    if (id == GUID_NULL)
        return S_FALSE;
    if (IsExcluded(object)) {
        KQSetPropertyID(object, GUID_NULL);
        return E_FAIL;
    }
    IUnknown* key = identity(object);
    m_aliases[object] = key;
    if (m_byObject.count(key))
        return S_FALSE;
    const bool local = KQIsLocalPropertyID(id);
    if (local) {
        const HRESULT hr = Localise(object, id, true);
        if (FAILED(hr))
            return hr;
    } else if (!import) {
        // In a project load the first property to claim a global identifier keeps it. A later one
        // is cleared and does not enter the conflict report.
        if (m_byId.count(id)) {
            KQSetPropertyID(object, GUID_NULL);
            return E_FAIL;
        }
        m_byId[id] = key;
        m_byObject[key] = id;
        return S_OK;
    }
    // The third and later claimants of an identifier end here, as the second has already moved it
    // from remap to conflicts.
    auto conflict = m_load->conflicts.find(id);
    if (conflict != m_load->conflicts.end()) {
        conflict->second.sources.push_back(exprName(object));
        KQSetPropertyID(object, GUID_NULL);
        return E_FAIL;
    }
    auto remapped = m_load->remap.find(id);
    if (remapped == m_load->remap.end()) {
        const GUID fresh = Assign(key);
        m_load->remap[id] = fresh;
        KQSetPropertyID(object, fresh);
        return S_OK;
    }
    // A second loaded property with the same identifier: both lose it.
    const GUID earlierId = remapped->second;
    m_load->remap.erase(remapped);
    // Say A and B both arrive with X. A was given F and remap holds X to F; when B comes, F leaves
    // both maps, A and B are cleared, and X becomes a conflict listing both names. No connection
    // to X can then be made to the wrong one.
    IUnknown* earlier = nullptr;
    auto byId = m_byId.find(earlierId);
    if (byId != m_byId.end()) {
        earlier = byId->second;
        m_byId.erase(byId);
        m_byObject.erase(earlier);
    }
    Conflict record;
    if (earlier) {
        KQSetPropertyID(earlier, GUID_NULL);
        record.sources.push_back(exprName(earlier));
    }
    KQSetPropertyID(object, GUID_NULL);
    record.sources.push_back(exprName(object));
    m_load->conflicts[id] = record;
    return E_FAIL;
}

// Translates the saved identifier the same way RegisterDeferred did, then joins the source's
// output to the waiting input. It must run after all queued properties are settled. S_OK is also
// returned when there is nothing to join, as when the source no longer exists.
HRESULT CKQPropertiesManager::Reconnect(const Pending& pending, bool import)
{
    if (!pending.port || pending.source == GUID_NULL)
        return E_UNEXPECTED;
    ComPtr<IUnknown> expression;
    if (pending.port->GetNode(IID_IUnknown, expression.put_void()) != S_OK || !expression)
        return S_OK;
    GUID id = pending.source;
    const bool local = KQIsLocalPropertyID(id);
    if (local && FAILED(Localise(expression.get(), id, false)))
        return E_FAIL;
    auto conflict = m_load->conflicts.find(id);
    if (conflict != m_load->conflicts.end()) {
        const std::wstring name = exprName(expression.get());
        // An expression with several lost inputs is named once per conflict.
        auto& list = conflict->second.expressions;
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
        return S_OK;
    }
    // An identifier missing from remap is kept, so an imported expression can still connect to a
    // property that was live before the load.
    if (import || local) {
        auto remapped = m_load->remap.find(id);
        if (remapped != m_load->remap.end())
            id = remapped->second;
    }
    auto found = m_byId.find(id);
    if (found == m_byId.end())
        return S_OK;
    ComPtr<IKQMediaNode> node;
    if (FAILED(found->second->QueryInterface(IID_IKQMediaNode, node.put_void())))
        return S_OK;
    ComPtr<IUnknown> output;
    HRESULT hr = node->FindMediaPort(kKQAnimationOutputPort, IID_IKQMediaPort, output.put_void());
    if (FAILED(hr) || !output)
        return FAILED(hr) ? hr : E_FAIL;
    // The expression's grandparent holds its notifications back while it is wired.
    ComPtr<IKQEditBrace> brace;
    ComPtr<IKQChild> child;
    ComPtr<IUnknown> parent;
    ComPtr<IKQChild> parentChild;
    ComPtr<IUnknown> grandparent;
    if (SUCCEEDED(expression->QueryInterface(IID_IKQChild, child.put_void())) &&
        child->GetParent(IID_IUnknown, parent.put()) == S_OK && parent &&
        SUCCEEDED(parent->QueryInterface(IID_IKQChild, parentChild.put_void())) &&
        parentChild->GetParent(IID_IUnknown, grandparent.put()) == S_OK && grandparent &&
        SUCCEEDED(grandparent->QueryInterface(IID_IKQEditBrace, brace.put_void())))
        brace->OpenBrace(1);
    hr = KQFullyConnectPorts(output.get(), pending.port);
    // Closed whether or not the connection succeeded, to pair with OpenBrace.
    if (brace)
        brace->CloseBrace();
    return hr;
}

void CKQPropertiesManager::DropPending()
{
    for (Pending& pending : m_pending)
        if (pending.port)
            pending.port->Release();
    m_pending.clear();
}

// Needs the lock held. The deferred loop must finish before the pending one, because a conflict
// shows only when the second claimant is seen. The result is empty when no identifier was claimed
// twice, and Notify then shows no box.
std::wstring CKQPropertiesManager::EndOfLoad(bool import)
{
    m_load = std::make_unique<LoadContext>();
    // The load state is not yet reset, so a property registered by a call made from this loop is
    // queued and picked up by the same loop. Entries are popped before use so that such calls find
    // the queue in order.
    while (!m_deferred.empty()) {
        IUnknown* object = m_deferred.front();
        m_deferred.pop_front();
        RegisterDeferred(object, import);
        object->Release();
    }
    while (!m_pending.empty()) {
        Pending pending = m_pending.front();
        m_pending.pop_front();
        Reconnect(pending, import);
        if (pending.port)
            pending.port->Release();
    }
    std::wstring message;
    for (const auto& [id, record] : m_load->conflicts) {
        std::wstring block;
        if (!record.expressions.empty())
            block +=
                L"The following expressions lost connections to their inputs:\n" + joined(record.expressions) + L"\n\n";
        block += L"If the following source parameters were used in an expression, then the connections no longer "
                 L"exist:\n" +
                 joined(record.sources);
        message += L"\n\n" + block + L"\n";
    }
    DropPending();
    m_load.reset();
    return message;
}

// Acts only when a state changes, so repeated values do nothing. The expression-done message
// counts as the project state going to 0: whichever of the two comes first ends the load and the
// other is ignored.
STDMETHODIMP CKQPropertiesManager::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return E_INVALIDARG;
    const bool preset = std::wcscmp(name, kPresetLoadState) == 0;
    const bool project = std::wcscmp(name, kKQProjectLoadState) == 0;
    const bool done = std::wcscmp(name, kExpressionLoadDone) == 0;
    if (!preset && !project && !done)
        return E_INVALIDARG;
    const LONG value = done ? 0 : stateOf(count, values);
    std::wstring report;
    {
        CKQAutoLock lock(&m_cs);
        if (preset) {
            if (value != m_presetState) {
                if (value == 0)
                    report = EndOfLoad(true);
                else if (value == 1)
                    DropPending();
                m_presetState = value;
            }
        } else if (value != m_projectState) {
            // The state being left picks the kind of load: from 1 to 0 identifiers are kept, while
            // from another value, such as 2 to 0, they are replaced as in an import. A preset load
            // is treated as an import in each case.
            if (value == 0)
                report = EndOfLoad(m_projectState != 1);
            else if (value == 1)
                DropPending();
            m_projectState = value;
        }
        // A load without conflicts leaves the earlier report in place.
        if (!report.empty())
            m_lastReport = report;
    }
    // The report is shown with the lock left, so the box cannot hold up other
    // threads that register properties.
    if (!report.empty())
        KQMessageBox((L"Expression Connections Lost" + report).c_str(), 0x2030);
    return S_OK;
}

std::wstring CKQPropertiesManager::LastConflictReport() const
{
    CKQAutoLock lock(&m_cs);
    return m_lastReport;
}

} // namespace dovrik
