// Project storage paths, the storage identifier of a path, and the set of
// file paths.
#include <ovt/storage_paths.h>

#include <corbel/file_paths.h>
#include <platform/com.h>
#include <platform/file.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr UINT kPathSetBuckets = 17;
constexpr int kPathSetBlockSize = 10;

// Holds the manager reference for one call, so that each early return below gives it back. The
// member is filled through its address, and null means there is nothing to release.
struct ManagerRef {
    IKQProjectManager* manager = nullptr;
    ~ManagerRef()
    {
        if (manager)
            manager->Release();
    }
};

// Frees a string received through an out parameter. SysFreeString accepts null, so a string that
// was not filled in needs no check.
struct Bstr {
    BSTR text = nullptr;
    ~Bstr() { SysFreeString(text); }
};

// Compares unit by unit after towlower. The length test comes first, which keeps the index into
// `b` within range.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// The first `count` whole folder names of `path` and where the text after
// them (and their separators) begins; fewer when the path has fewer folders.
std::vector<std::wstring_view> LeadingFolders(std::wstring_view path, size_t count, size_t& rest)
{
    // A component counts as a folder only when a separator follows it. With a count of 3,
    // `system\data\generic\a.x` gives three names and puts `rest` at `a.x`, while
    // `system\data\generic` gives two. A run of separators is skipped as one, and a leading
    // separator yields an empty first name.
    std::vector<std::wstring_view> folders;
    size_t at = 0;
    while (folders.size() < count) {
        const size_t end = std::find_if(path.begin() + at, path.end(), platform::IsPathSeparator) - path.begin();
        if (end == path.size())
            break; // the last component is a file, not a folder
        folders.push_back(path.substr(at, end - at));
        at = end;
        while (at < path.size() && platform::IsPathSeparator(path[at]))
            ++at;
    }
    rest = at;
    return folders;
}

// The storage of a path relative to the project folder.
ULONG StorageOfRelative(std::wstring_view relative, std::wstring_view& name)
{
    // The whole relative path is the name unless one of the known folders matches; only then is it
    // cut to the part after `rest`.
    name = relative;
    size_t rest = 0;
    const std::vector<std::wstring_view> folders = LeadingFolders(relative, 3, rest);
    if (folders.size() < 3 || !EqualsNoCase(folders[0], L"system") || !EqualsNoCase(folders[1], L"data"))
        return OVT_STG_PROJECT;
    struct Storage {
        const wchar_t* folder;
        ULONG id;
    };
    static constexpr Storage kStorages[] = {{L"generic", OVT_STG_GENERIC},
                                            {L"audiodisplayfiles", OVT_STG_AUDIO_DISPLAY},
                                            {L"snapshots", OVT_STG_SNAPSHOTS}};
    for (const Storage& s : kStorages) {
        if (EqualsNoCase(folders[2], s.folder)) {
            name = relative.substr(rest);
            return s.id;
        }
    }
    return OVT_STG_PROJECT;
}

} // namespace

HRESULT OvtGetProjLocalStgPath(wchar_t* buffer, ULONG length, const tagKQProjectLinkStruct* project, ULONG storageId,
                               const wchar_t* name)
{
    // Ids below OVT_STG_PROJECT_DATA are turned away here; others that the switch has no case for
    // end in its default branch.
    if (!buffer || !name || storageId < OVT_STG_PROJECT_DATA)
        return E_INVALIDARG;
    if (length == 0)
        return E_INVALIDARG;
    // Emptied before the first step that can fail, so that a later failure leaves the caller with
    // an empty string.
    buffer[0] = L'\0';
    ManagerRef ref;
    HRESULT hr = KQGetIKQProjectManager(&ref.manager);
    if (FAILED(hr))
        return hr;
    if (!ref.manager)
        return E_FAIL;
    Bstr folder;
    hr = ref.manager->GetProjectFolder(project, &folder.text);
    if (FAILED(hr))
        return hr;
    if (!folder.text)
        return E_FAIL;
    const size_t folderLength = std::wcslen(folder.text);
    const size_t nameLength = std::wcslen(name);
    std::wstring path;
    switch (storageId) {
    case OVT_STG_GENERIC:
    case OVT_STG_AUDIO_DISPLAY:
    case OVT_STG_SNAPSHOTS: {
        const wchar_t* sub = storageId == OVT_STG_GENERIC         ? L"generic"
                             : storageId == OVT_STG_AUDIO_DISPLAY ? L"audiodisplayfiles"
                                                                  : L"snapshots";
        // The room asked for is that of the format text and the fixed parts,
        // a little more than the path needs.
        if (folderLength + std::wcslen(sub) + nameLength + 25 > length)
            return E_INVALIDARG;
        path = platform::JoinPath(platform::JoinPath(platform::JoinPath(folder.text, L"system/data"), sub), name);
        break;
    }
    case OVT_STG_PROJECT:
        // With a folder of 20 units and a name of 5, a buffer of 31 units passes and one of 30 is
        // refused.
        if (folderLength + nameLength + 6 > length)
            return E_INVALIDARG;
        path = platform::JoinPath(folder.text, name);
        break;
    default: return E_INVALIDARG;
    }
    // Normalizing can change the length, so the result is measured again. The comparison is `>=`
    // because the terminator, copied by the `+ 1` below, needs a slot too.
    const std::wstring normal = corbel::NormalizePath(path, false);
    if (normal.size() >= length)
        return E_INVALIDARG;
    std::wmemcpy(buffer, normal.c_str(), normal.size() + 1);
    return S_OK;
}

HRESULT OvtGetStgIdFromPath(const wchar_t* path, ULONG* storageId, wchar_t* relativeName, ULONG relativeLength,
                            tagKQProjectLinkStruct** projectLink)
{
    if (!path || !storageId || !relativeName || !projectLink || relativeLength == 0)
        return E_INVALIDARG;
    // Defaults for the failure returns: an empty name, the absolute storage id and no link.
    relativeName[0] = L'\0';
    *storageId = OVT_STG_ABSOLUTE;
    *projectLink = nullptr;
    ManagerRef ref;
    const HRESULT hr = KQGetIKQProjectManager(&ref.manager);
    if (FAILED(hr))
        return hr;
    if (!ref.manager)
        return E_FAIL;
    Bstr folder, projectName, relativePath;
    BOOL isCurrent = FALSE;
    LONG state = 0;
    const HRESULT found = ref.manager->GetProjectPathOfFile(path, &folder.text, &projectName.text, &relativePath.text,
                                                            &isCurrent, &state);
    ULONG id = OVT_STG_ABSOLUTE;
    // A view of either the caller's path or the text in `relativePath`, so that string has to stay
    // alive until the copy at the end. A failed lookup, or a file outside the current project, is
    // no error: the path goes back whole as absolute.
    std::wstring_view name = path;
    if (SUCCEEDED(found) && isCurrent && relativePath.text)
        id = StorageOfRelative(relativePath.text, name);
    // Room is kept for the terminator, which the view does not carry: a buffer of 10 units takes a
    // name of at most 9. The id is stored after this test, so a short buffer still reports the
    // absolute default.
    if (name.size() >= relativeLength)
        return E_INVALIDARG;
    std::wmemcpy(relativeName, name.data(), name.size());
    relativeName[name.size()] = L'\0';
    *storageId = id;
    return S_OK;
}

COvtFilePathSet::COvtFilePathSet() : CKQMap(kPathSetBlockSize)
{
    InitHashTable(kPathSetBuckets, false);
}

COvtFilePathSet::~COvtFilePathSet() = default;
