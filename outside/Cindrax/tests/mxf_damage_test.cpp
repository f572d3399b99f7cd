// One damaged byte of an MXF file's essence element costs that element's edit
// unit alone: every byte of every picture and sound element's key and of its
// BER length's head, of OP1a files of several writers and kinds, damaged in
// turn, one copy each, read through the movie reader as the program reads it.
#include "movie_reader.h"
#include "mxf_frames.h"

#include <harlen/qt_decoder_wire.h>
#include <platform/processors.h>
#include <platform/user_messages.h>
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
}

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the reader makes of a file: its pictures' MD5s in the order shown, each
// sound track's samples, and whether every read succeeded.
struct Reading {
    bool opened = false;
    std::string why;
    std::vector<std::string> pictures;     // empty where a frame's read failed
    std::vector<std::vector<float>> sound; // of each track, its channels side by side
    std::vector<unsigned> channels;
    bool readsFailed = false;
};

std::string Md5Of(const std::uint8_t* bytes, std::size_t size)
{
    std::uint8_t sum[16];
    av_md5_sum(sum, bytes, size);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return std::string(hex, 32);
}

// The pictures of the copies read, by what their decodes take: a copy whose
// walk places the same frames over the same bytes, with the same description
// of its pictures, decodes to the same pictures, which are then decoded once.
class DecodedPictures {
public:
    // The key of a movie's pictures: empty where its frames are not read by their packets.
    static std::string KeyOf(const cindrax::MovieReader& movie, const cindrax::VideoInfo& video,
                             const std::string& bytes)
    {
        const cindrax::MxfFrames* frames = movie.FramesByPackets(0);
        if (!frames || bytes.empty())
            return {};
        std::ostringstream key;
        key << video.width << "x" << video.height << " " << video.frames << " " << video.fieldOrder << " " << video.rate
            << " " << video.aspect << " " << video.bitsPerComponent << "|";
        for (const cindrax::MxfFrames::Coded& coded : frames->coded) {
            key << coded.at << "," << coded.bytes << "," << coded.shown << "," << coded.key << ",";
            const bool inFile =
                coded.at >= 0 && coded.bytes >= 0 &&
                static_cast<std::uint64_t>(coded.at) + static_cast<std::uint64_t>(coded.bytes) <= bytes.size();
            key << (inFile ? std::hash<std::string_view>{}(std::string_view(bytes).substr(
                                 static_cast<std::size_t>(coded.at), static_cast<std::size_t>(coded.bytes)))
                           : 0)
                << ";";
        }
        key << "|";
        for (const std::size_t k : frames->codedOf)
            key << k << ",";
        return key.str();
    }
    bool Find(const std::string& key, std::vector<std::string>* pictures)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_decoded.find(key);
        if (key.empty() || found == m_decoded.end())
            return false;
        *pictures = found->second;
        return true;
    }
    void Keep(const std::string& key, const std::vector<std::string>& pictures)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!key.empty())
            m_decoded.emplace(key, pictures);
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::vector<std::string>> m_decoded;
};

// The movie at `path`, whose bytes are `bytes`: its pictures decoded unless
// `decoded` holds those of a copy whose decodes take the same.
Reading ReadMovie(const std::string& path, const std::string& bytes = {}, DecodedPictures* decoded = nullptr)
{
    Reading r;
    int readError = 0;
    std::unique_ptr<cindrax::MovieReader> movie = cindrax::MovieReader::Open(path, &readError, &r.why);
    if (!movie)
        return r;
    r.opened = true;
    cindrax::VideoInfo video;
    const bool hasVideo = movie->VideoTracks() > 0 && movie->Video(0, &video) && video.width > 0 && video.height > 0;
    const std::string key = hasVideo && decoded ? DecodedPictures::KeyOf(*movie, video, bytes) : std::string();
    if (hasVideo && decoded && decoded->Find(key, &r.pictures)) {
        // Decoded once already.
    } else if (hasVideo) {
        const std::size_t room =
            static_cast<std::size_t>(video.width) * static_cast<std::size_t>(video.height) * 8 + (1 << 20);
        std::vector<std::uint8_t> out(room);
        for (int n = 0; n < video.frames; ++n) {
            std::uint32_t format = 0, rowBytes = 0, width = 0, height = 0;
            // Line planes where the frame's codes fit them: no conversion to RGB.
            if (!movie->ReadFrame(0, n, out.data(), room, &format, &rowBytes, &width, &height,
                                  harlen::qt::kLinePlanes709)) {
                r.pictures.emplace_back();
                r.readsFailed = true;
                continue;
            }
            r.pictures.push_back(Md5Of(out.data(), static_cast<std::size_t>(rowBytes) * height));
        }
        if (decoded && !r.readsFailed)
            decoded->Keep(key, r.pictures);
    }
    for (int t = 0; t < movie->AudioTracks(); ++t) {
        cindrax::AudioInfo audio;
        if (!movie->Audio(t, &audio) || audio.channels == 0) {
            r.readsFailed = true;
            continue;
        }
        r.channels.push_back(audio.channels);
        std::vector<float>& samples = r.sound.emplace_back();
        constexpr std::uint32_t kBlock = 16384;
        std::vector<std::vector<float>> blocks(audio.channels, std::vector<float>(kBlock));
        std::vector<float*> planes;
        for (auto& block : blocks)
            planes.push_back(block.data());
        for (std::uint64_t at = 0; at < audio.samples;) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, audio.samples - at));
            const long got = movie->ReadSamples(t, at, count, planes.data());
            if (got <= 0) {
                r.readsFailed = true;
                break;
            }
            for (long i = 0; i < got; ++i)
                for (unsigned c = 0; c < audio.channels; ++c)
                    samples.push_back(blocks[c][static_cast<std::size_t>(i)]);
            at += static_cast<std::uint64_t>(got);
        }
    }
    return r;
}

