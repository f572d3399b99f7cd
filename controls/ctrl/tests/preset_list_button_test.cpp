// Preset list buttons: their saved forms, the menu of a folder's presets,
// the resolving of roots and folders and the customisation dialog's rules.
#include "toolbar_test_support.h"

#include <ctrl/preset_list_button.h>

#include <wickel/windows.h>

#include <platform/storage.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each test file keeps its doubles apart from the others of the program.
namespace preset_list_tests {
namespace {

using platform::ComPtr;
using toolbar_test::Bytes;
using toolbar_test::Hex;
using toolbar_test::MakeFilePreset;
using toolbar_test::StreamOf;

// The fixture builds a small preset tree in a temporary folder and points the user root at it, so
// the tests resolve KQPRESETLIST_ROOT_USER against real folders. The workgroup root gets no path
// here, which is what the tests of the warning box rely on. MakeButton collects the controls it
// creates, and TearDown gives them up before the tree and the settings go.
class PresetListButtons : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        KQSetPresetObjectMaker(&MakeFilePreset);
        settings = new toolbar_test::RuntimeSettings();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(settings)), S_OK);
        // The process id keeps test programs running side by side out of one another's tree.
        // Removing the folder first clears what an aborted run with the same id may have left.
        root = QDir::temp().filePath(QString("ctrl_presetlist_%1").arg(::getpid()));
        QDir(root).removeRecursively();
        // mkpath also makes the parents. The folders have to exist before Write is called, because
        // QFile creates a file but not the folder it lies in.
        QDir().mkpath(root + "/user/KQPresets/Blues/Sub");
        QDir().mkpath(root + "/user/KQPresets/Blues/Empty");
        QDir().mkpath(root + "/user/KQPresets/Nothing");
        // One file ends in .Preset and the one in Sub in .preset, so the menu test covers both
        // spellings. The text file is there to be left out.
        Write("user/KQPresets/Blues/Deep.Preset");
        Write("user/KQPresets/Blues/notes.txt");
        Write("user/KQPresets/Blues/Sub/Pale.preset");
        // The setting holds the folder above KQPresets: "Blues" under the user root has to resolve
        // to user/KQPresets/Blues.
        settings->texts[L"KQ_PRESET_USER_PATH"] = (root + "/user").toStdWString();
    }
    void TearDown() override
    {
        for (IKQComplexCommandControl* control : controls)
            control->Release();
        controls.clear();
        QDir(root).removeRecursively();
        KQSetPresetObjectMaker(nullptr);
        server->DropArguments();
        // This gives up the fixture's own reference, the one that came with new.
        settings->Release();
        ToolbarTest::TearDown();
    }
    void Write(const QString& name)
    {
        QFile file(root + "/" + name);
        // A failed ASSERT returns from this helper alone. SetUp goes on, but the test is already
        // marked as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PRESET");
    }
    CKQPresetListButton* MakeButton()
    {
        IKQComplexCommandControl* control = nullptr;
        const HWND window = KQCreateComplexControl(L"CKQPresetListButton", nullptr, 1, &control);
        // ASSERT macros need a function returning void, so the check in this helper is an EXPECT.
        EXPECT_NE(window, nullptr);
        control->Release(); // the test holds the first reference, as a toolbar item does
        controls.push_back(control);
        return dynamic_cast<CKQPresetListButton*>(KQCtlWidgetFromWindow(window));
    }
    // Call this before the action that shows the box: the modal box holds up its caller until the
    // click. The text is written through the pointer, so the string must outlive the box.
    static void AnswerBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        tovaline_test::WhenModalShown<QMessageBox>([text, button](QMessageBox& box) {
            *text = box.text();
            box.button(button)->click();
        });
    }

    toolbar_test::RuntimeSettings* settings = nullptr;
    QString root;
    std::vector<IKQComplexCommandControl*> controls;
};

