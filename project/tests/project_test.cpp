// The project: folders, a scan on its worker thread with its progress texts, the
// grouping keys of the merge options, stereo pairs from stream identifiers, clips
// made by hand, and the tasks that belong to one project.
#include <quaymark/task_manager.h>

#include "project_fixture.h"

#include <platform/sync.h>

#include <boost/make_shared.hpp>

namespace quaymark_test {
namespace {

TEST_F(ProjectTest, FoldersAreKeptByExactPath)
{
    ProjectPtr project = NewProject();
    // A fresh project counts as unmodified. The flag is read again after one refused and two
    // accepted adds, so it must be set by then.
    EXPECT_FALSE(project->IsModified());
    EXPECT_TRUE(project->AddFolder(L"/media/Reel"));
    EXPECT_FALSE(project->AddFolder(L"/media/Reel"));
    EXPECT_TRUE(project->AddFolder(L"/media/reel"));
    EXPECT_TRUE(project->IsModified());

    // A folder object the project never held, with a held path, removes that folder.
    boost::shared_ptr<QZFolder> stranger(new CMediaFolder(L"/media/Reel", nullptr));
    // Removal goes by path, not by object identity. The second call finds no such path any more
    // and answers false.
    EXPECT_TRUE(project->RemoveFolder(stranger));
    EXPECT_FALSE(project->RemoveFolder(stranger));
    std::list<boost::shared_ptr<QZFolder>> folders;
    project->GetFolders(folders);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders.front()->GetPath(), L"/media/reel");
    // New drops the folders and clears the modified flag as well.
    project->New();
    EXPECT_FALSE(project->IsModified());
    // The list still holds /media/reel from the earlier call, so finding it empty shows that
    // GetFolders replaces the contents instead of appending.
    project->GetFolders(folders);
    EXPECT_TRUE(folders.empty());
}

TEST_F(ProjectTest, ScanRunsOnItsWorkerWithItsProgressTexts)
{
    WriteMedia();
    ProjectPtr project = NewProject();
    project->AddFolder(Wide(Path("media")));
    WaitingProgress progress;
    std::list<CFileInfo> infos;
    // Result, texts and infos are read as soon as Scan returns, so with this progress object the
    // call must not come back before the worker has finished.
    project->Scan(options, &infos, &progress);
    EXPECT_EQ(project->GetScanResult(), S_OK);
    EXPECT_EQ(progress.title_, L"Scanning");
    // The scan must do its work on another thread than the one that waits for it.
    EXPECT_NE(progress.workThread, progress.waitThread);
    const auto& texts = progress.texts;
    // Checked with ASSERT because size() - 2 is unsigned and would wrap round for a shorter list.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], L"Populating groups...");
    EXPECT_EQ(texts.back(), L"Consolidating groups...");
    EXPECT_EQ(infos.size(), 6u); // five frames and one movie
    // Each entry is a clip name and its frame count, in no particular order. The clip named right
    // is single here because media is scanned alone; once the folder other is scanned too, it goes
    // into a stereo pair and leaves this list.
    EXPECT_EQ(GroupNames(*project), (std::multiset<std::wstring>{L"a:3", L"b:2", L"right:10"}));
}

TEST_F(ProjectTest, ScanWithoutFoldersOrProgressCreatesNothing)
{
    ProjectPtr project = NewProject();
    WaitingProgress progress;
    project->Scan(options, &progress);
    // With no folders the two grouping steps still run and report, and no folder text comes before
    // them.
    EXPECT_EQ(progress.texts, (std::vector<std::wstring>{L"Populating groups...", L"Consolidating groups..."}));
    // A null progress is allowed, and the scan still leaves the group table empty.
    project->Scan(options, nullptr);
    EXPECT_TRUE(project->GetGroupTable().empty());
}

// Four folders hold clips: three below media, and other. The options fold them step by step: one
// key for each, then one for each folder that was added, then the single project root key.
TEST_F(ProjectTest, MergeOptionsKeyTheClips)
{
    const std::wstring media = Wide(Path("media"));
    const std::wstring other = Wide(Path("other"));
    const struct {
        std::int32_t merge;
        // A vector, so the order of the keys in the group table is checked along with their text.
        std::vector<std::wstring> keys;
    } cases[] = {
        // Subfolders are joined to their folder with a slash, as the folder walk names them.
        {ScanOptions::MERGE_NONE, {media + L"/reelA", media + L"/reelB", media + L"/stereo", other}},
        {ScanOptions::MERGE_ACROSS, {media, other}},
        {ScanOptions::MERGE_ALL, {CProject::k_ProjectRootKey}},
    };
    for (const auto& c : cases) {
        // Each option gets a project of its own, so no key of an earlier scan can remain in the
        // table.
        ProjectPtr project = ScannedProject(c.merge);
        EXPECT_EQ(Keys(*project), c.keys) << c.merge;
    }
}

TEST_F(ProjectTest, StreamIdentifiersPairAsStereoWithLeftFromTheEye)
{
    ProjectPtr project = ScannedProject(ScanOptions::MERGE_NONE);
    std::list<StereoGroupPtr> pairs;
    project->GetStereoGroups(pairs);
    // Asserted before front() is called, which is undefined on an empty list.
    ASSERT_EQ(pairs.size(), 1u);
    QZFileGroupPtr left, right;
    ASSERT_TRUE(pairs.front()->GetEyes(left, right));
    EXPECT_EQ(left->GetName(), L"left");
    EXPECT_EQ(right->GetName(), L"right");
    std::wstring eye;
    left->GetPropertyValueAs(QZPropertyDictionary::wsEye, eye);
    EXPECT_EQ(eye, L"L");
    // Both halves of the pair leave the list of single clips, and come back when it is dissolved.
    EXPECT_EQ(GroupNames(*project), (std::multiset<std::wstring>{L"a:3", L"b:2"}));
    // The list still owns the pair object after it is dissolved, so it can be passed again: 0
    // answers the removal that takes effect, 2 the repeated one.
    EXPECT_EQ(project->RemoveStereoGroup(pairs.front()), 0);
    EXPECT_EQ(project->RemoveStereoGroup(pairs.front()), 2);
    // The clips a and b, plus the two eyes that have come back.
    EXPECT_EQ(GroupNames(*project).size(), 4u);
}

TEST_F(ProjectTest, CancelGivesTheAbortResultAndKeepsTheClips)
{
    WriteDpx("hand/h_0001.dpx");
    WriteMedia();
    ProjectPtr project = NewProject();
    QZFileGroupPtr made;
    // This clip exists before the scan, so it shows what a cancelled scan does to clips already in
    // the project. The third field, 25 here, is the numerator of the frame rate.
    ASSERT_TRUE(project->CreateGroup(tagVideoInfo{0, 0, 25, 1, 0, 0, 0}, {Wide(Path("hand/h_0001.dpx"))}, made));
    project->AddFolder(Wide(Path("media")));
    WaitingProgress cancelling(true);
    project->Scan(options, &cancelling);
    EXPECT_EQ(project->GetScanResult(), E_ABORT);
    // Not a single key from media is left in the table, just the root key under which the handmade
    // clip is filed.
    EXPECT_EQ(Keys(*project), std::vector<std::wstring>{CProject::k_ProjectRootKey});
    EXPECT_EQ(GroupNames(*project), std::multiset<std::wstring>{L"h:1"});
}

TEST_F(ProjectTest, AFolderThatCannotBeListedFailsTheScanButTheOthersAreGrouped)
{
    WriteMedia();
    ProjectPtr project = NewProject();
    // The missing folder is added ahead of the good one, so the scan has to carry on past the
    // failure to reach media.
    project->AddFolder(Wide(Path("gone")));
    project->AddFolder(Wide(Path("media")));
    WaitingProgress progress;
    project->Scan(options, &progress);
    // A negative HRESULT means failure. The next check keeps this failure apart from a cancelled
    // scan, whose result is negative too.
    EXPECT_LT(project->GetScanResult(), 0);
    EXPECT_NE(project->GetScanResult(), E_ABORT);
    EXPECT_EQ(GroupNames(*project), (std::multiset<std::wstring>{L"a:3", L"b:2", L"right:10"}));
    // Searched for anywhere in the list, since the folder texts come at no fixed place while the
    // two grouping texts close it.
    EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(),
                        L"Cannot read the folder " + Wide(Path("gone")) + L": No such file or directory"),
              progress.texts.end());
}

