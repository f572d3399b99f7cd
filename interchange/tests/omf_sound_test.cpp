// WAVE and AIFF media that carry an OMF store: their sound descriptor read
// from the file's own header, and the chain from master to tape.
#include "omf_test_file.h"

#include "tessel/aaf/wave_descriptor.h"
#include "tessel/omf/descriptors.h"
#include "tessel/omf/sound_header.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace omf_test;

// Appends the low `bytes` bytes of the value and drops higher bits. 258 (0x0102) in two bytes
// becomes 01 02 big-endian and 02 01 little-endian. At most 4 bytes, since a longer count would
// shift a 32-bit value too far.
void Put(std::string& out, std::uint32_t value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// The id must have at least four characters, because exactly four are copied.
std::string Chunk(const char* id, const std::string& body, bool bigEndian)
{
    std::string chunk(id, 4);
    // The size counts the body without its pad byte. "abc" states 3 but takes 4 bytes after the
    // header, 12 in all, and a reader has to step over the pad itself.
    Put(chunk, static_cast<std::uint32_t>(body.size()), 4, bigEndian);
    chunk += body;
    if (body.size() % 2)
        chunk += '\0';
    return chunk;
}

std::string Form(const char* magic, const char* form, const std::string& chunks, bool bigEndian)
{
    std::string file(magic, 4);
    // The size covers the four-letter form type and the chunks, not the magic or the size field:
    // with no chunks it is 4 in a file of 12 bytes.
    Put(file, static_cast<std::uint32_t>(4 + chunks.size()), 4, bigEndian);
    return file + form + chunks;
}

std::string WaveFmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    bool withBits = true)
{
    std::string body;
    // Samples are rounded up to whole bytes: 2 channels of 24 bits give 2 * 3 = 6, and 20 bits
    // would also take 3 bytes each.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    Put(body, tag, 2, false);
    Put(body, channels, 2, false);
    Put(body, rate, 4, false);
    Put(body, rate * align, 4, false);
    Put(body, align, 2, false);
    // With these two fields the body has 18 bytes, the last two being an extension size of 0.
    // Without them it ends after the block alignment, at 14 bytes, and states no sample width.
    if (withBits) {
        Put(body, bits, 2, false);
        Put(body, 0, 2, false);
    }
    return Chunk("fmt ", body, false);
}

// An 80-bit extended number, big-endian, for an AIFF rate (0 for infinity).
std::string Extended(double rate)
{
    std::string bytes;
    // Infinity is the highest exponent with an empty mantissa. It needs its own branch, as frexp
    // gives no usable exponent for it.
    if (std::isinf(rate)) {
        Put(bytes, 0x7FFF, 2, true);
        bytes += std::string(8, '\0');
        return bytes;
    }
    int exponent = 0;
    const double fraction = std::frexp(rate, &exponent); // rate = fraction * 2^exponent, 0.5 <= fraction < 1
    // The format stores its leading 1 bit explicitly, so the fraction is scaled to fill all 64
    // bits. 48000 = 0.732421875 * 2^16 gives a mantissa starting BB80. The rate must not be
    // negative: no sign is written.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    // One less than the frexp exponent, because the stored mantissa counts as 1 to 2 and not as
    // 0.5 to 1. For 48000 this is 16 - 1 + 16383 = 16398. A rate of 0 gets 16382 here, but its
    // zero mantissa still makes it 0.
    Put(bytes, static_cast<std::uint32_t>(exponent - 1 + 16383), 2, true);
    Put(bytes, static_cast<std::uint32_t>(mantissa >> 32), 4, true);
    Put(bytes, static_cast<std::uint32_t>(mantissa), 4, true);
    return bytes;
}

// Builds an 18-byte body for AIFF. With a compression code it grows to 24 bytes for AIFC. The
// frame count is written as given and not checked against any sound data, so callers keep the two
// in step.
std::string Comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, double rate,
                 const char* compression = nullptr)
{
    std::string body;
    Put(body, channels, 2, true);
    Put(body, frames, 4, true);
    Put(body, bits, 2, true);
    body += Extended(rate);
    if (compression) {
        body += std::string(compression, 4);
        // An empty compression name: a length byte of 0 and its pad.
        body += std::string(2, '\0');
    }
    return Chunk("COMM", body, true);
}

std::string Ssnd(std::size_t bytes)
{
    // The eight zero bytes are the offset and block size that precede the samples; the chunk size
    // includes them.
    return Chunk("SSND", std::string(8, '\0') + std::string(bytes, '\x11'), true);
}

