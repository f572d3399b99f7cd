// The file dialog: each kind's folder in the current project, the fallbacks
// when the project or the kind's folder is missing, the folder remembered
// per kind, and browser mode.
#include <nornik/file_dialog.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/os_access_helper.h>

#include <platform/registry.h>
#include <platform/text.h>
#include <platform/winuser.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/project_manager_double.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

namespace file_dialog_test {

namespace fs = std::filesystem;

using ProjectManager = tovaline_test::CurrentProjectDouble<>;

// A dialog whose browser may choose a file.
class BrowsingDialog final : public CQBFileDialog {
public:
    BrowsingDialog() : CQBFileDialog(TRUE) { SetExtendedOptions(E3DFILEKIND_SCRIPT, TRUE); }
    const wchar_t* choice = nullptr;

protected:
    HRESULT QBDispModalBrowser(UINT, BOOL, const wchar_t*, const wchar_t*, DWORD, DWORD, wchar_t* fileName,
                               wchar_t* pathName) override
    {
        if (choice) {
            wcscpy(fileName, choice);
            wcscpy(pathName, choice);
        }
        return S_OK;
    }
};

class FileDialog : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        CQBFileDialog::ResetKindFolders();
        m_folder = tovaline_test::MakeTempFolder("file-dialog");
        platform::SetRegistryPath(Wide(m_folder / "registry.db"));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        m_manager = new ProjectManager;
        m_manager->current = Wide(m_folder);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQGeneric*>(m_manager)), S_OK);
    }
    void TearDown() override
    {
        KQSetGenericObject(CLSID_KQProjectManager, FALSE, nullptr);
        KQTermGenericObjects();
        if (m_manager)
            m_manager->Release();
        std::error_code ignored;
        fs::permissions(m_folder / "Pictures", fs::perms::owner_all, ignored);
        fs::remove_all(m_folder, ignored);
        OffscreenApplicationTest::TearDown();
    }
    static std::wstring Wide(const fs::path& path) { return platform::FromUtf8(path.string()); }

    // Runs a dialog of `kind`, notes the folder it opened in, and picks `pick` (cancels without one).
    QString Run(CQBFileDialog& dialog, const fs::path& pick, INT_PTR expected)
    {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QString opened;
        whenShown<QFileDialog>([&](QFileDialog& shown) {
            opened = shown.directory().absolutePath();
            if (pick.empty()) {
                shown.reject();
                return;
            }
            shown.setDirectory(QString::fromStdString(pick.parent_path().string()));
            // The dialog writes a selected name into its name field only while that field
            // has no focus, which it may or may not have taken yet once shown.
            if (auto* name = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->clearFocus();
            shown.selectFile(QString::fromStdString(pick.string()));
            // Ended as accepted without the dialog's own check of the typed name, which may
            // ask about a file its folder model has not listed yet and wait for an answer.
            static_cast<QDialog&>(shown).done(QDialog::Accepted);
        });
        EXPECT_EQ(dialog.DoModal(), expected);
        return opened;
    }
    static void Touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    fs::path m_folder;
    ProjectManager* m_manager = nullptr;
};

TEST_F(FileDialog, EachKindHasItsFolderName)
{
    const wchar_t* names[15] = {L"Scenes",      L"Scenes",  L"Models",  L"Pictures", L"Audio",
                                L"Scenes",      L"Scripts", L"FCurves", L"Expressions", L"Render_Pictures",
                                L"Actions",     L"Shaders", L"Backup",  L"MI",       L"Scenes"};
    for (int kind = 0; kind < 15; ++kind) {
        wchar_t buffer[64] = {};
        ASSERT_EQ(QBGetDirForType(buffer, 64, static_cast<tagE3DFILEKIND>(kind)), S_OK) << kind;
        EXPECT_STREQ(buffer, names[kind]) << kind;
    }
    wchar_t buffer[4] = L"abc";
    EXPECT_EQ(QBGetDirForType(buffer, 64, static_cast<tagE3DFILEKIND>(15)), E_INVALIDARG);
    EXPECT_EQ(QBGetDirForType(nullptr, 64, E3DFILEKIND_SCRIPT), E_POINTER);
    // A short buffer gets what fits and a terminator.
    ASSERT_EQ(QBGetDirForType(buffer, 4, E3DFILEKIND_SCRIPT), S_OK);
    EXPECT_STREQ(buffer, L"Scr");
}

TEST_F(FileDialog, ItOpensInTheProjectsFolderOfEachKind)
{
    const char* folders[14] = {"Scenes",  "Scenes",      "Models",          "Pictures", "Audio",
                               "Scenes",  "Scripts",     "FCurves",         "Expressions", "Render_Pictures",
                               "Actions", "Shaders",     "Backup",          "MI"};
    for (const char* name : folders)
        fs::create_directories(m_folder / name);
    for (int kind = 0; kind < 14; ++kind) {
        CQBFileDialog dialog(TRUE);
        dialog.SetExtendedOptions(static_cast<tagE3DFILEKIND>(kind), FALSE);
        EXPECT_EQ(Run(dialog, {}, IDCANCEL), QString::fromStdString((m_folder / folders[kind]).string())) << kind;
    }
    EXPECT_EQ(m_manager->freed, m_manager->handedOut);
}

