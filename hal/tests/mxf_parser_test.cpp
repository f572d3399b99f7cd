// MXF files: the calls the parser makes on the mob chain and the KLV
// storage (recording doubles of both), and the labels of the essence.
#include "essence_labels.h"
#include "hal_test_support.h"
#include "mob_chain_classes.h"
#include "mob_chain_doubles.h"
#include "mxf_parser.h"

#include <corbel/pixel_formats.h>
#include <kestral/video_compression_id.h>
#include <platform/file.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/plugin_folder.h>

using namespace hal_test;

namespace {

// ---- doubles ----

// What the doubles saw.
struct Record {
    // The -1 here and in the fields below means that the call was not seen, which keeps it apart
    // from a recorded 0.
    LONGLONG headerBytes = -1;
    BYTE labelC[16] = {};
    BYTE labelK[16] = {};
    int finishCalls = 0;
    // Frames and bytes reach AppendToContainer as pairs of 32-bit halves and are kept here joined
    // again.
    ULONGLONG finishedFrames = 0;
    ULONGLONG finishedBytes = 0;
    bool finishedWithIndex = false;
    LONGLONG streamLength = -1;
    std::wstring chunkPath;
    int storageCreates = 0;
    int storageCloses = 0;
    LONG storedFrameSize = -1;
    LONGLONG totalBytes = -1;
    // An input rather than a record: RecordingChain returns it from the header call, so a test can
    // make that step fail.
    HRESULT headerResult = S_OK;
    LONG pixelLayout[7] = {};
    LONG aspect[2] = {};
    LONG lineCount = -1;
    LONG frameLayout = -1;
};
// Shared by the doubles, because the parser may create and release them out of the test's reach.
// It outlives each test, so it has to be reset before its values mean anything.
Record g_record;

// Handed out by both the chunk and the stream. Both write to the same fields of g_record, so the
// last call wins and the record does not tell which of the two objects received it.
class FakeVideoAttributes final
    : public tovaline_test::OwnedDouble<NotImplMobChainMediaAttributes, NotImplMobChainVideoAttributes> {
public:
    // Two interfaces are two base subobjects, so each id needs its own cast. IUnknown goes through
    // the media face, which gives the object one identity pointer.
    HAL_PICTURE_FACES
    STDMETHODIMP SetValueS(LONG value) override { return g_record.storedFrameSize = value, S_OK; }
    // The comma expression stores the value first and then yields S_OK as the result.
    STDMETHODIMP SetVideoValue64(LONGLONG value) override { return g_record.totalBytes = value, S_OK; }
    STDMETHODIMP SetValueR(LONG) override { return S_OK; }
    STDMETHODIMP SetCodecID(GUID) override { return S_OK; }
    STDMETHODIMP SetPixelFormat(GUID) override { return S_OK; }
    STDMETHODIMP SetValueT(LONG) override { return S_OK; }
    STDMETHODIMP SetCompressionID(LONG, BOOL) override { return S_OK; }
    STDMETHODIMP GetSignalStandard(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFieldDominance(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetLineMap(LONG count, const LONG*, LONG) override { return g_record.lineCount = count, S_OK; }
    STDMETHODIMP SetFrameLayout(LONG layout) override { return g_record.frameLayout = layout, S_OK; }
    // Kept in call order, to be compared item by item with CodecCase::layout.
    STDMETHODIMP SetPixelLayout(LONG matrix, LONG p2, LONG p3, LONG p4, LONG p5, LONG p6, LONG p7) override
    {
        const LONG values[7] = {matrix, p2, p3, p4, p5, p6, p7};
        std::memcpy(g_record.pixelLayout, values, sizeof(values));
        return S_OK;
    }
    STDMETHODIMP SetAspectRatio(LONG x, LONG y) override
    {
        g_record.aspect[0] = x, g_record.aspect[1] = y;
        return S_OK;
    }
};

class FakeChunk final : public tovaline_test::OwnedDouble<NotImplMobChainChunk> {
public:
    HAL_ONE_FACE(IMobChainChunk, IID_IMobChainChunk)
    STDMETHODIMP GetMediaAttributes(IMobChainMediaAttributes** out) override
    {
        *out = new FakeVideoAttributes;
        return S_OK;
    }
    STDMETHODIMP SetFileName(const wchar_t* path) override { return g_record.chunkPath = path, S_OK; }
};

// Keeps no state of its own: the length goes to g_record, so it can still be read after the parser
// has released the stream.
class FakeStream final : public tovaline_test::OwnedDouble<NotImplMobChainStreamInfo> {
public:
    HAL_ONE_FACE(IMobChainStreamInfo, IID_IMobChainStreamInfo)
    STDMETHODIMP GetMediaAttributes(IMobChainMediaAttributes** out) override
    {
        *out = new FakeVideoAttributes;
        return S_OK;
    }
    STDMETHODIMP SetLength(LONGLONG length) override { return g_record.streamLength = length, S_OK; }
};

class RecordingChain final : public tovaline_test::OwnedDouble<NotImplMobChainInfo> {
public:
    HAL_ONE_FACE(IMobChainInfo, IID_IMobChainInfo)
    STDMETHODIMP SelectVideoStream(LONG) override { return S_OK; }
    // The stream pointer is required but the chunk pointer may be null. Each call makes new
    // objects, which is harmless because what they record lives in g_record.
    STDMETHODIMP GetSelectedVideoStream(IMobChainStreamInfo** stream, IMobChainChunk** chunk) override
    {
        *stream = new FakeStream;
        if (chunk)
            *chunk = new FakeChunk;
        return S_OK;
    }
    // The 10 enters the header size that the writing test expects: (10 + 64) * 2048 = 151552.
    STDMETHODIMP GetMaxFileRecords(LONG* out) override { return *out = 10, S_OK; }
    STDMETHODIMP SaveToRawStorageKeepOpen(IAAFRawStorage* storage, LONG a, LONG b, GUID c, GUID k,
                                          LONGLONG* container) override
    {
        if (!storage)
            return E_POINTER;
        // The size arrives as two LONG halves, the low one first. Going through ULONG keeps a low
        // half with its top bit set from spreading its sign over the high half: a = -1 and b = 0
        // give 4294967295, not -1.
        g_record.headerBytes = static_cast<LONGLONG>(static_cast<ULONG>(a)) | static_cast<LONGLONG>(b) << 32;
        GuidBytes(c, g_record.labelC);
        GuidBytes(k, g_record.labelK);
        *container = 0x1234;
        // Returned after the size and labels are recorded, so they can be inspected for a failed
        // header too.
        return g_record.headerResult;
    }
    // Where the essence begins. GetDataStart must report this value, and the first frame must land
    // there in the file.
    STDMETHODIMP GetSaveResultA(LONGLONG* out) override { return *out = 65536, S_OK; }
    // The description of a file written by the test above: 1080 lines, 10 bits, two frames after 64 KiB.
    STDMETHODIMP ReadVideoFormatFromRawStorage(IAAFRawStorage* storage, TRASKEL::VideoFormatDescription* out) override
    {
        if (!storage)
            return E_POINTER;
        // Fields that are not set below read as zero.
        std::memset(out->bytes, 0, sizeof(out->bytes));
        // Copying the bytes puts a value at any offset without relying on the alignment of the
        // buffer.
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out->bytes + at, &v, 4); };
        auto put64 = [&](size_t at, uint64_t v) { std::memcpy(out->bytes + at, &v, 8); };
        put32(0, 1080);
        put32(4, 1920);
        // 1920 / 6 * 16 is 5120 bytes a line, and 1080 lines make 5529600 bytes a frame.
        put32(8, 1920 / 6 * 16 * 1080);
        // The frame count is fixed, so a test that reads through this chain has to have written
        // exactly two frames.
        put64(16, 2);
        put32(52, 1);
        put32(64, 64);
        const double rate = 25;
        std::memcpy(out->bytes + 72, &rate, 8);
        put32(88, 8192);
        std::memcpy(out->bytes + 96, &VEMTUID_CbYCrY709_V210, 16);
        put32(112, 2);
        // The same start that GetSaveResultA reports to the writer, so the reader looks for frames
        // where the writer put them.
        put64(120, 65536);
        return S_OK;
    }
    // Called when a written file is finished. Three frames of 5529600 bytes arrive as count = 3, a
    // = 0, b = 16588800, c = 0.
    STDMETHODIMP AppendToContainer(LONGLONG container, ULONG count, LONG a, LONG b, LONG c, LONG d,
                                   const void* items) override
    {
        // The token that SaveToRawStorageKeepOpen gave out must come back unchanged, which ties
        // the finish to the header written before it.
        EXPECT_EQ(container, 0x1234);
        EXPECT_EQ(d, 0);
        ++g_record.finishCalls;
        g_record.finishedFrames = static_cast<ULONGLONG>(count) | static_cast<ULONGLONG>(static_cast<ULONG>(a)) << 32;
        g_record.finishedBytes =
            static_cast<ULONGLONG>(static_cast<ULONG>(b)) | static_cast<ULONGLONG>(static_cast<ULONG>(c)) << 32;
        g_record.finishedWithIndex = items != nullptr;
        return S_OK;
    }

private:
    // Lays a GUID out as the sixteen bytes of a label, low byte first for the three integer
    // fields. Data1 = 0x342B0E06 becomes 06 0E 2B 34, and Data2 = 0x0104 becomes 04 01. Shifting
    // gives the same bytes whatever the byte order of the machine.
    static void GuidBytes(const GUID& g, BYTE* out)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<BYTE>(g.Data1 >> (8 * i));
        out[4] = static_cast<BYTE>(g.Data2);
        out[5] = static_cast<BYTE>(g.Data2 >> 8);
        out[6] = static_cast<BYTE>(g.Data3);
        out[7] = static_cast<BYTE>(g.Data3 >> 8);
        std::memcpy(out + 8, g.Data4, 8);
    }
};

