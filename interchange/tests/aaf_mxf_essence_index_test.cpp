// The MXF reading layer over OP-Atom files of our own writer and of FFmpeg, and
// over index streams made here: the edit units the index holds lie where the
// frames really start in the file, and damaged input is refused by name.
#include "aaf_test_file.h"
#include "file_raw_storage.h"

#include "tessel/aaf/mxf_essence_index.h"
#include "tessel/aaf/mxf_file.h"
#include "tessel/aaf/mxf_labels.h"
#include "tessel/mxf_klv.h"

#include <aafsdk/klv.h>

#include <tovaline_testing/aaf_chain_file.h>

#include <cstring>
#include <fstream>
#include <iterator>

// A namespace of its own: the unity build compiles the module's tests together.
namespace mxf_read_layer_test {

using namespace tovaline_test::chain_file;
using aaftest::As;
using aaftest::FileRawStorage;
using aaftest::MemoryFile;
using Bytes = std::vector<std::uint8_t>;

// The literals have the top bit set and do not fit a signed HRESULT, hence the casts. With that
// bit set, SUCCEEDED is false for these codes, and the helpers below rely on that to tell a
// refusal from a result.
constexpr HRESULT kKeyCutShort = static_cast<HRESULT>(0x80120031u);
constexpr HRESULT kMalformedSegment = static_cast<HRESULT>(0x801200CBu);
constexpr HRESULT kEndOfStream = static_cast<HRESULT>(0x801200CEu);
constexpr HRESULT kNullArgument = static_cast<HRESULT>(0x80120164u);
constexpr HRESULT kRangeTooLarge = static_cast<HRESULT>(0x8012016Cu);

// The storage policy handed to the AAFChainFile fixture: files it opens through this type go
// through the tests' own FileRawStorage.
struct IndexFileStorages {
    IAAFRandomRawStorage* Open(const std::string& path, bool create) { return FileRawStorage::Create(path, create); }
};

Bytes ReadAll(const std::string& path)
{
    // Binary mode matters, since offsets into these bytes are compared with offsets in the file. A
    // file that cannot be opened gives an empty vector, on which FindEssence returns false.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Widens byte by byte, one char to one char16_t, so it is right for ASCII paths only.
std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The essence packet of an OP-Atom file, found by walking its KLV packets from the start.
struct EssencePacket {
    // All positions count from the start of the file: key is where the 16-byte key begins, value
    // the first byte after the BER length. A key at 1000 followed by a 9-byte length puts value at
    // 1025.
    std::size_t key = 0, value = 0;
    std::uint64_t length = 0;
};

// Does not go through the AAF layer, so its positions can serve as the expected values for what
// that layer reports. Returns false when no essence key is met, when a length does not decode, or
// when a packet runs past the end of the file.
bool FindEssence(const Bytes& file, EssencePacket* out)
{
    std::size_t pos = 0;
    // 17 is the smallest packet head: 16 key bytes and at least one length byte. With fewer bytes
    // left, file[pos + 16] would lie outside the buffer.
    while (pos + 17 <= file.size()) {
        std::uint64_t length = 0;
        std::size_t used = 0;
        if (MxfBerDecode(&file[pos + 16], file.size() - pos - 16, &length, &used) != kMxfOk)
            return false;
        const std::uint8_t* key = &file[pos];
        const std::size_t value = pos + 16 + used;
        // Essence element keys: 06.0E.2B.34.01.02.xx.xx.xx.xx.03.01 (generic container or private mapping).
        if (key[0] == 0x06 && key[1] == 0x0E && key[2] == 0x2B && key[3] == 0x34 && key[4] == 0x01 && key[5] == 0x02 &&
            key[10] == 0x03 && key[11] == 0x01) {
            *out = {pos, value, length};
            // When the essence is longer than the rest of the file, out is already filled but the
            // result is false. Comparing against what is left, not adding to value, keeps a huge
            // length from overflowing.
            return length <= file.size() - value;
        }
        if (length > file.size() - value)
            return false;
        // The check before this bounds length by the file size, so the narrowing cast loses
        // nothing and pos moves forward by at least 17 bytes in each round, which ends the loop.
        pos = value + static_cast<std::size_t>(length);
    }
    return false;
}

// An in-memory essence data of no file holding `index` as its sample index:
// the library has no index of its own for it, so the layer reads the stream.
struct IndexStream {
    // Declared before object because members are destroyed in reverse order: the object is
    // released before the file that created it.
    MemoryFile memory;
    ComPtr<IAAFObject> object;

    // The checks here are EXPECT, as ASSERT returns from the function and cannot be used in a
    // constructor. The const_cast serves a parameter that is not const; the bytes are the caller's
    // and are meant as input only.
    explicit IndexStream(const Bytes& index)
    {
        EXPECT_EQ(memory.Open(), S_OK);
        auto essence = memory.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
        aafUInt32 written = 0;
        EXPECT_EQ(As<IAAFEssenceDataEx>(essence.get())
                      ->WriteSampleIndex(static_cast<aafUInt32>(index.size()), const_cast<std::uint8_t*>(index.data()),
                                         &written),
                  S_OK);
        object = As<IAAFObject>(essence.get());
    }
};

// Starts as a failure with empty lists, which is also the shape EditUnitOffsets gives for a
// refused call.
struct Offsets {
    HRESULT result = E_FAIL;
    std::vector<std::uint64_t> offsets, sizes;
};

// Asks for count edit units from start and trims both lists to the number the layer says it wrote.
// After a failure the lists are empty, so cases that expect a refusal simply leave their expected
// lists empty. It allocates 16 bytes per requested unit, so count must stay moderate.
Offsets EditUnitOffsets(IAAFObject* object, std::int64_t start, std::uint64_t count)
{
    Offsets out;
    // Slots are filled with all ones, a value no case expects, so an entry counted by the layer
    // but never written shows up in the comparison.
    out.offsets.assign(count, ~0ull);
    out.sizes.assign(count, ~0ull);
    std::uint64_t number = ~0ull;
    out.result = AafMxfGetEditUnitOffsets(object, kAAFPropID_EssenceData_SampleIndex, &start, &count,
                                          out.offsets.data(), out.sizes.data(), &number);
    out.offsets.resize(SUCCEEDED(out.result) ? number : 0);
    out.sizes.resize(out.offsets.size());
    return out;
}

// ---- files ----------------------------------------------------------------------------------

struct FileCase {
    // Also the file's base name. Some names hold a space, which is why the command line below puts
    // the path in quotes.
    const char* name;
    std::string ffmpeg;         // input and codec arguments; empty for a file of our own writer
    Bytes frameStart;           // what every edit unit begins with (none for sound samples)
    std::uint32_t unitBytes;    // the index's edit-unit byte count (0: listed one by one)
    // The division gives the number of units to ask for: a DV essence of 288000 bytes at 144000
    // each is 2 units, and a sound essence of 960 bytes at 2 each is 480.
    std::uint64_t bytesPerUnit; // for counting the edit units of the essence (0: as many as frames written)
};

std::vector<FileCase> FileCases()
{
    // Ends in "s=" on purpose: each video case continues it directly with its frame size.
    const std::string video = "-f lavfi -i testsrc=r=25:s=";
    return {
        {"ours", "", {'T', 'V', 'F', 'R'}, 0, 0},
        {"DV", video + "720x576 -frames:v 2 -c:v dvvideo -pix_fmt yuv420p", {0x1F, 0x07, 0x00}, 144000, 144000},
        {"VC-3 1080",
         video + "1920x1080 -frames:v 2 -c:v dnxhd -b:v 36M -pix_fmt yuv422p",
         {0, 0, 2, 0x80, 1},
         188416,
         188416},
        {"VC-3 720",
         video + "1280x720 -frames:v 2 -c:v dnxhd -b:v 60M -pix_fmt yuv422p",
         {0, 0, 2, 0x80, 1},
         303104,
         303104},
        {"PCM", "-f lavfi -i sine=r=48000:d=0.01 -c:a pcm_s16le -ac 1", {}, 2, 2},
    };
}

class MxfReadLayer : public AAFChainFile<IndexFileStorages> {};

// For each case the file is written, its essence packet located by the raw walk, and the layer's
// answers compared with those bytes. The index is then read a second time from a detached stream,
// the file is opened from memory, and last a shortened copy is tried.
TEST_F(MxfReadLayer, EditUnitsOfOurAndFfmpegFilesLieWhereTheirFramesStart)
{
    // The skip comes before the loop, so without the tool the case of our own writer does not run
    // either.
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // Our writer's frames, each of its own size, so that the index lists them one by one.
    for (std::size_t f = 0; f < 7; ++f) {
        // The sizes run 200, 237, 274 and so on up to 422. As no two are equal, an index entry
        // shifted by one frame gives a wrong size, not a lucky match.
        Bytes frame(200 + 37 * f, static_cast<std::uint8_t>(f));
        std::copy_n("TVFR", 4, frame.begin());
        codedFrames.push_back(frame);
    }
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = (folder / (std::string(c.name) + ".mxf")).string();
        if (c.ffmpeg.empty()) {
            // The fixture's path has to be set before Write, because the same name is read back
            // below.
            path = file;
            ASSERT_EQ(Write(), S_OK);
        } else {
            int status = 0;
            // The error output is merged into the returned text, so a failing run shows the tool's
            // own message in the assertion.
            const std::string out =
                RunTool("ffmpeg -nostdin -v error -y " + c.ffmpeg + " -f mxf_opatom '" + file + "' 2>&1", status);
            ASSERT_EQ(status, 0) << out;
        }
        const Bytes bytes = ReadAll(file);
        EssencePacket essence;
        ASSERT_TRUE(FindEssence(bytes, &essence));
        const std::uint64_t units = c.bytesPerUnit ? essence.length / c.bytesPerUnit : kFrames;
        // With no units the loops further down would pass without checking anything.
        ASSERT_GT(units, 0u);

        aafBool klv = kAAFFalse;
        ASSERT_EQ(AafMxfIsKLVFile(Wide(file).c_str(), &klv), S_OK);
        EXPECT_TRUE(klv);
        ComPtr<IAAFFile> opened;
        ASSERT_EQ(AafMxfOpenExistingRead(Wide(file).c_str(), 0, opened.put()), S_OK);
        ComPtr<IAAFHeader> header;
        ASSERT_EQ(opened->GetHeader(header.put()), S_OK);

        std::uint8_t pattern[16] = {};
        ASSERT_EQ(AafMxfGetOperationalPattern(header.get(), pattern), S_OK);
        // Only the first 13 of the label's 16 bytes are compared; the last three are left open, so
        // files of different writers may differ there.
        const std::uint8_t opAtom[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x02, 0x01, 0x10};
        EXPECT_TRUE(std::equal(opAtom, opAtom + 13, pattern));
        std::uint32_t containers = 0, returned = 0;
        ASSERT_EQ(AafMxfCountEssenceContainers(header.get(), &containers), S_OK);
        ASSERT_GE(containers, 1u);
        std::vector<std::uint8_t[16]> labels(containers);
        // A capacity of zero is refused with the null-argument code even though the array pointer
        // itself is valid. The next call passes the counted capacity and must fill all of it.
        EXPECT_EQ(AafMxfGetEssenceContainers(header.get(), labels.data(), 0, &returned), kNullArgument);
        ASSERT_EQ(AafMxfGetEssenceContainers(header.get(), labels.data(), containers, &returned), S_OK);
        EXPECT_EQ(returned, containers);

        ComPtr<IEnumAAFEssenceData> all;
        ComPtr<IAAFEssenceData> data;
        ASSERT_EQ(header->EnumEssenceData(all.put()), S_OK);
        // The first essence data is taken as the essence of the file; its key and length are then
        // checked against the packet found by the raw walk.
        ASSERT_EQ(all->NextOne(data.put()), S_OK);
        auto object = As<IAAFObject>(data.get());

        // The essence stream's label is the key its packet carries in the file, its value its length.
        std::uint8_t key[16] = {};
        ASSERT_EQ(AafMxfGetPropertyLabel(object.get(), kAAFPropID_EssenceData_Data, key), S_OK);
        EXPECT_TRUE(std::equal(key, key + 16, bytes.begin() + static_cast<std::ptrdiff_t>(essence.key)));
        std::uint64_t length = 0;
        ASSERT_EQ(AafMxfGetPropertyValueEx(object.get(), kAAFPropID_EssenceData_Data, &length), S_OK);
        EXPECT_EQ(length, essence.length);

        // Starts at all ones because 0 is an expected answer, for an index that lists its units
        // one by one. An output left untouched must not pass for that 0.
        std::uint32_t unitBytes = ~0u;
        ASSERT_EQ(AafMxfGetEditUnitByteCount(object.get(), kAAFPropID_EssenceData_SampleIndex, &unitBytes), S_OK);
        EXPECT_EQ(unitBytes, c.unitBytes);
        const Offsets read = EditUnitOffsets(object.get(), 0, units);
        ASSERT_EQ(read.result, S_OK);
        ASSERT_EQ(read.offsets.size(), units);
        // The edit units tile the essence, and each begins where a frame of the codec begins.
        std::uint64_t next = 0;
        // next is where the previous unit ended, so equality rules out both gaps and overlaps. For
        // two DV frames it goes 0, 144000, 288000, and the last value must be the essence length.
        for (std::uint64_t i = 0; i < units; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read.offsets[i], next);
            next = read.offsets[i] + read.sizes[i];
            // ASSERT and not EXPECT: the iterator formed next is valid only while the unit lies
            // inside the essence.
            ASSERT_LE(next, essence.length);
            // Index offsets count from the first essence byte, so the packet's value position is
            // added to get a position in the file.
            const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(essence.value + read.offsets[i]);
            EXPECT_TRUE(std::equal(c.frameStart.begin(), c.frameStart.end(), at));
        }
        EXPECT_EQ(next, essence.length);
        if (c.ffmpeg.empty()) {
            // Our own frames: where the writer put each of them.
            EXPECT_EQ(essence.value, essenceOffset);
            // The writer's records are 32 bytes each and begin with the frame's absolute file
            // position, low byte first. Record 2, for example, has it in bytes 64 to 71. Taking
            // off essenceOffset gives the essence-relative offset that the index reports.
            for (std::uint64_t i = 0; i < units; ++i) {
                std::uint64_t written = 0;
                for (int k = 0; k < 8; ++k)
                    written |= std::uint64_t{writtenRecords[i * 32 + k]} << (8 * k);
                EXPECT_EQ(read.offsets[i], written - essenceOffset);
                // The frames prepared above are used in rotation: unit 7 is frame 0 again and has
                // 200 bytes.
                EXPECT_EQ(read.sizes[i], codedFrames[i % codedFrames.size()].size());
            }
        }

        // The same index read from its bytes by the layer itself.
        aafLength_t indexBytes = 0;
        auto indexData = As<IAAFEssenceDataEx>(data.get());
        ASSERT_EQ(indexData->GetSampleIndexSize(&indexBytes), S_OK);
        Bytes index(static_cast<std::size_t>(indexBytes));
        aafUInt32 got = 0;
        // The read starts at the current position, so it is set to 0 first to get the index from
        // its first byte.
        ASSERT_EQ(indexData->SetSampleIndexPosition(0), S_OK);
        ASSERT_EQ(indexData->ReadSampleIndex(static_cast<aafUInt32>(index.size()), index.data(), &got), S_OK);
        // Holds the same index bytes in an essence data that has no essence packet. Offsets and
        // sizes that agree with the first reading must therefore come from the index alone.
        IndexStream stream(index);
        if (c.ffmpeg.empty()) {
            // The library answers for the file's essence with the duration its segment gives; the
            // layer counts the entries, of which our writer gives one more (where the last frame ends).
            std::int64_t byLibrary = -1, byLayer = -1;
            ASSERT_EQ(AafMxfGetEditUnitCount(object.get(), kAAFPropID_EssenceData_SampleIndex, &byLibrary), S_OK);
            ASSERT_EQ(AafMxfGetEditUnitCount(stream.object.get(), kAAFPropID_EssenceData_SampleIndex, &byLayer), S_OK);
            EXPECT_EQ(byLibrary, static_cast<std::int64_t>(kFrames));
            EXPECT_EQ(byLayer, static_cast<std::int64_t>(kFrames) + 1);
        }
        const Offsets again = EditUnitOffsets(stream.object.get(), 0, units);
        EXPECT_EQ(again.result, S_OK);
        EXPECT_EQ(again.offsets, read.offsets);
        EXPECT_EQ(again.sizes, read.sizes);

        // The same bytes on a storage of the caller's open the same way.
        ComPtr<IAAFRawStorage> memory;
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, memory.put()), S_OK);
        aafUInt32 put = 0;
        ASSERT_EQ(memory->Write(bytes.data(), static_cast<aafUInt32>(bytes.size()), &put), S_OK);
        // Reset, because it still holds the true from the file check and would hide a call that
        // writes nothing.
        klv = kAAFFalse;
        EXPECT_EQ(AafMxfIsKLVRawStorage(memory.get(), &klv), S_OK);
        EXPECT_TRUE(klv);
        ComPtr<IAAFFile> onStorage;
        EXPECT_EQ(AafMxfOpenRawStorageRead(memory.get(), 0, onStorage.put()), S_OK);

        // The file cut inside its essence is refused and nothing is opened.
        const std::string cut = file + ".cut";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the cut file is opened. Half of the essence value is kept, so the packet's key
        // and length are whole and only its data ends early.
        std::ofstream(cut, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(essence.value + essence.length / 2));
        ComPtr<IAAFFile> refused;
        EXPECT_EQ(AafMxfOpenExistingRead(Wide(cut).c_str(), 0, refused.put()), kKeyCutShort);
        EXPECT_FALSE(refused);
    }
}

