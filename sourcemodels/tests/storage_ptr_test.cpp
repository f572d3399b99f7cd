// The storage pointer's paths and the property search over a storage tree.
#include <ovt/storage_ptr.h>

#include <corbel/dictionary.h>

#include <platform/guid.h>
#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// {F29F85E0-4FF9-1068-AB91-08002B27B3D9}
const FMTID kSummary = {0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
// {5A6B7C8D-1111-2222-3333-444455556666}
const FMTID kClipSet = {0x5A6B7C8D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
// Structured storage wants child storages opened for exclusive sharing, so the same mode serves
// the file and the storages inside it.
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The property under which WriteSet stores its text and for which Found searches; both have to use
// the same identifier.
constexpr ULONG kTape = 5;

// Returns void because the ASSERT macros need it. A failure ends this helper only, not the test
// that called it.
void WriteSet(IStorage* storage, const FMTID& set, const wchar_t* tape)
{
    CKQDictionary dictionary;
    ASSERT_EQ(dictionary.SetProperty(kTape, CKQVariant(tape, VT_BSTR)), S_OK);
    ASSERT_EQ(KQSavePropertySet(storage, set, dictionary), S_OK);
}

// Uses EXPECT since it returns a value; if the creation fails, the caller gets an empty pointer.
ComPtr<IStorage> Child(IStorage* parent, const wchar_t* name)
{
    ComPtr<IStorage> child;
    EXPECT_EQ(parent->CreateStorage(name, kRW, 0, 0, child.put()), S_OK);
    return child;
}

class StoragePtr : public ::testing::Test {
protected:
    // media.ext: a set at the root, Clips with a set, Clips\Old with a set
    // and Empty without one.
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("storage_ptr");
        m_file = platform::FromUtf8((m_folder / "media.ext").string());
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(m_file.c_str(), kRW | STGM_CREATE, 0, root.put()), S_OK);
        WriteSet(root.get(), kSummary, L"Tape root");
        ComPtr<IStorage> clips = Child(root.get(), L"Clips");
        WriteSet(clips.get(), kSummary, L"Tape A");
        ComPtr<IStorage> old = Child(clips.get(), L"Old");
        // This set has another format identifier than the two above it, so a search that looked at
        // one kind of set only would miss it.
        WriteSet(old.get(), kClipSet, L"Tape B");
        Child(root.get(), L"Empty");
        // The children are let go innermost first, before the root is committed. The root itself
        // goes at the end of SetUp, which lets the tests open the file with exclusive sharing.
        old.reset();
        clips.reset();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
    std::wstring m_file;
};

// Keeps the order in which the search reports the sets, because a test checks that parents come
// before their children.
std::vector<std::wstring> Found(IStorage* storage, PropertyFilter& filter)
{
    CStringArray found;
    EXPECT_EQ(KQFindPropertyInStorage(storage, kTape, filter, &found), S_OK);
    std::vector<std::wstring> names;
    for (int i = 0; i < found.GetSize(); ++i)
        names.emplace_back(found.GetAt(i).GetString());
    return names;
}


TEST_F(StoragePtr, FullPathOpensTheFileItsStoragesAndAPropertySet)
{
    CKQStoragePtr ptr;
    // The file's path, storage names and a property set's format identifier in braces make up one
    // path, separated by backslashes.
    const std::wstring path = m_file + L"\\Clips\\{F29F85E0-4FF9-1068-AB91-08002B27B3D9}";
    ASSERT_EQ(ptr.OpenFullPath(path.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE), S_OK);
    IPropertyStorage* set = ptr;
    ASSERT_NE(set, nullptr);
    CKQDictionary dictionary;
    ASSERT_EQ(dictionary.Load(set), S_OK);
    CKQVariant tape;
    ASSERT_EQ(dictionary.GetProperty(kTape, tape), S_OK);
    // The root has a set with the same identifier but the text "Tape root", so this value proves
    // that the set was taken from Clips.
    EXPECT_TRUE(tape == CKQVariant(L"Tape A", VT_BSTR));

    // The same root again only resets to it.
    IStorage* before = nullptr;
    // Leaves the Clips storage and returns to the root, whose pointer is then compared with the
    // one after OpenRoot.
    ptr.ResetToRoot();
    before = ptr;
    ASSERT_EQ(ptr.OpenRoot(m_file.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE), S_OK);
    EXPECT_EQ(static_cast<IStorage*>(ptr), before);

    // A middle piece that is no storage and no GUID fails and keeps what opened.
    const HRESULT hr = ptr.OpenSubStorage(L"\\Clips\\Missing\\Old", STGM_READ | STGM_SHARE_EXCLUSIVE);
    EXPECT_EQ(hr, STG_E_FILENOTFOUND);
    STATSTG stat{};
    ASSERT_EQ(static_cast<IStorage*>(ptr)->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::wstring(stat.pwcsName), L"Clips");
    // Stat allocates the name when asked for the default information, and the caller has to free
    // it.
    CoTaskMemFree(stat.pwcsName);

    // Copies share the storages.
    CKQStoragePtr copy(ptr);
    EXPECT_EQ(static_cast<IStorage*>(copy), static_cast<IStorage*>(ptr));
    // Closing one object must not close the storages of its copy, which holds on to them by
    // itself.
    ptr.Close();
    EXPECT_EQ(static_cast<IStorage*>(ptr), nullptr);
    EXPECT_NE(static_cast<IStorage*>(copy), nullptr);

    // The object is closed at this point, so the call after this one also shows what opening a
    // substorage without a root returns.
    EXPECT_EQ(ptr.OpenRoot(L"no period here", STGM_READ), E_POINTER);
    EXPECT_EQ(ptr.OpenSubStorage(L"Clips", STGM_READ), E_POINTER);
}

TEST_F(StoragePtr, SearchFindsTheSetsOfANestedTreeParentsFirst)
{
    CKQStoragePtr ptr;
    ASSERT_EQ(ptr.OpenRoot(m_file.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE), S_OK);
    // Every text contains the empty one, so this filter admits all three sets. The storage Empty
    // has no set and does not appear.
    PropertyContain any{CKQVariant(L"", VT_BSTR)};
    const std::vector<std::wstring> all = Found(ptr, any);
    const std::vector<std::wstring> expected = {L"\\{F29F85E0-4FF9-1068-AB91-08002B27B3D9}",
                                                L"\\Clips\\{F29F85E0-4FF9-1068-AB91-08002B27B3D9}",
                                                L"\\Clips\\Old\\{5A6B7C8D-1111-2222-3333-444455556666}"};
    EXPECT_EQ(all, expected);

    PropertyEqual equal{CKQVariant(L"Tape A", VT_BSTR)};
    EXPECT_EQ(Found(ptr, equal), std::vector<std::wstring>{expected[1]});
    PropertyNotEqual notEqual{CKQVariant(L"Tape A", VT_BSTR)};
    EXPECT_EQ(Found(ptr, notEqual), (std::vector<std::wstring>{expected[0], expected[2]}));
    // A capital B occurs only in "Tape B". The comparison minds case, as the search for "tape"
    // below finds nothing.
    PropertyContain contains{CKQVariant(L"B", VT_BSTR)};
    EXPECT_EQ(Found(ptr, contains), std::vector<std::wstring>{expected[2]});
    PropertyContain caseSensitive{CKQVariant(L"tape", VT_BSTR)};
    EXPECT_TRUE(Found(ptr, caseSensitive).empty());

    // A path the search gives opens again after the file's own path.
    CKQStoragePtr again;
    ASSERT_EQ(again.OpenFullPath((m_file + expected[2]).c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE), S_OK);
    EXPECT_NE(static_cast<IPropertyStorage*>(again), nullptr);

    // The base class used as it is admits every set that has the property.
    PropertyFilter every;
    EXPECT_EQ(KQFindPropertyInStorage(nullptr, kTape, every, nullptr), E_POINTER);
    EXPECT_EQ(Found(ptr, every).size(), 3u);
}

} // namespace
