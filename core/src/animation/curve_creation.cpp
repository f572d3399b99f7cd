// Curves made to measure for the components that get their first key.
#include <corbel/anim_hierarchy.h>

#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>

#include <limits>

using platform::ComPtr;

namespace {

// The attribute as a double; false when it cannot be had. Containers answer
// S_FALSE for what the parameter definition gives.
bool AttributeAsDouble(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, REFGUID attribute,
                       double* value)
{
    // The output is written only after both the read and the conversion succeed, so a caller can
    // preload a default and ignore the return value. S_FALSE passes the FAILED test and counts as
    // an answer; an empty variant does not.
    CKQVariant read;
    if (FAILED(hierarchy->GetComponentAttribute(component, attribute, read)) || read.IsEmpty())
        return false;
    CKQVariant converted;
    if (FAILED(KQVariantChangeType(converted, read, VT_R8)))
        return false;
    *value = converted.Get().dblVal;
    return true;
}

// Keeps the same contract as the double form: without a true result the caller's number is left as
// it was.
bool AttributeAsLong(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, REFGUID attribute, LONG* value)
{
    CKQVariant read;
    if (FAILED(hierarchy->GetComponentAttribute(component, attribute, read)) || read.IsEmpty())
        return false;
    CKQVariant converted;
    if (FAILED(KQVariantChangeType(converted, read, VT_I4)))
        return false;
    *value = converted.Get().lVal;
    return true;
}

} // namespace

// Range, start value, kind and interpolation are settled first, and an attribute that cannot be
// read falls back to a default instead of failing the call. The local reference is dropped on
// return, so on success the one placed in out keeps the curve alive.
HRESULT KQCreateCurveFromHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, const GUID& iid,
                                   void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!hierarchy)
        return E_POINTER;
    ComPtr<IKQVarDoubleToDouble2> curve;
    HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, curve.put_void());
    if (FAILED(hr))
        return hr;
    if (!curve)
        return E_FAIL;

    // A limit the component does not give stays wide open: with a minimum of 0 and no maximum, the
    // range runs from 0 to the largest double.
    double minimum = -std::numeric_limits<double>::max();
    double maximum = std::numeric_limits<double>::max();
    AttributeAsDouble(hierarchy, component, KQATTR_ValidMin, &minimum);
    AttributeAsDouble(hierarchy, component, KQATTR_ValidMax, &maximum);
    curve->SetValueRange(minimum, maximum);

    // Stays 0.0 when the component has no readable value or one that does not convert to a double.
    double start = 0.0;
    {
        double at = 0.0;
        CKQVariant read;
        CKQVariant converted;
        if (SUCCEEDED(hierarchy->GetComponentValue(component, &at, read)) &&
            SUCCEEDED(KQVariantChangeType(converted, read, VT_R8)))
            start = converted.Get().dblVal;
    }

    LONG kind = 20;
    // An explicit kind attribute wins. Without one the variant type decides: VT_BOOL gives 10, any
    // other or unreadable type gives 20.
    if (!AttributeAsLong(hierarchy, component, KQATTR_CurveKind, &kind)) {
        CKQVariant type;
        kind = 20;
        if (SUCCEEDED(hierarchy->GetComponentAttribute(component, KQATTR_VariantType, type)) && !type.IsEmpty()) {
            CKQVariant asLong;
            if (SUCCEEDED(KQVariantChangeType(asLong, type, VT_I4)) && asLong.Get().lVal == VT_BOOL)
                kind = 10;
        }
    }
    // The component is asked for its interpolation only for kind 20; other kinds are created with
    // 3.
    LONG interpolation = 3;
    if (kind == 20)
        AttributeAsLong(hierarchy, component, KQATTR_Interpolation, &interpolation);

    curve->CreateCurve(start, kind, interpolation, L"CurveName");
    return curve->QueryInterface(iid, out);
}

HRESULT KQCreateCurveFromGUID(IKQPropComponent* components, const GUID& property, unsigned long index, const GUID& iid,
                              void** out)
{
    if (!components || !out)
        return E_POINTER;
    tagKQComponent component{};
    HRESULT hr = components->GetComponent(property, index, &component);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQComponentHierarchy> hierarchy;
    // The component was filled in by this same object, so the hierarchy has to be queried from it
    // too.
    if (FAILED(components->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())) || !hierarchy)
        return E_NOINTERFACE;
    return KQCreateCurveFromHierarchy(hierarchy.get(), component, iid, out);
}
