/*
 * Checks how scanned files are gathered into clips, cut at gaps, cleared of duplicates and
 * finished with their rate, tape name, preset and end time. The fixture writes small files to disk
 * and pairs each with a hand-made source record. Most tests then send them through the helpers of
 * grouping_support.h, which offer each file to the candidates and split the result, while some
 * build a CMediaGroup directly to look at one step. Since the outcome should not hang on arrival
 * order, several tests repeat the same files in different orders. One test holds CClipIndex to the
 * result of offering in turn.
 */
#include "grouping_support.h"
#include "scan_fixture.h"
#include "time_text.h"

#include <quaymark/clip_index.h>
#include <quaymark/media_group.h>

#include <kestral/time_value.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

using namespace Quaymark;
using quaymark_test::ScanRegistry;

namespace {

// Test bodies use this fixture to make files and group them. Files keep a raw pointer to a folder
// that the fixture owns, so they must not outlive it; locals of a test body meet this, as they are
// destroyed before the fixture's members.
class Grouping : public ScanRegistry {
protected:
    // A scanned file of folder "sub" whose source record is info; the file on disk
    // carries the given last-write time.
    MediaFilePtr File(const std::string& sub, const std::string& name, CSourceFileInfo info, time_t written = 1000,
                      const std::string& bytes = "x")
    {
        // Looking up a new name inserts a null pointer, which is what triggers creation below.
        // Later files of the same sub get the same CMediaFolder, so they count as files of one
        // folder object and not just of one path.
        auto& folder = m_folders[sub];
        if (!folder) {
            std::filesystem::create_directories(Path(sub));
            folder.reset(new CMediaFolder(Wide(Path(sub)), nullptr));
        }
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before utime runs. A stream still open here could flush later and replace the chosen
        // write time with the present one.
        std::ofstream(Path(sub + "/" + name)) << bytes;
        const utimbuf times{written, written};
        ::utime(Path(sub + "/" + name).c_str(), &times);
        // A caller that sets m_wsName keeps it, whatever the file on disk is called. The index
        // test relies on this to give many distinct files one common name.
        if (info.m_wsName.empty())
            info.SetNameFromPath(Wide(std::filesystem::path(name)).c_str());
        return MediaFilePtr(new CQZMediaFile(folder.get(), Wide(std::filesystem::path(name)), info));
    }

    // Key number, then timecode, then file, all used.
    static GroupCriteria AllKinds()
    {
        GroupCriteria criteria;
        criteria.SetCriteria(0, FILM_SRC, true);
        criteria.SetCriteria(1, TAPE_SRC, true);
        criteria.SetCriteria(2, FILE_SRC, true);
        return criteria;
    }

    // A one-frame record at 24 fps whose one start kind is the file number. No start frame, tape
    // or timecode is filled in here; tests that need a tape or timecode add it to their copy.
    static CSourceFileInfo Frame(int width = 16)
    {
        CSourceFileInfo info;
        info.m_nStartKinds = FILE_SRC;
        info.m_nWidth = width;
        info.m_nHeight = 9;
        info.m_nFrameCount = 1;
        info.m_nBitsPerComponent = 10;
        info.SetFrameRate(24.0);
        return info;
    }

    // Population and consolidation as the project's scan runs them for one key.
    std::list<MediaGroupPtr> Group(const std::vector<MediaFilePtr>& files, bool finalize = false)
    {
        // Files are grouped under AllKinds, so a key number outranks a timecode and a timecode
        // outranks the file number. Finalize runs after every candidate has been split, so it sees
        // clips with their final files.
        std::list<MediaGroupPtr> clips = quaymark_test::GroupFiles(files, AllKinds());
        if (finalize)
            for (const auto& clip : clips)
                clip->Finalize();
        return clips;
    }

    // Packs each clip into one number, start frame times ten plus file count: a clip from frame 1
    // with two files gives 1 * 10 + 2 = 12. This stays unambiguous only below ten files a clip.
    // Sorting removes the order of the clips from the comparison.
    static std::vector<int> FirstFrames(const std::list<MediaGroupPtr>& clips)
    {
        std::vector<int> frames;
        for (const auto& clip : clips)
            frames.push_back(static_cast<int>(clip->GetFiles().front()->GetSourceFileInfo()->m_nStartFrame) * 10 +
                             clip->GetFileCount());
        std::sort(frames.begin(), frames.end());
        return frames;
    }