TEST_F(PresetListButtons, SavesItsChunkAndLoadsItBack)
{
    CKQPresetListButton* button = MakeButton();
    button->m_label = L"L";
    button->m_folder = L"F";
    button->m_rootType = KQPRESETLIST_ROOT_CUSTOM;
    button->m_bIncludeSubfolders = TRUE;
    button->m_bDirty = 1;
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(button->OnSave(stream.get(), TRUE), S_OK);
    // The saved form is pinned byte by byte. A changed layout fails here even if saving and
    // loading still agree with each other.
    const std::vector<BYTE> expected = Hex("424C5250 31303030 11000000 01000000 4C00 01000000 4600 04000000 01");
    EXPECT_EQ(Bytes(stream.get()), expected);
    // Saving with TRUE clears the dirty flag that was set by hand above.
    EXPECT_EQ(button->OnIsDirty(), S_FALSE);

    CKQPresetListButton* twin = MakeButton();
    EXPECT_EQ(twin->m_bConfigured, 0);
    EXPECT_EQ(twin->OnLoad(StreamOf(expected).get()), S_OK);
    EXPECT_EQ(twin->m_label, L"L");
    EXPECT_EQ(twin->m_folder, L"F");
    EXPECT_EQ(twin->m_rootType, KQPRESETLIST_ROOT_CUSTOM);
    EXPECT_TRUE(twin->m_bIncludeSubfolders);
    EXPECT_EQ(twin->text(), "L");
    // A loaded button counts as configured, so no dialog opens. No handler is waiting for one
    // here.
    EXPECT_EQ(twin->OnPostCreateNoLoad(), S_OK);

    std::vector<BYTE> newer = expected;
    // This turns the fifth byte from 0x31 into 0x32. The load must refuse the changed header and
    // leave the button with its default label.
    newer[4] = 0x32;
    CKQPresetListButton* refused = MakeButton();
    EXPECT_EQ(refused->OnLoad(StreamOf(newer).get()), E_FAIL);
    EXPECT_EQ(refused->m_label, L"<Untitled>");
}

TEST_F(PresetListButtons, TheOlderFormPacksRootAndFolderIntoOneString)
{
    // One row holds the string as the older form stores it, then the root and the folder that
    // loading must make of it.
    struct Case {
        const wchar_t* packed;
        int root;
        const wchar_t* folder;
    };
    // A "$", a digit and a separator select a root, and the rest is the folder: "$1\Blues" gives
    // the workgroup root and "Blues", with either slash accepted. A string without that prefix is
    // kept whole as a custom path, and so is "$2", which has no separator. For "$x/Blues" the root
    // becomes 120 - 48 = 72.
    const Case cases[] = {
        {L"$1\\Blues", KQPRESETLIST_ROOT_WORKGROUP, L"Blues"},
        {L"/full/path", KQPRESETLIST_ROOT_CUSTOM, L"/full/path"},
        {L"$2", KQPRESETLIST_ROOT_CUSTOM, L"$2"},
        {L"$x/Blues", L'x' - L'0', L"Blues"}, // a bad digit: a root that does not exist
    };
    for (const Case& c : cases) {
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        CKQStreamHelper helper(stream.get());
        // The older form has no header: the label comes first, then the packed string.
        helper.PutUnicodeString(L"Old");
        helper.PutUnicodeString(c.packed);
        // Writing leaves the position at the end of the stream, so it has to go back to the start
        // before OnLoad reads.
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        CKQPresetListButton* button = MakeButton();
        EXPECT_EQ(button->OnLoad(stream.get()), S_OK) << QString::fromWCharArray(c.packed).toStdString();
        EXPECT_EQ(button->m_rootType, c.root);
        EXPECT_EQ(button->m_folder, c.folder);
        EXPECT_EQ(button->m_label, L"Old");
    }
    CString path;
    QString box;
    AnswerBox(&box);
    EXPECT_FALSE(KQPresetListResolve(true, L'x' - L'0', L"Blues", path)); // no root for a bad digit
    // rfind from position 0 gives 0 just when the text begins with these words, so the rest of the
    // message is left open.
    EXPECT_EQ(box.toStdWString().rfind(L"You have not yet specified a path", 0), 0u);
}

