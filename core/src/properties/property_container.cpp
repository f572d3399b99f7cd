/*
 * Holds the container's foundation: its re-entrant lock, its construction, copying and teardown,
 * the lookup of property rows, and the COM identity of the standalone and nested variants. A
 * lookup goes from a per-thread memory of the last row to the container's m_EntryCache, which is
 * filled from the chain of static maps. Destroying a row or a container raises a global generation
 * number that makes the per-thread memories stale. The standalone container counts references in
 * its own COM object, while the nested one hands counting and unknown interfaces to its outer
 * object.
 */
#include "corbel/property_container.h"

#include "properties/container_maps.h"
#include "this_module.h"

#include <corbel/message_box.h>
#include <platform/resource.h>
#include <platform/winuser.h>

#include <vector>

// ---------------------------------------------------------------- the lock

void CKQPropertyLock::Lock()
{
    // Re-entry just raises the depth; locking m_mutex a second time from the same thread would
    // block forever.
    const auto me = std::this_thread::get_id();
    if (m_owner.load() == me) {
        ++m_depth;
        return;
    }
    m_mutex.lock();
    m_owner.store(me);
    m_depth = 1;
}

// A call from a thread that does not hold the lock is ignored. Nested holds only count down, and
// the mutex is freed when the outermost one ends.
void CKQPropertyLock::Unlock()
{
    if (m_owner.load() != std::this_thread::get_id())
        return;
    if (--m_depth == 0) {
        // The owner is cleared while the mutex is still held. Done afterwards, it could wipe the
        // id that the next owner has just stored.
        m_owner.store(std::thread::id());
        m_mutex.unlock();
    }
}

// Gives up all nested holds at once and returns their number for RestoreAll. After three Lock
// calls it returns 3, and RestoreAll(3) takes the mutex once and sets the depth back to 3. A
// thread without the lock gets 0, which RestoreAll ignores.
int CKQPropertyLock::ReleaseAll()
{
    if (m_owner.load() != std::this_thread::get_id())
        return 0;
    const int holds = m_depth;
    m_depth = 0;
    m_owner.store(std::thread::id());
    m_mutex.unlock();
    return holds;
}

void CKQPropertyLock::RestoreAll(int holds)
{
    if (holds <= 0)
        return;
    Lock();
    // The depth is set, not added to, so the calling thread must not hold the lock when it
    // restores.
    m_depth = holds;
}

// ---------------------------------------------------------------- the root map

KQPROPERTIES_MAP CKQBasePropertyContainer::m_PropertiesMap = {nullptr, &CKQBasePropertyContainer::m_aPropertyEntries[0],
                                                              &CKQBasePropertyContainer::m_uiStaticPropertyCount,
                                                              nullptr};
// Walks over a map have no length to go by; they stop at the first row whose kind is 0, so a table
// must end with one.
CKQPropertiesMapEntry CKQBasePropertyContainer::m_aPropertyEntries[] = {{}};
// 0xFFFFFFFF marks a map whose rows have not been counted yet; InitStaticPropertyMap replaces it.
ULONG CKQBasePropertyContainer::m_uiStaticPropertyCount = 0xFFFFFFFFu;

// ---------------------------------------------------------------- life cycle

CKQBasePropertyContainer::CKQBasePropertyContainer()
{
    KQGetParamDict(IID_IKQParamDict, reinterpret_cast<void**>(&m_pParamDict), static_cast<IKQProperties*>(this));
}

