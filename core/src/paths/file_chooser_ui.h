// The platform's file and folder choosers behind the path helpers, shown only
// where a user can answer them: on the GUI thread of a program with a user
// interface (called from another thread, the chooser runs there while the
// caller waits). Without one nothing is shown and the answer is "cancelled".
#pragma once

#include <string>

namespace corbel::detail {

struct FileChoice {
    std::wstring title;
    std::wstring initialFolder;
    std::wstring initialName;
    // Qt filter text, e.g. "All files (*)".
    std::wstring filter;
    bool mustExist = true;
};

// true with the chosen path in `chosen`; false when cancelled or not shown.
bool ChooseFile(const FileChoice& choice, std::wstring& chosen);
bool ChooseFolder(const std::wstring& initialFolder, const std::wstring& title, std::wstring& chosen);

} // namespace corbel::detail
