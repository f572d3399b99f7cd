/*
 * Reads and writes SGI pictures, whose channels are stored apart, each as a run of scanlines
 * behind a 512-byte header, either raw or run-length coded. Reading starts with ReadHeader, which
 * checks the sizes, the offset tables and the run data before it accepts the file; ReadRow then
 * gathers one scanline of each channel through ReadScanline and ReadAt and lays them out as
 * pixels. Writing goes WriteHeader, WriteRow for each row, then Close, which must come last
 * because the offset tables of a run-length file are known only once its rows are stored. Both
 * directions share the row counter, the two tables and the m_writing flag, so one object does one
 * or the other at a time.
 */
#include "imagefile/qb_image_sgi.h"

#include "still/still_files.h"

#include <platform/byte_fields.h>
#include <platform/declared_field.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace harlen::imagefile {

namespace {

constexpr std::size_t kSgiHeaderBytes = 512;
// 474 is 0x01DA, so a big-endian file begins with the bytes 01 DA and a little-endian one with DA
// 01.
constexpr int kSgiMagic = 474;

// A field the reader believes, taken at the file's byte `at` (little-endian where the file is).
std::uint16_t Field16(std::string_view name, const unsigned char* p, std::uint64_t at, bool noSwap)
{
    return noSwap ? platform::DeclaredLE16(name, p, at) : platform::DeclaredBE16(name, p, at);
}
std::uint32_t Field32(std::string_view name, const unsigned char* p, std::uint64_t at, bool noSwap)
{
    return noSwap ? platform::DeclaredLE32(name, p, at) : platform::DeclaredBE32(name, p, at);
}
void SgiPutBE16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
// The highest byte goes first: 2912, which is 0x0B60, is stored as 00 00 0B 60.
void SgiPutBE32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

} // namespace

// These are the settings a writer starts from; ReadHeader replaces the compression with what the
// file holds. File row 0 is the bottom line of the picture.
QB_ImageSGI::QB_ImageSGI()
{
    m_formatName = "SGI";
    m_sampleLayout = 1;
    m_compression = kQBRunLength;
    m_rowOrder = kQBBottomRowFirst;
}

// A writer destroyed without a call to Close still gets its offset tables stored here, though the
// result is lost. Inside a destructor the call resolves to this class's Close, not to an override
// further down.
QB_ImageSGI::~QB_ImageSGI()
{
    Close();
}

bool QB_ImageSGI::SetChannels(int channels)
{
    return SetPlanarChannels(channels);
}

// The depths this format can store are tested first, so the base class is not asked about any
// other.
bool QB_ImageSGI::SetBitsPerChannel(int bits)
{
    return (bits == 8 || bits == 16) && QB_ImageFile::SetBitsPerChannel(bits);
}

bool QB_ImageSGI::SetColourModel(int model)
{
    return SetPlanarModel(model);
}

bool QB_ImageSGI::SetSampleLayout(int layout)
{
    return layout == 1;
}

bool QB_ImageSGI::SetCompression(int compression)
{
    return (compression == kQBNoCompression || compression == kQBRunLength) &&
           QB_ImageFile::SetCompression(compression);
}

// Returns false so that a caller can give up with a single return statement. Emptying the tables
// and dropping m_writing keeps a later Close, the destructor's included, from storing tables for a
// file that was given up.
bool QB_ImageSGI::Fail()
{
    CloseStream();
    m_starts.clear();
    m_lengths.clear();
    m_writing = false;
    return false;
}

// The reason is noted before the stream is closed, and the return value is Fail's false.
bool QB_ImageSGI::Damaged(const std::wstring& why)
{
    NoteDamage(why);
    return Fail();
}

