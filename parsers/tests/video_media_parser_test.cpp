// The editing system's video media parser and the MXF parser as the transcode
// road drives them: capabilities, stream format, the 384-byte output
// description, the open for writing, one frame per WriteImage, Close, and the
// files read back frame-exact through the parser (".gen") or judged by
// independent readers (".mxf").
#include "audio_block.h"
#include "output_road.h"
#include "parser_objects.h"
#include "test_files.h"
#include "video/mxf_parser.h"
#include "video/video_nohal_parser.h"

#include <corbel/file_parsers.h>
#include <harlen/video_storage_format.h>

#include <corbel/generic_objects.h>
#include <corbel/pixel_formats.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <pirvel/mob_chain.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tessel/aaf/container.h>
#include <tessel/mobid.h>
#include <tessel/module_entry.h>
#include <tessel/source_record.h>
#include <tovaline_testing/aaf_container.h>
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace harlen_test;

namespace {

// {18829291-03F0-11D4-922B-009027BC38C0}
const GUID kVideoMediaClass = CLSID_KQVideoHalFileParser;
// {6C82FD9D-5D87-4E97-B2E5-0916B13DC636}
const GUID kMxfClass = CLSID_KQMXFFileParser;

constexpr LONG kWidth = 1280;
constexpr LONG kHeight = 720;
using harlen_road::kOpenOutput;
constexpr ULONG kOpenSource = 0x30000001;

tagKQHwVideoFormat Format720p(const GUID& image = MFIF_CbYCrY709_16)
{
    return harlen_road::OutputFormat(kWidth, kHeight, image, image == MFIF_CbYCrY709_16 ? MFIF_CbYCrY709A_24 : image);
}

tagKQImageStreamFormat Stream720p(LONG frames)
{
    return harlen_road::OutputStream(kWidth, kHeight, frames, 24);
}

// An 8-bit 4:2:2 picture (or one of `format`) whose bytes differ from frame to
// frame: a gradient that moves with the frame, with a little noise, so that
// compressed frames differ in size as they do on real pictures.
Com<IKQImage> Picture(unsigned frame, const GUID& format = MFIF_CbYCrY709_16)
{
    Com<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, format, 0, image.put_void()), S_OK);
    BYTE* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    image->GetBufferSize(&bytes);
    std::uint32_t x = 0x9E3779B9u * (frame + 1);
    const ULONG line = static_cast<ULONG>(kWidth) * 2;
    for (ULONG i = 0; i < bytes; ++i) {
        x = x * 1664525u + 1013904223u;
        const ULONG column = i % line, row = i / line;
        const ULONG base = (i & 1) ? 16 + (column / 2 + row + 7 * frame) % 200 : 128 + (row / 8 + frame) % 64;
        pixels[i] = static_cast<BYTE>(base + (x >> 29));
    }
    return image;
}

std::vector<BYTE> PixelsOf(IKQImage* image)
{
    BYTE* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    image->GetBufferSize(&bytes);
    return std::vector<BYTE>(pixels, pixels + bytes);
}

class VideoMediaParser : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test's name holds a "/", which is no part of a folder name.
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_folder = tovaline_test::MakeTempFolder("video_media_" + name);
        const std::string db = (m_folder / "registry.db").string();
        platform::SetRegistryPath(platform::FromUtf8(db));
        const std::string bin = TOVALINE_BIN_DIR;
        setenv("BRAMELPATH", bin.c_str(), 1);
        // Registered once per program; each test works on a copy of its own.
        ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase(
            "install '" + bin + "' register '" + bin + "/libZandor.so' register '" + bin + "/libPirvel.so'", db));
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        // The host program starts the interchange layers; the MXF files are written through them.
        HJ::StartLibrary();
        m_host = std::make_unique<tovaline_test::PlugInFolderHost>(
            m_folder, std::initializer_list<const char*>{"Traskel.zmb", "FFmpeg.zmb"});
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        HJ::StopLibrary();
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    std::wstring PathOf(const char* name) const { return platform::FromUtf8((m_folder / name).string()); }

    // The output's source chain: one picture channel, cut from tape "A001" at 10:00:04:00.
    Com<IMobChainInfo> OutputChain(unsigned frames, DWORD compressionId = 1, const GUID& image = MFIF_CbYCrY709_16)
    {
        Com<IMobChainInfo> chain;
        EXPECT_EQ(harlen_road::MakeOutputChain(Format720p(image), frames, compressionId, chain.put()), S_OK);
        return chain;
    }

    // The transcode road's calls, frame by frame.
    HRESULT WriteClip(IKQMediaFileParser* parser, const std::wstring& path, unsigned frames, DWORD compressionId = 1,
                      IMobChainInfo* chain = nullptr, const GUID& image = MFIF_CbYCrY709_16)
    {
        tagKQImageStreamFormat stream = Stream720p(static_cast<LONG>(frames));
        if (vemtIsFormatRGB(image)) {
            stream.layout = 1;
            stream.components = 4;
            stream.bitsPerPixel = static_cast<LONG>(8 * vemtGetPixelSizeFromFormat(image));
        }
        Com<IKQImage> current;
        return harlen_road::WriteThroughRoad(parser, path, stream, Format720p(image), compressionId, chain, frames,
                                             [&](unsigned n) {
                                                 current = Picture(n, image);
                                                 return current.get();
                                             });
    }

    std::filesystem::path m_folder;
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
};

