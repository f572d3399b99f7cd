// The entries of one folder, sorted by name without case so that every
// listing of the same folder comes in the same order.
#pragma once

#include <string>
#include <vector>

namespace corbel::paths {

struct FolderEntry {
    std::wstring name;
    bool folder = false;
};

// False when the folder cannot be listed; "." and ".." are left out.
bool ListFolderEntries(const std::wstring& folder, std::vector<FolderEntry>& entries);

} // namespace corbel::paths
