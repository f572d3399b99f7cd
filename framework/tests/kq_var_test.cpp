#include <pendra/kq_var.h>

#include <corbel/base_child.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>
#include <corbel/stream_helper.h>
#include <platform/storage.h>
#include <rask/fcurve.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using platform::ComPtr;

namespace {

constexpr double kNever = -1.7976931348623157e308;

// An animation source that keeps its keys in a map and evaluates a step
// curve (the value of the key at or before the time, else the constant).
class FakeSource final : public IKQMediaNode,
                         public IKQVarDoubleToDouble2,
                         public IKQTemporaryValue,
                         public IFCurve,
                         public IKQChild {
public:
    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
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
        else if (riid == IID_IKQRequestData && m_answersRequests) {
            *out = static_cast<IKQRequestData*>(&m_requests); // counts nothing
            return S_OK;
        } else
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

    // IKQMediaNode: no ports.
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP FindMediaPort(const wchar_t*, REFIID, void** out) override
    {
        *out = nullptr;
        return E_FAIL;
    }
    STDMETHODIMP EnumMediaPorts(ULONG, REFIID, IEnumUnknown**) override { return E_NOTIMPL; }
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
        auto* copy = new FakeSource;
        copy->m_keys = m_keys;
        copy->m_constant = m_constant;
        HRESULT hr = copy->QueryInterface(riid, out);
        copy->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE AdviseVarSink(REFGUID key, IKQVarNotifySink* sink) override
    {
        m_varSinkKey = key;
        m_varSink = sink;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnadviseVarSink(IKQVarNotifySink* sink) override
    {
        if (m_varSink != sink)
            return S_FALSE;
        m_varSink = nullptr;
        return S_OK;
    }
    STDMETHODIMP Initialize(double, int, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetValueRange(double, double) override { return S_OK; }
    STDMETHODIMP SetKey(double time, double value, double, IUnknown*) override
    {
        m_keys[time] = value;
        return S_OK;
    }
    STDMETHODIMP SetConstantValue(double, double value, IUnknown* originator) override
    {
        m_constant = value;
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
    STDMETHODIMP IsKeyAt(double time, double) override { return m_keys.count(time) ? S_OK : S_FALSE; }
    STDMETHODIMP IsAnimated(BOOL* animated) override
    {
        *animated = m_keys.empty() ? FALSE : TRUE;
        return S_OK;
    }
    STDMETHODIMP RemoveKey(double time, double, IUnknown*) override
    {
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
        auto it = m_keys.lower_bound(time);
        if (it == m_keys.begin())
            return S_FALSE;
        *out = std::prev(it)->first;
        return S_OK;
    }
    STDMETHODIMP GetNextKey(double time, double* out, double) override
    {
        auto it = m_keys.upper_bound(time);
        if (it == m_keys.end())
            return S_FALSE;
        *out = it->first;
        return S_OK;
    }
    STDMETHODIMP ScaleTime(double factor, IUnknown*) override
    {
        m_scale = factor;
        std::map<double, double> scaled;
        for (auto [t, v] : m_keys)
            scaled[t * factor] = v;
        m_keys.swap(scaled);
        return S_OK;
    }
    STDMETHODIMP OffsetTime(double delta, IUnknown*) override
    {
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
        ++m_depth;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndChanges(BOOL changed, IUnknown*) override
    {
        --m_depth;
        m_changesClosed += changed ? 1 : 0;
        return S_OK;
    }

    // IKQTemporaryValue
    STDMETHODIMP SetTempValue(double, double value, double, IUnknown*) override
    {
        m_temp = value;
        return S_OK;
    }
    STDMETHODIMP RemoveTempValue(IUnknown*) override
    {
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
    STDMETHODIMP Eval(double time, int live, double* value) override
    {
        *value = live && m_temp ? *m_temp : Value(time);
        return S_OK;
    }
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
        return m_curve ? S_OK : E_FAIL;
    }
    STDMETHODIMP AssignCurve(RaskBaseFCurve*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDispatchId(long) override { return S_OK; }
    STDMETHODIMP SetGlobalStart(double) override { return S_OK; }
    STDMETHODIMP SetDuration(double duration) override
    {
        m_duration = duration;
        return S_OK;
    }
    STDMETHODIMP RegisterSink(IUnknown* sink) override
    {
        m_curveSinks.push_back(sink);
        return S_OK;
    }
    STDMETHODIMP UnregisterSink(IUnknown* sink) override
    {
        std::erase(m_curveSinks, sink);
        return S_OK;
    }
    STDMETHODIMP CurveChanged(IUnknown*, BOOL) override { return S_OK; }
    STDMETHODIMP SetOwner(IUnknown* owner) override
    {
        m_owner = owner;
        return S_OK;
    }

    // IKQChild
    STDMETHODIMP SetParent(IUnknown* parent) override
    {
        m_parent = parent;
        return S_OK;
    }
    STDMETHODIMP GetParent(REFIID, IUnknown**) override { return E_NOTIMPL; }

    double Value(double time) const
    {
        auto it = m_keys.upper_bound(time);
        if (it == m_keys.begin())
            return m_keys.empty() ? m_constant : it->second;
        return std::prev(it)->second;
    }

    std::map<double, double> m_keys;
    double m_constant = 0;
    std::optional<double> m_temp;
    unsigned m_segmentKind = 3;
    bool m_hasCurveFace = true;
    double m_scale = 0;
    double m_offset = 0;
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
    RaskBaseFCurve* m_curve = nullptr; // not owned

    // The graph face of a source that is no curve: answers the state probes.
    struct Requests final : IKQRequestData {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
        {
            probes.push_back(param->idRequest);
            EXPECT_EQ(param->cbSize, 120u);
            EXPECT_EQ(data->cbSize, 56u);
            static_cast<tagKQQUERYRESULT*>(data)->bFound = probes.size() == 2;
            return S_OK;
        }
        std::vector<GUID> probes;
    } m_requests;
    bool m_answersRequests = false;

private:
    ~FakeSource() = default;
    ULONG m_refs = 1;
};

// The owning component's side: counts the animation notices.
class OwnerSink final : public IKqAnimNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (riid != IID_IUnknown && riid != IID_IKqAnimNotifySink) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnAnimChanged(IUnknown* curve, LONG dispid) override
    {
        m_notices.push_back({curve, dispid});
        return S_OK;
    }
    std::vector<std::pair<IUnknown*, LONG>> m_notices;
};

// A variable with a fake source installed.
struct Animated {
    explicit Animated(CKqVar& variable) : source(new FakeSource)
    {
        variable.SetSource(static_cast<IKQMediaNode*>(source));
    }
    ~Animated() { source->Release(); }
    FakeSource* source;
};

std::vector<BYTE> Bytes(IStream* stream)
{
    std::vector<BYTE> out;
    platform::ReadWholeStream(stream, out);
    return out;
}

ComPtr<IStream> Stream(const std::vector<BYTE>& bytes = {})
{
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    return stream;
}

} // namespace

TEST(KqVarLocks, IndicesRunOneToThirtyOneThenWrap)
{
    CKqVar::s_nNextCS = 1;
    std::vector<std::unique_ptr<CKqDoubleVar>> variables;
    for (int i = 0; i < 32; ++i)
        variables.push_back(std::make_unique<CKqDoubleVar>());
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(variables[i]->GetLockIndex(), i + 1);
    EXPECT_EQ(variables[31]->GetLockIndex(), 1);
}

TEST(KqVarValues, ConstraintClampsAndRefusesAnEmptyRange)
{
    CKqDoubleVar v(0.0);
    EXPECT_FALSE(v.SetValConstraint(5, 1));
    double lo = 0;
    double hi = 0;
    v.GetValConstraint(&lo, &hi);
    EXPECT_EQ(lo, -1.7976931348623157e308);
    EXPECT_EQ(hi, 1.7976931348623157e308);
    EXPECT_TRUE(v.SetValConstraint(1, 5));
    v.SetVal(7.0);
    EXPECT_EQ(v.GetVal(), 5.0);
    EXPECT_EQ(v.Eval(0.0), 5.0);
    v.SetVal(-2.0);
    EXPECT_EQ(v.GetVal(), 1.0);
    EXPECT_TRUE(std::isnan(CKqDoubleVar(std::nan("")).GetVal())); // NaN passes unchanged
    EXPECT_EQ(v.IsDirty(), S_OK);

    CKqFloatVar f;
    float flo = 0;
    f.GetValConstraint(&flo, nullptr);
    EXPECT_EQ(flo, -3.4028234663852886e38f);
}

TEST(KqVarValues, LongVariablesRoundHalfAwayFromZero)
{
    EXPECT_EQ(KqVarRound(2.5), 3);
    EXPECT_EQ(KqVarRound(-2.5), -3);
    EXPECT_EQ(KqVarRound(2.4), 2);
    CKqLongVar v;
    Animated animated(v);
    animated.source->m_keys = {{0.0, 2.5}, {1.0, -2.5}};
    EXPECT_EQ(v.Eval(0.0, 1), 3);
    EXPECT_EQ(v.Eval(1.0, 1), -3);
    // The last evaluation time is where GetVal reads.
    EXPECT_EQ(v.GetVal(), -3);
}

TEST(KqVarValues, StaticVariablesStayStatic)
{
    CKqDoubleVar v(2.0);
    EXPECT_EQ(v.Eval(3.0), 2.0);
    EXPECT_FALSE(v.IsAnimated());
    double t = 0;
    EXPECT_EQ(v.GetFirstKey(&t), S_FALSE);
    EXPECT_EQ(t, kNever);
    ULONG keys = 7;
    EXPECT_EQ(v.GetNumKeys(&keys), S_FALSE);
    EXPECT_EQ(keys, 0u);
    v.SetDuration(4.0);
    ULONG state = 0;
    v.GetState(2.0, &state, 0);
    EXPECT_EQ(state, 0x21u);
    v.GetState(5.0, &state, 0);
    EXPECT_EQ(state, 0x20u);
    // Without a registered default source a key cannot animate it.
    EXPECT_TRUE(FAILED(v.SetKey(1.0, 5.0, 0, 0.0)));
    EXPECT_FALSE(v.IsAnimated());
    ComPtr<IUnknown> curve;
    EXPECT_EQ(v.GetFCurve(IID_IUnknown, curve.put_void(), FALSE), S_FALSE);
    EXPECT_EQ(curve.get(), nullptr);
}

TEST(KqVarValues, SettingAKeyedVariableUsesTheTemporaryValue)
{
    CKqDoubleVar v;
    Animated animated(v);
    animated.source->m_keys = {{0.0, 4.0}};
    v.Eval(0.0);
    ASSERT_EQ(v.SetVal(6.0), S_OK);
    EXPECT_EQ(animated.source->m_temp, 6.0);
    EXPECT_EQ(v.Eval(0.0, 1), 6.0);
    EXPECT_EQ(v.Eval(0.0, 0), 4.0);
    // Setting the committed value again drops the temporary one.
    animated.source->m_temp.reset();
    v.SetVal(4.0);
    EXPECT_FALSE(animated.source->m_temp.has_value());
    EXPECT_EQ(animated.source->m_tempRemovals, 1);

    // Without keys the value is the source's constant.
    animated.source->m_keys.clear();
    v.SetVal(9.0);
    EXPECT_EQ(animated.source->m_constant, 9.0);
}

TEST(KqVarKeys, KeyWalksAndState)
{
    CKqDoubleVar v;
    OwnerSink owner;
    v.SetDispID(1200);
    v.SetOwnerAnimSink(&owner);
    Animated animated(v);
    EXPECT_EQ(animated.source->m_varSink, static_cast<IKQVarNotifySink*>(&v));
    EXPECT_EQ(animated.source->m_varSinkKey.Data1, 1200u);
    EXPECT_EQ(animated.source->m_parent, static_cast<IUnknown*>(&owner));
    ASSERT_EQ(owner.m_notices.size(), 1u);
    EXPECT_EQ(owner.m_notices[0].second, 1200);
    EXPECT_NE(owner.m_notices[0].first, nullptr);

    ASSERT_EQ(v.SetKey(1.0, 5.0, 0, 0.0), S_OK);
    v.SetKey(3.0, 7.0, 0, 0.0);
    ULONG count = 0;
    EXPECT_EQ(v.GetNumKeys(&count), S_OK);
    EXPECT_EQ(count, 2u);
    double t = 0;
    EXPECT_EQ(v.GetNextKey(1.0, &t, 0), S_OK);
    EXPECT_EQ(t, 3.0);
    EXPECT_EQ(v.GetPrevKey(1.0, &t, 0), S_FALSE);
    EXPECT_EQ(t, kNever);
    v.SetDuration(4.0);
    ULONG state = 0;
    v.GetState(1.0, &state, 0);
    EXPECT_EQ(state, 0x20u | 0x1 | 0x2 | 0x4 | 0x10 | 0x200);

    // The variable's own change reaches its owner.
    v.VarChanged(GUID{}, nullptr);
    EXPECT_EQ(owner.m_notices.size(), 2u);

    // Removing the animation lets go of the source and tells the owner.
    EXPECT_EQ(v.RemoveAnimation(), S_OK);
    EXPECT_FALSE(v.IsAnimated());
    EXPECT_EQ(animated.source->m_varSink, nullptr);
    EXPECT_EQ(animated.source->m_parent, nullptr);
    ASSERT_EQ(owner.m_notices.size(), 3u);
    EXPECT_EQ(owner.m_notices[2].first, nullptr);
}

TEST(KqVarKeys, TrimsMoveOrScaleTheKeys)
{
    struct Case {
        bool start;
        double delta;
        int mode;
        double duration;
        int removed;
        double scale;
        double offset;
    };
    const Case cases[] = {
        {true, 10, 1, 0, 1, 0, 0},   // past the end: nothing left
        {true, 1, 0, 3, 0, 0, -1},   // moved with the start
        {true, 1, 1, 3, 0, 0.75, 0}, // scaled to the new span
        {false, -4, 1, 0, 1, 0, 0},  // cut to nothing
        {false, 2, 1, 6, 0, 1.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.start ? "start " : "end ") << c.delta << " mode " << c.mode);
        CKqDoubleVar v;
        v.SetDuration(4.0);
        Animated animated(v);
        animated.source->m_keys = {{1.0, 1.0}, {2.0, 2.0}};
        if (c.start)
            v.TrimStart(c.delta, c.mode);
        else
            v.TrimEnd(c.delta, c.mode);
        double duration = -1;
        v.GetDuration(&duration);
        EXPECT_EQ(duration, c.duration);
        EXPECT_EQ(animated.source->m_removeAllCalls, c.removed);
        EXPECT_EQ(animated.source->m_scale, c.scale);
        EXPECT_EQ(animated.source->m_offset, c.offset);
        EXPECT_EQ(animated.source->m_depth, 0);
        if (!c.start)
            EXPECT_EQ(animated.source->m_duration, c.duration);
    }
}

TEST(KqVarPersistence, StaticChunksRoundTrip)
{
    CKqDoubleVar saved(2.75, KQSEGMENT_LINEAR);
    saved.SetDuration(8.0);
    saved.SetVal(2.75);
    ComPtr<IStream> stream = Stream();
    ASSERT_EQ(saved.Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(saved.IsDirty(), S_FALSE);
    std::vector<BYTE> bytes = Bytes(stream.get());
    // Typed chunk "Q4NU" version "0100", its double, then "CKqV" "0200".
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 8),
              (std::vector<BYTE>{0x51, 0x34, 0x4E, 0x55, 0x30, 0x30, 0x31, 0x30}));
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 20, bytes.begin() + 28),
              (std::vector<BYTE>{'C', 'K', 'q', 'V', 0x30, 0x30, 0x32, 0x30}));

