#include <tovaline_testing/content_stand_in.h>
#include "test_support.h"
#include "this_module.h"

#include <corbel/running_mode.h>
#include <oskel/oskel.h>

#include <cmath>
#include <cwchar>
#include <thread>

namespace {

using tovaline_test::ContentFixture;
using tovaline_test::StandInContent;

TEST(ContentWithout, EveryReadAnswersEFailWithTheDefaults)
{
    KQContentSetContent(nullptr);
    double x = 0, y = 0;
    EXPECT_EQ(KQContentGetFrameWorldSize(&x, &y), E_FAIL);
    EXPECT_EQ(x, 720.0);
    EXPECT_EQ(y, 540.0);
    EXPECT_EQ(KQContentGetFrameUserSize(&x, &y), E_FAIL);
    EXPECT_EQ(y, 486.0);
    tagKQTIMEFORMAT rate;
    EXPECT_EQ(KQContentGetFrameRate(&rate), E_FAIL);
    EXPECT_EQ(rate, 9);
    LONG dominance = -1;
    EXPECT_EQ(KQContentGetFieldDominance(&dominance), E_FAIL);
    EXPECT_EQ(dominance, 2);
    IKQContent* content = reinterpret_cast<IKQContent*>(1);
    EXPECT_EQ(KQContentGetContent(&content), E_FAIL);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(KQContentDestroyContent(), E_FAIL);
    EXPECT_EQ(KQContentGetFrameRate(nullptr), E_POINTER);
    EXPECT_EQ(KQContentSetCurrentContainer(nullptr), E_INVALIDARG);
}

TEST_F(ContentFixture, TypedReadsGiveTheProjectValues)
{
    double x = 0, y = 0;
    EXPECT_EQ(KQContentGetFrameUserSize(&x, &y), S_OK);
    EXPECT_EQ(x, 1920.0);
    EXPECT_EQ(y, 1080.0);
    tagKQTIMEFORMAT rate;
    EXPECT_EQ(KQContentGetFrameRate(&rate), S_OK);
    EXPECT_EQ(rate, 10);
    double seconds = 0;
    EXPECT_EQ(KQContentGetFrameDurationInSeconds(&seconds), S_OK);
    EXPECT_NEAR(seconds, 1.001 / 30, 1e-12);
    GUID format{}, alpha{};
    EXPECT_EQ(KQContentGetImageFormat(&format, &alpha), S_OK);
    EXPECT_EQ(format, MFIF_CbYCrY709_16);
    EXPECT_EQ(alpha, MFIF_CbYCrY709A_24);
}

TEST_F(ContentFixture, OutOfRangeAndWrongTypesAreRefused)
{
    content->SetLong(L"Project Frame Rate", 34);
    tagKQTIMEFORMAT rate;
    EXPECT_EQ(KQContentGetFrameRate(&rate), E_UNEXPECTED);
    EXPECT_EQ(rate, 9);
    content->SetLong(L"Project Rendering Precision", 3);
    LONG precision = -1;
    EXPECT_EQ(KQContentGetRenderingPrecision(&precision), E_UNEXPECTED);
    EXPECT_EQ(precision, 0);
    content->Set(L"Project Frame World Size (Y)", 0.0);
    double x = 0, y = 0;
    EXPECT_EQ(KQContentGetFrameWorldSize(&x, &y), E_UNEXPECTED);
    EXPECT_EQ(y, 540.0);
    content->SetText(L"Project Field Dominance", L"odd");
    LONG dominance = -1;
    EXPECT_TRUE(FAILED(KQContentGetFieldDominance(&dominance)));
    EXPECT_EQ(dominance, 2);
    content->SetText(L"Image Format (GUID)", L"{not a guid}");
    GUID format{}, alpha{};
    EXPECT_TRUE(FAILED(KQContentGetImageFormat(&format, &alpha)));
    EXPECT_EQ(format, GUID{});
}

TEST_F(ContentFixture, DestroyClosesAndForgetsTheContent)
{
    content->AddRef();
    StandInContent* held = content;
    EXPECT_EQ(KQContentDestroyContent(), S_OK);
    EXPECT_EQ(held->closed, 1);
    IKQContent* now = nullptr;
    EXPECT_EQ(KQContentGetContent(&now), E_FAIL);
    held->Release();
}

TEST_F(ContentFixture, PropertyIdentifiersNameTheObjectAndTheProperty)
{
    const CKQROString id = KQMakeContentPropertyID(content, L"Project Frame Rate");
    EXPECT_TRUE(KQCompareContentPropertyID(content, L"Project Frame Rate", id));
    EXPECT_FALSE(KQCompareContentPropertyID(content, L"Project Field Dominance", id));
    EXPECT_NE(std::wcsstr(id, L"|Project Frame Rate"), nullptr);
}

TEST_F(ContentFixture, WorkerThreadsReadTheContentWhileItIsReplaced)
{
    std::thread reader([] {
        for (int i = 0; i < 2000; ++i) {
            IKQContent* c = nullptr;
            if (SUCCEEDED(KQContentGetContent(&c)))
                c->Release();
        }
    });
    for (int i = 0; i < 200; ++i) {
        auto* fresh = new tovaline_test::StandInContent();
        KQContentSetContent(fresh);
        fresh->Release();
    }
    reader.join();
    SUCCEED(); // the sanitizers judge this test
}

class ImageMemory : public corbel_test::RegistryTest {
protected:
    void SetUp() override
    {
        corbel_test::RegistryTest::SetUp();
        CKQImageMemoryUsage::s_bInitialized = 0;
    }
    void TearDown() override
    {
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        CKQImageMemoryUsage::s_bInitialized = 0;
        corbel_test::RegistryTest::TearDown();
    }
};

TEST_F(ImageMemory, CacheFileIsATemporaryFileMadeUnique)
{
    const std::wstring file = CKQImageMemoryUsage::GetInteractiveCacheFileName();
    EXPECT_EQ(file.rfind(L"KQ_interactive_cache{", file.size()) != std::wstring::npos, true)
        << std::string(file.begin(), file.end());
    EXPECT_EQ(file.find(L"c:\\"), std::wstring::npos);
    EXPECT_EQ(file.substr(file.size() - 5), L"}.tmp");
    EXPECT_GT(CKQImageMemoryUsage::GetImagePoolSize(), 0u);
    EXPECT_EQ(CKQImageMemoryUsage::GetImagePoolSize() % 0x10000, 0u);
}

TEST_F(ImageMemory, RunningModeThreeTurnsTheCacheAndGpuOff)
{
    KQSetRunningMode(static_cast<KQRunningMode>(3));
    EXPECT_EQ(CKQImageMemoryUsage::GetInteractiveCacheDiskSize(), 0u);
    EXPECT_STREQ(CKQImageMemoryUsage::GetInteractiveCacheFileName(), L"");
    EXPECT_EQ(CKQImageMemoryUsage::GetGPUAPI(), 0u);
}

TEST_F(ImageMemory, PoolLimitsAboveTheirCapsAreIgnored)
{
    corbel_test::SetDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorn\\KQ Globals\\PoolLimits", L"Physical", 101);
    const ULONGLONG withDefault = CKQImageMemoryUsage::GetImagePoolSize();
    CKQImageMemoryUsage::s_bInitialized = 0;
    corbel_test::SetDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorn\\KQ Globals\\PoolLimits", L"Physical", 25);
    const ULONGLONG quarter = CKQImageMemoryUsage::GetImagePoolSize();
    EXPECT_NEAR(static_cast<double>(quarter) * 2, static_cast<double>(withDefault), 2.0 * 0x10000);
}

TEST_F(ImageMemory, PoolIsHandedToTheImageLibraryAndTakenBack)
{
    CKQImageMemoryUsage::GetImagePoolSize();
    CKQImageMemoryUsage::s_dwImagePoolSize = 4 << 20; // keep the test's pool small
    ASSERT_TRUE(CKQImageMemoryUsage::InitializeMemoryPools());
    EXPECT_NE(CKQImageMemoryUsage::s_pImagePoolMemory, nullptr);
    EXPECT_FALSE(CKQImageMemoryUsage::IsGPUPossible()); // no GPU here
    {
        platform::ComPtr<IKQImage> image;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 64, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
        EXPECT_GT(qbILGetPoolBytesInUse(), 0u);
    }
    CKQImageMemoryUsage::TerminateMemoryPools();
    EXPECT_EQ(CKQImageMemoryUsage::s_pImagePoolMemory, nullptr);
}

} // namespace

