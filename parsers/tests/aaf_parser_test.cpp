// The composition parser: a clip of two video tracks and three audio tracks,
// each a run of chunks of MXF files written by the module's own writers and
// described to the parser by a mob-chain information object, read frame by
// frame and sample by sample; media written through it as one MXF file per
// stream, judged by independent readers; its settings block and refusals.
#include "aaf/aaf_parser.h"
#include "fake_mob_chain.h"
#include "output_road.h"
#include "parser_objects.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <pirvel/mob_chain.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tessel/interfaces.h>
#include <tessel/mobid.h>
#include <tessel/module_entry.h>
#include <tessel/source_record.h>
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Named, so that the unity build keeps these helpers apart from other files'.
namespace aaf_composition_test {

using namespace harlen_test;
using namespace harlen_fake_chain;

// {6C82FD9D-5D87-4E97-B2E5-0916B13DC636}
const GUID kMxfClass = CLSID_KQMXFFileParser;
// Small enough to compare whole frames byte by byte: at two bytes a pixel one frame is 64 * 36 * 2
// = 4608 bytes, a row being 128 of them.
constexpr LONG kWidth = 64;
constexpr LONG kHeight = 36;

// The parser comes straight from the module's own maker. A failure is recorded here but does not
// stop the test, so the caller may get an empty pointer back.
Com<IKQMediaFileParser> NewComposition()
{
    Com<IKQMediaFileParser> parser;
    EXPECT_EQ(HarlenCreateCompositionParser(parser.put()), S_OK);
    return parser;
}

// An 8-bit 4:2:2 picture whose bytes tell frame `frame` of picture set `set` apart.
Com<IKQImage> Picture(unsigned set, unsigned frame)
{
    // The image is allocated here with its size and format, unlike the one in ReadFrame, because
    // its bytes are filled by hand below.
    Com<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, MFIF_CbYCrY709_16, 0, image.put_void()), S_OK);
    BYTE* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    image->GetBufferSize(&bytes);
    // Bytes run Cb Y Cr Y, so odd ones are luma (16 to 235) and even ones chroma (128 to 191).
    // Frame 0 of set 1 starts 139, 53, since 128 + 11 = 139 and 16 + 37 = 53; frame 1 starts 140,
    // 58. A frame taken from the wrong file or position therefore differs in its first bytes
    // already.
    for (ULONG i = 0; i < bytes; ++i)
        pixels[i] = static_cast<BYTE>((i & 1) ? 16 + (i / 2 + 5 * frame + 37 * set) % 220
                                              : 128 + (i / 256 + frame + 11 * set) % 64);
    return image;
}

// Copies the bytes out, so the result can be compared after the image has gone. An image without
// pixels gives an empty vector, which then fails the comparison against a real picture.
std::vector<BYTE> PixelsOf(IKQImage* image)
{
    BYTE* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    image->GetBufferSize(&bytes);
    return pixels ? std::vector<BYTE>(pixels, pixels + bytes) : std::vector<BYTE>();
}

// Sample n of sound `set`.
std::int16_t Sample(unsigned set, LONGLONG n)
{
    // The remainder stays below 997, so sounds never share a value: set 1 covers 2000 to 2996 and
    // set 2 covers 3000 to 3996. Sample 650 of set 1 is 2650, and sample 1000 is 2003 because the
    // ramp starts over at 997.
    return static_cast<std::int16_t>(1000 * (set + 1) + n % 997);
}

// An empty sound block without format, layout or samples. Reading tests set just its format tag
// and leave the rest to the read.
Com<IKQAudio> NewAudio()
{
    Com<IKQAudio> audio;
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, audio.put_void()), S_OK);
    return audio;
}

