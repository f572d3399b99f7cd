#include "output_preset_fixture.h"

#include <quaymark/library_settings.h>

#include <kestral/threads.h>
#include <kestral/time_value.h>
#include <platform/file.h>
#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quaymark_test {
namespace {

using namespace Quaymark;

TEST(LibrarySettings, ThreadCountsStayWithinTheBounds)
{
    int minimum = 0;
    int maximum = 0;
    int defaultLocal = 0;
    int defaultRemote = 0;
    GetMinimumMaximumProcessors(minimum, maximum, defaultLocal, defaultRemote);
    EXPECT_EQ(minimum, 2);
    EXPECT_EQ(maximum, 8);
    EXPECT_EQ(defaultLocal, 2);
    EXPECT_EQ(defaultRemote, std::min<int>(static_cast<int>(KQGetNumProcessors()) + 1, 8));

    // The counts of a process that never set them are the defaults: asked in a
    // process of their own, since the earlier tests of this program set them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int unsetLocal = 0;
            int unsetRemote = 0;
            GetLocalAndRemoteProcessors(unsetLocal, unsetRemote);
            std::fprintf(stderr, "local %d remote %d\n", unsetLocal, unsetRemote);
            // Ends without the program's exit-time teardown, which belongs to the parent.
            std::_Exit(unsetLocal == defaultLocal && unsetRemote == defaultRemote ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    int local = 0;
    int remote = 0;

    struct Case {
        int local;
        int remote;
        int expectedLocal;
        int expectedRemote;
    };
    const Case cases[] = {{8, 3, 8, 3}, {1, 9, 8, 3}, {-1, 2, 8, 2}, {2, 8, 2, 8}, {0, 100, 2, 8}};
    for (const Case& c : cases) {
        SetLocalAndRemoteProcessors(c.local, c.remote);
        GetLocalAndRemoteProcessors(local, remote);
        EXPECT_EQ(local, c.expectedLocal) << c.local << " " << c.remote;
        EXPECT_EQ(remote, c.expectedRemote) << c.local << " " << c.remote;
    }
}

TEST(LibrarySettings, RedSettings)
{
    EXPECT_EQ(GetDefaultREDTapenameStyle(), RED_TAPENAME_FILENAME);
    SetREDTapenameStyle(RED_TAPENAME_REEL);
    EXPECT_EQ(GetREDTapenameStyle(), RED_TAPENAME_REEL);
    SetREDTapenameStyle(GetDefaultREDTapenameStyle());
    EXPECT_FALSE(GetREDForceMinimumColorVersion());
    SetREDForceMinimumColorVersion(true);
    EXPECT_TRUE(GetREDForceMinimumColorVersion());
    SetREDForceMinimumColorVersion(false);
}

TEST(LibrarySettings, FilmTypeNames)
{
    struct Case {
        int code;
        bool known;
        const wchar_t* name;
    };
    const Case cases[] = {{1, true, L"16mm 20 fpc"},
                          {6, true, L"35mm 8 perfs"},
                          {11, true, L"35mm 8 perfs"},
                          {12, true, L"35mm 3 perfs(22, 21, 21 fpc)"},
                          {0, false, L""},
                          {15, false, L""},
                          {-3, false, L""}};
    for (const Case& c : cases) {
        std::wstring name = L"old";
        EXPECT_EQ(GetFilmType(static_cast<EDGECODE_FILM_TYPE>(c.code), name), c.known) << c.code;
        EXPECT_EQ(name, c.name) << c.code;
    }
    std::vector<tagDisplayFilmType> list(3);
    GetDisplayableFilmTypeList(list);
    ASSERT_EQ(list.size(), 14u);
    EXPECT_EQ(list[0].filmType, EC_FILM_NONE);
    EXPECT_EQ(std::wstring(list[0].name), L"");
    EXPECT_EQ(list[4].filmType, EC_FILM_35MM_3PERF_C);
    EXPECT_EQ(list[9].filmType, EC_FILM_35MM_8PERF_4);
    EXPECT_EQ(std::wstring(list[9].name), L"35 mm Vista");
    for (const tagDisplayFilmType& entry : list)
        EXPECT_NE(entry.filmType, EC_FILM_35MM_3PERF);
}

TEST(LibrarySettings, FilmTimeCarriesFramesIntoFeet)
{
    tagEDGECODE in = HJ::EdgeCode(L"KJ234567", 0, EC_FILM_35MM_4PERF, EC_FORMAT_FEET).GetRecord();
    in.count = 0;
    in.offset = 17;
    tagEDGECODE out{};
    EXPECT_TRUE(ValidateFilmTime(in, out));
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(out.offset, 1u);
    EXPECT_EQ(std::wstring(out.text), std::wstring(in.text));
    EXPECT_EQ(out.filmType, in.filmType);

    // A film type outside the table is split as the table's first type, never by zero frames a foot.
    in.filmType = static_cast<EDGECODE_FILM_TYPE>(99);
    in.offset = 250;
    EXPECT_TRUE(ValidateFilmTime(in, out));
    EXPECT_EQ(out.filmType, in.filmType);
    EXPECT_EQ(HJ::EdgeCode(out).GetNbFrames(), HJ::EdgeCode(in).GetNbFrames());
}

TEST(LibrarySettings, TimecodeTexts)
{
    const tagKQTIMEFORMAT format = KQTF_SMPTE_FILM_24;
    auto read = [&](const std::wstring& text, tagKQTIME& out) { return GetKQTimeFromString(out, format, text); };
    tagKQTIME reference{};
    ASSERT_TRUE(read(L"01:00:00:00", reference));
    EXPECT_DOUBLE_EQ(reference.seconds, 3600.0);

    struct Case {
        const wchar_t* text;
        bool ok;
        double seconds;
    };
    const Case cases[] = {
        {L"01.00.00.00", true, 3600.0},
        {L"1:00:00:00", true, 3600.0},
        {L"00:00:01;12", true, 1.5},
        {L"1234", true, 12.0 + 34.0 / 24.0}, // never 00:01:34
        {L"00001234", true, 12.0 + 34.0 / 24.0},
        {L"12", true, 0.5},
        {L"123456789", false, 0.0},
        {L"1:234", false, 0.0},
        {L"1:2:3:4:5", false, 0.0},
        {L"01:00:000:00", false, 0.0},
        // Three fields could be hours or minutes first: never guessed.
        {L"01:00:00", false, 0.0},
        {L"1:00:00", false, 0.0},
        {L"00:01;00", false, 0.0},
        {L"01:00", false, 0.0},
    };
    for (const Case& c : cases) {
        tagKQTIME out{-1.0, 0.0, KQTF_SECONDS};
        EXPECT_EQ(read(c.text, out), c.ok) << std::wstring(c.text).size();
        if (c.ok) {
            EXPECT_NEAR(out.seconds, c.seconds, 1e-9) << out.seconds;
            EXPECT_EQ(out.format, format);
        } else {
            EXPECT_EQ(out.seconds, -1.0);
        }
    }
}

// The same rule at every rate, drop frame and not: a whole timecode reads as
// the fields it names, the last frame of the day included; three fields never do.
TEST(LibrarySettings, TimecodeTextsAtEveryRate)
{
    const struct {
        tagKQTIMEFORMAT format;
        int rate; // frames a second as counted
        bool drop;
    } rates[] = {
        {KQTF_HD_2397_P, 24, false},    {KQTF_SMPTE_FILM_24, 24, false},  {KQTF_SMPTE_PAL_25, 25, false},
        {KQTF_SMPTE_NTSC_DF, 30, true}, {KQTF_SMPTE_NTSC_NDF, 30, false}, {KQTF_HD_30_P, 30, false},
        {KQTF_HD_50_P, 50, false},      {KQTF_HD_5994_P_DF, 60, true},    {KQTF_HD_5994_P_NDF, 60, false},
        {KQTF_HD_60_P, 60, false},
    };
    for (const auto& r : rates) {
        const wchar_t separator = r.drop ? L';' : L':';
        const int last = r.rate - 1;
        // Drop-frame counting skips the first labels of each minute but every tenth.
        const int firstOfMinute = r.drop ? r.rate / 15 : 0;
        const struct {
            int fields[4];
        } whole[] = {{{1, 0, 0, 0}},       {{10, 0, 0, 0}}, {{0, 10, 0, 0}}, {{0, 1, 0, firstOfMinute}},
                     {{23, 59, 59, last}}, {{0, 0, 0, 0}}};
        for (const auto& w : whole) {
            wchar_t text[16];
            std::swprintf(text, 16, L"%02d:%02d:%02d%lc%02d", w.fields[0], w.fields[1], w.fields[2],
                          static_cast<wint_t>(separator), w.fields[3]);
            SCOPED_TRACE(std::to_string(r.format) + " " + platform::ToUtf8(text));
            tagKQTIME out{};
            ASSERT_TRUE(GetKQTimeFromString(out, r.format, text));
            int fields[4] = {-1, -1, -1, -1};
            ASSERT_TRUE(SUCCEEDED(CKQTime(out).GetTimecode(fields[0], fields[1], fields[2], fields[3])));
            EXPECT_EQ(std::vector<int>(fields, fields + 4), std::vector<int>(w.fields, w.fields + 4));
        }
        for (const wchar_t* text : {L"01:00:00", L"01:00;00", L"23:59:59", L"00:00;01"}) {
            std::wstring typed = text;
            if (!r.drop)
                std::replace(typed.begin(), typed.end(), L';', L':');
            SCOPED_TRACE(std::to_string(r.format) + " " + platform::ToUtf8(typed));
            tagKQTIME out{-1.0, 0.0, KQTF_SECONDS};
            EXPECT_FALSE(GetKQTimeFromString(out, r.format, typed));
            EXPECT_EQ(out.seconds, -1.0);
        }
    }
}

TEST(LibrarySettings, FilesThatCanBeWrittenOrRead)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("library-settings");
    const std::filesystem::path missing = folder / "new.mxf";
    bool canWrite = false;
    // The try of a missing file shows no name in its folder, not even the partial
    // one its writer makes, and leaves the folder as it was.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE), 0);
    ASSERT_TRUE(CanWriteToFile(missing.wstring(), canWrite));
    EXPECT_TRUE(canWrite);
    std::vector<std::string> named;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0)
                named.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    close(watch);
    const std::string partial =
        std::filesystem::path(platform::PartialPathOf(missing.wstring(), static_cast<unsigned long>(getpid())))
            .filename()
            .string();
    EXPECT_EQ(named, std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // A partial file being written there now: the folder still takes the file, and the partial stays.
    std::ofstream(folder / partial) << "partly";
    canWrite = false;
    ASSERT_TRUE(CanWriteToFile(missing.wstring(), canWrite));
    EXPECT_TRUE(canWrite);
    EXPECT_EQ(std::filesystem::file_size(folder / partial), 6u);
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::filesystem::remove(folder / partial);

    const std::filesystem::path existing = folder / "old.mxf";
    std::ofstream(existing) << "keep";
    canWrite = false;
    ASSERT_TRUE(CanWriteToFile(existing.wstring(), canWrite));
    EXPECT_TRUE(canWrite);
    EXPECT_EQ(std::filesystem::file_size(existing), 4u);
    EXPECT_TRUE(FileExists(existing.wstring()));

    canWrite = true;
    ASSERT_TRUE(CanWriteToFile((folder / "no" / "such.mxf").wstring(), canWrite));
    EXPECT_FALSE(canWrite);
    canWrite = true;
    ASSERT_TRUE(CanWriteToFile(folder.wstring(), canWrite));
    EXPECT_FALSE(canWrite);
    // A folder whose file system makes no nameless files and takes no file at all,
    // whatever its permissions tell the super-user.
    canWrite = true;
    ASSERT_TRUE(CanWriteToFile(L"/proc/new.mxf", canWrite));
    EXPECT_FALSE(canWrite);
    EXPECT_FALSE(CanWriteToFile(L"", canWrite));
    EXPECT_FALSE(CanWriteToFile(std::wstring(5000, L'a'), canWrite));

    // A pipe under the name, or a link to one, is no file a writer replaces: it is looked at,
    // never opened (an open of a device there would rewind a tape).
    const std::filesystem::path pipe = folder / "pipe.mxf";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    std::filesystem::create_symlink(pipe, folder / "link.mxf");
    for (const char* name : {"pipe.mxf", "link.mxf"}) {
        SCOPED_TRACE(name);
        const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        ASSERT_GE(inotify_add_watch(opens, pipe.c_str(), IN_OPEN), 0);
        canWrite = true;
        ASSERT_TRUE(CanWriteToFile((folder / name).wstring(), canWrite));
        EXPECT_FALSE(canWrite);
        alignas(inotify_event) char opened[4096];
        EXPECT_LT(read(opens, opened, sizeof opened), 0);
        close(opens);
    }

    EXPECT_FALSE(FileExists(missing.wstring()));
    EXPECT_FALSE(FileExists(folder.wstring()));
    EXPECT_FALSE(FileExists(L""));
    std::filesystem::remove_all(folder);
}

TEST_F(OutputPresetTest, TimecodeTextInThePresetsRate)
{
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->GetDefaultPreset(10, 8, preset)); // 1080 25p
    tagKQTIME out{};
    ASSERT_TRUE(GetKQTimeFromString(out, preset, L"00:00:01:05"));
    EXPECT_DOUBLE_EQ(out.seconds, 1.2);
    // Without a preset the text is read at 24 frames a second.
    ASSERT_TRUE(GetKQTimeFromString(out, boost::shared_ptr<QZOutputPreset>(), L"00:00:01:12"));
    EXPECT_DOUBLE_EQ(out.seconds, 1.5);
    EXPECT_FALSE(GetKQTimeFromString(out, preset, L"123456789"));
}

} // namespace
} // namespace quaymark_test
