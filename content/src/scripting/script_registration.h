// The registry entries of the scripting classes: the script manager (class
// and generic object), and the class, ProgID and threading entries of the
// simple parser, the script handler and the dictionary collection.
#pragma once

#include <platform/com.h>

namespace dovrik {

// The script manager's class and generic-object entries; the first failure.
HRESULT RegisterScriptManager(HINSTANCE module);
// The simple parser, the script handler and the dictionary collection; the first failure.
HRESULT RegisterScriptClasses(HINSTANCE module);
// Removes what the two above write; the first failure.
HRESULT UnregisterScripting(HINSTANCE module);

} // namespace dovrik
