/*
 * Edits the settings of one media folder: path, purge protection, written file type, and
 * controller and storage type. The kind of drive behind the typed path decides which controllers
 * and storages are offered, so both lists are rebuilt from the table object each time they open.
 * Choosing a controller also rebuilds the storage list, and the write type governs the purge box.
 * OK checks the whole combination again and only then stores it in m_settings and closes.
 */
#include "ui/fs_adapter_dialog.h"
#include "ui/storage_lists.h"

#include <corbel/message_box.h>
#include <corbel/os_access_helper.h>
#include <corbel/page_controls.h>
#include <corbel/shared_storage.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace vusk {

namespace {

constexpr wchar_t kEmptyPath[] = L"A non-empty path must be entered.";
constexpr wchar_t kMismatch[] =
    L"The disk controller type and/or disk storage type that you selected don't match your storage device. Please "
    L"choose a valid disk controller type and/or disk storage type.";

// Storage values of the shared storage system, and of the second kind of network drive.
constexpr std::array<ULONG, 12> kSharedStorages = {0x100,   0x200,   0x1000,   0x2000,    0x10000,   0x20000,
                                                   0x40000, 0x80000, 0x400000, 0x800000, 0x10000000, 0x20000000};
// These sets are used twice, to filter the lists and to check the choice in OnOK. Both uses must
// share them, or the dialog could offer an entry that it then refuses.
constexpr std::array<ULONG, 2> kSecondStorages = {0x1000000, 0x8000000};
constexpr std::array<ULONG, 3> kSharedControllers = {0x2, 0x4, 0x400};
constexpr std::array<ULONG, 5> kSecondControllers = {0x800, 0x8000, 0x10000, 0x20000, 0x40000};

// Takes a set of whatever length and searches it from the front, which is enough for a dozen
// values.
template <size_t N> bool In(const std::array<ULONG, N>& set, ULONG value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// A drop-down list that lets its dialog refill it each time it opens.
class OpeningList final : public QComboBox {
public:
    OpeningList(QWidget* parent, std::function<void()> opening) : QComboBox(parent), m_opening(std::move(opening)) {}
    void showPopup() override
    {
        // The refill comes first so that the popup opens with the new entries. The callback clears
        // the list, so it has to fetch the current choice before that.
        m_opening();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_opening;
};

} // namespace

// The joint types are sums of single ones: 9 is 1 + 8, MXF video and audio, and 20 is 4 + 16, the
// native pair. A value without a case of its own gets the read-only text, as 0 does.
std::wstring WriteFileTypeName(ULONG type)
{
    switch (type) {
    case 1:
        return L"MXF video files (.mxf)";
    case 2:
        return L"OMF video files (.omf)";
    case 4:
        return L"Vorn KQ native video files (.gen)";
    case 8:
        return L"MXF audio files (.mxf)";
    case 9:
        return L"MXF files (.mxf)";
    case 16:
        return L"Vorn KQ native audio files (.wav)";
    case 20:
        return L"Vorn KQ native files (.gen/.wav)";
    case 32:
        return L"OMF audio files (.wav,.aif,.aiff,.aifc)";
    case 64:
        return L"AIFC audio files (.aifc)";
    default:
        return L"None (this is a read-only storage)";
    }
}

CVUSKFSAdapterDialog::CVUSKFSAdapterDialog(const FSAdapterSettings& settings, const std::wstring& title,
                                           IUnknown* table, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    // Without a table m_debug stays empty, and the fill loops pass it to AskTable just the same.
    if (table)
        table->QueryInterface(IID_IVUSKDebug, m_debug.put_void());
    setWindowTitle(title.empty() ? QStringLiteral("Vorn KQ Media Storage") : ToQString(title));
    setModal(true);
    auto* layout = new QGridLayout(this);
    auto* intro = new QLabel(QStringLiteral("Enter the full network path to the Vorn KQ media folder to manage."), this);
    intro->setWordWrap(true);
    m_path = new QLineEdit(this);
    m_purge = new QCheckBox(QStringLiteral("Prevent purge of media on this storage"), this);
    auto* types = new QLabel(QStringLiteral("Vorn KQ will index all supported media file types found in this folder, "
                                            "but will only write media of type:"),
                             this);
    types->setWordWrap(true);
    m_writeTypes = new QComboBox(this);
    m_controllers = new OpeningList(this, [this] { OnControllerDropDown(); });
    m_storages = new OpeningList(this, [this] { OnStorageDropDown(); });
    auto* controllerLabel = new QLabel(QStringLiteral("Disk controller type:"), this);
    auto* storageLabel = new QLabel(QStringLiteral("Disk storage type:"), this);
    controllerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    storageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    layout->addWidget(intro, 0, 0, 1, 3);
    layout->addWidget(m_path, 1, 0, 1, 3);
    layout->addWidget(m_purge, 2, 0, 1, 3);
    layout->addWidget(types, 3, 0, 1, 3);
    layout->addWidget(m_writeTypes, 4, 0, 1, 3);
    layout->addWidget(controllerLabel, 5, 0);
    layout->addWidget(m_controllers, 5, 1, 1, 2);
    layout->addWidget(storageLabel, 6, 0);
    layout->addWidget(m_storages, 6, 1, 1, 2);
    layout->addWidget(help, 7, 0);
    layout->addWidget(ok, 7, 1);
    layout->addWidget(cancel, 7, 2);
    // OK goes to OnOK and not straight to accept, so a refused entry leaves the dialog open with
    // its contents.
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { KQDisplayHelp(static_cast<HWND>(static_cast<QWidget*>(this)), 7047, 1000); });
    // The storage list has no handler of its own: its choice is read from the control when it is
    // needed, at the latest in OnOK.
    connect(m_controllers, qOverload<int>(&QComboBox::activated), this, [this](int) { OnControllerChosen(); });
    connect(m_writeTypes, qOverload<int>(&QComboBox::activated), this, [this](int) { OnWriteTypeChosen(); });
}

void CVUSKFSAdapterDialog::showEvent(QShowEvent* event)
{
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CVUSKFSAdapterDialog::Message(const std::wstring& text)
{
    KQMessageBox(text.c_str(), MB_OK | KQGetErrorMessageBoxIcon());
}

// Judges the text now in the edit, not the stored path, so the answer changes while the user
// types. An empty path is Other without asking the drive tests, and a path that passes both tests
// counts as Shared.
CVUSKFSAdapterDialog::Drive CVUSKFSAdapterDialog::KindOfPath() const
{
    const std::wstring path = m_path->text().toStdWString();
    if (path.empty())
        return Drive::Other;
    if (KQIsOrlumDrive(path.c_str()))
        return Drive::Shared;
    return KQIsTessraDrive(path.c_str()) ? Drive::SecondNetwork : Drive::Other;
}

void CVUSKFSAdapterDialog::OnInitDialog()
{
    m_initialised = true;
    // The folder property the framework's edit controls take, kept on the plain edit as a
    // widget property named by its identifier until the edit is a framework control.
    m_path->setProperty(platform::GuidToNarrowString(KQEDITPROP_Folder).c_str(), 1);
    // The path must be in the edit before the lists are filled, because FillControllers and
    // FillStorages classify the drive from the edit.
    m_path->setText(ToQString(m_settings.path));
    m_writeTypes->clear();
    for (ULONG type : {0u, 9u, 20u})
        m_writeTypes->addItem(ToQString(WriteFileTypeName(type)), QVariant::fromValue<qulonglong>(type));
    const int found = m_writeTypes->findData(QVariant::fromValue<qulonglong>(m_settings.writeType));
    // Only the types 0, 9 and 20 are offered. A stored type outside these, such as 1, falls back
    // to the first entry, and the next line takes that 0 into the settings.
    m_writeTypes->setCurrentIndex(found < 0 ? 0 : found);
    m_settings.writeType = ListValue(m_writeTypes);
    ApplyWriteType(m_settings.preventPurge);
    // An empty path means there is no earlier choice to show, so 0 is passed as the wanted entry
    // for both lists. The storages are still fetched for the controller in the settings.
    const bool empty = m_settings.path.empty();
    FillControllers(empty ? 0 : m_settings.controller);
    FillStorages(m_settings.controller, empty ? 0 : m_settings.storage);
}

// The argument counts only for a storage that is written to. It looks at the current entry of the
// write type list, so that entry has to be selected first.
void CVUSKFSAdapterDialog::ApplyWriteType(bool checked)
{
    if (ListValue(m_writeTypes) != 0) {
        m_purge->setEnabled(true);
        m_purge->setChecked(checked);
    } else {
        // Nothing is written to a read-only storage, so nothing there may be purged.
        m_purge->setChecked(true);
        m_purge->setEnabled(false);
    }
}

void CVUSKFSAdapterDialog::FillControllers(ULONG wanted)
{
    m_controllers->clear();
    const Drive drive = KindOfPath();
    for (ULONG index = 0;; ++index) {
        const TableAnswer value = AskTable(m_debug.get(), 12, {index});
        const TableAnswer name = AskTable(m_debug.get(), 11, {index});
        // A refused index ends the list, while an entry that does not suit the drive is only
        // skipped; later indexes may still hold suitable ones.
        if (!value.ok || !name.ok)
            break;
        if (drive == Drive::Shared && !In(kSharedControllers, value.value))
            continue;
        if (drive == Drive::SecondNetwork && !In(kSecondControllers, value.value))
            continue;
        // Reached for a drive of kind Other with each controller the table names, since neither
        // filter applies to it.
        AddListEntryOnce(m_controllers, name.text, value.value);
    }
    SelectListValue(m_controllers, wanted, kSelectAdapterType);
}

void CVUSKFSAdapterDialog::FillStorages(ULONG controller, ULONG wanted)
{
    m_storages->clear();
    // With no path yet the drive is unknown and all storages of the controller are listed. A path
    // of kind Other is filtered, though: it hides the shared and the second-network storages.
    const bool filtered = !m_path->text().isEmpty();
    const Drive drive = KindOfPath();
    for (ULONG index = 0;; ++index) {
        const TableAnswer value = AskTable(m_debug.get(), 14, {controller, index});
        const TableAnswer name = AskTable(m_debug.get(), 13, {controller, index});
        if (!value.ok || !name.ok)
            break;
        if (filtered) {
            if (drive == Drive::Shared) {
                if (!In(kSharedStorages, value.value))
                    continue;
            } else {
                if (In(kSharedStorages, value.value))
                    continue;
                // Skips an entry when drive and storage disagree. On a second-network drive
                // 0x1000000 stays and 0x10 goes; on a drive of kind Other it is the reverse.
                if ((drive == Drive::SecondNetwork) != In(kSecondStorages, value.value))
                    continue;
            }
        }
        AddListEntryOnce(m_storages, name.text, value.value);
    }
    SelectListValue(m_storages, wanted, kSelectStorageType);
}

void CVUSKFSAdapterDialog::OnControllerChosen()
{
    m_settings.controller = ListValue(m_controllers);
    // With no controller chosen there is nothing to ask the table for, so the storage list stays
    // as it was.
    if (m_settings.controller != 0)
        FillStorages(m_settings.controller, ListValue(m_storages));
}

void CVUSKFSAdapterDialog::OnControllerDropDown()
{
    // The chosen value is read before FillControllers clears the list, and is passed in so that it
    // can be selected again.
    FillControllers(ListValue(m_controllers));
}

void CVUSKFSAdapterDialog::OnStorageDropDown()
{
    const ULONG controller = ListValue(m_controllers);
    if (controller != 0)
        FillStorages(controller, ListValue(m_storages));
}

void CVUSKFSAdapterDialog::OnWriteTypeChosen()
{
    // Passing the box's present state keeps the user's choice when moving between two types that
    // write, such as 9 and 20.
    ApplyWriteType(m_purge->isChecked());
}

void CVUSKFSAdapterDialog::OnOK()
{
    const std::wstring path = m_path->text().toStdWString();
    if (path.empty()) {
        Message(kEmptyPath);
        return;
    }
    const bool purge = m_purge->isChecked();
    // The path may have been edited after the lists were last filled, so the chosen pair is tested
    // against the drive as it is now.
    const Drive drive = KindOfPath();
    const ULONG writeType = ListValue(m_writeTypes);
    const ULONG controller = ListValue(m_controllers);
    const ULONG storage = ListValue(m_storages);
    // On a drive of kind Other each controller passes except 0, which stands for no choice.
    const bool badController = controller == 0 ||
                               (drive == Drive::Shared && !In(kSharedControllers, controller)) ||
                               (drive == Drive::SecondNetwork && !In(kSecondControllers, controller));
    // Each comparison demands that drive and storage agree in both directions. Storage 0x200
    // passes on a shared drive, but on a drive of kind Other the first comparison is false against
    // true and refuses it.
    const bool badStorage = storage == 0 || (drive == Drive::Shared) != In(kSharedStorages, storage) ||
                            (drive == Drive::SecondNetwork) != In(kSecondStorages, storage);
    if (badController || badStorage) {
        Message(kMismatch);
        return;
    }
    // The values are matched by position, so their order has to follow FSAdapterSettings. They are
    // stored before accept, which lets the caller read them as soon as the dialog returns.
    m_settings = {path, purge, writeType, controller, storage};
    accept();
}

} // namespace vusk
