// Relative and absolute paths, preset and texture folders, and the file and
// folder choosers.
#include <corbel/generic_objects.h>
#include <corbel/media_paths.h>
#include <corbel/os_access_helper.h>
#include <corbel/registry_keys.h>

#include "paths/file_chooser_ui.h"
#include "registry/reg_text.h"

#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <cwctype>
#include <string>

namespace {

using platform::IsPathSeparator;

constexpr ULONG kBrowserBuffer = MAX_PATH;

// Writes text and its NUL when they fit in size characters.
bool CopyWhole(std::wstring_view text, wchar_t* out, ULONG size)
{
    if (text.size() >= size)
        return false;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    return true;
}

// A root without its one trailing separator.
std::wstring_view RootStem(std::wstring_view root)
{
    if (!root.empty() && IsPathSeparator(root.back()))
        root.remove_suffix(1);
    return root;
}

bool SameCharacter(wchar_t a, wchar_t b)
{
    if (IsPathSeparator(a) && IsPathSeparator(b))
        return true;
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

bool IsExistingFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HRESULT CommonRoot(std::wstring& root)
{
    wchar_t buffer[MAX_PATH];
    const HRESULT hr = KQIOGetCommonRoot(buffer, MAX_PATH);
    if (FAILED(hr))
        return hr;
    root = buffer;
    return S_OK;
}

HRESULT TexturePath(const wchar_t* folderName, wchar_t* out, ULONG size)
{
    std::wstring root;
    const HRESULT hr = CommonRoot(root);
    if (FAILED(hr))
        return hr;
    const std::wstring folder = platform::JoinPath(root, folderName);
    return KQGetPath(folderName, L".tif", folder.c_str(), nullptr, out, size);
}

} // namespace

BOOL KQIsAbsolutePath(const wchar_t* path)
{
    if (!path || !path[0])
        return FALSE;
    // A path from the file-system root is absolute, and so is another system's
    // drive or network path, which names nothing below a root here.
    return IsPathSeparator(path[0]) || platform::IsDrivePath(path) || platform::IsNetworkPath(path) ? TRUE : FALSE;
}

HRESULT KQMakeRelative(wchar_t* root, wchar_t* path, wchar_t* out, ULONG size)
{
    if (!root || !path || !out || size == 0)
        return E_FAIL;
    const std::wstring_view p(path);
    // The caller's path is the answer in most cases, so it must fit whole.
    if (!CopyWhole(p, out, size))
        return E_FAIL;
    const std::wstring_view stem = RootStem(root);
    if (p.size() < stem.size() || !std::equal(stem.begin(), stem.end(), p.begin(), SameCharacter))
        return S_FALSE;
    if (p.size() > stem.size() && !IsPathSeparator(p[stem.size()]))
        return S_FALSE;
    const std::wstring_view rest = p.size() > stem.size() ? p.substr(stem.size() + 1) : std::wstring_view();
    CopyWhole(rest, out, size);
    return S_OK;
}

HRESULT KQMakeRelativeToIOCommonRoot(wchar_t* path, wchar_t* out, ULONG size)
{
    std::wstring root;
    const HRESULT hr = CommonRoot(root);
    if (FAILED(hr))
        return hr;
    return KQMakeRelative(root.data(), path, out, size);
}

HRESULT KQMakeAbsolute(wchar_t* root, wchar_t* path, wchar_t* out, ULONG size, BOOL browse)
{
    if (!path || !out || size == 0)
        return E_FAIL;
    const std::wstring_view p(path);
    std::wstring composed;
    if (KQIsAbsolutePath(path)) {
        composed = p;
    } else {
        if (!root)
            return E_FAIL;
        const std::wstring_view stem = RootStem(root);
        composed = stem;
        if (!p.empty()) {
            composed += platform::kPathSeparator;
            composed += p;
        }
    }
    if (!CopyWhole(composed, out, size))
        return E_FAIL;
    if (IsExistingFile(composed))
        return S_OK;
    if (browse) {
        if (KQGetPath(L"", L".tif", root, path, out, size) == S_OK)
            return S_OK;
        // Nothing chosen: the caller still gets the path it gave, made absolute.
        CopyWhole(composed, out, size);
    }
    return S_FALSE;
}

HRESULT KQMakeAbsoluteToIOCommonRoot(wchar_t* path, wchar_t* out, ULONG size, BOOL browse)
{
    std::wstring root;
    const HRESULT hr = CommonRoot(root);
    if (FAILED(hr))
        return hr;
    return KQMakeAbsolute(root.data(), path, out, size, browse);
}

HRESULT KQGetDefaultsPresetRelativePath(REFGUID family, BSTR* path)
{
    if (!path || family == GUID_NULL)
        return E_INVALIDARG;
    *path = nullptr;
    wchar_t appKey[1024], familyKey[1024];
    if (FAILED(KQConstructVersionRegKey(L"Families", appKey, familyKey, 1024)))
        return E_FAIL;
    for (const wchar_t* base : {appKey, familyKey}) {
        const std::wstring key = std::wstring(base) + L"\\" + platform::GuidToString(family);
        corbel::RegKeyHolder handle;
        if (KQRegOpenKeyEx(key.c_str(), KEY_READ, handle.put()) != ERROR_SUCCESS)
            continue;
        std::wstring value;
        if (corbel::ReadRegString(handle.get(), L"Default preset path", 32768, value) != ERROR_SUCCESS)
            continue;
        *path = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return *path ? S_OK : E_OUTOFMEMORY;
    }
    return E_FAIL;
}

HRESULT KQGetPresetFamilyPath(REFGUID family, wchar_t* out)
{
    if (!out)
        return E_POINTER;
    out[0] = L'\0';
    BSTR relative = nullptr;
    HRESULT hr = KQGetDefaultsPresetRelativePath(family, &relative);
    if (FAILED(hr))
        return hr;
    const std::wstring folder(relative, SysStringLen(relative));
    SysFreeString(relative);
    std::wstring root;
    hr = CommonRoot(root);
    if (FAILED(hr))
        return hr;
    if (!root.empty() && IsPathSeparator(root.back()))
        root.pop_back();
    return CopyWhole(root + platform::kPathSeparator + folder, out, MAX_PATH) ? S_OK : E_FAIL;
}

HRESULT KQGetPath(const wchar_t* title, const wchar_t* extension, const wchar_t* initialFolder,
                  const wchar_t* fileName, wchar_t* out, ULONG size)
{
    if (size == 0)
        return E_INVALIDARG;
    if (!out)
        return E_UNEXPECTED;
    out[0] = L'\0';
    const std::wstring folderText = initialFolder ? initialFolder : L"";
    const std::wstring nameText = fileName ? fileName : L"";

    IUnknown* object = nullptr;
    if (SUCCEEDED(KQCoCreateInstance(CLSID_KQModalBrowser, IID_IUnknown, reinterpret_cast<void**>(&object))) &&
        object) {
        IKQModalBrowser* browser = nullptr;
        object->QueryInterface(IID_IKQModalBrowser, reinterpret_cast<void**>(&browser));
        object->Release();
        if (!browser)
            return S_FALSE;
        wchar_t file[kBrowserBuffer], folder[kBrowserBuffer];
        if (!CopyWhole(nameText, file, kBrowserBuffer) || !CopyWhole(folderText, folder, kBrowserBuffer)) {
            browser->Release();
            return E_INVALIDARG;
        }
        browser->SetFilter(extension ? extension : L"");
        browser->SetTitle(title ? title : L"");
        HRESULT hr = browser->BrowseOpen(file, folder, kBrowserBuffer, kBrowserBuffer);
        browser->Release();
        file[kBrowserBuffer - 1] = folder[kBrowserBuffer - 1] = L'\0';
        if (hr == S_OK)
            hr = corbel::detail::HandOutChoice(platform::JoinPath(folder, file), out, size);
        return hr;
    }

    corbel::detail::FileChoice choice;
    choice.title = title ? title : L"";
    choice.initialFolder = folderText;
    choice.initialName = nameText;
    choice.filter = L"All files (*)";
    std::wstring chosen;
    if (!corbel::detail::ChooseFile(choice, chosen))
        return S_FALSE;
    return corbel::detail::HandOutChoice(chosen, out, size);
}

HRESULT KQGetBrushPath(wchar_t* out, ULONG size) { return TexturePath(L"Brushes", out, size); }

HRESULT KQGetPaperGrainPath(wchar_t* out, ULONG size) { return TexturePath(L"Paper Grain", out, size); }

HRESULT KQSelectFolder(HWND, const wchar_t* initialFolder, const wchar_t* title, wchar_t* out, ULONG size)
{
    if (!out || size == 0)
        return E_INVALIDARG;
    out[0] = L'\0';
    std::wstring chosen;
    if (!corbel::detail::ChooseFolder(initialFolder ? initialFolder : L"", title ? title : L"", chosen))
        return E_ABORT;
    return corbel::detail::HandOutChoice(chosen, out, size);
}
