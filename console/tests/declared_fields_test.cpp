// Every field a reader takes a count, size or length from, set in turn to
// values a tool's bug, a cut copy or one damaged byte leave, and every key with
// one bit flipped: each variant goes through the scan's report and through the
// console's run, under limits on memory, file size and time. The movie, sound
// and still readers' fields come from what a recorded read of each seed file
// took through the accessor that names them (platform/declared_field.h), so a
// field a reader starts to believe joins the sweep of itself; the list beside
// each movie reader (declared_fields.tsv in its folder) holds the keys, and the
// fields FFmpeg's demuxer alone takes, which no recording of ours sees, and an
// MXF file's fields that its readers do not yet take through the accessor. A still's picture is held to the one its
// undamaged file gives, and that one to another reader's decode of it.
#include "console_fixture.h"

#include <platform/byte_fields.h>
#include <platform/processors.h>
#include <tovaline_testing/media_decode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace console_test {
namespace {

using tovaline_test::media::Quoted;
using tovaline_test::media::RunProgram;
using Bytes = std::vector<std::uint8_t>;

// One small file of a container, made by another tool, and the list of its reader's fields.
struct Container {
    const char* name;  // as the field lists name it
    const char* file;  // the file's name, whose extension the scan reads it by
    const char* make;  // the command that writes it: "{out}" its path (appended where it names none)
    const char* list;  // the reader's field list, under the source tree; none for a second writer's file
    bool bigEndian;
    bool klv = false; // an MXF file, whose list names KLV packets rather than chunks
    bool boxes = false; // a QuickTime or MP4 movie, whose list names boxes by their path
    bool ps = false;    // an MPEG program stream, whose list names packets by their start codes
    const char* writer = "FFmpeg";
    // The fields come from a recorded read of the file (the list holding the
    // keys, FFmpeg's own fields and an MXF file's not yet recorded).
    bool Recorded() const { return true; }
};

// The elementary streams a program stream's writers join: MPEG-2 pictures and MPEG-1 layer II sound.
#define TOVALINE_PS_ELEMENTS                                                                                         \
    "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 0.6 -c:v mpeg2video -g 6 -f mpeg2video " \
    "{out}.m2v && ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000 -t 0.6 -c:a mp2 -f mp2 {out}.mp2 && "
// GStreamer's pictures (JPEG) and sound (16-bit mono) of ten frames, into the muxer named m.
#define TOVALINE_GST_SOURCES                                                                                          \
    "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! jpegenc ! "  \
    "queue ! m. audiotestsrc num-buffers=10 samplesperbuffer=1920 ! "                                              \
    "audio/x-raw,format=S16LE,rate=48000,channels=1 ! queue ! m. "

const Container kContainers[] = {
    {"avi", "clip.avi",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 "
     "-c:v mjpeg -c:a pcm_s16le",
     "parsers/src/avi/declared_fields.tsv", false},
    {"avi", "clip.avi", TOVALINE_GST_SOURCES "avimux name=m ! filesink location={out}", nullptr, false, false, false,
     false, "GStreamer"},
    // Pictures with B-frames, whose chunks lie in the order they are decoded.
    {"avi", "clip.avi",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 "
     "-c:v libx264 -bf 2 -g 12 -c:a pcm_s16le -f avi",
     nullptr, false},
    {"wav", "clip.wav",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=0.4 -c:a pcm_s24le -write_bext 1 -metadata "
     "time_reference=172800000",
     "parsers/src/audio/declared_fields.tsv", false},
    {"wav", "clip.wav", "sox -n -r 48000 -b 24 -c 1 -t wav {out} synth 0.4 sine 440", nullptr, false, false, false,
     false, "sox"},
    // A format chunk of 16 bytes, and a LIST chunk after the samples.
    {"wav", "clip.wav",
     "gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=1920 ! "
     "audio/x-raw,format=S16LE,rate=48000,channels=2 ! wavenc ! filesink location={out}",
     nullptr, false, false, false, false, "GStreamer"},
    {"aiff", "clip.aif", "sox -n -r 48000 -b 16 -c 2 -t aiff {out} synth 0.4 sine 440",
     "parsers/src/audio/declared_fields.tsv", true, false, false, false, "sox"},
    {"aiff", "clip.aif", "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=0.4 -ac 2 -f aiff", nullptr,
     true},
    {"mxf", "clip.mxf",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.6 "
     "-c:v mpeg2video -g 6 -c:a pcm_s16le -f mxf",
     "parsers/src/video/declared_fields.tsv", true, true},
    {"mxf-atom", "clip.mxf",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=256x144:rate=25 -t 0.6 -c:v dnxhd -profile:v dnxhr_lb "
     "-pix_fmt yuv422p -f mxf_opatom",
     "parsers/src/video/declared_fields.tsv", true, true},
    // raw2bmx's, of an editing system's OP-Atom set: no Debian package holds bmx, so its file is the tests'.
    {"mxf-atom-sound", "clip.mxf", "cp " TOVALINE_TEST_DATA "/opatom-raw2bmx-dv25/CLIP_a1.mxf",
     "parsers/src/video/declared_fields.tsv", true, true, false, false, "raw2bmx"},
    // raw2bmx's OP1a: D-10 pictures with AES3 sound, and sound alone; their fields the recording's.
    {"mxf-d10", "clip.mxf", "cp " TOVALINE_TEST_DATA "/mxf-raw2bmx-kinds/mxf-raw2bmx-d10-imx50-625i-4ch24-6f.mxf",
     nullptr, true, true, false, false, "raw2bmx"},
    {"mxf-sound", "clip.mxf",
     "cp " TOVALINE_TEST_DATA "/mxf-raw2bmx-kinds/mxf-raw2bmx-sound-only-op1a-frame-wrapped-1s.mxf", nullptr, true,
     true, false, false, "raw2bmx"},
    // OP1a of AVC: raw2bmx's AVC-Intra 100 of four frames (the reader's tests' file), FFmpeg's AVC-Intra 50
    // of two frames, and GStreamer's groups of five pictures, whose essence lies in a body partition of its own.
    {"mxf-avc", "clip.mxf",
     "cp " TOVALINE_SOURCE_ROOT "/outside/Cindrax/tests/data/mxf-raw2bmx-avci100-1080i-op1a-4f.mxf", nullptr, true,
     true, false, false, "raw2bmx"},
    {"mxf-avc", "clip.mxf",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.08 "
     "-pix_fmt yuv420p10le -c:v libx264 -avcintra-class 50 -c:a pcm_s24le -f mxf",
     nullptr, true, true},
    {"mxf", "clip.mxf",
     "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! x264enc "
     "key-int-max=5 ! queue ! mxfmux name=m ! filesink location={out} audiotestsrc num-buffers=10 "
     "samplesperbuffer=1920 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! queue ! m.",
     nullptr, true, true, false, false, "GStreamer"},
    // And its pictures alone, whose file holds no sound track beside them.
    {"mxf", "clip.mxf",
     "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=320,height=240,framerate=25/1 ! x264enc "
     "key-int-max=5 ! mxfmux ! filesink location={out}",
     nullptr, true, true, false, false, "GStreamer"},
    {"mov", "clip.mov",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 "
     "-c:v prores_ks -profile:v 0 -c:a pcm_s16le -timecode 01:00:00:00 -f mov",
     "outside/Cindrax/src/declared_fields.tsv", true, false, true},
    {"mov", "clip.mov", TOVALINE_GST_SOURCES "qtmux name=m ! filesink location={out}", nullptr, true, false, true,
     false, "GStreamer"},
    {"mp4", "clip.mp4",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 "
     "-c:v libx264 -g 5 -bf 2 -c:a aac -movflags +faststart -f mp4",
     "outside/Cindrax/src/declared_fields.tsv", true, false, true},
    {"mp4", "clip.mp4",
     "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
     "x264enc key-int-max=5 bframes=2 ! queue ! mp4mux name=m faststart=true ! filesink location={out} "
     "audiotestsrc num-buffers=10 samplesperbuffer=1920 ! audio/x-raw,rate=48000,channels=1 ! voaacenc ! queue ! m.",
     nullptr, true, false, true, false, "GStreamer"},
    // MP3 sound, whose frames' own headers give their sizes.
    {"mp4-mp3", "clip.mp4",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 "
     "-c:v libx264 -g 5 -c:a libmp3lame -f mp4",
     "outside/Cindrax/src/declared_fields.tsv", true, false, true},
    // Fragmented MP4s, whose samples their fragments' runs place: a fragment at each key frame, and one each 0.2 s.
    {"mp4-fragmented", "clip.mp4",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=f=440:r=48000 -t 1 "
     "-c:v libx264 -g 5 -bf 2 -c:a aac -movflags frag_keyframe+empty_moov+default_base_moof -f mp4",
     "outside/Cindrax/src/declared_fields.tsv", true, false, true},
    {"mp4-fragmented", "clip.mp4",
     "gst-launch-1.0 -q videotestsrc num-buffers=25 ! video/x-raw,width=176,height=144,framerate=25/1 ! "
     "x264enc key-int-max=5 bframes=2 ! queue ! mp4mux name=m fragment-duration=200 ! filesink location={out} "
     "audiotestsrc num-buffers=25 samplesperbuffer=1920 ! audio/x-raw,rate=48000,channels=1 ! voaacenc ! queue ! m.",
     nullptr, true, false, true, false, "GStreamer"},
    {"ps", "clip.mpg",
     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.6 "
     "-c:v mpeg2video -g 6 -c:a mp2 -f vob",
     "outside/Cindrax/src/declared_fields_ps.tsv", true, false, false, true},
    {"ps", "clip.mpg", TOVALINE_PS_ELEMENTS "mplex -v 0 -f 8 -o {out} {out}.m2v {out}.mp2", nullptr, true, false,
     false, true, "mplex"},
    {"ps", "clip.mpg",
     "gst-launch-1.0 -q videotestsrc num-buffers=15 ! video/x-raw,width=64,height=48,framerate=25/1 ! mpeg2enc "
     "format=3 ! queue ! mpegpsmux name=m ! filesink location={out} audiotestsrc num-buffers=15 "
     "samplesperbuffer=1920 ! audio/x-raw,rate=48000,channels=1 ! twolamemp2enc ! queue ! m.",
     nullptr, true, false, false, true, "GStreamer"},
};
#undef TOVALINE_PS_ELEMENTS
#undef TOVALINE_GST_SOURCES

// Whether the sweep takes the container: every one, or with
// TOVALINE_DECLARED_FIELDS_CONTAINERS naming some ("avi,mp4-fragmented"), those
// alone, as a mend of one reader is tried.
bool Swept(const Container& container)
{
    const char* named = std::getenv("TOVALINE_DECLARED_FIELDS_CONTAINERS");
    if (!named || !*named)
        return true;
    std::istringstream names(named);
    for (std::string name; std::getline(names, name, ',');)
        if (name == container.name)
            return true;
    return false;
}

struct Field {
    std::string name;
    std::string chunk;
    std::size_t offset = 0; // from the chunk's id; of a key, the byte whose bit is flipped (1 unless given)
    bool keyByteGiven = false; // a key's byte is the list's, which may be its first
    bool key = false;
    bool ber4 = false; // an MXF packet's four-byte BER length (0x83 and three bytes)
    std::string width; // as the list gives it
};

// The fields of the container's list; of a second writer's file, those the
// list marks as its every writer's ("every writer" after their width).
std::vector<Field> FieldsOf(const Container& container)
{
    std::vector<Field> fields;
    const char* named = container.list;
    for (const Container& first : kContainers)
        if (!named && std::strcmp(first.name, container.name) == 0 && first.list)
            named = first.list;
    if (!named)
        return fields;
    std::istringstream list(ReadAll(fs::path(TOVALINE_SOURCE_ROOT) / named));
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> parts = tovaline_test::media::TabFields(line);
        if (parts.size() < 3 || parts[0] != container.name || parts[1] == "left out")
            continue;
        if (!container.list && (parts.size() < 6 || parts[5] != "every writer"))
            continue;
        Field field;
        field.name = parts[1];
        field.chunk = parts[2];
        field.key = parts[1] == "key";
        if (!field.key && parts.size() >= 5)
            field.offset = std::stoul(parts[3]);
        if (!field.key && parts.size() >= 5)
            field.ber4 = parts[4] == "ber4";
        if (!field.key && parts.size() >= 5)
            field.width = parts[4];
        if (field.key && parts.size() >= 4)
            field.offset = std::stoul(parts[3]);
        field.keyByteGiven = field.key && parts.size() >= 4;
        fields.push_back(field);
    }
    return fields;
}

