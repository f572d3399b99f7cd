// Registered window messages and clipboard formats: a name gives the same
// number every time it is registered in the process (names compare without
// regard to case), from one table of numbers 0xC000 to 0xFFFF shared by both.
#pragma once

#include "platform/wintypes.h"

// 0 for a null or empty name, or when the table is full.
UINT RegisterWindowMessageW(LPCWSTR name);
UINT RegisterClipboardFormatW(LPCWSTR name);
#define RegisterWindowMessage RegisterWindowMessageW
#define RegisterClipboardFormat RegisterClipboardFormatW