// Rebuilds the dynamic properties one value at a time through AddDynamicProperty, then copies
// default values and attribute overrides. Values that cannot be read or added are left out without
// an error.
CKQBasePropertyContainer::CKQBasePropertyContainer(const CKQBasePropertyContainer& source)
    : IKQProperties(), m_usNextDynamicId(source.m_usNextDynamicId)
{
    // The const is cast away because locking and reading values go through non-const members of
    // the source.
    auto& from = const_cast<CKQBasePropertyContainer&>(source);
    from.PropLock();
    PropLock();
    for (CKQPropertiesMapEntry* row : from.m_DynamicList) {
        GUID id{};
        IKQParamDef* rowDef = row->GetDefinition(0);
        if (!rowDef || FAILED(rowDef->GetGUID(&id)))
            continue;
        for (ULONG i = 0; i < row->GetNbValue(); ++i) {
            const CKQDynamicPropertyInfo& info = (*row->GetDynamicValues())[i];
            CKQVariant value;
            if (FAILED(from.GetEntryValue(*row, i, value)))
                continue;
            CKQPropertiesMapEntry* added = nullptr;
            ULONG index = 0xFFFFFFFFu;
            if (FAILED(AddDynamicProperty(nullptr, value.Get(), nullptr, TRUE, info.InternalGetDefinition(), &added,
                                          &index)) ||
                !added)
                continue;
            // The value is addressed by the index AddDynamicProperty returned, not by i, since
            // skipped values can make the two differ. 0xFFFF means the source value has no
            // identifier to carry over.
            if (info.GetIdentifier() != 0xFFFF)
                (*added->GetDynamicValues())[index].SetIdentifier(info.GetIdentifier());
        }
    }
    if (from.m_pDefaultValues)
        m_pDefaultValues = new (std::nothrow) CMapDefaultValue(*from.m_pDefaultValues);
    KQGetParamDict(IID_IKQParamDict, reinterpret_cast<void**>(&m_pParamDict), static_cast<IKQProperties*>(this));
    CopyAttribute(from);
    PropUnLock();
    from.PropUnLock();
    // Cleared last, so that nothing done while copying leaves the new container marked as changed.
    m_bDirty = FALSE;
}

CKQBasePropertyContainer::~CKQBasePropertyContainer()
{
    {
        // The sinks go first, so the teardown steps below no longer find them in the table.
        std::lock_guard<std::mutex> guard(m_SinkTableLock);
        m_PropertySinks.clear();
    }
    delete m_pDefaultValues;
    m_pDefaultValues = nullptr;
    DeleteAttributeMap(FALSE);
    DeleteAnimationMap(TRUE);
    FreeOutgoingConnectionData();
    RemoveAllDynamicProperties();
    ReleaseRootHierarchy();
    // A lookup cached on any thread must never answer with a row of a
    // destroyed container that a new one happens to reuse the address of.
    ClearEntryCache();
    if (m_pParamDict)
        m_pParamDict->Release();
}

// ---------------------------------------------------------------- the static map

ULONG CKQBasePropertyContainer::InitStaticPropertyMap(const KQPROPERTIES_MAP* map)
{
    if (!map)
        return 0;
    std::vector<const KQPROPERTIES_MAP*> chain;
    for (const KQPROPERTIES_MAP* m = map; m; m = m->pBaseMap)
        chain.insert(chain.begin(), m);
    ULONG total = 0;
    for (const KQPROPERTIES_MAP* m : chain) {
        if (*m->puiCount == 0xFFFFFFFFu) {
            for (const CKQPropertiesMapEntry* row = m->pEntries; row && row->GetKind() != 0; ++row)
                ++total;
            *m->puiCount = total;
        } else {
            // A map counted earlier supplies the total directly, and maps derived from it add to
            // that number.
            total = *m->puiCount;
        }
    }
    return total;
}

ULONG CKQBasePropertyContainer::GetNbStaticProperties()
{
    if (m_uiStaticPropertyCount == 0xFFFFFFFFu)
        InitStaticPropertyMap(&m_PropertiesMap);
    return m_uiStaticPropertyCount;
}

const KQPROPERTIES_MAP* CKQBasePropertyContainer::GetPropertiesMap()
{
    GetNbStaticProperties();
    return &m_PropertiesMap;
}

const KQPROPERTIES_MAP* CKQBasePropertyContainer::GetAssociatedPropertiesMap()
{
    return &m_PropertiesMap;
}