    CKqDoubleVar loaded;
    ComPtr<IStream> in = Stream(bytes);
    ASSERT_EQ(loaded.Load(in.get()), S_OK);
    EXPECT_EQ(loaded.GetVal(), 2.75);
    double duration = 0;
    loaded.GetDuration(&duration);
    EXPECT_EQ(duration, 8.0);
    int kind = 0;
    loaded.GetDefaultSegmentType(&kind);
    EXPECT_EQ(kind, KQSEGMENT_LINEAR);
    EXPECT_FALSE(loaded.IsAnimated());

    // Each truncation answers a read error and loads nothing it cannot finish.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CKqDoubleVar partial(1.0);
        ComPtr<IStream> short_ = Stream(std::vector<BYTE>(bytes.begin(), bytes.begin() + cut));
        EXPECT_TRUE(FAILED(partial.Load(short_.get()))) << cut;
    }
    // A chunk of another type is refused.
    CKqLongVar other;
    ComPtr<IStream> again = Stream(bytes);
    EXPECT_EQ(other.Load(again.get()), STG_E_INVALIDHEADER);
}

TEST(KqVarPersistence, OldBaseChunkWithoutAnimationLeavesTheVariableStatic)
{
    // Typed long chunk holding 42, then a "0100" base chunk: duration 3,
    // segment kind 2, animated byte 0.
    ComPtr<IStream> written = Stream();
    {
        CKQStreamHelper helper(written.get());
        helper.ChunkWriteOpen(0x554E3452, 0x30313030);
        helper.PutInt32(42);
        helper.ChunkWriteOpen(KQVAR_CHUNK, 0x30313030);
        helper.PutDouble(3.0);
        helper.PutUInt16(2);
        helper.PutUInt8(0);
        helper.ChunkWriteClose();
        ASSERT_EQ(helper.ChunkWriteClose(), S_OK);
    }
    const std::vector<BYTE> bytes = Bytes(written.get());
    ASSERT_EQ(bytes.size(), 12u + 4 + 12 + 11);
    CKqLongVar v;
    ComPtr<IStream> in = Stream(bytes);
    ASSERT_EQ(v.Load(in.get()), S_OK);
    EXPECT_EQ(v.GetVal(), 42);
    double duration = 0;
    v.GetDuration(&duration);
    EXPECT_EQ(duration, 3.0);
    EXPECT_FALSE(v.IsAnimated());
}