TEST_F(ProjectTest, ClipsMadeByHandJoinTheProjectRoot)
{
    WriteDpx("hand/h_0001.dpx");
    WriteDpx("hand/h_0002.dpx");
    ProjectPtr project = NewProject();
    QZFileGroupPtr first, second;
    const tagVideoInfo rate{0, 0, 24000, 1001, 0, 0, 0};
    ASSERT_TRUE(project->CreateGroup(rate, {Wide(Path("hand/h_0001.dpx")), Wide(Path("hand/h_0002.dpx"))}, first));
    ASSERT_TRUE(project->CreateGroup(rate, {Wide(Path("hand/h_0001.dpx"))}, second));
    // A missing file makes the call fail. The pointer passed in is used again below as a clip, so
    // the failed call must leave the earlier one in it.
    EXPECT_FALSE(project->CreateGroup(rate, {Wide(Path("hand/missing.dpx"))}, second));
    EXPECT_EQ(boost::dynamic_pointer_cast<CMediaGroup>(first)->GetSourceFileInfo().m_nRateNumerator, 24000);
    // Both clips use h_0001.dpx, so one file may belong to several clips. The failed call has
    // added no third entry.
    EXPECT_EQ(project->GetGroupTable().at(CProject::k_ProjectRootKey).size(), 2u);

    // Pairing checks size and frames; the order follows the eye letters.
    WriteDpx("hand/w_0001.dpx", 2);
    QZFileGroupPtr wide;
    ASSERT_TRUE(project->CreateGroup(rate, {Wide(Path("hand/w_0001.dpx"))}, wide));
    StereoGroupPtr pair;
    // The first clip has two frames and this one has one, so they are refused. The refusal leaves
    // the first clip free to be paired below.
    EXPECT_EQ(project->MakeStereoGroup(first, wide, pair), 5);
    // Set before pairing, because the letter decides the side: the clip passed first becomes the
    // right eye, and the one passed second comes out as the left.
    boost::dynamic_pointer_cast<CMediaGroup>(first)->GetSourceFileInfo().m_chEye = L'R';
    QZFileGroupPtr third;
    // Built from the same two files as the first clip, so size and frame count agree and the
    // pairing can succeed.
    ASSERT_TRUE(project->CreateGroup(rate, {Wide(Path("hand/h_0001.dpx")), Wide(Path("hand/h_0002.dpx"))}, third));
    ASSERT_EQ(project->MakeStereoGroup(first, third, pair), 2);
    QZFileGroupPtr left, right;
    pair->GetEyes(left, right);
    EXPECT_EQ(left.get(), third.get());
    ProjectPtr other = NewProject();
    QZFileGroupPtr stranger;
    ASSERT_TRUE(other->CreateGroup(rate, {Wide(Path("hand/h_0001.dpx"))}, stranger));
    // A clip of another project is refused with 4, and the half that does belong to this project
    // is not marked as paired.
    EXPECT_EQ(project->MakeStereoGroup(stranger, second, pair), 4);
    EXPECT_FALSE(boost::dynamic_pointer_cast<CMediaGroup>(second)->InStereo());
}

