// Every test program runs with a home, settings and runtime folders of its own: what the
// programs and libraries under test keep for their user (Qt's settings, the
// library's preferences, caches, the default registry) goes there, never into
// the home of the user who runs the tests. The folders are made at the
// program's first instruction, before the start-up code of any library (some
// read the user's settings then), reach the programs a test starts through the
// environment, and go when the process that made them ends. Linked into every
// program that links the test support (tovaline_testing) and every fuzz corpus
// replay.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names the home a test program made; a program it starts, and a fresh run of
// it as a death test's child, keep that home rather than make one more.
constexpr const char* kOwnHome = "TOVALINE_TEST_HOME";

class OwnHome {
public:
    constexpr OwnHome() = default;
    ~OwnHome()
    {
        // A forked child (a death test's) ends with the parent's home still in use.
        if (m_maker == 0 || m_maker != ::getpid())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

    // At the program's first instruction, with only the C library's calls. The C
    // library takes the environment the program was started with as its own after
    // this, so the home is put into that environment's own entries: the settings
    // folders a program finds under the home where their variables are not set.
    void Make(char** environment)
    {
        if (const char* held = Value(environment, kOwnHome); held && *held)
            return;
        const char* temporary = Value(environment, "TMPDIR");
        if (!temporary || *temporary != '/')
            temporary = "/tmp";
        if (std::snprintf(m_folder, sizeof m_folder, "%s/tovaline-test-home-XXXXXX", temporary) >=
                static_cast<int>(sizeof m_folder) ||
            !::mkdtemp(m_folder))
            return;
        m_maker = ::getpid();
        for (Place& place : m_places) {
            const int length = std::snprintf(place.entry, sizeof place.entry, "%s=%s%s", place.variable, m_folder,
                                             place.below);
            if (length >= static_cast<int>(sizeof place.entry))
                continue;
            // Each folder on the way, as `mkdir -p` makes them.
            char* folder = place.entry + std::char_traits<char>::length(place.variable) + 1;
            for (char* slash = folder + std::char_traits<char>::length(m_folder) + 1; *slash; ++slash)
                if (*slash == '/') {
                    *slash = '\0';
                    ::mkdir(folder, 0700);
                    *slash = '/';
                }
            ::mkdir(folder, 0700);
            const std::size_t name = std::char_traits<char>::length(place.variable);
            for (char** entry = environment; entry && *entry; ++entry)
                if (std::strncmp(*entry, place.variable, name) == 0 && (*entry)[name] == '=')
                    *entry = place.entry;
        }
    }

    // Once the C library runs: the variables that were not set are set, and the
    // home is named for the programs a test starts.
    void Name()
    {
        if (m_maker != ::getpid())
            return;
        for (const Place& place : m_places)
            ::setenv(place.variable, place.entry + std::char_traits<char>::length(place.variable) + 1, 1);
        ::setenv(kOwnHome, m_folder, 1);
    }

private:
    // The value of a variable in the environment the program was started with
    // (the C library's own lookups do not see it yet).
    static const char* Value(char** environment, const char* variable)
    {
        const std::size_t name = std::char_traits<char>::length(variable);
        for (char** entry = environment; entry && *entry; ++entry)
            if (std::strncmp(*entry, variable, name) == 0 && (*entry)[name] == '=')
                return *entry + name + 1;
        return nullptr;
    }

    struct Place {
        const char* variable;
        const char* below; // where under a home the variable points when it is not set
        char entry[PATH_MAX + 32] = {};
    };

    char m_folder[PATH_MAX] = {};
    pid_t m_maker = 0;
    // Qt and the desktop libraries keep sockets and locks in the runtime folder,
    // which they take only when it is the user's alone (0700).
    Place m_places[6] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_RUNTIME_DIR", "/.runtime"},
    };
};

constinit OwnHome g_ownHome;

void MakeOwnHomeFirst(int, char**, char** environment)
{
    g_ownHome.Make(environment);
}

// Before the test program's other objects are made.
__attribute__((constructor(101))) void NameOwnHome()
{
    g_ownHome.Name();
}

} // namespace

// The loader runs a program's pre-initialisers before the start-up code of its libraries.
__attribute__((section(".preinit_array"), used)) void (*const g_makeOwnHomeFirst)(int, char**, char**) =
    MakeOwnHomeFirst;
