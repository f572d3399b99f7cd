/*
 * Drives CKQRenderer by hand and through a small filter graph, checking type acceptance, sample
 * conversion, audio collection, frame keeping, seeking and the event that signals enough data. A
 * test sets the expected type first, then connects or pauses, then passes samples to the input pin
 * and fetches the result with GetCurrentAudio or GetCurrentImage. In the Receive results S_OK asks
 * for more and S_FALSE means the renderer has what it wants. AudioFeed packages the connected
 * audio case with a stub upstream filter, while the video tests call the pin without any
 * connection. Tests that create audio containers use the RendererTest fixture, which loads and
 * registers the module that supplies them.
 */
#include "generic_objects_fixture.h"

#include <corbel/media_renderer.h>

#include <corbel/kq_audio.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <platform/module.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The audio module's data object, registered in the test's registry.
class RendererTest : public corbel_test::GenericObjectsTest {
protected:
    // The base runs first so that the registry is in place before the module registers its class.
    // A failed ASSERT here makes the test body be skipped, so no test runs without the audio
    // class.
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        m_audio = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libsonvar.so").c_str());
        ASSERT_NE(m_audio, nullptr);
        auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_audio, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    // Reverse order of SetUp: the base clears its state while the library is still mapped, since
    // objects made by the module have their code there.
    void TearDown() override
    {
        GenericObjectsTest::TearDown();
        FreeLibrary(m_audio);
    }

    // Makes a container with room for count frames per channel, where count is also what GetCount
    // reports until a fill changes it. The format and layout come before the count, and callers
    // write to the channel buffers straight afterwards. Creation is checked with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    static platform::ComPtr<IKQAudio> NewAudio(DWORD type, DWORD channels, DWORD rate, DWORD count)
    {
        platform::ComPtr<IKQAudio> audio;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, audio.put_void()), S_OK);
        audio->SetFormatTag(type);
        audio->SetLayout(type, channels, rate);
        audio->SetCount(count);
        return audio;
    }

    HMODULE m_audio = nullptr;
};

