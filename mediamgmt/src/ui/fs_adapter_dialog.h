// The dialog in which a user sets up one media-storage folder: its path, the
// type of media written there, purge protection, and the disk controller and
// storage type, both listed by the table from the storage adapters present.
#pragma once

#include <vusk/table_adapters.h>

#include <platform/com.h>

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vusk {

// What the dialog reads at opening and gives back after OK.
struct FSAdapterSettings {
    std::wstring path;
    bool preventPurge = false;
    ULONG writeType = 0;
    ULONG controller = 0;
    ULONG storage = 0;
};

class CVUSKFSAdapterDialog : public QDialog {
public:
    // `table` (may be null) is asked for its debug face, which lists controllers and storages.
    CVUSKFSAdapterDialog(const FSAdapterSettings& settings, const std::wstring& title, IUnknown* table,
                         QWidget* parent = nullptr);

    // Fills the controls; run by the dialog's first show.
    void OnInitDialog();
    // Checks the choices; closes with OK only when they fit the path.
    void OnOK();
    void OnControllerChosen();
    void OnControllerDropDown();
    void OnStorageDropDown();
    void OnWriteTypeChosen();

    // Valid after OK.
    const FSAdapterSettings& Settings() const { return m_settings; }

    QLineEdit* PathEdit() const { return m_path; }
    QCheckBox* PurgeBox() const { return m_purge; }
    QComboBox* WriteTypes() const { return m_writeTypes; }
    QComboBox* Controllers() const { return m_controllers; }
    QComboBox* Storages() const { return m_storages; }

protected:
    // Tells the user; a box of the module by default.
    virtual void Message(const std::wstring& text);
    void showEvent(QShowEvent* event) override;

private:
    enum class Drive { Other, Shared, SecondNetwork };
    Drive KindOfPath() const;
    void FillControllers(ULONG wanted);
    void FillStorages(ULONG controller, ULONG wanted);
    void ApplyWriteType(bool checked);

    FSAdapterSettings m_settings;
    platform::ComPtr<IVUSKDebug> m_debug;
    QLineEdit* m_path = nullptr;
    QCheckBox* m_purge = nullptr;
    QComboBox* m_writeTypes = nullptr;
    QComboBox* m_controllers = nullptr;
    QComboBox* m_storages = nullptr;
    bool m_initialised = false;
};

// Display names of write file types, as the storage lists show them.
std::wstring WriteFileTypeName(ULONG type);

} // namespace vusk
