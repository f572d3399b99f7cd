/*
 * Reads and writes run-length coded pictures of planar scanlines, where a 740-byte header is
 * followed by a table of 32-bit line offsets and then the line records. Open or Attach runs Scan,
 * which classes the file and lists where its picture headers start; ReadHeader then checks the
 * current picture down to its last run, and each ReadRow decodes the next line in file order. For
 * writing, WriteHeader reserves the table, each WriteRow appends a line and notes its offset, and
 * Close fills the table in. Both directions share m_scanlines, m_rowCounter, m_channelBuffers and
 * m_code, and m_writing tells them apart, so reading and writing cannot be mixed after one header
 * call.
 */
#include "imagefile/qb_image_wave.h"

#include "still/still_files.h"

#include <algorithm>
#include <cstring>

namespace harlen::imagefile {

namespace {

// The last field used is the 4-byte offset of the next header at byte 736, which ends exactly at
// 740.
constexpr std::size_t kWaveHeaderBytes = 740;
constexpr std::uint16_t kWaveCurrentRevision = 0xFFFE;
// Longest run or literal one code byte can state: in both forms 128 still fits a signed byte, as
// 127 or -127 for a repeat and 127 or -128 for a literal.
constexpr std::size_t kWaveMaxPacket = 128;

std::uint16_t WaveBE16(const unsigned char* p)
{
    return still::Load16(p, true);
}
// Window edges may be negative, so 0xFFFF has to come out as -1 and not 65535.
int WaveSigned16(const unsigned char* p)
{
    return static_cast<std::int16_t>(WaveBE16(p));
}

// Storage type 0 or 1, 0, 1 or 3 colour channels, and one matte channel or
// some colour.
bool WaveValid(const unsigned char* h)
{
    // The fields lie at bytes 18, 20 and 22, big-endian. Matte alone (colour 0, matte 1) passes
    // here, and ReadHeader refuses it later with its own message.
    const int storage = WaveBE16(h + 18), colour = WaveBE16(h + 20), matte = WaveBE16(h + 22);
    return (storage == 0 || storage == 1) && (colour == 0 || colour == 1 || colour == 3) &&
           (matte == 1 || (matte == 0 && colour != 0));
}

// Which field of an image header WaveValid refuses, in words; for samples of
// 32 bits, the kind that is not read.
std::wstring WaveFault(const unsigned char* h, bool& kind)
{
    // The tests follow the same fields as WaveValid, so the last return is reached only when
    // colour and matte are both 0. Call it for headers WaveValid has refused, or that last message
    // would be untrue.
    const int storage = WaveBE16(h + 18), colour = WaveBE16(h + 20), matte = WaveBE16(h + 22);
    kind = storage == 2 || storage == 4;
    if (kind)
        return std::wstring(L"RLA pictures of 32-bit ") + (storage == 4 ? L"float" : L"integer") +
               L" samples are not read";
    if (storage != 0 && storage != 1)
        return L"its storage type field holds " + std::to_wstring(storage) + L", of 0, 1, 2 and 4";
    if (colour != 0 && colour != 1 && colour != 3)
        return L"its colour channels field holds " + std::to_wstring(colour) + L", of 0, 1 and 3";
    if (matte > 1)
        return L"its matte channels field holds " + std::to_wstring(matte) + L", of 0 and 1";
    return L"its header gives it neither colour nor matte channels";
}

// The order of the tests matters. The ":00:" text and the revision number decide before the fields
// are looked at, so a file can be kCurrent although its first header is refused; Scan then still
// follows the chain to later pictures. Only a header with neither mark has to pass WaveValid to be
// recognised.
QB_ImageWAVE::Kind WaveClassify(const unsigned char* h)
{
    if (std::memcmp(h + 616, ":00:", 4) == 0)
        return QB_ImageWAVE::kOlder;
    if (WaveBE16(h + 26) == kWaveCurrentRevision)
        return QB_ImageWAVE::kCurrent;
    return WaveValid(h) ? QB_ImageWAVE::kPlain : QB_ImageWAVE::kUnknown;
}

// Returns -1 on failure and otherwise puts the stream back where it was, so callers can ask for
// the size in the middle of their reads.
long WaveFileSize(FILE* stream)
{
    const long at = std::ftell(stream);
    if (at < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(stream);
    return std::fseek(stream, at, SEEK_SET) == 0 ? size : -1;
}

// Splits a stretch of literals into packets of at most 128 bytes, each behind its code: 200 bytes
// become packets of 128 and 72, coded -128 and -72 in the Wavefront form or 127 and 71 in
// PackBits. A count of 0 writes nothing, which lets the packer call it without checking.
void WaveFlushLiterals(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out, QBRunForm form)
{
    while (count > 0) {
        const std::size_t n = std::min(count, kWaveMaxPacket);
        const int code = form == QBRunForm::PackBits ? static_cast<int>(n) - 1 : -static_cast<int>(n);
        out.push_back(static_cast<std::uint8_t>(code));
        out.insert(out.end(), bytes, bytes + n);
        bytes += n;
        count -= n;
    }
}

// The two forms use opposite signs: a repeat of 5 is 4 in the Wavefront form and -4 in PackBits.
// It must stay the mirror of the literal codes above, since a decoder tells the packets apart by
// the sign alone.
std::uint8_t WaveRepeatCode(std::size_t n, QBRunForm form)
{
    return static_cast<std::uint8_t>(form == QBRunForm::PackBits ? 1 - static_cast<int>(n) : static_cast<int>(n) - 1);
}

} // namespace

void QBWavePackChannel(const std::uint8_t* samples, std::size_t count, std::vector<std::uint8_t>& out)
{
    QBPackByteRuns(samples, count, out, QBRunForm::Wavefront);
}

// Greedy packer: it measures the run at each position, leaves short runs among the pending
// literals and flushes those before it writes a repeat. In the Wavefront form the samples 5 5 5 7
// become 02 05 FF 07, a repeat of three and one literal. The output is cleared first, so a count
// of 0 gives an empty result.
void QBPackByteRuns(const std::uint8_t* samples, std::size_t count, std::vector<std::uint8_t>& out, QBRunForm form)
{
    out.clear();
    std::size_t literalStart = 0, at = 0;
    while (at < count) {
        std::size_t run = 1;
        while (at + run < count && samples[at + run] == samples[at])
            ++run;
        // A repeat costs two bytes, so a run of two saves nothing and could split a literal
        // packet, costing another code byte. literalStart stays put and the run is flushed with
        // its neighbours.
        if (run < 3) {
            at += run;
            continue;
        }
        WaveFlushLiterals(samples + literalStart, at - literalStart, out, form);
        std::size_t left = run;
        while (left >= kWaveMaxPacket) {
            out.push_back(WaveRepeatCode(kWaveMaxPacket, form));
            out.push_back(samples[at]);
            left -= kWaveMaxPacket;
        }
        // From here samples[at] belongs to the next run, or lies past the end, so the remainder's
        // value is taken from at - 1.
        at += run;
        if (left >= 3) {
            out.push_back(WaveRepeatCode(left, form));
            out.push_back(samples[at - 1]);
            literalStart = at;
        } else {
            // A run of 130 gives one packet of 128 and leaves 2, so the literals restart two
            // samples back.
            literalStart = at - left; // a short remainder joins the literals
        }
    }
    // Samples after the last repeat are still pending when the loop ends; without this flush they
    // would be lost.
    WaveFlushLiterals(samples + literalStart, count - literalStart, out, form);
}

QB_ImageWAVE::QB_ImageWAVE()
{
    m_formatName = "WAVE";
    m_sampleLayout = 1;
    m_compression = kQBRunLength;
    m_rowOrder = kQBBottomRowFirst;
}

QB_ImageWAVE::~QB_ImageWAVE()
{
    // Within a destructor the call resolves to this class's Close, so a written picture gets its
    // offset table even if the caller did not close it.
    Close();
}

// Limits what can be written. ReadHeader sets m_bitsPerChannel directly, to 10 or 16 for example,
// which is why WriteHeader tests the value again.
bool QB_ImageWAVE::SetBitsPerChannel(int bits)
{
    return bits == 8 && QB_ImageFile::SetBitsPerChannel(bits);
}

bool QB_ImageWAVE::SetChannels(int channels)
{
    return SetPlanarChannels(channels);
}

bool QB_ImageWAVE::SetColourModel(int model)
{
    return SetPlanarModel(model);
}

bool QB_ImageWAVE::SetSampleLayout(int layout)
{
    return layout == 1;
}

bool QB_ImageWAVE::SetCompression(int compression)
{
    return compression == kQBRunLength;
}

bool QB_ImageWAVE::Fail()
{
    // Clearing m_scanlines and m_writing as well keeps a later Close from storing a table for a
    // picture that was given up.
    CloseStream();
    m_scanlines.clear();
    m_writing = false;
    return false;
}

bool QB_ImageWAVE::Open(const wchar_t* path, const wchar_t* mode)
{
    m_writing = false;
    m_scanlines.clear();
    if (!OpenStream(path, mode))
        return false;
    if (mode[0] == L'w')
        return true;
    return Scan();
}

// An empty stream is left unscanned for WriteHeader, while one with content must hold at least one
// usable header, or Scan closes it and the call fails.
bool QB_ImageWAVE::Attach(FILE* stream, void* reserved)
{
    m_writing = false;
    m_scanlines.clear();
    QB_ImageFile::Attach(stream, reserved);
    if (!m_stream)
        return false;
    // A fresh stream has nothing to scan: it is there to be written.
    if (WaveFileSize(m_stream) == 0)
        return true;
    return Scan();
}

// Walks the chain of image headers. The chain ends at a zero offset, and
// also at one that points back, repeats or leaves the file, so a malformed
// chain cannot loop.
bool QB_ImageWAVE::Scan()
{
    m_images.clear();
    const long size = WaveFileSize(m_stream);
    unsigned char h[kWaveHeaderBytes];
    if (size < 0 || std::fseek(m_stream, 0, SEEK_SET) != 0 ||
        std::fread(h, 1, kWaveHeaderBytes, m_stream) != kWaveHeaderBytes) {
        m_kind = kUnknown;
        NoteDamage(HeaderCutShort(size < 0 ? 0 : static_cast<std::uint64_t>(size), kWaveHeaderBytes));
        return Fail();
    }
    m_kind = WaveClassify(h);
    // What is wrong with the first header refused, named when no picture is left;
    // pictures of samples this reader does not take are named as such, not as damage.
    std::wstring fault;
    bool faultIsKind = false;
    // Keeps the first fault found, except that an unsupported sample kind replaces an earlier
    // plain fault. A file with one broken header and one of 32-bit samples is thus reported as not
    // supported, not as damaged.
    const auto noteFault = [&](const unsigned char* header) {
        bool kind = false;
        std::wstring why = WaveFault(header, kind);
        if (fault.empty() || (kind && !faultIsKind)) {
            fault = std::move(why);
            faultIsKind = kind;
        }
    };
    if (m_kind == kPlain || m_kind == kOlder) {
        // These kinds are taken as a single picture at offset 0 with no chain followed. An older
        // file has not been through WaveValid yet; ReadHeader does that.
        m_images.push_back(0);
    } else if (m_kind == kCurrent) {
        std::uint64_t offset = 0;
        for (;;) {
            if (std::fseek(m_stream, static_cast<long>(offset), SEEK_SET) != 0 ||
                std::fread(h, 1, kWaveHeaderBytes, m_stream) != kWaveHeaderBytes) {
                // An unreadable header discards the pictures gathered so far, so the scan fails as
                // a whole.
                m_images.clear();
                break;
            }
            // A refused header is left out of the list but its link is still followed, so picture
            // numbers count usable pictures and not links of the chain.
            if (WaveValid(h))
                m_images.push_back(static_cast<std::uint32_t>(offset));
            else
                noteFault(h);
            const std::uint64_t next = still::Load32(h + 736, true);
            // Each offset must exceed the one before and leave room for a whole header, which
            // bounds the walk by the file size. The sum is made in 64 bits, so an offset near
            // 0xFFFFFFFF cannot wrap round.
            if (next == 0 || next <= offset || next + kWaveHeaderBytes > static_cast<std::uint64_t>(size))
                break;
            offset = next;
        }
    } else {
        noteFault(h);
    }
    m_imageCount = static_cast<int>(m_images.size());
    m_currentImage = 0;
    if (m_images.empty()) {
        m_kind = kUnknown;
        if (faultIsKind)
            NoteRefusal(fault);
        else if (!fault.empty())
            NoteDamage(fault);
        return Fail();
    }
    return true;
}

bool QB_ImageWAVE::Close()
{
    bool ok = true;
    if (m_stream && m_writing && !m_scanlines.empty()) {
        std::vector<unsigned char> table(m_scanlines.size() * 4);
        for (std::size_t i = 0; i < m_scanlines.size(); ++i)
            still::Store32(&table[4 * i], m_scanlines[i], true);
        // The table goes to the space WriteHeader reserved at byte 740, which presumes the header
        // was written at the start of the stream.
        ok = std::fseek(m_stream, static_cast<long>(kWaveHeaderBytes), SEEK_SET) == 0 &&
             std::fwrite(table.data(), 1, table.size(), m_stream) == table.size();
    }
    if (m_stream && std::fflush(m_stream) != 0)
        ok = false;
    // The stream is committed only when the table and the flush succeeded; after a failure it is
    // just closed and the result is false.
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    m_scanlines.clear();
    m_writing = false;
    return ok;
}

bool QB_ImageWAVE::ReadHeader()
{
    if (!m_stream)
        return false;
    m_writing = false;
    m_rowCounter = 0;
    // m_currentImage indexes the list Scan built, so it is checked against that list before use.
    if (m_kind == kUnknown || m_currentImage < 0 || static_cast<std::size_t>(m_currentImage) >= m_images.size())
        return Fail();
    const long size = WaveFileSize(m_stream);
    const std::uint32_t offset = m_images[static_cast<std::size_t>(m_currentImage)];
    unsigned char h[kWaveHeaderBytes];
    if (size < 0 || std::fseek(m_stream, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(h, 1, kWaveHeaderBytes, m_stream) != kWaveHeaderBytes)
        return Fail();
    const int storage = WaveBE16(h + 18), colour = WaveBE16(h + 20), matte = WaveBE16(h + 22);
    // Both edges of the window belong to the picture, hence the + 1: edges -10 and 9 give a width
    // of 20. Swapped edges give zero or less and are refused below.
    const int width = WaveSigned16(h + 10) - WaveSigned16(h + 8) + 1;
    const int height = WaveSigned16(h + 14) - WaveSigned16(h + 12) + 1;
    if (!WaveValid(h)) {
        bool kind = false;
        const std::wstring why = WaveFault(h, kind);
        if (kind)
            NoteRefusal(why);
        else
            NoteDamage(why);
        return Fail();
    }
    if (colour == 0) {
        NoteRefusal(L"RLA pictures of a matte channel alone are not read");
        return Fail();
    }
    if (width <= 0 || height <= 0) {
        NoteDamage(PictureSizeClaim(width, height));
        return Fail();
    }
    // Samples of one or two bytes; the bits a channel uses (10 of 16, say)
    // scale its codes, the colour's and the matte's each their own. Some
    // writers leave the storage type at bytes for deeper samples: then the
    // bits say how many bytes a sample takes.
    const auto bytesOf = [](int type, int bits) { return type == 0 && bits > 8 ? (bits + 7) / 8 : type + 1; };
    // A bit count of 0, below 0 or too large for the sample falls back to the sample's full width,
    // so the result lies between 1 and 8 * bytes.
    const auto used = [](int bits, int bytes) { return bits > 0 && bits <= 8 * bytes ? bits : 8 * bytes; };
    const int colourBits = WaveSigned16(h + 658), matteBits = WaveSigned16(h + 662);
    // The matte has a storage type of its own at byte 660; if that is neither 0 nor 1, the
    // colour's type stands in.
    const int matteType = WaveBE16(h + 660) <= 1 ? WaveBE16(h + 660) : storage;
    m_colourBytes = bytesOf(storage, colourBits);
    m_matteBytes = bytesOf(matteType, matteBits);
    // Stored bits of 17 or more under type 0 give three bytes or more and end here. The matte's
    // size counts only when there is a matte.
    if (m_colourBytes > 2 || (matte != 0 && m_matteBytes > 2)) {
        NoteRefusal(L"RLA pictures of 32-bit integer samples are not read");
        return Fail();
    }
    m_colourBits = used(colourBits, m_colourBytes);
    m_matteBits = used(matteBits, m_matteBytes);
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(colour * m_colourBytes + matte * m_matteBytes);
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                          pixelBytes * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height), true,
                          static_cast<long>(offset + kWaveHeaderBytes)))
        return Fail();
    // The scanline table must lie inside the file before it gets a buffer.
    const std::uint64_t tableBytes = 4ull * static_cast<std::uint64_t>(height);
    if (offset + kWaveHeaderBytes + tableBytes > static_cast<std::uint64_t>(size)) {
        NoteDamage(L"its scanline offset table of " + GroupedDigits(tableBytes) + L" bytes runs past its end");
        return Fail();
    }
    m_width = width;
    m_height = height;
    // This is the number of bits in use, not the storage size: 10-bit samples held in two bytes
    // report 10.
    m_bitsPerChannel = m_colourBits;
    m_channels = colour + matte;
    // One colour channel means grey even with a matte. m_channels then counts 2, but only the grey
    // plane is decoded, so code that reads planes must go by the colour model and not by
    // m_channels.
    m_colourModel = colour == 1 ? kQBGrey : matte != 0 ? kQBRGBA : kQBRGB;
    std::vector<unsigned char> table(static_cast<std::size_t>(tableBytes));
    // Reads from the current position, so the stream must still stand just past the header; a seek
    // added above has to be undone before this.
    if (std::fread(table.data(), 1, table.size(), m_stream) != table.size())
        return Fail();
    m_scanlines.resize(static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < m_scanlines.size(); ++i)
        m_scanlines[i] = still::Load32(&table[4 * i], true);
    const int planes = m_colourModel == kQBGrey ? 1 : m_colourModel == kQBRGBA ? 4 : 3;
    // Every line starts inside the file and the last one stored ends there, as
    // the lengths of its channels give it: a file cut short is named before a
    // row is read.
    const auto fileBytes = static_cast<std::uint64_t>(size);
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < m_scanlines.size(); ++i) {
        if (m_scanlines[i] >= fileBytes) {
            NoteDamage(L"its scanline offset table puts line " + std::to_wstring(i) + L" at byte " +
                       GroupedDigits(m_scanlines[i]) + L", past its end at byte " + GroupedDigits(fileBytes));
            return Fail();
        }
        // Lines may be stored in any order, so the last one in the file is the one with the
        // largest offset, not the highest index.
        end = std::max<std::uint64_t>(end, m_scanlines[i]);
    }
    // Walks the channel records of that last line by their 2-byte lengths: from byte 1000, three
    // records of 50 bytes end at 1000 + 3 * 52 = 1156.
    for (int c = 0; c < planes; ++c) {
        unsigned char count[2];
        if (end + 2 > fileBytes || std::fseek(m_stream, static_cast<long>(end), SEEK_SET) != 0 ||
            std::fread(count, 1, 2, m_stream) != 2) {
            NoteDamage(PixelDataCutShort(fileBytes, end + 2));
            return Fail();
        }
        end += 2 + WaveBE16(count);
    }
    // The loop checks only that each length field fits, so the data of the final channel needs
    // this test.
    if (end > fileBytes) {
        NoteDamage(PixelDataCutShort(fileBytes, end));
        return Fail();
    }
    // The buffer size is also the byte count DecodeChannel demands of a record: 100 pixels of
    // two-byte samples must unpack to exactly 200 bytes.
    for (int c = 0; c < planes; ++c)
        m_channelBuffers[c].assign(static_cast<std::size_t>(width) * (c < 3 ? m_colourBytes : m_matteBytes), 0);
    // Every line's run-length records unpack to exactly a line of each
    // channel: records that stop short or run past it (an active window one
    // pixel wider than the lines, a damaged count) would shift or stripe the
    // picture where its decode finds nothing wrong.
    for (std::size_t i = 0; i < m_scanlines.size(); ++i) {
        if (std::fseek(m_stream, static_cast<long>(m_scanlines[i]), SEEK_SET) != 0)
            return Fail();
        for (int c = 0; c < planes; ++c)
            if (!DecodeChannel(m_channelBuffers[c], i, c)) {
                // A wrong run total has already noted its own damage in DecodeChannel; only a
                // short read arrives here without a cause.
                if (GetRefusalCause() == Refusal::None)
                    NoteDamage(L"it ends inside the run-length record of line " + GroupedDigits(i));
                return Fail();
            }
    }
    return true;
}