// A 16-bit block of `count` samples of sound `set` from `first` on each of `channels` channels.
Com<IKQAudio> Sound(unsigned set, LONGLONG first, DWORD count, DWORD channels = 1)
{
    // The samples follow the position in the sound and not the index in the block, so a block from
    // sample 600 holds the same values as that stretch of a block from 0.
    Com<IKQAudio> audio = NewAudio();
    if (!audio)
        return audio;
    EXPECT_EQ(audio->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    EXPECT_EQ(audio->SetLayout(WAVE_FORMAT_PCM, channels, 48000), S_OK);
    EXPECT_EQ(audio->SetStart(first), S_OK);
    // Any success code will do here, while the calls before it must give S_OK exactly.
    EXPECT_TRUE(SUCCEEDED(audio->SetCount(count)));
    for (DWORD c = 0; c < channels; ++c) {
        // Buffers are fetched after layout and count are set, as the loop writes `count` samples
        // to each of `channels` buffers. Channel c lies 100 * c above channel 0, so swapped
        // channels would show: sample 0 of set 2 is 3000 on the first and 3100 on the second.
        auto* samples = static_cast<std::int16_t*>(audio->GetChannelBuffer(c));
        for (DWORD i = 0; i < count; ++i)
            samples[i] = static_cast<std::int16_t>(Sample(set, first + i) + 100 * c);
    }
    return audio;
}

// Takes channel 0 alone, which is enough for the mono sounds it is used on. Its length is the
// block's own count, so comparing the result with an expected vector also checks how many samples
// a read left in the block.
std::vector<std::int16_t> SamplesOf(IKQAudio* audio)
{
    EXPECT_EQ(audio->GetFormatTag(), WAVE_FORMAT_PCM);
    const auto* samples = static_cast<const std::int16_t*>(audio->GetChannelBuffer(0));
    return samples ? std::vector<std::int16_t>(samples, samples + audio->GetCount()) : std::vector<std::int16_t>();
}

class CompositionParser : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the test's name, so two tests of this fixture do not write their
        // files into one place.
        m_folder = tovaline_test::MakeTempFolder(std::string("composition_") + info->name());
        const std::string db = (m_folder / "registry.db").string();
        // The path is set before the generic objects are started below, so that they work on this
        // test's database.
        platform::SetRegistryPath(platform::FromUtf8(db));
        const std::string bin = TOVALINE_BIN_DIR;
        setenv("BRAMELPATH", bin.c_str(), 1);
        // Registered once per program; each test works on a copy of its own.
        ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase("install '" + bin + "' register '" + bin +
                                                              "/libZandor.so' register '" + bin +
                                                              "/libPirvel.so' register '" + bin + "/libsonvar.so'",
                                                          db));
        // Whatever an earlier start left is ended first, so the init that follows begins anew with
        // the registry chosen above.
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        // Paired with StopLibrary in TearDown. The description models used by the tests are HJ
        // objects, so this runs before a test builds one with Describe.
        HJ::StartLibrary();
        m_host = std::make_unique<tovaline_test::PlugInFolderHost>(
            m_folder, std::initializer_list<const char*>{"Traskel.zmb", "FFmpeg.zmb"});
    }
    void TearDown() override
    {
        // The maker goes before the model it hands out, so at no point does the parser class point
        // at a maker whose model has been dropped.
        CKQMediaFileParserAAF::SetMobChainMaker(nullptr);
        // Tests that set no description arrive here with a null model. The pointer is cleared
        // afterwards, because UseDescription in the next test drops whatever it still finds there.
        Drop(FakeChain::s_model);
        FakeChain::s_model = nullptr;
        // The refusal test leaves a failure code here; kept, it would make the fake chain refuse
        // the opens of later tests.
        FakeChain::s_openResult = S_OK;
        FakeChain::s_opened.clear();
        // Undoes the server mode that the missing-file test switches to.
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        KQTermGenericObjects();
        HJ::StopLibrary();
        // Released by hand because the fixture's own members die only after TearDown, when the
        // folder the host was built on is already gone.
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    // Only joins the name to the test's folder and creates nothing, so it also serves for files
    // that are meant to be missing.
    std::wstring PathOf(const std::string& name) const { return platform::FromUtf8((m_folder / name).string()); }

    // A picture MXF file of `frames` frames of picture set `set`, by the module's MXF writer.
    std::wstring WriteVideo(const std::string& name, unsigned set, unsigned frames)
    {
        // The pictures go in as 16-bit 4:2:2 and the file is set up with a 24-bit format. The
        // reading tests compare the bytes for equality, so this way through the file must lose
        // nothing.
        const std::wstring path = PathOf(name);
        auto writer = CreateParser(kMxfClass);
        const auto format = harlen_road::OutputFormat(kWidth, kHeight, MFIF_CbYCrY709_16, MFIF_CbYCrY709A_24);
        Com<IMobChainInfo> chain;
        EXPECT_EQ(harlen_road::MakeOutputChain(format, frames, 1, chain.put()), S_OK);
        // Keeps the picture alive after the lambda returns its raw pointer; a local inside the
        // lambda would release it before the writer had used it. Each call replaces the previous
        // picture.
        Com<IKQImage> current;
        EXPECT_EQ(harlen_road::WriteThroughRoad(writer.get(), path,
                                                harlen_road::OutputStream(kWidth, kHeight, frames, 24), format, 1,
                                                chain.get(), frames,
                                                [&](unsigned n) {
                                                    current = Picture(set, n);
                                                    return current.get();
                                                }),
                  S_OK);
        return path;
    }

    // A mono 48 kHz sound MXF file of `count` samples of sound `set`, by the module's MXF writer.
    std::wstring WriteSound(const std::string& name, unsigned set, DWORD count)
    {
        const std::wstring path = PathOf(name);
        auto writer = CreateParser(kMxfClass);
        // The block starts at sample 0, so sample n of the file equals Sample(set, n), which the
        // expected values of the reading tests build on.
        Com<IKQAudio> block = Sound(set, 0, count);
        EXPECT_EQ(harlen_road::WriteMonoSoundThroughRoad(writer.get(), path, block.get(), count), S_OK);
        return path;
    }

    // Takes over `model`: the one set before is dropped here, and this one by the next call or by
    // TearDown. A parser opened on the old description must be gone by then, which is why the
    // tests that call this in a loop make a new parser each time round.
    void UseDescription(HJ::MobChainInfoIF* model)
    {
        Drop(FakeChain::s_model);
        FakeChain::s_model = model;
        CKQMediaFileParserAAF::SetMobChainMaker(&FakeChain::Make);
    }

    // Holds all that a test writes, the registry copy included, and is deleted with its contents
    // in TearDown.
    std::filesystem::path m_folder;
    // Made last in SetUp and released before the folder is removed.
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
};

// A written file opened through the mob-chain server; `model` its description.
Com<IMobChainInfo> ReopenThroughServer(const std::filesystem::path& file, HJ::MobChainInfoIF** model)
{
    *model = nullptr;
    // The model reached through this chain is handed out as a plain pointer that callers do not
    // drop, so they keep the returned chain in scope for as long as they use the model.
    Com<IMobChainInfo> chain;
    EXPECT_EQ(KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void()), S_OK);
    if (!chain)
        return chain;
    const HRESULT opened = chain->OpenFile(platform::FromUtf8(file.string()).c_str());
    EXPECT_EQ(opened, S_OK);
    // A failed open leaves `*model` null, and the callers assert on that before they touch the
    // description.
    if (SUCCEEDED(opened)) {
        EXPECT_EQ(chain->GetModelObject(model), S_OK);
    }
    return chain;
}

// Reads frame `frame` of the image stream into a new image.
Com<IKQImage> ReadFrame(IKQImageStreamParser* images, LONG frame, HRESULT* hr)
{
    // Created without size, format or pixels, so what the image holds afterwards comes from the
    // read alone. The result code goes out through `hr` because some callers expect the read to
    // fail.
    Com<IKQImage> image;
    EXPECT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
    *hr = images->ReadImage(image.get(), frame);
    return image;
}