// A KLV storage that makes the file and hands out its handle.
class RecordingStorage final : public tovaline_test::OwnedDouble<IKLVStorage> {
public:
    // The storage is its own raw storage, as the server's is.
    STDMETHODIMP QueryInterface(REFIID id, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (id != IID_IUnknown && id != IID_IKLVStorage && id != IID_IAAFRawStorage)
            return E_NOINTERFACE;
        *out = static_cast<IKLVStorage*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetFileForLazyOpen(const wchar_t* path, ULONG) override
    {
        // Lets go of a handle from an earlier open. This counts in storageCloses even when nothing
        // was open, so that counter is meaningful for writing tests, not for reading ones.
        Close();
        m_handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // A failed open is stored as nullptr, which makes GetHandleB answer E_FAIL.
        return m_handle == INVALID_HANDLE_VALUE ? (m_handle = nullptr, E_FAIL) : S_OK;
    }
    STDMETHODIMP OpenExisting(const wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNew(const wchar_t* path, ULONG, BOOL) override
    {
        // Counted before the attempt, so 0 means that the parser did not even try to create a
        // file.
        ++g_record.storageCreates;
        // CREATE_NEW fails if the path already exists, so the test notices when something else has
        // made the file first.
        m_handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        return m_handle == INVALID_HANDLE_VALUE ? E_FAIL : S_OK;
    }
    STDMETHODIMP Close() override
    {
        ++g_record.storageCloses;
        if (m_handle && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        // Forgetting the handle keeps a second Close or the destructor from closing it twice.
        m_handle = nullptr;
        return S_OK;
    }
    // The caller borrows the handle: it still belongs to the storage, whose Close or destructor
    // closes it.
    STDMETHODIMP GetHandleB(void** out) override
    {
        *out = m_handle;
        return m_handle ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetHandleA(void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetEssenceContainerCount(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEssenceContainers(GUID*, ULONG) override { return E_NOTIMPL; }
    // Closes what is still open without counting it, so storageCloses shows the explicit Close
    // calls and a parser that merely released the storage would be noticed.
    ~RecordingStorage()
    {
        if (m_handle && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }

private:
    HANDLE m_handle = nullptr;
};

platform::ComPtr<IMobChainInfo> NewChain()
{
    platform::ComPtr<IMobChainInfo> chain;
    // attach takes the new object over without adding a reference.
    chain.attach(new RecordingChain);
    return chain;
}

class MxfFiles : public FolderTest {
protected:
    void SetUp() override
    {
        // A skip inside the base SetUp returns from that function alone, so the lines below still
        // run. The test body is then skipped, and TearDown undoes the hook.
        FolderTest::SetUp();
        g_record = Record{};
        // Knows the KLV storage and refuses other classes, so a test that writes must hand the
        // parser its chain through SetMobChainInfo.
        zandor::SetMobChainClassFactoryForTesting([](REFCLSID clsid, REFIID, void** out) -> HRESULT {
            if (clsid == CLSID_KLVStorage) {
                *out = static_cast<IKLVStorage*>(new RecordingStorage);
                return S_OK;
            }
            return REGDB_E_CLASSNOTREG;
        });
    }
    void TearDown() override
    {
        // The hooks belong to the process, not to the fixture. Both are cleared here, including
        // the file hook that a single test sets, so that none reaches the next test.
        zandor::SetMobChainClassFactoryForTesting(nullptr);
        zandor::SetHalFileFactoryForTesting(nullptr);
        FolderTest::TearDown();
    }
    // Opens a file for writing in the 1080-line format. The id goes in as it is, while the codec
    // GUID and the ratio 4.0 are passed for compressed essence alone; uncompressed essence gets
    // GUID_NULL and 0.0.
    HRESULT Create(IKQHwFileParser* p, const std::wstring& path, BOOL compressed, DWORD id)
    {
        const tagKQHwVideoFormat f = Format1080p10();
        return p->Open(path.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &f, compressed, TRUE,
                       compressed ? KSGuidFromVcID(id) : GUID_NULL, 0, id, compressed ? 4.0 : 0.0, -1, TRUE, 0);
    }
};

// Follows a file through its whole life: Open, SetMobChainInfo, which writes the header, then the
// frames, then Close, which hands over the totals.
TEST_P(MxfFiles, WritingCallsTheMobChainWithHeaderLabelsAndTotals)
{
    constexpr DWORD kFrameBytes = 1920 / 6 * 16 * 1080;
    const std::wstring path = PathOf("clip.mxf");
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), path, FALSE, 1), S_OK);
    platform::ComPtr<IMobChainInfo> chain = NewChain();
    ASSERT_EQ(writer->SetMobChainInfo(chain.get()), S_OK);
    // The header can be written once, so a second chain is refused.
    EXPECT_EQ(writer->SetMobChainInfo(chain.get()), E_UNEXPECTED);
    EXPECT_EQ(g_record.headerBytes, (10 + 64) * 2048);
    // Uncompressed 1080 lines at 25 progressive: SMPTE labels, K marked as the one essence track.
    const BYTE c[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x05, 0x02, 0x26};
    const BYTE k[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x03, 0x01};
    EXPECT_EQ(std::memcmp(g_record.labelC, c, 16), 0);
    EXPECT_EQ(std::memcmp(g_record.labelK, k, 16), 0);
    ULONGLONG start = 0;
    // The start is the 65536 that the chain reported, not the 151552 passed to it with the header.
    ASSERT_EQ(writer->GetDataStart(&start), S_OK);
    EXPECT_EQ(start, 65536u);

    AlignedBytes frame(kFrameBytes);
    FillFrame(frame.data(), kFrameBytes, 2);
    // The same picture goes in three times, since this test checks counts and sizes, not content.
    for (LONGLONG i = 0; i < 3; ++i) {
        tagKQHwFrameDesc d{};
        d.buffer = frame.data();
        d.capacity = d.payload = kFrameBytes;
        ASSERT_EQ(writer->WriteFrames(i, &d, 1, FALSE, TRUE, nullptr), S_OK);
    }
    ASSERT_EQ(writer->Close(), S_OK);
    EXPECT_EQ(g_record.finishCalls, 1);
    EXPECT_EQ(g_record.finishedFrames, 3u);
    EXPECT_EQ(g_record.finishedBytes, 3ull * kFrameBytes);
    // The three frames have one size, and the chain gets a null items pointer.
    EXPECT_FALSE(g_record.finishedWithIndex);
    EXPECT_EQ(g_record.streamLength, 3);
    EXPECT_EQ(g_record.storedFrameSize, static_cast<LONG>(kFrameBytes));
    EXPECT_EQ(g_record.totalBytes, 3ll * kFrameBytes);
    EXPECT_EQ(g_record.chunkPath, path);
    EXPECT_EQ(g_record.storageCloses, 1);
    // The essence lies after the header, and the file ends after the last frame.
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(path)), 65536u + 3ull * kFrameBytes);
}

// A file whose sync fails, as a disk that cannot take the last bytes does.
class UnsyncableEssence final : public ForwardingFile {
public:
    using ForwardingFile::ForwardingFile;
    // Transfers still reach the real file, so writing succeeds and the error can first show when
    // the file is synced.
    HRESULT Flush() override { return STG_E_WRITEFAULT; }
};

TEST_P(MxfFiles, AnEssenceSyncThatFailsAtTheCloseFailsTheClose)
{
    constexpr DWORD kFrameBytes = 1920 / 6 * 16 * 1080;
    // Has to be in place before the parser makes its essence file, since the hook wraps a file as
    // it is made.
    zandor::SetHalFileFactoryForTesting(
        [](std::unique_ptr<zandor::CHalFile> real) { return std::make_unique<UnsyncableEssence>(std::move(real)); });
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), PathOf("unsynced.mxf"), FALSE, 1), S_OK);
    platform::ComPtr<IMobChainInfo> chain = NewChain();
    ASSERT_EQ(writer->SetMobChainInfo(chain.get()), S_OK);
    AlignedBytes frame(kFrameBytes);
    FillFrame(frame.data(), kFrameBytes, 4);
    tagKQHwFrameDesc d{};
    d.buffer = frame.data();
    d.capacity = d.payload = kFrameBytes;
    ASSERT_EQ(writer->WriteFrames(0, &d, 1, FALSE, TRUE, nullptr), S_OK);
    EXPECT_EQ(writer->Close(), STG_E_WRITEFAULT);
    // The storage is closed all the same, and the header and totals were written first.
    EXPECT_EQ(g_record.storageCloses, 1);
    EXPECT_EQ(g_record.finishCalls, 1);
}

