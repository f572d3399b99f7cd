// The batch-file dialog's checks: each refusal with its message and the field
// that keeps the focus, and the file it hands out being the file it checked.
#include "scripted_prompts.h"
#include "store_read_again.h"

#include "batch/batch_xml_dlg.h"
#include "common/app_settings.h"
#include "common/app_utils.h"

#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Builds the real dialog, types into its two line edits, clicks its buttons and compares what the
// user would be told or asked with what was expected. Each test works below a temporary folder
// made in SetUp and removed in TearDown. The table-driven test runs one DialogCase per click on
// Ok, with ScriptedPrompts giving the answers and recording the prompts. The other tests open
// dialogs one after another or use the folder chooser, since the output folder passes from a
// closed dialog to the next through the settings store.
class BatchXMLDlgTest : public ::testing::Test {
protected:
    void SetUp() override { m_folder = tovaline_test::MakeTempFolder("batch_dlg"); }
    void TearDown() override { fs::remove_all(m_folder); }

    // An empty sub gives the folder itself: joining a path with an empty one would add a trailing
    // separator, and the comparisons with the dialog's text would fail.
    QString Folder(const std::string& sub = "") const
    {
        return QString::fromStdString((sub.empty() ? m_folder : m_folder / sub).string());
    }

    fs::path m_folder;
};

struct DialogCase {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    const char* scriptName; // "#254" / "#255": a name making the path that long
    std::string folder;     // below the test folder unless absolute or empty
    std::vector<QMessageBox::StandardButton> answers;
    bool accepted;
    const char* message; // title|text start of the one message shown, "" for none
    const char* question;
    // Empty where the dialog is accepted, and then the focus is not looked at.
    const char* focus; // the line edit left with the focus
};

// Nothing shown when nothing is expected, else a text that begins so.
bool Begins(const QString& shown, const char* expected)
{
    // The empty case needs its own branch, as startsWith("") is true for any text and an
    // unexpected message would pass.
    return *expected ? shown.startsWith(QString::fromUtf8(expected)) : shown.isEmpty();
}

class BatchXMLDlgChecks : public BatchXMLDlgTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(BatchXMLDlgChecks, RefuseWithTheirMessageAndFocus)
{
    const DialogCase& c = GetParam();
    if (c.prepare)
        c.prepare(m_folder);
    QString folder = QString::fromStdString(c.folder);
    // Emptiness is tested first because front() needs a character. A blank "   ", the absolute
    // "/proc" and the one relative "rel/dir" reach the dialog as written; "new/deeper" is put
    // below the test folder.
    if (c.folder.empty())
        folder = Folder();
    else if (c.folder.front() != '/' && c.folder.front() != ' ' && c.folder != "rel/dir")
        folder = Folder(c.folder);
    QString name = QString::fromLatin1(c.scriptName);
    if (name.startsWith('#')) {
        const int length = name.mid(1).toInt();
        // Takes off the separator and the four characters of ".xml". With a folder of 30
        // characters, "#254" gives 254 - 30 - 1 - 4 = 219 letters, and the whole path is 30 + 1 +
        // 219 + 4 = 254 long.
        name = QString(length - folder.size() - 1 - 4, QLatin1Char('n'));
    }

    ScriptedPrompts prompts;
    prompts.answers.assign(c.answers.begin(), c.answers.end());
    BatchXMLDlg dialog;
    dialog.scriptNameLineEdit->setText(name);
    dialog.scriptOutputFolderLineEdit->setText(folder);
    // Shown and active, with the focus on Ok, so that only a check moves it.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QPushButton* ok = dialog.BatchXMLButtonBox->button(QDialogButtonBox::Ok);
    ok->setFocus();
    ok->click();

    // result() reads as Rejected until something accepts the dialog, so a refused click gives
    // false here without the dialog having been closed.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    // Drops the first field of the recorded message, which leaves "title|text" as the table writes
    // it.
    const QString message = prompts.messages.isEmpty() ? QString() : prompts.messages.front().section('|', 1);
    EXPECT_TRUE(Begins(message, c.message)) << message.toStdString();
    EXPECT_LE(prompts.messages.size(), 1);
    const QString question = prompts.asked.isEmpty() ? QString() : prompts.asked.back();
    EXPECT_TRUE(Begins(question, c.question)) << question.toStdString();
    if (*c.focus) {
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                  QString::fromUtf8(c.focus));
    }
    if (c.accepted) {
        QFileInfo file;
        ASSERT_TRUE(dialog.GetOutputFile(file));
        // Both inputs are trimmed for the comparison: " take " must come out as "take.xml" in the
        // folder.
        EXPECT_EQ(file.absoluteFilePath(), QDir(folder.trimmed()).filePath(name.trimmed() + ".xml"));
    }
}

// Writes take.xml directly into the test folder, so it fits only rows with an empty folder and the
// name "take".
const auto kExisting = [](const fs::path& folder) { std::ofstream(folder / "take.xml") << "<earlier/>"; };