// An essence element of the file: where its key starts, whether it is a
// picture's, and its edit unit (its content package, from 0).
struct ElementAt {
    std::size_t at = 0;
    bool picture = false;
    int unit = 0;
};

std::vector<ElementAt> EssenceElements(const std::string& file)
{
    static const std::string kHeader("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x02", 14);
    std::vector<ElementAt> elements;
    int pictures = 0;
    for (std::size_t at = file.find(kHeader); at != std::string::npos && at + 17 <= file.size();) {
        const auto* key = reinterpret_cast<const std::uint8_t*>(file.data() + at);
        std::uint64_t length = key[16];
        std::size_t head = 17;
        if (length & 0x80) {
            const unsigned bytes = length & 0x7F;
            if (bytes == 0 || bytes > 8 || at + 17 + bytes > file.size())
                break;
            length = 0;
            for (unsigned i = 0; i < bytes; ++i)
                length = length << 8 | key[17 + i];
            head += bytes;
        }
        const bool element = key[4] == 0x01 && key[5] == 0x02 &&
                             ((key[8] == 0x0D && key[9] == 0x01) || (key[8] == 0x0E && key[9] == 0x04)) &&
                             key[10] == 0x03 && key[11] == 0x01;
        const std::uint8_t item = key[12];
        const bool picture = item == 0x05 || item == 0x15 || item == 0x18;
        if (element && (picture || item == 0x06 || item == 0x16)) {
            elements.push_back({at, picture, picture ? pictures : std::max(pictures - 1, 0)});
            pictures += picture;
        }
        if (length > file.size() - at - head)
            break;
        at += head + static_cast<std::size_t>(length);
    }
    // A file of sound alone: each element is an edit unit of its own.
    if (pictures == 0)
        for (std::size_t e = 0; e < elements.size(); ++e)
            elements[e].unit = static_cast<int>(e);
    return elements;
}

// The words of one variant's read: the notes that name its file.
std::string WordsOf(const std::string& notes, const std::string& path)
{
    std::string words;
    std::istringstream lines(notes);
    for (std::string line; std::getline(lines, line);)
        if (line.find(path) != std::string::npos)
            words += line + "\n";
    return words;
}

// Where each output picture is the undamaged output's own or repeats its
// neighbour's: each run of one picture holds a frame of its own, its first (the
// frames after it show the picture before them) or, at the start, any.
std::string PicturesOutOfPlace(const std::vector<std::string>& got, const std::vector<std::string>& whole)
{
    if (got.size() != whole.size())
        return std::to_string(got.size()) + " pictures, where the undamaged file gives " + std::to_string(whole.size());
    for (std::size_t a = 0; a < got.size();) {
        std::size_t b = a;
        while (b + 1 < got.size() && got[b + 1] == got[a])
            ++b;
        bool anchored = false;
        for (std::size_t j = a; j <= b && !anchored; ++j)
            anchored = got[j] == whole[j] && (j == a || a == 0);
        if (got[a].empty() || !anchored)
            return "frames " + std::to_string(a) + " to " + std::to_string(b) +
                   " show a picture that is neither their own nor the one before them";
        a = b + 1;
    }
    return {};
}

// Where a track's samples differ from the undamaged file's outside the samples
// of edit unit `unit` (of `units`), or differ there other than by silence;
// `unit` -1 where none may differ.
std::string SoundOutOfPlace(const Reading& got, const Reading& whole, int unit, int units)
{
    if (got.sound.size() != whole.sound.size())
        return std::to_string(got.sound.size()) + " sound tracks, where the undamaged file gives " +
               std::to_string(whole.sound.size());
    int changed = 0;
    for (std::size_t t = 0; t < got.sound.size(); ++t) {
        const std::vector<float>& a = got.sound[t];
        const std::vector<float>& b = whole.sound[t];
        if (a.size() != b.size())
            return "sound track " + std::to_string(t) + " holds " + std::to_string(a.size()) + " samples, not " +
                   std::to_string(b.size());
        if (a == b)
            continue;
        ++changed;
        const std::size_t frames = b.size() / whole.channels[t];
        const double each = units > 0 ? static_cast<double>(frames) / units : 0;
        const auto lo = static_cast<std::size_t>(std::max(0.0, std::floor(unit * each) - 2));
        const auto hi = static_cast<std::size_t>(std::ceil((unit + 1) * each) + 2);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i])
                continue;
            const std::size_t frame = i / whole.channels[t];
            if (unit < 0 || frame < lo || frame >= hi || a[i] != 0)
                return "sound track " + std::to_string(t) + " differs at sample frame " + std::to_string(frame) +
                       (unit < 0 ? "" : ", outside the damaged edit unit's silence");
        }
    }
    if (changed > 1)
        return std::to_string(changed) + " sound tracks changed by one damaged element";
    return {};
}

