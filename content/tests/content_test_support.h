// Shared fixture of the content module's tests: a registry database of the
// test's own with the installation record of the build's program folder, the
// module registered in it and the generic-object registry ready.
#pragma once

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/generic_objects.h>
#include <corbel/meta_curve.h>
#include <corbel/node_time.h>
#include <corbel/registry_keys.h>

#include <platform/file.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

namespace dovrik_test {

// A path as wide text, its separators kept.
inline std::wstring Wide(const std::filesystem::path& path)
{
    return platform::FromUtf8(path.string());
}

// A path as the platform's wide text, with the system's backslashes.
inline std::wstring NativeWide(const std::filesystem::path& path)
{
    return platform::FromNativePath(path.string());
}

inline std::wstring BinBar()
{
    return tovaline_test::BuildFolderBar();
}

inline void SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    tovaline_test::SetRegistryString(root, key, name, value);
}

// A REG_DWORD value; the key is made when it is missing.
inline void SetNumber(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(handle);
}

inline bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// IUnknown of a sink that a test keeps on its stack: counted, never deleted.
template <class Interface, const IID& kIid> class StackUnknown : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != kIid)
            return E_NOINTERFACE;
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    ULONG Refs() const { return m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};

// Counts the changes a meta-curve announces and keeps the last flag.
class MetaCurveListener final : public StackUnknown<IKQMetaCurveNotifySink, IID_IKQMetaCurveNotifySink> {
public:
    STDMETHODIMP OnMetaCurveChanged(IUnknown*, ULONG f) override
    {
        ++calls;
        flags = f;
        return S_OK;
    }
    int calls = 0;
    ULONG flags = 0;
};

class ContentModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("dovrik_") + info->test_suite_name() + "_" + info->name());
        const std::filesystem::path database = m_folder / "registry.db";
        ASSERT_EQ(RegisteredDatabase(), S_OK);
        // Leaving the registered database closes it, which folds its journal in: the copy is whole.
        platform::SetRegistryPath(platform::FromUtf8(database.string()));
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(s_registered, database));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }

    // "Software\Vorn\<product>\<build folder>\<category>" of the application or the family.
    static std::wstring VersionKey(bool application, const wchar_t* category)
    {
        wchar_t app[1024];
        wchar_t family[1024];
        EXPECT_EQ(KQConstructVersionRegKey(category, app, family, 1024), S_OK);
        return application ? app : family;
    }

    std::filesystem::path m_folder;

private:
    // Every test starts from the same registration: the installation record of
    // the build folder and the module's classes, written once into a database of
    // the program's (thousands of registry writes) and copied for each test.
    static HRESULT RegisteredDatabase()
    {
        static const HRESULT made = [] {
            s_registered = tovaline_test::MakeTempFolder("dovrik_registered") / "registry.db";
            platform::SetRegistryPath(platform::FromUtf8(s_registered.string()));
            KQTermGenericObjects();
            // The module lies in the family's folder, so that its classes are registered by that folder.
            tovaline_test::InstallBuildRecord();
            return DllRegisterServer();
        }();
        return made;
    }

    static inline std::filesystem::path s_registered;
};

// The timeline shell of a top container: it hands out its timelines and
// nothing else. The class that derives from it supplies IUnknown.
class TimelineShell : public IKQTLShell {
public:
    STDMETHODIMP GetTimelineCount(LONG* count) override
    {
        *count = static_cast<LONG>(timelines.size());
        return S_OK;
    }
    STDMETHODIMP_(BOOL) TestKind(LONG) override { return FALSE; }
    STDMETHODIMP GetTimeline(LONG index, IUnknown** timeline) override
    {
        *timeline = timelines.at(static_cast<std::size_t>(index));
        (*timeline)->AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP GetFlags(DWORD* flags) override { return *flags = 0, S_OK; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncPortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) TestExclusion(LONG) override { return FALSE; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP GetKindObject(LONG, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetKindOutput(LONG, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
    STDMETHODIMP GetParent(REFIID, void** parent) override { return *parent = nullptr, S_FALSE; }

    std::vector<IUnknown*> timelines;
};

} // namespace dovrik_test
