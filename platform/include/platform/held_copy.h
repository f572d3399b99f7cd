// A save's copy of a file, held from its write to its commit.
#pragma once

#include <platform/file.h>

#include <string>
#include <string_view>

namespace platform {

// The regular file at a path when it is this user's own and has one name, looked at without
// following a link: which file a save found there before it wrote anything.
struct OwnSingleFile {
    OwnSingleFile() = default;
    explicit OwnSingleFile(std::wstring_view path);
    bool found = false;     // such a file is there
    bool anything = false;  // something is under the name, whatever it is
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

// Whether this thread's last whole-file commit failed because the name of the file it wrote
// (its partial name, or its final one just after the rename) held another file, or none: the
// file was taken away or replaced by one the writer did not make. Made false by each whole-file
// writer made and each commit.
bool LastCommitLostItsFile();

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
    // With `targetPath` (the file the copy is to replace, in the same folder), the copy takes
    // its name no wider than that file's mode, as well as private.
    explicit HeldCopy(std::wstring_view copyPath, std::wstring_view targetPath = {});
    ~HeldCopy();
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    // Whether a file is held under the copy's name.
    bool Held() const { return m_fd >= 0; }
    // The file the copy holds, known by its descriptor, as OwnSingleFile sees a file: what a
    // later save may take for the one it read, once this copy is committed.
    OwnSingleFile File() const;
    // Gives the regular file now at `path` (same folder) the copy's name as a second name, made
    // through a descriptor of it, only when it is the very file `read` names (OwnSingleFile):
    // a link, pipe or device under `path` is refused (ENXIO, ELOOP), and any other file, another
    // user's or one of more names among them, with EEXIST. CommitTo(path) puts that very file
    // back, its owner and mode as they are, only while it is still the user's own of one name.
    bool KeepExisting(std::wstring_view path, const OwnSingleFile& read);
    // With `keepEarlier`, a file the commit found under `finalPath` changes places with the
    // copy (where the file system exchanges names) and keeps the copy's name, held by a look at
    // it, until PutBackEarlier or until the copy goes, which removes it while the name holds it.
    bool CommitTo(std::wstring_view finalPath, int mode = -1, bool keepEarlier = false);
    // Gives the file a commit kept back its name, as it was, in exchange for the copy, for a
    // save that failed after the commit: only while `finalPath` holds the committed copy and the
    // copy's name the very file kept. Its owner, mode and links stay as they are.
    bool PutBackEarlier(std::wstring_view finalPath);
    // Removes the file this copy committed to `finalPath`, for a save that failed after it,
    // only while that name still holds it: another's file under the name stays.
    bool Withdraw(std::wstring_view finalPath);
    // Leaves the file under the copy's name there when its holder goes, for a save that could
    // neither commit nor put it back: the earlier file a commit kept there, or else the file
    // this copy holds, only while the name still holds it.
    bool LeaveUnderItsName();
    // Whether `path` (same folder) holds the very file this copy holds.
    bool Holds(std::wstring_view path) const;

private:
    friend class WholeFileWriter;
    // Takes the file a whole-file writer committed under the copy's name.
    void Take(int folder, int fd);

    std::string m_native;
    std::string m_name;
    // The name of the file the copy is to replace, in its folder; empty where none was given.
    std::string m_targetName;
    std::string m_folderNative;
    int m_folder = -1;
    int m_fd = -1;
    bool m_committed = false;
    // The file is an earlier one kept (KeepExisting), not one this process made.
    bool m_kept = false;
    // A look (O_PATH) at the file a commit kept under the copy's name (CommitTo's keepEarlier).
    int m_earlier = -1;
};

} // namespace platform