// ---- index streams made here ----------------------------------------------------------------------

void PutBE(Bytes& out, std::uint64_t value, int size)
{
    // Most significant byte first: PutBE(out, 0x3F0C, 2) appends 3F and then 0C. Bits above the
    // given size are dropped. The size must not exceed 8, or the shift would reach the width of
    // the type.
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A local set item: two bytes of tag, two of length, then the value. The length field holds at
// most 65535, so larger values cannot be described; an array of 100 entries of 11 bytes takes
// 1108.
Bytes Item(std::uint16_t tag, const Bytes& value)
{
    Bytes out;
    PutBE(out, tag, 2);
    PutBE(out, value.size() & 0xFFFF, 2);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Number(std::uint64_t value, int size)
{
    Bytes out;
    PutBE(out, value, size);
    return out;
}

// An entry array whose entry i lies at offset(i), in entries of `length` bytes.
Bytes Entries(std::uint32_t count, std::uint32_t length, std::uint32_t stated = 0)
{
    // Stated replaces the count in the array's header without changing the entries that follow,
    // which is how a case claims more entries than it holds. Zero means the true count. Length
    // must be at least 11, as the subtraction below is unsigned.
    Bytes out;
    PutBE(out, stated ? stated : count, 4);
    PutBE(out, length, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry is two zero bytes, the flags 0x80 and an 8-byte stream offset, 11 bytes in all.
        // Longer entries are padded with 0xEE, so a reader that steps by 11 through entries of 15
        // reads padding and gets wrong offsets.
        out.insert(out.end(), {0, 0, 0x80});
        PutBE(out, 1000 * i + i * i, 8);
        out.insert(out.end(), length - 11, 0xEE);
    }
    return out;
}

// Must stay the same formula as in Entries, since expected values are computed from it. The
// distance from entry i to the next is 1001 + 2i, different for each i, so reading a neighbouring
// entry cannot go unnoticed.
std::uint64_t OffsetOf(std::uint64_t i)
{
    return 1000 * i + i * i;
}

// A segment: the key, a 4-byte BER length (or `length` when given) and the items.
Bytes Segment(const std::vector<Bytes>& items, std::uint64_t length = ~0ull)
{
    Bytes out = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    Bytes value;
    for (const Bytes& item : items)
        value.insert(value.end(), item.begin(), item.end());
    // 0x83 announces three length bytes, so the segment's value may have at most 0xFFFFFF bytes.
    // Passing a length of your own leaves the value as it is and only makes the header disagree
    // with it.
    out.push_back(0x83);
    PutBE(out, length == ~0ull ? value.size() : length, 3);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The items are start, duration, a unit byte count of 0 and the entry array. The zero count is
// what makes the entries decide offsets and sizes. Start only says which edit unit entry 0 stands
// for; the stored offsets begin at 0 whatever it is.
Bytes VariableSegment(std::int64_t start, std::uint32_t count, std::uint32_t entryLength = 11)
{
    return Segment({Item(0x3F0C, Number(static_cast<std::uint64_t>(start), 8)), Item(0x3F0D, Number(count, 8)),
                    Item(0x3F05, Number(0, 4)), Item(0x3F0A, Entries(count, entryLength))});
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Size is that of the whole packet, with 16 bytes of key and 4 of length, so it must be at least
// 20. Fill(20) is a packet with an empty value.
Bytes Fill(std::size_t size)
{
    Bytes out = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    out.push_back(0x83);
    PutBE(out, size - 20, 3);
    out.insert(out.end(), size - 20, 0);
    return out;
}

// The last two fields are compared only where counting the units has to succeed, so cases of
// damaged streams leave them at zero. A success with empty offsets means that the range meets no
// entry.
struct StreamCase {
    const char* name;
    Bytes index;
    std::int64_t start;
    std::uint64_t count;
    HRESULT result;
    std::vector<std::uint64_t> offsets, sizes; // expected on success
    std::int64_t editUnits = 0;
    std::uint32_t unitBytes = 0;
};

// The range is half open: OffsetRun(45, 50) gives the offsets of entries 45 to 49.
std::vector<std::uint64_t> OffsetRun(std::uint64_t from, std::uint64_t to)
{
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = from; i < to; ++i)
        out.push_back(OffsetOf(i));
    return out;
}

// Sizes are distances between neighbouring offsets. The last one is passed in, because it depends
// on what follows the range: another entry, another segment, or nothing. SizeRun(10, 15, 1029)
// gives 1021, 1023, 1025, 1027 and 1029.
std::vector<std::uint64_t> SizeRun(std::uint64_t from, std::uint64_t to, std::uint64_t last)
{
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = from; i + 1 < to; ++i)
        out.push_back(OffsetOf(i + 1) - OffsetOf(i));
    out.push_back(last);
    return out;
}

std::vector<StreamCase> StreamCases()
{
    const Bytes hundred = VariableSegment(0, 100);
    // Has a unit byte count and no entry array, so offsets are products: unit 3 lies at 3 * 4096 =
    // 12288. The expected edit unit count is 0 despite the duration of 10, as the layer counts
    // entries.
    const Bytes constant =
        Segment({Item(0x3F0C, Number(0, 8)), Item(0x3F0D, Number(10, 8)), Item(0x3F05, Number(4096, 4))});
    // Two segments numbering their entries from 0: the second covers edit units 50 to 99.
    Bytes second = VariableSegment(50, 50);
    // Each damaged stream breaks one rule. Ten stray bytes are less than a key, an array claims
    // 0x10000000 entries but carries two, and another gives its entries a length of 0. A range
    // that ends with the index gets 0 as its last size, as there is no later entry to measure
    // against, and a range before the first segment succeeds with nothing.
    return {
        {"variable sizes", hundred, 10, 5, S_OK, OffsetRun(10, 15), SizeRun(10, 15, OffsetOf(15) - OffsetOf(14)), 100,
         0},
        {"range reaching the end of the index", hundred, 95, 5, S_OK, OffsetRun(95, 100), SizeRun(95, 100, 0), 100, 0},
        {"constant size", constant, 3, 2, S_OK, {12288, 16384}, {4096, 4096}, 0, 4096},
        {"entries with slice offsets", VariableSegment(0, 20, 15), 2, 3, S_OK, OffsetRun(2, 5),
         SizeRun(2, 5, OffsetOf(5) - OffsetOf(4)), 20, 0},
        {"fill before the segment", Fill(20) + hundred, 0, 2, S_OK, OffsetRun(0, 2),
         SizeRun(0, 2, OffsetOf(2) - OffsetOf(1)), 100, 0},
        {"two segments", VariableSegment(0, 50) + second, 45, 10, S_OK, {}, {}, 100, 0},
        {"range before every segment", VariableSegment(100, 10), 0, 3, S_OK, {}, {}, 10, 0},
        {"key cut short", hundred + Bytes(10, 0x06), 0, 1, kKeyCutShort},
        {"segment without a duration", Segment({Item(0x3F0C, Number(0, 8)), Item(0x3F0A, Entries(2, 11))}), 0, 1,
         kMalformedSegment},
        {"local tag 0", Segment({Item(0x3F0C, Number(0, 8)), Item(0, Number(0, 4))}), 0, 1, kMalformedSegment},
        {"BER length past the end",
         Segment({Item(0x3F0C, Number(0, 8)), Item(0x3F0D, Number(2, 8)), Item(0x3F0A, Entries(2, 11))}, 0xFFFFFF), 0,
         1, kMalformedSegment},
        {"entry count past the segment",
         Segment({Item(0x3F0C, Number(0, 8)), Item(0x3F0D, Number(2, 8)), Item(0x3F0A, Entries(2, 11, 0x10000000))}), 0,
         1, kMalformedSegment},
        {"entries shorter than their fields",
         Segment({Item(0x3F0C, Number(0, 8)), Item(0x3F0D, Number(2, 8)), Item(0x3F0A, Number(2, 4) + Number(0, 4))}),
         0, 1, kMalformedSegment},
        {"count of 2^32", hundred, 0, std::uint64_t{1} << 32, kRangeTooLarge, {}, {}, 100, 0},
    };
}

TEST(MxfIndexStreams, TheLayerReadsSegmentsAndRefusesDamagedOnes)
{
    // Taken by value, because the expected lists of the two-segment case are filled in here.
    for (StreamCase c : StreamCases()) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "two segments") {
            // Entries 45 to 49 of the first, then 0 to 4 of the second, in that order.
            c.offsets = OffsetRun(45, 50);
            const auto more = OffsetRun(0, 5);
            c.offsets.insert(c.offsets.end(), more.begin(), more.end());
            // The size of entry 49 is measured to the next entry read, which is entry 0 of the
            // second segment at offset 0. The subtraction is unsigned and wraps: 0 - 51401 gives
            // 2^64 - 51401.
            c.sizes = SizeRun(45, 50, OffsetOf(0) - OffsetOf(49));
            const auto moreSizes = SizeRun(0, 5, OffsetOf(5) - OffsetOf(4));
            c.sizes.insert(c.sizes.end(), moreSizes.begin(), moreSizes.end());
        }
        IndexStream stream(c.index);
        std::int64_t units = -1;
        const HRESULT counted = AafMxfGetEditUnitCount(stream.object.get(), kAAFPropID_EssenceData_SampleIndex, &units);
        // A range that is too large is a fault of the request, not of the index, so counting still
        // works there. A damaged stream must already fail at counting, with the same code as the
        // later reads.
        if (c.result == S_OK || c.result == kRangeTooLarge) {
            ASSERT_EQ(counted, S_OK);
            std::uint32_t unitBytes = ~0u;
            ASSERT_EQ(AafMxfGetEditUnitByteCount(stream.object.get(), kAAFPropID_EssenceData_SampleIndex, &unitBytes),
                      S_OK);
            EXPECT_EQ(units, c.editUnits);
            EXPECT_EQ(unitBytes, c.unitBytes);
        } else {
            EXPECT_EQ(counted, c.result);
        }
        if (c.count >= (std::uint64_t{1} << 32)) {
            // One slot is enough, because the call has to be refused before it writes any entry.
            // The case leaves the loop early, as EditUnitOffsets would allocate 64 GiB for this
            // count.
            std::uint64_t one = 0, number = 0;
            EXPECT_EQ(AafMxfGetEditUnitOffsets(stream.object.get(), kAAFPropID_EssenceData_SampleIndex, &c.start,
                                               &c.count, &one, nullptr, &number),
                      c.result);
            AafMxfIndexEntry entry{};
            EXPECT_EQ(AafMxfGetIndexEntries(stream.object.get(), kAAFPropID_EssenceData_SampleIndex, &c.start, &c.count,
                                            &entry, &number),
                      c.result);
            continue;
        }
        const Offsets read = EditUnitOffsets(stream.object.get(), c.start, c.count);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(read.offsets, c.offsets);
        EXPECT_EQ(read.sizes, c.sizes);
        // Entries can be read only where the index has some, so the constant-size index and the
        // range without entries are left out.
        if (c.result == S_OK && !c.offsets.empty() && c.unitBytes == 0) {
            std::vector<AafMxfIndexEntry> entries(c.count);
            std::uint64_t written = 0;
            ASSERT_EQ(AafMxfGetIndexEntries(stream.object.get(), kAAFPropID_EssenceData_SampleIndex, &c.start, &c.count,
                                            entries.data(), &written),
                      S_OK);
            // Must hold before the loop, which uses written as the bound for both lists.
            ASSERT_EQ(written, c.offsets.size());
            for (std::size_t i = 0; i < written; ++i) {
                EXPECT_EQ(entries[i].streamOffset, c.offsets[i]);
                EXPECT_EQ(entries[i].flags, 0x80);
            }
        }
    }
    IndexStream stream(VariableSegment(0, 4));
    const std::int64_t start = 0;
    // The pointers are all valid here; it is the count of zero that is refused, with the
    // null-argument code.
    const std::uint64_t none = 0;
    std::uint64_t written = 0;
    AafMxfIndexEntry entry{};
    EXPECT_EQ(
        AafMxfGetIndexEntries(stream.object.get(), kAAFPropID_EssenceData_SampleIndex, &start, &none, &entry, &written),
        kNullArgument);
}