// The tables are stored over the room WriteHeader left for them: first all the starts, then all
// the lengths, four bytes each. CommitStream is reached only when the tables and the flush
// succeeded; otherwise the stream is just closed. The state is cleared on either path, so a second
// call has no tables to store.
bool QB_ImageSGI::Close()
{
    bool ok = true;
    if (m_stream && m_writing && !m_starts.empty()) {
        std::vector<unsigned char> tables(m_starts.size() * 8);
        for (std::size_t i = 0; i < m_starts.size(); ++i) {
            SgiPutBE32(&tables[4 * i], m_starts[i]);
            SgiPutBE32(&tables[4 * (m_starts.size() + i)], m_lengths[i]);
        }
        ok = std::fseek(m_stream, kSgiHeaderBytes, SEEK_SET) == 0 &&
             std::fwrite(tables.data(), 1, tables.size(), m_stream) == tables.size();
    }
    if (m_stream && std::fflush(m_stream) != 0)
        ok = false;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    m_starts.clear();
    m_lengths.clear();
    m_writing = false;
    return ok;
}

bool QB_ImageSGI::ReadHeader()
{
    if (!m_stream)
        return false;
    // Dropping the flag here keeps Close from writing tables into a file that is being read, and
    // lets SeekRow work.
    m_writing = false;
    unsigned char h[kSgiHeaderBytes];
    m_fileBytes = still::FileBytes(m_stream);
    // A failed seek counts as no bytes read, so it ends in the short-header report below.
    const std::size_t got = std::fseek(m_stream, 0, SEEK_SET) == 0 ? std::fread(h, 1, sizeof h, m_stream) : 0;
    m_rowCounter = 0;
    // The magic number is judged whenever the file holds it, so that bytes of no kind are named as such.
    m_noSwap = got >= 2 && (h[0] | (h[1] << 8)) == kSgiMagic;
    if (got >= 2 && !m_noSwap && platform::LoadBE16(h) != kSgiMagic)
        return Damaged(NotOfFormat(L"an SGI"));
    if (got != sizeof h)
        return Damaged(HeaderCutShort(m_fileBytes, kSgiHeaderBytes));
    // The number after the pointer is the field's offset in the file, by which the value is
    // recorded; it must stay in step with the pointer's own offset.
    const int dimension = Field16("dimension", h + 4, 4, m_noSwap);
    const int width = Field16("width", h + 6, 6, m_noSwap), height = Field16("height", h + 8, 8, m_noSwap);
    const int depth = Field16("channels", h + 10, 10, m_noSwap);
    const int bytes = platform::DeclaredU8("bytes a sample", h + 3, 3);
    if (bytes != 1 && bytes != 2)
        return Damaged(L"its bytes-a-sample field holds " + std::to_wstring(bytes) + L", of 1 and 2");
    if (depth == 0)
        return Damaged(L"its channels field holds 0");
    // These headers make sense but describe pictures this reader does not take, so they are noted
    // as refusals, whereas the impossible values above are noted as damage. The number of planes
    // comes from the channels field alone; the dimension field serves only to turn away
    // one-dimensional pictures.
    if (dimension == 1 || (depth != 1 && depth != 3 && depth != 4)) {
        NoteRefusal(dimension == 1 ? std::wstring(L"SGI pictures of one dimension are not read")
                                   : L"SGI pictures of " + std::to_wstring(depth) + L" channels are not read");
        return Fail();
    }
    // The products need 64 bits: four channels of 65,535 by 65,535 two-byte samples come to over
    // 34 billion bytes.
    const std::uint64_t planes = static_cast<std::uint64_t>(depth) * height;
    // Only the value 1 selects run-length coding; a file with any other value here is read as raw.
    const bool runLength = h[2] == 1;
    const std::uint64_t stored = planes * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytes);
    // The scanlines, and the tables of run-length ones, must be ones the file
    // can hold before anything is sized by them: a claim no coding of the bytes
    // there could hold is named as a claim, raw lines cut short by where they end.
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), stored, true,
                          static_cast<long>(kSgiHeaderBytes)) ||
        (runLength && planes * 8 > m_fileBytes - kSgiHeaderBytes)) {
        // When the claim check above has already recorded a cause, that one is kept; the table
        // message is for the case where only the table test failed. The subtraction cannot wrap,
        // since a whole header has been read by now.
        if (GetRefusalCause() == Refusal::None)
            NoteDamage(L"its run-length offset tables claim " + GroupedDigits(planes * 8) + L" bytes, more than the " +
                       GroupedDigits(m_fileBytes - kSgiHeaderBytes) + L" left in the file");
        return Fail();
    }
    // For example, a raw 100 by 50 picture of three 8-bit channels needs 512 + 15,000 = 15,512
    // bytes.
    if (!runLength && kSgiHeaderBytes + stored > m_fileBytes)
        return Damaged(PixelDataCutShort(m_fileBytes, kSgiHeaderBytes + stored));
    // The picture's members are set only once the header's claims have held. They must be set
    // before the run check further down, because RunBytesRead and UnpackRuns take the width and
    // depth from them.
    m_width = width;
    m_height = height;
    m_bitsPerChannel = 8 * bytes;
    m_channels = depth;
    m_colourModel = depth == 1 ? kQBGrey : depth == 3 ? kQBRGB : kQBRGBA;
    m_compression = runLength ? kQBRunLength : kQBNoCompression;
    m_starts.clear();
    m_lengths.clear();
    // Each line of each channel lies at a place of its own: a file of at most
    // 64 MB is read once and its lines taken from memory.
    m_held.clear();
    // An empty m_held tells ReadAt to go to the stream, so the buffer is cleared first and left
    // empty for a larger file.
    if (m_fileBytes <= kHeldFileBytes) {
        m_held.resize(static_cast<std::size_t>(m_fileBytes));
        if (std::fseek(m_stream, 0, SEEK_SET) != 0 ||
            std::fread(m_held.data(), 1, m_held.size(), m_stream) != m_held.size())
            return Fail();
    }
    if (runLength) {
        // This allocation is bounded by the file's own size, because the tables were checked above
        // to fit in it.
        std::vector<unsigned char> tables(static_cast<std::size_t>(planes) * 8);
        if (!ReadAt(kSgiHeaderBytes, tables.data(), tables.size()))
            return Damaged(L"it ends inside its run-length offset tables");
        m_starts.resize(planes);
        m_lengths.resize(planes);
        // Every line's run data, as its start and length give it, lies in the file.
        std::uint64_t end = 0;
        for (std::size_t i = 0; i < planes; ++i) {
            m_starts[i] = Field32("start of a run-length line", &tables[4 * i], kSgiHeaderBytes + 4 * i, m_noSwap);
            m_lengths[i] = Field32("length of a run-length line", &tables[4 * (planes + i)],
                                   kSgiHeaderBytes + 4 * (planes + i), m_noSwap);
            // The start is widened before the addition, as the sum of two 32-bit values can pass
            // 32 bits.
            end = std::max<std::uint64_t>(end, std::uint64_t{m_starts[i]} + m_lengths[i]);
        }
        if (end > m_fileBytes)
            return Damaged(PixelDataCutShort(m_fileBytes, end));
        // Every line's runs unpack to exactly a line of samples at the header's
        // depth: runs that stop short of it or run past it would leave a
        // striped or shifted picture where a decode can find nothing wrong.
        for (std::size_t i = 0; i < planes; ++i) {
            m_bytes.resize(static_cast<std::size_t>(RunBytesRead(i)));
            if (!ReadAt(m_starts[i], m_bytes.data(), m_bytes.size()))
                return Fail();
            if (const std::uint64_t got = UnpackRuns(nullptr); got != static_cast<std::uint64_t>(width))
                return Damaged(QBMalformedRuns(i % static_cast<std::size_t>(height),
                                               i / static_cast<std::size_t>(height), got,
                                               static_cast<std::uint64_t>(width), L"sample"));
        }
    }
    return true;
}

