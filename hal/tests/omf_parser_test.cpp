// OMF media read against a mob-chain double: the one sector-aligned transfer
// of a read, the weave of the two stored fields, the frames a read delivers.
#include "hal_test_support.h"
#include "mob_chain_doubles.h"
#include "omf_parser.h"

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/registry_values.h>

#include <corbel/generic_objects.h>
#include <platform/heap.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <plimsol/builder.h>

#include <array>
#include <fstream>
#include <iterator>

using namespace hal_test;
using zandor::OmfFieldLayout;

namespace {

// The essence of the double's file: 8 pixels of 2 bytes by 6 lines, stored fields 8 bytes apart.
constexpr DWORD kOmfWidth = 8, kOmfHeight = 6, kOmfLine = kOmfWidth * 2, kOmfFrames = 20;
constexpr DWORD kOmfFrameBytes = kOmfLine * kOmfHeight, kOmfStride = kOmfFrameBytes + 8;
constexpr LONGLONG kOmfEssenceAt = 4096;

struct OmfEssence {
    LONG dominance = 1;
    ULONGLONG fileBytes = kOmfEssenceAt + static_cast<ULONGLONG>(kOmfStride) * kOmfFrames;
    DWORD compressionId = 1; // a codec's id makes the file compressed
    LONG standard = 2;
    DWORD storedBytes = kOmfFrameBytes;
    // The chain's loading from the path and what it was asked.
    BOOL loaded = TRUE;
    HRESULT loadResult = S_OK;
    std::wstring loadedFrom;
    int recordsAsked = 0;
    // The geometry the picture attributes were given, in the order of the calls.
    std::vector<std::vector<LONG>> geometry;
    HRESULT sampledResult = S_OK;
};
OmfEssence g_essence;

// A line's bytes tell its frame and line.
BYTE LineValue(DWORD frame, DWORD line)
{
    return static_cast<BYTE>(frame * 16 + line + 1);
}

// The frame as a reader should see it: line by line.
std::vector<BYTE> WovenFrame(DWORD frame)
{
    std::vector<BYTE> bytes(kOmfFrameBytes);
    for (DWORD line = 0; line < kOmfHeight; ++line)
        std::fill_n(bytes.begin() + line * kOmfLine, kOmfLine, LineValue(frame, line));
    return bytes;
}

// The stored frame: the first field, half the gap, the second field, half the gap.
std::vector<BYTE> StoredFrame(DWORD frame, LONG dominance)
{
    std::vector<BYTE> bytes;
    const DWORD first = dominance ? 0 : 1;
    for (DWORD parity : {first, 1 - first}) {
        for (DWORD line = parity; line < kOmfHeight; line += 2)
            bytes.insert(bytes.end(), kOmfLine, LineValue(frame, line));
        bytes.insert(bytes.end(), 4, 0xEE);
    }
    return bytes;
}

class OmfChain final : public tovaline_test::OwnedDouble<NotImplMobChainInfo> {
public:
    HAL_ONE_FACE(IMobChainInfo, IID_IMobChainInfo)
    STDMETHODIMP ReadVideoFormatFromFile(const wchar_t* path, TRASKEL::VideoFormatDescription* out) override
    {
        if (!path || !out)
            return E_POINTER;
        std::memset(out->bytes, 0, sizeof(out->bytes));
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out->bytes + at, &v, 4); };
        auto put64 = [&](size_t at, uint64_t v) { std::memcpy(out->bytes + at, &v, 8); };
        put32(0, kOmfHeight);
        put32(4, kOmfWidth);
        put32(8, g_essence.storedBytes);
        put64(16, kOmfFrames);
        put32(52, g_essence.compressionId);
        put32(64, static_cast<uint32_t>(g_essence.standard));
        const double rate = 29.97;
        std::memcpy(out->bytes + 72, &rate, 8);
        put32(88, 1);
        std::memcpy(out->bytes + 96, &VEMTUID_CbYCrY_16, 16);
        put32(112, static_cast<uint32_t>(g_essence.dominance));
        return S_OK;
    }
    STDMETHODIMP GetSaveResultA(LONGLONG* out) override { return *out = kOmfEssenceAt, S_OK; }
    STDMETHODIMP HasChannels(BOOL* out) override { return *out = g_essence.loaded, S_OK; }
    STDMETHODIMP OpenFile(const wchar_t* path) override
    {
        g_essence.loadedFrom = path;
        if (SUCCEEDED(g_essence.loadResult))
            g_essence.loaded = TRUE;
        return g_essence.loadResult;
    }
    STDMETHODIMP GetFileRecords(void** records, LONG* count) override
    {
        ++g_essence.recordsAsked;
        *records = nullptr;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetSelectedVideoStream(IMobChainStreamInfo** stream, IMobChainChunk** chunk) override;
};