// The reader is given neither a format nor a chain: both have to come through the class factory
// and the description that RecordingChain returns.
TEST_P(MxfFiles, FramesReadBackThroughTheStorage)
{
    constexpr DWORD kFrameBytes = 1920 / 6 * 16 * 1080;
    // Replaces the fixture's factory, which refuses CLSID_MobChainInfo, the class the reader
    // needs.
    zandor::SetMobChainClassFactoryForTesting([](REFCLSID clsid, REFIID, void** out) -> HRESULT {
        // The out pointer is a plain void pointer, so the cast to the interface has to happen
        // before the assignment; the address of the derived object might differ.
        if (clsid == CLSID_KLVStorage)
            *out = static_cast<IKLVStorage*>(new RecordingStorage);
        else if (clsid == CLSID_MobChainInfo)
            *out = static_cast<IMobChainInfo*>(new RecordingChain);
        else
            return REGDB_E_CLASSNOTREG;
        return S_OK;
    });
    const std::wstring path = PathOf("read.mxf");
    AlignedBytes frames(2ull * kFrameBytes);
    // Different frame numbers give different bytes, so frames read back in the wrong order would
    // fail the comparison.
    FillFrame(frames.data(), kFrameBytes, 11);
    FillFrame(frames.data() + kFrameBytes, kFrameBytes, 12);
    {
        // The writer lives in a block of its own and is released before the reader opens the same
        // path.
        auto writer = NewWrapper();
        ASSERT_EQ(Create(writer.get(), path, FALSE, 1), S_OK);
        platform::ComPtr<IMobChainInfo> chain = NewChain();
        ASSERT_EQ(writer->SetMobChainInfo(chain.get()), S_OK);
        for (LONGLONG i = 0; i < 2; ++i) {
            tagKQHwFrameDesc d{};
            d.buffer = frames.data() + i * kFrameBytes;
            d.capacity = d.payload = kFrameBytes;
            ASSERT_EQ(writer->WriteFrames(i, &d, 1, FALSE, TRUE, nullptr), S_OK);
        }
        ASSERT_EQ(writer->Close(), S_OK);
    }
    auto reader = NewWrapper();
    ASSERT_EQ(reader->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0),
              S_OK);
    tagKQHwFileHeader h{};
    h.dwSize = sizeof(h);
    ASSERT_EQ(reader->GetInfoRecord(&h), S_OK);
    // Matches the fixed description of RecordingChain, two frames of 5529600 bytes, and what was
    // written above.
    EXPECT_EQ(h.frameCount, 2u);
    EXPECT_EQ(h.dwFrameBufferBytes, kFrameBytes);
    for (LONGLONG i = 0; i < 2; ++i) {
        AlignedBytes back(kFrameBytes);
        tagKQHwFrameDesc d{};
        d.buffer = back.data();
        d.capacity = kFrameBytes;
        ASSERT_EQ(reader->ReadFrames(i, &d, 1, 0, 0, 1, FALSE, TRUE, nullptr), S_OK);
        EXPECT_EQ(d.payload, kFrameBytes);
        // The picture may begin d.lead bytes into the buffer. AlignedBytes allocates a spare page
        // beyond the size asked for, which leaves room for such a shift.
        EXPECT_EQ(std::memcmp(back.data() + d.lead, frames.data() + i * kFrameBytes, kFrameBytes), 0);
    }
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(g_record.finishCalls, 1); // the reading close finishes nothing
}

