// The contents the cache-manager directory makes per media quality, and its
// following of the application's state.
#include "content_test_support.h"

#include <corbel/content.h>
#include <corbel/notifier.h>
#include <dovrik/cache_manager.h>
#include <dovrik/content.h>
#include <platform/guid.h>
#include <vusk/channels.h>

#include <tovaline_testing/com_doubles.h>

#include <cstring>

using namespace dovrik_test;
using platform::ComPtr;

namespace {

// SetUp writes this id's text into the registry and registers the double under the same id, so the
// two uses have to agree or the directory finds no image quality manager.
const CLSID kFakeQualities = {0x7A7A7A7A, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
const GUID kSmall = {0x51515151, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// The two qualities differ in their world size: kSmall has 640 by 360, while kKeepsWorld answers
// -1 for both sides.
const GUID kKeepsWorld = {0x52525252, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kFormat = {0x0F0F0F0F, 0xA, 0xB, {1, 1, 2, 2, 3, 3, 4, 4}};

// The image quality manager with two qualities.
class FakeQualities final : public tovaline_test::GenericObjectDouble<IVUSKQualityManager, IID_IVUSKQualityManager> {
public:
    STDMETHODIMP StoreQualityDescriptor(const tagVUSKQualityDescriptor*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) override
    {
        // Another media type or id is refused before the count goes up, so lookups counts
        // successful answers and the caller's descriptor stays untouched on a refusal.
        if (type != KQ_MT_IMAGE || (qid != kSmall && qid != kKeepsWorld))
            return E_INVALIDARG;
        ++lookups;
        *quality = tagVUSKQualityDescriptor{};
        quality->type = KQ_MT_IMAGE;
        tagVUSKVideoQualityDescriptor& video = quality->u.video;
        video.samplerate = 25.0;
        video.capturedwidth = 64;
        video.capturedheight = 36;
        // With kSmall the factor from world to user size comes to 64 / 640 = 0.1; a world of -1
        // has to make the directory fall back on the project's 720 by 540.
        video.worldwidth = qid == kSmall ? 640.0 : -1.0;
        video.worldheight = qid == kSmall ? 360.0 : -1.0;
        video.compressiontype = 3;
        video.compressionamount = 2.5;
        video.fielddominance = 2;
        video.imageformat = kFormat;
        return S_OK;
    }
    STDMETHODIMP AreCompatible(GUID, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsBetterThan(GUID, GUID) override { return E_NOTIMPL; }
    std::atomic<int> lookups{0};
};

double Number(IKQContent* content, const wchar_t* name)
{
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(content->GetProperty(name, &v), S_OK) << platform::ToUtf8(name);
    // Whatever numeric type the content keeps a setting in, it is compared as a double. The
    // expectation above records a failed read but lets the test go on.
    VariantChangeType(&v, &v, 0, VT_R8);
    const double value = v.dblVal;
    VariantClear(&v);
    return value;
}

std::wstring Text(IKQContent* content, const wchar_t* name)
{
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(content->GetProperty(name, &v), S_OK);
    // A null BSTR is a legal empty string, and building a std::wstring from a null pointer is
    // undefined, so null and other variant types both become empty text.
    std::wstring text = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : L"";
    VariantClear(&v);
    return text;
}

class CacheDirectory : public ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // Media management finds the image quality manager by the class its family key names.
        SetString(HKEY_LOCAL_MACHINE, VersionKey(false, L"vusk\\QualityManager\\1"), L"CLSID",
                  platform::GuidToString(kFakeQualities));
        // The fixture keeps the reference made here until TearDown, so the tests can read lookups
        // for as long as they run.
        m_qualities = new FakeQualities;
        ASSERT_EQ(KQSetGenericObject(kFakeQualities, FALSE, static_cast<IKQGeneric*>(m_qualities)), S_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQCacheMgrDirectory, IID_IKQCacheMgrDirectoryFace,
                                       m_directory.put_void()),
                  S_OK);
        // Quality contents take the settings a quality leaves open from the current content, so
        // one has to be set before a test asks the directory.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_KQContent, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQContent, m_current.put_void()), S_OK);
        ASSERT_EQ(KQContentSetContent(m_current.get()), S_OK);
    }
    void TearDown() override
    {
        // The global pointer to the current content and the directory go before the registered
        // objects; the fixture's own reference to the quality manager goes after them.
        KQContentSetContent(nullptr);
        m_directory.reset();
        KQTermGenericObjects();
        m_current.reset();
        if (m_qualities)
            m_qualities->Release();
        ContentModuleTest::TearDown();
    }
    // Sends the state through the directory's own notify sink, as a single VT_I2 value. The ASSERT
    // ends just this helper, so a failing query leaves the calling test running.
    void AppState(SHORT state)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I2;
        v.iVal = state;
        ComPtr<IKqNotifySink> sink;
        ASSERT_EQ(m_directory->QueryInterface(IID_IKqNotifySink, sink.put_void()), S_OK);
        sink->Notify(L"KQAPP_STATE_CHANGE", 1, &v);
    }

    FakeQualities* m_qualities = nullptr;
    ComPtr<IKQCacheMgrDirectoryFace> m_directory;
    ComPtr<IKQContent> m_current;
};

TEST_F(CacheDirectory, AQualityGetsAContentWithItsVideoSettings)
{
    ComPtr<IKQContent> quality;
    ASSERT_EQ(m_directory->GetQualityProperties(kSmall, quality.put()), S_OK);
    ASSERT_TRUE(quality);
    EXPECT_NE(quality.get(), m_current.get());
    EXPECT_EQ(Number(quality.get(), L"Project Frame User Size (X)"), 64.0);
    EXPECT_EQ(Number(quality.get(), L"Project Frame User Size (Y)"), 36.0);
    EXPECT_EQ(Number(quality.get(), L"Project Frame World Size (X)"), 640.0);
    // User size over world size: 64 / 640 across, and the working factor below is 36 / 360 down,
    // both 0.1.
    EXPECT_DOUBLE_EQ(Number(quality.get(), L"Project W2U Factor (X)"), 0.1);
    EXPECT_DOUBLE_EQ(Number(quality.get(), L"Project Working W2F Factor (Y)"), 0.1);
    EXPECT_EQ(Number(quality.get(), L"Project W2U Offset (X)"), 0.0);
    EXPECT_EQ(Number(quality.get(), L"Project Compression Ratio"), 2.5);
    EXPECT_EQ(Number(quality.get(), L"Project Compression Type"), 3.0);
    EXPECT_EQ(Number(quality.get(), L"Project Field Dominance"), 2.0);
    EXPECT_EQ(Number(quality.get(), L"Project Frame Rate"), static_cast<double>(KQTF_HD_25_P))
        << "field dominance 2 is progressive";
    EXPECT_EQ(Text(quality.get(), L"Image Format (GUID)"), platform::GuidToString(kFormat));
    // FakeQualities names one format, imageformat, so the one with alpha is expected as the text
    // of the null GUID and not as a missing setting.
    EXPECT_EQ(Text(quality.get(), L"Image Format With Alpha (GUID)"), platform::GuidToString(GUID_NULL));
    // The project's own settings are untouched.
    EXPECT_EQ(Number(m_current.get(), L"Project Frame World Size (X)"), 720.0);

    // The second request has to be answered from what the directory kept: the same pointer comes
    // back and the quality manager is not asked again.
    ComPtr<IKQContent> again;
    ASSERT_EQ(m_directory->GetQualityProperties(kSmall, again.put()), S_OK);
    EXPECT_EQ(again.get(), quality.get()) << "one content per quality";
    EXPECT_EQ(m_qualities->lookups, 1);
}

TEST_F(CacheDirectory, AQualityWithoutAWorldKeepsTheProjectsWorld)
{
    ComPtr<IKQContent> quality;
    ASSERT_EQ(m_directory->GetQualityProperties(kKeepsWorld, quality.put()), S_OK);
    EXPECT_EQ(Number(quality.get(), L"Project Frame World Size (X)"), 720.0);
    EXPECT_EQ(Number(quality.get(), L"Project Frame World Size (Y)"), 540.0);
    // The user size still comes from the quality and just the world from the project, so the
    // factors are 64 / 720 and 36 / 540 rather than 0.1.
    EXPECT_DOUBLE_EQ(Number(quality.get(), L"Project W2U Factor (X)"), 64.0 / 720.0);
    EXPECT_DOUBLE_EQ(Number(quality.get(), L"Project W2U Factor (Y)"), 36.0 / 540.0);
}

TEST_F(CacheDirectory, AnUnknownQualityIsRefusedAndNothingKept)
{
    const GUID unknown = {0x99, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    ComPtr<IKQContent> quality;
    // The quality manager's E_INVALIDARG comes through unchanged.
    EXPECT_EQ(m_directory->GetQualityProperties(unknown, quality.put()), E_INVALIDARG);
    EXPECT_FALSE(quality);
}

TEST_F(CacheDirectory, OnlyAReturnAfterLeavingForgetsTheQualities)
{
    // This content stays held to the end of the test, so the fresh one cannot land on the same
    // address and the pointer comparison below means something.
    ComPtr<IKQContent> first;
    ASSERT_EQ(m_directory->GetQualityProperties(kSmall, first.put()), S_OK);
    AppState(4);
    ComPtr<IKQContent> same;
    ASSERT_EQ(m_directory->GetQualityProperties(kSmall, same.put()), S_OK);
    EXPECT_EQ(same.get(), first.get()) << "a 4 without a 32 before changes nothing";
    AppState(32);
    AppState(4);
    ComPtr<IKQContent> fresh;
    ASSERT_EQ(m_directory->GetQualityProperties(kSmall, fresh.put()), S_OK);
    EXPECT_NE(fresh.get(), first.get());
    // One query for the first content and one after the pair 32, 4; the lone 4 caused none.
    EXPECT_EQ(m_qualities->lookups, 2);
}

} // namespace
