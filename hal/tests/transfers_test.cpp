// Unbuffered and buffered files, transfers left in flight, the staging of
// byte-exact frames and the wrapper's binding.
#include "hal_test_support.h"

#include <kestral/video_compression_id.h>
#include <platform/file.h>
#include <platform/text.h>
#include <tovaline_testing/partial_names.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace hal_test;

namespace {

constexpr DWORD kTransferFrameBytes = 1920 / 6 * 16 * 1080;
constexpr DWORD kTransferCreateVisible = KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE;

HRESULT Create(IKQHwFileParser* p, const std::wstring& path, BOOL compressed, DWORD id, BOOL overlapped)
{
    const tagKQHwVideoFormat f = Format1080p10();
    return p->Open(path.c_str(), kTransferCreateVisible, &f, compressed, FALSE,
                   compressed ? KSGuidFromVcID(id) : GUID_NULL, 0, id, compressed ? 4.0 : 0.0, -1, overlapped, 0);
}

class Transfers : public FolderTest {
protected:
    void TearDown() override
    {
        zandor::SetHalFileFactoryForTesting(nullptr);
        FolderTest::TearDown();
    }
};

TEST_P(Transfers, DiskFilesAreUnbufferedAndTmpfsFilesBuffered)
{
    zandor::HalFileOpen how;
    how.nativePath = (m_folder / "probe.gen").string();
    how.access = GENERIC_READ | GENERIC_WRITE;
    how.disposition = CREATE_NEW;
    how.flags = 0x28000080;
    std::unique_ptr<zandor::CHalFile> file;
    bool created = false;
    ASSERT_EQ(zandor::CHalFile::Open(how, true, &file, &created), S_OK);
    EXPECT_TRUE(created);
    EXPECT_EQ(file->Direct(), std::string(GetParam().name) == "disk");
    // CREATE_NEW on the same path fails and makes nothing.
    std::unique_ptr<zandor::CHalFile> second;
    EXPECT_NE(zandor::CHalFile::Open(how, true, &second, &created), S_OK);
    EXPECT_FALSE(created);
}

// A file the hardware layer makes (CREATE_ALWAYS over an earlier file or none, CREATE_NEW) is
// never the earlier one emptied in place: the new file is written private and held beside its
// name, which keeps the earlier file or holds nothing, and takes the new one when it is closed
// after writes that all went in. Closed, it has the mode the maker's mask gives or the earlier
// file's.
TEST_P(Transfers, ANewFileIsPrivateUntilClosedAndTakesAnEarlierFilesNameOnlyThen)
{
    const std::filesystem::path path = m_folder / "made.gen";
    const struct {
        DWORD disposition;
        int earlier; // the earlier file's mode, -1 for none
    } cases[] = {{CREATE_ALWAYS, 0604}, {CREATE_ALWAYS, -1}, {CREATE_NEW, -1}};
    const mode_t mask = ::umask(027);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.disposition) + " " + std::to_string(c.earlier));
        std::filesystem::remove(path);
        if (c.earlier >= 0) {
            std::ofstream(path) << "earlier";
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.earlier)), 0);
        }
        zandor::HalFileOpen how;
        how.nativePath = path.string();
        how.access = GENERIC_READ | GENERIC_WRITE;
        how.disposition = c.disposition;
        how.flags = 0x80;
        std::unique_ptr<zandor::CHalFile> file;
        bool created = false;
        ASSERT_EQ(zandor::CHalFile::Open(how, true, &file, &created), S_OK);
        EXPECT_EQ(created, c.earlier < 0);
        BYTE bytes[] = {'n', 'e', 'w'};
        const zandor::IoPiece piece{bytes, sizeof bytes};
        DWORD done = 0;
        ASSERT_EQ(file->Transfer(true, &piece, 1, 0, nullptr, &done), S_OK);
        EXPECT_EQ(done, sizeof bytes);
        const auto text = [&] {
            std::ifstream in(path, std::ios::binary);
            return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
        };
        // The name keeps what it held; the new file beside it is its maker's alone until it is closed.
        EXPECT_EQ(text(), c.earlier >= 0 ? "earlier" : "(none)");
        int beside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            if (entry.path() == path)
                continue;
            ++beside;
            struct stat open {};
            ASSERT_EQ(::stat(entry.path().c_str(), &open), 0);
            EXPECT_EQ(open.st_mode & 07777, 0600u);
        }
        EXPECT_EQ(beside, 1);
        file.reset();
        EXPECT_EQ(text(), "new");
        struct stat made {};
        ASSERT_EQ(::stat(path.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, c.earlier >= 0 ? static_cast<mode_t>(c.earlier) : 0640u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), std::filesystem::directory_iterator()),
                  1);
    }
    ::umask(mask);
}