// Walks one clip through every way a frame can be resolved: top track, lower track, no media at
// all, and past the end. Then it does the same for sound within a chunk, across a boundary and at
// the end.
TEST_F(CompositionParser, AClipOfTwoVideoAndThreeAudioTracksReadsFrameBySampleLikeOneFile)
{
    // Lengths are chosen to cover the chunks below: "upper" is used up to its frame 3 and so needs
    // 4 frames, and "first" is used up to sample 699 of its 1000.
    const std::wstring lower = WriteVideo("lower.mxf", 1, 6);
    const std::wstring upper = WriteVideo("upper.mxf", 2, 4);
    const std::wstring first = WriteSound("first.mxf", 1, 1000);
    const std::wstring second = WriteSound("second.mxf", 2, 800);
    // The top track: frames 1-2 of "upper", a gap the lower track fills with its
    // frames 2-3, a chunk without media over nothing below, frame 3 of "upper".
    UseDescription(
        Describe({{{0, 4, 0, lower}}, {{0, 2, 1, upper}, {4, 1, 0, L""}, {5, 1, 3, upper}}},
                 {{{0, 600, 100, first}, {600, 400, 0, second}}, {{0, 500, 50, second}}, {{0, 1000, 0, first}}}));

    auto parser = NewComposition();
    const std::wstring path = PathOf("clip.mxf");
    ASSERT_EQ(parser->OpenFile(path.c_str(), KQ_OPEN_READ), S_OK);
    ASSERT_EQ(FakeChain::s_opened, std::vector<std::wstring>{path});
    // Declared BOOL, but it receives a number of streams. The three sound tracks stay separate,
    // while the two video tracks are merged into one picture stream.
    BOOL count = 0;
    EXPECT_EQ(parser->HasStream(KQ_STREAM_AUDIO, &count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(parser->HasStream(KQ_STREAM_IMAGE, &count), S_OK);
    EXPECT_EQ(count, 1);

    tagKQImageStreamFormat format{};
    // The caller states the record's size before the call; a wrong size is refused, as the
    // settings test shows for SetStreamFormat.
    format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format), S_OK);
    EXPECT_EQ(format.width, kWidth);
    EXPECT_EQ(format.height, kHeight);

    Com<IKQImageStreamParser> images;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void()), S_OK);
    // A clip frame with the picture set and the frame within that set's file it must come from.
    struct Expected {
        LONG frame;
        unsigned set;
        unsigned source;
    };
    // Clip frame 1 lies in the top chunk that starts at 0 with source frame 1, so it shows frame 1
    // + 1 = 2 of "upper". Clip frame 2 has no top chunk, and the lower chunk, starting at 0 from
    // source 0, gives its frame 2. Frame 4 is left out here and checked on its own below.
    for (const Expected& e :
         {Expected{0, 2, 1}, Expected{1, 2, 2}, Expected{2, 1, 2}, Expected{3, 1, 3}, Expected{5, 2, 3}}) {
        HRESULT hr = E_FAIL;
        Com<IKQImage> image = ReadFrame(images.get(), e.frame, &hr);
        ASSERT_EQ(hr, S_OK) << "frame " << e.frame;
        EXPECT_EQ(PixelsOf(image.get()), PixelsOf(Picture(e.set, e.source).get())) << "frame " << e.frame;
    }
    // Where no track has media: a never-allocated image becomes a black frame of the stream's size.
    {
        // The code starts as a failure wherever success is expected, and as S_OK where a failure
        // is, so a value the read left untouched cannot pass.
        HRESULT hr = E_FAIL;
        Com<IKQImage> image = ReadFrame(images.get(), 4, &hr);
        ASSERT_EQ(hr, S_OK);
        LONG width = 0, height = 0;
        image->GetSize(&width, &height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        GUID got{};
        image->GetFormat(&got);
        // The black frame has its own format, MFIF_CbYCrY_16, and not the 709 one of the written
        // pictures.
        EXPECT_EQ(got, MFIF_CbYCrY_16);
        const auto pixels = PixelsOf(image.get());
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth * kHeight * 2));
        // Black in this byte order is luma 16 on odd bytes and chroma 128 on even ones; zeroed
        // memory would not pass.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], (i & 1) ? 16 : 128) << "byte " << i << " of the black frame";
    }
    {
        HRESULT hr = S_OK;
        ReadFrame(images.get(), 6, &hr);
        EXPECT_EQ(hr, E_UNEXPECTED) << "past the clip";
    }

    // Sound across a chunk boundary: the end of "first" from 650, then "second" from 0.
    Com<IKQAudioStreamParser> sound;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    LONGLONG length = 0;
    EXPECT_EQ(sound->GetLength(&length), S_OK);
    EXPECT_EQ(length, 1000);
    Com<IKQAudio> buffer = NewAudio();
    // Only the format tag is given; the read brings the samples and their count, which SamplesOf
    // relies on.
    ASSERT_EQ(buffer->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    // Goes in as the number of samples wanted and comes back as the number read.
    ULONG got = 100;
    // Clip sample 550 lies in the first chunk, which starts at source sample 100, so it maps to
    // 650. That chunk ends at clip sample 600, after 50 samples, and the other 50 come from the
    // start of "second". One call has to join both files.
    ASSERT_EQ(sound->ReadSamples(buffer.get(), 550, &got), S_OK);
    EXPECT_EQ(got, 100u);
    std::vector<std::int16_t> expected;
    for (LONGLONG n = 650; n < 700; ++n)
        expected.push_back(Sample(1, n));
    for (LONGLONG n = 0; n < 50; ++n)
        expected.push_back(Sample(2, n));
    EXPECT_EQ(SamplesOf(buffer.get()), expected);
    got = 10;
    // Position 1000 equals the length. That is a success with nothing read, unlike a picture read
    // past the clip, which fails with E_UNEXPECTED.
    EXPECT_EQ(sound->ReadSamples(buffer.get(), 1000, &got), S_OK);
    EXPECT_EQ(got, 0u) << "at the end nothing is read";

    Com<IKQAudioStreamParser> third;
    // Stream 1 is the second sound track, whose single chunk starts at source sample 50, so clip
    // sample 10 is sample 60 of "second".
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 1, IID_IKQAudioStreamParser, third.put_void()), S_OK);
    Com<IKQAudio> fromSecond = NewAudio();
    ASSERT_EQ(fromSecond->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    got = 20;
    ASSERT_EQ(third->ReadSamples(fromSecond.get(), 10, &got), S_OK);
    expected.clear();
    for (LONGLONG n = 60; n < 80; ++n)
        expected.push_back(Sample(2, n));
    EXPECT_EQ(SamplesOf(fromSecond.get()), expected);

    Com<IKQImageStreamParser> refused;
    EXPECT_EQ(images->WriteImage(Picture(1, 0).get(), 0), E_ACCESSDENIED) << "a write on a parser opened for reading";
    // The block is well formed, so the open mode is what gets the write refused.
    Com<IKQAudio> block = Sound(1, 0, 10);
    EXPECT_EQ(sound->WriteSamples(block.get(), 0), E_ACCESSDENIED);
    EXPECT_EQ(parser->Close(), S_OK);
    EXPECT_TRUE(std::filesystem::exists(lower)) << "the media files stay as they were";
}

