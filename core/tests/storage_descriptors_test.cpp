/*
 * Checks the SysConfig stream of a document as it is saved, loaded and compared with the machine,
 * then storage lookups with no HAL present, then descriptor copies and volume ids. The fixture
 * gives each test an empty document in memory. It also empties the active HAL key cache before and
 * after, because what one test looked up would otherwise decide what the next one gets. The tests
 * of copies and volume ids need none of this and run without the fixture.
 */
#include "stream_test_support.h"
#include "test_support.h"

#include <corbel/hal.h>
#include <corbel/storage_descriptors.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <gtest/gtest.h>

#include <cwchar>

namespace {

class StorageDescriptors : public corbel_test::RegistryTest {
protected:
    void SetUp() override
    {
        corbel_test::RegistryTest::SetUp();
        WriteInstallRecord();
        KQHWEmptyActiveHalKeyCache();
        platform::ComPtr<ILockBytes> bytes;
        ASSERT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put()), S_OK);
        // The document keeps its own reference to the lock bytes, so the local pointer may go.
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0,
                                               document.put()),
                  S_OK);
    }
    void TearDown() override
    {
        // The document is let go while the base fixture is still set up.
        document = nullptr;
        KQHWEmptyActiveHalKeyCache();
        corbel_test::RegistryTest::TearDown();
    }

    platform::ComPtr<IStorage> document;
};

TEST_F(StorageDescriptors, SysConfigWithoutHalsStoresTwoAbsentKinds)
{
    ASSERT_EQ(KQSaveSysConfigInfo(document.get(), TRUE, TRUE), S_OK);
    platform::ComPtr<IStream> stream;
    ASSERT_EQ(KQGetStreamForRead(document.get(), L"SysConfig", stream.put()), S_OK);
    // "CSYS", "1010", two bytes follow the header: video absent, audio absent.
    EXPECT_EQ(corbel_test::StreamBytes(stream.get()), corbel_test::Hex("43535953 31303130 02000000 00 00"));
    tagKQHwInfo* video = nullptr;
    tagKQHwInfo* audio = nullptr;
    ASSERT_EQ(KQLoadSysConfigInfo(document.get(), &video, &audio), S_OK);
    ASSERT_NE(audio, nullptr);
    // An absent HAL still gives a record, with a zero class id and an empty name, so callers must
    // look at the id and not at the pointer.
    EXPECT_EQ(audio->clsidHal, GUID{});
    EXPECT_EQ(audio->szName[0], L'\0');
    // The caller frees both records; CoTaskMemFree accepts null.
    CoTaskMemFree(video);
    CoTaskMemFree(audio);
}

