// A project manager for the tests: a current project folder and other
// projects' folders, installed as the process's generic object over a
// registry of the test's own.
#pragma once

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ovt_test {

class ProjectManagerDouble final : public tovaline_test::FixtureObject<IKQProjectManager>, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IKQProjectManager)
            *ppv = static_cast<IKQProjectManager*>(this);
        else if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return FixtureObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FixtureObject::Release(); }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP LockProjectShared(const wchar_t*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockProjectShared(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP LockProjectExclusive(const wchar_t*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockProjectExclusive(DWORD) override { return E_NOTIMPL; }

    STDMETHODIMP FreeProjectLink(tagKQProjectLinkStruct* link) override
    {
        if (!link)
            return S_FALSE;
        for (BSTR text : {link->name, link->localFolder, link->universalFolder, link->workgroup})
            SysFreeString(text);
        CoTaskMemFree(link);
        ++freed;
        return S_OK;
    }
    STDMETHODIMP GetCurrentProjectLink(tagKQProjectLinkStruct** link) override
    {
        if (!link)
            return E_INVALIDARG;
        *link = nullptr;
        if (current.empty())
            return E_FAIL;
        *link = NewLink(current);
        return S_OK;
    }
    STDMETHODIMP GetProjectPath(const tagKQProjectLinkStruct* link, BSTR* folder) override
    {
        if (!folder)
            return E_POINTER;
        *folder = nullptr;
        if (!link && current.empty())
            return E_UNEXPECTED;
        *folder = SysAllocString(link ? link->localFolder : current.c_str());
        return S_OK;
    }
    STDMETHODIMP GetProjectRoot(const wchar_t* path, BSTR* folder, BSTR* name, BSTR* relative, BOOL* isCurrent,
                                      LONG* state) override
    {
        *folder = *name = *relative = nullptr;
        *isCurrent = FALSE;
        *state = 0;
        std::vector<std::wstring> projects = others;
        if (!current.empty())
            projects.insert(projects.begin(), current);
        const std::wstring file = Slashes(path);
        for (const std::wstring& project : projects) {
            const std::wstring prefix = Slashes(project.c_str()) + L"/";
            if (file.compare(0, prefix.size(), prefix) != 0)
                continue;
            *folder = SysAllocString(project.c_str());
            *name = SysAllocString(L"P");
            *relative = SysAllocString(path + prefix.size());
            *isCurrent = project == current;
            return S_OK;
        }
        return E_FAIL;
    }

    std::wstring current;
    std::vector<std::wstring> others;
    int freed = 0;

    tagKQProjectLinkStruct* NewLink(const std::wstring& folder)
    {
        auto* link = static_cast<tagKQProjectLinkStruct*>(CoTaskMemAlloc(sizeof(tagKQProjectLinkStruct)));
        *link = {};
        link->name = SysAllocString(L"P");
        link->localFolder = SysAllocString(folder.c_str());
        return link;
    }

private:
    static std::wstring Slashes(const wchar_t* path)
    {
        std::wstring text = path;
        for (wchar_t& c : text)
            if (c == L'\\')
                c = L'/';
        return text;
    }
};

// A registry and generic objects of the test's own, with the double installed
// as the project manager, and a project folder in a scratch folder.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("ovt_") + info->name());
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        m_project = m_folder / "Project";
        std::filesystem::create_directories(m_project);
        m_manager.current = platform::FromUtf8(m_project.string());
        ASSERT_TRUE(
            SUCCEEDED(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQProjectManager*>(&m_manager))));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }
    std::wstring Project() const { return platform::FromUtf8(m_project.string()); }

    std::filesystem::path m_folder;
    std::filesystem::path m_project;
    ProjectManagerDouble m_manager;
};

} // namespace ovt_test