// A sound track counted at the picture rate whose chunks count samples: the
// clip's window is taken to the chunks' rate before they are placed and cut.
TEST_F(CompositionParser, SoundChunksAtTheirOwnRateArePlacedOnATrackAtThePictureRate)
{
    // The first chunk needs 100 + 2400 = 2500 of these 3000 samples; the second uses all 1000 of
    // its file.
    const std::wstring first = WriteSound("first.mxf", 1, 3000);
    const std::wstring second = WriteSound("second.mxf", 2, 1000);
    // 2400 samples of "first" from 100, then 1000 of "second": 3400 samples end
    // in the clip's second frame at 25 frames a second, which is 3840 samples.
    UseDescription(Describe({}, {{{0, 2400, 100, first, 48000}, {2400, 1000, 0, second, 48000}}}, 25));
    auto parser = NewComposition();
    ASSERT_EQ(parser->OpenFile(PathOf("clip.mxf").c_str(), KQ_OPEN_READ), S_OK);
    Com<IKQAudioStreamParser> sound;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    LONGLONG length = 0;
    EXPECT_EQ(sound->GetLength(&length), S_OK);
    // One frame at 25 a second is 48000 / 25 = 1920 samples. The chunks end at 3400, inside the
    // second frame, so the length is rounded up to 2 * 1920 = 3840.
    EXPECT_EQ(length, 3840);
    WAVEFORMATEX wave{};
    LONG size = sizeof wave;
    ASSERT_EQ(sound->GetFormat(&wave, &size), S_OK);
    // The stream reports the rate of the sound, not the 25 a second its track is counted in.
    EXPECT_EQ(wave.nSamplesPerSec, 48000u);

    // Across the chunks' boundary, then into the silence that fills the clip's last frame.
    Com<IKQAudio> buffer = NewAudio();
    ASSERT_EQ(buffer->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    ULONG got = 200;
    // Clip sample 2300 is source sample 2300 + 100 = 2400 of "first". Its chunk ends at clip
    // sample 2400, so 100 samples come from each file.
    ASSERT_EQ(sound->ReadSamples(buffer.get(), 2300, &got), S_OK);
    EXPECT_EQ(got, 200u);
    std::vector<std::int16_t> expected;
    for (LONGLONG n = 2400; n < 2500; ++n)
        expected.push_back(Sample(1, n));
    for (LONGLONG n = 0; n < 100; ++n)
        expected.push_back(Sample(2, n));
    EXPECT_EQ(SamplesOf(buffer.get()), expected);
    Com<IKQAudio> tail = NewAudio();
    ASSERT_EQ(tail->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    got = 100;
    // Clip sample 3350 is 3350 - 2400 = 950 in "second", which has 50 samples left. The remaining
    // 50 lie past the last chunk but before 3840, so they count as read and are zero.
    ASSERT_EQ(sound->ReadSamples(tail.get(), 3350, &got), S_OK);
    EXPECT_EQ(got, 100u);
    expected.clear();
    for (LONGLONG n = 950; n < 1000; ++n)
        expected.push_back(Sample(2, n));
    expected.resize(100, 0);
    EXPECT_EQ(SamplesOf(tail.get()), expected);
    got = 10;
    EXPECT_EQ(sound->ReadSamples(tail.get(), 3840, &got), S_OK);
    EXPECT_EQ(got, 0u) << "the clip ends with its last frame";
}

TEST_F(CompositionParser, MissingOrShortMediaFilesAreNamedAndNeverReadPastTheirEnd)
{
    // These lengths make the later cases overrun by little: 50 + 60 = 110 samples against 100, and
    // 1 + 2 = 3 frames against 2.
    const std::wstring sound = WriteSound("short.mxf", 1, 100);
    const std::wstring picture = WriteVideo("short_picture.mxf", 1, 2);
    // In this mode the error text is collected and can be fetched with KQServerGetErrorInfo, which
    // is how the test learns which file was named.
    KQSetRunningMode(KQRUNMODE_SERVER);
    // One description that must fail to open, with the path the error text has to contain and the
    // code OpenFile has to return.
    struct Case {
        const char* what;
        std::vector<std::vector<Chunk>> video;
        std::vector<std::vector<Chunk>> audio;
        std::wstring named;
        HRESULT result;
    };
    // Nothing is ever written here, so the path names a file that does not exist.
    const std::wstring missing = PathOf("gone.mxf");
    const Case cases[] = {
        {"missing picture file", {{{0, 2, 0, missing}}}, {}, missing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"missing sound file", {}, {{{0, 10, 0, missing}}}, missing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"sound chunk past the end", {}, {{{0, 60, 50, sound}}}, sound, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
        {"picture chunk past the end", {{{0, 2, 1, picture}}}, {}, picture, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the text left by the case before could satisfy the check on the file name.
        KQServerClearErrorInfo();
        UseDescription(Describe(c.video, c.audio));
        auto parser = NewComposition();
        const std::wstring path = PathOf("clip.mxf");
        // The overrun is found when the composition is opened, not at the read that would reach
        // it.
        EXPECT_EQ(parser->OpenFile(path.c_str(), KQ_OPEN_READ), c.result);
        BOOL count = 0;
        EXPECT_EQ(parser->HasStream(KQ_STREAM_AUDIO, &count), E_UNEXPECTED) << "a failed open leaves it closed";
        wchar_t* text = nullptr;
        ASSERT_EQ(KQServerGetErrorInfo(&text), S_OK);
        ASSERT_TRUE(text);
        EXPECT_NE(std::wstring(text).find(c.named), std::wstring::npos) << platform::ToUtf8(text);
        // The text is allocated for the caller, who has to free it.
        CoTaskMemFree(text);
    }
    // The failed opens left the media file in place and not emptied.
    EXPECT_EQ(std::filesystem::file_size(m_folder / "short.mxf") > 0, true);
    // The server's own refusal of a composition passes unchanged.
    UseDescription(Describe({}, {}));
    // An arbitrary failure for the fake chain to return from its open; the parser must pass on
    // this very code and not one of its own. The cast is needed because the literal does not fit a
    // signed 32-bit value.
    FakeChain::s_openResult = static_cast<HRESULT>(0x80040154);
    auto parser = NewComposition();
    EXPECT_EQ(parser->OpenFile(PathOf("clip.aaf").c_str(), KQ_OPEN_READ), static_cast<HRESULT>(0x80040154));
}

TEST_F(CompositionParser, WritingLeavesOneMxfFilePerStreamThatReadsBack)
{
    auto parser = NewComposition();
    // Formats are declared before the file is opened for writing, and the count given with each is
    // the number of streams that take it.
    tagKQImageStreamFormat stream = harlen_road::OutputStream(kWidth, kHeight, 3, 24);
    stream.layout = 2048;
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_IMAGE, 2, &stream), S_OK);
    // A mono and a stereo stream: the description keeps one sound channel per channel routing.
    WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
    tagKQAudioStreamFormat monoRecord{KQ_AUDIO_STREAM_FORMAT_SIZE, &mono};
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_AUDIO, 1, &monoRecord), S_OK);
    WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    tagKQAudioStreamFormat stereoRecord{KQ_AUDIO_STREAM_FORMAT_SIZE, &stereo};
    // A second call adds a stream and does not replace the first, so sound stream 0 is mono and
    // stream 1 is stereo.
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_AUDIO, 1, &stereoRecord), S_OK);
    const std::wstring path = PathOf("composition.mxf");
    ASSERT_EQ(parser->OpenFile(path.c_str(), KQ_OPEN_WRITE), S_OK);
    // "Media Type: mxf" has 15 characters and fills these 16 exactly with its terminator.
    wchar_t name[16] = {};
    EXPECT_EQ(parser->GetCompressionName(name, 16), S_OK);
    EXPECT_STREQ(name, L"Media Type: mxf");

    for (ULONG s = 0; s < 2; ++s) {
        Com<IKQImageStreamParser> images;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, s, IID_IKQImageStreamParser, images.put_void()), S_OK);
        for (LONG n = 0; n < 3; ++n)
            ASSERT_EQ(images->WriteImage(Picture(s + 1, n).get(), n), S_OK) << "stream " << s << " frame " << n;
        Com<IKQAudioStreamParser> sound;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, s, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
        // Stream s gets s + 1 channels, matching the two records above. 4800 samples are 2.5
        // picture frames at 25 a second, so the lengths checked later show that sound is not
        // rounded to whole frames here.
        Com<IKQAudio> block = Sound(s + 1, 0, 4800, s + 1);
        ASSERT_EQ(sound->WriteSamples(block.get(), -1), S_OK) << "stream " << s;
    }
    // An unlisted channel layout is refused before anything is written.
    {
        auto five = NewComposition();
        WAVEFORMATEX fiveWave{WAVE_FORMAT_PCM, 5, 48000, 480000, 10, 16, 0};
        tagKQAudioStreamFormat fiveRecord{KQ_AUDIO_STREAM_FORMAT_SIZE, &fiveWave};
        // Both the format and the open accept five channels; it is the first write that refuses
        // them.
        ASSERT_EQ(five->SetStreamFormat(KQ_STREAM_AUDIO, 1, &fiveRecord), S_OK);
        ASSERT_EQ(five->OpenFile(PathOf("five.mxf").c_str(), KQ_OPEN_WRITE), S_OK);
        Com<IKQAudioStreamParser> sound;
        ASSERT_EQ(five->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
        Com<IKQAudio> block = NewAudio();
        block->SetFormatTag(WAVE_FORMAT_PCM);
        block->SetLayout(WAVE_FORMAT_PCM, 5, 48000);
        block->SetCount(10);
        EXPECT_EQ(sound->WriteSamples(block.get(), -1), E_INVALIDARG);
    }
    // The folder is listed only after this, since the checks below need finished files.
    ASSERT_EQ(parser->Close(), S_OK);

    std::vector<std::filesystem::path> pictures, sounds;
    // Media files are told from the registry, the description and the rest by the brace their
    // names begin with, and sounds by "-audio". Finding exactly two of each also shows that the
    // refused five-channel stream left no media file behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        const std::string file = entry.path().filename().string();
        if (file.front() != '{')
            continue;
        (file.find("-audio") != std::string::npos ? sounds : pictures).push_back(entry.path());
    }
    ASSERT_EQ(pictures.size(), 2u);
    ASSERT_EQ(sounds.size(), 2u);
    // Without these programs the independent checks are skipped and the test goes on with the
    // module's own readers.
    if (HaveProgram("ffprobe") && HaveProgram("mediainfo")) {
        namespace media = tovaline_test::media;
        for (const auto& file : pictures) {
            SCOPED_TRACE(file.string());
            EXPECT_EQ(media::ProbeStreamField(file.string(), "nb_read_frames"), "3");
            EXPECT_EQ(media::ProbeStreamField(file.string(), "r_frame_rate"), "25/1");
            EXPECT_EQ(media::MediaInfoField(file.string(), "Video", "FrameCount"), "3");
            EXPECT_EQ(media::MediaInfoField(file.string(), "Video", "FrameRate"), "25.000");
        }
        for (const auto& file : sounds) {
            SCOPED_TRACE(file.string());
            // The duration is counted in the stream's time base; 4800 here means one tick per
            // sample.
            EXPECT_EQ(media::ProbeStreamField(file.string(), "duration_ts", "a"), "4800");
            EXPECT_EQ(media::ProbeStreamField(file.string(), "sample_rate", "a"), "48000");
            EXPECT_EQ(media::MediaInfoField(file.string(), "Audio", "SamplingCount"), "4800");
        }
    }
    // The pictures decode to what was written.
    if (HaveProgram("ffmpeg")) {
        namespace media = tovaline_test::media;
        for (const auto& file : pictures) {
            SCOPED_TRACE(file.string());
            // The file of the second stream ends in "-2.mxf" and that of the first has no such
            // ending. This picks the picture set to compare with, as the order of a directory
            // listing is not fixed.
            const bool second = file.filename().string().find("-2.mxf") != std::string::npos;
            const std::filesystem::path raw = m_folder / "source.uyvy";
            {
                // The inner scope closes the stream, so all three frames are on disk before the
                // comparison reads them. The file is truncated and written anew for each picture
                // file.
                std::ofstream out(raw, std::ios::binary | std::ios::trunc);
                for (unsigned n = 0; n < 3; ++n) {
                    const auto pixels = PixelsOf(Picture(second ? 2 : 1, n).get());
                    out.write(reinterpret_cast<const char*>(pixels.data()),
                              static_cast<std::streamsize>(pixels.size()));
                }
            }
            // The raw frames can be given as uyvy422 because Picture writes its bytes in that
            // order. The limit is a likeness of 40 dB; exact equality is checked further down
            // through the parser's own reading.
            EXPECT_GE(media::LowestPsnr(file.string(), {raw.string(), "uyvy422", kWidth, kHeight}), 40.0);
        }
    }

    // Each media file reopens through the mob-chain server as the one file of
    // its stream: its own chunk, under an identifier no other file has.
    std::vector<GUID> fileIds;
    for (const auto& file : pictures) {
        SCOPED_TRACE(file.string());
        HJ::MobChainInfoIF* read = nullptr;
        Com<IMobChainInfo> chain = ReopenThroughServer(file, &read);
        ASSERT_TRUE(read);
        HJ::MobChainChannelInfoIF* picture = read->GetPictureChannel();
        ASSERT_TRUE(picture);
        // Asserted, since the next lines reach into chunk 0.
        ASSERT_EQ(picture->GetStreamAt(0)->GetChunkCount(), 1);
        // Counted in frames for pictures, and in samples for the sound files below.
        EXPECT_EQ(picture->GetStreamAt(0)->GetChunkAt(0)->GetFileLength(), 3);
        EXPECT_EQ(read->GetSoundChannelCount(), 0) << "a picture file describes no sound beside it";
        fileIds.push_back(static_cast<GUID>(*picture->GetStreamAt(0)->GetChunkAt(0)->GetMobID()));
    }
    for (const auto& file : sounds) {
        SCOPED_TRACE(file.string());
        HJ::MobChainInfoIF* read = nullptr;
        Com<IMobChainInfo> chain = ReopenThroughServer(file, &read);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->GetPictureChannel()) << "a sound file describes no pictures beside it";
        ASSERT_GE(read->GetSoundChannelCount(), 1);
        HJ::MobChainStreamInfoIF* track = read->GetSoundChannelAt(0)->GetStreamAt(0);
        ASSERT_EQ(track->GetChunkCount(), 1);
        EXPECT_EQ(track->GetChunkAt(0)->GetFileLength(), 4800);
        fileIds.push_back(static_cast<GUID>(*track->GetChunkAt(0)->GetMobID()));
    }
    // Compares each pair once, pictures and sounds together, so a picture file and a sound file
    // may not share an identifier either.
    for (std::size_t a = 0; a < fileIds.size(); ++a)
        for (std::size_t b = a + 1; b < fileIds.size(); ++b)
            EXPECT_NE(fileIds[a], fileIds[b]) << "files " << a << " and " << b;

    // The description is saved at the opened path as an MXF file of its own,
    // beside the media files it describes, which stay whole.
    ASSERT_TRUE(std::filesystem::exists(m_folder / "composition.mxf"));
    if (HaveProgram("mediainfo")) {
        EXPECT_EQ(tovaline_test::media::MediaInfoField((m_folder / "composition.mxf").string(), "General", "Format"),
                  "MXF");
    }
    // Three frames of 4608 bytes are 13824 bytes, and the file has to be larger than its bare
    // pixels. A media file cut short when the description was saved would fail here.
    for (const auto& file : pictures)
        EXPECT_GT(std::filesystem::file_size(file), 3u * kWidth * kHeight * 2);

    // The written files read back through the parser, described as a composition.
    const auto first = std::find_if(pictures.begin(), pictures.end(), [](const std::filesystem::path& p) {
        return p.filename().string().find("-2.mxf") == std::string::npos;
    });
    const auto monoFile = std::find_if(sounds.begin(), sounds.end(), [](const std::filesystem::path& p) {
        return p.filename().string().find("-2.mxf") == std::string::npos;
    });
    ASSERT_NE(first, pictures.end());
    ASSERT_NE(monoFile, sounds.end());
    UseDescription(Describe({{{0, 3, 0, platform::FromUtf8(first->string())}}},
                            {{{0, 4800, 0, platform::FromUtf8(monoFile->string())}}}));
    auto reader = NewComposition();
    ASSERT_EQ(reader->OpenFile(path.c_str(), KQ_OPEN_READ), S_OK);
    Com<IKQImageStreamParser> images;
    ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void()), S_OK);
    for (LONG n = 0; n < 3; ++n) {
        HRESULT hr = E_FAIL;
        Com<IKQImage> image = ReadFrame(images.get(), n, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(PixelsOf(image.get()), PixelsOf(Picture(1, static_cast<unsigned>(n)).get())) << "frame " << n;
    }
    Com<IKQAudioStreamParser> sound;
    ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    Com<IKQAudio> buffer = NewAudio();
    ASSERT_EQ(buffer->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    ULONG got = 4800;
    ASSERT_EQ(sound->ReadSamples(buffer.get(), 0, &got), S_OK);
    EXPECT_EQ(got, 4800u);
    std::vector<std::int16_t> expected;
    for (LONGLONG n = 0; n < 4800; ++n)
        expected.push_back(Sample(1, n));
    EXPECT_EQ(SamplesOf(buffer.get()), expected);
    // Each media file, opened as a composition through the mob-chain server
    // (no stand-in description), reads back every frame and sample written.
    CKQMediaFileParserAAF::SetMobChainMaker(nullptr);
    // Both picture files are read this time, each against its own set: set 2 for the "-2.mxf" file
    // and set 1 for the other.
    for (const auto& file : pictures) {
        SCOPED_TRACE(file.string());
        const bool second = file.filename().string().find("-2.mxf") != std::string::npos;
        auto own = NewComposition();
        ASSERT_EQ(own->OpenFile(platform::FromUtf8(file.string()).c_str(), KQ_OPEN_READ), S_OK);
        BOOL present = 0;
        EXPECT_EQ(own->HasStream(KQ_STREAM_IMAGE, &present), S_OK);
        EXPECT_EQ(present, 1);
        Com<IKQImageStreamParser> frames;
        ASSERT_EQ(own->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, frames.put_void()), S_OK);
        for (LONG n = 0; n < 3; ++n) {
            HRESULT hr = E_FAIL;
            Com<IKQImage> image = ReadFrame(frames.get(), n, &hr);
            ASSERT_EQ(hr, S_OK) << "frame " << n;
            EXPECT_EQ(PixelsOf(image.get()), PixelsOf(Picture(second ? 2 : 1, static_cast<unsigned>(n)).get()))
                << "frame " << n;
        }
        HRESULT hr = S_OK;
        ReadFrame(frames.get(), 3, &hr);
        EXPECT_EQ(hr, E_UNEXPECTED) << "past the file's frames";
    }
    {
        SCOPED_TRACE(monoFile->string());
        // The mono file is used because `expected`, built above from set 1, has one channel.
        auto own = NewComposition();
        ASSERT_EQ(own->OpenFile(platform::FromUtf8(monoFile->string()).c_str(), KQ_OPEN_READ), S_OK);
        Com<IKQAudioStreamParser> samples;
        ASSERT_EQ(own->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, samples.put_void()), S_OK);
        LONGLONG frames = 0;
        EXPECT_EQ(samples->GetLength(&frames), S_OK);
        EXPECT_EQ(frames, 4800);
        Com<IKQAudio> all = NewAudio();
        ASSERT_EQ(all->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
        ULONG count = 4800;
        ASSERT_EQ(samples->ReadSamples(all.get(), 0, &count), S_OK);
        EXPECT_EQ(count, 4800u);
        EXPECT_EQ(SamplesOf(all.get()), expected);
    }
}

