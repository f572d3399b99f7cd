/*
 * Turns failure codes and paths into text for one-line reports, and hands each line to the
 * installed handler or, with none, to the debug output.
 */
#include <quaymark/failure_report.h>

#include <harlen/frame_limits.h>
#include <harlen/qt_decoder_failure.h>

#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/text.h>

#include <atomic>
#include <cstdio>

namespace Quaymark {
namespace {

std::atomic<FailureReportHandler> g_handler{nullptr};

} // namespace

FailureReportHandler SetFailureReportHandler(FailureReportHandler handler)
{
    return g_handler.exchange(handler);
}

void ReportFailure(const std::string& line)
{
    // The handler is read once, so a change from another thread between the test and the call
    // cannot leave a null pointer to call.
    if (FailureReportHandler handler = g_handler.load())
        handler(line.c_str());
    else
        OutputDebugStringA((line + "\n").c_str());
}

std::string FailureCode(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return code;
}

std::string FailureWords(HRESULT hr)
{
    if (hr == harlen::KQ_E_DECODER_ENDED) {
        const std::wstring why = harlen::TakeWhyRefused();
        return platform::ToUtf8(why.empty() ? L"the movie decoder program ended" : why);
    }
    const char* words = SystemMessageOf(hr);
    return words ? words : "";
}

std::string FailedBecause(HRESULT hr)
{
    const std::string words = FailureWords(hr);
    // Without words for the code the colon is dropped too, as in "failed (0x80004005)"; the
    // hexadecimal code appears in both forms.
    return !words.empty() ? "failed: " + words + " (" + FailureCode(hr) + ")" : "failed (" + FailureCode(hr) + ")";
}

std::string FailurePath(const std::wstring& path)
{
    std::string shown;
    DWORD error = 0;
    if (!platform::ToNativePath(path, shown, error))
        shown = platform::ToUtf8(path);
    return platform::EscapedName(shown);
}

} // namespace Quaymark
