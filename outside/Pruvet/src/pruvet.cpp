// The registry of tests and the runs over it. A body's failed checks are
// collected on the thread that runs it.
#include <pruvet/pruvet.h>

#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Keeps the registered tests in one list and runs or lists those of a given type. Registration
// appends under g_lock; a run copies the matching tests, releases the lock and calls each body on
// the calling thread. While a body runs, t_failures points to the list in which
// PruvetReportFailure collects its failed checks, and Run turns that list into result lines. The
// extern "C" functions wrap the TestFrwk methods and hand their text out as a heap copy, which the
// caller returns through PruvetFreeText.
struct Test {
    int type;
    std::wstring suite;
    std::wstring name;
    PruvetTestBody body;
};

std::mutex g_lock;
std::vector<Test> g_tests;
bool g_verbose = false;
bool g_stopAtFailure = false;
// Not owned: it points to a local vector of Run and is null whenever no body runs on this thread.
thread_local std::vector<std::wstring>* t_failures = nullptr;

std::wstring FullName(const Test& t)
{
    return t.suite + L"." + t.name;
}

// Runs the tests that `pick` chooses, in the order of registration.
template <class Pick> long Run(int type, Pick pick, std::wstring& result)
{
    // Bodies run from this copy with the lock released, because std::mutex is not recursive: a
    // body can register or clear tests without blocking itself. Such changes, like changes to the
    // two settings, count from the next run.
    std::vector<Test> chosen;
    bool verbose;
    bool stop;
    {
        std::lock_guard hold(g_lock);
        for (const Test& t : g_tests)
            if (t.type == type && pick(t))
                chosen.push_back(t);
        verbose = g_verbose;
        stop = g_stopAtFailure;
    }
    result.clear();
    unsigned run = 0;
    unsigned failed = 0;
    for (const Test& t : chosen) {
        std::vector<std::wstring> failures;
        t_failures = &failures;
        t.body();
        t_failures = nullptr;
        ++run;
        const bool passed = failures.empty();
        for (const std::wstring& failure : failures)
            result += L"FAILED " + FullName(t) + L": " + failure + L"\n";
        if (passed && verbose)
            result += L"OK " + FullName(t) + L"\n";
        if (!passed) {
            ++failed;
            // The tests left over are neither run nor counted: with three chosen and the second
            // failing, the summary reads "2 run, 1 failed".
            if (stop) {
                result += L"stopped at the first failure\n";
                break;
            }
        }
    }
    result += std::to_wstring(run) + L" run, " + std::to_wstring(failed) + L" failed\n";
    // A run that chooses no test reports "0 run, 0 failed" and also returns 0.
    return failed ? 1 : 0;
}

long List(int type, bool suites, std::wstring& result)
{
    std::lock_guard hold(g_lock);
    result.clear();
    std::vector<std::wstring> seen;
    for (const Test& t : g_tests) {
        if (t.type != type)
            continue;
        const std::wstring line = suites ? t.suite : FullName(t);
        // Suites appear once, in the order of their first registration, while tests registered
        // twice are listed twice. Registering A.x, B.y and A.z lists the suites A and B, but three
        // tests.
        if (suites && std::find(seen.begin(), seen.end(), line) != seen.end())
            continue;
        seen.push_back(line);
        result += line + L"\n";
    }
    return 0;
}

wchar_t* Copy(const std::wstring& text)
{
    // The extra element holds the terminating zero. When memory runs out the copy is null instead
    // of an exception crossing the C interface from here.
    auto* copy = new (std::nothrow) wchar_t[text.size() + 1];
    if (copy)
        std::wcscpy(copy, text.c_str());
    return copy;
}

// Passes rc through unchanged even if the copy fails, so a caller has to check the text for null
// separately.
long Out(long rc, const std::wstring& text, wchar_t** result)
{
    if (result)
        *result = Copy(text);
    return rc;
}

} // namespace

