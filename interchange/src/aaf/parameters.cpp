/*
 * Wraps AAF parameters, constant or varying, with their control points and enumerators, and reads
 * their values as bytes or numbers. A wrapper is created empty and then initialized with the AAF
 * object and the identifiers of effect and parameter, which select the definitions in the effect
 * library tables. Those definitions drive the reads: the stored bytes are fetched whole, put
 * through swapParam, and the parameter's field is cut out at its offset. The sized and numeric
 * getters all lead back to these reads. Enumerators and lookups wrap what they find through the
 * same helpers at the end, so it is decoded the same way.
 */
#include "tessel/aaf/parameters.h"

#include "aaf/aaf_query.h"
#include "aaf/effect_ids.h"

#include <zrk/effect_definitions.h>
#include <zrk/parameter_definitions.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace KA {

namespace {

// These add nothing to their bases; they are the concrete classes that the CreateInstance
// functions below instantiate.
class PlainParameter final : public Parameter {};
class PlainConstantValue final : public ConstantValue {};
class PlainVaryingValue final : public VaryingValue {};
class PlainEnumParameters final : public EnumParameters {};
class PlainControlPoint final : public ControlPoint {};
class PlainEnumControlPoints final : public EnumControlPoints {};

// VaryingValue::GetValue takes this status from the point enumerator as the normal end of the
// list, and any other failure as an error.
constexpr HRESULT kControlPointsEnded = static_cast<HRESULT>(0x80120111u);

// The types a parameter reports, in the order they are tried.
constexpr aafUID_t kReportedTypes[] = {
    kTypeRational, kTypeUInt8, kTypeUInt16, kTypeUInt32, kTypeUInt64,        kTypeInt8,
    kTypeInt16,    kTypeInt32, kTypeInt64,  kTypeString, kTypeVornBagOfBits, kTypeBoolean,
};

HRESULT DefinitionAUID(IUnknown* definition, aafUID_t* out)
{
    // Starts as a failure, so a query that yields nothing and sets no status is not reported as
    // success.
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

// Each class answers for its own interface and leaves the rest to its base, so a ConstantValue
// asked for ParameterIF ends up here.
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

// Shared last step of both value classes. No container is passed on, so the wrapper starts without
// an owner, and the container's product queries fail on it until one is set.
HRESULT Parameter::InitializeParameter(IUnknown* aafObject, LONG flag)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_parameter = QueryAAF<IAAFParameter>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    // Only the low byte is kept: 257 would be stored as 1.
    m_flag = static_cast<BYTE>(flag);
    return Object::Initialize(aafObject, nullptr);
}

// The two lookups differ in strictness. An effect that is given but unknown is refused, while an
// unknown parameter just leaves m_parameterDefinition null, and the reads then return the stored
// bytes undecoded. The null effect identifier means that there is no effect to look up.
HRESULT Parameter::LookupDefinitions(const GUID& effect, const GUID& parameter)
{
    // Cleared first, so that no effect from an earlier call survives a skipped or failed lookup.
    m_effectDefinition = nullptr;
    if (!SameAUID(effect, kNullAUID)) {
        m_effectDefinition = g_ZRKEffectDefs.Lookup(ToEffectLibraryID(effect));
        if (!m_effectDefinition)
            return E_INVALIDARG;
    }
    m_parameterDefinition = gZRKParameterDefs.Lookup(ToEffectLibraryID(parameter));
    return S_OK;
}

// The null identifier stands for a parameter the library does not know; the numeric getters pass
// it on as the type.
aafUID_t Parameter::DefinitionType() const
{
    return m_parameterDefinition ? FromEffectLibraryID(m_parameterDefinition->TypeId()) : kNullAUID;
}

// The base has no control points and says so with success; VaryingValue replaces this with the
// real count.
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

// Reports the type only if it is one of kReportedTypes. For any other type the call still
// succeeds, with the null identifier in *out, so callers must check the result as well as the
// status.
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
    // From here on hr holds the success of the query above, so a missing dictionary yields the
    // null identifier and not an error.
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
        // The type must also be found in this object's dictionary. If it is not, *out stays null
        // and the search ends all the same, as no other entry could match.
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

// The base holds no value it could decode, so its reads all fail. VaryingValue replaces the ones
// that take a position.
HRESULT Parameter::GetValueAt296(LONGLONG, HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt88(LONGLONG, HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt(LONGLONG, HJ::Rational*, ULONG, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt16(LONGLONG, HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt32(LONGLONG, HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt24(LONGLONG, HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt4(LONGLONG, HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetInt32AtA(LONGLONG, HJ::Rational*, LONG*)
{
    return E_FAIL;
}
HRESULT Parameter::GetInt32AtB(LONGLONG, HJ::Rational*, LONG*)
{
    return E_FAIL;
}
HRESULT Parameter::GetValueAt8(LONGLONG, HJ::Rational*, BYTE*)
{
    return E_FAIL;
}
HRESULT Parameter::GetDoubleAt(LONGLONG, HJ::Rational*, double*)
{
    return E_FAIL;
}
// The reads of a whole value fail here as well; ValueReads supplies them for both value classes,
// on top of the GetValue each class defines.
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
    // The sized getters fix only the byte count. GetValue compares it with the definition, so
    // calling GetValue88 on a parameter whose field has 8 bytes gives E_UNEXPECTED and copies
    // nothing.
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
    // The type comes from the library definition, not from the AAF file's type as GetTypeID
    // reports it. Both Int32 getters do the same.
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
    // The definitions are resolved before the base is bound, so an unknown effect fails the whole
    // call with E_INVALIDARG.
    if (FAILED(hr = LookupDefinitions(effect, parameter)))
        return hr;
    return InitializeParameter(aafObject, flag);
}

// This is the length of the whole stored value, which can be more than GetValue accepts. With 24
// bytes stored and an 8-byte field at offset 16, it reports 24 while GetValue wants a size of 8.
HRESULT ConstantValue::GetValueSize(ULONG* out)
{
    if (!m_constant)
        return E_POINTER;
    return m_constant->GetValueBufLen(out);
}

// The size rule depends on the definition. With a fixed field, size must equal that field. With a
// definition of no fixed size, it must equal the stored length. Without a definition it may be
// shorter, so asking for 4 of 8 stored bytes returns the first 4.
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
    // The offset is compared first because the subtraction is unsigned: with offset 16 and 12
    // bytes stored, 12 - 16 would wrap to a huge number and pass. With offset 4 and a field of 8,
    // 12 stored bytes are just enough (12 - 4 = 8).
    if (fixedSize != 0 && (offset > stored || stored - offset < fixedSize))
        return E_UNEXPECTED;

    // The whole value needs a buffer of its own, as the caller's has room for the field only. The
    // nothrow form turns a lack of memory into a status instead of an exception, and an empty
    // value still gets one byte.
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[stored ? stored : 1]);
    if (!bytes)
        return E_OUTOFMEMORY;
    aafUInt32 read = 0;
    hr = m_constant->GetValue(stored, bytes.get(), &read);
    if (FAILED(hr))
        return hr;
    // A short read would leave uninitialized bytes at the end of the buffer, so it counts as a
    // failure.
    if (read != stored)
        return E_FAIL;
    // Works in place on the complete stored value, so it must run before the field is cut out.
    // Without a definition the bytes stay as they are stored.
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
    m_varyingValue = QueryAAF<IAAFVaryingValue>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    // As for constant values, an unknown effect stops the setup here.
    if (FAILED(hr = LookupDefinitions(effect, parameter)))
        return hr;
    return InitializeParameter(aafObject, flag);
}

HRESULT VaryingValue::CountControlPoints(ULONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_varyingValue)
        return E_POINTER;
    aafUInt32 count = 0;
    const HRESULT hr = m_varyingValue->CountControlPoints(&count);
    if (SUCCEEDED(hr))
        *out = count;
    return hr;
}

HRESULT VaryingValue::GetControlPoints(HJ::EnumControlPointsIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_varyingValue)
        return E_UNEXPECTED;
    platform::ComPtr<IEnumAAFControlPoints> points;
    const HRESULT hr = m_varyingValue->GetControlPoints(points.put());
    if (FAILED(hr))
        return hr;
    return WrapEnumControlPoints(points.get(), out);
}

// The index counts control points from 0; it is not a time.
HRESULT VaryingValue::GetControlPointAt(ULONG index, HJ::ControlPointIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_varyingValue)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFControlPoint> point;
    const HRESULT hr = m_varyingValue->GetControlPointAt(index, point.put());
    if (FAILED(hr))
        return hr;
    return CreateControlPoint(point.get(), out);
}

HRESULT VaryingValue::GetInterpolationDefID(GUID* out)
{
    if (!out)
        return E_POINTER;
    if (!m_varyingValue)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFInterpolationDef> interpolation;
    HRESULT hr = m_varyingValue->GetInterpolationDefinition(interpolation.put());
    if (FAILED(hr))
        return hr;
    auto definition = QueryAAF<IAAFDefObject>(interpolation.get(), &hr);
    if (!definition)
        return hr;
    return definition->GetAUID(out);
}

// The SDK can only add its own kind of point, so the AAF object is taken out of the wrapper first.
// It arrives as a bare IUnknown and still has to be queried for the control point interface.
HRESULT VaryingValue::AddControlPoint(HJ::ControlPointIF* point)
{
    if (!point)
        return E_POINTER;
    if (!m_varyingValue)
        return E_UNEXPECTED;
    platform::ComPtr<IUnknown> internal;
    HRESULT hr = point->GetInternalObject(internal.put());
    if (FAILED(hr))
        return hr;
    auto aafPoint = QueryAAF<IAAFControlPoint>(internal.get(), &hr);
    if (!aafPoint)
        return hr;
    return m_varyingValue->AddControlPoint(aafPoint.get());
}

// Speaks for the first control point only; whether the others have the same size is checked in
// GetValue. When there is no first point, the caller gets the status of that lookup.
HRESULT VaryingValue::GetValueSize(ULONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_varyingValue)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFControlPoint> first;
    HRESULT hr = m_varyingValue->GetControlPointAt(0, first.put());
    if (FAILED(hr))
        return hr;
    aafUInt32 size = 0;
    if (SUCCEEDED(hr = first->GetValueBufLen(&size)))
        *out = size;
    return hr;
}

// Must pass before CutAndSwap is used on a value, since that function adds the offset unchecked.
// Without a fixed field the stored length has to equal size exactly. With one, say 8 bytes at
// offset 4, a stored length of 12 passes and 10 fails, as only 6 bytes would remain.
HRESULT VaryingValue::CheckStoredSize(ULONG stored, ULONG size) const
{
    const ULONG fixedSize = m_parameterDefinition ? m_parameterDefinition->ValueSize() : 0;
    if (fixedSize == 0)
        return stored == size ? S_OK : E_UNEXPECTED;
    // The field must lie inside every stored value it is cut from.
    const ULONG offset = m_parameterDefinition->Offset();
    // Testing the offset first keeps the unsigned subtraction from wrapping.
    return offset <= stored && stored - offset >= fixedSize ? S_OK : E_UNEXPECTED;
}

// Changes the given buffer in place and returns a pointer into it, so the result is valid only as
// long as that buffer is neither freed nor refilled. Bytes are swapped only when both the effect
// and the parameter are known.
const BYTE* VaryingValue::CutAndSwap(BYTE* stored, ULONG storedSize) const
{
    if (m_effectDefinition && m_parameterDefinition)
        m_parameterDefinition->swapParam(m_effectDefinition, storedSize, stored, ValueFlag());
    const bool fixed = m_parameterDefinition && m_parameterDefinition->ValueSize() != 0;
    return fixed ? stored + m_parameterDefinition->Offset() : stored;
}

namespace {

// A control point's stored bytes, read whole.
HRESULT ReadPoint(IAAFControlPoint* point, ULONG size, std::vector<BYTE>& bytes)
{
    // Never empty, so that data() points to real storage even for a value of 0 bytes.
    bytes.assign(size ? size : 1, 0);
    aafUInt32 read = 0;
    const HRESULT hr = point->GetValue(size, bytes.data(), &read);
    if (FAILED(hr))
        return hr;
    return read == size ? hr : E_FAIL;
}

} // namespace

// The position is the index of a control point, and no interpolation takes place between points.
// The time of that point is returned through detail, the decoded value through buffer.
HRESULT VaryingValue::GetValueAt(LONGLONG position, HJ::Rational* detail, ULONG size, BYTE* buffer)
{
    if (!buffer || !detail)
        return E_POINTER;
    const ULONG fixedSize = m_parameterDefinition ? m_parameterDefinition->ValueSize() : 0;
    if (fixedSize != 0 && size != fixedSize)
        return E_UNEXPECTED;
    if (!m_varyingValue)
        return E_UNEXPECTED;
    // The SDK takes an unsigned 32-bit index. Without this test the cast below would fold larger
    // numbers onto valid ones: 4294967296 would become 0.
    if (position < 0 || position > static_cast<LONGLONG>(UINT32_MAX))
        return E_INVALIDARG;
    platform::ComPtr<IAAFControlPoint> point;
    HRESULT hr = m_varyingValue->GetControlPointAt(static_cast<aafUInt32>(position), point.put());
    if (FAILED(hr))
        return hr;
    aafRational_t time{};
    // The time is passed on before the value is checked, so *detail may already be set when a
    // later step fails.
    if (FAILED(hr = point->GetTime(&time)))
        return hr;
    *detail = HJ::Rational{time.numerator, time.denominator};
    aafUInt32 stored = 0;
    if (FAILED(hr = point->GetValueBufLen(&stored)) || FAILED(hr = CheckStoredSize(stored, size)))
        return hr;
    std::vector<BYTE> bytes;
    if (FAILED(hr = ReadPoint(point.get(), stored, bytes)))
        return hr;
    // The copy stays within the stored bytes: CheckStoredSize has made sure that the field, or the
    // whole value when no size is fixed, is exactly size bytes long.
    std::memcpy(buffer, CutAndSwap(bytes.data(), stored), size);
    return hr;
}

// Gives a value only if every control point holds the same one after decoding. S_FALSE means that
// two points differ or that there are none, and buffer is then left untouched. It is a success
// code, so callers have to compare with S_OK.
HRESULT VaryingValue::GetValue(ULONG size, BYTE* buffer)
{
    if (!buffer)
        return E_POINTER;
    const ULONG fixedSize = m_parameterDefinition ? m_parameterDefinition->ValueSize() : 0;
    if (fixedSize != 0 && size != fixedSize)
        return E_UNEXPECTED;
    if (!m_varyingValue)
        return E_UNEXPECTED;
    platform::ComPtr<IEnumAAFControlPoints> points;
    HRESULT hr = m_varyingValue->GetControlPoints(points.put());
    if (FAILED(hr))
        return hr;
    // Points whose sizes differ cannot hold one value: every size is checked before a copy.
    std::vector<BYTE> current, previous;
    ULONG firstSize = 0;
    bool any = false;
    const BYTE* common = nullptr;
    for (;;) {
        platform::ComPtr<IAAFControlPoint> point;
        hr = points->NextOne(point.put());
        // Tested before FAILED, which would otherwise take the end of the list for an error.
        if (hr == kControlPointsEnded)
            break;
        if (FAILED(hr))
            return hr;
        aafUInt32 stored = 0;
        if (FAILED(hr = point->GetValueBufLen(&stored)) || FAILED(hr = CheckStoredSize(stored, size)))
            return hr;
        // CheckStoredSize alone lets lengths vary when the field is fixed: for 8 bytes at offset
        // 0, both 8 and 12 would pass. Here such a mix is refused.
        if (any && stored != firstSize)
            return E_UNEXPECTED;
        // This copy has to be made before the next read: common points into current, which
        // ReadPoint is about to overwrite.
        if (any)
            previous.assign(common, common + size);
        if (FAILED(hr = ReadPoint(point.get(), stored, current)))
            return hr;
        common = CutAndSwap(current.data(), stored);
        // Comparing neighbours is enough. If each point equals the one before it, all of them are
        // equal, and the first difference settles the answer.
        if (any && std::memcmp(previous.data(), common, size) != 0)
            return S_FALSE;
        firstSize = stored;
        any = true;
    }
    // Without control points there is no value to give.
    if (!any)
        return S_FALSE;
    // At this point common refers to the last point read, whose buffer is still intact and whose
    // value is the same as that of the others.
    std::memcpy(buffer, common, size);
    return S_OK;
}

// As in the whole-value getters, only the size is fixed here; GetValueAt rejects it with
// E_UNEXPECTED if the parameter's field has another length.
HRESULT VaryingValue::GetValueAt296(LONGLONG position, HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 296, buffer);
}
HRESULT VaryingValue::GetValueAt88(LONGLONG position, HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 88, buffer);
}
HRESULT VaryingValue::GetValueAt16(LONGLONG position, HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 16, buffer);
}
HRESULT VaryingValue::GetValueAt32(LONGLONG position, HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 32, buffer);
}
HRESULT VaryingValue::GetValueAt24(LONGLONG position, HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 24, buffer);
}
HRESULT VaryingValue::GetValueAt4(LONGLONG position, HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 4, buffer);
}
HRESULT VaryingValue::GetValueAt8(LONGLONG position, HJ::Rational* detail, BYTE* buffer)
{
    return GetValueAt(position, detail, 8, buffer);
}
HRESULT VaryingValue::GetInt32AtA(LONGLONG position, HJ::Rational* detail, LONG* out)
{
    // As with the whole-value form, the number is interpreted by the library's type for the
    // parameter, and both Int32 variants behave alike.
    return ReadElementAsInt32(this, DefinitionType(), position, detail, out);
}
HRESULT VaryingValue::GetInt32AtB(LONGLONG position, HJ::Rational* detail, LONG* out)
{
    return ReadElementAsInt32(this, DefinitionType(), position, detail, out);
}
HRESULT VaryingValue::GetDoubleAt(LONGLONG position, HJ::Rational* detail, double* out)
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

