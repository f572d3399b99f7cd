// The stereo pair as a clip: pairing, what it answers from its eyes, the values
// it extracts from its name, its items, and its previews composed from both eyes
// on the task manager's workers (one worker, or three that read the eyes at once).
#include <quaymark/stereo_group.h>
#include <quaymark/stereo_preview_tasks.h>

#include "group_frames_fixture.h"

#include <platform/sync.h>

namespace {

using namespace frames_test;

// A clip of `frames` files that are never read, with the size and rate given.
MediaGroupPtr PlainClip(const std::wstring& name, int frames, std::int32_t width = 1920, std::int32_t height = 1080,
                        std::int32_t filmType = EC_FILM_35MM_4PERF, const std::wstring& extension = L".dpx")
{
    CSourceFileInfo info;
    info.m_wsName = name;
    info.m_nWidth = width;
    info.m_nHeight = height;
    // The rate is the same for each clip, so pairs built from these clips can differ in size,
    // length, film type or extension only.
    info.m_nRateNumerator = 24000;
    info.m_nRateDenominator = 1001;
    info.m_EdgeCode.filmType = static_cast<EDGECODE_FILM_TYPE>(filmType);
    const std::wstring first = L"/media/reel/" + name + L"_0001" + extension;
    // The extension applies to this first path only; the files appended below are named ".dpx"
    // throughout. The path alone adds no frame, so a clip made with zero frames is an empty one.
    MediaGroupPtr clip(new CMediaGroup(nullptr, first, info, GroupCriteria()));
    for (int i = 0; i < frames; ++i)
        clip->AppendFile(boost::shared_ptr<CQZMediaFile>(new CQZMediaFile(
            nullptr, (L"/media/reel/" + name + L"_" + std::to_wstring(i) + L".dpx").c_str(), nullptr)));
    return clip;
}

// Both eyes are flagged as being in stereo before the pair is built; ReleaseEyes takes the flags
// off again. The pair is not checked for matching sizes or lengths here, which lets tests build
// uneven ones.
CStereoGroupPtr Pair(const MediaGroupPtr& left, const MediaGroupPtr& right)
{
    left->InStereo() = true;
    right->InStereo() = true;
    return CStereoGroupPtr(new CStereoGroup(left, right));
}

// Each character is cut to one byte, which is enough for the ASCII names and messages in these
// tests.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The success flag is ignored; the text starts out empty for the case that nothing is written to
// it.
std::wstring TextOf(const QZPropertySet& set, const std::wstring& name)
{
    std::wstring text;
    set.GetPropertyValueAs(name, text);
    return text;
}

using StereoGroupTest = GroupFramesTest;

TEST_F(StereoGroupTest, PairsNeedFramesAndEqualRateAndSize)
{
    // 2 means that the clips can form a pair and 5 that they cannot. A height of 1088 against 1080
    // is enough to refuse.
    const struct {
        const char* what;
        MediaGroupPtr second;
        int expected;
    } cases[] = {
        {"same picture", PlainClip(L"b", 3), 2},
        {"other height", PlainClip(L"b", 3, 1920, 1088), 5},
        {"no frames", PlainClip(L"b", 0), 5},
    };
    const MediaGroupPtr first = PlainClip(L"a", 3);
    for (const auto& c : cases)
        EXPECT_EQ(CheckStereoPair(*first, *c.second), c.expected) << c.what;
    // Two empty clips agree in everything and are still refused, since a pair needs frames.
    EXPECT_EQ(CheckStereoPair(*PlainClip(L"a", 0), *PlainClip(L"b", 0)), 5);
}

TEST_F(StereoGroupTest, ThePairAnswersFromItsEyes)
{
    const MediaGroupPtr left = PlainClip(L"left", 100);
    // Two frames shorter and of another film type than the left eye, to show which answers take
    // both eyes into account.
    const MediaGroupPtr right = PlainClip(L"right", 98, 1920, 1080, EC_FILM_16MM_20);
    const CStereoGroupPtr pair = Pair(left, right);
    EXPECT_EQ(pair->GetGroupType(), 2);
    EXPECT_EQ(pair->GetName(), L"left");
    // The shorter eye sets the length: 98 of 100 and 98.
    EXPECT_EQ(pair->GetFrameCount(), 98u);
    EXPECT_EQ(pair->GetStereoMode(), 2);
    EXPECT_EQ(pair->GetFilmType(), 0) << "the eyes disagree";
    EXPECT_EQ(Pair(PlainClip(L"l", 2), PlainClip(L"r", 2))->GetFilmType(), EC_FILM_35MM_4PERF);

    // "Eye" is fixed; the other properties came from the left eye.
    EXPECT_EQ(TextOf(*pair, QZPropertyDictionary::wsEye), L"<STEREO>");
    // Setting the eye is refused even on a pair that is otherwise writable.
    EXPECT_FALSE(pair->SetPropertyValue(QZPropertyDictionary::wsEye, QZVariant(std::wstring(L"L")), false));
    // No tape name was set on the clips; this one equals the folder name in their paths.
    EXPECT_EQ(TextOf(*pair, QZPropertyDictionary::wsTapeName), L"reel");
    // A pair without eyes still answers with its fixed values, and GetEyes reports that there are
    // none.
    CStereoGroup empty;
    EXPECT_EQ(TextOf(empty, QZPropertyDictionary::wsEye), L"<STEREO>");
    EXPECT_EQ(empty.GetStereoMode(), 2);
    boost::shared_ptr<QZFileGroup> l, r;
    EXPECT_FALSE(empty.GetEyes(l, r));

    // A preview past the shorter eye queues nothing.
    RecordingCallback callback;
    // Frames count from 0, so 98 is the first index the right eye lacks, although the left eye
    // still has it.
    EXPECT_EQ(pair->Preview(98, &callback), nullptr);

    ASSERT_TRUE(pair->GetEyes(l, r));
    EXPECT_EQ(l.get(), left.get());
    // After the release the clips are free for other use, and the pair no longer hands them out.
    pair->ReleaseEyes();
    EXPECT_FALSE(left->InStereo());
    EXPECT_FALSE(right->InStereo());
    EXPECT_FALSE(pair->GetEyes(l, r));
}

TEST_F(StereoGroupTest, TheEndTimeIsTheLeftEyesInThePairsTimeFormat)
{
    const MediaGroupPtr left = PlainClip(L"left", 24);
    const CStereoGroupPtr pair = Pair(left, PlainClip(L"right", 30));
    tagKQTIME none{};
    // 4 is the status for an end time that cannot be given, here because the left eye has no
    // timecode.
    EXPECT_EQ(pair->GetEndTime(none), 4) << "no timecode";

    // A start timecode alone is not all that is set up: the clip is also marked as having a tape
    // start, and it gets an output preset.
    left->GetSourceFileInfo().m_nStartKinds |= TAPE_SRC;
    const boost::shared_ptr<QZOutputPreset> preset(new PreviewPreset());
    left->SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), true);
    left->SetPropertyValue(QZPropertyDictionary::wsTCStart, QZVariant(std::wstring(L"01:00:00:00")), false);
    // The pair gets the preset as a property of its own, because the format of the returned time
    // is taken from the pair.
    pair->SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), true);
    tagKQTIME leftEnd{};
    const int status = left->GetEndTime(leftEnd);
    // If the left eye had no end time either, the comparisons below would hold without testing
    // anything.
    ASSERT_NE(status, 4);
    tagKQTIME end{};
    EXPECT_EQ(pair->GetEndTime(end), status);
    // The moment in seconds is the left eye's; only its format follows the pair's preset.
    EXPECT_DOUBLE_EQ(end.seconds, leftEnd.seconds);
    EXPECT_EQ(end.format, GetTimeFormatFromOutputPreset(preset));
    // The tick rate must fit the new format, so it is compared with what CKQTime works out from
    // the same time.
    EXPECT_DOUBLE_EQ(end.ticksPerSecond, CKQTime(end).GetTicksPerSecond());
}

