/*
 * Builds small directory trees on disk and scans them with CMediaFolder to check which files are
 * kept, which subfolders are walked and what is reported. A scan asks the progress object about
 * cancelling and shows it each wanted name, then keeps the files whose headers can be read, and
 * goes on to the subfolders. RecordingProgress keeps the shown texts and can cancel at a chosen
 * question, which lets a test stop the scan at a known point. A folder is scanned once: a repeated
 * scan does nothing unless the earlier one was cancelled.
 */
#include "scan_fixture.h"

#include <quaymark/media_folder.h>
#include <quaymark/source_info_reader.h>

#include <tovaline_testing/unprivileged.h>

#include <sys/stat.h>

using namespace Quaymark;
using quaymark_test::ScanRegistry;

namespace {

// Counts the files shown and cancels when asked to at a given file.
class RecordingProgress : public CTaskProgress {
public:
    explicit RecordingProgress(int cancelAtQuery = -1) : m_cancelAt(cancelAtQuery) {}
    int Wait(const std::wstring&, int) override { return WaitFinished; }
    void Begin(int, int, int) override {}
    void SetText(const std::wstring& text) override { texts.push_back(text); }
    void SetPosition(int) override {}
    void Finish() override {}
    // Questions are numbered from 0, and the one whose number equals m_cancelAt is answered true,
    // just that once. With 2 the third question cancels; the default -1 matches no count, so the
    // scan runs to its end.
    bool IsCancelled() override { return m_queries++ == m_cancelAt; }