    // Owns the folders by sub name. The pointers handed to the files stay valid as the map grows,
    // because each folder is a separate heap object.
    std::map<std::string, std::unique_ptr<CMediaFolder>> m_folders;
};

TEST_F(Grouping, AGapInTheFrameNumbersCutsTheClipInAnyOfferOrder)
{
    // Frame 3 is missing, so 1 and 2 belong together and 4 stands alone.
    auto f1 = File("a", "shot_0001.dpx", Frame());
    auto f2 = File("a", "shot_0002.dpx", Frame());
    auto f4 = File("a", "shot_0004.dpx", Frame());
    // Frame 1 with two files, frame 4 with one.
    EXPECT_EQ(FirstFrames(Group({f1, f2, f4})), (std::vector<int>{12, 41}));
    // With frame 4 offered first, the candidate is begun by the later number, so the cut has to
    // follow the frame numbers and not the order of arrival.
    EXPECT_EQ(FirstFrames(Group({f4, f1, f2})), (std::vector<int>{12, 41}));
}

TEST_F(Grouping, OfOneStartTheNewestFileStaysAndEveryOtherIsListedOnce)
{
    // Three files claim frame 1 from three folders and differ in write time: 1000, 3000 and 2000.
    // Only folder x also holds frame 2, so the clip ends up with files from two folders.
    auto older = File("x", "shot_0001.dpx", Frame(), 1000);
    auto newest = File("y", "shot_0001.dpx", Frame(), 3000);
    auto middle = File("z", "shot_0001.dpx", Frame(), 2000);
    auto next = File("x", "shot_0002.dpx", Frame(), 1000);
    // The newest file comes second, first and last in these orders, so it has to replace a file
    // already taken as well as hold its place against later ones.
    for (const auto& order : std::vector<std::vector<MediaFilePtr>>{
             {older, newest, middle, next}, {newest, middle, older, next}, {middle, next, older, newest}}) {
        const auto clips = Group(order);
        ASSERT_EQ(clips.size(), 1u);
        const auto& clip = *clips.front();
        ASSERT_EQ(clip.GetFileCount(), 2);
        EXPECT_EQ(clip.GetFiles().front(), newest);
        // The newest first file, from another folder, names the clip's folder and tape.
        const std::wstring first = newest->GetFullPath();
        // Adding one to the separator's position keeps the separator, as the folder is expected to
        // end with it.
        EXPECT_EQ(clip.GetFolder(), first.substr(0, first.find_last_of(L"/\\") + 1));
        std::wstring tape;
        ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape));
        EXPECT_EQ(tape, L"y");
        EXPECT_EQ(clip.GetDuplicatedFileCount(), 2);
        // A set ignores the order of the duplicates but would also hide a file listed twice; the
        // count of 2 checked above rules that out.
        std::set<CQZMediaFile*> listed;
        for (const auto& file : clip.GetDuplicates())
            listed.insert(file.get());
        EXPECT_EQ(listed, (std::set<CQZMediaFile*>{older.get(), middle.get()}));
    }
}

