/*
 * Runs the modal file and preset choosers and turns their outcome into the caller's buffers,
 * strings and result codes. Each browser function picks an explorer class for loading or saving,
 * finds a starting folder, initialises the explorer, runs it and reads the choice back. Outputs
 * that carry the choice are written only after the user has confirmed. Folders and file types can
 * be remembered between runs, as settings under a browser identifier or as the last path of a
 * preset class or family.
 */
#include <tamsk/modal_browsers.h>

#include "modal_explorer.h"
#include "settings_access.h"

#include <tamsk/shell_functions.h>

#include <corbel/guid_filter.h>
#include <corbel/media_paths.h>
#include <corbel/preset_name_dialog.h>

#include <memory>
#include <new>

namespace {

constexpr wchar_t kPathKey[] = L"KQBROWSERID_PATH:";
constexpr wchar_t kTypeKey[] = L"KQBROWSERID_TYPE:";
constexpr ULONG kPathLength = 260;

} // namespace

// Chooses one file and remembers nothing between runs, since it passes on no browser identifier.
HRESULT KQDoModalFileOpenSaveBrowser(int save, const wchar_t* title, const wchar_t* filter, wchar_t* fileName,
                                     wchar_t* folder, ULONG fileNameLength, ULONG folderLength, int confirmOverwrite)
{
    const ULONG flags = (save ? KQBROWSE_SAVE : 0) | (confirmOverwrite ? KQBROWSE_CONFIRM_OVERWRITE : 0);
    return KQDoModalFileOpenSaveBrowserEx(title, filter, fileName, folder, fileNameLength, folderLength, nullptr,
                                          nullptr, flags);
}

HRESULT KQDoModalFileOpenSaveBrowserEx(const wchar_t* title, const wchar_t* filter, wchar_t* fileName,
                                       wchar_t* folder, ULONG fileNameLength, ULONG folderLength,
                                       const wchar_t* browserId, BSTR* fileNames, ULONG flags)
{
    const bool multiple = (flags & KQBROWSE_MULTIPLE) != 0;
    // The names of a multiple choice go out through fileNames, so it must be given, and such a
    // choice is refused together with saving.
    if (multiple && (!fileNames || (flags & KQBROWSE_SAVE)))
        return E_INVALIDARG;
    if (!folder)
        return E_INVALIDARG;
    if (fileNames)
        *fileNames = nullptr;

    std::unique_ptr<CKQFileModalExplorer> explorer;
    if (flags & KQBROWSE_SAVE)
        explorer.reset(new (std::nothrow) CKQSaveFileModalExplorer);
    else if (multiple)
        explorer.reset(new (std::nothrow) CKQLoadMultipleFileModalExplorer);
    else
        explorer.reset(new (std::nothrow) CKQLoadFileModalExplorer);
    if (!explorer)
        return E_OUTOFMEMORY;

    const std::wstring id = browserId ? browserId : L"";
    std::wstring start = folder;
    // A remembered folder wins over the caller's, which is the start when none is stored.
    if (browserId && (flags & KQBROWSE_REMEMBER_FOLDER)) {
        std::wstring remembered;
        if (tamsk_detail::ReadTextSetting(kPathKey + id, remembered) == S_OK && !remembered.empty())
            start = remembered;
    }
    HRESULT hr = explorer->InitializeFileExplorer(title, filter, start.c_str(), fileName,
                                                  (flags & KQBROWSE_CONFIRM_OVERWRITE) ? TRUE : FALSE);
    if (FAILED(hr))
        return hr;
    // The type is stored as its extension list, not as its position, so it is found again when the
    // filter's order changes. When no type has that list, the one chosen by InitializeFileExplorer
    // stays.
    if (browserId && (flags & KQBROWSE_REMEMBER_TYPE)) {
        std::wstring type;
        if (tamsk_detail::ReadTextSetting(kTypeKey + id, type) == S_OK && !type.empty())
            explorer->SelectFileType(type);
    }

    // Cancel, an empty name and a session in which nobody can answer dialogs all end in E_FAIL.
    if (explorer->DoModal() != QDialog::Accepted || explorer->IsNameEmpty())
        return E_FAIL;

    // Everything is checked before the caller's buffers change.
    std::wstring chosenFolder;
    explorer->GetFolder(chosenFolder);
    // One more for the closing null character: "/a" needs a length of 3.
    if (folderLength < chosenFolder.size() + 1)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    std::wstring chosenName;
    BSTR names = nullptr;
    if (multiple) {
        // Allocated after the folder check, as the last step of this branch that can fail, so no
        // early return leaks the string.
        if (FAILED(hr = explorer->GetFileNamesString(&names)))
            return hr;
    } else {
        explorer->GetFileName(chosenName);
        if (!fileName || fileNameLength < chosenName.size() + 1)
            return fileName ? HRESULT_FROM_WIN32(ERROR_MORE_DATA) : E_INVALIDARG;
    }
    explorer->CopyFolder(folder, folderLength);
    if (multiple)
        *fileNames = names;
    else
        explorer->CopyFileName(fileName, fileNameLength);

    if (browserId) {
        if (flags & KQBROWSE_REMEMBER_FOLDER)
            tamsk_detail::WriteTextSetting(kPathKey + id, chosenFolder.c_str());
        std::wstring type;
        if ((flags & KQBROWSE_REMEMBER_TYPE) && SUCCEEDED(explorer->GetExtensions(type)))
            tamsk_detail::WriteTextSetting(kTypeKey + id, type.c_str());
    }
    return S_OK;
}

