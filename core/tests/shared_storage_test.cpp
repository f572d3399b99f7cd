/*
 * Checks how paths are matched to shared drives and network shares, using a mount table that the
 * fixture writes to a temporary folder and hands to the platform layer. Drive answers are cached
 * by root, so the fixture resets the cache around each test, and one test rewrites the table to
 * tell cached answers from fresh ones. The remaining tests cover path sharing, the access and
 * version queries, and a library loader that counts its loads.
 */
#include "corbel_test_support.h"

#include <corbel/shared_storage.h>

#include <platform/mount_table.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace corbel_test;

namespace {

// A mount table of the test's own, which the test may rewrite.
class SharedStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops answers left over from an earlier test, which would otherwise hide this test's
        // table.
        corbel::ResetSharedDriveCache();
        writeTable("vornfs", "vornfos");
        platform::SetMountTableFile(m_folder.native() + "/mountinfo");
    }
    void TearDown() override
    {
        platform::SetMountTableFile({});
        // Answers drawn from the test's table must not reach tests that run later in the same
        // process.
        corbel::ResetSharedDriveCache();
    }
    void writeTable(const char* orlumType, const char* tessraType)
    {
        // Opening the file empties it, so a second call replaces the table, and the temporary
        // stream has closed it when the statement ends. The file system type follows the lone
        // dash. The number of optional fields before the dash varies, none for orlum and one for
        // tessra, so the type has no fixed column.
        std::ofstream(m_folder.native() + "/mountinfo")
            << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            << "30 22 0:40 / /mnt/orlum rw - " << orlumType << " orlum0 rw\n"
            << "31 22 0:41 / /mnt/tessra rw shared:7 - " << tessraType << " tessra0 rw\n"
            << "32 22 0:42 / /mnt/reels rw - cifs //filer/reels rw\n";
    }

    TempFolder m_folder;
};

TEST_F(SharedStorage, DriveKindsComeFromTheFileSystemOfTheMount)
{
    // The type decides: vornfs makes an orlum drive and vornfos a tessra drive, while the cifs
    // mount is neither. A backslash is an ordinary character in a name here, not a separator.
    struct Case {
        const wchar_t* path;
        BOOL orlum;
        BOOL tessra;
    } cases[] = {
        {L"/mnt/orlum/Card\\A001/a.mxf", TRUE, FALSE},
        {L"\\mnt\\orlum\\a.mxf", FALSE, FALSE}, // one name, below no mount
        {L"/mnt/tessra/b.mxf", FALSE, TRUE},
        {L"/mnt/reels/c.mxf", FALSE, FALSE},
        {L"/home/user/d.mxf", FALSE, FALSE},
        {L"/", FALSE, FALSE},
        {L"x", FALSE, FALSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KQIsOrlumDrive(c.path), c.orlum) << c.path;
        EXPECT_EQ(KQIsTessraDrive(c.path), c.tessra) << c.path;
        EXPECT_EQ(KQIsSharedDrive(c.path), c.orlum || c.tessra) << c.path;
    }
    EXPECT_FALSE(KQIsOrlumDrive(nullptr));
}

TEST_F(SharedStorage, ARootIsAnsweredFromTheCacheUntilAHundredOthersPushItOut)
{
    EXPECT_TRUE(KQIsOrlumDrive(L"/mnt/orlum/a.mxf"));
    // The table now denies that this is an orlum drive, so a TRUE below can come only from the
    // cache.
    writeTable("ext4", "ext4");
    EXPECT_TRUE(KQIsOrlumDrive(L"/mnt/orlum/b.mxf")) << "the second query of the root reads the cache";
    // Each path has a folder of its own, f0 to f99, and so takes a separate cache entry.
    for (int i = 0; i < 100; ++i)
        KQIsOrlumDrive((L"/home/user/f" + std::to_wstring(i) + L"/a.mxf").c_str());
    EXPECT_FALSE(KQIsOrlumDrive(L"/mnt/orlum/c.mxf")) << "after 100 other roots the first is asked anew";
}

