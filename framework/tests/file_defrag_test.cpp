/*
 * Runs CKQFileDefrag against a real 64 KiB file in a temporary folder: open and analyse the
 * volume, open and analyse the file, try to defragment, then close both. Some file systems offer
 * no extent map, so the tests accept ERROR_NOT_SUPPORTED from OpenFile and then skip what depends
 * on it. The rest pins the result codes for empty files, null arguments, missing paths and calls
 * made with nothing open.
 */
#include <pendra/file_defrag.h>

#include <tovaline_testing/temp_folder.h>

#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileDefrag : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_defrag");
        m_file = m_folder / "clip.mxf";
        std::vector<char> bytes(64 * 1024);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(m_file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    // Returns by value, so a c_str() taken from it is good only within the same full expression.
    std::wstring Wide(const std::filesystem::path& path) const { return platform::FromUtf8(path.string()); }

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
};

TEST_F(FileDefrag, AFileWrittenInOneGoIsOneFragmentOrNotSupported)
{
    CKQFileDefrag defrag;
    ASSERT_EQ(defrag.OpenVolume(Wide(m_folder).c_str()), S_OK);
    ULONG sector = 0;
    ULONG cluster = 0;
    ASSERT_EQ(defrag.AnalyseVolume(&sector, &cluster), S_OK);
    EXPECT_GT(sector, 0u);
    EXPECT_EQ(cluster % sector, 0u);

    FILE_DESC_LIST* extents = nullptr;
    const HRESULT opened = defrag.OpenFile(Wide(m_file).c_str(), &extents);
    ULONGLONG clusters = 0;
    ULONGLONG fragments = 0;
    if (opened == HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)) {
        // The file system has no extent map: the file is closed again, nothing loaded.
        EXPECT_EQ(extents, nullptr);
        EXPECT_EQ(defrag.AnalyseFile(&clusters, &fragments), E_POINTER);
        EXPECT_EQ(defrag.CloseFile(), S_FALSE);
        return;
    }
    ASSERT_EQ(opened, S_OK);
    ASSERT_NE(extents, nullptr);
    EXPECT_EQ(extents->Sequence, 1u);
    EXPECT_EQ(extents->StartingVcn, 0u);
    ASSERT_EQ(defrag.AnalyseFile(&clusters, &fragments), S_OK);
    // Rounds up to whole clusters: with 4096-byte clusters, (65536 + 4095) / 4096 is 16, and a
    // cluster of 128 KiB gives 1.
    EXPECT_EQ(clusters, (64u * 1024 + cluster - 1) / cluster);
    EXPECT_EQ(fragments, 1u);
    // NextVcn is one past the extent's last cluster. As the file starts at cluster 0, the last
    // extent's value equals the cluster count.
    EXPECT_EQ(extents->Extents[extents->ExtentCount - 1].NextVcn, clusters);

    // Nothing can be moved here: the file stays byte for byte as it was.
    const std::vector<char> before = ReadAll(m_file);
    // Starts at 99 so that the 0 below must have been written by the call.
    ULONGLONG moved = 99;
    ULONGLONG total = 0;
    EXPECT_EQ(defrag.DefragmentFile(0, 0, &moved, &total), S_FALSE);
    EXPECT_EQ(moved, 0u);
    // The total is rounded up to a multiple of 16: 16 clusters give 16, and 17 would give 32.
    EXPECT_EQ(total, (clusters + 15) / 16 * 16);
    EXPECT_EQ(ReadAll(m_file), before);

    EXPECT_EQ(defrag.CloseFile(), S_OK);
    // Closing again is harmless and answers S_FALSE, for the file as for the volume.
    EXPECT_EQ(defrag.CloseFile(), S_FALSE);
    EXPECT_EQ(defrag.AnalyseFile(&clusters, &fragments), E_POINTER);
    EXPECT_EQ(defrag.CloseVolume(), S_OK);
    EXPECT_EQ(defrag.CloseVolume(), S_FALSE);
}

TEST_F(FileDefrag, AnEmptyFileHasNoClustersAndNoFragments)
{
    std::ofstream(m_folder / "empty.wav").flush();
    CKQFileDefrag defrag;
    // No volume was opened before, and the extent list argument may be null.
    const HRESULT opened = defrag.OpenFile(Wide(m_folder / "empty.wav").c_str(), nullptr);
    if (opened == HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED))
        GTEST_SKIP() << "no extent map on this file system";
    ASSERT_EQ(opened, S_OK);
    // Both start at 1, so the zeros below show that the call wrote them.
    ULONGLONG clusters = 1;
    ULONGLONG fragments = 1;
    ASSERT_EQ(defrag.AnalyseFile(&clusters, &fragments), S_OK);
    EXPECT_EQ(clusters, 0u);
    EXPECT_EQ(fragments, 0u);
}

TEST_F(FileDefrag, BadArgumentsAndNetworkPathsChangeNothing)
{
    CKQFileDefrag defrag;
    ULONGLONG moved = 0;
    ULONGLONG total = 0;
    ULONG sector = 0;
    ULONG cluster = 0;
    EXPECT_EQ(defrag.OpenVolume(nullptr), E_POINTER);
    // A network path in either slash style gives S_FALSE, which SUCCEEDED() would accept although
    // no volume is open. The AnalyseVolume call below therefore gets E_HANDLE.
    EXPECT_EQ(defrag.OpenVolume(L"\\\\server\\media\\clip.mxf"), S_FALSE);
    EXPECT_EQ(defrag.OpenVolume(L"//server/media"), S_FALSE);
    EXPECT_EQ(defrag.AnalyseVolume(&sector, &cluster), E_HANDLE);
    EXPECT_EQ(defrag.OpenVolume(Wide(m_folder / "missing" / "x").c_str()), E_HANDLE);
    EXPECT_EQ(defrag.OpenFile(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(defrag.OpenFile(Wide(m_folder / "missing.mxf").c_str(), nullptr), E_HANDLE);
    EXPECT_EQ(defrag.DefragmentFile(0, 0, &moved, &total), E_FAIL);
    EXPECT_EQ(defrag.CloseFile(), S_FALSE);

    ASSERT_EQ(defrag.OpenVolume(Wide(m_folder).c_str()), S_OK);
    EXPECT_EQ(defrag.AnalyseVolume(nullptr, &cluster), E_POINTER);
    // A volume without a file has nothing to move.
    EXPECT_EQ(defrag.DefragmentFile(0, 0, &moved, &total), E_FAIL);
    // Null arguments are tried only if the file could be opened, as a file system without an
    // extent map leaves none open.
    if (defrag.OpenFile(Wide(m_file).c_str(), nullptr) == S_OK) {
        EXPECT_EQ(defrag.DefragmentFile(0, 0, nullptr, &total), E_POINTER);
        EXPECT_EQ(defrag.AnalyseFile(nullptr, &moved), E_POINTER);
    }
}

} // namespace
