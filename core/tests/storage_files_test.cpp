// Root storages on files over corbel's lock bytes.
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using platform::ComPtr;

namespace {

const CLSID kClass = {0xABCDEF01, 0x2345, 0x6789, {1, 2, 3, 4, 5, 6, 7, 8}};

class StorageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovaline_storage_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::wstring Path(const char* name) const { return platform::FromUtf8((m_folder / name).string()); }
    std::filesystem::path m_folder;
};

TEST_F(StorageFiles, ReadingAMissingFileCreatesNothing)
{
    ComPtr<IStorage> root;
    HRESULT hr = KQGetRootStorageForRead(Path("missing.stg").c_str(), root.put());
    EXPECT_TRUE(hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing.stg"));
}

TEST_F(StorageFiles, WriteCreatesAndStampsOnceThenOpens)
{
    std::wstring path = Path("doc.stg");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(KQGetRootStorageForWrite(path.c_str(), kClass, root.put()), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(KQGetStreamForWrite(root.get(), L"Data", stream.put()), S_OK);
        stream->Write("abc", 3, nullptr);
    }
    {
        ComPtr<IStorage> root;
        const CLSID other = {7};
        ASSERT_EQ(KQGetRootStorageForWrite(path.c_str(), other, root.put()), S_OK);
        STATSTG stat{};
        root->Stat(&stat, STATFLAG_NONAME);
        EXPECT_EQ(stat.clsid, kClass); // an existing file keeps its class
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(KQGetRootStorageForRead(path.c_str(), root.put()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(KQGetStreamForRead(root.get(), L"Data", stream.put()), S_OK);
    char text[4] = {};
    ULONG got = 0;
    stream->Read(text, 3, &got);
    EXPECT_STREQ(text, "abc");
}

TEST_F(StorageFiles, DeleteOnReleaseLeavesNoFile)
{
    std::wstring path = Path("scratch.stg");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(KQOpenOrCreateStorage(nullptr, path.c_str(),
                                        STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, KQ_CREATE_NEW,
                                        root.put()),
                  S_FALSE);
        EXPECT_TRUE(std::filesystem::exists(m_folder / "scratch.stg"));
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder / "scratch.stg"));
}

TEST_F(StorageFiles, LockBytesLogicalSize)
{
    std::wstring path = Path("bytes.bin");
    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(KQOpenOrCreateILockBytes(path.c_str(), STGM_READWRITE, KQ_OPEN_OR_CREATE, bytes.put()), S_FALSE);
    ULARGE_INTEGER at{};
    ASSERT_EQ(bytes->WriteAt(at, "0123456789", 10, nullptr), S_OK);
    ULARGE_INTEGER size{};
    size.QuadPart = 16;
    ASSERT_EQ(bytes->SetSize(size), S_OK);
    char buffer[16];
    ULONG got = 0;
    at.QuadPart = 8;
    ASSERT_EQ(bytes->ReadAt(at, buffer, 8, &got), S_OK);
    EXPECT_EQ(got, 8u); // past the written part, inside the logical size: zeros
    EXPECT_EQ(buffer[0], '8');
    EXPECT_EQ(buffer[7], '\0');
    size.QuadPart = 4;
    bytes->SetSize(size);
    bytes.reset();
    EXPECT_EQ(std::filesystem::file_size(m_folder / "bytes.bin"), 4u);
    ComPtr<ILockBytes> readOnly;
    ASSERT_EQ(KQOpenOrCreateILockBytes(path.c_str(), STGM_READ, KQ_OPEN_EXISTING, readOnly.put()), S_OK);
    EXPECT_EQ(readOnly->WriteAt(at, "x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(KQOpenOrCreateILockBytes(nullptr, STGM_READ, KQ_OPEN_EXISTING, readOnly.put()), E_INVALIDARG);
}

TEST_F(StorageFiles, NotACompoundFile)
{
    std::ofstream(m_folder / "text.txt") << "plain text, long enough to be read and refused as a compound file";
    ComPtr<IStorage> root;
    EXPECT_EQ(KQGetRootStorageForRead(Path("text.txt").c_str(), root.put()), STG_E_FILENOTFOUND);
}

TEST_F(StorageFiles, StreamHelperOnAPath)
{
    std::wstring path = Path("helper.stg");
    {
        KQStreamHelper h(path.c_str(), 0);
        ASSERT_EQ(h.GetStatus(), S_OK);
        h.ChunkWriteOpen("TEST", 1);
        h.PutUnicodeString(L"kept", -1);
        h.ChunkWriteClose();
    }
    KQStreamHelper h(path.c_str(), 0);
    ULONG version = 0;
    ASSERT_EQ(h.ChunkReadOpen("TEST", &version), S_OK);
    CString text;
    ASSERT_EQ(h.GetCString(text), S_OK);
    EXPECT_EQ(text, L"kept");
    KQStreamHelper none(static_cast<const wchar_t*>(nullptr), 0);
    EXPECT_EQ(none.GetStatus(), E_POINTER);
}

} // namespace
