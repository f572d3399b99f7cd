// Units of measure: the suppliers of one quantity each (length, angle, time)
// and the unit manager that finds them in the registry and converts values
// between their units.
#pragma once

#include <corbel/simple_parser.h>

#include <corbel/generic_objects.h>
#include <corbel/variant.h>

#include <platform/com.h>

// {070D9722-D6AA-11D2-8DFC-00A0C982B661}
DEFINE_GUID(IID_IKQUnitSupplier, 0x070D9722, 0xD6AA, 0x11D2, 0x8D, 0xFC, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// {8653EDA8-D66C-11D2-8DFC-00A0C982B661}
DEFINE_GUID(CLSID_LengthUnit, 0x8653EDA8, 0xD66C, 0x11D2, 0x8D, 0xFC, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// {B4849C48-DA4C-11D2-8DFD-00A0C982B661}
DEFINE_GUID(CLSID_AngleUnit, 0xB4849C48, 0xDA4C, 0x11D2, 0x8D, 0xFD, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// {B4849C49-DA4C-11D2-8DFD-00A0C982B661}
DEFINE_GUID(CLSID_TimeUnit, 0xB4849C49, 0xDA4C, 0x11D2, 0x8D, 0xFD, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// The manager's class and its interface share one identifier.
// {A68C278C-D4CF-11D2-8DFA-00A0C982B661}
DEFINE_GUID(CLSID_KQUnitManager, 0xA68C278C, 0xD4CF, 0x11D2, 0x8D, 0xFA, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
DEFINE_GUID(IID_IKQUnitManager, 0xA68C278C, 0xD4CF, 0x11D2, 0x8D, 0xFA, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// {C06E42F8-DA6E-11D2-8DFD-00A0C982B661}
DEFINE_GUID(CLSID_UnitManagerPPG, 0xC06E42F8, 0xDA6E, 0x11D2, 0x8D, 0xFD, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);

// One quantity's units. Unit numbers are compared as unsigned 16-bit values,
// so a negative one is out of range. The current unit is the user's default
// unit of the quantity. Other names of these operations map to them:
//   GetUnitByName -> GetUnitId          ConvertToDefault -> ToCurrent
//   ConvertFromDefault -> FromCurrent   SetDefaultUnit -> SetCurrentUnit
//   GetDefaultUnit -> GetCurrentUnit    (IParserSupplier) Evaluate -> EvaluateSymbol
struct IKQUnitSupplier : IUnknown {
    // The quantity's display name ("Length").
    STDMETHOD(GetName)(BSTR* name) PURE;
    // The unit of a name or alias, ignoring case; E_INVALIDARG for none.
    STDMETHOD(GetUnitId)(SHORT* unit, const wchar_t* name) PURE;
    // `value` measured in `fromUnit`, expressed in `toUnit`.
    STDMETHOD(Convert)(double* result, SHORT toUnit, double value, SHORT fromUnit) PURE;
    STDMETHOD(ToCurrent)(double* result, double value, SHORT fromUnit) PURE;
    STDMETHOD(FromCurrent)(double* result, SHORT toUnit, double value) PURE;
    STDMETHOD(SetCurrentUnit)(SHORT unit) PURE;
    STDMETHOD(GetCurrentUnit)(SHORT* unit) PURE;
    // The number of units; with `names`, each unit's display name (the caller
    // frees them); with `units`, 0, 1, 2, ...
    STDMETHOD(GetUnits)(BSTR* names, SHORT* units, LONG* count) PURE;

protected:
    ~IKQUnitSupplier() = default;
};

// A unit identifier: the supplier's index in the manager's table in the high
// word, the unit within that supplier in the low word. Index 0 is reserved.
constexpr LONG KQMakeUnitId(SHORT supplier, SHORT unit)
{
    return static_cast<LONG>((static_cast<ULONG>(static_cast<USHORT>(supplier)) << 16) | static_cast<USHORT>(unit));
}

// The process's unit manager, a generic object.
struct IKQUnitManager : IKQGeneric {
    // S_FALSE, the value unchanged, when both identifiers are the same unit.
    STDMETHOD(Convert)(double* result, LONG toUnit, double value, LONG fromUnit) PURE;
    STDMETHOD(ConvertFromDefaultVariant)(KQVARIANT* result, LONG toUnit, const KQVARIANT* value) PURE;
    STDMETHOD(ConvertFromDefault)(double* result, LONG toUnit, double value) PURE;
    STDMETHOD(ConvertToDefaultVariant)(KQVARIANT* result, const KQVARIANT* value, LONG fromUnit) PURE;
    STDMETHOD(ConvertToDefault)(double* result, double value, LONG fromUnit) PURE;
    STDMETHOD(GetSupplierCLSID)(CLSID* clsid, SHORT supplier) PURE;
    STDMETHOD(FindSupplierByCLSID)(SHORT* supplier, REFCLSID clsid) PURE;
    // By the supplier's registry key name ("Length"), ignoring case.
    STDMETHOD(FindSupplierByName)(SHORT* supplier, const wchar_t* keyName) PURE;
    STDMETHOD(GetUnitByName)(SHORT* unit, SHORT supplier, const wchar_t* unitName) PURE;
    STDMETHOD(GetSupplierInterface)(REFIID iid, void** object, SHORT supplier) PURE;
    STDMETHOD(SaveDefaults)() PURE;
    STDMETHOD(LoadDefaults)() PURE;

protected:
    ~IKQUnitManager() = default;
};