TEST_F(StereoGroupTest, TheLutIsThePairsOnlyWhenBothEyesHoldIt)
{
    const MediaGroupPtr left = PlainClip(L"l", 1);
    const MediaGroupPtr right = PlainClip(L"r", 1);
    const CStereoGroupPtr pair = Pair(left, right);
    // Two separate LUT objects from the same maker. The pair compares the objects themselves, so
    // eyes holding one each do not count as sharing a LUT.
    auto one = InvertingLut();
    auto other = InvertingLut();
    // Filled beforehand, so that being emptied can be told from being left untouched.
    LUTPtr out(one.get());
    EXPECT_FALSE(pair->GetLUT(out)) << "neither eye has one";
    EXPECT_FALSE(out) << "the left eye's answer empties it";

    ASSERT_TRUE(left->SetLUT(LUTPtr(one.get())));
    ASSERT_TRUE(right->SetLUT(LUTPtr(other.get())));
    out.reset(other.get());
    EXPECT_FALSE(pair->GetLUT(out));
    EXPECT_EQ(out.get(), other.get()) << "left untouched";

    // Setting the LUT on the pair gives it to both eyes, which is why the pair can answer with it
    // straight afterwards.
    ASSERT_TRUE(pair->SetLUT(LUTPtr(one.get())));
    EXPECT_TRUE(pair->GetLUT(out));
    EXPECT_EQ(out.get(), one.get());
    // A pair whose eyes have different file types, DPX and TIFF, refuses a LUT.
    EXPECT_FALSE(Pair(PlainClip(L"m", 1), PlainClip(L"t", 1, 1920, 1080, EC_FILM_35MM_4PERF, L".tif"))
                     ->SetLUT(LUTPtr(one.get())));
}