// Three frames of one name and one timecode, two of them of equal bytes, grouped
// by timecode first: the one that differs is a source of its own, and only the
// equal one is a copy, at every rate and however far out the timecode lies; a
// time at which one frame is below the clock's precision is no next frame of
// itself.
TEST_F(Grouping, FilesOfOneTimecodeAreCopiesOnlyWhereTheirBytesAreEqual)
{
    GroupCriteria byTimecode;
    byTimecode.SetCriteria(0, TAPE_SRC, true);
    byTimecode.SetCriteria(1, FILE_SRC, true);
    byTimecode.SetCriteria(2, FILM_SRC, false);
    // Each row is a rate and a start timecode. 23:59:59:23 at 24 fps is the last frame before
    // midnight, and the row of -115 fields puts the start below zero.
    const struct {
        double rate;
        int hours, minutes, seconds, frames;
    } rows[] = {{23.976, 1, 0, 0, 0},  {24.0, 23, 59, 59, 23}, {25.0, 10, 0, 0, 0},      {29.97, 1, 0, 0, 0},
                {30.0, 1, 0, 0, 0},    {48.0, 1, 0, 0, 0},     {50.0, 1, 0, 0, 0},       {59.94, 1, 0, 0, 0},
                {60.0, 1, 0, 0, 0},    {1e12, 23, 0, 0, 0},    {48000.0, -115, -115, -115, -115}};
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rate);
        CSourceFileInfo info = Frame();
        info.m_nStartKinds |= TAPE_SRC;
        info.SetStartTimecode(r.hours, r.minutes, r.seconds, r.frames, false);
        info.SetFrameRate(r.rate);
        // A folder for each row keeps the files of earlier rows from being overwritten, since the
        // three names repeat.
        const std::string folder = "tc" + std::to_string(row++);
        // All three files share one write time, so age cannot tell them apart and the bytes must.
        // The differing file is offered first, which makes the later two meet a candidate begun by
        // a file they do not equal.
        const auto other = File(folder, "R9.cin", info, 1000, "other frame");
        const auto first = File(folder, "R1.cin", info, 1000, "one frame");
        const auto copy = File(folder, "R3.cin", info, 1000, "one frame");
        const auto clips = quaymark_test::GroupFiles(std::vector<MediaFilePtr>{other, first, copy}, byTimecode);
        // The outer set makes the order of the clips irrelevant, while the vectors inside still
        // fix which file is kept: of the two equal ones, first stays and copy is the duplicate.
        std::set<std::pair<std::vector<MediaFilePtr>, std::vector<MediaFilePtr>>> made;
        for (const auto& clip : clips)
            made.emplace(clip->GetFiles(), clip->GetDuplicates());
        EXPECT_EQ(made, (std::set<std::pair<std::vector<MediaFilePtr>, std::vector<MediaFilePtr>>>{
                            {{other}, {}}, {{first}, {copy}}}));
    }
}

TEST_F(Grouping, ANewerCopyOfEveryFileGivesTheClipItsFolderAndTape)
{
    // "cam1_copy" holds newer copies of all of "cam1": the clip is the copy's, whichever folder came first.
    auto a1 = File("cam1", "shot_0001.dpx", Frame(), 1000);
    auto a2 = File("cam1", "shot_0002.dpx", Frame(), 1000);
    auto b1 = File("cam1_copy", "shot_0001.dpx", Frame(), 3000);
    auto b2 = File("cam1_copy", "shot_0002.dpx", Frame(), 3000);
    // Both orders must give the same clip: in the first the newer files replace ones already
    // taken, in the second the older files arrive to find newer ones in place.
    for (const auto& order : std::vector<std::vector<MediaFilePtr>>{{a1, a2, b1, b2}, {b1, b2, a1, a2}}) {
        const auto clips = Group(order, true);
        ASSERT_EQ(clips.size(), 1u);
        const auto& clip = *clips.front();
        EXPECT_EQ(clip.GetFiles(), (std::vector<MediaFilePtr>{b1, b2}));
        EXPECT_EQ(clip.GetDuplicates().size(), 2u);
        EXPECT_EQ(clip.GetFolder(), Wide(Path("cam1_copy")) + L"/");
        std::wstring tape;
        ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape));
        EXPECT_EQ(tape, L"cam1_copy");
    }
}

TEST_F(Grouping, ATapeClipWithoutRateTakesItFromItsLargestTimecodeFrame)
{
    // Each case is the largest frame field, then the expected rate as numerator and denominator.
    // Fields 0 to 24 need at least 25 frames a second and 0 to 29 need 30, while 0 to 20 still
    // fits into 24.
    const int cases[][3] = {{24, 25, 1}, {29, 30, 1}, {20, 24, 1}};
    for (const auto& c : cases) {
        std::vector<MediaFilePtr> files;
        for (int frame = 0; frame <= c[0]; ++frame) {
            CSourceFileInfo info = Frame();
            info.m_nStartKinds = TAPE_SRC | FILE_SRC;
            // Overwrites the 24 fps that Frame set, so the rate can come only from the timecodes.
            info.m_nRateNumerator = -1;
            info.m_nRateDenominator = 1;
            info.SetStartTimecode(1, 0, 0, frame, false);
            info.SetTapeName(L"T1");
            files.push_back(File("tc" + std::to_string(c[0]), "f" + std::to_string(frame) + ".dpx", info));
        }
        std::list<MediaGroupPtr> candidates;
        // The clip is built by hand so that its kind and each acceptance can be checked. None of
        // the files has a key number, so the timecode, second in AllKinds, decides the kind.
        MediaGroupPtr clip(
            new CMediaGroup(nullptr, files[0]->GetFullPath(), *files[0]->GetSourceFileInfo(), AllKinds()));
        ASSERT_EQ(clip->GetKind(), TAPE_SRC);
        for (const auto& file : files) {
            ASSERT_TRUE(clip->AcceptsFile(*file));
            clip->AddFile(file);
        }
        std::list<MediaGroupPtr> clips;
        // The split comes after all files are in, since the largest frame field is not known
        // earlier. The rate is then expected in each file's own source record, not just in the
        // clip.
        clip->SplitIntoClips(clips);
        for (const auto& file : files) {
            EXPECT_EQ(file->GetSourceFileInfo()->m_nRateNumerator, c[1]) << "largest " << c[0];
            EXPECT_EQ(file->GetSourceFileInfo()->m_nRateDenominator, c[2]);
        }
    }
}

