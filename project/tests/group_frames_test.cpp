// A clip's LUT, the reading of its frames and its previews on the task
// manager's workers, over small DPX sequences read by the build's parser
// module, with the LUT manager and the LUT plug-in of the build.
#include "group_frames_fixture.h"

#include <platform/debug_output.h>
#include <tovaline_testing/media_decode.h>

namespace {

using namespace frames_test;

// The clips here need no file on disk: the info is empty and only the extension changes between
// cases, so the answer can only come from the path's ending. CanApplyLUT and SetLUT have to agree,
// and a refused SetLUT must leave the clip without a LUT.
TEST_F(GroupFramesTest, OnlyDpxAndCineonClipsTakeALut)
{
    auto lut = InvertingLut();
    ASSERT_TRUE(lut);
    struct Case {
        const char* extension;
        bool takes;
    };
    // The upper-case entry shows that the extension is compared without regard to case.
    for (const Case& c : {Case{".dpx", true}, Case{".DPX", true}, Case{".cin", true}, Case{".tif", false}}) {
        SCOPED_TRACE(c.extension);
        CSourceFileInfo info;
        CMediaGroup clip(nullptr, L"/media/reel7/a_0001" + platform::FromUtf8(c.extension), info, GroupCriteria());
        // Declared inside the loop, so each case starts with an empty pointer and a LUT held from
        // the case before cannot pass for this one's.
        LUTPtr held;
        EXPECT_FALSE(clip.GetLUT(held));
        EXPECT_EQ(clip.CanApplyLUT(), c.takes);
        EXPECT_EQ(clip.SetLUT(LUTPtr(lut.get())), c.takes);
        EXPECT_EQ(clip.GetLUT(held), c.takes);
        EXPECT_EQ(held.get(), c.takes ? lut.get() : nullptr);
    }
}

TEST_F(GroupFramesTest, ReadFrameTakesFrameNOfASequenceFromFileN)
{
    // The widths 1, 2, 3 serve as labels: frame 0 must come back 1 pixel wide, frame 2 must come
    // back 3 wide. A read from the wrong file shows up as a wrong width.
    MediaGroupPtr clip = DpxClip({1, 2, 3});
    ASSERT_EQ(clip->GetFrameCount(), 3u);
    for (unsigned int frame = 0; frame < 3; ++frame) {
        auto image = NewImage();
        ASSERT_EQ(clip->ReadFrame(frame, QZPropertySet(), nullptr, image.get(), false), S_OK) << frame;
        EXPECT_EQ(SizeOf(image.get()).cx, LONG(frame + 1));
    }
    // Index 3 is one past the last of three frames. The fresh image has a format but no picture,
    // so a width of 0 shows that the refused read left it untouched.
    auto past = NewImage();
    EXPECT_EQ(clip->ReadFrame(3, QZPropertySet(), nullptr, past.get(), false), E_UNEXPECTED);
    EXPECT_EQ(SizeOf(past.get()).cx, 0);

    // A file that went away since the scan fails its frame only.
    fs::remove(m_dir / "clip_0002.dpx");
    // One image serves the failing read and the good one after it, so a failed read must also
    // leave its target usable.
    auto gone = NewImage();
    EXPECT_TRUE(FAILED(clip->ReadFrame(1, QZPropertySet(), nullptr, gone.get(), false)));
    EXPECT_EQ(clip->ReadFrame(2, QZPropertySet(), nullptr, gone.get(), false), S_OK);

    // Separate frames are no stream.
    IKQMediaFileParser* parser = nullptr;
    IKQImageStreamParser* stream = nullptr;
    EXPECT_EQ(clip->OpenSourceStream(&parser, &stream, QZPropertySet(), nullptr, false), E_UNEXPECTED);
    // The argument check comes first: this clip would give E_UNEXPECTED for being no stream, yet a
    // null parser pointer is answered with E_POINTER.
    EXPECT_EQ(clip->OpenSourceStream(nullptr, &stream, QZPropertySet(), nullptr, false), E_POINTER);
}

// Kept at namespace scope because KeepReadLog is a free function with nowhere else to put its
// text. Nothing locks it; the test clears it before installing the handler and searches it only
// after the former handler is back.
std::string g_readLog;
void KeepReadLog(const char* text)
{
    // Pieces are joined as they arrive, with no newline added. The test finds whole lines
    // afterwards by the newlines already in the text.
    g_readLog += text;
}

// A frame that cannot be read leaves a line in the log with the file and the cause.
TEST_F(GroupFramesTest, AFailedFrameReadNamesTheFileAndTheCause)
{
    MediaGroupPtr clip = DpxClip({1, 2, 3});
    // The files are damaged after the clip was built, so it still counts three frames. Frame 1 now
    // has no file at all, while frame 2 has one cut to 100 bytes, far less than a DPX header
    // takes, so it can be opened but not parsed.
    fs::remove(m_dir / "clip_0002.dpx");
    fs::resize_file(m_dir / "clip_0003.dpx", 100);
    g_readLog.clear();
    // The former handler is kept and put back below. The checks in between are EXPECT and not
    // ASSERT because an ASSERT would leave the test early, with KeepReadLog still installed for
    // the tests that follow.
    const platform::DebugOutputHandler before = platform::SetDebugOutputHandler(KeepReadLog);
    auto image = NewImage();
    EXPECT_TRUE(FAILED(clip->ReadFrame(1, QZPropertySet(), nullptr, image.get(), false)));
    EXPECT_TRUE(FAILED(clip->ReadFrame(2, QZPropertySet(), nullptr, image.get(), false)));
    platform::SetDebugOutputHandler(before);
    // A line of the log names each file, as this system names it, and the cause.
    auto lineNaming = [](const fs::path& file) {
        // Takes the first mention of the file. If there is none the result is empty, so the
        // searches below fail and print the whole log.
        const std::size_t at = g_readLog.find(file.string());
        if (at == std::string::npos)
            return std::string();
        // Walks back to the newline before the name, or to the start of the log if there is none.
        // In "ab\ncd F ef\n" the name F is at 6 and the newline at 2, so the line starts at 3 and
        // reads "cd F ef".
        const std::size_t start = g_readLog.rfind('\n', at);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        // If the last line has no closing newline, find gives npos and the count becomes huge;
        // substr then simply stops at the end of the text.
        return g_readLog.substr(from, g_readLog.find('\n', at) - from);
    };
    const std::string gone = lineNaming(m_dir / "clip_0002.dpx");
    const std::string broken = lineNaming(m_dir / "clip_0003.dpx");
    EXPECT_NE(gone.find("Reading frame"), std::string::npos) << g_readLog;
    EXPECT_NE(gone.find("missing"), std::string::npos) << g_readLog;
    EXPECT_NE(broken.find("Reading frame"), std::string::npos) << g_readLog;
    // A failing HRESULT has its top bit set, so codes such as E_FAIL, 0x80004005, print with a
    // leading 8. The check asks for some failure code without tying itself to one.
    EXPECT_NE(broken.find("(0x8"), std::string::npos) << g_readLog;
}

TEST_F(GroupFramesTest, ReadTasksApplyTheLutAndKeepTheirResult)
{
    MediaGroupPtr clip = DpxClip({4});
    auto lut = InvertingLut();
    ASSERT_TRUE(clip->SetLUT(LUTPtr(lut.get())));
    const QZPropertySet presetOnly = OutputPresetOnly(*clip);
    // Both tasks read the same frame with the same properties and differ only in the LUT argument.
    // The clip itself holds the LUT, so if a task took it from there the two results would be
    // equal and the last comparison would fail.
    CReadSrcTask plain(clip, 0, presetOnly, nullptr);
    CReadSrcTask inverted(clip, 0, presetOnly, lut.get());
    IKQImage* none = nullptr;
    EXPECT_EQ(plain.GetResult(&none), E_UNEXPECTED) << "nothing read yet";
    ASSERT_EQ(plain.Run(), S_OK);
    ASSERT_EQ(inverted.Run(), S_OK);
    platform::ComPtr<IKQImage> a;
    platform::ComPtr<IKQImage> b;
    ASSERT_EQ(plain.GetResult(a.put()), S_OK);
    ASSERT_EQ(inverted.GetResult(b.put()), S_OK);
    EXPECT_EQ(SizeOf(a.get()).cx, 4);
    // Read in the preset's 8-bit format, the LUT turns the picture around.
    GUID format{};
    a->GetFormat(&format);
    EXPECT_TRUE(vemtIsFormat8Bit(format));
    EXPECT_NE(tovaline_test::PixelBytes(a.get()), tovaline_test::PixelBytes(b.get()));

    // The clip has one frame, so index 1 is past its end. The task reports E_FAIL here, where a
    // direct ReadFrame past the end gives E_UNEXPECTED.
    CReadSrcTask beyond(clip, 1, presetOnly, nullptr);
    EXPECT_EQ(beyond.Run(), E_FAIL);
}

// A preview into 8-bit colour-difference pairs takes the transcode's road: a
// still of a parser that decodes into RGB only (a TIFF) is scaled into the
// preset's pairs from its RGB, as a DPX frame is.
TEST_F(GroupFramesTest, AStillReadInRgbOnlyIsPreviewedInThePresetsPairsAsADpxFrameIs)
{
    if (!tovaline_test::media::HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool makes the TIFF";
    // Has to come before the conversion, since it writes the clip_0001.dpx that oiiotool turns
    // into the TIFF.
    MediaGroupPtr dpx = DpxClip({64});
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "oiiotool " + tovaline_test::media::Quoted((m_dir / "clip_0001.dpx").string()) + " -d uint16 -o " +
            tovaline_test::media::Quoted((m_dir / "still_0001.tif").string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    MediaGroupPtr tiff = ClipOf({"still_0001.tif"});
    RecordingCallback callback;
    for (const MediaGroupPtr& clip : {dpx, tiff}) {
        // Replaces the RGBA preset that ClipOf gave the clip, so both clips ask for the same
        // colour-difference format.
        clip->SetPropertyValue(QZPropertyDictionary::wsOutputPreset,
                               QZVariant(boost::shared_ptr<QZOutputPreset>(new PreviewPreset(VEMTUID_CbYCrY709_16))),
                               true);
        // The recorder is shared by both clips and its list only grows, so each round waits for
        // one call more than it found.
        const std::size_t before = callback.Calls().size();
        ASSERT_NE(clip->Preview(0, &callback), nullptr);
        ASSERT_TRUE(callback.WaitForCalls(before + 1));
        const RecordingCallback::Call call = callback.Calls().back();
        ASSERT_EQ(call.result, S_OK);
        ASSERT_TRUE(call.preview);
        GUID format{};
        call.preview->GetFormat(&format);
        EXPECT_EQ(format, VEMTUID_CbYCrY709_16) << platform::ToUtf8(clip->GetFiles().front()->GetFullPath());
        EXPECT_EQ(SizeOf(call.preview.get()).cx, kPreviewWidth);
    }
}

TEST_F(GroupFramesTest, PreviewDeliversThePlainAndTheBurnedInImageOnAWorker)
{
    // Two frames make index 1 the last valid one and index 2 the first past the end, which the
    // closing checks use.
    MediaGroupPtr clip = DpxClip({64, 64});
    boost::shared_ptr<QZBurnInMgr> burnIns;
    ASSERT_TRUE(GetBurnInMgrInstance(burnIns));
    boost::shared_ptr<QZBurnInPreset> timecode;
    ASSERT_TRUE(burnIns->FindPreset(std::wstring(L"Default - TimeCode"), timecode));
    auto lut = InvertingLut();
    RecordingCallback callback;

    struct Case {
        const char* what;
        bool withLut;
        bool withBurnIn;
    };
    // Each case adds one setting to the case before it, so a difference between neighbouring
    // previews has a single cause.
    const Case cases[] = {{"plain clip", false, false}, {"burn-in", false, true}, {"LUT and burn-in", true, true}};
    std::vector<platform::ComPtr<IKQImage>> previews;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings are written in every round; an empty LUTPtr or a zero GUID stands for
        // none, so nothing carries over from the round before.
        clip->SetLUT(c.withLut ? LUTPtr(lut.get()) : LUTPtr());
        clip->SetBurnInPresetID(c.withBurnIn ? timecode->GetGUID() : GUID{});
        const std::size_t before = callback.Calls().size();
        void* handle = clip->Preview(1, &callback);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(callback.WaitForCalls(before + 1));
        const RecordingCallback::Call call = callback.Calls().back();
        // The handle that Preview returns is the same value the callback gets as its task, which
        // lets a caller match a call to its request.
        EXPECT_EQ(call.task, handle);
        EXPECT_EQ(call.result, S_OK);
        ASSERT_TRUE(call.source);
        ASSERT_TRUE(call.preview);
        EXPECT_EQ(SizeOf(call.source.get()).cx, 64) << "the plain frame at the source's size";
        EXPECT_EQ(SizeOf(call.preview.get()).cx, kPreviewWidth);
        EXPECT_EQ(SizeOf(call.preview.get()).cy, kPreviewHeight);
        previews.push_back(call.preview);
    }
    // The burn-in and the LUT each change the preview.
    EXPECT_NE(tovaline_test::PixelBytes(previews[0].get()), tovaline_test::PixelBytes(previews[1].get()));
    EXPECT_NE(tovaline_test::PixelBytes(previews[1].get()), tovaline_test::PixelBytes(previews[2].get()));

    // Past the last frame nothing is queued and nothing called.
    const std::size_t calls = callback.Calls().size();
    EXPECT_EQ(clip->Preview(2, &callback), nullptr);
    // This clip has no duplicates, so even index 0 is out of range.
    EXPECT_EQ(clip->PreviewDuplicated(0, &callback), nullptr);
    EXPECT_EQ(callback.Calls().size(), calls);
}

TEST_F(GroupFramesTest, PreviewCallsBackOnAWorkerThread)
{
    MediaGroupPtr clip = DpxClip({8});
    // A callback of its own, because RecordingCallback does not keep the thread it was called on.
    // The fields are written under the lock, and done is what the waiting test looks at.
    struct ThreadCallback : QZReadImageCallback {
        std::mutex lock;
        std::condition_variable called;
        std::thread::id thread;
        bool done = false;
        void OnImageRead(void*, HRESULT, IUnknown*, IUnknown*) override
        {
            std::lock_guard<std::mutex> hold(lock);
            thread = std::this_thread::get_id();
            done = true;
            called.notify_all();
        }
    } callback;
    ASSERT_NE(clip->Preview(0, &callback), nullptr);
    std::unique_lock<std::mutex> hold(callback.lock);
    // Waiting releases the lock, without which the worker could not enter OnImageRead. The
    // predicate covers a call that came before the wait began, and the lock is held again when
    // thread is read below.
    ASSERT_TRUE(callback.called.wait_for(hold, std::chrono::minutes(2), [&] { return callback.done; }));
    EXPECT_NE(callback.thread, std::this_thread::get_id());
}

TEST_F(GroupFramesTest, CancellingAQueuedPreviewRemovesItWithoutACall)
{
    MediaGroupPtr clip = DpxClip({8, 8});
    // The helper asks for frames 0 and 1, hence the clip of two. The cancel must succeed here,
    // while the helper's own second attempt on the same handle must fail because the task has left
    // the queue.
    ExpectAQueuedPreviewToBeCancelled(
        [&](unsigned int frame, QZReadImageCallback* callback) { return clip->Preview(frame, callback); },
        [](void* queued) { EXPECT_TRUE(CTaskMgr::GetInstance()->CancelPreviewTask(queued)); });
}

TEST_F(GroupFramesTest, ACancelledComplexPreviewWaitsForItsHandedOutReadAndCallsNothing)
{
    ZMBPtr<ILUT> lut;
    tagPreviewInfo info;
    MediaGroupPtr clip = LutClip(8, lut, info);
    ASSERT_EQ(info.lut, lut.get());
    RecordingCallback callback;
    CReadSrcAndPreviewTask task(clip, 0, OutputPresetOnly(*clip), *clip, info, &callback);
    int minimum = 0;
    int wanted = 0;
    // Two threads are asked for because the work splits in two: the plain read can be handed out
    // as a sub-task while the task itself runs on the other thread.
    task.GetThreadCount(&minimum, &wanted);
    EXPECT_EQ(minimum, 2);
    EXPECT_EQ(wanted, 2);
    boost::shared_ptr<CTask> plainRead;
    HANDLE done = nullptr;
    ASSERT_TRUE(task.CreateSubTask(0, plainRead, done));
    EXPECT_EQ(plainRead, task.GetPlainReadTask());
    boost::shared_ptr<CTask> another;
    HANDLE none = nullptr;
    // Index 0 is the only sub-task there is; any worker beyond it gets nothing to do.
    EXPECT_FALSE(task.CreateSubTask(1, another, none));

    // The handed-out read runs on a second thread as a worker would run it.
    std::thread worker([&] {
        plainRead->Run();
        // Signalled only after Run has returned, so whoever waits on the event finds the read
        // complete.
        SetEvent(done);
    });
    // Cancelled before Run starts, so Run returns E_ABORT however the worker thread is scheduled.
    // The check on Run is an EXPECT because leaving the test with the thread not yet joined would
    // end the whole process.
    task.Cancel();
    EXPECT_EQ(task.Run(), E_ABORT);
    worker.join();
    platform::ComPtr<IKQImage> plain;
    EXPECT_EQ(task.GetPlainReadTask()->GetResult(plain.put()), S_OK) << "its read had ended";
    EXPECT_TRUE(callback.Calls().empty());

    // Without a callback nothing is read.
    CReadSrcAndPreviewTask silent(clip, 0, OutputPresetOnly(*clip), *clip, info, nullptr);
    EXPECT_EQ(silent.Run(), E_POINTER);
}

TEST_F(GroupFramesTest, AComplexPreviewWithoutSecondWorkerReadsBothImagesItself)
{
    ZMBPtr<ILUT> lut;
    tagPreviewInfo info;
    MediaGroupPtr clip = LutClip(16, lut, info);
    RecordingCallback callback;
    CReadSrcAndPreviewTask task(clip, 0, OutputPresetOnly(*clip), *clip, info, &callback);
    // Nobody called CreateSubTask, so no other thread holds the plain read and Run has to do it as
    // well. Both images still arrive in one call.
    EXPECT_EQ(task.Run(), S_OK);
    const auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].task, task.GetHandle());
    EXPECT_EQ(SizeOf(calls[0].source.get()).cx, 16);
    EXPECT_EQ(SizeOf(calls[0].preview.get()).cx, kPreviewWidth);
}

