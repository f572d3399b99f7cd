// A project manager for tests: a current project folder and the folders of
// other known projects, with the links to them that the code under test is
// handed and frees.
#pragma once

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <platform/com.h>

#include <tovaline_testing/com_doubles.h>

#include <string>
#include <vector>

namespace tovaline_test {

// `Counting` says how the double lives: deleted by its last Release
// (OwnedDouble) or as long as the fixture that holds it (FixtureObject).
template <class Counting = OwnedDouble<IKQProjectManager, IKQGeneric>>
class CurrentProjectDouble : public GenericObjectDouble<IKQProjectManager, IID_IKQProjectManager, Counting> {
public:
    // A link to the current project; E_FAIL when no folder is current.
    STDMETHODIMP GetCurrentProjectLink(tagKQProjectLinkStruct** link) override
    {
        if (!link)
            return E_INVALIDARG;
        *link = nullptr;
        if (current.empty())
            return E_FAIL;
        *link = NewLink(current);
        ++handedOut;
        return S_OK;
    }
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
    // The link's local folder, or the current project's for no link.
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

    // A link in task memory to `folder`: its identifier, `projectName` when
    // there is one, and the folder as the local folder.
    tagKQProjectLinkStruct* NewLink(const std::wstring& folder)
    {
        auto* link = static_cast<tagKQProjectLinkStruct*>(CoTaskMemAlloc(sizeof(tagKQProjectLinkStruct)));
        *link = {};
        link->projectId = IdOf(folder);
        link->name = projectName.empty() ? nullptr : SysAllocString(projectName.c_str());
        link->localFolder = SysAllocString(folder.c_str());
        return link;
    }
    // A link in task memory whose name and folders are all `path`.
    static tagKQProjectLinkStruct* PathLink(const GUID& id, const wchar_t* path)
    {
        auto* link = static_cast<tagKQProjectLinkStruct*>(CoTaskMemAlloc(sizeof(tagKQProjectLinkStruct)));
        *link = {id, SysAllocString(path), SysAllocString(path), SysAllocString(path), nullptr};
        return link;
    }
    // A project's identifier: `currentId` for the current project, and for
    // the others {00000000-…} plus their place in the list (2, 3, …).
    GUID IdOf(const std::wstring& folder) const
    {
        GUID id{};
        if (folder == current)
            id = currentId;
        for (size_t i = 0; i < others.size(); ++i)
            if (others[i] == folder) {
                id = GUID{};
                id.Data1 = static_cast<ULONG>(i + 2);
            }
        return id;
    }

    std::wstring current; // the current project's folder
    GUID currentId{};
    std::wstring projectName;
    std::vector<std::wstring> others;
    int handedOut = 0; // links to the current project
    int freed = 0;
};

// The project manager double held by the test's fixture.
using FixtureProjectsDouble = CurrentProjectDouble<FixtureObject<IKQProjectManager, IKQGeneric>>;

} // namespace tovaline_test
