#include "audio_block.h"
#include "parser_objects.h"
#include "test_files.h"

#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace harlen_test;

// {32D3C204-0E3B-11CF-AFA9-00AA00629284}
const CLSID kAviParser = CLSID_KQAVIFileParser;

class AviParser : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed to make and judge the test media";
    }

    // Two seconds at 30000/1001: each frame's luma is four times its number; a 1 kHz tone.
    std::filesystem::path makePattern(const std::string& name, bool withVideo = true, bool withAudio = true)
    {
        std::filesystem::path path = Path(name);
        std::string command = "ffmpeg -v error -y";
        if (withVideo)
            command += " -f lavfi -i \"color=c=black:s=160x120:r=30000/1001,format=yuv420p,"
                       "geq=lum='N*4':cb=128:cr=128\"";
        if (withAudio)
            command += " -f lavfi -i \"sine=frequency=1000:sample_rate=48000\"";
        command += " -t 2";
        if (withVideo)
            command += " -c:v ffv1";
        if (withAudio)
            command += " -c:a pcm_s16le";
        command += " \"" + path.string() + "\" 2>&1";
        std::string out;
        EXPECT_TRUE(RunCommand(command, &out)) << out;
        EXPECT_TRUE(std::filesystem::exists(path)) << out;
        return path;
    }

    static long probeFrames(const std::filesystem::path& path)
    {
        std::string out;
        RunCommand(
            "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 \"" +
                path.string() + "\"",
            &out);
        return std::strtol(out.c_str(), nullptr, 10);
    }
};

// The mean luma of a CbYCrY frame.
double meanLuma(IKQImage* image)
{
    void* pixels = nullptr;
    LONG rowBytes = 0, width = 0, height = 0;
    image->GetPixels(&pixels);
    image->GetRowBytes(&rowBytes);
    image->GetSize(&width, &height);
    double total = 0;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            total += static_cast<const std::uint8_t*>(pixels)[y * rowBytes + 2 * x + 1];
    return total / (static_cast<double>(width) * height);
}

TEST_F(AviParser, ProbesFramesRateAndSound)
{
    std::filesystem::path file = makePattern("pattern.avi");
    Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
    ASSERT_TRUE(parser);
    ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), 0x30000001), S_OK);
    BOOL has = FALSE;
    parser->HasStream(KQ_STREAM_IMAGE, &has);
    EXPECT_TRUE(has);
    tagKQImageStreamFormat record{};
    record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record), S_OK);
    EXPECT_EQ(record.frames, probeFrames(file));
    EXPECT_DOUBLE_EQ(record.frameRate, 30000.0 / 1001.0);
    EXPECT_EQ(record.width, 160);
    EXPECT_EQ(record.height, 120);
    EXPECT_EQ(record.layout, 0x400u);
    EXPECT_EQ(record.bitsPerPixel, 16);

    WAVEFORMATEX wave{};
    tagKQAudioStreamFormat audio{KQ_AUDIO_STREAM_FORMAT_SIZE, &wave};
    ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_AUDIO, 0, &audio), S_OK);
    EXPECT_EQ(wave.wFormatTag, 1); // the source's PCM tag over the float layout
    EXPECT_EQ(wave.wBitsPerSample, 32);
    EXPECT_EQ(wave.nBlockAlign, 4);
    EXPECT_EQ(wave.nSamplesPerSec, 48000u);
    EXPECT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 1, &record), E_INVALIDARG);

    wchar_t name[5];
    EXPECT_EQ(parser->GetCompressionName(name, 5), S_OK);
    EXPECT_EQ(std::wstring(name), L"Unco");
}

// The field shown first (0 top, 1 bottom, 2 progressive) is the stream's: an
// AVI names none, so it comes from the codec's own headers, the same for every
// picture. Each source is a flat two-field picture whose pictures, H.264 ones
// too, decode marked bottom field first whatever their stream says.
TEST_F(AviParser, FieldOrderIsWhatTheStreamCodes)
{
    struct Case {
        const char* name;
        const char* order; // the fields of the source picture, in time
        const char* codec;
        ULONG expected;
    };
    const Case cases[] = {
        {"DvPal", "bff", "-c:v dvvideo -s 720x576 -pix_fmt yuv420p", 1},
        {"DvNtsc", "bff", "-c:v dvvideo -s 720x480 -r 30000/1001 -pix_fmt yuv411p", 1},
        {"H264TopFirst", "tff", "-c:v libx264 -crf 10 -flags +ildct+ilme -x264-params tff=1 -pix_fmt yuv420p", 0},
        {"H264BottomFirst", "bff", "-c:v libx264 -crf 10 -flags +ildct+ilme -x264-params bff=1 -pix_fmt yuv420p", 1},
        {"Mpeg2TopFirst", "tff", "-c:v mpeg2video -q:v 2 -flags +ildct+ilme -top 1", 0},
        {"Mpeg2BottomFirst", "bff", "-c:v mpeg2video -q:v 2 -flags +ildct+ilme -top 0", 1},
        // Pictures coded whole, whatever the fields they hold.
        {"Ffv1", "tff", "-c:v ffv1", 2},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = Path(std::string(c.name) + ".avi");
        std::string out;
        ASSERT_TRUE(RunCommand(std::string("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=720x576:r=50,format=yuv420p,"
                                           "geq=lum=if(mod(N\\,2)\\,200\\,100):cb=128:cr=128,interlace=scan=") +
                                   c.order + ":lowpass=0,setfield=" + c.order + "\" -frames:v 2 " + c.codec + " \"" +
                                   file.string() + "\" 2>&1",
                               &out))
            << c.name << ": " << out;
        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK) << c.name;
        tagKQImageStreamFormat record{};
        record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record), S_OK) << c.name;
        EXPECT_EQ(record.writerValue, c.expected) << c.name;
        EXPECT_EQ(record.frames, 2) << c.name;
    }
}

