#include "ui/table_dialog.h"

#include "media_table.h"
#include "ui/fs_adapter_dialog.h"
#include "ui/storage_lists.h"

#include <vusk/client_tables.h>
#include <vusk/consumer_manager.h>
#include <vusk/exception.h>

#include <corbel/file_paths.h>
#include <corbel/message_box.h>
#include <corbel/os_access_helper.h>
#include <platform/env.h>
#include <platform/text.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cwchar>

namespace vusk {

namespace {

constexpr wchar_t kCurrentProject[] = L"Current Project";
constexpr wchar_t kAccessError[] = L"An error occurred while accessing the Media Indexer.";
constexpr wchar_t kChanged[] = L"The storage configuration has changed.\n\nThe dialog will be refreshed.";
constexpr wchar_t kDuplicatePath[] =
    L"The path entered is already being indexed.  Threre is no need to index the same path twice.";
constexpr wchar_t kNoVideo[] = L"No writable video storage found, you must have at least one writable video storage.";
constexpr wchar_t kNoAudio[] = L"No writable audio storage found, you must have at least one writable audio storage.";
constexpr wchar_t kConflict[] =
    L"There is a storage device conflict between %ls and %ls.\n\nPlease make sure that they have the same Disk "
    L"controller type and Disk storage type chosen in the Media Storage Configuration dialog box.";
constexpr wchar_t kChooseType[] = L"Please select an adapter type before pressing OK.";
constexpr wchar_t kCannotConnect[] = L"Cannot connect to the Vorn Media Indexer on this computer.";
constexpr wchar_t kOutsideWorkgroup[] =
    L"It appears that you have selected a computer that does not belong to your workgroup.\nThis is not "
    L"recommended.  Please refer to the user guide for more details.\n\nDo you want to use this computer anyway?";

std::wstring Take(BSTR text)
{
    std::wstring copy = text ? text : L"";
    SysFreeString(text);
    return copy;
}

std::wstring ErrorText(HRESULT hr)
{
    const CVUSKException error(hr, nullptr, nullptr);
    return error.Message();
}

bool SameNoCase(const std::wstring& a, const std::wstring& b)
{
    return platform::CompareNoCase(a, b) == 0;
}

int WidthOf(const QWidget* widget, const QString& text)
{
    return QFontMetrics(widget->font()).horizontalAdvance(text);
}

QTreeWidget* NewReportList(QWidget* parent, const QStringList& columns)
{
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->header()->setSectionsMovable(true);
    list->setHeaderLabels(columns);
    return list;
}

// The root of a file-system adapter in the universal form paths are compared by.
std::wstring UniversalRootOf(IUnknown* adapter)
{
    platform::ComPtr<IVUSKFileSystemTableAdapter> files;
    if (FAILED(adapter->QueryInterface(IID_IVUSKFileSystemTableAdapter, files.put_void())))
        return L"";
    BSTR root = nullptr;
    long readOnly = 0;
    files->GetRoot(&root, &readOnly);
    std::wstring path = Take(root);
    wchar_t universal[1024] = {};
    // A local folder is its own universal name.
    if (SUCCEEDED(KQGetUniversalName(path.c_str(), universal, 1024)))
        path = universal;
    return path;
}

} // namespace

// ---- Storage configuration dialog -------------------------------------------

CVUSKTableDialog::CVUSKTableDialog(const std::wstring& tableName, IUnknown* table, QWidget* parent)
    : QDialog(parent), m_tableName(tableName)
{
    if (table)
        table->QueryInterface(IID_IVUSKTableAdapterManager, m_manager.put_void());
    setWindowTitle(QStringLiteral("Media Storage Configuration"));
    setModal(true);
    auto* layout = new QGridLayout(this);
    m_heading = new QLabel(QStringLiteral("Installed Media Storages"), this);
    m_list = NewReportList(this, {QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Write File Type"),
                                  QStringLiteral("Description"), QStringLiteral("Version")});
    layout->addWidget(m_heading, 0, 0);
    layout->addWidget(m_list, 1, 0, 10, 1);
    const std::pair<TableDialogButton, const char*> buttons[] = {
        {kButtonAdd, "Add..."},        {kButtonRemove, "Remove"},     {kButtonChange, "Change..."},
        {kButtonMoveUp, "Move Up"},    {kButtonMoveDown, "Move Down"}, {kButtonRefresh, "Refresh"},
        {kButtonHelp, "Help"},         {kButtonClose, "Close"},
    };
    int row = 1;
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        layout->addWidget(button, row++, 1);
        m_buttons.emplace_back(id, button);
    }
    Button(kButtonChange)->setDefault(true);
    connect(Button(kButtonAdd), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(Button(kButtonRemove), &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(Button(kButtonChange), &QPushButton::clicked, this, [this] { OnChange(); });
    connect(Button(kButtonMoveUp), &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(Button(kButtonMoveDown), &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(Button(kButtonRefresh), &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(Button(kButtonHelp), &QPushButton::clicked, this,
            [this] { KQDisplayHelp(static_cast<HWND>(static_cast<QWidget*>(this)), 7025, 1000); });
    connect(Button(kButtonClose), &QPushButton::clicked, this, [this] { OnClose(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnChange(); });
}

QPushButton* CVUSKTableDialog::Button(TableDialogButton id) const
{
    for (const auto& [which, button] : m_buttons)
        if (which == id)
            return button;
    return nullptr;
}

void CVUSKTableDialog::Message(const std::wstring& text)
{
    KQMessageBox(text.c_str(), MB_OK | KQGetErrorMessageBoxIcon());
}

bool CVUSKTableDialog::ControlHeld() const
{
    return (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
}

bool CVUSKTableDialog::ChooseAdapterType(const tagVUSK_ADAPTER_INFO* types, ULONG count, GUID* clsid)
{
    CVUSKTableAdapterListDialog chooser(types, count, this);
    if (chooser.exec() != QDialog::Accepted || chooser.Chosen() < 0 || static_cast<ULONG>(chooser.Chosen()) >= count)
        return false;
    *clsid = types[chooser.Chosen()].clsid;
    return true;
}

void CVUSKTableDialog::showEvent(QShowEvent* event)
{
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

bool CVUSKTableDialog::CurrentProject() const
{
    return SameNoCase(m_tableName, kCurrentProject);
}

void CVUSKTableDialog::OnInitDialog()
{
    m_initialised = true;
    setWindowTitle(ToQString(L"Media Storage Configuration - " + m_tableName));
    m_list->setColumnWidth(0, WidthOf(m_list, QStringLiteral("\\\\mediaserver\\media\\project")));
    m_list->setColumnWidth(1, WidthOf(m_list, QStringLiteral("Starting...")) + 20);
    m_list->setColumnWidth(2, WidthOf(m_list, ToQString(WriteFileTypeName(0))) + 20);
    m_list->setColumnWidth(3, WidthOf(m_list, QStringLiteral("Vorn Media Indexing Service")) + 20);
    m_list->setColumnWidth(4, WidthOf(m_list, QStringLiteral("1.0.0.0    ")) + 20);
    if (CurrentProject()) {
        QPalette palette = m_list->palette();
        // 16770006: red 214, green 228, blue 255.
        palette.setColor(QPalette::Base, QColor(214, 228, 255));
        m_list->setPalette(palette);
        m_heading->setText(QStringLiteral("Installed Media Indexers"));
    }
    OnRefresh();
}

void CVUSKTableDialog::Widen(int column, const QString& text)
{
    const int wanted = WidthOf(m_list, text) + 20;
    if (m_list->columnWidth(column) < wanted)
        m_list->setColumnWidth(column, wanted);
}

void CVUSKTableDialog::OnRefresh()
{
    m_list->clear();
    ULONG count = 0;
    const bool ok = m_manager && SUCCEEDED(m_manager->GetAdapterCount(&count));
    m_list->setEnabled(ok);
    for (TableDialogButton id : {kButtonAdd, kButtonRemove, kButtonChange, kButtonMoveUp, kButtonMoveDown,
                                 kButtonRefresh})
        Button(id)->setEnabled(ok);
    if (!ok) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, ToQString(kAccessError));
        Widen(0, ToQString(kAccessError));
        return;
    }
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IVUSKTableAdapter> adapter;
        GUID iid = IID_IVUSKTableAdapter;
        if (SUCCEEDED(m_manager->GetAdapterAt(i, &iid, adapter.put_void())) && adapter)
            InsertRow(m_list->topLevelItemCount(), adapter.get());
    }
}

void CVUSKTableDialog::InsertRow(int position, IVUSKTableAdapter* adapter)
{
    ULONG rtid = 0;
    if (FAILED(adapter->GetRuntimeId(&rtid)) || rtid == 0)
        return;
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(rtid));
    m_list->insertTopLevelItem(std::min(position, m_list->topLevelItemCount()), item);
    FillRow(m_list->indexOfTopLevelItem(item), adapter);
    m_list->setCurrentItem(item);
}

void CVUSKTableDialog::FillRow(int row, IVUSKTableAdapter* adapter)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item)
        return;
    BSTR text = nullptr;
    adapter->GetName(&text);
    item->setText(0, ToQString(Take(text)));
    text = nullptr;
    adapter->GetStatus(0, &text);
    item->setText(1, ToQString(Take(text)));
    text = nullptr;
    adapter->GetDescription(&text);
    item->setText(3, ToQString(Take(text)));
    text = nullptr;
    adapter->GetVersion(&text);
    item->setText(4, ToQString(Take(text)));
    platform::ComPtr<IVUSKFileSystemTableAdapter2> files;
    std::wstring type;
    if (SUCCEEDED(adapter->QueryInterface(IID_IVUSKFileSystemTableAdapter2, files.put_void()))) {
        KQStorageFileType value = KQ_SF_NONE;
        files->GetWriteFileTypes(&value);
        type = WriteFileTypeName(value);
    }
    item->setText(2, ToQString(type));
    for (int column : {0, 1, 3})
        Widen(column, item->text(column));
}

int CVUSKTableDialog::SelectedRow() const
{
    QTreeWidgetItem* item = m_list->currentItem();
    return item && item->isSelected() ? m_list->indexOfTopLevelItem(item) : -1;
}

ULONG CVUSKTableDialog::RuntimeIdAt(int row) const
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? static_cast<ULONG>(item->data(0, Qt::UserRole).toULongLong()) : 0;
}

HRESULT CVUSKTableDialog::Configure(IVUSKTableAdapter* adapter)
{
    const HWND window = static_cast<HWND>(static_cast<QWidget*>(this));
    platform::ComPtr<IVUSKTableAdapter3> third;
    if (SUCCEEDED(adapter->QueryInterface(IID_IVUSKTableAdapter3, third.put_void())))
        return third->Configure2(window, m_manager.get());
    return adapter->Configure(window);
}

void CVUSKTableDialog::ChangedAndRefresh()
{
    Message(kChanged);
    OnRefresh();
}

void CVUSKTableDialog::OnAdd()
{
    if (!m_manager)
        return;
    GUID clsid = CLSID_VUSKServerTableAdapter;
    if (!CurrentProject() || ControlHeld()) {
        tagVUSK_ADAPTER_INFO* types = nullptr;
        ULONG count = 0;
        const HRESULT hr = VUSKGetRegisteredTableAdapters(&types, &count);
        if (FAILED(hr)) {
            Message(ErrorText(hr));
            return;
        }
        const bool chosen = ChooseAdapterType(types, count, &clsid);
        CoTaskMemFree(types);
        if (!chosen)
            return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    platform::ComPtr<IVUSKTableAdapter> adapter;
    HRESULT hr = MakeAdapter(clsid, IID_IVUSKTableAdapter, adapter.put_void());
    QApplication::restoreOverrideCursor();
    if (FAILED(hr)) {
        Message(ErrorText(hr));
        return;
    }
    // A cancelled or failed configuration adds nothing and says nothing.
    if (FAILED(Configure(adapter.get())))
        return;
    const std::wstring root = UniversalRootOf(adapter.get());
    if (!root.empty()) {
        ULONG count = 0;
        m_manager->GetAdapterCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            platform::ComPtr<IVUSKTableAdapter> present;
            GUID iid = IID_IVUSKTableAdapter;
            if (SUCCEEDED(m_manager->GetAdapterAt(i, &iid, present.put_void())) && present &&
                KQArePathsEqual(UniversalRootOf(present.get()).c_str(), root.c_str())) {
                Message(kDuplicatePath);
                return;
            }
        }
    }
    const int selected = SelectedRow();
    const int position = selected < 0 ? m_list->topLevelItemCount() : selected;
    ULONG rtid = 0;
    hr = VUSKAddAdapterToTable(m_manager.get(), selected < 0 ? 0xFFFFFFFFu : static_cast<ULONG>(selected),
                               adapter.get(), &rtid);
    platform::ComPtr<IVUSKTableAdapter> added;
    if (SUCCEEDED(hr)) {
        GUID iid = IID_IVUSKTableAdapter;
        hr = m_manager->GetAdapter(rtid, &iid, added.put_void());
    }
    if (FAILED(hr)) {
        Message(ErrorText(hr));
        return;
    }
    InsertRow(position, added.get());
}

void CVUSKTableDialog::OnChange()
{
    const int row = SelectedRow();
    if (!m_manager || row < 0)
        return;
    platform::ComPtr<IVUSKTableAdapter> adapter;
    GUID iid = IID_IVUSKTableAdapter;
    HRESULT hr = m_manager->GetAdapter(RuntimeIdAt(row), &iid, adapter.put_void());
    platform::ComPtr<IVUSKTableAdapter> copy;
    if (SUCCEEDED(hr))
        hr = VUSKCloneAdapter(adapter.get(), copy.put());
    if (FAILED(hr)) {
        ChangedAndRefresh();
        return;
    }
    // The copy takes the user's changes; the adapter in the table only takes them after OK.
    if (FAILED(Configure(copy.get())))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hr = VUSKTransferAdapterState(copy.get(), adapter.get());
    QApplication::restoreOverrideCursor();
    if (FAILED(hr)) {
        ChangedAndRefresh();
        return;
    }
    m_manager->FireTableAdapterUpdated(adapter.get(), 1);
    FillRow(row, adapter.get());
}

void CVUSKTableDialog::OnRemove()
{
    const int row = SelectedRow();
    if (!m_manager || row < 0)
        return;
    if (FAILED(m_manager->RemoveAdapter(RuntimeIdAt(row)))) {
        ChangedAndRefresh();
        return;
    }
    delete m_list->takeTopLevelItem(row);
}

void CVUSKTableDialog::OnMoveUp()
{
    const int row = SelectedRow();
    if (!m_manager || row <= 0)
        return;
    const ULONG rtid = RuntimeIdAt(row);
    platform::ComPtr<IVUSKTableAdapter> adapter;
    GUID iid = IID_IVUSKTableAdapter;
    if (FAILED(m_manager->GetAdapter(rtid, &iid, adapter.put_void()))) {
        ChangedAndRefresh();
        return;
    }
    delete m_list->takeTopLevelItem(row);
    ULONG moved = rtid;
    if (SUCCEEDED(m_manager->CreateAdapter(static_cast<ULONG>(row - 1), nullptr, nullptr, &moved)))
        InsertRow(row - 1, adapter.get());
    else
        ChangedAndRefresh();
}

void CVUSKTableDialog::OnMoveDown()
{
    const int row = SelectedRow();
    if (!m_manager || row < 0 || row + 1 >= m_list->topLevelItemCount())
        return;
    const ULONG rtid = RuntimeIdAt(row);
    platform::ComPtr<IVUSKTableAdapter> adapter;
    GUID iid = IID_IVUSKTableAdapter;
    if (FAILED(m_manager->GetAdapter(rtid, &iid, adapter.put_void()))) {
        ChangedAndRefresh();
        return;
    }
    delete m_list->takeTopLevelItem(row);
    ULONG moved = rtid;
    if (SUCCEEDED(m_manager->CreateAdapter(static_cast<ULONG>(row + 1), nullptr, nullptr, &moved)))
        InsertRow(row + 1, adapter.get());
    else
        ChangedAndRefresh();
}

std::wstring CVUSKTableDialog::CheckWritableStorages()
{
    if (!m_manager)
        return L"";
    ULONG count = 0;
    m_manager->GetAdapterCount(&count);
    bool video = false, audio = false;
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IVUSKTableAdapter2> adapter;
        GUID iid = IID_IVUSKTableAdapter2;
        if (FAILED(m_manager->GetAdapterAt(i, &iid, adapter.put_void())) || !adapter)
            return L"";
        // Adapters of the older kinds cannot tell what they write: the table passes.
        platform::ComPtr<IVUSKTableAdapter3> third;
        if (FAILED(adapter->QueryInterface(IID_IVUSKTableAdapter3, third.put_void())))
            return L"";
        tagVUSKStorageDescriptorArray2 storages{};
        if (FAILED(adapter->GetStorageDescriptors2(&storages)))
            continue;
        if (storages.count > 0 && !(storages.pstgdesc[0].desc.flags & 1)) {
            const ULONG type = storages.pstgdesc[0].recordingtype;
            video = video || (type & 0x7) != 0;
            audio = audio || (type & 0x78) != 0;
        }
        VUSKReleaseStorageDescriptorArray2(storages);
    }
    if (!video)
        return kNoVideo;
    return audio ? L"" : kNoAudio;
}