// The id is that of the effect whose parameters are listed. It is kept together with the flag
// because NextOne passes both to each wrapper it makes.
HRESULT EnumParameters::InitializeEnumerator(IUnknown* aafEnumerator, HJ::ContainerIF* container, BYTE flag,
                                             const GUID& id)
{
    // The base does not insist on IAAFObject, so it can be given an enumerator. The query below is
    // the one that decides whether the object is usable.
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

// Returns the next parameter as a constant or varying wrapper, seen through ParameterIF. A failing
// status of the SDK enumerator, the one at its end included, is passed on as it is, and *out is
// then not written.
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
    // Each parameter is decoded by its own definition and the group's effect,
    // so that the values read here are those its lookup by identifier gives.
    aafUID_t own = kNullAUID;
    platform::ComPtr<IAAFParameterDef> definition;
    // Failing to read the identifier does not stop the enumeration: own falls back to the null
    // identifier, and the wrapper is made with that.
    if (SUCCEEDED(parameter->GetParameterDefinition(definition.put())))
        if (auto object = QueryAAF<IAAFDefObject>(definition.get()); !object || FAILED(object->GetAUID(&own)))
            own = kNullAUID;
    HJ::ObjectIF* wrapper = nullptr;
    // The enumerator yields only the general parameter interface, so the kind is found by asking
    // for each specific one. A parameter that is neither kind ends with E_UNEXPECTED.
    if (QueryAAF<IAAFConstantValue>(parameter.get())) {
        HJ::ConstantValueIF* constant = nullptr;
        // If the effect in m_id is not in the library, this is where the call fails, since each
        // wrapper looks it up again.
        hr = WrapConstantValue(parameter.get(), m_id, own, m_flag, &constant);
        wrapper = constant;
    } else if (QueryAAF<IAAFVaryingValue>(parameter.get())) {
        HJ::VaryingValueIF* varying = nullptr;
        hr = WrapVaryingValue(parameter.get(), m_id, own, m_flag, &varying);
        wrapper = varying;
    } else {
        return E_UNEXPECTED;
    }
    if (FAILED(hr))
        return hr;
    // Afterwards the caller holds the only reference: the query adds one and the Release takes
    // back the one from creation.
    hr = wrapper->QueryInterface(HJ::IID_ParameterIF, reinterpret_cast<void**>(out));
    wrapper->Release();
    return hr;
}

