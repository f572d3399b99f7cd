// The host's server entries: the class objects of the host and of the
// JavaScript engine, and their registration (the engine as a script-parsing
// engine named "JavaScript" for ".js" files).
#include "script_host.h"

#include <kestral/com_registration.h>
#include <kestral/family_version.h>

#include <platform/active_script.h>
#include <platform/class_factory.h>
#include <platform/guid.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/simple_object.h>

#include <new>
#include <string>

KQ_FAMILY_VERSION_BLOCK(L"Script host")

namespace scripthost {

std::atomic<LONG>& ModuleLock()
{
    // A local static is set up on the first call, so the counter is ready for whichever object or
    // factory asks first.
    static std::atomic<LONG> count{0};
    return count;
}

namespace {

// The engine object names the language: the host runs its scripts; the object
// itself only takes part in the engine lookup (it can be created, asked for
// its parser and closed).
class CJavaScriptEngine final : public platform::RefCounted<IActiveScript, IActiveScriptParse32> {
public:
    CJavaScriptEngine() { ++ModuleLock(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return platform::AnswerFaces(riid, ppv,
                                     {{IID_IActiveScript, static_cast<IActiveScript*>(this)},
                                      {IID_IActiveScriptParse32, static_cast<IActiveScriptParse32*>(this)}});
    }
    STDMETHODIMP SetScriptSite(IUnknown* site) override
    {
        if (!site)
            return E_POINTER;
        // A site can be set once; another is refused until Close has dropped the first.
        if (m_site)
            return E_UNEXPECTED;
        m_site = site;
        // This reference is given back in Close.
        m_site->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetScriptSite(REFIID riid, void** site) override
    {
        if (!site)
            return E_POINTER;
        *site = nullptr;
        // Without a site the answer is S_FALSE, a success code, with a null pointer; callers have
        // to look at the pointer.
        return m_site ? m_site->QueryInterface(riid, site) : S_FALSE;
    }
    STDMETHODIMP SetScriptState(DWORD state) override
    {
        // The state is only remembered for GetScriptState; no change of state starts or stops
        // anything here.
        m_state = state;
        return S_OK;
    }
    STDMETHODIMP GetScriptState(DWORD* state) override
    {
        if (!state)
            return E_POINTER;
        *state = m_state;
        return S_OK;
    }
    STDMETHODIMP Close() override
    {
        // Close can run more than once, since the destructor calls it too. Clearing the pointer
        // below keeps the site from being released twice.
        if (m_site)
            m_site->Release();
        m_site = nullptr;
        m_state = kClosed;
        return S_OK;
    }
    STDMETHODIMP InitNew() override { return S_OK; }

private:
    static constexpr DWORD kClosed = 4;
    ~CJavaScriptEngine() override
    {
        Close();
        // The count goes down last, after the site is released, because at zero the module may be
        // unloaded.
        --ModuleLock();
    }

    IUnknown* m_site = nullptr;
    DWORD m_state = 0;
};

// Makes objects of class T for DllGetClassObject. Interface names the base through which the new
// object is passed on, such as IKQScriptHost for CScriptHost.
template <class T, class Interface>
class CFactory final : public platform::ClassFactory<CFactory<T, Interface>, platform::FactoryCount::OwnLocking> {
public:
    CFactory() : platform::ClassFactory<CFactory, platform::FactoryCount::OwnLocking>(&ModuleLock()) {}
    HRESULT Make(IUnknown*, REFIID riid, void** ppv)
    {
        T* object = new (std::nothrow) T();
        if (!object)
            return E_OUTOFMEMORY;
        return this->HandOut(static_cast<Interface*>(object), riid, ppv);
    }
};

HINSTANCE Instance()
{
    // The address of this very function identifies the module, whatever name or path it was loaded
    // from.
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&Instance));
    if (self)
        FreeLibrary(self); // the handle names the module; the reference is not kept
    return static_cast<HINSTANCE>(self);
}

constexpr const wchar_t* kProgId = L"JavaScript";
constexpr const wchar_t* kFileType = L"JSFile";

// Creates the key, or opens it if it exists, and writes its unnamed default value. Missing parent
// keys are created along the way.
LSTATUS WriteDefault(const std::wstring& key, const std::wstring& value)
{
    HKEY handle = nullptr;
    LSTATUS rc =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size is in bytes and includes the terminating null: "JSFile" has 6 characters and is
    // written as 7.
    rc = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return rc;
}

} // namespace

} // namespace scripthost

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    using namespace scripthost;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_KQScriptHost)
        factory = new (std::nothrow) CFactory<CScriptHost, IKQScriptHost>();
    else if (clsid == CLSID_KQJavaScriptEngine)
        factory = new (std::nothrow) CFactory<CJavaScriptEngine, IActiveScript>();
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!factory)
        return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    // The factory starts with one reference, held here, and a successful query adds the caller's.
    // Releasing ours leaves the caller as the owner, or destroys the factory if the interface was
    // refused.
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    // The counter covers objects from both source files, since the host and its dispatch objects
    // raise it too.
    return scripthost::ModuleLock().load() == 0 ? S_OK : S_FALSE;
}

// Registers the two classes first and then the names that lead to the engine. The first failure
// ends the work and is returned; entries written before it stay.
STDAPI DllRegisterServer()
{
    using namespace scripthost;
    HINSTANCE module = Instance();
    HRESULT hr = KSRegisterCOMObject(CLSID_KQScriptHost, module, L"KQ Script Host");
    if (SUCCEEDED(hr))
        hr = KSRegisterCOMObject(CLSID_KQJavaScriptEngine, module, kProgId);
    if (FAILED(hr))
        return hr;
    const std::wstring engineKey = L"CLSID\\" + platform::GuidToString(CLSID_KQJavaScriptEngine);
    const std::wstring engineId = platform::GuidToString(CLSID_KQJavaScriptEngine);
    // The entries form a chain: ".js" names "JSFile", whose ScriptEngine key names "JavaScript",
    // whose CLSID key holds the engine's identifier. The category key has an empty value because
    // its presence alone is the mark.
    const std::pair<std::wstring, std::wstring> keys[] = {
        {engineKey + L"\\Implemented Categories\\" + platform::GuidToString(CATID_ActiveScriptParse), L""},
        {engineKey + L"\\ProgID", kProgId},
        {kProgId, L"JavaScript Language"},
        {std::wstring(kProgId) + L"\\CLSID", engineId},
        {L".js", kFileType},
        {kFileType, L"JavaScript File"},
        {std::wstring(kFileType) + L"\\ScriptEngine", kProgId},
    };
    for (const auto& [key, value] : keys)
        if (LSTATUS rc = WriteDefault(key, value); rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    using namespace scripthost;
    HRESULT result = KSUnregisterCOMObject(CLSID_KQScriptHost);
    // Both classes are unregistered even if the first one fails; a failure of the host is the one
    // reported.
    HRESULT engine = KSUnregisterCOMObject(CLSID_KQJavaScriptEngine);
    if (SUCCEEDED(result))
        result = engine;
    // Another installation may still list the engine: its names then stay.
    if (engine == S_OK) {
        // The results are not looked at, so a name that is already gone does not make the call
        // fail.
        for (const wchar_t* key : {kProgId, kFileType, L".js"})
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    }
    return result;
}
