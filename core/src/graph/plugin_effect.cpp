/*
 * Gives a plug-in effect its COM identity, its saved form, its edit braces, its output aliases and
 * the conversion of property values between world sizes. Interface queries are answered from the
 * effect's own faces first, then by the property container and last by the child base, with one
 * reference count behind them. Saving puts a chunk with the frame world size ahead of the
 * container's data; loading hands that size to the world converter before the container reads.
 * Presets add a further chunk for the parent. The conversions share one routine that rewrites
 * either a constant or the keys of a curve.
 */
#include "corbel/plugin_effect.h"

#include <corbel/animation_curves.h>
#include <corbel/content.h>
#include <corbel/stream_helper.h>

#include <cmath>
#include <new>

namespace {

// The tolerance that asks a curve for its own key-time tolerance.
constexpr double kCurveTolerance = -1.0;

// The defaults of 720 by 540 stand unless the query succeeds. The query writes to temporaries, so
// a failed call that wrote one of them cannot mix into the result.
void FrameWorldSize(double& x, double& y)
{
    x = 720.0;
    y = 540.0;
    double wx = 0.0, wy = 0.0;
    if (SUCCEEDED(KQContentGetFrameWorldSize(&wx, &wy))) {
        x = wx;
        y = wy;
    }
}

// An integer value rounds half away from zero.
LONG RoundAway(double v)
{
    // Adding half towards the sign and cutting the fraction gives 2.5 -> 3.0 -> 3 and -2.5 -> -3.0
    // -> -3. Adding 0.5 to both would turn -2.5 into -2.
    return static_cast<LONG>(v < 0.0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5));
}

} // namespace

// ---------------------------------------------------------------- the sink

STDMETHODIMP CKQVarNotifySink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKQVarNotifySink) {
        *ppv = static_cast<IKQVarNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    // Other interfaces, IUnknown included, come from the effect, so sink and effect show one COM
    // identity.
    return m_pEffect->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CKQVarNotifySink::AddRef()
{
    // The sink is a member of the effect and cannot outlive it, so a reference to the sink has to
    // hold the effect as well. The own counter does not decide any lifetime here.
    ++m_ulRefs;
    return m_pEffect->AddRef();
}

STDMETHODIMP_(ULONG) CKQVarNotifySink::Release()
{
    // Counted down before the call to the effect: that call may destroy the effect and this sink
    // with it, after which no member may be touched.
    --m_ulRefs;
    return m_pEffect->Release();
}

STDMETHODIMP CKQVarNotifySink::VarChanged(REFGUID variable, IUnknown* source)
{
    return m_pEffect->VarChanged(variable, source);
}

// ---------------------------------------------------------------- the effect

CKQPlugInEffect::CKQPlugInEffect() = default;

// Only the container part is copied from the source. The property page helper is rebuilt around
// this object's own COM object, and the class's own members that are not listed start as in a new
// effect.
CKQPlugInEffect::CKQPlugInEffect(const CKQPlugInEffect& other)
    : CKQAliasedPropertyContainer(other), CKQBaseChild(), IKQGeneric(), IKQTimeWindow(), IKQTimeSpan(),
      IKQPluginEffectIT(), m_SpecifyPages(other.m_SpecifyPages, m_COMObject)
{
}

CKQPlugInEffect::~CKQPlugInEffect() = default;

STDMETHODIMP CKQPlugInEffect::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* face = nullptr;
    if (riid == IID_IKQGeneric)
        face = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKQTimeSpan)
        face = static_cast<IKQTimeSpan*>(this);
    else if (riid == IID_IKQTimeWindow)
        face = static_cast<IKQTimeWindow*>(this);
    else if (riid == IID_IKQPluginEffectIT)
        face = static_cast<IKQPluginEffectIT*>(this);
    else if (riid == IID_IKQVarNotifySink)
        return m_VarNotifySink.QueryInterface(riid, ppv);
    else if (riid == IID_ISpecifyPropertyPages || riid == IID_IKQSpecifyPropertyPages)
        return m_SpecifyPages.QueryInterface(riid, ppv);
    // The faces above are plain casts, so the reference is added here. The two helper objects
    // return directly because their QueryInterface has already counted.
    if (face) {
        *ppv = face;
        AddRef();
        return S_OK;
    }
    const HRESULT hr = CKQAliasedPropertyContainer::QueryInterface(riid, ppv);
    // Only E_NOINTERFACE moves the search on to the next base; another failure is the final
    // answer.
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQBaseChild::QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CKQPlugInEffect::AddRef()
{
    // Several bases bring an AddRef and Release; both are sent to the container so that a single
    // count governs the lifetime.
    return CKQAliasedPropertyContainer::AddRef();
}

