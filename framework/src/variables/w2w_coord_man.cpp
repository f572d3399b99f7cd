/*
 * Converts coordinates, sizes, animated values and motion paths from one world to another, behind
 * a COM interface. The scale and shift come from m_converter, which the setters configure and the
 * conversions read at the time of the call, so the worlds and the mode must be set first.
 * Positions take the scale and then the shift, while sizes take the scale alone. W2WTransfo is the
 * involved case: it walks the key times of eight linked variables, rebuilds the transform at each
 * one with ConvertParts, and writes the results back together at the end.
 */
#include <pendra/w2w_coord_man.h>

#include <pendra/marks.h>

#include <corbel/animation_curves.h>
#include <corbel/fcurve.h>
#include <rask/rask.h>

#include <array>
#include <cmath>

using platform::ComPtr;

namespace {

// Key times from here on are outside the walk: treating them as absent is
// what lets the walk end.
constexpr double kWalkEnd = 1e8;
// Number of variables W2WTransfo handles. The arrays keep its parameter order, so index 5 is the
// angle in degrees and 6 and 7 are the pivot.
constexpr int kTransfoParts = 8;
// The extrapolation that repeats the keyed span.
constexpr LONG kCycleExtrapolation = 3;

// The value at t; on a key of a cycling curve's last key, the value arriving
// at it (the one leaving it is the cycle's start again).
double EvalAtKey(CKqDoubleVar& variable, double t)
{
    // Falls back to a plain Eval when there is no curve, the variable is not animated or t is not
    // exactly on a key. The zero tolerance works because the walk passes in key times just as
    // GetNextKey gave them.
    ComPtr<IKQFCurveInfo> info;
    if (FAILED(variable.GetFCurve(IID_IKQFCurveInfo, info.put_void(), FALSE)) || !info || !variable.IsAnimated() ||
        !variable.IsKey(t, 0.0))
        return variable.Eval(t);
    tagKQFCURVEINFO curve{};
    curve.mask = 0x42;
    tagKQFKEYINFO key{};
    key.mask = 0xD;
    if (FAILED(info->GetCurveInfo(&curve)) || FAILED(info->GetKeyInfoAtTime(t, &key)))
        return variable.Eval(t);
    // A single key is both start and end, so it is not treated as the end of a cycle.
    const bool lastOfMany = curve.keyCount > 1 && key.time == curve.end;
    // The key record carries the arriving value first and the leaving one second.
    return curve.mode == kCycleExtrapolation && lastOfMany ? key.value : key.bias;
}

struct TransfoParts {
    double px, py, a, b, c, angle, qx, qy;
};

// The transform of the parts followed by the world conversion, taken apart
// again with the pivot at the origin; whole turns of the angle are kept.
std::array<double, kTransfoParts> ConvertParts(const std::array<double, kTransfoParts>& in, const RaskTransfo4& world)
{
    // A matrix holds no turn count, so a spin from 0 to 720 would come back as no spin at all. For
    // 810 the floor is 2 and 720 is added to the decomposed angle; for -30 it is -1 and 360 is
    // taken off.
    const double turns = std::floor(in[5] / 360.0);
    RaskTransfo4 t = RecomposeXY({in[0], in[1]}, in[2], in[3], in[4], in[5], {in[6], in[7]});
    t.PostMultiply(world);
    RaskPoint2 position{in[0], in[1]};
    std::array<double, kTransfoParts> out{};
    DecomposeXY(t, position, out[2], out[3], out[4], out[5], {0.0, 0.0});
    out[0] = position.x;
    out[1] = position.y;
    out[5] += turns * 360.0;
    // These zeros must match the pivot given to DecomposeXY above, or the parts would no longer
    // describe the same transform.
    out[6] = 0.0;
    out[7] = 0.0;
    return out;
}

} // namespace

CKQW2WCoordMan::CKQW2WCoordMan(double oldWorldX, double oldWorldY, KQW2WConversionMode mode, IUnknown* content)
    : m_converter(oldWorldX, oldWorldY, mode, content)
{
}

CKQW2WCoordMan& CKQW2WCoordMan::operator=(const CKQW2WCoordMan& other)
{
    // The reference count is not assigned, since it belongs to this object's own holders.
    m_converter = other.m_converter;
    return *this;
}

