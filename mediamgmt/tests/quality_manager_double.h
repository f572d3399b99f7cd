// A quality manager double registered for video in a registry of the test's
// own, and the fixture that installs it with a media folder.
#pragma once

#include <vusk/channels.h>
#include <vusk/quality.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace vusk_test {

// {5B0C8E41-7A33-4C7E-9B8E-2F1A6E0C4D11}
DEFINE_GUID(CLSID_TestQualityManager, 0x5B0C8E41, 0x7A33, 0x4C7E, 0x9B, 0x8E, 0x2F, 0x1A, 0x6E, 0x0C, 0x4D, 0x11);
// The one identifier the double knows: storing returns it whatever the descriptor says, and
// lookups accept nothing else.
inline const GUID kStoredQid = {0x0A0B0C0D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Keeps just the media type of the last store, enough for a test to see that a call arrived and
// for which type.
class RecordingQualityManager final
    : public tovaline_test::GenericObjectDouble<IVUSKQualityManager, IID_IVUSKQualityManager> {
public:
    STDMETHODIMP StoreQualityDescriptor(const tagVUSKQualityDescriptor* quality, GUID* qid) override
    {
        stored = quality->type;
        *qid = kStoredQid;
        return S_OK;
    }
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) override
    {
        // Returns before the output is touched, so the caller's descriptor keeps its contents for
        // an unknown identifier.
        if (qid != kStoredQid)
            return E_INVALIDARG;
        *quality = {};
        quality->type = type;
        return S_OK;
    }
    STDMETHODIMP AreCompatible(GUID, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsBetterThan(GUID, GUID) override { return E_NOTIMPL; }
    // Zero until the first store.
    KQMediaType stored = static_cast<KQMediaType>(0);
};

class QualityManagerTest : public ::testing::Test {
protected:
    // The registry path is set first, so the registration below lands in the temporary folder. The
    // generic objects must be initialised before the double can be set as one.
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk_sources");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_IMAGE, CLSID_TestQualityManager, L"test", L"1"), S_OK);
        // The fixture keeps this reference for itself and gives it up in TearDown.
        m_manager = new RecordingQualityManager;
        ASSERT_EQ(KQSetGenericObject(CLSID_TestQualityManager, FALSE, static_cast<IVUSKQualityManager*>(m_manager)),
                  S_OK);
        std::filesystem::create_directories(m_folder / "media" / "Proj");
    }
    // Generic objects are ended before the fixture lets go of its reference, and the folder goes
    // last. The manager is null if SetUp stopped early.
    void TearDown() override
    {
        KQTermGenericObjects();
        if (m_manager)
            m_manager->Release();
        std::filesystem::remove_all(m_folder);
    }
    // The name is relative to the media folder and may lead into Proj, which SetUp creates. Other
    // subfolders must exist already, since opening a file doesn't make them.
    void Write(const char* name, size_t bytes)
    {
        std::ofstream out(m_folder / "media" / name, std::ios::binary);
        out << std::string(bytes, 'x');
    }
    std::wstring Media() const { return platform::FromUtf8((m_folder / "media").string()); }

    std::filesystem::path m_folder;
    RecordingQualityManager* m_manager = nullptr;
};

} // namespace vusk_test
