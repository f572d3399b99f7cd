/*
 * Checks two lists of file extensions. CKQFileExtList takes a filter string and matches file names
 * against it, while CKQFileExtList2 collects the registered file parsers that can write a media
 * type. For the second, the fixture points the registry at a database in a fresh folder before a
 * parser is added, so each test sees only its own entries.
 */
#include <pendra/file_ext_list.h>

#include <corbel/file_parsers.h>
#include <platform/guid.h>
#include <platform/module.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

TEST(FileExtList, MatchesNamesBySuffixInAnyCase)
{
    struct Case {
        const wchar_t* filter;
        const wchar_t* description;
        std::vector<std::pair<const wchar_t*, bool>> names;
    };
    // Stars and spaces are dropped from the description, and an empty piece between two semicolons
    // vanishes. An empty filter accepts even an empty name.
    const Case cases[] = {
        {L"*.tif;*.tiff", L".tif;.tiff", {{L"logo.TIFF", true}, {L"logo.tif", true}, {L"logotif", false}}},
        {L"*.dpx; *.cin ", L".dpx;.cin", {{L"A001.CIN", true}, {L"a.dpx", true}, {L"a.dpx.bak", false}}},
        {L"*.dpx;;*.cin", L".dpx;.cin", {{L"a.wav", false}, {L"b.cin", true}}},
        {L"*.*", L".*", {{L"ab", true}, {L"a", false}}},
        {L"", L"", {{L"", true}, {L"anything", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.filter).size());
        CKQFileExtList list;
        list.SetExtensionString(c.filter);
        EXPECT_EQ(list.GetDescription(), c.description);
        // Comparing with FALSE turns the BOOL into a bool, so any nonzero answer counts as a
        // match.
        for (const auto& [name, match] : c.names)
            EXPECT_EQ(list.FileNameMatch(name) != FALSE, match) << std::wstring(name).size();
    }
}

class WritableTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_WritableTypes");
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        m_module = GetModuleHandleW(L"libcorbel.so");
        // A fatal failure in SetUp keeps the test body from running with a null module.
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    void add(int number, const wchar_t* description, DWORD media, DWORD access,
             std::initializer_list<const wchar_t*> extensions)
    {
        wchar_t text[40];
        // The number becomes the first eight hex digits, so 100 gives 00000064 and each number its
        // own class id. The text takes 38 characters and a terminator, which fits in 40.
        std::swprintf(text, 40, L"{%08X-0000-0000-0000-000000000001}", number);
        GUID clsid{};
        ASSERT_TRUE(platform::GuidFromString(std::wstring_view(text), clsid));
        std::vector<const wchar_t*> list(extensions);
        ASSERT_EQ(KQRegisterFileParser(clsid, m_module, description, media, access, list.data(),
                                       static_cast<int>(list.size())),
                  S_OK);
    }

    std::filesystem::path m_folder;
    HMODULE m_module = nullptr;
};

TEST_F(WritableTypes, ListsTheWritersOfAMediaTypeLessExclusions)
{
    // Access 3 and 2 are listed below and access 1 is not. The upper-case extensions come back in
    // lower case, joined into one pattern.
    add(1, L"DPX", 1, 3, {L"DPX", L"CIN"});
    add(2, L"Tiff", 1, 1, {L"TIF"}); // reads only
    add(3, L"PNG", 1, 2, {L"PNG"});
    add(4, L"WAV", 2, 2, {L"WAV"}); // sound
    CKQFileExtList2 types;
    ASSERT_EQ(types.Init(1), S_OK);
    ASSERT_EQ(types.GetNumExtensions(), 2);
    EXPECT_EQ(types.GetExtensionNameAtPos(0), L"DPX (*.dpx;*.cin)");
    EXPECT_EQ(types.GetExtensionAtPos(0), L"*.dpx;*.cin");
    EXPECT_EQ(types.GetExtensionNameAtPos(1), L"PNG (*.png)");
    EXPECT_EQ(types.GetExtensionAtPos(1), L"*.png");
    EXPECT_EQ(types.GetPositionFromExtensionName(L"PNG (*.png)"), 1);
    // Unlike file name matching, this lookup minds the case, and -1 means not found.
    EXPECT_EQ(types.GetPositionFromExtensionName(L"png (*.png)"), -1);
    for (int outside : {-1, 2}) {
        EXPECT_EQ(types.GetExtensionAtPos(outside), L"");
        EXPECT_EQ(types.GetExtensionNameAtPos(outside), L"");
    }

    // Excluding *.dpx drops the whole DPX entry, its *.cin included. The second Init replaces the
    // earlier list instead of adding to it.
    const CKQFileExtList2::ExclusionMap exclusions{{L"*.dpx", L""}};
    ASSERT_EQ(types.Init(1, exclusions), S_OK);
    ASSERT_EQ(types.GetNumExtensions(), 1);
    EXPECT_EQ(types.GetExtensionAtPos(0), L"*.png");
}

TEST_F(WritableTypes, KeepsAtMostAHundredTypes)
{
    // Registers X100 to X202. The first hundred are kept, so position 99 holds x199 and the last
    // three are left out.
    for (int i = 0; i < 103; ++i) {
        const std::wstring extension = L"X" + std::to_wstring(100 + i);
        add(100 + i, extension.c_str(), 1, 2, {extension.c_str()});
    }
    CKQFileExtList2 types;
    ASSERT_EQ(types.Init(1), S_OK);
    ASSERT_EQ(types.GetNumExtensions(), CKQFileExtList2::kMaxEntries);
    EXPECT_EQ(types.GetExtensionAtPos(0), L"*.x100");
    EXPECT_EQ(types.GetExtensionAtPos(99), L"*.x199");
}

} // namespace