TEST_F(VideoMediaParser, AnUncompressedGenFileReadsBackFrameExact)
{
    auto writer = CreateParser(kVideoMediaClass);
    ASSERT_TRUE(writer);
    const std::wstring path = PathOf("clip.gen");
    ASSERT_EQ(WriteClip(writer.get(), path, 3), S_OK);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "clipa.gen")) << "no matte file without alpha";

    auto reader = CreateParser(kVideoMediaClass);
    ASSERT_EQ(reader->OpenFile(path.c_str(), kOpenSource), S_OK);
    tagKQImageStreamFormat format{};
    format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    ASSERT_EQ(reader->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format), S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, kWidth);
    EXPECT_EQ(format.height, kHeight);
    EXPECT_FALSE(format.hasAlpha);
    Com<IKQImageStreamParser> images;
    ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void()), S_OK);
    for (unsigned n = 0; n < 3; ++n) {
        Com<IKQImage> image;
        ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
        ASSERT_EQ(images->ReadImage(image.get(), static_cast<LONG>(n)), S_OK) << n;
        GUID got{};
        image->GetFormat(&got);
        EXPECT_EQ(got, MFIF_CbYCrY709_16);
        EXPECT_EQ(PixelsOf(image.get()), PixelsOf(Picture(n).get())) << "frame " << n;
    }
    EXPECT_EQ(reader->Close(), S_OK);
}

// FFmpeg's OP-Atom sound file reads with its rate; with its sampling rate
// patched to one no sound file holds (as a damaged file carries it), or to one
// its bytes a second contradict, the file is refused at its open, before any
// sound is described. A rate patched together with its bytes a second is read.
TEST_F(VideoMediaParser, AnOpAtomSoundFileWhoseRateIsDamagedIsRefused)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::filesystem::path made = m_folder / "made_audio.mxf";
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.1 -c:a pcm_s16le -ac 1 "
                                "-f mxf_opatom '" +
                                made.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes original = ReadAll(made);
    // The sampling rate item: local tag 3D03, 8 bytes, 48000/1.
    const Bytes item = {0x3D, 0x03, 0x00, 0x08, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x00, 0x00, 0x01};
    const auto found = std::search(original.begin(), original.end(), item.begin(), item.end());
    ASSERT_NE(found, original.end());
    const std::size_t at = static_cast<std::size_t>(found - original.begin()) + 4;
    // The average bytes a second item: local tag 3D09, 4 bytes, 96000 (mono, 16 bits).
    const Bytes perSecond = {0x3D, 0x09, 0x00, 0x04, 0x00, 0x01, 0x77, 0x00};
    const auto bytesFound = std::search(original.begin(), original.end(), perSecond.begin(), perSecond.end());
    ASSERT_NE(bytesFound, original.end());
    const std::size_t bytesAt = static_cast<std::size_t>(bytesFound - original.begin()) + 4;
    const struct {
        std::uint32_t numerator;
        std::uint32_t denominator;
        bool opens;
        bool bytesToo = true; // its bytes a second patched to agree
    } cases[] = {
        {48000, 1, true},       {8000, 1, true},         {768000, 1, true}, {1, 1, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, false}, {0x80000000u, 1, false}, {7999, 1, false}, {768001, 1, false},
        {48000, 0, false},      {24000, 1, false, false}, {96000, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        Bytes patched = original;
        for (int i = 0; i < 4; ++i) {
            patched[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.numerator >> (24 - 8 * i));
            patched[at + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.denominator >> (24 - 8 * i));
            if (c.bytesToo && c.denominator == 1 && c.numerator <= 0x7FFFFFFFu)
                patched[bytesAt + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>((2 * c.numerator) >> (24 - 8 * i));
        }
        WriteAll(m_folder / "in_audio.mxf", patched);
        auto reader = CreateParser(kMxfClass);
        ASSERT_TRUE(reader);
        const HRESULT hr = reader->OpenFile(PathOf("in_audio.mxf").c_str(), kOpenSource);
        if (!c.opens) {
            EXPECT_TRUE(FAILED(hr));
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        WAVEFORMATEX format{};
        tagKQAudioStreamFormat record{8, &format};
        ASSERT_EQ(reader->GetStreamFormat(KQ_STREAM_AUDIO, 0, &record), S_OK);
        EXPECT_EQ(format.nSamplesPerSec, c.numerator);
        EXPECT_EQ(reader->Close(), S_OK);
    }
}

TEST_F(VideoMediaParser, FacesAndRefusalsOfTheRoad)
{
    auto parser = CreateParser(kVideoMediaClass);
    ASSERT_TRUE(parser);
    ULONG caps = 0;
    EXPECT_EQ(parser->GetCapabilities(1, KQ_STREAM_IMAGE, &caps), S_OK);
    EXPECT_EQ(caps, 0x18Bu);
    EXPECT_EQ(parser->GetCapabilities(2, KQ_STREAM_AUDIO, &caps), S_OK);
    EXPECT_EQ(caps, 0u);
    BYTE settings[384] = {};
    EXPECT_EQ(parser->SetSettings(settings, 383), E_FAIL);
    EXPECT_EQ(parser->OpenFile(PathOf("clip.avi").c_str(), kOpenOutput), E_INVALIDARG);
    EXPECT_EQ(parser->OpenFile(PathOf("clip.gen").c_str(), 3), E_INVALIDARG);

    // An RGB output description for ".omf" is refused, and leaves nothing behind.
    tagKQImageStreamFormat stream = Stream720p(1);
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &stream), S_OK);
    tagKQHwVideoFormat rgb = Format720p();
    rgb.idImageFormat = MFIF_RGBA_FLOAT;
    const auto description = harlen::MakeVideoStorageFormat(rgb, 1, 0.0);
    ASSERT_EQ(parser->SetSettings(description.data(), 384), S_OK);
    EXPECT_EQ(parser->OpenFile(PathOf("clip.omf").c_str(), kOpenOutput), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "clip.omf"));

    // The stream format is fixed while a file is open.
    ASSERT_EQ(WriteClip(parser.get(), PathOf("first.gen"), 1), S_OK);
    ASSERT_EQ(parser->OpenFile(PathOf("first.gen").c_str(), kOpenSource), S_OK);
    EXPECT_EQ(parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &stream), E_ACCESSDENIED);
    EXPECT_EQ(parser->Close(), S_OK);
}

