// A transcode item's previews (its clip with the item's settings, then the clip
// beside its output), the LUTs of items in project and batch files, and the LUTs
// a project keeps because outputs were made with them; over small DPX clips, the
// build's parser module and the LUT manager of the build.
#include "group_frames_fixture.h"
#include "xml_file.h"

#include <quaymark/failure_report.h>
#include <quaymark/library.h>
#include <quaymark/media_file.h>
#include <quaymark/name_helpers.h>
#include <quaymark/project.h>
#include <quaymark/stereo_group.h>

#include <platform/text.h>

#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

namespace {

using namespace frames_test;
using quaymark_test::Narrow;
using Tovaline::QZDomDocument;

// The small preset, written into item sections by name only.
class NamedPreviewPreset : public PreviewPreset {
public:
    // Succeeds with the element and the error text untouched, so an item section gets no settings
    // from the preset itself.
    bool Save(boost::shared_ptr<QZDomElement>, std::wstring&) override { return true; }
};

// Deleter for the project pointer: ownership ends through Release() rather than delete. unique_ptr
// does not call it for a null pointer, so TearDown also holds after a failed CreateInstance.
struct ProjectReleaser {
    void operator()(QZProject* project) const { project->Release(); }
};

// Gives each test a project of its own on top of the base fixture's folder and clips. Clips from
// ProjectClip share that project, so keeping or loading a LUT through them acts on the one list
// that ProjectLUTs returns.
class ItemFramesTest : public GroupFramesTest {
protected:
    void SetUp() override
    {
        GroupFramesTest::SetUp();
        m_project.reset(QZProject::CreateInstance());
    }
    // The test body has returned by now, so its local clips and items are gone before the project
    // is released, and the base fixture's members still exist.
    void TearDown() override { m_project.reset(); }

    // A new LUT of the user's in the project, under a name of its own.
    QZLUT OwnLUT(const wchar_t* name)
    {
        std::list<QZLUTTemplate> templates;
        Helper()->GetTemplates(templates);
        QZLUT lut;
        EXPECT_FALSE(templates.empty());
        // The name is set after creation, on the LUT itself. A failed CreateLUT records no test
        // failure here and the LUT is returned as it stands, so check GetLUT() before relying on
        // the result.
        if (!templates.empty() && Helper()->CreateLUT(templates.front(), &lut))
            lut.GetLUT()->SetName(name);
        return lut;
    }
    // A clip of the project.
    MediaGroupPtr ProjectClip(const std::vector<std::uint32_t>& widths)
    {
        // Each width makes one frame: {64, 64} is a clip of two frames, with 0 and 1 as its valid
        // indexes.
        MediaGroupPtr clip = DpxClip(widths);
        // The clip finds the LUT list through this project. The cast down from the interface is
        // unchecked, so CreateInstance must go on returning a CProject.
        clip->SetProject(static_cast<CProject*>(m_project.get()));
        return clip;
    }
    QZLUTHelper* Helper() const { return m_project->GetLUTHelper(); }
    // A reference to the live list, not a snapshot: copy size() before an action in order to
    // compare it afterwards.
    const std::list<QZLUT>& ProjectLUTs() const { return static_cast<CLUTHelper*>(Helper())->GetProjectLUTs(); }