// The recorded fields of the container's writer that its reader's list leaves
// out while they fail ("<container>\tleft out\t<writer>\t<field>\t<what fails>"),
// by the names the sweep gives them.
std::vector<std::string> LeftOutOf(const Container& container)
{
    const char* list = container.list;
    for (const Container& first : kContainers)
        if (!list && std::strcmp(first.name, container.name) == 0 && first.list)
            list = first.list;
    std::vector<std::string> names;
    if (!list)
        return names;
    std::istringstream lines(ReadAll(fs::path(TOVALINE_SOURCE_ROOT) / list));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = tovaline_test::media::TabFields(line);
        if (parts.size() >= 5 && parts[0] == container.name && parts[1] == "left out" && parts[2] == container.writer)
            names.push_back(parts[3]);
    }
    return names;
}

// Where each chunk of `id` (or list, as "LIST/<type>") starts in a RIFF or IFF file.
std::vector<std::size_t> ChunksOf(const Bytes& bytes, const std::string& id, bool bigEndian)
{
    std::vector<std::size_t> found;
    const auto size = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(bytes[at + 4 + i]) << (bigEndian ? 8 * (3 - i) : 8 * i);
        return static_cast<std::uint64_t>(v);
    };
    const std::string wanted = id.rfind("LIST/", 0) == 0 ? "LIST" : id;
    const std::string type = id.rfind("LIST/", 0) == 0 ? id.substr(5) : "";
    // Walks the forms and lists, whose chunks follow their 12-byte heads.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, bytes.size()}};
    while (!spans.empty()) {
        auto [at, end] = spans.back();
        spans.pop_back();
        while (at + 8 <= end) {
            const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
            const std::uint64_t body = size(at);
            const bool list = name == "RIFF" || name == "LIST" || name == "FORM";
            const std::string listType =
                list && at + 12 <= end ? std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 12))
                                       : "";
            if (name == wanted && (type.empty() || listType == type))
                found.push_back(at);
            const std::size_t next = static_cast<std::size_t>(std::min<std::uint64_t>(end, at + 8 + body + (body & 1)));
            if (list)
                spans.push_back({at + 12, next});
            at = next;
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The packets of an MXF file, each by where its key starts, its value starts and its end.
struct Klv {
    std::size_t key = 0, value = 0, end = 0;
};

std::vector<Klv> KlvsOf(const Bytes& bytes)
{
    std::vector<Klv> packets;
    for (std::size_t at = 0; at + 17 <= bytes.size();) {
        std::uint64_t length = bytes[at + 16];
        std::size_t head = 17;
        if (length & 0x80) {
            const std::size_t n = length & 0x7F;
            length = 0;
            for (std::size_t i = 0; i < n && at + 17 + i < bytes.size(); ++i)
                length = length << 8 | bytes[at + 17 + i];
            head += n;
        }
        const Klv klv{at, at + head,
                      static_cast<std::size_t>(std::min<std::uint64_t>(at + head + length, bytes.size()))};
        packets.push_back(klv);
        at = klv.end;
    }
    return packets;
}

// Where the packet an MXF field list names starts: "<kind>[#n]" (the nth of
// that kind, from 1), or with "/<tag>" where the value of that local tag of the
// set starts. Kinds: picture, sound (essence elements), system (a content
// package's first system item), header and footer (partition packs), index (an
// index table segment), set-XX (a header metadata set whose key's 15th byte is XX).
std::vector<std::size_t> KlvChunksOf(const Bytes& bytes, const std::string& name)
{
    const std::size_t slash = name.find('/');
    const std::string head = name.substr(0, slash);
    const std::size_t hash = head.find('#');
    const std::string kind = head.substr(0, hash);
    const int nth = hash == std::string::npos ? 1 : std::stoi(head.substr(hash + 1));
    const auto is = [&](const std::uint8_t* k) {
        const bool element = k[4] == 0x01 && k[5] == 0x02 && k[8] == 0x0D && k[10] == 0x03 && k[11] == 0x01;
        const bool structure =
            k[4] == 0x02 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x02 && k[11] == 0x01 && k[12] == 0x01;
        const bool set = k[4] == 0x02 && k[5] == 0x53 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x01 &&
                         k[11] == 0x01 && k[12] == 0x01 && k[13] == 0x01;
        if (kind == "picture")
            return element && k[12] == 0x15;
        if (kind == "sound")
            return element && k[12] == 0x16;
        if (kind == "system")
            return k[4] == 0x02 && k[8] == 0x0D && k[10] == 0x03 && k[11] == 0x01 && k[12] == 0x04 && k[14] == 0x01;
        if (kind == "header")
            return structure && k[5] == 0x05 && k[13] == 0x02;
        if (kind == "footer")
            return structure && k[5] == 0x05 && k[13] == 0x04;
        if (kind == "index")
            return structure && k[5] == 0x53 && k[13] == 0x10;
        return kind.rfind("set-", 0) == 0 && set && k[14] == std::stoul(kind.substr(4), nullptr, 16);
    };
    int seen = 0;
    for (const Klv& klv : KlvsOf(bytes)) {
        if (!is(&bytes[klv.key]) || ++seen != nth)
            continue;
        if (slash == std::string::npos)
            return {klv.key};
        // The set's local tags: a 2-byte tag and a 2-byte length before each value.
        const unsigned tag = static_cast<unsigned>(std::stoul(name.substr(slash + 1), nullptr, 16));
        for (std::size_t at = klv.value; at + 4 <= klv.end;) {
            const unsigned local = bytes[at] << 8 | bytes[at + 1];
            const std::size_t length = static_cast<std::size_t>(bytes[at + 2] << 8 | bytes[at + 3]);
            if (local == tag)
                return {at + 4};
            at += 4 + length;
        }
        return {};
    }
    return {};
}

// The edit units an MXF file's content packages hold: its system items' first
// keys wherever they lie (a damaged length before one moves none), or 0 where
// it has none (clip-wrapped essence, whose frames FFmpeg's packets give).
long long MxfContentPackages(const Bytes& bytes)
{
    static const std::uint8_t kSystemItem[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                               0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01};
    long long packages = 0;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), std::begin(kSystemItem), std::end(kSystemItem))) != bytes.end(); ++at)
        ++packages;
    return packages;
}

// Where the box a movie's field list names starts: a path of box types from
// the file's top level, each "<type>[#n]" (the nth of that type among its
// siblings, from 1), as "moov/trak#2/mdia/minf/stbl/stsz". Of a `key`, where its
// type starts. A box's size of 1 is followed by a 64-bit size, of 0 runs to the
// end of the box it lies in; the boxes that hold only boxes are walked into.
std::vector<std::size_t> BoxesOf(const Bytes& bytes, const std::string& path, bool key)
{
    static const char* const kHolders[] = {"moov", "trak", "mdia", "minf", "stbl", "edts",
                                           "dinf", "udta", "mvex", "moof", "traf", "tref"};
    std::size_t from = 0;
    std::size_t to = bytes.size();
    std::size_t found = 0;
    std::istringstream steps(path);
    for (std::string step; std::getline(steps, step, '/');) {
        const std::size_t hash = step.find('#');
        const std::string wanted = step.substr(0, hash);
        int nth = hash == std::string::npos ? 1 : std::stoi(step.substr(hash + 1));
        bool got = false;
        for (std::size_t at = from; !got && at + 8 <= to;) {
            std::uint64_t size = 0;
            for (int i = 0; i < 4; ++i)
                size = size << 8 | bytes[at + static_cast<std::size_t>(i)];
            std::size_t head = 8;
            if (size == 1 && at + 16 <= to) {
                size = 0;
                for (int i = 0; i < 8; ++i)
                    size = size << 8 | bytes[at + 8 + static_cast<std::size_t>(i)];
                head = 16;
            } else if (size == 0) {
                size = to - at;
            }
            if (size < head)
                return {};
            const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(to, at + size));
            const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
            if (type == wanted && --nth == 0) {
                got = true;
                found = at;
                from = at + head;
                to = end;
                if (std::find(std::begin(kHolders), std::end(kHolders), type) == std::end(kHolders))
                    from = to;
            }
            at = end;
        }
        if (!got)
            return {};
    }
    return {found + (key ? 4 : 0)};
}

struct Variant {
    std::string name;
    Bytes bytes;
    bool essence = false; // a packet of the essence (a chunk or element) damaged, its length or its key
};

// Where each packet of a program stream starts, by its start code's last byte:
// packs, system headers and PES packets as they follow on by their lengths,
// and the start codes of the picture packets' payload (sequence and GOP headers).
std::map<unsigned, std::vector<std::size_t>> ProgramStreamPackets(const Bytes& bytes)
{
    std::map<unsigned, std::vector<std::size_t>> found;
    const auto prefix = [&](std::size_t at) { return bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1; };
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        if (!prefix(at)) {
            ++at;
            continue;
        }
        const unsigned id = bytes[at + 3];
        if (id < 0xB9) {
            ++at;
            continue;
        }
        found[id].push_back(at);
        std::size_t end = at + 4;
        if (id == 0xBA && at + 14 <= bytes.size())
            end = at + 14 + (bytes[at + 13] & 7);
        else if (id >= 0xBB && at + 6 <= bytes.size())
            end = std::min(bytes.size(), at + 6 + (std::size_t{bytes[at + 4]} << 8 | bytes[at + 5]));
        if (id >= 0xE0 && id <= 0xEF && at + 9 <= end)
            for (std::size_t in = at + 9 + bytes[at + 8]; in + 4 <= end; ++in)
                if (prefix(in) && bytes[in + 3] >= 0xB3 && bytes[in + 3] < 0xB9)
                    found[bytes[in + 3]].push_back(in);
        at = std::max(end, at + 4);
    }
    return found;
}

// The bits of a program stream's field of `width` at `at`, its marker bits left out.
std::uint64_t ProgramStreamField(const std::uint8_t* b, const std::string& width)
{
    if (width == "u8")
        return b[0];
    if (width == "u16be")
        return std::uint64_t{b[0]} << 8 | b[1];
    if (width == "u12hi")
        return std::uint64_t{b[0]} << 4 | b[1] >> 4;
    if (width == "u12lo")
        return std::uint64_t{b[0] & 0x0Fu} << 8 | b[1];
    if (width == "u4lo")
        return b[0] & 0x0Fu;
    if (width == "pts")
        return std::uint64_t{(b[0] >> 1) & 7u} << 30 | std::uint64_t{b[1]} << 22 | (std::uint64_t{b[2]} >> 1) << 15 |
               std::uint64_t{b[3]} << 7 | b[4] >> 1;
    if (width == "scr")
        return std::uint64_t{(b[0] >> 3) & 7u} << 30 | std::uint64_t{b[0] & 3u} << 28 | std::uint64_t{b[1]} << 20 |
               (std::uint64_t{b[2]} >> 3) << 15 | std::uint64_t{b[2] & 3u} << 13 | std::uint64_t{b[3]} << 5 | b[4] >> 3;
    return std::uint64_t{b[0]} << 14 | std::uint64_t{b[1]} << 6 | b[2] >> 2; // mux
}

// Sets a program stream's field of `width` at `b` to `v`, held to its bits, its marker bits as they were.
void SetProgramStreamField(std::uint8_t* b, const std::string& width, std::uint64_t v)
{
    const auto byte = [](std::uint64_t x) { return static_cast<std::uint8_t>(x & 0xFF); };
    if (width == "u8") {
        b[0] = byte(v);
    } else if (width == "u16be") {
        b[0] = byte(v >> 8);
        b[1] = byte(v);
    } else if (width == "u12hi") {
        b[0] = byte(v >> 4);
        b[1] = byte((b[1] & 0x0F) | (v & 0x0F) << 4);
    } else if (width == "u12lo") {
        b[0] = byte((b[0] & 0xF0) | ((v >> 8) & 0x0F));
        b[1] = byte(v);
    } else if (width == "u4lo") {
        b[0] = byte((b[0] & 0xF0) | (v & 0x0F));
    } else if (width == "pts") {
        b[0] = byte((b[0] & 0xF1) | ((v >> 29) & 0x0E));
        b[1] = byte(v >> 22);
        b[2] = byte(((v >> 14) & 0xFE) | 1);
        b[3] = byte(v >> 7);
        b[4] = byte(((v << 1) & 0xFE) | 1);
    } else if (width == "scr") {
        b[0] = byte((b[0] & 0xC4) | ((v >> 27) & 0x38) | ((v >> 28) & 3));
        b[1] = byte(v >> 20);
        b[2] = byte(((v >> 12) & 0xF8) | (b[2] & 4) | ((v >> 13) & 3));
        b[3] = byte(v >> 5);
        b[4] = byte(((v << 3) & 0xF8) | (b[4] & 7));
    } else { // mux
        b[0] = byte(v >> 14);
        b[1] = byte(v >> 6);
        b[2] = byte(((v << 2) & 0xFC) | (b[2] & 3));
    }
}