// Fills in just the header size and the dimensions; bit count and image size stay 0, so the pixel
// format is told by the subtype alone. A negative height is the DIB way of saying that rows run
// from top to bottom.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height)
{
    CMediaType type(MEDIATYPE_Video);
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

// The tag is separate from the subtype, so a test can pair the PCM subtype with a non-PCM tag.
CMediaType AudioType(const GUID& subtype, WORD tag, WORD channels, WORD bits, DWORD rate)
{
    CMediaType type(MEDIATYPE_Audio);
    type.subtype = subtype;
    type.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // Bytes per frame across all channels: 2 channels of 16 bits give 4, and at 48,000 frames a
    // second the byte rate becomes 192,000.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    type.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format);
    return type;
}

// Callers pass temporaries, so the type object exists just until the end of the calling statement.
void Expect(CKQRenderer& renderer, const CMediaType& type)
{
    renderer.SetMediaType(&type);
}

TEST(Renderer, AcceptsTypesAsTheExpectedOneSays)
{
    CKQRenderer renderer(0);
    // RGB24 is expected, yet the ARGB32 offer below passes: RGB subtypes stand in for each other
    // and the height is compared without its sign, so -486 matches 486.
    Expect(renderer, VideoType(MEDIASUBTYPE_RGB24, 720, 486));
    renderer.SetRes(720, 486);
    CKQRendererInputPin* pin = renderer.Pin();
    CMediaType argb = VideoType(MEDIASUBTYPE_ARGB32, 720, -486);
    EXPECT_EQ(pin->CheckMediaType(&argb), S_OK);
    CMediaType short480 = VideoType(MEDIASUBTYPE_ARGB32, 720, 480);
    EXPECT_EQ(pin->CheckMediaType(&short480), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType uyvy = VideoType(MEDIASUBTYPE_UYVY, 720, 486);
    EXPECT_EQ(pin->CheckMediaType(&uyvy), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType empty = VideoType(MEDIASUBTYPE_RGB24, 720, 486);
    // Without a format block there is no size to compare, so the type is refused although its
    // subtype matches.
    empty.ResetFormatBuffer();
    EXPECT_EQ(pin->CheckMediaType(&empty), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType truncated = VideoType(MEDIASUBTYPE_RGB24, 720, 486);
    truncated.SetFormat(truncated.pbFormat, 40); // a block too short for its record
    EXPECT_EQ(pin->CheckMediaType(&truncated), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType audio = AudioType(MEDIASUBTYPE_PCM, 1, 2, 16, 48000);
    EXPECT_EQ(pin->CheckMediaType(&audio), VFW_E_TYPE_NOT_ACCEPTED);

    // A resolution of 0 by 0 lifts the size check; the subtype family is still the expected one.
    renderer.SetRes(0, 0); // any size
    CMediaType big = VideoType(MEDIASUBTYPE_RGB24, 1920, 1080);
    EXPECT_EQ(pin->CheckMediaType(&big), S_OK);

    CKQRenderer listener(0);
    Expect(listener, AudioType(MEDIASUBTYPE_PCM, 1, 2, 16, 48000));
    // Refused for its format tag, 3 against the expected 1. The next type keeps tag 1 and passes
    // although channels, width and rate all differ.
    CMediaType floats = AudioType(MEDIASUBTYPE_IEEE_FLOAT, 3, 2, 32, 48000);
    EXPECT_EQ(listener.Pin()->CheckMediaType(&floats), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType pcm = AudioType(MEDIASUBTYPE_PCM, 1, 6, 24, 96000);
    EXPECT_EQ(listener.Pin()->CheckMediaType(&pcm), S_OK);

    // One pin, one proposal.
    EXPECT_EQ(renderer.Filter()->GetPinCount(), 1);
    EXPECT_EQ(renderer.Filter()->GetPin(1), nullptr);
    EXPECT_EQ(renderer.Filter()->GetPin(0), pin);
    // Index 0 is the single valid position: a higher one ends the enumeration, a negative one is
    // an argument error. The proposal carries a subtype but no format block, so it leaves the
    // dimensions open.
    CMediaType proposed;
    EXPECT_EQ(pin->GetMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &proposed), E_INVALIDARG);
    ASSERT_EQ(pin->GetMediaType(0, &proposed), S_OK);
    EXPECT_EQ(proposed.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(proposed.cbFormat, 0u);

    CLSID clsid{};
    renderer.Filter()->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_KQRendererFilter);
    // Changing the expected type also changes the image format that GetImageFormat reports, even
    // after the pin has been used for checks.
    Expect(renderer, VideoType(MEDIASUBTYPE_UYVY, 8, 8));
    EXPECT_EQ(renderer.GetImageFormat(), MFIF_CbYCrY_16);
    Expect(renderer, VideoType(MEDIASUBTYPE_AYUV, 8, 8));
    EXPECT_EQ(renderer.GetImageFormat(), MFIF_CbYCrYA_24);
}

TEST_F(RendererTest, ConvertsEverySampleWidth)
{
    // Each case converts one mono sample twice, into a 16-bit container and into a float one, so
    // both conversions are tested from the same bytes.
    struct Case {
        WORD tag;
        WORD bits;
        // Little-endian sample bytes: FF FF 7F is 0x7FFFFF, the largest 24-bit value.
        std::vector<BYTE> bytes;
        // Unsigned 8-bit PCM is centred on 128 and scaled by 256, so 255 gives 127 * 256 = 32512.
        // Wider samples are cut towards zero: the 32-bit value -1 gives 0, where a plain right
        // shift would give -1.
        short expected16;
        // The divisor depends on the width. 24-bit samples are divided by 8388607, so the top
        // value is exactly 1.0 and the bottom one falls slightly below -1.0; 32-bit samples are
        // divided by 2147483648.
        float expectedFloat;
    } cases[] = {
        {1, 8, {0}, -32768, -1.0f},
        {1, 8, {255}, 32512, 0.9921875f},
        {3, 8, {0x80}, -32768, -1.0f}, // not PCM: signed bytes
        {1, 16, {0x00, 0x80}, -32768, -1.0f},
        {1, 24, {0xFF, 0xFF, 0x7F}, 32767, 1.0f},
        {1, 24, {0x00, 0x00, 0x80}, -32768, -8388608.0f / 8388607.0f},
        {1, 32, {0xFF, 0xFF, 0xFF, 0xFF}, 0, -1.0f / 2147483648.0f},
        {1, 32, {0x00, 0x00, 0x01, 0x00}, 1, 65536.0f / 2147483648.0f},
    };
    for (const Case& c : cases) {
        // A fresh renderer per case keeps one case's format from influencing the next. FillAudio
        // needs neither a connection nor a running filter.
        CKQRenderer renderer(0);
        Expect(renderer, AudioType(MEDIASUBTYPE_PCM, c.tag, 1, c.bits, 48000));
        auto sixteen = NewAudio(WAVE_FORMAT_PCM, 1, 48000, 1);
        ASSERT_EQ(renderer.FillAudio(sixteen.get(), 1, c.bytes.data()), S_OK);
        EXPECT_EQ(static_cast<short*>(sixteen->GetChannelBuffer(0))[0], c.expected16) << c.bits;
        auto floats = NewAudio(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 1);
        ASSERT_EQ(renderer.FillAudio(floats.get(), 1, c.bytes.data()), S_OK);
        EXPECT_FLOAT_EQ(static_cast<float*>(floats->GetChannelBuffer(0))[0], c.expectedFloat) << c.bits;
    }

    // Interleaved stereo lands in planar buffers.
    CKQRenderer stereo(0);
    Expect(stereo, AudioType(MEDIASUBTYPE_PCM, 1, 2, 16, 48000));
    const short interleaved[4] = {100, -200, 300, -400};
    auto planar = NewAudio(WAVE_FORMAT_PCM, 2, 48000, 2);
    // The count is in frames, not samples: the four shorts are two stereo frames, and index 1 of
    // each channel holds the second frame.
    ASSERT_EQ(stereo.FillAudio(planar.get(), 2, reinterpret_cast<const BYTE*>(interleaved)), S_OK);
    EXPECT_EQ(static_cast<short*>(planar->GetChannelBuffer(0))[1], 300);
    EXPECT_EQ(static_cast<short*>(planar->GetChannelBuffer(1))[1], -400);

    // A width with no 16-bit conversion is refused and writes nothing.
    CKQRenderer wide(0);
    Expect(wide, AudioType(MEDIASUBTYPE_PCM, 1, 1, 64, 48000));
    auto kept = NewAudio(WAVE_FORMAT_PCM, 1, 48000, 1);
    // A marker value that shows whether the refused conversion touched the destination.
    static_cast<short*>(kept->GetChannelBuffer(0))[0] = 77;
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(wide.FillAudio(kept.get(), 1, eight), E_INVALIDARG);
    EXPECT_EQ(static_cast<short*>(kept->GetChannelBuffer(0))[0], 77);
    auto widened = NewAudio(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 1); // read as 4-byte samples
    // The float path accepts the 64-bit width that the 16-bit path refuses, and takes the first
    // four bytes, 01 02 03 04, as the little-endian integer 0x04030201.
    ASSERT_EQ(wide.FillAudio(widened.get(), 1, eight), S_OK);
    EXPECT_FLOAT_EQ(static_cast<float*>(widened->GetChannelBuffer(0))[0], 0x04030201 / 2147483648.0f);
    EXPECT_EQ(wide.FillAudio(widened.get(), 1, nullptr), VFW_E_WRONG_STATE);
}

// An upstream filter with one output pin of a fixed type that offers seeking.
struct StubFilter final : CBaseFilter {
    // The base receives the address of lock before lock is constructed, so its constructor may
    // keep the pointer but must not lock it.
    StubFilter() : CBaseFilter(&lock, GUID_NULL) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin : nullptr; }
    CCritSec lock;
    // Not owned. StubOutput's constructor sets it, so the filter has no pin to hand out until the
    // output exists.
    CBasePin* pin = nullptr;
};

// Combines an output pin with seeking, so the renderer has something upstream to forward positions
// and duration queries to.
struct StubOutput final : CBaseOutputPin, CSourceSeeking {
    StubOutput(StubFilter* filter, const CMediaType& type)
        : CBaseOutputPin(filter, &filter->lock, L"Output"), CSourceSeeking(&filter->lock), offered(type)
    {
        filter->pin = this;
        // 60 seconds in units of 100 ns, a value the tests can recognise when a duration query
        // comes back through the renderer.
        m_rtDuration = 600000000;
    }
    // Exact equality, so a connection can be made with the one offered type and no other.
    HRESULT CheckMediaType(const CMediaType* type) override { return *type == offered ? S_OK : E_FAIL; }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = offered;
        return S_OK;
    }
    // One 4-byte buffer is enough to complete the connection. AudioFeed passes its own samples to
    // the renderer and takes none from this allocator.
    HRESULT DecideBufferSize(CMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override
    {
        ALLOCATOR_PROPERTIES request{1, 4, 1, 0}, granted{};
        return allocator->SetProperties(&request, &granted);
    }
    IMediaSeeking* GetSeeking() override { return this; }
    // The change hooks accept new positions and do nothing more, as no thread has to be restarted;
    // the values themselves stay readable in the seeking base, which Stop uses.
    HRESULT ChangeStart() override { return S_OK; }
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }
    REFERENCE_TIME Stop() const { return m_rtStop; }

    CMediaType offered;
};

// Feeds 16-bit mono samples through a connected, paused renderer.
struct AudioFeed {
    // Declaration order matters: output's constructor writes to upstream, so upstream must exist
    // first. On destruction the graph goes before the filters and the pin it refers to.
    CKQRenderer renderer{0};
    StubFilter upstream;
    StubOutput output;
    CFilterGraph graph;

    // The expected type is set before connecting because the input pin checks offers against it.
    // Pausing comes last and is needed, since a stopped renderer refuses samples.
    explicit AudioFeed(DWORD rate) : output(&upstream, AudioType(MEDIASUBTYPE_PCM, 1, 1, 16, rate))
    {
        Expect(renderer, AudioType(MEDIASUBTYPE_PCM, 1, 1, 16, rate));
        graph.AddFilter(&upstream);
        graph.AddFilter(renderer.Filter());
        EXPECT_EQ(graph.ConnectDirect(&output, renderer.Pin(), nullptr), S_OK);
        EXPECT_EQ(graph.Pause(), S_OK);
    }
    // Sends a rising ramp, so a sample's value tells which frame it came from. Past 32767 the cast
    // wraps, so expected values should be taken from frames below 32768. Receive runs on the
    // calling thread and its result is returned unchanged.
    HRESULT Send(REFERENCE_TIME start, LONG frames, short value = 0)
    {
        CMediaSample sample(frames * 2);
        auto* samples = reinterpret_cast<short*>(sample.GetPointer());
        for (LONG i = 0; i < frames; ++i)
            samples[i] = static_cast<short>(value + i);
        sample.SetActualDataLength(frames * 2);
        // Gives a start time and no stop time, so the length has to follow from the data size and
        // the rate.
        sample.SetTime(&start, nullptr);
        return renderer.Pin()->Receive(&sample);
    }
};

TEST_F(RendererTest, CollectsAudioFromTimeZeroUntilTheStopOffset)
{
    AudioFeed feed(48000);
    // Starts at -2 s and lasts 1 s, so it ends at -1 s. Being dropped is not an error, but it
    // leaves nothing to fetch.
    EXPECT_EQ(feed.Send(-20000000, 48000), S_OK); // wholly before 0: dropped
    EXPECT_EQ(feed.renderer.GetCurrentAudio(NewAudio(3, 1, 48000, 10).get()), VFW_E_WRONG_STATE);
    // The distance from current to stop sets how much to collect: 1 s at 48,000 Hz is 48,000
    // frames.
    LONGLONG current = 0, stop = 10000000; // one second
    ASSERT_EQ(
        feed.renderer.SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
        S_OK);
    // The first 24,000 frames lie before time 0 and the other 24,000 are kept, which is half of
    // what is wanted, so the event stays unset.
    EXPECT_EQ(feed.Send(-5000000, 48000), S_OK); // half a second before 0 dropped
    EXPECT_EQ(WaitForSingleObject(feed.renderer.GetEvent(), 0), WAIT_TIMEOUT);
    // Brings the total to 47,999, one frame short, so this still asks for more. The single frame
    // that follows tests the exact boundary.
    EXPECT_EQ(feed.Send(5000000, 23999), S_OK);
    EXPECT_EQ(feed.Send(10000000, 1), S_FALSE); // reaches 48,000 frames
    EXPECT_EQ(WaitForSingleObject(feed.renderer.GetEvent(), 0), WAIT_OBJECT_0);
    auto all = NewAudio(3, 1, 48000, 48000);
    ASSERT_EQ(feed.renderer.GetCurrentAudio(all.get()), S_OK);
    EXPECT_EQ(all->GetCount(), 48000u);
    // The kept frames start at time 0: frame 24,000 of the first sample.
    EXPECT_FLOAT_EQ(static_cast<float*>(all->GetChannelBuffer(0))[0], 24000.0f / 32768.0f);
}

TEST_F(RendererTest, PositionsAreKeptAndPassedUpstream)
{
    AudioFeed feed(48000);
    // 10 s and 12 s in 100 ns units.
    LONGLONG current = 100000000, stop = 120000000;
    ASSERT_EQ(
        feed.renderer.SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
        S_OK);
    LONGLONG value = 0;
    ASSERT_EQ(feed.renderer.GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, 120000000);
    ASSERT_EQ(feed.renderer.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 100000000);
    LONGLONG more = 10000000;
    // A relative stop is added to the previous stop, not to the current position: 12 s plus 1 s
    // gives 13 s. A null current is allowed because its flag asks for no positioning.
    ASSERT_EQ(feed.renderer.SetPositions(nullptr, AM_SEEKING_NoPositioning, &more, AM_SEEKING_RelativePositioning),
              S_OK);
    ASSERT_EQ(feed.renderer.GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, 130000000); // an offset of 3 s
    EXPECT_EQ(feed.output.Stop(), 130000000);
    ASSERT_EQ(feed.renderer.GetDuration(&value), S_OK); // forwarded
    EXPECT_EQ(value, 600000000);
    // A null pointer together with a flag that needs a value is refused, and the stored stop must
    // stay as it was.
    EXPECT_EQ(feed.renderer.SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, &more, 0), E_POINTER);
    EXPECT_EQ(feed.renderer.GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, 130000000);
    feed.graph.Stop();
    // Once the pins are apart there is no upstream to forward to, so the same call that worked
    // above is no longer implemented.
    feed.output.Disconnect();
    EXPECT_EQ(
        feed.renderer.SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
        E_NOTIMPL);
}

TEST_F(RendererTest, AudioHandOverKeepsWhatTheDestinationDidNotTake)
{
    AudioFeed feed(48000);
    // No stop position was set, so the first sample is already enough and Receive answers S_FALSE.
    ASSERT_EQ(feed.Send(0, 1500), S_FALSE); // values count frames

    auto first = NewAudio(3, 1, 48000, 1000);
    ASSERT_EQ(feed.renderer.GetCurrentAudio(first.get()), S_OK);
    EXPECT_EQ(first->GetCount(), 1000u);
    EXPECT_FLOAT_EQ(static_cast<float*>(first->GetChannelBuffer(0))[999], 999.0f / 32768.0f);
    // The first call took frames 0 to 999, so 500 of the 1,500 remain. The container's count
    // shrinks from 1,000 to 500 to show how much was filled, and the data goes on at frame 1,000.
    auto rest = NewAudio(3, 1, 48000, 1000);
    ASSERT_EQ(feed.renderer.GetCurrentAudio(rest.get()), S_OK);
    EXPECT_EQ(rest->GetCount(), 500u);
    EXPECT_FLOAT_EQ(static_cast<float*>(rest->GetChannelBuffer(0))[0], 1000.0f / 32768.0f);
    // The two calls have emptied the renderer, so a third finds nothing.
    EXPECT_EQ(feed.renderer.GetCurrentAudio(rest.get()), VFW_E_WRONG_STATE);
    EXPECT_EQ(feed.renderer.GetCurrentAudio(nullptr), E_POINTER);
}

TEST(RendererNoAudio, WithoutAudioObjectsDeliveryStops)
{
    // No generic-object registry: no audio object can be made.
    KQTermGenericObjects();
    AudioFeed feed(48000);
    EXPECT_EQ(feed.Send(0, 100), E_OUTOFMEMORY);
    // The event is set on failure as well, so a caller waiting for audio wakes up instead of
    // waiting for samples that cannot be kept.
    EXPECT_EQ(WaitForSingleObject(feed.renderer.GetEvent(), 0), WAIT_OBJECT_0);
}

TEST(Renderer, KeepsOneVideoFrameAndRefusesBadSamples)
{
    CKQRenderer renderer(0);
    Expect(renderer, VideoType(MEDIASUBTYPE_RGB24, 5, 2));
    renderer.SetRes(5, 2);
    renderer.Filter()->Pause();
    // 5 pixels of 3 bytes: rows padded to 16 bytes; blue, green, red.
    CMediaSample frame(32);
    BYTE* bytes = frame.GetPointer();
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 5; ++x) {
            // Blue varies with the column and green with the row, so a swapped channel, a wrong
            // row stride or a flipped picture would show in the checks below.
            bytes[row * 16 + x * 3 + 0] = static_cast<BYTE>(10 * x);
            bytes[row * 16 + x * 3 + 1] = static_cast<BYTE>(row);
            bytes[row * 16 + x * 3 + 2] = 200;
        }
    frame.SetActualDataLength(32);
    EXPECT_EQ(renderer.Pin()->Receive(&frame), S_FALSE); // one frame is enough
    platform::ComPtr<IKQImage> copy;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 5, 2, MFIF_RGBA_RAW_32, 0, copy.put_void()), S_OK);
    // The copy converts as well: padded three-byte BGR rows become RGBA rows without padding.
    ASSERT_EQ(renderer.GetCurrentImage(copy.get()), S_OK);
    void* pixels = nullptr;
    copy->GetPixels(&pixels);
    const BYTE* rgba = static_cast<const BYTE*>(pixels);
    // Row 1, column 3 starts at byte (5 + 3) * 4 = 32. Blue there is 10 * 3 = 30, and alpha is
    // filled with 255 as the source has none.
    EXPECT_EQ(rgba[(1 * 5 + 3) * 4 + 0], 200); // red
    EXPECT_EQ(rgba[(1 * 5 + 3) * 4 + 1], 1);   // green: row order kept
    EXPECT_EQ(rgba[(1 * 5 + 3) * 4 + 2], 30);  // blue
    EXPECT_EQ(rgba[(1 * 5 + 3) * 4 + 3], 255);

    // A short sample or one without data keeps nothing new.
    CMediaSample shortFrame(31);
    shortFrame.SetActualDataLength(31);
    EXPECT_EQ(renderer.Pin()->Receive(&shortFrame), E_INVALIDARG);
    CMediaSample empty(0);
    EXPECT_EQ(renderer.Pin()->Receive(&empty), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer.Pin()->Receive(nullptr), E_POINTER);

    renderer.Filter()->Stop(); // drops the frame
    EXPECT_EQ(renderer.GetCurrentImage(copy.get()), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer.Pin()->Receive(&frame), VFW_E_WRONG_STATE); // stopped
    EXPECT_EQ(renderer.GetCurrentImage(nullptr), E_POINTER);

    // Any size is accepted as a type when no resolution is set, but a frame needs a resolution to
    // be stored, so delivery fails.
    CKQRenderer anySize(0);
    Expect(anySize, VideoType(MEDIASUBTYPE_RGB24, 5, 2));
    anySize.Filter()->Pause();
    EXPECT_EQ(anySize.Pin()->Receive(&frame), E_INVALIDARG); // no frame size to keep
}

