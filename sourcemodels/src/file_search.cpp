// The search of a folder tree for media files by extension class and name.
#include <ovt/storage_paths.h>

#include <corbel/file_paths.h>
#include <platform/file.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// What stays the same throughout one search; SearchFolder hands it down unchanged. found belongs
// to the caller and may be null, in which case the tree is walked without collecting.
struct SearchState {
    ULONG flags;
    CStringArray* found;
    std::wstring pattern; // lower case
    std::wstring segment; // lower case
};

// A text shorter than the prefix does not match, but an empty prefix matches everything, so
// callers test for an empty one where that matters.
bool BeginsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Sorts a file into one class, segment before clip before others, and checks the flag of that
// class. These are prefix tests on an extension with its dot: ".clip2" counts as a clip, and a
// name without a dot falls under others.
bool ExtensionAdmitted(const SearchState& state, const std::wstring& extension)
{
    constexpr ULONG kAllClasses = KQFINDFILE_SEGMENTS | KQFINDFILE_CLIPS | KQFINDFILE_ALL | KQFINDFILE_OTHERS;
    if ((state.flags & kAllClasses) == kAllClasses)
        return true;
    const bool segment = !state.segment.empty() && BeginsWith(extension, state.segment);
    const bool clip = BeginsWith(extension, L".clip");
    if (segment)
        return state.flags & KQFINDFILE_SEGMENTS;
    if (clip)
        return state.flags & KQFINDFILE_CLIPS;
    return state.flags & KQFINDFILE_OTHERS;
}

// The first flag set decides, in the order equals, contains, not prefix; with none set no name
// passes. For the pattern "a01" the name "a01_x" passes contains but fails the other two. An empty
// pattern admits nothing under equals and everything under the others.
bool NameAdmitted(const SearchState& state, const std::wstring& name)
{
    if (state.flags & KQFINDFILE_NAME_EQUALS)
        return !state.pattern.empty() && name == state.pattern;
    if (state.flags & KQFINDFILE_NAME_CONTAINS)
        return name.find(state.pattern) != std::wstring::npos;
    if (state.flags & KQFINDFILE_NAME_NOT_PREFIX)
        return state.pattern.empty() || !BeginsWith(name, state.pattern);
    return false;
}

// Goes depth first into subfolders. A folder that cannot be listed is skipped without an error.
void SearchFolder(const SearchState& state, const std::wstring& folder)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(platform::JoinPath(folder, L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring entry = data.cFileName;
        const std::wstring full = platform::JoinPath(folder, entry);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A link to a folder could lead back up the tree: it is not followed.
            if (entry == L"." || entry == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            SearchFolder(state, full);
            continue;
        }
        const std::wstring lower = Lower(entry);
        // The last dot splits the name: "Shot.01.CLIP" gives the extension ".clip" and the base
        // "shot.01", and only the base is matched against the pattern.
        const size_t dot = lower.rfind(L'.');
        const std::wstring extension = dot == std::wstring::npos ? std::wstring() : lower.substr(dot);
        const std::wstring base = dot == std::wstring::npos ? lower : lower.substr(0, dot);
        if (ExtensionAdmitted(state, extension) && NameAdmitted(state, base) && state.found)
            state.found->Add(full);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

} // namespace

// Adds to found without clearing it and returns S_OK even when no folder could be searched. A null
// or empty root stands for the local folder of the current project.
HRESULT KQFindFile(const wchar_t* root, const wchar_t* pattern, ULONG flags, CStringArray* found)
{
    SearchState state{flags, found, Lower(pattern ? pattern : L""), {}};
    wchar_t segment[32] = {};
    // If this fails, the segment extension stays empty and no file is classed as a segment.
    if (SUCCEEDED(KQGetSegmentFileExtension(segment, 32)))
        state.segment = Lower(segment);
    std::wstring folder = root ? root : L"";
    if (folder.empty()) {
        IKQProjectManager* manager = nullptr;
        if (FAILED(KQGetIKQProjectManager(&manager)) || !manager)
            return S_OK;
        tagKQProjectLinkStruct* link = nullptr;
        if (SUCCEEDED(manager->GetCurrentProjectLink(&link)) && link) {
            if (link->localFolder)
                folder = link->localFolder;
            manager->FreeProjectLink(link);
        }
        manager->Release();
        if (folder.empty())
            return S_OK;
    }
    // A root given with a trailing separator is searched as the folder itself.
    while (folder.size() > 1 && platform::IsPathSeparator(folder.back()))
        folder.pop_back();
    SearchFolder(state, folder);
    return S_OK;
}