// The bits a program stream's field of `width` holds.
// The values each field is set to in turn: none, one, half and double what the file gives,
// and the largest signed and unsigned 32-bit counts.
using SweptValue = std::pair<const char*, std::uint64_t>;
std::array<SweptValue, 6> SweptValues(std::uint64_t value)
{
    return {{{"0", 0}, {"1", 1}, {"half", value / 2}, {"double", 2 * value}, {"2^31-1", 0x7FFFFFFFu},
             {"2^32-1", 0xFFFFFFFFu}}};
}

int ProgramStreamFieldBits(const std::string& width)
{
    if (width == "u8")
        return 8;
    if (width == "u16be")
        return 16;
    if (width == "u12hi" || width == "u12lo")
        return 12;
    if (width == "u4lo")
        return 4;
    if (width == "pts" || width == "scr")
        return 33;
    return 22;
}

// A program stream's field, named "<start code's last byte>#<n>", set to 0, 1,
// half, double, 2^31-1 and 2^32-1, each held to the field's bits (those a
// narrow field holds alike made once); a key with one bit of its start code flipped.
// Where the packet a program stream's list names ("<start code's last byte>#<n>") starts; none without it.
std::optional<std::size_t> ProgramStreamPacketOf(const Bytes& made, const std::string& chunk)
{
    const std::size_t hash = chunk.find('#');
    const unsigned id = static_cast<unsigned>(std::stoul(chunk.substr(0, hash), nullptr, 16));
    const std::size_t nth = hash == std::string::npos ? 1 : std::stoul(chunk.substr(hash + 1));
    const std::map<unsigned, std::vector<std::size_t>> packets = ProgramStreamPackets(made);
    const auto it = packets.find(id);
    if (it == packets.end() || nth < 1 || nth > it->second.size())
        return std::nullopt;
    return it->second[nth - 1];
}

void ProgramStreamVariants(const Field& field, const Bytes& made, std::vector<Variant>& variants)
{
    const std::optional<std::size_t> packet = ProgramStreamPacketOf(made, field.chunk);
    EXPECT_TRUE(packet) << "ps: no packet " << field.chunk << " for " << field.name;
    if (!packet)
        return;
    const std::size_t at = *packet + field.offset;
    if (field.key) {
        Variant flipped{field.chunk + " start code byte " + std::to_string(field.offset) + " bit flipped", made};
        flipped.bytes[at] ^= 0x04;
        variants.push_back(flipped);
        return;
    }
    ASSERT_LE(at + 6, made.size()) << field.name;
    // A PES header's stamp is there where its flags say so.
    if (field.width == "pts") {
        const unsigned flags = made[*packet + 7] >> 6;
        EXPECT_TRUE(field.offset == 9 ? flags >= 2 : flags == 3) << "ps: " << field.chunk << " has no " << field.name;
    }
    const int bits = ProgramStreamFieldBits(field.width);
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    const std::uint64_t value = ProgramStreamField(&made[at], field.width);
    const std::array<SweptValue, 6> values = SweptValues(value);
    std::vector<std::uint64_t> taken;
    for (const auto& [label, set] : values) {
        const std::uint64_t held = set & mask;
        if (held == value || std::find(taken.begin(), taken.end(), held) != taken.end())
            continue;
        taken.push_back(held);
        Variant variant{field.name + " " + label, made};
        SetProgramStreamField(&variant.bytes[at], field.width, held);
        EXPECT_EQ(ProgramStreamField(&variant.bytes[at], field.width), held) << field.name << " " << label;
        variants.push_back(variant);
    }
}

// Whether a list's packet is one of the essence's: a stream's chunk ("00dc", "01wb") or an element.
bool OfTheEssence(const std::string& chunk)
{
    return (chunk.size() == 4 && std::isdigit(static_cast<unsigned char>(chunk[0])) &&
            std::isdigit(static_cast<unsigned char>(chunk[1]))) ||
           chunk.rfind("picture", 0) == 0 || chunk.rfind("sound", 0) == 0 || chunk.rfind("system", 0) == 0;
}

// A field a recorded read took through the accessor: its name, its place in the file and its width.
struct RecordedField {
    std::string name;
    std::size_t at = 0;
    std::string width;
};

// An MXF packet's BER length, "ber<n>": its head byte and the n-1 bytes it
// gives (a short form of one byte, its seven bits).
int BerLengthBytes(const std::string& width)
{
    return width.size() == 4 && width.rfind("ber", 0) == 0 && width[3] >= '1' && width[3] <= '9' ? width[3] - '0' : 0;
}

// The fields of a recording's lines ("<name>\t<offset>\t<width>"): each name at
// its first place in the file and, with `packets`, where it was read at three
// places or more (a stream's packets, each stamped), at its middle one and its
// last; with `lengths`, so are an MXF file's BER lengths of its elements.
std::vector<RecordedField> RecordedFieldsOf(const std::string& recording, bool packets, bool lengths = false)
{
    std::map<std::string, std::map<std::size_t, std::string>> places;
    std::istringstream lines(recording);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = tovaline_test::media::TabFields(line);
        if (parts.size() == 3 && !parts[0].empty())
            places[parts[0]][std::stoul(parts[1])] = parts[2];
    }
    std::vector<RecordedField> fields;
    for (const auto& [name, at] : places) {
        fields.push_back({name, at.begin()->first, at.begin()->second});
        if (!(packets || (lengths && BerLengthBytes(at.begin()->second) > 0)) || at.size() < 3)
            continue;
        const auto middle = std::next(at.begin(), static_cast<std::ptrdiff_t>(at.size() / 2));
        fields.push_back({name + ", a middle one", middle->first, middle->second});
        fields.push_back({name + ", the last", at.rbegin()->first, at.rbegin()->second});
    }
    return fields;
}

// An 80-bit big-endian float's value (an AIFF rate), as a whole number.
std::uint64_t ExtendedValue(const std::uint8_t* b)
{
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    const std::uint64_t mantissa = platform::LoadBE64(b + 2);
    if (exponent == 0 || mantissa == 0)
        return 0;
    const int shift = exponent - 16383 - 63;
    return shift >= 0 ? (shift > 0 ? ~std::uint64_t{0} : mantissa) : (shift <= -64 ? 0 : mantissa >> -shift);
}

void SetExtended(std::uint8_t* b, std::uint64_t v)
{
    std::fill(b, b + 10, std::uint8_t{0});
    if (v == 0)
        return;
    int top = 63;
    while (!(v >> top & 1))
        --top;
    const int exponent = 16383 + top;
    b[0] = static_cast<std::uint8_t>(exponent >> 8);
    b[1] = static_cast<std::uint8_t>(exponent);
    const std::uint64_t mantissa = v << (63 - top);
    for (int i = 0; i < 8; ++i)
        b[2 + i] = static_cast<std::uint8_t>(mantissa >> (8 * (7 - i)));
}

// The bits a recorded field of `width` holds, its value and its setting to a
// value (held to those bits, any marker bits kept).
int RecordedFieldBits(const std::string& width)
{
    if (const int ber = BerLengthBytes(width))
        return ber == 1 ? 7 : 8 * (ber - 1);
    if (width == "u8" || width == "u16le" || width == "u16be" || width == "u32le" || width == "u32be")
        return width == "u8" ? 8 : width[1] == '1' ? 16 : 32;
    if (width == "u64le" || width == "u64be" || width == "f80be")
        return 64;
    return ProgramStreamFieldBits(width);
}

std::uint64_t RecordedFieldValue(const std::uint8_t* b, const std::string& width)
{
    const int bytes = RecordedFieldBits(width) / 8;
    if (const int ber = BerLengthBytes(width))
        return ber == 1 ? b[0] & 0x7Fu : platform::LoadBigEndian(b + 1, ber - 1);
    if (width == "f80be")
        return ExtendedValue(b);
    if (width.size() == 5 && width[0] == 'u' && width.substr(3) == "le")
        return platform::LoadLittleEndian(b, bytes);
    if (width == "u8" || (width.size() == 5 && width[0] == 'u' && width.substr(3) == "be"))
        return platform::LoadBigEndian(b, bytes);
    return ProgramStreamField(b, width);
}