// Path254 and Path255 hold the length limit from both sides: 254 characters pass, 255 are refused.
// The overwrite and create-folder questions are each answered once with Ok and once with Cancel.
// The first field becomes part of the test's name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Checks, BatchXMLDlgChecks,
    ::testing::Values(
        DialogCase{"Accepted", nullptr, " take ", "", {}, true, "", "", ""},
        DialogCase{"EmptyName", nullptr, "   ", "", {}, false, "script name|Please specify a script name", "",
                   "scriptNameLineEdit"},
        DialogCase{"EmptyFolder", nullptr, "take", "   ", {}, false,
                   "script output folder|Please specify a script output folder", "", "scriptOutputFolderLineEdit"},
        DialogCase{"RelativeFolder", nullptr, "take", "rel/dir", {}, false,
                   "script output folder|Please specify absolute path for script output folder", "",
                   "scriptOutputFolderLineEdit"},
        DialogCase{"Path254", nullptr, "#254", "", {}, true, "", "", ""},
        DialogCase{"Path255", nullptr, "#255", "", {}, false,
                   "script output folder and script name|Combination of script output folder with script name", "",
                   "scriptNameLineEdit"},
        DialogCase{"ExistingFileOk", kExisting, "take", "", {QMessageBox::Ok}, true, "",
                   "Overwrite existing file?|Are you sure you want to overwrite", ""},
        DialogCase{"ExistingFileCancel", kExisting, "take", "", {QMessageBox::Cancel}, false, "",
                   "Overwrite existing file?|Are you sure you want to overwrite", "scriptNameLineEdit"},
        DialogCase{"MissingFolderCreated", nullptr, "take", "new/deeper", {QMessageBox::Ok}, true, "",
                   "Create Folder?|", ""},
        DialogCase{"MissingFolderDeclined", nullptr, "take", "new/deeper", {QMessageBox::Cancel}, false, "",
                   "Create Folder?|", "scriptOutputFolderLineEdit"},
        // Not even the super-user creates files there.
        DialogCase{"UnwritableFolder", nullptr, "take", "/proc", {}, false,
                   "Permissions Error|Please verify permissions for creating file /proc/take.xml", "",
                   "scriptOutputFolderLineEdit"}),
    [](const auto& info) { return std::string(info.param.name); });

// The blocks end each dialog's life before the next one opens. The first is rejected, the second
// just destroyed, and both leave their text behind: had the second not done so, the third would
// open on the first one's folder, which still exists.
TEST_F(BatchXMLDlgTest, TheTypedFolderIsRememberedAndAMissingOneOpensOnHome)
{
    {
        BatchXMLDlg dialog;
        dialog.scriptOutputFolderLineEdit->setText(Folder());
        dialog.reject();
    }
    {
        BatchXMLDlg dialog;
        EXPECT_EQ(dialog.scriptOutputFolderLineEdit->text(), Folder());
        EXPECT_FALSE(dialog.IsXSDChecked());
        // This folder is never created, which is what sends the next dialog to the home folder.
        dialog.scriptOutputFolderLineEdit->setText(Folder("gone"));
    }
    BatchXMLDlg dialog;
    EXPECT_EQ(dialog.scriptOutputFolderLineEdit->text(), QDir::toNativeSeparators(QDir::homePath()));
}

// A folder whose name is not UTF-8 text is remembered as the folder it is, its
// bytes kept through the store's file.
TEST_F(BatchXMLDlgTest, AFolderOfAnyBytesIsRememberedAsItIs)
{
    const std::string bytes = (m_folder / "bad\xFF\xFE").string();
    // The folder has to exist, as a missing one would make the next dialog open on home.
    fs::create_directories(bytes);
    // The bytes FF and FE occur in no UTF-8 text, so QString::fromStdString would replace them and
    // the name would be lost.
    const QString folder = QString::fromStdWString(platform::FromNameBytes(bytes));
    {
        BatchXMLDlg dialog;
        dialog.scriptOutputFolderLineEdit->setText(folder);
        dialog.reject();
    }
    // The store written and read back, as at the next start.
    gui_test::ReadTheStoreAgainFromItsFile();
    BatchXMLDlg dialog;
    EXPECT_EQ(AppUtils::NameBytes(dialog.scriptOutputFolderLineEdit->text()), bytes);
}

TEST_F(BatchXMLDlgTest, TheChooserOffersFoldersAndKeepsTheTextOnCancel)
{
    ScriptedPrompts prompts;
    // Taken in order: the first click gets a folder, the second an empty path, which stands for
    // Cancel.
    prompts.paths = {Folder(), QString()};
    BatchXMLDlg dialog;
    dialog.scriptOutputFolderLineEdit->setText(QStringLiteral("relative"));
    dialog.scriptOutputFolderToolButton->click();
    EXPECT_EQ(dialog.scriptOutputFolderLineEdit->text(), Folder());
    // "relative" names no folder to start from, so the chooser opens on home; after the choice it
    // opens on the folder in the field.
    EXPECT_EQ(prompts.chooserCalls.front(), "Choose Script Output Destination|" + QDir::homePath());
    dialog.scriptOutputFolderToolButton->click();
    EXPECT_EQ(dialog.scriptOutputFolderLineEdit->text(), Folder());
    EXPECT_EQ(prompts.chooserCalls.back(), "Choose Script Output Destination|" + Folder());
}

} // namespace
