// The log engine: entries nested per thread, the real-time file moved to the
// target folder, the tree log, the messages at the end, and the window.
#include "content_test_support.h"

#include "logs/log_engine.h"

#include <platform/text.h>
#include <platform/winuser.h>

#include <QApplication>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

class RecordingEngine final : public dovrik::CKQLogEngine {
public:
    std::vector<std::pair<std::wstring, UINT>> messages;

protected:
    void ShowMessage(const std::wstring& text, UINT style) override { messages.emplace_back(text, style); }
};

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LogEngine : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        m_engine = new RecordingEngine;
        m_engine->QueryInterface(IID_IKQLogEngine, reinterpret_cast<void**>(&m_log));
        m_engine->QueryInterface(IID_IKQGeneric, reinterpret_cast<void**>(&m_generic));
        ASSERT_EQ(m_generic->Init(), S_OK);
        m_target = m_folder / "target";
        m_local = m_folder / "local";
        fs::create_directories(m_local);
    }
    void TearDown() override
    {
        m_generic->Term();
        m_generic->Release();
        m_log->Release();
        m_engine->Release();
        m_app.reset();
        ContentModuleTest::TearDown();
    }
    HRESULT Begin(DWORD flags, KQLOGITEM* root = nullptr)
    {
        return m_log->BeginLog(platform::FromUtf8(m_target.string()).c_str(),
                               platform::FromUtf8(m_local.string()).c_str(), L"Capture", flags, root);
    }
    std::unique_ptr<QApplication> m_app;
    RecordingEngine* m_engine = nullptr;
    IKQLogEngine* m_log = nullptr;
    IKQGeneric* m_generic = nullptr;
    fs::path m_target;
    fs::path m_local;
};

