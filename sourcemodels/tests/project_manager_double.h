// A project manager for the tests: a current project folder and other
// projects' folders, installed as the process's generic object over a
// registry of the test's own.
#pragma once

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/stream_helper.h>

#include <platform/guid.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/project_manager_double.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ovt_test {

// Paths are matched as text, without asking the disk. The methods read `current` and `others` anew
// on each call, so a test may change either between calls; an empty `current` means that no
// project is open.
class ProjectManagerDouble final : public tovaline_test::FixtureProjectsDouble {
public:
    ProjectManagerDouble()
    {
        // With Data1 at 1 the identifier differs from GUID_NULL whatever its other fields hold.
        currentId.Data1 = 1;
        projectName = L"P";
    }
    // Finds the project whose folder is, or contains, `path`. With a project "/t/Project", the
    // path "/t/Project/a.txt" has the 11-character prefix "/t/Project/" and yields the relative
    // path "a.txt"; "/t/Project2/a.txt" does not match, because the prefix ends in a slash. On
    // success the caller owns the three strings; on failure they are null.
    STDMETHODIMP GetProjectRoot(const wchar_t* path, BSTR* folder, BSTR* name, BSTR* relative, BOOL* isCurrent,
                                LONG* state) override
    {
        *folder = *name = *relative = nullptr;
        *isCurrent = FALSE;
        *state = 0;
        std::vector<std::wstring> projects = others;
        // The current project goes first because the first match wins: a path that also lies under
        // one of the others is then reported as current.
        if (!current.empty())
            projects.insert(projects.begin(), current);
        const std::wstring file = Slashes(path);
        for (const std::wstring& project : projects) {
            const std::wstring prefix = Slashes(project.c_str()) + L"/";
            // The project folder itself belongs to its project too.
            const bool whole = file == Slashes(project.c_str());
            if (!whole && file.compare(0, prefix.size(), prefix) != 0)
                continue;
            *folder = SysAllocString(project.c_str());
            *name = SysAllocString(L"P");
            *relative = SysAllocString(whole ? L"" : path + prefix.size());
            *isCurrent = project == current;
            return S_OK;
        }
        return E_FAIL;
    }

    // Links of this double: the project's identifier and its folder; saved as
    // a mark, the identifier and the folder.
    STDMETHODIMP CompareProjectLinks(const tagKQProjectLinkStruct* a, const tagKQProjectLinkStruct* b) override
    {
        // A null link stands for the current project, so null equals a link that carries the
        // current project's identifier, and two nulls are equal.
        const GUID first = a ? a->projectId : IdOf(current);
        const GUID second = b ? b->projectId : IdOf(current);
        return first == second ? S_OK : S_FALSE;
    }
    STDMETHODIMP CopyProjectLink(tagKQProjectLinkStruct** copy, const tagKQProjectLinkStruct* link) override
    {
        if (!copy)
            return E_POINTER;
        *copy = link ? NewLink(link->localFolder) : nullptr;
        // Copying a null link succeeds and gives null.
        return S_OK;
    }
    // The order and widths written here must agree with LoadProjectLink and with the sum in
    // GetProjectLinkSizeMax.
    STDMETHODIMP SaveProjectLink(IStream* stream, const tagKQProjectLinkStruct* link) override
    {
        CKQStreamHelper out(stream);
        out.PutUInt32(link ? kLinkMark : kNullMark);
        if (link) {
            out.PutGUID(link->projectId);
            out.PutBSTR(link->localFolder);
        }
        return out.GetStatus();
    }
    STDMETHODIMP LoadProjectLink(IStream* stream, tagKQProjectLinkStruct** link) override
    {
        *link = nullptr;
        CKQStreamHelper in(stream);
        ULONG mark = 0;
        in.GetUInt32(&mark);
        // A null mark ends the record: the call succeeds and leaves the link null.
        if (FAILED(in.GetStatus()) || mark == kNullMark)
            return in.GetStatus();
        if (mark != kLinkMark)
            return STG_E_INVALIDHEADER;
        GUID id{};
        BSTR folder = nullptr;
        // The identifier is read to move the stream on to the folder; the link is then built from
        // the folder alone.
        in.GetGUID(&id);
        in.GetBSTR(&folder);
        if (SUCCEEDED(in.GetStatus()))
            *link = NewLink(folder);
        // Reached after a failed read as well; SysFreeString ignores null.
        SysFreeString(folder);
        return in.GetStatus();
    }
    STDMETHODIMP GetProjectLinkSizeMax(const tagKQProjectLinkStruct* link, ULARGE_INTEGER* size) override
    {
        // 4 bytes for the mark, 16 for the identifier, then the folder string; a null link takes
        // the 4 bytes alone.
        size->QuadPart = 4 + (link ? 16 + CKQStreamHelper::GetSizeOfBSTR(link->localFolder) : 0);
        return S_OK;
    }
    STDMETHODIMP GetProjectGUIDString(BSTR* text) override
    {
        *text = current.empty() ? nullptr : SysAllocString(platform::GuidToString(IdOf(current)).c_str());
        return current.empty() ? E_FAIL : S_OK;
    }
    STDMETHODIMP GetProjectLinkFromPath(const wchar_t* path, tagKQProjectLinkStruct** link, int* status) override
    {
        *link = nullptr;
        *status = 5;
        // Needs the exact text of a project folder: unlike in GetProjectRoot, slashes are not
        // unified and a file inside the project fails.
        if (path != current && std::find(others.begin(), others.end(), path) == others.end())
            return E_FAIL;
        *link = NewLink(path);
        *status = 1;
        return S_OK;
    }

private:
    static constexpr ULONG kLinkMark = 0x4B4E494C; // "LINK"
    static constexpr ULONG kNullMark = 0;
    // Swaps one character for one, so a length measured on the result is also a valid offset into
    // the original path.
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
        // Set before KQInitGenericObjects, so that the objects start over this test's registry.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        // A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        m_project = m_folder / "Project";
        std::filesystem::create_directories(m_project);
        m_manager.current = platform::FromUtf8(m_project.string());
        // The fixture owns the manager and hands out a plain pointer to it, which must not be used
        // once the fixture is gone.
        ASSERT_TRUE(
            SUCCEEDED(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQProjectManager*>(&m_manager))));
    }
    void TearDown() override
    {
        // Comes before the folder is removed, as the registry file lies in it, and while
        // `m_manager` still exists.
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }
    std::wstring Project() const { return platform::FromUtf8(m_project.string()); }

    std::filesystem::path m_folder;
    std::filesystem::path m_project;
    ProjectManagerDouble m_manager;
};

} // namespace ovt_test
