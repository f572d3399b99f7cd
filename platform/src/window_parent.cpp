/*
 * Reports no parent for any handle, since CreateWindowExW records none.
 */
#include "platform/window_messages.h"

HWND GetParent(HWND)
{
    return nullptr;
}
