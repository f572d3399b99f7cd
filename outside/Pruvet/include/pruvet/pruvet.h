// The unit-test library driven by the application's test commands. Tests are
// registered per test type and suite by their callers and check with
// PRUVET_EXPECT; runs give a text result.
#pragma once

#include <platform/wintypes.h>

#include <string>

enum tagETestType { PRUVET_TEST_TYPE_0 = 0, PRUVET_TEST_TYPE_1 = 1 };

using PruvetTestBody = void (*)();

class TestFrwk {
public:
    static long SetVerboseOutput(bool verbose);
    static long SetAssertAtFailure(bool stop);
    static long RunTestAll(tagETestType type, std::wstring& result);
    static long RunTestSuite(tagETestType type, const wchar_t* suite, std::wstring& result);
    // `test` is "suite.name".
    static long RunTest(tagETestType type, const wchar_t* test, std::wstring& result);
    static long ListTests(tagETestType type, std::wstring& result);
    static long ListSuites(tagETestType type, std::wstring& result);
};

// The entry points under plain names, for callers that load the library by name.
extern "C" {
long PruvetRegisterTest(int type, const wchar_t* suite, const wchar_t* name, PruvetTestBody body);
void PruvetClearTests();
// Records a failed check of the test that runs on this thread.
void PruvetReportFailure(const char* file, int line, const char* text);
long PruvetSetVerboseOutput(int verbose);
long PruvetSetAssertAtFailure(int stop);
// Each result is a new text (free it with PruvetFreeText).
long PruvetRunTestAll(int type, wchar_t** result);
long PruvetRunTestSuite(int type, const wchar_t* suite, wchar_t** result);
long PruvetRunTest(int type, const wchar_t* test, wchar_t** result);
long PruvetListTests(int type, wchar_t** result);
long PruvetListSuites(int type, wchar_t** result);
void PruvetFreeText(wchar_t* text);
}

// A check inside a test body; a false condition fails the test, which goes on.
#define PRUVET_EXPECT(condition)                                                                                       \
    ((condition) ? (void)0 : PruvetReportFailure(__FILE__, __LINE__, "expected: " #condition))

// Registers a test of type 0 at load time: PRUVET_TEST(Suite, Name) { ... }
#define PRUVET_TEST(suite, name)                                                                                       \
    static void suite##_##name##_body();                                                                               \
    static const long suite##_##name##_registered =                                                                    \
        PruvetRegisterTest(0, L## #suite, L## #name, &suite##_##name##_body);                                          \
    static void suite##_##name##_body()
