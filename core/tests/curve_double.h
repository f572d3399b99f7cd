// A small animation curve for the tests: a media node with an "Animation
// Output" port that answers value requests, a constant value, keys with
// linear interpolation, a temporary value, and a stream form. Its changes go
// out of the port as dirty notifications.
#pragma once

#include <corbel/animation_curves.h>
#include <corbel/graph_connections.h>
#include <corbel/persistence.h>
#include <corbel/variables.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <map>

namespace corbel_test {

// {C0DE0103-0000-4000-8000-000000000001}
DEFINE_GUID(CLSID_TestCurve, 0xC0DE0103, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// A reference-counted curve whose readers all go through ValueAt: RequestData for requests at the
// port, and GetValueAt and Eval for direct calls. SetKey, SetTempValue and an accepted
// SetConstantValue store their data first and then call Changed, so a consumer that asks again
// during the notification already gets the new value. The public counters and last-argument fields
// let a test check which calls reached the curve.
class TestCurve : public CKQBaseMediaNode,
                  public IKQVarDoubleToDouble2,
                  public IKQTemporaryValue,
                  public IPersistStream {
public:
    // The object starts with a reference count of 1 that belongs to whoever created it, so a heap
    // instance ends with Release, not delete.
    explicit TestCurve(double value = 0.0) : m_value(value)
    {
        tagKQMEDIAPORTINFO info;
        info.strName = L"Animation Output";
        info.dwDataType = 32;
        // The port is given this object as its IKQRequestData, the interface through which
        // RequestData below is reached.
        CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &m_out);
    }
    // Delegating to the value constructor gives the copy its own port and its own count of 1. Just
    // the constant and the keys carry over; a temporary value and the counters start fresh.
    TestCurve(const TestCurve& other) : TestCurve(other.m_value) { m_keys = other.m_keys; }
    // Other holders may keep the port alive after this object is gone, so the port is terminated
    // before the curve drops its own reference.
    ~TestCurve() override
    {
        m_out->Terminate();
        m_out->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Each interface base has its own address inside the object, so the cast must match the id
        // asked for. IID_IUnknown gets the IKQMediaNode face, the same pointer Unknown() returns,
        // which keeps COM identity comparisons valid.
        IUnknown* face = nullptr;
        if (riid == IID_IUnknown)
            face = static_cast<IKQMediaNode*>(this);
        else if (riid == IID_IKQVarDoubleToDouble || riid == IID_IKQVarDoubleToDouble2)
            face = static_cast<IKQVarDoubleToDouble2*>(this);
        else if (riid == IID_IKQTemporaryValue)
            face = static_cast<IKQTemporaryValue*>(this);
        else if (riid == IID_IPersistStream || riid == IID_IPersist)
            face = static_cast<IPersistStream*>(this);
        if (!face)
            return CKQBaseMediaNode::QueryInterface(riid, ppv);
        *ppv = face;
        // The caller receives its own reference and must release it.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because m_refs no longer exists once the object has
        // deleted itself.
        const LONG n = --m_refs;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

    ULONG GetNumOutputPorts() const override { return 1; }
    // The pointer is lent without an added reference; any index but 0 gives null.
    CKQPortOut* GetOutputPort(ULONG index) const override { return index == 0 ? m_out : nullptr; }

    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The request id is checked before the casts below, since they are valid just for a value
        // request. Other graph queries succeed without touching the data, and the rest get
        // E_NOTIMPL.
        if (param->idRequest != KQREQUEST_VARIABLEVALUE)
            return param->idDataType == KQDATATYPE_GRAPHQUERY ? S_OK : E_NOTIMPL;
        ++requests;
        static_cast<tagKQOBJECTRESULT*>(data)->dValue =
            ValueAt(static_cast<tagKQGRAPHQUERYPARAM*>(param)->tTime.seconds);
        return S_OK;
    }

    double ValueAt(double t) const
    {
        // The temporary value applies at exactly its own time. At any other time the keys decide,
        // even very close by.
        if (m_hasTemp && t == m_tempTime)
            return m_tempValue;
        if (m_keys.empty())
            return m_value;
        // lower_bound finds the first key at or after t. Times up to the first key therefore hold
        // the first value, and times past the last key hold the last value.
        auto next = m_keys.lower_bound(t);
        if (next == m_keys.begin())
            return next->second;
        if (next == m_keys.end())
            return std::prev(next)->second;
        auto prev = std::prev(next);
        // With keys (1, 10) and (3, 20), t = 2 gives 10 + 10 * 1 / 2 = 15, and t = 3 gives exactly
        // 20. The divisor can't be zero because map keys are distinct.
        return prev->second + (next->second - prev->second) * (t - prev->first) / (next->first - prev->first);
    }

    // IKQVarDoubleToDouble
    STDMETHODIMP GetCurveType(unsigned* type) override { return *type = 1, S_OK; }
    STDMETHODIMP Clone(REFIID riid, void** out) override
    {
        // The copy is born with one reference and QueryInterface adds the caller's. The Release
        // then leaves the caller as sole owner, or destroys the copy if the interface was refused.
        auto* copy = new TestCurve(*this);
        HRESULT hr = copy->QueryInterface(riid, out);
        copy->Release();
        return hr;
    }
    STDMETHODIMP CreateStdCurve(double, int, const wchar_t*) override { return S_OK; }
    // The arguments are recorded for the test to inspect; the curve's own value and keys stay as
    // they were.
    STDMETHODIMP CreateCurve(double start, LONG kind, LONG interpolation, const wchar_t*) override
    {
        initStart = start;
        initKind = kind;
        initInterpolation = interpolation;
        return S_OK;
    }
    STDMETHODIMP SetValueRange(double minimum, double maximum) override
    {
        // Counted before the check, so refused ranges count too. An accepted range is just stored:
        // ValueAt does not clamp to it.
        ++rangeSets;
        if (maximum < minimum)
            return S_FALSE;
        rangeMin = minimum;
        rangeMax = maximum;
        return S_OK;
    }
    STDMETHODIMP SetKey(double t, double v, double, IUnknown*) override
    {
        ++keySets;
        // A key at an existing time replaces the old value, as the map holds one value per time.
        m_keys[t] = v;
        Changed();
        return S_OK;
    }
    STDMETHODIMP SetConstantValue(double, double v, IUnknown*) override
    {
        // Once keys exist, ValueAt no longer uses the constant, so setting it is refused. Setting
        // the same value again also returns S_FALSE and sends no notification.
        if (!m_keys.empty() || v == m_value)
            return S_FALSE;
        m_value = v;
        Changed();
        return S_OK;
    }
    STDMETHODIMP GetValueAt(double t, double* v) override { return *v = ValueAt(t), S_OK; }
    STDMETHODIMP GetConstantValue(double* v) override { return *v = m_value, S_OK; }
    STDMETHODIMP IsKeyAt(double t, double) override { return m_keys.count(t) ? S_OK : S_FALSE; }
    STDMETHODIMP IsAnimated(BOOL* animated) override { return *animated = !m_keys.empty(), S_OK; }
    STDMETHODIMP RemoveKey(double t, double, IUnknown*) override { return m_keys.erase(t) ? S_OK : S_FALSE; }
    STDMETHODIMP RemoveAllKeys(IUnknown*) override
    {
        // Must be read before the clear, or the result would be S_FALSE every time.
        const bool had = !m_keys.empty();
        m_keys.clear();
        return had ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetFirstKey(double* t) override
    {
        if (m_keys.empty())
            return S_FALSE;
        return *t = m_keys.begin()->first, S_OK;
    }
    STDMETHODIMP GetLastKey(double* t) override
    {
        if (m_keys.empty())
            return S_FALSE;
        return *t = m_keys.rbegin()->first, S_OK;
    }
    STDMETHODIMP GetPreviousKey(double, double*, double) override { return E_NOTIMPL; }
    STDMETHODIMP GetNextKey(double t, double* next, double) override
    {
        // upper_bound looks strictly after t, so passing a key's own time moves on to the next
        // key. A walk starts with GetFirstKey and ends at S_FALSE.
        const auto after = m_keys.upper_bound(t);
        if (after == m_keys.end())
            return S_FALSE;
        return *next = after->first, S_OK;
    }
    STDMETHODIMP ScaleTime(double, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP ShiftTime(double, IUnknown*) override { return E_NOTIMPL; }

    // IKQTemporaryValue
    STDMETHODIMP SetTempValue(double t, double v, double tolerance, IUnknown*) override
    {
        // A temporary value needs a keyed curve; on a constant one nothing is stored and no
        // notification goes out.
        if (m_keys.empty())
            return E_UNEXPECTED;
        // Recorded for the test; the time comparison in ValueAt does not use it.
        lastTolerance = tolerance;
        m_hasTemp = true;
        m_tempTime = t;
        m_tempValue = v;
        Changed();
        return S_OK;
    }
    STDMETHODIMP RemoveTempValue(IUnknown*) override
    {
        // Counts each call, even when no temporary value was set.
        ++removals;
        m_hasTemp = false;
        return S_OK;
    }
    STDMETHODIMP HasTempValue(BOOL* has) override { return *has = m_hasTemp, S_OK; }
    STDMETHODIMP Eval(double t, int, double* v) override { return *v = ValueAt(t), S_OK; }
    STDMETHODIMP CommitTempValue() override { return E_NOTIMPL; }

    // IPersistStream: the constant, then the keys.
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = CLSID_TestCurve, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override
    {
        CKQStreamHelper h(stream);
        ULONG count = 0;
        h.GetDouble(&m_value);
        h.GetUInt32(&count);
        // Keys are collected in a local map, so m_keys is replaced only after the whole list has
        // been read.
        std::map<double, double> keys;
        // The status check ends the loop as soon as a read fails, whatever count the stream
        // claims.
        for (ULONG i = 0; i < count && SUCCEEDED(h.GetStatus()); ++i) {
            double t = 0, v = 0;
            h.GetDouble(&t);
            if (FAILED(h.GetDouble(&v)))
                return E_FAIL;
            keys[t] = v;
        }
        if (FAILED(h.GetStatus()))
            return h.GetStatus();
        m_keys = std::move(keys);
        return S_OK;
    }
    // The order here must match Load: constant, 32-bit count, then a time and value for each key
    // in ascending time.
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        CKQStreamHelper h(stream);
        h.PutDouble(m_value);
        h.PutUInt32(static_cast<ULONG>(m_keys.size()));
        for (auto& [t, v] : m_keys) {
            h.PutDouble(t);
            h.PutDouble(v);
        }
        return h.GetStatus();
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override
    {
        // 8 bytes for the constant and 4 for the count, then two doubles per key: two keys need 12
        // + 32 = 44 bytes.
        size->QuadPart = 12 + 16 * m_keys.size();
        return S_OK;
    }

    // The class inherits IUnknown by several paths, so a direct conversion would be ambiguous. No
    // reference is added.
    IUnknown* Unknown() { return static_cast<IKQMediaNode*>(this); }
    IKQMediaNode* Node() { return static_cast<IKQMediaNode*>(this); }
    // Consumers connected to the output.
    ULONG Consumers() const { return m_out->GetNumConnections(); }

    int requests = 0;
    int removals = 0;
    double lastTolerance = 0;
    double rangeMin = 0, rangeMax = 0;
    int rangeSets = 0;
    int keySets = 0;
    double initStart = 0;
    LONG initKind = 0;
    LONG initInterpolation = 0;

private:
    // Tells the consumers of the output, with this node as the sender. The notification lives on
    // the stack and is valid just for the duration of the call.
    void Changed()
    {
        tagKQGRAPHNOTIFICATION n;
        KQGraphNotifyDirtyInit(&n, CKQTimeSpan::Empty, 0x28);
        static_cast<IKQNotify*>(m_out)->Notify(Unknown(), &n);
    }

    std::atomic<LONG> m_refs{1};
    CKQPortOut* m_out = nullptr;
    double m_value;
    std::map<double, double> m_keys;
    // m_tempTime and m_tempValue have meaning only while this flag is true; RemoveTempValue leaves
    // them in place.
    bool m_hasTemp = false;
    double m_tempTime = 0, m_tempValue = 0;
};

} // namespace corbel_test
