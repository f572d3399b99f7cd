// Data sources from clip infos: the clip's files by the media file-name
// grammar, and the quality stored through the registered quality manager.
#include <vusk/channels.h>
#include <vusk/quality.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// {5B0C8E41-7A33-4C7E-9B8E-2F1A6E0C4D11}
DEFINE_GUID(CLSID_TestQualityManager, 0x5B0C8E41, 0x7A33, 0x4C7E, 0x9B, 0x8E, 0x2F, 0x1A, 0x6E, 0x0C, 0x4D, 0x11);
const GUID kStoredQid = {0x0A0B0C0D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class RecordingQualityManager final : public IVUSKQualityManager, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IVUSKQualityManager)
            *out = static_cast<IVUSKQualityManager*>(this);
        else if (iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP StoreQualityDescriptor(const tagVUSKQualityDescriptor* quality, GUID* qid) override
    {
        stored = quality->type;
        *qid = kStoredQid;
        return S_OK;
    }
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) override
    {
        if (qid != kStoredQid)
            return E_INVALIDARG;
        *quality = {};
        quality->type = type;
        return S_OK;
    }
    STDMETHODIMP AreCompatible(GUID, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsBetterThan(GUID, GUID) override { return E_NOTIMPL; }
    KQMediaType stored = static_cast<KQMediaType>(0);

private:
    std::atomic<ULONG> m_refs{1};
};

class DataSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk_sources");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_IMAGE, CLSID_TestQualityManager, L"test", L"1"), S_OK);
        m_manager = new RecordingQualityManager;
        ASSERT_EQ(KQSetGenericObject(CLSID_TestQualityManager, FALSE, static_cast<IVUSKQualityManager*>(m_manager)),
                  S_OK);
        fs::create_directories(m_folder / "media" / "Proj");
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        if (m_manager)
            m_manager->Release();
        fs::remove_all(m_folder);
    }
    void Write(const char* name, size_t bytes)
    {
        std::ofstream out(m_folder / "media" / name, std::ios::binary);
        out << std::string(bytes, 'x');
    }
    std::wstring Media() const { return platform::FromUtf8((m_folder / "media").string()); }

    fs::path m_folder;
    RecordingQualityManager* m_manager = nullptr;
};

TEST_F(DataSources, TheClipsFilesAloneCountTowardsItsSize)
{
    Write("Proj/Clip1cmp.gen", 1000);
    Write("Proj/Clip1a.gen", 200);
    Write("Proj/Clip10cmp.gen", 5000); // another clip whose name begins with this one's
    Write("Proj/Clip1.txt", 7);        // not a media file
    Write("Proj/Clip*cmp.gen", 9);     // a wildcard character is a literal one

    wchar_t name0[] = L"V1";
    wchar_t name1[] = L"A1";
    tagVUSKClipInfo infos[2] = {};
    infos[0] = {10, 100, {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0x11}}, name0, 5,
                {1, 2, 3, {4}}, {}};
    infos[1] = infos[0];
    infos[1].channelname = name1;
    std::memcpy(infos[0].umidlabel, VUSK_DEFAULT_UMID_LABEL, 16);
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    const GUID lut = {9, 9, 9, {9}};
    tagVUSKChannel* channels = nullptr;
    tagVUSKDataSource* sources = nullptr;
    ASSERT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj\\Clip1", &quality, 0x3800, lut,
                                           infos, 0x1FFFFFFFFull, L"owner", 2, &channels, &sources),
              S_OK);
    EXPECT_EQ(m_manager->stored, KQ_MT_IMAGE);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OVT_CHANNEL c{};
        c.type = 1;
        std::wcscpy(c.name, infos[i].channelname);
        tagVUSKChannel expected{};
        ASSERT_EQ(VUSKFromOVT(infos[i].sourceid, &c, &expected, infos[i].umidlabel), S_OK);
        EXPECT_EQ(channels[i].id, expected.id);
        EXPECT_STREQ(sources[i].clipname, L"Proj\\Clip1");
        EXPECT_EQ(sources[i].clipsize, 1200);
        EXPECT_EQ(sources[i].qid, kStoredQid);
        EXPECT_EQ(sources[i].id, infos[i].dsrcid);
        EXPECT_EQ(sources[i].offset, 10);
        EXPECT_EQ(sources[i].duration, 100);
        EXPECT_EQ(sources[i].start, 5);
        EXPECT_EQ(sources[i].planes, 0x3800u);
        EXPECT_EQ(sources[i].rgbLUTid, lut);
        EXPECT_EQ(sources[i].mediastart, 0u); // does not fit in 32 bits
        EXPECT_STREQ(sources[i].owner, L"owner");
    }
    EXPECT_NE(channels[0].id, channels[1].id);
    CoTaskMemFree(channels);
    VUSKReleaseDataSources(sources, 2);

    // The clip named with the wildcard is its own clip of one file.
    ASSERT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj/Clip*", &quality, 0x3800, lut,
                                           infos, 7, nullptr, 1, &channels, &sources),
              S_OK);
    EXPECT_EQ(sources[0].clipsize, 9);
    EXPECT_EQ(sources[0].mediastart, 7u);
    EXPECT_EQ(sources[0].owner, nullptr);
    CoTaskMemFree(channels);
    VUSKReleaseDataSources(sources, 1);

    tagVUSKQualityDescriptor fetched{};
    EXPECT_EQ(VUSKGetQualityDescriptor(KQ_MT_IMAGE, kStoredQid, &fetched), S_OK);
    EXPECT_EQ(fetched.type, KQ_MT_IMAGE);
}

TEST_F(DataSources, NoFilesOrNoOutputs)
{
    tagVUSKClipInfo info{};
    wchar_t name[] = L"V1";
    info.channelname = name;
    info.sourceid = {1, 2, 3, {4}};
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    tagVUSKChannel* channels = reinterpret_cast<tagVUSKChannel*>(1);
    tagVUSKDataSource* sources = reinterpret_cast<tagVUSKDataSource*>(1);
    EXPECT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj/Missing", &quality, 0, GUID_NULL,
                                           &info, 0, nullptr, 1, &channels, &sources),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(channels, nullptr);
    EXPECT_EQ(sources, nullptr);
    EXPECT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj/Missing", &quality, 0, GUID_NULL,
                                           &info, 0, nullptr, 1, nullptr, &sources),
              E_POINTER);
}

} // namespace