// Caps what is read for a line whose table entry claims far more than it can use. A line of 100
// two-byte samples is read to at most 202 words, or 404 bytes, whatever its recorded length. The
// width and depth members must already be those of the file.
std::uint64_t QB_ImageSGI::RunBytesRead(std::size_t index) const
{
    // Every run gives a sample or more for at most two words, so the runs of a
    // line of whole samples end within two words a sample and the end mark; a
    // word past those shows a line that runs on, as the whole record would.
    const std::uint64_t words = 2 * static_cast<std::uint64_t>(m_width) + 2;
    return std::min<std::uint64_t>(m_lengths[index], words * static_cast<std::uint64_t>(m_bitsPerChannel / 8));
}

namespace {

// The samples `words` words of run data of `Bytes` bytes each unpack to, into
// `samples` (`width` of them, those past it dropped) when given.
template <int Bytes>
std::uint64_t UnpackWords(const unsigned char* data, std::size_t words, std::uint16_t* samples, std::uint64_t width)
{
    const auto word = [data](std::size_t i) -> std::uint16_t {
        return Bytes == 2 ? platform::LoadBE16(data + 2 * i) : data[i];
    };
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < words;) {
        const std::uint16_t c = word(i++);
        const std::size_t count = c & 0x7F;
        // A count of zero is the end mark, with or without the literal bit; words after it are
        // ignored.
        if (count == 0)
            break;
        // Limits storing to the room left in the line, while the whole count is still added to x
        // below. With 6 of 8 samples filled, a run of 5 stores 2 and brings the total to 11.
        const std::uint64_t kept = samples && x < width ? std::min<std::uint64_t>(count, width - x) : 0;
        if (c & 0x80) {
            // A literal counts all it claims, whether or not the data holds them.
            const std::size_t held = std::min(count, words - i);
            for (std::uint64_t k = 0; k < kept; ++k)
                samples[x + k] = k < held ? word(i + k) : 0;
            i += held;
        } else {
            // A repeat whose value is missing adds nothing to the total, so the line comes out
            // short by that run.
            if (i >= words)
                break;
            // A check without samples only counts: no sample pointer is offset.
            const std::uint16_t value = word(i++);
            if (kept > 0)
                std::fill_n(samples + x, kept, value);
        }
        x += count;
    }
    return x;
}

} // namespace