    std::vector<std::wstring> texts;

private:
    int m_cancelAt;
    int m_queries = 0;
};

// Sorted, because the order in which a directory lists its entries is not fixed.
std::vector<std::wstring> Names(const CMediaFolder& folder)
{
    std::vector<std::wstring> names;
    for (const auto& file : folder.m_files)
        names.push_back(file->GetName());
    std::sort(names.begin(), names.end());
    return names;
}

class MediaFolderWalk : public ScanRegistry {};

// Four names in root match the types and the subfolders add one each, which makes six texts.
// broken.qfk is shown but has no frames, so root keeps three files. readpx has the right last
// letters but no dot. The directory looks_like.dpx is a subfolder in spite of its name, hence
// three subfolders.
TEST_F(MediaFolderWalk, KeepsReadableFilesOfTheTypesAndWalksSubfoldersAfterTheFiles)
{
    WriteDpx("root/a_0001.dpx");
    WriteDpx("root/.hidden_0001.DPX");
    WriteDpx("root/readpx");
    WriteFake("root/notes.txt", "frames=1\n");
    WriteFake("root/broken.qfk", "frames=0\n");
    WriteFake("root/clip.qfk", "frames=3\n");
    WriteDpx("root/sub/b_0001.dpx");
    WriteDpx("root/.hiddensub/c_0001.dpx");
    std::filesystem::create_directories(Path("root/looks_like.dpx"));

    CMediaFolder root(Wide(Path("root")), nullptr);
    RecordingProgress progress;
    ASSERT_EQ(root.Scan(true, &progress, {L"DPX", L"QFK"}), S_OK);
    EXPECT_TRUE(root.IsScanned());
    EXPECT_EQ(Names(root), (std::vector<std::wstring>{L".hidden_0001.DPX", L"a_0001.dpx", L"clip.qfk"}));
    ASSERT_EQ(root.m_subfolders.size(), 3u);
    std::size_t walkedFiles = 0;
    for (const auto& sub : root.m_subfolders) {
        EXPECT_TRUE(sub->IsScanned());
        EXPECT_EQ(sub->GetParent(), &root);
        walkedFiles += sub->m_files.size();
    }
    EXPECT_EQ(walkedFiles, 2u);
    // Every wanted name is shown, the rejected broken one included; a folder's files
    // all come before those of its subfolders.
    ASSERT_EQ(progress.texts.size(), 6u);
    EXPECT_TRUE(progress.texts[4] == L"b_0001.dpx" || progress.texts[4] == L"c_0001.dpx");
    EXPECT_EQ(root.m_files.front()->GetFullPath(), Wide(Path("root")) + L"/" + root.m_files.front()->GetName());
    // The files of other kinds are counted, a line for the folder.
    EXPECT_EQ(root.GetSkippedEntries(),
              std::vector<std::wstring>{L"Skipped 2 files in " + Wide(Path("root")) +
                                        L" of kinds the scan does not read: 1 without an extension, 1 \".txt\"."});

    // A second walk does nothing.
    EXPECT_EQ(root.Scan(true, &progress, {L"DPX"}), S_FALSE);
    // clip.qfk is still among the three, although the second call asked for DPX only: the new type
    // list has no effect on a scanned folder.
    EXPECT_EQ(root.m_files.size(), 3u);
}

TEST_F(MediaFolderWalk, AnR3DClipWithoutTheKitIsShownAndTheScanGoesOn)
{
    // The parser module's R3D kit is the shipped one: it opens no clip.
    WriteFake("red/A001_C002_0815XY_001.R3D", "not a clip\n");
    WriteDpx("red/a_0001.dpx");
    CMediaFolder root(Wide(Path("red")), nullptr);
    RecordingProgress progress;
    ASSERT_EQ(root.Scan(true, &progress, {L"DPX", L"R3D"}), S_OK);
    EXPECT_EQ(Names(root), (std::vector<std::wstring>{L"a_0001.dpx"}));
    std::sort(progress.texts.begin(), progress.texts.end());
    EXPECT_EQ(progress.texts, (std::vector<std::wstring>{L"A001_C002_0815XY_001.R3D", L"a_0001.dpx"}));
    CSourceFileInfo info;
    EXPECT_EQ(ReadSourceFileInfo(Wide(Path("red/A001_C002_0815XY_001.R3D")).c_str(), info), E_FAIL);
}

// An empty type list still walks down through every level. Scan(false) is the reverse: the files
// are taken, and subfolders are not even listed.
TEST_F(MediaFolderWalk, WithoutTypesNoFileIsTakenButSubfoldersAreWalked)
{
    WriteDpx("root/a_0001.dpx");
    WriteDpx("root/sub/deeper/b_0001.dpx");
    CMediaFolder root(Wide(Path("root")), nullptr);
    ASSERT_EQ(root.Scan(true, nullptr, {}), S_OK);
    EXPECT_TRUE(root.m_files.empty());
    ASSERT_EQ(root.m_subfolders.size(), 1u);
    ASSERT_EQ(root.m_subfolders.front()->m_subfolders.size(), 1u);
    EXPECT_TRUE(root.m_subfolders.front()->m_subfolders.front()->IsScanned());

    CMediaFolder flat(Wide(Path("root")), nullptr);
    ASSERT_EQ(flat.Scan(false, nullptr, {L"DPX"}), S_OK);
    EXPECT_EQ(flat.m_files.size(), 1u);
    EXPECT_TRUE(flat.m_subfolders.empty());
}

// Question 0 is for root's own file, 1 and 2 for the two in sub. Root has passed its file by then,
// yet the abort empties it too, so no half-walked tree is left and the next scan does not answer
// S_FALSE.
TEST_F(MediaFolderWalk, CancellingInASubfolderEmptiesEveryAncestor)
{
    WriteDpx("root/a_0001.dpx");
    WriteDpx("root/sub/b_0001.dpx");
    WriteDpx("root/sub/b_0002.dpx");
    CMediaFolder root(Wide(Path("root")), nullptr);
    RecordingProgress progress(2); // the second file of the subfolder
    EXPECT_EQ(root.Scan(true, &progress, {L"DPX"}), E_ABORT);
    EXPECT_FALSE(root.IsScanned());
    EXPECT_TRUE(root.m_files.empty());
    EXPECT_TRUE(root.m_subfolders.empty());
    // The next scan starts again from the beginning.
    ASSERT_EQ(root.Scan(true, nullptr, {L"DPX"}), S_OK);
    EXPECT_EQ(root.m_files.size(), 1u);
}

// A folder that cannot be listed fails its own scan and keeps the system's error text. A locked
// subfolder does not fail its parent: root answers S_OK, has no error of its own and names the
// subfolder in its unreadable list.
TEST_F(MediaFolderWalk, AnUnreadableOrMissingFolderIsReportedNotScanned)
{
    CMediaFolder missing(Wide(Path("nowhere")), nullptr);
    EXPECT_LT(missing.Scan(true, nullptr, {L"DPX"}), 0);
    EXPECT_FALSE(missing.IsScanned());
    EXPECT_EQ(missing.GetListingError(), L"No such file or directory");
    WriteDpx("file.dpx");
    CMediaFolder file(Wide(Path("file.dpx")), nullptr);
    EXPECT_LT(file.Scan(true, nullptr, {L"DPX"}), 0);
    EXPECT_EQ(file.GetListingError(), L"Not a directory");

    WriteDpx("root/a_0001.dpx");
    WriteDpx("root/locked/b_0001.dpx");
    // Permission bits do not stop the superuser, so the locked folder is scanned without
    // privileges. Its mode is restored right after the scan and before the ASSERT, which could
    // otherwise return early and leave a directory that cannot be cleared away.
    tovaline_test::RunUnprivileged(m_dir.parent_path(), [&] {
        ::chmod(Path("root/locked").c_str(), 0);
        CMediaFolder root(Wide(Path("root")), nullptr);
        RecordingProgress progress;
        EXPECT_EQ(root.Scan(true, &progress, {L"DPX"}), S_OK);
        ::chmod(Path("root/locked").c_str(), 0755);
        EXPECT_EQ(root.m_files.size(), 1u);
        ASSERT_EQ(root.GetUnreadableFolders().size(), 1u);
        EXPECT_EQ(root.GetUnreadableFolders().front(), Wide(Path("root")) + L"/locked");
        EXPECT_FALSE(root.m_subfolders.front()->IsScanned());
        EXPECT_EQ(root.m_subfolders.front()->GetListingError(), L"Permission denied");
        EXPECT_EQ(progress.texts.back(),
                  L"Cannot read the folder " + root.GetUnreadableFolders().front() + L": Permission denied");
        EXPECT_TRUE(root.GetListingError().empty());
    });
}

TEST_F(MediaFolderWalk, ALinkBackToAnAncestorIsNotFollowedInALoop)
{
    WriteDpx("root/sub/a_0001.dpx");
    std::filesystem::create_directory_symlink(Path("root"), Path("root/sub/back"));
    CMediaFolder root(Wide(Path("root")), nullptr);
    ASSERT_EQ(root.Scan(true, nullptr, {L"DPX"}), S_OK);
    ASSERT_EQ(root.m_subfolders.size(), 1u);
    const auto& sub = *root.m_subfolders.front();
    EXPECT_EQ(sub.m_files.size(), 1u);
    // The link back to root is left out altogether, not listed as an empty subfolder.
    EXPECT_TRUE(sub.m_subfolders.empty());
}

TEST_F(MediaFolderWalk, ALinkCountsAsWhatItPointsAtAndADanglingOneIsDropped)
{
    WriteDpx("elsewhere/reel/b_0001.dpx");
    WriteDpx("elsewhere/c_0001.dpx");
    WriteDpx("root/a_0001.dpx");
    std::filesystem::create_directory_symlink(Path("elsewhere/reel"), Path("root/linked_reel"));
    std::filesystem::create_symlink(Path("elsewhere/c_0001.dpx"), Path("root/c_0001.dpx"));
    std::filesystem::create_symlink(Path("elsewhere/gone_0001.dpx"), Path("root/gone_0001.dpx"));
    CMediaFolder root(Wide(Path("root")), nullptr);
    ASSERT_EQ(root.Scan(true, nullptr, {L"DPX"}), S_OK);
    EXPECT_EQ(Names(root), (std::vector<std::wstring>{L"a_0001.dpx", L"c_0001.dpx"}));
    ASSERT_EQ(root.m_subfolders.size(), 1u);
    // The subfolder keeps the path of the link, not that of the directory it points at.
    EXPECT_EQ(root.m_subfolders.front()->GetPath(), Wide(Path("root")) + L"/linked_reel");
    EXPECT_EQ(Names(*root.m_subfolders.front()), std::vector<std::wstring>{L"b_0001.dpx"});
}

TEST_F(MediaFolderWalk, HeadersReadTogetherKeepTheListingsOrderAndEachFilesOwnRecord)
{
    // More files than reading threads, a broken one among every few, each readable
    // one with a frame count of its own, so that a record handed to the wrong file
    // or a file out of place shows.
    constexpr int kFiles = 240;
    // The condition i % 40 == 1 picks 1, 41, 81, 121, 161 and 201. None of them leaves 3 when
    // divided by 7, so every file in sub is readable. Names repeat across the folders but counts
    // differ: clip_41.qfk has 42 frames in root and 43 in sub.
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "clip_" + std::to_string(i) + ".qfk";
        WriteFake("root/" + name, i % 7 == 3 ? "frames=0\n" : "frames=" + std::to_string(i + 1) + "\n");
        if (i % 40 == 1)
            WriteFake("root/sub/" + name, "frames=" + std::to_string(i + 2) + "\n");
    }
    // Gets the number back from the name: stoi stops at the dot, so clip_41.qfk gives 41, and
    // extra adds the folder's own offset.
    const auto frames = [](const std::wstring& name, int extra) {
        const std::size_t underscore = name.find(L'_');
        return std::stoi(name.substr(underscore + 1)) + extra;
    };
    std::vector<std::vector<std::wstring>> scans;
    for (int round = 0; round < 2; ++round) {
        CMediaFolder root(Wide(Path("root")), nullptr);
        RecordingProgress progress;
        ASSERT_EQ(root.Scan(true, &progress, {L"QFK"}), S_OK);
        // The progress shows the names in listing order: the kept files are those
        // names less the broken ones, in the same order.
        std::vector<std::wstring> listed;
        for (const std::wstring& text : progress.texts)
            if (frames(text, 0) % 7 != 3)
                listed.push_back(text);
        std::vector<std::wstring> kept;
        for (const auto& file : root.m_files) {
            kept.push_back(file->GetName());
            EXPECT_EQ(file->GetSourceFileInfo()->m_nFrameCount, frames(file->GetName(), 1)) << file->GetName();
        }
        ASSERT_EQ(root.m_subfolders.size(), 1u);
        for (const auto& file : root.m_subfolders.front()->m_files) {
            kept.push_back(file->GetName());
            EXPECT_EQ(file->GetSourceFileInfo()->m_nFrameCount, frames(file->GetName(), 2)) << file->GetName();
        }
        EXPECT_EQ(kept, listed);
        // The broken files are 3, 10 and so on to 234, 34 in all, so 206 stay. The quotient 240 /
        // 7 also rounds down to 34, but not every kFiles fits: with 242, clip_241.qfk is broken
        // too, while 242 / 7 is still 34.
        EXPECT_EQ(root.m_files.size(), static_cast<std::size_t>(kFiles - kFiles / 7));
        scans.push_back(kept);
    }
    EXPECT_EQ(scans[0], scans[1]);
}