// A task of one owner that runs until it is told to cancel.
class BlockingTask : public CSimpleTask {
public:
    // Both events are manual-reset and start unsignalled. They stay set once signalled, so a
    // Cancel that comes before Run begins to wait is not lost, and neither is a start that nobody
    // is waiting for yet.
    BlockingTask()
        : m_cancelled(CreateEventW(nullptr, TRUE, FALSE, nullptr)), started(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    // Run waits on one of these handles, so the task object has to outlive its Run.
    ~BlockingTask() override
    {
        CloseHandle(m_cancelled);
        CloseHandle(started);
    }
    HRESULT Run() override
    {
        SetEvent(started);
        // Waits without a time limit, so nothing but Cancel lets this task end.
        WaitForSingleObject(m_cancelled, INFINITE);
        return E_ABORT;
    }
    void Cancel() override
    {
        // The base class goes first, so whatever it records is in place before Run wakes up and
        // returns.
        CSimpleTask::Cancel();
        SetEvent(m_cancelled);
    }
    HANDLE m_cancelled;
    HANDLE started;
};

TEST_F(ProjectTest, ReleaseCancelsOnlyThisProjectsTasksAndOnlyTheLastTime)
{
    ProjectPtr other = NewProject();
    // Held as a raw pointer so that the reference count can be driven by hand. It starts at one,
    // which is why AddRef below answers 2.
    CProject* project = static_cast<CProject*>(QZProject::CreateInstance());
    auto manager = CTaskMgr::GetInstance();
    auto own = boost::make_shared<BlockingTask>();
    auto foreign = boost::make_shared<BlockingTask>();
    own->SetOwner(project);
    foreign->SetOwner(other.get());
    ASSERT_TRUE(manager->AddItemTask(own));
    ASSERT_TRUE(manager->AddItemTask(foreign));
    // Both tasks must be inside Run before the project is released, so that the release meets
    // running tasks and not queued ones.
    ASSERT_EQ(WaitForSingleObject(own->started, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(foreign->started, INFINITE), WAIT_OBJECT_0);

    EXPECT_EQ(project->AddRef(), 2);
    // One reference remains, so the task must be left running.
    EXPECT_EQ(project->Release(), 1);
    EXPECT_FALSE(own->IsCancelled());
    // After this the project pointer must not be used. The task can still be asked, because the
    // shared pointer here keeps it alive.
    EXPECT_EQ(project->Release(), 0); // waits for its own task to end
    EXPECT_TRUE(own->IsCancelled());
    EXPECT_FALSE(foreign->IsCancelled());
    EXPECT_TRUE(manager->HasTasksOf(other.get()));
    // Ends the other project's task, which would otherwise go on waiting.
    foreign->Cancel();
}

} // namespace
} // namespace quaymark_test