// Writing a packet of unknown length into a stream and reading it back.
TEST(MxfStreamPackets, APlaceholderIsPatchedWithTheLengthWrittenAfterIt)
{
    MemoryFile memory;
    ASSERT_EQ(memory.Open(), S_OK);
    auto essence = memory.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
    auto object = As<IAAFObject>(essence.get());
    const aafUID_t& property = kAAFPropID_EssenceData_SampleIndex;
    // aafUID_t keeps the two halves of a label swapped: the last eight bytes are in the first
    // three fields and the leading 06 0E 2B 34 half is in the final array.
    const aafUID_t key = {0x0D010301, 0x1501, 0x0601, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01}};
    ASSERT_EQ(AafMxfWriteStreamKey(object.get(), property, key), S_OK);
    std::int64_t placeholder = -1;
    ASSERT_EQ(AafMxfWriteStreamLengthPlaceholder(object.get(), property, &placeholder), S_OK);
    // The placeholder's position is that of the length field itself, right after the 16-byte key.
    // The field takes 9 bytes, so the body starts at 25.
    EXPECT_EQ(placeholder, 16);
    ComPtr<IAAFPropertyValue> value;
    ComPtr<IAAFTypeDefStream> type;
    ASSERT_EQ(AafMxfGetStreamProperty(object.get(), property, value.put(), type.put()), S_OK);
    const Bytes body(1000, 0x5A);
    // Written at the position the layer left behind the placeholder; key, length and body together
    // make 16 + 9 + 1000 = 1025 bytes.
    ASSERT_EQ(type->Write(value.get(), static_cast<aafUInt32>(body.size()), body.data()), S_OK);
    // 1030 lies past the end at 1025. The refusal must leave the stream unchanged, as the proper
    // patch follows on the same stream.
    ASSERT_EQ(AafMxfPatchStreamBerLength(object.get(), property, 1030), kRangeTooLarge);
    ASSERT_EQ(AafMxfPatchStreamBerLength(object.get(), property, placeholder), S_OK);
    aafInt64 position = 0;
    ASSERT_EQ(type->GetPosition(value.get(), &position), S_OK);
    // Patching goes back to the length field, yet the position must be at the end again afterwards
    // so that a writer can carry on with the next packet.
    EXPECT_EQ(position, 1025);

    ASSERT_EQ(type->SetPosition(value.get(), 16), S_OK);
    std::uint8_t field[9] = {};
    aafUInt32 read = 0;
    ASSERT_EQ(type->Read(value.get(), sizeof field, field, &read), S_OK);
    // 0x88 announces eight length bytes, and 0x03E8 is 1000, the body without key and length
    // field.
    const std::uint8_t expected[9] = {0x88, 0, 0, 0, 0, 0, 0, 0x03, 0xE8};
    EXPECT_TRUE(std::equal(field, field + 9, expected));

    ASSERT_EQ(type->SetPosition(value.get(), 0), S_OK);
    aafUID_t back{};
    // Reading the key moves the position on to 16, where the length read below has to start.
    ASSERT_EQ(AafMxfReadStreamKey(object.get(), property, &back), S_OK);
    EXPECT_EQ(std::memcmp(&back, &key, sizeof key), 0);
    std::uint64_t length = 0;
    std::uint32_t counter = 0;
    ASSERT_EQ(AafMxfReadStreamBerLength(object.get(), property, &length, &counter), S_OK);
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(counter, 9u);

    // A key at the end of the stream, and one cut short: the position stays.
    for (const auto& [at, result] : {std::pair<aafInt64, HRESULT>{1025, kEndOfStream}, {1020, kKeyCutShort}}) {
        // At 1025 no byte is left, which is a plain end of stream; at 1020 five bytes are left,
        // too few for a key.
        ASSERT_EQ(type->SetPosition(value.get(), at), S_OK);
        EXPECT_EQ(AafMxfReadStreamKey(object.get(), property, &back), result);
        ASSERT_EQ(type->GetPosition(value.get(), &position), S_OK);
        EXPECT_EQ(position, at);
    }
    // BER lengths of the short, long and indefinite forms.
    for (const auto& [bytes, expectedLength, expectedCount] :
         {std::tuple<Bytes, std::uint64_t, std::uint32_t>{{0x83, 0x01, 0x00, 0x00}, 65536, 4},
          {{0x80}, 0, 1},
          {{0x2C}, 44, 1}}) {
        ASSERT_EQ(type->SetPosition(value.get(), 0), S_OK);
        // Overwrites the start of the old packet without shortening the stream. The bytes behind
        // the form are leftovers, so the count shows that the reader stopped where the form ends.
        ASSERT_EQ(type->Write(value.get(), static_cast<aafUInt32>(bytes.size()), bytes.data()), S_OK);
        ASSERT_EQ(type->SetPosition(value.get(), 0), S_OK);
        counter = 0;
        ASSERT_EQ(AafMxfReadBerLength(value.get(), type.get(), &length, &counter), S_OK);
        EXPECT_EQ(length, expectedLength);
        EXPECT_EQ(counter, expectedCount);
    }
}

