// The test-command runner over the test library: the twelve commands, their
// reports and results, and a library that is not there.
#include "content_test_support.h"

#include "services/test_runner.h"

#include <corbel/variant.h>

#include <platform/text.h>

#include <pruvet/pruvet.h>

#include <map>

using platform::ComPtr;

namespace {

// Counts the test bodies that really ran, whichever they were, so listing commands and failed
// loads can be shown to run none. SetUp sets it back to zero.
int g_runs = 0;
void Passes()
{
    ++g_runs;
    PRUVET_EXPECT(1 + 1 == 2);
}
void Fails()
{
    ++g_runs;
    // The text of this expression appears in the report and is matched there, so the two have to
    // be changed together.
    PRUVET_EXPECT(2 + 2 == 5);
}
void Other()
{
    ++g_runs;
}

// Command arguments held as named strings. Only GetValue and the fixed count of zero do any work;
// the other calls answer E_NOTIMPL.
class Arguments final : public dovrik_test::StackUnknown<IKQExecContext, IID_IKQExecContext> {
public:
#define UT_RESERVED(n)                                                                                                 \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
    STDMETHODIMP SetParam(ULONG, const KQVARIANT*) override
    {
        return E_NOTIMPL;
    }
    UT_RESERVED(4)
    UT_RESERVED(5)
    UT_RESERVED(6) UT_RESERVED(7) UT_RESERVED(8) UT_RESERVED(9) UT_RESERVED(11)
    STDMETHODIMP GetArgumentCount(ULONG* count) override { return *count = 0, S_OK; }
#undef UT_RESERVED
        STDMETHODIMP SetValue(const wchar_t*, const KQVARIANT*) override
    {
        return E_NOTIMPL;
    }
    // A missing name gives S_FALSE, which is a success code, and an empty value. The runner
    // therefore cannot rely on FAILED alone to notice a missing argument. A string that is found
    // is a fresh BSTR for the caller to free.
    STDMETHODIMP GetValue(const wchar_t* name, KQVARIANT* value) override
    {
        KQVariantInit(value);
        auto it = texts.find(name);
        if (it == texts.end())
            return S_FALSE;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(it->second.c_str());
        return S_OK;
    }
    std::map<std::wstring, std::wstring> texts;
};

class TestRunner : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // Registrations belong to the library, not to the fixture, so they are cleared before the
        // known set is added.
        PruvetClearTests();
        // The first argument picks the group that commands ending in 0 or 1 work on: Clips and
        // Luts are in group 0, Render in group 1.
        PruvetRegisterTest(0, L"Clips", L"Count", &Passes);
        PruvetRegisterTest(0, L"Clips", L"Names", &Fails);
        PruvetRegisterTest(0, L"Luts", L"Load", &Passes);
        PruvetRegisterTest(1, L"Render", L"Frames", &Other);
        g_runs = 0;
        ASSERT_EQ(KQCoCreateInstance(CLSID_UtHelper, IID_IKQCmdMapClient2, m_client.put_void()), S_OK);
        ComPtr<IUnknown> unknown;
        m_client->QueryInterface(IID_IUnknown, unknown.put_void());
        // The object is reached through its IUnknown identity and then cast down, which gives
        // access to report methods outside the COM interfaces. The pointer holds no reference;
        // m_client keeps the object alive.
        m_helper = dynamic_cast<dovrik::CUtHelper*>(static_cast<CKQCOMObject*>(unknown.get()));
        ASSERT_NE(m_helper, nullptr);
    }
    void TearDown() override
    {
        m_client.reset();
        // Both flags live in the library and outlast the client, so without this one test's
        // settings would change the reports of the next.
        PruvetSetVerboseOutput(0);
        PruvetSetAssertAtFailure(0);
        PruvetClearTests();
        dovrik::SetTestLibraryName(L"");
        ContentModuleTest::TearDown();
    }
    // Runs a command; the printed text must be the report.
    HRESULT Execute(const GUID& cmd, HRESULT expected = S_OK)
    {
        // The capture encloses the command alone. Printed text is UTF-8 and the report is wide, so
        // one is converted before they are compared. When a command reports nothing, both must be
        // empty.
        testing::internal::CaptureStdout();
        const HRESULT hr = m_client->ExecuteCmd(KQCMDSET_UtHelper, cmd, &m_arguments);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(hr, expected);
        EXPECT_EQ(platform::FromUtf8(printed), Report());
        return hr;
    }
    // The whole report, starting with the marker line that names the operation.
    std::wstring Report()
    {
        std::wstring text;
        m_helper->GetReportText(text);
        return text;
    }
    // The outcome alone, without the marker line.
    std::wstring Result()
    {
        std::wstring text;
        m_helper->GetResultText(text);
        return text;
    }
    ComPtr<IKQCmdMapClient2> m_client;
    dovrik::CUtHelper* m_helper = nullptr;
    Arguments m_arguments;
};