TEST_P(MxfFiles, AnEssenceWithoutLabelsLeavesNoFile)
{
    const std::wstring path = PathOf("nolabel.mxf");
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), path, TRUE, 3300), S_OK); // an id that no label row knows
    platform::ComPtr<IMobChainInfo> chain = NewChain();
    // Labels are chosen when the chain arrives, not at Open, so this is where an unknown id shows.
    // It comes before the storage is created, hence no file to remove.
    EXPECT_EQ(writer->SetMobChainInfo(chain.get()), E_FAIL);
    EXPECT_EQ(g_record.storageCreates, 0);
    EXPECT_EQ(writer->Close(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
    EXPECT_EQ(g_record.finishCalls, 0);
}

TEST_P(MxfFiles, AFailedHeaderRemovesTheFileAndWritesNoFooter)
{
    // Set after SetUp has reset the record and before SetMobChainInfo reads it.
    g_record.headerResult = E_ACCESSDENIED;
    const std::wstring path = PathOf("failed.mxf");
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), path, FALSE, 1), S_OK);
    platform::ComPtr<IMobChainInfo> chain = NewChain();
    EXPECT_EQ(writer->SetMobChainInfo(chain.get()), E_ACCESSDENIED);
    // SetMobChainInfo has already reported the failure, and Close does not repeat it.
    EXPECT_EQ(writer->Close(), S_OK);
    EXPECT_EQ(g_record.finishCalls, 0);
    // One close in all, counted over the failing SetMobChainInfo and the Close after it.
    EXPECT_EQ(g_record.storageCloses, 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
}

