#include <platform/copied_file.h>
#include <platform/file.h>
#include <platform/held_copy.h>
#include <platform/hresult.h>
#include <platform/regular_file.h>
#include <platform/sync.h>
#include <platform/text.h>
#include <platform/writer_hold.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/unprivileged.h>
#include <tovaline_testing/watching_reader.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The fault maker linked into this program takes its settings again.
extern "C" void tovaline_fail_io_reset(void);

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Commits the file written under `partial` over `final` (both in one folder) as a writer
// does, through descriptors of the folder and of the file taken once; false with errno set.
bool CommitThroughDescriptors(const std::string& partial, const std::string& final, int mode = -1)
{
    const fs::path from(partial);
    const fs::path to(final);
    if (from.parent_path() != to.parent_path()) {
        errno = EXDEV;
        return false;
    }
    const int folder = ::open(from.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = folder < 0 ? -1 : ::openat(folder, from.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool committed =
        fd >= 0 && platform::CommitMadeFile(folder, from.filename().string(), fd, to.filename().string(), mode);
    const int failure = errno;
    if (fd >= 0)
        ::close(fd);
    if (folder >= 0)
        ::close(folder);
    errno = failure;
    return committed;
}

// The number of a process of this machine that has ended (a child, waited for), or 0 where
// none could be made.
unsigned long EndedProcessNumber()
{
    const pid_t child = ::fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child ? static_cast<unsigned long>(child) : 0;
}

class FileCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/platform_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    // The system form of a path below the test folder.
    std::wstring at(const std::string& rel) const { return platform::FromNativePath(root_ + "/" + rel); }

    std::string root_;
};

// A backslash is a character of a POSIX name: paths keep it wherever it stands,
// and only the forms no POSIX system writes are refused.
TEST(NativePaths, BackslashesAreCharactersOfNames)
{
    const struct {
        const wchar_t* path;
        const char* native;
    } kept[] = {
        {L"/card/Card\\A001/A001.0001.dpx", "/card/Card\\A001/A001.0001.dpx"},
        {L"/card/\\lead and trail\\", "/card/\\lead and trail\\"},
        {L"/card/two\\\\in a row", "/card/two\\\\in a row"},
        {L"/card/C:\\x", "/card/C:\\x"},
        {L"\\tmp\\a/b", "\\tmp\\a/b"},
        {L"C:x", "C:x"},
    };
    for (const auto& k : kept) {
        std::string native;
        DWORD error = 0;
        ASSERT_TRUE(platform::ToNativePath(k.path, native, error)) << k.native;
        EXPECT_EQ(native, k.native);
        EXPECT_EQ(platform::FromNativePath(native), k.path);
    }
    std::string native;
    DWORD error = 0;
    ASSERT_TRUE(platform::ToNativePath(L"\\\\?\\/tmp/x", native, error));
    EXPECT_EQ(native, "/tmp/x");
    const struct {
        const wchar_t* path;
        DWORD error;
    } refused[] = {
        {L"c:\\x", ERROR_PATH_NOT_FOUND},
        {L"c:/x", ERROR_PATH_NOT_FOUND},
        {L"Z:", ERROR_PATH_NOT_FOUND},
        {L"\\\\server\\share\\x", ERROR_BAD_NETPATH},
        {L"//server/share/x", ERROR_BAD_NETPATH},
        {L"\\\\?\\UNC\\server\\share", ERROR_BAD_NETPATH},
        {L"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& r : refused) {
        std::string native;
        DWORD error = 0;
        EXPECT_FALSE(platform::ToNativePath(r.path, native, error)) << platform::ToUtf8(r.path);
        EXPECT_EQ(error, r.error) << platform::ToUtf8(r.path);
    }
}

TEST(NativePaths, JoinsSplitsAndStoredPaths)
{
    const struct {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* joined;
    } joins[] = {
        {L"/media/scan", L"A001.0001.dpx", L"/media/scan/A001.0001.dpx"},
        {L"/media/scan/", L"A001.0001.dpx", L"/media/scan/A001.0001.dpx"},
        {L"/media/Card\\", L"A001", L"/media/Card\\/A001"},
        {L"/media/Card\\A001", L"\\x\\", L"/media/Card\\A001/\\x\\"},
        {L"", L"clip.mov", L"clip.mov"},
        {L"/", L"clip.mov", L"/clip.mov"},
    };
    for (const auto& j : joins) {
        const std::wstring joined = platform::JoinPath(j.folder, j.name);
        EXPECT_EQ(joined, j.joined) << platform::ToUtf8(j.folder);
        EXPECT_EQ(platform::PathNameOf(joined), j.name) << platform::ToUtf8(j.folder);
    }
    EXPECT_EQ(platform::PathNameOf(L"Card\\A001"), L"Card\\A001");
    EXPECT_EQ(platform::LastPathSeparator(L"Card\\A001"), std::wstring_view::npos);
    // Stored paths from a Windows system: a drive or a network path, then refused as such.
    const struct {
        const wchar_t* stored;
        const wchar_t* posix;
    } stored[] = {
        {L"C:\\media\\scan\\A001.mov", L"C:/media/scan/A001.mov"},
        {L"\\\\server\\share\\A001.mov", L"//server/share/A001.mov"},
        {L"/media/Card\\A001/A001.mov", L"/media/Card\\A001/A001.mov"},
        {L"/media/C:\\x", L"/media/C:\\x"},
        {L"\\media\\scan\\A001.mov", L"\\media\\scan\\A001.mov"},
        {L"\\\\\\x", L"\\\\\\x"},
        {L"C:\\", L"C:/"},
        {L"/media/scan", L"/media/scan"},
    };
    for (const auto& p : stored)
        EXPECT_EQ(platform::PosixPathOf(p.stored), p.posix) << platform::ToUtf8(p.stored);
}

TEST_F(FileCalls, CreateWriteReadAndDispositions)
{
    const std::wstring path = at("f.bin");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    LARGE_INTEGER zero{}, pos{};
    ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_BEGIN));
    char buf[8] = {};
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "hello");
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);
    ASSERT_TRUE(CloseHandle(h));

    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(fs::file_size(root_ + "/f.bin"), 0u);

    EXPECT_EQ(CreateFileW(at("missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateFileW(at("nodir/x").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A folder is not a file.
    EXPECT_EQ(CreateFileW(at("").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A link under the name is never written through, whatever the disposition; it is read
    // through as the system reads.
    std::ofstream(root_ + "/sentinel") << "keep";
    fs::create_symlink(root_ + "/sentinel", root_ + "/link.bin");
    for (const DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING}) {
        SCOPED_TRACE(disposition);
        EXPECT_EQ(CreateFileW(at("link.bin").c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(ReadText(root_ + "/sentinel"), "keep");
        EXPECT_TRUE(fs::is_symlink(root_ + "/link.bin"));
    }
    h = CreateFileW(at("link.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "keep");
    CloseHandle(h);
}

// A pipe or device is never opened for its data, so no open waits for the other
// end; an attributes handle is had on it all the same. A regular file opened
// without waiting reads and writes as any other.
TEST_F(FileCalls, OnlyRegularFilesAreOpenedForTheirData)
{
    ASSERT_EQ(mkfifo((root_ + "/pipe.dpx").c_str(), 0644), 0);
    for (const DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE), DWORD(GENERIC_READ | GENERIC_WRITE)})
        for (const std::wstring& path : {at("pipe.dpx"), std::wstring(L"/dev/null")}) {
            SCOPED_TRACE(platform::ToUtf8(path) + " " + std::to_string(access));
            EXPECT_EQ(CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    HANDLE attributes =
        CreateFileW(at("pipe.dpx").c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(attributes, INVALID_HANDLE_VALUE);
    if (attributes != INVALID_HANDLE_VALUE)
        CloseHandle(attributes);

    errno = 0;
    EXPECT_EQ(platform::OpenRegularFile(root_ + "/pipe.dpx", O_RDONLY), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(platform::OpenRegularFile(root_, O_RDONLY), -1);
    EXPECT_EQ(errno, EISDIR);
    std::ofstream(root_ + "/frame.dpx") << "SDPX";
    const int fd = platform::OpenRegularFile(root_ + "/frame.dpx", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads of the file would not wait";
    char bytes[4] = {};
    EXPECT_EQ(read(fd, bytes, sizeof bytes), 4);
    EXPECT_EQ(std::string(bytes, 4), "SDPX");
    close(fd);

    // The open for a header read refuses the same, and gives the size from its own look.
    struct stat status {};
    errno = 0;
    EXPECT_EQ(platform::OpenRegularFileToRead(root_ + "/pipe.dpx", status), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(platform::OpenRegularFileToRead(root_, status), -1);
    EXPECT_EQ(errno, EISDIR);
    const int header = platform::OpenRegularFileToRead(root_ + "/frame.dpx", status);
    ASSERT_GE(header, 0);
    EXPECT_EQ(status.st_size, 4);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(read(header, bytes, sizeof bytes), 4);
    EXPECT_TRUE(platform::ClearNonBlocking(header));
    EXPECT_EQ(fcntl(header, F_GETFL) & O_NONBLOCK, 0);
    close(header);
}

TEST_F(FileCalls, DeleteOnCloseLeavesNothing)
{
    const std::wstring path = at("temp.bin");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs::exists(root_ + "/temp.bin"));
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(root_ + "/temp.bin"));
}

TEST_F(FileCalls, FileTimesComeThroughAnAttributesHandleOfAnUnreadableFile)
{
    // Two files a second and a half apart; neither may be read by its owner.
    const auto make = [&](const std::string& name, time_t seconds, long nanoseconds) {
        std::ofstream(root_ + "/" + name) << "x";
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + name).c_str(), times, 0), 0);
        ASSERT_EQ(chmod((root_ + "/" + name).c_str(), 0), 0);
    };
    make("older", 1700000000, 250000000);
    make("newer", 1700000001, 750000000);
    const std::wstring older = at("older");
    const std::wstring newer = at("newer");
    tovaline_test::RunUnprivileged(root_, [&] {
        const auto open = [](const std::wstring& path) {
            return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE a = open(older);
        HANDLE b = open(newer);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        ASSERT_NE(b, INVALID_HANDLE_VALUE);
        // The handle gives attributes only: no content comes through it.
        char byte = 0;
        DWORD read = 0;
        EXPECT_FALSE(ReadFile(a, &byte, 1, &read, nullptr));
        FILETIME first{}, second{}, unused{};
        ASSERT_TRUE(GetFileTime(a, nullptr, nullptr, &first));
        ASSERT_TRUE(GetFileTime(b, &unused, nullptr, &second));
        // 100-nanosecond ticks since 1601-01-01.
        const unsigned long long ticks =
            (static_cast<unsigned long long>(first.dwHighDateTime) << 32) | first.dwLowDateTime;
        EXPECT_EQ(ticks, 1700000000ull * 10000000ull + 116444736000000000ull + 2500000ull);
        EXPECT_EQ(CompareFileTime(&first, &second), -1);
        EXPECT_EQ(CompareFileTime(&second, &first), 1);
        EXPECT_EQ(CompareFileTime(&first, &first), 0);
        CloseHandle(a);
        CloseHandle(b);
    });
    // A second's difference in the high word alone still orders the times.
    const FILETIME low{0xFFFFFFFFu, 1};
    const FILETIME high{0, 2};
    EXPECT_EQ(CompareFileTime(&low, &high), -1);
}

TEST_F(FileCalls, AttributesFoldersLinksAndMoves)
{
    ASSERT_TRUE(CreateDirectoryW(at("d").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(at("d").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(at("x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(at("d").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    std::ofstream(root_ + "/d/.hidden") << "x";
    EXPECT_TRUE(GetFileAttributesW(at("d/.hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN);

    std::ofstream(root_ + "/f") << "x";
    EXPECT_EQ(GetFileAttributesW(at("f").c_str()), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(SetFileAttributesW(at("f").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(at("f").c_str()), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(at("f").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(at("f").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(at("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The attributes of a link's name change nothing of the file it points to.
    std::ofstream(root_ + "/kept") << "x";
    fs::permissions(root_ + "/kept", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink(root_ + "/kept", root_ + "/kept-link");
    for (const DWORD attributes : {DWORD(FILE_ATTRIBUTE_NORMAL), DWORD(FILE_ATTRIBUTE_READONLY)}) {
        EXPECT_TRUE(SetFileAttributesW(at("kept-link").c_str(), attributes));
        EXPECT_EQ(fs::status(root_ + "/kept").permissions(), fs::perms::owner_read | fs::perms::group_read);
    }
    fs::remove(root_ + "/kept-link");
    fs::remove(root_ + "/kept");

    // A link to a folder reads as a folder link and is removed as a link.
    fs::create_directory_symlink(root_ + "/d", root_ + "/link");
    EXPECT_EQ(GetFileAttributesW(at("link").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(DeleteFileW(at("d").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(at("link").c_str()));
    EXPECT_TRUE(fs::exists(root_ + "/d/.hidden"));
    EXPECT_FALSE(RemoveDirectoryW(at("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);

    std::ofstream(root_ + "/g") << "y";
    EXPECT_FALSE(MoveFileExW(at("f").c_str(), at("g").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MoveFileExW(at("f").c_str(), at("g").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(fs::exists(root_ + "/f"));
    ASSERT_TRUE(DeleteFileW(at("g").c_str()));
    EXPECT_FALSE(DeleteFileW(at("g").c_str()));
}

TEST_F(FileCalls, FoldersAreMadeAndNamesRenamedWithinTheirFoldersNeverThroughALink)
{
    std::vector<std::string> made;
    ASSERT_TRUE(platform::MakeFolders(root_ + "/a/b//c/", 0777, &made));
    EXPECT_EQ(made, (std::vector<std::string>{root_ + "/a", root_ + "/a/b", root_ + "/a/b/c"}));
    EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c"));
    // A folder already there is no failure and nothing is made.
    made.clear();
    ASSERT_TRUE(platform::MakeFolders(root_ + "/a/b", 0777, &made));
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(platform::MakeFolder(root_ + "/a"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(platform::MakeFolder(root_ + "/none/x"));
    EXPECT_EQ(errno, ENOENT);
    // The forms of other systems keep CreateDirectoryW's and MoveFileExW's contracts.
    EXPECT_TRUE(platform::MakeFolder(at("d")));
    EXPECT_FALSE(platform::MakeFolder(at("d")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(platform::MakeFolder(at("x/y")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    std::vector<std::wstring> madeWide;
    EXPECT_TRUE(platform::MakeFolders(at("d/e/f"), &madeWide));
    EXPECT_EQ(madeWide, (std::vector<std::wstring>{at("d/e"), at("d/e/f")}));

    // What is laid under a name on the way, or under the folder's own name, is never made
    // into a folder or followed: a link to a missing folder, a link to a folder, a file.
    fs::create_directory(root_ + "/elsewhere");
    fs::create_symlink(root_ + "/missing", root_ + "/dangling");
    fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/linked");
    std::ofstream(root_ + "/file") << "x";
    for (const char* laid : {"dangling", "file"}) {
        SCOPED_TRACE(laid);
        EXPECT_FALSE(platform::MakeFolders(root_ + "/" + laid + "/x"));
        EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << std::strerror(errno);
    }
    EXPECT_FALSE(platform::MakeFolder(root_ + "/linked"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(fs::exists(root_ + "/missing"));
    EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));

    // A rename never follows a link under either name: the link itself is renamed or replaced.
    std::ofstream(root_ + "/sentinel") << "keep";
    fs::create_symlink(root_ + "/sentinel", root_ + "/link");
    std::ofstream(root_ + "/new") << "new";
    EXPECT_FALSE(platform::RenameEntry(root_ + "/new", root_ + "/link", false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(platform::RenameEntry(at("new"), at("link"), false));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(platform::RenameEntry(root_ + "/new", root_ + "/link", true));
    EXPECT_FALSE(fs::is_symlink(root_ + "/link"));
    EXPECT_EQ(ReadText(root_ + "/link"), "new");
    EXPECT_EQ(ReadText(root_ + "/sentinel"), "keep");
    fs::create_symlink(root_ + "/sentinel", root_ + "/link2");
    ASSERT_TRUE(platform::RenameEntry(root_ + "/link2", root_ + "/a/moved", false));
    EXPECT_TRUE(fs::is_symlink(root_ + "/a/moved"));
    EXPECT_EQ(ReadText(root_ + "/sentinel"), "keep");
    EXPECT_FALSE(platform::RenameEntry(at("gone"), at("a/other"), true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileCalls, AFileWrittenInPlaceIsOnlyARegularFileOfTheUsersOwnWithOneName)
{
    // Made when missing, and added to in place.
    const std::string log = root_ + "/log.txt";
    for (const char* line : {"one\n", "two\n"}) {
        const int fd = platform::OpenOwnFileInPlace(log, O_WRONLY | O_APPEND, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, line, 4), 4);
        ASSERT_EQ(::close(fd), 0);
    }
    EXPECT_EQ(ReadText(log), "one\ntwo\n");

    // Whatever else is laid under the name is never opened for writing.
    std::ofstream(root_ + "/sentinel") << "keep";
    fs::create_symlink(root_ + "/sentinel", root_ + "/link");
    fs::create_hard_link(root_ + "/sentinel", root_ + "/hard");
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0666), 0);
    std::ofstream(root_ + "/theirs") << "theirs";
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((root_ + "/theirs").c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
    }
    struct Laid {
        const char* name;
        int error;
    };
    for (const Laid& laid :
         {Laid{"link", ELOOP}, Laid{"hard", EPERM}, Laid{"pipe", ENXIO}, Laid{"theirs", EPERM}, Laid{"", EISDIR}}) {
        if (std::string(laid.name) == "theirs" && !root)
            continue;
        SCOPED_TRACE(laid.name);
        EXPECT_EQ(platform::OpenOwnFileInPlace(root_ + "/" + laid.name, O_WRONLY | O_APPEND, 0644), -1);
        EXPECT_EQ(errno, laid.error) << std::strerror(errno);
    }
    EXPECT_EQ(ReadText(root_ + "/sentinel"), "keep");
    EXPECT_EQ(ReadText(root_ + "/theirs"), "theirs");

    // Whether a name can be written is found without opening it: a pipe there is no file.
    bool canWrite = false;
    ASSERT_TRUE(platform::CanWriteFileAt(log, canWrite));
    EXPECT_TRUE(canWrite);
    ASSERT_TRUE(platform::CanWriteFileAt(root_ + "/pipe", canWrite));
    EXPECT_FALSE(canWrite);
    ASSERT_TRUE(platform::CanWriteFileAt(root_ + "/new.txt", canWrite));
    EXPECT_TRUE(canWrite);
    EXPECT_FALSE(fs::exists(root_ + "/new.txt"));
}

TEST_F(FileCalls, FindListsMatchesWithDots)
{
    std::ofstream(root_ + "/a.MOV") << "12345";
    std::ofstream(root_ + "/b.txt") << "1";
    fs::create_directory(root_ + "/sub");
    std::set<std::wstring> all, movs;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(at("*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do {
        all.insert(fd.cFileName);
        if (std::wstring(fd.cFileName) == L"a.MOV") {
            EXPECT_EQ(fd.nFileSizeLow, 5u);
        }
        if (std::wstring(fd.cFileName) == L"sub") {
            EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        }
    } while (FindNextFileW(h, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(all, (std::set<std::wstring>{L".", L"..", L"a.MOV", L"b.txt", L"sub"}));

    h = FindFirstFileW(at("*.mov").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, L"a.MOV");
    EXPECT_FALSE(FindNextFileW(h, &fd));
    FindClose(h);

    EXPECT_EQ(FindFirstFileW(at("*.none").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(at("missing/*").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Folders and files whose names hold backslashes, as cards written on other POSIX
// systems hold them, are found, listed, made and read under those names.
TEST_F(FileCalls, NamesWithBackslashesAreTheirOwnFiles)
{
    const std::string folder = "Card\\A001";
    fs::create_directory(root_ + "/" + folder);
    std::ofstream(root_ + "/" + folder + "/clip.mov") << "12345";
    EXPECT_FALSE(fs::exists(root_ + "/Card/A001"));
    EXPECT_EQ(GetFileAttributesW(at(folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY});
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(at(folder + "/*.mov").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, L"clip.mov");
    FindClose(h);
    for (const char* name : {"\\lead and trail\\", "two\\\\", "C:\\x"}) {
        SCOPED_TRACE(name);
        const std::wstring path = platform::JoinPath(at(folder), platform::FromUtf8(name));
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD wrote = 0;
        EXPECT_TRUE(WriteFile(file, "ab", 2, &wrote, nullptr));
        EXPECT_TRUE(CloseHandle(file));
        EXPECT_EQ(fs::file_size(root_ + "/" + folder + "/" + name), 2u);
    }
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(at(folder).c_str(), L"kq$", 0, temp), 0u);
    EXPECT_TRUE(std::wstring(temp).starts_with(at(folder) + L"/kq$"));
    EXPECT_TRUE(fs::exists(platform::ToUtf8(temp)));
}

TEST_F(FileCalls, TempNamesAndDiskSpace)
{
    wchar_t name[MAX_PATH];
    UINT n = GetTempFileNameW(at("").c_str(), L"kq$x", 0, name);
    ASSERT_NE(n, 0u);
    EXPECT_NE(std::wstring(name).find(L"kq$"), std::wstring::npos);
    EXPECT_EQ(std::wstring(name).find(L"kq$x"), std::wstring::npos);
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
    wchar_t second[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(at("").c_str(), L"kq$", 0, second), 0u);
    EXPECT_STRNE(name, second);
    EXPECT_EQ(GetTempFileNameW(at("missing").c_str(), L"kq$", 0, second), 0u);
    EXPECT_EQ(GetTempFileNameW(at("").c_str(), L"ab", 0x1F, second), 0x1Fu);
    EXPECT_TRUE(std::wstring(second).ends_with(L"ab1F.TMP"));

    ULARGE_INTEGER avail{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(at("").c_str(), &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(avail.QuadPart, total.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(at("missing").c_str(), &avail, nullptr, nullptr));
}

TEST(CrtPaths, FullPathFoldsDotsAndJoinsTheCurrentFolder)
{
    wchar_t out[MAX_PATH];
    ASSERT_NE(_wfullpath(out, L"/a/./b/../c", MAX_PATH), nullptr);
    EXPECT_STREQ(out, L"/a/c");
    ASSERT_NE(_wfullpath(out, L"/x/../y/", MAX_PATH), nullptr);
    EXPECT_STREQ(out, L"/y/");
    ASSERT_NE(_wfullpath(out, L"/Card\\A001/..\\x/\\.\\/", MAX_PATH), nullptr);
    EXPECT_STREQ(out, L"/Card\\A001/..\\x/\\.\\/");
    ASSERT_NE(_wfullpath(out, L"rel", MAX_PATH), nullptr);
    EXPECT_EQ(std::wstring(out), platform::FromNativePath(fs::current_path().string()) + L"/rel");
    // A name that looks like a drive is one below the current folder only when it says so.
    ASSERT_NE(_wfullpath(out, L"./C:\\x", MAX_PATH), nullptr);
    EXPECT_EQ(std::wstring(out), platform::FromNativePath(fs::current_path().string()) + L"/C:\\x");
    // Another system's paths keep their drive or server, and name nothing here.
    ASSERT_NE(_wfullpath(out, L"C:\\x\\..\\y", MAX_PATH), nullptr);
    EXPECT_STREQ(out, L"C:/y");
    ASSERT_NE(_wfullpath(out, L"\\\\server\\share\\x", MAX_PATH), nullptr);
    EXPECT_STREQ(out, L"//server/share/x");
    std::string native;
    DWORD error = 0;
    EXPECT_FALSE(platform::ToNativePath(out, native, error));
    EXPECT_EQ(error, ERROR_BAD_NETPATH);
    EXPECT_EQ(_wfullpath(out, L"/abcdef", 4), nullptr);
    wchar_t* allocated = _wfullpath(nullptr, L"/x/y", 0);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, L"/x/y");
    std::free(allocated);
}

TEST(CrtPaths, SplitPathParts)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* drive;
        const wchar_t* dir;
        const wchar_t* fname;
        const wchar_t* ext;
    };
    const Case cases[] = {
        {L"/dir/sub/name.tar.gz", L"", L"/dir/sub/", L"name.tar", L".gz"},
        {L"/home/u/clip", L"", L"/home/u/", L"clip", L""},
        {L"con.txt", L"", L"", L"con", L".txt"},
        {L"/card/Card\\A001/\\x.y\\", L"", L"/card/Card\\A001/", L"\\x", L".y\\"},
        {L"/card/C:\\x.dpx", L"", L"/card/", L"C:\\x", L".dpx"},
    };
    for (const auto& c : cases) {
        wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        ASSERT_EQ(_wsplitpath_s(c.path, drive, _MAX_DRIVE, dir, _MAX_DIR, fname, _MAX_FNAME, ext, _MAX_EXT), 0);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    wchar_t tiny[2];
    EXPECT_EQ(_wsplitpath_s(L"/abc/d", nullptr, 0, tiny, 2, nullptr, 0, nullptr, 0), ERANGE);
    EXPECT_EQ(tiny[0], 0);
    EXPECT_EQ(_wsplitpath_s(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), EINVAL);
}

TEST(PartialFiles, NamesBesideTheFinalName)
{
    EXPECT_EQ(platform::PartialPathOf(L"/o/A001.mxf", 42, L"node7"), L"/o/.A001.mxf.node7.42.part");
    EXPECT_EQ(platform::PartialPathOf(L"/o/Card\\A001.mxf", 7, L"node7"), L"/o/.Card\\A001.mxf.node7.7.part");
    EXPECT_EQ(platform::PartialPathOf(L"A001.mxf", 7, L"node7"), L".A001.mxf.node7.7.part");
    // Without a host, this machine's.
    EXPECT_EQ(platform::PartialPathOf(L"/o/A001.mxf", 42),
              L"/o/.A001.mxf." + platform::PartialNameHost() + L".42.part");
    struct Case {
        const wchar_t* path;
        const wchar_t* final;
        unsigned long process; // 0: no partial name
        const wchar_t* host;
    };
    const Case cases[] = {
        {L"/o/.A001.mxf.node7.42.part", L"/o/A001.mxf", 42, L"node7"},
        {L"/o/.A001.mxf.Render-01.42.part", L"/o/A001.mxf", 42, L"Render-01"},
        {L"/o\\.a.b.c.1.part", L"/o\\.a.b.c.1.part", 0, L""}, // the folder's name holds the dot
        {L"/o/.a\\b.c.h.1.part", L"/o/a\\b.c", 1, L"h"},
        {L"/o/A001.mxf", L"/o/A001.mxf", 0, L""},
        {L"/o/.A001.mxf.part", L"/o/.A001.mxf.part", 0, L""},           // no process
        {L"/o/.A001.mxf.h.4x.part", L"/o/.A001.mxf.h.4x.part", 0, L""}, // no number
        {L"/o/.A001.mxf.42.part", L"/o/A001", 42, L"mxf"},              // the last name before the number is the host
        {L"/o/.A001.42.part", L"/o/.A001.42.part", 0, L""},             // no host
        {L"/o/.A001.mxf.no_host.42.part", L"/o/.A001.mxf.no_host.42.part", 0, L""}, // not a host's characters
        // A host longer than a partial name's may be.
        {L"/o/.A001.mxf.abcdefghijklmnopqrstu.42.part", L"/o/.A001.mxf.abcdefghijklmnopqrstu.42.part", 0, L""},
        {L"/o/A001.mxf.h.42.part", L"/o/A001.mxf.h.42.part", 0, L""}, // not hidden
        {L"/o/..h.42.part", L"/o/..h.42.part", 0, L""},               // no final name
        {L"/.x/A.h.42.part", L"/.x/A.h.42.part", 0, L""},             // the folder is not the name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FinalPathOf(c.path), c.final) << platform::ToUtf8(c.path);
        const std::wstring_view path(c.path);
        const std::wstring_view name = platform::PathNameOf(path);
        std::wstring finalName;
        std::wstring host;
        unsigned long process = 0;
        EXPECT_EQ(platform::SplitPartialName(name, &finalName, &process, &host), c.process != 0)
            << platform::ToUtf8(c.path);
        EXPECT_EQ(process, c.process);
        EXPECT_EQ(host, c.host);
        // Only a name of this machine's host is one its removal rules take.
        EXPECT_EQ(platform::IsThisHostsPartialName(name, nullptr, nullptr),
                  c.process != 0 && host == platform::PartialNameHost());
    }
    EXPECT_TRUE(platform::IsThisHostsPartialName(platform::PathNameOf(platform::PartialPathOf(L"/o/A.mxf", 3)), nullptr,
                                                 nullptr));
    EXPECT_FALSE(platform::IsThisHostsPartialName(
        platform::PathNameOf(platform::PartialPathOf(L"/o/A.mxf", 3, platform::PartialNameHost() + L"x")), nullptr,
        nullptr));
    // A writer's further files follow its output: partial, of the same machine and process, when it is partial.
    EXPECT_EQ(platform::CompanionPathOf(L"/o/.A.mxf.node7.9.part", L"/o/Ay.mxf"), L"/o/.Ay.mxf.node7.9.part");
    EXPECT_EQ(platform::CompanionPathOf(L"/o/A.mxf", L"/o/Ay.mxf"), L"/o/Ay.mxf");
}

// A machine's name as a partial name carries it: the name before its domain, made of
// letters, digits and '-', and no longer than a partial name's host may be, a longer
// one kept apart from those alike at its start by a hash of the whole.
TEST(PartialFiles, AHostIsCarriedSafeAndBounded)
{
    const struct {
        const char* name;
        const wchar_t* host;
    } cases[] = {
        {"render01", L"render01"},
        {"render01.studio.example", L"render01"},
        {"Node_7 b", L"Node-7-b"},
        {"caf\xC3\xA9", L"caf--"},
        {"", L"localhost"},
        {".studio", L"localhost"},
        {"abcdefghijklmnopqrst", L"abcdefghijklmnopqrst"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::PartialNameHostOf(c.name), c.host) << c.name;
    const std::wstring first = platform::PartialNameHostOf("render-node-north-0001");
    const std::wstring second = platform::PartialNameHostOf("render-node-north-0002");
    EXPECT_EQ(first.size(), platform::kMostPartialNameHostBytes);
    EXPECT_EQ(second.size(), platform::kMostPartialNameHostBytes);
    EXPECT_EQ(first.substr(0, 12), L"render-node-");
    EXPECT_NE(first, second);
    // Each is a host a partial name is read back with.
    for (const std::wstring& host : {first, second, platform::PartialNameHost()}) {
        std::wstring read;
        unsigned long process = 0;
        EXPECT_TRUE(platform::SplitPartialName(platform::PathNameOf(platform::PartialPathOf(L"/o/A.mxf", 9, host)),
                                               nullptr, &process, &read));
        EXPECT_EQ(read, host);
        EXPECT_EQ(process, 9u);
    }
}

// Names past what the file system holds, counted in UTF-8 bytes: a folder's up
// to 255, the file's own leaving room for its partial name.
TEST(PartialFiles, NamesTooLongToWriteAreFound)
{
    std::wstring wide;
    for (int i = 0; i < 128; ++i)
        wide += L'\u00E9'; // two bytes each
    struct Case {
        std::wstring path;
        std::size_t longest;
        std::size_t bytes;
        std::size_t most;
    };
    const Case cases[] = {
        {L"/o/A001.mxf", 8, 0, 0},
        {L"/" + std::wstring(255, L'f') + L"/" + std::wstring(220, L'n'), 255, 0, 0},
        {L"/o/" + std::wstring(221, L'n'), 221, 221, 220},
        {L"/" + std::wstring(256, L'f') + L"/a.mxf", 256, 256, 255},
        {L"/o\\" + std::wstring(242, L'n'), 244, 244, 220},
        {L"/o/" + wide, 256, 256, 220},
        {L"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        EXPECT_EQ(platform::LongestNameBytes(c.path), c.longest);
        const platform::NameTooLong tooLong = platform::WrittenNameTooLong(c.path);
        EXPECT_EQ(tooLong.bytes, c.bytes);
        EXPECT_EQ(tooLong.most, c.most);
    }
}

// A result that carries a system error number reads as the system's words.
TEST(PartialFiles, ResultsCarryTheSystemsWords)
{
    const struct {
        HRESULT result;
        const char* words; // null: none
    } cases[] = {
        {STG_E_MEDIUMFULL, "No space left on device"},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "No space left on device"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "No such file or directory"},
        {E_ACCESSDENIED, "Permission denied"},
        {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "File name too long"},
        {HRESULT_FROM_WIN32(1117), "Input/output error"}, // ERROR_IO_DEVICE
        {STG_FROM_WIN32(Win32ErrorFromErrno(EIO)), "Input/output error"},
        {STG_E_WRITEFAULT, nullptr},
        {E_FAIL, nullptr},
        {S_OK, nullptr},
    };
    for (const auto& c : cases) {
        const char* words = SystemMessageOf(c.result);
        if (c.words)
            EXPECT_STREQ(words, c.words) << std::hex << c.result;
        else
            EXPECT_EQ(words, nullptr) << std::hex << c.result;
    }
}

TEST_F(FileCalls, ACommittedPartialFileReplacesTheFinalOneWhole)
{
    const std::string final = root_ + "/out.mxf";
    std::ofstream(final) << "earlier";
    const std::string partial = root_ + "/" + tovaline_test::PartialName("out.mxf", 5);
    std::ofstream(partial) << "whole";
    EXPECT_TRUE(CommitThroughDescriptors(partial, final));
    EXPECT_EQ(std::set<std::string>{"out.mxf"}, [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_))
            names.insert(entry.path().filename().string());
        return names;
    }());
    EXPECT_EQ(ReadText(final), "whole");
    // A partial file whose name is gone, or names another file now, changes nothing.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "gone");
        std::ofstream(partial) << "again";
        const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::unlink(partial.c_str()), 0);
        if (replaced)
            std::ofstream(partial) << "another's";
        EXPECT_FALSE(platform::CommitMadeFile(folder, fs::path(partial).filename().string(), fd, "out.mxf"));
        EXPECT_EQ(errno, replaced ? EEXIST : ENOENT);
        ::close(fd);
        ::close(folder);
        EXPECT_EQ(ReadText(final), "whole");
        EXPECT_EQ(fs::exists(partial), replaced);
        fs::remove(partial);
    }
}

// A partial name is this process's own: a file under it that this process did not
// make (a regular file or a link another user left there) is never opened for
// writing, by any disposition that makes a file; a final name is opened as before.
TEST_F(FileCalls, APartialNameTakenByAFileThisProcessDidNotMakeIsNeverWritten)
{
    const std::string target = root_ + "/victim";
    const std::string partial = root_ + "/" + tovaline_test::PartialName("out.mxf");
    const std::wstring partialPath = platform::PartialPathOf(at("out.mxf"), static_cast<unsigned long>(::getpid()));
    enum Laid { kFile, kLink, kPipe };
    const struct {
        const char* what;
        Laid laid;
        DWORD disposition;
    } cases[] = {
        {"a regular file, CREATE_ALWAYS", kFile, CREATE_ALWAYS},
        {"a regular file, OPEN_ALWAYS", kFile, OPEN_ALWAYS},
        {"a regular file, CREATE_NEW", kFile, CREATE_NEW},
        {"a link, CREATE_ALWAYS", kLink, CREATE_ALWAYS},
        {"a link, OPEN_ALWAYS", kLink, OPEN_ALWAYS},
        {"a pipe, CREATE_ALWAYS", kPipe, CREATE_ALWAYS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(partial);
        std::ofstream(target) << "kept";
        if (c.laid == kLink)
            fs::create_symlink(target, partial);
        else if (c.laid == kPipe)
            ASSERT_EQ(::mkfifo(partial.c_str(), 0666), 0);
        else
            std::ofstream(partial) << "kept";
        HANDLE h = CreateFileW(partialPath.c_str(), GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_EQ(ReadText(target), "kept");
        if (c.laid != kPipe) {
            EXPECT_EQ(ReadText(partial), "kept");
        }
        // Nothing laid there is taken for a file of this process's writers.
        EXPECT_TRUE(platform::TakeCompanionFiles([](const std::string&) { return true; }).empty());
    }
    // One this process makes is its own, and is handed once to the run that takes it,
    // as the very file made.
    fs::remove(partial);
    HANDLE made = CreateFileW(partialPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(made);
    // One its writer removed and makes again is the new file, not the one removed.
    ASSERT_TRUE(DeleteFileW(partialPath.c_str()));
    made = CreateFileW(partialPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(made, "again", 5, &written, nullptr));
    CloseHandle(made);
    EXPECT_EQ(ReadText(partial), "again");
    EXPECT_TRUE(platform::TakeCompanionFiles([](const std::string&) { return false; }).empty());
    const auto taken = platform::TakeCompanionFiles([&](const std::string& path) { return path == partial; });
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front().first, partial);
    struct stat held {};
    struct stat named {};
    ASSERT_EQ(::fstat(taken.front().second, &held), 0);
    ASSERT_EQ(::lstat(partial.c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    EXPECT_TRUE(platform::TakeCompanionFiles([](const std::string&) { return true; }).empty());
    platform::LetGoMadeFile(partial);
    ::close(taken.front().second);
    // A final name that exists is emptied by CREATE_ALWAYS and says that it existed.
    HANDLE final = CreateFileW(at("victim").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(final, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(final);
    EXPECT_EQ(ReadText(target), "");
}

// CREATE_ALWAYS over a file this process did not make never opens that file: a new file
// takes the name, with the mode of the one it replaces, and another name of the earlier file
// (a hard link another user laid under the name) keeps its bytes; nothing else is left.
TEST_F(FileCalls, CreateAlwaysOverAnExistingFileMakesANewOne)
{
    const std::string victim = root_ + "/victim";
    const std::string named = root_ + "/made.blut";
    std::ofstream(victim) << "kept";
    ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
    for (const bool hardLink : {true, false}) {
        SCOPED_TRACE(hardLink ? "a hard link to another file" : "a file of one name");
        fs::remove(named);
        if (hardLink)
            fs::create_hard_link(victim, named);
        else
            std::ofstream(named) << "earlier";
        ASSERT_EQ(::chmod(named.c_str(), 0640), 0);
        const std::set<std::string> before = [&] {
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(root_))
                names.insert(entry.path().filename().string());
            return names;
        }();
        HANDLE h = CreateFileW(at("made.blut").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(ReadText(victim), "kept");
        EXPECT_EQ(ReadText(named), "new");
        struct stat status {};
        ASSERT_EQ(::lstat(named.c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(root_))
            after.insert(entry.path().filename().string());
        EXPECT_EQ(after, before);
    }
}

// An existing file opened to be written in place (OPEN_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING)
// is only a regular file of the user's own with one name: a hard link to another file, another
// user's file or a pipe under the name is refused, never opened, and keeps its bytes.
TEST_F(FileCalls, AFileOpenedInPlaceIsOnlyARegularFileOfTheUsersOwnWithOneName)
{
    const std::string victim = root_ + "/victim";
    const std::string named = root_ + "/kept.wav";
    const bool root = ::geteuid() == 0;
    enum Laid { kOwn, kHardLink, kTheirs, kPipe };
    for (const Laid laid : {kOwn, kHardLink, kTheirs, kPipe})
        for (const DWORD disposition : {OPEN_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING}) {
            if (laid == kTheirs && !root)
                continue; // only the superuser may open another user's file to write
            SCOPED_TRACE(std::to_string(laid) + " " + std::to_string(disposition));
            fs::remove(named);
            fs::remove(victim);
            std::ofstream(victim) << "kept";
            int reader = -1;
            if (laid == kHardLink) {
                fs::create_hard_link(victim, named);
            } else if (laid == kPipe) {
                ASSERT_EQ(::mkfifo(named.c_str(), 0666), 0);
                // A reader waits at its other end: an open to write would succeed.
                reader = ::open(named.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            } else {
                std::ofstream(named) << "kept";
                if (laid == kTheirs) {
                    ASSERT_EQ(::chown(named.c_str(), 65534, 65534), 0);
                }
            }
            const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, named.c_str(), IN_OPEN | IN_MODIFY | IN_DONT_FOLLOW), 0);
            HANDLE h =
                CreateFileW(at("kept.wav").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
            alignas(inotify_event) char events[1024];
            const ssize_t seen = ::read(watch, events, sizeof events);
            ::close(watch);
            if (reader >= 0)
                ::close(reader);
            if (laid == kOwn) {
                ASSERT_NE(h, INVALID_HANDLE_VALUE);
                EXPECT_TRUE(CloseHandle(h));
                EXPECT_EQ(ReadText(named), disposition == TRUNCATE_EXISTING ? "" : "kept");
                continue;
            }
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_LE(seen, 0) << "what lies under the name was opened";
            EXPECT_EQ(ReadText(victim), "kept");
            if (laid != kPipe) {
                EXPECT_EQ(ReadText(named), "kept");
            }
        }
}

// Every whole file written clears the partial files of its name that writers of this machine
// which ended left beside it; those of a living process, of another machine, and of other
// names stay.
TEST_F(FileCalls, AWholeFileClearsThePartialFilesOfItsNameThatEndedWritersLeft)
{
    const unsigned long ended = EndedProcessNumber();
    ASSERT_NE(ended, 0u) << "no process could be made";
    const unsigned long living = static_cast<unsigned long>(::getppid());
    const std::string left = tovaline_test::PartialName("A.ALE", ended);
    const std::set<std::string> kept = {tovaline_test::PartialName("A.ALE", living),
                                        tovaline_test::PartialName("A.ALE", ended, L"another-node"),
                                        tovaline_test::PartialName("B.ALE", ended)};
    std::ofstream(root_ + "/" + left) << "left";
    for (const std::string& name : kept)
        std::ofstream(root_ + "/" + name) << "kept";
    ASSERT_TRUE(platform::WriteWholeFile(at("A.ALE"), "Heading\n"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
        names.insert(entry.path().filename().string());
    std::set<std::string> expected = kept;
    expected.insert("A.ALE");
    EXPECT_EQ(names, expected);
}

// A process lists a folder once for the partial files that writers of this machine which
// ended left there, however many whole files it writes into it: a sequence of frames costs
// one listing, and each name's files still go at the first write of that name. A folder made
// again under the same path after the first was removed is another folder, listed afresh.
// On a file system that gives no handle for a folder (a network share's) the same holds, the
// folder known by its device, inode and birth: the folder made again takes the removed one's
// inode on most file systems. Listings are counted as the system reports reads of the folder,
// which it merges while nothing else happens in the folder between them.
TEST_F(FileCalls, AProcessListsAFolderOnceForTheFilesOfEndedWriters)
{
    const unsigned long ended = EndedProcessNumber();
    ASSERT_NE(ended, 0u) << "no process could be made";
    const auto frame = [](int i) { return "A001." + std::to_string(86400 + i) + ".dpx"; };
    constexpr int kFrames = 20;
    const auto listsOnce = [&](const std::string& folder) {
        for (const char* round : {"a new folder", "a folder made again under the same path"}) {
            SCOPED_TRACE(round);
            fs::remove_all(folder);
            fs::create_directories(folder);
            std::set<std::string> expected;
            for (int i = 0; i < kFrames; ++i)
                expected.insert(frame(i));
            for (int i = 0; i < kFrames; i += 4)
                std::ofstream(folder + "/" + tovaline_test::PartialName(frame(i), ended)) << "left";
            const std::string living = tovaline_test::PartialName(frame(0), static_cast<unsigned long>(::getppid()));
            std::ofstream(folder + "/" + living) << "kept";
            expected.insert(living);
            const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_ACCESS | IN_CREATE), 0);
            for (int i = 0; i < kFrames; ++i) {
                ASSERT_TRUE(platform::WriteWholeFile(platform::FromNativePath(folder + "/" + frame(i)), "frame"));
            }
            int listings = 0;
            int made = 0;
            alignas(inotify_event) char events[16384];
            for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    listings += (event->mask & IN_ACCESS) != 0 && event->len == 0;
                    made += (event->mask & IN_CREATE) != 0;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            ::close(watch);
            EXPECT_GE(made, kFrames) << "the system reported no files made in the folder";
            EXPECT_EQ(listings, 1);
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder))
                names.insert(entry.path().filename().string());
            EXPECT_EQ(names, expected);
        }
    };
    {
        SCOPED_TRACE("handles given");
        listsOnce(root_ + "/frames");
    }
    SCOPED_TRACE("handles refused");
    fs::create_directories(root_ + "/share");
    setenv("TOVALINE_FAIL_IO_UNDER", (root_ + "/share").c_str(), 1);
    setenv("TOVALINE_FAIL_IO_NO_HANDLE", "1", 1);
    tovaline_fail_io_reset();
    listsOnce(root_ + "/share/frames");
    unsetenv("TOVALINE_FAIL_IO_NO_HANDLE");
    unsetenv("TOVALINE_FAIL_IO_UNDER");
    tovaline_fail_io_reset();
}

// A writer's side file is made in the output folder its run holds, however the path leads
// by then: a folder above it moved away, and a link laid in its place to a folder of the
// same shape, takes nothing. Once the folder is let go, the path is followed as it leads.
TEST_F(FileCalls, ASideFileIsMadeInTheHeldOutputFolderHoweverItsPathLeads)
{
    const std::string above = root_ + "/a";
    const std::string folder = above + "/sh";
    fs::create_directories(folder);
    fs::create_directories(root_ + "/elsewhere/sh");
    const int held = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    platform::HoldOutputFolder(folder, held);
    ::close(held);
    ASSERT_EQ(::rename(above.c_str(), (root_ + "/a.old").c_str()), 0);
    fs::create_symlink(root_ + "/elsewhere", above);
    const std::wstring side =
        platform::PartialPathOf(at("a/sh/A001_audio.wav"), static_cast<unsigned long>(::getpid()));
    const std::string name = fs::path(platform::ToUtf8(side)).filename().string();
    HANDLE made = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(made, "side", 4, &written, nullptr));
    CloseHandle(made);
    EXPECT_EQ(ReadText(root_ + "/a.old/sh/" + name), "side");
    EXPECT_FALSE(fs::exists(root_ + "/elsewhere/sh/" + name));
    const std::string path = platform::ToUtf8(side);
    const auto taken = platform::TakeCompanionFiles([&](const std::string& native) { return native == path; });
    ASSERT_EQ(taken.size(), 1u);
    platform::LetGoMadeFile(path);
    ::close(taken.front().second);
    platform::LetGoOutputFolder(folder);
    const std::wstring later =
        platform::PartialPathOf(at("a/sh/A002_audio.wav"), static_cast<unsigned long>(::getpid()));
    made = CreateFileW(later.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    const std::string laterPath = platform::ToUtf8(later);
    EXPECT_TRUE(fs::exists(root_ + "/elsewhere/sh/" + fs::path(laterPath).filename().string()));
    for (const auto& [native, fd] :
         platform::TakeCompanionFiles([&](const std::string& native) { return native == laterPath; })) {
        platform::LetGoMadeFile(native);
        ::close(fd);
    }
}

// A file that replaces another is as private as the one it replaces: it takes
// its mode, whatever mode the writer gave the new file (a mode asked for holds
// only for a file with no earlier one), and, for the superuser, its owner and group.
TEST_F(FileCalls, AReplacingFileKeepsTheModeOwnerAndGroupOfTheFileItReplaces)
{
    const std::string final = root_ + "/kept.blut";
    const std::string partial = root_ + "/" + tovaline_test::PartialName("kept.blut", 7);
    const bool root = ::geteuid() == 0;
    const struct {
        mode_t earlier;
        int asked;  // the mode the writer asks for
        bool whole; // written by WriteWholeFile rather than committed
    } cases[] = {
        {0600, -1, false}, {0640, -1, false}, {0664, -1, false},  {0600, 0644, false},
        {0444, -1, false}, {0600, -1, true},  {0640, 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.earlier) + (c.whole ? " whole" : " committed"));
        fs::remove(final);
        std::ofstream(final) << "earlier";
        ASSERT_EQ(::chmod(final.c_str(), c.earlier), 0);
        // The superuser saves over another user's file.
        if (root) {
            ASSERT_EQ(::chown(final.c_str(), 65534, 65534), 0);
        }
        if (c.whole) {
            ASSERT_TRUE(platform::WriteWholeFile(platform::FromUtf8(final), "new", c.asked));
        } else {
            std::ofstream(partial) << "new";
            ASSERT_EQ(::chmod(partial.c_str(), 0644), 0);
            ASSERT_TRUE(CommitThroughDescriptors(partial, final, c.asked));
        }
        struct stat after {};
        ASSERT_EQ(::stat(final.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.earlier);
        if (root) {
            EXPECT_EQ(after.st_uid, 65534u);
            EXPECT_EQ(after.st_gid, 65534u);
        }
    }
    // With no earlier file the mode asked for is given.
    fs::remove(final);
    ASSERT_TRUE(platform::WriteWholeFile(platform::FromUtf8(final), "new", 0640));
    struct stat made {};
    ASSERT_EQ(::stat(final.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
    // A link under the final name is no earlier file: the new file takes the link's place
    // with the mode asked for and its maker's owner, and the file the link points to,
    // another user's open to all, keeps its bytes and gives nothing.
    const std::string theirs = root_ + "/theirs.blut";
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "committed");
        fs::remove(final);
        fs::remove(theirs);
        std::ofstream(theirs) << "theirs";
        ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
        if (root) {
            ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::symlink(theirs.c_str(), final.c_str()), 0);
        if (whole) {
            ASSERT_TRUE(platform::WriteWholeFile(platform::FromUtf8(final), "new", 0640));
        } else {
            std::ofstream(partial) << "new";
            ASSERT_EQ(::chmod(partial.c_str(), 0600), 0);
            ASSERT_TRUE(CommitThroughDescriptors(partial, final, 0640));
        }
        struct stat after {};
        ASSERT_EQ(::lstat(final.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, ::geteuid());
        EXPECT_EQ(after.st_gid, ::getegid());
        EXPECT_EQ(ReadText(final), "new");
        EXPECT_EQ(ReadText(theirs), "theirs");
    }
    // In a folder where only a file's owner may remove it, another user's file open to all
    // under the final name is no earlier output either: the new file is its maker's own,
    // with the mode asked for, and no file that user may rewrite.
    if (!root)
        return;
    const std::string sticky = root_ + "/shared";
    ASSERT_TRUE(fs::create_directory(sticky));
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string laid = sticky + "/kept.blut";
    const std::string laidPartial = sticky + "/" + tovaline_test::PartialName("kept.blut", 7);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "sticky, whole" : "sticky, committed");
        fs::remove(laid);
        std::ofstream(laid) << "theirs";
        ASSERT_EQ(::chmod(laid.c_str(), 0666), 0);
        ASSERT_EQ(::chown(laid.c_str(), 65534, 65534), 0);
        if (whole) {
            ASSERT_TRUE(platform::WriteWholeFile(platform::FromUtf8(laid), "new", 0640));
        } else {
            std::ofstream(laidPartial) << "new";
            ASSERT_EQ(::chmod(laidPartial.c_str(), 0600), 0);
            ASSERT_TRUE(CommitThroughDescriptors(laidPartial, laid, 0640));
        }
        struct stat after {};
        ASSERT_EQ(::lstat(laid.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, ::geteuid());
        EXPECT_EQ(after.st_gid, ::getegid());
        EXPECT_EQ(ReadText(laid), "new");
    }
}

// A lock file takes the group and the read and write bits of the file it
// guards (of its folder while the file is not there yet), whatever the mask of
// the program that makes it: whoever may write the file may take its lock. One
// that is there keeps its own.
TEST_F(FileCalls, ALockFileIsMadeWithTheModeAndGroupOfTheFileItGuards)
{
    const std::string folder = root_ + "/presets";
    const std::string guarded = folder + "/all.xml";
    const std::string lock = folder + "/.all.xml.lock";
    const bool root = ::geteuid() == 0;
    const struct {
        mode_t folder;
        int file; // -1: no guarded file yet
        mode_t lock;
    } cases[] = {
        {0755, 0664, 0664}, {0755, 0640, 0640}, {0700, 0600, 0600}, {02775, 0444, 0444},
        {02775, -1, 0664},  {0750, -1, 0640},   {0711, -1, 0600},
    };
    const mode_t mask = ::umask(077);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.folder) + " " + std::to_string(c.file));
        fs::remove_all(folder);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        if (c.file >= 0) {
            std::ofstream(guarded) << "<presets/>";
            ASSERT_EQ(::chmod(guarded.c_str(), static_cast<mode_t>(c.file)), 0);
        }
        // The superuser makes the lock of a file in another group.
        const std::string owner = c.file >= 0 ? guarded : folder;
        if (root) {
            ASSERT_EQ(::chown(owner.c_str(), 0, 100), 0);
        }
        {
            const platform::FileAdvisoryLock held(platform::FromUtf8(guarded), true);
            EXPECT_TRUE(held.Held()) << held.Error();
        }
        struct stat made {};
        ASSERT_EQ(::stat(lock.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, c.lock);
        if (root) {
            EXPECT_EQ(made.st_gid, 100u);
        }
        // A lock that is there is taken as it stands.
        ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
        {
            const platform::FileAdvisoryLock again(platform::FromUtf8(guarded), true);
            EXPECT_TRUE(again.Held()) << again.Error();
        }
        ASSERT_EQ(::stat(lock.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0644u);
    }
    ::umask(mask);
    fs::remove_all(folder);
}

// What another user lays under a lock's name (in a folder of a group every member
// writes in) is never opened: a pipe, or a device node, whose driver an open runs (a
// tape rewinds), is refused with ENXIO, a link with ELOOP, and the lock is not held.
// An existing name opened as a regular file is looked at the same way first.
TEST_F(FileCalls, WhatIsLaidUnderALocksNameIsNeverOpened)
{
    const std::string guarded = root_ + "/all.xml";
    const std::string lock = root_ + "/.all.xml.lock";
    const std::string target = root_ + "/target";
    std::ofstream(target) << "the user's own";
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<int()> lay; // 0 when laid
        std::string watched;      // what an open would be seen on
        int error;
    } cases[] = {
        {"a pipe", [&] { return ::mkfifo(lock.c_str(), 0666); }, lock, ENXIO},
        {"a device node", [&] { return ::mknod(lock.c_str(), S_IFCHR | 0666, makedev(1, 3)); }, lock, ENXIO},
        {"a link to a file", [&] { return ::symlink(target.c_str(), lock.c_str()); }, target, ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "a device node" && !root)
            continue; // only the superuser makes a device node
        ::unlink(lock.c_str());
        ASSERT_EQ(c.lay(), 0) << std::strerror(errno);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, c.watched.c_str(), IN_OPEN), 0);
        {
            const platform::FileAdvisoryLock taken(platform::FromUtf8(guarded), true);
            EXPECT_FALSE(taken.Held());
            EXPECT_EQ(taken.Error(), c.error) << std::strerror(taken.Error());
        }
        errno = 0;
        EXPECT_EQ(platform::OpenRegularFile(lock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC), -1);
        EXPECT_EQ(errno, c.error);
        char events[256];
        EXPECT_LT(::read(watch, events, sizeof events), 0) << "what was laid was opened";
        ::close(watch);
    }
    ::unlink(lock.c_str());
}

TEST_F(FileCalls, AWholeFileReplacesTheEarlierOneAndAFailedWriteLeavesNothing)
{
    std::ofstream(root_ + "/dump.txt") << "earlier";
    const std::string bytes("line 1\nline 2\n\0tail", 20);
    ASSERT_TRUE(platform::WriteWholeFile(at("dump.txt"), bytes));
    std::ifstream in(root_ + "/dump.txt", std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, bytes);
    // A folder that is missing: nothing is written and nothing is left behind.
    EXPECT_FALSE(platform::WriteWholeFile(at("missing/dump.txt"), bytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// What another user or an earlier run left under the partial name before a whole
// file is written: the writer makes its own file there, removing a file or a link
// (never following it), and refuses a folder or a partial name this process is
// still writing with the cause. A link's target is never written.
TEST_F(FileCalls, AWholeFileWriterMakesItsOwnPartialFileWhateverHoldsTheName)
{
    const std::string final = root_ + "/list.txt";
    const std::string partial = root_ + "/" + tovaline_test::PartialName("list.txt");
    const std::string theirs = root_ + "/theirs.txt";
    enum class Left { Nothing, StaleFile, LinkToTheirs, DanglingLink, Folder, StillWritten };
    const struct {
        const char* name;
        Left left;
        int failure; // 0: written and committed
    } cases[] = {
        {"nothing", Left::Nothing, 0},
        {"a stale partial file of this process", Left::StaleFile, 0},
        {"a link to another user's file", Left::LinkToTheirs, 0},
        {"a dangling link", Left::DanglingLink, 0},
        {"a folder", Left::Folder, EISDIR},
        {"a partial file this process still writes", Left::StillWritten, EBUSY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(partial);
        fs::remove(theirs);
        std::ofstream(final) << "earlier";
        std::ofstream(theirs) << "their own";
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(theirs.c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
        }
        std::unique_ptr<platform::WholeFileWriter> first;
        switch (c.left) {
        case Left::Nothing: break;
        case Left::StaleFile: std::ofstream(partial) << "stale"; break;
        case Left::LinkToTheirs: ASSERT_EQ(::symlink(theirs.c_str(), partial.c_str()), 0); break;
        case Left::DanglingLink: ASSERT_EQ(::symlink((root_ + "/nowhere").c_str(), partial.c_str()), 0); break;
        case Left::Folder: ASSERT_EQ(::mkdir(partial.c_str(), 0755), 0); break;
        case Left::StillWritten:
            first = std::make_unique<platform::WholeFileWriter>(platform::FromUtf8(final));
            ASSERT_TRUE(first->Good());
            break;
        }
        {
            platform::WholeFileWriter writer(platform::FromUtf8(final));
            EXPECT_EQ(writer.PartialPath(), platform::FromUtf8(partial));
            const bool written = writer.Write("one\n") && writer.Write("two\n") && writer.Commit();
            EXPECT_EQ(written, c.failure == 0);
            EXPECT_EQ(writer.Failure(), c.failure) << std::strerror(writer.Failure());
            if (c.failure != 0) {
                EXPECT_EQ(errno, c.failure);
            }
        }
        std::ifstream in(final, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, c.failure == 0 ? "one\ntwo\n" : "earlier");
        struct stat named {};
        ASSERT_EQ(::lstat(final.c_str(), &named), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        std::ifstream kept(theirs);
        const std::string their((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(their, "their own");
        EXPECT_FALSE(fs::exists(root_ + "/nowhere"));
        // Only a folder or the other writer's file is left under the partial name.
        EXPECT_EQ(fs::exists(fs::symlink_status(partial)), c.left == Left::Folder || c.left == Left::StillWritten);
    }
    fs::remove_all(partial);
}

// A link put under the partial name while the file is written is never written
// through: the commit refuses, the link's target keeps its bytes and the final
// name keeps the earlier file. A library that opens the partial path by name in
// this process meanwhile reaches the file made, not the link.
// A writer of another machine sharing the folder may have this process's number: its
// partial file, which it holds while it writes, is never taken for one that a run of this
// process left. The whole-file writer is refused then and leaves it; once that writer has
// let go, the file goes first as ever. A writer holds its own partial file the same way.
TEST_F(FileCalls, AWholeFileWriterLeavesAPartialFileALivingWriterHolds)
{
    const std::string final = root_ + "/list.txt";
    const std::string partial = root_ + "/" + tovaline_test::PartialName("list.txt");
    std::ofstream(partial) << "another machine's writer";
    const int theirs = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(platform::HeldByAWriter(AT_FDCWD, partial));
    {
        platform::WholeFileWriter writer(platform::FromUtf8(final));
        EXPECT_FALSE(writer.Good());
        EXPECT_EQ(writer.Failure(), EBUSY);
        EXPECT_FALSE(writer.Write("mine"));
        EXPECT_FALSE(writer.Commit());
    }
    EXPECT_EQ(ReadText(partial), "another machine's writer");
    EXPECT_FALSE(fs::exists(final));
    ::close(theirs);
    EXPECT_FALSE(platform::HeldByAWriter(AT_FDCWD, partial));
    {
        platform::WholeFileWriter writer(platform::FromUtf8(final));
        ASSERT_TRUE(writer.Good());
        EXPECT_TRUE(platform::HeldByAWriter(AT_FDCWD, partial));
        EXPECT_TRUE(writer.Write("mine"));
        EXPECT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadText(final), "mine");
    EXPECT_FALSE(fs::exists(partial));
    // A link or a pipe is looked at, never opened.
    fs::create_symlink(final, partial);
    EXPECT_FALSE(platform::HeldByAWriter(AT_FDCWD, partial));
    fs::remove(partial);
    ASSERT_EQ(::mkfifo(partial.c_str(), 0666), 0);
    EXPECT_FALSE(platform::HeldByAWriter(AT_FDCWD, partial));
}

// The system lists its locks a page at a time: a lock held all the while is
// seen held, never free, however many locks others take and let go meanwhile.
TEST_F(FileCalls, AHeldLockIsNeverTakenForFreeWhileOtherLocksComeAndGo)
{
    const std::string guarded = root_ + "/held.lock";
    const int held = ::open(guarded.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(platform::LockHoldingOf(held, nullptr), platform::LockHolding::Held);
    // Enough locks of other files to fill several pages of the list, each taken
    // and let go over and over.
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> churners;
    constexpr int kChurners = 4, kFilesEach = 60;
    for (int c = 0; c < kChurners; ++c)
        churners.emplace_back([&, c] {
            std::vector<int> files;
            for (int i = 0; i < kFilesEach; ++i)
                files.push_back(::open((root_ + "/churn" + std::to_string(c) + "_" + std::to_string(i)).c_str(),
                                       O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            for (const int file : files)
                ::flock(file, LOCK_EX);
            ++ready;
            while (!stop) {
                for (const int file : files)
                    ::flock(file, LOCK_UN);
                for (const int file : files)
                    ::flock(file, LOCK_EX);
            }
            for (const int file : files)
                ::close(file);
        });
    while (ready < kChurners)
        std::this_thread::yield();
    int free = 0, seen = 0;
    for (int judged = 0; judged < 500; ++judged) {
        unsigned long holder = 0;
        const platform::LockHolding holding = platform::LockHoldingOf(held, &holder);
        free += holding == platform::LockHolding::Free;
        if (holding == platform::LockHolding::Held) {
            ++seen;
            EXPECT_EQ(holder, static_cast<unsigned long>(::getpid()));
        }
    }
    stop = true;
    for (std::thread& churner : churners)
        churner.join();
    EXPECT_EQ(free, 0) << "of 500 judgements, " << seen << " held";
    EXPECT_GT(seen, 0);
    ::close(held);
}

TEST_F(FileCalls, AWholeFileWriterRefusesALinkPutUnderItsPartialName)
{
    const std::string final = root_ + "/table.bin";
    const std::string theirs = root_ + "/theirs.bin";
    std::ofstream(final) << "earlier";
    std::ofstream(theirs) << "their own";
    {
        platform::WholeFileWriter writer(platform::FromUtf8(final));
        ASSERT_TRUE(writer.Good());
        std::string partial;
        DWORD error = 0;
        ASSERT_TRUE(platform::ToNativePath(writer.PartialPath(), partial, error));
        ASSERT_EQ(::unlink(partial.c_str()), 0);
        ASSERT_EQ(::symlink(theirs.c_str(), partial.c_str()), 0);
        HANDLE opened = CreateFileW(writer.PartialPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(opened, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(opened, "library", 7, &written, nullptr));
        CloseHandle(opened);
        EXPECT_TRUE(writer.Write("new"));
        EXPECT_FALSE(writer.Commit());
        // The cause names another's file under the partial name, not a name that is gone.
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    std::ifstream kept(theirs);
    const std::string their((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(their, "their own");
    std::ifstream in(final);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "earlier");
    // The planted link is another's: it stays where it was put.
    EXPECT_TRUE(fs::is_symlink(root_ + "/" + tovaline_test::PartialName("table.bin")));
}

// A device under the final name (only the administrator makes one) is no file a
// written file replaces: the writer refuses it before it makes anything.
TEST_F(FileCalls, AWholeFileWriterRefusesADeviceUnderTheFinalName)
{
    const auto before = std::distance(fs::directory_iterator("/dev"), fs::directory_iterator());
    platform::WholeFileWriter writer(L"/dev/null");
    EXPECT_FALSE(writer.Good());
    EXPECT_EQ(writer.Failure(), ENXIO);
    EXPECT_FALSE(writer.Commit());
    struct stat device {};
    ASSERT_EQ(::stat("/dev/null", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    EXPECT_EQ(std::distance(fs::directory_iterator("/dev"), fs::directory_iterator()), before);
}

// A copy that must be a file of its own takes its name only while no file or link
// holds it, with the writer's mode: a name taken meanwhile fails it with EEXIST and
// is left as it was, and the partial file goes with the writer.
TEST_F(FileCalls, AWholeFileCommittedAsNewTakesOnlyAFreeName)
{
    const std::string taken = root_ + "/copy.bak";
    const std::string theirs = root_ + "/theirs.bin";
    std::ofstream(theirs) << "their own";
    ASSERT_EQ(::symlink(theirs.c_str(), taken.c_str()), 0);
    {
        platform::WholeFileWriter writer(platform::FromUtf8(taken), 0600);
        EXPECT_TRUE(writer.Write("copy"));
        EXPECT_FALSE(writer.CommitAsNew());
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_TRUE(fs::is_symlink(taken));
    std::ifstream kept(theirs);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "their own");
    const std::string free = root_ + "/copy.bak2";
    {
        platform::WholeFileWriter writer(platform::FromUtf8(free), 0600);
        EXPECT_TRUE(writer.Write("copy"));
        EXPECT_TRUE(writer.CommitAsNew());
    }
    struct stat made {};
    ASSERT_EQ(::lstat(free.c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    std::ifstream in(free);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "copy");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"copy.bak", "copy.bak2", "theirs.bin"}));
}

// A write, flush or rename that fails, as on a failing or full disk, ends the write
// with the system's cause: the final name keeps the earlier file, no partial file
// is left, and a source copied in reaches the file whole when nothing fails.
TEST_F(FileCalls, AWholeFileWriterThatFailsLeavesTheEarlierFileAndNothingElse)
{
    const std::string final = root_ + "/copy.bin";
    const std::string source = root_ + "/source.bin";
    std::string bytes(3u << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4093);
    std::ofstream(source, std::ios::binary) << bytes;
    const struct {
        const char* kind;
        int at;
        int code;
    } cases[] = {
        {"write", 1, ENOSPC}, {"write", 3, EIO}, {"sync", 1, EIO}, {"rename", 1, EIO}, {"write", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.at));
        std::ofstream(final) << "earlier";
        setenv("TOVALINE_FAIL_IO_UNDER", root_.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_CALL", c.kind, 1);
        setenv("TOVALINE_FAIL_IO_AT", std::to_string(c.at).c_str(), 1);
        setenv("TOVALINE_FAIL_IO_ERRNO", std::to_string(c.code).c_str(), 1);
        tovaline_fail_io_reset();
        bool copied = false;
        int failure = 0;
        {
            platform::WholeFileWriter writer(platform::FromUtf8(final));
            copied = writer.CopyFrom(source) && writer.Commit();
            failure = writer.Failure();
        }
        for (const char* name : {"TOVALINE_FAIL_IO_UNDER", "TOVALINE_FAIL_IO_CALL", "TOVALINE_FAIL_IO_AT",
                                 "TOVALINE_FAIL_IO_ERRNO"})
            unsetenv(name);
        tovaline_fail_io_reset();
        EXPECT_EQ(copied, c.code == 0);
        EXPECT_EQ(failure, c.code);
        std::ifstream in(final, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(c.code == 0 ? text == bytes : text == "earlier") << text.size();
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"copy.bin", "source.bin"}));
    }
    // A source that is no regular file is refused with its cause.
    platform::WholeFileWriter writer(platform::FromUtf8(final));
    EXPECT_FALSE(writer.CopyFrom(root_));
    EXPECT_EQ(writer.Failure(), EISDIR);
    EXPECT_EQ(writer.OpenStream(), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(writer.Commit());
}

// The one entry of the folder beside `final` and `earlier` names: the file a maker made under a name of its own.
std::string MadeBeside(const std::string& folder, const std::set<std::string>& known)
{
    std::string made;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (known.count(name) == 0) {
            EXPECT_TRUE(made.empty()) << "a second file " << name << " beside " << made;
            made = entry.path().string();
        }
    }
    return made;
}

// Whether another process holds the file at `path` as its writer: a shared hold is refused.
bool HeldByAnother(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Every file a writer makes (whole files, CreateFileW's new files of each disposition, a side
// file of a run) is its maker's alone (0600) and held from the moment it has a name, so that no
// other user opens or holds it; the name it is written for keeps what it held, or holds nothing,
// until the commit (a handle's own process meets the new file by that name meanwhile), which
// gives the new file the mode the maker's mask makes, or the mode of the file it replaces.
TEST_F(FileCalls, EveryFileMadeIsPrivateAndHeldUntilItsCommitGivesItsMode)
{
    const std::string final = root_ + "/out.bin";
    struct Made {
        std::function<bool()> write; // writes "new" into the made file
        std::function<bool()> commit;
    };
    const auto writerMade = [&]() {
        auto writer = std::make_shared<platform::WholeFileWriter>(platform::FromUtf8(final));
        return Made{[writer] { return writer->Write("new"); }, [writer] { return writer->Commit(); }};
    };
    const auto handleMade = [&](DWORD disposition) {
        return [&, disposition]() {
            const HANDLE h = CreateFileW(platform::FromUtf8(final).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(h, INVALID_HANDLE_VALUE);
            return Made{[h] {
                            DWORD written = 0;
                            return WriteFile(h, "new", 3, &written, nullptr) && written == 3;
                        },
                        [h] { return CloseHandle(h) != FALSE; }};
        };
    };
    const auto companionMade = [&]() {
        const std::string side = platform::ToUtf8(platform::PartialPathOf(platform::FromUtf8(final),
                                                                          static_cast<unsigned long>(::getpid())));
        const int fd = platform::MakeCompanionFile(side, O_WRONLY | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        return Made{[fd] { return ::write(fd, "new", 3) == 3; },
                    [&, side, fd] {
                        ::close(fd);
                        bool committed = false;
                        for (const auto& [path, held] :
                             platform::TakeCompanionFiles([&](const std::string& p) { return p == side; })) {
                            const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                            committed = platform::CommitMadeFile(folder, fs::path(path).filename().string(), held,
                                                                 "out.bin");
                            platform::LetGoMadeFile(path);
                            ::close(held);
                            ::close(folder);
                        }
                        return committed;
                    }};
    };
    const struct {
        const char* name;
        std::function<Made()> make;
        int earlier;       // the mode of a file under the name before, -1 for none
        bool metByItsName; // this process's opens of the name no file held meet the new file
    } cases[] = {
        {"whole file, none before", writerMade, -1, false},
        {"whole file over one of mode 0604", writerMade, 0604, false},
        {"CREATE_ALWAYS, none before", handleMade(CREATE_ALWAYS), -1, true},
        {"CREATE_ALWAYS over one of mode 0604", handleMade(CREATE_ALWAYS), 0604, false},
        {"CREATE_NEW", handleMade(CREATE_NEW), -1, true},
        {"OPEN_ALWAYS, none before", handleMade(OPEN_ALWAYS), -1, true},
        {"side file of a run", companionMade, -1, false},
    };
    const mode_t mask = ::umask(027);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(final);
        if (c.earlier >= 0) {
            std::ofstream(final) << "earlier";
            ASSERT_EQ(::chmod(final.c_str(), static_cast<mode_t>(c.earlier)), 0);
        }
        const Made made = c.make();
        ASSERT_TRUE(made.write());
        const std::string partial = MadeBeside(root_, {"out.bin"});
        ASSERT_FALSE(partial.empty());
        struct stat status {};
        ASSERT_EQ(::lstat(partial.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_TRUE(HeldByAnother(partial));
        // The name holds what it held until the commit.
        EXPECT_EQ(fs::exists(final) ? ReadText(final) : std::string("(none)"),
                  c.earlier >= 0 ? std::string("earlier") : std::string("(none)"));
        if (c.metByItsName) {
            const HANDLE reader = CreateFileW(platform::FromUtf8(final).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(reader, INVALID_HANDLE_VALUE);
            char bytes[8] = {};
            DWORD read = 0;
            EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &read, nullptr));
            EXPECT_EQ(std::string(bytes, read), "new");
            CloseHandle(reader);
        }
        ASSERT_TRUE(made.commit());
        EXPECT_EQ(ReadText(final), "new");
        ASSERT_EQ(::stat(final.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.earlier >= 0 ? static_cast<mode_t>(c.earlier) : 0640u);
        EXPECT_EQ(MadeBeside(root_, {"out.bin"}), "");
    }
    ::umask(mask);
}

// A file made with no name shows none in its folder while it is written: it is private (0600),
// held, and of no link. Its commit gives it its mode (the umask's, or that of the file it
// replaces) and only then a name: the final one where that holds no file, else its partial
// name on the way over the earlier file. A partial name another file took fails a commit that
// needs it and leaves both names as they were; a stop before the commit names nothing.
TEST_F(FileCalls, ANamelessFileTakesANameOnlyAtItsCommitWithItsMode)
{
    const std::string final = root_ + "/out.mxf";
    const std::string partial = tovaline_test::PartialName("out.mxf");
    const std::string victim = root_ + "/victim";
    const struct {
        const char* name;
        int earlier;      // the mode of a file under the final name before, -1 for none
        bool partialLaid; // a link to another file laid under the partial name
        bool stopped;     // the commit is stopped before it names the file
        bool commits;
    } cases[] = {
        {"none before", -1, false, false, true},
        {"over one of mode 0604", 0604, false, false, true},
        {"none before, the partial name taken", -1, true, false, true},
        {"over one, the partial name taken", 0604, true, false, false},
        {"stopped", 0604, false, true, false},
    };
    std::ofstream(victim) << "the victim";
    const mode_t mask = ::umask(027);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(final);
        fs::remove(root_ + "/" + partial);
        std::set<std::string> before{"victim"};
        if (c.earlier >= 0) {
            std::ofstream(final) << "earlier";
            ASSERT_EQ(::chmod(final.c_str(), static_cast<mode_t>(c.earlier)), 0);
            before.insert("out.mxf");
        }
        if (c.partialLaid) {
            fs::create_symlink(victim, root_ + "/" + partial);
            before.insert(partial);
        }
        const int folder = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const int fd = platform::MakeNamelessHeldFile(folder, O_RDWR, 0666);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, "new", 3), 3);
        struct stat made {};
        ASSERT_EQ(::fstat(fd, &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
        EXPECT_EQ(made.st_nlink, 0u);
        // Another open description of it is refused its lock: the maker holds it.
        const int other = ::open(platform::DescriptorPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
        ::close(other);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, before);
        const bool committed = platform::CommitNamelessFile(folder, partial, fd, "out.mxf", [&] { return !c.stopped; });
        const DWORD error = GetLastError();
        EXPECT_EQ(committed, c.commits);
        names.clear();
        for (const auto& entry : fs::directory_iterator(root_))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(ReadText(victim), "the victim");
        if (c.partialLaid) {
            EXPECT_EQ(fs::read_symlink(root_ + "/" + partial), victim);
        }
        if (!c.commits) {
            EXPECT_EQ(error, c.stopped ? static_cast<DWORD>(ERROR_CANCELLED) : static_cast<DWORD>(ERROR_FILE_EXISTS));
            EXPECT_EQ(names, before);
            EXPECT_EQ(ReadText(final), "earlier");
            ASSERT_EQ(::fstat(fd, &made), 0);
            EXPECT_EQ(made.st_nlink, 0u) << "the file took a name";
        } else {
            struct stat named {};
            ASSERT_EQ(::lstat(final.c_str(), &named), 0);
            EXPECT_EQ(named.st_ino, made.st_ino);
            EXPECT_EQ(named.st_nlink, 1u);
            EXPECT_EQ(named.st_mode & 07777, c.earlier >= 0 ? static_cast<mode_t>(c.earlier) : 0640u);
            EXPECT_EQ(ReadText(final), "new");
            before.insert("out.mxf");
            EXPECT_EQ(names, before);
        }
        ::close(fd);
        ::close(folder);
    }
    ::umask(mask);
}

// A file CreateFileW makes new is kept only when its handle is closed after writes that all
// went in: one whose write failed leaves the earlier file, or no file, under the name, and
// nothing beside it.
TEST_F(FileCalls, ANewFileWhoseWriteFailedNeverTakesItsName)
{
    const std::string final = root_ + "/out.bin";
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "none before");
        fs::remove(final);
        if (earlier)
            std::ofstream(final) << "earlier";
        const HANDLE h = CreateFileW(platform::FromUtf8(final).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        setenv("TOVALINE_FAIL_IO_UNDER", root_.c_str(), 1);
        setenv("TOVALINE_FAIL_IO_CALL", "write", 1);
        setenv("TOVALINE_FAIL_IO_AT", "2", 1);
        setenv("TOVALINE_FAIL_IO_ERRNO", std::to_string(ENOSPC).c_str(), 1);
        tovaline_fail_io_reset();
        DWORD written = 0;
        const BOOL first = WriteFile(h, "new", 3, &written, nullptr);
        const BOOL second = WriteFile(h, "more", 4, &written, nullptr);
        for (const char* name : {"TOVALINE_FAIL_IO_UNDER", "TOVALINE_FAIL_IO_CALL", "TOVALINE_FAIL_IO_AT",
                                 "TOVALINE_FAIL_IO_ERRNO"})
            unsetenv(name);
        tovaline_fail_io_reset();
        EXPECT_TRUE(first);
        EXPECT_FALSE(second);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(fs::exists(final) ? ReadText(final) : std::string("(none)"),
                  earlier ? std::string("earlier") : std::string("(none)"));
        EXPECT_EQ(MadeBeside(root_, {"out.bin"}), "");
    }
}

// A user who may only read the folder opens each file the moment its name appears and holds it
// shared: the writers of whole files, of CreateFileW's new files and of advisory locks go on
// as if no one watched, for each file they make is no one else's to open until it is held.
TEST_F(FileCalls, AReaderHoldingEachNewFileStopsNoWriter)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs the superuser";
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    tovaline_test::WatchingReader watcher(root_);
    ASSERT_TRUE(watcher.Started());
    const mode_t mask = ::umask(022);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::wstring whole = at("whole" + std::to_string(round) + ".bin");
        EXPECT_TRUE(platform::WriteWholeFile(whole, "bytes")) << std::strerror(errno);
        const HANDLE h = CreateFileW(at("handle" + std::to_string(round) + ".bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, "bytes", 5, &written, nullptr));
        EXPECT_TRUE(CloseHandle(h));
        const platform::FileAdvisoryLock lock(at("guarded" + std::to_string(round)), true);
        EXPECT_TRUE(lock.Held()) << lock.Error();
    }
    ::umask(mask);
    EXPECT_TRUE(watcher.Stop());
}

// The list of locks is believed only as the kernel's own: an empty file, /dev/null or a list
// of another /proc laid over /proc/locks (a bind mount, which any user may make in a user and
// mount namespace of their own) shows no lock, and a held lock is then never judged free.
TEST_F(FileCalls, AListLaidOverTheKernelsListOfLocksFreesNoLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over /proc/locks needs the superuser";
    const std::string empty = root_ + "/empty";
    const std::string otherProc = root_ + "/proc";
    ASSERT_TRUE(std::ofstream(empty).good());
    ASSERT_EQ(::mkdir(otherProc.c_str(), 0700), 0);
    const std::string locked = root_ + "/locked";
    for (const std::string& laid : {empty, std::string("/dev/null"), otherProc + "/locks"}) {
        SCOPED_TRACE(laid);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only system calls from here: the child of a process with threads. 77 is a skip.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(77);
            if (laid == otherProc + "/locks" && ::mount("proc", otherProc.c_str(), "proc", 0, nullptr) != 0)
                ::_exit(77);
            const int fd = ::open(locked.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(2);
            // The kernel's list shows the lock before anything is laid over it.
            if (platform::LockHoldingOf(fd, nullptr) != platform::LockHolding::Held)
                ::_exit(3);
            if (::mount(laid.c_str(), "/proc/locks", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
            ::_exit(platform::LockHoldingOf(fd, nullptr) == platform::LockHolding::Free ? 4 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "nothing could be mounted over /proc/locks";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the held lock was not seen, 4: it was judged free";
    }
}

// A lock is judged by the file it is on, its device's number with its own: a lock on a file of
// the same number on another file system says nothing of this one. Two file systems of the
// same kind, made afresh in a mount namespace of a child, number their first files alike.
TEST_F(FileCalls, ALockOnAFileOfTheSameNumberElsewhereHoldsNoOther)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting file systems needs the superuser";
    const std::string first = root_ + "/one";
    const std::string second = root_ + "/two";
    ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: the child of a process with threads. 77 is a skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", first.c_str(), "tmpfs", 0, "size=64k") != 0 ||
            ::mount("tmpfs", second.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        const int locked = ::open((first + "/f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const int other = ::open((second + "/f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct stat a {};
        struct stat b {};
        if (locked < 0 || other < 0 || ::fstat(locked, &a) != 0 || ::fstat(other, &b) != 0)
            ::_exit(2);
        if (a.st_ino != b.st_ino || a.st_dev == b.st_dev)
            ::_exit(77);
        if (::flock(locked, LOCK_EX) != 0)
            ::_exit(3);
        unsigned long holder = 0;
        if (platform::LockHoldingOf(locked, &holder) != platform::LockHolding::Held ||
            holder != static_cast<unsigned long>(::getpid()))
            ::_exit(4);
        ::_exit(platform::LockHoldingOf(other, nullptr) == platform::LockHolding::Free ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no two file systems of first files of one number could be made";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: the held lock was not seen, 5: the other file was taken for held";
}

// The fault maker's settings for the calls in one folder while it lives, all taken back after.
class CopyRoadFaults {
public:
    using Settings = std::vector<std::pair<const char*, std::string>>;
    CopyRoadFaults(const std::string& folder, const Settings& settings)
    {
        setenv("TOVALINE_FAIL_IO_UNDER", folder.c_str(), 1);
        for (const auto& [name, value] : settings)
            setenv(name, value.c_str(), 1);
        tovaline_fail_io_reset();
    }
    ~CopyRoadFaults()
    {
        for (const char* name : {"TOVALINE_FAIL_IO_UNDER", "TOVALINE_FAIL_IO_CALL", "TOVALINE_FAIL_IO_AT",
                                 "TOVALINE_FAIL_IO_ERRNO", "TOVALINE_FAIL_IO_SIGN", "TOVALINE_FAIL_IO_HOLD",
                                 "TOVALINE_FAIL_IO_HOLD_AT", "TOVALINE_FAIL_IO_RECORD", "TOVALINE_FAIL_IO_COPY_PIECE"})
            unsetenv(name);
        tovaline_fail_io_reset();
    }
    CopyRoadFaults(const CopyRoadFaults&) = delete;
    CopyRoadFaults& operator=(const CopyRoadFaults&) = delete;
};

// The bytes of the open file `fd` holds, read through it.
std::string CopyRoadBytesHeld(int fd)
{
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// The names the folder holds.
std::set<std::string> CopyRoadNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Opens the file at `path` to change it (a writer's OPEN_EXISTING) and adds `added` at its end.
HANDLE CopyRoadOpenAndAdd(const std::string& path, std::string_view added)
{
    const HANDLE h = platform::CreateFileToReplace(platform::FromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    LARGE_INTEGER none{};
    DWORD written = 0;
    EXPECT_TRUE(SetFilePointerEx(h, none, nullptr, FILE_END));
    EXPECT_TRUE(WriteFile(h, added.data(), static_cast<DWORD>(added.size()), &written, nullptr));
    EXPECT_EQ(written, added.size());
    return h;
}

// The copy of a file a writer changes is had a piece at a time by reads where the file system
// refuses the kernel's copy, at the first piece or after some (with an error, or by copying
// nothing before the file's end): the file committed is the earlier one byte for byte with the
// writer's additions after it, in the earlier file's mode, and the earlier file is never
// written. A copy that fails otherwise fails the open with its cause and leaves nothing.
TEST_F(FileCalls, ACopyToChangeIsReadAPieceAtATimeWhereTheKernelRefusesToCopy)
{
    const std::string folder = root_ + "/copies";
    const std::string final = folder + "/clip.wav";
    const std::string expected = root_ + "/expected.bin";
    const std::string sign = root_ + "/sign";
    fs::create_directory(folder);
    std::string bytes((3u << 20) + 13, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + i / 65521);
    const std::string added = "samples added at the end";
    std::ofstream(expected, std::ios::binary) << bytes << added;
    constexpr std::size_t kPiece = 700001; // three pieces and more of the file
    const struct {
        const char* name;
        int at;            // the copy call refused, 0 for none
        int code;          // its error, 0 for a copy of nothing
        std::size_t piece; // the most a copy call moves, 0 for all
        bool fails;
    } rows[] = {
        {"copied by the kernel", 0, 0, 0, false},
        {"copied by the kernel a piece at a time", 0, 0, kPiece, false},
        {"EXDEV at the first piece", 1, EXDEV, 0, false},
        {"ENOSYS at the first piece", 1, ENOSYS, 0, false},
        {"EOPNOTSUPP at the first piece", 1, EOPNOTSUPP, 0, false},
        {"EINVAL at the first piece", 1, EINVAL, 0, false},
        // A system-call filter of a container refuses the call so.
        {"EPERM at the first piece", 1, EPERM, 0, false},
        {"nothing copied at the first piece", 1, 0, 0, false},
        {"EXDEV after two pieces", 3, EXDEV, kPiece, false},
        {"nothing copied after two pieces", 3, 0, kPiece, false},
        {"EIO at the first piece", 1, EIO, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(final);
        fs::remove(sign);
        std::ofstream(final, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(final.c_str(), 0604), 0);
        struct stat earlier {};
        ASSERT_EQ(::lstat(final.c_str(), &earlier), 0);
        const int reader = ::open(final.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        HANDLE h = INVALID_HANDLE_VALUE;
        DWORD opened = ERROR_SUCCESS;
        bool closed = false;
        DWORD closing = ERROR_SUCCESS;
        {
            const CopyRoadFaults faults(folder, {{"TOVALINE_FAIL_IO_CALL", "copy"},
                                                 {"TOVALINE_FAIL_IO_AT", std::to_string(row.at)},
                                                 {"TOVALINE_FAIL_IO_ERRNO", std::to_string(row.code)},
                                                 {"TOVALINE_FAIL_IO_COPY_PIECE", std::to_string(row.piece)},
                                                 {"TOVALINE_FAIL_IO_SIGN", sign}});
            h = CopyRoadOpenAndAdd(final, added);
            opened = GetLastError();
            if (h != INVALID_HANDLE_VALUE) {
                closed = CloseHandle(h) != FALSE;
                closing = GetLastError();
            }
        }
        EXPECT_EQ(ReadText(sign).rfind("copy_file_range of ", 0) == 0, row.at > 0) << ReadText(sign);
        EXPECT_EQ(CopyRoadBytesHeld(reader) == bytes, true) << "the earlier file was written";
        ::close(reader);
        EXPECT_EQ(CopyRoadNames(folder), std::set<std::string>{"clip.wav"});
        struct stat now {};
        ASSERT_EQ(::lstat(final.c_str(), &now), 0);
        if (row.fails) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_STREQ(SystemMessageOf(HRESULT_FROM_WIN32(opened)), std::strerror(EIO));
            EXPECT_EQ(now.st_ino, earlier.st_ino);
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << opened;
        EXPECT_TRUE(closed) << closing;
        EXPECT_EQ(std::system(("cmp -s '" + final + "' '" + expected + "'").c_str()), 0)
            << "the file committed is not the earlier one with the additions";
        EXPECT_NE(now.st_ino, earlier.st_ino);
        EXPECT_EQ(now.st_mode & 07777, 0604u);
    }
}

// Runs `act` while another thread, standing for another user, waits for the fault maker's sign
// that a call is held, does `atHold` and lets the call go on.
void CopyRoadWhileAnotherActs(const std::string& sign, const std::function<void()>& act,
                              const std::function<void()>& atHold)
{
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!fs::exists(sign) && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!fs::exists(sign))
            return;
        atHold();
        fs::remove(sign);
    });
    act();
    done = true;
    other.join();
}

// A copy commits over its name only while the name holds the very file read. Another user's
// file laid under the name (the earlier file moved aside) after the open, or between the
// commit's last look and the exchange (seen after the exchange, and exchanged back), is never
// written, given a mode or an owner, or left under another name; the copy never takes its mode;
// the earlier file stays whole where the other put it, no copy is left, and the close fails as
// the name's loss.
TEST_F(FileCalls, ACopyReplacesOnlyTheFileReadWhateverIsLaidUnderItsName)
{
    const std::string folder = root_ + "/copies";
    const std::string final = folder + "/clip.wav";
    const std::string aside = folder + "/clip.aside";
    const std::string sign = root_ + "/sign";
    const std::string record = root_ + "/record";
    fs::create_directory(folder);
    const std::string bytes = "the earlier clip";
    const std::string theirs = "another user's file";
    // The uid a laid file is given where this test may give one: another user's.
    const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid();
    enum class When { AfterTheOpen, AtTheExchange };
    const struct {
        const char* name;
        When when;
    } rows[] = {{"laid after the open", When::AfterTheOpen}, {"laid at the exchange", When::AtTheExchange}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(final);
        fs::remove(aside);
        fs::remove(sign);
        fs::remove(record);
        std::ofstream(final, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(final.c_str(), 0604), 0);
        struct stat earlier {};
        ASSERT_EQ(::lstat(final.c_str(), &earlier), 0);
        int laid = -1;
        // The other user moves the earlier file aside and lays one of theirs, keeping a descriptor.
        const auto lay = [&] {
            std::filesystem::rename(final, aside);
            laid = ::open(final.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(laid, 0);
            ASSERT_EQ(::write(laid, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
            ASSERT_EQ(::fchmod(laid, 0666), 0);
            ASSERT_EQ(::fchown(laid, other, static_cast<gid_t>(-1)), 0);
        };
        bool closed = true;
        DWORD closing = ERROR_SUCCESS;
        bool lost = false;
        mode_t copyModeAtTheFlush = 0600;
        {
            // After the open the copy's flush is held, so that its mode then is seen; at the
            // exchange, the first call that names the final name.
            const CopyRoadFaults faults(folder,
                                        row.when == When::AfterTheOpen
                                            ? CopyRoadFaults::Settings{{"TOVALINE_FAIL_IO_CALL", "sync"},
                                                                       {"TOVALINE_FAIL_IO_AT", "1"},
                                                                       {"TOVALINE_FAIL_IO_HOLD", "1"},
                                                                       {"TOVALINE_FAIL_IO_SIGN", sign}}
                                            : CopyRoadFaults::Settings{{"TOVALINE_FAIL_IO_CALL", "none"},
                                                                       {"TOVALINE_FAIL_IO_HOLD_AT", final + "\n"},
                                                                       {"TOVALINE_FAIL_IO_SIGN", sign},
                                                                       {"TOVALINE_FAIL_IO_RECORD", record}});
            const HANDLE h = CopyRoadOpenAndAdd(final, " and its additions");
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
            if (row.when == When::AfterTheOpen)
                lay();
            CopyRoadWhileAnotherActs(
                sign,
                [&] {
                    closed = CloseHandle(h) != FALSE;
                    closing = GetLastError();
                    lost = platform::LastCommitLostItsFile();
                },
                [&] {
                    if (row.when == When::AtTheExchange) {
                        EXPECT_EQ(ReadText(sign), "hold " + final + "\n");
                        lay();
                    } else {
                        const std::string copy = MadeBeside(folder, {"clip.wav", "clip.aside"});
                        struct stat made {};
                        EXPECT_EQ(::lstat(copy.c_str(), &made), 0) << copy;
                        copyModeAtTheFlush = made.st_mode & 07777;
                    }
                });
        }
        EXPECT_FALSE(closed);
        EXPECT_EQ(closing, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_TRUE(lost);
        EXPECT_EQ(copyModeAtTheFlush, 0600u) << "the copy took the laid file's mode";
        ASSERT_GE(laid, 0);
        struct stat held {};
        struct stat named {};
        ASSERT_EQ(::fstat(laid, &held), 0);
        ASSERT_EQ(::lstat(final.c_str(), &named), 0);
        EXPECT_TRUE(held.st_dev == named.st_dev && held.st_ino == named.st_ino) << "the laid file left its name";
        EXPECT_EQ(held.st_nlink, 1u);
        EXPECT_EQ(held.st_mode & 07777, 0666u);
        EXPECT_EQ(held.st_uid, other);
        EXPECT_EQ(CopyRoadBytesHeld(laid), theirs);
        ::close(laid);
        ASSERT_EQ(::lstat(aside.c_str(), &named), 0);
        EXPECT_EQ(named.st_ino, earlier.st_ino);
        EXPECT_EQ(named.st_mode & 07777, 0604u);
        EXPECT_EQ(ReadText(aside), bytes);
        EXPECT_EQ(CopyRoadNames(folder), (std::set<std::string>{"clip.wav", "clip.aside"}));
        // At the exchange the laid file went under the copy's name and came straight back.
        if (row.when == When::AtTheExchange) {
            std::ifstream lines(record);
            int exchanges = 0;
            for (std::string line; std::getline(lines, line);)
                exchanges += line.rfind("rename ", 0) == 0 && line.size() > final.size() &&
                             line.compare(line.size() - final.size() - 1, std::string::npos, " " + final) == 0;
            EXPECT_EQ(exchanges, 2) << ReadText(record);
        }
    }
}

} // namespace