// The output presets' pictures: uncompressed, the HD intermediate codec (constant
// frame size) and JPEG (frames of their own sizes, listed in the index table).
struct MxfPreset {
    const char* name;
    DWORD compressionId;
    const char* codec; // as ffprobe names it; null: a label of the editing system's own that ffprobe does not know
    bool variableSize;
    double minPsnr;       // dB of FFmpeg's decoded pictures against the source
    const char* bitDepth; // the coded depth mediainfo reports
};

void PrintTo(const MxfPreset& preset, std::ostream* out)
{
    *out << preset.name;
}

const MxfPreset kMxfPresets[] = {
    {"Uncompressed", 1, "rawvideo", false, 40.0, "8"},
    {"HdIntermediate720p10Bit", 1250, "dnxhd", false, 35.0, "10"},
    {"HdIntermediate720p8Bit", 1251, "dnxhd", false, 35.0, "8"},
    {"Jfif2To1", 77, nullptr, true, 0.0, nullptr},
};

class MxfPresetOutput : public VideoMediaParser, public ::testing::WithParamInterface<MxfPreset> {};

TEST_P(MxfPresetOutput, IsOpAtomWithTheChainsTimecodeReelAndIndex)
{
    const MxfPreset& preset = GetParam();
    auto writer = CreateParser(kMxfClass);
    ASSERT_TRUE(writer);
    const std::wstring path = PathOf("clip.mxf");
    constexpr unsigned kFrames = 5;
    auto chain = OutputChain(kFrames, preset.compressionId);
    ASSERT_TRUE(chain);
    ASSERT_EQ(WriteClip(writer.get(), path, kFrames, preset.compressionId, chain.get()), S_OK);
    writer.reset();
    const std::string file = (m_folder / "clip.mxf").string();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "clip_audio.mxf"));

    std::string out;
    if (HaveProgram("ffprobe")) {
        ASSERT_TRUE(RunCommand("ffprobe -v error -err_detect explode -count_packets -count_frames -show_entries "
                               "stream=codec_name,nb_read_packets,nb_read_frames,width,height:stream_tags=timecode,"
                               "reel_name:format_tags=operational_pattern_ul -of default=nw=1 '" +
                                   file + "' 2>&1",
                               &out));
        std::vector<std::string> expected = {"nb_read_packets=5", "width=1280", "height=720",
                                             "TAG:timecode=10:00:04:00", "TAG:reel_name=A001"};
        expected.push_back("TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10");
        if (preset.codec) {
            // A codec ffprobe knows: every frame decodes.
            expected.push_back(std::string("codec_name=") + preset.codec);
            expected.push_back("nb_read_frames=5");
        }
        for (const std::string& text : expected)
            EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
    }
    if (preset.codec && HaveProgram("ffmpeg")) {
        // FFmpeg's pictures are the source's, each from its frame's first byte, at the coded
        // range.
        const std::filesystem::path raw = m_folder / "source.uyvy";
        {
            std::ofstream source(raw, std::ios::binary);
            for (unsigned n = 0; n < kFrames; ++n) {
                const auto pixels = PixelsOf(Picture(n).get());
                source.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
            }
        }
        namespace media = tovaline_test::media;
        const double psnr = media::LowestPsnr(file, {raw.string(), "uyvy422", kWidth, kHeight});
        // The figure itself, so that a change of the conversions can be set against the last run's.
        std::printf("%s: lowest PSNR %.2f dB\n", preset.name, psnr);
        EXPECT_GE(psnr, preset.minPsnr);
        EXPECT_EQ(media::ProbeStreamField(file, "color_range"), "tv");
    }
    if (preset.bitDepth && HaveProgram("mediainfo")) {
        namespace media = tovaline_test::media;
        EXPECT_EQ(media::MediaInfoField(file, "Video", "BitDepth"), preset.bitDepth);
        EXPECT_EQ(media::MediaInfoField(file, "Video", "colour_range"), "Limited");
    }
    if (HaveProgram("mediainfo")) {
        ASSERT_TRUE(RunCommand("mediainfo --Full '" + file + "' 2>&1", &out));
        // MediaInfo reports the tape's own timecode track, not the clip's place on it.
        for (const char* expected : {"OP-Atom", "Frame count                              : 5",
                                     "Package name                             : clip / A001",
                                     "Width                                    : 1280"})
            EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
        EXPECT_EQ(out.find("IsTruncated"), std::string::npos) << "the byte counts reach as far as the file\n" << out;
    }

    // The interchange layer reads the file's index back: one entry a frame, end to
    // end, for frames of their own sizes; nothing for constant-size frames.
    Com<IKLVStorage> storage;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KLVStorage, IID_IKLVStorage, storage.put_void()), S_OK);
    ASSERT_EQ(storage->SetFileForLazyOpen(path.c_str(), TRASKEL::kKLVReadFlags), S_OK);
    Com<IAAFRandomRawStorage> random;
    ASSERT_EQ(storage->QueryInterface(IID_IAAFRandomRawStorage, random.put_void()), S_OK);
    auto container = tovaline_test::chain_file::NewContainerOn(random.get(), 1);
    ASSERT_TRUE(container);
    HJ::FileMobIF* fileMob = nullptr;
    ASSERT_EQ(container->GetEssenceFileMob(&fileMob), S_OK);
    tovaline_test::chain_file::Take(fileMob);
    ULONGLONG essence = 0;
    ASSERT_EQ(container->GetEssenceOffset(&essence), S_OK);
    BYTE* entries = nullptr;
    ASSERT_EQ(container->GetIndexEntries(&entries), S_OK);
    std::unique_ptr<BYTE, decltype(&CoTaskMemFree)> held(entries, CoTaskMemFree);
    if (!preset.variableSize) {
        EXPECT_EQ(entries, nullptr);
    } else {
        ASSERT_NE(entries, nullptr);
        auto le = [&](std::size_t at, int bytes) {
            ULONGLONG v = 0;
            for (int b = 0; b < bytes; ++b)
                v |= static_cast<ULONGLONG>(entries[at + b]) << (8 * b);
            return v;
        };
        ULONGLONG expected = essence;
        std::set<ULONGLONG> sizes;
        for (unsigned n = 0; n < kFrames; ++n) {
            EXPECT_EQ(le(n * 32, 8), expected) << "frame " << n;
            const ULONGLONG size = le(n * 32 + 8, 4);
            EXPECT_GT(size, 0u) << "frame " << n;
            sizes.insert(size);
            expected += size;
        }
        EXPECT_GT(sizes.size(), 1u) << "the frames' own sizes";
        EXPECT_LE(expected, std::filesystem::file_size(file));
    }
    container->Close();
    storage->Close();
}