TEST_P(MxfFiles, MetadataAndSuffixesOfTheKind)
{
    const std::wstring path = PathOf("meta.mxf");
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), path, FALSE, 1), S_OK);
    BYTE* block = nullptr;
    DWORD bytes = 0;
    EXPECT_EQ(writer->GetMetadata(2, &block, &bytes), E_UNEXPECTED);
    const BYTE some[4] = {1, 2, 3, 4};
    // S_FALSE is a success code, so a caller that merely tests for failure carries on although
    // nothing was kept.
    EXPECT_EQ(writer->SetMetadata(1, some, 4), S_FALSE);
}

TEST_P(MxfFiles, AWrapperReopenedWithAnotherKindBindsThatKindsParser)
{
    // Opening a ".gen" file, closing it and opening an ".mxf" path must not write a ".gen" file there.
    auto p = NewWrapper();
    ASSERT_EQ(Create(p.get(), PathOf("first.gen"), FALSE, 1), S_OK);
    const LONG genId = p->GetParserId();
    const BYTE some[4] = {1, 2, 3, 4};
    EXPECT_EQ(p->SetMetadata(1, some, 4), S_OK); // the generic parser keeps metadata
    // Those bytes are no clip-information chunk: the close completes and says so.
    EXPECT_EQ(p->Close(), E_UNEXPECTED);
    const std::wstring mxf = PathOf("second.mxf");
    ASSERT_EQ(Create(p.get(), mxf, FALSE, 1), S_OK);
    EXPECT_NE(p->GetParserId(), genId);
    EXPECT_EQ(p->SetMetadata(1, some, 4), S_FALSE); // the MXF parser keeps none
    platform::ComPtr<IMobChainInfo> chain = NewChain();
    ASSERT_EQ(p->SetMobChainInfo(chain.get()), S_OK);
    ASSERT_EQ(p->Close(), S_OK);
    // The one creation belongs to the MXF file; the ".gen" file was made without a KLV storage.
    EXPECT_EQ(g_record.storageCreates, 1);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(mxf)));
}

