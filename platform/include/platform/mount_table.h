// The mounted filesystems of the process, from its mount table
// (/proc/self/mountinfo): where each is mounted, its type and its source.
// This is what volume and network-connection questions are answered from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry {
    std::string mountPoint; // native path, escapes decoded
    std::string type;       // "ext4", "cifs", "nfs4", ...
    std::string source;     // "//server/share", "server:/export", "/dev/sda1"
};

// The entries of a mountinfo text in its order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The process's mount table (empty when it cannot be read).
std::vector<MountEntry> ReadMountTable();
// Reads the table from another file from now on (a fixture); an empty name
// goes back to the process's own table.
void SetMountTableFile(const std::string& file);

// The entry whose mount point holds `nativePath` most closely, or null.
const MountEntry* FindMount(const std::vector<MountEntry>& table, std::string_view nativePath);
// True for the network filesystems that have a server and a share.
bool IsNetworkFileSystem(std::string_view type);
// "//server/share" for a network mount (cifs "//server/share", nfs
// "server:/export"), the POSIX spelling of its network path; empty for any other.
std::wstring NetworkShareOf(const MountEntry& entry);

} // namespace platform
