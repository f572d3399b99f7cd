#include "corbel/curve_creation.h"

#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>
#include <corbel/param_def.h>
#include <corbel/variant.h>

#include <cfloat>

namespace {

constexpr LONG kBooleanCurve = 10;
constexpr LONG kStandardCurve = 20;

// The attribute as a value of the type; false when it is not set or does not convert.
bool AttributeAs(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, REFGUID attribute, VARTYPE type,
                 CKQVariant& out)
{
    CKQVariant raw;
    return hierarchy->GetComponentAttribute(component, attribute, raw) == S_OK &&
           SUCCEEDED(KQVariantChangeType(out, raw, type));
}

} // namespace

HRESULT KQCreateCurveFromHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, REFIID iid,
                                   void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!hierarchy)
        return E_POINTER;
    platform::ComPtr<IKQVarDoubleToDouble2> curve;
    HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, curve.put_void());
    if (FAILED(hr))
        return hr;
    if (!curve)
        return E_UNEXPECTED;

    double minimum = -DBL_MAX, maximum = DBL_MAX;
    CKQVariant bound;
    if (AttributeAs(hierarchy, component, KQATTR_ValidMin, VT_R8, bound))
        minimum = bound.Get().dblVal;
    if (AttributeAs(hierarchy, component, KQATTR_ValidMax, VT_R8, bound))
        maximum = bound.Get().dblVal;
    curve->SetValueRange(minimum, maximum);

    double start = 0.0;
    CKQVariant value, asDouble;
    double atZero = 0.0;
    if (SUCCEEDED(hierarchy->GetComponentValue(component, &atZero, value)) &&
        SUCCEEDED(KQVariantChangeType(asDouble, value, VT_R8)))
        start = asDouble.Get().dblVal;

    LONG kind = kStandardCurve;
    CKQVariant attribute;
    if (AttributeAs(hierarchy, component, KQATTR_CurveKind, VT_I4, attribute))
        kind = attribute.Get().lVal;
    else if (AttributeAs(hierarchy, component, KQATTR_VariantType, VT_I4, attribute) && attribute.Get().lVal == VT_BOOL)
        kind = kBooleanCurve;
    // Only a standard curve has segments whose interpolation a property may choose.
    LONG interpolation = 3;
    if (kind == kStandardCurve && AttributeAs(hierarchy, component, KQATTR_Interpolation, VT_I4, attribute))
        interpolation = attribute.Get().lVal;

    curve->CreateCurve(start, kind, interpolation, L"CurveName");
    return curve->QueryInterface(iid, out);
}
