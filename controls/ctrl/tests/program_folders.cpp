// Every test of this program sees shared and per-user folders of its own,
// set before the first test (and before corbel computes any folder) and
// removed when the program ends, so that no test writes the machine's.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct ProgramFolders {
    ProgramFolders()
    {
        char tmpl[] = "/tmp/ctrl_tests_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        root = tmpl;
        std::filesystem::create_directories(root / "public");
        std::filesystem::create_directories(root / "local");
        std::filesystem::create_directories(root / "roaming");
        setenv("PUBLIC", (root / "public").c_str(), 1);
        setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
        setenv("APPDATA", (root / "roaming").c_str(), 1);
    }
    ~ProgramFolders()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
} g_folders;

} // namespace