TEST_F(AviParser, ReadImageReturnsTheFrameAskedFor)
{
    std::filesystem::path file = makePattern("pattern.avi");
    Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
    ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    tagKQImageStreamFormat record{};
    record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record);
    // Forward, backward and then on in sequence.
    for (LONG frame : {0, 37, 5, 6, 7, record.frames - 1}) {
        Com<IKQImage> image;
        ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
        ASSERT_EQ(stream->ReadImage(image.get(), frame), S_OK) << frame;
        GUID format{};
        image->GetFormat(&format);
        EXPECT_EQ(format, MFIF_CbYCrY_16);
        EXPECT_NEAR(meanLuma(image.get()), 4.0 * frame, 1.0) << frame;
    }
    // An image of another format receives the frame converted: video-level luma 148 is RGB 154.
    Com<IKQImage> rgb;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, rgb.put_void()), S_OK);
    rgb->SetFormat(MFIF_RGBA_RAW_32);
    ASSERT_EQ(stream->ReadImage(rgb.get(), 37), S_OK);
    void* pixels = nullptr;
    rgb->GetPixels(&pixels);
    ASSERT_NE(pixels, nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(static_cast<const std::uint8_t*>(pixels)[c], 154, 3) << c;

    Com<IKQImage> image;
    qbILCreateImage(IID_IKQImage, image.put_void());
    EXPECT_EQ(stream->ReadImage(image.get(), record.frames), E_INVALIDARG);
    EXPECT_EQ(stream->ReadImage(image.get(), -1), E_INVALIDARG);
    EXPECT_EQ(stream->ReadImage(nullptr, 0), E_POINTER);
    EXPECT_EQ(stream->WriteImage(image.get(), 0), E_ACCESSDENIED);
}

// An AVI times its chunks in their decoding order alone: pictures coded out of
// the order they are shown (B-frames; H.264's decoder holding them back by
// two, MPEG-4's and MPEG-2's by one, MPEG-2's groups open, so that the two
// B-frames after a group's key frame show before it) come in their places
// forward, backward and on in sequence, each frame's luma four times its number.
TEST_F(AviParser, ReorderedPicturesArriveInTheirPlacesWhereverTheReadGoes)
{
    const char* const codings[] = {"libx264 -bf 2 -g 12 -x264-params b-adapt=0", "mpeg4 -q:v 2 -bf 2 -g 12",
                                   "mpeg2video -q:v 2 -bf 2 -g 12"};
    for (const char* coding : codings) {
        SCOPED_TRACE(coding);
        const std::filesystem::path file = Path("reordered.avi");
        std::string out;
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=160x120:r=30000/1001,format=yuv420p,"
                               "geq=lum='N*4':cb=128:cr=128\" -t 2 -c:v " +
                                   std::string(coding) + " \"" + file.string() + "\" 2>&1",
                               &out))
            << out;
        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        tagKQImageStreamFormat record{};
        record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record);
        ASSERT_EQ(record.frames, 60);
        for (LONG frame : {0L, 1L, 2L, 3L, 37L, 10L, 11L, 12L, 13L, 5L, 23L, 22L, 0L, 59L}) {
            Com<IKQImage> image;
            ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
            ASSERT_EQ(stream->ReadImage(image.get(), frame), S_OK) << frame;
            EXPECT_NEAR(meanLuma(image.get()), 4.0 * frame, 1.5) << frame;
        }
    }
}

