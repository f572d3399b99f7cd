/*
 * Exercises server-mode behaviour: message boxes that answer themselves, the log file those boxes
 * and KQServerLogMessage write to, its rotation, and the error text gathered along the way. The
 * log tests use the ServerModeTest fixture, call the KQ functions, then read the file back with
 * ReadLogLines and strip the time stamp with messageOf. For the thread test workerLine also
 * removes the message-box frame, so both kinds of entry compare alike. The running mode outlasts a
 * call, so the two plain tests that change it return to interactive mode at their end.
 */
#include "corbel_test_support.h"

#include <corbel/message_box.h>
#include <corbel/running_mode.h>

#include <platform/com.h>
#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace corbel_test;

namespace {

// "yyyy-mm-dd hh:mm:ss.mmm - " then the message.
std::wstring messageOf(const std::wstring& line)
{
    // A 'd' stands for a decimal digit and other characters must match exactly. The shape is 26
    // characters long, so the message starts at index 26.
    static constexpr std::wstring_view kShape = L"dddd-dd-dd dd:dd:dd.ddd - ";
    bool ok = line.size() >= kShape.size();
    // Testing ok in the loop condition keeps a line shorter than the shape from being indexed and
    // stops at the first mismatch.
    for (size_t i = 0; ok && i < kShape.size(); ++i)
        ok = kShape[i] == L'd' ? (line[i] >= L'0' && line[i] <= L'9') : line[i] == kShape[i];
    // EXPECT is used because ASSERT cannot return from a function with a result. A malformed line
    // fails the test here and yields an empty string, which workerLine then rejects too.
    EXPECT_TRUE(ok) << platform::ToUtf8(line);
    return ok ? line.substr(kShape.size()) : std::wstring();
}

// "worker <t> line <i>" out of a logged message, with or without the message-box frame.
bool workerLine(std::wstring message, std::wstring& id)
{
    // The 2 is IDCANCEL, the answer to the MB_OKCANCEL box with the second default button that the
    // threads raise. A box entry with a different answer is rejected.
    static constexpr std::wstring_view kBox = L"Message Box: ", kAnswer = L" - Returned Value: 2";
    if (message.starts_with(kBox)) {
        if (!message.ends_with(kAnswer))
            return false;
        message = message.substr(kBox.size(), message.size() - kBox.size() - kAnswer.size());
    }
    int t = -1, i = -1, used = 0;
    // %n stores the number of characters read and does not count in the result, hence 2 and not 3.
    // Comparing it with the length rejects trailing text, such as a second entry run into the
    // first.
    if (std::swscanf(message.c_str(), L"worker %d line %d%n", &t, &i, &used) != 2 ||
        static_cast<size_t>(used) != message.size())
        return false;
    id = message;
    return true;
}

using ServerLog = ServerModeTest;

TEST(RunningMode, SetAndQuery)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    EXPECT_EQ(KQGetRunningMode(), KQRUNMODE_INTERACTIVE);
    EXPECT_FALSE(KQRunningInServerMode());
    EXPECT_FALSE(KQIsAppRunningWithoutUI());
    KQSetRunningMode(KQRUNMODE_NOUI);
    // Running without a user interface is the wider condition: server mode implies it, but this
    // mode is not server mode.
    EXPECT_FALSE(KQRunningInServerMode());
    EXPECT_TRUE(KQIsAppRunningWithoutUI());
    KQSetRunningMode(KQRUNMODE_SERVER);
    EXPECT_TRUE(KQRunningInServerMode());
    EXPECT_TRUE(KQIsAppRunningWithoutUI());
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

TEST_F(ServerLog, FileNameIsInTheSystemRoot)
{
    EXPECT_EQ(ServerLogPath(), ExpectedSystemRoot() + L"/kq_server_log.txt");
    EXPECT_EQ(KQServerGetLogFilename(nullptr), E_POINTER);
}

TEST_F(ServerLog, MessageBoxAnswersTheDefaultButtonAndLogsOneLine)
{
    // The second button of a yes/no box is No. IDNO is 7, the number expected in the log line
    // below.
    EXPECT_EQ(KQMessageBox(L"Replace the clip?", MB_YESNO | MB_DEFBUTTON2), static_cast<UINT>(IDNO));
    const auto lines = ReadLogLines(ServerLogPath());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(messageOf(lines[0]), L"Message Box: Replace the clip? - Returned Value: 7");
    // The caption form logs the text only.
    EXPECT_EQ(KQMessageBox(L"Disk full", L"Caption", MB_OK | MB_ICONERROR), static_cast<UINT>(IDOK));
    const auto more = ReadLogLines(ServerLogPath());
    ASSERT_EQ(more.size(), 2u);
    // The file was not cleared between the two reads, so the new entry is at index 1. The caption
    // appears nowhere in it.
    EXPECT_EQ(messageOf(more[1]), L"Message Box: Disk full - Returned Value: 1");
}

TEST_F(ServerLog, ServerAnswersByTypeAndDefaultButton)
{
    // Columns: first, second, third and fourth default button.
    struct Row {
        UINT type;
        UINT answers[4];
    };
    // A default button beyond those the box has falls back to the first one: MB_OKCANCEL with
    // MB_DEFBUTTON3 gives IDOK, not IDCANCEL. The last row's type value, 0x7, gets IDOK whatever
    // the default.
    const Row rows[] = {
        {MB_OK, {IDOK, IDOK, IDOK, IDOK}},
        {MB_OKCANCEL, {IDOK, IDCANCEL, IDOK, IDOK}},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE, IDABORT}},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL, IDYES}},
        {MB_YESNO, {IDYES, IDNO, IDYES, IDYES}},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, IDRETRY, IDRETRY}},
        {0x7, {IDOK, IDOK, IDOK, IDOK}},
    };
    const UINT defaults[] = {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3, MB_DEFBUTTON4};
    // The question icon is or-ed into the type as well, so the answer must come from the type and
    // default-button bits alone, undisturbed by others.
    for (const auto& row : rows)
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(KQReturnServerBehavior(L"x", row.type | defaults[d] | MB_ICONQUESTION), row.answers[d])
                << "type " << row.type << " default " << d;
    // Without a user interface (mode 1) boxes answer the same way.
    KQSetRunningMode(KQRUNMODE_NOUI);
    EXPECT_EQ(KQMessageBox(L"x", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3), static_cast<UINT>(IDIGNORE));
    // The four values are the Win32 MB_ICON flags 0x10, 0x20, 0x30 and 0x40, written in decimal.
    EXPECT_EQ(KQGetErrorMessageBoxIcon(), 16u);
    EXPECT_EQ(KQGetQuestionMessageBoxIcon(), 32u);
    EXPECT_EQ(KQGetWarningMessageBoxIcon(), 48u);
    EXPECT_EQ(KQGetInformationMessageBoxIcon(), 64u);
}