// The 64x36 8-bit 4:2:2 frames of the small files below: a ramp that moves with the frame.
Com<IKQImage> SmallPicture(unsigned frame)
{
    Com<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_CbYCrY709_16, 0, image.put_void()), S_OK);
    BYTE* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    image->GetBufferSize(&bytes);
    for (ULONG i = 0; i < bytes; ++i)
        pixels[i] = static_cast<BYTE>((i & 1) ? 16 + (i / 2 + 5 * frame) % 220 : 128 + (i / 256 + frame) % 64);
    return image;
}

// Our reader takes each picture where its file puts it: at the frame's first byte in the
// files written now, after the lead in a stored file of two such frames written before the
// padding moved behind the picture (its descriptor gave the lead only as an end offset, in
// eighths of its size).
TEST_F(VideoMediaParser, SmallUncompressedMxfFilesOfEveryLayoutReadBackFrameExact)
{
    const std::filesystem::path stored = std::filesystem::path(TOVALINE_TEST_DATA) / "mxf" / "lead_padded_64x36.mxf";
    const std::wstring written = PathOf("small.mxf");
    {
        auto writer = CreateParser(kMxfClass);
        ASSERT_TRUE(writer);
        const auto format = harlen_road::OutputFormat(64, 36, MFIF_CbYCrY709_16, MFIF_CbYCrY709A_24);
        Com<IMobChainInfo> chain;
        ASSERT_EQ(harlen_road::MakeOutputChain(format, 2, 1, chain.put()), S_OK);
        Com<IKQImage> current;
        ASSERT_EQ(harlen_road::WriteThroughRoad(writer.get(), written, harlen_road::OutputStream(64, 36, 2, 24), format,
                                                1, chain.get(), 2,
                                                [&](unsigned n) {
                                                    current = SmallPicture(n);
                                                    return current.get();
                                                }),
                  S_OK);
    }
    if (HaveProgram("ffmpeg") && HaveProgram("ffprobe")) {
        // A 64x36 picture takes 4,608 of its frame's 8,192 bytes: FFmpeg, which knows
        // nothing of start offsets, decodes each picture from its frame's first byte.
        namespace media = tovaline_test::media;
        const std::filesystem::path raw = m_folder / "small.uyvy";
        {
            std::ofstream source(raw, std::ios::binary);
            for (unsigned n = 0; n < 2; ++n) {
                const auto pixels = PixelsOf(SmallPicture(n).get());
                source.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
            }
        }
        const std::string file = (m_folder / "small.mxf").string();
        EXPECT_GE(media::LowestPsnr(file, {raw.string(), "uyvy422", 64, 36}), 40.0);
        EXPECT_EQ(media::ProbeStreamField(file, "nb_read_frames"), "2");
    }
    for (const std::wstring& path : {platform::FromUtf8(stored.string()), written}) {
        SCOPED_TRACE(platform::ToUtf8(path));
        auto reader = CreateParser(kMxfClass);
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->OpenFile(path.c_str(), kOpenSource), S_OK);
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        ASSERT_EQ(reader->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format), S_OK);
        EXPECT_EQ(format.frames, 2);
        EXPECT_EQ(format.width, 64);
        EXPECT_EQ(format.height, 36);
        Com<IKQImageStreamParser> images;
        ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void()), S_OK);
        for (unsigned n = 0; n < 2; ++n) {
            Com<IKQImage> image;
            ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
            ASSERT_EQ(images->ReadImage(image.get(), static_cast<LONG>(n)), S_OK) << n;
            EXPECT_EQ(PixelsOf(image.get()), PixelsOf(SmallPicture(n).get())) << "frame " << n;
        }
        EXPECT_EQ(reader->Close(), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, MxfPresetOutput, ::testing::ValuesIn(kMxfPresets),
                         [](const ::testing::TestParamInfo<MxfPreset>& info) { return info.param.name; });

// Frames handed to a writer from several threads at once, each converted and
// coded by itself, reach the file in their own order; a failed or abandoned frame
// ends every frame waiting behind it instead of leaving it waiting for ever.
class OrderedWrites : public VideoMediaParser {
protected:
    static constexpr unsigned kFrames = 4;

    // The objects go before the host that made them.
    void TearDown() override
    {
        Join();
        m_ordered.reset();
        m_images.reset();
        m_writer.reset();
        m_chain.reset();
        VideoMediaParser::TearDown();
    }

