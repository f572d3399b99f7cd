/*
 * Registers SPDL files and GPI types in the registry and has SPDL files compiled through a COM
 * class that a test module provides. The fixture loads that module itself to reach the record
 * where each compile request is noted, while the registry entry from RegisterCompiler lets class
 * creation find the same module. A compile test thus registers the compiler, puts a file on disk,
 * calls KQGpiCompileSPDL and reads from m_record what arrived. SetUp clears the record, and a test
 * that makes several requests clears it again between them.
 */
#include "corbel_test_support.h"
#include "modules/test_servers.h"
#include "test_support.h"

#include <corbel/os_access_helper.h>
#include <corbel/spdl.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/module.h>
#include <platform/text.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace spdl_test {

using corbel_test::GetString;
using corbel_test::KeyExists;

constexpr GUID kSet = {0x5D11A001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kTypeClass = {0x5D11A002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class Spdl : public corbel_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        WriteInstallRecord();
        m_compiler = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_servers.so").c_str());
        ASSERT_NE(m_compiler, nullptr);
        auto record = platform::ProcAs<PFN_SpdlCompilerRecord>(m_compiler, "SpdlCompilerRecord");
        ASSERT_NE(record, nullptr);
        // The module owns the record. The fixture only borrows the pointer and never frees it.
        m_record = record();
        *m_record = RecordedSpdlRequest{};
    }
    void TearDown() override
    {
        // Gives back the load from SetUp. Nothing may read m_record after this.
        FreeLibrary(m_compiler);
        RegistryTest::TearDown();
    }
    // Puts the module's path in the default value of the class's InprocServer32 key, where COM
    // looks for an in-process server. Loading the module in SetUp does not register it, so a test
    // that expects a compile must call this first.
    void RegisterCompiler()
    {
        corbel_test::SetString(HKEY_CLASSES_ROOT,
                               L"CLSID\\" + platform::GuidToString(CLSID_KQSPDLCompiler) + L"\\InprocServer32", nullptr,
                               platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_servers.so"));
    }
    // Binary mode keeps marks and zero bytes as given, and an existing file of the same name is
    // replaced, so cases can share one name. The stream closes on return, so the bytes are written
    // out before the caller has the file opened.
    std::wstring WriteFile(const char* name, const std::vector<unsigned char>& bytes)
    {
        const auto path = m_folder / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return platform::FromUtf8(path.string());
    }

    HMODULE m_compiler = nullptr;
    RecordedSpdlRequest* m_record = nullptr;
};

TEST_F(Spdl, EntriesGoUnderCorbelsKeyAndNameTheFileInTheSpdlFolder)
{
    ASSERT_EQ(KQGpiRegisterPSetSPDL(kSet, nullptr, L"Audio Set", L"audio.spdl"), S_OK);
    wchar_t key[1024];
    ASSERT_EQ(KQConstructBramelRegKey(L"SPDL", key, 1024), S_OK);
    // One key per set, named by its GUID: the default value holds the file name and "Name" the
    // readable name.
    const std::wstring entry = std::wstring(key) + L"\\" + platform::GuidToString(kSet);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, entry, nullptr), L"audio.spdl");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, entry, L"Name"), L"Audio Set");

    BSTR path = nullptr;
    // The entry holds just "audio.spdl"; the lookup puts the SPDL folder in front. The caller owns
    // the returned BSTR.
    ASSERT_EQ(KQGpiGetSPDLPathFromPSet(kSet, &path), S_OK);
    COSAccessHelper* helper = nullptr;
    ASSERT_EQ(KQGetOSAccessHelper(&helper), S_OK);
    std::wstring folder;
    ASSERT_EQ(helper->GetSPDLPath(folder), S_OK);
    EXPECT_EQ(std::wstring(path), folder + L"\\audio.spdl");
    SysFreeString(path);

    ASSERT_EQ(KQGpiUnregisterPSetSPDL(kSet), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_EQ(KQGpiGetSPDLPathFromPSet(kSet, &path), E_FAIL);
    EXPECT_EQ(KQGpiGetSPDLPathFromPSet(kSet, nullptr), E_POINTER);
    EXPECT_EQ(KQGpiRegisterPSetSPDL(GUID_NULL, nullptr, L"x", L"x.spdl"), E_INVALIDARG);
    EXPECT_EQ(KQGpiRegisterPSetSPDL(kSet, nullptr, L"x", nullptr), E_INVALIDARG);

    // Types are keyed by their name, not by GUID as sets are; the class goes into a "CLSID" value.
    ASSERT_EQ(KQGpiRegisterType(L"Gain", kTypeClass, L"Audio gain"), S_OK);
    ASSERT_EQ(KQConstructBramelRegKey(L"GPI\\Types\\Gain", key, 1024), S_OK);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, nullptr), L"Gain");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"Description"), L"Audio gain");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"CLSID"), platform::GuidToString(kTypeClass));
    ASSERT_EQ(KQGpiUnregisterType(L"Gain"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_EQ(KQGpiRegisterType(nullptr, kTypeClass, nullptr), E_INVALIDARG);
}

TEST_F(Spdl, WithoutACompilerCompilingFailsWithItsCreation)
{
    // The file exists, so the failure can only come from creating the compiler, and the record
    // shows that no request was made.
    const std::wstring file = WriteFile("plain.spdl", {'a'});
    EXPECT_EQ(KQGpiCompileSPDL(kSet, file.c_str()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(m_record->calls, 0);
}

// One file and the request expected from it. The size need not be the length of the text: the
// first case has 8 bytes on disk, less 2 for the mark gives 6, while its UTF-8 text has 4 bytes.
// twoZeros is expected just where the bytes are passed on unconverted.
struct CompileCase {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string text;
    DWORD size;
    bool twoZeros;
};

TEST_F(Spdl, TheCompilerReceivesTheFileAsEightBitText)
{
    RegisterCompiler();
    const CompileCase cases[] = {
        // UTF-16 with its mark: converted, the size counting the UTF-16 bytes after the mark.
        {"utf-16", {0xFF, 0xFE, 'P', 0, 0xE9, 0, 'x', 0}, "P\xC3\xA9x", 6, false},
        // Converted up to the first null character.
        {"utf-16 with a null", {0xFF, 0xFE, 'A', 0, 0, 0, 'B', 0}, "A", 6, false},
        // The mark alone is passed as it stands.
        {"mark alone", {0xFF, 0xFE}, "\xFF\xFE", 2, true},
        {"8-bit", {'s', 'e', 't', ' ', '{', '}'}, "set {}", 6, true},
        {"empty", {}, "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring file = WriteFile("case.spdl", c.bytes);
        *m_record = RecordedSpdlRequest{};
        // Set after the reset, which would wipe it. S_FALSE is a success code other than S_OK, so
        // getting it back shows that the compiler's own answer is handed on.
        m_record->answer = S_FALSE;
        ASSERT_EQ(KQGpiCompileSPDL(kSet, file.c_str()), S_FALSE); // the compiler's answer
        ASSERT_EQ(m_record->calls, 1);
        EXPECT_EQ(m_record->pset, kSet);
        EXPECT_EQ(m_record->text, c.text);
        EXPECT_EQ(m_record->size, c.size);
        EXPECT_EQ(m_record->twoZeros, c.twoZeros);
        EXPECT_EQ(m_record->path, file);
        EXPECT_EQ(m_record->reservedOr, 0u);
    }

    // A file that is not there, and a set without an entry, fail before the compiler.
    *m_record = RecordedSpdlRequest{};
    EXPECT_EQ(KQGpiCompileSPDL(kSet, (m_folder / "missing.spdl").wstring().c_str()), E_FAIL);
    EXPECT_EQ(KQGpiCompileSPDL(kSet, nullptr), E_FAIL);
    EXPECT_EQ(m_record->calls, 0);
}

TEST_F(Spdl, ARegisteredSetIsCompiledFromItsFileInTheSpdlFolder)
{
    RegisterCompiler();
    COSAccessHelper* helper = nullptr;
    ASSERT_EQ(KQGetOSAccessHelper(&helper), S_OK);
    std::wstring folder;
    ASSERT_EQ(helper->GetSPDLPath(folder), S_OK);
    std::string native;
    DWORD error = 0;
    // The folder comes in Windows form, so it is turned into a native path before the standard
    // library can write there. The folder may not exist yet.
    ASSERT_TRUE(platform::ToNativePath(folder + L"\\registered.spdl", native, error));
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    {
        // The inner scope closes the stream, so the text is on disk before the compile reads it.
        std::ofstream out(native, std::ios::binary);
        out << "pset audio";
    }
    // The readable name may be null, unlike the file name.
    ASSERT_EQ(KQGpiRegisterPSetSPDL(kSet, nullptr, nullptr, L"registered.spdl"), S_OK);
    // A null path makes the call take the file from the set's entry. The 10 characters written
    // come back as size 10.
    ASSERT_EQ(KQGpiCompileSPDL(kSet, nullptr), S_OK);
    EXPECT_EQ(m_record->text, "pset audio");
    EXPECT_EQ(m_record->size, 10u);
    EXPECT_EQ(m_record->path, folder + L"\\registered.spdl");
    std::filesystem::remove(native);
}

} // namespace spdl_test