namespace {

// The bytes a channel's run-length record of `length` bytes unpacks to; the
// first `width` go to `samples` when given.
std::uint64_t WaveUnpackRuns(const std::uint8_t* code, std::size_t length, std::uint8_t* samples, std::size_t width)
{
    // Counts what the record claims even beyond `width`, while the writes are clipped to it. The
    // caller can therefore report how far a record overshoots without the buffer being overrun.
    std::uint64_t at = 0;
    std::size_t in = 0;
    while (in < length) {
        // The sign of the code picks the packet: 0 to 127 repeats the next byte 1 to 128 times, -1
        // to -128 is followed by that many literal bytes. So 02 05 FF 07 returns 4 and gives 5 5 5
        // 7.
        const int c = static_cast<std::int8_t>(code[in++]);
        if (c >= 0) {
            // A repeat code with no value byte after it adds nothing, so the total falls short and
            // the caller sees the damage.
            if (in >= length)
                break;
            const std::uint8_t value = code[in++];
            const std::size_t n = static_cast<std::size_t>(c) + 1;
            if (samples && at < width)
                std::fill_n(samples + at, std::min<std::uint64_t>(n, width - at), value);
            at += n;
        } else {
            // A literal counts all it claims, whether or not the record holds them.
            const std::size_t n = static_cast<std::size_t>(-c), held = std::min(n, length - in);
            if (samples && at < width)
                std::copy_n(code + in, std::min<std::uint64_t>(held, width - at), samples + at);
            at += n;
            in += held;
        }
    }
    return at;
}

} // namespace

