// The disk-sink node: captured buffers written by its writer thread into a
// media file read back through the video clip, the record range, the frame
// sequence, the free-space check, notifications and statistics.
#include "capture_doubles.h"

#include "capture/disk_sink_node.h"

#include <fennix/video_clip.h>

#include <oskel/oskel.h>

#include <sstream>

using namespace fennix;
using namespace fennix_test;

namespace {

class DiskSink : public StoreSetFixture {
protected:
    void SetUp() override
    {
        StoreSetFixture::SetUp();
        store = AddStore("media");
        node = new CFENNIXDiskSinkNode(&sinkOwner);
    }
    void TearDown() override
    {
        if (node) {
            node->Shutdown();
            node->Release();
        }
        StoreSetFixture::TearDown();
    }

    // Starts the node on a media file of its own named `name` in the store.
    void Start(const wchar_t* name, int64_t firstSample = 0, int64_t frames = kUnlimitedFrames)
    {
        wchar_t alpha[260];
        ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, name, colour, alpha, 260), S_OK);
        const tagKQHwVideoStorageFormat format = SmallFormat();
        tagFENNIXDiskSinkParameters p;
        p.format = &format;
        p.mediaPath = colour;
        ASSERT_EQ(node->Initialize(0, &p), S_OK);
        ASSERT_EQ(node->SetGraphKey(7), S_OK);
        ASSERT_EQ(node->SetClient(&sink, 0, 0x55), S_OK);
        node->SetRecordRange(firstSample, frames, 1.0);
        ASSERT_EQ(node->SetState(0, 0, 0), S_OK);
    }
    void Feed(const std::vector<int>& numbers, HRESULT status = S_OK)
    {
        for (int n : numbers) {
            frames.push_back(std::make_unique<CapturedFrame>(n, n * kTestTicksPerFrame, status));
            ASSERT_EQ(node->AcceptBuffer(frames.back()->buffer, 0, 0), S_OK);
        }
    }
    // The paint of every frame of the media file, read through the video clip.
    std::vector<int> ReadBack(const wchar_t* name)
    {
        return ReadBackPictures(Store(store), name, [](const unsigned char* p) {
            // The whole picture carries one value.
            EXPECT_EQ(p[0], p[TestFrameBytes() - 1]);
            return static_cast<int>(p[0]);
        });
    }
    // True once the writer has written `count` frames (bounded wait).
    bool WaitForWrites(int64_t count)
    {
        for (int i = 0; i < 20000 && node->FramesWritten() < count; ++i)
            Sleep(1);
        return node->FramesWritten() >= count;
    }
    static std::vector<int> Paints(const std::vector<int>& numbers)
    {
        std::vector<int> paints;
        for (int n : numbers)
            paints.push_back(CapturedFrame::PaintOf(n));
        return paints;
    }

    SinkOwner sinkOwner;
    RecordingSink sink;
    CFENNIXDiskSinkNode* node = nullptr;
    DWORD store = 0;
    wchar_t colour[260] = {};
    std::vector<std::unique_ptr<CapturedFrame>> frames;
};

TEST_F(DiskSink, WritesEveryCapturedFrameIntoItsFileInOrder)
{
    Start(L"Take1");
    Feed({0, 1, 2, 3, 4});
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(ReadBack(L"Take1"), Paints({0, 1, 2, 3, 4}));
    // The recording ends with a final 0 after the progress of each frame.
    const auto codes = sink.Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), S_OK);
    for (const auto& n : sink.Notes())
        EXPECT_EQ(n.value, 0x55u);
    EXPECT_EQ(node->FramesWritten(), 5);
    EXPECT_TRUE(sinkOwner.ErrorIds().empty());
}