TEST_F(GroupFramesTest, DuplicatesPreviewWithoutBurnIn)
{
    MediaGroupPtr clip = DpxClip({8});
    // Width 5 against the clip's 8 tells a read of the duplicate from a read of the clip's own
    // frame.
    const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(5);
    std::ofstream(m_dir / "dup_0001.dpx", std::ios::binary)
        .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
    clip->GetDuplicates().emplace_back(new CQZMediaFile(m_folder.get(), L"dup_0001.dpx", nullptr));

    auto image = NewImage();
    ASSERT_TRUE(clip->ReadDuplicatedFrame(0, QZPropertySet(), nullptr, image.get()));
    EXPECT_EQ(SizeOf(image.get()).cx, 5);
    // Unlike the images from NewImage this one never had SetFormat called, and the read refuses
    // it. ReadDuplicatedFrame answers with a bool, not an HRESULT.
    platform::ComPtr<IKQImage> unformatted;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, unformatted.put_void()), S_OK);
    EXPECT_FALSE(clip->ReadDuplicatedFrame(0, QZPropertySet(), nullptr, unformatted.get()));
    EXPECT_FALSE(clip->ReadDuplicatedFrame(1, QZPropertySet(), nullptr, image.get()));

    boost::shared_ptr<QZBurnInMgr> burnIns;
    ASSERT_TRUE(GetBurnInMgrInstance(burnIns));
    boost::shared_ptr<QZBurnInPreset> timecode;
    ASSERT_TRUE(burnIns->FindPreset(std::wstring(L"Default - TimeCode"), timecode));
    // The clip does have a burn-in set, so its absence from the picture must be the doing of
    // PreviewDuplicated.
    clip->SetBurnInPresetID(timecode->GetGUID());
    RecordingCallback callback;
    void* handle = clip->PreviewDuplicated(0, &callback);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(callback.WaitForCalls(1));
    const auto call = callback.Calls().front();
    EXPECT_EQ(call.result, S_OK);
    EXPECT_EQ(SizeOf(call.source.get()).cx, 5);
    ASSERT_TRUE(call.preview);

    // The same frame scaled without any burn-in gives the same picture.
    tagPreviewInfo info;
    clip->FillPreviewInfo(info);
    // FillPreviewInfo has just copied the clip's settings, so the burn-in has to be cleared after
    // it and not before.
    info.burnInPreset = GUID{};
    tagOutputRect rect{};
    ComputeOutputRect(info, rect);
    platform::ComPtr<IKQImage> bare;
    // Starts from the very source image the callback received, so equal pixels mean the preview
    // was scaled and nothing more.
    ASSERT_EQ(ScaleImageAndBurnIn(0, *clip, info, rect, call.source.get(), bare.put()), S_OK);
    EXPECT_EQ(tovaline_test::PixelBytes(bare.get()), tovaline_test::PixelBytes(call.preview.get()));
}

