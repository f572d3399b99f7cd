// plimsol-wrap <media.wav|.aif> <tape> <start timecode> <rate>
// Appends a store to a WAVE or AIFF/AIFC file: a master mob, the file mob that
// describes the sound and locates the file itself, and the tape mob it came
// from with a timecode track. The sound stays where it is.
#include <plimsol/builder.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The zeros mean "not found yet": ReadSound rejects a file whose channels, bits or rate are still
// zero after the scan. Frames count one sample for every channel together.
struct Sound {
    bool aiff = false;
    int channels = 0;
    int bits = 0;
    double rate = 0;
    std::int64_t frames = 0;
};

// Reads an unsigned number of up to four bytes; the caller must make sure that at + width lies
// within the string. The bytes 00 02 give 2 in big-endian order and 512 in little-endian.
std::uint32_t Field(const std::string& b, std::size_t at, int width, bool bigEndian)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        // Without the unsigned cast, a byte of 0x80 or more could be sign-extended and set the
        // higher bits of the result.
        const auto byte = static_cast<unsigned char>(b[at + i]);
        v |= std::uint32_t(byte) << (bigEndian ? 8 * (width - 1 - i) : 8 * i);
    }
    return v;
}

// The sample rate of an AIFF COMM chunk: an 80-bit extended number.
double Extended(const std::string& b, std::size_t at)
{
    // The mask takes off the sign bit, which shares these two bytes with the exponent.
    const int exponent = static_cast<int>(Field(b, at, 2, true) & 0x7FFF);
    const std::uint64_t mantissa = (std::uint64_t(Field(b, at + 2, 4, true)) << 32) | Field(b, at + 6, 4, true);
    // The mantissa has its integer bit at bit 63, hence the extra 63. For 44100 the exponent is
    // 16398 and the mantissa is 0xAC44 shifted left by 48; the scale is 2 to the power -48, which
    // leaves 0xAC44 = 44100.
    return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

// The sound's format from the chunk headers; the samples are not read.
bool ReadSound(const std::string& path, Sound* sound)
{
    // Opening at the end lets tellg give the file size, which bounds the chunk scan.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const auto total = static_cast<std::uint64_t>(in.tellg());
    auto read = [&in](std::uint64_t at, std::size_t n, std::string* out) {
        out->assign(n, '\0');
        // An earlier short read leaves the stream in a failed state, in which seekg would not
        // move.
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(out->data(), static_cast<std::streamsize>(n));
        return in.gcount() == static_cast<std::streamsize>(n);
    };
    std::string b;
    if (!read(0, 12, &b))
        return false;
    // This flag also picks the byte order of the chunk sizes below: big-endian for FORM,
    // little-endian for RIFF.
    sound->aiff = b.compare(0, 4, "FORM") == 0;
    if (!sound->aiff && b.compare(0, 4, "RIFF") != 0)
        return false;
    // Minus one means no data chunk was seen, as distinct from an empty one of size 0.
    std::int64_t dataBytes = -1;
    for (std::uint64_t at = 12; at + 8 <= total && read(at, 8, &b);) {
        const std::uint32_t size = Field(b, 4, 4, sound->aiff);
        // The loop condition guarantees at + 8 <= total, so the subtraction can't wrap. A chunk
        // that claims to run past the end stops the scan, and the values found so far are kept.
        if (size > total - at - 8)
            break;
        // The id is copied out because the reads below overwrite b.
        const std::string id = b.substr(0, 4);
        if (id == "fmt " && size >= 16 && read(at + 8, 16, &b)) {
            sound->channels = static_cast<int>(Field(b, 2, 2, false));
            sound->rate = Field(b, 4, 4, false);
            sound->bits = static_cast<int>(Field(b, 14, 2, false));
        } else if (id == "data") {
            // The size is just noted here and turned into frames after the loop, so the order of
            // the format and data chunks does not matter.
            dataBytes = size;
        } else if (id == "COMM" && size >= 18 && read(at + 8, 18, &b)) {
            sound->channels = static_cast<int>(Field(b, 0, 2, true));
            sound->frames = Field(b, 2, 4, true);
            sound->bits = static_cast<int>(Field(b, 6, 2, true));
            sound->rate = Extended(b, 8);
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14. The 64-bit
        // sum keeps a size near the 32-bit limit from wrapping.
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    // Samples take whole bytes, so 12 bits count as 2. With two channels of 24 bits a frame is 6
    // bytes, and 600 bytes make 100 frames; a partial last frame is dropped. AIFF already has its
    // count from COMM.
    if (!sound->aiff && dataBytes >= 0 && sound->channels > 0 && sound->bits > 0)
        sound->frames = dataBytes / (sound->channels * ((sound->bits + 7) / 8));
    return sound->channels > 0 && sound->bits > 0 && sound->rate > 0;
}

// "HH:MM:SS:FF" (";" before the frames for drop frame) at a whole frame rate.
bool ParseTimecode(const std::string& text, int fps, std::int64_t* frames, bool* drop)
{
    int h = 0, m = 0, s = 0, f = 0;
    char last = ':';
    if (std::sscanf(text.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &last, &f) != 5 || (last != ':' && last != ';'))
        return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f >= fps)
        return false;
    *drop = last == ';';
    *frames = ((std::int64_t(h) * 60 + m) * 60 + s) * fps + f;
    if (*drop) {
        // Drop frame skips the first fps / 15 frame numbers of each minute but every tenth.
        const int dropped = fps / 15;
        // Rejects numbers that drop frame leaves out: at 30 fps 00:01:00;00 is refused and
        // 00:10:00;00 accepted. Rates below 15 have nothing to skip, so ";" is refused there.
        if (dropped == 0 || (s == 0 && m % 10 != 0 && f < dropped))
            return false;
        // One minute in ten skips nothing. At 30 fps 01:00:00;00 is nominally 108000; 60 - 6 = 54
        // minutes skip 2 each, which leaves 107892.
        const std::int64_t minutes = std::int64_t(h) * 60 + m;
        *frames -= dropped * (minutes - minutes / 10);
    }
    return true;
}

// Returns the exit code, so main can report and leave in one statement. The default status leaves
// the number out of the message.
int Fail(const std::string& message, omfErr_t status = OM_ERR_NONE)
{
    std::fprintf(stderr, "plimsol-wrap: %s", message.c_str());
    if (status != OM_ERR_NONE)
        std::fprintf(stderr, " (status %d)", static_cast<int>(status));
    std::fprintf(stderr, "\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return Fail("usage: plimsol-wrap <media.wav|.aif> <tape> <start timecode> <rate>");
    // The path is stored in the locator, where a relative one would depend on the directory the
    // tool was started from.
    const std::string path = std::filesystem::absolute(argv[1]).lexically_normal().string();
    int numerator = 0, denominator = 1;
    // One converted number is enough: "25" keeps the denominator 1, while "30000/1001" sets both.
    if (std::sscanf(argv[4], "%d/%d", &numerator, &denominator) < 1 || numerator <= 0 || denominator <= 0)
        return Fail(std::string("not a frame rate: ") + argv[4]);
    // Timecode counts in whole frames, so 30000/1001 gives 30 here, while videoRate keeps the
    // exact ratio for the tracks.
    const int fps = static_cast<int>(std::ceil(double(numerator) / denominator));
    std::int64_t start = 0;
    bool drop = false;
    if (!ParseTimecode(argv[3], fps, &start, &drop))
        return Fail(std::string("not a timecode: ") + argv[3]);

    Sound sound;
    if (!ReadSound(path, &sound))
        return Fail("not a WAVE or AIFF file with sound: " + path);

    omfHdl_t file = nullptr;
    omfErr_t status = plimsol::WrapMediaFile(path.c_str(), nullptr, kOmfRev2x, &file);
    if (status != OM_ERR_NONE)
        return Fail("cannot open " + path, status);

    const auto now = static_cast<omfUInt32>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // Multiplying by four leaves room for the three ids of a run: process 100 uses 401 to 403 and
    // process 101 uses 405 to 407, so two processes in the same second do not collide.
    const auto stamp = static_cast<omfUInt32>(::getpid());
    const omfUID_t tapeID{1, now, stamp * 4 + 1};
    const omfUID_t fileID{1, now, stamp * 4 + 2};
    const omfUID_t masterID{1, now, stamp * 4 + 3};
    const omfRational_t soundRate{static_cast<omfInt32>(std::lround(sound.rate)), 1};
    const omfRational_t videoRate{numerator, denominator};
    const char* kSound = "omfi:data:Sound";
    const std::string name = std::filesystem::path(path).stem().string();
    // The length of the sound in frames of the tape's rate, rounded up.
    const auto tapeFrames =
        static_cast<omfLength_t>(std::ceil(double(sound.frames) * numerator / (denominator * sound.rate)));

    omfMobObj_t tape = nullptr, fileMob = nullptr, master = nullptr;
    omfObject_t descriptor = nullptr, segment = nullptr, timecode = nullptr;
    // Keeps the first error. The argument is evaluated before step runs, so later builder calls
    // are still made after a failure and just their status is ignored; the channel loops test
    // status themselves.
    auto step = [&status](omfErr_t s) { status = status == OM_ERR_NONE ? s : status; };
    step(plimsol::NewMob(file, "SMOB", tapeID, argv[2], &tape));
    step(plimsol::NewDescriptor(file, tape, "MDTP", &descriptor));
    // The tape is measured in video frames: 480000 samples at 48000 Hz and 30000/1001 come to
    // 299.7, so the clip is 300 long.
    step(plimsol::NewTimecodeClip(file, tapeFrames, start, static_cast<omfUInt16>(fps), drop, &timecode));
    step(plimsol::NewTrack(file, tape, 1, "TC1", videoRate, 1, timecode, nullptr));
    for (int channel = 1; channel <= sound.channels && status == OM_ERR_NONE; ++channel) {
        // The empty id and track 0 point to none of the mobs made here, so the chain of sources
        // ends at the tape.
        step(plimsol::NewSourceClip(file, kSound, tapeFrames, omfUID_t{}, 0, 0, &segment));
        step(plimsol::NewTrack(file, tape, 1 + channel, nullptr, videoRate, channel, segment, nullptr));
    }

    step(plimsol::NewMob(file, "SMOB", fileID, name.c_str(), &fileMob));
    // The descriptor variable now moves from the tape to the file mob, and the writes below rely
    // on that.
    step(plimsol::NewDescriptor(file, fileMob, sound.aiff ? "AIFD" : "WAVD", &descriptor));
    step(omfsWriteRational(file, descriptor, OMMDFLSampleRate, soundRate));
    step(omfsWriteLength(file, descriptor, OMMDFLLength, sound.frames));
    step(omfsWriteInt32(file, descriptor, OMMDFLChannels, sound.channels));
    step(omfsWriteInt32(file, descriptor, OMMDFLSampleBits, sound.bits));
    step(plimsol::NewLocator(file, descriptor, "WINL", path.c_str(), nullptr));
    for (int channel = 1; channel <= sound.channels && status == OM_ERR_NONE; ++channel) {
        // Track 1 of the tape is timecode, so sound channel 1 comes from track 2. This offset must
        // match the numbering in the tape loop above.
        step(plimsol::NewSourceClip(file, kSound, sound.frames, tapeID, 1 + channel, 0, &segment));
        step(plimsol::NewTrack(file, fileMob, channel, nullptr, soundRate, channel, segment, nullptr));
    }

    step(plimsol::NewMob(file, "MMOB", masterID, name.c_str(), &master));
    for (int channel = 1; channel <= sound.channels && status == OM_ERR_NONE; ++channel) {
        // Completes the chain: channel 2 runs from master track 2 to file track 2 to tape track 3.
        // Lengths here are in samples, matching soundRate.
        step(plimsol::NewSourceClip(file, kSound, sound.frames, fileID, channel, 0, &segment));
        step(plimsol::NewTrack(file, master, channel, nullptr, soundRate, channel, segment, nullptr));
    }
    step(plimsol::SetPrimaryMob(file, fileMob));
    if (status != OM_ERR_NONE) {
        // Nothing is written: the file is left as it was.
        plimsol::DiscardFile(file);
        return Fail("cannot build the store", status);
    }
    // The store is written on closing, so a write error first shows up here. A handle ends either
    // in this call or in DiscardFile, not both.
    status = omfsCloseFile(file);
    if (status != OM_ERR_NONE)
        return Fail("cannot write " + path, status);
    return 0;
}