TEST(Renderer, ATypeChangeOnASampleGetsAFrameOfItsOwnFormat)
{
    CKQRenderer renderer(0);
    Expect(renderer, VideoType(MEDIASUBTYPE_UYVY, 4, 2));
    renderer.SetRes(4, 2);
    renderer.Filter()->Pause();
    // Larger than the 16 bytes that 4 by 2 pixels of 2 bytes need; a sample may be longer than its
    // picture.
    CMediaSample uyvy(64);
    std::memset(uyvy.GetPointer(), 0x80, 64);
    uyvy.SetActualDataLength(64);
    EXPECT_EQ(renderer.Pin()->Receive(&uyvy), S_FALSE);

    // RGB rows of 4 pixels (12 bytes, no padding) after the 2-byte pixels of the first frame.
    const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB24, 4, 2);
    CMediaSample frame(24);
    for (int i = 0; i < 8; ++i) {
        frame.GetPointer()[3 * i] = 30;      // blue
        frame.GetPointer()[3 * i + 1] = 20;  // green
        frame.GetPointer()[3 * i + 2] = 200; // red
    }
    frame.SetActualDataLength(24);
    // The type travels with the sample, so the renderer has to switch from UYVY to RGB24 before it
    // stores this frame.
    frame.SetMediaType(&rgb);
    EXPECT_EQ(renderer.Pin()->Receive(&frame), S_FALSE);
    platform::ComPtr<IKQImage> copy;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, copy.put_void()), S_OK);
    ASSERT_EQ(renderer.GetCurrentImage(copy.get()), S_OK);
    void* pixels = nullptr;
    copy->GetPixels(&pixels);
    const BYTE* rgba = static_cast<const BYTE*>(pixels);
    // The last of the eight pixels, so the whole picture must have been kept and not just the 16
    // bytes the earlier format needed.
    EXPECT_EQ(rgba[7 * 4 + 0], 200);
    EXPECT_EQ(rgba[7 * 4 + 1], 20);
    EXPECT_EQ(rgba[7 * 4 + 2], 30);

    // A new type of another frame size is one the pin would not take.
    const CMediaType wider = VideoType(MEDIASUBTYPE_RGB24, 8, 2);
    // 8 by 2 pixels of 3 bytes need 48 bytes, so the sample is long enough and the refusal comes
    // from the size in its type.
    CMediaSample big(64);
    big.SetActualDataLength(64);
    big.SetMediaType(&wider);
    EXPECT_EQ(renderer.Pin()->Receive(&big), VFW_E_INVALIDMEDIATYPE);
    renderer.Filter()->Stop();
}