    void Open(const char* name, DWORD compressionId, unsigned frames = kFrames)
    {
        m_writer = CreateParser(kMxfClass);
        ASSERT_TRUE(m_writer);
        m_chain = OutputChain(frames, compressionId);
        ASSERT_TRUE(m_chain);
        ASSERT_EQ(harlen_road::OpenThroughRoad(m_writer.get(), PathOf(name), Stream720p(static_cast<LONG>(frames)),
                                               Format720p(), compressionId, m_chain.get(), m_images),
                  S_OK);
        ASSERT_EQ(m_images->QueryInterface(IID_IKQOrderedImageWriter, m_ordered.put_void()), S_OK);
        ASSERT_EQ(m_ordered->BeginOrderedWrites(0), S_OK);
    }

    // Starts WriteImage of each frame on a thread of its own; Join gives their answers.
    void Start(const std::vector<std::pair<LONG, IKQImage*>>& frames)
    {
        for (const auto& [frame, image] : frames)
            m_threads.emplace_back([this, frame = frame, image = image] {
                const HRESULT hr = m_images->WriteImage(image, frame);
                const std::lock_guard<std::mutex> hold(m_lock);
                m_answers[frame] = hr;
            });
    }
    std::map<LONG, HRESULT> Join()
    {
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
        return m_answers;
    }

    // The decoded pictures of a written file, in frame order.
    std::vector<std::vector<BYTE>> ReadBack(const char* name, unsigned frames = kFrames)
    {
        std::vector<std::vector<BYTE>> pictures;
        auto reader = CreateParser(kMxfClass);
        const std::wstring path = PathOf(name);
        EXPECT_EQ(reader->OpenFile(path.c_str(), kOpenSource), S_OK);
        Com<IKQImageStreamParser> images;
        EXPECT_EQ(reader->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void()), S_OK);
        for (unsigned n = 0; images && n < frames; ++n) {
            Com<IKQImage> image;
            EXPECT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
            EXPECT_EQ(images->ReadImage(image.get(), static_cast<LONG>(n)), S_OK) << n;
            pictures.push_back(PixelsOf(image.get()));
        }
        reader->Close();
        return pictures;
    }

    // Closes the written file and reads it back: each frame is its own picture.
    void ExpectStoredInOrder(const char* name, const std::vector<Com<IKQImage>>& pictures)
    {
        ASSERT_EQ(m_writer->Close(), S_OK);
        m_images.reset();
        m_ordered.reset();
        m_writer.reset();
        const auto got = ReadBack(name, static_cast<unsigned>(pictures.size()));
        ASSERT_EQ(got.size(), pictures.size());
        for (unsigned n = 0; n < got.size(); ++n)
            EXPECT_TRUE(got[n] == PixelsOf(pictures[n].get())) << "frame " << n;
    }

    Com<IKQMediaFileParser> m_writer;
    Com<IMobChainInfo> m_chain;
    Com<IKQImageStreamParser> m_images;
    Com<IKQOrderedImageWriter> m_ordered;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::map<LONG, HRESULT> m_answers;
};

TEST_F(OrderedWrites, CodedFramesWrittenAtOnceMatchTheSameFramesWrittenOneByOne)
{
    constexpr DWORD kHd10Bit = 1250;
    std::vector<Com<IKQImage>> pictures;
    for (unsigned n = 0; n < kFrames; ++n)
        pictures.push_back(Picture(n));
    {
        auto writer = CreateParser(kMxfClass);
        auto chain = OutputChain(kFrames, kHd10Bit);
        ASSERT_EQ(WriteClip(writer.get(), PathOf("one_by_one.mxf"), kFrames, kHd10Bit, chain.get()), S_OK);
    }
    Open("at_once.mxf", kHd10Bit);
    // The later frames are started first: each waits for the frames before it.
    std::vector<std::pair<LONG, IKQImage*>> frames;
    for (unsigned n = kFrames; n-- > 0;)
        frames.emplace_back(static_cast<LONG>(n), pictures[n].get());
    Start(frames);
    for (const auto& [frame, hr] : Join())
        EXPECT_EQ(hr, S_OK) << "frame " << frame;
    ASSERT_EQ(m_writer->Close(), S_OK);
    m_images.reset();
    m_ordered.reset();
    m_writer.reset();

    const auto expected = ReadBack("one_by_one.mxf");
    const auto got = ReadBack("at_once.mxf");
    ASSERT_EQ(got.size(), kFrames);
    ASSERT_EQ(expected.size(), kFrames);
    for (unsigned n = 0; n < kFrames; ++n)
        EXPECT_TRUE(got[n] == expected[n]) << "frame " << n;
    EXPECT_FALSE(expected[0] == expected[1]) << "the frames differ, so that an exchange shows";
}

TEST_F(OrderedWrites, AFailedFrameEndsTheFramesBehindItAndEveryLaterOne)
{
    Open("failed.mxf", 1);
    auto second = Picture(2), third = Picture(3), first = Picture(0);
    Start({{3, third.get()}, {2, second.get()}});
    EXPECT_EQ(m_images->WriteImage(first.get(), 0), S_OK);
    Com<IKQImage> empty;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, empty.put_void()), S_OK);
    EXPECT_EQ(m_images->WriteImage(empty.get(), 1), E_INVALIDARG) << "a picture without pixels";
    const auto answers = Join();
    EXPECT_EQ(answers.at(2), E_INVALIDARG);
    EXPECT_EQ(answers.at(3), E_INVALIDARG);
    EXPECT_EQ(m_images->WriteImage(third.get(), 1), E_INVALIDARG) << "the writer stays broken";
    m_writer->Close();
}