TEST_F(LogEngine, NothingIsLoggedOutsideAnOperation)
{
    EXPECT_EQ(m_log->AddLogEntry(L"src", L"early", KQLOG_INFORMATION | KQLOG_UNDER_CURRENT, nullptr, S_OK), S_FALSE);
    EXPECT_EQ(m_log->GetCurrentLogItem(), nullptr);
    EXPECT_EQ(m_log->BeginLog(L"", L"x", L"p", 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_log->BeginLog(L"x", nullptr, L"p", 0, nullptr), E_INVALIDARG);
    ASSERT_EQ(Begin(0), S_OK);
    ASSERT_EQ(m_log->EndLog(), S_OK);
    EXPECT_EQ(m_log->AddLogEntry(L"src", L"late", KQLOG_INFORMATION | KQLOG_UNDER_CURRENT, nullptr, S_OK), S_FALSE);
    EXPECT_TRUE(m_engine->messages.empty());
}

TEST_F(LogEngine, AnOperationLeavesBothFilesInTheTargetFolderWithEscapedText)
{
    KQLOGITEM root = nullptr;
    ASSERT_EQ(Begin(KQLOG_SHOW_WINDOW, &root), S_OK);
    EXPECT_EQ(m_log->GetCurrentLogItem(), root);
    // A group opens under the entry given (here the root) and comes back in its place.
    KQLOGITEM group = root;
    ASSERT_EQ(m_log->AddLogEntry(L"Cap<ture>", L"Clip <b>1</b> & \"2\" {x}", KQLOG_INFORMATION | KQLOG_OPEN_GROUP,
                                 &group, S_OK),
              S_OK);
    EXPECT_NE(group, root);
    EXPECT_EQ(m_log->GetCurrentLogItem(), group);
    ASSERT_EQ(m_log->AddLogEntry(L"Capture", L"frames read", KQLOG_SUCCESS | KQLOG_UNDER_CURRENT, nullptr, S_OK), S_OK);
    ASSERT_EQ(m_log->AddLogEntry(L"Capture", L"drop", KQLOG_UNDER_CURRENT | KQLOG_WITH_CODE, nullptr, E_FAIL), S_OK);
    // Another thread has no current entry of its own.
    HRESULT other = S_OK;
    std::thread([&] {
        other = m_log->AddLogEntry(L"Worker", L"x", KQLOG_INFORMATION | KQLOG_UNDER_CURRENT, nullptr, S_OK);
    }).join();
    EXPECT_EQ(other, S_FALSE);
    ASSERT_EQ(m_log->AddLogEntry(nullptr, nullptr, KQLOG_CLOSE_GROUP, nullptr, S_OK), S_OK);
    EXPECT_EQ(m_log->GetCurrentLogItem(), root);
    KQLOGITEM last = nullptr;
    ASSERT_EQ(m_log->AddLogEntry(L"Capture", L"done", KQLOG_SUCCESS | KQLOG_RETURN_ITEM, &last, S_OK), S_FALSE);
    ASSERT_EQ(m_log->AddLogEntry(L"Capture", L"done", KQLOG_SUCCESS | KQLOG_UNDER_CURRENT, nullptr, S_OK), S_OK);
    ASSERT_EQ(m_log->AddLogEntry(L"Capture", L"renamed", KQLOG_UPDATE | KQLOG_WITH_CODE, &group, E_FAIL), S_OK);

    // The window shows the tree while the operation runs.
    QCoreApplication::processEvents();
    QTreeWidget* tree = m_engine->Window()->Tree();
    EXPECT_TRUE(m_engine->Window()->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("renamed"));
    EXPECT_EQ(tree->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 3);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->data(0, Qt::UserRole).toInt(), 3);

    const std::string live = Read(m_local / "Capture RTLog0.html");
    EXPECT_NE(live.find("<TITLE>recovery Log</TITLE>"), std::string::npos);
    EXPECT_NE(live.find("{M:<B>Clip &lt;b&gt;1&lt;/b&gt; &amp; &quot;2&quot; {x}</B>}"), std::string::npos) << live;
    EXPECT_NE(live.find("{E:Cap&lt;ture&gt;}"), std::string::npos);
    EXPECT_EQ(live.find("<b>"), std::string::npos);

    ASSERT_EQ(m_log->EndLog(), S_OK);
    EXPECT_TRUE(m_engine->messages.empty());
    EXPECT_FALSE(fs::exists(m_local / "Capture RTLog0.html"));
    const std::string moved = Read(m_target / "Capture RTLog0.html");
    EXPECT_NE(moved.find("{U:"), std::string::npos);
    EXPECT_EQ(moved.substr(moved.size() - 16), "</BODY>\n</HTML>\n");
    const std::string tree_log = Read(m_target / "Capture TreeLog0.html");
    EXPECT_NE(tree_log.find("<TITLE>Tree log</TITLE>"), std::string::npos);
    EXPECT_NE(tree_log.find("<LI>(3)renamed    ["), std::string::npos) << tree_log;
    EXPECT_NE(tree_log.find("]<B>[0x80004005]</B>{Cap&lt;ture&gt;}\n<UL>\n<LI>(1)frames read"), std::string::npos);
    EXPECT_NE(tree_log.find("</UL>\n<LI>(1)done"), std::string::npos);
    EXPECT_EQ(tree_log.substr(tree_log.size() - 22), "</UL>\n</BODY>\n</HTML>\n");
    EXPECT_FALSE(fs::exists(m_target / "Capture TreeLog0.html.part"));
    for (const auto& entry : fs::directory_iterator(m_target))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

TEST_F(LogEngine, NumbersAreFreeInBothFoldersAndWarningsAreToldAtTheEnd)
{
    fs::create_directories(m_target);
    std::ofstream(m_target / "Capture RTLog0.html") << "earlier";
    ASSERT_EQ(Begin(KQLOG_WARN_AT_END), S_OK);
    EXPECT_TRUE(fs::exists(m_local / "Capture RTLog1.html"));
    ASSERT_EQ(m_log->EndLog(), S_OK);
    EXPECT_TRUE(m_engine->messages.empty()); // nothing worse than information

    ASSERT_EQ(Begin(KQLOG_WARN_AT_END), S_OK);
    ASSERT_EQ(m_log->AddLogEntry(L"Batch", L"bad clip", KQLOG_ERROR | KQLOG_UNDER_CURRENT, nullptr, S_OK), S_OK);
    ASSERT_EQ(m_log->EndLog(), S_OK);
    ASSERT_EQ(m_engine->messages.size(), 1u);
    EXPECT_EQ(m_engine->messages[0].first.rfind(L"There were one or more possible errors/warnings", 0), 0u);
    EXPECT_NE(m_engine->messages[0].first.find(L"Capture RTLog2.html>"), std::wstring::npos);
    EXPECT_EQ(m_engine->messages[0].second, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(Read(m_target / "Capture RTLog0.html"), "earlier");
    EXPECT_TRUE(fs::exists(m_target / "Capture TreeLog1.html"));
}

TEST_F(LogEngine, ATargetThatIsAFileKeepsTheRecoveryLogWhereItIs)
{
    std::ofstream(m_target) << "not a folder";
    ASSERT_EQ(Begin(0), S_OK);
    ASSERT_EQ(m_log->AddLogEntry(L"Batch", L"step", KQLOG_INFORMATION | KQLOG_UNDER_CURRENT, nullptr, S_OK), S_OK);
    ASSERT_EQ(m_log->EndLog(), S_OK);
    ASSERT_EQ(m_engine->messages.size(), 1u);
    EXPECT_NE(m_engine->messages[0].first.find(L"(error: 0x800700a1)."), std::wstring::npos);
    EXPECT_EQ(m_engine->messages[0].second, static_cast<UINT>(MB_ICONERROR));
    EXPECT_NE(Read(m_local / "Capture RTLog0.html").find("step"), std::string::npos);
}

TEST_F(LogEngine, MessageBoxesAndRefusedFlagCombinations)
{
    ASSERT_EQ(Begin(0), S_OK);
    const DWORD refused[] = {
        KQLOG_INFORMATION | KQLOG_SUCCESS | KQLOG_WARNING | KQLOG_ERROR | KQLOG_UNDER_CURRENT,
        KQLOG_INFORMATION | KQLOG_UNDER_CURRENT | KQLOG_OPEN_GROUP | KQLOG_RETURN_ITEM,
        KQLOG_UPDATE,
        KQLOG_INFORMATION | KQLOG_UNDER_CURRENT | KQLOG_UPDATE,
        KQLOG_INFORMATION | KQLOG_RETURN_ITEM | KQLOG_UNDER_CURRENT,
        KQLOG_INFORMATION | KQLOG_OPEN_GROUP | KQLOG_UNDER_CURRENT,
        KQLOG_ERROR | KQLOG_WITH_CODE | KQLOG_UNDER_CURRENT,
    };
    KQLOGITEM item = nullptr;
    for (DWORD flags : refused)
        EXPECT_EQ(m_log->AddLogEntry(L"s", L"m", flags, &item, S_OK), E_INVALIDARG) << std::hex << flags;
    EXPECT_EQ(m_log->AddLogEntry(nullptr, L"m", KQLOG_INFORMATION | KQLOG_UNDER_CURRENT, nullptr, S_OK), E_INVALIDARG);
    EXPECT_EQ(m_log->AddLogEntry(L"s", L"m", KQLOG_INFORMATION | KQLOG_RETURN_ITEM, nullptr, S_OK), E_INVALIDARG);

    // The window is hidden: both box flags show the message.
    ASSERT_EQ(
        m_log->AddLogEntry(L"s", L"careful", KQLOG_WARNING | KQLOG_UNDER_CURRENT | KQLOG_BOX_IF_HIDDEN, nullptr, S_OK),
        S_OK);
    ASSERT_EQ(m_log->AddLogEntry(L"s", L"failed", KQLOG_UNDER_CURRENT | KQLOG_WITH_CODE | KQLOG_BOX, nullptr, E_FAIL),
              S_OK);
    ASSERT_EQ(m_engine->messages.size(), 2u);
    EXPECT_EQ(m_engine->messages[0], std::make_pair(std::wstring(L"careful"), static_cast<UINT>(MB_ICONWARNING)));
    EXPECT_EQ(m_engine->messages[1], std::make_pair(std::wstring(L"failed"), static_cast<UINT>(MB_ICONERROR)));
    m_log->EndLog();
}

TEST(LogSeverity, FromFlagsAndCodes)
{
    const struct {
        DWORD flags;
        HRESULT code;
        int image;
    } cases[] = {
        {KQLOG_WITH_CODE, S_OK, 1},
        {KQLOG_WITH_CODE, S_FALSE, 1},
        {KQLOG_WITH_CODE, E_FAIL, 3},
        {KQLOG_WITH_CODE | KQLOG_WARNING, E_FAIL, 2},
        {KQLOG_INFORMATION | KQLOG_ERROR, S_OK, 0},
        {KQLOG_SUCCESS, E_FAIL, 1},
        {KQLOG_WARNING, S_OK, 2},
        {KQLOG_ERROR, S_OK, 3},
        {0, E_FAIL, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dovrik::LogSeverityIndex(c.flags, c.code), c.image) << std::hex << c.flags << " " << c.code;
    EXPECT_EQ(dovrik::HtmlEscaped(L"<a href=\"x\">&</a>"), L"&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
}

} // namespace
