// Opening, creating, saving, compacting and backing up documents through a
// small document class of the test's own.
#include "test_document.h"

#include <ovt/compound_files.h>

#include <platform/storage.h>
#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

using ovt_test::CLSID_TestDocument;
using ovt_test::CTestDocument;
using ovt_test::ValueOf;

// A global, so it is constructed before any test runs and the class can be created by its CLSID.
CCfxClassFactory g_testDocumentFactory(&CTestDocument::Create, &CLSID_TestDocument);

// Gives each test a new temporary folder and clears up what a test may leave behind, including the
// disk space check, which is shared by the whole process.
class CompoundFiles : public ::testing::Test {
protected:
    void SetUp() override { folder = tovaline_test::MakeTempFolder("compound_files"); }
    void TearDown() override
    {
        // Without this reset, the refusing check set by one test would make later tests fail to
        // create their documents.
        OvtSetDiskSpaceCheck(nullptr);
        std::error_code ignored;
        // Owner rights are given back first, because a folder without them could not be emptied.
        // Most tests have no backup folder, so errors go into a code that is ignored, not into an
        // exception.
        fs::permissions(folder / "backup", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }
    std::wstring At(const std::string& name) const { return platform::FromUtf8((folder / name).string()); }
    fs::path folder;
};

// Stands in for the disk space check: it refuses every request and also verifies the amount asked
// for, 0x500000 bytes or 5 MiB.
HRESULT NoSpace(const wchar_t*, BOOL, ULONG required)
{
    EXPECT_EQ(required, 0x500000u);
    return STG_E_MEDIUMFULL;
}


TEST_F(CompoundFiles, MissingDocumentIsCreatedThenOpenedAndSaved)
{
    const std::wstring path = At("Tape 1.TapeSrcMdl");
    platform::ComPtr<IPersistFile> file;
    // S_FALSE reports a document that was newly made, S_OK one that already existed; both are
    // successes, so the exact code has to be compared.
    ASSERT_EQ(KQOpenOrCreateCompoundFile(path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile,
                                         reinterpret_cast<void**>(file.put())),
              S_FALSE);
    EXPECT_EQ(ValueOf(path), "new");
    CTestDocument::last->value = "changed";
    // With no name given, the document is saved to the file it was opened from.
    EXPECT_EQ(KQSaveCompoundFile(file.get(), nullptr, TRUE), S_OK);
    // The first object is let go before the file is opened again, so the value read next has to
    // come from disk.
    file.reset();

    ASSERT_EQ(KQOpenOrCreateCompoundFile(path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile,
                                         reinterpret_cast<void**>(file.put())),
              S_OK);
    EXPECT_EQ(CTestDocument::last->value, "changed");
    // Saving under another name writes there and leaves the first file alone.
    CTestDocument::last->value = "copy";
    EXPECT_EQ(KQSaveCompoundFile(file.get(), At("other.TapeSrcMdl").c_str(), FALSE), S_OK);
    EXPECT_EQ(ValueOf(At("other.TapeSrcMdl")), "copy");
    EXPECT_EQ(ValueOf(path), "changed");

    void* none = nullptr;
    // A missing path or a missing document is refused as a bad argument.
    EXPECT_EQ(KQOpenOrCreateCompoundFile(nullptr, 0, CLSID_TestDocument, IID_IPersistFile, &none), E_INVALIDARG);
    EXPECT_EQ(KQSaveCompoundFile(nullptr, path.c_str(), TRUE), E_INVALIDARG);
}

TEST_F(CompoundFiles, LowDiskSpaceRefusesWithoutMakingAFile)
{
    OvtSetDiskSpaceCheck(&NoSpace);
    const std::wstring path = At("full.StdSrcMdl");
    // A value that is not null, to show that the failing call clears the output pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(KQOpenOrCreateCompoundFile(path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile, &out),
              STG_E_MEDIUMFULL);
    EXPECT_EQ(out, nullptr);
    // The space check has to come before the file is created, or an empty document would be left
    // behind.
    EXPECT_FALSE(fs::exists(folder / "full.StdSrcMdl"));
}