namespace {

class ContentContainers : public corbel_test::RegistryTest {};

TEST_F(ContentContainers, RegistrationAndTheTopContainerMark)
{
    WriteInstallRecord();
    constexpr GUID kBin = {0xC0C0C0C0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    constexpr GUID kSettings = {0x5E775E77, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    HINSTANCE module = corbel::ThisModule();
    ASSERT_EQ(KQRegisterContentContainer(kBin, L"Bin", &kSettings, module), S_OK);
    wchar_t key[1024];
    ASSERT_EQ(KQResourceConstructRegKey(module, L"Containers\\{C0C0C0C0-0001-0002-0304-05060708090A}", key, 1024),
              S_OK);
    EXPECT_EQ(corbel_test::GetString(HKEY_LOCAL_MACHINE, key, L"Container Name"), L"Bin");
    EXPECT_EQ(corbel_test::GetString(HKEY_LOCAL_MACHINE, key, L"Settings Object"),
              L"{5E775E77-0001-0002-0304-05060708090A}");

    CLSID top{};
    EXPECT_FALSE(KQGetTopContentContainer(&top));
    EXPECT_EQ(KQSetTopContentContainer(kBin), S_FALSE); // no key below the application yet
    wchar_t appKey[1024];
    ASSERT_EQ(KQConstructVersionRegKey(L"Containers\\{C0C0C0C0-0001-0002-0304-05060708090A}", appKey, nullptr, 1024),
              S_OK);
    corbel_test::SetString(HKEY_LOCAL_MACHINE, appKey, L"Marker", L"x");
    EXPECT_EQ(KQSetTopContentContainer(kBin), S_OK);
    EXPECT_TRUE(KQGetTopContentContainer(&top));
    EXPECT_EQ(top, kBin);

    EXPECT_EQ(KQUnRegisterContentContainer(kBin, module), S_OK);
    EXPECT_FALSE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, key));
}

} // namespace