TEST_F(AviParser, ReadSamplesReturnsTheTone)
{
    std::filesystem::path file = makePattern("pattern.avi");
    Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
    ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK);
    Com<IKQAudioStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, stream.put_void()), S_OK);
    LONGLONG length = 0;
    stream->GetLength(&length);
    // The length follows the file's duration, which the last video frame ends.
    EXPECT_NEAR(static_cast<double>(length), 96000.0, 100.0);

    AudioBlock block;
    ULONG count = 4800;
    ASSERT_EQ(stream->ReadSamples(&block, 24000, &count), S_OK);
    ASSERT_EQ(count, 4800u);
    const float* samples = static_cast<const float*>(block.GetChannelBuffer(0));
    double energy = 0;
    int crossings = 0;
    for (ULONG i = 0; i < count; ++i) {
        energy += samples[i] * samples[i];
        if (i && (samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    // A 1 kHz sine of amplitude 1/8: 200 zero crossings in 0.1 s.
    EXPECT_NEAR(std::sqrt(energy / count), 0.125 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(crossings, 200, 2);

    for (LONGLONG past : {length, std::numeric_limits<LONGLONG>::max() - 1}) {
        count = 100;
        EXPECT_EQ(stream->ReadSamples(&block, past, &count), S_FALSE) << past;
        EXPECT_EQ(count, 0u);
    }
    count = 0;
    EXPECT_EQ(stream->ReadSamples(&block, 0, &count), E_INVALIDARG);
    count = 10;
    EXPECT_EQ(stream->ReadSamples(&block, -1, &count), E_INVALIDARG);
}

TEST_F(AviParser, SoundOnlyFilesAndBadInput)
{
    std::filesystem::path sound = makePattern("sound.avi", false, true);
    Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
    EXPECT_EQ(parser->CanOpen(Wide(sound).c_str()), S_OK);
    ASSERT_EQ(parser->OpenFile(Wide(sound).c_str(), KQ_OPEN_READ), S_OK);
    BOOL has = TRUE;
    parser->HasStream(KQ_STREAM_IMAGE, &has);
    EXPECT_FALSE(has);
    Com<IKQImageStreamParser> image;
    EXPECT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, image.put_void()), E_INVALIDARG);

    // A reader refuses to write.
    EXPECT_EQ(parser->OpenFile(Wide(sound).c_str(), KQ_OPEN_WRITE), E_INVALIDARG);
    // Not media at all.
    std::filesystem::path junk = Path("junk.avi");
    WriteAll(junk, Bytes(4096, 0x41));
    EXPECT_TRUE(FAILED(parser->OpenFile(Wide(junk).c_str(), KQ_OPEN_READ)));
    EXPECT_TRUE(FAILED(parser->CanOpen(Wide(junk).c_str())));

    // Whole headers and no frame at all: an empty clip whose reads fail.
    std::filesystem::path empty = Path("empty.avi");
    std::string out;
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=160x120:r=30000/1001\" -f lavfi -i "
                           "\"sine=frequency=1000:sample_rate=48000\" -frames:v 0 -t 0 -c:v ffv1 -c:a pcm_s16le \"" +
                               empty.string() + "\" 2>&1",
                           &out))
        << out;
    ASSERT_EQ(parser->OpenFile(Wide(empty).c_str(), KQ_OPEN_READ), S_OK);
    tagKQImageStreamFormat record{};
    record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record), S_OK);
    EXPECT_EQ(record.frames, 0);
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, image.put_void()), S_OK);
    Com<IKQImage> frame;
    qbILCreateImage(IID_IKQImage, frame.put_void());
    EXPECT_EQ(image->ReadImage(frame.get(), 0), E_INVALIDARG);
    Com<IKQAudioStreamParser> audio;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, audio.put_void()), S_OK);
    LONGLONG length = -1;
    audio->GetLength(&length);
    EXPECT_EQ(length, 0);
    AudioBlock block;
    ULONG count = 100;
    EXPECT_EQ(audio->ReadSamples(&block, 0, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
}

// A copy cut off half way, its index gone with its end, lists the frames it
// holds whole, as many as FFmpeg decodes, each the frame of its number (its
// luma 4 a frame); none past them is read.
TEST_F(AviParser, ATruncatedFileListsTheFramesItHoldsWhole)
{
    std::filesystem::path file = makePattern("pattern.avi");
    Bytes bytes = ReadAll(file);
    bytes.resize(bytes.size() / 2);
    std::filesystem::path cut = Path("cut.avi");
    WriteAll(cut, bytes);
    Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
    ASSERT_EQ(parser->OpenFile(Wide(cut).c_str(), KQ_OPEN_READ), S_OK);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    tagKQImageStreamFormat record{};
    record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record);
    Com<IKQImage> image;
    qbILCreateImage(IID_IKQImage, image.put_void());
    std::string decoded;
    ASSERT_TRUE(RunCommand("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                           "-of csv=p=0 \"" +
                               cut.string() + "\"",
                           &decoded));
    const int frames = std::atoi(decoded.c_str());
    ASSERT_GT(frames, 2);
    ASSERT_LT(frames, 59) << "the cut left every frame whole";
    EXPECT_EQ(record.frames, frames);
    EXPECT_EQ(stream->ReadImage(image.get(), 1), S_OK);
    EXPECT_NEAR(meanLuma(image.get()), 4.0, 1.0);
    EXPECT_EQ(stream->ReadImage(image.get(), record.frames - 1), S_OK);
    EXPECT_NEAR(meanLuma(image.get()), 4.0 * (record.frames - 1), 1.0);
    EXPECT_EQ(stream->ReadImage(image.get(), record.frames), E_INVALIDARG);
}