TEST_F(SharedStorage, MountedSharesAnswerWithTheSizeProtocol)
{
    const std::wstring share = L"//filer/reels";
    LONG size = 0;
    ASSERT_EQ(KQIsRemoteShareMounted(L"/mnt/reels/day1/a.mxf", nullptr, &size), S_OK);
    // "//filer/reels" has 13 characters, so 14 are needed with the terminator.
    EXPECT_EQ(size, static_cast<LONG>(share.size()) + 1);
    wchar_t buffer[64];
    // One short of what is needed. The call still returns S_OK, so a caller has to compare the
    // size to learn whether the buffer was filled.
    size = static_cast<LONG>(share.size());
    ASSERT_EQ(KQIsRemoteShareMounted(L"//filer/reels/day1", buffer, &size), S_OK);
    EXPECT_EQ(size, static_cast<LONG>(share.size()) + 1) << "too small: the needed size, nothing copied";
    size = 64;
    ASSERT_EQ(KQIsRemoteShareMounted(L"/mnt/reels/day1/a.mxf", buffer, &size), S_OK);
    EXPECT_EQ(std::wstring(buffer), share);
    // After a copy the size is the length without the terminator, 13, and not the 14 reported when
    // asking for the size.
    EXPECT_EQ(size, static_cast<LONG>(share.size()));
    EXPECT_EQ(KQIsRemoteShareMounted(L"/mnt/orlum/a.mxf", buffer, &size), S_FALSE);
    // A buffer with size 0 is an error, whereas a null buffer with size 0 above was a valid
    // question about the size.
    size = 0;
    EXPECT_EQ(KQIsRemoteShareMounted(L"/mnt/reels/a", buffer, &size), E_INVALIDARG);
    EXPECT_EQ(KQIsRemoteShareMounted(nullptr, buffer, &size), E_INVALIDARG);
}

TEST_F(SharedStorage, SharingAndTheAccessLibraryAreNotAvailable)
{
    wchar_t name[32] = L"media";
    EXPECT_EQ(KQSharePath(L"/", 0, L"", name, 32), HRESULT_FROM_WIN32(ERROR_INVALID_DRIVE));
    EXPECT_EQ(KQSharePath(L"C:\\", 0, L"", name, 32), HRESULT_FROM_WIN32(ERROR_INVALID_DRIVE));
    // An existing folder gets past the path check that the two roots fail and is then refused as
    // unsupported. The name buffer stays unchanged.
    EXPECT_EQ(KQSharePath(m_folder.path().c_str(), 0, L"", name, 32), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_STREQ(name, L"media");
    // A non-null dummy, so that the reset to null can be seen. It is not dereferenced here.
    VornSharedStorageAccessDLL* access = reinterpret_cast<VornSharedStorageAccessDLL*>(1);
    EXPECT_EQ(KQGetVornSharedStorageAccess(&access), E_NOINTERFACE);
    EXPECT_EQ(access, nullptr);
    EXPECT_EQ(KQGetVornSharedStorageAccess(nullptr), E_INVALIDARG);
    ULONG major = 9, minor = 9, build = 9;
    // The first call reports the missing library and a repeated call returns S_OK, so the first
    // result is kept for the check at the end. The numbers are set to 0 even on that failure.
    const HRESULT first = KQOrlumGetVersion(&major, &minor, &build);
    EXPECT_EQ(major + minor + build, 0u);
    EXPECT_EQ(KQOrlumGetVersion(&major, &minor, &build), S_OK);
    EXPECT_EQ(first, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << "the notification library is not installed";
}

TEST(LibraryLoader, LoadedTwiceAndUnloadedOnceStaysLoaded)
{
    PDLL library;
    EXPECT_TRUE(library.SetName("libtovaline_platform.so"));
    EXPECT_TRUE(library.Load(FALSE));
    // Loads are counted: two loads need two unloads, and the library stays loaded after the first.
    EXPECT_TRUE(library.Load(FALSE));
    EXPECT_FALSE(library.SetName("other")) << "no new name while loaded";
    library.Unload();
    EXPECT_TRUE(library.IsLoaded());
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    library.Unload(); // nothing at a count of 0
    PDLL missing("no_such_library_here.so");
    // Load(TRUE) prints its failure to standard output, so capturing has to begin before the call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.Load(TRUE));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not load DLL no_such_library_here.so\n");
}

} // namespace
