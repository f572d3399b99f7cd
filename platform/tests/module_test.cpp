#include <platform/module.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <gtest/gtest.h>
#include <tovaline_testing/child_peak.h>
#include <tovaline_testing/temp_folder.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::wstring pluginPath()
{
    return platform::FromUtf8(TOVALINE_BIN_DIR) + L"/libplatform_test_plugin.so";
}

TEST(Modules, LoadFindSymbolAndPath)
{
    HMODULE m = LoadLibraryW(pluginPath().c_str());
    ASSERT_NE(m, nullptr) << platform::LastLoadError();
    auto answer = platform::ProcAs<int (*)()>(m, "platform_test_plugin_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(m, "no_such_symbol"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(m, path, 4096);
    ASSERT_GT(n, 0u);
    EXPECT_NE(std::wstring(path, n).find(L"libplatform_test_plugin.so"), std::wstring::npos);
    EXPECT_NE(platform::ModulePathFromAddress(reinterpret_cast<const void*>(answer)).find(L"libplatform_test_plugin.so"),
              std::wstring::npos);

    EXPECT_EQ(GetModuleHandleW(L"libplatform_test_plugin.so"), m);

    // A short buffer gets a terminated, shortened path.
    wchar_t small[5];
    EXPECT_EQ(GetModuleFileNameW(m, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small[4], L'\0');
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(Modules, MissingAndNonLibraryFilesGiveClearErrors)
{
    EXPECT_EQ(LoadLibraryW(L"/nonexistent/folder/libnothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_NE(platform::LastLoadError().find("libnothing.so"), std::string::npos);

    const auto folder = tovaline_test::MakeTempFolder("module_test");
    std::string text = (folder / "not_a_library.so").string();
    std::ofstream(text) << "plain text, not a shared library\n";
    EXPECT_EQ(LoadLibraryW(platform::FromUtf8(text).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
    EXPECT_FALSE(platform::LastLoadError().empty());
    std::filesystem::remove_all(folder);

    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A library, or a thread, that the system has no room left to map under a limit
// on the address space is a want of memory, not a missing or damaged library.
TEST(Modules, ALibraryOrThreadWithoutRoomToMapIsAWantOfMemory)
{
    const auto child = [] {
        // Room for small allocations only: the GUI library maps some 10 MB, the
        // thread a stack of 64 MB (larger than any the C library keeps for reuse).
        if (GetModuleHandleW(L"libQt6Gui.so.6") || !tovaline_test::LimitAddressSpaceBeyondMapped(4u << 20))
            std::_Exit(1);
        if (LoadLibraryW(L"libQt6Gui.so.6") || GetLastError() != ERROR_NOT_ENOUGH_MEMORY)
            std::_Exit(2);
        const HANDLE thread = CreateThread(nullptr, 64u << 20, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
        std::_Exit(!thread && GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A thread the system will not start because the user runs as many processes and
// threads as the limit on them allows (ulimit -u) is named as such: the system
// answers it with the EAGAIN it gives for a stack without room, and a run that met
// it said "Cannot allocate memory". The limit does not bind the superuser, so a
// superuser's test runs the child as nobody.
TEST(Modules, AThreadBeyondTheLimitOnProcessesIsNamedAsSuch)
{
    const auto child = [] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(1);
        // This process is one of the user's: none more may start.
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0)
            std::_Exit(2);
        const HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
        if (thread)
            std::_Exit(3);
        const DWORD error = GetLastError();
        const char* words = SystemMessageOf(HRESULT_FROM_WIN32(error));
        std::fprintf(stderr, "%lu %s\n", static_cast<unsigned long>(error), words ? words : "(none)");
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
                "^164 No thread can be started: the user runs as many processes and threads as the limit on them "
                "\\(ulimit -u\\) allows\n");
}

TEST(Modules, ExecutableIsTheMainModule)
{
    std::wstring exe = platform::ExecutablePath();
    EXPECT_NE(exe.find(L"platform_tests"), std::wstring::npos);
    wchar_t path[4096];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, 4096), 0u);
    EXPECT_EQ(std::wstring(path), exe);
}

} // namespace
