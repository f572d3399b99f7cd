// The CPM file: the current-properties manager's state saved in a compound
// file and loaded back, through the test module's stand-in of the manager.
#include "corbel_test_support.h"
#include "persist_module_fixture.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/preference_paths.h>
#include <corbel/storage_helpers.h>

#include <platform/file.h>
#include <platform/module.h>
#include <platform/text.h>
#include <tovaline_testing/partial_names.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

using namespace corbel_test;
using platform::ComPtr;

namespace {

// Works in the fixture's m_folder, where tests save managers, plant files and look for leftovers.
// Managers are held in ComPtr, so an early return from a failed ASSERT still releases them.
class CpmFile : public PersistModuleTest {
protected:
    // A failed creation is recorded but does not stop the test, and the pointer returned may then
    // be empty.
    ComPtr<IKqCurrentProperties> NewManager()
    {
        ComPtr<IKqCurrentProperties> cpm;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void()), S_OK);
        return cpm;
    }
    static void Set(IKqCurrentProperties* cpm, const wchar_t* name, LONG value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        ASSERT_EQ(cpm->SetValue(name, &v), S_OK);
    }
    // Returns -1 for a missing value and for one that is not a 32-bit integer, so tests should not
    // store -1 and expect to tell the cases apart.
    static LONG Get(IKqCurrentProperties* cpm, const wchar_t* name)
    {
        VARIANT v;
        if (cpm->GetValue(name, &v) != S_OK || v.vt != VT_I4)
            return -1;
        return v.lVal;
    }
    std::wstring Path(const char* name) const { return platform::FromUtf8((m_folder / name).string()); }
    // Whether a save left a partial file (or a link under a partial name) beside its file.
    bool PartialFileLeft() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            if (platform::SplitPartialName(platform::FromUtf8(entry.path().filename().string()), nullptr, nullptr))
                return true;
        return false;
    }

};

TEST_F(CpmFile, SaveAndLoadANamedFile)
{
    auto cpm = NewManager();
    Set(cpm.get(), L"DesktopColorBackground", 0x00112233);
    std::wstring path = Path("cpm.cpm");
    // A link another user put under the save's partial name is never written through.
    const std::filesystem::path theirs = m_folder / "theirs.txt";
    std::ofstream(theirs) << "their own";
    // The link sits exactly where the save would put its partial file. Writing through it would
    // replace the text in theirs.txt, which is read back after the save.
    std::filesystem::create_symlink(theirs, m_folder / tovaline_test::PartialName("cpm.cpm"));
    ASSERT_EQ(KQSaveCPMFile(cpm.get(), path.c_str()), S_OK);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "cpm.cpm.new"));
    std::ifstream kept(theirs);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "their own");
    // symlink_status does not follow links, so this fails if the planted link itself was moved
    // into place as cpm.cpm. The check after it shows that the link is gone from the partial name
    // too.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(m_folder / "cpm.cpm")));
    EXPECT_FALSE(PartialFileLeft());

    // The stream holds the manager's class identifier, then its own data.
    ComPtr<IStorage> root;
    ASSERT_EQ(KQGetRootStorageForRead(path.c_str(), root.put()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(root->OpenStream(L"CPM", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK);
    CLSID stored{};
    // ReadClassStm takes the 16-byte identifier from the start of the stream, so this checks its
    // position as well as its value.
    ASSERT_EQ(ReadClassStm(stream.get(), &stored), S_OK);
    EXPECT_EQ(stored, CLSID_KQCurrentProperties);
    // The stream and then its storage are closed before the same file is opened again by the load
    // below.
    stream.reset();
    root.reset();

    auto loaded = NewManager();
    // The first path does not exist, so success shows that the load went on to the second one. A
    // fresh manager is used so that the value can come from nowhere but the file.
    ASSERT_EQ(KQLoadCPMFile(loaded.get(), Path("no-such.cpm").c_str(), path.c_str()), S_OK);
    EXPECT_EQ(Get(loaded.get(), L"DesktopColorBackground"), 0x00112233);
}

TEST_F(CpmFile, AFailedSaveKeepsThePreviousFile)
{
    auto cpm = NewManager();
    Set(cpm.get(), L"Kept", 1);
    std::wstring path = Path("cpm.cpm");
    ASSERT_EQ(KQSaveCPMFile(cpm.get(), path.c_str()), S_OK);
    auto before = std::filesystem::file_size(m_folder / "cpm.cpm");
    // A value the manager's stream format refuses makes its save fail.
    VARIANT money;
    VariantInit(&money);
    money.vt = VT_CY;
    // SetValue accepts the currency value, so the failure arises in the save itself, when a good
    // file is already in place under the same name.
    ASSERT_EQ(cpm->SetValue(L"Unsaveable", &money), S_OK);
    EXPECT_TRUE(FAILED(KQSaveCPMFile(cpm.get(), path.c_str())));
    // An equal size alone would not prove that the old file survived, so it is also loaded into a
    // new manager below and the value checked.
    EXPECT_EQ(std::filesystem::file_size(m_folder / "cpm.cpm"), before);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "cpm.cpm.new"));
    EXPECT_FALSE(PartialFileLeft());
    auto loaded = NewManager();
    ASSERT_EQ(KQLoadCPMFile(loaded.get(), path.c_str(), nullptr), S_OK);
    EXPECT_EQ(Get(loaded.get(), L"Kept"), 1);
}