// The picture attributes record the geometry they are given.
class OmfPicture final
    : public tovaline_test::OwnedDouble<NotImplMobChainMediaAttributes, NotImplMobChainVideoAttributes> {
public:
    HAL_PICTURE_FACES
    STDMETHODIMP SetStoredSize(LONG w, LONG h, MobChainFlag halve) override
    {
        g_essence.geometry.push_back({w, h, halve});
        return S_OK;
    }
    STDMETHODIMP SetSampledRect(LONG x, LONG y, LONG w, LONG h, MobChainFlag halve) override
    {
        g_essence.geometry.push_back({x, y, w, h, halve});
        return g_essence.sampledResult;
    }
    STDMETHODIMP SetDisplayRect(LONG x, LONG y, LONG w, LONG h, MobChainFlag halve) override
    {
        g_essence.geometry.push_back({x, y, w, h, halve});
        return S_OK;
    }
    STDMETHODIMP SetValueU(LONG value) override
    {
        g_essence.geometry.push_back({value});
        return S_OK;
    }
};

class OmfStream final : public tovaline_test::OwnedDouble<NotImplMobChainStreamInfo> {
public:
    HAL_ONE_FACE(IMobChainStreamInfo, IID_IMobChainStreamInfo)
    STDMETHODIMP GetMediaAttributes(IMobChainMediaAttributes** out) override
    {
        *out = new OmfPicture;
        return S_OK;
    }
};

STDMETHODIMP OmfChain::GetSelectedVideoStream(IMobChainStreamInfo** stream, IMobChainChunk** chunk)
{
    *stream = new OmfStream;
    if (chunk)
        *chunk = nullptr;
    return S_OK;
}

// Counts the transfers of the files it wraps.
class CountingReads final : public ForwardingFile {
public:
    using ForwardingFile::ForwardingFile;
    HRESULT Transfer(bool write, const zandor::IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                     DWORD* done) override
    {
        s_offset = offset;
        s_length = 0;
        for (int i = 0; i < count; ++i)
            s_length += pieces[i].length;
        ++s_transfers;
        return m_real->Transfer(write, pieces, count, offset, ov, done);
    }
    static inline ULONGLONG s_offset = 0, s_length = 0;
    static inline int s_transfers = 0;
};