// A raw-video AVI stores its rows bottom up when its bitmap header gives a
// positive height and top down when a negative one (FFmpeg writes the latter);
// either way every picture line arrives where FFmpeg's decode of the file puts
// it, at 24 and 32 bits a pixel, in the parser's own bottom-up RGB image.
TEST_F(AviParser, RawVideoRowsArriveInPictureOrderWhateverTheirStoredOrder)
{
    constexpr int kWidth = 64, kHeight = 48, kFrames = 2;
    const struct {
        const char* pixelFormat;
        bool bottomUp; // the header's height made positive by hand
    } cases[] = {{"bgr24", false}, {"bgr24", true}, {"bgra", false}, {"bgra", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pixelFormat) + (c.bottomUp ? ", bottom up" : ", top down"));
        const std::filesystem::path file = Path(std::string("raw-") + c.pixelFormat + ".avi");
        std::string out;
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i \"testsrc=size=64x48:rate=25\" -frames:v 2 "
                               "-c:v rawvideo -pix_fmt " +
                                   std::string(c.pixelFormat) + " \"" + file.string() + "\" 2>&1",
                               &out))
            << out;
        // The height is the third field of the stream's bitmap header, which FFmpeg
        // writes negative; the rows stay as they are, so the picture turns over.
        Bytes bytes = ReadAll(file);
        const char* tag = "strf";
        auto strf = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
        ASSERT_NE(strf, bytes.end());
        const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(strf[16]) | strf[17] << 8 |
                                                      strf[18] << 16 | static_cast<std::uint32_t>(strf[19]) << 24);
        ASSERT_EQ(height, -kHeight) << "FFmpeg writes raw RGB top down";
        if (c.bottomUp) {
            for (int i = 0; i < 4; ++i)
                strf[16 + i] = static_cast<std::uint8_t>(kHeight >> 8 * i);
            WriteAll(file, bytes);
        }
        // FFmpeg's decode of the file, each frame's rows from the picture's top.
        const std::filesystem::path decoded = Path("decoded.rgba");
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i \"" + file.string() + "\" -f rawvideo -pix_fmt rgba \"" +
                                   decoded.string() + "\" 2>&1",
                               &out))
            << out;
        const Bytes reference = ReadAll(decoded);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(4 * kWidth * kHeight * kFrames));

        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        for (LONG frame = 0; frame < kFrames; ++frame) {
            Com<IKQImage> image;
            ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
            ASSERT_EQ(stream->ReadImage(image.get(), frame), S_OK) << frame;
            GUID format{};
            image->GetFormat(&format);
            ASSERT_EQ(format, MFIF_RGBA_RAW_32);
            ASSERT_FALSE(vemtIsFormatTopDown(format));
            void* pixels = nullptr;
            LONG rowBytes = 0;
            ASSERT_EQ(image->GetPixels(&pixels), S_OK);
            ASSERT_EQ(image->GetRowBytes(&rowBytes), S_OK);
            // Picture line y is the image's stored row height - 1 - y; R, G and B as FFmpeg decodes them.
            int wrongLines = 0;
            for (int y = 0; y < kHeight; ++y) {
                const auto* row = static_cast<const std::uint8_t*>(pixels) +
                                  static_cast<std::ptrdiff_t>(rowBytes) * (kHeight - 1 - y);
                const std::uint8_t* expected = reference.data() + 4 * kWidth * (kHeight * frame + y);
                bool same = true;
                for (int x = 0; x < kWidth; ++x)
                    for (int k = 0; k < 3; ++k)
                        same = same && row[4 * x + k] == expected[4 * x + k];
                wrongLines += same ? 0 : 1;
            }
            EXPECT_EQ(wrongLines, 0) << "frame " << frame;
        }
    }
}

// A raster the header claims is checked before a frame is allocated for it: raw
// pixels must be in the file.
TEST_F(AviParser, RefusesARasterItsFileCannotHold)
{
    std::filesystem::path file = Path("raw.avi");
    std::string out;
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i \"testsrc=size=16x16:rate=25\" -frames:v 2 -c:v rawvideo "
                           "-pix_fmt bgr24 \"" +
                               file.string() + "\" 2>&1",
                           &out))
        << out;
    const Bytes original = ReadAll(file);
    // The raster sits in the main header (width at byte 32 of its body) and in the
    // stream's bitmap header (width at byte 4 of its body).
    auto claim = [&](std::uint32_t width, std::uint32_t height) {
        Bytes bytes = original;
        for (auto [tag, at] : {std::pair{"avih", 8 + 32}, std::pair{"strf", 8 + 4}}) {
            auto found = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
            EXPECT_NE(found, bytes.end()) << tag;
            if (found == bytes.end())
                break;
            for (int i = 0; i < 4; ++i) {
                found[at + i] = static_cast<std::uint8_t>(width >> 8 * i);
                found[at + 4 + i] = static_cast<std::uint8_t>(height >> 8 * i);
            }
        }
        std::filesystem::path patched = Path("claim.avi");
        WriteAll(patched, bytes);
        return patched;
    };
    const struct {
        std::uint32_t width, height;
        HRESULT expected;
    } cases[] = {
        {16, 16, S_OK},         // what the file holds
        {16000, 16000, E_FAIL}, // 768 MB of raw pixels a frame, in a file of a few KB
    };
    for (const auto& c : cases) {
        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        EXPECT_EQ(parser->OpenFile(Wide(claim(c.width, c.height)).c_str(), KQ_OPEN_READ), c.expected)
            << c.width << " x " << c.height;
    }
}

} // namespace