TEST_F(OrderedWrites, MoreFramesWaitingThanTurnQueuesAreStoredInTheirOrderOrAllEndedByAFailure)
{
    // Each frame waits on a queue of its number modulo 16: frames 0, 16 and 32 share
    // one, so that a store must wake the next frame's queue and a failure all of them.
    constexpr unsigned kMany = 36;
    std::vector<Com<IKQImage>> pictures;
    for (unsigned n = 0; n < kMany; ++n)
        pictures.push_back(Picture(n));
    Open("many.mxf", 1, kMany);
    std::vector<std::pair<LONG, IKQImage*>> frames;
    for (unsigned n = kMany; n-- > 0;)
        frames.emplace_back(static_cast<LONG>(n), pictures[n].get());
    Start(frames);
    const auto answers = Join();
    ASSERT_EQ(answers.size(), kMany);
    for (const auto& [frame, hr] : answers)
        EXPECT_EQ(hr, S_OK) << "frame " << frame;
    ExpectStoredInOrder("many.mxf", pictures);

    m_answers.clear();
    Open("many_failed.mxf", 1, kMany);
    frames.erase(frames.end() - 2, frames.end()); // frames 1 and 0 come last, 1 without pixels
    Start(frames);
    EXPECT_EQ(m_images->WriteImage(pictures[0].get(), 0), S_OK);
    Com<IKQImage> empty;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, empty.put_void()), S_OK);
    EXPECT_EQ(m_images->WriteImage(empty.get(), 1), E_INVALIDARG);
    const auto ended = Join();
    ASSERT_EQ(ended.size(), kMany - 2);
    for (const auto& [frame, hr] : ended)
        EXPECT_EQ(hr, E_INVALIDARG) << "frame " << frame;
    m_writer->Close();
}

// As the transcode's workers do: each of eight threads writes every eighth frame
// in turn, so that most frames are prepared while another is being stored; every
// frame lands in its place. A frame without pixels in the middle ends itself and
// every frame not stored by then, and leaves none of them waiting.
TEST_F(OrderedWrites, FramesPreparedWhileOthersAreStoredLandInOrderAndAFailureEndsThoseBehindIt)
{
    constexpr unsigned kMany = 48, kThreads = 8, kBroken = 29;
    std::vector<Com<IKQImage>> pictures;
    for (unsigned n = 0; n < kMany; ++n)
        pictures.push_back(Picture(n));
    Com<IKQImage> empty;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, empty.put_void()), S_OK);
    const auto writeInTurns = [&](bool broken) {
        m_answers.clear();
        for (unsigned first = 0; first < kThreads; ++first)
            m_threads.emplace_back([&, first] {
                for (unsigned n = first; n < kMany; n += kThreads) {
                    IKQImage* image = broken && n == kBroken ? empty.get() : pictures[n].get();
                    const HRESULT hr = m_images->WriteImage(image, static_cast<LONG>(n));
                    const std::lock_guard<std::mutex> hold(m_lock);
                    m_answers[static_cast<LONG>(n)] = hr;
                }
            });
        return Join();
    };

    Open("in_turns.mxf", 1, kMany);
    const auto answers = writeInTurns(false);
    ASSERT_EQ(answers.size(), kMany);
    for (const auto& [frame, hr] : answers)
        EXPECT_EQ(hr, S_OK) << "frame " << frame;
    ExpectStoredInOrder("in_turns.mxf", pictures);

    Open("in_turns_broken.mxf", 1, kMany);
    const auto ended = writeInTurns(true);
    ASSERT_EQ(ended.size(), kMany) << "every frame is answered";
    // Stored frames come before every ended one; the broken frame's thread had its
    // previous frame stored before it began, and so every frame before that.
    unsigned stored = 0;
    while (stored < kMany && ended.at(static_cast<LONG>(stored)) == S_OK)
        ++stored;
    EXPECT_GE(stored, kBroken - kThreads + 1);
    EXPECT_LE(stored, kBroken);
    for (unsigned n = stored; n < kMany; ++n)
        EXPECT_EQ(ended.at(static_cast<LONG>(n)), E_INVALIDARG) << "frame " << n;
    m_writer->Close();
}

TEST_F(OrderedWrites, AnAbortEndsEveryWaitingFrameAndANumberGivenTwiceIsRefused)
{
    Open("aborted.mxf", 1);
    auto first = Picture(0), second = Picture(2), third = Picture(3);
    EXPECT_EQ(m_images->WriteImage(first.get(), 0), S_OK);
    // Frame 1 never comes: its reader stopped.
    Start({{3, third.get()}, {2, second.get()}});
    EXPECT_EQ(m_ordered->AbortOrderedWrites(E_ABORT), S_OK);
    const auto answers = Join();
    EXPECT_EQ(answers.at(2), E_ABORT);
    EXPECT_EQ(answers.at(3), E_ABORT);
    m_writer->Close();

    m_answers.clear();
    Open("twice.mxf", 1);
    EXPECT_EQ(m_images->WriteImage(first.get(), 0), S_OK);
    EXPECT_EQ(m_images->WriteImage(first.get(), 0), E_INVALIDARG);
    m_writer->Close();
}

