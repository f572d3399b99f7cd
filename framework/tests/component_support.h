// Included by one source file of each program. A test component with plain, persisted, animated and tree-visible
// properties, and a small animatable variable that keeps its keys in a map.
#pragma once

#include <pendra/component.h>

#include <corbel/stream_helper.h>
#include <platform/storage.h>

#include <map>
#include <vector>

// {3A0C3F41-7E2B-4C1D-9A55-0B1C2D3E4F50}
DEFINE_GUID(CLSID_TestComponent, 0x3A0C3F41, 0x7E2B, 0x4C1D, 0x9A, 0x55, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50);

// The curve of an animated variable, as far as the component talks to it:
// it records the properties set on it.
class CFakeCurve final : public IKQProperties {
public:
    // Both accepted ids yield the same pointer, and a refused id nulls *ppv so that the caller
    // never keeps a stale one. A successful query adds a reference that the caller has to release.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQProperties)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQProperties*>(this);
        AddRef();
        return S_OK;
    }
    // The count starts at 1 and reaching zero deletes nothing, so the curve's lifetime belongs to
    // whoever created it. Because refs is public, a leaked or surplus reference shows up as a
    // wrong number.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT*, const KQPARAMS*) override { return E_NOTIMPL; }
    // A property with another id or variant type is accepted and dropped, so S_OK doesn't prove
    // that anything was recorded. animatedProperty stays at -1 until a matching call arrives.
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        if (id == KQPROPID_AnimatedProperty && value->vt == VT_KQGUID)
            animatedProperty = value->lVal;
        return S_OK;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    ULONG refs = 1;
    LONG animatedProperty = -1;
};

// Keys by local time; saved as its own chunk so the component's records can
// be told apart from it.
class CFakeVar final : public IKqComponentVar {
public:
    static constexpr ULONG kChunk = 0x46414B45; // "FAKE"

