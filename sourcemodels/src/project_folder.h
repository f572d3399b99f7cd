// The current project's folder, as the project manager gives it.
#pragma once

#include <corbel/cpm.h>

#include <string>

namespace ovt::detail {

// The manager's failure, or E_FAIL when there is no manager or no folder.
inline HRESULT CurrentProjectFolder(std::wstring& folder)
{
    IKQProjectManager* manager = nullptr;
    HRESULT hr = KQGetIKQProjectManager(&manager);
    if (FAILED(hr))
        return hr;
    if (!manager)
        return E_FAIL;
    BSTR text = nullptr;
    hr = manager->GetProjectFolder(nullptr, &text);
    manager->Release();
    if (SUCCEEDED(hr))
        folder = text ? text : L"";
    SysFreeString(text);
    return SUCCEEDED(hr) && folder.empty() ? E_FAIL : hr;
}

} // namespace ovt::detail
