// The storage configuration dialog, the adapter-type list and the
// indexing-service machine dialog on the offscreen platform, over a real
// media table holding storage doubles.
#include "media_table_doubles.h"
#include "ui/fs_adapter_dialog.h"
#include "ui/table_dialog.h"

#include "server_adapter.h"

#include <vusk/client_tables.h>

#include <corbel/registry_keys.h>
#include <platform/env.h>

#include <tovaline_testing/registry_values.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vusk_table_test;

namespace {

// {7A1B2C3D-0102-4A5B-8C9D-0E1F20304050}: the storage doubles' class.
constexpr GUID kStorageClass = {0x7A1B2C3D, 0x0102, 0x4A5B, {0x8C, 0x9D, 0x0E, 0x1F, 0x20, 0x30, 0x40, 0x50}};

// What the next configured storage double becomes.
struct NextConfiguration {
    HRESULT result = S_OK;
    std::wstring root;
};
NextConfiguration g_next;

// A storage with one descriptor whose fields the test sets; configuring it
// takes the next configuration. Its root and write type are its state.
class StorageDouble final
    : public tovaline_test::OwnedDouble<IVUSKTableAdapter3, IVUSKFileSystemTableAdapter2, IPersistStream> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IVUSKTableAdapter || iid == IID_IVUSKTableAdapter2 ||
            iid == IID_IVUSKTableAdapter3)
            *out = static_cast<IVUSKTableAdapter3*>(this);
        else if (iid == IID_IVUSKFileSystemTableAdapter || iid == IID_IVUSKFileSystemTableAdapter2)
            *out = static_cast<IVUSKFileSystemTableAdapter2*>(this);
        else if (iid == IID_IPersistStream || iid == IID_IPersist)
            *out = static_cast<IPersistStream*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init(IVUSKTable*, ULONG id) override
    {
        rtid = id;
        return S_OK;
    }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Configure(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP Configure2(HWND, IUnknown* context) override
    {
        configuredWith = context != nullptr;
        if (SUCCEEDED(g_next.result))
            root = g_next.root;
        return g_next.result;
    }
    STDMETHODIMP GetName(BSTR* n) override { return (*n = SysAllocString(root.c_str())) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP GetDescription(BSTR* d) override { return (*d = SysAllocString(L"Vorn Media Storage")) ? S_OK : E_FAIL; }
    STDMETHODIMP GetVersion(BSTR* v) override { return (*v = SysAllocString(L"1.0.0.0")) ? S_OK : E_FAIL; }
    STDMETHODIMP GetRuntimeId(ULONG* id) override
    {
        *id = hideRuntimeId ? 0 : rtid;
        return S_OK;
    }
    STDMETHODIMP GetStatus(ULONG, BSTR* status) override { return (*status = SysAllocString(L"Normal")) ? S_OK : E_FAIL; }
    STDMETHODIMP SupportsMediaType(KQMediaType) override { return S_OK; }
    STDMETHODIMP GetQualityDescriptor(KQMediaType, GUID, tagVUSKQualityDescriptor*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* out) override
    {
        out->count = 1;
        out->pstgdesc = static_cast<tagVUSKStorageDescriptor2*>(CoTaskMemAlloc(sizeof(tagVUSKStorageDescriptor2)));
        *out->pstgdesc = {};
        out->pstgdesc->desc.root = SysAllocString(root.c_str());
        out->pstgdesc->desc.flags = readOnly ? 1 : 0;
        out->pstgdesc->recordingtype = static_cast<KQStorageFileType>(writeType);
        out->pstgdesc->adaptertype = controller;
        out->pstgdesc->storagetype = storage;
        out->pstgdesc->diskVolumeId = volume;
        return S_OK;
    }
    STDMETHODIMP Register(tagVUSKChannel*) override { return E_NOTIMPL; }
    STDMETHODIMP Revoke(tagVUSKChannel*) override { return E_NOTIMPL; }
    STDMETHODIMP StorageScanning(long) override { return S_OK; }
    STDMETHODIMP SetRoot(BSTR r, long) override
    {
        root = r ? r : L"";
        return S_OK;
    }
    STDMETHODIMP GetRoot(BSTR* r, long* ro) override
    {
        *ro = 0;
        return (*r = SysAllocString(root.c_str())) ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetWriteFileTypes(KQStorageFileType* t) override
    {
        *t = static_cast<KQStorageFileType>(writeType);
        return S_OK;
    }
    STDMETHODIMP SetWriteFileTypes(KQStorageFileType t) override
    {
        writeType = t;
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = kStorageClass;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        CKQStreamHelper out(stream);
        out.PutUnicodeString(root.c_str());
        return out.PutUInt32(writeType);
    }
    STDMETHODIMP Load(IStream* stream) override
    {
        CKQStreamHelper in(stream);
        wchar_t text[260] = {};
        HRESULT hr = in.GetUnicodeString(text, 260);
        root = text;
        if (SUCCEEDED(hr))
            hr = in.GetUInt32(&writeType);
        return hr;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    std::wstring root = L"/media/a";
    ULONG rtid = 0;
    ULONG writeType = 9;
    bool readOnly = false;
    ULONG controller = 1, storage = 1, volume = 0;
    bool hideRuntimeId = false;
    bool configuredWith = false;
};

// Keeps messages and answers instead of showing boxes; chooses adapter types as told.
class TableDialog final : public vusk::CVUSKTableDialog {
public:
    using CVUSKTableDialog::CVUSKTableDialog;
    std::vector<std::wstring> messages;
    bool control = false;
    int typeChoice = -1;
    int typeOffers = 0;

protected:
    void Message(const std::wstring& text) override { messages.push_back(text); }
    bool ControlHeld() const override { return control; }
    bool ChooseAdapterType(const tagVUSK_ADAPTER_INFO* types, ULONG count, GUID* clsid) override
    {
        ++typeOffers;
        if (typeChoice < 0 || static_cast<ULONG>(typeChoice) >= count)
            return false;
        *clsid = types[typeChoice].clsid;
        return true;
    }
};

class StorageDialogs : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vusk_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        g_next = {};
        vusk::SetAdapterMaker([](REFCLSID clsid, REFIID iid, void** out) -> HRESULT {
            if (clsid != kStorageClass)
                return REGDB_E_CLASSNOTREG;
            auto* adapter = new StorageDouble;
            const HRESULT hr = adapter->QueryInterface(iid, out);
            adapter->Release();
            return hr;
        });
        ASSERT_EQ(VUSKRegisterTableAdapter(kStorageClass, L"Storage double", L"2.0"), S_OK);
    }
    void TearDown() override
    {
        m_app.reset();
        TableTest::TearDown();
    }

    StorageDouble* AddStorage(IVUSKTable3* table, const std::wstring& root)
    {
        auto manager = As<IVUSKTableAdapterManager>(table, IID_IVUSKTableAdapterManager);
        GUID clsid = kStorageClass;
        ULONG rtid = 0;
        EXPECT_EQ(manager->CreateAdapter(0xFFFFFFFFu, &clsid, nullptr, &rtid), S_OK);
        platform::ComPtr<IVUSKTableAdapter> adapter;
        GUID iid = IID_IVUSKTableAdapter;
        EXPECT_EQ(manager->GetAdapter(rtid, &iid, adapter.put_void()), S_OK);
        auto* storage = static_cast<StorageDouble*>(static_cast<IVUSKTableAdapter3*>(adapter.get()));
        storage->root = root;
        return storage;
    }
    static std::vector<std::wstring> Rows(const QTreeWidget* list, int column = 0)
    {
        std::vector<std::wstring> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back(list->topLevelItem(i)->text(column).toStdWString());
        return rows;
    }
    static void SelectRow(QTreeWidget* list, int row)
    {
        list->setCurrentItem(list->topLevelItem(row));
        list->topLevelItem(row)->setSelected(true);
    }
    std::vector<std::wstring> TableRoots(IVUSKTable3* table)
    {
        auto manager = As<IVUSKTableAdapterManager>(table, IID_IVUSKTableAdapterManager);
        ULONG count = 0;
        manager->GetAdapterCount(&count);
        std::vector<std::wstring> roots;
        for (ULONG i = 0; i < count; ++i) {
            platform::ComPtr<IVUSKTableAdapter> adapter;
            GUID iid = IID_IVUSKTableAdapter;
            manager->GetAdapterAt(i, &iid, adapter.put_void());
            BSTR name = nullptr;
            adapter->GetName(&name);
            roots.push_back(name ? name : L"");
            SysFreeString(name);
        }
        return roots;
    }

    std::unique_ptr<QApplication> m_app;
};

TEST_F(StorageDialogs, ListsEveryAdapterWithItsColumns)
{
    auto table = NewTable();
    AddStorage(table.get(), L"/media/a");
    StorageDouble* hidden = AddStorage(table.get(), L"/media/hidden");
    hidden->hideRuntimeId = true;
    AddStorage(table.get(), L"/media/b")->writeType = 0;
    TableDialog dialog(L"Project P", table.get());
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Media Storage Configuration - Project P"));
    EXPECT_EQ(dialog.Heading()->text(), QStringLiteral("Installed Media Storages"));
    // A runtime id of 0 gives no row.
    EXPECT_EQ(Rows(dialog.List()), (std::vector<std::wstring>{L"/media/a", L"/media/b"}));
    EXPECT_EQ(Rows(dialog.List(), 1), (std::vector<std::wstring>{L"Normal", L"Normal"}));
    EXPECT_EQ(Rows(dialog.List(), 2),
              (std::vector<std::wstring>{L"MXF files (.mxf)", L"None (this is a read-only storage)"}));
    EXPECT_EQ(Rows(dialog.List(), 3), (std::vector<std::wstring>{L"Vorn Media Storage", L"Vorn Media Storage"}));
    EXPECT_EQ(Rows(dialog.List(), 4), (std::vector<std::wstring>{L"1.0.0.0", L"1.0.0.0"}));
    EXPECT_EQ(vusk::WriteFileTypeName(32), L"OMF audio files (.wav,.aif,.aiff,.aifc)");

    TableDialog project(L"current project", table.get());
    project.OnInitDialog();
    EXPECT_EQ(project.Heading()->text(), QStringLiteral("Installed Media Indexers"));
    EXPECT_EQ(project.List()->palette().color(QPalette::Base), QColor(214, 228, 255));

    // Without a table's adapter manager the list tells of the failure and the buttons are off.
    TableDialog none(L"x", nullptr);
    none.OnInitDialog();
    EXPECT_EQ(Rows(none.List()),
              (std::vector<std::wstring>{L"An error occurred while accessing the Media Indexer."}));
    EXPECT_FALSE(none.Button(vusk::kButtonAdd)->isEnabled());
    EXPECT_FALSE(none.List()->isEnabled());
    EXPECT_EQ(VUSKConfigureTable(L"x", nullptr, nullptr), E_POINTER);
}

TEST_F(StorageDialogs, AddsChangesMovesAndRemovesAdapters)
{
    auto table = NewTable();
    AddStorage(table.get(), L"/media/a");
    TableDialog dialog(L"Project P", table.get());
    dialog.OnInitDialog();

    // Cancelling the type list or the configuration adds nothing.
    dialog.OnAdd();
    EXPECT_EQ(dialog.typeOffers, 1);
    dialog.typeChoice = 0;
    g_next = {E_ABORT, L""};
    dialog.OnAdd();
    EXPECT_EQ(TableRoots(table.get()).size(), 1u);
    EXPECT_TRUE(dialog.messages.empty());

    // Added in front of the selected row, after the table took it.
    g_next = {S_OK, L"/media/new"};
    SelectRow(dialog.List(), 0);
    dialog.OnAdd();
    EXPECT_EQ(Rows(dialog.List()), (std::vector<std::wstring>{L"/media/new", L"/media/a"}));
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/new", L"/media/a"}));

    // The same folder twice is refused with its message.
    g_next = {S_OK, L"/media/a/"};
    dialog.OnAdd();
    EXPECT_EQ(dialog.messages.back(), L"The path entered is already being indexed.  Threre is no need to index the "
                                      L"same path twice.");
    EXPECT_EQ(TableRoots(table.get()).size(), 2u);

    // A change is made on a copy and then taken by the adapter in the table.
    g_next = {S_OK, L"/media/changed"};
    SelectRow(dialog.List(), 1);
    dialog.OnChange();
    EXPECT_EQ(Rows(dialog.List()), (std::vector<std::wstring>{L"/media/new", L"/media/changed"}));
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/new", L"/media/changed"}));
    g_next = {E_ABORT, L""};
    dialog.OnChange();
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/new", L"/media/changed"}));

    // The last row does not move down, the first not up.
    dialog.OnMoveDown();
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/new", L"/media/changed"}));
    dialog.OnMoveUp();
    EXPECT_EQ(Rows(dialog.List()), (std::vector<std::wstring>{L"/media/changed", L"/media/new"}));
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/changed", L"/media/new"}));
    SelectRow(dialog.List(), 0);
    dialog.OnMoveUp();
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/changed", L"/media/new"}));

    SelectRow(dialog.List(), 0);
    dialog.OnRemove();
    EXPECT_EQ(Rows(dialog.List()), (std::vector<std::wstring>{L"/media/new"}));
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/new"}));
}

TEST_F(StorageDialogs, TheCurrentProjectOffersTypesOnlyWithCtrlHeld)
{
    auto table = NewTable();
    TableDialog dialog(L"Current Project", table.get());
    dialog.OnInitDialog();
    dialog.control = true;
    dialog.typeChoice = 0;
    g_next = {S_OK, L"/media/typed"};
    dialog.OnAdd();
    EXPECT_EQ(dialog.typeOffers, 1);
    EXPECT_EQ(TableRoots(table.get()), (std::vector<std::wstring>{L"/media/typed"}));
}

TEST_F(StorageDialogs, CloseNeedsWritableVideoAndAudioAndNoVolumeConflict)
{
    auto table = NewTable();
    TableDialog dialog(L"P", table.get());
    dialog.OnInitDialog();
    const std::wstring noVideo =
        L"No writable video storage found, you must have at least one writable video storage.";
    const std::wstring noAudio =
        L"No writable audio storage found, you must have at least one writable audio storage.";
    dialog.OnClose();
    EXPECT_EQ(dialog.messages, (std::vector<std::wstring>{noVideo}));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The frame only checks conflicts: an empty table closes there.
    EXPECT_EQ(dialog.CheckConflicts(), L"");

    StorageDouble* video = AddStorage(table.get(), L"/media/v");
    video->writeType = 4;
    EXPECT_EQ(dialog.CheckWritableStorages(), noAudio);
    video->readOnly = true;
    AddStorage(table.get(), L"/media/a")->writeType = 16;
    EXPECT_EQ(dialog.CheckWritableStorages(), noVideo);
    video->readOnly = false;
    EXPECT_EQ(dialog.CheckWritableStorages(), L"");

    // One volume with two controller types conflicts, both roots named, the first one first.
    StorageDouble* other = AddStorage(table.get(), L"/media/other");
    video->volume = other->volume = 7;
    other->controller = 2;
    const std::wstring conflict = L"There is a storage device conflict between /media/v and /media/other.\n\nPlease "
                                  L"make sure that they have the same Disk controller type and Disk storage type "
                                  L"chosen in the Media Storage Configuration dialog box.";
    EXPECT_EQ(dialog.CheckConflicts(), conflict);
    dialog.messages.clear();
    dialog.OnClose();
    EXPECT_EQ(dialog.messages, (std::vector<std::wstring>{conflict}));
    dialog.reject();
    EXPECT_EQ(dialog.messages.size(), 2u);
    EXPECT_EQ(dialog.messages.back(), conflict);

    other->controller = 1;
    dialog.OnClose();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

class TypeList final : public vusk::CVUSKTableAdapterListDialog {
public:
    using CVUSKTableAdapterListDialog::CVUSKTableAdapterListDialog;
    std::vector<std::wstring> messages;

protected:
    void Message(const std::wstring& text) override { messages.push_back(text); }
};

TEST_F(StorageDialogs, TheTypeListNeedsAChoice)
{
    tagVUSK_ADAPTER_INFO types[2] = {};
    std::wcscpy(types[0].name, L"First");
    std::wcscpy(types[0].version, L"1.0");
    std::wcscpy(types[1].name, L"Second");
    std::wcscpy(types[1].version, L"2.0");
    TypeList list(types, 2);
    list.OnInitDialog();
    EXPECT_EQ(Rows(list.List()), (std::vector<std::wstring>{L"First", L"Second"}));
    EXPECT_EQ(Rows(list.List(), 1), (std::vector<std::wstring>{L"1.0", L"2.0"}));
    list.OnOK();
    EXPECT_EQ(list.messages, (std::vector<std::wstring>{L"Please select an adapter type before pressing OK."}));
    EXPECT_EQ(list.Chosen(), -1);
    SelectRow(list.List(), 1);
    list.OnOK();
    EXPECT_EQ(list.Chosen(), 1);
    EXPECT_EQ(list.result(), QDialog::Accepted);
}

class MachineDialog final : public vusk::CVUSKServerAdapterDialog {
public:
    using CVUSKServerAdapterDialog::CVUSKServerAdapterDialog;
    std::vector<std::wstring> questions;
    std::vector<std::wstring> messages;
    std::vector<std::wstring> configured;
    bool answer = false;

protected:
    void Message(const std::wstring& text) override { messages.push_back(text); }
    void ConfigureRemote(const std::wstring& machine, IVUSKTable* table) override
    {
        configured.push_back(machine);
        EXPECT_NE(table, nullptr);
    }
    bool Ask(const std::wstring& text) override
    {
        questions.push_back(text);
        return answer;
    }
};

TEST_F(StorageDialogs, AMachineOutsideTheListIsAskedAbout)
{
    wchar_t family[520] = {};
    ASSERT_EQ(KQConstructVersionRegKey(L"vusk\\Servers", nullptr, family, 520), S_OK);
    tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, family, L"Machines",
                                     L"service:vusk.vorn:dcom://zeta;service:vusk.vorn:dcom://alpha");
    MachineDialog dialog(nullptr);
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.Machines()->count(), 2);
    EXPECT_EQ(dialog.Machines()->itemText(0), QStringLiteral("alpha"));
    dialog.Machines()->setCurrentIndex(1);
    dialog.OnOK();
    EXPECT_TRUE(dialog.questions.empty());
    EXPECT_EQ(dialog.Machine(), L"zeta");

    MachineDialog typed(nullptr);
    typed.OnInitDialog();
    typed.Machines()->setEditText(QStringLiteral("stranger"));
    typed.OnOK();
    ASSERT_EQ(typed.questions.size(), 1u);
    EXPECT_EQ(typed.questions[0].rfind(L"It appears that you have selected a computer", 0), 0u);
    EXPECT_NE(typed.result(), QDialog::Accepted);
    typed.answer = true;
    typed.OnOK();
    EXPECT_EQ(typed.Machine(), L"stranger");
    EXPECT_EQ(typed.result(), QDialog::Accepted);
}

TEST_F(StorageDialogs, ChangeOpensTheChosenMachinesTableOrSaysItCannot)
{
    // The module's classes are registered as an installation would, and this
    // computer's indexing service serves its table under the empty name.
    const std::string db = (m_folder / "registry.db").string();
    const std::string bin = TOVALINE_BIN_DIR;
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + db + "' install '" + bin + "' register '" +
                                bin + "/libvusk.so' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto served = NewTable();
    vusk::VUSKServeTable(L"", served.get());
    wchar_t computer[64] = {};
    DWORD size = 64;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    MachineDialog dialog(nullptr);
    dialog.OnInitDialog();
    dialog.Machines()->setEditText(QString::fromWCharArray(computer));
    dialog.OnChange();
    EXPECT_EQ(dialog.configured, (std::vector<std::wstring>{computer}));
    EXPECT_TRUE(dialog.messages.empty());
    dialog.Machines()->setEditText(QStringLiteral("otherhost"));
    dialog.OnChange();
    EXPECT_EQ(dialog.messages, (std::vector<std::wstring>{L"Cannot connect to the Vorn Media Indexer on this computer."}));
    vusk::VUSKServeTable(L"", nullptr);
}

} // namespace
