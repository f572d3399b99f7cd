/*
 * Gives the test program private folders and a private registry, and supplies helpers that work
 * out the paths and log contents the tests expect. One function-local static owns the program's
 * folders; it sets the environment variables and the registry path that the library code reads
 * later. Path helpers start from those folders and add the version sub-path. The server-mode
 * fixture uses the log helpers to clear logs before and after each test.
 */
#include "corbel_test_support.h"

#include <corbel/os_access_helper.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <platform/com.h>
#include <platform/registry.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace corbel_test {

namespace {

// Every test of this program sees the same shared and per-user folders and
// its own registry, set up before the first test (and before corbel computes
// any folder) and removed when the program ends.
struct ProgramFolders {
    ProgramFolders()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/corbel_tests_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        root = tmpl;
        publicFolder = root + "/public";
        localFolder = root + "/local";
        fs::create_directories(publicFolder);
        fs::create_directories(localFolder);
        setenv("PUBLIC", publicFolder.c_str(), 1);
        setenv("LOCALAPPDATA", localFolder.c_str(), 1);
        platform::SetRegistryPath(platform::FromUtf8(root + "/registry.db"));
    }
    ~ProgramFolders()
    {
        std::error_code ec;
        // The overload with an error code reports a failed removal without throwing, which matters
        // inside a destructor.
        fs::remove_all(root, ec);
    }
    std::string root, publicFolder, localFolder;
};

// A function-local static is built on first call, so it is ready even if another source file's
// static initialiser asks for a folder first.
ProgramFolders& programFolders()
{
    static ProgramFolders folders;
    return folders;
}

// Initialising this constant calls programFolders(), so the setup does not wait for a test to ask
// for a path.
const bool g_ready = (programFolders(), true);

} // namespace

// A constructor cannot use ASSERT, so a failure is recorded and the path stays empty. The
// destructor checks for that before it removes anything.
TempFolder::TempFolder()
{
    char tmpl[] = "/tmp/corbel_test_XXXXXX";
    if (mkdtemp(tmpl))
        m_native = tmpl;
    EXPECT_FALSE(m_native.empty());
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    if (!m_native.empty())
        fs::remove_all(m_native, ec);
}

std::wstring TempFolder::path(const std::string& relative) const
{
    return platform::FromNativePath(relative.empty() ? m_native : m_native + "/" + relative);
}

// The old value is copied before the change because setenv may invalidate what getenv returned. An
// empty m_old means the variable was not set, which differs from being set to an empty string, and
// the destructor then unsets it.
ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    if (const char* old = std::getenv(name))
        m_old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
}

ScopedEnv::~ScopedEnv() { m_old ? setenv(m_name.c_str(), m_old->c_str(), 1) : unsetenv(m_name.c_str()); }

const std::string& PublicFolder() { return programFolders().publicFolder; }
const std::string& LocalAppDataFolder() { return programFolders().localFolder; }

std::wstring VersionSubPath()
{
    wchar_t version[260] = {};
    int major = 0, minor = 0;
    // Only the first two numbers are taken: "2.5.1" gives 2 and 5. If the query fails, both stay
    // 0.
    if (SUCCEEDED(KQGetCoexistenceInfo(nullptr, nullptr, version, nullptr, nullptr, nullptr, 260)))
        std::swscanf(version, L"%d.%d", &major, &minor);
    return L"Vorn/KQ_v" + std::to_wstring(major) + L"." + std::to_wstring(minor);
}

// Takes the helper's shared path and cuts off the PUBLIC folder and its separator, leaving the
// version part. If the helper is missing or its path lies elsewhere, there is no prefix to cut;
// the test is marked as failed and the current version is returned so that callers still get a
// path.
std::wstring ProcessVersionSubPath()
{
    COSAccessHelper* helper = nullptr;
    KQGetOSAccessHelper(&helper);
    std::wstring common;
    const std::wstring shared = platform::FromNativePath(PublicFolder()) + L"/";
    if (!helper || helper->GetCommonDataPath(common) != S_OK || !common.starts_with(shared)) {
        ADD_FAILURE() << "the process-wide helper has no shared folder below PUBLIC";
        return VersionSubPath();
    }
    return common.substr(shared.size());
}

std::wstring ExpectedCommonRoot()
{
    return platform::FromNativePath(PublicFolder()) + L"/" + ProcessVersionSubPath();
}

std::wstring ExpectedSystemRoot()
{
    return ExpectedCommonRoot() + L"/KQSystem";
}

std::vector<std::wstring> ReadLogLines(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    EXPECT_TRUE(platform::ToNativePath(path, native, error));
    std::ifstream in(native, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> lines;
    // A missing or empty file gives no lines and is not an error, so tests can also use this to
    // show that nothing was logged.
    if (bytes.empty())
        return lines;
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    EXPECT_EQ(bytes.size() % 2, 0u) << "odd byte count in a UTF-16 file";
    const std::wstring text =
        platform::FromUtf16LE(reinterpret_cast<const BYTE*>(bytes.data()) + 2, bytes.size() - 2);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        EXPECT_NE(end, std::wstring::npos) << "a line without its CR LF";
        // Without this break, npos + 2 would wrap round to 1 and the scan would start again near
        // the beginning. The unfinished line is not returned.
        if (end == std::wstring::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::wstring ServerLogPath()
{
    BSTR name = nullptr;
    EXPECT_EQ(KQServerGetLogFilename(&name), S_OK);
    std::wstring path = name ? name : L"";
    // The text was copied above, so the BSTR can be freed; SysFreeString accepts null.
    SysFreeString(name);
    return path;
}

void RemoveServerLogs()
{
    // The installation made the system folder; the server log goes there.
    std::string root;
    DWORD error = 0;
    if (platform::ToNativePath(ExpectedSystemRoot(), root, error))
        fs::create_directories(root);
    const std::wstring log = ServerLogPath();
    // Cuts a dot and three-letter extension, so server.log leads to server.bak1 and server.bak2.
    // Results of the deletions are ignored because the files need not exist.
    const std::wstring base = log.substr(0, log.size() - 4);
    for (const std::wstring& p : {log, base + L".bak1", base + L".bak2"})
        DeleteFileW(p.c_str());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void ServerModeTest::SetUp()
{
    KQSetRunningMode(KQRUNMODE_SERVER);
    RemoveServerLogs();
}

void ServerModeTest::TearDown()
{
    // The logs are removed while server mode is still on, as in SetUp. The mode then becomes
    // interactive, whatever it was before the test.
    RemoveServerLogs();
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

} // namespace corbel_test