// The notes of the reads made while it lives, which reach a file of their own
// in place of standard error.
class HeldNotes {
public:
    explicit HeldNotes(const fs::path& file)
        : m_file(file), m_fd(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600)),
          m_stderr(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        if (m_fd >= 0)
            dup2(m_fd, STDERR_FILENO);
        platform::SetUserMessageDescriptor(m_fd);
    }
    ~HeldNotes()
    {
        platform::SetUserMessageDescriptor(-1);
        std::fflush(stderr);
        if (m_stderr >= 0) {
            dup2(m_stderr, STDERR_FILENO);
            close(m_stderr);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    HeldNotes(const HeldNotes&) = delete;
    HeldNotes& operator=(const HeldNotes&) = delete;
    std::string Notes() const { return ReadAll(m_file); }

private:
    fs::path m_file;
    int m_fd;
    int m_stderr;
};

// One damaged byte of a copy: where it lies, of which element (or none, of a
// partition pack: no sound may change), and its edit unit.
struct Damage {
    std::size_t at = 0;
    bool picture = true;
    int unit = -1;
    std::string what;
    std::uint8_t flip = 0x20; // the bits flipped
};

// Each damaged copy of the seed `file` (`pictures` frames) read, one copy a
// damage, on two workers for each processor the test may run on, from two to
// four: every copy gives the undamaged file's count of pictures, each its own
// or a repeat of its neighbour's (the one before it, or at the start the one
// after it), every sample in place outside the damaged element's edit unit,
// whose sound is silent or its own; every read succeeds, none calls the file
// cut, and a copy whose output changed in any way names its damage.
void ExpectEachDamageCostsItsUnitAlone(const fs::path& source, int pictures,
                                       const std::function<std::vector<Damage>(const std::string&)>& damages)
{
    const std::string file = source.filename().string();
    SCOPED_TRACE(file);
    const auto started = std::chrono::steady_clock::now();
    const fs::path folder = tovaline_test::MakeTempFolder("mxf-damage");
    const std::string whole = ReadAll(source);
    ASSERT_FALSE(whole.empty());
    const fs::path wholePath = folder / file;
    WriteAll(wholePath, whole);
    const std::vector<ElementAt> elements = EssenceElements(whole);
    const int units = elements.empty() ? 0 : elements.back().unit + 1;
    if (pictures > 0)
        ASSERT_EQ(units, pictures);
    else
        ASSERT_GT(units, 0);
    DecodedPictures decoded;
    Reading undamaged;
    {
        HeldNotes held(folder / "whole-notes.txt");
        undamaged = ReadMovie(wholePath.string(), whole, &decoded);
        const std::string words = WordsOf(held.Notes(), wholePath.string());
        EXPECT_EQ(words.find("damaged"), std::string::npos) << words;
    }
    ASSERT_TRUE(undamaged.opened) << undamaged.why;
    ASSERT_FALSE(undamaged.readsFailed);
    ASSERT_EQ(undamaged.pictures.size(), static_cast<std::size_t>(pictures));
    const std::vector<Damage> variants = damages(whole);
    ASSERT_FALSE(variants.empty());
    std::vector<Reading> readings(variants.size());
    std::vector<std::string> paths(variants.size());
    std::string notes;
    {
        HeldNotes held(folder / "notes.txt");
        const unsigned workers = std::max(2u, std::min(4u, 2 * platform::ProcessorsWeMayRunOn()));
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (std::size_t v; (v = next++) < variants.size();) {
                    std::string bytes = whole;
                    bytes[variants[v].at] = static_cast<char>(bytes[variants[v].at] ^ variants[v].flip);
                    paths[v] = (folder / ("v" + std::to_string(v) + "-" + file)).string();
                    WriteAll(paths[v], bytes);
                    readings[v] = ReadMovie(paths[v], bytes, &decoded);
                    fs::remove(paths[v]);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        notes = held.Notes();
    }
    int failed = 0;
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const Damage& damage = variants[v];
        const Reading& r = readings[v];
        const std::string words = WordsOf(notes, paths[v]);
        std::string wrong;
        if (!r.opened)
            wrong = "not opened: " + r.why;
        else if (r.readsFailed)
            wrong = "a read failed";
        else if (std::string out = PicturesOutOfPlace(r.pictures, undamaged.pictures); !out.empty())
            wrong = out;
        else if (std::string sound = SoundOutOfPlace(r, undamaged, damage.picture ? -1 : damage.unit, units);
                 !sound.empty())
            wrong = sound;
        else if (words.find("is cut") != std::string::npos)
            wrong = "called cut";
        else if ((r.pictures != undamaged.pictures || r.sound != undamaged.sound) && words.empty())
            wrong = "its output changed, and nothing was said";
        if (wrong.empty())
            continue;
        // The first few of a seed in full; the count of all.
        if (++failed <= 6)
            ADD_FAILURE() << damage.what << " (byte " << damage.at << ", edit unit " << damage.unit
                          << ") damaged: " << wrong << "\n"
                          << words;
    }
    EXPECT_EQ(failed, 0) << "of " << variants.size() << " copies";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %zu copies read in %.1f s\n", file.c_str(), variants.size(), seconds);
}

// Every byte of every picture and sound element's key, then its BER length's head.
std::vector<Damage> KeysAndLengthHeads(const std::string& file)
{
    std::vector<Damage> damages;
    for (const ElementAt& element : EssenceElements(file))
        for (std::size_t byte = 0; byte <= 16; ++byte)
            damages.push_back({element.at + byte, element.picture, element.unit,
                               std::string(element.picture ? "a picture" : "a sound") + " element's " +
                                   (byte < 16 ? "key, byte " + std::to_string(byte) : std::string("BER head"))});
    return damages;
}

struct Seed {
    const char* file;
    int pictures; // the frames the undamaged file gives; 0 where it holds sound alone
};

const Seed kSeeds[] = {
    {"mxf-ffmpeg-mpeg2-op1a-176x144-15f.mxf", 15},
    {"mxf-raw2bmx-dv25-op1a-ntsc-10f.mxf", 10},
    {"mxf-raw2bmx-mpeg2lg-op1a-576i-12f.mxf", 12},
    {"mxf-raw2bmx-avci100-1080i-op1a-4f.mxf", 4},
    {"mxf-raw2bmx-dv50-576i-op1a-6f.mxf", 6},
    {"mxf-raw2bmx-dv100-1080i-op1a-4f.mxf", 4},
    {"mxf-raw2bmx-mpeg2lg-576i-op1a-partition-per-12-25f.mxf", 25},
    {"mxf-raw2bmx-rdd9-mpeg2-422p-hl-1080i-12f.mxf", 12},
    {"mxf-gstreamer-h264-op1a-176x144-10f.mxf", 10},
    {"mxf-raw2bmx-d10-imx50-625i-4ch24-6f.mxf", 6},
    {"mxf-raw2bmx-sound-only-op1a-frame-wrapped-1s.mxf", 0},
    {"mxf-raw2bmx-sound-only-op1a-clip-wrapped-1s.mxf", 0},
    {"mxf-gstreamer-sound-only-op1a-400ms.mxf", 0},
};

class MxfDamageSweep : public testing::TestWithParam<Seed> {};

// Every byte of every picture and sound element's key and its BER length's
// head byte, xor 0x20, one copy of the file each: whatever the element's
// place (a reference picture, the first, a later group's first, a B-picture,
// a sound), it costs its edit unit alone.
TEST_P(MxfDamageSweep, EachDamagedKeyOrLengthHeadOfAnEssenceElementCostsItsEditUnitAlone)
{
    ExpectEachDamageCostsItsUnitAlone(fs::path(TOVALINE_TEST_DATA) / GetParam().file, GetParam().pictures,
                                      KeysAndLengthHeads);
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, MxfDamageSweep, testing::ValuesIn(kSeeds),
                         [](const testing::TestParamInfo<Seed>& info) {
                             std::string name;
                             for (const char* c = info.param.file; *c && std::strcmp(c, ".mxf") != 0; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// FFmpeg's AVC-Intra 100 in OP1a, made here: walked by its edit units as the
// other writers' files are, every byte of every element's key and BER length
// head costs its edit unit alone.
TEST(MxfDamage, FfmpegsAvcIntraIsWalkedByItsEditUnits)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    const fs::path folder = tovaline_test::MakeTempFolder("mxf-avc-intra");
    const fs::path made = folder / "mxf-ffmpeg-avci100-1080i-op1a-4f.mxf";
    int status = 0;
    const std::string words = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
        "anoisesrc=r=48000:a=0.3:seed=5 -t 0.16 -pix_fmt yuv422p10le -c:v libx264 -avcintra-class 100 -flags "
        "+ildct+ilme -x264opts interlaced=1:tff=1 -c:a pcm_s16le -ac 1 -f mxf " +
            tovaline_test::media::Quoted(made.string()) + " 2>&1",
        &status);
    if (status != 0 && words.find("libx264") != std::string::npos)
        GTEST_SKIP() << "FFmpeg has no AVC encoder: " << words;
    ASSERT_EQ(status, 0) << words;
    ExpectEachDamageCostsItsUnitAlone(made, 4, KeysAndLengthHeads);
}

// The first byte of each B-picture's start code, which no decoder then reads:
// its frame keeps its place and shows the picture before it.
TEST(MxfDamage, ABPictureWhoseStartCodeIsDamagedShowsThePictureBeforeIt)
{
    for (const Seed& seed : {kSeeds[0], kSeeds[2], kSeeds[6], kSeeds[7]})
        ExpectEachDamageCostsItsUnitAlone(
            fs::path(TOVALINE_TEST_DATA) / seed.file, seed.pictures, [](const std::string& file) {
                std::vector<Damage> damages;
                for (const ElementAt& element : EssenceElements(file)) {
                    const std::size_t value =
                        element.at + 17 + (static_cast<unsigned char>(file[element.at + 16]) & 0x7F);
                    const std::size_t header = file.find(std::string("\0\0\1\0", 4), value);
                    constexpr int kBPicture = 3;
                    if (element.picture && header == value && header + 6 < file.size() &&
                        (static_cast<unsigned char>(file[header + 5]) >> 3 & 7) == kBPicture)
                        damages.push_back({value, true, element.unit, "a B-picture's start code"});
                }
                return damages;
            });
}

// Each byte of the edit unit byte count of an index table of edit units of one
// size (raw2bmx's DV and AVC-Intra): the index is set aside for the content
// packages, named, and every picture and sample keeps its place.
TEST(MxfDamage, AnIndexWhoseEditUnitByteCountIsDamagedIsSetAsideForThePackages)
{
    for (const Seed& seed : {kSeeds[1], kSeeds[3], kSeeds[4], kSeeds[5]})
        ExpectEachDamageCostsItsUnitAlone(
            fs::path(TOVALINE_TEST_DATA) / seed.file, seed.pictures, [](const std::string& file) {
                static const std::string kIndex("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10", 14);
                static const std::string kUnitBytes("\x3F\x05\x00\x04", 4);
                std::vector<Damage> damages;
                for (std::size_t at = file.find(kIndex); at != std::string::npos; at = file.find(kIndex, at + 1)) {
                    const std::size_t tag = file.find(kUnitBytes, at);
                    if (tag == std::string::npos || tag > at + 1024 ||
                        file.compare(tag + 4, 4, std::string(4, '\0')) == 0)
                        continue;
                    for (std::size_t byte = 0; byte < 4; ++byte)
                        damages.push_back({tag + 4 + byte, true, -1,
                                           "the index's edit unit byte count, byte " + std::to_string(byte)});
                }
                return damages;
            });
}

// Every byte of each body partition pack's key and BER length's head: the
// pack is passed over, and every picture and sample keeps its place.
TEST(MxfDamage, ABodyPartitionPackWhoseKeyOrLengthHeadIsDamagedIsPassedOver)
{
    ExpectEachDamageCostsItsUnitAlone(
        fs::path(TOVALINE_TEST_DATA) / kSeeds[6].file, kSeeds[6].pictures, [](const std::string& file) {
            static const std::string kBody("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x03", 14);
            std::vector<Damage> damages;
            for (std::size_t at = file.find(kBody); at != std::string::npos; at = file.find(kBody, at + 1))
                for (std::size_t byte = 0; byte <= 16; ++byte)
                    damages.push_back({at + byte, true, -1, "a body partition pack's byte " + std::to_string(byte)});
            EXPECT_EQ(damages.size(), 4u * 17);
            return damages;
        });
}

// The big-endian 32-bit value at `from` of `file`.
std::size_t Big32(const std::string& file, std::size_t from)
{
    return static_cast<std::size_t>(static_cast<unsigned char>(file[from])) << 24 |
           static_cast<std::size_t>(static_cast<unsigned char>(file[from + 1])) << 16 |
           static_cast<std::size_t>(static_cast<unsigned char>(file[from + 2])) << 8 |
           static_cast<unsigned char>(file[from + 3]);
}

// The places of the fields of each index table segment that holds entries: its
// start position's, its duration's and its entry array's count and entry
// size's last bytes, and its first, second and last entries' stream offsets' last bytes.
std::vector<Damage> IndexEntryFields(const std::string& file)
{
    static const std::string kIndex("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10", 14);
    std::vector<Damage> damages;
    for (std::size_t at = file.find(kIndex); at != std::string::npos; at = file.find(kIndex, at + 1)) {
        const auto tagOf = [&](const char* tag) {
            const std::size_t found = file.find(std::string(tag, 2), at + 20);
            return found != std::string::npos && found < at + 400 ? found + 4 : std::string::npos;
        };
        const std::size_t start = tagOf("\x3F\x0C"), duration = tagOf("\x3F\x0D"), entries = tagOf("\x3F\x0A");
        if (start == std::string::npos || duration == std::string::npos || entries == std::string::npos)
            continue;
        const std::size_t count = Big32(file, entries), each = Big32(file, entries + 4);
        damages.push_back({start + 7, true, -1, "the index start position"});
        damages.push_back({duration + 7, true, -1, "the index duration"});
        damages.push_back({entries + 3, true, -1, "the index entry count"});
        damages.push_back({entries + 7, true, -1, "the index entry size"});
        for (const std::size_t e : {std::size_t{0}, std::size_t{1}, count - 1})
            damages.push_back({entries + 8 + e * each + 3 + 7, true, -1,
                               "the stream offset of index entry " + std::to_string(e)});
    }
    return damages;
}

// Of the seed, each of the index damages `fields` gives named by the walk as an
// index it sets aside, none as made, and each costs its unit alone.
void ExpectEachIndexDamageSetAside(const Seed& seed, std::vector<Damage> (*fields)(const std::string&),
                                   std::size_t least)
{
    const std::string whole = ReadAll(fs::path(TOVALINE_TEST_DATA) / seed.file);
    const std::vector<ElementAt> elements = EssenceElements(whole);
    ASSERT_FALSE(elements.empty()) << seed.file;
    const auto first = std::find_if(elements.begin(), elements.end(), [](const ElementAt& e) { return e.picture; });
    ASSERT_NE(first, elements.end()) << seed.file;
    const cindrax::MxfFrameOrder order = std::string(seed.file).find("h264") != std::string::npos
                                             ? cindrax::MxfFrameOrder::Avc
                                             : cindrax::MxfFrameOrder::Mpeg12;
    const fs::path folder = tovaline_test::MakeTempFolder("mxf-index");
    const auto indexWords = [&](const std::string& bytes) {
        const fs::path path = folder / seed.file;
        WriteAll(path, bytes);
        cindrax::MxfFrames frames;
        EXPECT_TRUE(cindrax::ReadMxfFrames(path.string(), static_cast<std::int64_t>(first->at), order, &frames));
        std::string words;
        for (const std::string& damage : frames.damage)
            if (damage.find("index table segment") != std::string::npos)
                words += damage + "\n";
        return words;
    };
    EXPECT_EQ(indexWords(whole), "") << seed.file << " as made";
    const std::vector<Damage> damages = fields(whole);
    ASSERT_GE(damages.size(), least) << seed.file;
    for (const Damage& damage : damages) {
        std::string bytes = whole;
        bytes[damage.at] = static_cast<char>(bytes[damage.at] ^ damage.flip);
        EXPECT_NE(indexWords(bytes), "") << seed.file << ": " << damage.what << " (byte " << damage.at << ")";
    }
    ExpectEachDamageCostsItsUnitAlone(fs::path(TOVALINE_TEST_DATA) / seed.file, seed.pictures, fields);
}

// Each of those fields damaged, of long-GOP MPEG-2 with B-pictures (FFmpeg's,
// raw2bmx's with system items and without, and with a partition each 12
// frames) and GStreamer's AVC: the index is held to the content packages the
// walk finds and set aside for them, named, and every picture and sample keeps its place.
TEST(MxfDamage, AnIndexWhoseEntriesOrDurationTheContentPackagesDoNotBearOutIsSetAsideForThem)
{
    for (const Seed& seed : {kSeeds[0], kSeeds[2], kSeeds[6], kSeeds[7], kSeeds[8]})
        ExpectEachIndexDamageSetAside(seed, IndexEntryFields, 7);
}

// An index table segment's duration far past the edit units its entries give
// (FFmpeg's demuxer lays out a table of that many) is read as the entries give
// it: every picture and sample is read as the undamaged file gives it, named.
TEST(MxfDamage, AnIndexDurationPastItsEntriesIsReadAsTheyGiveIt)
{
    for (const Seed& seed : {kSeeds[0], kSeeds[2], kSeeds[8]}) {
        SCOPED_TRACE(seed.file);
        const std::string whole = ReadAll(fs::path(TOVALINE_TEST_DATA) / seed.file);
        const fs::path folder = tovaline_test::MakeTempFolder("mxf-index-duration");
        const fs::path wholePath = folder / ("whole-" + std::string(seed.file));
        WriteAll(wholePath, whole);
        const Reading undamaged = ReadMovie(wholePath.string(), whole);
        ASSERT_EQ(undamaged.pictures.size(), static_cast<std::size_t>(seed.pictures));
        std::string bytes = whole;
        static const std::string kIndex("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10", 14);
        const std::size_t duration = bytes.find(std::string("\x3F\x0D\x00\x08", 4), bytes.find(kIndex));
        ASSERT_NE(duration, std::string::npos);
        // Some 2^20 edit units more.
        bytes[duration + 4 + 5] = '\x10';
        const fs::path path = folder / seed.file;
        WriteAll(path, bytes);
        HeldNotes held(folder / "notes.txt");
        const Reading r = ReadMovie(path.string(), bytes);
        EXPECT_EQ(r.pictures, undamaged.pictures);
        EXPECT_EQ(r.sound, undamaged.sound);
        EXPECT_NE(WordsOf(held.Notes(), path.string()).find("gives a duration of 10485"), std::string::npos)
            << WordsOf(held.Notes(), path.string());
    }
}

// The first system item's BER length run some two million bytes past the
// file's end (FFmpeg's and raw2bmx's D-10 OP1a), so that FFmpeg's demuxer
// finds no packet after it: the walk finds the first picture itself, and
// every picture and sample keeps its place.
TEST(MxfDamage, AFirstSystemItemWhoseLengthRunsPastTheFilesEndCostsNoPictureOrSample)
{
    for (const Seed& seed : {kSeeds[0], kSeeds[9]})
        ExpectEachDamageCostsItsUnitAlone(
            fs::path(TOVALINE_TEST_DATA) / seed.file, seed.pictures, [](const std::string& file) {
                static const std::string kSystemItem("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x03\x01\x04\x01\x01",
                                                     15);
                const std::size_t at = file.find(kSystemItem);
                std::vector<Damage> damages;
                if (at != std::string::npos && at + 20 <= file.size() &&
                    static_cast<unsigned char>(file[at + 16]) == 0x83)
                    damages.push_back({at + 17, true, -1, "the first system item's BER length"});
                return damages;
            });
}

// The temporal offset, key-frame offset and flags of each index table
// segment's first and second entries, a bit of each flipped that makes it
// name an edit unit the file does not hold (or, of the flags, makes a unit
// whose key frame lies elsewhere one a decode may start at).
std::vector<Damage> IndexEntryOffsetsAndFlags(const std::string& file)
{
    static const std::string kIndex("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10", 14);
    std::vector<Damage> damages;
    for (std::size_t at = file.find(kIndex); at != std::string::npos; at = file.find(kIndex, at + 1)) {
        const std::size_t entries = file.find(std::string("\x3F\x0A", 2), at + 20);
        if (entries == std::string::npos || entries > at + 400)
            continue;
        const std::size_t count = Big32(file, entries + 4), each = Big32(file, entries + 8);
        for (std::size_t e = 0; e < std::min<std::size_t>(count, 2); ++e) {
            const std::size_t entry = entries + 12 + e * each;
            const std::string of = " of index entry " + std::to_string(e);
            damages.push_back({entry, true, -1, "the temporal offset" + of, 0x20});
            damages.push_back({entry + 1, true, -1, "the key-frame offset" + of, 0x20});
            if (file[entry + 1] != 0)
                damages.push_back({entry + 2, true, -1, "the flags" + of, 0x80});
        }
    }
    return damages;
}

// Each of those damaged, of long-GOP MPEG-2 with B-pictures (FFmpeg's, and
// raw2bmx's with a partition each 12 frames) and GStreamer's AVC, whose
// key-frame offsets count on from the key frame: the index is set aside for
// the content packages, named, and every picture and sample keeps its place.
TEST(MxfDamage, AnIndexEntryWhoseOffsetsOrFlagsNameNoEditUnitOfTheFileIsSetAsideForThePackages)
{
    for (const Seed& seed : {kSeeds[0], kSeeds[6], kSeeds[8]})
        ExpectEachIndexDamageSetAside(seed, IndexEntryOffsetsAndFlags, 5);
}

// A byte of each partition pack's header and index byte counts, which moves
// each some two million bytes from where the packets after the pack end.
std::vector<Damage> PartitionByteCounts(const std::string& file)
{
    static const std::string kPartition("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13);
    std::vector<Damage> damages;
    for (std::size_t at = file.find(kPartition); at != std::string::npos && at + 17 <= file.size();
         at = file.find(kPartition, at + 1)) {
        const unsigned char kind = static_cast<unsigned char>(file[at + 13]);
        const unsigned char head = static_cast<unsigned char>(file[at + 16]);
        const std::size_t value = at + 17 + (head & 0x80 ? head & 0x7F : 0);
        if (kind < 0x02 || kind > 0x04 || value + 48 > file.size())
            continue;
        damages.push_back({value + 32 + 5, true, -1, "the HeaderByteCount of the pack at byte " + std::to_string(at)});
        damages.push_back({value + 40 + 5, true, -1, "the IndexByteCount of the pack at byte " + std::to_string(at)});
    }
    return damages;
}

// Those counts damaged, of each partition of FFmpeg's, raw2bmx's (D-10, and
// long GOP with a partition each 12 frames) and GStreamer's OP1a: the walks
// pass over the packets as they lie, so each count the packets after its pack
// do not bear out is named, and every picture and sample keeps its place.
TEST(MxfDamage, APartitionPacksByteCountsThePacketsAfterItDoNotBearOutAreNamed)
{
    for (const Seed& seed : {kSeeds[0], kSeeds[6], kSeeds[8], kSeeds[9]}) {
        const std::string whole = ReadAll(fs::path(TOVALINE_TEST_DATA) / seed.file);
        const fs::path folder = tovaline_test::MakeTempFolder("mxf-partition-counts");
        const auto countWords = [&](const std::string& bytes) {
            const fs::path path = folder / seed.file;
            WriteAll(path, bytes);
            std::vector<std::string> words;
            cindrax::MxfIndexEntryMends(path.string(), &words);
            std::string said;
            for (const std::string& word : words)
                if (word.find("the partition pack at byte") != std::string::npos)
                    said += word + "\n";
            return said;
        };
        EXPECT_EQ(countWords(whole), "") << seed.file << " as made";
        const std::vector<Damage> damages = PartitionByteCounts(whole);
        ASSERT_GE(damages.size(), 4u) << seed.file;
        for (const Damage& damage : damages) {
            std::string bytes = whole;
            bytes[damage.at] = static_cast<char>(bytes[damage.at] ^ damage.flip);
            EXPECT_NE(countWords(bytes), "") << seed.file << ": " << damage.what;
        }
        ExpectEachDamageCostsItsUnitAlone(fs::path(TOVALINE_TEST_DATA) / seed.file, seed.pictures, PartitionByteCounts);
    }
}

// Where the value of the container duration of each descriptor of the kinds
// `kinds` (the 15th byte of its key) of a file's metadata lies; none where it gives none.
std::vector<std::size_t> ContainerDurationsOf(const std::string& file, const std::vector<unsigned char>& kinds)
{
    static const std::string kSet("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x01\x01\x01\x01", 14);
    std::vector<std::size_t> found;
    for (std::size_t at = file.find(kSet); at != std::string::npos && at + 20 < file.size();
         at = file.find(kSet, at + 1)) {
        const auto kind = static_cast<unsigned char>(file[at + 14]);
        const auto ber = static_cast<unsigned char>(file[at + 16]);
        std::size_t length = ber, value = at + 17;
        if (ber & 0x80) {
            length = 0;
            for (std::size_t b = 0; b < (ber & 0x7Fu); ++b)
                length = length << 8 | static_cast<unsigned char>(file[at + 17 + b]);
            value = at + 17 + (ber & 0x7Fu);
        }
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end() || value + length > file.size())
            continue;
        for (std::size_t i = value; i + 4 <= value + length;) {
            const unsigned tag = static_cast<unsigned char>(file[i]) << 8 | static_cast<unsigned char>(file[i + 1]);
            const std::size_t bytes = static_cast<std::size_t>(static_cast<unsigned char>(file[i + 2])) << 8 |
                                      static_cast<unsigned char>(file[i + 3]);
            if (tag == 0x3002 && bytes == 8)
                found.push_back(i + 4);
            i += 4 + bytes;
        }
    }
    return found;
}

// Where the value of the container duration of each picture descriptor (CDCI,
// RGBA or MPEG) of a file's metadata lies; none where it gives none.
std::vector<std::size_t> PictureContainerDurations(const std::string& file)
{
    return ContainerDurationsOf(file, {0x28, 0x29, 0x51});
}

// A picture descriptor's container duration short of the content packages the
// file holds (raw2bmx's, of each kind; FFmpeg's demuxer takes the stream's
// duration from it) is not believed over them: every picture is read, named.
TEST(MxfDamage, APictureDescriptorsContainerDurationShortOfThePackagesIsNotBelievedOverThem)
{
    for (const Seed& seed : {kSeeds[1], kSeeds[2], kSeeds[3], kSeeds[7], kSeeds[9]}) {
        SCOPED_TRACE(seed.file);
        const std::string whole = ReadAll(fs::path(TOVALINE_TEST_DATA) / seed.file);
        const std::vector<std::size_t> durations = PictureContainerDurations(whole);
        ASSERT_FALSE(durations.empty());
        const fs::path folder = tovaline_test::MakeTempFolder("mxf-container-duration");
        const fs::path wholePath = folder / ("whole-" + std::string(seed.file));
        WriteAll(wholePath, whole);
        const Reading undamaged = ReadMovie(wholePath.string(), whole);
        ASSERT_EQ(undamaged.pictures.size(), static_cast<std::size_t>(seed.pictures));
        for (const std::size_t units : {std::size_t{1}, static_cast<std::size_t>(seed.pictures / 2)}) {
            std::string bytes = whole;
            for (const std::size_t at : durations)
                for (std::size_t b = 0; b < 8; ++b)
                    bytes[at + b] = static_cast<char>(b == 7 ? units : 0);
            const fs::path path = folder / (std::to_string(units) + "-" + seed.file);
            WriteAll(path, bytes);
            HeldNotes held(folder / (std::to_string(units) + "-notes.txt"));
            const Reading r = ReadMovie(path.string(), bytes);
            EXPECT_EQ(r.pictures, undamaged.pictures) << "a container duration of " << units;
            EXPECT_EQ(r.sound, undamaged.sound) << "a container duration of " << units;
            EXPECT_NE(WordsOf(held.Notes(), path.string()).find("container a duration of"), std::string::npos);
        }
    }
}

// A sound descriptor's container duration (Broadcast Wave or AES3) short of
// the sound elements beside the pictures (raw2bmx's, of each kind; FFmpeg's
// demuxer takes the sound's duration from it) is not believed over them:
// every sample is read, named.
TEST(MxfDamage, ASoundDescriptorsContainerDurationShortOfItsElementsIsNotBelievedOverThem)
{
    DecodedPictures decoded;
    for (const Seed& seed : {kSeeds[1], kSeeds[2], kSeeds[3], kSeeds[7], kSeeds[9]}) {
        SCOPED_TRACE(seed.file);
        const std::string whole = ReadAll(fs::path(TOVALINE_TEST_DATA) / seed.file);
        const std::vector<std::size_t> durations = ContainerDurationsOf(whole, {0x42, 0x47, 0x48});
        ASSERT_FALSE(durations.empty());
        const fs::path folder = tovaline_test::MakeTempFolder("mxf-sound-container-duration");
        const fs::path wholePath = folder / ("whole-" + std::string(seed.file));
        WriteAll(wholePath, whole);
        const Reading undamaged = ReadMovie(wholePath.string(), whole, &decoded);
        ASSERT_EQ(undamaged.pictures.size(), static_cast<std::size_t>(seed.pictures));
        ASSERT_FALSE(undamaged.sound.empty());
        for (const std::size_t units : {std::size_t{1}, static_cast<std::size_t>(seed.pictures / 2)}) {
            std::string bytes = whole;
            for (const std::size_t at : durations)
                for (std::size_t b = 0; b < 8; ++b)
                    bytes[at + b] = static_cast<char>(b == 7 ? units : 0);
            const fs::path path = folder / (std::to_string(units) + "-" + seed.file);
            WriteAll(path, bytes);
            HeldNotes held(folder / (std::to_string(units) + "-notes.txt"));
            const Reading r = ReadMovie(path.string(), bytes, &decoded);
            EXPECT_EQ(r.pictures, undamaged.pictures) << "a container duration of " << units;
            ASSERT_EQ(r.sound.size(), undamaged.sound.size()) << "a container duration of " << units;
            for (std::size_t t = 0; t < r.sound.size(); ++t) {
                EXPECT_EQ(r.sound[t].size(), undamaged.sound[t].size()) << "track " << t << ", " << units;
                EXPECT_TRUE(r.sound[t] == undamaged.sound[t]) << "track " << t << ", " << units;
            }
            EXPECT_NE(WordsOf(held.Notes(), path.string())
                          .find("the sound descriptor of sound track 1 gives its essence container a duration of"),
                      std::string::npos);
        }
    }
}

} // namespace
