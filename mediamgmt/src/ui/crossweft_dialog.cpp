/*
 * Builds and runs a modal form that collects a workgroup, an indexer name and a controller and
 * storage pair. The caller sets the public members first; the first show copies them into the
 * controls and fills both lists from the table object. While the form is open, m_controller and
 * m_storage follow the user's picks and OK is switched on or off after each change. The text
 * fields and the check box are copied back only when the dialog is accepted.
 */
#include "ui/crossweft_dialog.h"

#include "ui/storage_lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vusk {

namespace {

constexpr wchar_t kExplanation[] =
    L"Provide a new or existing Crossweft workgroup name. Workgroup names may contain the letters A-Z, numbers 0-9 "
    L"and/or dashes. This setting is case-sensitive.\r\nIf you start a new workgroup, you will need to properly "
    L"configure ZQV on all machines in the workgroup.\r\nOnce connected to an Vorn Crossweft workgroup, it is not "
    L"possible to connect to another without restarting the service.";

} // namespace

// Only builds and connects the controls; the values come later in OnInitDialog, because the caller
// sets the members after construction. Each control has the dialog as its parent, so Qt deletes
// them with it.
VUSKCrossweftServerTableAdapterDialogBlind::VUSKCrossweftServerTableAdapterDialogBlind(IVUSKDebug* table,
                                                                                     QWidget* parent)
    : QDialog(parent), m_debug(table)
{
    setWindowTitle(QStringLiteral("Connect to..."));
    setModal(true);
    auto* layout = new QGridLayout(this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* workgroupLabel = new QLabel(QStringLiteral("Vorn Crossweft workgroup name (case-sensitive):"), this);
    workgroupLabel->setWordWrap(true);
    m_workgroupEdit = new QLineEdit(this);
    auto* indexerLabel = new QLabel(QStringLiteral("Vorn Crossweft Media Indexer hostname or group name:"), this);
    indexerLabel->setWordWrap(true);
    m_indexerEdit = new QLineEdit(this);
    m_group = new QCheckBox(QStringLiteral("This is the name of a High Availability Group (HAG)"), this);
    auto* explanation = new QPlainTextEdit(QString::fromWCharArray(kExplanation), this);
    explanation->setReadOnly(true);
    explanation->setEnabled(false);
    auto* disks = new QLabel(QStringLiteral("Please specify the controller and storage type to be used for all "
                                            "workspaces accessed through Crossweft:"),
                             this);
    m_controllers = new QComboBox(this);
    m_storages = new QComboBox(this);
    layout->addWidget(workgroupLabel, 0, 0);
    layout->addWidget(m_workgroupEdit, 0, 1);
    layout->addWidget(m_ok, 0, 2);
    layout->addWidget(cancel, 1, 2);
    layout->addWidget(indexerLabel, 2, 0);
    layout->addWidget(m_indexerEdit, 2, 1);
    layout->addWidget(m_group, 3, 1);
    layout->addWidget(explanation, 4, 0, 1, 3);
    layout->addWidget(disks, 5, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Disk controller type:"), this), 6, 0);
    layout->addWidget(m_controllers, 6, 1);
    layout->addWidget(new QLabel(QStringLiteral("Disk storage type:"), this), 7, 0);
    layout->addWidget(m_storages, 7, 1);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_workgroupEdit, &QLineEdit::textChanged, this, [this] { UpdateOkState(); });
    connect(m_indexerEdit, &QLineEdit::textChanged, this, [this] { UpdateOkState(); });
    // The activated signal comes only from a choice by the user. Refilling or selecting in code
    // does not raise it, so the handlers can rebuild the lists without calling themselves.
    connect(m_controllers, qOverload<int>(&QComboBox::activated), this, [this](int) { OnControllerChosen(); });
    connect(m_storages, qOverload<int>(&QComboBox::activated), this, [this](int) { OnStorageChosen(); });
}

void VUSKCrossweftServerTableAdapterDialogBlind::showEvent(QShowEvent* event)
{
    // Only the first show loads the members; hiding and showing again keeps what the user has
    // typed.
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void VUSKCrossweftServerTableAdapterDialogBlind::OnInitDialog()
{
    m_initialised = true;
    m_workgroupEdit->setText(QString::fromStdWString(m_workgroup));
    m_indexerEdit->setText(QString::fromStdWString(m_indexer));
    m_group->setChecked(m_isHighAvailabilityGroup);
    m_controllers->clear();
    // The table gives no count, so the index runs up until a value or a name is refused. Query 12
    // returns a controller's value and 11 its name.
    for (ULONG index = 0;; ++index) {
        const TableAnswer value = AskTable(m_debug.get(), 12, {index});
        const TableAnswer name = AskTable(m_debug.get(), 11, {index});
        if (!value.ok || !name.ok || !name.isText)
            break;
        AddListEntryOnce(m_controllers, name.text, value.value);
    }
    SelectListValue(m_controllers, m_controller, kSelectAdapterType);
    FillStorages();
    // When the list did not end up on the stored storage, the member drops to 0, which keeps OK
    // disabled until the user picks one.
    if (ListValue(m_storages) != m_storage)
        m_storage = 0;
    // The service keeps its workgroup until it restarts: a workgroup once set is not edited here.
    if (!m_workgroup.empty()) {
        m_workgroupEdit->setEnabled(false);
        m_indexerEdit->setFocus();
    } else {
        m_workgroupEdit->setFocus();
    }
    UpdateOkState();
}

// Lists the storages of m_controller, so that member has to be current before the call. Query 14
// returns the value and 13 the name, each asked with controller and index.
void VUSKCrossweftServerTableAdapterDialogBlind::FillStorages()
{
    m_storages->clear();
    for (ULONG index = 0;; ++index) {
        const TableAnswer value = AskTable(m_debug.get(), 14, {m_controller, index});
        const TableAnswer name = AskTable(m_debug.get(), 13, {m_controller, index});
        if (!value.ok || !name.ok || !name.isText)
            break;
        AddListEntryOnce(m_storages, name.text, value.value);
    }
    SelectListValue(m_storages, m_storage, kSelectStorageType);
}

void VUSKCrossweftServerTableAdapterDialogBlind::OnControllerChosen()
{
    m_controller = ListValue(m_controllers);
    FillStorages();
    // Read back after the refill, since the new controller may not offer the storage that was
    // chosen before.
    m_storage = ListValue(m_storages);
    UpdateOkState();
}

void VUSKCrossweftServerTableAdapterDialogBlind::OnStorageChosen()
{
    // The choice has to be taken before FillStorages, which clears the list and selects m_storage
    // again.
    m_storage = ListValue(m_storages);
    FillStorages();
    UpdateOkState();
}

void VUSKCrossweftServerTableAdapterDialogBlind::UpdateOkState()
{
    m_ok->setEnabled(m_storage != 0 && !m_workgroupEdit->text().isEmpty() && !m_indexerEdit->text().isEmpty());
}

// Both accept and reject end up here. Returning without calling the base class keeps the dialog
// open. The controller and storage need no copying, as their members already follow the lists.
void VUSKCrossweftServerTableAdapterDialogBlind::done(int result)
{
    if (result == QDialog::Accepted) {
        // The default button of a field's Enter key answers only while OK may be pressed.
        if (!m_ok->isEnabled())
            return;
        m_workgroup = m_workgroupEdit->text().toStdWString();
        m_indexer = m_indexerEdit->text().toStdWString();
        m_isHighAvailabilityGroup = m_group->isChecked();
    }
    QDialog::done(result);
}

} // namespace vusk
