#include "tessel/aaf/parameters.h"

#include "aaf/aaf_query.h"

#include <zrk/effect_definitions.h>
#include <zrk/parameter_definitions.h>

#include <cstring>
#include <memory>
#include <new>

namespace KA {

namespace {

class PlainParameter final : public Parameter {};
class PlainConstantValue final : public ConstantValue {};
class PlainVaryingValue final : public VaryingValue {};
class PlainEnumParameters final : public EnumParameters {};

_aafUID_t ToLibraryID(const GUID& id)
{
    _aafUID_t out{};
    out.Data1 = id.Data1;
    out.Data2 = id.Data2;
    out.Data3 = id.Data3;
    std::memcpy(out.Data4, id.Data4, sizeof out.Data4);
    return out;
}

aafUID_t FromLibraryID(const _aafUID_t& id)
{
    aafUID_t out{};
    out.Data1 = id.Data1;
    out.Data2 = id.Data2;
    out.Data3 = id.Data3;
    std::memcpy(out.Data4, id.Data4, sizeof out.Data4);
    return out;
}

// The types a parameter reports, in the order they are tried.
constexpr aafUID_t kReportedTypes[] = {
    kTypeRational, kTypeUInt8, kTypeUInt16, kTypeUInt32, kTypeUInt64,        kTypeInt8,
    kTypeInt16,    kTypeInt32, kTypeInt64,  kTypeString, kTypeVornBagOfBits, kTypeBoolean,
};

HRESULT DefinitionAUID(IUnknown* definition, aafUID_t* out)
{
    HRESULT hr = E_POINTER;
    auto meta = QueryAAF<IAAFMetaDefinition>(definition, &hr);
    return meta ? meta->GetAUID(out) : hr;
}

} // namespace

// ---- the parameter base ----------------------------------------------------

HRESULT Parameter::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainParameter>(iid, out);
}

HRESULT Parameter::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ParameterIF) {
        *out = static_cast<HJ::ParameterIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT Parameter::InitializeParameter(IUnknown* aafObject, LONG flag)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_parameter = QueryAAF<IAAFParameter>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    m_flag = static_cast<BYTE>(flag);
    return Object::Initialize(aafObject, nullptr);
}

HRESULT Parameter::LookupDefinitions(const GUID& effect, const GUID& parameter)
{
    m_effectDefinition = nullptr;
    if (!SameAUID(effect, kNullAUID)) {
        m_effectDefinition = g_ZRKEffectDefs.Lookup(ToLibraryID(effect));
        if (!m_effectDefinition)
            return E_INVALIDARG;
    }
    m_parameterDefinition = gZRKParameterDefs.Lookup(ToLibraryID(parameter));
    return S_OK;
}

aafUID_t Parameter::DefinitionType() const
{
    return m_parameterDefinition ? FromLibraryID(m_parameterDefinition->TypeId()) : kNullAUID;
}

