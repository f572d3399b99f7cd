/*
 * Exercises the C interface and the parser with real files in the temporary folder. The table
 * tests write an ini file, load it through KQInitializeJornalW and compare what resolving and
 * enumerating give back; the parts and share tests need no table. Returned texts go through one
 * helper that frees them, so a pointer is dead once compared. File names carry the process id, so
 * test processes running side by side do not overwrite each other's files.
 */
#include <jornal/jornal.h>

#include <platform/mount_table.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Freed {
    void operator()(wchar_t* p) const { std::free(p); }
};
using Text = std::unique_ptr<wchar_t, Freed>;

// Takes ownership and frees the text on return. Null becomes a marker text, so a comparison can
// tell a missing result from an empty one.
std::wstring take(wchar_t* p)
{
    Text owned(p);
    return p ? std::wstring(p) : std::wstring(L"<null>");
}

class JornalTable : public ::testing::Test {
protected:
    void load(const std::string& text)
    {
        m_ini = std::filesystem::temp_directory_path() / ("jornal_test_" + std::to_string(::getpid()) + ".ini");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next line reads it.
        std::ofstream(m_ini) << text;
        ASSERT_EQ(KQInitializeJornalW(m_ini.wstring().c_str()), KQJORNAL_OK);
        // Reached only after a successful load, because the assertion above returns from here on
        // failure. TearDown therefore ends exactly the loads that counted.
        m_loaded = true;
    }
    void TearDown() override
    {
        if (m_loaded)
            KQTerminateJornal();
        // Harmless for a test that never called load: removing an empty path just reports that
        // nothing was removed.
        std::filesystem::remove(m_ini);
    }
    std::filesystem::path m_ini;
    bool m_loaded = false;
};

TEST_F(JornalTable, ResolvesByTheLongestPrefixAtAFolderBoundary)
{
    // The second link lies below the first and ends in a slash, so this covers nesting, trimming
    // around the equals sign, and the dropped trailing separator.
    load("; moved media\n[Jornal]\n/media/old = /media/new\n/media/old/reel2=/archive/reel2/\n");
    struct Case {
        const wchar_t* path;
        const wchar_t* resolved;
    } cases[] = {
        {L"/media/old/Card\\A001/a001.dpx", L"/media/new/Card\\A001/a001.dpx"},
        {L"/media/old\\a001.dpx", L"/media/old\\a001.dpx"}, // one name, not a folder below
        {L"/media/old/reel2/c.wav", L"/archive/reel2/c.wav"},
        {L"/media/oldest/a.dpx", L"/media/oldest/a.dpx"}, // not at a boundary
        {L"/media/old", L"/media/new"},
        {L"/elsewhere/a.dpx", L"/elsewhere/a.dpx"},
    };
    for (const auto& c : cases) {
        wchar_t* out = nullptr;
        ASSERT_EQ(KQResolvePathW(c.path, &out), KQJORNAL_OK) << c.path;
        EXPECT_EQ(take(out), c.resolved) << c.path;
    }
    // Index 1 is the second link in file order, and its old prefix is a plain copy of what the
    // parser stored.
    unsigned long index = 1;
    wchar_t *from = nullptr, *to = nullptr;
    ASSERT_EQ(KQGetJornalEntryW(&index, &from, &to), KQJORNAL_OK);
    EXPECT_EQ(take(from), L"/media/old/reel2");
    EXPECT_EQ(take(to), L"/archive/reel2");
    index = 2;
    EXPECT_EQ(KQGetJornalEntryW(&index, &from, &to), KQJORNAL_NOTHING);
    // The pointers still held the texts freed by take, so this shows that the call clears them
    // even when it has no entry to give.
    EXPECT_EQ(from, nullptr);
}

TEST_F(JornalTable, BadLinesAreSkippedAndTheRestKept)
{
    std::vector<int> skipped;
    const auto links = jornal::ParseTable(
        "no equals sign\n= /only/new\nrelative/old = /new\n/old =\n\n# note\n/good = /better\n", &skipped);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].oldPrefix, L"/good");
    EXPECT_EQ(links[0].newPrefix, L"/better");
    EXPECT_EQ(skipped, (std::vector<int>{1, 2, 3, 4}));
    // A failed load adds no user, so no terminate call has to follow.
    EXPECT_EQ(KQInitializeJornalW(L"/no/such/jornal.ini"), KQJORNAL_FAIL);
}