void SetRecordedField(std::uint8_t* b, const std::string& width, std::uint64_t v)
{
    const int bytes = RecordedFieldBits(width) / 8;
    if (const int ber = BerLengthBytes(width)) {
        // The head byte stays as it is: the length keeps its form.
        if (ber == 1)
            b[0] = static_cast<std::uint8_t>(v & 0x7F);
        for (int i = 1; i < ber; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * (ber - 1 - i)));
    } else if (width == "f80be") {
        SetExtended(b, v);
    } else if (width.size() == 5 && width[0] == 'u' && width.substr(3) == "le") {
        for (int i = 0; i < bytes; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    } else if (width == "u8" || (width.size() == 5 && width[0] == 'u' && width.substr(3) == "be")) {
        for (int i = 0; i < bytes; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
    } else {
        SetProgramStreamField(b, width, v);
    }
}

// The bytes a recorded field of `width` takes.
std::size_t RecordedFieldBytes(const std::string& width)
{
    if (const int ber = BerLengthBytes(width))
        return static_cast<std::size_t>(ber);
    if (width == "f80be")
        return 10;
    if (width == "pts" || width == "scr")
        return 6;
    return width == "mux" || width == "u12hi" || width == "u12lo" ? 3 : std::max(1, RecordedFieldBits(width) / 8);
}

// A recorded field set to 0, 1, half, double, 2^31-1 and 2^32-1 (with `few`,
// to 0, double and 2^32-1), each held to its bits (those a narrow field holds
// alike made once, its own value left out).
void RecordedVariants(const RecordedField& field, const Bytes& made, bool few, std::vector<Variant>& variants)
{
    if (field.at + RecordedFieldBytes(field.width) > made.size()) {
        ADD_FAILURE() << field.name << " recorded at byte " << field.at << ", past the file's end";
        return;
    }
    const int bits = RecordedFieldBits(field.width);
    const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t value = RecordedFieldValue(&made[field.at], field.width);
    // A chunk of a stream's essence ("size of chunk 00dc") moves no sound when damaged.
    const std::string chunk = field.name.rfind("size of chunk ", 0) == 0 ? field.name.substr(14, 4) : "";
    // Nor does an MXF essence element's or system item's BER length.
    const bool elementLength = BerLengthBytes(field.width) > 0;
    const std::array<SweptValue, 6> values = SweptValues(value);
    std::vector<std::uint64_t> taken;
    for (const auto& [label, set] : values) {
        const std::uint64_t held = set & mask;
        const bool left = few && std::strcmp(label, "0") != 0 && std::strcmp(label, "double") != 0 &&
                          std::strcmp(label, "2^32-1") != 0;
        if (left || held == value || std::find(taken.begin(), taken.end(), held) != taken.end())
            continue;
        taken.push_back(held);
        Variant variant{field.name + " (byte " + std::to_string(field.at) + ") " + label, made,
                        (!chunk.empty() && OfTheEssence(chunk)) || elementLength};
        SetRecordedField(&variant.bytes[field.at], field.width, held);
        variants.push_back(std::move(variant));
    }
}

// A field of decimal text (a PNM header's or a Radiance size line's number),
// its digits from `at` on, set to 0, 1, half, double, 2^31-1 and 2^32-1 (with
// `few`, to 0, double and 2^32-1), the bytes after it moved to make room.
void TextVariants(const RecordedField& field, const Bytes& made, bool few, std::vector<Variant>& variants)
{
    std::size_t end = field.at;
    std::uint64_t value = 0;
    while (end < made.size() && std::isdigit(made[end]) && end - field.at < 19)
        value = value * 10 + (made[end++] - '0');
    if (end == field.at) {
        ADD_FAILURE() << field.name << " recorded at byte " << field.at << ", where no digit is";
        return;
    }
    const std::array<SweptValue, 6> values = SweptValues(value);
    std::vector<std::uint64_t> taken;
    for (const auto& [label, set] : values) {
        const bool left = few && std::strcmp(label, "0") != 0 && std::strcmp(label, "double") != 0 &&
                          std::strcmp(label, "2^32-1") != 0;
        if (left || set == value || std::find(taken.begin(), taken.end(), set) != taken.end())
            continue;
        taken.push_back(set);
        const std::string digits = std::to_string(set);
        Variant variant{field.name + " (byte " + std::to_string(field.at) + ") " + label, {}};
        variant.bytes.assign(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(field.at));
        variant.bytes.insert(variant.bytes.end(), digits.begin(), digits.end());
        variant.bytes.insert(variant.bytes.end(), made.begin() + static_cast<std::ptrdiff_t>(end), made.end());
        variants.push_back(std::move(variant));
    }
}

// Each field set to 0, 1, half, double, 2^31-1 and 2^32-1, and each key with
// one bit flipped: the recorded fields, then the list's (a field of the list
// that a recording took is the readers' own, and belongs to no list).
std::vector<Variant> VariantsOf(const Container& container, const Bytes& made,
                                const std::vector<RecordedField>& recorded = {})
{
    std::vector<Variant> variants{{"as made", made}};
    // A second writer's file, whose fields the first one's mostly share, is
    // swept at fewer values, to keep the sweep's time.
    const std::vector<std::string> leftOut = LeftOutOf(container);
    for (const RecordedField& field : recorded)
        if (std::find(leftOut.begin(), leftOut.end(), field.name) == leftOut.end())
            RecordedVariants(field, made, container.list == nullptr, variants);
    const auto readersOwn = [&](std::size_t at, const std::string& name) {
        const bool own = std::any_of(recorded.begin(), recorded.end(),
                                     [&](const RecordedField& field) { return field.at == at; });
        EXPECT_FALSE(own) << container.name << ": the list's " << name << " is one the readers take: it belongs to "
                          << "the recording, not the list";
        return own;
    };
    for (const Field& field : FieldsOf(container)) {
        if (container.ps && !field.key)
            if (const std::optional<std::size_t> packet = ProgramStreamPacketOf(made, field.chunk);
                packet && readersOwn(*packet + field.offset, field.name))
                continue;
        if (container.ps) {
            ProgramStreamVariants(field, made, variants);
            continue;
        }
        std::vector<std::size_t> chunks = container.klv     ? KlvChunksOf(made, field.chunk)
                                          : container.boxes ? BoxesOf(made, field.chunk, field.key)
                                                            : ChunksOf(made, field.chunk, container.bigEndian);
        // A track's first sample, where its first chunk offset puts it.
        if (const std::size_t sample = field.chunk.find("@sample");
            container.boxes && sample != std::string::npos) {
            const std::vector<std::size_t> offsets =
                BoxesOf(made, field.chunk.substr(0, sample) + "/mdia/minf/stbl/stco", false);
            chunks.clear();
            if (!offsets.empty() && offsets.front() + 20 <= made.size())
                chunks.push_back(platform::LoadBE32(&made[offsets.front() + 16]));
        }
        EXPECT_FALSE(chunks.empty()) << container.name << ": no " << field.chunk << " chunk for " << field.name;
        if (chunks.empty())
            continue;
        const std::size_t at = chunks.front() + field.offset;
        if (!field.key && readersOwn(at, field.name))
            continue;
        if (field.key) {
            // The byte given from the key's start, or its second.
            const std::size_t byte = field.offset || field.keyByteGiven ? field.offset : 1;
            Variant flipped{field.chunk + " key byte " + std::to_string(byte) + " bit flipped", made,
                            OfTheEssence(field.chunk)};
            flipped.bytes[chunks.front() + byte] ^= 0x04;
            variants.push_back(flipped);
            continue;
        }
        if (at + 4 > made.size())
            continue;
        std::uint64_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint64_t>(made[at + i]) << (container.bigEndian ? 8 * (3 - i) : 8 * i);
        if (field.ber4) {
            EXPECT_EQ(made[at], 0x83) << container.name << ": " << field.name << " is no four-byte BER length";
            value &= 0xFFFFFF;
        }
        const std::pair<const char*, std::uint64_t> values[] = {
            {"0", 0}, {"1", 1}, {"half", value / 2}, {"double", std::min<std::uint64_t>(2 * value, 0xFFFFFFFFu)},
            {"2^31-1", 0x7FFFFFFFu}, {"2^32-1", 0xFFFFFFFFu}};
        for (const auto& [label, set] : values) {
            // A BER length of three bytes holds 2^24-1 for both of the largest.
            if (field.ber4 && set == 0xFFFFFFFFu)
                continue;
            Variant variant{field.name + " " + label, made, OfTheEssence(field.chunk)};
            for (int i = 0; i < 4; ++i)
                variant.bytes[at + i] = static_cast<std::uint8_t>(set >> (container.bigEndian ? 8 * (3 - i) : 8 * i));
            // A BER length of three bytes claims 2^24-1 at most.
            if (field.ber4) {
                const std::uint64_t held = std::min<std::uint64_t>(set, 0xFFFFFF);
                variant.bytes[at] = 0x83;
                for (int i = 1; i < 4; ++i)
                    variant.bytes[at + i] = static_cast<std::uint8_t>(held >> 8 * (3 - i));
            }
            variants.push_back(variant);
        }
    }
    return variants;
}

// What the programs made of one variant.
struct Outcome {
    int reportStatus = -1;
    std::string report;
    long long listedFrames = -1; // the clip's frames as the report lists them; -1 for no clip
    int runStatus = -1;          // -1 where no clip was listed
    std::string runWords;        // the scan's and the run's words besides the report's lines
    std::uint64_t outputBytes = 0;
    long long outputSound = -1;  // the sample frames of the output's first sound file, as FFmpeg decodes it
    std::string outputSamples;   // those sample frames, 16-bit little-endian mono
    std::string outputPicture;   // of a still, its output's picture as FFmpeg decodes it, brought to 96 x 64 RGB
    bool outputPictures = false; // the run wrote a picture file
    fs::path outputSoundFile;    // with the sound kept for the caller to decode: the output's first sound file
};

// The sample frames of the first sound stream of `file` as FFmpeg decodes it; 0 for none.
long long DecodedSoundFrames(const fs::path& file)
{
    return std::atoll(RunProgram("ffmpeg -nostdin -v quiet -i " + Quoted(file.string()) +
                                 " -map 0:a:0 -ac 1 -c:a pcm_s16le -f s16le - 2>/dev/null | wc -c")
                          .c_str()) /
           2;
}

// Those sample frames, 16-bit little-endian mono.
std::string DecodedSound(const fs::path& file)
{
    return RunProgram("ffmpeg -nostdin -v quiet -i " + Quoted(file.string()) +
                      " -map 0:a:0 -ac 1 -c:a pcm_s16le -f s16le - 2>/dev/null");
}

// The lines of one kind of stream ("video", "audio") in ffprobe's compact
// answer ("codec_type=audio|channels=2|..."), the first of them; empty for none.
std::string ProbedStreamOf(const std::string& probed, const std::string& type)
{
    std::istringstream lines(probed);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("codec_type=" + type + "|", 0) == 0)
            return line + "|";
    return {};
}

// The number an entry of such a line gives; 0 for none.
long long ProbedEntryOf(const std::string& stream, const std::string& name)
{
    const std::size_t at = stream.find("|" + name + "=");
    return at == std::string::npos ? 0 : std::atoll(stream.c_str() + at + name.size() + 2);
}

// The channels and bits a sample (0 for none) of the first sound stream of a file, as
// ffprobe reads its header. Both follow from the stream's codec and channel layout,
// which the line of FFmpeg's account of its opening names: a file whose stream FFmpeg
// opened as one already probed takes that one's, so that most variants, whose damage
// leaves the sound's header as it was, start no probe of their own.
class SoundLayouts {
public:
    std::pair<long long, long long> Of(const fs::path& file, const std::string& streamLine)
    {
        if (!streamLine.empty()) {
            const std::lock_guard<std::mutex> lock(m_taking);
            if (const auto known = m_known.find(streamLine); known != m_known.end())
                return known->second;
        }
        const std::string audio = ProbedStreamOf(RunProgram("ffprobe -v quiet -select_streams a:0 -show_entries "
                                                            "stream=codec_type,channels,bits_per_sample -of "
                                                            "compact=p=0 " +
                                                            Quoted(file.string())),
                                                 "audio");
        const std::pair<long long, long long> layout{ProbedEntryOf(audio, "channels"),
                                                     ProbedEntryOf(audio, "bits_per_sample")};
        if (!streamLine.empty()) {
            const std::lock_guard<std::mutex> lock(m_taking);
            m_known.emplace(streamLine, layout);
        }
        return layout;
    }

private:
    std::mutex m_taking;
    std::map<std::string, std::pair<long long, long long>> m_known;
};

// The bytes a sample of so many bits takes in an uncompressed file.
long long BytesOfSample(long long bits)
{
    return (bits + 7) / 8;
}

// The sample frames that the file as made's bytes of sound (`frames` of
// `madeFrameBytes` each) hold when laid in frames of `frameBytes`, as a
// variant's header declares them; where either layout is unknown (a
// compressed sound's, or one FFmpeg reads no header of), the file as made's frames.
long long SoundFramesHeld(long long frames, long long madeFrameBytes, long long frameBytes)
{
    return madeFrameBytes > 0 && frameBytes > 0 ? frames * madeFrameBytes / frameBytes : frames;
}

// The exit status of a command run through the shell, as RunProgram gives it.
int ExitOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A hash of bytes (FNV-1a), for a list of verdicts that names outputs by their bytes.
std::string HashOfBytes(const std::string& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes)
        h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    return std::to_string(h);
}

// What FFmpeg reads of a listed movie variant and of the console's output of it.
struct FFmpegReading {
    long long decodedFrames = 0; // of the variant's first picture stream
    long long packets = 0;       // of that stream
    long long sound = 0;         // of its first sound stream, in sample frames
    std::string outputSamples;   // the output's sound, 16-bit little-endian mono
    // The line FFmpeg's account of the variant's opening gives of its first sound
    // stream ("Stream #0:1: Audio: pcm_s24le ..., 48000 Hz, stereo, s32 (24 bit), ..."),
    // "none" for a variant without one; empty where no such account was read.
    std::string soundStreamLine;
};

// The packets read and frames decoded that FFmpeg's closing account (at -v
// verbose) gives of its first input's first picture stream; zeros for none.
std::pair<long long, long long> FFmpegPictureAccount(const std::string& account)
{
    const std::size_t input = account.find("Input file #0 (");
    const std::size_t end = account.find("Input file #1 (");
    for (std::size_t line = input == std::string::npos ? input : account.find("Input stream #0:", input);
         line != std::string::npos && line < end; line = account.find("Input stream #0:", line + 1)) {
        const std::string text = account.substr(line, account.find('\n', line) - line);
        if (text.find("(video): ") == std::string::npos)
            continue;
        const auto number = [&text](const std::string& after, const std::string& before) {
            const std::size_t to = text.find(before);
            const std::size_t from = to == std::string::npos ? to : text.rfind(after, to);
            return from == std::string::npos ? 0LL : std::atoll(text.c_str() + from + after.size());
        };
        return {number(": ", " packets read"), number("; ", " frames decoded")};
    }
    return {0, 0};
}

// The line of the first sound stream that FFmpeg's account (at -v verbose) gives of
// its first input as opened, spaces before it left out; "none" for an input without one.
std::string FFmpegSoundStreamLine(const std::string& account)
{
    const std::size_t input = account.find("Input #0, ");
    const std::size_t end = account.find("Input #1, ");
    for (std::size_t line = input == std::string::npos ? input : account.find("Stream #0:", input);
         line != std::string::npos && line < end; line = account.find("Stream #0:", line + 1)) {
        const std::string text = account.substr(line, account.find('\n', line) - line);
        if (text.find(": Audio: ") != std::string::npos)
            return text;
    }
    return "none";
}

// The bytes of the packets of the sound stream of FFmpeg's framecrc listing.
long long FrameCrcSoundBytes(const std::string& listing)
{
    const std::size_t kind = listing.find(": audio\n");
    const std::size_t at = kind == std::string::npos ? kind : listing.rfind(' ', kind - 1);
    if (at == std::string::npos)
        return 0;
    const long long stream = std::atoll(listing.c_str() + at + 1);
    long long bytes = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::size_t size = 0;
        for (int comma = 0; comma < 4 && size != std::string::npos; ++comma)
            size = line.find(',', size == 0 ? 0 : size + 1);
        if (!line.empty() && line[0] != '#' && size != std::string::npos && std::atoll(line.c_str()) == stream)
            bytes += std::atoll(line.c_str() + size + 1);
    }
    return bytes;
}

