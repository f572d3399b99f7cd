/*
 * Runs the console host on copies of a test plug-in in a temporary folder tree, then checks
 * attributes, interfaces and messages on a host built directly. The fixture's tests share one
 * static host: CreateInstance loads the plug-ins, GetInstance reaches the host or its interfaces,
 * and DeleteInstance unloads them. Whether a library is in the process is asked of the loader, and
 * how often it was registered is asked of a function the plug-in exports. References taken from
 * the host are released before it is deleted.
 */
#include <kestral/zmb_console_host.h>

#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>
#include <tovaline_testing/temp_folder.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// {5A1E0C33-7D21-4F0B-9C6E-2B8D4E6F7A01}, served by TestPlugin.zmb
DEFINE_ZMBUID(CLSID_TestComponent, 0x5A1E0C33, 0x7D21, 0x4F0B, 0x9C, 0x6E, 0x2B, 0x8D, 0x4E, 0x6F, 0x7A, 0x01);
// Used only as a source for copies. Each copy is a file of its own, so the loader keeps it as a
// separate library with its own registration count.
const fs::path kTestPlugin = fs::path(TOVALINE_BIN_DIR) / "test_plug-ins" / "TestPlugin.zmb";

// Asked of the loader itself: file names differ here only in letter case.
bool loaded(const fs::path& path)
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process; without it,
    // asking would load the file. A successful call still takes a reference, which must be closed
    // or the library would stay loaded after the host is deleted.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Returns -1 if the library is not loaded or lacks the export, so that neither is mistaken for a
// count of 0.
int registrations(const fs::path& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return -1;
    auto count = platform::ProcAs<int (*)()>(handle, "kestral_test_plugin_registrations");
    // The function lies inside the library, so it is called before the handle is closed.
    int result = count ? count() : -1;
    dlclose(handle);
    return result;
}

// A host made directly, without a plug-in host behind it.
class BareHost : public CKSZMBConsoleHost {
public:
    // No CreateInstance runs for such an object, so the host information is set here.
    BareHost() { SetCKSConsoleHostInfo(); }
};

class ConsoleHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("console_host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        // Subfolders that a test uses must be made here, because the copy in place() fails if its
        // parent folder is missing.
        fs::create_directories(m_folder / "plugins" / "sub" / "deeper");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
    }
    void TearDown() override
    {
        // The host goes before the folder that its plug-ins were loaded from. Some tests have
        // deleted it already, so this can be a second call.
        CKSZMBConsoleHost::DeleteInstance();
        fs::remove_all(m_folder);
    }

    fs::path plugins() const { return m_folder / "plugins"; }
    // Copies the plug-in into the tree and returns the full path. The copy throws if the target
    // exists, so a name can be placed only once in a test.
    fs::path place(const std::string& relative)
    {
        fs::path target = plugins() / relative;
        fs::copy_file(kTestPlugin, target);
        return target;
    }

    fs::path m_folder;
};

// Exclusions match the bare file name at any depth, with letter case: both copies named
// Excluded.zmb stay out, while excluded.zmb loads. The two spellings in one folder need a file
// system that tells case apart.
TEST_F(ConsoleHost, LoadsTheLibrariesOfTheTreeButNotTheExcludedNames)
{
    fs::path a = place("A.zmb");
    fs::path b = place("sub/B.zmb");
    fs::path lowercase = place("sub/excluded.zmb");
    fs::path excluded = place("sub/Excluded.zmb");
    fs::path deeper = place("sub/deeper/Excluded.zmb");
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the scan. The same holds for the next file.
    std::ofstream(plugins() / "readme.txt") << "notes\n";
    // An ELF shared-object header with nothing behind it: no library, and never handed to the loader.
    std::ofstream(plugins() / "broken.zmb", std::ios::binary) << std::string("\x7F"
                                                                             "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0",
                                                                             18)
                                                              << std::string(64, '\0');

    // The array below points into this string, so it must live until CreateInstance returns. Both
    // arrays end with a null pointer.
    std::string folder = plugins().string();
    char* folders[] = {folder.data(), nullptr};
    char excludedName[] = "Excluded.zmb";
    char* exclusions[] = {excludedName, nullptr};
    // The messages about files passed over are printed during creation, so capturing has to start
    // before it.
    testing::internal::CaptureStdout();
    ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, exclusions), ZMB_OK);
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(CKSZMBConsoleHost::CanCleanupZMBComponent());
    for (const fs::path& p : {a, b, lowercase}) {
        EXPECT_TRUE(loaded(p)) << p;
        // Named once to the plug-in host, which let it register.
        EXPECT_EQ(registrations(p), 1) << p;
    }
    EXPECT_FALSE(loaded(excluded));
    EXPECT_FALSE(loaded(deeper));
    EXPECT_NE(output.find("readme.txt is not a shared library; it is passed over"), std::string::npos) << output;
    EXPECT_NE(output.find("broken.zmb is not a shared library; it is passed over"), std::string::npos) << output;

    // Components are created through the plug-in host's factory.
    IZMBComponentFactory* factory = nullptr;
    ASSERT_EQ(CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, reinterpret_cast<void**>(&factory)), ZMB_OK);
    IZMBUnknown* component = nullptr;
    EXPECT_EQ(
        factory->CreateInstance(CLSID_TestComponent, nullptr, IID_IZMBUnknown, reinterpret_cast<void**>(&component)),
        ZMB_OK);
    ASSERT_NE(component, nullptr);
    // The component's code lies in a plug-in, so it is released before DeleteInstance unloads the
    // libraries.
    component->Release();
    factory->Release();

    CKSZMBConsoleHost::DeleteInstance();
    EXPECT_FALSE(CKSZMBConsoleHost::CanCleanupZMBComponent());
    EXPECT_EQ(CKSZMBConsoleHost::GetPluginHost(), nullptr);
    for (const fs::path& p : {a, b, lowercase})
        EXPECT_FALSE(loaded(p)) << p;
}

