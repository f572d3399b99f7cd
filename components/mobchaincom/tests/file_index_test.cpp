// FileIndex: identifiers of channel descriptions and the walk of a folder tree.
#include "file_index.h"
#include "pirvel_test_support.h"

#include <fstream>

namespace {

using namespace pirvel_test;

class FileIndexTest : public PirvelTest {
protected:
    ComPtr<IFileIndex> NewIndex()
    {
        ComPtr<IFileIndex> index;
        EXPECT_EQ(Create(CLSID_FileIndex, IID_IFileIndex, &index), S_OK);
        return index;
    }
    // A chain with a picture channel whose one stream holds one chunk with attributes.
    ComPtr<IMobChainInfo> DescribableChain()
    {
        ComPtr<IMobChainInfo> chain = NewChain();
        // Records of a chain without a source name carry no identifier.
        EXPECT_EQ(chain->SetSourceName(L"TAPE 1"), S_OK);
        const auto description = mobchain_test::Description(MFIF_CbYCrY709_10_6, 1920, 1080, 25.0);
        EXPECT_EQ(chain->AddVideoChannelFromFormat(description.data(), 1920, 1080, 0, 0), S_OK);
        const auto record = mobchain_test::FileRecord(L"V01.mxf", 0x55);
        EXPECT_EQ(chain->AddFileRecord(record.data()), S_OK);
        EXPECT_EQ(chain->SelectVideoStream(1), S_OK);
        return chain;
    }
};

TEST(FileIdentifier, FirstSixteenBytesOfTheKeysSha1)
{
    const pirvel::FileIndexKey zeros{};
    GUID id{};
    ASSERT_EQ(pirvel::ComputeFileIdentifier(&zeros, &id), S_OK);
    // SHA-1 of 592 zero bytes: 61b2c25fe0630b050248b1bc85e04b72122f6e68.
    const BYTE expected[16] = {0x61, 0xb2, 0xc2, 0x5f, 0xe0, 0x63, 0x0b, 0x05,
                               0x02, 0x48, 0xb1, 0xbc, 0x85, 0xe0, 0x4b, 0x72};
    EXPECT_EQ(id.Data1, 0x5fc2b261u);
    EXPECT_EQ(std::memcmp(id.Data4, expected + 8, 8), 0);
    EXPECT_EQ(pirvel::ComputeFileIdentifier(&zeros, nullptr), E_POINTER);
}

TEST_F(FileIndexTest, FindMatchesArguments)
{
    ComPtr<IFileIndex> index = NewIndex();
    ComPtr<IMobChainInfo> chain = DescribableChain();
    FileIndexEntry* entries = reinterpret_cast<FileIndexEntry*>(1);
    ULONG count = 99;
    EXPECT_EQ(index->FindMatches(chain.get(), 0, 0, &entries, &count), E_INVALIDARG);
    EXPECT_EQ(index->FindMatches(chain.get(), -1, -1, &entries, &count), E_INVALIDARG);
    EXPECT_EQ(index->FindMatches(nullptr, 0, -1, &entries, &count), E_POINTER);
    EXPECT_EQ(index->FindMatches(chain.get(), 0, -1, nullptr, &count), E_POINTER);
    // An empty index finds nothing and leaves the outs alone.
    EXPECT_EQ(index->FindMatches(chain.get(), 1, -1, &entries, &count), S_OK);
    EXPECT_EQ(entries, reinterpret_cast<FileIndexEntry*>(1));
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(index->Clear(), S_OK);
}

TEST_F(FileIndexTest, ChannelDescriptions)
{
    ComPtr<IMobChainInfo> chain = DescribableChain();
    GUID first{}, second{};
    FileIndexEntry entry;
    pirvel::FileIndexKey key{};
    ASSERT_EQ(pirvel::DescribeChannel(chain.get(), 1, -1, &first, &entry, &key), S_OK);
    EXPECT_EQ(key[0] & 0x1, 0x1); // a picture key
    EXPECT_EQ(key[24], 0x55);     // the record's identifier
    EXPECT_EQ(key[72], 'V');      // the record's name, "Video00"
    ASSERT_EQ(pirvel::DescribeChannel(chain.get(), 1, -1, &second, &entry, nullptr), S_OK);
    EXPECT_TRUE(first == second);
    // The entry is the record and 2048 zero bytes.
    EXPECT_EQ(entry.bytes[32], 0x55);
    EXPECT_EQ(entry.bytes[kFileIndexEntrySize - 1], 0);

    // No file record: nothing to describe.
    ComPtr<IMobChainInfo> bare = NewChain();
    GUID untouched = mobchain_test::Id(7);
    EXPECT_EQ(pirvel::DescribeChannel(bare.get(), 0, -1, &untouched, &entry), S_OK);
    EXPECT_TRUE(untouched == mobchain_test::Id(7));
    // A stream index the chain lacks cannot be described.
    EXPECT_EQ(pirvel::DescribeChannel(chain.get(), 9, -1, &second, &entry), S_FALSE);
}

TEST_F(FileIndexTest, FolderWalk)
{
    ComPtr<IFileIndex> index = NewIndex();
    const std::filesystem::path root = m_folder / "media";
    std::filesystem::create_directories(root);
    const std::wstring prefix = platform::FromUtf8(root.string() + "/");
    EXPECT_EQ(index->IndexFolder(prefix.c_str()), S_FALSE);
    EXPECT_EQ(index->IndexFolder(nullptr), E_POINTER);

    std::ofstream(root / "clip.mxf") << "x";
    EXPECT_EQ(index->IndexFolder(prefix.c_str()), E_NOTIMPL);

    // Paths longer than the old 520-character buffers, and a link back up the tree.
    std::filesystem::path deep = root / "sub";
    for (int i = 0; i < 6; ++i)
        deep /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    std::ofstream(deep / "deep.mxf") << "x";
    std::filesystem::create_directory_symlink(root, root / "sub" / "loop");
    std::filesystem::remove(root / "clip.mxf");
    EXPECT_EQ(index->IndexFolder(prefix.c_str()), E_NOTIMPL);
}

} // namespace