std::uint64_t QB_ImageSGI::UnpackRuns(std::uint16_t* samples) const
{
    // Words of the run data: bytes, or big-endian 16-bit values.
    const auto width = static_cast<std::uint64_t>(m_width);
    // Halving the byte count drops an odd last byte, so a 16-bit word is not read past the
    // buffer's end.
    return m_bitsPerChannel == 16 ? UnpackWords<2>(m_bytes.data(), m_bytes.size() / 2, samples, width)
                                  : UnpackWords<1>(m_bytes.data(), m_bytes.size(), samples, width);
}

bool QB_ImageSGI::ReadAt(std::uint64_t at, unsigned char* out, std::size_t bytes)
{
    if (!m_held.empty()) {
        // The start is tested first so that the subtraction cannot wrap, and no sum of the two is
        // formed that could overflow.
        if (at > m_held.size() || bytes > m_held.size() - at)
            return false;
        std::copy_n(m_held.data() + at, bytes, out);
        return true;
    }
    return std::fseek(m_stream, static_cast<long>(at), SEEK_SET) == 0 && std::fread(out, 1, bytes, m_stream) == bytes;
}

// Fetches one channel's line into `samples`, which the caller must have sized to the width. Leaves
// the raw or packed bytes in m_bytes, so a second call overwrites them.
bool QB_ImageSGI::ReadScanline(int row, int channel, std::vector<std::uint16_t>& samples)
{
    const int bytes = m_bitsPerChannel / 8;
    // All rows of channel 0 come first, then those of channel 1, and so on; the tables and the raw
    // lines share this order, and WriteRow uses it too.
    const std::size_t index = static_cast<std::size_t>(row) + static_cast<std::size_t>(channel) * m_height;
    // The caller's buffers are reused from row to row, so clearing them keeps samples of an
    // earlier row from showing through.
    std::fill(samples.begin(), samples.end(), 0);
    if (m_compression != kQBRunLength) {
        m_bytes.resize(static_cast<std::size_t>(m_width) * bytes);
        const std::uint64_t at = kSgiHeaderBytes + index * m_bytes.size();
        if (!ReadAt(at, m_bytes.data(), m_bytes.size()))
            return false;
        for (int x = 0; x < m_width; ++x)
            samples[x] = bytes == 2 ? platform::LoadBE16(&m_bytes[2 * x]) : m_bytes[x];
        return true;
    }
    const std::uint64_t start = m_starts[index], length = RunBytesRead(index);
    if (start > m_fileBytes || length > m_fileBytes - start)
        return false;
    m_bytes.resize(static_cast<std::size_t>(length));
    if (!ReadAt(start, m_bytes.data(), m_bytes.size()))
        return false;
    if (const std::uint64_t got = UnpackRuns(samples.data()); got != static_cast<std::uint64_t>(m_width)) {
        NoteDamage(QBMalformedRuns(static_cast<std::size_t>(row), static_cast<std::size_t>(channel), got,
                                   static_cast<std::uint64_t>(m_width), L"sample"));
        return false;
    }
    return true;
}

