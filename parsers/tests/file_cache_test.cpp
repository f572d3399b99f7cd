#include "audio/wav_parser.h"
#include "io/chunk_file.h"
#include "io/file_cache.h"
#include "test_files.h"

#include <platform/file.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace harlen_test;

namespace {

// Byte i of the pattern files.
std::uint8_t PatternByte(std::uint64_t i)
{
    return static_cast<std::uint8_t>((i * 2654435761u) >> 13);
}

class ChunkFiles : public ScratchTest {
protected:
    HANDLE Open(const std::filesystem::path& path, DWORD disposition = OPEN_ALWAYS)
    {
        HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        return h;
    }
    std::filesystem::path PatternFile(const std::string& name, std::uint64_t size)
    {
        Bytes bytes(size);
        for (std::uint64_t i = 0; i < size; ++i)
            bytes[i] = PatternByte(i);
        WriteAll(Path(name), bytes);
        return Path(name);
    }
};

TEST_F(ChunkFiles, ChunksPadOddSizesAndNestThroughTheStack)
{
    {
        CChunkFile file(Open(Path("c.riff")), FALSE);
        ASSERT_TRUE(file.BeginChunk(KQFourCC("abcd")));
        ASSERT_EQ(file.WriteBytes("12345", 5), 5u);
        EXPECT_EQ(file.EndChunk(), 5u);
        EXPECT_EQ(file.m_position, 8u + 6u); // the next chunk starts after the pad byte
        ASSERT_TRUE(file.BeginChunk(KQFourCC("efgh")));
        file.WriteBytes("1234567", 7);
        EXPECT_EQ(file.EndChunk(), 7u);
    }
    EXPECT_EQ(ReadAll(Path("c.riff")), (Bytes{'a', 'b', 'c', 'd', 5, 0, 0, 0,   '1', '2', '3', '4', '5', 0,   'e',
                                              'f', 'g', 'h', 7,   0, 0, 0, '1', '2', '3', '4', '5', '6', '7', 0}));

    CChunkFile file(Open(Path("c.riff"), OPEN_EXISTING), FALSE);
    file.m_position = 14;
    DWORD id = 0;
    EXPECT_EQ(file.OpenChunk(&id), 7u);
    EXPECT_EQ(id, KQFourCC("efgh"));
    file.CloseChunk();
    EXPECT_EQ(file.m_position, 14u + 8u + 8u);
    EXPECT_EQ(file.ReadFourCC(), KQFourCC("    ")); // at the end of the file
    file.CloseChunk();
    EXPECT_EQ(file.m_position, 0u); // an empty stack
}

TEST_F(ChunkFiles, BigEndianValuesAndArrays)
{
    {
        CReverseChunkFile file(Open(Path("b.bin")), FALSE);
        file.WriteInt16(0x0102);
        file.WriteInt32(0x03040506);
        const std::uint8_t samples24[] = {0x01, 0x02, 0x03, 0xFF, 0xFE, 0x80};
        EXPECT_EQ(file.WriteInt24Array(samples24, 2), 2u);
        const std::int16_t samples16[] = {0x1122, -2};
        EXPECT_EQ(file.WriteInt16Array(samples16, 2), 2u);
    }
    EXPECT_EQ(ReadAll(Path("b.bin")),
              (Bytes{1, 2, 3, 4, 5, 6, 0x03, 0x02, 0x01, 0x80, 0xFE, 0xFF, 0x11, 0x22, 0xFF, 0xFE}));
    CReverseChunkFile file(Open(Path("b.bin"), OPEN_EXISTING), FALSE);
    EXPECT_EQ(file.ReadInt16(), 0x0102);
    EXPECT_EQ(file.ReadInt32(), 0x03040506);
    std::uint8_t samples24[6] = {};
    EXPECT_EQ(file.ReadInt24Array(samples24, 2), 2u);
    EXPECT_EQ(samples24[2], 0x03);
    EXPECT_EQ(samples24[5], 0x80);
    // A short read fills what it can, moves nothing and counts nothing.
    file.m_position = 14;
    EXPECT_EQ(file.ReadInt32(), static_cast<std::int32_t>(0xFFFE0000u));
    EXPECT_EQ(file.m_position, 14u);
    std::int16_t tail[2] = {};
    EXPECT_EQ(file.ReadInt16Array(tail, 2), 0u);
}

TEST_F(ChunkFiles, ExtendedValues)
{
    WriteAll(Path("x.bin"), Bytes{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
    {
        CReverseChunkFile file(Open(Path("x.bin"), OPEN_EXISTING), FALSE);
        EXPECT_EQ(file.ReadExtended(), 44100.0);
    }
    for (double value : {44100.0, 48000.0, 0.0, -1.5, 96000.5, 1e-300, 8000.0}) {
        CReverseChunkFile file(Open(Path("e.bin"), CREATE_ALWAYS), FALSE);
        EXPECT_EQ(file.WriteExtended(value), 10u);
        file.m_position = 0;
        EXPECT_EQ(file.ReadExtended(), value) << value;
    }
    CReverseChunkFile file(Open(Path("e.bin"), CREATE_ALWAYS), FALSE);
    file.WriteExtended(1e308 * 10); // infinity
    file.m_position = 0;
    EXPECT_EQ(file.ReadExtended(), HUGE_VAL);
}

TEST_F(ChunkFiles, CachedReadsEqualDirectReadsAcrossBlocksAndAfterEviction)
{
    const std::uint64_t size = 130ull * harlen::kCacheBlockSize + 1000;
    const auto path = PatternFile("p.bin", size);
    CChunkFile cached(Open(path, OPEN_EXISTING), TRUE);
    ASSERT_TRUE(CKQFileCacheManager::Instance().HasPool());
    struct Span {
        std::uint64_t at;
        DWORD bytes;
        DWORD expected;
    };
    const Span spans[] = {
        {0, 100, 100},
        {harlen::kCacheBlockSize - 10, 30, 30}, // across one boundary
        {3 * harlen::kCacheBlockSize - 5, 2 * harlen::kCacheBlockSize + 10, 2 * harlen::kCacheBlockSize + 10},
        {size - 50, 200, 50},                    // cut at the end of the file
        {size, 10, 0},                           // at the end
        {size + harlen::kCacheBlockSize, 10, 0}, // beyond it
    };
    // Two passes: the second one finds its blocks evicted by the walk over all 130.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Span& span : spans) {
            std::vector<std::uint8_t> got(span.bytes);
            cached.m_position = span.at;
            DWORD read = 0;
            ASSERT_TRUE(cached.Read(got.data(), span.bytes, &read));
            ASSERT_EQ(read, span.expected) << span.at;
            for (DWORD i = 0; i < read; ++i)
                ASSERT_EQ(got[i], PatternByte(span.at + i)) << span.at + i;
        }
        for (std::uint64_t block = 0; block < 130; ++block) {
            cached.m_position = block * harlen::kCacheBlockSize + 7;
            EXPECT_EQ(cached.ReadByte(), PatternByte(block * harlen::kCacheBlockSize + 7));
        }
        EXPECT_LE(CKQFileCacheManager::Instance().BlocksOf(cached.Handle()), harlen::kCacheBlockCount);
    }
}

TEST_F(ChunkFiles, CachedWritesTouchWholeBlocksAndReachTheFile)
{
    const auto path = Path("w.bin");
    {
        CChunkFile file(Open(path), TRUE);
        file.m_position = 0x1FFFC;
        ASSERT_EQ(file.WriteBytes("0123456789", 10), 10u);
        EXPECT_EQ(CKQFileCacheManager::Instance().BlocksOf(file.Handle()), 2);
        EXPECT_EQ(ReadAllAsThisProcess(path).size(), 0u); // still in the cache
        file.FlushCache();
        EXPECT_EQ(CKQFileCacheManager::Instance().BlocksOf(file.Handle()), 0);
    }
    const Bytes bytes = ReadAll(path);
    // The file ends with the data: no zeroes from the rest of the block follow.
    ASSERT_EQ(bytes.size(), 0x1FFFCu + 10u);
    EXPECT_EQ(std::string(bytes.end() - 10, bytes.end()), "0123456789");
    EXPECT_EQ(bytes[0], 0);
}

TEST_F(ChunkFiles, AnEvictedDirtyBlockIsWrittenFirst)
{
    const auto source = PatternFile("source.bin", 129ull * harlen::kCacheBlockSize);
    const auto target = Path("target.bin");
    CChunkFile written(Open(target), TRUE);
    written.WriteBytes("dirty", 5);
    CChunkFile reader(Open(source, OPEN_EXISTING), TRUE);
    for (std::uint64_t block = 0; block < 129; ++block) {
        reader.m_position = block * harlen::kCacheBlockSize;
        reader.ReadByte();
    }
    EXPECT_EQ(CKQFileCacheManager::Instance().BlocksOf(written.Handle()), 0);
    EXPECT_EQ(ReadAllAsThisProcess(target), (Bytes{'d', 'i', 'r', 't', 'y'}));
}

// A handle open for reading only: every write to it fails with the system's
// error, whether the chunk file writes directly, the cache writes the block back
// at the file's flush, or another file takes the block first.
TEST_F(ChunkFiles, AWriteThatFailsKeepsItsCauseForTheFilesFlush)
{
    const HRESULT cause = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    struct Case {
        const char* name;
        BOOL cached;
        bool evicted;
    };
    const Case cases[] = {{"direct", FALSE, false}, {"cached", TRUE, false}, {"cached, evicted", TRUE, true}};
    const auto path = PatternFile("kept.bin", 64);
    // A sparse file of more blocks than the pool holds, to take every block.
    const auto other = Path("other.bin");
    WriteAll(other, Bytes{});
    std::filesystem::resize_file(other, 129ull * harlen::kCacheBlockSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        CChunkFile file(handle, c.cached);
        EXPECT_EQ(file.Failure(), E_FAIL); // nothing failed yet
        // The cache takes the bytes; the file itself refuses them.
        EXPECT_EQ(file.WriteBytes("lost", 4), c.cached ? 4u : 0u);
        if (c.evicted) {
            CChunkFile reader(Open(other, OPEN_EXISTING), TRUE);
            for (std::uint64_t block = 0; block < 129; ++block) {
                reader.m_position = block * harlen::kCacheBlockSize;
                reader.ReadByte();
            }
            EXPECT_EQ(CKQFileCacheManager::Instance().BlocksOf(handle), 0);
        }
        EXPECT_EQ(file.FlushCache(), c.cached ? cause : S_OK);
        EXPECT_EQ(file.Failure(), cause);
        // Told once: the next flush has nothing left to report.
        EXPECT_EQ(file.FlushCache(), S_OK);
        // A WAVE file whose sizes cannot be patched says why.
        EXPECT_EQ(harlen::FinishWaveFile(file, 44, 0, 0, {}), cause);
    }
    EXPECT_EQ(ReadAll(path).size(), 64u);
}

TEST_F(ChunkFiles, ANewFileIsNeverServedTheBlocksOfAClosedOne)
{
    WriteAll(Path("a.bin"), Bytes(64, 'A'));
    WriteAll(Path("b.bin"), Bytes(64, 'B'));
    // Another open chunk file keeps the pool, and so any blocks left behind, alive.
    CChunkFile keeper(Open(Path("keeper.bin")), TRUE);
    HANDLE first = nullptr;
    {
        CChunkFile a(Open(Path("a.bin"), OPEN_EXISTING), TRUE);
        first = a.Handle();
        EXPECT_EQ(a.ReadByte(), 'A');
        EXPECT_EQ(CKQFileCacheManager::Instance().BlocksOf(first), 1);
    }
    // The system may hand the same handle value to the next file it opens.
    EXPECT_EQ(CKQFileCacheManager::Instance().BlocksOf(first), 0);
    // Handle values are reused once closed; the blocks must have gone with the handle.
    for (int i = 0; i < 8; ++i) {
        CChunkFile b(Open(Path("b.bin"), OPEN_EXISTING), TRUE);
        EXPECT_EQ(b.ReadByte(), 'B') << (b.Handle() == first ? "same handle value" : "new handle value");
    }
}

TEST(PositionStack, PushesAndPopsSixtyFourEntries)
{
    KQPositionStack stack;
    EXPECT_EQ(stack.Pop(), 0u);
    for (ULONGLONG i = 1; i <= 64; ++i)
        EXPECT_TRUE(stack.Push(i));
    EXPECT_FALSE(stack.Push(65));
    EXPECT_EQ(stack.Pop(), 64u);
}

} // namespace