TEST(KqVarPersistence, ASourceWithoutKeysIsSavedAsItsValue)
{
    CKqDoubleVar v(1.0);
    Animated animated(v);
    animated.source->m_constant = 6.5;
    ComPtr<IStream> stream = Stream();
    v.Save(stream.get(), FALSE); // the fake source cannot be written; the value is taken first
    std::vector<BYTE> bytes = Bytes(stream.get());
    ASSERT_GE(bytes.size(), 20u);
    double written = 0;
    std::memcpy(&written, &bytes[12], 8);
    EXPECT_EQ(written, 6.5);
}

TEST(KqVarCopies, AssignmentClonesTheSourceAndKeepsIdentity)
{
    CKqDoubleVar from(3.0);
    from.SetDispID(7);
    from.SetDuration(5.0);
    Animated animated(from);
    animated.source->m_keys = {{0.0, 1.0}, {2.0, 4.0}};
    CKqDoubleVar to;
    to.SetDispID(9);
    to = from;
    EXPECT_EQ(to.GetDispID(), 9);
    double duration = -1;
    to.GetDuration(&duration);
    EXPECT_EQ(duration, 0.0);
    ASSERT_TRUE(to.IsAnimated());
    EXPECT_EQ(to.Eval(2.0), 4.0);
    EXPECT_EQ(to.GetVal(), 4.0);
    to.RemoveAnimation();

    // From a static variable the value is copied and own keys are dropped.
    CKqDoubleVar plain(8.0);
    CKqDoubleVar keyed;
    Animated own(keyed);
    own.source->m_keys = {{1.0, 1.0}};
    keyed = plain;
    EXPECT_EQ(own.source->m_removeAllCalls, 1);
    EXPECT_EQ(own.source->m_constant, 8.0);
    EXPECT_EQ(own.source->m_depth, 0);
}

