/*
 * Loads the test libraries from the build's output folder and reads the version texts embedded in
 * them. The lookups must answer for the given module alone, not for libraries it links.
 */
#include <platform/module.h>
#include <platform/text.h>
#include <platform/version.h>

#include <gtest/gtest.h>

namespace {

std::wstring binPath(const wchar_t* file)
{
    return platform::FromUtf8(TOVALINE_BIN_DIR) + L"/" + file;
}

// Keeps the library loaded for the length of a test and unloads it at scope exit. A failed load
// leaves null, which the tests must check before using the module.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const wchar_t* file) : m_module(LoadLibraryW(binPath(file).c_str())) {}
    ~LoadedLibrary()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    HMODULE get() const { return m_module; }

private:
    HMODULE m_module;
};

TEST(VersionBlock, ReadsTheLibrarysOwnTexts)
{
    LoadedLibrary lib(L"libplatform_test_versioned.so");
    ASSERT_NE(lib.get(), nullptr) << platform::LastLoadError();
    EXPECT_TRUE(platform::HasVersionBlock(lib.get()));
    std::wstring value;
    EXPECT_TRUE(platform::VersionString(lib.get(), L"ProductName", value));
    EXPECT_EQ(value, L"Test Product");
    // The key is looked up without regard to case.
    EXPECT_TRUE(platform::VersionString(lib.get(), L"dllpathenvvar", value));
    EXPECT_EQ(value, L"TESTPATH");
    // A marker value, to show that a failed lookup leaves the caller's string alone.
    value = L"untouched";
    EXPECT_FALSE(platform::VersionString(lib.get(), L"UsedBy", value));
    EXPECT_EQ(value, L"untouched");
}

TEST(VersionBlock, ABlockOfALinkedLibraryDoesNotCount)
{
    // The server links the versioned library, so a plain symbol search from it would find that block.
    LoadedLibrary server(L"libplatform_test_server.so");
    ASSERT_NE(server.get(), nullptr) << platform::LastLoadError();
    EXPECT_FALSE(platform::HasVersionBlock(server.get()));
    std::wstring value;
    EXPECT_FALSE(platform::VersionString(server.get(), L"ProductName", value));

    LoadedLibrary plain(L"libplatform_test_plugin.so");
    ASSERT_NE(plain.get(), nullptr);
    EXPECT_FALSE(platform::HasVersionBlock(plain.get()));
    // A null module has no block either.
    EXPECT_FALSE(platform::HasVersionBlock(nullptr));
}

} // namespace