TEST_F(DiskSink, KeepsToTheRecordRange)
{
    // From the sample time of frame 2, ten frames: the earlier and later ones are dropped.
    Start(L"Ranged", 2 * kTestTicksPerFrame, 10);
    std::vector<int> numbers;
    for (int n = 0; n < 16; ++n)
        numbers.push_back(n);
    Feed(numbers);
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(ReadBack(L"Ranged"), Paints({2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(DiskSink, WithoutARangeNothingIsWritten)
{
    Start(L"NoRange");
    node->ClearRecordRange(FALSE);
    Feed({0, 1});
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(node->FramesWritten(), 0);
    EXPECT_TRUE(sink.Notes().empty());
}

TEST_F(DiskSink, AMissingFrameIsReportedAndTheLaterFramesAreStillWritten)
{
    Start(L"Gap");
    // Frame 3 never came; frame 2 arrives again late.
    Feed({0, 1, 2, 4, 5, 2, 6});
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(ReadBack(L"Gap"), Paints({0, 1, 2, 4, 5, 6}));
    int gaps = 0;
    for (HRESULT c : sink.Codes())
        gaps += c == KQHW_S_DROPPED_SAMPLES;
    // Once for the gap, once for the late frame.
    EXPECT_EQ(gaps, 2);
}

TEST_F(DiskSink, ADiskShortOfSpaceRefusesTheWrite)
{
    sinkOwner.freeBytes = 5000;
    Start(L"Full");
    Feed({0});
    ASSERT_TRUE(sink.WaitFor(STG_E_MEDIUMFULL));
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(node->FramesWritten(), 0);
    const auto ids = sinkOwner.ErrorIds();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 49u);
}

TEST_F(DiskSink, BadBufferStatusesAreReportedWithTheirTexts)
{
    Start(L"Bad");
    Feed({0});
    Feed({1}, KQHW_S_BUFFER_DROPPED);
    Feed({2}, KQHW_E_INVALID_CAPTURE_DATA);
    Feed({3});
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(sinkOwner.ErrorIds(), (std::vector<UINT>{37, 36}));
    const auto codes = sink.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), KQHW_S_BUFFER_DROPPED), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), KQHW_E_INVALID_CAPTURE_DATA), codes.end());
    // Frame 3 follows a sequence broken by the bad buffers and is still written.
    EXPECT_EQ(ReadBack(L"Bad"), Paints({0, 3}));
}

TEST_F(DiskSink, RequestsWhileRunningAreOnlyKept)
{
    Start(L"Req");
    EXPECT_EQ(node->SetState(0, 0, 0), S_FALSE);
    EXPECT_EQ(node->SetState(6, 0, 0), S_FALSE);
    EXPECT_EQ(node->SetState(11, 0, 0), S_OK);
    EXPECT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(node->SetState(5, 0, 0), S_OK);
    EXPECT_EQ(node->SetState(1, 0, 0), S_OK);
}

TEST_F(DiskSink, FillLevelCountsTheReadyBuffersBehindAPendingHead)
{
    DWORD percent = 9;
    DWORD segment = 9;
    EXPECT_EQ(node->GetFillLevel(&percent, &segment), S_FALSE);
    EXPECT_EQ(percent, 0u);
    Start(L"Fill");
    Feed({0});
    ASSERT_TRUE(WaitForWrites(1));
    // The head is still being filled: the writer waits on it.
    Feed({1}, KQHW_E_NOT_READY);
    Feed({2, 3, 4});
    EXPECT_EQ(node->GetFillLevel(&percent, &segment), S_OK);
    EXPECT_EQ(percent, 70u);
    frames[1]->buffer->SetStatus(S_OK);
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    EXPECT_EQ(ReadBack(L"Fill"), Paints({0, 1, 2, 3, 4}));
}

TEST_F(DiskSink, StatisticsReportEveryTimedWrite)
{
    Start(L"Stats");
    Feed({0, 1, 2});
    ASSERT_EQ(node->SetState(1, 0, 0), S_OK);
    LONG writes = 0;
    LONG average = -1;
    node->GetWriteStatistics(TRUE, &writes, &average);
    EXPECT_EQ(writes, 3);
    EXPECT_GE(average, 0);
    ASSERT_EQ(sinkOwner.messages.size(), 1u);
    const std::wstring& text = sinkOwner.messages[0];
    EXPECT_EQ(text.rfind(L"Statistics for Disk Sink node:\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), L'\n'), 4);
    // The ring is emptied by the report.
    node->GetWriteStatistics(TRUE, &writes, &average);
    EXPECT_EQ(sinkOwner.messages.size(), 1u);
}

TEST_F(DiskSink, NodeFaceBasics)
{
    IKQLHwBuffer* out = reinterpret_cast<IKQLHwBuffer*>(1);
    EXPECT_EQ(node->GetOutputBuffer(&out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(node->GetOutputBuffer(nullptr), E_INVALIDARG);
    EXPECT_EQ(node->AcceptBuffer(nullptr, 0, 0), E_INVALIDARG);
    DWORD dropped = 5;
    EXPECT_EQ(node->GetDroppedCount(&dropped), S_OK);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(node->GetDroppedCount(nullptr), E_POINTER);
    EXPECT_EQ(node->GetStorageFormat(nullptr), E_POINTER);
    EXPECT_EQ(node->SetState(0, 0, 0), E_HANDLE);
    tagKQHwVideoStorageFormat zeroRate = SmallFormat();
    zeroRate.format.dFrameRate = 0;
    EXPECT_EQ(node->SetFormats(&zeroRate.format, &zeroRate, TRUE), E_UNEXPECTED);
    std::ostringstream label;
    node->DumpDottyLabel(label);
    EXPECT_EQ(label.str().rfind("Disk Sink Node\\n0x", 0), 0u);
    EXPECT_EQ(node->GetObject(), static_cast<ExecNode*>(node));
}

} // namespace