// One table of BER forms read by the two readers that share the library's BER
// rules: the byte-span reader refuses the indefinite form and more than 8
// length bytes, the AAF stream's reader reads 0x80 as 0 and keeps the low 64
// bits of a longer form; a form cut short ends the stream.
TEST(MxfStreamPackets, BerFormsReadAsEachReaderDefinesThem)
{
    using aafsdk::klv::BERRead;
    // One row feeds the same bytes to both readers: the span fields are expected from the
    // byte-span reader, the stream fields from the AAF stream's reader. The stream count is
    // expected on failure too, where it tells how many bytes were read before the end.
    struct Case {
        Bytes bytes;
        BERRead span;
        std::uint64_t spanLength;
        unsigned spanUsed;
        HRESULT stream;
        std::uint64_t streamLength;
        std::uint32_t streamCount;
    };
    // The eight bytes at 120 to 127 are the last of the form and hold 1 to 8. The 0xEE bytes
    // before them are shifted out of the 64-bit result, which leaves the same value as low.
    Bytes longest(128, 0xEE); // 0xFF: 127 length bytes
    longest[0] = 0xFF;
    for (int i = 0; i < 8; ++i)
        longest[120 + i] = static_cast<std::uint8_t>(i + 1);
    const std::uint64_t low = 0x0102030405060708ull;
    // The row 0x89, 1, 2 is both too long and cut short. The span reader must judge the length
    // byte first and answer TooLong, while the stream reader runs into the end after 3 bytes.
    const Case cases[] = {
        {{0x00}, BERRead::Ok, 0, 1, S_OK, 0, 1},
        {{0x7F}, BERRead::Ok, 127, 1, S_OK, 127, 1},
        {{0x81, 0xC8}, BERRead::Ok, 200, 2, S_OK, 200, 2},
        {{0x82, 0x01, 0x00}, BERRead::Ok, 256, 3, S_OK, 256, 3},
        {{0x83, 0x01, 0x00, 0x00}, BERRead::Ok, 65536, 4, S_OK, 65536, 4},
        {{0x84, 1, 2, 3, 4}, BERRead::Ok, 0x01020304, 5, S_OK, 0x01020304, 5},
        {{0x85, 1, 2, 3, 4, 5}, BERRead::Ok, 0x0102030405, 6, S_OK, 0x0102030405, 6},
        {{0x86, 1, 2, 3, 4, 5, 6}, BERRead::Ok, 0x010203040506, 7, S_OK, 0x010203040506, 7},
        {{0x87, 1, 2, 3, 4, 5, 6, 7}, BERRead::Ok, 0x01020304050607, 8, S_OK, 0x01020304050607, 8},
        {{0x88, 1, 2, 3, 4, 5, 6, 7, 8}, BERRead::Ok, low, 9, S_OK, low, 9},
        {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, BERRead::Ok, ~0ull, 9, S_OK, ~0ull, 9},
        {{0x80}, BERRead::Indefinite, 0, 0, S_OK, 0, 1},
        {{0x80, 0x05}, BERRead::Indefinite, 0, 0, S_OK, 0, 1},
        {{0x89, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8}, BERRead::TooLong, 0, 0, S_OK, low, 10},
        {longest, BERRead::TooLong, 0, 0, S_OK, low, 128},
        {{0x89, 1, 2}, BERRead::TooLong, 0, 0, kEndOfStream, 0, 3},
        {{}, BERRead::Truncated, 0, 0, kEndOfStream, 0, 0},
        {{0x81}, BERRead::Truncated, 0, 0, kEndOfStream, 0, 1},
        {{0x83, 0x01, 0x00}, BERRead::Truncated, 0, 0, kEndOfStream, 0, 3},
        {{0x88, 1, 2, 3, 4, 5, 6, 7}, BERRead::Truncated, 0, 0, kEndOfStream, 0, 8},
    };
    MemoryFile memory;
    ASSERT_EQ(memory.Open(), S_OK);
    auto essence = memory.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
    auto object = As<IAAFObject>(essence.get());
    const aafUID_t& property = kAAFPropID_EssenceData_SampleIndex;
    const aafUID_t key = {0x0D010301, 0x1501, 0x0601, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01}};
    // This key is never read back: each row empties the stream before it writes its own bytes.
    ASSERT_EQ(AafMxfWriteStreamKey(object.get(), property, key), S_OK);
    ComPtr<IAAFPropertyValue> value;
    ComPtr<IAAFTypeDefStream> type;
    ASSERT_EQ(AafMxfGetStreamProperty(object.get(), property, value.put(), type.put()), S_OK);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        // A length and count that a reader leaves alone on failure stay as they were.
        std::uint64_t length = 99;
        unsigned used = 99;
        EXPECT_EQ(aafsdk::klv::ReadBER(c.bytes.data(), c.bytes.size(), length, used), c.span);
        // 99 is no row's expected value, so it proves that a refused form left both outputs
        // untouched.
        EXPECT_EQ(length, c.span == BERRead::Ok ? c.spanLength : 99u);
        EXPECT_EQ(used, c.span == BERRead::Ok ? c.spanUsed : 99u);

        // Emptied, not just rewound: bytes left from a longer row would complete a form that is
        // meant to be cut short.
        ASSERT_EQ(type->SetSize(value.get(), 0), S_OK);
        ASSERT_EQ(type->SetPosition(value.get(), 0), S_OK);
        if (!c.bytes.empty()) {
            ASSERT_EQ(type->Write(value.get(), static_cast<aafUInt32>(c.bytes.size()), c.bytes.data()), S_OK);
        }
        ASSERT_EQ(type->SetPosition(value.get(), 0), S_OK);
        length = 99;
        // Starts at 0 and not at 99, because the count is compared in the failing rows as well;
        // the empty row expects 0.
        std::uint32_t counter = 0;
        EXPECT_EQ(AafMxfReadBerLength(value.get(), type.get(), &length, &counter), c.stream);
        EXPECT_EQ(length, SUCCEEDED(c.stream) ? c.streamLength : 99u);
        EXPECT_EQ(counter, c.streamCount);
    }
}