TEST_F(Grouping, KeyNumbersThatRunToFifteenWithinAFootAre35mm4Perf)
{
    std::vector<MediaFilePtr> files;
    // Offsets 0 to 15 within foot 100 make sixteen frames to the foot, which is the count of 35mm
    // film with four perforations a frame. The loop leaves filmType unset, and grouping has to
    // fill it in.
    for (int offset = 0; offset < 16; ++offset) {
        CSourceFileInfo info = Frame();
        info.m_nStartKinds = FILM_SRC | FILE_SRC;
        std::wcsncpy(info.m_EdgeCode.text, L"KD123456", 20);
        info.m_EdgeCode.count = 100;
        info.m_EdgeCode.offset = static_cast<ULONG>(offset);
        info.m_EdgeCode.format = EC_FORMAT_FEET_4;
        files.push_back(File("film", "kn_" + std::to_string(1000 + offset) + ".dpx", info));
    }
    const auto clips = Group(files);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips.front()->GetKind(), FILM_SRC);
    EXPECT_EQ(clips.front()->GetFileCount(), 16);
    for (const auto& file : files)
        EXPECT_EQ(file->GetSourceFileInfo()->m_EdgeCode.filmType, 5);
}

TEST_F(Grouping, AMovieStandsAloneWhileCameraClipFilesJoin)
{
    // The two movies agree in name, size and length and differ only in folder, yet each must form
    // its own clip.
    CSourceFileInfo movie = Frame();
    movie.m_nFrameCount = 300;
    EXPECT_EQ(Group({File("m", "take.mov", movie), File("n", "take.mov", movie)}).size(), 2u);

    CSourceFileInfo red = Frame();
    red.m_nFrameCount = 300;
    red.m_nStartKinds = TAPE_SRC | FILE_SRC;
    red.SetStartTimecode(1, 0, 0, 0, false);
    red.SetTapeName(L"A001");
    auto first = File("r", "A001_C001_001.R3D", red);
    // The first file runs 300 frames at 24 fps, which is 12 seconds and 12 frames, so this start
    // follows directly on its end. File copies the record, so changing red here leaves the first
    // file as it was.
    red.SetStartTimecode(1, 0, 12, 12, false);
    auto second = File("r", "A001_C001_002.R3D", red);
    MediaGroupPtr clip(new CMediaGroup(nullptr, first->GetFullPath(), *first->GetSourceFileInfo(), GroupCriteria()));
    clip->AddFile(first);
    EXPECT_TRUE(clip->AcceptsFile(*second));
}

TEST_F(Grouping, FilesOfOtherWidthsOrExtensionsNeverShareAClip)
{
    // The numbers 1 to 3 run without a gap, so a cut can come only from the width or the
    // extension.
    auto narrow = File("w", "shot_0001.dpx", Frame(16));
    auto wide = File("w", "shot_0002.dpx", Frame(32));
    auto tiff = File("w", "shot_0003.tif", Frame(16));
    EXPECT_EQ(Group({narrow, wide, tiff}).size(), 3u);
}