// Two mono streams and a stereo stream take the clip's sound tracks one after
// the other: each stream has a channel of its own in the description (two
// streams of one routing shared one, and the session failed to close), and
// each file, reopened through the mob-chain server, holds its own tracks.
TEST_F(CompositionParser, SoundStreamsOfOneLayoutTakeTracksOfTheirOwn)
{
    auto parser = NewComposition();
    WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
    tagKQAudioStreamFormat monoRecord{KQ_AUDIO_STREAM_FORMAT_SIZE, &mono};
    // One call declares two streams of the same format, the next adds a third, so streams 0 and 1
    // are mono and stream 2 is stereo.
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_AUDIO, 2, &monoRecord), S_OK);
    WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    tagKQAudioStreamFormat stereoRecord{KQ_AUDIO_STREAM_FORMAT_SIZE, &stereo};
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_AUDIO, 1, &stereoRecord), S_OK);
    ASSERT_EQ(parser->OpenFile(PathOf("tracks.mxf").c_str(), KQ_OPEN_WRITE), S_OK);
    for (ULONG s = 0; s < 3; ++s) {
        Com<IKQAudioStreamParser> sound;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, s, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
        Com<IKQAudio> block = Sound(s + 1, 0, 960, s < 2 ? 1 : 2);
        ASSERT_EQ(sound->WriteSamples(block.get(), -1), S_OK) << "stream " << s;
    }
    HJ::MobChainInfoIF* model = nullptr;
    // The cast reaches Chain(), which gives the description of the running session. It is looked
    // at before Close, while the parser still holds it.
    ASSERT_EQ(static_cast<CKQMediaFileParserAAF*>(parser.get())->Chain()->GetModelObject(&model), S_OK);
    ASSERT_EQ(model->GetSoundChannelCount(), 3);
    auto tracksOf = [](HJ::MobChainChannelInfoIF* channel) {
        std::vector<LONG> ids;
        for (LONG i = 0; i < channel->GetStreamCount(); ++i)
            ids.push_back(channel->GetStreamAt(i)->GetStreamID());
        return ids;
    };
    // Track numbers start at 1 and run on across the streams, one for each channel, so the stereo
    // stream takes 3 and 4.
    const std::vector<std::vector<LONG>> expected{{1}, {2}, {3, 4}};
    for (LONG i = 0; i < 3; ++i)
        EXPECT_EQ(tracksOf(model->GetSoundChannelAt(i)), expected[static_cast<std::size_t>(i)]) << "stream " << i;
    ASSERT_EQ(parser->Close(), S_OK);

    // Each file reopens through the mob-chain server with the first of its tracks.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        if (entry.path().filename().string().find("-audio") != std::string::npos)
            files.push_back(entry.path());
    // Shorter names go first and equal lengths are ordered by text, so the file without a number
    // precedes those ending in "-2" and "-3". The loop below depends on this, as it matches file f
    // with stream f.
    std::sort(files.begin(), files.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.filename().string().size() < b.filename().string().size() ||
               (a.filename().string().size() == b.filename().string().size() && a < b);
    });
    ASSERT_EQ(files.size(), 3u);
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].string());
        Com<IMobChainInfo> chain;
        ASSERT_EQ(KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void()), S_OK);
        ASSERT_EQ(chain->OpenFile(platform::FromUtf8(files[f].string()).c_str()), S_OK);
        HJ::MobChainInfoIF* read = nullptr;
        ASSERT_EQ(chain->GetModelObject(&read), S_OK);
        ASSERT_GE(read->GetSoundChannelCount(), 1);
        HJ::MobChainStreamInfoIF* track = read->GetSoundChannelAt(0)->GetStreamAt(0);
        ASSERT_TRUE(track);
        // The stereo file is checked by the first of its two tracks, number 3; that it holds both
        // channels is left to the channel count below.
        EXPECT_EQ(track->GetStreamID(), expected[f].front());
        ASSERT_EQ(track->GetChunkCount(), 1);
        EXPECT_EQ(track->GetChunkAt(0)->GetFileLength(), 960);
        if (HaveProgram("ffprobe")) {
            EXPECT_EQ(tovaline_test::media::ProbeStreamField(files[f].string(), "duration_ts", "a"), "960");
            EXPECT_EQ(tovaline_test::media::ProbeStreamField(files[f].string(), "channels", "a"), f < 2 ? "1" : "2");
        }
    }
}

