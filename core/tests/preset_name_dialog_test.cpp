/*
 * Drives the modal preset name dialog from inside its own event loop and checks what it hands
 * back. Each test registers a callback through whenShown before the call, because
 * KQDoModalPresetName does not return until the dialog is closed. The callback finds the widgets
 * by name or type, edits them and clicks a button; the test then compares the HRESULT and the two
 * output strings.
 */
#include <corbel/preset_name_dialog.h>

#include <tovaline_testing/offscreen_app.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using PresetNameDialog = tovaline_test::OffscreenApplicationTest;

QLineEdit* field(QDialog& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
}
QPushButton* button(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox*>()->button(which);
}

TEST_F(PresetNameDialog, OkFollowsTheValidityOfTheNameAndGivesTheTrimmedName)
{
    // Shows that the callback ran; without it, a dialog that was never shown would skip the
    // expectations inside unnoticed.
    bool seen = false;
    whenShown<QDialog>([&](QDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Preset"));
        QLineEdit* name = field(dialog, "name");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), QStringLiteral("Glow"));
        EXPECT_EQ(name->selectedText(), QStringLiteral("Glow")) << "the initial name is fully selected";
        EXPECT_FALSE(dialog.findChild<QCheckBox*>()->isVisible());
        QPushButton* ok = button(dialog, QDialogButtonBox::Ok);
        EXPECT_TRUE(ok->isEnabled());
        name->setText(QStringLiteral("a?b"));
        EXPECT_FALSE(ok->isEnabled());
        name->setText(QString());
        EXPECT_FALSE(ok->isEnabled());
        name->setText(QStringLiteral("Glow.Preset  "));
        EXPECT_TRUE(ok->isEnabled());
        field(dialog, "comments")->setText(QStringLiteral("soft edges"));
        ok->click();
    });
    BSTR name = nullptr, comments = nullptr;
    ASSERT_EQ(KQDoModalPresetName(L"Glow", L"", &name, &comments, nullptr, nullptr), S_OK);
    EXPECT_TRUE(seen);
    EXPECT_STREQ(name, L"Glow.Preset");
    EXPECT_STREQ(comments, L"soft edges");
    // After S_OK the caller owns both strings and frees them.
    SysFreeString(name);
    SysFreeString(comments);
}

TEST_F(PresetNameDialog, CancelGivesFalseAndNullOutputs)
{
    whenShown<QDialog>([](QDialog& dialog) { button(dialog, QDialogButtonBox::Cancel)->click(); });
    BSTR name = nullptr, comments = nullptr;
    EXPECT_EQ(KQDoModalPresetName(L"Glow", L"c", &name, &comments, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(comments, nullptr);
    // No new callback is registered to close a dialog here, so a null output pointer has to be
    // answered without showing one.
    EXPECT_EQ(KQDoModalPresetName(L"Glow", L"c", nullptr, &comments, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(KQDoModalPresetName(L"Glow", L"c", &name, nullptr, nullptr, nullptr), E_POINTER);
}

} // namespace