namespace {

// Where the first chunk or list of `fourcc` starts in an AVI file's bytes (its
// id; a list's type is searched for as its own id is), searched from `from`.
std::size_t FindFourCC(const Bytes& bytes, const char* fourcc, std::size_t from = 0)
{
    for (std::size_t at = from; at + 4 <= bytes.size(); ++at)
        if (std::memcmp(bytes.data() + at, fourcc, 4) == 0)
            return at;
    return std::string::npos;
}

void PutLe32(Bytes& bytes, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Le32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// How the sample frames of a sound stream's first channel, read 4,800 at a
// time, differ from `reference` (16-bit mono samples): the most 16-bit steps
// any is off (INT_MAX where a read fails or runs past the reference), and the
// first sample frame off at all (-1 for none).
struct SoundAgainstReference {
    int worst = 0;
    long first = -1;
};

SoundAgainstReference CompareSound(IKQAudioStreamParser* sound, LONGLONG length, const Bytes& reference)
{
    SoundAgainstReference against;
    const auto off = [&](LONGLONG at, int steps) {
        against.worst = std::max(against.worst, steps);
        if (steps > 0 && against.first < 0)
            against.first = static_cast<long>(at);
    };
    for (LONGLONG at = 0; at < length; at += 4800) {
        AudioBlock part;
        ULONG n = static_cast<ULONG>(std::min<LONGLONG>(4800, length - at));
        if (sound->ReadSamples(&part, at, &n) != S_OK) {
            off(at, std::numeric_limits<int>::max());
            break;
        }
        const float* read = static_cast<const float*>(part.GetChannelBuffer(0));
        for (ULONG i = 0; i < n; ++i) {
            const std::size_t k = 2 * static_cast<std::size_t>(at + i);
            if (k + 1 >= reference.size()) {
                off(at + i, std::numeric_limits<int>::max());
                return against;
            }
            const auto expected = static_cast<std::int16_t>(reference[k] | reference[k + 1] << 8);
            off(at + i, std::abs(static_cast<int>(std::lround(read[i] * 32768.0f)) - expected));
        }
    }
    return against;
}

// Whatever a cut copy's or a tool's RIFF, idx1 and stream header sizes say,
// the frames are the picture chunks the file holds whole and the sound is
// what its chunks hold, as FFmpeg decodes them: never a count scaled from a
// RIFF size past the file's end, never a sound length the chunks do not hold.
TEST_F(AviParser, FramesAndSoundAreWhatTheChunksHoldWhateverTheSizesSay)
{
    struct Case {
        const char* name;
        const char* make;  // FFmpeg's inputs and coding of the source
        double keep;       // the part of the file kept
        double riff;       // the RIFF size as a multiple of the whole file's
        bool emptyIndex;   // the idx1 chunk's size set to 0
        long soundLength;  // the sound stream header's length, when set
        bool cutWords;     // the cut is named
        long chunks;       // the picture chunks, where FFmpeg's count is not theirs
        double firstChunk = 0; // the first picture chunk's size as a multiple of its own, when set
    };
    const char* ffv1 = "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 20 -c:v ffv1";
    const char* mjpeg = "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=f=440:r=48000 -t 1 -c:v mjpeg "
                        "-q:v 2 -c:a pcm_s16le";
    const char* pcm = "-f lavfi -i sine=f=440:r=48000:d=0.5 -c:a pcm_s16le";
    const char* both = "-f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 1 -c:v ffv1 "
                       "-c:a pcm_s16le";
    // Pictures smaller than the sound chunks after them.
    const char* small = "-f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 1 -c:v mjpeg "
                        "-c:a pcm_s16le";
    const Case cases[] = {
        {"ffv1-cut95-riff2x", ffv1, 0.95, 2, false, 0, true, 0},
        {"ffv1-cut95-riff3x", ffv1, 0.95, 3, false, 0, true, 0},
        // FFmpeg reads the entries of an index it cannot place as chunks, and decodes one of them.
        {"ffv1-whole-riff3x-idx1-0", ffv1, 1, 3, true, 0, false, 20},
        {"mjpeg-pcm-cut30-riff2x", mjpeg, 0.30, 2, false, 0, true, 0},
        {"pcm-only-cut61", pcm, 0.61, 0, false, 0, true, 0},
        {"pcm-only-length-1h", pcm, 1, 0, false, 172800000, false, 0},
        {"ffv1-pcm-length-60s", both, 1, 0, false, 60 * 48000, false, 0},
        // The demuxer takes the sound chunk after it into the picture's packet
        // (its size ends inside the second): the sound is its chunks' all the
        // same, each at its place.
        {"mjpeg-pcm-first-chunk-2x", small, 1, 0, false, 0, false, 25, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path made = Path(std::string(c.name) + "-made.avi");
        std::string out;
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y " + std::string(c.make) + " \"" + made.string() + "\" 2>&1", &out))
            << out;
        Bytes bytes = ReadAll(made);
        const std::size_t whole = bytes.size();
        if (c.emptyIndex) {
            const std::size_t index = FindFourCC(bytes, "idx1", FindFourCC(bytes, "movi"));
            ASSERT_NE(index, std::string::npos);
            PutLe32(bytes, index + 4, 0);
        }
        if (c.soundLength) {
            // The length of the stream header whose type is sound.
            const std::size_t sound = FindFourCC(bytes, "auds");
            ASSERT_NE(sound, std::string::npos);
            ASSERT_EQ(std::memcmp(bytes.data() + sound - 8, "strh", 4), 0);
            PutLe32(bytes, sound + 32, static_cast<std::uint64_t>(c.soundLength));
        }
        if (c.firstChunk > 0) {
            const std::size_t first = FindFourCC(bytes, "00dc", FindFourCC(bytes, "movi"));
            ASSERT_NE(first, std::string::npos);
            PutLe32(bytes, first + 4, static_cast<std::uint64_t>(c.firstChunk * Le32(bytes, first + 4)));
        }
        if (c.riff > 0)
            PutLe32(bytes, 4, static_cast<std::uint64_t>(c.riff * static_cast<double>(whole - 8)));
        bytes.resize(static_cast<std::size_t>(c.keep * static_cast<double>(whole)));
        const std::filesystem::path file = Path(std::string(c.name) + ".avi");
        WriteAll(file, bytes);
        ASSERT_LT(Le32(bytes, 4), 0xFFFFFFFFu);

        // FFmpeg's decode: its pictures and its sound.
        const long frames = c.chunks ? c.chunks : probeFrames(file);
        std::string pcmBytes;
        RunCommand("ffmpeg -v quiet -i \"" + file.string() + "\" -vn -f s16le -ac 1 - | wc -c", &pcmBytes);
        // The sound each sample frame should hold: FFmpeg's decode of the file as made, before its damage.
        const std::filesystem::path madeSound = Path(std::string(c.name) + "-made.s16");
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i \"" + made.string() + "\" -vn -f s16le -ac 1 \"" +
                                   madeSound.string() + "\" 2>&1",
                               &out))
            << out;
        const Bytes reference = ReadAll(madeSound);
        // FFmpeg loses the sound chunk a damaged picture chunk's size takes in; the file holds it.
        const long soundFrames =
            c.firstChunk > 0 ? static_cast<long>(reference.size() / 2) : std::strtol(pcmBytes.c_str(), nullptr, 10) / 2;