// One run of FFmpeg that decodes the variant's first picture and sound streams
// and the output's first sound file (none where `outputSound` is empty): the
// picture counts from FFmpeg's closing account, the sound's from the packets it
// writes (16-bit mono, as the decode on its own makes it). The variant is read
// twice, once for each stream with the other passed over, as the runs one by
// one read it: FFmpeg's demuxer reads a damaged file's streams otherwise
// together. False where the run fails (a stream it cannot decode or write),
// whose counts the runs one by one then give.
bool ReadByFFmpegInOneRun(const fs::path& variant, const fs::path& outputSound, const fs::path& folder,
                          FFmpegReading& reading)
{
    const fs::path listing = folder / "variant.framecrc";
    const fs::path samples = folder / "output.pcm";
    std::string command = "ffmpeg -nostdin -hide_banner -nostats -v verbose -i " + Quoted(variant.string()) + " -i " +
                          Quoted(variant.string());
    if (!outputSound.empty())
        command += " -i " + Quoted(outputSound.string());
    command += " -map 0:v:0? -map 1:a:0? -fps_mode passthrough -ac 1 -c:a pcm_s16le -f framecrc -y " +
               Quoted(listing.string());
    if (!outputSound.empty())
        command += " -map 2:a:0 -ac 1 -c:a pcm_s16le -f s16le -y " + Quoted(samples.string());
    int status = 0;
    const std::string account = RunProgram(command + " 2>&1 </dev/null", &status);
    if (status != 0)
        return false;
    std::tie(reading.packets, reading.decodedFrames) = FFmpegPictureAccount(account);
    reading.soundStreamLine = FFmpegSoundStreamLine(account);
    reading.sound = FrameCrcSoundBytes(ReadAll(listing)) / 2;
    if (!outputSound.empty())
        reading.outputSamples = ReadAll(samples);
    std::error_code ignored;
    fs::remove(listing, ignored);
    fs::remove(samples, ignored);
    return true;
}

// The same reading of FFmpeg's programs run one by one.
FFmpegReading ReadByFFmpegRunByRun(const fs::path& variant, const fs::path& outputSound)
{
    FFmpegReading reading;
    // One probe counts both: the frames it decodes and the packets it reads.
    const std::string counted =
        RunProgram("ffprobe -v quiet -select_streams v:0 -count_frames -count_packets -show_entries "
                   "stream=nb_read_frames,nb_read_packets -of default=noprint_wrappers=1 " +
                   Quoted(variant.string()));
    const auto count = [&counted](const std::string& name) {
        const std::size_t at = counted.find(name + "=");
        return at == std::string::npos ? 0LL : std::atoll(counted.c_str() + at + name.size() + 1);
    };
    reading.decodedFrames = count("nb_read_frames");
    reading.packets = count("nb_read_packets");
    reading.sound = DecodedSoundFrames(variant);
    if (!outputSound.empty())
        reading.outputSamples = DecodedSound(outputSound);
    return reading;
}

class DeclaredFieldsTest : public ConsoleTest {
protected:
    // Runs the report, and for a listed clip the scan and the console, in `folder`,
    // each under the limits and a time limit that ends it as a failure.
    // With a `recording`, each program writes the fields it reads there; of a
    // `still`, the output's picture is decoded. With `keepSound`, the output's
    // first sound file is named in the outcome and left, with the rest of the
    // output, for the caller to decode and remove (RemoveOutput).
    Outcome RunVariant(const fs::path& folder, const fs::path& registry, const fs::path& recording = {},
                       bool still = false, bool keepSound = false) const
    {
        const fs::path clip = folder / "clip";
        const std::string bin = TOVALINE_BIN_DIR;
        // The address space a run may map (its libraries and codecs, and little more),
        // and the file size it may write, in the shell's blocks of 512 bytes: 512 MiB,
        // which leaves room for the movie decoder program's shared map (147 MiB).
        const std::string limits = "ulimit -v 4000000; ulimit -f 1048576; ";
        const std::string environment = "export TOVALINE_REGISTRY=" + Quoted(registry.string()) +
                                        " TMPDIR=" + Quoted((folder / "tmp").string()) +
                                        " HOME=" + Quoted((folder / "home").string()) +
                                        " LD_LIBRARY_PATH=" + Quoted(bin) + " QT_QPA_PLATFORM=offscreen" +
                                        (recording.empty() ? std::string() : " TOVALINE_DECLARED_FIELDS_FD=9") + "; ";
        const std::string recorded = recording.empty() ? std::string() : " 9>>" + Quoted(recording.string());
        fs::create_directories(folder / "tmp");
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "out");
        const auto timed = [](const std::string& command) { return "timeout -k 10 240 " + command; };
        Outcome outcome;
        int status = 0;
        const fs::path batch = folder / "b.xml";
        const std::string scanArguments = Quoted(clip.string()) + " " + Quoted(batch.string()) + " " +
                                          Quoted((folder / "out" / "c.mxf").string()) + " 2 8 1";
        // The report, and where it ends well and lists a clip the scan after it in
        // the same process, from the line that parts them; their statuses apart.
        outcome.report = RunProgram("cd " + Quoted(folder.string()) + " && (" + environment + limits +
                                        timed(Quoted(bin + "/tvsample") + " --report-then-scan " + scanArguments) +
                                        ")" + recorded + " 2>&1",
                                    &status);
        const std::string parting = "scan\t" + clip.string() + "\n";
        const std::size_t parted = outcome.report.rfind(parting, 0) == 0 ? 0 : outcome.report.find("\n" + parting);
        std::optional<std::string> scanned;
        if (parted != std::string::npos) {
            const std::size_t from = parted + (parted == 0 ? 0 : 1);
            scanned = outcome.report.substr(from + parting.size());
            outcome.report.erase(from);
        }
        outcome.reportStatus = scanned ? 0 : status;
        std::istringstream lines(outcome.report);
        for (std::string line; std::getline(lines, line);) {
            const std::vector<std::string> fields = tovaline_test::media::TabFields(line);
            if (fields.size() >= 3 && fields[0] == "clip")
                outcome.listedFrames = std::stoll(fields[2]);
            else if (fields.empty() || (fields[0] != "file"))
                outcome.runWords += line + "\n";
        }
        if (outcome.listedFrames < 0)
            return outcome;
        // A report that failed once it had listed the clip is followed by a scan of its own.
        const std::string scan = scanned
                                     ? *scanned
                                     : RunProgram("cd " + Quoted(folder.string()) + " && (" + environment + limits +
                                                      timed(Quoted(bin + "/tvsample") + " --scan " + scanArguments) +
                                                      ")" + recorded + " 2>&1",
                                                  &status);
        if (status != 0) {
            outcome.runStatus = status;
            outcome.runWords += scan;
            return outcome;
        }
        outcome.runWords += scan.substr(0, scan.rfind('\n', scan.size() - 2) + 1);
        outcome.runStatus = -2;
        const std::string run =
            RunProgram("cd " + Quoted(folder.string()) + " && (" + environment + limits +
                           timed(Quoted(Program().string()) + " " + Quoted(batch.string())) + ")" + recorded +
                           " 2>&1",
                       &status);
        outcome.runStatus = status;
        outcome.runWords += run;
        std::vector<fs::path> sound;
        std::vector<fs::path> pictures;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "out"))
            if (entry.is_regular_file()) {
                outcome.outputBytes += entry.file_size();
                if (entry.path().extension() == ".mxf")
                    (entry.path().stem().string().find("_audio") != std::string::npos ? sound : pictures)
                        .push_back(entry.path());
            }
        std::sort(pictures.begin(), pictures.end());
        outcome.outputPictures = !pictures.empty();
        if (still && !pictures.empty())
            outcome.outputPicture =
                RunProgram("ffmpeg -nostdin -v quiet -i " + Quoted(pictures.front().string()) +
                           " -frames:v 1 -vf scale=96:64:flags=area -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        std::sort(sound.begin(), sound.end());
        if (!sound.empty() && keepSound) {
            outcome.outputSoundFile = sound.front();
            return outcome;
        }
        if (!sound.empty()) {
            outcome.outputSamples = DecodedSound(sound.front());
            outcome.outputSound = static_cast<long long>(outcome.outputSamples.size() / 2);
        }
        RemoveOutput(folder);
        return outcome;
    }

    // The outputs are measured: hundreds of variants' would fill a shared disk.
    static void RemoveOutput(const fs::path& folder)
    {
        std::error_code ignored;
        fs::remove_all(folder / "out", ignored);
    }

    // The seed file `file` that `make` writes into `folder`/made ("{out}" its
    // path, appended where the command names none; "{src}" a stem in `folder`
    // for the command's own sources), with the command's words and status; empty
    // where it wrote none.
    static Bytes MakeSeed(std::string make, const fs::path& folder, const std::string& file, std::string& words,
                          int& status)
    {
        fs::create_directories(folder / "made");
        const fs::path model = folder / "made" / file;
        if (make.find("{out}") == std::string::npos)
            make += " {out}";
        for (std::size_t at; (at = make.find("{out}")) != std::string::npos;)
            make.replace(at, 5, Quoted(model.string()));
        for (std::size_t at; (at = make.find("{src}")) != std::string::npos;)
            make.replace(at, 5, Quoted((folder / "source").string()));
        words = RunProgram(make + " 2>&1", &status);
        if (status != 0 || !fs::exists(model))
            return {};
        const std::string bytes = ReadAll(model);
        return Bytes(bytes.begin(), bytes.end());
    }

    // The fields a recorded read (the report, the scan and the run) of the seed file in `folder`/made takes.
    std::string RecordedRead(const fs::path& folder, const std::string& file, const fs::path& registry,
                             bool still) const
    {
        fs::create_directories(folder / "clip");
        fs::copy_file(folder / "made" / file, folder / "clip" / file);
        const fs::path recording = folder / "fields.tsv";
        std::ofstream{recording};
        RunVariant(folder, registry, recording, still);
        return ReadAll(recording);
    }

    // Runs task(j, registry) for each j below `count`, each worker taking the next
    // with a registry of its own: two workers for each processor the test may run
    // on (taskset's on CI), from two to four: a variant's programs leave their
    // processor idle part of the time, and on two processors four workers end the
    // sweep in about two thirds of the time two take.
    void InParallel(std::size_t count, const std::function<void(std::size_t, const fs::path&)>& task)
    {
        const unsigned workers = std::max(2u, std::min(4u, 2 * platform::ProcessorsWeMayRunOn()));
        while (m_registries.size() < workers) {
            m_registries.push_back(m_root / ("registry-" + std::to_string(m_registries.size()) + ".db"));
            fs::copy_file(Registry(), m_registries.back());
        }
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                for (std::size_t j; (j = next++) < count;)
                    task(j, m_registries[w]);
            });
        for (std::thread& thread : threads)
            thread.join();
    }

    // With TOVALINE_DECLARED_FIELDS_VERDICTS naming a file, appends to it one
    // line for each variant judged: its name, what the programs made of it and
    // their words, the test's folders named alike whatever the run, so that two
    // sweeps' lists compare line by line.
    void WriteVerdict(const std::string& name, const Outcome& o, const fs::path& folder) const
    {
        const char* list = std::getenv("TOVALINE_DECLARED_FIELDS_VERDICTS");
        if (!list || !*list)
            return;
        std::string line =
            name + "\treport " + std::to_string(ExitOf(o.reportStatus)) + "\tlisted " + std::to_string(o.listedFrames) +
            "\trun " + std::to_string(o.runStatus < 0 ? o.runStatus : ExitOf(o.runStatus)) + "\tbytes " +
            std::to_string(o.outputBytes) + "\tsound " + std::to_string(o.outputSound) + " " +
            HashOfBytes(o.outputSamples) + "\tpicture " + HashOfBytes(o.outputPicture) + "\t" + o.report + o.runWords;
        for (const std::string& from : {folder.string(), m_root.string()})
            for (std::size_t at; !from.empty() && (at = line.find(from)) != std::string::npos;)
                line.replace(at, from.size(), from == folder.string() ? "{variant}" : "{root}");
        std::replace(line.begin(), line.end(), '\n', '|');
        static std::mutex writing;
        const std::lock_guard<std::mutex> lock(writing);
        std::ofstream(list, std::ios::app) << line << "\n";
    }

private:
    std::vector<fs::path> m_registries;
};

// The size of each chunk of an AIFF file, sox's and FFmpeg's, is recorded
// under the chunk's name as the file spells it ("size of chunk COMM"), so that
// a record names the bytes a reader believed where the file holds them.
TEST_F(DeclaredFieldsTest, AnAiffFilesChunkSizesAreNamedAsTheFileSpellsItsChunks)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the recorded read runs under a limit on the address space, which the sanitizer's shadow "
                    "memory takes before the program starts: it runs in a build without the sanitizers";
