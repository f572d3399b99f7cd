// The asset-management connection dialog on the offscreen platform: its five
// settings, the OK state and the adapter's use of it.
#include "crossweft_adapter.h"
#include "ui/crossweft_dialog.h"

#include "dialog_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using vusk_dialog_test::Choose;
using vusk_dialog_test::Values;

// Adds nothing to the shared fixture and only gives the suite its name; m_table comes from the
// base class.
class CrossweftDialog : public vusk_dialog_test::DialogTest {};

TEST_F(CrossweftDialog, ShowsTheSettingsAndEnablesOkOnlyWhenComplete)
{
    vusk::VUSKCrossweftServerTableAdapterDialogBlind dialog(&m_table);
    // The members are the dialog's input until OnInitDialog copies them into the controls, and its
    // output after accept. Set later, they would not show.
    dialog.m_indexer = L"indexer1";
    dialog.m_controller = 0x400;
    dialog.m_storage = 0x100;
    dialog.OnInitDialog();
    // Every present controller, without filtering.
    EXPECT_EQ(Values(dialog.Controllers()), (std::vector<ULONG>{0x1, 0x2, 0x400, 0x800}));
    EXPECT_EQ(dialog.Controllers()->currentText(), QStringLiteral("Shared B"));
    EXPECT_EQ(dialog.Storages()->currentText(), QStringLiteral("Shared 1"));
    EXPECT_TRUE(dialog.WorkgroupEdit()->isEnabled());
    // No workgroup yet: OK waits for it.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // No handler is called by hand here: OK has to follow the text change itself.
    dialog.WorkgroupEdit()->setText(QStringLiteral("WG-1"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.IndexerEdit()->clear();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Calls accept directly, past the disabled button. The dialog must refuse by itself while the
    // indexer is empty, and result() then keeps its non-accepted start value.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.IndexerEdit()->setText(QStringLiteral("hag1"));
    dialog.GroupBox()->setChecked(true);
    Choose(dialog.Storages(), 0x1);
    dialog.OnStorageChosen();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_workgroup, L"WG-1");
    EXPECT_EQ(dialog.m_indexer, L"hag1");
    EXPECT_TRUE(dialog.m_isHighAvailabilityGroup);
    // The controller keeps the value it was opened with, while the storage has moved from 0x100 to
    // the chosen 0x1.
    EXPECT_EQ(dialog.m_controller, 0x400u);
    EXPECT_EQ(dialog.m_storage, 0x1u);
}

TEST_F(CrossweftDialog, AStorageNotListedBecomesThePlaceholderAndAGivenWorkgroupIsFixed)
{
    vusk::VUSKCrossweftServerTableAdapterDialogBlind dialog(&m_table);
    dialog.m_workgroup = L"WG";
    dialog.m_indexer = L"host";
    // A value that is not among the listed storages: the dialog falls back to the placeholder and
    // sets the member to 0 instead of keeping it.
    dialog.m_storage = 0x4242;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Storages()->currentText(), QStringLiteral("[Select a storage type]"));
    EXPECT_EQ(dialog.m_storage, 0u);
    // Both texts are filled in, so they are not what holds OK back.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // In the test above the workgroup was empty at OnInitDialog and could be edited; one given
    // beforehand is locked.
    EXPECT_FALSE(dialog.WorkgroupEdit()->isEnabled());
    // Choosing another controller refills the storages and takes the one selected.
    Choose(dialog.Controllers(), 0x800);
    dialog.OnControllerChosen();
    EXPECT_EQ(dialog.m_controller, 0x800u);

    // Without a table only the placeholders are there.
    vusk::VUSKCrossweftServerTableAdapterDialogBlind bare(nullptr);
    bare.OnInitDialog();
    // The placeholder's value is 0, the same value m_storage falls back to above.
    EXPECT_EQ(Values(bare.Controllers()), (std::vector<ULONG>{0}));
    EXPECT_EQ(Values(bare.Storages()), (std::vector<ULONG>{0}));
}

TEST_F(CrossweftDialog, TheAdapterTakesTheFiveSettingsAndTheBridgesWorkgroup)
{
    platform::ComPtr<IVUSKCrossweftServerTableAdapter> adapter;
    ASSERT_EQ(vusk::CreateCrossweftAdapter(nullptr, IID_IVUSKCrossweftServerTableAdapter, adapter.put_void()), S_OK);
    m_table.workgroup = L"JOINED";
    std::wstring offered;
    // Configure2 returns only when its modal dialog is closed, so the steps are queued before the
    // call. The zero timer fires inside the dialog's own event loop, where activeModalWidget finds
    // it.
    QTimer::singleShot(0, [&] {
        auto* dialog =
            dynamic_cast<vusk::VUSKCrossweftServerTableAdapterDialogBlind*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->WorkgroupEdit()->text().toStdWString();
        dialog->IndexerEdit()->setText(QStringLiteral("mi"));
        // Controller before storage: choosing a controller refills the storage list, which could
        // undo a storage picked earlier.
        Choose(dialog->Controllers(), 0x1);
        dialog->OnControllerChosen();
        Choose(dialog->Storages(), 0x1);
        dialog->OnStorageChosen();
        dialog->OkButton()->click();
    });
    ASSERT_EQ(adapter->Configure2(nullptr, &m_table), S_OK);
    // The adapter had no workgroup of its own, so the dialog offered the table's. It then becomes
    // the first part of the name.
    EXPECT_EQ(offered, L"JOINED");
    BSTR name = nullptr;
    ASSERT_EQ(adapter->GetName(&name), S_OK);
    EXPECT_STREQ(name, L"JOINED:mi");
    SysFreeString(name);

    // The saved settings round-trip into another adapter.
    platform::ComPtr<IVUSKCrossweftServerTableAdapter> copy;
    ASSERT_EQ(vusk::CreateCrossweftAdapter(nullptr, IID_IVUSKCrossweftServerTableAdapter, copy.put_void()), S_OK);
    platform::ComPtr<IPersistStream> from, to;
    ASSERT_EQ(adapter->QueryInterface(IID_IPersistStream, from.put_void()), S_OK);
    ASSERT_EQ(copy->QueryInterface(IID_IPersistStream, to.put_void()), S_OK);
    platform::ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    ASSERT_EQ(from->Save(stream.get(), FALSE), S_OK);
    stream->Seek({}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(to->Load(stream.get()), S_OK);
    // The second dialog serves as a window on the loaded settings: the name shows neither
    // controller nor storage, so they are read from the controls. Both were chosen as 0x1 in the
    // first dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog =
            dynamic_cast<vusk::VUSKCrossweftServerTableAdapterDialogBlind*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->IndexerEdit()->text(), QStringLiteral("mi"));
        EXPECT_EQ(dialog->Storages()->currentText(), QStringLiteral("Local disk"));
        EXPECT_EQ(dialog->Controllers()->currentText(), QStringLiteral("SCSI"));
        dialog->reject();
    });
    // Rejecting the dialog comes back to the caller as E_ABORT.
    EXPECT_EQ(copy->Configure2(nullptr, &m_table), E_ABORT);
    // No timer is queued for this call, so it must fail before a dialog opens; a modal one would
    // wait with nobody to close it.
    EXPECT_EQ(adapter->Configure2(nullptr, nullptr), E_POINTER);
}

} // namespace