// The RGB pictures of the output presets go into ".mxf" files that independent
// readers take as OP-Atom RGB pictures, and that our AAF layer reopens with an
// RGBA descriptor: 8-bit pictures as red, green, blue and alpha bytes with rows
// from the bottom up (their scanning direction), the 16-bit fixed-point
// pictures of deeper presets under the coded depth 253, for which ffprobe has
// no pixel format (it finds the picture stream and refuses only its pixels).
TEST_F(VideoMediaParser, RgbMxfOutputsAreReadByIndependentReadersAndReopen)
{
    struct RgbCase {
        const char* name;
        GUID format;
        std::vector<std::pair<char, LONG>> layout;
        LONG scanning;             // read into a caller value of 0
        const char* ffprobePixels; // null: ffprobe has no pixel format for the coding
    };
    const RgbCase cases[] = {
        {"8-bit", MFIF_RGBA_RAW_32, {{'R', 8}, {'G', 8}, {'B', 8}, {'A', 8}}, 2, "pix_fmt=rgba"},
        {"16-bit fixed point", MFIF_RGBA_S2_14, {{'R', 253}, {'G', 253}, {'B', 253}, {'A', 253}}, 0, nullptr},
    };
    for (const RgbCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = CreateParser(kMxfClass);
        ASSERT_TRUE(writer);
        const std::string name = std::string("rgb") + std::to_string(c.layout[0].second) + ".mxf";
        const std::wstring path = PathOf(name.c_str());
        constexpr unsigned kFrames = 2;
        auto chain = OutputChain(kFrames, 1, c.format);
        ASSERT_TRUE(chain);
        ASSERT_EQ(WriteClip(writer.get(), path, kFrames, 1, chain.get(), c.format), S_OK);
        const std::string file = (m_folder / name).string();
        ASSERT_TRUE(std::filesystem::exists(file));
        ULONG frameBytes = 0;
        ASSERT_EQ(KQHWComputeBufferSize(kWidth, kHeight, c.format, &frameBytes), S_OK);
        EXPECT_GT(std::filesystem::file_size(file), std::uintmax_t{kFrames} * frameBytes);

        std::string out;
        if (HaveProgram("ffprobe")) {
            const bool read = RunCommand("ffprobe -v error -err_detect explode -count_packets -show_entries "
                                         "stream=codec_name,nb_read_packets,width,height,pix_fmt:"
                                         "format_tags=operational_pattern_ul -of default=nw=1 '" +
                                             file + "' 2>&1",
                                         &out);
            if (c.ffprobePixels) {
                ASSERT_TRUE(read) << out;
                for (const char* expected :
                     {"nb_read_packets=2", "width=1280", "height=720", "codec_name=rawvideo", c.ffprobePixels,
                      "TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10"})
                    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
            } else {
                EXPECT_NE(out.find("[rawvideo @"), std::string::npos) << out;
                EXPECT_NE(out.find("Invalid pixel format."), std::string::npos) << out;
            }
        }
        if (HaveProgram("mediainfo")) {
            ASSERT_TRUE(RunCommand("mediainfo --Full '" + file + "' 2>&1", &out));
            for (const char* expected :
                 {"OP-Atom", "Frame count                              : 2",
                  "Width                                    : 1280", "Height                                   : 720",
                  "Color space                              : RGB"})
                EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
        }

        // Reopened through the AAF layer: the essence file's picture is an RGBA descriptor.
        HJ::ContainerIF* made = nullptr;
        ASSERT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&made)), S_OK);
        HJ::IFPtr<HJ::ContainerIF> container(made);
        made->Release();
        ASSERT_EQ(dynamic_cast<KA::Container*>(made)->Open(path, 1), S_OK);
        HJ::FileMobIF* rawFile = nullptr;
        ASSERT_EQ(container->GetEssenceFileMob(&rawFile), S_OK);
        HJ::IFPtr<HJ::FileMobIF> fileMob(rawFile);
        rawFile->Release();
        HJ::FileDescriptorIF* rawDescriptor = nullptr;
        ASSERT_EQ(fileMob->GetFileDescriptor(&rawDescriptor), S_OK);
        HJ::IFPtr<HJ::FileDescriptorIF> descriptor(rawDescriptor);
        rawDescriptor->Release();
        HJ::RGBADescriptorIF* rawRgba = nullptr;
        ASSERT_EQ(descriptor->QueryInterface(HJ::IID_RGBADescriptorIF, reinterpret_cast<void**>(&rawRgba)), S_OK);
        HJ::IFPtr<HJ::RGBADescriptorIF> rgba(rawRgba);
        rawRgba->Release();
        std::vector<std::pair<char, LONG>> layout;
        ASSERT_EQ(rgba->GetPixelLayout(&layout), S_OK);
        EXPECT_EQ(layout, c.layout);
        LONG scanning = 0;
        EXPECT_EQ(rgba->GetLastMember(&scanning), S_OK);
        EXPECT_EQ(scanning, c.scanning);
        LONG width = 0, height = 0;
        EXPECT_EQ(rgba->GetStoredView(&width, &height), S_OK);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        EXPECT_EQ(container->Close(), S_OK);
    }
}

