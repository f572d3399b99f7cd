// Permissions do not bind the superuser, and CI runs the tests as root: a case
// about an unreadable folder or a read-only file runs its checks as the user and
// group "nobody" there, in a child process. What that user runs or loads must be
// where it can reach it: ReachableByEveryone gives such a place for a folder of the
// build, which may lie in a folder others cannot enter (a clone in root's home).
#pragma once

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <grp.h>
#include <unistd.h>

namespace tovaline_test {

inline constexpr uid_t kNobodyUser = 65534;
inline constexpr gid_t kNobodyGroup = 65534;

// `folder` (such as TOVALINE_BIN_DIR, the programs, libraries and plug-ins of the
// build, from which a test runs a program as nobody) where every user can reach it: `folder` itself when others may enter every
// folder above it and read it, else a copy made once per test program under the
// temporary folder and removed when the program ends. The copy's files are hard
// links to the originals where the file system lets them be and every user may
// read them, copies readable by everyone otherwise; a program in it finds its
// libraries beside it ($ORIGIN) before the build's. An empty path when the copy
// cannot be made.
std::filesystem::path ReachableByEveryone(const std::filesystem::path& folder);

// The folder of the running test program: the build's program folder, or the
// copy of it every user reaches that RunUnprivileged starts its child from. A
// registry that a case run as nobody uses names the modules and the installation
// of this folder, so that the child finds them where it runs.
inline std::filesystem::path ProgramFolder()
{
    std::error_code unreadable;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", unreadable);
    return unreadable ? std::filesystem::path() : self.parent_path();
}

// Gives `folder` and everything in it to nobody.
inline bool GiveToNobody(const std::filesystem::path& folder)
{
    if (::lchown(folder.c_str(), kNobodyUser, kNobodyGroup) != 0)
        return false;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (::lchown(it->path().c_str(), kNobodyUser, kNobodyGroup) != 0)
            return false;
    return !error;
}

// Runs `body` without the superuser's rights. A process that has none runs it
// itself. A superuser's runs it in a death-test child (a fresh run of the test
// program up to this call) that gives `folder`, which must hold every file the
// body touches, to nobody and becomes nobody; the body's failures are shown in the
// child's output and fail the case. The child removes its own copy of `folder`.
inline void RunUnprivileged(const std::filesystem::path& folder, const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    // The child is a fresh run of the program: the folders it makes on its way
    // here are its own, and once it is nobody it cannot remove them. It lists
    // them in a file named by the parent, which removes them when the child ends.
    constexpr const char* kChildFolders = "TOVALINE_TEST_CHILD_FOLDERS";
    const bool parent = std::getenv(kChildFolders) == nullptr;
    if (parent) {
        static int runs = 0;
        const std::filesystem::path list = std::filesystem::path(::testing::TempDir()) /
                                           ("unprivileged-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        ::setenv(kChildFolders, list.c_str(), 1);
    }
    const std::filesystem::path list = std::getenv(kChildFolders);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is started from the program's folder as every user reaches it, so
    // that the modules it loads once it is nobody (those beside the program) are
    // in reach too.
    const std::filesystem::path program = ProgramFolder();
    const std::filesystem::path reachable = program.empty() ? program : ReachableByEveryone(program);
    if (!reachable.empty()) {
        std::vector<std::string> arguments = ::testing::internal::GetArgvs();
        arguments.at(0) = (reachable / std::filesystem::read_symlink("/proc/self/exe").filename()).string();
        ::testing::internal::SetInjectableArgvs(arguments);
    }
    EXPECT_EXIT(
        {
            if (std::FILE* out = std::fopen(list.c_str(), "w")) {
                for (const std::filesystem::path& made : detail::MadeFolders::Instance().Own())
                    std::fprintf(out, "%s\n", made.c_str());
                std::fclose(out);
            }
            if (!GiveToNobody(folder) || ::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 ||
                ::setuid(kNobodyUser) != 0 || ::geteuid() == 0) {
                std::fputs("cannot become nobody\n", stderr);
                std::_Exit(2);
            }
            // A death-test child reports nothing of its own failures: they are
            // gathered here and written to the standard error, which the parent shows.
            ::testing::TestPartResultArray results;
            {
                const ::testing::ScopedFakeTestPartResultReporter gather(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            bool failed = false;
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& result = results.GetTestPartResult(i);
                if (!result.failed())
                    continue;
                failed = true;
                std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                             result.message());
            }
            std::error_code error;
            std::filesystem::remove_all(folder, error);
            std::fflush(stdout);
            std::_Exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the case failed as nobody; its failures are in the child's output above";
    ::testing::internal::ClearInjectableArgvs();
    if (!parent)
        return;
    ::unsetenv(kChildFolders);
    std::error_code ignored;
    if (std::FILE* in = std::fopen(list.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, in)) {
            std::string made = line;
            if (!made.empty() && made.back() == '\n')
                made.pop_back();
            if (!made.empty())
                std::filesystem::remove_all(made, ignored);
        }
        std::fclose(in);
    }
    std::filesystem::remove(list, ignored);
}

} // namespace tovaline_test
