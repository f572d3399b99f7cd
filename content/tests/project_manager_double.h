// The project manager as the content module's tests need it: the current
// project's folder and link, and the list of known projects.
#pragma once

#include <corbel/cpm.h>

#include <platform/com.h>

#include <tovaline_testing/project_manager_double.h>

#include <string>
#include <utility>
#include <vector>

namespace dovrik_test {

class FakeProjects final : public tovaline_test::FixtureProjectsDouble {
public:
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

    std::vector<std::pair<GUID, std::wstring>> listed;
};

} // namespace dovrik_test
