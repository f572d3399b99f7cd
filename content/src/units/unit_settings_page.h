// The "Unit Settings" preference page: the default unit of every installed
// unit supplier and the colour model of colour properties, one row each in
// a table (type, default).
#pragma once

#include <dovrik/units.h>

#include <platform/com.h>

#include <QWidget>

class QTableWidget;

namespace dovrik {

class CUnitManagerPPG : public QWidget {
public:
    explicit CUnitManagerPPG(QWidget* parent = nullptr);

    // The page's set-up after activation: E_FAIL without the unit manager,
    // with a manager that was never started, or without the table.
    HRESULT Activate();
    // Gives each supplier the unit chosen for it, saves the defaults and
    // stores the colour model; E_FAIL without the table.
    HRESULT OnApply();

    QTableWidget* Grid() const { return m_grid; }

private:
    platform::ComPtr<IKQUnitManager> m_manager;
    QTableWidget* m_grid = nullptr;
};

} // namespace dovrik
