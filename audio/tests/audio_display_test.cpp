// The waveform display of a block: the display area's checks, and what Draw
// leaves in the pixels of a small bitmap (64 x 36, white before drawing).
#include "audio_data.h"

#include <kestral/time_span.h>
#include <platform/com.h>
#include <platform/gdi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CKQAudioData;

// The size keeps the sums whole: 36 rows make one lane of half-height 18 or two of 9, and 640
// samples over 64 columns are 10 per pixel.
constexpr int kWidth = 64;
constexpr int kHeight = 36;

// A memory context holding a white 64 x 36 bitmap.
class Canvas {
public:
    Canvas()
    {
        std::vector<std::uint32_t> white(kWidth * kHeight, 0x00FFFFFF);
        m_bitmap = CreateBitmap(kWidth, kHeight, 1, 32, white.data());
        m_dc = CreateCompatibleDC(nullptr);
        // The context's original bitmap is kept because it has to be selected back before the
        // context is deleted.
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas()
    {
        // The order matters: GDI does not delete a bitmap that is still selected into a context,
        // so ours is swapped out first.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    // A copy would delete the same context and bitmap a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return m_dc; }
    // The rows from the top, red-green-blue in the low 24 bits.
    std::vector<std::uint32_t> Pixels() const
    {
        std::vector<std::uint32_t> pixels(kWidth * kHeight);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        // A negative height asks for the rows from the top down, so pixel (x, y) is at y * kWidth
        // + x.
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        EXPECT_EQ(GetDIBits(m_dc, m_bitmap, 0, kHeight, pixels.data(), &info, DIB_RGB_COLORS), kHeight);
        // The top byte of a 32-bit pixel holds no colour; clearing it lets black compare equal to
        // zero.
        for (auto& pixel : pixels)
            pixel &= 0x00FFFFFF;
        return pixels;
    }
    bool Black(int x, int y) const { return Pixels()[static_cast<std::size_t>(y * kWidth + x)] == 0; }
    // The rows that hold a black pixel in column x.
    std::vector<int> BlackRows(int x) const
    {
        // The bitmap is read once for the whole column, and the rows come out in ascending order,
        // so tests can compare them with a plain list.
        const auto pixels = Pixels();
        std::vector<int> rows;
        for (int y = 0; y < kHeight; ++y)
            if (pixels[static_cast<std::size_t>(y * kWidth + x)] == 0)
                rows.push_back(y);
        return rows;
    }
    int BlackCount() const
    {
        int count = 0;
        for (auto pixel : Pixels())
            count += pixel == 0 ? 1 : 0;
        return count;
    }

private:
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
};

// The sample source is a plain function pointer, so the lambdas passed in must not capture
// anything.
ComPtr<IKQAudio> FloatBlock(DWORD channels, DWORD count, double (*sample)(DWORD channel, DWORD index))
{
    ComPtr<IKQAudio> block;
    block.attach(static_cast<IKQAudio*>(new CKQAudioData()));
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, 48000), S_OK);
    EXPECT_EQ(block->SetCount(count), S_OK);
    for (DWORD c = 0; c < channels; ++c) {
        auto* values = static_cast<float*>(block->GetChannelBuffer(c));
        for (DWORD i = 0; i < count; ++i)
            values[i] = static_cast<float>(sample(c, i));
    }
    return block;
}

// The display is another interface of the same block, so later changes made through the block also
// affect what Draw does.
ComPtr<IAudioDisplay> DisplayOf(IKQAudio* block)
{
    ComPtr<IAudioDisplay> display;
    EXPECT_EQ(block->QueryInterface(IID_IAudioDisplay, display.put_void()), S_OK);
    return display;
}

tagKQTIMESPAN Span(double from, double to)
{
    tagKQTIMESPAN span{};
    span.start.seconds = from;
    span.stop.seconds = to;
    return span;
}

const RECT kFull = {0, 0, kWidth, kHeight};