class OmfFiles : public FolderTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        g_essence = OmfEssence{};
        zandor::SetMobChainClassFactoryForTesting([](REFCLSID clsid, REFIID, void** out) -> HRESULT {
            if (clsid == CLSID_MobChainInfo) {
                *out = static_cast<IMobChainInfo*>(new OmfChain);
                return S_OK;
            }
            return REGDB_E_CLASSNOTREG;
        });
        zandor::SetHalFileFactoryForTesting(
            [](std::unique_ptr<zandor::CHalFile> real) { return std::make_unique<CountingReads>(std::move(real)); });
    }
    void TearDown() override
    {
        zandor::SetHalFileFactoryForTesting(nullptr);
        zandor::SetMobChainClassFactoryForTesting(nullptr);
        FolderTest::TearDown();
    }
    std::wstring WriteOmf(const char* name)
    {
        std::vector<BYTE> bytes(static_cast<size_t>(kOmfEssenceAt), 0);
        for (DWORD f = 0; f < kOmfFrames; ++f) {
            const std::vector<BYTE> frame = StoredFrame(f, g_essence.dominance);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        bytes.resize(static_cast<size_t>(g_essence.fileBytes), 0);
        std::ofstream(m_folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return PathOf(name);
    }
    // Compressed frames of `storedBytes` one after another from the essence's start;
    // every byte tells its place in the file.
    std::wstring WriteCompressedOmf(const char* name)
    {
        std::vector<BYTE> bytes(32768);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
        std::ofstream(m_folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        m_compressedBytes = bytes;
        return PathOf(name);
    }
    std::vector<BYTE> m_compressedBytes;
    static HRESULT OpenOmf(IKQHwFileParser* p, const std::wstring& path)
    {
        return p->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, TRUE, 0);
    }
};

TEST(OmfLayout, StrideAndReadWindowOfAStandardDefinitionFrame)
{
    OmfFieldLayout layout;
    layout.lineBytes = 720 * 2;
    layout.height = 486;
    layout.gap = 8;
    EXPECT_EQ(zandor::OmfStride(layout), 699848u);
    struct Case {
        ULONGLONG dataStart;
        DWORD prefix;
        ULONGLONG frame, count;
        DWORD sector;
        ULONGLONG offset, length;
    };
    const Case cases[] = {
        {0, 0, 10, 1, 512, 6998016, 700416},    {0, 0, 0, 1, 512, 0, 699904},
        {0, 0, 10, 2, 512, 6998016, 1400320},   {0, 0, 10, 1, 4096, 6995968, 704512},
        {4096, 512, 1, 1, 512, 703488, 700928},
    };
    for (const Case& c : cases) {
        const zandor::OmfReadWindow w = zandor::OmfWindowOf(c.dataStart, c.prefix, 699848, c.frame, c.count, c.sector);
        EXPECT_EQ(w.offset, c.offset) << c.frame << " on " << c.sector;
        EXPECT_EQ(w.length, c.length) << c.frame << " on " << c.sector;
        EXPECT_EQ(w.offset + w.firstFrameAt, c.dataStart + 699848 * c.frame + c.prefix);
    }
}

TEST(OmfLayout, TheFirstStoredFieldTakesTheLinesOfTheDominance)
{
    for (LONG dominance : {0, 1}) {
        OmfFieldLayout layout;
        layout.lineBytes = kOmfLine;
        layout.height = kOmfHeight;
        layout.gap = 8;
        layout.dominance = dominance;
        const std::vector<BYTE> stored = StoredFrame(3, dominance);
        std::vector<BYTE> out(kOmfFrameBytes + 16, 0x55);
        ASSERT_TRUE(zandor::WeaveOmfFields(layout, stored.data(), stored.size(), out.data()));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + kOmfFrameBytes, WovenFrame(3).begin())) << dominance;
        EXPECT_EQ(out[kOmfFrameBytes], 0x55); // nothing past the frame
        // The first stored line lands on line 1 (dominance 0) or line 0 (dominance 1).
        EXPECT_EQ(stored[0], LineValue(3, dominance ? 0 : 1));
        EXPECT_FALSE(zandor::WeaveOmfFields(layout, stored.data(), stored.size() - 1, out.data()));
    }
}

TEST_P(OmfFiles, FramesAreWovenFromOneSectorAlignedRead)
{
    for (LONG dominance : {0, 1}) {
        SCOPED_TRACE(dominance);
        g_essence.dominance = dominance;
        const std::wstring path = WriteOmf(dominance ? "d1.omf" : "d0.omf");
        auto parser = NewWrapper();
        ASSERT_EQ(OpenOmf(parser.get(), path), S_OK);
        ULONGLONG count = 0;
        parser->GetFrameCount(&count);
        EXPECT_EQ(count, kOmfFrames);
        AlignedBytes buffer(kOmfFrameBytes);
        tagKQHwFrameDesc d{};
        d.buffer = buffer.data();
        d.capacity = kOmfFrameBytes;
        CountingReads::s_transfers = 0;
        ASSERT_EQ(parser->ReadFrames(10, &d, 1, 0, 0, 0, FALSE, TRUE, nullptr), S_OK);
        EXPECT_EQ(CountingReads::s_transfers, 1);
        bool buffered = false;
        const DWORD sector = zandor::VolumeSectorSize(m_folder.string(), &buffered);
        const zandor::OmfReadWindow w = zandor::OmfWindowOf(kOmfEssenceAt, 0, kOmfStride, 10, 1, sector);
        EXPECT_EQ(CountingReads::s_offset, w.offset);
        EXPECT_EQ(CountingReads::s_length, w.length);
        EXPECT_EQ(d.payload, kOmfFrameBytes);
        EXPECT_TRUE(std::equal(buffer.data(), buffer.data() + kOmfFrameBytes, WovenFrame(10).begin()));
        parser->Close();
    }
}