TEST(KqVarKeys, ReducingKeysThinsAStandardCurveOnly)
{
    CKqDoubleVar v;
    Animated animated(v);
    EXPECT_FALSE(v.ReduceNumKeys(0.01)); // no curve behind the source
    RaskStdFCurve line(0.0, FSK_Linear);
    for (int k = 0; k <= 4; ++k)
        line.CreateKey(k, k * 2.0);
    animated.source->m_curve = &line;
    EXPECT_TRUE(v.ReduceNumKeys(0.01));
    EXPECT_EQ(line.GetNumKeys(), 2);
    EXPECT_EQ(animated.source->m_changesClosed, 1);
    EXPECT_FALSE(v.ReduceNumKeys(0.01)); // nothing more to remove
    EXPECT_EQ(animated.source->m_changesClosed, 1);
    EXPECT_EQ(animated.source->m_depth, 0);

    RaskBooleanFCurve flags;
    animated.source->m_curve = &flags;
    EXPECT_FALSE(v.ReduceNumKeys(0.01));
    animated.source->m_curve = nullptr;
}

TEST(KqVarKeys, ASourceThatIsNoCurveIsProbed)
{
    CKqDoubleVar v;
    Animated animated(v);
    animated.source->m_hasCurveFace = false;
    animated.source->m_answersRequests = true;
    ULONG state = 0;
    ASSERT_EQ(v.GetState(-1.0, &state, 0), S_OK);
    // The first probe answers zero, the second does not.
    EXPECT_EQ(state, 0x20u | 0x2 | 0x200 | 0x10000 | 0x4000000);
    ASSERT_EQ(animated.source->m_requests.probes.size(), 2u);
    EXPECT_EQ(animated.source->m_requests.probes[0].Data1, 0x38832DB5u);
    EXPECT_EQ(animated.source->m_requests.probes[1].Data1, 0xB08AA5ACu);
}