// Only the counter moves. ReadScanline works out the place of each line from it, so rows can be
// visited in any order, in raw and run-length files alike.
bool QB_ImageSGI::SeekRow(int fileRow)
{
    if (!m_stream || m_writing || fileRow < 0 || fileRow >= m_height)
        return false;
    m_rowCounter = fileRow;
    return true;
}

// `row` is where the pixels go in the image; the line taken from the file is the counter's, so the
// two may differ.
bool QB_ImageSGI::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || m_rowCounter >= m_height || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    // The counter advances before the line is read, so after a failure the next call goes on to
    // the following row unless SeekRow sets it back.
    const int fileRow = m_rowCounter++;
    std::vector<std::uint16_t>* planes = m_planes;
    for (int z = 0; z < m_channels; ++z) {
        planes[z].resize(static_cast<std::size_t>(m_width));
        if (!ReadScanline(fileRow, z, planes[z]))
            return false;
    }
    const int size = m_bitsPerChannel / 8;
    // An 8-bit RGBA image takes the row's 8-bit samples laid out at once.
    auto* direct = dynamic_cast<QBImage8Bit*>(&image);
    if (std::uint8_t* out = size == 1 && direct ? direct->RgbaRow(row) : nullptr) {
        const std::uint16_t* grey = planes[0].data();
        // A one-channel picture points all three colours at its single plane, which turns grey
        // into equal red, green and blue.
        const std::uint16_t* green = m_channels == 1 ? grey : planes[1].data();
        const std::uint16_t* blue = m_channels == 1 ? grey : planes[2].data();
        const std::uint16_t* alpha = m_channels == 4 ? planes[3].data() : nullptr;
        for (int x = 0; x < m_width; ++x, out += 4) {
            out[0] = static_cast<std::uint8_t>(grey[x]);
            out[1] = static_cast<std::uint8_t>(green[x]);
            out[2] = static_cast<std::uint8_t>(blue[x]);
            out[3] = alpha ? static_cast<std::uint8_t>(alpha[x]) : 255;
        }
        return true;
    }
    for (int x = 0; x < m_width; ++x) {
        // Each sample is held in both widths so that the pointers handed to SetPixel match the
        // sample size given with them.
        std::uint16_t v[4];
        std::uint8_t b[4];
        for (int z = 0; z < m_channels; ++z) {
            v[z] = planes[z][x];
            b[z] = static_cast<std::uint8_t>(v[z]);
        }
        const void* s[4];
        // Entries beyond the channel count point at values that were not set; the calls below pass
        // only those that were, and null for a missing alpha.
        for (int z = 0; z < 4; ++z)
            s[z] = size == 2 ? static_cast<const void*>(&v[z]) : static_cast<const void*>(&b[z]);
        if (m_channels == 1)
            image.SetPixel(x, row, s[0], s[0], s[0], nullptr, size);
        else
            image.SetPixel(x, row, s[0], s[1], s[2], m_channels == 4 ? s[3] : nullptr, size);
    }
    return true;
}