// ---- control points --------------------------------------------------------

HRESULT ControlPoint::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainControlPoint>(iid, out);
}

HRESULT ControlPoint::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ControlPointIF) {
        *out = static_cast<HJ::ControlPointIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT ControlPoint::Initialize(IUnknown* aafObject)
{
    HRESULT hr = S_OK;
    m_controlPoint = QueryAAF<IAAFControlPoint>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    // As with parameters, a control point starts without an owning container.
    return Object::Initialize(aafObject, nullptr);
}

HRESULT ControlPoint::GetTime(HJ::Rational* out)
{
    if (!out)
        return E_POINTER;
    if (!m_controlPoint)
        return E_UNEXPECTED;
    // Zeroed at the start because *out is written even when GetTime fails; the status tells
    // whether it means anything.
    aafRational_t time{};
    const HRESULT hr = m_controlPoint->GetTime(&time);
    *out = HJ::Rational{time.numerator, time.denominator};
    return hr;
}

// Returns the stored bytes as they are, with no swapping and no field cut out. For decoded values
// use VaryingValue::GetValueAt, which knows the definitions. The size must match the stored length
// exactly.
HRESULT ControlPoint::GetValue(ULONG size, BYTE* buffer)
{
    if (!buffer)
        return E_POINTER;
    if (!m_controlPoint)
        return E_UNEXPECTED;
    aafUInt32 stored = 0;
    HRESULT hr = m_controlPoint->GetValueBufLen(&stored);
    if (FAILED(hr))
        return hr;
    if (size != stored)
        return E_INVALIDARG;
    aafUInt32 read = 0;
    return m_controlPoint->GetValue(size, buffer, &read);
}

HRESULT ControlPoint::GetValueSize(ULONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_controlPoint)
        return E_UNEXPECTED;
    aafUInt32 size = 0;
    const HRESULT hr = m_controlPoint->GetValueBufLen(&size);
    if (SUCCEEDED(hr))
        *out = size;
    return hr;
}