TEST_F(PresetListButtons, TheMenuListsTheFolderAndAppliesTheChoice)
{
    // A chosen preset is applied through a command of the server double, whose execute calls are
    // counted below.
    server->Define(KQCMDMAP_ApplyPreset, KQCMD_ApplyPreset);
    InstallServer();
    CKQPresetListButton* button = MakeButton();
    button->m_rootType = KQPRESETLIST_ROOT_USER;
    button->m_folder = L"Blues";
    button->m_bIncludeSubfolders = TRUE;
    QStringList entries;
    // ShowPresetMenu does not return while its menu is open, so the handler is set up beforehand
    // and closes the menu itself.
    tovaline_test::WhenActiveWidget<QMenu>(&QApplication::activePopupWidget, [&entries](QMenu& menu) {
        // A submenu is noted as its name and its first entry. Taking front() relies on folders
        // without presets being left out.
        for (QAction* action : menu.actions())
            entries << (action->menu() ? action->text() + ">" + action->menu()->actions().front()->text()
                                       : action->text());
        for (QAction* action : menu.actions())
            if (action->text() == "Deep")
                action->trigger();
        menu.close();
    });
    EXPECT_EQ(button->ShowPresetMenu(), S_OK);
    // Subfolders come before files, and a preset appears without its extension.
    EXPECT_EQ(entries, (QStringList{"Sub>Pale", "Deep"})); // no text file, no empty folder
    EXPECT_EQ(server->CallCount("execute"), 1);

    button->m_folder = L"Nothing";
    tovaline_test::WhenActiveWidget<QMenu>(&QApplication::activePopupWidget, [&entries](QMenu& menu) {
        entries.clear();
        for (QAction* action : menu.actions())
            entries << action->text() + (action->isEnabled() ? "" : " (grey)");
        menu.close();
    });
    // A folder without presets still opens a menu, with one disabled line in it. S_FALSE tells the
    // caller that nothing was applied.
    EXPECT_EQ(button->ShowPresetMenu(), S_FALSE);
    EXPECT_EQ(entries, QStringList{"(This folder does not contain any Preset file) (grey)"});
    EXPECT_EQ(server->CallCount("execute"), 1);

    QString box;
    AnswerBox(&box);
    button->m_folder = L"Gone";
    EXPECT_EQ(button->ShowPresetMenu(), E_FAIL);
    EXPECT_EQ(box.toStdWString().rfind(L"The path this button refers to is invalid.", 0), 0u);
}

TEST_F(PresetListButtons, TooltipsShowTheLabelUnchanged)
{
    CKQPresetListButton* button = MakeButton();
    // The percent sign would be misread if the label were ever used as a format string.
    button->m_label = L"100% Blue";
    wchar_t tip[64] = {};
    EXPECT_EQ(button->OnGetTooltip(tip, 64), S_OK);
    EXPECT_STREQ(tip, L"100% Blue [Preset Menu]");
    // Five characters leave room for four and the terminator, so the tip is cut to "100%" and the
    // call still succeeds. A size of 0 has no room even for the terminator and is refused.
    wchar_t cut[5] = {};
    EXPECT_EQ(button->OnGetTooltip(cut, 5), S_OK);
    EXPECT_STREQ(cut, L"100%");
    EXPECT_EQ(button->OnGetTooltip(cut, 0), E_INVALIDARG);
    EXPECT_EQ(button->OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE_ICON), E_NOTIMPL);
}

