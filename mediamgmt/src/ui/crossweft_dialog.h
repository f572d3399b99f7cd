// The dialog that connects the asset-management adapter to a workgroup's
// media indexer, with the controller and storage type used for everything
// reached through it.
#pragma once

#include <vusk/table_adapters.h>

#include <platform/com.h>

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vusk {

class VUSKCrossweftServerTableAdapterDialogBlind : public QDialog {
public:
    explicit VUSKCrossweftServerTableAdapterDialogBlind(IVUSKDebug* table, QWidget* parent = nullptr);

    // Set before the dialog runs and read back after OK.
    std::wstring m_workgroup;
    std::wstring m_indexer;
    bool m_isHighAvailabilityGroup = false;
    ULONG m_controller = 1;
    ULONG m_storage = 1;

    // Fills the controls; run by the dialog's first show.
    void OnInitDialog();
    void OnControllerChosen();
    void OnStorageChosen();
    // Enables OK exactly when a storage is chosen and both names are given.
    void UpdateOkState();

    QLineEdit* WorkgroupEdit() const { return m_workgroupEdit; }
    QLineEdit* IndexerEdit() const { return m_indexerEdit; }
    QCheckBox* GroupBox() const { return m_group; }
    QComboBox* Controllers() const { return m_controllers; }
    QComboBox* Storages() const { return m_storages; }
    QPushButton* OkButton() const { return m_ok; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillStorages();

    platform::ComPtr<IVUSKDebug> m_debug;
    QLineEdit* m_workgroupEdit = nullptr;
    QLineEdit* m_indexerEdit = nullptr;
    QCheckBox* m_group = nullptr;
    QComboBox* m_controllers = nullptr;
    QComboBox* m_storages = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_initialised = false;
};

} // namespace vusk