STDMETHODIMP_(ULONG) CKQPlugInEffect::Release()
{
    return CKQAliasedPropertyContainer::Release();
}

STDMETHODIMP CKQPlugInEffect::Term()
{
    DeleteAnimationMap(FALSE);
    return S_OK;
}

STDMETHODIMP CKQPlugInEffect::TrimStart(double delta)
{
    // The start moves to zero only once the trim has succeeded, so a refused trim leaves the time
    // window as it was.
    const HRESULT hr = OnTrimStart(delta);
    if (SUCCEEDED(hr))
        m_dStart = 0.0;
    return hr;
}

STDMETHODIMP CKQPlugInEffect::GetToolCLSID(GUID* tool)
{
    if (!tool)
        return E_POINTER;
    *tool = GUID_NULL;
    return S_OK;
}

STDMETHODIMP CKQPlugInEffect::GetOperatorAssociatedWithTool(REFGUID, IUnknown**)
{
    return S_FALSE;
}

// ---------------------------------------------------------------- persistence

STDMETHODIMP CKQPlugInEffect::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(k_dwPlugChunk, k_dwPlugVersion);
    if (FAILED(hr))
        return hr;
    // The size written is that of the current frame world, since the values saved after it belong
    // to that world.
    double x = 0.0, y = 0.0;
    FrameWorldSize(x, y);
    // A write that fails is reported: a block without its world size would
    // load as garbage.
    if (FAILED(hr = helper.PutDouble(x)) || FAILED(hr = helper.PutDouble(y)) || FAILED(hr = helper.ChunkWriteClose()))
        return hr;
    // The container's data follows the closed chunk and is not nested in it. Load relies on this
    // order.
    return CKQAliasedPropertyContainer::Save(stream, clearDirty);
}

STDMETHODIMP CKQPlugInEffect::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG id = 0, version = 0;
    // Peeking decides whether the chunk is there without taking it from the stream; otherwise the
    // container would find its own header already consumed.
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    if (FAILED(hr))
        return hr;
    double x = 0.0, y = 0.0;
    if (id == k_dwPlugChunk) {
        if (FAILED(hr = helper.ChunkReadOpen(k_dwPlugChunk, &version)))
            return hr;
        // A chunk too short for its two sizes is damaged: nothing of it is taken.
        if (FAILED(hr = helper.GetDouble(&x)) || FAILED(hr = helper.GetDouble(&y)))
            return hr;
        if (FAILED(hr = helper.ChunkReadClose()))
            return hr;
    } else {
        // Data saved without its world: it is taken to be the current one.
        FrameWorldSize(x, y);
    }
    // The old world is set before the container loads and put back if that fails, so the converter
    // does not keep the size of data that was not taken.
    const double oldX = m_W2WConverter.GetOldWorldX(), oldY = m_W2WConverter.GetOldWorldY();
    m_W2WConverter.SetOldWorld(x, y);
    hr = CKQAliasedPropertyContainer::Load(stream);
    if (FAILED(hr))
        m_W2WConverter.SetOldWorld(oldX, oldY);
    return hr;
}

STDMETHODIMP CKQPlugInEffect::LoadPreset(IStream* stream, ULONG flags)
{
    // The effect's own block comes before the host's, in the order SavePreset wrote them. If the
    // first fails the stream position is of no use for the second.
    const HRESULT hr = Load(stream);
    if (FAILED(hr))
        return hr;
    return LoadHost(stream, flags);
}

STDMETHODIMP CKQPlugInEffect::SavePreset(IStream* stream, BOOL clearDirty, ULONG flags)
{
    const HRESULT hr = Save(stream, clearDirty);
    if (FAILED(hr))
        return hr;
    return SaveHost(stream, clearDirty, flags);
}