HRESULT KQDoModalPresetBrowser(REFGUID family, REFGUID objectClass, const wchar_t* filter, int save,
                               std::wstring& folder, std::wstring& name, std::wstring& description,
                               IKQPreset** preset, std::vector<tagQKQCheckList>* checkList)
{
    // Loading has to hand back a preset; saving may pass null and take just the folder and the
    // strings.
    if (!save && !preset)
        return E_INVALIDARG;
    if (preset)
        *preset = nullptr;

    std::unique_ptr<CKQPresetModalExplorer> explorer;
    if (save)
        explorer.reset(new (std::nothrow) CKQSavePresetModalExplorer);
    else
        explorer.reset(new (std::nothrow) CKQLoadPresetModalExplorer);
    if (!explorer)
        return E_OUTOFMEMORY;

    std::wstring start = folder;
    // Without a folder from the caller, the last one used for the class is tried, then the last
    // one for the family, then the family's own path.
    if (start.empty() && objectClass != GUID_NULL)
        KQGetPresetLastPath(objectClass, start);
    if (start.empty())
        KQGetPresetLastPath(family, start);
    if (start.empty()) {
        wchar_t path[kPathLength] = {};
        KQGetPresetFamilyPath(family, path);
        start = path;
    }
    if (start.empty())
        return E_FAIL;

    CGUIDFilter familyFilter(family, false);
    std::wstring filterText;
    if (filter) {
        filterText = filter;
    } else {
        familyFilter.AddDefaultFamilies();
        const wchar_t* text = familyFilter;
        filterText = text ? text : L"";
    }
    HRESULT hr = explorer->InitializePresetExplorer(family, objectClass, filterText.c_str(), start.c_str(),
                                                    name.c_str(), description.c_str(), checkList);
    if (FAILED(hr))
        return hr;
    if (explorer->DoModal() != QDialog::Accepted || explorer->IsNameEmpty())
        return E_FAIL;

    if (preset && FAILED(hr = explorer->CreatePreset(preset)))
        return hr == E_UNEXPECTED ? hr : E_FAIL; // the strings stay as they were
    std::wstring chosen;
    explorer->GetFileName(chosen);
    // Drops the extension: "Glow.Preset" gives "Glow" and "a.b.Preset" gives "a.b". A dot at
    // position 0 is kept, since cutting there would leave no name.
    const std::size_t dot = chosen.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        chosen.resize(dot);
    name = chosen;
    explorer->GetFolder(folder);
    explorer->GetDescription(description);
    if (checkList)
        explorer->GetCheckList(*checkList);
    // Stored under the key that the lookup above tries first, so the next run for this class or
    // family starts here.
    KQSetPresetLastPath(objectClass != GUID_NULL ? objectClass : family, folder.c_str());
    return S_OK;
}

HRESULT KQDoModalPresetBrowser(REFGUID family, REFGUID objectClass, int save, std::wstring& folder,
                               std::wstring& name, std::wstring& description, IKQPreset** preset)
{
    return KQDoModalPresetBrowser(family, objectClass, nullptr, save, folder, name, description, preset, nullptr);
}

// The folder is local and starts empty, so the start comes from the last paths. The caller does
// not learn the chosen folder, but it is still recorded for the next run.
HRESULT KQDoModalPresetBrowser(REFGUID family, REFGUID objectClass, int save, std::wstring& name,
                               std::wstring& description, IKQPreset** preset)
{
    std::wstring folder;
    return KQDoModalPresetBrowser(family, objectClass, nullptr, save, folder, name, description, preset, nullptr);
}

// S_OK replaces both strings and S_FALSE empties them; with another result they stay as they were.
// The two BSTRs belong to this function, which copies them before freeing them; SysFreeString
// accepts null.
HRESULT KQDoModalPresetName(std::wstring& name, std::wstring& description, const wchar_t*, QWidget*)
{
    BSTR chosenName = nullptr;
    BSTR chosenDescription = nullptr;
    const HRESULT hr = KQDoModalPresetName(name.c_str(), description.c_str(), &chosenName, &chosenDescription,
                                           nullptr, nullptr);
    if (hr == S_OK) {
        name = chosenName ? chosenName : L"";
        description = chosenDescription ? chosenDescription : L"";
    } else if (hr == S_FALSE) {
        name.clear();
        description.clear();
    }
    SysFreeString(chosenName);
    SysFreeString(chosenDescription);
    return hr;
}
