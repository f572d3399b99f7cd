// A save's copy of a file, held from its write to its commit.
#pragma once

#include <platform/file.h>

#include <string>
#include <string_view>

namespace platform {

// A file written whole under a name of its own beside the file it is to replace (a save's copy,
// kept while the rest of the save is written), held from its write to its commit by the
// descriptors it was made with, never opened again by its name. While one lives, a whole-file
// writer of this thread whose final path is `copyPath` hands it the file it commits there.
// CommitTo renames that very file over its target (CommitMadeFile): a copy whose name another
// user took meanwhile fails with ERROR_FILE_NOT_FOUND (errno EEXIST, or ENOENT when the name is
// gone) and leaves the target as it was. A copy that goes uncommitted is removed while its
// name still holds it.
class HeldCopy {
public:
    explicit HeldCopy(std::wstring_view copyPath);
    ~HeldCopy();
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    // Whether a file is held under the copy's name.
    bool Held() const { return m_fd >= 0; }
    // Gives the regular file now at `path` (same folder) the copy's name as a second name, made
    // through a descriptor of it: a link, pipe or device under `path` is refused (ENXIO, ELOOP),
    // and CommitTo(path) puts that very file back.
    bool KeepExisting(std::wstring_view path);
    bool CommitTo(std::wstring_view finalPath, int mode = -1);

private:
    friend class WholeFileWriter;
    // Takes the file a whole-file writer committed under the copy's name.
    void Take(int folder, int fd);

    std::string m_native;
    std::string m_name;
    std::string m_folderNative;
    int m_folder = -1;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace platform
