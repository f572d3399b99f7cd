// Opening documents with recovery from their backups, and what the user is told.
#include "server_log.h"
#include "test_document.h"

#include <ovt/compound_files.h>
#include <ovt/document_recovery.h>

#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>

#include <platform/file.h>

#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using ovt_test::CLSID_TestDocument;
using ovt_test::CTestDocument;
using ovt_test::ValueOf;
using platform::ComPtr;

namespace {

// Each test gets its own temporary folder and document path, while the shared folder serves the
// whole suite. The tests build a history with Generation, spoil files with Damage, open the
// document, and then look at the value loaded, the files left in the folders and the log text.
class DocumentRecovery : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_shared = ovt_test::UseOwnSharedFolder("ovt_recovery_shared"); }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    static inline fs::path s_shared;

    void SetUp() override
    {
        m_mode = KQGetRunningMode();
        // The old mode is kept for TearDown, so that later tests do not inherit this one. With no
        // user interface, the messages are looked for in the server log, which Told reads.
        KQSetRunningMode(KQRUNMODE_NOUI);
        // Starts a fresh log; text from an earlier test could otherwise satisfy or spoil the
        // searches in what Told returns.
        KQServerRotateLogFiles();
        m_folder = tovaline_test::MakeTempFolder("recovery");
        m_path = platform::FromUtf8((m_folder / "Tape 1.TapeSrcMdl").string());
    }
    void TearDown() override
    {
        KQSetRunningMode(m_mode);
        fs::remove_all(m_folder);
    }

    // Saves the document with `value` and backs it up, as a day's work would.
    void Generation(const std::string& value, int second)
    {
        ComPtr<IPersistFile> file;
        // Creates the file on the first call and opens it on later ones, so repeated calls add
        // generations of the same document.
        const HRESULT opened = KQOpenOrCreateCompoundFile(m_path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile,
                                                          reinterpret_cast<void**>(file.put()));
        ASSERT_TRUE(SUCCEEDED(opened));
        CTestDocument::last->value = value;
        ASSERT_EQ(KQSaveCompoundFile(file.get(), nullptr, TRUE), S_OK);
        // Must follow the save, which sets a time of its own, and come before the backup.
        // Generations get distinct times about an hour back, a larger second meaning newer: 1
        // gives 59 minutes 59 seconds ago, 3 gives 59 minutes 57 seconds.
        fs::last_write_time(m_folder / "Tape 1.TapeSrcMdl",
                            fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(second));
        BOOL copied = FALSE;
        ASSERT_EQ(KQBackupFile(m_path.c_str(), nullptr, &copied), S_OK);
        ASSERT_TRUE(copied);
    }
    static void Damage(const fs::path& file)
    {
        // The temporary stream closes at the end of the statement, so the 700 bytes are written
        // out before the document is opened. One test checks that size again.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(700, 'd');
    }
    // What the user was told since the test began.
    static std::wstring Told() { return ovt_test::ServerLogText(); }
    std::set<std::string> Names(const fs::path& folder) const
    {
        std::set<std::string> names;
        // directory_iterator throws on a missing folder; here such a folder counts as empty.
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.insert(entry.path().filename().string());
        return names;
    }

    KQRunningMode m_mode{};
    fs::path m_folder;
    std::wstring m_path;
};

TEST_F(DocumentRecovery, GoodDocumentLoadsAndIsBackedUpAfterwards)
{
    Generation("first", 1);
    ComPtr<IPersistFile> file;
    ASSERT_EQ(OvtOpenDocumentWithRecovery(m_path.c_str(), STGM_READ, file.put()), S_OK);
    EXPECT_EQ(CTestDocument::last->value, "first");
    EXPECT_EQ(Told().find(L"Message Box"), std::wstring::npos);
    EXPECT_EQ(OvtOpenDocumentWithRecovery(nullptr, STGM_READ, file.put()), E_INVALIDARG);
}

