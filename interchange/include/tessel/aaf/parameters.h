// Effect parameters of AAF operation groups: the parameter base, constant and
// varying values, the parameter enumerator, and the readers that turn a
// stored value into a double or an integer by the parameter's type.
#pragma once

#include "tessel/aaf/mob_objects.h"
#include "tessel/aaf/object.h"
#include "tessel/error.h"

#include <zrk/value_types.h>

class ZRKEffectDefinition;
class ZRKParameterDefinition;

namespace KA {

// The vendor type of 8-byte floating-point values.
inline constexpr const aafUID_t& kTypeFloat8 = kZRKTypeFloat8;
// The vendor record type of opaque effect settings and attribute bytes, and
// that of effects' global key-frame data: the effect library's value types.
inline constexpr const aafUID_t& kTypeVornBagOfBits = kZRKTypeBagOfBits;
inline constexpr const aafUID_t& kTypeVornGlobalKeyFrame = kZRKTypeGlobalKeyFrame;
inline constexpr aafUID_t kNullAUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The toolkit's integer and Boolean types of parameter values.
constexpr aafUID_t StandardTypeID(std::uint32_t first)
{
    return aafUID_t{first, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
}
inline constexpr aafUID_t kTypeUInt8 = StandardTypeID(0x01010100);
inline constexpr aafUID_t kTypeUInt16 = StandardTypeID(0x01010200);
inline constexpr aafUID_t kTypeUInt32 = StandardTypeID(0x01010300);
inline constexpr aafUID_t kTypeUInt64 = StandardTypeID(0x01010400);
inline constexpr aafUID_t kTypeInt8 = StandardTypeID(0x01010500);
inline constexpr aafUID_t kTypeInt16 = StandardTypeID(0x01010600);
inline constexpr aafUID_t kTypeInt32 = StandardTypeID(0x01010700);
inline constexpr aafUID_t kTypeInt64 = StandardTypeID(0x01010800);
inline constexpr aafUID_t kTypeBoolean = StandardTypeID(0x01040100);

// Whole-value and positioned readers: the value fetched in the size its type
// takes and widened. A type the reader does not take gives E_INVALIDARG.
HRESULT ReadValueAsDouble(HJ::ParameterIF* value, const aafUID_t& type, double* out);
HRESULT ReadValueAsInt32(HJ::ParameterIF* value, const aafUID_t& type, LONG* out);
HRESULT ReadElementAsDouble(HJ::ParameterIF* value, const aafUID_t& type, LONGLONG position, HJ::Rational* detail,
                            double* out);
HRESULT ReadElementAsInt32(HJ::ParameterIF* value, const aafUID_t& type, LONGLONG position, HJ::Rational* detail,
                           LONG* out);

// The interchange error code of a toolkit or COM result; 1 for any code not listed.
HJ::ErrorCode ResultToErrorCode(HRESULT result);

// The base of the two value classes: the parameter's type and definition
// identifiers; every value read answers E_FAIL until a value class replaces it.
class Parameter : public virtual HJ::ParameterIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    using Object::Initialize;
    // Needs an IAAFParameter; the flag is handed to the definition that decodes the value.
    HRESULT InitializeParameter(IUnknown* aafObject, LONG flag);

    HRESULT CountControlPoints(ULONG* out) override;
    HRESULT GetValueSize(ULONG* out) override;
    HRESULT GetTypeID(GUID* out) override;
    HRESULT GetParameterDefinitionID(GUID* out) override;

    HRESULT GetValueAt296(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt88(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt(LONGLONG position, HJ::Rational* detail, ULONG size, BYTE* buffer) override;
    HRESULT GetValueAt16(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt32(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt24(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt4(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetInt32AtA(LONGLONG position, HJ::Rational* detail, LONG* out) override;
    HRESULT GetInt32AtB(LONGLONG position, HJ::Rational* detail, LONG* out) override;
    HRESULT GetValueAt8(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetDoubleAt(LONGLONG position, HJ::Rational* detail, double* out) override;

    HRESULT GetValue296(BYTE* buffer) override;
    HRESULT GetValue88(BYTE* buffer) override;
    HRESULT GetValue(ULONG size, BYTE* buffer) override;
    HRESULT GetValue16(BYTE* buffer) override;
    HRESULT GetValue32(BYTE* buffer) override;
    HRESULT GetValue24(BYTE* buffer) override;
    HRESULT GetValue4(BYTE* buffer) override;
    HRESULT GetInt32A(LONG* out) override;
    HRESULT GetInt32B(LONG* out) override;
    HRESULT GetValue8(BYTE* buffer) override;
    HRESULT GetDouble(double* out) override;

    IAAFParameter* AAFParameter() const { return m_parameter.get(); }

protected:
    Parameter() = default;
    ~Parameter() override = default;

    bool ValueFlag() const { return m_flag != 0; }
    // The effect library's definitions for an effect and a parameter identifier:
    // an effect identifier other than null that the library does not know gives E_INVALIDARG.
    HRESULT LookupDefinitions(const GUID& effect, const GUID& parameter);
    // The type the converting reads go by: the definition's, or the null identifier.
    aafUID_t DefinitionType() const;

    const ZRKEffectDefinition* m_effectDefinition = nullptr;
    const ZRKParameterDefinition* m_parameterDefinition = nullptr;

private:
    platform::ComPtr<IAAFParameter> m_parameter;
    BYTE m_flag = 0;
};

// The whole-value reads that both value classes share, over their own GetValue.
class ValueReads : public virtual Parameter {
public:
    HRESULT GetValue296(BYTE* buffer) override;
    HRESULT GetValue88(BYTE* buffer) override;
    HRESULT GetValue16(BYTE* buffer) override;
    HRESULT GetValue32(BYTE* buffer) override;
    HRESULT GetValue24(BYTE* buffer) override;
    HRESULT GetValue4(BYTE* buffer) override;
    HRESULT GetInt32A(LONG* out) override;
    HRESULT GetInt32B(LONG* out) override;
    HRESULT GetValue8(BYTE* buffer) override;
    HRESULT GetDouble(double* out) override;

protected:
    ValueReads() = default;
    ~ValueReads() override = default;
};

// A constant effect parameter value, decoded by the effect library's definition when it has one.
class ConstantValue : public virtual HJ::ConstantValueIF, public virtual ValueReads {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    using Object::Initialize;
    HRESULT Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag) override;

    HRESULT GetValueSize(ULONG* out) override;
    // The stored bytes in native order; with a definition of fixed size, that
    // many bytes from the definition's offset.
    HRESULT GetValue(ULONG size, BYTE* buffer) override;

protected:
    ConstantValue() = default;
    ~ConstantValue() override = default;

private:
    platform::ComPtr<IAAFConstantValue> m_constant;
};

// A varying effect parameter value: its control points and the reads at a position.
class VaryingValue : public virtual HJ::VaryingValueIF, public virtual ValueReads {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    using Object::Initialize;
    HRESULT Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag) override;

    HRESULT CountControlPoints(ULONG* out) override;
    HRESULT GetControlPoints(HJ::EnumControlPointsIF** out) override;
    HRESULT GetControlPointAt(ULONG index, HJ::ControlPointIF** out) override;
    HRESULT GetInterpolationDefID(GUID* out) override;
    HRESULT AddControlPoint(HJ::ControlPointIF* point) override;

    // The first control point's stored size.
    HRESULT GetValueSize(ULONG* out) override;
    // One control point (the position is its index) and its time, cut and swapped.
    HRESULT GetValueAt(LONGLONG position, HJ::Rational* detail, ULONG size, BYTE* buffer) override;
    // The value every control point holds; S_FALSE, buffer untouched, when they differ or there are none.
    HRESULT GetValue(ULONG size, BYTE* buffer) override;
    HRESULT GetValueAt296(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt88(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt16(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt32(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt24(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetValueAt4(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetInt32AtA(LONGLONG position, HJ::Rational* detail, LONG* out) override;
    HRESULT GetInt32AtB(LONGLONG position, HJ::Rational* detail, LONG* out) override;
    HRESULT GetValueAt8(LONGLONG position, HJ::Rational* detail, BYTE* buffer) override;
    HRESULT GetDoubleAt(LONGLONG position, HJ::Rational* detail, double* out) override;

    IAAFVaryingValue* AAFVaryingValue() const { return m_varyingValue.get(); }

protected:
    VaryingValue() = default;
    ~VaryingValue() override = default;

private:
    // Checks a stored size against the requested byte count and the definition's field.
    HRESULT CheckStoredSize(ULONG stored, ULONG size) const;
    // The caller's bytes of a stored value, brought into native order in place first.
    const BYTE* CutAndSwap(BYTE* stored, ULONG storedSize) const;

    platform::ComPtr<IAAFVaryingValue> m_varyingValue;
};

// The vendor property of a control point that holds its attached parameters.
inline constexpr aafUID_t kPointParameterProperty = {
    0x3C1B48D0, 0xC32C, 0x4EA9, {0xBB, 0x9D, 0x35, 0xB8, 0x98, 0x52, 0x72, 0x83}};

class ControlPoint : public virtual HJ::ControlPointIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    using Object::Initialize;
    HRESULT Initialize(IUnknown* aafObject) override;

    HRESULT GetTime(HJ::Rational* out) override;
    HRESULT GetValue(ULONG size, BYTE* buffer) override;
    HRESULT GetValueSize(ULONG* out) override;
    HRESULT LookupPointParameter(const GUID& parameter, HJ::ParameterIF** out) override;

protected:
    ControlPoint() = default;
    ~ControlPoint() override = default;

private:
    platform::ComPtr<IAAFControlPoint> m_controlPoint;
};

class EnumControlPoints : public virtual HJ::EnumControlPointsIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    using Object::Initialize;
    HRESULT Initialize(IUnknown* aafEnumerator) override;
    HRESULT Reset() override;
    HRESULT NextOne(HJ::ControlPointIF** out) override;

protected:
    EnumControlPoints() = default;
    ~EnumControlPoints() override = default;

private:
    platform::ComPtr<IEnumAAFControlPoints> m_enumerator;
};

// Wrap an AAF control point or control-point enumerator.
HRESULT CreateControlPoint(IUnknown* point, HJ::ControlPointIF** out);
HRESULT WrapEnumControlPoints(IUnknown* enumerator, HJ::EnumControlPointsIF** out);

// The parameters of an operation group, each wrapped in the value class of its kind.
class EnumParameters : public virtual HJ::EnumParametersIF, public virtual MobObject {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT InitializeEnumerator(IUnknown* aafEnumerator, HJ::ContainerIF* container, BYTE flag,
                                 const GUID& id) override;
    HRESULT Reset() override;
    HRESULT NextOne(HJ::ParameterIF** out) override;

protected:
    EnumParameters() = default;
    ~EnumParameters() override = default;

private:
    platform::ComPtr<IEnumAAFParameters> m_enum;
    BYTE m_flag = 0;
    aafUID_t m_id{};
};

// Wrap an AAF constant or varying value for the effect and parameter identifiers.
HRESULT WrapConstantValue(IUnknown* value, const aafUID_t& effect, const aafUID_t& parameter, LONG flag,
                          HJ::ConstantValueIF** out);
HRESULT WrapVaryingValue(IUnknown* value, const aafUID_t& effect, const aafUID_t& parameter, LONG flag,
                         HJ::VaryingValueIF** out);

} // namespace KA
