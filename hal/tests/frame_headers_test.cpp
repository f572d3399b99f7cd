// The DPX and Cineon header readers over hand-built frame files: the records
// they fill, the files they refuse, and how much of a file they read.
#include "file_header.h"
#include "frame_files.h"
#include "frame_headers.h"
#include "hal_test_support.h"

#include <tovaline_testing/tool_frames.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

using namespace hal_test;
using zandor::ReadCineonHeader;
using zandor::ReadDpxHeader;

namespace {

// Two separate answers: the tables below hold each refusal to its exact code, not just to some
// failure.
constexpr HRESULT kNotServed = KQHW_E_FILE_KIND_NOT_SERVED;
constexpr HRESULT kBadHeader = KQHW_E_BAD_FILE_HEADER;

// A descriptor closed with the test.
class Descriptor {
public:
    // Takes over the descriptor. A negative number is accepted, so a failed open can be wrapped
    // first and tested afterwards.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number twice, and the second close could hit a file opened in
    // between.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Read-only as a sequence opens its frames: unbuffered where the file system
// allows it, when the reads are to be whole sectors of its volume.
int OpenFrame(const std::filesystem::path& path, DWORD alignment)
{
    bool buffered = false;
    const DWORD sector = zandor::VolumeSectorSize(path.string(), &buffered);
    // Unbuffered reads must be whole sectors of the volume. Alignment 4096 on 512-byte sectors
    // qualifies; 512 on 4096-byte sectors does not and falls through to the buffered open, as does
    // alignment 0.
    if (alignment != 0 && alignment % sector == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
        // EINVAL is how open reports a file system without O_DIRECT, and just that error leads to
        // the buffered attempt. Other failures go back to the caller as -1.
        if (fd >= 0 || errno != EINVAL)
            return fd;
    }
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// A file that counts what is read from it.
class CountingFile final : public ForwardingFile {
public:
    using ForwardingFile::ForwardingFile;
    // Counts before forwarding, so a failing transfer is counted too, and adds up the bytes asked
    // for, not the bytes delivered.
    HRESULT Transfer(bool write, const zandor::IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                     DWORD* done) override
    {
        ++transfers;
        for (int i = 0; i < count; ++i)
            asked += pieces[i].length;
        lastOffset = offset;
        return m_real->Transfer(write, pieces, count, offset, ov, done);
    }
    int transfers = 0;
    size_t asked = 0;
    // Starts at a value no test expects, so a check for offset 0 cannot pass when nothing was
    // read.
    ULONGLONG lastOffset = ~0ull;
};

// A record nothing fills: every field away from its zero, so a reader that
// touches it shows.
tagKQHwFileHeader Untouched()
{
    tagKQHwFileHeader r{};
    // None of these values is one the tests expect of a filled record, such as version 14 or field
    // dominance 2. A field left unfilled on success therefore shows as well as one touched on
    // failure.
    r.dwVersion = 0x5A5A5A5A;
    r.dwWidth = 777;
    r.dwHeight = 555;
    r.frameCount = 42;
    r.aspectX = 3;
    r.fieldDominance = 7;
    return r;
}

// Serialising lets two records be compared in a single check, without listing fields and without
// the structs' padding bytes playing a part.
std::vector<BYTE> ByteForm(const tagKQHwFileHeader& r)
{
    std::vector<BYTE> bytes(KQHW_FILE_HEADER_SIZE);
    zandor::WriteFileHeader(r, bytes.data());
    return bytes;
}

using Reader = HRESULT (*)(int, tagKQHwFileHeader*, ULONGLONG*, DWORD);
// The readers are overloaded for descriptors and for file objects; the Reader type picks the
// descriptor form. The constants also let a test tell the two readers apart by address.
constexpr Reader kReadDpx = ReadDpxHeader;
constexpr Reader kReadCineon = ReadCineonHeader;

class FrameHeaders : public FolderTest {
protected:
    // Writes the file and reads it through `reader`; the record and offset
    // are left as they were on failure.
    HRESULT Read(Reader reader, const std::vector<BYTE>& header, ULONGLONG size, DWORD alignment,
                 tagKQHwFileHeader* record, ULONGLONG* offset)
    {
        // One name serves all cases of a test, since writing truncates whatever the previous case
        // left.
        const std::filesystem::path path = m_folder / "frame";
        WriteFrameFile(path, header, size);
        // Closed when the function returns, and so before the next case rewrites the file.
        Descriptor fd(OpenFrame(path, alignment));
        // ASSERT needs a function returning void, so a failed open is just recorded here and the
        // reader is still called with the negative descriptor.
        EXPECT_GE(fd.get(), 0);
        return reader(fd.get(), record, offset, alignment);
    }
};

// Width and height are what the record should say. They differ from the header's fields when the
// orientation swaps them.
struct DpxRecordCase {
    const char* name;
    DpxFields fields;
    DWORD width, height;
    bool big;
    DWORD aspectX, aspectY;
};

TEST_P(FrameHeaders, DpxFramesDescribeThemselvesAsOneFrameFiles)
{
    DpxFields big;
    big.big = true;
    DpxFields hd;
    hd.pixelsPerLine = 1920;
    hd.lines = 1080;
    DpxFields hdBig = hd;
    hdBig.big = true;
    DpxFields turned;
    // Orientation 5 exchanges the axes: 36 pixels per line and 64 lines have to come out as 64
    // wide and 36 high.
    turned.orientation = 5;
    turned.pixelsPerLine = 36;
    turned.lines = 64;
    DpxFields squares = hd;
    // Equal aspect numbers do not all mean the same: 17280/17280 gives 16:9, as the undefined
    // default does, while 1/1 below gives 0:0.
    squares.aspectH = 17280;
    squares.aspectV = 17280;
    DpxFields ones = hd;
    ones.aspectH = 1;
    ones.aspectV = 1;
    DpxFields turnedBig = turned;
    turnedBig.big = true;
    // The format's "undefined" orientation reads as 0.
    DpxFields undefined;
    // 0xFFFF has the same bytes in either order, so both byte orders have to treat it alike.
    undefined.orientation = 0xFFFF;
    DpxFields undefinedBig = undefined;
    undefinedBig.big = true;
    const DpxRecordCase cases[] = {
        {"little-endian 1080", hd, 1920, 1080, false, 16, 9},
        {"big-endian 1080", hdBig, 1920, 1080, true, 16, 9},
        {"big-endian small", big, 64, 36, true, 16, 9},
        {"orientation 5", turned, 64, 36, false, 16, 9},
        {"orientation 5 big-endian", turnedBig, 64, 36, true, 16, 9},
        {"orientation undefined", undefined, 64, 36, false, 16, 9},
        {"orientation undefined big-endian", undefinedBig, 64, 36, true, 16, 9},
        {"aspect 17280/17280", squares, 1920, 1080, false, 16, 9},
        {"aspect 1/1", ones, 1920, 1080, false, 0, 0},
    };
    for (const DpxRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        tagKQHwFileHeader r = Untouched();
        ULONGLONG offset = 0;
        // For 1920 x 1080 the file is 8192 + 8294400 = 8302592 bytes, exactly 2027 sectors of
        // 4096, so nothing is added by rounding.
        ASSERT_EQ(Read(kReadDpx, DpxHeader(c.fields), WholeFileSize(8192, c.width, c.height), 4096, &r, &offset), S_OK);
        EXPECT_EQ(offset, 8192u);
        // The record's size field holds the offset of the image, not the length of the file.
        EXPECT_EQ(r.dwSize, 8192u);
        EXPECT_EQ(r.dwVersion, 14u);
        EXPECT_EQ(r.dwWidth, c.width);
        EXPECT_EQ(r.dwHeight, c.height);
        // Three 10-bit samples share one 32-bit word, hence four bytes a pixel: 64 x 36 gives
        // 9216. With a single frame the total is the same number.
        EXPECT_EQ(r.dwFrameBufferBytes, c.width * c.height * 4);
        EXPECT_EQ(r.totalBytes, c.width * c.height * 4);
        EXPECT_EQ(r.frameCount, 1u);
        EXPECT_EQ(r.reserved72, c.big ? 1u : 0u); // the byte-order flag
        EXPECT_EQ(r.pixelFormat, c.big ? MFIF_RGB_10BE : MFIF_RGB_10LE);
        EXPECT_EQ(r.aspectX, c.aspectX);
        EXPECT_EQ(r.aspectY, c.aspectY);
        EXPECT_EQ(r.sectorSize, 1u);
        EXPECT_EQ(r.fieldDominance, 2);
        EXPECT_FALSE(r.compressed);
        EXPECT_EQ(r.compressionGuid, GUID_NULL);
        EXPECT_EQ(r.compressionParameter, 1u);
        EXPECT_EQ(r.compressionId, 1u);
        EXPECT_EQ(r.compressionRatio, 1.0);
        EXPECT_EQ(r.videoStandard, 1);
        EXPECT_EQ(r.frameRate, -1.0);
        EXPECT_TRUE(r.fixedSize);
        EXPECT_EQ(r.lutId, GUID_NULL);
        EXPECT_EQ(r.indexOffset, 0u);
        EXPECT_EQ(r.legacyFrameSetup, 0u);
    }
    // The 1080 frame's sizes as numbers, not only as the product the loop checks.
    tagKQHwFileHeader r{};
    ULONGLONG offset = 0;
    // Read with 512-byte alignment here, where the loop used 4096.
    ASSERT_EQ(Read(kReadDpx, DpxHeader(hd), WholeFileSize(8192, 1920, 1080), 512, &r, &offset), S_OK);
    EXPECT_EQ(r.dwFrameBufferBytes, 8294400u);
}

// `size` is the length given to the file and `alignment` the unit of the read; together they
// decide whether the file is whole sectors.
struct RefusalCase {
    const char* name;
    std::vector<BYTE> header;
    ULONGLONG size;
    DWORD alignment;
    HRESULT expected;
};

TEST_P(FrameHeaders, DpxFramesTheHalCannotReadWholeAreRefused)
{
    const ULONGLONG size = WholeFileSize(8192, 64, 36);
    // Starts from the default frame and applies one case's change, so a refusal can be put down to
    // that change.
    auto with = [](auto change) {
        DpxFields f;
        change(f);
        return DpxHeader(f);
    };
    // The sound file is 20480 bytes. Adding 512 keeps whole 512-byte sectors but breaks 4096-byte
    // ones, so that case reads with 4096. In "no room for the frame" the image would end at 12288
    // + 9216 = 21504, past the end of the file.
    const RefusalCase cases[] = {
        {"12-bit", with([](DpxFields& f) { f.depth = 12; }), size, 512, kNotServed},
        {"16-bit", with([](DpxFields& f) { f.depth = 16; }), size, 512, kNotServed},
        {"8-bit big-endian", with([](DpxFields& f) {
             f.depth = 8;
             f.big = true;
         }),
         size, 512, kNotServed},
        {"RGBA", with([](DpxFields& f) { f.descriptor = 51; }), size, 512, kNotServed},
        {"unpacked", with([](DpxFields& f) { f.packing = 0; }), size, 512, kNotServed},
        {"size not whole sectors", DpxHeader({}), size + 100, 512, kNotServed},
        {"size not whole 4096 sectors", DpxHeader({}), size + 512, 4096, kNotServed},
        {"orientation 1", with([](DpxFields& f) { f.orientation = 1; }), size, 512, kBadHeader},
        {"orientation 4", with([](DpxFields& f) { f.orientation = 4; }), size, 512, kBadHeader},
        {"two elements", with([](DpxFields& f) { f.elements = 2; }), size, 512, kBadHeader},
        {"foreign magic", with([](DpxFields& f) { f.magic = "SDPY"; }), size, 512, kBadHeader},
        {"Cineon file", CineonHeader({}), size, 512, kBadHeader},
        {"width 0", with([](DpxFields& f) { f.pixelsPerLine = 0; }), size, 512, kNotServed},
        {"height 0", with([](DpxFields& f) { f.lines = 0; }), size, 512, kNotServed},
        {"height 0 turned", with([](DpxFields& f) {
             // Under orientation 5 the pixels per line become the height, so this is a height of 0
             // reached the other way round.
             f.orientation = 5;
             f.pixelsPerLine = 0;
         }),
         size, 512, kNotServed},
        // 65536 x 16384 x 4 is exactly 4 GiB: one byte past what the record holds.
        {"frame of 4 GiB", with([](DpxFields& f) {
             f.pixelsPerLine = 65536;
             f.lines = 16384;
         }),
         WholeFileSize(8192, 65536, 16384), 512, kNotServed},
        {"frame past 64 bits", with([](DpxFields& f) {
             // The byte count is near 2 to the 66th, so a plain 64-bit product would wrap. The
             // file is small as well, yet the expected code is the one for the raster, not the one
             // for missing room.
             f.pixelsPerLine = 0xFFFFFFFF;
             f.lines = 0xFFFFFFFF;
         }),
         size, 512, kNotServed},
        {"data offset past the end", with([](DpxFields& f) { f.dataOffset = 0x7FFFFFFF; }), size, 512, kBadHeader},
        {"no room for the frame", with([](DpxFields& f) { f.dataOffset = 8192 + 4096; }), size, 512, kBadHeader},
        {"header only", DpxHeader({}), 8192, 512, kBadHeader},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        tagKQHwFileHeader r = Untouched();
        // An offset no case would produce, so that a write to it on failure is noticed.
        ULONGLONG offset = 12345;
        EXPECT_EQ(Read(kReadDpx, c.header, c.size, c.alignment, &r, &offset), c.expected);
        // A refused file must leave the caller's record as it was, byte for byte.
        EXPECT_EQ(ByteForm(r), ByteForm(Untouched()));
        EXPECT_EQ(offset, 12345u);
    }
    // The frame whose bytes just fit the record's 32-bit size is read.
    tagKQHwFileHeader r{};
    ULONGLONG offset = 0;
    EXPECT_EQ(Read(kReadDpx, with([](DpxFields& f) {
                       // 65535 * 16384 * 4 = 4294901760, which is 65536 below 4 GiB. The file is
                       // nearly that long, but just its header is written and the rest comes from
                       // resizing.
                       f.pixelsPerLine = 65535;
                       f.lines = 16384;
                   }),
                   WholeFileSize(8192, 65535, 16384), 512, &r, &offset),
              S_OK);
    EXPECT_EQ(r.dwFrameBufferBytes, 65535u * 16384 * 4);
}

// Refused cases carry 0 x 0, which is never compared because the loop moves on before the size
// checks.
struct CineonCase {
    const char* name;
    CineonFields fields;
    HRESULT expected;
    DWORD width, height;
};

TEST_P(FrameHeaders, CineonFramesAreTenBitRgbInBigEndianWords)
{
    // Returns the fields rather than header bytes, as the DPX helper does, because the case keeps
    // them and the loop builds the header.
    auto with = [](auto change) {
        CineonFields f;
        change(f);
        return f;
    };
    // Orientation 5 turns 64 x 36 into 36 x 64, 1 and 7 give a raster of 1 x 1, and 0xFF reads
    // like 0. The wrong magic is the right one with its bytes reversed. A generic length of 680
    // stops just before the format bytes at 680 to 683, so packing reads as 0 and is refused like
    // "packed otherwise".
    const CineonCase cases[] = {
        {"10-bit RGB", CineonFields{}, S_OK, 64, 36},
        {"orientation 5", with([](CineonFields& f) { f.orientation = 5; }), S_OK, 36, 64},
        {"orientation 1", with([](CineonFields& f) { f.orientation = 1; }), S_OK, 1, 1},
        {"orientation 7", with([](CineonFields& f) { f.orientation = 7; }), S_OK, 1, 1},
        {"orientation undefined", with([](CineonFields& f) { f.orientation = 0xFF; }), S_OK, 64, 36},
        {"8-bit", with([](CineonFields& f) { f.depth = 8; }), kNotServed, 0, 0},
        {"12-bit", with([](CineonFields& f) { f.depth = 12; }), kBadHeader, 0, 0},
        {"two 10-bit channels", with([](CineonFields& f) { f.channels = 2; }), kNotServed, 0, 0},
        {"one 10-bit channel", with([](CineonFields& f) { f.channels = 1; }), kNotServed, 0, 0},
        {"wrong magic", with([](CineonFields& f) { f.magic = 0xD75F2A80; }), kBadHeader, 0, 0},
        {"interleaved by line", with([](CineonFields& f) { f.format[0] = 1; }), kBadHeader, 0, 0},
        {"packed otherwise", with([](CineonFields& f) { f.format[1] = 0; }), kBadHeader, 0, 0},
        {"signed", with([](CineonFields& f) { f.format[2] = 1; }), kBadHeader, 0, 0},
        {"negative", with([](CineonFields& f) { f.format[3] = 1; }), kBadHeader, 0, 0},
        {"width 0", with([](CineonFields& f) { f.pixelsPerLine = 0; }), kNotServed, 0, 0},
        {"frame past 4 GiB", with([](CineonFields& f) {
             // 65536 * 65536 * 4 is 2 to the 34th, too much for the record's 32-bit size.
             f.pixelsPerLine = 0x10000;
             f.lines = 0x10000;
         }),
         kNotServed, 0, 0},
        {"data offset past the end", with([](CineonFields& f) { f.dataOffset = 0xFFFFFFF0; }), kBadHeader, 0, 0},
        {"generic header below its image section", with([](CineonFields& f) { f.genericLength = 191; }), kBadHeader, 0,
         0},
        // The image section ends before the data format: the format reads as zeros.
        {"generic header without the data format", with([](CineonFields& f) { f.genericLength = 680; }), kBadHeader, 0,
         0},
        {"generic header past the bytes read", with([](CineonFields& f) { f.genericLength = 0xFFFFFFFF; }), S_OK, 64,
         36},
    };
    for (const CineonCase& c : cases) {
        SCOPED_TRACE(c.name);
        tagKQHwFileHeader r = Untouched();
        ULONGLONG offset = 12345;
        // The file keeps the small frame's length in all cases, so the oversized raster has to be
        // refused for its size before the room in the file is judged.
        EXPECT_EQ(Read(kReadCineon, CineonHeader(c.fields), WholeFileSize(8192, 64, 36), 512, &r, &offset), c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(ByteForm(r), ByteForm(Untouched()));
            EXPECT_EQ(offset, 12345u);
            continue;
        }
        EXPECT_EQ(offset, 8192u);
        EXPECT_EQ(r.dwSize, 8192u);
        EXPECT_EQ(r.dwVersion, 14u);
        EXPECT_EQ(r.dwWidth, c.width);
        EXPECT_EQ(r.dwHeight, c.height);
        // For the 1 x 1 rasters this comes to 4 bytes.
        EXPECT_EQ(r.dwFrameBufferBytes, c.width * c.height * 4);
        EXPECT_EQ(r.frameCount, 1u);
        // The byte-order flag is set for each accepted Cineon frame, matching the big-endian pixel
        // format below.
        EXPECT_EQ(r.reserved72, 1u);
        EXPECT_EQ(r.pixelFormat, MFIF_RGB_10BE);
        EXPECT_EQ(r.aspectX, 16u);
        EXPECT_EQ(r.aspectY, 9u);
        EXPECT_EQ(r.sectorSize, 1u);
        EXPECT_EQ(r.fieldDominance, 2);
    }
}

TEST_P(FrameHeaders, TheHeaderIsReadInOneTransferOfWholeSectors)
{
    struct Case {
        const char* name;
        bool cineon;
        DWORD alignment;
        size_t bytes;
    };
    // Unaligned, the readers ask for exactly what they need: 1664 bytes for DPX and 2052 for
    // Cineon. On 512-byte sectors these round up to 4 sectors (2048) and 5 sectors (2560); on 4096
    // both fit in one.
    const Case cases[] = {
        {"DPX on 512", false, 512, 2048},     {"Cineon on 512", true, 512, 2560}, {"DPX on 4096", false, 4096, 4096},
        {"Cineon on 4096", true, 4096, 4096}, {"DPX unaligned", false, 0, 1664},  {"Cineon unaligned", true, 0, 2052},
    };
    const std::filesystem::path path = m_folder / "frame";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFrameFile(path, c.cineon ? CineonHeader({}) : DpxHeader({}), WholeFileSize(8192, 64, 36));
        // Declared before the counting file, so the descriptor stays open for as long as that
        // object exists.
        Descriptor fd(OpenFrame(path, c.alignment));
        CountingFile file(zandor::CHalFile::FromDescriptor(fd.get()));
        tagKQHwFileHeader r{};
        ULONGLONG offset = 0;
        // These are the overloads taking a file object, which sends the read through the counting
        // Transfer.
        const HRESULT hr = c.cineon ? ReadCineonHeader(&file, &r, &offset, c.alignment)
                                    : ReadDpxHeader(&file, &r, &offset, c.alignment);
        EXPECT_EQ(hr, S_OK);
        // One transfer from offset 0 has to fetch the whole header; a second read for a later
        // field would show here.
        EXPECT_EQ(file.transfers, 1);
        EXPECT_EQ(file.asked, c.bytes);
        EXPECT_EQ(file.lastOffset, 0u);
    }
}

TEST_P(FrameHeaders, UnreadableFilesGiveTheirErrorAndLeaveTheRecord)
{
    const std::filesystem::path path = m_folder / "frame";
    for (Reader reader : {kReadDpx, kReadCineon}) {
        SCOPED_TRACE(reader == kReadDpx ? "DPX" : "Cineon");
        const std::vector<BYTE> header = reader == kReadDpx ? DpxHeader({}) : CineonHeader({});
        // Shared by all the failing reads of one reader and compared once at the end, so a write
        // by any of them is caught.
        tagKQHwFileHeader r = Untouched();
        ULONGLONG offset = 12345;
        // A header cut short: fewer bytes than asked.
        EXPECT_EQ(Read(reader, header, 1000, 0, &r, &offset), STG_E_READFAULT);
        // A file of whole sectors shorter than the read.
        EXPECT_EQ(Read(reader, header, 2048, 4096, &r, &offset), STG_E_READFAULT);
        // An empty file is a whole number of sectors, so it passes that rule and has to fail as a
        // short read.
        EXPECT_EQ(Read(reader, header, 0, 512, &r, &offset), STG_E_READFAULT);
        // Descriptors that name no open file.
        EXPECT_EQ(reader(-1, &r, &offset, 512), E_HANDLE);
        // Opened and closed again to get a number that was valid a moment ago. Nothing may open a
        // file before the reader is called, or the number would name that file.
        const int closed = ::open(m_folder.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(closed, 0);
        ::close(closed);
        EXPECT_EQ(reader(closed, &r, &offset, 512), E_HANDLE);
        // A read that fails: its error in HRESULT form.
        Descriptor folder(::open(m_folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
        // A directory opens for reading but cannot be read, so the system's own error has to come
        // through instead of the short-read code.
        EXPECT_EQ(reader(folder.get(), &r, &offset, 512), zandor::HResultFromErrno(EISDIR));
        EXPECT_EQ(ByteForm(r), ByteForm(Untouched()));
        EXPECT_EQ(offset, 12345u);
    }
    // The cast selects the file-object overload. Record and offset are null too, so the missing
    // file has to be noticed before either is used.
    EXPECT_EQ(ReadDpxHeader(static_cast<zandor::CHalFile*>(nullptr), nullptr, nullptr, 512), E_HANDLE);
}

// Frames other programs wrote, read as the HAL reads them: only 10-bit RGB
// packed into 32-bit words in a file of whole sectors (FFmpeg's 1664-byte
// header leaves a file of no whole sectors), in either byte order. A pixel
// aspect of 1:1 gives the record's 0:0, as the hand-built "aspect 1/1" frame does.
TEST_P(FrameHeaders, FramesOfOtherProgramsGiveTheHalsAnswers)
{
    struct Case {
        const char* name;
        DWORD alignment;
        HRESULT expected;
        ULONGLONG offset;
        DWORD width, height;
        bool big;
    };
    // Each frame appears twice, read in 512-byte sectors and unaligned. The gbrp10le frame shows
    // the difference: 1664 + 64 * 32 * 4 = 9856 bytes is 19.25 sectors, refused at 512 and read at
    // 0.
    const Case cases[] = {
        {"oiiotool 10-bit", 512, S_OK, 8192, 64, 32, false},
        {"oiiotool 10-bit", 0, S_OK, 8192, 64, 32, false},
        {"oiiotool 10-bit, big-endian by hand", 512, S_OK, 8192, 64, 32, true},
        {"oiiotool 10-bit, big-endian by hand", 0, S_OK, 8192, 64, 32, true},
        {"oiiotool 10-bit, magic turned round", 512, kBadHeader, 0, 0, 0, false},
        {"oiiotool 10-bit, magic turned round", 0, kBadHeader, 0, 0, 0, false},
        {"oiiotool 10-bit, cut short", 512, STG_E_READFAULT, 0, 0, 0, false},
        {"oiiotool 10-bit, cut short", 0, STG_E_READFAULT, 0, 0, 0, false},
        {"ffmpeg gbrp10le", 512, kNotServed, 0, 0, 0, false},
        {"ffmpeg gbrp10le", 0, S_OK, 1664, 64, 32, false},
        {"ffmpeg rgb48be", 512, kNotServed, 0, 0, 0, false},
        {"ffmpeg rgb48be", 0, kNotServed, 0, 0, 0, false},
    };
    const std::vector<tovaline_test::ToolFrame>& frames = tovaline_test::ToolMadeDpxFrames();
    // No frames at all means there is nothing to check, so the test is skipped rather than passed.
    if (frames.empty())
        GTEST_SKIP() << "neither oiiotool nor ffmpeg is installed";
    int read = 0;
    for (const Case& c : cases) {
        // Frames are matched by name; those of a tool that is not installed are absent, and their
        // cases are passed over.
        const auto frame = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.name == c.name; });
        if (frame == frames.end())
            continue;
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(c.alignment));
        ++read;
        tagKQHwFileHeader r = Untouched();
        ULONGLONG offset = 12345;
        // An unexpected result ends the test here, as the field checks below would then compare a
        // record that means nothing.
        ASSERT_EQ(Read(kReadDpx, frame->bytes, frame->bytes.size(), c.alignment, &r, &offset), c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(ByteForm(r), ByteForm(Untouched()));
            EXPECT_EQ(offset, 12345u);
        } else {
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(r.dwWidth, c.width);
            EXPECT_EQ(r.dwHeight, c.height);
            EXPECT_EQ(r.dwFrameBufferBytes, c.width * c.height * 4);
            EXPECT_EQ(r.reserved72, c.big ? 1u : 0u);
            EXPECT_EQ(r.pixelFormat, c.big ? MFIF_RGB_10BE : MFIF_RGB_10LE);
            EXPECT_EQ(r.aspectX, 0u);
            EXPECT_EQ(r.aspectY, 0u);
        }
        // No DPX frame is a Cineon frame.
        r = Untouched();
        // The Cineon reader gets the same bytes and must refuse them by their magic. The cut-short
        // frame still gives the read error, because the read fails before there is a magic to look
        // at.
        const HRESULT cineon = Read(kReadCineon, frame->bytes, frame->bytes.size(), c.alignment, &r, &offset);
        EXPECT_EQ(cineon, c.expected == STG_E_READFAULT ? STG_E_READFAULT : kBadHeader);
        EXPECT_EQ(ByteForm(r), ByteForm(Untouched()));
    }
    // Two cases for each available frame. A frame added without its two table entries, or a name
    // that no longer matches, makes this count fail instead of going unnoticed.
    EXPECT_EQ(read, 2 * static_cast<int>(frames.size()));
}

// Repeats the suite on each entry of kFileSystems, because direct opens and sector sizes depend on
// the file system.
INSTANTIATE_TEST_SUITE_P(FileSystems, FrameHeaders, ::testing::ValuesIn(kFileSystems), FileSystemName);

} // namespace