    std::unique_ptr<QZProject, ProjectReleaser> m_project;
};

// Returns null when the clip makes no item or one of another class, as the cast of a null or
// foreign pointer gives null. Callers assert the result before using it.
boost::shared_ptr<CTranscodeItem> NewItem(const MediaGroupPtr& clip)
{
    boost::shared_ptr<QZTranscode> item;
    EXPECT_TRUE(clip->CreateTranscode(item));
    return boost::dynamic_pointer_cast<CTranscodeItem>(item);
}

TEST_F(ItemFramesTest, AnItemPreviewsItsClipAndThenItsOutput)
{
    MediaGroupPtr clip = ProjectClip({64, 64});
    const boost::shared_ptr<CTranscodeItem> item = NewItem(clip);
    ASSERT_TRUE(item);
    RecordingCallback callback;
    // The clip has frames 0 and 1, so index 2 is the first one refused. The null handle means that
    // no task was queued, and the count of calls below starts with the next preview.
    EXPECT_EQ(item->Preview(2, &callback), nullptr) << "past the clip's end";

    void* handle = item->Preview(1, &callback);
    ASSERT_NE(handle, nullptr);
    // The images arrive through the callback, not from Preview itself. This must be an ASSERT,
    // since taking back() of an empty list of calls is undefined.
    ASSERT_TRUE(callback.WaitForCalls(1));
    RecordingCallback::Call call = callback.Calls().back();
    EXPECT_EQ(call.task, handle);
    EXPECT_EQ(call.result, S_OK);
    // The widths tell the images apart: 64 is the clip's frame, kPreviewWidth the rendered raster,
    // and 24, further down, the written output.
    EXPECT_EQ(SizeOf(call.source.get()).cx, 64) << "the plain frame";
    EXPECT_EQ(SizeOf(call.preview.get()).cx, kPreviewWidth) << "the output raster";
    EXPECT_EQ(SizeOf(call.preview.get()).cy, kPreviewHeight);

    // Once written, the output's own frame (here a DPX frame 24 wide) is shown
    // beside the clip's.
    const std::vector<std::uint8_t> output = tovaline_test::SmallDpxFrame(24);
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the preview reads it.
    std::ofstream(m_dir / "out.dpx", std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    ASSERT_TRUE(item->SetOutputPath(platform::FromUtf8((m_dir / "out.dpx").string())));
    // With the path set and a result of S_OK, the second image comes from the output file instead
    // of being rendered from the clip, so its width changes from kPreviewWidth to 24.
    item->SetResult(S_OK);
    handle = item->Preview(0, &callback);
    ASSERT_NE(handle, nullptr);
    // The count runs over the callback's whole life: the first preview made call 1, so this one is
    // call 2.
    ASSERT_TRUE(callback.WaitForCalls(2));
    call = callback.Calls().back();
    EXPECT_EQ(call.task, handle);
    EXPECT_EQ(call.result, S_OK);
    EXPECT_EQ(SizeOf(call.source.get()).cx, 64);
    EXPECT_EQ(SizeOf(call.preview.get()).cx, 24);
}

TEST_F(ItemFramesTest, AStereoItemIsMadeCopiedAndPreviewedThroughItsPair)
{
    // Only the left eye is given the project; the pair and the right eye get none of their own.
    const CStereoGroupPtr pair(new CStereoGroup(ProjectClip({16, 16}), DpxClip({16, 16})));
    pair->SetPropertyValue(QZPropertyDictionary::wsOutputPreset,
                           QZVariant(boost::shared_ptr<QZOutputPreset>(new PreviewPreset())), true);
    // Preset and mode are set on the pair before the item is made, because the new item is
    // expected to report the mode at once.
    pair->SetStereoMode(CStereoGroup::SideBySide);
    boost::shared_ptr<QZTranscode> item;
    ASSERT_TRUE(pair->CreateTranscode(item));
    int mode = 0;
    item->GetStereoMode(mode);
    EXPECT_EQ(mode, CStereoGroup::SideBySide);
    // Frames are counted by pair, not by eye: two eyes of two frames each make 2, not 4.
    EXPECT_EQ(item->GetFrameCount(), 2);

    boost::shared_ptr<QZTranscode> copy;
    ASSERT_TRUE(item->Clone(copy));
    std::wstring name;
    std::wstring copyName;
    item->GetClipName(name);
    copy->GetClipName(copyName);
    // A clone is named after its source with a 1 appended, so a clip name "shot" would become
    // "shot1".
    EXPECT_EQ(copyName, name + L"1");
    copy->GetStereoMode(mode);
    EXPECT_EQ(mode, CStereoGroup::SideBySide);
    // Unchecked casts: the pair must make a CStereoTranscodeItem, and Clone must keep that class.
    auto* made = static_cast<CStereoTranscodeItem*>(item.get());
    auto* copied = static_cast<CStereoTranscodeItem*>(copy.get());
    EXPECT_EQ(static_cast<CAbstractTranscodeItem*>(made)->GetGroup(), static_cast<QZAbstractGroup*>(pair.get()));
    EXPECT_NE(copied->Info().clipID, made->Info().clipID) << "new identifiers";
    std::list<boost::shared_ptr<QZTranscode>> items;
    pair->GetTranscodes(items);
    // No call here adds the items to the pair: CreateTranscode and Clone each register what they
    // make.
    EXPECT_EQ(items.size(), 2u);

    RecordingCallback callback;
    EXPECT_EQ(item->Preview(2, &callback), nullptr);
    ASSERT_NE(item->Preview(1, &callback), nullptr);
    ASSERT_TRUE(callback.WaitForCalls(1));
    RecordingCallback::Call call = callback.Calls().back();
    EXPECT_EQ(call.result, S_OK);
    EXPECT_EQ(SizeOf(call.source.get()).cx, 16) << "the left eye's frame";
    EXPECT_EQ(SizeOf(call.preview.get()).cx, kPreviewWidth) << "both eyes composed into the output raster";

    // Once written, the output is shown beside the left eye.
    const std::vector<std::uint8_t> output = tovaline_test::SmallDpxFrame(24);
    std::ofstream(m_dir / "pair.dpx", std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    // made and item point to the same object, so the path and result set through one are what
    // Preview sees through the other.
    ASSERT_TRUE(made->SetOutputPath(platform::FromUtf8((m_dir / "pair.dpx").string())));
    made->SetResult(S_OK);
    ASSERT_NE(item->Preview(0, &callback), nullptr);
    ASSERT_TRUE(callback.WaitForCalls(2));
    call = callback.Calls().back();
    EXPECT_EQ(call.result, S_OK);
    EXPECT_EQ(SizeOf(call.source.get()).cx, 16);
    EXPECT_EQ(SizeOf(call.preview.get()).cx, 24);
}

TEST_F(ItemFramesTest, AQueuedItemPreviewIsCancelledByItsHandle)
{
    MediaGroupPtr clip = ProjectClip({8, 8});
    const boost::shared_ptr<CTranscodeItem> item = NewItem(clip);
    ASSERT_TRUE(item);
    // The handle that Preview returns is passed to the library's own CancelPreviewTask, with no
    // reference to the item. The first lambda holds the item by reference, so it must not be kept
    // beyond this call.
    ExpectAQueuedPreviewToBeCancelled(
        [&](unsigned int frame, QZReadImageCallback* callback) { return item->Preview(frame, callback); },
        [](void* queued) { Quaymark::CancelPreviewTask(queued); });
}

TEST_F(ItemFramesTest, AKeptLUTBecomesAPermanentEntryOfTheProject)
{
    // The two need different names, because KeepLUT finds the project's entry by name.
    const QZLUT first = OwnLUT(L"grade one");
    const QZLUT second = OwnLUT(L"grade two");
    ASSERT_TRUE(first.GetLUT() && second.GetLUT());
    const std::size_t count = ProjectLUTs().size();
    MediaGroupPtr clip = ProjectClip({8});

    // The argument is a fresh wrapper around the same LUT with both its other values 0. The
    // project does not add it as a second entry: the count stays, while the LUT's entry becomes
    // permanent and stands last. So "grade one" is at the back after this call and "grade two"
    // after the next.
    EXPECT_TRUE(clip->KeepLUT(QZLUT(first.GetLUT(), 0, 0)));
    EXPECT_EQ(ProjectLUTs().size(), count);
    EXPECT_EQ(ProjectLUTs().back().GetLUT(), first.GetLUT());
    EXPECT_EQ(ProjectLUTs().back().IsPermanent(), 1);

    // A pair keeps its LUT through its left eye's project.
    const CStereoGroupPtr pair(new CStereoGroup(clip, DpxClip({8})));
    EXPECT_TRUE(pair->KeepLUT(QZLUT(second.GetLUT(), 0, 0)));
    EXPECT_EQ(ProjectLUTs().size(), count);
    EXPECT_EQ(ProjectLUTs().back().GetLUT(), second.GetLUT());
    EXPECT_EQ(ProjectLUTs().back().IsPermanent(), 1);

    // A LUT that the project does not know by name changes nothing.
    const auto stranger = InvertingLut();
    stranger->SetName(L"stranger");
    // True means only that nothing failed, not that a LUT was kept. The unchanged count and "grade
    // two" still at the back show that the list was left alone.
    EXPECT_TRUE(clip->KeepLUT(QZLUT(stranger.get(), 0, 0)));
    EXPECT_EQ(ProjectLUTs().size(), count);
    EXPECT_EQ(ProjectLUTs().back().GetLUT(), second.GetLUT());
}

TEST_F(ItemFramesTest, ItemLUTsTravelByNameInProjectFilesAndAsFilesInBatchFiles)
{
    const QZLUT grade = OwnLUT(L"grade");
    ASSERT_TRUE(grade.GetLUT());
    MediaGroupPtr clip = ProjectClip({8});
    clip->SetPropertyValue(QZPropertyDictionary::wsOutputPreset,
                           QZVariant(boost::shared_ptr<QZOutputPreset>(new NamedPreviewPreset())), true);
    // The LUT must be on the clip before the item is made: the item takes it over from the clip at
    // creation.
    ASSERT_TRUE(clip->SetLUT(LUTPtr(grade.GetLUT())));
    const boost::shared_ptr<CTranscodeItem> item = NewItem(clip);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetLUT(), grade.GetLUT());
    std::wstring error;
    std::wstring ignored;

    // The project file names the LUT; loading finds it in the project's list.
    boost::shared_ptr<QZDomDocument> projectDocument;
    const auto projectRoot = quaymark_test::NewRoot(projectDocument);
    ASSERT_TRUE(item->SaveToProject(projectRoot, error)) << Narrow(error);
    EXPECT_NE(quaymark_test::SavedText(projectDocument).find("<LUT_Name>grade</LUT_Name>"), std::string::npos);
    CTranscodeItem fromProject(clip.get());
    // SaveToProject puts a Transcode element under the root, and loading takes that element. The
    // batch calls further down take the root itself.
    ASSERT_TRUE(fromProject.LoadFromProject(projectRoot->FirstChildElement(L"Transcode", ignored), error))
        << Narrow(error);
    // The very same LUT object is expected, found by its name and not rebuilt.
    EXPECT_EQ(fromProject.GetLUT(), grade.GetLUT());

    // The batch file carries the LUT as a file; loading reads it into the project.
    const fs::path lutFile = m_dir / "item.lut";
    boost::shared_ptr<QZDomDocument> batchDocument;
    const auto batchRoot = quaymark_test::NewRoot(batchDocument);
    ASSERT_TRUE(item->SaveToBatch(batchRoot, platform::FromUtf8(lutFile.string()), error)) << Narrow(error);
    EXPECT_NE(quaymark_test::SavedText(batchDocument).find("<LUT_Filename>" + lutFile.string() + "</LUT_Filename>"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(lutFile));
    // Taken before the load, which adds the LUT it reads to the live list.
    const std::size_t count = ProjectLUTs().size();
    CTranscodeItem fromBatch(clip.get());
    ASSERT_TRUE(fromBatch.LoadFromBatch(batchRoot, error)) << Narrow(error);
    ASSERT_EQ(ProjectLUTs().size(), count + 1);
    EXPECT_NE(fromBatch.GetLUT(), nullptr);
    EXPECT_EQ(fromBatch.GetLUT(), ProjectLUTs().back().GetLUT()) << "the list holds the read LUT";

    // A built-in LUT travels as a file too: the batch file names a LUT no other
    // way, and its run would go without it. The LUT read back has the built-in
    // LUT's tables. The LUT manager's own listed LUTs are built-in ones as well.
    std::list<QZLUT> listed;
    // This fills a separate list. The loop below loads LUTs into the project on each round, which
    // must not alter the list being walked.
    ASSERT_TRUE(Helper()->GetLUTs(listed));
    int builtIns = 0;
    for (const QZLUT& builtIn : listed) {
        std::wstring name;
        // Entries made by the user and entries without a readable name are passed over before the
        // count, so builtIns counts only LUTs that are put through the round trip.
        if (!builtIn.IsDefault() || !GetLUTName(builtIn.GetLUT(), name))
            continue;
        ++builtIns;
        SCOPED_TRACE(Narrow(name));
        ASSERT_TRUE(item->SetLUT(builtIn.GetLUT()));
        const fs::path file = m_dir / "built-in.lut";
        // Each round writes to the same path. Without the removal, a file left by the round before
        // would satisfy the exists check; on the first round there is nothing to remove, which is
        // no error.
        fs::remove(file);
        boost::shared_ptr<QZDomDocument> defaultDocument;
        const auto defaultRoot = quaymark_test::NewRoot(defaultDocument);
        ASSERT_TRUE(item->SaveToBatch(defaultRoot, platform::FromUtf8(file.string()), error)) << Narrow(error);
        EXPECT_NE(quaymark_test::SavedText(defaultDocument).find("<LUT_Filename>" + file.string() + "</LUT_Filename>"),
                  std::string::npos);
        EXPECT_TRUE(fs::exists(file));
        CTranscodeItem fromDefault(clip.get());
        ASSERT_TRUE(fromDefault.LoadFromBatch(defaultRoot, error)) << Narrow(error);
        ASSERT_NE(fromDefault.GetLUT(), nullptr);
        EXPECT_NE(fromDefault.GetLUT(), builtIn.GetLUT()) << "the LUT is the file's, read into the project";
        // Four arrays are asked for, but only the first three are compared. Nothing here frees
        // them, and ours and theirs hold references to both LUTs until the comparison is over.
        float* expected[4] = {};
        float* read[4] = {};
        ZMBPtr<I1DLUT> ours;
        ZMBPtr<I1DLUT> theirs;
        ASSERT_EQ(builtIn.GetLUT()->QueryInterface(IID_I1DLUT, ours.put_void()), ZMB_OK);
        ASSERT_EQ(fromDefault.GetLUT()->QueryInterface(IID_I1DLUT, theirs.put_void()), ZMB_OK);
        ASSERT_EQ(ours->GetForwardArrays(&expected[0], &expected[1], &expected[2], &expected[3]), ZMB_OK);
        ASSERT_EQ(theirs->GetForwardArrays(&read[0], &read[1], &read[2], &read[3]), ZMB_OK);
        for (int channel = 0; channel < 3; ++channel) {
            ASSERT_TRUE(expected[channel] && read[channel]);
            // Checks samples 0, 31, 62 and so on, not the whole table. Within the tolerance, 0.5
            // may come back as 0.5009 but not as 0.502.
            for (std::uint32_t sample = 0; sample < kLutForwardSamples; sample += 31)
                EXPECT_NEAR(read[channel][sample], expected[channel][sample], 1e-3)
                    << "channel " << channel << " sample " << sample;
        }
    }
    // Without this the test would pass unseen if the list held no built-in LUT and the loop
    // checked nothing.
    EXPECT_GT(builtIns, 0);
}

// The report handler captures nothing, so its lines are gathered in this global; clear it before
// installing the handler.
std::vector<std::string> g_reports;

// An item of a clip whose frames take no LUT (a movie, as the GUI offers it none)
// loads without the LUT its file names, which is said: the batch file's LUT file
// on standard error's road, the project file's LUT in a load note. A LUT file
// that cannot be read still refuses the batch, and a DPX clip's item keeps them.
TEST_F(ItemFramesTest, AnItemOfAClipThatTakesNoLUTLoadsWithoutItsLUTAndSaysSo)
{
    const QZLUT grade = OwnLUT(L"grade");
    MediaGroupPtr clip = ProjectClip({8});
    clip->SetPropertyValue(QZPropertyDictionary::wsOutputPreset,
                           QZVariant(boost::shared_ptr<QZOutputPreset>(new NamedPreviewPreset())), true);
    ASSERT_TRUE(clip->SetLUT(LUTPtr(grade.GetLUT())));
    const boost::shared_ptr<CTranscodeItem> item = NewItem(clip);
    ASSERT_TRUE(item);
    std::wstring error;
    std::wstring ignored;
    boost::shared_ptr<QZDomDocument> projectDocument;
    const auto projectRoot = quaymark_test::NewRoot(projectDocument);
    ASSERT_TRUE(item->SaveToProject(projectRoot, error)) << Narrow(error);
    const fs::path lutFile = m_dir / "item.lut";
    boost::shared_ptr<QZDomDocument> batchDocument;
    const auto batchRoot = quaymark_test::NewRoot(batchDocument);
    ASSERT_TRUE(item->SaveToBatch(batchRoot, platform::FromUtf8(lutFile.string()), error)) << Narrow(error);

    // The test writes no clip.mov: the group is put together from the path and an empty source
    // description.
    const boost::shared_ptr<CQZMediaFile> file(new CQZMediaFile(m_folder.get(), L"clip.mov", nullptr));
    MediaGroupPtr movie(new CMediaGroup(nullptr, file->GetFullPath(), CSourceFileInfo(), GroupCriteria()));
    movie->AppendFile(file);
    movie->SetProject(static_cast<CProject*>(m_project.get()));
    // The rest depends on this: if the movie took LUTs, there would be nothing to leave out or to
    // report.
    ASSERT_FALSE(movie->CanApplyLUT());
    const std::string source = (m_dir / "clip.mov").string();

    g_reports.clear();
    const FailureReportHandler previous =
        SetFailureReportHandler([](const char* line) { g_reports.emplace_back(line); });
    CTranscodeItem fromBatch(movie.get());
    // Both results are stored and asserted only after the old handler is back. A failing ASSERT
    // returns from the test at once and would leave this handler installed for later tests.
    const bool batchLoaded = fromBatch.LoadFromBatch(batchRoot, error);
    CTranscodeItem fromProject(movie.get());
    const bool projectLoaded =
        fromProject.LoadFromProject(projectRoot->FirstChildElement(L"Transcode", ignored), error);
    SetFailureReportHandler(previous);
    ASSERT_TRUE(batchLoaded) << Narrow(error);
    ASSERT_TRUE(projectLoaded) << Narrow(error);
    EXPECT_EQ(fromBatch.GetLUT(), nullptr);
    EXPECT_EQ(fromProject.GetLUT(), nullptr);
    // Exactly one line is expected although two items were loaded: the project load reports
    // through its notes instead.
    EXPECT_EQ(g_reports,
              std::vector<std::string>{"The LUT file \"" + lutFile.string() + "\" is not applied to \"" + source +
                                       "\": a LUT applies to DPX and Cineon frames only, and this clip is "
                                       "transcoded without it."});
    // The note gives the LUT's name, where the report gives its file, and it ends without a full
    // stop.
    EXPECT_EQ(fromProject.GetLoadNotes(),
              std::vector<std::wstring>{platform::FromUtf8("The LUT \"grade\" is not applied to \"" + source +
                                                           "\": a LUT applies to DPX and Cineon frames only, and this "
                                                           "clip is transcoded without it")});

    // The DPX clip's items keep their LUTs.
    CTranscodeItem dpxFromProject(clip.get());
    // The same documents are loaded again, so what dropped the LUT above was the movie and not the
    // files.
    ASSERT_TRUE(dpxFromProject.LoadFromProject(projectRoot->FirstChildElement(L"Transcode", ignored), error));
    EXPECT_EQ(dpxFromProject.GetLUT(), grade.GetLUT());
    EXPECT_TRUE(dpxFromProject.GetLoadNotes().empty());
    CTranscodeItem dpxFromBatch(clip.get());
    ASSERT_TRUE(dpxFromBatch.LoadFromBatch(batchRoot, error)) << Narrow(error);
    EXPECT_NE(dpxFromBatch.GetLUT(), nullptr);

    // Without its LUT file the batch is refused for either clip.
    ASSERT_TRUE(fs::remove(lutFile));
    // The movie would not use the LUT, yet its batch is refused too: the file is read before the
    // LUT can be left out.
    for (const MediaGroupPtr& group : {movie, clip}) {
        CTranscodeItem missing(group.get());
        EXPECT_FALSE(missing.LoadFromBatch(batchRoot, error));
        EXPECT_EQ(Narrow(error), "Unable to read the LUT file " + lutFile.string());
    }
}

} // namespace