TEST_F(StereoGroupTest, ExtractedValuesReachThePairItsEyesAndTheirOpenItems)
{
    // The name holds both values: KJ234567 is the prefix, 0100 the count and 05 the offset, then
    // 01020304 reads as 01:02:03:04. The right eye's name holds neither, so what it ends up with
    // must come from the pair.
    const MediaGroupPtr left = PlainClip(L"KJ234567010005_01020304", 4);
    const MediaGroupPtr right = PlainClip(L"right", 4);
    const CStereoGroupPtr pair = Pair(left, right);
    boost::shared_ptr<QZTranscode> open, done, eyeItem;
    // The items are made before the extraction, to see whether it reaches those that already
    // exist, both the pair's and the right eye's own.
    ASSERT_TRUE(pair->CreateTranscode(open));
    ASSERT_TRUE(pair->CreateTranscode(done));
    ASSERT_TRUE(right->CreateTranscode(eyeItem));
    // A result marks this item as finished, which shuts it out of the update below.
    boost::dynamic_pointer_cast<CAbstractTranscodeItem>(done)->SetResult(S_OK);

    QZDataExtractor extractor;
    // Keywords are added in the order in which they appear in the name, each with the underscore
    // as its delimiter.
    extractor.AddParameter(QZKeyword(QZKeyword::KW_KEY_NUMBER, QZKeyword::KT_SIMPLE), L"_");
    extractor.AddParameter(QZKeyword(QZKeyword::KW_TIMECODE, QZKeyword::KT_SIMPLE), L"_");
    std::wstring error;
    ASSERT_TRUE(pair->ExtractData(extractor, error)) << Narrow(error);
    // The pair keeps the extractor, with its two parameters, once the extraction has succeeded.
    EXPECT_EQ(pair->GetDataExtractor()->GetCount(), 2);
    // The same values are expected in five places: the pair, each eye, the pair's open item and
    // the right eye's item.
    for (const QZPropertySet* set :
         std::initializer_list<const QZPropertySet*>{pair.get(), left.get(), right.get(), open.get(), eyeItem.get()}) {
        tagEDGECODE kn{};
        ASSERT_TRUE(set->GetPropertyValueAs(QZPropertyDictionary::wsKNStart, kn));
        EXPECT_EQ(kn.count, 100);
        EXPECT_EQ(kn.offset, 5u);
        tagKQTIME tc{};
        ASSERT_TRUE(set->GetPropertyValueAs(QZPropertyDictionary::wsTCStart, tc));
        int h = 0, m = 0, s = 0, f = 0;
        CKQTime(tc).GetTimecode(h, m, s, f);
        EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{1, 2, 3, 4}));
    }
    // The item may have no start at all or one with another count; only the newly extracted 100
    // would be wrong.
    tagEDGECODE untouched{};
    EXPECT_FALSE(done->GetPropertyValueAs(QZPropertyDictionary::wsKNStart, untouched) && untouched.count == 100)
        << "a transcoded item keeps what it was made with";

    // The first name lacks the two offset digits. The second has the right length but a minus sign
    // where the count should start, so a plain number conversion would not be enough to reject it.
    // The third is one digit short of a timecode.
    const struct {
        const wchar_t* name;
        const char* message;
    } bad[] = {
        {L"KJ2345670100_01020304", "Extracted KN Start must be in format AAAAAAAA0000FF"},
        {L"KJ234567-10005_01020304", "Extracted KN Start must be in format AAAAAAAA0000FF"},
        {L"KJ234567010005_0102030", "Extracted TC Start must be in format HHMMSSFF"},
    };
    for (const auto& c : bad) {
        const CStereoGroupPtr other = Pair(PlainClip(c.name, 2), PlainClip(L"r", 2));
        // The message is added to what the string already holds, so text from earlier failures
        // survives.
        error = L"earlier. ";
        EXPECT_FALSE(other->ExtractData(extractor, error)) << Narrow(c.name);
        EXPECT_EQ(Narrow(error), std::string("earlier. ") + c.message);
    }
}