TEST_F(PresetListButtons, TheDialogEnablesOkOnlyForAValidFolderAndALabel)
{
    CKQPresetListButtonDlg dialog;
    dialog.m_rootType = KQPRESETLIST_ROOT_USER;
    dialog.m_folder = L"Blues";
    dialog.m_label = L"Blues";
    // UpdateData(false) carries the members to the widgets and UpdateData(true) reads them back.
    // Both decide anew whether OK is enabled.
    dialog.UpdateData(false);
    EXPECT_TRUE(dialog.m_pOk->isEnabled());
    EXPECT_TRUE(dialog.m_pBrowse->isEnabled());
    dialog.m_pLabel->setText(QString());
    dialog.UpdateData(true);
    EXPECT_FALSE(dialog.m_pOk->isEnabled());
    dialog.m_pLabel->setText("Blues");
    dialog.m_pFolder->setText("Missing");
    dialog.UpdateData(true);
    EXPECT_FALSE(dialog.m_pOk->isEnabled());

    // A folder chosen below the root is kept relative to it; a custom location keeps the full path.
    dialog.TakeBrowsedFolder(root + "/user/KQPresets/Blues/Sub");
    EXPECT_EQ(dialog.m_folder, L"Blues/Sub");
    EXPECT_TRUE(dialog.m_pOk->isEnabled());
    dialog.m_rootType = KQPRESETLIST_ROOT_CUSTOM;
    dialog.TakeBrowsedFolder(root + "/user/KQPresets/Blues");
    EXPECT_EQ(dialog.m_folder, (root + "/user/KQPresets/Blues").toStdWString());

    // Closing the root list on a root that is not set goes back to the previous one.
    dialog.m_rootType = KQPRESETLIST_ROOT_USER;
    dialog.m_folder = L"Blues";
    dialog.UpdateData(false);
    // Setting the index changes the combo box alone. The dialog takes the new root over in
    // OnRootCloseUp, which can still refuse it.
    dialog.m_pRoot->setCurrentIndex(KQPRESETLIST_ROOT_WORKGROUP);
    QString box;
    AnswerBox(&box);
    dialog.OnRootCloseUp();
    EXPECT_EQ(dialog.m_rootType, KQPRESETLIST_ROOT_USER);
    EXPECT_EQ(box.toStdWString().rfind(L"You have not yet specified a path", 0), 0u);
    EXPECT_EQ(dialog.m_folder, L"Blues");
    // A folder that does not exist under the new root is emptied.
    dialog.m_pRoot->setCurrentIndex(KQPRESETLIST_ROOT_CUSTOM);
    dialog.OnRootCloseUp();
    EXPECT_EQ(dialog.m_rootType, KQPRESETLIST_ROOT_CUSTOM);
    EXPECT_TRUE(dialog.m_folder.IsEmpty());
}

TEST_F(PresetListButtons, CustomisingTakesTheDialogsValuesOrNothing)
{
    CKQPresetListButton* button = MakeButton();
    button->m_rootType = KQPRESETLIST_ROOT_USER;
    button->m_folder = L"Blues";
    tovaline_test::WhenModalShown<QDialog>([](QDialog& shown) {
        auto* dialog = dynamic_cast<CKQPresetListButtonDlg*>(&shown);
        // Inside the lambda a failed ASSERT leaves just the lambda.
        ASSERT_NE(dialog, nullptr);
        dialog->m_pLabel->setText("Blues");
        // Label and folder must both be valid before the click, because Qt ignores click() on a
        // disabled button.
        dialog->UpdateData(true);
        dialog->m_pOk->click();
    });
    EXPECT_EQ(button->OnPostCreateNoLoad(), S_OK);
    EXPECT_EQ(button->m_label, L"Blues");
    EXPECT_EQ(button->text(), "Blues");
    EXPECT_EQ(button->OnIsDirty(), S_OK);
    tovaline_test::WhenModalShown<QDialog>([](QDialog& shown) { shown.reject(); });
    // Without this the button would count as configured and no second dialog would open. The
    // rejected dialog gives E_FAIL and leaves the label as it was.
    button->m_bConfigured = 0;
    EXPECT_EQ(button->OnPostCreateNoLoad(), E_FAIL);
    EXPECT_EQ(button->m_label, L"Blues");
}

} // namespace
} // namespace preset_list_tests