HRESULT Parameter::CountControlPoints(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

HRESULT Parameter::GetValueSize(ULONG*)
{
    return E_FAIL;
}

HRESULT Parameter::GetTypeID(GUID* out)
{
    if (!out)
        return E_POINTER;
    if (!m_parameter)
        return E_POINTER;
    platform::ComPtr<IAAFTypeDef> type;
    HRESULT hr = m_parameter->GetTypeDefinition(type.put());
    if (FAILED(hr))
        return hr;
    auto object = QueryAAF<IAAFObject>(m_parameter.get(), &hr);
    if (!object)
        return hr;
    platform::ComPtr<IAAFDictionary> dictionary;
    *out = kNullAUID;
    if (FAILED(object->GetDictionary(dictionary.put())) || !dictionary)
        return hr;
    // A dictionary holds one definition per identifier, so the same identifier is the same definition.
    aafUID_t own{};
    if (FAILED(DefinitionAUID(type.get(), &own)))
        return hr;
    for (const auto& candidate : kReportedTypes) {
        if (!SameAUID(candidate, own))
            continue;
        platform::ComPtr<IAAFTypeDef> listed;
        if (SUCCEEDED(dictionary->LookupTypeDef(candidate, listed.put())))
            *out = candidate;
        break;
    }
    return hr;
}

HRESULT Parameter::GetParameterDefinitionID(GUID* out)
{
    if (!out)
        return E_POINTER;
    if (!m_parameter)
        return E_POINTER;
    platform::ComPtr<IAAFParameterDef> definition;
    HRESULT hr = m_parameter->GetParameterDefinition(definition.put());
    if (FAILED(hr))
        return hr;
    auto object = QueryAAF<IAAFDefObject>(definition.get(), &hr);
    if (!object)
        return hr;
    return object->GetAUID(out);
}

HRESULT Parameter::GetValueAt296(LONGLONG, const HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt88(LONGLONG, const HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt(LONGLONG, const HJ::Rational*, ULONG, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt16(LONGLONG, const HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt32(LONGLONG, const HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt24(LONGLONG, const HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt4(LONGLONG, const HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetInt32AtA(LONGLONG, const HJ::Rational*, LONG*)
{
    return E_FAIL;
}
HRESULT Parameter::GetInt32AtB(LONGLONG, const HJ::Rational*, LONG*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt8(LONGLONG, const HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetDoubleAt(LONGLONG, const HJ::Rational*, double*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue296(BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue88(BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue(ULONG, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue16(BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue32(BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue24(BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue4(BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetInt32A(LONG*)
{
    return E_FAIL;
}
HRESULT Parameter::GetInt32B(LONG*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValue8(BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetDouble(double*)
{
    return E_FAIL;
}

// ---- whole-value reads of both value classes -------------------------------

HRESULT ValueReads::GetValue296(BYTE* buffer)
{
    return GetValue(296, buffer);
}
HRESULT ValueReads::GetValue88(BYTE* buffer)
{
    return GetValue(88, buffer);
}
HRESULT ValueReads::GetValue16(BYTE* buffer)
{
    return GetValue(16, buffer);
}
HRESULT ValueReads::GetValue32(BYTE* buffer)
{
    return GetValue(32, buffer);
}
HRESULT ValueReads::GetValue24(BYTE* buffer)
{
    return GetValue(24, buffer);
}
HRESULT ValueReads::GetValue4(BYTE* buffer)
{
    return GetValue(4, buffer);
}
HRESULT ValueReads::GetValue8(BYTE* buffer)
{
    return GetValue(8, buffer);
}
HRESULT ValueReads::GetInt32A(LONG* out)
{
    return ReadValueAsInt32(this, DefinitionType(), out);
}
HRESULT ValueReads::GetInt32B(LONG* out)
{
    return ReadValueAsInt32(this, DefinitionType(), out);
}
HRESULT ValueReads::GetDouble(double* out)
{
    return ReadValueAsDouble(this, DefinitionType(), out);
}

// ---- constant values -------------------------------------------------------

HRESULT ConstantValue::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainConstantValue>(iid, out);
}

HRESULT ConstantValue::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ConstantValueIF) {
        *out = static_cast<HJ::ConstantValueIF*>(this);
        AddRef();
        return S_OK;
    }
    return Parameter::QueryInterface(iid, out);
}

HRESULT ConstantValue::Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_constant = QueryAAF<IAAFConstantValue>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = LookupDefinitions(effect, parameter)))
        return hr;
    return InitializeParameter(aafObject, flag);
}

HRESULT ConstantValue::GetValueSize(ULONG* out)
{
    if (!m_constant)
        return E_POINTER;
    return m_constant->GetValueBufLen(out);
}

HRESULT ConstantValue::GetValue(ULONG size, BYTE* buffer)
{
    if (!m_constant || !buffer)
        return E_POINTER;
    const ZRKParameterDefinition* definition = m_parameterDefinition;
    const ULONG fixedSize = definition ? definition->ValueSize() : 0;
    if (fixedSize != 0 && size != fixedSize)
        return E_UNEXPECTED;
    ULONG stored = 0;
    HRESULT hr = GetValueSize(&stored);
    if (FAILED(hr))
        return hr;
    if (definition && fixedSize == 0 && size != stored)
        return E_UNEXPECTED;
    if (!definition && size > stored)
        return E_UNEXPECTED;
    // A definition whose field lies past the stored bytes would read beyond them.
    const ULONG offset = fixedSize != 0 ? definition->Offset() : 0;
    if (fixedSize != 0 && (offset > stored || stored - offset < fixedSize))
        return E_UNEXPECTED;

    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[stored ? stored : 1]);
    if (!bytes)
        return E_OUTOFMEMORY;
    aafUInt32 read = 0;
    hr = m_constant->GetValue(stored, bytes.get(), &read);
    if (FAILED(hr))
        return hr;
    if (read != stored)
        return E_FAIL;
    if (definition)
        definition->swapParam(m_effectDefinition, stored, bytes.get(), ValueFlag());
    std::memcpy(buffer, bytes.get() + offset, size);
    return hr;
}

// ---- varying values --------------------------------------------------------

HRESULT VaryingValue::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainVaryingValue>(iid, out);
}

HRESULT VaryingValue::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_VaryingValueIF) {
        *out = static_cast<HJ::VaryingValueIF*>(this);
        AddRef();
        return S_OK;
    }
    return Parameter::QueryInterface(iid, out);
}

HRESULT VaryingValue::Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_varying = QueryAAF<IAAFVaryingValue>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = LookupDefinitions(effect, parameter)))
        return hr;
    return InitializeParameter(aafObject, flag);
}

HRESULT VaryingValue::CountControlPoints(ULONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_varying)
        return E_POINTER;
    aafUInt32 count = 0;
    const HRESULT hr = m_varying->CountControlPoints(&count);
    if (SUCCEEDED(hr))
        *out = count;
    return hr;
}

HRESULT VaryingValue::GetValueAt296(LONGLONG position, const HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 296, buffer);
}
HRESULT VaryingValue::GetValueAt88(LONGLONG position, const HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 88, buffer);
}
HRESULT VaryingValue::GetValueAt16(LONGLONG position, const HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 16, buffer);
}
HRESULT VaryingValue::GetValueAt32(LONGLONG position, const HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 32, buffer);
}
HRESULT VaryingValue::GetValueAt24(LONGLONG position, const HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 24, buffer);
}
HRESULT VaryingValue::GetValueAt4(LONGLONG position, const HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 4, buffer);
}
HRESULT VaryingValue::GetValueAt8(LONGLONG position, const HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 8, buffer);
}
HRESULT VaryingValue::GetInt32AtA(LONGLONG position, const HJ::Rational* detail, LONG* out)
{
    return ReadElementAsInt32(this, DefinitionType(), position, detail, out);
}
HRESULT VaryingValue::GetInt32AtB(LONGLONG position, const HJ::Rational* detail, LONG* out)
{
    return ReadElementAsInt32(this, DefinitionType(), position, detail, out);
}
HRESULT VaryingValue::GetDoubleAt(LONGLONG position, const HJ::Rational* detail, double* out)
{
    return ReadElementAsDouble(this, DefinitionType(), position, detail, out);
}