TEST_F(StorageDescriptors, StoredRecordsLoadAndLongNamesAreCut)
{
    platform::ComPtr<IStream> stream;
    ASSERT_EQ(KQGetStreamForWrite(document.get(), L"SysConfig", stream.put()), S_OK);
    {
        CKQStreamHelper s(stream.get());
        // Written by hand to get a record with a HAL present. As a little-endian number the
        // version gives the bytes 31 30 31 30, the same "1010" that saving writes.
        s.ChunkWriteOpen("CSYS", 0x30313031);
        // A presence flag opens each kind and its fields follow in a fixed order. Video is present
        // here; the FALSE after the name says that audio is absent.
        s.PutBool(TRUE);
        s.PutUInt32(1);
        s.PutUInt32(2);
        s.PutGUID(GUID{0xABCDEF01, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
        s.PutUInt32(3);
        s.PutUInt32(4);
        s.PutUInt32(5);
        const std::wstring longName(70, L'n');
        s.PutUnicodeString(longName.c_str(), -1);
        s.PutBool(FALSE);
        ASSERT_EQ(s.ChunkWriteClose(), S_OK);
    }
    // Releases the stream before the load opens it by name.
    stream = nullptr;
    tagKQHwInfo* video = nullptr;
    ASSERT_EQ(KQLoadSysConfigInfo(document.get(), &video, nullptr), S_OK);
    EXPECT_EQ(video->dwValue5, 5u);
    // The 70 characters are cut to 63, and a terminator follows.
    EXPECT_EQ(std::wcslen(video->szName), 63u);
    CoTaskMemFree(video);

    // No video HAL here: the stored video HAL cannot be compared and is no match.
    BOOL videoMatches = TRUE, audioMatches = FALSE;
    EXPECT_TRUE(FAILED(KQTestSysConfigInfo(document.get(), &videoMatches, &audioMatches)));
    EXPECT_FALSE(videoMatches);
    EXPECT_TRUE(audioMatches);
}

TEST_F(StorageDescriptors, TestWithoutAStreamCannotTell)
{
    BOOL video = TRUE, audio = TRUE;
    EXPECT_EQ(KQTestSysConfigInfo(document.get(), &video, &audio), S_FALSE);
    EXPECT_FALSE(video);
    EXPECT_FALSE(audio);
    EXPECT_EQ(KQTestSysConfigInfo(nullptr, &video, &audio), E_POINTER);
    // An address that is never read; it only shows that a failed load sets the pointer to null.
    tagKQHwInfo* record = reinterpret_cast<tagKQHwInfo*>(1);
    EXPECT_TRUE(FAILED(KQLoadSysConfigInfo(document.get(), &record, nullptr)));
    EXPECT_EQ(record, nullptr);
}

TEST_F(StorageDescriptors, WithoutAHalPathLookupsAndDefaultsAnswerAtOnce)
{
    // Before any video HAL was looked up, path lookups answer the module's own code.
    tagKQHalStorageDesc d{};
    EXPECT_EQ(KQGetStorageDescFromPath(1, L"/media/clip.mov", &d), KQHW_E_NO_VIDEO_HAL);
    wchar_t root[64];
    EXPECT_EQ(KQGetStoragePathFromFullPath(L"/media/clip.mov", 64, root), KQHW_E_NO_VIDEO_HAL);
    // This call looks for the video HAL. From here on the same path lookup answers E_NOINTERFACE
    // instead of KQHW_E_NO_VIDEO_HAL, so the order of these lines matters.
    EXPECT_EQ(KQGetDefaultStorageId(1, TRUE), 1u);
    EXPECT_EQ(KQGetStorageDescFromPath(1, L"/media/clip.mov", &d), E_NOINTERFACE);
    ULONG count = 9;
    tagKQHalStorageDesc* list = nullptr;
    EXPECT_TRUE(FAILED(KQGetActiveHalStorageLocations(1, &count, &list)));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(KQHWCanStoreOnVideoStorage(&d, nullptr, FALSE));
}

TEST(StorageDescriptorCopies, CloneDuplicatesEveryTextAndDeallocationNullsThem)
{
    tagKQHalStorageDesc d{};
    d.dwStorageId = 3;
    // The texts must come from the task allocator, since KQDeallocateHalStorageDesc frees them.
    d.pszRootPath = static_cast<wchar_t*>(CoTaskMemAlloc(16 * sizeof(wchar_t)));
    std::wcscpy(d.pszRootPath, L"/media/a");
    tagKQHalStorageDesc copy{};
    EXPECT_EQ(KQCloneStorageDesc(&d, &copy), S_OK);
    // The clone has its own buffer, so both descriptors can be deallocated. A null text stays
    // null.
    EXPECT_NE(copy.pszRootPath, d.pszRootPath);
    EXPECT_STREQ(copy.pszRootPath, L"/media/a");
    EXPECT_EQ(copy.pszText1, nullptr);
    EXPECT_EQ(copy.dwStorageId, 3u);
    KQDeallocateHalStorageDesc(&d);
    KQDeallocateHalStorageDesc(&copy);
    EXPECT_EQ(copy.pszRootPath, nullptr);
    KQDeallocateHalStorageDesc(nullptr);
}

TEST(StorageDescriptorCopies, ShareVolumeIdIsTheSumOfItsRootCharacters)
{
    DWORD id = 0;
    // Only the root, up to the backslash after "share", goes into the sum; the folders and the
    // file name do not.
    ASSERT_EQ(KQHWGetDiskVolumeIdFromPath(L"\\\\server\\share\\clips\\a.mov", &id), S_OK);
    DWORD sum = 0;
    for (wchar_t c : std::wstring(L"\\\\server\\share\\"))
        sum += c;
    EXPECT_EQ(id, sum);
    DWORD local = 0;
    ASSERT_EQ(KQHWGetDiskVolumeIdFromPath(L"/tmp/does/not/exist.mov", &local), S_OK);
    DWORD again = 0;
    KQHWGetDiskVolumeIdFromPath(L"/tmp", &again);
    EXPECT_EQ(local, again); // the nearest existing folder decides the volume
    EXPECT_EQ(KQHWGetDiskVolumeIdFromPath(nullptr, &id), E_POINTER);
}

} // namespace
