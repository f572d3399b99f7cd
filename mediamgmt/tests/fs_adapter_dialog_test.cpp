// The media-storage folder dialog on the offscreen platform, over a table whose
// enumeration commands list a few controllers and storages.
#include "fs_adapter.h"
#include "ui/fs_adapter_dialog.h"

#include "dialog_fixture.h"

#include <corbel/shared_storage.h>
#include <platform/mount_table.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/temp_folder.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Keeps the messages instead of showing them.
class Dialog final : public vusk::CVUSKFSAdapterDialog {
public:
    using CVUSKFSAdapterDialog::CVUSKFSAdapterDialog;
    std::vector<std::wstring> messages;

protected:
    void Message(const std::wstring& text) override { messages.push_back(text); }
};

using vusk_dialog_test::Values;
using vusk_dialog_test::Choose;

class FSAdapterDialog : public vusk_dialog_test::DialogTest {};

TEST_F(FSAdapterDialog, ASharedStorageFolderOffersOnlyItsControllersAndStorages)
{
    ASSERT_TRUE(KQIsOrlumDrive(Folder("shared/media").c_str()));
    Dialog dialog({Folder("shared/media"), false, 9, 0x2, 0x100}, L"", &m_table);
    dialog.OnInitDialog();
    EXPECT_EQ(Values(dialog.Controllers()), (std::vector<ULONG>{0x2, 0x400}));
    EXPECT_EQ(dialog.Controllers()->currentText(), QStringLiteral("Shared A"));
    EXPECT_EQ(Values(dialog.Storages()), (std::vector<ULONG>{0x100}));
    dialog.OnOK();
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Settings().controller, 0x2u);
    EXPECT_EQ(dialog.Settings().storage, 0x100u);
    EXPECT_EQ(dialog.Settings().writeType, 9u);
}

TEST_F(FSAdapterDialog, StoragesThatDoNotMatchThePathAreRefused)
{
    struct Case {
        const char* folder;
        ULONG controller;
        ULONG storage;
        bool accepted;
    };
    const Case cases[] = {
        {"shared/media", 0x2, 0x1000000, false}, // the second network kind's storage on a shared volume
        {"shared/media", 0x1, 0x100, false},     // a controller of no shared volume
        {"plain", 0x1, 0x100, false},      // a shared storage elsewhere
        {"plain", 0x1, 0x1000000, false},  // the second kind's storage elsewhere
        {"plain", 0x1, 0x1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.storage));
        Dialog dialog({Folder(c.folder), false, 9, c.controller, c.storage}, L"", &m_table);
        dialog.OnInitDialog();
        // The lists filter by the path; the choice is put in directly as a
        // user's would arrive from a list filled before the path changed.
        dialog.Controllers()->addItem(QStringLiteral("forced"), QVariant::fromValue<qulonglong>(c.controller));
        Choose(dialog.Controllers(), c.controller);
        dialog.Storages()->addItem(QStringLiteral("forced"), QVariant::fromValue<qulonglong>(c.storage));
        Choose(dialog.Storages(), c.storage);
        dialog.OnOK();
        if (c.accepted) {
            EXPECT_TRUE(dialog.messages.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        } else {
            ASSERT_EQ(dialog.messages.size(), 1u);
            EXPECT_EQ(dialog.messages[0].rfind(L"The disk controller type and/or disk storage type", 0), 0u);
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        }
    }
}

TEST_F(FSAdapterDialog, AnEmptyPathShowsPlaceholdersAndIsRefused)
{
    Dialog dialog({L"", false, 20, 0x1, 0x1}, L"", &m_table);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.PathEdit()->property("{62CED3FC-E5AC-11D1-8D5C-00A0C982CE5D}").toInt(), 1);
    EXPECT_EQ(dialog.Controllers()->currentText(), QStringLiteral("[Select an adapter type]"));
    EXPECT_EQ(dialog.Storages()->currentText(), QStringLiteral("[Select a storage type]"));
    dialog.OnOK();
    EXPECT_EQ(dialog.messages, (std::vector<std::wstring>{L"A non-empty path must be entered."}));

    // Without a table nothing but the placeholders is listed, and OK cannot pass.
    Dialog bare({Folder("plain"), false, 9, 0x1, 0x1}, L"", nullptr);
    bare.OnInitDialog();
    EXPECT_EQ(Values(bare.Controllers()), (std::vector<ULONG>{0}));
    bare.OnOK();
    EXPECT_EQ(bare.messages.size(), 1u);
}

TEST_F(FSAdapterDialog, AReadOnlyStorageForcesPurgeProtection)
{
    Dialog dialog({Folder("plain"), false, 0, 0x1, 0x1}, L"", &m_table);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.PurgeBox()->isChecked());
    EXPECT_FALSE(dialog.PurgeBox()->isEnabled());
    EXPECT_EQ(dialog.WriteTypes()->count(), 3);
    // Writing MXF files again enables the box, which keeps its state.
    Choose(dialog.WriteTypes(), 9);
    dialog.OnWriteTypeChosen();
    EXPECT_TRUE(dialog.PurgeBox()->isEnabled());
    EXPECT_TRUE(dialog.PurgeBox()->isChecked());

    // Opening the controller list reads the path again: on the shared volume it keeps only its controllers.
    dialog.PathEdit()->setText(QString::fromStdWString(Folder("shared/media")));
    dialog.Controllers()->showPopup();
    EXPECT_EQ(Values(dialog.Controllers()), (std::vector<ULONG>{0x2, 0x400, 0}));
    dialog.Controllers()->hidePopup();

    // An unknown write type falls back to the first entry.
    Dialog other({Folder("plain"), false, 77, 0x1, 0x1}, L"", &m_table);
    other.OnInitDialog();
    EXPECT_EQ(other.WriteTypes()->currentText(), QStringLiteral("None (this is a read-only storage)"));
}

TEST_F(FSAdapterDialog, TheAdapterTakesTheSettingsOnOkAndKeepsThemOnCancel)
{
    platform::ComPtr<IVUSKTableAdapter3> adapter;
    ASSERT_EQ(vusk::CreateAVTableAdapter(nullptr, IID_IVUSKTableAdapter3, adapter.put_void()), S_OK);
    const std::wstring plain = Folder("plain");
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<vusk::CVUSKFSAdapterDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->PathEdit()->setText(QString::fromStdWString(plain));
        Choose(dialog->WriteTypes(), 20);
        dialog->OnWriteTypeChosen();
        dialog->OnControllerDropDown();
        Choose(dialog->Controllers(), 0x1);
        dialog->OnControllerChosen();
        Choose(dialog->Storages(), 0x1);
        dialog->OnOK();
    });
    ASSERT_EQ(adapter->Configure2(nullptr, &m_table), S_OK);
    platform::ComPtr<IVUSKFileSystemTableAdapter2> files;
    ASSERT_EQ(adapter->QueryInterface(IID_IVUSKFileSystemTableAdapter2, files.put_void()), S_OK);
    KQStorageFileType types{};
    files->GetWriteFileTypes(&types);
    EXPECT_EQ(static_cast<ULONG>(types), 20u);
    BSTR root = nullptr;
    long readOnly = 1;
    files->GetRoot(&root, &readOnly);
    EXPECT_EQ(std::wstring(root), plain);
    SysFreeString(root);

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(adapter->Configure2(nullptr, &m_table), E_ABORT);
    files->GetWriteFileTypes(&types);
    EXPECT_EQ(static_cast<ULONG>(types), 20u);
}

} // namespace