TEST(AudioDisplay, TheDisplayAreaRefusesWhatCannotBeShown)
{
    auto block = FloatBlock(1, 4800, [](DWORD, DWORD) { return 0.0; });
    block->SetStart(4800); // 0.1 s to 0.2 s at 48 kHz
    auto display = DisplayOf(block.get());
    EXPECT_EQ(display->SetDisplayArea(nullptr, nullptr), E_POINTER);
    const tagKQTIMESPAN before = Span(0.05, 0.15);
    EXPECT_EQ(display->SetDisplayArea(&kFull, &before), KQ_E_AUDIO_SPAN_OUTSIDE) << "starts before the block";
    const tagKQTIMESPAN after = Span(0.15, 0.25);
    EXPECT_EQ(display->SetDisplayArea(&kFull, &after), KQ_E_AUDIO_SPAN_OUTSIDE);
    const tagKQTIMESPAN inside = Span(0.12, 0.18);
    EXPECT_EQ(display->SetDisplayArea(&kFull, &inside), S_OK);
    EXPECT_EQ(display->SetDisplayArea(&kFull, nullptr), S_OK);
    // Left equals right, so the area has no width. That is not an error but S_FALSE, as is a time
    // span whose start and stop are equal.
    const RECT thin = {10, 0, 10, kHeight};
    EXPECT_EQ(display->SetDisplayArea(&thin, nullptr), S_FALSE);
    const tagKQTIMESPAN empty = Span(0.15, 0.15);
    EXPECT_EQ(display->SetDisplayArea(&kFull, &empty), S_FALSE);

    // A summary of 100 samples per element cannot be zoomed in past its elements.
    ASSERT_EQ(block->SetSamplesPerElement(100.0), S_OK);
    const RECT half = {0, 0, 32, kHeight};
    EXPECT_EQ(display->SetDisplayArea(&half, nullptr), S_OK) << "48 elements over 32 pixels";
    EXPECT_EQ(display->SetDisplayArea(&kFull, nullptr), KQ_E_AUDIO_SUMMARY_ZOOM) << "48 elements over 64 pixels";
    // 0.01 s is 480 samples or 4.8 elements, too few for 32 pixels although the whole block fits
    // in that width.
    const tagKQTIMESPAN narrow = Span(0.10, 0.11);
    EXPECT_EQ(display->SetDisplayArea(&half, &narrow), KQ_E_AUDIO_SUMMARY_ZOOM);
}

TEST(AudioDisplay, ASummaryDrawsEachLaneWithItsPeaks)
{
    // Channel 0 a full-scale square wave, channel 1 silence; 640 samples over 64 pixels.
    auto block = FloatBlock(2, 640, [](DWORD c, DWORD i) { return c == 0 ? (i % 2 ? -1.0 : 1.0) : 0.0; });
    auto display = DisplayOf(block.get());
    ASSERT_EQ(display->SetDisplayArea(&kFull, nullptr), S_OK);
    Canvas canvas;
    ASSERT_EQ(display->Draw(canvas.dc()), S_OK);
    // Lanes of half-height 9: centres at rows 9 and 27, the separator at 18.
    for (int x : {0, 20, 63}) {
        // Each pixel covers 10 samples that alternate between 1 and -1, so the upper lane has its
        // peaks at rows 0 and 18 around its centre line at 9. The lower peak falls on the
        // separator row. The silent lane adds just its centre, row 27.
        EXPECT_EQ(canvas.BlackRows(x), (std::vector<int>{0, 9, 18, 27})) << "column " << x;
    }
    // Drawing again from the kept summary gives the same picture.
    const auto first = canvas.Pixels();
    ASSERT_EQ(display->Draw(canvas.dc()), S_OK);
    EXPECT_EQ(canvas.Pixels(), first);
}

TEST(AudioDisplay, AHalfScaleSineReachesHalfTheLane)
{
    // One period is 100 samples, and 6400 samples over 64 pixels are also 100 each, so every
    // column sees the full swing from -0.5 to 0.5.
    auto block = FloatBlock(1, 6400, [](DWORD, DWORD i) { return 0.5 * std::sin(2 * M_PI * i / 100.0); });
    auto display = DisplayOf(block.get());
    ASSERT_EQ(display->SetDisplayArea(&kFull, nullptr), S_OK);
    Canvas canvas;
    ASSERT_EQ(display->Draw(canvas.dc()), S_OK);
    // One lane of half-height 18 centred on row 18: the peaks at about 18 -/+ 9.
    const auto rows = canvas.BlackRows(30);
    // The size is asserted first because the lines below index three rows. Their ranges allow one
    // row for rounding.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_GE(rows[0], 9);
    EXPECT_LE(rows[0], 10);
    EXPECT_EQ(rows[1], 18);
    EXPECT_GE(rows[2], 26);
    EXPECT_LE(rows[2], 27);
}