// Searches the parameters attached to this point for one with the given definition identifier.
// S_FALSE means that the point has no such property or that no entry matches. A property that is
// not a variable array of strong references gives kWrongPropertyType, and a match that is not a
// constant value gives E_UNEXPECTED. As S_FALSE counts as success and leaves *out unwritten,
// callers must compare with S_OK.
HRESULT ControlPoint::LookupPointParameter(const GUID& parameter, HJ::ParameterIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_controlPoint)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    auto object = QueryAAF<IAAFObject>(m_controlPoint.get(), &hr);
    if (!object)
        return hr;
    platform::ComPtr<IAAFClassDef> classDef;
    if (FAILED(hr = object->GetDefinition(classDef.put())))
        return hr;
    platform::ComPtr<IAAFPropertyDef> property;
    aafBoolean_t present = kAAFFalse;
    // A class that does not define the property is treated like a point that lacks it, so a
    // failure of either call becomes S_FALSE.
    if (FAILED(classDef->LookupPropertyDef(kPointParameterProperty, property.put())) ||
        FAILED(object->IsPropertyPresent(property.get(), &present)) || !present)
        return S_FALSE;
    platform::ComPtr<IAAFPropertyValue> value;
    platform::ComPtr<IAAFTypeDef> type;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    if (FAILED(hr = object->GetPropertyValue(property.get(), value.put())) ||
        FAILED(hr = TypeCategory(value.get(), type, &category)))
        return hr;
    // The array interface below can only read this category, so it is checked before any element
    // is touched.
    if (category != kAAFTypeCatVariableArray)
        return kWrongPropertyType;
    auto array = QueryAAF<IAAFTypeDefVariableArray>(type.get(), &hr);
    if (!array)
        return hr;
    platform::ComPtr<IAAFTypeDef> elementType;
    // The variable category is reused here and from now on describes the elements, no longer the
    // property itself.
    if (FAILED(hr = array->GetType(elementType.put())) || FAILED(hr = elementType->GetTypeCategory(&category)))
        return hr;
    if (category != kAAFTypeCatStrongObjRef)
        return kWrongPropertyType;
    auto reference = QueryAAF<IAAFTypeDefObjectRef>(elementType.get(), &hr);
    if (!reference)
        return hr;
    aafUInt32 count = 0;
    if (FAILED(hr = array->GetCount(value.get(), &count)))
        return hr;
    // Each element is only a reference, so it is resolved to its object before the identifier can
    // be compared. The first match ends the search, and an element that cannot be resolved or
    // identified ends it with an error, even if a later one would match.
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFPropertyValue> element;
        platform::ComPtr<IUnknown> referenced;
        if (FAILED(hr = array->GetElementValue(value.get(), i, element.put())) ||
            FAILED(hr = reference->GetObject(element.get(), IID_IAAFParameter, referenced.put())))
            return hr;
        auto attached = QueryAAF<IAAFParameter>(referenced.get(), &hr);
        if (!attached)
            return hr;
        platform::ComPtr<IAAFParameterDef> definition;
        if (FAILED(hr = attached->GetParameterDefinition(definition.put())))
            return hr;
        auto definitionObject = QueryAAF<IAAFDefObject>(definition.get(), &hr);
        aafUID_t id{};
        if (!definitionObject || FAILED(hr = definitionObject->GetAUID(&id)))
            return hr;
        if (!SameAUID(id, parameter))
            continue;
        if (!QueryAAF<IAAFConstantValue>(attached.get()))
            return E_UNEXPECTED;
        HJ::ConstantValueIF* wrapped = nullptr;
        // No effect is known at this level, so the null identifier is passed and only the
        // parameter's definition takes part in the decoding.
        if (FAILED(hr = WrapConstantValue(attached.get(), kNullAUID, parameter, 0, &wrapped)))
            return hr;
        hr = wrapped->QueryInterface(HJ::IID_ParameterIF, reinterpret_cast<void**>(out));
        wrapped->Release();
        return hr;
    }
    return S_FALSE;
}

