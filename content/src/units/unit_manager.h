// The unit manager: the process's table of installed unit suppliers, read
// from the registry at start, and conversions between unit identifiers.
#pragma once

#include <dovrik/units.h>

#include <platform/com.h>

#include <atomic>
#include <string>
#include <vector>

namespace dovrik {

class CKQUnitManager final : public IKQUnitManager {
public:
    CKQUnitManager();
    ~CKQUnitManager();
    CKQUnitManager(const CKQUnitManager&) = delete;
    CKQUnitManager& operator=(const CKQUnitManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    STDMETHODIMP Convert(double* result, LONG toUnit, double value, LONG fromUnit) override;
    STDMETHODIMP ConvertFromDefaultVariant(KQVARIANT* result, LONG toUnit, const KQVARIANT* value) override;
    STDMETHODIMP ConvertFromDefault(double* result, LONG toUnit, double value) override;
    STDMETHODIMP ConvertToDefaultVariant(KQVARIANT* result, const KQVARIANT* value, LONG fromUnit) override;
    STDMETHODIMP ConvertToDefault(double* result, double value, LONG fromUnit) override;
    STDMETHODIMP GetSupplierCLSID(CLSID* clsid, SHORT supplier) override;
    STDMETHODIMP FindSupplierByCLSID(SHORT* supplier, REFCLSID clsid) override;
    STDMETHODIMP FindSupplierByName(SHORT* supplier, const wchar_t* keyName) override;
    STDMETHODIMP GetUnitByName(SHORT* unit, SHORT supplier, const wchar_t* unitName) override;
    STDMETHODIMP GetSupplierInterface(REFIID iid, void** object, SHORT supplier) override;
    STDMETHODIMP SaveDefaults() override;
    STDMETHODIMP LoadDefaults() override;

private:
    struct Entry {
        std::wstring keyName;
        CLSID clsid{};
        platform::ComPtr<IKQUnitSupplier> supplier;
        std::wstring keyPath;
    };

    // The supplier of an index other than the reserved 0, else null.
    IKQUnitSupplier* SupplierAt(LONG index) const;
    IKQUnitSupplier* SupplierOf(LONG unitId) const { return SupplierAt(unitId >> 16 & 0xFFFF); }
    HRESULT ConvertVariant(KQVARIANT* result, const KQVARIANT* value, bool toDefault, LONG unit);

    std::vector<Entry> m_entries;
    std::atomic<LONG> m_refs{1};
};

} // namespace dovrik
