// A component class for the container tests: a derived property map over a
// base map, with members of every stored kind, and a recording sink.
#pragma once

#include "param_dict_double.h"

#include <corbel/property_container.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corbel_test {

// Only the first field depends on n, which lets RecordingSink::Note turn an identifier back into
// its number by subtraction.
constexpr GUID PropId(ULONG n)
{
    return GUID{0x7E570000u + n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// A plain definition of an effect's property.
inline IKQParamDef* EffectDef(REFGUID id, VARTYPE vt, WORD caps)
{
    // Zeroed first, so that the fields not set here are null or 0 when the definition is built.
    QKQDefinition d{};
    d.guid = id;
    d.usCapabilities = caps;
    d.vt = vt;
    d.pszShortName = L"S";
    d.pszLongName = L"Long";
    return new CKQParamDef(&d);
}

inline const GUID kGain = PropId(1);    // double, shared definition, persistable
inline const GUID kCount = PropId(2);   // long, strict type
inline const GUID kHide = PropId(3);    // in both maps: the derived row answers
inline const GUID kOn = PropId(4);      // bool, no conversion
inline const GUID kName = PropId(5);    // BSTR, persistable
inline const GUID kBlob = PropId(6);    // 8-byte blob
inline const GUID kClsid = PropId(7);   // CLSID
inline const GUID kInner = PropId(8);   // double behind a pointer
inline const GUID kQuiet = PropId(9);   // double without notifications
inline const GUID kOwn = PropId(10);    // long, the container's own definition
inline const GUID kObject = PropId(11); // object
inline const GUID kDyn = PropId(20);    // dynamic properties
inline const GUID kDyn2 = PropId(21);

// The base level of the container. Its starting values 1, 3 and 11 differ from each other, so a
// read through the wrong row shows up.
class CTestBase : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    double m_dGain = 1.0;
    LONG m_lCount = 3;
    double m_dBaseHide = 11.0;
};

// The leading member moves `value` away from offset 0, so a row that followed the pointer but
// forgot the offset would read the wrong number.
struct InnerBlock {
    double pad;
    double value;
};

class CTestComponent : public CTestBase {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    CTestComponent() = default;
    // Passes only the base part on; the members declared here start from their defaults. The name
    // and the object pointer are thus not shared with the source, whose destructor would otherwise
    // free the same string and release the same reference a second time.
    CTestComponent(const CTestComponent& other) : CTestBase(other) {}
    ~CTestComponent() override
    {
        // SysFreeString accepts null, while the object pointer needs its own check before Release.
        SysFreeString(m_bstrName);
        if (m_pObject)
            m_pObject->Release();
    }

    // Differs from m_dBaseHide, so the value read tells which map answered for the property: 22
    // for the derived row, 11 for the base row.
    double m_dDerivedHide = 22.0;
    BOOL m_bOn = FALSE;
    BSTR m_bstrName = nullptr;
    BYTE m_blob[8] = {};
    GUID m_clsid{};
    // The destructor does not free this block; whoever sets the pointer keeps the ownership.
    InnerBlock* m_pInner = nullptr;
    double m_dQuiet = 0;
    LONG m_lOwn = 0;
    IUnknown* m_pObject = nullptr;
};

// Records what it hears, as text.
class RecordingSink : public IKQPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQPropertyNotifySink)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQPropertyNotifySink*>(this);
        return S_OK;
    }
    // Fixed counts: the sink is owned by the test that declares it and must outlive its connection
    // to a container, because no reference keeps it alive.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP BeginChanges(REFGUID id, IUnknown*) override { return Note("begin", id, nullptr, 0); }
    STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* v, IUnknown*, const KQPARAMS* p, WORD c) override
    {
        // Runs before the lock is taken, so the callback may call Take or trigger further
        // notifications without blocking on this mutex, which is not recursive.
        if (onChange)
            onChange();
        Keep(p, c);
        return Note("change", id, v, c);
    }
    STDMETHODIMP PropertyAdded(REFGUID id, const KQVARIANT* v, IUnknown*, const KQPARAMS* p, WORD c) override
    {
        Keep(p, c);
        return Note("add", id, v, c);
    }
    STDMETHODIMP PropertyRemoved(REFGUID id, const KQVARIANT* v, IUnknown*, const KQPARAMS* p, WORD c) override
    {
        Keep(p, c);
        return Note("remove", id, v, c);
    }
    STDMETHODIMP EndChanges(REFGUID id, IUnknown*) override { return Note("end", id, nullptr, 0); }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Returns the log and leaves it empty, so the next call gives only what was heard since.
        return std::exchange(log, {});
    }

    std::mutex lock;
    std::vector<std::string> log;
    // Returned from each notification, so a test can make the sink refuse a change by setting a
    // failure code.
    HRESULT answer = S_OK;
    std::function<void()> onChange;
    CKQParams lastParams;
    WORD lastClassification = 0;