TEST_F(VideoMediaParser, AMonoAudioMxfIsPcmWithItsSampleCount)
{
    // Written under its own name, and as a partial file that takes its name later.
    for (const char* name : {"sound.mxf", ".sound.mxf.node7.77.part"}) {
        SCOPED_TRACE(name);
        auto writer = CreateParser(kMxfClass);
        ASSERT_TRUE(writer);
        AudioBlock block(WAVE_FORMAT_PCM);
        block.Fill<std::int16_t>({std::vector<std::int16_t>(4801, 1000)});
        ASSERT_EQ(harlen_road::WriteMonoSoundThroughRoad(writer.get(), PathOf(name), &block, 4801), S_OK);
        const std::string file = (m_folder / name).string();
        ASSERT_TRUE(std::filesystem::exists(file));
        std::string out;
        if (HaveProgram("ffprobe")) {
            ASSERT_TRUE(RunCommand("ffprobe -v error -err_detect explode -show_entries "
                                   "stream=codec_name,sample_rate,channels,duration_ts -of default=nw=1 '" +
                                       file + "' 2>&1",
                                   &out));
            for (const char* expected : {"codec_name=pcm_s16le", "sample_rate=48000", "channels=1", "duration_ts=4801"})
                EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
        }
        // A file written under its partial name records nothing of that name.
        std::ifstream in(file, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string needles[] = {".part", std::string(".\0p\0a\0r\0t", 9), std::string("\0.\0p\0a\0r\0t", 10)};
        for (const std::string& needle : needles)
            EXPECT_EQ(written.find(needle), std::string::npos);
    }
}

TEST_F(VideoMediaParser, WithoutADescriptionTheFormatComesFromTheStream)
{
    struct Case {
        LONG height;
        LONG videoType;
        DWORD ancillaryLines;
    };
    for (const Case& c : {Case{486, 2, 10}, Case{576, 4, 16}}) {
        SCOPED_TRACE(c.height);
        auto parser = CreateParser(kVideoMediaClass);
        tagKQImageStreamFormat stream = Stream720p(1);
        stream.width = 720;
        stream.height = c.height;
        stream.layout = static_cast<ULONG>(-1); // taken as 4:2:2 601
        stream.writerValue = 1;
        stream.pixelAspect = c.height / 540.0; // a 4:3 picture
        ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &stream), S_OK);
        const std::wstring path = PathOf("sd.gen");
        std::filesystem::remove(m_folder / "sd.gen");
        ASSERT_EQ(parser->OpenFile(path.c_str(), kOpenOutput), S_OK);
        Com<IKQHwFileParser> hal;
        ASSERT_EQ(parser->QueryInterface(IID_IKQHwFileParser, hal.put_void()), S_OK);
        tagKQHwFileHeader header{};
        ASSERT_EQ(hal->GetInfoRecord(&header), S_OK);
        EXPECT_EQ(header.videoStandard, c.videoType);
        DWORD lines = 0, bytes = 0;
        ASSERT_EQ(hal->GetExtraSizes(&lines, &bytes), S_OK);
        ULONG expected = 0;
        ASSERT_EQ(KQHWComputeBufferSize(720, static_cast<LONG>(c.ancillaryLines), header.pixelFormat, &expected), S_OK);
        EXPECT_EQ(bytes, expected) << "the ancillary lines in front of each picture";
        EXPECT_EQ(header.aspectX, 4u);
        EXPECT_EQ(header.aspectY, 3u);

        // One frame with its ancillary block goes in, and comes back as written.
        Com<IKQImage> picture;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 720, c.height, header.pixelFormat, 0, picture.put_void()),
                  S_OK);
        std::vector<BYTE> pixels = PixelsOf(picture.get());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<BYTE>(i * 31 + 7);
        BYTE* memory = nullptr;
        picture->GetPixels(reinterpret_cast<void**>(&memory));
        std::memcpy(memory, pixels.data(), pixels.size());
        Com<IKQImageStreamParser> images;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void()), S_OK);
        ASSERT_EQ(images->WriteImage(picture.get(), 0), S_OK);
        images.reset();
        hal.reset();
        ASSERT_EQ(parser->Close(), S_OK);

        ASSERT_EQ(parser->OpenFile(path.c_str(), kOpenSource), S_OK);
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void()), S_OK);
        Com<IKQImage> back;
        ASSERT_EQ(qbILCreateImage(IID_IKQImage, back.put_void()), S_OK);
        ASSERT_EQ(images->ReadImage(back.get(), 0), S_OK);
        EXPECT_EQ(PixelsOf(back.get()), pixels);
        images.reset();
        EXPECT_EQ(parser->Close(), S_OK);
    }
}

TEST(VideoMediaPaths, CompanionNamesFollowTheEnding)
{
    struct Case {
        const wchar_t* given;
        ULONG mode;
        const wchar_t* picture;
        const wchar_t* companion;
    };
    const Case cases[] = {
        {L"/x/clipa.gen", 1, L"/x/clipcmp.gen", L"/x/clipa.gen"},
        {L"/x/clipcmp.gen", 1, L"/x/clipcmp.gen", L"/x/clipa.gen"},
        {L"/x/clip.mxf", 1, L"/x/clip.mxf", L"/x/clipy.mxf"},
        {L"/x/clipy.MXF", 1, L"/x/clip.mxf", L"/x/clipy.MXF"},
        {L"/x/clipcmp.omf", 1, L"/x/clipcmp.omf", L"/x/clipa.omf"},
        {L"/x/clip.gen", 0x30000001, L"/x/clip.gen", L""},
        // A partial file is named after its final name; its companion is a partial file of the same run
        // (the same machine and process).
        {L"/x/.clip.mxf.node7.12.part", 1, L"/x/.clip.mxf.node7.12.part", L"/x/.clipy.mxf.node7.12.part"},
        {L"/x/.clipy.mxf.node7.12.part", 1, L"/x/.clip.mxf.node7.12.part", L"/x/.clipy.mxf.node7.12.part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.given));
        std::wstring picture, companion;
        BOOL omf = FALSE;
        ASSERT_EQ(harlen::DeriveVideoMediaPaths(c.given, c.mode, &picture, &companion, &omf), S_OK);
        EXPECT_EQ(picture, c.picture);
        EXPECT_EQ(companion, c.companion);
    }
    std::wstring picture, companion;
    BOOL omf = FALSE;
    EXPECT_EQ(harlen::DeriveVideoMediaPaths(L"/x/clip.avi", 1, &picture, &companion, &omf), E_INVALIDARG);
    EXPECT_EQ(harlen::DeriveVideoMediaPaths(L"/x.gen/clip", 1, &picture, &companion, &omf), E_INVALIDARG);
    EXPECT_EQ(harlen::DeriveVideoMediaPaths(L"/x/.clip.avi.node7.12.part", 1, &picture, &companion, &omf),
              E_INVALIDARG);
}

} // namespace
