// Entries of media management in the system event log, through the
// event-log manager; without one they are dropped.
#pragma once

#include <platform/wintypes.h>

#include <cstdarg>

// Text entries: identifier 0x40002, one string of at most 255 characters.
void VUSKLogEvent(DWORD category, const wchar_t* format, ...);
void VUSKLogEventV(DWORD category, const wchar_t* format, va_list arguments);
// Identifier entries: the insertion strings follow as `const wchar_t*`
// arguments, ended by a null pointer.
void VUSKLogEvent(DWORD category, DWORD eventId, const wchar_t* first, ...);
void VUSKLogEventIdV(DWORD category, DWORD eventId, const wchar_t* first, va_list more);
void VUSKLogEventStrings(DWORD category, DWORD eventId, WORD count, const wchar_t** strings);