// Finds a row by id under the lock, or returns null. Only static rows are scanned here; a dynamic
// row is found only if it has already been put into m_EntryCache.
CKQPropertiesMapEntry* CKQBasePropertyContainer::GetPropertyEntry(REFGUID id, HINSTANCE*)
{
    m_Lock.Lock();
    auto it = m_EntryCache.find(id);
    CKQPropertiesMapEntry* row = it != m_EntryCache.end() ? it->second : nullptr;
    // Once the cache has as many entries as there are rows, a miss is final and the scan is
    // skipped.
    if (!row && m_EntryCache.size() < m_DynamicList.size() + GetNbStaticProperties()) {
        // The walk runs from the most derived map to its bases, and emplace keeps the first row
        // for an id, so a derived row hides a base row with the same id.
        for (const KQPROPERTIES_MAP* map = GetPropertiesMap(); map; map = map->pBaseMap)
            for (CKQPropertiesMapEntry* r = map->pEntries; r && r->GetKind() != 0; ++r) {
                GUID rowId{};
                if (IKQParamDef* def = r->GetDefinition(0); def && SUCCEEDED(def->GetGUID(&rowId)))
                    m_EntryCache.emplace(rowId, r); // an existing key stays
            }
        it = m_EntryCache.find(id);
        row = it != m_EntryCache.end() ? it->second : nullptr;
    }
    m_Lock.Unlock();
    return row;
}

namespace {

// The last lookup of this thread.
struct LastEntry {
    const CKQBasePropertyContainer* container = nullptr;
    CKQPropertiesMapEntry* row = nullptr;
};
thread_local LastEntry t_lastEntry;

// Cache generation: raised whenever a row goes away or a container dies, so
// that no thread's cached row outlives what it points at.
std::atomic<unsigned> g_entryGeneration{0};
thread_local unsigned t_entryGeneration = 0;

} // namespace

void CKQBasePropertyContainer::ClearEntryCache()
{
    // One thread cannot reach another's thread_local data, so the number is raised and each thread
    // notices the mismatch at its next lookup. m_EntryCache is not touched.
    ++g_entryGeneration;
}

CKQPropertiesMapEntry* CKQBasePropertyContainer::GetPropertyEntryEx(REFGUID id)
{
    // The generation is read before the lookup. If a row is destroyed in between, the older number
    // gets stored and the next call looks the row up again.
    const unsigned generation = g_entryGeneration.load();
    // A null row is not treated as a hit, so failed lookups are repeated each time.
    if (t_entryGeneration == generation && t_lastEntry.container == this && t_lastEntry.row) {
        IKQParamDef* def = t_lastEntry.row->GetDefinition(0);
        if (def && def->IsA(id))
            return t_lastEntry.row;
    }
    t_entryGeneration = generation;
    t_lastEntry.container = this;
    t_lastEntry.row = nullptr;
    t_lastEntry.row = GetPropertyEntry(id, nullptr);
    return t_lastEntry.row;
}

void CKQBasePropertyContainer::DestroyKQPropertiesMapEntry(CKQPropertiesMapEntry* row)
{
    if (!row)
        return;
    // This deletes the row without taking it out of m_DynamicList or m_EntryCache; that is up to
    // the caller.
    ClearEntryCache();
    delete row;
}

ULONG CKQBasePropertyContainer::GetNbStaticHierarchies()
{
    return 0;
}
const ULONG* CKQBasePropertyContainer::GetStaticHierarchyTable()
{
    return nullptr;
}

HRESULT CKQBasePropertyContainer::SetDirtyState(BOOL dirty)
{
    m_bDirty = dirty;
    return S_OK;
}

void CKQBasePropertyContainer::PropLock()
{
    m_Lock.Lock();
}
void CKQBasePropertyContainer::PropUnLock()
{
    m_Lock.Unlock();
}
int CKQBasePropertyContainer::PropReleaseLocks()
{
    return m_Lock.ReleaseAll();
}
void CKQBasePropertyContainer::PropRestoreLocks(int holds)
{
    m_Lock.RestoreAll(holds);
}

// ---------------------------------------------------------------- names and the rest of IKQProperties

namespace {

HRESULT LoadOwnString(UINT id, wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    // A zero size has to be refused, because LoadStringW would take it as a request for a pointer
    // to the resource itself.
    if (size == 0)
        return E_INVALIDARG;
    buffer[0] = L'\0';
    // The Windows call takes an int, so larger sizes are capped to stay positive.
    const int capacity = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(size);
    return LoadStringW(corbel::ThisModule(), id, buffer, capacity) > 0 ? S_OK : E_FAIL;
}

} // namespace

