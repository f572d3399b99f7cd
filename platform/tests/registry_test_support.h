// Support for the registry tests: a fresh database per test, handles closed
// on scope exit, and writer processes (this test program run again).
#pragma once

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace registry_test {

// Closes its key when it goes out of scope.
class Key {
public:
    Key() = default;
    ~Key() { reset(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY get() const { return key_; }
    PHKEY put()
    {
        reset();
        return &key_;
    }
    void reset()
    {
        if (key_)
            RegCloseKey(key_);
        key_ = nullptr;
    }
    // Gives the handle up without closing it.
    HKEY release()
    {
        HKEY k = key_;
        key_ = nullptr;
        return k;
    }

private:
    HKEY key_ = nullptr;
};

// Every test gets its own database file in a temporary folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates (or opens) `path` under HKEY_CURRENT_USER with full access.
    void create(Key& key, const wchar_t* path);

    std::string folder_;
    std::string database_;
};

// The bytes of a wchar_t array, embedded terminators included.
std::vector<BYTE> wide(std::wstring_view text);
template <typename T> std::vector<BYTE> bytesOf(T value)
{
    std::vector<BYTE> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// The data of value number `index` written by the killed writer.
std::vector<BYTE> killedWriterData(DWORD index);
constexpr const wchar_t* kKilledWriterKey = L"Software\\TovalineTest\\Killed";
constexpr const wchar_t* kWritersKey = L"Software\\TovalineTest\\Writers";

// Runs this test program again as a writer on `database`. Roles:
//   "writer <name> <count> <startFd>": waits until `startFd` reaches end of
//     file, then creates kWritersKey\<name>\k<i> with REG_DWORD "n" = i and
//     sets "<name><i>" = i in kWritersKey, for i below count;
//   "killed <reportFd>": writes killedWriterData(i) as "v<i>" and then "last" =
//     i in kKilledWriterKey, i = 0, 1, ... forever, and reports each i (4 bytes)
//     on `reportFd` once both are committed.
// `keepFds` are left open in the child; every other descriptor is closed.
pid_t spawnWriter(const std::string& database, const std::string& role, const std::vector<int>& keepFds);
// Exit status of the child, or 128 + the signal that ended it; -1 when it did
// not end within a minute (it is then killed).
int waitChild(pid_t pid);

} // namespace registry_test
