// The server's object framework: objects, faces and class factories.
#include <ovt/cfx.h>

#include <platform/inproc.h>

namespace {

// Raised and lowered by CCfxObject's constructor and destructor; both counters are also handed to
// each class factory's base. They are atomic because objects may come and go on several threads.
std::atomic<LONG> g_liveObjects{0};
std::atomic<LONG> g_serverLocks{0};
// Built while the module loads, read only afterwards.
CCfxClassFactory* g_factories = nullptr;

} // namespace

LONG CfxGetLiveObjectCount()
{
    return g_liveObjects.load();
}

LONG CfxGetServerLockCount()
{
    return g_serverLocks.load();
}

// Counting in the base constructor and destructor covers every derived object, including one
// deleted after a failed query in Make.
CCfxObject::CCfxObject()
{
    ++g_liveObjects;
}

CCfxObject::~CCfxObject()
{
    --g_liveObjects;
}

// The base answers to IUnknown alone, with the object's own non-delegating unknown. Other
// identifiers clear the output and give E_NOINTERFACE.
HRESULT CCfxObject::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown) {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = GetNonDelegatingUnknown();
        NonDelegatingAddRef();
        return S_OK;
    }
    if (ppv)
        *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CCfxObject::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++m_refCount);
}

ULONG CCfxObject::NonDelegatingRelease()
{
    // The count is kept in a local because the member no longer exists once the object has deleted
    // itself.
    const LONG count = --m_refCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// Without aggregation the public calls go straight to the object's own counting; CCfxAggObject
// redirects the same three to its controlling unknown.
HRESULT CCfxObject::QueryInterface(REFIID riid, void** ppv)
{
    return NonDelegatingQueryInterface(riid, ppv);
}

ULONG CCfxObject::AddRef()
{
    return NonDelegatingAddRef();
}

ULONG CCfxObject::Release()
{
    return NonDelegatingRelease();
}

IUnknown* CCfxObject::GetControllingUnknown()
{
    return GetNonDelegatingUnknown();
}

// The outer unknown is stored without a reference: it owns this object, and counting it would keep
// both alive for ever. Without an outer the object controls itself, so the forwarding calls need
// no null test.
CCfxAggObject::CCfxAggObject(IUnknown* outer) : m_outer(outer ? outer : GetNonDelegatingUnknown())
{
}

HRESULT CCfxAggObject::QueryInterface(REFIID riid, void** ppv)
{
    return m_outer->QueryInterface(riid, ppv);
}

ULONG CCfxAggObject::AddRef()
{
    return m_outer->AddRef();
}

ULONG CCfxAggObject::Release()
{
    return m_outer->Release();
}

IUnknown* CCfxAggObject::GetControllingUnknown()
{
    return m_outer;
}

// An embedded interface has no count or identity of its own. Queries and references go to the
// owner, which therefore lives as long as any face is held.
HRESULT CCfxEmbeddedInterface::QueryInterface(REFIID riid, void** ppv)
{
    return m_owner->QueryInterface(riid, ppv);
}

ULONG CCfxEmbeddedInterface::AddRef()
{
    return m_owner->AddRef();
}

ULONG CCfxEmbeddedInterface::Release()
{
    return m_owner->Release();
}

HRESULT CfxHandOutFace(CCfxEmbeddedInterface& face, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = face.GetInterface();
    // The reference is taken through the interface handed out, so it lands on the object that the
    // caller's Release will reach.
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

// Each factory puts itself at the head of the global list. For two factories with the same class
// identifier, the one built later is found first.
CCfxClassFactory::CCfxClassFactory(CfxCreateFunction create, const CLSID* clsid)
    : ClassFactory(&g_serverLocks, &g_liveObjects), m_create(create), m_clsid(clsid), m_next(g_factories)
{
    g_factories = this;
}

HRESULT CCfxClassFactory::Make(IUnknown* outer, REFIID riid, void** ppv)
{
    if (ppv)
        *ppv = nullptr;
    if (!m_create)
        return CLASS_E_CLASSNOTAVAILABLE;
    // An aggregated object handed out through any other interface would hold
    // no reference of its own and could never be freed.
    if (outer && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    CCfxObject* object = m_create(outer);
    if (!object)
        return E_OUTOFMEMORY;
    // The non-delegating query is used because, under an outer object, the ordinary one would ask
    // the outer instead of the new object.
    const HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
    // A failed query hands out no reference, so no later Release could free the object; it is
    // deleted directly.
    if (FAILED(hr))
        delete object;
    return hr;
}

CCfxClassFactory* CfxFindClassFactory(REFCLSID clsid)
{
    for (CCfxClassFactory* factory = g_factories; factory; factory = factory->GetNext())
        if (factory->GetClassID() == clsid)
            return factory;
    return nullptr;
}

// Factories in this module's list are tried first; a class not found there goes to COM as an
// in-process server.
HRESULT CfxCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (CCfxClassFactory* factory = CfxFindClassFactory(clsid))
        return factory->CreateInstance(outer, riid, ppv);
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, riid, ppv);
}