TEST_F(CompoundFiles, GarbageAndTruncatedFilesFailToOpenAndStayAsTheyWere)
{
    const std::string garbage(700, 'x');
    std::ofstream(folder / "garbage.StdSrcMdl", std::ios::binary) << garbage;
    // The first 600 bytes of a real document.
    const std::wstring whole = At("whole.StdSrcMdl");
    void* out = nullptr;
    ASSERT_EQ(KQOpenOrCreateCompoundFile(whole.c_str(), 0, CLSID_TestDocument, IID_IPersistFile, &out), S_FALSE);
    // Released before the bytes are read, so that the document no longer holds the file.
    static_cast<IUnknown*>(out)->Release();
    std::ifstream in(folder / "whole.StdSrcMdl", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure that 600 bytes really are a truncated copy and not the whole document.
    ASSERT_GT(bytes.size(), 600u);
    std::ofstream(folder / "short.StdSrcMdl", std::ios::binary) << bytes.substr(0, 600);

    for (const char* name : {"garbage.StdSrcMdl", "short.StdSrcMdl"}) {
        SCOPED_TRACE(name);
        // The size is compared afterwards, because open-or-create must not treat a damaged file as
        // a missing one and write a new document over it.
        const auto before = fs::file_size(folder / name);
        out = reinterpret_cast<void*>(1);
        EXPECT_TRUE(
            FAILED(KQOpenOrCreateCompoundFile(At(name).c_str(), 0, CLSID_TestDocument, IID_IPersistFile, &out)));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(fs::file_size(folder / name), before);
    }
}

TEST_F(CompoundFiles, BackupsRollThroughSevenGenerationsAndSkipUnchangedFiles)
{
    const std::wstring path = At("Tape 1.TapeSrcMdl");
    platform::ComPtr<IPersistFile> file;
    ASSERT_EQ(KQOpenOrCreateCompoundFile(path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile,
                                         reinterpret_cast<void**>(file.put())),
              S_FALSE);
    // The file times are set by hand from this base, one second further with each change, so that
    // the backup sees a newer file each time.
    const auto start = fs::last_write_time(folder / "Tape 1.TapeSrcMdl");
    // Eight changes for seven places, so that the oldest generation has to drop out.
    for (int change = 0; change < 8; ++change) {
        CTestDocument::last->value = "generation " + std::to_string(change);
        ASSERT_EQ(KQSaveCompoundFile(file.get(), nullptr, TRUE), S_OK);
        // Saves quicker than the clock's tick still count as changes.
        fs::last_write_time(folder / "Tape 1.TapeSrcMdl", start + std::chrono::seconds(change + 1));
        BOOL backedUp = FALSE;
        // With no path given, the file's name is taken from the document object. The second call
        // does it the other way round, with a path and no object.
        EXPECT_EQ(KQBackupFile(nullptr, file.get(), &backedUp), S_OK);
        EXPECT_TRUE(backedUp);
        // Unchanged since the last backup: nothing is copied.
        EXPECT_EQ(KQBackupFile(path.c_str(), nullptr, &backedUp), S_OK);
        EXPECT_FALSE(backedUp);
    }
    // The folder's order of entries is not defined, so the names are collected in a sorted set
    // before they are compared.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "backup"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"Tape 1_Bak0.TapeSrcMdl", "Tape 1_Bak1.TapeSrcMdl", "Tape 1_Bak2.TapeSrcMdl",
                                     "Tape 1_Bak3.TapeSrcMdl", "Tape 1_Bak4.TapeSrcMdl", "Tape 1_Bak5.TapeSrcMdl",
                                     "Tape 1_Bak6.TapeSrcMdl"}));
    // Bak0 is the newest. It holds generation 7, Bak6 holds generation 1, and generation 0 has
    // been pushed out.
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(ValueOf(At("backup/Tape 1_Bak" + std::to_string(n) + ".TapeSrcMdl")),
                  "generation " + std::to_string(7 - n));

    BOOL backedUp = TRUE;
    // With neither a path nor a document there is no file to back up, which is a failure. A
    // missing result flag is a bad argument.
    EXPECT_EQ(KQBackupFile(nullptr, nullptr, &backedUp), E_FAIL);
    EXPECT_EQ(KQBackupFile(path.c_str(), nullptr, nullptr), E_INVALIDARG);
    // A file that is no compound file has no backup.
    std::ofstream(folder / "plain.TapeSrcMdl") << "text";
    // Having nothing to back up is reported as S_FALSE, and the flag, left TRUE above, must be
    // written as FALSE.
    EXPECT_EQ(KQBackupFile(At("plain.TapeSrcMdl").c_str(), nullptr, &backedUp), S_FALSE);
    EXPECT_FALSE(backedUp);
}

TEST_F(CompoundFiles, PlainFileNamedLikeTheBackupFolderIsKept)
{
    const std::wstring path = At("doc.StdSrcMdl");
    void* out = nullptr;
    ASSERT_EQ(KQOpenOrCreateCompoundFile(path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile, &out), S_FALSE);
    static_cast<IUnknown*>(out)->Release();
    // Takes the name the backup folder needs, so the folder cannot be made. The backup then has to
    // give up with S_FALSE and leave the user's file alone.
    std::ofstream(folder / "backup") << "someone's notes";
    BOOL backedUp = TRUE;
    EXPECT_EQ(KQBackupFile(path.c_str(), nullptr, &backedUp), S_FALSE);
    EXPECT_FALSE(backedUp);
    std::ifstream in(folder / "backup");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "someone's notes");
}