std::wstring CVUSKTableDialog::CheckConflicts()
{
    if (!m_manager)
        return L"";
    ULONG count = 0;
    m_manager->GetAdapterCount(&count);
    struct First {
        std::wstring root;
        ULONG volume, adapter, storage;
    };
    std::vector<First> firsts;
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IVUSKTableAdapter2> adapter;
        GUID iid = IID_IVUSKTableAdapter2;
        if (FAILED(m_manager->GetAdapterAt(i, &iid, adapter.put_void())) || !adapter)
            continue;
        tagVUSKStorageDescriptorArray2 storages{};
        if (FAILED(adapter->GetStorageDescriptors2(&storages)))
            continue;
        if (storages.count > 0) {
            const tagVUSKStorageDescriptor2& d = storages.pstgdesc[0];
            firsts.push_back({d.desc.root ? d.desc.root : L"", d.diskVolumeId, d.adaptertype, d.storagetype});
        }
        VUSKReleaseStorageDescriptorArray2(storages);
    }
    for (size_t i = 0; i < firsts.size(); ++i) {
        for (size_t j = i + 1; j < firsts.size(); ++j) {
            if (firsts[i].volume == firsts[j].volume &&
                (firsts[i].adapter != firsts[j].adapter || firsts[i].storage != firsts[j].storage)) {
                std::vector<wchar_t> text(std::wcslen(kConflict) + firsts[i].root.size() + firsts[j].root.size() + 1);
                std::swprintf(text.data(), text.size(), kConflict, firsts[i].root.c_str(), firsts[j].root.c_str());
                return text.data();
            }
        }
    }
    return L"";
}