// Each test runs once per file system and carries its name. Where the folder cannot be written or
// is of the other kind, FolderTest skips it.
INSTANTIATE_TEST_SUITE_P(FileSystems, MxfFiles, ::testing::ValuesIn(kFileSystems), FileSystemName);

// ---- labels ----

struct LabelCase {
    const char* name;
    // In order: compression id, pixel format, signal standard, width, height, field dominance and
    // rate. The DV row 140, 4, 720, 576, 1, 25 reappears in CodecCase under those names.
    zandor::MxfEssence essence;
    BYTE c[8]; // bytes 9 to 16
    // Positions counted from one, like the comment above: they are k[13] and k[15].
    BYTE k14, k16;
};

TEST(MxfLabels, TheTableOfEssences)
{
    // Rows come close to each other on purpose. The 1080-line progressive rows at 29.97 and at 48
    // differ in nothing but the rate, yet the first label begins 0D 01 03 01 and the second 0E 04
    // 03 01.
    const LabelCase cases[] = {
        {"DV25 576 lines", {140, VEMTUID_CbYCrY_16, 4, 720, 576, 1, 25}, {0x0D, 1, 3, 1, 0x02, 0x02, 0x41, 0x02}, 1, 2},
        {"DV50 486 lines",
         {142, VEMTUID_CbYCrY_16, 2, 720, 486, 0, 29.97},
         {0x0D, 1, 3, 1, 0x02, 0x02, 0x50, 0x02},
         1,
         2},
        {"1080p 29.97",
         {1, VEMTUID_CbYCrY709_V210, 64, 1920, 1080, 2, 29.97},
         {0x0D, 1, 3, 1, 0x02, 0x05, 0x02, 0x36},
         1,
         1},
        {"1080i 25", {1, VEMTUID_CbYCrY709_V210, 64, 1920, 1080, 0, 25}, {0x0D, 1, 3, 1, 0x02, 0x05, 0x02, 0x2A}, 1, 1},
        {"720p 59.94",
         {1, VEMTUID_CbYCrY709_V210, 64, 1280, 720, 2, 59.94},
         {0x0D, 1, 3, 1, 0x02, 0x05, 0x03, 0x22},
         1,
         1},
        {"1080 at 48",
         {1, VEMTUID_CbYCrY709_V210, 64, 1920, 1080, 2, 48},
         {0x0E, 4, 3, 1, 0x02, 0x05, 0x01, 0x00},
         1,
         1},
        {"run-length 3015",
         {3015, VEMTUID_RGBA_RAW_32, 0, 1920, 1080, 2, 24},
         {0x0E, 4, 3, 1, 0x02, 0x09, 0x22, 0x00},
         1,
         1},
        {"packed 2004",
         {2004, VEMTUID_CbYCrY709_V210, 64, 1920, 1080, 2, 24},
         {0x0E, 4, 3, 1, 0x02, 0x07, 0x02, 0x03},
         1,
         1},
        {"RGB packed 2531",
         {2531, VEMTUID_RGB_10LE, 64, 1920, 1080, 2, 24},
         {0x0E, 4, 3, 1, 0x02, 0x10, 0x21, 0x00},
         1,
         1},
        {"mono 8 bits",
         {75, VEMTUID_MONO_RAW_8_TD, 64, 1920, 1080, 2, 24},
         {0x0E, 4, 3, 1, 0x02, 0x08, 0x01, 0x00},
         1,
         1},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE k[16] = {}, label[16] = {};
        // K comes before the container label in this call, while LabelCase lists them the other
        // way round. The checks of byte 5 below, 01 for K and 04 for the label, would catch a
        // swap.
        ASSERT_EQ(zandor::ChooseMxfLabels(c.essence, k, label), S_OK);
        EXPECT_EQ(std::memcmp(label + 8, c.c, 8), 0);
        EXPECT_EQ(k[13], c.k14);
        EXPECT_EQ(k[15], c.k16);
        EXPECT_EQ(k[0], 0x06);
        EXPECT_EQ(k[4], 0x01);
        EXPECT_EQ(label[4], 0x04);
    }
    // DV25's K: the table's 18 01 02 01 with its sixteenth byte one higher.
    BYTE k[16], c[16];
    ASSERT_EQ(zandor::ChooseMxfLabels({140, VEMTUID_CbYCrY_16, 4, 720, 576, 1, 25}, k, c), S_OK);
    const BYTE tail[4] = {0x18, 0x01, 0x02, 0x02};
    EXPECT_EQ(std::memcmp(k + 12, tail, 4), 0);
    // The other values are those of the DV25 row, so the id alone causes the failure.
    EXPECT_EQ(zandor::ChooseMxfLabels({3300, VEMTUID_CbYCrY_16, 4, 720, 576, 1, 25}, k, c), E_FAIL);
}

