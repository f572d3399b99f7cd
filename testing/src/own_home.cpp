// Every test program runs with a home and settings folders of its own: what the
// programs and libraries under test keep for their user (Qt's settings, the
// library's preferences, caches, the default registry) goes there, never into
// the home of the user who runs the tests. The folders are made before the
// program's main, reach the programs a test starts through the environment, and
// go when the process that made them ends. Linked into every program that links
// the test support (tovaline_testing).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

namespace {

// Names the home a test program made; a program it starts, and a fresh run of
// it as a death test's child, keep that home rather than make one more.
constexpr const char* kOwnHome = "TOVALINE_TEST_HOME";

class OwnHome {
public:
    OwnHome()
    {
        if (const char* held = std::getenv(kOwnHome); held && *held)
            return;
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : temporary) / "tovaline-test-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        m_maker = ::getpid();
        const struct {
            const char* variable;
            const char* below; // where under a home the variable points when it is not set
        } places[] = {
            {"HOME", ""},
            {"XDG_CONFIG_HOME", ".config"},
            {"XDG_DATA_HOME", ".local/share"},
            {"XDG_STATE_HOME", ".local/state"},
            {"XDG_CACHE_HOME", ".cache"},
        };
        for (const auto& place : places) {
            const std::filesystem::path folder = *place.below ? m_folder / place.below : m_folder;
            std::filesystem::create_directories(folder, error);
            ::setenv(place.variable, folder.c_str(), 1);
        }
        ::setenv(kOwnHome, m_folder.c_str(), 1);
    }
    ~OwnHome()
    {
        // A forked child (a death test's) ends with the parent's home still in use.
        if (m_maker != ::getpid())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

private:
    std::filesystem::path m_folder;
    pid_t m_maker = 0;
};

// Made before the test program's other objects, so that none of them has read a home yet.
OwnHome g_ownHome __attribute__((init_priority(101)));

} // namespace