namespace quaymark_test {

TEST_F(ProjectTest, ExtractionChangesEveryClipOrNone)
{
    WriteDpx("ext/A001_01000010_x.dpx");
    WriteDpx("ext/B002_01000020_y.dpx");
    WriteDpx("ext/C003_12_z.dpx");
    WriteDpx("ext/D004_01000030_w.dpx");
    QZDataExtractor extractor;
    extractor.SetName(L"TapeAndTC");
    // The two parameters are read in turn, each up to an underscore: A001_01000010_x gives tape
    // A001 and timecode 01000010. C003_12_z gives the timecode 12, which is too short for the
    // eight digits of HHMMSSFF.
    extractor.AddParameter(QZKeyword(QZKeyword::KW_TAPE_NAME, QZKeyword::KT_SIMPLE), L"_");
    extractor.AddParameter(QZKeyword(QZKeyword::KW_TIMECODE, QZKeyword::KT_SIMPLE), L"_");
    const auto tapeOf = [](const QZFileGroupPtr& group) {
        std::wstring tape;
        group->GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape);
        return tape;
    };
    const tagVideoInfo rate{0, 0, 24, 1, 0, 0, 0};
    // Nothing unreadable, an unreadable clip, and a stereo pair whose eyes are unreadable.
    for (const int unreadable : {0, 1, 2}) {
        const bool withUnreadable = unreadable != 0;
        // A new project for each round, so its extractor starts without parameters and the check
        // after a failure means something.
        ProjectPtr project = NewProject();
        QZFileGroupPtr first, second, third, fourth;
        ASSERT_TRUE(project->CreateGroup(rate, {Wide(Path("ext/A001_01000010_x.dpx"))}, first));
        ASSERT_TRUE(project->CreateGroup(rate, {Wide(Path("ext/B002_01000020_y.dpx"))}, second));
        if (withUnreadable) {
            ASSERT_TRUE(project->CreateGroup(rate, {Wide(Path("ext/C003_12_z.dpx"))}, third));
        }
        // A stereo pair: readable eyes when all is readable, else unreadable ones.
        if (unreadable != 1) {
            // In round 2 both eyes come from the unreadable C003 file, the left one having been
            // made just above. In round 0 both come from D004.
            const std::wstring eyes = Wide(Path(unreadable == 2 ? "ext/C003_12_z.dpx" : "ext/D004_01000030_w.dpx"));
            if (unreadable == 0) {
                ASSERT_TRUE(project->CreateGroup(rate, {eyes}, third));
            }
            ASSERT_TRUE(project->CreateGroup(rate, {eyes}, fourth));
            boost::dynamic_pointer_cast<CMediaGroup>(fourth)->GetSourceFileInfo().m_chEye = L'R';
            StereoGroupPtr pair;
            ASSERT_EQ(project->MakeStereoGroup(third, fourth, pair), 2);
        }
        // Taken just before the extraction, as the baseline for the rounds in which nothing may
        // change.
        const std::wstring firstBefore = tapeOf(first);
        const std::wstring secondBefore = tapeOf(second);
        std::wstring error;
        EXPECT_EQ(project->ExtractData(extractor, error), !withUnreadable);
        if (withUnreadable) {
            // The clips before the unreadable one and the project's extractor stay as they were.
            EXPECT_EQ(error, L"Extracted TC Start must be in format HHMMSSFF");
            EXPECT_EQ(tapeOf(first), firstBefore);
            EXPECT_EQ(tapeOf(second), secondBefore);
            // The new extractor is stored in the project after a successful extraction, not
            // before.
            EXPECT_EQ(project->GetDataExtractor()->GetCount(), 0);
        } else {
            EXPECT_EQ(tapeOf(first), L"A001");
            EXPECT_EQ(tapeOf(second), L"B002");
            // Paired clips leave the list of single clips, yet the extraction must still reach
            // both eyes.
            EXPECT_EQ(tapeOf(third), L"D004");
            EXPECT_EQ(tapeOf(fourth), L"D004");
            EXPECT_EQ(project->GetDataExtractor()->GetName(), L"TapeAndTC");
        }
    }
}

} // namespace quaymark_test
