// Without a user interface message boxes become lines of the server log,
// which lives under the shared data folder: a suite gives itself a shared
// folder of its own and reads what the user was told from the log.
#pragma once

#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>

#include <platform/file.h>
#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ovt_test {

// A new shared data folder named after `name`, with its system root; the
// caller removes it.
inline std::filesystem::path UseOwnSharedFolder(const char* name)
{
    std::filesystem::path shared = tovaline_test::MakeTempFolder(name);
    setenv("PUBLIC", shared.c_str(), 1);
    wchar_t root[MAX_PATH];
    if (SUCCEEDED(KQIOGetSystemRoot(root, MAX_PATH)))
        std::filesystem::create_directories(platform::ToUtf8(platform::PosixPathOf(root)));
    return shared;
}

// The server log's text (UTF-16 after its byte-order mark); empty without one.
inline std::wstring ServerLogText()
{
    BSTR name = nullptr;
    if (FAILED(KQServerGetLogFilename(&name)))
        return {};
    std::ifstream in(platform::ToUtf8(platform::PosixPathOf(name)), std::ios::binary);
    SysFreeString(name);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() < 2 ? std::wstring()
                            : platform::FromUtf16LE(reinterpret_cast<const BYTE*>(bytes.data()) + 2, bytes.size() - 2);
}

} // namespace ovt_test