// ---- the codec's data format ----

// The essence description of a compressed clip as a container parser reads it.
std::vector<BYTE> CompressedDescription(DWORD id, LONG standard, DWORD width, DWORD height, double rate,
                                        const GUID& pixelFormat, LONG dominance)
{
    // Uses the same offsets as RecordingChain's description: id at 52, standard at 64, rate at 72,
    // pixel format at 96 and dominance at 112.
    std::vector<BYTE> r(zandor::kEssenceDescriptionBytes, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); };
    put32(0, height);
    put32(4, width);
    put32(8, 200000);
    put32(52, id);
    put32(64, static_cast<uint32_t>(standard));
    std::memcpy(r.data() + 72, &rate, 8);
    // With the 16 before it, this comes back as the aspect ratio that the parser sets on the
    // chain.
    put32(80, 16);
    put32(84, 9);
    put32(88, 512);
    std::memcpy(r.data() + 96, &pixelFormat, 16);
    put32(112, static_cast<uint32_t>(dominance));
    return r;
}

struct CodecCase {
    const char* name;
    DWORD id;
    LONG standard;
    DWORD width, height;
    double rate;
    GUID pixelFormat;
    LONG dominance;
    // For the HD row, 917504 * 8 * 25 = 183500800 bits, which the 5 Mb/s step takes up to
    // 185000000.
    double bitsPerSecond; // the codec's data rate of a frame of that raster
    LONG layout[7];       // matrix, depth, subsampling, reference levels
};