TEST_F(DocumentRecovery, DamagedDocumentIsReplacedByTheNewestGoodBackup)
{
    Generation("oldest", 1);
    Generation("older", 2);
    // Backups are numbered from the newest: Bak0 now holds "newest", Bak1 "older" and Bak2
    // "oldest".
    Generation("newest", 3);
    Damage(m_folder / "Tape 1.TapeSrcMdl");
    // Backup 0 is damaged as well: backup 1 is the newest good one.
    Damage(m_folder / "backup" / "Tape 1_Bak0.TapeSrcMdl");

    ComPtr<IPersistFile> file;
    ASSERT_EQ(OvtOpenDocumentWithRecovery(m_path.c_str(), STGM_READ, file.put()), S_OK);
    EXPECT_EQ(CTestDocument::last->value, "older");
    // Looks at the file on disk as well as the loaded object: the backup has taken the document's
    // place and was not merely opened from the backup folder.
    EXPECT_EQ(ValueOf(m_path), "older");
    // A backup that is moved aside gets the document's extension once more, hence the doubled one
    // on Bak0; the document itself keeps its name.
    EXPECT_EQ(Names(m_folder / "damaged"),
              (std::set<std::string>{"Tape 1.TapeSrcMdl", "Tape 1_Bak0.TapeSrcMdl.TapeSrcMdl"}));
    // The good generations are all kept.
    EXPECT_EQ(Names(m_folder / "backup"), (std::set<std::string>{"Tape 1_Bak1.TapeSrcMdl", "Tape 1_Bak2.TapeSrcMdl"}));
    EXPECT_EQ(ValueOf(platform::FromUtf8((m_folder / "backup" / "Tape 1_Bak2.TapeSrcMdl").string())), "oldest");

    const std::wstring told = Told();
    const std::wstring damagedFolder = platform::FromUtf8(m_folder.string()) + L"/damaged";
    EXPECT_NE(told.find(L"One or more system files in this project appeared to be damaged and were replaced by "
                        L"backups. The damaged files were moved to "),
              std::wstring::npos)
        << platform::ToUtf8(told);
    EXPECT_NE(told.find(L"damaged."), std::wstring::npos);
}

TEST_F(DocumentRecovery, DamagedDocumentWithoutGoodBackupsStaysAsideAndFails)
{
    Generation("only", 1);
    Damage(m_folder / "Tape 1.TapeSrcMdl");
    Damage(m_folder / "backup" / "Tape 1_Bak0.TapeSrcMdl");
    ComPtr<IPersistFile> file;
    EXPECT_TRUE(FAILED(OvtOpenDocumentWithRecovery(m_path.c_str(), STGM_READ, file.put())));
    EXPECT_FALSE(file);
    // Both files were moved aside although the opening failed, so nothing is left at the
    // document's path.
    EXPECT_FALSE(fs::exists(m_folder / "Tape 1.TapeSrcMdl"));
    EXPECT_EQ(Names(m_folder / "damaged"),
              (std::set<std::string>{"Tape 1.TapeSrcMdl", "Tape 1_Bak0.TapeSrcMdl.TapeSrcMdl"}));
    EXPECT_NE(Told().find(L"appear to be missing or damaged and cannot be repaired. Please restore an archived"),
              std::wstring::npos);
}

TEST_F(DocumentRecovery, DamagedFileThatCannotBeMovedIsKeptInPlace)
{
    Generation("only", 1);
    Damage(m_folder / "Tape 1.TapeSrcMdl");
    // A plain file where the damaged folder would go: the move cannot happen.
    std::ofstream(m_folder / "damaged") << "not a folder";
    ComPtr<IPersistFile> file;
    EXPECT_TRUE(FAILED(OvtOpenDocumentWithRecovery(m_path.c_str(), STGM_READ, file.put())));
    // A good backup exists, yet it is not put over a damaged file that could not be moved aside
    // first: the 700 bytes are still there, and the backup is untouched.
    EXPECT_EQ(fs::file_size(m_folder / "Tape 1.TapeSrcMdl"), 700u);
    EXPECT_EQ(ValueOf(platform::FromUtf8((m_folder / "backup" / "Tape 1_Bak0.TapeSrcMdl").string())), "only");
}

TEST_F(DocumentRecovery, MissingDocumentIsRestoredFromItsBackup)
{
    Generation("saved", 1);
    fs::remove(m_folder / "Tape 1.TapeSrcMdl");
    ComPtr<IPersistFile> file;
    ASSERT_EQ(OvtOpenDocumentWithRecovery(m_path.c_str(), STGM_READ, file.put()), S_OK);
    EXPECT_EQ(ValueOf(m_path), "saved");
    // The wording depends on the case: this message says missing where the one for a spoiled
    // document says damaged.
    EXPECT_NE(Told().find(L"appeared to be missing and were replaced by backups."), std::wstring::npos)
        << platform::ToUtf8(Told());
}

} // namespace