struct Header {
    HRESULT result;
    HJ::WaveFormatRecord format;
    std::uint64_t frames = 0;
};

Header Read(const std::string& bytes)
{
    std::istringstream in(bytes);
    // The braces zero the result and the format as well, so a refused header leaves no random
    // values to compare.
    Header header{};
    header.result = KO::ReadMediaHeader(in, &header.format, &header.frames);
    return header;
}

TEST(OMFSoundHeader, ReadsWaveAndAiffFormats)
{
    const std::string wave =
        Form("RIFF", "WAVE", WaveFmt(1, 2, 48000, 24) + Chunk("data", std::string(600, 'x'), false), false);
    Header h = Read(wave);
    ASSERT_EQ(h.result, S_OK);
    EXPECT_EQ(h.format.formatTag, 1);
    EXPECT_EQ(h.format.channels, 2);
    EXPECT_EQ(h.format.samplesPerSecond, 48000u);
    EXPECT_EQ(h.format.blockAlign, 6);
    EXPECT_EQ(h.format.bitsPerSample, 24);
    // 600 data bytes in blocks of 6.
    EXPECT_EQ(h.frames, 100u);

    // A 16-byte "fmt " of another tag derives the bits from the block; an 18-byte one states them.
    h = Read(Form("RIFF", "WAVE", WaveFmt(3, 2, 48000, 32, false) + Chunk("data", std::string(80, 'x'), false), false));
    ASSERT_EQ(h.result, S_OK);
    // No sample width is stated here, so it follows from the block: 8 bytes over 2 channels are 4
    // bytes, or 32 bits.
    EXPECT_EQ(h.format.bitsPerSample, 32);
    std::string fmt = WaveFmt(3, 1, 44100, 32);
    // Skips the 8-byte chunk header and the 14 bytes before the field. Only the low byte changes;
    // the high byte is 0 already. The block alignment stays 4, so a reader deriving the width
    // would answer 32.
    fmt[8 + 14] = 20; // bits per sample 20 in an 18-byte chunk
    h = Read(Form("RIFF", "WAVE", fmt + Chunk("data", std::string(8, 'x'), false), false));
    ASSERT_EQ(h.result, S_OK);
    EXPECT_EQ(h.format.bitsPerSample, 20);

    // Odd-sized and empty chunks on the way are stepped over with their pad byte.
    h = Read(Form("RIFF", "WAVE",
                  Chunk("LIST", "abc", false) + Chunk("JUNK", "", false) + WaveFmt(1, 1, 44100, 16) +
                      Chunk("data", std::string(10, 'x'), false),
                  false));
    ASSERT_EQ(h.result, S_OK);
    // 10 bytes of 16-bit mono. If the pad after the 3-byte LIST were missed, every later chunk id
    // would be read one byte off.
    EXPECT_EQ(h.frames, 5u);

    h = Read(Form("FORM", "AIFF", Chunk("NAME", "odd", true) + Comm(1, 4410, 16, 44100) + Ssnd(8820), true));
    ASSERT_EQ(h.result, S_OK);
    EXPECT_EQ(h.format.channels, 1);
    EXPECT_EQ(h.format.blockAlign, 2);
    EXPECT_EQ(h.format.bitsPerSample, 16);
    EXPECT_EQ(h.format.averageBytesPerSecond, 88200u);
    EXPECT_EQ(h.frames, 4410u);
    h = Read(Form("FORM", "AIFC", Comm(2, 100, 24, 44100.9, "in24") + Ssnd(600), true));
    ASSERT_EQ(h.result, S_OK);
    // The fraction of 44100.9 is cut off, not rounded up to 44101.
    EXPECT_EQ(h.format.samplesPerSecond, 44100u);
    EXPECT_EQ(h.format.blockAlign, 6);
}