private:
    // Sinks are called from every thread that changes the container.
    void Keep(const KQPARAMS* p, WORD c)
    {
        std::lock_guard<std::mutex> guard(lock);
        lastParams = p ? CKQParams(p) : CKQParams();
        lastClassification = c;
    }
    HRESULT Note(const char* what, REFGUID id, const KQVARIANT* v, WORD)
    {
        // Builds entries such as "change 2=5" for PropId(2) with the value 5, or "begin state" for
        // the state property. GUID_NULL is written as "*".
        std::string text = what;
        if (id == KQPROPID_State)
            text += " state";
        else if (id == KQPROPID_AllProperties)
            text += " all";
        else if (id == GUID_NULL)
            text += " *";
        else
            text += " " + std::to_string(id.Data1 - 0x7E570000u);
        // Values are written as whole numbers, cut towards zero, so 2.7 gives "=2". A value that
        // does not convert to a double, such as plain text, adds nothing.
        if (v && v->vt != VT_EMPTY) {
            KQVARIANT d;
            KQVariantInit(&d);
            if (SUCCEEDED(KQVariantChangeType(&d, v, VT_R8)))
                text += "=" + std::to_string(static_cast<long long>(d.dblVal));
        }
        // The text is built first and only the append is done under the lock, which keeps the time
        // other threads wait short.
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(text);
        return answer;
    }
};

// Read one parameter of a list as a number; -1 when absent.
inline long long ParamValue(const KQPARAMS* params, REFGUID id)
{
    KQVARIANT v;
    KQVariantInit(&v);
    // Any answer but S_OK counts as absent. A parameter that is present but not a number also
    // gives -1, as does one whose value is -1, so tests should not use that value.
    if (KQParamsGetParameter(params, id, &v) != S_OK)
        return -1;
    KQVARIANT d;
    KQVariantInit(&d);
    long long n = -1;
    if (SUCCEEDED(KQVariantChangeType(&d, &v, VT_R8)))
        n = static_cast<long long>(d.dblVal);
    // Only the parameter's own value may hold memory to clear; the converted one is a plain
    // double.
    KQVariantClear(&v);
    return n;
}

// Records the component changes it hears: the component's instance number,
// the kind and the parameter list.
class ComponentSink : public IKQComponentHierarchyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQComponentHierarchyNotifySink)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQComponentHierarchyNotifySink*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP ComponentChanged(const tagKQComponent& c, IUnknown*, WORD, WORD kind, const KQPARAMS* p) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // A null parameter list is kept as an empty one, so tests can look parameters up without
        // checking first.
        heard.push_back({c, kind, p ? CKQParams(p) : CKQParams()});
        return answer;
    }
    // Each entry holds the component identifier, not the node, so it can be read even after the
    // node is gone.
    struct Heard {
        tagKQComponent component;
        WORD kind;
        CKQParams params;
    };
    std::mutex lock;
    std::vector<Heard> heard;
    HRESULT answer = S_OK;
};

} // namespace corbel_test