TEST_P(OmfFiles, EachDescriptorTakesOneWholeFrameReadWhole)
{
    const std::wstring path = WriteOmf("c.omf");
    auto parser = NewWrapper();
    ASSERT_EQ(OpenOmf(parser.get(), path), S_OK);
    std::vector<std::unique_ptr<AlignedBytes>> buffers;
    auto read = [&](LONGLONG frame, std::vector<DWORD> capacities, std::vector<tagKQHwFrameDesc>* out) {
        buffers.clear();
        out->assign(capacities.size(), tagKQHwFrameDesc{});
        for (size_t i = 0; i < capacities.size(); ++i) {
            buffers.push_back(std::make_unique<AlignedBytes>(capacities[i]));
            (*out)[i].buffer = buffers.back()->data();
            (*out)[i].capacity = capacities[i];
        }
        return parser->ReadFrames(frame, out->data(), static_cast<DWORD>(out->size()), 0, 0, 0, FALSE, TRUE, nullptr);
    };
    std::vector<tagKQHwFrameDesc> d;
    // Capacities of 2.5 frames read 2.
    ASSERT_EQ(read(4, {kOmfFrameBytes, kOmfFrameBytes, kOmfFrameBytes / 2}, &d), S_OK);
    EXPECT_EQ(d[0].payload, kOmfFrameBytes);
    EXPECT_EQ(d[1].payload, kOmfFrameBytes);
    EXPECT_EQ(d[2].payload, 0u);
    EXPECT_TRUE(std::equal(d[1].buffer, d[1].buffer + kOmfFrameBytes, WovenFrame(5).begin()));
    // One descriptor of 2.5 frames holds one.
    ASSERT_EQ(read(4, {kOmfFrameBytes * 5 / 2}, &d), S_OK);
    EXPECT_EQ(d[0].payload, kOmfFrameBytes);
    // Below one frame, and past the last frame.
    EXPECT_EQ(read(4, {kOmfFrameBytes - 1, kOmfFrameBytes}, &d), E_UNEXPECTED);
    EXPECT_EQ(read(kOmfFrames, {kOmfFrameBytes}, &d), E_INVALIDARG);
    // Reads end at the last frame.
    ASSERT_EQ(read(kOmfFrames - 1, {kOmfFrameBytes, kOmfFrameBytes}, &d), S_OK);
    EXPECT_EQ(d[0].payload, kOmfFrameBytes);
    EXPECT_EQ(d[1].payload, 0u);
    EXPECT_TRUE(std::equal(d[0].buffer, d[0].buffer + kOmfFrameBytes, WovenFrame(kOmfFrames - 1).begin()));
    // Writing is refused.
    EXPECT_EQ(parser->WriteFrames(0, d.data(), 1, FALSE, TRUE, nullptr), E_NOTIMPL);
    EXPECT_EQ(parser->ReserveFrames(0, 1), E_NOTIMPL);
    DWORD lines = 1, bytes = 1;
    EXPECT_EQ(parser->GetExtraSizes(&lines, &bytes), S_OK);
    EXPECT_EQ(lines + bytes, 0u);
}

