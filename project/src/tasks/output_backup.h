// An output and its side files are replaced as one: files already at their
// paths are moved aside before a run and come back when the run fails.
#pragma once

#include <platform/hresult.h>

#include <list>
#include <string>
#include <utility>

namespace Quaymark {

class COutputBackup {
public:
    COutputBackup() = default;
    COutputBackup(const COutputBackup&) = delete;
    COutputBackup& operator=(const COutputBackup&) = delete;
    // An undecided run counts as failed.
    ~COutputBackup();

    // Notes a path the run will write, moving a file already there to a free
    // backup name in the same folder.
    HRESULT Keep(const std::wstring& path);
    // The run succeeded: the backups go.
    void Commit();
    // The run failed: what it made goes and the backups return.
    void Restore();

private:
    // Each path with its backup name (empty when nothing was there).
    std::list<std::pair<std::wstring, std::wstring>> m_paths;
    bool m_decided = false;
};

} // namespace Quaymark