// The clips each file joins, as the files of each clip in order.
std::vector<std::vector<const CQZMediaFile*>> Membership(const std::list<MediaGroupPtr>& candidates)
{
    // Raw pointers identify the files, so two groupings can be compared when both were made from
    // the same file objects. The order of the clips and of the files within them counts too.
    std::vector<std::vector<const CQZMediaFile*>> members;
    for (const auto& clip : candidates) {
        members.emplace_back();
        for (const auto& file : clip->GetFiles())
            members.back().push_back(file.get());
    }
    return members;
}

TEST_F(Grouping, TheScansIndexFindsTheClipThatOfferingInTurnFinds)
{
    // Files that clips of every kind take or refuse for one reason each: key
    // numbers of two headers, tapes with and without a name, names, sizes,
    // extensions of two kinds and one kind in two cases (which one clip takes),
    // movies of one tape (alone, but a later frame of
    // that tape joins the first), camera clip files, files without any start,
    // and files with several starts that clips of another kind made earlier take.
    std::vector<MediaFilePtr> files;
    // The serial number keeps the names on disk distinct, while m_wsName holds the bare name that
    // grouping is to see as shared.
    int serial = 0;
    const auto add = [&](CSourceFileInfo info, const std::string& name, const std::string& extension) {
        info.m_wsName = Wide(std::filesystem::path(name));
        files.push_back(File("mix", name + "_" + std::to_string(++serial) + extension, info));
    };
    // Each round adds 28 files: 4 with key numbers, 15 with tapes, 8 with only a file number and 1
    // without a start, 84 in all. The round also moves the foot count and the timecode frame on by
    // one.
    for (int round = 0; round < 3; ++round) {
        for (const wchar_t* header : {L"KD123456", L"KL654321"}) {
            CSourceFileInfo film = Frame();
            film.m_nStartKinds = FILM_SRC | FILE_SRC;
            std::wcsncpy(film.m_EdgeCode.text, header, 20);
            film.m_EdgeCode.count = 100 + round;
            film.m_EdgeCode.format = EC_FORMAT_FEET_4;
            add(film, round ? "kn" : "kn_first", ".dpx");
            film.m_nStartKinds |= TAPE_SRC;
            film.SetTapeName(L"T1");
            add(film, "all", ".dpx");
        }
        for (const wchar_t* tape : {L"T1", L"T2", L""}) {
            CSourceFileInfo tc = Frame();
            tc.m_nStartKinds = TAPE_SRC | FILE_SRC;
            tc.SetStartTimecode(1, 0, 0, round, false);
            tc.SetTapeName(tape);
            add(tc, "a", ".dpx");
            add(tc, "b", ".dpx");
            tc.m_nFrameCount = 50;
            add(tc, "movie", ".mov");
            add(tc, "A001_C001", ".R3D");
            tc.m_nFrameCount = 1;
            add(tc, "movie", ".mov");
        }
        for (const int width : {16, 32}) {
            add(Frame(width), "a", ".dpx");
            add(Frame(width), "a", ".DPX");
            add(Frame(width), "a", ".cin");
            add(Frame(width), "all", ".dpx");
        }
        CSourceFileInfo none = Frame();
        none.m_nStartKinds = 0;
        add(none, "a", ".dpx");
    }

    // The first entry keeps the default criteria. Six passes over four entries use each at least
    // once and the first two again with another shuffle; pass 0 keeps the order in which the files
    // were made.
    std::vector<GroupCriteria> orders(4);
    orders[1] = AllKinds();
    orders[2].SetCriteria(0, TAPE_SRC, true);
    orders[2].SetCriteria(1, FILE_SRC, true);
    orders[2].SetCriteria(2, FILM_SRC, true);
    orders[3].SetCriteria(0, FILE_SRC, true);
    // A fixed seed repeats the same shuffles on each run, so a failing pass can be reproduced.
    std::mt19937 shuffle(7);
    for (int pass = 0; pass < 6; ++pass) {
        std::vector<MediaFilePtr> offered = files;
        if (pass > 0)
            std::shuffle(offered.begin(), offered.end(), shuffle);
        const GroupCriteria& criteria = orders[static_cast<std::size_t>(pass) % orders.size()];
        // Candidates are compared before any split, since the index replaces only the search for
        // an accepting clip.
        const auto expected = Membership(quaymark_test::OfferInTurn(offered, criteria));

        // The index is made twice: once over an empty key, once over the clips a
        // first part of the files made, as a second scan finds them.
        std::list<MediaGroupPtr> candidates;
        const std::size_t half = offered.size() / 2;
        for (const std::size_t end : {half, offered.size()}) {
            CClipIndex index(candidates);
            // The first round offers files 0 to 41 and the second 42 to 83, so no file is offered
            // twice.
            for (std::size_t i = end == half ? 0 : half; i < end; ++i) {
                const MediaFilePtr& file = offered[i];
                if (CMediaGroup* clip = index.FindFirstAccepting(*file)) {
                    // The index is not told of this change, so its later answers must hold for
                    // clips that have grown since they were entered.
                    clip->AddFile(file);
                    continue;
                }
                MediaGroupPtr clip(new CMediaGroup(nullptr, file->GetFullPath(), *file->GetSourceFileInfo(), criteria));
                clip->AddFile(file);
                // Nothing else here adds to candidates, so Append has to put the clip into that
                // list as well. The next index and the final comparison both read it.
                index.Append(clip);
            }
        }
        // These bounds keep the comparison from passing on a trivial result: many clips must
        // exist, and some files must have joined another's clip.
        EXPECT_GT(expected.size(), 20u);
        EXPECT_LT(expected.size(), offered.size());
        EXPECT_EQ(Membership(candidates), expected) << "pass " << pass;
    }
}