#endif
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("sox"))
        GTEST_SKIP() << "FFmpeg and sox are needed";
    CopyPlugIns();
    const char* makes[] = {"sox -n -r 48000 -b 16 -c 2 -t aiff {out} synth 0.4 sine 440",
                           "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=0.4 -ac 2 -f aiff"};
    for (std::size_t m = 0; m < std::size(makes); ++m) {
        const char* make = makes[m];
        SCOPED_TRACE(make);
        const fs::path folder = m_root / ("aiff-" + std::to_string(m));
        std::string words;
        int status = -1;
        ASSERT_FALSE(MakeSeed(make, folder, "clip.aif", words, status).empty()) << words;
        std::set<std::string> chunks;
        for (const RecordedField& field : RecordedFieldsOf(RecordedRead(folder, "clip.aif", Registry(), false), false))
            if (field.name.rfind("size of chunk ", 0) == 0)
                chunks.insert(field.name.substr(14));
        EXPECT_TRUE(chunks.count("COMM") && chunks.count("SSND")) << ::testing::PrintToString(chunks);
        // Each name is a chunk id the file holds.
        const std::string file = ReadAll(folder / "made" / "clip.aif");
        for (const std::string& chunk : chunks)
            EXPECT_NE(file.find(chunk), std::string::npos) << "a chunk recorded as " << chunk;
    }
}

// The fields of a fragmented MP4's fragments that place its pictures (each
// track fragment's and run's size, a run's flags and its sample count) are
// read through the accessor, in FFmpeg's file and in GStreamer's: the sweep
// damages them where the first fragment of the pictures holds them.
TEST_F(DeclaredFieldsTest, AFragmentedMoviesFragmentFieldsAreRecordedWhereItsFirstPictureFragmentHoldsThem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the recorded read runs under a limit on the address space, which the sanitizer's shadow "
                    "memory takes before the program starts: it runs in a build without the sanitizers";
#endif
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "FFmpeg and GStreamer's launcher are needed";
    CopyPlugIns();
    for (const Container& container : kContainers) {
        if (std::strcmp(container.name, "mp4-fragmented") != 0)
            continue;
        SCOPED_TRACE(container.make);
        const fs::path folder = m_root / ("fragmented-" + std::string(container.writer));
        std::string words;
        int status = -1;
        const Bytes made = MakeSeed(container.make, folder, container.file, words, status);
        ASSERT_FALSE(made.empty()) << words;
        std::map<std::string, std::size_t> recorded;
        for (const RecordedField& field :
             RecordedFieldsOf(RecordedRead(folder, container.file, Registry(), false), false))
            recorded[field.name] = field.at;
        // The picture track's first fragment: the first track fragment whose
        // header (its first box) names track 1, and the run inside it.
        const auto children = [&](std::size_t from, std::size_t to) {
            std::vector<std::pair<std::string, std::size_t>> boxes;
            for (std::size_t at = from; at + 8 <= to;) {
                const std::size_t size = platform::LoadBE32(&made[at]);
                boxes.emplace_back(std::string(made.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                               made.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                                   at);
                if (size < 8)
                    break;
                at += size;
            }
            return boxes;
        };
        const auto end = [&](std::size_t at) { return std::min(made.size(), at + platform::LoadBE32(&made[at])); };
        std::size_t traf = 0;
        std::size_t trun = 0;
        for (const auto& [type, moof] : children(0, made.size())) {
            if (type != "moof" || traf != 0)
                continue;
            for (const auto& [inner, at] : children(moof + 8, end(moof))) {
                if (inner != "traf" || traf != 0 || at + 24 > made.size() || platform::LoadBE32(&made[at + 20]) != 1)
                    continue;
                traf = at;
                for (const auto& [box, in] : children(at + 8, end(at)))
                    if (box == "trun" && trun == 0)
                        trun = in;
            }
        }
        ASSERT_NE(traf, 0u) << "no fragment of track 1";
        ASSERT_NE(trun, 0u) << "no run in the first fragment of track 1";
        const std::size_t tfhd = traf + 8;
        const std::pair<const char*, std::size_t> fields[] = {{"size of box traf", traf},
                                                              {"size of box tfhd", tfhd},
                                                              {"size of box trun of track 1", trun},
                                                              {"trun flags of track 1", trun + 8},
                                                              {"trun sample count of track 1", trun + 12}};
        for (const auto& [name, at] : fields) {
            const auto it = recorded.find(name);
            EXPECT_TRUE(it != recorded.end()) << name << " is not recorded";
            if (it != recorded.end() && std::strcmp(name, "size of box traf") != 0 &&
                std::strcmp(name, "size of box tfhd") != 0) {
                EXPECT_EQ(it->second, at) << name << " is recorded elsewhere than the first picture fragment";
            }
        }
    }
}

TEST_F(DeclaredFieldsTest, EveryDeclaredFieldAndKeyOfEveryContainerIsHeldToWhatThePacketsHold)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space before the program starts: "
                    "the variants run under a limit on it in a build without the sanitizers";
#endif
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe") ||
        !tovaline_test::media::HaveProgram("sox") || !tovaline_test::media::HaveProgram("timeout") ||
        !tovaline_test::media::HaveProgram("gst-launch-1.0") || !tovaline_test::media::HaveProgram("mplex"))
        GTEST_SKIP() << "FFmpeg's programs, sox, GStreamer's launcher, mplex and timeout are needed";
    CopyPlugIns();
    // The movie decoder program, which reads OP1a MXF.
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    struct Job {
        const Container* container;
        Variant variant;
        fs::path folder;
        Outcome outcome;
        long long decodedFrames = 0;  // FFmpeg's decode of the variant's pictures
        long long packets = 0;        // the picture packets FFmpeg reads
        long long sound = 0;          // FFmpeg's decode of the variant's sound, in sample frames
        // The layout of a sample frame of the variant's first sound stream as
        // FFmpeg reads its header: its channels and bits a sample; 0 where none
        // is read or the sound is compressed.
        long long soundChannels = 0;
        long long soundBits = 0;
    };
    // Each container's file as its writer makes it, and the fields that a
    // recorded read of it (the report, the scan and the run) takes.
    const std::size_t containers = std::size(kContainers);
    std::vector<Bytes> models(containers);
    std::vector<std::string> makeWords(containers);
    std::vector<int> makeStatus(containers, -1);
    std::vector<std::vector<RecordedField>> recordedFields(containers);
    InParallel(containers, [&](std::size_t c, const fs::path& registry) {
        const Container& container = kContainers[c];
        const fs::path folder = m_root / "model" / std::to_string(c);
        if (!Swept(container))
            return;
        models[c] = MakeSeed(container.make, folder, container.file, makeWords[c], makeStatus[c]);
        if (!models[c].empty() && container.Recorded())
            recordedFields[c] =
                RecordedFieldsOf(RecordedRead(folder, container.file, registry, false), container.ps, container.klv);
    });
    std::vector<Job> jobs;
    for (std::size_t c = 0; c < containers; ++c) {
        const Container& container = kContainers[c];
        if (!Swept(container))
            continue;
        ASSERT_EQ(makeStatus[c], 0) << container.make << ":\n" << makeWords[c];
        ASSERT_FALSE(models[c].empty()) << container.make;
        // A reader whose fields the recording does not see reads them past the accessor.
        if (container.Recorded()) {
            EXPECT_FALSE(recordedFields[c].empty())
                << container.name << " of " << container.writer << ": no field recorded";
        }
        for (Variant& variant : VariantsOf(container, models[c], recordedFields[c])) {
            const fs::path folder = m_root / "v" / std::to_string(jobs.size());
            fs::create_directories(folder / "clip");
            const fs::path file = folder / "clip" / container.file;
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(variant.bytes.data()),
                       static_cast<std::streamsize>(variant.bytes.size()));
            jobs.push_back({&container, std::move(variant), folder, {}, 0, 0, 0, 0, 0});
        }
    }
    SoundLayouts layouts;
    // Which containers' files as made hold uncompressed sound, by FFmpeg's codec of their first sound stream.
    std::vector<bool> uncompressedSound(containers, false);
    for (const Job& job : jobs)
        if (job.variant.name == "as made")
            uncompressedSound[static_cast<std::size_t>(job.container - kContainers)] =
                RunProgram("ffprobe -v quiet -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 " +
                           Quoted((job.folder / "clip" / job.container->file).string()))
                    .rfind("pcm_", 0) == 0;
    InParallel(jobs.size(), [&](std::size_t j, const fs::path& registry) {
        Job& job = jobs[j];
        job.outcome = RunVariant(job.folder, registry, {}, false, true);
        // FFmpeg's counts are weighed against a listed clip's and taken from the file
        // as made: a variant the report leaves out needs none (a third of them).
        if (job.outcome.listedFrames < 0 && job.variant.name != "as made") {
            RemoveOutput(job.folder);
            return;
        }
        const fs::path file = job.folder / "clip" / job.container->file;
        const fs::path& outputSound = job.outcome.outputSoundFile;
        FFmpegReading reading;
        if (!ReadByFFmpegInOneRun(file, outputSound, job.folder, reading))
            reading = ReadByFFmpegRunByRun(file, outputSound);
        // The layout of the first sound stream's sample frames as its header declares it,
        // where the file as made holds uncompressed sound, whose bytes the judge weighs.
        if (uncompressedSound[static_cast<std::size_t>(job.container - kContainers)])
            std::tie(job.soundChannels, job.soundBits) = layouts.Of(file, reading.soundStreamLine);
        RemoveOutput(job.folder);
        job.decodedFrames = reading.decodedFrames;
        job.packets = reading.packets;
        job.sound = reading.sound;
        if (!outputSound.empty()) {
            job.outcome.outputSamples = std::move(reading.outputSamples);
            job.outcome.outputSound = static_cast<long long>(job.outcome.outputSamples.size() / 2);
        }
        // An MXF file's frames are its content packages, whose element FFmpeg may pass over.
        if (job.container->klv)
            job.packets = std::max(job.packets, MxfContentPackages(job.variant.bytes));
    });

    for (const Job& job : jobs)
        WriteVerdict("movie " + std::to_string(job.container - kContainers) + "\t" + job.container->name + " of " +
                         job.container->writer + "\t" + job.variant.name + "\tframes " +
                         std::to_string(job.decodedFrames) + " packets " + std::to_string(job.packets) + " sound " +
                         std::to_string(job.sound),
                     job.outcome, job.folder);
    // The file as made: its output, its picture packets and its sound, which no variant holds more of.
    std::map<const Container*, const Job*> asMade;
    for (const Job& job : jobs)
        if (job.variant.name == "as made")
            asMade[job.container] = &job;
    for (const Job& job : jobs) {
        const Outcome& o = job.outcome;
        SCOPED_TRACE(std::string(job.container->name) + " of " + job.container->writer + ", " + job.variant.name +
                     ":\n" + o.report + o.runWords);
        if (job.variant.name == "as made") {
            ASSERT_GE(o.listedFrames, 0) << "the file as made is no clip";
            ASSERT_EQ(ExitOf(o.runStatus), 0);
        }
        // Every program ends of itself, inside its limits.
        EXPECT_NE(ExitOf(o.reportStatus), 124) << "the report ran out of time";
        EXPECT_LT(ExitOf(o.reportStatus), 128) << "the report was killed";
        if (o.listedFrames < 0)
            continue;
        // A clip the scan lists is one the console transcodes.
        EXPECT_EQ(ExitOf(o.runStatus), 0) << "a listed clip failed";
        const Job& made = *asMade[job.container];
        const bool named = o.runWords.find(job.container->file) != std::string::npos;
        // A clip of sound alone, as FFmpeg reads the variant too, lists sample frames;
        // one whose pictures FFmpeg finds none of, and the reader reads from a table
        // it names as mended, lists pictures.
        const bool pictures = job.packets > 0 || job.decodedFrames > 0 || (named && o.outputPictures);
        // No more pictures than the packets hold (a chunk whose size is damaged
        // holds no more pictures); no fewer than FFmpeg decodes without a word.
        if (pictures) {
            EXPECT_LE(o.listedFrames, std::max(job.packets, made.packets))
                << "more frames listed than the packets hold";
            if (o.listedFrames < job.decodedFrames) {
                EXPECT_TRUE(named) << o.listedFrames << " frames listed of FFmpeg's " << job.decodedFrames
                                   << ", without a word";
            }
        }
        // No more sound than the packets hold, listed or written; no less than
        // FFmpeg decodes without a word. A clip's frames span the sample frames
        // the file as made gives each of its own; a movie's side audio spans its
        // pictures, silent past the end of its sound.
        if (made.sound > 0 && made.outcome.listedFrames > 0) {
            const long long perFrame =
                pictures ? (made.sound + made.outcome.listedFrames - 1) / made.outcome.listedFrames : 1;
            const long long span = o.listedFrames * perFrame;
            // What the file holds is its bytes of sound, counted in sample frames as
            // the variant lays them (its channels and bytes a sample, as FFmpeg reads
            // its header): a header that halves its channels or its sample size agrees
            // with bytes that hold twice the sample frames of the file as made.
            const long long held = SoundFramesHeld(made.sound, made.soundChannels * BytesOfSample(made.soundBits),
                                                   job.soundChannels * BytesOfSample(job.soundBits));
            if (!pictures) {
                EXPECT_LE(span, held + perFrame - 1)
                    << "more sample frames listed than the file as made's bytes of sound hold, laid as "
                    << job.soundChannels << " channels of " << job.soundBits << "-bit samples: " << held;
                if (span + perFrame <= job.sound) {
                    EXPECT_TRUE(named) << o.listedFrames << " frames listed of FFmpeg's " << job.sound
                                       << " sample frames, without a word";
                }
            }
            if (ExitOf(o.runStatus) == 0) {
                // A variant whose sound FFmpeg finds none of (a damaged box hides its track) may write
                // none, as may one whose sound track the run names as left out beside its pictures.
                const bool soundLeftOut = o.runWords.find("sound track") != std::string::npos &&
                                          o.runWords.find("is left out") != std::string::npos;
                EXPECT_TRUE(o.outputSound >= 0 || job.sound == 0 || soundLeftOut) << "no sound written";
                // A sound file whose own start (a time reference) lies inside the output's
                // first frame begins that far into it, silent before: under a frame (2,002
                // sample frames at 48 kHz and 23.976 frames a second), the file as made's
                // sound after it as it is.
                const std::string& asMade = made.outcome.outputSamples;
                const std::size_t lead =
                    o.outputSamples.size() > asMade.size() ? o.outputSamples.size() - asMade.size() : 0;
                const bool ledIn = !pictures && lead < 2 * 2002 && o.outputSamples.find_first_not_of('\0') >= lead &&
                                   o.outputSamples.compare(lead, std::string::npos, asMade) == 0;
                const long long leadIn = ledIn ? static_cast<long long>(lead / 2) : 0;
                EXPECT_LE(o.outputSound, std::max(held, span) + perFrame + leadIn)
                    << o.outputSound << " sample frames written of the " << held << " the file holds";
                if (o.outputSound + perFrame <= std::min(job.sound, span)) {
                    EXPECT_TRUE(named) << o.outputSound << " sample frames written of FFmpeg's " << job.sound
                                       << ", without a word";
                }
            }
        }
        // Damage to a packet of the essence moves no sound: each sample frame
        // written is the file as made's at its place (within a few steps of a
        // level conversion; the tone a sample frame away differs by hundreds),
        // or silence where its packet is damaged.
        if (job.variant.essence && ExitOf(o.runStatus) == 0 && !made.outcome.outputSamples.empty()) {
            const auto sample = [](const std::string& pcm, std::size_t k) {
                return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * k]) |
                                                                  static_cast<std::uint8_t>(pcm[2 * k + 1]) << 8));
            };
            const std::string& written = o.outputSamples;
            const std::string& whole = made.outcome.outputSamples;
            long long moved = 0;
            std::size_t first = 0;
            for (std::size_t k = 0; k < std::min(written.size(), whole.size()) / 2; ++k)
                if (sample(written, k) != 0 && std::abs(sample(written, k) - sample(whole, k)) > 16 && moved++ == 0)
                    first = k;
            EXPECT_EQ(moved, 0) << "sample frames written away from their places, the first at " << first << ": "
                                << sample(written, first) << " where the file as made gives " << sample(whole, first);
        }
        // The output stays a small multiple of the file as made's.
        EXPECT_LE(o.outputBytes, 4 * made.outcome.outputBytes + (1u << 20)) << o.outputBytes << " bytes written";
    }
}