TEST_F(TestRunner, EveryCommandReportsUnderItsMarker)
{
    // Clips is listed once although two tests belong to it, and neither group's commands show the
    // other's tests.
    const struct {
        const GUID* command;
        const wchar_t* report;
    } cases[] = {
        {&KQCMD_UtListSuites0, L"\nUtHelper::ListSuites()\nClips\nLuts\n"},
        {&KQCMD_UtListTests0, L"\nUtHelper::ListTests()\nClips.Count\nClips.Names\nLuts.Load\n"},
        {&KQCMD_UtListSuites1, L"\nUtHelper::ListSuites()\nRender\n"},
        {&KQCMD_UtListTests1, L"\nUtHelper::ListTests()\nRender.Frames\n"},
        {&KQCMD_UtRunAll1, L"\nUtHelper::RunTestAll()\n1 run, 0 failed\n"},
    };
    for (const auto& c : cases) {
        Execute(*c.command);
        EXPECT_EQ(Report(), c.report);
        EXPECT_EQ(Report(), std::wstring(c.report).substr(0, Report().size()));
    }
    Execute(KQCMD_UtRunAll0);
    const std::wstring all = Report();
    // Asking rfind for a match at position 0 only makes this a test for a prefix. What follows the
    // test's name is not fixed, so the expression and the totals are looked for separately.
    EXPECT_EQ(all.rfind(L"\nUtHelper::RunTestAll()\nFAILED Clips.Names: ", 0), 0u) << platform::ToUtf8(all);
    EXPECT_NE(all.find(L"expected: 2 + 2 == 5"), std::wstring::npos);
    // The closing line is 16 characters long, counting the newline.
    EXPECT_EQ(all.substr(all.size() - 16), L"3 run, 1 failed\n");
    EXPECT_EQ(Result(), all.substr(std::wstring(L"\nUtHelper::RunTestAll()\n").size()));

    m_arguments.texts[L"SuiteName"] = L"Luts";
    Execute(KQCMD_UtRunSuite0);
    EXPECT_EQ(Report(), L"\nUtHelper::RunTestSuite() Luts\n1 run, 0 failed\n");
    // A single test is named by suite and test joined with a dot. The suite name set earlier stays
    // in the arguments but plays no part here.
    m_arguments.texts[L"TestName"] = L"Render.Frames";
    Execute(KQCMD_UtRunTest1);
    EXPECT_EQ(Report(), L"\nUtHelper::RunTest() Render.Frames\n1 run, 0 failed\n");
    m_arguments.texts[L"SuiteName"] = L"Render";
    Execute(KQCMD_UtRunSuite1);
    EXPECT_EQ(Result(), L"1 run, 0 failed\n");
    m_arguments.texts[L"TestName"] = L"Clips.Names";
    Execute(KQCMD_UtRunTest0);
    EXPECT_EQ(Result().substr(Result().size() - 16), L"1 run, 1 failed\n");
    // In order: three for all of group 0, one for all of group 1, then one for each of the four
    // suite and single-test commands, eight in total.
    EXPECT_EQ(g_runs, 3 + 1 + 1 + 1 + 1 + 1);
}

