/*
 * Exercises how HALs are registered, selected and created, using registry entries that each test
 * writes itself. Registration returns an open key that the test has to close, and the KQHW calls
 * then answer from those entries. Part of that answer is kept in memory between calls, so the
 * fixture empties the cache before and after each test. The registered classes cannot be created,
 * so the tests cover selection, limits and error results rather than a working HAL.
 */
#include "test_support.h"
#include "this_module.h"

#include <corbel/hal.h>
#include <corbel/running_mode.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Classes no module serves: their creation always fails.
constexpr GUID kHalA = {0x1A1A0001, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
// A second id lets a test tell which of two registered HALs was picked.
constexpr GUID kHalB = {0x1A1A0002, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};

class Hal : public corbel_test::RegistryTest {
protected:
    void SetUp() override
    {
        // The base goes first because the install record is written on top of what it sets up. The
        // cache is emptied so that no answer from an earlier test survives.
        corbel_test::RegistryTest::SetUp();
        WriteInstallRecord();
        KQHWEmptyActiveHalKeyCache();
    }
    void TearDown() override
    {
        // The mode is reset here rather than in the server mode test, so it is restored even when
        // an ASSERT ends that test early.
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        KQHWEmptyActiveHalKeyCache();
        corbel_test::RegistryTest::TearDown();
    }

    static void Close(HKEY key)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then continues.
        ASSERT_NE(key, nullptr);
        RegCloseKey(key);
    }

    static DWORD ActiveValue(HKEY key)
    {
        // The 99 stays in place when the value is missing, so an absent entry cannot pass for 0.
        DWORD type = 0, value = 99, size = sizeof value;
        RegQueryValueExW(key, L"Active", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        return value;
    }
};

TEST_F(Hal, WithoutAVideoHalEveryQueryAnswersAtOnce)
{
    platform::ComPtr<IKQHwVideoControl> control;
    EXPECT_EQ(KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(control);
    // The outputs start with values other than the expected ones, so the checks prove that a
    // failing call still clears them.
    BOOL capturing = TRUE;
    EXPECT_EQ(KQHWIsHalInCaptureMode(&capturing, nullptr), E_NOINTERFACE);
    EXPECT_FALSE(capturing);
    wchar_t name[64] = L"x";
    EXPECT_EQ(KQHWGetActiveHALName(1, 64, name), E_NOINTERFACE);
    EXPECT_STREQ(name, L"");
    EXPECT_EQ(KQHWGetActiveHALName(3, 64, name), E_UNEXPECTED);
    DWORD rate = 1;
    EXPECT_TRUE(FAILED(KQHWGetHwAudioHighestSupportedSampleRate(&rate)));
    EXPECT_EQ(rate, 0u);
    DWORD flags = 1;
    EXPECT_TRUE(FAILED(KQHWGetRTFXSupport(&flags)));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(KQHWGetHwVideoControl(IID_IKQHwVideoControl, nullptr), E_POINTER);
    // The pointer is only a marker and is not dereferenced. Having no active vendor is a success
    // with a null name, not an error.
    wchar_t* vendor = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(KQGetActiveHalVendorName(1, KEY_READ, &vendor), S_OK);
    EXPECT_EQ(vendor, nullptr);
}

TEST_F(Hal, ReRegistrationKeepsTheUsersActiveChoice)
{
    Close(KQRegisterVideoHAL(L"Vendor A", &kHalA, corbel::ThisModule(), 0));
    // The last argument is the initial active state only: the entry was first written with 0, and
    // registering again with 1 leaves it at 0.
    HKEY again = KQRegisterVideoHAL(L"Vendor A", &kHalA, corbel::ThisModule(), 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ActiveValue(again), 0u);
    RegCloseKey(again);
    EXPECT_EQ(KQRegisterVideoHAL(nullptr, &kHalA, corbel::ThisModule(), 1), nullptr);
    EXPECT_EQ(KQRegisterVideoHAL(L"Vendor A", nullptr, corbel::ThisModule(), 1), nullptr);

    HKEY key = nullptr;
    EXPECT_EQ(KQOpenHALRegKey(1, L"Vendor A", KEY_READ, &key), S_OK);
    Close(key);
    EXPECT_EQ(KQUnregisterVideoHAL(L"Vendor A", &kHalA, corbel::ThisModule()), S_OK);
    EXPECT_TRUE(FAILED(KQOpenHALRegKey(1, L"Vendor A", KEY_READ, &key)));
    // A missing name and a missing class give different codes here, while registration answers
    // both with a null key.
    EXPECT_EQ(KQUnregisterVideoHAL(nullptr, &kHalA, corbel::ThisModule()), E_POINTER);
    EXPECT_EQ(KQUnregisterVideoHAL(L"Vendor A", nullptr, corbel::ThisModule()), E_INVALIDARG);
}

TEST_F(Hal, ActiveVendorAndExternalDeviceConfig)
{
    Close(KQRegisterAudioHAL(L"Quiet", &kHalA, corbel::ThisModule(), 0));
    Close(KQRegisterAudioHAL(L"Loud", &kHalB, corbel::ThisModule(), 1));
    wchar_t* vendor = nullptr;
    // KEY_QUERY_VALUE alone is refused; the call wants the wider KEY_READ.
    EXPECT_EQ(KQGetActiveHalVendorName(2, KEY_QUERY_VALUE, &vendor), E_INVALIDARG);
    ASSERT_EQ(KQGetActiveHalVendorName(2, KEY_READ, &vendor), S_OK);
    ASSERT_NE(vendor, nullptr);
    EXPECT_STREQ(vendor, L"Loud");
    // The name is allocated for the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(vendor);
    EXPECT_EQ(KQGetActiveHalVendorName(5, KEY_READ, &vendor), E_FAIL);

    HKEY device = KQRegisterExternalDeviceHAL(L"Deck", &kHalA, corbel::ThisModule(), 1);
    ASSERT_NE(device, nullptr);
    HKEY config = nullptr;
    // RegOpenKeyExW opens only existing keys, so this also shows that registration created the
    // Config subkey.
    ASSERT_EQ(RegOpenKeyExW(device, L"Config", 0, KEY_SET_VALUE, &config), ERROR_SUCCESS);
    const DWORD preroll = 5;
    RegSetValueExW(config, L"Preroll", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&preroll), sizeof preroll);
    RegCloseKey(config);
    RegCloseKey(device);
    DWORD value = 0;
    EXPECT_EQ(KQReadExternalDeviceConfig(L"Deck", L"Preroll", &value), S_OK);
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(FAILED(KQReadExternalDeviceConfig(L"Deck", L"Missing", &value)));
}

TEST_F(Hal, SettingTheActiveStateChangesOnlyTheMemoryAnswer)
{
    Close(KQRegisterLowerVideoHAL(L"First", &kHalA, corbel::ThisModule(), 1));
    Close(KQRegisterLowerVideoHAL(L"Second", &kHalB, corbel::ThisModule(), 0));
    // The name is matched without regard to case, so SECOND finds Second.
    EXPECT_EQ(KQHWSetHalActiveState(1, L"SECOND", 0), S_OK);
    EXPECT_EQ(KQHWSetHalActiveState(1, L"Nobody", 0), E_INVALIDARG);
    EXPECT_EQ(KQHWSetHalActiveState(3, L"Second", 0), E_INVALIDARG);
    GUID clsids[6] = {};
    // The count goes in as the capacity of the array and comes back as the number of ids written.
    ULONG count = 6;
    ASSERT_EQ(KQHWGetLowerVideoHALCLSIDs(clsids, &count), S_OK);
    ASSERT_EQ(count, 1u); // the cache was filled without reading the registry's choice
    EXPECT_EQ(clsids[0], kHalB);
    HKEY key = nullptr;
    // With kind 0 the name is a whole path below the root, whereas kind 1 above took just the
    // vendor name.
    ASSERT_EQ(KQOpenHALRegKey(0, L"Hardware\\Lower Video\\Second", KEY_READ, &key), S_OK);
    EXPECT_EQ(ActiveValue(key), 0u);
    RegCloseKey(key);
}

TEST_F(Hal, AtMostSixActiveKeysAndExtrasAreClosed)
{
    for (int i = 0; i < 8; ++i)
        Close(KQRegisterLowerAudioHAL((L"Hal " + std::to_wstring(i)).c_str(), &kHalA, corbel::ThisModule(), 1));
    // There is room for eight and eight are registered as active, so the 6 below is the limit of
    // the call and not of the array.
    HKEY keys[8] = {};
    ULONG count = 8;
    ASSERT_EQ(KQHWGetActiveHalsKeys(L"Hardware\\Audio\\QB Audio Hal\\Hardware", keys, &count, FALSE), S_OK);
    EXPECT_EQ(count, 6u);
    for (ULONG i = 0; i < count; ++i)
        RegCloseKey(keys[i]);
    count = 2;
    ASSERT_EQ(KQHWGetActiveHalsKeys(L"Hardware\\Audio\\QB Audio Hal\\Hardware", keys, &count, FALSE), S_OK);
    EXPECT_EQ(count, 2u);
    RegCloseKey(keys[0]);
    RegCloseKey(keys[1]);
    count = 2;
    EXPECT_EQ(KQHWGetActiveHalsKeys(L"Hardware\\UIDevice", keys, &count, FALSE),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(Hal, ServerModeUsesTheSoftwareLowerHal)
{
    Close(KQRegisterLowerVideoHAL(L"SW", &kHalA, corbel::ThisModule(), 0));
    HKEY key = nullptr;
    // 259 is positive, so SUCCEEDED() would accept it although no key was found; compare with S_OK
    // instead.
    EXPECT_EQ(KQHWGetActiveHalKey(L"Hardware\\Lower Video", &key), 259); // not active
    KQSetRunningMode(KQRUNMODE_SERVER);
    // The entry is still inactive; the server mode alone makes the call return the key registered
    // as SW.
    ASSERT_EQ(KQHWGetActiveHalKey(L"Hardware\\Lower Video", &key), S_OK);
    RegCloseKey(key);
}

TEST_F(Hal, AFailedVideoHalCreationCanBeRetried)
{
    Close(KQRegisterVideoHAL(L"Broken", &kHalA, corbel::ThisModule(), 1));
    platform::ComPtr<IKQHwVideoControl> control;
    EXPECT_TRUE(FAILED(KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void())));
    EXPECT_FALSE(KQHWIsVideoHALInstantiated());
    // The registry is read again on the next call, which sees the HAL gone.
    EXPECT_EQ(KQUnregisterVideoHAL(L"Broken", &kHalA, corbel::ThisModule()), S_OK);
    KQHWEmptyActiveHalKeyCache();
    EXPECT_EQ(KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void()), E_NOINTERFACE);
    // This is true although control is empty: finding no HAL counts as a settled answer, while the
    // failed creation above did not.
    EXPECT_TRUE(KQHWIsVideoHALInstantiated());
}

TEST_F(Hal, BitmapPathsByKind)
{
    wchar_t path[1024];
    ASSERT_EQ(KQGetHalBitmapFilePath(6, 64, path, 1024), S_OK);
    const std::wstring text = path;
    // The ending is 25 characters long, 13 for the folder and 12 for the file, each with its
    // slash. Only the tail is compared, since the front depends on the installation.
    EXPECT_EQ(text.substr(text.size() - 25), L"/VideoBitmaps/novidin.bmp");
    EXPECT_EQ(KQGetHalBitmapFilePath(7, 64, path, 1024), E_INVALIDARG);
    EXPECT_EQ(KQGetHalBitmapFilePath(0, 64, path, 0), E_INVALIDARG);
    // A buffer that is too small is refused rather than given a shortened path.
    EXPECT_EQ(KQGetHalBitmapFilePath(0, 64, path, 5), E_INVALIDARG);
    EXPECT_EQ(KQGetHalBitmapFilePath(0, 64, nullptr, 5), E_POINTER);
}

} // namespace
