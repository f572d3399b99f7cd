// The library's free functions for the programs: preview cancel and the list of
// extensions that the registered picture and sound parsers read.
#include <quaymark/library.h>
#include <quaymark/task_manager.h>

#include <corbel/file_parsers.h>
#include <platform/com.h>
#include <platform/text.h>

#include <algorithm>
#include <set>

namespace Quaymark {

void CancelPreviewTask(void* task)
{
    if (const boost::shared_ptr<CTaskMgr> manager = CTaskMgr::GetInstance())
        manager->CancelPreviewTask(task);
}

bool IsPreviewTaskPending(void* task)
{
    const boost::shared_ptr<CTaskMgr> manager = CTaskMgr::GetInstance();
    return manager && manager->HasTask(task);
}

void WaitForPreviewTask(void* task)
{
    // A cancelled task ends at its next check; the manager keeps it listed until then.
    while (IsPreviewTaskPending(task))
        Sleep(5);
}

bool GetFileExtensions(std::list<std::wstring>& out)
{
    BSTR filter = nullptr;
    DWORD count = 0;
    // The parsers that read pictures or sound: a sound file is a clip of its own.
    const HRESULT hr = KQGetRegisteredFileParsersEx(KQ_PARSER_ACCESS_READ,
                                                    KQ_PARSER_MEDIA_IMAGE | KQ_PARSER_MEDIA_AUDIO, &filter, &count);
    if (FAILED(hr))
        return false;
    const std::wstring text = filter ? std::wstring(filter, SysStringLen(filter)) : std::wstring();
    SysFreeString(filter);

    std::set<std::wstring> extensions;
    const std::wstring separators = L" ();|";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        const std::wstring token = text.substr(start, end - start);
        start = end + 1;
        if (token.size() <= 2 || token.find(L"*.") == std::wstring::npos)
            continue;
        const std::size_t first = token.find_first_not_of(L"*.");
        if (first == std::wstring::npos)
            continue;
        const std::size_t last = token.find_last_not_of(L"*.");
        extensions.insert(platform::ToUpper(token.substr(first, last - first + 1)));
    }
    out.insert(out.end(), extensions.begin(), extensions.end());
    return !out.empty();
}

} // namespace Quaymark