TEST_F(Grouping, FinalizeSetsPresetAndTheReadOnlyStartAndTape)
{
    auto manager = GetOutputPresetMgr();
    ASSERT_TRUE(manager);
    // Drops whatever an earlier test in this process left in the manager, so that Initialize
    // starts afresh.
    manager->Uninitialize();
    // The process-wide manager is left as a fresh process has it.
    const std::shared_ptr<void> uninitialize(nullptr, [&](void*) { manager->Uninitialize(); });
    // The presets must be loaded before Group finalizes the clip, because that is when the clip
    // gets its preset.
    ASSERT_TRUE(manager->Initialize());
    CSourceFileInfo info = Frame();
    info.m_nHeight = 1080;
    info.m_nWidth = 1920;
    info.m_nStartKinds = TAPE_SRC | FILE_SRC;
    info.SetStartTimecode(1, 0, 0, 0, false);
    info.SetTapeName(L"REEL7");
    const auto clips = Group({File("fin", "a_0001.dpx", info)}, true);
    ASSERT_EQ(clips.size(), 1u);
    const CMediaGroup& clip = *clips.front();

    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset));
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->GetVideoFormat(), 9); // 1080 24p
    std::wstring tape;
    ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape));
    EXPECT_EQ(tape, L"REEL7");
    QZProperty::Permission permission = QZProperty::PermissionNone;
    ASSERT_TRUE(clip.GetPropertyPermission(QZPropertyDictionary::wsTapeName, permission));
    EXPECT_EQ(permission, QZProperty::PermissionReadOnly);
    ASSERT_TRUE(clip.GetPropertyPermission(QZPropertyDictionary::wsTCStart, permission));
    EXPECT_EQ(permission, QZProperty::PermissionReadOnly);
    std::wstring start;
    ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start));
    EXPECT_EQ(start, L"01:00:00:00");

    // A clip of three timecoded frames ends two frames after its start.
    std::vector<MediaFilePtr> run;
    // Timecode frames 0, 1 and 2 go with file numbers 1, 2 and 3. The end time names the last
    // frame itself and not the one after it: 0 + 3 - 1 = 2.
    for (int frame = 0; frame < 3; ++frame) {
        info.SetStartTimecode(2, 0, 0, frame, false);
        run.push_back(File("end", "b_000" + std::to_string(frame + 1) + ".dpx", info));
    }
    const auto three = Group(run, true);
    ASSERT_EQ(three.size(), 1u);
    tagKQTIME end{};
    EXPECT_EQ(three.front()->GetEndTime(end), CMediaGroup::ValueOfKind);
    EXPECT_EQ(TimeInItsOwnFormat(CKQTime(end)), L"02:00:00:02");
    manager->Uninitialize();
}