constexpr const char* kOiiotoolDecodes = "oiiotool {in} -d uint16 -o {out}";
constexpr const char* kImageMagickDecodes = "convert {in}[0] -depth 16 PNG48:{out}";
constexpr const char* kFFmpegDecodes = "ffmpeg -nostdin -v error -y -i {in} -frames:v 1 -pix_fmt rgb48be {out}";

// One small still of a reader's, made by another tool from a picture of
// FFmpeg's test pattern, 37 x 23 (odd both ways), written first as "{src}.png"
// and "{src}.tif".
struct Still {
    const char* name;   // the reader's
    const char* file;   // the file's name, whose extension the scan reads it by
    const char* make;   // the command that writes it: "{out}" its path, "{src}" the source pictures' stem
    const char* writer;
    // Makes the file's own checks whole again about a damaged byte, as a tool
    // that rewrote the field would (a PNG chunk's CRC), given the file as made.
    void (*mend)(Bytes& damaged, const Bytes& made, std::size_t at) = nullptr;
    // The command of another reader whose decode of the file ("{in}"), as a
    // 16-bit PNG ("{out}"), the file as made's picture is; none where the reader
    // gives another picture by design (a Cineon file's codes are printing
    // density, an OpenEXR file's light goes through the reader's tone map).
    const char* decoder = kOiiotoolDecodes;
};