TEST(OMFSoundHeader, RefusesBrokenHeadersWithAClearError)
{
    // The truncated case below keeps 30 bytes of this: 12 of the form, 8 of the chunk header and
    // 10 of the 18 in the "fmt " body.
    const std::string goodWave =
        Form("RIFF", "WAVE", WaveFmt(1, 2, 48000, 16) + Chunk("data", std::string(40, 'x'), false), false);
    // The codes fall into three groups. E_FAIL stands for a file whose structure is not recognised
    // or lacks a needed chunk, E_NOTIMPL for a well-formed AIFF or AIFC whose coding or sample
    // width is not supported, and E_UNEXPECTED for a COMM chunk that is cut short or holds
    // impossible values. A rate of 2^32 is the first that 32 bits cannot hold.
    const struct {
        const char* what;
        std::string bytes;
        HRESULT expected;
    } cases[] = {
        {"empty", "", E_FAIL},
        {"unknown magic", "PLIMSOL" + std::string(20, '\0'), E_FAIL},
        {"RIFF of another form", Form("RIFF", "AVI ", "", false), E_FAIL},
        {"truncated wave", goodWave.substr(0, 30), E_FAIL},
        {"data before fmt",
         Form("RIFF", "WAVE", Chunk("data", std::string(40, 'x'), false) + WaveFmt(1, 2, 48000, 16), false), E_FAIL},
        {"fmt of no channels", Form("RIFF", "WAVE", WaveFmt(1, 0, 48000, 16) + Chunk("data", "xx", false), false),
         E_FAIL},
        {"chunk past the end", Form("RIFF", "WAVE", std::string("LIST\xff\xff\xff\x7f", 8), false), E_FAIL},
        {"AIFF of another form", Form("FORM", "8SVX", "", true), E_FAIL},
        {"AIFF without COMM", Form("FORM", "AIFF", Ssnd(4), true), E_FAIL},
        {"AIFC ulaw", Form("FORM", "AIFC", Comm(1, 10, 16, 44100, "ulaw"), true), E_NOTIMPL},
        {"AIFF of 40-bit samples", Form("FORM", "AIFF", Comm(1, 10, 40, 44100), true), E_NOTIMPL},
        {"AIFF of no channels", Form("FORM", "AIFF", Comm(0, 10, 16, 44100), true), E_UNEXPECTED},
        {"AIFF of no bits", Form("FORM", "AIFF", Comm(1, 10, 0, 44100), true), E_UNEXPECTED},
        {"AIFF of rate 0", Form("FORM", "AIFF", Comm(1, 10, 16, 0), true), E_UNEXPECTED},
        {"AIFF of infinite rate", Form("FORM", "AIFF", Comm(1, 10, 16, HUGE_VAL), true), E_UNEXPECTED},
        {"AIFF of rate 2^32", Form("FORM", "AIFF", Comm(1, 10, 16, 4294967296.0), true), E_UNEXPECTED},
        {"truncated COMM", Form("FORM", "AIFF", Comm(2, 10, 16, 48000), true).substr(0, 24), E_UNEXPECTED},
        // 32768 channels of 2 bytes: a block alignment of 65536, which 16 bits cannot hold.
        {"AIFF whose block alignment overflows", Form("FORM", "AIFF", Comm(32768, 10, 16, 48000), true), E_UNEXPECTED},
        {"COMM cut inside its rate", Form("FORM", "AIFF", Comm(1, 10, 16, 48000), true).substr(0, 33), E_UNEXPECTED},
    };
    // The two cut COMM rows end at different places: 24 bytes leave 4 of the body, inside the
    // frame count, and 33 leave 13, which is 5 of the rate's 10 bytes.
    for (const auto& c : cases) {
        const Header h = Read(c.bytes);
        EXPECT_EQ(h.result, c.expected) << c.what;
    }
}

// ---- wrapped media through the layer ----

class OMFWrappedSound : public Folder {};