HRESULT EnumControlPoints::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainEnumControlPoints>(iid, out);
}

HRESULT EnumControlPoints::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EnumControlPointsIF) {
        *out = static_cast<HJ::EnumControlPointsIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT EnumControlPoints::Initialize(IUnknown* aafEnumerator)
{
    HRESULT hr = S_OK;
    m_enumerator = QueryAAF<IEnumAAFControlPoints>(aafEnumerator, &hr);
    // The query's status is the result, so an object that is no control point enumerator makes
    // WrapPointObject discard this wrapper.
    return hr;
}

HRESULT EnumControlPoints::Reset()
{
    return m_enumerator ? m_enumerator->Reset() : E_UNEXPECTED;
}

// The end of the list reaches the caller as the SDK's own failing status, without translation.
HRESULT EnumControlPoints::NextOne(HJ::ControlPointIF** out)
{
    if (!out)
        return E_POINTER;
    if (!m_enumerator)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFControlPoint> point;
    const HRESULT hr = m_enumerator->NextOne(point.put());
    if (FAILED(hr))
        return hr;
    return CreateControlPoint(point.get(), out);
}

namespace {

// Creates a wrapper, initializes it and hands it out only if both steps succeed; until then *out
// is not written. The caller owns the one reference.
template <typename Class, typename IF> HRESULT WrapPointObject(const GUID& iid, IUnknown* aafObject, IF** out)
{
    if (!out)
        return E_POINTER;
    if (!aafObject)
        return E_POINTER;
    platform::ComPtr<IUnknown> unknown;
    // Initialize is given the object's IUnknown, whichever interface the caller passed in.
    HRESULT hr = aafObject->QueryInterface(IID_IUnknown, unknown.put_void());
    if (FAILED(hr))
        return hr;
    IF* made = nullptr;
    if (FAILED(hr = Class::CreateInstance(iid, reinterpret_cast<void**>(&made))))
        return hr;
    if (FAILED(hr = made->Initialize(unknown.get()))) {
        // Nobody else knows the half-made wrapper yet, so this drops its only reference.
        made->Release();
        return hr;
    }
    *out = made;
    return hr;
}

} // namespace

HRESULT CreateControlPoint(IUnknown* point, HJ::ControlPointIF** out)
{
    return WrapPointObject<ControlPoint>(HJ::IID_ControlPointIF, point, out);
}

HRESULT WrapEnumControlPoints(IUnknown* enumerator, HJ::EnumControlPointsIF** out)
{
    return WrapPointObject<EnumControlPoints>(HJ::IID_EnumControlPointsIF, enumerator, out);
}

// ---- wrapping --------------------------------------------------------------

namespace {

// Same steps as WrapPointObject, for classes whose Initialize also takes the effect, the parameter
// and the flag. It serves constant and varying values alike, so ownership and failures follow one
// rule: one reference for the caller on success, *out unwritten otherwise.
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
    // An effect the library does not know fails here with E_INVALIDARG, while an unknown parameter
    // still gives a working wrapper that returns stored bytes.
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
