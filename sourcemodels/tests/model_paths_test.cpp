// Source-model folders and file names.
#include "project_manager_double.h"

#include <ovt/model_paths.h>
#include <ovt/server.h>

#include <platform/text.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The base fixture supplies the temporary project (`Project()`, `m_project`), the folder around it
// (`m_folder`) and the manager double that answers which project is current.
class ModelPaths : public ovt_test::ProjectTest {
protected:
    // This must match the identifier the manager double gives the current project. The first
    // project in `m_manager.others` gets the same text with a 2 in its first group.
    std::wstring CurrentId() const { return L"{00000001-0000-0000-0000-000000000000}"; }
};

TEST_F(ModelPaths, FoldersAndFilesFollowTheLayout)
{
    wchar_t path[260];
    ASSERT_EQ(OvtGetSourceModelDirPath(path, 260, nullptr, FALSE), S_OK);
    EXPECT_EQ(std::wstring(path), Project() + L"/system/sourcemodels");
    // With FALSE as the last argument the path is only worked out. Nothing may appear on disk, not
    // even the outer folder.
    EXPECT_FALSE(fs::exists(m_project / "system"));

    // Without the folders, create makes them.
    fs::create_directories(m_project / "system");
    // TRUE creates the missing folders down to the one named by the project identifier, but not
    // the model file. The extension follows from the class identifier, not from the name.
    ASSERT_EQ(OvtGetSourceModelFilePath(path, 260, nullptr, L"Tape 1", CLSID_OvtTapeSourceModel, TRUE), S_OK);
    EXPECT_EQ(std::wstring(path), Project() + L"/system/sourcemodels/" + CurrentId() + L"/Tape 1.TapeSrcMdl");
    EXPECT_TRUE(fs::is_directory(m_project / "system" / "sourcemodels" / platform::ToUtf8(CurrentId())));

    ASSERT_EQ(OvtGetSourceModelFilePath(path, 260, nullptr, L"File", CLSID_OvtStdSourceModel, FALSE), S_OK);
    EXPECT_EQ(fs::path(path).filename(), "File.StdSrcMdl");
    ASSERT_EQ(OvtGetSourceModelFilePath(path, 260, nullptr, L"Other", GUID_NULL, FALSE), S_OK);
    EXPECT_EQ(fs::path(path).filename(), "Other") << "an unknown class has no extension";

    // Another project's link gives its folder and id.
    m_manager.others.push_back(platform::FromUtf8((m_folder / "Second").string()));
    // The link stands in for the null used above, so both the folder and the identifier in the
    // result must change. The manager that made the link also frees it, once the path has been
    // compared.
    tagKQProjectLinkStruct* link = m_manager.NewLink(m_manager.others.back());
    ASSERT_EQ(OvtGetSourceModelFilePath(path, 260, link, L"T", CLSID_OvtTapeSourceModel, FALSE), S_OK);
    EXPECT_EQ(std::wstring(path),
              m_manager.others.back() + L"/system/sourcemodels/{00000002-0000-0000-0000-000000000000}/T.TapeSrcMdl");
    m_manager.FreeProjectLink(link);
}

