/*
 * Checks where the application's folders are placed and how the root functions write them into
 * buffers of a fixed size. Tests of the layout change environment variables and make a helper of
 * their own, because a helper keeps the folders it has computed. The root functions answer for the
 * whole process, so their tests compare with the folders of the test environment and look on disk
 * to see which ones are created. Cases that need untouched process state run in a child process
 * and report through its exit code.
 */
#include "corbel_test_support.h"

#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>

#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace corbel_test;

namespace {

// Brings a native path into the wide form the functions return, so the two can be compared.
std::wstring sys(const std::string& native) { return platform::FromNativePath(native); }

// The version sub-path of a new helper, and the process-wide helper's in
// system and in POSIX form.
std::wstring V() { return VersionSubPath(); }
std::wstring PV() { return ProcessVersionSubPath(); }
// The same sub-path as PV, in the form std::filesystem needs for looking at the disk.
std::string NV()
{
    std::string native;
    DWORD error = 0;
    platform::ToNativePath(ProcessVersionSubPath(), native, error);
    return native;
}

// PUBLIC leads to the shared folders and LOCALAPPDATA to those of the user. For the command maps
// the flag decides: TRUE takes the shared folder, FALSE the user's.
TEST(ApplicationFolders, PerUserAndSharedLayoutFromTheEnvironment)
{
    ScopedEnv pub("PUBLIC", "/srv/shared");
    ScopedEnv local("LOCALAPPDATA", "/home/u/AppLocal");
    CWinVistaAccessHelper h;
    std::wstring f;
    ASSERT_EQ(h.GetCommonDataPath(f), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V());
    ASSERT_EQ(h.GetKQSystemPath(f), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V() + L"/KQSystem");
    ASSERT_EQ(h.GetScriptsPath(f), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V() + L"/Scripts");
    ASSERT_EQ(h.GetSPDLPath(f), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V() + L"/spdl");
    ASSERT_EQ(h.GetEDMPath(f), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V() + L"/Edm");
    ASSERT_EQ(h.GetCommonPreferencesPath(f), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V() + L"/Preferences");
    ASSERT_EQ(h.GetCommandMapsPath(f, TRUE), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V() + L"/CommandMaps");
    ASSERT_EQ(h.GetUserDataPath(f), S_OK);
    EXPECT_EQ(f, L"/home/u/AppLocal/" + V());
    ASSERT_EQ(h.GetUserPreferencesPath(f), S_OK);
    EXPECT_EQ(f, L"/home/u/AppLocal/" + V() + L"/Preferences");
    ASSERT_EQ(h.GetCommandMapsPath(f, FALSE), S_OK);
    EXPECT_EQ(f, L"/home/u/AppLocal/" + V() + L"/CommandMaps");

    // Folders are computed once: a later change of the environment is not seen.
    ScopedEnv moved("PUBLIC", "/elsewhere");
    ASSERT_EQ(h.GetKQSystemPath(f), S_OK);
    EXPECT_EQ(f, L"/srv/shared/" + V() + L"/KQSystem");
}

TEST(ApplicationFolders, FallbacksWithoutTheWindowsVariables)
{
    ScopedEnv pub("PUBLIC", nullptr);
    ScopedEnv local("LOCALAPPDATA", nullptr);
    ScopedEnv profile("USERPROFILE", nullptr);
    ScopedEnv home("HOME", "/home/editor");
    {
        // The relative entry is passed over and the first absolute one wins, so /usr/share is
        // never reached. The trailing slash of /opt/share/ is dropped before the version is added.
        ScopedEnv dirs("XDG_DATA_DIRS", "relative/ignored:/opt/share/:/usr/share");
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        CWinVistaAccessHelper h;
        std::wstring f;
        ASSERT_EQ(h.GetCommonDataPath(f), S_OK);
        EXPECT_EQ(f, L"/opt/share/" + V());
        ASSERT_EQ(h.GetUserDataPath(f), S_OK);
        // With XDG_DATA_HOME unset, the user's folder is built from HOME.
        EXPECT_EQ(f, L"/home/editor/.local/share/" + V());
    }
    {
        ScopedEnv dirs("XDG_DATA_DIRS", nullptr);
        // HOME is still set here, so this block also shows that XDG_DATA_HOME goes before it. An
        // unset XDG_DATA_DIRS means /usr/local/share, unlike a list that holds no usable entry, as
        // in the next block.
        ScopedEnv data("XDG_DATA_HOME", "/data/home");
        CWinVistaAccessHelper h;
        std::wstring f;
        ASSERT_EQ(h.GetCommonDataPath(f), S_OK);
        EXPECT_EQ(f, L"/usr/local/share/" + V());
        ASSERT_EQ(h.GetUserDataPath(f), S_OK);
        EXPECT_EQ(f, L"/data/home/" + V());
    }
    {
        // A list without an absolute folder names no shared folder: nothing is cached.
        ScopedEnv dirs("XDG_DATA_DIRS", "only/relative");
        CWinVistaAccessHelper h;
        // Filled beforehand so that the check for an empty string proves the failing calls cleared
        // it.
        std::wstring f = L"x";
        EXPECT_EQ(h.GetCommonDataPath(f), E_FAIL);
        EXPECT_EQ(h.GetKQSystemPath(f), E_FAIL);
        EXPECT_TRUE(f.empty());
        ScopedEnv fixed("PUBLIC", "/srv/p");
        // The same helper succeeds once PUBLIC is there. Had the earlier failure been remembered,
        // this would still be E_FAIL.
        ASSERT_EQ(h.GetKQSystemPath(f), S_OK);
        EXPECT_EQ(f, L"/srv/p/" + V() + L"/KQSystem");
    }
}

// In this layout the folders lie beside the program and carry no version; just the user data
// folder, taken from APPDATA, has one.
TEST(ApplicationFolders, BesideTheApplicationLayout)
{
    ScopedEnv appData("APPDATA", "/roaming");
    CWinXPAccessHelper h;
    std::wstring app, f;
    ASSERT_EQ(h.GetApplicationPath(app), S_OK);
    EXPECT_EQ(app, sys(TOVALINE_BIN_DIR));
    ASSERT_EQ(h.GetKQSystemPath(f), S_OK);
    EXPECT_EQ(f, app + L"/KQSystem");
    ASSERT_EQ(h.GetCommonPreferencesPath(f), S_OK);
    EXPECT_EQ(f, app + L"/Preferences/Default");
    ASSERT_EQ(h.GetUserPreferencesPath(f), S_OK);
    // Only the start is compared; the last part of the path is left open.
    EXPECT_TRUE(f.starts_with(app + L"/Preferences/"));
    // FALSE asks for the user's command maps and still gets a folder beside the application.
    ASSERT_EQ(h.GetCommandMapsPath(f, FALSE), S_OK);
    EXPECT_EQ(f, app + L"/CommandMaps");
    ASSERT_EQ(h.GetUserDataPath(f), S_OK);
    EXPECT_EQ(f, L"/roaming/" + V());
}

TEST(ApplicationFolders, UnregisteredRootLocationsAreMissing)
{
    CWinVistaAccessHelper h;
    std::wstring f = L"x";
    // S_FALSE passes SUCCEEDED although the path is empty, so a caller has to compare with S_OK
    // before using it.
    EXPECT_EQ(h.GetMainProjectsPath(f), S_FALSE);
    EXPECT_TRUE(f.empty());
    wchar_t buffer[MAX_PATH] = L"junk";
    EXPECT_EQ(KQIOGetMainRoot(buffer, MAX_PATH), S_FALSE);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(KQIOGetArchivesRoot(buffer, MAX_PATH), S_FALSE);
    EXPECT_EQ(KQIOGetScriptsRoot(buffer, MAX_PATH), S_FALSE);
}

// A folder of n characters needs a buffer of at least n + 1, for the terminator: size n fails and
// n + 1 succeeds. A failure for lack of room also empties the buffer, so no part of a path is left
// behind.
TEST(RootFunctions, SystemRootAndBufferRules)
{
    const std::wstring root = ExpectedSystemRoot();
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(KQIOGetSystemRoot(buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(buffer), root);
    // The folder must be strictly shorter than the buffer.
    EXPECT_EQ(KQIOGetSystemRoot(buffer, static_cast<UINT>(root.size())), E_FAIL);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(KQIOGetSystemRoot(buffer, static_cast<UINT>(root.size() + 1)), S_OK);
    EXPECT_EQ(KQIOGetSystemRoot(nullptr, MAX_PATH), E_POINTER);
    EXPECT_EQ(KQIOGetSystemRoot(buffer, 0), E_INVALIDARG);

    COSAccessHelper* helper = nullptr;
    ASSERT_EQ(KQGetOSAccessHelper(&helper), S_OK);
    ASSERT_NE(helper, nullptr);
    COSAccessHelper* again = nullptr;
    KQGetOSAccessHelper(&again);
    // Both calls give the same pointer: there is one helper for the process, and the test does not
    // free it.
    EXPECT_EQ(helper, again);
    EXPECT_EQ(KQGetOSAccessHelper(nullptr), E_POINTER);
}

// A machine name gives a network path on that machine, while null gives a folder below the local
// system root. The inbox is added to either in the same way.
TEST(RootFunctions, RendererFolders)
{
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(KQIOGetRPRoot(L"render01", buffer, MAX_PATH), S_OK);
    EXPECT_STREQ(buffer, L"//render01/kq_renderer");
    ASSERT_EQ(KQIOGetRPInbox(L"render01", buffer, MAX_PATH), S_OK);
    EXPECT_STREQ(buffer, L"//render01/kq_renderer/inbox");
    ASSERT_EQ(KQIOGetRPRoot(nullptr, buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(buffer), ExpectedSystemRoot() + L"/renderer");
    ASSERT_EQ(KQIOGetRPInbox(nullptr, buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(buffer), ExpectedSystemRoot() + L"/renderer/inbox");
    // "//x/kq_renderer" has 15 characters and would need a buffer of 16.
    EXPECT_EQ(KQIOGetRPRoot(L"x", buffer, 5), E_FAIL);
}

TEST(RootFunctions, FoldersMadeOrRequired)
{
    const std::wstring root = ExpectedSystemRoot();
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(KQIOGetDataManagementRoot(buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(buffer), root + L"/DataManagement");
    EXPECT_TRUE(fs::is_directory(PublicFolder() + "/" + NV() + "/KQSystem/DataManagement"));
    // The root itself would fit into this size, but "/DataManagement" adds 15 characters. The
    // limit applies to the complete path.
    EXPECT_EQ(KQIOGetDataManagementRoot(buffer, static_cast<UINT>(root.size() + 5)), E_FAIL);

    const std::string conform = PublicFolder() + "/" + NV() + "/KQSystem/XGConformPresets";
    // Removed first, so that the result does not depend on an earlier run. This folder is required
    // and not made: the call fails until the test creates it.
    fs::remove_all(conform);
    EXPECT_EQ(KQGetXGConformRoot(buffer, MAX_PATH), STG_E_PATHNOTFOUND);
    fs::create_directories(conform);
    ASSERT_EQ(KQGetXGConformRoot(buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(buffer), root + L"/XGConformPresets");

    // The per-user command maps are created; the shared ones are only looked for.
    ASSERT_EQ(KQIOGetCommandMapsRoot(buffer, MAX_PATH, FALSE), S_OK);
    EXPECT_TRUE(fs::is_directory(LocalAppDataFolder() + "/" + NV() + "/CommandMaps"));
    // This S_FALSE comes with the path filled in, unlike the one for an unregistered root, which
    // leaves the buffer empty.
    EXPECT_EQ(KQIOGetCommandMapsRoot(buffer, MAX_PATH, TRUE), S_FALSE);
    EXPECT_EQ(std::wstring(buffer), sys(PublicFolder()) + L"/" + PV() + L"/CommandMaps");
}

TEST(RootFunctions, TempRootIsMadeButNeverReplacesAFile)
{
    const std::string temp = LocalAppDataFolder() + "/" + NV() + "/temp";
    fs::remove_all(temp);
    // A file of the user's where the folder should be: it stays, and there is no folder.
    fs::create_directories(LocalAppDataFolder() + "/" + NV());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the function is called.
    std::ofstream(temp) << "user data";
    wchar_t buffer[MAX_PATH] = L"junk";
    // The buffer is how the outcome is read here: a path for success, an empty text for failure.
    KQGetTempRoot(buffer, MAX_PATH);
    EXPECT_STREQ(buffer, L"");
    EXPECT_TRUE(fs::is_regular_file(temp));
    fs::remove(temp);

    // A buffer too small for the name makes no folder at all.
    KQGetTempRoot(buffer, 10);
    // The length is checked before the disk is touched; otherwise a caller would get no path while
    // a new folder stayed behind.
    EXPECT_STREQ(buffer, L"");
    EXPECT_FALSE(fs::exists(temp));

    KQGetTempRoot(buffer, MAX_PATH);
    EXPECT_EQ(std::wstring(buffer), sys(temp));
    EXPECT_TRUE(fs::is_directory(temp));
}

// The missing folder is told once per process, so the case runs in a child of
// its own: an earlier test of this program may already have been told.
TEST(RootFunctionsDeathTest, MissingPresetsFolderIsReturnedAndToldOnce)
{
    // This style starts the test program anew for the child, so the child does not inherit what
    // earlier tests cached or reported.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in a child do not count in the parent, so the conditions are folded into
    // the exit code. The first call answers S_FALSE with the path, the second S_OK because the
    // folder exists by then, and the log must hold a single line after both.
    EXPECT_EXIT(
        {
            KQSetRunningMode(KQRUNMODE_SERVER);
            RemoveServerLogs();
            fs::remove_all(PublicFolder() + "/" + NV() + "/KQPresets");
            wchar_t buffer[MAX_PATH];
            const bool missing = KQIOGetCommonRoot(buffer, MAX_PATH) == S_FALSE &&
                                 std::wstring(buffer) == sys(PublicFolder()) + L"/" + PV() + L"/KQPresets";
            const bool madeThen = KQIOGetCommonRoot(buffer, MAX_PATH) == S_OK;
            const auto lines = ReadLogLines(ServerLogPath());
            const bool toldOnce = lines.size() == 1 && lines[0].find(L"The KQ presets folder ->") != std::wstring::npos;
            RemoveServerLogs();
            std::exit(missing && madeThen && toldOnce ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A process whose shared folder cannot be found: the system root fails with
// E_FAIL, the user is told through the log, and the process goes on.
TEST(RootFunctionsDeathTest, MissingSystemRootFailsWithoutEndingTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variables are changed without being restored, which is harmless as the child ends here.
    // They have to be set before the first root function is called, since a folder that was found
    // is kept.
    EXPECT_EXIT(
        {
            unsetenv("PUBLIC");
            setenv("XDG_DATA_DIRS", "not/absolute", 1);
            KQSetRunningMode(KQRUNMODE_SERVER);
            wchar_t buffer[MAX_PATH] = L"junk";
            const bool failed = KQIOGetSystemRoot(buffer, MAX_PATH) == E_FAIL && buffer[0] == 0;
            // The log has no folder either: the message box still answers.
            const bool logged = KQServerLogMessage(L"x", FALSE) == E_FAIL;
            std::exit(failed && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Help, PathAndViewers)
{
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(KQGetHelpPath(buffer, L"kq.chm"), S_OK);
    EXPECT_EQ(std::wstring(buffer), sys(TOVALINE_BIN_DIR) + L"/Help/kq.chm");
    // 300 characters are more than MAX_PATH (260) before the help folder is even added. The
    // function takes no size, so its callers must supply MAX_PATH places.
    const std::wstring tooLong(300, L'a');
    EXPECT_EQ(KQGetHelpPath(buffer, tooLong.c_str()), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    // Only ".chm", written exactly so, has a viewer.
    EXPECT_EQ(KQDisplayHelp(nullptr, L"/x/help.hlp", 1001, 0), E_UNEXPECTED);
    EXPECT_EQ(KQDisplayHelp(nullptr, L"/x/help.CHM", 0, 0), E_UNEXPECTED);
}

// A small script named xdg-open is put in front of PATH and writes its first argument to a file,
// so the test sees what would be opened without starting a viewer.
TEST(Help, CompiledHelpGoesToTheDesktopOpener)
{
    TempFolder bin;
    const std::string record = bin.native() + "/opened";
    {
        // The inner block closes the stream before the script is run; until then its text may
        // still be buffered, and a file open for writing cannot be executed.
        std::ofstream script(bin.native() + "/xdg-open");
        script << "#!/bin/sh\necho \"$1\" > '" << record << "'\n";
    }
    fs::permissions(bin.native() + "/xdg-open", fs::perms::owner_all);
    const std::string path = bin.native() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ScopedEnv env("PATH", path.c_str());
    EXPECT_EQ(KQDisplayHelp(nullptr, L"/docs/kq.chm", 0, 0), S_OK);
    // The opener runs in the background.
    std::error_code ec;
    // Waits at most about five seconds, 500 rounds of 10 ms. Existence alone is not enough: the
    // shell creates the file for the redirection before echo writes to it, so the size is checked
    // too.
    for (int i = 0; i < 500 && !(fs::exists(record) && fs::file_size(record, ec) > 0); ++i)
        Sleep(10);
    std::ifstream in(record);
    std::string opened;
    std::getline(in, opened);
    EXPECT_EQ(opened, "/docs/kq.chm");
}

} // namespace