// A file a writer makes under a partial name of this process beside its output is made new:
// a link or a file another user laid under the name is never opened, the file it points to
// kept as it was; the one made is the run's to take, unbuffered where the file system allows.
TEST_P(Transfers, AFileMadeUnderAPartialNameIsNeverAnotherUsers)
{
    const std::filesystem::path sentinel = m_folder / "sentinel";
    std::ofstream(sentinel) << "kept";
    const std::filesystem::path partial = m_folder / tovaline_test::PartialName("clipy.gen");
    zandor::HalFileOpen how;
    how.nativePath = partial.string();
    how.access = GENERIC_READ | GENERIC_WRITE;
    how.flags = 0x28000080;
    for (const DWORD disposition : {CREATE_ALWAYS, CREATE_NEW}) {
        for (const bool link : {true, false}) {
            SCOPED_TRACE(std::to_string(disposition) + (link ? ", a link" : ", a file"));
            std::filesystem::remove(partial);
            if (link)
                std::filesystem::create_symlink(sentinel, partial);
            else
                std::ofstream(partial) << "laid by another";
            how.disposition = disposition;
            std::unique_ptr<zandor::CHalFile> file;
            bool created = false;
            EXPECT_NE(zandor::CHalFile::Open(how, true, &file, &created), S_OK);
            EXPECT_FALSE(created);
            std::ifstream kept(sentinel);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
            EXPECT_TRUE(platform::TakeCompanionFiles([](const std::string&) { return true; }).empty());
        }
    }
    std::filesystem::remove(partial);
    how.disposition = CREATE_ALWAYS;
    std::unique_ptr<zandor::CHalFile> file;
    bool created = false;
    ASSERT_EQ(zandor::CHalFile::Open(how, true, &file, &created), S_OK);
    EXPECT_TRUE(created);
    EXPECT_EQ(file->Direct(), std::string(GetParam().name) == "disk");
    file.reset();
    const auto taken = platform::TakeCompanionFiles([&](const std::string& path) { return path == partial.string(); });
    ASSERT_EQ(taken.size(), 1u);
    platform::LetGoMadeFile(partial.string());
    ::close(taken.front().second);
}

