// The "Unit Settings" preference page: the default unit of every installed
// unit supplier and the colour model of colour properties, one row each in
// a table (type, default).
#pragma once

#include <dovrik/units.h>

#include <corbel/user_property_page.h>

#include <platform/com.h>

class QTableWidget;

namespace dovrik {

// The page's dialog template and its table, dialog item 201.
constexpr UINT IDD_UNIT_SETTINGS = 201;
constexpr UINT IDC_UNIT_GRID = 201;

class CUnitManagerPPG final : public CKQUserPropertySheetPage {
public:
    CUnitManagerPPG();

    // The page's activation, then its set-up: E_FAIL (and no dialog) without
    // the unit manager, with a manager that was never started, or without
    // the table.
    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override;
    // Gives each supplier the unit chosen for it, saves the defaults and
    // stores the colour model; refused without the table.
    BOOL OnApply() override;
    HINSTANCE GetResourceInstance() override;

    // The table while the page is active; null otherwise.
    QTableWidget* Grid() const;

protected:
    void CreateControls(QWidget* dialog) override;

private:
    HRESULT SetUpGrid();

    platform::ComPtr<IKQUnitManager> m_manager;
};

} // namespace dovrik