        testing::internal::CaptureStderr();
        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("is cut: its header claims") != std::string::npos, c.cutWords) << said;
        BOOL has = FALSE;
        parser->HasStream(KQ_STREAM_IMAGE, &has);
        EXPECT_EQ(has != FALSE, frames > 0);
        if (has) {
            tagKQImageStreamFormat record{};
            record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
            ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record), S_OK);
            EXPECT_EQ(record.frames, frames);
            Com<IKQImageStreamParser> stream;
            ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()),
                      S_OK);
            Com<IKQImage> image;
            qbILCreateImage(IID_IKQImage, image.put_void());
            EXPECT_EQ(stream->ReadImage(image.get(), record.frames - 1), S_OK);
        }
        parser->HasStream(KQ_STREAM_AUDIO, &has);
        EXPECT_EQ(has != FALSE, soundFrames > 0);
        if (has) {
            Com<IKQAudioStreamParser> sound;
            ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
            LONGLONG length = 0;
            sound->GetLength(&length);
            EXPECT_EQ(length, soundFrames);
            // Its last sample frames are the tone, not silence put in their place.
            AudioBlock block;
            ULONG count = 480;
            ASSERT_EQ(sound->ReadSamples(&block, length - count, &count), S_OK);
            ASSERT_EQ(count, 480u);
            const float* samples = static_cast<const float*>(block.GetChannelBuffer(0));
            EXPECT_GT(*std::max_element(samples, samples + count), 0.05f);
            // Every sample frame is the one the file as made holds at its place.
            const SoundAgainstReference read = CompareSound(sound.get(), length, reference);
            EXPECT_EQ(read.worst, 0) << "the first misplaced at sample frame " << read.first;
        }
    }
}

// A chunk of the movi list whose size is damaged in place (0, 1, half, double,
// past the file's end) ends on no chunk: the walk takes up the next chunk the
// file holds, the frames after it keep their places, and every frame listed
// reads. A size inside the file leaves the frame as FFmpeg's packet, shown by
// the picture after it where it holds none the decoder takes; one past the
// file's end leaves it out, as FFmpeg does, in words.
TEST_F(AviParser, AChunkWhoseSizeIsDamagedIsPassedAndTheFramesAfterItKeepTheirPlaces)
{
    const std::filesystem::path made = Path("made.avi");
    std::string out;
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=160x120:r=25,format=yuv420p,"
                           "geq=lum='16+N*8':cb=128:cr=128\" -f lavfi -i sine=f=440:r=48000 -t 0.8 -c:v mjpeg "
                           "-q:v 2 -c:a pcm_s16le \"" +
                               made.string() + "\" 2>&1",
                           &out))
        << out;
    const Bytes bytes = ReadAll(made);
    const std::size_t first = FindFourCC(bytes, "00dc", FindFourCC(bytes, "movi"));
    ASSERT_NE(first, std::string::npos);
    const std::uint64_t size = Le32(bytes, first + 4);
    struct Case {
        const char* name;
        std::uint64_t size;
        long frames;    // listed
        long shownFrom; // the picture frame 1 shows
        bool lookalike = false; // the chunk's body holds a sound chunk's header that ends on the next chunk
    };
    const Case cases[] = {
        {"0", 0, 20, 1},
        {"1", 1, 20, 1},
        {"half", size / 2, 20, 1},
        {"double", 2 * size, 20, 1},
        {"2^31-1", 0x7FFFFFFF, 19, 2},
        {"2^32-1", 0xFFFFFFFF, 19, 2},
        // The index, not the bytes that look like a chunk, tells where the next chunk starts.
        {"1, a lookalike inside", 1, 20, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = bytes;
        PutLe32(damaged, first + 4, c.size);
        if (c.lookalike) {
            const std::size_t at = first + 8 + 16;
            std::memcpy(damaged.data() + at, "01wb", 4);
            PutLe32(damaged, at + 4, first + 8 + size + (size & 1) - at - 8);
        }
        const std::filesystem::path file = Path(std::string("size-") + c.name + ".avi");
        WriteAll(file, damaged);
        testing::internal::CaptureStderr();
        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK);
        tagKQImageStreamFormat record{};
        record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record), S_OK);
        EXPECT_EQ(record.frames, c.frames);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        for (LONG frame = 0; frame < record.frames; ++frame) {
            Com<IKQImage> image;
            ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
            ASSERT_EQ(stream->ReadImage(image.get(), frame), S_OK) << frame;
            if (frame > 0) {
                EXPECT_NEAR(meanLuma(image.get()), 16 + 8.0 * (frame - 1 + c.shownFrom), 2.0) << frame;
            }
        }
        // Read again out of order, the places hold.
        Com<IKQImage> image;
        ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
        ASSERT_EQ(stream->ReadImage(image.get(), 7), S_OK);
        EXPECT_NEAR(meanLuma(image.get()), 16 + 8.0 * (6 + c.shownFrom), 2.0);
        Com<IKQAudioStreamParser> sound;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
        LONGLONG length = 0;
        sound->GetLength(&length);
        EXPECT_EQ(length, 38400);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("\"" + file.string() + "\" holds a damaged size in the chunk of its frame 0"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("runs past the file's end: it is left out") != std::string::npos, c.frames == 19) << said;
    }
}

