// The text of a time in its own format and rate (a timecode for the video formats).
#pragma once

#include <kestral/time_value.h>

#include <cwchar>
#include <string>

namespace Quaymark {

inline std::wstring TimeInItsOwnFormat(const CKQTime& time)
{
    constexpr ULONG kSize = 260;
    wchar_t buffer[kSize] = {};
    time.GetString(buffer, kSize, time.GetFormat(), time.GetTicksPerSecond());
    return std::wstring(buffer, wcsnlen(buffer, kSize));
}

} // namespace Quaymark