TEST_F(ServerLog, LineBreaksBecomeSpacesAndEndsAreTrimmed)
{
    // The pair \r\n must end up as one space, not two, and the final \n must vanish instead of
    // leaving a blank at the end.
    EXPECT_EQ(KQServerLogMessage(L"  first\r\nsecond \n", FALSE), S_OK);
    EXPECT_EQ(KQServerLogMessage(L"ünïcödé ✓", FALSE), S_OK);
    const auto lines = ReadLogLines(ServerLogPath());
    // Two calls give two lines. A line break that got through from the first message would show up
    // as a third.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[0]), L"first second");
    EXPECT_EQ(messageOf(lines[1]), L"ünïcödé ✓");
    EXPECT_EQ(KQServerLogMessage(nullptr, FALSE), E_POINTER);
}

TEST_F(ServerLog, OverwriteReplacesTheLastLinePadded)
{
    EXPECT_EQ(KQServerLogMessage(L"before", FALSE), S_OK);
    // Overwriting affects a line that was itself written with TRUE. After a plain line this call
    // appends, so "before" survives, and the next call replaces this one.
    EXPECT_EQ(KQServerLogMessage(L"progress 100 percent", TRUE), S_OK);
    EXPECT_EQ(KQServerLogMessage(L"progress 5", TRUE), S_OK);
    auto lines = ReadLogLines(ServerLogPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[0]), L"before");
    // "progress 5" has 10 characters and the line it replaces had 20, so 10 spaces follow. Without
    // them the tail of the longer text would remain in the file.
    EXPECT_EQ(messageOf(lines[1]), L"progress 5          ");
    // A plain line after that is appended and ends overwriting.
    EXPECT_EQ(KQServerLogMessage(L"done", FALSE), S_OK);
    // The last line is now a plain one, so TRUE starts a fresh line again: four lines in all, with
    // "done" intact.
    EXPECT_EQ(KQServerLogMessage(L"next", TRUE), S_OK);
    lines = ReadLogLines(ServerLogPath());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(messageOf(lines[2]), L"done");
    EXPECT_EQ(messageOf(lines[3]), L"next");
}