    BOOL IsA(REFGUID type) const override { return type == KQVARTYPE_Double; }
    void SetDispID(DISPID id) override { dispid = id; }
    DISPID GetDispID() override { return dispid; }
    // The sink is kept as a raw pointer with no AddRef, so it's a borrowed reference.
    HRESULT SetOwnerAnimSink(IKqAnimNotifySink* sink) override { return owner = sink, S_OK; }
    HRESULT SetGlobalStart(double start) override { return globalStart = start, S_OK; }
    HRESULT GetDuration(double* out) override { return *out = duration, S_OK; }
    HRESULT SetDuration(double d) override { return duration = d, S_OK; }
    // Only the call is logged: keys and duration stay as they were, unlike in TrimEnd.
    HRESULT TrimStart(double delta, int mode) override
    {
        trims.push_back({0, delta, mode});
        return S_OK;
    }
    HRESULT TrimEnd(double delta, int mode) override
    {
        trims.push_back({1, delta, mode});
        // A negative delta shortens the variable, and the result is clamped at zero. With a
        // duration of 5, a delta of -2 gives 3 and a delta of -7 gives 0. Keys past the new end
        // are kept.
        duration = delta > -duration ? duration + delta : 0.0;
        return S_OK;
    }
    // Load reads the fields back in this same order: value, duration, count, then time and value
    // for each key. The map makes the keys come out in ascending time, so equal contents are
    // written in the same sequence. A change to the layout also has to be made in Load and
    // GetSize.
    HRESULT Save(IStream* stream, BOOL) override
    {
        KQStreamHelper helper(stream);
        helper.ChunkWriteOpen(kChunk, KQVERSION_0100);
        helper.PutDouble(value);
        helper.PutDouble(duration);
        helper.PutUInt32(static_cast<ULONG>(keys.size()));
        for (auto& [t, v] : keys) {
            helper.PutDouble(t);
            helper.PutDouble(v);
        }
        return helper.ChunkWriteClose();
    }
    HRESULT Load(IStream* stream) override
    {
        KQStreamHelper helper(stream);
        ULONG version = 0;
        HRESULT hr = helper.ChunkReadOpen(kChunk, &version);
        ULONG count = 0;
        double v = 0;
        double d = 0;
        if (SUCCEEDED(hr))
            helper.GetDouble(&v);
        if (SUCCEEDED(hr))
            helper.GetDouble(&d);
        if (SUCCEEDED(hr))
            hr = helper.GetUInt32(&count);
        if (FAILED(hr))
            return hr;
        // Each key is 16 bytes: a count the chunk cannot hold is refused.
        if (count > helper.BytesLeft() / 16)
            return STG_E_READFAULT;
        // Keys are gathered in a local map and moved in at the end, so a failure returned before
        // then leaves the variable's old value, duration and keys intact. The count check above
        // divides rather than multiplies, so a huge count can't overflow: 40 bytes left allow 2
        // keys, and a count of 3 is refused.
        std::map<double, double> loaded;
        for (ULONG i = 0; i < count; ++i) {
            double t = 0;
            double k = 0;
            helper.GetDouble(&t);
            if (FAILED(hr = helper.GetDouble(&k)))
                return hr;
            // If a time occurs twice, the later record wins.
            loaded[t] = k;
        }
        value = v;
        duration = d;
        keys = std::move(loaded);
        return helper.ChunkReadClose();
    }
    HRESULT GetSize(ULARGE_INTEGER* size) override
    {
        // The 20 covers the value, the duration and the 32-bit count that Save writes, and each
        // key adds 16. Two keys give 12 + 20 + 32 = 64.
        size->QuadPart = 12 + 20 + 16 * keys.size();
        return S_OK;
    }
    BOOL IsAnimated() override { return !keys.empty(); }
    // S_FALSE passes SUCCEEDED, so callers must test *out and not just the result. A curve is
    // handed out only while there are keys, and it comes with a reference the caller owns.
    HRESULT GetFCurve(REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        if (!curve || keys.empty())
            return S_FALSE;
        return curve->QueryInterface(iid, out);
    }
    HRESULT SetSource(IKQMediaNode*) override { return S_OK; }
    // The static value survives here, whereas ResetAnimation replaces it as well.
    HRESULT RemoveAnimation() override { return keys.clear(), S_OK; }
    HRESULT ResetAnimation(double v) override
    {
        keys.clear();
        value = v;
        return S_OK;
    }
    // There is no interpolation: a key counts only at exactly its own time. With value 1 and a
    // single key of 5 at time 2, Eval(2) gives 5 and Eval(1.9) gives 1.
    double Eval(double time) override
    {
        auto it = keys.find(time);
        return it == keys.end() ? value : it->second;
    }
    // Setting a key at an existing time overwrites it. RemoveKey matches the exact time, ignores
    // its tolerance and returns S_OK even if nothing was there.
    HRESULT SetKey(double time, double v, LONG, double) override { return keys[time] = v, S_OK; }
    HRESULT RemoveKey(double time, double) override { return keys.erase(time), S_OK; }
    HRESULT GetFirstKey(double* t) override
    {
        // Without keys *t is left untouched, so the caller has to check for S_FALSE before using
        // it.
        if (keys.empty())
            return S_FALSE;
        return *t = keys.begin()->first, S_OK;
    }
    HRESULT GetLastKey(double* t) override
    {
        if (keys.empty())
            return S_FALSE;
        return *t = keys.rbegin()->first, S_OK;
    }
    HRESULT GetPrevKey(double time, double* out, double) override
    {
        // lower_bound finds the first key at or after the time, so the one before it is strictly
        // earlier. With keys at 1, 2 and 3, time 2 gives 1 and time 2.5 gives 2. The check against
        // begin() also covers an empty map, where std::prev would be invalid.
        auto it = keys.lower_bound(time);
        if (it == keys.begin())
            return S_FALSE;
        return *out = std::prev(it)->first, S_OK;
    }
    // With keys at 1 and 2, time 1 gives 2 for a tolerance of 0 but 1 for a tolerance of -1. Only
    // the sign of the tolerance matters.
    HRESULT GetNextKey(double time, double* out, double tolerance) override
    {
        // A negative tolerance counts a key at the time itself as the next one.
        auto it = tolerance < 0 ? keys.lower_bound(time) : keys.upper_bound(time);
        if (it == keys.end())
            return S_FALSE;
        return *out = it->first, S_OK;
    }
    // Both ends of the duration count as inside. With duration 2 and one key, time 2 gives 0x23
    // and time 2.5 gives 0x22.
    HRESULT GetState(double time, ULONG* state, double) override
    {
        *state = 0x20 | (time >= 0 && time <= duration ? 0x1 : 0) | (keys.empty() ? 0 : 0x2);
        return S_OK;
    }
    HRESULT SetDefaultSegmentType(int kind) override { return segmentKind = kind, S_OK; }

    // One record for each trim call, in call order; end is 0 for TrimStart and 1 for TrimEnd.
    struct Trim {
        int end;
        double delta;
        int mode;
    };
    DISPID dispid = -1;
    IKqAnimNotifySink* owner = nullptr;
    double globalStart = 0.0;
    double duration = 0.0;
    double value = 0.0;
    int segmentKind = 3;
    std::map<double, double> keys;
    std::vector<Trim> trims;
    IUnknown* curve = nullptr; // the variable's curve (not owned)
};

