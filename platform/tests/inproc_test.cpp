/*
 * Checks how a class id leads through the registry to a shared library and its class factory, and
 * how files that are no usable library are told apart before loading. The activation tests write a
 * server path under the class's key in a registry of their own, then ask for the factory and
 * compare the result code. The library tests build damaged files from a real one and compare the
 * fault reported for the file with the error the loader leaves.
 */
#include <platform/env.h>
#include <platform/inproc.h>
#include <platform/library_file.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>
#include <tovaline_testing/temp_folder.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// {6F1D2C70-6B1B-4C3E-9A53-0A4C1E0B7A01}, served by libplatform_test_server.so
DEFINE_GUID(CLSID_TestServerClass, 0x6F1D2C70, 0x6B1B, 0x4C3E, 0x9A, 0x53, 0x0A, 0x4C, 0x1E, 0x0B, 0x7A, 0x01);
// {6F1D2C70-6B1B-4C3E-9A53-0A4C1E0B7A02}, registered under another server for each case
DEFINE_GUID(CLSID_OtherClass, 0x6F1D2C70, 0x6B1B, 0x4C3E, 0x9A, 0x53, 0x0A, 0x4C, 0x1E, 0x0B, 0x7A, 0x02);

const std::wstring kBin = platform::FromUtf8(TOVALINE_BIN_DIR);

class InprocActivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder carries the name of the running test, so two tests of this fixture do not
        // share files.
        m_folder = tovaline_test::MakeTempFolder("inproc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Registrations go to a database inside the temporary folder, so they vanish with it and
        // do not reach another test.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        // A null value removes the variable, so a folder set by an earlier test cannot decide
        // where a bare name is found.
        SetEnvironmentVariableW(L"BRAMELPATH", nullptr);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes the server as the unnamed default value of the class's InprocServer32 key, replacing
    // one written before. The assertions leave only this method when they fail, and the calling
    // test goes on.
    void registerServer(REFCLSID clsid, const std::wstring& server, DWORD type)
    {
        std::wstring key = L"CLSID\\" + platform::GuidToString(clsid) + L"\\InprocServer32";
        HKEY handle = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
        // The size is in bytes and counts the terminator, as registry strings require.
        ASSERT_EQ(RegSetValueExW(handle, nullptr, 0, type, reinterpret_cast<const BYTE*>(server.c_str()),
                                 static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    fs::path m_folder;
};

TEST_F(InprocActivation, FindsTheServerByFullPathExpandedVariableOrBareName)
{
    // All four cases must resolve to the same file. The last two differ only in whether the
    // variable is set: without it, the bare name is looked up beside the program.
    struct Case {
        const char* what;
        std::wstring server;
        DWORD type;
        const wchar_t* bramelPath;
    } cases[] = {
        {"full path", kBin + L"/libplatform_test_server.so", REG_SZ, nullptr},
        {"expandable", L"%BRAMELPATH%/libplatform_test_server.so", REG_EXPAND_SZ, kBin.c_str()},
        {"bare name in the family folder", L"libplatform_test_server.so", REG_SZ, kBin.c_str()},
        {"bare name beside the program", L"libplatform_test_server.so", REG_SZ, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetEnvironmentVariableW(L"BRAMELPATH", c.bramelPath);
        registerServer(CLSID_TestServerClass, c.server, c.type);
        EXPECT_EQ(platform::InprocServerPath(CLSID_TestServerClass), kBin + L"/libplatform_test_server.so");
        IClassFactory* factory = nullptr;
        EXPECT_EQ(CoGetClassObject(CLSID_TestServerClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        EXPECT_NE(factory, nullptr);
        // A failed EXPECT does not end the test, so the pointer is checked before it is released.
        if (factory)
            factory->Release();
    }
    // The library was loaded once for all four activations and stays loaded.
    HMODULE server = GetModuleHandleW(L"libplatform_test_server.so");
    ASSERT_NE(server, nullptr);
    // The server counts requests for its factory. Four cases give 4, which also shows that asking
    // for the path alone makes no request and that the library was not loaded afresh, with a new
    // count, in between.
    EXPECT_EQ(platform::ProcAs<int (*)()>(server, "platform_test_server_requests")(), 4);
}

TEST_F(InprocActivation, FailuresAreReportedAndLeaveTheOutputNull)
{
    // The output starts as something other than null, so the null found afterwards must have been
    // written by the failing call.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr),
              E_INVALIDARG);

    // A registered class whose file is absent gives a different error from a class that was never
    // registered.
    registerServer(CLSID_OtherClass, (m_folder / "libmissing.so").wstring(), REG_SZ);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

    // This file is a sound shared library but no class server, so the error blames the library and
    // not the search for it.
    registerServer(CLSID_OtherClass, kBin + L"/libplatform_test_plugin.so", REG_SZ);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              CO_E_ERRORINDLL);

    // A server that does not serve the class answers for itself.
    registerServer(CLSID_OtherClass, kBin + L"/libplatform_test_server.so", REG_SZ);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

// A file that is no whole library is named by what it is before the loader maps
// it: one cut short would fault the process in the loader. The loader refuses
// each with the same words.
TEST(LibraryFile, TellsSharedLibrariesFromOtherFiles)
{
    const fs::path library = TOVALINE_BIN_DIR "/libplatform_test_plugin.so";
    EXPECT_TRUE(platform::IsSharedLibraryFile(library.string()));
    EXPECT_EQ(platform::SharedLibraryFault(library.string()), "");
    const fs::path folder = tovaline_test::MakeTempFolder("library_file");
    std::ifstream whole(library, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // The cuts below keep 40 and 1024 bytes, so the library must be longer than that for them to
    // remove anything.
    ASSERT_GT(bytes.size(), 4096u);
    const struct {
        const char* name;
        // A std::function lets plain lambdas and those that capture the bytes or the folder stand
        // in one table.
        std::function<void(const fs::path&)> make;
        // Only the start is compared, because the segment message ends in numbers that depend on
        // how the library was built. An empty text means no fault is expected.
        std::string fault; // its start
    } cases[] = {
        {"text", [](const fs::path& p) { std::ofstream(p) << "not a library\n"; }, "is not a shared library"},
        {"too short for a header",
         [](const fs::path& p) {
             // The literal is split because E is a hexadecimal digit and would otherwise be read
             // as part of the \x7F escape.
             std::ofstream(p, std::ios::binary) << "\x7F"
                                                   "ELF";
         },
         "is not a shared library"},
        {"cut in its header", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes.substr(0, 40); },
         "is cut: it holds 40 bytes, less than its 64-byte header"},
        {"cut in its segments", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes.substr(0, 1024); },
         "is cut: it holds 1024 bytes, and its segments reach byte "},
        {"cut by one byte",
         [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes.substr(0, bytes.size() - 1); }, ""},
        {"empty", [](const fs::path& p) { std::ofstream{p}; }, "is empty"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder"},
        {"a link to nothing", [&](const fs::path& p) { fs::create_symlink(folder / "gone.so", p); },
         "is a link to nothing"},
        {"missing", [](const fs::path&) {}, "cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / (std::string(c.name) + ".so");
        c.make(file);
        const std::string fault = platform::SharedLibraryFault(file.string());
        if (c.fault.empty()) {
            // Section headers past the last segment are never mapped.
            EXPECT_EQ(fault, "");
            continue;
        }
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
        EXPECT_FALSE(platform::IsSharedLibraryFile(file.string()));
        EXPECT_EQ(LoadLibraryW(platform::FromUtf8(file.string()).c_str()), nullptr);
        // The load error is the path, a space and the fault, such as "x.so is empty". For a
        // missing file it is the path, a colon and the system's own words, without "cannot be
        // read".
        EXPECT_EQ(platform::LastLoadError(),
                  file.string() + (std::string(c.name) == "missing" ? ": " : " ") +
                      (std::string(c.name) == "missing" ? "No such file or directory" : fault));
    }
    fs::remove_all(folder);
}

} // namespace
