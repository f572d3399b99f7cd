// Saving presets of objects (named by the user or automatically), temporary
// presets, each family's favourite preset folder, loading presets by file
// name and making objects from them.
#include "corbel/preset_files.h"

#include "corbel/cpm_helper.h"
#include "corbel/file_operations.h"
#include "corbel/file_paths.h"
#include "corbel/generic_objects.h"
#include "corbel/object_identity.h"
#include "corbel/os_access_helper.h"
#include "corbel/preset_name_dialog.h"
#include "corbel/selection_helpers.h"
#include "corbel/storage_helpers.h"

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/persist.h>
#include <platform/text.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;

constexpr std::wstring_view kPresetExtension = L".Preset";

// Case is ignored, so "glow.PRESET" passes, and so does a name that is nothing but the extension.
// The size test has to come first: for a shorter name the unsigned subtraction would wrap round
// and substr would throw.
bool EndsWithPresetExtension(std::wstring_view name)
{
    return name.size() >= kPresetExtension.size() &&
           platform::CompareNoCase(name.substr(name.size() - kPresetExtension.size()), kPresetExtension) == 0;
}

// Builds the key under which a family's favourite folder is kept. Getter and setter both come
// through here, so changing the text would cut them off from values already stored.
std::wstring FavouriteName(REFGUID family)
{
    return L"Default preset path:" + platform::GuidToString(family);
}

// The class an object stands for in presets.
HRESULT PresetClassOfObject(IUnknown* object, CLSID* clsid)
{
    *clsid = GUID_NULL;
    // The identity an object declares for itself wins, and a failure it reports is passed on.
    // KQGetClassID is asked only when the interface is absent.
    ComPtr<IKQClassIdentity> identity;
    if (SUCCEEDED(object->QueryInterface(IID_IKQClassIdentity, identity.put_void())) && identity)
        return identity->GetClassIdentity(clsid);
    return KQGetClassID(object, clsid);
}