// FFmpeg's own AVI of MJPEG and MP3, whose sound's encoder delay moves the
// pictures' stamps on by part of a frame, holds an empty chunk for the second
// frame, as it writes one for a frame it doubles to keep its rate: that frame is
// listed and shows the first picture again, named, and every later one keeps its
// place, as FFmpeg's decode places them by their stamps, each shown until the
// next, whichever order they are read in. The sound is every sample frame
// FFmpeg's decoder gives of the MP3 frames, their encoder delay and padding kept.
TEST_F(AviParser, AnEmptyPictureChunkShowsThePictureBeforeIt)
{
    // Of 2 s at 44.1 kHz, the sound's span in 100-nanosecond units falls short
    // of its last sample frame's end.
    const struct {
        const char* rate;
        int sampleRate;
        const char* seconds;
    } cases[] = {{"25", 48000, "1"}, {"30000/1001", 44100, "2"}, {"24", 44100, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " frames a second, " + std::to_string(c.sampleRate) + " Hz, " + c.seconds +
                     " s");
        const std::filesystem::path file = Path("mp3-" + std::to_string(c.sampleRate) + "-" +
                                                std::to_string(std::strtol(c.rate, nullptr, 10)) + ".avi");
        std::string out;
        ASSERT_TRUE(RunCommand(std::string("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=64x36:r=") + c.rate +
                                   ",format=yuv420p,geq=lum='16+mod(N*37,200)':cb=128:cr=128\" -f lavfi -i "
                                   "\"anoisesrc=r=" +
                                   std::to_string(c.sampleRate) +
                                   ":a=0.3:seed=7\" -t " + c.seconds + " -c:v mjpeg -c:a libmp3lame -b:a 128k \"" + file.string() +
                                   "\" 2>&1",
                               &out))
            << out;
        // The picture chunks of its movi list, the second of them empty.
        const Bytes bytes = ReadAll(file);
        std::vector<std::uint32_t> sizes;
        const std::size_t movi = FindFourCC(bytes, "movi");
        ASSERT_NE(movi, std::string::npos);
        for (std::size_t at = movi + 4; at + 8 <= bytes.size() && std::memcmp(bytes.data() + at, "idx1", 4) != 0;
             at += 8 + Le32(bytes, at + 4) + (Le32(bytes, at + 4) & 1))
            if (std::memcmp(bytes.data() + at, "00dc", 4) == 0)
                sizes.push_back(Le32(bytes, at + 4));
        ASSERT_GT(sizes.size(), 3u);
        ASSERT_EQ(std::count(sizes.begin(), sizes.end(), 0u), 1);
        ASSERT_EQ(sizes[1], 0u);

        // FFmpeg's pictures placed by their stamps, in the layout the parser gives, and its sound.
        const std::filesystem::path pictures = Path("placed.uyvy");
        const std::filesystem::path sound = Path("decoded.s16");
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i \"" + file.string() + "\" -map 0:v -vf fps=" + c.rate +
                                   ",format=uyvy422 -f rawvideo \"" + pictures.string() + "\" -map 0:a -f s16le \"" +
                                   sound.string() + "\" 2>&1",
                               &out))
            << out;
        const Bytes placed = ReadAll(pictures);
        const std::size_t pictureBytes = 64 * 36 * 2;
        ASSERT_EQ(placed.size(), sizes.size() * pictureBytes);
        const auto placedLuma = [&](std::size_t frame) {
            double total = 0;
            for (std::size_t i = 1; i < pictureBytes; i += 2)
                total += placed[frame * pictureBytes + i];
            return total / (64 * 36);
        };
        const Bytes decoded = ReadAll(sound);

        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), S_OK);
        tagKQImageStreamFormat record{};
        record.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &record), S_OK);
        EXPECT_EQ(record.frames, static_cast<LONG>(sizes.size()));
        // The reads name the empty chunk.
        testing::internal::CaptureStderr();
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        std::vector<LONG> order;
        for (LONG frame = 0; frame < record.frames; ++frame)
            order.push_back(frame);
        for (LONG frame : {5, 1, 2, 1, 0, 1})
            order.push_back(frame);
        for (const LONG frame : order) {
            Com<IKQImage> image;
            ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
            ASSERT_EQ(stream->ReadImage(image.get(), frame), S_OK) << frame;
            EXPECT_NEAR(meanLuma(image.get()), placedLuma(static_cast<std::size_t>(frame)), 1.0) << frame;
        }
        Com<IKQAudioStreamParser> audio;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, audio.put_void()), S_OK);
        LONGLONG length = 0;
        audio->GetLength(&length);
        ASSERT_EQ(length, static_cast<LONGLONG>(decoded.size() / 2));
        const SoundAgainstReference read = CompareSound(audio.get(), length, decoded);
        EXPECT_LE(read.worst, 1) << "the first off at sample frame " << read.first;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("\"" + file.string() +
                            "\" holds an empty chunk for frame 1, which shows the picture "
                            "before it again"),
                  std::string::npos)
            << said;
    }
}

} // namespace

