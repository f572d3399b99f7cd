#include <kestral/maths_trace.h>

#include <platform/debug_output.h>
#include <platform/text.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr std::size_t kBufferSize = 2048;

} // namespace

void _vemtTRACE(const wchar_t* format, ...)
{
    if (!format)
        return;
    wchar_t wide[kBufferSize];
    va_list args;
    va_start(args, format);
    // Fails (negative) both on a formatting error and when the text does not fit.
    const int n = std::vswprintf(wide, kBufferSize, format, args);
    va_end(args);
    if (n < 0)
        return;
    // The debugger channel is narrow; the multi-byte form is cut to fit its
    // buffer, on a character boundary.
    std::string narrow = platform::ToUtf8(std::wstring_view(wide, static_cast<std::size_t>(n)));
    if (narrow.size() > kBufferSize - 1) {
        std::size_t cut = kBufferSize - 1;
        while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80)
            --cut;
        narrow.resize(cut);
    }
    OutputDebugStringA(narrow.c_str());
}

void _vemtTRACE(const char* format, ...)
{
    if (!format)
        return;
    char text[kBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, kBufferSize, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    OutputDebugStringA(text); // vsnprintf has already cut it to 2047 characters
}