// Decodes the record at the stream's current position and leaves the stream at the next one.
// Callers seek to the start of the line and then take the channels in order; the line and channel
// numbers serve only for the damage message.
bool QB_ImageWAVE::DecodeChannel(std::vector<std::uint8_t>& samples, std::size_t line, int channel)
{
    unsigned char count[2];
    if (std::fread(count, 1, 2, m_stream) != 2)
        return false;
    m_code.resize(WaveBE16(count));
    if (std::fread(m_code.data(), 1, m_code.size(), m_stream) != m_code.size())
        return false;
    std::fill(samples.begin(), samples.end(), 0);
    const std::uint64_t got = WaveUnpackRuns(m_code.data(), m_code.size(), samples.data(), samples.size());
    // Too few and too many bytes both fail, since either would put samples in the wrong place.
    if (got != samples.size()) {
        NoteDamage(QBMalformedRuns(line, static_cast<std::size_t>(channel), got, samples.size(), L"byte"));
        return false;
    }
    return true;
}

bool QB_ImageWAVE::ReadRow(QB_ImageMem& image, int row)
{
    // `row` only says where in the image the samples go. The line read is the next one by
    // m_rowCounter, so rows have to be asked for in file order and each call uses up a line.
    if (!m_stream || m_writing || m_rowCounter >= m_height || image.GetWidth() < m_width || row < 0 ||
        row >= image.GetHeight())
        return false;
    const auto line = static_cast<std::size_t>(m_rowCounter++);
    const std::uint32_t offset = m_scanlines[line];
    // Where long has 32 bits, a larger offset would turn negative in the cast.
    if (offset > 0x7FFFFFFF || std::fseek(m_stream, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    const bool grey = m_colourModel == kQBGrey;
    const int planes = grey ? 1 : m_colourModel == kQBRGBA ? 4 : 3;
    for (int c = 0; c < planes; ++c)
        if (!DecodeChannel(m_channelBuffers[c], line, c))
            return false;
    // Plain 8-bit samples skip this branch and are handed over as bytes; other depths are scaled
    // to floats.
    if (m_colourBytes > 1 || m_colourBits != 8 || (planes == 4 && (m_matteBytes > 1 || m_matteBits != 8))) {
        // A channel of wide samples holds its most significant bytes first, then the next ones.
        const auto width = static_cast<std::size_t>(m_width);
        const auto code = [&](int c, std::size_t x) {
            std::uint32_t v = 0;
            for (int b = 0; b < (c < 3 ? m_colourBytes : m_matteBytes); ++b)
                v = v << 8 | m_channelBuffers[c][b * width + x];
            return static_cast<float>(v);
        };
        // The largest code of the bits in use maps to 1.0: 1023 for 10 bits, not the 65535 its two
        // bytes could hold.
        const float colourMost = static_cast<float>((1u << m_colourBits) - 1);
        const float matteMost = static_cast<float>((1u << m_matteBits) - 1);
        for (std::size_t x = 0; x < width; ++x) {
            const float r = code(0, x) / colourMost;
            const float g = grey ? r : code(1, x) / colourMost, b = grey ? r : code(2, x) / colourMost;
            image.SetPixelFloat(static_cast<int>(x), row, r, g, b, planes == 4 ? code(3, x) / matteMost : 1.0f);
        }
        return true;
    }
    for (int x = 0; x < m_width; ++x) {
        const std::uint8_t* r = &m_channelBuffers[0][static_cast<std::size_t>(x)];
        if (grey) {
            image.SetPixel(x, row, r, r, r, nullptr, 1);
            continue;
        }
        image.SetPixel(x, row, r, &m_channelBuffers[1][static_cast<std::size_t>(x)],
                       &m_channelBuffers[2][static_cast<std::size_t>(x)],
                       planes == 4 ? &m_channelBuffers[3][static_cast<std::size_t>(x)] : nullptr, 1);
    }
    return true;
}

// Lays down the header and an empty offset table and readies the state WriteRow needs. Sizes stop
// at 0x7FFF because the reader takes window edges as signed 16-bit numbers.
bool QB_ImageWAVE::WriteHeader()
{
    // Rows are written as 8-bit samples: the only size the reader takes.
    if (!m_stream || m_bitsPerChannel != 8 || m_width <= 0 || m_height <= 0 || m_width > 0x7FFF || m_height > 0x7FFF ||
        (m_colourModel != kQBRGB && m_colourModel != kQBRGBA && m_colourModel != kQBGrey))
        return false;
    // The fields left at zero carry meaning for the reader: left and bottom edges of 0, one-byte
    // storage, and a next-header offset of 0 that ends the chain after this picture.
    unsigned char h[kWaveHeaderBytes] = {};
    // Fills the right and top edges of two windows, at bytes 0 and 8; ReadHeader takes its size
    // from the second. A width of 640 is stored as 639 and read back as 639 - 0 + 1.
    for (int window : {0, 8}) {
        still::Store16(h + window + 2, static_cast<std::uint16_t>(m_width - 1), true);
        still::Store16(h + window + 6, static_cast<std::uint16_t>(m_height - 1), true);
    }
    still::Store16(h + 16, 1, true);
    still::Store16(h + 20, m_colourModel == kQBGrey ? 1 : 3, true);
    still::Store16(h + 22, m_colourModel == kQBRGBA ? 1 : 0, true);
    // This mark makes Scan class the file as kCurrent when it is read again.
    still::Store16(h + 26, kWaveCurrentRevision, true);
    still::Store16(h + 658, 8, true);
    // The scanline table is a placeholder until Close stores it.
    std::vector<unsigned char> table(4 * static_cast<std::size_t>(m_height), 0);
    if (std::fwrite(h, 1, kWaveHeaderBytes, m_stream) != kWaveHeaderBytes ||
        std::fwrite(table.data(), 1, table.size(), m_stream) != table.size())
        return Fail();
    // One slot per line: WriteRow fills them by index and Close takes the table's size from their
    // count, so it must match the space just reserved.
    m_scanlines.assign(static_cast<std::size_t>(m_height), 0);
    m_channels = m_colourModel == kQBGrey ? 1 : m_colourModel == kQBRGBA ? 4 : 3;
    m_writing = true;
    m_rowCounter = 0;
    return true;
}

bool QB_ImageWAVE::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || !m_writing || m_rowCounter >= m_height || image.GetWidth() < m_width || row < 0 ||
        row >= image.GetHeight())
        return false;
    // Lines are appended, which keeps them behind the header and the reserved table wherever the
    // stream stood before.
    if (std::fseek(m_stream, 0, SEEK_END) != 0)
        return false;
    const long at = std::ftell(m_stream);
    if (at < 0 || static_cast<std::uint64_t>(at) > 0xFFFFFFFFull)
        return false;
    // The slot is chosen by the order of the calls and not by `row`, which names only the image
    // row to fetch.
    m_scanlines[static_cast<std::size_t>(m_rowCounter++)] = static_cast<std::uint32_t>(at);
    for (int c = 0; c < m_channels; ++c)
        m_channelBuffers[c].resize(static_cast<std::size_t>(m_width));
    for (int x = 0; x < m_width; ++x) {
        const auto i = static_cast<std::size_t>(x);
        if (m_channels == 1) {
            float luminance = 0;
            image.GetLuminance(x, row, &luminance);
            // Clamping keeps the cast within a byte, and the cast cuts off the fraction: 0.5 gives
            // 127.
            m_channelBuffers[0][i] = static_cast<std::uint8_t>(std::clamp(luminance, 0.0f, 1.0f) * 255.0f);
        } else {
            image.GetPixel8(x, row, &m_channelBuffers[0][i], &m_channelBuffers[1][i], &m_channelBuffers[2][i],
                            m_channels == 4 ? &m_channelBuffers[3][i] : nullptr);
        }
    }
    for (int c = 0; c < m_channels; ++c) {
        QBWavePackChannel(m_channelBuffers[c].data(), m_channelBuffers[c].size(), m_code);
        // The length prefix has 16 bits. Even 32767 samples without a run need only 256 code bytes
        // more, 33023 in all.
        if (m_code.size() > 0xFFFF)
            return false;
        unsigned char length[2];
        still::Store16(length, static_cast<std::uint16_t>(m_code.size()), true);
        if (std::fwrite(length, 1, 2, m_stream) != 2 ||
            std::fwrite(m_code.data(), 1, m_code.size(), m_stream) != m_code.size())
            return false;
    }
    return true;
}

} // namespace harlen::imagefile
