#include "unit_suppliers.h"

#include "module.h"

#include <corbel/content.h>
#include <corbel/registry_keys.h>
#include <corbel/ro_string.h>

#include <kestral/com_registration.h>
#include <kestral/time_value.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <cwctype>
#include <iterator>
#include <string>

namespace dovrik {

namespace {

const UnitName kLengthNames[] = {
    {0, L"millimeters"}, {0, L"mm"},     {0, L"millimeter"}, {1, L"centimeters"}, {1, L"cm"},    {1, L"centimeter"},
    {2, L"meters"},      {2, L"m"},      {2, L"meter"},      {3, L"kilometers"},  {3, L"km"},    {3, L"kms"},
    {3, L"kilometer"},   {4, L"inches"}, {4, L"\""},         {4, L"in"},          {4, L"inch"},  {5, L"feets"},
    {5, L"'"},           {5, L"ft"},     {5, L"foot"},       {5, L"feet"},        {6, L"yards"}, {6, L"yd"},
    {6, L"yds"},         {6, L"yard"},
};
const double kLengthFactors[] = {0.001, 0.01, 1.0, 1000.0, 0.0254, 0.3048, 0.9144};

// Pi is taken to the eleven decimals the stored factors were made with.
constexpr double kPi = 3.14159265359;
const UnitName kAngleNames[] = {
    {0, L"radians"}, {0, L"rad"},     {0, L"rads"}, {0, L"radian"}, {1, L"gradians"}, {1, L"grad"},
    {1, L"gradian"}, {2, L"degrees"}, {2, L"deg"},  {2, L"degree"}, {3, L"turns"},    {3, L"turn"},
};
const double kAngleFactors[] = {1.0, kPi / 200.0, kPi / 180.0, 2.0 * kPi};

const UnitName kTimeNames[] = {
    {0, L"frames"},      {0, L"frame"},        {0, L"fr"},      {1, L"ms"},   {1, L"msec"},   {1, L"msecs"},
    {1, L"millisecond"}, {1, L"milliseconds"}, {2, L"seconds"}, {2, L"s"},    {2, L"sec"},    {2, L"secs"},
    {2, L"second"},      {3, L"minutes"},      {3, L"min"},     {3, L"mins"}, {3, L"minute"}, {4, L"hours"},
    {4, L"h"},           {4, L"hr"},           {4, L"hrs"},     {4, L"hour"},
};
// Frames first: filled from the project's rate before it is used.
const double kTimeFactors[] = {0.0, 0.001, 1.0, 60.0, 3600.0};

constexpr UINT kFrames = 0;

std::wstring SuppliersKey(const wchar_t* name)
{
    std::wstring category = L"Units\\Suppliers";
    if (name)
        category += std::wstring(L"\\") + name;
    wchar_t key[1024];
    if (FAILED(KQResourceConstructRegKey(ModuleInstance(), category.c_str(), key, 1024)))
        return {};
    return key;
}

} // namespace

CBaseUnitSupplier::CBaseUnitSupplier(const UnitName* names, ULONG nameCount, const double* factors, USHORT unitCount,
                                     UINT nameResource)
    : m_names(names), m_nameCount(nameCount), m_factors(factors), m_unitCount(unitCount), m_nameResource(nameResource)
{
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_add(1);
}

CBaseUnitSupplier::~CBaseUnitSupplier()
{
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_sub(1);
}

STDMETHODIMP CBaseUnitSupplier::QueryInterface(REFIID riid, void** ppv)
{
    return platform::AnswerFaces(riid, ppv,
                                 {{IID_IParserSupplier, static_cast<IParserSupplier*>(this)},
                                  {IID_IKQUnitSupplier, static_cast<IKQUnitSupplier*>(this)}});
}

STDMETHODIMP CBaseUnitSupplier::GetSymbolName(SHORT unit, BSTR* name)
{
    if (!name)
        return E_POINTER;
    for (ULONG i = 0; i < m_nameCount; ++i) {
        if (m_names[i].unit != static_cast<USHORT>(unit))
            continue;
        *name = SysAllocString(m_names[i].name);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CBaseUnitSupplier::ResetSupplier(LONG)
{
    return S_OK;
}

STDMETHODIMP CBaseUnitSupplier::IsSymbol(const wchar_t* name)
{
    SHORT unit;
    if (!name)
        return E_POINTER;
    return GetUnitId(&unit, name) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseUnitSupplier::EvaluateSymbol(ISimpleParser*, const wchar_t* name, VARIANT* operand, VARIANT* result)
{
    if (!name || !operand || !result)
        return E_POINTER;
    SHORT unit;
    if (GetUnitId(&unit, name) != S_OK)
        return S_FALSE;
    // The operand may come as any number type, or text that reads as one.
    double value;
    if (operand->vt == VT_R8) {
        value = operand->dblVal;
    } else {
        VARIANT number;
        VariantInit(&number);
        if (FAILED(VariantChangeType(&number, operand, 0, VT_R8)))
            return DISP_E_TYPEMISMATCH;
        value = number.dblVal;
    }
    double converted;
    const HRESULT hr = ToCurrent(&converted, value, unit);
    if (FAILED(hr))
        return hr;
    VariantClear(result);
    result->vt = VT_R8;
    result->dblVal = converted;
    return hr;
}

STDMETHODIMP CBaseUnitSupplier::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    const CKQROString text(ModuleInstance(), m_nameResource);
    *name = static_cast<const wchar_t*>(text) ? SysAllocString(text) : nullptr;
    return S_OK;
}

STDMETHODIMP CBaseUnitSupplier::GetUnitId(SHORT* unit, const wchar_t* name)
{
    if (!unit || !name)
        return E_POINTER;
    for (ULONG i = 0; i < m_nameCount; ++i) {
        if (platform::CompareNoCase(m_names[i].name, name) == 0) {
            *unit = static_cast<SHORT>(m_names[i].unit);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

STDMETHODIMP CBaseUnitSupplier::Convert(double* result, SHORT toUnit, double value, SHORT fromUnit)
{
    if (!result)
        return E_POINTER;
    if (!InRange(toUnit) || !InRange(fromUnit))
        return E_INVALIDARG;
    *result = m_factors[static_cast<USHORT>(fromUnit)] * value / m_factors[static_cast<USHORT>(toUnit)];
    return S_OK;
}

STDMETHODIMP CBaseUnitSupplier::ToCurrent(double* result, double value, SHORT fromUnit)
{
    if (!result)
        return E_POINTER;
    if (static_cast<USHORT>(fromUnit) == m_currentUnit) {
        *result = value;
        return S_OK;
    }
    if (!InRange(fromUnit))
        return E_INVALIDARG;
    *result = m_factors[static_cast<USHORT>(fromUnit)] * value / m_factors[m_currentUnit];
    return S_OK;
}

STDMETHODIMP CBaseUnitSupplier::FromCurrent(double* result, SHORT toUnit, double value)
{
    if (!result)
        return E_POINTER;
    if (static_cast<USHORT>(toUnit) == m_currentUnit) {
        *result = value;
        return S_OK;
    }
    if (!InRange(toUnit))
        return E_INVALIDARG;
    *result = m_factors[m_currentUnit] * value / m_factors[static_cast<USHORT>(toUnit)];
    return S_OK;
}

STDMETHODIMP CBaseUnitSupplier::SetCurrentUnit(SHORT unit)
{
    if (!InRange(unit))
        return E_INVALIDARG;
    m_currentUnit = static_cast<USHORT>(unit);
    return S_OK;
}

STDMETHODIMP CBaseUnitSupplier::GetCurrentUnit(SHORT* unit)
{
    if (!unit)
        return E_POINTER;
    *unit = static_cast<SHORT>(m_currentUnit);
    return S_OK;
}

STDMETHODIMP CBaseUnitSupplier::GetUnits(BSTR* names, SHORT* units, LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = m_unitCount;
    for (USHORT i = 0; i < m_unitCount; ++i) {
        if (names) {
            names[i] = nullptr;
            GetSymbolName(static_cast<SHORT>(i), &names[i]);
        }
        if (units)
            units[i] = static_cast<SHORT>(i);
    }
    return S_OK;
}

CLengthUnit::CLengthUnit()
    : CBaseUnitSupplier(kLengthNames, std::size(kLengthNames), kLengthFactors, std::size(kLengthFactors),
                        IDS_UNIT_LENGTH)
{
}

CAngleUnit::CAngleUnit()
    : CBaseUnitSupplier(kAngleNames, std::size(kAngleNames), kAngleFactors, std::size(kAngleFactors), IDS_UNIT_ANGLE)
{
}

CTimeUnit::CTimeUnit()
    : CBaseUnitSupplier(kTimeNames, std::size(kTimeNames), m_timeFactors, std::size(kTimeFactors), IDS_UNIT_TIME)
{
    std::copy(std::begin(kTimeFactors), std::end(kTimeFactors), m_timeFactors);
}

// A frame lasts one tick of the project's time format. A rate that cannot be
// read, is of another type or is not above 0 fails the conversion, which then
// writes nothing.
HRESULT CTimeUnit::RefreshFrameFactor()
{
    VARIANT rate;
    VariantInit(&rate);
    const HRESULT hr = KQContentGetProperty(L"Project Frame Rate", &rate);
    if (FAILED(hr))
        return hr;
    if (rate.vt != VT_I4) {
        VariantClear(&rate);
        return DISP_E_TYPEMISMATCH;
    }
    if (rate.lVal < KQTF_COMMON_TICKS || rate.lVal > KQTF_HD_2397_I_DF)
        return E_UNEXPECTED;
    // Formats that carry their rate in the value count one frame a tick.
    const double perSecond = CKQTime(static_cast<tagKQTIMEFORMAT>(rate.lVal), 0.0, 1.0).GetTicksPerSecond();
    if (!(perSecond > 0.0))
        return E_UNEXPECTED;
    m_timeFactors[kFrames] = 1.0 / perSecond;
    return S_OK;
}

STDMETHODIMP CTimeUnit::Convert(double* result, SHORT toUnit, double value, SHORT fromUnit)
{
    if (!result)
        return E_POINTER;
    if (!InRange(toUnit) || !InRange(fromUnit))
        return E_INVALIDARG;
    if (toUnit == kFrames || fromUnit == kFrames) {
        if (HRESULT hr = RefreshFrameFactor(); FAILED(hr))
            return hr;
    }
    return CBaseUnitSupplier::Convert(result, toUnit, value, fromUnit);
}

STDMETHODIMP CTimeUnit::ToCurrent(double* result, double value, SHORT fromUnit)
{
    if (!result)
        return E_POINTER;
    if (static_cast<USHORT>(fromUnit) == m_currentUnit) {
        *result = value;
        return S_OK;
    }
    return Convert(result, static_cast<SHORT>(m_currentUnit), value, fromUnit);
}

STDMETHODIMP CTimeUnit::FromCurrent(double* result, SHORT toUnit, double value)
{
    if (!result)
        return E_POINTER;
    if (static_cast<USHORT>(toUnit) == m_currentUnit) {
        *result = value;
        return S_OK;
    }
    return Convert(result, toUnit, value, static_cast<SHORT>(m_currentUnit));
}

HRESULT RegisterUnitSupplier(REFCLSID clsid, UINT nameResource, DWORD defaultUnit)
{
    wchar_t braced[64];
    if (StringFromGUID2(clsid, braced, 64) == 0)
        return E_FAIL;
    const CKQROString name(ModuleInstance(), nameResource);
    if (!static_cast<const wchar_t*>(name))
        return E_FAIL;
    const std::wstring path = SuppliersKey(name);
    HKEY key = nullptr;
    if (path.empty() ||
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const DWORD bytes = static_cast<DWORD>((wcslen(braced) + 1) * sizeof(wchar_t));
    RegSetValueExW(key, L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(braced), bytes);
    RegSetValueExW(key, L"DefaultUnit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&defaultUnit), sizeof defaultUnit);
    KSRegisterCOMObject(clsid, ModuleInstance(), name);
    RegCloseKey(key);
    return S_OK;
}

HRESULT UnregisterUnitSupplier(REFCLSID clsid, UINT nameResource)
{
    const CKQROString name(ModuleInstance(), nameResource);
    const std::wstring path = SuppliersKey(nullptr);
    HKEY key = nullptr;
    if (!path.empty() && static_cast<const wchar_t*>(name) &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        RegDeleteKeyW(key, name);
        RegCloseKey(key);
        KqRegCleanKey(HKEY_LOCAL_MACHINE, path.c_str());
    }
    KSUnregisterCOMObject(clsid);
    return S_OK;
}

} // namespace dovrik