TEST_F(GroupFramesTest, TranscodeComparisonReportsAnUnreadableOutput)
{
    MediaGroupPtr clip = DpxClip({8});
    RecordingCallback callback;
    const std::wstring missing = platform::FromUtf8((m_dir / "missing.dpx").string());
    CReadSrcAndTranscodeTask task(clip, OutputPresetOnly(*clip), 0, missing, &callback);
    // The failure goes out both ways, as the result of Run and through the callback. The source
    // frame is still delivered, and only the preview is empty.
    EXPECT_EQ(task.Run(), E_UNEXPECTED);
    auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, E_UNEXPECTED);
    EXPECT_TRUE(calls[0].source);
    EXPECT_FALSE(calls[0].preview);

    // The clip's own first file stands in for a transcoded output.
    CReadSrcAndTranscodeTask same(clip, OutputPresetOnly(*clip), 0, clip->GetFiles().front()->GetFullPath(), &callback);
    EXPECT_EQ(same.Run(), S_OK);
    calls = callback.Calls();
    // The recorder counts over both tasks, so the second task's call is at index 1. Its preview is
    // 8 wide, the file's own size, not the 320 of the preset.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(SizeOf(calls[1].preview.get()).cx, 8);
}

TEST_F(GroupFramesTest, ASourceIsLocalOnThisComputersDrivesAndShares)
{
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last zero in place, so the name is
    // terminated even if it had to be cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string name(host);
    // Drops a domain, so "box.lan" becomes "box". Without a dot, find gives npos and substr keeps
    // the whole name.
    const std::wstring computer = platform::FromUtf8(name.substr(0, name.find('.')));
    std::wstring shouted = computer;
    for (wchar_t& c : shouted)
        c = static_cast<wchar_t>(std::towupper(c));
    struct Case {
        std::wstring path;
        bool local;
    };
    // No file is written for these paths, so the answer rests on the path alone. The backslash in
    // the second is an ordinary character of a folder name here, the upper-case host shows that
    // case is ignored, and the host with an x added shows that a matching beginning is not enough.
    const Case cases[] = {
        {platform::FromUtf8((m_dir / "clip_0001.dpx").string()), true},
        {platform::FromUtf8((m_dir / "Card\\A001" / "clip_0001.dpx").string()), true},
        {L"//" + computer + L"/media/a_0001.dpx", true},
        {L"//" + shouted + L"/media/a_0001.dpx", true},
        {L"//" + computer + L"x/media/a_0001.dpx", false},
        {L"//elsewhere-host/media/a_0001.dpx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.path));
        CMediaGroup clip(nullptr, GroupCriteria());
        clip.AppendFile(boost::shared_ptr<CQZMediaFile>(new CQZMediaFile(nullptr, c.path.c_str(), nullptr)));
        EXPECT_EQ(clip.IsSourceLocal(), c.local);
    }
    EXPECT_FALSE(CMediaGroup(nullptr, GroupCriteria()).IsSourceLocal()) << "no files";
}

TEST_F(GroupFramesTest, TranscodeItemsJoinTheClipAndFollowItsExtractedValues)
{
    MediaGroupPtr clip = DpxClip({8});
    boost::shared_ptr<QZTranscode> item;
    ASSERT_TRUE(clip->CreateTranscode(item));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetGroupName(), clip->GetName());
    std::list<boost::shared_ptr<QZTranscode>> items;
    clip->GetTranscodes(items);
    EXPECT_EQ(items, std::list<boost::shared_ptr<QZTranscode>>{item});

    // An item not yet transcoded takes the values the clip extracts from its name.
    item->SetPropertyValue(QZPropertyDictionary::wsScene, QZVariant(std::wstring()), true);
    QZDataExtractor scene;
    scene.AddParameter(QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE), L"_");
    std::wstring error;
    ASSERT_TRUE(clip->ExtractData(scene, error)) << error;
    std::wstring clipScene;
    std::wstring itemScene;
    ASSERT_TRUE(clip->GetPropertyValueAs(QZPropertyDictionary::wsScene, clipScene));
    ASSERT_TRUE(item->GetPropertyValueAs(QZPropertyDictionary::wsScene, itemScene));
    // With a single keyword in the extractor, the scene comes out as the clip's whole name.
    EXPECT_EQ(clipScene, clip->GetName());
    EXPECT_EQ(itemScene, clipScene);

    boost::shared_ptr<QZTranscode> other;
    // This clip uses the same folder and file name as the first, so its item is told apart by
    // identity and not by name.
    ASSERT_TRUE(DpxClip({8})->CreateTranscode(other));
    EXPECT_EQ(clip->RemoveTranscode(other), 2) << "not this clip's item";
    EXPECT_EQ(clip->RemoveTranscode(item), 0);
    // A second removal of the same item gives 2, the same answer as for a stranger's; 0 is given
    // only when the item was there.
    EXPECT_EQ(clip->RemoveTranscode(item), 2);
    // The list still holds the item from the first query, so GetTranscodes must replace its
    // content and not append to it.
    clip->GetTranscodes(items);
    EXPECT_TRUE(items.empty());
}

TEST_F(GroupFramesTest, PreviewInfoCarriesTheClipsSettings)
{
    MediaGroupPtr clip = DpxClip({8});
    clip->SetPropertyValue(QZPropertyDictionary::wsScene, QZVariant(std::wstring(L"12A")), false);
    clip->SetPropertyValue(QZPropertyDictionary::wsTapeName, QZVariant(std::wstring(L"reel7")), false);
    tagPreviewInfo info;
    clip->FillPreviewInfo(info);
    // Turned into a wstring so that the text is compared and not an address.
    EXPECT_EQ(std::wstring(info.scene), L"12A");
    EXPECT_EQ(std::wstring(info.tapeName), L"reel7");
    EXPECT_EQ(info.sourceWidth, 8);
    EXPECT_EQ(info.outputWidth, kPreviewWidth);
    EXPECT_EQ(info.outputHeight, kPreviewHeight);
    // Settings the clip was never given must come out as null or zero.
    EXPECT_EQ(info.lut, nullptr);
    EXPECT_EQ(info.burnInPreset, GUID{});
    EXPECT_EQ(info.stereoMode, 0);
}

} // namespace