// Wraps the media file with a master → file → tape chain, the tape "A001" at 01:00:00:00 (25 fps).
void Wrap(const fs::path& path, const char* descriptorClass, omfRational_t rate, omfLength_t length)
{
    // Runs again for every media file in the test, so repeated registration has to go on returning
    // S_OK.
    ASSERT_EQ(KO::RegisterVendorProperties(), S_OK);
    omfHdl_t f = nullptr;
    ASSERT_EQ(plimsol::WrapMediaFile(path.string().c_str(), KO::SessionHandle(), kOmfRev2x, &f), OM_ERR_NONE);
    omfMobObj_t master = nullptr, file = nullptr, tape = nullptr;
    omfObject_t descriptor = nullptr, segment = nullptr;
    ASSERT_EQ(plimsol::NewMob(f, "MMOB", Id(1), "Take 1", &master), OM_ERR_NONE);
    // Refers to the file mob by its id before that mob exists; the chain is joined by ids, so the
    // mobs can be made in this order.
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Sound", length, Id(2), 1, 0, &segment), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, master, 1, "A1", rate, 1, segment, nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(2), "Take 1.PHYS", &file), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, file, descriptorClass, &descriptor), OM_ERR_NONE);
    // The locator names the very file being wrapped, which is the path the test later expects from
    // GetFilePath.
    ASSERT_EQ(plimsol::NewLocator(f, descriptor, "WINL", path.string().c_str(), nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewSourceClip(f, "omfi:data:Sound", length, Id(3), 1, 0, &segment), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, file, 1, "A1", rate, 1, segment, nullptr), OM_ERR_NONE);
    ASSERT_EQ(plimsol::SetPrimaryMob(f, file), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(3), "A001", &tape), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewDescriptor(f, tape, "MDTP", &descriptor), OM_ERR_NONE);
    // A hundred times the clip's length, so the clip lies well inside the tape.
    ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Sound", length * 100, &segment), OM_ERR_NONE);
    ASSERT_EQ(plimsol::NewTrack(f, tape, 1, "A1", rate, 1, segment, nullptr), OM_ERR_NONE);
    // 25 * 3600 = 90000 frames are one hour at 25 fps, so the first frame of the tape reads
    // 01:00:00:00.
    ASSERT_EQ(plimsol::NewTimecodeClip(f, 25 * 3600, 90000, 25, false, &segment), OM_ERR_NONE);
    // The timecode track counts in frames at 25/1 while the sound tracks count in samples, so a
    // position has to be converted between the two rates.
    ASSERT_EQ(plimsol::NewTrack(f, tape, 2, "TC1", omfRational_t{25, 1}, 1, segment, nullptr), OM_ERR_NONE);
    // Closed here because the test opens the same path again through the layer.
    ASSERT_EQ(omfsCloseFile(f), OM_ERR_NONE);
}

