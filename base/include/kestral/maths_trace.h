// Debug-output tracing with printf-style formats, one line per call, from any
// thread. A wide message that does not fit 2047 characters is dropped; a
// narrow one is cut to 2047 characters.
#pragma once

void _vemtTRACE(const wchar_t* format, ...);
void _vemtTRACE(const char* format, ...) __attribute__((format(printf, 1, 2)));