// DISPIDs of the test component.
constexpr DISPID kGainId = 100;    // member, persisted and in the tree
constexpr DISPID kCountId = 101;   // getter/setter, persisted
constexpr DISPID kOpacityId = 102; // animated, persisted
constexpr DISPID kLabelId = 103;   // shown in the tree only
constexpr DISPID kNameId = 104;    // member string, persisted, not in the execution state

class CTestComponent : public COleComponentEx {
public:
    // opacity is already constructed when this body runs, so its address can be handed to the
    // base. The id has to match the Opacity row of the property table.
    CTestComponent() { BindDispidToVariable(kOpacityId, &opacity); }
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestComponent, S_OK; }
    KQ_DECLARE_KQ_PROPERTIES_MAP()

    using COleComponentEx::m_eTrimMode;
    double m_dGain = 1.0;
    LONG m_lCount = 0;
    CString m_strName;
    CString m_strLabel;
    CFakeVar opacity;
};

// The accessors downcast without a check, so they may be listed only in the table of
// CTestComponent or a class derived from it.
inline HRESULT TestGetCount(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<CTestComponent&>(self).m_lCount);
}
inline HRESULT TestSetCount(COleComponentEx& self, const VARIANT& value)
{
    static_cast<CTestComponent&>(self).m_lCount = value.lVal;
    // The count is stored before the notification, so a listener that reads it back sees the new
    // number.
    self.OnPropertyChange(kCountId, KQCHANGE_FLAGS);
    return S_OK;
}
// An animated property's getter receives the time.
inline HRESULT TestGetOpacity(COleComponentEx& self, const DISPPARAMS& args, VARIANT& value)
{
    // Called without arguments, the getter evaluates at time 0, which returns a key's value if one
    // sits exactly there.
    const double time = args.cArgs ? args.rgvarg[0].dblVal : 0.0;
    return KQDispPut(value, static_cast<CTestComponent&>(self).opacity.Eval(time));
}
// This sets the value used where no key matches; existing keys still win at their own times.
// Unlike TestSetCount, it sends no change notification itself.
inline HRESULT TestSetOpacity(COleComponentEx& self, const VARIANT& value)
{
    static_cast<CTestComponent&>(self).opacity.value = value.dblVal;
    return S_OK;
}

// clang-format off
const KQ_DISPATCH_ENTRY CTestComponent::m_aKqPropertyEntries[] = {
    KQ_DISP_MEMBER_DESC(CTestComponent, m_dGain, kGainId, L"Gain", VT_R8, -1, KQPROP_PERSIST | KQPROP_TREE),
    KQ_DISP_PROPERTY_DESC(kCountId, L"Count", VT_I4, TestGetCount, TestSetCount, -1, KQPROP_PERSIST),
    KQ_DISP_PROPERTY_DESC(kOpacityId, L"Opacity", VT_R8, TestGetOpacity, TestSetOpacity, -1,
                          KQPROP_PERSIST | KQPROP_ANIMATED | KQPROP_TREE),
    KQ_DISP_MEMBER_DESC(CTestComponent, m_strLabel, kLabelId, L"Label", VT_BSTR, -1, KQPROP_TREE),
    KQ_DISP_MEMBER_DESC(CTestComponent, m_strName, kNameId, L"Name", VT_BSTR, -1, KQPROP_PERSIST | KQPROP_NOEXECSTATE),
    KQ_DISP_END(),
};
// clang-format on
KQ_IMPLEMENT_PROPERTIES_MAP(CTestComponent, COleComponentEx::GetThisKqPropertiesMap)

// A class with nothing persisted: its row for the preset name takes the
// base's descriptor away.
class CPlainComponent : public COleComponentEx {
public:
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestComponent, S_OK; }
    KQ_DECLARE_KQ_PROPERTIES_MAP()
};
// The flags of 0 leave out KQPROP_PERSIST. Like the other table, this is a non-inline definition,
// so a second source file including it in the same program would define it twice.
const KQ_DISPATCH_ENTRY CPlainComponent::m_aKqPropertyEntries[] = {
    KQ_DISP_DESCRIPTOR(KQDISPID_PRESETNAME, -1, 0),
    KQ_DISP_END(),
};
KQ_IMPLEMENT_PROPERTIES_MAP(CPlainComponent, COleComponentEx::GetThisKqPropertiesMap)

// The bytes of a stream.
inline std::vector<BYTE> StreamBytes(IStream* stream)
{
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream, bytes);
    return bytes;
}

// Called without an argument, it passes a size of 0 and a data pointer that may be null.
inline platform::ComPtr<IStream> NewStream(const std::vector<BYTE>& bytes = {})
{
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    return stream;
}
