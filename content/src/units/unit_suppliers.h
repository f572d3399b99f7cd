// The unit suppliers: one quantity's closed set of units, their names and
// sizes, and the user's default unit among them. Each serves the unit
// manager and, as a symbol supplier, the simple parser.
#pragma once

#include <dovrik/units.h>
#include <platform/simple_object.h>

#include <atomic>
#include <cstddef>

namespace dovrik {

struct UnitName {
    USHORT unit;
    const wchar_t* name;
};

class CBaseUnitSupplier : public platform::RefCounted<IParserSupplier, IKQUnitSupplier> {
public:
    CBaseUnitSupplier(const UnitName* names, ULONG nameCount, const double* factors, USHORT unitCount,
                      UINT nameResource);
    virtual ~CBaseUnitSupplier();
    CBaseUnitSupplier(const CBaseUnitSupplier&) = delete;
    CBaseUnitSupplier& operator=(const CBaseUnitSupplier&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IParserSupplier
    STDMETHODIMP GetSymbolName(SHORT unit, BSTR* name) override;
    STDMETHODIMP ResetSupplier(LONG reserved) override;
    STDMETHODIMP IsSymbol(const wchar_t* name) override;
    STDMETHODIMP EvaluateSymbol(ISimpleParser* parser, const wchar_t* name, VARIANT* operand, VARIANT* result) override;

    // IKQUnitSupplier
    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetUnitId(SHORT* unit, const wchar_t* name) override;
    STDMETHODIMP Convert(double* result, SHORT toUnit, double value, SHORT fromUnit) override;
    STDMETHODIMP ToCurrent(double* result, double value, SHORT fromUnit) override;
    STDMETHODIMP FromCurrent(double* result, SHORT toUnit, double value) override;
    STDMETHODIMP SetCurrentUnit(SHORT unit) override;
    STDMETHODIMP GetCurrentUnit(SHORT* unit) override;
    STDMETHODIMP GetUnits(BSTR* names, SHORT* units, LONG* count) override;

protected:
    bool InRange(SHORT unit) const { return static_cast<USHORT>(unit) < m_unitCount; }

    const UnitName* m_names;
    ULONG m_nameCount;
    const double* m_factors;
    USHORT m_unitCount;
    UINT m_nameResource;
    USHORT m_currentUnit = 2;
};

class CLengthUnit final : public CBaseUnitSupplier {
public:
    CLengthUnit();
};

class CAngleUnit final : public CBaseUnitSupplier {
public:
    CAngleUnit();
};

// Frames are sized by the open project's frame rate, read again before every
// conversion that involves them.
class CTimeUnit final : public CBaseUnitSupplier {
public:
    CTimeUnit();
    STDMETHODIMP Convert(double* result, SHORT toUnit, double value, SHORT fromUnit) override;
    STDMETHODIMP ToCurrent(double* result, double value, SHORT fromUnit) override;
    STDMETHODIMP FromCurrent(double* result, SHORT toUnit, double value) override;

private:
    HRESULT RefreshFrameFactor();

    double m_timeFactors[5];
};

// The registry entry of a supplier: "Units\Suppliers\<name>" with its class
// and default unit, and the class itself.
HRESULT RegisterUnitSupplier(REFCLSID clsid, UINT nameResource, DWORD defaultUnit);
HRESULT UnregisterUnitSupplier(REFCLSID clsid, UINT nameResource);

} // namespace dovrik