HRESULT CKQPlugInEffect::LoadHost(IStream* stream, ULONG flags)
{
    CLSID clsid = GUID_NULL;
    HRESULT hr = GetClassID(&clsid);
    if (FAILED(hr))
        return hr;
    CKQStreamHelper helper(stream);
    // The chunk id is the first field of the effect's class id, the same one that SaveHost writes,
    // so a host block saved by another class is not opened.
    hr = helper.ChunkReadOpen(clsid.Data1, nullptr);
    // Without the host's chunk the bytes that follow belong to someone else:
    // the parent is not asked to read them.
    if (hr == STG_E_INVALIDHEADER)
        return S_OK;
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> parent;
    hr = GetParent(IID_IKQPresetPersistStream, parent.put());
    if (FAILED(hr))
        return hr;
    if (hr == S_OK && parent) {
        // The cast is valid because GetParent was asked for exactly this interface, although the
        // pointer is held as IUnknown.
        hr = static_cast<IKQPresetPersistStream*>(parent.get())->LoadPreset(stream, flags);
        // A parent that finds no block of its own does not spoil the preset: the chunk is still
        // closed, and the result of closing it is returned.
        if (hr == STG_E_INVALIDHEADER)
            hr = S_FALSE;
        else if (FAILED(hr))
            return hr;
    }
    return helper.ChunkReadClose();
}

HRESULT CKQPlugInEffect::SaveHost(IStream* stream, BOOL clearDirty, ULONG flags)
{
    CLSID clsid = GUID_NULL;
    HRESULT hr = GetClassID(&clsid);
    if (FAILED(hr))
        return hr;
    CKQStreamHelper helper(stream);
    // The chunk is written even when there is no parent to fill it, so LoadHost finds a chunk in
    // either case.
    if (FAILED(hr = helper.ChunkWriteOpen(clsid.Data1, k_dwPlugVersion)))
        return hr;
    platform::ComPtr<IUnknown> parent;
    if (GetParent(IID_IKQPresetPersistStream, parent.put()) == S_OK && parent) {
        // A parent that cannot save its part makes the preset incomplete.
        hr = static_cast<IKQPresetPersistStream*>(parent.get())->SavePreset(stream, clearDirty, flags);
        if (FAILED(hr))
            return hr;
    }
    if (FAILED(hr = helper.ChunkWriteClose()))
        return hr;
    return S_OK;
}

// ---------------------------------------------------------------- braces

HRESULT CKQPlugInEffect::ForwardBrace(bool open, ULONG modes)
{
    // The effect's own brace goes first, and a failure there keeps the parent from being opened or
    // closed out of step.
    const HRESULT own =
        open ? CKQAliasedPropertyContainer::OpenBrace(modes) : CKQAliasedPropertyContainer::CloseBrace();
    if (FAILED(own))
        return own;
    platform::ComPtr<IUnknown> parent;
    // The lock covers only the search for the parent. It is let go before the parent's brace runs,
    // so foreign code is not called under it.
    PropLock();
    const HRESULT found = GetParent(IID_IKQEditBrace, parent.put());
    PropUnLock();
    if (found != S_OK || !parent)
        return own;
    auto* brace = static_cast<IKQEditBrace*>(parent.get());
    return open ? brace->OpenBrace(modes) : brace->CloseBrace();
}

STDMETHODIMP CKQPlugInEffect::OpenBrace(ULONG modes)
{
    return ForwardBrace(true, modes);
}

STDMETHODIMP CKQPlugInEffect::CloseBrace()
{
    return ForwardBrace(false, 0);
}

// ---------------------------------------------------------------- output aliases

HRESULT CKQPlugInEffect::OutputAliases(double start, double stop, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* aliases = new (std::nothrow) CKQEnumDataAliases;
    if (!aliases)
        return E_POINTER;
    PropLock();
    // The state aliases are built on the first request and kept for later ones. The lock spans the
    // test, the building and the reading, so that two threads do not build the list together.
    if (m_StateAliases.GetNumAliases() == 0)
        GenerateStateAliases(m_StateAliases);
    const HRESULT hr = m_StateAliases.GetAliases(CKQSpan(start, stop), *aliases);
    PropUnLock();
    if (FAILED(hr)) {
        // On failure the enumerator is given up here and the caller's pointer stays null.
        aliases->Release();
        return hr;
    }
    *out = aliases;
    return S_OK;
}

// ---------------------------------------------------------------- conversion

