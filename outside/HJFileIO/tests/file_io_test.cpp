#include <HJFileIO/HJFileIO.h>

#include <gtest/gtest.h>
#include <tovaline_testing/temp_folder.h>

#include <fstream>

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
