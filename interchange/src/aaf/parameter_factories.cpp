// The container's factories of effect parameters and control points: free
// objects until an operation group or a varying value takes them.
#include "tessel/aaf/container.h"
#include "tessel/aaf/parameters.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"

#include <aafsdk/aaf_ids.h>
#include <platform/text.h>

namespace KA {

// Gives the caller a reference to the dictionary's definition for this identifier, registering a
// new one if there is none. When the identifier is known already, the type and name passed in have
// no effect on the result, though the type must still be found in the dictionary.
HRESULT Container::ParameterDefinition(const GUID& parameter, const GUID& type, const wchar_t* name,
                                       IAAFParameterDef** out)
{
    if (!m_dictionary)
        return E_FAIL;
    platform::ComPtr<IAAFParameterDef> definition;
    platform::ComPtr<IAAFTypeDef> typeDef;
    HRESULT hr = m_dictionary->CreateInstance(kAAFClassID_ParameterDefinition, IID_IAAFParameterDef,
                                              reinterpret_cast<IUnknown**>(definition.put()));
    // The chain stops at the first failure and leaves its code in hr. A null name is accepted.
    if (FAILED(hr) || FAILED(hr = m_dictionary->LookupTypeDef(type, typeDef.put())) ||
        FAILED(hr = definition->Initialize(parameter, platform::ToUtf16(name ? name : L"").c_str(), u"",
                                           typeDef.get())))
        return hr;
    // A value must name the dictionary's own definition: one made here for an
    // identifier the dictionary knows already would be refused.
    platform::ComPtr<IAAFParameterDef> existing;
    if (SUCCEEDED(m_dictionary->LookupParameterDef(parameter, existing.put()))) {
        *out = existing.get();
        // The smart pointer drops its own reference on return, so the caller needs this one.
        existing->AddRef();
        return S_OK;
    }
    if (FAILED(hr = m_dictionary->RegisterParameterDef(definition.get())))
        return hr;
    *out = definition.get();
    definition->AddRef();
    return S_OK;
}

HRESULT Container::CreateRationalConstantParameter(const GUID& parameter, const wchar_t* name, const BYTE* value,
                                                   HJ::ParameterIF** out)
{
    // A rational is two 32-bit integers, 4 + 4 = 8 bytes, so value must point to at least 8
    // readable bytes.
    return CreateConstantParameter(parameter, kAAFTypeID_Rational, name, value, 8, out);
}

HRESULT Container::CreateConstantParameter(const GUID& parameter, const GUID& type, const wchar_t* name,
                                           const BYTE* value, ULONG size, HJ::ParameterIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A null value is allowed only together with size 0.
    if (!value && size != 0)
        return E_POINTER;
    platform::ComPtr<IAAFParameterDef> definition;
    HRESULT hr = ParameterDefinition(parameter, type, name, definition.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFConstantValue> constant;
    // ParameterDefinition has failed already if there is no dictionary, so m_dictionary can be
    // used here unchecked.
    if (FAILED(hr = m_dictionary->CreateInstance(kAAFClassID_ConstantValue, IID_IAAFConstantValue,
                                                 reinterpret_cast<IUnknown**>(constant.put()))) ||
        FAILED(hr = constant->Initialize(definition.get(), size, const_cast<aafDataBuffer_t>(value))))
        return hr;
    HJ::ConstantValueIF* wrapped = nullptr;
    // With the null identifier as effect, the wrapper looks up no effect definition, only that of
    // the parameter.
    if (FAILED(hr = WrapConstantValue(constant.get(), kNullAUID, parameter, 0, &wrapped)))
        return hr;
    // The query adds the caller's reference and Release drops the one from creation. If the query
    // fails, that Release frees the wrapper.
    hr = wrapped->QueryInterface(HJ::IID_ParameterIF, reinterpret_cast<void**>(out));
    wrapped->Release();
    return hr;
}

HRESULT Container::CreateVaryingParameter(const GUID& parameter, const GUID& type, const wchar_t* name,
                                          const GUID& interpolation, HJ::VaryingValueIF** varying,
                                          HJ::ParameterIF** out)
{
    if (!varying || !out)
        return E_POINTER;
    platform::ComPtr<IAAFParameterDef> definition;
    HRESULT hr = ParameterDefinition(parameter, type, name, definition.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFInterpolationDef> interpolationDef;
    platform::ComPtr<IAAFVaryingValue> value;
    // The interpolation must be known to the dictionary already; unlike the parameter definition
    // it is not registered on demand.
    if (FAILED(hr = m_dictionary->LookupInterpolationDef(interpolation, interpolationDef.put())) ||
        FAILED(hr = m_dictionary->CreateInstance(kAAFClassID_VaryingValue, IID_IAAFVaryingValue,
                                                 reinterpret_cast<IUnknown**>(value.put()))) ||
        FAILED(hr = value->Initialize(definition.get(), interpolationDef.get())))
        return hr;
    HJ::VaryingValueIF* wrapped = nullptr;
    if (FAILED(hr = WrapVaryingValue(value.get(), kNullAUID, parameter, 0, &wrapped)))
        return hr;
    // On success the one new wrapper is handed out twice, with a reference for each pointer: the
    // creation reference goes to *varying, the queried one to *out. The caller must release both.
    // On failure *varying is not written.
    if (SUCCEEDED(hr = wrapped->QueryInterface(HJ::IID_ParameterIF, reinterpret_cast<void**>(out))))
        *varying = wrapped;
    else
        wrapped->Release();
    return hr;
}

HRESULT Container::CreateRationalControlPoint(HJ::VaryingValueIF* varying, HJ::Rational time, const BYTE* value,
                                              HJ::ControlPointIF** out)
{
    return CreateControlPoint(varying, time, value, 8, out);
}

// The point is set up against the varying value but not added to it; that takes a later
// VaryingValue::AddControlPoint.
HRESULT Container::CreateControlPoint(HJ::VaryingValueIF* varying, HJ::Rational time, const BYTE* value, ULONG size,
                                      HJ::ControlPointIF** out)
{
    if (!varying || !out)
        return E_POINTER;
    if (!value && size != 0)
        return E_POINTER;
    if (!m_dictionary)
        return E_FAIL;
    platform::ComPtr<IAAFVaryingValue> aafVarying;
    // The SDK needs its own varying value, so the wrapper is first resolved to the AAF object it
    // holds.
    HRESULT hr = InternalAs(varying, aafVarying);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFControlPoint> point;
    if (FAILED(hr = m_dictionary->CreateInstance(kAAFClassID_ControlPoint, IID_IAAFControlPoint,
                                                 reinterpret_cast<IUnknown**>(point.put()))) ||
        FAILED(hr = point->Initialize(aafVarying.get(), aafRational_t{time.numerator, time.denominator}, size,
                                      const_cast<aafDataBuffer_t>(value))))
        return hr;
    // The qualification is needed: inside this class the plain name finds the member function,
    // which hides the one in the namespace.
    return KA::CreateControlPoint(point.get(), out);
}

} // namespace KA
