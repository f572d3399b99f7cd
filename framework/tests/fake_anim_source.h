// An animation source for the variables' tests: keys in a map, a step
// curve, a temporary value, and counts of what was asked of it.
#pragma once

#include <pendra/kq_var.h>

#include <corbel/base_child.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>
#include <rask/fcurve.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace {

// An animation source that keeps its keys in a map and evaluates a step
// curve (the value of the key at or before the time, else the constant).
class FakeSource final : public IKQMediaNode,
                         public IKQVarDoubleToDouble2,
                         public IKQTemporaryValue,
                         public IFCurve,
                         public IKQFCurveInfo,
                         public IKQChild {
public:
    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown is answered through the same base as IKQMediaNode. COM identity needs one fixed
        // pointer for it, and with several interface bases a direct cast to IUnknown would be
        // ambiguous.
        if (riid == IID_IUnknown || riid == IID_IKQMediaNode)
            *out = static_cast<IKQMediaNode*>(this);
        else if (riid == IID_IKQVarDoubleToDouble || riid == IID_IKQVarDoubleToDouble2)
            *out = static_cast<IKQVarDoubleToDouble2*>(this);
        else if (riid == IID_IKQTemporaryValue)
            *out = static_cast<IKQTemporaryValue*>(this);
        else if (riid == IID_IFCurve && m_hasCurveFace)
            *out = static_cast<IFCurve*>(this);
        else if (riid == IID_IKQChild)
            *out = static_cast<IKQChild*>(this);
        else if (riid == IID_IKQFCurveInfo && m_hasInfoFace)
            *out = static_cast<IKQFCurveInfo*>(this);
        else if (riid == IID_IKQRequestData && m_answersRequests) {
            *out = static_cast<IKQRequestData*>(&m_requests); // counts nothing
            // Returns before the AddRef below, because Release on this face never lowers m_refs
            // and an added reference would keep the source from being deleted. The pointer is
            // therefore good only as long as the source itself lives.
            return S_OK;
        } else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first, since m_refs no longer exists after delete this.
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

    // IKQMediaNode: no ports of its own.
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO*) override { return E_NOTIMPL; }
    // The ports of `portsOf` when set (a curve made as a graph node).
    STDMETHODIMP FindMediaPort(const wchar_t* name, REFIID riid, void** out) override
    {
        *out = nullptr;
        // Ports are borrowed from another node when portsOf is set; otherwise the caller gets
        // E_FAIL and a null pointer.
        return portsOf ? portsOf->FindMediaPort(name, riid, out) : E_FAIL;
    }
    STDMETHODIMP EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out) override
    {
        // Without portsOf the out pointer is left unwritten, unlike in FindMediaPort.
        return portsOf ? portsOf->EnumMediaPorts(which, riid, out) : E_NOTIMPL;
    }
    STDMETHODIMP CreateMediaPort(const wchar_t*, ULONG, ULONG, void**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteMediaPort(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP OnConnectMediaPort(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP OnDisconnectMediaPort(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Validate() override { return S_OK; }
    STDMETHODIMP SetDefaults() override { return S_OK; }

    // IKQVarDoubleToDouble2
    STDMETHODIMP GetCurveType(unsigned* type) override
    {
        *type = m_segmentKind;
        return S_OK;
    }
    STDMETHODIMP Clone(REFIID riid, void** out) override
    {
        // The copy is born with one reference and QueryInterface adds the caller's, so the Release
        // below leaves just that one, or deletes the copy if the interface is refused. Only keys
        // and constant are carried over. The face switches return to their defaults, so a clone
        // asked for IKQFCurveInfo refuses even if this source offers it.
        auto* copy = new FakeSource;
        copy->m_keys = m_keys;
        copy->m_constant = m_constant;
        HRESULT hr = copy->QueryInterface(riid, out);
        copy->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE AdviseVarSink(REFGUID key, IKQVarNotifySink* sink) override
    {
        // There is room for one sink, held without a reference: a second call replaces the first.
        m_varSinkKey = key;
        m_varSink = sink;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnadviseVarSink(IKQVarNotifySink* sink) override
    {
        // A sink that is not the stored one gets S_FALSE and the stored one stays.
        if (m_varSink != sink)
            return S_FALSE;
        m_varSink = nullptr;
        return S_OK;
    }
    STDMETHODIMP CreateStdCurve(double, int, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetValueRange(double, double) override { return S_OK; }
    STDMETHODIMP SetKey(double time, double value, double, IUnknown*) override
    {
        // Setting a key at a time that already has one replaces its value.
        m_keys[time] = value;
        return S_OK;
    }
    STDMETHODIMP SetConstantValue(double, double value, IUnknown* originator) override
    {
        m_constant = value;
        // Kept as a bare pointer for comparison only; no reference is taken.
        m_lastOriginator = originator;
        return S_OK;
    }
    STDMETHODIMP GetValueAt(double time, double* value) override
    {
        *value = Value(time);
        return S_OK;
    }
    STDMETHODIMP GetConstantValue(double* value) override
    {
        *value = m_constant;
        return S_OK;
    }
    // Times must be exactly equal, as the second argument is ignored.
    STDMETHODIMP IsKeyAt(double time, double) override { return m_keys.count(time) ? S_OK : S_FALSE; }
    STDMETHODIMP IsAnimated(BOOL* animated) override
    {
        *animated = m_keys.empty() ? FALSE : TRUE;
        return S_OK;
    }
    STDMETHODIMP RemoveKey(double time, double, IUnknown*) override
    {
        // Removing a time that has no key is still a success.
        m_keys.erase(time);
        return S_OK;
    }
    STDMETHODIMP RemoveAllKeys(IUnknown*) override
    {
        ++m_removeAllCalls;
        m_keys.clear();
        return S_OK;
    }
    STDMETHODIMP GetFirstKey(double* time) override
    {
        // With no keys the result is S_FALSE and the out value is not touched.
        if (m_keys.empty())
            return S_FALSE;
        *time = m_keys.begin()->first;
        return S_OK;
    }
    STDMETHODIMP GetLastKey(double* time) override
    {
        if (m_keys.empty())
            return S_FALSE;
        *time = m_keys.rbegin()->first;
        return S_OK;
    }
    STDMETHODIMP GetPreviousKey(double time, double* out, double) override
    {
        // lower_bound finds the first key at or after the time, so the one before it is strictly
        // earlier. With keys 1, 5 and 9, time 5 gives 1, and time 1 gives S_FALSE.
        auto it = m_keys.lower_bound(time);
        if (it == m_keys.begin())
            return S_FALSE;
        *out = std::prev(it)->first;
        return S_OK;
    }
    STDMETHODIMP GetNextKey(double time, double* out, double) override
    {
        // upper_bound skips a key at the time itself. With keys 1, 5 and 9, time 5 gives 9, and
        // time 9 gives S_FALSE.
        auto it = m_keys.upper_bound(time);
        if (it == m_keys.end())
            return S_FALSE;
        *out = it->first;
        return S_OK;
    }
    STDMETHODIMP ScaleTime(double factor, IUnknown*) override
    {
        m_scale = factor;
        // The times are map keys and cannot be changed in place, so a new map is built and swapped
        // in. Factor 0.5 moves keys 2 and 4 to 1 and 2. A factor of 0 folds them all onto time 0,
        // where the value of the latest key remains.
        std::map<double, double> scaled;
        for (auto [t, v] : m_keys)
            scaled[t * factor] = v;
        m_keys.swap(scaled);
        return S_OK;
    }
    STDMETHODIMP ShiftTime(double delta, IUnknown*) override
    {
        // Holds the last shift, not the sum: shifts by 2 and then 3 move a key from 1 to 6 and
        // leave 3 here.
        m_offset = delta;
        std::map<double, double> moved;
        for (auto [t, v] : m_keys)
            moved[t + delta] = v;
        m_keys.swap(moved);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumKeys(LONG* count) override
    {
        *count = static_cast<LONG>(m_keys.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDefaultSegmentType(LONG kind, IUnknown*) override
    {
        m_segmentKind = static_cast<unsigned>(kind);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginChanges(LONG) override
    {
        // Goes back to 0 once each BeginChanges has had its EndChanges.
        ++m_depth;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndChanges(BOOL changed, IUnknown*) override
    {
        --m_depth;
        // Counts only the closings that reported a change.
        m_changesClosed += changed ? 1 : 0;
        return S_OK;
    }

    // IKQTemporaryValue
    STDMETHODIMP SetTempValue(double, double value, double, IUnknown*) override
    {
        // The time is ignored, so one temporary value stands for the whole curve until it is
        // removed.
        m_temp = value;
        return S_OK;
    }
    STDMETHODIMP RemoveTempValue(IUnknown*) override
    {
        // Whether a value was there must be read before the reset. The removal counter rises even
        // when there was none.
        bool had = m_temp.has_value();
        m_temp.reset();
        ++m_tempRemovals;
        return had ? S_OK : S_FALSE;
    }
    STDMETHODIMP HasTempValue(BOOL* has) override
    {
        *has = m_temp ? TRUE : FALSE;
        return S_OK;
    }
    // The temporary value wins at any time, but only when live is nonzero and a value is set.
    // Otherwise the step curve answers.
    STDMETHODIMP Eval(double time, int live, double* value) override
    {
        *value = live && m_temp ? *m_temp : Value(time);
        return S_OK;
    }
    // Nothing is written into the keys, and the temporary value stays in place.
    STDMETHODIMP CommitTempValue() override { return S_FALSE; }

    // IFCurve
    STDMETHODIMP GetOrCreateCurve(double, long, RaskBaseFCurve** curve) override
    {
        if (curve)
            *curve = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetCurve(RaskBaseFCurve** curve) override
    {
        *curve = m_curve;
        // Gives out m_curve as a bare pointer, or null with E_FAIL when none was set.
        return m_curve ? S_OK : E_FAIL;
    }
    STDMETHODIMP AssignCurve(RaskBaseFCurve* curve) override
    {
        // Only recorded: GetCurve goes on returning m_curve.
        m_assigned = curve;
        return S_OK;
    }
    STDMETHODIMP SetDispatchId(long) override { return S_OK; }
    STDMETHODIMP SetGlobalStart(double) override { return S_OK; }
    STDMETHODIMP SetDuration(double duration) override
    {
        m_duration = duration;
        return S_OK;
    }
    STDMETHODIMP AdviseCurveSink(IUnknown* sink) override
    {
        m_curveSinks.push_back(sink);
        return S_OK;
    }
    STDMETHODIMP UnadviseCurveSink(IUnknown* sink) override
    {
        // Removes all entries equal to the pointer, so a sink advised twice is gone after one
        // call. An unknown sink also gives S_OK.
        std::erase(m_curveSinks, sink);
        return S_OK;
    }
    STDMETHODIMP CurveChanged(IUnknown*, BOOL) override { return S_OK; }
    STDMETHODIMP SetAnimOwner(IUnknown* owner) override
    {
        m_owner = owner;
        return S_OK;
    }

    // IKQFCurveInfo: the keys, their arriving values (m_arriving, else the
    // key's own) and the extrapolation in m_extrapolation.
    STDMETHODIMP GetCurveInfo(tagKQFCURVEINFO* info) override
    {
        // Keys at 2 and 7 give count 2, start 2 and end 7; an empty map gives 0 for all three.
        info->keyCount = static_cast<LONG>(m_keys.size());
        info->start = m_keys.empty() ? 0 : m_keys.begin()->first;
        info->end = m_keys.empty() ? 0 : m_keys.rbegin()->first;
        info->mode = m_extrapolation;
        return S_OK;
    }
    STDMETHODIMP GetKeyInfoAtTime(double time, tagKQFKEYINFO* key) override
    {
        auto it = m_keys.find(time);
        if (it == m_keys.end())
            return E_FAIL;
        key->time = time;
        // For a key of value 5 with an m_arriving entry of 3, value is 3 and bias is 5. Without an
        // entry both are 5.
        key->value = m_arriving.count(time) ? m_arriving[time] : it->second;
        key->bias = it->second;
        return S_OK;
    }
    STDMETHODIMP GetKeyInfo(UINT, tagKQFKEYINFO*) override { return E_NOTIMPL; }

    // IKQChild
    STDMETHODIMP SetParent(IUnknown* parent) override
    {
        m_parent = parent;
        return S_OK;
    }
    STDMETHODIMP GetParent(REFIID, IUnknown**) override { return E_NOTIMPL; }

    double Value(double time) const
    {
        // upper_bound finds the first key after the time, and the key before it holds the value.
        // With 10 at time 1 and 20 at time 4, time 2 gives 10 and time 4 gives 20. Before the
        // first key, as at time 0, that key's own value 10 is returned; the constant serves only
        // when there are no keys.
        auto it = m_keys.upper_bound(time);
        if (it == m_keys.begin())
            return m_keys.empty() ? m_constant : it->second;
        return std::prev(it)->second;
    }

    std::map<double, double> m_keys;
    double m_constant = 0;
    std::optional<double> m_temp;
    unsigned m_segmentKind = 3;
    // The face switches are read at each QueryInterface, so set them before the code under test
    // asks; a pointer already handed out is not withdrawn.
    bool m_hasCurveFace = true;
    bool m_hasInfoFace = false;
    LONG m_extrapolation = 1;
    std::map<double, double> m_arriving;
    double m_scale = 0;
    double m_offset = 0;
    // Stays at -1 until SetDuration is called, provided the tests pass no negative duration.
    double m_duration = -1;
    int m_removeAllCalls = 0;
    int m_tempRemovals = 0;
    int m_depth = 0;
    int m_changesClosed = 0;
    GUID m_varSinkKey{};
    IKQVarNotifySink* m_varSink = nullptr;
    IUnknown* m_lastOriginator = nullptr;
    IUnknown* m_owner = nullptr;
    IUnknown* m_parent = nullptr;
    std::vector<IUnknown*> m_curveSinks;
    RaskBaseFCurve* m_curve = nullptr;    // not owned
    RaskBaseFCurve* m_assigned = nullptr; // the last curve handed to AssignCurve

    // The graph face of a source that is no curve: answers the state probes.
    struct Requests final : IKQRequestData {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // Fixed counts: this object is a member of the source and lives and dies with it.
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
        {
            probes.push_back(param->idRequest);
            // Both structures must arrive with their size fields filled in.
            EXPECT_EQ(param->cbSize, 120u);
            EXPECT_EQ(data->cbSize, 56u);
            // The cast relies on the caller passing a tagKQQUERYRESULT. Only the second probe is
            // answered with found; the first and any after the second are not.
            static_cast<tagKQQUERYRESULT*>(data)->bFound = probes.size() == 2;
            return S_OK;
        }
        std::vector<GUID> probes;
    } m_requests;
    bool m_answersRequests = false;
    platform::ComPtr<IKQMediaNode> portsOf;

private:
    // Private, so that Release is the only way to destroy a source and none can be made on the
    // stack.
    ~FakeSource() = default;
    // The first reference belongs to whoever called new.
    ULONG m_refs = 1;
};

// A variable with a fake source installed.
struct Animated {
    explicit Animated(CKqVar& variable) : source(new FakeSource)
    {
        variable.SetSource(static_cast<IKQMediaNode*>(source));
    }
    // Gives back the reference from new. Until then source stays valid for the test, even if the
    // variable has let go of it.
    ~Animated() { source->Release(); }
    FakeSource* source;
};

} // namespace