// The backslash cases pin down that only the forward slash separates here: "\take\" is a single
// name, and "C:\take.wav" below "/card" is a name too, not a drive path.
TEST(JornalParts, SplitsFolderNameBaseAndExtension)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* base;
        const wchar_t* ext;
    } cases[] = {
        {L"/media/new/a001.0001.dpx", L"/media/new", L"a001.0001.dpx", L"a001.0001", L".dpx"},
        {L"/card/Card\\A001/\\take\\", L"/card/Card\\A001", L"\\take\\", L"\\take\\", L""},
        {L"/card/C:\\take.wav", L"/card", L"C:\\take.wav", L"C:\\take", L".wav"},
        {L"/.hidden", L"/", L".hidden", L".hidden", L""},
    };
    for (const auto& c : cases) {
        wchar_t* out = nullptr;
        EXPECT_EQ(KQGetFilePathW(c.path, &out), KQJORNAL_OK);
        EXPECT_EQ(take(out), c.folder) << c.path;
        KQGetFileNameW(c.path, &out);
        EXPECT_EQ(take(out), c.name) << c.path;
        KQGetFileBaseW(c.path, &out);
        EXPECT_EQ(take(out), c.base) << c.path;
        // Without an extension the result code changes, but the text is still an empty one and not
        // null, as the next comparison checks.
        EXPECT_EQ(KQGetFileExtW(c.path, &out), *c.ext ? KQJORNAL_OK : KQJORNAL_NOTHING);
        EXPECT_EQ(take(out), c.ext) << c.path;
    }
    wchar_t* out = nullptr;
    EXPECT_EQ(KQGetFileNameW(nullptr, &out), KQJORNAL_POINTER);
    EXPECT_EQ(KQGetFileNameW(L"/a", nullptr), KQJORNAL_POINTER);
}

TEST(JornalUnc, OnlyNetworkMountsHaveAUncForm)
{
    const auto fixture = std::filesystem::temp_directory_path() / ("mountinfo_" + std::to_string(::getpid()));
    // Lines in the format of Linux mountinfo: a local disk, a cifs share, an nfs export whose
    // mount point has a space written as \040, and a malformed line that must not spoil the
    // others.
    std::ofstream(fixture) << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "40 22 0:50 / /mnt/reels rw,relatime shared:2 - cifs //filer/reels rw\n"
                              "41 22 0:51 / /mnt/nfs\\040share rw - nfs4 store:/export/media rw\n"
                              "broken line\n";
    platform::SetMountTableFile(fixture.string());
    // "/mnt/reelsx" shares its first letters with the mount "/mnt/reels" but is not below it, so
    // it belongs to the local root and has no share. The nfs source "store:/export/media" is
    // expected as "//store/export/media".
    struct Case {
        const wchar_t* path;
        int result;
        const wchar_t* unc;
    } cases[] = {
        {L"/mnt/reels/day1/a.mxf", KQJORNAL_OK, L"//filer/reels/day1/a.mxf"},
        {L"/mnt/reels/Card\\A001/a.mxf", KQJORNAL_OK, L"//filer/reels/Card\\A001/a.mxf"},
        {L"/mnt/nfs share/b.wav", KQJORNAL_OK, L"//store/export/media/b.wav"},
        {L"/mnt/reelsx/a.mxf", KQJORNAL_NOTHING, L"<null>"},
        {L"/home/user/a.mxf", KQJORNAL_NOTHING, L"<null>"},
    };
    for (const auto& c : cases) {
        wchar_t* out = nullptr;
        EXPECT_EQ(KQConvertPathToUNCW(c.path, &out), c.result) << c.path;
        EXPECT_EQ(take(out), c.unc) << c.path;
    }
    // Drops the fixture's path before the file is deleted, so nothing later is pointed at a file
    // that is gone.
    platform::SetMountTableFile({});
    std::filesystem::remove(fixture);
}

} // namespace
