// What a run tells its user when something fails: which step failed, on which
// file or element, and the code. The reports go to the debug output unless a
// program has taken them; the console program prints them on standard error,
// where a script or render farm sees them whatever switches it ran with.
#pragma once

#include <platform/hresult.h>

#include <string>

namespace Quaymark {

// Receives each report as one line of UTF-8 text without its line end; it may
// be called from any of the library's threads.
using FailureReportHandler = void (*)(const char* line);

// Sends the reports to handler (null: back to the debug output) and returns the
// handler that was in place.
FailureReportHandler SetFailureReportHandler(FailureReportHandler handler);

// Reports one failure, a line of UTF-8 text without its line end.
void ReportFailure(const std::string& line);

// The code as the reports show it: "0x" and eight upper-case hex digits.
std::string FailureCode(HRESULT hr);

// The words for a step's failure code: the system's words for the error, or
// how the movie decoder program ended for a step it did not live through (the
// words its parser left on this thread, taken); empty for a code without words.
std::string FailureWords(HRESULT hr);

// How a report ends for a step that failed with hr: "failed: " and the
// system's words for the error with the code in brackets ("failed: No space
// left on device (0x80030070)"), or "failed (<code>)" for a code without words.
std::string FailedBecause(HRESULT hr);

// A path as the reports show it: the form it has on this system, its names escaped
// so that it stays on its line.
std::string FailurePath(const std::wstring& path);

} // namespace Quaymark