TEST_F(ConsoleHost, WithoutExclusionsTheFoldersGoToThePluginHost)
{
    fs::path a = place("A.zmb");
    fs::path excluded = place("sub/Excluded.zmb");
    std::string folder = plugins().string();
    char* folders[] = {folder.data(), nullptr};
    testing::internal::CaptureStdout();
    // With null exclusions, Excluded.zmb is a name like any other and is registered once too.
    ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, nullptr), ZMB_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(registrations(a), 1);
    EXPECT_EQ(registrations(excluded), 1);
    CKSZMBConsoleHost::DeleteInstance();
    EXPECT_FALSE(loaded(a));
}

TEST_F(ConsoleHost, ASecondCreationReplacesTheHost)
{
    fs::path a = place("A.zmb");
    std::string folder = plugins().string();
    char* folders[] = {folder.data(), nullptr};
    // An empty list, not a null one: an exclusion list is given, but it names nothing.
    char* none[] = {nullptr};
    ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
    CKSZMBConsoleHost* first = CKSZMBConsoleHost::GetInstance();
    ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
    // Only null is ruled out. The first host is gone and the new one may sit at the same address,
    // so comparing the two pointers would prove nothing.
    EXPECT_NE(CKSZMBConsoleHost::GetInstance(), nullptr);
    EXPECT_EQ(registrations(a), 1); // unloaded with the first host and loaded afresh
    (void)first;
}

TEST_F(ConsoleHost, TheRegistryCanOverrideTheDebugLevel)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorn Technology\\QVT Plug-Ins", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Stored before the host is created; GetDebugLevel must then report this value.
    DWORD level = 0x6;
    RegSetValueExW(key, L"QVT2DebugLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
    RegCloseKey(key);
    std::string folder = plugins().string();
    char* folders[] = {folder.data(), nullptr};
    ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, nullptr), ZMB_OK);
    EXPECT_EQ(CKSZMBConsoleHost::GetInstance()->GetDebugLevel(), 0x6u);
}

