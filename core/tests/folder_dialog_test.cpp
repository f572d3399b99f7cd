/*
 * Drives the folder picker through its real Qt dialog without a screen. DoModal blocks until the
 * dialog closes, so each test first registers a handler with whenShown, and that handler inspects,
 * fills in and closes the dialog from inside the modal loop. The outcome is checked once DoModal
 * has returned. The fixture also verifies that the current folder is the same after each test as
 * before.
 */
#include "corbel_test_support.h"

#include <corbel/folder_dialog.h>

#include <platform/winuser.h>
#include <tovaline_testing/offscreen_app.h>

#include <QAbstractButton>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace corbel_test;

namespace {

// The folder holds one subfolder, which the dialog should list, and one file, which it should
// neither list nor accept.
class FolderDialog : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        std::filesystem::create_directory(std::filesystem::path(m_folder.native()) / "Shots");
        std::ofstream(std::filesystem::path(m_folder.native()) / "take1.dpx") << "x";
        m_start = QDir::currentPath();
    }
    void TearDown() override
    {
        EXPECT_EQ(QDir::currentPath(), m_start) << "the current folder is set back";
        OffscreenApplicationTest::TearDown();
    }

    static void type(QFileDialog& dialog, const QString& text)
    {
        // Looks up the name field by the object name Qt gives it, which works with Qt's own dialog
        // but not with a native one.
        auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(box);
        box->setText(text);
    }

    TempFolder m_folder;
    QString m_start;
};

// The names the dialog's model lists for its folder, once it has read them.
QStringList listedNames(QFileDialog& dialog)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return {};
    const QString folder = dialog.directory().absolutePath();
    QModelIndex parent = model->index(folder);
    // The model reads folders in the background, so no rows may just mean that it has not
    // finished. The local event loop lets the result arrive. The timer is tied to that loop and
    // lapses with it if the load comes first.
    if (model->rowCount(parent) == 0) {
        QEventLoop wait;
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit); // guard only; the load ends it
        wait.exec();
    }
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    return names;
}

TEST_F(FolderDialog, ListsOnlyFoldersAndAnEmptyNameChoosesTheFolderInView)
{
    CFolderDialog picker(m_folder.path().c_str(), nullptr, nullptr);
    // Shows that the handler ran at all; otherwise its checks could be skipped unnoticed.
    bool seen = false;
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Browse for Folder"));
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("Select"));
        EXPECT_EQ(dialog.labelText(QFileDialog::FileName), QStringLiteral("Folder name:"));
        EXPECT_EQ(QDir::currentPath(), QString::fromStdString(m_folder.native()));
        EXPECT_EQ(listedNames(dialog), QStringList{QStringLiteral("Shots")});
        // QFileDialog makes accept() protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(picker.GetFolderPath(), m_folder.path());
}

TEST_F(FolderDialog, ATypedFolderIsOpenedAndANonFolderIsRefused)
{
    CFolderDialog picker(m_folder.path().c_str(), L"Pick the shots", nullptr);
    bool refused = false;
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pick the shots"));
        type(dialog, QStringLiteral("take1.dpx"));
        // Registered before accept(), because the message box blocks inside that call. By the time
        // accept() returns, the box has been answered and refused is set.
        whenShown<QMessageBox>([&](QMessageBox& box) {
            refused = true;
            EXPECT_EQ(box.text(), QStringLiteral("Invalid directory"));
            EXPECT_EQ(box.icon(), QMessageBox::Critical);
            box.button(QMessageBox::Ok)->click();
        });
        static_cast<QDialog&>(dialog).accept();
        EXPECT_TRUE(refused);
        EXPECT_TRUE(dialog.isVisible()) << "a refused name keeps the dialog open";

        // Closing an unexpected box lets the test fail with its text instead of hanging in the
        // box.
        whenShown<QMessageBox>([](QMessageBox& box) {
            ADD_FAILURE() << "unexpected box: " << box.text().toStdString();
            box.button(QMessageBox::Ok)->click();
        });
        type(dialog, QStringLiteral("Shots"));
        static_cast<QDialog&>(dialog).accept();
        EXPECT_TRUE(dialog.isVisible()) << "a typed folder is opened, not chosen";
        // The view now shows "Shots", so accepting an empty name chooses that folder and ends the
        // dialog.
        type(dialog, QString());
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_TRUE(refused);
    EXPECT_EQ(picker.GetFolderPath(), m_folder.path("Shots"));
}

TEST_F(FolderDialog, CancelChoosesNothing)
{
    CFolderDialog picker(m_folder.path().c_str(), nullptr, nullptr);
    whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(picker.DoModal(), IDCANCEL);
    // The start folder given to the picker must not come back as a choice after a cancel.
    EXPECT_TRUE(picker.GetFolderPath().empty());
}

} // namespace