TEST(Renderer, SignalOnlyKeepsNothing)
{
    // The argument 1 selects signalling without keeping data; the other tests pass 0.
    CKQRenderer renderer(1);
    Expect(renderer, AudioType(MEDIASUBTYPE_PCM, 1, 1, 16, 48000));
    renderer.Filter()->Pause();
    CMediaSample sample(4);
    sample.SetActualDataLength(4);
    // One sample of two frames is enough to finish and set the event, whatever its length in time.
    EXPECT_EQ(renderer.Pin()->Receive(&sample), S_FALSE);
    EXPECT_EQ(WaitForSingleObject(renderer.GetEvent(), 0), WAIT_OBJECT_0);
    renderer.Filter()->Run(0); // resets the event
    EXPECT_EQ(WaitForSingleObject(renderer.GetEvent(), 0), WAIT_TIMEOUT);
    FILTER_STATE state{};
    EXPECT_EQ(renderer.Filter()->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(renderer.Filter()->GetState(0, nullptr), E_POINTER);
}

TEST(Renderer, SeekingWithoutUpstreamIsNotImplemented)
{
    CKQRenderer renderer(0);
    LONGLONG current = 10, stop = 20;
    EXPECT_EQ(renderer.SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              E_NOTIMPL);
    // Starts at -1 so that the zeros below are shown to be written by the calls.
    LONGLONG value = -1;
    EXPECT_EQ(renderer.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(renderer.GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(renderer.GetDuration(&value), E_NOTIMPL);
    // The rate is checked before anything is forwarded: 0 is a bad argument even with no upstream,
    // while 1.0 gets as far as finding none.
    EXPECT_EQ(renderer.SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(renderer.SetRate(1.0), E_NOTIMPL);
    EXPECT_EQ(renderer.GetCurrentPosition(nullptr), E_POINTER);
}

} // namespace