TEST_F(TestRunner, FlagsAreTrueOnlyForLowerCaseTrue)
{
    m_arguments.texts[L"VerboseFlag"] = L"true";
    Execute(KQCMD_UtSetVerbose);
    EXPECT_EQ(Report(), L"\nUtHelper::SetVerboseFlag()\ntrue\n");
    Execute(KQCMD_UtRunAll1);
    // The verbose flag adds an OK line for each passing test; failures are reported either way.
    EXPECT_EQ(Result(), L"OK Render.Frames\n1 run, 0 failed\n");

    // Any spelling but the exact lower-case word switches the flag off, and the command still
    // succeeds.
    m_arguments.texts[L"VerboseFlag"] = L"True";
    Execute(KQCMD_UtSetVerbose);
    EXPECT_EQ(Report(), L"\nUtHelper::SetVerboseFlag()\nfalse\n");
    Execute(KQCMD_UtRunAll1);
    EXPECT_EQ(Result(), L"1 run, 0 failed\n");

    // Stopping at the first failure leaves the later tests unrun.
    m_arguments.texts[L"AssertFlag"] = L"true";
    Execute(KQCMD_UtSetAssert);
    EXPECT_EQ(Report(), L"\nUtHelper::SetAssertFlag()\ntrue\n");
    Execute(KQCMD_UtRunAll0);
    // Clips.Count passes and Clips.Names fails, so Luts.Load is left out and the total is 2
    // instead of 3.
    EXPECT_NE(Result().find(L"stopped at the first failure\n2 run, 1 failed\n"), std::wstring::npos);
}

TEST_F(TestRunner, MissingArgumentsAndUnknownCommands)
{
    const GUID* needing[] = {&KQCMD_UtSetVerbose, &KQCMD_UtSetAssert, &KQCMD_UtRunSuite0,
                             &KQCMD_UtRunTest0,   &KQCMD_UtRunSuite1, &KQCMD_UtRunTest1};
    for (const GUID* command : needing) {
        // The argument is checked before anything is reported, so not even the marker line is
        // written.
        Execute(*command, E_INVALIDARG);
        EXPECT_TRUE(Report().empty());
    }
    const GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // An unknown command counts as success, with an empty report and result.
    Execute(unknown);
    EXPECT_TRUE(Report().empty());
    EXPECT_TRUE(Result().empty());
    WORD state = 0;
    EXPECT_EQ(m_client->GetCmdEnableState(KQCMDSET_UtHelper, unknown, &state), E_NOTIMPL);
}

TEST_F(TestRunner, WithoutTheLibraryTheReportSaysSo)
{
    // Takes effect although the client already exists, so the name is looked at when a command
    // runs.
    dovrik::SetTestLibraryName(L"libPruvetMissing.so");
    // The marker line is written before the library is loaded, so the report names the operation
    // as well as the reason it failed.
    Execute(KQCMD_UtListSuites0, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Report(),
              L"\nUtHelper::ListSuites()\nPruvet is not available: libPruvetMissing.so could not be loaded\n");
    // Supplied so that the command gets past its argument check and fails for want of the library
    // instead.
    m_arguments.texts[L"VerboseFlag"] = L"true";
    Execute(KQCMD_UtSetVerbose, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Report().rfind(L"\nUtHelper::SetVerboseFlag()\nPruvet is not available", 0), 0u);
    EXPECT_EQ(g_runs, 0);
}

TEST_F(TestRunner, StartWithoutACommandMapServerFails)
{
    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(m_client->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    EXPECT_TRUE(FAILED(generic->Init()));
    // Ending the object is allowed even though its start failed.
    EXPECT_EQ(generic->Term(), S_OK);
}

} // namespace
