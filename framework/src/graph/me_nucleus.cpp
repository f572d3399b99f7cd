// The nucleus operator and the module's class object for it: the default
// media-engine container class that timelines and tracks create by class.
#include <pendra/me_oper.h>
#include <pendra/module.h>

#include <corbel/class_factory.h>
#include <kestral/com_registration.h>

namespace {

// Passed by address to each class factory; while it is not zero, DllCanUnloadNow keeps the module
// loaded.
LONG g_serverLocks = 0;

constexpr wchar_t kNucleusName[] = L"KQ.MENucleus";

using CNucleusFactory = CKqClassFactory<CTLNucleusOper, 0, 0>;

} // namespace

STDMETHODIMP CTLNucleusOper::GetClassID(CLSID* id)
{
    // Gives the same class id that DllGetClassObject accepts, so a stored id leads back to this
    // class.
    if (!id)
        return E_POINTER;
    *id = CLSID_MEContainerDefault;
    return S_OK;
}

HRESULT CTLNucleusOper::OnSetDuration(double)
{
    // The value is ignored, and S_FALSE still passes a FAILED test.
    return S_FALSE;
}

HRESULT CTLNucleusOper::OnSetWindowTime(tagKQTIMESPAN*)
{
    return S_FALSE;
}

HRESULT CTLNucleusOper::OnGetWindowTime(tagKQTIMESPAN* window)
{
    // As OnSetWindowTime stores nothing, the window is always the rendering time.
    return OnGetRenderingTime(window);
}

HRESULT CTLNucleusOper::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CTLNucleusOper>(riid, out);
}

HRESULT CTLNucleusOper::OnSave(IStream* stream, BOOL)
{
    // OnLoad must use the same chunk id to read this back.
    return SaveBaseChunk(stream, ME_CHUNK_NUCLEUS);
}

HRESULT CTLNucleusOper::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The base must be initialized before the chunk is read into it.
    HRESULT hr = MEOper::OnInitialize(nullptr);
    if (FAILED(hr))
        return hr;
    return LoadBaseChunk(stream, ME_CHUNK_NUCLEUS);
}

HRESULT CTLNucleusOper::CreateInstance(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* nucleus = new (std::nothrow) CTLNucleusOper;
    if (!nucleus)
        return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference and Release drops the creator's, so an
    // unsupported interface also frees the object.
    HRESULT hr = nucleus->QueryInterface(riid, out);
    nucleus->Release();
    return hr;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_MEContainerDefault)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CNucleusFactory(&g_serverLocks);
    if (!factory)
        return E_OUTOFMEMORY;
    // Same reference pattern as in CreateInstance.
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    // Both must hold: no server locks, and MFC reporting no live OLE objects.
    return std::atomic_ref<LONG>(g_serverLocks).load() == 0 && AfxOleCanExitApp() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return KSRegisterCOMObject(CLSID_MEContainerDefault, PendraGetInstance(), kNucleusName);
}

STDAPI DllUnregisterServer()
{
    return KSUnregisterCOMObject(CLSID_MEContainerDefault);
}