// Questions 0 to 63 go to the 64 files, so number 64 is the first one after the walk. Files
// already collected are dropped as well, and the folder can be scanned again in full.
TEST_F(MediaFolderWalk, CancellingWhileTheLastHeadersAreReadLeavesTheFolderUnscanned)
{
    for (int i = 0; i < 64; ++i)
        WriteDpx("root/a_" + std::to_string(1000 + i) + ".dpx");
    CMediaFolder root(Wide(Path("root")), nullptr);
    // The walk asks once for every file; the next question comes while the headers are read.
    RecordingProgress progress(64);
    EXPECT_EQ(root.Scan(true, &progress, {L"DPX"}), E_ABORT);
    EXPECT_FALSE(root.IsScanned());
    EXPECT_TRUE(root.m_files.empty());
    ASSERT_EQ(root.Scan(true, nullptr, {L"DPX"}), S_OK);
    EXPECT_EQ(root.m_files.size(), 64u);
}

// The extension must follow a dot that is not the first character, and the whole of it is
// compared. An empty type matches nothing.
TEST(FileTypes, ATypeMatchesTheExtensionIgnoringCase)
{
    EXPECT_TRUE(FileNameHasType(L"a.dpx", L"DPX"));
    EXPECT_TRUE(FileNameHasType(L"A.DPX", L"DPX"));
    EXPECT_FALSE(FileNameHasType(L"readpx", L"DPX"));
    EXPECT_FALSE(FileNameHasType(L"dpx", L"DPX"));
    EXPECT_FALSE(FileNameHasType(L"a.dpx", L""));
    // A hidden file's name, as ".hidden" is: no extension.
    EXPECT_FALSE(FileNameHasType(L".dpx", L"DPX"));
    EXPECT_TRUE(FileNameHasType(L"..dpx", L"DPX"));
}

TEST(MediaFolderInterface, TheTwoKeptOperationsAreNotImplemented)
{
    CMediaFolder folder(L"/x/", nullptr);
    QZFolder& face = folder;
    EXPECT_EQ(face.GetFolderOption(nullptr), E_NOTIMPL);
    EXPECT_EQ(face.SetFolderOption(nullptr), E_NOTIMPL);
    std::wstring path;
    // A folder path that ends in a slash gets no second one. A backslash is an ordinary character
    // in a name here, so it neither replaces the slash nor is removed.
    folder.GetFilePath(L"a.dpx", path);
    EXPECT_EQ(path, L"/x/a.dpx");
    CMediaFolder card(L"/Card\\A001", nullptr);
    card.GetFilePath(L"\\a.dpx", path);
    EXPECT_EQ(path, L"/Card\\A001/\\a.dpx");
}

} // namespace
