/*
 * Drives the modal rename dialog on an offscreen application and checks its buttons, results and
 * returned text. The call under test blocks until the dialog closes, so a case first hands
 * whenShown a handler that inspects the dialog and presses a button.
 */
#include <corbel/rename_dialog.h>

#include <tovaline_testing/offscreen_app.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using RenameDialog = tovaline_test::OffscreenApplicationTest;

// Gives null when the dialog has no button box or the box lacks that button.
QPushButton* renameButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

TEST_F(RenameDialog, OkIsEnabledOnlyForANonEmptyNameAndGivesIt)
{
    bool seen = false;
    whenShown<QDialog>([&](QDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Rename Clip"));
        auto* edit = dialog.findChild<QLineEdit*>();
        QPushButton* ok = renameButton(dialog, QDialogButtonBox::Ok);
        ASSERT_TRUE(edit && ok);
        EXPECT_FALSE(ok->isEnabled());
        edit->setText(QStringLiteral("A"));
        EXPECT_TRUE(ok->isEnabled());
        edit->setText(QString());
        EXPECT_FALSE(ok->isEnabled());
        edit->setText(QStringLiteral("Layout 2"));
        ok->click();
    });
    BSTR name = nullptr;
    ASSERT_EQ(KQDisplayRenameDialog(L"Rename Clip", L"", &name), S_OK);
    // Without this the checks in the handler could be skipped unnoticed.
    EXPECT_TRUE(seen);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, L"Layout 2");
    // The returned string belongs to the caller.
    SysFreeString(name);
}

TEST_F(RenameDialog, CancelGivesFailAndANullName)
{
    whenShown<QDialog>([](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), QStringLiteral("Edit layout"));
        EXPECT_TRUE(renameButton(dialog, QDialogButtonBox::Ok)->isEnabled());
        renameButton(dialog, QDialogButtonBox::Cancel)->click();
    });
    BSTR name = SysAllocString(L"stale");
    // The call overwrites the pointer with null without freeing the old string, so this copy is
    // needed to free it.
    BSTR stale = name;
    EXPECT_EQ(KQDisplayRenameDialog(L"Rename", L"Edit layout", &name), E_FAIL);
    EXPECT_EQ(name, nullptr);
    SysFreeString(stale);
}

TEST_F(RenameDialog, NullArgumentsGivePointerErrorsWithoutADialog)
{
    BSTR name = nullptr;
    EXPECT_EQ(KQDisplayRenameDialog(nullptr, L"x", &name), E_POINTER);
    EXPECT_EQ(KQDisplayRenameDialog(L"Rename", nullptr, &name), E_POINTER);
    EXPECT_EQ(KQDisplayRenameDialog(L"Rename", L"x", nullptr), E_POINTER);
    // The bad arguments must be refused before a dialog opens, as no handler is waiting to close
    // one.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