TEST_F(ModelPaths, CapacitiesAreCheckedBeforeWriting)
{
    const std::wstring folder = Project() + L"/system/sourcemodels";
    // "Tape 1" and ".StdSrcMdl": 6 and 10 characters.
    const ULONG dirNeed = static_cast<ULONG>(Project().size() + 8 + 19);
    // The capacity demanded is larger than the text. With a 38-character identifier, the path and
    // its terminator take the folder's length plus 57, while this sum gives the folder's length
    // plus 65. The rows therefore pin the bound that the functions check, and a change to that
    // bound must be repeated here.
    const ULONG fileNeed = static_cast<ULONG>(10 + folder.size() + CurrentId().size() + 6 + 10 + 1);
    const ULONG backupNeed = static_cast<ULONG>(17 + folder.size() + CurrentId().size() + 6 + 10 + 12);
    struct Row {
        const char* what;
        ULONG capacity;
        HRESULT expected;
        int which;
    } rows[] = {
        {"folder, exact", dirNeed, S_OK, 0},    {"folder, one short", dirNeed - 1, E_FAIL, 0},
        {"file, exact", fileNeed, S_OK, 1},     {"file, one short", fileNeed - 1, E_FAIL, 1},
        {"backup, exact", backupNeed, S_OK, 2}, {"backup, one short", backupNeed - 1, E_FAIL, 2},
    };
    for (const Row& row : rows) {
        // The buffer is exactly as large as the capacity passed, and filled with x, so an empty
        // string found after a failure must have been written by the call.
        std::vector<wchar_t> buffer(row.capacity, L'x');
        HRESULT hr = E_UNEXPECTED;
        if (row.which == 0)
            hr = OvtGetSourceModelDirPath(buffer.data(), row.capacity, nullptr, FALSE);
        else if (row.which == 1)
            hr = OvtGetSourceModelFilePath(buffer.data(), row.capacity, nullptr, L"Tape 1", CLSID_OvtStdSourceModel,
                                           FALSE);
        else
            hr = OvtGetSourceModelBackupPath(buffer.data(), row.capacity, nullptr, L"Tape 1", CLSID_OvtStdSourceModel);
        EXPECT_EQ(hr, row.expected) << row.what;
        if (FAILED(hr)) {
            // A refused call leaves an empty string, never part of a path.
            EXPECT_EQ(buffer[0], L'\0') << row.what;
        }
    }
    EXPECT_EQ(OvtGetSourceModelDirPath(nullptr, 260, nullptr, FALSE), E_INVALIDARG);
    wchar_t path[260];
    EXPECT_EQ(OvtGetSourceModelFilePath(path, 260, nullptr, nullptr, CLSID_OvtStdSourceModel, FALSE), E_INVALIDARG);
    // Emptying the current project comes last because the calls before it depend on that project.
    m_manager.current.clear();
    EXPECT_TRUE(FAILED(OvtGetSourceModelDirPath(path, 260, nullptr, FALSE))) << "no current project";
    // The array has no initial value, so the terminator must come from a call.
    EXPECT_EQ(path[0], L'\0');
}

TEST_F(ModelPaths, BackupsOfAModelAreDeleted)
{
    wchar_t path[260];
    const fs::path backups = m_project / "system" / "sourcemodels" / platform::ToUtf8(CurrentId()) / "backup";
    fs::create_directories(backups);
    // The gaps between 0, 3 and 6 matter: a deletion that stopped at the first missing number
    // would leave 3 and 6 behind.
    for (int n : {0, 3, 6})
        std::ofstream(backups / ("Tape 1_Bak" + std::to_string(n) + ".TapeSrcMdl")) << "x";
    std::ofstream(backups / "Tape 2_Bak0.TapeSrcMdl") << "x";
    // Asking for the path is not a plain query: it also deletes the model's existing backups, then
    // returns the name with number 0.
    ASSERT_EQ(OvtGetSourceModelBackupPath(path, 260, nullptr, L"Tape 1", CLSID_OvtTapeSourceModel), S_OK);
    EXPECT_EQ(fs::path(path).filename(), "Tape 1_Bak0.TapeSrcMdl");
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1) << "only Tape 2's is left";
    ASSERT_EQ(OvtGetSourceModelBackupPath(path, 260, nullptr, L"Tape 1", CLSID_OvtTapeSourceModel), S_OK)
        << "nothing to delete is no error";
}

TEST_F(ModelPaths, ReservedNamesIgnoreCase)
{
    // The result is compared by address, so the function must return the shared constant itself
    // and not a copy of it.
    for (const wchar_t* name : {L"file", L"FILE", L"File"})
        EXPECT_EQ(OvtReservedModelId(name), &OVT_FILE_MODEL_ID);
    EXPECT_EQ(OvtReservedModelId(L"filestills"), &OVT_FILESTILLS_MODEL_ID);
    EXPECT_EQ(OvtReservedModelId(L"CACHE"), &OVT_CACHE_MODEL_ID);
    // The whole name has to match; starting with a reserved name is not enough.
    EXPECT_EQ(OvtReservedModelId(L"Files"), nullptr);
    EXPECT_EQ(OvtReservedModelId(nullptr), nullptr);
}

} // namespace