bool QB_ImageSGI::WriteHeader()
{
    // The header stores width and height in 16 bits, so a larger picture is turned down before
    // anything is written.
    if (!m_stream || m_width <= 0 || m_height <= 0 || m_width > 0xFFFF || m_height > 0xFFFF ||
        std::fseek(m_stream, 0, SEEK_SET) != 0)
        return false;
    const int bytes = m_bitsPerChannel / 8;
    unsigned char h[kSgiHeaderBytes] = {};
    SgiPutBE16(h, kSgiMagic);
    h[2] = m_compression == kQBRunLength ? 1 : 0;
    h[3] = static_cast<unsigned char>(bytes);
    // One channel is declared as a two-dimensional picture, more as a three-dimensional one.
    SgiPutBE16(h + 4, m_channels == 1 ? 2 : 3);
    SgiPutBE16(h + 6, static_cast<std::uint32_t>(m_width));
    SgiPutBE16(h + 8, static_cast<std::uint32_t>(m_height));
    SgiPutBE16(h + 10, static_cast<std::uint32_t>(m_channels));
    // The largest value a sample of this depth can take.
    SgiPutBE32(h + 16, bytes == 2 ? 65535 : 255);
    if (const wchar_t* path = GetPathName()) {
        std::string name;
        // Stops at 79 characters, so a zero byte from the cleared header still follows the name;
        // characters outside ASCII become question marks.
        for (const wchar_t* c = path; *c && name.size() < 79; ++c)
            name += *c < 0x80 ? static_cast<char>(*c) : '?';
        std::copy(name.begin(), name.end(), h + 24);
    }
    if (std::fwrite(h, 1, sizeof h, m_stream) != sizeof h)
        return Fail();
    m_rowCounter = 0;
    m_writing = true;
    m_starts.clear();
    m_lengths.clear();
    if (m_compression == kQBRunLength) {
        const std::size_t planes = static_cast<std::size_t>(m_channels) * m_height;
        // The zeros stand until WriteRow fills in each line's place. A non-empty table is also
        // what tells Close that there are tables to store.
        m_starts.assign(planes, 0);
        m_lengths.assign(planes, 0);
        // The tables' place is filled now so that the runs appended at the end follow it.
        const std::vector<unsigned char> room(planes * 8, 0);
        if (std::fwrite(room.data(), 1, room.size(), m_stream) != room.size())
            return Fail();
    }
    return true;
}

// Codes one line in the form UnpackWords reads, as words that the caller narrows to bytes for
// 8-bit pictures. For example, 5 6 7 7 7 7 becomes 0x82 5 6, then 4 7, then the end mark 0. An
// empty line gives just the end mark.
void QBSgiPackScanline(const std::uint16_t* samples, int count, std::vector<std::uint16_t>& out)
{
    out.clear();
    int i = 0;
    while (i < count) {
        // Literal samples up to the first three equal ones.
        const int start = i;
        // j looks two samples ahead, so that samples j-2, j-1 and j are the three compared.
        // Shorter repeats stay inside the literal, as breaking it for them would save nothing.
        int j = i + 2;
        while (j < count && (samples[j - 2] != samples[j - 1] || samples[j - 1] != samples[j]))
            ++j;
        // Steps back to the first of the three equal samples. When none were found, this leaves
        // the line's last two samples to be coded as repeats, and the test below keeps j from
        // falling before the start.
        j = std::min(j, count) - 2;
        if (j < start)
            j = start;
        for (int left = j - start, at = start; left > 0;) {
            // A count has seven bits, so long stretches are split: 300 samples go out as 126, 126
            // and 48, each behind its own control word.
            const int n = std::min(left, 126);
            out.push_back(static_cast<std::uint16_t>(0x80 | n));
            out.insert(out.end(), samples + at, samples + at + n);
            at += n;
            left -= n;
        }
        if (j >= count)
            break;
        // The repeated value that follows.
        const std::uint16_t value = samples[j];
        // Runs to the end of the equal samples, however many there are; even a single one is valid
        // as a repeat of one.
        int k = j + 1;
        while (k < count && samples[k] == value)
            ++k;
        for (int left = k - j; left > 0;) {
            const int n = std::min(left, 126);
            out.push_back(static_cast<std::uint16_t>(n));
            out.push_back(value);
            left -= n;
        }
        i = k;
    }
    out.push_back(0);
}

