// Support shared by corbel's tests: temporary folders, environment changes
// for one scope, and the process-wide folders every test runs under.
#pragma once

#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corbel_test {

// A fresh folder below /tmp, removed with everything in it at scope exit.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& native() const { return m_native; }
    // The system (backslash) form of the folder or of a path below it.
    std::wstring path(const std::string& relative = {}) const;

private:
    std::string m_native;
};

// Sets (or with null, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The folder that stands for PUBLIC (shared data) in this test program, and
// the one that stands for LOCALAPPDATA (per-user data); both are set before
// any test runs.
const std::string& PublicFolder();
const std::string& LocalAppDataFolder();
// "Vorn\KQ_v<major>.<minor>" of the installation a new helper sees now (0.0
// when none is registered; the record is read once per process).
std::wstring VersionSubPath();
// The same sub-path as the process-wide helper took it when it first needed
// it (earlier tests of this process may have registered an installation since).
std::wstring ProcessVersionSubPath();
// The shared data root and the system root of the process-wide helper, in system form.
std::wstring ExpectedCommonRoot();
std::wstring ExpectedSystemRoot();

// The lines of a server log file (UTF-16LE after a byte-order mark); fails
// the test when the encoding is wrong.
std::vector<std::wstring> ReadLogLines(const std::wstring& path);
std::wstring ServerLogPath();
// Removes the server log and its backups.
void RemoveServerLogs();

bool Exists(const std::wstring& path);

// Tests that run in server mode with no server log at start and none left after.
class ServerModeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace corbel_test
