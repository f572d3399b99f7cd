/*
 * Looks after the files of a benchmark: a temporary folder tied to its object's lifetime, and
 * helpers that sync, preload, read or copy files. Most failures come back as false or as empty
 * text. Preloading hands its work to a shell pipeline started through RunChild.
 */
#include <tovaline_bench/scratch.h>
#include <tovaline_bench/timed_run.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tovaline_bench {

ScratchFolder::ScratchFolder(const std::string& name, const std::filesystem::path& base)
{
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
    // string.
    std::string pattern = (base / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code error;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, error);
}

bool SyncFile(const std::filesystem::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fdatasync(fd) == 0;
    close(fd);
    return synced;
}

bool ReadIntoCache(const std::filesystem::path& path)
{
    // The path travels as $0, so the shell never parses its characters.
    return RunChild({"sh", "-c", "find \"$0\" -type f -print0 | xargs -0 -r -P8 cat >/dev/null", path.string()})
        .Succeeded();
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path BinFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

bool CopyBuildRegistry(const std::filesystem::path& folder)
{
    const std::filesystem::path built = BinFolder().parent_path() / "registry.db";
    std::error_code error;
    // The journal's parts may be absent: exists then leaves no error and the part is skipped. A
    // registry.db already in the folder makes copy_file fail.
    for (const char* part : {"", "-wal", "-shm"}) {
        const std::filesystem::path from = built.string() + part;
        if (std::filesystem::exists(from, error))
            std::filesystem::copy_file(from, (folder / "registry.db").string() + part, error);
        if (error)
            return false;
    }
    return std::filesystem::exists(folder / "registry.db", error);
}

} // namespace tovaline_bench