STDMETHODIMP CKQBasePropertyContainer::GetShortName(wchar_t* buffer, ULONG size)
{
    return LoadOwnString(1, buffer, size);
}

STDMETHODIMP CKQBasePropertyContainer::GetLongName(wchar_t* buffer, ULONG size)
{
    return LoadOwnString(2, buffer, size);
}

STDMETHODIMP CKQBasePropertyContainer::GetThumbnail(HBITMAP* out)
{
    if (!out)
        return E_POINTER;
    // The module carries no bitmap resources.
    *out = nullptr;
    return E_FAIL;
}

STDMETHODIMP CKQBasePropertyContainer::About(HWND)
{
    KQMessageBox(L"This is CKQBasePropertyContainer Property", L"CKQBasePropertyContainer", MB_OK);
    return S_OK;
}

// ---------------------------------------------------------------- the COM object

IUnknown* CKQBasePropertyContainer::FaceOf(REFIID riid)
{
    if (riid == IID_IKQProperties)
        return static_cast<IKQProperties*>(this);
    if (riid == IID_IKQPresetPersistStream || riid == IID_IPersistStream || riid == IID_IPersist)
        return static_cast<IKQPresetPersistStream*>(this);
    if (riid == IID_IKQAnimation)
        return static_cast<IKQAnimation*>(this);
    if (riid == IID_IKQVariableNotifySink2)
        return static_cast<IKQVariableNotifySink2*>(this);
    if (riid == IID_IKQComponentHierarchy)
        return static_cast<IKQComponentHierarchy*>(this);
    if (riid == IID_IKQPropComponent)
        return static_cast<IKQPropComponent*>(this);
    if (riid == IID_IKQEditBrace)
        return static_cast<IKQEditBrace*>(this);
    return nullptr;
}

void CKQPropertyContainer::CObject::OnFinalRelease()
{
    // The COM object is a member of the owner it deletes, so it destroys itself here and nothing
    // may follow.
    delete m_pOwner;
}

CKQPropertyContainer::CKQPropertyContainer() = default;

// The copy gets its own COM object and does not take over the source's reference count.
CKQPropertyContainer::CKQPropertyContainer(const CKQPropertyContainer& source)
    : CKQBasePropertyContainer(source), m_COMObject(this)
{
}

CKQPropertyContainer::~CKQPropertyContainer() = default;

STDMETHODIMP CKQPropertyContainer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // COM requires the same IUnknown pointer on every query, so it is fixed to the IKQProperties
    // base.
    if (riid == IID_IUnknown)
        *ppv = static_cast<IKQProperties*>(this);
    else if (!(*ppv = FaceOf(riid)))
        return m_COMObject.QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQPropertyContainer::AddRef()
{
    return m_COMObject.AddRef();
}
STDMETHODIMP_(ULONG) CKQPropertyContainer::Release()
{
    return m_COMObject.Release();
}

CKQNestedPropertyContainer::CKQNestedPropertyContainer(CKQCOMObject* outer) : m_pOuter(outer)
{
}

CKQNestedPropertyContainer::CKQNestedPropertyContainer(const CKQPropertyContainer& source, CKQCOMObject* outer)
    : CKQBasePropertyContainer(source), m_pOuter(outer)
{
}

STDMETHODIMP CKQNestedPropertyContainer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IID_IUnknown is not known to FaceOf, so it goes to the outer object, which makes both share
    // one identity.
    if (!(*ppv = FaceOf(riid)))
        return m_pOuter ? m_pOuter->QueryInterface(riid, ppv) : E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQNestedPropertyContainer::AddRef()
{
    // Without an outer object nothing is counted and the constant 1 is returned; references then
    // do not control the lifetime.
    return m_pOuter ? m_pOuter->AddRef() : 1;
}
STDMETHODIMP_(ULONG) CKQNestedPropertyContainer::Release()
{
    return m_pOuter ? m_pOuter->Release() : 1;
}