// The CRC of a PNG chunk's type and data.
std::uint32_t PngCrcOf(const std::uint8_t* bytes, std::size_t n)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The CRC of the chunk of the file as made that holds the damaged byte, made
// again over the chunk's bytes as made; a damaged length leaves the CRCs as they were.
void MendPngCrc(Bytes& damaged, const Bytes& made, std::size_t at)
{
    for (std::size_t chunk = 8; chunk + 12 <= made.size();) {
        const std::size_t length = platform::LoadBE32(&made[chunk]);
        if (chunk + 12 + length > made.size() || at < chunk + 4)
            return;
        if (at < chunk + 8 + length) {
            const std::uint32_t crc = PngCrcOf(&damaged[chunk + 4], length + 4);
            for (int i = 0; i < 4; ++i)
                damaged[chunk + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            return;
        }
        chunk += 12 + length;
    }
}

// The source pictures every still is made from.
#define TOVALINE_STILL_SOURCE                                                                                      \
    "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=37x23 -frames:v 1 {src}.png && "                         \
    "ffmpeg -nostdin -v error -y -i {src}.png -compression_algo raw {src}.tif && "

// A Photoshop still GIMP writes of the source picture after the script's
// `step` on `img`; its script names its files from the folder of the file it
// writes, the sources beside it. Each run has a settings folder of its own:
// GIMP makes its folders one by one at its first start and ends when another
// run made one first.
#define TOVALINE_GIMP_PSD(step)                                                                                    \
    TOVALINE_STILL_SOURCE "cd \"$(dirname {out})\" && GIMP2_DIRECTORY={src}.gimp gimp -i -d -f -b '(let* ((img "      \
                          "(car (file-png-load 1 "                                                                   \
                          "\"../source.png\" \"../source.png\")))) " step " (file-psd-save 1 img "                   \
                          "(car (gimp-image-get-active-drawable img)) \"still.psd\" \"still.psd\" 1 0) (gimp-quit 0))'"

// Each reader's stills, two writers or more each, a reader's rows together: its
// fields are those a recorded read of each file took, its first writer's at
// every value, the others' at 0, double and 2^32-1.
const Still kStills[] = {
    // Strips of PackBits (whose every byte decodes to something), LZW, Deflate tiles and a strip a plane.
    {"tiff", "still.tif", TOVALINE_STILL_SOURCE "tiffcp -c packbits -r 7 {src}.tif {out}", "libtiff's tiffcp"},
    {"tiff", "still.tif",
     TOVALINE_STILL_SOURCE "convert {src}.png -compress LZW -define tiff:rows-per-strip=8 {out}", "ImageMagick"},
    {"tiff", "still.tif", TOVALINE_STILL_SOURCE "oiiotool {src}.png -d uint16 --tile 16 16 -o {out}", "oiiotool"},
    {"tiff", "still.tif", TOVALINE_STILL_SOURCE "tiffcp -p separate -c lzw -r 5 {src}.tif {out}", "libtiff's tiffcp"},
    {"png", "still.png", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png -pix_fmt rgba {out}",
     "FFmpeg", MendPngCrc},
    {"png", "still.png", TOVALINE_STILL_SOURCE "convert {src}.png -depth 16 {out}", "ImageMagick", MendPngCrc},
    {"png", "still.png", TOVALINE_STILL_SOURCE "convert {src}.png -colors 16 PNG8:{out}", "ImageMagick", MendPngCrc},
    {"dpx", "still.dpx", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png -pix_fmt gbrp10le {out}",
     "FFmpeg"},
    {"dpx", "still.dpx", TOVALINE_STILL_SOURCE "oiiotool {src}.png -d uint16 -o {out}", "oiiotool"},
    {"dpx", "still.dpx", TOVALINE_STILL_SOURCE "convert {src}.png -colorspace gray -depth 10 {out}", "ImageMagick"},
    {"cineon", "still.cin", TOVALINE_STILL_SOURCE "convert {src}.png {out}", "ImageMagick", nullptr, nullptr},
    {"cineon", "still.cin", TOVALINE_STILL_SOURCE "gm convert {src}.png {out}", "GraphicsMagick", nullptr, nullptr},
    {"exr", "still.exr", TOVALINE_STILL_SOURCE "oiiotool {src}.png -d half --tile 16 16 -o {out}", "oiiotool",
     nullptr, nullptr},
    {"exr", "still.exr", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png -pix_fmt gbrpf32le {out}",
     "FFmpeg", nullptr, nullptr},
    {"sgi", "still.sgi", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png {out}", "FFmpeg"},
    {"sgi", "still.sgi", TOVALINE_STILL_SOURCE "oiiotool {src}.png -d uint16 -o {out}", "oiiotool"},
    {"bmp", "still.bmp", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png {out}", "FFmpeg"},
    {"bmp", "still.bmp", TOVALINE_STILL_SOURCE "convert {src}.png -define bmp:subtype=RGB565 {out}", "ImageMagick"},
    // oiiotool reads no run-length BMP.
    {"bmp", "still.bmp", TOVALINE_STILL_SOURCE "convert {src}.png -colors 16 -compress RLE BMP3:{out}",
     "ImageMagick", nullptr, kFFmpegDecodes},
    {"targa", "still.tga", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png -pix_fmt bgr24 {out}",
     "FFmpeg"},
    {"targa", "still.tga",
     TOVALINE_STILL_SOURCE "pngtopnm {src}.png | pnmquant -quiet 256 | ppmtotga -quiet -cmap > {out}", "netpbm"},
    {"targa", "still.tga", TOVALINE_STILL_SOURCE "oiiotool {src}.png -o {out}", "oiiotool"},
    {"pnm", "still.ppm", TOVALINE_STILL_SOURCE "pngtopnm -quiet -plain {src}.png > {out}", "netpbm"},
    {"pnm", "still.ppm", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png {out}", "FFmpeg"},
    // Raw grey maps of one byte a sample and of two, whose raster the grey road reads.
    {"pnm", "still.pgm", TOVALINE_STILL_SOURCE "pngtopnm {src}.png | ppmtopgm > {out}", "netpbm"},
    {"pnm", "still.pgm", TOVALINE_STILL_SOURCE "convert {src}.png -colorspace gray -depth 16 {out}", "ImageMagick"},
    // oiiotool reads no PCX or PICT: FFmpeg's and ImageMagick's decodes stand for theirs.
    {"pcx", "still.pcx", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png -pix_fmt pal8 {out}",
     "FFmpeg", nullptr, kFFmpegDecodes},
    {"pcx", "still.pcx", TOVALINE_STILL_SOURCE "convert {src}.png {out}", "ImageMagick", nullptr, kFFmpegDecodes},
    {"pict", "still.pct", TOVALINE_STILL_SOURCE "convert {src}.png {out}", "ImageMagick", nullptr,
     kImageMagickDecodes},
    {"pict", "still.pct",
     TOVALINE_STILL_SOURCE "pngtopnm {src}.png | pnmquant -quiet 256 | ppmtopict -quiet > {out}", "netpbm", nullptr,
     kImageMagickDecodes},
    // A Radiance file's light goes through the reader's tone map.
    {"hdr", "still.hdr", TOVALINE_STILL_SOURCE "oiiotool {src}.png -o {out}", "oiiotool", nullptr, nullptr},
    {"hdr", "still.hdr", TOVALINE_STILL_SOURCE "convert {src}.png {out}", "ImageMagick", nullptr, nullptr},
    // ImageMagick's run-length and raw composites (oiiotool reads no layer of the
    // first one's zip coding) and GIMP's of 8-bit and 16-bit RGB and 16 colours,
    // with resolution, colour profile, Exif and XMP resources and run-length layers.
    {"psd", "still.psd", TOVALINE_STILL_SOURCE "convert {src}.png {out}", "ImageMagick", nullptr,
     kImageMagickDecodes},
    {"psd", "still.psd", TOVALINE_STILL_SOURCE "convert {src}.png -compress none {out}", "ImageMagick"},
    {"psd", "still.psd", TOVALINE_GIMP_PSD(""), "GIMP"},
    {"psd", "still.psd", TOVALINE_GIMP_PSD("(gimp-image-convert-precision img 250)"), "GIMP"},
    // oiiotool's decode of GIMP's indexed file (with no layer section) is another
    // picture, and ImageMagick reads none of it.
    {"psd", "still.psd", TOVALINE_GIMP_PSD("(gimp-image-convert-indexed img 0 0 16 0 1 \"\")"), "GIMP", nullptr,
     kFFmpegDecodes},
    {"gif", "still.gif", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png {out}", "FFmpeg"},
    {"gif", "still.gif", TOVALINE_STILL_SOURCE "pngtopnm {src}.png | pnmquant -quiet 256 | pamtogif -quiet > {out}",
     "netpbm"},
    {"jpeg", "still.jpg", TOVALINE_STILL_SOURCE "ffmpeg -nostdin -v error -y -i {src}.png -pix_fmt yuvj420p {out}",
     "FFmpeg"},
    {"jpeg", "still.jpg", TOVALINE_STILL_SOURCE "pngtopnm {src}.png | cjpeg > {out}", "libjpeg's cjpeg"},
};
#undef TOVALINE_GIMP_PSD
#undef TOVALINE_STILL_SOURCE

// Whether a field says what picture the file holds (its size, place, depth,
// samples, planes, aspect or palette), so that the picture of a variant may differ from the
// file as made's where the file bears the claim out; every other field (an
// offset, a count, a length, a strip's rows) changes no picture it lets be read.
bool ShapesThePicture(const std::string& field)
{
    static const char* const kWords[] = {"width", "height", "Width", "ImageLength", "Resolution", "pixels a unit",
                                         "BitsPerSample", "SamplesPerPixel", "depth", "ColorMap", "ExtraSamples",
                                         "Subsampling", "pixels a line", "lines", "aspect", "descriptor",
                                         "packing", "channels", "bits", "bytes a sample", "colours used",
                                         "padding", "Window", "pixel type", "sampling", "colour map", "colour table",
                                         "planes", "window", "top", "left", "bottom", "right", "components",
                                         "maximum sample value", "screen", "precision"};
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](const char* word) { return field.find(word) != std::string::npos; });
}

// A field that shapes the picture by a claim its samples bear out or refute (a
// PNM maximum sample value below a sample the raster holds), swept at every
// value on each writer's still, and the reader whose decode of a variant
// ("{in}", as a PNG "{out}") it is held to: a variant that reader refuses is
// left out at the scan in words, and one it reads is listed with its picture.
struct HeldToTheSamples {
    const char* reader;
    const char* field;
    const char* decoder;
};
constexpr HeldToTheSamples kHeldToTheSamples[] = {{"pnm", "maximum sample value", "pnmtopng {in} > {out}"}};

const HeldToTheSamples* HeldToTheSamplesOf(const Still& still, const std::string& field)
{
    for (const HeldToTheSamples& held : kHeldToTheSamples)
        if (std::strcmp(held.reader, still.name) == 0 && field == held.field)
            return &held;
    return nullptr;
}

// The PSNR in dB of one 8-bit picture against another of as many bytes; 1000 for equal ones, -1 for none.
double PictureBytesPsnr(const std::string& picture, const std::string& reference)
{
    if (picture.empty() || picture.size() != reference.size())
        return -1;
    double squares = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const double d = static_cast<unsigned char>(picture[i]) - static_cast<unsigned char>(reference[i]);
        squares += d * d;
    }
    return squares == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(picture.size()) / squares);
}

TEST_F(DeclaredFieldsTest, EveryDeclaredFieldOfEveryStillIsHeldToWhatItsDataHolds)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space before the program starts: "
                    "the variants run under a limit on it in a build without the sanitizers";
#endif
    for (const char* program :
         {"ffmpeg", "timeout", "convert", "gm", "oiiotool", "tiffcp", "pngtopnm", "pnmtopng", "cjpeg"})
        if (!tovaline_test::media::HaveProgram(program))
            GTEST_SKIP() << "FFmpeg, ImageMagick's convert, GraphicsMagick, oiiotool, libtiff's tools, netpbm, "
                            "libjpeg's cjpeg and timeout are needed";
    CopyPlugIns();
    struct StillJob {
        const Still* still;
        Variant variant;
        std::string field; // the field damaged; empty for the file as made
        fs::path folder;
        Outcome outcome;
        // Of a field held to the samples: whether its reader refused the variant, else the picture it gives.
        bool heldRefused = false;
        std::string heldPicture;
    };
    // Each still as its writer makes it, and the fields a recorded read of it
    // (the report, the scan and the run) takes.
    const std::size_t stills = std::size(kStills);
    std::vector<Bytes> models(stills);
    std::vector<std::string> makeWords(stills);
    std::vector<int> makeStatus(stills, -1);
    std::vector<std::vector<RecordedField>> recordedFields(stills);
    std::vector<std::string> decodedPictures(stills); // the output of another reader's decode of each
    InParallel(stills, [&](std::size_t c, const fs::path& registry) {
        const Still& still = kStills[c];
        const fs::path folder = m_root / "still-model" / std::to_string(c);
        models[c] = MakeSeed(still.make, folder, still.file, makeWords[c], makeStatus[c]);
        if (models[c].empty())
            return;
        recordedFields[c] = RecordedFieldsOf(RecordedRead(folder, still.file, registry, true), true);
        const fs::path model = folder / "made" / still.file;
        if (!still.decoder)
            return;
        const fs::path decoded = folder / "decoded";
        fs::create_directories(decoded / "clip");
        std::string decode = still.decoder;
        decode.replace(decode.find("{in}"), 4, Quoted(model.string()));
        decode.replace(decode.find("{out}"), 5, Quoted((decoded / "clip" / "still.png").string()));
        RunProgram(decode);
        decodedPictures[c] = RunVariant(decoded, registry, {}, true).outputPicture;
    });
    std::vector<StillJob> jobs;
    for (std::size_t c = 0; c < stills; ++c) {
        const Still& still = kStills[c];
        ASSERT_EQ(makeStatus[c], 0) << still.make << ":\n" << makeWords[c];
        ASSERT_FALSE(models[c].empty()) << still.make;
        EXPECT_FALSE(recordedFields[c].empty()) << still.name << " of " << still.writer << ": no field recorded";
        std::vector<std::pair<Variant, std::string>> variants{{{"as made", models[c]}, ""}};
        // A later writer's still, whose fields the first one's mostly share, is
        // swept at fewer values, to keep the sweep's time.
        const bool firstOfItsReader = c == 0 || std::strcmp(kStills[c - 1].name, still.name) != 0;
        for (const RecordedField& field : recordedFields[c]) {
            std::vector<Variant> made;
            const bool few = !firstOfItsReader && !HeldToTheSamplesOf(still, field.name);
            if (field.width == "text")
                TextVariants(field, models[c], few, made);
            else
                RecordedVariants(field, models[c], few, made);
            for (Variant& variant : made) {
                if (still.mend)
                    still.mend(variant.bytes, models[c], field.at);
                variants.emplace_back(std::move(variant), field.name);
            }
        }
        for (auto& [variant, field] : variants) {
            const fs::path folder = m_root / "still" / std::to_string(jobs.size());
            fs::create_directories(folder / "clip");
            std::ofstream(folder / "clip" / still.file, std::ios::binary)
                .write(reinterpret_cast<const char*>(variant.bytes.data()),
                       static_cast<std::streamsize>(variant.bytes.size()));
            jobs.push_back({&still, std::move(variant), field, folder, {}});
        }
    }
    RecordProperty("variants", static_cast<int>(jobs.size()));
    InParallel(jobs.size(), [&](std::size_t j, const fs::path& registry) {
        StillJob& job = jobs[j];
        const HeldToTheSamples* held = HeldToTheSamplesOf(*job.still, job.field);
        // A picture the field shapes is compared with none, and left undecoded, but where the samples hold it.
        job.outcome = RunVariant(job.folder, registry, {}, held || !ShapesThePicture(job.field));
        if (!held)
            return;
        const fs::path decoded = job.folder / "held";
        fs::create_directories(decoded / "clip");
        std::string decode = held->decoder;
        decode.replace(decode.find("{in}"), 4, Quoted((job.folder / "clip" / job.still->file).string()));
        decode.replace(decode.find("{out}"), 5, Quoted((decoded / "clip" / "still.png").string()));
        int status = 0;
        RunProgram(decode + " 2>/dev/null", &status);
        job.heldRefused = status != 0;
        if (!job.heldRefused)
            job.heldPicture = RunVariant(decoded, registry, {}, true).outputPicture;
    });

    for (const StillJob& job : jobs)
        WriteVerdict("still " + std::to_string(job.still - kStills) + "\t" + job.still->name + " of " +
                         job.still->writer + "\t" + job.variant.name +
                         (HeldToTheSamplesOf(*job.still, job.field)
                              ? (job.heldRefused ? "\theld refused" : "\theld " + HashOfBytes(job.heldPicture))
                              : std::string()),
                     job.outcome, job.folder);
    std::map<const Still*, const StillJob*> asMade;
    for (const StillJob& job : jobs)
        if (job.field.empty())
            asMade[job.still] = &job;
    for (const StillJob& job : jobs) {
        const Outcome& o = job.outcome;
        SCOPED_TRACE(std::string(job.still->name) + " of " + job.still->writer + ", " + job.variant.name + ":\n" +
                     o.report + o.runWords);
        const StillJob& made = *asMade[job.still];
        if (&job == &made) {
            ASSERT_EQ(o.listedFrames, 1) << "the still as made is no clip of one frame";
            ASSERT_EQ(ExitOf(o.runStatus), 0);
            ASSERT_FALSE(o.outputPicture.empty()) << "no picture written";
            const std::string& decoded = decodedPictures[static_cast<std::size_t>(job.still - kStills)];
            if (job.still->decoder) {
                EXPECT_GE(PictureBytesPsnr(o.outputPicture, decoded), 40.0)
                    << "the still's picture is not the one " << job.still->decoder << " gives of it";
            }
        }
        // Every program ends of itself, inside its limits.
        EXPECT_NE(ExitOf(o.reportStatus), 124) << "the report ran out of time";
        EXPECT_LT(ExitOf(o.reportStatus), 128) << "the report was killed";
        // A claim the samples refute is left out in words; one they bear out gives their picture.
        if (const HeldToTheSamples* held = HeldToTheSamplesOf(*job.still, job.field)) {
            if (job.heldRefused) {
                EXPECT_LT(o.listedFrames, 0) << "listed, where " << held->decoder << " refuses it";
                EXPECT_NE(o.report.find("left out\t" + (job.folder / "clip" / job.still->file).string() + "\t"),
                          std::string::npos)
                    << "not left out in words";
            } else {
                EXPECT_EQ(o.listedFrames, 1) << "not listed, where " << held->decoder << " reads it";
                EXPECT_GE(PictureBytesPsnr(o.outputPicture, job.heldPicture), 40.0)
                    << "the picture is not the one " << held->decoder << " gives of it";
            }
        }
        if (o.listedFrames < 0)
            continue;
        // A still the scan lists is one the console transcodes.
        EXPECT_EQ(ExitOf(o.runStatus), 0) << "a listed still failed";
        EXPECT_LE(o.listedFrames, 1) << "one still, more frames listed";
        // The picture a damaged offset, count or length lets be read at all is the file as made's.
        const bool named = o.runWords.find(job.still->file) != std::string::npos;
        if (ExitOf(o.runStatus) == 0 && !named && !ShapesThePicture(job.field)) {
            EXPECT_GE(PictureBytesPsnr(o.outputPicture, made.outcome.outputPicture), 40.0)
                << "a picture other than the file as made's written without a word";
        }
        EXPECT_LE(o.outputBytes, 4 * made.outcome.outputBytes + (1u << 20)) << o.outputBytes << " bytes written";
    }
}

} // namespace
} // namespace console_test
