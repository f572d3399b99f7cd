// A parameter dictionary for the tests: the real one is the content module's.
// It builds definitions from descriptions by class and keeps shared ones.
#pragma once

#include <corbel/param_dict.h>

#include <atomic>
#include <map>

namespace corbel_test {

// Starts with one reference, owned by whoever created it, and deletes itself when the last one
// goes. The destructor is protected, so it has to be made with new and ended through Release.
class ParamDictDouble : public IKQParamDict {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQParamDict)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQParamDict*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because the object, and refs with it, is gone after the
        // delete.
        LONG n = --refs;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    STDMETHODIMP FindParamDef(REFGUID id, IKQParamDef** out) override
    {
        *out = nullptr;
        // A definition that is found gets a reference for the caller, who must release it; a miss
        // leaves the output null.
        auto it = shared.find(id);
        if (it == shared.end())
            return DISP_E_MEMBERNOTFOUND;
        (*out = it->second)->AddRef();
        return S_OK;
    }
    STDMETHODIMP ShareParamDef(REFGUID, IKQParamDef**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateParamDef(REFCLSID classId, IKQParamDef** out, const QKQDefinition* d) override
    {
        if (!out || !d)
            return E_POINTER;
        // Counts each call with good arguments, including those that then fail or return a shared
        // definition already kept.
        ++creations;
        if (failCreation)
            return E_OUTOFMEMORY;
        lastClass = classId;
        // The first shared definition for an identifier wins; the rest of a later description is
        // ignored.
        if (d->bShareable && SUCCEEDED(FindParamDef(d->guid, out)))
            return S_OK;
        // The class alone decides: the bounded class makes a double definition whatever d->vt
        // says, and any other class a plain one.
        IKQParamDef* def = classId == CLSID_KQParamDefBounded
                               ? static_cast<IKQParamDef*>(new CKQParamDefBoundedDouble(d))
                               : new CKQParamDef(d);
        // The map and the caller each need a reference, and the new object comes with only one.
        if (d->bShareable) {
            def->AddRef();
            shared[d->guid] = def;
        }
        *out = def;
        return S_OK;
    }
    STDMETHODIMP BeginLoad() override { return S_OK; }
    STDMETHODIMP EndLoad() override { return S_OK; }
    STDMETHODIMP BeginSave() override { return S_OK; }
    STDMETHODIMP EndSave() override { return S_OK; }
    // A definition's own stream form; a shared one read back is the one kept.
    STDMETHODIMP LoadParamDef(IStream* stream, IKQParamDef** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* def = new CKQParamDef;
        HRESULT hr = def->Load(stream);
        GUID id{};
        // If a shared definition is already kept, the one just read is dropped for it. If not, the
        // new one is returned but not added to the map.
        if (SUCCEEDED(hr) && SUCCEEDED(def->GetGUID(&id)) && def->IsShareable() && SUCCEEDED(FindParamDef(id, out))) {
            def->Release();
            return S_OK;
        }
        if (FAILED(hr)) {
            def->Release();
            return hr;
        }
        *out = def;
        return S_OK;
    }
    STDMETHODIMP SaveParamDef(IStream* stream, IKQParamDef* def) override
    {
        IPersistStream* persist = nullptr;
        if (!def || FAILED(def->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
            return E_INVALIDARG;
        HRESULT hr = persist->Save(stream, FALSE);
        persist->Release();
        return hr;
    }
    STDMETHODIMP GetStreamContext(IStream*, BOOL, KQParamDictContext**) override { return E_NOTIMPL; }
    STDMETHODIMP ClearStreamContexts() override { return S_OK; }

    std::atomic<LONG> refs{1};
    int creations = 0;
    bool failCreation = false;
    GUID lastClass{};
    // Holds one reference per entry, given back in the destructor. GUID has no ordering of its
    // own, hence the comparer.
    std::map<GUID, IKQParamDef*, CKQCompareGUID> shared;

protected:
    virtual ~ParamDictDouble()
    {
        for (auto& entry : shared)
            entry.second->Release();
    }
};

// Pushes a fresh dictionary for the length of a scope.
struct ScopedParamDict {
    // After the Release only the stack's reference is left, so dict is valid until the destructor
    // pops it.
    ScopedParamDict() : dict(new ParamDictDouble)
    {
        KQPushParamDict(dict);
        dict->Release();
    }
    // Removes whatever is on top, so anything pushed inside the scope has to be popped before it
    // ends.
    ~ScopedParamDict() { KQPopParamDict(); }
    ParamDictDouble* dict;
};

} // namespace corbel_test