TEST(AudioDisplay, FewSamplesAreDrawnAsOneLine)
{
    // 8 samples over 64 pixels: one point every 8 pixels.
    const double values[] = {0.0, 1.0, -1.0, 0.5, 0.0, 0.25, -0.5, 0.0};
    // The lambda cannot capture the local array, so it reaches the values through a static
    // pointer, which needs no capture.
    static const double* table = values;
    auto block = FloatBlock(1, 8, [](DWORD, DWORD i) { return table[i]; });
    auto display = DisplayOf(block.get());
    ASSERT_EQ(display->SetDisplayArea(&kFull, nullptr), S_OK);
    Canvas canvas;
    ASSERT_EQ(display->Draw(canvas.dc()), S_OK);
    // Sample i lies at x = 8 * i, and a value v at row 18 - 18 * v: 1.0 gives row 0, 0.5 row 9 and
    // -0.5 row 27. The quarter gives 13.5 and is drawn at row 14.
    EXPECT_TRUE(canvas.Black(8, 0)) << "sample 1 at full scale";
    EXPECT_TRUE(canvas.Black(40, 14)) << "sample 5 at a quarter";
    EXPECT_TRUE(canvas.Black(24, 9)) << "sample 3 at half scale";
    EXPECT_TRUE(canvas.Black(48, 27)) << "sample 6 at minus half scale";
}

TEST(AudioDisplay, NothingIsDrawnOutsideTheClipOrWithoutChannels)
{
    auto block = FloatBlock(1, 640, [](DWORD, DWORD) { return 0.5; });
    auto display = DisplayOf(block.get());
    const RECT right = {32, 0, 64, kHeight};
    ASSERT_EQ(display->SetDisplayArea(&right, nullptr), S_OK);
    Canvas canvas;
    // The clip box ends at column 16 and the display begins at 32, so the two do not meet.
    // SIMPLEREGION confirms that the clip is a single rectangle.
    ASSERT_EQ(IntersectClipRect(canvas.dc(), 0, 0, 16, kHeight), SIMPLEREGION);
    EXPECT_EQ(display->Draw(canvas.dc()), S_FALSE) << "the display lies outside the clip box";
    EXPECT_EQ(canvas.BlackCount(), 0);

    // A second canvas without a clip shows that the same display does draw, and that it keeps to
    // its own columns.
    Canvas whole;
    ASSERT_EQ(display->Draw(whole.dc()), S_OK);
    for (int x = 0; x < 32; ++x)
        EXPECT_TRUE(whole.BlackRows(x).empty()) << "column " << x << " lies left of the display";
    EXPECT_FALSE(whole.BlackRows(40).empty());

    // A block without channels has no lane: nothing drawn, no division by zero.
    ComPtr<IKQAudio> none;
    none.attach(static_cast<IKQAudio*>(new CKQAudioData()));
    none->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 0, 48000);
    none->SetCount(10);
    // The results of the setup calls are left unchecked; what counts is that the block really has
    // no channels when Draw runs.
    ASSERT_EQ(none->GetChannelCount(), 0u);
    auto silent = DisplayOf(none.get());
    silent->SetDisplayArea(&kFull, nullptr);
    Canvas empty;
    EXPECT_EQ(silent->Draw(empty.dc()), S_FALSE);
    EXPECT_EQ(empty.BlackCount(), 0);

    EXPECT_EQ(display->Draw(nullptr), E_UNEXPECTED) << "no context";
}

TEST(AudioDisplay, ASummaryCoarserThanThePixelsCannotBeDrawn)
{
    auto block = FloatBlock(1, 6400, [](DWORD, DWORD) { return 0.25; });
    auto display = DisplayOf(block.get());
    ASSERT_EQ(display->SetDisplayArea(&kFull, nullptr), S_OK);
    // The area was accepted while there were 100 samples per pixel. The change to 400 per element
    // comes afterwards, so Draw has to find the mismatch itself and fail before it touches the
    // canvas.
    ASSERT_EQ(block->SetSamplesPerElement(400.0), S_OK); // 16 elements for 64 pixels
    Canvas canvas;
    EXPECT_EQ(display->Draw(canvas.dc()), E_FAIL);
    EXPECT_EQ(canvas.BlackCount(), 0);
}

} // namespace