TEST_F(Grouping, TheFolderNamesTheTapeUntilATimecodeSaysOtherwise)
{
    auto file = File("reel7", "a_0001.dpx", Frame());
    // No file is added and Finalize is not called, so the values below come from the path, the
    // source record and the defaults.
    CMediaGroup clip(nullptr, file->GetFullPath(), *file->GetSourceFileInfo(), GroupCriteria());
    std::wstring tape;
    ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape));
    EXPECT_EQ(tape, L"reel7");
    EXPECT_EQ(clip.GetExtension(), L".dpx");
    EXPECT_TRUE(clip.CanApplyLUT());
    tagVideoInfo video{};
    clip.GetVideoInfo(video);
    EXPECT_EQ(video.rateNumerator, 24);

    // The old text must be gone afterwards: a getter that finds no value is expected to clear its
    // output as well as report ValueNone.
    std::wstring header = L"stale";
    EXPECT_EQ(clip.GetEdgeCodeHeader(header), CMediaGroup::ValueNone);
    EXPECT_TRUE(header.empty());
    GUID id{};
    EXPECT_EQ(clip.GetBurnInPresetID(id), CMediaGroup::ValueNone);
    const GUID preset = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // The setter reports whether anything changed, so setting the same preset again returns false.
    EXPECT_TRUE(clip.SetBurnInPresetID(preset));
    EXPECT_FALSE(clip.SetBurnInPresetID(preset));
    EXPECT_EQ(clip.GetBurnInPresetID(id), CMediaGroup::ValueOfKind);
    EXPECT_EQ(id, preset);
    tagKQTIME end{};
    EXPECT_EQ(clip.GetEndTime(end), CMediaGroup::ValueNone);
}

TEST_F(Grouping, ExtractedKeyNumbersAndTimecodesMustHaveTheirShape)
{
    auto file = File("ex", "KD123456001205_0100001099_x.dpx", Frame());
    CMediaGroup clip(nullptr, file->GetFullPath(), *file->GetSourceFileInfo(), GroupCriteria());

    QZDataExtractor timecode;
    // The first parameter takes the text up to the first underscore, which brings the timecode
    // parameter to 0100001099. Its first eight digits give 01:00:00:10, and the trailing 99 does
    // not reach the start.
    timecode.AddParameter(QZKeyword(QZKeyword::KW_EYE, QZKeyword::KT_SIMPLE), L"_");
    timecode.AddParameter(QZKeyword(QZKeyword::KW_TIMECODE, QZKeyword::KT_SIMPLE), L"_");
    std::wstring error;
    EXPECT_TRUE(clip.ExtractData(timecode, error)) << error;
    std::wstring start;
    ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start));
    EXPECT_EQ(start, L"01:00:00:10");

    QZDataExtractor shortKey;
    shortKey.AddParameter(QZKeyword(QZKeyword::KW_KEY_NUMBER, QZKeyword::KT_SIMPLE), L"_");
    // KD1234560012 has the eight-character header and four digits for the foot but lacks the two
    // frame digits, 12 characters where the format needs 14. The name is read from the path alone,
    // so no such file is written.
    CMediaGroup other(nullptr, Wide(Path("ex")) + L"\\KD1234560012_x.dpx", Frame(), GroupCriteria());
    error.clear();
    EXPECT_FALSE(other.ExtractData(shortKey, error));
    EXPECT_EQ(error, L"Extracted KN Start must be in format AAAAAAAA0000FF");
}

} // namespace

namespace {

TEST_F(Grouping, AStreamSourceCountsItsFramesAndASequenceItsFiles)
{
    WriteFake("stream/movie.qfk", "frames=250\n");
    CSourceFileInfo movie = Frame();
    movie.m_nFrameCount = 250;
    CMediaGroup stream(nullptr, Wide(Path("stream/movie.qfk")), movie, GroupCriteria());
    // One file is added, yet the count must be 250, so a stream's length cannot be taken from its
    // number of files.
    stream.AddFile(MediaFilePtr(new CQZMediaFile(nullptr, Wide(Path("stream/movie.qfk")), movie)));
    EXPECT_EQ(stream.GetFrameCount(), 250u);

    std::vector<MediaFilePtr> frames;
    for (int i = 1; i <= 3; ++i) {
        WriteDpx("seq/s_000" + std::to_string(i) + ".dpx");
        frames.push_back(File("seq", "s_000" + std::to_string(i) + ".dpx", Frame()));
    }
    // Each record stands for one frame, so here the three files give the count.
    const auto clips = Group(frames);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips.front()->GetFrameCount(), 3u);
}

} // namespace