TEST_P(OmfFiles, AFileShorterThanItsEssenceDeliversOnlyWholeFrames)
{
    // The file ends half-way through frame 18.
    g_essence.fileBytes = kOmfEssenceAt + static_cast<ULONGLONG>(kOmfStride) * 18 + kOmfStride / 2;
    const std::wstring path = WriteOmf("short.omf");
    auto parser = NewWrapper();
    ASSERT_EQ(OpenOmf(parser.get(), path), S_OK);
    AlignedBytes a(kOmfFrameBytes), b(kOmfFrameBytes), c(kOmfFrameBytes);
    std::memset(b.data(), 0x77, kOmfFrameBytes);
    tagKQHwFrameDesc d[3] = {};
    for (auto [desc, bytes] : {std::pair{&d[0], &a}, {&d[1], &b}, {&d[2], &c}}) {
        desc->buffer = bytes->data();
        desc->capacity = kOmfFrameBytes;
    }
    ASSERT_EQ(parser->ReadFrames(17, d, 3, 0, 0, 0, FALSE, TRUE, nullptr), S_OK);
    EXPECT_EQ(d[0].payload, kOmfFrameBytes);
    EXPECT_TRUE(std::equal(a.data(), a.data() + kOmfFrameBytes, WovenFrame(17).begin()));
    EXPECT_EQ(d[1].payload, 0u);
    EXPECT_EQ(d[2].payload, 0u);
    // A frame past the end of the file gets no bytes.
    d[0].payload = 1;
    EXPECT_EQ(parser->ReadFrames(19, d, 1, 0, 0, 0, FALSE, TRUE, nullptr), S_OK);
    EXPECT_EQ(d[0].payload, 0u);
    // Earlier frames read as ever.
    ASSERT_EQ(parser->ReadFrames(2, d, 1, 0, 0, 0, FALSE, TRUE, nullptr), S_OK);
    EXPECT_TRUE(std::equal(a.data(), a.data() + kOmfFrameBytes, WovenFrame(2).begin()));
}

TEST_P(OmfFiles, ACompressedFileIsReadByTheBase)
{
    tovaline_test::PlugInFolderHost host(m_folder, {}); // no codec to ask
    g_essence.compressionId = 140;
    g_essence.standard = 4;
    g_essence.storedBytes = 1000;
    const std::wstring path = WriteCompressedOmf("dv.omf");
    auto parser = NewWrapper();
    ASSERT_EQ(OpenOmf(parser.get(), path), S_OK);
    EXPECT_TRUE(parser->IsCompressed());
    // The base's stored frames: whole frames of the stored size from the essence's start,
    // read into the caller's buffer with the sectors around them.
    for (LONGLONG frame : {0, 10, 19}) {
        SCOPED_TRACE(frame);
        AlignedBytes buffer(16384);
        tagKQHwFrameDesc d{};
        d.buffer = buffer.data();
        d.capacity = 16384;
        ASSERT_EQ(parser->ReadFrames(frame, &d, 1, 0, 0, 0, FALSE, TRUE, nullptr), S_OK);
        EXPECT_EQ(d.payload, 1000u);
        ASSERT_LE(d.lead + d.payload, d.transferred);
        const size_t at = static_cast<size_t>(kOmfEssenceAt + 1000 * frame);
        EXPECT_TRUE(std::equal(buffer.data() + d.lead, buffer.data() + d.lead + 1000, m_compressedBytes.begin() + at));
    }
    tagKQHwFrameDesc d{};
    AlignedBytes buffer(16384);
    d.buffer = buffer.data();
    d.capacity = 16384;
    EXPECT_EQ(parser->ReadFrames(kOmfFrames, &d, 1, 0, 0, 0, FALSE, TRUE, nullptr), E_INVALIDARG);
}