HRESULT CKQPlugInEffect::VarChanged(REFGUID, IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CKQPlugInEffect::W2WNonAnimationConversion(W2W_CONVERSION_MODE mode, double value, double* out)
{
    if (!out)
        return E_POINTER;
    switch (mode) {
    // Size and scale share one conversion along x, while points have their own. A mode outside
    // these cases leaves `out` untouched and gives E_INVALIDARG.
    case W2W_SCALE_X:
    case W2W_SIZE_X: *out = m_W2WConverter.W2WScaleX(value); return S_OK;
    case W2W_POINT_X: *out = m_W2WConverter.W2WPointX(value); return S_OK;
    case W2W_SCALE_Y: *out = m_W2WConverter.W2WScaleY(value); return S_OK;
    case W2W_POINT_Y: *out = m_W2WConverter.W2WPointY(value); return S_OK;
    }
    return E_INVALIDARG;
}

// Applies `convert` to a constant value or to the keys of a curve, whichever the property has. A
// failed conversion of a constant changes nothing; in a curve, the keys before the failing one are
// already rewritten.
template <class Convert> HRESULT CKQPlugInEffect::ConvertProperty(REFGUID property, Convert convert)
{
    platform::ComPtr<IKQVarDoubleToDouble> curve;
    // Starting from S_FALSE sends a property that cannot be animated to the constant branch below.
    HRESULT hr = S_FALSE;
    // A property that cannot be animated has no curve; asking for one would
    // be refused as soon as any other property of the effect is animated.
    const CKQPropertiesMapEntry* row = GetPropertyEntryEx(property);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    if (row->IsAnimatable()) {
        hr = GetSource(property, nullptr, IID_IKQVarDoubleToDouble, curve.put_void());
        if (FAILED(hr))
            return hr;
    }
    IUnknown* self = static_cast<IKQProperties*>(this);
    if (hr != S_OK || !curve) {
        CKQVariant value;
        if (FAILED(hr = GetValue(property, value, nullptr)))
            return hr;
        double converted = 0.0;
        KQVARIANT& v = *static_cast<KQVARIANT*>(value);
        // Integers are converted as doubles and rounded at the end: -5 scaled by 0.5 gives -2.5
        // and is stored as -3. Types other than these two are refused.
        if (v.vt == VT_I4) {
            if (FAILED(hr = convert(static_cast<double>(v.lVal), converted)))
                return hr;
            v.lVal = RoundAway(converted);
        } else if (v.vt == VT_R8) {
            if (FAILED(hr = convert(v.dblVal, converted)))
                return hr;
            v.dblVal = converted;
        } else {
            return E_NOTIMPL;
        }
        return SetValue(property, value, nullptr, nullptr);
    }
    double t = 0.0, v = 0.0, converted = 0.0;
    hr = curve->GetFirstKey(&t);
    if (FAILED(hr))
        return hr;
    // Success other than S_OK means that the curve has no key; it then holds a constant, which is
    // converted as one value.
    if (hr != S_OK) {
        if (FAILED(hr = curve->GetValueAt(t, &v)) || FAILED(hr = convert(v, converted)))
            return hr;
        return curve->SetConstantValue(t, converted, self);
    }
    while (hr == S_OK) {
        // The key is set at the time it was read from, so the walk keeps its place and `t` still
        // names a key when the next one is asked for.
        if ((hr = curve->GetValueAt(t, &v)) != S_OK || (hr = convert(v, converted)) != S_OK ||
            (hr = curve->SetKey(t, converted, kCurveTolerance, self)) != S_OK)
            break;
        hr = curve->GetNextKey(t, &t, kCurveTolerance);
    }
    // When the keys run out this is the last answer of GetNextKey, so callers should test with
    // FAILED and not compare with S_OK.
    return hr;
}

HRESULT CKQPlugInEffect::W2WAnimationConversion(REFGUID property, W2W_CONVERSION_MODE mode)
{
    return ConvertProperty(property, [&](double v, double& out) { return W2WNonAnimationConversion(mode, v, &out); });
}

HRESULT CKQPlugInEffect::AnimationConversion(REFGUID property, double scale, double offset)
{
    // Scales first and then shifts: 10 with scale 2 and offset 3 becomes 23.
    return ConvertProperty(property, [&](double v, double& out) {
        out = v * scale + offset;
        return S_OK;
    });
}