long TestFrwk::SetVerboseOutput(bool verbose)
{
    std::lock_guard hold(g_lock);
    g_verbose = verbose;
    return 0;
}

long TestFrwk::SetAssertAtFailure(bool stop)
{
    std::lock_guard hold(g_lock);
    g_stopAtFailure = stop;
    return 0;
}

long TestFrwk::RunTestAll(tagETestType type, std::wstring& result)
{
    return Run(
        type, [](const Test&) { return true; }, result);
}

long TestFrwk::RunTestSuite(tagETestType type, const wchar_t* suite, std::wstring& result)
{
    // A std::wstring cannot be built from a null pointer, hence the substitute.
    const std::wstring wanted = suite ? suite : L"";
    return Run(
        type, [&wanted](const Test& t) { return t.suite == wanted; }, result);
}

long TestFrwk::RunTest(tagETestType type, const wchar_t* test, std::wstring& result)
{
    const std::wstring wanted = test ? test : L"";
    // Compares the whole joined name, so each registration with an equal "suite.name" runs,
    // duplicates included.
    return Run(
        type, [&wanted](const Test& t) { return FullName(t) == wanted; }, result);
}

long TestFrwk::ListTests(tagETestType type, std::wstring& result)
{
    return List(type, false, result);
}
long TestFrwk::ListSuites(tagETestType type, std::wstring& result)
{
    return List(type, true, result);
}

extern "C" {

long PruvetRegisterTest(int type, const wchar_t* suite, const wchar_t* name, PruvetTestBody body)
{
    // Nulls are refused before anything is stored, as the strings are built from these pointers
    // and Run calls the body unchecked.
    if (!suite || !name || !body)
        return -1;
    std::lock_guard hold(g_lock);
    g_tests.push_back({type, suite, name, body});
    return 0;
}

void PruvetReportFailure(const char* file, int line, const char* text)
{
    // The pointer is per thread, so a check made outside a run, or on a thread that a body
    // started, is dropped here.
    if (!t_failures)
        return;
    // Gives for example "a.cpp:12: expected: x > 0", which Run prefixes with FAILED and the test's
    // full name.
    t_failures->push_back(
        platform::FromUtf8(std::string(file ? file : "") + ":" + std::to_string(line) + ": " + (text ? text : "")));
}

void PruvetClearTests()
{
    std::lock_guard hold(g_lock);
    g_tests.clear();
}

long PruvetSetVerboseOutput(int verbose)
{
    return TestFrwk::SetVerboseOutput(verbose != 0);
}
long PruvetSetAssertAtFailure(int stop)
{
    return TestFrwk::SetAssertAtFailure(stop != 0);
}

long PruvetRunTestAll(int type, wchar_t** result)
{
    std::wstring text;
    // Out takes the text by reference and its body starts after the run has returned, so it copies
    // the filled text.
    return Out(TestFrwk::RunTestAll(static_cast<tagETestType>(type), text), text, result);
}

long PruvetRunTestSuite(int type, const wchar_t* suite, wchar_t** result)
{
    std::wstring text;
    return Out(TestFrwk::RunTestSuite(static_cast<tagETestType>(type), suite, text), text, result);
}

long PruvetRunTest(int type, const wchar_t* test, wchar_t** result)
{
    std::wstring text;
    return Out(TestFrwk::RunTest(static_cast<tagETestType>(type), test, text), text, result);
}

long PruvetListTests(int type, wchar_t** result)
{
    std::wstring text;
    return Out(TestFrwk::ListTests(static_cast<tagETestType>(type), text), text, result);
}

long PruvetListSuites(int type, wchar_t** result)
{
    std::wstring text;
    return Out(TestFrwk::ListSuites(static_cast<tagETestType>(type), text), text, result);
}

void PruvetFreeText(wchar_t* text)
{
    // Matches the new[] in Copy; a null text is accepted.
    delete[] text;
}

} // extern "C"
