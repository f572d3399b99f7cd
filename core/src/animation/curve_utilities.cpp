/*
 * Compares two animation curves and copies the content of one into another, starting from plain
 * IUnknown pointers and querying the interfaces needed. The comparison tests object identity
 * first, then the curve descriptions, then key after key, and stops at the first difference.
 * Times, values and tangents match within CKQDouble::Epsilon, while masks, kinds, flags and key
 * counts have to be equal.
 */
#include "corbel/fcurve.h"

#include "corbel/graph_connections.h"

#include <kestral/tolerant_number.h>

#include <cmath>

using platform::ComPtr;

namespace {

// The tolerance is absolute and inclusive, not scaled to the size of the numbers. NaN on either
// side gives false, and so do two equal infinities, because their difference is NaN.
bool CurveValuesNear(double a, double b)
{
    return std::fabs(a - b) <= CKQDouble::Epsilon;
}

bool CurveTangentsNear(const double (&a)[2], const double (&b)[2])
{
    return CurveValuesNear(a[0], b[0]) && CurveValuesNear(a[1], b[1]);
}

// Both components have to be near zero: {0.5, 0.0} does not count as flat.
bool IsFlatTangent(const double (&tangent)[2])
{
    return CurveValuesNear(tangent[0], 0.0) && CurveValuesNear(tangent[1], 0.0);
}

bool SameCurveDescription(const tagKQFCURVEINFO& a, const tagKQFCURVEINFO& b)
{
    return a.mask == b.mask && a.kind == b.kind && a.keyCount == b.keyCount && a.flags == b.flags && a.mode == b.mode &&
           CurveValuesNear(a.defaultValue, b.defaultValue) && CurveValuesNear(a.start, b.start) &&
           CurveValuesNear(a.end, b.end);
}

// A flat tangent at an open end of either curve carries no shape, so it is
// not held against the other curve's tangent there.
bool SameCurveKey(const tagKQFKEYINFO& a, const tagKQFKEYINFO& b, bool first, bool last)
{
    if (!CurveValuesNear(a.time, b.time) || !CurveValuesNear(a.value, b.value) || !CurveValuesNear(a.bias, b.bias))
        return false;
    const bool openStart = first && (IsFlatTangent(a.inTangent) || IsFlatTangent(b.inTangent));
    if (!openStart) {
        if (!CurveTangentsNear(a.inTangent, b.inTangent))
            return false;
        const bool openEnd = last && (IsFlatTangent(a.outTangent) || IsFlatTangent(b.outTangent));
        if (!openEnd && !CurveTangentsNear(a.outTangent, b.outTangent))
            return false;
    }
    return a.mask == b.mask && a.kind == b.kind && a.flags == b.flags;
}

} // namespace

// S_OK means equal and S_FALSE different. Both pass SUCCEEDED, so a caller has to compare the
// result with S_OK itself.
HRESULT KQCompareCurves(IUnknown* first, IUnknown* second)
{
    if (!first || !second)
        return E_INVALIDARG;
    if (first == second || KQIsSameObject(first, second) == S_OK)
        return S_OK;
    ComPtr<IKQFCurveInfo> a;
    HRESULT hr = first->QueryInterface(IID_IKQFCurveInfo, a.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQFCurveInfo> b;
    hr = second->QueryInterface(IID_IKQFCurveInfo, b.put_void());
    if (FAILED(hr))
        return hr;

    tagKQFCURVEINFO infoA{};
    tagKQFCURVEINFO infoB{};
    infoA.mask = infoB.mask = KQFCURVEINFO_ALL;
    if (FAILED(hr = a->GetCurveInfo(&infoA)) || FAILED(hr = b->GetCurveInfo(&infoB)))
        return hr;
    if (!SameCurveDescription(infoA, infoB))
        return S_FALSE;

    // The descriptions matched, key counts included, so one count bounds the index into both
    // curves.
    const LONG count = infoA.keyCount;
    for (LONG i = 0; i < count; ++i) {
        tagKQFKEYINFO keyA{};
        tagKQFKEYINFO keyB{};
        keyA.mask = keyB.mask = KQFKEYINFO_ALL;
        if (FAILED(hr = a->GetKeyInfo(static_cast<UINT>(i), &keyA)) ||
            FAILED(hr = b->GetKeyInfo(static_cast<UINT>(i), &keyB)))
            return hr;
        // In a curve with a single key, that key is first and last at once.
        if (!SameCurveKey(keyA, keyB, i == 0, i == count - 1))
            return S_FALSE;
    }
    return S_OK;
}

HRESULT KQCopyCurve(IUnknown* target, IUnknown* source)
{
    if (!target || !source)
        return E_UNEXPECTED;
    ComPtr<IFCurve> from;
    HRESULT hr = source->QueryInterface(IID_IFCurve, from.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IFCurve> to;
    hr = target->QueryInterface(IID_IFCurve, to.put_void());
    if (FAILED(hr))
        return hr;
    RaskBaseFCurve* content = nullptr;
    hr = from->GetCurve(&content);
    if (FAILED(hr))
        return hr;
    hr = to->AssignCurve(content);
    if (FAILED(hr))
        return hr;
    // Sinks are told only once the assignment has succeeded; the null argument excludes none of
    // them.
    return to->CurveChanged(nullptr, TRUE);
}
