// The files of a benchmark: a scratch folder that removes only what it made,
// and a file's written bytes made durable, so that a program whose own close
// does so is compared fairly with one whose close leaves them in the page cache.
#pragma once

#include <filesystem>
#include <string>

namespace tovaline_bench {

// A fresh folder under `base` (made with mkdtemp), removed with its contents at
// the end; empty when it could not be made, and then nothing is removed.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name, const std::filesystem::path& base = "/var/tmp");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool ok() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// fdatasync of the file at `path`; false when it cannot be opened or synced.
bool SyncFile(const std::filesystem::path& path);

// Every file at `path` (a file, or the files of a folder and below) read whole on
// eight readers, untimed, so that the side timed next finds its input in the page
// cache whatever ran before it; false when the reading failed.
bool ReadIntoCache(const std::filesystem::path& path);

// The whole text of a small file (a child's log); empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

// The folder of the running benchmark program: the build's programs.
std::filesystem::path BinFolder();

// The build's registry copied into `folder` as registry.db with its journal, so that the
// programs a benchmark runs change nothing of the build's; false when it could not be.
bool CopyBuildRegistry(const std::filesystem::path& folder);

} // namespace tovaline_bench
