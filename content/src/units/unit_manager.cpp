/*
 * Keeps a table of the unit suppliers registered on the machine and passes each conversion to the
 * supplier of the unit concerned. Init builds the table from the registry and restores each
 * supplier's saved default unit; SaveDefaults writes those units back, and Term empties the table.
 * A supplier is known by its position in the table, so its number holds only until the next Init.
 * Two units convert into each other only when their high words agree, and the supplier itself sees
 * just the low word.
 */
#include "unit_manager.h"

#include "class_table.h"
#include "module.h"

#include <corbel/registry_keys.h>

#include <platform/inproc.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <cwctype>

namespace dovrik {

namespace {

constexpr DWORD kClsidRoom = 140; // characters, terminator included

// The class named by a supplier key's "CLSID"; false when it is missing, of
// another type, not a terminated text or not a class identifier.
bool ReadSupplierClass(HKEY key, CLSID* clsid)
{
    wchar_t text[kClsidRoom];
    DWORD type = 0;
    // Goes in as the room, 280 bytes, and comes back as the size of the stored data. A longer
    // value makes the query fail.
    DWORD bytes = sizeof text;
    if (RegQueryValueExW(key, L"CLSID", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS)
        return false;
    // Half a character cannot be text, and an empty value must stop here, or the index below would
    // fall before the array.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes % sizeof(wchar_t) != 0 || bytes < sizeof(wchar_t))
        return false;
    // The registry does not guarantee a terminator, yet CLSIDFromString reads up to one. A
    // 38-character identifier with its terminator takes 78 bytes, so text[38] is tested.
    if (text[bytes / sizeof(wchar_t) - 1] != L'\0')
        return false;
    return SUCCEEDED(CLSIDFromString(text, clsid));
}

} // namespace

CKQUnitManager::CKQUnitManager()
{
    // Each living manager holds one count on the module, which the destructor gives back. The
    // counter is a plain LONG, so atomic_ref is what makes the update atomic.
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_add(1);
}

CKQUnitManager::~CKQUnitManager()
{
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_sub(1);
}

STDMETHODIMP CKQUnitManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IKQGeneric && riid != IID_IKQUnitManager) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IKQUnitManager*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQUnitManager::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQUnitManager::Release()
{
    return UnitManagerFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CKQUnitManager::Init()
{
    m_entries.clear();
    // Slot 0 is reserved and has no supplier, so real suppliers are numbered from 1 and
    // SupplierAt(0) gives null.
    m_entries.emplace_back();
    wchar_t base[1024];
    HKEY suppliers = nullptr;
    if (SUCCEEDED(KQResourceConstructRegKey(ModuleInstance(), L"Units\\Suppliers", base, 1024)) &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, base, 0, KEY_READ, &suppliers) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            // Reset on each pass, because RegEnumKeyExW replaces the room with the length of the
            // name it returned.
            DWORD length = 256;
            if (RegEnumKeyExW(suppliers, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY key = nullptr;
            if (RegOpenKeyExW(suppliers, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
                continue;
            Entry entry;
            entry.keyName = name;
            // The full path is kept so that LoadDefaults and SaveDefaults can reopen the key
            // later.
            entry.keyPath = std::wstring(base) + L"\\" + name;
            const bool named = ReadSupplierClass(key, &entry.clsid);
            // Closed before the checks below, so that a rejected supplier does not leak its key.
            RegCloseKey(key);
            // A supplier that cannot be named or made (in any context this system has:
            // in process) is left out; the others keep their order.
            if (!named || FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKQUnitSupplier,
                                                  entry.supplier.put_void())))
                continue;
            // A supplier left out takes no number: if the first of three fails, the second becomes
            // 1 and the third 2.
            m_entries.push_back(std::move(entry));
        }
        RegCloseKey(suppliers);
    }
    // Must follow the loop, since it walks the finished table. Without a suppliers key it finds
    // only the reserved entry, and Init still succeeds.
    LoadDefaults();
    return S_OK;
}

STDMETHODIMP CKQUnitManager::Term()
{
    // The reserved entry goes too, so every index is out of range until Init runs again.
    m_entries.clear();
    return S_OK;
}

IKQUnitSupplier* CKQUnitManager::SupplierAt(LONG index) const
{
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    if (index <= 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return nullptr;
    // The pointer is borrowed: callers must not release it, nor keep it past Term or another Init.
    return m_entries[static_cast<std::size_t>(index)].supplier.get();
}

STDMETHODIMP CKQUnitManager::Convert(double* result, LONG toUnit, double value, LONG fromUnit)
{
    if (!result)
        return E_POINTER;
    // Units 0x00020001 and 0x00020005 both shift to 2 and pass, and the supplier is given 1 and 5.
    // Unit 0x00030001 shifts to 3 and is refused against either.
    if ((toUnit >> 16) != (fromUnit >> 16))
        return E_INVALIDARG;
    // Equal units need no supplier, so this succeeds even when none is loaded for them. S_FALSE
    // still counts as success and tells the caller that nothing was converted.
    if (toUnit == fromUnit) {
        *result = value;
        return S_FALSE;
    }
    IKQUnitSupplier* supplier = SupplierOf(fromUnit);
    if (!supplier)
        return E_INVALIDARG;
    return supplier->Convert(result, static_cast<SHORT>(toUnit), value, static_cast<SHORT>(fromUnit));
}

STDMETHODIMP CKQUnitManager::ConvertFromDefault(double* result, LONG toUnit, double value)
{
    if (!result)
        return E_POINTER;
    IKQUnitSupplier* supplier = SupplierOf(toUnit);
    // The default unit is whichever one the supplier currently has set, so the same call can give
    // another result after SetCurrentUnit.
    return supplier ? supplier->FromCurrent(result, static_cast<SHORT>(toUnit), value) : E_INVALIDARG;
}

STDMETHODIMP CKQUnitManager::ConvertToDefault(double* result, double value, LONG fromUnit)
{
    if (!result)
        return E_POINTER;
    IKQUnitSupplier* supplier = SupplierOf(fromUnit);
    return supplier ? supplier->ToCurrent(result, value, static_cast<SHORT>(fromUnit)) : E_INVALIDARG;
}

// A double is converted as it is; any other type goes to a double and back to
// its own type, and the result is written only when all three steps succeed.
HRESULT CKQUnitManager::ConvertVariant(KQVARIANT* result, const KQVARIANT* value, bool toDefault, LONG unit)
{
    if (!result || !value)
        return E_POINTER;
    auto convert = [&](double in, double* out) {
        return toDefault ? ConvertToDefault(out, in, unit) : ConvertFromDefault(out, unit, in);
    };
    if (value->vt == VT_R8) {
        double out;
        const HRESULT hr = convert(value->dblVal, &out);
        if (FAILED(hr))
            return hr;
        // Cleared only after the conversion has succeeded and the input has been read, so a
        // failure leaves the result as it was and both arguments may be the same variant.
        KQVariantClear(result);
        result->vt = VT_R8;
        result->dblVal = out;
        return hr;
    }
    KQVARIANT number;
    KQVariantInit(&number);
    if (FAILED(KQVariantChangeType(&number, value, VT_R8)))
        return E_FAIL;
    double out;
    if (FAILED(convert(number.dblVal, &out)))
        return E_FAIL;
    number.dblVal = out;
    KQVARIANT back;
    KQVariantInit(&back);
    // The result keeps the input's type, so a VT_I4 input cannot carry a fraction out.
    if (FAILED(KQVariantChangeType(&back, &number, value->vt)))
        return E_FAIL;
    // The assignment that follows hands over whatever `back` owns, such as a string, so `back`
    // must not be cleared afterwards.
    KQVariantClear(result);
    *result = back;
    // Other success codes of the supplier reach the caller only in the double case; here they
    // become S_OK, and any failure becomes E_FAIL.
    return S_OK;
}

STDMETHODIMP CKQUnitManager::ConvertFromDefaultVariant(KQVARIANT* result, LONG toUnit, const KQVARIANT* value)
{
    return ConvertVariant(result, value, false, toUnit);
}

STDMETHODIMP CKQUnitManager::ConvertToDefaultVariant(KQVARIANT* result, const KQVARIANT* value, LONG fromUnit)
{
    return ConvertVariant(result, value, true, fromUnit);
}

STDMETHODIMP CKQUnitManager::GetSupplierCLSID(CLSID* clsid, SHORT supplier)
{
    if (!clsid)
        return E_POINTER;
    // Index 0 is accepted here and yields the reserved entry's class, whereas SupplierAt refuses
    // it.
    if (supplier < 0 || static_cast<std::size_t>(supplier) >= m_entries.size())
        return E_INVALIDARG;
    *clsid = m_entries[static_cast<std::size_t>(supplier)].clsid;
    return S_OK;
}

STDMETHODIMP CKQUnitManager::FindSupplierByCLSID(SHORT* supplier, REFCLSID clsid)
{
    if (!supplier)
        return E_POINTER;
    // The reserved entry never matches, not even the null class.
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        // With duplicates the lowest number wins. When nothing matches, the output is left
        // unwritten.
        if (m_entries[i].clsid == clsid) {
            *supplier = static_cast<SHORT>(i);
            return S_OK;
        }
    }
    return E_FAIL;
}

STDMETHODIMP CKQUnitManager::FindSupplierByName(SHORT* supplier, const wchar_t* keyName)
{
    if (!supplier)
        return E_POINTER;
    if (!keyName)
        return E_FAIL;
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        // Case is ignored, as it is for registry key names themselves.
        if (platform::CompareNoCase(m_entries[i].keyName, keyName) == 0) {
            *supplier = static_cast<SHORT>(i);
            return S_OK;
        }
    }
    return E_FAIL;
}

STDMETHODIMP CKQUnitManager::GetUnitByName(SHORT* unit, SHORT supplier, const wchar_t* unitName)
{
    if (!unit)
        return E_POINTER;
    IKQUnitSupplier* face = SupplierAt(supplier);
    return face ? face->GetUnitId(unit, unitName) : E_INVALIDARG;
}

STDMETHODIMP CKQUnitManager::GetSupplierInterface(REFIID iid, void** object, SHORT supplier)
{
    if (!object)
        return E_POINTER;
    if (supplier < 0 || static_cast<std::size_t>(supplier) >= m_entries.size())
        return E_INVALIDARG;
    IKQUnitSupplier* face = SupplierAt(supplier);
    // Reached by index 0, which is in range but has no supplier, hence a different error from the
    // one for a bad index.
    if (!face)
        return E_FAIL;
    platform::ComPtr<IParserSupplier> parser;
    // Serves only as a test: a supplier that does not answer IParserSupplier hands out no
    // interface at all, whichever one was asked for.
    if (FAILED(face->QueryInterface(IID_IParserSupplier, parser.put_void())))
        return E_FAIL;
    return face->QueryInterface(iid, object);
}

STDMETHODIMP CKQUnitManager::SaveDefaults()
{
    // Starts at 1 because the reserved entry has no supplier to call.
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        HKEY key = nullptr;
        // Writing under HKEY_LOCAL_MACHINE usually needs elevated rights. A key that cannot be
        // opened is skipped, and the method still returns S_OK.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_entries[i].keyPath.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS)
            continue;
        SHORT unit = 0;
        if (SUCCEEDED(m_entries[i].supplier->GetCurrentUnit(&unit))) {
            // Going through USHORT prevents sign extension: unit -1 is stored as 0x0000FFFF, and
            // the mask and cast in LoadDefaults turn it back into -1.
            const DWORD value = static_cast<USHORT>(unit);
            RegSetValueExW(key, L"DefaultUnit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        }
        RegCloseKey(key);
    }
    return S_OK;
}

STDMETHODIMP CKQUnitManager::LoadDefaults()
{
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_entries[i].keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        DWORD value = 0;
        // Comes back as the stored size; a value shorter than four bytes is ignored and the
        // supplier keeps its present unit.
        DWORD bytes = sizeof value;
        DWORD type = 0;
        // The supplier refuses a unit it does not have, and keeps its own.
        if (RegQueryValueExW(key, L"DefaultUnit", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
                ERROR_SUCCESS &&
            bytes == sizeof value)
            m_entries[i].supplier->SetCurrentUnit(static_cast<SHORT>(value & 0xFFFF));
        RegCloseKey(key);
    }
    return S_OK;
}

} // namespace dovrik