TEST_P(Transfers, WritesThroughAnOwnersHandleLandEveryByteWhereAsked)
{
    // The essence handle of an MXF storage: whole blocks at block offsets may take
    // the unbuffered path, the rest the handle; the file must read as if every
    // write had gone through the handle, overwrites and unaligned memory included.
    const std::filesystem::path path = m_folder / "essence.mxf";
    HANDLE handle = CreateFileW(platform::FromUtf8(path.string()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    constexpr std::size_t kSourceBytes = 1u << 20;
    const std::unique_ptr<BYTE, decltype(&std::free)> memory(static_cast<BYTE*>(std::aligned_alloc(4096, kSourceBytes)),
                                                             &std::free);
    ASSERT_TRUE(memory);
    BYTE* const source = memory.get();
    for (std::size_t i = 0; i < kSourceBytes; ++i)
        source[i] = static_cast<BYTE>(i * 7 + i / 251);
    struct Write {
        std::size_t from;   // into the source bytes: a page offset is aligned memory, others are not
        std::size_t length; // of the first piece
        std::size_t second; // length of a gathered second piece, 0 for none
        ULONGLONG at;
    };
    const Write writes[] = {{0, 3 * 4096 + 100, 0, 0},                 // aligned memory, a tail that is no whole block
                            {1, 70000, 0, 20000},                      // an unaligned offset: all through the handle
                            {4096, 65536 + 512, 4096 * 20, 4096 * 30}, // two pieces, the second starting mid-block
                            {3, 300000, 0, 4096 * 100},                // unaligned memory at a block offset
                            {8, 10, 0, 4},                             // a small header write over earlier bytes
                            {12, 4096 * 40, 0, 4096 * 31}};            // over the gathered write's blocks
    std::vector<BYTE> expected;
    {
        std::unique_ptr<zandor::CHalFile> file = zandor::CHalFile::FromHandle(handle, true);
        for (const Write& w : writes) {
            zandor::IoPiece pieces[2] = {{source + w.from, w.length}, {source + w.from + w.length, w.second}};
            DWORD done = 0;
            ASSERT_EQ(file->Transfer(true, pieces, w.second ? 2 : 1, w.at, nullptr, &done), S_OK);
            EXPECT_EQ(done, w.length + w.second);
            const std::size_t end = static_cast<std::size_t>(w.at) + w.length + w.second;
            if (expected.size() < end)
                expected.resize(end);
            std::copy_n(source + w.from, w.length + w.second, expected.begin() + static_cast<std::ptrdiff_t>(w.at));
        }
        ULONGLONG length = 0;
        ASSERT_EQ(file->Length(&length), S_OK);
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(file->Flush(), S_OK);
    }
    CloseHandle(handle);
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST_P(Transfers, TransfersLeftInFlightCompleteInTheWaits)
{
    zandor::SetHalFileFactoryForTesting(
        [](std::unique_ptr<zandor::CHalFile> real) { return std::make_unique<PendingFile>(std::move(real)); });
    const std::wstring path = PathOf("pending.gen");
    AlignedBytes frame(kTransferFrameBytes);
    FillFrame(frame.data(), kTransferFrameBytes, 5);
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), path, FALSE, 1, TRUE), S_OK);
    tagKQHwFrameDesc d{};
    d.buffer = frame.data();
    d.capacity = kTransferFrameBytes;
    d.payload = kTransferFrameBytes;
    tagKQHwIORequest request{};
    const HRESULT written = writer->WriteFrames(0, &d, 1, FALSE, FALSE, &request);
    const bool overlapped = written == KQHW_IO_PENDING;
    if (!overlapped) {
        // A file system without unbuffered transfers takes no overlapped ones either.
        EXPECT_EQ(written, S_OK);
        EXPECT_EQ(std::string(GetParam().name), "tmpfs");
        ASSERT_EQ(writer->Close(), S_OK);
        return;
    }
    EXPECT_EQ(request.pending, 1u);
    EXPECT_EQ(writer->WaitForWrite(&request, &d, 1, 0), KQHW_IO_PENDING);
    EXPECT_EQ(writer->WaitForWrite(&request, &d, 1, 0), KQHW_IO_PENDING);
    EXPECT_EQ(PendingFile::FinishAll(), 1u);
    ASSERT_EQ(writer->WaitForWrite(&request, &d, 1, 0), S_OK);
    EXPECT_EQ(request.pending, 0u);
    EXPECT_EQ(d.payload, kTransferFrameBytes);
    EXPECT_EQ(writer->WaitForWrite(&request, &d, 1, 0), E_HANDLE); // nothing in flight any more
    ASSERT_EQ(writer->Close(), S_OK);

    auto reader = NewWrapper();
    ASSERT_EQ(reader->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, TRUE, 0),
              S_OK);
    AlignedBytes back(kTransferFrameBytes);
    tagKQHwFrameDesc r{};
    r.buffer = back.data();
    r.capacity = kTransferFrameBytes;
    tagKQHwIORequest readRequest{};
    ASSERT_EQ(reader->ReadFrames(0, &r, 1, 0, 0, 1, FALSE, FALSE, &readRequest), KQHW_IO_PENDING);
    EXPECT_EQ(reader->WaitForRead(&readRequest, &r, 1, 0), KQHW_IO_PENDING);
    EXPECT_EQ(PendingFile::FinishAll(), 1u);
    ASSERT_EQ(reader->WaitForRead(&readRequest, &r, 1, 0), S_OK);
    EXPECT_EQ(r.payload, kTransferFrameBytes);
    EXPECT_EQ(std::memcmp(back.data() + r.lead, frame.data(), kTransferFrameBytes), 0);
    EXPECT_EQ(PendingFile::InFlight(), 0u);
}