TEST_F(FileDialog, AMissingKindFolderOpensTheProjectAndAChosenFileIsRemembered)
{
    // No "Models" folder: the dialog opens in the project folder.
    const auto models = static_cast<tagE3DFILEKIND>(2);
    const fs::path elsewhere = tovaline_test::MakeTempFolder("file-dialog-elsewhere");
    const fs::path chosen = elsewhere / "cube.mdl";
    Touch(chosen);
    {
        CQBFileDialog dialog(TRUE);
        dialog.SetExtendedOptions(models, FALSE);
        EXPECT_EQ(Run(dialog, chosen, IDOK), QString::fromStdString(m_folder.string()));
        EXPECT_EQ(dialog.GetPathName(), CString(Wide(chosen).c_str()));
        EXPECT_EQ(dialog.GetFileName(), CString(L"cube.mdl"));
        EXPECT_EQ(dialog.GetFileExt(), CString(L"mdl"));
        EXPECT_EQ(dialog.GetFileTitle(), CString(L"cube"));
        KQPOSITION at = dialog.GetStartPosition();
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(dialog.GetNextPathName(at), CString(Wide(chosen).c_str()));
        EXPECT_EQ(at, nullptr);
    }
    // The next dialog of that kind opens where the file was chosen; other kinds do not.
    {
        CQBFileDialog dialog(TRUE);
        dialog.SetExtendedOptions(models, FALSE);
        EXPECT_EQ(Run(dialog, {}, IDCANCEL), QString::fromStdString(elsewhere.string()));
    }
    {
        CQBFileDialog dialog(TRUE);
        dialog.SetExtendedOptions(E3DFILEKIND_SCRIPT, FALSE);
        EXPECT_EQ(Run(dialog, {}, IDCANCEL), QString::fromStdString(m_folder.string()));
    }
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
}

TEST_F(FileDialog, AKindFolderWithFurtherAttributesStillCounts)
{
    // A read-only (and a hidden-named) folder is still a folder.
    fs::create_directories(m_folder / "Pictures");
    fs::permissions(m_folder / "Pictures", fs::perms::owner_read | fs::perms::owner_exec);
    CQBFileDialog dialog(TRUE);
    dialog.SetExtendedOptions(E3DFILEKIND_PICTURE, FALSE);
    EXPECT_EQ(Run(dialog, {}, IDCANCEL), QString::fromStdString((m_folder / "Pictures").string()));
    // A plain file of the kind's name is not.
    CQBFileDialog::ResetKindFolders();
    Touch(m_folder / "Scripts");
    CQBFileDialog scripts(TRUE);
    scripts.SetExtendedOptions(E3DFILEKIND_SCRIPT, FALSE);
    EXPECT_EQ(Run(scripts, {}, IDCANCEL), QString::fromStdString(m_folder.string()));
}

TEST_F(FileDialog, TheProjectFolderIsCopiedOnlyWhenItFits)
{
    wchar_t buffer[260] = {};
    ASSERT_EQ(QBGetDefProjectDir(buffer, 260), S_OK);
    EXPECT_EQ(std::wstring(buffer), Wide(m_folder));
    // One character short of the folder and its terminator: refused, nothing written past the buffer.
    const UINT tooShort = static_cast<UINT>(Wide(m_folder).size());
    std::wstring guarded(tooShort + 8, L'#');
    EXPECT_EQ(QBGetDefProjectDir(guarded.data(), tooShort), E_FAIL);
    EXPECT_EQ(guarded.substr(tooShort), std::wstring(8, L'#'));
    EXPECT_EQ(QBGetDefProjectDir(nullptr, 260), E_POINTER);
    EXPECT_EQ(m_manager->freed, m_manager->handedOut);
}

TEST_F(FileDialog, WithoutAProjectTheMainProjectsFolderIsTheDefault)
{
    m_manager->current.clear();
    wchar_t expected[260] = {};
    const HRESULT root = KQIOGetMainRoot(expected, 260);
    wchar_t buffer[260] = L"junk";
    EXPECT_EQ(QBGetDefProjectDir(buffer, 260), FAILED(root) ? root : S_OK);
    EXPECT_STREQ(buffer, expected);
    // No host framework is registered here.
    EXPECT_EQ(KQGetFrameworkInterface(), nullptr);
}

TEST_F(FileDialog, AKindlessDialogImposesNoFolderButRemembersTheChoice)
{
    fs::create_directories(m_folder / "Scenes");
    const fs::path chosen = m_folder / "Scenes" / "a.scn";
    Touch(chosen);
    CQBFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"Scenes (*.scn)|*.scn|All files|*||");
    const QString before = dialog.directory().absolutePath();
    EXPECT_EQ(Run(dialog, chosen, IDOK), before);
    EXPECT_EQ(std::wstring(CQBFileDialog::GetKindFolder(E3DFILEKIND_NONE)), Wide(m_folder / "Scenes"));
    EXPECT_EQ(dialog.nameFilters(), (QStringList{QStringLiteral("Scenes (*.scn)"), QStringLiteral("All files (*)")}));
}

TEST_F(FileDialog, BrowserModeWithNothingChosenIsACancel)
{
    BrowsingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), CString());
    dialog.choice = L"/show/act1.vbs";
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), CString(L"/show/act1.vbs"));
    EXPECT_EQ(dialog.GetFileName(), CString(L"/show/act1.vbs"));
    EXPECT_EQ(dialog.GetFileExt(), CString());
    EXPECT_EQ(dialog.GetFileTitle(), CString());
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
    EXPECT_FALSE(dialog.GetReadOnlyPref());
    // The base browser shows nothing and chooses nothing.
    CQBFileDialog plain(TRUE);
    plain.SetExtendedOptions(E3DFILEKIND_SCRIPT, TRUE);
    EXPECT_EQ(plain.DoModal(), IDCANCEL);
}

} // namespace file_dialog_test
