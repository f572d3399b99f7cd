/*
 * Keep renames what stands at each path aside; Commit or Restore then settles all kept paths
 * together, and the destructor restores when neither ran.
 */
#include "tasks/output_backup.h"

#include "tasks/transcode_output.h"

#include <platform/file.h>

namespace Quaymark {

COutputBackup::~COutputBackup()
{
    if (!m_decided)
        Restore();
}

HRESULT COutputBackup::Keep(const std::wstring& path)
{
    std::wstring backup;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // For "a.mxf" this tries "a.mxf.previous", then "a.mxf.previous1", until a name is free.
        for (int i = 0;; ++i) {
            backup = path + L".previous" + (i ? std::to_wstring(i) : std::wstring());
            if (GetFileAttributesW(backup.c_str()) == INVALID_FILE_ATTRIBUTES)
                break;
        }
        // A path whose move fails is not recorded, so Restore leaves its file alone.
        if (!MoveFileExW(path.c_str(), backup.c_str(), 0))
            return E_ACCESSDENIED;
    }
    m_paths.emplace_back(path, backup);
    return S_OK;
}

void COutputBackup::Commit()
{
    m_decided = true;
    for (const auto& [path, backup] : m_paths)
        if (!backup.empty())
            DeleteOutputFile(backup);
    m_paths.clear();
}

void COutputBackup::Restore()
{
    m_decided = true;
    for (const auto& [path, backup] : m_paths) {
        // Deleted first, because a move without flags does not replace an existing file.
        DeleteOutputFile(path);
        if (!backup.empty())
            MoveFileExW(backup.c_str(), path.c_str(), 0);
    }
    m_paths.clear();
}

} // namespace Quaymark