TEST_F(ServerLog, ALinkOrAHardLinkUnderTheLogsNameIsNeverWrittenThrough)
{
    const std::string log = platform::ToUtf8(ServerLogPath());
    const std::string sentinel = platform::ToUtf8(ExpectedSystemRoot()) + "/sentinel.txt";
    // The temporary stream closes at the end of the statement, so the four bytes are in the file
    // before a link to it is made.
    std::ofstream(sentinel) << "keep";
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a link");
        if (hard)
            fs::create_hard_link(sentinel, log);
        else
            fs::create_symlink(sentinel, log);
        // The call has to fail, and the sentinel shows that nothing was written on the way: an
        // append through either link would change its bytes.
        EXPECT_NE(KQServerLogMessage(L"a line", FALSE), S_OK);
        EXPECT_EQ(bytesOf(sentinel), "keep");
        // This removes the link, not the sentinel. The second round needs the name free, since
        // creating a link under an existing name fails.
        fs::remove(log);
    }
    fs::remove(sentinel);
}

TEST_F(ServerLog, EightThreadsLeaveWholeLines)
{
    // 8 threads with 150 lines each make 1200 entries. Indices divisible by 3 go through a message
    // box, which is 50 per thread, so both ways of writing compete for the same file.
    constexpr int kThreads = 8, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                const std::wstring text = L"worker " + std::to_wstring(t) + L" line " + std::to_wstring(i);
                if (i % 3 == 0)
                    KQMessageBox(text.c_str(), MB_OKCANCEL | MB_DEFBUTTON2);
                else
                    KQServerLogMessage(text.c_str(), FALSE);
            }
        });
    for (auto& th : threads)
        th.join();
    const auto lines = ReadLogLines(ServerLogPath());
    // The count shows that no entry was lost or split. The set of texts below adds that none is
    // repeated, which could otherwise hide a lost one.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::set<std::wstring> seen;
    for (const auto& line : lines) {
        std::wstring id;
        ASSERT_TRUE(workerLine(messageOf(line), id)) << platform::ToUtf8(line);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(ServerLog, RotatesPastAMillionBytes)
{
    const std::wstring log = ServerLogPath();
    // Cuts the four characters of ".txt", because the backups replace the extension: base plus
    // ".bak1" and ".bak2".
    const std::wstring base = log.substr(0, log.size() - 4);
    std::string native, nativeBase;
    DWORD error = 0;
    ASSERT_TRUE(platform::ToNativePath(log, native, error));
    ASSERT_TRUE(platform::ToNativePath(base, nativeBase, error));
    {
        // A first backup that already exists, to show that rotation moves it on to .bak2 and does
        // not overwrite it. The braces close both streams before the log is used.
        std::ofstream(nativeBase + ".bak1", std::ios::binary) << "old first backup";
        // A log just short of the limit: the next line takes it past.
        std::ofstream out(native, std::ios::binary);
        // Two bytes of UTF-16 byte order mark and 999990 of filler make 999992, eight short of a
        // million. The 26-character stamp alone exceeds that.
        out << '\xFF' << '\xFE' << std::string(999990, 'a');
    }
    EXPECT_EQ(KQServerLogMessage(L"over the limit", FALSE), S_OK);
    // Rotation happens inside the call that passes the limit, after its line is written. The log's
    // name then stays free until the next message.
    EXPECT_FALSE(Exists(log));
    EXPECT_GT(fs::file_size(nativeBase + ".bak1"), 1000000u);
    std::ifstream second(nativeBase + ".bak2", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old first backup");

    // With no earlier line to replace, an overwriting call on a missing log creates the file and
    // writes its first line.
    EXPECT_EQ(KQServerLogMessage(L"a new log", TRUE), S_OK);
    const auto lines = ReadLogLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(messageOf(lines[0]), L"a new log");

    // A direct call rotates whatever the size: the one-line log becomes .bak1.
    KQServerRotateLogFiles();
    EXPECT_FALSE(Exists(log));
    EXPECT_EQ(ReadLogLines(base + L".bak1").size(), 1u);
}

TEST(ErrorInfo, CollectedOnlyInServerMode)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    EXPECT_EQ(KQServerClearErrorInfo(), S_OK);
    EXPECT_EQ(KQServerAddToErrorInfo(L"ignored"), S_FALSE);
    wchar_t* text = nullptr;
    ASSERT_EQ(KQServerGetErrorInfo(&text), S_OK);
    // With nothing collected the caller still gets an allocated empty string, not null, and frees
    // it with CoTaskMemFree like the others.
    EXPECT_STREQ(text, L"");
    CoTaskMemFree(text);

    KQSetRunningMode(KQRUNMODE_SERVER);
    EXPECT_EQ(KQServerAddToErrorInfo(L"Transcode failed."), S_OK);
    // A null piece is accepted and adds nothing, not even a separator: the result below has a
    // single space between the two sentences.
    EXPECT_EQ(KQServerAddToErrorInfo(nullptr), S_OK);
    EXPECT_EQ(KQServerAddToErrorInfo(L"Disk full."), S_OK);
    ASSERT_EQ(KQServerGetErrorInfo(&text), S_OK);
    EXPECT_STREQ(text, L"Transcode failed. Disk full.");
    CoTaskMemFree(text);
    // Reading also empties the store, so a second read straight after the first finds nothing.
    ASSERT_EQ(KQServerGetErrorInfo(&text), S_OK);
    EXPECT_STREQ(text, L"");
    CoTaskMemFree(text);
    EXPECT_EQ(KQServerAddToErrorInfo(L"x"), S_OK);
    EXPECT_EQ(KQServerClearErrorInfo(), S_OK);
    ASSERT_EQ(KQServerGetErrorInfo(&text), S_OK);
    EXPECT_STREQ(text, L"");
    CoTaskMemFree(text);
    EXPECT_EQ(KQServerGetErrorInfo(nullptr), E_POINTER);
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

TEST(RsrProject, Table)
{
    struct Case {
        const wchar_t* path;
        BOOL rsr;
    };
    // What counts is the last path component without its extension, compared without regard to
    // case. "/projects/de zuvad udariva.kqp" matches, while a folder of that name or a longer file
    // name does not.
    const Case cases[] = {
        {L"DE Zuvad Udariva", TRUE},
        {L"/projects/de zuvad udariva.kqp", TRUE},
        {L"c:/x/DE ZUVAD UDARIVA.any", TRUE},
        {L"DE Zuvad Udariva 2.kqp", FALSE},
        {L"/DE Zuvad Udariva/other.kqp", FALSE},
        {L"", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQIsRSRProject(c.path), c.rsr) << platform::ToUtf8(c.path);
    EXPECT_FALSE(KQIsRSRProject(nullptr));
}

} // namespace
