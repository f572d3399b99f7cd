// The dialog behind KQMessageBox when the process has a user interface.
#pragma once

#include <platform/wintypes.h>

#include <string>

namespace corbel::detail {

// Shows a box on the GUI thread (waiting there when called from another
// thread) and returns the button pressed as IDOK, IDYES, ...; 0 when it
// cannot be shown. A null caption means the application's. Pending keyboard
// and mouse input of the GUI thread is dropped first when called there.
UINT ShowMessageBox(const std::wstring& text, const std::wstring* caption, UINT style);
// True while the calling thread runs a box.
bool MessageBoxRunning();

} // namespace corbel::detail