TEST_F(CompoundFiles, CompactionRewritesTheDocumentAndClearsItsFlag)
{
    const std::wstring path = At("doc.StdSrcMdl");
    platform::ComPtr<IPersistFile> file;
    ASSERT_EQ(KQOpenOrCreateCompoundFile(path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile,
                                         reinterpret_cast<void**>(file.put())),
              S_FALSE);
    // The pointer stays in use for the whole test, which holds the document through its file
    // interface. Compaction works on this same object and does not replace it.
    CTestDocument* document = CTestDocument::last;
    // With FALSE the call just asks about the flag; with TRUE it also removes it. S_OK means
    // flagged, S_FALSE not flagged.
    EXPECT_EQ(KQIsFileFlaggedForCompression(path.c_str(), FALSE), S_FALSE);
    ASSERT_EQ(KQFlagFileForCompression(path.c_str()), S_OK);
    EXPECT_EQ(KQIsFileFlaggedForCompression(path.c_str(), FALSE), S_OK);

    // A dirty document is compacted only when it may be saved first.
    document->value = "dirty";
    document->dirty = true;
    // The refusal must not touch the file, which still holds "new" and not the unsaved value.
    EXPECT_EQ(KQDefragCompoundFileObj(file.get(), FALSE, 0), E_FAIL);
    EXPECT_EQ(ValueOf(path), "new");
    EXPECT_EQ(KQDefragCompoundFileObj(file.get(), TRUE, 0), S_OK);
    EXPECT_EQ(ValueOf(path), "dirty");
    // The old file is set aside under this name during the work and must be gone after a success.
    EXPECT_FALSE(fs::exists(folder / "doc.StdSrcMdl_Bak"));
    EXPECT_EQ(KQIsFileFlaggedForCompression(path.c_str(), FALSE), S_FALSE);

    // A failed compaction puts the document back under its name and keeps the flag.
    ASSERT_EQ(KQFlagFileForCompression(path.c_str()), S_OK);
    // The document is clean by now, so the failure comes from the rewriting itself and not from
    // saving it beforehand. The earlier content, "dirty", must be back under the original name.
    document->failSaves = true;
    EXPECT_EQ(KQDefragCompoundFileObj(file.get(), FALSE, 0), STG_E_CANTSAVE);
    EXPECT_EQ(ValueOf(path), "dirty");
    EXPECT_FALSE(fs::exists(folder / "doc.StdSrcMdl_Bak"));
    EXPECT_EQ(KQIsFileFlaggedForCompression(path.c_str(), FALSE), S_OK);

    // The flag is a file of its own: a link laid under its name is replaced, never opened.
    EXPECT_EQ(KQIsFileFlaggedForCompression(path.c_str(), TRUE), S_OK);
    const fs::path sentinel = folder / "sentinel";
    std::ofstream(sentinel) << "keep";
    const fs::path flag = folder / "doc.StdSrcMdl.ToCmprs";
    // The name is free at this point, because the query with TRUE just above removed the flag
    // file; otherwise the link could not be created.
    fs::create_symlink(sentinel, flag);
    ASSERT_EQ(KQFlagFileForCompression(path.c_str()), S_OK);
    // symlink_status looks at the entry itself and does not follow it, so a link still in place
    // would fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(flag)));
    EXPECT_EQ(fs::file_size(flag), 0u);
    // The four bytes of "keep" show that nothing was written through the link to its target.
    EXPECT_EQ(fs::file_size(sentinel), 4u);

    EXPECT_EQ(KQDefragCompoundFileObj(nullptr, TRUE, 0), E_POINTER);
    EXPECT_EQ(KQFlagFileForCompression(nullptr), E_POINTER);
    EXPECT_EQ(KQIsFileFlaggedForCompression(nullptr, TRUE), E_POINTER);
}

TEST_F(CompoundFiles, ReadOnlyFlagFileIsRemovedOnRequest)
{
    const std::wstring path = At("doc.StdSrcMdl");
    // The document itself was never created: setting a flag needs its name, not the file.
    ASSERT_EQ(KQFlagFileForCompression(path.c_str()), S_OK);
    // Removing the flag has to cope with a file that its owner may not write to.
    fs::permissions(folder / "doc.StdSrcMdl.ToCmprs", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(KQIsFileFlaggedForCompression(path.c_str(), TRUE), S_OK);
    EXPECT_FALSE(fs::exists(folder / "doc.StdSrcMdl.ToCmprs"));
    // The second query finds no flag, which confirms that the first one removed it and did not
    // just report it.
    EXPECT_EQ(KQIsFileFlaggedForCompression(path.c_str(), TRUE), S_FALSE);
}

} // namespace