STDMETHODIMP CKQW2WCoordMan::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // Both interface ids give the same pointer, as COM identity requires, and the reference is
    // added for the caller.
    if (riid == IID_IUnknown || riid == IID_IKQW2WCoordMan) {
        *out = static_cast<IKQW2WCoordMan*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CKQW2WCoordMan::Release()
{
    // The count drops to zero before the delete, so a Release that arrives during destruction does
    // not delete again. The literal 0 is returned because members cannot be read after the delete.
    if (m_refs == 1) {
        m_refs = 0;
        delete this;
        return 0;
    }
    return m_refs ? --m_refs : 0;
}

STDMETHODIMP CKQW2WCoordMan::SetMode(KQW2WConversionMode mode)
{
    m_converter.SetMode(mode);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::SetOldWorld(double x, double y)
{
    m_converter.SetOldWorld(x, y);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::EnableScaleAndShift(BOOL scale, BOOL shift)
{
    m_converter.EnableScaleAndShift(scale, shift);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::SetCurrentWorld(IUnknown* object)
{
    m_converter.SetCurrentContent(object);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WPointX(double* x)
{
    if (!x)
        return E_POINTER;
    *x = m_converter.W2WPointX(*x);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WPointY(double* y)
{
    if (!y)
        return E_POINTER;
    *y = m_converter.W2WPointY(*y);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WPoint(double x, double y, double* outX, double* outY)
{
    if (!outX || !outY)
        return E_POINTER;
    m_converter.W2WPoint(x, y, outX, outY);
    return S_OK;
}

// A size is a length, so only the scale applies. With scale 2 and shift 10, a position of 5
// becomes 20 and a width of 5 becomes 10.
STDMETHODIMP CKQW2WCoordMan::W2WSizeX(double* w)
{
    if (!w)
        return E_POINTER;
    *w = m_converter.W2WScaleX(*w);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WSizeY(double* h)
{
    if (!h)
        return E_POINTER;
    *h = m_converter.W2WScaleY(*h);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WRegion(double* x, double* y, double* w, double* h)
{
    // All four pointers are checked before the first conversion, so a null cannot leave the region
    // half converted. The first three results can be ignored because those calls fail only on
    // null.
    if (!x || !y || !w || !h)
        return E_POINTER;
    W2WPointX(x);
    W2WPointY(y);
    W2WSizeX(w);
    return W2WSizeY(h);
}

STDMETHODIMP CKQW2WCoordMan::W2WKqDoubleVarX(CKqDoubleVar* variable)
{
    if (!variable)
        return E_POINTER;
    KQScaleAndShiftKqDoubleVar(m_converter.GetScaleX(), m_converter.GetShiftX(), variable);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WKqDoubleVarY(CKqDoubleVar* variable)
{
    if (!variable)
        return E_POINTER;
    KQScaleAndShiftKqDoubleVar(m_converter.GetScaleY(), m_converter.GetShiftY(), variable);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WKqDoubleVarSize(CKqDoubleVar* variable)
{
    if (!variable)
        return E_POINTER;
    // The X scale is used whichever axis the size belongs to, and the shift is zero because a
    // length does not move.
    KQScaleAndShiftKqDoubleVar(m_converter.GetScaleX(), 0.0, variable);
    return S_OK;
}

// The comparison is exact, so a scale that is off by a rounding error still goes through the full
// conversion.
bool CKQW2WCoordMan::IsIdentity() const
{
    return m_converter.GetScaleX() == 1.0 && m_converter.GetScaleY() == 1.0 && m_converter.GetShiftX() == 0.0 &&
           m_converter.GetShiftY() == 0.0;
}

STDMETHODIMP CKQW2WCoordMan::W2WMotionPath(CKq3DMotionPathVar* variable)
{
    if (!variable)
        return E_POINTER;
    if (IsIdentity())
        return S_OK;
    if (variable->IsAnimated()) {
        RaskMotionPath3d* path = variable->GetMotionPath(FALSE);
        if (!path)
            return E_UNEXPECTED;
        RaskTransfo4 world;
        // Scale first, then translate, to agree with the point conversion in the fixed case below.
        // Z keeps its value through a scale of 1 and a shift of 0.
        world.Scale(m_converter.GetScaleX(), m_converter.GetScaleY(), 1.0);
        world.Translate(m_converter.GetShiftX(), m_converter.GetShiftY(), 0.0);
        path->Transform(world);
        return S_OK;
    }
    CKq3DMotionPathVar::Point point;
    variable->GetVal(point);
    point.x = m_converter.W2WPointX(point.x);
    point.y = m_converter.W2WPointY(point.y);
    variable->SetVal(point);
    return S_OK;
}

STDMETHODIMP CKQW2WCoordMan::W2WTransfo(CKqDoubleVar* px, CKqDoubleVar* py, CKqDoubleVar* a, CKqDoubleVar* b,
                                        CKqDoubleVar* c, CKqDoubleVar* angle, CKqDoubleVar* qx, CKqDoubleVar* qy)
{
    CKqDoubleVar* const inputs[kTransfoParts] = {px, py, a, b, c, angle, qx, qy};
    for (CKqDoubleVar* input : inputs)
        if (!input)
            return E_POINTER;
    // S_FALSE tells the caller that nothing was changed, including the pivot, which a real
    // conversion sets to zero.
    if (IsIdentity())
        return S_FALSE;

    // Points go through the scale, then the shift, as W2WPoint does.
    RaskTransfo4 world;
    world.Scale(m_converter.GetScaleX(), m_converter.GetScaleY(), 1.0);
    world.Translate(m_converter.GetShiftX(), m_converter.GetShiftY(), 0.0);

    HRESULT result = S_OK;
    std::array<CKqDoubleVar, kTransfoParts> temps;
    bool anyAnimated = false;
    for (int i = 0; i < kTransfoParts; ++i) {
        // The results are gathered in temps while the walk keeps reading the unconverted inputs.
        // Writing in place would mix converted and unconverted parts at later key times.
        temps[i] = *inputs[i];
        ComPtr<IKQVarDoubleToDouble2> source;
        const HRESULT hr = temps[i].GetFCurve(IID_IKQVarDoubleToDouble2, source.put_void(), TRUE);
        if (FAILED(hr))
            result = hr;
        anyAnimated = anyAnimated || inputs[i]->IsAnimated();
    }

    if (SUCCEEDED(result) && anyAnimated) {
        // Starting below zero lets a key at time 0 be found as the first next key.
        double t = -1.0;
        unsigned done = 0;
        // Visits the union of the key times in rising order and keys all eight parts at each,
        // because each converted part can depend on several inputs. With px keyed at 0 and 10 and
        // the angle at 5, the stops are 0, 5 and 10.
        for (;;) {
            double next = kWalkEnd;
            for (int i = 0; i < kTransfoParts; ++i) {
                double key = 0;
                // A part with no further key sets its bit for good, as t only grows. The walk ends
                // when all eight bits are set, which is 255; until then next holds a real key
                // time.
                if (inputs[i]->GetNextKey(t, &key, 0.0) != S_OK || !(key < kWalkEnd))
                    done |= 1u << i;
                else if (key < next)
                    next = key;
            }
            if (done == (1u << kTransfoParts) - 1)
                break;
            t = next;
            std::array<double, kTransfoParts> values{};
            for (int i = 0; i < kTransfoParts; ++i)
                values[i] = EvalAtKey(*inputs[i], t);
            const std::array<double, kTransfoParts> converted = ConvertParts(values, world);
            for (int i = 0; i < kTransfoParts; ++i) {
                ComPtr<IKQVarDoubleToDouble2> source;
                if (temps[i].GetFCurve(IID_IKQVarDoubleToDouble2, source.put_void(), FALSE) == S_OK && source)
                    source->SetKey(t, converted[i], 0.0, nullptr);
            }
        }
    } else {
        // Used when no input is animated, and also after a failed GetFCurve. In that case the
        // values at time 0 are converted and the failure is still returned.
        std::array<double, kTransfoParts> values{};
        for (int i = 0; i < kTransfoParts; ++i)
            values[i] = temps[i].Eval(0.0);
        const std::array<double, kTransfoParts> converted = ConvertParts(values, world);
        for (int i = 0; i < kTransfoParts; ++i)
            temps[i].SetVal(converted[i]);
    }

    for (int i = 0; i < kTransfoParts; ++i)
        *inputs[i] = temps[i];
    return result;
}