bool FileExists(const std::wstring& path)
{
    // A folder of that name does not count, which lets KQSavePreset take a name that is really a
    // folder as the place to save in.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "Glow (3)" becomes "Glow": a counter a name carries is not kept.
std::wstring WithoutCounter(std::wstring name)
{
    if (name.size() < 4 || name.back() != L')')
        return name;
    // Walks back from the closing bracket over the digits. In "Glow (3)" open starts at 7 and
    // stops at 6, with the bracket at 5 and the space at 4, so erasing from 4 leaves "Glow".
    std::size_t open = name.size() - 1;
    while (open > 0 && std::iswdigit(static_cast<wint_t>(name[open - 1])))
        --open;
    // "Glow ()" has no digits and "Glow(3)" no space before the bracket, so both are kept whole.
    // The test for open < 2 must precede the two look-backs, which would otherwise index before
    // the start of the string.
    if (open == name.size() - 1 || open < 2 || name[open - 1] != L'(' || name[open - 2] != L' ')
        return name;
    name.erase(open - 2);
    return name;
}

HRESULT HandOutPath(const std::wstring& path, BSTR* out)
{
    // Passing no place for the path is allowed and counts as success. Otherwise the caller owns
    // the string and frees it.
    if (!out)
        return S_OK;
    *out = SysAllocString(path.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Loads one file into the preset and, for a command, tests that it fits.
HRESULT TryPresetFile(IPersistFile* file, const std::wstring& path, REFGUID command)
{
    // Only S_OK counts as loaded. Failures become S_FALSE too, so a search simply goes on to the
    // next file.
    if (file->Load(path.c_str(), STGM_SHARE_EXCLUSIVE) != S_OK)
        return S_FALSE;
    // The families a command takes come from the editing system's command-map
    // server, which this system does not have: no preset fits a command.
    const HRESULT fits = command == GUID_NULL ? S_OK : S_FALSE;
    // The file was opened for exclusive use, so the preset is told to let go of its storage once
    // it has been read; it could otherwise stay closed to others while the preset lives.
    ComPtr<IPersistStorage> storage;
    if (SUCCEEDED(file->QueryInterface(IID_IPersistStorage, storage.put_void())) && storage)
        storage->HandsOffStorage();
    return fits;
}

// Tries the files of one folder before any of its subfolders and stops at the first that has the
// name and also loads. A folder that cannot be listed gives E_FAIL, which only ends that branch:
// the caller's loop goes on to the next subfolder.
HRESULT SearchTree(IPersistFile* file, const std::wstring& folder, const std::wstring& name, REFGUID command)
{
    WIN32_FIND_DATAW found{};
    HANDLE listing = FindFirstFileW(platform::JoinPath(folder, L"*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE)
        return E_FAIL;
    // Subfolders are collected here and entered after the listing is closed, so one search handle
    // at a time is open however deep the tree is.
    std::vector<std::wstring> folders;
    HRESULT result = E_FAIL;
    do {
        const std::wstring entry = found.cFileName;
        // Skips "." and "..", which would make the recursion endless, and with them every entry
        // whose name starts with a dot.
        if (entry.empty() || entry[0] == L'.')
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(platform::JoinPath(folder, entry));
        else if (platform::CompareNoCase(entry, name) == 0 &&
                 TryPresetFile(file, folder + L"/" + entry, command) == S_OK)
            result = S_OK;
    } while (result != S_OK && FindNextFileW(listing, &found));
    FindClose(listing);
    for (const std::wstring& below : folders) {
        if (result == S_OK)
            break;
        result = SearchTree(file, below, name, command);
    }
    return result;
}

} // namespace

HRESULT KQGetFavoritePresetPath(REFGUID family, BSTR* path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    CString stored;
    // A stored folder wins over the family's default. Any result but S_OK means that none is
    // stored.
    if (CKQCPMHelper().GetAmbientValue(FavouriteName(family).c_str(), stored) == S_OK) {
        *path = SysAllocString(stored.c_str());
        return *path ? S_OK : E_OUTOFMEMORY;
    }
    ComPtr<IKQFamiliesManager> families;
    HRESULT hr = KQGetFamiliesManager(families.put());
    if (SUCCEEDED(hr) && families)
        hr = families->GetDefaultPresetPath(family, path);
    // A failed call may have left a string behind, so it is freed and the caller gets null
    // together with the error. A missing manager behind a success code is turned into E_FAIL.
    if (FAILED(hr) || !families) {
        SysFreeString(*path);
        *path = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return hr;
}

HRESULT KQSetFavoritePresetPath(REFGUID family, const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    return CKQCPMHelper().SetValue(FavouriteName(family).c_str(), path);
}

// Makes a preset of the object's present state, backed by a file in the temporary folder. The
// result is handed out only after the last step has succeeded; until then it stays null and the
// smart pointers release what was made.
HRESULT KQCreateTempPreset(IUnknown* object, IKQPreset** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!object)
        return E_POINTER;
    CLSID clsid;
    HRESULT hr = PresetClassOfObject(object, &clsid);
    if (FAILED(hr))
        return hr;
    // The lookup can succeed and still name no class, and a preset cannot be set up without one.
    if (clsid == GUID_NULL)
        return E_UNEXPECTED;
    ComPtr<IKQPreset> preset;
    if (FAILED(hr = KQCoCreateInstance(CLSID_KQPreset, IID_IKQPreset, preset.put_void())))
        return hr;
    if (FAILED(hr = preset->Initialize(L"Temporary preset", nullptr, clsid)))
        return hr;

    wchar_t temporary[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temporary) == 0)
        return HRESULT_FROM_WIN32(GetLastError());
    const std::wstring folder = platform::JoinPath(temporary, L"KQTemporaryPresets");
    // The folder is normally there from an earlier call, so ERROR_ALREADY_EXISTS is no failure.
    if (!platform::MakeFolder(folder) && GetLastError() != ERROR_ALREADY_EXISTS)
        return HRESULT_FROM_WIN32(GetLastError());
    wchar_t name[kKQPresetNameLength] = {};
    KQGetPresetName(object, name);
    KQCleanWin32FileName(name);
    const std::wstring file = std::wstring(name) + L".Preset";
    // The cleaned name has no separator left; one that is only dots would still leave the folder.
    if (name[0] == L'\0' || std::wstring_view(name).find_first_not_of(L'.') == std::wstring_view::npos)
        return E_INVALIDARG;
    const std::wstring path = platform::JoinPath(folder, file);
    // The path depends only on the object's name, so two objects with the same name meet here. The
    // earlier file has to go first, and if it cannot be deleted the call fails.
    if (FileExists(path) && !DeleteFileW(path.c_str()))
        return HRESULT_FROM_WIN32(GetLastError());
    ComPtr<IStorage> storage;
    // STGM_DELETEONRELEASE ties the file to the storage object: it disappears with the last
    // reference to it.
    if (FAILED(hr = KQGetRootStorage(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, TRUE,
                                     CLSID_KQPreset, storage.put())))
        return hr;
    ComPtr<IPersistStorage> persist;
    ComPtr<IPersistStream> state;
    // The preset is saved into its storage before SaveObject adds the object's state. An object
    // without IPersistStream fails here and yields no preset.
    if (FAILED(hr = preset->QueryInterface(IID_IPersistStorage, persist.put_void())) ||
        FAILED(hr = persist->Save(storage.get(), FALSE)) ||
        FAILED(hr = object->QueryInterface(IID_IPersistStream, state.put_void())) ||
        FAILED(hr = preset->SaveObject(state.get())))
        return hr;
    *out = preset.detach();
    return S_OK;
}

// The file name comes from fileName, from the object's own name plus a free number, or from the
// user. S_FALSE means that the user cancelled the dialog.
HRESULT KQSavePreset(IUnknown* object, const wchar_t* folder, const wchar_t* fileName, BSTR* path, BOOL automatic)
{
    if (path)
        *path = nullptr;
    if (!object || !folder)
        return E_POINTER;
    CLSID clsid;
    HRESULT hr = KQGetClassID(object, &clsid);
    if (FAILED(hr))
        return hr;
    std::wstring target = folder;
    std::wstring name = fileName ? fileName : L"";
    if (!name.empty()) {
        const std::wstring given = platform::JoinPath(target, name);
        // If a preset of the same class is already there, the user is asked, and a refusal clears
        // the name so that a new one is found below. A name that is no existing file is taken as a
        // subfolder, which becomes the target.
        if (KQIsPresetFileOfClass(given.c_str(), clsid)) {
            if (!KQConfirmFileOverwrite(given.c_str(), name.c_str(), TRUE))
                name.clear();
        } else if (!FileExists(given)) {
            target = given;
            name.clear();
        }
        if (!name.empty()) {
            hr = KQCreateNewPreset(object, target.c_str(), name.c_str(), nullptr, nullptr, GUID_NULL, nullptr);
            return FAILED(hr) ? hr : S_OK;
        }
    }

    wchar_t presetName[kKQPresetNameLength] = {};
    // An object without a preset name of its own goes by the name of its class.
    if (FAILED(KQGetPresetName(object, presetName)) || presetName[0] == L'\0') {
        if (FAILED(hr = KQGetObjectName(clsid, GUID_NULL, presetName, kKQPresetNameLength)))
            return hr;
    }
    name = WithoutCounter(presetName);

    std::wstring comments;
    std::wstring chosen;
    // A name that cannot be a file name falls through to the dialog, so an automatic save may
    // still ask the user.
    if (automatic && KQIsValidFileName((name + L".Preset").c_str())) {
        name += L".Preset";
        const std::wstring base = name.substr(0, name.size() - kPresetExtension.size());
        // Takes the first free number: with "Glow (1).Preset" present the result is "Glow
        // (2).Preset". A folder of that name counts as taken as well. The save fails once 1 to
        // 9999 are all in use.
        for (int counter = 1; counter < 10000 && chosen.empty(); ++counter) {
            const std::wstring candidate =
                base + L" (" + std::to_wstring(counter) + L")" + std::wstring(kPresetExtension);
            if (GetFileAttributesW(platform::JoinPath(target, candidate).c_str()) == INVALID_FILE_ATTRIBUTES)
                chosen = candidate;
        }
        if (chosen.empty())
            return E_FAIL;
    } else {
        for (;;) {
            BSTR typed = nullptr;
            BSTR typedComments = nullptr;
            hr = KQDoModalPresetName(name.c_str(), L"", &typed, &typedComments, nullptr, nullptr);
            if (hr != S_OK) {
                SysFreeString(typed);
                SysFreeString(typedComments);
                return FAILED(hr) ? hr : S_FALSE;
            }
            name = typed ? typed : L"";
            comments = typedComments ? typedComments : L"";
            SysFreeString(typed);
            SysFreeString(typedComments);
            chosen = EndsWithPresetExtension(name) ? name : name + std::wstring(kPresetExtension);
            const std::wstring full = platform::JoinPath(target, chosen);
            // A refused overwrite asks again, proposing the name just typed; the comments start
            // empty each time.
            if (KQConfirmFileOverwrite(full.c_str(), chosen.c_str(), TRUE))
                break;
        }
    }
    if (FAILED(hr = KQCreateNewPreset(object, target.c_str(), chosen.c_str(), comments.c_str(), nullptr, GUID_NULL,
                                      nullptr)))
        return hr;
    // A preset saved without a thumbnail is saved all the same; S_FALSE would read as a cancel.
    return HandOutPath(platform::JoinPath(target, chosen), path);
}

HRESULT KQDropPreset(const QMimeData* data, const wchar_t* folder, const wchar_t* fileName, BSTR* path, BOOL automatic)
{
    ComPtr<IUnknown> object;
    if (KQGetPresetObjectFromDataObject(data, IID_IUnknown, object.put_void()) != S_OK || !object)
        return E_INVALIDARG;
    return KQSavePreset(object.get(), folder, fileName, path, automatic);
}

HRESULT KQLoadPresetForCommand(IKQPreset** preset, const wchar_t* name, REFGUID cmdMap, REFGUID cmd)
{
    if (!preset || !name)
        return E_POINTER;
    *preset = nullptr;
    (void)cmdMap;
    const std::wstring fileName = EndsWithPresetExtension(name) ? name : std::wstring(name) + L".Preset";
    ComPtr<IPersistFile> file;
    HRESULT hr = KQCoCreateInstance(CLSID_KQPreset, IID_IPersistFile, file.put_void());
    if (FAILED(hr))
        return hr;
    if (cmd != GUID_NULL) {
        ComPtr<IKQFamiliesManager> families;
        if (FAILED(hr = KQGetFamiliesManager(families.put())))
            return hr;
    }
    if (TryPresetFile(file.get(), fileName, cmd) != S_OK) {
        // Without a command-map server no preset fits a command: the tree is not searched for one.
        if (cmd != GUID_NULL)
            return E_FAIL;
        wchar_t root[260] = {};
        if (FAILED(hr = KQIOGetCommonRoot(root, 260)))
            return hr;
        // Only the last part of the name is searched for: "Blurs/Glow" that does not load as a
        // path can still be found as "Glow.Preset" in any folder below the root.
        const std::wstring base(platform::PathNameOf(fileName));
        if (SearchTree(file.get(), root, base, cmd) != S_OK)
            return E_FAIL;
    }
    return file->QueryInterface(IID_IKQPreset, reinterpret_cast<void**>(preset));
}

HRESULT KQLoadPreset(IKQPreset** preset, const wchar_t* name)
{
    return KQLoadPresetForCommand(preset, name, GUID_NULL, GUID_NULL);
}

HRESULT KQCreateObjectFromPreset(IUnknown** object, IKQPreset* preset)
{
    if (!object || !preset)
        return E_POINTER;
    *object = nullptr;
    GUID clsid = GUID_NULL;
    if (preset->GetObjectCLSID(&clsid, FALSE) != S_OK)
        return E_INVALIDARG;
    ComPtr<IPersistStream> made;
    HRESULT hr = KQCoCreateInstance(clsid, IID_IPersistStream, made.put_void());
    if (FAILED(hr))
        return hr;
    // The object is still held only by the local pointer, so a failed load destroys it and the
    // caller keeps a null result.
    if (FAILED(hr = preset->LoadObject(made.get())))
        return hr;
    ComPtr<IPersistStorage> storage;
    if (SUCCEEDED(preset->QueryInterface(IID_IPersistStorage, storage.put_void())) && storage)
        storage->HandsOffStorage();
    return made->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}