TEST(ConsoleHostAttributes, AreFixedAndTyped)
{
    BareHost host;
    _zmbUID type{};
    std::uint32_t size = 0;
    ASSERT_EQ(host.GetAttributeInfo(ZMB_ATTR_HOST_NAME, &type, &size), ZMB_OK);
    EXPECT_EQ(type, ZMB_TYPE_WSTRING);
    // Sizes are in bytes and include the terminator: eleven characters and a null make twelve
    // units of two bytes.
    EXPECT_EQ(size, 24u);
    char16_t name[12];
    // One byte short is refused, not cut off. The next call has room enough but names the wrong
    // type, which is an error of its own.
    EXPECT_EQ(host.CopyAttribute(ZMB_ATTR_HOST_NAME, ZMB_TYPE_WSTRING, name, 23), ZMB_E_BUFFERTOOSMALL);
    EXPECT_EQ(host.CopyAttribute(ZMB_ATTR_HOST_NAME, ZMB_TYPE_STRING, name, 24), ZMB_E_ATTRIBUTETYPE);
    ASSERT_EQ(host.CopyAttribute(ZMB_ATTR_HOST_NAME, ZMB_TYPE_WSTRING, name, 24), ZMB_OK);
    EXPECT_EQ(std::u16string(name), u"Vorn Bramel");

    char language[3];
    ASSERT_EQ(host.CopyAttribute(ZMB_ATTR_HOST_LANGUAGE, ZMB_TYPE_STRING, language, 3), ZMB_OK);
    EXPECT_STREQ(language, "en");
    ASSERT_EQ(host.GetAttributeInfo(ZMB_ATTR_HOST_SERIAL, &type, &size), ZMB_OK);
    EXPECT_EQ(size, 11u);
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    ASSERT_EQ(host.CopyAttribute(ZMB_ATTR_HOST_MAJOR_VERSION, ZMB_TYPE_UINT32, &major, 4), ZMB_OK);
    ASSERT_EQ(host.CopyAttribute(ZMB_ATTR_HOST_MINOR_VERSION, ZMB_TYPE_UINT32, &minor, 4), ZMB_OK);
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 5u);
    EXPECT_EQ(host.GetHostDescription().rfind(L"Vorn Technology, Vorn Bramel, ", 0), 0u);
    // The last six characters repeat the major and minor version checked above.
    EXPECT_EQ(host.GetHostDescription().substr(host.GetHostDescription().size() - 6), L", 10.5");

    EXPECT_EQ(host.GetAttributeInfo(CLSID_TestComponent, &type, &size), ZMB_E_UNKNOWNATTRIBUTE);
    EXPECT_EQ(host.GetAttributeInfo(ZMB_ATTR_HOST_NAME, nullptr, &size), ZMB_E_POINTER);
    EXPECT_EQ(host.CopyAttribute(ZMB_ATTR_HOST_NAME, ZMB_TYPE_WSTRING, nullptr, 24), ZMB_E_POINTER);
    EXPECT_EQ(host.DefineAttribute(ZMB_ATTR_HOST_NAME, ZMB_TYPE_WSTRING, u"x", 4), ZMB_E_ACCESSDENIED);
}

TEST(ConsoleHostInterfaces, AnswersItsTwoFacesAndNothingElseWithoutAPluginHost)
{
    BareHost host;
    // Starts non-null, so the check below proves that a failed query clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.QueryInterface(CLSID_TestComponent, &out), ZMB_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A null output gives ZMB_E_INVALIDARG here, whereas the attribute calls answer ZMB_E_POINTER.
    EXPECT_EQ(host.QueryInterface(IID_IZMBConsole, nullptr), ZMB_E_INVALIDARG);
    ASSERT_EQ(host.QueryInterface(IID_IZMBConsole, &out), ZMB_OK);
    EXPECT_EQ(out, static_cast<IZMBConsole*>(&host));
    static_cast<IZMBConsole*>(out)->Release();
    ASSERT_EQ(host.QueryInterface(ZMBToGUID(IID_IZMBDefinition), &out), ZMB_OK);
    EXPECT_EQ(out, static_cast<IZMBDefinition*>(&host));
    // Gives back the reference taken by the second successful query.
    host.Release();
}

TEST(ConsoleHostMessages, PrintWhenTheLevelSharesABitWithTheDebugLevel)
{
    BareHost host;
    testing::internal::CaptureStdout();
    // Level 0 is reported as invalid, yet the text is still printed after the notice.
    host.WriteMessage(0, "hello\n");
    host.SetDebugLevel(0x4);
    // 2 & 4 is 0, so this stays hidden; the next message has 4 & 4, which is not 0, and is shown.
    host.WriteMessage(2, "hidden\n");
    host.WriteFormattedMessage(4, "shown %d\n", 7);
    host.WriteMessage(4, L"wide text prints nothing\n");
    host.WriteFormattedMessage(4, L"nor does %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Debug level 0 is invalid\nhello\nshown 7\n");
}

TEST_F(ConsoleHost, TheComponentFactoryAsAComUnknown)
{
    fs::path a = place("A.zmb");
    std::string folder = plugins().string();
    char* folders[] = {folder.data(), nullptr};
    ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, nullptr), ZMB_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(GetZMBConsoleHostInstance(&unknown), S_OK);
    ASSERT_NE(unknown, nullptr);
    IZMBComponentFactory* factory = nullptr;
    EXPECT_EQ(unknown->QueryInterface(ZMBToGUID(IID_IZMBComponentFactory), reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    // Both references are given back before TearDown deletes the host.
    factory->Release();
    unknown->Release();
    EXPECT_EQ(GetZMBConsoleHostInstance(nullptr), E_POINTER);
}

} // namespace