// The element key names the essence's track; labels go in and come out as ULs.
TEST(MxfFileHelpers, ElementKeySetsTheTrackNumberAndLabelsRoundTrip)
{
    MemoryFile memory;
    ASSERT_EQ(memory.Open(), S_OK);
    aaftest::AddEssenceFileMob(memory.header.get(), memory.dictionary.get());
    ComPtr<IEnumAAFEssenceData> all;
    ComPtr<IAAFEssenceData> essence;
    ASSERT_EQ(memory.header->EnumEssenceData(all.put()), S_OK);
    ASSERT_EQ(all->NextOne(essence.put()), S_OK);
    // The last four bytes are zero and get replaced by the four numbers of the call below; the
    // first twelve must come through unchanged.
    const std::uint8_t base[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0, 0, 0, 0};
    ASSERT_EQ(AafMxfSetEssenceElementKey(essence.get(), base, 0x15, 0x01, 0x05, 0x01), S_OK);
    ComPtr<IAAFSourceMob> fileMob;
    ComPtr<IAAFMobSlot> slot;
    ASSERT_EQ(essence->GetFileMob(fileMob.put()), S_OK);
    ASSERT_EQ(As<IAAFMob>(fileMob.get())->LookupSlot(1, slot.put()), S_OK);
    aafUInt32 track = 0;
    ASSERT_EQ(slot->GetPhysicalNum(&track), S_OK);
    // The four numbers put together, high byte first: 0x15, 0x01, 0x05, 0x01. The same bytes end
    // the element key, which is what ties the packet to its slot.
    EXPECT_EQ(track, 0x15010501u);
    auto object = As<IAAFObject>(essence.get());
    std::uint8_t key[16] = {};
    ASSERT_EQ(AafMxfGetPropertyLabel(object.get(), kAAFPropID_EssenceData_Data, key), S_OK);
    EXPECT_TRUE(std::equal(base, base + 12, key));
    EXPECT_EQ(key[12], 0x15);
    EXPECT_EQ(key[15], 0x01);

    // The essence's grid and stream identifier: the file's one essence stream keeps BodySID 1.
    EXPECT_EQ(AafMxfSetPropertyLabelValues(object.get(), kAAFPropID_EssenceData_Data, key, 0, 1), kRangeTooLarge);
    EXPECT_EQ(AafMxfSetPropertyValues(object.get(), kAAFPropID_EssenceData_Data, 512, 2),
              static_cast<HRESULT>(0x80120112u));
    ASSERT_EQ(AafMxfSetPropertyLabelValues(object.get(), kAAFPropID_EssenceData_Data, key, 4096, 1), S_OK);

    const std::uint8_t scheme[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x0D, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x00};
    ASSERT_EQ(AafMxfAddDescriptiveScheme(memory.header.get(), scheme), S_OK);
    std::uint32_t count = 0, returned = 0;
    ASSERT_EQ(AafMxfCountDescriptiveSchemes(memory.header.get(), &count), S_OK);
    // Has to stop the test when it fails, since count is passed on as the capacity of an array
    // with one row.
    ASSERT_EQ(count, 1u);
    std::uint8_t back[1][16] = {};
    ASSERT_EQ(AafMxfGetDescriptiveSchemes(memory.header.get(), back, count, &returned), S_OK);
    EXPECT_EQ(returned, 1u);
    EXPECT_TRUE(std::equal(scheme, scheme + 16, back[0]));
}