TEST_F(OMFWrappedSound, MediaTellFormatPathTapeAndTimecode)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* descriptorClass;
        HJ::WaveFormatRecord format;
        std::uint64_t frames;
    };
    // Each record gives tag, channels, rate, bytes per second, block alignment and bits. The bytes
    // per second follow from the others: 48000 * 6 = 288000. The AIFF rows expect tag 1 too,
    // although their files store no tag.
    const Case cases[] = {
        {"take.wav",
         Form("RIFF", "WAVE", WaveFmt(1, 2, 48000, 24) + Chunk("data", std::string(4800 * 6, '\x22'), false), false),
         "WAVD",
         {1, 2, 48000, 288000, 6, 24},
         4800},
        {"take.aif",
         Form("FORM", "AIFF", Comm(1, 4410, 16, 44100) + Ssnd(8820), true),
         "AIFD",
         {1, 1, 44100, 88200, 2, 16},
         4410},
        {"take24.aif",
         Form("FORM", "AIFC", Comm(2, 441, 24, 44100, "in24") + Ssnd(441 * 6), true),
         "AIFD",
         {1, 2, 44100, 264600, 6, 24},
         441},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder_ / c.name;
        {
            // The inner scope closes the stream, so all bytes are on disk before Wrap opens the
            // file.
            std::ofstream out(path, std::ios::binary);
            out << c.bytes;
        }
        Wrap(path, c.descriptorClass, omfRational_t{static_cast<omfInt32>(c.format.samplesPerSecond), 1},
             static_cast<omfLength_t>(c.frames));
        // An ASSERT that fails in Wrap returns from Wrap only; without this check the test would
        // go on with a half-built store.
        if (HasFatalFailure())
            return;

        HJ::HelperIF* rawHelper = nullptr;
        ASSERT_EQ(HJ::CreateHelper(path.wstring(), &rawHelper), S_OK);
        auto helper = Take(rawHelper);
        HJ::ContainerIF* rawContainer = nullptr;
        ASSERT_EQ(helper->OpenContainer(path.wstring().c_str(), 1, 0, 0, &rawContainer), S_OK);
        auto container = Take(rawContainer);

        HJ::FileMobIF* rawFile = nullptr;
        ASSERT_EQ(container->GetEssenceFileMob(&rawFile), S_OK);
        auto file = Take(rawFile);
        std::wstring mediaPath;
        EXPECT_EQ(file->GetFilePath(&mediaPath), S_OK);
        EXPECT_EQ(mediaPath, path.wstring());
        HJ::FileDescriptorIF* rawDescriptor = nullptr;
        ASSERT_EQ(file->GetFileDescriptor(&rawDescriptor), S_OK);
        auto descriptor = Take(rawDescriptor);
        HJ::FileDescriptorIF* again = nullptr;
        ASSERT_EQ(file->GetFileDescriptor(&again), S_OK);
        // The file mob hands out the same descriptor object on each call and builds no second one.
        EXPECT_EQ(again, descriptor.get());
        // Takes over the reference from the second call and gives it up at once; `descriptor`
        // still holds its own.
        Take(again);
        auto wave = Query<HJ::WaveDescriptorIF>(descriptor.get(), HJ::IID_WaveDescriptorIF);
        ASSERT_TRUE(wave);
        HJ::WaveFormatRecord format;
        ASSERT_EQ(wave->GetWaveFormat(&format), S_OK);
        const auto summary = KA::EncodeWaveSummary(format, 0);
        // Compares the records in encoded form, in one step and without touching any padding
        // bytes.
        EXPECT_EQ(summary, KA::EncodeWaveSummary(c.format, 0));
        LONGLONG length = 0;
        EXPECT_EQ(descriptor->GetLength(&length), S_OK);
        EXPECT_EQ(static_cast<std::uint64_t>(length), c.frames);
        HJ::Rational rate{0, 0};
        EXPECT_EQ(descriptor->GetSampleRate(&rate), S_OK);
        EXPECT_EQ(rate.numerator, static_cast<LONG>(c.format.samplesPerSecond));
        EXPECT_EQ(rate.denominator, 1);

        // master → file → tape, the tape's name and the timecode where the clip starts.
        HJ::MobIF* rawMaster = nullptr;
        ASSERT_EQ(container->GetMob(HJ::MobID(Id(1)), &rawMaster), S_OK);
        auto master = Take(rawMaster);
        HJ::MobIF* rawTape = nullptr;
        ULONG slotID = 0;
        // Starts at the master's track 1 and has to pass through the file mob to reach the tape.
        ASSERT_EQ(master->FindTapeMob(1, &rawTape, &slotID), S_OK);
        auto tape = Take(rawTape);
        auto tapeMob = Query<HJ::TapeMobIF>(tape.get(), HJ::IID_TapeMobIF);
        ASSERT_TRUE(tapeMob);
        HJ::TapeVitals* rawVitals = nullptr;
        ASSERT_EQ(tapeMob->GetTapeVitals(&rawVitals), S_OK);
        // The caller owns the vitals, and the pointer frees them even if a later ASSERT leaves the
        // test.
        std::unique_ptr<HJ::TapeVitals> vitals(rawVitals);
        ASSERT_TRUE(vitals);
        EXPECT_EQ(vitals->m_tapeName, L"A001");
        HJ::TimeCode timecode;
        // Asked of the file mob, not the tape. Its clip starts at offset 0 of the tape, so
        // position 0 falls on the tape's first frame.
        ASSERT_EQ(file->GetPositionTimecode(25, 0, &timecode), S_OK);
        EXPECT_EQ(timecode.Text(), L"01:00:00:00");
    }
}

TEST_F(OMFWrappedSound, AStoreFileIsNoSoundFile)
{
    // An ".omf" store whose file mob has a sound descriptor: the file itself has no sound header.
    const fs::path path = folder_ / "store.omf";
    WriteFile(path, kOmfRev2x, [](omfHdl_t f) {
        omfMobObj_t file = nullptr;
        omfObject_t descriptor = nullptr, segment = nullptr;
        ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(2), "Take", &file), OM_ERR_NONE);
        // The descriptor class promises a sound file, but the store holds no RIFF or FORM header
        // to read a format from.
        ASSERT_EQ(plimsol::NewDescriptor(f, file, "WAVD", &descriptor), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Sound", 10, &segment), OM_ERR_NONE);
        ASSERT_EQ(plimsol::NewTrack(f, file, 1, "A1", omfRational_t{48000, 1}, 1, segment, nullptr), OM_ERR_NONE);
        ASSERT_EQ(plimsol::SetPrimaryMob(f, file), OM_ERR_NONE);
    });
    auto container = OpenForReading(path);
    ASSERT_TRUE(container);
    HJ::FileMobIF* rawFile = nullptr;
    ASSERT_EQ(container->GetEssenceFileMob(&rawFile), S_OK);
    auto file = Take(rawFile);
    HJ::FileDescriptorIF* descriptor = nullptr;
    // Only the descriptor is refused: the container and its file mob open normally, and the output
    // pointer stays null.
    EXPECT_EQ(file->GetFileDescriptor(&descriptor), E_FAIL);
    EXPECT_EQ(descriptor, nullptr);
}

} // namespace