namespace {

// Sound embedded in another container, served from memory.
class CachedMemorySource final : public IKQEmbeddedSource {
public:
    explicit CachedMemorySource(Bytes bytes) : m_bytes(std::move(bytes)) {}
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP Read(void* buffer, ULONG bytes, ULONG* read, void* overlapped) override
    {
        const auto* at = static_cast<const tagKQSourceOffset*>(overlapped);
        const std::uint64_t offset = at->Offset | static_cast<std::uint64_t>(at->OffsetHigh) << 32;
        *read =
            offset >= m_bytes.size() ? 0 : static_cast<ULONG>(std::min<std::uint64_t>(bytes, m_bytes.size() - offset));
        std::memcpy(buffer, m_bytes.data() + offset, *read);
        return S_OK;
    }
    STDMETHODIMP GetSize(ULONG* bytes) override
    {
        *bytes = static_cast<ULONG>(m_bytes.size());
        return S_OK;
    }
    STDMETHODIMP GetMode(ULONG* mode) override
    {
        *mode = 1;
        return S_OK;
    }
    ULONG m_refs = 1;

private:
    Bytes m_bytes;
};

TEST(ProxyChunkFile, ReadsTheSourceAtItsPositionAndHoldsItWhileAlive)
{
    CachedMemorySource source({1, 2, 3, 4, 5, 6, 7});
    {
        CProxyChunkFile file(&source);
        EXPECT_EQ(source.m_refs, 2u);
        file.m_position = 5;
        EXPECT_EQ(file.ReadInt16(), 0x0706);
        EXPECT_EQ(file.m_position, 7u);
        EXPECT_EQ(file.ReadByte(), 0); // past the end: nothing read, nothing moved
        EXPECT_EQ(file.m_position, 7u);
    }
    EXPECT_EQ(source.m_refs, 1u);
}

} // namespace