bool QB_ImageSGI::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || !m_writing || m_rowCounter >= m_height || image.GetWidth() < m_width || row < 0 ||
        row >= image.GetHeight())
        return false;
    // Rows are stored in the order of the calls, whatever image row each one takes, so the caller
    // must supply the bottom line first.
    const int fileRow = m_rowCounter++;
    const int bytes = m_bitsPerChannel / 8;
    std::vector<std::uint16_t> planes[4];
    for (int z = 0; z < m_channels; ++z)
        planes[z].resize(static_cast<std::size_t>(m_width));
    for (int x = 0; x < m_width; ++x) {
        if (m_channels == 1) {
            float luminance = 0;
            image.GetLuminance(x, row, &luminance);
            planes[0][x] = static_cast<std::uint16_t>(luminance * (bytes == 2 ? 65535.0f : 255.0f));
            continue;
        }
        if (bytes == 2) {
            std::uint16_t v[4] = {};
            image.GetPixel16(x, row, &v[0], &v[1], &v[2], &v[3]);
            // The pixel is fetched with its alpha, but only the planes the file has are filled.
            for (int z = 0; z < m_channels; ++z)
                planes[z][x] = v[z];
        } else {
            std::uint8_t v[4] = {};
            image.GetPixel8(x, row, &v[0], &v[1], &v[2], &v[3]);
            for (int z = 0; z < m_channels; ++z)
                planes[z][x] = v[z];
        }
    }
    std::vector<std::uint16_t> runs;
    for (int z = 0; z < m_channels; ++z) {
        const std::uint16_t* samples = planes[z].data();
        std::size_t count = planes[z].size();
        if (m_compression == kQBRunLength) {
            // `runs` is emptied by each call, so one vector serves all the channels in turn.
            QBSgiPackScanline(samples, m_width, runs);
            samples = runs.data();
            count = runs.size();
        }
        m_bytes.resize(count * bytes);
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes == 2)
                SgiPutBE16(&m_bytes[2 * i], samples[i]);
            else
                m_bytes[i] = static_cast<unsigned char>(samples[i]);
        }
        const std::size_t index = static_cast<std::size_t>(fileRow) + static_cast<std::size_t>(z) * m_height;
        if (m_compression == kQBRunLength) {
            // Packed lines differ in length, so each is appended at the end of the file and its
            // place noted in the tables. In a new file with 300 planes, the first lands at 512 +
            // 2,400 = 2,912. A raw line instead goes straight to the place its index gives.
            if (std::fseek(m_stream, 0, SEEK_END) != 0)
                return false;
            const long at = std::ftell(m_stream);
            // Starts are kept as 32-bit numbers, so a line that would end past 0xFFFFFFFF is not
            // written.
            if (at < 0 || static_cast<std::uint64_t>(at) + m_bytes.size() > 0xFFFFFFFFull)
                return false;
            m_starts[index] = static_cast<std::uint32_t>(at);
            m_lengths[index] = static_cast<std::uint32_t>(m_bytes.size());
        } else if (std::fseek(m_stream, static_cast<long>(kSgiHeaderBytes + index * m_bytes.size()), SEEK_SET) != 0) {
            return false;
        }
        if (std::fwrite(m_bytes.data(), 1, m_bytes.size(), m_stream) != m_bytes.size())
            return false;
    }
    return true;
}

} // namespace harlen::imagefile
