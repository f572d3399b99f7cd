// Effect parameters, their values and control points, property values and the stream type.
#pragma once

#include "tessel/component_interfaces.h"

namespace HJ {

// An effect parameter's value. The fixed-size forms read records of the
// effect library's parameter layouts; the integer and double forms convert by
// the parameter's type. The positioned forms read one control point of a
// varying value, the position being its index, and write its time into
// `detail` (which must not be null); a constant value answers E_FAIL there.
class ParameterIF : public virtual ObjectIF {
public:
    virtual HRESULT CountControlPoints(ULONG* out) = 0;
    virtual HRESULT GetValueSize(ULONG* out) = 0;
    // One of twelve type identifiers, the null identifier for any other type.
    virtual HRESULT GetTypeID(GUID* out) = 0;
    virtual HRESULT GetParameterDefinitionID(GUID* out) = 0;

    virtual HRESULT GetValueAt296(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt88(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt(LONGLONG position, Rational* detail, ULONG size, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt16(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt32(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt24(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetValueAt4(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetInt32AtA(LONGLONG position, Rational* detail, LONG* out) = 0;
    virtual HRESULT GetInt32AtB(LONGLONG position, Rational* detail, LONG* out) = 0;
    virtual HRESULT GetValueAt8(LONGLONG position, Rational* detail, BYTE* buffer) = 0;
    virtual HRESULT GetDoubleAt(LONGLONG position, Rational* detail, double* out) = 0;

    virtual HRESULT GetValue296(BYTE* buffer) = 0;
    virtual HRESULT GetValue88(BYTE* buffer) = 0;
    virtual HRESULT GetValue(ULONG size, BYTE* buffer) = 0;
    virtual HRESULT GetValue16(BYTE* buffer) = 0;
    virtual HRESULT GetValue32(BYTE* buffer) = 0;
    virtual HRESULT GetValue24(BYTE* buffer) = 0;
    virtual HRESULT GetValue4(BYTE* buffer) = 0;
    virtual HRESULT GetInt32A(LONG* out) = 0;
    virtual HRESULT GetInt32B(LONG* out) = 0;
    virtual HRESULT GetValue8(BYTE* buffer) = 0;
    virtual HRESULT GetDouble(double* out) = 0;

protected:
    ~ParameterIF() = default;
};

class EnumParametersIF : public virtual MobObjectIF {
public:
    // `flag` is the value flag handed to every parameter made; `id` is kept, unused.
    virtual HRESULT InitializeEnumerator(IUnknown* aafEnumerator, ContainerIF* container, BYTE flag,
                                         const GUID& id) = 0;
    virtual HRESULT Reset() = 0;
    // The end of the enumeration is the toolkit's own result, out unwritten.
    virtual HRESULT NextOne(ParameterIF** out) = 0;

protected:
    ~EnumParametersIF() = default;
};

class ConstantValueIF : public virtual ObjectIF {
public:
    // The effect and parameter identifiers pick the effect library's
    // definitions that decode the value; the null effect identifier picks none.
    virtual HRESULT Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag) = 0;

protected:
    ~ConstantValueIF() = default;
};

class VaryingValueIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* aafObject, const GUID& effect, const GUID& parameter, LONG flag) = 0;
    virtual HRESULT CountControlPoints(ULONG* out) = 0;
    virtual HRESULT GetControlPoints(EnumControlPointsIF** out) = 0;
    virtual HRESULT GetControlPointAt(ULONG index, ControlPointIF** out) = 0;
    virtual HRESULT GetInterpolationDefID(GUID* out) = 0;
    virtual HRESULT AddControlPoint(ControlPointIF* point) = 0;

protected:
    ~VaryingValueIF() = default;
};

// One key frame of a varying value: its time, its stored value and the
// constant parameters attached to it.
class ControlPointIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* aafObject) = 0;
    virtual HRESULT GetTime(Rational* out) = 0;
    // The byte count must be the stored size (E_INVALIDARG otherwise).
    virtual HRESULT GetValue(ULONG size, BYTE* buffer) = 0;
    virtual HRESULT GetValueSize(ULONG* out) = 0;
    // S_FALSE, out untouched, when the point carries no such parameter.
    virtual HRESULT LookupPointParameter(const GUID& parameter, ParameterIF** out) = 0;

protected:
    ~ControlPointIF() = default;
};

class EnumControlPointsIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* aafEnumerator) = 0;
    virtual HRESULT Reset() = 0;
    // The end of the list is the toolkit's own result.
    virtual HRESULT NextOne(ControlPointIF** out) = 0;

protected:
    ~EnumControlPointsIF() = default;
};

class PropertyValueIF : public virtual ObjectIF {
public:
    // The toolkit's type category of the value's type; 0 on failure.
    virtual HRESULT GetValueTypeCategory(LONG* out) = 0;
    virtual HRESULT GetValueTypeAUID(GUID* out) = 0;
    // The container's type object for the value's type (stream types only).
    virtual HRESULT GetValueTypeObject(const GUID& iid, void** out) = 0;
    virtual HRESULT IsValueTypeDefined(LONG* out) = 0;

protected:
    ~PropertyValueIF() = default;
};

// The stream type: reads the bytes of a stream-typed property value. The
// writing operations answer E_NOTIMPL.
class StreamTypeIF : public virtual ObjectIF {
public:
    virtual HRESULT GetSize(PropertyValueIF* value, LONGLONG* out) = 0;
    virtual HRESULT SetSize(PropertyValueIF* value, LONGLONG size) = 0;
    virtual HRESULT GetPosition(PropertyValueIF* value, LONGLONG* out) = 0;
    virtual HRESULT SetPosition(PropertyValueIF* value, LONGLONG position) = 0;
    virtual HRESULT Read(PropertyValueIF* value, ULONG size, BYTE* buffer, ULONG* bytesRead) = 0;
    virtual HRESULT Write(PropertyValueIF* value, ULONG size, const BYTE* buffer) = 0;
    virtual HRESULT Append(PropertyValueIF* value, ULONG size, const BYTE* buffer) = 0;

protected:
    ~StreamTypeIF() = default;
};

} // namespace HJ