TEST_F(CompositionParser, SettingsBlockNamesAndRefusals)
{
    auto parser = NewComposition();
    wchar_t name[16] = {};
    // The name is asked for with one place fewer than it needs with its terminator, and on a
    // parser that has not been opened.
    EXPECT_EQ(parser->GetCompressionName(name, 15), E_NOTIMPL);

    std::vector<BYTE> block(harlen::kAafSettingsBytes);
    // One byte short of the block's 2984. A wrong size and a null block are refused with different
    // codes.
    EXPECT_EQ(parser->SetSettings(block.data(), 2983), E_FAIL);
    EXPECT_EQ(parser->SetSettings(nullptr, 2984), E_POINTER);

    // A caller's buffer below the block's size is refused; the size goes in and out.
    void* small = block.data();
    // The size goes in as what the caller's buffer can hold, again one byte too few.
    ULONG size = 2983;
    EXPECT_EQ(parser->EditSettings(0, &small, &size), E_INVALIDARG);
    void* given = block.data();
    size = static_cast<ULONG>(block.size());
    // The block is exactly large enough here, and its contents are the defaults, since no settings
    // were accepted before this call.
    ASSERT_EQ(parser->EditSettings(0, &given, &size), S_OK);
    EXPECT_EQ(given, block.data()) << "a caller's buffer is filled, not replaced";
    EXPECT_EQ(size, 2984u);
    // Puts the bytes together one by one, so the test does not depend on the byte order or
    // alignment of the machine. The top byte is widened before the shift, as 24 places could
    // otherwise reach the sign bit of an int.
    auto le32 = [&](std::size_t at) {
        return static_cast<ULONG>(block[at] | block[at + 1] << 8 | block[at + 2] << 16 |
                                  static_cast<ULONG>(block[at + 3]) << 24);
    };
    // The numbers fit the layout: 2600 + 384 and 2696 + 288 both come to 2984, the end of the
    // block, and 2608 + 88 comes to 2696.
    EXPECT_EQ(le32(2600), 384u);
    EXPECT_EQ(le32(2608), 88u);
    EXPECT_EQ(le32(2696), 288u);
    EXPECT_EQ(le32(2832), 75u);
    std::uint64_t bits = 0;
    // Goes from the highest byte down, because the value is stored with its lowest byte first. The
    // bits are then copied into a double and can be compared exactly, as 10.0 has an exact binary
    // form.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | block[2840 + i];
    double ratio = 0;
    std::memcpy(&ratio, &bits, sizeof ratio);
    EXPECT_EQ(ratio, 10.0);
    // The length is in bytes, two for each character: 6 for "mxf" and 18 for "Clip Name".
    EXPECT_EQ(platform::FromUtf16LE(block.data() + 520, 6), L"mxf");
    EXPECT_EQ(platform::FromUtf16LE(block.data() + 1040, 18), L"Clip Name");
    const std::wstring folder = platform::FromUtf16LE(block.data(), 2 * std::wcslen(L"/")); // starts as a POSIX path
    EXPECT_EQ(folder, L"/");
    std::wstring chainText;
    // Collects 16-bit units up to the first zero one, so the text has to be terminated inside the
    // block.
    for (std::size_t at = 2080; block[at] | block[at + 1]; at += 2)
        chainText += static_cast<wchar_t>(block[at] | block[at + 1] << 8);
    // Only the last eight characters are fixed; the folder before them is not compared.
    EXPECT_EQ(chainText.substr(chainText.size() - 8), L"/xxx.aaf");

    void* allocated = nullptr;
    // With a null pointer the size going in does not matter: the parser allocates the block and
    // the caller frees it. It must equal the block filled above byte for byte, so both ways give
    // the same defaults.
    size = 0;
    ASSERT_EQ(parser->EditSettings(0, &allocated, &size), S_OK);
    ASSERT_TRUE(allocated);
    EXPECT_EQ(std::memcmp(allocated, block.data(), block.size()), 0);
    CoTaskMemFree(allocated);

    // Capabilities are answered before anything is open, while HasStream below is refused in the
    // same state.
    ULONG caps = 0;
    EXPECT_EQ(parser->GetCapabilities(2, KQ_STREAM_IMAGE, &caps), S_OK);
    EXPECT_EQ(caps, 0x1012Bu);
    EXPECT_EQ(parser->GetCapabilities(1, KQ_STREAM_AUDIO, &caps), S_OK);
    EXPECT_EQ(caps, 0x10003u);
    BOOL present = 0;
    EXPECT_EQ(parser->HasStream(KQ_STREAM_IMAGE, &present), E_UNEXPECTED);
    // An overlong path and an unknown open mode are told apart by their codes.
    EXPECT_EQ(parser->OpenFile(std::wstring(520, L'a').c_str(), KQ_OPEN_WRITE), E_INVALIDARG);
    EXPECT_EQ(parser->OpenFile(PathOf("x.mxf").c_str(), 3), E_UNEXPECTED);
    tagKQImageStreamFormat wrong{};
    // Valid calls put KQ_IMAGE_STREAM_FORMAT_SIZE here; a record with another size is refused.
    wrong.size = 55;
    EXPECT_EQ(parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &wrong), E_INVALIDARG);
}

} // namespace aaf_composition_test
