// The platform's file and folder choosers behind the path helpers, shown only
// where a user can answer them: on the GUI thread of a program with a user
// interface (called from another thread, the chooser runs there while the
// caller waits). Without one nothing is shown and the answer is "cancelled".
#pragma once

#include <platform/com.h>

#include <algorithm>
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

// A chosen path handed to the caller whole (S_OK), or refused with an empty
// buffer: a cut path would name another file.
inline HRESULT HandOutChoice(const std::wstring& chosen, wchar_t* out, ULONG size)
{
    if (chosen.size() >= size) {
        out[0] = L'\0';
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(chosen.begin(), chosen.end(), out);
    out[chosen.size()] = L'\0';
    return S_OK;
}

// true on the GUI thread of a program with a user interface: the only place
// where a dialog may be shown directly.
bool UserCanAnswerHere();
// true when the program has a user interface at all.
bool ProgramHasUserInterface();

} // namespace corbel::detail
