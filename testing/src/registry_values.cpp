// The registry values of the tests, compiled once for every test program that writes them.
#include <tovaline_testing/registry_values.h>

namespace tovaline_test {

// Writes a string value under a key, creating the key if it is absent, and copies a registry
// database with its side files.
void SetRegistryString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "ab" counts three characters.
    ASSERT_EQ(RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

bool CopyRegistryDatabase(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(from, error))
        return false;
    for (const char* part : {"", "-wal", "-shm"}) {
        const std::filesystem::path source = from.string() + part;
        // A side file that does not exist is skipped, but one that fails to copy ends the call,
        // leaving the parts already copied in place.
        if (std::filesystem::exists(source, error) && !std::filesystem::copy_file(source, to.string() + part, error))
            return false;
    }
    return true;
}

} // namespace tovaline_test