// Does not reset g_record or install a storage factory. Its tests load a description straight into
// a parser and open no MXF file.
class CodecEssence : public FolderTest {};

TEST_P(CodecEssence, TheCodecsDataFormatGivesRatioAndPictureDescription)
{
    // Declared first so that the plug-in folder outlives the parsers that look for a codec in it.
    tovaline_test::PlugInFolderHost host(m_folder, {"FFmpeg.zmb"});
    const CodecCase cases[] = {
        // HD intermediate (VC-3) 1080p: 917504-byte frames at 25, rounded to the 5 Mb/s step.
        {"HD 1235 1080p25",
         1235,
         64,
         1920,
         1080,
         25,
         VEMTUID_CbYCrY709_V210,
         2,
         185000000,
         {2048, 10, 2, 1, 64, 940, 897}},
        {"DV 140 576i", 140, 4, 720, 576, 25, VEMTUID_CbYCrY_16, 1, 25000000, {1024, 8, 2, 1, 16, 235, 225}},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a reset for each row, the values of the row before could satisfy the checks, and
        // the two -1 checks would mean nothing.
        g_record = Record{};
        auto* parser = new zandor::CFENNIXMxfFileParser(1);
        const std::vector<BYTE> d =
            CompressedDescription(c.id, c.standard, c.width, c.height, c.rate, c.pixelFormat, c.dominance);
        ASSERT_EQ(parser->LoadDescription(d.data(), d.size()), S_OK);
        ULONG pixelBytes = 0;
        ASSERT_EQ(KQHWGetPixelSize(c.pixelFormat, &pixelBytes), S_OK);
        double ratio = 0;
        BOOL compressed = FALSE;
        ASSERT_EQ(parser->GetCompression(&compressed, nullptr, nullptr, nullptr, &ratio), S_OK);
        EXPECT_TRUE(compressed);
        // Uncompressed bits per second over the codec's rate. For the DV row, 25 * 720 * 576 * 8 /
        // 25000000 is 3.31776 for each byte of a pixel.
        EXPECT_NEAR(ratio, c.rate * c.width * c.height * pixelBytes * 8.0 / c.bitsPerSecond, 1e-9);
        EXPECT_TRUE(parser->CodecPictureOfEssence().fixedSize);

        platform::ComPtr<IMobChainInfo> chain = NewChain();
        // The qualified name switches off virtual dispatch, so the base class's version runs. It
        // passes the picture description to the chain here with no file open.
        ASSERT_EQ(parser->CFENNIXVideoFileParser::SetMobChainInfo(chain.get()), S_OK);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(g_record.pixelLayout[i], c.layout[i]) << "value " << i;
        EXPECT_EQ(g_record.aspect[0], 16);
        EXPECT_EQ(g_record.aspect[1], 9);
        EXPECT_EQ(g_record.lineCount, -1);   // no line map from the codec: the chain keeps its own
        EXPECT_EQ(g_record.frameLayout, -1); // the codec names no frame layout: the chain keeps its own
        // The parser is reference counted and held by a plain pointer, so the reference has to be
        // given back by hand.
        parser->Release();
    }
}

TEST_P(CodecEssence, WithoutACodecAKnownRatioIsKept)
{
    // A host without plug-ins, so no codec can be found for id 140.
    tovaline_test::PlugInFolderHost host(m_folder, {});
    auto* parser = new zandor::CFENNIXMxfFileParser(1);
    const std::vector<BYTE> d = CompressedDescription(140, 4, 720, 576, 25, VEMTUID_CbYCrY_16, 1);
    ASSERT_EQ(parser->LoadDescription(d.data(), d.size()), S_OK);
    double ratio = 0;
    ASSERT_EQ(parser->GetCompression(nullptr, nullptr, nullptr, nullptr, &ratio), S_OK);
    // The ratio is 1.0 here, where the same DV essence gets a computed one in the test above.
    EXPECT_EQ(ratio, 1.0);
    EXPECT_FALSE(parser->CodecPictureOfEssence().found);
    // The labels do not depend on the codec.
    EXPECT_EQ(parser->LabelC()[14], 0x41);
    parser->Release();
}

// One file system is enough, because the folder serves the plug-ins and no essence is transferred.
// Where the tmpfs entry is unusable, these tests are skipped.
INSTANTIATE_TEST_SUITE_P(FileSystems, CodecEssence, ::testing::Values(kFileSystems[0]), FileSystemName);

} // namespace