TEST_F(CpmFile, MissingAndDamagedFiles)
{
    auto cpm = NewManager();
    HRESULT hr = KQLoadCPMFile(cpm.get(), Path("absent.cpm").c_str(), nullptr);
    // Either code is accepted for the absent file, but not success and not some other failure.
    EXPECT_TRUE(hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND);
    // A compound file without the stream: the stream's open error.
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(KQCreateFileForWrite(Path("empty.cpm").c_str(), GUID_NULL, root.put()), S_OK);
    }
    EXPECT_EQ(KQLoadCPMFile(cpm.get(), Path("empty.cpm").c_str(), nullptr), STG_E_FILENOTFOUND);
    // A stream the manager cannot read: S_FALSE, the manager keeps its state.
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(KQCreateFileForWrite(Path("bad.cpm").c_str(), GUID_NULL, root.put()), S_OK);
        ComPtr<IStream> stream;
        root->CreateStream(L"CPM", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.put());
        // Two bytes are too few for the 16-byte class identifier that a saved stream begins with.
        // The stream was declared after the storage, so it is released first at the end of the
        // block.
        stream->Write("\x01\x02", 2, nullptr);
    }
    EXPECT_EQ(KQLoadCPMFile(cpm.get(), Path("bad.cpm").c_str(), nullptr), S_FALSE);
    EXPECT_EQ(KQTermCPM(nullptr), E_POINTER);
    EXPECT_EQ(KQInitCPM(nullptr), E_POINTER);
}

TEST_F(CpmFile, TermThenInitRoundTripsThroughTheUsersFile)
{
    IKqCurrentProperties* cpm = nullptr;
    // The result is not asserted, since the user's file may not exist yet; what the test needs is
    // a manager to work with. The code is printed if there is none.
    HRESULT first = KQInitCPM(&cpm);
    ASSERT_NE(cpm, nullptr) << std::hex << first;
    Set(cpm, L"DesktopColorForeground", 0x00ABCDEF);
    // The pointer must not be used after this call. The new value reaches the user's file here,
    // and the file's presence is checked next.
    ASSERT_EQ(KQTermCPM(cpm), S_OK); // releases the caller's reference
    CString name;
    ASSERT_TRUE(CPreferencePathHelper::GetCPMFileName(name));
    EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
    // The generic objects are ended and started again between the save and the second KQInitCPM,
    // so the value is looked for after a full restart of them within one process.
    KQTermGenericObjects();
    ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    IKqCurrentProperties* again = nullptr;
    ASSERT_EQ(KQInitCPM(&again), S_OK);
    EXPECT_EQ(Get(again, L"DesktopColorForeground"), 0x00ABCDEF);
    again->Release();
    // The file lies at the user's preference path and not in the test's own folder, so it has to
    // be deleted by name; otherwise a later KQInitCPM in this program could load the value set
    // here.
    DeleteFileW(name.c_str());
}

} // namespace