TEST(MxfFileHelpers, AFileOfAnotherKindIsNotOpened)
{
    const auto folder = tovaline_test::MakeTempFolder("mxf-kind");
    const std::string path = (folder / "text.mxf").string();
    // The temporary stream closes the file at the end of the statement, so the text is on disk
    // before the open.
    std::ofstream(path) << "not a KLV file at all, only words";
    ComPtr<IAAFFile> file;
    EXPECT_EQ(AafMxfOpenExistingRead(Wide(path).c_str(), 0, file.put()), static_cast<HRESULT>(0x8012001Eu));
    EXPECT_FALSE(file);
    // An empty storage is of no kind: the question is answered, and nothing opens on it.
    ComPtr<IAAFRawStorage> empty;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, empty.put()), S_OK);
    // Starts as true, so the false expected below must have been written by the call.
    aafBool klv = kAAFTrue;
    EXPECT_EQ(AafMxfIsKLVRawStorage(empty.get(), &klv), S_OK);
    EXPECT_FALSE(klv);
    // Reuses the pointer that the first refusal left empty, so the check after it speaks for this
    // call too.
    EXPECT_EQ(AafMxfOpenRawStorageRead(empty.get(), 0, file.put()), static_cast<HRESULT>(0x8012001Eu));
    EXPECT_FALSE(file);
    std::filesystem::remove_all(folder);
}

} // namespace mxf_read_layer_test
