#include <quaymark/failure_report.h>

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

std::string FailedBecause(HRESULT hr)
{
    const char* words = SystemMessageOf(hr);
    return words ? std::string("failed: ") + words + " (" + FailureCode(hr) + ")" : "failed (" + FailureCode(hr) + ")";
}

std::string FailurePath(const std::wstring& path)
{
    std::string shown;
    DWORD error = 0;
    if (!platform::ToNativePath(path, shown, error))
        shown = platform::ToUtf8(path);
    return shown;
}

} // namespace Quaymark