TEST_F(StereoGroupTest, ItemsJoinAndLeaveThePair)
{
    // Lengths of 5 and 4, so the item's frame count shows that the shorter eye decides there too.
    const CStereoGroupPtr pair = Pair(PlainClip(L"left", 5), PlainClip(L"right", 4));
    boost::shared_ptr<QZTranscode> item;
    ASSERT_TRUE(pair->CreateTranscode(item));
    EXPECT_EQ(item->GetGroupName(), L"left");
    EXPECT_EQ(item->GetFrameCount(), 4);
    int width = 0, height = 0;
    boost::dynamic_pointer_cast<CAbstractTranscodeItem>(item)->GetSourceSize(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    boost::shared_ptr<QZTranscode> stranger;
    // An item of another pair, used to check that removal looks for the item in this pair's own
    // list.
    ASSERT_TRUE(Pair(PlainClip(L"x", 1), PlainClip(L"y", 1))->CreateTranscode(stranger));
    EXPECT_EQ(pair->RemoveTranscode(stranger), 2);
    EXPECT_EQ(pair->RemoveTranscode(item), 0);
    // 0 means removed and 2 not found, so removing the same item twice is harmless and reported.
    EXPECT_EQ(pair->RemoveTranscode(item), 2);
}

// ---- previews

class StereoPreviewTest : public GroupFramesTest {
protected:
    // A pair of DPX clips of `width` pixels per frame; the right eye's clip gets its own folder.
    CStereoGroupPtr DpxPair(std::uint32_t leftWidth, std::uint32_t rightWidth)
    {
        // Both frames of the clip get the same width. The clip is written to the fixture's current
        // folder, which is why that folder is switched before the right eye is made.
        const MediaGroupPtr left = DpxClip({leftWidth, leftWidth});
        // The clips' files keep their folder objects: both stay alive with the test.
        const fs::path leftDir = m_dir;
        // Moved aside rather than replaced, as the left clip's files still refer to this folder
        // object.
        std::unique_ptr<CMediaFolder> leftFolder = std::move(m_folder);
        m_dir = leftDir / "right";
        fs::create_directories(m_dir);
        m_folder = std::make_unique<CMediaFolder>(platform::FromUtf8(m_dir.string()), nullptr);
        const MediaGroupPtr right = DpxClip({rightWidth, rightWidth});
        m_rightDir = m_dir;
        // The vector takes over the right eye's folder object, so that the fixture's own members
        // can go back to the left one.
        m_folders.push_back(std::move(m_folder));
        m_dir = leftDir;
        m_folder = std::move(leftFolder);
        // Built without comparing the eyes, so that clips of different widths can reach the
        // preview tasks.
        const CStereoGroupPtr pair = Pair(left, right);
        // The preset gives the size of the composed preview; the tasks receive it through the
        // pair's properties.
        pair->SetPropertyValue(QZPropertyDictionary::wsOutputPreset,
                               QZVariant(boost::shared_ptr<QZOutputPreset>(new PreviewPreset())), true);
        return pair;
    }

    // Runs a task of either kind through the task manager and returns its one call.
    template <typename Task> RecordingCallback::Call RunQueued(const CStereoGroupPtr& pair, RecordingCallback& callback)
    {
        // Filled from the pair at this moment, so settings have to be made before the task is
        // built.
        tagPreviewInfo info;
        pair->FillPreviewInfo(info);
        boost::shared_ptr<CTask> task(new Task(pair, 1, pair.get(), &info, &callback));
        EXPECT_TRUE(CTaskMgr::GetInstance()->AddPreviewTask(task));
        // Waiting here also keeps the caller's callback in use no longer than it lives, since the
        // work runs on other threads.
        EXPECT_TRUE(callback.WaitForCalls(1));
        const std::vector<RecordingCallback::Call> calls = callback.Calls();
        EXPECT_EQ(calls.size(), 1u);
        // The handle in the call identifies the task, as a caller with several previews under way
        // would need.
        EXPECT_EQ(calls.front().task, task->GetHandle());
        return calls.front();
    }

    // Holds the right eyes' folder objects until the test ends, because their clips' files keep
    // using them.
    std::vector<std::unique_ptr<CMediaFolder>> m_folders;
    fs::path m_rightDir;
};

TEST_F(StereoPreviewTest, BothTasksComposeTheEyesIntoTheOutputRaster)
{
    const CStereoGroupPtr pair = DpxPair(16, 16);
    EXPECT_TRUE(pair->IsEitherEyeLocal());
    RecordingCallback callback;
    // Frame 1 is the second of the two frames. The returned handle must be the one that the
    // callback later reports.
    void* handle = pair->Preview(1, &callback);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(callback.WaitForCalls(1));
    const RecordingCallback::Call local = callback.Calls().front();
    EXPECT_EQ(local.task, handle);
    EXPECT_EQ(local.result, S_OK);
    EXPECT_EQ(SizeOf(local.preview.get()).cx, kPreviewWidth);
    EXPECT_EQ(SizeOf(local.preview.get()).cy, kPreviewHeight);
    // The source image keeps the file's size of 16, while only the preview is brought to the
    // output raster.
    EXPECT_EQ(SizeOf(local.source.get()).cx, 16) << "the left eye's frame";

    RecordingCallback other;
    const RecordingCallback::Call threeWorkers = RunQueued<CStereoPreviewSrcTask>(pair, other);
    EXPECT_EQ(threeWorkers.result, S_OK);
    EXPECT_EQ(SizeOf(threeWorkers.preview.get()).cx, kPreviewWidth);
    EXPECT_EQ(SizeOf(threeWorkers.source.get()).cx, 16);
    // Reading the eyes one after the other or at once must make no difference, so the two previews
    // are compared byte for byte.
    EXPECT_EQ(tovaline_test::PixelBytes(threeWorkers.preview.get()), tovaline_test::PixelBytes(local.preview.get()));
}

TEST_F(StereoPreviewTest, WithALutTheSourceImageIsTheLeftFrameWithoutIt)
{
    const CStereoGroupPtr pair = DpxPair(8, 8);
    auto lut = InvertingLut();
    ASSERT_TRUE(pair->SetLUT(LUTPtr(lut.get())));
    MediaGroupPtr left, right;
    // The eyes are fetched back from the pair because the reference image is read from the left
    // one directly.
    ASSERT_TRUE(pair->GetEyes(left, right));
    // Only the output preset is passed on, without the LUT, and the task runs on the test's own
    // thread. Its result is the plain left frame that both preview tasks have to return as their
    // source.
    CReadSrcTask plain(left, 1, OutputPresetOnly(*pair), nullptr);
    ASSERT_EQ(plain.Run(), S_OK);
    platform::ComPtr<IKQImage> expected;
    plain.GetResult(expected.put());

    RecordingCallback one, three;
    const RecordingCallback::Call local = RunQueued<CStereoPreviewLocalSrcTask>(pair, one);
    const RecordingCallback::Call complex = RunQueued<CStereoPreviewSrcTask>(pair, three);
    for (const auto* call : {&local, &complex}) {
        EXPECT_EQ(call->result, S_OK);
        EXPECT_EQ(tovaline_test::PixelBytes(call->source.get()), tovaline_test::PixelBytes(expected.get()));
    }
}

TEST_F(StereoPreviewTest, FailuresCallBackWithTheirCodeAndNoImages)
{
    const struct {
        const char* what;
        std::uint32_t rightWidth;
        bool removeRightFrame;
        HRESULT expected;
    } cases[] = {
        {"eyes of different sizes", 9, false, E_UNEXPECTED},
        {"an unreadable right frame", 8, true, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases write files of the same names, so the folder is cleared, including the right
        // eye's folder below it.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        const CStereoGroupPtr pair = DpxPair(8, c.rightWidth);
        // The file goes only after the pair is made, so the clip still counts the frame and the
        // failure comes from reading it. It is the second file, which is index 1, the frame that
        // RunQueued asks for.
        if (c.removeRightFrame)
            fs::remove(m_rightDir / "clip_0002.dpx");
        RecordingCallback one, three;
        // Entries in braces are evaluated in order, so the first task has made its call before the
        // second is queued.
        for (const auto& call :
             {RunQueued<CStereoPreviewLocalSrcTask>(pair, one), RunQueued<CStereoPreviewSrcTask>(pair, three)}) {
            EXPECT_EQ(call.result, c.expected);
            EXPECT_FALSE(call.source);
            EXPECT_FALSE(call.preview);
        }
    }
}

TEST_F(StereoPreviewTest, NoCallbackOrACancelEndsWithoutACall)
{
    const CStereoGroupPtr pair = DpxPair(8, 8);
    tagPreviewInfo info;
    pair->FillPreviewInfo(info);
    // Run is called directly, without the task manager, because the result has to be seen here
    // when there is no callback to deliver it.
    CStereoPreviewLocalSrcTask lonely(pair, 0, pair.get(), &info, nullptr);
    EXPECT_EQ(lonely.Run(), E_POINTER);
    CStereoPreviewSrcTask lonelyComplex(pair, 0, pair.get(), &info, nullptr);
    EXPECT_EQ(lonelyComplex.Run(), E_POINTER);

    // Cancelled before it runs: the one-worker task stops after its first read;
    // the three-worker one composes but calls nothing.
    RecordingCallback callback;
    CStereoPreviewLocalSrcTask local(pair, 0, pair.get(), &info, &callback);
    local.Cancel();
    EXPECT_EQ(local.Run(), E_ABORT);
    CStereoPreviewSrcTask complex(pair, 0, pair.get(), &info, &callback);
    complex.Cancel();
    EXPECT_EQ(complex.Run(), S_OK);
    // Both cancelled tasks were given this callback, so an empty list covers the two of them.
    EXPECT_TRUE(callback.Calls().empty());
}

TEST_F(StereoPreviewTest, PreviewInfoCarriesThePairsSettings)
{
    const CStereoGroupPtr pair = DpxPair(8, 8);
    // Set to something other than the default 2, so the 3 below can only come from this call.
    pair->SetStereoMode(CStereoGroup::OverUnder);
    pair->SetPropertyValue(QZPropertyDictionary::wsScene, QZVariant(std::wstring(L"12A")), false);
    tagPreviewInfo info;
    pair->FillPreviewInfo(info);
    EXPECT_EQ(info.stereoMode, 3);
    EXPECT_EQ(std::wstring(info.eye), L"<STEREO>");
    EXPECT_EQ(std::wstring(info.scene), L"12A");
    // The source width is that of the DPX files, whereas the output width comes from the pair's
    // preset.
    EXPECT_EQ(info.sourceWidth, 8);
    EXPECT_EQ(info.outputWidth, kPreviewWidth);
}

} // namespace
