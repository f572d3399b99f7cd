// The parameter dictionary: one shared definition per identifier for the
// definitions marked shareable, definitions built from their descriptions,
// and definitions stored in streams in full once and by reference after that.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/param_dict.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// What one stream's loads or saves have numbered so far.
struct KQParamDictContext {
    // Made when the count goes from 0 to 1, dropped when it returns to 0.
    std::unique_ptr<std::map<GUID, USHORT, CKQCompareGUID>> saveTable;
    std::unique_ptr<std::map<USHORT, GUID>> loadTable;
    // The shareable definitions written in full through this context.
    std::unique_ptr<std::set<GUID, CKQCompareGUID>> written;
    LONG loadCount = 0;
    LONG saveCount = 0;
};

namespace dovrik {

class CKQParamDict : public IKQParamDict, public IKQParamDictEx, public IKQGeneric {
public:
    CKQParamDict() = default;
    virtual ~CKQParamDict();
    CKQParamDict(const CKQParamDict&) = delete;
    CKQParamDict& operator=(const CKQParamDict&) = delete;

    // IKQParamDict
    STDMETHODIMP ShareParamDef(REFGUID id, IKQParamDef** definition) override;
    STDMETHODIMP FindParamDef(REFGUID id, IKQParamDef** out) override;
    STDMETHODIMP CreateParamDef(REFCLSID classId, IKQParamDef** out, const QKQDefinition* description) override;
    STDMETHODIMP BeginLoad() override;
    STDMETHODIMP LoadParamDef(IStream* stream, IKQParamDef** out) override;
    STDMETHODIMP EndLoad() override;
    STDMETHODIMP BeginSave() override;
    STDMETHODIMP SaveParamDef(IStream* stream, IKQParamDef* definition) override;
    STDMETHODIMP EndSave() override;
    STDMETHODIMP GetStreamContext(IStream* stream, BOOL forLoad, KQParamDictContext** context) override;
    STDMETHODIMP ClearStreamContexts() override;

    // IKQParamDictEx
    STDMETHODIMP BeginLoad(ULONG_PTR key) override;
    STDMETHODIMP EndLoad(ULONG_PTR key) override;
    STDMETHODIMP BeginSave(ULONG_PTR key) override;
    STDMETHODIMP EndSave(ULONG_PTR key) override;

    // IKQGeneric: the dictionary becomes the process's current one.
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    // The interfaces the dictionary answers; IUnknown belongs to its object form.
    HRESULT QueryFace(REFIID riid, void** ppv);

private:
    static void Begin(KQParamDictContext& context, bool load);
    static void End(KQParamDictContext& context, bool load);
    HRESULT BeginKeyed(ULONG_PTR key, bool load);
    HRESULT EndKeyed(ULONG_PTR key, bool load);
    // The context a load or save of the stream uses, begun; ended by EndUse.
    KQParamDictContext* UseContext(IStream* stream, bool load, ULONG_PTR* key);
    void EndUse(ULONG_PTR key, bool load);
    HRESULT AddShared(IKQParamDef* definition);

    std::map<GUID, IKQParamDef*, CKQCompareGUID> m_definitions;
    std::mutex m_lock;
    KQParamDictContext m_default;
    std::map<ULONG_PTR, KQParamDictContext> m_keyed;
    // Contexts are per stream, but the table of them is shared.
    std::mutex m_contextLock;
};

// The dictionary as a stand-alone object or inside an outer object: the
// contained part forwards IUnknown to its controlling unknown, which is the
// outer object when there is one and the object form itself otherwise.
class CComContainedObject final : public CKQParamDict {
public:
    explicit CComContainedObject(IUnknown* controlling) : m_controlling(controlling) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_controlling->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_controlling->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_controlling->Release(); }
    void SetControlling(IUnknown* controlling) { m_controlling = controlling; }

private:
    IUnknown* m_controlling;
};

class CComAggObject final : public platform::RefCounted<IUnknown> {
public:
    CComAggObject();
    ~CComAggObject() override;
    CComAggObject(const CComAggObject&) = delete;
    CComAggObject& operator=(const CComAggObject&) = delete;

    // Answers IUnknown itself and everything else through the dictionary.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // Null makes the dictionary stand alone.
    HRESULT SetOuterUnknown(IUnknown* outer);

private:
    CComContainedObject m_contained;
    BOOL m_moduleLocked;
};

} // namespace dovrik