TEST_P(OmfFiles, MetadataComesFromTheMobChainLoadedFromTheFile)
{
    const std::wstring path = WriteOmf("meta.omf");
    BYTE* block = reinterpret_cast<BYTE*>(1);
    DWORD bytes = 7;
    auto* parser = new zandor::CFENNIXOmfFileParser2(1);
    EXPECT_EQ(parser->GetMetadata(1, &block, &bytes), E_POINTER); // no mob chain before an open
    EXPECT_EQ(parser->HasMetadata(1), S_FALSE);
    g_essence.loaded = FALSE;
    ASSERT_EQ(OpenOmf(parser, path), S_OK);
    EXPECT_EQ(parser->GetMetadata(1, nullptr, &bytes), E_POINTER);
    EXPECT_EQ(parser->GetMetadata(2, &block, &bytes), E_UNEXPECTED);
    EXPECT_EQ(g_essence.recordsAsked, 0);
    // The chain is loaded from the file's path before the metadata is taken from it;
    // a chain without file records gives no block.
    EXPECT_EQ(parser->GetMetadata(1, &block, &bytes), S_FALSE);
    EXPECT_EQ(g_essence.loadedFrom, path);
    EXPECT_EQ(g_essence.recordsAsked, 1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(bytes, 0u);
    parser->Close();

    // A chain that cannot load gives E_FAIL and is let go.
    g_essence.loaded = FALSE;
    g_essence.loadResult = E_ACCESSDENIED;
    g_essence.recordsAsked = 0;
    ASSERT_EQ(OpenOmf(parser, path), S_OK);
    EXPECT_EQ(parser->GetMetadata(1, &block, &bytes), E_FAIL);
    EXPECT_EQ(g_essence.recordsAsked, 0);
    EXPECT_EQ(parser->GetMetadata(1, &block, &bytes), E_POINTER);
    parser->Release();
}

TEST_P(OmfFiles, DisplayGeometryIsSetOnTheMobChainsPicture)
{
    const std::wstring path = WriteOmf("geometry.omf");
    auto* parser = new zandor::CFENNIXOmfFileParser2(1);
    LONG g[15];
    for (LONG i = 0; i < 15; ++i)
        g[i] = 100 + i;
    EXPECT_EQ(parser->SetDisplayGeometry(g), E_UNEXPECTED); // no mob chain before an open
    ASSERT_EQ(OpenOmf(parser, path), S_OK);
    EXPECT_EQ(parser->SetDisplayGeometry(nullptr), E_POINTER);
    ASSERT_EQ(parser->SetDisplayGeometry(g), S_OK);
    // Stored size (g0, g1), sampled area (g5, g6, g3, g4), display area (g9, g10, g8, g7), then g14;
    // the areas are given as frame values to be halved for fields.
    const std::vector<std::vector<LONG>> expected = {
        {100, 101, 1}, {105, 106, 103, 104, 1}, {109, 110, 108, 107, 1}, {114}};
    EXPECT_EQ(g_essence.geometry, expected);
    // The first failure stops the calls and is the result.
    g_essence.geometry.clear();
    g_essence.sampledResult = E_ACCESSDENIED;
    EXPECT_EQ(parser->SetDisplayGeometry(g), E_ACCESSDENIED);
    EXPECT_EQ(g_essence.geometry.size(), 2u);
    parser->Close();
    EXPECT_EQ(parser->SetDisplayGeometry(g), E_UNEXPECTED);
    parser->Release();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OmfFiles, ::testing::ValuesIn(kFileSystems), FileSystemName);

// ---- an OMF file written by the OMF store, read through the real mob-chain server ----

namespace store_file {

// The smallest picture of a standard raster, 288 x 486 of 8-bit 4:2:2, two bytes a pixel; three frames.
constexpr DWORD kWidth = 288, kHeight = 486, kLine = kWidth * 2, kFrameBytes = kLine * kHeight, kFrames = 3;
// A stored frame: its two fields, each followed by half the 8-byte gap.
constexpr DWORD kStride = kFrameBytes + 8;
// The media stand before the store, from a sector boundary.
constexpr omfInt64 kMediaAt = 4096;
const omfUID_t kMasterId{42, 7, 1}, kFileId{42, 7, 2};

// A byte of frame f, line y, byte x: no two frames or lines alike.
BYTE PictureByte(DWORD f, DWORD y, DWORD x)
{
    return static_cast<BYTE>(f * 61 + y * 17 + x * 3 + 5);
}

std::vector<BYTE> Frame(DWORD f)
{
    std::vector<BYTE> bytes(kFrameBytes);
    for (DWORD y = 0; y < kHeight; ++y)
        for (DWORD x = 0; x < kLine; ++x)
            bytes[y * kLine + x] = PictureByte(f, y, x);
    return bytes;
}

// The frames as the file stores them: a 486-line picture has the odd lines' field first.
std::string StoredMedia()
{
    std::string media(static_cast<size_t>(kMediaAt), '\0');
    for (DWORD f = 0; f < kFrames; ++f)
        for (DWORD parity : {1u, 0u}) {
            for (DWORD y = parity; y < kHeight; y += 2)
                for (DWORD x = 0; x < kLine; ++x)
                    media.push_back(static_cast<char>(PictureByte(f, y, x)));
            media.append(4, '\xEE');
        }
    return media;
}

// A mob identifier of the store as the model hands it out: the material number's
// first eight bytes the major and minor words, the last two the prefix.
std::array<BYTE, 16> Material(const omfUID_t& id)
{
    std::array<BYTE, 16> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<BYTE>(id.major >> (8 * i));
        bytes[4 + i] = static_cast<BYTE>(id.minor >> (8 * i));
    }
    bytes[14] = static_cast<BYTE>(id.prefix & 0x7F);
    bytes[15] = static_cast<BYTE>(0x80 | (id.prefix >> 7));
    return bytes;
}

#define STORE_OK(call) ASSERT_EQ((call), OM_ERR_NONE) << #call

// A master mob over a file source mob whose uncompressed 4:2:2 descriptor has a
// frame index into the media written before the store; the file mob is primary.
void WriteStore(const std::filesystem::path& path)
{
    omfSessionHdl_t session = nullptr;
    STORE_OK(omfsBeginSession(nullptr, &session));
    auto vendor = [&](const char* name, const char* className, omfType_t type) {
        omfProperty_t handle = 0;
        EXPECT_EQ(omfsRegisterDynamicProp(session, 2, name, className, type, 0, &handle), OM_ERR_NONE) << name;
        return handle;
    };
    const omfProperty_t componentWidth = vendor("ComponentWidth", "CDCI", OMInt32);
    const omfProperty_t subsampling = vendor("HorizontalSubsampling", "CDCI", 21);
    const omfProperty_t imageSize = vendor("DIDImageSize", "DIDD", OMInt32);
    omfHdl_t f = nullptr;
    STORE_OK(omfsCreateFile(path.string().c_str(), session, kOmfRev2x, &f));
    const omfRational_t rate{25, 1};
    omfMobObj_t master = nullptr, file = nullptr;
    omfSegObj_t clip = nullptr, filler = nullptr;
    omfObject_t d = nullptr;
    STORE_OK(plimsol::NewMob(f, "MMOB", kMasterId, "Clip", &master));
    STORE_OK(plimsol::NewSourceClip(f, "omfi:data:Picture", kFrames, kFileId, 1, 0, &clip));
    STORE_OK(plimsol::NewTrack(f, master, 1, "V1", rate, 1, clip, nullptr));
    STORE_OK(plimsol::NewMob(f, "SMOB", kFileId, "Clip.PHYS", &file));
    STORE_OK(plimsol::NewDescriptor(f, file, "CDCI", &d));
    STORE_OK(omfsWriteLength(f, d, OMMDFLLength, kFrames));
    STORE_OK(omfsWriteRational(f, d, OMMDFLSampleRate, rate));
    STORE_OK(omfsWriteLayoutType(f, d, OMDIDDFrameLayout, kSeparateFields));
    STORE_OK(omfsWriteString(f, d, OMDIDDCompression, "AUNC"));
    // Stored, sampled and display areas (heights of a field, origins 0) and the alignment.
    for (omfProperty_t height : {183, 185, 189})
        STORE_OK(omfsWriteInt32(f, d, height, kHeight / 2));
    for (omfProperty_t width : {184, 186, 190})
        STORE_OK(omfsWriteInt32(f, d, width, kWidth));
    for (omfProperty_t origin : {187, 188, 191, 192})
        STORE_OK(omfsWriteInt32(f, d, origin, 0));
    STORE_OK(omfsWriteInt32(f, d, 209, 1));
    STORE_OK(omfsWriteInt32(f, d, componentWidth, 8));
    STORE_OK(omfsWriteInt32(f, d, subsampling, 2));
    STORE_OK(omfsWriteInt32(f, d, imageSize, static_cast<omfInt32>(kStride)));
    omfInt64 offsets[kFrames + 1];
    for (DWORD i = 0; i <= kFrames; ++i)
        offsets[i] = kMediaAt + static_cast<omfInt64>(i) * kStride;
    STORE_OK(plimsol::SetFrameIndex(f, d, offsets, kFrames));
    STORE_OK(plimsol::NewComponent(f, "FILL", "omfi:data:Picture", kFrames, &filler));
    STORE_OK(plimsol::NewTrack(f, file, 1, "V1", rate, 1, filler, nullptr));
    STORE_OK(plimsol::SetPrimaryMob(f, file));
    STORE_OK(omfsCloseFile(f));
    STORE_OK(omfsEndSession(session));
    // The store is found from the end of the file: the media go in front of it.
    std::ifstream in(path, std::ios::binary);
    const std::string store((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << StoredMedia() << store;
}

} // namespace store_file

class OmfStoreFiles : public FolderTest {
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        if (IsSkipped())
            return;
        const std::string bin = TOVALINE_BIN_DIR;
        const std::filesystem::path db = m_folder / "registry.db";
        platform::SetRegistryPath(platform::FromUtf8(db.string()));
        setenv("BRAMELPATH", bin.c_str(), 1);
        ASSERT_TRUE(
            tovaline_test::CopyRegisteredDatabase("install '" + bin + "' register '" + bin + "/libPirvel.so'", db));
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        m_host = std::make_unique<tovaline_test::PlugInFolderHost>(m_folder,
                                                                   std::initializer_list<const char*>{"Traskel.zmb"});
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        m_host.reset();
        FolderTest::TearDown();
    }
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
};

TEST_P(OmfStoreFiles, AFileOfTheStoreOpensThroughTheWrapperAndReadsItsFrames)
{
    namespace sf = store_file;
    const std::filesystem::path path = m_folder / "clip.omf";
    sf::WriteStore(path);
    auto parser = NewWrapper();
    ASSERT_EQ(
        parser->Open(Wide(path).c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, TRUE, 0),
        S_OK);
    ULONGLONG frames = 0;
    ASSERT_EQ(parser->GetFrameCount(&frames), S_OK);
    EXPECT_EQ(frames, sf::kFrames);
    DWORD width = 0, height = 0;
    ASSERT_EQ(parser->GetRaster(&width, &height), S_OK);
    EXPECT_EQ(width, sf::kWidth);
    EXPECT_EQ(height, sf::kHeight);
    tagKQHwFileHeader header{};
    ASSERT_EQ(parser->GetInfoRecord(&header), S_OK);
    EXPECT_DOUBLE_EQ(header.frameRate, 25.0);
    EXPECT_FALSE(parser->IsCompressed());
    GUID format{};
    LONG dominance = -1;
    ASSERT_EQ(parser->GetPixelFormat(&format, &dominance), S_OK);
    EXPECT_TRUE(format == MFIF_CbYCrY_16);
    EXPECT_EQ(dominance, 0);
    ULONGLONG start = 0;
    ASSERT_EQ(parser->GetDataStart(&start), S_OK);
    EXPECT_EQ(start, static_cast<ULONGLONG>(sf::kMediaAt));
    // Every frame reads back whole, its two fields woven into lines.
    for (DWORD frame = 0; frame < sf::kFrames; ++frame) {
        SCOPED_TRACE(frame);
        AlignedBytes buffer(sf::kFrameBytes);
        tagKQHwFrameDesc d{};
        d.buffer = buffer.data();
        d.capacity = sf::kFrameBytes;
        ASSERT_EQ(parser->ReadFrames(frame, &d, 1, 0, 0, 0, FALSE, TRUE, nullptr), S_OK);
        EXPECT_EQ(d.payload, sf::kFrameBytes);
        const std::vector<BYTE> expected = sf::Frame(frame);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()));
    }
    // The chain the parser holds is the file's: the clip is the master mob, and its
    // one file record names the file source mob and its length.
    platform::ComPtr<IMobChainInfo> chain;
    ASSERT_EQ(parser->GetMobChainInfo(chain.put()), S_OK);
    ASSERT_TRUE(chain);
    GUID id{};
    ASSERT_EQ(chain->GetMobID(&id), S_OK);
    EXPECT_EQ(std::memcmp(&id, sf::Material(sf::kMasterId).data(), 16), 0);
    void* records = nullptr;
    LONG count = 0;
    ASSERT_EQ(chain->GetFileRecords(&records, &count), S_OK);
    ASSERT_EQ(count, 1);
    ASSERT_NE(records, nullptr);
    const BYTE* record = static_cast<const BYTE*>(records);
    LONGLONG length = 0;
    std::memcpy(&length, record + 8, 8);
    EXPECT_EQ(length, static_cast<LONGLONG>(sf::kFrames));
    // The file's UMID at 568: its material number in the last 16 of its 32 bytes.
    EXPECT_EQ(std::memcmp(record + 568 + 16, sf::Material(sf::kFileId).data(), 16), 0);
    GlobalFree(records);
    parser->Close();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OmfStoreFiles, ::testing::ValuesIn(kFileSystems), FileSystemName);

} // namespace