// ---- the parameter enumerator ----------------------------------------------

HRESULT EnumParameters::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainEnumParameters>(iid, out);
}

HRESULT EnumParameters::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EnumParametersIF) {
        *out = static_cast<HJ::EnumParametersIF*>(this);
        AddRef();
        return S_OK;
    }
    return MobObject::QueryInterface(iid, out);
}

HRESULT EnumParameters::InitializeEnumerator(IUnknown* aafEnumerator, HJ::ContainerIF* container, BYTE flag,
                                             const GUID& id)
{
    HRESULT hr = Object::Initialize(aafEnumerator, container);
    if (FAILED(hr))
        return hr;
    m_enum = QueryAAF<IEnumAAFParameters>(aafEnumerator, &hr);
    if (FAILED(hr))
        return hr;
    m_flag = flag;
    m_id = id;
    return hr;
}

HRESULT EnumParameters::Reset()
{
    return m_enum ? m_enum->Reset() : E_POINTER;
}

HRESULT EnumParameters::NextOne(HJ::ParameterIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_enum)
        return E_POINTER;
    platform::ComPtr<IAAFParameter> parameter;
    HRESULT hr = m_enum->NextOne(parameter.put());
    if (FAILED(hr))
        return hr;
    HJ::ObjectIF* wrapper = nullptr;
    if (QueryAAF<IAAFConstantValue>(parameter.get())) {
        HJ::ConstantValueIF* constant = nullptr;
        hr = WrapConstantValue(parameter.get(), kNullAUID, kNullAUID, m_flag, &constant);
        wrapper = constant;
    } else if (QueryAAF<IAAFVaryingValue>(parameter.get())) {
        HJ::VaryingValueIF* varying = nullptr;
        hr = WrapVaryingValue(parameter.get(), kNullAUID, kNullAUID, m_flag, &varying);
        wrapper = varying;
    } else {
        return E_UNEXPECTED;
    }
    if (FAILED(hr))
        return hr;
    hr = wrapper->QueryInterface(HJ::IID_ParameterIF, reinterpret_cast<void**>(out));
    wrapper->Release();
    return hr;
}

// ---- wrapping --------------------------------------------------------------

namespace {

template <typename Class, typename IF>
HRESULT WrapValue(const GUID& iid, IUnknown* value, const aafUID_t& effect, const aafUID_t& parameter, LONG flag,
                  IF** out)
{
    if (!out)
        return E_POINTER;
    if (!value)
        return E_POINTER;
    platform::ComPtr<IUnknown> unknown;
    HRESULT hr = value->QueryInterface(IID_IUnknown, unknown.put_void());
    if (FAILED(hr))
        return hr;
    IF* made = nullptr;
    if (FAILED(hr = Class::CreateInstance(iid, reinterpret_cast<void**>(&made))))
        return hr;
    if (FAILED(hr = made->Initialize(unknown.get(), effect, parameter, flag))) {
        made->Release();
        return hr;
    }
    *out = made;
    return hr;
}

} // namespace

HRESULT WrapConstantValue(IUnknown* value, const aafUID_t& effect, const aafUID_t& parameter, LONG flag,
                          HJ::ConstantValueIF** out)
{
    return WrapValue<ConstantValue>(HJ::IID_ConstantValueIF, value, effect, parameter, flag, out);
}

HRESULT WrapVaryingValue(IUnknown* value, const aafUID_t& effect, const aafUID_t& parameter, LONG flag,
                         HJ::VaryingValueIF** out)
{
    return WrapValue<VaryingValue>(HJ::IID_VaryingValueIF, value, effect, parameter, flag, out);
}

} // namespace KA