TEST(KqVarValues, TimedSetsAreSilentUnlessAsked)
{
    CKqDoubleVar v;
    OwnerSink owner;
    v.SetOwnerAnimSink(&owner);
    // Without a source a notifying set tells the owner, a silent one does not.
    v.SetVal(1.0, 2.0, FALSE);
    EXPECT_TRUE(owner.m_notices.empty());
    v.SetVal(1.0, 3.0, TRUE);
    ASSERT_EQ(owner.m_notices.size(), 1u);
    EXPECT_EQ(owner.m_notices[0].first, nullptr);
    EXPECT_EQ(v.GetVal(), 3.0);

    Animated animated(v);
    owner.m_notices.clear();
    v.SetVal(1.0, 4.0, FALSE);
    EXPECT_EQ(animated.source->m_constant, 4.0);
    EXPECT_EQ(animated.source->m_lastOriginator, static_cast<IUnknown*>(&owner)); // left out of the notice
    v.SetVal(1.0, 5.0, TRUE);
    EXPECT_EQ(animated.source->m_lastOriginator, nullptr);
    animated.source->m_keys = {{0.0, 1.0}};
    v.SetVal(1.0, 6.0, TRUE);
    EXPECT_EQ(animated.source->m_temp, 6.0);
    v.RemoveAnimation();
}
