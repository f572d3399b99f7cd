// The place every user can reach a folder of the build from, for the cases that run as nobody.
#include <tovaline_testing/unprivileged.h>

#include <map>
#include <mutex>

#include <sys/stat.h>

namespace tovaline_test {

namespace {

namespace fs = std::filesystem;

// Whether a user other than the owner and its group may enter every folder down
// to `folder` and list it.
bool OthersReach(const fs::path& folder)
{
    struct stat status {};
    // The folder itself needs both read and search permission for others, while its parents need
    // only search: mode 0711 fails here but passes in the loop below.
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH))
        return false;
    for (fs::path above = folder.parent_path(); ; above = above.parent_path()) {
        if (::stat(above.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH))
            return false;
        if (above == above.root_path())
            return true;
    }
}

bool CopyForEveryone(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // mkdtemp makes a folder for its owner alone, so the top of the copy has to be opened to 0755
    // first.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec, error);
    if (error)
        return false;
    for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path target = to / it->path().lexically_relative(from);
        // The link itself is examined, not its target, so links are recreated as links.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), target, error);
        } else if (fs::is_directory(status)) {
            fs::create_directory(target, error);
            if (!error)
                fs::permissions(target, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add, error);
        } else if (fs::is_regular_file(status)) {
            const bool readable = (status.permissions() & fs::perms::others_read) != fs::perms::none;
            // A hard link shares its mode with the source, and widening it would change the source
            // too. Only files others can already read are linked; the rest, and links that fail,
            // as across file systems, become copies.
            if (!readable || (fs::create_hard_link(it->path(), target, error), error)) {
                error.clear();
                fs::copy_file(it->path(), target, error);
                // Others gain execute only where the owner has it: 0700 becomes 0705 and 0640
                // becomes 0644.
                if (!error)
                    fs::permissions(target, fs::perms::others_read |
                                                ((status.permissions() & fs::perms::owner_exec) != fs::perms::none
                                                     ? fs::perms::others_exec
                                                     : fs::perms::none),
                                    fs::perm_options::add, error);
            }
        }
        if (error)
            return false;
    }
    return !error;
}

} // namespace

fs::path ReachableByEveryone(const fs::path& folder)
{
    static std::mutex lock;
    static std::map<fs::path, fs::path> made;
    // The lock is held through the copying, so two threads asking for one folder share a single
    // copy.
    const std::lock_guard<std::mutex> hold(lock);
    const fs::path absolute = fs::absolute(folder).lexically_normal();
    if (OthersReach(absolute))
        return absolute;
    auto found = made.find(absolute);
    if (found == made.end()) {
        const fs::path copy = MakeTempFolder("reachable");
        // A failed copy is remembered as an empty path, so later calls return empty at once
        // instead of trying again.
        found = made.emplace(absolute, CopyForEveryone(absolute, copy) && OthersReach(copy) ? copy : fs::path()).first;
    }
    return found->second;
}

} // namespace tovaline_test