// A file whose writes fail once armed.
class FailingFile final : public ForwardingFile {
public:
    using ForwardingFile::ForwardingFile;
    HRESULT Transfer(bool write, const zandor::IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                     DWORD* done) override
    {
        if (write && s_armed) {
            *done = 0;
            return STG_E_WRITEFAULT;
        }
        return ForwardingFile::Transfer(write, pieces, count, offset, ov, done);
    }
    static inline bool s_armed = false;
};

// A file whose sync fails, as a disk that cannot take the last bytes does.
class UnsyncableFile final : public ForwardingFile {
public:
    using ForwardingFile::ForwardingFile;
    HRESULT Flush() override { return STG_E_WRITEFAULT; }
};

TEST_P(Transfers, ASyncThatFailsAtTheCloseFailsTheClose)
{
    zandor::SetHalFileFactoryForTesting(
        [](std::unique_ptr<zandor::CHalFile> real) { return std::make_unique<UnsyncableFile>(std::move(real)); });
    AlignedBytes frame(kTransferFrameBytes);
    FillFrame(frame.data(), kTransferFrameBytes, 3);
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), PathOf("unsynced.gen"), FALSE, 1, FALSE), S_OK);
    tagKQHwFrameDesc d{};
    d.buffer = frame.data();
    d.capacity = d.payload = kTransferFrameBytes;
    ASSERT_EQ(writer->WriteFrames(0, &d, 1, FALSE, TRUE, nullptr), S_OK);
    EXPECT_EQ(writer->Close(), STG_E_WRITEFAULT);
    // A reader syncs nothing, so its close has nothing to fail.
    auto reader = NewWrapper();
    ASSERT_EQ(reader->Open(PathOf("unsynced.gen").c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0,
                           -1, FALSE, 0),
              S_OK);
    EXPECT_EQ(reader->Close(), S_OK);
}

TEST_P(Transfers, AFailedFlushTakesBackTheStagedFrames)
{
    zandor::SetHalFileFactoryForTesting(
        [](std::unique_ptr<zandor::CHalFile> real) { return std::make_unique<FailingFile>(std::move(real)); });
    FailingFile::s_armed = false;
    const std::wstring path = PathOf("staged.gen");
    auto writer = NewWrapper();
    ASSERT_EQ(Create(writer.get(), path, TRUE, 75, FALSE), S_OK); // byte-exact: frames are staged
    std::vector<BYTE> bytes(1000);
    FillFrame(bytes.data(), bytes.size(), 9);
    for (LONGLONG i = 0; i < 3; ++i) {
        tagKQHwFrameDesc d{};
        d.buffer = bytes.data();
        d.capacity = d.payload = 1000;
        ASSERT_EQ(writer->WriteFrames(i, &d, 1, FALSE, TRUE, nullptr), S_OK);
    }
    ULONGLONG count = 0;
    ASSERT_EQ(writer->GetFrameCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
    FailingFile::s_armed = true;
    EXPECT_EQ(writer->FinishWrite(FALSE), STG_E_WRITEFAULT);
    ASSERT_EQ(writer->GetFrameCount(&count), S_OK);
    EXPECT_EQ(count, 0u); // none of them reached the file
    FailingFile::s_armed = false;
    EXPECT_EQ(writer->Close(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Transfers, ::testing::ValuesIn(kFileSystems), FileSystemName);

class Wrappers : public FolderTest {};

TEST_P(Wrappers, ParserIdsFollowOneAnother)
{
    auto first = NewWrapper();
    auto second = NewWrapper();
    EXPECT_EQ(first->GetParserId(), 0);
    ASSERT_EQ(Create(first.get(), PathOf("one.gen"), FALSE, 1, FALSE), S_OK);
    ASSERT_EQ(Create(second.get(), PathOf("two.gen"), FALSE, 1, FALSE), S_OK);
    EXPECT_EQ(second->GetParserId(), first->GetParserId() + 1);
}

TEST_P(Wrappers, UnloadWaitsForFactoriesAndWrappers)
{
    platform::ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_FENNIXFileParserWrapper, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    platform::ComPtr<IUnknown> aggregated;
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.get()), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    platform::ComPtr<IClassFactory> other;
    EXPECT_EQ(DllGetClassObject(CLSID_FENNIXFileSeqsMngr, IID_IClassFactory, other.put_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    other.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(DllGetClassObject(GUID_KQHwVideoFileType, IID_IClassFactory, other.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Wrappers, ::testing::Values(kFileSystems[0]), FileSystemName);

} // namespace