void CVUSKTableDialog::OnClose()
{
    std::wstring problem = CheckWritableStorages();
    if (problem.empty())
        problem = CheckConflicts();
    if (!problem.empty()) {
        Message(problem);
        return;
    }
    accept();
}

void CVUSKTableDialog::closeEvent(QCloseEvent* event)
{
    const std::wstring problem = CheckConflicts();
    if (!problem.empty()) {
        Message(problem);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CVUSKTableDialog::reject()
{
    const std::wstring problem = CheckConflicts();
    if (!problem.empty()) {
        Message(problem);
        return;
    }
    QDialog::reject();
}

// ---- Adapter types ----------------------------------------------------------

CVUSKTableAdapterListDialog::CVUSKTableAdapterListDialog(const tagVUSK_ADAPTER_INFO* types, ULONG count,
                                                         QWidget* parent)
    : QDialog(parent), m_types(types), m_count(types ? count : 0)
{
    setWindowTitle(QStringLiteral("Available Storage Types"));
    setModal(true);
    auto* layout = new QGridLayout(this);
    m_list = NewReportList(this, {QStringLiteral("Type"), QStringLiteral("Version")});
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(m_list, 0, 0, 3, 1);
    layout->addWidget(ok, 0, 1);
    layout->addWidget(cancel, 1, 1);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

void CVUSKTableAdapterListDialog::showEvent(QShowEvent* event)
{
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CVUSKTableAdapterListDialog::Message(const std::wstring& text)
{
    KQMessageBox(text.c_str(), MB_OK | KQGetErrorMessageBoxIcon());
}

void CVUSKTableAdapterListDialog::OnInitDialog()
{
    m_initialised = true;
    m_list->clear();
    m_list->setColumnWidth(0, WidthOf(m_list, QStringLiteral("Vorn Media Indexing Service")) + 20);
    m_list->setColumnWidth(1, WidthOf(m_list, QStringLiteral("1.0.0.0")) + 20);
    for (ULONG i = 0; i < m_count; ++i) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromWCharArray(m_types[i].name, static_cast<int>(wcsnlen(m_types[i].name, 64))));
        item->setText(1,
                      QString::fromWCharArray(m_types[i].version, static_cast<int>(wcsnlen(m_types[i].version, 16))));
    }
}

void CVUSKTableAdapterListDialog::OnOK()
{
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected()) {
        Message(kChooseType);
        return;
    }
    m_chosen = m_list->indexOfTopLevelItem(item);
    accept();
}

// ---- Indexing-service machine -----------------------------------------------

CVUSKServerAdapterDialog::CVUSKServerAdapterDialog(IVUSKServerTableAdapter* adapter, QWidget* parent)
    : QDialog(parent), m_adapter(adapter)
{
    setWindowTitle(QStringLiteral("Vorn KQ VUS-K Service"));
    setModal(true);
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("Select the workstation name whose storage you need to access."), this);
    label->setWordWrap(true);
    m_machines = new QComboBox(this);
    m_machines->setEditable(true);
    m_machines->setInsertPolicy(QComboBox::InsertAlphabetically);
    auto* change = new QPushButton(QStringLiteral("Change..."), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(label, 0, 0, 1, 3);
    layout->addWidget(m_machines, 1, 0, 1, 2);
    layout->addWidget(change, 1, 2);
    layout->addWidget(ok, 2, 1);
    layout->addWidget(cancel, 2, 2);
    connect(change, &QPushButton::clicked, this, [this] { OnChange(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CVUSKServerAdapterDialog::showEvent(QShowEvent* event)
{
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CVUSKServerAdapterDialog::Message(const std::wstring& text)
{
    KQMessageBox(text.c_str(), MB_OK | KQGetErrorMessageBoxIcon());
}

bool CVUSKServerAdapterDialog::Ask(const std::wstring& text)
{
    return KQMessageBox(text.c_str(), MB_YESNO | KQGetWarningMessageBoxIcon()) == IDYES;
}

void CVUSKServerAdapterDialog::ConfigureRemote(const std::wstring& machine, IVUSKTable* table)
{
    VUSKConfigureTable(machine.c_str(), static_cast<HWND>(static_cast<QWidget*>(this)), table);
}

void CVUSKServerAdapterDialog::OnInitDialog()
{
    m_initialised = true;
    wchar_t computer[64] = {};
    DWORD size = 64;
    GetComputerNameW(computer, &size);
    std::wstring machine;
    if (m_adapter) {
        BSTR name = nullptr;
        m_adapter->GetMachineName(&name);
        machine = Take(name).substr(0, 15);
        BSTR title = nullptr;
        if (SUCCEEDED(m_adapter->GetName(&title)))
            setWindowTitle(ToQString(Take(title)));
    }
    if (machine.empty() || SameNoCase(machine, L"::no-machine::"))
        machine = computer;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_machines->clear();
    m_listed.clear();
    wchar_t* names = nullptr;
    if (SUCCEEDED(VUSKGetServerMachineNames(&names)) && names) {
        std::wstring all = names;
        CoTaskMemFree(names);
        size_t start = 0;
        while (start <= all.size()) {
            const size_t end = std::min(all.find(L';', start), all.size());
            const std::wstring name = all.substr(start, end - start);
            if (!name.empty()) {
                m_listed.push_back(name);
                m_machines->addItem(ToQString(name));
            }
            start = end + 1;
        }
    }
    m_machines->model()->sort(0);
    QApplication::restoreOverrideCursor();
    int chosen = 0;
    for (int i = 0; i < m_machines->count(); ++i) {
        if (m_machines->itemText(i).startsWith(ToQString(machine), Qt::CaseInsensitive)) {
            chosen = i;
            break;
        }
    }
    if (m_machines->count() > 0)
        m_machines->setCurrentIndex(chosen);
}

void CVUSKServerAdapterDialog::OnChange()
{
    const std::wstring machine = m_machines->currentText().toStdWString();
    if (machine.empty())
        return;
    platform::ComPtr<IVUSKServer> server;
    platform::ComPtr<IVUSKTable> table;
    HRESULT hr = VUSKGetServer(machine.c_str(), IID_IVUSKServer, server.put_void());
    if (SUCCEEDED(hr)) {
        BSTR empty = SysAllocString(L"");
        hr = server->GetVUSKTable(empty, IID_IVUSKTable, table.put_void());
        SysFreeString(empty);
    }
    if (FAILED(hr) || !table) {
        Message(kCannotConnect);
        return;
    }
    ConfigureRemote(machine, table.get());
}

void CVUSKServerAdapterDialog::OnOK()
{
    const std::wstring machine = m_machines->currentText().toStdWString().substr(0, 15);
    const bool listed = std::find(m_listed.begin(), m_listed.end(), machine) != m_listed.end();
    if (!listed && !Ask(kOutsideWorkgroup))
        return;
    m_machine = machine;
    accept();
}

} // namespace vusk

HRESULT VUSKConfigureTable(const wchar_t* tableName, HWND parent, IVUSKTable* table)
{
    if (!table)
        return E_POINTER;
    vusk::CVUSKTableDialog dialog(tableName ? tableName : L"", table, static_cast<QWidget*>(parent));
    dialog.exec();
    return S_OK;
}
