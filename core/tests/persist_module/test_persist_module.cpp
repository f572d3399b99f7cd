// A server module for the persistence tests: objects that save themselves,
// created by class identifier when an object entry is read back; and a
// stand-in of the current-properties manager that keeps named values.
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/persistence.h>

#include <kestral/com_registration.h>

#include <platform/module.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "../curve_double.h"
#include "persist_module_ids.h"

namespace {

// Counts the living Counter and CurrentProperties objects. It decides whether the module may be
// unloaded, and the tests can read it to find leaked references.
std::atomic<int> g_live{0};

// Saves a single number, in a normal and a preset form. The broken variant differs in its class
// identifier and in a Load that fails, which lets a test see how a reader copes with a failing
// object.
class Counter final : public IKQPresetPersistStream {
public:
    explicit Counter(bool broken) : m_broken(broken) { ++g_live; }
    ~Counter() { --g_live; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPersist && riid != IID_IPersistStream &&
            riid != IID_IKQPresetPersistStream)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQPresetPersistStream*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = m_broken ? CLSID_TestBroken : CLSID_TestCounter;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override
    {
        // Fails before touching the stream, so none of the object's data has been consumed when
        // the caller gets the error.
        if (m_broken)
            return E_UNEXPECTED;
        CKQStreamHelper h(stream);
        return h.GetInt32(&m_value);
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        CKQStreamHelper h(stream);
        return h.PutInt32(m_value);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override
    {
        // Must match Save, which writes one 32-bit number.
        size->QuadPart = 4;
        return S_OK;
    }
    STDMETHODIMP IsPresetDirty() override { return S_FALSE; }
    // The preset form carries the flags it was given after the number.
    STDMETHODIMP LoadPreset(IStream* stream, ULONG) override
    {
        CKQStreamHelper h(stream);
        // The flags are read only to move the stream past them; their value is not kept.
        ULONG flags = 0;
        h.GetInt32(&m_value);
        return h.GetUInt32(&flags);
    }
    STDMETHODIMP SavePreset(IStream* stream, BOOL, ULONG flags) override
    {
        CKQStreamHelper h(stream);
        h.PutInt32(m_value);
        return h.PutUInt32(flags);
    }
    STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER* size) override
    {
        // Four bytes for the number and four for the flags that SavePreset writes after it.
        size->QuadPart = 8;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    LONG m_value = 0;
    bool m_broken;
};

// Named values kept in memory and saved as a count and (name, VARIANT) pairs.
class CurrentProperties final : public IKqCurrentProperties, public IPersistStream, public IKQGeneric {
public:
    CurrentProperties() { ++g_live; }
    ~CurrentProperties()
    {
        // The map stores plain VARIANT structures, which do not free strings or objects by
        // themselves, so each has to be cleared here.
        for (auto& [name, value] : m_values)
            VariantClear(&value);
        --g_live;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // The class inherits IUnknown along three paths. COM compares objects by their IUnknown
        // pointer, so that request must be answered with the same base each time.
        if (riid == IID_IUnknown || riid == IID_IKqCurrentProperties)
            *ppv = static_cast<IKqCurrentProperties*>(this);
        else if (riid == IID_IPersist || riid == IID_IPersistStream)
            *ppv = static_cast<IPersistStream*>(this);
        else if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        // A new name gets a zeroed slot, which is VT_EMPTY. That matters because VariantCopy first
        // clears its target and would otherwise free garbage; for a known name it frees the old
        // value.
        VARIANT& slot = m_values[name];
        return VariantCopy(&slot, value);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        // An unknown name therefore returns S_FALSE with an empty value. A known one is copied
        // under the lock, and the caller has to clear the copy.
        VariantInit(value);
        std::lock_guard lock(m_lock);
        auto it = m_values.find(name);
        return it == m_values.end() ? S_FALSE : VariantCopy(value, &it->second);
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = CLSID_KQCurrentProperties;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_OK; }
    // Adds to the values already present and overwrites those with the same name. It does not take
    // the lock itself, because SetValue does so for each value and std::mutex cannot be locked
    // twice by one thread.
    STDMETHODIMP Load(IStream* stream) override
    {
        KQStreamHelper h(stream);
        ULONG count = 0;
        HRESULT hr = h.GetULong(&count);
        // Stops at the first result other than S_OK; the values read up to then stay in the map.
        for (ULONG i = 0; i < count && hr == S_OK; ++i) {
            CString name;
            VARIANT value;
            hr = h.GetCString(name);
            if (hr == S_OK)
                hr = h.GetVariant(&value);
            if (hr == S_OK) {
                hr = SetValue(name.c_str(), &value);
                // SetValue stored a copy, so the value read from the stream has to be freed here
                // whether or not storing it worked.
                VariantClear(&value);
            }
        }
        return hr;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        KQStreamHelper h(stream);
        // Held for the whole save, so the count written first cannot differ from the number of
        // pairs that follow. The map is sorted by name, which makes the order of the pairs
        // independent of the order in which they were set.
        std::lock_guard lock(m_lock);
        h.PutULong(static_cast<ULONG>(m_values.size()));
        for (auto& [name, value] : m_values) {
            h.PutCString(CString(name));
            HRESULT hr = h.PutVariant(&value);
            if (FAILED(hr))
                return hr;
        }
        // Results of the other writes are not checked one by one; the helper's status is returned
        // for them at the end.
        return h.GetStatus();
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override
    {
        size->QuadPart = 0;
        return E_NOTIMPL;
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::map<std::wstring, VARIANT> m_values;
};

// One factory exists per class, as a static object that is never deleted. AddRef and Release
// therefore return fixed numbers, and QueryInterface hands out the pointer without counting.
class Factory final : public IClassFactory {
public:
    explicit Factory(const GUID& clsid) : m_clsid(clsid) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // CurrentProperties has several IUnknown bases, so the cast names the one to use. Any
        // class other than that one gets a Counter, which is broken only for CLSID_TestBroken.
        IUnknown* object =
            m_clsid == CLSID_KQCurrentProperties
                ? static_cast<IUnknown*>(static_cast<IKqCurrentProperties*>(new (std::nothrow) CurrentProperties))
                : static_cast<IUnknown*>(new (std::nothrow) Counter(m_clsid == CLSID_TestBroken));
        // The test curve also stands in for the animation module's curve class.
        if (m_clsid == corbel_test::CLSID_TestCurve || m_clsid == CLSID_KQVarDoubleToDouble) {
            object->Release();
            object = (new (std::nothrow) corbel_test::TestCurve)->Unknown();
        }
        if (!object)
            return E_OUTOFMEMORY;
        // A successful QueryInterface takes its own reference, so the one from creation is dropped
        // either way. If the interface is not supported, that Release destroys the object.
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    // A reference and not a copy, so the identifier passed in must live as long as the factory;
    // the ones used below are constants.
    const GUID& m_clsid;
};

// Runs parallel to g_factories: the index found here picks the factory there, so both lists need
// the same classes in the same order. DllRegisterServer registers exactly these.
const GUID* const kClasses[] = {&CLSID_TestCounter, &CLSID_TestBroken, &CLSID_KQCurrentProperties,
                                &corbel_test::CLSID_TestCurve, &CLSID_KQVarDoubleToDouble};
Factory g_factories[] = {Factory(CLSID_TestCounter), Factory(CLSID_TestBroken), Factory(CLSID_KQCurrentProperties),
                         Factory(corbel_test::CLSID_TestCurve), Factory(CLSID_KQVarDoubleToDouble)};

// Finds the module that contains g_live, which is this one. DllRegisterServer gives the handle
// back with FreeLibrary, so a caller has to treat it as its own.
HMODULE self()
{
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&g_live));
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The factory itself checks the requested interface, so a known class with a wrong interface
    // gives E_NOINTERFACE and only an unknown class gives CLASS_E_CLASSNOTAVAILABLE.
    for (std::size_t i = 0; i < std::size(kClasses); ++i)
        if (*kClasses[i] == clsid)
            return g_factories[i].QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // The static factories are not part of the count, so a client that holds only a factory does
    // not keep the module loaded.
    return g_live == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    HMODULE module = self();
    HRESULT hr = S_OK;
    // After a failure the remaining classes are skipped and the first error is returned. Classes
    // registered before it stay registered.
    for (const GUID* clsid : kClasses)
        if (SUCCEEDED(hr))
            hr = KSRegisterCOMObject(*clsid, module, nullptr);
    // Comes after the loop because each registration uses the handle.
    FreeLibrary(module);
    return hr;
}

// Has C linkage, so a test that loads the module can look the function up by its plain name.
extern "C" int corbel_test_live_persist_objects()
{
    return g_live;
}
