// Paths of source-model files.
#include <ovt/model_paths.h>

#include "path_text.h"
#include <ovt/server.h>

#include <platform/file.h>
#include <platform/guid.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace {

using ovt::text::SameNoCase;

bool ModelFolderExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The project's folder and its id text.
HRESULT ProjectOf(const tagKQProjectLinkStruct* project, std::wstring& folder, std::wstring* idText)
{
    IKQProjectManager* manager = nullptr;
    HRESULT hr = KQGetIKQProjectManager(&manager);
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    BSTR text = nullptr;
    hr = manager->GetProjectPath(project, &text);
    // Success with a null string counts as failure, because assigning a null pointer to a
    // `std::wstring` is undefined.
    if (SUCCEEDED(hr) && !text)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        folder = text;
    // Freed on success and failure alike; SysFreeString accepts null.
    SysFreeString(text);
    if (SUCCEEDED(hr) && idText) {
        if (project) {
            *idText = platform::GuidToString(project->projectId);
        } else {
            BSTR id = nullptr;
            hr = manager->GetCurrentProjectID(&id);
            if (SUCCEEDED(hr) && !id)
                hr = E_FAIL;
            if (SUCCEEDED(hr))
                *idText = id;
            SysFreeString(id);
        }
    }
    manager->Release();
    return hr;
}

// Copies the whole text with its terminator or nothing at all, never a cut-off path. A text of 9
// characters needs a capacity of 10.
HRESULT Write(wchar_t* buffer, ULONG capacity, const std::wstring& text)
{
    if (text.size() + 1 > capacity)
        return E_FAIL;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return S_OK;
}

// Empties the caller's buffer and hands `hr` back, so an error exit is one return statement. With
// zero capacity there is no element to write.
HRESULT Fail(wchar_t* buffer, ULONG capacity, HRESULT hr)
{
    if (capacity)
        buffer[0] = L'\0';
    return hr;
}

HRESULT ModelsFolder(const tagKQProjectLinkStruct* project, ULONG capacity, BOOL create, std::wstring& folder,
                     std::wstring* idText)
{
    std::wstring projectFolder;
    HRESULT hr = ProjectOf(project, projectFolder, idText);
    if (FAILED(hr))
        return hr;
    // The 19 is the length of "system/sourcemodels"; the 8 covers separator and terminator with
    // room to spare. At a capacity of 260, a project folder of 233 characters passes and one of
    // 234 fails.
    if (projectFolder.size() + 8 + 19 > capacity)
        return E_FAIL;
    folder = platform::JoinPath(projectFolder, L"system/sourcemodels");
    if (create && !ModelFolderExists(folder) && !platform::MakeFolder(folder))
        return E_FAIL;
    return S_OK;
}

} // namespace

// Case is ignored. The result points at a shared constant, so callers must not free it; null means
// the name is not reserved.
const GUID* OvtReservedModelId(const wchar_t* name)
{
    if (!name)
        return nullptr;
    if (SameNoCase(name, OVT_FILE_MODEL))
        return &OVT_FILE_MODEL_ID;
    if (SameNoCase(name, OVT_FILESTILLS_MODEL))
        return &OVT_FILESTILLS_MODEL_ID;
    if (SameNoCase(name, OVT_CACHE_MODEL))
        return &OVT_CACHE_MODEL_ID;
    return nullptr;
}

const wchar_t* OvtSourceModelExtension(REFGUID modelClass)
{
    if (modelClass == CLSID_OvtStdSourceModel)
        return OVT_STD_MODEL_EXTENSION;
    if (modelClass == CLSID_OvtTapeSourceModel)
        return OVT_TAPE_MODEL_EXTENSION;
    // An unknown class gives an empty string, not null, so callers can measure and append the
    // result unchecked.
    return L"";
}

HRESULT OvtGetSourceModelDirPath(wchar_t* buffer, ULONG capacity, const tagKQProjectLinkStruct* project, BOOL create)
{
    if (!buffer)
        return E_INVALIDARG;
    std::wstring folder;
    // The null `idText` skips the id lookup, as this path stops above the per-project folder.
    HRESULT hr = ModelsFolder(project, capacity, create, folder, nullptr);
    if (SUCCEEDED(hr))
        hr = Write(buffer, capacity, folder);
    return FAILED(hr) ? Fail(buffer, capacity, hr) : hr;
}

// `create` makes the folders only, not the model file.
HRESULT OvtGetSourceModelFilePath(wchar_t* buffer, ULONG capacity, const tagKQProjectLinkStruct* project,
                                  const wchar_t* name, GUID modelClass, BOOL create)
{
    if (!buffer || !name)
        return E_INVALIDARG;
    std::wstring folder;
    std::wstring id;
    // The models folder is composed as the callers do, in 260 characters.
    HRESULT hr = ModelsFolder(project, 260, create, folder, &id);
    if (FAILED(hr))
        return Fail(buffer, capacity, hr);
    const wchar_t* extension = OvtSourceModelExtension(modelClass);
    // Tested before the id folder is made, so a short buffer leaves no such folder behind. Folder
    // 40, id 38, name 5 and extension 4 ask for 98, though the text fills 90 with its terminator.
    if (10 + folder.size() + id.size() + std::wcslen(name) + std::wcslen(extension) + 1 > capacity)
        return Fail(buffer, capacity, E_FAIL);
    const std::wstring projectFolder = folder + L"/" + id;
    if (create && !ModelFolderExists(projectFolder) && !platform::MakeFolder(projectFolder))
        return Fail(buffer, capacity, E_FAIL);
    hr = Write(buffer, capacity, projectFolder + L"/" + name + extension);
    return FAILED(hr) ? Fail(buffer, capacity, hr) : hr;
}

HRESULT OvtGetSourceModelBackupPath(wchar_t* buffer, ULONG capacity, const tagKQProjectLinkStruct* project,
                                    const wchar_t* name, GUID modelClass)
{
    if (!buffer || !name)
        return E_INVALIDARG;
    std::wstring folder;
    std::wstring id;
    // FALSE keeps this call from creating the models folder.
    HRESULT hr = ModelsFolder(project, 260, FALSE, folder, &id);
    if (FAILED(hr))
        return Fail(buffer, capacity, hr);
    const wchar_t* extension = OvtSourceModelExtension(modelClass);
    // Must stay ahead of the loop, so that a buffer too small for the path fails before anything
    // is deleted.
    if (17 + folder.size() + id.size() + std::wcslen(name) + std::wcslen(extension) + 12 > capacity)
        return Fail(buffer, capacity, E_FAIL);
    std::wstring backup;
    // Counting down leaves the `_Bak0` name in `backup`, and that is the path returned. Delete
    // results are ignored, so absent files do not stop the loop.
    for (int n = 6; n >= 0; --n) {
        backup = folder + L"/" + id + L"/backup/" + name + L"_Bak" + std::to_wstring(n) + extension;
        DeleteFileW(backup.c_str());
    }
    hr = Write(buffer, capacity, backup);
    return FAILED(hr) ? Fail(buffer, capacity, hr) : hr;
}