namespace {

// A picture rate the stream's header gives is believed where the PCM sound
// beside the pictures bears it out: laid between them (FFmpeg's file; of
// B-frames, from the last of the pictures laid ahead of the sound), or laid
// before them all (GStreamer's), as long as the main header times them. A
// scale or rate damaged to give the pictures another span than the sound is
// refused in words, where it would have its side audio run 2 to 25 times the
// sound the file holds.
TEST_F(AviParser, APictureRateTheSoundBesideItRefutesIsRefusedInWords)
{
    const struct {
        const char* writer;
        const char* make; // "{out}" the file
        const char* refutedBy;
    } writers[] = {
        {"FFmpeg",
         "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 -c:v mjpeg "
         "-c:a pcm_s16le {out}",
         "the sound chunks laid between its pictures put picture 10 0.363 seconds after its first"},
        {"FFmpegBFrames",
         "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 -c:v libx264 "
         "-bf 2 -g 12 -c:a pcm_s16le -f avi {out}",
         "the sound chunks laid between its pictures put picture 10 0.299 seconds after picture 3, the last laid before "
         "any sound"},
        {"GStreamer",
         "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! jpegenc ! "
         "queue ! m. audiotestsrc num-buffers=10 samplesperbuffer=1920 ! "
         "audio/x-raw,format=S16LE,rate=48000,channels=1 ! queue ! m. avimux name=m ! filesink location={out}",
         "its main header ('avih') gives each frame 40000 microseconds, which time its 10 pictures over 0.4 seconds, "
         "as long as its 0.4 seconds of sound"},
    };
    const struct {
        const char* name;
        std::uint32_t scale, rate;
        bool refused;
    } cases[] = {
        {"as made", 1, 25, false},
        {"the same rate, in other units", 1000, 25000, false},
        {"scale 2", 2, 25, true},
        {"rate 1", 1, 1, true},
        {"rate 12", 1, 12, true},
        {"rate 50", 1, 50, true},
        {"rate 2^32-1", 1, 0xFFFFFFFFu, true},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.writer);
        if (std::string(w.writer) == "GStreamer" && !HaveProgram("gst-launch-1.0"))
            continue;
        const std::filesystem::path made = Path(std::string("rate-") + w.writer + ".avi");
        std::string make = w.make;
        make.replace(make.find("{out}"), 5, "\"" + made.string() + "\"");
        std::string out;
        ASSERT_TRUE(RunCommand(make + " 2>&1", &out)) << out;
        const Bytes original = ReadAll(made);
        // The picture stream's header: its scale at byte 20 of its body, its rate at 24.
        const std::size_t header = FindFourCC(original, "vids");
        ASSERT_NE(header, std::string::npos);
        ASSERT_EQ(std::memcmp(original.data() + header - 8, "strh", 4), 0);
        ASSERT_EQ(Le32(original, header + 24) / Le32(original, header + 20), 25u);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes bytes = original;
            PutLe32(bytes, header + 20, c.scale);
            PutLe32(bytes, header + 24, c.rate);
            const std::filesystem::path file = Path("rate.avi");
            WriteAll(file, bytes);
            harlen::TakeWhyRefused();
            Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
            const HRESULT opened = parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ);
            const std::wstring words = harlen::TakeWhyRefused();
            if (!c.refused) {
                EXPECT_EQ(opened, S_OK);
                continue;
            }
            EXPECT_EQ(opened, E_FAIL);
            const std::string said(words.begin(), words.end());
            EXPECT_NE(said.find(w.refutedBy), std::string::npos) << said;
        }
    }
}

// A picture track none of whose chunks decodes to a picture (H.264 with
// B-frames whose key frame's chunk is damaged to hold none of it) is refused
// in words, where every frame listed would fail to be read.
TEST_F(AviParser, APictureTrackOfNoPictureThatDecodesIsRefusedInWords)
{
    const std::filesystem::path made = Path("bframes.avi");
    std::string out;
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 -c:v libx264 -bf 2 "
                           "-g 12 -f avi \"" +
                               made.string() + "\" 2>&1",
                           &out))
        << out;
    Bytes bytes = ReadAll(made);
    {
        Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
        EXPECT_EQ(parser->OpenFile(Wide(made).c_str(), KQ_OPEN_READ), S_OK);
    }
    const std::size_t first = FindFourCC(bytes, "00dc", FindFourCC(bytes, "movi"));
    ASSERT_NE(first, std::string::npos);
    PutLe32(bytes, first + 4, 0);
    const std::filesystem::path file = Path("bframes-damaged.avi");
    WriteAll(file, bytes);
    harlen::TakeWhyRefused();
    Com<IKQMediaFileParser> parser = CreateParser(kAviParser);
    EXPECT_EQ(parser->OpenFile(Wide(file).c_str(), KQ_OPEN_READ), E_FAIL);
    const std::wstring words = harlen::TakeWhyRefused();
    EXPECT_EQ(words, L"no chunk of its picture track decodes to a picture");
}

} // namespace
