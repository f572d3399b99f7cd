#include "units/unit_settings_page.h"

#include "module.h"

#include <corbel/cpm_helper.h>
#include <corbel/page_controls.h>
#include <corbel/generic_objects.h>
#include <corbel/ro_string.h>

#include <QComboBox>
#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

namespace dovrik {

namespace {

constexpr const wchar_t* kColorModel = L"KQ Current Color Model";

// The colour models in the order of the choice list, with their stored values.
const struct {
    const wchar_t* name;
    LONG value;
} kModels[] = {{L"RGB", 1}, {L"HLS", 4}, {L"HSV", 8}};

QString Resource(UINT id)
{
    const CKQROString text(ModuleInstance(), id);
    const wchar_t* raw = text;
    return raw ? QString::fromWCharArray(raw) : QString();
}

LONG StoredColorModel()
{
    long model = 1;
    CKQCPMHelper().GetAmbientValue(kColorModel, model);
    return model;
}

// A page binds no control to a preference by table: its rows are its own.
CKQUserPreferenceMapEntry g_noPreferences[1];

QComboBox* Choices(const QStringList& names, int selected)
{
    auto* box = new QComboBox();
    box->addItems(names);
    box->setCurrentIndex(selected);
    return box;
}

} // namespace

CUnitManagerPPG::CUnitManagerPPG()
    : CKQUserPropertySheetPage(IDD_UNIT_SETTINGS, IDS_UNIT_SETTINGS, g_noPreferences)
{
}

HINSTANCE CUnitManagerPPG::GetResourceInstance()
{
    return ModuleInstance();
}

QTableWidget* CUnitManagerPPG::Grid() const
{
    return m_hWnd ? qobject_cast<QTableWidget*>(KQGetDlgItem(static_cast<QWidget*>(m_hWnd), IDC_UNIT_GRID)) : nullptr;
}

void CUnitManagerPPG::CreateControls(QWidget* dialog)
{
    auto* grid = new QTableWidget(dialog);
    KQSetDlgItemId(grid, static_cast<int>(IDC_UNIT_GRID));
    new QVBoxLayout(dialog);
    dialog->layout()->addWidget(grid);
}

STDMETHODIMP CUnitManagerPPG::Activate(HWND parent, const RECT* rect, BOOL modal)
{
    HRESULT hr = CKQUserPropertySheetPage::Activate(parent, rect, modal);
    if (FAILED(hr))
        return hr;
    if (FAILED(SetUpGrid())) {
        // No half-built page stays on screen.
        Deactivate();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CUnitManagerPPG::SetUpGrid()
{
    m_manager.reset();
    if (FAILED(KQQueryGenericObject(CLSID_KQUnitManager, IID_IKQUnitManager, m_manager.put_void())) || !m_manager)
        return E_FAIL;
    // The reserved first entry exists once the manager has started.
    CLSID reserved;
    if (m_manager->GetSupplierCLSID(&reserved, 0) != S_OK)
        return E_FAIL;
    QTableWidget* grid = Grid();
    if (!grid)
        return E_FAIL;
    grid->setRowCount(1);
    grid->setColumnCount(2);
    grid->setHorizontalHeaderLabels({Resource(IDS_UNIT_TYPE), Resource(IDS_UNIT_DEFAULT)});
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->hide();

    auto nameCell = [](const QString& text, int supplier) {
        auto* item = new QTableWidgetItem(text);
        item->setData(Qt::UserRole, supplier);
        item->setForeground(QColor(0x00, 0x00, 0x80));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        return item;
    };

    QStringList models;
    int selected = -1;
    const LONG stored = StoredColorModel();
    for (int i = 0; i < static_cast<int>(std::size(kModels)); ++i) {
        models << QString::fromWCharArray(kModels[i].name);
        if (kModels[i].value == stored)
            selected = i;
    }
    grid->setItem(0, 0, nameCell(Resource(IDS_COLOR_SPACE), 0));
    grid->setCellWidget(0, 1, Choices(models, selected));

    for (SHORT index = 1;; ++index) {
        platform::ComPtr<IKQUnitSupplier> supplier;
        if (m_manager->GetSupplierInterface(IID_IKQUnitSupplier, supplier.put_void(), index) == E_INVALIDARG)
            break;
        grid->setRowCount(index + 1);
        LONG count = 0;
        if (!supplier || FAILED(supplier->GetUnits(nullptr, nullptr, &count)) || count <= 0)
            continue; // a supplier whose units cannot be read keeps an empty row
        std::vector<BSTR> names(static_cast<std::size_t>(count), nullptr);
        supplier->GetUnits(names.data(), nullptr, &count);
        QStringList units;
        for (BSTR name : names) {
            units << (name ? QString::fromWCharArray(name, static_cast<int>(SysStringLen(name))) : QString());
            SysFreeString(name);
        }
        BSTR kind = nullptr;
        supplier->GetName(&kind);
        grid->setItem(index, 0, nameCell(kind ? QString::fromWCharArray(kind) : QString(), index));
        SysFreeString(kind);
        SHORT current = 0;
        supplier->GetCurrentUnit(&current);
        grid->setCellWidget(index, 1, Choices(units, current));
    }
    return S_OK;
}

BOOL CUnitManagerPPG::OnApply()
{
    QTableWidget* grid = Grid();
    if (!grid || !m_manager)
        return FALSE;
    for (int row = 1; row < grid->rowCount(); ++row) {
        auto* choice = qobject_cast<QComboBox*>(grid->cellWidget(row, 1));
        platform::ComPtr<IKQUnitSupplier> supplier;
        if (!choice || choice->currentIndex() < 0 ||
            FAILED(m_manager->GetSupplierInterface(IID_IKQUnitSupplier, supplier.put_void(), static_cast<SHORT>(row))))
            continue;
        supplier->SetCurrentUnit(static_cast<SHORT>(choice->currentIndex()));
    }
    m_manager->SaveDefaults();
    if (auto* model = qobject_cast<QComboBox*>(grid->cellWidget(0, 1))) {
        const std::wstring text = model->currentText().toStdWString();
        for (const auto& known : kModels) {
            if (text == known.name)
                CKQCPMHelper().SetValue(kColorModel, static_cast<long>(known.value));
        }
    }
    return TRUE;
}

} // namespace dovrik
