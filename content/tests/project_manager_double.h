// The project manager as the content module's tests need it: the current
// project's folder and link, and the list of known projects.
#pragma once

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <platform/com.h>

#include <tovaline_testing/com_doubles.h>

#include <string>
#include <utility>
#include <vector>

namespace dovrik_test {

class FakeProjects final
    : public tovaline_test::FixtureGenericObject<IKQProjectManager, IID_IKQProjectManager> {
public:
    STDMETHODIMP GetProjectPath(const tagKQProjectLinkStruct*, BSTR* out) override
    {
        *out = SysAllocString(folder.c_str());
        return S_OK;
    }
    // The current project's link: `folder` as its local folder, E_FAIL without one.
    STDMETHODIMP GetCurrentProjectLink(tagKQProjectLinkStruct** link) override
    {
        *link = nullptr;
        if (folder.empty())
            return E_FAIL;
        auto* made = static_cast<tagKQProjectLinkStruct*>(CoTaskMemAlloc(sizeof(tagKQProjectLinkStruct)));
        *made = {current, nullptr, SysAllocString(folder.c_str()), nullptr, nullptr};
        *link = made;
        return S_OK;
    }
    STDMETHODIMP FreeProjectLink(tagKQProjectLinkStruct* link) override
    {
        if (!link)
            return S_FALSE;
        SysFreeString(link->localFolder);
        CoTaskMemFree(link);
        return S_OK;
    }
    STDMETHODIMP EnumerateProjects(int* count, tagKQProjectRegistration*** records) override
    {
        *count = static_cast<int>(listed.size());
        *records = static_cast<tagKQProjectRegistration**>(CoTaskMemAlloc(sizeof(void*) * (listed.size() + 1)));
        for (std::size_t i = 0; i < listed.size(); ++i) {
            auto* record = static_cast<tagKQProjectRegistration*>(CoTaskMemAlloc(sizeof(tagKQProjectRegistration)));
            *record = {listed[i].first, nullptr, SysAllocString(listed[i].second.c_str()), nullptr};
            (*records)[i] = record;
        }
        return S_OK;
    }

    std::wstring folder; // the current project's
    GUID current{};      // the current project's identifier
    std::vector<std::pair<GUID, std::wstring>> listed;
};

} // namespace dovrik_test
