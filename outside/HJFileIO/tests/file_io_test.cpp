#include <HJFileIO/HJFileIO.h>

#include <gtest/gtest.h>
#include <tovaline_testing/temp_folder.h>

#include <fstream>
#include <iterator>
#include <string>

TEST(DoesFileExist, AnswersForFilesOnly)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("hjfileio");
    const std::filesystem::path file = folder / "clip.mxf";
    std::ofstream(file) << "x";
    EXPECT_TRUE(HJFileIO::DoesFileExist(file.wstring().c_str()));
    EXPECT_FALSE(HJFileIO::DoesFileExist((folder / "missing.mxf").wstring().c_str()));
    EXPECT_FALSE(HJFileIO::DoesFileExist(folder.wstring().c_str()));
    EXPECT_FALSE(HJFileIO::DoesFileExist(L""));
    EXPECT_FALSE(HJFileIO::DoesFileExist(nullptr));
    std::filesystem::remove_all(folder);
}

namespace {

std::wstring Wide(const std::filesystem::path& p)
{
    return p.wstring();
}

class FileOperations : public ::testing::Test {
protected:
    void SetUp() override { folder = tovaline_test::MakeTempFolder("hjfileio_ops"); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(FileOperations, TwoHandlesShareOneFileWithTheirOwnPositions)
{
    const auto path = Wide(folder / "clip.mxf");
    HJFileIO::CreateOptions options;
    HJFileIO::Handle a = HJFileIO::Create(path.c_str(), HJFileIO::kAccessCreate, HJFileIO::kCreationCreate, options);
    ASSERT_NE(a, HJFileIO::InvalidHandle());
    options.flags[2] = options.flags[3] = 1;
    options.flagsWord = HJFileIO::kFlagNoBuffering | HJFileIO::kFlagSequentialScan | 0x80;
    HJFileIO::Handle b = HJFileIO::Create(path.c_str(), HJFileIO::kAccessReadWrite, HJFileIO::kCreationOpen, options);
    ASSERT_NE(b, HJFileIO::InvalidHandle());
    DWORD moved = 0;
    ASSERT_TRUE(HJFileIO::Write(a, "header", 6, &moved));
    EXPECT_EQ(moved, 6u);
    EXPECT_EQ(HJFileIO::SetCurrentPosition(b, 10), 0);
    ASSERT_TRUE(HJFileIO::Write(b, "essence", 7, &moved));
    EXPECT_EQ(HJFileIO::Seek(a, 0, HJFileIO::kSeekEnd), 17);
    EXPECT_EQ(HJFileIO::Seek(a, 2, HJFileIO::kSeekBegin), 2);
    char bytes[32] = {};
    ASSERT_TRUE(HJFileIO::Read(a, bytes, sizeof bytes, &moved));
    EXPECT_EQ(moved, 15u); // fewer bytes at the end of the file is not a failure
    EXPECT_EQ(std::string(bytes, 4), "ader");
    EXPECT_EQ(std::string(bytes + 8, 7), "essence");
    EXPECT_EQ(HJFileIO::Seek(a, 12, HJFileIO::kSeekBegin), 12);
    EXPECT_TRUE(HJFileIO::SetEndOfFile(a));
    EXPECT_TRUE(HJFileIO::Close(b));
    EXPECT_TRUE(HJFileIO::Close(a));
    EXPECT_EQ(std::filesystem::file_size(folder / "clip.mxf"), 12u);
}

// The storage opens a file it makes a second time by its path, for its unbuffered writes: that
// handle meets the very file the first made, never the earlier file its name holds until the
// commit. A name that held no file holds none until the maker's close, and a file another laid
// under it meanwhile is never written: the close gives the name the file made, as a file found
// under it at the make would be replaced.
TEST_F(FileOperations, ASecondOpenOfAMadeFileMeetsThatFileWhateverItsNameHolds)
{
    const std::string earlierBytes = "EARLIER-FILE-OF-MORE-BYTES";
    const std::string laidBytes = "LAID";
    const struct {
        const char* what;
        bool earlier; // a file of the user's own is under the name before the make
        bool laid;    // another file is laid under the missing name after the make
    } rows[] = {{"over an earlier file", true, false},
                {"under a missing name", false, false},
                {"a file laid under the missing name after the make", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::filesystem::path named = folder / (std::string(row.earlier ? "earlier" : row.laid ? "laid" : "new") + ".mxf");
        auto contents = [](const std::filesystem::path& file) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        if (row.earlier)
            std::ofstream(named, std::ios::binary) << earlierBytes;
        std::ifstream earlier(named, std::ios::binary);
        const auto path = Wide(named);
        HJFileIO::Handle a = HJFileIO::Create(path.c_str(), HJFileIO::kAccessCreate, HJFileIO::kCreationCreate);
        ASSERT_NE(a, HJFileIO::InvalidHandle());
        if (!row.earlier) {
            EXPECT_FALSE(std::filesystem::exists(named));
        }
        if (row.laid)
            std::ofstream(named, std::ios::binary) << laidBytes;
        HJFileIO::Handle b = HJFileIO::Create(path.c_str(), HJFileIO::kAccessReadWrite, HJFileIO::kCreationOpen);
        ASSERT_NE(b, HJFileIO::InvalidHandle());
        DWORD moved = 0;
        EXPECT_TRUE(HJFileIO::Write(a, "header", 6, &moved));
        EXPECT_EQ(HJFileIO::SetCurrentPosition(b, 10), 0);
        EXPECT_TRUE(HJFileIO::Write(b, "essence", 7, &moved));
        EXPECT_TRUE(HJFileIO::Close(b));
        if (!row.earlier && !row.laid) {
            EXPECT_FALSE(std::filesystem::exists(named)); // half written: still no file under the name
        }
        std::ifstream laid(named, std::ios::binary);
        EXPECT_TRUE(HJFileIO::Close(a));
        const std::string made = std::string("header") + std::string(4, '\0') + "essence";
        EXPECT_EQ(contents(named), made);
        if (row.laid) {
            // The laid file, read through what was opened on it before the close.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(laid), {}), laidBytes);
        }
        if (row.earlier) {
            // The earlier file, read through what was opened on it before the make.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), earlierBytes);
        }
        std::filesystem::remove(named);
        EXPECT_TRUE(std::filesystem::is_empty(folder)); // no partial file left beside it
    }
}

TEST_F(FileOperations, FailuresLeaveTheLastError)
{
    const auto missing = Wide(folder / "missing.mxf");
    EXPECT_EQ(HJFileIO::Create(missing.c_str(), HJFileIO::kAccessRead, HJFileIO::kCreationOpen),
              HJFileIO::InvalidHandle());
    EXPECT_GT(HJFileIO::GetLastError(), 0);
    // Creating needs write access.
    EXPECT_EQ(HJFileIO::Create(missing.c_str(), HJFileIO::kAccessRead, HJFileIO::kCreationCreate),
              HJFileIO::InvalidHandle());
    EXPECT_FALSE(HJFileIO::DoesFileExist(missing.c_str()));

    const auto path = Wide(folder / "clip.mxf");
    HJFileIO::Handle a = HJFileIO::Create(path.c_str(), HJFileIO::kAccessCreate, HJFileIO::kCreationCreate);
    ASSERT_NE(a, HJFileIO::InvalidHandle());
    EXPECT_EQ(HJFileIO::GetLastError(), 0);
    EXPECT_EQ(HJFileIO::Seek(a, -5, HJFileIO::kSeekBegin), HJFileIO::kSeekFailed);
    EXPECT_GT(HJFileIO::GetLastError(), 0);
    EXPECT_GT(HJFileIO::SetCurrentPosition(a, -1), 0);
    EXPECT_TRUE(HJFileIO::Close(a));
}

TEST_F(FileOperations, DeleteOnCloseByByteOrByFlagsWord)
{
    struct Case {
        BYTE byte0;
        BYTE byte2;
        DWORD word;
        bool removed;
    };
    for (const Case& c : {Case{1, 0, 0, true}, Case{0, 1, HJFileIO::kFlagDeleteOnClose, true},
                          Case{0, 0, HJFileIO::kFlagDeleteOnClose, false}}) {
        const auto path = Wide(folder / "temporary.mxf");
        HJFileIO::CreateOptions options;
        options.flags[0] = c.byte0;
        options.flags[2] = c.byte2;
        options.flagsWord = c.word;
        HJFileIO::Handle a =
            HJFileIO::Create(path.c_str(), HJFileIO::kAccessCreate, HJFileIO::kCreationCreate, options);
        ASSERT_NE(a, HJFileIO::InvalidHandle());
        // A file that goes with its handle is made under its name; any other takes it at the close.
        EXPECT_EQ(HJFileIO::DoesFileExist(path.c_str()), c.removed);
        HJFileIO::Close(a);
        EXPECT_EQ(!HJFileIO::DoesFileExist(path.c_str()), c.removed) << int(c.byte0) << int(c.byte2);
        std::filesystem::remove(folder / "temporary.mxf");
    }
}

} // namespace
